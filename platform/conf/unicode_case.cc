/*
 * Maps UTF-8 text rune by rune through fixed offset ranges; ToLower, ToUpper and EqualFold all
 * share the two single-rune mappings. MapRunes decodes each rune and appends its mapped form.
 * Bytes that do not decode are copied unchanged.
 */
#include "platform/conf/unicode_case.h"

#include "platform/fmt/utf8.h"

namespace platform::conf {
namespace {

char32_t LowerRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 0x20;
  if (r >= 0xC0 && r <= 0xDE && r != 0xD7) return r + 0x20;
  if (r >= 0x391 && r <= 0x3A9 && r != 0x3A2) return r + 0x20;
  if (r >= 0x410 && r <= 0x42F) return r + 0x20;
  // Cyrillic capitals below the basic block sit 0x50 below their small letters, so U+0401 becomes
  // U+0451.
  if (r >= 0x400 && r <= 0x40F) return r + 0x50;
  if (r == 0x212A) return 'k';  // Kelvin sign
  return r;
}

char32_t UpperRune(char32_t r) {
  if (r >= 'a' && r <= 'z') return r - 0x20;
  if (r >= 0xE0 && r <= 0xFE && r != 0xF7) return r - 0x20;
  if (r >= 0x3B1 && r <= 0x3C9 && r != 0x3C2) return r - 0x20;
  if (r >= 0x430 && r <= 0x44F) return r - 0x20;
  if (r >= 0x450 && r <= 0x45F) return r - 0x50;
  if (r == 0x17F) return 'S';  // long s
  return r;
}

template <char32_t (*Map)(char32_t)>
std::string MapRunes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    Rune rune = DecodeRune(text.substr(pos));
    if (rune.valid) {
      AppendRune(&out, Map(rune.value));
    } else {
      out.append(text.substr(pos, rune.size));
    }
    pos += rune.size;
  }
  return out;
}

}  // namespace

std::string ToLower(std::string_view text) { return MapRunes<LowerRune>(text); }

std::string ToUpper(std::string_view text) { return MapRunes<UpperRune>(text); }

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Rune ra = DecodeRune(a.substr(i));
    Rune rb = DecodeRune(b.substr(j));
    if (!ra.valid || !rb.valid) {
      // Undecodable bytes match only other undecodable bytes, and only when their first bytes are
      // equal.
      if (ra.valid != rb.valid || a[i] != b[j]) return false;
    } else if (ra.value != rb.value && LowerRune(ra.value) != LowerRune(rb.value) &&
               UpperRune(ra.value) != UpperRune(rb.value)) {
      return false;
    }
    i += ra.size;
    j += rb.size;
  }
  return i == a.size() && j == b.size();
}

}  // namespace platform::conf
