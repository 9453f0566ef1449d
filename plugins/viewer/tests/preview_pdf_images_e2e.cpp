// The preview road's PDF pages of images and colour spaces (pdf_cases.py writes each page at test
// time): every plate of "hostsim preview --job" against the closer of Ghostscript's tiffsep and
// MuPDF's separations at 150 ppi without antialiasing: at most 1 % of the pixels more than 8
// levels apart, within 1 level on average away from the peer's edges, each ink's coverage within
// 0.5 points of tiffsep's.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "preview_pdf_fixture.h"

namespace {

constexpr double kSide = 50;  // millimetres
const std::vector<std::string> kProcess = {"Cyan", "Magenta", "Yellow", "Black"};
const std::vector<std::string> kWithSpot = {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"};

class PreviewPdfImages : public PreviewPdfFixture {
 protected:
  // Writes the case's page into folder/<name>.pdf.
  std::string Write(const std::string& which) {
    std::string name = which;
    for (char& c : name)
      if (c == ' ') c = '_';
    const std::string pdf = folder + "/" + name + ".pdf";
    int status = 0;
    const std::string out = RunCommand(
        QX_PYTHON3 " " + Quote(QX_PDF_CASES_SCRIPT) + " " + Quote(which) + " " + Quote(pdf) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return pdf;
  }

  // The case's page through the road, against the closer peer on every ink.
  // A page whose import warns (a converted or cut image) opens with status 2.
  void Check(const std::string& which, const std::vector<std::string>& inks, std::map<std::string, Plate>& ours,
             const std::string& reference = "tiffsep", int opened = 1, double side = kSide) {
    const std::string pdf = Write(which);
    ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, side, opened));
    std::map<std::string, Plate> tiffsep, mupdf;
    PeerPlates(pdf, inks, tiffsep, mupdf);
    ExpectCloserPeer(ours, tiffsep, mupdf, inks, reference);
  }
};

// Images of fewer and of more samples than a definition draws directly from its own data: a
// CMYK, a grey and a spot image of N x N samples. None may come out as a flat value.
class PreviewPdfImageSizes : public PreviewPdfImages, public ::testing::WithParamInterface<int> {};

TEST_P(PreviewPdfImageSizes, ImagesOfEverySizeMatchThePeers) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("images " + std::to_string(GetParam()), kWithSpot, ours));
  // The ramps run from paper to full ink across each image.
  EXPECT_LT(InkAt(ours, "Cyan", 6, 15), 30);
  EXPECT_GT(InkAt(ours, "Cyan", 24, 15), 225);
  EXPECT_LT(InkAt(ours, "Magenta", 15, 6), 30);
  EXPECT_GT(InkAt(ours, "Magenta", 15, 24), 225);
  EXPECT_NEAR(InkAt(ours, "Black", 15, 15), 51, 3);
  EXPECT_GT(InkAt(ours, "Black", 28, 15), 225);  // the grey image's dark left side
  EXPECT_LT(InkAt(ours, "Black", 46, 15), 30);
  EXPECT_LT(InkAt(ours, "Test Red 123", 6, 35), 30);
  EXPECT_GT(InkAt(ours, "Test Red 123", 24, 35), 225);
}

INSTANTIATE_TEST_SUITE_P(Samples, PreviewPdfImageSizes, ::testing::Values(255, 256, 2000, 4000));

TEST_F(PreviewPdfImages, ACoonsPatchMeshMatchesThePeers) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("mesh", kProcess, ours));
  EXPECT_LT(InkAt(ours, "Cyan", 6, 25), 30);
  EXPECT_GT(InkAt(ours, "Cyan", 44, 25), 225);
  EXPECT_GT(InkAt(ours, "Magenta", 25, 6), 225);  // magenta rises bottom to top
  EXPECT_LT(InkAt(ours, "Magenta", 25, 44), 30);
}

TEST_F(PreviewPdfImages, AGreyJpegIsBlackInkOnly) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("jpeg", kProcess, ours));
  for (const char* ink : {"Cyan", "Magenta", "Yellow"})
    if (ours.count(ink)) {
      EXPECT_LT(ours.at(ink).Coverage(), 0.01) << ink;
    }
  EXPECT_GT(InkAt(ours, "Black", 7, 25), 225);
}

