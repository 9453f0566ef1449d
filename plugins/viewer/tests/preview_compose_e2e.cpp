// The preview road's composition of pages that other programs write: "hostsim preview" of PDF
// pages made at test time by Ghostscript's pdfwrite (from PostScript written here), by cairo and
// by pdf_cases.py, and of a host scene, against Ghostscript's tiffsep plates, MuPDF's separations
// and Ghostscript's RGB page of the same file:
// - the composite and the job view of a job of two spot inks (two Separations, a DeviceN of Cyan
//   and both spots);
// - grey and spot images of 8 and 16 bits, inline and as XObjects, knocking out the process and
//   spot grounds below them;
// - the blend modes of a page whose transparency group blends in DeviceRGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "preview_pdf_fixture.h"

namespace {

constexpr double kSide = 50.8;  // millimetres: pages of 2 inches, 300 pixels at 150 ppi
constexpr double kPoints = 144;
const std::vector<std::string> kProcess = {"Cyan", "Magenta", "Yellow", "Black"};

// A rectangle in millimetres from the page's top left corner as PostScript's rectfill operands.
std::string Rect(double x, double y, double w, double h) {
  const double k = 72.0 / 25.4;
  std::ostringstream s;
  s << x * k << " " << kPoints - (y + h) * k << " " << w * k << " " << h * k;
  return s.str();
}

// The PostScript matrix that puts the unit square on that rectangle.
std::string Place(double x, double y, double w, double h) {
  const double k = 72.0 / 25.4;
  std::ostringstream s;
  s << "[" << w * k << " 0 0 " << h * k << " " << x * k << " " << kPoints - (y + h) * k << "] concat";
  return s.str();
}

// An 8-bit image of one component, columns x rows samples, a ramp from 0 on the left to 255 on
// the right, in the current colour space over the unit square.
std::string RampImage(int columns, int rows) {
  std::ostringstream s;
  s << "<< /ImageType 1 /Width " << columns << " /Height " << rows
    << " /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [" << columns << " 0 0 -" << rows << " 0 " << rows
    << "] /DataSource <";
  char hex[3];
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      std::snprintf(hex, sizeof hex, "%02x", int(std::lround(255.0 * x / (columns - 1))));
      s << hex;
    }
  s << "> >> image\n";
  return s.str();
}

const char* const kOrange = "[/Separation (Spot Orange) /DeviceCMYK {dup 0 exch 0.5 mul 3 -1 roll 0.9 mul 0}]";
const char* const kGreen =
    "[/Separation (Spot Green) /DeviceCMYK {dup 0.8 mul exch dup 0 exch 0.7 mul 3 -1 roll 0.1 mul}]";

class PreviewCompose : public PreviewPdfFixture {
 protected:
  static int WorstAtRgbSpaceBoxes(const std::map<std::string, Plate>& ours, const std::map<std::string, Plate>& tiffsep,
                                  std::string& table);
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // No colour database of the test's: hostsim makes its own, as it does for a user with nothing
  // set up.
  void UseTheDatabaseHostsimMakes() { fs::remove_all(folder + "/common"); }

  // Ghostscript's pdfwrite of the PostScript page into folder/<name>.pdf.
  std::string PdfWrite(const std::string& name, const std::string& body) {
    const std::string ps = folder + "/" + name + ".ps", pdf = folder + "/" + name + ".pdf";
    std::ofstream(ps) << "%!PS\n<< /PageSize [" << kPoints << " " << kPoints << "] >> setpagedevice\n"
                      << body << "showpage\n";
    int status = 0;
    const std::string out = RunCommand(
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + Quote(pdf) + " " + Quote(ps) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return pdf;
  }

  // Ghostscript's RGB page of the PDF at 150 ppi (relative colorimetric, as the composite).
  Picture GhostscriptRgb(const std::string& pdf) {
    const std::string png = folder + "/gs-rgb.png";
    int status = 0;
    const std::string out =
        RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r150 -dRenderIntent=1 -dGraphicsAlphaBits=1 -o " +
                       Quote(png) + " " + Quote(pdf) + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << out;
    return ReadRgb(png);
  }

  // The largest channel difference of two pictures over a rectangle in millimetres, one
  // millimetre in from each edge; and the composite's own distance from white there.
  static int WorstInside(const Picture& a, const Picture& b, double x, double y, double w, double h) {
    const double f = kPdfPpi / 25.4;
    int worst = 0;
    for (int py = int((y + 1) * f); py < int((y + h - 1) * f); ++py)
      for (int px = int((x + 1) * f); px < int((x + w - 1) * f); ++px)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(Channel(a.At(px, py), c) - Channel(b.At(px, py), c)));
    return worst;
  }
  static int Darkness(const Picture& p, double x, double y) {
    const uint32_t px = p.At(int(x * kPdfPpi / 25.4), int(y * kPdfPpi / 25.4));
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, 255 - Channel(px, c));
    return d;
  }
};

// ---------------------------------------------------------------- two spot inks

