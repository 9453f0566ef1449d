// The composites of the other Photoshop colour modes, 16-bit layers and raw thumbnails through
// the module's factory. ImageMagick writes the bitmap, indexed, grayscale, CMYK and 16-bit layer
// documents; Lab, multichannel and duotone documents are ImageMagick's with the mode (and, for
// duotone, the colour-mode data) replaced, and ImageMagick decodes every one of them as the
// reference.
#include <psd/psd_acq.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Dir() {
  // One folder per process: ctest runs these tests side by side, and they share file names.
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/psdmodes_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// A picture with every byte value in its planes.
std::string Picture(const std::string& name, int w, int h, int seed) {
  const std::string ppm = Dir() + "/" + name + ".ppm";
  std::ofstream out(ppm, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) out.put(static_cast<char>((x * (5 + k) + y * seed + k * 60 + ((x * y) & 7)) & 0xFF));
  return ppm;
}

std::string Magick(const std::string& name, const std::string& input, const std::string& options) {
  const std::string psd = Dir() + "/" + name + ".psd";
  EXPECT_EQ(std::system(("convert " + input + " " + options + " " + psd).c_str()), 0);
  return psd;
}

std::vector<std::uint8_t> Peer(const std::string& image, const std::string& options, const std::string& raw) {
  const std::string out = Dir() + "/peer.raw";
  EXPECT_EQ(std::system(("convert '" + image + "' " + options + " " + raw + ":" + out).c_str()), 0);
  return Slurp(out);
}

// A grayscale document (no colour-mode data) made a duotone one of two inks: "Warm" with the
// straight curve, "Cool" with the reversed one (13 points of which only the ends are set).
std::string WarmCoolDuotone(const std::vector<std::uint8_t>& gray, const std::string& name) {
  std::vector<std::uint8_t> duo(304 + 28 * 2, 0);
  Put16(duo, 2, 2);
  for (int i = 0; i < 2; ++i) {
    const char* ink = i == 0 ? "Warm" : "Cool";
    duo[44 + 64 * i] = 4;
    std::copy(ink, ink + 4, duo.begin() + 45 + 64 * i);
    const std::size_t curve = 300 + 28 * static_cast<std::size_t>(i);
    for (int k = 0; k < 13; ++k) Put16(duo, curve + 2 * k, 0xFFFF);
    Put16(duo, curve, i == 0 ? 0 : 1000);
    Put16(duo, curve + 24, i == 0 ? 1000 : 0);
  }
  std::vector<std::uint8_t> file(gray.begin(), gray.begin() + 26);
  file[25] = 8;
  file.resize(30);
  Put32(file, 26, static_cast<std::uint32_t>(duo.size()));
  file.insert(file.end(), duo.begin(), duo.end());
  file.insert(file.end(), gray.begin() + 30, gray.end());
  const std::string psd = Dir() + "/" + name + ".psd";
  Spit(psd, file);
  return psd;
}

// The composite ticket and, through the pipe, every row of every plane.
struct Decoded {
  QX_TInt32 encoding = -1, subtype = 0;
  QX_TUInt32 rows = 0;
  std::vector<std::vector<std::uint8_t>> planes;  // plane -> rows x bytes
  std::vector<std::uint8_t> palette;              // 256 x RGB for indexed composites
  std::size_t rowBytes = 0;
};

Decoded Decode(const std::string& psd, std::size_t rowBytes) {
  Decoded d;
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
  const IOB_TImageTicket* t = proxy.GetTicket(0);
  EXPECT_NE(t, nullptr);
  if (!t) return d;
  d.encoding = t->ChannelEncoding;
  d.subtype = t->ImageSubtype;
  d.rowBytes = rowBytes;
  EXPECT_EQ(std::string(t->ImageProcessor.ToUTF8()), "PSD_TFactory");
  ACQ_TPipeFactory pipes(Url(psd), 1);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
  ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
  const QX_TUInt16 n = transfer->PlaneInfo()->Count();
  d.planes.resize(n);
  if (ACQ_TPaletteInfo* palette = transfer->PaletteInfo(); palette && palette->HasColorTable())
    for (QX_TUInt32 i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) d.palette.push_back(palette->GetColor(i)[c]);
  ACQ_TBufferList* list = nullptr;
  while (transfer->GetNext(list)) {
    ++d.rows;
    for (QX_TUInt16 p = 0; p < n; ++p) d.planes[p].insert(d.planes[p].end(), (*list)[p], (*list)[p] + rowBytes);
  }
  delete list;
  return d;
}

class PsdModes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__()); }
};

