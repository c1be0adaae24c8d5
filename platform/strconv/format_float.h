// The texts of floating-point numbers by the rules of Go's strconv.FormatFloat
// with the shortest precision: the fewest significant decimal digits that read
// back as the same value at the argument's width (a float at 32 bits, a double
// at 64), the closest to the value when several are that short. The forms:
//
//   kExponent  d.ddde±dd, at least two exponent digits    "1e-07", "3.4028235e+38"
//   kPlain     no exponent; past the digits, zeros        "123456790" for the float 123456792
//   kGeneral   kExponent when the decimal exponent is     "1e+06", "1e-05", "123456.7"
//              below -4 or at least 6, else kPlain
//
// NaN and the infinities are "NaN", "+Inf" and "-Inf" in every form; a
// negative zero keeps its sign ("-0").
//
//   std::string s = platform::strconv::FormatFloat(0.1f, FloatFormat::kPlain);  // "0.1"
//
// Pure functions; thread-safe.
#pragma once

#include <string>

namespace platform::strconv {

enum class FloatFormat { kExponent, kPlain, kGeneral };

// Appends the text of `value` in `format` to `*out`.
void AppendFloat(std::string* out, float value, FloatFormat format);
void AppendFloat(std::string* out, double value, FloatFormat format);

std::string FormatFloat(float value, FloatFormat format);
std::string FormatFloat(double value, FloatFormat format);

}  // namespace platform::strconv
