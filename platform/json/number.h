// Conversion of JSON number texts to floating-point values with the rules of
// Go's strconv.ParseFloat: rounded to the nearest value of the width, an
// underflow gives a zero, an overflow is a range error.
//
// Thread-safe: pure functions.
#pragma once

#include <string_view>

namespace platform::json {

// Reads the JSON number `text` rounded to the nearest float/double. Returns
// false when its magnitude is beyond the type's range; `*out` is then the
// infinity of its sign.
bool ParseNumber(std::string_view text, float* out);
bool ParseNumber(std::string_view text, double* out);

}  // namespace platform::json
