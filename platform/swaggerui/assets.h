// The UI's files, embedded into the binary at build time: the page that the
// handler serves as "index.html", and the files of the UI's package (icons,
// OAuth2 redirect page and its script, style sheet, scripts and their source maps).
//
// The data is read-only and may be read from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace platform::swaggerui {

// The UI page served for "index.html".
std::string_view IndexPage();

// The content of the package file `name` (a bare file name such as
// "swagger-ui.css"), or nothing when the package has no such file embedded.
std::optional<std::string_view> FindAsset(std::string_view name);

}  // namespace platform::swaggerui
