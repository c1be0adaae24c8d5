/*
 * Pure string helpers. CleanPath rebuilds a path from its segments and JoinPaths concatenates then
 * cleans. The escapers map each input byte on its own into a reserved output string.
 */
#include "platform/web/path.h"

#include <vector>

namespace platform::web {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." of a relative path that cannot be resolved
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(i, end - i);
    i = end + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." pops a real segment. When only unresolvable segments remain, it is kept for a
      // relative path and dropped at the root, so "a/../../b" gives "../b" and "/../b" gives "/b".
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  // Only a relative path can come out empty, as with "a/..", while a rooted one keeps "/".
  if (out.empty()) return ".";
  return out;
}

std::string JoinPaths(std::string_view base, std::string_view relative) {
  if (relative.empty()) return std::string(base);
  std::string joined;
  if (base.empty()) {
    joined = CleanPath(relative);
  } else {
    joined = CleanPath(std::string(base) + "/" + std::string(relative));
  }
  // CleanPath strips trailing slashes, so one is put back: ("/api", "users/") cleans to
  // "/api/users" and returns "/api/users/".
  if (relative.back() == '/' && joined.back() != '/') joined += '/';
  return joined;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool PathByteNeedsEscape(unsigned char c) {
  // Letters, digits and the listed marks stay literal. Every other byte, including space, '?', '#'
  // and any byte from 0x80 up, is escaped.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return false;
    default:
      return true;
  }
}

void AppendEscaped(std::string* out, unsigned char c) {
  out->push_back('%');
  // Writes the high nibble then the low nibble in uppercase hex, so a space (0x20) becomes "%20".
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

}  // namespace

std::string EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (PathByteNeedsEscape(c)) {
      AppendEscaped(&out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string HexEscapeNonASCII(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      AppendEscaped(&out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string HTMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(ch);
    }
  }
  return out;
}

}  // namespace platform::web
