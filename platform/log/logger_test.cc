/*
 * Tests the process-wide logger through a capturing Output that the fixture installs. Cases cover
 * level filtering and lazy formatting, entry immutability, layout switching, refused writes, whole
 * lines under concurrency, panic and fatal behaviour, and the plain logger's line form.
 */
#include "platform/log/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log/plain.h"

namespace platform::log {
namespace {

// Keeps each line; with refuse set, every write fails with "disk full" and nothing is kept.
class CaptureOutput final : public Output {
 public:
  Error Write(std::string_view line) override {
    if (refuse) return NewError("disk full");
    lines.emplace_back(line);
    return nullptr;
  }
  bool refuse = false;
  std::vector<std::string> lines;  // guarded by the logger's lock
};

// Counts how often a value is formatted.
struct Counted {
  int* calls;
};
// Counts each formatting so a test can tell whether a filtered message was formatted at all.
std::string FormatValue(const Counted& c, bool) {
  ++*c.calls;
  return "counted";
}

class LoggerTest : public testing::Test {
 protected:
  LoggerTest() : output_(std::make_shared<CaptureOutput>()) { Logger::Std().SetOutput(output_); }
  // Std() is shared by every test, so its level, formatter and output are put back.
  ~LoggerTest() override {
    Logger::Std().SetOutput(StderrOutput());
    Logger::Std().SetLevel(kInfo);
    Logger::Std().SetFormatter(NewTextFormatter());
  }
  std::shared_ptr<CaptureOutput> output_;
};

TEST_F(LoggerTest, LevelFiltersAndFormatsOnlyWhatPasses) {
  EXPECT_EQ(Logger::Std().level(), kInfo);
  Logger::Std().SetLevel(kError);
  int calls = 0;
  NewEntry().Infof("%v", Counted{&calls});
  NewEntry().Warnf("%v", Counted{&calls});
  // Error is level 2, so info (4) and warning (3) are dropped before their arguments are
  // formatted.
  EXPECT_EQ(calls, 0);
  NewEntry().Errorf("%v %d", Counted{&calls}, 5);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(output_->lines.size(), 1u);
  EXPECT_THAT(output_->lines[0], testing::EndsWith(" level=error msg=\"counted 5\"\n"));
}

TEST_F(LoggerTest, EntriesAreImmutableAndFieldsReplaced) {
  const Entry base = NewEntry().WithField("a", "1");
  const Entry changed = base.WithField("a", "2").WithField("b", "x y");
  EXPECT_EQ(base.fields().at("a"), "1");
  changed.Printf("m");
  // With an empty message the text layout omits msg, leaving just the field.
  base.Log(kInfo, "");
  ASSERT_EQ(output_->lines.size(), 2u);
  EXPECT_THAT(output_->lines[0], testing::EndsWith(" level=info msg=m a=2 b=\"x y\"\n"));
  EXPECT_THAT(output_->lines[1], testing::EndsWith(" level=info a=1\n"));
}

TEST_F(LoggerTest, JSONLayoutAfterSetFormatter) {
  Logger::Std().SetFormatter(NewJSONFormatter());
  NewEntry().WithField("version", "").Infof("hi");
  ASSERT_EQ(output_->lines.size(), 1u);
  EXPECT_THAT(output_->lines[0],
              testing::MatchesRegex(R"(\{"level":"info","msg":"hi","time":"[-0-9T:+Z]+",)"
                                    R"("version":""\})"
                                    "\n"));
}

TEST_F(LoggerTest, RefusedLineIsReportedOnStandardError) {
  output_->refuse = true;
  testing::internal::CaptureStderr();
  NewEntry().Infof("lost");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to write to log, disk full\n");
  output_->refuse = false;
  // Only "kept" lands, because the refused line was dropped, not queued.
  NewEntry().Infof("kept");
  EXPECT_EQ(output_->lines.size(), 1u);
}

TEST_F(LoggerTest, ConcurrentLinesArriveWhole) {
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) NewEntry().WithField("t", std::to_string(t)).Infof("n%d", i);
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads of 200 lines make 1600; each line must match the whole pattern, so no line was cut
  // into by another.
  ASSERT_EQ(output_->lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : output_->lines) {
    EXPECT_THAT(line, testing::MatchesRegex(R"(time="[^"]+" level=info msg=n[0-9]+ t=[0-9])"
                                            "\n"));
  }
}

TEST_F(LoggerTest, PanicLevelWritesThenRaises) {
  EXPECT_THROW(NewEntry().Panicf("bad %s", "thing"), Fault);
  // Level info lets panic (0) pass, so both calls write a line before raising.
  EXPECT_THROW(NewEntry().Log(kPanic, "again"), Fault);
  ASSERT_EQ(output_->lines.size(), 2u);
  EXPECT_THAT(output_->lines[0], testing::EndsWith(" level=panic msg=\"bad thing\"\n"));
}

TEST(LoggerDeathTest, FatalExitsWithOneEvenWhenFiltered) {
  // Level 0 passes only panic, so fatal writes nothing, as "^$" expects, yet the child still exits
  // with 1.
  EXPECT_EXIT(
      {
        Logger::Std().SetLevel(0);
        NewEntry().Fatalf("never written");
      },
      testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(NewEntry().Fatalf("bye %d", 1), testing::ExitedWithCode(1),
              "level=fatal msg=\"bye 1\"");
}

TEST(PlainLoggerTest, LineFormOnStandardError) {
  testing::internal::CaptureStderr();
  PlainPrint("hello world");
  // A text already ending in a newline gets no second one.
  PlainPrint("ends\n");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::MatchesRegex(R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )"
                                    "hello world\n[0-9/]{10} [0-9:]{8} ends\n"));
  EXPECT_EXIT(PlainFatal("bad origin"), testing::ExitedWithCode(1), " bad origin\n");
}

}  // namespace
}  // namespace platform::log
