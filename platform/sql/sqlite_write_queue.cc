#include "platform/sql/sqlite_write_queue.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "platform/blocking/blocking.h"

namespace platform::sql {

SqliteWriteQueue::SqliteWriteQueue(std::string file, WriterOpener open_writer)
    : open_writer_(std::move(open_writer)), checkpointer_(std::move(file), turn_) {}

SqliteWriteQueue::~SqliteWriteQueue() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  queued_.notify_one();
  if (write_thread_.joinable()) write_thread_.join();
  committed_.notify_one();
  if (sync_thread_.joinable()) sync_thread_.join();
}

std::shared_ptr<SqliteWriteQueue> SqliteWriteQueue::ForFile(std::string_view file,
                                                            const WriterOpener& open_writer) {
  static std::mutex mu;
  static std::map<std::string, std::weak_ptr<SqliteWriteQueue>, std::less<>> queues;
  std::lock_guard<std::mutex> guard(mu);
  auto it = queues.find(file);
  if (it == queues.end())
    it = queues.emplace(std::string(file), std::weak_ptr<SqliteWriteQueue>()).first;
  std::shared_ptr<SqliteWriteQueue> queue = it->second.lock();
  if (!queue) {
    queue = std::make_shared<SqliteWriteQueue>(std::string(file), open_writer);
    it->second = queue;
  }
  return queue;
}

void SqliteWriteQueue::Run(Write* write) {
  std::unique_lock<std::mutex> l(mu_);
  if (!write_thread_.joinable()) {
    write_thread_ = std::thread(&SqliteWriteQueue::WriteLoop, this);
    sync_thread_ = std::thread(&SqliteWriteQueue::SyncLoop, this);
  }
  waiting_.push_back(write);
  if (waiting_.size() == 1) queued_.notify_one();
  l.unlock();
  ScopedBlocking blocked;  // behind the writes ahead of it, their statements and syncs
  write->answered.acquire();
}

void SqliteWriteQueue::Answer(std::span<Write* const> writes, const Error& err) {
  for (Write* w : writes) {
    if (err && !w->err) w->err = err;
    w->answered.release();
  }
}

void SqliteWriteQueue::WriteLoop() {
  std::unique_lock<std::mutex> turn(turn_, std::defer_lock);
  std::vector<Write*> open;  // run in the writer's transaction, not yet committed
  Clock::time_point open_since;
  std::unique_lock<std::mutex> l(mu_);
  auto commit_due = [&] {
    return !open.empty() &&
           (!syncing_ || open.size() >= kMaxCommit || Clock::now() - open_since >= commit_after_);
  };
  auto ready = [&] { return stop_ || !waiting_.empty() || commit_due(); };
  for (;;) {
    if (open.empty()) {
      queued_.wait(l, ready);
    } else {
      queued_.wait_until(l, open_since + commit_after_, ready);
    }
    if (!waiting_.empty()) {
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
      Error err = writer_ ? nullptr : open_writer_(this, &writer_);
      if (err) {  // nothing was written
        writer_.reset();
        Answer(writes, err);
      } else {
        writer_->Add(writes);
      }
      l.lock();
      if (!err) open.insert(open.end(), writes.begin(), writes.end());
    }
    if (commit_due()) {
      l.unlock();
      writer_->Commit();
      l.lock();
      unsynced_.insert(unsynced_.end(), open.begin(), open.end());
      open.clear();
      committed_.notify_one();
    }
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
    syncing_ = true;
    l.unlock();
    Clock::time_point start = Clock::now();
    Error err = writer_->SyncLog();
    Clock::duration took = Clock::now() - start;
    l.lock();
    syncing_ = false;
    commit_after_ = took / 2;
    queued_.notify_one();  // the writer's open transaction may commit now
    l.unlock();
    Answer(synced, err);
    synced.clear();
    l.lock();
  }
}

}  // namespace platform::sql
