// The object mapper on real databases: SQLite in a temporary file, and the
// PostgreSQL server named by PUMTRA_PG_URL (skipped when unset), each through
// its own driver and through the ODBC driver (SQLite's and PostgreSQL's ODBC
// drivers, registered as "SQLite3" and "PostgreSQL Unicode"), which is the
// code path of the "oracle" driver. Tables come from the repository's
// schema/ DDL.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "internal/app/model/entity/e_pumtra.h"
#include "platform/orm/engine.h"
#include "platform/sql/odbc/odbc_driver.h"

namespace platform::orm {
namespace {

using app::entity::PumtraData;

// An unset variable reads as empty, which the skip check and the DSN pieces rely on.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The DDL of `file` for a table named `table`.
std::string Ddl(const std::string& file, const std::string& table) {
  std::ifstream in(Env("PUMTRA_SOURCE_DIR") + "/schema/" + file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string ddl = ss.str();
  // Each occurrence of the 10-character default_pt is replaced. The next search starts past the
  // inserted name, so a table name that itself contains default_pt is not matched again.
  for (size_t at = ddl.find("default_pt"); at != std::string::npos;
       at = ddl.find("default_pt", at + table.size())) {
    ddl.replace(at, 10, table);
  }
  return ddl;
}

// A SQLite database file made from schema/sqlite.sql for `table`.
void CreateSqliteTable(const std::string& path, const std::string& table) {
  // Removes a file left by an earlier run so that the DDL creates the table afresh.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  int rc = sqlite3_exec(db, Ddl("sqlite.sql", table).c_str(), nullptr, nullptr, &msg);
  // The message is copied before sqlite3_free, and the handle is closed before asserting, because
  // a failing ASSERT returns at once.
  std::string text = msg ? msg : "";
  sqlite3_free(msg);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

void RemoveSqliteFiles(const std::string& path) {
  std::remove(path.c_str());
  // The -wal and -shm files are SQLite's write-ahead log side files.
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
}

// ODBC drivers for the dialects' statements: SQLite's are written with "?",
// PostgreSQL's with "$1", Oracle's with ":1".
void RegisterOdbcDrivers() {
  // The static initializer registers the three names once per process, however many tests call
  // this. Initialization of a local static also runs only once when calls are concurrent.
  static const bool registered = [] {
    sql::RegisterDriver("odbc-sqlite3", sql::odbc::NewOdbcDriver({}));
    sql::RegisterDriver("odbc-postgres", sql::odbc::NewOdbcDriver({.marker_prefix = "$"}));
    sql::RegisterDriver("odbc-oracle-markers", sql::odbc::NewOdbcDriver({.marker_prefix = ":"}));
    return true;
  }();
  (void)registered;
}

enum class Backend { kSqlite, kPostgres, kOdbcSqlite, kOdbcPostgres };

class StorageTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The table is named after the test. A parameterized test's name ends in /<backend>, which is
    // cut off, so every backend of one test uses cards_<Test>.
    table_ =
        std::string("cards_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    table_ = table_.substr(0, table_.find('/'));
    RegisterOdbcDrivers();
    if (GetParam() == Backend::kSqlite || GetParam() == Backend::kOdbcSqlite) {
      // The process id keeps concurrent runs of the binary on separate files.
      path_ = ::testing::TempDir() + "storage_" + std::to_string(getpid()) + "_" + table_ + ".db";
      CreateSqliteTable(path_, table_);
      // A fatal failure inside the helper only ends the helper, so SetUp must check for it and
      // stop here.
      if (HasFatalFailure()) return;
      if (GetParam() == Backend::kSqlite) {
        ASSERT_EQ(Engine::New("sqlite3", path_, &engine_), nullptr);
      } else {
        ASSERT_EQ(Engine::New("odbc-sqlite3", "DRIVER={SQLite3};Database=" + path_, SqliteDialect(),
                              &engine_),
                  nullptr);
      }
    } else {
      // Skipping in SetUp leaves engine_ null and path_ empty, and TearDown checks both.
      if (Env("PUMTRA_PG_URL").empty()) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
      PGconn* c = PQconnectdb(Env("PUMTRA_PG_URL").c_str());
      ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
      // The table is dropped first, because both PostgreSQL backends use the same name and rows
      // from an earlier run would otherwise remain.
      std::string ddl = "DROP TABLE IF EXISTS \"" + table_ + "\";\n" + Ddl("postgres.sql", table_);
      PGresult* r = PQexec(c, ddl.c_str());
      ExecStatusType status = PQresultStatus(r);
      std::string text = PQresultErrorMessage(r);
      PQclear(r);
      PQfinish(c);
      ASSERT_EQ(status, PGRES_COMMAND_OK) << text;
      if (GetParam() == Backend::kPostgres) {
        ASSERT_EQ(Engine::New("postgres", Env("PUMTRA_PG_URL"), &engine_), nullptr);
      } else {
        // The session's time zone is the server's, which is the process's
        // local zone when both run on this machine: wall clocks bound as
        // timestamps keep their instant.
        std::string dsn = "DRIVER={PostgreSQL Unicode};Server=" + Env("PUMTRA_PG_HOST") +
                          ";Port=" + Env("PUMTRA_PG_PORT") + ";Database=" + Env("PUMTRA_PG_DB") +
                          ";UID=" + Env("PUMTRA_PG_USER");
        ASSERT_EQ(Engine::New("odbc-postgres", dsn, PostgresDialect(), &engine_), nullptr);
      }
    }
    // Opens the first connection, so a bad data source fails in SetUp rather than in the test.
    ASSERT_EQ(engine_->Ping(), nullptr);
  }
  void TearDown() override {
    if (engine_) {
      EXPECT_EQ(engine_->Close(), nullptr);
    }
    if (!path_.empty()) RemoveSqliteFiles(path_);
  }

  // `t` as the backend stores it: SQLite's ODBC driver keeps milliseconds.
  Time Stored(Time t) const {
    // Other backends return t unchanged. For ODBC on SQLite the nanoseconds are cut to whole
    // milliseconds; for example, 123456000 becomes 123000000.
    if (GetParam() != Backend::kOdbcSqlite) return t;
    return Time::FromUnix(t.UnixSeconds(), t.Nanos() / 1000000 * 1000000, t.OffsetSeconds());
  }

  PumtraData Card(const std::string& id, const std::string& well, Time at) {
    PumtraData c;
    c.DynaID = id;
    c.WellID = well;
    c.Frequency = 3.14f;
    // 16777216 is 2^24, the top of the range in which a float holds every integer exactly; the
    // non-ASCII texts check that UTF-8 comes back intact.
    c.Stroke = 16777216.0f;
    c.Balance = -0.5f;
    c.CheckDate = at;
    c.Displacement = "1,2,3";
    c.DispLoad = "载荷";
    c.ZDJG = "正常";
    return c;
  }
  void Insert(const PumtraData& c) {
    // Besides the error, checks that exactly one row was reported written.
    int64_t n = 0;
    ASSERT_EQ(engine_->Table(table_).Insert(c, &n), nullptr);
    EXPECT_EQ(n, 1);
  }
  PumtraData MustGet(const std::string& id) {
    // Uses EXPECT rather than ASSERT, so a missing row still returns the default-constructed
    // record and the test continues.
    PumtraData c;
    bool found = false;
    EXPECT_EQ(engine_->Table(table_).Where("DYNA_ID=?", {id}).Get(&c, &found), nullptr);
    EXPECT_TRUE(found) << id;
    return c;
  }

  std::string table_;
  std::string path_;
  std::shared_ptr<Engine> engine_;
};

TEST_P(StorageTest, InsertAndGetRoundTrip) {
  PumtraData in = Card("1", "W1", Time::Local(2023, 1, 2, 3, 4, 5, 123456000));
  // Stored with a +08:00 offset and read back in the local zone at the same instant, as the last
  // check shows.
  in.DynaCreateTime = Time::FromUnix(1672599845, 250000000, 8 * 3600);  // +08:00
  in.EntryID = 16777217.0f;                                             // held as 16777216
  Insert(in);
  PumtraData out = MustGet("1");
  EXPECT_EQ(out.WellID, "W1");
  EXPECT_EQ(out.Frequency, 3.14f);
  EXPECT_EQ(out.Stroke, 16777216.0f);
  EXPECT_EQ(out.EntryID, 16777216.0f);
  EXPECT_EQ(out.Balance, -0.5f);
  EXPECT_EQ(out.DispLoad, "载荷");
  EXPECT_EQ(out.ZDJG, "正常");
  EXPECT_EQ(out.DispCurrent, "");
  // Compared through Stored, since ODBC on SQLite keeps only the milliseconds of the 123456000
  // nanoseconds.
  EXPECT_EQ(out.CheckDate, Stored(in.CheckDate));
  EXPECT_EQ(out.CheckDate.OffsetSeconds(), in.CheckDate.OffsetSeconds());
  EXPECT_EQ(out.DynaCreateTime, Stored(in.DynaCreateTime));  // same instant, in the local zone
  EXPECT_EQ(out.DynaCreateTime.OffsetSeconds(), LocalOffsetAt(in.DynaCreateTime.UnixSeconds()));
}

TEST_P(StorageTest, GetOfAbsentRowIsNotFoundWithoutError) {
  PumtraData c;
  c.WellID = "keep";
  // found starts true and WellID is set, so the test shows that Get clears found and leaves the
  // record untouched.
  bool found = true;
  ASSERT_EQ(engine_->Table(table_).Where("DYNA_ID=?", {std::string("none")}).Get(&c, &found),
            nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(c.WellID, "keep");
}

TEST_P(StorageTest, ZeroDateTimesAreStoredAsNull) {
  // Both date fields are zero Time, so the row matches the IS NULL condition once.
  Insert(Card("1", "W1", Time()));
  int64_t nulls = 0;
  ASSERT_EQ(engine_->NewSession()
                .Table(table_)
                .Where("CHECK_DATE IS NULL AND DYNA_CREATE_TIME IS NULL")
                .Count(&nulls),
            nullptr);
  EXPECT_EQ(nulls, 1);
  EXPECT_TRUE(MustGet("1").CheckDate.IsZero());
}

TEST_P(StorageTest, UpdateWritesOnlyNonZeroFields) {
  Insert(Card("1", "W1", Time::Local(2023, 1, 2, 3, 4, 5, 0)));
  PumtraData change;
  change.WellName = "name";
  change.Stroke = 2.5f;
  // Only WellName and Stroke are non-zero in change, so the other fields keep their stored values.
  int64_t n = 0;
  ASSERT_EQ(engine_->Table(table_).Where("DYNA_ID=?", {std::string("1")}).Update(change, &n),
            nullptr);
  EXPECT_EQ(n, 1);
  PumtraData out = MustGet("1");
  EXPECT_EQ(out.WellName, "name");
  EXPECT_EQ(out.Stroke, 2.5f);
  EXPECT_EQ(out.WellID, "W1");
  EXPECT_EQ(out.Frequency, 3.14f);
  EXPECT_FALSE(out.CheckDate.IsZero());

  PumtraData rename;
  // A non-zero key in the record rewrites DYNA_ID itself. A second update by the old key then
  // matches no row, which gives n = 0 and no error.
  rename.DynaID = "2";
  ASSERT_EQ(engine_->Table(table_).Where("DYNA_ID=?", {std::string("1")}).Update(rename, &n),
            nullptr);
  EXPECT_EQ(MustGet("2").WellName, "name");
  ASSERT_EQ(engine_->Table(table_).Where("DYNA_ID=?", {std::string("1")}).Update(rename, &n),
            nullptr);
  EXPECT_EQ(n, 0);
}

TEST_P(StorageTest, DeleteByRecordFields) {
  Insert(Card("1", "W1", Time()));
  PumtraData key;
  key.DynaID = "1";
  int64_t n = 0;
  ASSERT_EQ(engine_->Table(table_).Delete(key, &n), nullptr);
  EXPECT_EQ(n, 1);
  // Deleting again finds nothing: zero rows and no error.
  ASSERT_EQ(engine_->Table(table_).Delete(key, &n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST_P(StorageTest, FindWithColumnsConditionOrderPageThenCount) {
  for (int i = 1; i <= 5; ++i) {
    // Cards 1 to 5 are dated 1 to 5 January at noon, and the odd ids get W1.
    Insert(Card(std::to_string(i), i % 2 ? "W1" : "W2", Time::Local(2023, 1, i, 12, 0, 0, 0)));
  }
  Session s = engine_->NewSession();
  s.Table(table_)
      .Cols({"DYNA_ID", "CHECK_DATE"})
      .Where("CHECK_DATE>=?", {Time::Local(2023, 1, 2, 0, 0, 0, 0)})
      .OrderBy("CHECK_DATE desc")
      .Limit(2, 1);
  std::vector<PumtraData> page;
  // Dates from 2 January keep cards 2 to 5. In descending order they are 5, 4, 3, 2, and Limit(2,
  // 1) skips 5 to give 4 and 3.
  ASSERT_EQ(s.Find(&page), nullptr);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].DynaID, "4");
  EXPECT_EQ(page[1].DynaID, "3");
  EXPECT_EQ(page[0].CheckDate, Time::Local(2023, 1, 4, 12, 0, 0, 0));
  EXPECT_EQ(page[0].WellID, "");  // not selected
  int64_t total = 0;
  // Count ignores the page, so all four matching rows are counted.
  ASSERT_EQ(s.Count(&total), nullptr);
  EXPECT_EQ(total, 4);

  std::vector<PumtraData> none;
  // A negative limit returns no row.
  ASSERT_EQ(engine_->NewSession().Table(table_).Limit(-1).Find(&none), nullptr);
  EXPECT_TRUE(none.empty());
  std::vector<PumtraData> all;
  // Without Cols every mapped column is read, so card 5's ZDJG is filled.
  ASSERT_EQ(engine_->NewSession().Table(table_).OrderBy("DYNA_ID").Find(&all), nullptr);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[4].ZDJG, "正常");
}

TEST_P(StorageTest, LikePrefixAndNumberEquality) {
  Insert(Card("1", "W10", Time()));
  Insert(Card("2", "W20", Time()));
  Insert(Card("3", "XW1", Time()));
  int64_t total = 0;
  // W% matches W10 and W20 but not XW1.
  ASSERT_EQ(engine_->NewSession()
                .Table(table_)
                .Where("WELL_ID like ?", {std::string("W%")})
                .Count(&total),
            nullptr);
  EXPECT_EQ(total, 2);
  // A number from a query document is a 64-bit float; it matches the card
  // stored with the same decimal value.
  ASSERT_EQ(engine_->NewSession().Table(table_).Where("FREQUENCY=?", {3.14}).Count(&total),
            nullptr);
  // All three cards hold 3.14f, so all three match.
  EXPECT_EQ(total, 3);
}

TEST_P(StorageTest, DatabaseErrorsComeBack) {
  PumtraData c = Card("1", "W1", Time());
  Insert(c);
  EXPECT_NE(engine_->Table(table_).Insert(c), nullptr);  // duplicate key
  EXPECT_NE(engine_->Table("missing_table").Insert(c), nullptr);
  std::vector<PumtraData> rows;
  // An unknown column fails at the database, and that error is returned from Find.
  EXPECT_NE(engine_->NewSession().Table(table_).Where("NO_SUCH_COLUMN=1").Find(&rows), nullptr);
}

TEST_P(StorageTest, ConcurrentWritersAllSucceed) {
  // Eight threads make 200 inserts through one engine; the ids t*1000+i are distinct because i
  // stays below 1000.
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        PumtraData c = Card(std::to_string(t * 1000 + i), "W", Time::Now());
        // A non-null error counts as a failure; the atomic counter is shared by all threads.
        if (engine_->Table(table_).Insert(c)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  int64_t total = 0;
  ASSERT_EQ(engine_->NewSession().Table(table_).Count(&total), nullptr);
  EXPECT_EQ(total, kThreads * kEach);
}

INSTANTIATE_TEST_SUITE_P(Databases, StorageTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres,
                                           Backend::kOdbcSqlite, Backend::kOdbcPostgres),
                         [](const auto& info) -> std::string {
                           switch (info.param) {
                             case Backend::kSqlite:
                               return "Sqlite";
                             case Backend::kPostgres:
                               return "Postgres";
                             case Backend::kOdbcSqlite:
                               return "OdbcSqlite";
                             case Backend::kOdbcPostgres:
                               return "OdbcPostgres";
                           }
                           return "";
                         });

// The Oracle dialect's own texts with their ":1" markers, through the ODBC
// driver's marker mapping, on SQLite, which reads them as they stand (all
// but the ROWNUM paging of Get and of paged finds, which is Oracle's own).
TEST(OracleStatementsOverOdbcTest, NumberedMarkersBindTheirValuesInOrder) {
  RegisterOdbcDrivers();
  const std::string table = "cards_oracle";
  const std::string path =
      ::testing::TempDir() + "storage_" + std::to_string(getpid()) + "_" + table + ".db";
  CreateSqliteTable(path, table);
  // Stops if table creation failed fatally inside the helper.
  if (::testing::Test::HasFatalFailure()) return;
  std::shared_ptr<Engine> engine;
  // Oracle-dialect statements with :n markers are bound through ODBC onto the SQLite file.
  ASSERT_EQ(Engine::New("odbc-oracle-markers", "DRIVER={SQLite3};Database=" + path, OracleDialect(),
                        &engine),
            nullptr);
  for (const char* id : {"1", "2"}) {
    PumtraData c;
    c.DynaID = id;
    c.WellID = "W";
    c.Frequency = 3.14f;
    c.CheckDate = Time::Local(2023, 1, 2, 3, 4, 5, 0);
    ASSERT_EQ(engine->Table(table).Insert(c), nullptr);
  }
  // SET values take ":1" and ":2", the condition's argument ":3".
  PumtraData change;
  change.WellName = "name";
  change.Stroke = 2.5f;
  int64_t n = 0;
  ASSERT_EQ(engine->Table(table).Where("DYNA_ID=?", {std::string("2")}).Update(change, &n),
            nullptr);
  EXPECT_EQ(n, 1);
  std::vector<PumtraData> rows;
  // Both conditions apply, since only card 2 has WELL_ID W and STROKE 2.5.
  ASSERT_EQ(engine->NewSession()
                .Table(table)
                .Where("WELL_ID=?", {std::string("W")})
                .Where("STROKE=?", {2.5})
                .OrderBy("DYNA_ID")
                .Find(&rows),
            nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].DynaID, "2");
  EXPECT_EQ(rows[0].WellName, "name");
  EXPECT_EQ(rows[0].Frequency, 3.14f);
  EXPECT_EQ(rows[0].CheckDate, Time::Local(2023, 1, 2, 3, 4, 5, 0));
  PumtraData key;
  key.DynaID = "1";
  // Deleting card 1 by key leaves card 2 as the only row, which the count confirms.
  ASSERT_EQ(engine->Table(table).Delete(key, &n), nullptr);
  EXPECT_EQ(n, 1);
  int64_t total = 0;
  ASSERT_EQ(engine->NewSession().Table(table).Count(&total), nullptr);
  EXPECT_EQ(total, 1);
  // The engine is closed before its database files are removed.
  EXPECT_EQ(engine->Close(), nullptr);
  RemoveSqliteFiles(path);
}

}  // namespace
}  // namespace platform::orm
