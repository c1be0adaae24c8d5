/*
 * Implements the non-template decoders declared in decode.h and the context they report to. Each
 * decoder peeks at the next value's kind and reads null as leaving the target alone, though byte
 * lists are cleared. On a wrong kind most decoders record a type error and skip the value, while
 * Time returns an error instead. DecodeContext keeps only the first recorded error, and FieldScope
 * objects push and pop keys on its path so that TypeError can name the field in progress.
 * ParseSigned and ParseUnsigned check integer texts against a target's range without overflowing.
 */
#include "platform/json/decode.h"

#include "platform/json/document.h"
#include "platform/json/number.h"

namespace platform::json {
namespace {

constexpr std::string_view kTimeNotString = "Time.UnmarshalJSON: input is not a JSON string";

using internal::Mismatch;

template <class F>
Error DecodeFloat(Reader& in, F* out, DecodeContext& ctx) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) return in.ReadNull();
  if (kind != Kind::kNumber) return Mismatch(in, kind, GoTypeName<F>(), ctx);
  std::string_view text;
  if (Error err = in.ReadNumber(&text)) return err;
  F value = 0;
  // A text that ParseNumber rejects is recorded as a type error and nullptr is returned, so
  // decoding goes on and *out keeps its old value.
  if (!ParseNumber(text, &value)) {
    ctx.TypeError("number " + std::string(text), GoTypeName<F>());
    return nullptr;
  }
  *out = value;
  return nullptr;
}

// Standard Base64 with padding, as Go's base64.StdEncoding; -1 on success,
// else the offset of the first bad byte.
long DecodeBase64(std::string_view text, std::vector<uint8_t>* out) {
  // Maps a character of the standard alphabet to its 6-bit value; '=' and anything else give -1.
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    // n gathers up to four sextets (24 bits) of one quantum, and have counts them.
    uint32_t n = 0;
    int have = 0;
    for (; have < 4 && i < text.size(); ++have, ++i) {
      if (text[i] == '=') break;
      const int v = sextet(text[i]);
      if (v < 0) return static_cast<long>(i);
      n = n << 6 | static_cast<uint32_t>(v);
    }
    // Reached at '=' or at the end of input. A final quantum needs at least two sextets, then
    // exactly 4 - have '=' characters, then nothing more. For example, "TWE=" gives have 3 and pad
    // 1, and n = 79236 << 6 = 5071104, whose bytes 77 and 97 are kept. Missing padding fails at
    // the offset of the end of the input.
    if (have < 4) {
      // Padding or the end of the input inside a quantum.
      if (have < 2) return static_cast<long>(i);
      const size_t pad = 4 - have;
      for (size_t p = 0; p < pad; ++p, ++i) {
        if (i >= text.size() || text[i] != '=') return static_cast<long>(i);
      }
      if (i != text.size()) return static_cast<long>(i);
      // The shift left-aligns the bits; the unused low bits of the last sextet are not checked.
      n <<= 6 * pad;
      out->push_back(static_cast<uint8_t>(n >> 16));
      if (have == 3) out->push_back(static_cast<uint8_t>(n >> 8));
      return -1;
    }
    out->push_back(static_cast<uint8_t>(n >> 16));
    out->push_back(static_cast<uint8_t>(n >> 8));
    out->push_back(static_cast<uint8_t>(n));
  }
  return -1;
}

}  // namespace

void DecodeContext::TypeError(std::string_view value_text, std::string_view go_type) {
  // Only the first error is kept.
  if (error_) return;
  std::string text = "json: cannot unmarshal " + std::string(value_text);
  if (path_.empty()) {
    text += " into Go value of type ";
  } else {
    // The struct name is that of the innermost scope, while the path holds every nested key. So
    // field Port of record B, reached through field Inner of A, reads "B.Inner.Port".
    text += " into Go struct field " + std::string(struct_name_) + ".";
    for (size_t i = 0; i < path_.size(); ++i) {
      if (i > 0) text += '.';
      text += path_[i];
    }
    text += " of type ";
  }
  text += go_type;
  error_ = NewError(std::move(text));
}

// The path stores views, so key and struct_name must outlive the scope.
DecodeContext::FieldScope::FieldScope(DecodeContext& ctx, std::string_view struct_name,
                                      std::string_view key)
    : ctx_(ctx), saved_struct_(ctx.struct_name_) {
  ctx_.struct_name_ = struct_name;
  ctx_.path_.push_back(key);
}

// Scopes must end in reverse order of creation, or the path and the saved struct name get out of
// step.
DecodeContext::FieldScope::~FieldScope() {
  ctx_.path_.pop_back();
  ctx_.struct_name_ = saved_struct_;
}

Error DecodeJSON(Reader& in, std::string* out, DecodeContext& ctx) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) return in.ReadNull();
  if (kind != Kind::kString) return Mismatch(in, kind, "string", ctx);
  return in.ReadString(out);
}

Error DecodeJSON(Reader& in, bool* out, DecodeContext& ctx) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) return in.ReadNull();
  if (kind != Kind::kBool) return Mismatch(in, kind, "bool", ctx);
  return in.ReadBool(out);
}

Error DecodeJSON(Reader& in, float* out, DecodeContext& ctx) { return DecodeFloat(in, out, ctx); }

Error DecodeJSON(Reader& in, double* out, DecodeContext& ctx) { return DecodeFloat(in, out, ctx); }

Error DecodeJSON(Reader& in, Time* out, DecodeContext&) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) return in.ReadNull();
  // The value is skipped and the error returned rather than recorded, so decoding stops here.
  if (kind != Kind::kString) {
    // Go hands the whole value to Time.UnmarshalJSON, which refuses it.
    if (Error err = in.Skip()) return err;
    return NewError(std::string(kTimeNotString));
  }
  std::string text;
  if (Error err = in.ReadString(&text)) return err;
  return ParseRFC3339(text, out);
}

Error DecodeJSON(Reader& in, Value* out, DecodeContext& ctx) {
  Document doc;
  // The whole value becomes a Document first; Read records numbers beyond the float64 range in
  // ctx.
  if (Error err = doc.Read(in, ctx)) return err;
  *out = ToValue(doc.root());
  return nullptr;
}

Error DecodeJSON(Reader& in, std::vector<uint8_t>* out, DecodeContext& ctx) {
  Kind kind = Kind::kNull;
  if (Error err = in.Peek(&kind)) return err;
  if (kind == Kind::kNull) {
    out->clear();
    return in.ReadNull();
  }
  if (kind != Kind::kString) return Mismatch(in, kind, "[]uint8", ctx);
  std::string text;
  if (Error err = in.ReadString(&text)) return err;
  std::vector<uint8_t> bytes;
  const long bad = DecodeBase64(text, &bytes);
  // Bad Base64 is saved rather than returned, which leaves *out unchanged and lets decoding go on.
  if (bad >= 0) {
    ctx.SaveError(NewError("illegal base64 data at input byte " + std::to_string(bad)));
    return nullptr;
  }
  *out = std::move(bytes);
  return nullptr;
}

namespace internal {

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Rejects n * 10 + digit > max without overflowing. With max 255, n 25 and digit 6 give 249 /
    // 10 = 24 < 25, so "256" fails while "255" passes. Signs, dots and exponents fail as
    // non-digits.
    if (n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *out = n;
  return true;
}

bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* out) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // Computing the negative limit as -(min + 1) + 1 avoids negating min itself: min -128 gives 128.
  const uint64_t limit =
      negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  uint64_t magnitude = 0;
  if (!ParseUnsigned(text, limit, &magnitude)) return false;
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace internal

}  // namespace platform::json