// A cyan square (4, 4), the Separation "Spot Orange" at full tint (28, 4), the Separation "Spot
// Green" at 60 % (4, 28) and a DeviceN of Cyan and both spots (28, 28), each 18 mm square. The
// composite was white (the conversion of six inks to the screen could not be made), so was the
// job view.
TEST_F(PreviewCompose, TwoSpotInksGiveTheirComposite) {
  std::ostringstream body;
  body << "0.8 0 0 0 setcmykcolor " << Rect(4, 4, 18, 18) << " rectfill\n"
       << kOrange << " setcolorspace 1 setcolor " << Rect(28, 4, 18, 18) << " rectfill\n"
       << kGreen << " setcolorspace 0.6 setcolor " << Rect(4, 28, 18, 18) << " rectfill\n"
       << "[/DeviceN [/Cyan (Spot Orange) (Spot Green)] /DeviceCMYK {pop pop 0 0 0}] setcolorspace "
       << "0.3 0.5 0.5 setcolor " << Rect(28, 28, 18, 18) << " rectfill\n";
  const std::string pdf = PdfWrite("two-spots", body.str());
  UseTheDatabaseHostsimMakes();
  std::map<std::string, Plate> ours;
  // The DeviceN's alternate gives the spots no simulation of their own: opened with a warning.
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide, 2));
  const std::vector<std::string> inks = {"Cyan", "Magenta", "Yellow", "Black", "Spot Orange", "Spot Green"};
  std::map<std::string, Plate> tiffsep, mupdf;
  PeerPlates(pdf, inks, tiffsep, mupdf);
  ExpectCloserPeer(ours, tiffsep, mupdf, inks);
  EXPECT_NEAR(InkAt(ours, "Spot Green", 37, 37), 128, 2);
  EXPECT_NEAR(InkAt(ours, "Cyan", 37, 37), 77, 2);

  // Where no spot is: lcms2's transform of the process plates.
  ExpectCompositeMatchesLcms2(folder + "/out", lines);
  // The spots in the colours of their alternates, as Ghostscript shows them (ours through the
  // inks' display colours); the DeviceN's three inks together, not paper.
  const Picture composite = ReadRgb(folder + "/out/composite.png"), gs = GhostscriptRgb(pdf);
  ASSERT_GT(composite.width, 0);
  ASSERT_EQ(composite.width, gs.width);
  EXPECT_LE(WorstInside(composite, gs, 28, 4, 18, 18), 24) << std::hex << composite.At(70, 30);
  EXPECT_LE(WorstInside(composite, gs, 4, 28, 18, 18), 24) << std::hex << composite.At(30, 70);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{13, 13}, {37, 13}, {13, 37}, {37, 37}})
    EXPECT_GT(Darkness(composite, x, y), 60) << x << ", " << y;
  EXPECT_LT(Darkness(composite, 25, 25), 3);
}

