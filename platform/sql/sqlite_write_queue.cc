/*
 * Keeps one shared write queue per database file and answers each write only after it has been
 * committed and its log synced. ForFile keys queues by device and inode. The Failure record for a
 * file outlives each queue it serves. Run appends a write to waiting_ and blocks on its semaphore.
 * WriteLoop holds turn_ while it feeds batches to the writer and commits them, then moves them to
 * unsynced_. SyncLoop syncs the log, answers those writes, and sets commit_after_. Fail stores the
 * first error in failure_ and failed_, and after that both loops answer every write with it.
 */
#include "platform/sql/sqlite_write_queue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/blocking/blocking.h"
#include "platform/log/plain.h"
#include "platform/thread/start_thread.h"

namespace platform::sql {

SqliteWriteQueue::SqliteWriteQueue(std::string path, std::shared_ptr<Failure> failure)
    : path_(std::move(path)),
      failure_(std::move(failure)),
      checkpointer_(path_, turn_, [this](const Error& err) { Fail(err, "syncing it"); }) {
  std::lock_guard<std::mutex> l(failure_->mu);
  // A queue made after an earlier failure of the same file refuses writes from the start.
  failed_ = failure_->err;
}

SqliteWriteQueue::~SqliteWriteQueue() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  queued_.notify_one();
  if (write_thread_.joinable()) write_thread_.join();
  // The write thread is joined first, so its final commits are already in unsynced_ when the sync
  // thread sees stop_.
  committed_.notify_one();
  if (sync_thread_.joinable()) sync_thread_.join();
}

Error SqliteWriteQueue::ForFile(const std::string& path, const WriterOpener& open_writer,
                                std::shared_ptr<SqliteWriteQueue>* out) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) {
    return NewError("sqlite: " + path + ": " + std::strerror(errno));
  }
  struct Entry {
    std::weak_ptr<SqliteWriteQueue> queue;
    std::shared_ptr<Failure> failure = std::make_shared<Failure>();
  };
  static std::mutex mu;
  static std::map<std::pair<dev_t, ino_t>, Entry> files;
  std::lock_guard<std::mutex> guard(mu);
  // operator[] creates an entry, with a fresh Failure, the first time an identity is seen; entries
  // are never erased.
  Entry& entry = files[{file.st_dev, file.st_ino}];
  // An expired pointer means the last queue was destroyed; the new one reuses the entry's Failure.
  std::shared_ptr<SqliteWriteQueue> queue = entry.queue.lock();
  if (!queue) {
    queue.reset(new SqliteWriteQueue(path, entry.failure));
    // On failure the half-started queue is destroyed here, and its destructor joins any thread
    // that did start.
    if (Error err = queue->Start(open_writer)) return err;
    entry.queue = queue;
  }
  *out = std::move(queue);
  return nullptr;
}

Error SqliteWriteQueue::Start(const WriterOpener& open_writer) {
  // The writer must exist before either loop starts, since both use writer_.
  if (Error err = open_writer(this, &writer_)) return err;
  const std::string what = "the writer of " + path_;
  Error err = StartThread(
      what, [this] { WriteLoop(); }, &write_thread_);
  if (!err)
    err = StartThread(
        what, [this] { SyncLoop(); }, &sync_thread_);
  if (err) return NewError("sqlite: " + err->Text());
  return checkpointer_.Start();
}

void SqliteWriteQueue::Fail(const Error& cause, const char* what) {
  Error refusal;
  {
    std::lock_guard<std::mutex> l(failure_->mu);
    // Only the first cause is kept and logged.
    if (failure_->err) return;
    failure_->err = refusal = NewError("sqlite: " + path_ + " takes no writes until the service " +
                                       "restarts: " + what + " failed: " + ErrorText(cause));
    sqlite3_open_v2(path_.c_str(), &failure_->pin, SQLITE_OPEN_READONLY, nullptr);
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    failed_ = refusal;
  }
  // Wakes the write loop so it discards any open transaction and answers waiting writes with the
  // refusal.
  queued_.notify_one();
  checkpointer_.Halt();
  log::PlainPrint(ErrorText(refusal));
}