TEST_F(PsdModes, BitmapIsOneBitInkAsStored) {
  const int w = 37, h = 9;
  for (const char* compress : {"None", "RLE"}) {
    SCOPED_TRACE(compress);
    const std::string psd = Magick(std::string("bitmap_") + compress, Picture("bm", w, h, 13),
                                   std::string("-colorspace Gray -depth 1 -type Bilevel -compress ") + compress);
    ASSERT_EQ(Slurp(psd)[25], 0);  // ImageMagick wrote a bitmap document
    const std::vector<std::uint8_t> peer = Peer(psd + "[0]", "-depth 8", "gray");
    ASSERT_EQ(peer.size(), std::size_t{w} * h);
    const Decoded d = Decode(psd, (w + 7) / 8);
    EXPECT_EQ(d.encoding, 1);
    EXPECT_EQ(d.subtype, 2);
    ASSERT_EQ(d.planes.size(), 1u);
    ASSERT_EQ(d.rows, static_cast<QX_TUInt32>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool ink = (d.planes[0][static_cast<std::size_t>(y) * d.rowBytes + x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(ink, peer[static_cast<std::size_t>(y) * w + x] == 0) << "row " << y << " column " << x;
      }
  }
}

TEST_F(PsdModes, IndexedIsPaletteNumbersWithThePalette) {
  const int w = 23, h = 11;
  // This ImageMagick cannot read its own indexed documents back: the reference is the picture
  // itself, of 30 colours, that ImageMagick turns into a palette document.
  const std::string picture = Dir() + "/ix.ppm", options = "-type Palette";
  {
    std::ofstream out(picture, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int k = (x + 3 * y) % 30;
        out.put(static_cast<char>(k * 8)).put(static_cast<char>(255 - k * 5)).put(static_cast<char>(k * k % 256));
      }
  }
  const std::string psd = Magick("indexed", picture, options + " -compress None");
  ASSERT_EQ(Slurp(psd)[25], 2);
  const std::vector<std::uint8_t> peer = Peer(picture, options + " -depth 8", "rgb");
  ASSERT_EQ(peer.size(), std::size_t{w} * h * 3);
  const Decoded d = Decode(psd, w);
  EXPECT_EQ(d.encoding, 3);
  ASSERT_EQ(d.planes.size(), 1u);
  ASSERT_EQ(d.palette.size(), 768u);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(d.palette[d.planes[0][i] * 3u + c], peer[i * 3 + c]) << "pixel " << i;
}

// The mode byte of an ImageMagick document replaced: the same channels read as another mode.
std::string Remoded(const std::string& from, const std::string& name, std::uint8_t mode) {
  std::vector<std::uint8_t> b = Slurp(from);
  b[25] = mode;
  const std::string to = Dir() + "/" + name + ".psd";
  Spit(to, b);
  return to;
}

TEST_F(PsdModes, LabAndMultichannelAreTheirChannelsAsInk) {
  const int w = 19, h = 7;
  const std::string rgb = Magick("lab_src", Picture("lab", w, h, 9), "-type TrueColor -compress RLE");
  const std::string lab = Remoded(rgb, "lab", 9);
  // ImageMagick keeps a Lab document's bytes as they are when told the samples are plain.
  const std::vector<std::uint8_t> labPeer = Peer(lab + "[0]", "-set colorspace sRGB -depth 8", "rgb");
  ASSERT_EQ(labPeer.size(), std::size_t{w} * h * 3);
  const Decoded l = Decode(lab, w);
  EXPECT_EQ(l.encoding, 12);
  ASSERT_EQ(l.planes.size(), 3u);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(l.planes[c][i], 255 - labPeer[i * 3 + c]) << "pixel " << i;

  // A CMYK document read as four unnamed channels: the ink amounts ImageMagick gives for CMYK.
  const std::string cmyk = Magick("mc_src", Picture("mc", w, h, 4), "-colorspace CMYK -depth 8 -compress RLE");
  const std::vector<std::uint8_t> inkPeer = Peer(cmyk + "[0]", "-depth 8", "cmyk");
  ASSERT_EQ(inkPeer.size(), std::size_t{w} * h * 4);
  const Decoded m = Decode(Remoded(cmyk, "multichannel", 7), w);
  EXPECT_EQ(m.encoding, 0);
  ASSERT_EQ(m.planes.size(), 4u);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(m.planes[c][i], inkPeer[i * 4 + c]) << "pixel " << i;
}

TEST_F(PsdModes, DuotoneInksComeFromTheGrayThroughTheirCurves) {
  const int w = 17, h = 6;
  const std::string gray =
      Magick("duo_src", Picture("duo", w, h, 7), "-colorspace Gray -type Grayscale -depth 8 -compress RLE");
  std::vector<std::uint8_t> b = Slurp(gray);
  ASSERT_EQ(Be32(b, 26), 0u);  // ImageMagick writes no colour-mode data for grayscale
  const std::string psd = WarmCoolDuotone(b, "duotone");
  // ImageMagick reads a duotone document as its gray channel.
  const std::vector<std::uint8_t> peer = Peer(psd + "[0]", "-depth 8", "gray");
  ASSERT_EQ(peer.size(), std::size_t{w} * h);
  const Decoded d = Decode(psd, w);
  EXPECT_EQ(d.encoding, 16);
  ASSERT_EQ(d.planes.size(), 2u);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    const int ink = 255 - peer[i];
    ASSERT_EQ(d.planes[0][i], ink) << "pixel " << i;
    ASSERT_EQ(d.planes[1][i], 255 - ink) << "pixel " << i;
  }
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
  const QX_TAny* names = proxy.GetTicket(0)->ExtendedInfoDict->Find(QX_TString("Ink.Names"));
  ASSERT_NE(names, nullptr);
  const auto* list = static_cast<const QX_TArray*>(names->DynamicCast("QX_TArray"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  const auto* first = static_cast<const QX_TString*>((*list)[list->GetLowerBound()].DynamicCast("QX_TString"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->ToUTF8()), "Warm");
}

// ImageMagick's layered grey document made a duotone one of two inks ("Warm" with the straight
// curve, "Cool" with the reversed one): each layer is offered and delivers its gray through
// both curves, as ink, like the composite.
TEST_F(PsdModes, DuotoneLayersGoThroughTheCurvesOfTheirInks) {
  const int w = 13, h = 5;
  const std::string big = Picture("duolayer_big", 2 * w, 2 * h, 5), small = Picture("duolayer", w, h, 3);
  const std::string gray =
      Magick("duolayers_src", big + " " + big + " " + small, "-colorspace Gray -type Grayscale -depth 8 -compress RLE");
  std::vector<std::uint8_t> b = Slurp(gray);
  ASSERT_EQ(b[25], 1);         // grayscale
  ASSERT_EQ(Be32(b, 26), 0u);  // no colour-mode data
  const std::string psd = WarmCoolDuotone(b, "duolayers");
  // The second layer's gray channel as ImageMagick reads it (image 2 of the grey document, whose
  // channel data the duotone one holds unchanged).
  const std::vector<std::uint8_t> peer = Peer(gray + "[2]", "-depth 8", "gray");
  ASSERT_EQ(peer.size(), std::size_t{w} * h);

  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 0x7F);
  const IOB_TImageTicket* layer = nullptr;
  for (QX_TUInt32 i = 0; i < proxy.Tickets().GetCount(); ++i) {
    const IOB_TImageTicket* t = proxy.GetTicket(i);
    const QX_TAny* shown =
        t && t->ExtendedInfoDict ? t->ExtendedInfoDict->Find(QX_TString("PSD.LayerToShow")) : nullptr;
    if (shown && ACQ_IntegerOf(*shown) == 1) layer = t;
  }
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->ChannelEncoding, 16);
  EXPECT_EQ(layer->NrInks, 2);
  ASSERT_EQ(std::string(layer->ImageProcessor.ToUTF8()), "PSD_TFactory");
  ASSERT_EQ(layer->NrColumns, static_cast<QX_TUInt32>(w));
  PSD_TFactory factory(*layer);
  ACQ_ProducerRequest request;
  ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
  std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
  ASSERT_GE(transfer->PlaneInfo()->Count(), 2);
  ACQ_TBufferList* list = nullptr;
  int y = 0;
  for (; transfer->GetNext(list); ++y)
    for (int x = 0; x < w; ++x) {
      const int ink = 255 - peer[static_cast<std::size_t>(y) * w + x];
      ASSERT_EQ((*list)[0][x], ink) << "row " << y << " column " << x;
      ASSERT_EQ((*list)[1][x], 255 - ink) << "row " << y << " column " << x;
    }
  EXPECT_EQ(y, h);
  delete list;
}

// Grayscale and RGB documents with merged transparency (ImageMagick writes a negative layer
// count and the alpha after the colour channels): the composite comes with its alpha last,
// marked premultiplied, the colours as ink amounts and the alpha as stored. ImageMagick reads
// a grey document's merged data as stored, but blends RGB colours of partial alpha on reading,
// so of RGB only the alpha is compared.
TEST_F(PsdModes, MergedTransparencyIsTheCompositesAlpha) {
  const int w = 13, h = 7;
  struct Case {
    const char* name;
    const char* options;
    const char* raw;
    int colours;
    QX_TInt32 encoding;
  } cases[] = {{"gray_alpha", "-type GrayscaleAlpha", "graya", 1, 8},
               {"rgb_alpha", "-type TrueColorAlpha", "rgba", 3, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = Picture(c.name, w, h, 9);
    const std::string alpha = Dir() + "/" + c.name + "_a.png";
    ASSERT_EQ(std::system(("convert " + picture + " \\( -size " + std::to_string(w) + "x" + std::to_string(h) +
                           " gradient:white-black \\) -alpha off -compose CopyOpacity -composite " + alpha)
                              .c_str()),
              0);
    const std::string psd = Magick(c.name, alpha, std::string(c.options) + " -depth 8 -compress RLE");
    const std::vector<std::uint8_t> peer = Peer(psd + "[0]", "-depth 8", c.raw);
    const std::size_t n = std::size_t{w} * h, stride = static_cast<std::size_t>(c.colours) + 1;
    ASSERT_EQ(peer.size(), n * stride);
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
    ASSERT_NE(proxy.GetTicket(0), nullptr);
    EXPECT_EQ(proxy.GetTicket(0)->AlphaPlane, 2);
    const Decoded d = Decode(psd, w);
    EXPECT_EQ(d.encoding, c.encoding);
    ASSERT_EQ(d.planes.size(), stride);
    for (std::size_t i = 0; i < n; ++i) {
      for (int k = 0; k < c.colours && c.colours == 1; ++k)
        ASSERT_EQ(d.planes[k][i], 255 - peer[i * stride + k]) << "pixel " << i;
      ASSERT_EQ(d.planes[c.colours][i], peer[i * stride + c.colours]) << "alpha of pixel " << i;
    }
  }
}

// ImageMagick's grey document with merged transparency, given a spot channel (a third channel
// of raw data, its name and its display information of kind 2): the grey ink comes divided by
// the alpha (normal alpha), the spot follows it as a named ink, the alpha stays last.
TEST_F(PsdModes, MergedTransparencyWithASpotChannel) {
  const int w = 13, h = 7;
  const std::string picture = Picture("ga_spot", w, h, 5);
  const std::string alpha = Dir() + "/ga_spot_a.png";
  ASSERT_EQ(std::system(("convert " + picture +
                         " -colorspace Gray \\( -size 13x7 gradient:white-gray30 \\) -alpha off "
                         "-compose CopyOpacity -composite " +
                         alpha)
                            .c_str()),
            0);
  const std::string im = Magick("ga_spot_src", alpha, "-type GrayscaleAlpha -depth 8 -compress None");
  const std::vector<std::uint8_t> peer = Peer(im + "[0]", "-depth 8", "graya");
  const std::size_t n = std::size_t{w} * h;
  ASSERT_EQ(peer.size(), n * 2);
  std::vector<std::uint8_t> b = Slurp(im);
  ASSERT_EQ(b[13], 2);  // gray and the merged transparency
  std::size_t at = 26;
  at += 4 + Be32(b, at);
  const std::size_t resources = at;
  const std::uint32_t resourceLength = Be32(b, at);
  // The spot's name (1006) and display information (1007: colour space, colour, opacity, kind 2).
  std::vector<std::uint8_t> extra = {'8', 'B', 'I',  'M',  0x03, 0xEE, 0,    0,    0,    0,    0, 8,   6, 'S', 'p', 'o',
                                     't', ' ', 'A',  0,    '8',  'B',  'I',  'M',  0x03, 0xEF, 0, 0,   0, 0,   0,   14,
                                     0,   2,   0xCC, 0xCC, 0x19, 0x99, 0xFF, 0xFF, 0xE6, 0x65, 0, 100, 2, 0};
  std::vector<std::uint8_t> file(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(resources + 4));
  file[13] = 3;
  Put32(file, resources, resourceLength + static_cast<std::uint32_t>(extra.size()));
  file.insert(file.end(), b.begin() + static_cast<std::ptrdiff_t>(resources + 4),
              b.begin() + static_cast<std::ptrdiff_t>(resources + 4 + resourceLength));
  file.insert(file.end(), extra.begin(), extra.end());
  file.insert(file.end(), b.begin() + static_cast<std::ptrdiff_t>(resources + 4 + resourceLength), b.end());
  ASSERT_EQ(file[file.size() - 2 * n - 2], 0);  // raw composite data
  // The spot, stored as light: ink in the left half.
  std::vector<std::uint8_t> spot(n);
  for (std::size_t i = 0; i < n; ++i) spot[i] = static_cast<std::uint8_t>(i % w < 6 ? 255 - 180 : 255);
  file.insert(file.end(), spot.begin(), spot.end());
  const std::string psd = Dir() + "/ga_spot.psd";
  Spit(psd, file);

  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  EXPECT_EQ(proxy.GetTicket(0)->AlphaPlane, 1);
  EXPECT_EQ(proxy.GetTicket(0)->NrInks, 2);
  const Decoded d = Decode(psd, w);
  EXPECT_EQ(d.encoding, 16);
  ASSERT_EQ(d.planes.size(), 3u);
  int divided = 0;  // pixels whose amount the alpha changed
  for (std::size_t i = 0; i < n; ++i) {
    const int ink = 255 - peer[i * 2], a = peer[i * 2 + 1];
    const int expected = ink == 0 ? 0 : ink < a ? (ink * 510 + a) / (2 * a) : 255;
    divided += expected != ink;
    ASSERT_EQ(d.planes[0][i], expected) << "pixel " << i;
    ASSERT_EQ(d.planes[1][i], i % w < 6 ? 180 : 0) << "spot of pixel " << i;
    ASSERT_EQ(d.planes[2][i], a) << "alpha of pixel " << i;
  }
  EXPECT_GT(divided, static_cast<int>(n / 4));
}

// A grey page with one spot colour rendered by mutool into a Photoshop file, made a duotone
// document of one ink with the straight curve: the duotone ink is the gray as ImageMagick
// decodes it, as ink, and the spot channel follows as a named ink holding 70 % where painted.
TEST_F(PsdModes, DuotoneWithASpotChannel) {
  const std::string ps = Dir() + "/duospot.ps", pdf = Dir() + "/duospot.pdf", gray = Dir() + "/duospot_gray.psd";
  {
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [60 40] >> setpagedevice\n0.3 setgray 0 0 60 40 rectfill\n"
           "[/Separation (Spot A) /DeviceCMYK { pop 0.2 0.9 0 0.1 }] setcolorspace 0.7 setcolor 5 5 30 20 rectfill\n"
           "showpage\n";
  }
  ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + pdf + " " + ps).c_str()), 0);
  ASSERT_EQ(std::system(("mutool draw -q -r 36 -c gray -O 2 -o " + gray + " " + pdf + " 2>/dev/null").c_str()), 0);
  std::vector<std::uint8_t> b = Slurp(gray);
  ASSERT_GT(b.size(), 30u);
  ASSERT_EQ(b[25], 1);  // grayscale
  ASSERT_EQ(b[13], 2);  // gray and the spot
  ASSERT_EQ(Be32(b, 26), 0u);
  const int w = static_cast<int>(Be32(b, 18)), h = static_cast<int>(Be32(b, 14));
  std::vector<std::uint8_t> duo(304 + 28, 0);
  Put16(duo, 2, 1);
  duo[44] = 4;
  std::copy_n("Warm", 4, duo.begin() + 45);
  for (int k = 0; k < 13; ++k) Put16(duo, 300 + 2 * k, 0xFFFF);
  Put16(duo, 300, 0);
  Put16(duo, 324, 1000);
  std::vector<std::uint8_t> file(b.begin(), b.begin() + 26);
  file[25] = 8;
  file.resize(30);
  Put32(file, 26, static_cast<std::uint32_t>(duo.size()));
  file.insert(file.end(), duo.begin(), duo.end());
  file.insert(file.end(), b.begin() + 30, b.end());
  const std::string psd = Dir() + "/duospot.psd";
  Spit(psd, file);
  // mutool counts the padding of its channel names in their resource: the grey document
  // still has one spot channel, not a second one without a name.
  {
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(gray), IOB_TImageTicket::kFullInfo, 7);
    ASSERT_NE(proxy.GetTicket(0), nullptr);
    EXPECT_EQ(proxy.GetTicket(0)->NrInks, 2);
    EXPECT_EQ(std::string(proxy.GetTicket(0)->ImageProcessor.ToUTF8()), "PSD_TFactory");
  }
  const std::vector<std::uint8_t> peer = Peer(gray + "[0]", "-depth 8", "gray");
  ASSERT_EQ(peer.size(), std::size_t(w) * h);
  const Decoded d = Decode(psd, static_cast<std::size_t>(w));
  EXPECT_EQ(d.encoding, 16);
  ASSERT_EQ(d.planes.size(), 2u);
  for (std::size_t i = 0; i < peer.size(); ++i) ASSERT_EQ(d.planes[0][i], 255 - peer[i]) << "pixel " << i;
  // The spot: painted in the middle, not at the corner.
  EXPECT_NEAR(d.planes[1][std::size_t(h / 2 + 2) * w + w / 3], 0.7 * 255, 1.5);
  EXPECT_EQ(d.planes[1][0], 0);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 7);
  const QX_TAny* names = proxy.GetTicket(0)->ExtendedInfoDict->Find(QX_TString("Ink.Names"));
  ASSERT_NE(names, nullptr);
  const auto* list = static_cast<const QX_TArray*>(names->DynamicCast("QX_TArray"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  const auto* second = static_cast<const QX_TString*>((*list)[list->GetLowerBound() + 1].DynamicCast("QX_TString"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second->ToUTF8()), "Spot A");
}

// The grey page with a spot colour of mutool, widened to 16 bits a sample (v x 257: mutool writes
// its channels uncompressed) and made a duotone document of one ink with the straight curve: the
// duotone ink and the spot narrow back to mutool's 8-bit samples, as ink.
TEST_F(PsdModes, SixteenBitDuotoneWithASpotChannel) {
  const std::string ps = Dir() + "/duospot16.ps", pdf = Dir() + "/duospot16.pdf", gray = Dir() + "/duospot16_gray.psd";
  {
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [60 40] >> setpagedevice\n0.3 setgray 0 0 60 40 rectfill\n"
           "[/Separation (Spot A) /DeviceCMYK { pop 0.2 0.9 0 0.1 }] setcolorspace 0.7 setcolor 5 5 30 20 rectfill\n"
           "showpage\n";
  }
  ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + pdf + " " + ps).c_str()), 0);
  ASSERT_EQ(std::system(("mutool draw -q -r 36 -c gray -O 2 -o " + gray + " " + pdf + " 2>/dev/null").c_str()), 0);
  const std::vector<std::uint8_t> b = Slurp(gray);
  ASSERT_GT(b.size(), 30u);
  ASSERT_EQ(b[13], 2);  // gray and the spot
  ASSERT_EQ(b[23], 8);
  const std::uint32_t w = Be32(b, 18), h = Be32(b, 14);
  // The sections up to the image data, and its compression (0: raw).
  std::size_t at = 26;
  at += 4 + Be32(b, at);  // colour-mode data (none)
  at += 4 + Be32(b, at);  // image resources
  at += 4 + Be32(b, at);  // layers and masks
  ASSERT_EQ(b[at], 0);
  ASSERT_EQ(b[at + 1], 0);
  const std::size_t data = at + 2;
  ASSERT_EQ(b.size() - data, std::size_t{2} * w * h);
  std::vector<std::uint8_t> duo(304 + 28, 0);
  Put16(duo, 2, 1);
  duo[44] = 4;
  std::copy_n("Warm", 4, duo.begin() + 45);
  for (int k = 0; k < 13; ++k) Put16(duo, 300 + 2 * k, 0xFFFF);
  Put16(duo, 300, 0);
  Put16(duo, 324, 1000);
  std::vector<std::uint8_t> file(b.begin(), b.begin() + 26);
  file[25] = 8;   // duotone
  file[23] = 16;  // 16 bits a sample
  file.resize(30);
  Put32(file, 26, static_cast<std::uint32_t>(duo.size()));
  file.insert(file.end(), duo.begin(), duo.end());
  file.insert(file.end(), b.begin() + 30, b.begin() + static_cast<std::ptrdiff_t>(data));
  for (std::size_t i = data; i < b.size(); ++i) {
    file.push_back(b[i]);  // v x 257, big-endian
    file.push_back(b[i]);
  }
  const std::string psd = Dir() + "/duospot16.psd";
  Spit(psd, file);
  const std::vector<std::uint8_t> peer = Peer(gray + "[0]", "-depth 8", "gray");
  ASSERT_EQ(peer.size(), std::size_t{w} * h);
  const Decoded d = Decode(psd, w);
  EXPECT_EQ(d.encoding, 16);
  ASSERT_EQ(d.planes.size(), 2u);
  for (std::size_t i = 0; i < peer.size(); ++i) ASSERT_EQ(d.planes[0][i], 255 - peer[i]) << "pixel " << i;
  // The spot as mutool wrote it (ink where painted), narrowed back from 16 bits.
  for (std::size_t i = 0; i < peer.size(); ++i) ASSERT_EQ(d.planes[1][i], 255 - b[data + w * h + i]) << "spot " << i;
  EXPECT_NEAR(d.planes[1][std::size_t(h / 2 + 2) * w + w / 3], 0.7 * 255, 1.5);
}

