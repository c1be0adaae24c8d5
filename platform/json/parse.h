// Parsing of a whole JSON text into a Value, with the grammar and error texts
// of Reader (reader.h): Go's encoding/json scanner, nesting up to kMaxDepth.
// A number beyond the float64 range is a type error, as when Go decodes into
// interface{} ("json: cannot unmarshal number 1e400 into Go value of type
// float64"); the tree is filled all the same.
//
//   platform::json::Value doc;
//   platform::Error err = platform::json::Parse(text, &doc);
//
// Thread-safe: pure functions.
#pragma once

#include <string_view>

#include "platform/error/error.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace platform::json {

// Parses the whole `text` as one JSON value; anything but blanks after it is
// an error, as for Go's json.Unmarshal.
Error Parse(std::string_view text, Value* out);

// Parses the first JSON value of `text` and ignores whatever follows it, as
// Go's json.Decoder.Decode does: blank input gives "EOF", input that ends
// inside the value gives "unexpected EOF".
Error ParseFirst(std::string_view text, Value* out);

}  // namespace platform::json
