/*
 * Drives the engine with recorded requests in test mode, so no debug output is written except in
 * the debug-output tests. Reply handlers echo a name and the path parameters, so a response body
 * shows which route matched and what it bound. The groups cover route precedence and matching,
 * registration faults, group paths and handler order, the Next and Abort flow of a chain, the
 * per-request store, the not-found and method-not-allowed fallbacks, and trailing-slash redirects
 * with forwarded prefixes. The last groups check debug output and SetMode, which change a global
 * mode, so each ends by setting "test" again.
 */
#include "platform/web/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error/fault.h"
#include "platform/web/handler_name.h"
#include "platform/web/testing/recorder.h"

namespace platform::web {
namespace {

using testing::MakeRequest;
using testing::Recorder;

// Answers with `name` and the path parameters: "name k=v k=v".
HandlerFunc Reply(std::string name) {
  return [name](Context& c) {
    std::string body = name;
    for (const auto& p : c.params()) body += " " + p.key + "=" + p.value;
    // Reuses the current status, so a Reply in a fallback chain answers with the preset 404 rather
    // than 200.
    c.Data(c.status(), "text/plain; charset=utf-8", body);
  };
}

Recorder Serve(Engine& engine, std::string_view method, std::string_view target,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
  http::Request request = MakeRequest(method, target);
  for (const auto& [name, value] : headers) request.headers.Set(name, value);
  Recorder recorder;
  engine.Serve(request, recorder);
  return recorder;
}

class QuietTest : public ::testing::Test {
 protected:
  // Test mode is set before each engine is built, because the constructor writes the debug warning
  // when the mode is debug.
  void SetUp() override { ASSERT_EQ(SetMode("test"), nullptr); }
};

// --- Matching -------------------------------------------------------------------

class RoutingTest : public QuietTest {
 protected:
  void SetUp() override {
    QuietTest::SetUp();
    engine_.NoRoute(Reply("none"));
    engine_.GET("/", Reply("root"));
    engine_.GET("/cards", Reply("list"));
    engine_.GET("/cards/new", Reply("new"));
    engine_.GET("/cards/:id", Reply("card"));
    engine_.GET("/cards/:id/items/:item", Reply("item"));
    engine_.GET("/files/*path", Reply("file"));
    // "/a/:x/c" and "/a/b/d" share "/a/". A request for "/a/b/c" must first try the static "b" and
    // then fall back to the parameter.
    engine_.GET("/a/:x/c", Reply("param-c"));
    engine_.GET("/a/b/d", Reply("static-d"));
    engine_.POST("/cards", Reply("create"));
  }
  Engine engine_;
};

TEST_F(RoutingTest, MatchesStaticParamAndCatchAllWithPrecedence) {
  struct Case {
    std::string method, target, body;
  } cases[] = {
      {"GET", "/", "root"},
      {"GET", "/cards", "list"},
      {"GET", "/cards/new", "new"},  // static text beats the parameter
      {"GET", "/cards/n3", "card id=n3"},
      {"GET", "/cards/a%20b", "card id=a b"},  // matched on the decoded path
      {"GET", "/cards/7/items/x", "item id=7 item=x"},
      {"GET", "/files/", "file path=/"},
      {"GET", "/files/css/a.css", "file path=/css/a.css"},
      {"GET", "/a/b/c", "param-c x=b"},  // backtracks from the static "b"
      {"GET", "/a/b/d", "static-d"},
      {"POST", "/cards", "create"},
      {"GET", "/cards/a%2Fb", "none"},  // a decoded "/" is a separator
      {"GET", "/Cards", "none"},        // no case correction
      {"GET", "//cards", "none"},       // no slash correction
      {"GET", "/cards/7/items/", "none"},
      {"GET", "/cards?x=1", "list"},
  };
  // Each target goes through the whole dispatch. Unmatched paths reach the "none" handler, because
  // no "/" variant of them exists.
  for (const auto& tc : cases) {
    Recorder r = Serve(engine_, tc.method, tc.target);
    EXPECT_EQ(r.body(), tc.body) << tc.method << " " << tc.target;
  }
}

// With method-not-allowed handling off (the default), a path served only under other methods falls
// to the no-route chain.
TEST_F(RoutingTest, RouteOfAnotherMethodIsNotFoundNever405) {
  Recorder r = Serve(engine_, "PUT", "/cards");
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.body(), "none");
}

TEST(RouteRegistration, InvalidOrConflictingPathsFault) {
  ASSERT_EQ(SetMode("test"), nullptr);
  // In order: an empty parameter name, an empty catch-all name, a catch-all that is not last, ":"
  // inside a segment, a second parameter name at the same place as ":id", and a duplicate route.
  const char* bad[] = {"/x/:", "/x/*", "/x/*rest/more", "/x/a:b", "/x/:other", "/dup"};
  for (const char* path : bad) {
    Engine engine;
    engine.GET("/dup", Reply("a"));
    engine.GET("/x/:id", Reply("a"));
    EXPECT_THROW(engine.GET(path, Reply("b")), Fault) << path;
  }
  Engine engine;
  // A route with no handlers is an empty chain and also faults.
  EXPECT_THROW(engine.GET("/empty"), Fault);
}

TEST(RouteRegistration, GroupsJoinPathsAndPrependHandlers) {
  ASSERT_EQ(SetMode("test"), nullptr);
  Engine engine;
  std::string trail;
  // This middleware is added before the group is made, so the group's copy includes it. The
  // expected order is E, then O, then I.
  engine.Use([&](Context&) { trail += "E"; });
  RouterGroup outer = engine.Group("/pumtra", [&](Context&) { trail += "O"; });
  RouterGroup inner = outer.Group("/pumtra");
  inner.Use([&](Context&) { trail += "I"; });
  // An empty relative path registers the base path itself. ":id" and "sub/" are joined with a "/"
  // between, and the trailing "/" of "sub/" is kept.
  inner.GET("", Reply("base"));
  inner.GET(":id", Reply("one"));
  inner.GET("sub/", Reply("slash"));
  EXPECT_EQ(inner.BasePath(), "/pumtra/pumtra");

  EXPECT_EQ(Serve(engine, "GET", "/pumtra/pumtra").body(), "base");
  EXPECT_EQ(trail, "EOI");
  EXPECT_EQ(Serve(engine, "GET", "/pumtra/pumtra/9").body(), "one id=9");
  EXPECT_EQ(Serve(engine, "GET", "/pumtra/pumtra/sub/").body(), "slash");
}

// --- Chain ----------------------------------------------------------------------

TEST(Chain, NextRunsTheRestAndAbortStopsLaterHandlers) {
  ASSERT_EQ(SetMode("test"), nullptr);
  Engine engine;
  std::string trail;
  // Next runs the rest of the chain and then returns, so ">a" is added after the later handlers.
  engine.Use([&](Context& c) {
    trail += "a<";
    c.Next();
    trail += ">a";
  });
  engine.Use([&](Context& c) {
    trail += "b";
    // Abort stops handlers later in the chain, but code after Next in earlier handlers still runs.
    // 418 goes out without a body.
    if (c.Query("stop") == "1") c.AbortWithStatus(418);
  });
  engine.GET("/x", [&](Context& c) {
    trail += "h";
    c.Data(200, "text/plain", "ok");
  });

  Recorder r = Serve(engine, "GET", "/x");
  EXPECT_EQ(trail, "a<bh>a");
  EXPECT_EQ(r.body(), "ok");

  trail.clear();
  r = Serve(engine, "GET", "/x?stop=1");
  EXPECT_EQ(trail, "a<b>a");
  EXPECT_EQ(r.status(), 418);
  EXPECT_EQ(r.body(), "");
}

TEST(Chain, StatusWithoutBodyGoesOutAndStoreIsPerRequest) {
  ASSERT_EQ(SetMode("test"), nullptr);
  Engine engine;
  engine.GET("/x", [](Context& c) {
    // Contexts are pooled; this check confirms that the store starts empty again for each request.
    EXPECT_EQ(c.Get("k"), nullptr);  // nothing left over from an earlier request
    c.Set("k", std::string("v1"));
    c.Set("k", std::string("v2"));
    EXPECT_EQ(std::any_cast<std::string>(*c.Get("k")), "v2");
    EXPECT_EQ(c.FullPath(), "/x");
    // Sets only the status. The engine's WriteHeaderNow then sends the head once.
    c.Status(202);
  });
  // Three requests in a row make the second and third reuse the pooled context.
  for (int i = 0; i < 3; ++i) {
    Recorder r = Serve(engine, "GET", "/x");
    EXPECT_EQ(r.status(), 202);
    EXPECT_EQ(r.head_writes(), 1);
    EXPECT_EQ(r.body(), "");
  }
}

// --- Not found ------------------------------------------------------------------

TEST(NotFound, ChainRunsMiddlewareWithStatusPresetAndFallsBackToText) {
  ASSERT_EQ(SetMode("test"), nullptr);
  Engine engine;
  std::vector<int> seen;
  engine.NoRoute([&](Context& c) {
    seen.push_back(c.status());
    if (c.Query("mode") == "write") c.Data(404, "application/json", "{}");
    if (c.Query("mode") == "status") c.Status(451);
  });
  // Added after NoRoute, yet it runs first, because Use rebuilds the fallback chains with the
  // middleware in front.
  engine.Use([&](Context& c) { seen.push_back(-c.status()); });  // appended after NoRoute
  engine.GET("/known", Reply("k"));

  Recorder r = Serve(engine, "GET", "/nowhere");
  // The middleware sees the preset 404 (recorded negated), then the no-route handler sees it too.
  EXPECT_EQ(seen, (std::vector<int>{-404, 404}));
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.body(), "404 page not found");
  EXPECT_EQ(r.headers().Get("Content-Type"), "text/plain");

