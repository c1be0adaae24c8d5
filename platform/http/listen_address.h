// Listen addresses in the "host:port" form: the host part is an IP address
// (IPv6 in brackets), a host name, or empty for every interface; the port is
// decimal, 0 asking the system for a free one. Error texts follow the usual
// network-library forms ("listen tcp: address ::1:80: too many colons in
// address").
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <string_view>

#include "platform/error/error.h"

namespace platform::http {

struct ListenEndpoint {
  boost::asio::ip::tcp::endpoint endpoint;
  // Empty host: listen on every IPv6 and IPv4 interface.
  bool any_interface = false;
};

// Splits and resolves `address`. Thread-safe.
Error ResolveListenAddress(std::string_view address, ListenEndpoint* out);

}  // namespace platform::http
