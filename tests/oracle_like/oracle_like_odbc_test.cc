// Each refusal of the Oracle-like test driver, through the driver manager,
// on the PostgreSQL server named by PUMTRA_PG_HOST/PORT/USER/DB (skipped
// when PUMTRA_PG_URL is unset), so that the storage tests that run through
// the driver cannot pass because a refusal went missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>

namespace {

using ::testing::StartsWith;

// Returns an empty string for an unset variable, so callers test for emptiness and never handle a
// null; a variable set to an empty value looks the same as an unset one.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Shared by the connection through the Oracle-like driver and the direct PostgreSQL connection; an
// unset variable still yields its key with an empty value, such as "Port=;".
std::string PostgresAttributes() {
  return "Server=" + Env("PUMTRA_PG_HOST") + ";Port=" + Env("PUMTRA_PG_PORT") +
         ";Database=" + Env("PUMTRA_PG_DB") + ";UID=" + Env("PUMTRA_PG_USER");
}

struct Diag {
  std::string state;
  SQLINTEGER native = 0;
  std::string message;
};

// The first diagnostic record of `handle`.
Diag FirstDiag(SQLSMALLINT type, SQLHANDLE handle) {
  // Six bytes hold the five-character SQLSTATE and its terminator; zero-initialising makes both
  // buffers start as empty strings.
  SQLCHAR state[6] = {};
  SQLCHAR message[2048] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(
          SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) {
    // "none" marks a missing record, so a test that expects a state fails with a readable value
    // rather than an empty one.
    return {"none", 0, ""};
  }
  return {reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(message)};
}

// Each test gets a fresh environment, connection and statement. When SetUp skips, it returns
// before allocating anything, so every handle stays null and TearDown frees nothing.
class OracleLikeOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("PUMTRA_PG_URL").empty()) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
    // The ODBC 3 version must be set on the environment before a connection handle is allocated
    // from it; the driver manager refuses the allocation otherwise.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
    // ORACLE_LIKE_ODBC must expand to a string literal, because it is joined to the adjacent
    // literals at compile time.
    dbc_ = Connect("DRIVER=" ORACLE_LIKE_ODBC ";ForwardDriver=PostgreSQL Unicode;" +
                   PostgresAttributes());
    // Connect has already reported the failure with its diagnostic; this assertion only stops the
    // test.
    ASSERT_TRUE(dbc_ != SQL_NULL_HDBC);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_)));
  }
  void TearDown() override {
    if (st_) SQLFreeHandle(SQL_HANDLE_STMT, st_);
    // other_ is set only by the lost-session test. Return values are ignored because nothing is
    // checked after teardown.
    for (SQLHDBC dbc : {dbc_, other_}) {
      if (!dbc) continue;
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  SQLHDBC Connect(const std::string& cs) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void; failure is signalled by the null handle instead.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc)));
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      // The diagnostic must be read before SQLFreeHandle, which discards the handle and its
      // records.
      ADD_FAILURE() << cs << ": " << FirstDiag(SQL_HANDLE_DBC, dbc).message;
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      return SQL_NULL_HDBC;
    }
    return dbc;
  }

  SQLRETURN Exec(SQLHSTMT st, const std::string& sql) {
    // Closing any open cursor first lets one statement be reused after a SELECT whose rows were
    // not all fetched; without it SQLExecDirect would fail with invalid cursor state.
    SQLFreeStmt(st, SQL_CLOSE);
    return SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
  }

  // Binds `text` (UTF-8) to parameter `n` as SQL_C_CHAR of `sql_type`,
  // declared `size` characters.
  void BindText(SQLUSMALLINT n, SQLSMALLINT sql_type, SQLULEN size, std::string* text) {
    // The length lives in lengths_ rather than a local, because SQLBindParameter keeps the pointer
    // and reads it at execution; `text` must likewise outlive the execution. `n` must be below 8.
    lengths_[n] = static_cast<SQLLEN>(text->size());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(st_, n, SQL_PARAM_INPUT, SQL_C_CHAR, sql_type, size,
                                               0, text->data(), lengths_[n], &lengths_[n])));
  }

  // Binds `text` to parameter `n` as SQL_C_WCHAR of `sql_type`, declared
  // `size` characters, as the service binds its texts: unlike SQL_C_CHAR,
  // its reading does not depend on the process's locale.
  void BindWideText(SQLUSMALLINT n, SQLSMALLINT sql_type, SQLULEN size, std::u16string* text) {
    // The length is in bytes while `size` stays in characters: 1334 char16_t values give 2668
    // bytes.
    lengths_[n] = static_cast<SQLLEN>(text->size() * sizeof(char16_t));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(st_, n, SQL_PARAM_INPUT, SQL_C_WCHAR, sql_type, size,
                                               0, text->data(), lengths_[n], &lengths_[n])));
  }

  // Each call re-reads record 1, so it must run before another call on st_ replaces the
  // diagnostics.
  Diag StatementDiag() { return FirstDiag(SQL_HANDLE_STMT, st_); }

  // Expects the statement's first record to be an Oracle error.
  void ExpectOracleError(const char* state, SQLINTEGER native, const char* message_start) {
    Diag d = StatementDiag();
    EXPECT_EQ(d.state, state);
    EXPECT_EQ(d.native, native);
    EXPECT_THAT(d.message, StartsWith(message_start));
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHDBC other_ = SQL_NULL_HDBC;
  SQLHSTMT st_ = SQL_NULL_HSTMT;
  // Indexed by parameter number, so only slots 1 to 7 are usable.
  SQLLEN lengths_[8] = {};
};

