// The server against a real client (libcurl) on a free loopback port, and
// against hand-built HTTP/2 frames where a client library sends none such.
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/error/fault.h"
#include "platform/thread/start_thread.h"
#include "tests/harness/thread_start_shim.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

// Answers by path: "/echo" returns method, protocol and body; "/block" waits
// until the test releases it; "/sleep" takes two seconds; "/spin" runs on a
// core until the pool lowers its thread's priority, then waits as "/block"
// does; "/panic" raises a fault.
// Counts the requests it is given.
class TestHandler : public Handler {
 public:
  void Serve(Request& request, ResponseWriter& response) override {
    ++served;
    if (request.path == "/echo") {
      response.header().Set("X-Proto", request.proto);
      response.header().Set("X-Host", request.host);
      response.Write(request.method + " " + request.Query("q") + " " + request.body);
    } else if (request.path == "/block") {
      entered.set_value();
      release.get_future().wait();
      response.Write("released");
    } else if (request.path == "/sleep") {
      sleeping.fetch_add(1);
      std::this_thread::sleep_for(2s);
      response.Write("slept");
    } else if (request.path == "/spin") {
      auto tid = static_cast<id_t>(syscall(SYS_gettid));
      timespec cpu{};
      while (getpriority(PRIO_PROCESS, tid) == NormalNice() && cpu.tv_sec < 5) {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
      }
      spun_tid = static_cast<int>(tid);
      entered.set_value();
      release.get_future().wait();
      response.Write("spun");
    } else if (request.path == "/panic") {
      Panic("boom");
    } else {
      response.Write("hello");
    }
  }

  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<int> served{0};
  std::atomic<int> sleeping{0};
  std::atomic<int> spun_tid{0};
};

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  long http_version = 0;
  long connects = 0;
  std::string headers;
  std::string body;
};

size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One curl handle; consecutive requests reuse its connection when they can.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() {
    curl_slist_free_all(extra_);
    curl_easy_cleanup(curl_);
  }
  CURL* get() { return curl_; }
  void AddHeader(const std::string& line) { extra_ = curl_slist_append(extra_, line.c_str()); }

  Reply Fetch(const std::string& url, const std::string* post_body = nullptr) {
    Reply r;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, extra_);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);
    if (post_body) {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, post_body->data());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post_body->size()));
    }
    r.code = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(curl_, CURLINFO_HTTP_VERSION, &r.http_version);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &r.connects);
    return r;
  }

 private:
  CURL* curl_;
  curl_slist* extra_ = nullptr;
};

// GETs that run at once on one curl multi handle: over HTTP/2 as streams of
// one connection, over HTTP/1.1 on a connection each.
class ParallelGets {
 public:
  struct Result {
    CURLcode code = CURLE_OK;
    long status = 0;
    long connects = 0;
    double seconds = 0;  // from the start of the transfer to its end
  };

  explicit ParallelGets(long http_version)
      : multi_(curl_multi_init()), http_version_(http_version) {
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  }
  ~ParallelGets() {
    for (CURL* easy : easies_) {
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(multi_);
  }

  void Add(const std::string& url) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, http_version_);
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);  // a stream of the open connection
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_multi_add_handle(multi_, easy);
    easies_.push_back(easy);
    codes_.push_back(CURLE_OK);
  }

  // Moves the transfers on until `done` holds or `limit` passes; whether
  // `done` held.
  template <typename Done>
  bool RunUntil(Done done, std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < until;) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto at = std::find(easies_.begin(), easies_.end(), msg->easy_handle);
        codes_[static_cast<size_t>(at - easies_.begin())] = msg->data.result;
      }
      if (done(running)) return true;
      curl_multi_poll(multi_, nullptr, 0, 10, nullptr);
    }
    return false;
  }
  bool RunToEnd(std::chrono::milliseconds limit) {
    return RunUntil([](int running) { return running == 0; }, limit);
  }

  Result result(size_t i) const {
    Result r;
    r.code = codes_[i];
    curl_easy_getinfo(easies_[i], CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(easies_[i], CURLINFO_NUM_CONNECTS, &r.connects);
    curl_off_t micros = 0;
    curl_easy_getinfo(easies_[i], CURLINFO_TOTAL_TIME_T, &micros);
    r.seconds = static_cast<double>(micros) / 1e6;
    return r;
  }
  size_t size() const { return easies_.size(); }

 private:
  CURLM* multi_;
  long http_version_;
  std::vector<CURL*> easies_;
  std::vector<CURLcode> codes_;
};

