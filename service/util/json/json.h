// The service's one JSON codec, with Go's standard encoding/json rules: all
// foundation code encodes and decodes through these operations. They forward
// to platform::json (platform/json/codec.h), where the rules and the ways a
// record declares its JSON form are described.
//
//   std::string text;
//   platform::Error err = service::json::Marshal(value, &text);
//
// Thread-safe: the operations share no state.
#pragma once

#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/json/codec.h"

namespace service::json {

// The compact text of `v`; an error for a value that cannot be encoded (NaN,
// an infinity).
template <class T>
platform::Error Marshal(const T& v, std::string* out) {
  return platform::json::Marshal(v, out);
}

// Decodes the whole `data` into `out`; trailing data is an error.
template <class T>
platform::Error Unmarshal(std::string_view data, T* out) {
  return platform::json::Unmarshal(data, out);
}

// Indented text of `v`. Raises a platform::Fault "prefix is not supported" for
// a non-empty prefix and "indent can only be space" for an indent that is not
// all blanks.
template <class T>
platform::Error MarshalIndent(const T& v, std::string_view prefix, std::string_view indent,
                              std::string* out) {
  return platform::json::MarshalIndent(v, prefix, indent, out);
}

// What a stream decoder made on `body` yields for its first Decode: the first
// JSON value decoded into `out`, the rest of the body not looked at; "EOF" for
// an empty or blank body.
template <class T>
platform::Error DecodeFirst(std::string_view body, T* out) {
  return platform::json::DecodeFirst(body, out);
}

}  // namespace service::json