// The road's scene with two spot colours of the host document: the viewer's Generate, its job
// view and the composite, against Ghostscript's RGB page of the scene's PostScript twin.
TEST_F(PreviewCompose, TwoSpotColoursOfASceneGiveTheJobView) {
  const double k = 72.0 / 25.4;
  auto points = [&](double x, double y, double w, double h) {
    std::ostringstream s;
    const double l = x * k, r = (x + w) * k, t = kPoints - y * k, b = kPoints - (y + h) * k;
    s << "[[" << l << "," << t << "],[" << r << "," << t << "],[" << r << "," << b << "],[" << l << "," << b << "]]";
    return s.str();
  };
  std::ostringstream scene;
  scene << "{\"document\": {\"width\": " << kPoints << ", \"height\": " << kPoints << ", \"colorModel\": \"cmyk\"},\n"
        << " \"customColors\": [{\"name\": \"Test Red 123\", \"cmyk\": [0, 0.9, 0.8, 0.1], \"spot\": true},\n"
        << "                   {\"name\": \"Test Green 456\", \"cmyk\": [0.8, 0, 0.7, 0.1], \"spot\": true}],\n"
        << " \"layers\": [{\"title\": \"Layer 1\", \"art\": [\n"
        << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << points(4, 4, 18, 18)
        << ", \"fill\": {\"cmyk\": [0, 1, 1, 0]}, \"stroke\": \"none\"},\n"
        << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << points(28, 4, 18, 18)
        << ", \"fill\": {\"spot\": \"Test Red 123\"}, \"stroke\": \"none\"},\n"
        << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << points(4, 28, 18, 18)
        << ", \"fill\": {\"spot\": \"Test Green 456\"}, \"stroke\": \"none\"}]}]}\n";
  std::ofstream(folder + "/scene.json") << scene.str();
  std::ostringstream body;
  body << "0 1 1 0 setcmykcolor " << Rect(4, 4, 18, 18) << " rectfill\n"
       << "[/Separation (Test Red 123) /DeviceCMYK {dup 0.9 mul exch dup 0.8 mul exch 0.1 mul 0 4 1 roll}] "
          "setcolorspace 1 setcolor "
       << Rect(28, 4, 18, 18) << " rectfill\n"
       << "[/Separation (Test Green 456) /DeviceCMYK {dup 0.8 mul exch dup 0.7 mul exch 0.1 mul 0 3 1 roll}] "
          "setcolorspace 1 setcolor "
       << Rect(4, 28, 18, 18) << " rectfill\n";
  const std::string twin = PdfWrite("scene-twin", body.str());
  UseTheDatabaseHostsimMakes();

  const std::string out = folder + "/out";
  fs::create_directories(out);
  std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " ASAN_OPTIONS=detect_leaks=0 " +
                        Quote(QX_HOSTSIM) + " preview";
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    command += " --plugin " + Quote(module);
  command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --scene " +
             Quote(folder + "/scene.json") + " --out " + Quote(out) + " --ppmm " + std::to_string(kPdfPpi / 25.4) +
             " --verbose";
  int status = 0;
  lines = RunCommand(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("kernel: session state 1"), std::string::npos) << lines;
  ExpectCompositeMatchesLcms2(out, lines);
  const Picture composite = ReadRgb(out + "/composite.png"), gs = GhostscriptRgb(twin);
  ASSERT_GT(composite.width, 0);
  ASSERT_LE(std::abs(composite.width - gs.width), 1);
  EXPECT_LE(WorstInside(composite, gs, 28, 4, 18, 18), 40) << std::hex << composite.At(70, 30);
  EXPECT_LE(WorstInside(composite, gs, 4, 28, 18, 18), 40) << std::hex << composite.At(30, 70);

  // The job view: the page area it names, each of its pixels against the composite there.
  const size_t at = lines.find("job view: ");
  ASSERT_NE(at, std::string::npos) << lines;
  int w = 0, h = 0;
  double left = 0, right = 0, top = 0, bottom = 0;
  ASSERT_EQ(std::sscanf(lines.c_str() + at,
                        "job view: %d x %d pixels (jobview.png), showing the page from %lf to %lf mm across and from "
                        "%lf to %lf mm down",
                        &w, &h, &left, &right, &top, &bottom),
            6)
      << lines;
  const Picture view = ReadRgb(out + "/jobview.png");
  ASSERT_EQ(view.width, w);
  ASSERT_GT(right, left);
  ASSERT_GT(bottom, top);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{13, 13}, {37, 13}, {13, 37}, {37, 37}}) {
    const int vx = int((x - left) / (right - left) * w), vy = int((y - top) / (bottom - top) * h);
    ASSERT_TRUE(vx >= 0 && vx < w && vy >= 0 && vy < h) << x << ", " << y;
    const uint32_t v = view.At(vx, vy), c = composite.At(int(x * kPdfPpi / 25.4), int(y * kPdfPpi / 25.4));
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(Channel(v, ch), Channel(c, ch), 8) << x << ", " << y << std::hex << " " << v;
  }
  EXPECT_GT(Darkness(composite, 37, 13), 60);
  EXPECT_GT(Darkness(composite, 13, 37), 60);
}

// ---------------------------------------------------------------- images over grounds

// Grounds of cyan 60 % (left half) and of "Spot Orange" at 70 % (right half); across both, ramps
// from none to full, every edge on a pixel's edge at 150 ppi (units of pixels here): DeviceGray
// images of 8 bits (inline, 16 x 4 samples, rows 12..60; an XObject, 128 x 40 samples, 78..126)
// and images of the Separation (inline 144..192, XObject 210..258), each 12 to 288 across; a CMYK
// image and a 1-bit grey image, which knocked out already, below them (270..288). The grey and
// spot images let the ground through in proportion to their lightness, as if multiplied.
TEST_F(PreviewCompose, GreyAndSpotImagesKnockOutTheirGround) {
  auto px = [](double n) { return n * 25.4 / kPdfPpi; };
  std::ostringstream body;
  body << "/spot " << kOrange << " def\n"
       << "0.6 0 0 0 setcmykcolor " << Rect(0, 0, kSide / 2, kSide) << " rectfill\n"
       << "spot setcolorspace 0.7 setcolor " << Rect(kSide / 2, 0, kSide / 2, kSide) << " rectfill\n"
       << "/DeviceGray setcolorspace\n"
       << "gsave " << Place(px(12), px(12), px(276), px(48)) << "\n"
       << RampImage(16, 4) << "grestore\n"
       << "gsave " << Place(px(12), px(78), px(276), px(48)) << "\n"
       << RampImage(128, 40) << "grestore\n"
       << "spot setcolorspace\n"
       << "gsave " << Place(px(12), px(144), px(276), px(48)) << "\n"
       << RampImage(16, 4) << "grestore\n"
       << "gsave " << Place(px(12), px(210), px(276), px(48)) << "\n"
       << RampImage(128, 40) << "grestore\n"
       << "gsave " << Place(px(12), px(270), px(120), px(18))
       << " 4 1 8 [4 0 0 -1 0 1] <ff00000000ff00000000ff00000000ff> false 4 colorimage grestore\n"
       << "gsave " << Place(px(168), px(270), px(120), px(18)) << " /DeviceGray setcolorspace "
       << "<< /ImageType 1 /Width 8 /Height 1 /BitsPerComponent 1 /Decode [0 1] /ImageMatrix [8 0 0 -1 0 1] "
          "/DataSource <0f> >> image grestore\n";
  const std::string pdf = PdfWrite("images", body.str());
  {
    // pdfwrite keeps the small images inline and the larger ones as XObjects.
    int status = 0;
    const std::string content = RunCommand("mutool show -b " + Quote(pdf) + " 5 2>&1", &status);
    EXPECT_NE(content.find("BI"), std::string::npos) << content;
    EXPECT_NE(content.find(" Do"), std::string::npos) << content;
  }
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide));
  const std::vector<std::string> inks = {"Cyan", "Magenta", "Yellow", "Black", "Spot Orange"};
  std::map<std::string, Plate> tiffsep, mupdf;
  PeerPlates(pdf, inks, tiffsep, mupdf);
  ExpectCloserPeer(ours, tiffsep, mupdf, inks);
  for (const double y : {36.0, 102.0, 168.0, 234.0}) {
    SCOPED_TRACE(y);
    const bool grey = y < 140;
    // Nothing of either ground under an image, dark or light.
    for (const double x : {30.0, 80.0, 130.0}) EXPECT_EQ(InkAt(ours, "Cyan", px(x), px(y)), 0) << x;
    for (const double x : {170.0, 220.0, 270.0}) {
      if (grey) {
        EXPECT_EQ(InkAt(ours, "Spot Orange", px(x), px(y)), 0) << x;
      }
      // The image's own ink is its sample, as the peers have it.
      const char* own = grey ? "Black" : "Spot Orange";
      EXPECT_NEAR(InkAt(ours, own, px(x), px(y)), InkAt(tiffsep, own, px(x), px(y)), 20) << x;
    }
  }
}

