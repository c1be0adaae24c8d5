// An HTTP server: HTTP/1.x on plain TCP, and HTTP/1.1 or HTTP/2 (chosen by
// ALPN) over TLS 1.2 or later. Connections are served by a few I/O threads;
// every request goes to the Handler on a handler thread pool that keeps as
// many threads as cores and grows while handlers block (see handler_pool.h),
// so that no request waits long behind another's handler. There are no
// time-outs, request headers are limited to 1 MiB (larger ones are answered
// 431) and request bodies are unlimited.
//
// HTTP/2 connections announce the settings of Options::http2: at most 250
// concurrent streams, flow-control windows of 1 MiB, and a header list of
// 1 MiB + 4096 bytes (name + value + 32 per field), past which the stream is
// answered 431 and its fields are no longer kept; past twice the limit it is
// reset with ENHANCE_YOUR_CALM instead, so that the rest of a hostile block
// costs no more than decoding it. A request stream that the client resets
// before its handler starts never reaches the handler, and an answer to a
// stream reset meanwhile is dropped. A client that floods a connection is
// sent GOAWAY and the connection closes: more than 1000 reset streams in a
// burst (then 33 a second), more than 1000 acknowledgements of its SETTINGS
// and PING frames waiting to be sent, more than 8 CONTINUATION frames after
// one HEADERS frame, or more than 32 entries in one SETTINGS frame.
//
//   platform::http::Server server(":8080", handler);
//   std::thread serving([&] { server.ListenAndServe(); });
//   ...
//   platform::Error err = server.Shutdown(platform::Context().WithTimeout(5s));
//
// Shutdown and SetKeepAlivesEnabled may be called from any thread while
// another serves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/error/error.h"
#include "platform/http/handler.h"

namespace platform::http {

// Returned by Serve and ListenAndServe once Shutdown has been called.
extern const Error ErrServerClosed;  // "http: Server closed"
// Returned by Shutdown when its context's deadline passes first.
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

class Server {
 public:
  // The SETTINGS that every HTTP/2 connection sends, and holds its client to.
  struct Http2Options {
    uint32_t max_concurrent_streams = 250;
    uint32_t initial_window_size = 1 << 20;  // of each stream and of the connection
    // The sum of name + value + 32 over the fields of a request's header
    // list (trailers included), as HTTP/2 counts it; the value is the
    // HTTP/1 header limit, 1 MiB plus the 4096 bytes read beyond it.
    uint32_t max_header_list_size = (1 << 20) + 4096;
  };

  struct Options {
    int io_threads = 0;       // 0: a few, from the core count
    int handler_threads = 0;  // the threads kept when idle; 0: the core count
    Http2Options http2;
  };

  // `address` is "host:port" (see listen_address.h).
  Server(std::string address, std::shared_ptr<Handler> handler, Options options);
  Server(std::string address, std::shared_ptr<Handler> handler)
      : Server(std::move(address), std::move(handler), Options()) {}
  // Closes every connection and waits for the handlers still running. Serve
  // must have returned.
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener and starts the server's threads. With both files
  // given, serving uses TLS with the PEM certificate chain and private key
  // read from them now. When a thread cannot be started, the server closes
  // and the error says why.
  Error Listen();
  Error ListenTLS(std::string_view cert_file, std::string_view key_file);
  // Accepts and serves connections until Shutdown (ErrServerClosed) or a
  // listener failure (its error).
  Error Serve();
  Error ListenAndServe();
  Error ListenAndServeTLS(std::string_view cert_file, std::string_view key_file);

  // The port the listener is bound to; 0 while not listening.
  int port() const;

  // Turns keep-alive on or off; off, each connection closes after the
  // response it is working on, and idle ones close at the next Shutdown poll.
  void SetKeepAlivesEnabled(bool enabled);

  // Stops accepting, closes idle connections at once and the others as they
  // become idle, checking at once and then after waits of 1 ms doubling up to
  // 500 ms (each lengthened by up to a tenth). Returns null once no busy
  // connection is left, or ErrDeadlineExceeded when the deadline of `ctx`
  // passes first; requests still running then go on.
  Error Shutdown(const Context& ctx);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