TEST_F(OracleLikeOdbcTest, BindParameterRefusesBigintCTypes) {
  int64_t n = 1;
  SQLLEN indicator = 0;
  // Both 64-bit C types must be refused with HY004; the final BindText asserts that the same
  // parameter still accepts a text binding afterwards.
  for (SQLSMALLINT c_type : {SQL_C_SBIGINT, SQL_C_UBIGINT}) {
    EXPECT_EQ(
        SQLBindParameter(st_, 1, SQL_PARAM_INPUT, c_type, SQL_BIGINT, 19, 0, &n, 0, &indicator),
        SQL_ERROR);
    EXPECT_EQ(StatementDiag().state, "HY004");
    EXPECT_EQ(StatementDiag().message, "Invalid SQL data type");
  }
  std::string text = "1";
  BindText(1, SQL_DECIMAL, 19, &text);
}

TEST_F(OracleLikeOdbcTest, BindColRefusesBigintCTypes) {
  // After both refusals column 1 is unbound, so the fetch fills only the SQL_C_CHAR buffer, with
  // the bigint as decimal text.
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(st_, "SELECT CAST(7 AS bigint)")));
  int64_t n = 0;
  SQLLEN indicator = 0;
  for (SQLSMALLINT c_type : {SQL_C_SBIGINT, SQL_C_UBIGINT}) {
    EXPECT_EQ(SQLBindCol(st_, 1, c_type, &n, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(StatementDiag().state, "HY004");
  }
  char text[32] = {};
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(st_, 1, SQL_C_CHAR, text, sizeof text, &indicator)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st_)));
  EXPECT_STREQ(text, "7");
}

TEST_F(OracleLikeOdbcTest, GetDataRefusesBigintCTypes) {
  // count(*) yields a bigint in PostgreSQL, here 2. SQLGetData reads the current row, so the fetch
  // must come first.
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(st_, "SELECT count(*) FROM (VALUES (1), (2)) v")));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st_)));
  int64_t n = 0;
  SQLLEN indicator = 0;
  for (SQLSMALLINT c_type : {SQL_C_SBIGINT, SQL_C_UBIGINT}) {
    EXPECT_EQ(SQLGetData(st_, 1, c_type, &n, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(StatementDiag().state, "HY004");
  }
  char text[32] = {};
  // The refused calls must not consume the column: reading it again as SQL_C_CHAR still gives "2".
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(st_, 1, SQL_C_CHAR, text, sizeof text, &indicator)));
  EXPECT_STREQ(text, "2");
}

TEST_F(OracleLikeOdbcTest, LoginTimeoutIsNotSupported) {
  // ODBC passes integer attributes as the pointer value itself, hence the cast of 5.
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5),
                              SQL_IS_UINTEGER),
            SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_DBC, dbc_).state, "HYC00");
}

TEST_F(OracleLikeOdbcTest, ConnectionDeadIsNotSupported) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_DBC, dbc_).state, "HYC00");
}

TEST_F(OracleLikeOdbcTest, LostSessionIsEndOfFileThenNotConnected) {
  // The pid of the backend serving dbc_, read as text so it can be spliced into the terminating
  // SQL below.
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(st_, "SELECT pg_backend_pid()")));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st_)));
  char pid[32] = {};
  SQLLEN indicator = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(st_, 1, SQL_C_CHAR, pid, sizeof pid, &indicator)));
  // Another session ends this one's backend and waits (up to 10 s) until it
  // has gone.
  other_ = Connect("DRIVER={PostgreSQL Unicode};" + PostgresAttributes());
  ASSERT_TRUE(other_ != SQL_NULL_HDBC);
  SQLHSTMT killer = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, other_, &killer)));
  EXPECT_TRUE(
      SQL_SUCCEEDED(Exec(killer, "SELECT pg_terminate_backend(" + std::string(pid) + ", 10000)")));
  SQLFreeHandle(SQL_HANDLE_STMT, killer);

  // The order is the point: the first call after the loss must give 3113 and the next 3114, so the
  // driver must remember across calls that the session was lost.
  EXPECT_EQ(Exec(st_, "SELECT 1"), SQL_ERROR);
  ExpectOracleError("HY000", 3113, "ORA-03113: end-of-file on communication channel");
  EXPECT_EQ(Exec(st_, "SELECT 1"), SQL_ERROR);
  ExpectOracleError("HY000", 3114, "ORA-03114: not connected to ORACLE");
}

