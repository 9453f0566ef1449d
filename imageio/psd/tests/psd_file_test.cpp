// The Photoshop file library against ImageMagick: files it writes (raw and RLE, grey, RGB,
// CMYK, 16 bits, layers, resolutions) read row by row and compared with its own decoding;
// crafted and damaged files give the library's exceptions, never a read outside the data.
#include "psd/psd_file.h"

#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_module.h>

#include "psd/psd_ink.h"

#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
#include <unistd.h>

namespace {

std::string TmpDir() {
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/psd-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string WritePpm(const std::string& name, int w, int h, unsigned seed) {
  const std::string path = TmpDir() + "/" + name + ".ppm";
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  unsigned state = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        // Flat stretches (runs for RLE) and noise.
        const int v =
            (x / 6 + y / 4) % 3 == 0 ? 40 * c + 20 : static_cast<int>((x * 7 + y * 3 + c * 50 + (state >> 28)) & 255);
        out.put(static_cast<char>(v));
      }
  return path;
}

int RunTool(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// Planes of ImageMagick's raw decoding (interleaved) against ours.
void ExpectRowsEqual(PSD_TImage& image, const std::vector<std::uint8_t>& peer, std::uint32_t planes, bool invert,
                     int bytesPerSample, const char* what) {
  ASSERT_EQ(image.Planes, planes) << what;
  std::vector<std::uint8_t> row(image.BytesPerRow);
  const std::uint32_t columns = image.BytesPerRow / static_cast<std::uint32_t>(bytesPerSample);
  ASSERT_EQ(peer.size(), std::size_t{image.Rows} * columns * planes * static_cast<std::size_t>(bytesPerSample)) << what;
  for (std::uint32_t p = 0; p < planes; ++p)
    for (std::uint32_t r = 0; r < image.Rows; ++r) {
      ASSERT_TRUE(image.ReadLine(r, p, row.data(), invert));
      for (std::uint32_t x = 0; x < columns; ++x)
        for (int b = 0; b < bytesPerSample; ++b)
          ASSERT_EQ(row[x * bytesPerSample + b],
                    peer[((std::size_t{r} * columns + x) * planes + p) * bytesPerSample + b])
              << what << " plane " << p << " row " << r << " column " << x;
    }
}

struct Case {
  const char* name;
  const char* options;  // ImageMagick options making the file
  const char* raw;      // the raw format of the peer's decoding
  std::uint32_t planes;
  std::uint16_t mode;
  bool invert;  // CMYK is stored as 255 minus the ink
  int bytesPerSample;
};

class AgainstImageMagick : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstImageMagick, CompositeRowsEqual) {
  const Case& c = GetParam();
  const std::string ppm = WritePpm(c.name, 37, 23, 3);
  const std::string psd = TmpDir() + "/" + c.name + ".psd";
  const std::string raw = TmpDir() + "/" + c.name + ".raw";
  ASSERT_EQ(RunTool("convert " + ppm + " " + c.options + " " + psd), 0);
  ASSERT_EQ(RunTool("convert '" + psd + "[0]' -depth " + std::to_string(8 * c.bytesPerSample) + " -endian LSB " +
                    c.raw + ":" + raw),
            0);
  const std::vector<std::uint8_t> bytes = ReadFile(psd);
  PSD_TFile file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(file.Rows, 23u);
  EXPECT_EQ(file.Columns, 37u);
  EXPECT_EQ(file.ColorMode, c.mode);
  EXPECT_EQ(file.Depth, 8 * c.bytesPerSample);
  PSD_TImage image(file);
  EXPECT_EQ(image.PackBits, std::string(c.options).find("RLE") != std::string::npos);
  ExpectRowsEqual(image, ReadFile(raw), c.planes, c.invert, c.bytesPerSample, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Convert, AgainstImageMagick,
    ::testing::Values(Case{"rgb_rle", "-type TrueColor -compress RLE", "rgb", 3, 3, false, 1},
                      Case{"rgb_raw", "-type TrueColor -compress None", "rgb", 3, 3, false, 1},
                      Case{"gray_rle", "-colorspace Gray -type Grayscale -compress RLE", "gray", 1, 1, false, 1},
                      Case{"cmyk_rle", "-colorspace CMYK -compress RLE", "cmyk", 4, 4, true, 1},
                      Case{"cmyk_raw", "-colorspace CMYK -compress None", "cmyk", 4, 4, true, 1},
                      Case{"rgb16_rle", "-type TrueColor -depth 16 -compress RLE", "rgb", 3, 3, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PsdFile, LayersAgainstImageMagick) {
  const std::string a = WritePpm("layer_a", 37, 23, 5), b = WritePpm("layer_b", 11, 7, 9);
  const std::string psd = TmpDir() + "/layers.psd";
  ASSERT_EQ(RunTool("convert " + a + " " + a + " " + b + " -type TrueColor -compress RLE " + psd), 0);
  const std::vector<std::uint8_t> bytes = ReadFile(psd);
  PSD_TFile file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PSD_TLayers layers(file);
  ASSERT_EQ(layers.Layers(), 2);
  for (std::uint16_t n = 0; n < 2; ++n) {
    ASSERT_TRUE(layers.Layer(n));
    const std::string raw = TmpDir() + "/layer" + std::to_string(n) + ".raw";
    ASSERT_EQ(RunTool("convert '" + psd + "[" + std::to_string(n + 1) + "]' -depth 8 rgb:" + raw), 0);
    const std::vector<std::uint8_t> peer = ReadFile(raw);
    const std::uint32_t w = static_cast<std::uint32_t>(layers.Right - layers.Left),
                        h = static_cast<std::uint32_t>(layers.Bottom - layers.Top);
    EXPECT_EQ(w, n == 0 ? 37u : 11u);
    ASSERT_EQ(peer.size(), std::size_t{w} * h * 3);
    for (std::uint16_t k = 0; k < static_cast<std::uint16_t>(layers.Channels); ++k) {
      std::int16_t id = 0;
      std::uint32_t length = 0;
      ASSERT_TRUE(layers.ChannelInfo(k, id, length));
      if (id < 0 || id > 2) continue;  // transparency and masks
      PSD_TImage channel(layers, static_cast<std::uint8_t>(k));
      std::vector<std::uint8_t> row(w);
      for (std::uint32_t r = 0; r < h; ++r) {
        ASSERT_TRUE(channel.ReadLine(r, 0, row.data(), false));
        for (std::uint32_t x = 0; x < w; ++x)
          ASSERT_EQ(row[x], peer[(std::size_t{r} * w + x) * 3 + id]) << n << " " << id << " " << r;
      }
    }
  }
  EXPECT_FALSE(layers.Layer(2));
  // A selection that fails leaves no layer selected: no channel answers until a layer is
  // selected again, and then that layer's do.
  std::int16_t id = 0;
  std::uint32_t length = 0, offset = 0;
  EXPECT_FALSE(layers.ChannelInfo(0, id, length));
  EXPECT_EQ(layers.ChannelData(0, offset, length), nullptr);
  ASSERT_TRUE(layers.Layer(1));
  EXPECT_TRUE(layers.ChannelInfo(0, id, length));
  EXPECT_NE(layers.ChannelData(0, offset, length), nullptr);
  EXPECT_EQ(layers.Right - layers.Left, 11);
}

// Reset rewinds an image read part-way (rows of the last plane first, out of order): the
// rows read after it are ImageMagick's again, for the composite and for a layer channel.
TEST(PsdFile, ResetReadsTheSameRowsAgain) {
  const std::string a = WritePpm("reset_a", 37, 23, 7), b = WritePpm("reset_b", 13, 9, 2);
  const std::string psd = TmpDir() + "/reset.psd", raw = TmpDir() + "/reset.raw", layerRaw = TmpDir() + "/reset1.raw";
  ASSERT_EQ(RunTool("convert " + a + " " + a + " " + b + " -type TrueColor -compress RLE " + psd), 0);
  ASSERT_EQ(RunTool("convert '" + psd + "[0]' -depth 8 rgb:" + raw), 0);
  ASSERT_EQ(RunTool("convert '" + psd + "[2]' -depth 8 rgb:" + layerRaw), 0);
  const std::vector<std::uint8_t> bytes = ReadFile(psd);
  PSD_TFile file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PSD_TImage image(file);
  ASSERT_TRUE(image.PackBits);
  std::vector<std::uint8_t> row(image.BytesPerRow);
  for (std::uint32_t r = image.Rows; r-- > 0;) ASSERT_TRUE(image.ReadLine(r, 2, row.data(), false));
  image.Reset();
  ExpectRowsEqual(image, ReadFile(raw), 3, false, 1, "composite after a reset");
  image.Reset();
  ExpectRowsEqual(image, ReadFile(raw), 3, false, 1, "composite after a second reset");

  PSD_TLayers layers(file);
  ASSERT_TRUE(layers.Layer(1));
  const std::vector<std::uint8_t> peer = ReadFile(layerRaw);
  const auto w = static_cast<std::uint32_t>(layers.Right - layers.Left),
             h = static_cast<std::uint32_t>(layers.Bottom - layers.Top);
  ASSERT_EQ(peer.size(), std::size_t{w} * h * 3);
  for (std::uint16_t k = 0; k < static_cast<std::uint16_t>(layers.Channels); ++k) {
    std::int16_t id = 0;
    std::uint32_t length = 0;
    ASSERT_TRUE(layers.ChannelInfo(k, id, length));
    if (id < 0 || id > 2) continue;
    PSD_TImage channel(layers, static_cast<std::uint8_t>(k));
    ASSERT_TRUE(channel.PackBits);
    std::vector<std::uint8_t> line(w);
    ASSERT_TRUE(channel.ReadLine(h - 1, 0, line.data(), true));
    channel.Reset();
    for (std::uint32_t r = 0; r < h; ++r) {
      ASSERT_TRUE(channel.ReadLine(r, 0, line.data(), false));
      for (std::uint32_t x = 0; x < w; ++x)
        ASSERT_EQ(line[x], peer[(std::size_t{r} * w + x) * 3 + id]) << id << " " << r << " " << x;
    }
  }

  // An image made empty has no rows, before and after a reset.
  PSD_TImage empty;
  EXPECT_EQ(empty.Rows, 0u);
  EXPECT_THROW(empty.ReadLine(0, 0, row.data(), false), PSD_EImage);
  empty.Reset();
  EXPECT_THROW(empty.ReadLine(0, 0, row.data(), false), PSD_EImage);
}

TEST(PsdFile, ResourcesAndPalette) {
  const std::string ppm = WritePpm("res", 16, 8, 1);
  const std::string psd = TmpDir() + "/res.psd";
  ASSERT_EQ(RunTool("convert " + ppm + " -units PixelsPerInch -density 150 -type TrueColor " + psd), 0);
  const std::vector<std::uint8_t> bytes = ReadFile(psd);
  PSD_TFile file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  PSD_TResource resources(file);
  EXPECT_GT(resources.Count(), 0);
  ASSERT_TRUE(resources.ResolutionInfo());
  EXPECT_NEAR(resources.HRes / 65536.0, 150.0, 0.001);  // 16.16 fixed point
  EXPECT_NEAR(resources.VRes / 65536.0, 150.0, 0.001);
  // The walk hands out every resource once.
  std::uint16_t number = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::string name;
  int walked = 0;
  while (resources.GetNext(number, data, size, name)) {
    ++walked;
    EXPECT_LE(data + size, bytes.data() + bytes.size());
  }
  EXPECT_EQ(walked, resources.Count());
  EXPECT_EQ(file.Palette(0), nullptr);
  EXPECT_EQ(file.DuoInkCount(), 0);
  // An indexed file: the palette of the colour-mode data, the indices as rows.
  const std::string indexed = TmpDir() + "/indexed.psd";
  // ImageMagick cannot read back its indexed files: the peer's decoding is that of the source.
  const std::string png = TmpDir() + "/indexed.png";
  ASSERT_EQ(RunTool("convert -size 20x6 gradient:red-blue -depth 8 " + png), 0);
  ASSERT_EQ(RunTool("convert " + png + " -type Palette " + indexed), 0);
  const std::vector<std::uint8_t> ib = ReadFile(indexed);
  PSD_TFile pf(ib.data(), static_cast<std::uint32_t>(ib.size()));
  ASSERT_EQ(pf.ColorMode, 2);
  ASSERT_NE(pf.Palette(0), nullptr);
  EXPECT_EQ(pf.Palette(3), nullptr);
  const std::string raw = TmpDir() + "/indexed.raw";
  ASSERT_EQ(RunTool("convert " + png + " -depth 8 rgb:" + raw), 0);
  const std::vector<std::uint8_t> peer = ReadFile(raw);
  PSD_TImage image(pf);
  std::vector<std::uint8_t> row(image.BytesPerRow);
  for (std::uint32_t r = 0; r < image.Rows; ++r) {
    image.ReadLine(r, 0, row.data(), false);
    for (std::uint32_t x = 0; x < 20; ++x)
      for (std::uint8_t p = 0; p < 3; ++p) ASSERT_EQ(pf.Palette(p)[row[x]], peer[(r * 20 + x) * 3 + p]);
  }
}

TEST(PsdFile, TransferCurves) {
  std::uint8_t curve[28];
  auto set = [&](std::initializer_list<int> values) {
    int k = 0;
    for (int v : values) {
      curve[2 * k] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      curve[2 * k + 1] = static_cast<std::uint8_t>(v & 0xFF);
      ++k;
    }
  };
  std::uint8_t table[256];
  set({0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1000});
  ExpandTransferCurve(curve, table);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
  // Every point set: the curve passes through each point.
  set({0, 80, 150, 250, 330, 420, 500, 590, 680, 760, 850, 930, 1000});
  ExpandTransferCurve(curve, table);
  const double at[] = {0, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 1.0};
  const int want[] = {0, 80, 150, 250, 330, 420, 500, 590, 680, 760, 850, 930, 1000};
  for (int k = 0; k < 13; ++k) {
    const int i = static_cast<int>(at[k] * 255 + 0.5);
    EXPECT_NEAR(table[i], want[k] * 255 / 1000.0, 3.0) << k;
  }
  std::fill(std::begin(table), std::end(table), 7);
  set({500, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
  ExpandTransferCurve(curve, table);
  EXPECT_EQ(table[100], 7);  // one point: unchanged
}

// A minimal file: header, the three section lengths, then the image data.
std::vector<std::uint8_t> Minimal(std::uint32_t rows, std::uint32_t columns, std::uint16_t channels,
                                  const std::vector<std::uint8_t>& resources, const std::vector<std::uint8_t>& layers,
                                  const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  auto put16 = [&](std::uint32_t v) {
    f.push_back(static_cast<std::uint8_t>(v >> 8));
    f.push_back(static_cast<std::uint8_t>(v));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v >> 16);
    put16(v & 0xFFFF);
  };
  put16(channels);
  put32(rows);
  put32(columns);
  put16(8);
  put16(3);
  put32(0);
  put32(static_cast<std::uint32_t>(resources.size()));
  f.insert(f.end(), resources.begin(), resources.end());
  put32(static_cast<std::uint32_t>(layers.size()));
  f.insert(f.end(), layers.begin(), layers.end());
  f.insert(f.end(), image.begin(), image.end());
  return f;
}

namespace {
std::vector<std::string> g_reported;
void KeepReport(const char* line) { g_reported.emplace_back(line); }
}  // namespace

// PackBits runs that would write past the row: nothing of the run is written, the error is
// reported with the overshoot, and the exception carries it as its datum; data that end
// before the row is full are damaged data of their own kind.
TEST(PsdFile, PackBitsRunsPastTheRow) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::int32_t datum;   // 0: not an overshoot
    std::size_t written;  // bytes of the row written before the damage
  };
  const Case cases[] = {
      {{0x04, 1, 2, 3, 4, 5}, -1, 0},  // a literal of 5 into 4 bytes
      {{0x01, 7, 8, 0xFE, 9}, -1, 2},  // a run of 3 after 2 bytes
      {{0x00, 7, 0x81, 9}, -125, 1},   // a run of 128 after 1 byte
      {{0x03, 1}, 0, 0},               // the data end inside a literal
      {{0x00, 7, 0xFF}, 0, 1},         // the data end before a run's byte
  };
  for (const Case& c : cases) {
    std::uint8_t row[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    g_reported.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, nullptr, &KeepReport});
    int marker = 0;
    try {
      PSD_TImage::UnpackBits(c.in.data(), static_cast<std::uint32_t>(c.in.size()), row, 4, &marker);
      ADD_FAILURE() << "damaged row decoded";
    } catch (const PSD_EImageCompressedDataCorrupted& e) {
      if (c.datum) {
        EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "Invalid uncompressed line size");
        const auto* datum = static_cast<const QX_TInt32*>(e.GetData().DynamicCast("QX_TInt32"));
        ASSERT_NE(datum, nullptr);
        EXPECT_EQ(*datum, c.datum);
        EXPECT_EQ(std::string(e.GetRaisedAtFile().ToUTF8()), "psd_image");
        EXPECT_EQ(e.GetRaisedAtLine(), 159u);
      }
    }
    LWQ_SetMessageSinks(old);
    for (std::size_t k = c.written; k < 4; ++k) EXPECT_EQ(row[k], 0xAA) << k;
    char expected[96];
    std::snprintf(expected, sizeof expected, "PSD_TImage::UnpackBits(this=%x,length=%d) - Incorrect length",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&marker)), c.datum);
    const bool reported = std::any_of(g_reported.begin(), g_reported.end(),
                                      [&](const std::string& l) { return l.find(expected) != std::string::npos; });
    EXPECT_EQ(reported, c.datum != 0);
  }
}

