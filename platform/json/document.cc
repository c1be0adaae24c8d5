/*
 * Fills a Document in two passes. First a copy of the reader skips the value to count slots and
 * text bytes. Then the real reader writes the slots in document order without recursion, tracking
 * open containers on a stack. Nodes navigate that flat array by its kind bits and subtree ends,
 * and ToValue copies a subtree into an owning Value tree using an explicit work list.
 */
#include "platform/json/document.h"

#include <utility>

#include "platform/json/number.h"

namespace platform::json {
namespace {

// head = kind | count * 8, so the kind must fit in the low 3 bits, and adding kSizeStep raises a
// container's count by one: an array of two elements has head kind + 16.
constexpr uint64_t kSizeStep = 8;  // one more in a slot's head, above the kind

uint64_t Head(Kind kind, uint64_t size = 0) {
  return static_cast<uint64_t>(kind) | size * kSizeStep;
}

}  // namespace

Error Document::Read(Reader& reader, DecodeContext& ctx) {
  slots_.clear();
  texts_.clear();
  // A first pass checks the text and sizes both arrays exactly, so that they
  // never grow by copying.
  Reader::Counts counts;
  Reader probe = reader;
  // The probe is a copy and fails on its own; skipping on reader then reproduces the same error
  // while the document stays empty.
  if (probe.Skip(&counts)) return reader.Skip();  // the same syntax error, on `reader`
  // Each member key takes a slot of its own, in addition to each value.
  slots_.reserve(counts.values + counts.keys);
  texts_.reserve(counts.text_bytes);

  std::vector<size_t> open;  // slots of the arrays and objects being read
  std::string key;
  Error err;
  // On any error the document is left empty, as Read promises.
  auto fail = [&](Error e) {
    slots_.clear();
    texts_.clear();
    return e;
  };
  for (;;) {
    Kind kind = Kind::kNull;
    if ((err = reader.Peek(&kind))) return fail(err);
    const size_t index = slots_.size();
    switch (kind) {
      case Kind::kObject:
      case Kind::kArray:
        // The count starts at 0, and the tail (one past the subtree) is set when the container
        // closes.
        slots_.push_back({Head(kind), 0});
        open.push_back(index);
        err = kind == Kind::kObject ? reader.BeginObject() : reader.BeginArray();
        break;
      case Kind::kString: {
        const size_t start = texts_.size();
        // The string is decoded straight into texts_, and its length is how much the buffer grew.
        err = reader.AppendString(&texts_);
        slots_.push_back({Head(kind, texts_.size() - start), start});
        break;
      }
      case Kind::kNumber: {
        std::string_view text;
        if ((err = reader.ReadNumber(&text))) break;
        double n = 0;
        // A number beyond the float64 range is recorded but still stored as written; number()
        // parses the text again when asked.
        if (!ParseNumber(text, &n)) ctx.TypeError("number " + std::string(text), "float64");
        slots_.push_back({Head(kind, text.size()), texts_.size()});
        texts_.append(text);
        break;
      }
      case Kind::kBool: {
        bool b = false;
        err = reader.ReadBool(&b);
        slots_.push_back({Head(kind), b ? 1u : 0u});
        break;
      }
      case Kind::kNull:
        err = reader.ReadNull();
        slots_.push_back({Head(kind), 0});
        break;
    }
    if (err) return fail(err);
    // Close what ends here, up to the next value to read.
    for (;;) {
      if (open.empty()) return nullptr;
      const size_t container = open.back();
      bool more = false;
      if ((slots_[container].head & 7) == static_cast<uint64_t>(Kind::kArray)) {
        err = reader.NextElement(&more);
      } else if (!(err = reader.NextMember(&more, &key)) && more) {
        slots_.push_back({Head(Kind::kString, key.size()), texts_.size()});
        texts_.append(key);
      }
      if (err) return fail(err);
      if (more) {
        // A container is counted only when another child follows, and that child's slots come
        // next.
        slots_[container].head += kSizeStep;
        break;
      }
      slots_[container].tail = slots_.size();
      open.pop_back();
    }
  }
}

// An empty document's root has no document, so it reads as null through the static null slot.
Node Document::root() const { return slots_.empty() ? Node(nullptr, 0) : Node(this, 0); }

const Document::Slot& Node::slot() const {
  static constexpr Document::Slot kNull = {static_cast<uint64_t>(Kind::kNull), 0};
  return doc_ == nullptr ? kNull : doc_->slots_[index_];
}

std::string_view Node::Text() const {
  const Document::Slot& s = slot();
  // The tail is the offset into texts_, and the bits above the kind give the length.
  return std::string_view(doc_->texts_).substr(s.tail, s.head >> 3);
}

// A scalar takes one slot; a container ends at its stored tail.
size_t Node::End() const { return is_array() || is_object() ? slot().tail : index_ + 1; }

double Node::number() const {
  double n = 0;
  // Parses the text anew on each call.
  if (is_number()) ParseNumber(Text(), &n);
  return n;
}

Node::Children<Node> Node::elements() const {
  if (!is_array()) return Children<Node>(doc_, 0, 0);
  return Children<Node>(doc_, index_ + 1, End());
}

Node::Children<Node::Member> Node::members() const {
  if (!is_object()) return Children<Member>(doc_, 0, 0);
  return Children<Member>(doc_, index_ + 1, End());
}

std::optional<Node> Node::Find(std::string_view key) const {
  std::optional<Node> found;
  for (const Member& member : members()) {
    // Scans every member and overwrites found each time, so the last duplicate wins.
    if (member.key == key) found = member.value;
  }
  return found;
}

Error ParseDocument(std::string_view text, Document* out, DecodeContext& ctx) {
  Reader reader(text, Reader::Mode::kWhole);
  Error err = out->Read(reader, ctx);
  // Finish rejects trailing data, and any error resets *out to an empty document.
  if (!err) err = reader.Finish();
  if (err) *out = Document();
  return err;
}

Value ToValue(const Node& node) {
  // Each container is filled before its children are queued, so the queued
  // pointers stay valid; an explicit stack keeps deep trees off the call stack.
  auto shallow = [](const Node& n) {
    switch (n.kind()) {
      case Kind::kNull:
        return Value();
      case Kind::kBool:
        return Value::Bool(n.boolean());
      case Kind::kNumber:
        return Value::Number(n.number(), std::string(n.number_text()));
      case Kind::kString:
        return Value::String(std::string(n.string()));
      case Kind::kArray: {
        return Value::MakeArray(Value::Array(n.size()));
      }
      case Kind::kObject: {
        Value::Object members;
        members.reserve(n.size());
        for (const Node::Member& member : n.members()) {
          members.emplace_back(std::string(member.key), Value());
        }
        return Value::MakeObject(std::move(members));
      }
    }
    return Value();
  };
  Value root = shallow(node);
  // Pointers into a container stay valid because shallow sized it fully and it never grows. The
  // two loops below share i because at most one of elements() and members() is non-empty.
  std::vector<std::pair<Node, Value*>> pending = {{node, &root}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    size_t i = 0;
    for (const Node& element : from.elements()) {
      to->array()[i] = shallow(element);
      pending.emplace_back(element, &to->array()[i++]);
    }
    for (const Node::Member& member : from.members()) {
      to->object()[i].second = shallow(member.value);
      pending.emplace_back(member.value, &to->object()[i++].second);
    }
  }
  return root;
}

}  // namespace platform::json
