// The SQLite driver keeps each connection's statements prepared between
// calls: a reused statement must see its new arguments and the table as it
// is now, and must hold nothing once its call returns.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sql/db.h"
#include "platform/sql/sqlite_checkpointer.h"
#include "platform/sql/sqlite_write_queue.h"

namespace platform::sql {
namespace {

class SqliteStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "sqlite_driver_test_" + std::to_string(getpid()) + ".db";
    std::remove(path_.c_str());
    sqlite3* file = nullptr;  // the driver opens existing files only
    ASSERT_EQ(sqlite3_open(path_.c_str(), &file), SQLITE_OK);
    sqlite3_close(file);
    ASSERT_EQ(DB::Open("sqlite3", path_, &db_), nullptr);
    db_->SetMaxOpenConns(1);  // every statement runs on the same connection
    Exec("CREATE TABLE t (id TEXT PRIMARY KEY, n REAL)");
    for (int i = 0; i < 5; ++i) {
      Exec("INSERT INTO t (id, n) VALUES (?, ?)", {Value(std::to_string(i)), Value(i * 1.5)});
    }
  }
  void TearDown() override {
    EXPECT_EQ(db_->Close(), nullptr);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  }

  void Exec(const std::string& sql, std::vector<Value> args = {}) {
    int64_t n = 0;
    ASSERT_EQ(ErrorText(db_->Exec(sql, args, &n)), "") << sql;
  }

  // The write queue of the file, which the pools' connections share.
  std::shared_ptr<SqliteWriteQueue> PoolsQueue() {
    std::shared_ptr<SqliteWriteQueue> queue;
    EXPECT_EQ(SqliteWriteQueue::ForFile(path_, nullptr, &queue), nullptr);
    return queue;
  }

  // The first column of every row, as text; stops after `limit` rows.
  std::vector<std::string> Column(const std::string& sql, std::vector<Value> args,
                                  size_t limit = 100) {
    std::vector<std::string> out;
    Error err = db_->Query(sql, args, [&](Rows& rows) -> Error {
      while (out.size() < limit && rows.Next()) out.emplace_back(rows.Text(0));
      return rows.Err();
    });
    EXPECT_EQ(err, nullptr) << sql;
    return out;
  }

  std::string path_;
  std::shared_ptr<DB> db_;
};

TEST_F(SqliteStatementTest, ReusedStatementSeesItsNewArguments) {
  const std::string sql = "SELECT n FROM t WHERE id=?";
  const std::pair<const char*, const char*> cases[] = {
      {"3", "4.5"}, {"1", "1.5"}, {"4", "6.0"}, {"1", "1.5"}};
  for (const auto& [id, n] : cases) {
    EXPECT_EQ(Column(sql, {Value(std::string(id))}), std::vector<std::string>{n}) << id;
  }
  EXPECT_TRUE(Column(sql, {Value(std::string("missing"))}).empty());
}

TEST_F(SqliteStatementTest, PartlyReadQueryHoldsNothingAfterwards) {
  EXPECT_EQ(Column("SELECT id FROM t ORDER BY id", {}, 1), std::vector<std::string>{"0"});
  // A statement still running on the connection would make SQLite refuse
  // the drop ("database table is locked").
  Exec("DROP TABLE t");
}

