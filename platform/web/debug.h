// The routing engine's debug output: lines on standard output, each beginning
// with kDebugPrefix, written only in debug mode. Each line is one write, so
// lines of concurrent requests never interleave.
#pragma once

#include <string_view>

#include "platform/fmt/format.h"
#include "platform/web/mode.h"

namespace platform::web {

inline constexpr std::string_view kDebugPrefix = "[WEB-debug] ";

// Writes kDebugPrefix and `text` (a line end added when missing) in debug mode.
void DebugPrint(std::string_view text);

template <class... A>
void DebugPrintf(std::string_view format, const A&... args) {
  if (IsDebugging()) DebugPrint(Format(format, args...));
}

}  // namespace platform::web
