#include "platform/sql/odbc/markers.h"

#include <gtest/gtest.h>

namespace platform::sql::odbc {
namespace {

// The query with "?" markers and the indexes of the arguments they bind.
struct Mapped {
  std::string query;
  std::vector<size_t> args;
};

Mapped Map(std::string_view query, std::string_view prefix, std::span<const Value> args,
           Error* err = nullptr) {
  Mapped m;
  std::vector<const Value*> bound;
  Error e = ToQuestionMarkers(query, prefix, args, &m.query, &bound);
  if (err) *err = e;
  for (const Value* v : bound) m.args.push_back(static_cast<size_t>(v - args.data()));
  return m;
}

TEST(ToQuestionMarkersTest, MapsNumberedMarkersInTextOrder) {
  const std::vector<Value> args = {std::string("a"), 1.5, int64_t{2}};
  struct Case {
    const char* prefix;
    const char* in;
    const char* out;
    std::vector<size_t> args;
  } cases[] = {
      {":",
       "INSERT INTO \"t\" (\"A\",\"B\") VALUES (:1,:2)",
       "INSERT INTO \"t\" (\"A\",\"B\") VALUES (?,?)",
       {0, 1}},
      {":", "A=:2 AND B=:1 AND C=:2", "A=? AND B=? AND C=?", {1, 0, 1}},
      {"$",
       "SELECT a FROM \"t\" WHERE (x=$1) AND y=$3 LIMIT 1",
       "SELECT a FROM \"t\" WHERE (x=?) AND y=? LIMIT 1",
       {0, 2}},
      // Literals, quoted identifiers and comments keep their text.
      {":",
       "A=':1' AND \"B:2\"=:3 -- :1\nAND /* :2 */ C=:1",
       "A=':1' AND \"B:2\"=? -- :1\nAND /* :2 */ C=?",
       {2, 0}},
      // A prefix inside a word or a cast is no marker.
      {"$", "SELECT a$1, b::int FROM t WHERE c=$2", "SELECT a$1, b::int FROM t WHERE c=?", {1}},
      {":", "SELECT x::date, ':' FROM t", "SELECT x::date, ':' FROM t", {}},
      // Without a prefix the statement is written with "?" already.
      {"", "A=? AND B='?'", "A=? AND B='?'", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    Error err;
    Mapped m = Map(c.in, c.prefix, args, &err);
    ASSERT_EQ(err, nullptr) << c.in;
    EXPECT_EQ(m.query, c.out) << c.in;
    EXPECT_EQ(m.args, c.args) << c.in;
  }
}

TEST(ToQuestionMarkersTest, RefusesNumbersWithoutArgument) {
  const std::vector<Value> args = {std::string("a")};
  for (const char* q : {"A=:0", "A=:2", "A=:1 AND B=:99999999999999999999999"}) {
    Error err;
    Map(q, ":", args, &err);
    EXPECT_NE(err, nullptr) << q;
  }
  Error err;
  Map("A=:2", ":", args, &err);
  EXPECT_EQ(ErrorText(err), "odbc: parameter marker :2 has no argument");
}

}  // namespace
}  // namespace platform::sql::odbc
