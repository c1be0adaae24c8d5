// TOML documents through toml++ (header-only use), behind a scan that keeps
// the parser away from two faults of toml++ 3.3.0:
//
// - Its test for non-ASCII blanks reaches __builtin_unreachable for the code
//   points U+00A1 to U+0499, U+2C5E to U+3057 and U+FB26 to U+FEFE, blanks
//   aside. The parser applies the test to every code point
//   outside strings and comments and, in a multi-line basic string, to the
//   code point after a backslash, to those after the blanks that follow it,
//   and to the first one after a line-ending backslash.
// - It asserts (and, built with NDEBUG by clang, assumes) that a key begins
//   after the "[" or "[[" of a table header and any blanks, and that a value
//   and not a "}" comes after the "[" or a "," of an array.
//
// The scan follows the document's strings, comments and brackets as the
// parser does. It refuses the places above with the text the parser gives to
// the same mistake elsewhere, except the one place where such a code point is
// valid TOML, the first after a line-ending backslash, which it writes as the
// equal escape "\uXXXX".
#include <toml++/toml.h>

#include <sstream>
#include <vector>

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

// The code point of the UTF-8 sequence at `at` and its length; a malformed
// sequence gives U+FFFD and 1 (the parser reports it itself).
char32_t CodePointAt(std::string_view s, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  *length = 1;
  if (lead < 0x80) return lead;
  const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 0 || at + n > s.size()) return 0xFFFD;
  char32_t cp = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0xFFFD;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  *length = n;
  return cp;
}

// The code points on which toml++'s blank test is undefined: those of its
// lookup blocks 0, 11 and 63 (of 1018 code points from U+00A0) that are not
// blanks.
bool BreaksBlankTest(char32_t cp) {
  if (cp <= 0xA0 || cp >= 0xFEFF || cp == 0x3000) return false;
  const char32_t block = (cp - 0xA0) / 0x3FA;
  return block == 0 || block == 11 || block == 63;
}

// The blanks that the parser skips after a line-ending backslash.
bool IsBlank(char32_t cp) {
  return cp == ' ' || cp == '\t' || cp == 0xA0 || cp == 0x1680 || cp == 0x180E ||
         (cp >= 0x2000 && cp <= 0x200B) || cp == 0x202F || cp == 0x205F || cp == 0x2060 ||
         cp == 0x3000 || cp == 0xFEFF;
}

bool IsBareKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The number of `quote` characters from `at` on.
size_t QuotesAt(std::string_view s, size_t at, char quote) {
  size_t n = 0;
  while (at + n < s.size() && s[at + n] == quote) ++n;
  return n;
}

class Guard {
 public:
  explicit Guard(std::string_view text) : s_(text) {}

  // The place of the refusal.
  uint32_t line() const { return line_; }
  uint32_t column() const { return column_; }

  // The text to hand to toml++, or the refusal with the text before the
  // refused place.
  Error Run(std::string* out) {
    size_t i = s_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // the parser skips a BOM
    out->assign(s_.substr(0, i));
    while (i < s_.size()) {
      if (i == escape_at_) {
        size_t length = 0;
        out->append(Format("\\u%04X", static_cast<uint32_t>(CodePointAt(s_, i, &length))));
        i += length;
        continue;
      }
      const size_t next = Step(i);
      if (error_) {
        out->append(s_.substr(i, refused_at_ - i));
        return error_;
      }
      out->append(s_.substr(i, next - i));
      i = next;
    }
    return nullptr;
  }

 private:
  enum class State { kCode, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral };
  // What the code expects next: a key (or the rest of one), a value, or what
  // may follow a value (a comma, a closing bracket).
  enum class Expect { kKey, kValue, kAfter };

  // Scans from `at` to the next place of interest; returns where to go on.
  size_t Step(size_t at) {
    switch (state_) {
      case State::kCode:
        return Code(at);
      case State::kComment:
        if (s_[at] == '\n') state_ = State::kCode;
        return s_[at] == '\n' ? at : at + 1;
      case State::kBasic:
      case State::kLiteral:
        return SingleLine(at);
      case State::kMultiBasic:
        return MultiBasic(at);
      case State::kMultiLiteral:
        return MultiLineEnd(at, '\'');
    }
    return at + 1;
  }

