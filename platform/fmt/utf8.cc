/*
 * Decodes and encodes UTF-8 one rune at a time and answers character questions from the sorted
 * tables of unicode_tables.h. DecodeRune checks the lead byte, the length, the continuation bytes
 * and then the value range, and turns every failure into a one-byte U+FFFD. ASCII is decided
 * inline before any table search. IsPrint and the three case mappings binary-search their table
 * for the last entry starting at or below the rune.
 */
#include "platform/fmt/utf8.h"

#include <algorithm>
#include <iterator>

#include "platform/fmt/unicode_tables.h"

namespace platform {
namespace {

constexpr char32_t kRuneError = 0xFFFD;

// The table's mapping of `rune`, or `rune` itself when the table has none.
char32_t MapRune(const unicode::CaseRun* runs, size_t size, char32_t rune) {
  const unicode::CaseRun* end = runs + size;
  // The first run starting above rune is found; the run before it is the only one that can contain
  // rune.
  const unicode::CaseRun* it = std::upper_bound(
      runs, end, rune, [](char32_t r, const unicode::CaseRun& run) { return r < run.first; });
  if (it == runs) return rune;
  const unicode::CaseRun& run = *std::prev(it);
  // For example, a run with first 0x100, last 0x12E, stride 2 and delta 1 maps 0x102 to 0x103 but
  // leaves 0x101 alone, since (0x101 - 0x100) % 2 is 1.
  if (rune > run.last || (rune - run.first) % static_cast<char32_t>(run.stride) != 0) return rune;
  return static_cast<char32_t>(static_cast<int32_t>(rune) + run.delta);
}

}  // namespace

Rune DecodeRune(std::string_view text) {
  if (text.empty()) return {kRuneError, 0, false};
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1, true};
  int size;
  char32_t value;
  char32_t min;
  // Lead bytes outside these ranges are refused up front; the min check below catches the
  // remaining overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1, false};
  }
  // A truncated sequence consumes only one byte, so the next byte is tried as a new start.
  if (text.size() < static_cast<size_t>(size)) return {kRuneError, 1, false};
  for (int i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return {kRuneError, 1, false};
    value = (value << 6) | (b & 0x3F);
  }
  // For example, a well-formed three-byte sequence whose value is 0x7F is below min 0x800 and is
  // refused.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kRuneError, 1, false};
  }
  return {value, size, true};
}

void AppendRune(std::string* out, char32_t rune) {
  // Replacing invalid values keeps the output valid UTF-8.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kRuneError;
  if (rune < 0x80) {
    out->push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out->push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out->push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out->push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

size_t RuneCount(std::string_view text) {
  size_t count = 0;
  while (!text.empty()) {
    // Size is at least 1 for non-empty text, so the loop ends, and each invalid byte counts as one
    // rune.
    text.remove_prefix(DecodeRune(text).size);
    ++count;
  }
  return count;
}

bool IsPrint(char32_t rune) {
  // ASCII is decided without the table: 0x20 through 0x7E.
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  const unicode::Range* end = unicode::kPrintable + unicode::kPrintableSize;
  const unicode::Range* it =
      std::upper_bound(unicode::kPrintable, end, rune,
                       [](char32_t r, const unicode::Range& range) { return r < range.first; });
  // Printable only when the last range starting at or below rune also reaches it.
  return it != unicode::kPrintable && rune <= std::prev(it)->last;
}

char32_t ToLowerRune(char32_t rune) {
  // An ASCII letter differs from its other case by 0x20, for example 'A' 0x41 and 'a' 0x61.
  if (rune < 0x80) return rune >= 'A' && rune <= 'Z' ? rune + 0x20 : rune;
  return MapRune(unicode::kToLower, unicode::kToLowerSize, rune);
}

char32_t ToUpperRune(char32_t rune) {
  if (rune < 0x80) return rune >= 'a' && rune <= 'z' ? rune - 0x20 : rune;
  return MapRune(unicode::kToUpper, unicode::kToUpperSize, rune);
}

char32_t FoldRune(char32_t rune) {
  if (rune < 0x80) return rune >= 'A' && rune <= 'Z' ? rune + 0x20 : rune;
  return MapRune(unicode::kFold, unicode::kFoldSize, rune);
}

}  // namespace platform
