// HCL as far as configuration files use it: attributes "key = value" (or
// "key: value"), blocks "name { ... }" with optional quoted labels that nest
// ("name "label" { ... }"), texts in double quotes, numbers, booleans, lists
// and inline objects; comments "#", "//" and "/* */". Repeated blocks of one
// name are merged.
#include <charconv>
#include <string>

#include "platform/conf/formats.h"
#include "platform/conf/scalars.h"
#include "platform/fmt/format.h"
#include "platform/fmt/utf8.h"

namespace platform::conf {
namespace {

// Recurses only where both sides are maps; otherwise the incoming node replaces the old one.
// Example: HTTP { Port = 1 } followed by HTTP { Host = "h" } yields one HTTP map holding both
// keys. A key present in both blocks is Set from the later one.
void Merge(Node* into, Node from) {
  if (!into->is_map() || !from.is_map()) {
    *into = std::move(from);
    return;
  }
  for (Node::Member& m : from.members()) {
    Node* existing = into->Find(m.first);
    if (existing != nullptr && existing->is_map() && m.second.is_map()) {
      Merge(existing, std::move(m.second));
    } else {
      into->Set(m.first, std::move(m.second));
    }
  }
}

// A recursive-descent parser over one borrowed text. pos_ is the read offset and line_ counts
// consumed newlines, which are used only in error messages. ParseHCL builds a fresh parser for
// each call.
class HCLParser {
 public:
  explicit HCLParser(std::string_view text) : text_(text) {}

  Error ParseDocument(Node* out) {
    *out = Node::Map();
    // '\0' marks the top level, where running out of input is success rather than an
    // unclosed-brace error.
    if (Error err = ParseBody(out, /*closing=*/'\0')) return err;
    return nullptr;
  }

 private:
  Error Fail(std::string_view what) const {
    return NewError(Format("hcl: line %d: %s", line_, what));
  }

