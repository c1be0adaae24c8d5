// HTTP/2 connections on a TLS stream through an nghttp2 server session. The
// session lives on the connection's event loop: frames read are fed to it, what
// it produces is written in one write per batch, and each complete request
// stream is answered on the handler pool like an HTTP/1.1 request.
//
// Requests completed by one read are handed to the pool after the whole read
// is processed, so that a stream opened and reset in the same read never
// reaches it. A stream closed later is flagged: its task, if it has not
// started, returns at once, and an answer built for it is dropped on the
// handler thread.

#include <nghttp2/nghttp2.h>

#include <array>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "platform/http/connections.h"
#include "platform/http/response.h"
#include "platform/http/target.h"
#include "platform/strings/ascii.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// What HTTP/2 adds to each field of a header list when it sizes the list.
constexpr uint64_t kHeaderFieldOverhead = 32;

// Fields that belong to one HTTP/1 connection and never travel in HTTP/2.
bool IsConnectionSpecific(std::string_view lower_name) {
  return lower_name == "connection" || lower_name == "keep-alive" ||
         lower_name == "proxy-connection" || lower_name == "transfer-encoding" ||
         lower_name == "upgrade";
}

// What a handler answered, in HTTP/2 form.
struct Http2Answer {
  std::vector<std::pair<std::string, std::string>> fields;  // ":status" first, lower-case names
  std::string body;
  bool has_body = false;
  size_t sent = 0;
};

Http2Answer BuildHttp2Answer(const Request& request, BufferedResponse& response) {
  if (!response.written()) response.WriteHeader(200);
  const int status = response.status();
  const Headers& header = response.sent_header();
  const bool is_head = request.method == "HEAD";
  const bool body_allowed = BodyAllowedForStatus(status);
  const std::string& body = response.body();
  const size_t length = body_allowed ? body.size() : 0;

  Http2Answer answer;
  answer.fields.emplace_back(":status", std::to_string(status));
  for (const auto& [name, value] : header.fields()) {
    std::string lower = ToLowerASCII(name);
    if (IsConnectionSpecific(lower)) continue;
    answer.fields.emplace_back(std::move(lower), value);
  }
  std::string_view content_type = ContentTypeToAdd(header, body_allowed ? body : "");
  if (!content_type.empty()) answer.fields.emplace_back("content-type", content_type);
  if (!header.Has("Date")) answer.fields.emplace_back("date", HttpDateNow());
  if (!header.Has("Content-Length") && body_allowed && (!is_head || length > 0)) {
    answer.fields.emplace_back("content-length", std::to_string(length));
  }
  answer.has_body = body_allowed && !is_head && length > 0;
  if (answer.has_body) answer.body = std::move(response.body());
  return answer;
}

class Http2Connection final : public Connection {
 public:
  Http2Connection(ServerCore& core, TlsStream stream, std::string remote_addr)
      : core_(core), stream_(std::move(stream)), remote_addr_(std::move(remote_addr)) {}

  ~Http2Connection() override { core_.Untrack(this); }

  void Start() {
    core_.Track(shared_from_this());
    asio::post(stream_.get_executor(), [self = Self()] {
      if (!self->OpenSession()) {
        self->CloseNow();
        return;
      }
      self->Flush();
      self->Read();
    });
  }

  void Close() override {
    asio::post(stream_.get_executor(), [self = Self()] { self->CloseNow(); });
  }

  void CloseIfIdle() override {
    asio::post(stream_.get_executor(), [self = Self()] {
      if (self->streams_.empty()) self->CloseNow();
    });
  }

 private:
  // What a stream shares with its handler task.
  struct StreamWork {
    Request request;
    std::atomic<bool> closed{false};
  };

  struct StreamState {
    std::shared_ptr<StreamWork> work = std::make_shared<StreamWork>();
    std::shared_ptr<Http2Answer> answer;
    uint64_t header_list_size = 0;
    bool header_list_too_large = false;
    bool dispatched = false;
  };

  std::shared_ptr<Http2Connection> Self() {
    return std::static_pointer_cast<Http2Connection>(shared_from_this());
  }

