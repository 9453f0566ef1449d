// Previews of placed images through the display-image manager: real TIFF (libtiff), JPEG and PSD
// files (ImageMagick) read whole or through previews made in the image's display-image folder
// and found again, one-bit images reduced by the step, the choice of the image that serves a
// request, images already held, the alpha table on Photoshop spot channels, and the timing
// log's stack.
#include "acqv3/quordim.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <acqv3/acqv3_proxy.h>
#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_tany.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compositing/ict.h"
#include "kernel_test_util.h"
#include "libgro/ctmgr.h"
#include "libgro/ctpreview.h"
#include "model/ctdef.h"
#include "ZADaduBase/LWQMulDiv.h"

namespace fs = std::filesystem;

namespace {

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// A strip TIFF of one colour: spp 4 (CMYK, photometric 5), 3 (RGB) or 1 bit (min-is-white).
bool WriteTiff(const std::string& path, int width, int height, int spp, int bits, double ppi,
               const std::vector<std::uint8_t>& pixel) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               bits == 1  ? PHOTOMETRIC_MINISWHITE
               : spp == 4 ? PHOTOMETRIC_SEPARATED
                          : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, ppi);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, ppi);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const std::size_t bytes = bits == 1 ? (width + 7) / 8 : static_cast<std::size_t>(width) * spp;
  std::vector<std::uint8_t> row(bytes);
  for (int y = 0; y < height; ++y) {
    if (bits == 1) {
      // A checkerboard of 3-pixel squares, shifted per row band: every sample position matters.
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < width; ++x)
        if (((x / 3) + (y / 3)) % 2 == 0 || (x + y) % 7 == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    } else {
      for (int x = 0; x < width; ++x)
        for (int s = 0; s < spp; ++s) row[static_cast<std::size_t>(x) * spp + s] = pixel[s];
    }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
      TIFFClose(t);
      return false;
    }
  }
  TIFFClose(t);
  return true;
}

std::vector<std::uint8_t> Plane(const ICT_Image* image, int row, int plane) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ICT_get_width(image)));
  EXPECT_TRUE(ICT_get_byte_line(image, row, plane, 0, out.data()));
  return out;
}

bool Bit(const ICT_Image* image, int row, int column) {
  std::vector<std::uint8_t> line((static_cast<std::size_t>(ICT_get_width(image)) + 7) / 8);
  EXPECT_TRUE(ICT_get_bit_line(image, row, 1, line.data()));
  return (line[static_cast<std::size_t>(column / 8)] >> (7 - column % 8)) & 1;
}

int Count(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

class Previews : public KernelTest {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("quordim_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_QUOR_DB__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_QUOR_DB__());  // answers at once the second time
    ACQV3_init();
    ACQV3_clean_cache();
    ASSERT_TRUE(QUORDIM::Initialize());
    root = OpenKernelOnTestData(folder / "cms");
    ASSERT_FALSE(root.empty());
    fs::create_directories(folder / "links");
  }
  void TearDown() override { CloseKernelAndRemove(folder); }
  std::string Path(const char* name) const { return (folder / "links" / name).string(); }
  fs::path folder;
  std::string root;
};

}  // namespace

TEST_F(Previews, ConfigurationKeepsItsTemplatesAndTheKernelHasItsWayIn) {
  const QX_TDict& c = QUORDIM::Configuration();
  ASSERT_NE(c.Find("DIP"), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(c.Find("DIP")->GetUTF8Text()), "%JOB%\\config\\dip\\%RELPATH%");
  EXPECT_STREQ(reinterpret_cast<const char*>(QUORDIM::ManagerConfiguration().Find("DIP")->GetUTF8Text()),
               "%BASE%\\dip");
  EXPECT_EQ(c.Find("IconSize")->GetInt32(), 200);
  EXPECT_DOUBLE_EQ(c.Find("PreviewMedium")->GetDouble(), 150.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(c.Find("PreviewFormat")->GetUTF8Text()), "QX_CT");
  ASSERT_NE(CTM_preview_source(), nullptr);
}

