#include "internal/app/router/r_router.h"

#include "platform/web/handler_name.h"

namespace app::router {

std::vector<std::string> Router::Prefixes() const { return {"/pumtra/"}; }

platform::Error Router::Register(platform::web::Engine& engine) {
  RegisterAPI(engine);
  return nullptr;
}

void Router::RegisterAPI(platform::web::Engine& engine) {
  platform::web::RouterGroup g = engine.Group("/pumtra");
  platform::web::RouterGroup cards = g.Group("/pumtra");
  // Each route is the handler method bound to the one handler object, named
  // after that method in the engine's debug lines.
  auto bind = [handlers = &PumtraAPI](const char* name,
                                      void (api::Pumtra::*method)(platform::web::Context&) const) {
    return platform::web::Named(
        name, [handlers, method](platform::web::Context& c) { (handlers->*method)(c); });
  };
  cards.GET("", bind("app::api::Pumtra::Query", &api::Pumtra::Query));
  cards.GET(":id", bind("app::api::Pumtra::Get", &api::Pumtra::Get));
  cards.POST("", bind("app::api::Pumtra::Create", &api::Pumtra::Create));
  cards.PATCH(":id", bind("app::api::Pumtra::Update", &api::Pumtra::Update));
  cards.DELETE(":id", bind("app::api::Pumtra::Delete", &api::Pumtra::Delete));
}

}  // namespace app::router
