#include "platform/http/handler_pool.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread/start_thread.h"
#include "tests/harness/thread_start_shim.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(HandlerPoolTest, RunsEveryTaskOnceFromManyPosters) {
  constexpr int kPosters = 4, kTasksEach = 20000;  // more than the ring holds
  HandlerPool pool(4);
  ASSERT_EQ(ErrorText(pool.Start()), "");
  std::atomic<int> runs{0};
  std::promise<void> all_ran;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < kTasksEach; ++i) {
        pool.Post([&] {
          if (runs.fetch_add(1) + 1 == kPosters * kTasksEach) all_ran.set_value();
        });
      }
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_EQ(all_ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(runs.load(), kPosters * kTasksEach);
}

// Threads blocked in their tasks must not hold back the tasks behind them
// while other threads sleep: every one of these tasks waits for all the
// others, so they pass only if each gets a thread of its own.
TEST(HandlerPoolTest, BlockedTasksDoNotHoldBackOthers) {
  for (int blocked : {1, 2, 8}) {
    SCOPED_TRACE(blocked);
    HandlerPool pool(8);
    ASSERT_EQ(ErrorText(pool.Start()), "");
    Gate gate;
    for (int i = 0; i < blocked; ++i) pool.Post([&] { gate.Wait(); });
    ASSERT_TRUE(gate.AwaitWaiting(blocked));
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    pool.Post([&] { ran.set_value(); });
    if (blocked < 8) {
      EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
    } else {
      EXPECT_EQ(done.wait_for(200ms), std::future_status::timeout);  // the pool is bounded
    }
    gate.Open();
    done.wait();
  }
}

// A growing pool gives each blocked task a thread of its own up to its cap;
// beyond the cap, work queues.
TEST(HandlerPoolTest, GrowsPastBlockedTasksUpToItsCap) {
  struct Case {
    size_t core, max;
    int blocked;
    bool instant_runs;
  } cases[] = {{2, 64, 32, true}, {2, 8, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    HandlerPool pool(c.core, c.max);
    ASSERT_EQ(ErrorText(pool.Start()), "");
    Gate gate;
    for (int i = 0; i < c.blocked; ++i) pool.Post([&] { gate.Wait(); });
    ASSERT_TRUE(gate.AwaitWaiting(c.blocked));
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    pool.Post([&] { ran.set_value(); });
    if (c.instant_runs) {
      EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
      // It grows while fewer than the core threads are free.
      EXPECT_LE(pool.threads(), c.blocked + c.core);
    } else {
      EXPECT_EQ(done.wait_for(200ms), std::future_status::timeout);
      EXPECT_EQ(pool.threads(), c.max);
    }
    gate.Open();
    done.wait();
  }
}

int OsThreads() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

// The threads of this process once it has `expected` (a joined thread
// leaves the list a moment after the join), or after 1 s.
int AwaitOsThreads(int expected) {
  for (int i = 0; i < 200 && OsThreads() != expected; ++i) std::this_thread::sleep_for(5ms);
  return OsThreads();
}

// Waits up to 10 s, posting a task every 5 ms when `trickle`, for the pool to
// shrink to `threads`.
bool AwaitThreads(HandlerPool& pool, size_t threads, bool trickle) {
  for (auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    if (pool.threads() == threads) return true;
    if (trickle) pool.Post([] {});
  }
  return false;
}

// The threads a burst added retire once idle, also while a trickle of work
// goes on (it wakes the same few threads), and never below the core ones;
// the pool grows again for the next burst.
TEST(HandlerPoolTest, IdleThreadsRetireDownToTheCore) {
  constexpr size_t kCore = 2;
  constexpr int kBurst = 16;
  int os_threads_before = OsThreads();
  HandlerPool pool(kCore, 64, 100ms);
  ASSERT_EQ(ErrorText(pool.Start()), "");
  for (bool trickle : {false, true}) {
    SCOPED_TRACE(trickle);
    Gate gate;
    for (int i = 0; i < kBurst; ++i) pool.Post([&] { gate.Wait(); });
    ASSERT_TRUE(gate.AwaitWaiting(kBurst));
    EXPECT_GE(pool.threads(), size_t(kBurst));
    gate.Open();
    EXPECT_TRUE(AwaitThreads(pool, kCore, trickle)) << pool.threads() << " threads";
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pool.threads(), kCore);
  // The core threads and the monitor; the retired threads have ended.
  EXPECT_EQ(OsThreads(), os_threads_before + int(kCore) + 1);
}

int Nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

// The nice value of the thread that runs a task posted to `pool`.
int NiceOfATask(HandlerPool& pool) {
  std::promise<int> nice;
  pool.Post([&] { nice.set_value(Nice()); });
  return nice.get_future().get();
}

// Whether the process holds CAP_SYS_NICE in its permitted set (root does).
bool HoldsSysNice() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return syscall(SYS_capget, &header, data) == 0 && (data[0].permitted & (1u << CAP_SYS_NICE));
}

