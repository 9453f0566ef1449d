// The kernel's CMYK-to-RGB transform over 10 million pixels beside lcms2's cmsDoTransform with
// the same two profiles (Ghostscript's default CMYK press profile to colord's sRGB, relative
// colorimetric), both writing 32-bit pixels with red in byte 2. The colour database is a copy
// of the test data with the two profiles as the processes "crom_offs" and "calibrator".
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tcms_base.h"
#include "tools/cocosfm.h"

namespace fs = std::filesystem;

namespace {

const char kSrgb[] = "/usr/share/color/icc/colord/sRGB.icc";
const char kCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
constexpr int kPixels = 10'000'000;

// Appended to the process list of the copied database. The profile entries must match the file
// names that Started gives the two ICC files under w/icc.
const char kProcesses[] = R"(
[calibrator]
type=mon
subtype=iccdevproc
profile=colord_sRGB.icc
nrinks=3
inkn1=red
inkn2=green
inkn3=blue
grpn1=rgb
grpn2=rgb
grpn3=rgb
kink=-1
illum=CIE Illuminant D50
wenc=255
benc=0
cdb_supp=1

[crom_offs]
type=print
subtype=iccdevproc
profile=default_cmyk.icc
nrinks=4
inkn1=cyan
inkn2=magenta
inkn3=yellow
inkn4=black
grpn1=process
grpn2=process
grpn3=process
grpn4=process
kink=3
illum=CIE Illuminant D50
wenc=0
benc=100
cdb_supp=1
)";

// Sets up the database once and remembers the outcome, so a failed start is reported again without
// another attempt. Working on a copy leaves the test data untouched.
bool Started() {
  static const bool started = [] {
    const fs::path root = fs::temp_directory_path() / ("cocosfm_bench_" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id would make the copy below fail on files
    // that already exist.
    fs::remove_all(root);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::copy_file(kSrgb, root / "w/icc/colord_sRGB.icc", fs::copy_options::overwrite_existing);
    fs::copy_file(kCmyk, root / "w/icc/default_cmyk.icc", fs::copy_options::overwrite_existing);
    // The temporary stream closes at the end of this statement, so the added processes are on disk
    // before the database is started.
    std::ofstream(root / "w/cmn/qxcms_proc.res", std::ios::app) << kProcesses;
    return TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  }();
  return started;
}

const std::vector<std::uint32_t>& Input() {
  static const std::vector<std::uint32_t> in = [] {
    std::vector<std::uint32_t> v(kPixels);
    std::mt19937 random(108);
    // One 32-bit draw fills all four ink bytes of a pixel. The fixed seed gives both transforms
    // the same input in each run.
    for (std::uint32_t& p : v) p = random();
    return v;
  }();
  return in;
}

void BM_CocosfmCmykToRgb(benchmark::State& state) {
  if (!Started()) {
    state.SkipWithError("the colour database did not start");
    return;
  }
  std::vector<std::uint32_t> out(kPixels);
  COCOSFM_cmyk_to_rgb(Input().data(), out.data(), 1, 1);  // builds the link
  for (auto _ : state) {
    COCOSFM_cmyk_to_rgb(Input().data(), out.data(), kPixels, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_Lcms2CmykToRgb(benchmark::State& state) {
  cmsHPROFILE a = cmsOpenProfileFromFile(kCmyk, "r");
  cmsHPROFILE b = cmsOpenProfileFromFile(kSrgb, "r");
  // BGRA in memory order is a little-endian word with blue in byte 0 and red in byte 2, the layout
  // the kernel's transform writes. Without the copy-alpha flag lcms2 leaves the fourth byte alone,
  // so it keeps the zero from the vector.
  cmsHTRANSFORM xf = cmsCreateTransform(a, TYPE_CMYK_8, b, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<std::uint32_t> out(kPixels);
  for (auto _ : state) {
    cmsDoTransform(xf, Input().data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  cmsDeleteTransform(xf);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
}

// Three repetitions are run, and only their aggregates, such as mean and median, are printed.
BENCHMARK(BM_CocosfmCmykToRgb)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Lcms2CmykToRgb)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
