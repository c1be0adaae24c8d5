/*
 * Tests NewLogger against the process-wide logger. The fixture resets the level to info, the text
 * layout and a capturing output, so a test can see whether NewLogger kept or replaced the output.
 * Cases cover the 32-bit truncation of the level, exactly matched output names, the standard
 * streams, the exact "json" layout name, rotating files reached through the link, and writer
 * errors that still apply level and layout.
 */
#include "service/init/logger/logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log/logger.h"

namespace service::init::logger {
namespace {

namespace fs = std::filesystem;
using platform::log::Logger;

// A Log section with the given level, output and layout; the rest zero.
config::Log LogSection(int64_t level, std::string output = "", std::string format = "",
                       std::string output_file = "") {
  config::Log log;
  log.Level = level;
  log.Output = std::move(output);
  log.Format = std::move(format);
  log.OutputFile = std::move(output_file);
  return log;
}

class CapturedOutput : public platform::log::Output {
 public:
  platform::Error Write(std::string_view line) override {
    lines += line;
    return nullptr;
  }
  std::string lines;
};

// Each test starts from the logger's initial settings, with the output
// captured.
class NewLoggerTest : public ::testing::Test {
 protected:
  // The logger is global, so every test resets it here; the destructor puts stderr back so the
  // logger stops writing into this fixture's buffer after the test.
  NewLoggerTest() : captured_(std::make_shared<CapturedOutput>()) {
    Logger::Std().SetLevel(platform::log::kInfo);
    Logger::Std().SetFormatter(platform::log::NewTextFormatter());
    Logger::Std().SetOutput(captured_);
  }
  ~NewLoggerTest() override { Logger::Std().SetOutput(platform::log::StderrOutput()); }

  void WriteLine(std::string_view message) {
    Logger::Std().Write(platform::log::kInfo, message, {});
  }