  r = Serve(engine, "GET", "/nowhere?mode=write");
  EXPECT_EQ(r.body(), "{}");

  // No DELETE tree exists and 405 handling is off, so this request takes the 404 chain. The
  // handler sets 451, so only the head goes out, without the fallback text.
  r = Serve(engine, "DELETE", "/known?mode=status");
  EXPECT_EQ(r.status(), 451);
  EXPECT_EQ(r.body(), "");
}

TEST(NotFound, MethodNotAllowedHandlingWhenSwitchedOn) {
  ASSERT_EQ(SetMode("test"), nullptr);
  Engine engine;
  engine.handle_method_not_allowed = true;
  engine.GET("/known", Reply("k"));
  EXPECT_EQ(Serve(engine, "PUT", "/known").status(), 405);
  EXPECT_EQ(Serve(engine, "PUT", "/known").body(), "405 method not allowed");
  // No tree of any method matches "/other", so the answer stays 404 even with 405 handling on.
  EXPECT_EQ(Serve(engine, "PUT", "/other").status(), 404);
}

// --- Trailing-slash redirects ------------------------------------------------------

class RedirectTest : public QuietTest {
 protected:
  void SetUp() override {
    QuietTest::SetUp();
    // Counts chain runs and sets a header. The redirect tests expect no run, and the not-found
    // tests expect the header to come from the no-route chain.
    engine_.Use([this](Context& c) {
      ++middleware_runs_;
      c.Header("Vary", "Origin");
    });
    engine_.NoRoute(Reply("not-found"));
    // The chained groups give the base path "/pumtra/pumtra".
    RouterGroup cards = engine_.Group("/pumtra").Group("/pumtra");
    cards.GET("", Reply("query"));
    cards.GET(":id", Reply("get"));
    cards.POST("", Reply("create"));
    cards.PATCH(":id", Reply("update"));
    cards.DELETE(":id", Reply("delete"));
    engine_.GET("/pumtra/swagger/*any", Reply("ui"));
  }
  Engine engine_;
  int middleware_runs_ = 0;
};

