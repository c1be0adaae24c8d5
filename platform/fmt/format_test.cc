/*
 * Checks the printf formatter against expected texts. The cases cover widths, flags and bases for
 * integers, shortest float forms, quoting with escapes, errors and null errors, and a user type
 * reached through a FormatValue overload. They also cover the %!verb(type=value) markers for
 * wrong, missing and extra arguments. Further tests check that argument text is never rescanned
 * for verbs and that DecodeRune rejects malformed sequences by consuming one byte.
 */
#include "platform/fmt/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/fmt/utf8.h"

namespace platform {
namespace {

struct Point {
  int x, y;
};
// Found by the formatter for Point arguments; with_field_names is true for %+v, as the expected
// "{X:1 Y:2}" below shows.
std::string FormatValue(const Point& p, bool with_field_names) {
  return with_field_names ? Format("{X:%d Y:%d}", p.x, p.y) : Format("{%d %d}", p.x, p.y);
}

TEST(Sprintf, GoCompatibleOutput) {
  const Error err = NewError("boom");
  const Error nil_err;
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%s|%d|%v", "a", 42, true), "a|42|true"},
      {Format("[%-6s][%6s][%-25s]", "ab", "ab", "x"),
       "[ab    ][    ab][x                        ]"},
      {Format("[%-6s]", "中文"), "[中文    ]"},
      {Format("[%5d][%-5d][%05d][%+d]", 42, 42, -42, 7), "[   42][42   ][-0042][+7]"},
      {Format("%x %X %x %#x", 255u, 255, -255, 255), "ff FF -ff 0xff"},
      {Format("%x", std::string("hi\xff")), "6869ff"},
      {Format("100%%"), "100%"},
      {Format("%q", "a\"b\\c\n\t\x01\x7f\xff中\u00a0\u2028"),
       R"("a\"b\\c\n\t\x01\x7f\xff中\u00a0\u2028")"},
      {Format("%q", 'x'), "'x'"},
      {Format("%v %v %v %v", 1.0, 0.1, 1e6, 123456.7), "1 0.1 1e+06 123456.7"},
      {Format("%v %v %v", 1e-05, 0.0001, 1e21), "1e-05 0.0001 1e+21"},
      {Format("%v %v %v", 3.14f, -0.0, 1234567.0), "3.14 -0 1.234567e+06"},
      {Format("%v %+v %+g %+g %+g %+v %v", 123456789.0f, 2.5, 2.5, -0.0, NAN, INFINITY, -INFINITY),
       "1.2345679e+08 2.5 +2.5 -0 +NaN +Inf -Inf"},
      {Format("%v %v", err, nil_err), "boom <nil>"},
      {Format("%s|%+v|%q", err, err, err), "boom|boom|\"boom\""},
      {Format("%s", nil_err), "%!s(<nil>)"},
      {Format("%v %+v", Point{1, 2}, Point{1, 2}), "{1 2} {X:1 Y:2}"},
      {Format("%d", "x"), "%!d(string=x)"},
      {Format("%s", 5), "%!s(int=5)"},
      {Format("%s", int64_t{5}), "%!s(int64=5)"},
      {Format("%d %d"), "%!d(MISSING) %!d(MISSING)"},
      {Format("%d", 1, "x", 2.5), "1%!(EXTRA string=x, float64=2.5)"},
      {Format("end%"), "end%!(NOVERB)"},
      {Format("%.2s|%5.1s|", "abc", "xyz"), "ab|    x|"},
  };
  // Each got text was formatted when the array was built, so a failing case prints both texts but
  // not which format produced them.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, ArgumentsAreNeverReadAsTemplates) {
  // The argument holds verbs that must come out literally, and the format's own text around the
  // verb is non-ASCII.
  EXPECT_EQ(Format("创建Pumtra错误:%s", "100%d %s"), "创建Pumtra错误:100%d %s");
  EXPECT_EQ(Format("%v", NewError("%s%%")), "%s%%");
}

TEST(Utf8, DecodeRefusesInvalidSequences) {
  // Each sequence is malformed in its own way; whatever the fault, the decoder reports one invalid
  // byte so that callers can step past it.
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8"}) {
    const Rune r = DecodeRune(bad);
    EXPECT_FALSE(r.valid) << bad;
    EXPECT_EQ(r.size, 1);
  }
  const Rune ok = DecodeRune("中");
  EXPECT_TRUE(ok.valid);
  EXPECT_EQ(ok.value, U'中');
  EXPECT_EQ(ok.size, 3);
}

}  // namespace
}  // namespace platform
