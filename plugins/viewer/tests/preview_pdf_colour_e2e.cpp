// The colours of PDF colour spaces through the preview road: a page of Lab, CalRGB, ICC-based
// (sRGB) and DeviceRGB patches, written by Ghostscript's pdfwrite from PostScript made here,
// opened with "hostsim preview --job". Each patch's inks, read from the viewer's plates, are
// compared with lcms2's relative colorimetric transform of the patch's colour into the press
// profile with black point compensation (the conversion the road's relative intent asks for, and
// the one Ghostscript makes), and printed back through the press profile by lcms2 against the
// colour itself. A page of Lab and ICC-tagged RGB images goes the same way against tiffsep.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lcms2_tetrahedral.h"
#include "QuorCloudSync.h"
#include "preview_pdf_fixture.h"
#include "tcms_base.h"

namespace {

constexpr double kSide = 50;  // millimetres
constexpr double kCell = 10;  // one patch, millimetres
const char* const kSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const std::vector<std::string> kProcess = {"Cyan", "Magenta", "Yellow", "Black"};

enum class Space { Lab, CalRGB, Icc, DeviceRGB };

struct Patch {
  Space space;
  double v[3];
};

// Five rows of five patches, top to bottom: Lab, Lab, CalRGB, ICC-based sRGB, DeviceRGB.
const std::vector<Patch> kPatches = {
    {Space::Lab, {30, 0, 0}},
    {Space::Lab, {62, 17, 14}},
    {Space::Lab, {70, -20, 40}},
    {Space::Lab, {45, 10, -40}},
    {Space::Lab, {85, 0, 0}},
    {Space::Lab, {50, 0, 0}},
    {Space::Lab, {40, 20, -30}},
    {Space::Lab, {55, 40, 30}},
    {Space::Lab, {75, 5, 60}},
    {Space::Lab, {20, 5, -5}},
    {Space::CalRGB, {0.8, 0.2, 0.2}},
    {Space::CalRGB, {0.2, 0.6, 0.3}},
    {Space::CalRGB, {0.3, 0.3, 0.8}},
    {Space::CalRGB, {0.7, 0.7, 0.6}},
    {Space::CalRGB, {0.35, 0.3, 0.25}},
    {Space::Icc, {0.9, 0.5, 0.1}},
    {Space::Icc, {0.1, 0.4, 0.7}},
    {Space::Icc, {0.7, 0.7, 0.6}},
    {Space::Icc, {0, 0.5, 1}},
    {Space::Icc, {0.3, 0.25, 0.3}},
    {Space::DeviceRGB, {0, 0.5, 1}},
    {Space::DeviceRGB, {0.8, 0.3, 0.3}},
    {Space::DeviceRGB, {0.4, 0.6, 0.4}},
    {Space::DeviceRGB, {0.9, 0.8, 0.5}},
    {Space::DeviceRGB, {0.3, 0.2, 0.35}},
};

// The CalRGB space of the page: sRGB's primaries and D65 white with a gamma of 2.2.
const double kCalMatrix[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};

// The Lab space and the sRGB ICC space of the PostScript pages, by the names "lab" and "icc".
std::string SpacesPostScript() {
  return "/lab [/CIEBasedABC << /RangeABC [0 100 -128 127 -128 127]\n"
         "  /DecodeABC [{16 add 116 div} bind {500 div} bind {200 div} bind]\n"
         "  /MatrixABC [1 1 1 1 0 0 0 0 -1]\n"
         "  /DecodeLMN [{dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse 0.9642 mul} bind\n"
         "    {dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse} bind\n"
         "    {dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse 0.8249 mul} bind]\n"
         "  /WhitePoint [0.9642 1 0.8249] >>] def\n"
         "/icc [/ICCBased << /N 3 /DataSource (" +
         std::string(kSrgb) + ") (r) file /Alternate /DeviceRGB >>] def\n";
}

// PostScript of the page: CIELAB and the CalRGB space as CIEBasedABC spaces, which pdfwrite
// writes as /Lab and /CalRGB, sRGB as an ICCBased space and DeviceRGB.
std::string PatchPostScript() {
  const double pt = 72 / 25.4;
  std::string ps = "%!PS\n<< /PageSize [" + std::to_string(kSide * pt) + " " + std::to_string(kSide * pt) +
                   "] >> setpagedevice\n" + SpacesPostScript() +
                   "/cal [/CIEBasedABC << /DecodeABC [{2.2 exp} bind {2.2 exp} bind {2.2 exp} bind]\n"
                   "  /MatrixABC [";
  for (double m : kCalMatrix) ps += std::to_string(m) + " ";
  ps += "]\n  /WhitePoint [0.9505 1 1.089] >>] def\n";
  for (size_t i = 0; i < kPatches.size(); ++i) {
    const Patch& p = kPatches[i];
    const char* space = p.space == Space::Lab      ? "lab"
                        : p.space == Space::CalRGB ? "cal"
                        : p.space == Space::Icc    ? "icc"
                                                   : "/DeviceRGB";
    const double x = double(i % 5) * kCell, top = double(i / 5) * kCell;
    char line[256];
    std::snprintf(line, sizeof line, "%s setcolorspace %g %g %g setcolor %g %g %g %g rectfill\n", space, p.v[0], p.v[1],
                  p.v[2], x * pt, (kSide - top - kCell) * pt, kCell * pt, kCell * pt);
    ps += line;
  }
  return ps + "showpage\n";
}

// The colour of a patch in CIELAB (D50) as the road takes it: Lab itself; the RGB spaces through
// sRGB with lcms2 (the road's RGB process is sRGB; the PDF import's convertor honours a CalRGB
// space's own calibration only with its RGB tag, which the road leaves off, so CalRGB converts as
// DeviceRGB).
std::array<double, 3> ColourOf(const Patch& p) {
  if (p.space == Space::Lab) return {p.v[0], p.v[1], p.v[2]};
  cmsHPROFILE rgb = cmsOpenProfileFromFile(kSrgb, "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCIELab out{};
  cmsDoTransform(t, p.v, &out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(rgb);
  return {out.L, out.a, out.b};
}

// lcms2's CMYK (0..100 per ink) of a CIELAB colour into the press, relative colorimetric, with or
// without black point compensation; and a CMYK printed back to CIELAB.
// The press's CIELAB back table is interpolated by tetrahedra, as the colour management does.
std::array<double, 4> PressCmyk(const std::array<double, 3>& colour, bool compensate) {
  const cmsContext tetrahedral = qx_test::Lcms2TetrahedralContext();
  cmsHPROFILE lab = cmsCreateLab4ProfileTHR(tetrahedral, nullptr);
  cmsHPROFILE press = cmsOpenProfileFromFileTHR(tetrahedral, kPressProfile, "r");
  cmsHTRANSFORM t =
      cmsCreateTransformTHR(tetrahedral, lab, TYPE_Lab_DBL, press, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                            compensate ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  std::array<double, 4> cmyk{};
  const cmsCIELab in{colour[0], colour[1], colour[2]};
  cmsDoTransform(t, &in, cmyk.data(), 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(press);
  cmsCloseProfile(lab);
  return cmyk;
}

std::array<double, 3> PrintedBack(const std::array<double, 4>& cmyk) {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE press = cmsOpenProfileFromFile(kPressProfile, "r");
  cmsHTRANSFORM t = cmsCreateTransform(press, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCIELab out{};
  cmsDoTransform(t, cmyk.data(), &out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(press);
  cmsCloseProfile(lab);
  return {out.L, out.a, out.b};
}

double DeltaE(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class PreviewPdfColour : public PreviewPdfFixture {
 protected:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // The PostScript through pdfwrite into folder/NAME.pdf.
  std::string Distil(const std::string& postscript, const std::string& name) {
    const std::string ps = folder + "/" + name + ".ps", pdf = folder + "/" + name + ".pdf";
    {
      std::ofstream out(ps, std::ios::binary);
      out << postscript;
    }
    int status = 0;
    const std::string said =
        RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read=" + Quote(std::string(kSrgb)) +
                       " -sDEVICE=pdfwrite -dCompressPages=false -o " + Quote(pdf) + " " + Quote(ps) + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << said;
    return pdf;
  }

  // The inks (0..100) of the viewer's plates in the middle of patch i.
  static std::array<double, 4> PatchInks(const std::map<std::string, Plate>& plates, size_t i) {
    std::array<double, 4> cmyk{};
    const double x = double(i % 5) * kCell + kCell / 2, y = double(i / 5) * kCell + kCell / 2;
    for (int k = 0; k < 4; ++k) cmyk[size_t(k)] = 100.0 * InkAt(plates, kProcess[size_t(k)].c_str(), x, y) / 255.0;
    return cmyk;
  }
};

// Every patch: its inks within 2 points of lcms2's (relative colorimetric with black point
// compensation) where the press reaches the colour, 4 points where it lies outside the press's
// gamut; printed back through the press profile, within 1.5 dE76 of what lcms2's inks print, and
// no further from the colour than lcms2's inks print plus 0.5 (the compensation maps the
// colour's black to the press's, so dark colours print lighter, as Ghostscript prints them).
TEST_F(PreviewPdfColour, ColourSpacesSeparateAsLcms2WithBlackPointCompensation) {
  const std::string pdf = Distil(PatchPostScript(), "patches");
  {
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // pdfwrite keeps each space as what it is.
    for (const char* name : {"/Lab", "/CalRGB", "/ICCBased"}) EXPECT_NE(bytes.find(name), std::string::npos) << name;
  }
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide));
  double sum = 0, peerSum = 0, worst = 0, peerWorst = 0;
  int counted = 0;
  for (size_t i = 0; i < kPatches.size(); ++i) {
    const std::array<double, 3> colour = ColourOf(kPatches[i]);
    const std::array<double, 4> inks = PatchInks(ours, i), peer = PressCmyk(colour, true);
    // In the press's gamut: lcms2's own separation without compensation prints the colour back.
    const bool inGamut = DeltaE(PrintedBack(PressCmyk(colour, false)), colour) < 2;
    const std::array<double, 3> printed = PrintedBack(inks), peerPrinted = PrintedBack(peer);
    SCOPED_TRACE("patch " + std::to_string(i) + " Lab " + std::to_string(colour[0]) + " " + std::to_string(colour[1]) +
                 " " + std::to_string(colour[2]));
    std::printf(
        "[ colour ] patch %2zu L*a*b* %5.1f %6.1f %6.1f: ours C%5.1f M%5.1f Y%5.1f K%5.1f, lcms2 C%5.1f M%5.1f "
        "Y%5.1f K%5.1f; printed %.2f dE76 from the colour (lcms2's %.2f)%s\n",
        i, colour[0], colour[1], colour[2], inks[0], inks[1], inks[2], inks[3], peer[0], peer[1], peer[2], peer[3],
        DeltaE(printed, colour), DeltaE(peerPrinted, colour), inGamut ? "" : " (outside the press's gamut)");
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(inks[size_t(k)], peer[size_t(k)], inGamut ? 2.0 : 4.0) << kProcess[size_t(k)];
    EXPECT_LE(DeltaE(printed, peerPrinted), 1.5);
    EXPECT_LE(DeltaE(printed, colour), DeltaE(peerPrinted, colour) + 0.5);
    if (inGamut) {
      sum += DeltaE(printed, colour);
      peerSum += DeltaE(peerPrinted, colour);
      worst = std::max(worst, DeltaE(printed, colour));
      peerWorst = std::max(peerWorst, DeltaE(peerPrinted, colour));
      ++counted;
    }
  }
  ASSERT_GT(counted, 12);
  std::printf(
      "[ colour ] the colours the press reaches: mean %.2f, worst %.2f dE76 from the colour (lcms2's %.2f, %.2f)\n",
      sum / counted, worst, peerSum / counted, peerWorst);
  // The compensation prints dark colours lighter than asked, as lcms2's does: ours no worse
  // than lcms2's own figures, in the mean and in the worst colour.
  EXPECT_LE(sum / counted, peerSum / counted + 0.25);
  EXPECT_LE(worst, peerWorst + 0.5);
}

// One owner of Lab into the press: the Lab patches of a page (road 2, the separation through the
// kernel job) and the same Lab through the cloud client's CMYK line (the look-up's CMYK of a
// cloud colour), into processes over the same press profile ("crom_offs" for the page, "Press
// CMYK" for the cloud client), get inks within 2 points of each other.
TEST_F(PreviewPdfColour, LabPatchesSeparateAsTheCloudClientsCmykLine) {
  const std::string pdf = Distil(PatchPostScript(), "patches");
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide));
  uint32_t status = 0;
  TCMSLibraryHandle library =
      TCMS_LibraryOpen((folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010").c_str(), "", &status, false, true);
  ASSERT_TRUE(library) << status;
  int compared = 0;
  double worst = 0;
  for (size_t i = 0; i < kPatches.size(); ++i) {
    if (kPatches[i].space != Space::Lab) continue;
    const std::array<double, 3> colour = ColourOf(kPatches[i]);
    const std::array<double, 4> page = PatchInks(ours, i);
    double cloud[4], printed[3];
    std::string why;
    ASSERT_EQ(VelmoraLive::PressLabToCmyk(library, "Press CMYK", colour.data(), cloud, printed, &why), 0) << why;
    std::printf(
        "[ colour ] Lab %5.1f %6.1f %6.1f: page C%5.1f M%5.1f Y%5.1f K%5.1f, cloud C%5.1f M%5.1f Y%5.1f K%5.1f\n",
        colour[0], colour[1], colour[2], page[0], page[1], page[2], page[3], cloud[0], cloud[1], cloud[2], cloud[3]);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(page[size_t(k)], cloud[k], 2.0)
          << kProcess[size_t(k)] << " of Lab " << colour[0] << " " << colour[1] << " " << colour[2];
      worst = std::max(worst, std::fabs(page[size_t(k)] - cloud[k]));
    }
    ++compared;
  }
  EXPECT_EQ(compared, 10);
  std::printf("[ colour ] page and cloud CMYK of the same Lab: at most %.2f points apart\n", worst);
  library.reset();
}

// An image of w x h samples of 8-bit data (hexadecimal) in the named space over a rectangle in
// millimetres from the top left corner of the page.
std::string ImagePostScript(const char* space, const char* decode, int w, int h, const std::string& hex, double x,
                            double top, double width, double height) {
  const double pt = 72 / 25.4;
  char head[512];
  std::snprintf(head, sizeof head,
                "gsave %g %g translate %g %g scale %s setcolorspace\n<< /ImageType 1 /Width %d /Height %d "
                "/BitsPerComponent 8 /Decode [%s] /ImageMatrix [%d 0 0 %d 0 %d] /DataSource <",
                x * pt, (kSide - top - height) * pt, width * pt, height * pt, space, w, h, decode, w, -h, h);
  return head + hex + "> >> image grestore\n";
}

std::string Hex(const std::vector<int>& bytes) {
  std::string out;
  char b[4];
  for (int v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v & 0xFF);
    out += b;
  }
  return out;
}

// Lab and ICC-tagged RGB images: pdfwrite writes the small ones inline and the large ones as
// image objects. Every plate's coverage within 0.5 points of tiffsep's, and each image's darkest
// samples get the black tiffsep gives them.
TEST_F(PreviewPdfColour, LabAndIccImagesGetTheirBlack) {
  // Small images of four samples: a dark and a mid grey, two colours.
  const std::string smallLab = Hex({77, 128, 128, 128, 128, 160, 176, 96, 112, 40, 136, 120});
  const std::string smallRgb = Hex({48, 48, 48, 192, 64, 32, 32, 128, 192, 160, 160, 144});
  // Large images (48 x 32 samples): a lightness ramp in Lab, a dark ramp in RGB.
  std::vector<int> lab, rgb;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      lab.insert(lab.end(), {x * 5, 128 + (y - 16), 128});
      rgb.insert(rgb.end(), {x * 3, x * 3, x * 3 + y});
    }
  std::string ps = "%!PS\n<< /PageSize [" + std::to_string(kSide * 72 / 25.4) + " " +
                   std::to_string(kSide * 72 / 25.4) + "] >> setpagedevice\n" + SpacesPostScript();
  ps += ImagePostScript("lab", "0 100 -128 127 -128 127", 4, 1, smallLab, 2, 2, 46, 10);
  ps += ImagePostScript("icc", "0 1 0 1 0 1", 4, 1, smallRgb, 2, 14, 46, 10);
  ps += ImagePostScript("lab", "0 100 -128 127 -128 127", 48, 32, Hex(lab), 2, 26, 22, 22);
  ps += ImagePostScript("icc", "0 1 0 1 0 1", 48, 32, Hex(rgb), 26, 26, 22, 22);
  ps += "showpage\n";
  const std::string pdf = Distil(ps, "images");
  {
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("BI"), std::string::npos) << "no inline image";
    EXPECT_NE(bytes.find("/Subtype/Image"), std::string::npos) << "no image object";
  }
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  // The import says it converts the images: the job opens with warnings.
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide, 2));
  PeerPlates(pdf, kProcess, tiffsep, mupdf);
  for (const std::string& ink : kProcess) {
    SCOPED_TRACE(ink);
    ASSERT_TRUE(ours.count(ink) && tiffsep.count(ink));
    std::printf("[ colour ] images, %s: %.2f %% of the page (tiffsep %.2f %%)\n", ink.c_str(), ours.at(ink).Coverage(),
                tiffsep.at(ink).Coverage());
    EXPECT_NEAR(ours.at(ink).Coverage(), tiffsep.at(ink).Coverage(), 0.5);
  }
  // The dark grey samples of the small images: the black within 3 points of tiffsep's.
  for (const double y : {7.0, 19.0}) {
    const double x = 2 + 46.0 / 8;
    const int theirs = tiffsep.at("Black").At(int(x * kPdfPpi / 25.4), int(y * kPdfPpi / 25.4));
    EXPECT_NEAR(InkAt(ours, "Black", x, y), theirs, 8) << "dark sample at " << y << " mm";
  }
}

