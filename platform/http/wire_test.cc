// Address parsing, request targets and the HTTP/1.x answer head: no sockets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/http/listen_address.h"
#include "platform/http/response.h"
#include "platform/http/target.h"

namespace platform::http {
namespace {

// Each bad address must fail with text that matches word for word, in the "listen tcp: address
// ..." form; in the port cases only the port text follows "address".
TEST(ListenAddressTest, Errors) {
  struct Case {
    const char* address;
    const char* error;
  } cases[] = {
      {"::1:80", "listen tcp: address ::1:80: too many colons in address"},
      {"localhost", "listen tcp: address localhost: missing port in address"},
      {"[::1:80", "listen tcp: address [::1:80: missing ']' in address"},
      {"[::1]", "listen tcp: address [::1]: missing port in address"},
      {":99999", "listen tcp: address 99999: invalid port"},
      {":-1", "listen tcp: address -1: invalid port"},
  };
  for (const Case& c : cases) {
    ListenEndpoint where;
    Error err = ResolveListenAddress(c.address, &where);
    ASSERT_NE(err, nullptr) << c.address;
    EXPECT_EQ(err->Text(), c.error);
  }
}

// One endpoint is reused across the three calls, so each assertion checks what the latest call
// wrote. An empty host sets any_interface, a bracketed IPv6 host loses its brackets, and port 0 is
// accepted.
TEST(ListenAddressTest, Forms) {
  ListenEndpoint where;
  ASSERT_EQ(ResolveListenAddress(":8080", &where), nullptr);
  EXPECT_TRUE(where.any_interface);
  EXPECT_EQ(where.endpoint.port(), 8080);

  ASSERT_EQ(ResolveListenAddress("[::1]:0", &where), nullptr);
  EXPECT_FALSE(where.any_interface);
  EXPECT_EQ(where.endpoint.address().to_string(), "::1");

  ASSERT_EQ(ResolveListenAddress("127.0.0.1:81", &where), nullptr);
  EXPECT_EQ(where.endpoint.address().to_string(), "127.0.0.1");
  EXPECT_EQ(where.endpoint.port(), 81);
}

TEST(RequestTargetTest, Forms) {
  struct Case {
    const char* target;
    bool ok;
    const char* path;
    const char* query;
  } cases[] = {
      {"/api/v1/x?query=%7B%7D&a=1", true, "/api/v1/x", "query=%7B%7D&a=1"},
      {"/a%20b+c", true, "/a b+c", ""},
      {"/a%2", false, "", ""},
      {"*", true, "*", ""},
      {"http://host:8080/p?q=1", true, "/p", "q=1"},
      {"http://host", true, "", ""},
      {"relative", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string path, query;
    EXPECT_EQ(ParseRequestTarget(c.target, &path, &query), c.ok) << c.target;
    // A failed parse promises nothing about the outputs, so only successes are compared.
    if (!c.ok) continue;
    EXPECT_EQ(path, c.path) << c.target;
    EXPECT_EQ(query, c.query) << c.target;
  }
}

// The fixture is fresh for each test. Answer overwrites only method and proto, so a later direct
// BuildHttp1Answer call in the same test still sees the last values set.
class Http1AnswerTest : public ::testing::Test {
 protected:
  Http1Answer Answer(std::string method, std::string proto, bool keep_alive) {
    request_.method = std::move(method);
    request_.proto = std::move(proto);
    return BuildHttp1Answer(request_, response_, keep_alive);
  }
  // CRLF on both sides means only a whole header line matches, never part of a longer line and
  // never the status line.
  static bool HasLine(const Http1Answer& a, std::string_view line) {
    return a.head.find(std::string("\r\n") + std::string(line) + "\r\n") != std::string::npos;
  }

  Request request_;
  BufferedResponse response_;
};

TEST_F(Http1AnswerTest, DefaultsLikeTheUsualServer) {
  response_.Write("hello");
  Http1Answer a = Answer("GET", "HTTP/1.1", true);
  EXPECT_EQ(a.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_TRUE(HasLine(a, "Content-Type: text/plain; charset=utf-8"));
  EXPECT_TRUE(HasLine(a, "Content-Length: 5"));
  EXPECT_NE(a.head.find("\r\nDate: "), std::string::npos);
  EXPECT_EQ(a.head.substr(a.head.size() - 4), "\r\n\r\n");
  EXPECT_EQ(a.body, "hello");
  EXPECT_FALSE(a.close);
}

// The Content-Type set before WriteHeader is kept, while X-Late, set after it, is missing, so the
// headers are fixed when the status is written.
TEST_F(Http1AnswerTest, HandlerHeadersWinAndLaterChangesAreIgnored) {
  response_.header().Set("Content-Type", "application/json; charset=utf-8");
  response_.WriteHeader(404);
  response_.header().Set("X-Late", "1");
  response_.Write("{}");
  Http1Answer a = Answer("GET", "HTTP/1.1", true);
  EXPECT_EQ(a.head.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_TRUE(HasLine(a, "Content-Type: application/json; charset=utf-8"));
  EXPECT_EQ(a.head.find("X-Late"), std::string::npos);
}

// A 204 answer has no Content-Length and no body. HEAD uses its own response because response_
// already holds 204, and it keeps the length of the body it does not send.
TEST_F(Http1AnswerTest, NoBodyStatusesAndHead) {
  response_.WriteHeader(204);
  response_.Write("dropped");
  Http1Answer a = Answer("GET", "HTTP/1.1", true);
  EXPECT_EQ(a.head.find("Content-Length"), std::string::npos);
  EXPECT_EQ(a.body, "");

  BufferedResponse head_response;
  head_response.Write("12345");
  request_.method = "HEAD";
  request_.proto = "HTTP/1.1";
  Http1Answer h = BuildHttp1Answer(request_, head_response, true);
  EXPECT_TRUE(HasLine(h, "Content-Length: 5"));
  EXPECT_EQ(h.body, "");
}

// Refusing keep-alive adds "Connection: close" and still states a zero length. In the second half,
// the handler's own Connection: close forces a close even though the caller allows keep-alive.
TEST_F(Http1AnswerTest, ConnectionClose) {
  Http1Answer a = Answer("GET", "HTTP/1.1", false);
  EXPECT_TRUE(a.close);
  EXPECT_TRUE(HasLine(a, "Connection: close"));
  EXPECT_TRUE(HasLine(a, "Content-Length: 0"));

  BufferedResponse asked;
  asked.header().Set("Connection", "close");
  Http1Answer b = BuildHttp1Answer(request_, asked, true);
  EXPECT_TRUE(b.close);
}

// An HTTP/1.0 answer echoes the request's version and must say keep-alive to stay open. request_
// is still HTTP/1.0 for b, where closing needs no header.
TEST_F(Http1AnswerTest, Http10KeepAlive) {
  response_.Write("x");
  Http1Answer a = Answer("GET", "HTTP/1.0", true);
  EXPECT_EQ(a.head.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_TRUE(HasLine(a, "Connection: keep-alive"));
  EXPECT_FALSE(a.close);

  BufferedResponse other;
  Http1Answer b = BuildHttp1Answer(request_, other, false);
  EXPECT_TRUE(b.close);
  EXPECT_EQ(b.head.find("Connection:"), std::string::npos);
}

TEST(SniffTest, TextOrBinary) {
  EXPECT_EQ(SniffContentType("plain words\n"), "text/plain; charset=utf-8");
  EXPECT_EQ(SniffContentType(std::string_view("\x00\x01", 2)), "application/octet-stream");
  EXPECT_EQ(StatusText(431), "Request Header Fields Too Large");
  EXPECT_TRUE(HasToken("keep-alive, Close", "close"));
  EXPECT_FALSE(HasToken("closed", "close"));
}

// Only a non-empty body with no Content-Type and no Content-Encoding gets a sniffed type. The same
// four bytes get nothing once an encoding is set, and an empty encoding value counts as none.
TEST(SniffTest, ContentTypeAddedOnlyToUntypedUnencodedBodies) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    std::string added;
  } cases[] = {
      {{}, "404 page not found", "text/plain; charset=utf-8"},
      {{}, std::string("\x1f\x8b\x08\x00", 4), "application/octet-stream"},
      {{}, "", ""},
      {{{"Content-Type", "application/json"}}, "{}", ""},
      {{{"Content-Encoding", "gzip"}}, std::string("\x1f\x8b\x08\x00", 4), ""},
      {{{"Content-Encoding", ""}}, "text", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    Headers header;
    for (const auto& [name, value] : c.fields) header.Set(name, value);
    EXPECT_EQ(ContentTypeToAdd(header, c.body), c.added) << c.body;
  }
}

}  // namespace
}  // namespace platform::http
