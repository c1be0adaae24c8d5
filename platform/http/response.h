// The server's side of a response: a ResponseWriter that collects status,
// headers and body while the handler runs, and the wire form of what it
// collected for HTTP/1.x (one head text and the body, sent in one write).
//
// A BufferedResponse belongs to the thread running the handler.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace platform::http {

class BufferedResponse final : public ResponseWriter {
 public:
  Headers& header() override { return header_; }
  void WriteHeader(int status) override;
  void Write(std::string_view bytes) override;
  bool written() const override { return written_; }
  int status() const override { return status_; }

  // The headers as they stood when the status was written.
  const Headers& sent_header() const { return written_ ? sent_header_ : header_; }
  std::string& body() { return body_; }

 private:
  Headers header_;
  Headers sent_header_;
  std::string body_;
  int status_ = 200;
  bool written_ = false;
};

// The reason phrase of `status`, or the empty text for an unknown code.
std::string_view StatusText(int status);

// Whether a response with `status` may carry a body (not 1xx, 204, 304).
bool BodyAllowedForStatus(int status);

// The current time as an HTTP date: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string HttpDateNow();

// The content type given to a non-empty body that the handler left untyped:
// text for text, an octet stream for binary data.
std::string_view SniffContentType(std::string_view body);

// The content type that the server adds to an answer with `header` and the
// body it sends, `body`: none when the handler set one or set a content
// encoding (encoded bytes tell nothing of the content), or when the body is
// empty; SniffContentType otherwise.
std::string_view ContentTypeToAdd(const Headers& header, std::string_view body);

// Whether the comma-separated header value `value` holds `token` (ASCII case
// blind).
bool HasToken(std::string_view value, std::string_view token);

struct Http1Answer {
  std::string head;  // status line and header block, ending in a blank line
  std::string body;  // empty for HEAD and for statuses without a body
  bool close = false;
};

// The HTTP/1.x answer to `request`. `keep_alive` says whether the connection
// may stay open (request and server both allow it); the answer closes it
// otherwise, or when the handler asked for "Connection: close".
Http1Answer BuildHttp1Answer(const Request& request, BufferedResponse& response, bool keep_alive);

}  // namespace platform::http
