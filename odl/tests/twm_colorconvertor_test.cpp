// The convertor of PDF colour spaces: registration, the trivial pipes with their decode tables,
// the neutral-RGB shortcut, the CIE pipe, ICC-based spaces (through the colour processor, or as
// Lab through the one Lab substitute), the refused set-ups and the colorants of a process.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour_test_support.h"
#include "odl/twm_colorconvertor.h"

namespace {

const double kD50[3] = {0.9642, 1.0, 0.8249};
const double kBlack[3] = {0, 0, 0};

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An ICC-based space over the bytes of a profile file; null when the file is missing.
ZRMICCBased* IccSpace(const std::string& path, int n, const double* range = nullptr) {
  const std::string bytes = FileBytes(path);
  if (bytes.empty()) return nullptr;
  auto* profile = new ZRMStringDataSource(reinterpret_cast<const uint8_t*>(bytes.data()), uint64_t(bytes.size()), 8);
  return new ZRMICCBased(profile, n, nullptr, range, nullptr);
}

class TWMColorConvertorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ColourDatabase::Open(); }
  static void TearDownTestSuite() { ColourDatabase::Close(); }
  void SetUp() override {
    if (!ColourDatabase::opened()) GTEST_SKIP() << "the test colour database does not open";
  }
};

}  // namespace

TEST_F(TWMColorConvertorTest, RegistersEqualSpacesOnce) {
  TWMColorConvertor c;
  const int32_t gray = c.RegisterSourceColorSpace(new ZRMDeviceGray());
  EXPECT_EQ(gray, 1);
  EXPECT_EQ(c.RegisterSourceColorSpace(new ZRMDeviceGray()), gray);
  EXPECT_EQ(c.RegisterSourceColorSpace(new ZRMDeviceCMYK()), 2);
  EXPECT_EQ(c.RegisterSourceColorSpace(new ZRMLab(kD50, kBlack, nullptr)), 3);
  EXPECT_EQ(c.RegisterSourceColorSpace(new ZRMLab(kD50, kBlack, nullptr)), 3);
  EXPECT_EQ(ErrorOf([&] { c.GetSourceColorSpace(); }),
            "TWMColorConvertor::GetSourceColorSpace(): source color space not found.");
  c.SetSourceColorSpace(2);
  EXPECT_EQ(c.GetNumSourceColorComponents(), 4);
  EXPECT_EQ(c.GetSourceColorSpaceId(), 2);
  EXPECT_EQ(c.GetDestinationInkSetID(), 3);
  EXPECT_EQ(c.GetDestinationKind(), 0);
  c.SetGrayTag(true);
  EXPECT_TRUE(c.GrayTag());
  EXPECT_FALSE(c.CMYKTag());
  c.SetDestinationColorSpace(2);
  EXPECT_EQ(c.GetDestinationKind(), 2);
  EXPECT_EQ(ErrorOf([&] { c.GetDestinationInkSetID(); }),
            "TWMColorConvertor::GetDestinationInkSetID(): hifi colorspaces not yet supported.");
  c.SetDestinationColorSpace(7);
  EXPECT_EQ(ErrorOf([&] { c.GetNumDestinationColorComponents(); }),
            "TWMColorConvertor::GetNumDestinationColorComponents(): unexpected destination colorspace type.");
}

