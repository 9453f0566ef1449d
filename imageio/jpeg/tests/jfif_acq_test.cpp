// The JPEG image-input module: cjpeg files are detected as JPEG (as libmagic sees them too) and
// their pixel transfers through the pipe factory deliver djpeg's samples as ink amounts within
// one code; other processes are detected but not offered to the pipe.
#include <jpeg/jfif_acq.h>
#include <psd/psd_acq.h>
#include <psd/psd_paths.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "../../tests/photoshop_resource_writer.h"

namespace {

std::string Dir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/jpegacq-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A PNM with gradients, edges and noise; `channels` 1 or 3.
void WritePicture(const std::string& path, int w, int h, int channels) {
  std::ofstream out(path, std::ios::binary);
  out << (channels == 1 ? "P5\n" : "P6\n") << w << " " << h << "\n255\n";
  unsigned state = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        if ((x / 9 + y / 7 + c) % 5 == 0) v = 255 - v;
        out.put(static_cast<char>(std::min(v + static_cast<int>(state >> 29), 255)));
      }
}

// Samples after the header of a PGM or PPM written by djpeg.
std::vector<std::uint8_t> PnmSamples(const std::string& path) {
  std::vector<std::uint8_t> f = Slurp(path);
  std::size_t i = 0;
  for (int fields = 0; fields < 4 && i < f.size(); ++fields) {
    while (i < f.size() && std::isspace(f[i])) ++i;
    while (i < f.size() && !std::isspace(f[i])) ++i;
  }
  return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(i + 1), f.end());
}

std::string Mime(const std::string& path) {
  std::string out;
  if (FILE* p = ::popen(("file -b --mime-type '" + path + "'").c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

IOB_TImageTicket Detect(const std::string& path) {
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 7);
  return *proxy.GetTicket(proxy.CurrentIndex());
}

struct Case {
  const char* name;
  int channels;
  const char* options;
};

class JpegThroughThePipe : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__()); }
};

TEST_P(JpegThroughThePipe, LinesWithinOneCodeOfDjpeg) {
  const Case& c = GetParam();
  const int w = 53, h = 29;
  const std::string src = Dir() + "/" + c.name + (c.channels == 1 ? ".pgm" : ".ppm");
  const std::string jpg = Dir() + "/" + c.name + ".jpg", ref = Dir() + "/" + c.name + ".pnm";
  WritePicture(src, w, h, c.channels);
  ASSERT_EQ(std::system(("cjpeg " + std::string(c.options) + " -outfile " + jpg + " " + src).c_str()), 0);
  ASSERT_EQ(std::system(("djpeg -dct int -nosmooth -pnm -outfile " + ref + " " + jpg).c_str()), 0);
  const std::vector<std::uint8_t> peer = PnmSamples(ref);
  ASSERT_EQ(peer.size(), std::size_t{w} * h * c.channels);
  EXPECT_EQ(Mime(jpg), "image/jpeg");

  const IOB_TImageTicket t = Detect(jpg);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "JPEG");
  EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "JFIF_TFactory");
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), "1.1 Baseline");
  EXPECT_EQ(t.ChannelEncoding, c.channels == 1 ? 6 : 10);
  EXPECT_EQ(t.NrColumns, static_cast<QX_TUInt32>(w));
  EXPECT_EQ(t.NrRows, static_cast<QX_TUInt32>(h));

  ACQ_TPipeFactory pipes(Url(jpg), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  ASSERT_EQ(transfer->PlaneInfo()->Count(), c.channels);
  ACQ_TBufferList* list = nullptr;
  int y = 0;
  for (; transfer->GetNext(list); ++y)
    for (int p = 0; p < c.channels; ++p)
      for (int x = 0; x < w; ++x) {
        const int want = 255 - peer[(static_cast<std::size_t>(y) * w + x) * c.channels + p];
        ASSERT_LE(std::abs((*list)[p][x] - want), 1) << "line " << y << " plane " << p << " pixel " << x;
      }
  EXPECT_EQ(y, h);
  // Restart reads the file again from its first line.
  ASSERT_TRUE(transfer->Restart());
  ASSERT_EQ(transfer->GetNext(list), 1);
  EXPECT_LE(std::abs((*list)[0][0] - (255 - peer[0])), 1);
  delete list;
}

INSTANTIATE_TEST_SUITE_P(Cjpeg, JpegThroughThePipe,
                         ::testing::Values(Case{"grey", 1, "-grayscale"}, Case{"s444", 3, "-sample 1x1"},
                                           Case{"s422", 3, "-sample 2x1"}, Case{"s420", 3, "-sample 2x2 -restart 1"},
                                           Case{"s440", 3, "-sample 1x2 -optimize"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
std::vector<std::string> g_logged;
void KeepLine(const char* line) { g_logged.emplace_back(line); }
}  // namespace

// Processes the decoder does not read are described, named in the version and the log, and
// answered with 7 and no producer: progressive and arithmetic files from cjpeg, and an
// extended-sequential frame (a baseline file's frame marker made SOF1).
TEST(JpegDetection, UnreadProcessesAreRefusedByName) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/refused.ppm";
  WritePicture(src, 24, 16, 3);
  struct Case {
    const char* name;
    const char* options;
    int frame;  // a frame marker written over the baseline one, or 0
    const char* compression;
  };
  const Case cases[] = {{"baseline", "", 0, "Baseline"},
                        {"progressive", "-progressive", 0, "Progressive"},
                        {"arithmetic", "-arithmetic", 0, "Ext Sequential"},
                        {"sof1", "", 0xC1, "Ext Sequential"},
                        {"lossless", "", 0xC3, "Spatial"},
                        {"diffseq", "", 0xC5, "Diff Sequential"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpg = Dir() + "/" + c.name + "-process.jpg";
    ASSERT_EQ(std::system(("cjpeg " + std::string(c.options) + " -outfile " + jpg + " " + src).c_str()), 0);
    std::vector<std::uint8_t> bytes = Slurp(jpg);
    if (c.frame) {
      // Walk the segments to the frame header and rename it.
      std::size_t at = 2;
      while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xC0)
        at += 2 + ((std::size_t{bytes[at + 2]} << 8) | bytes[at + 3]);
      ASSERT_LT(at + 1, bytes.size());
      ASSERT_EQ(bytes[at + 1], 0xC0);
      bytes[at + 1] = static_cast<std::uint8_t>(c.frame);
      std::ofstream(jpg, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (QX_TInt32 level : {IOB_TImageTicket::kBasicInfo, IOB_TImageTicket::kFullInfo}) {
      IOB_TImageTicket t;
      t.File = Url(jpg);
      t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
      IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
      JFIF_TFTD plugin;
      g_logged.clear();
      const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &KeepLine, nullptr});
      const QX_TInt32 result = plugin.ImageInfo(head, t, level, 0, 7);
      LWQ_SetMessageSinks(old);
      const bool baseline = c.frame == 0 && std::string(c.compression) == "Baseline";
      EXPECT_EQ(result, baseline ? 0 : 7);
      EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), std::string("1.1 ") + c.compression);
      EXPECT_EQ(t.ImageProcessor.IsEmpty(), !baseline);
      EXPECT_EQ(t.NrInks, 3);
      const std::string line = std::string("JFIF_TFTD: Compression \"") + c.compression + "\" is not supported";
      EXPECT_EQ(std::any_of(g_logged.begin(), g_logged.end(),
                            [&](const std::string& l) { return l.find(line) != std::string::npos; }),
                !baseline);
    }
  }
}

