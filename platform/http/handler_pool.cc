#include "platform/http/handler_pool.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <tuple>
#include <utility>

#include "platform/blocking/blocking.h"
#include "platform/thread/start_thread.h"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kRingSlots = 4096;
// How long a task may wait while threads sleep before the monitor wakes one.
constexpr long kMonitorTickNanos = 100'000;
// How long a thread must spend in one task, running or asleep, to count as
// blocked: far above what a handler that does not block takes. Not much
// lower: point reads on a server database take a few milliseconds under
// load, and a pool that grows past the database pool's idle connections
// makes the database pool open and close a connection per request.
constexpr auto kBlockedAfter = std::chrono::milliseconds(10);
// A task that has lasted this long is watched: from then on the scheduler's
// statistics of its thread are read whenever they could settle whether it
// is blocked or long.
constexpr auto kWatchAfter = std::chrono::milliseconds(2);
// A task that has run this long on a core is long: its thread yields to
// the others (a nice value of kLongTaskNice) until the task ends, so that a
// few heavy requests leave the cores to the many cheap ones. Far above what
// a request that does not scan or decode megabytes takes.
constexpr auto kLongTaskAfter = std::chrono::milliseconds(50);
constexpr int kLongTaskNice = 19;

constexpr uint64_t kOneRunning = uint64_t{1} << 32;
constexpr uint64_t kOneSleeping = 1;
int Running(uint64_t census) { return static_cast<int>(census >> 32); }
int Sleeping(uint64_t census) { return static_cast<int>(census & 0xffff'ffff); }

// Sleeps while `*word` holds `expected`, at most `timeout_nanos` when given.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, long timeout_nanos = -1) {
  timespec timeout{0, timeout_nanos};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
          timeout_nanos < 0 ? nullptr : &timeout, nullptr, 0);
}

