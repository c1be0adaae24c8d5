// A file-name pattern with POSIX strftime conversions ("app.log.%Y%m%d%H%M"),
// compiled once and then formatted for many times. Every "%" followed by a
// character is a conversion, "%%" giving a "%"; a conversion that POSIX
// strftime does not define, or a "%" ending the pattern, is refused.
//
//   StrftimePattern p;
//   platform::Error err = StrftimePattern::Compile("x.%Y", &p);
//   std::string name = p.Format(tm);  // "x.2026"
//
// A compiled pattern is immutable and may be shared by threads.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::logfile {

class StrftimePattern {
 public:
  // Fails with a text beginning "invalid strftime pattern".
  static Error Compile(std::string_view pattern, StrftimePattern* out);

  // The pattern with the conversions of `tm` (C locale) filled in.
  std::string Format(const std::tm& tm) const;

  // A glob(7) pattern matching every name the pattern can produce: each
  // conversion becomes "*", runs of "*" merged into one.
  const std::string& Glob() const { return glob_; }

 private:
  // Literal text, or a conversion when `conversion` is not 0.
  struct Segment {
    std::string literal;
    char conversion = 0;
  };
  std::vector<Segment> segments_;
  std::string glob_;
};

}  // namespace platform::logfile
