// A driver (platform/sql/driver.h) on the unixODBC driver manager. The data
// source is an ODBC connection string ("DRIVER={SQLite3};Database=/tmp/c.db",
// "DSN=cards;UID=u;PWD=p"), handed to SQLDriverConnect unchanged; its
// database name is the value of DATABASE, else DBQ, else DSN.
//
//   platform::sql::RegisterDriver("odbc-postgres",
//                                 platform::sql::odbc::NewOdbcDriver({.marker_prefix = "$"}));
//
// Statements may carry numbered markers (":1", "$1"), mapped onto the "?"
// markers of ODBC just before they are prepared (platform/sql/odbc/markers.h),
// so that a dialect's statement texts stay exactly as the dialect writes them.
//
// Parameters are bound typed: text as UTF-16 (SQL_C_WCHAR) to a varchar
// parameter, so that no client character set can alter it; a 32-bit float as
// the double of the decimal number it prints as (3.14f binds 3.14) and a
// 64-bit float as itself, both SQL_DOUBLE; an integer as its decimal text
// (SQL_C_CHAR) to a SQL_DECIMAL parameter; a date-time as
// SQL_TYPE_TIMESTAMP holding its wall clock in the process's local zone,
// nanoseconds included; NULL as a varchar null, which the databases take for
// a null of the column's type. No 64-bit integer C type is ever used (Oracle's
// driver supports none). A text goes as long varchar when it exceeds 4000
// bytes in UTF-8, and so does every text after such a one whose declared
// size (its UTF-16 length) could expand past 4000 bytes, so that Oracle
// meets neither an overlong varchar nor a non-long bind after a long one
// (ORA-01461, ORA-24816), in any order of the values.
//
// Rows are fetched one at a time. Each column is read in the C type of its
// described SQL type: date-times as a timestamp taken as the local wall
// clock, integers (and decimals of scale 0) as decimal text, other numbers
// as doubles, everything else as text (through UTF-16). Text columns read as
// numbers or date-times are parsed (platform/sql/timestamp.h).
//
// Errors carry the diagnostic records of the failing call, one line each:
// "<ODBC function>: {<SQLSTATE>} <message>"; a refusal of a repeated primary
// or unique key (SQLSTATE 23505, or 23000 with native error 1, Oracle's
// ORA-00001) is marked with MarkKeyViolation (platform/sql/key_violation.h).
// A connection whose diagnostics report a connection exception (SQLSTATE
// class 08) or a native error of `session_lost_native_errors` is no longer
// healthy: the pool closes it instead of handing it out again.
//
// Thread-safe: drivers are shared; each connection is used by one thread at
// a time (the pool's rule).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sql/driver.h"

namespace platform::sql::odbc {

struct OdbcOptions {
  // The prefix of the numbered markers of the statements (":" for ":1", "$"
  // for "$1"); empty when statements are written with "?".
  std::string marker_prefix;
  // The statement that Ping runs; its rows are read and dropped.
  std::string ping_statement = "SELECT 1";
  // Native errors that tell, beside SQLSTATE class 08, that the session is
  // lost (Oracle's driver reports ORA-03113 and the like as HY000 with the
  // ORA number as native error).
  std::vector<int32_t> session_lost_native_errors = {};
};

std::shared_ptr<const Driver> NewOdbcDriver(OdbcOptions options);

// Opens one connection with `connection_string` (for drivers that build the
// connection string themselves, such as the Oracle driver).
Error OpenOdbc(const std::string& connection_string, const OdbcOptions& options,
               std::unique_ptr<Conn>* out);

}  // namespace platform::sql::odbc
