/*
 * Implements Value's tree operations without recursion. Copying, move assignment, destruction and
 * equality each keep an explicit stack of pending nodes instead of calling themselves on children.
 * ShallowCopy takes a node's scalar fields, and MoveChildrenTo strips a node's children; with
 * these two helpers each walk handles one level at a time. Number fills an empty source text with
 * the Writer's float text, so a Value built from a double prints as the codec would.
 */
#include "platform/json/value.h"

#include "platform/json/writer.h"

namespace platform::json {

// Starts as a shallow copy of the root. Each popped pair then copies one level of children
// shallowly and queues their pairs, so a document nested kMaxDepth deep grows the pending vector
// rather than the call stack.
Value::Value(const Value& other) : Value(other.ShallowCopy()) {
  // Each container is sized before its children are queued, so the queued
  // pointers stay valid.
  std::vector<std::pair<const Value*, Value*>> pending = {{&other, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->array_.reserve(from->array_.size());
    for (const Value& element : from->array_) to->array_.push_back(element.ShallowCopy());
    to->object_.reserve(from->object_.size());
    for (const Member& member : from->object_) {
      to->object_.emplace_back(member.first, member.second.ShallowCopy());
    }
    for (size_t i = 0; i < from->array_.size(); ++i) {
      pending.emplace_back(&from->array_[i], &to->array_[i]);
    }
    for (size_t i = 0; i < from->object_.size(); ++i) {
      pending.emplace_back(&from->object_[i].second, &to->object_[i].second);
    }
  }
}

// Builds the full copy first and then move-assigns it, so *this is left unchanged if the copy
// throws. The self check avoids a needless copy.
Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  // Moving the old tree into a local hands it to the destructor's flat walk. Assigning straight
  // over array_ would destroy the old children through the vector, one nested call per level.
  Value old(std::move(*this));  // destroyed without recursion
  kind_ = other.kind_;
  bool_ = other.bool_;
  number_ = other.number_;
  text_ = std::move(other.text_);
  array_ = std::move(other.array_);
  object_ = std::move(other.object_);
  // A moved-from vector is valid but unspecified. Clearing it makes sure `other` owns no children,
  // so its destructor returns at once.
  other.array_.clear();
  other.object_.clear();
  return *this;
}

Value::~Value() {
  // A leaf returns at once. Otherwise the children go into a flat list, and each popped child
  // hands its own children to the list before it is destroyed. Every Value destroyed here is
  // therefore childless, and no vector destructor recurses.
  if (array_.empty() && object_.empty()) return;
  std::vector<Value> pending;
  MoveChildrenTo(&pending);
  while (!pending.empty()) {
    Value last = std::move(pending.back());
    pending.pop_back();
    last.MoveChildrenTo(&pending);
  }
}

Value Value::ShallowCopy() const {
  Value v;
  v.kind_ = kind_;
  v.bool_ = bool_;
  v.number_ = number_;
  v.text_ = text_;
  return v;
}

void Value::MoveChildrenTo(std::vector<Value>* out) {
  for (Value& element : array_) out->push_back(std::move(element));
  array_.clear();
  for (Member& member : object_) out->push_back(std::move(member.second));
  object_.clear();
}

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.bool_ = b;
  return v;
}

// Example: Number(1e-7) finds `text` empty and stores the Writer's float64 text "1e-07".
Value Value::Number(double n, std::string text) {
  Value v;
  v.kind_ = Kind::kNumber;
  v.number_ = n;
  if (text.empty()) {
    Writer w;
    w.Float64(n);
    text = w.TakeText();
  }
  v.text_ = std::move(text);
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.kind_ = Kind::kString;
  v.text_ = std::move(s);
  return v;
}

Value Value::MakeArray(Array elements) {
  Value v;
  v.kind_ = Kind::kArray;
  v.array_ = std::move(elements);
  return v;
}

Value Value::MakeObject(Object members) {
  Value v;
  v.kind_ = Kind::kObject;
  v.object_ = std::move(members);
  return v;
}

const Value* Value::Find(std::string_view key) const {
  // Scans from the back so that the last of duplicate keys wins; the cost is linear in the member
  // count. A non-object has an empty object_, so it yields null.
  for (auto it = object_.rbegin(); it != object_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// Compares pairs popped from an explicit stack, and any mismatch of kind, size or key returns
// false at once. Numbers compare by their double, not their text, so "1.0" equals "1". Members
// must match in order, so {"a":1,"b":2} differs from {"b":2,"a":1}.
bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending = {{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind_ != y->kind_) return false;
    switch (x->kind_) {
      case Value::Kind::kNull:
        break;
      case Value::Kind::kBool:
        if (x->bool_ != y->bool_) return false;
        break;
      case Value::Kind::kNumber:
        if (x->number_ != y->number_) return false;
        break;
      case Value::Kind::kString:
        if (x->text_ != y->text_) return false;
        break;
      case Value::Kind::kArray:
        if (x->array_.size() != y->array_.size()) return false;
        for (size_t i = 0; i < x->array_.size(); ++i) {
          pending.emplace_back(&x->array_[i], &y->array_[i]);
        }
        break;
      case Value::Kind::kObject:
        if (x->object_.size() != y->object_.size()) return false;
        for (size_t i = 0; i < x->object_.size(); ++i) {
          if (x->object_[i].first != y->object_[i].first) return false;
          pending.emplace_back(&x->object_[i].second, &y->object_[i].second);
        }
        break;
    }
  }
  return true;
}

}  // namespace platform::json
