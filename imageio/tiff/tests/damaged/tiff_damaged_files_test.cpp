// Real TIFF files damaged the ways files get damaged: written by libtiff in every compression
// and layout (strips, tiles; directory last as libtiff writes it, and moved before the data),
// then cut short at many lengths, their data offsets and byte counts moved past the end, the
// counts of the tags that shape the pixels and the image's sizes set to absurd values. Every
// variant either reads to the pixels libtiff gives for it or fails with the reader's error;
// none reads silently. The program runs with the allocator bounded (see CMakeLists.txt), so a
// size the file cannot back that reaches the allocator stops the run.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <acquire/acq_pipe.h>
#include <acqfilters/acqf_filters.h>
#include <ftd/ftd_core.h>
#include <tiff/tiff_acq.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../tiff_test_util.h"
#include "tiff/tiffread.h"

using namespace tifftest;

namespace {

// --- The directory of a little-endian file, read and changed in place. ---

std::uint32_t Get(const std::vector<std::uint8_t>& f, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | f[at + static_cast<std::size_t>(i)];
  return v;
}
void Put(std::vector<std::uint8_t>& f, std::size_t at, int bytes, std::uint32_t v) {
  for (int i = 0; i < bytes; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
int TypeBytes(std::uint16_t type) { return type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1; }

struct Entry {
  std::size_t at;  // of the 12 bytes in the file
  std::uint16_t tag, type;
  std::uint32_t count;
  std::size_t values;  // where the values lie (inside the entry when they fit)
};

std::vector<Entry> Directory(const std::vector<std::uint8_t>& f) {
  std::vector<Entry> out;
  const std::uint32_t ifd = Get(f, 4, 4);
  const std::uint32_t n = Get(f, ifd, 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = ifd + 2 + 12 * i;
    Entry e{at, static_cast<std::uint16_t>(Get(f, at, 2)), static_cast<std::uint16_t>(Get(f, at + 2, 2)),
            Get(f, at + 4, 4), 0};
    e.values = std::uint64_t{e.count} * TypeBytes(e.type) <= 4 ? at + 8 : Get(f, at + 8, 4);
    out.push_back(e);
  }
  return out;
}

const Entry* Find(const std::vector<Entry>& d, std::uint16_t tag) {
  for (const Entry& e : d)
    if (e.tag == tag) return &e;
  return nullptr;
}

// The same file with its directory (and the values it points to) before the image data.
std::vector<std::uint8_t> DirectoryFirst(const std::vector<std::uint8_t>& f) {
  const std::vector<Entry> d = Directory(f);
  const std::uint32_t ifd = Get(f, 4, 4);
  const std::size_t dirBytes = 2 + 12 * d.size() + 4;
  std::vector<std::uint8_t> values;
  std::vector<std::uint32_t> placed(d.size(), 0);
  for (std::size_t i = 0; i < d.size(); ++i) {
    const std::size_t bytes = std::size_t{d[i].count} * TypeBytes(d[i].type);
    if (bytes <= 4) continue;
    placed[i] = static_cast<std::uint32_t>(8 + dirBytes + values.size());
    values.insert(values.end(), f.begin() + static_cast<std::ptrdiff_t>(d[i].values),
                  f.begin() + static_cast<std::ptrdiff_t>(d[i].values + bytes));
    if (values.size() & 1) values.push_back(0);
  }
  // The old bytes after the header, up to the old directory, follow: data move by 'shift'.
  const std::size_t start = 8 + dirBytes + values.size();
  const std::int64_t shift = static_cast<std::int64_t>(start) - 8;
  std::vector<std::uint8_t> out(f.begin(), f.begin() + 8);
  Put(out, 4, 4, 8);
  out.resize(start);
  Put(out, 8, 2, static_cast<std::uint32_t>(d.size()));
  for (std::size_t i = 0; i < d.size(); ++i) {
    const std::size_t at = 10 + 12 * i;
    std::copy(f.begin() + static_cast<std::ptrdiff_t>(d[i].at), f.begin() + static_cast<std::ptrdiff_t>(d[i].at + 12),
              out.begin() + static_cast<std::ptrdiff_t>(at));
    if (placed[i]) Put(out, at + 8, 4, placed[i]);
  }
  Put(out, 10 + 12 * d.size(), 4, 0);
  std::copy(values.begin(), values.end(), out.begin() + static_cast<std::ptrdiff_t>(8 + dirBytes));
  out.insert(out.end(), f.begin() + 8, f.begin() + ifd);
  // The data offsets, wherever they now lie.
  for (const Entry& e : Directory(out)) {
    if (e.tag != 273 && e.tag != 324) continue;
    const int size = TypeBytes(e.type);
    for (std::uint32_t k = 0; k < e.count; ++k)
      Put(out, e.values + k * size, size, static_cast<std::uint32_t>(Get(out, e.values + k * size, size) + shift));
  }
  return out;
}

// --- Sample files. ---

struct Sample {
  const char* name;
  std::uint16_t spp, bps, photometric;
  const char* tiffcp;  // options; null: written by libtiff in modified Huffman
};

const Sample kSamples[] = {
    {"none", 3, 8, 2, "-c none -r 5"},
    {"lzw", 1, 8, 1, "-c lzw -r 7"},
    {"lzw_predictor", 3, 8, 2, "-c lzw:2 -r 6"},
    {"deflate", 4, 8, 5, "-c zip -r 8"},
    {"deflate_one_strip", 1, 8, 1, "-c zip -r 40"},
    {"packbits", 1, 8, 1, "-c packbits -r 5"},
    {"lp_none", 1, 1, 0, "-c none -r 6"},
    {"lp_packbits", 1, 1, 0, "-c packbits -r 9"},
    {"group4", 1, 1, 0, "-c g4 -r 9"},
    {"group3", 1, 1, 0, "-c g3 -r 10"},
    {"modified_huffman", 1, 1, 0, nullptr},
    {"tiles_group4", 1, 1, 0, "-c g4 -t -w 32 -l 16"},
    {"tiles_none", 1, 1, 0, "-t -w 32 -l 16"},
};

constexpr std::uint32_t kWidth = 48, kHeight = 30;

bool WriteModifiedHuffman(const std::string& path, const Image& img) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, img.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
  bool ok = true;
  for (std::uint32_t y = 0; y < img.height && ok; ++y)
    ok = TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.rows.data() + y * img.RowBytes()), y, 0) >= 0;
  TIFFClose(t);
  return ok;
}

