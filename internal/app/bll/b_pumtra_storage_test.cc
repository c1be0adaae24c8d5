// The card operations on real databases (SQLite in a temporary file, and the
// PostgreSQL server named by PUMTRA_PG_URL, skipped when unset): date-times
// that could not be read back are refused before anything is stored, and a
// generated identifier that another process took is replaced by the next.
// The process runs in the zone Asia/Shanghai.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/bll/b_pumtra.h"
#include "internal/app/model/entity/e_pumtra.h"
#include "platform/json/codec.h"
#include "platform/orm/engine.h"
#include "tests/harness/service_process.h"

namespace app::bll {
namespace {

const bool kInUTCPlus8 = [] {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  return true;
}();

using tests::Database;

class PumtraStorageTest : public ::testing::TestWithParam<Database> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kInUTCPlus8);
    project_ =
        std::string("bll_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    project_ = project_.substr(0, project_.find('/'));
    table_ = project_ + "_pt";
    if (GetParam() == Database::kSqlite) {
      path_ = ::testing::TempDir() + "bll_" + std::to_string(getpid()) + "_" + table_ + ".db";
      std::remove(path_.c_str());
      tests::CreateCardTable(Database::kSqlite, path_, table_);
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_EQ(platform::orm::Engine::New("sqlite3", path_, &engine_), nullptr);
    } else {
      if (!tests::PostgresAvailable()) GTEST_SKIP() << "PUMTRA_PG_URL is not set";
      tests::DropCardTable(Database::kPostgres, "", table_);
      tests::CreateCardTable(Database::kPostgres, "", table_);
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_EQ(platform::orm::Engine::New("postgres", std::getenv("PUMTRA_PG_URL"), &engine_),
                nullptr);
    }
    bll_ = std::make_unique<Pumtra>(*engine_, "");
  }
  void TearDown() override {
    if (engine_) {
      EXPECT_EQ(engine_->Close(), nullptr);
    }
    if (!path_.empty()) std::remove(path_.c_str());
  }

  // A card decoded from a request body, as the handlers decode it.
  static entity::PumtraData Card(const std::string& body) {
    entity::PumtraData card;
    EXPECT_EQ(platform::json::Unmarshal(body, &card), nullptr) << body;
    return card;
  }

  // The identifiers of every stored card, as the list answers them.
  std::vector<std::string> StoredIDs() {
    int64_t count = 0;
    std::vector<entity::PumtraData> cards;
    EXPECT_EQ(bll_->Query(project_, "{}", &count, &cards), nullptr);
    std::vector<std::string> ids;
    for (const entity::PumtraData& c : cards) ids.push_back(c.DynaID);
    return ids;
  }

  std::string project_, table_, path_;
  std::shared_ptr<platform::orm::Engine> engine_;
  std::unique_ptr<Pumtra> bll_;
};

// Whether `card` can be answered: the JSON writer refuses years beyond 9999.
void ExpectAnswerable(const entity::PumtraData& card) {
  std::string json;
  EXPECT_EQ(platform::json::Marshal(card, &json), nullptr) << card.DynaID;
}

