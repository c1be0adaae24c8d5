// Indentation of compact JSON text as Go's json.Indent with an empty prefix:
// each element and member on a line of its own, `width` blanks per level, one
// blank after a member's colon; empty arrays and objects stay "[]" and "{}".
//
// Thread-safe: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace platform::json {

// `compact` must be valid JSON without blanks outside strings, as the Writer
// makes it.
std::string Indent(std::string_view compact, size_t width);

}  // namespace platform::json
