// UTF-8 decoding and the printable-character test, with the rules of Go's
// unicode/utf8 and strconv packages: an invalid or overlong sequence, a
// surrogate or a code point above U+10FFFF decodes as one byte of U+FFFD.
//
//   platform::Rune r = platform::DecodeRune(text.substr(i));
//   i += r.size;
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct Rune {
  char32_t value;  // U+FFFD for an invalid sequence
  int size;        // bytes consumed: 1 to 4, 0 only for empty input
  bool valid;      // false when the bytes were not valid UTF-8
};

// The first rune of `text`.
Rune DecodeRune(std::string_view text);

// Appends the UTF-8 encoding of `rune` (U+FFFD for a surrogate or a value
// above U+10FFFF).
void AppendRune(std::string* out, char32_t rune);

// The number of runes in `text`, each invalid byte counting as one.
size_t RuneCount(std::string_view text);

// Whether `rune` is printable as Go's unicode.IsPrint defines it: letters,
// marks, numbers, punctuation, symbols and the ASCII space. Control, format,
// separator (other than U+0020), private-use and non-character code points are
// not printable. Unassigned code points count as printable.
bool IsPrint(char32_t rune);

}  // namespace platform
