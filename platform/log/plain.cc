/*
 * Writes a timestamped line to standard error; PlainFatal ends the process after it.
 */
#include "platform/log/plain.h"

#include <cstdio>
#include <string>
#include <tuple>

#include "platform/log/logger.h"
#include "platform/log/output.h"
#include "platform/time/time.h"

namespace platform::log {

void PlainPrint(std::string_view text) {
  const Time::Civil now = Time::Now().Wall();
  // "YYYY/MM/DD HH:MM:SS " takes 20 bytes plus the terminator; snprintf truncates rather than
  // overflows.
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04d/%02d/%02d %02d:%02d:%02d ", now.year, now.month,
                now.day, now.hour, now.minute, now.second);
  std::string line(stamp);
  line.append(text);
  if (!line.ends_with('\n')) line.push_back('\n');
  std::ignore = StderrOutput()->Write(line);  // nowhere left to report a failure
}

void PlainFatal(std::string_view text) {
  PlainPrint(text);
  Exit(1);
}

}  // namespace platform::log
