// The description UI handler: answers the route of the browsable API
// description. It serves the UI page, the rendered description ("doc.json",
// read from the registry under the default name) and the UI's files, which
// are embedded into the binary at build time.
//
//   platform::swaggerui::Response r = platform::swaggerui::Serve("/pumtra/swagger/doc.json");
//   // r.status == 200, r.content_type == "application/json", r.body == the description
//
// Thread-safe: Serve keeps no state of its own.
#pragma once

#include <string>
#include <string_view>

namespace platform::swaggerui {

struct Response {
  int status = 0;
  // Empty when the handler sets no content type (the not-found answer).
  std::string content_type;
  std::string body;
};

// Answers one request from its raw target (path and query as received,
// before decoding). The target is searched, anywhere in it, for the last
// occurrence of a UI name ("index.html", "doc.json", the icons, the OAuth2
// redirect page and its script, the style sheet and the scripts with their source maps); no
// name gives 404 "404 page not found". The content type follows the name's
// ending. Other files than the page and the description are served from the
// embedded assets under the path that follows the text in front of the name.
// Raises a platform::Fault when the registry has no default description.
Response Serve(std::string_view raw_target);

}  // namespace platform::swaggerui