TEST(PsdFile, HostileFiles) {
  {
    // A section length past the end of the file.
    std::vector<std::uint8_t> f = Minimal(1, 1, 1, {}, {}, {0, 0, 9});
    f[29] = 0x40;
    EXPECT_THROW(PSD_TFile(f.data(), static_cast<std::uint32_t>(f.size())), PSD_EImage);
    EXPECT_THROW(PSD_TFile(f.data(), 20), PSD_EImage);
  }
  {
    // A resource whose size passes its block: the walk stops before it.
    std::vector<std::uint8_t> res = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0,    0, 0, 16, 0, 0,
                                     0,   0,   0,   0,   0,    0,    0, 0, 0,    0, 0, 0,  0, 0,
                                     '8', 'B', 'I', 'M', 0x04, 0x17, 0, 0, 0x7F, 0, 0, 2,  0, 5};
    std::vector<std::uint8_t> f = Minimal(1, 1, 1, res, {}, {0, 0, 9});
    PSD_TFile file(f.data(), static_cast<std::uint32_t>(f.size()));
    PSD_TResource r(file);
    EXPECT_EQ(r.Count(), 1);
    std::uint16_t index = 0;
    EXPECT_FALSE(r.IndexedTransparentColor(index));
    EXPECT_TRUE(r.ResolutionInfo());
  }
  {
    // 2^32 - 1 rows of RLE or raw data: past the format's limit, the file is refused.
    std::vector<std::uint8_t> f = Minimal(0xFFFFFFFF, 4, 3, {}, {}, {0, 1, 0, 2, 0, 2});
    EXPECT_THROW(PSD_TFile(f.data(), static_cast<std::uint32_t>(f.size())), PSD_EImage);
    std::vector<std::uint8_t> g = Minimal(0xFFFFFFFF, 4, 3, {}, {}, {0, 0, 1, 2, 3, 4});
    EXPECT_THROW(PSD_TFile(g.data(), static_cast<std::uint32_t>(g.size())), PSD_EImage);
    // 30,000 rows (the limit) of RLE data: the row table would pass the data.
    std::vector<std::uint8_t> h = Minimal(30000, 4, 3, {}, {}, {0, 1, 0, 2, 0, 2});
    PSD_TFile file(h.data(), static_cast<std::uint32_t>(h.size()));
    EXPECT_THROW(PSD_TImage image(file), PSD_EImageCompressedDataCorrupted);
  }
  {
    // A PackBits row that says more than it holds, and a run past the row.
    std::vector<std::uint8_t> f = Minimal(1, 4, 1, {}, {}, {0, 1, 0, 2, 0x03, 1});
    PSD_TFile file(f.data(), static_cast<std::uint32_t>(f.size()));
    PSD_TImage image(file);
    std::vector<std::uint8_t> row(4);
    EXPECT_THROW(image.ReadLine(0, 0, row.data(), false), PSD_EImageCompressedDataCorrupted);
    EXPECT_THROW(image.ReadLine(1, 0, row.data(), false), PSD_EImage);
    std::vector<std::uint8_t> g = Minimal(1, 4, 1, {}, {}, {0, 1, 0, 2, 0xF0, 1});
    PSD_TFile file2(g.data(), static_cast<std::uint32_t>(g.size()));
    PSD_TImage image2(file2);
    EXPECT_THROW(image2.ReadLine(0, 0, row.data(), false), PSD_EImageCompressedDataCorrupted);
  }
  {
    // Layer records with a bad channel count and with extra data past the section.
    std::vector<std::uint8_t> layers = {0, 0, 0, 40, 0, 1};
    std::vector<std::uint8_t> record(34, 0);
    record[16] = 0x7F;  // 32512 channels
    layers.insert(layers.end(), record.begin(), record.end());
    std::vector<std::uint8_t> f = Minimal(1, 1, 1, {}, layers, {0, 0, 9});
    PSD_TFile file(f.data(), static_cast<std::uint32_t>(f.size()));
    PSD_TLayers l(file);
    EXPECT_EQ(l.Layers(), 1);
    EXPECT_THROW(l.Layer(0), PSD_EImage);
    layers[6 + 16] = 0;
    layers[6 + 30] = 0x10;  // extra data of 2^28 bytes
    f = Minimal(1, 1, 1, {}, layers, {0, 0, 9});
    PSD_TFile file2(f.data(), static_cast<std::uint32_t>(f.size()));
    PSD_TLayers l2(file2);
    EXPECT_THROW(l2.Layer(0), PSD_EImage);
  }
}

