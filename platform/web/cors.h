// The CORS middleware: answers cross-origin requests from allowed origins with
// the CORS headers, refuses the others, and answers preflight requests.
//
//   platform::web::HandlerFunc cors;
//   if (platform::Error err = platform::web::NewCORS(config, &cors)) fail(err);
//   engine.Use(cors);
//
// Per request: without an "Origin" header, or with the request's own origin
// ("http://" or "https://" and the Host header), the chain goes on untouched.
// An origin not allowed is answered 403 with an empty body. An allowed OPTIONS
// request gets the preflight headers and 204, and the chain stops; any other
// allowed request gets the ordinary headers and the chain goes on. Without
// allow-all, "Access-Control-Allow-Origin" echoes the request's origin.
//
// The settings are checked and prepared once in NewCORS; the handler only
// reads them and is safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/web/context.h"

namespace platform::web {

struct CORSConfig {
  bool allow_all_origins = false;
  // Allowed origins as configured. An entry "*" turns allow-all on; other
  // entries, trimmed and lower-cased with the Unicode mappings, are compared
  // byte for byte with the request's origin as received.
  std::vector<std::string> allow_origins;
  std::vector<std::string> allow_methods;
  std::vector<std::string> allow_headers;
  bool allow_credentials = false;
  int64_t max_age_seconds = 0;  // "Access-Control-Max-Age" when above 0
};

// Checks `config` and, when the settings are sound, sets `*handler` to the
// middleware. Refusals: "conflict settings: all origins disabled" when no
// origin is allowed, and "bad origin: origins must contain '*' or include
// http://,https://" for an entry (before the first "*") that holds no "*" and
// does not begin with one of those schemes.
Error NewCORS(const CORSConfig& config, HandlerFunc* handler);

// The canonical form of a header name: first letter and every letter after
// "-" upper-case, the rest lower-case; a name holding a character that is not
// allowed in header names is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace platform::web
