#include "platform/http/listen_address.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <string>

namespace platform::http {
namespace {

namespace ip = boost::asio::ip;

Error AddressError(std::string_view address, std::string_view why) {
  return NewError("listen tcp: address " + std::string(address) + ": " + std::string(why));
}

// Splits "host:port", "[host]:port" or ":port" as network libraries do.
Error SplitHostPort(std::string_view address, std::string_view* host, std::string_view* port) {
  // The last colon separates the port, so "[::1]:80" splits at the colon after ']'; text with no
  // colon at all fails here, before any bracket check.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return AddressError(address, "missing port in address");
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string_view::npos) return AddressError(address, "missing ']' in address");
    if (close + 1 == address.size()) return AddressError(address, "missing port in address");
    // The port colon must follow ']' directly: "[::1]:80:1" is rejected as too many colons, and
    // "[::1]x:80" as a missing port.
    if (close + 1 != colon) {
      if (address[close + 1] == ':') return AddressError(address, "too many colons in address");
      return AddressError(address, "missing port in address");
    }
    *host = address.substr(1, close - 1);
    if (host->find('[') != std::string_view::npos) {
      return AddressError(address, "unexpected '[' in address");
    }
  } else {
    *host = address.substr(0, colon);
    // An unbracketed host may not hold a colon, so "::1:80" fails and IPv6 literals need brackets.
    if (host->find(':') != std::string_view::npos) {
      return AddressError(address, "too many colons in address");
    }
    if (host->find_first_of("[]") != std::string_view::npos) {
      return AddressError(address, host->find('[') != std::string_view::npos
                                       ? "unexpected '[' in address"
                                       : "unexpected ']' in address");
    }
  }
  *port = address.substr(colon + 1);
  // `host` and `port` view `address`, so they are valid only while the caller's text lives.
  if (port->find(']') != std::string_view::npos) {
    return AddressError(address, "unexpected ']' in address");
  }
  return nullptr;
}

Error ParsePort(std::string_view port, unsigned short* out) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars takes digits only, with no sign, and reports overflow of `unsigned`; the end check
  // rejects trailing text such as "80x". The error text names only the port: "listen tcp: address
  // 80x: invalid port".
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return AddressError(port, "invalid port");
  }
  *out = static_cast<unsigned short>(value);
  return nullptr;
}

}  // namespace

Error ResolveListenAddress(std::string_view address, ListenEndpoint* out) {
  std::string_view host, port_text;
  if (Error err = SplitHostPort(address, &host, &port_text)) return err;
  unsigned short port = 0;
  if (Error err = ParsePort(port_text, &port)) return err;

  // An empty host becomes the IPv6 wildcard, and any_interface tells the caller that IPv4 is
  // wanted as well.
  if (host.empty()) {
    out->endpoint = ip::tcp::endpoint(ip::address_v6::any(), port);
    out->any_interface = true;
    return nullptr;
  }
  out->any_interface = false;
  boost::system::error_code ec;
  ip::address literal = ip::make_address(std::string(host), ec);
  if (!ec) {
    out->endpoint = ip::tcp::endpoint(literal, port);
    return nullptr;
  }
  // A host name: listen on its first address, IPv4 preferred.
  boost::asio::io_context io;
  ip::tcp::resolver resolver(io);
  // The lookup is synchronous on its own io_context. The passive flag asks for addresses meant for
  // binding, and the port text is known to be valid decimal.
  auto results =
      resolver.resolve(std::string(host), std::string(port_text), ip::tcp::resolver::passive, ec);
  if (ec || results.empty()) {
    return NewError("listen tcp: lookup " + std::string(host) + ": no such host");
  }
  out->endpoint = results.begin()->endpoint();
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      out->endpoint = entry.endpoint();
      break;
    }
  }
  return nullptr;
}

}  // namespace platform::http