// Sends `request` on a fresh connection and, after `read_after`, reads until
// the server closes. A late reader also keeps a small receive buffer, so that
// the server runs out of room to send.
std::string RawExchange(int port, const std::string& request,
                        std::chrono::milliseconds read_after = 0ms) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (read_after > 0ms) {
    int size = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "connect failed";
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::this_thread::sleep_for(read_after);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  close(fd);
  return answer;
}

// Sends standard error to a file for the lifetime of the object, so that
// lines written later by server threads can be awaited.
class StderrFile {
 public:
  StderrFile()
      : path_(std::filesystem::temp_directory_path() / ("stderr_" + std::to_string(getpid()))) {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::filesystem::remove(path_);
  }
  // Waits up to five seconds for `text` to appear.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(path_);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (content.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  std::filesystem::path path_;
  int saved_;
};

// Hand-built HTTP/2 frames and HPACK fields, for what no client library
// sends.
std::string BigEndian(uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
  return out;
}

uint32_t ReadBigEndian(std::string_view bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

std::string Http2Frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload) {
  return BigEndian(static_cast<uint32_t>(payload.size()), 3) + static_cast<char>(type) +
         static_cast<char>(flags) + BigEndian(stream, 4) + std::string(payload);
}

std::string HpackInteger(uint64_t value, int prefix_bits, uint8_t pattern) {
  const uint64_t max = (1u << prefix_bits) - 1;
  if (value < max) return std::string(1, static_cast<char>(pattern | value));
  std::string out(1, static_cast<char>(pattern | max));
  for (value -= max; value >= 128; value >>= 7) out += static_cast<char>((value & 127) | 128);
  return out += static_cast<char>(value);
}

std::string HpackString(std::string_view text) {
  return HpackInteger(text.size(), 7, 0) + std::string(text);
}

// A literal field with a new name; `indexed` also adds it to the dynamic
// table, as entry 62.
std::string HpackLiteral(std::string_view name, std::string_view value, bool indexed) {
  return std::string(1, indexed ? '\x40' : '\x00') + HpackString(name) + HpackString(value);
}

// GET `path` over https from authority 127.0.0.1. Its header list counts
// 175 bytes for the path "/": 42 (:method), 44 (:scheme), 38 (:path) and
// 51 (:authority).
std::string RequestBlock(std::string_view path) {
  return "\x82\x87" + HpackInteger(4, 4, 0) + HpackString(path) + HpackInteger(1, 4, 0) +
         HpackString("127.0.0.1");
}

// A header block in a HEADERS frame that ends the stream, and as many
// CONTINUATION frames as it needs.
std::string HeadersFrames(uint32_t stream, std::string_view block) {
  constexpr size_t kMaxFrame = 16384;
  std::string frames;
  for (size_t at = 0; at == 0 || at < block.size(); at += kMaxFrame) {
    std::string_view part = block.substr(at, kMaxFrame);
    uint8_t flags = at + kMaxFrame >= block.size() ? NGHTTP2_FLAG_END_HEADERS : 0;
    if (at == 0) flags |= NGHTTP2_FLAG_END_STREAM;
    frames += Http2Frame(at == 0 ? NGHTTP2_HEADERS : NGHTTP2_CONTINUATION, flags, stream, part);
  }
  return frames;
}

std::string RstStreamFrame(uint32_t stream) {
  return Http2Frame(NGHTTP2_RST_STREAM, 0, stream, BigEndian(NGHTTP2_CANCEL, 4));
}

// A blocking HTTP/2 client over TLS: sends bytes as given and reads the
// server's frames back, each read waiting at most five seconds. Writing to
// a connection that the server closed fails instead of raising SIGPIPE.
class RawHttp2Client {
 public:
  struct Frame {
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t stream = 0;
    std::string payload;
  };

