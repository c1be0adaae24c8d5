/*
 * Tests Function, Source and StackText one by one against fixed input, and Stack against the real
 * call stack, using a temporary source file with CRLF line ends.
 */
#include "service/web/stack_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace service::web {
namespace {

using platform::stack::Frame;

TEST(Function, ShortNames) {
  struct Case {
    std::string full, want;
  } cases[] = {
      {"", "???"},
      {"a/b/c.T.m", "T.m"},
      {"c.T\u00b7m", "T.m"},
      {"pkg.F", "F"},
      {"a/b/nodot", "nodot"},
      {"ns::Foo(int) [clone .cold]", "ns::Foo(int) [clone .cold]"},
      {"app::api::Pumtra::Query(platform::web::Context&)",
       "app::api::Pumtra::Query(platform::web::Context&)"},
      {"f(std::basic_string_view<char, std::char_traits<char> >) const",
       "f(std::basic_string_view<char, std::char_traits<char> >) const"},
  };
  for (const auto& tc : cases) EXPECT_EQ(Function(tc.full), tc.want) << tc.full;
}

TEST(Source, TrimmedLineOrDunno) {
  // The trimming removes carriage return, no-break space and ideographic space as well as ASCII
  // blanks.
  const std::vector<std::string> lines = {"\t  first();\r", "\u00a0second \u3000", ""};
  EXPECT_EQ(Source(lines, 1), "first();");
  EXPECT_EQ(Source(lines, 2), "second");
  EXPECT_EQ(Source(lines, 3), "");
  EXPECT_EQ(Source(lines, 0), "???");
  EXPECT_EQ(Source(lines, 4), "???");
  EXPECT_EQ(Source(lines, -1), "???");
}

class StackTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "stack_text_source.cc";
    std::ofstream(path_, std::ios::binary) << "int main() {\r\n  Raise();\r\n}\n";
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_F(StackTextTest, LocationAndCodeLinesWithAndWithoutSources) {
  std::vector<Frame> frames = {
      {true, "/skipped.cc", 1, 0x1, "skipped"},
      {true, path_, 2, 0x4a3f0, "app::Raise()"},
      {true, "/no/such/file.cc", 7, 0xabc, "lost"},
      {true, path_, 0, 0x10, "main"},
      {true, path_, 99, 0x11, ""},
      {false, "", 0, 0x12, ""},
  };
  EXPECT_EQ(StackText(frames, 1), path_ +
                                      ":2 (0x4a3f0)\n"
                                      "\tapp::Raise(): Raise();\n"
                                      "/no/such/file.cc:7 (0xabc)\n" +
                                      path_ +
                                      ":0 (0x10)\n"
                                      "\tmain: ???\n" +
                                      path_ +
                                      ":99 (0x11)\n"
                                      "\t???: ???\n"
                                      "???:0 (0x12)\n");
  // A skip equal to the frame count yields the empty text.
  EXPECT_EQ(StackText(frames, 6), "");
}

TEST(Stack, StartsWithTheRequestedDepth) {
  const std::string text = Stack(0);
  EXPECT_NE(text.find("service::web::Stack"), std::string::npos) << text;
  // Stack(1) drops Stack's own frame, so the text starts at this test's call in this file.
  const std::string skipped = Stack(1);
  EXPECT_EQ(skipped.find("service::web::Stack"), std::string::npos) << skipped;
  EXPECT_EQ(skipped.rfind(std::string(__FILE__) + ":", 0), 0u) << skipped;
}

}  // namespace
}  // namespace service::web
