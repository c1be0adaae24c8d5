#include "internal/app/oracle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <regex>

namespace app {
namespace {

TEST(ConnectionTextTest, EscapesUserAndPasswordAsPathSegments) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"p w/%", "p%20w%2F%25"},
      {"a@b:c=d&e$f+g~h-i_j.k", "a@b:c=d&e$f+g~h-i_j.k"},
      {"?;,#'\"\\", "%3F%3B%2C%23%27%22%5C"},
      {"密", "%E5%AF%86"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapePathSegment(c.in), c.out) << c.in;

  config::Oracle o;
  o.Username = "scott";
  o.Password = "ti ger/1%";
  o.Host = "db.local";
  o.Port = 1521;
  o.Database = "ORCL";
  EXPECT_EQ(OracleConnectionText(o), "oracle://scott:ti%20ger%2F1%25@db.local:1521/ORCL");
  o.Port = -1;
  o.Database = "a/b";
  EXPECT_EQ(OracleConnectionText(o), "oracle://scott:ti%20ger%2F1%25@db.local:-1/a/b");
}

class InitOracleTest : public ::testing::Test {
 protected:
  // Runs InitOracleFrom and returns what it wrote to standard output.
  std::string Init(const config::Oracle& o) {
    ::testing::internal::CaptureStdout();
    err_ = InitOracleFrom(o, &engine_, &close_);
    return ::testing::internal::GetCapturedStdout();
  }

  platform::Error err_;
  std::shared_ptr<platform::orm::Engine> engine_;
  std::function<void()> close_;
};

TEST_F(InitOracleTest, EmptyDatabaseIsRefusedBeforeThePing) {
  for (const char* driver : {"", "oracle", "postgres", "sqlite3"}) {
    config::Oracle o;
    o.Host = "h";
    o.Port = 1;
    o.Driver = driver;
    EXPECT_EQ(Init(o), "") << driver;
    EXPECT_EQ(platform::ErrorText(err_), "dbname is empty") << driver;
    EXPECT_FALSE(engine_);
    EXPECT_FALSE(close_);
  }
}

TEST_F(InitOracleTest, OracleWithoutClientFailsAtThePingAfterItsLine) {
  config::Oracle o;
  o.Host = "h";
  o.Port = 1521;
  o.Database = "ORCL";
  std::string out = Init(o);
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[orm\] \[info\]  \d{4}/\d\d/\d\d )"
                                               R"(\d\d:\d\d:\d\d\.\d{6} PING DATABASE oracle\n)")))
      << out;
  EXPECT_EQ(platform::ErrorText(err_),
            "SQLDriverConnect: {01000} [unixODBC][Driver Manager]Can't open lib 'Oracle' : file "
            "not found");
  EXPECT_FALSE(engine_);
  ASSERT_TRUE(close_);
  close_();
}

TEST_F(InitOracleTest, SqliteFileWithPoolLimits) {
  std::string path = ::testing::TempDir() + "init_oracle_" + std::to_string(getpid()) + ".db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_close(db);
  config::Oracle o;
  o.Driver = "sqlite3";
  o.Database = path;
  o.MaxOpenConns = 1;
  std::string out = Init(o);
  ASSERT_EQ(err_, nullptr);
  EXPECT_THAT(out, ::testing::EndsWith(" PING DATABASE sqlite3\n"));
  ASSERT_TRUE(engine_);
  platform::sql::DB::Stats s = engine_->DB().GetStats();
  EXPECT_EQ(s.max_open, 1);
  EXPECT_EQ(s.max_idle, 1);  // the default of two, cut to the open limit
  EXPECT_EQ(s.idle, 1);      // the ping's connection stays
  ::testing::internal::CaptureStdout();
  close_();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(engine_->DB().GetStats().open, 0);
  std::remove(path.c_str());
}

TEST_F(InitOracleTest, MissingSqliteFileFailsThePing) {
  config::Oracle o;
  o.Driver = "sqlite3";
  o.Database = "/nonexistent/dir/cards.db";
  o.MaxIdleConns = -1;
  Init(o);
  EXPECT_EQ(platform::ErrorText(err_), "unable to open database file");
  EXPECT_TRUE(close_);
}

}  // namespace
}  // namespace app
