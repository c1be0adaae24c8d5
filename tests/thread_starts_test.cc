// Thread starts that fail, in the real service: the shim preloaded into it
// (harness/thread_start_shim.c) fails the starts that a pattern names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "tests/harness/child_process.h"
#include "tests/harness/http_client.h"
#include "tests/harness/service_process.h"

namespace tests {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  bool served = false;  // answered a request; else it ended
  int status = -1;
  std::string last_line;  // of standard error
  size_t starts = 0;      // thread starts up to the answer or the end
};

// Starts the service with the thread starts of `pattern` ('p' passes, 'f'
// fails), and waits until it answers a request or ends.
Outcome StartWithThreadStarts(const std::string& pattern) {
  std::string dir = MakeTempDir();
  std::string pattern_file = dir + "/thread_starts";
  WriteFile(pattern_file, pattern);
  ServiceOptions o;
  o.env = {{"LD_PRELOAD",
            std::string(std::getenv("PUMTRA_BINARY_DIR")) + "/tests/libthread_start_shim.so"},
           {"PUMTRA_THREAD_START_PATTERN", pattern_file}};
  ServiceProcess svc = ServiceProcess::Spawn(o);
  Outcome outcome;
  HttpClient client;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       svc.process().Running() && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(10ms)) {
    if (svc.Accepting() && client.Get(svc.url("/pumtra/pumtra/1")).status != 0) {
      outcome.served = true;
      break;
    }
  }
  outcome.starts =
      pattern.size() - (std::filesystem::exists(pattern_file) ? ReadFile(pattern_file).size() : 0);
  outcome.status = outcome.served ? svc.Stop() : svc.process().Wait();
  std::string err = svc.process().Stderr();
  size_t end = err.find_last_not_of('\n');
  size_t begin = end == std::string::npos ? 0 : err.rfind('\n', end);
  if (end != std::string::npos) {
    outcome.last_line = err.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
  }
  return outcome;
}

// The HTTP server's threads are the last that the start-up starts: making
// each of them fail in turn, from the last, ends the start with the plain
// logger's line naming the thread, and status 1, never with an abort.
TEST(ThreadStartTest, ServerThreadThatCannotStartEndsTheStartWithStatusOne) {
  Outcome all_pass = StartWithThreadStarts(std::string(200, 'p'));
  ASSERT_TRUE(all_pass.served) << all_pass.last_line;
  ASSERT_LT(all_pass.starts, 200u);
  const std::regex fatal(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d http: cannot start (.+): Resource temporarily unavailable)");
  std::set<std::string> failed;
  for (size_t failing = all_pass.starts; failing > 0; --failing) {
    SCOPED_TRACE(failing);
    Outcome o = StartWithThreadStarts(std::string(failing - 1, 'p') + "f");
    std::smatch match;
    if (!std::regex_match(o.last_line, match, fatal))
      break;  // a thread started before the server's
    EXPECT_FALSE(o.served);
    EXPECT_EQ(o.status, 1) << o.last_line;
    failed.insert(match[1]);
  }
  EXPECT_EQ(failed, (std::set<std::string>{"the HTTP server", "a handler thread",
                                           "the handler pool's monitor", "an I/O thread"}));
}

}  // namespace
}  // namespace tests