TEST(JpegDetection, OtherProcessesAndDamagedFiles) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/p.ppm", jpg = Dir() + "/progressive.jpg";
  WritePicture(src, 24, 16, 3);
  ASSERT_EQ(std::system(("cjpeg -progressive -outfile " + jpg + " " + src).c_str()), 0);
  EXPECT_EQ(Mime(jpg), "image/jpeg");
  const IOB_TImageTicket t = Detect(jpg);
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "JPEG");
  EXPECT_TRUE(t.ImageProcessor.IsEmpty());  // not offered to the pipe
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), "1.1 Progressive");

  // A baseline file cut before its end: no end of image, not recognised.
  const std::string good = Dir() + "/whole.jpg", cut = Dir() + "/cut.jpg";
  ASSERT_EQ(std::system(("cjpeg -outfile " + good + " " + src).c_str()), 0);
  std::vector<std::uint8_t> bytes = Slurp(good);
  bytes.resize(bytes.size() / 2);
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_THROW(Detect(cut), FTD_EPluginFileNotRecognized);
}

// ---- Photoshop resources in APP13 segments --------------------------------------------------

using psdtest::Be16;
using psdtest::Be32;
using psdtest::Resource;

// Records of a path: a closed rectangle of four corners (fractions of the image, vertical first).
std::vector<std::uint8_t> RectanglePath(double top, double left, double bottom, double right) {
  std::vector<std::uint8_t> p;
  auto pad = [&] {
    while (p.size() % 26) p.push_back(0);
  };
  auto fixed = [&](double f) {
    Be32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(f * 16777216.0))));
  };
  Be16(p, 6);  // the fill-rule record
  pad();
  Be16(p, 0);  // a closed subpath of four knots
  Be16(p, 4);
  pad();
  for (const auto& [v, h] : {std::pair{top, left}, {top, right}, {bottom, right}, {bottom, left}}) {
    Be16(p, 2);
    for (int k = 0; k < 3; ++k) {
      fixed(v);
      fixed(h);
    }
    pad();
  }
  return p;
}

// Even-odd inside test of a point against the knots of a mask.
bool Inside(const std::vector<ACQ_TKnotRecord>& knots, double v, double h) {
  bool in = false;
  std::vector<std::pair<double, double>> ring;
  auto flush = [&] {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const auto [vi, hi] = ring[i];
      const auto [vj, hj] = ring[j];
      if ((vi > v) != (vj > v) && h < (hj - hi) * (v - vi) / (vj - vi) + hi) in = !in;
    }
    ring.clear();
  };
  for (const ACQ_TKnotRecord& k : knots) {
    if (k.kind == PSD_kKnotMoveTo && !ring.empty()) flush();
    if (k.kind == PSD_kKnotMoveTo || k.kind == PSD_kKnotLinkLineTo) ring.emplace_back(k.v1, k.h1);
    if (k.kind == PSD_kKnotClose && !ring.empty()) flush();
  }
  if (!ring.empty()) flush();
  return in;
}

// A main image from cjpeg with a Photoshop block behind its APP0 segment: a JPEG thumbnail
// (resource 1036, itself a cjpeg file), three paths of which the second is the clipping path,
// and a resolution of 150 pixels per inch.
std::string WritePhotoshopJpeg(std::vector<std::uint8_t>& thumbnail, std::size_t& thumbnailAt, bool split = false) {
  const std::string src = Dir() + "/ps.ppm", main = Dir() + "/ps_main.jpg", small = Dir() + "/ps_thumb.jpg";
  const std::string smallSrc = Dir() + "/ps_thumb.ppm";
  WritePicture(src, 40, 24, 3);
  WritePicture(smallSrc, 10, 6, 3);
  EXPECT_EQ(std::system(("cjpeg -outfile " + main + " " + src).c_str()), 0);
  EXPECT_EQ(std::system(("cjpeg -outfile " + small + " " + smallSrc).c_str()), 0);
  thumbnail = Slurp(small);
  std::vector<std::uint8_t> block, preview, resolution, clip = {6, 'S', 'e', 'c', 'o', 'n', 'd', 0, 1};
  Be32(preview, 1);   // JPEG data
  Be32(preview, 10);  // width, height, bytes per row, total size
  Be32(preview, 6);
  Be32(preview, 32);
  Be32(preview, 192);
  Be32(preview, static_cast<std::uint32_t>(thumbnail.size()));
  Be16(preview, 24);
  Be16(preview, 1);
  preview.insert(preview.end(), thumbnail.begin(), thumbnail.end());
  for (int k = 0; k < 2; ++k) {
    Be32(resolution, 150u << 16);
    Be16(resolution, 1);
    Be16(resolution, 2);
  }
  const std::vector<std::uint8_t> path(26 * 2, 0);  // a fill-rule record and an empty subpath
  Resource(block, 1005, "", resolution);
  Resource(block, 1036, "", preview);
  Resource(block, 2000, "First", path);
  Resource(block, 2001, "Second", path);
  Resource(block, 2002, "Third", RectanglePath(0.25, 0.5, 0.75, 0.75));
  Resource(block, 2999, "", clip);
  std::vector<std::uint8_t> f = Slurp(main);
  const std::size_t app0 = 2 + 2 + ((std::size_t{f[4]} << 8) | f[5]);
  // One APP13 segment, or two whose border cuts the thumbnail's data (as writers that split
  // long blocks do).
  const char id[] = "Photoshop 3.0";
  const std::size_t cut = split ? 12 + resolution.size() + 12 + 28 + thumbnail.size() / 2 : block.size();
  std::vector<std::uint8_t> segment;
  for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, cut}, {cut, block.size()}}) {
    if (from == to) continue;
    segment.insert(segment.end(), {0xFF, 0xED});
    Be16(segment, static_cast<std::uint32_t>(2 + 14 + (to - from)));
    segment.insert(segment.end(), id, id + 14);
    segment.insert(segment.end(), block.begin() + static_cast<std::ptrdiff_t>(from),
                   block.begin() + static_cast<std::ptrdiff_t>(to));
  }
  // The thumbnail's JPEG data: behind the segment header, the identifier, the resources before
  // it, its own resource header and its 28-byte description.
  thumbnailAt = app0 + 4 + 14 + 12 + resolution.size() + 12 + 28;
  f.insert(f.begin() + static_cast<std::ptrdiff_t>(app0), segment.begin(), segment.end());
  const std::string out = Dir() + "/ps.jpg";
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return out;
}

