// Copies the write-ahead log of one SQLite database file back into the file
// on a thread of its own, so that no commit does it. SQLite's own checkpoint
// runs inside the commit that fills the log past 1000 pages, and so inside
// the file's write turn, where every page costs a read of the log and a
// write of the file while all other writers wait. Here each pass copies the
// bulk of the log and syncs the file while writers go on, then takes the
// turn to copy, and sync, only what they appended meanwhile: a log copied to
// its end starts over at the next write, so it stays bounded however long
// the writes go on.
//
//   SqliteCheckpointer checkpointer(file, turn_mutex);
//   ... after every commit, from its write-ahead-log hook:
//   checkpointer.Committed(pages_in_log);
//
// Thread-safe. A pass that fails (another process checkpointing, a read
// or write of the disk) leaves the log as it is and is logged on the plain
// logger, to be tried again a second later: nothing is lost, as every
// committed page stays in the log until it has been copied. A failed sync
// is different: the file's pages may then be lost while later syncs report
// success, and a log that started over would leave nothing to recover them
// from, so the checkpointer reports it and copies nothing any more.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/error/error.h"

namespace platform::sql {

class SqliteCheckpointer {
 public:
  // Pages appended to the log that start a pass: each pass ends with the
  // writers held off for two syncs, so passes are three times as far apart
  // as SQLite's own (measured: a quarter more writes per second than at
  // 1000, the log up to about 16 MB).
  static constexpr int kPassAfterPages = 3000;
  // How long after a failed pass the next is tried.
  static constexpr std::chrono::seconds kRetryAfter{1};

  // Told of a failed sync of the file or its log, on the checkpointer's
  // thread, with no lock held.
  using SyncFailed = std::function<void(const Error& err)>;

  // For the file `file`, whose writers hold `turn` while they write.
  SqliteCheckpointer(std::string file, std::mutex& turn, SyncFailed sync_failed);
  // Finishes a running pass, then stops.
  ~SqliteCheckpointer();

  SqliteCheckpointer(const SqliteCheckpointer&) = delete;
  SqliteCheckpointer& operator=(const SqliteCheckpointer&) = delete;

  // A commit has left `log_pages` pages in the log; starts a pass once
  // kPassAfterPages have been appended since the last one.
  void Committed(int log_pages);

  // Opens the checkpointer's connection and starts its thread.
  Error Start();

  // No pass starts from now on; the log stays as it is, for the next open
  // of the file to recover from.
  void Halt();

 private:
  void Loop();
  // Copies the log into the file. Sets `*sync_failed` when the error is a
  // failed sync.
  Error Pass(bool* sync_failed);

  const std::string file_;
  std::mutex& turn_;
  const SyncFailed sync_failed_;
  sqlite3* db_ = nullptr;  // opened by Start, then used by the thread alone
  std::mutex mu_;
  std::condition_variable wake_;
  int log_pages_ = 0;             // guarded by mu_: the log's size after the latest commit
  int log_pages_after_pass_ = 0;  // guarded by mu_: its size when the last pass ended
  bool due_ = false;              // guarded by mu_
  bool halted_ = false;           // guarded by mu_
  bool stop_ = false;             // guarded by mu_
  std::thread thread_;
};

}  // namespace platform::sql
