// A pool of connections of one driver, in the manner of Go's sql.DB: it
// opens connections on demand, hands each running statement its own, and
// keeps idle ones for reuse within two limits. By default the number of open
// connections is unlimited and two idle connections are kept; when the open
// limit is reached a statement waits, without a deadline, for a connection
// to come free.
//
//   std::shared_ptr<platform::sql::DB> db;
//   platform::Error err = platform::sql::DB::Open("sqlite3", "/tmp/cards.db", &db);
//   if (!err) err = db->Exec("DELETE FROM t WHERE id=?", {platform::sql::Value("x")}, nullptr);
//
// Thread-safe: every member may be called from any thread at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/sql/driver.h"
#include "platform/sql/value.h"

namespace platform::sql {

class DB {
 public:
  // Makes a pool for the registered driver `driver_name`; opens no
  // connection. Fails only for an unknown driver name.
  static Error Open(std::string_view driver_name, std::string data_source,
                    std::shared_ptr<DB>* out);
  DB(std::shared_ptr<const Driver> driver, std::string data_source);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // n <= 0: no limit. A positive limit also cuts the idle limit down to it.
  void SetMaxOpenConns(int64_t n);
  // n <= 0: no idle connection is kept. Cut down to a positive open limit.
  void SetMaxIdleConns(int64_t n);

  // Takes a connection (opening one when none is idle) and checks it answers.
  Error Ping();
  Error Exec(std::string_view query, std::span<const Value> args, int64_t* rows_affected);
  Error Query(std::string_view query, std::span<const Value> args, const RowsReader& read);
  // Refuses new statements and closes the idle connections; connections in
  // use are closed when they come back.
  Error Close();

  struct Stats {
    int64_t max_open;  // 0: unlimited
    int64_t max_idle;
    int64_t open;  // connections open now, in use or idle
    int64_t idle;
  };
  Stats GetStats() const;

  const Driver& driver() const { return *driver_; }

 private:
  class Lease;
  Error Acquire(std::unique_ptr<Conn>* out);
  void Release(std::unique_ptr<Conn> conn);
  void TrimIdleLocked(std::vector<std::unique_ptr<Conn>>* drop);

  const std::shared_ptr<const Driver> driver_;
  const std::string data_source_;

  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Conn>> idle_;  // guarded by mu_
  int64_t open_ = 0;                         // guarded by mu_
  int64_t waiters_ = 0;                      // guarded by mu_
  int64_t max_open_ = 0;                     // guarded by mu_
  int64_t max_idle_ = 2;                     // guarded by mu_
  bool closed_ = false;                      // guarded by mu_
};

}  // namespace platform::sql
