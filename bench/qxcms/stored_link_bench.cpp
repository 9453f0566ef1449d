// 10 million CMYK pixels through a stored CMYK-to-CMYK link (its table sampled on the stored-link
// grid from Ghostscript's default CMYK profile to the offset profile of the test tree), side by
// side with lcms2 converting through a device link it made from the same two profiles.
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkpl.h"
#include "qxcms_test_util.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// At four bytes a pixel each buffer takes 40,000,000 bytes. The count is also cast to int32_t for
// ConvertPlanes, so it must stay below 2^31.
constexpr size_t kPixels = 10'000'000;
const char* kSource = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The buffer is filled on the first call and kept until the program ends. Both benchmarks call
// this before their timed loop, so the fill is not measured, and the fixed seed gives them the
// same pixels.
const std::vector<uint8_t>& pixels() {
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> v(kPixels * 4);
    std::mt19937 rng(7);
    for (auto& b : v) b = uint8_t(rng());
    return v;
  }();
  return px;
}

std::string destination_profile() { return std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/r/icc/offset_cmyk.icc"; }

// The colour-database tree with the source profile, and the link between the two processes.
struct StoredLink {
  // The tree starts unopened so that the source profile can be put in place first. As the first
  // member it is also destroyed last, after the destructor body has used its factories.
  qxtest::CmsTree tree{{.open = false, .curves = true}};
  TProc *src = nullptr, *dst = nullptr;
  TProcLink* link = nullptr;
  // Each step needs the one before it, and an early return leaves the later pointers null. A
  // non-null link therefore means that both processes were found and Build returned 0, which is
  // all the benchmark checks.
  StoredLink() {
    std::error_code ec;
    // The error_code overload keeps a missing source profile from throwing; the constructor simply
    // goes on to open the tree.
    std::filesystem::copy_file(kSource, tree.root + "/w/icc/default_cmyk.icc", ec);
    tree.open();
    if (!tree.fac()) return;
    src = tree.fac()->GetProc("default_cmyk.icc");
    dst = tree.fac()->GetProc("offset_cmyk.icc");
    if (!src || !dst) return;
    TCMS_ProcLinkParams block;
    block.reuse = 0;
    link = tree.lib()->GetProcLinkFac()->MakeProcLink("links", src, dst, &block);
    if (link && link->Build(1, nullptr, nullptr) != 0) link = nullptr;
  }
  // The link goes back before the two processes it was made from. Either process may be null after
  // an early return.
  ~StoredLink() {
    if (link) tree.lib()->GetProcLinkFac()->Release(link);
    for (TProc* p : {src, dst})
      if (p) tree.fac()->ReleaseProc(p);
  }
};

void BM_StoredLink_CMYKtoCMYK(benchmark::State& state) {
  StoredLink s;
  if (!s.link) {
    state.SkipWithError("link not available");
    return;
  }
  const auto& in = pixels();
  std::vector<uint8_t> out(kPixels * 4);
  // The pixels are interleaved, so the four planes start one byte apart and advance by 4: the
  // third channel of pixel 2 is in[2 + 2 * 4] = in[10].
  const uint8_t* sp[4] = {&in[0], &in[1], &in[2], &in[3]};
  uint8_t* dp[4] = {&out[0], &out[1], &out[2], &out[3]};
  for (auto _ : state) {
    s.link->ConvertPlanes(sp, 4, dp, 4, int32_t(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_StoredLink_CMYKtoCMYK)->Unit(benchmark::kMillisecond);

void BM_Lcms2_DeviceLink_CMYKtoCMYK(benchmark::State& state) {
  cmsHPROFILE a = cmsOpenProfileFromFile(kSource, "r");
  cmsHPROFILE b = cmsOpenProfileFromFile(destination_profile().c_str(), "r");
  cmsHTRANSFORM both =
      a && b ? cmsCreateTransform(a, TYPE_CMYK_8, b, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0) : nullptr;
  // The two-profile transform is baked into one device link, so that lcms2 also runs from a single
  // prepared table instead of the profile pair.
  cmsHPROFILE devlink = both ? cmsTransform2DeviceLink(both, 4.3, 0) : nullptr;
  // A device link holds both ends of the conversion, so the output profile is null.
  cmsHTRANSFORM xf =
      devlink ? cmsCreateTransform(devlink, TYPE_CMYK_8, nullptr, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0)
              : nullptr;
  // Every handle above is null if an earlier one failed, so this one test covers the whole chain.
  if (!xf) {
    state.SkipWithError("profiles not available");
  } else {
    const auto& in = pixels();
    std::vector<uint8_t> out(kPixels * 4);
    for (auto _ : state) {
      cmsDoTransform(xf, in.data(), out.data(), cmsUInt32Number(kPixels));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    cmsDeleteTransform(xf);
  }
  // This runs on the skipped path too, where one profile may be open and the other not, so each
  // handle is tested by itself.
  if (devlink) cmsCloseProfile(devlink);
  if (both) cmsDeleteTransform(both);
  if (a) cmsCloseProfile(a);
  if (b) cmsCloseProfile(b);
}
BENCHMARK(BM_Lcms2_DeviceLink_CMYKtoCMYK)->Unit(benchmark::kMillisecond);

}  // namespace
