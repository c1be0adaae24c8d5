// The threads that run handlers. Each task runs on one of a fixed number of
// threads, roughly in the order posted; a task may block for as long as it
// likes, which only takes its thread out of the pool meanwhile.
//
// Posting is the hand-off of every request from an I/O thread, and waking a
// sleeping thread costs several microseconds, more than a small handler
// takes. So the pool keeps no more threads awake than keep up:
//   - tasks pass through a ring of slots claimed with atomic counters (a
//     mutex-guarded list takes the overflow when the ring is full);
//   - a post wakes a sleeper only when no thread is awake or the backlog
//     outgrows the threads awake;
//   - a monitor, ticking while any thread is awake, wakes a sleeper whenever
//     a task has waited a whole tick (100 us): the threads awake are then
//     blocked in their handlers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::http {

class HandlerPool {
 public:
  using Task = std::function<void()>;

  explicit HandlerPool(size_t threads);
  // Stops and joins.
  ~HandlerPool();

  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Queues `task`; after Stop, drops it.
  void Post(Task task);

  // Drops the tasks not yet started and waits for the running ones to end.
  // Called from outside the pool.
  void Stop();

 private:
  struct Slot {
    std::atomic<uint64_t> turn;
    Task task;
  };

  void Work();
  void Monitor();
  // Takes a task, sleeping while there is none; false once the pool stops.
  bool Take(Task* task);
  bool TryTake(Task* task);
  bool TryPushRing(Task& task);
  bool TryTakeRing(Task* task);
  void WakeOne();
  // Tasks ever posted and ever taken, over ring and overflow.
  uint64_t Posted() const;
  uint64_t Taken() const;

  const int size_;
  const uint64_t mask_;
  std::unique_ptr<Slot[]> ring_;
  alignas(64) std::atomic<uint64_t> push_at_{0};
  alignas(64) std::atomic<uint64_t> take_at_{0};
  alignas(64) std::atomic<int> sleepers_{0};
  std::atomic<uint32_t> wake_epoch_{0};     // futex word of sleeping workers
  std::atomic<uint32_t> monitor_epoch_{0};  // futex word of the monitor
  std::atomic<bool> monitor_parked_{false};
  std::atomic<bool> stopped_{false};

  std::mutex overflow_mu_;
  std::deque<Task> overflow_;                 // guarded by overflow_mu_
  std::atomic<uint64_t> overflow_pushed_{0};  // written under overflow_mu_
  std::atomic<uint64_t> overflow_taken_{0};   // written under overflow_mu_

  std::vector<std::thread> threads_;
  std::thread monitor_;
};

}  // namespace platform::http