// 16-bit DeviceGray ramps (an XObject and an inline image, pdf_cases.py) over grounds of cyan
// and of a spot.
TEST_F(PreviewCompose, SixteenBitGreyImagesKnockOutTheirGround) {
  const std::string pdf = folder + "/grey16.pdf";
  int status = 0;
  const std::string out =
      RunCommand(QX_PYTHON3 " " + Quote(QX_PDF_CASES_SCRIPT) + " grey16-grounds " + Quote(pdf) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, 50));
  const std::vector<std::string> inks = {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"};
  std::map<std::string, Plate> tiffsep, mupdf;
  PeerPlates(pdf, inks, tiffsep, mupdf);
  ExpectCloserPeer(ours, tiffsep, mupdf, inks);
  for (const double y : {15.0, 35.0}) {
    SCOPED_TRACE(y);
    for (const double x : {7.0, 15.0, 23.0}) EXPECT_EQ(InkAt(ours, "Cyan", x, y), 0) << x;
    for (const double x : {27.0, 35.0, 43.0}) EXPECT_EQ(InkAt(ours, "Test Red 123", x, y), 0) << x;
    EXPECT_GT(InkAt(ours, "Black", 6, y), 240);
    EXPECT_LT(InkAt(ours, "Black", 44, y), 15);
  }
  EXPECT_NEAR(InkAt(ours, "Cyan", 2, 25), 153, 2);
}

// ---------------------------------------------------------------- a page group in RGB

// Pages written by cairo, whose page group is /CS /DeviceRGB (cairo writes one on every page),
// boxes in points from the top left corner: a pale yellow ground (1, 1, 0.8) over the top half
// with a dark blue box (0, 0, 0.5) on it (20, 20, 40, 40), and a red box (20, 80, 50, 50) below
// it with a green one (45, 95, 50, 45) over it. In "blended" the blue box is painted with Screen
// and the green one with Multiply; in "expected" they are painted plainly in the colours that
// RGB gives, (1, 1, 0.9) and, where the green lies over the red, black. Both pages keep a white
// box in Multiply on the paper (which changes nothing), so that both blend; "plain" has the
// boxes of "expected" without the white one.
std::string CairoPages(const std::string& folder) {
  const std::string script = folder + "/pages.py";
  std::ofstream(script) << "import cairo, sys\n"
                           "def page(path, kind):\n"
                           "    s = cairo.PDFSurface(path, 144, 144)\n"
                           "    c = cairo.Context(s)\n"
                           "    def box(rgb, x, y, w, h, op=cairo.OPERATOR_OVER):\n"
                           "        c.set_operator(op); c.set_source_rgb(*rgb); c.rectangle(x, y, w, h); c.fill()\n"
                           "    box((1, 1, 0.8), 0, 0, 144, 72)\n"
                           "    box((1, 0, 0), 20, 80, 50, 50)\n"
                           "    if kind == 'blended':\n"
                           "        box((0, 0, 0.5), 20, 20, 40, 40, cairo.OPERATOR_SCREEN)\n"
                           "        box((0, 1, 0), 45, 95, 50, 45, cairo.OPERATOR_MULTIPLY)\n"
                           "    else:\n"
                           "        box((1, 1, 0.9), 20, 20, 40, 40)\n"
                           "        box((0, 1, 0), 45, 95, 50, 45)\n"
                           "        box((0, 0, 0), 45, 95, 25, 35)\n"
                           "    if kind != 'plain':\n"
                           "        box((1, 1, 1), 110, 110, 20, 20, cairo.OPERATOR_MULTIPLY)\n"
                           "    s.finish()\n"
                           "for kind in ('blended', 'expected', 'plain'):\n"
                           "    page(sys.argv[1] + '/' + kind + '.pdf', kind)\n";
  int status = 0;
  return RunCommand(QX_PYTHON3 " " + Quote(script) + " " + Quote(folder) + " 2>&1", &status) +
         (status == 0 ? "" : "\ncairo could not write the pages");
}