// --- Decoding: ours and the peer's, in one form. ---

// CT: the samples, chunky; LP: per line the count of ink runs, then the runs.
struct Pixels {
  bool ok = false;  // every line read without an error
  std::vector<std::string> errors;
  std::vector<std::uint32_t> values;
};

bool IsLp(const Sample& s) { return s.bps == 1; }

Pixels DecodeOurs(const std::string& path, const Sample& s) {
  Pixels out;
  Messages m;
  // Output values that make the value table the identity.
  const bool inverted = s.photometric == 1 || s.photometric == 2;
  TIFFRD_params p = Params(path, &m, inverted ? 255 : 0, inverted ? 0 : 255);
  TIFFRD* rd = TIFFRD_open(&p);
  if (!rd) {
    out.errors = m.errors;
    out.errors.emplace_back("(not opened)");
    return out;
  }
  bool ok = rd->error_flag == 0;
  std::int32_t kind = 0;
  ok = ok && TIFFRD_select_read_kind(rd, &kind) == 0;
  // Lines beyond what a sample holds are not read: such a size must have failed already.
  const std::uint32_t lines = std::min<std::uint32_t>(rd->image_length, 4 * kHeight);
  if (ok && kind == TIFFRD_KIND_LP) {
    std::vector<std::uint32_t> runs(rd->lp_capacity + 8);
    for (std::uint32_t y = 0; y < lines && ok; ++y) {
      const long n = TIFFRD_get_lp_line(rd, runs.data());
      ok = n >= 0 && rd->error_flag == 0;
      if (!ok) break;
      out.values.push_back(static_cast<std::uint32_t>(n));
      out.values.insert(out.values.end(), runs.begin(), runs.begin() + n);
    }
  } else if (ok && kind == TIFFRD_KIND_CT) {
    const std::uint32_t width = rd->image_width, spp = rd->samples_per_pixel;
    std::vector<std::vector<std::uint8_t>> planes(spp, std::vector<std::uint8_t>(width));
    std::vector<std::uint8_t*> ptrs;
    for (auto& plane : planes) ptrs.push_back(plane.data());
    for (std::uint32_t y = 0; y < lines && ok; ++y) {
      ok = TIFFRD_get_ct_line(rd, ptrs.data(), 1, static_cast<int>(spp), 1) == 0 && rd->error_flag == 0;
      for (std::uint32_t x = 0; x < width && ok; ++x)
        for (std::uint32_t k = 0; k < spp; ++k) out.values.push_back(planes[k][x]);
    }
  } else {
    ok = false;
  }
  out.ok = ok && lines == rd->image_length;
  TIFFRD_close(rd);
  out.errors = m.errors;
  return out;
}

