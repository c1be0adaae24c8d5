/*
 * Tests the rotating log writer against a temporary directory and a clock the fixture controls, in
 * a fixed local zone. A test builds a writer with Make, moves now_ between writes and then checks
 * which file was written, where the link points and which files remain. Destroying the writer
 * waits for its background removals, so most tests reset it before listing the directory.
 */
#include "platform/logfile/rotating_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include "tests/harness/thread_start_shim.h"

namespace platform::logfile {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using SystemTime = std::chrono::system_clock::time_point;

// The writer reads the local wall clock; the tests run in a zone 8 hours east
// of UTC so that local midnight differs from UTC midnight.
class LocalZone : public ::testing::Environment {
 public:
  // In a POSIX TZ string the offset is subtracted from local time to get UTC, so "-8" puts the
  // zone 8 hours east; tzset makes mktime and the writer's local-time conversion use it.
  void SetUp() override {
    setenv("TZ", "CST-8", 1);
    tzset();
  }
};
// Registered during static initialization, so the zone is set before any test builds an instant;
// gtest takes ownership of the environment.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new LocalZone);

// The instant of a local wall-clock time in the test zone.
SystemTime Local(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide on daylight saving; the zone has none, so every wall-clock time maps to
  // exactly one instant.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Each test gets a fresh temporary directory, removed in the destructor, and a clock fixed at
// 10:15:05 local time, so minute-based names end in "1015" until a test moves now_.
class RotatingFileTest : public ::testing::Test {
 protected:
  RotatingFileTest() {
    char dir[] = "/tmp/rotating_file_test.XXXXXX";
    // mkdtemp fills in the XXXXXX in the local buffer; the result is copied into dir_ before the
    // buffer goes out of scope.
    dir_ = mkdtemp(dir);
    now_ = Local(2026, 12, 16, 10, 15, 5);
  }
  ~RotatingFileTest() override { fs::remove_all(dir_); }

  // A writer for dir/app.log with the name pattern of the service.
  std::shared_ptr<RotatingFile> Make(Options options, std::string output_file = "app.log") {
    output_file = dir_ + "/" + output_file;
    // The link has the output file's own name, and the file names add the timestamp to it, e.g.
    // "app.log" and "app.log.202612161015".
    options.LinkName = output_file;
    // The writer calls this at each write, so assigning now_ between writes moves its time.
    options.Clock = [this] { return now_; };
    std::shared_ptr<RotatingFile> writer;
    Error err = RotatingFile::New(output_file + ".%Y%m%d%H%M", options, &writer);
    EXPECT_EQ(err, nullptr) << ErrorText(err);
    return writer;
  }

  void Write(RotatingFile& writer, const std::string& line) {
    Error err = writer.Write(line);
    EXPECT_EQ(err, nullptr) << ErrorText(err);
  }

  // Names of the entries of the directory, links included.
  std::set<std::string> Entries(const std::string& sub = "") const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ + "/" + sub)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Writes "old\n" and sets both access and modification time to `mtime`, the time that age-based
  // purging compares against.
  void Touch(const std::string& name, SystemTime mtime) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "old\n";
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch());
    struct timespec times[2];
    // Splits the nanosecond count into whole seconds and the remainder, the two fields of a
    // timespec.
    times[0].tv_sec = times[1].tv_sec = ns.count() / 1000000000;
    times[0].tv_nsec = times[1].tv_nsec = ns.count() % 1000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::string dir_;
  SystemTime now_;
};

TEST(RotatingFileOptionsTest, MaxAgeAndRotationCountExcludeEachOther) {
  std::shared_ptr<RotatingFile> writer;
  Error err = RotatingFile::New("x.%Y", {.RotationCount = 5, .MaxAge = minutes(30)}, &writer);
  EXPECT_EQ(ErrorText(err), "options MaxAge and RotationCount cannot be both set");
  // A negative MaxAge counts as unset, so it may be combined with RotationCount.
  EXPECT_EQ(RotatingFile::New("x.%Y", {.RotationCount = 5, .MaxAge = minutes(-5)}, &writer),
            nullptr);
  // "%Q" is not a POSIX strftime conversion, so the pattern does not compile.
  err = RotatingFile::New("x.%Q.%Y", {}, &writer);
  EXPECT_EQ(ErrorText(err).rfind("invalid strftime pattern", 0), 0u) << ErrorText(err);
}

