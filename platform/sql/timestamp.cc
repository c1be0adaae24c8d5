/*
 * Converts between Time values and the text forms of date-times, and reads a float back as the
 * decimal it prints as. Formatting prints the civil fields of a Time with snprintf. Parsing checks
 * fixed field positions with Digits and validates ranges, then either builds a local wall-clock
 * Time or computes Unix seconds from the civil date minus the offset.
 */
#include "platform/sql/timestamp.h"

#include <charconv>
#include <cstdio>

namespace platform::sql {
namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years start in March so that the leap day falls last: 1970-01-01 gives y 1969, era 4, yoe 369,
  // doy 306, doe 135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  // Fails without writing *out when fewer than n characters remain or when any of them is not a
  // digit.
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

std::string FormatUTCTimestamp(const Time& t) {
  Time::Civil c = t.InUTC().Wall();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%09dZ", c.year, c.month, c.day,
                c.hour, c.minute, c.second, c.nanos);
  return buf;
}

std::string FormatOffsetTimestamp(const Time& t) {
  Time::Civil c = t.Wall();
  int off = t.OffsetSeconds();
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[56];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d%c%02d:%02d", c.year,
                        c.month, c.day, c.hour, c.minute, c.second, c.nanos / 1000, sign,
                        off / 3600, off / 60 % 60);
  // Local mean time offsets (zones before standard time) have seconds; the
  // wall clock is in that offset, so dropping them would move the instant.
  if (off % 60 != 0) std::snprintf(buf + n, sizeof buf - n, ":%02d", off % 60);
  return buf;
}

Error ParseTimestamp(std::string_view s, Time* out) {
  int year, month, day, hour, minute, second;
  bool ok = Digits(s, 0, 4, &year) && s.size() > 4 && s[4] == '-' && Digits(s, 5, 2, &month) &&
            s.size() > 7 && s[7] == '-' && Digits(s, 8, 2, &day) && s.size() > 10 &&
            (s[10] == 'T' || s[10] == ' ') && Digits(s, 11, 2, &hour) && s.size() > 13 &&
            s[13] == ':' && Digits(s, 14, 2, &minute) && s.size() > 16 && s[16] == ':' &&
            Digits(s, 17, 2, &second);
  size_t at = 19;
  int nanos = 0;
  if (ok && at < s.size() && s[at] == '.') {
    // The first fraction digit counts 100000000 ns; from the tenth digit on the scale is 0, so
    // those digits are dropped, and ".5" gives 500000000.
    int scale = 100000000;
    for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, scale /= 10) {
      nanos += (s[at] - '0') * scale;
    }
  }
  if (!ok || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return NewError("sql: cannot read date-time \"" + std::string(s) + "\"");
  }
  if (at == s.size()) {
    *out = Time::Local(year, month, day, hour, minute, second, nanos);
    return nullptr;
  }
  int offset = 0;
  // Only a lone trailing "Z" keeps offset 0; anything else must be a signed offset.
  if (s[at] != 'Z' || at + 1 != s.size()) {
    int oh = 0, om = 0, os = 0;
    bool zone = (s[at] == '+' || s[at] == '-') && Digits(s, at + 1, 2, &oh);
    // The offset must end right after its minutes or after ":SS": "+05:30" gives oh 5 and om 30,
    // so offset 19800, and "+05" alone stops before the minutes.
    size_t end = at + 3;
    if (zone && end < s.size() && s[end] == ':') ++end;
    if (zone && end < s.size()) {
      zone = Digits(s, end, 2, &om);
      end += 2;
      if (zone && end < s.size()) zone = s[end] == ':' && Digits(s, end + 1, 2, &os);
      if (zone) zone = (end == s.size() || end + 3 == s.size()) && om < 60 && os < 60;
    }
    if (!zone) return NewError("sql: cannot read date-time \"" + std::string(s) + "\"");
    offset = (oh * 3600 + om * 60 + os) * (s[at] == '-' ? -1 : 1);
  }
  // Subtracting the offset turns the wall clock into UTC: 1970-01-01 00:00 at +01:00 is Unix
  // second -3600.
  int64_t unix =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  *out = Time::FromUnix(unix, nanos, offset);
  return nullptr;
}

// Prints the float's shortest round-trip digits, then parses them at double width, so 3.14f gives
// the double nearest 3.14; d starts as f in case parsing fails.
double Float32AsDecimal(float f) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = f;
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace platform::sql
