// The query executor on SQLite: what each query map key selects, the total
// beside the page, and the refusals, which come before any statement (they
// are checked on a table that does not exist, so a statement sent would fail
// with the database's error instead).
#include "pkg/utils/find_and_count.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/app/model/entity/e_pumtra.h"

namespace utils {
namespace {

using app::entity::PumtraData;

// Reads the SQLite schema from $PUMTRA_SOURCE_DIR, or from the working directory when it is unset;
// an unreadable file yields an empty text.
std::string SchemaText() {
  const char* dir = std::getenv("PUMTRA_SOURCE_DIR");
  std::ifstream in(std::string(dir ? dir : ".") + "/schema/sqlite.sql");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FindAndCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes on separate files, and removing the file
    // first makes each test start from the schema alone.
    path_ = ::testing::TempDir() + "find_and_count_" + std::to_string(getpid()) + ".db";
    std::remove(path_.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    // The schema is loaded through the raw SQLite API and that handle closed before the engine
    // opens the same file; msg is copied before sqlite3_free so the assertion can still print it.
    int rc = sqlite3_exec(db, SchemaText().c_str(), nullptr, nullptr, &msg);
    std::string text = msg ? msg : "";
    sqlite3_free(msg);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
    ASSERT_EQ(platform::orm::Engine::New("sqlite3", path_, &engine_), nullptr);
    // Five cards: ids c0..c4, wells W0/W1 alternating, one hour apart.
    for (int i = 0; i < 5; ++i) {
      PumtraData card;
      card.DynaID = "c" + std::to_string(i);
      card.WellID = i % 2 == 0 ? "W0" : "W1";
      card.WellName = "name" + std::to_string(i);
      card.Frequency = static_cast<float>(i);
      // Hours 8 through 12 put c0 at 08:00 and c4 at 12:00.
      card.CheckDate = platform::Time::Local(2023, 1, 2, 8 + i, 0, 0, 0);
      card.Displacement = "1,2";
      card.DispLoad = "3,4";
      ASSERT_EQ(engine_->Table("default_pt").Insert(card), nullptr);
    }
  }
  void TearDown() override {
    if (engine_) {
      EXPECT_EQ(engine_->Close(), nullptr);
    }
    std::remove(path_.c_str());
  }

  // Runs FindAndCount on `table`; the ids of the rows.
  platform::Error Run(const QueryMap* query, int64_t* count, std::vector<std::string>* ids,
                      const std::string& table = "default_pt") {
    // Cleared because FindAndCount appends to the vector it is given.
    rows_.clear();
    platform::Error err = FindAndCount(count, &rows_, query, *engine_, table);
    ids->clear();
    // Ids are collected even on failure, to expose rows appended before it.
    for (const PumtraData& r : rows_) ids->push_back(r.DynaID);
    return err;
  }

  std::string path_;
  std::shared_ptr<platform::orm::Engine> engine_;
  std::vector<PumtraData> rows_;
};

TEST_F(FindAndCountTest, AbsentOrEmptyMapListsEverything) {
  const QueryMap empty;
  // A null map and an empty map both apply no key.
  for (const QueryMap* query : {static_cast<const QueryMap*>(nullptr), &empty}) {
    int64_t count = -1;
    std::vector<std::string> ids;
    ASSERT_EQ(Run(query, &count, &ids), nullptr);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(ids.size(), 5u);
  }
}

TEST_F(FindAndCountTest, ConditionOrderAndPage) {
  // ApplyQuery never reads "model" or "withCount", so they have no effect here.
  QueryMap q{{"where", QueryList{"WELL_ID=?", "W0"}},
             {"order", "CHECK_DATE DESC"},
             {"limit", QueryList{2.0, 1.0}},
             {"model", QueryModel(std::make_shared<const PumtraData>())},
             {"withCount", true}};
  int64_t count = 0;
  std::vector<std::string> ids;
  ASSERT_EQ(Run(&q, &count, &ids), nullptr);
  EXPECT_EQ(count, 3);  // every W0 card, whatever the page
  // The W0 cards are c0, c2 and c4; newest first that is c4, c2, c0, and limit 2 from start 1
  // leaves c2, c0.
  EXPECT_EQ(ids, (std::vector<std::string>{"c2", "c0"}));
}

TEST_F(FindAndCountTest, TimeArgumentsCompareAsDateTimes) {
  // The window from 09:00 up to but not including 11:00 holds c1 and c2; c3 at 11:00 falls on the
  // strict bound.
  QueryMap q{{"where", QueryList{"CHECK_DATE>=? AND CHECK_DATE<?",
                                 platform::Time::Local(2023, 1, 2, 9, 0, 0, 0),
                                 platform::Time::Local(2023, 1, 2, 11, 0, 0, 0)}},
             {"order", "CHECK_DATE ASC"}};
  int64_t count = 0;
  std::vector<std::string> ids;
  ASSERT_EQ(Run(&q, &count, &ids), nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2"}));
}

TEST_F(FindAndCountTest, EmptyConditionDropsItsArguments) {
  // The count of 5 shows the empty condition selects every row and its extra argument causes no
  // failure.
  QueryMap q{{"where", QueryList{"", "ignored"}}};
  int64_t count = 0;
  std::vector<std::string> ids;
  ASSERT_EQ(Run(&q, &count, &ids), nullptr);
  EXPECT_EQ(count, 5);
}

TEST_F(FindAndCountTest, LimitForms) {
  struct Case {
    QueryList limit;
    size_t want_rows;
  } cases[] = {{{10.0}, 5}, {{2.9}, 2}, {{2.0, 4.0}, 1}, {{-1.0}, 0}, {{0.0}, 0}};
  for (const Case& c : cases) {
    QueryMap q{{"limit", c.limit}};
    int64_t count = 0;
    std::vector<std::string> ids;
    ASSERT_EQ(Run(&q, &count, &ids), nullptr) << FormatValue(q, true);
    EXPECT_EQ(ids.size(), c.want_rows) << FormatValue(q, true);
    EXPECT_EQ(count, 5) << FormatValue(q, true);
  }
}

TEST_F(FindAndCountTest, FieldsCleanedAndDeduplicated) {
  // Quoted, backquoted and lower-case copies of DYNA_ID reduce to WELL_ID and DYNA_ID, and the
  // empty pieces are dropped.
  QueryMap q{{"fields", " \"WELL_ID\" ,`DYNA_ID`,dyna_id,,"}, {"order", "DYNA_ID ASC"}};
  int64_t count = 0;
  std::vector<std::string> ids;
  ASSERT_EQ(Run(&q, &count, &ids), nullptr);
  ASSERT_EQ(rows_.size(), 5u);
  EXPECT_EQ(rows_[1].DynaID, "c1");
  EXPECT_EQ(rows_[1].WellID, "W1");
  EXPECT_EQ(rows_[1].WellName, "");  // not selected
  // An unselected CheckDate keeps its zero value.
  EXPECT_TRUE(rows_[1].CheckDate.IsZero());
}

TEST_F(FindAndCountTest, DatabaseErrorsPassThroughAndLeaveCount) {
  // A condition with no column passes ApplyQuery but fails in the database, and the count keeps
  // its earlier 42.
  QueryMap q{{"where", QueryList{"=?", "x"}}};
  int64_t count = 42;
  std::vector<std::string> ids;
  platform::Error err = Run(&q, &count, &ids);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(count, 42);
  // An empty order text passes ApplyQuery's kind check and is refused by the session with its own
  // text.
  QueryMap empty_order{{"order", ""}};
  err = Run(&empty_order, &count, &ids);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(), "order by string is empty");
}

TEST_F(FindAndCountTest, RefusalsComeBeforeAnyStatement) {
  struct Case {
    const char* name;
    QueryMap query;
    const char* want;
  } cases[] = {
      {"fields number", {{"fields", 1.0}}, "fields条件格式不正确"},
      {"where text", {{"where", "WELL_ID=?"}}, "where条件格式不正确"},
      {"where condition number", {{"where", QueryList{1.0}}}, "where条件格式不正确"},
      {"order number", {{"order", -1.0}}, "order条件格式不正确"},
      {"limit number", {{"limit", 10.0}}, "limit字段值不是数组"},
      {"limit empty", {{"limit", QueryList{}}}, "limit数组长度不是2"},
      {"limit three", {{"limit", QueryList{10.0, 20.0, 30.0}}}, "limit数组长度不是2"},
      {"limit text", {{"limit", QueryList{"10"}}}, "limit字段值类型不是数字"},
      {"skip text", {{"limit", QueryList{10.0, "20"}}}, "limit字段值类型不是数字"},
      {"skip null", {{"limit", QueryList{10.0, nullptr}}}, "limit字段值类型不是数字"},
      {"list argument",
       {{"where", QueryList{"WELL_ID=?", QueryList{}}}},
       "converting argument $1 type: unsupported type list"},
      // The first refusal in key order wins.
      {"fields before limit", {{"limit", 1.0}, {"fields", true}}, "fields条件格式不正确"},
  };
  for (const Case& c : cases) {
    int64_t count = 7;
    std::vector<std::string> ids;
    // The table does not exist, so any statement sent would fail with the database's text instead
    // of the expected refusal.
    platform::Error err = Run(&c.query, &count, &ids, "no_such_table");
    ASSERT_NE(err, nullptr) << c.name;
    EXPECT_EQ(err->Text(), c.want) << c.name;
    // The count keeps 7 because FindAndCount writes it only on success.
    EXPECT_EQ(count, 7) << c.name;
  }
}

TEST_F(FindAndCountTest, MissingTableIsTheDatabaseError) {
  int64_t count = 0;
  std::vector<std::string> ids;
  platform::Error err = Run(nullptr, &count, &ids, "no_such_table");
  ASSERT_NE(err, nullptr);
  // With no refusal the statement is sent, and the database's message names the missing table.
  EXPECT_NE(err->Text().find("no_such_table"), std::string::npos) << err->Text();
}

}  // namespace
}  // namespace utils
