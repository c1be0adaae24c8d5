// The spine of the process: start-up (configuration, start line, logger,
// object graph, HTTP server), the wait for stop signals, and the ordered
// clean-up.
//
//   platform::Error err = app::Run(ctx, {app::SetConfigFile(path), app::SetVersion("v1")});
//   // Run returns only when the start fails; otherwise the process ends in it.
//
// Everything here runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/api/a_pumtra.h"
#include "internal/app/bll/b_pumtra.h"
#include "internal/app/router/r_router.h"
#include "platform/context/context.h"
#include "platform/error/error.h"
#include "platform/orm/engine.h"
#include "platform/web/engine.h"

namespace app {

struct options {
  std::string ConfigFile;
  std::string Version;
  std::string Dir;
};

using Option = std::function<void(options*)>;
using CleanFunc = std::function<void()>;

Option SetConfigFile(std::string path);
Option SetVersion(std::string version);

// The long-lived objects of the service. Each refers only to objects declared
// before it and is declared in the order BuildInjector makes it, so that an
// injector destroys each object before what it refers to. The service never
// destroys its injector: request threads may use these objects until the
// process ends.
struct Injector {
  // The object mapper's engine on the card database; InitOracle's close
  // function holds it too.
  std::shared_ptr<platform::orm::Engine> Database;
  std::unique_ptr<const bll::Pumtra> PumtraBll;
  std::unique_ptr<const api::Pumtra> PumtraAPI;
  std::unique_ptr<router::Router> Router;
  // The HTTP engine, shared with the server that serves it.
  std::shared_ptr<platform::web::Engine> Engine;
};

// Makes the database engine, the business object, the handler object, the
// router and the HTTP engine, in that order. `*clean` closes the database.
platform::Error BuildInjector(std::shared_ptr<Injector>* injector, CleanFunc* clean);

// Applies the Log section of the loaded configuration.
platform::Error InitLogger(CleanFunc* clean);

// Loads the configuration, writes the start line, sets up the logger, builds
// the objects and starts the HTTP server. `*clean` runs the HTTP shutdown,
// the database close and the logger clean-up, in that order.
platform::Error Init(const platform::Context& ctx, const std::vector<Option>& opts,
                     CleanFunc* clean);

// Takes over the stop signals, starts the service, waits for interrupt,
// termination or quit (hang-up is logged and ignored), cleans up and ends the
// process with status 0. Returns only the error of a failed start.
platform::Error Run(const platform::Context& ctx, const std::vector<Option>& opts);

}  // namespace app
