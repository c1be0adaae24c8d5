// The service's configuration: one record, loaded once at start from the file
// named on the command line (with environment overrides), then only read.
//
//   app::config::MustLoad({"config/config.yaml"});   // or the process ends
//   app::config::PrintWithJSON();
//   int64_t port = app::config::C().HTTP.Port;
//
// Thread-safety: MustLoad runs its body once; a concurrent caller waits for
// it. After MustLoad returns, C() may be read from any thread without locking.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "service/api/config.h"
#include "service/config/config.h"

namespace app::config {

// Connection settings of a MySQL database: carried, read by nothing.
struct Mysql {
  std::string Host;
  int64_t Port = 0;
  std::string Username;
  std::string Password;
  std::string Database;
  int64_t MaxOpenConns = 0;
  int64_t MaxIdleConns = 0;
};
BOOST_DESCRIBE_STRUCT(Mysql, (),
                      (Host, Port, Username, Password, Database, MaxOpenConns, MaxIdleConns))

// Connection settings of the card database: the fields of Mysql and `Driver`,
// which selects the database: empty or "oracle", "postgres", or "sqlite3"
// (then `Database` is the path of the database file).
struct Oracle {
  std::string Host;
  int64_t Port = 0;
  std::string Username;
  std::string Password;
  std::string Database;
  int64_t MaxOpenConns = 0;
  int64_t MaxIdleConns = 0;
  std::string Driver;
};
BOOST_DESCRIBE_STRUCT(Oracle, (),
                      (Host, Port, Username, Password, Database, MaxOpenConns, MaxIdleConns,
                       Driver))

// Member names repeat their type names, so the types are named qualified.
struct Config {
  std::string RunMode;
  bool PrintConfig = false;
  std::string ReloadFrequency;
  std::string TableName;
  bool Swagger = false;
  ::service::config::HTTP HTTP;
  ::service::config::CORS CORS;
  ::service::config::GZIP GZIP;
  ::service::config::Log Log;
  ::service::config::Mongo Mongo;
  ::service::config::Redis Redis;
  ::app::config::Mysql Mysql;
  ::app::config::Oracle Oracle;
  ::service::config::MQ MQ;
  ::service::config::MQTT MQTT;
  ::service::config::RabbitMQ RabbitMQ;
  ::service::api::Config API;

  // True exactly when RunMode is "debug".
  bool IsDebugMode() const { return RunMode == "debug"; }
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (RunMode, PrintConfig, ReloadFrequency, TableName, Swagger, HTTP, CORS, GZIP,
                       Log, Mongo, Redis, Mysql, Oracle, MQ, MQTT, RabbitMQ, API))

// The one service configuration; zero-valued until MustLoad fills it.
const Config& C();

// Loads the configuration from `paths` into C() on the first call; later calls
// return at once. When the file cannot be found, read, parsed or decoded, the
// process writes the reason through the plain logger and exits with status 1.
void MustLoad(const std::vector<std::string>& paths);

// When PrintConfig is set, writes C() as indented JSON to standard output,
// with every non-empty password masked.
void PrintWithJSON();

// PrintWithJSON for a given record.
void PrintWithJSON(const Config& config);

}  // namespace app::config