TEST(PsdFile, TruncatedAndMutatedFiles) {
  const std::string a = WritePpm("d_a", 30, 20, 5), b = WritePpm("d_b", 9, 6, 9);
  const std::string psd = TmpDir() + "/damaged_src.psd";
  ASSERT_EQ(RunTool("convert " + a + " " + a + " " + b + " -density 100 -type TrueColor -compress RLE " + psd), 0);
  const std::vector<std::uint8_t> good = ReadFile(psd);
  unsigned state = 17;
  for (int variant = 0; variant < 300; ++variant) {
    std::vector<std::uint8_t> bad = good;
    if (variant < 150) {
      bad.resize(good.size() * static_cast<std::size_t>(variant) / 150);
    } else {
      for (int k = 0; k < 1 + variant % 4; ++k) {
        state = state * 1103515245u + 12345u;
        bad[(state >> 8) % bad.size()] = static_cast<std::uint8_t>(state >> 3);
      }
    }
    try {
      PSD_TFile file(bad.data(), static_cast<std::uint32_t>(bad.size()));
      PSD_TResource res(file);
      res.Count();
      res.ResolutionInfo();
      res.AlphaPlaneInfo();
      if (file.Rows <= 4096 && file.Columns <= 4096) {
        PSD_TImage image(file);
        std::vector<std::uint8_t> row(image.BytesPerRow);
        for (std::uint32_t p = 0; p < image.Planes && p < 8; ++p)
          for (std::uint32_t r = 0; r < image.Rows; ++r) image.ReadLine(r, p, row.data(), false);
      }
      PSD_TLayers layers(file);
      for (std::uint16_t n = 0; n < layers.Layers() && n < 8; ++n) {
        if (!layers.Layer(n)) break;
        for (std::uint8_t c = 0; c < layers.Channels && c < 8; ++c) {
          PSD_TImage channel(layers, c);
          if (channel.BytesPerRow > 4096 || channel.Rows > 4096) continue;
          std::vector<std::uint8_t> row(channel.BytesPerRow);
          for (std::uint32_t r = 0; r < channel.Rows; ++r) channel.ReadLine(r, 0, row.data(), false);
        }
      }
    } catch (const PSD_EImage&) {
    }
  }
}

}  // namespace

