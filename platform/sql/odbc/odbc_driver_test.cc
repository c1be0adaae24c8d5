// The ODBC driver on SQLite's ODBC driver, loaded by its path so that the
// test needs no registered driver, and the "oracle" driver without an
// Oracle ODBC driver. The driver manager reads its lists from an empty
// directory (ODBCSYSINI), so no driver installed on the machine takes part.
#include "platform/sql/odbc/odbc_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "platform/sql/db.h"
#include "platform/sql/odbc/oracle_driver.h"

namespace platform::sql::odbc {
namespace {

constexpr const char* kSqliteOdbc = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Points the driver manager at empty driver and data-source lists.
class EmptyDriverLists : public ::testing::Environment {
 public:
  void SetUp() override {
    mkdir(dir_.c_str(), 0700);
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

 private:
  const std::string dir_ = ::testing::TempDir() + "odbc_ini_" + std::to_string(getpid());
};
const auto* const kEmptyDriverLists = ::testing::AddGlobalTestEnvironment(new EmptyDriverLists);

class OdbcDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSqliteOdbc, R_OK) != 0) GTEST_SKIP() << kSqliteOdbc << " is not installed";
    path_ = ::testing::TempDir() + "odbc_" + std::to_string(getpid()) + ".db";
    std::remove(path_.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    int rc = sqlite3_exec(db,
                          "CREATE TABLE t (id TEXT PRIMARY KEY, txt TEXT, f REAL, d DOUBLE, "
                          "i INTEGER, ts TIMESTAMP, n TEXT)",
                          nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
    Open("");
  }
  void TearDown() override {
    if (db_) {
      EXPECT_EQ(db_->Close(), nullptr);
    }
    std::remove(path_.c_str());
  }

  void Open(std::string marker_prefix) {
    if (db_) {
      EXPECT_EQ(db_->Close(), nullptr);
    }
    db_ = std::make_shared<DB>(NewOdbcDriver({.marker_prefix = std::move(marker_prefix)}),
                               "DRIVER=" + std::string(kSqliteOdbc) + ";Database=" + path_);
  }

  Error Exec(std::string_view query, std::vector<Value> args, int64_t* affected = nullptr) {
    int64_t n = 0;
    Error err = db_->Exec(query, args, &n);
    if (affected) *affected = n;
    return err;
  }

  // The values of the first row of `query`, each read by the reader that
  // fits `kinds` ("s" text, "f" double, "i" integer, "t" time), null as
  // "NULL".
  struct Cell {
    bool null;
    std::string text;
    double number;
    int64_t integer;
    Time time;
  };
  std::vector<Cell> FirstRow(std::string_view query, std::vector<Value> args = {}) {
    std::vector<Cell> cells;
    Error err = db_->Query(query, args, [&](Rows& rows) -> Error {
      if (!rows.Next()) return rows.Err() ? rows.Err() : NewError("no row");
      for (int c = 0; c < rows.Columns(); ++c) {
        Cell cell{rows.IsNull(c), std::string(rows.Text(c)), 0, 0, Time()};
        // Every column is read as every type; a failed read leaves the zero.
        std::ignore = rows.Float64(c, &cell.number);
        std::ignore = rows.Int64(c, &cell.integer);
        std::ignore = rows.Timestamp(c, &cell.time);
        cells.push_back(cell);
      }
      return nullptr;
    });
    EXPECT_EQ(err, nullptr) << ErrorText(err);
    return cells;
  }

  std::string path_;
  std::shared_ptr<DB> db_;
};

TEST_F(OdbcDriverTest, BindsAndReadsEveryValueKind) {
  Time at = Time::FromUnix(1672599845, 123000000, 8 * 3600);  // SQLite's driver keeps milliseconds
  int64_t n = 0;
  ASSERT_EQ(Exec("INSERT INTO t VALUES (?,?,?,?,?,?,?)",
                 {Value(std::string("1")), Value(std::string("载荷 'x'")), Value(3.14f), Value(0.1),
                  Value(int64_t{9007199254740993}), Value(at), Value(Null())},
                 &n),
            nullptr);
  EXPECT_EQ(n, 1);
  std::vector<Cell> row =
      FirstRow("SELECT txt, f, d, i, ts, n FROM t WHERE id=?", {std::string("1")});
  ASSERT_EQ(row.size(), 6u);
  EXPECT_EQ(row[0].text, "载荷 'x'");
  EXPECT_EQ(row[1].number, 3.14);  // the decimal that 3.14f prints as
  EXPECT_EQ(row[2].number, 0.1);
  EXPECT_EQ(row[3].integer, 9007199254740993);
  EXPECT_FALSE(row[4].null);
  EXPECT_EQ(row[4].time, at);
  EXPECT_EQ(row[4].time.OffsetSeconds(), LocalOffsetAt(at.UnixSeconds()));
  EXPECT_TRUE(row[5].null);
  EXPECT_EQ(row[5].text, "");
  EXPECT_TRUE(row[5].time.IsZero());
}

TEST_F(OdbcDriverTest, LongTextsGoInAndComeBackWhole) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "卡片" + std::to_string(i % 10);  // 15000 UTF-16 units
  ASSERT_EQ(
      Exec("INSERT INTO t (id, txt) VALUES (?,?)", {Value(std::string("1")), Value(text)}, nullptr),
      nullptr);
  std::vector<Cell> row = FirstRow("SELECT txt, length(txt) FROM t");
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].text, text);
  EXPECT_EQ(row[1].integer, 15000);
}

