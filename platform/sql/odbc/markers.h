// The mapping of numbered parameter markers (":1" as the Oracle dialect
// writes them, "$1" as the PostgreSQL dialect does) onto the "?" markers of
// ODBC, which are bound by position.
//
//   std::string q;
//   std::vector<const Value*> bound;
//   ToQuestionMarkers("A=:2 AND B=':1' AND C=:1", ":", args, &q, &bound);
//   // q == "A=? AND B=':1' AND C=?", bound == {&args[1], &args[0]}
//
// Thread-safe: a pure function.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/sql/value.h"

namespace platform::sql::odbc {

// Replaces each marker `prefix` + decimal number N by "?" and appends
// &args[N - 1] to `*bound`, in text order, so that a number may come in any
// order or more than once. Markers inside single-quoted literals, double-
// quoted identifiers and comments ("--" to the end of the line, "/* */"),
// and a prefix that continues a word (as in "a$1") are left alone. With an
// empty prefix the query is taken as written with "?" and `*bound` is every
// argument in order. Fails for a number without argument.
Error ToQuestionMarkers(std::string_view query, std::string_view prefix,
                        std::span<const Value> args, std::string* out,
                        std::vector<const Value*>* bound);

}  // namespace platform::sql::odbc