namespace {

// A page with two spot colours rendered by mutool into a Photoshop file with spot channels: the
// spot names come from the alpha-name resource, the process planes equal mutool's CMYK
// rendering of the same page (the file stores 255 minus the ink).
TEST(PsdFile, SpotChannelsFromMutool) {
  const std::string dir = TmpDir();
  const std::string ps = dir + "/spots.ps", pdf = dir + "/spots.pdf", psd = dir + "/spots.psd",
                    pam = dir + "/spots.pam";
  {
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [60 40] >> setpagedevice\n"
           "0.3 0.1 0.0 0.2 setcmykcolor 0 0 60 40 rectfill\n"
           "[/Separation (Spot A) /DeviceCMYK { pop 0.2 0.9 0 0.1 }] setcolorspace 0.7 setcolor 5 5 30 20 rectfill\n"
           "[/Separation (Spot B) /DeviceCMYK { pop 0.6 0 0.4 0 }] setcolorspace 0.4 setcolor 20 10 35 25 rectfill\n"
           "showpage\n";
  }
  ASSERT_EQ(RunTool("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + pdf + " " + ps), 0);
  ASSERT_EQ(RunTool("mutool draw -q -r 36 -c cmyk -O 2 -o " + psd + " " + pdf), 0);
  ASSERT_EQ(RunTool("mutool draw -q -r 36 -c cmyk -O 2 -o " + pam + " " + pdf), 0);
  const std::vector<std::uint8_t> bytes = ReadFile(psd);
  PSD_TFile file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_EQ(file.ColorMode, 4);
  ASSERT_EQ(file.Channels, 6);
  PSD_TResource resources(file);
  ASSERT_TRUE(resources.AlphaPlaneInfo());
  ASSERT_EQ(resources.NrAlphaPlanes(), 2u);
  EXPECT_EQ(resources.AlphaPlane(0), "Spot A");
  EXPECT_EQ(resources.AlphaPlane(1), "Spot B");
  // The display information marks both extra channels as spot channels in CMYK.
  PSD_DisplayInfoRecord display;
  ASSERT_TRUE(resources.DisplayInfo(0, display));
  EXPECT_EQ(display.Kind, 2);
  EXPECT_EQ(display.ColorSpace, 2);
  ASSERT_TRUE(resources.DisplayInfo(1, display));
  EXPECT_EQ(display.Kind, 2);
  EXPECT_FALSE(resources.DisplayInfo(2, display));
  // The spot channels described as inks 4 and 5 of a ticket: the CMYK definition mutool keeps
  // is the tint transform's alternate colour (0.2, 0.9, 0, 0.1 for Spot A).
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());  // the base types' start, as every module runs it
  QX_TDict ticket;
  PSD_SpotInksToTicket(ticket, resources, 4);
  auto at = [&](const char* key, int i) -> const QX_TAny& {
    return (*static_cast<QX_TArray*>(ticket[key].CastTo("QX_TArray")))[i];
  };
  EXPECT_STREQ(reinterpret_cast<const char*>(at("Ink.Names", 4).GetUTF8Text()), "Spot A");
  EXPECT_STREQ(reinterpret_cast<const char*>(at("Ink.Names", 5).GetUTF8Text()), "Spot B");
  EXPECT_NEAR(at("PSD.CMYKPrev.C", 4).GetDouble(), 0.2, 0.002);
  EXPECT_NEAR(at("PSD.CMYKPrev.M", 4).GetDouble(), 0.9, 0.002);
  EXPECT_NEAR(at("PSD.CMYKPrev.K", 4).GetDouble(), 0.1, 0.002);
  EXPECT_NEAR(at("PSD.CMYKPrev.Y", 5).GetDouble(), 0.4, 0.002);
  EXPECT_NEAR(at("Ink.R", 4).GetDouble(), 0.8, 0.002);
  EXPECT_NEAR(at("Ink.G", 4).GetDouble(), 0.1, 0.002);
  EXPECT_EQ(at("PSD.HSVPrev.H", 4).GetKind(), QX_TAny::kNull);
  EXPECT_EQ(at("PSD.LabPrev.L", 5).GetKind(), QX_TAny::kNull);
  // The PAM's samples follow its header.
  const std::vector<std::uint8_t> p = ReadFile(pam);
  const std::string text(p.begin(), p.end());
  const std::size_t end = text.find("ENDHDR\n");
  ASSERT_NE(end, std::string::npos);
  const std::vector<std::uint8_t> peer(p.begin() + static_cast<std::ptrdiff_t>(end + 7), p.end());
  ASSERT_EQ(peer.size(), std::size_t{file.Rows} * file.Columns * 4);
  // mutool's CMYK rendering adds the spots to the process inks; where neither spot has ink the
  // two agree.
  PSD_TImage image(file);
  std::vector<std::uint8_t> row(image.BytesPerRow), a(image.BytesPerRow), b(image.BytesPerRow);
  int compared = 0;
  for (std::uint32_t r = 0; r < image.Rows; ++r) {
    ASSERT_TRUE(image.ReadLine(r, 4, a.data(), true));
    ASSERT_TRUE(image.ReadLine(r, 5, b.data(), true));
    for (std::uint32_t plane = 0; plane < 4; ++plane) {
      ASSERT_TRUE(image.ReadLine(r, plane, row.data(), true));
      for (std::uint32_t x = 0; x < file.Columns; ++x) {
        if (a[x] || b[x]) continue;
        ASSERT_EQ(row[x], peer[(std::size_t{r} * file.Columns + x) * 4 + plane]) << plane << " " << r << " " << x;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 400);
  // The spot planes hold ink where the spots were painted.
  bool inkA = false;
  for (std::uint32_t r = 0; r < image.Rows; ++r) {
    image.ReadLine(r, 4, row.data(), true);
    inkA = inkA || std::any_of(row.begin(), row.end(), [](std::uint8_t v) { return v > 100; });
  }
  EXPECT_TRUE(inkA);
}

}  // namespace

#include <QXTypes/qx_turl.h>
#include <iobase/iob_utils.h>

namespace {

// The file opened by URL: a plain file, and the same file embedded after 100 bytes of another
// one, whose size is the embedded region's.
TEST(PsdFile, OpenedByUrlAndEmbedded) {
  const std::string ppm = WritePpm("url", 12, 9, 4);
  const std::string psd = TmpDir() + "/url.psd";
  ASSERT_EQ(RunTool("convert " + ppm + " -type TrueColor -compress RLE " + psd), 0);
  const std::vector<std::uint8_t> bytes = ReadFile(psd);
  PSD_TFile plain(QX_TURL::FromLocalName(QX_TString(psd.c_str())));
  EXPECT_EQ(plain.FileSize, bytes.size());
  EXPECT_EQ(plain.Columns, 12u);
  const std::string outer = TmpDir() + "/outer.bin";
  {
    std::ofstream out(outer, std::ios::binary);
    out << std::string(100, 'x');
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out << std::string(50, 'y');
  }
  const QX_TURL embed = IOB_MakeEmbedURL(QX_TURL::FromLocalName(QX_TString(outer.c_str())),
                                         static_cast<QX_TUInt32>(bytes.size()), 100, 0);
  PSD_TFile inner(embed);
  EXPECT_EQ(inner.FileSize, bytes.size());
  PSD_TImage a(plain), b(inner);
  std::vector<std::uint8_t> ra(a.BytesPerRow), rb(b.BytesPerRow);
  for (std::uint32_t p = 0; p < 3; ++p)
    for (std::uint32_t r = 0; r < a.Rows; ++r) {
      a.ReadLine(r, p, ra.data(), false);
      b.ReadLine(r, p, rb.data(), false);
      ASSERT_EQ(ra, rb);
    }
}

}  // namespace

namespace {

// A resource block with a closed path of four knots, its clipping-path resource, a version
// resource and a transfer function.
TEST(PsdResources, PathsVersionAndTransfer) {
  std::vector<std::uint8_t> block;
  auto put16 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
  };
  auto put32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x >> 16);
    put16(v, x & 0xFFFF);
  };
  auto resource = [&](std::uint16_t number, const std::string& name, const std::vector<std::uint8_t>& data) {
    block.insert(block.end(), {'8', 'B', 'I', 'M'});
    put16(block, number);
    block.push_back(static_cast<std::uint8_t>(name.size()));
    block.insert(block.end(), name.begin(), name.end());
    if (block.size() % 2) block.push_back(0);
    put32(block, static_cast<std::uint32_t>(data.size()));
    block.insert(block.end(), data.begin(), data.end());
    if (data.size() % 2) block.push_back(0);
  };
  std::vector<std::uint8_t> path;
  auto knot = [&](std::uint16_t selector, double v, double h) {
    put16(path, selector);
    for (int k = 0; k < 3; ++k) {
      put32(path, static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 16777216)));
      put32(path, static_cast<std::uint32_t>(static_cast<std::int32_t>(h * 16777216)));
    }
  };
  put16(path, 6);  // fill rule record
  path.resize(26, 0);
  put16(path, 0);  // closed subpath of 4 knots
  put16(path, 4);
  path.resize(52, 0);
  knot(1, 0.25, 0.125);
  knot(2, 0.25, 0.75);
  knot(1, 0.5, 0.75);
  knot(2, 0.5, 0.125);
  resource(2000, "Outline", path);
  resource(2999, "", {7, 'O', 'u', 't', 'l', 'i', 'n', 'e', 0, 0});
  std::vector<std::uint8_t> version;
  put32(version, 1);
  version.push_back(1);
  put32(version, 2);
  put16(version, 'P');
  put16(version, 'S');
  put32(version, 1);
  put16(version, 'R');
  put32(version, 1);
  resource(1057, "", version);
  std::vector<std::uint8_t> transfer;
  for (int k = 0; k < 13; ++k) put16(transfer, k == 0 ? 0 : k == 12 ? 1000 : 0xFFFF);
  put16(transfer, 1);
  put16(transfer, 0);
  resource(1016, "", transfer);
  PSD_TResource r(block.data(), static_cast<std::uint32_t>(block.size()));
  EXPECT_EQ(r.Count(), 4);
  ASSERT_EQ(r.PathCount(), 1);
  EXPECT_EQ(r.PathID(0), 2000);
  EXPECT_EQ(r.PathID(1), -1);
  std::string name;
  ASSERT_TRUE(r.ClippingPathInfo(name));
  EXPECT_EQ(name, "Outline");
  double minV, minH, maxV, maxH;
  ASSERT_TRUE(r.PathBounds(minV, minH, maxV, maxH));
  EXPECT_DOUBLE_EQ(minV, 0.25);
  EXPECT_DOUBLE_EQ(maxV, 0.5);
  EXPECT_DOUBLE_EQ(minH, 0.125);
  EXPECT_DOUBLE_EQ(maxH, 0.75);
  EXPECT_FALSE(r.PathBounds(minV, minH, maxV, maxH));  // the knots were consumed
  ASSERT_TRUE(r.PathInfo(2000, name));
  std::uint8_t raw[26];
  int knots = 0;
  while (r.PathNextKnot(raw)) ++knots;
  EXPECT_EQ(knots, 6);
  PSD_VersionInfoRecord v;
  ASSERT_TRUE(r.VersionInfo(v));
  EXPECT_EQ(v.WriterName, "PS");
  EXPECT_EQ(v.ReaderName, "R");
  EXPECT_EQ(v.FileVersion, 1u);
  std::uint8_t table[256] = {};
  bool override_ = false;
  ASSERT_TRUE(r.TransferFunction(0, table, override_));
  EXPECT_TRUE(override_);
  EXPECT_EQ(table[200], 200);
  EXPECT_FALSE(r.TransferFunction(1, table, override_));
  EXPECT_EQ(r.DuoInkCount(), 0);
}

}  // namespace