// The screen of a dark blue box over a pale yellow ground keeps half the ground's yellow in RGB
// (its blue channel goes from 0.8 to 0.9), as tiffsep's and MuPDF's plates have it; worked on
// the inks, as a CMYK group would, it keeps none (the product of the yellow and no yellow).
// The blended box's plates are those of the box painted with the colour RGB screening gives.
// Green multiplied over red is black in RGB, with black ink; on the inks it is the union of the
// two, cyan, magenta and yellow without black.
TEST_F(PreviewCompose, APageGroupInRgbBlendsInRgb) {
  const std::string made = CairoPages(folder);
  ASSERT_EQ(made.find("could not"), std::string::npos) << made;
  {
    int status = 0;
    const std::string dict = RunCommand(
        "qpdf --qdf --object-streams=disable " + Quote(folder + "/blended.pdf") + " - 2>&1 | grep -a -A2 /Group",
        &status);
    EXPECT_NE(dict.find("/CS /DeviceRGB"), std::string::npos) << dict;
  }
  const double mm = 25.4 / 72;
  std::map<std::string, std::map<std::string, Plate>> ours;
  for (const char* kind : {"blended", "expected", "plain"}) {
    SCOPED_TRACE(kind);
    ASSERT_NO_FATAL_FAILURE(Preview(folder + "/" + kind + ".pdf", ours[kind], kSide));
  }
  std::map<std::string, Plate> tiffsep, mupdf;
  PeerPlates(folder + "/blended.pdf", kProcess, tiffsep, mupdf);
  const double inBox[2] = {40 * mm, 40 * mm}, onGround[2] = {100 * mm, 40 * mm};
  auto ratio = [&](const std::map<std::string, Plate>& plates) {
    const double ground = InkAt(plates, "Yellow", onGround[0], onGround[1]);
    return ground > 0 ? InkAt(plates, "Yellow", inBox[0], inBox[1]) / ground : -1;
  };
  // The peers: about half the ground's yellow in the screened box.
  EXPECT_NEAR(ratio(tiffsep), 0.5, 0.15);
  EXPECT_NEAR(ratio(mupdf), 0.5, 0.15);
  EXPECT_GT(InkAt(ours["blended"], "Yellow", onGround[0], onGround[1]), 40);
  EXPECT_NEAR(ratio(ours["blended"]), ratio(tiffsep), 0.15)
      << "ours " << ratio(ours["blended"]) << ", tiffsep " << ratio(tiffsep);
  // The blended box as the box painted in RGB screening's colour, every ink.
  const double f = kPdfPpi / 25.4;
  for (const std::string& ink : kProcess) {
    const Plate &a = ours["blended"].at(ink), &b = ours["expected"].at(ink);
    int worst = 0;
    for (int y = int((20 + 2) * mm * f); y < int((60 - 2) * mm * f); ++y)
      for (int x = int((20 + 2) * mm * f); x < int((60 - 2) * mm * f); ++x)
        worst = std::max(worst, std::abs(a.At(x, y) - b.At(x, y)));
    EXPECT_LE(worst, 10) << ink;
  }
  // Green multiplied over red: black, with black ink, as the peers have it.
  const double overlap[2] = {55 * mm, 110 * mm};
  EXPECT_GT(InkAt(tiffsep, "Black", overlap[0], overlap[1]), 150);
  EXPECT_GT(InkAt(ours["expected"], "Black", overlap[0], overlap[1]), 80);
  EXPECT_GT(InkAt(ours["blended"], "Black", overlap[0], overlap[1]), 80);
  for (const std::string& ink : kProcess)
    EXPECT_GT(InkAt(ours["blended"], ink.c_str(), overlap[0], overlap[1]), 80) << ink;
  // A page of the same group without a blend mode is separated as before, colour by colour: its
  // ground as the blending pages' ground within the conversions' round trip, and its box's
  // plates those of the colour itself.
  for (const std::string& ink : kProcess)
    EXPECT_NEAR(InkAt(ours["plain"], ink.c_str(), onGround[0], onGround[1]),
                InkAt(ours["blended"], ink.c_str(), onGround[0], onGround[1]), 12)
        << ink;
}