// Grey JPEGs as real files carry them (cjpeg's, progressive, with an Adobe marker, a reversed
// Decode, an ICC-based grey space, through a form, two by two sampling, restart markers and an
// embedded profile, inline): black ink alone, as both peers draw them.
TEST_F(PreviewPdfImages, GreyJpegsOfEveryKindAreBlackInkOnly) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("jpeg-variants", kProcess, ours));
  for (const char* ink : {"Cyan", "Magenta", "Yellow"})
    if (ours.count(ink)) {
      EXPECT_LT(ours.at(ink).Coverage(), 0.01) << ink;
    }
  for (const double x : {5.0, 19.0, 33.0})
    for (const double y : {5.0, 19.0, 33.0}) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      const bool reversed = x == 5 && y == 19;
      EXPECT_NEAR(InkAt(ours, "Black", x + 3, y + 3), reversed ? 255 : 0, 8);     // the white square
      EXPECT_NEAR(InkAt(ours, "Black", x + 1, y + 10), reversed ? 15 : 240, 15);  // the ramp's left end
      EXPECT_NEAR(InkAt(ours, "Black", x + 11, y + 10), reversed ? 240 : 15, 15);
    }
}

// Damaged JPEGs do not refuse the page: a byte before the JPEG's start marker (in an XObject,
// or a second white-space byte after an inline image's ID) is skipped, as both peers skip it,
// and an inline JPEG cut short is decoded up to its damage (this one to its last row, the
// missing blocks grey, as both peers draw it); the job opens with a warning (status 2).
TEST_F(PreviewPdfImages, DamagedJpegsAreDrawnAsThePeersDrawThem) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("jpeg-damaged", kProcess, ours, "tiffsep", 2));
  for (const double x : {5.0, 27.0}) {
    EXPECT_NEAR(InkAt(ours, "Black", x + 3, 8), 0, 8) << x;  // the white square
    EXPECT_NEAR(InkAt(ours, "Black", x + 1, 20), 240, 15) << x;
  }
  EXPECT_NEAR(InkAt(ours, "Black", 8, 30), 0, 8);
  EXPECT_EQ(InkAt(ours, "Black", 37, 37), 255);
}

// Indexed images over DeviceCMYK (4 and 2 bits, one with a reversed Decode), DeviceRGB and
// DeviceGray. The RGB palette is neutral and the import takes neutral RGB as black (as MuPDF
// does; tiffsep goes through its RGB profile to four inks), so MuPDF gives the reference
// coverage; an image whose colours are converted opens the job with a warning (status 2).
TEST_F(PreviewPdfImages, IndexedImagesMatchThePeers) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("indexed", kProcess, ours, "MuPDF", 2));
  // 4 bits: the first sample is palette entry 1 (17, 238, 64, 60).
  EXPECT_NEAR(InkAt(ours, "Cyan", 6, 6), 17, 2);
  EXPECT_NEAR(InkAt(ours, "Magenta", 6, 6), 238, 2);
  // 2 bits with Decode [3 0]: the first sample (index 0) reads as entry 3, black.
  EXPECT_NEAR(InkAt(ours, "Black", 28, 6), 255, 2);
  EXPECT_NEAR(InkAt(ours, "Cyan", 28, 6), 0, 2);
  // The grey palette: entry 0 is black.
  EXPECT_NEAR(InkAt(ours, "Black", 28, 35), 255, 2);
}