  size_t Code(size_t at) {
    const char c = s_[at];
    switch (c) {
      case '\n':
        if (open_.empty()) {
          statement_start_ = true;
          expect_ = Expect::kKey;
        }
        header_ = false;
        return at + 1;
      case ' ':
      case '\t':
      case '\r':
        return at + 1;
      case '#':
        state_ = State::kComment;
        return at + 1;
      default:
        break;
    }
    if (c == '[' && statement_start_) return TableHeader(at);
    statement_start_ = false;
    if ((c == '"' || c == '\'') && expect_ != Expect::kAfter) {
      const bool multi = QuotesAt(s_, at, c) >= 3;
      state_ = c == '"' ? (multi ? State::kMultiBasic : State::kBasic)
                        : (multi ? State::kMultiLiteral : State::kLiteral);
      if (expect_ == Expect::kValue) expect_ = Expect::kAfter;
      return at + (multi ? 3 : 1);
    }
    if (header_) {
      if (c == ']') expect_ = Expect::kAfter;
      return CodePoint(at);
    }
    switch (c) {
      case '[':
        open_.push_back(c);
        expect_ = Expect::kValue;
        return at + 1;
      case '{':
        open_.push_back(c);
        expect_ = Expect::kKey;
        return at + 1;
      case '}':
        if (expect_ == Expect::kValue && !open_.empty() && open_.back() == '[') {
          Fail(at, "expected value, saw '}'");
        }
        [[fallthrough]];
      case ']':
        if (!open_.empty()) open_.pop_back();
        expect_ = Expect::kAfter;
        return at + 1;
      case ',':
        expect_ = !open_.empty() && open_.back() == '{' ? Expect::kKey : Expect::kValue;
        return at + 1;
      case '=':
        if (expect_ == Expect::kKey) expect_ = Expect::kValue;
        return at + 1;
      default:
        break;
    }
    if (expect_ != Expect::kValue) return CodePoint(at);
    // A number, date, boolean or a mistake: the parser reads it to the next
    // blank, bracket, comma or comment, quotes included, when it refuses it.
    expect_ = Expect::kAfter;
    size_t i = at;
    while (i < s_.size() && std::string_view(" \t\r\n]},#").find(s_[i]) == std::string_view::npos) {
      i = CodePoint(i);
      if (error_) break;
    }
    return i;
  }

  // Past the code point at `at`, which must not be one that breaks the
  // parser's blank test.
  size_t CodePoint(size_t at) {
    size_t length = 0;
    if (BreaksBlankTest(CodePointAt(s_, at, &length))) {
      Fail(at, "the character " + ShownAt(at) + " is allowed only in strings and comments");
    }
    return at + length;
  }

  // "[" or "[[" at the start of a statement: a key (or "]", or a misplaced
  // "[" that the parser reports) must follow the blanks.
  size_t TableHeader(size_t at) {
    header_ = true;
    statement_start_ = false;
    expect_ = Expect::kKey;
    size_t i = at + 1;
    const bool array = i < s_.size() && s_[i] == '[';
    if (array) ++i;
    const size_t brackets_end = i;
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
    if (i < s_.size()) {
      const char c = s_[i];
      if (!IsBareKeyCharacter(c) && c != '"' && c != '\'' && c != ']' && !(c == '[' && !array)) {
        Fail(i, "expected bare key starting character or string delimiter, saw " + ShownAt(i));
      }
    }
    return brackets_end;
  }

  size_t SingleLine(size_t at) {
    const char quote = state_ == State::kBasic ? '"' : '\'';
    const char c = s_[at];
    if (c == '\n') {  // unterminated: the parser reports it
      state_ = State::kCode;
      return at;
    }
    if (c == quote) state_ = State::kCode;
    if (c == '\\' && state_ == State::kBasic && at + 1 < s_.size() && s_[at + 1] != '\n') {
      return at + 2;
    }
    return at + 1;
  }

  // The end of a multi-line string at `at` when three or more quotes stand
  // there (of at most five, the last two belong to the string).
  size_t MultiLineEnd(size_t at, char quote) {
    const size_t quotes = QuotesAt(s_, at, quote);
    if (quotes == 0) return at + 1;
    if (quotes >= 3) state_ = State::kCode;
    return at + std::min<size_t>(quotes, 5);
  }

