#include "platform/fmt/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/fmt/format.h"
#include "platform/fmt/unicode_case.h"

namespace platform {
namespace {

TEST(IsPrintTest, CategoriesOfTheUnicodeTables) {
  struct Case {
    char32_t rune;
    bool printable;
  } cases[] = {
      {0x0020, true},                      // the one printable separator
      {0x0041, true},                      // Lu
      {0x0300, true},                      // Mn
      {0x00B2, true},                      // No
      {0x00A1, true},                      // Po
      {0x20AC, true},                      // Sc
      {0x4E2D, true},                      // Lo
      {0xFFFD, true},                      // So
      {0x1F600, true},                     // So, beyond the basic plane
      {0x31350, true},                     // assigned in Unicode 15.0
      {0xE0100, true},                     // Mn, variation selector
      {0x001F, false},                     // Cc
      {0x007F, false},                     // Cc
      {0x0085, false},                     // Cc
      {0x00A0, false},                     // Zs
      {0x3000, false},                     // Zs
      {0x2028, false},                     // Zl
      {0x00AD, false},                     // Cf
      {0xFEFF, false},                     // Cf
      {0xE000, false},                     // Co
      {0xF0000, false},                    // Co
      {0x0378, false},                     // unassigned
      {0x086F, false},                     // unassigned, just before a block of Unicode 14.0
      {0x323B0, false},                    // unassigned in Unicode 15.0
      {0xE01F0, false},  {0xFFFF, false},  // non-character
      {0x10FFFF, false}, {0x110000, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPrint(c.rune), c.printable) << std::hex << static_cast<uint32_t>(c.rune);
}

TEST(IsPrintTest, QuotedTextsEscapeWhatIsNotPrintable) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"x\u0378y", R"("x\u0378y")"},
      {"a\u00adb\u200bc", R"("a\u00adb\u200bc")"},
      {"\U000E01F0\U0010FFFD", R"("\U000e01f0\U0010fffd")"},
      {"中\u0301\U0001F600 ü", "\"中\u0301\U0001F600 ü\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted);
    EXPECT_EQ(Format("%q", c.text), c.quoted);
  }
}

TEST(CaseTest, SimpleMappingsOfEveryScript) {
  struct Case {
    char32_t rune, lower, upper, fold;
  } cases[] = {
      {'A', 'a', 'A', 'a'},
      {'z', 'z', 'Z', 'z'},
      {'1', '1', '1', '1'},
      {0x00C4, 0x00E4, 0x00C4, 0x00E4},      // Ä
      {0x00DF, 0x00DF, 0x00DF, 0x00DF},      // ß: no single upper-case letter
      {0x1E9E, 0x00DF, 0x1E9E, 0x00DF},      // ẞ
      {0x0130, 'i', 0x0130, 0x0130},         // İ
      {0x0131, 0x0131, 'I', 0x0131},         // ı
      {0x017F, 0x017F, 'S', 's'},            // ſ
      {0x212A, 'k', 0x212A, 'k'},            // Kelvin sign
      {0x01C5, 0x01C6, 0x01C4, 0x01C6},      // ǅ, title case
      {0x03C2, 0x03C2, 0x03A3, 0x03C3},      // final sigma
      {0x03F4, 0x03B8, 0x03F4, 0x03B8},      // ϴ
      {0x03D1, 0x03D1, 0x0398, 0x03B8},      // ϑ
      {0x216B, 0x217B, 0x216B, 0x217B},      // Roman numeral twelve (Nl)
      {0x13A0, 0xAB70, 0x13A0, 0x13A0},      // Cherokee folds to upper case
      {0x10400, 0x10428, 0x10400, 0x10428},  // Deseret
      {0x1E921, 0x1E943, 0x1E921, 0x1E943},  // Adlam
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rune));
    EXPECT_EQ(ToLowerRune(c.rune), c.lower);
    EXPECT_EQ(ToUpperRune(c.rune), c.upper);
    EXPECT_EQ(FoldRune(c.rune), c.fold);
  }
}

TEST(CaseTest, TextsMapRuneByRune) {
  EXPECT_EQ(ToLower("http://ÄB.test"), "http://äb.test");
  EXPECT_EQ(ToLower("ΣΑΣ Ⅻ ǄA"), "σασ ⅻ ǆa");
  EXPECT_EQ(ToUpper("straße ǆ"), "STRAßE Ǆ");
  EXPECT_EQ(ToLower("A\xff"
                    "B"),
            "a\xff"
            "b");  // invalid bytes kept

  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"HTTP.Port", "http.port", true}, {"\u212A", "k", true},        {"\u017F", "S", true},
      {"\u03F4", "\u03D1", true},       {"ΣΑΣ", "σας", true},         {"\u0130", "i", false},
      {"\u0131", "I", false},           {"straße", "STRASSE", false}, {"a\xff", "A\xff", true},
      {"a\xff", "a\xfe", false},        {"ab", "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace platform
