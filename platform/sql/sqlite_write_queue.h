// The writers of one SQLite database file in this process, taking turns.
// Each turn carries every write that is waiting when the turn begins: the
// first of them (the leader) runs the whole group on its own connection,
// so that one commit, and one sync, serves them all, and the others wait
// until the leader has run their statements. A write that finds nobody
// waiting is a group of one and runs at once.
//
//   SqliteWriteQueue::Write w(query, args);
//   queue->Run(&w, [&](std::span<SqliteWriteQueue::Write* const> group) { RunGroup(group); });
//   if (w.err) return w.err;
//
// Thread-safe. Run() returns only once the group that holds the write has
// been run to its end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/error/error.h"
#include "platform/sql/value.h"

namespace platform::sql {

class SqliteWriteQueue {
 public:
  // One statement that writes, and its outcome, which the leader fills in.
  struct Write {
    Write(std::string_view query, std::span<const Value> args) : query(query), args(args) {}

    std::string_view query;
    std::span<const Value> args;
    Error err;
    int64_t rows_affected = 0;

   private:
    friend class SqliteWriteQueue;
    bool done = false;
    std::condition_variable ready;  // done, or this write now leads
  };

  // Runs one group, in order of arrival, filling in each write's outcome.
  using GroupRunner = std::function<void(std::span<Write* const> group)>;

  // The most writes that one group carries.
  static constexpr size_t kMaxGroup = 256;

  // The queue of the database file `file`, shared by every connection of the
  // process that writes to it.
  static std::shared_ptr<SqliteWriteQueue> ForFile(std::string_view file);

  // Queues `write`; when it leads its group, runs the group with `run`.
  void Run(Write* write, const GroupRunner& run);

  // The number of writes queued now, a running group's included.
  size_t Waiting() {
    std::lock_guard<std::mutex> l(mu_);
    return waiting_.size();
  }

  // The file's turn, for a write that runs outside the queue: no group runs
  // while it is held.
  std::unique_lock<std::mutex> Turn() { return std::unique_lock<std::mutex>(turn_); }

 private:
  std::mutex mu_;
  std::deque<Write*> waiting_;  // guarded by mu_; the front leads
  std::mutex turn_;             // held while a group or an outside write runs
};

}  // namespace platform::sql
