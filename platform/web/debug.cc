/*
 * Builds each debug line as one string (prefix, text, line end when missing) and writes it to
 * stdout with one fwrite and a flush.
 */
#include "platform/web/debug.h"

#include <cstdio>
#include <string>

namespace platform::web {

void DebugPrint(std::string_view text) {
  if (!IsDebugging()) return;
  std::string line(kDebugPrefix);
  line += text;
  if (line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform::web
