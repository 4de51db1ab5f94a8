// The window calls tr many times per frame, the backend's threads now and then; a cache hit must
// stay cheap, alone and under contention.

#include <benchmark/benchmark.h>

#include <string>

#include "tirna/i18n/catalogue.hpp"

namespace {

void BM_TrCacheHit(benchmark::State& state) {
  const std::string id = "language-name";
  tirna::i18n::tr(id);
  for (auto _ : state) benchmark::DoNotOptimize(tirna::i18n::tr(id));
}
BENCHMARK(BM_TrCacheHit)->Threads(1)->Threads(4);

}  // namespace