// Indexed images over an ICC-based RGB space and over Lab look their palettes up and convert
// the entries as colours of their base space. An indexed Lab image equals, plate by plate, the
// direct Lab image of the same colours below it (Lab goes through the press process, which
// neither peer has). The ICC-based space, its tag off, converts as DeviceRGB: palette entries as
// colours, neutral ones to black ink alone (as MuPDF has it), while the direct image below it is
// converted sample by sample through the colour processor, which has no neutral rule.
TEST_F(PreviewPdfImages, IndexedImagesOverIccAndLabConvertTheirPalettes) {
  const std::string pdf = Write("indexed-icc");
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide, 2));
  for (const std::string& ink : kProcess) {
    ASSERT_TRUE(ours.count(ink)) << ink;
    for (int sample = 0; sample < 4; ++sample) {
      const double at = 27 + 2.5 + 5 * sample;
      EXPECT_NEAR(InkAt(ours, ink.c_str(), at, 15), InkAt(ours, ink.c_str(), at, 37), 2)
          << ink << " sample " << sample << " of the Lab image";
    }
  }
  // The neutral ICC-based palette is black ink only; Lab black is dark, Lab white no ink.
  EXPECT_EQ(InkAt(ours, "Black", 7.5, 15), 255);
  EXPECT_NEAR(InkAt(ours, "Black", 17.5, 15), 128, 2);
  for (const char* ink : {"Cyan", "Magenta", "Yellow"}) EXPECT_EQ(InkAt(ours, ink, 7.5, 15), 0) << ink;
  EXPECT_GT(InkAt(ours, "Black", 29.5, 15), 100);
  EXPECT_EQ(InkAt(ours, "Black", 34.5, 15), 0);  // Lab white
}

// Missing samples carry no ink, in CMYK and in grey alike (MuPDF pads a grey image with black,
// tiffsep leaves it blank), and standard error names each image that was cut short.
TEST_F(PreviewPdfImages, ATruncatedImageLeavesItsMissingSamplesBlankAndSaysSo) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("truncated", kProcess, ours, "tiffsep", 2));
  for (const std::string& ink : kProcess) {
    EXPECT_LE(InkAt(ours, ink.c_str(), 25, 15), 0) << ink;
    EXPECT_LE(InkAt(ours, ink.c_str(), 25, 35), 0) << ink;
  }
  EXPECT_NEAR(InkAt(ours, "Black", 25, 26.2), 127, 2);  // the grey rows that arrived
  EXPECT_EQ(InkAt(ours, "Magenta", 8, 47), 255);
  for (const char* which :
       {"image object 1 (4000 x 4000 samples) ends early", "image object 2 (400 x 400 samples) ends early"})
    EXPECT_NE(lines.find(which), std::string::npos) << which << "\n" << lines;
}

// Filtered data that stops early (Flate, ASCII85 over Flate, and inline): the rows that arrived
// are painted, the rest is left without ink, and standard error counts the rows by the decoded
// data: how many arrived of how many the image has.
TEST_F(PreviewPdfImages, CutFilteredImageDataCountsTheRowsThatArrived) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("truncated-filtered", kProcess, ours, "tiffsep", 2));
  EXPECT_EQ(InkAt(ours, "Cyan", 25, 6), 255);  // the first of 50 rows of 200
  EXPECT_LE(InkAt(ours, "Cyan", 25, 12), 0);
  EXPECT_EQ(InkAt(ours, "Magenta", 25, 20), 200);  // 60 rows of 150
  EXPECT_LE(InkAt(ours, "Magenta", 25, 27), 0);
  EXPECT_EQ(InkAt(ours, "Yellow", 25, 34), 255);  // 30 rows of 100
  EXPECT_LE(InkAt(ours, "Yellow", 25, 40), 0);
  for (const char* which : {"image object 1 (200 x 200 samples) ends early: 50 of 200 rows arrived,",
                            "image object 2 (300 x 150 samples) ends early: 60 of 150 rows arrived,",
                            "inline image (100 x 100 samples) ends early: 30 of 100 rows arrived,"})
    EXPECT_NE(lines.find(which), std::string::npos) << which << "\n" << lines;
}

