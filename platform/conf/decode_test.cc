/*
 * Tests Decode by parsing short YAML texts into a Sample, then checking either the decoded members
 * or the exact error text. Document keys are matched against the member names listed with
 * BOOST_DESCRIBE_STRUCT, and Inner is reached through Sample.Log so nested paths appear in
 * messages. Each table case starts from a fresh Sample, so no value from an earlier case can hide
 * a result.
 */
#include "platform/conf/decode.h"

#include <gtest/gtest.h>

#include "platform/conf/formats.h"
#include "platform/conf/settings.h"

namespace platform::conf {
namespace {

struct Inner {
  int64_t Level = 0;
  std::string Format;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (Level, Format))

struct Sample {
  int64_t Number = 0;
  // Unsigned, so '-1' is rejected as invalid syntax instead of wrapping.
  uint64_t Count = 0;
  // Its maximum is 65535, so 70000 fails with a range fault rather than being truncated.
  uint16_t Small = 0;
  bool Flag = false;
  std::string Text;
  std::optional<std::vector<std::string>> List;
  std::optional<int64_t> Maybe;
  Inner Log;
};
BOOST_DESCRIBE_STRUCT(Sample, (), (Number, Count, Small, Flag, Text, List, Maybe, Log))

// Decodes the YAML `document` (keys lower-cased, no environment) into a Sample.
Error DecodeYAML(std::string_view document, Sample* out) {
  Node node;
  Error err = ParseYAML(document, &node);
  if (err) return err;
  LowerKeys(&node);
  // The lookup returns nullopt for every name, so no environment variable can supply or replace a
  // value.
  return Decode(ApplyEnvironment(node, [](const std::string&) { return std::nullopt; }), out);
}

TEST(DecodeTest, IntegersTakeLiteralsWithBasesAndSeparators) {
  struct Case {
    std::string yaml;
    int64_t want;
  };
  // Quoted texts accept base prefixes: '017' is octal like '0o17', and '0x_1f' is 31 because an
  // underscore may follow the prefix. Floats truncate toward zero (3.9 gives 3, -3.9 gives -3),
  // booleans give 1 or 0, and an empty text gives 0.
  const Case cases[] = {
      {"Number: 5", 5},        {"Number: '5'", 5},        {"Number: '0x10'", 16},
      {"Number: '0X1f'", 31},  {"Number: '1_000'", 1000}, {"Number: '0o17'", 15},
      {"Number: '017'", 15},   {"Number: '0b101'", 5},    {"Number: '-42'", -42},
      {"Number: '+7'", 7},     {"Number: ''", 0},         {"Number: 3.9", 3},
      {"Number: -3.9", -3},    {"Number: true", 1},       {"Number: false", 0},
      {"Number: '0x_1f'", 31},
  };
  for (const Case& c : cases) {
    Sample s;
    ASSERT_EQ(DecodeYAML(c.yaml, &s), nullptr) << c.yaml;
    EXPECT_EQ(s.Number, c.want) << c.yaml;
  }
}

TEST(DecodeTest, IntegerFaultsNameTheMemberPath) {
  struct Case {
    std::string yaml;
    std::string want;
  };
  // '1__0' fails because underscores may not repeat. '08' fails because a leading zero means octal
  // and 8 is no octal digit. 1e30 is shown expanded to its 31 digits before the range check. The
  // last case shows that faults are gathered rather than stopping at the first: two bad members
  // give a count of 2 and one bullet each.
  const Case cases[] = {
      {"Log: {Level: info}",
       "1 error(s) decoding:\n\n* cannot parse 'Log.Level' as int: strconv.ParseInt: parsing "
       "\"info\": invalid syntax"},
      {"Number: '1__0'",
       "1 error(s) decoding:\n\n* cannot parse 'Number' as int: strconv.ParseInt: parsing "
       "\"1__0\": invalid syntax"},
      {"Number: '08'",
       "1 error(s) decoding:\n\n* cannot parse 'Number' as int: strconv.ParseInt: parsing "
       "\"08\": invalid syntax"},
      {"Number: '9223372036854775808'",
       "1 error(s) decoding:\n\n* cannot parse 'Number' as int: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range"},
      {"Small: 70000",
       "1 error(s) decoding:\n\n* cannot parse 'Small' as uint: strconv.ParseUint: parsing "
       "\"70000\": value out of range"},
      {"Count: -1",
       "1 error(s) decoding:\n\n* cannot parse 'Count' as uint: strconv.ParseUint: parsing "
       "\"-1\": invalid syntax"},
      {"Number: [1, 2]",
       "1 error(s) decoding:\n\n* 'Number' expected type 'int64', got unconvertible type "
       "'[]interface {}', value: '[1 2]'"},
      {"Number: 1e30",
       "1 error(s) decoding:\n\n* cannot parse 'Number' as int: strconv.ParseInt: parsing "
       "\"1000000000000000000000000000000\": value out of range"},
      // Values show as Go's %v shows them: floats in its general form, map
      // members sorted by key.
      {"Number: [1.5e7, 0.00001, 123456.5]",
       "1 error(s) decoding:\n\n* 'Number' expected type 'int64', got unconvertible type "
       "'[]interface {}', value: '[1.5e+07 1e-05 123456.5]'"},
      {"Number: {b: 1, a: {d: 2, c: 3}}",
       "1 error(s) decoding:\n\n* 'Number' expected type 'int64', got unconvertible type "
       "'map[string]interface {}', value: 'map[a:map[c:3 d:2] b:1]'"},
      {"Log: 5", "1 error(s) decoding:\n\n* 'Log' expected a map, got 'int'"},
      {"Text: {a: 1}\nFlag: maybe",
       "2 error(s) decoding:\n\n* 'Text' expected type 'string', got unconvertible type "
       "'map[string]interface {}', value: 'map[a:1]'\n* cannot parse 'Flag' as bool: "
       "strconv.ParseBool: parsing \"maybe\": invalid syntax"},
  };
  for (const Case& c : cases) {
    Sample s;
    EXPECT_EQ(ErrorText(DecodeYAML(c.yaml, &s)), c.want) << c.yaml;
  }
}

TEST(DecodeTest, BooleansTakeGoTextsAndNumbers) {
  struct Case {
    std::string yaml;
    bool want;
  };
  // The accepted texts are the listed forms of true and false plus '1', and an empty text gives
  // false. Numbers count as true when nonzero, so 2 and 0.5 are true and 0 is false.
  const Case cases[] = {
      {"Flag: true", true}, {"Flag: 't'", true},  {"Flag: 'T'", true},  {"Flag: 'TRUE'", true},
      {"Flag: '1'", true},  {"Flag: 'F'", false}, {"Flag: 'f'", false}, {"Flag: 'False'", false},
      {"Flag: ''", false},  {"Flag: 2", true},    {"Flag: 0", false},   {"Flag: 0.5", true},
  };
  for (const Case& c : cases) {
    Sample s;
    // Starting from the opposite value makes a decode that leaves Flag untouched fail the check.
    s.Flag = !c.want;
    ASSERT_EQ(DecodeYAML(c.yaml, &s), nullptr) << c.yaml;
    EXPECT_EQ(s.Flag, c.want) << c.yaml;
  }
}

// Floats take their shortest digits and zeros past them: 1e23 is not the
// exact 99999999999999991611392.
TEST(DecodeTest, TextsTakeScalarsInDecimal) {
  struct Case {
    std::string yaml;
    std::string want;
  };
  // Booleans become '1' and '0', 2.50 loses its trailing zero, and 1e21 is written in full rather
  // than in exponent form. Quoted '007' keeps its zeros as text.
  const Case cases[] = {
      {"Text: hello", "hello"}, {"Text: true", "1"},
      {"Text: false", "0"},     {"Text: 8080", "8080"},
      {"Text: 2.50", "2.5"},    {"Text: 1e21", "1000000000000000000000"},
      {"Text: '007'", "007"},   {"Text: 1e23", "100000000000000000000000"},
  };
  for (const Case& c : cases) {
    Sample s;
    ASSERT_EQ(DecodeYAML(c.yaml, &s), nullptr) << c.yaml;
    EXPECT_EQ(s.Text, c.want) << c.yaml;
  }
}

TEST(DecodeTest, ListsFromListsCommaTextAndSingleValues) {
  using List = std::vector<std::string>;
  struct Case {
    std::string yaml;
    std::optional<List> want;
  };
  // A comma text splits at every comma without trimming, so ' a, b ,' gives ' a', ' b ' and a
  // trailing empty item, while a YAML list keeps 'a,b' whole. An empty text, [] and {} all give a
  // present but empty list, and a lone scalar gives a one-item list.
  const Case cases[] = {
      {"Text: x", std::nullopt},
      {"List: a,b", List{"a", "b"}},
      {"List: ' a, b ,'", List{" a", " b ", ""}},
      {"List: ['a,b']", List{"a,b"}},
      {"List: [x, 1, true]", List{"x", "1", "1"}},
      {"List: []", List{}},
      {"List: ''", List{}},
      {"List: {}", List{}},
      {"List: 5", List{"5"}},
  };
  for (const Case& c : cases) {
    Sample s;
    ASSERT_EQ(DecodeYAML(c.yaml, &s), nullptr) << c.yaml;
    EXPECT_EQ(s.List, c.want) << c.yaml;
  }
}

TEST(DecodeTest, KeysMatchMembersUnderCaseFolding) {
  Sample s;
  // "ſ" folds to "s", the Kelvin sign to "k"; unknown keys are ignored.
  ASSERT_EQ(DecodeYAML("NUMBER: 1\ncount: 2\n\xC5\xBFmall: 3\nLOG: {level: 4}\nExtra: 5\n"
                       "\xE2\x84\xAA: 6\nmaybe: 7",
                       &s),
            nullptr);
  EXPECT_EQ(s.Number, 1);
  EXPECT_EQ(s.Count, 2u);
  EXPECT_EQ(s.Small, 3);
  // Folding reaches nested maps too: 'LOG' and 'level' land in Log.Level.
  EXPECT_EQ(s.Log.Level, 4);
  EXPECT_EQ(s.Maybe, 7);
}

TEST(DecodeTest, MissingKeysKeepZeroValues) {
  Sample s;
  // Only Log.Format is given, so the other members keep their initializers and the optionals stay
  // disengaged.
  ASSERT_EQ(DecodeYAML("Log: {Format: json}", &s), nullptr);
  EXPECT_EQ(s.Number, 0);
  EXPECT_FALSE(s.List.has_value());
  EXPECT_FALSE(s.Maybe.has_value());
  EXPECT_EQ(s.Log.Format, "json");
}

}  // namespace
}  // namespace platform::conf
