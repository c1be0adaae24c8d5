/*
 * Implements Unicode-aware trimming and literal replacement on UTF-8 text. Trimming peels one
 * white-space character at a time from each end: either a single ASCII byte or a whole multibyte
 * encoding from kWideSpaces, matched as a byte sequence so that part of a character is never
 * removed. Replacement scans left to right and copies the text between hits into a new string.
 */
#include "platform/strings/text.h"

namespace platform {

namespace {

// UTF-8 encodings of the White_Space code points above ASCII.
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// Space, plus the range tab through carriage return: tab, line feed, vertical tab, form feed and
// carriage return.
bool IsASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space that `text` starts (or ends) with, or 0.
size_t LeadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (IsASCIISpace(text.front())) return 1;
  // Each entry is compared as a whole byte sequence, so a text that starts with only part of an
  // encoding is left as is.
  for (std::string_view s : kWideSpaces) {
    if (text.starts_with(s)) return s.size();
  }
  return 0;
}

size_t TrailingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (IsASCIISpace(text.back())) return 1;
  for (std::string_view s : kWideSpaces) {
    if (text.ends_with(s)) return s.size();
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (size_t n = LeadingSpace(text)) text.remove_prefix(n);
  while (size_t n = TrailingSpace(text)) text.remove_suffix(n);
  return text;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` is found at every position without `pos` advancing, so the loop below would
  // never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // Resuming after the whole hit keeps matches non-overlapping: "aaaa" with "aa" replaced by "b"
    // gives "bb", not three replacements.
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace platform
