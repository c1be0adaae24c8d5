// Thread starts that fail at start-up, in the real service: the library
// preloaded into it (tests/fault_shim.c) fails the N-th thread start after
// the database's log is opened, which comes before the HTTP server starts.
#include <gtest/gtest.h>

#include <chrono>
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
};

// Starts the service with its `nth` thread start failing, counted from the
// process's start or, with `after_log`, from the log's opening, and waits
// until it answers a request or ends.
Outcome StartWithFailingThread(int nth, bool after_log = true) {
  ServiceOptions o;
  o.env = {
      {"LD_PRELOAD", PUMTRA_FAULT_SHIM},
      {after_log ? "PUMTRA_FAIL_THREAD_AFTER_LOG" : "PUMTRA_FAIL_THREAD", std::to_string(nth)}};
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
  outcome.status = outcome.served ? svc.Stop() : svc.process().Wait();
  std::string err = svc.process().Stderr();
  size_t end = err.find_last_not_of('\n');
  if (end != std::string::npos) {
    size_t begin = err.rfind('\n', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    outcome.last_line = err.substr(begin, end + 1 - begin);
  }
  return outcome;
}

// Each thread start of the start-up failing in turn ends the start with a
// message, never with an abort: a thread of the HTTP server with the plain
// logger's line naming it and status 1. Past the start-up's starts, the
// service serves.
TEST(ThreadStartTest, ThreadThatCannotStartEndsTheStartWithAMessage) {
  const std::regex server_fatal(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d cannot start (.+): Resource temporarily unavailable)");
  std::set<std::string> server_threads;
  for (int nth = 1; nth < 100; ++nth) {
    SCOPED_TRACE(nth);
    Outcome o = StartWithFailingThread(nth);
    if (o.served) break;
    EXPECT_NE(o.last_line, "");
    std::smatch match;
    if (std::regex_match(o.last_line, match, server_fatal)) {
      EXPECT_EQ(o.status, 1);
      server_threads.insert(match[1]);
    } else {
      EXPECT_EQ(o.status, 0) << o.last_line;  // a start that fails after the configuration
    }
  }
  EXPECT_EQ(server_threads, (std::set<std::string>{"the HTTP server", "a handler thread",
                                                   "the handler pool's monitor", "an I/O thread"}));
}

// The process's first thread waits for the stop signals; without it the
// start ends with the error line, as any start that cannot complete.
TEST(ThreadStartTest, SignalListenerThatCannotStartEndsTheStart) {
  Outcome o = StartWithFailingThread(1, /*after_log=*/false);
  EXPECT_FALSE(o.served);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.last_line.find("cannot start the signal listener: Resource temporarily unavailable"),
            std::string::npos)
      << o.last_line;
}

}  // namespace
}  // namespace tests