// Each instant is refused before anything is stored, or read back, alone and
// in the list, as the same instant; UTC+8 puts the last UTC hours of 9999 in
// the year 10000, and the year 1 there has the offset +08:05:43.
TEST_P(PumtraStorageTest, TimeOutsideFourDigitYearsRefusedElseReadBack) {
  struct Case {
    const char* time;
    const char* refusal;  // null: stored
  };
  const Case cases[] = {
      {"9999-12-31T23:59:59-23:59",
       "time超出范围:9999-12-31T23:59:59-23:59 is outside the years 0001-9999 in UTC or in local "
       "time"},
      {"0000-01-01T00:00:00+23:59",
       "time超出范围:0000-01-01T00:00:00+23:59 is outside the years 0001-9999 in UTC or in local "
       "time"},
      {"9999-12-31T23:59:59Z",
       "time超出范围:9999-12-31T23:59:59Z is outside the years 0001-9999 in UTC or in local time"},
      {"9999-12-31T23:59:59.999999+08:00", nullptr},  // the end of 9999 here
      {"0001-01-01T00:00:01Z", nullptr},
      {"0001-01-01T00:00:00Z", nullptr},  // the zero time, stored as null
  };
  std::map<std::string, platform::Time> stored;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string id = "t" + std::to_string(i);
    entity::PumtraData card = Card(R"({"id":")" + id + R"(","time":")" + c.time + R"("})");
    service::web::schema::InsertedIDResult inserted;
    platform::Error err = bll_->Create(project_, &card, &inserted);
    if (c.refusal) {
      ASSERT_NE(err, nullptr) << c.time;
      EXPECT_EQ(err->Text(), c.refusal);
      continue;
    }
    ASSERT_EQ(err, nullptr) << c.time << ": " << err->Text();
    ASSERT_EQ(platform::ParseRFC3339(c.time, &stored[id]), nullptr);
    entity::PumtraData got;
    ASSERT_EQ(bll_->Get(project_, id, &got), nullptr) << c.time;
    EXPECT_EQ(got.CheckDate.InUTC().FormatRFC3339Nano(), stored[id].InUTC().FormatRFC3339Nano());
    ExpectAnswerable(got);
  }
  int64_t count = 0;
  std::vector<entity::PumtraData> cards;
  ASSERT_EQ(bll_->Query(project_, "{}", &count, &cards), nullptr);
  EXPECT_EQ(count, static_cast<int64_t>(stored.size()));
  for (const entity::PumtraData& c : cards) {
    ASSERT_TRUE(stored.count(c.DynaID)) << c.DynaID;
    EXPECT_EQ(c.CheckDate.InUTC().FormatRFC3339Nano(),
              stored[c.DynaID].InUTC().FormatRFC3339Nano());
    ExpectAnswerable(c);
  }
}

TEST_P(PumtraStorageTest, UpdateRefusesTimesOutsideFourDigitYears) {
  entity::PumtraData card = Card(R"({"id":"u","time":"2023-01-02T03:04:05+08:00"})");
  service::web::schema::InsertedIDResult inserted;
  ASSERT_EQ(bll_->Create(project_, &card, &inserted), nullptr);
  const struct {
    const char* body;
    const char* refusal;
  } cases[] = {
      {R"({"time":"9999-12-31T23:59:59-23:59"})",
       "time超出范围:9999-12-31T23:59:59-23:59 is outside the years 0001-9999 in UTC or in local "
       "time"},
      {R"({"well_id":"W","create_time":"9999-12-31T23:59:59Z"})",
       "create_time超出范围:9999-12-31T23:59:59Z is outside the years 0001-9999 in UTC or in "
       "local time"},
  };
  for (const auto& c : cases) {
    platform::Error err = bll_->Update(project_, "u", Card(c.body));
    ASSERT_NE(err, nullptr) << c.body;
    EXPECT_EQ(err->Text(), c.refusal);
  }
  entity::PumtraData got;
  ASSERT_EQ(bll_->Get(project_, "u", &got), nullptr);
  EXPECT_EQ(got.CheckDate.FormatRFC3339Nano(), "2023-01-02T03:04:05+08:00");
  EXPECT_EQ(got.WellID, "");
}

// Identifiers handed out in turn by the substitute source below.
std::vector<std::string> next_ids;
size_t ids_made = 0;
std::string NextTestID() { return next_ids[ids_made++ % next_ids.size()]; }