TEST(JpegPhotoshop, ThumbnailAndPathsOfTheResourceBlock) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  std::vector<std::uint8_t> thumbnail;
  std::size_t at = 0;
  const std::string path = WritePhotoshopJpeg(thumbnail, at);
  const std::vector<std::uint8_t> file = Slurp(path);
  ASSERT_TRUE(std::equal(thumbnail.begin(), thumbnail.end(), file.begin() + static_cast<std::ptrdiff_t>(at)));

  const IOB_TImageTicket main = Detect(path);
  ASSERT_EQ(std::string(main.ImageProcessor.ToUTF8()), "JFIF_TFactory");
  ASSERT_TRUE(main.ExtendedInfoDict);
  const QX_TAny* masks = main.ExtendedInfoDict->Find(QX_TString("LWMasks"));
  ASSERT_NE(masks, nullptr);
  const auto* list = static_cast<const QX_TList*>(masks->DynamicCast("QX_TList"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3u);
  for (QX_TUInt32 i = 0; i < 3; ++i) EXPECT_EQ(ACQ_IntegerOf(list->GetAt(i)), 2 + static_cast<int>(i));
  EXPECT_EQ(ACQ_IntegerOf(*main.ExtendedInfoDict->Find(QX_TString("LWMasks.ClipID"))), 1);

  IOB_TMemoryBuffer head(file.data(), static_cast<QX_TUInt32>(file.size()), 0);
  JFIF_TFTD plugin;
  // Position 1: the thumbnail, referred to as the embedded JPEG data of the resource.
  IOB_TImageTicket preview;
  preview.File = Url(path);
  EXPECT_EQ(plugin.ImageInfo(head, preview, IOB_TImageTicket::kFullInfo, 1, 0x7F), FTD_EMBEDDED_IMAGE);
  EXPECT_EQ(preview.ImageType, 1);
  std::unique_ptr<IOB_TTag> region(IOB_EmbeddedRegionOfURL(preview.File));
  EXPECT_EQ(region->Position(), at);
  EXPECT_EQ(region->Length(), thumbnail.size());
  IOB_TImageTicket skipped;
  skipped.File = Url(path);
  EXPECT_EQ(plugin.ImageInfo(head, skipped, IOB_TImageTicket::kFullInfo, 1, 0x01), FTD_SKIP_IMAGE);
  // Positions 2 to 4: the paths at 150 pixels per inch; 5 is past the last.
  for (QX_TInt32 position : {2, 3, 4}) {
    IOB_TImageTicket t;
    t.File = Url(path);
    ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, position, 0x7F), 0) << position;
    EXPECT_EQ(t.ImageSubtype, 3);
    EXPECT_EQ(t.ImageType, 4);
    EXPECT_EQ(std::string(t.ImageProcessor.ToUTF8()), "JFIF_TFactory");
    EXPECT_DOUBLE_EQ(t.VResolution, 150.0);
    EXPECT_DOUBLE_EQ(t.HRealSize, 40 / 150.0);
    EXPECT_EQ(ACQ_IntegerOf(*t.ExtendedInfoDict->Find(QX_TString("PSD.MaskToShow"))), 1998 + position);
  }
  IOB_TImageTicket past;
  past.File = Url(path);
  EXPECT_EQ(plugin.ImageInfo(head, past, IOB_TImageTicket::kFullInfo, 5, 0x7F), 4);
  EXPECT_EQ(plugin.ImageInfo(head, past, IOB_TImageTicket::kFullInfo, 2, 0x07), 4);  // path masks not asked for

  // The block split over two segments across the thumbnail: the pieces are joined, so the
  // paths are found, but the thumbnail is no one region of the file and is not offered.
  const std::string split = WritePhotoshopJpeg(thumbnail, at, true);
  const std::vector<std::uint8_t> splitBytes = Slurp(split);
  IOB_TMemoryBuffer splitHead(splitBytes.data(), static_cast<QX_TUInt32>(splitBytes.size()), 0);
  IOB_TImageTicket whole;
  whole.File = Url(split);
  EXPECT_EQ(plugin.ImageInfo(splitHead, whole, IOB_TImageTicket::kFullInfo, 1, 0x7F), 4);
  whole.File = Url(split);
  EXPECT_EQ(plugin.ImageInfo(splitHead, whole, IOB_TImageTicket::kFullInfo, 4, 0x7F), 0);
}