// Writers to one file take turns; a writing statement whose rows are read
// only in part must still end its write and pass the turn on.
TEST_F(SqliteStatementTest, PartlyReadWriteLetsOtherWritersIn) {
  EXPECT_EQ(Column("INSERT INTO t (id, n) VALUES ('a', 1), ('b', 2) RETURNING id", {}, 1),
            std::vector<std::string>{"a"});
  std::shared_ptr<DB> other;
  ASSERT_EQ(DB::Open("sqlite3", path_, &other), nullptr);
  auto write = std::async(std::launch::async, [&] {
    int64_t n = 0;
    return other->Exec("INSERT INTO t (id, n) VALUES ('c', 3)", {}, &n);
  });
  ASSERT_EQ(write.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(write.get(), nullptr);
  EXPECT_EQ(other->Close(), nullptr);
  EXPECT_EQ(Column("SELECT count(*) FROM t", {}), std::vector<std::string>{"8"});
}

TEST_F(SqliteStatementTest, ReusedStatementSeesTheTableAsItIsNow) {
  const std::string sql = "SELECT * FROM t WHERE id=?";
  EXPECT_EQ(Column(sql, {Value(std::string("2"))}), std::vector<std::string>{"2"});
  Exec("DROP TABLE t");
  Exec("CREATE TABLE t (code TEXT, id TEXT)");
  Exec("INSERT INTO t (code, id) VALUES ('new', '2')");
  EXPECT_EQ(Column(sql, {Value(std::string("2"))}), std::vector<std::string>{"new"});
}

// Each connection reads SQL as the other databases do: LIKE tells letter
// case apart (and a prefix pattern can still search a text index), and a
// double-quoted word is always a name, so an unknown one is an error.
TEST_F(SqliteStatementTest, ReadsSqlAsTheOtherDatabasesDo) {
  Exec("INSERT INTO t (id, n) VALUES ('w1', 1), ('W2', 2)");
  Exec("CREATE INDEX t_id_n ON t (id, n)");
  struct Case {
    std::string sql;
    std::vector<Value> args;
    std::vector<std::string> rows;  // the first column of each row
    std::string error;              // empty: the statement succeeds
  } cases[] = {
      {"SELECT id FROM t WHERE id LIKE ?", {Value(std::string("w%"))}, {"w1"}, ""},
      {"SELECT id FROM t WHERE id LIKE 'W%'", {}, {"W2"}, ""},
      {"SELECT \"nosuch\" FROM t", {}, {}, "no such column: nosuch"},
      {"SELECT id FROM t WHERE id = \"w1\"", {}, {}, "no such column: w1"},
      {"SELECT \"id\" FROM t WHERE \"id\" = 'w1'", {}, {"w1"}, ""},
      {"CREATE INDEX t_nosuch ON t (\"nosuch\")", {}, {}, "no such column: nosuch"},
      {"EXPLAIN QUERY PLAN SELECT n FROM t WHERE id LIKE ?", {Value(std::string("W%"))}, {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows;
    std::string detail;
    Error err = db_->Query(c.sql, c.args, [&](Rows& r) -> Error {
      while (r.Next()) {
        rows.emplace_back(r.Text(0));
        if (r.Columns() > 3) detail += std::string(r.Text(3)) + "\n";
      }
      return r.Err();
    });
    EXPECT_EQ(ErrorText(err), c.error) << c.sql;
    if (c.sql.starts_with("EXPLAIN")) {
      EXPECT_NE(detail.find("USING COVERING INDEX t_id_n (id>? AND id<?)"), std::string::npos)
          << detail;
    } else {
      EXPECT_EQ(rows, c.rows) << c.sql;
    }
  }
}

TEST_F(SqliteStatementTest, ManyDistinctStatementsEachGiveTheirOwnAnswer) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 80; ++i) {
      std::string sql = "SELECT " + std::to_string(i) + " + count(*) FROM t WHERE id<>?";
      EXPECT_EQ(Column(sql, {Value(std::string("0"))}),
                std::vector<std::string>{std::to_string(i + 4)});
    }
  }
}

// Writes to one file that wait at the same moment commit together, yet each
// answers what it would have answered alone, in the order they arrived.
class SqliteGroupCommitTest : public SqliteStatementTest {
 protected:
  void SetUp() override {
    SqliteStatementTest::SetUp();
    ASSERT_EQ(DB::Open("sqlite3", path_, &writers_), nullptr);  // one connection per writer
  }
  void TearDown() override {
    EXPECT_EQ(writers_->Close(), nullptr);
    SqliteStatementTest::TearDown();
  }

  struct Outcome {
    std::string error;
    int64_t rows = -1;
  };

  // Runs `writes` (statement, arguments) at once, one thread each. The file's
  // turn is held until they have all queued, one after the other, so that
  // they meet in one group, in the order given.
  std::vector<Outcome> RunTogether(
      const std::vector<std::pair<std::string, std::vector<Value>>>& writes) {
    std::vector<Outcome> out(writes.size());
    std::vector<std::thread> threads;
    std::shared_ptr<SqliteWriteQueue> queue = PoolsQueue();
    {
      std::unique_lock<std::mutex> turn = queue->Turn();
      for (size_t i = 0; i < writes.size(); ++i) {
        threads.emplace_back([&, i] {
          Error err = writers_->Exec(writes[i].first, writes[i].second, &out[i].rows);
          out[i].error = ErrorText(err);
        });
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queue->Waiting() < i + 1 && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(queue->Waiting(), i + 1);
      }
    }
    for (std::thread& t : threads) t.join();
    return out;
  }

  static std::pair<std::string, std::vector<Value>> Insert(const std::string& id, double n) {
    return {"INSERT INTO t (id, n) VALUES (?, ?)", {Value(id), Value(n)}};
  }

