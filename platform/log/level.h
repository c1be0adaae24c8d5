// Levels of the process-wide logger, from the most to the least severe, with
// the names that log lines carry. An entry of level n is written when n is at
// most the logger's level.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::log {

enum Level : uint32_t { kPanic = 0, kFatal, kError, kWarning, kInfo, kDebug, kTrace };

// "panic", "fatal", "error", "warning", "info", "debug", "trace"; "unknown"
// for any other number.
std::string_view LevelName(Level level);

}  // namespace platform::log
