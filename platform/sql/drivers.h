// The built-in drivers, registered under "sqlite3" and "postgres"; the
// registry adds the ODBC driver "oracle" (platform/sql/odbc/oracle_driver.h).
//
// sqlite3: the data source is the path of an existing database file.
// Connections use WAL journaling and wait up to five seconds for a lock.
// Date-times are stored as FormatUTCTimestamp texts (platform/sql/timestamp.h).
//
// postgres: the data source is a libpq connection string or URI. Sessions
// run with TimeZone UTC and UTF-8 client encoding; date-times are bound as
// timestamptz with their offset and read back at their instant.
#pragma once

#include <memory>

#include "platform/sql/driver.h"

namespace platform::sql {

std::shared_ptr<const Driver> NewSqliteDriver();
std::shared_ptr<const Driver> NewPostgresDriver();

}  // namespace platform::sql