TEST_F(TWMColorConvertorTest, TrivialPipesAndDecodeTables) {
  TWMColorConvertor c;
  const int32_t gray = c.RegisterSourceColorSpace(new ZRMDeviceGray());
  const int32_t cmyk = c.RegisterSourceColorSpace(new ZRMDeviceCMYK());
  // Gray to CMYK: black is 255 - gray; a Decode array is ignored by this pipe.
  c.SetSourceColorSpace(gray);
  const double inverted[2] = {1, 0};
  c.SetDecode(inverted);
  const uint8_t g[2] = {0, 200};
  uint8_t out[8];
  c.Convert8(g, out, 2);
  const uint8_t want[8] = {0, 0, 0, 255, 0, 0, 0, 55};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(want, want + 8));
  const double one = 1.0;
  double d[4] = {9, 9, 9, 9};
  c.Convert(&one, d, 1);
  EXPECT_EQ(d[3], 0.0);
  EXPECT_EQ(d[0], 0.0);

  // CMYK to CMYK: Decode [1 0 ...] inverts, [0 1 ...] leaves the bytes alone.
  c.SetSourceColorSpace(cmyk);
  const double flip[8] = {1, 0, 1, 0, 1, 0, 1, 0}, plain[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  const uint8_t k[4] = {0, 1, 254, 255};
  struct Case {
    const double* decode;
    uint8_t want[4];
  } cases[] = {{flip, {255, 254, 0, 0}}, {plain, {0, 1, 254, 255}}, {nullptr, {0, 1, 254, 255}}};
  for (const Case& x : cases) {
    c.SetDecode(x.decode);
    uint8_t o[4];
    c.Convert8(k, o, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o[i], x.want[i]) << i;
  }
  // Ranges that leave 0 to 255 are held at the ends.
  const double wide[8] = {-1, 2, 0, 1, 0, 1, 0, 1};
  c.SetDecode(wide);
  const uint8_t ends[4] = {0, 128, 128, 128};
  uint8_t o[4];
  c.Convert8(ends, o, 1);
  EXPECT_EQ(o[0], 0);
  const uint8_t top[4] = {255, 0, 0, 0};
  c.Convert8(top, o, 1);
  EXPECT_EQ(o[0], 255);

  // Gray to gray: black ink of 255 - gray; with the trivial pipe switched off after it was
  // cached, the set-up runs again and refuses.
  c.SetDestinationColorSpace(1);
  c.SetSourceColorSpace(gray);
  c.Convert8(g, out, 2);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 55);
  c.SetTrivialGrayToBlack(false);
  EXPECT_EQ(ErrorOf([&] { c.Convert8(g, out, 1); }),
            "TWMColorConvertor::SetupForSourceDeviceGray(): non-trivial gray to gray or non-trivial gray to CMYK is "
            "not yet supported");
  c.SetDestinationColorSpace(2);
  EXPECT_EQ(ErrorOf([&] { c.Convert8(g, out, 1); }),
            "TWMColorConvertor::SetupForSourceDeviceGray(): gray to hifi conversion is not yet supported.");
}

// DeviceCMYK goes to CMYK only by the trivial copy; to the hifi destination not at all.
TEST_F(TWMColorConvertorTest, DeviceCMYKConversionsNotSupported) {
  TWMColorConvertor c;
  c.SetSourceColorSpace(c.RegisterSourceColorSpace(new ZRMDeviceCMYK()));
  const uint8_t in[4] = {10, 20, 30, 40};
  uint8_t out[8] = {};
  c.SetDestinationColorSpace(0);
  c.Convert8(in, out, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(in, in + 4));
  c.SetTrivialCMYKToCMYK(false);
  EXPECT_EQ(
      ErrorOf([&] { c.Convert8(in, out, 1); }),
      "TWMColorConvertor::SetupForSourceDeviceCMYK(): non-trivial CMCYK to CMYK conversion is not yet supported.");
  c.SetDestinationColorSpace(2);
  EXPECT_EQ(ErrorOf([&] { c.Convert8(in, out, 1); }),
            "TWMColorConvertor::SetupForSourceDeviceCMYK(): CMYK to hifi conversion is not yet supported.");
}

