/*
 * Tests that a Fault keeps its value and error, and that its stack, like that of a stack-carrying
 * error, begins at the line that raised or made it.
 */
#include "platform/error/fault.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fmt/format.h"

namespace platform {
namespace {

// True only when the innermost recorded frame is this file at `line`.
bool HasTestFrame(const stack::Trace& trace, int line) {
  const auto& frames = trace.frames();
  return !frames.empty() && frames[0].file.ends_with("platform/error/fault_test.cc") &&
         frames[0].line == line;
}

TEST(Fault, PanicCarriesValueAndTheRaisingFrame) {
  int line = 0;
  try {
    // Records the line of the Panic call below, the frame expected first in the trace.
    line = __LINE__ + 1;
    Panic("bad state");
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.value_text(), "bad state");
    EXPECT_STREQ(fault.what(), "bad state");
    EXPECT_EQ(fault.error(), nullptr);
    EXPECT_TRUE(HasTestFrame(fault.trace(), line)) << fault.trace().Text();
  }
}

TEST(Fault, ErrorValueKeepsTheError) {
  const Error err = NewError("json: unsupported value: NaN");
  try {
    Panic(err);
  } catch (const Fault& fault) {
    // Compares by pointer identity, so the very same error object must come back.
    EXPECT_EQ(fault.error(), err);
    EXPECT_EQ(fault.value_text(), "json: unsupported value: NaN");
  }
  const int line = __LINE__ + 1;
  const Fault made(err);
  EXPECT_TRUE(HasTestFrame(made.trace(), line)) << made.trace().Text();
}

TEST(WithStack, TextStaysDetailedTextAddsTheStack) {
  const int line = __LINE__ + 1;
  const Error err = NewErrorWithStack("table missing");
  EXPECT_EQ(err->Text(), "table missing");
  const std::string detailed = Format("%+v", err);
  EXPECT_TRUE(detailed.starts_with("table missing\n")) << detailed;
  EXPECT_NE(detailed.find("fault_test.cc:" + std::to_string(line)), std::string::npos) << detailed;
  EXPECT_EQ(Format("%v", err), "table missing");

  // Wrapping keeps the cause's text; only the detailed text gains the stack after a new line.
  const Error wrapped = WithStack(NewError("EOF"));
  EXPECT_EQ(wrapped->Text(), "EOF");
  EXPECT_TRUE(wrapped->DetailedText().starts_with("EOF\n"));
  EXPECT_EQ(WithStack(nullptr), nullptr);
}

}  // namespace
}  // namespace platform
