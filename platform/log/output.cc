/*
 * Writes log lines to a file descriptor, looping until the whole line is out; standard output and
 * standard error each get one shared instance.
 */
#include "platform/log/output.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform::log {
namespace {

class FileDescriptorOutput final : public Output {
 public:
  FileDescriptorOutput(int fd, const char* name) : fd_(fd), name_(name) {}

  Error Write(std::string_view line) override {
    while (!line.empty()) {
      const ssize_t n = ::write(fd_, line.data(), line.size());
      if (n < 0) {
        // An interrupted call wrote nothing and is retried; after a short write the loop continues
        // from what remains.
        if (errno == EINTR) continue;
        std::string reason = std::strerror(errno);
        // Lowercases the first letter so the reason reads like the rest of the message.
        if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
        return NewError("write " + std::string(name_) + ": " + reason);
      }
      line.remove_prefix(static_cast<size_t>(n));
    }
    return nullptr;
  }

 private:
  int fd_;
  const char* name_;
};

}  // namespace

std::shared_ptr<Output> StdoutOutput() {
  // Built once on the first call; every later call returns the same object.
  static const auto output = std::make_shared<FileDescriptorOutput>(STDOUT_FILENO, "/dev/stdout");
  return output;
}

std::shared_ptr<Output> StderrOutput() {
  static const auto output = std::make_shared<FileDescriptorOutput>(STDERR_FILENO, "/dev/stderr");
  return output;
}

}  // namespace platform::log
