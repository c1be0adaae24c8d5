// The process's plain logger: no levels, no fields. Each message is one line
// on standard error, "2006/01/02 15:04:05 text" in local time, written in one
// piece; a new line is added unless the text ends with one. It carries the
// start-up faults that end the process and the HTTP server's own diagnostics.
//
//   platform::log::PlainFatal("conflict settings: all origins disabled");
//
// Thread-safe.
#pragma once

#include <string_view>

namespace platform::log {

void PlainPrint(std::string_view text);

// The plain-logger line, then the process ends at once with status 1.
[[noreturn]] void PlainFatal(std::string_view text);

}  // namespace platform::log