// The factory of the main image offers the paths of its resource block as line-work masks,
// knot by knot, once the Photoshop module's line-work transfer is registered.
TEST(JpegPhotoshop, PathsAreLineWorkMasksOfTheFactory) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  std::vector<std::uint8_t> thumbnail;
  std::size_t at = 0;
  const IOB_TImageTicket main = Detect(WritePhotoshopJpeg(thumbnail, at));
  ASSERT_EQ(std::string(main.ImageProcessor.ToUTF8()), "JFIF_TFactory");
  if (!ACQ_HasLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"))) {
    JFIF_TFactory alone(main);
    EXPECT_EQ(alone.LWMaskFlags().number, 0u);  // no transfer to deliver them
  }
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  JFIF_TFactory factory(main);
  const ACQ_TLWProducerFlags& flags = factory.LWMaskFlags();
  ASSERT_EQ(flags.number, 3u);
  EXPECT_EQ(flags.clipid, 1);
  ASSERT_EQ(flags.transfertypes.GetCount(), 1u);
  EXPECT_EQ(ACQ_IntegerOf(flags.transfertypes[0]), ACQ_cKnotByKnot);
  EXPECT_EQ(factory.PixelMaskFlags().number, 0u);

  ACQ_LWMaskRequest request;
  ACQ_InitLWMaskRequest(request, flags);
  request.index = 2;
  std::unique_ptr<ACQ_TLWMaskTransfer> mask(factory.LWMask(request));
  std::vector<ACQ_TKnotRecord> knots;
  ACQ_TKnotRecord k;
  while (mask->GetNext(k)) knots.push_back(k);
  ASSERT_FALSE(knots.empty());
  const double rows = 24 / 150.0, cols = 40 / 150.0;  // inches at the block's 150 pixels per inch
  int checked = 0;
  for (double fv = 0.02; fv < 1; fv += 0.05)
    for (double fh = 0.02; fh < 1; fh += 0.05) {
      const bool inV = fv > 0.27 && fv<0.73, inH = fh> 0.52 && fh < 0.73;
      const bool outV = fv < 0.23 || fv > 0.77, outH = fh < 0.48 || fh > 0.77;
      if (!(inV && inH) && !(outV || outH)) continue;  // near an edge
      EXPECT_EQ(Inside(knots, fv * rows, fh * cols), inV && inH) << fv << " " << fh;
      ++checked;
    }
  EXPECT_GT(checked, 300);

  // A mask past the paths, or asked for line by line, is refused.
  request.index = 3;
  EXPECT_THROW(factory.LWMask(request), ACQ_EProducerCannotSetRequestedParameters);
  request.index = 0;
  request.transfertype = ACQ_cLineByLine;
  EXPECT_THROW(factory.LWMask(request), ACQ_EProducerCannotSetRequestedParameters);

  // A JPEG without a resource block offers no masks.
  const std::string plain = Dir() + "/plain_paths.jpg", src = Dir() + "/plain_paths.ppm";
  WritePicture(src, 8, 8, 3);
  ASSERT_EQ(std::system(("cjpeg -outfile " + plain + " " + src).c_str()), 0);
  JFIF_TFactory without(Detect(plain));
  EXPECT_EQ(without.LWMaskFlags().number, 0u);
  request.index = 0;
  request.transfertype = ACQ_cKnotByKnot;
  EXPECT_THROW(without.LWMask(request), ACQ_EProducerCannotSetRequestedParameters);
}

// The thumbnail found through the detector belongs to the main image: it takes the main
// image's real size, so its resolution is its own pixels over that size.
TEST(JpegPhotoshop, ThumbnailTakesTheMainImagesSize) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  std::vector<std::uint8_t> thumbnail;
  std::size_t at = 0;
  const std::string path = WritePhotoshopJpeg(thumbnail, at);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(path), IOB_TImageTicket::kFullInfo, 0x7F);
  const IOB_TImageTicket* preview = nullptr;
  for (QX_TUInt32 i = 0; i < proxy.Tickets().GetCount(); ++i)
    if (proxy.GetTicket(i) && proxy.GetTicket(i)->ImageType == 1) preview = proxy.GetTicket(i);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->NrColumns, 10u);
  EXPECT_EQ(preview->NrRows, 6u);
  EXPECT_EQ(preview->RelatedIndex, 0);
  // The main image has cjpeg's JFIF density (pixels, 1:1), which wins over the block's.
  const IOB_TImageTicket* main = proxy.GetTicket(0);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->MeasurementUnits, 0);
  EXPECT_DOUBLE_EQ(main->HRealSize, 40);
  EXPECT_EQ(preview->MeasurementUnits, main->MeasurementUnits);
  EXPECT_DOUBLE_EQ(preview->HRealSize, main->HRealSize);
  EXPECT_DOUBLE_EQ(preview->VRealSize, main->VRealSize);
  EXPECT_DOUBLE_EQ(preview->HResolution, 10 / 40.0);
  EXPECT_DOUBLE_EQ(preview->VResolution, 6 / 24.0);
}

// A file without a JFIF segment (cjpeg's with its APP0 taken out; djpeg still decodes it) has
// the resolution its detector's selection gives as "dpi".
TEST(JpegDetection, ResolutionOfTheSelectionWithoutJfif) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/dpi.ppm", jfif = Dir() + "/dpi_jfif.jpg", bare = Dir() + "/dpi_bare.jpg";
  WritePicture(src, 30, 20, 5);
  ASSERT_EQ(std::system(("cjpeg -outfile " + jfif + " " + src).c_str()), 0);
  std::vector<std::uint8_t> bytes = Slurp(jfif);
  ASSERT_EQ(bytes[3], 0xE0);
  const std::size_t app0 = 2u + 2u + (std::size_t{bytes[4]} << 8 | bytes[5]);
  bytes.erase(bytes.begin() + 2, bytes.begin() + static_cast<std::ptrdiff_t>(app0));
  std::ofstream(bare, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(std::system(("djpeg -outfile " + Dir() + "/dpi_back.ppm " + bare).c_str()), 0);
  struct Case {
    const char* selection;
    QX_TInt32 units;
    double resolution;
  };
  const Case cases[] = {{"", 3, 72},         {"dpi=undefined", 0, 1}, {"dpi = UNDEFINED", 0, 1},
                        {"dpi=300", 3, 300}, {"dpi=0x12C", 3, 300},   {"dpi=0.5", 3, 72},
                        {"dpi=word", 3, 72}, {"x=1,dpi=150", 3, 150}, {"dpi=0", 0, 1}};
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    JFIF_TFTD plugin{QX_TString(c.selection)};
    IOB_TImageTicket t;
    t.File = Url(bare);
    ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 0x7F), 0);
    EXPECT_EQ(t.MeasurementUnits, c.units);
    EXPECT_DOUBLE_EQ(t.HResolution, c.resolution);
    EXPECT_DOUBLE_EQ(t.VResolution, c.resolution);
    EXPECT_DOUBLE_EQ(t.HRealSize, 30 / c.resolution);
    EXPECT_DOUBLE_EQ(t.VRealSize, 20 / c.resolution);
    EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), "Baseline");
  }
  // With JFIF density the selection is not consulted.
  const std::vector<std::uint8_t> withJfif = Slurp(jfif);
  IOB_TMemoryBuffer jfifHead(withJfif.data(), static_cast<QX_TUInt32>(withJfif.size()), 0);
  JFIF_TFTD plugin{QX_TString("dpi=300")};
  IOB_TImageTicket t;
  t.File = Url(jfif);
  ASSERT_EQ(plugin.ImageInfo(jfifHead, t, IOB_TImageTicket::kFullInfo, 0, 0x7F), 0);
  EXPECT_NE(t.HResolution, 300);
}

}  // namespace

