#include "platform/http/handler_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
