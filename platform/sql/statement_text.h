// The parts of an SQL statement's text: code, and the pieces in which
// nothing is code (single-quoted literals, double-quoted identifiers, "--"
// comments to the end of the line and "/* */" comments). Every rewrite of a
// statement (placeholders, identifier quotes) applies to code only.
//
//   ForEachStatementPart("a=? AND b='?'", [&](std::string_view part, bool code) { ... });
//   // calls ("a=? AND b=", true), then ("'?'", false)
//
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::sql {

// The end of the literal, quoted identifier or comment that starts at
// `at`, or `at` itself when none starts there. An unterminated one runs to
// the end of the text. A doubled quote inside a literal or identifier ends
// it and starts the next one, so the parts still join up as written.
size_t EndOfNonCode(std::string_view statement, size_t at);

// Calls visit(part, is_code) for consecutive parts that together make up
// `statement`, in text order: runs of code (is_code true) and single
// literals, quoted identifiers or comments (false).
template <typename Visit>
void ForEachStatementPart(std::string_view statement, Visit&& visit) {
  size_t code_from = 0;
  for (size_t at = 0; at < statement.size();) {
    size_t end = EndOfNonCode(statement, at);
    if (end == at) {
      ++at;
      continue;
    }
    if (at > code_from) visit(statement.substr(code_from, at - code_from), true);
    visit(statement.substr(at, end - at), false);
    at = code_from = end;
  }
  if (code_from < statement.size()) visit(statement.substr(code_from), true);
}

}  // namespace platform::sql
