/*
 * Tests the gzip middleware end to end through an Engine and a Recorder. The fixture builds an
 * engine whose first middleware sets Vary: Origin before Gzip runs, so each check can tell whether
 * Gzip replaced it. Gunzip inflates recorded bodies and requires a complete gzip stream. The cases
 * cover each compression condition, stream reuse, option defaults and empty entries, bodiless
 * statuses, the fault path under an outer recovery, level checking, and many threads sharing one
 * engine.
 */
#include "platform/web/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/error/fault.h"
#include "platform/web/engine.h"
#include "platform/web/testing/recorder.h"

namespace platform::web {
namespace {

using testing::MakeRequest;
using testing::Recorder;

// Window bits 15 plus 16 accept only a gzip-wrapped stream. The loop runs while inflate reports
// progress, and any end other than Z_STREAM_END, such as a missing trailer, fails the test.
std::string Gunzip(const std::string& data) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, 15 + 16), Z_OK);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[4096];
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof(buf);
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(buf, sizeof(buf) - s.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END) << "not one complete gzip stream";
  inflateEnd(&s);
  return out;
}

// 3000 identical bytes compress to far less than a tenth of their size, and the reuse test relies
// on that.
const std::string kBody(3000, 'x');

class GzipTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SetMode("test"), nullptr); }

  void Build(GzipOptions options) {
    engine_ = std::make_unique<Engine>();
    // Runs before Gzip, so a compressed answer must show Vary replaced by Accept-Encoding, and an
    // uncompressed one must show Origin alone.
    engine_->Use([](Context& c) { c.Header("Vary", "Origin"); });
    engine_->Use(Gzip(kBestCompression, std::move(options)));
    engine_->NoRoute([](Context& c) { c.Data(404, "application/json", "{\"code\":404}"); });
    auto reply = [](Context& c) {
      // A declared length that Gzip must remove, since the compressed body is shorter.
      c.Header("Content-Length", "3000");
      c.Data(200, "application/json; charset=utf-8", kBody);
    };
    engine_->GET("/pumtra/pumtra/:id", reply);
    engine_->GET("/pumtra/swagger/*any", reply);
    engine_->GET("/empty", [](Context& c) { c.Status(204); });
  }

  Recorder Get(std::string_view target, std::vector<std::pair<std::string, std::string>> headers) {
    http::Request request = MakeRequest("GET", target);
    for (const auto& [n, v] : headers) request.headers.Set(n, v);
    Recorder r;
    engine_->Serve(request, r);
    return r;
  }

  std::unique_ptr<Engine> engine_;
};

TEST_F(GzipTest, CompressesWhenEveryConditionHolds) {
  Build({.excluded_extensions = std::vector<std::string>{".png"}, .excluded_paths = {"/static"}});
  const std::pair<std::string, std::string> gzip = {"Accept-Encoding", "gzip, deflate"};
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    bool compressed;
  } cases[] = {
      {"/pumtra/pumtra/1", {gzip}, true},
      {"/pumtra/pumtra/1", {{"Accept-Encoding", "deflate, br"}}, false},
      {"/pumtra/pumtra/1", {{"Accept-Encoding", "GZIP"}}, false},  // case-sensitive
      {"/pumtra/pumtra/1", {}, false},
      {"/pumtra/pumtra/1", {gzip, {"Connection", "Upgrade"}}, false},
      {"/pumtra/pumtra/1", {gzip, {"Content-Type", "text/event-stream"}}, false},
      {"/pumtra/swagger/favicon-16x16.png", {gzip}, false},
      {"/pumtra/swagger/a.PNG", {gzip}, true},  // exact match only
      {"/pumtra/swagger/x.png/index.html", {gzip}, true},
      {"/pumtra/swagger/logo.jpg", {gzip}, true},  // the defaults are replaced
      {"/static/app.js", {gzip}, false},           // a prefix, and it is a 404
      {"/nowhere", {gzip}, true},                  // the not-found answer too
  };
  // The 404 body is accepted beside kBody because /static/app.js and /nowhere match no route.
  // /nowhere still compresses, which shows the not-found answer runs behind Gzip.
  for (const auto& tc : cases) {
    Recorder r = Get(tc.target, tc.headers);
    SCOPED_TRACE(tc.target);
    if (tc.compressed) {
      EXPECT_EQ(r.headers().Get("Content-Encoding"), "gzip");
      // Values rather than Get shows the earlier Origin value is gone, not merely shadowed.
      EXPECT_EQ(r.headers().Values("Vary"), std::vector<std::string_view>{"Accept-Encoding"});
      EXPECT_FALSE(r.headers().Has("Content-Length"));
      const std::string plain = Gunzip(r.body());
      EXPECT_TRUE(plain == kBody || plain == "{\"code\":404}") << plain;
    } else {
      EXPECT_FALSE(r.headers().Has("Content-Encoding"));
      EXPECT_EQ(r.headers().Get("Vary"), "Origin");
      EXPECT_TRUE(r.body() == kBody || r.body() == "{\"code\":404}");
    }
  }
}