TEST_F(RotatingFileTest, PeriodsOfTheRotationTime) {
  struct Step {
    SystemTime at;
    const char* file;
  };
  struct Case {
    int64_t rotation_minutes;
    std::vector<Step> steps;
  };
  // With a RotationTime of 0 or -3 the time is not truncated, yet the minute in the pattern still
  // gives a new file each minute; with 60, 10:15 falls in the period starting 10:00, and 11:00
  // starts the next.
  const Case cases[] = {
      {0,
       {{Local(2026, 12, 16, 10, 15, 5), "app.log.202612161015"},
        {Local(2026, 12, 16, 10, 15, 59), "app.log.202612161015"},
        {Local(2026, 12, 16, 10, 16, 0), "app.log.202612161016"}}},
      {-3,
       {{Local(2026, 12, 16, 10, 15, 5), "app.log.202612161015"},
        {Local(2026, 12, 16, 10, 16, 0), "app.log.202612161016"}}},
      {60,
       {{Local(2026, 12, 16, 10, 15), "app.log.202612161000"},
        {Local(2026, 12, 16, 10, 59, 59), "app.log.202612161000"},
        {Local(2026, 12, 16, 11, 0), "app.log.202612161100"}}},
      {1440,
       {{Local(2026, 12, 16, 0, 0), "app.log.202612160000"},
        {Local(2026, 12, 16, 23, 59, 59), "app.log.202612160000"},
        {Local(2026, 12, 17, 0, 0), "app.log.202612170000"}}},
      // Thirty-minute periods start at local midnight and at half past.
      {30,
       {{Local(2026, 12, 16, 0, 29), "app.log.202612160000"},
        {Local(2026, 12, 16, 0, 30), "app.log.202612160030"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation_minutes);
    // Each case starts from an empty directory, so files and the link of the previous case do not
    // count.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    auto writer = Make({.RotationTime = minutes(c.rotation_minutes)});
    for (const Step& step : c.steps) {
      now_ = step.at;
      Write(*writer, "line\n");
      EXPECT_EQ(writer->CurrentFileName(), dir_ + "/" + step.file);
      // File and link share a directory, so the link holds just the bare file name.
      EXPECT_EQ(fs::read_symlink(dir_ + "/app.log"), step.file);
    }
  }
}

TEST_F(RotatingFileTest, SizeRotationUsesGenerationsUntilTheNextPeriod) {
  auto writer = Make({.RotationSize = 10, .RotationTime = minutes(60)});
  // Trace: the first write creates the period's base file with 11 bytes (at least 10), the second
  // finds it full and opens ".1", the third opens ".2".
  const std::string line = "0123456789\n";  // reaches the size in one line
  Write(*writer, line);
  Write(*writer, line);
  Write(*writer, line);
  EXPECT_EQ(writer->CurrentFileName(), dir_ + "/app.log.202612161000.2");
  // A new period starts again at the base name without a generation suffix.
  now_ = Local(2026, 12, 16, 11, 0);
  Write(*writer, line);
  EXPECT_EQ(writer->CurrentFileName(), dir_ + "/app.log.202612161100");
  writer.reset();
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"app.log", "app.log.202612161000", "app.log.202612161000.1",
                                   "app.log.202612161000.2", "app.log.202612161100"}));
  // Since every line fills a file, each generation holds exactly one line.
  EXPECT_EQ(Read("app.log.202612161000.1"), line);
}

TEST_F(RotatingFileTest, SmallLinesShareAFileUntilTheSizeIsReached) {
  auto writer = Make({.RotationSize = 6, .RotationTime = minutes(60)});
  Write(*writer, "abc\n");
  Write(*writer, "def\n");  // 4 bytes < 6: same file
  Write(*writer, "ghi\n");  // 8 bytes >= 6: next generation
  EXPECT_EQ(Read("app.log.202612161000"), "abc\ndef\n");
  EXPECT_EQ(Read("app.log.202612161000.1"), "ghi\n");
}

