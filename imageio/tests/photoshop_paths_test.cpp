// A Photoshop path inside a TIFF file (tag 34377) comes through the TIFF module's factory as a
// line-work mask made by the Photoshop module's transfer, created by its registered name.
#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_utils.h>
#include <psd/psd_acq.h>
#include <psd/psd_paths.h>
#include <tiff/tiff_acq.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// The casts keep only the low 16 bits of x, high byte first: 2999 (0x0BB7) becomes 0B, B7.
// Photoshop resource data is big-endian whatever the byte order of the TIFF around it.
void Be16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}
void Be32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Be16(v, x >> 16);
  Be16(v, x & 0xFFFF);
}
// Low byte first, for the TIFF header and directory, which declare themselves little-endian with
// "II".
void Le16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void Le32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Le16(v, x & 0xFFFF);
  Le16(v, x >> 16);
}

// A closed rectangle of four corner knots (fractions: top, left, bottom, right).
void Rectangle(std::vector<std::uint8_t>& path, double t, double l, double b, double r) {
  Be16(path, 0);  // closed subpath length record: 4 knots, no operation, even-odd
  Be16(path, 4);
  Be16(path, 0xFFFF);
  Be16(path, 1);
  // Fills the record to 26 bytes, the length of each knot record below, so the path is 5 x 26 =
  // 130 bytes.
  path.resize(path.size() + 18, 0);
  const double corners[4][2] = {{t, l}, {t, r}, {b, r}, {b, l}};
  for (const auto& c : corners) {
    Be16(path, 2);
    // The control point before, the anchor and the control point after all coincide, which makes
    // the edges straight.
    for (int k = 0; k < 3; ++k) {
      // Fixed point with 24 fraction bits, vertical before horizontal: 0.25 becomes 0x00400000.
      // Going through a signed type gives a negative fraction its two's complement form.
      Be32(path, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(c[0] * 16777216.0))));
      Be32(path, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(c[1] * 16777216.0))));
    }
  }
}

// An 8-bit grey TIFF of 16 x 8 pixels whose Photoshop resources hold path 2000 "Clip", named
// as the clipping path.
std::vector<std::uint8_t> TiffWithPath() {
  std::vector<std::uint8_t> path;
  Rectangle(path, 0.25, 0.25, 0.75, 0.5);
  // The count byte and "Clip" take 5 bytes, so a zero pads the name to an even length.
  std::vector<std::uint8_t> block = {'8', 'B', 'I', 'M', 0x07, 0xD0, 4, 'C', 'l', 'i', 'p', 0};
  Be32(block, static_cast<std::uint32_t>(path.size()));
  block.insert(block.end(), path.begin(), path.end());
  // Resource 2999 has an empty name and names the clipping path; its text must match the name of
  // path 2000.
  block.insert(block.end(), {'8', 'B', 'I', 'M', 0x0B, 0xB7, 0, 0});
  Be32(block, 6);
  block.insert(block.end(), {4, 'C', 'l', 'i', 'p', 0});
  // Header, pixels, resources, directory, in that order: the block is 164 bytes, so it starts at 8
  // + 128 = 136 and the directory at 300.
  const std::uint32_t w = 16, h = 8, pixels = 8, blockAt = pixels + w * h,
                      ifdAt = blockAt + static_cast<std::uint32_t>(block.size());
  std::vector<std::uint8_t> f = {'I', 'I', 42, 0};
  Le32(f, ifdAt);
  f.resize(pixels, 0);
  f.insert(f.end(), w * h, 0x80);
  f.insert(f.end(), block.begin(), block.end());
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  // Tags must ascend. The 164 resource bytes do not fit the value field, so that entry holds their
  // offset.
  const Entry entries[] = {{256, 3, 1, w},     {257, 3, 1, h},
                           {258, 3, 1, 8},     {259, 3, 1, 1},
                           {262, 3, 1, 1},     {273, 4, 1, pixels},
                           {277, 3, 1, 1},     {278, 3, 1, h},
                           {279, 4, 1, w * h}, {34377, 7, static_cast<std::uint32_t>(block.size()), blockAt}};
  Le16(f, sizeof entries / sizeof entries[0]);
  for (const Entry& e : entries) {
    Le16(f, e.tag);
    Le16(f, e.type);
    Le32(f, e.count);
    // Little-endian order puts a 16-bit value into the first two bytes of the field, where a
    // reader expects it.
    Le32(f, e.value);
  }
  // No further directory follows.
  Le32(f, 0);
  return f;
}

TEST(PhotoshopPathsInTiff, TheTiffFactoryDeliversTheMaskThroughThePhotoshopTransfer) {
  // The Photoshop module is started as well, since the mask expected below is of its class.
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/pspaths-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string tif = dir + "/clip.tif";
  const std::vector<std::uint8_t> bytes = TiffWithPath();
  // The temporary stream is closed at the end of this statement, so tiffinfo sees the complete
  // file.
  std::ofstream(tif, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // libtiff reads the file and its Photoshop tag.
  ASSERT_EQ(std::system(("tiffinfo '" + tif + "' >/dev/null 2>&1").c_str()), 0);

  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(tif.c_str()));
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kFullInfo, 0x7F);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  ASSERT_EQ(proxy.GetTicket(0)->FillLevel, IOB_TImageTicket::kFullInfo);
  std::unique_ptr<ACQ_TFactory> made(ACQ_CreateFactory(*proxy.GetTicket(0)));
  ACQ_TFactory* factory = made.get();
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->LWMaskFlags().number, 1u);
  ACQ_LWMaskRequest request;
  ACQ_InitLWMaskRequest(request, factory->LWMaskFlags());
  // Declared after the factory and so destroyed before it, as a factory must outlive its
  // transfers.
  std::unique_ptr<ACQ_TLWMaskTransfer> mask(factory->LWMask(request));
  ASSERT_NE(dynamic_cast<PSD_TLWMaskTransfer*>(mask.get()), nullptr);
  EXPECT_EQ(std::string(mask->DataInfo()->name.ToUTF8()), "Clip");
  // One region: the rectangle from (4, 2) to (8, 6) pixels (horizontal, vertical), in pixels
  // at the grid of half pixels.
  ACQ_TKnotRecord k;
  std::vector<ACQ_TKnotRecord> knots;
  while (mask->GetNext(k)) knots.push_back(k);
  ASSERT_GE(knots.size(), 5u);
  EXPECT_EQ(knots.front().kind, PSD_kKnotMoveTo);
  EXPECT_EQ(knots.back().kind, PSD_kKnotClose);
  double minV = 1e9, maxV = -1e9, minH = 1e9, maxH = -1e9;
  for (const ACQ_TKnotRecord& x : knots) {
    // A close record adds no corner, so its coordinates stay out of the bounds.
    if (x.kind == PSD_kKnotClose) continue;
    minV = std::min(minV, x.v1), maxV = std::max(maxV, x.v1);
    minH = std::min(minH, x.h1), maxH = std::max(maxH, x.h1);
  }
  // Vertical fractions scale by the 8 rows (0.25 to 2, 0.75 to 6), horizontal ones by the 16
  // columns (0.25 to 4, 0.5 to 8). All are exact in binary, so equality is a fair test.
  EXPECT_EQ(minV, 2.0);
  EXPECT_EQ(maxV, 6.0);
  EXPECT_EQ(minH, 4.0);
  EXPECT_EQ(maxH, 8.0);
}

}  // namespace