  std::shared_ptr<CapturedOutput> captured_;
};

TEST_F(NewLoggerTest, LevelKeepsTheLowThirtyTwoBits) {
  struct Case {
    int64_t level;
    uint32_t stored;
    bool trace_passes;
  };
  // The stored value is the level's low 32 bits. In these cases kTrace is enabled at stored levels
  // 6, 7 and 0xFFFFFFFF and not at 0, 2 or 3; 2^32 truncates to 0, so trace is off.
  const Case cases[] = {
      {0, 0, false},
      {2, 2, false},
      {6, 6, true},
      {7, 7, true},
      {-1, 0xFFFFFFFFu, true},
      {int64_t{1} << 32, 0, false},
      {(int64_t{1} << 32) + 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    CleanupFunc cleanup;
    ASSERT_EQ(NewLogger(LogSection(c.level), &cleanup), nullptr);
    EXPECT_TRUE(cleanup);
    EXPECT_EQ(Logger::Std().level(), c.stored);
    EXPECT_EQ(Logger::Std().Enabled(platform::log::kTrace), c.trace_passes);
  }
}

TEST_F(NewLoggerTest, OutputsOtherThanTheThreeKeepTheCurrentOne) {
  // Output names are matched case-sensitively, and "file" without OutputFile is not enough, so
  // each of these leaves captured_ in place and "kept" still lands there.
  for (const char* output : {"", "Stdout", "STDERR", "file", "files"}) {
    SCOPED_TRACE(output);
    captured_->lines.clear();
    CleanupFunc cleanup;
    ASSERT_EQ(NewLogger(LogSection(4, output), &cleanup), nullptr);
    WriteLine("kept");
    EXPECT_NE(captured_->lines.find("kept"), std::string::npos);
  }
}

TEST_F(NewLoggerTest, StandardStreams) {
  CleanupFunc cleanup;
  ASSERT_EQ(NewLogger(LogSection(4, "stdout"), &cleanup), nullptr);
  ::testing::internal::CaptureStdout();
  WriteLine("to stdout");
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("to stdout"), std::string::npos);

  ASSERT_EQ(NewLogger(LogSection(4, "stderr"), &cleanup), nullptr);
  ::testing::internal::CaptureStderr();
  WriteLine("to stderr");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("to stderr"), std::string::npos);
  // Both streams replaced the captured output in turn, so nothing reached its buffer.
  EXPECT_EQ(captured_->lines, "");
}

TEST_F(NewLoggerTest, FormatJsonIsExact) {
  CleanupFunc cleanup;
  ASSERT_EQ(NewLogger(LogSection(4, "", "json"), &cleanup), nullptr);
  WriteLine("a");
  EXPECT_EQ(captured_->lines.substr(0, 1), "{");
  captured_->lines.clear();
  ASSERT_EQ(NewLogger(LogSection(4, "", "JSON"), &cleanup), nullptr);
  WriteLine("a");
  // Upper-case "JSON" selects the text layout, so the line does not start with "{".
  EXPECT_NE(captured_->lines.substr(0, 1), "{");
}

TEST_F(NewLoggerTest, FileOutputWritesThroughTheLink) {
  char dir[] = "/tmp/new_logger_test.XXXXXX";
  const std::string base = std::string(mkdtemp(dir)) + "/logs/app.log";
  CleanupFunc cleanup;
  config::Log log = LogSection(4, "file", "", base);
  log.RotationTime = 60;
  ASSERT_EQ(NewLogger(log, &cleanup), nullptr);
  WriteLine("in the file");
  std::stringstream content;
  content << std::ifstream(base).rdbuf();
  EXPECT_NE(content.str().find("in the file"), std::string::npos);
  const std::string target = fs::read_symlink(base).string();
  EXPECT_EQ(target.rfind("app.log.", 0), 0u) << target;
  // With RotationTime 60 the test expects the current file's name to end in minute "00", so the
  // timestamp falls on the hour.
  EXPECT_EQ(target.size(), std::string("app.log.YYYYmmddHH00").size());
  EXPECT_EQ(target.substr(target.size() - 2), "00");
  EXPECT_EQ(captured_->lines, "");
  // Moves the logger back to the buffer before the directory holding its file is removed.
  Logger::Std().SetOutput(captured_);
  fs::remove_all(dir);
}

TEST_F(NewLoggerTest, FailedFileWriterKeepsOutputButAppliesLevelAndFormat) {
  struct Case {
    config::Log log;
    std::string error_prefix;
  };
  // The first case sets both MaxAge and RotationCount, which the writer rejects; the second has an
  // invalid strftime directive in the path. Each error must start with its prefix and leave
  // cleanup empty, while level 2 and the json layout still apply on the captured output.
  Case both{LogSection(2, "file", "json", "/tmp/x.log"),
            "options MaxAge and RotationCount cannot be both set"};
  both.log.MaxAge = 30;
  both.log.RotationCount = 5;
  const Case cases[] = {
      both,
      {LogSection(2, "file", "json", "/tmp/x-%Q.log"), "invalid strftime pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error_prefix);
    captured_->lines.clear();
    CleanupFunc cleanup;
    platform::Error err = NewLogger(c.log, &cleanup);
    EXPECT_EQ(platform::ErrorText(err).rfind(c.error_prefix, 0), 0u) << platform::ErrorText(err);
    EXPECT_FALSE(cleanup);
    EXPECT_EQ(Logger::Std().level(), 2u);
    Logger::Std().Write(platform::log::kError, "still here", {});
    EXPECT_EQ(captured_->lines.substr(0, 1), "{");
  }
}

// Unlike the positive MaxAge above, a negative MaxAge together with RotationCount is accepted by
// the writer.
TEST_F(NewLoggerTest, NegativeMaxAgeWithRotationCountIsAccepted) {
  char dir[] = "/tmp/new_logger_test.XXXXXX";
  const std::string base = std::string(mkdtemp(dir)) + "/app.log";
  CleanupFunc cleanup;
  config::Log log = LogSection(4, "file", "", base);
  log.MaxAge = -5;
  log.RotationCount = 5;
  EXPECT_EQ(NewLogger(log, &cleanup), nullptr);
  Logger::Std().SetOutput(captured_);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace service::init::logger
