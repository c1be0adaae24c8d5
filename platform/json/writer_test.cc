/*
 * Checks the JSON encoder and the streaming Writer by comparing exact output text. Values go
 * through Encoded, which folds a Marshal failure into a string so that success and error cases
 * share one EXPECT_EQ form. The Writer case builds a document call by call and checks where the
 * separators fall.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/codec.h"

namespace platform::json {
namespace {

// Yields the encoded text, or "error: " plus the error's text when Marshal fails, so a test can
// expect either outcome as one string.
template <class T>
std::string Encoded(const T& v) {
  std::string out;
  Error err = Marshal(v, &out);
  return err ? "error: " + err->Text() : out;
}

// Exponent form starts below 1e-6 and at 1e21, with at least two exponent digits: 1e-7 gives
// "1e-07", 1e-6 stays "0.000001", and 1e20 is written out as 21 digits.
TEST(Encoder, NumbersFollowGo) {
  EXPECT_EQ(Encoded(1e-7), "1e-07");
  EXPECT_EQ(Encoded(-1.5e-7), "-1.5e-07");
  EXPECT_EQ(Encoded(1e21), "1e+21");
  EXPECT_EQ(Encoded(1e20), "100000000000000000000");
  EXPECT_EQ(Encoded(1e-6), "0.000001");
  EXPECT_EQ(Encoded(0.1), "0.1");
  EXPECT_EQ(Encoded(-0.0), "-0");
  EXPECT_EQ(Encoded(0.0), "0");
  EXPECT_EQ(Encoded(123456789.0), "123456789");
  EXPECT_EQ(Encoded(1.7976931348623157e308), "1.7976931348623157e+308");
  EXPECT_EQ(Encoded(5e-324), "5e-324");
  // float fields at 32-bit width: shortest text that reads back as the float.
  EXPECT_EQ(Encoded(3.14f), "3.14");
  EXPECT_EQ(Encoded(0.1f), "0.1");
  EXPECT_EQ(Encoded(16777216.0f), "16777216");
  EXPECT_EQ(Encoded(1e-7f), "1e-07");
  EXPECT_EQ(Encoded(1e21f), "1e+21");
  // Widened to double, the same value prints the double's shortest digits, so the width a value is
  // encoded at changes its text.
  EXPECT_EQ(Encoded(static_cast<double>(3.14f)), "3.140000104904175");
  // Integers are written exactly across the whole 64-bit range, with no trip through floating
  // point.
  EXPECT_EQ(Encoded(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(Encoded(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Encoded(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Encoded(true), "true");
}

// Past the shortest digits that read back at the field's width the plain
// form has zeros, never the digits of the exact binary value; the exponent
// form starts at magnitudes compared at that width.
TEST(Encoder, FloatsAreTheirShortestDigits) {
  struct Case {
    std::string encoded;
    std::string want;
  };
  // Worked example: 2^60 as a double has sixteen shortest digits, 1152921504606847, and the plain
  // form fills the last three places with zeros rather than the exact 976.
  const Case cases[] = {
      {Encoded(123456789.0f), "123456790"},  // the float 123456792
      {Encoded(-123456789.0f), "-123456790"},
      {Encoded(16777217.0f), "16777216"},
      {Encoded(1e20f), "100000000000000000000"},  // the float 100000002004087734272
      {Encoded(std::nextafter(1e21f, 0.0f)), "999999950000000000000"},
      {Encoded(3.4028235e38f), "3.4028235e+38"},
      {Encoded(1e-6f), "0.000001"},  // the float 9.99999997e-07, not below 1e-6 at its width
      {Encoded(std::nextafter(1e-6f, 0.0f)), "9.999999e-07"},
      {Encoded(-1e-7f), "-1e-07"},
      {Encoded(std::ldexp(1.0, 60)), "1152921504606847000"},  // 1152921504606846976
      {Encoded(std::nextafter(1e21, 0.0)), "999999999999999900000"},
      {Encoded(1e23), "1e+23"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encoded, c.want);
}

TEST(Encoder, NonFiniteNumbersAreErrors) {
  EXPECT_EQ(Encoded(std::nan("")), "error: json: unsupported value: NaN");
  EXPECT_EQ(Encoded(std::numeric_limits<double>::infinity()),
            "error: json: unsupported value: +Inf");
  EXPECT_EQ(Encoded(-std::numeric_limits<float>::infinity()),
            "error: json: unsupported value: -Inf");
  std::vector<double> list = {1, std::nan("")};
  // A NaN inside a list fails the whole call, and the caller's string keeps its old contents
  // rather than a partial result.
  std::string out = "unchanged";
  EXPECT_NE(Marshal(list, &out), nullptr);
  EXPECT_EQ(out, "unchanged");
}

TEST(Encoder, StringsAreEscapedHTMLSafe) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"\n\r\t\\/", R"("\n\r\t\\/")"},
      {std::string("\x00\x01\x1f\b\f\x7f", 6), R"("\u0000\u0001\u001f\u0008\u000c)"
                                               "\x7f\""},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe4\xb8", R"("\ufffd\ufffd")"},            // truncated sequence: one per byte
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"井编号 é", "\"井编号 é\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Encoded(c.in), c.out) << c.in;
}

TEST(Encoder, ListsMapsAndTimes) {
  EXPECT_EQ(Encoded(std::vector<std::string>{}), "[]");
  // An absent optional gives null while a present but empty vector gives [], so the two stay
  // distinguishable.
  EXPECT_EQ(Encoded(std::optional<std::vector<std::string>>{}), "null");
  EXPECT_EQ(Encoded(std::optional<std::vector<std::string>>(std::vector<std::string>{})), "[]");
  EXPECT_EQ(Encoded(std::vector<std::vector<int>>{{}, {1, 2}}), "[[],[1,2]]");
  EXPECT_EQ(Encoded(std::map<std::string, int>{}), "{}");
  // Keys come out in byte order: "B" (0x42) sorts before "a", and "é", whose lead byte is 0xc3,
  // comes last.
  EXPECT_EQ(Encoded(std::map<std::string, int>{{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}}),
            R"({"B":3,"a":2,"b":1,"é":4})");
  EXPECT_EQ(Encoded(std::map<std::string, std::string>{{"<k>", "v"}}), R"({"\u003ck\u003e":"v"})");
  // Byte vectors encode as padded base64 strings, not arrays: four bytes give eight characters
  // ending "==", two give "YWI=", none an empty string.
  EXPECT_EQ(Encoded(std::vector<uint8_t>{'h', 'i', '!', '?'}), R"("aGkhPw==")");
  EXPECT_EQ(Encoded(std::vector<uint8_t>{'a', 'b'}), R"("YWI=")");
  EXPECT_EQ(Encoded(std::vector<uint8_t>{}), R"("")");
  EXPECT_EQ(Encoded(Time()), R"("0001-01-01T00:00:00Z")");
  // The fraction is cut to its significant digits, 120000000 ns becoming ".12", and the clock is
  // shown at the +08:00 offset.
  EXPECT_EQ(Encoded(Time::FromUnix(1672628645, 120000000, 8 * 3600)),
            R"("2023-01-02T11:04:05.12+08:00")");
  EXPECT_EQ(Encoded(Time::FromUnix(1672628645, 999999999, -5 * 3600)),
            R"("2023-01-01T22:04:05.999999999-05:00")");
  EXPECT_EQ(Encoded(Time::Date(10000, 1, 1, 0, 0, 0, 0, 0)),
            "error: json: error calling MarshalJSON for type time.Time: Time.MarshalJSON: year "
            "outside of range [0,9999]");
}

// The Writer places commas itself, between elements and between pairs but never after Key, and Raw
// inserts its text verbatim as one element.
TEST(Writer, PlacesCommasAndRawValues) {
  Writer w;
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(1);
  w.Raw(R"({"x":[]})");
  w.Null();
  w.EndArray();
  w.Key("b");
  w.BeginObject();
  w.EndObject();
  w.Key("c");
  w.Uint(2);
  w.EndObject();
  EXPECT_EQ(w.error(), nullptr);
  EXPECT_EQ(w.text(), R"({"a":[1,{"x":[]},null],"b":{},"c":2})");
}

}  // namespace
}  // namespace platform::json