  explicit RawHttp2Client(int port) {
    signal(SIGPIPE, SIG_IGN);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    static const unsigned char kAlpn[] = "\x02h2";
    SSL_CTX_set_alpn_protos(ctx_, kAlpn, sizeof kAlpn - 1);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) return;
    nghttp2_hd_inflate_new(&inflater_);
    connected_ = Send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + Http2Frame(NGHTTP2_SETTINGS, 0, 0, "") +
                      Http2Frame(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, ""));
  }
  ~RawHttp2Client() {
    if (inflater_) nghttp2_hd_inflate_del(inflater_);
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    close(fd_);
  }

  bool connected() const { return connected_; }
  // Whether the last failed read waited in vain, the connection still open.
  bool timed_out() const { return timed_out_; }

  // Up to 16 KiB go out in one TLS record, which the server reads at once.
  bool Send(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += 16384) {
      std::string_view part = bytes.substr(at, 16384);
      if (SSL_write(ssl_, part.data(), static_cast<int>(part.size())) <= 0) return false;
    }
    return true;
  }

  // The next frame; false at the end of the connection or after the wait.
  bool Next(Frame* frame) {
    std::string head;
    if (!ReadExactly(9, &head)) return false;
    frame->type = static_cast<uint8_t>(head[3]);
    frame->flags = static_cast<uint8_t>(head[4]);
    frame->stream = ReadBigEndian(head, 5, 4) & 0x7fffffff;
    return ReadExactly(ReadBigEndian(head, 0, 3), &frame->payload);
  }

  // How a stream ended: with an answer (`status`, `body`), with RST_STREAM
  // (`reset`, its error code), or neither when the connection ended first.
  struct Outcome {
    int status = 0;
    std::string body;
    std::optional<uint32_t> reset;
  };

  // Reads until `stream` ends. The server's answers are small: one HEADERS
  // frame, unpadded.
  Outcome Answer(uint32_t stream) {
    Outcome outcome;
    for (Frame frame; Next(&frame);) {
      if (frame.type == NGHTTP2_HEADERS) {
        int status = Decode(frame.payload);
        if (frame.stream == stream) outcome.status = status;
      }
      if (frame.stream != stream) continue;
      if (frame.type == NGHTTP2_DATA) outcome.body.append(frame.payload);
      if (frame.type == NGHTTP2_RST_STREAM) {
        outcome.reset = ReadBigEndian(frame.payload, 0, 4);
        break;
      }
      bool ends = frame.type == NGHTTP2_HEADERS || frame.type == NGHTTP2_DATA;
      if (ends && (frame.flags & NGHTTP2_FLAG_END_STREAM)) break;
    }
    return outcome;
  }

 private:
  bool ReadExactly(size_t n, std::string* out) {
    out->resize(n);
    for (size_t got = 0; got < n;) {
      int r = SSL_read(ssl_, out->data() + got, static_cast<int>(n - got));
      if (r <= 0) {
        int error = SSL_get_error(ssl_, r);
        timed_out_ = error == SSL_ERROR_WANT_READ ||
                     (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK));
        return false;
      }
      got += static_cast<size_t>(r);
    }
    return true;
  }

  // Runs a header block through the connection's HPACK state; returns its
  // :status.
  int Decode(const std::string& block) {
    int status = 0;
    auto* in = reinterpret_cast<const uint8_t*>(block.data());
    size_t left = block.size();
    for (;;) {
      nghttp2_nv nv;
      int flags = 0;
      ssize_t used = nghttp2_hd_inflate_hd2(inflater_, &nv, &flags, in, left, 1);
      if (used < 0) return -1;
      in += used;
      left -= static_cast<size_t>(used);
      if (flags & NGHTTP2_HD_INFLATE_EMIT) {
        std::string_view name(reinterpret_cast<const char*>(nv.name), nv.namelen);
        std::string value(reinterpret_cast<const char*>(nv.value), nv.valuelen);
        if (name == ":status") status = std::stoi(value);
      }
      if (flags & NGHTTP2_HD_INFLATE_FINAL) break;
      if (used == 0 && left == 0) break;
    }
    nghttp2_hd_inflate_end_headers(inflater_);
    return status;
  }

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  nghttp2_hd_inflater* inflater_ = nullptr;
  bool connected_ = false;
  bool timed_out_ = false;
};

// Peak resident memory of this process.
size_t PeakRssBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

  void StartServer(bool tls = false) {
    server_ = std::make_unique<Server>("127.0.0.1:0", handler_, options_);
    Error err = tls ? server_->ListenTLS(cert_, key_) : server_->Listen();
    ASSERT_EQ(err, nullptr) << err->Text();
    ASSERT_NE(server_->port(), 0);
    serving_ = std::async(std::launch::async, [this] { return server_->Serve(); });
    base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port());
  }

  void StartTlsServer() {
    dir_ = std::filesystem::temp_directory_path() / ("http_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    cert_ = (dir_ / "cert.pem").string();
    key_ = (dir_ / "key.pem").string();
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
        " -keyout " +
        key_ + " -out " + cert_ + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    StartServer(true);
  }

  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Shutdown(Context().WithTimeout(5s)), nullptr);
      EXPECT_EQ(serving_.get(), ErrServerClosed);
      server_.reset();
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::shared_ptr<TestHandler> handler_ = std::make_shared<TestHandler>();
  Server::Options options_;
  std::unique_ptr<Server> server_;
  std::future<Error> serving_;
  std::string base_;
  std::filesystem::path dir_;
  std::string cert_, key_;
};