// Sleeps while `*word` holds `expected`, until `deadline` at the latest.
void FutexWaitUntil(std::atomic<uint32_t>* word, uint32_t expected, Clock::time_point deadline) {
  auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
  timespec at{static_cast<time_t>(since_epoch.count() / 1'000'000'000),
              static_cast<long>(since_epoch.count() % 1'000'000'000)};
  // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock, the
  // clock of steady_clock.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET_PRIVATE, expected, &at,
          nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr,
          0);
}

// Thread `tid`'s time on a core and time runnable but waiting for one, from
// the scheduler's statistics ("<on cpu ns> <waiting ns> <slices>"), read
// through `*fd`, which is opened on first use and kept; zero where the
// kernel keeps none.
struct SchedTimes {
  std::chrono::nanoseconds on_core{0}, waiting{0};
};
SchedTimes ReadSchedTimes(int tid, int* fd) {
  if (*fd < 0) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    *fd = open(path, O_RDONLY | O_CLOEXEC);
    if (*fd < 0) return {};
  }
  char text[96];
  ssize_t n = pread(*fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  text[n] = 0;
  char* end = nullptr;
  SchedTimes times;
  times.on_core = std::chrono::nanoseconds(std::strtoull(text, &end, 10));
  times.waiting = std::chrono::nanoseconds(std::strtoull(end, nullptr, 10));
  return times;
}

}  // namespace

HandlerPool::HandlerPool(size_t core_threads, size_t max_threads,
                         std::chrono::nanoseconds idle_timeout)
    : core_threads_(static_cast<int>(core_threads)),
      max_threads_(static_cast<int>(std::max(core_threads, max_threads))),
      idle_timeout_(idle_timeout),
      normal_nice_(NormalNice()),
      mask_(kRingSlots - 1),
      ring_(std::make_unique<Slot[]>(kRingSlots)) {
  for (uint64_t i = 0; i < kRingSlots; ++i) ring_[i].turn.store(i, std::memory_order_relaxed);
}

Error HandlerPool::Start() {
  workers_.reserve(static_cast<size_t>(core_threads_));
  Error err;
  for (int i = 0; i < core_threads_ && !err; ++i) err = AddThread();
  if (!err)
    err = StartThread(
        "the handler pool's monitor", [this] { Monitor(); }, &monitor_);
  if (err) Stop();
  return err;
}

HandlerPool::~HandlerPool() { Stop(); }

HandlerPool::Worker::~Worker() {
  if (stat_fd >= 0) close(stat_fd);
}

size_t HandlerPool::threads() const { return static_cast<size_t>(Running(census_.load())); }

void HandlerPool::Post(Task task, Task refuse) {
  if (stopped_.load()) return;
  Job job{std::move(task), std::move(refuse)};
  if (!TryPushRing(job)) {
    std::lock_guard<std::mutex> lock(overflow_mu_);
    overflow_.push_back(std::move(job));
    overflow_pushed_.fetch_add(1);
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (stopped_.load()) {
    // Stop may have emptied the queue before this task arrived.
    Job dropped;
    while (TryTake(&dropped)) dropped = Job();
    return;
  }
  uint64_t census = census_.load();
  int sleeping = Sleeping(census);
  if (sleeping == 0) {
    // With no thread at all, the task waits for the monitor to start one.
    if (Running(census) == 0) WakeMonitorIfParked();
    return;
  }
  // The free threads awake take the task unless they are all busy and the
  // backlog grows; if they are busy because they block, the monitor steps in.
  int free_awake = Running(census) - sleeping - blocked_.load(std::memory_order_relaxed);
  if (free_awake <= 0 || Posted() - Taken() > 2 * static_cast<uint64_t>(free_awake)) WakeOne();
}

void HandlerPool::Stop() {
  stopped_.store(true);
  {
    std::lock_guard<std::mutex> lock(idle_mu_);
    for (Worker* worker : idle_) {
      worker->woken.store(1);
      FutexWake(&worker->woken, 1);
    }
    idle_.clear();
  }
  monitor_epoch_.fetch_add(1);
  FutexWake(&monitor_epoch_, 1);
  if (monitor_.joinable()) monitor_.join();
  // The monitor has ended: nothing else starts threads or touches the records.
  for (const auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  // What the dropped tasks hold is released here, while it is still alive.
  Job dropped;
  while (TryTake(&dropped)) dropped = Job();
}

void HandlerPool::Work(Worker* self) {
  self->tid.store(static_cast<int>(syscall(SYS_gettid)));
  ScopedBlocking::InstallForThisThread(&self->marked_blocking);
  Job job;
  while (Take(self, &job)) {
    // Only this thread writes `runs`; the monitor reads it.
    self->runs.store(self->runs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    job.task();
    job = Job();
    self->runs.store(self->runs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // A thread that yielded during a long task takes its priority back, or,
    // where raising a priority needs a privilege the process lacks, leaves
    // the work to a thread of normal priority.
    bool restore_failed = false;
    {
      std::lock_guard<std::mutex> l(self->priority_mu);
      restore_failed = std::exchange(self->yielded, false) &&
                       setpriority(PRIO_PROCESS, self->tid.load(), normal_nice_) != 0;
    }
    if (restore_failed) {
      Retire(self, kOneRunning);
      return;
    }
  }
}

bool HandlerPool::Take(Worker* self, Job* job) {
  for (;;) {
    if (stopped_.load()) return false;
    if (TryTake(job)) return true;
    bool spare = Running(census_.load()) > core_threads_;
    {
      std::lock_guard<std::mutex> lock(idle_mu_);
      self->woken.store(0, std::memory_order_relaxed);
      idle_.push_back(self);
    }
    census_.fetch_add(kOneSleeping);
    // A post that counts this thread as awake leaves its task to it: look
    // again now that the count says asleep.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool took = TryTake(job);
    bool timed_out = false;
    if (!took && !stopped_.load()) timed_out = !AwaitWake(self, spare);
    if (self->woken.load(std::memory_order_acquire) == 0) {
      std::lock_guard<std::mutex> lock(idle_mu_);
      if (self->woken.load(std::memory_order_relaxed) == 0) {
        // Not woken: still on the stack. Retirements are decided under the
        // lock, one at a time, so that they stop at the core threads.
        idle_.erase(std::find(idle_.begin(), idle_.end(), self));
        if (timed_out && Running(census_.load()) > core_threads_) {
          Retire(self, kOneRunning + kOneSleeping);
          return false;
        }
      }
    }
    census_.fetch_sub(kOneSleeping);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    WakeMonitorIfParked();
    if (took) return true;
  }
}

bool HandlerPool::AwaitWake(Worker* self, bool spare) {
  Clock::time_point deadline = spare ? Clock::now() + idle_timeout_ : Clock::time_point::max();
  while (self->woken.load() == 0 && !stopped_.load()) {
    if (!spare) {
      FutexWait(&self->woken, 0);
    } else if (Clock::now() < deadline) {
      FutexWaitUntil(&self->woken, 0, deadline);
    } else {
      return false;
    }
  }
  return true;
}

void HandlerPool::WakeOne() {
  Worker* worker;
  {
    std::lock_guard<std::mutex> lock(idle_mu_);
    if (idle_.empty()) return;
    worker = idle_.back();
    idle_.pop_back();
    worker->woken.store(1, std::memory_order_release);
  }
  // The record outlives the pool's threads; at worst this wakes a later
  // sleeper of the same record, which sleeps again.
  FutexWake(&worker->woken, 1);
}

void HandlerPool::WakeMonitorIfParked() {
  if (monitor_parked_.load()) {
    monitor_epoch_.fetch_add(1);
    FutexWake(&monitor_epoch_, 1);
  }
}

void HandlerPool::Monitor() {
  uint64_t posted_at_last_tick = Posted();
  while (!stopped_.load()) {
    if (unjoined_.load() > 0) JoinExited();
    // A thread that yielded during a long task may have retired: its place
    // among the core threads is filled at once. Tasks that wait with no
    // thread to run them need one too, or, when none starts, a refusal.
    int running = Running(census_.load());
    uint64_t posted = Posted();
    bool waiting = posted != Taken();
    if (running < core_threads_ || (running == 0 && waiting)) {
      if (AddThread() && running == 0 && waiting) RefuseWaiting(posted);
    }
    uint32_t epoch = monitor_epoch_.load();
    auto all_asleep = [this] {
      uint64_t census = census_.load();
      return Sleeping(census) == Running(census) && Posted() == Taken() && unjoined_.load() == 0;
    };
    if (all_asleep()) {
      // Everything sleeps: so does the monitor, until a worker wakes.
      monitor_parked_.store(true);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      if (all_asleep() && !stopped_.load()) FutexWait(&monitor_epoch_, epoch);
      monitor_parked_.store(false);
    } else {
      FutexWait(&monitor_epoch_, epoch, kMonitorTickNanos);
      int blocked = CountBlocked();
      blocked_.store(blocked, std::memory_order_relaxed);
      if (Taken() < posted_at_last_tick) {
        uint64_t census = census_.load();
        if (Sleeping(census) > 0) {
          WakeOne();
        } else if (Running(census) - blocked < core_threads_ && Running(census) < max_threads_ &&
                   !stopped_.load()) {
          std::ignore = AddThread();  // the threads running take the work meanwhile
        }
      }
    }
    posted_at_last_tick = Posted();
  }
}

int HandlerPool::CountBlocked() {
  Clock::time_point now = Clock::now();
  int blocked = 0;
  for (const auto& worker : workers_) blocked += Blocking(*worker, now);
  return blocked;
}

bool HandlerPool::Blocking(Worker& worker, Clock::time_point now) {
  uint64_t runs = worker.runs.load(std::memory_order_relaxed);
  if (runs != worker.seen_runs) {
    worker.seen_runs = runs;
    worker.seen_at = now;
    worker.watching = false;
    worker.blocking = false;
    worker.long_task = false;
    return false;
  }
  if (runs % 2 == 0) return false;
  if (worker.marked_blocking.load(std::memory_order_relaxed)) return true;
  if (now - worker.seen_at < kWatchAfter) return false;
  int tid = worker.tid.load();
  if (tid != worker.stat_tid) {
    if (worker.stat_fd >= 0) close(worker.stat_fd);
    worker.stat_fd = -1;
    worker.stat_tid = tid;
  }
  if (!worker.watching) {
    SchedTimes times = ReadSchedTimes(tid, &worker.stat_fd);
    worker.watching = true;
    worker.watch_at = now;
    worker.on_core_at_watch = times.on_core;
    worker.waited_at_watch = times.waiting;
    worker.read_next = now + std::min<std::chrono::nanoseconds>(kBlockedAfter, kLongTaskAfter);
    return false;
  }
  if ((worker.blocking && worker.long_task) || now < worker.read_next) return worker.blocking;
  // Neither can be settled before the time that it still lacks has passed:
  // running and sleeping each add at most the time that passes.
  SchedTimes times = ReadSchedTimes(tid, &worker.stat_fd);
  auto in_task = now - worker.watch_at - (times.waiting - worker.waited_at_watch);
  auto on_core = times.on_core - worker.on_core_at_watch;
  worker.blocking = worker.blocking || in_task >= kBlockedAfter;
  if (!worker.long_task && on_core >= kLongTaskAfter) {
    worker.long_task = true;
    std::lock_guard<std::mutex> l(worker.priority_mu);
    if (worker.runs.load(std::memory_order_relaxed) == runs &&
        setpriority(PRIO_PROCESS, tid, kLongTaskNice) == 0) {
      worker.yielded = true;
    }
  }
  auto lacking = std::chrono::nanoseconds::max();
  if (!worker.blocking)
    lacking = std::min<std::chrono::nanoseconds>(lacking, kBlockedAfter - in_task);
  if (!worker.long_task)
    lacking = std::min<std::chrono::nanoseconds>(lacking, kLongTaskAfter - on_core);
  if (lacking != std::chrono::nanoseconds::max()) worker.read_next = now + lacking;
  return worker.blocking;
}

Error HandlerPool::AddThread() {
  Worker* worker = nullptr;
  for (const auto& record : workers_) {
    if (!record->thread.joinable()) {
      worker = record.get();
      break;
    }
  }
  if (!worker) worker = workers_.emplace_back(std::make_unique<Worker>()).get();
  worker->exited.store(false);
  census_.fetch_add(kOneRunning);
  Error err = StartThread(
      "a handler thread", [this, worker] { Work(worker); }, &worker->thread);
  if (err) census_.fetch_sub(kOneRunning);
  return err;
}

void HandlerPool::RefuseWaiting(uint64_t posted) {
  Job job;
  while (Taken() < posted && TryTake(&job)) {
    if (job.refuse) job.refuse();
    job = Job();
  }
}

void HandlerPool::Retire(Worker* self, uint64_t census_share) {
  census_.fetch_sub(census_share);
  self->exited.store(true);
  unjoined_.fetch_add(1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  WakeMonitorIfParked();
}

void HandlerPool::JoinExited() {
  for (const auto& worker : workers_) {
    if (worker->exited.load() && worker->thread.joinable()) {
      worker->thread.join();
      unjoined_.fetch_sub(1);
    }
  }
}

uint64_t HandlerPool::Posted() const { return push_at_.load() + overflow_pushed_.load(); }

uint64_t HandlerPool::Taken() const { return take_at_.load() + overflow_taken_.load(); }

bool HandlerPool::TryTake(Job* job) {
  if (TryTakeRing(job)) return true;
  if (overflow_pushed_.load() == overflow_taken_.load()) return false;
  std::lock_guard<std::mutex> lock(overflow_mu_);
  if (overflow_.empty()) return false;
  *job = std::move(overflow_.front());
  overflow_.pop_front();
  overflow_taken_.fetch_add(1);
  return true;
}

// A slot whose turn equals the claim position is free for the producer that
// claims it; once filled, its turn is position + 1, which the consumer
// claiming that position waits for; emptied, it becomes position + size.
bool HandlerPool::TryPushRing(Job& job) {
  uint64_t at = push_at_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = ring_[at & mask_];
    uint64_t turn = slot.turn.load(std::memory_order_acquire);
    auto lag = static_cast<int64_t>(turn - at);
    if (lag == 0) {
      if (push_at_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        slot.job = std::move(job);
        slot.turn.store(at + 1, std::memory_order_release);
        return true;
      }
    } else if (lag < 0) {
      return false;  // full
    } else {
      at = push_at_.load(std::memory_order_relaxed);
    }
  }
}

bool HandlerPool::TryTakeRing(Job* job) {
  uint64_t at = take_at_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = ring_[at & mask_];
    uint64_t turn = slot.turn.load(std::memory_order_acquire);
    auto lag = static_cast<int64_t>(turn - (at + 1));
    if (lag == 0) {
      if (take_at_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        *job = std::move(slot.job);
        slot.job = Job();
        slot.turn.store(at + mask_ + 1, std::memory_order_release);
        return true;
      }
    } else if (lag < 0) {
      return false;  // empty
    } else {
      at = take_at_.load(std::memory_order_relaxed);
    }
  }
}

}  // namespace platform::http
