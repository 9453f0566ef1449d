// A Photoshop file read through windows: the file object maps its header and section lengths
// only, each plane of the composite reads through a window of its own that moves when a row
// does not fit, and a layer channel keeps reading its own slice whatever layer is selected
// after it. The files are ImageMagick's, larger than one window per plane, and its decoding is
// the reference.
#include "psd/psd_file.h"

#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_turl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

class PsdWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(QX_TEST_TMP_DIR) + "/psd-windows-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static int Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }
  static std::vector<std::uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // A noisy RGB picture of w x h pixels (rows too varied for long runs).
  std::string Picture(const std::string& name, int w, int h, unsigned seed) const {
    const std::string path = dir + "/" + name + ".ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    unsigned state = seed;
    for (int i = 0; i < w * h * 3; ++i) {
      state = state * 1664525u + 1013904223u;
      out.put(static_cast<char>((i % 7 == 0) ? 90 : (state >> 24)));
    }
    return path;
  }
  std::string dir;
};

TEST_F(PsdWindows, PlanesReadOutOfOrderThroughTheirOwnWindows) {
  // 700 x 600 RGB: 420,000 bytes a plane, 1.26 MB of raw image data; RLE a little more.
  const std::string ppm = Picture("big", 700, 600, 3);
  const std::string raw = dir + "/big.rgb";
  ASSERT_EQ(Run("convert " + ppm + " -depth 8 rgb:" + raw), 0);
  const std::vector<std::uint8_t> peer = Read(raw);
  ASSERT_EQ(peer.size(), 700u * 600u * 3u);
  for (const char* compression : {"None", "RLE"}) {
    SCOPED_TRACE(compression);
    const std::string psd = dir + "/big_" + compression + ".psd";
    ASSERT_EQ(Run("convert " + ppm + " -type TrueColor -compress " + compression + " " + psd), 0);
    PSD_TFile file(QX_TURL::FromLocalName(QX_TString(psd.c_str())));
    // The file holds no region of its own: only what the sections and images map.
    EXPECT_EQ(file.FileBuffer().GetRegionBuffer(), nullptr);
    PSD_TImage image(file);
    ASSERT_EQ(image.Planes, 3u);
    ASSERT_GT(std::uint64_t{file.ImageDataLength}, std::uint64_t{PSD_TImage::kWindow});
    std::vector<std::uint8_t> row(image.BytesPerRow);
    auto check = [&](std::uint32_t p, std::uint32_t r) {
      ASSERT_TRUE(image.ReadLine(r, p, row.data(), false));
      for (std::uint32_t x = 0; x < 700; ++x)
        ASSERT_EQ(row[x], peer[(std::size_t{r} * 700 + x) * 3 + p]) << "plane " << p << " row " << r << " x " << x;
    };
    // Plane 2, then 0, then 2 again, interleaved row by row, then backwards.
    for (std::uint32_t r = 0; r < 600; ++r) {
      check(2, r);
      check(0, r);
      check(2, 599 - r);
    }
    for (std::uint32_t r = 600; r-- > 0;) check(1, r);
    EXPECT_EQ(file.FileBuffer().GetRegionBuffer(), nullptr);
    // A restart reads the same rows again.
    image.Reset();
    check(1, 0);
    check(2, 599);
  }
}

TEST_F(PsdWindows, ALayerChannelKeepsItsSliceWhenAnotherLayerIsSelected) {
  const std::string a = Picture("la", 300, 200, 5), b = Picture("lb", 120, 90, 9);
  const std::string psd = dir + "/layers.psd";
  ASSERT_EQ(Run("convert " + a + " " + a + " " + b + " -type TrueColor -compress RLE " + psd), 0);
  const std::string raw0 = dir + "/layer0.rgb", raw1 = dir + "/layer1.rgb";
  ASSERT_EQ(Run("convert '" + psd + "[1]' -depth 8 rgb:" + raw0), 0);
  ASSERT_EQ(Run("convert '" + psd + "[2]' -depth 8 rgb:" + raw1), 0);
  const std::vector<std::uint8_t> peer0 = Read(raw0), peer1 = Read(raw1);
  PSD_TFile file(QX_TURL::FromLocalName(QX_TString(psd.c_str())));
  PSD_TLayers layers(file);
  ASSERT_EQ(layers.Layers(), 2);
  // The first channel of each layer whose number is 1 (green).
  auto green = [&](std::uint16_t n) {
    EXPECT_TRUE(layers.Layer(n));
    for (std::uint16_t k = 0; k < static_cast<std::uint16_t>(layers.Channels); ++k) {
      std::int16_t id = 0;
      std::uint32_t length = 0;
      if (layers.ChannelInfo(k, id, length) && id == 1) return static_cast<std::uint8_t>(k);
    }
    ADD_FAILURE() << "no green channel in layer " << n;
    return std::uint8_t{0};
  };
  PSD_TImage first(layers, green(0));
  std::uint32_t offset = 0, length = 0, again = 0, lengthAgain = 0;
  ASSERT_NE(layers.ChannelData(green(0), offset, length), nullptr);
  ASSERT_NE(layers.ChannelData(green(0), again, lengthAgain), nullptr);
  EXPECT_EQ(again, offset);
  EXPECT_EQ(lengthAgain, length);
  PSD_TImage second(layers, green(1));
  std::vector<std::uint8_t> row(300);
  for (std::uint32_t r = 0; r < 200; ++r) {
    // Selecting the other layer between two rows moves nothing under the first image.
    green(r % 2);
    ASSERT_TRUE(first.ReadLine(r, 0, row.data(), false));
    for (std::uint32_t x = 0; x < 300; ++x)
      ASSERT_EQ(row[x], peer0[(std::size_t{r} * 300 + x) * 3 + 1]) << r << " " << x;
    if (r < 90) {
      ASSERT_TRUE(second.ReadLine(r, 0, row.data(), false));
      for (std::uint32_t x = 0; x < 120; ++x)
        ASSERT_EQ(row[x], peer1[(std::size_t{r} * 120 + x) * 3 + 1]) << r << " " << x;
    }
  }
}

}  // namespace
