/*
 * Tests the CORS middleware in two ways: NewCORS's settings checks and CanonicalHeaderKey are
 * called directly, then the middleware is put on an engine that has one GET route and a no-route
 * handler answering 404, and requests are recorded. The table cases check status, body and
 * Access-Control-Allow-Origin together. Where no origin is echoed, the response may carry no
 * header other than Content-Type. The last two tests compare the preflight header set with the
 * ordinary one and check allow-all with a max age that is not positive.
 */
#include "platform/web/cors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/engine.h"
#include "platform/web/testing/recorder.h"

namespace platform::web {
namespace {

using testing::MakeRequest;
using testing::Recorder;

// Only the origins vary. An empty expected error means NewCORS must succeed and set the handler;
// any refusal must leave the handler null.
TEST(CORSSettings, RefusalsAndAcceptedLists) {
  // Must equal NewCORS's refusal text exactly, because the comparison below is on the whole
  // string.
  const std::string kBad = "bad origin: origins must contain '*' or include http://,https://";
  struct Case {
    std::vector<std::string> origins;
    std::string error;
  } cases[] = {
      {{}, "conflict settings: all origins disabled"},
      {{"example.com"}, kBad},
      {{"HTTP://example.com"}, kBad},
      {{" http://example.com"}, kBad},
      {{"http://a.test", "ftp://b.test"}, kBad},
      {{"*", "no-scheme"}, ""},  // entries after "*" are not examined
      {{"http://*.test"}, ""},
      {{"https://A.test", "http://b.test"}, ""},
  };
  for (const auto& tc : cases) {
    HandlerFunc h;
    CORSConfig config;
    config.allow_origins = tc.origins;
    Error err = NewCORS(config, &h);
    EXPECT_EQ(ErrorText(err), tc.error) << ::testing::PrintToString(tc.origins);
    // Ties the two results together: the handler is set exactly when no error was returned.
    EXPECT_EQ(h != nullptr, tc.error.empty());
  }
}

TEST(CORSSettings, CanonicalHeaderKeys) {
  EXPECT_EQ(CanonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("x-request-project"), "X-Request-Project");
  EXPECT_EQ(CanonicalHeaderKey("bad header"), "bad header");
}

class CORSTest : public ::testing::Test {
 protected:
  void Build(CORSConfig config) {
    // Test mode keeps the engine from writing its debug warning and route lines to standard
    // output.
    ASSERT_EQ(SetMode("test"), nullptr);
    HandlerFunc cors;
    ASSERT_EQ(NewCORS(config, &cors), nullptr);
    engine_ = std::make_unique<Engine>();
    engine_->Use(cors);
    // The engine's Use already holds the middleware when NoRoute rebuilds the fallback chain, so
    // unmatched requests such as DELETE /x still pass through CORS and get its headers before this
    // 404.
    engine_->NoRoute([](Context& c) { c.Data(404, "application/json", "not found"); });
    engine_->GET("/x", [](Context& c) { c.Data(200, "application/json", "ok"); });
  }

  Recorder Send(std::string_view method, std::string_view origin) {
    http::Request request = MakeRequest(method, "/x");
    // An empty origin sends no Origin header at all, so the middleware lets the chain go on
    // untouched.
    if (!origin.empty()) request.headers.Set("Origin", origin);
    Recorder r;
    engine_->Serve(request, r);
    return r;
  }

