// INI files: "[section]" headers, "key = value" or "key: value" lines,
// comment lines beginning with ";" or "#". A comment after a value begins at
// a blank followed by ";" or "#"; quoted values keep everything inside the
// quotes. Keys before the first header belong to the section "DEFAULT".
#include <string>

#include "platform/conf/formats.h"
#include "platform/fmt/format.h"

namespace platform::conf {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2) {
    char q = value.front();
    if ((q == '"' || q == '\'' || q == '`') && value.back() == q) {
      return value.substr(1, value.size() - 2);
    }
  }
  for (size_t i = 1; i < value.size(); ++i) {
    if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
      return Trim(value.substr(0, i));
    }
  }
  return value;
}

}  // namespace

Error ParseINI(std::string_view text, Node* out) {
  *out = Node::Map();
  std::string section = "DEFAULT";
  int line_number = 0;
  size_t pos = 0;
  if (text.starts_with("\xEF\xBB\xBF")) pos = 3;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_number;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) {
        return NewError(Format("ini: line %d: unclosed section: %s", line_number, line));
      }
      section = std::string(Trim(line.substr(1, close - 1)));
      if (section.empty()) {
        return NewError(Format("ini: line %d: empty section name", line_number));
      }
      continue;
    }
    size_t delimiter = line.find_first_of("=:");
    if (delimiter == std::string_view::npos) {
      return NewError(Format("ini: line %d: key-value delimiter not found: %s", line_number, line));
    }
    std::string_view key = Trim(line.substr(0, delimiter));
    if (key.empty()) return NewError(Format("ini: line %d: empty key", line_number));
    std::string_view value = Unquote(Trim(line.substr(delimiter + 1)));
    out->SetPath(section + "." + std::string(key), Node::String(std::string(value)));
  }
  return nullptr;
}

}  // namespace platform::conf
