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
// 64-bit float as itself, both SQL_DOUBLE; an integer as SQL_BIGINT; a
// date-time as SQL_TYPE_TIMESTAMP holding its wall clock in the process's
// local zone, nanoseconds included; NULL as a varchar null, which the
// databases take for a null of the column's type.
//
// Rows are fetched one at a time. Each column is read in the C type of its
// described SQL type: date-times as a timestamp taken as the local wall
// clock, integers as 64-bit integers, other numbers as doubles, everything
// else as text (through UTF-16). Text columns read as numbers or date-times
// are parsed (platform/sql/timestamp.h).
//
// Errors carry the diagnostic records of the failing call, one line each:
// "<ODBC function>: {<SQLSTATE>} <message>". A connection whose diagnostics
// report a connection exception (SQLSTATE class 08) is no longer healthy.
//
// Thread-safe: drivers are shared; each connection is used by one thread at
// a time (the pool's rule).
#pragma once

#include <memory>
#include <string>

#include "platform/sql/driver.h"

namespace platform::sql::odbc {

struct OdbcOptions {
  // The prefix of the numbered markers of the statements (":" for ":1", "$"
  // for "$1"); empty when statements are written with "?".
  std::string marker_prefix;
  // The statement that Ping runs; its rows are read and dropped.
  std::string ping_statement = "SELECT 1";
};

std::shared_ptr<const Driver> NewOdbcDriver(OdbcOptions options);

// Opens one connection with `connection_string` (for drivers that build the
// connection string themselves, such as the Oracle driver).
Error OpenOdbc(const std::string& connection_string, const OdbcOptions& options,
               std::unique_ptr<Conn>* out);

}  // namespace platform::sql::odbc
