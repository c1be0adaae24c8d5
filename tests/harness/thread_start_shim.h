// Drives thread_start_shim.c from a test program that links it: the next
// thread starts of the process pass ('p') or fail ('f') in the order of a
// pattern, and the starts after it pass.
//
//   ThreadStartPattern starts;
//   starts.Next("pf");  // the next start passes, the one after fails
//
// One at a time; the pattern is removed when it goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tests {

class ThreadStartPattern {
 public:
  ThreadStartPattern() {
    static const std::string path = [] {
      std::string file =
          std::filesystem::temp_directory_path() / ("thread_starts_" + std::to_string(getpid()));
      // Read by the shim at every thread start; set before the first pattern.
      setenv("PUMTRA_THREAD_START_PATTERN", file.c_str(), 1);
      return file;
    }();
    path_ = path;
  }
  ~ThreadStartPattern() { std::filesystem::remove(path_); }

  void Next(const std::string& pattern) { std::ofstream(path_) << pattern; }

 private:
  std::string path_;
};

}  // namespace tests
