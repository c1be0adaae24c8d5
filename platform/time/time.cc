/*
 * Implements Time, a point held as Unix seconds, nanoseconds normalised into [0, 1e9) and a UTC
 * offset in seconds, with behaviour matching Go's. Civil dates are converted by era-based day
 * counting over the proleptic Gregorian calendar. Wall adds the offset and splits the result into
 * calendar fields, which the RFC 3339 and String formatters print. Parsing walks a fixed list of
 * layout chunks, skipping each literal prefix and reading one element. It then checks the day
 * against the month and builds the time either with an explicit offset or with the local offset
 * that localtime_r reports.
 */
#include "platform/time/time.h"

#include <time.h>

#include <array>
#include <cstdio>
#include <vector>

namespace platform {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kNanosPerSecond = 1000000000;

// Rounds toward negative infinity where / truncates: FloorDiv(-1, 86400) is 0 - 1 = -1, so one
// second before the epoch lands on day -1 rather than day 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date; `day` may run past the
// month's end (the count is linear in it).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Counting years from March puts the leap day at the end of a year, so the day of year needs no
  // leap correction; January and February belong to the previous such year.
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  // Days since March 1: month 3 gives (0 + 2) / 5 = 0, and month 1 gives (153 * 10 + 2) / 5 = 306.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 146097 is the number of days in 400 Gregorian years. Subtracting 719468 makes the epoch day 0:
  // year 1970, month 1 becomes year 1969, era 4, and 4 * 146097 + 135080 = 719468.
  return era * 146097 + day_of_era - 719468;
}

// The inverse of DaysFromCivil on the same March-based eras; day 0 gives year 1970, month 1, day
// 1.
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // The month counted from March = 0, from which the day of month and the January-based month are
  // recovered.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2));
}

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysIn(int month, int year) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, as kDays has no other entries.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Seconds of a wall clock counted as if it were UTC, with Go's normalisation
// of out-of-range fields. `nanos` is normalised into [0, 1e9) on return.
int64_t WallSeconds(int year, int month, int day, int hour, int minute, int second,
                    int64_t* nanos) {
  // Out-of-range months carry into the year: month 13 gives year + 1, month 1; month 0 gives
  // FloorDiv(-1, 12) = -1, so year - 1, month 12. Days, hours and smaller fields need no carrying,
  // as they are added linearly.
  const int64_t month0 = static_cast<int64_t>(month) - 1;
  const int64_t norm_year = year + FloorDiv(month0, 12);
  const int64_t norm_month = month0 - FloorDiv(month0, 12) * 12 + 1;
  int64_t seconds = DaysFromCivil(norm_year, norm_month, day) * kSecondsPerDay +
                    static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
  // Nanoseconds carry into seconds by floor division: -1 becomes one second less plus 999999999.
  seconds += FloorDiv(*nanos, kNanosPerSecond);
  *nanos -= FloorDiv(*nanos, kNanosPerSecond) * kNanosPerSecond;
  return seconds;
}

// The text quoted as Go's time package quotes values in parse errors.
std::string GoQuote(std::string_view s) {
  // Bytes at or above 0x80 and control bytes are written as \x and two lowercase hex digits; a
  // quote or backslash gets a backslash in front.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  return out + "\"";
}

// The pieces of a Go layout that the two supported layouts use.
enum class Std { kEnd, kYear, kMonth, kDay, kHour, kMinute, kSecond, kZone };

// One layout element together with the literal text that must precede it in the value; std_text is
// the layout's spelling, used in error messages.
struct Chunk {
  std::string_view prefix;  // literal text before the element
  Std std;
  std::string_view std_text;
};

constexpr std::string_view kRFC3339Layout = "2006-01-02T15:04:05Z07:00";
constexpr std::string_view kLocalLayout = "2006-01-02 15:04:05";

const std::vector<Chunk>& RFC3339Chunks() {
  // The final kEnd chunk has no element; reaching it checks that nothing of the value is left.
  static const std::vector<Chunk> chunks = {{"", Std::kYear, "2006"},   {"-", Std::kMonth, "01"},
                                            {"-", Std::kDay, "02"},     {"T", Std::kHour, "15"},
                                            {":", Std::kMinute, "04"},  {":", Std::kSecond, "05"},
                                            {"", Std::kZone, "Z07:00"}, {"", Std::kEnd, ""}};
  return chunks;
}

const std::vector<Chunk>& LocalChunks() {
  static const std::vector<Chunk> chunks = {{"", Std::kYear, "2006"},  {"-", Std::kMonth, "01"},
                                            {"-", Std::kDay, "02"},    {" ", Std::kHour, "15"},
                                            {":", Std::kMinute, "04"}, {":", Std::kSecond, "05"},
                                            {"", Std::kEnd, ""}};
  return chunks;
}

