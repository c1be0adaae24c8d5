// The storage of cards on the ODBC path with the settings of the "oracle"
// driver (its markers, ping and lost-session errors):
// - through the Oracle-like test driver on the PostgreSQL server of the test
//   script, in PostgreSQL's dialect with Oracle's ":N" markers (skipped when
//   PUMTRA_PG_URL is unset);
// - on a real Oracle through the driver registered as "Oracle", in the
//   Oracle dialect, when PUMTRA_TEST_ORACLE holds an
//   "oracle://user:password@host:port/service" URL (skipped, saying so,
//   otherwise), on a table made from schema/oracle.sql under a name of its
//   own and dropped afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "internal/app/model/entity/e_pumtra.h"
#include "pkg/utils/find_and_count.h"
#include "platform/orm/engine.h"
#include "platform/sql/driver.h"
#include "platform/sql/key_violation.h"
#include "platform/sql/odbc/odbc_driver.h"
#include "platform/sql/odbc/oracle_driver.h"
#include "tests/harness/service_process.h"

namespace {

using app::entity::PumtraData;
using platform::ErrorText;
using ::testing::HasSubstr;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// PostgreSQL's statements with the "oracle" driver's ":N" markers.
class PostgresWithOracleMarkers : public platform::orm::Dialect {
 public:
  std::string_view Name() const override { return "postgres"; }
  std::string QuoteTable(std::string_view name) const override { return pg().QuoteTable(name); }
  std::string QuoteColumn(std::string_view name) const override { return pg().QuoteColumn(name); }
  std::string ConvertQuotes(std::string_view text) const override {
    return pg().ConvertQuotes(text);
  }
  std::string RewritePlaceholders(std::string_view query) const override {
    return platform::orm::NumberPlaceholders(query, ":");
  }
  std::string Paginate(std::string_view select, std::string_view columns, int64_t limit,
                       int64_t start) const override {
    return pg().Paginate(select, columns, limit, start);
  }

 private:
  static const platform::orm::Dialect& pg() { return platform::orm::PostgresDialect(); }
};

enum class Backend { kOracleLike, kOracle };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kOracleLike ? "OracleLikeOnPostgres" : "Oracle";
}

// The statements of schema/oracle.sql for `table`: comments dropped, the
// table name of the file replaced.
std::vector<std::string> OracleDdl(const std::string& table) {
  std::ifstream in(PUMTRA_ORACLE_DDL);
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) != 0) text += line + "\n";
  }
  for (size_t at = 0; (at = text.find("default_pt", at)) != std::string::npos;) {
    text.replace(at, 10, table);
    at += table.size();
  }
  std::vector<std::string> statements;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, ';');) {
    if (part.find_first_not_of(" \n") != std::string::npos) statements.push_back(part);
  }
  return statements;
}

std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The six series of a card.
constexpr std::string PumtraData::*kSeries[] = {
    &PumtraData::Displacement, &PumtraData::DispLoad,      &PumtraData::DispCurrent,
    &PumtraData::ActivePower,  &PumtraData::ReactivePower, &PumtraData::PowerFactor};

class OracleLikeStorageTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Short, so that the index names of the DDL stay within 30 characters.
    static int tables = 0;
    table_ = "ol_" + std::to_string(getpid()) + "_" + std::to_string(++tables);
    if (GetParam() == Backend::kOracleLike) {
      if (!tests::PostgresAvailable()) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
      platform::sql::RegisterDriver("oracle_like", platform::sql::odbc::NewOdbcDriver(
                                                       platform::sql::odbc::OracleOdbcOptions()));
      static const PostgresWithOracleMarkers dialect;
      ASSERT_EQ(platform::orm::Engine::New(
                    "oracle_like",
                    "DRIVER=" ORACLE_LIKE_ODBC ";ForwardDriver=PostgreSQL Unicode;Server=" +
                        Env("PUMTRA_PG_HOST") + ";Port=" + Env("PUMTRA_PG_PORT") +
                        ";Database=" + Env("PUMTRA_PG_DB") + ";UID=" + Env("PUMTRA_PG_USER"),
                    dialect, &engine_),
                nullptr);
      tests::CreateCardTable(tests::Database::kPostgres, "", table_);
      ASSERT_FALSE(HasFatalFailure());
      // The "oracle" driver's ping reads from DUAL.
      ASSERT_EQ(Exec("CREATE OR REPLACE VIEW dual AS SELECT 'X'::varchar(1) AS dummy"), nullptr);
    } else {
      if (Env("PUMTRA_TEST_ORACLE").empty()) {
        GTEST_SKIP() << "PUMTRA_TEST_ORACLE is not set: no oracle://user:password@host:port/service"
                        " URL of a real Oracle to run on";
      }
      ASSERT_EQ(platform::orm::Engine::New("oracle", Env("PUMTRA_TEST_ORACLE"), &engine_), nullptr);
      std::ignore = Exec("DROP TABLE \"" + table_ + "\"");
      for (const std::string& statement : OracleDdl(table_)) {
        ASSERT_EQ(Exec(statement), nullptr) << statement;
      }
      created_ = true;
    }
    ::testing::internal::CaptureStdout();
    platform::Error ping = engine_->Ping();
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("PING DATABASE"));
    ASSERT_EQ(ping, nullptr) << ErrorText(ping);
  }
  void TearDown() override {
    if (!engine_) return;
    if (GetParam() == Backend::kOracleLike) {
      tests::DropCardTable(tests::Database::kPostgres, "", table_);
    } else if (created_) {
      EXPECT_EQ(Exec("DROP TABLE \"" + table_ + "\""), nullptr);
    }
    EXPECT_EQ(engine_->Close(), nullptr);
  }

  platform::Error Exec(const std::string& sql, std::vector<platform::sql::Value> args = {}) {
    int64_t n = 0;
    return engine_->DB().Exec(sql, args, &n);
  }

  static PumtraData Card(const std::string& id) {
    PumtraData c;
    c.DynaID = id;
    c.WellID = "W1";
    c.WellName = "井1";
    c.NodeID = "node-1";
    c.EntryID = 16777216;
    c.DeviceID = 12;
    c.Frequency = 3.14f;
    c.Stroke = 2.5f;
    c.DynaPoints = 10000;
    c.CheckDate = platform::Time::Local(2023, 1, 2, 10, 0, 0, 0);
    c.DynaCreateTime = platform::Time::Local(2023, 1, 2, 10, 0, 1, 0);
    for (int i = 0; i < 6; ++i) c.*kSeries[i] = "0.1,0.2," + std::to_string(i);
    c.SuspMaxLoad = 80.25f;
    c.SuspMinLoad = -1.5f;
    c.UpgoingMaxCurrent = 30;
    c.DowngoingMaxCurrent = 29.5f;
    c.Balance = 0.97f;
    c.LLPL = 12.5f;
    c.CYL = 10.75f;
    c.CYLV = 11;
    c.ZDJG = "正常";
    return c;
  }

  platform::Error Insert(const PumtraData& c) { return engine_->Table(table_).Insert(c); }

  PumtraData Get(const std::string& id, bool* found = nullptr) {
    PumtraData c;
    bool f = false;
    platform::Error err = engine_->Table(table_).Where("DYNA_ID=?", {id}).Get(&c, &f);
    EXPECT_EQ(err, nullptr) << ErrorText(err);
    if (found) *found = f;
    return c;
  }

  static void ExpectSameCard(const PumtraData& got, const PumtraData& want) {
    EXPECT_EQ(got.DynaID, want.DynaID);
    EXPECT_EQ(got.WellID, want.WellID);
    EXPECT_EQ(got.WellName, want.WellName);
    EXPECT_EQ(got.NodeID, want.NodeID);
    EXPECT_EQ(got.EntryID, want.EntryID);
    EXPECT_EQ(got.DeviceID, want.DeviceID);
    EXPECT_EQ(got.Frequency, want.Frequency);
    EXPECT_EQ(got.Stroke, want.Stroke);
    EXPECT_EQ(got.DynaPoints, want.DynaPoints);
    EXPECT_EQ(got.CheckDate, want.CheckDate);
    EXPECT_EQ(got.DynaCreateTime, want.DynaCreateTime);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(got.*kSeries[i], want.*kSeries[i]) << "series " << i;
    }
    EXPECT_EQ(got.SuspMaxLoad, want.SuspMaxLoad);
    EXPECT_EQ(got.SuspMinLoad, want.SuspMinLoad);
    EXPECT_EQ(got.UpgoingMaxCurrent, want.UpgoingMaxCurrent);
    EXPECT_EQ(got.DowngoingMaxCurrent, want.DowngoingMaxCurrent);
    EXPECT_EQ(got.Balance, want.Balance);
    EXPECT_EQ(got.LLPL, want.LLPL);
    EXPECT_EQ(got.CYL, want.CYL);
    EXPECT_EQ(got.CYLV, want.CYLV);
    EXPECT_EQ(got.ZDJG, want.ZDJG);
  }

  std::string table_;
  bool created_ = false;
  std::shared_ptr<platform::orm::Engine> engine_;
};

