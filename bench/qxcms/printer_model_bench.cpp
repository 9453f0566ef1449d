// 1 million CMYK values to Lab through the printer model made from the measured chart
// FOGRA39L (fitted grid model sampled into a 17-step grid printer model file), side by side
// with lcms2 transforming the same values with a FOGRA39 profile: FOGRA39L_coated.icc when
// it is installed (texlive), else the profile Argyll's colprof makes from the same chart
// (made once into the temporary folder when argyll is installed).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "processes/chart_reader.h"
#include "sfm_print.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tprocmeas_grid.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kValues = 1'000'000;
const char* const kChart = "/usr/share/color/icc/FOGRA39L.ti3";
const double kD50[3] = {96.422, 100.0, 82.521};

fs::path work_dir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qxcms_bench_fogra_" + std::to_string(::getpid()));
    fs::create_directories(d / "w" / "cmn");
    fs::create_directories(d / "r" / "cmn");
    // The folder (model file, peer profile) goes when the program ends.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("qxcms_bench_fogra_" + std::to_string(::getpid())), ec);
    });
    return d;
  }();
  return dir;
}

// CMYK in percent (0 = no ink), as lcms2 takes them.
const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::vector<double> out(kValues * 4);
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    for (auto& x : out) x = u(rng);
    return out;
  }();
  return v;
}

int fit_converter(void* source, const double* device, double* xyz) {
  double lab[3];
  if (meas_grid_eval(static_cast<meas_grid*>(source), device, lab)) return -1;
  return sfm_lab_to_xyz(kD50, lab, xyz);
}

sfm_print* make_model(TLibrary* library) {
  // The benchmark runs more than once: the model file of an earlier run is reused.
  char found[1024];
  if (library->SearchFile(found, sizeof found, "cmn", "fogra39bench", "meas", true, nullptr, false) == 0)
    return sfm_print_open(library, "fogra39bench");
  TestChart chart;
  if (!read_test_chart(kChart, chart)) return nullptr;
  std::vector<double> device = chart.take({"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"});
  for (double& v : device) v = 1.0 - v / 100.0;
  std::vector<double> lab = chart.take({"LAB_L", "LAB_A", "LAB_B"});
  meas_grid* grid = meas_grid_fit(4, 17, device.data(), lab.data(), static_cast<long>(chart.rows.size()), 1.0);
  if (!grid) return nullptr;
  sfm_print* made = sfm_print_create_from_process(library, "fogra39bench", 4, nullptr, nullptr, nullptr, 3, nullptr,
                                                  nullptr, 17, grid, fit_converter);
  meas_grid_free(grid);
  if (!made) return nullptr;
  sfm_print_destroy(made);
  return sfm_print_open(library, "fogra39bench");
}

std::string peer_profile() {
  const char* texlive = "/usr/share/texlive/texmf-dist/tex/generic/colorprofiles/FOGRA39L_coated.icc";
  if (fs::exists(texlive)) return texlive;
  fs::path icc = work_dir() / "FOGRA39L.icc";
  if (fs::exists(icc)) return icc.string();
  if (!fs::exists("/usr/bin/colprof")) return "";
  fs::copy_file(kChart, work_dir() / "FOGRA39L.ti3", fs::copy_options::overwrite_existing);
  std::string cmd = "cd '" + work_dir().string() + "' && colprof -qm -D FOGRA39L FOGRA39L >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(icc)) return "";
  return icc.string();
}

void BM_PrinterModel_CMYKtoLab(benchmark::State& state) {
  TLibrary library(work_dir().string(), "");
  sfm_print* model = make_model(&library);
  if (!model) {
    state.SkipWithError("FOGRA39L chart not available");
    return;
  }
  const auto& in = values();
  std::vector<double> dev(4), out(kValues * 3);
  for (auto _ : state) {
    for (size_t i = 0; i < kValues; ++i) {
      double d[4], xyz[3];
      for (int j = 0; j < 4; ++j) d[j] = 1.0 - in[4 * i + j] / 100.0;
      sfm_print_dev_to_xyz(model, d, xyz);
      sfm_xyz_to_lab(kD50, xyz, &out[3 * i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kValues));
  sfm_print_destroy(model);
}
BENCHMARK(BM_PrinterModel_CMYKtoLab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lcms2_FOGRA39_CMYKtoLab(benchmark::State& state) {
  std::string path = peer_profile();
  cmsHPROFILE cmyk = path.empty() ? nullptr : cmsOpenProfileFromFile(path.c_str(), "r");
  if (!cmyk) {
    state.SkipWithError("no FOGRA39 profile for lcms2");
    return;
  }
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM xf =
      cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(lab);
  const auto& in = values();
  std::vector<double> out(kValues * 3);
  for (auto _ : state) {
    cmsDoTransform(xf, in.data(), out.data(), cmsUInt32Number(kValues));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kValues));
  state.SetLabel(path);
  cmsDeleteTransform(xf);
}
BENCHMARK(BM_Lcms2_FOGRA39_CMYKtoLab)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
