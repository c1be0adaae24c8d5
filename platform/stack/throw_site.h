// The call stack where an exception was thrown, for the code that catches it
// after the throwing frames are gone. Linking this file interposes the C++
// runtime's throw entry (__cxa_throw): every throw in the process, the
// standard library's own included, first records its return addresses in a
// fixed per-thread array (no allocation, no symbol lookup) and then throws as
// before. Only ThrowSiteTrace turns them into frames.
//
//   } catch (const std::exception& e) {
//     std::optional<platform::stack::Trace> where = platform::stack::ThrowSiteTrace(e);
//
// Each thread keeps the record of its latest throw only; rethrowing with
// "throw;" or std::rethrow_exception keeps it. Thread-safe.
#pragma once

#include <exception>
#include <optional>

#include "platform/stack/stack.h"

namespace platform::stack {

// The frames where `thrown` was thrown, starting with the first frame outside
// the C++ runtime and the standard library (so a failed std::vector::at names
// its caller first); nothing when the calling thread's latest throw was not
// that of `thrown` (thrown on another thread, or another throw came since).
std::optional<Trace> ThrowSiteTrace(const std::exception& thrown);

}  // namespace platform::stack
