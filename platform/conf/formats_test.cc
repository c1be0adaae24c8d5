/*
 * Checks each parser through ParseDocument, either comparing its whole Node tree with one built by
 * Doc or inspecting single members with Find. Doc nests dotted paths with SetPath, so an expected
 * 'HTTP.Port' entry matches what a flat format produces for that key. Error cases compare either
 * the full message or only its start.
 */
#include "platform/conf/formats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::conf {
namespace {

Node Parsed(std::string_view type, std::string_view text) {
  Node out;
  Error err = ParseDocument(type, text, &out);
  // Uses EXPECT rather than ASSERT, so a failure prints its message and the test still compares
  // the returned Node.
  EXPECT_EQ(err, nullptr) << type << ": " << ErrorText(err);
  return out;
}

// A mapping of `path` -> value pairs, nested at ".".
Node Doc(std::initializer_list<std::pair<std::string, Node>> entries) {
  Node out = Node::Map();
  for (const auto& [path, value] : entries) out.SetPath(path, value);
  return out;
}

Node S(std::string text) { return Node::String(std::move(text)); }

TEST(FormatsTest, PropertiesLines) {
  // Covers the '=', ':' and blank separators, tab and unicode escapes, and an escaped '='. It also
  // covers a continuation whose next line loses its leading and trailing blanks, escaped blanks in
  // a key, and an empty value.
  EXPECT_EQ(Parsed("properties",
                   "# comment\n! comment\n"
                   "HTTP.Host = localhost\n"
                   "HTTP.Port:8080\n"
                   "RunMode release\n"
                   "Text = a\\tb\\u00e9\\=\\\n"
                   "    continued   \n"
                   "key\\ with\\ blanks = v\n"
                   "empty=\n"),
            Doc({{"HTTP.Host", S("localhost")},
                 {"HTTP.Port", S("8080")},
                 {"RunMode", S("release")},
                 {"Text", S("a\tb\xC3\xA9=continued")},
                 {"key with blanks", S("v")},
                 {"empty", S("")}}));
}

TEST(FormatsTest, DotenvLines) {
  // Blanks followed by '# port' are cut from an unquoted value. Double quotes keep '#' and turn
  // backslash-n into a newline, and single quotes keep '$x' as written.
  EXPECT_EQ(Parsed("env",
                   "# comment\n"
                   "export RUNMODE=release\n"
                   "HTTP.PORT = 8080   # port\n"
                   "A=\"quoted # kept\\n\"\n"
                   "B='single $x'\n"
                   "C: colon\n"
                   "D=\n"),
            Doc({{"RUNMODE", S("release")},
                 {"HTTP.PORT", S("8080")},
                 {"A", S("quoted # kept\n")},
                 {"B", S("single $x")},
                 {"C", S("colon")},
                 {"D", S("")}}));
  Node out;
  // Parsing stops at the first bad line and quotes it in the message.
  EXPECT_EQ(ErrorText(ParseDotenv("GOOD=1\nnot a line\n", &out)),
            "line `not a line` doesn't match format");
}

TEST(FormatsTest, IniSections) {
  // Keys before any section go under DEFAULT, ';' starts an inline comment while '#' inside a
  // value stays, a dotted section name nests, and double quotes protect ';'.
  EXPECT_EQ(Parsed("ini",
                   "RunMode = before-any-section\n"
                   "; comment\n# comment\n"
                   "[HTTP]\n"
                   "Port = 8080 ; inline comment\n"
                   "Host: h#1\n"
                   "[Log.Hook]\n"
                   "Name = \"quoted ; kept\"\n"),
            Doc({{"DEFAULT.RunMode", S("before-any-section")},
                 {"HTTP.Port", S("8080")},
                 {"HTTP.Host", S("h#1")},
                 {"Log.Hook.Name", S("quoted ; kept")}}));
  Node out;
  // A line lacking '=' or ':' fails with its line number, counted from 1.
  EXPECT_EQ(ErrorText(ParseINI("[HTTP]\nPort\n", &out)),
            "ini: line 2: key-value delimiter not found: Port");
}

TEST(FormatsTest, HclAttributesBlocksAndValues) {
  // The two HTTP blocks merge into one map, the label 'web' nests under service, an inline object
  // acts like a block, and a trailing list comma is accepted. 5e-1 is a float and 0xff is the
  // integer 255.
  Node want = Doc({{"RunMode", S("release")},
                   {"Swagger", Node::Bool(true)},
                   {"HTTP.Port", Node::Int(8080)},
                   {"HTTP.Ratio", Node::Float(0.5)},
                   {"HTTP.Mask", Node::Int(255)},
                   {"CORS.AllowOrigins", Node::List({S("a"), S("b\"c")})},
                   {"CORS.Empty", Node::List()},
                   {"Inline.x", Node::Int(-1)},
                   {"service.web.Port", Node::Int(80)},
                   {"HTTP.Host", S("h")}});
  EXPECT_EQ(Parsed("hcl",
                   "# comment\n"
                   "RunMode = \"release\"  // comment\n"
                   "Swagger = true\n"
                   "/* block\n comment */\n"
                   "HTTP {\n  Port = 8080\n  Ratio = 5e-1\n  Mask = 0xff\n}\n"
                   "CORS {\n  AllowOrigins = [\"a\", \"b\\\"c\",]\n  Empty = []\n}\n"
                   "Inline = { x = -1 }\n"
                   "service \"web\" { Port = 80 }\n"
                   "HTTP { Host = \"h\" }\n"),
            want);
  Node out;
  // The reported line is the one holding '}', because the value parser skips the newline after '='
  // before it fails.
  EXPECT_EQ(ErrorText(ParseHCL("HTTP {\n  Port = \n}\n", &out)),
            "hcl: line 3: unexpected character \"}\"");
}

TEST(FormatsTest, YamlTypesPlainScalars) {
  // Plain scalars get YAML types: 'yes' stays text, '~' is null, 0x10 is the integer 16 and .inf
  // is infinite. The !!str tag forces text.
  Node doc = Parsed("yaml",
                    "a: 8080\nb: '8080'\nc: true\nd: yes\ne: 1.5\nf: ~\ng: 0x10\nh: .inf\n"
                    "i: !!str 12\nj: [x, 2]\nk: {}\n");
  EXPECT_EQ(*doc.Find("a"), Node::Int(8080));
  EXPECT_EQ(*doc.Find("b"), S("8080"));
  EXPECT_EQ(*doc.Find("c"), Node::Bool(true));
  EXPECT_EQ(*doc.Find("d"), S("yes"));
  EXPECT_EQ(*doc.Find("e"), Node::Float(1.5));
  EXPECT_TRUE(doc.Find("f")->is_null());
  EXPECT_EQ(*doc.Find("g"), Node::Int(16));
  EXPECT_TRUE(std::isinf(doc.Find("h")->float_value()));
  EXPECT_EQ(*doc.Find("i"), S("12"));
  EXPECT_EQ(*doc.Find("j"), Node::List({S("x"), Node::Int(2)}));
  EXPECT_EQ(*doc.Find("k"), Node::Map());
  EXPECT_EQ(Parsed("yml", ""), Node::Map());
}

TEST(FormatsTest, TomlAndJsonTypes) {
  EXPECT_EQ(Parsed("toml", "a = 1\nb = 1.5\nc = 'x'\nd = [true]\n[t]\ne = 1979-05-27\n"),
            Doc({{"a", Node::Int(1)},
                 {"b", Node::Float(1.5)},
                 {"c", S("x")},
                 {"d", Node::List({Node::Bool(true)})},
                 {"t.e", S("1979-05-27")}}));
  // JSON numbers with a fraction or exponent are floats, and an integer beyond the int64 range
  // also becomes a float.
  EXPECT_EQ(Parsed("json", R"({"a": 1, "b": 1.0, "c": 1e2, "d": 9223372036854775808, "e": null})"),
            Doc({{"a", Node::Int(1)},
                 {"b", Node::Float(1)},
                 {"c", Node::Float(100)},
                 {"d", Node::Float(9223372036854775808.0)},
                 {"e", Node()}}));
  // A top-level JSON null gives an empty mapping.
  EXPECT_EQ(Parsed("json", "null"), Node::Map());
}

TEST(FormatsTest, ParseFailuresGiveTheParsersReason) {
  struct Case {
    std::string type, text, want_prefix;
  };
  const Case cases[] = {
      {"json", "{", "unexpected end of JSON input"},
      {"json", "[1]", "json: cannot unmarshal array into Go value of type map[string]interface {}"},
      {"toml", "a = = 1", "toml: line 1, column 5: "},
      {"yaml", "a: [1, 2\n", "yaml: line "},
      {"yaml", "- 1\n", "yaml: the document is not a mapping"},
      {"ini", "[HTTP\n", "ini: line 1: unclosed section: [HTTP"},
      {"hcl", "a = \"open\n", "hcl: line 1: newline in string"},
  };
  for (const Case& c : cases) {
    Node out;
    std::string text = ErrorText(ParseDocument(c.type, c.text, &out));
    // rfind(prefix, 0) returns 0 only when the text begins with the prefix, so the rest of each
    // message may vary.
    EXPECT_EQ(text.rfind(c.want_prefix, 0), 0u) << c.type << " " << c.text << ": " << text;
  }
}

}  // namespace
}  // namespace platform::conf
