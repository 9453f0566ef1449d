// A 4000 x 3000 RGB EPS (12 megapixels), its samples Flate-compressed and ASCII85-coded, read
// by our module (detection, then every line through the pipe into three planes), against
// Ghostscript rendering the same file at its own resolution (72 dpi: one device pixel per image
// pixel) into an RGB raster. Ghostscript runs as a subprocess, as it is installed; its start-up
// is part of its figure, and is measured on its own in Ghostscript/Startup.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <unistd.h>
#include <zlib.h>

#include <acquire/acq_pipe.h>
#include <eps/eps_acq.h>
#include <eps/eps_ftd.h>
#include <ftd/ftd_core.h>
#include <tcms_base.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The EPS reader's parameters take one use of the running colour database: a copy of the test
// colour database runs while the program does (started on first need, as a kernel would hold it),
// so that the figure counts no opening of the database per file.
struct ColourDatabase {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("eps-bench-colours-" + std::to_string(::getpid()));
  bool started = false;
  ColourDatabase() {
    std::error_code ec;
    const std::string root = (folder / "qx_data_cms_tarvel_v010").string();
    std::filesystem::create_directories(folder, ec);
    if (!ec)
      std::filesystem::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root,
                            std::filesystem::copy_options::recursive, ec);
    if (!ec) std::filesystem::create_directories(root + "/w/idb", ec);
    started = !ec && TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  }
  ~ColourDatabase() {
    if (started) TCMS_Exit();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};
bool StartColourDatabase() {
  static const ColourDatabase database;
  return database.started;
}

constexpr int kWidth = 4000, kHeight = 3000;

std::string Ascii85(const std::vector<std::uint8_t>& data) {
  std::string out;
  out.reserve(data.size() * 5 / 4 + data.size() / 60 + 16);
  int column = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, data.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? data[i + k] : 0);
    if (n == 4 && v == 0) {
      out += 'z';
    } else {
      char c[5];
      for (int k = 4; k >= 0; --k) c[k] = static_cast<char>('!' + v % 85), v /= 85;
      out.append(c, n + 1);
    }
    if (++column % 16 == 0) out += '\n';
  }
  return out + "~>";
}

// The file, made once per process: a smooth picture with noisy patches, so Flate has work.
const std::string& File() {
  static const std::string path = [] {
    const std::string p = QX_BenchScratch() + "/qx_eps_bench_" + std::to_string(getpid()) + ".eps";
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::mt19937 rng(5);
    std::size_t i = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c)
          samples[i++] =
              static_cast<std::uint8_t>((x / 3 + y / 2 + c * 60) + ((x / 64 + y / 64) % 5 == 0 ? rng() % 8 : 0));
    uLongf n = compressBound(static_cast<uLong>(samples.size()));
    std::vector<std::uint8_t> packed(n);
    compress2(packed.data(), &n, samples.data(), static_cast<uLong>(samples.size()), 6);
    packed.resize(n);
    const std::string w = std::to_string(kWidth), h = std::to_string(kHeight);
    std::ofstream out(p, std::ios::binary);
    out << "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: qx bench\n%%BoundingBox: 0 0 " << w << " " << h
        << "\n%%EndComments\n%ImageData: " << w << " " << h << " 8 3 0 1 7 \"beginimage\"\n"
        << "gsave " << w << " " << h << " scale /DeviceRGB setcolorspace\n"
        << "/beginimage { << /ImageType 1 /Width " << w << " /Height " << h << " /ImageMatrix [" << w << " 0 0 -" << h
        << " 0 " << h << "] /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /DataSource currentfile /ASCII85Decode filter "
        << "/FlateDecode filter >> image } def\n/FlateDecode pop\nbeginimage\n"
        << Ascii85(packed) << "\ngrestore showpage\n%%EOF\n";
    return p;
  }();
  return path;
}

void Ours(benchmark::State& state) {
  if (!__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__()) return state.SkipWithError("module start failed");
  if (!StartColourDatabase()) return state.SkipWithError("the test colour database does not open");
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(File().c_str()));
  std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(kWidth));
  for (auto _ : state) {
    // Detection at full information, then the pipe on that ticket.
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 7);
    if (!proxy.GetTicket(0)) return state.SkipWithError("not detected");
    ACQ_TPipeFactory pipes(*proxy.GetTicket(0), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.interleaving = ACQ_cLineInterleaved;
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    ACQ_TBufferList* list = nullptr;
    int rows = 0;
    while (transfer->GetNext(list)) {
      for (QX_TUInt32 p = 0; p < 3; ++p) std::copy((*list)[p], (*list)[p] + kWidth, planes[p].data());
      ++rows;
    }
    delete list;
    if (rows != kHeight) state.SkipWithError("short image");
    benchmark::DoNotOptimize(planes[0].data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Gs(benchmark::State& state, const std::string& input) {
  const std::string command =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -dGraphicsAlphaBits=1 "
      "-dInterpolateControl=0 -sDEVICE=ppmraw -sOutputFile=/dev/null " +
      input + " >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("gs failed");
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Ghostscript(benchmark::State& state) { Gs(state, File()); }

// Ghostscript's start-up and an empty page: what its figure holds besides the image.
void Startup(benchmark::State& state) {
  static const std::string empty = [] {
    const std::string p = QX_BenchScratch() + "/qx_eps_bench_empty_" + std::to_string(getpid()) + ".eps";
    std::ofstream(p) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\nshowpage\n";
    return p;
  }();
  Gs(state, empty);
}

BENCHMARK(Ours)->Name("EPS/ASCII85Flate/Ours")->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(Ghostscript)->Name("EPS/ASCII85Flate/Ghostscript")->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(Startup)->Name("Ghostscript/Startup")->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

}  // namespace
