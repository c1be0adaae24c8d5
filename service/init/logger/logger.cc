/*
 * Applies the Log section of the configuration to the process-wide logger. The level and line
 * layout are set first, then the output is chosen by its exact name, and "file" builds a rotating
 * file writer. Because the level and layout are applied before the writer is made, a writer that
 * fails returns its error with them already in effect and the previous output kept.
 */
#include "service/init/logger/logger.h"

#include <chrono>
#include <memory>

#include "platform/log/logger.h"
#include "platform/logfile/rotating_file.h"
#include "service/logger/logger.h"

namespace service::init::logger {
namespace {

// The rotating writer for OutputFile: one file per period, named by the local
// time to the minute, with OutputFile as the link to the current one.
platform::Error NewFileOutput(const config::Log& c, std::shared_ptr<platform::log::Output>* out) {
  platform::logfile::Options options;
  options.LinkName = c.OutputFile;
  options.RotationSize = c.RotationSize;
  options.RotationCount = c.RotationCount;
  // MaxAge and RotationTime in the configuration count minutes.
  options.MaxAge = std::chrono::minutes(c.MaxAge);
  options.RotationTime = std::chrono::minutes(c.RotationTime);
  std::shared_ptr<platform::logfile::RotatingFile> file;
  platform::Error err =
      platform::logfile::RotatingFile::New(c.OutputFile + ".%Y%m%d%H%M", std::move(options), &file);
  if (err) return err;
  *out = std::move(file);
  return nullptr;
}

}  // namespace

platform::Error NewLogger(const config::Log& c, CleanupFunc* cleanup) {
  platform::log::Logger& std_logger = platform::log::Logger::Std();
  // The cast keeps only the low 32 bits of the 64-bit Level: -1 becomes 0xFFFFFFFF and 2^32+3
  // becomes 3.
  std_logger.SetLevel(static_cast<uint32_t>(c.Level));
  ::service::logger::SetFormatter(c.Format);

  std::shared_ptr<platform::log::Output> output;
  if (c.Output == "stdout") {
    output = platform::log::StdoutOutput();
  } else if (c.Output == "stderr") {
    output = platform::log::StderrOutput();
  } else if (c.Output == "file" && !c.OutputFile.empty()) {
    if (platform::Error err = NewFileOutput(c, &output)) return err;
  }
  // When no output was built (an unknown name, or "file" with an empty OutputFile), the current
  // one stays. The clean-up assigned after this is set only on success, so the early error return
  // leaves `*cleanup` as the caller had it.
  if (output) std_logger.SetOutput(std::move(output));

  *cleanup = [] {};
  return nullptr;
}

}  // namespace service::init::logger
