// Where finished log lines go. The logger calls Write once per line, under
// its lock, so an Output need not guard itself against concurrent lines from
// the same logger.
#pragma once

#include <memory>
#include <string_view>

#include "platform/error/error.h"

namespace platform::log {

class Output {
 public:
  virtual ~Output() = default;
  // Writes one finished line (ending in "\n") in one piece; an error when
  // the line could not be written whole.
  virtual Error Write(std::string_view line) = 0;
};

// The process's standard output / standard error, written unbuffered.
std::shared_ptr<Output> StdoutOutput();
std::shared_ptr<Output> StderrOutput();

}  // namespace platform::log