// A 16-bit duotone document: the gray narrowed to 8 bits as ImageMagick narrows it, then
// through each ink's curve; its planes are 8 bits.
TEST_F(PsdModes, SixteenBitDuotoneIsNarrowedBeforeItsCurves) {
  const int w = 19, h = 5;
  const std::string gray =
      Magick("duo16_src", Picture("duo16", w, h, 11), "-colorspace Gray -type Grayscale -depth 16 -compress RLE");
  std::vector<std::uint8_t> b = Slurp(gray);
  ASSERT_EQ(b[23], 16);
  ASSERT_EQ(Be32(b, 26), 0u);
  // One ink with the reversed curve (its ends only).
  std::vector<std::uint8_t> duo(304 + 28, 0);
  Put16(duo, 2, 1);
  duo[44] = 4;
  std::copy_n("Rust", 4, duo.begin() + 45);
  for (int k = 0; k < 13; ++k) Put16(duo, 300 + 2 * k, 0xFFFF);
  Put16(duo, 300, 1000);
  Put16(duo, 324, 0);
  std::vector<std::uint8_t> file(b.begin(), b.begin() + 26);
  file[25] = 8;
  file.resize(30);
  Put32(file, 26, static_cast<std::uint32_t>(duo.size()));
  file.insert(file.end(), duo.begin(), duo.end());
  file.insert(file.end(), b.begin() + 30, b.end());
  const std::string psd = Dir() + "/duotone16.psd";
  Spit(psd, file);
  // ImageMagick decodes the 16-bit samples; they are narrowed here as v * 255 / 65535 rounded.
  const std::vector<std::uint8_t> peer = Peer(psd + "[0]", "-depth 16 -endian LSB", "gray");
  ASSERT_EQ(peer.size(), std::size_t{w} * h * 2);
  const Decoded d = Decode(psd, w);
  EXPECT_EQ(d.encoding, 8);  // one ink: NamedIntensity
  ASSERT_EQ(d.planes.size(), 1u);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    const std::uint32_t v = peer[2 * i] | std::uint32_t{peer[2 * i + 1]} << 8;
    ASSERT_EQ(d.planes[0][i], (v + 128) / 257) << "pixel " << i;
  }
}

