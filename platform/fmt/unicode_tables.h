// The Unicode tables behind IsPrint and the case mappings of utf8.h,
// generated from the Unicode Character Database by
// scripts/gen_unicode_tables.py (unicode_tables.cc names the version). Sorted
// by code point; read-only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::unicode {

struct Range {
  char32_t first, last;
};

// Code points first, first + stride, ... up to last map to themselves plus delta.
struct CaseRun {
  char32_t first, last;
  int32_t delta;
  int32_t stride;
};

// The version of the Unicode Standard that the tables follow.
extern const char kVersion[];

// Letters, marks, numbers, punctuation and symbols (categories L, M, N, P, S).
extern const Range kPrintable[];
extern const size_t kPrintableSize;

// Simple lower-case and upper-case mappings, and simple case folding.
extern const CaseRun kToLower[];
extern const size_t kToLowerSize;
extern const CaseRun kToUpper[];
extern const size_t kToUpperSize;
extern const CaseRun kFold[];
extern const size_t kFoldSize;

}  // namespace platform::unicode
