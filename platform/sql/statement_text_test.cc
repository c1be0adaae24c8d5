/*
 * Checks that ForEachStatementPart splits statements into code and non-code parts in text order,
 * by tagging each part and comparing the tagged list with the one expected for each case.
 */
#include "platform/sql/statement_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::sql {
namespace {

// The parts as "code:" or "other:" followed by their text.
std::vector<std::string> Parts(std::string_view statement) {
  std::vector<std::string> parts;
  ForEachStatementPart(statement, [&](std::string_view part, bool code) {
    parts.push_back((code ? "code:" : "other:") + std::string(part));
  });
  return parts;
}

TEST(StatementTextTest, SplitsCodeFromLiteralsIdentifiersAndComments) {
  struct Case {
    std::string statement;
    std::vector<std::string> parts;
  };
  // An empty statement gives no parts, a doubled quote gives two adjacent non-code parts, and an
  // unterminated literal or comment still takes the text to its end.
  const Case cases[] = {
      {"", {}},
      {"a=?", {"code:a=?"}},
      {"a='?'", {"code:a=", "other:'?'"}},
      {"\"a?b\"=?", {"other:\"a?b\"", "code:=?"}},
      {"? -- ?\n?", {"code:? ", "other:-- ?\n", "code:?"}},
      {"?/* ? */?", {"code:?", "other:/* ? */", "code:?"}},
      {"'it''s'", {"other:'it'", "other:'s'"}},
      {"\"a\"\"b\"", {"other:\"a\"", "other:\"b\""}},
      {"x='?", {"code:x=", "other:'?"}},
      {"x -- ?", {"code:x ", "other:-- ?"}},
      {"a-b/c", {"code:a-b/c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parts(c.statement), c.parts) << c.statement;
}

}  // namespace
}  // namespace platform::sql
