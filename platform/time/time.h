// A wall-clock instant with the zone offset it was given in, in the manner of
// Go's time.Time: nanosecond precision, years 1 to 9999, and a distinguished
// zero value (0001-01-01T00:00:00Z) that a default-constructed Time holds.
//
//   platform::Time t;
//   platform::Error err = platform::ParseRFC3339("2023-01-02T03:04:05+08:00", &t);
//   std::string s = t.FormatRFC3339Nano();  // "2023-01-02T03:04:05+08:00"
//
// Time is a plain value; it is safe to copy and share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform {

class Time {
 public:
  // The zero time.
  Time() = default;

  // The instant `unix_seconds` + `nanos` after 1970-01-01T00:00:00Z, shown in
  // the zone `offset_seconds` east of UTC.
  static Time FromUnix(int64_t unix_seconds, int32_t nanos, int32_t offset_seconds);
  // The instant of the given local wall clock in the process's local zone.
  static Time Local(int year, int month, int day, int hour, int minute, int second, int nanos);
  // Now, in the process's local zone.
  static Time Now();
  // The instant of the given wall clock in the fixed zone `offset_seconds`
  // east of UTC. Fields out of their ranges are normalised as Go's time.Date
  // does (month 13 is January of the next year).
  static Time Date(int year, int month, int day, int hour, int minute, int second, int nanos,
                   int32_t offset_seconds);

  bool IsZero() const { return unix_seconds_ == kZeroUnixSeconds && nanos_ == 0; }
  int64_t UnixSeconds() const { return unix_seconds_; }
  int32_t Nanos() const { return nanos_; }
  int64_t UnixNanos() const { return unix_seconds_ * 1000000000 + nanos_; }
  int32_t OffsetSeconds() const { return offset_seconds_; }

  // The same instant shown in the process's local zone / in UTC.
  Time InLocal() const;
  Time InUTC() const;

  // Calendar fields of the wall clock in this time's own zone.
  struct Civil {
    int year, month, day, hour, minute, second, nanos;
  };
  Civil Wall() const;

  // RFC 3339 with up to nine fraction digits (trailing zeros dropped) and the
  // offset, "Z" for a zero offset: Go's time.RFC3339Nano.
  std::string FormatRFC3339Nano() const;
  // RFC 3339 with whole seconds: Go's time.RFC3339.
  std::string FormatRFC3339() const;
  // Go's time.Time.String(), the form that %v prints:
  // "2006-01-02 15:04:05.999999999 -0700 MST", the fraction without trailing
  // zeros; the zone's name is "UTC", the local zone's abbreviation at this
  // instant when the offset is the local one, else the offset again.
  std::string String() const;

  // Comparisons are of instants; the offsets do not take part.
  friend bool operator==(const Time& a, const Time& b) {
    return a.unix_seconds_ == b.unix_seconds_ && a.nanos_ == b.nanos_;
  }
  friend bool operator<(const Time& a, const Time& b) {
    return a.unix_seconds_ != b.unix_seconds_ ? a.unix_seconds_ < b.unix_seconds_
                                              : a.nanos_ < b.nanos_;
  }

 private:
  static constexpr int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z
  int64_t unix_seconds_ = kZeroUnixSeconds;
  int32_t nanos_ = 0;
  int32_t offset_seconds_ = 0;
};

// Parses an RFC 3339 date-time ("2006-01-02T15:04:05.999999999Z07:00"),
// keeping its offset. The error text follows Go's time.Parse.
Error ParseRFC3339(std::string_view text, Time* out);

// Parses a local wall-clock date-time of the layout "2006-01-02 15:04:05"
// (an optional fraction after the seconds) in the process's local zone.
Error ParseLocalDateTime(std::string_view text, Time* out);

// The offset east of UTC, in seconds, of the process's local zone at the
// given instant.
int32_t LocalOffsetAt(int64_t unix_seconds);

// Whether the instant falls in the years 1 to 9999 both in UTC and in the
// process's local zone: the instants whose four-digit-year texts (RFC 3339,
// the databases' date-times) can be written and read back in either zone.
// RFC 3339 texts with offsets reach a few hours beyond on either side.
bool InYears1To9999(const Time& t);

}  // namespace platform
