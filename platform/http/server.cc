/*
 * Runs the server's listener and threads around a ServerCore: Listen binds the socket, loads TLS
 * if asked and starts one I/O thread per event loop plus the handler pool; Serve then accepts on
 * the first loop and blocks until a result is set. Each accepted socket is created on the next
 * loop in turn and goes either straight to HTTP/1 or through a TLS handshake whose ALPN choice
 * picks HTTP/1 or HTTP/2. Shutdown closes the listener and polls the connection table until
 * nothing is busy or the deadline passes. The destructor stops the handler pool, closes every
 * connection, stops the loops and joins their threads. mu_ guards the lifecycle flags and
 * serve_result_, while the acceptor, retry timer and accept_delay_ are used on the accept
 * executor.
 */
#include "platform/http/server.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/http/connections.h"
#include "platform/http/listen_address.h"
#include "platform/http/server_core.h"
#include "platform/http/tls.h"
#include "platform/log/plain.h"
#include "platform/thread/start_thread.h"

namespace platform::http {

const Error ErrServerClosed = NewError("http: Server closed");
const Error ErrDeadlineExceeded = NewError("context deadline exceeded");

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr auto kFirstAcceptDelay = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptDelay = std::chrono::seconds(1);
constexpr auto kFirstPollInterval = std::chrono::milliseconds(1);
constexpr auto kMaxPollInterval = std::chrono::milliseconds(500);

// System error texts in the lower-case form of network error messages.
std::string ErrorText(const error_code& ec) {
  // asio reports end of stream as eof, whose own message text is replaced by "EOF".
  if (ec == asio::error::eof) return "EOF";
  std::string text = ec.message();
  // Only the first letter is lowered, so "Too many open files" becomes "too many open files".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string FormatDelay(std::chrono::milliseconds delay) {
  // Whole seconds print in seconds: 1000 ms gives "1s", while 20 ms gives "20ms".
  if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
  return std::to_string(delay.count()) + "ms";
}

// Failures of accept that pass: the listener stays usable.
bool IsTemporary(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::interrupted ||
         ec == asio::error::try_again || ec == asio::error::would_block ||
         ec == asio::error::connection_reset ||
         ec == error_code(EPROTO, asio::error::get_system_category()) ||
         ec == error_code(ENFILE, asio::error::get_system_category());
}

// An I/O thread only moves bytes and parses; a few of them, each with many
// connections, wait less often for events than one per core would.
int DefaultIoThreads() {
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // For example, 16 cores give 4 threads, 2 cores give 0, which is raised to 1, and 64 cores give
  // 16, which is cut to 8.
  return std::clamp(cores / 4, 1, 8);
}

int DefaultHandlerThreads() {
  // At least two threads, even when hardware_concurrency reports 0 or 1.
  return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
}

// A TLS connection until its handshake ends; it then hands the stream to the
// protocol that ALPN chose.
class TlsHandshake final : public Connection {
 public:
  TlsHandshake(ServerCore& core, tcp::socket socket, ssl::context& context, std::string remote)
      : core_(core), stream_(std::move(socket), context), remote_addr_(std::move(remote)) {}
  // The table entry goes only when the last shared_ptr, held by pending completion handlers, is
  // dropped.
  ~TlsHandshake() override { core_.Untrack(this); }

  // Must be called on an object already owned by a shared_ptr, since Track and the handlers use
  // shared_from_this. The handshake is posted so that it starts on the socket's own loop, not on
  // the accept loop.
  void Start() {
    core_.Track(shared_from_this());
    auto self = std::static_pointer_cast<TlsHandshake>(shared_from_this());
    asio::post(stream_.get_executor(), [self] {
      self->stream_.async_handshake(ssl::stream_base::server,
                                    [self](const error_code& ec) { self->OnHandshake(ec); });
    });
  }

  // Closing the TCP socket on its own loop makes a pending handshake complete with an error, which
  // OnHandshake logs before returning.
  void Close() override {
    auto self = std::static_pointer_cast<TlsHandshake>(shared_from_this());
    asio::post(stream_.get_executor(), [self] {
      error_code ignored;
      self->stream_.next_layer().close(ignored);
    });
  }
  // No request can have begun during a handshake, so an idle close is a plain close.
  void CloseIfIdle() override { Close(); }

