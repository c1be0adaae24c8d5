// The state that a Server shares with its connections: the I/O context and
// its threads' work, the handler thread pool, the keep-alive switch and the
// table of open connections with their idle flags, which graceful shutdown
// reads.
//
// Connections run on strands of `io`; the table is guarded by its own mutex,
// which is never held across I/O or while a handler runs.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/http/handler.h"

namespace platform::http {

// One accepted connection. Close and CloseIfIdle may be called from any
// thread; they hand the work to the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  virtual ~Connection() = default;
  virtual void Close() = 0;
  // Closes the connection when it is waiting for the next request.
  virtual void CloseIfIdle() = 0;
};

class ServerCore {
 public:
  ServerCore(std::shared_ptr<Handler> handler, int io_threads, int handler_threads);

  Handler& handler() { return *handler_; }
  boost::asio::io_context& io() { return io_; }
  boost::asio::thread_pool& handler_pool() { return handler_pool_; }
  int io_threads() const { return io_threads_; }

  bool keep_alives_enabled() const { return keep_alives_.load(std::memory_order_relaxed); }
  void set_keep_alives_enabled(bool on) { keep_alives_.store(on, std::memory_order_relaxed); }

  // The connection table. A connection registers itself when it starts,
  // reports whether it waits for a request, and leaves when destroyed.
  void Track(const std::shared_ptr<Connection>& conn);
  void Untrack(const Connection* conn);
  void SetIdle(const Connection* conn, bool idle);
  // Asks every idle connection to close; returns the number of busy ones.
  size_t CloseIdle();
  void CloseAll();

 private:
  struct Tracked {
    std::weak_ptr<Connection> conn;
    bool idle = true;
  };

  std::shared_ptr<Handler> handler_;
  int io_threads_;
  std::atomic<bool> keep_alives_{true};
  std::mutex mu_;
  std::unordered_map<const Connection*, Tracked> conns_;
  boost::asio::thread_pool handler_pool_;
  // Last, so that it is destroyed first: pending operations still hold
  // connections, which leave the table on destruction.
  boost::asio::io_context io_;
};

// Calls the handler; a fault or other exception escaping it is logged as a
// panic of the connection from `request.remote_addr`. Returns false after a panic:
// the caller then closes the connection without answering.
bool ServeRequest(Handler& handler, Request& request, ResponseWriter& response);

// An endpoint as "ip:port" ("[v6]:port"; IPv4-mapped IPv6 addresses print as
// IPv4).
std::string FormatEndpoint(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace platform::http
