// Go's spelling of the C++ types that the codec decodes into, for the texts of
// type errors: "string", "float32", "[]string", "map[string]interface {}",
// "time.Time", and for a record its innermost namespace and name
// ("entity.PumtraData" for app::entity::PumtraData, "PumtraData" as the
// struct name of field errors).
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/time/time.h"

namespace platform::json {

class Value;

namespace internal {

template <class T>
constexpr std::string_view RawTypeName() {
  // "... [with T = app::entity::PumtraData; std::string_view = ...]"
  std::string_view name = __PRETTY_FUNCTION__;
  const size_t start = name.find("T = ") + 4;
  const size_t end = name.find_first_of(";]", start);
  return name.substr(start, end - start);
}

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class E>
struct IsOptional<std::optional<E>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class E, class C, class A>
struct IsStringMap<std::map<std::string, E, C, A>> : std::true_type {};

}  // namespace internal

// The record's own name, without namespaces: "PumtraData".
template <class T>
std::string_view RecordName() {
  constexpr std::string_view full = internal::RawTypeName<T>();
  const size_t colon = full.rfind("::");
  return colon == std::string_view::npos ? full : full.substr(colon + 2);
}

// Go's type text of T.
template <class T>
std::string GoTypeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else if constexpr (std::is_same_v<T, Time>) {
    return "time.Time";
  } else if constexpr (std::is_same_v<T, Value>) {
    return "interface {}";
  } else if constexpr (internal::IsVector<T>::value) {
    return "[]" + GoTypeName<typename T::value_type>();
  } else if constexpr (internal::IsOptional<T>::value) {
    using E = typename T::value_type;
    if constexpr (internal::IsVector<E>::value || internal::IsStringMap<E>::value) {
      return GoTypeName<E>();  // an absent list or map is Go's nil slice or map
    } else {
      return "*" + GoTypeName<E>();
    }
  } else if constexpr (internal::IsStringMap<T>::value) {
    return "map[string]" + GoTypeName<typename T::mapped_type>();
  } else {
    constexpr std::string_view full = internal::RawTypeName<T>();
    const size_t colon = full.rfind("::");
    if (colon == std::string_view::npos) return std::string(full);
    const size_t outer = full.rfind("::", colon == 0 ? 0 : colon - 1);
    const size_t start = outer == std::string_view::npos ? 0 : outer + 2;
    return std::string(full.substr(start, colon - start)) + "." +
           std::string(full.substr(colon + 2));
  }
}

}  // namespace platform::json
