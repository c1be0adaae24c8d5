// Fuzz target of the HTTP/2 session: after a TLS handshake that chooses "h2"
// (with the server's own TLS settings), the client sends the connection
// preface, an empty SETTINGS frame and the frames of the input, then a PING.
// Each frame of the input is a record
//
//   type (1 byte), flags (1), stream id (4, big-endian), length (2), payload
//
// whose length is cut to what the input holds, so that frame boundaries stay
// intact whatever the mutation. The client reads until the server answers
// the PING or closes, waits until the handlers have answered, and closes.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/fuzz/input.h"
#include "platform/http/connections.h"
#include "platform/http/fuzz_server.h"
#include "platform/http/tls.h"

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using platform::http::FuzzServer;
using platform::http::TlsStream;

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr uint8_t kPing = 6, kAck = 1;
constexpr std::string_view kPingData = "fuzzping";

void Frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload,
           std::string* out) {
  const size_t n = payload.size();
  const char header[9] = {static_cast<char>(n >> 16),
                          static_cast<char>(n >> 8),
                          static_cast<char>(n),
                          static_cast<char>(type),
                          static_cast<char>(flags),
                          static_cast<char>(stream >> 24),
                          static_cast<char>(stream >> 16),
                          static_cast<char>(stream >> 8),
                          static_cast<char>(stream)};
  out->append(header, sizeof header).append(payload);
}

// A throw-away self-signed certificate, written where NewTlsContext reads it.
std::unique_ptr<ssl::context> ServerContext() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  if (key == nullptr || X509_sign(cert, key, EVP_sha256()) == 0) FuzzServer::Fail("certificate");

  const std::string base = "/tmp/pumtra-http2-fuzz-" + std::to_string(getpid());
  const std::string cert_file = base + "-cert.pem", key_file = base + "-key.pem";
  FILE* out = std::fopen(cert_file.c_str(), "w");
  if (out == nullptr || PEM_write_X509(out, cert) != 1) FuzzServer::Fail(cert_file.c_str());
  std::fclose(out);
  out = std::fopen(key_file.c_str(), "w");
  if (out == nullptr ||
      PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    FuzzServer::Fail(key_file.c_str());
  }
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);

  std::unique_ptr<ssl::context> context;
  platform::Error err = platform::http::NewTlsContext(cert_file, key_file, &context);
  std::remove(cert_file.c_str());
  std::remove(key_file.c_str());
  if (err) FuzzServer::Fail(err->Text().c_str());
  return context;
}

// One connection from the client's side, on the client's own event loop,
// which the fuzzing thread runs.
class Client {
 public:
  Client(asio::io_context& loop, ssl::context& context, int fd) : stream_(loop, context) {
    stream_.next_layer().assign(asio::ip::tcp::v4(), fd);
    SSL_set_alpn_protos(stream_.native_handle(), reinterpret_cast<const unsigned char*>("\x02h2"),
                        3);
  }

  void Handshake(asio::io_context& loop) {
    boost::system::error_code result;
    stream_.async_handshake(ssl::stream_base::client,
                            [&result](const boost::system::error_code& ec) { result = ec; });
    loop.restart();
    loop.run();
    if (result) FuzzServer::Fail(result.message().c_str());
  }

  // Sends `bytes` while reading frames, until the PING answer or the end of
  // the connection.
  void Exchange(asio::io_context& loop, std::string bytes) {
    output_ = std::move(bytes);
    asio::async_write(stream_, asio::buffer(output_), [](boost::system::error_code, size_t) {});
    ReadFrameHeader();
    loop.restart();
    loop.run_for(std::chrono::seconds(20));
    if (!stopped_) {
      std::fprintf(stderr, "http2_fuzz: the server neither answered the PING nor closed\n");
      std::abort();
    }
  }

  void Close() {
    boost::system::error_code ignored;
    stream_.next_layer().close(ignored);
  }

 private:
  void ReadFrameHeader() {
    asio::async_read(stream_, asio::buffer(header_), [this](boost::system::error_code ec, size_t) {
      if (ec) return Stop();
      const size_t length = (size_t{header_[0]} << 16) | (size_t{header_[1]} << 8) | header_[2];
      payload_.resize(length);
      asio::async_read(
          stream_, asio::buffer(payload_), [this](boost::system::error_code ec, size_t) {
            if (ec) return Stop();
            if (header_[3] == kPing && (header_[4] & kAck) != 0 && payload_ == kPingData) {
              return Stop();
            }
            ReadFrameHeader();
          });
    });
  }

  // Ends the exchange: cancelling the write lets the client's loop run dry.
  void Stop() {
    stopped_ = true;
    stream_.next_layer().cancel();
  }

  ssl::stream<asio::ip::tcp::socket> stream_;
  std::string output_;
  uint8_t header_[9];
  std::string payload_;
  bool stopped_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<ssl::context> server_context = ServerContext();
  static ssl::context client_context(ssl::context::tls_client);
  static asio::io_context client_loop(1);
  FuzzServer& server = FuzzServer::Get();

  std::string bytes(kPreface);
  Frame(4, 0, 0, {}, &bytes);  // SETTINGS
  platform::fuzz::Input in(data, size);
  while (!in.empty()) {
    const uint8_t type = in.Byte();
    const uint8_t flags = in.Byte();
    const uint32_t stream = __builtin_bswap32(in.Value<uint32_t>());
    const uint16_t length = __builtin_bswap16(in.Value<uint16_t>());
    const std::string_view rest = in.Rest();
    const std::string_view payload = rest.substr(0, length);
    Frame(type, flags, stream, payload, &bytes);
    in = platform::fuzz::Input(reinterpret_cast<const uint8_t*>(rest.data() + payload.size()),
                               rest.size() - payload.size());
  }
  Frame(kPing, 0, 0, kPingData, &bytes);

  int fd = -1;
  auto tls = std::make_shared<TlsStream>(server.SocketPair(&fd), *server_context);
  Client client(client_loop, client_context, fd);
  asio::post(server.loop(), [tls, &server] {
    tls->async_handshake(ssl::stream_base::server, [tls, &server](boost::system::error_code ec) {
      if (ec) FuzzServer::Fail(ec.message().c_str());
      platform::http::ServeHttp2(server.core(), std::move(*tls), "127.0.0.1:40000");
    });
  });
  client.Handshake(client_loop);
  client.Exchange(client_loop, std::move(bytes));
  server.Settle();
  client.Close();
  return 0;
}
