// One refinement cycle (every pair measured and given its next input through the process
// model) on charts of 1 617, 6 468 and 25 872 patches, printed by a simulated press with more
// dot gain and a hue turn. Side by side: lcms2 converting the same measured colours one by
// one from Lab to sRGB, the per-patch colour conversion a measuring tool does on such a chart.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <memory>
#include <vector>

#include "refinement/refinement_test_refinement.h"

namespace {

using namespace refinement_test;

struct Chart {
  std::vector<std::array<double, 4>> inputs;
  std::vector<std::array<double, 3>> measured;
};

// n patches spread over the CMYK cube in a fixed order.
Chart make_chart(int64_t n) {
  Chart c;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  // The simulated press prints through the press process of a copy of the test tree.
  ModelRefinement press;
  for (int64_t i = 0; i < n; ++i) {
    std::array<double, 4> v = {next(), next(), next(), 0.6 + 0.4 * next()};
    std::array<double, 3> m;
    press_lab(press, v.data(), 0.06, 3.0, m.data());
    c.inputs.push_back(v);
    c.measured.push_back(m);
  }
  return c;
}

void BM_RefinementCycle(benchmark::State& state) {
  const Chart chart = make_chart(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto ref = std::make_unique<ModelRefinement>();
    ref->SetTolerance(0.5);
    for (size_t i = 0; i < chart.inputs.size(); ++i) {
      double target[3];
      ref->ModelDevToLab(chart.inputs[i].data(), target);
      ref->AddPair(std::make_unique<TRefinementPair>(ref.get(), chart.inputs[i].data(), chart.inputs[i].data(), target,
                                                     target, chart.measured[i].data()));
    }
    ref->SetCycle(1);
    state.ResumeTiming();
    for (int32_t i = 0; i < ref->GetNrOfPairs(); ++i)
      benchmark::DoNotOptimize(ref->RefinePair(i, chart.measured[size_t(i)].data()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefinementCycle)->Arg(1617)->Arg(4 * 1617)->Arg(16 * 1617)->Unit(benchmark::kMillisecond);

void BM_Lcms2LabToRgbPerPatch(benchmark::State& state) {
  const Chart chart = make_chart(state.range(0));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE rgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t =
      cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  for (auto _ : state) {
    for (const auto& m : chart.measured) {
      cmsCIELab in = {m[0], m[1], m[2]};
      double out[3];
      cmsDoTransform(t, &in, out, 1);
      benchmark::DoNotOptimize(out);
    }
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(rgb);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Lcms2LabToRgbPerPatch)->Arg(1617)->Arg(4 * 1617)->Arg(16 * 1617)->Unit(benchmark::kMillisecond);

}  // namespace
