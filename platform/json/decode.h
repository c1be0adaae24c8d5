// Decoding of parsed JSON into typed targets with the rules of Go's
// encoding/json. Every target type has an ADL function
//
//   platform::Error DecodeJSON(const Value& in, T* out, DecodeContext& ctx);
//
// The built-ins below cover texts, booleans, integers, float/double (rounded
// to their width; a number beyond the range is a type error), Time (RFC 3339),
// Value (any JSON), std::vector, std::optional and std::map<std::string, T>.
// Records come from fields.h (field tables) and describe.h (Boost.Describe).
//
// Go's two kinds of failure are kept apart: a JSON value of the wrong kind for
// its target is a type error, recorded in the context (the first one is kept)
// while decoding goes on with the other members; any other failure (a date-time
// text that does not parse) is returned and stops decoding at once.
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
  void TypeError(const Value& in, std::string_view go_type) { TypeError(KindName(in), go_type); }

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

Error DecodeJSON(const Value& in, std::string* out, DecodeContext& ctx);
Error DecodeJSON(const Value& in, bool* out, DecodeContext& ctx);
Error DecodeJSON(const Value& in, float* out, DecodeContext& ctx);
Error DecodeJSON(const Value& in, double* out, DecodeContext& ctx);
Error DecodeJSON(const Value& in, Time* out, DecodeContext& ctx);
Error DecodeJSON(const Value& in, Value* out, DecodeContext& ctx);
// Go's []byte: a Base64 string.
Error DecodeJSON(const Value& in, std::vector<uint8_t>* out, DecodeContext& ctx);

namespace internal {
// Go's strconv.ParseInt/ParseUint of a JSON number text into [min, max].
bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* out);
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* out);
}  // namespace internal

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Error
    DecodeJSON(const Value& in, I* out, DecodeContext& ctx) {
  if (in.is_null()) return nullptr;
  if (!in.is_number()) {
    ctx.TypeError(in, GoTypeName<I>());
    return nullptr;
  }
  if constexpr (std::is_signed_v<I>) {
    int64_t n = 0;
    if (internal::ParseSigned(in.number_text(), std::numeric_limits<I>::min(),
                              std::numeric_limits<I>::max(), &n)) {
      *out = static_cast<I>(n);
      return nullptr;
    }
  } else {
    uint64_t n = 0;
    if (internal::ParseUnsigned(in.number_text(), std::numeric_limits<I>::max(), &n)) {
      *out = static_cast<I>(n);
      return nullptr;
    }
  }
  ctx.TypeError("number " + in.number_text(), GoTypeName<I>());
  return nullptr;
}

template <class E, class A>
Error DecodeJSON(const Value& in, std::vector<E, A>* out, DecodeContext& ctx) {
  if (in.is_null()) {
    out->clear();
    return nullptr;
  }
  if (!in.is_array()) {
    ctx.TypeError(in, GoTypeName<std::vector<E, A>>());
    return nullptr;
  }
  out->clear();
  out->resize(in.array().size());
  for (size_t i = 0; i < out->size(); ++i) {
    if (Error err = DecodeJSON(in.array()[i], &(*out)[i], ctx)) return err;
  }
  return nullptr;
}

template <class E>
Error DecodeJSON(const Value& in, std::optional<E>* out, DecodeContext& ctx) {
  if (in.is_null()) {
    out->reset();
    return nullptr;
  }
  if (!out->has_value()) out->emplace();
  return DecodeJSON(in, &**out, ctx);
}

template <class E, class C, class A>
Error DecodeJSON(const Value& in, std::map<std::string, E, C, A>* out, DecodeContext& ctx) {
  if (in.is_null()) {
    out->clear();
    return nullptr;
  }
  if (!in.is_object()) {
    ctx.TypeError(in, GoTypeName<std::map<std::string, E, C, A>>());
    return nullptr;
  }
  for (const Value::Member& member : in.object()) {
    E element{};
    if (Error err = DecodeJSON(member.second, &element, ctx)) return err;
    (*out)[member.first] = std::move(element);
  }
  return nullptr;
}

}  // namespace platform::json