TEST_F(ServerTest, KeepAliveReusesTheConnection) {
  StartServer();
  Client client;
  Reply first = client.Fetch(base_ + "/");
  ASSERT_EQ(first.code, CURLE_OK);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "hello");
  EXPECT_NE(first.headers.find("Content-Length: 5\r\n"), std::string::npos);
  EXPECT_NE(first.headers.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(first.headers.find("Date: "), std::string::npos);
  EXPECT_EQ(first.connects, 1);

  std::string body = "payload";
  Reply second = client.Fetch(base_ + "/echo?q=a+b%21", &body);
  ASSERT_EQ(second.code, CURLE_OK);
  EXPECT_EQ(second.body, "POST a b! payload");
  EXPECT_EQ(second.connects, 0) << "connection not reused";
  EXPECT_NE(second.headers.find("X-Proto: HTTP/1.1"), std::string::npos);
  EXPECT_NE(second.headers.find("X-Host: 127.0.0.1:"), std::string::npos);
}

// The answer is far larger than a socket's send buffer, so most of it goes
// out after the first write: it must arrive whole and in order, and the
// connection must serve the next request.
TEST_F(ServerTest, LargeBodyHasNoLimit) {
  StartServer();
  Client client;
  std::string body(3 << 20, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7919) % 26);
  Reply r = client.Fetch(base_ + "/echo", &body);
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_TRUE(r.body == "POST  " + body) << "answer of " << r.body.size() << " bytes differs";
  Reply next = client.Fetch(base_ + "/");
  EXPECT_EQ(next.body, "hello");
  EXPECT_EQ(next.connects, 0) << "connection not reused";

  // A client that reads only later makes the server wait for room to send.
  std::string answer = RawExchange(server_->port(),
                                   "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                   "Content-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body,
                                   200ms);
  EXPECT_TRUE(answer.substr(answer.find("\r\n\r\n") + 4) == "POST  " + body)
      << "answer of " << answer.size() << " bytes differs";
}

TEST_F(ServerTest, HeaderLimitIsOneMebibyte) {
  StartServer();
  {
    Client client;
    client.AddHeader("X-Big: " + std::string((1 << 20) - 1024, 'a'));
    Reply r = client.Fetch(base_ + "/");
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 200);
  }
  // curl refuses to send a head this large itself, so it goes out raw.
  std::string answer = RawExchange(
      server_->port(),
      "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) + 8192, 'a') + "\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 431 Request Header Fields Too Large\r\n", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "431 Request Header Fields Too Large");
}

TEST_F(ServerTest, PlainConnectionsSpeakHttp1Only) {
  StartServer();
  Client upgrade;
  curl_easy_setopt(upgrade.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2_0);
  Reply r = upgrade.Fetch(base_ + "/echo");
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.http_version, CURL_HTTP_VERSION_1_1);

  Client prior;
  curl_easy_setopt(prior.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE);
  EXPECT_NE(prior.Fetch(base_ + "/").status, 200);

  Client old;
  curl_easy_setopt(old.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  Reply h10 = old.Fetch(base_ + "/echo");
  ASSERT_EQ(h10.code, CURLE_OK);
  EXPECT_EQ(h10.headers.rfind("HTTP/1.0 200 OK", 0), 0u);
  EXPECT_NE(h10.headers.find("X-Proto: HTTP/1.0"), std::string::npos);
}

