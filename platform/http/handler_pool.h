// The threads that run handlers. A task may block for as long as it likes.
// The pool keeps `core_threads` threads; when tasks wait while the threads
// are taken by long tasks, it adds threads, up to `max_threads`, so that no
// task waits long behind others that block. Added threads retire after an
// idle spell, down to the core ones. Tasks start roughly in the order posted;
// beyond `max_threads` they queue.
//
// Posting is the hand-off of every request from an I/O thread, and waking a
// sleeping thread costs several microseconds, more than a small handler
// takes. So the pool keeps no more threads awake than keep up:
//   - tasks pass through a ring of slots claimed with atomic counters (a
//     mutex-guarded list takes the overflow when the ring is full);
//   - a post wakes a sleeper only when no free thread is awake or the backlog
//     outgrows the free threads awake. A thread is free unless blocked: in
//     one task for 10 ms, not counting the time it waited for a core (from
//     the scheduler's statistics), so that a pool that only lacks CPU does
//     not grow, or marked by its task as waiting (platform::ScopedBlocking);
//   - a monitor, ticking while any thread is awake, wakes a sleeper whenever
//     a task has waited a whole tick (100 us): the threads awake are then
//     blocked in their handlers. With no sleeper left and fewer free threads
//     than core ones, it starts a thread instead, one per tick;
//   - sleepers wait on a stack, the last to sleep woken first, so that the
//     threads a burst added stay asleep once it passes and reach the idle
//     time-out.
// A task that has run 50 ms on a core is long (a scan, a huge body): its
// thread's nice value is raised until the task ends, so that the cores go
// to the cheap tasks first and a few heavy ones do not slow every answer.
// The thread then takes its priority back, or, where that needs a privilege
// the process lacks, retires and leaves the work to the others. Threads are
// started only by Start and the monitor, at the process's normal priority
// (platform/thread/start_thread.h), never by a thread whose priority was raised.
//
// A thread that cannot be started (the system has none to spare) leaves the
// pool working with the threads it has; the next tick, or with no thread
// left the next post, tries again. With no thread left and none to start,
// the tasks waiting are refused: their refusals run instead, on the monitor.
//
//   HandlerPool pool(4, 64);
//   if (Error err = pool.Start()) return err;
//   pool.Post([] { Serve(); }, [] { AnswerUnavailable(); });
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/error/error.h"

namespace platform::http {

class HandlerPool {
 public:
  using Task = std::function<void()>;

  // The most threads a growing pool runs. Each handler that blocks holds a
  // thread, and the pool must outgrow every such handler that a busy service
  // meets at once (slow statements, waits for a database connection); the
  // database pool, not this cap, bounds the statements running. A thousand
  // threads cost a few tens of MiB of touched stack and stay far below the
  // system's limits on threads and memory mappings.
  static constexpr size_t kMaxThreads = 1024;
  // How long a thread beyond the core ones may sleep before it retires.
  static constexpr std::chrono::seconds kIdleTimeout{10};

  // A pool of `threads` threads that never grows.
  explicit HandlerPool(size_t threads) : HandlerPool(threads, threads) {}
  HandlerPool(size_t core_threads, size_t max_threads,
              std::chrono::nanoseconds idle_timeout = kIdleTimeout);
  // Stops and joins.
  ~HandlerPool();

  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // Starts the core threads and the monitor, once, before the first Post.
  // When one cannot be started, the pool is stopped and the error says why.
  Error Start();

  // Queues `task`; after Stop, drops it. `refuse`, when given, runs instead
  // of `task` when no thread is left to run it and none can be started; it
  // runs on the monitor and must not block.
  void Post(Task task, Task refuse = nullptr);

  // Drops the tasks not yet started and waits for the running ones to end.
  // Called from outside the pool.
  void Stop();

  // The threads running now, busy or asleep.
  size_t threads() const;

 private:
  struct Job {
    Task task;
    Task refuse;
  };
  struct Slot {
    std::atomic<uint64_t> turn;
    Job job;
  };

