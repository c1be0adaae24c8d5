#include "platform/http/target.h"

#include "platform/strings/ascii.h"

namespace platform::http {
namespace {

// Path decoding: "%XX" escapes only; "+" stays as it is.
bool UnescapePath(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexDigit(text[i + 1]);
    int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

}  // namespace

bool ParseRequestTarget(std::string_view target, std::string* path, std::string* raw_query) {
  raw_query->clear();
  if (target == "*") {
    // assign(1, ...) rather than = "*": GCC 12 at -O3 warns falsely that
    // assigning a one-character literal overlaps (-Wrestrict, a known false
    // positive of its inlined std::string code).
    path->assign(1, '*');
    return true;
  }
  std::string_view rest = target;
  if (rest.empty() || rest.front() != '/') {
    size_t scheme_end = rest.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
    rest.remove_prefix(scheme_end + 3);
    size_t path_start = rest.find_first_of("/?");
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  }
  size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    *raw_query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  return UnescapePath(rest, path);
}

}  // namespace platform::http
