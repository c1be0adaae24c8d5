// Text forms of date-times exchanged with databases that have no native
// date-time parameter (SQLite) or that talk text (PostgreSQL).
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/time/time.h"

namespace platform::sql {

// The fixed-width UTC form "2006-01-02T15:04:05.000000000Z" (30 bytes), whose
// byte order is time order: how SQLite stores and compares date-times.
std::string FormatUTCTimestamp(const Time& t);

// "2006-01-02 15:04:05.000000-07:00": the instant with microseconds (the
// fraction truncated) and the time's own offset, with ":SS" when the offset
// has seconds.
std::string FormatOffsetTimestamp(const Time& t);

// Reads "YYYY-MM-DD[T ]HH:MM:SS[.fraction][zone]" where the zone is "Z" or a
// signed offset of hours with optional ":MM" (or "MM") and then ":SS".
// Without a zone the text is a wall clock of the process's local zone.
Error ParseTimestamp(std::string_view text, Time* out);

// The decimal number that `f` prints as, as a 64-bit float (3.14f -> 3.14).
double Float32AsDecimal(float f);

}  // namespace platform::sql
