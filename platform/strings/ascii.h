// ASCII-only text helpers shared by the protocol code (header names, hex
// escapes, column names), where Unicode rules must not apply.
//
//   if (platform::EqualFoldASCII(name, "Content-Type")) ...
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The value of the hexadecimal digit `c`, or -1 when it is none.
int HexDigit(char c);

// `c` with an ASCII capital letter lowered.
inline char ToLowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` are equal when ASCII letters are compared without
// regard to case; other bytes must match exactly.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// `text` with ASCII letters lowered / raised; other bytes unchanged.
std::string ToLowerASCII(std::string_view text);
std::string ToUpperASCII(std::string_view text);

}  // namespace platform
