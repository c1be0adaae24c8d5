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
#include <thread>
#include <vector>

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
    SCOPED_TRACE(privileged);
    AllowRaisingPriority(privileged);
    HandlerPool pool(1, 8);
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

TEST(HandlerPoolTest, StopDropsQueuedTasksAndWaitsForRunningOnes) {
  HandlerPool pool(1);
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