TEST_F(PsdModes, SixteenBitLayersComeAsEightBits) {
  const std::string a = Picture("l16a", 21, 8, 5), b = Picture("l16b", 6, 5, 17);
  const std::string psd = Dir() + "/layers16.psd";
  ASSERT_EQ(
      std::system(("convert " + a + " " + a + " " + b + " -depth 16 -type TrueColor -compress RLE " + psd).c_str()), 0);
  ASSERT_EQ(Slurp(psd)[23], 16);
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 0x7F);
  int seen = 0;
  for (QX_TUInt32 i = 0; i < proxy.Tickets().GetCount(); ++i) {
    const IOB_TImageTicket* t = proxy.GetTicket(i);
    const QX_TAny* shown =
        t && t->ExtendedInfoDict ? t->ExtendedInfoDict->Find(QX_TString("PSD.LayerToShow")) : nullptr;
    if (!shown) continue;
    const QX_TInt64 n = ACQ_IntegerOf(*shown);
    SCOPED_TRACE(n);
    ++seen;
    const std::vector<std::uint8_t> peer = Peer(psd + "[" + std::to_string(n + 1) + "]", "-depth 8", "rgb");
    ASSERT_EQ(peer.size(), std::size_t{t->NrColumns} * t->NrRows * 3);
    PSD_TFactory factory(*t);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    ASSERT_GE(transfer->PlaneInfo()->Count(), 3);
    EXPECT_EQ((*transfer->PlaneInfo())[0].nrbits, 8);
    ACQ_TBufferList* list = nullptr;
    QX_TUInt32 y = 0;
    for (; transfer->GetNext(list); ++y)
      for (QX_TUInt32 p = 0; p < 3; ++p)
        for (QX_TUInt32 x = 0; x < t->NrColumns; ++x)
          ASSERT_EQ((*list)[p][x], 255 - peer[(std::size_t{y} * t->NrColumns + x) * 3 + p])
              << "row " << y << " plane " << p << " column " << x;
    EXPECT_EQ(y, t->NrRows);
    delete list;
  }
  EXPECT_EQ(seen, 2);
}

