/*
 * Pull scanner over an in-memory text, following Go's encoding/json grammar and error wording. A
 * caller Peeks at the kind of the next value and then calls the matching read or Begin call;
 * inside a container it loops on NextElement or NextMember until `more` is false. open_ holds the
 * closing bracket of each open container, which gives both the depth and the kind to close next.
 * first_ marks that no separator is due yet. The first syntax error is stored, and the guarded
 * calls return it again instead of scanning on. Mode kFirst changes the end-of-input texts and
 * lets Finish ignore what follows the value.
 */
#include "platform/json/reader.h"

#include <cstdint>

#include "platform/fmt/utf8.h"

namespace platform::json {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1 marks a byte that is not a hex digit; callers test the sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte as Go's scanner quotes it in errors: the byte read as a rune and
// quoted by strconv.Quote between single quotes.
std::string QuoteChar(unsigned char c) {
  // Both quotes are handled before the switch. A single quote needs escaping inside single quotes,
  // and a double quote does not.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  switch (c) {
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\v':
      out += "\\v";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      if (c < 0x20 || c == 0x7f) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else if (c >= 0x80 && !IsPrint(c)) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        AppendRune(&out, c);
      }
  }
  return out + "'";
}

// The UTF-16 code unit of a \uXXXX escape at `s` (which starts at the 'u'),
// or -1.
int32_t ReadU4(std::string_view s, size_t at) {
  // Needs the 'u' plus four hex digits inside `s`. The result is at most 0xFFFF, so -1 cannot
  // collide with a real code unit.
  if (at + 5 > s.size() || s[at] != 'u') return -1;
  int32_t r = 0;
  for (size_t i = at + 1; i < at + 5; ++i) {
    const int h = HexValue(s[i]);
    if (h < 0) return -1;
    r = r * 16 + h;
  }
  return r;
}

// Go's unquote of a string body already checked by the scanner, appended to
// `*out`.
void AppendUnescaped(std::string_view body, std::string* out) {
  out->reserve(out->size() + body.size());
  size_t i = 0;
  while (i < body.size()) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    if (c == '\\') {
      const char e = body[i + 1];
      i += 2;
      switch (e) {
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          // i - 1 is the 'u'. After the next step, i sits just past the four digits.
          char32_t r = static_cast<char32_t>(ReadU4(body, i - 1));
          i += 4;
          if (r >= 0xD800 && r < 0xE000) {
            const int32_t low = ReadU4(body, i + 1);
            if (r < 0xDC00 && i < body.size() && body[i] == '\\' && low >= 0xDC00 && low < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
              i += 6;
            } else {
              // A lone low surrogate, or a high one with no low partner, becomes U+FFFD. Any
              // escape after it is left for the next pass.
              r = 0xFFFD;
            }
          }
          AppendRune(out, r);
          break;
        }
        // ScanString admits only these three besides bfnrtu, and each stands for itself.
        default:  // '"', '\\', '/'
          *out += e;
      }
      continue;
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A valid multibyte sequence is copied as it stands; anything else is replaced with U+FFFD.
    const Rune r = DecodeRune(body.substr(i));
    if (r.valid) {
      out->append(body.data() + i, r.size);
    } else {
      AppendRune(out, 0xFFFD);
    }
    i += r.size;
  }
}

}  // namespace

void Reader::SkipSpace() {
  while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
}

// Stores the error so that later guarded calls return it rather than scan on from a broken
// position.
Error Reader::Fail(Error err) {
  syntax_error_ = err;
  return err;
}

Error Reader::Syntax(char c, std::string_view context) {
  return Fail(NewError("invalid character " + QuoteChar(static_cast<unsigned char>(c)) + " " +
                       std::string(context)));
}

// The input ends where blanks could still come.
Error Reader::UnexpectedEnd() {
  return Fail(NewError(mode_ == Mode::kFirst ? "unexpected EOF" : "unexpected end of JSON input"));
}

// The input ends inside a token; Go's scanner then sees a blank there.
Error Reader::EndInToken(std::string_view context) {
  // In whole mode Go's scanner is fed a blank at the end, so "1e+" reports ' ' in the exponent
  // context.
  return mode_ == Mode::kFirst ? Fail(NewError("unexpected EOF")) : Syntax(' ', context);
}