// A 300 ppi CMYK image asked for at 50 ppi with creation allowed: a preview at 72 ppi is looked
// for, made in the "dip" folder beside the image (a POSIX path), read, and found again later.
TEST_F(Previews, CmykTiffPreviewIsMadeBesideTheImageAndFoundAgain) {
  const std::string tif = Path("cmyk.tif");
  ASSERT_TRUE(WriteTiff(tif, 600, 300, 4, 8, 300, {64, 128, 0, 255}));  // 2 x 1 inches
  // The factor the kernel's display asks with at exact rendering.
  const double kFactor = 1.1;
  QUORDIM_REQUEST request;
  request.resolution = 50;
  request.create_allowed = 1;
  request.factor = kFactor;
  IOB_TImageProxy proxy;
  const int index = QUORDIM::GetPreviewImage(proxy, tif.c_str(), request);
  ASSERT_GT(index, 0);
  EXPECT_DOUBLE_EQ(request.resolution, 72.0);
  EXPECT_EQ(Count(folder / "links" / "dip"), 1);
  EXPECT_FALSE(fs::exists(folder / "links" / "links\\dip"));
  ICT_Image* image = nullptr;
  int kind = -1;
  QUORDIM::ExtractPreviewImage(proxy, index, &image, &kind, request);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(kind, QUORDIM::kPreviewFile);
  EXPECT_EQ(ICT_get_width(image), 144);
  EXPECT_EQ(ICT_get_height(image), 72);
  ASSERT_EQ(ICT_get_colour_planes(image), 4);
  const std::uint8_t want[4] = {64, 128, 0, 255};
  for (int y : {0, 35, 71})
    for (int p = 0; p < 4; ++p)
      for (std::uint8_t v : Plane(image, y, p + 1)) ASSERT_NEAR(v, want[p], 1) << y << " " << p;
  ICT_delete(&image);

  // Found again: no second preview.
  IOB_TImageProxy again;
  QUORDIM_REQUEST second;
  second.resolution = 50;
  second.create_allowed = 1;
  second.factor = kFactor;
  const int found = QUORDIM::GetPreviewImage(again, tif.c_str(), second);
  EXPECT_GT(found, 0);
  EXPECT_EQ(Count(folder / "links" / "dip"), 1);
  // A preview is taken only when its resolution times the factor exceeds the request: the
  // 72 ppi preview serves 72 at factor 1.1, not at factor 1.
  QUORDIM_REQUEST exact;
  exact.resolution = 72;
  exact.factor = kFactor;
  EXPECT_EQ(QUORDIM::FindBestPreview(again, exact), found);
  exact.factor = 1;
  EXPECT_EQ(QUORDIM::FindBestPreview(again, exact), -1);

  // Through the kernel's table.
  QUORDIM_REQUEST third;
  third.resolution = 50;
  third.create_allowed = 1;
  third.factor = kFactor;
  ICT_Image* through = nullptr;
  ASSERT_EQ(CTM_preview_source()->preview(tif.c_str(), &third, &through, &kind), 1);
  EXPECT_EQ(ICT_get_width(through), 144);
  ICT_delete(&through);
}

// The image itself serves a request of 0, one without previews and one above the threshold;
// nothing is made then.
TEST_F(Previews, TheImageItselfServesWithoutTouchingPreviews) {
  const std::string tif = Path("rgb.tif");
  ASSERT_TRUE(WriteTiff(tif, 120, 60, 3, 8, 60, {200, 100, 0}));
  struct Case {
    double resolution;
    std::uint8_t no_previews, create;
  };
  for (const Case c : {Case{0, 0, 1}, Case{50, 1, 1}, Case{100, 0, 1}, Case{30, 0, 1}}) {
    SCOPED_TRACE(c.resolution);
    QUORDIM_REQUEST request;
    request.resolution = c.resolution;
    request.no_previews = c.no_previews;
    request.create_allowed = c.create;
    IOB_TImageProxy proxy;
    EXPECT_EQ(QUORDIM::GetPreviewImage(proxy, tif.c_str(), request), 0);
  }
  EXPECT_FALSE(fs::exists(folder / "links" / "dip"));
  // Read whole: RGB planes in the kernel's coding (255 - value).
  IOB_TImageProxy proxy;
  QUORDIM_REQUEST request;
  ASSERT_EQ(QUORDIM::GetPreviewImage(proxy, tif.c_str(), request), 0);
  ICT_Image* image = nullptr;
  int kind = -1;
  QUORDIM::ExtractPreviewImage(proxy, 0, &image, &kind, request);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(kind, QUORDIM::kFullImage);
  EXPECT_EQ(ICT_get_mode(image) & ICT_MODEL_MASK, 3);
  EXPECT_EQ(ICT_get_width(image), 120);
  EXPECT_EQ(ICT_get_height(image), 60);
  const std::uint8_t want[3] = {55, 155, 255};
  for (int p = 0; p < 3; ++p)
    for (std::uint8_t v : Plane(image, 30, p + 1)) ASSERT_EQ(v, want[p]) << p;
  ICT_delete(&image);
  // The first component only.
  request.one_channel = 1;
  QUORDIM::ExtractPreviewImage(proxy, 0, &image, &kind, request);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ICT_get_planes(image), 1);
  for (std::uint8_t v : Plane(image, 0, 1)) ASSERT_EQ(v, 55);
  ICT_delete(&image);
}

