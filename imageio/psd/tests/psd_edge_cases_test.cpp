// Edge cases of the Photoshop file library, each on a file or resource block written here:
// empty sections, palette planes, duotone curves, the resources' special sizes, a closed subpath
// of one knot, the signed layer count, rows of 1-bit and 16-bit images and the PackBits no-op.
#include "psd/psd_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../../tests/photoshop_resource_writer.h"

namespace {

using psdtest::Be16;
using psdtest::Be32;

// A Photoshop file of the given sections; the image data as given (compression field first).
std::vector<std::uint8_t> File(std::uint32_t rows, std::uint32_t columns, std::uint16_t channels, std::uint16_t depth,
                               const std::vector<std::uint8_t>& colourMode, const std::vector<std::uint8_t>& resources,
                               const std::vector<std::uint8_t>& layers, const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  Be16(f, channels);
  Be32(f, rows);
  Be32(f, columns);
  Be16(f, depth);
  Be16(f, 3);
  for (const auto* section : {&colourMode, &resources, &layers}) {
    Be32(f, static_cast<std::uint32_t>(section->size()));
    f.insert(f.end(), section->begin(), section->end());
  }
  f.insert(f.end(), image.begin(), image.end());
  return f;
}

TEST(PsdEdgeCases, EmptySectionsPaletteAndDuotone) {
  const std::vector<std::uint8_t> raw = {0, 0, 7};
  const std::vector<std::uint8_t> f = File(1, 1, 1, 8, {}, {}, {}, raw);
  PSD_TFile file(f.data(), static_cast<std::uint32_t>(f.size()));
  EXPECT_EQ(file.ColorModeDataStart, 26u);
  EXPECT_EQ(file.ResourcesStart, 30u);
  EXPECT_EQ(file.LayersStart, 34u);
  EXPECT_EQ(file.ImageDataStart, 38u);
  EXPECT_EQ(file.ImageDataLength, 3u);
  std::uint32_t length = 12345;
  EXPECT_EQ(file.ResourceBlock(length), nullptr);
  EXPECT_EQ(length, 12345u);  // left untouched
  EXPECT_EQ(file.Palette(0), nullptr);
  EXPECT_EQ(file.DuoInkCount(), 0);
  std::uint8_t table[256];
  std::fill(table, table + 256, 9);
  file.DuoInkTransfer(0, table);
  EXPECT_EQ(std::count(table, table + 256, 0), 256);  // cleared, nothing expanded
  // A palette: planes 0 to 2 at 4, 260 and 516 of the section; plane 3 is none.
  std::vector<std::uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 256 + 1);
  const std::vector<std::uint8_t> g = File(1, 1, 1, 8, palette, {}, {}, raw);
  PSD_TFile indexed(g.data(), static_cast<std::uint32_t>(g.size()));
  for (std::uint8_t p = 0; p < 3; ++p) {
    ASSERT_NE(indexed.Palette(p), nullptr);
    EXPECT_EQ(indexed.Palette(p)[0], p + 1);
    EXPECT_EQ(indexed.Palette(p)[255], p + 1);
  }
  EXPECT_EQ(indexed.Palette(3), nullptr);
}

TEST(PsdEdgeCases, TransferCurveOfTheEndPointsIsTheIdentity) {
  std::vector<std::uint8_t> curve;
  Be16(curve, 0);
  for (int k = 1; k < 12; ++k) Be16(curve, 0xFFFF);  // not set
  Be16(curve, 1000);
  Be16(curve, 0);
  std::uint8_t table[256] = {};
  ExpandTransferCurve(curve.data(), table);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << i;
}