// Whether a thread of the process may take back the normal nice value once
// it has raised its own.
bool MayLowerNice() {
  rlimit nice_limit;
  return HoldsSysNice() || (getrlimit(RLIMIT_NICE, &nice_limit) == 0 &&
                            nice_limit.rlim_cur >= static_cast<rlim_t>(20 - NormalNice()));
}

// Threads started by a thread of lowered priority (a handler's in a long
// task) start at the normal priority, also those that the pool's monitor
// adds later.
TEST(HandlerPoolTest, ThreadsStartAtTheNormalPriority) {
  if (!MayLowerNice()) GTEST_SKIP() << "the process may not lower a nice value";
  HandlerPool pool(1, 8);
  std::thread lowered([&] {
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10), 0);
    ASSERT_EQ(ErrorText(pool.Start()), "");
  });
  lowered.join();
  EXPECT_EQ(NiceOfATask(pool), NormalNice());
  Gate gate;
  pool.Post([&] { gate.Wait(); });  // the core thread blocks: the monitor adds one
  ASSERT_TRUE(gate.AwaitWaiting(1));
  EXPECT_EQ(NiceOfATask(pool), NormalNice());
  gate.Open();
}

// Sets whether the calling thread, and the threads it starts from now on,
// may lower a nice value (CAP_SYS_NICE, where the process has it).
void AllowRaisingPriority(bool allow) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
  if (allow) {
    data[0].effective |= data[0].permitted & (1u << CAP_SYS_NICE);
  } else {
    data[0].effective &= ~(1u << CAP_SYS_NICE);
  }
  ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

// A task that runs long on a core yields its core to the others until it
// ends; the tasks after it run at normal priority, on the same thread where
// the thread may raise its priority again, else on another thread (the
// nice limit is 0 here, so only the capability allows it). A task that
// sleeps as long keeps its priority.
TEST(HandlerPoolTest, LongTasksYieldTheCoreUntilTheyEnd) {
  rlimit nice_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NICE, &nice_limit), 0);
  const rlimit no_raising{0, nice_limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NICE, &no_raising), 0);
  for (bool privileged : {true, false}) {
    if (privileged && !HoldsSysNice()) continue;
    SCOPED_TRACE(privileged);
    HandlerPool pool(1, 8);
    AllowRaisingPriority(privileged);
    ASSERT_EQ(ErrorText(pool.Start()), "");
    AllowRaisingPriority(true);
    struct Seen {
      int nice;
      int tid;
    };
    auto run = [&](std::function<void()> work) {
      std::promise<Seen> seen;
      pool.Post([&] {
        work();
        seen.set_value({Nice(), static_cast<int>(syscall(SYS_gettid))});
      });
      return seen.get_future().get();
    };
    Seen spun = run([] {
      // Until the pool lowers this thread's priority, for at most 5 s of CPU.
      timespec cpu{};
      while (Nice() == 0 && cpu.tv_sec < 5) clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    });
    EXPECT_GT(spun.nice, 0);
    Seen after = run([] {});
    EXPECT_EQ(after.nice, 0);
    if (privileged) {
      EXPECT_EQ(after.tid, spun.tid);
    } else {
      EXPECT_NE(after.tid, spun.tid);
    }
    Seen slept = run([] { std::this_thread::sleep_for(200ms); });
    EXPECT_EQ(slept.nice, 0);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NICE, &nice_limit), 0);
}

