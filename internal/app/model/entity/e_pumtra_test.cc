#include "internal/app/model/entity/e_pumtra.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "internal/app/swagger/swagger.h"
#include "platform/fmt/format.h"
#include "platform/json/codec.h"
#include "platform/json/parse.h"
#include "platform/json/value.h"
#include "platform/orm/engine.h"
#include "platform/orm/recording_driver_test.h"

namespace app::entity {
namespace {

TEST(FieldMapTest, LookupsAreExactAndMissingKeysGiveEmptyText) {
  EXPECT_EQ(M.size(), 29u);
  EXPECT_EQ(M["id"], "DYNA_ID");
  EXPECT_EQ(M["zdjg"], "ZDJG");
  EXPECT_EQ(M["$regex"], " like ");
  EXPECT_EQ(M["$lte"], "<=");
  for (const char* missing : {"$gt", "ID", "DYNA_ID", ""}) {
    EXPECT_EQ(M[missing], "") << missing;
    EXPECT_FALSE(M.contains(missing)) << missing;
  }
  EXPECT_EQ((M.begin() + 15)->first, "$lte");  // insertion order kept
}

TEST(PumtraJSONTest, EmptyRecordWritesOnlyTheTwoDateTimes) {
  std::string text;
  ASSERT_EQ(platform::json::Marshal(PumtraData(), &text), nullptr);
  EXPECT_EQ(text, R"({"time":"0001-01-01T00:00:00Z","create_time":"0001-01-01T00:00:00Z"})");
}

TEST(PumtraJSONTest, MembersInFieldOrderAtThirtyTwoBitWidth) {
  PumtraData c;
  c.DynaID = "1";
  c.Frequency = 3.14f;
  c.Balance = 0;
  c.ZDJG = "";
  c.CYLV = 0.1f;
  c.CheckDate = platform::Time::FromUnix(1672599845, 0, 8 * 3600);
  std::string text;
  ASSERT_EQ(platform::json::Marshal(c, &text), nullptr);
  EXPECT_EQ(text, R"({"id":"1","cc1":3.14,"time":"2023-01-02T03:04:05+08:00",)"
                  R"("create_time":"0001-01-01T00:00:00Z","cylv":0.1})");
}

TEST(PumtraJSONTest, DecodingRules) {
  PumtraData c;
  ASSERT_EQ(platform::json::Unmarshal(
                R"({"TIME":"2023-01-02T03:04:05+08:00","foo":1,"entryId":16777217,"cc1":3.14,)"
                R"("well_id":null,"zdjg":"x"})",
                &c),
            nullptr);
  EXPECT_EQ(c.CheckDate.OffsetSeconds(), 8 * 3600);
  EXPECT_EQ(c.CheckDate.UnixSeconds(), 1672599845);
  EXPECT_EQ(c.EntryID, 16777216.0f);
  EXPECT_EQ(c.Frequency, 3.14f);
  EXPECT_EQ(c.WellID, "");
  EXPECT_EQ(c.ZDJG, "x");

  for (const char* bad :
       {R"({"time":"2023-01-02 03:04:05"})", R"({"cc1":1e39})", R"({"cc1":"3"})", R"({"id":5})"}) {
    PumtraData d;
    EXPECT_NE(platform::json::Unmarshal(bad, &d), nullptr) << bad;
  }
}

TEST(PumtraFormatTest, PlusVPrintsFieldNamesInOrder) {
  PumtraData c;
  c.DynaID = "1";
  c.WellID = "W";
  c.Frequency = 3.5f;
  std::string s = platform::Format("%+v", c);
  EXPECT_EQ(s.substr(0, 62), "{DynaID:1 WellID:W WellName: NodeID: EntryID:0 DeviceID:0 Freq");
  EXPECT_NE(s.find(" Frequency:3.5 Stroke:0 "), std::string::npos);
  EXPECT_NE(s.find(" CheckDate:0001-01-01 00:00:00 +0000 UTC DynaCreateTime:"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 14), " CYLV:0 ZDJG:}");
  EXPECT_EQ(platform::Format("%v", c).substr(0, 8), "{1 W   0");
}

TEST(PumtraStatementsTest, OracleInsertNamesAllColumnsInFieldOrder) {
  std::shared_ptr<platform::orm::testing::RecordingDriver> driver;
  auto engine = platform::orm::testing::RecordingEngine(platform::orm::OracleDialect(), &driver);
  PumtraData c;
  c.DynaID = "1";
  ASSERT_EQ(engine->Table("default_pt").Insert(c), nullptr);
  EXPECT_EQ(driver->log().back().sql,
            "INSERT INTO \"default_pt\" (\"DYNA_ID\",\"WELL_ID\",\"WELL_NAME\",\"NODE_ID\","
            "\"ENTRYID\",\"DEVICEID\",\"FREQUENCY\",\"STROKE\",\"DYNA_POINTS\",\"CHECK_DATE\","
            "\"DYNA_CREATE_TIME\",\"DISPLACEMENT\",\"DISP_LOAD\",\"DISP_CURRENT\","
            "\"ACTIVE_POWER\",\"REACTIVE_POWER\",\"POWER_FACTOR\",\"SUSP_MAX_LOAD\","
            "\"SUSP_MIN_LOAD\",\"UPGOING_MAX_CURRENT\",\"DOWNGOING_MAX_CURRENT\",\"BALANCE\","
            "\"LLPL\",\"CYL\",\"CYLV\",\"ZDJG\") VALUES (:1,:2,:3,:4,:5,:6,:7,:8,:9,:10,:11,:12,"
            ":13,:14,:15,:16,:17,:18,:19,:20,:21,:22,:23,:24,:25,:26)");
  EXPECT_EQ(driver->log().back().args[9], platform::sql::Value(platform::sql::Null{}));
}

// The table definitions under schema/ and the API description spell the
// columns and keys again, for operators and clients; a field added to the
// record and not to them, or the other way round, fails here.
std::set<std::string> FieldNames(std::string_view PumtraField::*name) {
  std::set<std::string> names;
  for (const PumtraField& field : PumtraFields()) names.emplace(field.*name);
  return names;
}

// The column names of the CREATE TABLE statement of `ddl`, one a line.
std::set<std::string> CreatedColumns(std::istream& ddl) {
  std::set<std::string> columns;
  bool in_table = false;
  for (std::string line; std::getline(ddl, line);) {
    if (line.starts_with("CREATE TABLE")) {
      in_table = true;
    } else if (in_table && line.starts_with(")")) {
      break;
    } else if (in_table) {
      std::string name;
      std::istringstream(line) >> name;
      std::erase(name, '"');
      columns.insert(name);
    }
  }
  return columns;
}

TEST(PumtraFieldsTest, EverySchemaCreatesTheColumns) {
  const char* source = std::getenv("PUMTRA_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "PUMTRA_SOURCE_DIR is not set";
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(source) / "schema")) {
    if (entry.path().extension() != ".sql") continue;
    ++files;
    std::ifstream ddl(entry.path());
    EXPECT_EQ(CreatedColumns(ddl), FieldNames(&PumtraField::column)) << entry.path();
  }
  EXPECT_GT(files, 0);
}

TEST(PumtraFieldsTest, APIDescriptionDefinesTheKeys) {
  platform::json::Value doc;
  ASSERT_EQ(platform::json::Parse(swagger::s().ReadDoc(), &doc), nullptr);
  const platform::json::Value* definitions = doc.Find("definitions");
  ASSERT_NE(definitions, nullptr);
  const platform::json::Value* card = definitions->Find("entity.PumtraData");
  ASSERT_NE(card, nullptr);
  const platform::json::Value* properties = card->Find("properties");
  ASSERT_NE(properties, nullptr);
  std::set<std::string> keys;
  for (const auto& member : properties->object()) keys.insert(member.first);
  EXPECT_EQ(keys, FieldNames(&PumtraField::key));
}

}  // namespace
}  // namespace app::entity
