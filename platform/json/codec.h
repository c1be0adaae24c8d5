// The JSON codec: Go's encoding/json rules on C++ values. Encoding goes
// through ADL `void EncodeJSON(Writer&, const T&)`, decoding through ADL
// `Error DecodeJSON(Reader&, T*, DecodeContext&)` straight from the text
// in one pass, building nothing the target has no place for; see encode.h,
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
#include "platform/json/reader.h"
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

namespace internal {
// Decodes the value that `mode` reads from `text` into a copy of `*out`,
// which replaces `*out` unless the text has a syntax error: as with Go,
// whose decoder checks the whole value first, a text that does not parse
// leaves the target as it was, one that parses keeps what was decoded.
template <class T>
Error DecodeText(Reader::Mode mode, std::string_view text, T* out) {
  Reader reader(text, mode);
  DecodeContext ctx;
  T decoded(*out);
  Error err = DecodeJSON(reader, &decoded, ctx);
  if (reader.syntax_error()) return reader.syntax_error();
  if (Error syntax = reader.SkipRest()) return syntax;
  *out = std::move(decoded);
  return err ? err : ctx.error();
}
}  // namespace internal

// Decodes the whole `text` into `out`; trailing data is an error (Go's
// json.Unmarshal).
template <class T>
Error Unmarshal(std::string_view text, T* out) {
  return internal::DecodeText(Reader::Mode::kWhole, text, out);
}

// Decodes the first JSON value of `body` into `out` and ignores the rest (Go's
// json.NewDecoder(body).Decode(out)): "EOF" for a blank body.
template <class T>
Error DecodeFirst(std::string_view body, T* out) {
  return internal::DecodeText(Reader::Mode::kFirst, body, out);
}

}  // namespace platform::json
