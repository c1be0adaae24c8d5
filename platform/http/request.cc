#include <optional>

#include "platform/http/handler.h"
#include "platform/strings/ascii.h"

namespace platform::http {
namespace {

// Form decoding of one query component: "%XX" escapes and "+" for a blank.
// A malformed escape makes the whole component invalid.
std::optional<std::string> UnescapeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int high = HexDigit(text[i + 1]);
      int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Pairs are separated by "&"; a pair holding ";" or a malformed escape is
// skipped, as is an empty pair. A key without "=" has the empty value.
std::string Request::Query(std::string_view name) const {
  std::string_view rest = raw_query;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    std::string_view raw_key = pair.substr(0, eq);
    std::string_view raw_value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::optional<std::string> key = UnescapeQueryComponent(raw_key);
    if (!key || *key != name) continue;
    std::optional<std::string> value = UnescapeQueryComponent(raw_value);
    if (value) return *value;
  }
  return {};
}

}  // namespace platform::http
