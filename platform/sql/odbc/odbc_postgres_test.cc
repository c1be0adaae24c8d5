// The ODBC driver on PostgreSQL's ODBC driver against the server named by
// PUMTRA_PG_HOST/PORT/USER/DB (skipped when PUMTRA_PG_URL is unset).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sql/db.h"
#include "platform/sql/odbc/odbc_driver.h"

namespace platform::sql::odbc {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(OdbcPostgresTest, LostConnectionIsDroppedFromThePool) {
  if (Env("PUMTRA_PG_URL").empty()) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
  std::string dsn = "DRIVER={PostgreSQL Unicode};Server=" + Env("PUMTRA_PG_HOST") +
                    ";Port=" + Env("PUMTRA_PG_PORT") + ";Database=" + Env("PUMTRA_PG_DB") +
                    ";UID=" + Env("PUMTRA_PG_USER");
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

}  // namespace
}  // namespace platform::sql::odbc
