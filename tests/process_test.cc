// End-to-end tests of the service process: what its command line prints and
// returns, the start line, the signals it takes, the ordered stop and the exit
// statuses. Each test runs the built binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/harness/child_process.h"
#include "tests/harness/http_client.h"
#include "tests/harness/service_process.h"

namespace tests {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

const char kHelp[] =
    "NAME:\n"
    "   pumtra - OstrelPumtra接口\n"
    "\n"
    "USAGE:\n"
    "   pumtra [global options] command [command options] [arguments...]\n"
    "\n"
    "VERSION:\n"
    "   v3.0.11\n"
    "\n"
    "COMMANDS:\n"
    "   help, h  Shows a list of commands or help for one command\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "   --conf value, -c value  配置文件(.json,.yaml,.toml)\n"
    "   --help, -h              show help (default: false)\n"
    "   --version, -v           print the version (default: false)\n";

// The fields that every line of the start-up context carries.
const char kFields[] = " tag=__main__ version=v3.0.11";

// `text` with the leading time item of each log line removed, so that lines
// can be compared whole.
std::string WithoutTimes(const std::string& text) {
  static const std::regex time_item(R"((^|\n)time="[^"]*" )");
  return std::regex_replace(text, time_item, "$1");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int Occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Waits until the child's standard error contains `needle`; false when the
// child ends first or 20 s pass.
bool AwaitStderr(ChildProcess& p, const std::string& needle) {
  auto until = steady_clock::now() + seconds(20);
  while (p.Stderr().find(needle) == std::string::npos) {
    if (!p.Running() || steady_clock::now() > until) {
      return p.Stderr().find(needle) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string InfoLine(const std::string& message) {
  return "level=info msg=\"" + message + "\"" + kFields;
}

// A plain-logger line: local date and time, then the text.
const std::regex kPlainLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)");

// Holds a lock on an SQLite database from another process (the sqlite3
// shell, fed through a FIFO) until Release, so that the service's database
// calls wait on the database's busy timeout.
class SqliteLock {
 public:
  // `begin` is "BEGIN EXCLUSIVE" (no reader gets in; for a database in
  // rollback-journal mode) or "BEGIN IMMEDIATE" (no writer gets in).
  SqliteLock(const std::string& db, const std::string& begin) {
    std::string dir = MakeTempDir();
    std::string fifo = dir + "/statements";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    shell_.emplace(ChildProcess::Spawn({"/bin/sh", "-c", "exec sqlite3 '" + db + "' < " + fifo}));
    // Close-on-exec: a child started later must not keep the FIFO open.
    fd_ = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    std::string sql = begin + ";\n";
    EXPECT_EQ(write(fd_, sql.data(), sql.size()), static_cast<ssize_t>(sql.size()));
    // Locked once another connection, which does not wait, is refused.
    auto until = steady_clock::now() + seconds(20);
    while (RunProcess({"/usr/bin/env", "sqlite3", db, begin + "; ROLLBACK;"}).status == 0) {
      if (steady_clock::now() > until) {
        ADD_FAILURE() << "the lock on " << db << " was not taken";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~SqliteLock() { Release(); }

  // Ends the shell, and with it the transaction.
  void Release() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    EXPECT_EQ(shell_->Wait(), 0) << shell_->Stderr();
  }

 private:
  std::optional<ChildProcess> shell_;
  int fd_ = -1;
};

struct Invocation {
  std::vector<std::string> args;
  std::optional<std::string> out;  // unset: not compared
  std::string err;                 // log lines without their time items
  int status;
};

TEST(CommandLineTest, OutcomesOfInvocations) {
  const std::string help = kHelp;
  auto error_line = [](const std::string& quoted_message) {
    return "level=error msg=" + quoted_message + kFields + "\n";
  };
  // The configuration file does not exist: a row that wrongly started the
  // service would end with status 1.
  const std::string conf = "/nonexistent/config.yaml";
  const std::vector<Invocation> cases = {
      {{}, help, error_line(R"("Required flag \"conf\" not set")"), 0},
      {{"-x"},
       "Incorrect Usage. flag provided but not defined: -x\n\n" + help,
       error_line(R"("flag provided but not defined: -x")"),
       0},
      {{"-c"},
       "Incorrect Usage. flag needs an argument: -c\n\n" + help,
       error_line(R"("flag needs an argument: -c")"),
       0},
      {{"-c", conf, "--conf", conf},
       "Cannot use two forms of the same flag: c conf\n" + help,
       error_line(R"("Cannot use two forms of the same flag: c conf")"),
       0},
      {{"run", "-c", conf}, help, error_line(R"("Required flag \"conf\" not set")"), 0},
      {{"-c", conf, "--help"}, help, "", 0},
      {{"-h", "-v"}, help, "", 0},
      {{"-v"}, "pumtra version v3.0.11\n", "", 0},
      {{"--version", "-c", conf}, "pumtra version v3.0.11\n", "", 0},
      {{"-c", conf, "help"}, help, "", 0},
      {{"-c", conf, "h", "help"}, std::nullopt, "", 0},
      {{"-c", conf, "help", "nope"}, "", "No help topic for 'nope'\n", 3},
  };
  for (const Invocation& c : cases) {
    std::vector<std::string> argv = {ServiceBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = RunProcess(argv);
    std::string where = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << where;
    if (c.out) {
      EXPECT_EQ(r.out, *c.out) << where;
    } else {
      // The help command's own page: something other than the help text.
      EXPECT_NE(r.out.find("help"), std::string::npos) << where;
      EXPECT_NE(r.out, help) << where;
    }
    EXPECT_EQ(WithoutTimes(r.err), c.err) << where;
  }
}

TEST(StartTest, ConfigurationThatCannotBeLoadedEndsWithStatusOne) {
  std::string dir = MakeTempDir();
  ProcessResult r = RunProcess({ServiceBinary(), "--conf=" + dir + "/missing.yaml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_TRUE(std::regex_match(lines[0], kPlainLine)) << lines[0];
  EXPECT_NE(lines[0].find(" Fatal error config file: "), std::string::npos) << lines[0];
}

TEST(StartTest, RunModeThatIsNotAcceptedIsAPlainLoggerFault) {
  ServiceOptions o;
  o.run_mode = "fast";
  ServiceProcess svc = ServiceProcess::Spawn(o);
  EXPECT_EQ(svc.process().Wait(), 1);
  std::vector<std::string> lines = Lines(svc.process().Stderr());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines.back(), kPlainLine)) << lines.back();
  EXPECT_NE(lines.back().find("fast"), std::string::npos) << lines.back();
  EXPECT_EQ(svc.process().Stderr().find("HTTP server is running"), std::string::npos);
}

TEST(StartTest, UnreachableDatabaseEndsTheStartWithStatusZeroAndNoListener) {
  ServiceOptions o;
  o.tables = {};
  // No Driver: the Oracle database, which cannot be reached from here.
  o.database_yaml =
      "Oracle:\n  Host: 127.0.0.1\n  Port: 1\n  Username: u\n  Password: p\n  Database: ORCL\n";
  ServiceProcess svc = ServiceProcess::Spawn(o);
  EXPECT_EQ(svc.process().Wait(), 0);
  std::string err = WithoutTimes(svc.process().Stderr());
  std::vector<std::string> lines = Lines(err);
  ASSERT_EQ(lines.size(), 2u) << err;
  EXPECT_TRUE(lines[0].starts_with("level=info msg=\"服务启动，")) << lines[0];
  EXPECT_TRUE(
      std::regex_match(lines[1], std::regex("level=error msg=.+ tag=__main__ version=v3\\.0\\.11")))
      << lines[1];
  EXPECT_FALSE(svc.Accepting());
}

// The start line is written before the logger set-up, so a configured level
// that admits no info entries still lets it through but not the signal line or
// the exit line; the run mode is shown as configured, here empty.
TEST(StartTest, StartLinePrecedesTheConfiguredLevel) {
  ServiceOptions o;
  o.run_mode = "";
  o.log_level = 0;
  ServiceProcess svc = ServiceProcess::Start(o);
  EXPECT_EQ(svc.Stop(SIGINT), 0);
  std::string pid = std::to_string(svc.process().pid());
  EXPECT_EQ(WithoutTimes(svc.process().Stderr()),
            InfoLine("服务启动，运行模式：，版本号：v3.0.11，进程号：" + pid) + "\n");
}

TEST(SignalTest, HangupIsLoggedAndIgnoredThenInterruptStopsAfterOneSecond) {
  ServiceProcess svc = ServiceProcess::Start({});
  ChildProcess& p = svc.process();
  p.Signal(SIGHUP);
  ASSERT_TRUE(AwaitStderr(p, "接收到信号[hangup]")) << p.Stderr();
  HttpClient client;
  EXPECT_EQ(client.Get(svc.url("/pumtra/pumtra/1")).status, 200);

  auto sent = steady_clock::now();
  EXPECT_EQ(svc.Stop(SIGINT), 0);
  EXPECT_GE(steady_clock::now() - sent, seconds(1));

  std::string pid = std::to_string(p.pid());
  std::vector<std::string> lines = Lines(WithoutTimes(p.Stderr()));
  ASSERT_GE(lines.size(), 4u) << p.Stderr();
  EXPECT_EQ(lines.front(),
            InfoLine("服务启动，运行模式：release，版本号：v3.0.11，进程号：" + pid));
  EXPECT_EQ(Occurrences(p.Stderr(), "接收到信号["), 2) << p.Stderr();
  EXPECT_EQ(lines[lines.size() - 3], InfoLine("接收到信号[hangup]"));
  EXPECT_EQ(lines[lines.size() - 2], InfoLine("接收到信号[interrupt]"));
  EXPECT_EQ(lines.back(), InfoLine("服务退出"));
}

TEST(SignalTest, TerminationAndQuitStopWithTheirNames) {
  for (auto [signo, name] : {std::pair{SIGTERM, "terminated"}, std::pair{SIGQUIT, "quit"}}) {
    ServiceProcess svc = ServiceProcess::Start({});
    EXPECT_EQ(svc.Stop(signo), 0) << name;
    std::vector<std::string> lines = Lines(WithoutTimes(svc.process().Stderr()));
    ASSERT_GE(lines.size(), 2u) << name;
    EXPECT_EQ(lines[lines.size() - 2], InfoLine(std::string("接收到信号[") + name + "]"));
    EXPECT_EQ(lines.back(), InfoLine("服务退出"));
  }
}

// Stop signals after the first neither repeat the stop nor end the process
// by their default action, also during the pause after "服务退出".
TEST(SignalTest, StopSignalsAfterTheFirstAreIgnored) {
  ServiceProcess svc = ServiceProcess::Start({});
  ChildProcess& p = svc.process();
  p.Signal(SIGINT);
  p.Signal(SIGTERM);
  p.Signal(SIGQUIT);
  ASSERT_TRUE(AwaitStderr(p, "服务退出")) << p.Stderr();
  p.Signal(SIGINT);
  p.Signal(SIGQUIT);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(Occurrences(p.Stderr(), "接收到信号["), 1) << p.Stderr();
  EXPECT_EQ(Occurrences(p.Stderr(), "服务退出"), 1) << p.Stderr();
}

// A stop signal that comes while the start-up waits for the database is held;
// the start completes and the service then stops on it alone.
TEST(SignalTest, StopDuringStartUpIsHeldUntilTheStartCompletes) {
  std::string dir = MakeTempDir();
  std::string db = dir + "/held.db";
  CreateCardTable(Database::kSqlite, db, "default_pt");
  SqliteLock lock(db, "BEGIN EXCLUSIVE");
  ServiceOptions o;
  o.tables = {};
  o.database_yaml = "Oracle:\n  Driver: sqlite3\n  Database: " + db + "\n";
  ServiceProcess svc = ServiceProcess::Spawn(o);
  ChildProcess& p = svc.process();
  ASSERT_TRUE(AwaitStderr(p, "服务启动")) << p.Stderr();
  p.Signal(SIGINT);

  std::this_thread::sleep_for(seconds(1));
  EXPECT_TRUE(p.Running());
  EXPECT_FALSE(svc.Accepting());
  EXPECT_EQ(p.Stderr().find("接收到信号"), std::string::npos) << p.Stderr();

  lock.Release();
  EXPECT_EQ(p.Wait(), 0);
  // The server's task writes its line on its own time, before or after the stop.
  std::string err = p.Stderr();
  EXPECT_NE(err.find("HTTP server is running at"), std::string::npos) << err;
  EXPECT_EQ(Occurrences(err, "接收到信号["), 1) << err;
  std::string lines = WithoutTimes(err);
  size_t received = lines.find(InfoLine("接收到信号[interrupt]") + "\n");
  size_t exited = lines.find(InfoLine("服务退出") + "\n");
  ASSERT_NE(received, std::string::npos) << err;
  EXPECT_TRUE(exited != std::string::npos && exited > received) << err;
}

// The stop waits for a request that is still running: its answer goes out and
// its card is stored before the database is closed.
TEST(ShutdownTest, RequestInFlightIsAnsweredBeforeTheExit) {
  ServiceOptions o;
  o.log_level = 5;  // the create operation's debug line shows the request has arrived
  ServiceProcess svc = ServiceProcess::Start(o);
  ChildProcess& p = svc.process();
  std::string db = svc.dir() + "/cards.db";
  SqliteLock lock(db, "BEGIN IMMEDIATE");

  std::future<HttpResponse> answer = std::async(std::launch::async, [&svc] {
    HttpClient client;
    return client.Do("POST", svc.url("/pumtra/pumtra"), R"({"id":"held","well_id":"W1"})");
  });
  ASSERT_TRUE(AwaitStderr(p, "要保存的Pumtra数据")) << p.Stderr();
  p.Signal(SIGINT);
  ASSERT_TRUE(AwaitStderr(p, "接收到信号[interrupt]")) << p.Stderr();
  std::this_thread::sleep_for(seconds(1));
  EXPECT_TRUE(p.Running());
  EXPECT_EQ(answer.wait_for(seconds(0)), std::future_status::timeout);
  EXPECT_EQ(p.Stderr().find("服务退出"), std::string::npos);

  lock.Release();
  HttpResponse r = answer.get();
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, R"({"InsertedID":"held"})");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Stderr().find("context deadline exceeded"), std::string::npos) << p.Stderr();
  ProcessResult stored =
      RunProcess({"/usr/bin/env", "sqlite3", db, "SELECT DYNA_ID FROM default_pt"});
  EXPECT_EQ(stored.out, "held\n");
}

// A shutdown that runs out of time is logged and the stop goes on: the exit
// line, the pause and status 0 follow while the request is still waiting.
TEST(ShutdownTest, DeadlineThatPassesIsLoggedAndTheStopGoesOn) {
  ServiceOptions o;
  o.log_level = 5;
  o.env = {{"HTTP.SHUTDOWNTIMEOUT", "0"}};
  ServiceProcess svc = ServiceProcess::Start(o);
  ChildProcess& p = svc.process();
  SqliteLock lock(svc.dir() + "/cards.db", "BEGIN IMMEDIATE");

  std::future<HttpResponse> answer = std::async(std::launch::async, [&svc] {
    HttpClient client;
    return client.Do("POST", svc.url("/pumtra/pumtra"), R"({"well_id":"W1"})");
  });
  ASSERT_TRUE(AwaitStderr(p, "要保存的Pumtra数据")) << p.Stderr();
  EXPECT_EQ(svc.Stop(SIGINT), 0);
  std::string lines = WithoutTimes(p.Stderr());
  std::string stop = InfoLine("接收到信号[interrupt]") + "\n" +
                     "level=error msg=\"context deadline exceeded\"" + kFields + "\n" +
                     InfoLine("服务退出") + "\n";
  EXPECT_TRUE(lines.ends_with(stop)) << lines;
  lock.Release();
  answer.wait();
}

}  // namespace
}  // namespace tests
