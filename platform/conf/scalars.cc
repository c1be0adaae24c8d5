/*
 * Parses integer and boolean text with Go strconv rules and error texts. Both integer entry points
 * go through ParseUnsigned, which picks the base from the prefix and adds up digits against a
 * bit-width limit. It checks where underscores stand with UnderscoresOK only after the digits are
 * read. ParseGoInt strips the sign itself, parses the magnitude at 64 bits and then applies the
 * signed limit. NumError turns each UintResult failure into a message.
 */
#include "platform/conf/scalars.h"

#include "platform/fmt/format.h"

namespace platform::conf {
namespace {

// Setting the 0x20 bit lower-cases ASCII letters and leaves digits unchanged; other bytes change
// too, so results are only compared against letters.
char Lower(char c) { return static_cast<char>(c | 0x20); }

Error NumError(std::string_view func, std::string_view text, std::string_view reason) {
  return NewError("strconv." + std::string(func) + ": parsing " + Quote(text) + ": " +
                  std::string(reason));
}

// Whether the underscores of a base-prefixed literal only separate digits.
bool UnderscoresOK(std::string_view s) {
  // saw holds the kind of the last character: '^' for the start, '0' for a digit or base prefix,
  // '_' for an underscore and '!' for anything else. An underscore must come after a digit or
  // prefix and before a digit, so "1__0" and "_1" fail and "0x_1" passes.
  char saw = '^';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if ((s[i] >= '0' && s[i] <= '9') || (hex && Lower(s[i]) >= 'a' && Lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class UintResult { kOk, kSyntax, kRange };

UintResult ParseUnsigned(std::string_view s, int bits, uint64_t* out) {
  if (s.empty()) return UintResult::kSyntax;
  const std::string_view whole = s;
  int base = 10;
  // A lone leading 0 means octal and only that '0' is removed, so "0" gives 0 and "017" gives 15.
  // A letter prefix needs a character after it, so "0x" falls to octal and fails on 'x'.
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  const uint64_t max_value = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    int digit;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      digit = Lower(c) - 'a' + 10;
    } else {
      return UintResult::kSyntax;
    }
    if (digit >= base) return UintResult::kSyntax;
    // Checked before multiplying so n never wraps. With bits 8 (max 255), "256" has n = 25 when
    // digit 6 comes, and (255-6)/10 = 24, so the value is out of range.
    if (n > (max_value - digit) / base) return UintResult::kRange;
    n = n * base + digit;
  }
  if (underscores && !UnderscoresOK(whole)) return UintResult::kSyntax;
  *out = n;
  return UintResult::kOk;
}

}  // namespace

Error ParseGoUint(std::string_view text, int bits, uint64_t* out) {
  switch (ParseUnsigned(text, bits, out)) {
    case UintResult::kOk:
      return nullptr;
    case UintResult::kSyntax:
      return NumError("ParseUint", text, "invalid syntax");
    case UintResult::kRange:
      return NumError("ParseUint", text, "value out of range");
  }
  return nullptr;
}

Error ParseGoInt(std::string_view text, int bits, int64_t* out) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  switch (ParseUnsigned(s, 64, &magnitude)) {
    case UintResult::kOk:
      break;
    case UintResult::kSyntax:
      return NumError("ParseInt", text, "invalid syntax");
    case UintResult::kRange:
      return NumError("ParseInt", text, "value out of range");
  }
  // Positives must stay below 2^(bits-1) and negatives may reach it, so with bits 8 "-128" passes
  // and "128" is out of range.
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if ((!negative && magnitude >= cutoff) || (negative && magnitude > cutoff)) {
    return NumError("ParseInt", text, "value out of range");
  }
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return nullptr;
}

Error ParseGoBool(std::string_view text, bool* out) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    *out = true;
    return nullptr;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    *out = false;
    return nullptr;
  }
  return NumError("ParseBool", text, "invalid syntax");
}

}  // namespace platform::conf
