/*
 * Builds a boost::asio TLS server context from a PEM certificate chain file and a PEM private key
 * file. NewTlsContext reads both files first, so a missing file fails before any OpenSSL state
 * exists. It then limits protocol versions and TLS 1.2 suites, installs the ALPN callback, loads
 * the chain and the key, and checks that they belong together. The context reaches the caller only
 * after every step succeeds; on any error `*out` is left as it was.
 */
#include "platform/http/tls.h"

#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::http {
namespace {

namespace ssl = boost::asio::ssl;

// TLS 1.2 suites with forward secrecy (ECDHE) and authenticated encryption
// (AES-GCM, ChaCha20-Poly1305) only, as HTTP/2 requires.
constexpr char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Reads the whole file as bytes into `*out`. On failure the message is "open <path>: " followed by
// the system error text with its first letter lowered.
Error ReadFile(std::string_view path, std::string* out) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) {
    std::string why = std::strerror(errno);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return NewError("open " + std::string(path) + ": " + why);
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return nullptr;
}

// The first protocol of the server's list that the client offers.
int SelectProtocol(SSL*, const unsigned char** out, unsigned char* out_len,
                   const unsigned char* offered, unsigned int offered_len, void*) {
  // Names in ALPN wire form, each preceded by its length byte, in the server's order of
  // preference; sizeof - 1 leaves out the literal's closing NUL.
  static const unsigned char kServerProtocols[] = "\x02h2\x08http/1.1";
  unsigned char* selected = nullptr;
  int result = SSL_select_next_proto(&selected, out_len, kServerProtocols,
                                     sizeof kServerProtocols - 1, offered, offered_len);
  // With no protocol in common, the server sends no ALPN answer instead of failing the handshake.
  if (result != OPENSSL_NPN_NEGOTIATED) return SSL_TLSEXT_ERR_NOACK;
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

Error NewTlsContext(std::string_view cert_file, std::string_view key_file,
                    std::unique_ptr<ssl::context>* out) {
  std::string cert, key;
  if (Error err = ReadFile(cert_file, &cert)) return err;
  if (Error err = ReadFile(key_file, &key)) return err;

  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  // TLS 1.3 suites are set apart and stay at OpenSSL's defaults.
  if (SSL_CTX_set_cipher_list(context->native_handle(), kTls12Ciphers) != 1) {
    return NewError("tls: no usable TLS 1.2 cipher suite");
  }
  SSL_CTX_set_alpn_select_cb(context->native_handle(), SelectProtocol, nullptr);

  boost::system::error_code ec;
  context->use_certificate_chain(boost::asio::buffer(cert), ec);
  if (ec) return NewError("tls: failed to find any PEM data in certificate input");
  context->use_private_key(boost::asio::buffer(key), ssl::context::pem, ec);
  if (ec) return NewError("tls: failed to find any PEM data in key input");
  // Compares the loaded private key with the public key in the certificate already set.
  if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
    return NewError("tls: private key does not match public key");
  }
  *out = std::move(context);
  return nullptr;
}

}  // namespace platform::http