// A raw RGB thumbnail resource (rows padded to four bytes) put into an ImageMagick document.
std::vector<std::uint8_t> WithThumbnail(const std::vector<std::uint8_t>& b, std::uint32_t tw, std::uint32_t th,
                                        std::uint32_t keepRows) {
  const std::uint32_t stride = (tw * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> res(12 + 28 + std::size_t{stride} * keepRows);
  std::copy_n("8BIM", 4, res.begin());
  Put16(res, 4, 1036);
  Put32(res, 8, static_cast<std::uint32_t>(res.size() - 12));
  Put32(res, 12 + 4, tw);
  Put32(res, 12 + 8, th);
  Put32(res, 12 + 12, stride);
  Put32(res, 12 + 16, stride * th);
  Put32(res, 12 + 20, stride * th);
  Put16(res, 12 + 24, 24);
  Put16(res, 12 + 26, 1);
  for (std::uint32_t y = 0; y < keepRows; ++y)
    for (std::uint32_t x = 0; x < tw * 3; ++x)
      res[40 + std::size_t{y} * stride + x] = static_cast<std::uint8_t>(x * 9 + y * 31);
  if (res.size() % 2) res.push_back(0);
  const std::size_t resources = 30 + Be32(b, 26);
  std::vector<std::uint8_t> out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(resources) + 4);
  Put32(out, resources, Be32(b, resources) + static_cast<std::uint32_t>(res.size()));
  out.insert(out.end(), res.begin(), res.end());
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(resources) + 4, b.end());
  return out;
}