// Covers both directions of the toggle, query strings kept raw, the 301/307 split, cleaning of
// forwarded prefixes, and escapes in the path that are kept.
TEST_F(RedirectTest, TrailingSlashCases) {
  struct Case {
    std::string method, target, prefix;
    int status;
    std::string location;
  } cases[] = {
      {"GET", "/pumtra/pumtra/", "", 301, "/pumtra/pumtra"},
      {"GET", "/pumtra/pumtra/x/", "", 301, "/pumtra/pumtra/x"},
      {"GET", "/pumtra/pumtra/?query=%7B%7D&x=1", "", 301, "/pumtra/pumtra?query=%7B%7D&x=1"},
      {"GET", "/pumtra/pumtra/?", "", 301, "/pumtra/pumtra?"},
      {"POST", "/pumtra/pumtra/", "", 307, "/pumtra/pumtra"},
      {"PATCH", "/pumtra/pumtra/x/", "", 307, "/pumtra/pumtra/x"},
      {"DELETE", "/pumtra/pumtra/x/", "", 307, "/pumtra/pumtra/x"},
      {"GET", "/pumtra/swagger", "", 301, "/pumtra/swagger/"},
      {"GET", "/pumtra/pumtra/", "/api", 301, "/api/pumtra/pumtra"},
      {"GET", "/pumtra/pumtra/", "/api/", 301, "/api/pumtra/pumtra"},
      {"GET", "/pumtra/pumtra/", "/a<b>\"c//d/", 301, "/abc/d/pumtra/pumtra"},
      {"GET", "/pumtra/pumtra/", "/", 301, "/pumtra/pumtra"},  // never "//host" form
      {"GET", "/pumtra/pumtra/", "/../..", 301, "/pumtra/pumtra"},
      {"GET", "/pumtra/pumtra/%C3%A9/", "", 301, "/pumtra/pumtra/%C3%A9"},
      {"GET", "/pumtra/pumtra/a%3Fb/", "", 301, "/pumtra/pumtra/a%3Fb"},
      {"GET", "/pumtra/pumtra/a%20b/", "", 301, "/pumtra/pumtra/a%20b"},
  };
  for (const auto& tc : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!tc.prefix.empty()) headers.emplace_back("X-Forwarded-Prefix", tc.prefix);
    Recorder r = Serve(engine_, tc.method, tc.target, headers);
    SCOPED_TRACE(tc.method + " " + tc.target + " prefix " + tc.prefix);
    EXPECT_EQ(r.status(), tc.status);
    EXPECT_EQ(r.headers().Get("Location"), tc.location);
    if (tc.method == "GET") {
      EXPECT_EQ(r.headers().Get("Content-Type"), "text/html; charset=utf-8");
      std::string href = tc.location;
      // The body's href holds the location HTML-escaped, so each "&" is expected as "&amp;".
      for (size_t at = href.find('&'); at != std::string::npos; at = href.find('&', at + 1)) {
        href.replace(at, 1, "&amp;");
      }
      EXPECT_EQ(r.body(), "<a href=\"" + href + "\">Moved Permanently</a>.\n\n");
    } else {
      EXPECT_FALSE(r.headers().Has("Content-Type"));
      EXPECT_EQ(r.body(), "");
    }
  }
  // Redirects are answered before any chain runs, including the middleware.
  EXPECT_EQ(middleware_runs_, 0) << "a redirect runs no chain";
}

