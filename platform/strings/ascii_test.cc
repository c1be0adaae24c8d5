/*
 * Checks the ASCII helpers: hex values at both ends of the digit and letter ranges, -1 for other
 * bytes, and that comparison and conversion fold only ASCII letters, leaving punctuation that
 * differs only in the case bit and non-ASCII letters such as É unchanged.
 */
#include "platform/strings/ascii.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Ascii, HexDigits) {
  EXPECT_EQ(HexDigit('0'), 0);
  EXPECT_EQ(HexDigit('9'), 9);
  EXPECT_EQ(HexDigit('a'), 10);
  EXPECT_EQ(HexDigit('F'), 15);
  EXPECT_EQ(HexDigit('g'), -1);
  EXPECT_EQ(HexDigit('%'), -1);
}

TEST(Ascii, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_TRUE(EqualFoldASCII("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualFoldASCII("abc", "abcd"));
  EXPECT_FALSE(EqualFoldASCII("[", "{"));  // 0x5B and 0x7B differ by the case bit
  EXPECT_FALSE(EqualFoldASCII("É", "é"));
  EXPECT_EQ(ToLowerASCII("AbC-É"), "abc-É");
  EXPECT_EQ(ToUpperASCII("get é"), "GET é");
}

}  // namespace
}  // namespace platform
