// Test doubles for driving an engine in-process: a response writer that
// records what a handler wrote, and a request built from a method and a raw
// target ("/path?query"), as the server would parse it.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace platform::web::testing {

class Recorder : public http::ResponseWriter {
 public:
  http::Headers& header() override { return headers_; }
  void WriteHeader(int status) override {
    if (written_) return;
    written_ = true;
    status_ = status;
    ++head_writes_;
  }
  void Write(std::string_view bytes) override {
    WriteHeader(200);
    body_.append(bytes);
  }
  bool written() const override { return written_; }
  int status() const override { return status_; }

  const http::Headers& headers() const { return headers_; }
  const std::string& body() const { return body_; }
  int head_writes() const { return head_writes_; }

 private:
  http::Headers headers_;
  int status_ = 200;
  bool written_ = false;
  int head_writes_ = 0;
  std::string body_;
};

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A request for `method` and the raw `target`; the path is percent-decoded.
inline http::Request MakeRequest(std::string_view method, std::string_view target,
                                 std::string_view body = {}) {
  http::Request r;
  r.method = std::string(method);
  r.target = std::string(target);
  r.proto = "HTTP/1.1";
  r.host = "example.test";
  r.remote_addr = "127.0.0.1:40000";
  r.headers.Set("Host", r.host);
  std::string_view raw_path = target.substr(0, target.find('?'));
  if (raw_path.size() < target.size())
    r.raw_query = std::string(target.substr(raw_path.size() + 1));
  for (size_t i = 0; i < raw_path.size(); ++i) {
    if (raw_path[i] == '%' && i + 2 < raw_path.size() && HexValue(raw_path[i + 1]) >= 0 &&
        HexValue(raw_path[i + 2]) >= 0) {
      r.path.push_back(
          static_cast<char>(HexValue(raw_path[i + 1]) * 16 + HexValue(raw_path[i + 2])));
      i += 2;
    } else {
      r.path.push_back(raw_path[i]);
    }
  }
  r.body = std::string(body);
  return r;
}

}  // namespace platform::web::testing