TEST_P(OracleLikeStorageTest, CreateGetUpdateDeleteAndListWithCount) {
  for (int i = 0; i < 3; ++i) {
    PumtraData c = Card("c" + std::to_string(i));
    c.WellID = i < 2 ? "W1" : "W2";
    c.CheckDate = platform::Time::Local(2023, 1, 2, 10 + i, 0, 0, 0);
    ASSERT_EQ(ErrorText(Insert(c)), "");
  }
  PumtraData want = Card("c1");
  want.CheckDate = platform::Time::Local(2023, 1, 2, 11, 0, 0, 0);
  bool found = false;
  ExpectSameCard(Get("c1", &found), want);
  EXPECT_TRUE(found);
  Get("none", &found);
  EXPECT_FALSE(found);

  // A partial update sets the non-zero fields only.
  PumtraData change;
  change.WellName = "新井";
  change.Stroke = 4.5f;
  int64_t affected = 0;
  platform::Error err =
      engine_->Table(table_).Where("DYNA_ID=?", {std::string("c1")}).Update(change, &affected);
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  EXPECT_EQ(affected, 1);
  want.WellName = "新井";
  want.Stroke = 4.5f;
  ExpectSameCard(Get("c1"), want);

  // The list of one well, newest first, one card after the first; the count
  // is of every card of the well.
  utils::QueryMap query{{"where", utils::QueryList{"WELL_ID=?", "W1"}},
                        {"order", "CHECK_DATE DESC"},
                        {"limit", utils::QueryList{1.0, 1.0}}};
  int64_t count = 0;
  std::vector<PumtraData> cards;
  err = utils::FindAndCount(&count, &cards, &query, *engine_, table_);
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].DynaID, "c0");

  PumtraData key;
  key.DynaID = "c0";
  ASSERT_EQ(ErrorText(engine_->Table(table_).Delete(key, &affected)), "");
  EXPECT_EQ(affected, 1);
  cards.clear();
  ASSERT_EQ(utils::FindAndCount(&count, &cards, nullptr, *engine_, table_), nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(cards.size(), 2u);
}

TEST_P(OracleLikeStorageTest, SixLongSeriesAndAChineseWellName) {
  PumtraData c = Card("long");
  c.WellName = "胜利一号";  // 4 characters, 12 bytes
  for (int i = 0; i < 6; ++i) {
    c.*kSeries[i] = Repeat(i % 2 ? "载" : "1", 4999) + std::to_string(i);  // 5,000 characters
  }
  platform::Error err = Insert(c);
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  ExpectSameCard(Get("long"), c);

  PumtraData change;
  for (int i = 0; i < 6; ++i) change.*kSeries[i] = Repeat("荷", 5000 - i);
  change.ZDJG = "供液不足";
  err = engine_->Table(table_).Where("DYNA_ID=?", {std::string("long")}).Update(change);
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  for (int i = 0; i < 6; ++i) c.*kSeries[i] = change.*kSeries[i];
  c.ZDJG = change.ZDJG;
  ExpectSameCard(Get("long"), c);
}

