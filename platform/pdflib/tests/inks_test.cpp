// The inks of a page: colorant names against Ghostscript's separations (tiffsep), process and
// spot flags, and the spot colours' equivalents through their tint transforms.
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "pdflib/pde.h"
#include "pdflib/pdinks.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;

namespace {

struct Ink {
  bool process;
  double c, m, y, k;
  int r, g, b;
};

std::map<std::string, Ink> PageInks(const std::string& pdf, ASInt32 pageNumber = 0, bool spots = true) {
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), pdf.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  PDPage page = PDDocAcquirePage(doc, pageNumber);
  std::map<std::string, Ink> inks;
  PDPageEnumInks(
      page,
      [](const PDPageInkRec* ink, void* data) {
        (*static_cast<std::map<std::string, Ink>*>(data))[ASAtomGetString(ink->colorantName)] =
            Ink{ink->isProcess != 0, ink->cyan, ink->magenta, ink->yellow, ink->black, ink->r, ink->g, ink->b};
        return true;
      },
      &inks, spots);
  PDPageRelease(page);
  PDDocClose(doc);
  return inks;
}

// The spot separations Ghostscript's tiffsep writes for the file: "<base>(<name>).tif".
std::set<std::string> TiffsepSpots(const std::string& pdf) {
  const std::string dir = Scratch("sep");
  std::filesystem::create_directories(dir);
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r10 -sOutputFile=" + Quote(dir + "/p.tif") + " " +
        Quote(pdf) + " 2>&1");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string f = e.path().filename().string();
    const std::size_t open = f.find('('), close = f.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string n = f.substr(open + 1, close - open - 1);
    if (n != "Cyan" && n != "Magenta" && n != "Yellow" && n != "Black") names.insert(n);
  }
  return names;
}

const char* kSpots = R"(%!PS
<< /PageSize [200 100] >> setpagedevice
[/Separation (Spot Blue) /DeviceCMYK { dup 0.8 mul exch 0.3 mul 0 0 } ] setcolorspace 0.6 setcolor 10 10 60 40 rectfill
[/DeviceN [/Magenta /Varnish] /DeviceCMYK { pop 0 exch 0 0 } ] setcolorspace 0.4 0.9 setcolor 80 10 60 40 rectfill
[/Separation (Gold) /DeviceRGB { dup 0.2 mul 1 exch sub exch 0.4 mul 1 exch sub 1 } ] setcolorspace 1 setcolor 150 10 40 40 rectfill
[/Separation /All /DeviceCMYK { dup dup dup } ] setcolorspace 1 setcolor 0 0 5 5 rectfill
showpage
<< /PageSize [100 100] >> setpagedevice 0.5 setgray 0 0 50 50 rectfill showpage
)";

}  // namespace

TEST(Inks, SpotAndProcessColorantsOfGhostscriptPages) {
  const std::string pdf = GhostscriptPdf("spots", kSpots);
  const std::map<std::string, Ink> inks = PageInks(pdf);
  std::set<std::string> spots;
  for (const auto& [name, ink] : inks)
    if (!ink.process) spots.insert(name);
  EXPECT_EQ(spots, TiffsepSpots(pdf));
  EXPECT_EQ(spots, (std::set<std::string>{"Spot Blue", "Varnish", "Gold"}));
  ASSERT_TRUE(inks.count("Magenta"));
  EXPECT_TRUE(inks.at("Magenta").process);  // a DeviceN component with a process name
  const Ink& blue = inks.at("Spot Blue");
  EXPECT_NEAR(blue.c, 0.8, 0.01);
  EXPECT_NEAR(blue.m, 0.3, 0.01);
  EXPECT_NEAR(blue.y + blue.k, 0, 0.01);
  EXPECT_EQ(blue.r, 51);  // (1 - 0.8) x 255
  const Ink& varnish = inks.at("Varnish");
  EXPECT_NEAR(varnish.c + varnish.m + varnish.y + varnish.k, 0, 0.01);  // the transform drops it
  const Ink& gold = inks.at("Gold");                                    // RGB (0.8, 0.6, 1) as CMYK
  EXPECT_NEAR(gold.c, 0.2, 0.01);
  EXPECT_NEAR(gold.m, 0.4, 0.01);
  EXPECT_NEAR(gold.k, 0, 0.01);
  EXPECT_EQ(inks.count("All"), 0u);
  // Without spots, and a gray page: Black only.
  for (const auto& [name, ink] : PageInks(pdf, 0, false)) EXPECT_TRUE(ink.process) << name;
  const std::map<std::string, Ink> gray = PageInks(pdf, 1);
  ASSERT_EQ(gray.size(), 1u);
  EXPECT_TRUE(gray.count("Black"));
}