// ---------------------------------------------------------------- every blend mode in an RGB group

// The blend modes cairo writes, in the order of its operators, with the PDF name each takes.
const char* const kCairoModes[][2] = {{"MULTIPLY", "Multiply"},         {"SCREEN", "Screen"},
                                      {"OVERLAY", "Overlay"},           {"DARKEN", "Darken"},
                                      {"LIGHTEN", "Lighten"},           {"COLOR_DODGE", "ColorDodge"},
                                      {"COLOR_BURN", "ColorBurn"},      {"HARD_LIGHT", "HardLight"},
                                      {"SOFT_LIGHT", "SoftLight"},      {"DIFFERENCE", "Difference"},
                                      {"EXCLUSION", "Exclusion"},       {"HSL_HUE", "Hue"},
                                      {"HSL_SATURATION", "Saturation"}, {"HSL_COLOR", "Color"},
                                      {"HSL_LUMINOSITY", "Luminosity"}};
constexpr int kModes = int(sizeof kCairoModes / sizeof kCairoModes[0]);

// A cairo page (its group /CS /DeviceRGB) of a ground (0.9, 0.8, 0.3) and fifteen boxes of
// (0.2, 0.4, 0.8), 30 points square, one in each blend mode, four to a row from (4, 4) points
// from the top left corner at a pitch of 35.
std::string CairoBlendModesPage(const std::string& pdf) {
  const std::string script = pdf + ".py";
  std::ofstream out(script);
  out << "import cairo, sys\n"
         "s = cairo.PDFSurface(sys.argv[1], 144, 144)\n"
         "c = cairo.Context(s)\n"
         "c.set_source_rgb(0.9, 0.8, 0.3); c.rectangle(0, 0, 144, 144); c.fill()\n"
         "modes = [";
  for (const auto& m : kCairoModes) out << "'" << m[0] << "', ";
  out << "]\n"
         "for i, m in enumerate(modes):\n"
         "    c.set_operator(getattr(cairo, 'OPERATOR_' + m)); c.set_source_rgb(0.2, 0.4, 0.8)\n"
         "    c.rectangle(4 + (i % 4) * 35, 4 + (i // 4) * 35, 30, 30); c.fill()\n"
         "s.finish()\n";
  out.close();
  int status = 0;
  const std::string said = RunCommand(QX_PYTHON3 " " + Quote(script) + " " + Quote(pdf) + " 2>&1", &status);
  fs::remove(script);
  return status == 0 ? said : said + "\ncairo could not write the page";
}

// Each mode's box is blended in the group's RGB from the colours as the page gives them, and the
// result separated into the press's inks, as tiffsep does: every process plate of every box
// within 8 levels of tiffsep's (measured: 6 at most, ColorBurn's cyan; tiffsep itself lies
// within 4 of the formulas). Blended on the separated paints taken to RGB and back, Difference
// was 69 levels away, HardLight 56, ColorBurn 46, Multiply 35.
TEST_F(PreviewCompose, EveryBlendModeOfAnRgbPageGroupBlendsTheGivenRgb) {
  const std::string pdf = folder + "/modes.pdf";
  const std::string made = CairoBlendModesPage(pdf);
  ASSERT_EQ(made.find("could not"), std::string::npos) << made;
  {
    int status = 0;
    const std::string text =
        RunCommand("qpdf --qdf --object-streams=disable " + Quote(pdf) + " - 2>&1 | grep -a '/CS\\|/BM'", &status);
    EXPECT_NE(text.find("/CS /DeviceRGB"), std::string::npos) << text;
    for (const auto& m : kCairoModes) EXPECT_NE(text.find(std::string("/BM /") + m[1]), std::string::npos) << m[1];
  }
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide));
  PeerPlates(pdf, kProcess, tiffsep, mupdf);
  const double mm = 25.4 / 72;
  std::ostringstream table;
  int worst = 0;
  for (int i = 0; i < kModes; ++i) {
    const double x = (4 + (i % 4) * 35 + 15) * mm, y = (4 + (i / 4) * 35 + 15) * mm;
    table << kCairoModes[i][1] << ":";
    int mode = 0;
    for (const std::string& ink : kProcess) {
      const int a = InkAt(ours, ink.c_str(), x, y), b = InkAt(tiffsep, ink.c_str(), x, y);
      ASSERT_GE(a, 0) << ink;
      ASSERT_GE(b, 0) << ink;
      table << " " << ink[0] << " " << a << "/" << b;
      mode = std::max(mode, std::abs(a - b));
    }
    table << " (" << mode << ")\n";
    worst = std::max(worst, mode);
  }
  EXPECT_LE(worst, 8) << "ours/tiffsep per ink:\n" << table.str();
}

// ---------------------------------------------------------------- ICC-based sRGB colours in an RGB group