Error Reader::Peek(Kind* kind) {
  if (syntax_error_) return syntax_error_;
  SkipSpace();
  if (AtEnd()) {
    // A plain "EOF" is given only for blank input at the top level in first mode; inside a
    // container the end is unexpected.
    if (open_.empty() && mode_ == Mode::kFirst) return Fail(NewError("EOF"));
    return UnexpectedEnd();
  }
  const char c = in_[pos_];
  // The kind is judged by the first byte only. The bodies of literals and numbers are checked
  // later by their own reads, so "tru" fails in ReadLiteral and not here.
  switch (c) {
    case '{':
      *kind = Kind::kObject;
      return nullptr;
    case '[':
      *kind = Kind::kArray;
      return nullptr;
    case '"':
      *kind = Kind::kString;
      return nullptr;
    case 't':
    case 'f':
      *kind = Kind::kBool;
      return nullptr;
    case 'n':
      *kind = Kind::kNull;
      return nullptr;
  }
  if (c == '-' || IsDigit(c)) {
    *kind = Kind::kNumber;
    return nullptr;
  }
  return Syntax(c, "looking for beginning of value");
}

Error Reader::ReadLiteral(std::string_view word) {
  if (syntax_error_) return syntax_error_;
  // The first letter was already matched by Peek. The error names the letter expected at the first
  // mismatch, as "nul!" expects 'l'.
  ++pos_;
  for (size_t i = 1; i < word.size(); ++i, ++pos_) {
    if (!AtEnd() && in_[pos_] == word[i]) continue;
    const std::string context =
        "in literal " + std::string(word) + " (expecting '" + word[i] + "')";
    if (AtEnd()) return EndInToken(context);
    return Syntax(in_[pos_], context);
  }
  return nullptr;
}

Error Reader::ReadNull() { return ReadLiteral("null"); }

Error Reader::ReadBool(bool* out) {
  *out = !AtEnd() && in_[pos_] == 't';
  return ReadLiteral(*out ? "true" : "false");
}

// Consumes a run of digits, at least one; `context` names the place.
Error Reader::ReadDigits(std::string_view context) {
  if (AtEnd()) return EndInToken(context);
  if (!IsDigit(in_[pos_])) return Syntax(in_[pos_], context);
  while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
  return nullptr;
}

Error Reader::ReadNumber(std::string_view* text) {
  if (syntax_error_) return syntax_error_;
  const size_t start = pos_;
  // Only one leading '0' is taken, with no digits after it. A further digit is therefore left for
  // the caller, and in "01" Finish rejects it.
  if (in_[pos_] == '-') ++pos_;
  if (!AtEnd() && in_[pos_] == '0') {
    ++pos_;
  } else if (Error err = ReadDigits("in numeric literal")) {
    return err;
  }
  if (!AtEnd() && in_[pos_] == '.') {
    ++pos_;
    if (Error err = ReadDigits("after decimal point in numeric literal")) return err;
  }
  if (!AtEnd() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
    ++pos_;
    if (!AtEnd() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
    if (Error err = ReadDigits("in exponent of numeric literal")) return err;
  }
  *text = in_.substr(start, pos_ - start);
  return nullptr;
}

// Checks a string without copying it. `*plain` stays true only with no escapes and no bytes at or
// above 0x80, so the caller may append the body unchanged.
Error Reader::ScanString(std::string_view* body, bool* plain) {
  ++pos_;  // the opening quote
  const size_t start = pos_;
  *plain = true;
  for (;;) {
    if (AtEnd()) return UnexpectedEnd();
    const unsigned char c = static_cast<unsigned char>(in_[pos_]);
    if (c == '"') break;
    if (c < 0x20) return Syntax(static_cast<char>(c), "in string literal");
    // Non-ASCII bytes send the body through AppendUnescaped, which checks UTF-8 and repairs it.
    if (c >= 0x80) *plain = false;
    if (c != '\\') {
      ++pos_;
      continue;
    }
    *plain = false;
    ++pos_;
    if (AtEnd()) return EndInToken("in string escape code");
    const char e = in_[pos_];
    if (e == 'u') {
      ++pos_;
      for (int i = 0; i < 4; ++i, ++pos_) {
        if (AtEnd()) return EndInToken("in \\u hexadecimal character escape");
        if (HexValue(in_[pos_]) < 0) {
          return Syntax(in_[pos_], "in \\u hexadecimal character escape");
        }
      }
      // pos_ is already past the four digits; skipping the shared step below keeps it there.
      continue;
    }
    if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return Syntax(e, "in string escape code");
    }
    ++pos_;
  }
  *body = in_.substr(start, pos_ - start);
  ++pos_;  // the closing quote
  return nullptr;
}

Error Reader::ReadString(std::string* out) {
  out->clear();
  return AppendString(out);
}

Error Reader::AppendString(std::string* out) {
  if (syntax_error_) return syntax_error_;
  std::string_view body;
  bool plain = false;
  if (Error err = ScanString(&body, &plain)) return err;
  if (plain) {
    out->append(body);
  } else {
    AppendUnescaped(body, out);
  }
  return nullptr;
}