// Whether `pool` drops what is posted to it now: a dropped task, and what it
// holds, is destroyed at once.
bool DropsPosts(HandlerPool& pool) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  pool.Post([held] {});
  held.reset();
  return watch.expired();
}

// A start that cannot start all its threads stops those it started and
// says which one failed.
TEST(HandlerPoolTest, StartFailsWhenOneOfItsThreadsCannotStart) {
  const struct {
    std::string pattern, error;
  } cases[] = {
      {"f", "cannot start a handler thread: Resource temporarily unavailable"},
      {"pf", "cannot start a handler thread: Resource temporarily unavailable"},
      {"ppf", "cannot start the handler pool's monitor: Resource temporarily unavailable"},
  };
  tests::ThreadStartPattern starts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    int os_threads_before = OsThreads();
    HandlerPool pool(2, 8);
    starts.Next(c.pattern);
    EXPECT_EQ(ErrorText(pool.Start()), c.error);
    EXPECT_EQ(AwaitOsThreads(os_threads_before), os_threads_before);
    EXPECT_TRUE(DropsPosts(pool));
  }
}

// With no thread left (here: no core threads, and the one spare retired),
// a task posted gets a thread; when none can start, its refusal runs
// instead, and the next task tries again.
TEST(HandlerPoolTest, TaskWithNoThreadLeftGetsOneOrIsRefused) {
  tests::ThreadStartPattern starts;
  HandlerPool pool(0, 4, 10ms);
  ASSERT_EQ(ErrorText(pool.Start()), "");
  struct Outcome {
    std::promise<void> ran, refused;
  };
  auto post = [&](Outcome* outcome) {
    pool.Post([outcome] { outcome->ran.set_value(); }, [outcome] { outcome->refused.set_value(); });
  };
  for (bool fail : {false, true, false}) {
    SCOPED_TRACE(fail);
    ASSERT_TRUE(AwaitThreads(pool, 0, false));
    if (fail) starts.Next("f");
    Outcome outcome;
    post(&outcome);
    std::future<void> expected = fail ? outcome.refused.get_future() : outcome.ran.get_future();
    std::future<void> other = fail ? outcome.ran.get_future() : outcome.refused.get_future();
    ASSERT_EQ(expected.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.wait_for(0s), std::future_status::timeout);
  }
}

// Threads that cannot be added leave the work to the threads running: the
// task waits for one, and is not refused.
TEST(HandlerPoolTest, TaskWaitsForTheThreadsRunningWhenNoneCanBeAdded) {
  tests::ThreadStartPattern starts;
  HandlerPool pool(1, 8);
  ASSERT_EQ(ErrorText(pool.Start()), "");
  Gate gate;
  pool.Post([&] { gate.Wait(); });
  ASSERT_TRUE(gate.AwaitWaiting(1));
  starts.Next(std::string(200, 'f'));
  std::promise<void> ran;
  std::atomic<bool> refused{false};
  pool.Post([&] { ran.set_value(); }, [&] { refused = true; });
  std::this_thread::sleep_for(50ms);  // the monitor tries to add threads meanwhile
  gate.Open();
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(refused);
}

TEST(HandlerPoolTest, StopDropsQueuedTasksAndWaitsForRunningOnes) {
  HandlerPool pool(1);
  ASSERT_EQ(ErrorText(pool.Start()), "");
  Gate gate;
  std::atomic<bool> first_done{false};
  pool.Post([&] {
    gate.Wait();
    first_done = true;
  });
  ASSERT_TRUE(gate.AwaitWaiting(1));
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  std::atomic<bool> queued_ran{false};
  pool.Post([&queued_ran, held] { queued_ran = true; });
  held.reset();

  std::thread stopper([&] { pool.Stop(); });
  while (!DropsPosts(pool)) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(first_done);
  gate.Open();
  stopper.join();
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(queued_ran);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace platform::http
