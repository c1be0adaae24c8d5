// The cost of the JSON float texts: the ten 32-bit fields of a card written
// in the plain form by the strconv formatter, against the standard library's
// own shortest fixed conversion (the limit: what the encoder cost when it
// wrote that text, whose digits past the shortest ones are wrong).
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>

#include "platform/strconv/format_float.h"

namespace {

// The float fields of the load benchmark's card, and two long ones.
constexpr float kCardFloats[] = {7, 11, 4.5, 3, 40.5, 10.25, 35.5, 0.875, 123456789.0f, 1e20f};

void BM_ToCharsFixed(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (float f : kCardFloats) {
      char buf[64];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed).ptr);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_StrconvPlain(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (float f : kCardFloats) {
      platform::strconv::AppendFloat(&out, f, platform::strconv::FloatFormat::kPlain);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_ToCharsFixed);
BENCHMARK(BM_StrconvPlain);

}  // namespace

BENCHMARK_MAIN();