TEST_P(PumtraStorageTest, GeneratedIdentifierTakenElsewhereIsReplaced) {
  for (const char* id : {"1700000000000000001", "1700000000000000002"}) {
    entity::PumtraData other;
    other.DynaID = id;
    ASSERT_EQ(engine_->Table(table_).Insert(other), nullptr);
  }
  bll_ = std::make_unique<Pumtra>(*engine_, "", NextTestID);
  next_ids = {"1700000000000000001", "1700000000000000002", "1700000000000000003"};
  ids_made = 0;
  entity::PumtraData card = Card(R"({"well_id":"W1"})");
  service::web::schema::InsertedIDResult inserted;
  ASSERT_EQ(bll_->Create(project_, &card, &inserted), nullptr);
  EXPECT_EQ(inserted.ID, "1700000000000000003");
  EXPECT_EQ(ids_made, 3u);
  entity::PumtraData got;
  ASSERT_EQ(bll_->Get(project_, "1700000000000000003", &got), nullptr);
  EXPECT_EQ(got.WellID, "W1");
}

TEST_P(PumtraStorageTest, IdentifierRetriesAreBoundedAndOnlyForGeneratedOnes) {
  entity::PumtraData other;
  other.DynaID = "1700000000000000001";
  other.WellID = "first";
  ASSERT_EQ(engine_->Table(table_).Insert(other), nullptr);
  bll_ = std::make_unique<Pumtra>(*engine_, "", NextTestID);
  next_ids = {"1700000000000000001"};

  // Always the taken identifier: the first insert and three more, then the
  // database's refusal.
  ids_made = 0;
  entity::PumtraData card = Card(R"({"well_id":"W1"})");
  service::web::schema::InsertedIDResult inserted;
  platform::Error generated = bll_->Create(project_, &card, &inserted);
  ASSERT_NE(generated, nullptr);
  EXPECT_EQ(ids_made, 4u);

  // A caller's identifier is never replaced: the same refusal at once.
  ids_made = 0;
  card = Card(R"({"id":"1700000000000000001","well_id":"W1"})");
  platform::Error given = bll_->Create(project_, &card, &inserted);
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(given->Text(), generated->Text());
  EXPECT_EQ(ids_made, 0u);

  // A failure that is not a taken identifier is not retried.
  ids_made = 0;
  card = Card(R"({"well_id":"W1"})");
  ASSERT_NE(bll_->Create("bll_absent", &card, &inserted), nullptr);
  EXPECT_EQ(ids_made, 1u);

  EXPECT_EQ(StoredIDs(), std::vector<std::string>{"1700000000000000001"});
  entity::PumtraData got;
  ASSERT_EQ(bll_->Get(project_, "1700000000000000001", &got), nullptr);
  EXPECT_EQ(got.WellID, "first");
}

// An insert that fails may have stored the card all the same (a commit
// whose sync failed; here a trigger that refuses the card once its row is
// in): only a taken identifier is tried again, so that one create stores
// one card at most.
TEST_P(PumtraStorageTest, FailureOtherThanATakenIdentifierIsNotTriedAgain) {
  if (GetParam() != Database::kSqlite) GTEST_SKIP() << "a failed statement keeps no row there";
  int64_t n = 0;
  ASSERT_EQ(engine_->DB().Exec("CREATE TRIGGER refuse AFTER INSERT ON \"" + table_ +
                                   "\" WHEN NEW.WELL_ID = 'stored' "
                                   "BEGIN SELECT RAISE(FAIL, 'stored, then refused'); END",
                               {}, &n),
            nullptr);
  entity::PumtraData card = Card(R"({"well_id":"stored"})");
  service::web::schema::InsertedIDResult inserted;
  platform::Error err = bll_->Create(project_, &card, &inserted);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(), "stored, then refused");
  EXPECT_EQ(StoredIDs(), std::vector<std::string>{card.DynaID});
}

INSTANTIATE_TEST_SUITE_P(Databases, PumtraStorageTest,
                         ::testing::Values(Database::kSqlite, Database::kPostgres),
                         [](const ::testing::TestParamInfo<Database>& info) {
                           return info.param == Database::kSqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace app::bll
