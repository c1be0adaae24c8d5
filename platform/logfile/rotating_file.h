// A log output that writes to files named by a strftime pattern from the
// current local time, switching files when the period of the rotation time
// ends or the current file has reached the rotation size, keeping a link to
// the current file and removing old files by age or by count.
//
//   std::shared_ptr<platform::logfile::RotatingFile> out;
//   platform::Error err = platform::logfile::RotatingFile::New(
//       "/var/log/app.log.%Y%m%d%H%M", {.LinkName = "/var/log/app.log"}, &out);
//   err = out->Write("one line\n");
//
// Nothing is opened until the first write. Write may be called from any
// thread; choosing, switching and writing files happen under one lock. Old
// files are removed on a thread of the writer's own, which its destructor
// waits for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error/error.h"
#include "platform/log/output.h"
#include "platform/logfile/strftime_pattern.h"

namespace platform::logfile {

struct Options {
  // Path of a symbolic link that is moved to each new file; empty: no link.
  std::string LinkName = {};
  // A file that holds at least this many bytes is not written to again; 0 or
  // less: no rotation by size.
  int64_t RotationSize = 0;
  // Number of log files kept; 0: no limit by count.
  uint64_t RotationCount = 0;
  // Files last modified this long ago or earlier are removed. Cannot be set
  // together with RotationCount; when neither is set it is 7 days.
  std::chrono::minutes MaxAge{0};
  // Length of the period one file covers, counted from 0001-01-01 00:00 on
  // the local wall clock; 0 or less: the time is not truncated.
  std::chrono::minutes RotationTime{0};
  // The current time; empty means the system clock.
  std::function<std::chrono::system_clock::time_point()> Clock = {};
};

class RotatingFile : public log::Output {
 public:
  // Fails when `pattern` does not compile ("invalid strftime pattern...") or
  // with "options MaxAge and RotationCount cannot be both set".
  static Error New(std::string_view pattern, Options options, std::shared_ptr<RotatingFile>* out);

  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;
  // Waits for pending removals and closes the current file.
  ~RotatingFile() override;

  // Writes `line` to the file of the current period, switching files first
  // when due. A failed rotation step (link, purge) is reported on standard
  // error and does not stop the write.
  Error Write(std::string_view line) override;

  // The name of the file being written, empty before the first write.
  std::string CurrentFileName() const;

 private:
  RotatingFile(StrftimePattern pattern, Options options);

  std::string BaseNameNow() const;
  Error SwitchFileIfDue();
  Error Rotate(const std::string& file_name);
  Error UpdateLink(const std::string& file_name);
  void Purge();
  void RemoveInBackground(std::vector<std::string> paths);
  void RemoveLoop();

  const StrftimePattern pattern_;
  const Options options_;

  mutable std::mutex mu_;  // guards the current file
  int fd_ = -1;
  std::string file_name_;
  std::string base_name_;
  uint64_t generation_ = 0;

  std::mutex removal_mu_;  // guards the removal queue
  std::condition_variable removal_cv_;
  std::deque<std::vector<std::string>> removals_;
  bool stopping_ = false;
  std::thread remover_;
};

}  // namespace platform::logfile