Pixels DecodePeer(const std::string& path, const Sample& s) {
  Pixels out;
  {
    // The size first: a damaged size is not the peer's to allocate for.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return out;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(t);
    if (std::uint64_t{w} * h * s.spp > 4ull * kWidth * kHeight * 4) return out;
  }
  Image img;
  if (!ReadWithLibtiff(path, img)) return out;
  out.ok = true;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* row = img.rows.data() + y * img.RowBytes();
    if (IsLp(s)) {
      const auto runs = InkRuns(row, img.width, s.photometric == 1);
      out.values.push_back(static_cast<std::uint32_t>(runs.size()));
      out.values.insert(out.values.end(), runs.begin(), runs.end());
    } else {
      out.values.insert(out.values.end(), row, row + img.RowBytes());
    }
  }
  return out;
}

class DamagedTiff : public ::testing::TestWithParam<Sample> {
 protected:
  static void SetUpTestSuite() {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
  }

  // The sample as libtiff (and tiffcp) write it, checked against both decoders.
  std::vector<std::uint8_t> Make(const Sample& s) {
    const Image img = MakeImage(kWidth, kHeight, s.spp, s.bps, s.photometric, 11);
    const std::string base = TmpDir() + "/damaged_" + s.name + "_src.tif";
    const std::string path = TmpDir() + "/damaged_" + s.name + ".tif";
    if (s.tiffcp) {
      EXPECT_TRUE(WriteTiff(base, img, 0));
      EXPECT_EQ(RunTool(std::string("tiffcp ") + s.tiffcp + " " + base + " " + path), 0);
    } else {
      EXPECT_TRUE(WriteModifiedHuffman(path, img));
    }
    return ReadBytes(path);
  }

  // One variant: it fails with an error, or reads to the peer's pixels for it.
  void Check(const Sample& s, const std::vector<std::uint8_t>& bytes, const std::string& what) {
    const std::string path = WriteBytes(std::string("variant_") + s.name + ".tif", bytes);
    const Pixels ours = DecodeOurs(path, s);
    ++variants_;
    if (!ours.ok) {
      EXPECT_FALSE(ours.errors.empty()) << what << ": fails without saying why";
      ++failed_;
      return;
    }
    const Pixels peer = DecodePeer(path, s);
    EXPECT_TRUE(peer.ok && peer.values == ours.values)
        << what << ": read without an error to other pixels than " << (peer.ok ? "libtiff's" : "libtiff, which fails");
  }

  int variants_ = 0, failed_ = 0;
};

TEST_P(DamagedTiff, EveryVariantReadsAsLibtiffOrFails) {
  const Sample& s = GetParam();
  const std::vector<std::uint8_t> last = Make(s);
  ASSERT_GT(last.size(), 64u);
  ASSERT_EQ(last[0], 'I');
  for (const bool first : {false, true}) {
    const std::vector<std::uint8_t> good = first ? DirectoryFirst(last) : last;
    const std::string layout = first ? "directory first" : "directory last";
    {
      // The undamaged file reads as libtiff reads it.
      const std::string path = WriteBytes(std::string("good_") + s.name + ".tif", good);
      const Pixels ours = DecodeOurs(path, s), peer = DecodePeer(path, s);
      ASSERT_TRUE(ours.ok) << layout << ": " << (ours.errors.empty() ? "" : ours.errors.back());
      ASSERT_TRUE(peer.ok) << layout;
      ASSERT_EQ(ours.values, peer.values) << layout;
    }
    const std::vector<Entry> dir = Directory(good);
    const std::uint32_t ifd = Get(good, 4, 4);
    // Cut short: at 40 lengths over the file, inside the directory, just after it, one byte short.
    std::vector<std::size_t> cuts = {good.size() - 1, good.size() - 2, ifd + 2 + 12 * dir.size() + 4, ifd + 20};
    for (int k = 1; k < 40; ++k) cuts.push_back(good.size() * static_cast<std::size_t>(k) / 40);
    for (std::size_t cut : cuts) {
      if (cut < 8 || cut >= good.size()) continue;
      Check(s, std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
            layout + ", cut at " + std::to_string(cut) + " of " + std::to_string(good.size()));
    }
    // Data offsets past the end, and byte counts that pass it.
    const std::uint16_t offsetsTag = Find(dir, 324) ? 324 : 273, countsTag = Find(dir, 325) ? 325 : 279;
    const Entry* offsets = Find(dir, offsetsTag);
    const Entry* counts = Find(dir, countsTag);
    ASSERT_TRUE(offsets && counts);
    for (std::uint32_t piece : {0u, offsets->count - 1}) {
      for (std::uint32_t value : {65535u, 0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<std::uint32_t>(good.size())}) {
        std::vector<std::uint8_t> bad = good;
        Put(bad, offsets->values + piece * TypeBytes(offsets->type), TypeBytes(offsets->type), value);
        Check(s, bad, layout + ", offset of piece " + std::to_string(piece) + " set to " + std::to_string(value));
        bad = good;
        const std::size_t at = counts->values + piece * TypeBytes(counts->type);
        const int size = TypeBytes(counts->type);
        Put(bad, at, size, size == 2 ? 0xFFFF : Get(bad, at, size) + static_cast<std::uint32_t>(good.size()));
        Check(s, bad, layout + ", byte count of piece " + std::to_string(piece) + " past the end");
        // A byte count that stops short: the piece gives fewer bytes than its rows need.
        bad = good;
        Put(bad, at, size, Get(bad, at, size) / 2);
        Check(s, bad, layout + ", byte count of piece " + std::to_string(piece) + " halved");
      }
    }
    // Counts that do not fit the tags' definitions.
    for (std::uint16_t tag : {259, 256, 257, 278, 317, 258, 262, 277}) {
      const Entry* e = Find(dir, tag);
      if (!e) continue;
      for (std::uint32_t count : {0x3FFFFFFFu, 0xFFFFFFFFu, 2u, 0u}) {
        std::vector<std::uint8_t> bad = good;
        Put(bad, e->at + 4, 4, count);
        Check(s, bad, layout + ", tag " + std::to_string(tag) + " with count " + std::to_string(count));
      }
    }
    // Sizes the strips cannot hold.
    for (std::uint16_t tag : {256, 257, 278, 322, 323}) {
      const Entry* e = Find(dir, tag);
      if (!e) continue;
      for (std::uint32_t value : {65535u, 0x7FFFFFFFu, 0xFFFFFFFFu, kWidth + 1}) {
        if (e->type == 3 && value > 0xFFFF) continue;
        std::vector<std::uint8_t> bad = good;
        Put(bad, e->values, TypeBytes(e->type), value);
        Check(s, bad, layout + ", tag " + std::to_string(tag) + " set to " + std::to_string(value));
      }
    }
  }
  // Most variants are refused; a few cuts only drop bytes nothing reads.
  EXPECT_GT(failed_, variants_ / 2) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedTiff, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the module: a damaged file is unreadable at detection, or its acquisition fails; it
// never delivers all its lines.
struct Module : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  }
};