 private:
  void OnHandshake(const error_code& ec) {
    if (ec) {
      log::PlainPrint("http: TLS handshake error from " + remote_addr_ + ": " + ErrorText(ec));
      error_code ignored;
      stream_.next_layer().close(ignored);
      return;
    }
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    // With no protocol chosen, the length stays 0; only exactly "h2" selects HTTP/2, and anything
    // else, including no ALPN, selects HTTP/1.
    SSL_get0_alpn_selected(stream_.native_handle(), &protocol, &length);
    bool h2 = length == 2 && protocol[0] == 'h' && protocol[1] == '2';
    if (h2) {
      // After the move this object keeps only a moved-from stream, and it dies once the handshake
      // handler's reference is released.
      ServeHttp2(core_, std::move(stream_), std::move(remote_addr_));
    } else {
      ServeHttp1(core_, std::move(stream_), std::move(remote_addr_));
    }
  }

  ServerCore& core_;
  TlsStream stream_;
  std::string remote_addr_;
};

}  // namespace

class Server::Impl {
 public:
  // Zero or negative thread counts take the defaults. Members are initialised in declaration
  // order, so core_ exists before accept_executor_ takes the first loop's executor.
  Impl(std::string address, std::shared_ptr<Handler> handler, Options options)
      : address_(std::move(address)),
        core_(std::make_unique<ServerCore>(
            std::move(handler), options.io_threads > 0 ? options.io_threads : DefaultIoThreads(),
            options.handler_threads > 0 ? options.handler_threads : DefaultHandlerThreads(),
            options.http2)),
        accept_executor_(core_->loops().front()->get_executor()),
        retry_timer_(accept_executor_) {
    // The guards keep each loop's run() from returning while it has no work yet, such as before
    // the first accept is posted.
    for (const auto& loop : core_->loops()) work_.push_back(asio::make_work_guard(*loop));
  }

