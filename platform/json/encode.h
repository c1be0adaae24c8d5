// Encoding of typed values as JSON with the rules of Go's encoding/json. Every
// encodable type has an ADL function
//
//   void EncodeJSON(platform::json::Writer& w, const T& v);
//
// The built-ins below cover texts, booleans, integers, float (32-bit width),
// double, Time, Value, std::vector (std::vector<uint8_t> as Base64),
// std::optional (absent as null) and std::map<std::string, T> (keys in byte
// order). Records come from fields.h (field tables) and describe.h
// (Boost.Describe). Because the Writer lives in this namespace, a call
// EncodeJSON(w, x) from anywhere finds these overloads.
//
// Thread-safe: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/type_name.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/time/time.h"

namespace platform::json {

inline void EncodeJSON(Writer& w, std::string_view s) { w.String(s); }
inline void EncodeJSON(Writer& w, const std::string& s) { w.String(s); }
inline void EncodeJSON(Writer& w, const char* s) { w.String(s); }
inline void EncodeJSON(Writer& w, bool b) { w.Bool(b); }
inline void EncodeJSON(Writer& w, float f) { w.Float32(f); }
inline void EncodeJSON(Writer& w, double f) { w.Float64(f); }
inline void EncodeJSON(Writer& w, const Time& t) { w.Time(t); }
inline void EncodeJSON(Writer& w, const std::vector<uint8_t>& bytes) {
  w.Bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// Objects keep their member order; numbers are written as their source text.
void EncodeJSON(Writer& w, const Value& v);

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) void EncodeJSON(Writer& w, I n) {
  if constexpr (std::is_signed_v<I>) {
    w.Int(n);
  } else {
    w.Uint(n);
  }
}

template <class E, class A>
void EncodeJSON(Writer& w, const std::vector<E, A>& list) {
  w.BeginArray();
  for (const E& element : list) EncodeJSON(w, element);
  w.EndArray();
}

template <class E>
void EncodeJSON(Writer& w, const std::optional<E>& v) {
  if (!v.has_value()) {
    w.Null();
    return;
  }
  EncodeJSON(w, *v);
}

template <class E, class C, class A>
void EncodeJSON(Writer& w, const std::map<std::string, E, C, A>& map) {
  w.BeginObject();
  for (const auto& [key, value] : map) {  // std::string orders by unsigned bytes, as Go sorts
    w.Key(key);
    EncodeJSON(w, value);
  }
  w.EndObject();
}

// Go's isEmptyValue, the test of omit-when-empty: false, zero, the empty
// text, an absent optional, an empty list or map, a null Value. Records and
// times are never empty.
template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T(0);
  } else if constexpr (std::is_same_v<T, Value>) {
    return v.is_null();
  } else if constexpr (internal::IsVector<T>::value || internal::IsStringMap<T>::value) {
    return v.empty();
  } else if constexpr (internal::IsOptional<T>::value) {
    using E = typename T::value_type;
    if constexpr (internal::IsVector<E>::value || internal::IsStringMap<E>::value) {
      return !v.has_value() || v->empty();
    } else {
      return !v.has_value();
    }
  } else {
    return false;
  }
}

}  // namespace platform::json
