/*
 * Builds the stack text for a list of frames. Each frame gets a location line, plus a code line
 * when its source file can be read; the code line holds the shortened function name and the
 * trimmed source line. Source files are read whole from disk, split into lines, and kept only
 * while consecutive frames name the same file.
 */
#include "service/web/stack_text.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "platform/fmt/format.h"
#include "platform/strings/text.h"

namespace service::web {

namespace {

// The file's content split at every new line ("\r" stays in its line), or
// nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error part way through returns nothing rather than a partial list.
  if (in.bad()) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = content.find('\n', start);
    // A trailing new line yields a final empty line, so "a\nb\n" splits into "a", "b" and "".
    if (end == std::string::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string StackText(const std::vector<platform::stack::Frame>& frames, int64_t skip) {
  std::string out;
  std::vector<std::string> lines;
  std::string last_file;
  bool have_file = false;
  // A negative skip counts as zero; a skip at or past the frame count writes nothing.
  for (size_t i = skip > 0 ? static_cast<size_t>(skip) : 0; i < frames.size(); ++i) {
    const platform::stack::Frame& frame = frames[i];
    const std::string file = frame.file.empty() ? std::string(kDunno) : frame.file;
    out += platform::Format("%s:%d (0x%x)\n", file, frame.line, static_cast<uint64_t>(frame.pc));
    // The file is read again only when it differs from the last one read. An unreadable file
    // leaves last_file unchanged, so the next frame naming it tries again, and this frame's code
    // line is skipped.
    if (!have_file || frame.file != last_file) {
      std::optional<std::vector<std::string>> read = ReadLines(frame.file);
      if (!read) continue;
      lines = std::move(*read);
      last_file = frame.file;
      have_file = true;
    }
    out += platform::Format("\t%s: %s\n", Function(frame.function), Source(lines, frame.line));
  }
  return out;
}

// Kept out of line so that its own frame exists at depth 0 of the capture, the depth that skip
// counts from.
__attribute__((noinline)) std::string Stack(int64_t skip) {
  return StackText(platform::stack::Trace::Capture(0).frames(), skip);
}

std::string Function(std::string_view full_name) {
  if (full_name.empty()) return std::string(kDunno);
  std::string_view name = full_name;
  // Both cuts search only the text before the first "(". So "a/b/c.T.m" becomes "c.T.m" and then
  // "T.m", while "ns::Foo(int) [clone .cold]" keeps its ".cold".
  const std::string_view head = name.substr(0, name.find('('));
  if (size_t slash = head.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  const std::string_view rest_head = name.substr(0, name.find('('));
  if (size_t dot = rest_head.find('.'); dot != std::string_view::npos) {
    name.remove_prefix(dot + 1);
  }
  return platform::ReplaceAll(name, kCenterDot, ".");
}

std::string Source(const std::vector<std::string>& lines, int64_t n) {
  if (n < 1 || n > static_cast<int64_t>(lines.size())) return std::string(kDunno);
  return std::string(platform::TrimSpace(lines[static_cast<size_t>(n) - 1]));
}

}  // namespace service::web
