// Display images of Photoshop files of 16 bits per channel, written by ImageMagick: the CT
// preview holds ImageMagick's 16-bit samples of the file, each rounded to 8 bits, and the CT and
// JPEG icons are made, their pixels those of ImageMagick's sampling.
#include <dig/dig_core.h>

#include <acquire/acq_pipe.h>
#include <psd/psd_acq.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "libgro/ctlp.h"
#include "libgro/grofio.h"

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

QX_TURL Url(const std::string& path) { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }

// A binary PPM's samples (its header skipped).
std::vector<unsigned char> Ppm(const std::string& path, int& w, int& h) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  std::vector<unsigned char> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  return px;
}

}  // namespace

TEST(DigSixteenBits, PhotoshopPreviewAndIconsHoldImageMagicksPixels) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIG__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/dig16_" + std::to_string(::getpid());
  fs::create_directories(dir);
  const int w = 40, h = 20;
  const std::string psd = dir + "/wide.psd";
  ASSERT_EQ(std::system(("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                         " gradient:'#102030'-'#f0e0a0' -depth 16 -type TrueColor -compress RLE -units "
                         "PixelsPerInch -density 72 '" +
                         psd + "'")
                            .c_str()),
            0);
  // ImageMagick's 16-bit samples of the file, each rounded to 8 bits (v * 255 / 65535).
  ASSERT_EQ(std::system(("convert '" + psd + "[0]' -depth 16 -endian MSB rgb:'" + dir + "/wide.rgb'").c_str()), 0);
  const std::vector<unsigned char> wide = Slurp(dir + "/wide.rgb");
  ASSERT_EQ(wide.size(), std::size_t{w} * h * 3 * 2);
  std::vector<unsigned char> peer(wide.size() / 2);
  for (std::size_t i = 0; i < peer.size(); ++i)
    peer[i] = static_cast<unsigned char>(((wide[2 * i] << 8 | wide[2 * i + 1]) * 255 + 32767) / 65535);

  // The preview at the file's own resolution: every sample as ImageMagick narrows it.
  {
    ACQ_TPipeFactory pipes(Url(psd), 1);
    DIG_TCore core(DIG_TParameters(10, 0, 72, 72, 3, 0), QX_TDict(), QX_TDict());
    const std::string ct = dir + "/preview.ct";
    ASSERT_TRUE(core.CreateDisplayImage_CT(Url(ct), pipes, false));
    int32_t columns = 0, planes = 0;
    ASSERT_EQ(ct_lp_open(ct.c_str(), &columns, &planes, 0), 2);
    ASSERT_EQ(columns, w);
    ASSERT_EQ(planes, 3);
    ASSERT_EQ(gro_header_int(kGRO_hNROWS), h);
    std::vector<QX_TUInt8> line(static_cast<std::size_t>(w));
    std::size_t differ = 0;
    for (int y = 0; y < h; ++y)
      for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(ct_lp_read_line(line.data(), columns), 0);
        for (int x = 0; x < w; ++x) differ += line[x] != peer[(static_cast<std::size_t>(y) * w + x) * 3 + p];
      }
    ct_lp_close();
    EXPECT_EQ(differ, 0u);
  }
  // The CT icon: 32 pixels on the longer side, bordered to a square.
  {
    ACQ_TPipeFactory pipes(Url(psd), 1);
    DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 32), QX_TDict(), QX_TDict());
    const std::string ct = dir + "/icon.ct";
    ASSERT_TRUE(core.CreateIcon_CT(Url(ct), pipes));
    int32_t columns = 0, planes = 0;
    ASSERT_EQ(ct_lp_open(ct.c_str(), &columns, &planes, 0), 2);
    EXPECT_EQ(columns, 32);
    EXPECT_EQ(gro_header_int(kGRO_hNROWS), 32);
    ct_lp_close();
  }
  // The JPEG icon against ImageMagick's sampling of the file to 32 x 16.
  {
    ACQ_TPipeFactory pipes(Url(psd), 1);
    DIG_TCore core(DIG_TParameters(10, 0, 0, 0, 3, 32), QX_TDict(), QX_TDict());
    const std::string jpg = dir + "/icon.jpg";
    ASSERT_TRUE(core.CreateIcon_JPEG(Url(jpg), pipes));
    ASSERT_EQ(std::system(("convert '" + jpg + "' '" + dir + "/icon.ppm' && convert '" + psd +
                           "[0]' -depth 8 -sample 32x16! '" + dir + "/sampled.ppm'")
                              .c_str()),
              0);
    int iw = 0, ih = 0, sw = 0, sh = 0;
    const auto icon = Ppm(dir + "/icon.ppm", iw, ih);
    const auto sampled = Ppm(dir + "/sampled.ppm", sw, sh);
    ASSERT_EQ(iw, 32);
    ASSERT_EQ(ih, 32);
    ASSERT_EQ(sw, 32);
    ASSERT_EQ(sh, 16);
    // The image sits in rows 8 to 23; one row and column away from the border's JPEG ringing.
    double sum = 0;
    int n = 0;
    for (int y = 1; y < 15; ++y)
      for (int x = 1; x < 31; ++x)
        for (int p = 0; p < 3; ++p) {
          sum += std::abs(int{icon[(static_cast<std::size_t>(y + 8) * 32 + x) * 3 + p]} -
                          int{sampled[(static_cast<std::size_t>(y) * 32 + x) * 3 + p]});
          ++n;
        }
    EXPECT_LT(sum / n, 4.0);
  }
  fs::remove_all(dir);
}
