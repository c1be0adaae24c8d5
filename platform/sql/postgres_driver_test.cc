// The PostgreSQL driver prepares each statement text once per connection: a
// reused statement must see its new arguments, keep apart argument types,
// and survive a change of the table under it; lists and counts are planned
// for their values at every run, other statements keep one plan. Runs
// against the server named by PUMTRA_PG_URL (skipped when it is unset),
// except the connect wait, which needs no server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/sql/db.h"
#include "platform/sql/key_violation.h"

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

// Every statement stays prepared. Writes and single-row selects run with
// the plan made without values after the server's first five runs; lists
// and counts are planned for the values of every run, also when the two
// kinds take turns on one connection.
TEST_F(PostgresStatementTest, OnlyListsAndCountsArePlannedForTheirValuesEveryRun) {
  struct Case {
    std::string sql;
    bool planned_for_values;
  };
  const std::vector<Case> cases = {
      {"SELECT id, n FROM " + table_ + " WHERE (id=$1) LIMIT 1", false},
      {"INSERT INTO " + table_ + " (id, n) VALUES ($1, 1)", false},
      {"UPDATE " + table_ + " SET n = 2 WHERE (id=$1)", false},
      {"DELETE FROM " + table_ + " WHERE id=$1", false},
      {"SELECT id, n FROM " + table_ + " WHERE (id>=$1) ORDER BY n DESC LIMIT 2 OFFSET 1", true},
      {"SELECT id, n FROM " + table_ + " WHERE (id>=$1) ORDER BY n DESC LIMIT 1", true},
      {"SELECT count(*) FROM " + table_ + " WHERE (id>=$1)", true},
  };
  for (int run = 0; run < 8; ++run) {
    for (const Case& c : cases) {
      const std::vector<Value> args = {Value("new" + std::to_string(run))};
      Error err = db_->Query(c.sql, args, [](platform::sql::Rows& rows) { return rows.Err(); });
      ASSERT_EQ(err, nullptr) << c.sql;
    }
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Rows("SELECT generic_plans, custom_plans FROM pg_prepared_statements "
                   "WHERE statement = $1",
                   {Value(c.sql)}),
              std::vector<std::string>{c.planned_for_values ? "0|8" : "3|5"})
        << c.sql;
  }
}

// A repeated primary key is marked as a key violation with the server's text;
// other refusals of a write are not.
TEST_F(PostgresStatementTest, OnlyARepeatedKeyIsAKeyViolation) {
  const struct {
    std::string sql;
    std::vector<Value> args;
    std::string text;
    bool key_violation;
  } cases[] = {
      {"INSERT INTO " + table_ + " (id, n) VALUES ($1, 1)",
       {Value(std::string("2"))},
       "duplicate key value violates unique constraint \"" + table_ + "_pkey\"",
       true},
      {"INSERT INTO " + table_ + " (id, n) VALUES ($1, 1)",
       {Value(Null())},
       "null value in column \"id\" of relation \"" + table_ + "\" violates not-null constraint",
       false},
      {"INSERT INTO missing_" + table_ + " (id) VALUES ($1)",
       {Value(std::string("9"))},
       "relation \"missing_" + table_ + "\" does not exist",
       false},
  };
  for (const auto& c : cases) {
    for (int run = 0; run < 2; ++run) {  // prepared, then reused
      int64_t n = 0;
      Error err = db_->Exec(c.sql, c.args, &n);
      ASSERT_NE(err, nullptr) << c.sql;
      EXPECT_EQ(err->Text(), c.text);
      EXPECT_EQ(IsKeyViolation(err), c.key_violation) << err->Text();
    }
  }
}

// A server that takes the connection but never answers (a listener that
// never accepts) fails the open after the driver's default connect wait,
// where libpq alone would wait for ever.
TEST(PostgresConnectTest, SilentServerFailsTheOpen) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  unsetenv("PGCONNECT_TIMEOUT");
  const std::string url =
      "postgresql://nobody@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/pumtra";

  // The open runs on a thread of its own, so that a wait without end fails
  // the test instead of hanging it; the thread then stays behind.
  auto opened = std::make_shared<std::promise<Error>>();
  std::future<Error> result = opened->get_future();
  std::thread([url, opened] {
    std::shared_ptr<DB> db;
    Error err = DB::Open("postgres", url, &db);
    if (!err) err = db->Ping();
    opened->set_value(err);
  }).detach();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  Error err = result.get();
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err->Text().find("timeout expired"), std::string::npos) << err->Text();
  close(listener);
}

}  // namespace
}  // namespace platform::sql
