// Pixel- to line-interleaving of a 12-megapixel 8-bit CMYK image (4000 x 3000): through the
// pipe (a producer handing out pixel-interleaved lines from memory, the interleaving filter,
// a consumer pulling every line) against libtiff doing what tiffcp -p separate does with the
// same image held as an uncompressed contiguous TIFF in memory (for each sample, every line
// read, its sample taken out and written to a separate-plane TIFF in memory).
#include <acqfilters/acqf_filters.h>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// One pixel-interleaved line takes 4000 * 4 = 16,000 bytes and the whole image 48,000,000.
constexpr QX_TUInt32 kColumns = 4000, kRows = 3000, kPlanes = 4;

// Built once, on the first call, and shared, so the pipe and libtiff work on identical samples.
const std::vector<QX_TUInt8>& Pixels() {
  static const std::vector<QX_TUInt8> pixels = [] {
    std::vector<QX_TUInt8> p(std::size_t{kColumns} * kRows * kPlanes);
    // The product is taken in the width of size_t and its bits 13 to 20 are kept: i = 1 gives
    // 2654435761 >> 13 = 324027, whose low byte is 187. The samples look irregular yet are the
    // same in every run.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<QX_TUInt8>(i * 2654435761u >> 13);
    return p;
  }();
  return pixels;
}

// The constructor fills in the inherited description of the image; GetNext then uses the inherited
// region as its cursor, with nextregion->t as the row to hand out next. A producer serves one pass
// only, as nothing sets t back.
class MemoryProducer : public ACQ_TPixelDataTransfer {
 public:
  MemoryProducer() : ACQ_TPixelDataTransfer(nullptr) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = kRows;
    imageinfo->columns = kColumns;
    // One transfer per row, matching GetNext, which delivers a single line per call.
    imageinfo->transfers = kRows;
    channelencoding = 11;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(kPlanes, 8, 32, 0, ACQ_cPixelInterleaved, ACQ_cNoCompress, kColumns, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(kPlanes, 8);
    nextregion = std::make_unique<ACQ_TRectangle>();
    nextregion->h = 1;
    nextregion->w = kColumns;
    datainfo.transfertype = ACQ_cLineByLine;
  }
  // Returns 1 for a line and 0 once all rows are out. A list is made only when the caller passes
  // null; passed back in, the same list is refilled, so its former line is overwritten.
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= kRows) return 0;
    if (!list) list = NewBufferList(0);
    std::memcpy(list->GetBuffer(0).Data(), Pixels().data() + std::size_t{nextregion->t} * kColumns * kPlanes,
                std::size_t{kColumns} * kPlanes);
    ++nextregion->t;
    return 1;
  }
};

void ThroughThePipe(benchmark::State& state) {
  // After SkipWithError the loop below runs no iterations, so no return is needed here.
  if (!__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__()) state.SkipWithError("start failed");
  for (auto _ : state) {
    // Made anew in each iteration because the last one has run out of rows. It is declared before
    // the filter, which holds a pointer to it, and so is destroyed after it.
    MemoryProducer producer;
    QX_TDict params;
    params.Set("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
    std::unique_ptr<ACQ_TFilter> filter(ACQ_CreateFilter(QX_TString("ACQF_TInterleaved"), &producer, params));
    // Null asks the first GetNext for a list; later calls reuse it, and this function deletes it
    // after the last line.
    ACQ_TBufferList* list = nullptr;
    QX_TUInt32 sum = 0;
    while (filter->GetNext(list)) sum += (*list)[3][kColumns - 1];
    benchmark::DoNotOptimize(sum);
    delete list;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Pixels().size()));
}

// ---- libtiff in memory ----------------------------------------------------------------------

struct MemFile {
  std::vector<unsigned char> bytes;
  // May lie past the end of bytes: Read then returns 0, and Write fills the gap.
  toff_t at = 0;
};

