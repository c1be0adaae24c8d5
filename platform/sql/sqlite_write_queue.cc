#include "platform/sql/sqlite_write_queue.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/blocking/blocking.h"

namespace platform::sql {

std::shared_ptr<SqliteWriteQueue> SqliteWriteQueue::ForFile(std::string_view file) {
  static std::mutex mu;
  static std::map<std::string, std::weak_ptr<SqliteWriteQueue>, std::less<>> queues;
  std::lock_guard<std::mutex> guard(mu);
  auto it = queues.find(file);
  if (it == queues.end())
    it = queues.emplace(std::string(file), std::weak_ptr<SqliteWriteQueue>()).first;
  std::shared_ptr<SqliteWriteQueue> queue = it->second.lock();
  if (!queue) {
    queue = std::make_shared<SqliteWriteQueue>(std::string(file));
    it->second = queue;
  }
  return queue;
}

void SqliteWriteQueue::Run(Write* write, const GroupRunner& run, const GroupSyncer& sync) {
  std::unique_lock<std::mutex> l(mu_);
  waiting_.push_back(write);
  {
    ScopedBlocking waiting;  // behind other writers: their statements and syncs
    write->ready.wait(l, [&] { return write->done || waiting_.front() == write; });
  }
  if (write->done) return;

  // This write leads. Once the file is free, the group is everything waiting
  // then, in arrival order; writes that arrive later wait for the next group.
  l.unlock();
  std::unique_lock<std::mutex> turn(turn_);
  l.lock();
  size_t n = std::min(waiting_.size(), kMaxGroup);
  std::vector<Write*> group(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
  l.unlock();
  run(group);
  l.lock();
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
  if (!waiting_.empty()) waiting_.front()->ready.notify_one();
  l.unlock();
  turn.unlock();

  Error err = sync();
  l.lock();
  for (Write* w : group) {
    if (err && !w->err) w->err = err;
    w->done = true;
    if (w != write) w->ready.notify_one();
  }
}

}  // namespace platform::sql
