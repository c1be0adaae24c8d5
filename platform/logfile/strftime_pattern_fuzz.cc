// Fuzz target of the rotating file's name pattern: a pattern from the input,
// compiled and formatted for an instant from the input (years 1 to 9999, as a
// clock can give). A name it produces must match its glob, through which old
// files are found, unless the pattern itself holds glob syntax ("[", "\").

#include <fnmatch.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/fuzz/input.h"
#include "platform/logfile/strftime_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::fuzz::Input in(data, size);
  constexpr uint64_t kFirstSecond = 62135596800;  // before 1970, of year 1
  constexpr uint64_t kSeconds = kFirstSecond + 253402300800;
  const std::time_t seconds = static_cast<std::time_t>(in.Value<uint64_t>() % kSeconds) -
                              static_cast<std::time_t>(kFirstSecond);
  std::tm tm{};
  if (gmtime_r(&seconds, &tm) == nullptr) std::abort();
  const std::string_view pattern = in.Rest();

  platform::logfile::StrftimePattern compiled;
  if (platform::logfile::StrftimePattern::Compile(pattern, &compiled)) return 0;
  const std::string name = compiled.Format(tm);
  if (pattern.find_first_of("[\\") == std::string_view::npos &&
      name.find('\0') == std::string::npos &&
      fnmatch(compiled.Glob().c_str(), name.c_str(), 0) != 0) {
    std::abort();
  }
  return 0;
}