TEST_F(OdbcDriverTest, NumberedMarkersBindTheirArguments) {
  Open("$");
  ASSERT_EQ(
      Exec("INSERT INTO t (id, txt, i) VALUES ($2, $1, $3)",
           {Value(std::string("text")), Value(std::string("id")), Value(int64_t{7})}, nullptr),
      nullptr);
  std::vector<Cell> row =
      FirstRow("SELECT id, txt, '$1' FROM t WHERE i=$2 AND id=$1", {std::string("id"), int64_t{7}});
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0].text, "id");
  EXPECT_EQ(row[1].text, "text");
  EXPECT_EQ(row[2].text, "$1");
}

TEST_F(OdbcDriverTest, AffectedRowsOfUpdatesThatMatchNothing) {
  int64_t n = -1;
  ASSERT_EQ(Exec("UPDATE t SET txt=? WHERE id=?",
                 {Value(std::string("x")), Value(std::string("none"))}, &n),
            nullptr);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(Exec("DELETE FROM t", {}, &n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(OdbcDriverTest, ErrorsCarryTheDiagnosticRecords) {
  ASSERT_EQ(Exec("INSERT INTO t (id) VALUES (?)", {Value(std::string("1"))}), nullptr);
  Error err = Exec("INSERT INTO t (id) VALUES (?)", {Value(std::string("1"))});
  EXPECT_THAT(ErrorText(err),
              ::testing::MatchesRegex(R"(SQLExecDirect: \{[0-9A-Z]{5}\} .*UNIQUE.*)"));
  err = Exec("SELEC 1", {});
  EXPECT_THAT(ErrorText(err), ::testing::StartsWith("SQLExecDirect: {"));
  EXPECT_THAT(ErrorText(err), ::testing::HasSubstr("syntax error"));
  EXPECT_EQ(db_->Ping(), nullptr);  // statement errors leave the connection usable
}

TEST_F(OdbcDriverTest, ConnectFailureComesFromTheDriverManager) {
  auto db = std::make_shared<DB>(NewOdbcDriver({}), "DRIVER={No Such Driver};Database=x");
  EXPECT_EQ(ErrorText(db->Ping()),
            "SQLDriverConnect: {01000} [unixODBC][Driver Manager]Can't open lib 'No Such Driver' : "
            "file not found");
}

TEST(OracleDriverTest, PingFailsWithTheDriverManagersTextWithoutAnOracleDriver) {
  auto db = std::make_shared<DB>(NewOracleDriver(), "oracle://scott:tiger@127.0.0.1:1/ORCL");
  EXPECT_THAT(ErrorText(db->Ping()),
              ::testing::StartsWith(
                  "SQLDriverConnect: {01000} [unixODBC][Driver Manager]Can't open lib 'Oracle'"));
}

TEST(OracleDriverTest, DatabaseNameIsTheServiceWithoutConnecting) {
  std::string name;
  ASSERT_EQ(NewOracleDriver()->DatabaseName("oracle://u:p@h:1/ORCL?x=1", &name), nullptr);
  EXPECT_EQ(name, "ORCL");
  ASSERT_EQ(NewOracleDriver()->DatabaseName("oracle://u:p@h:1/", &name), nullptr);
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace platform::sql::odbc
