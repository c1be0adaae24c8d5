// The interface between the HTTP server and whatever answers its requests
// (the routing engine). The server parses a request from HTTP/1.1 or from an
// HTTP/2 stream into a Request, calls Handler::Serve on a handler thread (never
// on an I/O thread, so handlers may block), and sends what the handler wrote
// to the ResponseWriter once Serve returns.
//
// A Request and its ResponseWriter belong to the one thread running Serve;
// a Handler is shared by every connection and must be safe for concurrent use.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context/context.h"

namespace platform::http {

// Header fields in arrival (or insertion) order; names compared without regard
// to ASCII case.
class Headers {
 public:
  // The first value of `name`, or the empty text when absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  // Replaces every value of `name` by `value`.
  void Set(std::string_view name, std::string_view value);
  // Adds one more value of `name`.
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;       // "GET", exactly as received
  std::string target;       // raw request target: path and query as received
  std::string path;         // percent-decoded path, without the query
  std::string raw_query;    // text after "?", undecoded; empty when none
  std::string proto;        // "HTTP/1.1" or "HTTP/2.0"
  std::string host;         // Host header (":authority" on HTTP/2)
  std::string remote_addr;  // "ip:port" of the peer
  Headers headers;
  std::string body;
  Context context;  // the request's own context

  // The first value of the query parameter `name` (form decoding: percent
  // escapes and "+" for a blank), or the empty text.
  std::string Query(std::string_view name) const;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Response headers; changes after the status is written have no effect.
  virtual Headers& header() = 0;
  // Sends the status line with the headers set so far. Only the first call
  // counts; a Write without it sends 200.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes.
  virtual void Write(std::string_view bytes) = 0;
  // Whether the status has been written.
  virtual bool written() const = 0;
  // The status written, or 200 when none yet.
  virtual int status() const = 0;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void Serve(Request& request, ResponseWriter& response) = 0;
};

}  // namespace platform::http
