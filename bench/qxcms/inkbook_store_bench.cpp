// Storing an ink book as the cloud sync stores each library: 1000 spot inks, each a measured
// ink (paper and four tints on white) and an encoded ink of the same tints, stored protected
// onto the library's book (TDb::ReplaceBookWriteProtected: group file and position file), beside
// writing the same bytes through the atomic writer alone (the floor).
#include "platform/os/os.h"
#include "tidb.h"
#include "tlibrary.h"

#include <benchmark/benchmark.h>

#include "bench_scratch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSpotInks = 1000;

// Reflectances of four decimals, as measured spectra come.
double four_decimals(double v) { return std::round(v * 10000) / 10000; }

struct StoredBook {
  std::string root;
  TLibraryRef lib;
  std::unique_ptr<TIdb> db;
  bool ok = false;

  StoredBook() {
    std::string tmpl = QX_BenchScratch() + "/qxcms_store_bench_XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    root = tmpl;
    for (const char* sub : {"r/idb", "w/idb"}) std::filesystem::create_directories(root + "/" + sub);
    lib = TLibrary::Create(root, "");
    db = std::make_unique<TIdb>(lib.get());
    if (db->CreateBook("Bench", nullptr, 2 * kSpotInks / 100, 10, 10, 2) != 0) return;
    const std::vector<double> paper(36, 0.88);
    int slot = 0;
    for (int i = 0; i < kSpotInks; ++i) {
      TInkSeries white;
      white.substrate = {"spec", paper};
      for (int tint : {25, 50, 75, 100}) {
        std::vector<double> r(36);
        for (int b = 0; b < 36; ++b) {
          const double solid = 0.05 + 0.8 * (0.5 + 0.5 * std::sin(0.37 * (i + 1) * (b + 1)));
          r[size_t(b)] = four_decimals(0.88 * std::pow(solid / 0.88, tint / 100.0));
        }
        white.concentrations.push_back(tint);
        white.colors.push_back({"spec", r});
      }
      const std::string name = "Library 0 " + std::to_string(100 + i);
      TInk measured(lib.get(), name.c_str(), white, TInkSeries(), TInkSeries());
      white.substrate = TInkColor();
      TInk encoded(lib.get(), (name + " 75").c_str(), white, TInkSeries(), TInkSeries());
      encoded.SetPrimaryDefinition(kInkSmartColour);
      for (auto [ink, ink_name] : {std::pair{&measured, name}, std::pair{&encoded, name + " 75"}}) {
        const int at = slot++;
        if (db->PutInkAtPosition("Bench", at / 100, at / 10 % 10, at % 10, ink, ink_name.c_str(), false) != 0) return;
      }
    }
    ok = true;
  }
  ~StoredBook() {
    db.reset();
    lib.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  bool Store() { return db->ReplaceBookWriteProtected("Bench", "lib0", "Library 0") == 0; }
  std::string Read(const std::string& file) const {
    std::ifstream in(root + "/w/idb/" + file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

StoredBook& book() {
  static StoredBook b;
  return b;
}

void BM_StoreInkBook(benchmark::State& state) {
  StoredBook& b = book();
  if (!b.ok) return state.SkipWithError("no book");
  for (auto _ : state)
    if (!b.Store()) return state.SkipWithError("the book was not stored");
  state.counters["bytes"] = double(b.Read("idb_lib0_gen.res").size());
}
BENCHMARK(BM_StoreInkBook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WriteInkBookBytesFloor(benchmark::State& state) {
  StoredBook& b = book();
  if (!b.ok || !b.Store()) return state.SkipWithError("no book");
  const std::string group = b.Read("idb_lib0_gen.res"), pos = b.Read("sc_lib0_pos.res");
  for (auto _ : state)
    if (!qxos::WriteFileAtomically(b.root + "/w/idb/idb_floor_gen.res", group.data(), group.size(), true) ||
        !qxos::WriteFileAtomically(b.root + "/w/idb/sc_floor_pos.res", pos.data(), pos.size(), true))
      return state.SkipWithError("not written");
  state.counters["bytes"] = double(group.size());
}
BENCHMARK(BM_WriteInkBookBytesFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
