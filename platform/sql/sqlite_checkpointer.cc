#include "platform/sql/sqlite_checkpointer.h"

#include <utility>

#include "platform/log/plain.h"
#include "platform/thread/start_thread.h"

namespace platform::sql {

namespace {

// A connection to `file` that has found its log (a connection learns of the
// log when it first reads the file).
Error Open(const std::string& file, sqlite3** out) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error err = NewError(db ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_NOMEM));
    sqlite3_close(db);
    return err;
  }
  *out = db;
  return nullptr;
}

bool IsSyncFailure(int extended_code) {
  return extended_code == SQLITE_IOERR_FSYNC || extended_code == SQLITE_IOERR_DIR_FSYNC;
}

}  // namespace

SqliteCheckpointer::SqliteCheckpointer(std::string file, std::mutex& turn, SyncFailed sync_failed)
    : file_(std::move(file)), turn_(turn), sync_failed_(std::move(sync_failed)) {}

SqliteCheckpointer::~SqliteCheckpointer() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  sqlite3_close(db_);
}

Error SqliteCheckpointer::Start() {
  if (Error err = Open(file_, &db_)) return err;
  Error err = StartThread(
      "the log copier of " + file_, [this] { Loop(); }, &thread_);
  return err ? NewError("sqlite: " + err->Text()) : nullptr;
}

void SqliteCheckpointer::Committed(int log_pages) {
  std::lock_guard<std::mutex> l(mu_);
  log_pages_ = log_pages;
  if (log_pages < log_pages_after_pass_) log_pages_after_pass_ = 0;  // the log started over
  if (due_ || halted_ || log_pages - log_pages_after_pass_ < kPassAfterPages) return;
  due_ = true;
  wake_.notify_one();
}

void SqliteCheckpointer::Halt() {
  std::lock_guard<std::mutex> l(mu_);
  halted_ = true;
}

Error SqliteCheckpointer::Pass(bool* sync_failed) {
  auto copy_log = [&]() -> Error {
    if (sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) ==
        SQLITE_OK) {
      return nullptr;
    }
    *sync_failed = IsSyncFailure(sqlite3_extended_errcode(db_));
    return NewError(sqlite3_errmsg(db_));
  };
  // A pass that stops short of the log's end leaves the file unsynced;
  // syncing it here leaves the pass that reaches the end, in the turn, only
  // its own few pages to sync.
  auto sync_file = [&]() -> Error {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods) {
      return NewError(sqlite3_errmsg(db_));
    }
    int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    if (rc == SQLITE_OK) return nullptr;
    *sync_failed = true;
    return NewError(sqlite3_errstr(rc));
  };
  if (Error err = copy_log()) return err;  // the bulk, while writers go on
  if (Error err = sync_file()) return err;
  std::lock_guard<std::mutex> turn(turn_);
  return copy_log();  // what they appended meanwhile, up to the log's end
}

void SqliteCheckpointer::Loop() {
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    wake_.wait(l, [&] { return due_ || stop_; });
    if (stop_) return;
    l.unlock();
    bool sync_failed = false;
    Error err = Pass(&sync_failed);
    if (err && sync_failed) sync_failed_(err);
    l.lock();
    if (err && !halted_) {
      log::PlainPrint("sqlite: copying the log of " + file_ + " into it failed, trying again in " +
                      std::to_string(kRetryAfter.count()) + "s: " + ErrorText(err));
      wake_.wait_for(l, kRetryAfter, [&] { return stop_; });
      continue;
    }
    due_ = false;
    log_pages_after_pass_ = log_pages_;
  }
}

}  // namespace platform::sql
