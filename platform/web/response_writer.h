// The response writer that request handlers see. Unlike the server's writer it
// keeps the status pending: WriteHeader only records the status, and the head
// goes out with the first body write, with WriteHeaderNow, or when the engine
// finishes the request. Middleware may wrap the writer of a request (the
// compression component does) by installing its own implementation on the
// request context for the rest of the chain.
//
// A writer belongs to the one request being served; it is not thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/http/handler.h"

namespace platform::web {

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // Response headers; changes after the head is written have no effect.
  virtual http::Headers& Header() = 0;
  // Records the status to send; ignored once the head is written.
  virtual void WriteHeader(int status) = 0;
  // Sends the head with the recorded status, unless already sent.
  virtual void WriteHeaderNow() = 0;
  // Sends the head when not yet sent, then appends body bytes.
  virtual void Write(std::string_view bytes) = 0;
  // The recorded status (200 unless changed).
  virtual int Status() const = 0;
  // Body bytes written so far, or -1 while the head is not written.
  virtual int64_t Size() const = 0;
  // Whether the head has been written.
  virtual bool Written() const = 0;
};

}  // namespace platform::web