TEST_F(ServerTest, PanicClosesTheConnectionAndIsLogged) {
  StartServer();
  testing::internal::CaptureStderr();
  Client client;
  Reply r = client.Fetch(base_ + "/panic");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.code, CURLE_GOT_NOTHING);
  EXPECT_NE(log.find(" http: panic serving 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(": boom\n"), std::string::npos) << log;
  EXPECT_EQ(client.Fetch(base_ + "/").body, "hello");
}

TEST_F(ServerTest, TlsVersionsAndHttp2) {
  StartTlsServer();
  struct Case {
    long version;
    bool ok;
  } cases[] = {
      {long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2}, true},
      {long{CURL_SSLVERSION_TLSv1_3} | long{CURL_SSLVERSION_MAX_TLSv1_3}, true},
      {long{CURL_SSLVERSION_TLSv1_1} | long{CURL_SSLVERSION_MAX_TLSv1_1}, false},
  };
  StderrFile log;
  for (const Case& c : cases) {
    Client client;
    curl_easy_setopt(client.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(client.get(), CURLOPT_SSLVERSION, c.version);
    Reply r = client.Fetch(base_ + "/");
    EXPECT_EQ(r.code == CURLE_OK && r.status == 200, c.ok) << c.version;
    if (c.ok) {
      EXPECT_EQ(r.http_version, CURL_HTTP_VERSION_1_1);
    }
  }
  EXPECT_TRUE(log.WaitFor("http: TLS handshake error from 127.0.0.1:"));

  Client h2;
  curl_easy_setopt(h2.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  std::string body(100000, 'z');
  Reply r = h2.Fetch(base_ + "/echo?q=x", &body);
  ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
  EXPECT_EQ(r.http_version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "POST x " + body);
  EXPECT_NE(r.headers.find("x-proto: HTTP/2.0"), std::string::npos) << r.headers;
  EXPECT_NE(r.headers.find("x-host: 127.0.0.1:"), std::string::npos) << r.headers;
  Reply again = h2.Fetch(base_ + "/");
  EXPECT_EQ(again.body, "hello");
  EXPECT_EQ(again.connects, 0);
}

// TLS 1.2 offers only suites with ECDHE key exchange and AEAD encryption;
// static RSA key exchange and CBC suites fail the handshake.
TEST_F(ServerTest, Tls12OffersOnlyForwardSecretAeadSuites) {
  StartTlsServer();
  struct Case {
    const char* cipher;
    bool ok;
  } cases[] = {
      {"AES128-SHA", false},
      {"AES256-SHA256", false},
      {"AES128-GCM-SHA256", false},
      {"ECDHE-RSA-AES128-SHA", false},
      {"ECDHE-RSA-AES128-GCM-SHA256", true},
      {"ECDHE-RSA-AES256-GCM-SHA384", true},
      {"ECDHE-RSA-CHACHA20-POLY1305", true},
  };
  StderrFile log;
  for (const Case& c : cases) {
    Client client;
    curl_easy_setopt(client.get(), CURLOPT_SSLVERSION,
                     long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2});
    curl_easy_setopt(client.get(), CURLOPT_SSL_CIPHER_LIST, c.cipher);
    Reply r = client.Fetch(base_ + "/");
    EXPECT_EQ(r.code == CURLE_OK && r.status == 200, c.ok) << c.cipher;
  }
}

// The server announces its header list limit and holds requests to it,
// counting name + value + 32 per field: a list of exactly the limit is
// served, one byte more is answered 431 without reaching the handler, and a
// small header block that references one large dynamic-table entry over and
// over, far past the limit, resets its stream, without the server ever
// holding the list it describes.
TEST_F(ServerTest, Http2HeaderListLimit) {
  StartTlsServer();
  const Server::Http2Options defaults;
  RawHttp2Client client(server_->port());
  ASSERT_TRUE(client.connected());
  RawHttp2Client::Frame settings;
  ASSERT_TRUE(client.Next(&settings));
  ASSERT_EQ(settings.type, NGHTTP2_SETTINGS);
  std::map<uint32_t, uint32_t> announced;
  for (size_t at = 0; at + 6 <= settings.payload.size(); at += 6) {
    announced[ReadBigEndian(settings.payload, at, 2)] = ReadBigEndian(settings.payload, at + 2, 4);
  }
  EXPECT_EQ(announced[NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE], uint32_t{(1 << 20) + 4096});
  EXPECT_EQ(announced[NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE], defaults.max_header_list_size);
  EXPECT_EQ(announced[NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS], defaults.max_concurrent_streams);
  EXPECT_EQ(announced[NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE], defaults.initial_window_size);

  // 175 bytes of pseudo fields, `copies` times "x-bomb" with 4000 bytes
  // (4038 each), and "x-fill" with `fill` bytes (38 + fill).
  struct Case {
    int copies;
    size_t fill;
    int status;  // 0: reset
  } cases[] = {
      {260, 2579, 200},  // 1052672 bytes: the limit
      {260, 2580, 431},
      {521, 0, 431},   // 2103973 bytes: just within twice the limit
      {120000, 0, 0},  // 485 MB described in 124 KB
  };
  const size_t peak_before = PeakRssBytes();
  uint32_t stream = 1;
  int served = 0;
  for (const Case& c : cases) {
    std::string block = RequestBlock("/") + HpackLiteral("x-bomb", std::string(4000, 'b'), true);
    block.append(c.copies - 1, '\xbe');  // entry 62 again
    if (c.fill > 0) block += HpackLiteral("x-fill", std::string(c.fill, 'f'), false);
    ASSERT_TRUE(client.Send(HeadersFrames(stream, block)));
    RawHttp2Client::Outcome outcome = client.Answer(stream);
    EXPECT_EQ(outcome.status, c.status) << c.copies << " copies, fill " << c.fill;
    if (c.status == 200) {
      ++served;
    } else if (c.status == 431) {
      EXPECT_EQ(outcome.body, "431 Request Header Fields Too Large");
    } else {
      EXPECT_EQ(outcome.reset, uint32_t{NGHTTP2_ENHANCE_YOUR_CALM});
    }
    stream += 2;
  }
  EXPECT_EQ(handler_->served.load(), served);
  EXPECT_LT(PeakRssBytes() - peak_before, size_t{64} << 20);

  ASSERT_TRUE(client.Send(HeadersFrames(stream, RequestBlock("/"))));
  RawHttp2Client::Outcome last = client.Answer(stream);
  EXPECT_EQ(last.status, 200) << "connection unusable after the refusals";
  EXPECT_EQ(last.body, "hello");
}

// Streams that the client opens and resets at once never reach the handler.
TEST_F(ServerTest, Http2ResetStreamsAreNotServed) {
  StartTlsServer();
  RawHttp2Client client(server_->port());
  ASSERT_TRUE(client.connected());
  std::string burst;
  uint32_t stream = 1;
  for (int i = 0; i < 100; ++i, stream += 2) {
    burst += HeadersFrames(stream, RequestBlock("/")) + RstStreamFrame(stream);
  }
  ASSERT_LE(burst.size(), 16384u);  // one TLS record
  ASSERT_TRUE(client.Send(burst));
  ASSERT_TRUE(client.Send(HeadersFrames(stream, RequestBlock("/"))));
  EXPECT_EQ(client.Answer(stream).status, 200);
  EXPECT_EQ(handler_->served.load(), 1);
}

// A client that floods a connection is sent GOAWAY, and the connection
// closes.
TEST_F(ServerTest, Http2FloodsEndWithGoaway) {
  StartTlsServer();
  std::string settings_flood;
  for (int i = 0; i < 2000; ++i) {
    settings_flood +=
        Http2Frame(NGHTTP2_SETTINGS, 0, 0,
                   BigEndian(NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 2) + BigEndian(65535, 4));
  }
  std::string continuation_flood =
      Http2Frame(NGHTTP2_HEADERS, NGHTTP2_FLAG_END_STREAM, 1, RequestBlock("/"));
  for (int i = 0; i < 20; ++i) {
    continuation_flood +=
        Http2Frame(NGHTTP2_CONTINUATION, 0, 1, HpackLiteral("x-c" + std::to_string(i), "v", false));
  }
  std::string reset_flood;
  for (uint32_t stream = 1; stream < 2 * 1200; stream += 2) {
    reset_flood += HeadersFrames(stream, RequestBlock("/")) + RstStreamFrame(stream);
  }
  struct Case {
    const char* name;
    const std::string& frames;
    uint32_t error;
  } cases[] = {
      {"SETTINGS", settings_flood, NGHTTP2_ENHANCE_YOUR_CALM},
      {"CONTINUATION", continuation_flood, NGHTTP2_ENHANCE_YOUR_CALM},
      {"RST_STREAM", reset_flood, NGHTTP2_INTERNAL_ERROR},
  };
  for (const Case& c : cases) {
    RawHttp2Client client(server_->port());
    ASSERT_TRUE(client.connected());
    client.Send(c.frames);
    std::optional<uint32_t> goaway;
    for (RawHttp2Client::Frame frame; client.Next(&frame);) {
      if (frame.type == NGHTTP2_GOAWAY && frame.payload.size() >= 8) {
        goaway = ReadBigEndian(frame.payload, 4, 4);
      }
    }
    EXPECT_EQ(goaway, c.error) << c.name;
    EXPECT_FALSE(client.timed_out()) << c.name << ": connection still open";
  }
}

class BlockedHandlersTest : public ServerTest {
 protected:
  static constexpr int kHandlerThreads = 4;

  // Four times as many requests to "/sleep" as there are handler threads,
  // then, once the server serves them, one to "/": that one answers at once,
  // and the sleeping ones all sleep together.
  void ExpectNoRequestWaitsBehindThem(long http_version, bool tls) {
    options_.handler_threads = kHandlerThreads;
    if (tls) {
      StartTlsServer();
    } else {
      StartServer();
    }
    constexpr int kSleeping = 4 * kHandlerThreads;
    ParallelGets gets(http_version);
    for (int i = 0; i < kSleeping; ++i) gets.Add(base_ + "/sleep");
    ASSERT_TRUE(gets.RunUntil([this](int) { return handler_->sleeping >= kHandlerThreads; }, 10s));
    gets.RunUntil([](int) { return false; }, 200ms);  // the others reach the server too
    gets.Add(base_ + "/");
    ASSERT_TRUE(gets.RunToEnd(20s));

    long connects = 0;
    for (size_t i = 0; i < gets.size(); ++i) {
      SCOPED_TRACE(i);
      ParallelGets::Result r = gets.result(i);
      ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
      EXPECT_EQ(r.status, 200);
      if (i < kSleeping) {
        EXPECT_GE(r.seconds, 2.0);
        EXPECT_LT(r.seconds, 3.5);
      } else {
        EXPECT_LT(r.seconds, 0.5);
      }
      connects += r.connects;
    }
    EXPECT_EQ(handler_->sleeping, kSleeping);
    EXPECT_EQ(connects, http_version == CURL_HTTP_VERSION_2TLS ? 1 : kSleeping + 1);
  }
};

TEST_F(BlockedHandlersTest, Http1) { ExpectNoRequestWaitsBehindThem(CURL_HTTP_VERSION_1_1, false); }

TEST_F(BlockedHandlersTest, Http2StreamsOfOneConnection) {
  ExpectNoRequestWaitsBehindThem(CURL_HTTP_VERSION_2TLS, true);
}

// A handler thread that cannot take its priority back after a long request
// leaves the pool (here the server's threads may not raise a priority);
// while no thread can take its place, requests are answered 503 at once,
// and once one can, a request gets it.
class NoHandlerThreadTest : public ServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoHandlerThreadTest, RequestIsAnsweredUnavailableUntilAThreadStarts) {
  const bool tls = GetParam();
  rlimit nice_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NICE, &nice_limit), 0);
  const rlimit no_raising{0, nice_limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NICE, &no_raising), 0);
  options_.handler_threads = 1;
  std::thread([&] {
    // Threads inherit the capabilities of the thread that starts them.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    tls ? StartTlsServer() : StartServer();
  }).join();
  ASSERT_FALSE(base_.empty());
  Client client;
  curl_easy_setopt(client.get(), CURLOPT_HTTP_VERSION,
                   tls ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  auto spun = std::async(std::launch::async, [&] { return client.Fetch(base_ + "/spin").body; });
  handler_->entered.get_future().wait();
  // The spun thread's replacement fails, then the tries of the next requests.
  constexpr int kFailing = 4;
  tests::ThreadStartPattern starts;
  starts.Next(std::string(kFailing, 'f'));
  handler_->release.set_value();
  EXPECT_EQ(spun.get(), "spun");
  std::string spun_thread = "/proc/self/task/" + std::to_string(handler_->spun_tid);
  for (int i = 0; i < 1000 && std::filesystem::exists(spun_thread); ++i) {
    std::this_thread::sleep_for(10ms);  // until it has left the pool
  }
  std::vector<long> statuses;
  while (statuses.size() <= kFailing && (statuses.empty() || statuses.back() != 200)) {
    statuses.push_back(client.Fetch(base_ + "/").status);
  }
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses.front(), 503);
  EXPECT_EQ(statuses.back(), 200);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), long(statuses.size()) - 1);
  ASSERT_EQ(setrlimit(RLIMIT_NICE, &nice_limit), 0);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, NoHandlerThreadTest, ::testing::Bool());

