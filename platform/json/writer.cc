/*
 * Turns calls on Writer into compact JSON text in one growing string. Each value method first
 * calls BeforeValue, which writes a comma when need_comma_ shows that a sibling came before.
 * BeginObject, BeginArray and Key clear the flag so that the first child gets no comma, and the
 * End calls set it. Strings pass through AppendQuoted and floats through AppendFloat. A value that
 * cannot be encoded writes null and leaves its error through Fail, which keeps only the first.
 */
#include "platform/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/fmt/utf8.h"
#include "platform/strconv/format_float.h"

namespace platform::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that go out unescaped: printable ASCII except the quote, the
// backslash and the HTML-sensitive '<', '>' and '&'. A table, because every
// byte of every text passes this test.
constexpr std::array<bool, 256> kSafeASCII = [] {
  std::array<bool, 256> safe{};
  // Bytes below 0x20 and from 0x80 up stay false: control bytes get escapes, and high bytes go
  // through UTF-8 decoding.
  for (int c = 0x20; c < 0x80; ++c) {
    safe[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  return safe;
}();

// Go's text for a float that cannot be encoded: strconv's 'g' form.
std::string NonFiniteText(double f) {
  if (std::isnan(f)) return "NaN";
  return f > 0 ? "+Inf" : "-Inf";
}

// The codec's float rule: the shortest digits that read back at `F`'s width,
// in exponent form when the magnitude is below 1e-6 or at least 1e21 (compared
// at that width, so that the float nearest 1e21 takes the exponent form), else
// in plain decimal form.
template <class F>
void AppendFloat(std::string* out, F f) {
  const F magnitude = std::fabs(f);
  // Zero is excluded from this test, so it takes the plain form even though it is below 1e-6.
  const bool exponent = magnitude != 0 && (magnitude < F(1e-6) || magnitude >= F(1e21));
  strconv::AppendFloat(out, f,
                       exponent ? strconv::FloatFormat::kExponent : strconv::FloatFormat::kPlain);
}

// Each full group of three bytes becomes four alphabet characters of six bits each. A tail of one
// byte gives two characters and "==", and a tail of two bytes gives three characters and "=".
// Example: "Ma" packs to 0x4D6100, whose six-bit groups 19, 22 and 4 give "TWE=".
void AppendBase64(std::string* out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    *out += kAlphabet[n >> 18];
    *out += kAlphabet[(n >> 12) & 63];
    *out += kAlphabet[(n >> 6) & 63];
    *out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0) return;
  uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  *out += kAlphabet[n >> 18];
  *out += kAlphabet[(n >> 12) & 63];
  *out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
  *out += '=';
}

}  // namespace

void AppendQuoted(std::string* out, std::string_view s) {
  *out += '"';
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && kSafeASCII[static_cast<unsigned char>(s[i])]) ++i;
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out->append(s.data() + start, i - start);
      switch (c) {
        case '"':
          *out += "\\\"";
          break;
        case '\\':
          *out += "\\\\";
          break;
        case '\n':
          *out += "\\n";
          break;
        case '\r':
          *out += "\\r";
          break;
        case '\t':
          *out += "\\t";
          break;
        default:
          *out += "\\u00";
          *out += kHex[c >> 4];
          *out += kHex[c & 0xF];
      }
      start = ++i;
      continue;
    }
    // A high byte begins a UTF-8 rune. A valid rune other than U+2028 or U+2029 stays in the
    // pending run and is copied unchanged.
    const Rune r = DecodeRune(s.substr(i));
    if (!r.valid || r.value == 0x2028 || r.value == 0x2029) {
      out->append(s.data() + start, i - start);
      if (!r.valid) {
        *out += "\\ufffd";
      } else {
        *out += r.value == 0x2028 ? "\\u2028" : "\\u2029";
      }
      i += r.size;
      start = i;
      continue;
    }
    i += r.size;
  }
  // Copies the final run, which the loop left uncopied.
  out->append(s.data() + start, s.size() - start);
  *out += '"';
}

void Writer::BeforeValue() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  need_comma_ = false;
}

void Writer::EndObject() {
  out_ += '}';
  need_comma_ = true;
}

// Places the comma itself instead of calling BeforeValue, then clears the flag so that the
// member's value gets no comma after the colon.
void Writer::Key(std::string_view key) {
  if (need_comma_) out_ += ',';
  AppendQuoted(&out_, key);
  out_ += ':';
  need_comma_ = false;
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  need_comma_ = false;
}

void Writer::EndArray() {
  out_ += ']';
  need_comma_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(&out_, s);
}

void Writer::Int(int64_t n) {
  BeforeValue();
  // 24 bytes hold the longest int64 or uint64 text, which is 20 characters, so to_chars has room
  // for any value.
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void Writer::Uint(uint64_t n) {
  BeforeValue();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

template <class F>
void Writer::Float(F f) {
  BeforeValue();
  // NaN and the infinities write null so that the text keeps its structure, and they record an
  // error such as "json: unsupported value: NaN".
  if (!std::isfinite(f)) {
    Fail(NewError("json: unsupported value: " + NonFiniteText(f)));
    out_ += "null";
    return;
  }
  AppendFloat(&out_, f);
}

void Writer::Float32(float f) { Float(f); }

void Writer::Float64(double f) { Float(f); }

void Writer::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

void Writer::Time(const platform::Time& t) {
  BeforeValue();
  const int year = t.Wall().year;
  // RFC 3339 has a four-digit year, so years outside 0..9999 fail as in Go's MarshalJSON and write
  // null.
  if (year < 0 || year > 9999) {
    Fail(NewError(
        "json: error calling MarshalJSON for type time.Time: Time.MarshalJSON: year outside of "
        "range [0,9999]"));
    out_ += "null";
    return;
  }
  out_ += '"';
  out_ += t.FormatRFC3339Nano();
  out_ += '"';
}

void Writer::Bytes(std::string_view bytes) {
  BeforeValue();
  out_ += '"';
  AppendBase64(&out_, bytes);
  out_ += '"';
}

// The text is appended without any check; only the comma before it comes from BeforeValue.
void Writer::Raw(std::string_view json) {
  BeforeValue();
  out_ += json;
}

void Writer::Fail(Error err) {
  if (!error_) error_ = std::move(err);
}

}  // namespace platform::json
