// CMYK to RGB of a 6-megapixel 8-bit image (3000 x 2000) between Ghostscript's default CMYK
// profile and colord's sRGB profile, relative colorimetric: through the colour-conversion
// filter (a producer handing out pixel-interleaved lines from memory, the filter over a copy of
// the committed colour-database tree, every line pulled), against lcms2's tificc converting the
// same pixels held in an uncompressed TIFF file. Both include making the link or transform;
// tificc also reads and writes its files, so the figures are wall-clock times.
#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr QX_TUInt32 kColumns = 3000, kRows = 2000, kPlanes = 4;
const char kSrgb[] = "/usr/share/color/icc/colord/sRGB.icc";
const char kCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

const char kProcesses[] = R"(
[calibrator]
type=mon
subtype=iccdevproc
profile=sRGB.icc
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

// Smooth ramps with some noise: neighbouring pixels mostly differ.
const std::vector<QX_TUInt8>& Pixels() {
  static const std::vector<QX_TUInt8> pixels = [] {
    std::vector<QX_TUInt8> p(std::size_t{kColumns} * kRows * kPlanes);
    std::uint32_t x = 12345;
    for (QX_TUInt32 r = 0; r < kRows; ++r)
      for (QX_TUInt32 c = 0; c < kColumns; ++c)
        for (QX_TUInt32 k = 0; k < kPlanes; ++k) {
          x = x * 1103515245u + 12345u;
          const QX_TUInt32 ramp = (k == 0   ? c * 255 / kColumns
                                   : k == 1 ? r * 255 / kRows
                                   : k == 2 ? (c + r) * 127 / kRows
                                            : (x >> 24));
          p[(std::size_t{r} * kColumns + c) * kPlanes + k] = static_cast<QX_TUInt8>(ramp + ((x >> 16) & 7));
        }
    return p;
  }();
  return pixels;
}

// The colour-database tree with the two processes, and the TIFF file of the pixels.
struct Files {
  std::string root, tiff, out;
  Files() {
    root = (fs::temp_directory_path() / ("bench_qxcms_" + std::to_string(::getpid()))).string();
    fs::remove_all(root);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::copy_file(kSrgb, root + "/w/icc/sRGB.icc", fs::copy_options::overwrite_existing);
    std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app) << kProcesses;
    tiff = root + "/in.tif";
    out = root + "/out.tif";
    TIFF* t = TIFFOpen(tiff.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kColumns);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kPlanes);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    for (QX_TUInt32 row = 0; row < kRows; ++row)
      TIFFWriteScanline(t, const_cast<QX_TUInt8*>(Pixels().data()) + std::size_t{row} * kColumns * kPlanes, row, 0);
    TIFFClose(t);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

class MemoryProducer : public ACQ_TPixelDataTransfer {
 public:
  MemoryProducer() : ACQ_TPixelDataTransfer(nullptr) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = kRows;
    imageinfo->columns = kColumns;
    imageinfo->transfers = kRows;
    channelencoding = 11;
    planeinfo =
        std::make_unique<ACQ_TPlaneInfo>(kPlanes, 8, 32, 0, ACQ_cPixelInterleaved, ACQ_cNoCompress, kColumns, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(kPlanes, 8);
    inkinfo->SetRange(0, 255);
    for (ACQ_TInk& ink : inkinfo->inks) {
      ink.nrbits = 8;
      ink.zero = 0;
      ink.hundred = 255;
    }
    inkinfo->SetProcessCMYK();
    nextregion = std::make_unique<ACQ_TRectangle>();
    nextregion->h = 1;
    nextregion->w = kColumns;
    datainfo.transfertype = ACQ_cLineByLine;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= kRows) return 0;
    if (!list) list = NewBufferList(0);
    std::memcpy(list->GetBuffer(0).Data(), Pixels().data() + std::size_t{nextregion->t} * kColumns * kPlanes,
                std::size_t{kColumns} * kPlanes);
    ++nextregion->t;
    return 1;
  }
};

void Filter(benchmark::State& state) {
  if (!fs::exists(kSrgb) || !fs::exists(kCmyk)) return state.SkipWithError("profiles not installed");
  if (!__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__() || !__QX_INITIALIZATION_FUNCTION_ACQFILTERS__())
    return state.SkipWithError("start failed");
  Files& files = TheFiles();
  for (auto _ : state) {
    MemoryProducer producer;
    QX_TDict params;
    params.Set("Qxcms.RootDir", QX_TAny(QX_TString(files.root.c_str())));
    params.Set("Qxcms.CmsProd", QX_TAny("qx2400"));
    params.Set("Qxcms.SrcProc", QX_TAny("crom_offs"));
    params.Set("Qxcms.DstProc", QX_TAny("calibrator"));
    params.Set("Qxcms.Dot0", QX_TAny(QX_TInt32{255}));
    params.Set("Qxcms.Dot100", QX_TAny(QX_TInt32{0}));
    std::unique_ptr<ACQ_TFilter> filter(ACQ_CreateFilter(QX_TString("ACQF_TQxcms"), &producer, params));
    ACQ_TBufferList* list = nullptr;
    QX_TUInt32 sum = 0;
    while (filter->GetNext(list)) sum += (*list)[0][kColumns - 1];
    benchmark::DoNotOptimize(sum);
    delete list;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kColumns) * kRows);
}

void Tificc(benchmark::State& state) {
  if (!fs::exists(kSrgb) || !fs::exists(kCmyk)) return state.SkipWithError("profiles not installed");
  Files& files = TheFiles();
  const std::string command =
      std::string("tificc -t1 -i") + kCmyk + " -o" + kSrgb + " '" + files.tiff + "' '" + files.out + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("tificc failed");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kColumns) * kRows);
}

}  // namespace

BENCHMARK(Filter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Tificc)->Unit(benchmark::kMillisecond)->UseRealTime();
