// 10^6 inserts and look-ups in the pointer hash table and in std::unordered_map, with the same
// keys: the addresses of 10^6 records, inserted in random order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "containers/plut.h"

namespace {

// Fills each table with the same shuffled pointers, looks every one up again and lets the table
// go, all within the timed loop. Both benchmarks share the key list from Keys(), which is built
// before timing starts.
constexpr int kKeys = 1000000;

struct Record {
  char bytes[48];
};

const std::vector<void*>& Keys() {
  // Must be initialised before keys, whose initialiser takes the addresses. Being static, the
  // records keep those addresses valid and distinct, 48 bytes apart.
  static std::unique_ptr<Record[]> records(new Record[kKeys]);
  static std::vector<void*> keys = [] {
    std::vector<void*> k(kKeys);
    for (int i = 0; i < kKeys; ++i) k[static_cast<size_t>(i)] = &records[static_cast<size_t>(i)];
    std::shuffle(k.begin(), k.end(), std::mt19937(47));
    return k;
  }();
  return keys;
}

void BM_PointerHashTable(benchmark::State& state) {
  const auto& keys = Keys();
  for (auto _ : state) {
    PHT* t = PHT_new(0, 4);
    for (void* k : keys) PHT_insert(t, k, k);
    size_t found = 0;
    // Each key is its own value, so a correct run ends with found at 1000000.
    for (void* k : keys) found += PHT_lookup(t, k) == k;
    benchmark::DoNotOptimize(found);
    PHT_delete(&t);
  }
  state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(BM_PointerHashTable)->Unit(benchmark::kMillisecond);

void BM_UnorderedMap(benchmark::State& state) {
  const auto& keys = Keys();
  for (auto _ : state) {
    // Starts without a reserve, so the time includes growth and rehashing.
    std::unordered_map<void*, void*> t;
    for (void* k : keys) t[k] = k;
    size_t found = 0;
    for (void* k : keys) {
      auto it = t.find(k);
      found += it != t.end() && it->second == k;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace
