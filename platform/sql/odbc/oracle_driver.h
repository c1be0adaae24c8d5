// The "oracle" driver: Oracle through unixODBC and the ODBC driver that the
// operator registers under the name "Oracle" (Oracle Instant Client's ODBC
// package).
//
// The data source is "oracle://user:password@host:port/service" with user
// and password percent-encoded; it becomes the connection string
// "DRIVER={Oracle};DBQ=//host:port/service;UID=user;PWD=password" (an
// EZConnect service, values brace-quoted when needed; see
// platform/sql/odbc/connection_string.h). Making the driver or reading the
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

namespace platform::sql::odbc {

std::shared_ptr<const Driver> NewOracleDriver();

}  // namespace platform::sql::odbc
