// The process-wide leveled logger and its entries.
//
// Logger::Std() is the one logger of the process: level info, the text
// layout and standard error until set up otherwise. An Entry is an immutable
// set of named text fields bound to a logger; its write operations format the
// message only when the level passes, make the line with the logger's
// formatter on the calling thread, and hand the finished line to the output in
// one Write under the logger's one lock, so lines of concurrent threads never
// interleave. A line the output refuses is reported on standard error as
// "Failed to write to log, <reason>" and dropped.
//
//   platform::log::NewEntry().WithField("tag", "__main__").Infof("started %s", v);
//
// Thread-safe: the level is atomic; the formatter and output are replaced
// under the lock; entries are values that any thread may use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/error/fault.h"
#include "platform/fmt/format.h"
#include "platform/log/formatter.h"
#include "platform/log/level.h"
#include "platform/log/output.h"

namespace platform::log {

class Logger {
 public:
  // Level info, the text layout, standard error.
  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The process-wide logger; it lives until the process ends.
  static Logger& Std();

  // Any number is accepted; levels above it are filtered out.
  void SetLevel(uint32_t level) { level_.store(level, std::memory_order_relaxed); }
  uint32_t level() const { return level_.load(std::memory_order_relaxed); }
  bool Enabled(Level level) const { return static_cast<uint32_t>(level) <= this->level(); }

  void SetFormatter(std::unique_ptr<Formatter> formatter);
  void SetOutput(std::shared_ptr<Output> output);

  // Makes the line of an entry at the current time and writes it; does not
  // look at the level.
  void Write(Level level, std::string_view message, const Fields& fields);

 private:
  std::atomic<uint32_t> level_;
  std::mutex mu_;  // serialises output writes and replacements
  std::atomic<std::shared_ptr<const Formatter>> formatter_;
  std::shared_ptr<Output> output_;  // guarded by mu_
};

class Entry {
 public:
  explicit Entry(Logger& logger) : logger_(&logger), fields_(std::make_shared<const Fields>()) {}

  // A new entry with the field added, or replaced when the name is taken.
  Entry WithField(std::string name, std::string value) const;
  const Fields& fields() const { return *fields_; }

  template <class... A>
  void Tracef(std::string_view format, const A&... args) const {
    Logf(kTrace, format, args...);
  }
  template <class... A>
  void Debugf(std::string_view format, const A&... args) const {
    Logf(kDebug, format, args...);
  }
  template <class... A>
  void Infof(std::string_view format, const A&... args) const {
    Logf(kInfo, format, args...);
  }
  template <class... A>
  void Printf(std::string_view format, const A&... args) const {
    Logf(kInfo, format, args...);
  }
  template <class... A>
  void Warnf(std::string_view format, const A&... args) const {
    Logf(kWarning, format, args...);
  }
  template <class... A>
  void Errorf(std::string_view format, const A&... args) const {
    Logf(kError, format, args...);
  }
  // Writes the line when the fatal level passes, then ends the process with
  // status 1 in every case.
  template <class... A>
  [[noreturn]] void Fatalf(std::string_view format, const A&... args) const;
  // Writes the line, then raises a Fault with the message.
  template <class... A>
  [[noreturn]] void Panicf(std::string_view format, const A&... args) const {
    std::string message = platform::Format(format, args...);
    Write(kPanic, message);
    Panic(std::move(message));
  }

  // Writes `message` at `level` when the level passes; at panic level a Fault
  // with the message follows.
  void Log(Level level, std::string message) const;

 private:
  template <class... A>
  void Logf(Level level, std::string_view format, const A&... args) const {
    if (logger_->Enabled(level)) Write(level, platform::Format(format, args...));
  }
  void Write(Level level, std::string_view message) const;

  Logger* logger_;
  std::shared_ptr<const Fields> fields_;
};

// An entry of the process-wide logger without fields.
Entry NewEntry();

// Ends the process at once with `status`, as Go's os.Exit does: stdio buffers
// are flushed, no destructors or exit handlers run.
[[noreturn]] void Exit(int status);

template <class... A>
void Entry::Fatalf(std::string_view format, const A&... args) const {
  Logf(kFatal, format, args...);
  Exit(1);
}

}  // namespace platform::log
