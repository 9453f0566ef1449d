// A CMYK-to-CMYK strategy converting 10 million CMYK pixels (interleaved, as an image), from
// Ghostscript's default CMYK profile to the offset profile of the test tree, side by side with
// lcms2 making and running the equivalent relative colorimetric transform between the same two
// profiles. The strategy benchmarks prepare the strategy in every iteration (its CMYK device link
// comes from the link factory, which keeps an equal link once made) and run one conversion; the
// "Run" variants time the conversion of a prepared strategy or a made transform alone.
#include "idb_ink.h"
#include "qxcms_test_util.h"
#include "tcoltransf.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kPixels = 10'000'000;
const char* kSource = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

const std::vector<uint8_t>& pixels() {
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> v(kPixels * 4);
    std::mt19937 rng(11);
    for (auto& b : v) b = uint8_t(rng());
    return v;
  }();
  return px;
}

std::string destination_profile() { return std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/icc/offset_cmyk.icc"; }

// The colour-database tree with the source profile, and the source process's inks.
struct StrategyTree {
  qxtest::CmsTree tree{{.open = false, .curves = true}};
  std::vector<std::unique_ptr<TInk>> owned;
  std::vector<TInk*> inks;
  StrategyTree() {
    std::error_code ec;
    std::filesystem::copy_file(kSource, tree.root + "/w/icc/default_cmyk.icc", ec);
    tree.open();
    TProc* src = tree.fac() ? tree.fac()->GetProc("default_cmyk.icc") : nullptr;
    if (!src) return;
    for (int32_t k = 0; k < src->GetNrOfInks(); ++k) {
      owned.emplace_back(new TInk(tree.lib(), src->GetInkName(k), src->GetInkBook(k), 0));
      inks.push_back(owned.back().get());
    }
    tree.fac()->ReleaseProc(src);
  }
  bool ready() const { return inks.size() == 4; }
  // Prepares a new strategy for interleaved CMYK pixels; null on failure.
  std::unique_ptr<ColTransf> prepare() {
    auto t = std::make_unique<ColTransfProof>(tree.lib(), "drvxu", "default_cmyk.icc", "offset_cmyk.icc", 1, 0, 3);
    if (t->InitConvert(inks.data(), nullptr, 4, 0, 0, 255, 4, 0, 255, 1, 0, 0, nullptr, nullptr, 0, nullptr, 0) != 0)
      return nullptr;
    return t;
  }
};

void BM_Strategy_PrepareAndConvert(benchmark::State& state) {
  StrategyTree s;
  if (!s.ready()) {
    state.SkipWithError("profiles not available");
    return;
  }
  const auto& in = pixels();
  std::vector<uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    auto t = s.prepare();
    if (!t || t->ConvertInterleaved(in.data(), out.data(), int32_t(kPixels)) != 0) {
      state.SkipWithError("conversion failed");
      return;
    }
    t->EndConvert(false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_Strategy_PrepareAndConvert)->Unit(benchmark::kMillisecond);

void BM_Strategy_Run(benchmark::State& state) {
  StrategyTree s;
  auto t = s.ready() ? s.prepare() : nullptr;
  if (!t) {
    state.SkipWithError("profiles not available");
    return;
  }
  const auto& in = pixels();
  std::vector<uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    t->ConvertInterleaved(in.data(), out.data(), int32_t(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  t->EndConvert(false);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_Strategy_Run)->Unit(benchmark::kMillisecond);

struct Profiles {
  cmsHPROFILE a = cmsOpenProfileFromFile(kSource, "r");
  cmsHPROFILE b = cmsOpenProfileFromFile(destination_profile().c_str(), "r");
  ~Profiles() {
    if (a) cmsCloseProfile(a);
    if (b) cmsCloseProfile(b);
  }
};

void BM_Lcms2_TransformAndConvert(benchmark::State& state) {
  Profiles p;
  if (!p.a || !p.b) {
    state.SkipWithError("profiles not available");
    return;
  }
  const auto& in = pixels();
  std::vector<uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    cmsHTRANSFORM xf = cmsCreateTransform(p.a, TYPE_CMYK_8, p.b, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!xf) {
      state.SkipWithError("transform failed");
      return;
    }
    cmsDoTransform(xf, in.data(), out.data(), cmsUInt32Number(kPixels));
    cmsDeleteTransform(xf);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_Lcms2_TransformAndConvert)->Unit(benchmark::kMillisecond);

void BM_Lcms2_Run(benchmark::State& state) {
  Profiles p;
  cmsHTRANSFORM xf =
      p.a && p.b ? cmsCreateTransform(p.a, TYPE_CMYK_8, p.b, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0) : nullptr;
  if (!xf) {
    state.SkipWithError("profiles not available");
    return;
  }
  const auto& in = pixels();
  std::vector<uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    cmsDoTransform(xf, in.data(), out.data(), cmsUInt32Number(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  cmsDeleteTransform(xf);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_Lcms2_Run)->Unit(benchmark::kMillisecond);

}  // namespace
