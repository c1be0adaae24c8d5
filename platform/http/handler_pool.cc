#include "platform/http/handler_pool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace platform::http {
namespace {

constexpr uint64_t kRingSlots = 4096;
// How long a task may wait while threads sleep before the monitor wakes one.
constexpr long kMonitorTickNanos = 100'000;

// Sleeps while `*word` holds `expected`, at most `timeout_nanos` when given.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, long timeout_nanos = -1) {
  timespec timeout{0, timeout_nanos};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
          timeout_nanos < 0 ? nullptr : &timeout, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr,
          0);
}

}  // namespace

HandlerPool::HandlerPool(size_t threads)
    : size_(static_cast<int>(threads)),
      mask_(kRingSlots - 1),
      ring_(std::make_unique<Slot[]>(kRingSlots)) {
  for (uint64_t i = 0; i < kRingSlots; ++i) ring_[i].turn.store(i, std::memory_order_relaxed);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  monitor_ = std::thread([this] { Monitor(); });
}

HandlerPool::~HandlerPool() { Stop(); }

void HandlerPool::Post(Task task) {
  if (stopped_.load()) return;
  if (!TryPushRing(task)) {
    std::lock_guard<std::mutex> lock(overflow_mu_);
    overflow_.push_back(std::move(task));
    overflow_pushed_.fetch_add(1);
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (stopped_.load()) {
    // Stop may have emptied the queue before this task arrived.
    Task dropped;
    while (TryTake(&dropped)) dropped = nullptr;
    return;
  }
  int sleeping = sleepers_.load();
  if (sleeping == 0) return;
  // The threads awake take the task unless they are all busy and the
  // backlog grows; if they are busy because they block, the monitor steps in.
  auto awake = static_cast<uint64_t>(size_ - sleeping);
  if (awake == 0 || Posted() - Taken() > 2 * awake) WakeOne();
}

void HandlerPool::Stop() {
  stopped_.store(true);
  wake_epoch_.fetch_add(1);
  FutexWake(&wake_epoch_, INT_MAX);
  monitor_epoch_.fetch_add(1);
  FutexWake(&monitor_epoch_, 1);
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  if (monitor_.joinable()) monitor_.join();
  // What the dropped tasks hold is released here, while it is still alive.
  Task dropped;
  while (TryTake(&dropped)) dropped = nullptr;
}

void HandlerPool::Work() {
  Task task;
  while (Take(&task)) {
    task();
    task = nullptr;
  }
}

bool HandlerPool::Take(Task* task) {
  for (;;) {
    if (stopped_.load()) return false;
    if (TryTake(task)) return true;
    uint32_t epoch = wake_epoch_.load();
    sleepers_.fetch_add(1);
    // A post that counts this thread as awake leaves its task to it: look
    // again now that the count says asleep.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool took = TryTake(task);
    if (!took && !stopped_.load()) FutexWait(&wake_epoch_, epoch);
    sleepers_.fetch_sub(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (monitor_parked_.load()) {
      monitor_epoch_.fetch_add(1);
      FutexWake(&monitor_epoch_, 1);
    }
    if (took) return true;
  }
}

void HandlerPool::Monitor() {
  uint64_t posted_at_last_tick = Posted();
  while (!stopped_.load()) {
    uint32_t epoch = monitor_epoch_.load();
    if (sleepers_.load() == size_ && Posted() == Taken()) {
      // Everything sleeps: so does the monitor, until a worker wakes.
      monitor_parked_.store(true);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      if (sleepers_.load() == size_ && Posted() == Taken() && !stopped_.load()) {
        FutexWait(&monitor_epoch_, epoch);
      }
      monitor_parked_.store(false);
    } else {
      FutexWait(&monitor_epoch_, epoch, kMonitorTickNanos);
      if (Taken() < posted_at_last_tick && sleepers_.load() > 0) WakeOne();
    }
    posted_at_last_tick = Posted();
  }
}

void HandlerPool::WakeOne() {
  wake_epoch_.fetch_add(1);
  FutexWake(&wake_epoch_, 1);
}

uint64_t HandlerPool::Posted() const { return push_at_.load() + overflow_pushed_.load(); }

uint64_t HandlerPool::Taken() const { return take_at_.load() + overflow_taken_.load(); }

bool HandlerPool::TryTake(Task* task) {
  if (TryTakeRing(task)) return true;
  if (overflow_pushed_.load() == overflow_taken_.load()) return false;
  std::lock_guard<std::mutex> lock(overflow_mu_);
  if (overflow_.empty()) return false;
  *task = std::move(overflow_.front());
  overflow_.pop_front();
  overflow_taken_.fetch_add(1);
  return true;
}

// A slot whose turn equals the claim position is free for the producer that
// claims it; once filled, its turn is position + 1, which the consumer
// claiming that position waits for; emptied, it becomes position + size.
bool HandlerPool::TryPushRing(Task& task) {
  uint64_t at = push_at_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = ring_[at & mask_];
    uint64_t turn = slot.turn.load(std::memory_order_acquire);
    auto lag = static_cast<int64_t>(turn - at);
    if (lag == 0) {
      if (push_at_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        slot.task = std::move(task);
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

bool HandlerPool::TryTakeRing(Task* task) {
  uint64_t at = take_at_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = ring_[at & mask_];
    uint64_t turn = slot.turn.load(std::memory_order_acquire);
    auto lag = static_cast<int64_t>(turn - (at + 1));
    if (lag == 0) {
      if (take_at_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        *task = std::move(slot.task);
        slot.task = nullptr;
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
