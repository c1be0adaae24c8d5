// Text helpers with the rules of Go's strings package (Unicode white
// space), for texts that people write.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` without leading and trailing white space as Unicode defines it
// (ASCII blanks, tab, line ends and the other White_Space code points).
std::string_view TrimSpace(std::string_view text);

// Every non-overlapping occurrence of `from` in `text` replaced by `to`, from
// left to right. An empty `from` leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace platform
