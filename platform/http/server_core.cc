#include "platform/http/server_core.h"

#include <vector>

#include "platform/error/fault.h"
#include "platform/log/plain.h"
#include "platform/stack/stack.h"

namespace platform::http {

ServerCore::ServerCore(std::shared_ptr<Handler> handler, int io_threads, int handler_threads,
                       Server::Http2Options http2)
    : handler_(std::move(handler)),
      http2_(http2),
      handler_pool_(static_cast<size_t>(handler_threads), HandlerPool::kMaxThreads) {
  for (int i = 0; i < io_threads; ++i) {
    loops_.push_back(std::make_unique<boost::asio::io_context>(1));
    // A loop opens its polling descriptors with its first socket; do it now,
    // so that running out of descriptors later fails one accept, not a loop.
    boost::asio::ip::tcp::socket opens_reactor(*loops_.back());
  }
}

boost::asio::io_context& ServerCore::NextLoop() {
  return *loops_[next_loop_.fetch_add(1, std::memory_order_relaxed) % loops_.size()];
}

void ServerCore::Track(const std::shared_ptr<Connection>& conn) {
  std::lock_guard<std::mutex> lock(mu_);
  conns_[conn.get()] = conn;
}

void ServerCore::Untrack(const Connection* conn) {
  std::lock_guard<std::mutex> lock(mu_);
  conns_.erase(conn);
}

size_t ServerCore::CloseIdle() {
  std::vector<std::shared_ptr<Connection>> idle;
  size_t busy = 0;
  {
    // A connection leaves the table before it is destroyed, so each key is
    // alive while the lock is held.
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [key, weak] : conns_) {
      if (!key->idle()) {
        ++busy;
      } else if (auto conn = weak.lock()) {
        idle.push_back(std::move(conn));
      }
    }
  }
  // Each connection checks again on its own event loop: one that has begun a
  // request meanwhile stays open and counts as busy at the next call.
  for (const auto& conn : idle) conn->CloseIfIdle();
  return busy;
}

void ServerCore::CloseAll() {
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [key, weak] : conns_) {
      if (auto conn = weak.lock()) all.push_back(std::move(conn));
    }
  }
  for (const auto& conn : all) conn->Close();
}

bool ServeRequest(Handler& handler, Request& request, ResponseWriter& response) {
  std::string value;
  std::string stack;
  try {
    handler.Serve(request, response);
    return true;
  } catch (const Fault& fault) {
    value = fault.value_text();
    stack = fault.trace().Text();
  } catch (const std::exception& e) {
    value = e.what();
    stack = stack::Trace::Capture(0).Text();
  } catch (...) {
    value = "unknown exception";
    stack = stack::Trace::Capture(0).Text();
  }
  std::string line = "http: panic serving ";
  line.append(request.remote_addr).append(": ").append(value).append("\n").append(stack);
  line.append("\n");
  log::PlainPrint(line);
  return false;
}

std::string FormatEndpoint(const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  std::string text;
  if (address.is_v6()) {
    text.append("[").append(address.to_string()).append("]");
  } else {
    text.append(address.to_string());
  }
  text.append(":").append(std::to_string(endpoint.port()));
  return text;
}

}  // namespace platform::http
