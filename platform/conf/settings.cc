/*
 * Turns a parsed document into the settings to decode. LowerKeys rewrites keys recursively through
 * LowerValue. ApplyEnvironment flattens the document into dot-joined leaf paths with CollectLeaves
 * and rebuilds a nested map one leaf at a time. Lookups go through NonEmpty, which upper-cases the
 * path and treats an empty value as unset; HiddenBySection does the same for every section prefix.
 */
#include "platform/conf/settings.h"

#include <cstdlib>
#include <vector>

#include "platform/fmt/unicode_case.h"

namespace platform::conf {
namespace {

void LowerValue(Node* value) {
  if (value->is_list()) {
    for (Node& item : value->items()) LowerValue(&item);
  } else if (value->is_map()) {
    LowerKeys(value);
  }
}

struct Leaf {
  std::string path;
  const Node* value;
};

void CollectLeaves(const Node& map, const std::string& prefix, std::vector<Leaf>* leaves) {
  for (const Node::Member& m : map.members()) {
    // For example, {db: {host: x, opts: {}}} yields "db.host" and "db.opts"; an empty mapping
    // stays a leaf instead of vanishing.
    std::string path = prefix.empty() ? m.first : prefix + "." + m.first;
    if (m.second.is_map() && !m.second.members().empty()) {
      CollectLeaves(m.second, path, leaves);
    } else {
      leaves->push_back({std::move(path), &m.second});
    }
  }
}

std::optional<std::string> NonEmpty(const Environment& environment, const std::string& path) {
  std::optional<std::string> value = environment(ToUpper(path));
  if (value && value->empty()) return std::nullopt;
  return value;
}

bool HiddenBySection(const Environment& environment, const std::string& path) {
  // Checks each prefix that ends before a dot, so for "a.b.c" it checks the variables A and A.B.
  for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1)) {
    if (NonEmpty(environment, path.substr(0, dot))) return true;
  }
  return false;
}

}  // namespace

void LowerKeys(Node* document) {
  Node lowered = Node::Map();
  for (Node::Member& m : document->members()) {
    LowerValue(&m.second);
    lowered.Set(ToLower(m.first), std::move(m.second));
  }
  *document = std::move(lowered);
}

Environment ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Node ApplyEnvironment(const Node& document, const Environment& environment) {
  std::vector<Leaf> leaves;
  CollectLeaves(document, "", &leaves);
  Node settings = Node::Map();
  for (const Leaf& leaf : leaves) {
    if (std::optional<std::string> value = NonEmpty(environment, leaf.path)) {
      // An environment value always becomes a string, whatever type the document gave the leaf.
      settings.SetPath(leaf.path, Node::String(std::move(*value)));
    } else if (!leaf.value->is_null() && !HiddenBySection(environment, leaf.path)) {
      settings.SetPath(leaf.path, *leaf.value);
    }
  }
  return settings;
}

}  // namespace platform::conf
