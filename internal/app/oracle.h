// Opens the one object-mapper engine on the card database from the Oracle
// section of the service configuration, and hands back its close function.
// Despite the names, the database is Oracle, PostgreSQL or SQLite (`Driver`).
//
//   std::shared_ptr<platform::orm::Engine> engine;
//   std::function<void()> close;
//   if (platform::Error err = app::InitOracle(&engine, &close)) { /* give up the start */ }
//   ...
//   close();   // at exit
//
// `Driver` selects the database: empty or "oracle" (the "oracle://" URL of
// OracleConnectionText), "postgres" (Host, Port, Username, Password,
// Database) or "sqlite3" (Database is the file path).
//
// Thread-safety: call once at start-up; the engine it opens serves every
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/app/config/config.h"
#include "platform/error/error.h"
#include "platform/orm/engine.h"

namespace app {

// Opens the engine from app::config::C().Oracle. On success `*engine` and
// `*close` are set; when the ping fails only `*close` is set; when the
// engine cannot be made (such as "dbname is empty") neither is.
platform::Error InitOracle(std::shared_ptr<platform::orm::Engine>* engine,
                           std::function<void()>* close);
// The same from a given section.
platform::Error InitOracleFrom(const config::Oracle& section,
                               std::shared_ptr<platform::orm::Engine>* engine,
                               std::function<void()>* close);

// "oracle://user:password@host:port/database" with user and password
// escaped as URL path segments.
std::string OracleConnectionText(const config::Oracle& section);
// Keeps A-Z a-z 0-9 and "-_.~$&+:=@"; every other byte becomes %XX.
std::string EscapePathSegment(std::string_view text);

}  // namespace app