namespace {

std::vector<std::string> g_lines;
void Keep(const char* line) { g_lines.emplace_back(line); }
int Seen(const std::string& text) {
  return static_cast<int>(std::count_if(g_lines.begin(), g_lines.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Detection's traces at their levels: the resolution a file without a JFIF header takes from the
// selection's "dpi", and the log line of a file that ends inside its segments.
TEST(JpegDetection, ResolutionTracesAndTheTruncationLog) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string dir = Dir();
  const std::string src = dir + "/dpi.ppm", jpg = dir + "/dpi.jpg";
  WritePicture(src, 24, 16, 3);
  ASSERT_EQ(std::system(("cjpeg -outfile " + jpg + " " + src).c_str()), 0);
  std::vector<std::uint8_t> f = Slurp(jpg);
  ASSERT_TRUE(f.size() > 20 && f[2] == 0xFF && f[3] == 0xE0);  // the JFIF segment, taken out
  f.erase(f.begin() + 2, f.begin() + 4 + (f[4] << 8 | f[5]));
  const std::string bare = dir + "/dpi_bare.jpg", cut = dir + "/dpi_cut.jpg";
  std::ofstream(bare, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), 300);
  struct Case {
    const char* selection;
    const char* file;
    const char* line;  // a resolution decision at level 4, the truncation a log line
  } cases[] = {{"", "bare", "JFIF_TFTD::ImageInfo - Used default 72 DPI\n"},
               {"dpi=150", "bare", "JFIF_TFTD::ImageInfo - Forced 150 DPI\n"},
               {"dpi=0x20", "bare", "JFIF_TFTD::ImageInfo - Forced 32 DPI\n"},
               {"dpi=undefined", "bare", "JFIF_TFTD::ImageInfo - Forced undefined DPI\n"},
               {"dpi=many", "bare", "JFIF_TFTD::ImageInfo - Forced invalid DPI, used default 72 DPI\n"},
               {"", "cut", "JFIF_TFTD: Unexpected end of file - probably corrupted file!\n"}};
  for (const Case& c : cases) {
    for (const int level : {4, 16}) {
      SCOPED_TRACE(std::string(c.selection) + " " + c.file + " at " + std::to_string(level));
      const std::string path = std::string(c.file) == "bare" ? bare : cut;
      const std::vector<std::uint8_t> bytes = Slurp(path);
      IOB_TImageTicket t;
      t.File = Url(path);
      t.SetFileInformation(t.File, IOB_GetFileInfo(t.File));
      t.InternalInfo.Set("version", QX_TAny(QX_TInt32{IOB_TImageTicket::kVersion}));
      IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(std::min<std::size_t>(bytes.size(), 256)), 0);
      setenv("QX_DEBUG_FLAGS", "1024", 1);
      setenv("QX_DEBUG_LEVEL", std::to_string(level).c_str(), 1);
      LWQ_ReloadTraceFilter();
      g_lines.clear();
      const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&Keep, &Keep, nullptr});
      {
        JFIF_TFTD plugin{QX_TString(c.selection)};
        plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7);
      }
      LWQ_SetMessageSinks(old);
      unsetenv("QX_DEBUG_FLAGS");
      unsetenv("QX_DEBUG_LEVEL");
      LWQ_ReloadTraceFilter();
      EXPECT_EQ(Seen("JFIF_TFTD::JFIF_TFTD(this="), 1);
      EXPECT_EQ(Seen("JFIF_TFTD::ImageInfo(this="), level >= 16 ? 1 : 0);
      // Log lines pass whatever the level; the resolution decisions are traced from level 4.
      EXPECT_EQ(Seen(c.line), 1);
    }
  }
}

}  // namespace

namespace {
// A cjpeg file whose JFIF segment is taken out, with a Photoshop block giving 150 pixels per
// inch placed before its frame header or after it.
std::string PhotoshopResolutionJpeg(bool afterFrame) {
  std::vector<std::uint8_t> thumbnail;
  std::size_t at = 0;
  std::vector<std::uint8_t> f = Slurp(WritePhotoshopJpeg(thumbnail, at));
  EXPECT_EQ(f[3], 0xE0);
  f.erase(f.begin() + 2, f.begin() + 4 + (f[4] << 8 | f[5]));
  EXPECT_EQ(f[3], 0xED);
  const std::size_t length = 2 + (std::size_t{f[4]} << 8 | f[5]);
  std::vector<std::uint8_t> segment(f.begin() + 2, f.begin() + 2 + static_cast<std::ptrdiff_t>(length));
  if (afterFrame) {
    f.erase(f.begin() + 2, f.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    std::size_t i = 2;
    while (f[i + 1] != 0xC0) i += 2 + (std::size_t{f[i + 2]} << 8 | f[i + 3]);
    i += 2 + (std::size_t{f[i + 2]} << 8 | f[i + 3]);
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(i), segment.begin(), segment.end());
  }
  const std::string out = Dir() + (afterFrame ? "/ps_after_frame.jpg" : "/ps_before_frame.jpg");
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return out;
}
}  // namespace

// Without a JFIF segment the resolution comes from the Photoshop block found before the frame
// header; a block behind the frame header is not searched for, and the default 72 applies. The
// marker walk and djpeg read both files.
TEST(JpegPhotoshop, ResolutionComesFromTheBlockBeforeTheFrame) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  for (const bool after : {false, true}) {
    SCOPED_TRACE(after ? "block after the frame header" : "block before the frame header");
    const std::string path = PhotoshopResolutionJpeg(after);
    ASSERT_EQ(std::system(("djpeg -outfile " + Dir() + "/ps_frame.ppm " + path).c_str()), 0);
    const std::vector<std::uint8_t> bytes = Slurp(path);
    JFIF_TFileView view{bytes.data(), bytes.size()};
    JFIF_TMarkerScan found;
    EXPECT_EQ(JFIF_TFTD::FindPhotoshopResources(view, found), !after);
    EXPECT_EQ(found.width, 40u);
    EXPECT_EQ(found.height, 24u);
    const IOB_TImageTicket t = Detect(path);
    EXPECT_EQ(t.MeasurementUnits, 3);
    EXPECT_DOUBLE_EQ(t.HResolution, after ? 72.0 : 150.0);
    EXPECT_DOUBLE_EQ(t.VResolution, after ? 72.0 : 150.0);
    EXPECT_DOUBLE_EQ(t.HRealSize, 40 / (after ? 72.0 : 150.0));
  }
}

