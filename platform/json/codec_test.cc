/*
 * Tests the JSON codec against Go's encoding/json behaviour, using two kinds of record.
 * entity::PumtraData takes its keys and omitempty flags from a JSONFields table found by ADL. The
 * config records are listed with Boost.Describe, so their member names serve as keys. Each test
 * feeds text or values through Marshal, MarshalIndent, Unmarshal or DecodeFirst and compares the
 * output and error text with Go's exact wording. Many tests reuse one target across calls, so they
 * check what a later call leaves untouched as well as what it writes.
 */
#include "platform/json/codec.h"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/fault.h"

// Records in a namespace of their own so that type errors show Go's
// "package.Type" form.
namespace entity {

// Encoding follows the field table's order, not this one. A zero CheckDate is still written
// despite kOmitEmpty, as the first test shows.
struct PumtraData {
  std::string DynaID;
  std::string WellID;
  float EntryID = 0;
  float Frequency = 0;
  platform::Time CheckDate;
  std::string Name;
  std::string NameUpper;
  std::vector<std::string> Tags;
  int64_t Count = 0;
};

// The static table is built on the first call and then shared. Name and NameUpper differ only in
// key case, which decides where a case-insensitive key lands. Count alone lacks kOmitEmpty, so it
// is written even as zero.
const platform::json::Fields<PumtraData>& JSONFields(const PumtraData*) {
  using platform::json::Field;
  using platform::json::kOmitEmpty;
  static const platform::json::Fields<PumtraData> fields(
      Field("id", &PumtraData::DynaID, kOmitEmpty),
      Field("well_id", &PumtraData::WellID, kOmitEmpty),
      Field("entryId", &PumtraData::EntryID, kOmitEmpty),
      Field("cc1", &PumtraData::Frequency, kOmitEmpty),
      Field("time", &PumtraData::CheckDate, kOmitEmpty),
      Field("name", &PumtraData::Name, kOmitEmpty),
      Field("Name", &PumtraData::NameUpper, kOmitEmpty),
      Field("tags", &PumtraData::Tags, kOmitEmpty), Field("count", &PumtraData::Count));
  return fields;
}

}  // namespace entity

namespace config {

// Keys are the member names. The optional vectors tell an absent key (nullopt, encoded as null)
// from a present but empty list (encoded as []).
struct Section {
  bool Enable = false;
  std::optional<std::vector<std::string>> AllowOrigins;
  std::optional<std::vector<std::string>> AllowMethods;
  int64_t Port = 0;
};
BOOST_DESCRIBE_STRUCT(Section, (), (Enable, AllowOrigins, AllowMethods, Port))

struct Config {
  std::string RunMode;
  Section HTTP;
  // Extra and Empty encode as {} and [] when empty, never as null, as the described-record test
  // shows.
  std::map<std::string, int> Extra;
  std::vector<int> Empty;
};
BOOST_DESCRIBE_STRUCT(Config, (), (RunMode, HTTP, Extra, Empty))

}  // namespace config

