// The state that a Server shares with its connections: the event loops, the
// handler thread pool, the HTTP/2 settings, the keep-alive switch and the
// table of open connections with their idle flags, which graceful shutdown
// reads.
//
// Each event loop is run by one I/O thread, so a connection, which lives on
// one loop, needs no strand. The table is guarded by its own mutex, which is
// never held across I/O or while a handler runs.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http/handler.h"
#include "platform/http/handler_pool.h"
#include "platform/http/server.h"

namespace platform::http {

// One accepted connection. Close and CloseIfIdle may be called from any
// thread; they hand the work to the connection's event loop.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  virtual ~Connection() = default;
  virtual void Close() = 0;
  // Closes the connection when it is waiting for the next request.
  virtual void CloseIfIdle() = 0;

  // Whether the connection waits for a request (graceful shutdown closes
  // only idle connections). A new connection counts as idle.
  bool idle() const { return (activity_.load() & kStateMask) == kIdle; }

 protected:
  void set_idle(bool idle) {
    activity_.store((activity_.load() & ~kStateMask) | (idle ? kIdle : kBusy));
  }

  // For a wait for the next request started off the event loop: the
  // connection becomes idle once the wait is in place, unless a request began
  // (set_idle(false)) meanwhile. BeginIdle returns the token that EndIdle
  // needs; each call makes a new one, so a late EndIdle cannot mark a later
  // request's connection idle.
  uint64_t BeginIdle() {
    uint64_t token = ((activity_.load() & ~kStateMask) + kStateMask + 1) | kGoingIdle;
    activity_.store(token);
    return token;
  }
  void EndIdle(uint64_t token) {
    activity_.compare_exchange_strong(token, (token & ~kStateMask) | kIdle);
  }

 private:
  // A generation count above two bits of state.
  static constexpr uint64_t kStateMask = 3, kIdle = 0, kBusy = 1, kGoingIdle = 2;
  std::atomic<uint64_t> activity_{kIdle};
};

class ServerCore {
 public:
  ServerCore(std::shared_ptr<Handler> handler, int io_threads, int handler_threads,
             Server::Http2Options http2);

  Handler& handler() { return *handler_; }
  const Server::Http2Options& http2_options() const { return http2_; }
  // The event loops, one per I/O thread; NextLoop takes them in turn.
  const std::vector<std::unique_ptr<boost::asio::io_context>>& loops() { return loops_; }
  boost::asio::io_context& NextLoop();
  HandlerPool& handler_pool() { return handler_pool_; }

  bool keep_alives_enabled() const { return keep_alives_.load(std::memory_order_relaxed); }
  void set_keep_alives_enabled(bool on) { keep_alives_.store(on, std::memory_order_relaxed); }

  // The connection table. A connection registers itself when it starts and
  // leaves when destroyed.
  void Track(const std::shared_ptr<Connection>& conn);
  void Untrack(const Connection* conn);
  // Asks every idle connection to close; returns the number of busy ones.
  size_t CloseIdle();
  void CloseAll();

 private:
  std::shared_ptr<Handler> handler_;
  const Server::Http2Options http2_;
  std::atomic<bool> keep_alives_{true};
  std::mutex mu_;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> conns_;
  HandlerPool handler_pool_;
  std::atomic<size_t> next_loop_{0};
  // Last, so that they are destroyed first: pending operations still hold
  // connections, which leave the table on destruction.
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
};

// Calls the handler; a fault or other exception escaping it is logged as a
// panic of the connection from `request.remote_addr`. Returns false after a panic:
// the caller then closes the connection without answering.
bool ServeRequest(Handler& handler, Request& request, ResponseWriter& response);

// An endpoint as "ip:port" ("[v6]:port"; IPv4-mapped IPv6 addresses print as
// IPv4).
std::string FormatEndpoint(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace platform::http
