// What of a PDF page prints, through the preview road ("hostsim preview --job"): Type 3 glyphs
// that paint in their own colours (d0) beside glyphs that are shapes in the text's colour (d1),
// as Ghostscript's pdfwrite writes a Type 3 font of PostScript; annotations with appearances and
// the flags that decide whether they print; optional content (form XObjects, images and marked
// content of groups and membership dictionaries) on and off for printing. The pages of
// annotations and optional content are written by print_pages.py and rewritten by qpdf. Every
// plate against the closer of Ghostscript's tiffsep and MuPDF's separations at 150 ppi without
// antialiasing (at most 1 % of the pixels more than 8 levels apart), the coverage within 0.5
// points of tiffsep's. Where a peer does not follow the PDF reference (Ghostscript draws form
// XObjects and annotations whatever their optional content; MuPDF draws for viewing, so the
// no-view flag hides and a missing print flag does not) the other peer's coverage is the
// reference; what neither peer draws for printing (the print state of a group's usage, the
// visibility expressions of membership dictionaries) is checked on the plates alone.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "preview_pdf_fixture.h"

namespace {

constexpr double kSide = 50;  // millimetres
const std::vector<std::string> kProcess = {"Cyan", "Magenta", "Yellow", "Black"};
const std::vector<std::string> kWithSpot = {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"};

class PreviewPdfPrint : public PreviewPdfFixture {
 protected:
  // print_pages.py's page of the case, rewritten by qpdf, in folder/<case>.pdf.
  std::string Write(const std::string& which) {
    const std::string written = folder + "/" + which + "-written.pdf", pdf = folder + "/" + which + ".pdf";
    int status = 0;
    const std::string out =
        RunCommand(QX_PYTHON3 " " + Quote(QX_PRINT_PAGES_SCRIPT) + " " + Quote(which) + " " + Quote(written) +
                       " 2>&1 && qpdf " + Quote(written) + " " + Quote(pdf) + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << out;
    return pdf;
  }

  // The page through the road and through both peers.
  void Run(const std::string& pdf, const std::vector<std::string>& inks, std::map<std::string, Plate>& ours,
           std::map<std::string, Plate>& tiffsep, std::map<std::string, Plate>& mupdf, int opened = 1) {
    ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours, kSide, opened));
    PeerPlates(pdf, inks, tiffsep, mupdf);
  }
};

// A Type 3 font of PostScript as pdfwrite writes it: glyph A sets its width with d0 and paints a
// magenta square with a smaller square of the spot "Test Red 123" on it; glyph B sets its width
// and box with d1 and is a square in the text's colour (yellow), whatever colour it sets itself.
TEST_F(PreviewPdfPrint, Type3GlyphsPaintInTheirOwnColoursOrInTheTextsColour) {
  const std::string ps = folder + "/type3.ps", pdf = folder + "/type3.pdf";
  std::ofstream(ps) << "%!PS\n"
                       "<< /PageSize [141.732 141.732] >> setpagedevice\n"
                       "/T3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]\n"
                       "  /Encoding 256 array dup 65 /A put dup 66 /B put\n"
                       "  /BuildGlyph { exch pop /A eq {\n"
                       "      1000 0 setcharwidth\n"
                       "      0 1 0 0 setcmykcolor 0 0 800 800 rectfill\n"
                       "      [/Separation (Test Red 123) /DeviceCMYK\n"
                       "        { 0 exch dup 0.9 mul exch dup 0.8 mul exch 0.1 mul }] setcolorspace\n"
                       "      1 setcolor 200 200 400 400 rectfill\n"
                       "    } {\n"
                       "      1000 0 0 0 900 900 setcachedevice\n"
                       "      1 0 0 0 setcmykcolor 100 100 700 700 rectfill\n"
                       "    } ifelse } bind\n"
                       "  /BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind\n"
                       ">> definefont pop\n"
                       "/T3 findfont 50 scalefont setfont 0 0 1 0 setcmykcolor\n"
                       "15 80 moveto (AB) show 15 15 moveto (BA) show showpage\n";
  int status = 0;
  const std::string said = RunCommand(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + Quote(pdf) + " " + Quote(ps) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << said;
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Run(pdf, kWithSpot, ours, tiffsep, mupdf));
  // The glyph's spot is an ink of the job.
  ASSERT_TRUE(ours.count("Test Red 123")) << lines;
  ExpectCloserPeer(ours, tiffsep, mupdf, kWithSpot);
  // Glyph A of the first line (its square from 5.3 to 19.4 mm, the spot's from 8.8 to 15.9 mm,
  // over a baseline at 21.7 mm from the top): magenta around the spot, no yellow.
  EXPECT_GT(InkAt(ours, "Magenta", 6.5, 20.5), 225);
  EXPECT_LT(InkAt(ours, "Yellow", 6.5, 20.5), 30);
  EXPECT_GT(InkAt(ours, "Test Red 123", 12.3, 15.3), 225);
  // Glyph B beside it: yellow, neither the cyan it sets nor magenta.
  EXPECT_GT(InkAt(ours, "Yellow", 28.6, 15.3), 225);
  EXPECT_LT(InkAt(ours, "Cyan", 28.6, 15.3), 30);
  EXPECT_LT(InkAt(ours, "Magenta", 28.6, 15.3), 30);
}

// Annotations that print are drawn with their appearances, in the page's order; those without
// the print flag, hidden, or of a group that is off are not. MuPDF draws for viewing (the
// no-view stamp hidden, the square without the print flag drawn) and Ghostscript ignores the
// optional content of annotations: each plate has a peer that prints it.
TEST_F(PreviewPdfPrint, AnnotationsThatPrintAreDrawn) {
  const std::string pdf = Write("annots");
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  // The widget is a form field, which the job names in a warning.
  ASSERT_NO_FATAL_FAILURE(Run(pdf, kWithSpot, ours, tiffsep, mupdf, 2));
  ExpectCloserPeer(ours, tiffsep, mupdf, {"Cyan", "Yellow", "Black"});
  ExpectCloserPeer(ours, tiffsep, mupdf, {"Magenta"}, "MuPDF");
  // MuPDF leaves the no-view stamp, the only paint of the spot, out and writes no plate of it.
  ExpectPlates(ours, tiffsep, "tiffsep", {"Test Red 123"});
  struct Probe {
    const char* what;
    double x, y;
    const char* ink;
    bool printed;
  };
  const Probe probes[] = {
      {"a square with the print flag", 10, 10, "Cyan", true},
      {"a stamp with the print and no-view flags", 25, 10, "Test Red 123", true},
      {"an appearance with a matrix and a box away from the origin", 36, 6, "Magenta", true},
      {"an appearance with a matrix and a box away from the origin", 44, 14, "Magenta", true},
      {"the appearance state /AS names", 10, 25, "Black", true},
      {"not the other state", 10, 25, "Cyan", false},
      {"a read-only widget", 25, 25, "Yellow", true},
      {"a square without the print flag", 40, 25, "Black", false},
      {"a hidden square", 10, 40, "Cyan", false},
      {"a square of a group that is off", 25, 40, "Magenta", false},
      {"the page's own content", 25, 47.5, "Black", true},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    if (p.printed)
      EXPECT_GT(InkAt(ours, p.ink, p.x, p.y), 0);
    else
      EXPECT_EQ(InkAt(ours, p.ink, p.x, p.y), 0);
  }
  EXPECT_GT(InkAt(ours, "Cyan", 10, 10), 225);
  EXPECT_GT(InkAt(ours, "Test Red 123", 25, 10), 225);
  EXPECT_GT(InkAt(ours, "Magenta", 40, 10), 225);
}

// Optional content that is off leaves the plates: a form XObject (also inside another form), an
// image, marked content (also inside a form, around a form) of a group the default configuration turns off, marked
// content of membership dictionaries by their policies; what is on prints. Ghostscript draws form XObjects whatever
// their group, so the cyan and magenta plates (where such forms are) take MuPDF's coverage.
TEST_F(PreviewPdfPrint, OptionalContentThatIsOffDoesNotPrint) {
  const std::string pdf = Write("oc");
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Run(pdf, kWithSpot, ours, tiffsep, mupdf));
  ExpectCloserPeer(ours, tiffsep, mupdf, {"Yellow", "Black", "Test Red 123"});
  ExpectCloserPeer(ours, tiffsep, mupdf, {"Cyan", "Magenta"}, "MuPDF");
  struct Probe {
    const char* what;
    double x, y;
    const char* ink;
    int value;
  };
  const Probe probes[] = {
      {"a form of a group that is off", 10, 10, "Cyan", 0},
      {"a form of a group that is off inside a form", 25, 2.5, "Magenta", 0},
      {"a form inside marked content of a group that is off inside a form", 25, 17.5, "Yellow", 0},
      {"an image of a group that is off", 40, 10, "Black", 0},
      {"marked content of a group that is off", 10, 25, "Test Red 123", 0},
      {"all off, of a group that is on", 25, 25, "Yellow", 0},
      {"any off, of groups that are on", 40, 25, "Cyan", 0},
      {"any on, of a group that is off", 10, 40, "Magenta", 0},
      {"all on, of a group on and a group off", 25, 40, "Black", 0},
      {"any on, of a group on and a group off", 40, 40, "Test Red 123", 128},
      {"a form whose print state is on", 10, 47.5, "Yellow", 255},
      {"a form of a group that is on", 30, 47.5, "Black", 102},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_NEAR(InkAt(ours, p.ink, p.x, p.y), p.value, 3);
  }
}