// A page whose group is /CS /DeviceRGB, painted in an ICC-based space with the given profile or,
// with none, in a CalRGB space of sRGB's white, primaries and a 2.2 gamma (the raw file rewritten
// by qpdf): a light yellow ground over the top half, a navy Screen box on it, and two Multiply
// boxes overlapping on white below.
std::string RgbSpaceGroupPage(const std::string& folder, const std::string& profile) {
  const std::string script = folder + "/page.py", raw = folder + "/raw.pdf", pdf = folder + "/icc.pdf";
  std::ofstream(script)
      << "import sys\n"
         "prof = open(sys.argv[2], 'rb').read() if len(sys.argv) > 2 else None\n"
         "cs = b'[/ICCBased 5 0 R]' if prof else (b'[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] '\n"
         "     b'/Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>]')\n"
         "ops = (b'/CS0 cs 1 1 0.8 sc 0 72 144 72 re f\\n/GS1 gs 0 0 0.5 sc 20 84 40 40 re f\\n'\n"
         "       b'/GS2 gs 0.25 0.45 0.9 sc 10 10 60 40 re f 0.4 0.3 0.55 sc 40 20 60 40 re f\\n')\n"
         "objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
         "        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R '\n"
         "        b'/Group << /Type /Group /S /Transparency /CS /DeviceRGB >> /Resources << /ColorSpace '\n"
         "        b'<< /CS0 ' + cs + b' >> /ExtGState << /GS1 << /BM /Screen >> /GS2 << /BM /Multiply >> >> >> >>',\n"
         "        b'<< /Length %d >>\\nstream\\n' % len(ops) + ops + b'\\nendstream']\n"
         "if prof: objs.append(b'<< /N 3 /Length %d >>\\nstream\\n' % len(prof) + prof + b'\\nendstream')\n"
         "out, offsets = b'%PDF-1.4\\n', []\n"
         "for i, o in enumerate(objs):\n"
         "    offsets.append(len(out))\n"
         "    out += b'%d 0 obj\\n' % (i + 1) + o + b'\\nendobj\\n'\n"
         "xref = len(out)\n"
         "out += b'xref\\n0 %d\\n0000000000 65535 f \\n' % (len(objs) + 1)\n"
         "out += b''.join(b'%010d 00000 n \\n' % o for o in offsets)\n"
         "out += b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n' % (len(objs) + 1, xref)\n"
         "open(sys.argv[1], 'wb').write(out)\n";
  int status = 0;
  std::string said = RunCommand(
      QX_PYTHON3 " " + Quote(script) + " " + Quote(raw) + (profile.empty() ? "" : " " + Quote(profile)) + " 2>&1",
      &status);
  if (status != 0) return said + "\nthe page could not be written";
  said += RunCommand("qpdf " + Quote(raw) + " " + Quote(pdf) + " 2>&1", &status);
  return status == 0 ? said : said + "\nqpdf could not rewrite the page";
}

// Ours against tiffsep at the boxes of the page above: the screened box, the first Multiply box
// alone, the overlap, the second alone (points from the top left); the worst difference in levels.
int PreviewCompose::WorstAtRgbSpaceBoxes(const std::map<std::string, Plate>& ours,
                                         const std::map<std::string, Plate>& tiffsep, std::string& table) {
  const double mm = 25.4 / 72;
  const double at[4][2] = {{40, 40}, {25, 114}, {55, 109}, {85, 104}};
  std::ostringstream out;
  int worst = 0;
  for (const auto& p : at) {
    out << p[0] << "," << p[1] << ":";
    for (const std::string& ink : kProcess) {
      const int a = InkAt(ours, ink.c_str(), p[0] * mm, p[1] * mm),
                b = InkAt(tiffsep, ink.c_str(), p[0] * mm, p[1] * mm);
      if (a < 0 || b < 0) return 255;
      out << " " << ink[0] << " " << a << "/" << b;
      worst = std::max(worst, std::abs(a - b));
    }
    out << "\n";
  }
  table = out.str();
  return worst;
}

TEST_F(PreviewCompose, IccBasedSrgbColoursInAnRgbPageGroupBlendInRgb) {
  const std::string profile = "/usr/share/color/icc/colord/sRGB.icc";
  if (!std::ifstream(profile)) GTEST_SKIP() << "no " << profile;
  const std::string made = RgbSpaceGroupPage(folder, profile);
  ASSERT_EQ(made.find("could not"), std::string::npos) << made;
  const std::string pdf = folder + "/icc.pdf";
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide));
  PeerPlates(pdf, kProcess, tiffsep, mupdf);
  std::string table;
  EXPECT_LE(WorstAtRgbSpaceBoxes(ours, tiffsep, table), 8) << "ours/tiffsep per ink:\n" << table;
}

TEST_F(PreviewCompose, CalRgbColoursInAnRgbPageGroupBlendInRgb) {
  const std::string made = RgbSpaceGroupPage(folder, "");
  ASSERT_EQ(made.find("could not"), std::string::npos) << made;
  const std::string pdf = folder + "/icc.pdf";
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide));
  PeerPlates(pdf, kProcess, tiffsep, mupdf);
  std::string table;
  EXPECT_LE(WorstAtRgbSpaceBoxes(ours, tiffsep, table), 8) << "ours/tiffsep per ink:\n" << table;
}

