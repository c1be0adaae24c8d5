/*
 * Runs the service binary for end-to-end tests. Spawn creates the requested card tables by piping
 * SQL through the sqlite3 or psql command line, takes a free loopback port, writes config.yaml
 * into a scratch directory, and starts the binary with "-c" and that file. Start adds a poll that
 * waits until a TCP connection to the port succeeds. Paths and PostgreSQL settings come from the
 * PUMTRA_* environment variables through Env.
 */
#include "tests/harness/service_process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tests {
namespace {

// An unset variable reads as "".
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A successful loopback connect counts as serving. Against a closed port the connect is refused at
// once, so polling stays cheap.
bool CanConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Replaces every "default_pt" in the schema file with `table`. The search resumes past the
// inserted name, so a name that itself contains "default_pt" is not replaced again and again.
std::string Ddl(Database db, const std::string& table) {
  std::string file = db == Database::kSqlite ? "sqlite.sql" : "postgres.sql";
  std::string ddl = ReadFile(Env("PUMTRA_SOURCE_DIR") + "/schema/" + file);
  const std::string from = "default_pt";
  for (size_t at = ddl.find(from); at != std::string::npos;
       at = ddl.find(from, at + table.size())) {
    ddl.replace(at, from.size(), table);
  }
  return ddl;
}

void RunSql(Database db, const std::string& sqlite_path, const std::string& sql) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/script.sql", sql);
  // The SQL is written to a file and fed through /bin/sh. The SQLite path and the PostgreSQL URL
  // are single-quoted on the command line.
  ProcessResult r =
      db == Database::kSqlite
          ? RunProcess({"/bin/sh", "-c", "sqlite3 '" + sqlite_path + "' < " + dir + "/script.sql"})
          : RunProcess({"/bin/sh", "-c",
                        "psql -q -v ON_ERROR_STOP=1 '" + Env("PUMTRA_PG_URL") + "' -f " + dir +
                            "/script.sql"});
  // ASSERT_EQ returns from RunSql only; the calling test records the failure and goes on.
  ASSERT_EQ(r.status, 0) << sql << "\n" << r.err;
}

// database_yaml, when set, replaces the generated section whole. For SQLite, the generated section
// names the file `sqlite_path`.
std::string DatabaseYaml(const ServiceOptions& o, const std::string& sqlite_path) {
  if (!o.database_yaml.empty()) return o.database_yaml;
  if (o.database == Database::kSqlite) {
    return "Oracle:\n  Driver: sqlite3\n  Database: " + sqlite_path + "\n";
  }
  return "Oracle:\n  Driver: postgres\n  Host: " + Env("PUMTRA_PG_HOST") +
         "\n  Port: " + Env("PUMTRA_PG_PORT") + "\n  Username: " + Env("PUMTRA_PG_USER") +
         "\n  Database: " + Env("PUMTRA_PG_DB") + "\n";
}

}  // namespace

std::string ServiceBinary() { return Env("PUMTRA_BINARY_DIR") + "/cmd/pumtra/pumtra"; }

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a port, which is read back before the socket closes. Another
  // process may take the port before the service binds it.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool PostgresAvailable() { return !Env("PUMTRA_PG_URL").empty(); }

void CreateCardTable(Database db, const std::string& sqlite_path, const std::string& table) {
  // The table is dropped first, so one left by an earlier run, as a PostgreSQL table can be,
  // starts again empty.
  DropCardTable(db, sqlite_path, table);
  RunSql(db, sqlite_path, Ddl(db, table));
}

void DropCardTable(Database db, const std::string& sqlite_path, const std::string& table) {
  RunSql(db, sqlite_path, "DROP TABLE IF EXISTS \"" + table + "\";\n");
}

ServiceProcess ServiceProcess::Start(const ServiceOptions& o) {
  ServiceProcess svc = Spawn(o);
  if (!svc.WaitUntilServing()) {
    ADD_FAILURE() << "service did not start\nstdout:\n"
                  << svc.process_.Stdout() << "\nstderr:\n"
                  << svc.process_.Stderr();
  }
  return svc;
}

ServiceProcess ServiceProcess::Spawn(const ServiceOptions& o) {
  std::string dir = MakeTempDir();
  std::string db_path = dir + "/cards.db";
  // The tables must exist before the service starts, and sqlite3 creates the database file on
  // first use.
  for (const auto& table : o.tables) CreateCardTable(o.database, db_path, table);
  int port = FreePort();
  std::string db_yaml = DatabaseYaml(o, db_path);
  std::string yaml = "RunMode: " + o.run_mode +
                     "\nHTTP:\n  Host: 127.0.0.1\n  Port: " + std::to_string(port) +
                     "\n  ShutdownTimeout: 5\nLog:\n  Level: " + std::to_string(o.log_level) +
                     "\n  Output: stderr\n" + db_yaml + o.extra_yaml;
  WriteFile(dir + "/config.yaml", yaml);
  ChildProcess p = ChildProcess::Spawn({ServiceBinary(), "-c", dir + "/config.yaml"}, o.env);
  return ServiceProcess(std::move(p), port, dir);
}

bool ServiceProcess::WaitUntilServing() {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Accepting()) {
    // Gives up as soon as the child has ended, without waiting out the 20 s.
    if (!process_.Running() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool ServiceProcess::Accepting() const { return CanConnect(port_); }

std::string ServiceProcess::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The default 2 is SIGINT. If the process has not ended after Wait's 30 s, it is killed and -1 is
// returned.
int ServiceProcess::Stop(int signo) {
  process_.Signal(signo);
  return process_.Wait();
}

}  // namespace tests