Error Reader::Begin(char close) {
  if (syntax_error_) return syntax_error_;
  // Depth is checked before the bracket is consumed, so the error quotes the bracket that would go
  // one level too deep.
  if (open_.size() >= kMaxDepth) return Syntax(in_[pos_], "exceeded max depth");
  ++pos_;
  // The recorded closer tells Skip and SkipRest whether to call NextElement or NextMember.
  open_ += close;
  // The first child needs no comma. Closing a container clears the flag again, because its parent
  // has then had a value.
  first_ = true;
  return nullptr;
}

Error Reader::BeginObject() { return Begin('}'); }

Error Reader::BeginArray() { return Begin(']'); }

Error Reader::NextMember(bool* more, std::string* key) {
  if (syntax_error_) return syntax_error_;
  SkipSpace();
  if (AtEnd()) return UnexpectedEnd();
  // The closing brace is accepted only where a member or separator could start. After a comma the
  // next byte must open a key, so "{\"a\":1,}" fails on '}'.
  if (in_[pos_] == '}') {
    ++pos_;
    open_.pop_back();
    first_ = false;
    *more = false;
    return nullptr;
  }
  if (!first_) {
    if (in_[pos_] != ',') return Syntax(in_[pos_], "after object key:value pair");
    ++pos_;
    SkipSpace();
    if (AtEnd()) return UnexpectedEnd();
  }
  first_ = false;
  if (in_[pos_] != '"') return Syntax(in_[pos_], "looking for beginning of object key string");
  std::string_view body;
  bool plain = false;
  if (Error err = ScanString(&body, &plain)) return err;
  SkipSpace();
  if (AtEnd()) return UnexpectedEnd();
  if (in_[pos_] != ':') return Syntax(in_[pos_], "after object key");
  ++pos_;
  // With a null key, Skip checks the key without building it.
  if (key != nullptr) {
    key->clear();
    if (plain) {
      key->append(body);
    } else {
      AppendUnescaped(body, key);
    }
  }
  *more = true;
  return nullptr;
}

Error Reader::NextElement(bool* more) {
  if (syntax_error_) return syntax_error_;
  SkipSpace();
  if (AtEnd()) return UnexpectedEnd();
  if (in_[pos_] == ']') {
    ++pos_;
    open_.pop_back();
    first_ = false;
    *more = false;
    return nullptr;
  }
  if (!first_) {
    if (in_[pos_] != ',') return Syntax(in_[pos_], "after array element");
    ++pos_;
  }
  first_ = false;
  *more = true;
  return nullptr;
}

// Reads one whole value of any depth without building it, walking open_ instead of recursing.
// `base` is the depth on entry, so the walk returns once the value it began is closed. When
// `counts` is given, it tallies values, keys and text bytes.
Error Reader::Skip(Counts* counts) {
  const size_t base = open_.size();
  std::string_view text;
  bool flag = false;
  for (;;) {
    Kind kind = Kind::kNull;
    if (Error err = Peek(&kind)) return err;
    Error err;
    switch (kind) {
      case Kind::kObject:
        err = BeginObject();
        break;
      case Kind::kArray:
        err = BeginArray();
        break;
      case Kind::kString:
        err = ScanString(&text, &flag);
        if (counts) counts->text_bytes += text.size();
        break;
      case Kind::kNumber:
        err = ReadNumber(&text);
        if (counts) counts->text_bytes += text.size();
        break;
      case Kind::kBool:
        err = ReadBool(&flag);
        break;
      case Kind::kNull:
        err = ReadNull();
        break;
    }
    if (err) return err;
    if (counts) ++counts->values;
    // Close what ends here, up to the next value to read.
    for (;;) {
      if (open_.size() == base) return nullptr;
      bool more = false;
      if (open_.back() == ']') {
        err = NextElement(&more);
      } else {
        const size_t key_start = pos_;
        err = NextMember(&more, nullptr);
        if (counts && more) {
          ++counts->keys;
          // This span runs from the comma through the colon, with any blanks between.
          counts->text_bytes += pos_ - key_start;  // the key with its quotes and blanks
        }
      }
      if (err) return err;
      if (more) break;
    }
  }
}

// Closes every open container from the current point, skipping the children that remain. Finish
// then checks what follows the top-level value.
Error Reader::SkipRest() {
  while (!open_.empty()) {
    bool more = false;
    Error err = open_.back() == ']' ? NextElement(&more) : NextMember(&more, nullptr);
    if (!err && more) err = Skip();
    if (err) return err;
  }
  return Finish();
}

Error Reader::Finish() {
  if (syntax_error_) return syntax_error_;
  // In first mode, whatever follows the value is never looked at.
  if (mode_ == Mode::kFirst) return nullptr;
  SkipSpace();
  if (!AtEnd()) return Syntax(in_[pos_], "after top-level value");
  return nullptr;
}

}  // namespace platform::json
