// The handlers that the engine puts around its routes: fault recovery, the
// fallbacks for unmatched requests, and the CORS middleware built from the
// configuration.
//
//   engine.NoRoute(service::web::NoRouteHandler());
//   engine.Use(service::web::RecoveryMiddleware());
//   if (cfg.CORS.Enable) engine.Use(service::web::CORSMiddleware(cfg.CORS));
//
// Each function is called once while the engine is built; the handlers they
// return are safe for concurrent requests.
#pragma once

#include "platform/web/context.h"
#include "service/config/config.h"

namespace service::web {

// Runs the rest of the chain; a fault escaping it is logged at error level as
// "[panic]: <value>" with the stack text in the field "stack", and answered
// with the internal-server error.
platform::web::HandlerFunc RecoveryMiddleware();

// Answers the not-found error (404).
platform::web::HandlerFunc NoRouteHandler();

// Answers the method-not-allowed error (405).
platform::web::HandlerFunc NoMethodHandler();

// The CORS middleware for `cfg`. Settings the CORS component refuses end the
// process: the refusal on standard error through the plain logger, exit 1.
platform::web::HandlerFunc CORSMiddleware(const config::CORS& cfg);

}  // namespace service::web