// The message has the shape: parsing time "value" as "layout": cannot parse "rest" as "element",
// where rest is the value from the failing element on.
Error ParseError(std::string_view layout, std::string_view value, std::string_view value_elem,
                 std::string_view layout_elem) {
  return NewError("parsing time " + GoQuote(value) + " as " + GoQuote(layout) + ": cannot parse " +
                  GoQuote(value_elem) + " as " + GoQuote(layout_elem));
}

Error ParseMessage(std::string_view value, std::string_view message) {
  return NewError("parsing time " + GoQuote(value) + std::string(message));
}

bool IsDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Go's getnum: one or two digits (exactly two when `fixed`).
bool GetNum(std::string_view* s, bool fixed, int* out) {
  if (!IsDigit(*s, 0)) return false;
  if (!IsDigit(*s, 1)) {
    if (fixed) return false;
    *out = (*s)[0] - '0';
    s->remove_prefix(1);
    return true;
  }
  *out = ((*s)[0] - '0') * 10 + ((*s)[1] - '0');
  s->remove_prefix(2);
  return true;
}

std::string_view CutSpace(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// Go's skip: consumes the literal `prefix`; a blank in it matches any run of
// blanks.
bool Skip(std::string_view* value, std::string_view prefix) {
  // Example: the prefix " " against "   x" consumes all three blanks; against "x" it fails, but
  // against an empty value it succeeds.
  while (!prefix.empty()) {
    if (prefix.front() == ' ') {
      if (!value->empty() && value->front() != ' ') return false;
      prefix = CutSpace(prefix);
      *value = CutSpace(*value);
      continue;
    }
    if (value->empty() || value->front() != prefix.front()) return false;
    prefix.remove_prefix(1);
    value->remove_prefix(1);
  }
  return true;
}

// Go's time.Parse, restricted to the element kinds of the two layouts above.
// Without a zone element the wall clock is read in the local zone.
Error ParseLayout(std::string_view layout, const std::vector<Chunk>& chunks, std::string_view text,
                  Time* out) {
  // month and day start at -1, but both layouts read them before the day check at the end.
  int year = 0, month = -1, day = -1, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  bool has_zone = false;
  int32_t zone_offset = 0;
  std::string_view value = text;
  for (const Chunk& chunk : chunks) {
    // A literal mismatch reports the rest of the value against the prefix, for example against "-"
    // when a dash is missing.
    if (!Skip(&value, chunk.prefix)) return ParseError(layout, text, value, chunk.prefix);
    if (chunk.std == Std::kEnd) {
      if (!value.empty()) return ParseMessage(text, ": extra text: " + GoQuote(value));
      break;
    }
    // The value as it stood before this element, reported if the element cannot be read.
    const std::string_view hold = value;
    std::string_view range_error;
    bool ok = true;
    switch (chunk.std) {
      case Std::kYear:
        // Exactly four characters are read as the year; a longer year leaves its extra digits for
        // the next prefix, which then fails.
        if (value.size() < 4 || !IsDigit(value, 0)) {
          ok = false;
          break;
        }
        year = 0;
        for (int i = 0; i < 4; ++i) {
          if (!IsDigit(value, i)) ok = false;
          year = year * 10 + (value[i] - '0');
        }
        value.remove_prefix(4);
        break;
      case Std::kMonth:
        ok = GetNum(&value, true, &month);
        // Month is range-checked here, but the day only at the end, once month and year are known.
        if (ok && (month <= 0 || month > 12)) range_error = "month";
        break;
      case Std::kDay:
        ok = GetNum(&value, true, &day);
        break;
      case Std::kHour:
        // The hour may have one digit; minutes and seconds need exactly two.
        ok = GetNum(&value, false, &hour);
        if (hour < 0 || hour >= 24) range_error = "hour";
        break;
      case Std::kMinute:
        ok = GetNum(&value, true, &minute);
        if (minute < 0 || minute >= 60) range_error = "minute";
        break;
      case Std::kSecond: {
        ok = GetNum(&value, true, &second);
        if (!ok) break;
        if (second < 0 || second >= 60) {
          range_error = "second";
          break;
        }
        // A fraction may follow the seconds even though the layouts show none; it is introduced by
        // '.' or ','.
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigit(value, 1)) {
          size_t n = 2;
          while (IsDigit(value, n)) ++n;
          // Digits beyond the ninth are read and dropped.
          const size_t used = n > 10 ? 10 : n;
          nanos = 0;
          for (size_t i = 1; i < used; ++i) nanos = nanos * 10 + (value[i] - '0');
          for (size_t i = used; i < 10; ++i) nanos *= 10;
          value.remove_prefix(n);
        }
        break;
      }
      case Std::kZone: {
        // 'Z' means UTC, offset 0.
        if (!value.empty() && value.front() == 'Z') {
          value.remove_prefix(1);
          has_zone = true;
          zone_offset = 0;
          break;
        }
        // Otherwise the form is a sign, two digits, a colon and two digits; the sign is checked
        // only after the digits are read.
        if (value.size() < 6 || value[3] != ':') {
          ok = false;
          break;
        }
        std::string_view hh = value.substr(1, 2), mm = value.substr(4, 2);
        const char sign = value[0];
        value.remove_prefix(6);
        int hours = 0, minutes = 0;
        ok = GetNum(&hh, true, &hours) && GetNum(&mm, true, &minutes);
        // Offsets up to 24 hours and up to 60 minutes, both inclusive, are accepted.
        if (hours > 24) range_error = "time zone offset hour";
        if (minutes > 60) range_error = "time zone offset minute";
        // Example: "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds, and "-05:30" gives -19800.
        zone_offset = (hours * 60 + minutes) * 60;
        if (sign == '-') {
          zone_offset = -zone_offset;
        } else if (sign != '+') {
          ok = false;
        }
        has_zone = true;
        break;
      }
      case Std::kEnd:
        break;
    }
    // A range error takes precedence over a syntax error in the same element.
    if (!range_error.empty()) {
      return ParseMessage(text, ": " + std::string(range_error) + " out of range");
    }
    if (!ok) return ParseError(layout, text, hold, chunk.std_text);
  }
  // Example: day 29 of month 2 in the non-leap year 2023 gets 28 from DaysIn, so the day is out of
  // range; a day of 0 is rejected here too.
  if (day < 1 || day > DaysIn(month, year)) return ParseMessage(text, ": day out of range");
  // nanos is below 1e9 and therefore fits an int.
  const int nanos32 = static_cast<int>(nanos);
  *out = has_zone ? Time::Date(year, month, day, hour, minute, second, nanos32, zone_offset)
                  : Time::Local(year, month, day, hour, minute, second, nanos32);
  return nullptr;
}