// JPEG and PSD files made by ImageMagick: a JPEG read whole, and previews of both made at 72 ppi
// by the manager for a request of 50 ppi, read from the display-image folder.
TEST_F(Previews, JpegAndPsdFilesHavePreviews) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::uint8_t want[3] = {245, 55, 225};  // rgb(10,200,30) in the kernel's coding
  for (const char* whole : {"whole.jpg", "whole.psd"}) {
    SCOPED_TRACE(whole);
    const std::string path = Path(whole);
    ASSERT_EQ(std::system(("convert -size 90x40 xc:'rgb(10,200,30)' -type TrueColor -depth 8 -density 72 -units "
                           "PixelsPerInch -quality 95 '" +
                           path + "'")
                              .c_str()),
              0);
    IOB_TImageProxy proxy;
    QUORDIM_REQUEST request;
    ASSERT_EQ(QUORDIM::GetPreviewImage(proxy, path.c_str(), request), 0);
    ICT_Image* image = nullptr;
    int kind = -1;
    QUORDIM::ExtractPreviewImage(proxy, 0, &image, &kind, request);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(kind, QUORDIM::kFullImage);
    EXPECT_EQ(ICT_get_width(image), 90);
    EXPECT_EQ(ICT_get_height(image), 40);
    ASSERT_EQ(ICT_get_colour_planes(image), 3);
    for (int y : {0, 20, 39})
      for (int p = 0; p < 3; ++p)
        for (std::uint8_t v : Plane(image, y, p + 1)) ASSERT_NEAR(v, want[p], 3) << y << " " << p;
    ICT_delete(&image);
  }
  for (const char* name : {"photo.jpg", "layers.psd"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    ASSERT_EQ(std::system(("convert -size 600x300 xc:'rgb(10,200,30)' -type TrueColor -depth 8 -density 300 -units "
                           "PixelsPerInch '" +
                           path + "'")
                              .c_str()),
              0);
    IOB_TImageProxy proxy;
    QUORDIM_REQUEST request;
    request.resolution = 50;
    request.create_allowed = 1;
    const int index = QUORDIM::GetPreviewImage(proxy, path.c_str(), request);
    ASSERT_GT(index, 0);
    ICT_Image* image = nullptr;
    int kind = -1;
    QUORDIM::ExtractPreviewImage(proxy, index, &image, &kind, request);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(kind, QUORDIM::kPreviewFile);
    EXPECT_EQ(ICT_get_width(image), 144);
    EXPECT_EQ(ICT_get_height(image), 72);
    ASSERT_EQ(ICT_get_colour_planes(image), 3);
    for (int y : {0, 36, 71})
      for (int p = 0; p < 3; ++p)
        for (std::uint8_t v : Plane(image, y, p + 1)) ASSERT_NEAR(v, want[p], 3) << y << " " << p;
    ICT_delete(&image);
  }
  EXPECT_EQ(Count(folder / "links" / "dip"), 2);
}

