#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/sql/drivers.h"
#include "platform/sql/key_violation.h"
#include "platform/sql/sqlite_write_queue.h"
#include "platform/sql/statement_cache.h"
#include "platform/sql/timestamp.h"
#include "platform/strings/ascii.h"

namespace platform::sql {
namespace {

constexpr int kBusyTimeoutMillis = 5000;

Error SqliteError(sqlite3* db) { return NewError(sqlite3_errmsg(db)); }

// The error of a statement that failed on `db`; a repeated primary or unique
// key is marked as such.
Error StatementError(sqlite3* db) {
  int code = sqlite3_extended_errcode(db);
  Error err = SqliteError(db);
  if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) {
    return MarkKeyViolation(std::move(err));
  }
  return err;
}

Error ConversionError(const char* column, std::string_view what) {
  return NewError("sql: converting column \"" + std::string(column ? column : "") +
                  "\": " + std::string(what));
}

// Returns a cached statement to its unused state on every way out: reset, so
// that it holds no read transaction, and unbound, so that it keeps no pointer
// into the caller's arguments.
struct StatementGuard {
  sqlite3_stmt* st = nullptr;
  ~StatementGuard() {
    if (!st) return;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

class SqliteRows : public Rows {
 public:
  SqliteRows(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}

  bool Next() override {
    if (done_) return false;
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc != SQLITE_DONE) err_ = StatementError(db_);
    return false;
  }
  Error Err() const override { return err_; }
  int Columns() const override { return sqlite3_column_count(st_); }
  std::string_view ColumnName(int c) const override {
    const char* n = sqlite3_column_name(st_, c);
    return n ? n : "";
  }
  bool IsNull(int c) const override { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
  std::string_view Text(int c) const override {
    const unsigned char* p = sqlite3_column_text(st_, c);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, c))};
  }
  Error Float64(int c, double* out) const override {
    switch (sqlite3_column_type(st_, c)) {
      case SQLITE_NULL:
        *out = 0;
        return nullptr;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        *out = sqlite3_column_double(st_, c);
        return nullptr;
      default:
        return ParseNumber(c, out);
    }
  }
  Error Int64(int c, int64_t* out) const override {
    switch (sqlite3_column_type(st_, c)) {
      case SQLITE_NULL:
        *out = 0;
        return nullptr;
      case SQLITE_INTEGER:
        *out = sqlite3_column_int64(st_, c);
        return nullptr;
      default:
        return ParseNumber(c, out);
    }
  }
  Error Timestamp(int c, Time* out) const override {
    int type = sqlite3_column_type(st_, c);
    if (type == SQLITE_NULL) {
      *out = Time();
      return nullptr;
    }
    if (type != SQLITE_TEXT) return ConversionError(sqlite3_column_name(st_, c), "not a date-time");
    return ParseTimestamp(Text(c), out);
  }

 private:
  template <class N>
  Error ParseNumber(int c, N* out) const {
    std::string_view t = Text(c);
    auto r = std::from_chars(t.data(), t.data() + t.size(), *out);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
      return ConversionError(sqlite3_column_name(st_, c),
                             "invalid number \"" + std::string(t) + "\"");
    }
    return nullptr;
  }

  sqlite3* db_;
  sqlite3_stmt* st_;
  bool done_ = false;
  Error err_;
};

// True for the statements that change rows: they run in groups, under a
// savepoint of their own. Every other statement that writes (a table change,
// a pragma, a transaction statement) runs alone in its turn, as it would on
// a connection of its own.
bool ChangesRows(std::string_view query) {
  size_t start = query.find_first_not_of(" \t\r\n(");
  if (start == std::string_view::npos) return false;
  std::string_view rest = query.substr(start);
  for (std::string_view verb : {"INSERT", "UPDATE", "DELETE", "REPLACE"}) {
    if (rest.size() > verb.size() && EqualFoldASCII(rest.substr(0, verb.size()), verb) &&
        !std::isalnum(static_cast<unsigned char>(rest[verb.size()])) && rest[verb.size()] != '_') {
      return true;
    }
  }
  return false;
}