// A profile cjpeg embeds in one APP2 segment is named in the ticket with its place in the file:
// the bytes there are the profile file's.
TEST(JpegDetection, AnEmbeddedProfileIsGivenWithItsPlace) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string profile = "/usr/share/color/icc/sRGB.icc";
  if (!std::filesystem::exists(profile)) GTEST_SKIP() << "no " << profile;
  const std::string src = Dir() + "/icc.ppm", jpg = Dir() + "/icc.jpg", plain = Dir() + "/plain.jpg";
  WritePicture(src, 32, 16, 3);
  ASSERT_EQ(std::system(("cjpeg -icc " + profile + " -outfile " + jpg + " " + src).c_str()), 0);
  ASSERT_EQ(std::system(("cjpeg -outfile " + plain + " " + src).c_str()), 0);
  const IOB_TImageTicket t = Detect(jpg);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TAny* kind = t.ExtendedInfoDict->Find(QX_TString("CMSProfile"));
  ASSERT_NE(kind, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(kind->GetUTF8Text()), "ICC");
  const QX_TAny* place = t.ExtendedInfoDict->Find(QX_TString("CMSProfile.Tag"));
  ASSERT_NE(place, nullptr);
  const auto* tag = static_cast<const IOB_TTag*>(place->DynamicCast("IOB_TTag"));
  ASSERT_NE(tag, nullptr);
  const std::vector<std::uint8_t> file = Slurp(jpg), want = Slurp(profile);
  ASSERT_EQ(tag->Length(), want.size());
  ASSERT_LE(tag->Position() + tag->Length(), file.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + static_cast<std::ptrdiff_t>(tag->Position())));
  // The transfer hands over the region the tag names, read from the file: a ticket whose tag
  // names only the profile's 128-byte header gets those bytes, and the same buffer each time.
  {
    IOB_TImageTicket header = Detect(jpg);
    ASSERT_TRUE(header.ExtendedInfoDict);
    header.ExtendedInfoDict->Set("CMSProfile.Tag", QX_TAny(IOB_TTag(QX_TUInt64{tag->Position()}, QX_TUInt64{128})));
    JFIF_TFactory factory(header);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    ASSERT_NE(transfer, nullptr);
    IOB_IBuffer* region = transfer->CMSProfile();
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->Size(), 128u);
    EXPECT_EQ(std::memcmp(region->Data(), want.data(), 128), 0);
    EXPECT_EQ(transfer->CMSProfile(), region);
  }
  // A profile longer than one segment is spread over several: named, but given no one place;
  // the transfer hands over the whole profile, its pieces joined.
  const std::string large = "/usr/share/color/icc/ITULab.icc", spread = Dir() + "/icc_spread.jpg";
  if (std::filesystem::exists(large) && std::filesystem::file_size(large) > 65519) {
    ASSERT_EQ(std::system(("cjpeg -icc " + large + " -outfile " + spread + " " + src).c_str()), 0);
    const IOB_TImageTicket s = Detect(spread);
    ASSERT_TRUE(s.ExtendedInfoDict);
    EXPECT_NE(s.ExtendedInfoDict->Find(QX_TString("CMSProfile")), nullptr);
    EXPECT_EQ(s.ExtendedInfoDict->Find(QX_TString("CMSProfile.Tag")), nullptr);
    ACQ_TPipeFactory pipes(Url(spread), 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
    IOB_IBuffer* joined = transfer->CMSProfile();
    ASSERT_NE(joined, nullptr);
    const std::vector<std::uint8_t> whole = Slurp(large);
    ASSERT_EQ(joined->Size(), whole.size());
    EXPECT_EQ(std::memcmp(joined->Data(), whole.data(), whole.size()), 0);
  }
  // Without a profile neither key is written.
  const IOB_TImageTicket none = Detect(plain);
  ASSERT_TRUE(none.ExtendedInfoDict);
  EXPECT_EQ(none.ExtendedInfoDict->Find(QX_TString("CMSProfile")), nullptr);
  EXPECT_EQ(none.ExtendedInfoDict->Find(QX_TString("CMSProfile.Tag")), nullptr);
}

// The module's exception classes are registered under their names with their parents: the
// detection ones are plug-in failures, the acquisition and decoder ones have bases of their own.
// Those the module never raises can still be made by name and caught by their base.
TEST(JpegModule, ExceptionFamilyAndItsParents) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::pair<const char*, const char*> family[] = {{"JFIF_EFTD", "FTD_EPlugin"},
                                                        {"JFIF_EFTDInternal", "JFIF_EFTD"},
                                                        {"JFIF_EAcq", "QX_EException"},
                                                        {"JFIF_EAcqMaximum10MCUsExceeded", "JFIF_EAcq"},
                                                        {"JFIF_EAcqOnly8bitPrecisionSupported", "JFIF_EAcq"},
                                                        {"JFIF_EAcqOnlyBaselineDCTSequentialSupported", "JFIF_EAcq"},
                                                        {"JFIF_EAcqWrongImageType", "JFIF_EAcq"},
                                                        {"JFIF_ECodec", "QX_EException"},
                                                        {"JFIF_ECodec_BadHuffTable", "JFIF_ECodec"},
                                                        {"JFIF_ECodec_InsufficientData", "JFIF_ECodec"},
                                                        {"JFIF_ECodec_MemAllocError", "JFIF_ECodec"},
                                                        {"JFIF_ECodec_NoHuffTable", "JFIF_ECodec"},
                                                        {"JFIF_ECodec_UnsyncError", "JFIF_ECodec"}};
  for (const auto& [name, parent] : family) {
    SCOPED_TRACE(name);
    QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->GetParent(), nullptr);
    EXPECT_STREQ(info->GetParent()->GetName(), parent);
    std::unique_ptr<QX_TObject> made(info->CreateInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->CastByName(parent), nullptr);
    EXPECT_NE(made->CastByName("QX_EException"), nullptr);
  }
  EXPECT_THROW(IOG_RAISE(JFIF_EFTDInternal()), FTD_EPlugin);
  try {
    IOG_RAISE(JFIF_EAcqWrongImageType());
  } catch (const JFIF_EAcq& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("JFIF_EAcqWrongImageType"));
    EXPECT_EQ(e.CastByName("JFIF_ECodec"), nullptr);
    EXPECT_EQ(e.CastByName("FTD_EPlugin"), nullptr);
  }
}

