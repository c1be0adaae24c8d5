// Path and URL texts used by the routing engine: cleaning and joining of
// slash-separated paths, and the escapes of redirect targets. They follow the
// rules of Go's path and net/url packages, which clients of this engine expect.
//
// All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace platform::web {

// The shortest path equivalent to `path`: repeated "/" become one, "." and
// ".." segments are resolved, a trailing "/" is removed (except for "/"); the
// empty path gives ".".
std::string CleanPath(std::string_view path);

// `base` and `relative` joined and cleaned; a trailing "/" of `relative` is
// kept. An empty `relative` gives `base` unchanged.
std::string JoinPaths(std::string_view base, std::string_view relative);

// `path` with every byte percent-escaped that may not stand unescaped in the
// path of a URL ("?" and "#" included; "/" kept).
std::string EscapePath(std::string_view path);

// `text` with every byte outside ASCII percent-escaped.
std::string HexEscapeNonASCII(std::string_view text);

// `text` with & < > " ' replaced by HTML character references.
std::string HTMLEscape(std::string_view text);

}  // namespace platform::web