TEST_F(RotatingFileTest, ConcurrentWritersLoseNoLineWhileRotating) {
  // Without RotationTime the period is the minute, and now_ never changes here, so all writes
  // share one period; 200 bytes with lines of about 18 bytes forces dozens of size rotations
  // racing with writes.
  auto writer = Make({.RotationSize = 200});
  constexpr int kThreads = 4, kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(
            writer->Write("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n"),
            nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  writer.reset();
  std::multiset<std::string> lines;
  for (const std::string& name : Entries()) {
    // The link points at the current file; reading it too would count that file's lines twice.
    if (name == "app.log") continue;
    std::istringstream in(Read(name));
    for (std::string line; std::getline(in, line);) lines.insert(line);
  }
  // The total count together with each line counted exactly once shows that no line was lost or
  // duplicated.
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      EXPECT_EQ(lines.count("thread " + std::to_string(t) + " line " + std::to_string(i)), 1u);
    }
  }
}

TEST_F(RotatingFileTest, RestartInTheSamePeriodAppends) {
  // The temporary writer is destroyed at the end of this statement, closing its file before the
  // second writer opens the same name.
  ASSERT_EQ(Make({.RotationTime = minutes(60)})->Write("first\n"), nullptr);
  auto writer = Make({.RotationTime = minutes(60)});
  Write(*writer, "second\n");
  EXPECT_EQ(Read("app.log.202612161000"), "first\nsecond\n");
}

TEST_F(RotatingFileTest, RestartWithSizeDueSkipsExistingGenerations) {
  std::ofstream(dir_ + "/app.log.202612161000") << "0123456789\n";
  std::ofstream(dir_ + "/app.log.202612161000.1") << "0123456789\n";
  auto writer = Make({.RotationSize = 10, .RotationTime = minutes(60)});
  Write(*writer, "a\n");  // a new writer appends to the period's base file
  // The base file now holds 13 bytes, at least the size of 10, so this write rotates; with ".1"
  // already present and full, the expected file is ".2".
  Write(*writer, "b\n");
  EXPECT_EQ(writer->CurrentFileName(), dir_ + "/app.log.202612161000.2");
}

TEST_F(RotatingFileTest, RotationCountOneKeepsTheLastFile) {
  auto writer = Make({.RotationCount = 1});
  for (int minute = 15; minute < 18; ++minute) {
    now_ = Local(2026, 12, 16, 10, minute);
    Write(*writer, "line\n");
  }
  writer.reset();  // waits for the removals
  // The glob "app.log.*" does not match the link's own name, so the link survives while 1015 and
  // 1016 go.
  EXPECT_EQ(Entries(), (std::set<std::string>{"app.log", "app.log.202612161017"}));
}

TEST_F(RotatingFileTest, PurgeWithoutAThreadToSpareRemovesTheFilesAtOnce) {
  // The expectation is the same as with a working remover: the two older files are gone once the
  // writer is destroyed.
  tests::ThreadStartPattern starts;
  auto writer = Make({.RotationCount = 1});
  starts.Next("f");  // the remover's start
  for (int minute = 15; minute < 18; ++minute) {
    now_ = Local(2026, 12, 16, 10, minute);
    Write(*writer, "line\n");
  }
  writer.reset();
  EXPECT_EQ(Entries(), (std::set<std::string>{"app.log", "app.log.202612161017"}));
}

TEST_F(RotatingFileTest, DefaultMaxAgeRemovesFilesSevenDaysOldOrOlder) {
  Touch("app.log.202612010000", now_ - std::chrono::days(8));
  // Expected to be removed: age equal to MaxAge counts as old enough, while one second younger is
  // kept.
  Touch("app.log.202612090000", now_ - std::chrono::days(7));  // exactly at the limit
  Touch("app.log.202612100000", now_ - std::chrono::days(7) + std::chrono::seconds(1));
  // Matches the glob and is old, but the expected listing keeps it; "other.log" does not match the
  // glob at all.
  Touch("app.log.202612010000_symlink", now_ - std::chrono::days(8));
  Touch("other.log", now_ - std::chrono::days(8));
  auto writer = Make({});
  Write(*writer, "line\n");
  writer.reset();
  EXPECT_EQ(Entries(), (std::set<std::string>{"app.log", "app.log.202612100000",
                                              "app.log.202612010000_symlink",
                                              "app.log.202612161015", "other.log"}));
}