namespace platform::json {
namespace {

using entity::PumtraData;

// Maps a null Error to "ok", so success and failure compare as one string.
std::string ErrorOf(const Error& err) { return err ? err->Text() : "ok"; }

TEST(Codec, FieldTableEncodesInOrderAndOmitsEmpty) {
  std::string out;
  ASSERT_EQ(Marshal(PumtraData{}, &out), nullptr);
  EXPECT_EQ(out, R"({"time":"0001-01-01T00:00:00Z","count":0})");

  PumtraData card;
  card.DynaID = "17";
  card.Frequency = 3.14f;
  card.CheckDate = Time::FromUnix(1672628645, 0, 8 * 3600);
  card.Tags = {"<a>"};
  ASSERT_EQ(Marshal(std::vector<PumtraData>{card}, &out), nullptr);
  EXPECT_EQ(out, R"([{"id":"17","cc1":3.14,"time":"2023-01-02T11:04:05+08:00",)"
                 R"("tags":["\u003ca\u003e"],"count":0}])");
  ASSERT_EQ(Marshal(std::vector<PumtraData>{}, &out), nullptr);
  EXPECT_EQ(out, "[]");
}

TEST(Codec, DecodeMatchesKeysExactlyThenWithoutCase) {
  PumtraData card;
  // "ID" and "WELL_ID" have no exact key, so they match "id" and "well_id" without case. "NAME"
  // matches both name keys that way, and the first in the table takes it. The unknown "foo" is
  // skipped along with its nested value.
  ASSERT_EQ(Unmarshal(R"({"ID":"a","WELL_ID":"w","NAME":"n1","foo":[1,{"x":2}]})", &card), nullptr);
  EXPECT_EQ(card.DynaID, "a");
  EXPECT_EQ(card.WellID, "w");
  EXPECT_EQ(card.Name, "n1");  // the first field that matches without case
  EXPECT_EQ(card.NameUpper, "");
  // The same card is decoded again: "Name" matches NameUpper exactly, Name keeps "n1" from before,
  // and the time keeps its +08:00 offset.
  ASSERT_EQ(Unmarshal(R"({"Name":"n2","TIME":"2023-01-02T03:04:05+08:00"})", &card), nullptr);
  EXPECT_EQ(card.NameUpper, "n2");  // the exact match wins
  EXPECT_EQ(card.Name, "n1");
  EXPECT_EQ(card.CheckDate.FormatRFC3339Nano(), "2023-01-02T03:04:05+08:00");
  EXPECT_EQ(card.CheckDate.OffsetSeconds(), 8 * 3600);
}

TEST(Codec, NullLeavesValuesAndTrailingDataRules) {
  PumtraData card;
  card.WellID = "w";
  card.Frequency = 2;
  card.CheckDate = Time::FromUnix(5, 0, 0);
  // A null member leaves the field as it was, and a top-level null leaves the whole record as it
  // was.
  ASSERT_EQ(Unmarshal(R"({"well_id":null,"cc1":null,"time":null})", &card), nullptr);
  EXPECT_EQ(card.WellID, "w");
  EXPECT_EQ(card.Frequency, 2);
  EXPECT_EQ(card.CheckDate, Time::FromUnix(5, 0, 0));
  ASSERT_EQ(Unmarshal(" null ", &card), nullptr);
  EXPECT_EQ(card.WellID, "w");

  // Trailing "{}" is a syntax error for Unmarshal, which then writes nothing. DecodeFirst reads
  // only the first value, so it succeeds and assigns "x".
  EXPECT_EQ(ErrorOf(Unmarshal(R"({"well_id":"x"} {})", &card)),
            "invalid character '{' after top-level value");
  EXPECT_EQ(card.WellID, "w");  // nothing is decoded from a text that does not parse
  EXPECT_EQ(ErrorOf(DecodeFirst(R"({"well_id":"x"} {})", &card)), "ok");
  EXPECT_EQ(card.WellID, "x");
  // Empty input gives "EOF" to DecodeFirst but "unexpected end of JSON input" to Unmarshal.
  EXPECT_EQ(ErrorOf(DecodeFirst("", &card)), "EOF");
  EXPECT_EQ(ErrorOf(Unmarshal("", &card)), "unexpected end of JSON input");
}

TEST(Codec, Float32FieldsRoundAndRefuseOutOfRange) {
  PumtraData card;
  // 16777217 is 2^24 + 1, which float32 cannot hold, so it rounds to 16777216. The value is
  // written back as 16777216 and 3.14 as 3.14.
  ASSERT_EQ(Unmarshal(R"({"entryId":16777217,"cc1":3.14})", &card), nullptr);
  EXPECT_EQ(card.EntryID, 16777216.0f);
  EXPECT_EQ(card.Frequency, 3.14f);
  std::string out;
  ASSERT_EQ(Marshal(card, &out), nullptr);
  EXPECT_NE(out.find(R"("entryId":16777216,"cc1":3.14,)"), std::string::npos) << out;

  // An out-of-range number is a type error that quotes the number as written, while a tiny one
  // silently becomes zero. A double overflows too, at 1e400.
  EXPECT_EQ(ErrorOf(Unmarshal(R"({"cc1":1e+40})", &card)),
            "json: cannot unmarshal number 1e+40 into Go struct field PumtraData.cc1 of type "
            "float32");
  ASSERT_EQ(Unmarshal(R"({"cc1":1e-50})", &card), nullptr);  // underflow is zero
  EXPECT_EQ(card.Frequency, 0);
  double d = 0;
  EXPECT_EQ(ErrorOf(Unmarshal("1e400", &d)),
            "json: cannot unmarshal number 1e400 into Go value of type float64");
}

TEST(Codec, WrongKindsAreTypeErrorsAndDecodingGoesOn) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"well_id":1.5})",
       "json: cannot unmarshal number into Go struct field PumtraData.well_id of type string"},
      {R"({"cc1":"x"})",
       "json: cannot unmarshal string into Go struct field PumtraData.cc1 of type float32"},
      {R"({"tags":{}})",
       "json: cannot unmarshal object into Go struct field PumtraData.tags of type []string"},
      {R"({"tags":[true]})",
       "json: cannot unmarshal bool into Go struct field PumtraData.tags of type string"},
      {R"({"count":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field PumtraData.count of type int64"},
      {R"({"count":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into Go struct field "
       "PumtraData.count of type int64"},
      {"[]", "json: cannot unmarshal array into Go value of type entity.PumtraData"},
      {R"("x")", "json: cannot unmarshal string into Go value of type entity.PumtraData"},
      {R"({"time":5})", "Time.UnmarshalJSON: input is not a JSON string"},
      {R"({"time":"2023-01-02 03:04:05"})",
       "parsing time \"2023-01-02 03:04:05\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\" 03:04:05\" as \"T\""},
  };
  // Each case starts from a fresh card. Only range and integer errors quote the number, and the
  // two Time errors use Time's own wording instead of the codec's.
  for (const Case& c : cases) {
    PumtraData card;
    EXPECT_EQ(ErrorOf(Unmarshal(c.text, &card)), c.error) << c.text;
  }

  // The first type error is kept; later members are still decoded.
  PumtraData card;
  // cc1's type error is reported, well_id's later one is not, and id and entryId are still decoded
  // after both.
  EXPECT_EQ(ErrorOf(Unmarshal(R"({"cc1":"x","well_id":7,"id":"a","entryId":2})", &card)),
            "json: cannot unmarshal string into Go struct field PumtraData.cc1 of type float32");
  EXPECT_EQ(card.DynaID, "a");
  EXPECT_EQ(card.EntryID, 2);
  // A date-time that does not parse stops decoding at once.
  EXPECT_NE(Unmarshal(R"({"time":"x","id":"b"})", &card), nullptr);
  // The bad time stops decoding, so "b" never reaches DynaID and the value from the previous call
  // stays.
  EXPECT_EQ(card.DynaID, "a");
}