// ImageMagick's grey Photoshop file with merged transparency, given a spot channel (its name
// and display information of kind 2, its samples after the alpha): read whole, the grey ink
// goes through the alpha table and the spot, delivered as stored, keeps its amounts.
TEST_F(Previews, PsdSpotChannelsKeepTheirAmountsUnderMergedTransparency) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
  const int w = 13, h = 7;
  const std::size_t n = std::size_t{w} * h;
  const std::string png = Path("grey_alpha.png"), source = Path("grey_alpha.psd"), path = Path("grey_spot.psd");
  ASSERT_EQ(std::system(("convert -size 13x7 xc:gray40 \\( -size 13x7 gradient:white-gray30 \\) -alpha off "
                         "-compose CopyOpacity -composite '" +
                         png + "'")
                            .c_str()),
            0);
  ASSERT_EQ(
      std::system(("convert '" + png +
                   "' -type GrayscaleAlpha -depth 8 -compress None -density 72 -units PixelsPerInch '" + source + "'")
                      .c_str()),
      0);
  std::ifstream in(source, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(b.size(), 30u);
  ASSERT_EQ(b[13], 2);  // grey and the merged transparency
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  const std::size_t resources = 26 + 4 + be32(26);
  const std::uint32_t length = be32(resources);
  // The spot's name (1006) and display information (1007: colour space, colour, opacity, kind 2).
  const std::vector<std::uint8_t> extra = {'8',  'B',  'I',  'M',  0x03, 0xEE, 0,   0,   0,   0,   0,    8,
                                           6,    'S',  'p',  'o',  't',  ' ',  'A', 0,   '8', 'B', 'I',  'M',
                                           0x03, 0xEF, 0,    0,    0,    0,    0,   14,  0,   2,   0xCC, 0xCC,
                                           0x19, 0x99, 0xFF, 0xFF, 0xE6, 0x65, 0,   100, 2,   0};
  std::vector<std::uint8_t> file(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(resources + 4));
  file[13] = 3;
  const std::uint32_t grown = length + static_cast<std::uint32_t>(extra.size());
  for (int i = 0; i < 4; ++i) file[resources + i] = static_cast<std::uint8_t>(grown >> (24 - 8 * i));
  file.insert(file.end(), b.begin() + static_cast<std::ptrdiff_t>(resources + 4),
              b.begin() + static_cast<std::ptrdiff_t>(resources + 4 + length));
  file.insert(file.end(), extra.begin(), extra.end());
  file.insert(file.end(), b.begin() + static_cast<std::ptrdiff_t>(resources + 4 + length), b.end());
  ASSERT_EQ(file[file.size() - 2 * n - 2], 0);  // raw composite data
  // The spot, stored as light: 180 of ink in the left half.
  for (std::size_t i = 0; i < n; ++i) file.push_back(static_cast<std::uint8_t>(i % w < 6 ? 255 - 180 : 255));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  IOB_TImageProxy proxy;
  QUORDIM_REQUEST request;
  ASSERT_EQ(QUORDIM::FillImageProxy(proxy, path.c_str()), 0);
  ICT_Image* image = nullptr;
  int kind = -1;
  QUORDIM::ExtractPreviewImage(proxy, 0, &image, &kind, request);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(kind, QUORDIM::kFullImage);
  ASSERT_EQ(ICT_get_colour_planes(image), 2);
  ASSERT_TRUE(ICT_get_mode(image) & ICT_MODE_ALPHA);
  const std::uint8_t* product = LWQ_ProductTable();
  int partial = 0;
  for (int y = 0; y < h; ++y) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(w) * 3);
    ASSERT_TRUE(ICT_get_byte_line(image, y, 0, ICT_is_premultiplied(image), line.data()));
    for (int x = 0; x < w; ++x) {
      const int a = line[2 * w + x];
      partial += a < 250;
      // The grey ink: the amount divided by the alpha when read, multiplied back here.
      const int ink = 255 - 102, divided = ink < a ? (ink * 510 + a) / (2 * a) : 255;
      ASSERT_NEAR(line[x], product[divided * 256 + a], 1) << y << " " << x;
      ASSERT_EQ(line[w + x], x < 6 ? 180 : 0) << "spot at " << y << " " << x;
    }
  }
  EXPECT_GT(partial, w * 2);
  ICT_delete(&image);
}