  std::unique_ptr<Engine> engine_;
};

TEST_F(CORSTest, OriginsAreComparedWithTheNormalisedList) {
  Build({.allow_origins = {"https://App.Test\t ", "http://other.test", "https://app.test",
                           "http://ÄB.test", "http://\u216B\u01C4.test"},
         .allow_methods = {},
         .allow_headers = {},
         .allow_credentials = true});
  struct Case {
    std::string method, origin;
    int status;
    std::string body, allow_origin;
  } cases[] = {
      {"GET", "", 200, "ok", ""},
      {"GET", "http://example.test", 200, "ok", ""},  // same origin as the Host
      {"GET", "https://example.test", 200, "ok", ""},
      {"GET", "https://app.test", 200, "ok", "https://app.test"},
      {"GET", "https://App.Test", 403, "", ""},  // compared as received
      // Entries are lower-cased with the Unicode mappings, beyond ASCII too.
      {"GET", "http://äb.test", 200, "ok", "http://äb.test"},
      {"GET", "http://ÄB.test", 403, "", ""},
      {"GET", "http://\u217B\u01C6.test", 200, "ok", "http://\u217B\u01C6.test"},
      {"GET", "http://evil.test", 403, "", ""},
      {"DELETE", "http://other.test", 404, "not found", "http://other.test"},
      {"OPTIONS", "http://other.test", 204, "", "http://other.test"},
      {"OPTIONS", "http://evil.test", 403, "", ""},
  };
  for (const auto& tc : cases) {
    Recorder r = Send(tc.method, tc.origin);
    SCOPED_TRACE(tc.method + " " + tc.origin);
    EXPECT_EQ(r.status(), tc.status);
    EXPECT_EQ(r.body(), tc.body);
    EXPECT_EQ(r.headers().Get("Access-Control-Allow-Origin"), tc.allow_origin);
    // Same-origin, Origin-less and refused requests must carry no CORS header; a 403 refusal also
    // has an empty body.
    if (tc.allow_origin.empty()) {
      for (const auto& [name, value] : r.headers().fields()) {
        EXPECT_TRUE(name == "Content-Type") << "unexpected header " << name;
      }
    } else {
      EXPECT_EQ(r.headers().Get("Access-Control-Allow-Credentials"), "true");
    }
  }
}

// The methods " get", "POST" and "post" become "GET,POST": trimmed, upper-cased, duplicates
// dropped, first-seen order kept. The headers become canonical keys. Allow-Credentials is off
// here, so that header must be absent even on the preflight.
TEST_F(CORSTest, OrdinaryAndPreflightHeaderSets) {
  Build({.allow_origins = {"https://app.test"},
         .allow_methods = {" get", "POST", "post"},
         .allow_headers = {"content-type", "X-REQUEST-PROJECT"},
         .max_age_seconds = 600});
  Recorder r = Send("OPTIONS", "https://app.test");
  EXPECT_EQ(r.status(), 204);
  EXPECT_EQ(r.headers().Get("Access-Control-Allow-Methods"), "GET,POST");
  EXPECT_EQ(r.headers().Get("Access-Control-Allow-Headers"), "Content-Type,X-Request-Project");
  EXPECT_EQ(r.headers().Get("Access-Control-Max-Age"), "600");
  // A preflight varies on the origin and on both request headers, in this order.
  EXPECT_EQ(r.headers().Values("Vary"),
            (std::vector<std::string_view>{"Origin", "Access-Control-Request-Method",
                                           "Access-Control-Request-Headers"}));
  EXPECT_FALSE(r.headers().Has("Access-Control-Allow-Credentials"));

  // An ordinary request gets only Vary "Origin" and none of the headers that belong to the
  // preflight.
  r = Send("GET", "https://app.test");
  EXPECT_EQ(r.headers().Values("Vary"), std::vector<std::string_view>{"Origin"});
  EXPECT_FALSE(r.headers().Has("Access-Control-Allow-Methods"));
  EXPECT_FALSE(r.headers().Has("Access-Control-Max-Age"));
}

// "*" turns allow-all on, so the entry "no-scheme" is never checked. The answer is "*" and has no
// Vary header, because it does not depend on the origin. A max age of -5 is not above 0, so
// Max-Age is left out.
TEST_F(CORSTest, AllowAllAnswersStarAndNoMaxAgeWhenNotPositive) {
  Build({.allow_origins = {"*", "no-scheme"},
         .allow_methods = {},
         .allow_headers = {},
         .max_age_seconds = -5});
  Recorder r = Send("GET", "http://anything.test");
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.headers().Get("Access-Control-Allow-Origin"), "*");
  EXPECT_FALSE(r.headers().Has("Vary"));
  r = Send("OPTIONS", "http://anything.test");
  EXPECT_EQ(r.status(), 204);
  EXPECT_EQ(r.headers().Get("Access-Control-Allow-Origin"), "*");
  EXPECT_FALSE(r.headers().Has("Access-Control-Max-Age"));
}

}  // namespace
}  // namespace platform::web