namespace {

TEST(PsdInks, PreviewColours) {
  double r, g, b;
  PSD_HSBToRGB(0, 1, 1, r, g, b);
  EXPECT_DOUBLE_EQ(r, 1);
  EXPECT_DOUBLE_EQ(g, 0);
  PSD_HSBToRGB(0.5, 0, 0.25, r, g, b);
  EXPECT_DOUBLE_EQ(b, 0.25);
  std::string name, type;
  double p[4] = {};
  const std::uint16_t rgb[4] = {65535, 0, 32768, 0};
  EXPECT_EQ(PSD_InkPreviewColor(0, "Red ink", rgb, name, type, r, g, b, p), 0);
  EXPECT_EQ(name, "Red ink");
  EXPECT_DOUBLE_EQ(r, 1);
  const std::uint16_t hsb[4] = {21845, 65535, 65535, 0};  // a third round: green
  EXPECT_EQ(PSD_InkPreviewColor(1, "Green", hsb, name, type, r, g, b, p), 2);
  EXPECT_NEAR(g, 1, 1e-9);
  EXPECT_NEAR(r, 0, 1e-4);
  // A named ink: the standard ones are recognised, others need the colour-management library.
  const std::uint16_t any[4] = {};
  EXPECT_EQ(PSD_InkPreviewColor(7, "Cyan", any, name, type, r, g, b, p), 0);
  EXPECT_EQ(type, "process");
  // The standard inks under their names in other languages, as the image I/O base knows them.
  for (const auto& [raw, standard, kind] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"Zwart", "black", "process"}, {"Process Yellow", "yellow", "process"}, {"Blau", "blue", "display"}}) {
    EXPECT_EQ(PSD_InkPreviewColor(7, raw, any, name, type, r, g, b, p), 0) << raw;
    EXPECT_EQ(name, standard) << raw;
    EXPECT_EQ(type, kind) << raw;
  }
  EXPECT_EQ(PSD_InkPreviewColor(8, "Some Book 123", any, name, type, r, g, b, p), 0);
  EXPECT_EQ(name, "Some Book 123");
  EXPECT_TRUE(type.empty());
}

