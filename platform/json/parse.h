// The JSON parser. It accepts exactly the grammar of RFC 8259 and reports
// errors with the texts of Go's encoding/json scanner ("unexpected end of JSON
// input", "invalid character 'x' looking for beginning of value", ...). Strings
// are unescaped, with invalid UTF-8 and unpaired surrogates replaced by
// U+FFFD; numbers keep their source text beside their 64-bit value. Nesting
// deeper than 10000 arrays and objects is refused, as Go's scanner does.
//
//   platform::json::Value doc;
//   platform::Error err = platform::json::Parse(text, &doc);
//
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/error/error.h"
#include "platform/json/value.h"

namespace platform::json {

// The deepest nesting of arrays and objects that the parser accepts.
inline constexpr size_t kMaxDepth = 10000;

// Parses the whole `text` as one JSON value; anything but blanks after it is
// an error, as for Go's json.Unmarshal.
Error Parse(std::string_view text, Value* out);

// Parses the first JSON value of `text` and ignores whatever follows it, as
// Go's json.Decoder.Decode does: blank input gives "EOF", input that ends
// inside the value gives "unexpected EOF".
Error ParseFirst(std::string_view text, Value* out);

}  // namespace platform::json
