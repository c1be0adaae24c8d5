// The interface between the pooled handle (platform/sql/db.h) and a database
// client library, and the process-wide registry of drivers by name.
//
// Built-in drivers: "sqlite3" (the data source is a file path), "postgres"
// (a libpq connection string or URI), "oracle" (an "oracle://" URL, reached
// through ODBC: platform/sql/odbc/oracle_driver.h).
//
// Drivers are shared by all threads; a Conn is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/sql/value.h"
#include "platform/time/time.h"

namespace platform::sql {

// A cursor over the rows of one query, valid during the callback that
// receives it. Columns are addressed by index in [0, Columns()).
class Rows {
 public:
  virtual ~Rows() = default;
  // Advances to the next row; false at the end or on failure (see Err()).
  virtual bool Next() = 0;
  virtual Error Err() const = 0;
  virtual int Columns() const = 0;
  virtual std::string_view ColumnName(int column) const = 0;
  // Readers of the current row. A NULL reads as the empty text, 0 or the
  // zero time; IsNull() tells it apart.
  virtual bool IsNull(int column) const = 0;
  virtual std::string_view Text(int column) const = 0;
  virtual Error Float64(int column, double* out) const = 0;
  virtual Error Int64(int column, int64_t* out) const = 0;
  virtual Error Timestamp(int column, Time* out) const = 0;
};

using RowsReader = std::function<Error(Rows& rows)>;

// One open database connection. Statements use "?"-free, driver-native
// placeholder texts ("?" for sqlite3, "$1" for postgres, ":1" for oracle):
// the object mapper's dialect writes them.
class Conn {
 public:
  virtual ~Conn() = default;  // closes the connection if Close() was not called
  virtual Error Exec(std::string_view query, std::span<const Value> args,
                     int64_t* rows_affected) = 0;
  // Runs `query` and hands its rows to `read`, whose error is returned.
  virtual Error Query(std::string_view query, std::span<const Value> args,
                      const RowsReader& read) = 0;
  virtual Error Ping() = 0;
  // False once the connection is known to be unusable; the pool then drops it.
  virtual bool Healthy() const = 0;
  // Closes the connection; nothing may be called afterwards.
  virtual Error Close() = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Opens and authenticates one connection.
  virtual Error Open(std::string_view data_source, std::unique_ptr<Conn>* out) const = 0;
  // The database name that `data_source` names (empty when it names none),
  // without connecting. Fails when the data source cannot be read.
  virtual Error DatabaseName(std::string_view data_source, std::string* name) const = 0;
};

// Registers `driver` under `name`, replacing any driver of that name.
void RegisterDriver(std::string name, std::shared_ptr<const Driver> driver);
// The driver registered under `name`, or null.
std::shared_ptr<const Driver> LookupDriver(std::string_view name);

}  // namespace platform::sql
