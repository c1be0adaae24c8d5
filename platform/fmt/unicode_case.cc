/*
 * Maps each rune of a UTF-8 text through the rune functions of utf8.h, copying bytes that do not
 * decode unchanged, and compares texts rune by rune under case folding.
 */
#include "platform/fmt/unicode_case.h"

#include "platform/fmt/utf8.h"

namespace platform {
namespace {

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
    // Text here is never empty, so rune.size is at least 1 and the loop always advances.
    pos += rune.size;
  }
  return out;
}

}  // namespace

std::string ToLower(std::string_view text) { return MapRunes<ToLowerRune>(text); }

std::string ToUpper(std::string_view text) { return MapRunes<ToUpperRune>(text); }

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Rune ra = DecodeRune(a.substr(i));
    Rune rb = DecodeRune(b.substr(j));
    if (!ra.valid || !rb.valid) {
      // An invalid byte matches only an identical invalid byte: "a\xff" equals "A\xff" but not
      // "a\xfe".
      if (ra.valid != rb.valid || a[i] != b[j]) return false;
    } else if (ra.value != rb.value && FoldRune(ra.value) != FoldRune(rb.value)) {
      return false;
    }
    i += ra.size;
    j += rb.size;
  }
  // Both texts must be used up, so "ab" against "a" is false.
  return i == a.size() && j == b.size();
}

}  // namespace platform
