#include "platform/json/number.h"

#include <charconv>
#include <limits>

namespace platform::json {
namespace {

// Whether the magnitude of a valid JSON number text is at least 1, from its
// digits and exponent alone (used only once the value is out of range).
bool MagnitudeAtLeastOne(std::string_view text) {
  size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  long position = 0;  // decimal exponent of the first non-zero digit, plus one
  bool seen_digit = false;
  bool after_point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      after_point = true;
      continue;
    }
    if (!seen_digit && text[i] == '0') {
      if (after_point) --position;
      continue;
    }
    if (!seen_digit) seen_digit = true;
    if (!after_point) ++position;
  }
  if (!seen_digit) return false;
  long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && exponent < 100000000; ++i) exponent = exponent * 10 + (text[i] - '0');
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0;
}

template <class F>
bool Parse(std::string_view text, F* out) {
  F value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool negative = !text.empty() && text[0] == '-';
  if (result.ec == std::errc::result_out_of_range) {
    if (MagnitudeAtLeastOne(text)) {
      *out = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
      return false;
    }
    value = negative ? -F(0) : F(0);
  }
  *out = value;
  return true;
}

}  // namespace

bool ParseNumber(std::string_view text, float* out) { return Parse(text, out); }

bool ParseNumber(std::string_view text, double* out) { return Parse(text, out); }

}  // namespace platform::json
