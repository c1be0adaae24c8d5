/*
 * Re-spaces compact JSON in one pass over its bytes. String contents are copied untouched, and
 * escapes are tracked so that a quoted bracket or comma is never taken for structure. An opening
 * bracket delays its newline until the next byte shows whether the container is empty.
 */
#include "platform/json/indent.h"

namespace platform::json {

std::string Indent(std::string_view compact, size_t width) {
  std::string out;
  out.reserve(compact.size() * 2);
  size_t depth = 0;
  bool need_indent = false;  // an opening bracket waits for its first element
  bool in_string = false;
  bool escaped = false;
  auto newline = [&] {
    out += '\n';
    out.append(depth * width, ' ');
  };
  for (const char c : compact) {
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    // Example with width 2: for "[1]" the '1' raises depth to 1 and starts a line, and the ']'
    // steps back, giving "[\n  1\n]".
    if (need_indent && c != ']' && c != '}') {
      need_indent = false;
      ++depth;
      newline();
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        need_indent = true;
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        if (need_indent) {
          need_indent = false;  // empty: the brackets stay together
        } else {
          --depth;
          newline();
        }
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace platform::json
