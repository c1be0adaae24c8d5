#include "service/init/httpserver/httpserver.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fmt/format.h"
#include "platform/http/server.h"
#include "platform/log/plain.h"
#include "platform/thread/start_thread.h"
#include "service/logger/logger.h"

namespace service::init::httpserver {
namespace {

using platform::http::Server;

// Servers whose shutdown ran out of time. Their requests keep running until
// the process ends, so they are never destroyed (destruction would wait for
// those requests).
void KeepUntilExit(std::shared_ptr<Server> server) {
  static std::mutex mu;
  static auto* kept = new std::vector<std::shared_ptr<Server>>();
  std::lock_guard<std::mutex> lock(mu);
  kept->push_back(std::move(server));
}

std::chrono::seconds ShutdownTimeout(int64_t seconds) {
  // Far beyond any real wait, and clear of overflow in the clock's ticks.
  constexpr int64_t kMaxSeconds = int64_t{1} << 32;
  return std::chrono::seconds(std::min(seconds, kMaxSeconds));
}

}  // namespace

std::function<void()> InitHTTPServer(const platform::Context& ctx, const config::HTTP& cfg,
                                     std::shared_ptr<platform::http::Handler> handler) {
  std::string address = platform::Format("%s:%d", cfg.Host, cfg.Port);
  auto server = std::make_shared<Server>(address, std::move(handler));

  std::thread serving;
  platform::Error started = platform::StartThread(
      "the HTTP server",
      [ctx, cfg, address, server] {
        logger::WithContext(ctx).Infof("HTTP server is running at %s.", address);
        platform::Error err = !cfg.CertFile.empty() && !cfg.KeyFile.empty()
                                  ? server->ListenAndServeTLS(cfg.CertFile, cfg.KeyFile)
                                  : server->ListenAndServe();
        if (err && err != platform::http::ErrServerClosed) platform::log::PlainFatal(err->Text());
      },
      &serving);
  if (started) platform::log::PlainFatal(started->Text());
  serving.detach();

  return [ctx, timeout = ShutdownTimeout(cfg.ShutdownTimeout), server] {
    platform::Context deadline_ctx = ctx.WithTimeout(timeout);
    server->SetKeepAlivesEnabled(false);
    if (platform::Error err = server->Shutdown(deadline_ctx)) {
      logger::WithContext(deadline_ctx).Log(platform::log::kError, err->Text());
      KeepUntilExit(server);
    }
  };
}

}  // namespace service::init::httpserver
