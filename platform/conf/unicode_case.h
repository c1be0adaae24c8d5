// Case mapping of UTF-8 configuration keys: lower-casing of document keys,
// upper-casing for environment variable names, and case-blind comparison of
// keys with field names. Covers ASCII, Latin-1, Greek and Cyrillic letters
// and the two letters that fold into ASCII ("ſ" to "s", the Kelvin sign to
// "k"); other characters are kept as they are. Invalid UTF-8 bytes are kept.
#pragma once

#include <string>
#include <string_view>

namespace platform::conf {

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// True when `a` and `b` are equal under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace platform::conf