// A one-bit image of 1200 ppi asked for at 300 ppi without Bmp2Int is read reduced by 4: each
// preview pixel is the source pixel at four times its position.
TEST_F(Previews, OneBitImageIsReducedByTheStep) {
  const std::string tif = Path("lineart.tif");
  ASSERT_TRUE(WriteTiff(tif, 403, 201, 1, 1, 1200, {}));
  IOB_TImageProxy proxy;
  QUORDIM_REQUEST whole;
  ASSERT_EQ(QUORDIM::GetPreviewImage(proxy, tif.c_str(), whole), 0);
  ICT_Image* full = nullptr;
  ICT_Image* reduced = nullptr;
  int kind = -1;
  QUORDIM::ExtractPreviewImage(proxy, 0, &full, &kind, whole);
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(ICT_get_bits(full), 1);
  ASSERT_EQ(ICT_get_width(full), 403);
  QUORDIM_REQUEST request;
  request.resolution = 300;
  QUORDIM::ExtractPreviewImage(proxy, 0, &reduced, &kind, request);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(ICT_get_bits(reduced), 1);
  ASSERT_EQ(ICT_get_width(reduced), 100);
  ASSERT_EQ(ICT_get_height(reduced), 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(Bit(reduced, y, x), Bit(full, 4 * y, 4 * x)) << y << "," << x;
  ICT_delete(&reduced);
  // With Bmp2Int: 8-bit at 1/8 of the size, each pixel the count of set bits of its 8 x 8 block.
  request.bmp2int = 1;
  QUORDIM::ExtractPreviewImage(proxy, 0, &reduced, &kind, request);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(ICT_get_bits(reduced), 8);
  ASSERT_EQ(ICT_get_width(reduced), 50);
  ASSERT_EQ(ICT_get_height(reduced), 25);
  for (int y = 0; y < 25; ++y) {
    const std::vector<std::uint8_t> row = Plane(reduced, y, 1);
    for (int x = 0; x < 50; ++x) {
      int count = 0;
      for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx) count += Bit(full, 8 * y + dy, 8 * x + dx);
      ASSERT_EQ(row[static_cast<std::size_t>(x)], count < 64 ? 4 * count : 255) << y << "," << x;
    }
  }
  ICT_delete(&reduced);
  ICT_delete(&full);
}

// Files that cannot be detected or read give -1 and no image, whatever the request.
TEST_F(Previews, DamagedAndMissingFilesGiveNoPreview) {
  const std::string cut = Path("cut.tif");
  ASSERT_TRUE(WriteTiff(cut, 300, 200, 4, 8, 300, {1, 2, 3, 4}));
  fs::resize_file(cut, 200);
  { std::ofstream(Path("noise.tif"), std::ios::binary) << std::string(700, '\x5a'); }
  for (const std::string& path : {cut, Path("noise.tif"), Path("missing.tif"), std::string()}) {
    SCOPED_TRACE(path);
    for (double resolution : {0.0, 50.0}) {
      IOB_TImageProxy proxy;
      QUORDIM_REQUEST request;
      request.resolution = resolution;
      request.create_allowed = 1;
      const int index = QUORDIM::GetPreviewImage(proxy, path.c_str(), request);
      if (index < 0) continue;
      // Detected from its header: reading the cut data gives no image.
      ICT_Image* image = nullptr;
      int kind = -1;
      QUORDIM::ExtractPreviewImage(proxy, index, &image, &kind, request);
      EXPECT_EQ(image, nullptr);
    }
  }
  ICT_Image* image = nullptr;
  QUORDIM_REQUEST request;
  EXPECT_EQ(CTM_preview_source()->preview(Path("missing.tif").c_str(), &request, &image, nullptr), 0);
  EXPECT_EQ(image, nullptr);
}

// Images already held: whether they serve a request, and their subsampling.
TEST_F(Previews, HeldImagesFitAndSubsample) {
  // 300 x 150 pixels over 1 x 0.5 inches: 300 ppi, 8-bit grey.
  ICT_Image* image = ICT_new(12700, 25400, 25400, 150, 300, 0, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  std::vector<std::uint8_t> row(300);
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 300; ++x) row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((x + y) & 255);
    ASSERT_TRUE(ICT_put_byte_line(image, row.data(), y, 1, 0));
  }
  EXPECT_DOUBLE_EQ(QUORDIM::ImageResolution(image), 300.0);
  QUORDIM_REQUEST request;
  request.resolution = 200;
  EXPECT_TRUE(QUORDIM::CachedImageFits(image, nullptr, true, request));
  request.resolution = 300;
  EXPECT_FALSE(QUORDIM::CachedImageFits(image, nullptr, true, request));
  request.resolution = 100;
  request.no_previews = 1;
  EXPECT_FALSE(QUORDIM::CachedImageFits(image, nullptr, false, request));
  EXPECT_TRUE(QUORDIM::CachedImageFits(image, nullptr, true, request));

  QUORDIM_REQUEST sub;
  sub.resolution = 50;
  ICT_Image* small = nullptr;
  ASSERT_TRUE(QUORDIM::SubsampleImage(image, &small, sub));
  EXPECT_EQ(ICT_get_width(small), 72);
  EXPECT_EQ(ICT_get_height(small), 36);
  EXPECT_EQ(ICT_get_vsize(small), ICT_get_vsize(image));
  ICT_delete(&small);
  sub.resolution = 80;  // not below 72
  EXPECT_FALSE(QUORDIM::SubsampleImage(image, &small, sub));
  sub.resolution = 50;
  sub.factor = 5;  // 72 x 5 is more than the 300 columns
  EXPECT_FALSE(QUORDIM::SubsampleImage(image, &small, sub));
  EXPECT_EQ(small, nullptr);
  ICT_delete(&image);
}

