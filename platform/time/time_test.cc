/*
 * Tests for Time, its RFC 3339 and local date-time parsers, and the local-zone helpers, checking
 * texts and error messages character for character against the Go forms that the header promises.
 * Any test whose result depends on the process's local zone first opens a ZoneScope. The scope
 * sets TZ for the test's duration, so those results do not depend on the machine running them.
 * Scopes may nest, and their destructors restore the zones in reverse order.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace platform {
namespace {

// Sets the process's local zone for one test and restores it afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The old value is copied into old_ rather than kept as a pointer, because a later setenv may
    // overwrite the storage that getenv returned.
    const char* old = getenv("TZ");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ; without it, local-time conversions could keep using the
    // zone that was in force before.
    tzset();
  }
  ~ZoneScope() {
    // With no earlier TZ, the variable is removed rather than set to an empty value, because an
    // empty TZ is not the same as having no TZ.
    if (had_old_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

// The default Time and the parse of its own text must both be the distinguished zero, so
// formatting and parsing agree at the lower edge of year 1.
TEST(Time, ZeroTime) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.FormatRFC3339(), "0001-01-01T00:00:00Z");
  Time::Civil c = zero.Wall();
  EXPECT_EQ(c.year, 1);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 0);
  Time parsed;
  ASSERT_EQ(ParseRFC3339("0001-01-01T00:00:00Z", &parsed), nullptr);
  EXPECT_TRUE(parsed.IsZero());
}

// All cases start from 1672628645, which is 2023-01-02T03:04:05Z. At +08:00 it shows as 11:04:05.
// At -03:30 it shows as 23:34:05 on the previous day. A fraction of 120000000 prints as ".12", and
// a single nanosecond needs all nine digits.
TEST(Time, Format) {
  struct Case {
    Time t;
    const char* nano;
    const char* seconds;
  } cases[] = {
      {Time::FromUnix(0, 0, 0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
      {Time::FromUnix(1672628645, 0, 8 * 3600), "2023-01-02T11:04:05+08:00",
       "2023-01-02T11:04:05+08:00"},
      {Time::FromUnix(1672628645, 120000000, -(3 * 3600 + 30 * 60)), "2023-01-01T23:34:05.12-03:30",
       "2023-01-01T23:34:05-03:30"},
      {Time::FromUnix(1672628645, 1, 0), "2023-01-02T03:04:05.000000001Z", "2023-01-02T03:04:05Z"},
      {Time::FromUnix(-1, 999999999, 0), "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59Z"},
      {Time::Date(9999, 12, 31, 23, 59, 59, 0, 0), "9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {Time::Date(2024, 2, 29, 12, 0, 0, 500000000, 5 * 3600 + 45 * 60),
       "2024-02-29T12:00:00.5+05:45", "2024-02-29T12:00:00+05:45"},
      // Out-of-range fields are normalised: month 13 is January of the next year.
      {Time::Date(2023, 13, 1, 0, 0, 0, 0, 0), "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.t.FormatRFC3339Nano(), c.nano);
    EXPECT_EQ(c.t.FormatRFC3339(), c.seconds);
  }
}

// With the local zone set to Shanghai (+08:00), a zero offset is named "UTC". The +0800 offset
// matches the local one, so it takes the local abbreviation. The -0330 offset is not local, so the
// offset is printed a second time in place of a name.
TEST(Time, StringNamesTheZoneAsGoDoes) {
  ZoneScope zone("Asia/Shanghai");
  struct Case {
    Time t;
    const char* want;
  } cases[] = {
      {Time(), "0001-01-01 00:00:00 +0000 UTC"},
      {Time::FromUnix(1672628645, 0, 0), "2023-01-02 03:04:05 +0000 UTC"},
      {Time::FromUnix(1672628645, 120000000, 8 * 3600), "2023-01-02 11:04:05.12 +0800 CST"},
      {Time::FromUnix(1672628645, 1, -(3 * 3600 + 30 * 60)),
       "2023-01-01 23:34:05.000000001 -0330 -0330"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.t.String(), c.want);

  // A nested scope that switches to UTC: +0800 is no longer the local offset, so its name falls
  // back to the offset text, while a zero offset is still "UTC".
  ZoneScope utc("UTC");
  EXPECT_EQ(Time::FromUnix(1672628645, 0, 0).String(), "2023-01-02 03:04:05 +0000 UTC");
  EXPECT_EQ(Time::FromUnix(1672628645, 0, 8 * 3600).String(), "2023-01-02 11:04:05 +0800 +0800");
}

// A +08:00 wall clock is eight hours ahead of UTC, so its Unix seconds are 1672628645 - 28800. The
// last cases show that digits past the ninth are dropped, that a comma is accepted before the
// fraction, that a one-digit hour is accepted, and that +00:00 is kept as offset 0 and printed as
// "Z".
TEST(Time, ParseRFC3339KeepsOffsetAndFraction) {
  struct Case {
    const char* text;
    int64_t unix;
    int32_t nanos;
    int32_t offset;
    const char* formatted;
  } cases[] = {
      {"2023-01-02T03:04:05Z", 1672628645, 0, 0, "2023-01-02T03:04:05Z"},
      {"2023-01-02T03:04:05+08:00", 1672628645 - 8 * 3600, 0, 8 * 3600,
       "2023-01-02T03:04:05+08:00"},
      {"2023-01-02T03:04:05.123456789-07:00", 1672628645 + 7 * 3600, 123456789, -7 * 3600,
       "2023-01-02T03:04:05.123456789-07:00"},
      {"2023-01-02T03:04:05.1234567891234Z", 1672628645, 123456789, 0,
       "2023-01-02T03:04:05.123456789Z"},
      {"2023-01-02T03:04:05,5Z", 1672628645, 500000000, 0, "2023-01-02T03:04:05.5Z"},
      {"2023-01-02T3:04:05Z", 1672628645, 0, 0, "2023-01-02T03:04:05Z"},
      {"2023-01-02T03:04:05+00:00", 1672628645, 0, 0, "2023-01-02T03:04:05Z"},
  };
  for (const Case& c : cases) {
    Time t;
    ASSERT_EQ(ParseRFC3339(c.text, &t), nullptr) << c.text;
    EXPECT_EQ(t.UnixSeconds(), c.unix) << c.text;
    EXPECT_EQ(t.Nanos(), c.nanos) << c.text;
    EXPECT_EQ(t.OffsetSeconds(), c.offset) << c.text;
    EXPECT_EQ(t.FormatRFC3339Nano(), c.formatted);
  }
}

TEST(Time, ParseErrorsFollowGo) {
  // The shared middle of every "cannot parse" message. Each such message then names the unparsed
  // rest of the input and the layout element it failed at.
  const std::string as = " as \"2006-01-02T15:04:05Z07:00\": cannot parse ";
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {"x", "parsing time \"x\"" + as + "\"x\" as \"2006\""},
      {"", "parsing time \"\"" + as + "\"\" as \"2006\""},
      {"2023-01-02 03:04:05",
       "parsing time \"2023-01-02 03:04:05\"" + as + "\" 03:04:05\" as \"T\""},
      {"2023-01-02T03:04:05", "parsing time \"2023-01-02T03:04:05\"" + as + "\"\" as \"Z07:00\""},
      {"2023-01-02T03:04:05z",
       "parsing time \"2023-01-02T03:04:05z\"" + as + "\"z\" as \"Z07:00\""},
      {"2023-1-02T03:04:05Z",
       "parsing time \"2023-1-02T03:04:05Z\"" + as + "\"1-02T03:04:05Z\" as \"01\""},
      {"2023-13-02T03:04:05Z", "parsing time \"2023-13-02T03:04:05Z\": month out of range"},
      {"2023-02-29T03:04:05Z", "parsing time \"2023-02-29T03:04:05Z\": day out of range"},
      {"2023-01-02T24:04:05Z", "parsing time \"2023-01-02T24:04:05Z\": hour out of range"},
      {"2023-01-02T03:60:05Z", "parsing time \"2023-01-02T03:60:05Z\": minute out of range"},
      {"2023-01-02T03:04:05+25:00",
       "parsing time \"2023-01-02T03:04:05+25:00\": time zone offset hour out of range"},
      {"2023-01-02T03:04:05Zjunk",
       "parsing time \"2023-01-02T03:04:05Zjunk\": extra text: \"junk\""},
      {"\"2023\xe4\"",
       "parsing time \"\\\"2023\\xe4\\\"\"" + as + "\"\\\"2023\\xe4\\\"\" as \"2006\""},
  };
  for (const Case& c : cases) {
    Time t;
    Error err = ParseRFC3339(c.text, &t);
    ASSERT_NE(err, nullptr) << c.text;
    EXPECT_EQ(err->Text(), c.error);
  }
}

// Shanghai has a fixed +08:00 offset, so the parsed Unix seconds are eight hours before the same
// wall clock read as UTC.
TEST(Time, LocalDateTime) {
  ZoneScope zone("Asia/Shanghai");
  Time t;
  ASSERT_EQ(ParseLocalDateTime("2023-01-02 03:04:05", &t), nullptr);
  EXPECT_EQ(t.FormatRFC3339Nano(), "2023-01-02T03:04:05+08:00");
  EXPECT_EQ(t.UnixSeconds(), 1672628645 - 8 * 3600);
  // A run of spaces before a one-digit hour is accepted here. The fraction .25 survives into the
  // formatted text.
  ASSERT_EQ(ParseLocalDateTime("2023-01-02   3:04:05.25", &t), nullptr);
  EXPECT_EQ(t.FormatRFC3339Nano(), "2023-01-02T03:04:05.25+08:00");

  const std::string as = " as \"2006-01-02 15:04:05\": cannot parse ";
  struct Case {
    const char* text;
    std::string error;
  } bad[] = {
      {"2023-01-02", "parsing time \"2023-01-02\"" + as + "\"\" as \"15\""},
      {"2023-01-02T03:04:05",
       "parsing time \"2023-01-02T03:04:05\"" + as + "\"T03:04:05\" as \" \""},
      {"2023-01-02 03:04:05Z", "parsing time \"2023-01-02 03:04:05Z\": extra text: \"Z\""},
      {"2023-04-31 03:04:05", "parsing time \"2023-04-31 03:04:05\": day out of range"},
  };
  for (const Case& c : bad) {
    Error err = ParseLocalDateTime(c.text, &t);
    ASSERT_NE(err, nullptr) << c.text;
    EXPECT_EQ(err->Text(), c.error);
  }
}

TEST(Time, LocalZoneRoundTripAcrossDaylightSaving) {
  ZoneScope zone("America/New_York");
  Time winter = Time::Local(2023, 1, 15, 12, 0, 0, 0);
  EXPECT_EQ(winter.FormatRFC3339(), "2023-01-15T12:00:00-05:00");
  Time summer = Time::Local(2023, 7, 15, 12, 0, 0, 7);
  EXPECT_EQ(summer.FormatRFC3339Nano(), "2023-07-15T12:00:00.000000007-04:00");
  EXPECT_EQ(LocalOffsetAt(summer.UnixSeconds()), -4 * 3600);

  // Shown in UTC and back in the local zone, the instant and wall clock survive.
  Time utc = summer.InUTC();
  // The summer offset is -04:00, so 12:00 local is 16:00 UTC, and the odd nanosecond carries
  // through both conversions.
  EXPECT_EQ(utc.FormatRFC3339Nano(), "2023-07-15T16:00:00.000000007Z");
  EXPECT_EQ(utc.InLocal().FormatRFC3339Nano(), summer.FormatRFC3339Nano());
  EXPECT_EQ(utc, summer);

  // A wall clock inside the spring-forward gap takes the offset in force after
  // the gap (Go's rule: 02:30 EST does not exist and becomes 01:30 EST); the
  // repeated autumn hour takes daylight time first.
  EXPECT_EQ(Time::Local(2023, 3, 12, 2, 30, 0, 0).FormatRFC3339(), "2023-03-12T01:30:00-05:00");
  // These check both sides of each transition: 03:30 just after the spring gap is daylight time.
  // On the autumn day, 00:30 is still daylight time and 02:30, after the repeated hour, is
  // standard time.
  EXPECT_EQ(Time::Local(2023, 3, 12, 3, 30, 0, 0).FormatRFC3339(), "2023-03-12T03:30:00-04:00");
  EXPECT_EQ(Time::Local(2023, 11, 5, 1, 30, 0, 0).FormatRFC3339(), "2023-11-05T01:30:00-04:00");
  EXPECT_EQ(Time::Local(2023, 11, 5, 0, 30, 0, 0).FormatRFC3339(), "2023-11-05T00:30:00-04:00");
  EXPECT_EQ(Time::Local(2023, 11, 5, 2, 30, 0, 0).FormatRFC3339(), "2023-11-05T02:30:00-05:00");

  Time parsed;
  ASSERT_EQ(ParseRFC3339(summer.FormatRFC3339Nano(), &parsed), nullptr);
  // Comparison is by instant, but the offset is checked on its own, so the parse keeps -04:00
  // rather than converting to UTC.
  EXPECT_EQ(parsed, summer);
  EXPECT_EQ(parsed.OffsetSeconds(), -4 * 3600);
}

TEST(Time, YearRangeInUTCAndLocal) {
  struct Case {
    const char* zone;
    const char* text;
    bool in_range;
  };
  // Each case sets its own zone inside the loop body, and the scope is restored at the end of each
  // iteration. The Shanghai case at 15:59:59.999999999Z is the last nanosecond of local year 9999,
  // one nanosecond short of the local year-10000 case above it.
  for (const Case& c : {
           Case{"Asia/Shanghai", "2023-01-02T03:04:05+08:00", true},
           Case{"Asia/Shanghai", "9999-12-31T23:59:59-23:59", false},  // UTC: year 10000
           Case{"Asia/Shanghai", "0000-01-01T00:00:00+23:59", false},  // UTC: year 0
           Case{"Asia/Shanghai", "9999-12-31T23:59:59Z", false},       // local: year 10000
           Case{"Asia/Shanghai", "9999-12-31T15:59:59.999999999Z", true},
           Case{"Asia/Shanghai", "0001-01-01T00:00:00Z", true},
           Case{"America/New_York", "9999-12-31T23:59:59Z", true},
           Case{"America/New_York", "0001-01-01T04:00:00Z", false},  // local: year 0
           Case{"America/New_York", "0001-01-01T06:00:00Z", true},
       }) {
    ZoneScope zone(c.zone);
    Time t;
    ASSERT_EQ(ParseRFC3339(c.text, &t), nullptr) << c.text;
    EXPECT_EQ(InYears1To9999(t), c.in_range) << c.zone << " " << c.text;
  }
}

// Besides the local offset, the test checks that the clock reads later than 1700000000 seconds and
// that Now compares greater than the zero time.
TEST(Time, NowIsLocalAndRecent) {
  ZoneScope zone("Asia/Shanghai");
  Time now = Time::Now();
  EXPECT_EQ(now.OffsetSeconds(), 8 * 3600);
  EXPECT_GT(now.UnixSeconds(), 1700000000);
  EXPECT_LT(Time(), now);
}

}  // namespace
}  // namespace platform