// The write-ahead log of a connection's database, opened a second time
// through the connection's file system, so that a thread other than the
// connection's can sync it while the connection goes on writing: a sync
// makes the file durable, whichever descriptor asks.
//
// It is also opened once more as a plain descriptor, for the kernel only:
// the writer, once it has committed, has the kernel start writing the
// log's new pages out while a sync of earlier commits still runs, so that
// the next sync finds them written and has only to flush the disk's cache.
// SQLite takes no locks on the log itself (they lie on the database and its
// shared memory), so closing that descriptor releases none.
class SqliteLogFile {
 public:
  static Error Open(sqlite3* db, std::unique_ptr<SqliteLogFile>* out) {
    sqlite3_vfs* vfs = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs) {
      return SqliteError(db);
    }
    auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
    if (!file) return NewError(sqlite3_errstr(SQLITE_NOMEM));
    std::memset(file, 0, static_cast<size_t>(vfs->szOsFile));
    auto log = std::unique_ptr<SqliteLogFile>(new SqliteLogFile(file));
    const char* path = sqlite3_filename_wal(sqlite3_db_filename(db, "main"));
    int flags = 0;
    int rc = vfs->xOpen(vfs, path, file,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_WAL, &flags);
    if (rc != SQLITE_OK) return NewError(sqlite3_errstr(rc));
    log->writeback_fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    *out = std::move(log);
    return nullptr;
  }
  ~SqliteLogFile() {
    if (writeback_fd_ >= 0) ::close(writeback_fd_);
    if (file_->pMethods) file_->pMethods->xClose(file_);
    sqlite3_free(file_);
  }
  SqliteLogFile(const SqliteLogFile&) = delete;
  SqliteLogFile& operator=(const SqliteLogFile&) = delete;

  Error Sync() {
    int rc = file_->pMethods->xSync(file_, SQLITE_SYNC_NORMAL);
    return rc == SQLITE_OK ? nullptr : NewError(sqlite3_errstr(rc));
  }

  // Starts writing out what the log holds in the page cache, without
  // waiting; a hint, which makes nothing durable.
  void StartWriteback() {
    if (writeback_fd_ >= 0) sync_file_range(writeback_fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

 private:
  explicit SqliteLogFile(sqlite3_file* file) : file_(file) {}

  sqlite3_file* const file_;  // closed when its methods are set
  int writeback_fd_ = -1;     // none when it could not be opened
};

// A connection to a database file. A pooled one sends its writes of rows to
// the file's write queue; the queue's own (the file's writer) runs them.
class SqliteConn : public Conn, public SqliteWriteQueue::Writer {
 public:
  // A pooled connection (`writer_of` null) or the writer of `writer_of`.
  SqliteConn(sqlite3* db, SqliteWriteQueue* writer_of) : db_(db), queue_(writer_of) {}
  ~SqliteConn() override { std::ignore = Close(); }

  // Opens a connection to `path`, the writer of `writer_of` unless null. A
  // pooled connection to a file that it may write joins the file's queue,
  // which is made, and its threads started, when there is none.
  static Error Open(std::string_view path, SqliteWriteQueue* writer_of,
                    std::unique_ptr<SqliteConn>* out) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(std::string(path).c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Error err = db ? SqliteError(db) : NewError(sqlite3_errstr(rc));
      sqlite3_close(db);
      return err;
    }
    auto conn = std::make_unique<SqliteConn>(db, writer_of);
    const char* file = sqlite3_db_filename(db, "main");
    // A private (in-memory or temporary) database has no other writers; a
    // connection opened read-only writes nothing, and must not through the
    // file's writer.
    if (!writer_of && file && *file && sqlite3_db_readonly(db, "main") == 0) {
      const std::string writes_to(file);
      auto open_writer = [&writes_to](SqliteWriteQueue* queue,
                                      std::unique_ptr<SqliteWriteQueue::Writer>* writer) -> Error {
        std::unique_ptr<SqliteConn> opened;
        if (Error err = Open(writes_to, queue, &opened)) return err;
        *writer = std::move(opened);
        return nullptr;
      };
      if (Error err = SqliteWriteQueue::ForFile(writes_to, open_writer, &conn->writers_)) {
        return err;
      }
      conn->queue_ = conn->writers_.get();
    }
    if (Error err = conn->Configure()) return err;
    *out = std::move(conn);
    return nullptr;
  }

  Error Exec(std::string_view query, std::span<const Value> args, int64_t* rows_affected) override {
    // A write of rows runs on the file's writer only: this connection need
    // not compile it.
    if (writers_ && ChangesRows(query)) {
      SqliteWriteQueue::Write write(query, args);
      writers_->Run(&write);
      if (!write.err) *rows_affected = write.rows_affected;
      return write.err;
    }
    sqlite3_stmt* st = nullptr;
    if (Error err = Cached(query, &st)) return err;
    if (!writers_ || sqlite3_stmt_readonly(st)) return Step(query, args, rows_affected);
    std::unique_lock<std::mutex> turn = writers_->Turn();
    if (Error refusal = writers_->Refusal()) return refusal;
    return Step(query, args, rows_affected);
  }

  Error Query(std::string_view query, std::span<const Value> args,
              const RowsReader& read) override {
    StatementGuard g;
    if (Error err = Prepare(query, args, &g.st)) return err;
    std::unique_lock<std::mutex> turn;
    if (writers_ && !sqlite3_stmt_readonly(g.st)) {
      turn = writers_->Turn();
      if (Error refusal = writers_->Refusal()) return refusal;
    }
    SqliteRows rows(db_, g.st);
    Error err = read(rows);
    // The statement's write transaction ends with its reset.
    sqlite3_reset(g.st);
    return err;
  }

  Error Ping() override {
    int64_t n;
    return Exec("SELECT 1", {}, &n);
  }
  bool Healthy() const override { return db_ != nullptr; }
  Error Close() override {
    if (!db_) return nullptr;
    log_.reset();
    cache_.Clear(sqlite3_finalize);
    int rc = sqlite3_close(db_);
    Error err = rc == SQLITE_OK ? nullptr : SqliteError(db_);
    if (rc != SQLITE_OK) sqlite3_close_v2(db_);
    db_ = nullptr;
    return err;
  }

  // Runs the writes of one transaction on this connection, the file's
  // writer. A lone write runs on its own, committing itself. From the
  // second write on they run in one transaction, each under a savepoint of
  // its own, so that a write that fails is undone alone and answers its own
  // error while the others commit together. When the transaction as a whole
  // cannot commit (it cannot begin, a failure ends it early, the commit
  // fails), nothing of it stays, and each write runs again on its own at the
  // commit: every write then answers what it would have answered alone.
  void Add(std::span<SqliteWriteQueue::Write* const> writes) override {
    for (SqliteWriteQueue::Write* w : writes) {
      added_.push_back(w);
      if (added_.size() == 1) continue;  // it may yet commit alone
      if (added_.size() == 2) {
        together_ = !Command("BEGIN IMMEDIATE") && RunUnderSavepoint(added_.front());
      }
      if (together_) together_ = RunUnderSavepoint(w);
    }
  }

  void Commit() override {
    if (added_.size() > 1 && together_ && Command("COMMIT")) together_ = Abandon();
    if (broken_) {
      for (SqliteWriteQueue::Write* w : added_) w->err = broken_;
    } else if (added_.size() == 1 || !together_) {
      for (SqliteWriteQueue::Write* w : added_) w->err = Step(w->query, w->args, &w->rows_affected);
    }
    added_.clear();
    if (log_) log_->StartWriteback();
  }

  void Discard() override {
    if (added_.size() > 1 && together_) std::ignore = Abandon();
    added_.clear();
  }

  Error Broken() const override { return broken_; }

  // Makes every commit to the file so far durable. In write-ahead log mode
  // the writer's commits do not sync the log themselves (synchronous=NORMAL):
  // the queue syncs it here, on a thread of its own, before the writes are
  // answered, so that the writer goes on while the disk works.
  // A later sync covers every earlier commit, as the log only grows until a
  // checkpoint has synced it and copied it into the database file.
  Error SyncLog() override { return log_ ? log_->Sync() : nullptr; }

 private:
  // Sets the connection's options once it is open.
  Error Configure() {
    sqlite3_busy_timeout(db_, kBusyTimeoutMillis);
    // A double-quoted name is always a name, as in the other databases: an
    // unknown one is an error, not a string literal.
    for (int option : {SQLITE_DBCONFIG_DQS_DML, SQLITE_DBCONFIG_DQS_DDL}) {
      if (sqlite3_db_config(db_, option, 0, nullptr) != SQLITE_OK) return SqliteError(db_);
    }
    // LIKE tells letter case apart, as in the other databases.
    if (sqlite3_exec(db_, "PRAGMA case_sensitive_like=ON", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      return SqliteError(db_);
    }
    std::string mode;
    auto read_mode = [](void* out, int, char** values, char**) {
      *static_cast<std::string*>(out) = values[0] ? values[0] : "";
      return 0;
    };
    if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL", read_mode, &mode, nullptr) != SQLITE_OK) {
      return SqliteError(db_);
    }
    if (queue_ && mode == "wal") {
      // The log is copied back into the file by the file's checkpointer,
      // off the write turn; the hook replaces SQLite's checkpoint in the
      // commit.
      sqlite3_wal_hook(db_, &SqliteConn::LogCommitted, this);
      // Every write reaches the disk before it is answered: the writer's
      // through SyncLog() after the commit, any other through the commit's
      // own sync (as in a file that cannot keep a log, or a private one).
      if (!writers_) {
        if (Error err = SqliteLogFile::Open(db_, &log_)) return err;
      }
    }
    const char* synchronous = log_ ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL";
    if (sqlite3_exec(db_, synchronous, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return SqliteError(db_);
    }
    return nullptr;
  }

  // Runs `w` under a savepoint of the open transaction; false, with nothing
  // of the transaction left, when the transaction cannot go on.
  bool RunUnderSavepoint(SqliteWriteQueue::Write* w) {
    if (Command("SAVEPOINT write")) return Abandon();
    w->err = Step(w->query, w->args, &w->rows_affected);
    if (sqlite3_get_autocommit(db_)) return false;  // the failure ended the transaction
    if (w->err && Command("ROLLBACK TO write")) return Abandon();
    if (Command("RELEASE write")) return Abandon();
    return true;
  }

  // Rolls back what is left of the open transaction; false, for the caller
  // to return. A transaction that stays open would take every later write
  // with it, answered but never committed: the writer is then broken.
  bool Abandon() {
    if (!sqlite3_get_autocommit(db_)) {
      Error err = Command("ROLLBACK");
      if (!sqlite3_get_autocommit(db_)) {
        broken_ = err ? err : NewError("sqlite: a transaction stayed open after its rollback");
      }
    }
    return false;
  }

  static int LogCommitted(void* self, sqlite3*, const char*, int log_pages) {
    static_cast<SqliteConn*>(self)->queue_->Committed(log_pages);
    return SQLITE_OK;
  }

  // Runs a statement without arguments or rows.
  Error Command(const char* sql) {
    int64_t n;
    return Step(sql, {}, &n);
  }

  // Runs one statement to its end on this connection.
  Error Step(std::string_view query, std::span<const Value> args, int64_t* rows_affected) {
    StatementGuard g;
    if (Error err = Prepare(query, args, &g.st)) return err;
    int rc;
    while ((rc = sqlite3_step(g.st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return StatementError(db_);
    *rows_affected = sqlite3_changes64(db_);
    return nullptr;
  }

  // The connection's prepared statement for `query`, compiled on its first
  // use. Parsing and planning cost more than running a point select, and a
  // service sends few distinct texts, so statements stay compiled for the
  // connection's life (the least recently used goes when the cache is full).
  Error Cached(std::string_view query, sqlite3_stmt** st) {
    if (sqlite3_stmt** hit = cache_.Find(query)) {
      *st = *hit;
      return nullptr;
    }
    if (sqlite3_prepare_v3(db_, query.data(), static_cast<int>(query.size()),
                           SQLITE_PREPARE_PERSISTENT, st, nullptr) != SQLITE_OK) {
      return SqliteError(db_);
    }
    if (std::optional<sqlite3_stmt*> evicted = cache_.Add(std::string(query), *st)) {
      sqlite3_finalize(*evicted);
    }
    return nullptr;
  }

  Error Prepare(std::string_view query, std::span<const Value> args, sqlite3_stmt** st) {
    if (Error err = Cached(query, st)) return err;
    for (size_t i = 0; i < args.size(); ++i) {
      int at = static_cast<int>(i + 1);
      int rc = std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Null>) return sqlite3_bind_null(*st, at);
            if constexpr (std::is_same_v<V, std::string>) {
              return sqlite3_bind_text64(*st, at, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
            if constexpr (std::is_same_v<V, float>) {
              return sqlite3_bind_double(*st, at, Float32AsDecimal(v));
            }
            if constexpr (std::is_same_v<V, double>) return sqlite3_bind_double(*st, at, v);
            if constexpr (std::is_same_v<V, int64_t>) return sqlite3_bind_int64(*st, at, v);
            if constexpr (std::is_same_v<V, Time>) {
              std::string text = FormatUTCTimestamp(v);
              return sqlite3_bind_text64(*st, at, text.data(), text.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            }
          },
          args[i]);
      if (rc != SQLITE_OK) return SqliteError(db_);
    }
    return nullptr;
  }

  sqlite3* db_;
  SqliteWriteQueue* queue_;                    // the file's queue; null for a private database
  std::shared_ptr<SqliteWriteQueue> writers_;  // queue_, for a pooled connection
  std::unique_ptr<SqliteLogFile> log_;         // set when commits leave the log's sync to SyncLog()
  std::vector<SqliteWriteQueue::Write*> added_;  // the writer's writes since its last commit
  bool together_ = false;  // added_ from the second on runs in one open transaction
  Error broken_;           // set once a transaction of the writer stayed open
  StatementCache<sqlite3_stmt*> cache_;
};

class SqliteDriver : public Driver {
 public:
  Error Open(std::string_view path, std::unique_ptr<Conn>* out) const override {
    // Memory statistics take one global lock per allocation; turned off
    // before SQLite initialises (a no-op if the program already did).
    static std::once_flag memstatus_off;
    std::call_once(memstatus_off, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    std::unique_ptr<SqliteConn> conn;
    if (Error err = SqliteConn::Open(path, nullptr, &conn)) return err;
    *out = std::move(conn);
    return nullptr;
  }
  Error DatabaseName(std::string_view path, std::string* name) const override {
    *name = std::string(path);
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<const Driver> NewSqliteDriver() { return std::make_shared<SqliteDriver>(); }

}  // namespace platform::sql
