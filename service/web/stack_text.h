// The text of a call stack that the recovery middleware logs with a fault:
// for each frame a location line "file:line (0xpc)" and, when the source file
// can be read, a code line "\tfunction: source line".
//
//   std::string text = service::web::StackText(fault.trace().frames());
//
// Files are read anew for every text; nothing is cached. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stack/stack.h"

namespace service::web {

// Text for a function or source line that cannot be found.
inline constexpr std::string_view kDunno = "???";
inline constexpr std::string_view kCenterDot = "\u00b7";

// The stack text of `frames` (innermost first), from frame `skip` outward. A frame whose
// file cannot be read gets only its location line. Ends with a new line when
// at least one frame was written.
std::string StackText(const std::vector<platform::stack::Frame>& frames, int64_t skip = 0);

// The stack text of the calling thread; depth 0 is Stack itself.
std::string Stack(int64_t skip);

// The short name of a frame's function: "???" when unknown; otherwise the
// name with any package path (up to the last "/") and package name (up to the
// first ".") removed and "·" written ".". The two cuts look only in front of
// a parameter list, so C++ signatures stay whole.
std::string Function(std::string_view full_name);

// Line `n` (1-based) of `lines` without surrounding white space, or "???"
// when there is no such line.
std::string Source(const std::vector<std::string>& lines, int64_t n);

}  // namespace service::web