  static constexpr int kWriters = 48;
  std::shared_ptr<DB> writers_;
};

TEST_F(SqliteGroupCommitTest, FailingInsertFailsAloneWithItsOwnError) {
  // A trigger that rolls back the whole transaction ends the group early:
  // the writes then run again one by one.
  Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON t WHEN NEW.id = 'refused' "
      "BEGIN SELECT RAISE(ROLLBACK, 'card refused'); END");
  struct Case {
    std::string odd_id;  // the id of the one insert that must fail
    std::string error;
  } cases[] = {
      {"g5", "UNIQUE constraint failed: t.id"},  // the same id as the sixth insert
      {"3", "UNIQUE constraint failed: t.id"},   // a card stored before
      {"refused", "card refused"},
  };
  for (const Case& c : cases) {
    Exec("DELETE FROM t WHERE id LIKE 'g%'");
    std::vector<std::pair<std::string, std::vector<Value>>> writes;
    for (int i = 0; i < kWriters; ++i) {
      writes.push_back(Insert(i == 30 ? c.odd_id : "g" + std::to_string(i), 100 + i));
    }
    std::vector<Outcome> out = RunTogether(writes);
    for (int i = 0; i < kWriters; ++i) {
      if (i == 30) {
        EXPECT_EQ(out[i].error, c.error) << c.odd_id;
      } else {
        EXPECT_EQ(out[i].error, "") << c.odd_id << " " << i;
        EXPECT_EQ(out[i].rows, 1) << c.odd_id << " " << i;
      }
    }
    EXPECT_EQ(Column("SELECT count(*) FROM t WHERE id LIKE 'g%'", {}),
              std::vector<std::string>{"47"})
        << c.odd_id;
    // The insert that came first keeps the id.
    EXPECT_EQ(Column("SELECT n FROM t WHERE id = 'g5'", {}), std::vector<std::string>{"105.0"});
  }
}

TEST_F(SqliteGroupCommitTest, CreateAndDeleteOfOneIdActInArrivalOrder) {
  const std::pair<std::string, std::vector<Value>> remove = {"DELETE FROM t WHERE id = ?",
                                                             {Value(std::string("x"))}};
  // Insert first: the delete finds the card.
  std::vector<Outcome> out = RunTogether({Insert("x", 1), remove});
  EXPECT_EQ(out[0].error, "");
  EXPECT_EQ(out[1].error, "");
  EXPECT_EQ(out[1].rows, 1);
  EXPECT_TRUE(Column("SELECT id FROM t WHERE id = 'x'", {}).empty());
  // Delete first: nothing to delete, and the card stays.
  out = RunTogether({remove, Insert("x", 2), Insert("x", 3)});
  EXPECT_EQ(out[0].rows, 0);
  EXPECT_EQ(out[1].error, "");
  EXPECT_EQ(out[2].error, "UNIQUE constraint failed: t.id");
  EXPECT_EQ(Column("SELECT n FROM t WHERE id = 'x'", {}), std::vector<std::string>{"2.0"});
}

// Unordered races of one id: whatever the order, the answers agree with the
// table.
TEST_F(SqliteGroupCommitTest, RacingCreateAndDeleteAgreeWithTheTable) {
  for (int round = 0; round < 50; ++round) {
    const std::string id = "race" + std::to_string(round);
    const std::vector<Value> args = {Value(id)};
    int64_t deleted = -1;
    Error insert_err, delete_err;
    std::thread insert([&] {
      int64_t n = 0;
      insert_err = writers_->Exec("INSERT INTO t (id, n) VALUES (?, 1)", args, &n);
    });
    std::thread remove(
        [&] { delete_err = writers_->Exec("DELETE FROM t WHERE id = ?", args, &deleted); });
    insert.join();
    remove.join();
    ASSERT_EQ(insert_err, nullptr);
    ASSERT_EQ(delete_err, nullptr);
    size_t stored = Column("SELECT id FROM t WHERE id = ?", {Value(id)}).size();
    EXPECT_EQ(stored, deleted == 1 ? 0u : 1u) << id << " deleted " << deleted;
  }
}

