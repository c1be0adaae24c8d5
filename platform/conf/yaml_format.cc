// YAML documents through yaml-cpp. Plain scalars are typed by the YAML core
// schema (null, booleans, integers, floats); quoted scalars are text.
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>

#include "platform/conf/formats.h"
#include "platform/conf/scalars.h"
#include "platform/fmt/format.h"

namespace platform::conf {
namespace {

bool OneOf(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (text == w) return true;
  }
  return false;
}

// Order matters: null, booleans and special floats are matched by exact word first. Integers
// follow by Go rules, so "0x1F", "017" and "1_000" are integers; decimal floats come next.
// Anything left, such as "yes", stays text.
Node ResolvePlain(const std::string& text) {
  if (OneOf(text, {"", "~", "null", "Null", "NULL"})) return Node();
  if (OneOf(text, {"true", "True", "TRUE"})) return Node::Bool(true);
  if (OneOf(text, {"false", "False", "FALSE"})) return Node::Bool(false);
  if (OneOf(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
    return Node::Float(std::numeric_limits<double>::infinity());
  }
  if (OneOf(text, {"-.inf", "-.Inf", "-.INF"})) {
    return Node::Float(-std::numeric_limits<double>::infinity());
  }
  if (OneOf(text, {".nan", ".NaN", ".NAN"})) return Node::Float(std::nan(""));
  int64_t integer;
  if (!ParseGoInt(text, 64, &integer)) return Node::Int(integer);
  // Also reached by integers too large for int64: "99999999999999999999" fails ParseGoInt with a
  // range error and becomes a float here.
  static const std::regex kFloat(R"(^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$)");
  if (std::regex_match(text, kFloat)) {
    double number = 0;
    // from_chars does not accept a leading '+', so it is skipped; the regex already allows at most
    // one sign.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), number);
    if (ec == std::errc()) return Node::Float(number);
  }
  return Node::String(text);
}

Node ResolveScalar(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  const std::string& text = node.Scalar();
  // yaml-cpp tags plain scalars "?". An explicit core tag resolves the text by the same rules, so
  // "!!int abc" still gives text. Any other tag also gives text.
  if (tag == "?") return ResolvePlain(text);
  if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
      tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:null") {
    return ResolvePlain(text);
  }
  return Node::String(text);
}

Error Convert(const YAML::Node& node, Node* out) {
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      *out = Node();
      return nullptr;
    case YAML::NodeType::Scalar:
      *out = ResolveScalar(node);
      return nullptr;
    case YAML::NodeType::Sequence: {
      *out = Node::List();
      for (const YAML::Node& item : node) {
        Node converted;
        if (Error err = Convert(item, &converted)) return err;
        out->items().push_back(std::move(converted));
      }
      return nullptr;
    }
    case YAML::NodeType::Map: {
      *out = Node::Map();
      for (const auto& member : node) {
        // Keys are stored by their text, so a key that is a sequence or mapping cannot be stored
        // and is refused. Mark lines count from 0, hence the + 1.
        if (!member.first.IsScalar()) {
          return NewError(
              Format("yaml: line %d: mapping key is not a scalar", member.first.Mark().line + 1));
        }
        Node value;
        if (Error err = Convert(member.second, &value)) return err;
        out->Set(member.first.Scalar(), std::move(value));
      }
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

Error ParseYAML(std::string_view text, Node* out) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return NewError(Format("yaml: line %d: %s", e.mark.line + 1, e.msg));
  }
  // An empty or null document becomes an empty mapping, so an empty file decodes to no settings.
  if (root.IsNull() || !root.IsDefined()) {
    *out = Node::Map();
    return nullptr;
  }
  if (!root.IsMap()) {
    return NewError("yaml: the document is not a mapping");
  }
  return Convert(root, out);
}

}  // namespace platform::conf