TEST(PsdEdgeCases, ResourcesOfSpecialSizes) {
  std::vector<std::uint8_t> block;
  psdtest::Resource(block, 1047, "", {0, 5, 0, 0});  // size 4: not a transparent index
  psdtest::Resource(block, 1007, "", std::vector<std::uint8_t>(14, 0));
  std::vector<std::uint8_t> newer = {0, 0, 0, 1};
  newer.resize(4 + 13, 0);
  newer[4 + 1] = 2;  // colour space 2 in the newer layout
  psdtest::Resource(block, 1077, "", newer);
  std::vector<std::uint8_t> curves(112, 0);
  psdtest::Resource(block, 1016, "", curves);
  psdtest::Resource(block, 1999, "", std::vector<std::uint8_t>(26, 0));
  psdtest::Resource(block, 2000, "", std::vector<std::uint8_t>(26, 0));
  psdtest::Resource(block, 2998, "", std::vector<std::uint8_t>(26, 0));
  psdtest::Resource(block, 2999, "", {3, 'n', 'o', 'p', 0, 0});
  PSD_TResource r(block.data(), static_cast<std::uint32_t>(block.size()));
  std::uint16_t index = 0;
  EXPECT_FALSE(r.IndexedTransparentColor(index));
  PSD_DisplayInfoRecord display;
  ASSERT_TRUE(r.DisplayInfo(0, display));
  EXPECT_EQ(display.ColorSpace, 0);  // 1007, not 1077
  EXPECT_FALSE(r.DisplayInfo(1, display));
  std::uint8_t table[256];
  bool override_ = true;
  for (std::uint8_t i = 0; i < 4; ++i) EXPECT_TRUE(r.TransferFunction(i, table, override_)) << int{i};
  EXPECT_FALSE(override_);
  EXPECT_FALSE(r.TransferFunction(4, table, override_));
  EXPECT_EQ(r.PathCount(), 2);
  EXPECT_EQ(r.PathID(0), 2000);
  EXPECT_EQ(r.PathID(1), 2998);
  // A clipping path whose name no resource has: none, and no knots follow.
  std::string name;
  EXPECT_FALSE(r.ClippingPathInfo(name));
  std::uint8_t raw[26];
  EXPECT_FALSE(r.PathNextKnot(raw));
}

void Fixed(std::vector<std::uint8_t>& out, double v) {
  Be32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 16777216.0))));
}

// A path record: the selector, then three points stored vertical first.
void Knot(std::vector<std::uint8_t>& path, std::uint16_t selector, const double points[6]) {
  Be16(path, selector);
  for (int k = 0; k < 6; ++k) Fixed(path, points[k]);
}

