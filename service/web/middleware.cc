/*
 * Builds the web engine's handler functions: a recovery wrapper that turns exceptions escaping the
 * rest of the chain into a logged error with a stack and an internal-server-error response,
 * answers for unknown routes and methods, and a CORS handler made from configuration.
 * RecoveryMiddleware catches only what escapes c.Next(), so it must come before the handlers it
 * guards.
 */
#include "service/web/middleware.h"

#include <exception>
#include <optional>
#include <string>

#include "platform/error/fault.h"
#include "platform/log/logger.h"
#include "platform/log/plain.h"
#include "platform/stack/throw_site.h"
#include "platform/web/cors.h"
#include "service/errors/errors.h"
#include "service/logger/logger.h"
#include "service/web/stack_text.h"
#include "service/web/web.h"

namespace service::web {

namespace {

void AnswerFault(platform::web::Context& c, const std::string& value_text,
                 const platform::stack::Trace& trace) {
  // Logs at error level with the request context's fields plus "stack", then answers with
  // ErrInternalServer through ResError.
  logger::WithContext(c.context())
      .WithField("stack", StackText(trace.frames()))
      .Log(platform::log::kError, platform::Format("[panic]: %v", value_text));
  ResError(c, errors::ErrInternalServer);
}

}  // namespace

platform::web::HandlerFunc RecoveryMiddleware() {
  return [](platform::web::Context& c) {
    try {
      c.Next();
    } catch (const platform::Fault& fault) {
      AnswerFault(c, fault.value_text(), fault.trace());
    } catch (const std::exception& e) {
      // Not raised as a fault: the frames come from the record of the throw,
      // or start here when the exception was not thrown on this thread.
      std::optional<platform::stack::Trace> thrown = platform::stack::ThrowSiteTrace(e);
      AnswerFault(c, e.what(), thrown ? *thrown : platform::stack::Trace::Capture(0));
    }
  };
}

platform::web::HandlerFunc NoRouteHandler() {
  return [](platform::web::Context& c) { ResError(c, errors::ErrNotFound); };
}

platform::web::HandlerFunc NoMethodHandler() {
  return [](platform::web::Context& c) { ResError(c, errors::ErrMethodNotAllow); };
}

platform::web::HandlerFunc CORSMiddleware(const config::CORS& cfg) {
  platform::web::CORSConfig settings;
  // Lists left unset in the configuration become empty lists.
  settings.allow_origins = cfg.AllowOrigins.value_or(std::vector<std::string>{});
  settings.allow_methods = cfg.AllowMethods.value_or(std::vector<std::string>{});
  settings.allow_headers = cfg.AllowHeaders.value_or(std::vector<std::string>{});
  settings.allow_credentials = cfg.AllowCredentials;
  settings.max_age_seconds = cfg.MaxAge;
  platform::web::HandlerFunc handler;
  if (platform::Error err = platform::web::NewCORS(settings, &handler)) {
    // A configuration that NewCORS rejects is reported through PlainFatal with the error's text.
    platform::log::PlainFatal(err->Text());
  }
  return handler;
}

}  // namespace service::web
