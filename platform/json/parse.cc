#include "platform/json/parse.h"

#include <string>
#include <vector>

#include "platform/fmt/utf8.h"
#include "platform/json/number.h"

namespace platform::json {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte as Go's scanner quotes it in errors: the byte read as a rune and
// quoted by strconv.Quote between single quotes.
std::string QuoteChar(unsigned char c) {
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
  if (at + 5 > s.size() || s[at] != 'u') return -1;
  int32_t r = 0;
  for (size_t i = at + 1; i < at + 5; ++i) {
    const int h = HexValue(s[i]);
    if (h < 0) return -1;
    r = r * 16 + h;
  }
  return r;
}

// Go's unquote of a string body already checked by the scanner.
std::string Unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    if (c == '\\') {
      const char e = body[i + 1];
      i += 2;
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t r = static_cast<char32_t>(ReadU4(body, i - 1));
          i += 4;
          if (r >= 0xD800 && r < 0xE000) {
            const int32_t low = ReadU4(body, i + 1);
            if (r < 0xDC00 && i < body.size() && body[i] == '\\' && low >= 0xDC00 && low < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
              i += 6;
            } else {
              r = 0xFFFD;
            }
          }
          AppendRune(&out, r);
          break;
        }
        default:  // '"', '\\', '/'
          out += e;
      }
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const Rune r = DecodeRune(body.substr(i));
    if (r.valid) {
      out.append(body.data() + i, r.size);
    } else {
      AppendRune(&out, 0xFFFD);
    }
    i += r.size;
  }
  return out;
}

class Parser {
 public:
  Parser(std::string_view in, bool first_only) : in_(in), first_only_(first_only) {}

  Error Run(Value* out) {
    SkipSpace();
    if (AtEnd()) return NewError(first_only_ ? "EOF" : "unexpected end of JSON input");
    Value current;
    for (;;) {
      if (AtEnd()) return UnexpectedEnd();
      const char c = in_[pos_];
      bool complete = true;
      if (c == '{' || c == '[') {
        if (stack_.size() >= kMaxDepth) return Syntax(c, "exceeded max depth");
        ++pos_;
        stack_.push_back({c == '{' ? Value::MakeObject() : Value::MakeArray(), {}});
        SkipSpace();
        if (AtEnd()) return UnexpectedEnd();
        const char close = c == '{' ? '}' : ']';
        if (in_[pos_] == close) {
          ++pos_;
          current = std::move(stack_.back().value);
          stack_.pop_back();
        } else {
          complete = false;
          if (c == '{') {
            if (Error err = ReadKey(&stack_.back().key)) return err;
          }
        }
      } else if (Error err = ReadScalar(&current)) {
        return err;
      }
      if (!complete) continue;
      // Hand the finished value to the enclosing containers, closing those
      // that end here, until one expects another element.
      for (;;) {
        if (stack_.empty()) {
          *out = std::move(current);
          return Finish();
        }
        Frame& top = stack_.back();
        const bool object = top.value.is_object();
        if (object) {
          top.value.object().emplace_back(std::move(top.key), std::move(current));
        } else {
          top.value.array().push_back(std::move(current));
        }
        SkipSpace();
        if (AtEnd()) return UnexpectedEnd();
        const char next = in_[pos_];
        if (next == ',') {
          ++pos_;
          SkipSpace();
          if (object) {
            if (Error err = ReadKey(&top.key)) return err;
          }
          break;
        }
        if (next != (object ? '}' : ']')) {
          return Syntax(next, object ? "after object key:value pair" : "after array element");
        }
        ++pos_;
        current = std::move(top.value);
        stack_.pop_back();
      }
    }
  }

 private:
  struct Frame {
    Value value;      // the array or object being filled
    std::string key;  // key of the member whose value is being read
  };

  bool AtEnd() const { return pos_ >= in_.size(); }

  void SkipSpace() {
    while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
  }