TEST_F(GzipTest, LevelNineShrinksAndStreamsAreReusedCleanly) {
  Build({});
  // Three requests in sequence reuse one pooled stream, so a Reset that left state behind would
  // corrupt the second or third body. The size bound checks that the level reached deflate.
  for (int i = 0; i < 3; ++i) {
    Recorder r = Get("/pumtra/pumtra/1", {{"Accept-Encoding", "gzip"}});
    EXPECT_LT(r.body().size(), kBody.size() / 10);
    EXPECT_EQ(Gunzip(r.body()), kBody);
  }
}

TEST_F(GzipTest, DefaultsExcludeImagesAndEmptyEntriesExcludeBroadly) {
  Build({});
  EXPECT_FALSE(Get("/pumtra/swagger/a.gif", {{"Accept-Encoding", "gzip"}})
                   .headers()
                   .Has("Content-Encoding"));

  // An empty extension matches paths whose last segment has no dot. "1" is excluded and "1.5"
  // gives ".5". "a\b.c" gives ".c" after the backslash, and "a.b\c" gives "" because the backslash
  // ends the scan first.
  Build({.excluded_extensions = std::vector<std::string>{""}, .excluded_paths = {}});
  EXPECT_FALSE(
      Get("/pumtra/pumtra/1", {{"Accept-Encoding", "gzip"}}).headers().Has("Content-Encoding"));
  EXPECT_TRUE(
      Get("/pumtra/pumtra/1.5", {{"Accept-Encoding", "gzip"}}).headers().Has("Content-Encoding"));
  EXPECT_TRUE(Get("/pumtra/swagger/a\\b.c", {{"Accept-Encoding", "gzip"}})
                  .headers()
                  .Has("Content-Encoding"));
  EXPECT_FALSE(Get("/pumtra/swagger/a.b\\c", {{"Accept-Encoding", "gzip"}})
                   .headers()
                   .Has("Content-Encoding"));

  // An empty list replaces the defaults instead of falling back to them, so .png compresses.
  Build({.excluded_extensions = std::vector<std::string>{}, .excluded_paths = {}});
  EXPECT_TRUE(Get("/pumtra/swagger/favicon-16x16.png", {{"Accept-Encoding", "gzip"}})
                  .headers()
                  .Has("Content-Encoding"));

  // Every path starts with the empty prefix.
  Build({.excluded_extensions = std::vector<std::string>{}, .excluded_paths = {""}});
  EXPECT_FALSE(
      Get("/pumtra/pumtra/1", {{"Accept-Encoding", "gzip"}}).headers().Has("Content-Encoding"));
}

TEST_F(GzipTest, BodilessStatusGetsNoGzipFrame) {
  Build({});
  // The 204 stays bodiless because Close skips the gzip trailer for it.
  Recorder r = Get("/empty", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(r.status(), 204);
  EXPECT_EQ(r.body(), "");
}

TEST(Gzip, FaultLeavesAnUncompressedAnswerToTheRecovery) {
  ASSERT_EQ(SetMode("test"), nullptr);
  Engine engine;
  // Sits in front of Gzip, so by the time the Fault arrives Gzip has restored the plain writer
  // and, with nothing written, removed Content-Encoding.
  engine.Use([](Context& c) {
    try {
      c.Next();
    } catch (const Fault&) {
      c.Data(500, "text/plain", "recovered");
      c.Abort();
    }
  });
  engine.Use(Gzip(kBestCompression));
  engine.GET("/boom", [](Context&) { Panic("boom"); });
  http::Request request = MakeRequest("GET", "/boom");
  request.headers.Set("Accept-Encoding", "gzip");
  Recorder r;
  engine.Serve(request, r);
  EXPECT_EQ(r.status(), 500);
  EXPECT_EQ(r.body(), "recovered");
  EXPECT_FALSE(r.headers().Has("Content-Encoding"));
}

// 10 is one above kBestCompression.
TEST(Gzip, InvalidLevelFaults) { EXPECT_THROW(Gzip(10), Fault); }

}  // namespace
}  // namespace platform::web

namespace platform::web {
namespace {

TEST(Concurrency, SharedEngineServesParallelRequests) {
  ASSERT_EQ(SetMode("test"), nullptr);
  Engine engine;
  engine.Use(Gzip(kBestCompression));
  engine.GET("/cards/:id", [](Context& c) {
    // Passes the id through the per-request store, so a context crossed between requests would
    // show up as a wrong body.
    c.Set("id", std::string(c.Param("id")));
    c.Data(200, "text/plain", std::any_cast<std::string>(*c.Get("id")) + std::string(500, 'y'));
  });
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads each send 200 requests with distinct ids. Even iterations ask for gzip and odd
  // ones do not, so pooled streams and plain writers interleave, and each body must carry its own
  // id.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        http::Request request = MakeRequest("GET", "/cards/" + id);
        if (i % 2 == 0) request.headers.Set("Accept-Encoding", "gzip");
        Recorder r;
        engine.Serve(request, r);
        const std::string body = i % 2 == 0 ? Gunzip(r.body()) : r.body();
        if (body != id + std::string(500, 'y')) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace platform::web