TEST(Inks, FunctionsOfEveryType) {
  // Type 2, 3 (stitching 2 and 0) and 4 functions in a crafted file, evaluated at chosen points.
  const std::string src = Scratch("fn.src.pdf"), pdf = Scratch("fn.pdf");
  const std::string ps = "{ pop pop dup 0.5 gt { 2 mul 1 sub } { 0 exch sub } ifelse }";
  WriteFile(
      src,
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R /F [3 0 R 4 0 R 5 0 R] >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
      "3 0 obj << /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 2 >> endobj\n"
      "4 0 obj << /FunctionType 3 /Domain [0 1] /Functions [3 0 R 6 0 R] /Bounds [0.5] /Encode [0 1 1 0] >> endobj\n"
      "5 0 obj << /FunctionType 4 /Domain [0 1 0 1 0 1] /Range [-1 1] /Length " +
          std::to_string(ps.size()) + " >> stream\n" + ps +
          "\nendstream endobj\n"
          "6 0 obj << /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 8 /Length 4 >> stream\n" +
          std::string("\x00\xff\x80\x40", 4) +
          "\nendstream endobj\n"
          "trailer << /Root 1 0 R /Size 7 >>\n%%EOF\n");
  Shell("qpdf " + Quote(src) + " " + Quote(pdf) + " 2>/dev/null");
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), pdf.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  CosObj f = CosDictGetKeyString(CosDocGetRoot(PDDocGetCosDoc(doc)), "F");
  auto eval = [&](int i, std::vector<double> in) { return PDFunctionEval(CosArrayGet(f, i), in); };
  EXPECT_EQ(eval(0, {0.5}), (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(eval(1, {0.25}), (std::vector<double>{0.25, 0.75}));  // type 2 at 0.5
  const std::vector<double> sampled = eval(1, {1});               // type 0 at 0: (0, 1)
  ASSERT_EQ(sampled.size(), 2u);
  EXPECT_NEAR(sampled[0], 0, 1e-9);
  EXPECT_NEAR(sampled[1], 1, 1e-9);
  EXPECT_NEAR(eval(2, {0.75, 0, 0})[0], 0.5, 1e-9);
  EXPECT_NEAR(eval(2, {0.25, 0, 0})[0], -0.25, 1e-9);
  PDDocClose(doc);
}

namespace {

// A page of text in a Type 3 font whose glyph A begins with d0 and sets grey and the spot "Glyph
// Red" of the font's own resources, and whose glyph B begins with d1 and sets CMYK (which a glyph
// of d1 ignores); the page sets no colour of its own. Written by hand, rewritten by qpdf.
std::string Type3Page() {
  const std::string written = Scratch("type3-written.pdf"), pdf = Scratch("type3.pdf");
  const std::string a = "1000 0 d0 0.5 g 0 0 800 800 re f /R cs 1 scn 200 200 400 400 re f";
  const std::string b = "1000 0 0 0 900 900 d1 1 0 0 0 k 100 100 700 700 re f";
  const std::string text = "BT /T3 50 Tf 10 10 Td (AB) Tj ET";
  WriteFile(written,
            "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
            "/Resources << /Font << /T3 5 0 R >> >> >> endobj\n"
            "4 0 obj << /Length " +
                std::to_string(text.size()) + " >> stream\n" + text +
                "\nendstream endobj\n"
                "5 0 obj << /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                "/FirstChar 65 /LastChar 66 /Widths [1000 1000] /Encoding << /Differences [65 /A /B] >> "
                "/CharProcs << /A 6 0 R /B 7 0 R >> /Resources << /ColorSpace << /R [/Separation /Glyph#20Red "
                "/DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>] >> >> >> endobj\n"
                "6 0 obj << /Length " +
                std::to_string(a.size()) + " >> stream\n" + a +
                "\nendstream endobj\n"
                "7 0 obj << /Length " +
                std::to_string(b.size()) + " >> stream\n" + b +
                "\nendstream endobj\n"
                "trailer << /Size 8 /Root 1 0 R >>\n%%EOF\n");
  Shell("qpdf " + Quote(written) + " " + Quote(pdf) + " 2>/dev/null");
  return pdf;
}

}  // namespace

// The inks of Type 3 glyphs: those a glyph of d0 sets and the spots of the font's resources, as
// tiffsep lists them; not the colour a glyph of d1 sets (CMYK would bring the four process inks).
TEST(Inks, TheColoursOfType3GlyphsOfD0) {
  const std::string pdf = Type3Page();
  const std::map<std::string, Ink> inks = PageInks(pdf);
  EXPECT_TRUE(inks.count("Black"));
  EXPECT_FALSE(inks.count("Cyan"));
  ASSERT_TRUE(inks.count("Glyph Red"));
  EXPECT_FALSE(inks.at("Glyph Red").process);
  EXPECT_NEAR(inks.at("Glyph Red").y, 1, 0.01);
  EXPECT_EQ(TiffsepSpots(pdf), (std::set<std::string>{"Glyph Red"}));
}

// The content of a glyph procedure tells whether the glyph paints in its own colours (d0).
TEST(Inks, AGlyphOfD0IsColoured) {
  const std::string pdf = Type3Page();
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), pdf.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  const struct {
    const char* bytes;
    bool colored;
  } cases[] = {{"1000 0 d0 0 1 0 0 k 0 0 10 10 re f", true},
               {"1000 0 0 0 900 900 d1 0 0 10 10 re f", false},
               {"0 0 10 10 re f", false},
               {"q 1000 0 d0 Q", true},
               {"1000 0 0 0 9 9 d1 1000 0 d0", false}};
  for (const auto& c : cases) {
    PDEContent content = PDEContentCreateFromBytes(PDDocGetCosDoc(doc), c.bytes, std::strlen(c.bytes), CosNewNull());
    EXPECT_EQ(PDEContentIsColoredGlyph(content), c.colored) << c.bytes;
    PDERelease(content);
  }
  PDDocClose(doc);
}
