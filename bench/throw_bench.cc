// The cost of one throw and catch of a std::runtime_error from a given depth
// of calls. Built twice: throw_bench links the throw-site record
// (platform/stack/throw_site.h: every throw first records its return
// addresses), throw_bench_plain does not, so the ratio of the two is what the
// record adds to every throw. throw_bench also measures what the recovery
// middleware adds once per fault: turning the record into frames.
#include <benchmark/benchmark.h>

#include <stdexcept>

#ifdef PUMTRA_THROW_SITE
#include "platform/stack/throw_site.h"
#endif

namespace {

__attribute__((noinline)) int Dive(int64_t depth) {
  if (depth == 0) throw std::runtime_error("thrown");
  int below = Dive(depth - 1);
  benchmark::DoNotOptimize(below);  // keeps the frames: no tail call, no loop
  return below + 1;
}

void BM_ThrowAndCatch(benchmark::State& state) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(Dive(state.range(0)));
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(&e);
    }
  }
}
BENCHMARK(BM_ThrowAndCatch)->Arg(0)->Arg(10)->Arg(30)->Arg(60);

#ifdef PUMTRA_THROW_SITE
void BM_ThrowCatchAndSymbolize(benchmark::State& state) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(Dive(state.range(0)));
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(platform::stack::ThrowSiteTrace(e));
    }
  }
}
BENCHMARK(BM_ThrowCatchAndSymbolize)->Arg(30);
#endif

}  // namespace

BENCHMARK_MAIN();
