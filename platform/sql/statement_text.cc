/*
 * Measures one literal, quoted identifier or comment from its first character.
 */
#include "platform/sql/statement_text.h"

namespace platform::sql {

size_t EndOfNonCode(std::string_view q, size_t at) {
  auto through = [&](std::string_view close, size_t from) {
    size_t end = q.find(close, from);
    return end == std::string_view::npos ? q.size() : end + close.size();
  };
  // The search begins past the opener, so it cannot close itself: for 'it''s' at 0, the quote at 3
  // ends the piece at 4.
  if (q[at] == '\'') return through("'", at + 1);
  if (q[at] == '"') return through("\"", at + 1);
  if (q.compare(at, 2, "--") == 0) return through("\n", at + 2);
  if (q.compare(at, 2, "/*") == 0) return through("*/", at + 2);
  return at;
}

}  // namespace platform::sql
