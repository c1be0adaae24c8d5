/*
 * Checks the statements the object mapper builds, without a database: the recording driver logs
 * each SQL text and argument list it is given, and each test compares the latest entry with the
 * exact text for the Oracle, PostgreSQL or SQLite dialect. The Card record and its mapping drive
 * inserts, updates, deletes and selects through Engine and Session, whose chained calls (Table,
 * Cols, Where, OrderBy, Limit) set up a single statement. The quoting and placeholder-numbering
 * helpers of the dialects are also tested on their own.
 */
#include "platform/orm/session.h"

#include <gtest/gtest.h>

#include "platform/orm/engine.h"
#include "platform/orm/recording_driver_test.h"

namespace platform::orm {
namespace {

struct Card {
  std::string id;
  std::string well;
  float stroke = 0;
  Time at;
};

// Maps each column name to a Card member; the listed order is the column order of every generated
// INSERT and full SELECT below.
const Mapping<Card>& OrmMapping(const Card*) {
  static const Mapping<Card> m({{"DYNA_ID", &Card::id, false},
                                {"WELL_ID", &Card::well},
                                {"STROKE", &Card::stroke, false},
                                {"CHECK_DATE", &Card::at}});
  return m;
}

class OracleStatementTest : public ::testing::Test {
 protected:
  // RecordingEngine fills driver_ through the pointer, so last() reads the log of the same driver
  // the engine sends to.
  OracleStatementTest() : engine_(testing::RecordingEngine(OracleDialect(), &driver_)) {}
  const testing::Recorded& last() const { return driver_->log().back(); }

