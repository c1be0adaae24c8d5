// The SQLite driver keeps each connection's statements prepared between
// calls: a reused statement must see its new arguments and the table as it
// is now, and must hold nothing once its call returns.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/db.h"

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
    db_->Close();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  }

  void Exec(const std::string& sql, std::vector<Value> args = {}) {
    int64_t n = 0;
    ASSERT_EQ(db_->Exec(sql, args, &n), nullptr) << sql;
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
  other->Close();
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

TEST_F(SqliteStatementTest, ManyDistinctStatementsEachGiveTheirOwnAnswer) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 80; ++i) {
      std::string sql = "SELECT " + std::to_string(i) + " + count(*) FROM t WHERE id<>?";
      EXPECT_EQ(Column(sql, {Value(std::string("0"))}),
                std::vector<std::string>{std::to_string(i + 4)});
    }
  }
}

}  // namespace
}  // namespace platform::sql
