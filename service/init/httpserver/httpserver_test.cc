// The start and graceful stop of the service's server, with a real client.
#include "service/init/httpserver/httpserver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/harness/service_process.h"

namespace service::init::httpserver {
namespace {

using namespace std::chrono_literals;

// Requests for "/block" signal `entered` and then wait until `release` is set, so a test can hold
// a request in flight during shutdown; other paths answer "done" at once. A promise can be set
// only once, so a test may send only one "/block" request.
class BlockingHandler : public platform::http::Handler {
 public:
  void Serve(platform::http::Request& request, platform::http::ResponseWriter& response) override {
    if (request.path == "/block") {
      entered.set_value();
      release.get_future().wait();
    }
    response.Write("done");
  }
  std::promise<void> entered;
  std::promise<void> release;
};

// libcurl write callback: appends each received chunk to the std::string given through
// CURLOPT_WRITEDATA and returns the full byte count, since returning less makes curl abort the
// transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// GET on `curl`, whose connection stays open afterwards.
std::string Get(CURL* curl, const std::string& url) {
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // Any transport error, such as a refused connection after shutdown, yields the text "failed",
  // which the tests compare against.
  if (curl_easy_perform(curl) != CURLE_OK) return "failed";
  return body;
}

class HttpServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    curl_global_init(CURL_GLOBAL_ALL);
    // The "threadsafe" style re-runs the test binary for each EXPECT_EXIT instead of only forking,
    // because the server runs threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }

  void SetUp() override {
    cfg_.Host = "127.0.0.1";
    // Each test gets its own port; base_ is the URL prefix for it.
    cfg_.Port = tests::FreePort();
    base_ = "http://127.0.0.1:" + std::to_string(cfg_.Port);
  }

  // Starts the server and waits until it answers.
  void Start() {
    // InitHTTPServer returns before the listener necessarily answers, so this polls "/" up to 200
    // times 10 ms apart (about 2 s) until the handler's "done" comes back. Start does not fail if
    // it never does; the later assertions will.
    shutdown_ = InitHTTPServer(platform::Context(), cfg_, handler_);
    CURL* probe = curl_easy_init();
    for (int i = 0; i < 200 && Get(probe, base_ + "/") != "done"; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    curl_easy_cleanup(probe);
  }

  config::HTTP cfg_;
  std::string base_;
  std::shared_ptr<BlockingHandler> handler_ = std::make_shared<BlockingHandler>();
  std::function<void()> shutdown_;
};

// The keep-alive connection left by the first Get must not hold the stop until the 5 s timeout:
// the stop must end in under 3 s, write nothing to stderr, and the reused handle must then fail.
TEST_F(HttpServerTest, IdleKeepAliveDoesNotDelayTheStop) {
  cfg_.ShutdownTimeout = 5;
  Start();
  CURL* curl = curl_easy_init();
  ASSERT_EQ(Get(curl, base_ + "/"), "done");  // leaves an idle keep-alive connection
  testing::internal::CaptureStderr();
  auto start = std::chrono::steady_clock::now();
  shutdown_();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Get(curl, base_ + "/"), "failed");
  curl_easy_cleanup(curl);
}

// With ShutdownTimeout 0 the deadline passes while "/block" is held, so shutdown logs the error.
// Waiting on `entered` first ensures the request is in flight before the stop, and after release
// it still completes with "done".
TEST_F(HttpServerTest, PassedDeadlineIsLoggedAndTheRequestGoesOn) {
  cfg_.ShutdownTimeout = 0;
  Start();
  auto reply = std::async(std::launch::async, [this] {
    CURL* curl = curl_easy_init();
    std::string body = Get(curl, base_ + "/block");
    curl_easy_cleanup(curl);
    return body;
  });
  handler_->entered.get_future().wait();
  testing::internal::CaptureStderr();
  shutdown_();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("level=error"), std::string::npos) << log;
  EXPECT_NE(log.find("context deadline exceeded"), std::string::npos) << log;
  handler_->release.set_value();
  EXPECT_EQ(reply.get(), "done");
}

TEST_F(HttpServerTest, ListenerFailureEndsTheProcess) {
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 lets the kernel pick a free loopback port; getsockname reads back which one,
  // so the first case can collide with it.
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);

  struct Case {
    std::string host;
    int64_t port;
    std::string cert, key;
    std::string expected;
  } cases[] = {
      {"127.0.0.1", ntohs(addr.sin_port), "", "",
       // A death test runs in a new process, which holds its own busy port.
       "HTTP server is running at 127\\.0\\.0\\.1:[0-9]+\\..*"
       "listen tcp 127\\.0\\.0\\.1:[0-9]+: bind: address already in use"},
      {"127.0.0.1", 0, "/nonexistent/cert.pem", "/nonexistent/key.pem",
       "open /nonexistent/cert\\.pem: no such file or directory"},
      {"::1", 80, "", "", "listen tcp: address ::1:80: too many colons in address"},
  };
  for (const Case& c : cases) {
    config::HTTP cfg;
    cfg.Host = c.host;
    cfg.Port = c.port;
    cfg.CertFile = c.cert;
    cfg.KeyFile = c.key;
    // Each case runs in a child process; the 30 s sleep keeps it alive until the server thread
    // fails and exits with status 1, and the regex is matched against the child's stderr.
    EXPECT_EXIT(
        {
          InitHTTPServer(platform::Context(), cfg, handler_);
          std::this_thread::sleep_for(30s);
        },
        testing::ExitedWithCode(1), c.expected);
  }
  close(busy);
}

}  // namespace
}  // namespace service::init::httpserver
