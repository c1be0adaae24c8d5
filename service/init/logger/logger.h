// The logger set-up: applies the Log section of the configuration to the
// process-wide logger once at start (level, line layout, output).
//
//   std::function<void()> cleanup;
//   platform::Error err = service::init::logger::NewLogger(config.Log, &cleanup);
//   if (err) return err;
//
// Call it once, on the main thread, before other threads log.
#pragma once

#include <functional>

#include "platform/error/error.h"
#include "service/config/config.h"

namespace service::init::logger {

using CleanupFunc = std::function<void()>;

// Sets the level (the low 32 bits of Level), the layout ("json" or text) and
// the output: "stdout", "stderr", or rotating files for "file" with a
// non-empty OutputFile; any other Output leaves the output as it was. On
// success `*cleanup` is a clean-up function (the log file stays open until
// the process ends). When the rotating writer cannot be made, returns its
// error with the level and layout applied and the output unchanged.
platform::Error NewLogger(const config::Log& c, CleanupFunc* cleanup);

}  // namespace service::init::logger
