// Reader pulls one JSON value out of a text token by token, so that a decoder
// can fill its target as it reads and skip what it does not need without
// building anything. It accepts exactly the grammar of RFC 8259 and reports
// errors with the texts of Go's encoding/json scanner ("unexpected end of JSON
// input", "invalid character 'x' looking for beginning of value", ...).
// Strings are unescaped, with invalid UTF-8 and unpaired surrogates replaced
// by U+FFFD. Nesting deeper than kMaxDepth arrays and objects is refused, as
// Go's scanner does.
//
//   Reader r(text, Reader::Mode::kWhole);
//   Kind kind;
//   if (Error err = r.Peek(&kind)) return err;
//   if (kind == Kind::kObject) {
//     r.BeginObject();
//     bool more;
//     std::string key;
//     while (!(err = r.NextMember(&more, &key)) && more) err = r.Skip();
//   }
//   ... r.Finish();
//
// The first syntax error sticks: every later call returns it again. Memory
// beyond the caller's strings is one byte per open array or object.
// A Reader belongs to one thread; the text must outlive it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/json/kind.h"

namespace platform::json {

// The deepest nesting of arrays and objects that the reader accepts.
inline constexpr size_t kMaxDepth = 10000;

class Reader {
 public:
  // kWhole reads the text as json.Unmarshal does: one value, then only
  // blanks (Finish checks); an early end is "unexpected end of JSON input".
  // kFirst reads the first value as a json.Decoder's first Decode does and
  // ignores what follows it: a blank text is "EOF", one that ends inside the
  // value "unexpected EOF".
  enum class Mode { kWhole, kFirst };

  // What Skip passed over: the values and member keys, and the bytes of
  // their string bodies and number texts.
  struct Counts {
    size_t values = 0;
    size_t keys = 0;
    size_t text_bytes = 0;
  };

  Reader(std::string_view text, Mode mode) : in_(text), mode_(mode) {}

  // The kind of the value that begins at the next non-blank byte; nothing is
  // consumed but blanks. Exactly one of the reads below must follow.
  Error Peek(Kind* kind);

  Error ReadNull();
  Error ReadBool(bool* out);
  // The number's text, a view into the reader's text.
  Error ReadNumber(std::string_view* text);
  // The string's unescaped text, in place of `*out`'s or after it.
  Error ReadString(std::string* out);
  Error AppendString(std::string* out);

  // Enters the object or array whose first byte Peek saw.
  Error BeginObject();
  Error BeginArray();
  // Moves to the next member of the innermost open object: `*more` true with
  // its key in `*key` (not stored when `key` is null), its value next; or
  // false when the object has ended.
  Error NextMember(bool* more, std::string* key);
  // The same for the innermost open array: true when an element follows.
  Error NextElement(bool* more);

  // Reads and drops the next whole value, adding what it met to `counts`
  // when given.
  Error Skip(Counts* counts = nullptr);
  // Reads and drops the rest of every open array and object, then Finish:
  // what a decoder that gave up early does so that syntax errors still count.
  Error SkipRest();
  // Ends the reading of the top-level value: in kWhole mode only blanks may
  // follow it.
  Error Finish();

  // The first syntax error met, or null.
  const Error& syntax_error() const { return syntax_error_; }
  // How many arrays and objects are open.
  size_t depth() const { return open_.size(); }

 private:
  bool AtEnd() const { return pos_ >= in_.size(); }
  void SkipSpace();
  Error Fail(Error err);
  Error Syntax(char c, std::string_view context);
  Error UnexpectedEnd();
  Error EndInToken(std::string_view context);
  Error Begin(char close);
  Error ReadLiteral(std::string_view word);
  Error ReadDigits(std::string_view context);
  // Checks the string that starts at the current quote and moves past it;
  // `*body` is the text between the quotes, `*plain` whether it holds
  // neither escapes nor bytes beyond ASCII.
  Error ScanString(std::string_view* body, bool* plain);

  std::string_view in_;
  Mode mode_;
  size_t pos_ = 0;
  std::string open_;    // the closing byte of each open array and object
  bool first_ = false;  // the innermost container has had no member yet
  Error syntax_error_;
};

}  // namespace platform::json
