// Names of handlers, as the engine's debug lines show them. A handler made by
// Named carries the given name; any other shows the demangled type of its
// callable (for a lambda, the function that defines it).
//
//   group.GET(":id", platform::web::Named("app::api::Pumtra::Get", get));
//
// Pure functions; thread-safe.
#pragma once

#include <string>

#include "platform/web/context.h"

namespace platform::web {

// `handler`, running unchanged, under `name`.
HandlerFunc Named(std::string name, HandlerFunc handler);

// The name of `handler`.
std::string HandlerName(const HandlerFunc& handler);

}  // namespace platform::web
