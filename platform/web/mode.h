// The process-wide run mode of the routing engine. It only decides the
// engine's debug output on standard output: in debug mode the engine writes a
// warning when it is made, one line per registered route and one per
// trailing-slash redirect; release and test write nothing.
//
// Set the mode once at start-up, before any engine is made; reading it is
// thread-safe.
#pragma once

#include <string_view>

#include "platform/error/error.h"

namespace platform::web {

enum class Mode { kDebug, kRelease, kTest };

inline constexpr std::string_view kDebugMode = "debug";
inline constexpr std::string_view kReleaseMode = "release";
inline constexpr std::string_view kTestMode = "test";

// Selects the mode named `name`: "debug" (also the empty text), "release" or
// "test", exactly. Any other name leaves the mode unchanged and returns an
// error naming it and the accepted modes.
Error SetMode(std::string_view name);
Mode GetMode();
bool IsDebugging();

}  // namespace platform::web