// The log keeps 100 entries; the 101st nested begin is ignored, and its end too, so that the
// ends of the first 100 are written.
TEST(QuordimLog, EntriesBeyondTheStackAreCountedSoEveryEndMatches) {
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/quordim_log_" + std::to_string(::getpid()) + ".txt";
  ::setenv("QUORDIM_LOG", path.c_str(), 1);
  QUORDIM::LogRestart();
  for (int i = 0; i < 101; ++i) QUORDIM::LogBegin("entry%d", i);
  EXPECT_EQ(QUORDIM::LogDepth(), 101);
  QUORDIM::LogEnd("beyond");  // the 101st
  for (int i = 0; i < 100; ++i) QUORDIM::LogEnd(i == 0 ? "last" : nullptr);
  EXPECT_EQ(QUORDIM::LogDepth(), 0);
  QUORDIM::LogEnd(nullptr);  // nothing open: nothing written
  QUORDIM::LogLine("%s", "a line");
  QUORDIM::LogBegin("next");
  QUORDIM::LogEnd(nullptr);
  QUORDIM::LogRestart();
  ::unsetenv("QUORDIM_LOG");
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 104u);
  EXPECT_EQ(lines[0], "--------------");
  EXPECT_EQ(lines[1].rfind("entry99 : last;", 0), 0u) << lines[1];
  EXPECT_EQ(lines[100].rfind("entry0 : ", 0), 0u) << lines[100];
  EXPECT_NE(lines[100].find(" msec"), std::string::npos);
  EXPECT_EQ(lines[101], "a line");
  EXPECT_EQ(lines[102], "--------------");
  EXPECT_EQ(lines[103].rfind("next : ", 0), 0u);
  for (const std::string& l : lines) EXPECT_EQ(l.find("beyond"), std::string::npos);
  fs::remove(path);
  // Without QUORDIM_LOG there is no log.
  QUORDIM::LogBegin("none");
  EXPECT_EQ(QUORDIM::LogDepth(), 0);
  QUORDIM::LogEnd(nullptr);
}

// The kernel's CT previews over the manager: a 300 ppi CMYK TIFF placed at 50 % and drawn at
// 300 ppi by the renderer in its exact mode takes a preview of about 150 ppi made in the
// display-image folder, reuses it from the definition's cache without asking again, and a
// definition whose file went records the failure so that the same request is not asked again.
namespace {
std::vector<std::string> gPreviewLog;
void KeepPreviewLine(const char* line) { gPreviewLog.emplace_back(line); }
int Asked() {
  int n = 0;
  for (const std::string& l : gPreviewLog) n += l.rfind("GetAndExtractPreview", 0) == 0 ? 1 : 0;
  return n;
}
}  // namespace

