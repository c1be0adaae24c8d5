// The "oracle" driver: Oracle through unixODBC and the ODBC driver that the
// operator registers under the name "Oracle" (Oracle Instant Client's ODBC
// package).
//
// The data source is "oracle://user:password@host:port/service" with user
// and password percent-encoded, optionally followed by "?" and Easy Connect
// parameters; it becomes the connection string
// "DRIVER={Oracle};DBQ={//host:port/service?connect_timeout=10};UID=user;PWD=password"
// (an Easy Connect service, values brace-quoted when needed; see
// platform/sql/odbc/connection_string.h). The connect wait is bounded by
// the client's connect_timeout, 10 seconds unless the URL sets it: Oracle's
// driver ignores SQL_ATTR_LOGIN_TIMEOUT. Making the driver or reading the
// database name connects to nothing; without a registered "Oracle" driver,
// opening a connection fails with the driver manager's error text.
//
// Statements are the Oracle dialect's texts with ":1", ":2", ... markers,
// exactly as the dialect writes them; this driver maps them onto ODBC's "?"
// markers (platform/sql/odbc/markers.h) right before they are prepared.
// Ping runs "SELECT 1 FROM DUAL".
//
// Thread-safe: see platform/sql/odbc/odbc_driver.h.
#pragma once

#include <memory>

#include "platform/sql/driver.h"
#include "platform/sql/odbc/odbc_driver.h"

namespace platform::sql::odbc {

// The ODBC settings of the driver: ":N" markers, the ping statement, and the
// ORA numbers of a lost session (a connection that meets one is closed, the
// statement returns its error unretried, later statements get a new one).
const OdbcOptions& OracleOdbcOptions();

std::shared_ptr<const Driver> NewOracleDriver();

}  // namespace platform::sql::odbc