// A ticket entry that is not an array: the cast error, recorded at the resource reader's raise
// point.
TEST(PsdInks, ATicketEntryOfAnotherKindRaisesTheCastError) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  // Each entry that decides whether its group is made, and a member of a group already there.
  for (const char* key : {"Ink.Names", "Ink.R", "PSD.HSVPrev.H", "PSD.LabPrev.L", "PSD.LabPrev.b"}) {
    QX_TDict ticket;
    if (std::string(key) == "PSD.LabPrev.b") ticket.Set("PSD.LabPrev.L", QX_TAny(QX_TArray()));
    ticket.Set(key, QX_TAny(QX_TString("not an array")));
    PSD_TResource none;
    try {
      PSD_SpotInksToTicket(ticket, none, 0);
      ADD_FAILURE() << key << ": no cast error";
    } catch (const QX_EIllegalCast& e) {
      EXPECT_EQ(std::string(e.GetRaisedAtFile().ToUTF8()), "psd_resource") << key;
    }
  }
}

}  // namespace

// The library's start registers its exceptions and the resource writer, which is then made by
// its class name.
TEST(PsdFile, StartRegistersTheClassesMadeByName) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_FILE__());
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_FILE__());  // a second start is a no-op
  for (const char* name : {"PSD_TFile", "PSD_TResource", "PSD_TLayers", "PSD_EImage",
                           "PSD_EImageCompressedDataCorrupted", "PSD_TImage", "PSD_TResWriter"})
    EXPECT_NE(QX_TClassInfo::Find(name), nullptr) << name;
  // The readers made by name are empty: no layers, no resources, no rows.
  for (const char* name : {"PSD_TFile", "PSD_TResource", "PSD_TLayers", "PSD_TImage"}) {
    QX_TClassInfo* info = QX_TClassInfo::Find(name);
    ASSERT_NE(info, nullptr) << name;
    std::unique_ptr<QX_TObject> object(info->CreateInstance());
    ASSERT_NE(object, nullptr) << name;
  }
  {
    PSD_TFile none;
    std::uint32_t length = 0;
    EXPECT_EQ(none.ResourceBlock(length), nullptr);
    EXPECT_EQ(none.LayersBlock(), nullptr);
    EXPECT_EQ(none.ImageBlock(length), nullptr);
    EXPECT_EQ(none.DuoInkCount(), 0);
    PSD_TLayers layers(none);
    EXPECT_FALSE(layers.Layer(0));
    PSD_TImage image(none);
    std::vector<std::uint8_t> row(4);
    EXPECT_THROW(image.ReadLine(0, 0, row.data(), false), PSD_EImage);
  }
  QX_TClassInfo* writer = QX_TClassInfo::Find("PSD_TResWriter");
  ASSERT_NE(writer, nullptr);
  std::unique_ptr<QX_TObject> made(writer->CreateInstance());
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<PSD_TResWriter*>(made.get()), nullptr);
}

