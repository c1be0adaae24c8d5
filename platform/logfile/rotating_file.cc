/*
 * Writes log lines into files whose names come from a strftime pattern applied to local time cut
 * down to the RotationTime period. Each Write under mu_ first calls SwitchFileIfDue, which opens a
 * new file when the period's name changes or the size limit is reached. Opening a file triggers
 * Rotate, which takes a lock file, repoints the optional link and purges old files by age or
 * count. Removals run on a remover thread started on first need, fed through a queue guarded by
 * removal_mu_, and the destructor drains and joins that thread before closing the file.
 */
#include "platform/logfile/rotating_file.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/fmt/format.h"
#include "platform/thread/start_thread.h"

namespace platform::logfile {
namespace {

namespace fs = std::filesystem;
using SystemTime = std::chrono::system_clock::time_point;

// Failures are ignored; a file that is still there matches the glob again at the next purge.
void RemoveFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) ::unlink(path.c_str());
}

// The system's error text in the manner of Go's os errors: "open x: file exists".
std::string SystemErrorText(std::string_view op, std::string_view path, int error) {
  std::string reason = std::strerror(error);
  // Lowercases the first letter so the reason reads like the rest of the message.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return std::string(op) + " " + std::string(path) + ": " + reason;
}

Error Wrap(std::string_view context, const std::string& reason) {
  return NewError(std::string(context) + ": " + reason);
}

std::string DirName(const std::string& path) {
  std::string dir = fs::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Makes `dir` and its missing parents with permission 0755.
Error MakeDirectories(const std::string& dir) {
  struct stat st;
  // An existing directory is success; any other existing file gives ENOTDIR.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    return NewError(SystemErrorText("mkdir", dir, ENOTDIR));
  }
  const std::string parent = fs::path(dir).parent_path().string();
  // Parents are made first; the check stops recursion at the root, whose parent is itself.
  if (!parent.empty() && parent != dir) {
    if (Error err = MakeDirectories(parent)) return err;
  }
  // EEXIST is tolerated because another thread or process may create the directory in between.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    return NewError(SystemErrorText("mkdir", dir, errno));
  }
  return nullptr;
}

// The broken-down local wall clock of `now` truncated to a whole multiple of
// `period`, counted from 0001-01-01 00:00 of the wall clock.
std::tm TruncatedLocalTime(SystemTime now, std::chrono::minutes period) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local;
  localtime_r(&seconds, &local);
  if (period.count() <= 0) return local;

  using namespace std::chrono;
  constexpr sys_days kYearOne = year(1) / January / 1;
  const sys_days day = year(local.tm_year + 1900) / (local.tm_mon + 1) / local.tm_mday;
  // Seconds of the wall clock since year one, counted as if every day had 86400 seconds.
  const int64_t wall =
      (day - kYearOne).count() * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // A period longer than the elapsed wall time truncates to zero either way, and wall + 1 gets
  // there without multiplying a huge minute count. Worked example: a 60-minute period turns
  // 14:37:09 into 14:00:00, since every day holds whole hours.
  const int64_t period_seconds =
      period.count() > wall / 60 + 1 ? wall + 1 : static_cast<int64_t>(period.count()) * 60;
  const int64_t truncated = wall - wall % period_seconds;

  const sys_days truncated_day = kYearOne + days(truncated / 86400);
  const year_month_day ymd(truncated_day);
  // Starting from local keeps the fields not recomputed below, such as the daylight-saving flag.
  std::tm out = local;
  out.tm_year = static_cast<int>(ymd.year()) - 1900;
  out.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  out.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out.tm_hour = static_cast<int>(truncated % 86400 / 3600);
  out.tm_min = static_cast<int>(truncated % 3600 / 60);
  out.tm_sec = static_cast<int>(truncated % 60);
  out.tm_wday = static_cast<int>(weekday(truncated_day).c_encoding());
  out.tm_yday = (truncated_day - sys_days(ymd.year() / January / 1)).count();
  return out;
}

// Whether `st` was last modified at or before `now` minus `age`; exact for
// every age, however large.
bool ModifiedAtOrBefore(const struct stat& st, SystemTime now, std::chrono::minutes age) {
  // A large age in minutes times 6e10 overflows 64 bits, hence the 128-bit arithmetic.
  constexpr __int128 kNanosPerMinute = 60'000'000'000;
  const __int128 now_nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const __int128 mtime_nanos =
      static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return now_nanos - mtime_nanos >= static_cast<__int128>(age.count()) * kNanosPerMinute;
}

