// The ODBC driver on PostgreSQL's ODBC driver against the server named by
// PUMTRA_PG_HOST/PORT/USER/DB (skipped when PUMTRA_PG_URL is unset).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sql/db.h"
#include "platform/sql/key_violation.h"
#include "platform/sql/odbc/odbc_driver.h"

namespace platform::sql::odbc {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string PostgresDsn() {
  return "DRIVER={PostgreSQL Unicode};Server=" + Env("PUMTRA_PG_HOST") +
         ";Port=" + Env("PUMTRA_PG_PORT") + ";Database=" + Env("PUMTRA_PG_DB") +
         ";UID=" + Env("PUMTRA_PG_USER");
}

TEST(OdbcPostgresTest, LostConnectionIsDroppedFromThePool) {
  if (Env("PUMTRA_PG_URL").empty()) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
  std::string dsn = PostgresDsn();
  DB db(NewOdbcDriver({}), dsn);
  db.SetMaxOpenConns(1);
  int64_t pid = 0;
  ASSERT_EQ(db.Query("SELECT pg_backend_pid()", {},
                     [&](Rows& rows) { return rows.Next() ? rows.Int64(0, &pid) : rows.Err(); }),
            nullptr);
  // Another session ends the pooled connection's backend and waits (up to
  // 10 s) until it has gone.
  DB killer(NewOdbcDriver({.marker_prefix = "$"}), dsn);
  int64_t n = 0;
  std::vector<Value> args = {Value(pid)};
  ASSERT_EQ(killer.Exec("SELECT pg_terminate_backend(CAST($1 AS integer), 10000)", args, &n),
            nullptr);
  EXPECT_EQ(killer.Close(), nullptr);
  // The first statement meets the dead session; PostgreSQL's driver tells
  // it with the state 57P01, not with a connection exception.
  EXPECT_NE(db.Exec("SELECT 1", {}, &n), nullptr);
  EXPECT_EQ(db.GetStats().open, 0);
  EXPECT_EQ(db.Ping(), nullptr);  // a new connection
  EXPECT_EQ(db.Close(), nullptr);
}

// A repeated key (23505) is marked as a key violation, its text unchanged;
// a NULL in a NOT NULL column (23502) is not.
TEST(OdbcPostgresTest, RepeatedKeyIsMarkedAsAKeyViolation) {
  if (Env("PUMTRA_PG_URL").empty()) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
  DB db(NewOdbcDriver({.marker_prefix = "$"}), PostgresDsn());
  db.SetMaxOpenConns(1);  // the temporary table lives in one session
  int64_t n = 0;
  ASSERT_EQ(db.Exec("CREATE TEMPORARY TABLE keys (k text PRIMARY KEY, v text NOT NULL)", {}, &n),
            nullptr);
  std::vector<Value> row = {Value(std::string("k")), Value(std::string("v"))};
  ASSERT_EQ(db.Exec("INSERT INTO keys VALUES ($1, $2)", row, &n), nullptr);
  Error err = db.Exec("INSERT INTO keys VALUES ($1, $2)", row, &n);
  EXPECT_TRUE(IsKeyViolation(err));
  EXPECT_THAT(ErrorText(err), ::testing::StartsWith("SQLExecDirect: {23505} "));
  std::vector<Value> null_value = {Value(std::string("other")), Value(Null())};
  err = db.Exec("INSERT INTO keys VALUES ($1, $2)", null_value, &n);
  EXPECT_THAT(ErrorText(err), ::testing::StartsWith("SQLExecDirect: {23502} "));
  EXPECT_FALSE(IsKeyViolation(err));
  EXPECT_EQ(db.Close(), nullptr);
}

}  // namespace
}  // namespace platform::sql::odbc
