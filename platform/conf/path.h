// Path and environment helpers of the configuration search, with the rules
// of a Unix shell and of Go's path handling: "$NAME" and "${NAME}"
// expansion, lexical cleaning, and absolute paths against the working
// directory.
#pragma once

#include <string>
#include <string_view>

namespace platform::conf {

// Replaces $NAME and ${NAME} by the variables' values (unset ones by the
// empty text). A "$" not followed by a name stays; "${}" and an unclosed
// "${" are dropped.
std::string ExpandEnv(std::string_view text);

// The shortest path naming the same file, found lexically: repeated
// separators, "." elements and ".." elements after a name are removed, and a
// trailing separator dropped. The empty path cleans to ".".
std::string CleanPath(std::string_view path);

// `path` made absolute against the working directory, then cleaned.
std::string AbsolutePath(std::string_view path);

// A search directory as configured: "$HOME" (alone or before "/") replaced by
// the home directory, environment references expanded, made absolute and
// cleaned.
std::string ResolveSearchDirectory(std::string_view dir);

}  // namespace platform::conf
