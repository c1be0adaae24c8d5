/*
 * Implements Node's factories, mapping access and comparison, and the Go-style "%v" printer. Each
 * factory sets the kind and one payload field and leaves the others at their defaults. A mapping
 * is a vector of key and value pairs searched linearly, so it keeps document order. Keys stay
 * unique as long as members are added only through Set. Section and SetPath build nested mappings
 * from dotted paths. Equality compares the kind and then only that kind's payload.
 */
#include "platform/conf/node.h"

#include <algorithm>

#include "platform/fmt/format.h"

namespace platform::conf {

Node Node::Bool(bool value) {
  Node n;
  n.kind_ = Kind::kBool;
  n.bool_ = value;
  return n;
}

Node Node::Int(int64_t value) {
  Node n;
  n.kind_ = Kind::kInt;
  n.int_ = value;
  return n;
}

Node Node::Float(double value) {
  Node n;
  n.kind_ = Kind::kFloat;
  n.float_ = value;
  return n;
}

Node Node::String(std::string value) {
  Node n;
  n.kind_ = Kind::kString;
  n.string_ = std::move(value);
  return n;
}

Node Node::List(std::vector<Node> items) {
  Node n;
  n.kind_ = Kind::kList;
  n.items_ = std::move(items);
  return n;
}

Node Node::Map() {
  Node n;
  n.kind_ = Kind::kMap;
  return n;
}

const Node* Node::Find(std::string_view key) const {
  for (const Member& m : members_) {
    // The comparison is exact and case-sensitive, and the first match is returned; a node that is
    // not a mapping has no members and gives null.
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Node* Node::Find(std::string_view key) {
  // The non-const overload reuses the const search instead of repeating it.
  return const_cast<Node*>(static_cast<const Node*>(this)->Find(key));
}

Node& Node::Set(std::string key, Node value) {
  // Replacing in place keeps the member's position and prevents a second member of the same name.
  if (Node* existing = Find(key)) {
    *existing = std::move(value);
    // The returned reference stays valid only until members_ next grows.
    return *existing;
  }
  members_.emplace_back(std::move(key), std::move(value));
  return members_.back().second;
}

Node& Node::Section(std::string key) {
  Node* existing = Find(key);
  if (existing == nullptr) return Set(std::move(key), Map());
  // A member that is not a mapping, such as a text at "a" when setting "a.b", is replaced and its
  // value discarded.
  if (!existing->is_map()) *existing = Map();
  return *existing;
}

void Node::SetPath(std::string_view path, Node value) {
  Node* section = this;
  size_t dot;
  // "http.tls.port" descends through sections "http" and "tls" and then sets "port"; "a..b" would
  // make a section named "".
  while ((dot = path.find('.')) != std::string_view::npos) {
    section = &section->Section(std::string(path.substr(0, dot)));
    path.remove_prefix(dot + 1);
  }
  section->Set(std::string(path), std::move(value));
}

bool operator==(const Node& a, const Node& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Node::Kind::kNull:
      return true;
    case Node::Kind::kBool:
      return a.bool_ == b.bool_;
    case Node::Kind::kInt:
      return a.int_ == b.int_;
    case Node::Kind::kFloat:
      // Floating-point equality makes NaN unequal to itself and 0.0 equal to -0.0.
      return a.float_ == b.float_;
    case Node::Kind::kString:
      return a.string_ == b.string_;
    case Node::Kind::kList:
      return a.items_ == b.items_;
    case Node::Kind::kMap:
      // Mapping equality depends on order: the same members in another order are unequal.
      return a.members_ == b.members_;
  }
  return false;
}

std::string FormatNode(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::kNull:
      return "<nil>";
    case Node::Kind::kBool:
      return node.bool_value() ? "true" : "false";
    case Node::Kind::kInt:
      return std::to_string(node.int_value());
    case Node::Kind::kFloat:
      return Format("%v", node.float_value());
    case Node::Kind::kString:
      return node.string_value();
    case Node::Kind::kList: {
      std::string out = "[";
      for (size_t i = 0; i < node.items().size(); ++i) {
        if (i > 0) out += ' ';
        out += FormatNode(node.items()[i]);
      }
      return out + "]";
    }
    case Node::Kind::kMap: {
      std::vector<const Node::Member*> sorted;
      for (const Node::Member& m : node.members()) sorted.push_back(&m);
      std::sort(sorted.begin(), sorted.end(),
                [](const Node::Member* a, const Node::Member* b) { return a->first < b->first; });
      std::string out = "map[";
      for (const Node::Member* m : sorted) {
        // More than the four characters of "map[" means a member was already written, so {b:2,
        // a:1} prints "map[a:1 b:2]".
        if (out.size() > 4) out += ' ';
        out += m->first + ":" + FormatNode(m->second);
      }
      return out + "]";
    }
  }
  // Reached only for a kind outside the enumeration.
  return "";
}

}  // namespace platform::conf