TEST(PsdEdgeCases, AClosedSubpathOfOneKnotAddsOnlyItsClosingCurve) {
  std::vector<std::uint8_t> path;
  Be16(path, 0);  // closed-subpath length record: one knot
  Be16(path, 1);
  path.resize(26, 0);
  // preceding (v 0.1, h 0.2), anchor (0.5, 0.5), leaving (0.9, 0.7)
  const double knot[6] = {0.1, 0.2, 0.5, 0.5, 0.9, 0.7};
  Knot(path, 1, knot);
  std::vector<std::uint8_t> block;
  psdtest::Resource(block, 2000, "", path);
  PSD_TResource r(block.data(), static_cast<std::uint32_t>(block.size()));
  std::string name;
  ASSERT_TRUE(r.PathInfo(2000, name));
  double minV, minH, maxV, maxH;
  ASSERT_TRUE(r.PathBounds(minV, minH, maxV, maxH));
  // The closing curve from the anchor and leaving point back to the preceding point and anchor.
  auto range = [](double p0, double p1, double p2, double p3, double& lo, double& hi) {
    lo = 1e9, hi = -1e9;
    for (int i = 0; i <= 200000; ++i) {
      const double t = i / 200000.0, u = 1 - t;
      const double v = u * u * u * p0 + 3 * t * u * u * p1 + 3 * t * t * u * p2 + t * t * t * p3;
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
  };
  double loV, hiV, loH, hiH;
  range(0.5, 0.9, 0.1, 0.5, loV, hiV);
  range(0.5, 0.7, 0.2, 0.5, loH, hiH);
  EXPECT_NEAR(minV, loV, 1e-6);
  EXPECT_NEAR(maxV, hiV, 1e-6);
  EXPECT_NEAR(minH, loH, 1e-6);
  EXPECT_NEAR(maxH, hiH, 1e-6);
  EXPECT_LT(minV, 0.5);
  EXPECT_GT(maxV, 0.5);
}

TEST(PsdEdgeCases, ANegativeLayerCountIsAFlagAndItsValueTheLayers) {
  // Two records of no channels, each with empty mask and blending data and a name.
  std::vector<std::uint8_t> records;
  for (const char* n : {"Ab", "Cd"}) {
    std::vector<std::uint8_t> r;
    Be32(r, 0), Be32(r, 0), Be32(r, 2), Be32(r, 3);  // top, left, bottom, right
    Be16(r, 0);                                      // channels
    r.insert(r.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    Be32(r, 12);  // extra data
    Be32(r, 0), Be32(r, 0);
    r.push_back(2), r.push_back(static_cast<std::uint8_t>(n[0])), r.push_back(static_cast<std::uint8_t>(n[1])),
        r.push_back(0);
    records.insert(records.end(), r.begin(), r.end());
  }
  std::vector<std::uint8_t> layers;
  Be32(layers, static_cast<std::uint32_t>(2 + records.size()));
  Be16(layers, 0xFFFE);  // -2
  layers.insert(layers.end(), records.begin(), records.end());
  const std::vector<std::uint8_t> f = File(1, 1, 1, 8, {}, {}, layers, {0, 0, 7});
  PSD_TFile file(f.data(), static_cast<std::uint32_t>(f.size()));
  PSD_TLayers l(file);
  EXPECT_EQ(l.Count(), 65534);
  EXPECT_EQ(l.Layers(), 2);
  ASSERT_TRUE(l.Layer(1));
  EXPECT_EQ(l.Name, "Cd");
  EXPECT_EQ(l.BlendKey, "norm");
  EXPECT_EQ(l.Opacity, 255);
  ASSERT_TRUE(l.Layer(0));
  EXPECT_EQ(l.Name, "Ab");
  EXPECT_EQ(l.Bottom, 2);
  EXPECT_EQ(l.Right, 3);
  EXPECT_FALSE(l.Layer(2));
  std::int16_t id = 0;
  std::uint32_t length = 0;
  EXPECT_FALSE(l.ChannelInfo(0, id, length));
  // A layer section of 4 bytes or less: no layers.
  const std::vector<std::uint8_t> g = File(1, 1, 1, 8, {}, {}, {0, 0, 0, 0}, {0, 0, 7});
  PSD_TFile small(g.data(), static_cast<std::uint32_t>(g.size()));
  PSD_TLayers none(small);
  EXPECT_EQ(none.Layers(), 0);
  EXPECT_FALSE(none.Layer(0));
}

// The selected layer's mask data and blending ranges, each with its length field; a record
// whose lengths are 0 has none, and every selection clears what the last one took.
TEST(PsdEdgeCases, TheSelectedLayersMaskAndBlendingData) {
  std::vector<std::uint8_t> records;
  for (int k = 0; k < 2; ++k) {
    std::vector<std::uint8_t> r;
    Be32(r, 0), Be32(r, 0), Be32(r, 2), Be32(r, 3);  // top, left, bottom, right
    Be16(r, 0);                                      // channels
    r.insert(r.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    const std::uint32_t mask = k == 0 ? 20 : 0, blending = k == 0 ? 8 : 0;
    Be32(r, 4 + mask + 4 + blending + 4);  // extra data
    Be32(r, mask);
    for (std::uint32_t i = 0; i < mask; ++i) r.push_back(static_cast<std::uint8_t>(0x10 + i));
    Be32(r, blending);
    for (std::uint32_t i = 0; i < blending; ++i) r.push_back(static_cast<std::uint8_t>(0x80 + i));
    r.insert(r.end(), {3, 'L', 'a', static_cast<std::uint8_t>('0' + k)});
    records.insert(records.end(), r.begin(), r.end());
  }
  std::vector<std::uint8_t> layers;
  Be32(layers, static_cast<std::uint32_t>(2 + records.size()));
  Be16(layers, 2);
  layers.insert(layers.end(), records.begin(), records.end());
  const std::vector<std::uint8_t> f = File(1, 1, 1, 8, {}, {}, layers, {0, 0, 7});
  PSD_TFile file(f.data(), static_cast<std::uint32_t>(f.size()));
  PSD_TLayers l(file);
  ASSERT_TRUE(l.Layer(0));
  EXPECT_EQ(l.Name, "La0");
  ASSERT_EQ(l.MaskData.size(), 24u);
  EXPECT_EQ(l.MaskData[3], 20);
  EXPECT_EQ(l.MaskData[4], 0x10);
  EXPECT_EQ(l.MaskData[23], 0x10 + 19);
  ASSERT_EQ(l.BlendingRanges.size(), 12u);
  EXPECT_EQ(l.BlendingRanges[3], 8);
  EXPECT_EQ(l.BlendingRanges[4], 0x80);
  EXPECT_EQ(l.BlendingRanges[11], 0x87);
  ASSERT_TRUE(l.Layer(1));
  EXPECT_EQ(l.Name, "La1");
  EXPECT_TRUE(l.MaskData.empty());
  EXPECT_TRUE(l.BlendingRanges.empty());
  ASSERT_TRUE(l.Layer(0));
  EXPECT_EQ(l.MaskData.size(), 24u);
  EXPECT_FALSE(l.Layer(2));
  EXPECT_TRUE(l.MaskData.empty());
  EXPECT_TRUE(l.BlendingRanges.empty());
}

TEST(PsdEdgeCases, RowsOfOneBitAndSixteenBitImages) {
  // 1 bit, 9 columns: 2 bytes a row.
  const std::vector<std::uint8_t> bits = File(2, 9, 1, 1, {}, {}, {}, {0, 0, 0xAA, 0x80, 0x55, 0x00});
  PSD_TFile file(bits.data(), static_cast<std::uint32_t>(bits.size()));
  PSD_TImage image(file);
  EXPECT_EQ(image.BytesPerRow, 2u);
  std::vector<std::uint8_t> row(2);
  ASSERT_TRUE(image.ReadLine(1, 0, row.data(), true));
  EXPECT_EQ(row, (std::vector<std::uint8_t>{0xAA, 0xFF}));  // inverted
  // 16 bits, 2 columns: 4 bytes a row, each sample in the machine's order.
  const std::vector<std::uint8_t> wide = File(1, 2, 1, 16, {}, {}, {}, {0, 0, 0x12, 0x34, 0xAB, 0xCD});
  PSD_TFile file16(wide.data(), static_cast<std::uint32_t>(wide.size()));
  PSD_TImage image16(file16);
  EXPECT_EQ(image16.BytesPerRow, 4u);
  std::vector<std::uint16_t> samples(2);
  ASSERT_TRUE(image16.ReadLine(0, 0, reinterpret_cast<std::uint8_t*>(samples.data()), false));
  EXPECT_EQ(samples[0], 0x1234);
  EXPECT_EQ(samples[1], 0xABCD);
}

TEST(PsdEdgeCases, PackBitsNoOpIsSkipped) {
  const std::uint8_t in[] = {0x80, 0x01, 'a', 'b', 0x80, 0xFE, 'c'};
  std::uint8_t out[5] = {};
  EXPECT_EQ(PSD_TImage::UnpackBits(in, sizeof in, out, 5), sizeof in);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "abccc");
}

}  // namespace