// What neither peer draws as it prints: a group whose usage gives the print state OFF (the
// configuration's auto state for the Print event names it) does not print, though it is on for
// viewing; a membership dictionary's visibility expression decides over its groups and policy.
TEST_F(PreviewPdfPrint, ThePrintStateAndVisibilityExpressionsDecide) {
  const std::string pdf = Write("oc-print");
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Run(pdf, kProcess, ours, tiffsep, mupdf));
  // The page's own black bar as the peers draw it.
  ExpectCloserPeer(ours, tiffsep, mupdf, {"Black"});
  EXPECT_EQ(InkAt(ours, "Cyan", 10, 10), 0) << "a form of a group whose print state is off";
  EXPECT_EQ(InkAt(ours, "Magenta", 25, 10), 0) << "marked content of a group whose print state is off";
  EXPECT_EQ(InkAt(ours, "Magenta", 40, 10), 0) << "/VE [/Not on]";
  EXPECT_GT(InkAt(ours, "Yellow", 10, 25), 225) << "/VE [/Or off [/And on on]] over the group that is off";
  EXPECT_GT(InkAt(ours, "Black", 25, 40), 225);
  for (const char* ink : {"Cyan", "Magenta"}) {
    if (ours.count(ink)) {
      EXPECT_LT(ours.at(ink).Coverage(), 0.01) << ink;
    }
  }
}

// A configuration whose base state is OFF: the group it lists in /ON prints, another does not.
// Ghostscript draws both forms; MuPDF is the reference.
TEST_F(PreviewPdfPrint, TheBaseStateOffLeavesUnlistedGroupsOff) {
  const std::string pdf = Write("oc-base-off");
  std::map<std::string, Plate> ours, tiffsep, mupdf;
  ASSERT_NO_FATAL_FAILURE(Run(pdf, kProcess, ours, tiffsep, mupdf));
  ExpectCloserPeer(ours, tiffsep, mupdf, kProcess, "MuPDF");
  EXPECT_GT(InkAt(ours, "Cyan", 10, 10), 225);
  EXPECT_EQ(InkAt(ours, "Magenta", 25, 10), 0);
}

}  // namespace
