#include "internal/app/gin_engine.h"

#include <string>
#include <utility>
#include <vector>

#include "internal/app/config/config.h"
#include "platform/log/plain.h"
#include "platform/swaggerui/handler.h"
#include "platform/web/gzip.h"
#include "platform/web/handler_name.h"
#include "platform/web/mode.h"
#include "service/web/middleware.h"

namespace app {
namespace {

// The description UI: page, description and assets, by the raw target. An
// answer without a content type (the not-found one) gets the one that the
// HTTP server derives from the body it sends.
void ServeSwaggerUI(platform::web::Context& c) {
  platform::swaggerui::Response r = platform::swaggerui::Serve(c.request().target);
  if (!r.content_type.empty()) {
    c.Data(r.status, r.content_type, r.body);
    return;
  }
  c.Status(r.status);
  c.writer().Write(r.body);
}

}  // namespace

std::shared_ptr<platform::web::Engine> InitGinEngine(router::IRouter& router) {
  const config::Config& cfg = config::C();
  if (platform::Error err = platform::web::SetMode(cfg.RunMode)) {
    platform::log::PlainFatal(err->Text());
  }

  auto engine = std::make_shared<platform::web::Engine>();
  engine->redirect_trailing_slash = true;
  engine->handle_method_not_allowed = false;
  engine->NoMethod(service::web::NoMethodHandler());
  engine->NoRoute(service::web::NoRouteHandler());
  engine->Use(service::web::RecoveryMiddleware());
  if (cfg.CORS.Enable) engine->Use(service::web::CORSMiddleware(cfg.CORS));
  if (cfg.GZIP.Enable) {
    platform::web::GzipOptions options;
    // The configured list replaces the component's defaults, also when empty.
    options.excluded_extensions = cfg.GZIP.ExcludedExtentions.value_or(std::vector<std::string>{});
    options.excluded_paths = cfg.GZIP.ExcludedPaths.value_or(std::vector<std::string>{});
    engine->Use(platform::web::Gzip(platform::web::kBestCompression, std::move(options)));
  }
  // The routes of this service never fail to register; one that did would
  // leave the engine without its routes, which is no way to run.
  if (platform::Error err = router.Register(*engine)) platform::log::PlainFatal(err->Text());
  if (cfg.Swagger)
    engine->GET("/pumtra/swagger/*any",
                platform::web::Named("platform::swaggerui::Serve", ServeSwaggerUI));
  return engine;
}

}  // namespace app
