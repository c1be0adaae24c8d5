// Decoding of JSON into typed targets with the rules of Go's encoding/json,
// straight from the text: a Reader (reader.h) hands each value to the
// decoder of its target, and what the target has no place for is skipped
// without being built. Every target type has an ADL function
//
//   platform::Error DecodeJSON(Reader& in, T* out, DecodeContext& ctx);
//
// which reads exactly one whole value from `in`. The built-ins below cover
// texts, booleans, integers, float/double (rounded to their width; a number
// beyond the range is a type error), Time (RFC 3339), Value (any JSON),
// std::vector, std::optional and std::map<std::string, T>. Records come from
// fields.h (field tables) and describe.h (Boost.Describe).
//
// Go's kinds of failure are kept apart: a JSON value of the wrong kind for
// its target is a type error, recorded in the context (the first one is kept)
// while decoding goes on with the other members; any other failure (a
// date-time text that does not parse, or a syntax error of the reader) is
// returned and stops decoding at once. The caller (codec.h) then still reads
// the rest of the text, since a syntax error anywhere outranks them all.
//
// JSON null leaves texts, numbers, booleans, times and records unchanged and
// resets lists, maps, optionals and Values to absent/empty, as Go sets slices,
// maps, pointers and interfaces to nil.
//
// A DecodeContext belongs to one decoding on one thread.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/error/error.h"
#include "platform/json/kind.h"
#include "platform/json/reader.h"
#include "platform/json/type_name.h"
#include "platform/json/value.h"
#include "platform/time/time.h"

namespace platform::json {

class DecodeContext {
 public:
  DecodeContext() = default;
  DecodeContext(const DecodeContext&) = delete;
  DecodeContext& operator=(const DecodeContext&) = delete;

  // Records "json: cannot unmarshal <value_text> into Go value of type
  // <go_type>", or "... into Go struct field <Struct>.<path> of type ..." inside
  // a record field, unless an error is recorded already. `value_text` is the
  // JSON kind ("string", "array") or "number <text>" for a number out of range.
  void TypeError(std::string_view value_text, std::string_view go_type);
  void TypeError(Kind kind, std::string_view go_type) { TypeError(KindName(kind), go_type); }

  // Records `err` as Go's decoder saves an error and goes on, unless an error
  // is recorded already.
  void SaveError(Error err) {
    if (!error_) error_ = std::move(err);
  }

  // The first recorded error, or null.
  const Error& error() const { return error_; }

  // While alive, type errors name the field `key` of the record `struct_name`;
  // nested scopes join their keys with ".".
  class FieldScope {
   public:
    FieldScope(DecodeContext& ctx, std::string_view struct_name, std::string_view key);
    ~FieldScope();
    FieldScope(const FieldScope&) = delete;
    FieldScope& operator=(const FieldScope&) = delete;

   private:
    DecodeContext& ctx_;
    std::string_view saved_struct_;
  };

 private:
  std::string_view struct_name_;
  std::vector<std::string_view> path_;
  Error error_;
};

Error DecodeJSON(Reader& in, std::string* out, DecodeContext& ctx);
Error DecodeJSON(Reader& in, bool* out, DecodeContext& ctx);
Error DecodeJSON(Reader& in, float* out, DecodeContext& ctx);
Error DecodeJSON(Reader& in, double* out, DecodeContext& ctx);
Error DecodeJSON(Reader& in, Time* out, DecodeContext& ctx);
Error DecodeJSON(Reader& in, Value* out, DecodeContext& ctx);
// Go's []byte: a Base64 string.
Error DecodeJSON(Reader& in, std::vector<uint8_t>* out, DecodeContext& ctx);

namespace internal {
// Go's strconv.ParseInt/ParseUint of a JSON number text into [min, max].
bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* out);
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* out);

// Records that a value of `kind` cannot go where `go_type` is wanted, and
// skips it.
inline Error Mismatch(Reader& in, Kind kind, std::string_view go_type, DecodeContext& ctx) {
  ctx.TypeError(kind, go_type);
  return in.Skip();
}

// Reads an object where `go_type` is wanted, calling decode_member(key) to
// decode or skip the value of each member in turn. null is read and leaves
// the target alone; any other kind of value is a Mismatch.
template <class DecodeMember>
Error DecodeMembers(Reader& in, std::string_view go_type, DecodeContext& ctx,
                    DecodeMember&& decode_member) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) return in.ReadNull();
  if (kind != Kind::kObject) return Mismatch(in, kind, go_type, ctx);
  if (Error err = in.BeginObject()) return err;
  std::string key;
  for (;;) {
    bool more = false;
    if (Error err = in.NextMember(&more, &key)) return err;
    if (!more) return nullptr;
    if (Error err = decode_member(key)) return err;
  }
}
}  // namespace internal

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Error
    DecodeJSON(Reader& in, I* out, DecodeContext& ctx) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) return in.ReadNull();
  if (kind != Kind::kNumber) return internal::Mismatch(in, kind, GoTypeName<I>(), ctx);
  std::string_view text;
  if (Error err = in.ReadNumber(&text)) return err;
  if constexpr (std::is_signed_v<I>) {
    int64_t n = 0;
    if (internal::ParseSigned(text, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                              &n)) {
      *out = static_cast<I>(n);
      return nullptr;
    }
  } else {
    uint64_t n = 0;
    if (internal::ParseUnsigned(text, std::numeric_limits<I>::max(), &n)) {
      *out = static_cast<I>(n);
      return nullptr;
    }
  }
  ctx.TypeError("number " + std::string(text), GoTypeName<I>());
  return nullptr;
}

template <class E, class A>
Error DecodeJSON(Reader& in, std::vector<E, A>* out, DecodeContext& ctx) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) {
    out->clear();
    return in.ReadNull();
  }
  if (kind != Kind::kArray) {
    return internal::Mismatch(in, kind, GoTypeName<std::vector<E, A>>(), ctx);
  }
  out->clear();
  if (Error err = in.BeginArray()) return err;
  for (;;) {
    bool more = false;
    if (Error err = in.NextElement(&more)) return err;
    if (!more) return nullptr;
    out->emplace_back();
    if (Error err = DecodeJSON(in, &out->back(), ctx)) return err;
  }
}

template <class E>
Error DecodeJSON(Reader& in, std::optional<E>* out, DecodeContext& ctx) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) {
    out->reset();
    return in.ReadNull();
  }
  if (!out->has_value()) out->emplace();
  return DecodeJSON(in, &**out, ctx);
}

template <class E, class C, class A>
Error DecodeJSON(Reader& in, std::map<std::string, E, C, A>* out, DecodeContext& ctx) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) out->clear();
  return internal::DecodeMembers(in, GoTypeName<std::map<std::string, E, C, A>>(), ctx,
                                 [&](const std::string& key) {
                                   E element{};
                                   if (Error err = DecodeJSON(in, &element, ctx)) return err;
                                   (*out)[key] = std::move(element);
                                   return Error();
                                 });
}

}  // namespace platform::json
