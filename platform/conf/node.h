// A parsed configuration document: a tree of mappings (members in document
// order), lists and scalars (null, boolean, integer, floating point, text).
// Every file format is parsed into this one shape before decoding.
//
// A Node is a plain value; copies are deep and independent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::conf {

class Node {
 public:
  enum class Kind { kNull, kBool, kInt, kFloat, kString, kList, kMap };
  using Member = std::pair<std::string, Node>;

  Node() = default;
  static Node Bool(bool value);
  static Node Int(int64_t value);
  static Node Float(double value);
  static Node String(std::string value);
  static Node List(std::vector<Node> items = {});
  static Node Map();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_map() const { return kind_ == Kind::kMap; }
  bool is_list() const { return kind_ == Kind::kList; }

  bool bool_value() const { return bool_; }
  int64_t int_value() const { return int_; }
  double float_value() const { return float_; }
  const std::string& string_value() const { return string_; }

  const std::vector<Node>& items() const { return items_; }
  std::vector<Node>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // The member named exactly `key` of a mapping, or null.
  const Node* Find(std::string_view key) const;
  Node* Find(std::string_view key);

  // Sets the member `key` of a mapping; an existing member of that name is
  // replaced in place, keeping its position.
  Node& Set(std::string key, Node value);

  // The member `key` of a mapping, made an empty mapping when it is missing
  // or not a mapping. Used to build nested sections from dotted paths.
  Node& Section(std::string key);

  // Sets the value at the dotted `path` (split at "."), making the sections
  // on the way.
  void SetPath(std::string_view path, Node value);

  friend bool operator==(const Node& a, const Node& b);

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  int64_t int_ = 0;
  double float_ = 0;
  std::string string_;
  std::vector<Node> items_;
  std::vector<Member> members_;
};

// Go's "%v" form of a value, as decode errors show it: "[a 1.5e+07]",
// "map[a:1 b:2]" (members sorted by key, as Go prints a map).
std::string FormatNode(const Node& node);

}  // namespace platform::conf
