// Case mapping of UTF-8 texts with the simple (one code point to one) Unicode
// mappings of utf8.h, as Go's strings.ToLower, ToUpper and EqualFold apply
// them: configuration keys and environment variable names, CORS origins,
// methods and headers. Invalid UTF-8 bytes are kept as they are.
//
//   platform::ToLower("http://ÄB.test") == "http://äb.test"
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// True when `a` and `b` are equal under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace platform