// Every order of the three kinds of series: short; over 1,000 characters but
// within 4,000 bytes (long only after a long one); over 4,000 bytes (1,400
// Chinese characters, 4,200 bytes). Each card is inserted, then updated with
// the kinds turned round, and read back in one list.
TEST_P(OracleLikeStorageTest, LongAndShortSeriesInEveryOrder) {
  const std::string kinds[] = {"1,2,3", Repeat("0.5,", 300), Repeat("电", 1400)};
  std::vector<PumtraData> want;
  int combinations = 1;
  for (int i = 0; i < 6; ++i) combinations *= 3;
  for (int n = 0; n < combinations; ++n) {
    char id[16];
    std::snprintf(id, sizeof id, "o%03d", n);
    PumtraData c = Card(id);
    PumtraData change;
    for (int i = 0, digits = n; i < 6; ++i, digits /= 3) {
      c.*kSeries[i] = kinds[digits % 3] + std::to_string(i);
      change.*kSeries[i] = kinds[2 - digits % 3] + std::to_string(i);
    }
    platform::Error err = Insert(c);
    ASSERT_EQ(err, nullptr) << id << ": " << ErrorText(err);
    change.WellID = "W9";
    err = engine_->Table(table_).Where("DYNA_ID=?", {std::string(id)}).Update(change);
    ASSERT_EQ(err, nullptr) << id << ": " << ErrorText(err);
    for (int i = 0; i < 6; ++i) c.*kSeries[i] = change.*kSeries[i];
    c.WellID = change.WellID;
    want.push_back(c);
  }
  utils::QueryMap query{{"order", "DYNA_ID"}};
  int64_t count = 0;
  std::vector<PumtraData> cards;
  platform::Error err = utils::FindAndCount(&count, &cards, &query, *engine_, table_);
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  EXPECT_EQ(count, combinations);
  ASSERT_EQ(cards.size(), want.size());
  for (size_t i = 0; i < cards.size(); ++i) ExpectSameCard(cards[i], want[i]);
}

TEST_P(OracleLikeStorageTest, RepeatedKeyIsAKeyViolationAndNotNullIsNot) {
  ASSERT_EQ(ErrorText(Insert(Card("k"))), "");
  platform::Error err = Insert(Card("k"));
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(platform::sql::IsKeyViolation(err)) << ErrorText(err);
  EXPECT_THAT(ErrorText(err), HasSubstr("ORA-00001"));
  err = Exec("INSERT INTO \"" + table_ + "\" (DYNA_ID) VALUES (:1)", {std::string("n")});
  ASSERT_NE(err, nullptr);
  EXPECT_FALSE(platform::sql::IsKeyViolation(err)) << ErrorText(err);
  EXPECT_THAT(ErrorText(err), HasSubstr("ORA-01400"));
}

// A session ended under a pooled connection fails the one statement that
// meets it, unretried; the connection is closed, and the next statement gets
// a new one. Ending a session on Oracle takes a privilege that a test user
// does not have, so this runs on the test driver only.
TEST_P(OracleLikeStorageTest, SessionKilledUnderAPooledConnection) {
  if (GetParam() == Backend::kOracle) GTEST_SKIP() << "ending a session needs ALTER SYSTEM";
  engine_->SetMaxOpenConns(1);
  ASSERT_EQ(ErrorText(Insert(Card("before"))), "");
  std::string pid;
  ASSERT_EQ(engine_->DB().Query("SELECT pg_backend_pid()", {},
                                [&](platform::sql::Rows& rows) -> platform::Error {
                                  if (rows.Next()) pid = rows.Text(0);
                                  return rows.Err();
                                }),
            nullptr);
  ASSERT_EQ(engine_->DB().GetStats().idle, 1);
  std::shared_ptr<platform::orm::Engine> killer;
  ASSERT_EQ(platform::orm::Engine::New("postgres", Env("PUMTRA_PG_URL"), &killer), nullptr);
  ASSERT_EQ(killer->DB().Exec("SELECT pg_terminate_backend(" + pid + ", 10000)", {}, nullptr),
            nullptr);
  EXPECT_EQ(killer->Close(), nullptr);

  platform::Error err = Insert(Card("during"));
  EXPECT_THAT(ErrorText(err), HasSubstr("ORA-03113: end-of-file on communication channel"));
  EXPECT_EQ(engine_->DB().GetStats().open, 0);
  bool found = true;
  Get("during", &found);
  EXPECT_FALSE(found);  // the insert was not retried
  Get("before", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(engine_->DB().GetStats().open, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, OracleLikeStorageTest,
                         ::testing::Values(Backend::kOracleLike, Backend::kOracle), BackendName);

}  // namespace
