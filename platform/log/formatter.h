// Line layouts of the process-wide logger. A Formatter turns one entry (its
// time, level, message and fields) into one finished line ending in "\n".
//
// Text layout: "time=... level=... msg=... name=value ...", the fields in
// ascending byte order of their names, "msg" left out when empty. A value made
// only of A-Z a-z 0-9 - . _ / @ ^ + (or empty) is written bare, any other
// quoted with Go's strconv.Quote escapes.
//
// JSON layout: one object whose members are the fields, "time", "msg" and
// "level", all strings, in ascending byte order of their names, with Go's
// HTML-safe string escaping (platform/json).
//
// In both, the time is local RFC 3339 with whole seconds, and a field named
// "time", "msg" or "level" is written as "fields.time" (and so on) so that it
// cannot hide the entry's own member.
//
// Formatters keep no state: Format may be called from any number of threads.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log/level.h"
#include "platform/time/time.h"

namespace platform::log {

// An entry's fields, ordered by name (byte order).
using Fields = std::map<std::string, std::string>;

// What a formatter receives for one line.
struct Record {
  Time time;
  Level level;
  std::string_view message;
  const Fields& fields;
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string Format(const Record& record) const = 0;
};

std::unique_ptr<Formatter> NewTextFormatter();
std::unique_ptr<Formatter> NewJSONFormatter();

}  // namespace platform::log
