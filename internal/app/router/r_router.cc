#include "internal/app/router/r_router.h"

namespace app::router {

std::vector<std::string> Router::Prefixes() const { return {"/pumtra/"}; }

platform::Error Router::Register(platform::web::Engine& engine) {
  RegisterAPI(engine);
  return nullptr;
}

void Router::RegisterAPI(platform::web::Engine& engine) {
  platform::web::RouterGroup g = engine.Group("/pumtra");
  platform::web::RouterGroup cards = g.Group("/pumtra");
  std::shared_ptr<api::Pumtra> api = PumtraAPI;
  cards.GET("", [api](platform::web::Context& c) { api->Query(c); });
  cards.GET(":id", [api](platform::web::Context& c) { api->Get(c); });
  cards.POST("", [api](platform::web::Context& c) { api->Create(c); });
  cards.PATCH(":id", [api](platform::web::Context& c) { api->Update(c); });
  cards.DELETE(":id", [api](platform::web::Context& c) { api->Delete(c); });
}

}  // namespace app::router
