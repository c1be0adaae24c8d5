/*
 * Starts a program with posix_spawn, with its standard input read from /dev/null and its standard
 * output and error written to files in a fresh scratch directory, then tracks it by pid until it
 * ends. Spawn builds the child's environment from the parent's plus overrides. Running polls
 * waitpid without blocking and caches the status once the child is reaped; Wait and the destructor
 * build on Running, and done_ keeps any of them from waiting on the pid a second time. MakeTempDir
 * records each scratch directory in one static TempDirs, which removes them all at exit. Stdout
 * and Stderr read the capture files afresh on each call.
 */
#include "tests/harness/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace tests {

namespace {

// The scratch directories made so far, removed at exit.
class TempDirs {
 public:
  // Runs during static destruction, so only on a normal exit. The error_code overload keeps a
  // directory that cannot be removed from throwing out of a destructor.
  ~TempDirs() {
    std::error_code ignored;
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir, ignored);
  }
  void Add(std::string dir) {
    // MakeTempDir may be reached from several threads at once, and the lock keeps their pushes
    // from racing.
    std::lock_guard<std::mutex> l(mu_);
    dirs_.push_back(std::move(dir));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> dirs_;
};

}  // namespace

std::string MakeTempDir() {
  // This function-local static is built on the first call and destroyed at exit, after main
  // returns.
  static TempDirs made;
  const char* base = std::getenv("TMPDIR");
  // mkdtemp rewrites the trailing six X's in place, which is why pattern.data() is passed. With
  // TMPDIR unset or empty, the template is "/tmp/pumtra-test-XXXXXX".
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pumtra-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  made.Add(pattern);
  return pattern;
}

// Creates or truncates the file; a failure to open it is not reported.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened inserts nothing, so a missing file reads as "".
  s << in.rdbuf();
  return s.str();
}

ChildProcess ChildProcess::Spawn(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& env) {
  // Each child gets its own directory, so the capture files of two children never mix.
  std::string dir = MakeTempDir();
  std::map<std::string, std::string> merged;
  // Copies the parent's environment into a map, keyed by name; entries without '=' are dropped.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    size_t eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    // An empty override removes an inherited variable instead of setting it to "".
    if (v.empty()) {
      merged.erase(k);
    } else {
      merged[k] = v;
    }
  }
  std::vector<std::string> env_text;
  // The map iterates in name order, so envp is sorted by name.
  for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argp point into env_text and args, which must outlive posix_spawn. They do, as locals
  // that live until the return.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's fd 0 is /dev/null, so a child that reads input sees end-of-file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child opens both capture files itself before exec. They are truncated, so an earlier
  // capture in the same directory is discarded.
  posix_spawn_file_actions_addopen(&actions, 1, (dir + "/stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child starts with default signal handling and an empty mask, whatever
  // the test runner had.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path. The result code is returned
  // directly, not through errno.
  int rc = posix_spawn(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s: %d\n", argp[0], rc);
    std::abort();
  }
  return ChildProcess(pid, dir);
}

// Marking the source done_ keeps its destructor from killing or waiting on the pid that this
// object now owns.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), dir_(std::move(other.dir_)), done_(other.done_), status_(other.status_) {
  other.done_ = true;
}

ChildProcess::~ChildProcess() {
  if (!done_) {
    // Reaping right after SIGKILL leaves no zombie; Wait uses its default timeout of 30 s.
    kill(pid_, SIGKILL);
    Wait();
  }
}

void ChildProcess::Signal(int signo) const { kill(pid_, signo); }

bool ChildProcess::Running() {
  if (done_) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    done_ = true;
    // For example, exit(3) gives 3, and a child ended by SIGINT gives 128 + 2 = 130.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  return !done_;
}

int ChildProcess::Wait(std::chrono::seconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    // On timeout the child is killed and reaped with a blocking wait. The status -1 cannot be
    // mistaken for a real status, which is 0 to 255 or 128 plus a signal number.
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      done_ = true;
      status_ = -1;
      break;
    }
    // Polls every 5 ms, so the time Wait takes overshoots the child's end by at most about that
    // much.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

// The whole file is read on each call, so the result shows what the child has written up to now.
std::string ChildProcess::Stdout() const { return ReadFile(dir_ + "/stdout"); }
std::string ChildProcess::Stderr() const { return ReadFile(dir_ + "/stderr"); }

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env) {
  ChildProcess p = ChildProcess::Spawn(argv, env);
  // The child is killed after the default 30 s, and the status is then -1.
  int status = p.Wait();
  return {status, p.Stdout(), p.Stderr()};
}

}  // namespace tests
