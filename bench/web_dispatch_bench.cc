// Dispatch through the routing engine: one GET on a parameter route whose
// chain holds four handlers (a recovery guard, CORS, compression, the route's
// handler), answered into an in-memory response. The compressed variant
// accepts gzip and so pays for level-9 compression of a small JSON answer.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "platform/web/cors.h"
#include "platform/web/engine.h"
#include "platform/web/gzip.h"
#include "platform/web/testing/recorder.h"

namespace {

using platform::web::Context;

std::unique_ptr<platform::web::Engine> NewEngine() {
  (void)platform::web::SetMode("release");
  auto engine = std::make_unique<platform::web::Engine>();
  engine->Use([](Context& c) {
    try {
      c.Next();
    } catch (const std::exception&) {
      c.AbortWithStatus(500);
    }
  });
  platform::web::HandlerFunc cors;
  platform::web::CORSConfig config;
  config.allow_origins = {"https://app.test"};
  if (platform::web::NewCORS(config, &cors)) throw std::logic_error("CORS settings refused");
  engine->Use(cors);
  engine->Use(platform::web::Gzip(platform::web::kBestCompression));
  platform::web::RouterGroup cards = engine->Group("/pumtra").Group("/pumtra");
  cards.GET("", [](Context& c) { c.Data(200, "application/json; charset=utf-8", "[]"); });
  cards.GET(":id", [](Context& c) {
    c.Data(200, "application/json; charset=utf-8",
           "{\"id\":\"" + std::string(c.Param("id")) + "\",\"well\":\"W-17\",\"load\":[1,2,3]}");
  });
  return engine;
}

void Dispatch(benchmark::State& state, bool accept_gzip) {
  auto engine = NewEngine();
  platform::http::Request request =
      platform::web::testing::MakeRequest("GET", "/pumtra/pumtra/5cceba2cc7157e23ae172c28");
  if (accept_gzip) request.headers.Set("Accept-Encoding", "gzip, deflate");
  for (auto _ : state) {
    platform::web::testing::Recorder response;
    engine->Serve(request, response);
    benchmark::DoNotOptimize(response.body().data());
  }
}

void BM_DispatchFourHandlers(benchmark::State& state) { Dispatch(state, false); }
void BM_DispatchFourHandlersGzip(benchmark::State& state) { Dispatch(state, true); }

BENCHMARK(BM_DispatchFourHandlers);
BENCHMARK(BM_DispatchFourHandlers)->Threads(4);
BENCHMARK(BM_DispatchFourHandlersGzip);

}  // namespace

BENCHMARK_MAIN();