std::vector<std::string> GlobSorted(const std::string& pattern) {
  std::vector<std::string> matches;
  glob_t found;
  // Any failure, no match included, leaves the list empty; the sort below gives byte order in
  // place of glob's own.
  if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
    matches.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  }
  ::globfree(&found);
  std::sort(matches.begin(), matches.end());
  return matches;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

Error RotatingFile::New(std::string_view pattern, Options options,
                        std::shared_ptr<RotatingFile>* out) {
  StrftimePattern compiled;
  if (Error err = StrftimePattern::Compile(pattern, &compiled)) return err;
  // Negative limits are clamped to zero, which means unset; with neither MaxAge nor RotationCount
  // set, files older than seven days are purged.
  options.RotationSize = std::max<int64_t>(options.RotationSize, 0);
  options.MaxAge = std::max(options.MaxAge, std::chrono::minutes(0));
  options.RotationTime = std::max(options.RotationTime, std::chrono::minutes(0));
  if (options.MaxAge.count() > 0 && options.RotationCount > 0) {
    return NewError("options MaxAge and RotationCount cannot be both set");
  }
  if (options.MaxAge.count() == 0 && options.RotationCount == 0) {
    options.MaxAge = std::chrono::days(7);
  }
  if (!options.Clock) options.Clock = [] { return std::chrono::system_clock::now(); };
  out->reset(new RotatingFile(std::move(compiled), std::move(options)));
  return nullptr;
}

RotatingFile::RotatingFile(StrftimePattern pattern, Options options)
    : pattern_(std::move(pattern)), options_(std::move(options)) {}

RotatingFile::~RotatingFile() {
  {
    std::lock_guard lock(removal_mu_);
    // Set under the lock so RemoveLoop cannot miss it between its check and its wait.
    stopping_ = true;
  }
  removal_cv_.notify_all();
  // The remover drains every queued removal before it returns, so joining waits for them.
  if (remover_.joinable()) remover_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingFile::CurrentFileName() const {
  std::lock_guard lock(mu_);
  return file_name_;
}

Error RotatingFile::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  // The switch comes first so the line lands in the file for the current period.
  if (Error err = SwitchFileIfDue()) return err;
  while (!line.empty()) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewError(SystemErrorText("write", file_name_, errno));
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

std::string RotatingFile::BaseNameNow() const {
  return pattern_.Format(TruncatedLocalTime(options_.Clock(), options_.RotationTime));
}

Error RotatingFile::SwitchFileIfDue() {
  const std::string base = BaseNameNow();
  bool size_due = false;
  // Size counts only with a file open and a limit set; a failed fstat counts as not due.
  if (fd_ >= 0 && options_.RotationSize > 0) {
    struct stat st;
    size_due = ::fstat(fd_, &st) == 0 && st.st_size >= options_.RotationSize;
  }
  const bool same_base = fd_ >= 0 && base == base_name_;
  if (same_base && !size_due) return nullptr;

  // Worked example: base app.log at generation 0 reaches the size limit, so the next name is
  // app.log.1, or a higher number if that exists; a new period restarts from the bare base name.
  uint64_t generation = same_base ? generation_ + 1 : 0;
  auto name_of = [&base](uint64_t g) { return g == 0 ? base : base + "." + std::to_string(g); };
  std::string name = name_of(generation);
  if (size_due) {
    while (Exists(name)) name = name_of(++generation);
  }

  if (Error err = MakeDirectories(DirName(name))) {
    return Wrap("failed to create directory for new file " + name, ErrorText(err));
  }
  // O_APPEND keeps writes at the end even when another process appends to the same file.
  int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return Wrap("failed to create a new file " + name, SystemErrorText("open", name, errno));
  }
  // A rotation failure is only reported; the new file is still used.
  if (Error err = Rotate(name)) {
    std::fprintf(stderr, "failed to rotate: %s\n", ErrorText(err).c_str());
  }
  // The old descriptor closes only after the new one opened, so a failed open keeps writing the
  // old file.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  file_name_ = name;
  base_name_ = base;
  generation_ = generation;
  return nullptr;
}