// Commits leave the write-ahead log to the file's checkpointer, which must
// still copy it back and let it start over while writers keep coming: the
// log stays a few passes long, and every row is in the file.
TEST_F(SqliteGroupCommitTest, TheLogStaysBoundedWhileWritesGoOn) {
  Exec("CREATE TABLE big (id TEXT PRIMARY KEY, body BLOB)");
  constexpr int kPagesPerRow = 3;  // a leaf cell and two overflow pages of 4 KB
  constexpr int kRows = 8 * SqliteCheckpointer::kPassAfterPages / kPagesPerRow;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kRows; i += kThreads) {
        int64_t n = 0;
        const std::vector<Value> args = {Value(std::to_string(i))};
        ASSERT_EQ(
            writers_->Exec("INSERT INTO big (id, body) VALUES (?, randomblob(8000))", args, &n),
            nullptr);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  struct stat log {};
  ASSERT_EQ(stat((path_ + "-wal").c_str(), &log), 0);
  EXPECT_LT(log.st_size, 3 * SqliteCheckpointer::kPassAfterPages * (4096 + 24));
  EXPECT_EQ(Column("SELECT count(*) FROM big", {}),
            std::vector<std::string>{std::to_string(kRows)});
}

// Pools find the file's writer by the file itself: a file made anew under
// the path of one whose writer still runs gets a writer of its own, and a
// pool that opened the file read-only writes nothing, through the shared
// writer neither.
TEST_F(SqliteGroupCommitTest, PoolsShareTheWriterOfTheFileTheyOpened) {
  Exec("INSERT INTO t (id, n) VALUES ('old', 1)");
  std::shared_ptr<DB> read_only;
  ASSERT_EQ(DB::Open("sqlite3", "file:" + path_ + "?mode=ro", &read_only), nullptr);
  int64_t n = 0;
  EXPECT_EQ(ErrorText(read_only->Exec("INSERT INTO t (id, n) VALUES ('ro', 1)", {}, &n)),
            "attempt to write a readonly database");
  EXPECT_EQ(read_only->Close(), nullptr);
  EXPECT_TRUE(Column("SELECT id FROM t WHERE id = 'ro'", {}).empty());

  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  sqlite3* file = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &file), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(file, "CREATE TABLE t (id TEXT PRIMARY KEY, n REAL)", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(file);
  std::shared_ptr<DB> anew;
  ASSERT_EQ(DB::Open("sqlite3", path_, &anew), nullptr);
  EXPECT_EQ(anew->Exec("INSERT INTO t (id, n) VALUES ('new', 2)", {}, &n), nullptr);
  std::vector<std::string> ids;
  EXPECT_EQ(anew->Query("SELECT id FROM t", {},
                        [&](Rows& rows) -> Error {
                          while (rows.Next()) ids.emplace_back(rows.Text(0));
                          return rows.Err();
                        }),
            nullptr);
  EXPECT_EQ(ids, std::vector<std::string>{"new"});
  EXPECT_EQ(anew->Close(), nullptr);
}

