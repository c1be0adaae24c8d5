/*
 * Gives each Level the lowercase name that log lines carry.
 */
#include "platform/log/level.h"

namespace platform::log {

std::string_view LevelName(Level level) {
  switch (level) {
    case kPanic:
      return "panic";
    case kFatal:
      return "fatal";
    case kError:
      return "error";
    case kWarning:
      return "warning";
    case kInfo:
      return "info";
    case kDebug:
      return "debug";
    case kTrace:
      return "trace";
  }
  // A value outside the enum matches no case and falls through to here.
  return "unknown";
}

}  // namespace platform::log
