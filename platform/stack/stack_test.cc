/*
 * Checks Trace::Capture against frames whose functions and lines the test knows: the first frame
 * and its caller, skipping, and the text form.
 */
#include "platform/stack/stack.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::stack {
namespace {

__attribute__((noinline)) Trace CaptureHere(int* line) {
  *line = __LINE__ + 1;
  // *line names this line, which Capture(0) must report for CaptureHere's frame; noinline keeps
  // that frame apart from the test body.
  return Trace::Capture(0);
}

TEST(Trace, FirstFrameIsTheCallerWithItsFileAndLine) {
  int line = 0;
  const Trace trace = CaptureHere(&line);
  ASSERT_GE(trace.frames().size(), 2u);
  const Frame& top = trace.frames()[0];
  EXPECT_TRUE(top.found);
  EXPECT_NE(top.file.find("platform/stack/stack_test.cc"), std::string::npos) << top.file;
  EXPECT_EQ(top.line, line);
  EXPECT_NE(top.pc, 0u);
  EXPECT_NE(top.function.find("platform::stack::(anonymous namespace)::CaptureHere"),
            std::string::npos)
      << top.function;
  EXPECT_NE(trace.frames()[1].function.find("FirstFrameIsTheCallerWithItsFileAndLine"),
            std::string::npos)
      << trace.frames()[1].function;
}

TEST(Trace, SkipDropsInnerFrames) {
  int line = 0;
  const Trace all = CaptureHere(&line);
  const Trace skipped = Trace::Capture(1);
  ASSERT_FALSE(skipped.frames().empty());
  // frames()[2] of the inner capture is the test body's caller, which is where Capture(1) called
  // from the test body starts.
  EXPECT_EQ(skipped.frames()[0].function, all.frames()[2].function);
}

TEST(Trace, TextNamesFunctionAndLocation) {
  int line = 0;
  const std::string text = CaptureHere(&line).Text();
  // The demangled name from the symbol table carries the parameter list.
  EXPECT_NE(text.find("CaptureHere(int*)\n\t"), std::string::npos) << text;
  EXPECT_NE(text.find("stack_test.cc:" + std::to_string(line) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace platform::stack
