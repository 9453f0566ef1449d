// Making the inks of a downloaded library as the import makes them, and freeing them: a fresh
// copy of the committed colour database (as the sync starts from), a temporary book of one page
// of 4 x 5 positions, 1000 spot inks each made as a measured ink (paper and four tints,
// replacing) and an encoded ink of the four tints (refusing a name taken) at a free position
// after the book's last ink (a page added when the book is full), then the book removed.
#include "tidb_base.h"
#include "tlibrary.h"

#include <benchmark/benchmark.h>

#include "bench_scratch.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSpotInks = 1000;
constexpr int kBands = 36;

// One spot ink's input: tints 0 (the paper), 25, 50, 75, 100 and their spectra.
struct SpotInk {
  std::string name, encoded_name;
  std::vector<std::vector<double>> spectra;
};

struct Database {
  std::string root;
  TCMSLibraryHandle lib;
  std::vector<SpotInk> inks;
  bool ok = false;

  Database() {
    std::string tmpl = QX_BenchScratch() + "/qxcms_make_bench_XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    root = tmpl;
    std::error_code ec;
    std::filesystem::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root + "/cms",
                          std::filesystem::copy_options::recursive, ec);
    if (ec) return;
    int32_t status = 0;
    lib = TLibraryFactory::Instance().Open(root + "/cms", "", &status, false, true);
    if (!lib) return;
    const std::vector<double> paper(kBands, 0.88);
    for (int i = 0; i < kSpotInks; ++i) {
      SpotInk ink;
      ink.name = "Library 0 " + std::to_string(100 + i);
      ink.encoded_name = ink.name + " 75";
      ink.spectra.push_back(paper);
      for (int tint : {25, 50, 75, 100}) {
        std::vector<double> r(kBands);
        for (int b = 0; b < kBands; ++b) {
          const double solid = 0.05 + 0.8 * (0.5 + 0.5 * std::sin(0.37 * (i + 1) * (b + 1)));
          r[size_t(b)] = std::round(10000 * 0.88 * std::pow(solid / 0.88, tint / 100.0)) / 10000;
        }
        ink.spectra.push_back(r);
      }
      inks.push_back(std::move(ink));
    }
    ok = true;
  }
  ~Database() {
    lib.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A free position after the book's last ink, a page added when there is none (as the import).
  bool FreePositionAtEnd(const char* book) {
    int32_t p = 0, c = 0, r = 0;
    if (TCMSLibrary::TIDB_GetFreePositionAtEnd(lib, book, &p, &c, &r) == 0) return true;
    TCMSLibrary::TIDB_SetNrOfPagesInBook(lib, book, TCMSLibrary::TIDB_GetNrOfPagesInBook(lib, book) + 1);
    return TCMSLibrary::TIDB_GetFreePositionAtEnd(lib, book, &p, &c, &r) == 0;
  }

  bool MakeInks(const char* book) {
    static const double kTints[] = {0, 25, 50, 75, 100};
    for (const SpotInk& ink : inks) {
      const double* spectra[5];
      for (int t = 0; t < 5; ++t) spectra[t] = ink.spectra[size_t(t)].data();
      if (!FreePositionAtEnd(book) || TCMSLibrary::TIDB_NewInkFromSpectralTints(lib, book, 0, 0, 0, 5, kTints, spectra,
                                                                                0, ink.name.c_str(), true) != 0)
        return false;
      if (!FreePositionAtEnd(book) ||
          TCMSLibrary::TIDB_NewEncodedInkFromSpectralTints(lib, book, 0, 0, 0, 4, kTints + 1, spectra + 1, 0,
                                                           ink.encoded_name.c_str(), false) != 0)
        return false;
    }
    return true;
  }
};

Database& database() {
  static Database d;
  return d;
}

void BM_MakeAndRemoveInkBook(benchmark::State& state) {
  Database& d = database();
  if (!d.ok) return state.SkipWithError("no database");
  for (auto _ : state) {
    if (TCMSLibrary::TIDB_CreateBook(d.lib, "_tmp0_", nullptr, 1, 4, 5, 2) != 0) return state.SkipWithError("no book");
    if (!d.MakeInks("_tmp0_")) return state.SkipWithError("an ink was not made");
    if (TCMSLibrary::TIDB_GetNrOfObjects(d.lib, "_tmp0_") != 2 * kSpotInks)
      return state.SkipWithError("wrong ink count");
    if (TCMSLibrary::TIDB_RemoveBook(d.lib, "_tmp0_") != 0) return state.SkipWithError("not removed");
  }
  state.counters["inks"] = benchmark::Counter(2.0 * kSpotInks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MakeAndRemoveInkBook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
