// TOML documents that reached undefined behaviour or an assertion inside
// toml++ 3.3.0 fail as parse errors; the same characters where TOML allows
// them parse as before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/conf/formats.h"
#include "platform/conf/loader.h"

namespace platform::conf {
namespace {

// Reduces a parse to a string that can be compared: the error text, or "parsed" on success.
std::string Refusal(std::string_view text) {
  Node out;
  Error err = ParseTOML(text, &out);
  return err ? err->Text() : "parsed";
}

TEST(TomlFormatTest, FaultsOfTheParserAreRefused) {
  struct Case {
    std::string text;
    const char* error;
  };
  // Each case pairs a document with the exact message ParseTOML must return. The document with
  // embedded NULs is built with an explicit length of 10 so the bytes after '%' are kept. In "[\n"
  // the line break is shown as U+000A because control characters are printed by their code.
  const Case cases[] = {
      {"a = 1\xC3\x8D\n",
       "toml: line 1, column 6: the character '\xC3\x8D' (U+00CD) is allowed only in strings and "
       "comments"},
      {"\xD2\x99 = 1",
       "toml: line 1, column 1: the character '\xD2\x99' (U+0499) is allowed only "
       "in strings and comments"},
      {"[a] \xC2\xA1",
       "toml: line 1, column 5: the character '\xC2\xA1' (U+00A1) is allowed only "
       "in strings and comments"},
      {"a = \"\"\"\\\xC3\x8D\"\"\"",
       "toml: line 1, column 9: unknown escape sequence '\\\xC3\x8D'"},
      {"a = \"\"\"\\  \xC3\x8D\n\"\"\"",
       "toml: line 1, column 11: line-ending backslashes must be the last non-whitespace "
       "character on the line"},
      {std::string("[%\0\0\0Log]\n", 10),
       "toml: line 1, column 2: expected bare key starting character or string delimiter, saw "
       "'%'"},
      {"x = 1\n[[ \t%]]",
       "toml: line 2, column 5: expected bare key starting character or string delimiter, saw "
       "'%'"},
      {"[\n",
       "toml: line 1, column 2: expected bare key starting character or string delimiter, "
       "saw U+000A"},
      {"a = 1\xE3\x80\x82",
       "toml: line 1, column 6: the character '\xE3\x80\x82' (U+3002) is "
       "allowed only in strings and comments"},
      {"\xEF\xBB\xBE[@",
       "toml: line 1, column 1: the character '\xEF\xBB\xBE' (U+FEFE) is "
       "allowed only in strings and comments"},
      // The parser's own error comes first when it lies before the fault.
      {"a = 808-')\xC3\x8D')",
       "toml: line 1, column 8: Error while parsing date: expected 4-digit year, saw '-'"},
      {"a = [ # x\n  }", "toml: line 2, column 3: expected value, saw '}'"},
      {"a = [1, }", "toml: line 1, column 9: expected value, saw '}'"},
      {"[[[a]]]",
       "toml: line 1, column 3: expected bare key starting character or string "
       "delimiter, saw '['"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.text), c.error) << c.text;
}

TEST(TomlFormatTest, SameCharactersWhereTomlAllowsThem) {
  Node out;
  // Each character refused above appears here where TOML allows it: in comments, strings and a
  // quoted key, and after line-ending backslashes. Nested arrays and inline tables exercise the
  // bracket tracking. The whole document must parse.
  ASSERT_EQ(
      ParseTOML("# \xC3\x8D comment\n"
                "a = \"\xC3\x8D\"\n"
                "b = '\xC3\x8D'\n"
                "c = \"\"\"\xC3\x8D\xE3\x80\x82\"\"\"\n"
                "d = '''\\\n   \xC3\x8D'''\n"
                "e = \"\"\"x\\\n  \n   \xD0\x9F\xD1\x80\xD0\xB8\\\n\xC3\x8D\\\n\xE3\x80\x82\"\"\"\n"
                "\"\xC3\x8D\" = 1\n"
                "f = [\n  [1], # \xC3\x8D\n]\n"
                "[ t . \"\xC3\x8D\" ]\n"
                "g = { h = [ [ 2 ] ], i = [], j = [{}, {k = [3]}] }\n",
                &out),
      nullptr);
  EXPECT_EQ(out.Find("a")->string_value(), "\xC3\x8D");
  EXPECT_EQ(out.Find("b")->string_value(), "\xC3\x8D");
  EXPECT_EQ(out.Find("c")->string_value(), "\xC3\x8D\xE3\x80\x82");
  // Literal multi-line strings have no escapes, so the backslash, line break and indent stay in
  // the value.
  EXPECT_EQ(out.Find("d")->string_value(), "\\\n   \xC3\x8D");
  // Line-ending backslashes trim up to the next character, here Cyrillic,
  // Latin and CJK.
  EXPECT_EQ(out.Find("e")->string_value(), "x\xD0\x9F\xD1\x80\xD0\xB8\xC3\x8D\xE3\x80\x82");
  // A quoted key is looked up by its text without the quotes.
  EXPECT_EQ(out.Find("\xC3\x8D")->int_value(), 1);
  EXPECT_EQ(out.Find("f")->items().size(), 1u);
  // The header with blanks around its dot opens a nested table, so g belongs to it; h = [ [ 2 ] ]
  // has one item, the inner list.
  EXPECT_EQ(out.Find("t")->Find("\xC3\x8D")->Find("g")->Find("h")->items().size(), 1u);
}

// Every input that once reached a fault, loaded as a configuration file,
// fails with the loader's parse error.
TEST(TomlFormatTest, RegressionFilesFailToLoad) {
  // The inputs directory is taken relative to the source root named by this variable, or to the
  // working directory when the variable is unset.
  const char* dir = std::getenv("PUMTRA_SOURCE_DIR");
  const std::filesystem::path inputs =
      std::filesystem::path(dir ? dir : ".") / "platform/conf/testdata/toml";
  int loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(inputs)) {
    Loader loader;
    ASSERT_EQ(loader.AddFile(entry.path().string()), nullptr) << entry.path();
    Error err = loader.ReadInConfig();
    ASSERT_NE(err, nullptr) << entry.path();
    // rfind at position 0 tests for a prefix: the loader must report the TOML error in its own
    // wrapper.
    EXPECT_EQ(err->Text().rfind("While parsing config: toml: line ", 0), 0u) << err->Text();
    ++loaded;
  }
  // Keeps an empty or wrong directory from passing with no checks run.
  EXPECT_GE(loaded, 6);
}

}  // namespace
}  // namespace platform::conf
