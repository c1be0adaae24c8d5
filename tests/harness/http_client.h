// A small blocking HTTP client on libcurl for end-to-end tests. One client
// keeps its connection alive between requests, as a browser or SDK would.
//
//   HttpClient client;
//   HttpResponse r = client.Do("POST", base + "/pumtra/pumtra", R"({"well_id":"W1"})");
//   EXPECT_EQ(r.status, 200);
//   EXPECT_EQ(r.Header("Count"), "3");
//
// Not thread-safe: use one client per thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tests {

struct HttpResponse {
  int status = 0;  // 0 when the request failed on the wire
  std::string error;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;

  // The first value of `name` (compared without regard to case), or "".
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request; `headers` are "Name: value" lines. Redirects are not
  // followed and no Accept-Encoding is sent unless given.
  HttpResponse Do(const std::string& method, const std::string& url, const std::string& body = "",
                  const std::vector<std::string>& headers = {});
  HttpResponse Get(const std::string& url, const std::vector<std::string>& headers = {}) {
    return Do("GET", url, "", headers);
  }

 private:
  void* curl_;
};

// Percent-encodes `text` for a URL query value.
std::string QueryEscape(const std::string& text);

}  // namespace tests
