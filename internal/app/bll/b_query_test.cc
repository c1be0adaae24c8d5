// The query document translation: the query map each document gives, and the
// documents it refuses. No database is needed.
#include "internal/app/bll/b_query.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/app/model/entity/e_pumtra.h"
#include "platform/time/time.h"

namespace app::bll {
namespace {

using utils::QueryList;
using utils::QueryMap;
using utils::QueryObject;
using utils::QueryValue;

// The name becomes the test's name through the generator at the end of the instantiation, so it
// must be unique and made only of letters, digits and underscores.
struct Case {
  const char* name;
  const char* query;
  QueryMap want;  // without "model", which every translation holds
};

// Fraction digits of a "time" operand arrive as nanoseconds: ".5" is 500000000.
platform::Time Local(int y, int mo, int d, int h, int mi, int s, int nanos = 0) {
  return platform::Time::Local(y, mo, d, h, mi, s, nanos);
}

class TranslateQueryTest : public ::testing::TestWithParam<Case> {};

// The map must hold a "model" entry that is a true QueryModel and formats like a zero-valued
// PumtraData. The entry is then erased, so the expected maps can leave it out while every other
// key must match exactly.
TEST_P(TranslateQueryTest, GivesQueryMap) {
  const Case& c = GetParam();
  QueryMap got;
  platform::Error err = TranslateQuery(c.query, &got);
  // The streamed message is built only when the assertion fails, that is, when err is non-null.
  ASSERT_EQ(err, nullptr) << err->Text();
  ASSERT_TRUE(got.count("model"));
  const utils::QueryModel* model = got["model"].get<utils::QueryModel>();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(*model);
  EXPECT_EQ(model->FormatRecord(true), app::entity::FormatValue(app::entity::PumtraData{}, true));
  got.erase("model");
  // On a mismatch both maps are printed whole, because the equality failure alone does not show
  // which key differs.
  EXPECT_EQ(got, c.want) << "got " << utils::FormatValue(got, true) << "\nwant "
                         << utils::FormatValue(c.want, true);
}

// "skip" without "limit" adds nothing. Projection keeps document order and adds only keys whose
// value is the number 1 (1.0 counts; true, 2, 0, -1 and "1" do not). "id" maps to DYNA_ID, which
// is then added again at the end. A filter that gives no condition still yields a where list
// holding one empty text. Sort takes only "time" with 1 or -1; any other sort gives an empty
// order. Page values keep their decoded kind, and 1e-400 decodes to 0.
INSTANTIATE_TEST_SUITE_P(
    Documents, TranslateQueryTest,
    ::testing::Values(
        Case{"Null", "null", {}}, Case{"Empty", "{}", {}},
        Case{"UnknownMembersIgnored", R"({"foo":1,"skip":20})", {}},
        // Projection: number 1 of a known key; DYNA_ID always last.
        Case{"Projection",
             R"({"project":{"well_id":1,"cc1":1}})",
             {{"fields", "WELL_ID,FREQUENCY,DYNA_ID"}}},
        Case{"ProjectionSkipsOtherValuesAndKeys",
             R"({"project":{"well_id":true,"cc1":2,"cc2":0,"count":-1,)"
             R"("zdjg":"1","foo":1,"llpl":1.0}})",
             {{"fields", "LLPL,DYNA_ID"}}},
        Case{"ProjectionNotObject", R"({"project":"x"})", {{"fields", "DYNA_ID"}}},
        Case{"ProjectionIdTwice", R"({"project":{"id":1}})", {{"fields", "DYNA_ID,DYNA_ID"}}},
        // Equality filters: text and number arguments in condition order.
        Case{"Equality",
             R"({"filter":{"well_id":"W1","cc1":5}})",
             {{"where", QueryList{"WELL_ID=? AND FREQUENCY=?", "W1", 5.0}}}},
        Case{"TimeRange",
             R"({"filter":{"time":{"$gte":"2023-01-02 08:00:00","$lte":"2023-01-03 9:30:15.5"}}})",
             {{"where", QueryList{"CHECK_DATE>=? AND CHECK_DATE<=?", Local(2023, 1, 2, 8, 0, 0),
                                  Local(2023, 1, 3, 9, 30, 15, 500000000)}}}},
        Case{"TimeTextIsEquality",
             R"({"filter":{"time":"2023-01-02"}})",
             {{"where", QueryList{"CHECK_DATE=?", "2023-01-02"}}}},
        Case{"OnlyTimeParsesDates",
             R"({"filter":{"create_time":{"$gte":"yesterday"}}})",
             {{"where", QueryList{"DYNA_CREATE_TIME>=?", "yesterday"}}}},
        Case{"RegexPrefix",
             R"({"filter":{"well_name":{"$regex":"A_1"}}})",
             {{"where", QueryList{"WELL_NAME like ?", "A_1%"}}}},
        Case{"OperatorOperandAsDecoded",
             R"({"filter":{"cc1":{"$gte":1,"$lte":[2]}}})",
             {{"where", QueryList{"FREQUENCY>=? AND FREQUENCY<=?", 1.0, QueryList{2.0}}}}},
        Case{"LaterDuplicateWins",
             R"({"filter":{"well_id":"a","well_id":"b"}})",
             {{"where", QueryList{"WELL_ID=?", "b"}}}},
        Case{"SkippedFilterValues",
             R"({"filter":{"well_id":true,"$or":[],"zdjg":null}})",
             {{"where", QueryList{""}}}},
        Case{"FilterNotObject", R"({"filter":"x"})", {{"where", QueryList{""}}}},
        Case{"FilterEmpty", R"({"filter":{}})", {{"where", QueryList{""}}}},
        // Names the field map lacks leave their part empty; the database refuses.
        Case{"UnknownName", R"({"filter":{"foo":"x"}})", {{"where", QueryList{"=?", "x"}}}},
        Case{"UnknownOperator",
             R"({"filter":{"cc1":{"$gt":1}}})",
             {{"where", QueryList{"FREQUENCY?", 1.0}}}},
        // Every name is looked up in the same field map: a field key where an
        // operator stands gives its column, an operator where a key stands
        // its SQL text.
        Case{"FieldKeyAsOperator",
             R"({"filter":{"cc1":{"well_id":1}}})",
             {{"where", QueryList{"FREQUENCYWELL_ID?", 1.0}}}},
        Case{"OperatorAsName",
             R"({"filter":{"$regex":"x","$gte":{"$lte":2}}})",
             {{"where", QueryList{" like =? AND >=<=?", "x", 2.0}}}},
        // Sort on the acquisition time only.
        Case{"SortDesc", R"({"sort":{"time":-1}})", {{"order", "CHECK_DATE DESC"}}},
        Case{"SortAscOthersIgnored",
             R"({"sort":{"time":1,"cc1":-1}})",
             {{"order", "CHECK_DATE ASC"}}},
        Case{"SortOtherDirection", R"({"sort":{"time":2}})", {{"order", ""}}},
        Case{"SortOtherField", R"({"sort":{"cc1":1}})", {{"order", ""}}},
        Case{"SortEmpty", R"({"sort":{}})", {{"order", ""}}},
        Case{"SortTimeText", R"({"sort":{"time":"-1"}})", {{"order", ""}}},
        // Page values as decoded, skip 0 by default.
        Case{"Limit", R"({"limit":10})", {{"limit", QueryList{10.0, 0.0}}}},
        Case{"LimitSkip", R"({"limit":10,"skip":20})", {{"limit", QueryList{10.0, 20.0}}}},
        Case{"LimitText", R"({"limit":"10"})", {{"limit", QueryList{"10", 0.0}}}},
        Case{"LimitUnderflowsToZero", R"({"limit":1e-400})", {{"limit", QueryList{0.0, 0.0}}}},
        Case{"WithCount", R"({"withCount":true})", {{"withCount", true}}},
        Case{"WithCountObject",
             R"({"withCount":{"a":1}})",
             {{"withCount", QueryObject{{"a", 1.0}}}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// want_prefix must match the start of the error text; what follows it is not checked.
struct Refusal {
  const char* name;
  const char* query;
  const char* want_prefix;
};

class TranslateQueryRefusalTest : public ::testing::TestWithParam<Refusal> {};

// A refused document must leave the map empty, even one refused in its filter after other members
// were already read.
TEST_P(TranslateQueryRefusalTest, Fails) {
  const Refusal& c = GetParam();
  QueryMap got;
  platform::Error err = TranslateQuery(c.query, &got);
  ASSERT_NE(err, nullptr);
  // rfind starting at position 0 can only find the prefix at 0, so this is a starts-with check;
  // any other result is npos.
  EXPECT_EQ(err->Text().rfind(c.want_prefix, 0), 0u) << err->Text();
  EXPECT_TRUE(got.empty());
}

// Decoding errors come before any translation, and the top level must be an object. A number out
// of the double range is refused even inside an ignored member such as "foo". Inside a top-level
// array, the array itself is reported first. Each operand of "time" must be a full "date time"
// text, including under "$regex"; a number or null is refused rather than bound.
INSTANTIATE_TEST_SUITE_P(
    Documents, TranslateQueryRefusalTest,
    ::testing::Values(
        Refusal{"Empty", "", "unexpected end of JSON input"},
        Refusal{"Blank", " \n\t", "unexpected end of JSON input"},
        Refusal{"Truncated", R"({"limit":)", "unexpected end of JSON input"},
        Refusal{"NotJSON", "limit=10", "invalid character 'l'"},
        Refusal{"TrailingData", "{} {}", "invalid character '{' after top-level value"},
        Refusal{"Array", "[]", "json: cannot unmarshal array"},
        Refusal{"String", R"("x")", "json: cannot unmarshal string"},
        Refusal{"Number", "1", "json: cannot unmarshal number"},
        Refusal{"Bool", "true", "json: cannot unmarshal bool"},
        // Numbers beyond the float64 range, wherever they stand in an object.
        Refusal{"NumberBeyondFloat64", R"({"limit":1e400})",
                "json: cannot unmarshal number 1e400 into Go value of type float64"},
        Refusal{"NumberBeyondFloat64InFilter", R"({"filter":{"cc1":{"$lte":-2e308}}})",
                "json: cannot unmarshal number -2e308 into Go value of type float64"},
        Refusal{"NumberBeyondFloat64Ignored", R"({"foo":[0,1E+999]})",
                "json: cannot unmarshal number 1E+999 into Go value of type float64"},
        Refusal{"ArrayWithNumberBeyondFloat64", "[1e400]", "json: cannot unmarshal array"},
        Refusal{"DateOnly", R"({"filter":{"time":{"$gte":"2023-01-02"}}})", "time格式错误:"},
        Refusal{"DateTimeWithT", R"({"filter":{"time":{"$gte":"2023-01-02T08:00:00"}}})",
                "time格式错误:"},
        Refusal{"MonthOutOfRange", R"({"filter":{"time":{"$lte":"2023-13-02 08:00:00"}}})",
                "time格式错误:"},
        Refusal{"TrailingZone", R"({"filter":{"time":{"$lte":"2023-01-02 08:00:00Z"}}})",
                "time格式错误:"},
        Refusal{"TimeRegexParsesTime", R"({"filter":{"time":{"$regex":"2023"}}})", "time格式错误:"},
        // Operands that are not texts would leave a placeholder without its
        // argument; they are refused.
        Refusal{"TimeOperandNumber", R"({"filter":{"time":{"$gte":1672617600}}})", "time格式错误:"},
        Refusal{"TimeOperandNull", R"({"filter":{"time":{"$lte":null}}})", "time格式错误:"},
        Refusal{"RegexOperandNumber", R"({"filter":{"well_name":{"$regex":1}}})",
                "$regex格式错误:"},
        Refusal{"RegexOperandList", R"({"filter":{"well_name":{"$regex":["A"]}}})",
                "$regex格式错误:"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The translation keeps the operators' SQL texts with their rules; the field
// map holds them too, and both must give the same text.
TEST(TranslateQueryTest, OperatorTextsAreTheFieldMaps) {
  // Only the first element of where is compared, so the "%" that "$regex" adds to its argument
  // plays no part here.
  for (const char* op : {"$lte", "$gte", "$regex"}) {
    SCOPED_TRACE(op);
    QueryMap got;
    // For "$gte" this gives {"filter":{"well_name":{"$gte":"A"}}}.
    const std::string query = std::string(R"({"filter":{"well_name":{")") + op + R"(":"A"}}})";
    ASSERT_EQ(TranslateQuery(query, &got), nullptr);
    const QueryList* where = got["where"].get<QueryList>();
    ASSERT_NE(where, nullptr);
    ASSERT_FALSE(where->empty());
    // The expected text is the column, then the text `M` gives for the operator, then the
    // placeholder.
    EXPECT_EQ(where->front(), QueryValue("WELL_NAME" + app::entity::M[op] + "?"));
  }
}

// A stale key already in the map must be gone afterwards: the document has no "sort", so an
// "order" entry could only have been kept from before.
TEST(TranslateQueryTest, MapIsReplacedNotMerged) {
  QueryMap got{{"order", "stale"}};
  ASSERT_EQ(TranslateQuery(R"({"limit":1})", &got), nullptr);
  EXPECT_FALSE(got.count("order"));
  EXPECT_TRUE(got.count("limit"));
}

}  // namespace
}  // namespace app::bll
