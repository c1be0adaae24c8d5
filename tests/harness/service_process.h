// Starts the built service binary on a free loopback port with a generated
// configuration, and provisions the card tables it needs, for end-to-end
// tests.
//
//   ServiceOptions o;
//   o.database = Database::kSqlite;
//   ServiceProcess svc = ServiceProcess::Start(o);
//   HttpClient client;
//   client.Get(svc.url("/pumtra/pumtra/1"));
//   int status = svc.Stop();   // SIGINT, then waits for the exit
//
// Not thread-safe; the HTTP side may be driven from any number of threads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/harness/child_process.h"

namespace tests {

enum class Database { kSqlite, kPostgres };

struct ServiceOptions {
  Database database = Database::kSqlite;
  // Tables to create before the start (the service never creates tables).
  std::vector<std::string> tables = {"default_pt"};
  // Extra YAML appended at the top level of the generated configuration,
  // e.g. "TableName: CARDS\n" or "GZIP:\n  Enable: true\n".
  std::string extra_yaml;
  std::string run_mode = "release";
  int log_level = 4;
  std::map<std::string, std::string> env;
  // When set, replaces the generated database section ("Oracle:\n  ...").
  std::string database_yaml;
};

class ServiceProcess {
 public:
  // Starts the service and waits until it accepts connections. Fails the
  // calling test (ADD_FAILURE) when it does not come up.
  static ServiceProcess Start(const ServiceOptions& options);
  // Starts the service without waiting for it (start-up tests).
  static ServiceProcess Spawn(const ServiceOptions& options);
  // Waits until the service accepts connections; false when it ends first or
  // does not come up within 20 s.
  bool WaitUntilServing();
  // Whether something accepts connections on the service's port now.
  bool Accepting() const;

  std::string url(const std::string& path) const;
  int port() const { return port_; }
  ChildProcess& process() { return process_; }
  const std::string& dir() const { return dir_; }

  // Sends `signo` and waits for the process to end; its exit status.
  int Stop(int signo = 2);

 private:
  ServiceProcess(ChildProcess p, int port, std::string dir)
      : process_(std::move(p)), port_(port), dir_(std::move(dir)) {}
  ChildProcess process_;
  int port_;
  std::string dir_;
};

// The built service binary.
std::string ServiceBinary();
// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();
// Whether a PostgreSQL server is available to the tests (scripts/test starts one).
bool PostgresAvailable();
// Creates `table` from the repository's DDL on the given database; for SQLite
// `sqlite_path` names the file.
void CreateCardTable(Database db, const std::string& sqlite_path, const std::string& table);
// Drops `table` if it exists.
void DropCardTable(Database db, const std::string& sqlite_path, const std::string& table);

}  // namespace tests