void AppendDigits(std::string* out, int64_t value, int width) {
  char buf[24];
  // Zero-padded to at least `width` digits; wider values are written in full, for example year
  // 12345.
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
  *out += buf;
}

// The wall clock "2006-01-02<separator>15:04:05", then the fraction of a
// second without trailing zeros when `with_fraction` is set.
void AppendWallClock(std::string* out, const Time::Civil& c, char separator, bool with_fraction) {
  AppendDigits(out, c.year, 4);
  *out += '-';
  AppendDigits(out, c.month, 2);
  *out += '-';
  AppendDigits(out, c.day, 2);
  *out += separator;
  AppendDigits(out, c.hour, 2);
  *out += ':';
  AppendDigits(out, c.minute, 2);
  *out += ':';
  AppendDigits(out, c.second, 2);
  // Example: 120000000 nanoseconds prints as ".12", and a zero fraction prints nothing.
  if (with_fraction && c.nanos != 0) {
    std::string fraction;
    AppendDigits(&fraction, c.nanos, 9);
    while (fraction.back() == '0') fraction.pop_back();
    *out += '.';
    *out += fraction;
  }
}

// The offset as "+hh<separator>mm", seconds dropped.
void AppendOffset(std::string* out, int32_t offset_seconds, std::string_view separator) {
  // Division truncates toward zero, so leftover seconds are dropped the same way for either sign:
  // -5430 seconds is -90 minutes, written "-01:30".
  const int32_t offset_minutes = offset_seconds / 60;
  const int32_t abs_minutes = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  *out += offset_minutes < 0 ? '-' : '+';
  AppendDigits(out, abs_minutes / 60, 2);
  *out += separator;
  AppendDigits(out, abs_minutes % 60, 2);
}

std::string FormatTime(const Time& t, bool with_fraction) {
  std::string out;
  out.reserve(35);
  AppendWallClock(&out, t.Wall(), 'T', with_fraction);
  // Any offset below one minute in magnitude is written as 'Z', in line with the minute-only
  // offsets printed otherwise.
  if (t.OffsetSeconds() / 60 == 0) {
    out += 'Z';
  } else {
    AppendOffset(&out, t.OffsetSeconds(), ":");
  }
  return out;
}

}  // namespace

// Example: nanos -1 gives one second less and 999999999; 1500000000 gives one second more and
// 500000000.
Time Time::FromUnix(int64_t unix_seconds, int32_t nanos, int32_t offset_seconds) {
  Time t;
  int64_t n = nanos;
  t.unix_seconds_ = unix_seconds + FloorDiv(n, kNanosPerSecond);
  t.nanos_ = static_cast<int32_t>(n - FloorDiv(n, kNanosPerSecond) * kNanosPerSecond);
  t.offset_seconds_ = offset_seconds;
  return t;
}