void SqliteWriteQueue::Run(Write* write) {
  std::unique_lock<std::mutex> l(mu_);
  if (failed_) {
    write->err = failed_;
    return;
  }
  waiting_.push_back(write);
  // A longer deque means the write loop has already been woken, or will see the entry before it
  // waits again.
  if (waiting_.size() == 1) queued_.notify_one();
  l.unlock();
  ScopedBlocking blocked;  // behind the writes ahead of it, their statements and syncs
  write->answered.acquire();
}

void SqliteWriteQueue::Answer(std::span<Write* const> writes, const Error& err) {
  for (Write* w : writes) {
    // A write's own error is kept over the batch's error.
    if (err && !w->err) w->err = err;
    // Once released, the Write may be freed, so it is not touched again.
    w->answered.release();
  }
}

void SqliteWriteQueue::WriteLoop() {
  std::unique_lock<std::mutex> turn(turn_, std::defer_lock);
  std::vector<Write*> open;  // run in the writer's transaction, not yet committed
  Clock::time_point open_since;
  std::unique_lock<std::mutex> l(mu_);
  // With a sync running and commit_after_ at 4 ms, a transaction commits 4 ms after its first
  // write, or sooner once it holds 256.
  auto commit_due = [&] {
    return !open.empty() &&
           (!syncing_ || open.size() >= kMaxCommit || Clock::now() - open_since >= commit_after_);
  };
  auto ready = [&] {
    return stop_ || !waiting_.empty() || commit_due() || (failed_ && !open.empty());
  };
  for (;;) {
    if (open.empty()) {
      queued_.wait(l, ready);
    } else {
      queued_.wait_until(l, open_since + commit_after_, ready);
    }
    if (failed_) {  // nothing more is committed
      std::vector<Write*> refused(waiting_.begin(), waiting_.end());
      waiting_.clear();
      Error err = failed_;
      l.unlock();
      if (!open.empty()) writer_->Discard();
      refused.insert(refused.end(), open.begin(), open.end());
      open.clear();
      Answer(refused, err);
      l.lock();
    }
    if (!waiting_.empty()) {
      // turn_ is taken only while mu_ is released, so Run callers are never held up behind an
      // outside holder of the turn.
      if (!turn) {
        l.unlock();
        turn.lock();
        l.lock();
      }
      // Everything waiting once the file is free joins the transaction, in
      // arrival order.
      size_t n = std::min(waiting_.size(), kMaxCommit - open.size());
      std::vector<Write*> writes(waiting_.begin(),
                                 waiting_.begin() + static_cast<std::ptrdiff_t>(n));
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
      if (open.empty()) open_since = Clock::now();
      l.unlock();
      writer_->Add(writes);
      l.lock();
      open.insert(open.end(), writes.begin(), writes.end());
    }
    if (commit_due()) {
      l.unlock();
      writer_->Commit();
      // Commits still move to unsynced_, and the sync loop answers them with failed_.
      if (Error broken = writer_->Broken()) Fail(broken, "ending a transaction");
      l.lock();
      unsynced_.insert(unsynced_.end(), open.begin(), open.end());
      open.clear();
      committed_.notify_one();
    }
    // The turn is released once no transaction is open, letting outside writes and checkpoints
    // run.
    if (open.empty() && turn) {
      l.unlock();
      turn.unlock();
      l.lock();
    }
    if (stop_ && waiting_.empty() && open.empty()) return;
  }
}

void SqliteWriteQueue::SyncLoop() {
  std::unique_lock<std::mutex> l(mu_);
  std::vector<Write*> synced;
  for (;;) {
    committed_.wait(l, [&] { return stop_ || !unsynced_.empty(); });
    if (unsynced_.empty()) return;
    synced.swap(unsynced_);
    // After a failed sync, a later one that succeeds proves nothing of the
    // pages the failed one left behind, on which these commits build.
    Error err = failed_;
    syncing_ = true;
    l.unlock();
    Clock::time_point start = Clock::now();
    if (!err) {
      err = writer_->SyncLog();
      if (err) Fail(err, "syncing its log");
    }
    Clock::duration took = Clock::now() - start;
    l.lock();
    syncing_ = false;
    // A 10 ms sync makes the next transaction opened during a sync wait 5 ms before committing.
    commit_after_ = took / 2;
    queued_.notify_one();  // the writer's open transaction may commit now
    l.unlock();
    Answer(synced, err);
    synced.clear();
    l.lock();
  }
}

}  // namespace platform::sql