// Shadings of types 1, 3, 5 and 7 in a DeviceN of a spot and Black vary both tints as the
// peers do: the spot on its own plate, Black on the Black plate.
TEST_F(PreviewPdfImages, DeviceNShadingsOfEveryKindVaryBothTints) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("devn-shadings", kWithSpot, ours, "tiffsep", 1, 50.8));
  const double px = 25.4 / kPdfPpi;  // the page's places are pixels at 150 ppi
  // The function shading: the spot rises left to right, Black bottom to top.
  EXPECT_LT(InkAt(ours, "Test Red 123", 15 * px, 72 * px), 20);
  EXPECT_GT(InkAt(ours, "Test Red 123", 129 * px, 72 * px), 235);
  EXPECT_GT(InkAt(ours, "Black", 72 * px, 15 * px), 235);
  EXPECT_LT(InkAt(ours, "Black", 72 * px, 129 * px), 20);
  // The radial shading: the spot at its centre, Black at its rim and beyond.
  EXPECT_GT(InkAt(ours, "Test Red 123", 216 * px, 72 * px), 235);
  EXPECT_LT(InkAt(ours, "Black", 216 * px, 72 * px), 20);
  EXPECT_GT(InkAt(ours, "Black", 160 * px, 16 * px), 235);
  // The lattice's middle vertex is full spot and full Black; the patch's first corner the spot.
  EXPECT_GT(InkAt(ours, "Test Red 123", 72 * px, 158 * px), 220);
  EXPECT_GT(InkAt(ours, "Black", 72 * px, 158 * px), 220);
  EXPECT_GT(InkAt(ours, "Test Red 123", 158 * px, 274 * px), 220);
  EXPECT_LT(InkAt(ours, "Black", 158 * px, 274 * px), 30);
}

// Luminosity soft masks whose backdrop colour is neither black nor white: outside what the
// mask's group paints, the mask is the backdrop's luminosity (0.3 for grey 0.3, 0.6 for RGB
// grey 0.6, 0.5 for CMYK black 0.5), inside it the luminosity of what the group paints. The
// RGB group blends as DeviceCMYK, which the job's warning says (status 2).
TEST_F(PreviewPdfImages, SoftMasksTakeTheLuminosityOfTheirBackdrop) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("smask-bc", kWithSpot, ours, "tiffsep", 2));
  EXPECT_EQ(InkAt(ours, "Cyan", 10, 10), 255);  // under the white the group paints
  EXPECT_NEAR(InkAt(ours, "Cyan", 20, 10), 77, 3);
  EXPECT_NEAR(InkAt(ours, "Test Red 123", 37, 10), 77, 3);
  EXPECT_LE(InkAt(ours, "Cyan", 10, 23), 0);  // under the black
  EXPECT_NEAR(InkAt(ours, "Cyan", 20, 23), 153, 3);
  EXPECT_NEAR(InkAt(ours, "Test Red 123", 37, 23), 153, 3);
  EXPECT_NEAR(InkAt(ours, "Cyan", 10, 36), 128, 3);
  EXPECT_EQ(InkAt(ours, "Test Red 123", 32, 36), 255);  // under the paper the group paints
  EXPECT_NEAR(InkAt(ours, "Test Red 123", 42, 36), 128, 3);
  EXPECT_NE(lines.find("job opened with warnings; the last: Blending happens in"), std::string::npos) << lines;
}

// A group in DeviceRGB blends as DeviceCMYK: its backdrop colour is converted as one colour of
// the group's space, as what the group paints is, so that a group painting its own backdrop
// colour gives one even mask. Both peers take the luminosity in RGB instead (red 0.3), so a
// coloured RGB backdrop is compared with the group's own paint, not with the peers.
TEST_F(PreviewPdfImages, AnRgbBackdropConvertsAsTheGroupsPaint) {
  const std::string pdf = Write("smask-bc-rgb");
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide, 2));
  for (const double row : {10.0, 23.0, 36.0}) {
    SCOPED_TRACE(row);
    const int painted = InkAt(ours, "Cyan", row == 23 ? 20 : 10, row);
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, 255);
    EXPECT_NEAR(InkAt(ours, "Cyan", row == 23 ? 10 : 20, row), painted, 2);
    EXPECT_NEAR(InkAt(ours, "Test Red 123", 32, row), InkAt(ours, "Test Red 123", 42, row), 2);
  }
}

