// UTF-8 decoding, the printable-character test and the case of runes, with
// the rules of Go's unicode/utf8, unicode and strconv packages: an invalid or
// overlong sequence, a surrogate or a code point above U+10FFFF decodes as one
// byte of U+FFFD. Character properties come from the Unicode tables of
// unicode_tables.h.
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
// marks, numbers, punctuation, symbols (general categories L, M, N, P, S) and
// the ASCII space. Control, format, separator (other than U+0020),
// private-use, surrogate and unassigned code points are not printable.
bool IsPrint(char32_t rune);

// The simple lower-case and upper-case mappings of `rune` (one code point to
// one), `rune` itself when it has none.
char32_t ToLowerRune(char32_t rune);
char32_t ToUpperRune(char32_t rune);

// The simple case folding of `rune`: two runes are equal without regard to
// case exactly when their foldings are equal.
char32_t FoldRune(char32_t rune);

}  // namespace platform