TEST_F(TWMColorConvertorTest, NeutralRGBShortcut) {
  TWMColorConvertor c;
  c.SetSourceColorSpace(c.RegisterSourceColorSpace(new ZRMDeviceRGB()));
  const double neutral[6] = {0.5, 0.5, 0.5, 0.2, 0.201, 0.199};
  double out[8];
  c.Convert(neutral, out, 2);
  EXPECT_EQ(out[3], 0.5);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_NEAR(out[7], 0.8, 1e-12);
  // One sample that is not neutral sends the whole call through the processor.
  const double mixed[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.51};
  c.Convert(mixed, out, 2);
  EXPECT_GT(out[0] + out[1] + out[2], 0.1);
  // To a one-ink destination the shortcut gives black ink too, as the gray pipes do.
  c.SetDestinationColorSpace(1);
  c.SetDestinationProfile("crom_offs_k");
  double k = 0;
  c.Convert(neutral, &k, 1);
  EXPECT_EQ(k, 0.5);
  c.Convert(neutral + 3, &k, 1);
  EXPECT_NEAR(k, 0.8, 1e-12);
  // Switched off: through the processor.
  c.SetNeutralRGBAsBlack(0);
  c.Convert(neutral + 3, &k, 1);
  EXPECT_GT(k, 0.5);
}

TEST_F(TWMColorConvertorTest, CIESpacesAndTheLabSubstitute) {
  TWMColorConvertor c;
  c.SetRenderingIntent(0);
  c.SetSourceColorSpace(c.RegisterSourceColorSpace(new ZRMLab(kD50, kBlack, nullptr)));
  const uint8_t white[3] = {255, 127, 127};
  uint8_t out[4] = {9, 9, 9, 9};
  c.Convert8(white, out, 1);
  for (uint8_t v : out) EXPECT_LE(v, 1);
  const double dark[3] = {5, 0, 0};
  double d[4];
  c.Convert(dark, d, 1);
  EXPECT_GT(d[0] + d[1] + d[2] + d[3], 2.0);

  // CalGray without the gray tag is DeviceGray; with it, the CIE pipe.
  const double gray = 0.25;
  const int32_t cal = c.RegisterSourceColorSpace(new ZRMCalGray(kD50, kBlack, 1.0));
  c.SetSourceColorSpace(cal);
  c.Convert(&gray, d, 1);
  EXPECT_EQ(d[3], 0.75);
  c.SetGrayTag(true);
  c.Convert(&gray, d, 1);
  EXPECT_NE(d[3], 0.75);
  EXPECT_GT(d[0], 0.1);

  // Three-component ICC-based spaces over a Lab profile convert as the one Lab substitute.
  // A monitor-class profile whose data colour space is Lab (from the lcms2 utilities).
  const std::string lab = "/usr/share/color/icc/LCMSLABI.ICM";
  const double r1[6] = {0, 100, -128, 127, -128, 127}, r2[6] = {0, 100, -100, 100, -100, 100};
  ZRMICCBased* a = IccSpace(lab, 3, r1);
  ZRMICCBased* b = IccSpace(lab, 3, r2);
  if (!a || !b) GTEST_SKIP() << "LCMSLABI.ICM is not installed";
  const int32_t ia = c.RegisterSourceColorSpace(a), ib = c.RegisterSourceColorSpace(b);
  ASSERT_NE(ia, ib);
  c.SetSourceColorSpace(ia);
  const double labWhite[3] = {100, 0, 0};
  c.Convert(labWhite, d, 1);
  EXPECT_EQ(c.GetRealSourceColorSpace().GetFamily(), ZRM_CS_LAB);
  const ZRMColorSpace* substitute = &c.GetRealSourceColorSpace();
  c.SetSourceColorSpace(ib);
  c.Convert(labWhite, d, 1);
  EXPECT_EQ(&c.GetRealSourceColorSpace(), substitute);
  EXPECT_EQ(c.GetSourceColorSpaceID(), ib);
  for (int i = 0; i < 4; ++i) EXPECT_LE(d[i], 0.01) << i;
}