TEST_F(RotatingFileTest, MaxAgeInMinutes) {
  Touch("app.log.202612161000", now_ - minutes(31));
  Touch("app.log.202612161001", now_ - minutes(29));
  auto writer = Make({.MaxAge = minutes(30)});
  Write(*writer, "line\n");
  writer.reset();
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"app.log", "app.log.202612161001", "app.log.202612161015"}));
}

TEST_F(RotatingFileTest, HugeMaxAgeRemovesNothing) {
  Touch("app.log.195001010000", Local(1950, 1, 1, 0, 0));
  // An age limit far beyond any representable time must not wrap into a cutoff after 1950.
  auto writer = Make({.MaxAge = minutes(std::numeric_limits<int64_t>::max())});
  Write(*writer, "line\n");
  writer.reset();
  EXPECT_TRUE(fs::exists(dir_ + "/app.log.195001010000"));
}

TEST_F(RotatingFileTest, LockFileLeftBehindFailsRotationButLoggingGoesOn) {
  Touch("app.log.202612010000", now_ - std::chrono::days(8));
  const std::string lock = dir_ + "/app.log.202612161015_lock";
  // The "file exists" error shows the writer opens this lock so that an existing file fails it;
  // the rotation then stops before linking and purging, but the line is still written.
  std::ofstream(lock).close();
  auto writer = Make({});
  ::testing::internal::CaptureStderr();
  Write(*writer, "kept\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to rotate: open " + lock + ": file exists\n");
  writer.reset();
  EXPECT_EQ(Read("app.log.202612161015"), "kept\n");
  // Nothing was removed and no link was made.
  EXPECT_EQ(Entries(), (std::set<std::string>{"app.log.202612010000", "app.log.202612161015",
                                              "app.log.202612161015_lock"}));
}

TEST_F(RotatingFileTest, LockFileIsRemovedAfterASuccessfulRotation) {
  auto writer = Make({});
  Write(*writer, "line\n");
  EXPECT_FALSE(fs::exists(dir_ + "/app.log.202612161015_lock"));
  // Neither helper name remains after a successful rotation.
  EXPECT_FALSE(fs::exists(dir_ + "/app.log.202612161015_symlink"));
}

TEST_F(RotatingFileTest, DayOfMonthInTheOutputFile) {
  // The "%d" is formatted in the file names, but the link path is used literally, giving a link
  // file named "app-%d.log".
  auto writer = Make({.RotationTime = minutes(60)}, "app-%d.log");
  Write(*writer, "line\n");
  EXPECT_EQ(writer->CurrentFileName(), dir_ + "/app-16.log.202612161000");
  // The link keeps the name as configured.
  EXPECT_EQ(fs::read_symlink(dir_ + "/app-%d.log"), "app-16.log.202612161000");
}

TEST_F(RotatingFileTest, LinkInAnotherDirectoryPointsBackRelatively) {
  // The link lands in a directory literally named "%Y" and the files in "2026"; neither exists
  // beforehand.
  auto writer = Make({.RotationTime = minutes(1440)}, "%Y/app.log");
  Write(*writer, "line\n");
  EXPECT_EQ(writer->CurrentFileName(), dir_ + "/2026/app.log.202612160000");
  // The link target is relative to the link's directory, so it climbs out of "%Y" into "2026".
  EXPECT_EQ(fs::read_symlink(dir_ + "/%Y/app.log"), "../2026/app.log.202612160000");
  EXPECT_EQ(Read("%Y/app.log"), "line\n");
}

TEST_F(RotatingFileTest, UnwritableDirectoryFailsTheWriteAndTheNextWriteRetries) {
  // A regular file where a directory is needed makes opening the log file fail.
  std::ofstream(dir_ + "/blocker") << "a file, not a directory\n";
  auto writer = Make({}, "blocker/app.log");
  Error err = writer->Write("lost\n");
  // Unlike link and purge failures, failing to open the file is returned to the caller.
  EXPECT_NE(err, nullptr);
  fs::remove(dir_ + "/blocker");
  // No file was opened by the failed write, so this one tries again and succeeds now that the path
  // is free.
  Write(*writer, "found\n");
  EXPECT_EQ(Read("blocker/app.log.202612161015"), "found\n");
}

}  // namespace
}  // namespace platform::logfile
