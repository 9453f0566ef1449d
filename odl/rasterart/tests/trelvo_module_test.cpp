// The raster art's module initialiser: every image module it starts answers afterwards.
#include "rasterart/trelvo_module.h"

#include <gtest/gtest.h>

#include <ftd/ftd_core.h>
#include <iobase/iob_image_ticket.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(RasterArtModule, StartsTheImageModulesOnce) {
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_odlairast__());
  EXPECT_TRUE(__QX_INITIALIZATION_FUNCTION_odlairast__());
  // File-type detection knows the image modules now: a TIFF written here is recognised.
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/module_probe.tif";
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  uint8_t pixel = 7;
  TIFFWriteScanline(t, &pixel, 0, 0);
  TIFFClose(t);
  FTD_TCore detection;
  IOB_TImageProxy proxy;
  detection.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(path.c_str())), 4, 7);
  ASSERT_NE(proxy.GetTicket(0), nullptr);
  EXPECT_STREQ(proxy.GetTicket(0)->FileFormat.ToUTF8(), "TIFF");
}

namespace {
std::vector<std::string> gStarted;
bool Base() { return gStarted.push_back("base"), true; }
bool Detection() { return gStarted.push_back("detection"), false; }
bool Tiff() { return gStarted.push_back("tiff"), true; }
}  // namespace

// A detection module that fails: the modules after it are not started, the answer is false and
// the next call tries again from the start; once all succeed, a call starts none.
TEST(RasterArtModule, StopsAtAFailedDetectionModule) {
  bool started = false;
  EXPECT_FALSE(TrelvoRunModuleInitialisers({Base, Detection, Tiff}, started));
  EXPECT_FALSE(started);
  EXPECT_EQ(gStarted, (std::vector<std::string>{"base", "detection"}));
  gStarted.clear();
  EXPECT_FALSE(TrelvoRunModuleInitialisers({Base, Detection, Tiff}, started));
  EXPECT_EQ(gStarted, (std::vector<std::string>{"base", "detection"}));
  gStarted.clear();
  EXPECT_TRUE(TrelvoRunModuleInitialisers({Base, Tiff}, started));
  EXPECT_TRUE(TrelvoRunModuleInitialisers({Base, Detection, Tiff}, started));
  EXPECT_EQ(gStarted, (std::vector<std::string>{"base", "tiff"}));
}