// Each target lacks a matching "/" variant for its method. DELETE and PATCH register only ":id",
// which needs a non-empty segment. PUT and OPTIONS have no tree. A decoded "%2F" adds a segment.
// Case and doubled slashes are not corrected. CONNECT and "/" are never redirected.
TEST_F(RedirectTest, PathsWithoutASlashVariantAreNotFound) {
  struct Case {
    std::string method, target;
  } cases[] = {
      {"DELETE", "/pumtra/pumtra/"},   {"PATCH", "/pumtra/pumtra"},    {"PUT", "/pumtra/pumtra"},
      {"GET", "/pumtra/pumtra/a%2Fb"}, {"GET", "/Pumtra/pumtra"},      {"GET", "/pumtra//pumtra"},
      {"OPTIONS", "/pumtra/pumtra"},   {"CONNECT", "/pumtra/pumtra/"}, {"GET", "/"},
  };
  for (const auto& tc : cases) {
    Recorder r = Serve(engine_, tc.method, tc.target);
    EXPECT_EQ(r.status(), 404) << tc.method << " " << tc.target;
    EXPECT_EQ(r.body(), "not-found") << tc.method << " " << tc.target;
    EXPECT_EQ(r.headers().Get("Vary"), "Origin");
  }
}

// The Location keeps the quotes and angle brackets as received; only the HTML body escapes them.
TEST_F(RedirectTest, HTMLBodyEscapesTheTarget) {
  Recorder r = Serve(engine_, "GET", "/pumtra/pumtra/?a='<b>'");
  EXPECT_EQ(r.headers().Get("Location"), "/pumtra/pumtra?a='<b>'");
  EXPECT_EQ(r.body(),
            "<a href=\"/pumtra/pumtra?a=&#39;&lt;b&gt;&#39;\">Moved Permanently</a>.\n\n");
}

