// SQL text that differs between databases: identifier quoting, the form of
// bound-value placeholders and paging. Statements are built with "?" for
// each bound value; the dialect rewrites them just before they are sent.
//
//   const platform::orm::Dialect& d = platform::orm::OracleDialect();
//   d.QuoteIdentifier("SCHEMA.CARDS");       // "SCHEMA"."CARDS"
//   d.RewritePlaceholders("A=? AND B='?'");  // A=:1 AND B='?'
//
// Dialects are immutable and shared by all threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::orm {

class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual std::string_view Name() const = 0;
  // The table name as written in statements: each "."-separated part in
  // double quotes (a part already in double quotes or backquotes once).
  virtual std::string QuoteTable(std::string_view name) const;
  // A column name of a column list, an update target or a condition made
  // from a record. "*" is never quoted.
  virtual std::string QuoteColumn(std::string_view name) const;
  // A caller's condition or order text: backquoted words become quoted
  // identifiers; single-quoted literals are left alone.
  virtual std::string ConvertQuotes(std::string_view text) const;
  // Replaces every "?" outside single-quoted literals and comments by the
  // database's placeholder, numbered in text order.
  virtual std::string RewritePlaceholders(std::string_view query) const = 0;
  // Wraps or extends the finished select `select` (whose column list is
  // `columns`) so that it returns the rows numbered start+1 to start+limit.
  virtual std::string Paginate(std::string_view select, std::string_view columns, int64_t limit,
                               int64_t start) const = 0;
};

// Double-quoted identifiers, ":1" placeholders, ROWNUM paging.
const Dialect& OracleDialect();
// Quoted table name, unquoted columns (so that they fold to lower case like
// the columns of conditions), "$1" placeholders, LIMIT/OFFSET.
const Dialect& PostgresDialect();
// Double-quoted identifiers, "?" placeholders, LIMIT/OFFSET.
const Dialect& SqliteDialect();
// The dialect for a driver name ("oracle", "postgres", "sqlite3"), or null.
const Dialect* DialectForDriver(std::string_view driver_name);

// Replaces each "?" outside single-quoted literals, "--" line comments and
// "/* */" comments by `prefix` followed by its running number from 1.
std::string NumberPlaceholders(std::string_view query, std::string_view prefix);

}  // namespace platform::orm
