// The shading pipe against Ghostscript: a type 6 shading of 1000 Coons patches (a 25 x 40 grid
// of gently curved patches in DeviceCMYK) over an A4 page.
// - Ours: the pipe at its default resolution (2400 dpi) expands the shading object into a null
//   consumer that takes images: the patches are subdivided into the pieces of one mesh, their
//   outlines sent as the mesh's clip path, and the mesh rasterised by the Gouraud vignette
//   generator at 180 lines per inch into one four-plane image whose rows are discarded.
// - Ghostscript (libgs): the same PostScript shfill rendered into tiffsep plates at the raster
//   resolution of the mesh (180 lines per inch at 2400 dpi), the plates written to a scratch
//   folder and deleted outside the timing.
// Instruction counts, one benchmark at a time:
//   valgrind --tool=callgrind --toggle-collect='*BM_ShadingCoonsA4Pipe*' odl_bench
//     --benchmark_filter=ShadingCoonsA4Pipe --benchmark_min_time=0
// measured (release build): 1123 ms a page against Ghostscript's 971 ms (1.16x; 200 000 quads,
// their outlines and four rasters of about 1490 x 2105), one iteration of 9.78 * 10^9 instructions against
// 11.06 * 10^9 (both with their set-up: the shading made and unpacked, Ghostscript started). The
// generator's row fill and the bilinear inversion of the quads (two square roots per pixel and
// component) take 57 % of the instructions.
#include <ghostscript/iapi.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "odl/odl_nullclass.h"
#include "odl/odl_shadingpipeclass.h"
#include "odl/zrm_meshshading.h"

namespace {

constexpr int kColumns = 25, kRows = 40;
constexpr double kWidth = 595, kHeight = 842;

// The DataSource numbers of every patch: flag, the twelve boundary points, four CMYK colours.
const std::vector<double>& PatchNumbers() {
  static const std::vector<double> numbers = [] {
    std::vector<double> v;
    const double w = kWidth / kColumns, h = kHeight / kRows;
    auto wave = [](double x, double y) { return 2.5 * std::sin(x * 0.05) * std::cos(y * 0.04); };
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        const double x0 = c * w, y0 = r * h;
        v.push_back(0);
        // p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10 (f along y, s along x).
        const double fs[12] = {0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1, 2.0 / 3, 1.0 / 3, 0, 0, 0};
        const double ss[12] = {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1, 2.0 / 3, 1.0 / 3};
        for (int i = 0; i < 12; ++i) {
          const double x = x0 + ss[i] * w, y = y0 + fs[i] * h;
          const bool inner = (i % 3) != 0;
          v.push_back(x + (inner ? wave(x, y) : 0));
          v.push_back(y + (inner ? wave(y, x) : 0));
        }
        const double cx[4] = {0, 0, 1, 1}, cy[4] = {0, 1, 1, 0};
        for (int k = 0; k < 4; ++k) {
          const double u = (c + cx[k]) / kColumns, t = (r + cy[k]) / kRows;
          v.insert(v.end(), {u, t, 0.5 * (1 - u * t), 0.2 + 0.6 * u * (1 - t)});
        }
      }
    return v;
  }();
  return numbers;
}

std::string PostScript() {
  std::string ps =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
      "<< /ShadingType 6 /ColorSpace /DeviceCMYK /DataSource [\n";
  char number[32];
  for (double v : PatchNumbers()) {
    std::snprintf(number, sizeof number, "%.4f ", v);
    ps += number;
  }
  ps += "] >> shfill\nshowpage\n";
  return ps;
}

ZRMShading* Shading() {
  const double decode[12] = {0, 600, 0, 850, 0, 1, 0, 1, 0, 1, 0, 1};
  auto* data = new ZRMStringDataSource();
  const std::vector<double>& v = PatchNumbers();
  for (size_t at = 0; at < v.size(); at += 41) {
    data->AppendBits(0, 8);
    for (int i = 0; i < 24; ++i)
      data->AppendBits(ZRMStringDataSource::Encode(v[at + 1 + i], 0, i % 2 ? 850 : 600, 32), 32);
    for (int i = 0; i < 16; ++i) data->AppendBits(static_cast<uint32_t>(std::lround(v[at + 25 + i] * 255)), 8);
  }
  return ZRM_ShadingAddRef(new ZRMCoonsPatchMeshShading(4, data, 32, 8, 8, decode, nullptr, 0));
}

// The null consumer, taking images (their rows are discarded) instead of refusing them.
class RasterSink : public ODL_TNull {
 public:
  explicit RasterSink(ODL_TEnvironment* env) : ODL_TNull(env) {}
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                      const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    return 0;
  }
};

void BM_ShadingCoonsA4Pipe(benchmark::State& state) {
  ODL_TBase* consumer = ODL_ConsumerAddRef(new RasterSink(nullptr));
  ODL_TPipeShading* pipe = ODL_NewPipeShading(ODL_ContextAddRef(consumer->Environment()));
  pipe->Link(consumer->RefCopy(nullptr));
  double hw[6];
  pipe->SetMatrix(pipe->GetHWResolution(hw));
  const double media[4] = {0, 0, kWidth, kHeight};
  ODL_SetPageBox(pipe, "MediaBox", media);
  for (int i = 0; i < 4; ++i) {
    static const char* const kNames[] = {"Cyan", "Magenta", "Yellow", "Black"};
    pipe->DefColorant(i + 1, "process", kNames[i], nullptr);
    const int32_t c[2] = {i + 1, 0};
    const double v[2] = {100, 0};
    pipe->SetColor(i + 1, c, v);
  }
  ZRMShading* shading = Shading();
  for (auto _ : state) pipe->ObjectShading(ZRM_ShadingAddRef(shading));
  ZRM_ShadingRelease(shading);
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(consumer);
}
BENCHMARK(BM_ShadingCoonsA4Pipe)->Unit(benchmark::kMillisecond);

int Quiet(void*, const char*, int length) { return length; }

void BM_ShadingCoonsA4Ghostscript(benchmark::State& state) {
  const std::string folder =
      std::filesystem::temp_directory_path().string() + "/shading-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string program = PostScript();
  void* gs = nullptr;
  if (gsapi_new_instance(&gs, nullptr) < 0) {
    state.SkipWithError("no Ghostscript instance");
    return;
  }
  gsapi_set_stdio(gs, nullptr, Quiet, Quiet);
  const std::string output = "-sOutputFile=" + folder + "/page%d.tif";
  const char* args[] = {"gs", "-q", "-dNOPAUSE", "-dSAFER", "-sDEVICE=tiffsep", "-r180", output.c_str()};
  if (gsapi_init_with_args(gs, static_cast<int>(sizeof args / sizeof args[0]), const_cast<char**>(args)) < 0) {
    gsapi_delete_instance(gs);
    state.SkipWithError("Ghostscript did not start");
    return;
  }
  for (auto _ : state) {
    int code = 0;
    gsapi_run_string(gs, program.c_str(), 0, &code);
    state.PauseTiming();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(entry, ec);
    state.ResumeTiming();
  }
  gsapi_exit(gs);
  gsapi_delete_instance(gs);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ShadingCoonsA4Ghostscript)->Unit(benchmark::kMillisecond);

}  // namespace