// Lines the pipe delivers before it raises (-1 when detection or the pipe refuses the file).
long PipeLines(const std::string& path) {
  try {
    ACQ_TPipeFactory pipes(QX_TURL::FromLocalName(QX_TString(path.c_str())), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
    ACQ_TBufferList* list = nullptr;
    long lines = 0;
    try {
      while (transfer->GetNext(list)) ++lines;
    } catch (...) {
      delete list;
      return -2 - lines;  // raised after 'lines' lines
    }
    delete list;
    return lines;
  } catch (...) {
    return -1;
  }
}

TEST_F(Module, CutAndShortStripsFailTheAcquisition) {
  const Sample uncompressed{"acq_none", 1, 8, 1, "-c none -r 5"};
  const Sample deflate{"acq_deflate", 1, 8, 1, "-c zip -r 10"};
  for (const Sample& s : {uncompressed, deflate}) {
    const Image img = MakeImage(kWidth, kHeight, s.spp, s.bps, s.photometric, 3);
    const std::string base = TmpDir() + "/" + s.name + "_src.tif";
    const std::string path = TmpDir() + "/" + s.name + ".tif";
    ASSERT_TRUE(WriteTiff(base, img, 0));
    ASSERT_EQ(RunTool(std::string("tiffcp ") + s.tiffcp + " " + base + " " + path), 0);
    EXPECT_EQ(PipeLines(path), static_cast<long>(kHeight)) << s.name;
    const std::vector<std::uint8_t> good = DirectoryFirst(ReadBytes(path));
    EXPECT_EQ(PipeLines(WriteBytes(std::string(s.name) + "_first.tif", good)), static_cast<long>(kHeight));
    // Cut inside the last strip: refused at detection.
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 7);
    EXPECT_EQ(PipeLines(WriteBytes(std::string(s.name) + "_cut.tif", cut)), -1) << s.name;
    // The last strip's byte count shortened: an uncompressed strip is refused at detection, a
    // compressed one fails the acquisition at its first line.
    std::vector<std::uint8_t> shortened = good;
    const std::vector<Entry> dir = Directory(shortened);
    const Entry* counts = Find(dir, 279);
    ASSERT_NE(counts, nullptr);
    const std::size_t at = counts->values + (counts->count - 1) * TypeBytes(counts->type);
    Put(shortened, at, TypeBytes(counts->type), Get(shortened, at, TypeBytes(counts->type)) / 3);
    const long lines = PipeLines(WriteBytes(std::string(s.name) + "_short.tif", shortened));
    if (s.tiffcp == uncompressed.tiffcp) {
      EXPECT_EQ(lines, -1);
    } else {
      // Raised after the lines of the first two strips, inside the last one.
      EXPECT_LE(lines, -2 - 20);
      EXPECT_GT(lines, -2 - static_cast<long>(kHeight));
    }
  }
}

}  // namespace
