// The built-in drivers, registered under "sqlite3" and "postgres"; the
// registry adds the ODBC driver "oracle" (platform/sql/odbc/oracle_driver.h).
//
// sqlite3: the data source is the path of an existing database file.
// Connections use WAL journaling with full synchronisation, wait up to five
// seconds for a lock, compare LIKE patterns with letter case and read every
// double-quoted word as a name. Statements that change rows in one file
// commit in groups (platform/sql/sqlite_write_queue.h): each is answered once
// the commit that holds it has returned, as it would be alone.
// Date-times are stored as FormatUTCTimestamp texts (platform/sql/timestamp.h).
//
// postgres: the data source is a libpq connection string or URI; a
// connection waits at most 10 s for the server unless the string or
// PGCONNECT_TIMEOUT sets another connect_timeout. Sessions run with TimeZone
// UTC and UTF-8 client encoding. Statements stay prepared per connection;
// lists and counts run with plan_cache_mode force_custom_plan, so that each
// run is planned for its values, writes and single-row selects with the
// server's automatic choice, which keeps one plan for them. A repeated key
// (SQLSTATE 23505) is marked with MarkKeyViolation. Date-times are bound as
// timestamptz with their offset and read back at their instant.
#pragma once

#include <memory>

#include "platform/sql/driver.h"

namespace platform::sql {

std::shared_ptr<const Driver> NewSqliteDriver();
std::shared_ptr<const Driver> NewPostgresDriver();

}  // namespace platform::sql
