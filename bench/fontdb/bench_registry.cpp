// A cold scan of the system fonts by the font file registry (no cache file:
// every font parsed, its records made) against fontconfig's fc-cache -f,
// which rebuilds its caches of the same fonts; the figure is a ratio.
#include "fontdb/GFFileManager.h"
#include "fontformats/GFLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {
struct Library {
  Library() { GFInitialize(); }
  ~Library() { GFTerminate(); }
};

void BM_RegistryColdScan(benchmark::State& state) {
  static Library lib;
  size_t records = 0;
  for (auto _ : state) {
    GFFileManager manager;
    manager.AddIterator(std::make_unique<GFSystemFontIterator>());
    manager.Update();
    records = manager.GetAllRecords().size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = double(records);
}
BENCHMARK(BM_RegistryColdScan)->Unit(benchmark::kMillisecond);

void BM_FcCacheForce(benchmark::State& state) {
  for (auto _ : state) {
    int rc = std::system("fc-cache -f >/dev/null 2>&1");
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_FcCacheForce)->Unit(benchmark::kMillisecond);
}  // namespace