// A file system that passes everything to SQLite's own, except that the
// syncs of write-ahead logs wait at a gate while it is closed, and can fail,
// and writes to database files can be refused.
class LogSyncGate {
 public:
  LogSyncGate() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "log-sync-gate";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = real_->pAppData;
    vfs_.xOpen = &Open;
    gate_ = this;
    methods_.iVersion = 3;
    Forward<&sqlite3_io_methods::xClose>(&methods_.xClose);
    Forward<&sqlite3_io_methods::xRead>(&methods_.xRead);
    methods_.xWrite = &Write;
    Forward<&sqlite3_io_methods::xTruncate>(&methods_.xTruncate);
    methods_.xSync = &Sync;
    Forward<&sqlite3_io_methods::xFileSize>(&methods_.xFileSize);
    Forward<&sqlite3_io_methods::xLock>(&methods_.xLock);
    Forward<&sqlite3_io_methods::xUnlock>(&methods_.xUnlock);
    Forward<&sqlite3_io_methods::xCheckReservedLock>(&methods_.xCheckReservedLock);
    Forward<&sqlite3_io_methods::xFileControl>(&methods_.xFileControl);
    Forward<&sqlite3_io_methods::xSectorSize>(&methods_.xSectorSize);
    Forward<&sqlite3_io_methods::xDeviceCharacteristics>(&methods_.xDeviceCharacteristics);
    Forward<&sqlite3_io_methods::xShmMap>(&methods_.xShmMap);
    Forward<&sqlite3_io_methods::xShmLock>(&methods_.xShmLock);
    methods_.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
    Forward<&sqlite3_io_methods::xShmUnmap>(&methods_.xShmUnmap);
    Forward<&sqlite3_io_methods::xFetch>(&methods_.xFetch);
    Forward<&sqlite3_io_methods::xUnfetch>(&methods_.xUnfetch);
    sqlite3_vfs_register(&vfs_, 1);  // the default for every connection opened from now on
  }
  ~LogSyncGate() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    gate_ = nullptr;
  }

  void Close() { Set(false, SQLITE_OK); }
  void Open(int result = SQLITE_OK) { Set(true, result); }
  // The number of log syncs that have passed the gate.
  int Passed() {
    std::lock_guard<std::mutex> l(mu_);
    return passed_;
  }
  void RefuseFileWrites(bool refuse) {
    std::lock_guard<std::mutex> l(mu_);
    refuse_file_writes_ = refuse;
  }
  // The writes to database files refused, and those let through.
  int RefusedFileWrites() {
    std::lock_guard<std::mutex> l(mu_);
    return refused_file_writes_;
  }
  int FileWrites() {
    std::lock_guard<std::mutex> l(mu_);
    return file_writes_;
  }
  // Waits up to 10 s for `n` log syncs to wait at the gate.
  bool AwaitWaiting(int n) {
    std::unique_lock<std::mutex> l(mu_);
    return changed_.wait_for(l, std::chrono::seconds(10), [&] { return waiting_ >= n; });
  }

 private:
  struct File {
    sqlite3_file base;
    bool log;
    bool database;
    // The real file's object follows.
  };
  static sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(f) + 1);
  }

  template <auto kMethod, class R, class... A>
  static R Call(sqlite3_file* f, A... a) {
    return (Real(f)->pMethods->*kMethod)(Real(f), a...);
  }
  template <auto kMethod, class R, class... A>
  static void Forward(R (**slot)(sqlite3_file*, A...)) {
    *slot = &Call<kMethod, R, A...>;
  }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    int rc = gate_->real_->xOpen(gate_->real_, name, Real(f), flags, out);
    if (rc != SQLITE_OK || Real(f)->pMethods == nullptr) return rc;
    file->log = (flags & SQLITE_OPEN_WAL) != 0;
    file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    file->base.pMethods = &gate_->methods_;
    return rc;
  }
  static int Sync(sqlite3_file* f, int flags) {
    if (reinterpret_cast<File*>(f)->log) {
      std::unique_lock<std::mutex> l(gate_->mu_);
      ++gate_->waiting_;
      gate_->changed_.notify_all();
      gate_->changed_.wait(l, [] { return gate_->open_; });
      --gate_->waiting_;
      ++gate_->passed_;
      if (gate_->result_ != SQLITE_OK) return gate_->result_;
    }
    return Real(f)->pMethods->xSync(Real(f), flags);
  }
  static int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (reinterpret_cast<File*>(f)->database) {
      std::lock_guard<std::mutex> l(gate_->mu_);
      if (gate_->refuse_file_writes_) {
        ++gate_->refused_file_writes_;
        return SQLITE_IOERR_WRITE;
      }
      ++gate_->file_writes_;
    }
    return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
  }
  void Set(bool open, int result) {
    std::lock_guard<std::mutex> l(mu_);
    open_ = open;
    result_ = result;
    changed_.notify_all();
  }

  static inline LogSyncGate* gate_ = nullptr;
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_;
  sqlite3_io_methods methods_{};
  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = true;
  int result_ = SQLITE_OK;
  int waiting_ = 0;
  int passed_ = 0;
  bool refuse_file_writes_ = false;
  int refused_file_writes_ = 0;
  int file_writes_ = 0;
};

// A write is answered only once the log holding it is on disk; the writes
// that arrive while a sync runs share the next one; a failed sync fails the
// write.
class SqliteLogSyncTest : public SqliteGroupCommitTest {
 protected:
  void SetUp() override {
    gate_ = std::make_unique<LogSyncGate>();
    SqliteGroupCommitTest::SetUp();
  }
  void TearDown() override {
    gate_->Open();
    SqliteGroupCommitTest::TearDown();
    gate_.reset();
  }
  std::future<Error> InsertLater(DB& db, const std::string& id) {
    return std::async(std::launch::async, [&db, id] {
      int64_t n = 0;
      const std::vector<Value> args = {Value(id)};
      return db.Exec("INSERT INTO t (id, n) VALUES (?, 1)", args, &n);
    });
  }
  // The cards this fixture's tests write that a reader of the file sees (the
  // pool of db_ has one connection, which a waiting write may hold).
  int Stored() {
    sqlite3* reader = nullptr;
    sqlite3_stmt* count = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path_.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(reader, "SELECT count(*) FROM t WHERE id = 'a' OR id LIKE 'b%'", -1,
                           &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      n = sqlite3_column_int(count, 0);
    }
    sqlite3_finalize(count);
    sqlite3_close(reader);
    return n;
  }
  std::unique_ptr<LogSyncGate> gate_;
};

