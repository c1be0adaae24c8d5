/*
 * Checks Parse and ParseFirst against Go's error texts and several other behaviours. These include
 * member order and duplicates, kept number texts, string unescaping and repair, and the nesting
 * limit. A deep document must also round-trip on a thread with a small stack.
 */
#include "platform/json/parse.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <string>

#include "platform/json/codec.h"

namespace platform::json {
namespace {

// Turns the result into "ok" or the error text, so that success and failure cases share one table
// of strings.
std::string ParseError(std::string_view text) {
  Value v;
  Error err = Parse(text, &v);
  return err ? err->Text() : "ok";
}

std::string ParseFirstError(std::string_view text) {
  Value v;
  Error err = ParseFirst(text, &v);
  return err ? err->Text() : "ok";
}

// In whole mode, the end of input inside a token is reported as a blank, as Go's scanner sees it;
// "-", "1." and "tru" all show ' '. Blank input, or input that ends inside a container, is
// "unexpected end of JSON input". In "01" the number stops after its single leading zero, so the
// '1' is rejected after the top-level value.
TEST(Parse, ErrorsFollowGo) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {" \t\r\n", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"{\"a\":1", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[,]", "invalid character ',' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\xe4", "invalid character 'ä' looking for beginning of value"},
      {"\x85", "invalid character '\\u0085' looking for beginning of value"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"1.5.3", "invalid character '.' after top-level value"},
      {"-", "invalid character ' ' in numeric literal"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.", "invalid character ' ' after decimal point in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+", "invalid character ' ' in exponent of numeric literal"},
      {"[1ex]", "invalid character 'x' in exponent of numeric literal"},
      {"tru", "invalid character ' ' in literal true (expecting 'e')"},
      {"nul!", "invalid character '!' in literal null (expecting 'l')"},
      {"fals", "invalid character ' ' in literal false (expecting 'e')"},
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\", "invalid character ' ' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"{\"a\":1}", "ok"},
      {" [1, -0.5e+3, \"x\", true, false, null, {}] \n", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.error) << c.text;
}

// In first mode, blank input is "EOF" and input cut inside a value is "unexpected EOF". Nothing
// after the first value is scanned, so "123abc" and "null{" succeed. "[1,]" still fails because
// its error lies inside the first value.
TEST(ParseFirst, ReadsOnlyTheFirstValue) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF"},
      {" \n\t", "EOF"},
      {"{\"a\":1", "unexpected EOF"},
      {"-", "unexpected EOF"},
      {"\"ab", "unexpected EOF"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\":1} trailing", "ok"},
      {"123abc", "ok"},
      {"null{", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFirstError(c.text), c.error) << c.text;

  Value v;
  ASSERT_EQ(ParseFirst("123abc", &v), nullptr);
  EXPECT_EQ(v.number(), 123);
}

// Both "b" members are kept in their places and Find returns the later one. The number texts stay
// verbatim ("1e+40", "-0"), and "-0" keeps its sign as a double. 16777217 is 2^24+1, which a float
// would round but a double holds exactly.
TEST(Parse, DocumentKeepsOrderTextsAndNumbers) {
  Value v;
  ASSERT_EQ(Parse(R"({"b":1e+40,"a":[-0,16777217],"b":"x","c":null})", &v), nullptr);
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.object().size(), 4u);
  EXPECT_EQ(v.object()[0].first, "b");
  EXPECT_EQ(v.object()[0].second.number_text(), "1e+40");
  EXPECT_EQ(v.object()[0].second.number(), 1e40);
  EXPECT_EQ(v.object()[1].first, "a");
  EXPECT_EQ(v.object()[1].second.array()[0].number_text(), "-0");
  EXPECT_TRUE(std::signbit(v.object()[1].second.array()[0].number()));
  EXPECT_EQ(v.object()[1].second.array()[1].number(), 16777217);
  EXPECT_EQ(v.Find("b")->string(), "x");  // the later duplicate
  EXPECT_TRUE(v.Find("c")->is_null());
  EXPECT_EQ(v.Find("z"), nullptr);
}

TEST(Parse, StringsAreUnescapedAndRepaired) {
  struct Case {
    std::string text;
    std::string value;
  } cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e4\u4e95")", "ä井"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud800x")", "\xef\xbf\xbdx"},  // unpaired high surrogate
      {R"("\ud800\u0041")",
       "\xef\xbf\xbd"
       "A"},                            // high surrogate, then no low one
      {R"("\udc00")", "\xef\xbf\xbd"},  // lone low surrogate
      {"\"a\xff"
       "b\"",
       "a\xef\xbf\xbd"
       "b"},                                         // invalid UTF-8
      {"\"\xe4\xb8\"", "\xef\xbf\xbd\xef\xbf\xbd"},  // truncated sequence
      {"\"井\"", "井"},
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    Value v;
    ASSERT_EQ(Parse(c.text, &v), nullptr) << c.text;
    EXPECT_EQ(v.string(), c.value) << c.text;
  }
}

// Exactly kMaxDepth nested arrays are accepted, and one more is refused at the '[' that would
// exceed the limit. A million unclosed brackets hit the depth check before the end of input is
// reached, so the error names the depth.
TEST(Parse, RefusesHostileNesting) {
  const std::string deepest_allowed = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  Value v;
  EXPECT_EQ(Parse(deepest_allowed, &v), nullptr);
  const std::string too_deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  EXPECT_EQ(ParseError(too_deep), "invalid character '[' exceeded max depth");
  EXPECT_EQ(ParseError(std::string(1000000, '[')), "invalid character '[' exceeded max depth");
}

// Copying, comparing, encoding and destroying the deepest accepted document
// must not need a deep call stack: request threads may have small ones.
TEST(Value, DeepDocumentsNeedNoDeepStack) {
  struct Result {
    bool parsed = false, equal = false;
    size_t encoded = 0;
  } result;
  // Runs on its own thread with a 256 KiB stack. The document is kMaxDepth-1 arrays around one
  // object, which makes kMaxDepth levels in all.
  auto run = [](void* arg) -> void* {
    Result* r = static_cast<Result*>(arg);
    const std::string text =
        std::string(kMaxDepth - 1, '[') + "{\"a\":1}" + std::string(kMaxDepth - 1, ']');
    Value doc;
    r->parsed = Parse(text, &doc) == nullptr;
    Value copy = doc;
    r->equal = copy == doc;
    std::string out;
    if (Marshal(copy, &out) == nullptr) r->encoded = out.size();
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, run, &result), 0);
  // The result is read only after the join, because the thread writes it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(result.parsed);
  EXPECT_TRUE(result.equal);
  // That is kMaxDepth-1 brackets on each side plus the 7 bytes of {"a":1}.
  EXPECT_EQ(result.encoded, 2 * (kMaxDepth - 1) + 7);
}

}  // namespace
}  // namespace platform::json
