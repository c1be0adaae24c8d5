/*
 * Checks that Headers lookups ignore case, and that Set and Del act on every spelling of a name
 * while the other fields keep their order. Also checks how Request::Query decodes form-encoded raw
 * queries.
 */
#include <gtest/gtest.h>

#include "platform/http/handler.h"

namespace platform::http {
namespace {

TEST(HeadersTest, NamesAreCaseBlind) {
  Headers h;
  h.Add("Content-Type", "text/plain");
  h.Add("x-trace", "a");
  h.Add("X-TRACE", "b");
  EXPECT_EQ(h.Get("content-type"), "text/plain");
  EXPECT_TRUE(h.Has("CONTENT-TYPE"));
  EXPECT_FALSE(h.Has("Content-Length"));
  EXPECT_EQ(h.Get("Missing"), "");
  // Values keeps insertion order across both spellings of the name.
  EXPECT_EQ(h.Values("X-Trace"), (std::vector<std::string_view>{"a", "b"}));
}

TEST(HeadersTest, SetReplacesEveryValueInPlace) {
  Headers h;
  h.Add("A", "1");
  h.Add("X-Trace", "a");
  h.Add("B", "2");
  h.Add("x-trace", "b");
  // The two differently cased X-Trace fields collapse into one at index 1 with this call's
  // spelling, so three fields remain.
  h.Set("X-TRACE", "c");
  ASSERT_EQ(h.fields().size(), 3u);
  EXPECT_EQ(h.fields()[1].first, "X-TRACE");
  EXPECT_EQ(h.fields()[1].second, "c");
  // A name not yet present is appended at the end.
  h.Set("C", "3");
  EXPECT_EQ(h.fields().back().first, "C");
}

TEST(HeadersTest, DelRemovesEveryValue) {
  Headers h;
  h.Add("Vary", "Origin");
  h.Add("A", "1");
  h.Add("vary", "Accept");
  h.Del("VARY");
  ASSERT_EQ(h.fields().size(), 1u);
  EXPECT_EQ(h.fields()[0].first, "A");
}

// Each case expects the first value of the name after decoding: + becomes a space, and %XX escapes
// decode in names and values. A pair with a bad escape or a ";" is skipped, and an absent name
// gives an empty string.
TEST(RequestQueryTest, FormDecoding) {
  struct Case {
    const char* raw_query;
    const char* name;
    const char* want;
  } cases[] = {
      {"a=1&b=2", "b", "2"},
      {"a=1&a=2", "a", "1"},
      {"q=hello+world%21", "q", "hello world!"},
      {"%71=x", "q", "x"},
      {"flag", "flag", ""},
      {"a=%zz&a=ok", "a", "ok"},  // malformed escape skips the pair
      {"a=%2", "a", ""},
      {"a=1;b=2&b=3", "b", "3"},  // pair with ";" is refused
      {"&&a=1&", "a", "1"},
      {"", "a", ""},
      {"q=%E4%B8%AD", "q", "\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    Request r;
    r.raw_query = c.raw_query;
    // The raw query and the name are streamed into the message so that a failure shows which case
    // broke.
    EXPECT_EQ(r.Query(c.name), c.want) << c.raw_query << " " << c.name;
  }
}

}  // namespace
}  // namespace platform::http