  // Listen and Serve refuse once shutting_down_ is set. The loops are stopped only after the pool
  // and the connections, and the threads are joined before core_ is destroyed.
  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      shutting_down_ = true;
    }
    CloseListener();
    // Handlers write their answers themselves; connections close once no
    // handler can touch them any more.
    core_->handler_pool().Stop();
    core_->CloseAll();
    work_.clear();
    for (const auto& loop : core_->loops()) loop->stop();
    for (auto& thread : io_threads_) thread.join();
  }

  Error Listen(std::string_view cert_file, std::string_view key_file, bool tls) {
    std::lock_guard<std::mutex> lock(mu_);
    if (shutting_down_) return ErrServerClosed;
    if (acceptor_) return NewError("http: listener already open");
    ListenEndpoint where;
    if (Error err = ResolveListenAddress(address_, &where)) return err;

    auto acceptor = std::make_unique<tcp::acceptor>(accept_executor_);
    error_code ec;
    acceptor->open(where.endpoint.protocol(), ec);
    // When the family of an any-interface endpoint cannot be opened, as on a host without IPv6,
    // the IPv4 any address is used on the same port.
    if (ec && where.any_interface) {
      where.endpoint = tcp::endpoint(asio::ip::address_v4::any(), where.endpoint.port());
      acceptor->open(where.endpoint.protocol(), ec);
    }
    if (ec) return NewError("listen tcp " + address_ + ": socket: " + ErrorText(ec));
    // With v6_only off, one IPv6 socket also accepts IPv4. Errors from this option and from
    // reuse_address are overwritten by bind's.
    if (where.any_interface && where.endpoint.protocol() == tcp::v6()) {
      acceptor->set_option(asio::ip::v6_only(false), ec);
    }
    acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    acceptor->bind(where.endpoint, ec);
    if (ec) return NewError("listen tcp " + address_ + ": bind: " + ErrorText(ec));
    acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return NewError("listen tcp " + address_ + ": listen: " + ErrorText(ec));
    if (tls) {
      // On any early return the local acceptor is destroyed and acceptor_ stays empty, so before
      // StartThreads runs a later Listen is not refused as a duplicate.
      if (Error err = NewTlsContext(cert_file, key_file, &tls_)) return err;
    }
    if (Error err = StartThreads()) {
      // The threads started are joined on destruction; the server serves no more.
      shutting_down_ = true;
      return err;
    }
    // port_ is atomic so that port() can read it without taking mu_.
    port_ = acceptor->local_endpoint(ec).port();
    acceptor_ = std::move(acceptor);
    return nullptr;
  }

  Error Serve() {
    std::unique_lock<std::mutex> lock(mu_);
    if (shutting_down_) return ErrServerClosed;
    if (!acceptor_) return NewError("http: Serve called without a listener");
    if (serving_) return NewError("http: already serving");
    // serving_ is never cleared, so a second Serve fails even after the first one has returned.
    serving_ = true;
    asio::post(accept_executor_, [this] { Accept(); });
    // The predicate covers spurious wake-ups and a result set before the wait began.
    done_.wait(lock, [this] { return serve_result_ != nullptr; });
    return serve_result_;
  }

  int port() const { return port_.load(); }

  void SetKeepAlivesEnabled(bool enabled) { core_->set_keep_alives_enabled(enabled); }

  Error Shutdown(const Context& ctx) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      shutting_down_ = true;
      // Set here because a retry timer cancelled by CloseListener never accepts again, so Finish
      // would not run. Finish keeps whichever result came first.
      if (!serve_result_) serve_result_ = ErrServerClosed;
    }
    done_.notify_all();
    CloseListener();

    std::optional<Context::Clock::time_point> deadline = ctx.Deadline();
    std::mt19937_64 random(std::random_device{}());
    std::chrono::microseconds base = kFirstPollInterval;
    for (;;) {
      // CloseIdle returns the busy count, and the first check comes before any sleep. With a
      // deadline already passed, one round of idle closes still happens before
      // ErrDeadlineExceeded.
      if (core_->CloseIdle() == 0) return nullptr;
      // A random lengthening below a tenth of the base spreads the polls.
      uint64_t tenth = std::max<uint64_t>(1, static_cast<uint64_t>(base.count()) / 10);
      std::chrono::microseconds wait = base + std::chrono::microseconds(random() % tenth);
      if (deadline) {
        auto now = Context::Clock::now();
        if (now >= *deadline) return ErrDeadlineExceeded;
        // The sleep ends at the deadline, so expiry is reported on time without one more
        // CloseIdle.
        std::this_thread::sleep_for(std::min<Context::Clock::duration>(wait, *deadline - now));
        if (Context::Clock::now() >= *deadline) return ErrDeadlineExceeded;
      } else {
        std::this_thread::sleep_for(wait);
      }
      base = std::min<std::chrono::microseconds>(base * 2, kMaxPollInterval);
    }
  }

 private:
  // The handler threads, and one I/O thread for each event loop.
  Error StartThreads() {
    // On failure the threads already started stay in io_threads_ for the destructor to join.
    if (Error err = core_->handler_pool().Start()) return err;
    for (const auto& loop : core_->loops()) {
      std::thread thread;
      if (Error err = StartThread(
              "an I/O thread", [loop = loop.get()] { loop->run(); }, &thread)) {
        return err;
      }
      io_threads_.push_back(std::move(thread));
    }
    return nullptr;
  }

  // Closes the listener on its event loop and waits until it is closed.
  void CloseListener() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // mu_ is released before the wait: Finish takes mu_ on the accept loop, so waiting while
      // holding it could block the posted close forever.
      if (!acceptor_) return;
    }
    std::promise<void> closed;
    asio::post(accept_executor_, [this, &closed] {
      error_code ignored;
      acceptor_->close(ignored);
      // A pending retry wait then completes with operation_aborted and does not accept again.
      retry_timer_.cancel();
      closed.set_value();
    });
    closed.get_future().wait();
  }

  void Accept() {
    // Only one accept is pending at a time; the next is started from OnAccept.
    acceptor_->async_accept(core_->NextLoop(), [this](const error_code& ec, tcp::socket socket) {
      OnAccept(ec, std::move(socket));
    });
  }

  void OnAccept(const error_code& ec, tcp::socket socket) {
    if (ec) {
      if (!acceptor_->is_open() || ec == asio::error::operation_aborted) {
        Finish(ErrServerClosed);
      } else if (ec == asio::error::connection_aborted) {
        Accept();
      } else if (IsTemporary(ec)) {
        // Delays run 5, 10, 20, 40 … 640 ms and then 1 s, where 1280 ms is cut.
        accept_delay_ = accept_delay_.count() == 0 ? std::chrono::milliseconds(kFirstAcceptDelay)
                                                   : std::min<std::chrono::milliseconds>(
                                                         accept_delay_ * 2, kMaxAcceptDelay);
        log::PlainPrint("http: Accept error: " + AcceptErrorText(ec) + "; retrying in " +
                        FormatDelay(accept_delay_));
        retry_timer_.expires_after(accept_delay_);
        retry_timer_.async_wait([this](const error_code& wait_ec) {
          // A retry happens only if the wait ran out rather than being cancelled and the listener
          // is still open.
          if (!wait_ec && acceptor_->is_open()) Accept();
        });
      } else {
        // Any other failure ends serving with that error, and no further accept is started.
        Finish(NewError(AcceptErrorText(ec)));
      }
      return;
    }
    // A success resets the backoff, so the next temporary error waits 5 ms again.
    accept_delay_ = std::chrono::milliseconds(0);
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::string remote = FormatEndpoint(socket.remote_endpoint(ignored));
    if (tls_) {
      std::make_shared<TlsHandshake>(*core_, std::move(socket), *tls_, std::move(remote))->Start();
    } else {
      ServeHttp1(*core_, std::move(socket), std::move(remote));
    }
    Accept();
  }

  std::string AcceptErrorText(const error_code& ec) {
    error_code ignored;
    return "accept tcp " + FormatEndpoint(acceptor_->local_endpoint(ignored)) +
           ": accept4: " + ErrorText(ec);
  }

  void Finish(Error result) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The first result wins; once shutdown has begun, any failure is reported as
      // ErrServerClosed.
      if (!serve_result_) serve_result_ = shutting_down_ ? ErrServerClosed : std::move(result);
    }
    done_.notify_all();
  }

  const std::string address_;
  std::unique_ptr<ssl::context> tls_;  // outlives the connections of core_
  std::unique_ptr<ServerCore> core_;
  // The listener lives on the first event loop, which one thread runs.
  asio::io_context::executor_type accept_executor_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  asio::steady_timer retry_timer_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> io_threads_;
  std::chrono::milliseconds accept_delay_{0};  // on accept_executor_
  std::atomic<int> port_{0};

  std::mutex mu_;
  std::condition_variable done_;
  bool shutting_down_ = false;
  bool serving_ = false;
  Error serve_result_;  // set once serving has ended
};

Server::Server(std::string address, std::shared_ptr<Handler> handler, Options options)
    : impl_(std::make_unique<Impl>(std::move(address), std::move(handler), options)) {}

Server::~Server() = default;

Error Server::Listen() { return impl_->Listen({}, {}, false); }

Error Server::ListenTLS(std::string_view cert_file, std::string_view key_file) {
  return impl_->Listen(cert_file, key_file, true);
}

Error Server::Serve() { return impl_->Serve(); }

Error Server::ListenAndServe() {
  if (Error err = Listen()) return err;
  return Serve();
}

Error Server::ListenAndServeTLS(std::string_view cert_file, std::string_view key_file) {
  if (Error err = ListenTLS(cert_file, key_file)) return err;
  return Serve();
}

int Server::port() const { return impl_->port(); }

void Server::SetKeepAlivesEnabled(bool enabled) { impl_->SetKeepAlivesEnabled(enabled); }

Error Server::Shutdown(const Context& ctx) { return impl_->Shutdown(ctx); }

}  // namespace platform::http
