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
// The queue opens its writer and starts its threads when it is made, on the
// thread that opens the file's first connection, so that a failure to
// start is that open's error. Once a sync of the file has failed, the
// pages it should have made durable may be lost while later syncs report
// success (the kernel reports a write-back error once): the writes it
// covered and every later write then fail, with one line on the plain
// logger saying why, until the process ends; reads go on.
//
//   std::shared_ptr<SqliteWriteQueue> queue;
//   if (Error err = SqliteWriteQueue::ForFile(path, open_writer, &queue)) return err;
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
    // Rolls back the transaction, when one is open: the writes added since
    // the last commit are left without an outcome.
    virtual void Discard() = 0;
    // Makes every commit so far durable. Called on the queue's sync thread,
    // also while the writer runs later writes.
    virtual Error SyncLog() = 0;
    // Set once the writer can no longer tell what it has committed (a
    // transaction that could be neither committed nor rolled back); the
    // queue then fails the file.
    virtual Error Broken() const = 0;
  };
  // Opens the writer of the file; called once, when the queue is made.
  using WriterOpener = std::function<Error(SqliteWriteQueue* queue, std::unique_ptr<Writer>* out)>;

  // The most writes that one commit carries.
  static constexpr size_t kMaxCommit = 256;

  // Stops the queue's threads; no write may be queued any more.
  ~SqliteWriteQueue();

  SqliteWriteQueue(const SqliteWriteQueue&) = delete;
  SqliteWriteQueue& operator=(const SqliteWriteQueue&) = delete;

  // The queue of the database file at `path`, shared by every connection of
  // the process that writes to the file; the file is told by its identity
  // (device and inode), so a file made anew under the same path gets a queue
  // of its own. When there is none, one is made: its writer opened with
  // `open_writer` and its threads started, here. Fails when the file cannot
  // be found or the writer opened, or a thread does not start.
  static Error ForFile(const std::string& path, const WriterOpener& open_writer,
                       std::shared_ptr<SqliteWriteQueue>* out);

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

  // Why the file takes no more writes, or null while it does.
  Error Refusal() {
    std::lock_guard<std::mutex> l(mu_);
    return failed_;
  }

  // A commit to the file has left `log_pages` pages in its write-ahead log.
  void Committed(int log_pages) { checkpointer_.Committed(log_pages); }

 private:
  // Why a file refuses writes; shared by the successive queues of one file.
  // Its connection keeps the failed file open, so that the identity stays
  // the failed file's for the process's life.
  struct Failure {
    ~Failure() { sqlite3_close(pin); }

    std::mutex mu;
    Error err;               // guarded by mu
    sqlite3* pin = nullptr;  // guarded by mu
  };

  SqliteWriteQueue(std::string path, std::shared_ptr<Failure> failure);
  // Opens the writer and starts the threads.
  Error Start(const WriterOpener& open_writer);
  // Refuses every write from now on because `what` failed with `cause`;
  // the first call logs why, later ones do nothing. Called with no lock held.
  void Fail(const Error& cause, const char* what);
  void WriteLoop();
  void SyncLoop();
  // Gives each of `writes` its outcome (`err` where it has none of its own)
  // and wakes them: each may be gone as soon as it is woken.
  static void Answer(std::span<Write* const> writes, const Error& err);

  const std::string path_;
  std::mutex mu_;
  // A write was queued, a sync ended, the file failed, or stop_ was set.
  std::condition_variable queued_;
  std::condition_variable committed_;  // writes were committed, or stop_ was set
  std::deque<Write*> waiting_;         // guarded by mu_: not yet run, in order of arrival
  std::vector<Write*> unsynced_;       // guarded by mu_: committed, not yet synced
  bool syncing_ = false;               // guarded by mu_: a sync runs
  Clock::duration commit_after_{};     // guarded by mu_: half as long as the last sync took
  bool stop_ = false;                  // guarded by mu_
  const std::shared_ptr<Failure> failure_;
  Error failed_;     // guarded by mu_: failure_'s, when set
  std::mutex turn_;  // held while a transaction, an outside write or a checkpoint's end runs
  std::unique_ptr<Writer> writer_;   // used by the write thread; SyncLog() by the other
  SqliteCheckpointer checkpointer_;  // stops before the turn and the writer go
  std::thread write_thread_;
  std::thread sync_thread_;
};

}  // namespace platform::sql
