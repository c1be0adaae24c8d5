// Line-based formats: properties files and dotenv files. Every value is
// text; keys are split at "." into nested sections.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/conf/formats.h"
#include "platform/fmt/format.h"
#include "platform/fmt/utf8.h"
#include "platform/strings/ascii.h"

namespace platform::conf {
namespace {

// Breaks at '\n', '\r' or a '\r\n' pair, which counts as one break. A last line without a
// terminator is kept, but a trailing break adds no empty line; 'a\r\nb\rc' gives a, b and c.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Unescapes one properties escape at `s[*i]` (just after the backslash).
Error AppendPropertiesEscape(std::string_view s, size_t* i, std::string* out) {
  // Callers pass *i just past a backslash that they checked is followed by a byte, so s[*i] is in
  // range.
  char c = s[*i];
  ++*i;
  switch (c) {
    case 't':
      out->push_back('\t');
      return nullptr;
    case 'n':
      out->push_back('\n');
      return nullptr;
    case 'r':
      out->push_back('\r');
      return nullptr;
    case 'f':
      out->push_back('\f');
      return nullptr;
    case 'u': {
      // Exactly four hex digits must follow, read into a code point that AppendRune adds to the
      // output. Too few bytes or a non-hex digit is an error.
      if (*i + 4 > s.size()) return NewError("properties: invalid unicode escape");
      char32_t rune = 0;
      for (int k = 0; k < 4; ++k) {
        int digit = HexDigit(s[*i + k]);
        if (digit < 0) return NewError("properties: invalid unicode escape");
        rune = rune * 16 + digit;
      }
      *i += 4;
      AppendRune(out, rune);
      return nullptr;
    }
    // Any other escaped byte stands for itself, so an escaped '=', ':' or blank puts that
    // delimiter or blank into a key or value.
    default:
      out->push_back(c);
      return nullptr;
  }
}

// An odd run of trailing backslashes means the last one is unescaped and continues the line. Two
// backslashes are an escaped backslash and do not continue it.
bool EndsWithContinuation(std::string_view line) {
  size_t backslashes = 0;
  while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

}  // namespace

Error ParseProperties(std::string_view text, Node* out) {
  *out = Node::Map();
  std::vector<std::string_view> lines = SplitLines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view first = TrimLeft(lines[n]);
    // The comment and blank tests look only at the first physical line; continuation lines are
    // appended whatever they start with.
    if (first.empty() || first[0] == '#' || first[0] == '!') continue;
    std::string logical(first);
    while (EndsWithContinuation(logical) && n + 1 < lines.size()) {
      logical.pop_back();
      logical.append(TrimLeft(lines[++n]));
    }
    // A continuation on the last line has nothing to join, so only its backslash is dropped.
    if (EndsWithContinuation(logical)) logical.pop_back();

    std::string key;
    size_t i = 0;
    while (i < logical.size() && logical[i] != '=' && logical[i] != ':' && !IsBlank(logical[i])) {
      if (logical[i] == '\\' && i + 1 < logical.size()) {
        ++i;
        if (Error err = AppendPropertiesEscape(logical, &i, &key)) return err;
      } else {
        key.push_back(logical[i++]);
      }
    }
    while (i < logical.size() && IsBlank(logical[i])) ++i;
    // At most one '=' or ':' is consumed between blanks, so 'RunMode release' separates on the
    // blank alone.
    if (i < logical.size() && (logical[i] == '=' || logical[i] == ':')) ++i;
    while (i < logical.size() && IsBlank(logical[i])) ++i;

    std::string value;
    size_t kept = 0;  // length of the value up to its last escaped or non-blank byte
    while (i < logical.size()) {
      if (logical[i] == '\\' && i + 1 < logical.size()) {
        ++i;
        if (Error err = AppendPropertiesEscape(logical, &i, &value)) return err;
        // An escaped byte always counts as kept, so an escaped trailing blank survives the resize
        // below.
        kept = value.size();
      } else {
        if (!IsBlank(logical[i])) kept = value.size() + 1;
        value.push_back(logical[i++]);
      }
    }
    value.resize(kept);
    out->SetPath(key, Node::String(std::move(value)));
  }
  return nullptr;
}

namespace {

bool IsDotenvKeyChar(char c) {
  return c == '_' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// A double-quoted dotenv value; `s` starts after the opening quote. Sets
// `*rest` to the text after the closing quote.
bool ReadDoubleQuoted(std::string_view s, std::string* value, std::string_view* rest) {
  // Backslash n, r and t become control bytes, and any other escaped byte stands for itself. False
  // means no closing quote was found.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      value->push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c);
      continue;
    }
    value->push_back(s[i]);
  }
  return false;
}

}  // namespace

Error ParseDotenv(std::string_view text, Node* out) {
  *out = Node::Map();
  for (std::string_view raw : SplitLines(text)) {
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // 'export' is stripped only when a blank follows it, so a key such as 'exported' stays intact.
    if (line.starts_with("export") && line.size() > 6 && IsBlank(line[6])) {
      line = TrimLeft(line.substr(6));
    }
    size_t key_end = 0;
    while (key_end < line.size() && IsDotenvKeyChar(line[key_end])) ++key_end;
    std::string_view key = line.substr(0, key_end);
    std::string_view rest = TrimLeft(line.substr(key_end));
    const auto bad_line = [raw] { return NewError(Format("line `%s` doesn't match format", raw)); };
    // A line needs a nonempty key followed by '=' or ':'. Otherwise parsing stops here with an
    // error that quotes the raw line.
    if (key.empty() || rest.empty() || (rest[0] != '=' && rest[0] != ':')) return bad_line();
    rest = TrimLeft(rest.substr(1));

    std::string value;
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
      std::string_view after;
      if (rest[0] == '"') {
        if (!ReadDoubleQuoted(rest.substr(1), &value, &after)) return bad_line();
      } else {
        // Single quotes take the text literally, without escapes, up to the next single quote.
        size_t close = rest.find('\'', 1);
        if (close == std::string_view::npos) return bad_line();
        value = rest.substr(1, close - 1);
        after = rest.substr(close + 1);
      }
      after = TrimLeft(after);
      // After a quoted value, only blanks and an optional '#' comment may follow.
      if (!after.empty() && after[0] != '#') return bad_line();
    } else {
      // An unquoted value ends at a '#' preceded by a space or tab, so a '#' directly after text
      // stays in the value.
      size_t comment = rest.find(" #");
      if (comment == std::string_view::npos) comment = rest.find("\t#");
      value = Trim(rest.substr(0, comment));
    }
    out->SetPath(key, Node::String(std::move(value)));
  }
  return nullptr;
}

}  // namespace platform::conf