// A float32 field takes what rounds to a finite float32, as Go's
// strconv.ParseFloat(text, 32); anything beyond is a type error naming the
// number as written.
TEST(Codec, Float32RangeEdges) {
  // 3.4028235e38 rounds to float32's largest finite value, while 3.4028236e38 lies past the
  // halfway point above it and would round to infinity. 1e-46 is below half the smallest
  // subnormal, so it becomes zero.
  struct Case {
    std::string number;
    std::string error;  // "ok" when accepted
  } cases[] = {
      {"3.4028235e38", "ok"},
      {"-3.4028235e+38", "ok"},
      {"3.4028236e38",
       "json: cannot unmarshal number 3.4028236e38 into Go struct field "
       "PumtraData.cc1 of type float32"},
      {"-1E39",
       "json: cannot unmarshal number -1E39 into Go struct field PumtraData.cc1 of "
       "type float32"},
      {"1e-46", "ok"},  // underflows to zero
  };
  for (const Case& c : cases) {
    PumtraData card;
    EXPECT_EQ(ErrorOf(Unmarshal(R"({"cc1":)" + c.number + "}", &card)), c.error) << c.number;
  }
}

// Decoding runs in one pass with the reading, yet the outcome is Go's, whose
// decoder checks the whole value before it decodes: a syntax error anywhere
// outranks every decoding error and leaves the target untouched.
TEST(Codec, SyntaxErrorsOutrankDecodingErrorsFoundEarlier) {
  // Expected Time error for "bad", used where DecodeFirst reaches the time member before any
  // syntax error.
  const std::string bad_time =
      R"(parsing time "bad" as "2006-01-02T15:04:05Z07:00": cannot parse "bad" as "2006")";
  struct Case {
    std::string text;
    // The error and the target's well_id afterwards (it starts as "w"), for
    // Unmarshal and for DecodeFirst.
    std::string unmarshal_error, unmarshal_well_id;
    // DynaID is checked to stay empty in every case, because "id" is either absent or comes after
    // an error that stops decoding.
    std::string first_error, first_well_id;
  } cases[] = {
      {"[1,1,x]", "invalid character 'x' looking for beginning of value", "w",
       "invalid character 'x' looking for beginning of value", "w"},
      {R"({"well_id":"a","cc1":"x","tags":[1,)", "unexpected end of JSON input", "w",
       "unexpected EOF", "w"},
      {R"({"well_id":"a","time":"bad","foo":{"x":[1,}})",
       "invalid character '}' looking for beginning of value", "w",
       "invalid character '}' looking for beginning of value", "w"},
      {R"({"well_id":"a","time":"bad","foo":{"x":[1]}} x)",
       "invalid character 'x' after top-level value", "w", bad_time, "a"},
      {R"({"well_id":"a","time":5,"id":"b"})", "Time.UnmarshalJSON: input is not a JSON string",
       "a", "Time.UnmarshalJSON: input is not a JSON string", "a"},
      {R"({"cc1":"x","well_id":"a"} )",
       "json: cannot unmarshal string into Go struct field PumtraData.cc1 of type float32", "a",
       "json: cannot unmarshal string into Go struct field PumtraData.cc1 of type float32", "a"},
  };
  // Case 4 differs between the two calls. Unmarshal sees the trailing "x" and leaves "w".
  // DecodeFirst ignores the trailing text, returns the time error, and keeps well_id "a", which
  // was decoded before that error. Truncated input reads "unexpected EOF" under DecodeFirst.
  for (const Case& c : cases) {
    PumtraData card;
    card.WellID = "w";
    EXPECT_EQ(ErrorOf(Unmarshal(c.text, &card)), c.unmarshal_error) << c.text;
    EXPECT_EQ(card.WellID, c.unmarshal_well_id) << c.text;
    EXPECT_EQ(card.DynaID, "") << c.text;  // nothing after a decoding error that stops
    card.WellID = "w";
    EXPECT_EQ(ErrorOf(DecodeFirst(c.text, &card)), c.first_error) << c.text;
    EXPECT_EQ(card.WellID, c.first_well_id) << c.text;
    EXPECT_EQ(card.DynaID, "") << c.text;
  }
}