  static Error Syntax(char c, std::string_view context) {
    return NewError("invalid character " + QuoteChar(static_cast<unsigned char>(c)) + " " +
                    std::string(context));
  }

  // The input ends where blanks could still come.
  Error UnexpectedEnd() const {
    return NewError(first_only_ ? "unexpected EOF" : "unexpected end of JSON input");
  }

  // The input ends inside a token; Go's scanner then sees a blank there.
  Error EndInToken(std::string_view context) const {
    return first_only_ ? NewError("unexpected EOF") : Syntax(' ', context);
  }

  Error Finish() {
    if (first_only_) return nullptr;
    SkipSpace();
    if (!AtEnd()) return Syntax(in_[pos_], "after top-level value");
    return nullptr;
  }

  // A member key, the colon and the blanks before the member's value.
  Error ReadKey(std::string* key) {
    if (AtEnd()) return UnexpectedEnd();
    if (in_[pos_] != '"') return Syntax(in_[pos_], "looking for beginning of object key string");
    if (Error err = ReadString(key)) return err;
    SkipSpace();
    if (AtEnd()) return UnexpectedEnd();
    if (in_[pos_] != ':') return Syntax(in_[pos_], "after object key");
    ++pos_;
    SkipSpace();
    return nullptr;
  }

  Error ReadScalar(Value* out) {
    const char c = in_[pos_];
    if (c == '"') {
      std::string s;
      if (Error err = ReadString(&s)) return err;
      *out = Value::String(std::move(s));
      return nullptr;
    }
    if (c == '-' || IsDigit(c)) return ReadNumber(out);
    switch (c) {
      case 't':
        *out = Value::Bool(true);
        return ReadLiteral("true");
      case 'f':
        *out = Value::Bool(false);
        return ReadLiteral("false");
      case 'n':
        *out = Value();
        return ReadLiteral("null");
    }
    return Syntax(c, "looking for beginning of value");
  }

  Error ReadLiteral(std::string_view word) {
    ++pos_;
    for (size_t i = 1; i < word.size(); ++i, ++pos_) {
      const std::string context =
          "in literal " + std::string(word) + " (expecting '" + word[i] + "')";
      if (AtEnd()) return EndInToken(context);
      if (in_[pos_] != word[i]) return Syntax(in_[pos_], context);
    }
    return nullptr;
  }

  // Consumes a run of digits, at least one; `context` names the place.
  Error ReadDigits(std::string_view context) {
    if (AtEnd()) return EndInToken(context);
    if (!IsDigit(in_[pos_])) return Syntax(in_[pos_], context);
    while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    return nullptr;
  }

  Error ReadNumber(Value* out) {
    const size_t start = pos_;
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
    const std::string_view text = in_.substr(start, pos_ - start);
    double n = 0;
    ParseNumber(text, &n);  // an overflow is kept as an infinity
    *out = Value::Number(n, std::string(text));
    return nullptr;
  }

  Error ReadString(std::string* out) {
    ++pos_;  // the opening quote
    const size_t start = pos_;
    bool plain = true;  // no escapes and no bytes beyond ASCII
    for (;;) {
      if (AtEnd()) return UnexpectedEnd();
      const unsigned char c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') break;
      if (c < 0x20) return Syntax(static_cast<char>(c), "in string literal");
      if (c >= 0x80) plain = false;
      if (c != '\\') {
        ++pos_;
        continue;
      }
      plain = false;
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
        continue;
      }
      if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return Syntax(e, "in string escape code");
      }
      ++pos_;
    }
    const std::string_view body = in_.substr(start, pos_ - start);
    ++pos_;  // the closing quote
    *out = plain ? std::string(body) : Unescape(body);
    return nullptr;
  }

  std::string_view in_;
  bool first_only_;
  size_t pos_ = 0;
  std::vector<Frame> stack_;
};

}  // namespace

Error Parse(std::string_view text, Value* out) { return Parser(text, false).Run(out); }

Error ParseFirst(std::string_view text, Value* out) { return Parser(text, true).Run(out); }

}  // namespace platform::json