tsize_t Read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  // toff_t is unsigned, so the comparison keeps the subtraction from wrapping when the position is
  // past the end. With 100 bytes, at = 90 and n = 16, 10 bytes are read.
  const toff_t left = f->at < f->bytes.size() ? f->bytes.size() - f->at : 0;
  const tsize_t got = static_cast<tsize_t>(std::min<toff_t>(left, static_cast<toff_t>(n)));
  std::memcpy(buf, f->bytes.data() + f->at, static_cast<std::size_t>(got));
  f->at += static_cast<toff_t>(got);
  return got;
}
tsize_t Write(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  // Grows only when the write passes the end; resize zeroes any gap left by a seek. Writing 4
  // bytes at 16 into an 8-byte file makes it 20 bytes long.
  if (f->at + static_cast<toff_t>(n) > f->bytes.size()) f->bytes.resize(f->at + static_cast<toff_t>(n));
  std::memcpy(f->bytes.data() + f->at, buf, static_cast<std::size_t>(n));
  f->at += static_cast<toff_t>(n);
  return n;
}
toff_t Seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  f->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->at + off : f->bytes.size() + off;
  return f->at;
}
// Nothing to release: the MemFile belongs to the caller and keeps its bytes after TIFFClose.
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
// Returning 0 refuses memory mapping, so libtiff goes through Read instead.
int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
void Unmap(thandle_t, tdata_t, toff_t) {}

// The TIFF keeps the address of f, so f must stay in place until TIFFClose. The position is reset
// because a copied MemFile brings along the one its writer left.
TIFF* Open(MemFile& f, const char* mode) {
  f.at = 0;
  return TIFFClientOpen("memory", mode, &f, Read, Write, Seek, Close, Size, Map, Unmap);
}

// Both files differ only in planar. Strips of 8 rows hold 128,000 bytes when contiguous (375
// strips) and 32,000 when separate (1,500 strips).
void SetFields(TIFF* t, int planar) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kColumns);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kRows);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kPlanes);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
}

const MemFile& Source() {
  static const MemFile source = [] {
    MemFile f;
    TIFF* t = Open(f, "w");
    SetFields(t, PLANARCONFIG_CONTIG);
    for (QX_TUInt32 row = 0; row < kRows; ++row)
      TIFFWriteScanline(t, const_cast<QX_TUInt8*>(Pixels().data()) + std::size_t{row} * kColumns * kPlanes, row, 0);
    // Closing writes out what is still buffered and the directory, so it has to come before f is
    // returned.
    TIFFClose(t);
    return f;
  }();
  return source;
}

void LibtiffSeparate(benchmark::State& state) {
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    // Reading moves the position, so each iteration takes its own copy of the shared file, inside
    // the timed loop.
    MemFile in = Source();
    MemFile out;
    // Reserved up front so that Write's resizing need not move the planes; the extra 65,536 bytes
    // leave room for header and directory.
    out.bytes.reserve(in.bytes.size() + 65536);
    TIFF* src = Open(in, "r");
    TIFF* dst = Open(out, "w");
    SetFields(dst, PLANARCONFIG_SEPARATE);
    std::vector<QX_TUInt8> line(TIFFScanlineSize(src)), plane(kColumns);
    // Planes are written one after the other, so each source line is read four times, 12,000 reads
    // in all.
    for (tsample_t s = 0; s < static_cast<tsample_t>(kPlanes); ++s)
      for (QX_TUInt32 row = 0; row < kRows; ++row) {
        TIFFReadScanline(src, line.data(), row, 0);
        // For x = 2 and s = 3 this takes line[11], the last sample of the third pixel.
        for (QX_TUInt32 x = 0; x < kColumns; ++x) plane[x] = line[std::size_t{x} * kPlanes + s];
        TIFFWriteScanline(dst, plane.data(), row, s);
      }
    TIFFClose(dst);
    TIFFClose(src);
    benchmark::DoNotOptimize(out.bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Pixels().size()));
}

}  // namespace

BENCHMARK(ThroughThePipe)->Unit(benchmark::kMillisecond);
BENCHMARK(LibtiffSeparate)->Unit(benchmark::kMillisecond);
