#include "platform/sql/sqlite_checkpointer.h"

#include <sqlite3.h>

#include <utility>

namespace platform::sql {

namespace {

// A connection to `file` that has found its log (a connection learns of the
// log when it first reads the file); null on failure.
sqlite3* Open(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace

SqliteCheckpointer::SqliteCheckpointer(std::string file, std::mutex& turn)
    : file_(std::move(file)), turn_(turn) {}

SqliteCheckpointer::~SqliteCheckpointer() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void SqliteCheckpointer::Committed(int log_pages) {
  std::lock_guard<std::mutex> l(mu_);
  log_pages_ = log_pages;
  if (log_pages < log_pages_after_pass_) log_pages_after_pass_ = 0;  // the log started over
  if (due_ || stop_ || log_pages - log_pages_after_pass_ < kPassAfterPages) return;
  due_ = true;
  if (thread_.joinable()) {
    wake_.notify_one();
  } else {
    thread_ = std::thread(&SqliteCheckpointer::Loop, this);
  }
}

void SqliteCheckpointer::Loop() {
  sqlite3* db = nullptr;
  auto copy_log = [&db] {
    sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  };
  // A pass that stops short of the log's end leaves the file unsynced;
  // syncing it here leaves the pass that reaches the end, in the turn, only
  // its own few pages to sync.
  auto sync_file = [&db] {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
        file->pMethods) {
      file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    }
  };
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    wake_.wait(l, [&] { return due_ || stop_; });
    if (stop_) break;
    l.unlock();
    if (!db) db = Open(file_);
    if (db) {
      copy_log();  // the bulk, while writers go on
      sync_file();
      std::lock_guard<std::mutex> turn(turn_);
      copy_log();  // what they appended meanwhile, up to the log's end
    }
    l.lock();
    due_ = false;
    log_pages_after_pass_ = log_pages_;
  }
  l.unlock();
  sqlite3_close(db);
}

}  // namespace platform::sql
