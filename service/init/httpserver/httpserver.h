// Starting the service's HTTP server and stopping it gracefully.
//
// InitHTTPServer serves `handler` on "Host:Port" from a thread of its own and
// returns at once; a listener that cannot be opened (or fails later), or a
// thread of the server that cannot be started, ends the process with status
// 1 after one plain-logger line. TLS is used when CertFile and KeyFile are
// both set. The returned function stops the server within
// ShutdownTimeout seconds and logs the deadline error when that runs out.
//
//   auto shutdown = service::init::httpserver::InitHTTPServer(ctx, cfg.HTTP, engine);
//   ...
//   shutdown();
//
// The shutdown function is meant to be called once, from any thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/context/context.h"
#include "platform/http/handler.h"
#include "service/config/config.h"

namespace service::init::httpserver {

std::function<void()> InitHTTPServer(const platform::Context& ctx, const config::HTTP& cfg,
                                     std::shared_ptr<platform::http::Handler> handler);

}  // namespace service::init::httpserver