// An ICC-based RGB space over sRGB with the RGB tag converts through the colour processor from
// its own profile, as DeviceRGB does from "calibrator" (sRGB as well).
TEST_F(TWMColorConvertorTest, IccBasedRGBThroughTheProcessor) {
  ZRMICCBased* srgb = IccSpace("/usr/share/color/icc/colord/sRGB.icc", 3);
  if (!srgb) GTEST_SKIP() << "sRGB.icc is not installed";
  TWMColorConvertor c;
  c.SetRenderingIntent(0);
  c.SetRGBTag(true);
  const int32_t icc = c.RegisterSourceColorSpace(srgb);
  const int32_t device = c.RegisterSourceColorSpace(new ZRMDeviceRGB());
  const uint8_t rgb[6] = {200, 40, 40, 40, 90, 200};
  uint8_t viaIcc[8], viaDevice[8];
  c.SetSourceColorSpace(icc);
  c.Convert8(rgb, viaIcc, 2);
  EXPECT_EQ(c.GetRealSourceColorSpace().GetFamily(), ZRM_CS_ICCBASED);
  c.SetSourceColorSpace(device);
  c.Convert8(rgb, viaDevice, 2);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(viaIcc[i], viaDevice[i], 3) << i;
  // Taken up again from the cache, the ICC pipe points the processor at its profile again.
  c.SetSourceColorSpace(icc);
  uint8_t again[8];
  c.Convert8(rgb, again, 2);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 8), std::vector<uint8_t>(viaIcc, viaIcc + 8));
}

TEST_F(TWMColorConvertorTest, RefusedSourceSpaces) {
  TWMColorConvertor c;
  auto* lookup = new ZRMStringDataSource(reinterpret_cast<const uint8_t*>("\0\0\0\xff\xff\xff"), 6, 8);
  c.SetSourceColorSpace(c.RegisterSourceColorSpace(new ZRMIndexed(new ZRMDeviceRGB(), 1, lookup)));
  const uint8_t b = 0;
  uint8_t out[4];
  EXPECT_EQ(ErrorOf([&] { c.Convert8(&b, out, 1); }),
            "TWMColorConvertor::SetupConversionPipeline(): unexpected source colorspace type.");
}

TEST_F(TWMColorConvertorTest, ColorantsOfAProcess) {
  const auto colorants = TWMGetColorantsOfTCMSProfile("crom_offs");
  ASSERT_EQ(colorants.size(), 4u);
  const char* inks[4] = {"cyan", "magenta", "yellow", "black"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(colorants[i].first, "process");
    EXPECT_EQ(colorants[i].second, inks[i]);
  }
  EXPECT_EQ(TWMGetColorantsOfTCMSProfile("crom_offs_k").size(), 1u);
  EXPECT_EQ(ErrorOf([] { TWMGetColorantsOfTCMSProfile("no such process"); }),
            "TWMGetColorantsOfTCMSProfile(): could not create a Lumivex process for color profile no such process");
}

// ---------------------------------------------------------------- against Ghostscript

