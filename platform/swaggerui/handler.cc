#include "platform/swaggerui/handler.h"

#include <array>
#include <optional>

#include "platform/error/fault.h"
#include "platform/swaggerui/assets.h"
#include "platform/swaggerui/registry.h"

namespace platform::swaggerui {
namespace {

// The names the handler answers, in the order in which they are tried at one
// position of the target: a name that begins with an earlier one (the source
// maps) is therefore never the matched name itself, but its file is still
// served through the path. The redirect page's script is the package's file
// that the page loads.
constexpr std::array<std::string_view, 14> kNames = {
    "index.html",
    "doc.json",
    "favicon-16x16.png",
    "favicon-32x32.png",
    "/oauth2-redirect.html",
    "/oauth2-redirect.js",
    "swagger-ui.css",
    "swagger-ui.css.map",
    "swagger-ui.js",
    "swagger-ui.js.map",
    "swagger-ui-bundle.js",
    "swagger-ui-bundle.js.map",
    "swagger-ui-standalone-preset.js",
    "swagger-ui-standalone-preset.js.map",
};

struct NameMatch {
  std::string_view prefix;  // the text in front of the name
  std::string_view name;
};

// The last occurrence of a name in `target` (the text in front of it is taken
// as long as possible); at one position the names are tried in kNames order.
std::optional<NameMatch> FindName(std::string_view target) {
  for (size_t pos = target.size() + 1; pos-- > 0;) {
    std::string_view rest = target.substr(pos);
    for (std::string_view name : kNames) {
      if (rest.starts_with(name)) return NameMatch{target.substr(0, pos), name};
    }
  }
  return std::nullopt;
}

std::string ContentTypeOf(std::string_view name) {
  std::string_view ext = name.substr(name.rfind('.'));
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "application/javascript";
  if (ext == ".json") return "application/json";
  return "image/png";  // the icons, the only other ending among kNames
}

Response NotFound() { return Response{404, "", "404 page not found"}; }

}  // namespace

Response Serve(std::string_view raw_target) {
  std::optional<NameMatch> match = FindName(raw_target);
  if (!match) return NotFound();
  std::string content_type = ContentTypeOf(match->name);

  if (match->name == "doc.json") {
    std::string doc;
    if (Error err = ReadDoc(kDefaultName, &doc)) Panic(err);
    return Response{200, std::move(content_type), std::move(doc)};
  }
  if (match->name == "index.html") {
    return Response{200, std::move(content_type), std::string(IndexPage())};
  }

  // The file is the request path with the text in front of the name removed.
  std::string_view path = raw_target.substr(0, raw_target.find('?'));
  if (!path.starts_with(match->prefix)) return NotFound();
  std::string_view file = path.substr(match->prefix.size());
  if (file.starts_with('/')) file.remove_prefix(1);
  std::optional<std::string_view> data = FindAsset(file);
  if (!data) return NotFound();
  return Response{200, std::move(content_type), std::string(*data)};
}

}  // namespace platform::swaggerui
