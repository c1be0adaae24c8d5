#include "platform/strconv/format_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace platform::strconv {
namespace {

std::string Zeros(size_t n) { return std::string(n, '0'); }

// One value at one width in the three forms, as Go's
// strconv.FormatFloat(value, 'e' / 'f' / 'g', -1, bits) writes it.
struct Case {
  double value;
  bool float32;  // formatted as the float nearest to `value`
  std::string exponent, plain, general;
};

TEST(FormatFloat, ShortestDigitsInEachForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, false, "0e+00", "0", "0"},
      {-0.0, false, "-0e+00", "-0", "-0"},
      {1, false, "1e+00", "1", "1"},
      {0.1, false, "1e-01", "0.1", "0.1"},
      {-2.5, false, "-2.5e+00", "-2.5", "-2.5"},
      {123456.7, false, "1.234567e+05", "123456.7", "123456.7"},
      {1e6, false, "1e+06", "1000000", "1e+06"},
      {0.0001, false, "1e-04", "0.0001", "0.0001"},
      {1e-5, false, "1e-05", "0.00001", "1e-05"},
      {1e21, false, "1e+21", "1" + Zeros(21), "1e+21"},
      // Past the shortest digits the plain form has zeros, not the digits of
      // the exact binary value (99999999999999991611392, 1152921504606846976).
      {1e23, false, "1e+23", "1" + Zeros(23), "1e+23"},
      {std::ldexp(1.0, 60), false, "1.152921504606847e+18", "1152921504606847000",
       "1.152921504606847e+18"},
      {1.7976931348623157e308, false, "1.7976931348623157e+308", "17976931348623157" + Zeros(292),
       "1.7976931348623157e+308"},
      {5e-324, false, "5e-324", "0." + Zeros(323) + "5", "5e-324"},
      {static_cast<double>(3.14f), false, "3.140000104904175e+00", "3.140000104904175",
       "3.140000104904175"},
      // At 32 bits the digits are the float's own.
      {3.14, true, "3.14e+00", "3.14", "3.14"},
      {123456789, true, "1.2345679e+08", "123456790", "1.2345679e+08"},
      {-123456789, true, "-1.2345679e+08", "-123456790", "-1.2345679e+08"},
      {16777217, true, "1.6777216e+07", "16777216", "1.6777216e+07"},
      {1e20, true, "1e+20", "1" + Zeros(20), "1e+20"},
      {3.4028235e38, true, "3.4028235e+38", "34028235" + Zeros(31), "3.4028235e+38"},
      {1e-7, true, "1e-07", "0.0000001", "1e-07"},
      {-1e-6, true, "-1e-06", "-0.000001", "-1e-06"},
      {1e-45, true, "1e-45", "0." + Zeros(44) + "1", "1e-45"},
      {NAN, false, "NaN", "NaN", "NaN"},
      {inf, false, "+Inf", "+Inf", "+Inf"},
      {-inf, true, "-Inf", "-Inf", "-Inf"},
  };
  for (const Case& c : cases) {
    auto format = [&](FloatFormat form) {
      return c.float32 ? FormatFloat(static_cast<float>(c.value), form)
                       : FormatFloat(c.value, form);
    };
    SCOPED_TRACE(c.general + (c.float32 ? " at 32 bits" : " at 64 bits"));
    EXPECT_EQ(format(FloatFormat::kExponent), c.exponent);
    EXPECT_EQ(format(FloatFormat::kPlain), c.plain);
    EXPECT_EQ(format(FloatFormat::kGeneral), c.general);
  }
}

}  // namespace
}  // namespace platform::strconv