namespace {

std::vector<std::string> g_traceLines;
void KeepTraceLine(const char* line) { g_traceLines.emplace_back(line); }
int TraceCount(const std::string& text) {
  return static_cast<int>(std::count_if(g_traceLines.begin(), g_traceLines.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The file library's traces (mask 0x10000): opening a file and looking up resources at level 4,
// each row read at level 64.
TEST(PsdFile, TracesAtTheirLevels) {
  const std::string ppm = WritePpm("traces", 9, 4, 5);
  const std::string psd = TmpDir() + "/traces.psd";
  ASSERT_EQ(RunTool("convert " + ppm + " -type TrueColor -compress RLE " + psd), 0);
  for (const int level : {4, 64}) {
    SCOPED_TRACE(level);
    setenv("QX_DEBUG_FLAGS", "65536", 1);
    setenv("QX_DEBUG_LEVEL", std::to_string(level).c_str(), 1);
    LWQ_ReloadTraceFilter();
    g_traceLines.clear();
    const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&KeepTraceLine, nullptr, nullptr});
    {
      PSD_TFile file(QX_TURL::FromLocalName(QX_TString(psd.c_str())));
      PSD_TResource resources(file);
      resources.PreviewInfo();
      PSD_TImage image(file);
      std::vector<std::uint8_t> row(image.BytesPerRow);
      for (std::uint32_t y = 0; y < 4; ++y) EXPECT_TRUE(image.ReadLine(y, 0, row.data(), false));
    }
    LWQ_SetMessageSinks(old);
    unsetenv("QX_DEBUG_FLAGS");
    unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
    EXPECT_EQ(TraceCount("PSD_TFile::PSD_TFile(this="), 1);
    EXPECT_GE(TraceCount("PSD_TResource::Find(this="), 1);
    EXPECT_EQ(TraceCount("PSD_TImage::ReadLine(this="), level >= 64 ? 4 : 0);
  }
}

}  // namespace