  std::shared_ptr<testing::RecordingDriver> driver_;
  std::shared_ptr<Engine> engine_;
};

TEST_F(OracleStatementTest, InsertWritesEveryColumnAndNullForZeroTime) {
  Card c;
  c.id = "a";
  // Only the id is set, yet every mapped column is written as :1 to :4: the empty string and the
  // zero float are bound as values, while the zero Time becomes SQL NULL.
  ASSERT_EQ(engine_->Table("default_pt").Insert(c), nullptr);
  EXPECT_EQ(last().sql,
            "INSERT INTO \"default_pt\" (\"DYNA_ID\",\"WELL_ID\",\"STROKE\",\"CHECK_DATE\") "
            "VALUES (:1,:2,:3,:4)");
  ASSERT_EQ(last().args.size(), 4u);
  EXPECT_EQ(last().args[1], sql::Value(std::string()));
  EXPECT_EQ(last().args[2], sql::Value(0.0f));
  EXPECT_EQ(last().args[3], sql::Value(sql::Null{}));
}

TEST_F(OracleStatementTest, UpdateSetsNonZeroFieldsBeforeConditionArguments) {
  Card c;
  c.well = "W1";
  c.stroke = 2.5f;
  // The record's empty id is left out of SET, and the two set fields take :1 and :2. The
  // condition's ? is therefore renumbered :3, and its argument follows theirs.
  ASSERT_EQ(engine_->Table("default_pt").Where("DYNA_ID=?", {std::string("x")}).Update(c), nullptr);
  EXPECT_EQ(last().sql,
            "UPDATE \"default_pt\" SET \"WELL_ID\" = :1, \"STROKE\" = :2 WHERE (DYNA_ID=:3)");
  EXPECT_EQ(last().args, (std::vector<sql::Value>{std::string("W1"), 2.5f, std::string("x")}));
}

TEST_F(OracleStatementTest, DeleteTakesConditionsFromRecord) {
  Card c;
  c.id = "x";
  // With no Where, the condition comes from the record's non-zero fields, here only DYNA_ID.
  ASSERT_EQ(engine_->Table("default_pt").Delete(c), nullptr);
  EXPECT_EQ(last().sql, "DELETE FROM \"default_pt\" WHERE \"DYNA_ID\"=:1");
}

TEST_F(OracleStatementTest, SingleRowSelectIsWrappedWithOneAndZero) {
  Card c;
  // Starts true so the test shows that Get clears it when the recorded driver returns no row.
  bool found = true;
  ASSERT_EQ(engine_->Table("default_pt").Where("DYNA_ID=?", {std::string("x")}).Get(&c, &found),
            nullptr);
  EXPECT_FALSE(found);
  const std::string cols = "\"DYNA_ID\", \"WELL_ID\", \"STROKE\", \"CHECK_DATE\"";
  // Oracle has no LIMIT, so the query is nested: ROWNUM is named RN, bounded by offset plus count
  // (0 + 1), and filtered by RN above the offset.
  EXPECT_EQ(last().sql, "SELECT " + cols + " FROM (SELECT " + cols + ",ROWNUM RN FROM (SELECT " +
                            cols +
                            " FROM \"default_pt\" WHERE (DYNA_ID=:1)) at WHERE ROWNUM <= 1) aat "
                            "WHERE RN > 0");
}

TEST_F(OracleStatementTest, ListSelectPagingAndCountOnOneSession) {
  std::vector<Card> cards;
  Session s = engine_->NewSession();
  s.Table("default_pt")
      .Cols({"WELL_ID", "DYNA_ID"})
      .Where("WELL_ID=? AND CHECK_DATE>=?", {std::string("w"), Time::Local(2023, 1, 2, 3, 4, 5, 0)})
      .OrderBy("CHECK_DATE desc")
      .Limit(10, 20);
  ASSERT_EQ(s.Find(&cards), nullptr);
  const std::string select =
      "SELECT \"WELL_ID\", \"DYNA_ID\" FROM \"default_pt\" WHERE (WELL_ID=:1 AND CHECK_DATE>=:2) "
      "ORDER BY CHECK_DATE desc";
  // Limit(10, 20) is ten rows after skipping twenty, so the inner bound is 10 + 20 = 30 and rows
  // with RN up to 20 are dropped.
  EXPECT_EQ(last().sql,
            "SELECT \"WELL_ID\", \"DYNA_ID\" FROM (SELECT \"WELL_ID\", \"DYNA_ID\","
            "ROWNUM RN FROM (" +
                select + ") at WHERE ROWNUM <= 30) aat WHERE RN > 20");
  int64_t total = -1;
  // Count on the same session keeps the table, the condition and both arguments, but drops the
  // column list, the ordering and the paging.
  ASSERT_EQ(s.Count(&total), nullptr);
  EXPECT_EQ(last().sql,
            "SELECT count(*) FROM \"default_pt\" WHERE (WELL_ID=:1 AND CHECK_DATE>=:2)");
  EXPECT_EQ(last().args.size(), 2u);
  EXPECT_EQ(s.Close(), nullptr);
}

TEST_F(OracleStatementTest, ListSelectWithoutPageOrCondition) {
  std::vector<Card> cards;
  // An empty condition adds no WHERE clause.
  ASSERT_EQ(engine_->NewSession().Table("t").Cols({"*"}).Where("").Find(&cards), nullptr);
  EXPECT_EQ(last().sql, "SELECT * FROM \"t\"");
  // With a star column list the middle select uses at.* instead of repeating the columns, and
  // Limit(5) alone means offset 0.
  ASSERT_EQ(engine_->NewSession().Table("t").Cols({"*"}).Limit(5).Find(&cards), nullptr);
  EXPECT_EQ(last().sql,
            "SELECT * FROM (SELECT at.*,ROWNUM RN FROM (SELECT * FROM \"t\") at WHERE ROWNUM <= "
            "5) aat WHERE RN > 0");
}

TEST_F(OracleStatementTest, QuotesDottedNamesAndBackquotes) {
  std::vector<Card> cards;
  ASSERT_EQ(engine_->NewSession()
                .Table("SCHEMA.CARDS")
                .Cols({"`WELL_ID`", "\"DYNA_ID\""})
                .Where("`WELL_ID`='`x`?' -- ?\n AND DYNA_ID=? /* ? */", {std::string("v")})
                .OrderBy("`CHECK_DATE` desc")
                .Find(&cards),
            nullptr);
  // The dotted table name is quoted part by part, and backquotes in code become double quotes. The
  // literal and both comments are left as written, so only one marker, :1, is numbered.
  EXPECT_EQ(last().sql,
            "SELECT \"WELL_ID\", \"DYNA_ID\" FROM \"SCHEMA\".\"CARDS\" WHERE (\"WELL_ID\"='`x`?' "
            "-- ?\n AND DYNA_ID=:1 /* ? */) ORDER BY \"CHECK_DATE\" desc");
}

TEST_F(OracleStatementTest, RefusalsSendNothing) {
  Card zero;
  // Each refusal is found while the statement is being built, and the empty log at the end shows
  // that nothing reached the driver.
  EXPECT_EQ(ErrorText(engine_->Table("t").Where("DYNA_ID=?", {std::string("x")}).Update(zero)),
            "no columns found to be updated");
  EXPECT_EQ(ErrorText(engine_->Table("t").Delete(zero)),
            "Delete action needs at least one condition");
  std::vector<Card> cards;
  EXPECT_EQ(ErrorText(engine_->NewSession().Table("t").OrderBy("").Find(&cards)),
            "order by string is empty");
  EXPECT_TRUE(driver_->log().empty());
}

TEST_F(OracleStatementTest, AutoClosingSessionRunsOneStatement) {
  // A session taken straight from the engine closes after its first statement, so the second
  // Delete fails and the log holds one entry.
  Session s = engine_->Table("t");
  Card c;
  c.id = "x";
  ASSERT_EQ(s.Delete(c), nullptr);
  EXPECT_NE(s.Delete(c), nullptr);
  EXPECT_EQ(driver_->log().size(), 1u);
}

TEST(DialectTest, EmbeddedQuotesStayInsideTheIdentifier) {
  // An embedded double quote is doubled; backquotes are stripped before quoting, and a trailing .*
  // stays outside the quotes.
  EXPECT_EQ(OracleDialect().QuoteTable("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(OracleDialect().QuoteTable("`t`.*"), "\"t\".*");
}

TEST(DialectTest, PlaceholdersOutsideLiteralsAndComments) {
  // A doubled quote inside a literal does not end it, so the ? after it stays literal and c's
  // marker is :2.
  EXPECT_EQ(NumberPlaceholders("a=? AND b='it''s ?' AND c=?", ":"),
            "a=:1 AND b='it''s ?' AND c=:2");
  EXPECT_EQ(NumberPlaceholders("? -- ?\n? /* ? */ ?", "$"), "$1 -- ?\n$2 /* ? */ $3");
  // An unterminated literal runs to the end of the text, so its ? is left unnumbered.
  EXPECT_EQ(NumberPlaceholders("x='?", ":"), "x='?");
  EXPECT_EQ(NumberPlaceholders("\"a?b\"=?", ":"), "\"a?b\"=:1");
}

TEST(DialectTest, BackquotesBecomeQuotesInCodeOnly) {
  EXPECT_EQ(OracleDialect().ConvertQuotes("`a`='`' AND \"`b`\"=? -- `c`\n"),
            "\"a\"='`' AND \"`b`\"=? -- `c`\n");
  // PostgreSQL drops backquotes in code instead of turning them into double quotes.
  EXPECT_EQ(PostgresDialect().ConvertQuotes("`a`=? /* `b` */"), "a=? /* `b` */");
}

TEST(DialectTest, PostgresAndSqliteForms) {
  std::shared_ptr<testing::RecordingDriver> driver;
  auto pg = testing::RecordingEngine(PostgresDialect(), &driver);
  std::vector<Card> cards;
  ASSERT_EQ(pg->NewSession()
                .Table("default_pt")
                .Cols({"WELL_ID", "`DYNA_ID`"})
                .Where("`WELL_ID`=?", {std::string("w")})
                .Limit(10, 20)
                .Find(&cards),
            nullptr);
  // PostgreSQL numbers markers with $ and pages with LIMIT and OFFSET. Both columns are left
  // unquoted once their backquotes are removed.
  EXPECT_EQ(driver->log().back().sql,
            "SELECT WELL_ID, DYNA_ID FROM \"default_pt\" WHERE (WELL_ID=$1) LIMIT 10 OFFSET 20");
  ASSERT_EQ(pg->NewSession().Table("t").Limit(-1).Cols({"*"}).Find(&cards), nullptr);
  // A negative count gives LIMIT 0.
  EXPECT_EQ(driver->log().back().sql, "SELECT * FROM \"t\" LIMIT 0");

  // The second engine reassigns driver, so later log reads see SQLite's statements.
  auto lite = testing::RecordingEngine(SqliteDialect(), &driver);
  Card c;
  ASSERT_EQ(lite->Table("t").Where("DYNA_ID=?", {std::string("x")}).Get(&c), nullptr);
  // SQLite keeps the ? markers and limits a single-row Get with LIMIT 1.
  EXPECT_EQ(driver->log().back().sql,
            "SELECT \"DYNA_ID\", \"WELL_ID\", \"STROKE\", \"CHECK_DATE\" FROM \"t\" WHERE "
            "(DYNA_ID=?) LIMIT 1");
}

}  // namespace
}  // namespace platform::orm