TEST_F(OracleLikeOdbcTest, NonLongTextThatCouldExpandAfterALongOneFails) {
  // The cases show that the declared size of the text after the long one decides, not its length:
  // "abc" declared 1000 characters runs, but declared 1001 it fails.
  std::string long_text(5000, 'x'), short_text = "abc", medium_text(1001, 'y');
  const std::string sql = "SELECT CAST(? AS text), CAST(? AS text)";
  struct Case {
    const char* name;
    SQLULEN second_size;
    std::string* second;
    bool runs;
  } cases[] = {
      {"short, declared short", 3, &short_text, true},
      {"short, declared 1000 characters", 1000, &short_text, true},
      {"short, declared 1001 characters", 1001, &short_text, false},
      {"1001 characters, declared so", 1001, &medium_text, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting drops the previous case's bindings; slots 1 and 2 of lengths_ are then reused.
    SQLFreeStmt(st_, SQL_RESET_PARAMS);
    BindText(1, SQL_LONGVARCHAR, long_text.size(), &long_text);
    BindText(2, SQL_VARCHAR, c.second_size, c.second);
    SQLRETURN rc = Exec(st_, sql);
    if (c.runs) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StatementDiag().message;
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    ExpectOracleError("HY000", 24816, "ORA-24816: ");
  }
  // The same texts in the other order run: nothing non-long follows.
  SQLFreeStmt(st_, SQL_RESET_PARAMS);
  // medium_text, which fails in the last case above, runs here when bound before the long text, so
  // only non-long bindings that follow a long one are refused.
  BindText(1, SQL_VARCHAR, medium_text.size(), &medium_text);
  BindText(2, SQL_LONGVARCHAR, long_text.size(), &long_text);
  EXPECT_TRUE(SQL_SUCCEEDED(Exec(st_, sql))) << StatementDiag().message;
}

TEST_F(OracleLikeOdbcTest, NonLongTextOverFourThousandBytesFails) {
  // 4000 'a' runs and 4001 fails, so the limit is 4000 UTF-8 bytes. The last case has only 1334
  // characters, yet fails because each one takes three bytes.
  const std::u16string chinese_1333(1333, u'载');  // 3,999 bytes in UTF-8
  struct Case {
    std::u16string text;
    bool runs;
  } cases[] = {
      {std::u16string(4000, u'a'), true},
      {std::u16string(4001, u'a'), false},
      {chinese_1333, true},
      {chinese_1333 + u"荷", false},  // 4,002 bytes
  };
  // The reference is non-const because BindWideText takes a mutable pointer to the text.
  for (Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    SQLFreeStmt(st_, SQL_RESET_PARAMS);
    // The declared size counts UTF-16 units; every character here is a single unit, so this equals
    // the character count.
    BindWideText(1, SQL_VARCHAR, c.text.size(), &c.text);
    SQLRETURN rc = Exec(st_, "SELECT CAST(? AS text)");
    if (c.runs) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StatementDiag().message;
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    ExpectOracleError("HY000", 1461, "ORA-01461: ");
  }
}

TEST_F(OracleLikeOdbcTest, KeyAndNotNullViolationsAreOracleStates) {
  // A temporary table disappears with the session, so reruns cannot collide with leftover rows.
  ASSERT_TRUE(SQL_SUCCEEDED(
      Exec(st_, "CREATE TEMPORARY TABLE keys (k integer PRIMARY KEY, v text NOT NULL)")));
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(st_, "INSERT INTO keys VALUES (1, 'a')")));
  // Both violations map to SQLSTATE 23000; only the native code and message tell the duplicate key
  // apart from the NULL.
  EXPECT_EQ(Exec(st_, "INSERT INTO keys VALUES (1, 'b')"), SQL_ERROR);
  ExpectOracleError("23000", 1, "ORA-00001: unique constraint violated");
  EXPECT_EQ(Exec(st_, "INSERT INTO keys VALUES (2, NULL)"), SQL_ERROR);
  ExpectOracleError("23000", 1400, "ORA-01400: cannot insert NULL");
}

}  // namespace