  bool OpenSession() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &OnBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &OnHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &OnDataChunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &OnFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &OnStreamClose);
    nghttp2_session* session = nullptr;
    int rv = nghttp2_session_server_new(&session, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;
    session_.reset(session);
    const Server::Http2Options& options = core_.http2_options();
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, options.max_concurrent_streams},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, options.initial_window_size},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, options.max_header_list_size},
    };
    if (nghttp2_submit_settings(session_.get(), NGHTTP2_FLAG_NONE, settings, std::size(settings)) !=
        0) {
      return false;
    }
    const auto window = static_cast<int32_t>(options.initial_window_size);
    return nghttp2_session_set_local_window_size(session_.get(), NGHTTP2_FLAG_NONE, 0, window) == 0;
  }

  void Read() {
    if (closed_) return;
    stream_.async_read_some(asio::buffer(input_), [self = Self()](error_code ec, size_t n) {
      if (ec || self->closed_) {
        self->CloseNow();
        return;
      }
      ssize_t used = nghttp2_session_mem_recv(
          self->session_.get(), reinterpret_cast<const uint8_t*>(self->input_.data()), n);
      if (used < 0) {
        self->Abandon(static_cast<int>(used));
        return;
      }
      self->DispatchReady();
      self->Flush();
      self->Read();
    });
  }

  // After a fatal error of the session (a flood, a broken preface): tells
  // the client why in a GOAWAY and reads no more; Flush closes the
  // connection once the GOAWAY is written.
  void Abandon(int recv_error) {
    ready_.clear();
    CancelStreams();
    uint32_t code = NGHTTP2_INTERNAL_ERROR;
    if (recv_error == NGHTTP2_ERR_FLOODED || recv_error == NGHTTP2_ERR_TOO_MANY_CONTINUATIONS) {
      code = NGHTTP2_ENHANCE_YOUR_CALM;
    } else if (recv_error == NGHTTP2_ERR_BAD_CLIENT_MAGIC) {
      code = NGHTTP2_PROTOCOL_ERROR;
    }
    if (nghttp2_session_terminate_session(session_.get(), code) != 0) {
      CloseNow();
      return;
    }
    Flush();
  }

  // Writes whatever the session has to send; one write at a time.
  void Flush() {
    if (closed_ || writing_) return;
    output_.clear();
    for (;;) {
      const uint8_t* data = nullptr;
      ssize_t n = nghttp2_session_mem_send(session_.get(), &data);
      if (n < 0) {
        CloseNow();
        return;
      }
      if (n == 0) break;
      output_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    if (output_.empty()) {
      if (!nghttp2_session_want_read(session_.get()) &&
          !nghttp2_session_want_write(session_.get())) {
        CloseNow();
      }
      return;
    }
    writing_ = true;
    asio::async_write(stream_, asio::buffer(output_), [self = Self()](error_code ec, size_t) {
      self->writing_ = false;
      if (ec) {
        self->CloseNow();
        return;
      }
      self->Flush();
    });
  }

  // Hands the requests that the last read completed to the handler pool,
  // those whose streams are still open.
  void DispatchReady() {
    for (int32_t stream_id : ready_) {
      auto it = streams_.find(stream_id);
      if (it != streams_.end()) Dispatch(stream_id, it->second);
    }
    ready_.clear();
  }

  void Dispatch(int32_t stream_id, const StreamState& stream) {
    std::shared_ptr<StreamWork> work = stream.work;
    Request& request = work->request;
    if (stream.header_list_too_large) {
      Submit(stream_id, PlainAnswer(request, 431, "431 Request Header Fields Too Large"));
      return;
    }
    request.proto = "HTTP/2.0";
    request.remote_addr = remote_addr_;
    if (request.host.empty()) request.host = std::string(request.headers.Get("Host"));
    if (!ParseRequestTarget(request.target, &request.path, &request.raw_query)) {
      BufferedResponse bad;
      bad.WriteHeader(400);
      Submit(stream_id, std::make_shared<Http2Answer>(BuildHttp2Answer(request, bad)));
      return;
    }
    core_.handler_pool().Post(
        [self = Self(), work, stream_id] {
          if (work->closed.load(std::memory_order_relaxed)) return;
          BufferedResponse response;
          if (!ServeRequest(self->core_.handler(), work->request, response)) {
            self->Close();
            return;
          }
          if (work->closed.load(std::memory_order_relaxed)) return;
          self->Answer(stream_id,
                       std::make_shared<Http2Answer>(BuildHttp2Answer(work->request, response)));
        },
        [self = Self(), work, stream_id] {
          self->Answer(stream_id, PlainAnswer(work->request, 503, "503 Service Unavailable"));
        });
  }

  // Sends the answer of a stream from outside the event loop.
  void Answer(int32_t stream_id, std::shared_ptr<Http2Answer> answer) {
    asio::post(stream_.get_executor(), [self = Self(), stream_id, answer] {
      self->Submit(stream_id, answer);
      self->Flush();
    });
  }

  // The answer of HTTP/1 to a request that never reaches the handler.
  static std::shared_ptr<Http2Answer> PlainAnswer(const Request& request, int status,
                                                  std::string_view text) {
    BufferedResponse response;
    response.header().Set("Content-Type", "text/plain; charset=utf-8");
    response.WriteHeader(status);
    response.Write(text);
    return std::make_shared<Http2Answer>(BuildHttp2Answer(request, response));
  }

  // Queues the answer of a stream; the caller flushes.
  void Submit(int32_t stream_id, std::shared_ptr<Http2Answer> answer) {
    if (closed_) return;
    auto it = streams_.find(stream_id);
    if (it == streams_.end()) return;  // the client reset the stream meanwhile
    it->second.answer = answer;
    std::vector<nghttp2_nv> nva;
    nva.reserve(answer->fields.size());
    for (auto& [name, value] : answer->fields) {
      nva.push_back({reinterpret_cast<uint8_t*>(name.data()),
                     reinterpret_cast<uint8_t*>(value.data()), name.size(), value.size(),
                     NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider provider{};
    provider.source.ptr = answer.get();
    provider.read_callback = &ReadAnswerBody;
    nghttp2_submit_response(session_.get(), stream_id, nva.data(), nva.size(),
                            answer->has_body ? &provider : nullptr);
  }

  void CancelStreams() {
    for (auto& [id, stream] : streams_) stream.work->closed.store(true, std::memory_order_relaxed);
  }

  void CloseNow() {
    if (closed_) return;
    closed_ = true;
    CancelStreams();
    error_code ignored;
    stream_.next_layer().close(ignored);
  }

  static Http2Connection* From(void* user_data) { return static_cast<Http2Connection*>(user_data); }

  static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    Http2Connection* conn = From(user_data);
    if (conn->streams_.empty()) conn->set_idle(false);
    conn->streams_[frame->hd.stream_id];
    return 0;
  }

  // Keeps a request's fields while their sum stays within the header list
  // limit; past it the stream keeps none and is answered 431. nghttp2 checks
  // every field it decodes, which for a small block that names one large
  // table entry over and over costs far more than the block's size; past
  // twice the limit the stream is reset instead, and nghttp2 decodes the
  // rest of the block without checking it.
  static int OnHeader(nghttp2_session* session, const nghttp2_frame* frame, const uint8_t* name,
                      size_t name_len, const uint8_t* value, size_t value_len, uint8_t,
                      void* user_data) {
    Http2Connection* conn = From(user_data);
    auto it = conn->streams_.find(frame->hd.stream_id);
    if (it == conn->streams_.end()) return 0;
    StreamState& stream = it->second;
    Request& request = stream.work->request;
    stream.header_list_size += name_len + value_len + kHeaderFieldOverhead;
    const uint64_t limit = conn->core_.http2_options().max_header_list_size;
    if (stream.header_list_size > limit) {
      if (!stream.header_list_too_large) {
        stream.header_list_too_large = true;
        request.headers = Headers();
      }
      if (stream.header_list_size <= 2 * limit) return 0;
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id,
                                NGHTTP2_ENHANCE_YOUR_CALM);
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    std::string_view n(reinterpret_cast<const char*>(name), name_len);
    std::string_view v(reinterpret_cast<const char*>(value), value_len);
    if (n == ":method") {
      request.method = std::string(v);
    } else if (n == ":path") {
      request.target = std::string(v);
    } else if (n == ":authority") {
      request.host = std::string(v);
    } else if (!n.empty() && n.front() != ':') {
      request.headers.Add(n, v);
    }
    return 0;
  }

  static int OnDataChunk(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data,
                         size_t len, void* user_data) {
    Http2Connection* conn = From(user_data);
    auto it = conn->streams_.find(stream_id);
    if (it != conn->streams_.end() && !it->second.header_list_too_large) {
      it->second.work->request.body.append(reinterpret_cast<const char*>(data), len);
    }
    return 0;
  }

  // A request is ready at the end of its stream; one whose header list is
  // too large at the end of that header block, whatever follows.
  static int OnFrame(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    Http2Connection* conn = From(user_data);
    auto it = conn->streams_.find(frame->hd.stream_id);
    if (it == conn->streams_.end() || it->second.dispatched) return 0;
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) || it->second.header_list_too_large) {
      it->second.dispatched = true;
      conn->ready_.push_back(frame->hd.stream_id);
    }
    return 0;
  }

  static int OnStreamClose(nghttp2_session* session, int32_t stream_id, uint32_t, void* user_data) {
    Http2Connection* conn = From(user_data);
    auto it = conn->streams_.find(stream_id);
    if (it == conn->streams_.end()) return 0;
    it->second.work->closed.store(true, std::memory_order_relaxed);
    conn->streams_.erase(it);
    if (!conn->streams_.empty()) return 0;
    conn->set_idle(true);
    if (!conn->core_.keep_alives_enabled()) {
      // Keep-alive is off: tell the client to open no new streams; the
      // session then stops wanting to read and Flush closes the connection.
      nghttp2_session_terminate_session(session, NGHTTP2_NO_ERROR);
    }
    return 0;
  }

  static ssize_t ReadAnswerBody(nghttp2_session*, int32_t, uint8_t* buf, size_t length,
                                uint32_t* data_flags, nghttp2_data_source* source, void*) {
    auto* answer = static_cast<Http2Answer*>(source->ptr);
    size_t n = std::min(length, answer->body.size() - answer->sent);
    std::memcpy(buf, answer->body.data() + answer->sent, n);
    answer->sent += n;
    if (answer->sent == answer->body.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  ServerCore& core_;
  TlsStream stream_;
  std::string remote_addr_;
  struct SessionDeleter {
    void operator()(nghttp2_session* session) const { nghttp2_session_del(session); }
  };
  std::unique_ptr<nghttp2_session, SessionDeleter> session_;
  std::array<char, 16 * 1024> input_;
  std::string output_;
  std::map<int32_t, StreamState> streams_;
  std::vector<int32_t> ready_;  // streams whose requests the current read completed
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

void ServeHttp2(ServerCore& core, TlsStream stream, std::string remote_addr) {
  std::make_shared<Http2Connection>(core, std::move(stream), std::move(remote_addr))->Start();
}

}  // namespace platform::http
