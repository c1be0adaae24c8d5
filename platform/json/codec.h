// The JSON codec: Go's encoding/json rules on C++ values. Encoding goes
// through ADL `void EncodeJSON(Writer&, const T&)`, decoding through ADL
// `Error DecodeJSON(const Value&, T*, DecodeContext&)`; see encode.h,
// decode.h, fields.h (records with JSON keys) and describe.h (records with
// field names as keys).
//
//   std::string text;
//   platform::Error err = platform::json::Marshal(card, &text);
//   err = platform::json::Unmarshal(text, &card);
//
// Thread-safe: the functions share no state.
#pragma once

#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/json/decode.h"
#include "platform/json/describe.h"
#include "platform/json/encode.h"
#include "platform/json/fields.h"
#include "platform/json/indent.h"
#include "platform/json/parse.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace platform::json {

// The compact text of `v`, without a trailing newline. On an error (NaN, an
// infinity) `*out` is left unchanged.
template <class T>
Error Marshal(const T& v, std::string* out) {
  Writer w;
  EncodeJSON(w, v);
  if (w.error()) return w.error();
  *out = w.TakeText();
  return nullptr;
}

namespace internal {
// Faults unless `prefix` is empty and `indent` all blanks.
void CheckIndentArguments(std::string_view prefix, std::string_view indent);
}  // namespace internal

// Marshal, then each member and element on a line of its own, indented by
// indent.size() blanks per level. Raises a platform::Fault "prefix is not
// supported" for a non-empty prefix and "indent can only be space" for an
// indent with anything but blanks.
template <class T>
Error MarshalIndent(const T& v, std::string_view prefix, std::string_view indent,
                    std::string* out) {
  internal::CheckIndentArguments(prefix, indent);
  std::string compact;
  if (Error err = Marshal(v, &compact)) return err;
  *out = Indent(compact, indent.size());
  return nullptr;
}

// Decodes the document `in` into `out`; the first type error, or the error
// that stopped decoding.
template <class T>
Error DecodeValue(const Value& in, T* out) {
  DecodeContext ctx;
  if (Error err = DecodeJSON(in, out, ctx)) return err;
  return ctx.error();
}

// Decodes the whole `text` into `out`; trailing data is an error (Go's
// json.Unmarshal).
template <class T>
Error Unmarshal(std::string_view text, T* out) {
  Value doc;
  if (Error err = Parse(text, &doc)) return err;
  return DecodeValue(doc, out);
}

// Decodes the first JSON value of `body` into `out` and ignores the rest (Go's
// json.NewDecoder(body).Decode(out)): "EOF" for a blank body.
template <class T>
Error DecodeFirst(std::string_view body, T* out) {
  Value doc;
  if (Error err = ParseFirst(body, &doc)) return err;
  return DecodeValue(doc, out);
}

}  // namespace platform::json
