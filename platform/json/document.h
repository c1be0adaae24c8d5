// Document is a compact, read-only JSON tree: every value and member key is
// one 16-byte slot in a single array, and the texts of strings, keys and
// numbers lie end to end in one buffer, both sized exactly by a first pass
// over the text. A document thus costs at most eight and a half times its
// text (an array of one-digit numbers), a query document about three times,
// where a tree of separately allocated nodes costs a hundred times. Node is a
// view of one value of a document.
//
//   platform::json::Document doc;
//   platform::json::DecodeContext ctx;
//   if (platform::Error err = platform::json::ParseDocument(text, &doc, ctx)) ...  // syntax
//   if (ctx.error()) ...   // a number beyond the float64 range
//   for (const auto& [key, value] : doc.root().members()) ...
//
// Reading follows Go's decoding into a value of no fixed type (interface{}):
// a number beyond the float64 range is a type error recorded in the context,
// and its node reads as an infinity. Objects keep their members in document
// order, duplicates included.
//
// A const Document and its Nodes may be read from several threads at once. A
// Node is valid while its document lives and is not read into again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/json/decode.h"
#include "platform/json/kind.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace platform::json {

class Node;

class Document {
 public:
  // An empty document, whose root is null.
  Document() = default;

  // Reads the next value of `reader` in place of the document's content;
  // on a syntax error the document is left empty.
  Error Read(Reader& reader, DecodeContext& ctx);

  Node root() const;

 private:
  friend class Node;

  // head: the kind in the low 3 bits, above them the byte length of a string
  // or number text, or the number of elements or members. tail: the offset
  // of the text in texts_, the index one past the slots of an array or
  // object, or a boolean. A member is its key's slot (a string) followed by
  // its value's slots.
  struct Slot {
    uint64_t head;
    uint64_t tail;
  };

  std::vector<Slot> slots_;
  std::string texts_;
};

class Node {
 public:
  // A member of an object: its key and its value.
  struct Member;

  // The children of an array or object, in document order.
  template <class Child>
  class Children {
   public:
    class Iterator {
     public:
      Child operator*() const;
      Iterator& operator++();
      bool operator!=(const Iterator& other) const { return index_ != other.index_; }

     private:
      friend class Children;
      Iterator(const Document* doc, size_t index) : doc_(doc), index_(index) {}
      const Document* doc_;
      size_t index_;
    };
    Iterator begin() const { return Iterator(doc_, begin_); }
    Iterator end() const { return Iterator(doc_, end_); }

   private:
    friend class Node;
    Children(const Document* doc, size_t begin, size_t end) : doc_(doc), begin_(begin), end_(end) {}
    const Document* doc_;
    size_t begin_, end_;
  };

  Kind kind() const { return static_cast<Kind>(slot().head & 7); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  // Accessors of the held kind; reading another kind gives the zero value.
  bool boolean() const { return is_bool() && slot().tail != 0; }
  // The number rounded to the nearest float64; an infinity beyond the range.
  double number() const;
  // The number as written ("1e+40", "-0").
  std::string_view number_text() const { return is_number() ? Text() : std::string_view(); }
  std::string_view string() const { return is_string() ? Text() : std::string_view(); }
  // The number of elements of an array or members of an object, else 0.
  size_t size() const { return is_array() || is_object() ? slot().head >> 3 : 0; }
  // Empty unless this is an array, or an object.
  Children<Node> elements() const;
  Children<Member> members() const;

  // The value of the last member named exactly `key`; none when this is not
  // an object or has no such member (the later of duplicates wins, as when
  // decoding into a map).
  std::optional<Node> Find(std::string_view key) const;

 private:
  friend class Document;
  Node(const Document* doc, size_t index) : doc_(doc), index_(index) {}
  const Document::Slot& slot() const;
  std::string_view Text() const;
  // The index one past this value's slots.
  size_t End() const;

  const Document* doc_;  // null for the root of an empty document
  size_t index_;
};

struct Node::Member {
  std::string_view key;
  Node value;
};

template <>
inline Node Node::Children<Node>::Iterator::operator*() const {
  return Node(doc_, index_);
}
template <>
inline Node::Children<Node>::Iterator& Node::Children<Node>::Iterator::operator++() {
  index_ = Node(doc_, index_).End();
  return *this;
}
template <>
inline Node::Member Node::Children<Node::Member>::Iterator::operator*() const {
  return Member{Node(doc_, index_).string(), Node(doc_, index_ + 1)};
}
template <>
inline Node::Children<Node::Member>::Iterator&
Node::Children<Node::Member>::Iterator::operator++() {
  index_ = Node(doc_, index_ + 1).End();
  return *this;
}

// Parses the whole `text` into `out` (trailing data is an error, as for Go's
// json.Unmarshal). Syntax errors are returned; range errors go to `ctx`.
Error ParseDocument(std::string_view text, Document* out, DecodeContext& ctx);

// The same tree as a Value.
Value ToValue(const Node& node);

}  // namespace platform::json
