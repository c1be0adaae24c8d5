// Value is a parsed JSON document: null, a boolean, a number (its 64-bit
// float value together with its source text), a string, an array, or an
// object whose members keep their document order (duplicates included).
// It also serves as the target of no fixed type (Go's interface{}). Each node
// is a separate allocation of about a hundred bytes: for large or untrusted
// texts read a Document (document.h), or decode straight into a typed target
// (codec.h).
//
//   platform::json::Value v;
//   platform::Error err = platform::json::Parse(R"({"a":[1,"x"]})", &v);
//   const platform::json::Value* a = v.Find("a");  // a->array()[1].string() == "x"
//
// A Value is a plain value: copy it freely; a const Value may be read from
// several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/kind.h"

namespace platform::json {

class Value {
 public:
  using Kind = json::Kind;
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  // Null.
  Value() = default;
  // Copying, comparing and destroying walk the tree without recursion, so
  // that the deepest document the parser accepts needs no deep stack.
  Value(const Value& other);
  Value(Value&& other) noexcept = default;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value Bool(bool b);
  // A number with its source text; `text` empty means the shortest text of `n`.
  static Value Number(double n, std::string text = {});
  static Value String(std::string s);
  static Value MakeArray(Array elements = {});
  static Value MakeObject(Object members = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  // Accessors of the held kind; reading another kind gives the zero value.
  bool boolean() const { return bool_; }
  double number() const { return number_; }
  // The number as written in the source ("1e+40", "-0", "16777217").
  const std::string& number_text() const { return text_; }
  const std::string& string() const { return text_; }
  const Array& array() const { return array_; }
  Array& array() { return array_; }
  const Object& object() const { return object_; }
  Object& object() { return object_; }

  // The value of the last member named exactly `key`, or null when this is not
  // an object or has no such member (the later of duplicates wins, as when
  // decoding into a map).
  const Value* Find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  // This value without its elements and members.
  Value ShallowCopy() const;
  // Moves the elements and member values out into `out`.
  void MoveChildrenTo(std::vector<Value>* out);

  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string text_;  // string contents, or the number's source text
  Array array_;
  Object object_;
};

// The JSON kind as Go names it in type errors: "null", "bool", "number",
// "string", "array", "object".
inline std::string_view KindName(const Value& v) { return KindName(v.kind()); }

}  // namespace platform::json
