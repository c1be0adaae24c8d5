/*
 * Expands "$" references the way a shell does, and cleans and absolutizes paths the way Go does.
 * ExpandEnv copies the text between references unchanged, and ShellName reports each reference's
 * name and width. ResolveSearchDirectory chains the home replacement, the expansion and
 * AbsolutePath, which prefixes the working directory and then calls CleanPath. Variables come from
 * the process environment via getenv, not from a Loader's environment.
 */
#include "platform/conf/path.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform::conf {
namespace {

// Digits and these punctuation marks form one-character names, as in "$1" or "$?".
bool IsShellSpecial(char c) {
  switch (c) {
    case '*':
    case '#':
    case '$':
    case '@':
    case '!':
    case '?':
    case '-':
      return true;
  }
  return c >= '0' && c <= '9';
}

bool IsNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The variable name at the start of `s` (the text after a "$") and the
// number of bytes it takes; an empty name with a width means bad syntax.
std::string_view ShellName(std::string_view s, size_t* width) {
  // Callers pass non-empty text, because ExpandEnv calls this only when a character follows the
  // "$".
  if (s[0] == '{') {
    if (s.size() > 2 && IsShellSpecial(s[1]) && s[2] == '}') {
      *width = 3;
      return s.substr(1, 1);
    }
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '}') {
        *width = i + 1;
        // "${}" takes two bytes and yields no name, so the reference is dropped.
        return i == 1 ? std::string_view() : s.substr(1, i - 1);
      }
    }
    *width = 1;
    return {};
  }
  if (IsShellSpecial(s[0])) {
    *width = 1;
    return s.substr(0, 1);
  }
  // When no name character follows, the width is 0, which tells ExpandEnv to keep the "$".
  size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  *width = i;
  return s.substr(0, i);
}

std::string Getenv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

std::string WorkingDirectory() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // The buffer doubles until it passes 1 MiB; after that the working directory is taken to be
    // "/".
    if (buf.size() > (1 << 20)) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

std::string ExpandEnv(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t j = 0; j < text.size(); ++j) {
    // A "$" as the last character is never a reference and is copied by the final append.
    if (text[j] != '$' || j + 1 >= text.size()) continue;
    out.append(text.substr(copied, j - copied));
    size_t width = 0;
    std::string_view name = ShellName(text.substr(j + 1), &width);
    if (!name.empty()) {
      out += Getenv(name);
    } else if (width == 0) {
      out += '$';
    }
    // With HOME=/h, "a$HOME/b" appends "a", then "/h", skips the 4-byte name and resumes copying
    // at "/b", giving "a/h/b".
    j += width;
    copied = j + 1;
  }
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> elements;
  size_t pos = 0;
  // The "<=" also processes the element after the last "/", which is empty for a trailing
  // separator and then skipped.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view element = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // ".." removes the previous name. At the root it is dropped ("/.." gives "/"); in a relative
      // path it is kept ("../a" stays "../a").
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
      continue;
    }
    elements.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '/';
    out.append(elements[i]);
  }
  // A relative path that reduces to nothing, such as "a/..", cleans to ".".
  return out.empty() ? "." : out;
}

std::string AbsolutePath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return CleanPath(path);
  return CleanPath(WorkingDirectory() + "/" + std::string(path));
}

std::string ResolveSearchDirectory(std::string_view dir) {
  std::string resolved(dir);
  // Only "$HOME" exactly or before "/" matches; "$HOMEDIR" is left for ExpandEnv as the variable
  // HOMEDIR.
  if (dir == "$HOME" || dir.starts_with("$HOME/")) {
    resolved = Getenv("HOME") + std::string(dir.substr(5));
  }
  return AbsolutePath(ExpandEnv(resolved));
}

}  // namespace platform::conf
