/*
 * Checks formatting and glob building of file-name patterns against a fixed broken-down time, and
 * that Compile refuses what POSIX strftime does not define.
 */
#include "platform/logfile/strftime_pattern.h"

#include <gtest/gtest.h>

namespace platform::logfile {
namespace {

// Only the fields the conversions read are set: tm_mon 11 is December and tm_wday 0 is Sunday.
std::tm SampleTime() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 6;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_wday = 0;
  return tm;
}

TEST(StrftimePatternTest, FormatsConversionsAndBuildsGlob) {
  struct Case {
    const char* pattern;
    const char* formatted;
    const char* glob;
  };
  // "%e" pads the day with a space, " 6"; "%%" formats as "%" but globs as "*".
  const Case cases[] = {
      {"app.log.%Y%m%d%H%M", "app.log.202612060905", "app.log.*"},
      {"logs/app-%d.log.%Y%m%d%H%M", "logs/app-06.log.202612060905", "logs/app-*.log.*"},
      {"100%%.log.%H", "100%.log.09", "100*.log.*"},
      {"plain", "plain", "plain"},
      {"%a %b %e %y", "Sun Dec  6 26", "* * * *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    StrftimePattern p;
    ASSERT_EQ(StrftimePattern::Compile(c.pattern, &p), nullptr);
    EXPECT_EQ(p.Format(SampleTime()), c.formatted);
    EXPECT_EQ(p.Glob(), c.glob);
  }
}

TEST(StrftimePatternTest, RefusesUndefinedConversions) {
  // "%1" and "%E" are not conversions, and "app.log%" ends in a stray "%".
  for (const char* pattern : {"app.%Q.log", "app.%1", "app.log%", "app.%E"}) {
    SCOPED_TRACE(pattern);
    StrftimePattern p;
    Error err = StrftimePattern::Compile(pattern, &p);
    EXPECT_EQ(ErrorText(err).rfind("invalid strftime pattern", 0), 0u) << ErrorText(err);
  }
}

}  // namespace
}  // namespace platform::logfile
