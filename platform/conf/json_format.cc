// JSON documents through the shared JSON parser. Numbers written as integers
// that fit 64 bits stay integers; others are floating point.
#include "platform/conf/formats.h"
#include "platform/conf/scalars.h"
#include "platform/fmt/format.h"
#include "platform/json/parse.h"

namespace platform::conf {
namespace {

// Only number text without ".", "e" or "E" is tried as an integer; text that ParseGoInt refuses,
// such as 9223372036854775808, which is beyond int64, falls through to floating point.
Node Convert(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      return Node();
    case json::Value::Kind::kBool:
      return Node::Bool(value.boolean());
    case json::Value::Kind::kNumber: {
      const std::string& text = value.number_text();
      int64_t integer;
      if (text.find_first_of(".eE") == std::string::npos && !ParseGoInt(text, 64, &integer)) {
        return Node::Int(integer);
      }
      return Node::Float(value.number());
    }
    case json::Value::Kind::kString:
      return Node::String(value.string());
    case json::Value::Kind::kArray: {
      Node list = Node::List();
      for (const json::Value& item : value.array()) list.items().push_back(Convert(item));
      return list;
    }
    case json::Value::Kind::kObject: {
      Node map = Node::Map();
      // Set replaces a member of the same name in place, so if the object yields a key twice, the
      // later value is kept at the earlier key's position.
      for (const auto& [key, member] : value.object()) map.Set(key, Convert(member));
      return map;
    }
  }
  // Reached only for a kind outside the enumeration; such a value becomes null.
  return Node();
}

}  // namespace

Error ParseJSON(std::string_view text, Node* out) {
  json::Value document;
  if (Error err = json::Parse(text, &document)) return err;
  // A document that is just "null" gives an empty mapping, not an error.
  if (document.is_null()) {
    *out = Node::Map();
    return nullptr;
  }
  // Any other top level, such as an array, number or string, is refused with Go's unmarshal
  // message.
  if (!document.is_object()) {
    return NewError(
        Format("json: cannot unmarshal %s into Go value of type map[string]interface {}",
               json::KindName(document)));
  }
  *out = Convert(document);
  return nullptr;
}

}  // namespace platform::conf
