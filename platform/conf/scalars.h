// Scalar conversions with the rules and error texts of Go's strconv, which
// the configuration decoder uses for values given as text.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error/error.h"

namespace platform::conf {

// An integer literal of `bits` bits with an optional sign and base prefix
// ("0x", "0o", "0b", or a leading "0" for octal) and "_" between digits.
// Errors read like `strconv.ParseInt: parsing "x": invalid syntax`.
Error ParseGoInt(std::string_view text, int bits, int64_t* out);
Error ParseGoUint(std::string_view text, int bits, uint64_t* out);

// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
Error ParseGoBool(std::string_view text, bool* out);

}  // namespace platform::conf
