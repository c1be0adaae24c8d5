/*
 * Implements the ASCII helpers: hex digit values, case-insensitive comparison and case conversion.
 * Each touches only the bytes 'A'–'Z' and 'a'–'z', so the bytes of UTF-8 multibyte sequences, all
 * at or above 0x80, pass through unchanged.
 */
#include "platform/strings/ascii.h"

namespace platform {

// Returns -1 for any byte outside the three digit ranges, so callers test for a negative value;
// for example 'F' gives 'F' - 'A' + 10 = 15.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Folding never changes a length, so unequal sizes can be rejected before any byte is compared.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerASCII(a[i]) != ToLowerASCII(b[i])) return false;
  }
  return true;
}

std::string ToLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerASCII(c);
  return out;
}

std::string ToUpperASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace platform