// The text of a COM segment is the image's description, its bytes read in the 8-bit code page;
// of two comments (wrjpgcom appends the second after the first) the later one is kept.
TEST(JpegDetection, TheLastCommentIsTheDescription) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/com.ppm", plain = Dir() + "/com.jpg", one = Dir() + "/com_1.jpg";
  const std::string two = Dir() + "/com_2.jpg", text = Dir() + "/com.txt";
  WritePicture(src, 16, 8, 3);
  ASSERT_EQ(std::system(("cjpeg -outfile " + plain + " " + src).c_str()), 0);
  ASSERT_EQ(std::system(("wrjpgcom -comment 'first words' " + plain + " > " + one).c_str()), 0);
  std::ofstream(text, std::ios::binary) << "Gr\xFC\xDF"
                                           "e aus K\xF6ln";  // Latin-1 bytes
  ASSERT_EQ(std::system(("wrjpgcom -cfile " + text + " " + one + " > " + two).c_str()), 0);
  auto description = [](const IOB_TImageTicket& t) -> std::string {
    const QX_TAny* v = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("ImgDescription")) : nullptr;
    return v ? reinterpret_cast<const char*>(v->GetUTF8Text()) : "(none)";
  };
  EXPECT_EQ(description(Detect(plain)), "(none)");
  EXPECT_EQ(description(Detect(one)), "first words");
  EXPECT_EQ(description(Detect(two)), "Gr\u00FC\u00DFe aus K\u00F6ln");
}

namespace {
// A memory file that records the regions asked of it.
class CountingBuffer : public IOB_TMemoryRef {
 public:
  CountingBuffer(QX_TUInt32 size, const void* memory) : IOB_TMemoryRef(size, memory) {}
  const QX_TUInt8* GetRegion(QX_TUInt64 offset, QX_TUInt64 length) override {
    largest = std::max(largest, length);
    read += length;
    ++regions;
    return IOB_TMemoryRef::GetRegion(offset, length);
  }
  QX_TUInt64 largest = 0, read = 0, regions = 0;
};
}  // namespace

// The marker walk reads a file of several hundred KiB a region of at most 64 KiB at a time,
// every byte once, and finds what libjpeg's tools find in it: the frame's size and the comment
// behind the first 64 KiB. The resource search stops at the frame header.
TEST(JpegDetection, TheMarkerWalkReadsRegionsOfTheFile) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string dir = Dir();
  const std::string src = dir + "/large.ppm", jpg = dir + "/large.jpg", commented = dir + "/large_com.jpg";
  WritePicture(src, 640, 400, 3);
  ASSERT_EQ(std::system(("cjpeg -quality 100 -outfile " + jpg + " " + src).c_str()), 0);
  // wrjpgcom puts the comment after the frame header's tables, before the scan.
  ASSERT_EQ(std::system(("wrjpgcom -comment 'region walk' " + jpg + " > " + commented).c_str()), 0);
  std::vector<std::uint8_t> f = Slurp(commented);
  ASSERT_GT(f.size(), 3 * JFIF_TFileView::kRegion);
  CountingBuffer file(static_cast<QX_TUInt32>(f.size()), f.data());
  const JFIF_TFileView view(file, f.size());
  const JFIF_TMarkerScan s = JFIF_TFTD::ScanMarkers(view);
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.frameMarker, 0xC0);
  EXPECT_EQ(s.width, 640u);
  EXPECT_EQ(s.height, 400u);
  EXPECT_EQ(std::string(s.comment.begin(), s.comment.end()), "region walk");
  EXPECT_LE(file.largest, JFIF_TFileView::kRegion);
  EXPECT_GE(file.regions, f.size() / JFIF_TFileView::kRegion);
  EXPECT_LT(file.read, 2 * f.size());
  // The resource search reads the head of the file only.
  CountingBuffer head(static_cast<QX_TUInt32>(f.size()), f.data());
  JFIF_TMarkerScan found;
  EXPECT_FALSE(JFIF_TFTD::FindPhotoshopResources(JFIF_TFileView(head, f.size()), found));
  EXPECT_EQ(found.width, 640u);
  EXPECT_EQ(head.regions, 1u);
  // Detection through the file gives the same, with the comment as the description.
  const IOB_TImageTicket t = Detect(commented);
  EXPECT_EQ(t.NrColumns, 640u);
  EXPECT_EQ(t.NrRows, 400u);
  ASSERT_TRUE(t.ExtendedInfoDict);
  const QX_TAny* text = t.ExtendedInfoDict->Find(QX_TString("ImgDescription"));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(text->GetUTF8Text()), "region walk");
  for (const std::string& p : {src, jpg, commented}) std::filesystem::remove(p);
}

// The paths of a file are found by the resource search alone: a file cut short after its
// scan began (no end of image) still offers them, while its main image and thumbnail are refused.
TEST(JpegPhotoshop, PathsOfAFileWithoutItsEndAreFound) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  std::vector<std::uint8_t> thumbnail;
  std::size_t at = 0;
  const std::string path = WritePhotoshopJpeg(thumbnail, at);
  std::vector<std::uint8_t> file = Slurp(path);
  ASSERT_GT(file.size(), 2u);
  file.resize(file.size() - 2);  // without its EOI marker
  const std::string cut = Dir() + "/ps_cut.jpg";
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  IOB_TMemoryBuffer head(file.data(), static_cast<QX_TUInt32>(file.size()), 0);
  JFIF_TFTD plugin;
  IOB_TImageTicket main;
  main.File = Url(cut);
  EXPECT_EQ(plugin.ImageInfo(head, main, IOB_TImageTicket::kFullInfo, 0, 0x7F), 1);
  IOB_TImageTicket preview;
  preview.File = Url(cut);
  EXPECT_EQ(plugin.ImageInfo(head, preview, IOB_TImageTicket::kFullInfo, 1, 0x7F), 1);
  IOB_TImageTicket third;
  third.File = Url(cut);
  ASSERT_EQ(plugin.ImageInfo(head, third, IOB_TImageTicket::kFullInfo, 4, 0x7F), 0);
  EXPECT_EQ(third.ImageSubtype, 3);
  EXPECT_EQ(ACQ_IntegerOf(*third.ExtendedInfoDict->Find(QX_TString("PSD.MaskToShow"))), 2002);
  std::filesystem::remove(cut);
}