TEST_F(PsdModes, RawThumbnailIsDeliveredFromItsOwnRows) {
  const std::string src = Magick("thumb_src", Picture("th", 30, 20, 3), "-type TrueColor -compress RLE");
  const std::vector<std::uint8_t> b = Slurp(src);
  const std::uint32_t tw = 7, th = 5;
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    const std::string psd = Dir() + (complete ? "/thumb.psd" : "/thumb_short.psd");
    Spit(psd, WithThumbnail(b, tw, th, complete ? th : th - 2));
    // ImageMagick still reads the document with the resource added.
    EXPECT_EQ(Peer(psd + "[0]", "-depth 8", "rgb").size(), 30u * 20 * 3);
    const std::vector<std::uint8_t> bytes = Slurp(psd);
    IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
    PSD_TFTD plugin;
    IOB_TImageTicket ticket;
    ticket.File = Url(psd);
    const QX_TInt32 result = plugin.ImageInfo(head, ticket, IOB_TImageTicket::kFullInfo, 1, 0x7F);
    EXPECT_EQ(ticket.NrColumns, tw);
    EXPECT_EQ(ticket.NrRows, th);
    EXPECT_EQ(ticket.ImageType, 1);
    if (!complete) {
      EXPECT_EQ(result, 7);  // rows the resource does not hold are never read
      continue;
    }
    ASSERT_EQ(result, 0);
    // The detector's own ticket for it, which the factory can refill.
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(psd), IOB_TImageTicket::kFullInfo, 0x7F);
    const IOB_TImageTicket* found = nullptr;
    for (QX_TUInt32 i = 0; i < proxy.Tickets().GetCount(); ++i) {
      const IOB_TImageTicket* t = proxy.GetTicket(i);
      if (t && t->ExtendedInfoDict && t->ExtendedInfoDict->Find(QX_TString("PSD.Thumbnail"))) {
        EXPECT_EQ(found, nullptr);  // the key selects this one image only
        found = t;
      }
    }
    ASSERT_NE(found, nullptr);
    PSD_TFactory factory(*found);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, factory.PixelDataFlags(), 0);
    std::unique_ptr<ACQ_TPixelDataTransfer> transfer(factory.PixelData(request));
    ASSERT_EQ(transfer->PlaneInfo()->Count(), 3);
    ACQ_TBufferList* list = nullptr;
    std::uint32_t y = 0;
    for (; transfer->GetNext(list); ++y)
      for (QX_TUInt32 p = 0; p < 3; ++p)
        for (std::uint32_t x = 0; x < tw; ++x)
          ASSERT_EQ((*list)[p][x], 255 - static_cast<std::uint8_t>((3 * x + p) * 9 + y * 31)) << y << " " << x;
    EXPECT_EQ(y, th);
    delete list;
  }
}

}  // namespace

namespace {

// Modes whose data the file does not hold: an indexed document without its palette, a duotone
// one without duotone data, a bitmap of 8-bit samples. Each is described and not offered.
TEST_F(PsdModes, ModesWithoutTheirDataAreNotOffered) {
  const std::string rgb = Magick("bare_src", Picture("bare", 12, 5, 3), "-type TrueColor -compress RLE");
  for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{8}, std::uint8_t{5}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string psd = Remoded(rgb, "bare" + std::to_string(mode), mode);
    const std::vector<std::uint8_t> bytes = Slurp(psd);
    IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
    PSD_TFTD plugin;
    IOB_TImageTicket ticket;
    ticket.File = Url(psd);
    EXPECT_EQ(plugin.ImageInfo(head, ticket, IOB_TImageTicket::kFullInfo, 0, 0x7F), 7);
    EXPECT_TRUE(ticket.ImageProcessor.IsEmpty());
    EXPECT_EQ(ticket.NrRows, 5u);
  }
}

}  // namespace