// The map rejects an array with Go's type name, lets the later duplicate key win, and is emptied
// by null. A Value round-trips with its keys in text order, z before a.
TEST(Codec, ValuesOfNoFixedType) {
  std::map<std::string, Value> doc;
  EXPECT_EQ(ErrorOf(Unmarshal("[]", &doc)),
            "json: cannot unmarshal array into Go value of type map[string]interface {}");
  ASSERT_EQ(Unmarshal(R"({"a":1,"b":{"c":[1.0,"x"]},"a":2.5})", &doc), nullptr);
  EXPECT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc["a"].number(), 2.5);  // the later duplicate wins
  EXPECT_EQ(doc["b"].Find("c")->array()[0].number(), 1.0);
  ASSERT_EQ(Unmarshal("null", &doc), nullptr);
  EXPECT_TRUE(doc.empty());
  ASSERT_EQ(Unmarshal("{}", &doc), nullptr);
  EXPECT_TRUE(doc.empty());

  Value v;
  ASSERT_EQ(Unmarshal(R"({"z":1,"a":[true,null]})", &v), nullptr);
  std::string out;
  ASSERT_EQ(Marshal(v, &out), nullptr);
  EXPECT_EQ(out, R"({"z":1,"a":[true,null]})");
}

TEST(Codec, DescribedRecordsUseFieldNames) {
  config::Config c;
  // Described keys match without case, so "runmode" and "allowOrigins" land on RunMode and
  // AllowOrigins. The absent AllowMethods stays nullopt.
  ASSERT_EQ(Unmarshal(R"({"runmode":"debug","HTTP":{"allowOrigins":["*"],"Port":80}})", &c),
            nullptr);
  EXPECT_EQ(c.RunMode, "debug");
  ASSERT_TRUE(c.HTTP.AllowOrigins.has_value());
  EXPECT_EQ(*c.HTTP.AllowOrigins, std::vector<std::string>{"*"});
  EXPECT_FALSE(c.HTTP.AllowMethods.has_value());
  EXPECT_EQ(c.HTTP.Port, 80);
  // Go names the innermost record and the whole key path.
  EXPECT_EQ(ErrorOf(Unmarshal(R"({"HTTP":{"Port":"80"}})", &c)),
            "json: cannot unmarshal string into Go struct field Section.HTTP.Port of type int64");

  std::string out;
  // Encoding writes member names in their declared case, nullopt as null, and the empty Extra and
  // Empty as {} and [].
  ASSERT_EQ(Marshal(c, &out), nullptr);
  EXPECT_EQ(out, R"({"RunMode":"debug","HTTP":{"Enable":false,"AllowOrigins":["*"],)"
                 R"("AllowMethods":null,"Port":80},"Extra":{},"Empty":[]})");
}