// Detection describes a file in a cleared ticket: nothing of an earlier description of another
// image stays in it.
TEST(JpegDetection, DescriptionStartsFromAClearedTicket) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/cleared.ppm", jpg = Dir() + "/cleared.jpg";
  WritePicture(src, 16, 8, 1);
  ASSERT_EQ(std::system(("cjpeg -grayscale -outfile " + jpg + " " + src).c_str()), 0);
  const std::vector<std::uint8_t> bytes = Slurp(jpg);
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  JFIF_TFTD plugin;
  IOB_TImageTicket t;
  t.File = Url(jpg);
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  t.ExtendedInfoDict->Set("PSD.MaskToShow", QX_TAny(QX_TInt32{2000}));
  t.ExtendedInfoDict->Set("Ink.Names", QX_TAny(QX_TString("stale")));
  t.NrInks = 7;
  ASSERT_EQ(plugin.ImageInfo(head, t, IOB_TImageTicket::kFullInfo, 0, 7), 0);
  EXPECT_EQ(t.NrInks, 0);
  EXPECT_EQ(t.ChannelEncoding, 6);
  ASSERT_TRUE(t.ExtendedInfoDict);
  EXPECT_FALSE(t.ExtendedInfoDict->HasKey("PSD.MaskToShow"));
  EXPECT_FALSE(t.ExtendedInfoDict->HasKey("Ink.Names"));
  for (const std::string& p : {src, jpg}) std::filesystem::remove(p);
}

// The producer takes its plane layout from the ticket's "NrPlanes" and "BitsPerPlane": a ticket
// without either is refused with the ticket's missing-key error, one with other bits refused as
// a ticket the decoder cannot serve.
TEST(JpegProducer, ThePlaneLayoutComesFromTheTicket) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/layout.ppm", jpg = Dir() + "/layout.jpg";
  WritePicture(src, 12, 9, 3);
  ASSERT_EQ(std::system(("cjpeg -outfile " + jpg + " " + src).c_str()), 0);
  const IOB_TImageTicket detected = Detect(jpg);
  ASSERT_TRUE(detected.ExtendedInfoDict);
  for (const char* missing : {"NrPlanes", "BitsPerPlane"}) {
    SCOPED_TRACE(missing);
    JFIF_TFactory factory(detected);
    IOB_TImageTicket& t = const_cast<IOB_TImageTicket&>(factory.Ticket());
    ASSERT_TRUE(t.ExtendedInfoDict->HasKey(missing));
    t.ExtendedInfoDict->Remove(missing);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request)), IOB_EImageTicketKeyNotFound);
  }
  JFIF_TFactory factory(detected);
  IOB_TImageTicket& t = const_cast<IOB_TImageTicket&>(factory.Ticket());
  t.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TUInt8{16}));
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request)), ACQ_EProducerInvalidImageTicket);
  // The ticket as detected is read.
  t.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TUInt8{8}));
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  EXPECT_EQ(transfer->PlaneInfo()->Count(), 3);
}

// A detection asked only for the file type still runs the plug-in: the JFIF version is in the
// ticket, and a file that is no JPEG past its first bytes is not taken for one.
TEST(JpegDetection, TheFileTypeLevelIsThePluginsAnswer) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/level2.ppm", jpg = Dir() + "/level2.jpg";
  WritePicture(src, 8, 8, 3);
  ASSERT_EQ(std::system(("cjpeg -outfile " + jpg + " " + src).c_str()), 0);
  const std::vector<std::uint8_t> bytes = Slurp(jpg);
  ASSERT_EQ(std::memcmp(bytes.data() + 6, "JFIF", 5), 0);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(jpg), IOB_TImageTicket::kFileType, 7);
  const IOB_TImageTicket& t = *proxy.GetTicket(proxy.CurrentIndex());
  EXPECT_EQ(std::string(t.FileFormat.ToUTF8()), "JPEG");
  EXPECT_EQ(std::string(t.FileFormatVersion.ToUTF8()), std::to_string(bytes[11]) + "." + std::to_string(bytes[12]));
  EXPECT_EQ(t.FillLevel, IOB_TImageTicket::kFileType);
}

// On a Pixel-unit image a requested resolution turns the real sizes into inches; it may be given
// as any number, and one that is no positive number cannot be met.
TEST(JpegProducer, ARequestedResolutionSizesAPixelImageInInches) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__());
  const std::string src = Dir() + "/ppi.ppm", jpg = Dir() + "/ppi.jpg";
  WritePicture(src, 30, 12, 3);
  ASSERT_EQ(std::system(("cjpeg -outfile " + jpg + " " + src).c_str()), 0);
  const IOB_TImageTicket detected = Detect(jpg);
  ASSERT_EQ(detected.MeasurementUnits, 0);  // cjpeg's JFIF density is an aspect ratio
  JFIF_TFactory factory(detected);
  EXPECT_EQ(factory.PixelDataFlags().canflags & ACQ_cCanPPI, ACQ_cCanPPI);
  const QX_TAny given[] = {QX_TAny(QX_TDouble{300.0}), QX_TAny(QX_TInt32{300}), QX_TAny(QX_TUInt32{300})};
  for (const QX_TAny& ppi : given) {
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    request.parameters.Set("PPI", ppi);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    EXPECT_EQ(transfer->DataInfo()->units, 3);
    EXPECT_DOUBLE_EQ(transfer->ImageInfo()->vrealsize, detected.VRealSize / 300.0);
    EXPECT_DOUBLE_EQ(transfer->ImageInfo()->hrealsize, detected.HRealSize / 300.0);
  }
  const QX_TAny refused[] = {QX_TAny(QX_TDouble{0.0}), QX_TAny(QX_TInt32{-5}), QX_TAny("300")};
  for (const QX_TAny& ppi : refused) {
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    request.parameters.Set("PPI", ppi);
    EXPECT_THROW(std::unique_ptr<ACQ_TPixelDataTransfer>(factory.PixelData(request)),
                 ACQ_EProducerCannotSetRequestedParameters);
  }
}