Error RotatingFile::Rotate(const std::string& file_name) {
  // The lock file keeps two processes writing the same files from rotating
  // at the same moment.
  const std::string lock_name = file_name + "_lock";
  // O_EXCL fails when the lock file exists, and the link update and purge are then skipped with an
  // error.
  int lock = ::open(lock_name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (lock < 0) return NewError(SystemErrorText("open", lock_name, errno));
  // Closes and unlinks the lock file on every return path below.
  struct Unlock {
    int fd;
    const std::string& name;
    ~Unlock() {
      ::close(fd);
      ::unlink(name.c_str());
    }
  } unlock{lock, lock_name};

  if (!options_.LinkName.empty()) {
    if (Error err = UpdateLink(file_name)) return err;
  }
  Purge();
  return nullptr;
}

Error RotatingFile::UpdateLink(const std::string& file_name) {
  const std::string& link_name = options_.LinkName;
  const std::string link_dir = DirName(link_name);
  // Worked example: file logs/a.log with link cur.log, whose directory is ".", gives the link
  // target logs/a.log.
  const fs::path relative = fs::path(file_name).lexically_normal().lexically_relative(
      fs::path(link_dir).lexically_normal());
  // An empty result means no relative path exists, as when one path is absolute and the other is
  // not.
  if (relative.empty()) {
    return Wrap(
        Format("failed to evaluate relative path from %q to %q", DirName(file_name), link_name),
        "Rel: can't make " + file_name + " relative to " + link_dir);
  }
  // The link is made under a temporary name and renamed over LinkName, so the link is replaced in
  // one step.
  const std::string temporary = file_name + "_symlink";
  if (::symlink(relative.c_str(), temporary.c_str()) != 0) {
    return Wrap("failed to create new symlink",
                SystemErrorText("symlink", relative.string() + " " + temporary, errno));
  }
  struct stat st;
  if (::stat(link_dir.c_str(), &st) != 0) {
    if (Error err = MakeDirectories(link_dir)) {
      return Wrap("failed to create directory " + link_dir, ErrorText(err));
    }
  }
  if (::rename(temporary.c_str(), link_name.c_str()) != 0) {
    return Wrap("failed to rename new symlink",
                SystemErrorText("rename", temporary + " " + link_name, errno));
  }
  return nullptr;
}

void RotatingFile::Purge() {
  // Count mode keeps the last RotationCount names in byte order; age mode removes files modified
  // at least MaxAge ago.
  const bool by_count = options_.RotationCount > 0;
  const SystemTime now = options_.Clock();
  std::vector<std::string> doomed;
  for (std::string& path : GlobSorted(pattern_.Glob())) {
    // Helper files left by Rotate and UpdateLink are skipped.
    if (EndsWith(path, "_lock") || EndsWith(path, "_symlink")) continue;
    struct stat st, lst;
    // A file gone since the glob is skipped.
    if (::stat(path.c_str(), &st) != 0 || ::lstat(path.c_str(), &lst) != 0) continue;
    if (!by_count && !ModifiedAtOrBefore(st, now, options_.MaxAge)) continue;
    // In count mode links are neither counted nor removed.
    if (by_count && S_ISLNK(lst.st_mode)) continue;
    doomed.push_back(std::move(path));
  }
  if (by_count) {
    if (options_.RotationCount >= doomed.size()) return;
    // Worked example: five matches with RotationCount 3 remove the first two in byte order and
    // keep the last three.
    doomed.resize(doomed.size() - options_.RotationCount);
  }
  if (!doomed.empty()) RemoveInBackground(std::move(doomed));
}

void RotatingFile::RemoveInBackground(std::vector<std::string> paths) {
  std::unique_lock lock(removal_mu_);
  // The remover thread starts on the first purge that has something to remove.
  if (!remover_.joinable()) {
    Error not_started = StartThread(
        "the log file remover", [this] { RemoveLoop(); }, &remover_);
    if (not_started) {
      // No thread to spare: the files go now, on the writing thread, and
      // the next purge tries again.
      lock.unlock();
      RemoveFiles(paths);
      return;
    }
  }
  removals_.push_back(std::move(paths));
  removal_cv_.notify_one();
}

void RotatingFile::RemoveLoop() {
  std::unique_lock lock(removal_mu_);
  for (;;) {
    removal_cv_.wait(lock, [this] { return stopping_ || !removals_.empty(); });
    // Empty here means stopping was set, so every pending removal is done before the thread ends.
    if (removals_.empty()) return;
    std::vector<std::string> paths = std::move(removals_.front());
    removals_.pop_front();
    // Unlocked while removing so that RemoveInBackground is not held up by slow unlinks.
    lock.unlock();
    RemoveFiles(paths);
    lock.lock();
  }
}

}  // namespace platform::logfile