TEST_F(ServerTest, EmptyHostListensOnEveryInterface) {
  Server every(":0", handler_);
  ASSERT_EQ(every.Listen(), nullptr);
  auto serving = std::async(std::launch::async, [&every] { return every.Serve(); });
  std::string port = std::to_string(every.port());
  EXPECT_EQ(Client().Fetch("http://127.0.0.1:" + port + "/").body, "hello");
  Reply v6 = Client().Fetch("http://[::1]:" + port + "/");
  if (v6.code != CURLE_COULDNT_CONNECT) {  // IPv6 is up
    EXPECT_EQ(v6.body, "hello");
  }
  EXPECT_EQ(every.Shutdown(Context().WithTimeout(5s)), nullptr);
  EXPECT_EQ(serving.get(), ErrServerClosed);
}

TEST_F(ServerTest, ListenerErrors) {
  StartServer();
  Server same_port("127.0.0.1:" + std::to_string(server_->port()), handler_);
  Error err = same_port.Listen();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(), "listen tcp 127.0.0.1:" + std::to_string(server_->port()) +
                             ": bind: address already in use");

  Server missing_cert("127.0.0.1:0", handler_);
  err = missing_cert.ListenTLS("/nonexistent/cert.pem", "/nonexistent/key.pem");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(), "open /nonexistent/cert.pem: no such file or directory");
}