  // One thread's record. Records live as long as the pool: a retired
  // thread's record serves the next thread started, so that a late wake-up
  // can only reach a futex word that is still alive.
  struct Worker {
    std::thread thread;
    std::atomic<uint32_t> woken{0};  // futex word of its sleep; 1 once taken off the stack
    std::atomic<uint64_t> runs{0};   // tasks begun plus tasks ended: odd while one runs
    std::atomic<bool> exited{false};
    std::atomic<int> tid{0};
    // Set by the monitor once it has lowered the thread's priority for a
    // long task; the thread takes its priority back when the task ends.
    // Both under `priority_mu`, where the monitor lowers the priority only
    // while the task it timed still runs, so that no later task inherits it.
    std::mutex priority_mu;
    bool yielded = false;
    // Set while the thread's task says it waits (platform::ScopedBlocking).
    std::atomic<bool> marked_blocking{false};
    // The monitor's watch of the task running: `runs` when last changed and
    // when that was seen; once the task has lasted a while, the thread's time
    // on a core and waiting for one then, and when to read them next.
    uint64_t seen_runs = 0;
    std::chrono::steady_clock::time_point seen_at;
    bool watching = false;
    std::chrono::nanoseconds on_core_at_watch{0}, waited_at_watch{0};
    std::chrono::steady_clock::time_point watch_at, read_next;
    bool blocking = false;
    bool long_task = false;
    // The thread's statistics file, kept open while the record serves `stat_tid`.
    int stat_fd = -1;
    int stat_tid = 0;

    ~Worker();
  };

  void Work(Worker* self);
  void Monitor();
  // Takes a task, sleeping while there is none; false once the pool stops or
  // the thread retires.
  bool Take(Worker* self, Job* job);
  // Sleeps until woken or stopped; false when the idle time-out of a spare
  // thread passed first.
  bool AwaitWake(Worker* self, bool spare);
  void RemoveFromIdle(Worker* self);
  bool TryTake(Job* job);
  bool TryPushRing(Job& job);
  bool TryTakeRing(Job* job);
  void WakeOne();
  void WakeMonitorIfParked();
  Error AddThread();
  // Runs the refusals of the tasks waiting among the first `posted`, which
  // no thread can run; those posted later get a try of their own.
  void RefuseWaiting(uint64_t posted);
  // Takes the calling thread `self` out of the pool, its `census_share` of
  // the census with it, for the monitor to join; the thread then ends.
  void Retire(Worker* self, uint64_t census_share);
  void JoinExited();
  // Threads that have spent kBlockedAfter in one task, running or asleep.
  int CountBlocked();
  bool Blocking(Worker& worker, std::chrono::steady_clock::time_point now);
  // Tasks ever posted and ever taken, over ring and overflow.
  uint64_t Posted() const;
  uint64_t Taken() const;

  const int core_threads_;
  const int max_threads_;
  const std::chrono::nanoseconds idle_timeout_;
  // The priority a thread takes back after a long task.
  const int normal_nice_;
  const uint64_t mask_;
  std::unique_ptr<Slot[]> ring_;
  alignas(64) std::atomic<uint64_t> push_at_{0};
  alignas(64) std::atomic<uint64_t> take_at_{0};
  // Threads running (high half) and sleeping (low half), in one word so that
  // a thread can retire and leave its sleep at once.
  alignas(64) std::atomic<uint64_t> census_{0};
  std::atomic<int> blocked_{0};             // the monitor's last count
  std::atomic<uint32_t> monitor_epoch_{0};  // futex word of the monitor
  std::atomic<bool> monitor_parked_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<int> unjoined_{0};  // threads retired and not yet joined

  std::mutex idle_mu_;
  std::vector<Worker*> idle_;  // guarded by idle_mu_; the sleepers, the last to sleep at the back

  std::mutex overflow_mu_;
  std::deque<Job> overflow_;                  // guarded by overflow_mu_
  std::atomic<uint64_t> overflow_pushed_{0};  // written under overflow_mu_
  std::atomic<uint64_t> overflow_taken_{0};   // written under overflow_mu_

  // Written by Start, then by the monitor alone, then by Stop.
  std::vector<std::unique_ptr<Worker>> workers_;
  std::thread monitor_;
};

}  // namespace platform::http