  size_t MultiBasic(size_t at) {
    if (s_[at] != '\\') return MultiLineEnd(at, '"');
    size_t i = at + 1;
    if (i == s_.size()) return i;
    size_t length = 0;
    const char32_t escaped = CodePointAt(s_, i, &length);
    if (BreaksBlankTest(escaped)) {
      Fail(i, "unknown escape sequence '\\" + std::string(s_.substr(i, length)) + "'");
      return i;
    }
    if (escaped != ' ' && escaped != '\t' && escaped != '\r' && escaped != '\n') {
      return i + length;
    }
    // A line-ending backslash: blanks, the line break, then blanks and line
    // breaks up to the first code point of the string's next part.
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
    if (i < s_.size() && BreaksBlankTest(CodePointAt(s_, i, &length))) {
      Fail(i, "line-ending backslashes must be the last non-whitespace character on the line");
      return i;
    }
    if (i == s_.size() || (s_[i] != '\n' && s_[i] != '\r')) return i;
    while (i < s_.size()) {
      const char32_t cp = CodePointAt(s_, i, &length);
      if (cp != '\n' && cp != '\r' && !IsBlank(cp)) break;
      i += length;
    }
    if (i < s_.size() && BreaksBlankTest(CodePointAt(s_, i, &length))) escape_at_ = i;
    return i;
  }

  // The code point at `at` as the parser's messages show it.
  std::string ShownAt(size_t at) const {
    size_t length = 0;
    const char32_t cp = CodePointAt(s_, at, &length);
    if (cp < 0x20 || cp == 0x7F) return Format("U+%04X", static_cast<uint32_t>(cp));
    const std::string shown = "'" + std::string(s_.substr(at, length)) + "'";
    return cp < 0x80 ? shown : Format("%s (U+%04X)", shown, static_cast<uint32_t>(cp));
  }

  // Records the refusal at byte `at`, placed as the parser places its errors:
  // lines and columns counted from 1, columns in code points.
  void Fail(size_t at, const std::string& description) {
    uint32_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
      const auto byte = static_cast<unsigned char>(s_[i]);
      if (byte == '\n') {
        ++line;
        column = 1;
      } else if ((byte & 0xC0) != 0x80) {
        ++column;
      }
    }
    error_ = NewError(Format("toml: line %d, column %d: %s", line, column, description));
    line_ = line;
    column_ = column;
    refused_at_ = at;
  }

  std::string_view s_;
  size_t refused_at_ = 0;
  uint32_t line_ = 0, column_ = 0;  // of the refusal
  State state_ = State::kCode;
  std::vector<char> open_;  // the "[" and "{" of values not yet closed
  Expect expect_ = Expect::kKey;
  bool statement_start_ = true;
  bool header_ = false;                        // on the line of a table header
  size_t escape_at_ = std::string_view::npos;  // a code point to write as "\\uXXXX"
  Error error_;
};

// toml++'s reason for refusing `text`, or null.
Error ParseGuarded(const std::string& text, Node* out, toml::source_position* at = nullptr) {
  try {
    toml::table table = toml::parse(text);
    *out = Convert(table);
    return nullptr;
  } catch (const toml::parse_error& e) {
    if (at) *at = e.source().begin;
    return NewError(Format("toml: line %d, column %d: %s", e.source().begin.line,
                           e.source().begin.column, e.description()));
  }
}

}  // namespace

Error ParseTOML(std::string_view text, Node* out) {
  std::string guarded;
  Guard guard(text);
  Error refusal = guard.Run(&guarded);
  if (!refusal) return ParseGuarded(guarded, out);
  // The parser reports the first mistake, so when it finds one before the
  // refused place in the text up to there, that is the document's error;
  // complaints about that text ending early are not.
  Node ignored;
  toml::source_position at;
  Error earlier = ParseGuarded(guarded, &ignored, &at);
  const bool before =
      at.line < guard.line() || (at.line == guard.line() && at.column < guard.column());
  if (earlier && before && earlier->Text().find("end-of-file") == std::string::npos &&
      earlier->Text().find("EOF") == std::string::npos) {
    return earlier;
  }
  return refusal;
}

}  // namespace platform::conf
