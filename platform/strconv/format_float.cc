#include "platform/strconv/format_float.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const char* e = std::find(text, end, 'e');
  int exponent = 0;
  for (const char* p = e + 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (e[1] == '-') exponent = -exponent;
  if (format == FloatFormat::kExponent ||
      (format == FloatFormat::kGeneral && (exponent < -4 || exponent >= 6))) {
    out->append(text, end);
    return;
  }

  // The plain form, made whole before one append: at most the sign, "0.",
  // 323 zeros and 17 digits for a double.
  char plain[360];
  char* at = plain;
  const char* digit = text;
  if (*digit == '-') *at++ = *digit++;
  char digits[24];  // the significant digits without the point of "d.ddd"
  int count = 0;
  for (; digit < e; ++digit) {
    if (*digit != '.') digits[count++] = *digit;
  }
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    *at++ = '0';
    *at++ = '.';
    at = std::fill_n(at, -point, '0');
    at = std::copy_n(digits, count, at);
  } else if (point >= count) {
    at = std::copy_n(digits, count, at);
    at = std::fill_n(at, point - count, '0');
  } else {
    at = std::copy_n(digits, point, at);
    *at++ = '.';
    at = std::copy_n(digits + point, count - point, at);
  }
  out->append(plain, at);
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
