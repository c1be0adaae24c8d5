/*
 * Splits a strftime file-name pattern into literal text and single conversions, and formats them
 * by running strftime on one conversion at a time. Compile also derives a glob that matches every
 * formatted name, so old files of the same pattern can be found. "%%" becomes a literal "%" in the
 * segments but a "*" in the glob, which still matches it.
 */
#include "platform/logfile/strftime_pattern.h"

namespace platform::logfile {
namespace {

// The conversion characters of POSIX strftime.
constexpr std::string_view kConversions = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";

// Wider than kConversions, yet MakeGlob only runs after Compile has accepted every conversion.
bool IsGlobbedConversion(char c) {
  return c == '%' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string MakeGlob(std::string_view pattern) {
  std::string glob;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && IsGlobbedConversion(pattern[i + 1])) {
      ++i;
      // Consecutive conversions merge into one "*": "%Y%m%d%H%M" gives a single star.
      if (glob.empty() || glob.back() != '*') glob += '*';
    } else if (pattern[i] == '*') {
      if (glob.empty() || glob.back() != '*') glob += '*';
    } else {
      glob += pattern[i];
    }
  }
  return glob;
}

}  // namespace

Error StrftimePattern::Compile(std::string_view pattern, StrftimePattern* out) {
  StrftimePattern compiled;
  std::string literal;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      literal += pattern[i];
      continue;
    }
    if (i + 1 == pattern.size()) {
      return NewError("invalid strftime pattern: stray % at the end of pattern");
    }
    char c = pattern[++i];
    if (kConversions.find(c) == std::string_view::npos) {
      return NewError(std::string("invalid strftime pattern: unknown conversion %") + c);
    }
    if (c == '%') {
      literal += '%';
      continue;
    }
    // Literal text is flushed before each conversion to keep the order; clear() gives the
    // moved-from string a known empty state.
    if (!literal.empty()) compiled.segments_.push_back({std::move(literal), 0});
    literal.clear();
    compiled.segments_.push_back({"", c});
  }
  if (!literal.empty()) compiled.segments_.push_back({std::move(literal), 0});
  compiled.glob_ = MakeGlob(pattern);
  *out = std::move(compiled);
  return nullptr;
}

std::string StrftimePattern::Format(const std::tm& tm) const {
  std::string out;
  for (const Segment& segment : segments_) {
    if (segment.conversion == 0) {
      out += segment.literal;
      continue;
    }
    // Each conversion is passed alone as a three-character format string.
    const char format[] = {'%', segment.conversion, '\0'};
    char buffer[128];
    // strftime returns 0 when the output does not fit in 128 bytes, so such a conversion adds
    // nothing.
    out.append(buffer, std::strftime(buffer, sizeof buffer, format, &tm));
  }
  return out;
}

}  // namespace platform::logfile