TEST(Codec, MarshalIndentAsGo) {
  config::Config c;
  c.RunMode = "re\"lease";
  c.HTTP.Enable = true;
  c.HTTP.AllowMethods = std::vector<std::string>{};
  c.HTTP.AllowOrigins = std::vector<std::string>{"a", "{b}"};
  c.Extra = {{"k", 1}};
  std::string out;
  // Each level adds one blank, the size of the indent string. Present but empty containers stay on
  // one line as [] or {}, and escapes inside strings are kept.
  ASSERT_EQ(MarshalIndent(c, "", " ", &out), nullptr);
  EXPECT_EQ(out,
            "{\n"
            " \"RunMode\": \"re\\\"lease\",\n"
            " \"HTTP\": {\n"
            "  \"Enable\": true,\n"
            "  \"AllowOrigins\": [\n"
            "   \"a\",\n"
            "   \"{b}\"\n"
            "  ],\n"
            "  \"AllowMethods\": [],\n"
            "  \"Port\": 0\n"
            " },\n"
            " \"Extra\": {\n"
            "  \"k\": 1\n"
            " },\n"
            " \"Empty\": []\n"
            "}");
  ASSERT_EQ(MarshalIndent(std::map<std::string, int>{}, "", "    ", &out), nullptr);
  EXPECT_EQ(out, "{}");
  ASSERT_EQ(MarshalIndent(std::vector<int>{1}, "", "  ", &out), nullptr);
  EXPECT_EQ(out, "[\n  1\n]");
}

TEST(Codec, MarshalIndentFaultsOnPrefixAndIndent) {
  std::string out;
  struct Case {
    std::string prefix, indent, fault;
  } cases[] = {
      {">", " ", "prefix is not supported"},
      {"", "\t", "indent can only be space"},
      {"", " x", "indent can only be space"},
  };
  // The fault is thrown before any encoding, so ADD_FAILURE is reached only when no fault is
  // raised. " x" fails for its x even though it starts with a blank.
  for (const Case& c : cases) {
    try {
      (void)MarshalIndent(1, c.prefix, c.indent, &out);
      ADD_FAILURE() << "no fault for prefix " << c.prefix << " indent " << c.indent;
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.value_text(), c.fault);
    }
  }
}

}  // namespace
}  // namespace platform::json
