// HTTP/1.x connections: requests are parsed on the connection's event loop,
// answered on the handler pool and written back in one gathered write; the
// connection then waits for the next request unless keep-alive ends.

#include <algorithm>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <optional>
#include <type_traits>

#include "platform/http/connections.h"
#include "platform/http/response.h"
#include "platform/http/target.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// 1 MiB of header, plus the 4096 bytes read beyond it before refusing.
constexpr uint64_t kHeaderLimit = (1 << 20) + 4096;
constexpr size_t kReadSize = 16 * 1024;
constexpr uint64_t kMaxBodyReserve = 1 << 20;
// A larger declared body is reserved in full, up to this, once its first bytes
// have arrived: growing by copies would hold the body twice for a moment, and
// the freed smaller buffers stay with the allocator. The reservation is
// address space only; pages are touched as the bytes come.
constexpr uint64_t kMaxArrivingBodyReserve = uint64_t{1} << 30;
// How long a closing connection drains what the peer still sends, so that
// the answer is not lost to a reset.
constexpr auto kLingerTime = std::chrono::milliseconds(500);

tcp::socket& Socket(tcp::socket& s) { return s; }
tcp::socket& Socket(TlsStream& s) { return s.next_layer(); }

bool IsParseError(const beast::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

// Parses one request into the connection's Request, which is cleared first
// and keeps its storage from one request to the next. (Beast's own field
// container caps a field value at 64 KiB, below the header limit.)
class RequestParser final : public bhttp::basic_parser<true> {
 public:
  explicit RequestParser(Request* request) : request_(*request) {
    request_.method.clear();
    request_.target.clear();
    request_.path.clear();
    request_.raw_query.clear();
    request_.host.clear();
    request_.headers = Headers();
    if (request_.body.capacity() > kMaxBodyReserve) {
      request_.body = std::string();
    } else {
      request_.body.clear();
    }
    request_.context = Context();
  }

  unsigned version() const { return version_; }
  int host_count() const { return host_count_; }
  std::string_view expect() const { return expect_; }

 private:
  void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target,
                       int version, beast::error_code&) override {
    request_.method.assign(method.data(), method.size());
    request_.target.assign(target.data(), target.size());
    version_ = static_cast<unsigned>(version);
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(bhttp::field name, beast::string_view name_text, beast::string_view value,
                     beast::error_code&) override {
    std::string_view v(value.data(), value.size());
    if (name == bhttp::field::host) {
      ++host_count_;
      request_.host.assign(v);
      return;
    }
    if (name == bhttp::field::expect) expect_ = std::string(v);
    request_.headers.Add(std::string_view(name_text.data(), name_text.size()), v);
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<uint64_t>& length, beast::error_code&) override {
    // Reserve for small declared bodies only: the length is the client's claim.
    if (length && *length <= kMaxBodyReserve) request_.body.reserve(*length);
    declared_length_ = length ? *length : 0;
  }
  size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    if (request_.body.empty() && declared_length_ > kMaxBodyReserve) {
      request_.body.reserve(std::min(declared_length_, kMaxArrivingBodyReserve));
    }
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(uint64_t, beast::string_view, beast::error_code&) override {}
  size_t on_chunk_body_impl(uint64_t, beast::string_view body, beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  Request& request_;
  uint64_t declared_length_ = 0;
  std::string expect_;
  unsigned version_ = 11;
  int host_count_ = 0;
};

// One connection's requests, one at a time: read and parsed on the event
// loop, handled on the handler pool. While a handler runs the connection has
// no operation pending, so the handler thread itself writes the answer and
// starts the wait for the next request; the event loop only sees the
// connection again when that request arrives (or the answer did not fit into
// the socket's send buffer).
template <class Stream>
class Http1Connection final : public Connection {
  static constexpr bool kWritesDirectly = std::is_same_v<Stream, tcp::socket>;

 public:
  Http1Connection(ServerCore& core, Stream stream, std::string remote_addr)
      : core_(core),
        stream_(std::move(stream)),
        remote_addr_(std::move(remote_addr)),
        linger_(stream_.get_executor()) {}

  ~Http1Connection() override { core_.Untrack(this); }

  void Start() {
    core_.Track(shared_from_this());
    if constexpr (kWritesDirectly) {
      beast::error_code ignored;
      stream_.non_blocking(true, ignored);
    }
    asio::dispatch(stream_.get_executor(), [self = Self()] { self->ReadRequest(); });
  }

  void Close() override {
    asio::post(stream_.get_executor(), [self = Self()] { self->CloseNow(); });
  }

  void CloseIfIdle() override {
    asio::post(stream_.get_executor(), [self = Self()] {
      if (self->idle()) self->CloseNow();
    });
  }

 private:
  std::shared_ptr<Http1Connection> Self() {
    return std::static_pointer_cast<Http1Connection>(shared_from_this());
  }

  // Waits for the first byte of the next request while idle, so that a
  // graceful shutdown may close the connection until a request begins. Runs
  // on the event loop or on the handler thread that wrote the last answer.
  void ReadRequest() {
    if (closed_) return;
    if (buffer_.size() > 0) {
      ReadHeader();
      return;
    }
    uint64_t idle_token = BeginIdle();
    stream_.async_read_some(buffer_.prepare(kReadSize),
                            [self = Self()](beast::error_code ec, size_t n) {
                              self->buffer_.commit(n);
                              if (ec || self->closed_) {
                                self->CloseNow();
                                return;
                              }
                              self->set_idle(false);
                              self->ReadHeader();
                            });
    EndIdle(idle_token);
  }

  void ReadHeader() {
    parser_.emplace(&request_);
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = Self()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec == bhttp::error::header_limit) {
      WriteErrorAndClose("431 Request Header Fields Too Large");
      return;
    }
    if (ec) {
      if (IsParseError(ec)) {
        WriteErrorAndClose("400 Bad Request");
      } else {
        CloseNow();
      }
      return;
    }
    if (parser_->version() != 10 && parser_->version() != 11) {
      WriteErrorAndClose("505 HTTP Version Not Supported");
      return;
    }
    if (parser_->version() == 11 && !parser_->is_done() &&
        HasToken(parser_->expect(), "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = Self()](beast::error_code ec, size_t) {
                          if (ec) {
                            self->CloseNow();
                            return;
                          }
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
    bhttp::async_read(stream_, buffer_, *parser_, [self = Self()](beast::error_code ec, size_t) {
      if (ec) {
        if (IsParseError(ec)) {
          self->WriteErrorAndClose("400 Bad Request");
        } else {
          self->CloseNow();
        }
        return;
      }
      self->Dispatch();
    });
  }

  void Dispatch() {
    const unsigned version = parser_->version();
    const int hosts = parser_->host_count();
    parser_.reset();
    request_.proto = version == 10 ? "HTTP/1.0" : "HTTP/1.1";
    request_.remote_addr = remote_addr_;
    std::string_view connection = request_.headers.Get("Connection");
    keep_alive_ =
        version == 11 ? !HasToken(connection, "close") : HasToken(connection, "keep-alive");

    if (version == 11 && hosts == 0) {
      WriteErrorAndClose("400 Bad Request: missing required Host header");
      return;
    }
    if (hosts > 1) {
      WriteErrorAndClose("400 Bad Request: too many Host headers");
      return;
    }
    if (!ParseRequestTarget(request_.target, &request_.path, &request_.raw_query)) {
      WriteErrorAndClose("400 Bad Request");
      return;
    }
    core_.handler_pool().Post([self = Self()] { self->Handle(); },
                              [self = Self()] {
                                asio::post(self->stream_.get_executor(), [self] {
                                  self->WriteErrorAndClose("503 Service Unavailable");
                                });
                              });
  }

  // On a handler thread.
  void Handle() {
    BufferedResponse response;
    if (!ServeRequest(core_.handler(), request_, response)) {
      Close();
      return;
    }
    answer_ = BuildHttp1Answer(request_, response, keep_alive_ && core_.keep_alives_enabled());
    // Memory is given back on the thread that took it: freeing across
    // threads makes them queue on the allocator's locks.
    request_.context = Context();
    WriteAnswer();
  }

  // On a plain socket the answer is first written without waiting; what does
  // not fit, and every answer over TLS, goes through an asynchronous write.
  void WriteAnswer() {
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> unsent(
        std::array<asio::const_buffer, 2>{asio::buffer(answer_.head), asio::buffer(answer_.body)});
    beast::error_code ec = asio::error::would_block;
    while (kWritesDirectly && beast::buffer_bytes(unsent) > 0) {
      size_t n = stream_.write_some(unsent, ec);
      if (ec) break;
      unsent.consume(n);
    }
    if (beast::buffer_bytes(unsent) == 0) {
      AfterAnswer();
    } else if (ec == asio::error::would_block || ec == asio::error::try_again) {
      asio::async_write(stream_, unsent, [self = Self()](beast::error_code ec, size_t) {
        if (ec) {
          self->CloseNow();
        } else {
          self->AfterAnswer();
        }
      });
    } else {
      Close();
    }
  }

  void AfterAnswer() {
    const bool close = answer_.close;
    answer_ = Http1Answer();
    if (close || !core_.keep_alives_enabled()) {
      asio::dispatch(stream_.get_executor(), [self = Self()] { self->LingerAndClose(); });
    } else {
      ReadRequest();
    }
  }

  // Answers a request that never reaches the handler, then closes.
  void WriteErrorAndClose(std::string_view status) {
    parser_.reset();
    auto text = std::make_shared<std::string>("HTTP/1.1 ");
    text->append(status);
    text->append("\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n");
    text->append(status);
    asio::async_write(stream_, asio::buffer(*text),
                      [self = Self(), text](beast::error_code ec, size_t) {
                        if (ec) {
                          self->CloseNow();
                        } else {
                          self->LingerAndClose();
                        }
                      });
  }

  // Ends the sending side, then discards what the peer still sends until it
  // closes or the linger time passes.
  void LingerAndClose() {
    if (closed_) return;
    beast::error_code ignored;
    Socket(stream_).shutdown(tcp::socket::shutdown_send, ignored);
    linger_.expires_after(kLingerTime);
    linger_.async_wait([self = Self()](beast::error_code) { self->CloseNow(); });
    Drain();
  }

  void Drain() {
    buffer_.clear();
    Socket(stream_).async_read_some(buffer_.prepare(kReadSize),
                                    [self = Self()](beast::error_code ec, size_t) {
                                      if (ec || self->closed_) {
                                        self->CloseNow();
                                        return;
                                      }
                                      self->Drain();
                                    });
  }

  void CloseNow() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    linger_.cancel();
    Socket(stream_).close(ignored);
  }

  ServerCore& core_;
  Stream stream_;
  std::string remote_addr_;
  asio::steady_timer linger_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  // The request being handled and its answer; reused from one to the next.
  Request request_;
  bool keep_alive_ = false;
  Http1Answer answer_;
  bool closed_ = false;
};

}  // namespace

void ServeHttp1(ServerCore& core, tcp::socket socket, std::string remote_addr) {
  std::make_shared<Http1Connection<tcp::socket>>(core, std::move(socket), std::move(remote_addr))
      ->Start();
}

void ServeHttp1(ServerCore& core, TlsStream stream, std::string remote_addr) {
  std::make_shared<Http1Connection<TlsStream>>(core, std::move(stream), std::move(remote_addr))
      ->Start();
}

}  // namespace platform::http
