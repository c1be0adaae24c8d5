/*
 * Builds CORS middleware. NewCORS checks the configuration, then works out once the header sets
 * that ordinary and preflight responses receive. It returns a handler that shares the resulting
 * CORS object through a shared_ptr. Requests without an Origin header, or whose origin is the
 * request's own host, pass through untouched. An origin that is not allowed gets 403 and the chain
 * stops. An allowed OPTIONS request gets the preflight headers and ends with 204, while other
 * allowed requests get the ordinary headers and continue down the chain.
 */
#include "platform/web/cors.h"

#include <memory>
#include <string_view>
#include <utility>

#include "platform/fmt/unicode_case.h"
#include "platform/strings/text.h"

namespace platform::web {

namespace {

using HeaderSet = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Trimmed, lower-cased (Unicode simple mappings), later duplicates dropped,
// order kept.
std::vector<std::string> Normalize(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    std::string n = ToLower(TrimSpace(v));
    bool seen = false;
    // Duplicates are found by a quadratic scan over what has been kept so far, so the first
    // occurrence wins and the original order is kept.
    for (const auto& o : out) seen = seen || o == n;
    if (!seen) out.push_back(std::move(n));
  }
  return out;
}

std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += values[i];
  }
  return out;
}

// The token characters of HTTP: letters, digits and the listed symbols.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

struct CORS {
  bool allow_all = false;
  std::vector<std::string> origins;
  HeaderSet normal_headers;
  HeaderSet preflight_headers;

  // The origin is matched by exact string comparison against the normalised list.
  bool OriginAllowed(std::string_view origin) const {
    if (allow_all) return true;
    for (const auto& o : origins) {
      if (o == origin) return true;
    }
    return false;
  }

  // The first value replaces any existing header and the rest are added after it; every set built
  // in NewCORS has at least one value, so front() is never taken on an empty list.
  static void Apply(const HeaderSet& set, http::Headers& headers) {
    for (const auto& [name, values] : set) {
      headers.Set(name, values.front());
      for (size_t i = 1; i < values.size(); ++i) headers.Add(name, values[i]);
    }
  }

  void Serve(Context& c) const {
    const http::Request& request = c.request();
    const std::string origin(request.headers.Get("Origin"));
    if (origin.empty()) return;
    // A request whose origin is its own host, on either scheme, is same-origin and gets no CORS
    // headers.
    if (origin == "http://" + request.host || origin == "https://" + request.host) return;
    if (!OriginAllowed(origin)) {
      c.AbortWithStatus(403);
      return;
    }
    http::Headers& headers = c.writer().Header();
    const bool preflight = request.method == "OPTIONS";
    Apply(preflight ? preflight_headers : normal_headers, headers);
    // When all origins are allowed, the header sets already carry "*". Otherwise the request's own
    // origin is echoed, and the Vary header in the sets marks the response as depending on it.
    if (!allow_all) headers.Set("Access-Control-Allow-Origin", origin);
    if (preflight) c.AbortWithStatus(204);
  }
};

}  // namespace

// Names containing any non-token character are returned unchanged. Otherwise each letter that
// starts the name or follows a hyphen is upper-cased and every other letter is lower-cased, so
// "x-REQUEST-id" becomes "X-Request-Id".
std::string CanonicalHeaderKey(std::string_view name) {
  for (char c : name) {
    if (!IsTokenChar(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

Error NewCORS(const CORSConfig& config, HandlerFunc* handler) {
  if (config.allow_all_origins && !config.allow_origins.empty()) {
    return NewError(
        "conflict settings: all origins are allowed. AllowOriginFunc or AllowOrigins is not "
        "needed");
  }
  if (!config.allow_all_origins && config.allow_origins.empty()) {
    return NewError("conflict settings: all origins disabled");
  }
  auto cors = std::make_shared<CORS>();
  cors->allow_all = config.allow_all_origins;
  for (const auto& origin : config.allow_origins) {
    // A literal "*" among the origins switches on allow-all and ends the check, so origins after
    // it are not validated.
    if (origin == "*") {
      cors->allow_all = true;
      break;
    }
    if (origin.find('*') == std::string::npos && !origin.starts_with("http://") &&
        !origin.starts_with("https://")) {
      return NewError("bad origin: origins must contain '*' or include http://,https://");
    }
  }
  cors->origins = Normalize(config.allow_origins);

  if (config.allow_credentials) {
    cors->normal_headers.push_back({"Access-Control-Allow-Credentials", {"true"}});
    cors->preflight_headers.push_back({"Access-Control-Allow-Credentials", {"true"}});
  }
  if (cors->allow_all) {
    cors->normal_headers.push_back({"Access-Control-Allow-Origin", {"*"}});
  } else {
    cors->normal_headers.push_back({"Vary", {"Origin"}});
  }
  if (!config.allow_methods.empty()) {
    std::vector<std::string> methods = Normalize(config.allow_methods);
    // Methods are lower-cased by Normalize and then upper-cased, so " get" and "GET" collapse to
    // one entry, and ["get", "Post"] joins as "GET,POST".
    for (auto& m : methods) m = ToUpper(m);
    cors->preflight_headers.push_back({"Access-Control-Allow-Methods", {Join(methods)}});
  }
  if (!config.allow_headers.empty()) {
    std::vector<std::string> names = Normalize(config.allow_headers);
    for (auto& n : names) n = CanonicalHeaderKey(n);
    cors->preflight_headers.push_back({"Access-Control-Allow-Headers", {Join(names)}});
  }
  // A zero or negative max age sends no Access-Control-Max-Age header.
  if (config.max_age_seconds > 0) {
    cors->preflight_headers.push_back(
        {"Access-Control-Max-Age", {std::to_string(config.max_age_seconds)}});
  }
  if (cors->allow_all) {
    cors->preflight_headers.push_back({"Access-Control-Allow-Origin", {"*"}});
  } else {
    cors->preflight_headers.push_back(
        {"Vary", {"Origin", "Access-Control-Request-Method", "Access-Control-Request-Headers"}});
  }
  *handler = [cors](Context& c) { cors->Serve(c); };
  return nullptr;
}

}  // namespace platform::web
