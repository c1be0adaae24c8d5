// Builds the one HTTP engine of the service from the loaded configuration:
// run mode, fallback handlers, the middleware chain (fault recovery, CORS when
// enabled, gzip at level 9 when enabled), the router's routes and, when
// Swagger is set, the API description UI under /pumtra/swagger/*any. The
// name is historical: the engine is this service's own platform::web::Engine.
//
//   std::shared_ptr<platform::web::Engine> engine = app::InitGinEngine(router);
//   // serve it
//
// A run mode other than "", "debug", "release" and "test", or a router that
// fails to register its routes, ends the process with a plain-logger line
// and status 1. Call once, on the main thread, after
// the configuration is loaded; the engine is read-only afterwards.
#pragma once

#include <memory>

#include "internal/app/router/r_router.h"
#include "platform/web/engine.h"

namespace app {

std::shared_ptr<platform::web::Engine> InitGinEngine(router::IRouter& router);

}  // namespace app
