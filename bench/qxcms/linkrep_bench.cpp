// 10 million CMYK pixels through a CMYK-to-CMYK link: our link representation (format 1, 16
// nodes per axis, sampled from lcms2's transform between Ghostscript's default_cmyk.icc and
// ps_cmyk.icc) side by side with lcms2's own 8-bit transform between the same two profiles.
#include "tproclinkrep.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr size_t kPixels = 10'000'000;
const char* kSource = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* kDestination = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

const std::vector<uint8_t>& pixels() {
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> v(kPixels * 4);
    std::mt19937 rng(42);
    for (auto& b : v) b = uint8_t(rng());
    return v;
  }();
  return px;
}

cmsHTRANSFORM make_transform(cmsUInt32Number format) {
  cmsHPROFILE src = cmsOpenProfileFromFile(kSource, "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(kDestination, "r");
  cmsHTRANSFORM xf = src && dst ? cmsCreateTransform(src, format, dst, format, INTENT_RELATIVE_COLORIMETRIC,
                                                     format == TYPE_CMYK_FLT ? cmsFLAGS_NOCACHE : 0)
                                : nullptr;
  if (src) cmsCloseProfile(src);
  if (dst) cmsCloseProfile(dst);
  return xf;
}

cmsHTRANSFORM g_float = nullptr;
int sample(TProcLink*, const double* in, double* out, double* gamut) {
  float ink[4], res[4];
  for (int i = 0; i < 4; ++i) ink[i] = float((1.0 - in[i]) * 100.0);
  cmsDoTransform(g_float, ink, res, 1);
  for (int i = 0; i < 4; ++i) out[i] = 1.0 - double(res[i]) / 100.0;
  *gamut = 0;
  return 0;
}

void BM_Lcms2_CMYKtoCMYK(benchmark::State& state) {
  cmsHTRANSFORM xf = make_transform(TYPE_CMYK_8);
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
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
  cmsDeleteTransform(xf);
}
BENCHMARK(BM_Lcms2_CMYKtoCMYK)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkRep_CMYKtoCMYK(benchmark::State& state) {
  g_float = make_transform(TYPE_CMYK_FLT);
  if (!g_float) {
    state.SkipWithError("profiles not available");
    return;
  }
  TProcLinkRepDef d;
  d.nr_inputs = d.nr_outputs = 4;
  for (int i = 0; i < 4; ++i) d.input_map[i] = d.output_map[i] = uint8_t(i);
  // Byte 255 is full ink, as in lcms2's CMYK bytes.
  d.ic1 = 0, d.ic0 = 255, d.oc1 = 0, d.oc0 = 255;
  TProcLinkRep::SetGamutSwitch(false);
  std::unique_ptr<TProcLinkRep> rep(
      TProcLinkRep::BuildFromLink(d, 1, "bench", nullptr, 0, sample, nullptr, nullptr, nullptr, nullptr));
  TProcLinkRep::SetGamutSwitch(true);
  cmsDeleteTransform(g_float);
  g_float = nullptr;
  if (!rep) {
    state.SkipWithError("representation not built");
    return;
  }
  const auto& in = pixels();
  std::vector<uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    rep->ConvertInterleaved(in.data(), 1, out.data(), 1, long(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_LinkRep_CMYKtoCMYK)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
