/*
 * Runs the middleware of middleware.h on a platform engine: Send serves one request into a
 * Recorder, and the log lines come from the capture that WebTest keeps. Routes that fault on
 * purpose check that recovery answers 500 and logs the fault with a stack text that begins at the
 * faulting source line. Further tests cover the fallback handlers, CORS placed before gzip, and
 * the process exit on refused CORS settings.
 */
#include "service/web/middleware.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error/fault.h"
#include "platform/web/gzip.h"
#include "service/web/web.h"
#include "service/web/web_testing.h"

namespace service::web {
namespace {

using platform::web::Context;

class MiddlewareTest : public WebTest {
 protected:
  // Serves the request synchronously and returns what was recorded; an empty origin means the
  // request carries no Origin header at all.
  platform::web::testing::Recorder Send(platform::web::Engine& engine, std::string_view method,
                                        std::string_view target, std::string_view origin = {}) {
    platform::http::Request request = platform::web::testing::MakeRequest(method, target);
    if (!origin.empty()) request.headers.Set("Origin", origin);
    platform::web::testing::Recorder r;
    engine.Serve(request, r);
    return r;
  }
};

// Each constant is its own __LINE__ plus the distance, in source lines, to the faulting statement
// in RegisterFaulting; adding or removing a line in between shifts the expected stack start and
// fails the stack checks.
const int kPanicLine = __LINE__ + 6;
const int kThrowLine = __LINE__ + 7;
const int kAtLine = __LINE__ + 10;
void RegisterFaulting(platform::web::Engine& engine) {
  engine.GET("/fault", [](Context&) {
    // The line below is the one the stack text must start with.
    platform::Panic("boom 100%");
  });
  engine.GET("/throw", [](Context&) { throw std::out_of_range("index 3"); });
  engine.GET("/at", [](Context& c) {
    // The vector has three elements and the path "/at" has size 3, so values.at(3) throws
    // std::out_of_range from inside the library.
    std::vector<int> values(3);
    // The line below is the one the stack text must start with.
    c.Data(200, "text/plain", std::to_string(values.at(c.request().path.size())));
  });
}

TEST_F(MiddlewareTest, RecoveryLogsTheFaultWithItsStackAndAnswers500) {
  platform::web::Engine engine;
  engine.Use(RecoveryMiddleware());
  RegisterFaulting(engine);

  // The panic text holds a '%', so this checks that the message is logged verbatim and not used as
  // a format.
  auto r = Send(engine, "GET", "/fault");
  EXPECT_EQ(r.status(), 500);
  EXPECT_EQ(r.body(), R"({"code":500,"message":"服务器发生错误"})");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Member(lines[0], "level"), "error");
  EXPECT_EQ(Member(lines[0], "msg"), "[panic]: boom 100%");
  // The entry must carry exactly these members in this order, with the stack text in its own
  // member rather than in the message.
  std::vector<std::string> names;
  for (const auto& [name, value] : lines[0].object()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"level", "msg", "stack", "time", "version"}));

  const std::string stack = Member(lines[0], "stack");
  // The stack text must begin with the location line of the Panic call in this file, so no frame
  // of the panic machinery comes first.
  const std::string first = std::string(__FILE__) + ":" + std::to_string(kPanicLine) + " (0x";
  EXPECT_EQ(stack.rfind(first, 0), 0u) << stack;
  // The code line for that frame quotes the source line, read back from this file and trimmed.
  EXPECT_NE(stack.find(": platform::Panic(\"boom 100%\");\n"), std::string::npos) << stack;

  // Clearing the capture between requests lets the next check count only the second request's log
  // line.
  capture_->lines.clear();
  // A standard exception is recovered the same way, and its own text becomes the message.
  r = Send(engine, "GET", "/throw");
  EXPECT_EQ(r.status(), 500);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Member(Lines()[0], "msg"), "[panic]: index 3");
}

TEST_F(MiddlewareTest, StackOfALibraryExceptionStartsWhereItWasThrown) {
  platform::web::Engine engine;
  engine.Use(RecoveryMiddleware());
  RegisterFaulting(engine);
  // For a library exception the stack still starts at the handler's faulting statement, whether
  // the throw is written there or happens inside std::vector::at, whose message is the library's
  // own text.
  struct Case {
    std::string target;
    int line;
    std::string message;
  } cases[] = {
      {"/throw", kThrowLine, "[panic]: index 3"},
      {"/at", kAtLine,
       "[panic]: vector::_M_range_check: __n (which is 3) >= this->size() (which is 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    capture_->lines.clear();
    auto r = Send(engine, "GET", c.target);
    EXPECT_EQ(r.status(), 500);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Member(lines[0], "msg"), c.message);
    const std::string stack = Member(lines[0], "stack");
    const std::string first = std::string(__FILE__) + ":" + std::to_string(c.line) + " (0x";
    EXPECT_EQ(stack.rfind(first, 0), 0u) << stack;
  }
}