  // Loops until it reaches a byte that is neither blank nor comment, counting each newline, so
  // comments may follow one another.
  void SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '#' || (c == '/' && Peek(1) == '/')) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && Peek(1) == '*') {
        pos_ += 2;
        while (pos_ < text_.size() && !(text_[pos_] == '*' && Peek(1) == '/')) {
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
        pos_ = std::min(pos_ + 2, text_.size());
      } else {
        return;
      }
    }
  }

  char Peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  static bool IsIdentStart(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  // '-' and '.' may appear after the first byte, so 'my-key' and 'a.b' are single keys. A digit
  // cannot start one.
  static bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }

  // Reads attributes and blocks until `closing`, skipping commas between entries so that inline
  // objects can write { a = 1, b = 2 }. A repeated attribute is Set again, while a repeated block
  // goes through Merge.
  Error ParseBody(Node* out, char closing) {
    while (true) {
      SkipSpace();
      if (pos_ >= text_.size()) {
        return closing == '\0' ? nullptr : Fail("unexpected end of input, expected '}'");
      }
      if (Peek() == closing) {
        ++pos_;
        return nullptr;
      }
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      std::string key;
      if (Error err = ParseKey(&key)) return err;
      SkipSpace();
      if (Peek() == '=' || Peek() == ':') {
        ++pos_;
        Node value;
        if (Error err = ParseValue(&value)) return err;
        out->Set(std::move(key), std::move(value));
        continue;
      }
      std::vector<std::string> labels;
      while (Peek() == '"') {
        std::string label;
        if (Error err = ParseString(&label)) return err;
        labels.push_back(std::move(label));
        SkipSpace();
      }
      if (Peek() != '{') return Fail(Format("expected '=' or '{' after key %q", key));
      ++pos_;
      Node block = Node::Map();
      if (Error err = ParseBody(&block, '}')) return err;
      // Labels wrap the block innermost first, so service "web" { Port = 80 } becomes service: {
      // web: { Port: 80 } }.
      for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
        Node wrapped = Node::Map();
        wrapped.Set(*label, std::move(block));
        block = std::move(wrapped);
      }
      Node* existing = out->Find(key);
      if (existing != nullptr) {
        Merge(existing, std::move(block));
      } else {
        out->Set(std::move(key), std::move(block));
      }
    }
  }

  Error ParseKey(std::string* key) {
    if (Peek() == '"') return ParseString(key);
    if (!IsIdentStart(Peek()))
      return Fail(Format("unexpected character %q", std::string(1, Peek())));
    size_t start = pos_;
    while (IsIdentChar(Peek())) ++pos_;
    *key = std::string(text_.substr(start, pos_ - start));
    return nullptr;
  }

  Error ParseValue(Node* out) {
    SkipSpace();
    char c = Peek();
    if (c == '"') {
      std::string text;
      if (Error err = ParseString(&text)) return err;
      *out = Node::String(std::move(text));
      return nullptr;
    }
    if (c == '[') {
      ++pos_;
      *out = Node::List();
      while (true) {
        SkipSpace();
        // A ']' right after '[' or after a comma ends the list, so [] and a trailing comma are
        // both accepted.
        if (Peek() == ']') {
          ++pos_;
          return nullptr;
        }
        Node item;
        if (Error err = ParseValue(&item)) return err;
        out->items().push_back(std::move(item));
        SkipSpace();
        if (Peek() == ',') {
          ++pos_;
        } else if (Peek() != ']') {
          return Fail("expected ',' or ']' in list");
        }
      }
    }
    if (c == '{') {
      ++pos_;
      *out = Node::Map();
      return ParseBody(out, '}');
    }
    // A sign or digit starts a number. Bare words are accepted only as true, false and null.
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) return ParseNumber(out);
    if (IsIdentStart(c)) {
      size_t start = pos_;
      while (IsIdentChar(Peek())) ++pos_;
      std::string_view word = text_.substr(start, pos_ - start);
      if (word == "true" || word == "false") {
        *out = Node::Bool(word == "true");
        return nullptr;
      }
      if (word == "null") {
        *out = Node();
        return nullptr;
      }
      return Fail(Format("unknown value %q", word));
    }
    if (c == '\0') return Fail("unexpected end of input, expected a value");
    return Fail(Format("unexpected character %q", std::string(1, c)));
  }

  // Scans greedily over digits, hex letters, 'x', '_', '.' and a sign right after e or E. It then
  // tries an integer and falls back to a float.
  Error ParseNumber(Node* out) {
    size_t start = pos_;
    if (Peek() == '-' || Peek() == '+') ++pos_;
    bool is_float = false;
    while (true) {
      char c = Peek();
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
          c == 'X' || c == '_') {
        ++pos_;
      } else if (c == '.' || ((c == '+' || c == '-') && (text_[pos_ - 1] | 0x20) == 'e')) {
        is_float = true;
        ++pos_;
      } else {
        break;
      }
    }
    std::string_view literal = text_.substr(start, pos_ - start);
    if (!is_float) {
      int64_t value;
      // A falsy result from ParseGoInt is taken as success.
      if (!ParseGoInt(literal, 64, &value)) {
        *out = Node::Int(value);
        return nullptr;
      }
      // '1e3' has no '.' or exponent sign, so it was scanned as integer-shaped. It is retried as a
      // float when it has an e and no x, since in '0x1e' the e is a hex digit.
      is_float = literal.find_first_of("eE") != std::string_view::npos &&
                 literal.find_first_of("xX") == std::string_view::npos;
    }
    if (is_float) {
      double value;
      // from_chars rejects a leading '+', so it is dropped first: '+5e-1' parses as 0.5.
      std::string_view digits = literal[0] == '+' ? literal.substr(1) : literal;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // The whole literal must be consumed; '1.2.3' stops early and is reported as invalid.
      if (ec == std::errc() && end == digits.data() + digits.size()) {
        *out = Node::Float(value);
        return nullptr;
      }
    }
    return Fail(Format("invalid number %q", literal));
  }

  // Called with pos_ on the opening quote; on success pos_ ends just past the closing one. A raw
  // newline is an error.
  Error ParseString(std::string* out) {
    ++pos_;  // opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return nullptr;
      if (c == '\n') return Fail("newline in string");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash at the very end leaves the loop and reports an unterminated string.
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case 'n':
          out->push_back('\n');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case '"':
        case '\\':
          out->push_back(e);
          break;
        case 'u': {
          char32_t rune = 0;
          for (int k = 0; k < 4; ++k) {
            // Missing bytes read as '\0', which fails the digit check instead of reading past the
            // end.
            char h = pos_ + k < text_.size() ? text_[pos_ + k] : '\0';
            int digit = (h >= '0' && h <= '9')   ? h - '0'
                        : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                        : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                 : -1;
            if (digit < 0) return Fail("invalid unicode escape in string");
            rune = rune * 16 + digit;
          }
          pos_ += 4;
          AppendRune(out, rune);
          break;
        }
        default:
          // Only n, t, r, quote, backslash and u are escapes here. Any other is an error, unlike
          // the properties format.
          return Fail(Format("invalid escape %q in string", std::string(1, e)));
      }
    }
    return Fail("unterminated string");
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

Error ParseHCL(std::string_view text, Node* out) { return HCLParser(text).ParseDocument(out); }

}  // namespace platform::conf
