/*
 * Creates engines from a driver name, logs and forwards pings, and opens sessions that borrow the
 * engine's pool and dialect.
 */
#include "platform/orm/engine.h"

#include <cstdio>

#include "platform/time/time.h"

namespace platform::orm {

Error Engine::New(std::string_view driver_name, std::string data_source,
                  std::shared_ptr<Engine>* out) {
  // An unknown driver name fails here, before anything is opened.
  const Dialect* dialect = DialectForDriver(driver_name);
  if (!dialect) return NewError("orm: no dialect for driver \"" + std::string(driver_name) + "\"");
  return New(driver_name, std::move(data_source), *dialect, out);
}

Error Engine::New(std::string_view driver_name, std::string data_source, const Dialect& dialect,
                  std::shared_ptr<Engine>* out) {
  std::shared_ptr<sql::DB> db;
  if (Error err = sql::DB::Open(driver_name, data_source, &db)) return err;
  std::string name;
  // The driver takes the database name from the data source. An error from either step is
  // returned, and *out is then left untouched.
  if (Error err = db->driver().DatabaseName(data_source, &name)) return err;
  if (name.empty()) return NewError("dbname is empty");
  *out = std::make_shared<Engine>(std::string(driver_name), std::move(db), dialect);
  return nullptr;
}

Engine::Engine(std::string driver_name, std::shared_ptr<sql::DB> db, const Dialect& dialect)
    : driver_name_(std::move(driver_name)), db_(std::move(db)), dialect_(dialect) {}

Error Engine::Ping() {
  Time::Civil c = Time::Now().Wall();
  char line[160];
  // snprintf returns the length it wanted to write, so a result of sizeof line or more means the
  // line was cut. The write below is therefore capped at the stored characters, without the
  // terminator, and a negative result writes nothing.
  int n = std::snprintf(
      line, sizeof line, "[orm] [info]  %04d/%02d/%02d %02d:%02d:%02d.%06d PING DATABASE %s\n",
      c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanos / 1000, driver_name_.c_str());
  if (n > 0) {
    std::fwrite(line, 1, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1), stdout);
    std::fflush(stdout);
  }
  return db_->Ping();
}

Error Engine::Close() { return db_->Close(); }

Session Engine::NewSession() { return Session(this); }

Session Engine::Table(std::string_view table) {
  // auto_close makes the session close itself after its first statement. The session is then
  // returned by move.
  Session s(this, /*auto_close=*/true);
  s.Table(table);
  return s;
}

}  // namespace platform::orm