TEST_F(Previews, APlacedTiffAtHalfSizeTakesAPreviewOfHalfItsResolution) {
  const std::string tif = Path("placed.tif");
  ASSERT_TRUE(WriteTiff(tif, 600, 600, 4, 8, 300, {64, 128, 0, 255}));  // 2 x 2 inches
  gPreviewLog.clear();
  CTDEF_preview_set_log(&KeepPreviewLine);
  const int exact = RENDER_set_exact_mode(1);
  OBJ* def = CTDEF_new();
  ASSERT_TRUE(CTDEF_set_filename(def, tif.c_str()));
  ASSERT_TRUE(CTDEF_analyse(def));
  ASSERT_NEAR(CTDEF_mean_resolution(def), 300.0, 0.5);
  const LWQ_TMatrix object{0, 0, 0.5, 0, 0, 0.5};
  const LWQ_TMatrix view{0, 0, 300 / 25.4, 0, 0, 300 / 25.4};
  ICT_Image* image = nullptr;
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &image, nullptr, nullptr));
  ASSERT_NE(image, nullptr);
  EXPECT_NEAR(CT_image_mean_resolution(image), 150.0, 15.0);
  EXPECT_EQ(Count(folder / "links" / "dip"), 1);
  EXPECT_EQ(Asked(), 1);
  ASSERT_NE(CTDEF_preview_entries(def), nullptr);
  ICT_Image* again = nullptr;
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &again, nullptr, nullptr));
  EXPECT_EQ(again, image);
  EXPECT_EQ(Asked(), 1);
  EXPECT_EQ(Count(folder / "links" / "dip"), 1);

  const std::string lost = Path("lost.tif");
  ASSERT_TRUE(WriteTiff(lost, 600, 600, 4, 8, 300, {0, 0, 0, 0}));
  OBJ* gone = CTDEF_new();
  ASSERT_TRUE(CTDEF_set_filename(gone, lost.c_str()));
  ASSERT_TRUE(CTDEF_analyse(gone));
  fs::remove(lost);
  ICT_Image* none = nullptr;
  EXPECT_FALSE(CTDEF_request_preview(gone, &object, &view, 0, 0, &none, nullptr, nullptr));
  EXPECT_EQ(Asked(), 2);
  EXPECT_FALSE(CTDEF_request_preview(gone, &object, &view, 0, 0, &none, nullptr, nullptr));
  EXPECT_EQ(Asked(), 2);
  OBJ_delete(&gone);
  OBJ_delete(&def);
  RENDER_set_exact_mode(exact);
  CTDEF_preview_set_log(nullptr);
}

// The acquisition bridge's start reaches the preview support through the hook the support
// registers: without it the bridge starts alone, with it the kernel gets its preview source.
// The bridge's first fill starts the image database: a TIFF file (read by an image module only
// the database registers) fills in a program that started nothing but the kernel.
class BridgeStart : public KernelTest {};

TEST_F(BridgeStart, TheFirstFillStartsTheImageDatabase) {
  const fs::path folder = fs::path(QX_TEST_TMP_DIR) / ("quordim_first_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string tif = (folder / "first.tif").string();
  ASSERT_TRUE(WriteTiff(tif, 120, 60, 3, 8, 60, {200, 100, 0}));
  ASSERT_FALSE(OpenKernelOnTestData(folder / "cms").empty());
  ACQV3_PROXY* p = Quor::FillImageProxy(tif.c_str());
  EXPECT_NE(p, nullptr);
  ACQV3_proxy_free(p);
  fs::remove_all(folder);
}

// The bridge's start runs the same module initialisation as a first fill: after it the image
// modules of the database are there, so a TIFF fills.
TEST_F(BridgeStart, TheBridgesStartStartsTheImageDatabase) {
  const fs::path folder = fs::path(QX_TEST_TMP_DIR) / ("quordim_start_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string tif = (folder / "start.tif").string();
  ASSERT_TRUE(WriteTiff(tif, 120, 60, 3, 8, 60, {200, 100, 0}));
  ASSERT_FALSE(OpenKernelOnTestData(folder / "cms").empty());
  ACQV3_init();
  ACQV3_PROXY* p = Quor::FillImageProxy(tif.c_str());
  EXPECT_NE(p, nullptr);
  ACQV3_proxy_free(p);
  fs::remove_all(folder);
}

TEST(PreviewStart, TheBridgesStartStartsThePreviewSupport) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_QUOR_DB__());
  CTM_set_preview_source(nullptr);
  ACQV3_set_start_hook(nullptr);
  ACQV3_init();
  EXPECT_EQ(CTM_preview_source(), nullptr);
  QUORDIM_register_start();
  ACQV3_init();
  EXPECT_NE(CTM_preview_source(), nullptr);
  // A start after the support was made (earlier tests of the program) gives the source again.
  CTM_set_preview_source(nullptr);
  ACQV3_init();
  EXPECT_NE(CTM_preview_source(), nullptr);
  ASSERT_NE(QUORDIM::Configuration().Find("DIP"), nullptr);
  EXPECT_EQ(QUORDIM::Configuration().Find("IconSize")->GetInt32(), 200);
}
