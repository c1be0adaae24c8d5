// The routes of the service: the five card endpoints under /pumtra/pumtra.
//
//   app::router::Router router(api);
//   router.Register(engine);   // GET, GET :id, POST, PATCH :id, DELETE :id
//
// Register is called once while the engine is built, on one thread. The
// routes call the handler object, which must outlive the engine.
#pragma once

#include <string>
#include <vector>

#include "internal/app/api/a_pumtra.h"
#include "platform/error/error.h"
#include "platform/web/engine.h"

namespace app::router {

// What the HTTP engine needs of a router.
class IRouter {
 public:
  virtual ~IRouter() = default;
  // The path prefixes that the router serves.
  virtual std::vector<std::string> Prefixes() const = 0;
  // Registers the routes on `engine`.
  virtual platform::Error Register(platform::web::Engine& engine) = 0;
};

class Router : public IRouter {
 public:
  // Routes to `api`.
  explicit Router(const api::Pumtra& api) : PumtraAPI(api) {}

  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // {"/pumtra/"}.
  std::vector<std::string> Prefixes() const override;
  // Calls RegisterAPI; never fails.
  platform::Error Register(platform::web::Engine& engine) override;
  // The card routes in the group /pumtra/pumtra.
  void RegisterAPI(platform::web::Engine& engine);

 private:
  const api::Pumtra& PumtraAPI;
};

}  // namespace app::router