namespace {

struct PdfColour {
  const char* space;  // resource name
  std::vector<double> values;
};

// A page of 10 pt squares, one per colour, in a row; the colour spaces as resources.
std::string MakePdf(const std::vector<PdfColour>& colours, const std::string& iccProfile) {
  std::string content;
  for (size_t i = 0; i < colours.size(); ++i) {
    content += std::string("/") + colours[i].space + " cs";
    for (double v : colours[i].values) content += " " + std::to_string(v);
    content += " sc " + std::to_string(10 * i) + " 0 10 10 re f\n";
  }
  const std::string width = std::to_string(10 * colours.size());
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width +
          " 10] /Resources << /ColorSpace << "
          "/CG [/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>] "
          "/CR [/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] /Matrix [0.4124 0.2126 0.0193 0.3576 "
          "0.7152 0.1192 0.1805 0.0722 0.9505] >>] "
          "/LB [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-100 100 -100 100] >>] "
          "/IC [/ICCBased 5 0 R] >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /N 3 /Length " + std::to_string(iccProfile.size()) + " >>\nstream\n" + iccProfile + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The ink amounts (255 full) of one plate of Ghostscript's tiffsep output along the row y.
std::vector<int> PlateRow(const std::string& path, uint32_t y) {
  std::vector<int> row;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return row;
  uint32_t width = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
  // Row by row up to y: the plates are compressed.
  bool read = true;
  for (uint32_t r = 0; r <= y && read; ++r) read = TIFFReadScanline(tif, line.data(), r, 0) == 1;
  if (read)
    for (uint32_t x = 0; x < width && x < line.size(); ++x) row.push_back(255 - line[x]);
  TIFFClose(tif);
  return row;
}

}  // namespace

// CalGray, CalRGB, Lab and ICC-based (sRGB) colours of a page converted by the convertor to
// "crom_offs" against Ghostscript's tiffsep plates of the same page (Ghostscript converts with
// the same default CMYK profile, relative colorimetric with black point compensation). Intent 0
// compensates the black point too: the press's black is the darkest colour its profile's tables
// print (the perceptual black brought back colorimetrically, L* 16.5), and the links separate
// through the profile's B2A tables, reading their CIELAB input in the 8-bit encoding of a lut8
// table. Every plate value within three levels of Ghostscript's.
TEST_F(TWMColorConvertorTest, AgreesWithGhostscriptPlates) {
  const std::string srgb = FileBytes("/usr/share/color/icc/colord/sRGB.icc");
  if (srgb.empty() || std::system("gs --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript or sRGB";
  const std::vector<PdfColour> colours = {
      {"CG", {0.2}},           {"CG", {0.5}},           {"CG", {0.8}},           {"CR", {0.8, 0.2, 0.2}},
      {"CR", {0.2, 0.6, 0.3}}, {"CR", {0.3, 0.3, 0.8}}, {"LB", {50, 20, -30}},   {"LB", {70, -20, 40}},
      {"LB", {80, 5, 10}},     {"IC", {0.9, 0.5, 0.1}}, {"IC", {0.1, 0.4, 0.7}}, {"IC", {0.7, 0.7, 0.6}},
  };
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/gsplates-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder + "/page.pdf", std::ios::binary);
    out << MakePdf(colours, srgb);
  }
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -dRenderIntent=1 -r72 -sOutputFile='" +
                              folder + "/out.tif' '" + folder + "/page.pdf' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const char* plates[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  std::vector<std::vector<int>> rows;
  for (const char* p : plates) rows.push_back(PlateRow(folder + "/out(" + p + ").tif", 5));

  TWMColorConvertor c;
  c.SetRenderingIntent(0);
  c.SetGrayTag(true);
  c.SetRGBTag(true);
  const double white[3] = {0.9505, 1, 1.089}, black[3] = {0, 0, 0}, gamma[3] = {2.2, 2.2, 2.2};
  const double matrix[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
  const double d50[3] = {0.9642, 1, 0.8249}, ab[4] = {-100, 100, -100, 100};
  const int32_t cg = c.RegisterSourceColorSpace(new ZRMCalGray(white, black, 2.2));
  const int32_t cr = c.RegisterSourceColorSpace(new ZRMCalRGB(white, black, gamma, matrix));
  const int32_t lb = c.RegisterSourceColorSpace(new ZRMLab(d50, black, ab));
  const int32_t ic = c.RegisterSourceColorSpace(IccSpace("/usr/share/color/icc/colord/sRGB.icc", 3));
  int worst = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    const std::string space = colours[i].space;
    c.SetSourceColorSpace(space == "CG" ? cg : space == "CR" ? cr : space == "LB" ? lb : ic);
    double out[4];
    c.Convert(colours[i].values.data(), out, 1);
    for (int k = 0; k < 4; ++k) {
      ASSERT_GT(rows[size_t(k)].size(), 10 * i + 5);
      const int ours = int(std::lround(out[k] * 255)), theirs = rows[size_t(k)][10 * i + 5];
      worst = std::max(worst, std::abs(ours - theirs));
      EXPECT_LE(std::abs(ours - theirs), 3) << space << " colour " << i << " " << plates[k];
    }
  }
  std::printf("[ peer   ] PDF colours against Ghostscript's tiffsep plates: worst %d levels\n", worst);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