// An Indexed image over DeviceRGB, small enough that pdfwrite writes it inline, and the same
// palette in an image object: each palette colour (red, a blue, a pale yellow) gets the inks
// lcms2 gives the sRGB colour (relative colorimetric with black point compensation), within 2
// points, in both. The neutral entry (a 20 % grey) follows the import's rule for neutral RGB
// colours: black ink alone, of the grey's amount.
TEST_F(PreviewPdfColour, IndexedRgbImagesSeparateTheirPalette) {
  const std::vector<std::array<int, 3>> palette = {{255, 0, 0}, {204, 204, 204}, {40, 90, 200}, {240, 230, 150}};
  std::string table;
  for (const auto& c : palette) table += Hex({c[0], c[1], c[2]});
  const std::string space = "[/Indexed /DeviceRGB 3 <" + table + ">]";
  std::vector<int> large;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) large.push_back(x * 4 / 96);
  std::string ps = "%!PS\n<< /PageSize [" + std::to_string(kSide * 72 / 25.4) + " " +
                   std::to_string(kSide * 72 / 25.4) + "] >> setpagedevice\n";
  ps += ImagePostScript(space.c_str(), "0 255", 4, 1, Hex({0, 1, 2, 3}), 2, 2, 46, 20);
  ps += ImagePostScript(space.c_str(), "0 255", 96, 64, Hex(large), 2, 26, 46, 20);
  ps += "showpage\n";
  const std::string pdf = Distil(ps, "indexed");
  {
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("BI"), std::string::npos) << "no inline image";
    EXPECT_NE(bytes.find("/Indexed"), std::string::npos);
  }
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide, 2));
  for (size_t i = 0; i < palette.size(); ++i) {
    const Patch rgb{Space::DeviceRGB, {palette[i][0] / 255.0, palette[i][1] / 255.0, palette[i][2] / 255.0}};
    const std::array<double, 4> peer = PressCmyk(ColourOf(rgb), true);
    for (const double y : {12.0, 36.0}) {
      SCOPED_TRACE("palette entry " + std::to_string(i) + (y < 20 ? ", inline image" : ", image object"));
      const double x = 2 + 46.0 * (double(i) + 0.5) / 4;
      std::array<double, 4> inks{};
      for (int k = 0; k < 4; ++k) inks[size_t(k)] = 100.0 * InkAt(ours, kProcess[size_t(k)].c_str(), x, y) / 255.0;
      std::printf(
          "[ colour ] indexed %s, entry %zu: ours C%5.1f M%5.1f Y%5.1f K%5.1f, lcms2 C%5.1f M%5.1f Y%5.1f "
          "K%5.1f\n",
          y < 20 ? "inline" : "object", i, inks[0], inks[1], inks[2], inks[3], peer[0], peer[1], peer[2], peer[3]);
      if (palette[i][0] == palette[i][1] && palette[i][1] == palette[i][2]) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(inks[size_t(k)], 0) << kProcess[size_t(k)];
        EXPECT_NEAR(inks[3], 100.0 - 100.0 * palette[i][0] / 255.0, 0.5);
        continue;
      }
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(inks[size_t(k)], peer[size_t(k)], 2.0) << kProcess[size_t(k)];
    }
  }
}

}  // namespace
