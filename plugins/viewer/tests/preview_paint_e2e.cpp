// The preview road on PDF pages of painting cases (paint_pages.py, written here at test time):
// blend modes, soft masks of the graphics state, strokes at constant alpha, axial shadings from
// CMYK 0 0 0 0, shadings and meshes in a Separation and in a DeviceN of a spot and Black,
// stroked curves with round caps and joins, and thin lines and small shapes. Each page goes
// through "hostsim preview --job" (the PDF import into the kernel job, the viewer's preview of
// every separation) and every plate is compared with the closer of Ghostscript's tiffsep plate
// and MuPDF's separation of the same page at 150 ppi without antialiasing: at most 1 % of the
// pixels more than 8 levels apart, within 1 level on average away from the peer's edges, and
// the plate's coverage and the kernel's measured coverage within 0.5 points of tiffsep's. A few
// points of each page are checked against the PDF specification's values besides.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "preview_plates.h"
#include "viewer_test_folder.h"

namespace {

constexpr double kPpi = 150;
const std::vector<std::string> kInks = {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"};

struct Probe {
  const char* what;
  const char* ink;
  double x, y;  // millimetres from the page's top left corner
  int value;    // 0 paper to 255 full ink
  // A shading's smooth middle carries a dither of a level or two (noise against banding): there
  // the probe is the mean of the pixel and its eight neighbours, so it measures the colour and
  // not the dither. Elsewhere (edges, hairlines, vertices) the one pixel itself.
  bool dithered = false;
};

struct PaintCase {
  const char* name;
  std::vector<Probe> probes;
  // The share of pixels that may differ by more than 8 levels, all of them next to an edge of
  // the peer's plate.
  double differing = 0.01;
};

std::ostream& operator<<(std::ostream& os, const PaintCase& c) { return os << c.name; }

class PreviewPaint : public ::testing::TestWithParam<PaintCase> {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/preview_paint_" + GetParam().name;
    MakeViewerTestFolder(folder);
    ASSERT_NO_FATAL_FAILURE(MakeProcessBook(folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010"));
  }
  std::string folder;
};

TEST_P(PreviewPaint, EveryPlateMatchesTheCloserPeer) {
  const PaintCase& c = GetParam();
  const std::string pdf = folder + "/" + c.name + ".pdf";
  int status = 0;
  const std::string written =
      RunCommand(QX_PYTHON3 " " + Quote(QX_PAINT_PAGES_SCRIPT) + " " + c.name + " " + Quote(pdf) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << written;
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  std::string lines;
  ASSERT_NO_FATAL_FAILURE(PreviewPdfPlates(folder, pdf, kPpi, ours, lines));
  ASSERT_NO_FATAL_FAILURE(PeerPdfPlates(pdf, folder + "/peers", kPpi, kInks, tiffsep, mupdf));
  const std::map<std::string, double> measured = MeasuredCoverage(lines);
  for (const std::string& ink : kInks) {
    SCOPED_TRACE(ink);
    const Plate& gs = tiffsep[ink];
    ASSERT_GT(gs.width, 0) << "tiffsep wrote no plate";
    if (!ours.count(ink)) {
      // The job has no such ink: the peers' plate must be as good as empty.
      EXPECT_LT(gs.Coverage(), 0.5) << lines;
      continue;
    }
    const Plate& plate = ours.at(ink);
    EXPECT_LE(std::abs(plate.width - gs.width), 1);
    EXPECT_LE(std::abs(plate.height - gs.height), 1);
    EXPECT_NEAR(plate.Coverage(), gs.Coverage(), 0.5);
    ASSERT_TRUE(measured.count(ink)) << lines;
    EXPECT_NEAR(measured.at(ink), gs.Coverage(), 0.5) << "the kernel's own measure";
    // The closer peer: the one with fewer pixels more than 8 levels away.
    const Difference toGs = Compare(plate, gs);
    Difference best = toGs;
    const Plate* closer = &gs;
    const char* peer = "tiffsep";
    if (mupdf.count(ink)) {
      const Difference toMu = Compare(plate, mupdf.at(ink));
      if (toMu.differing < toGs.differing) best = toMu, closer = &mupdf.at(ink), peer = "MuPDF";
    }
    EXPECT_LE(best.differing, c.differing) << "against " << peer;
    EXPECT_EQ(best.awayFromEdges, 0) << "against " << peer;
    EXPECT_LE(MeanDifferenceAwayFromEdges(plate, *closer), 1.0) << "against " << peer;
  }
  for (const Probe& p : c.probes) {
    const auto it = ours.find(p.ink);
    ASSERT_NE(it, ours.end()) << p.what << ": no plate " << p.ink;
    const Plate& plate = it->second;
    const int px = int(p.x * kPpi / 25.4), py = int(p.y * kPpi / 25.4);
    ASSERT_TRUE(px >= 1 && py >= 1 && px + 1 < plate.width && py + 1 < plate.height) << p.what;
    double value = plate.At(px, py);
    if (p.dithered) {
      value = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) value += plate.At(px + dx, py + dy);
      value /= 9;
    }
    EXPECT_NEAR(value, p.value, 3) << p.what << ", " << p.ink;
  }
}

// The probes' values: the PDF specification's formulas on the page's colours (paint_pages.py).
// Blends: backdrop CMYK 0.1 0.7 0.2 0.1 (in RGB 0.9 0.3 0.8), source 0.6 0.2 0.5 0.05 (0.4 0.8
// 0.5); Hue gives RGB 0.1645 0.7645 0.3145, so cyan 0.8355; Difference on cyan (additive
// |0.9 - 0.4| = 0.5) gives 0.5 and Exclusion (0.9 + 0.4 - 2 0.9 0.4 = 0.58) 0.42; the spot plate
// blends Normal in the modes from Difference on. The DeviceN shading runs from the spot alone
// (27 mm) to Black alone (45 mm).
INSTANTIATE_TEST_SUITE_P(
    Pages, PreviewPaint,
    ::testing::Values(PaintCase{"smask",
                                {{"luminosity 0.5 over cyan", "Cyan", 10, 7, 128},
                                 {"luminosity without BC outside its group", "Cyan", 4, 7, 0},
                                 {"luminosity with BC 1 outside its group", "Cyan", 4, 18, 255},
                                 {"an alpha mask inside its group", "Test Red 123", 22, 29, 255},
                                 {"an alpha mask outside its group", "Test Red 123", 22, 26, 0}}},
                      PaintCase{"strokealpha",
                                {{"the outer half of a stroke at half alpha", "Cyan", 6, 15, 128},
                                 {"the outer half of a filled and stroked path", "Yellow", 29, 35, 128},
                                 {"its fill", "Black", 36, 35, 51}}},
                      PaintCase{"axial",
                                {{"an axial shading's first colour", "Cyan", 5.5, 10, 4},
                                 {"its middle", "Cyan", 25, 10, 128},
                                 {"a shading pattern from 0 0 0 0", "Magenta", 20, 44, 242, true}}},
                      PaintCase{"spotshadings",
                                {{"a radial Separation shading's centre", "Test Red 123", 14, 14, 255},
                                 {"a Separation shading pattern's middle", "Test Red 123", 36, 8, 140},
                                 {"a DeviceN shading's black", "Black", 25, 44, 241},
                                 {"a DeviceN shading's spot", "Test Red 123", 25, 28.5, 234}}},
                      PaintCase{"blend",
                                {{"Difference on cyan", "Cyan", 15, 6, 128},
                                 {"Exclusion on cyan", "Cyan", 15, 13.5, 107},
                                 {"Hue on cyan", "Cyan", 15, 21, 213},
                                 {"Luminosity keeps the source's black", "Black", 15, 43.5, 13},
                                 {"a spot blends Normal in Difference", "Test Red 123", 36, 6, 204}}},
                      // The kernel draws a mesh or a function shading as an image of its box (clipped to the
                      // mesh's outline) whose edges take the pixels whose centres they hold; Ghostscript fills
                      // the patches, and its fills take every pixel they touch: one column or row along each
                      // shading's edges, 1.2 % of this page (MuPDF, which paints meshes of spot colours in
                      // their alternate space, is 45 % away from Ghostscript here).
                      PaintCase{"spotmeshes",
                                {{"a type 4 mesh's spot vertex", "Test Red 123", 28.5, 3.5, 250},
                                 {"a DeviceN mesh's black vertex", "Black", 18.5, 33.5, 251}},
                                0.015},
                      PaintCase{"curves", {}},
                      PaintCase{"hairlines", {{"a 0.3 pt square", "Magenta", 5.05, 30.05, 255}}}),
    [](const ::testing::TestParamInfo<PaintCase>& info) { return std::string(info.param.name); });

}  // namespace
