// Request targets as they arrive on the request line: origin form
// ("/path?query"), absolute form ("http://host/path?query") and "*".
#pragma once

#include <string>
#include <string_view>

namespace platform::http {

// Splits `target` into its percent-decoded path and its undecoded query.
// Returns false for a target of no known form or with a malformed escape.
bool ParseRequestTarget(std::string_view target, std::string* path, std::string* raw_query);

}  // namespace platform::http