TEST_F(PreviewPdfImages, TheSeparationAllPaintsEveryPlate) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("all", kWithSpot, ours));
  for (const std::string& ink : kWithSpot) {
    EXPECT_EQ(InkAt(ours, ink.c_str(), 15, 15), 255) << ink;
    EXPECT_NEAR(InkAt(ours, ink.c_str(), 37, 15), 128, 2) << ink;
  }
}

// Device grey goes to black ink alone, and a neutral device RGB colour to its grey: the
// colour settings of the import take neutral RGB as black. MuPDF converts the same way;
// tiffsep takes RGB and grey through its CMYK profile to four inks, so MuPDF is the reference.
TEST_F(PreviewPdfImages, RgbAndGreyBlackAreBlackInk) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("black", kProcess, ours, "MuPDF"));
  for (double x : {15.0, 37.0}) EXPECT_EQ(InkAt(ours, "Black", x, 15), 255) << x;
  EXPECT_NEAR(InkAt(ours, "Black", 15, 37), 128, 2);
  EXPECT_LE(InkAt(ours, "Cyan", 15, 15), 0);
}

// A DeviceRGB image goes through the colour processor sample by sample, neutral samples too, so
// RGB black or grey in an image is a four-colour black, as tiffsep converts it (through its
// CMYK profile); a single RGB colour of a fill takes the neutral shortcut to black ink alone, as
// MuPDF converts every colour. A colour that is not neutral is the same in an image and in a
// fill. The process is the press's own, which neither peer has, so the images are compared
// with tiffsep ink by ink (the same inks used), the black fill with MuPDF.
TEST_F(PreviewPdfImages, RgbImagesConvertEverySampleThroughTheProcess) {
  const std::string pdf = Write("rgb-image-black");
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide, 2));
  PeerPlates(pdf, kProcess, tiffsep, mupdf);
  struct Place {
    const char* what;
    double x, y;
  };
  for (const Place& p : {Place{"the black image", 15, 15}, Place{"the grey image", 37, 15},
                         Place{"the ramp's black end", 6, 30}, Place{"the ramp's middle", 25, 30}})
    for (const std::string& ink : kProcess) {
      SCOPED_TRACE(std::string(p.what) + ", " + ink);
      ASSERT_GT(InkAt(tiffsep, ink.c_str(), p.x, p.y), 0);
      EXPECT_GT(InkAt(ours, ink.c_str(), p.x, p.y), 0);
    }
  for (const std::string& ink : kProcess) {
    SCOPED_TRACE(ink);
    EXPECT_NEAR(InkAt(ours, ink.c_str(), 15, 38), InkAt(ours, ink.c_str(), 35, 38), 2) << "the image and the fill";
    EXPECT_NEAR(InkAt(ours, ink.c_str(), 25, 45), InkAt(mupdf, ink.c_str(), 25, 45), 2) << "0 0 0 rg";
  }
  EXPECT_EQ(InkAt(ours, "Black", 25, 45), 255);
  EXPECT_LE(InkAt(ours, "Black", 44, 30), 0);  // the ramp's white end
}

// A type 4 tint transform that leaves five values for DeviceCMYK: the page is drawn with the
// first four, as both peers draw it, and the job opens with a warning (status 2).
TEST_F(PreviewPdfImages, ATintTransformWithValuesToSpareTakesTheFirst) {
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Check("tint-extra", kWithSpot, ours, "tiffsep", 2));
  EXPECT_EQ(InkAt(ours, "Test Red 123", 15, 25), 255);
  EXPECT_NEAR(InkAt(ours, "Test Red 123", 35, 25), 128, 2);
}

// A PDF whose page tree holds no page opens no job (no page is made up in its place), with a
// message of its own; both peers refuse to draw it.
TEST_F(PreviewPdfImages, ADocumentWithoutPagesIsAnError) {
  const std::string pdf = Write("no-pages");
  EXPECT_NE(RunPreview(pdf), 0) << lines;
  EXPECT_NE(lines.find("kernel: job open result 0"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("page size"), std::string::npos) << lines;
  EXPECT_NE(lines.find("the PDF document has no pages"), std::string::npos) << lines;
}

}  // namespace
