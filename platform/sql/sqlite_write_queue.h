// The writers of one SQLite database file in this process, taking turns.
// Each turn carries every write that is waiting when the turn begins: the
// first of them (the leader) runs the whole group on its own connection,
// so that one commit, and one sync, serves them all, and the others wait
// until the leader has run their statements and made them durable. A write
// that finds nobody waiting is a group of one and runs at once. The sync of
// a group runs after its turn has passed on, so that the next group's
// statements run while the disk takes the previous group's pages, and the
// log is copied back into the file by the file's checkpointer, not by the
// commits.
//
//   SqliteWriteQueue::Write w(query, args);
//   queue->Run(&w, [&](std::span<SqliteWriteQueue::Write* const> group) { RunGroup(group); },
//              [&] { return SyncLog(); });
//   if (w.err) return w.err;
//
// Thread-safe. Run() returns only once the group that holds the write has
// been run and synced.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error/error.h"
#include "platform/sql/sqlite_checkpointer.h"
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

  // Runs one group, in order of arrival, filling in each write's outcome;
  // called while the file's turn is held.
  using GroupRunner = std::function<void(std::span<Write* const> group)>;
  // Makes what a group committed durable; called once the turn has passed
  // on, before any write of the group is done. Its error becomes the outcome
  // of every write of the group that had succeeded.
  using GroupSyncer = std::function<Error()>;

  // The most writes that one group carries.
  static constexpr size_t kMaxGroup = 256;

  explicit SqliteWriteQueue(std::string file) : checkpointer_(std::move(file), turn_) {}

  // The queue of the database file `file`, shared by every connection of the
  // process that writes to it.
  static std::shared_ptr<SqliteWriteQueue> ForFile(std::string_view file);

  // Queues `write`; when it leads its group, runs the group with `run`, then
  // syncs it with `sync`.
  void Run(Write* write, const GroupRunner& run, const GroupSyncer& sync);

  // The number of writes queued now, a running group's included (not one
  // whose statements have run and that waits for its sync).
  size_t Waiting() {
    std::lock_guard<std::mutex> l(mu_);
    return waiting_.size();
  }

  // The file's turn, for a write that runs outside the queue: no group runs
  // while it is held. The holder syncs what it wrote after releasing it.
  std::unique_lock<std::mutex> Turn() { return std::unique_lock<std::mutex>(turn_); }

  // A commit to the file has left `log_pages` pages in its write-ahead log.
  void Committed(int log_pages) { checkpointer_.Committed(log_pages); }

 private:
  std::mutex mu_;
  std::deque<Write*> waiting_;  // guarded by mu_; the front leads
  std::mutex turn_;             // held while a group, an outside write or a checkpoint's end runs
  SqliteCheckpointer checkpointer_;  // last: stops before the turn goes
};

}  // namespace platform::sql
