// TLS settings of the server: TLS 1.2 or later, the PEM certificate chain and
// private key read from files, and ALPN offering "h2" before "http/1.1".
// TLS 1.2 offers only suites with forward secrecy and authenticated
// encryption (ECDHE with AES-GCM or ChaCha20-Poly1305); TLS 1.3 keeps
// OpenSSL's defaults.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string_view>

#include "platform/error/error.h"

namespace platform::http {

// Reads both files and builds the server context. Error texts name the file
// or the problem ("open cert.pem: no such file or directory", "tls: private
// key does not match public key").
Error NewTlsContext(std::string_view cert_file, std::string_view key_file,
                    std::unique_ptr<boost::asio::ssl::context>* out);

}  // namespace platform::http
