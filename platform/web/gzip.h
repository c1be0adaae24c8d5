// The response-compression middleware: gzip-compresses the answers of
// requests that accept it.
//
//   engine.Use(platform::web::Gzip(platform::web::kBestCompression,
//                                  {.excluded_extensions = {{".png"}}}));
//
// A request is compressed when all of these hold: the first "Accept-Encoding"
// value contains "gzip" (a plain substring test), the first "Connection" value
// does not contain "Upgrade", the first "Content-Type" value does not contain
// "text/event-stream", the extension of the decoded path (from the last "."
// of its last segment, dot included; segments end at "/" or "\") is not an
// excluded extension, and no excluded path is a prefix of the decoded path.
// Then "Content-Encoding: gzip" and "Vary: Accept-Encoding" replace earlier
// values, everything the rest of the chain writes passes through a gzip
// stream, and a "Content-Length" header is dropped when the status is written.
// Request bodies are never decompressed.
//
// The handler is safe for concurrent use; its gzip streams come from a
// thread-safe pool and are reused across requests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/web/context.h"

namespace platform::web {

inline constexpr int kDefaultCompression = -1;
inline constexpr int kBestSpeed = 1;
inline constexpr int kBestCompression = 9;

struct GzipOptions {
  // Extensions never compressed, written with their dot (".png"), compared
  // exactly. When set, the list replaces the defaults kDefaultExcludedExtensions
  // whatever it holds (an empty list excludes nothing).
  std::optional<std::vector<std::string>> excluded_extensions;
  // Path prefixes never compressed; an empty entry excludes every path.
  std::vector<std::string> excluded_paths;
};

extern const std::vector<std::string> kDefaultExcludedExtensions;  // .png .gif .jpeg .jpg

// The middleware compressing at `level` (-1 to 9). Faults (platform::Panic) on
// any other level.
HandlerFunc Gzip(int level, GzipOptions options = {});

}  // namespace platform::web
