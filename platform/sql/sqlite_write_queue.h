// The writers of one SQLite database file in this process, taking turns.
// A thread of the queue runs every write on one connection of its own, the
// file's writer, as soon as the write arrives and the file is free; a
// second thread makes what the writer committed durable (the log's sync)
// while the writer goes on, and only then is a write answered. Writes that
// arrive while a sync runs share one transaction, each under a savepoint of
// its own, that commits when no sync runs or has been open half as long as
// the last sync took: a sync then finds a commit ready when it ends and
// carries one or two, and the pages that all their writes change (index
// leaves, the table's last pages) reach the log once or twice a sync. A
// write that finds nothing running commits at once; none waits for others
// to come. The log is copied back into the file by the file's checkpointer,
// not by the commits. One connection for every write keeps its statements
// compiled and its pages cached.
//
//   SqliteWriteQueue::Write w(query, args);
//   queue->Run(&w);
//   if (w.err) return w.err;
//
// Thread-safe. Run() returns only once the write has been committed and
// synced, or has failed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error/error.h"
#include "platform/sql/sqlite_checkpointer.h"
#include "platform/sql/value.h"

namespace platform::sql {

class SqliteWriteQueue {
  using Clock = std::chrono::steady_clock;

 public:
  // One statement that writes, and its outcome, which the writer fills in.
  struct Write {
    Write(std::string_view query, std::span<const Value> args) : query(query), args(args) {}

    std::string_view query;
    std::span<const Value> args;
    Error err;
    int64_t rows_affected = 0;

   private:
    friend class SqliteWriteQueue;
    // Released once the outcome is final, outside the queue's lock: a write
    // woken while that lock is held would wait for it at once, and the writer
    // with it.
    std::binary_semaphore answered{0};
  };

  // The connection that runs the writes of the file. Add() and Commit()
  // are called on the queue's write thread while the file's turn is held.
  class Writer {
   public:
    virtual ~Writer() = default;
    // Runs `writes` in order of arrival after those added since the last
    // commit, in one transaction that stays open.
    virtual void Add(std::span<Write* const> writes) = 0;
    // Ends the transaction: every write added since the last commit then
    // holds its outcome, and what succeeded is committed.
    virtual void Commit() = 0;
    // Makes every commit so far durable. Called on the queue's sync thread,
    // also while the writer runs later writes.
    virtual Error SyncLog() = 0;
  };
  // Opens the writer of the file; called on the queue's write thread by the
  // first writes that find none open. An error fails those writes.
  using WriterOpener = std::function<Error(SqliteWriteQueue* queue, std::unique_ptr<Writer>* out)>;

  // The most writes that one commit carries.
  static constexpr size_t kMaxCommit = 256;

  SqliteWriteQueue(std::string file, WriterOpener open_writer);
  // Stops the queue's threads; no write may be queued any more.
  ~SqliteWriteQueue();

  SqliteWriteQueue(const SqliteWriteQueue&) = delete;
  SqliteWriteQueue& operator=(const SqliteWriteQueue&) = delete;

  // The queue of the database file `file`, shared by every connection of the
  // process that writes to it; made with `open_writer` when there is none.
  static std::shared_ptr<SqliteWriteQueue> ForFile(std::string_view file,
                                                   const WriterOpener& open_writer);

  // Queues `write` and returns once it has been committed and synced.
  void Run(Write* write);

  // The number of writes queued now that the writer has not taken yet.
  size_t Waiting() {
    std::lock_guard<std::mutex> l(mu_);
    return waiting_.size();
  }

  // The file's turn, for a write that runs outside the queue: the writer
  // holds it while its transaction is open.
  std::unique_lock<std::mutex> Turn() { return std::unique_lock<std::mutex>(turn_); }

  // A commit to the file has left `log_pages` pages in its write-ahead log.
  void Committed(int log_pages) { checkpointer_.Committed(log_pages); }

 private:
  void WriteLoop();
  void SyncLoop();
  // Gives each of `writes` its outcome (`err` where it has none of its own)
  // and wakes them: each may be gone as soon as it is woken.
  static void Answer(std::span<Write* const> writes, const Error& err);

  const WriterOpener open_writer_;
  std::mutex mu_;
  std::condition_variable queued_;     // a write was queued, a sync ended, or stop_ was set
  std::condition_variable committed_;  // writes were committed, or stop_ was set
  std::deque<Write*> waiting_;         // guarded by mu_: not yet run, in order of arrival
  std::vector<Write*> unsynced_;       // guarded by mu_: committed, not yet synced
  bool syncing_ = false;               // guarded by mu_: a sync runs
  Clock::duration commit_after_{};     // guarded by mu_: half as long as the last sync took
  bool stop_ = false;                  // guarded by mu_
  std::mutex turn_;  // held while a transaction, an outside write or a checkpoint's end runs
  std::unique_ptr<Writer> writer_;   // set and used by the write thread; SyncLog() by the other
  SqliteCheckpointer checkpointer_;  // stops before the turn and the writer go
  std::thread write_thread_;         // both started by the first write
  std::thread sync_thread_;
};

}  // namespace platform::sql
