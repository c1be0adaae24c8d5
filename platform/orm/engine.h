// The object mapper's engine: a pooled database handle bound to a driver and
// a dialect, from which units of work (Session) are opened.
//
//   std::shared_ptr<platform::orm::Engine> engine;
//   platform::Error err = platform::orm::Engine::New("sqlite3", "/tmp/cards.db", &engine);
//   if (!err) err = engine->Ping();
//   app::entity::PumtraData card;
//   bool found = false;
//   if (!err) err = engine->Table("default_pt").Where("DYNA_ID=?", {id}).Get(&card, &found);
//
// Thread-safe: one engine serves every thread; sessions are per caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/orm/dialect.h"
#include "platform/sql/db.h"

namespace platform::orm {

class Session;

class Engine {
 public:
  // An engine for the registered driver `driver_name` with the dialect of
  // that driver name. Opens no connection; refuses a data source that names
  // no database with "dbname is empty".
  static Error New(std::string_view driver_name, std::string data_source,
                   std::shared_ptr<Engine>* out);
  // The same with an explicit dialect (a driver that reaches another
  // database, such as ODBC, states the database's dialect).
  static Error New(std::string_view driver_name, std::string data_source, const Dialect& dialect,
                   std::shared_ptr<Engine>* out);

  Engine(std::string driver_name, std::shared_ptr<sql::DB> db, const Dialect& dialect);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& DriverName() const { return driver_name_; }
  const Dialect& dialect() const { return dialect_; }
  sql::DB& DB() const { return *db_; }

  // Pool limits (see platform/sql/db.h).
  void SetMaxOpenConns(int64_t n) { db_->SetMaxOpenConns(n); }
  void SetMaxIdleConns(int64_t n) { db_->SetMaxIdleConns(n); }

  // Writes "[orm] [info]  <local date time.micros> PING DATABASE <driver>"
  // to standard output, then checks that the database answers.
  Error Ping();
  // Closes the pool; no statement can start afterwards.
  Error Close();

  // A unit of work that stays open until Close() or its destruction.
  Session NewSession();
  // A unit of work on `table` that closes itself after its first statement.
  Session Table(std::string_view table);

 private:
  const std::string driver_name_;
  const std::shared_ptr<sql::DB> db_;
  const Dialect& dialect_;
};

}  // namespace platform::orm

#include "platform/orm/session.h"
