// Decoding of settings (a Node mapping) into a record described with
// Boost.Describe, leniently, as configuration files need:
//
//   - a key matches the member whose name equals it under case folding; keys
//     without a member are ignored, members without a key keep their value;
//   - integers take integers, truncated floats, booleans (1, 0) and integer
//     texts with base prefixes and "_" separators ("" is 0);
//   - booleans take booleans, numbers (true when not zero) and the texts of
//     Go's strconv.ParseBool ("" is false);
//   - texts take texts, booleans ("1", "0"), integers and floats in decimal;
//   - lists take lists element by element, a text split at every "," (the
//     empty text gives an empty list), an empty mapping as an empty list, and
//     any other value as a one-element list;
//   - std::optional members are set when their key is given;
//   - a described record takes a mapping.
//
// All faults are collected; the error reads like
//   1 error(s) decoding:
//
//   * cannot parse 'Log.Level' as int: strconv.ParseInt: parsing "info": invalid syntax
// naming each offending member by its path of member names.
#pragma once

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/conf/node.h"
#include "platform/error/error.h"

namespace platform::conf {

// The decode faults found so far, each as one line.
class DecodeErrors {
 public:
  void Add(std::string fault) { faults_.push_back(std::move(fault)); }
  bool empty() const { return faults_.empty(); }
  // Null when no fault was found, else the faults sorted into one error.
  Error ToError() const;

 private:
  std::vector<std::string> faults_;
};

namespace decode_internal {

bool DecodeText(const Node& node, const std::string& name, std::string* out, DecodeErrors* errors);
bool DecodeBool(const Node& node, const std::string& name, bool* out, DecodeErrors* errors);
bool DecodeSigned(const Node& node, const std::string& name, int bits, int64_t* out,
                  DecodeErrors* errors);
bool DecodeUnsigned(const Node& node, const std::string& name, int bits, uint64_t* out,
                    DecodeErrors* errors);
// The elements that a list member takes from `node`.
std::vector<Node> ListItems(const Node& node);
// Reports a value that is not a mapping where a record is expected.
void ExpectedMap(const Node& node, const std::string& name, DecodeErrors* errors);
// The member of `map` for the field `field`: an exact key first, else a key
// equal under case folding.
const Node* FindField(const Node& map, std::string_view field);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace decode_internal

// Decodes `node` into `*out`; `name` is the member path for fault texts.
// Returns false when a fault was added.
template <class T>
bool DecodeValue(const Node& node, const std::string& name, T* out, DecodeErrors* errors) {
  using namespace decode_internal;
  if (node.is_null()) return true;
  if constexpr (std::is_base_of_v<std::string, T>) {
    return DecodeText(node, name, static_cast<std::string*>(out), errors);
  } else if constexpr (std::is_same_v<T, bool>) {
    return DecodeBool(node, name, out, errors);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    int64_t value = 0;
    if (!DecodeSigned(node, name, std::numeric_limits<T>::digits + 1, &value, errors)) return false;
    *out = static_cast<T>(value);
    return true;
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    uint64_t value = 0;
    if (!DecodeUnsigned(node, name, std::numeric_limits<T>::digits, &value, errors)) return false;
    *out = static_cast<T>(value);
    return true;
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type value{};
    if (!DecodeValue(node, name, &value, errors)) return false;
    *out = std::move(value);
    return true;
  } else if constexpr (IsVector<T>::value) {
    std::vector<Node> items = ListItems(node);
    T list(items.size());
    bool ok = true;
    for (size_t i = 0; i < items.size(); ++i) {
      ok &= DecodeValue(items[i], name + "[" + std::to_string(i) + "]", &list[i], errors);
    }
    *out = std::move(list);
    return ok;
  } else {
    static_assert(boost::describe::has_describe_members<T>::value,
                  "configuration members must be texts, booleans, integers, lists, optionals "
                  "or described records");
    if (!node.is_map()) {
      ExpectedMap(node, name, errors);
      return false;
    }
    bool ok = true;
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
      const Node* value = FindField(node, member.name);
      if (value == nullptr) return;
      std::string path = name.empty() ? std::string(member.name) : name + "." + member.name;
      ok &= DecodeValue(*value, path, &(out->*member.pointer), errors);
    });
    return ok;
  }
}

// Decodes the settings mapping `settings` into the described record `*out`.
template <class T>
Error Decode(const Node& settings, T* out) {
  DecodeErrors errors;
  DecodeValue(settings, "", out, &errors);
  return errors.ToError();
}

}  // namespace platform::conf
