/*
 * Checks the context-enriched entries by sending the process-wide logger's output into a vector of
 * lines and comparing the end of the last line. The fixture restores stderr output, info level,
 * the text layout and an empty version afterwards, since all of these are global. Cases cover
 * which context values become fields, stack text kept on one line, getters on an empty context,
 * the exact "json" layout name and debug lines without fields.
 */
#include "service/logger/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error/with_stack.h"

namespace service::logger {
namespace {

using platform::Context;
using testing::EndsWith;
using testing::HasSubstr;

class CaptureOutput final : public platform::log::Output {
 public:
  platform::Error Write(std::string_view line) override {
    lines.emplace_back(line);
    return nullptr;
  }
  std::vector<std::string> lines;
};

class ContextLoggerTest : public testing::Test {
 protected:
  ContextLoggerTest() : output_(std::make_shared<CaptureOutput>()) {
    platform::log::Logger::Std().SetOutput(output_);
  }
  ~ContextLoggerTest() override {
    auto& std_logger = platform::log::Logger::Std();
    std_logger.SetOutput(platform::log::StderrOutput());
    std_logger.SetLevel(platform::log::kInfo);
    SetFormatter("");
    SetVersion("");
  }
  // Gives the empty text when nothing was written, so a check on a missing line fails by mismatch
  // instead of reading past an empty vector.
  std::string LastLine() const { return output_->lines.empty() ? "" : output_->lines.back(); }

  std::shared_ptr<CaptureOutput> output_;
};

TEST_F(ContextLoggerTest, FieldsFromTheContext) {
  const Context tagged = NewTagContext(Context(), "__main__");
  // Fields follow msg sorted by key, and a value with a blank is quoted; an empty tag is left out
  // while an empty version is kept.
  struct Case {
    const char* name;
    std::string version;
    Context ctx;
    std::string want_end;
  } cases[] = {
      {"background", "v3.0.11", Context(), " msg=m version=v3.0.11\n"},
      {"empty version", "", Context(), " msg=m version=\n"},
      {"start-up tag", "v3.0.11", tagged, " msg=m tag=__main__ version=v3.0.11\n"},
      {"empty tag", "v1", NewTagContext(Context(), ""), " msg=m version=v1\n"},
      {"newest tag wins", "v1", NewTagContext(tagged, "req"), " msg=m tag=req version=v1\n"},
      {"ids", "v1", NewUserIDContext(NewTraceIDContext(Context(), "t-1"), "u@x"),
       " msg=m trace_id=t-1 user_id=u@x version=v1\n"},
      {"version with blank", "v 1", Context(), " msg=m version=\"v 1\"\n"},
  };
  for (const Case& c : cases) {
    SetVersion(c.version);
    WithContext(c.ctx).Infof("m");
    EXPECT_THAT(LastLine(), EndsWith(c.want_end)) << c.name;
  }
}

TEST_F(ContextLoggerTest, StackFieldHoldsTheDetailedTextOnOneLine) {
  const Context ctx = NewStackContext(Context(), platform::WithStack(platform::NewError("boom")));
  EXPECT_EQ(FromStackContext(ctx)->Text(), "boom");
  WithContext(ctx).Errorf("boom");
  const std::string line = LastLine();
  // The stack's newlines are escaped inside a quoted value, so the entry keeps its one real
  // newline at the end. An error without a recorded stack prints unquoted.
  EXPECT_THAT(line, HasSubstr(" stack=\"boom\\n"));
  EXPECT_THAT(line, HasSubstr("logger_test.cc:"));
  EXPECT_EQ(line.find('\n'), line.size() - 1);

  WithContext(NewStackContext(Context(), platform::NewError("plain"))).Errorf("x");
  EXPECT_THAT(LastLine(), EndsWith(" msg=x stack=plain version=\n"));
}

TEST_F(ContextLoggerTest, GettersOfAnEmptyContext) {
  EXPECT_EQ(FromTraceIDContext(Context()), "");
  EXPECT_EQ(FromUserIDContext(Context()), "");
  EXPECT_EQ(FromTagContext(Context()), "");
  EXPECT_EQ(FromStackContext(Context()), nullptr);
}

TEST_F(ContextLoggerTest, OnlyExactlyJsonSelectsTheJSONLayout) {
  for (const char* format : {"JSON", " json", ""}) {
    SetFormatter(format);
    WithContext().Infof("m");
    // Each of these near-misses falls back to the text layout.
    EXPECT_THAT(LastLine(), EndsWith(" level=info msg=m version=\n")) << format;
  }
  SetFormatter("json");
  WithContext(NewTagContext(Context(), "__main__")).Infof("m");
  EXPECT_THAT(LastLine(),
              testing::StartsWith("{\"level\":\"info\",\"msg\":\"m\",\"tag\":\"__main__\""));
  EXPECT_THAT(LastLine(), EndsWith(",\"version\":\"\"}\n"));
}

TEST_F(ContextLoggerTest, DebugfCarriesNoFields) {
  SetVersion("v3.0.11");
  Debugf("hidden %d", 1);
  // The default info level drops the debug line. After kDebug it prints with no version field even
  // though SetVersion was called.
  EXPECT_TRUE(output_->lines.empty());
  platform::log::Logger::Std().SetLevel(platform::log::kDebug);
  Debugf("query %s", "x");
  EXPECT_THAT(LastLine(), EndsWith("\" level=debug msg=\"query x\"\n"));
}

}  // namespace
}  // namespace service::logger