TEST_F(SqliteLogSyncTest, WritesThatArriveDuringASyncShareTheNextSync) {
  constexpr size_t kLater = 4;
  struct Reopen {
    LogSyncGate& gate;
    ~Reopen() { gate.Open(); }  // before the writes are waited for, should an assertion fail
  } reopen{*gate_};
  gate_->Close();
  const int synced_before = gate_->Passed();
  std::future<Error> first = InsertLater(*db_, "a");
  ASSERT_TRUE(gate_->AwaitWaiting(1));
  std::vector<std::future<Error>> later;
  for (size_t i = 0; i < kLater; ++i)
    later.push_back(InsertLater(*writers_, "b" + std::to_string(i)));
  // Every later write has been taken by the writer while the first one's
  // sync waits.
  std::shared_ptr<SqliteWriteQueue> queue = PoolsQueue();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto in_use = [&] { return writers_->GetStats().open - writers_->GetStats().idle; };
  while ((in_use() < static_cast<int64_t>(kLater) || queue->Waiting() > 0) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The first write is committed, and not answered before its sync; nor are
  // the later ones.
  EXPECT_GE(Stored(), 1);
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  for (std::future<Error>& f : later) {
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }
  gate_->Open();
  EXPECT_EQ(first.get(), nullptr);
  for (std::future<Error>& f : later) EXPECT_EQ(f.get(), nullptr);
  EXPECT_EQ(gate_->Passed() - synced_before, 2);
  EXPECT_EQ(Stored(), static_cast<int>(1 + kLater));
}

// The kernel reports a failed write-back once: a later sync that succeeds
// says nothing of the pages the failed one left behind. So the write that
// a failed sync covered fails, and every later write to the file too, from
// any pool, while reads go on.
TEST_F(SqliteLogSyncTest, AFailedSyncFailsTheWriteAndEveryLaterOne) {
  const int synced_before = gate_->Passed();
  gate_->Open(SQLITE_IOERR_FSYNC);
  EXPECT_EQ(ErrorText(InsertLater(*db_, "a").get()), "disk I/O error");
  gate_->Open();
  const std::string refusal = "sqlite: " + path_ +
                              " takes no writes until the service restarts: syncing its log "
                              "failed: disk I/O error";
  EXPECT_EQ(ErrorText(InsertLater(*writers_, "b1").get()), refusal);
  int64_t n = 0;
  EXPECT_EQ(ErrorText(db_->Exec("CREATE TABLE u (id TEXT)", {}, &n)), refusal);
  std::shared_ptr<DB> later;
  ASSERT_EQ(DB::Open("sqlite3", path_, &later), nullptr);
  EXPECT_EQ(ErrorText(InsertLater(*later, "b2").get()), refusal);
  EXPECT_EQ(later->Close(), nullptr);
  EXPECT_EQ(Column("SELECT count(*) FROM t", {}), std::vector<std::string>{"6"});
  EXPECT_EQ(gate_->Passed() - synced_before, 1) << "a refused write is not synced";
}

// A pass of the log's copier that fails is logged and tried again soon,
// not once the log has grown by another pass's worth of pages.
TEST_F(SqliteLogSyncTest, AFailedCopyOfTheLogIsLoggedAndTriedAgainSoon) {
  gate_->RefuseFileWrites(true);
  ::testing::internal::CaptureStderr();
  int64_t n = 0;
  // One commit that fills the log past the pages that start a pass.
  const int64_t bytes = 4096 * (SqliteCheckpointer::kPassAfterPages + 200);
  const std::vector<Value> args = {Value(bytes)};
  ASSERT_EQ(writers_->Exec("INSERT INTO t (id, n) VALUES ('big', randomblob(?))", args, &n),
            nullptr);
  auto await = [](auto done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  EXPECT_TRUE(await([&] { return gate_->RefusedFileWrites() > 0; }));
  gate_->RefuseFileWrites(false);
  EXPECT_TRUE(await([&] { return gate_->FileWrites() > 0; }));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("sqlite: copying the log of " + path_ +
                     " into it failed, trying again in 1s: disk I/O error"),
            std::string::npos)
      << err;
  EXPECT_EQ(ErrorText(InsertLater(*writers_, "after").get()), "");
}

}  // namespace
}  // namespace platform::sql
