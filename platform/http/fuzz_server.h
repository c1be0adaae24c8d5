// The server side of the HTTP fuzz targets: the real connection code on one
// event loop, run by its own thread, with one handler thread, serving
// connections that the target makes from socket pairs. The handler answers
// every request with a summary of what it received; "/echo" answers the body
// itself, "/status/N" answers with status N, "/close" asks to close.
//
//   platform::http::FuzzServer& server = platform::http::FuzzServer::Get();
//   int client = server.ConnectHttp1();   // the client's end of a new connection
//   ...
//   server.Settle();
//
// One FuzzServer serves the whole process; connections may be made from any
// one thread at a time.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/connections.h"
#include "platform/http/server.h"
#include "platform/http/server_core.h"

namespace platform::http {

class FuzzServer {
 public:
  static FuzzServer& Get() {
    static FuzzServer* server = new FuzzServer();
    return *server;
  }

  ServerCore& core() { return core_; }
  boost::asio::io_context& loop() { return *core_.loops()[0]; }

  // A connected socket pair: the server's end as a socket on the event loop,
  // the client's end as a non-blocking descriptor.
  boost::asio::ip::tcp::socket SocketPair(int* client) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) Fail("socketpair");
    if (fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) Fail("fcntl");
    *client = fds[1];
    return boost::asio::ip::tcp::socket(loop(), boost::asio::ip::tcp::v4(), fds[0]);
  }

  // A new HTTP/1 connection; returns the client's end.
  int ConnectHttp1() {
    int client = -1;
    ServeHttp1(core_, SocketPair(&client), "127.0.0.1:40000");
    return client;
  }

  // Waits until every request handed to the handler thread so far has been
  // answered and the event loop has taken each answer in. (The pool runs its
  // tasks in order on its one thread, and the loop runs what is posted to it
  // in order.)
  void Settle() {
    std::promise<void> settled;
    core_.handler_pool().Post(
        [this, &settled] { boost::asio::post(loop(), [&settled] { settled.set_value(); }); });
    settled.get_future().wait();
  }

  [[noreturn]] static void Fail(const char* what) {
    std::perror(what);
    std::abort();
  }

 private:
  class EchoHandler final : public Handler {
   public:
    void Serve(Request& request, ResponseWriter& response) override {
      if (request.path == "/echo") {
        response.Write(request.body);
        return;
      }
      if (request.path == "/close") response.header().Set("Connection", "close");
      int status = 200;
      std::string_view path = request.path;
      if (path.starts_with("/status/")) {
        std::from_chars(path.data() + 8, path.data() + path.size(), status);
        if (status < 100 || status > 599) status = 200;
      }
      std::string summary = request.method + " " + request.path + " ?" + request.raw_query +
                            " q=" + request.Query("q") + " host=" + request.host + " " +
                            request.proto + " body=" + std::to_string(request.body.size());
      for (const auto& [name, value] : request.headers.fields()) {
        summary.append("\n").append(name).append(": ").append(value);
      }
      response.header().Set("X-Method", request.method);
      response.WriteHeader(status);
      response.Write(summary);
    }
  };

  // HTTP/2 limits small enough for inputs of a few kilobytes to pass them.
  static Server::Http2Options SmallHttp2Limits() {
    Server::Http2Options limits;
    limits.max_concurrent_streams = 8;
    limits.initial_window_size = 4096;
    limits.max_header_list_size = 2048;
    return limits;
  }

  FuzzServer()
      : core_(std::make_shared<EchoHandler>(), 1, 1, SmallHttp2Limits()),
        work_(loop().get_executor()) {
    if (core_.handler_pool().Start()) Fail("handler pool");
    std::thread([this] { loop().run(); }).detach();
  }

  ServerCore core_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
};

}  // namespace platform::http
