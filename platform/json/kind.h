// The six kinds of JSON value, and their names as Go's decoder gives them in
// type errors ("null", "bool", "number", "string", "array", "object").
//
// Thread-safe: constants and a pure function.
#pragma once

#include <string_view>

namespace platform::json {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

constexpr std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "null";
}

}  // namespace platform::json
