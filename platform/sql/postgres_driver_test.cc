// The PostgreSQL driver prepares each statement text once per connection: a
// reused statement must see its new arguments, keep apart argument types,
// and survive a change of the table under it. Runs against the server named
// by PUMTRA_PG_URL (skipped when it is unset).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sql/db.h"

namespace platform::sql {
namespace {

class PostgresStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("PUMTRA_PG_URL");
    if (!url || !*url) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
    ASSERT_EQ(DB::Open("postgres", url, &db_), nullptr);
    db_->SetMaxOpenConns(1);  // every statement runs on the same connection
    table_ = "sql_statement_test_" + std::to_string(getpid());
    Exec("DROP TABLE IF EXISTS " + table_);
    Exec("CREATE TABLE " + table_ + " (id text PRIMARY KEY, n double precision)");
    for (int i = 0; i < 5; ++i) {
      Exec("INSERT INTO " + table_ + " (id, n) VALUES ($1, $2)",
           {Value(std::to_string(i)), Value(i * 1.5)});
    }
  }
  void TearDown() override {
    if (!db_) return;
    Exec("DROP TABLE IF EXISTS " + table_);
    EXPECT_EQ(db_->Close(), nullptr);
  }

  void Exec(const std::string& sql, std::vector<Value> args = {}) {
    int64_t n = 0;
    ASSERT_EQ(db_->Exec(sql, args, &n), nullptr) << sql;
  }

  // Every row's columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql, std::vector<Value> args) {
    std::vector<std::string> out;
    Error err = db_->Query(sql, args, [&](platform::sql::Rows& rows) -> Error {
      while (rows.Next()) {
        std::string row;
        for (int c = 0; c < rows.Columns(); ++c) {
          if (c > 0) row += '|';
          row += rows.Text(c);
        }
        out.push_back(row);
      }
      return rows.Err();
    });
    EXPECT_EQ(err, nullptr) << sql;
    return out;
  }

  std::shared_ptr<DB> db_;
  std::string table_;
};

TEST_F(PostgresStatementTest, ReusedStatementSeesItsNewArguments) {
  const std::string sql = "SELECT n FROM " + table_ + " WHERE id=$1";
  const std::pair<const char*, const char*> cases[] = {
      {"3", "4.5"}, {"1", "1.5"}, {"4", "6"}, {"1", "1.5"}};
  for (const auto& [id, n] : cases) {
    EXPECT_EQ(Rows(sql, {Value(std::string(id))}), std::vector<std::string>{n}) << id;
  }
  EXPECT_TRUE(Rows(sql, {Value(std::string("missing"))}).empty());
}

TEST_F(PostgresStatementTest, SameTextWithOtherArgumentTypes) {
  const std::string sql = "SELECT count(*) FROM " + table_ + " WHERE n > $1";
  EXPECT_EQ(Rows(sql, {Value(int64_t{2})}), std::vector<std::string>{"3"});
  EXPECT_EQ(Rows(sql, {Value(4.6)}), std::vector<std::string>{"1"});
  EXPECT_EQ(Rows(sql, {Value(std::string("1"))}), std::vector<std::string>{"4"});
}

TEST_F(PostgresStatementTest, ReusedStatementSeesTheTableAsItIsNow) {
  const std::string sql = "SELECT * FROM " + table_ + " WHERE id=$1";
  EXPECT_EQ(Rows(sql, {Value(std::string("2"))}), std::vector<std::string>{"2|3"});
  Exec("ALTER TABLE " + table_ + " ADD COLUMN code text DEFAULT 'new'");
  EXPECT_EQ(Rows(sql, {Value(std::string("2"))}), std::vector<std::string>{"2|3|new"});
}

TEST_F(PostgresStatementTest, ManyDistinctStatementsEachGiveTheirOwnAnswer) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 80; ++i) {
      std::string sql =
          "SELECT " + std::to_string(i) + " + count(*) FROM " + table_ + " WHERE id<>$1";
      EXPECT_EQ(Rows(sql, {Value(std::string("0"))}),
                std::vector<std::string>{std::to_string(i + 4)});
    }
  }
}

TEST_F(PostgresStatementTest, RefusedTextIsReportedEveryTime) {
  for (int i = 0; i < 2; ++i) {
    int64_t n = 0;
    Error err = db_->Exec("SELEC 1", {}, &n);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(err->Text().find("syntax error"), std::string::npos) << err->Text();
  }
}

// A kept statement is planned for the values of each run, also after the
// fifth run, when the server would otherwise switch to its generic plan.
TEST_F(PostgresStatementTest, KeptStatementIsPlannedForItsValuesEveryRun) {
  const std::string sql = "SELECT n FROM " + table_ + " WHERE id=$1";
  for (int i = 0; i < 8; ++i) Rows(sql, {Value(std::to_string(i % 5))});
  EXPECT_EQ(Rows("SELECT generic_plans, custom_plans FROM pg_prepared_statements "
                 "WHERE statement = $1",
                 {Value(sql)}),
            std::vector<std::string>{"0|8"});
}

}  // namespace
}  // namespace platform::sql
