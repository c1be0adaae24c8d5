#include "platform/strconv/format_float.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace platform::strconv {
namespace {

template <class F>
void Append(std::string* out, F value, FloatFormat format) {
  if (std::isnan(value)) {
    out->append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out->append(value > 0 ? "+Inf" : "-Inf");
    return;
  }
  // Without a precision, to_chars gives the shortest round-trip digits at the
  // type's width, the closest of them to the value: "-d.ddde±dd", which is
  // already the exponent form.
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string_view text(buf, static_cast<size_t>(end - buf));
  const size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), end, exponent);
  if (format == FloatFormat::kExponent ||
      (format == FloatFormat::kGeneral && (exponent < -4 || exponent >= 6))) {
    out->append(text);
    return;
  }

  if (text[0] == '-') {
    out->push_back('-');
    text.remove_prefix(1);
  }
  // The significant digits without the point of "d.ddd".
  char digit_buf[24];
  size_t count = 0;
  for (char c : text.substr(0, text.find('e'))) {
    if (c != '.') digit_buf[count++] = c;
  }
  const std::string_view digits(digit_buf, count);
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out->append("0.");
    out->append(static_cast<size_t>(-point), '0');
    out->append(digits);
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out->append(digits);
    out->append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out->append(digits.substr(0, static_cast<size_t>(point)));
    out->push_back('.');
    out->append(digits.substr(static_cast<size_t>(point)));
  }
}

}  // namespace

void AppendFloat(std::string* out, float value, FloatFormat format) { Append(out, value, format); }

void AppendFloat(std::string* out, double value, FloatFormat format) { Append(out, value, format); }

std::string FormatFloat(float value, FloatFormat format) {
  std::string out;
  Append(&out, value, format);
  return out;
}

std::string FormatFloat(double value, FloatFormat format) {
  std::string out;
  Append(&out, value, format);
  return out;
}

}  // namespace platform::strconv