Time Time::Date(int year, int month, int day, int hour, int minute, int second, int nanos,
                int32_t offset_seconds) {
  int64_t n = nanos;
  const int64_t wall = WallSeconds(year, month, day, hour, minute, second, &n);
  // The wall clock minus the offset gives the instant: 12:00 at offset 7200 (+02:00) is 10:00 UTC.
  return FromUnix(wall - offset_seconds, static_cast<int32_t>(n), offset_seconds);
}

Time Time::Local(int year, int month, int day, int hour, int minute, int second, int nanos) {
  int64_t n = nanos;
  const int64_t wall = WallSeconds(year, month, day, hour, minute, second, &n);
  // Guess the offset at the wall clock read as UTC, then correct it with the
  // offset in force at the resulting instant (Go's rule across transitions).
  int32_t offset = LocalOffsetAt(wall);
  const int32_t corrected = LocalOffsetAt(wall - offset);
  if (corrected != offset) offset = corrected;
  const int64_t unix = wall - offset;
  // The stored offset is the one in force at the final instant, which can differ from the offset
  // used to reach it when the wall clock falls in a skipped hour.
  return FromUnix(unix, static_cast<int32_t>(n), LocalOffsetAt(unix));
}

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The offset is the local one at the current second.
  return FromUnix(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), LocalOffsetAt(ts.tv_sec));
}

Time Time::InLocal() const {
  Time t = *this;
  // Same instant; only the offset, and with it the wall clock, changes.
  t.offset_seconds_ = LocalOffsetAt(unix_seconds_);
  return t;
}

Time Time::InUTC() const {
  Time t = *this;
  t.offset_seconds_ = 0;
  return t;
}

Time::Civil Time::Wall() const {
  // Example: a local value of -1 gives days -1 and of_day 86399, the last second of the day before
  // the epoch.
  const int64_t local = unix_seconds_ + offset_seconds_;
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  const int64_t of_day = local - days * kSecondsPerDay;
  Civil c{};
  CivilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(of_day / 3600);
  c.minute = static_cast<int>(of_day / 60 % 60);
  c.second = static_cast<int>(of_day % 60);
  c.nanos = nanos_;
  return c;
}

// Keeps the fraction with its trailing zeros trimmed; FormatRFC3339 leaves the fraction out.
std::string Time::FormatRFC3339Nano() const { return FormatTime(*this, true); }

std::string Time::FormatRFC3339() const { return FormatTime(*this, false); }

std::string Time::String() const {
  std::string out;
  out.reserve(48);
  // The offset is printed without a colon, then a zone name follows.
  AppendWallClock(&out, Wall(), ' ', true);
  out += ' ';
  AppendOffset(&out, offset_seconds_, "");
  out += ' ';
  // A time carries its offset, not its zone: the zone is UTC for a zero
  // offset unless the local zone is at zero then, the local zone for the
  // local offset, else nameless, which Go writes as the offset again.
  const int32_t local_offset = IsZero() ? 0 : LocalOffsetAt(unix_seconds_);
  if (offset_seconds_ == 0 && (IsZero() || local_offset != 0)) {
    out += "UTC";
    return out;
  }
  if (!IsZero() && offset_seconds_ == local_offset) {
    const time_t secs = static_cast<time_t>(unix_seconds_);
    tm local{};
    // tm_zone is the local zone's abbreviation at that instant; when localtime_r fails or gives
    // none, the offset is written again.
    if (localtime_r(&secs, &local) != nullptr && local.tm_zone != nullptr) {
      out += local.tm_zone;
      return out;
    }
  }
  AppendOffset(&out, offset_seconds_, "");
  return out;
}

Error ParseRFC3339(std::string_view text, Time* out) {
  return ParseLayout(kRFC3339Layout, RFC3339Chunks(), text, out);
}

// The layout has no zone element, so the result takes the local offset in force at that wall
// clock.
Error ParseLocalDateTime(std::string_view text, Time* out) {
  return ParseLayout(kLocalLayout, LocalChunks(), text, out);
}

int32_t LocalOffsetAt(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  tm local{};
  // A time that localtime_r cannot convert gets offset 0; tm_gmtoff is in seconds east of UTC.
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

bool InYears1To9999(const Time& t) {
  // Both views are checked because an offset can move the wall clock across a year boundary: a
  // late instant on the last day of 9999 in UTC is already year 10000 in a zone ahead of UTC.
  for (const Time& shown : {t.InUTC(), t.InLocal()}) {
    const int year = shown.Wall().year;
    if (year < 1 || year > 9999) return false;
  }
  return true;
}

}  // namespace platform
