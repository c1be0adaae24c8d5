/*
 * Checks ThrowSiteTrace on exceptions raised in five ways, each by a noinline function that also
 * reports through *line the line the trace must start at, or 0 when no trace is expected. Library
 * throws, direct throws and rethrows in a handler must give a trace starting in this file; a throw
 * from another thread and one overtaken by a later throw must give none.
 */
#include "platform/stack/throw_site.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace platform::stack {
namespace {

// Each raises an exception and sets *line to the line that the throw-site
// trace must start with, or to 0 when there must be none.

__attribute__((noinline)) void VectorAt(int* line) {
  std::vector<int> v(3);
  *line = __LINE__ + 1;
  // *line is far past the vector's 3 elements, so at throws from inside the standard library,
  // whose frames the trace skips.
  v.at(static_cast<size_t>(*line));
}

__attribute__((noinline)) void Thrown(int* line) {
  *line = __LINE__ + 1;
  throw std::runtime_error("thrown");
}

__attribute__((noinline)) void Rethrown(int* line) {
  try {
    Thrown(line);
  } catch (const std::exception&) {
    // throw; reuses the same object, so the record made in Thrown still matches.
    throw;
  }
}

__attribute__((noinline)) void FromAnotherThread(int* line) {
  std::exception_ptr error;
  std::thread([&error] {
    try {
      throw std::runtime_error("elsewhere");
    } catch (...) {
      error = std::current_exception();
    }
  }).join();
  *line = 0;
  // This thread's record holds some other object, so no trace may match.
  std::rethrow_exception(error);
}

__attribute__((noinline)) void OvertakenByALaterThrow(int* line) {
  std::exception_ptr first;
  try {
    throw std::runtime_error("first");
  } catch (...) {
    first = std::current_exception();
  }
  try {
    throw std::logic_error("second");
  } catch (...) {
  }
  *line = 0;
  // The record now holds the logic_error, so the first exception no longer matches it.
  std::rethrow_exception(first);
}

TEST(ThrowSiteTrace, StartsWhereTheExceptionWasThrown) {
  struct Case {
    std::string name;
    void (*raise)(int* line);
    std::string function;  // of the first frame
  } cases[] = {
      {"std::vector::at", VectorAt, "VectorAt(int*)"},
      {"throw", Thrown, "Thrown(int*)"},
      {"throw; in a handler", Rethrown, "Thrown(int*)"},
      {"thrown on another thread", FromAnotherThread, ""},
      {"a later throw on this thread", OvertakenByALaterThrow, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int line = -1;
    try {
      c.raise(&line);
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
      std::optional<Trace> trace = ThrowSiteTrace(e);
      if (line == 0) {
        EXPECT_FALSE(trace.has_value());
        continue;
      }
      ASSERT_TRUE(trace.has_value());
      ASSERT_FALSE(trace->frames().empty());
      const Frame& top = trace->frames()[0];
      EXPECT_NE(top.file.find("platform/stack/throw_site_test.cc"), std::string::npos)
          << trace->Text();
      EXPECT_EQ(top.line, line) << trace->Text();
      EXPECT_NE(top.function.find(c.function), std::string::npos) << top.function;
    }
  }
}

}  // namespace
}  // namespace platform::stack
