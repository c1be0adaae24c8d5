/*
 * Implements the three built-in dialects and the text rewriting they share. Identifier quoting
 * splits a name on dots and double-quotes each part. Backquote conversion and placeholder
 * numbering both walk sql::ForEachStatementPart, so only code parts change while literals and
 * comments pass through as they are. Oracle pages by nesting the select under ROWNUM; Postgres and
 * SQLite append LIMIT/OFFSET from one shared helper. Each dialect is a function-local static,
 * built once on first use and returned by reference, so the pointers from DialectForDriver stay
 * valid for the life of the program.
 */
#include "platform/orm/dialect.h"

#include <limits>

#include "platform/sql/statement_text.h"

namespace platform::orm {
namespace {

bool EnclosedIn(std::string_view s, char open, char close) {
  return s.size() >= 2 && s.front() == open && s.back() == close;
}

// Strips exactly one layer of double quotes or backquotes, so both "CARDS" in double quotes and
// `CARDS` yield CARDS; a bare or one-character part is returned as it is.
std::string_view Unquoted(std::string_view part) {
  if (EnclosedIn(part, '"', '"') || EnclosedIn(part, '`', '`'))
    return part.substr(1, part.size() - 2);
  return part;
}

// Each "."-separated part in double quotes, or bare when `quote` is false.
std::string QuoteParts(std::string_view name, bool quote) {
  if (name == "*") return "*";
  std::string out;
  out.reserve(name.size() + 4);
  for (size_t from = 0;;) {
    size_t dot = name.find('.', from);
    // When no dot is left, dot is npos and substr clamps the count to the rest of the name.
    // Example: SCHEMA.CARDS gives the parts SCHEMA and CARDS and becomes "SCHEMA"."CARDS"; in t.*
    // the * part stays bare.
    std::string_view part = Unquoted(name.substr(from, dot - from));
    if (quote && part != "*") {
      out += '"';
      for (char c : part) {
        if (c == '"') out += '"';  // an embedded quote cannot end the identifier
        out += c;
      }
      out += '"';
    } else {
      out += part;
    }
    if (dot == std::string_view::npos) return out;
    out += '.';
    from = dot + 1;
  }
}

// Replaces every backquote in code (outside literals, quoted identifiers and
// comments) by `with`, which may be empty.
std::string ReplaceBackquotes(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  sql::ForEachStatementPart(text, [&](std::string_view part, bool code) {
    if (!code) {
      out += part;
      return;
    }
    for (char c : part) {
      if (c == '`') {
        out += with;
      } else {
        out += c;
      }
    }
  });
  return out;
}

// LIMIT/OFFSET selecting the rows numbered start+1 to start+limit, the same
// rows as the ROWNUM form (none when limit <= 0).
std::string LimitOffset(std::string_view select, int64_t limit, int64_t start) {
  // A negative start pages from the first row. Example: start -5 and limit 10 give offset 0 and
  // end 5, so LIMIT 5, the same rows as ROWNUM <= 5 AND RN > -5.
  int64_t offset = start < 0 ? 0 : start;
  int64_t end;
  // On overflow, end saturates toward the sign of limit instead of wrapping, so a huge limit still
  // yields a large count rather than a negative one.
  if (__builtin_add_overflow(start, limit, &end)) {
    end = limit < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  // Example: limit 10 and start 20 give offset 20, end 30 and count 10, so " LIMIT 10 OFFSET 20".
  // A zero or negative limit gives LIMIT 0.
  int64_t count = end > offset ? end - offset : 0;
  std::string out(select);
  out += " LIMIT " + std::to_string(count);
  if (offset > 0) out += " OFFSET " + std::to_string(offset);
  return out;
}

class OracleDialectImpl : public Dialect {
 public:
  std::string_view Name() const override { return "oracle"; }
  std::string RewritePlaceholders(std::string_view query) const override {
    return NumberPlaceholders(query, ":");
  }
  std::string Paginate(std::string_view select, std::string_view columns, int64_t limit,
                       int64_t start) const override {
    // start + limit wraps like the 64-bit sum it is.
    int64_t end = static_cast<int64_t>(static_cast<uint64_t>(start) + static_cast<uint64_t>(limit));
    std::string out = "SELECT ";
    out += columns;
    out += " FROM (SELECT ";
    // Oracle does not accept a bare * next to another select item, so the inner select uses at.*.
    // An explicit column list is repeated as given.
    out += columns == "*" ? std::string_view("at.*") : columns;
    out += ",ROWNUM RN FROM (";
    out += select;
    // Example: limit 10 and start 20 yield ROWNUM <= 30 inside and RN > 20 outside, which are the
    // rows 21 to 30.
    out +=
        ") at WHERE ROWNUM <= " + std::to_string(end) + ") aat WHERE RN > " + std::to_string(start);
    return out;
  }
};

class PostgresDialectImpl : public Dialect {
 public:
  std::string_view Name() const override { return "postgres"; }
  std::string QuoteColumn(std::string_view name) const override { return QuoteParts(name, false); }
  std::string ConvertQuotes(std::string_view text) const override {
    // Backquotes are dropped rather than turned into double quotes, so backquoted names stay bare
    // like the columns from QuoteColumn.
    return ReplaceBackquotes(text, "");
  }
  std::string RewritePlaceholders(std::string_view query) const override {
    return NumberPlaceholders(query, "$");
  }
  std::string Paginate(std::string_view select, std::string_view, int64_t limit,
                       int64_t start) const override {
    return LimitOffset(select, limit, start);
  }
};

class SqliteDialectImpl : public Dialect {
 public:
  std::string_view Name() const override { return "sqlite3"; }
  // SQLite takes "?" placeholders itself, so the query is returned unchanged.
  std::string RewritePlaceholders(std::string_view query) const override {
    return std::string(query);
  }
  std::string Paginate(std::string_view select, std::string_view, int64_t limit,
                       int64_t start) const override {
    return LimitOffset(select, limit, start);
  }
};

}  // namespace

// This default quoting serves Oracle and SQLite; Postgres overrides only QuoteColumn and
// ConvertQuotes.
std::string Dialect::QuoteTable(std::string_view name) const { return QuoteParts(name, true); }
std::string Dialect::QuoteColumn(std::string_view name) const { return QuoteParts(name, true); }
std::string Dialect::ConvertQuotes(std::string_view text) const {
  return ReplaceBackquotes(text, "\"");
}

const Dialect& OracleDialect() {
  // A function-local static is initialised once, thread-safely, on its first call.
  static const OracleDialectImpl d;
  return d;
}
const Dialect& PostgresDialect() {
  static const PostgresDialectImpl d;
  return d;
}
const Dialect& SqliteDialect() {
  static const SqliteDialectImpl d;
  return d;
}

// Driver names must match exactly, including case. Any other name yields null, which Engine::New
// reports as an error.
const Dialect* DialectForDriver(std::string_view driver_name) {
  if (driver_name == "oracle") return &OracleDialect();
  if (driver_name == "postgres") return &PostgresDialect();
  if (driver_name == "sqlite3") return &SqliteDialect();
  return nullptr;
}

std::string NumberPlaceholders(std::string_view q, std::string_view prefix) {
  std::string out;
  out.reserve(q.size() + 16);
  // n keeps running across all code parts of the query, so numbering follows the text. Example:
  // A=? AND B='?' AND C=? with "$" gives A=$1 AND B='?' AND C=$2.
  int n = 0;
  sql::ForEachStatementPart(q, [&](std::string_view part, bool code) {
    if (!code) {
      out += part;
      return;
    }
    for (char c : part) {
      if (c == '?') {
        out += prefix;
        out += std::to_string(++n);
      } else {
        out += c;
      }
    }
  });
  return out;
}

}  // namespace platform::orm