// ---------------------------------------------------------------- a spot overprinting in an RGB group

// A page whose group is /CS /DeviceRGB (the raw file rewritten by qpdf): a cyan box (10, 10, 90,
// 90 points from the lower left), a spot "Spot1" box over it (50, 50, 90, 90) painted with
// overprint (/OP and /op true, /OPM 1), and a white Multiply box elsewhere so that the page
// blends. Where the spot overprints the cyan, the cyan stays, as tiffsep keeps it: the spot is
// painted alone; the process channels its conversion into RGB fills in are no paint of its.
std::string OverprintInRgbGroupPage(const std::string& folder) {
  const std::string script = folder + "/page.py", raw = folder + "/raw.pdf", pdf = folder + "/overprint.pdf";
  std::ofstream(script)
      << "import sys\n"
         "ops = (b'1 0 0 0 k 10 10 90 90 re f\\n'\n"
         "       b'q /OP gs /CS0 cs 1 scn 50 50 90 90 re f Q\\n'\n"
         "       b'q /M gs 1 1 1 rg 120 120 20 20 re f Q\\n')\n"
         "objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
         "        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R '\n"
         "        b'/Group << /S /Transparency /CS /DeviceRGB >> /Resources << /ColorSpace << /CS0 [/Separation '\n"
         "        b'/Spot1 /DeviceCMYK 5 0 R] >> /ExtGState << /OP << /OP true /op true /OPM 1 >> '\n"
         "        b'/M << /BM /Multiply >> >> >> >>',\n"
         "        b'<< /Length %d >>\\nstream\\n' % len(ops) + ops + b'\\nendstream',\n"
         "        b'<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.8 0.6 0] /N 1 >>']\n"
         "out, offsets = b'%PDF-1.4\\n', []\n"
         "for i, o in enumerate(objs):\n"
         "    offsets.append(len(out))\n"
         "    out += b'%d 0 obj\\n' % (i + 1) + o + b'\\nendobj\\n'\n"
         "xref = len(out)\n"
         "out += b'xref\\n0 %d\\n0000000000 65535 f \\n' % (len(objs) + 1)\n"
         "out += b''.join(b'%010d 00000 n \\n' % o for o in offsets)\n"
         "out += b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n' % (len(objs) + 1, xref)\n"
         "open(sys.argv[1], 'wb').write(out)\n";
  int status = 0;
  std::string said = RunCommand(QX_PYTHON3 " " + Quote(script) + " " + Quote(raw) + " 2>&1", &status);
  if (status != 0) return said + "\nthe page could not be written";
  said += RunCommand("qpdf " + Quote(raw) + " " + Quote(pdf) + " 2>&1", &status);
  return status == 0 ? said : said + "\nqpdf could not rewrite the page";
}

TEST_F(PreviewCompose, ASpotOverprintingProcessInkInAnRgbGroupKeepsTheInk) {
  const std::string made = OverprintInRgbGroupPage(folder);
  ASSERT_EQ(made.find("could not"), std::string::npos) << made;
  const std::string pdf = folder + "/overprint.pdf";
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide));
  ASSERT_TRUE(ours.count("Spot1"));
  std::vector<std::string> inks = kProcess;
  inks.push_back("Spot1");
  std::map<std::string, Plate> tiffsep, mupdf;
  PeerPlates(pdf, inks, tiffsep, mupdf);
  const double mm = 25.4 / 72;
  // Points from the top left: the cyan alone, the overlap, the spot alone.
  const double cyanOnly[2] = {30 * mm, 114 * mm}, overlap[2] = {75 * mm, 69 * mm}, spotOnly[2] = {120 * mm, 44 * mm};
  for (const auto* at : {cyanOnly, overlap}) {
    // tiffsep: the cyan of the group's round trip through RGB, under the spot as beside it.
    EXPECT_GT(InkAt(tiffsep, "Cyan", at[0], at[1]), 120);
    EXPECT_NEAR(InkAt(ours, "Cyan", at[0], at[1]), InkAt(tiffsep, "Cyan", at[0], at[1]), 20)
        << "at " << at[0] << ", " << at[1] << " mm";
  }
  EXPECT_NEAR(InkAt(ours, "Cyan", overlap[0], overlap[1]), InkAt(ours, "Cyan", cyanOnly[0], cyanOnly[1]), 3);
  EXPECT_NEAR(InkAt(ours, "Magenta", overlap[0], overlap[1]), InkAt(ours, "Magenta", cyanOnly[0], cyanOnly[1]), 3);
  for (const auto* at : {overlap, spotOnly}) {
    EXPECT_GT(InkAt(tiffsep, "Spot1", at[0], at[1]), 240);
    EXPECT_GT(InkAt(ours, "Spot1", at[0], at[1]), 240);
  }
  for (const std::string& ink : kProcess) EXPECT_LT(InkAt(ours, ink.c_str(), spotOnly[0], spotOnly[1]), 3) << ink;
}

}  // namespace
