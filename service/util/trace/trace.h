// The process identity: `pid` holds the operating system's identifier of
// this process, set when the program starts. Read-only afterwards.
#pragma once

#include <cstdint>

namespace service::trace {

extern const int64_t pid;

}  // namespace service::trace