// With no descriptor left for accept, the listener retries after 5 ms, then
// 10 ms, ... and logs each failure. Runs in a child process: the descriptor
// limit would disturb every other test.
TEST(AcceptErrorTest, RetriesWithGrowingDelay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Server server("127.0.0.1:0", std::make_shared<TestHandler>());
        if (server.Listen()) std::_Exit(2);
        std::thread([&server] { std::ignore = server.Serve(); }).detach();
        // Room for one client socket and nothing for the server to accept.
        int client = socket(AF_INET, SOCK_STREAM, 0);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(client + 1);
        setrlimit(RLIMIT_NOFILE, &limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        std::this_thread::sleep_for(1s);
        std::fflush(stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "http: Accept error: accept tcp 127\\.0\\.0\\.1:[0-9]+: accept4: too many open files; "
      "retrying in 5ms\n.*retrying in 10ms\n.*retrying in 20ms\n");
}

class ShutdownTest : public ServerTest {
 protected:
  // Starts a request to "/block" and waits until the handler runs it.
  std::future<Reply> StartBlockedRequest(long http_version = CURL_HTTP_VERSION_1_1) {
    auto reply = std::async(std::launch::async, [this, http_version] {
      Client client;
      curl_easy_setopt(client.get(), CURLOPT_HTTP_VERSION, http_version);
      return client.Fetch(base_ + "/block");
    });
    handler_->entered.get_future().wait();
    return reply;
  }
};

TEST_F(ShutdownTest, IdleKeepAliveDoesNotDelay) {
  StartServer();
  Client client;
  ASSERT_EQ(client.Fetch(base_ + "/").status, 200);  // its connection stays open
  auto start = std::chrono::steady_clock::now();
  server_->SetKeepAlivesEnabled(false);
  EXPECT_EQ(server_->Shutdown(Context().WithTimeout(10s)), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(serving_.get(), ErrServerClosed);
  EXPECT_NE(client.Fetch(base_ + "/").code, CURLE_OK);  // listener closed
  server_.reset();
}

TEST_F(ShutdownTest, InFlightRequestCompletes) {
  StartServer();
  auto reply = StartBlockedRequest();
  server_->SetKeepAlivesEnabled(false);
  auto shutdown = std::async(std::launch::async,
                             [this] { return server_->Shutdown(Context().WithTimeout(10s)); });
  EXPECT_EQ(shutdown.wait_for(200ms), std::future_status::timeout);
  handler_->release.set_value();
  Reply r = reply.get();
  EXPECT_EQ(r.body, "released");
  EXPECT_NE(r.headers.find("Connection: close"), std::string::npos);
  EXPECT_EQ(shutdown.get(), nullptr);
  EXPECT_EQ(serving_.get(), ErrServerClosed);
  server_.reset();
}

TEST_F(ShutdownTest, InFlightHttp2StreamCompletes) {
  StartTlsServer();
  auto reply = StartBlockedRequest(CURL_HTTP_VERSION_2TLS);
  server_->SetKeepAlivesEnabled(false);
  auto shutdown = std::async(std::launch::async,
                             [this] { return server_->Shutdown(Context().WithTimeout(10s)); });
  EXPECT_EQ(shutdown.wait_for(200ms), std::future_status::timeout);
  handler_->release.set_value();
  Reply r = reply.get();
  EXPECT_EQ(r.http_version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(r.body, "released");
  EXPECT_EQ(shutdown.get(), nullptr);
  EXPECT_EQ(serving_.get(), ErrServerClosed);
  server_.reset();
}

TEST_F(ShutdownTest, PassedDeadlineReportsAtOnceAndRequestGoesOn) {
  StartServer();
  auto reply = StartBlockedRequest();
  server_->SetKeepAlivesEnabled(false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server_->Shutdown(Context().WithTimeout(0s)), ErrDeadlineExceeded);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(ErrDeadlineExceeded->Text(), "context deadline exceeded");
  handler_->release.set_value();
  EXPECT_EQ(reply.get().body, "released");
  EXPECT_EQ(serving_.get(), ErrServerClosed);
  server_.reset();
}

}  // namespace
}  // namespace platform::http
