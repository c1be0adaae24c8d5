/*
 * Table-driven checks that each formatter turns a fixed entry into an exact line. Every case uses
 * one instant at +08:00 unless a test passes its own time, so only the level, message and fields
 * vary from case to case.
 */
#include "platform/log/formatter.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::log {
namespace {

// 2023-11-14T22:13:20Z
constexpr int64_t kUnix = 1700000000;
// The 123456789 ns fraction never shows: lines carry whole seconds, and 22:13:20Z plus eight hours
// reads 06:13:20 the next day.
const Time kEast8 = Time::FromUnix(kUnix, 123456789, 8 * 3600);
constexpr char kEast8Text[] = "2023-11-15T06:13:20+08:00";

struct Case {
  Level level;
  std::string message;
  Fields fields;
  std::string want;
};

// Record holds a view of the message and a reference to the fields, both borrowed from the case
// for the one call.
std::string FormatWith(const Formatter& f, const Case& c, const Time& time = kEast8) {
  return f.Format(Record{time, c.level, c.message, c.fields});
}

TEST(TextFormatter, LayoutRules) {
  // The time is quoted because ':' is outside the bare character set.
  const std::string t = std::string("time=\"") + kEast8Text + "\" ";
  // A space or colon forces quotes, non-ASCII text is quoted yet kept unescaped, and a field named
  // msg becomes fields.msg, placed between a and g.
  const Case cases[] = {
      {kInfo, "hello", {}, t + "level=info msg=hello\n"},
      {kWarning, "", {{"version", "v1"}}, t + "level=warning version=v1\n"},
      {kInfo, "a b", {}, t + "level=info msg=\"a b\"\n"},
      {kInfo, "a:b", {}, t + "level=info msg=\"a:b\"\n"},
      {kInfo, "服务退出", {}, t + "level=info msg=\"服务退出\"\n"},
      {kInfo, "Az09-._/@^+", {}, t + "level=info msg=Az09-._/@^+\n"},
      {kInfo,
       "x",
       {{"version", "v3.0.11"}, {"tag", "__main__"}},
       t + "level=info msg=x tag=__main__ version=v3.0.11\n"},
      {kError, "x", {{"version", ""}}, t + "level=error msg=x version=\n"},
      {kError,
       "x",
       {{"stack", "a\"b\\c\nd\te\a\b\f\r\v\x01\x7f\xff\u00a0中"}},
       t + R"(level=error msg=x stack="a\"b\\c\nd\te\a\b\f\r\v\x01\x7f\xff\u00a0中")"
           "\n"},
      // Unassigned, format and private-use code points are not printable.
      {kInfo,
       "x\u0378y\u00ad\U000F0000",
       {},
       t + R"(level=info msg="x\u0378y\u00ad\U000f0000")"
           "\n"},
      {kDebug,
       "m",
       {{"msg", "f"}, {"a", "1"}, {"g", "2"}},
       t + "level=debug msg=m a=1 fields.msg=f g=2\n"},
      {kTrace, "m", {}, t + "level=trace msg=m\n"},
      {kPanic, "m", {}, t + "level=panic msg=m\n"},
      {kFatal, "m", {}, t + "level=fatal msg=m\n"},
  };
  const auto text = NewTextFormatter();
  for (const Case& c : cases) EXPECT_EQ(FormatWith(*text, c), c.want);
}

// Offset zero prints Z; an offset of -3:30 moves the clock back from 22:13:20 to 18:43:20.
TEST(TextFormatter, UtcTimeEndsInZ) {
  const auto text = NewTextFormatter();
  EXPECT_EQ(FormatWith(*text, {kInfo, "m", {}, ""}, Time::FromUnix(kUnix, 0, 0)),
            "time=\"2023-11-14T22:13:20Z\" level=info msg=m\n");
  EXPECT_EQ(FormatWith(*text, {kInfo, "m", {}, ""}, Time::FromUnix(kUnix, 0, -(3 * 3600 + 1800))),
            "time=\"2023-11-14T18:43:20-03:30\" level=info msg=m\n");
}

TEST(JSONFormatter, LayoutRules) {
  const std::string t = std::string("\"time\":\"") + kEast8Text + "\"";
  const Case cases[] = {
      {kInfo,
       "hello",
       {{"version", "v3.0.11"}, {"tag", "__main__"}},
       "{\"level\":\"info\",\"msg\":\"hello\",\"tag\":\"__main__\"," + t +
           ",\"version\":\"v3.0.11\"}\n"},
      {kWarning,
       "",
       {{"version", ""}},
       "{\"level\":\"warning\",\"msg\":\"\"," + t + ",\"version\":\"\"}\n"},
      {kError,
       "<a>&b",
       {},
       "{\"level\":\"error\",\"msg\":\"\\u003ca\\u003e\\u0026b\"," + t + "}\n"},
      {kError,
       "q\"\\\n\r\t\x01\x1f\x7f\xff中\u2028\u2029",
       {},
       "{\"level\":\"error\",\"msg\":\"q\\\"\\\\\\n\\r\\t\\u0001\\u001f\x7f\\ufffd中"
       "\\u2028\\u2029\"," +
           t + "}\n"},
      {kInfo,
       "m",
       {{"level", "x"}, {"a", "<"}},
       "{\"a\":\"\\u003c\",\"fields.level\":\"x\",\"level\":\"info\",\"msg\":\"m\"," + t + "}\n"},
  };
  const auto json = NewJSONFormatter();
  for (const Case& c : cases) EXPECT_EQ(FormatWith(*json, c), c.want);
}

}  // namespace
}  // namespace platform::log
