// Runs a program as a child process with its standard output and error
// captured in files, for tests that check what a process writes and how it
// ends.
//
//   ChildProcess p = ChildProcess::Spawn({binary, "-c", path});
//   p.Signal(SIGINT);
//   int status = p.Wait();         // exit status, or 128 + signal number
//   std::string out = p.Stdout();
//
// Not thread-safe; one test owns one ChildProcess.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tests {

class ChildProcess {
 public:
  // Starts `argv[0]` with `argv` and the test's environment plus `env`
  // (a value of "" removes the variable). Aborts the test binary when the
  // program cannot be started.
  static ChildProcess Spawn(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();  // kills a child that is still running

  void Signal(int signo) const;
  // Waits for the end; the exit status, or 128 + signal for a killed child.
  // After `timeout` the child is killed and -1 is returned.
  int Wait(std::chrono::seconds timeout = std::chrono::seconds(30));
  bool Running();

  // What the child wrote so far.
  std::string Stdout() const;
  std::string Stderr() const;

  pid_t pid() const { return pid_; }

 private:
  ChildProcess(pid_t pid, std::string dir) : pid_(pid), dir_(std::move(dir)) {}
  pid_t pid_;
  std::string dir_;
  bool done_ = false;
  int status_ = -1;
};

// Runs a program to its end: exit status and both outputs.
struct ProcessResult {
  int status;
  std::string out;
  std::string err;
};
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {});

// A fresh scratch directory under the system's temporary directory, removed
// with all it holds when the test program exits normally (a crash leaves it
// for a look).
std::string MakeTempDir();
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace tests
