#include "platform/conf/unicode_case.h"

#include <cstdint>

namespace platform::conf {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point at `text[*pos]` and advances `*pos`; a byte that
// starts no valid sequence is returned as kInvalid and skipped alone.
char32_t DecodeRune(std::string_view text, size_t* pos) {
  unsigned char c = static_cast<unsigned char>(text[*pos]);
  int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || *pos + length > text.size()) {
    ++*pos;
    return kInvalid;
  }
  char32_t rune = length == 1 ? c : c & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[*pos + i]);
    if ((next >> 6) != 0x2) {
      ++*pos;
      return kInvalid;
    }
    rune = (rune << 6) | (next & 0x3F);
  }
  *pos += length;
  return rune;
}

void AppendRune(char32_t rune, std::string* out) {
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

char32_t LowerRune(char32_t r) {
  if (r >= 'A' && r <= 'Z') return r + 0x20;
  if (r >= 0xC0 && r <= 0xDE && r != 0xD7) return r + 0x20;
  if (r >= 0x391 && r <= 0x3A9 && r != 0x3A2) return r + 0x20;
  if (r >= 0x410 && r <= 0x42F) return r + 0x20;
  if (r >= 0x400 && r <= 0x40F) return r + 0x50;
  if (r == 0x212A) return 'k';
  return r;
}

char32_t UpperRune(char32_t r) {
  if (r >= 'a' && r <= 'z') return r - 0x20;
  if (r >= 0xE0 && r <= 0xFE && r != 0xF7) return r - 0x20;
  if (r >= 0x3B1 && r <= 0x3C9 && r != 0x3C2) return r - 0x20;
  if (r >= 0x430 && r <= 0x44F) return r - 0x20;
  if (r >= 0x450 && r <= 0x45F) return r - 0x50;
  if (r == 0x17F) return 'S';
  return r;
}

template <char32_t (*Map)(char32_t)>
std::string MapRunes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t rune = DecodeRune(text, &pos);
    if (rune == kInvalid) {
      out.append(text.substr(start, pos - start));
    } else {
      AppendRune(Map(rune), &out);
    }
  }
  return out;
}

}  // namespace

std::string ToLower(std::string_view text) { return MapRunes<LowerRune>(text); }

std::string ToUpper(std::string_view text) { return MapRunes<UpperRune>(text); }

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t a_start = i, b_start = j;
    char32_t ra = DecodeRune(a, &i);
    char32_t rb = DecodeRune(b, &j);
    if (ra == kInvalid || rb == kInvalid) {
      if (ra != rb || a[a_start] != b[b_start]) return false;
      continue;
    }
    if (ra == rb) continue;
    if (LowerRune(ra) != LowerRune(rb) && UpperRune(ra) != UpperRune(rb)) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace platform::conf