// With no route matched, NoRouteHandler answers 404. An unknown method also answers 404 until
// handle_method_not_allowed is set, and then NoMethodHandler answers 405. Neither answer writes a
// log line.
TEST_F(MiddlewareTest, FallbackHandlersAnswerTheirErrorsWithoutLogging) {
  platform::web::Engine engine;
  engine.NoRoute(NoRouteHandler());
  engine.NoMethod(NoMethodHandler());
  engine.Use(RecoveryMiddleware());
  engine.GET("/known", [](Context& c) { ResOK(c); });

  auto r = Send(engine, "GET", "/unknown");
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.body(), R"({"code":404,"message":"资源不存在"})");
  r = Send(engine, "PUT", "/known");
  EXPECT_EQ(r.status(), 404);

  engine.handle_method_not_allowed = true;
  r = Send(engine, "PUT", "/known");
  EXPECT_EQ(r.status(), 405);
  EXPECT_EQ(r.body(), R"({"code":405,"message":"方法不被允许"})");
  EXPECT_TRUE(capture_->lines.empty());
}

// Enabled for the given origins, with methods GET and POST and a max age of 60; the preflight test
// expects these values back in its headers.
config::CORS CORSConfig(std::vector<std::string> origins) {
  config::CORS cfg;
  cfg.Enable = true;
  cfg.AllowOrigins = std::move(origins);
  cfg.AllowMethods = std::vector<std::string>{"GET", "POST"};
  cfg.MaxAge = 60;
  return cfg;
}

// OPTIONS has no route for /known, so the request falls into the not-found chain. The global
// middlewares still run there, and the CORS middleware answers the preflight with 204 and an empty
// body instead of the 404. An origin outside the list gets 403.
TEST_F(MiddlewareTest, CORSPreflightIsAnsweredInsideTheNotFoundChain) {
  platform::web::Engine engine;
  engine.NoRoute(NoRouteHandler());
  engine.Use(RecoveryMiddleware());
  engine.Use(CORSMiddleware(CORSConfig({"https://app.test"})));
  engine.GET("/known", [](Context& c) { ResOK(c); });

  auto r = Send(engine, "OPTIONS", "/known", "https://app.test");
  EXPECT_EQ(r.status(), 204);
  EXPECT_EQ(r.headers().Get("Access-Control-Allow-Methods"), "GET,POST");
  EXPECT_EQ(r.headers().Get("Access-Control-Max-Age"), "60");
  EXPECT_EQ(r.body(), "");
  EXPECT_EQ(Send(engine, "GET", "/known", "https://evil.test").status(), 403);
  r = Send(engine, "GET", "/known", "https://app.test");
  EXPECT_EQ(r.body(), R"({"status":"OK"})");
  EXPECT_EQ(r.headers().Get("Access-Control-Allow-Origin"), "https://app.test");
}

// Gzip is registered after CORS, so answers that the CORS middleware ends itself (the 204
// preflight, the 403 refusal) stay uncompressed. The allowed GET that ends in 404 is compressed,
// and Vary then holds the single value Accept-Encoding.
TEST_F(MiddlewareTest, CORSAnswersAreNeverCompressedAndVaryIsReplaced) {
  platform::web::Engine engine;
  engine.NoRoute(NoRouteHandler());
  engine.Use(RecoveryMiddleware());
  engine.Use(CORSMiddleware(CORSConfig({"https://app.test"})));
  engine.Use(platform::web::Gzip(platform::web::kBestCompression, {{}, {}}));
  auto send = [&](std::string_view method, std::string_view target) {
    platform::http::Request request = platform::web::testing::MakeRequest(method, target);
    // PUT requests carry the refused origin; every other method carries the allowed one.
    request.headers.Set("Origin", method == "PUT" ? "https://evil.test" : "https://app.test");
    request.headers.Set("Accept-Encoding", "gzip, deflate");
    platform::web::testing::Recorder r;
    engine.Serve(request, r);
    return r;
  };
  auto r = send("OPTIONS", "/pumtra/pumtra");
  EXPECT_EQ(r.status(), 204);
  EXPECT_FALSE(r.headers().Has("Content-Encoding"));
  r = send("PUT", "/pumtra/pumtra");
  EXPECT_EQ(r.status(), 403);
  EXPECT_FALSE(r.headers().Has("Content-Encoding"));
  r = send("GET", "/pumtra/pumtra");
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.headers().Get("Content-Encoding"), "gzip");
  EXPECT_EQ(r.headers().Values("Vary"), std::vector<std::string_view>{"Accept-Encoding"});
  EXPECT_EQ(r.headers().Get("Access-Control-Allow-Origin"), "https://app.test");
}

TEST(CORSMiddlewareDeathTest, RefusedSettingsEndTheProcess) {
  // The threadsafe style re-runs the test binary for each death check, so the exit happens in a
  // fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A default-constructed setting is refused with the conflict message, which follows the plain
  // logger's date and time prefix and ends with exit code 1.
  config::CORS absent;
  EXPECT_EXIT(CORSMiddleware(absent), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
              "conflict settings: all origins disabled\n$");
  // An origin whose scheme is written in capitals is refused, even when a valid origin is listed
  // beside it.
  EXPECT_EXIT(CORSMiddleware(CORSConfig({"https://a.test", "HTTPS://b.test"})),
              ::testing::ExitedWithCode(1),
              "bad origin: origins must contain '\\*' or include http://,https://\n$");
}

}  // namespace
}  // namespace service::web
