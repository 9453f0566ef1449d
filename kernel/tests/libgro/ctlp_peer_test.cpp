// CT line and LP row records over real images: ImageMagick makes a CMYK TIFF and a bi-level
// TIFF from the sample photographs of python3-skimage and decodes them (through libtiff) to
// raw samples; every row goes through our records and back, and the rebuilt TIFF compares
// equal to the original (compare -metric AE gives 0).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libgro/ctlp_lines.h"
#include "libgro/gro_test_util.h"

namespace {

const char* kPhoto = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const char* kGrey = "/usr/lib/python3/dist-packages/skimage/data/camera.png";

// Creates the test folder on every call and ignores the result, so a folder that already exists is
// fine; mkdir makes one level only, so the parent has to be there.
std::string Tmp(const std::string& name) {
  mkdir(QX_TEST_TMP_DIR, 0755);
  return std::string(QX_TEST_TMP_DIR) + "/ctlp_" + name;
}

TEST(CtLpPeers, CmykRowsThroughCtRecordsCompareEqual) {
  struct stat st {};
  if (stat(kPhoto, &st) != 0) GTEST_SKIP() << "python3-skimage's sample photograph is missing";
  const std::string tif = Tmp("cmyk.tif"), raw = Tmp("cmyk.raw"), back = Tmp("cmyk_back.tif");
  ASSERT_EQ(Shell("convert " + std::string(kPhoto) + " -colorspace CMYK -depth 8 -compress LZW " + tif), 0);
  ASSERT_EQ(Shell("convert " + tif + " -depth 8 cmyk:" + raw), 0);
  const int w = 512, h = 512, planes = 4;
  const Bytes pixels = ReadFile(raw);
  // The loops below index by the fixed 512 x 512 x 4 layout, so a raw file of another size has to
  // stop the test here.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * h * planes);

  // Interleaved samples are packed plane by plane, row by row, as a CT file holds them.
  Bytes records;
  // The offset p picks the plane and the stride of 4 stays on it: row 2, plane 1 starts at byte 2
  // * 512 * 4 + 1 = 4097 and goes on with 4101.
  for (int y = 0; y < h; ++y)
    for (int p = 0; p < planes; ++p)
      ct_pack_line(pixels.data() + static_cast<size_t>(y) * w * planes + p, w, planes, records);
  EXPECT_LT(records.size(), pixels.size());
  Bytes decoded(pixels.size());
  size_t at = 0;
  for (int y = 0; y < h; ++y)
    for (int p = 0; p < planes; ++p) {
      // Records lie end to end with no index, so the bytes used by one are the only way to find
      // the next, and the loops must run in the packing order.
      const int64_t used = ct_unpack_line(records.data() + at, records.size() - at, w,
                                          decoded.data() + static_cast<size_t>(y) * w * planes + p, planes);
      // Fatal because a refused record gives -1, which would wrap when added to the unsigned
      // offset.
      ASSERT_GT(used, 0) << y << " " << p;
      at += static_cast<size_t>(used);
    }
  EXPECT_EQ(at, records.size());
  ASSERT_EQ(decoded, pixels);
  // Overwrites the raw file, so the TIFF built next comes from the decoded samples and not from
  // the first conversion.
  WriteFile(raw, decoded);
  ASSERT_EQ(Shell("convert -size 512x512 -depth 8 cmyk:" + raw + " -compress LZW " + back), 0);
  EXPECT_EQ(Output("compare -metric AE " + tif + " " + back + " null:"), "0");
}

TEST(CtLpPeers, BilevelRowsThroughLpRecordsCompareEqual) {
  struct stat st {};
  if (stat(kGrey, &st) != 0) GTEST_SKIP() << "python3-skimage's sample photograph is missing";
  const std::string tif = Tmp("bilevel.tif"), raw = Tmp("bilevel.raw"), back = Tmp("bilevel_back.tif");
  ASSERT_EQ(Shell("convert " + std::string(kGrey) + " -threshold 50% -monochrome -compress Group4 " + tif), 0);
  ASSERT_EQ(Shell("convert " + tif + " -depth 8 gray:" + raw), 0);
  const int w = 512, h = 512;
  const Bytes pixels = ReadFile(raw);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * h);

  // Linework is black (0): its runs become the row's transitions.
  Bytes records;
  int32_t most = 0;
  for (int y = 0; y < h; ++y) {
    std::vector<int32_t> positions;
    bool ink = false;
    // Runs one step past the row, where black is false, so a run touching the right edge is closed
    // too: black pixels 510 and 511 give 510, 512. Positions therefore come in pairs.
    for (int x = 0; x <= w; ++x) {
      const bool black = x < w && pixels[static_cast<size_t>(y) * w + x] == 0;
      if (black != ink) {
        positions.push_back(x);
        ink = black;
      }
    }
    most = std::max(most, static_cast<int32_t>(positions.size()));
    lp_encode_row(positions.data(), nullptr, static_cast<int32_t>(positions.size()), records);
  }
  // Starts all white, since the decoding loop paints only the black runs.
  Bytes decoded(pixels.size(), 255);
  // The two spare slots keep the buffer non-empty even if no row had a transition; the decoder is
  // told only the largest count.
  std::vector<int32_t> positions(static_cast<size_t>(most) + 2);
  size_t at = 0;
  for (int y = 0; y < h; ++y) {
    int32_t count = 0;
    int64_t repeat = 0;
    size_t used = 0;
    ASSERT_EQ(lp_decode_row(records.data() + at, records.size() - at, false, w, most, positions.data(), nullptr, &count,
                            &repeat, &used),
              kLP_Row);
    at += used;
    // Each pair is a half-open run: 3, 6 paints pixels 3 to 5. A last position without a partner
    // would run to the row's end.
    for (int32_t i = 0; i < count; i += 2) {
      const int32_t end = i + 1 < count ? positions[static_cast<size_t>(i) + 1] : w;
      for (int32_t x = positions[static_cast<size_t>(i)]; x < end; ++x) decoded[static_cast<size_t>(y) * w + x] = 0;
    }
  }
  ASSERT_EQ(decoded, pixels);
  WriteFile(raw, decoded);
  ASSERT_EQ(Shell("convert -size 512x512 -depth 8 gray:" + raw + " -monochrome -compress Group4 " + back), 0);
  EXPECT_EQ(Output("compare -metric AE " + tif + " " + back + " null:"), "0");
}

}  // namespace
