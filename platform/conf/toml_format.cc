// TOML documents through toml++ (header-only use).
#include <toml++/toml.h>

#include <sstream>

#include "platform/conf/formats.h"
#include "platform/fmt/format.h"

namespace platform::conf {
namespace {

Node Convert(const toml::node& node) {
  if (const toml::table* table = node.as_table()) {
    Node map = Node::Map();
    for (const auto& [key, value] : *table) map.Set(std::string(key.str()), Convert(value));
    return map;
  }
  if (const toml::array* array = node.as_array()) {
    Node list = Node::List();
    for (const toml::node& item : *array) list.items().push_back(Convert(item));
    return list;
  }
  if (auto v = node.value_exact<std::string>()) return Node::String(*v);
  if (auto v = node.value_exact<int64_t>()) return Node::Int(*v);
  if (auto v = node.value_exact<double>()) return Node::Float(*v);
  if (auto v = node.value_exact<bool>()) return Node::Bool(*v);
  // Dates and times are kept as their TOML text.
  std::ostringstream text;
  node.visit([&text](const auto& value) { text << value; });
  return Node::String(text.str());
}

}  // namespace

Error ParseTOML(std::string_view text, Node* out) {
  try {
    toml::table table = toml::parse(text);
    *out = Convert(table);
    return nullptr;
  } catch (const toml::parse_error& e) {
    return NewError(Format("toml: line %d, column %d: %s", e.source().begin.line,
                           e.source().begin.column, e.description()));
  }
}

}  // namespace platform::conf
