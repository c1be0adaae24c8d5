/*
 * Carries an entry's line from formatting to the output. The formatter is read atomically and run
 * on the calling thread without the lock; only the output write holds mu_.
 */
#include "platform/log/logger.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace platform::log {

Logger::Logger() : level_(kInfo), formatter_(NewTextFormatter()), output_(StderrOutput()) {}

Logger& Logger::Std() {
  // Never destroyed: threads may log while the process exits.
  static Logger* const logger = new Logger();
  return *logger;
}

void Logger::SetFormatter(std::unique_ptr<Formatter> formatter) {
  std::lock_guard<std::mutex> lock(mu_);
  // A Write that already loaded the old formatter keeps it alive through its shared_ptr until it
  // is done.
  formatter_.store(std::move(formatter));
}

void Logger::SetOutput(std::shared_ptr<Output> output) {
  std::lock_guard<std::mutex> lock(mu_);
  output_ = std::move(output);
}

void Logger::Write(Level level, std::string_view message, const Fields& fields) {
  const std::string line = formatter_.load()->Format(Record{Time::Now(), level, message, fields});
  Error err;
  {
    std::lock_guard<std::mutex> lock(mu_);
    err = output_->Write(line);
  }
  // Standard error is where a failed write is reported; there is no further
  // place to report a failure of that.
  if (err)
    std::ignore = StderrOutput()->Write(platform::Format("Failed to write to log, %v\n", err));
}

Entry Entry::WithField(std::string name, std::string value) const {
  // Copies the whole map, so entries sharing the old one never see the change.
  auto fields = std::make_shared<Fields>(*fields_);
  (*fields)[std::move(name)] = std::move(value);
  Entry entry(*logger_);
  entry.fields_ = std::move(fields);
  return entry;
}

void Entry::Log(Level level, std::string message) const {
  if (logger_->Enabled(level)) Write(level, message);
  // The fault follows whether or not the level passed the filter.
  if (level == kPanic) Panic(std::move(message));
}

void Entry::Write(Level level, std::string_view message) const {
  logger_->Write(level, message, *fields_);
}

Entry NewEntry() { return Entry(Logger::Std()); }

void Exit(int status) {
  // A null argument flushes every C stream, since _Exit runs no exit handlers to do so.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace platform::log
