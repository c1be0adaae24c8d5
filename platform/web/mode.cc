/*
 * Keeps the mode in a process-wide atomic that starts at debug. SetMode stores a new mode only
 * after the name is accepted.
 */
#include "platform/web/mode.h"

#include <atomic>
#include <string>

namespace platform::web {

namespace {
std::atomic<Mode> g_mode{Mode::kDebug};
}  // namespace

Error SetMode(std::string_view name) {
  Mode mode;
  if (name.empty() || name == kDebugMode) {
    mode = Mode::kDebug;
  } else if (name == kReleaseMode) {
    mode = Mode::kRelease;
  } else if (name == kTestMode) {
    mode = Mode::kTest;
  } else {
    return NewError("web mode unknown: " + std::string(name) +
                    " (available mode: debug release test)");
  }
  // Relaxed ordering is enough because the mode is a single value that guards no other data.
  g_mode.store(mode, std::memory_order_relaxed);
  return nullptr;
}

Mode GetMode() { return g_mode.load(std::memory_order_relaxed); }

bool IsDebugging() { return GetMode() == Mode::kDebug; }

}  // namespace platform::web