// --- Debug output ---------------------------------------------------------------

TEST(DebugOutput, DebugModeWritesWarningRoutesAndRedirects) {
  // An empty mode name selects debug mode; the Mode test below confirms this.
  ASSERT_EQ(SetMode(""), nullptr);
  ::testing::internal::CaptureStdout();
  {
    Engine engine;
    engine.Use([](Context&) {});
    engine.GET("/pumtra/pumtra/:id", Reply("get"));
    // Named supplies the handler name shown in the route line. The path is longer than the
    // 25-column pad, so only one space follows it.
    engine.DELETE("/a-rather-long-path-of-more-than-25", Named("cards::Delete", Reply("x")));
    // The trailing "/" with a query triggers the redirect line. That line shows the target
    // unescaped and the location with "?q=1".
    Serve(engine, "GET", "/pumtra/pumtra/7/?q=1");
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(SetMode("test"), nullptr);

  EXPECT_EQ(out.rfind("[WEB-debug] [WARNING] Running in \"debug\" mode.", 0), 0u) << out;
  EXPECT_NE(out.find("production.\n - "), std::string::npos) << out;
  // The warning's blank line comes directly before the first route line, whose method and path are
  // padded.
  EXPECT_NE(out.find("\n\n[WEB-debug] GET    /pumtra/pumtra/:id        --> "), std::string::npos)
      << out;
  EXPECT_NE(out.find(" (2 handlers)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[WEB-debug] DELETE /a-rather-long-path-of-more-than-25 --> cards::Delete "
                     "(2 handlers)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[WEB-debug] redirecting request 301: /pumtra/pumtra/7 --> "
                     "/pumtra/pumtra/7?q=1\n"),
            std::string::npos)
      << out;
}

// Neither release nor test mode writes anything, even when the engine is built, registers a route
// and redirects.
TEST(DebugOutput, ReleaseAndTestWriteNothing) {
  for (const char* mode : {"release", "test"}) {
    ASSERT_EQ(SetMode(mode), nullptr);
    ::testing::internal::CaptureStdout();
    {
      Engine engine;
      engine.GET("/x/", Reply("x"));
      Serve(engine, "GET", "/x");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << mode;
  }
}

// A rejected name leaves the mode unchanged. The error text quotes the bad name and lists the
// accepted ones.
TEST(Mode, OnlyExactNamesAreAccepted) {
  ASSERT_EQ(SetMode("release"), nullptr);
  Error err = SetMode("Release");
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err->Text().find("Release"), std::string::npos);
  EXPECT_NE(err->Text().find("debug release test"), std::string::npos);
  EXPECT_EQ(GetMode(), Mode::kRelease);
  ASSERT_EQ(SetMode(""), nullptr);
  EXPECT_TRUE(IsDebugging());
  ASSERT_EQ(SetMode("test"), nullptr);
}

}  // namespace
}  // namespace platform::web
