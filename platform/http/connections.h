// Starting the protocol handlers of an accepted connection. Each takes over
// the stream, registers itself with the core and serves requests until the
// peer, the server or a fault ends the connection.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <string>

#include "platform/http/server_core.h"

namespace platform::http {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// HTTP/1.x on a plain or TLS stream.
void ServeHttp1(ServerCore& core, boost::asio::ip::tcp::socket socket, std::string remote_addr);
void ServeHttp1(ServerCore& core, TlsStream stream, std::string remote_addr);
// HTTP/2 on a TLS stream whose handshake chose "h2".
void ServeHttp2(ServerCore& core, TlsStream stream, std::string remote_addr);

}  // namespace platform::http
