// Text of PDF pages through the preview road ("hostsim preview --job"), with nothing set up but
// the build: fonts the page does not embed (each of the 14 standard fonts as reportlab writes
// them, a TrueType font of the system as Ghostscript's pdfwrite leaves it) and composite fonts
// with the Identity-H and Identity-V CMaps (cairo's CID TrueType). No font and no CMap is put
// into the kernel's or the PDF library's folders: the standard fonts are found as the URW
// base-35 fonts of the system, other fonts among the system's fonts, and the identity CMaps are
// built in. Each page's plates must match Ghostscript's tiffsep plates and MuPDF's separations
// at 150 ppi without antialiasing within the tolerance of the other pages of the road (coverage
// within 0.5 points, at most 1 % of the pixels more than 8 levels apart, next to an edge of the
// peer's own plate), but for at most 0.05 % of the pixels at glyph strokes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "preview_plates.h"
#include "viewer_test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPpi = 150;
constexpr double kSide = 50;  // millimetres
const char* const kProcessInks[] = {"Cyan", "Magenta", "Yellow", "Black"};

class PreviewPdfFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/preview_pdf_fonts_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    MakeViewerTestFolder(folder);
    ASSERT_NO_FATAL_FAILURE(MakeProcessBook(folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010"));
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(folder + "/dat/pdf/pdflib/Resource/" + sub);
  }

  // Writes a page with font_pages.py (kind, argument) into folder/name.
  std::string Page(const std::string& name, const std::string& kind, const std::string& argument) {
    const std::string pdf = folder + "/" + name;
    int status = 0;
    const std::string out = RunCommand(QX_PYTHON3 " " + Quote(QX_FONT_PAGES_SCRIPT) + " " + kind + " " + Quote(pdf) +
                                           " " + Quote(argument) + " " + std::to_string(kSide) + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    return pdf;
  }

  // Opens the PDF with "hostsim preview --job" into a fresh folder/out; the viewer's plates by
  // ink name, the kernel's messages in lines. The user's cache folder (where the system font
  // registry keeps its cache) is the test's own.
  void Preview(const std::string& pdf, std::map<std::string, Plate>& plates) {
    const std::string out = folder + "/out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::string command = "env -u TEMP -u QX_TMP DEBUG_PRINT=1 XDG_CACHE_HOME=" + Quote(folder + "/cache") +
                          " QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " QX_DAT=" + Quote(folder + "/dat") +
                          " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview";
    for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
      command += " --plugin " + Quote(module);
    command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --job " + Quote(pdf) + " --out " +
               Quote(out) + " --ppmm " + std::to_string(kPpi / 25.4) + " --verbose";
    int status = 0;
    lines = RunCommand(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << lines;
    EXPECT_EQ(lines.find("could not be parsed"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("can not be found"), std::string::npos) << lines;
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("sep-", 0) != 0) continue;
      std::string ink = n.substr(7, n.size() - 11);
      for (char& c : ink)
        if (c == '_') c = ' ';
      plates[ink] = ReadPng(e.path().string());
    }
  }

  // Every process ink's plate against the peer's; a peer plate the job has no ink for is empty.
  void ExpectPlates(const std::map<std::string, Plate>& ours, const std::map<std::string, Plate>& peer,
                    const char* peerName) {
    const std::map<std::string, double> measured = MeasuredCoverage(lines);
    for (const char* ink : kProcessInks) {
      SCOPED_TRACE(std::string(ink) + " against " + peerName);
      ASSERT_TRUE(peer.count(ink));
      const Plate& b = peer.at(ink);
      ASSERT_GT(b.width, 0);
      if (!ours.count(ink)) {
        EXPECT_LT(b.Coverage(), 0.5) << lines;
        continue;
      }
      const Plate& a = ours.at(ink);
      EXPECT_LE(std::abs(a.width - b.width), 1);
      EXPECT_LE(std::abs(a.height - b.height), 1);
      EXPECT_NEAR(a.Coverage(), b.Coverage(), 0.5);
      ASSERT_TRUE(measured.count(ink)) << lines;
      EXPECT_NEAR(measured.at(ink), b.Coverage(), 0.5);
      const Difference d = Compare(a, b);
      EXPECT_LE(d.differing, 0.01);
      // The kernel flattens and fills the glyph outlines on its own: at a few points of thin
      // strokes and slants its edge is a pixel off the peers' (which agree with each other), and
      // the pixel beside it is then away from their edge.
      EXPECT_LE(d.awayFromEdges, a.width * a.height / 2000);
    }
  }

  // The viewer's plates of the PDF (into ours) against tiffsep's (Ghostscript given gsOptions)
  // and, with mupdf, MuPDF's; the text must have reached the black and the cyan plate.
  void PreviewAgainstPeers(const std::string& pdf, std::map<std::string, Plate>& ours,
                           const std::string& gsOptions = "", bool mupdf = true) {
    ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours));
    for (const char* ink : {"Black", "Cyan"}) {
      ASSERT_TRUE(ours.count(ink)) << ink << "\n" << lines;
      EXPECT_GT(ours.at(ink).Coverage(), 0.5) << ink;
    }
    int status = 0;
    const std::string gs = folder + "/gs";
    fs::remove_all(gs);
    fs::create_directories(gs);
    RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r150 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 " +
                   gsOptions + " -sOutputFile=" + Quote(gs + "/p.tif") + " " + Quote(pdf) + " 2>&1",
               &status);
    EXPECT_EQ(status, 0);
    std::map<std::string, Plate> tiffsep;
    for (const char* ink : kProcessInks) tiffsep[ink] = ReadTiff(gs + "/p(" + ink + ").tif");
    ExpectPlates(ours, tiffsep, "tiffsep");
    if (!mupdf) return;
    RunCommand("mutool draw -q -r 150 -A 0 -O 2 -c cmyk -o " + Quote(gs + "/m.psd") + " " + Quote(pdf) + " 2>&1",
               &status);
    EXPECT_EQ(status, 0);
    ExpectPlates(ours, ReadPsd(gs + "/m.psd"), "MuPDF");
  }

  std::string folder, lines;
};

// Each standard font, not embedded, is replaced by the URW font that stands for it, as the
// kernel reports.
TEST_F(PreviewPdfFonts, TheStandardFontsMatchTiffsepAndMuPdf) {
  const std::pair<const char*, const char*> fonts[] = {
      {"Times-Roman", "NimbusRoman-Regular"},
      {"Times-Bold", "NimbusRoman-Bold"},
      {"Times-Italic", "NimbusRoman-Italic"},
      {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
      {"Helvetica", "NimbusSans-Regular"},
      {"Helvetica-Bold", "NimbusSans-Bold"},
      {"Helvetica-Oblique", "NimbusSans-Italic"},
      {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
      {"Courier", "NimbusMonoPS-Regular"},
      {"Courier-Bold", "NimbusMonoPS-Bold"},
      {"Courier-Oblique", "NimbusMonoPS-Italic"},
      {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
      {"Symbol", "StandardSymbolsPS"},
      {"ZapfDingbats", "D050000L"},
  };
  for (const auto& [font, urw] : fonts) {
    SCOPED_TRACE(font);
    const std::string pdf = Page(std::string(font) + ".pdf", "standard", font);
    std::map<std::string, Plate> ours;
    ASSERT_NO_FATAL_FAILURE(PreviewAgainstPeers(pdf, ours));
    EXPECT_NE(lines.find("Font <" + std::string(font) + "> missing, replaced by <" + urw + ">"), std::string::npos)
        << lines;
  }
}

// A TrueType font the page names without embedding it is the system's own. Ghostscript finds it
// when told the system's font folder (by itself it substitutes Nimbus Sans); MuPDF never reads
// fonts of the system and draws its own sans instead, so it is no peer of this page.
TEST_F(PreviewPdfFonts, ANonEmbeddedTrueTypeFontOfTheSystemMatchesTiffsep) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu";
  if (!fs::exists(dejavu + "/DejaVuSans.ttf")) GTEST_SKIP() << "DejaVu is not installed";
  const std::string pdf = Page("dejavu.pdf", "truetype", "DejaVuSans");
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(PreviewAgainstPeers(pdf, ours, "-sFONTPATH=" + Quote(dejavu), false));
  EXPECT_NE(lines.find("Non-embedded font <DejaVuSans> has been found externally"), std::string::npos) << lines;
}

// Office programs name the standard fonts by their own fonts' names (ArialMT for Helvetica,
// Arial-BoldMT for Helvetica-Bold) and seldom embed them: where the system has no such font the
// page is drawn with the URW font of the standard font it stands for, as both peers draw it (not
// with the substitute, a typewriter face).
TEST_F(PreviewPdfFonts, AnOfficeNameOfAStandardFontIsDrawnAsThatFont) {
  const std::pair<const char*, const char*> fonts[] = {
      {"Helvetica", "/ArialMT  "},  // padded to the same length, so that the cross-references hold
      {"Helvetica-Bold", "/Arial-BoldMT  "},
  };
  for (const auto& [standard, office] : fonts) {
    SCOPED_TRACE(office);
    const std::string written = Page(std::string(standard) + ".pdf", "standard", standard);
    std::ifstream in(written, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "/" + std::string(standard) + " ";
    const size_t at = data.find(from);
    ASSERT_NE(at, std::string::npos);
    data.replace(at, from.size() - 1, office);
    const std::string pdf = folder + "/office.pdf";
    std::ofstream(pdf, std::ios::binary) << data;
    std::map<std::string, Plate> ours;
    ASSERT_NO_FATAL_FAILURE(PreviewAgainstPeers(pdf, ours));
    std::string name = office + 1;
    name.erase(name.find(' '));
    EXPECT_NE(lines.find("Font <" + name + "> missing, replaced by <NimbusSans-"), std::string::npos) << lines;
  }
}

// A font nobody has is replaced by the substitute font (Courier, itself found through its
// alternative), named as the font that is missing; the page opens.
TEST_F(PreviewPdfFonts, AFontNobodyHasIsReplacedByTheSubstitute) {
  const std::string helvetica = Page("helvetica.pdf", "standard", "Helvetica");
  std::ifstream in(helvetica, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The same length, so that the cross-reference table stays right.
  for (size_t at = data.find("/Helvetica"); at != std::string::npos; at = data.find("/Helvetica", at))
    data.replace(at, 10, "/NoSuchFnt");
  const std::string pdf = folder + "/nosuch.pdf";
  std::ofstream(pdf, std::ios::binary) << data;
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours));
  EXPECT_NE(lines.find("Font <Courier> missing, replaced by <NimbusMonoPS-Regular>"), std::string::npos) << lines;
  ASSERT_TRUE(ours.count("Black")) << lines;
  EXPECT_GT(ours.at("Black").Coverage(), 0.5);
}

// Composite fonts with the identity CMaps, which no folder holds.
TEST_F(PreviewPdfFonts, IdentityHMatchesTiffsepAndMuPdf) {
  const std::string pdf = Page("identity-h.pdf", "identity", "H");
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(PreviewAgainstPeers(pdf, ours));
}

TEST_F(PreviewPdfFonts, IdentityVMatchesTiffsepAndMuPdf) {
  const std::string pdf = Page("identity-v.pdf", "identity", "V");
  std::map<std::string, Plate> ours;
  ASSERT_NO_FATAL_FAILURE(PreviewAgainstPeers(pdf, ours));
}

// Cairo names its subset programs otherwise than the PDF names the fonts (a Type 1 subset is
// "CairoFont-N-0", a TrueType subset has no name of its own): what the import says of such a font
// names it as the PDF does, as pdffonts lists it. On each page (qpdf's rewrite of cairo's) one
// font's ToUnicode entry points at the page's content stream, which is no CMap: the job warns,
// naming the font; the page is drawn as MuPDF draws it.
TEST_F(PreviewPdfFonts, FontsCairoEmbedsAreNamedAsThePdfNamesThem) {
  if (std::system(QX_PYTHON3 " -c 'import cairo' 2>/dev/null") != 0) GTEST_SKIP() << "python3-cairo missing";
  const std::string script = folder + "/cairo_fonts.py", written = folder + "/cairo.pdf", qdf = folder + "/qdf.pdf";
  std::ofstream(script) << "import sys, cairo\n"
                           "s = cairo.PDFSurface(sys.argv[1], 141.732, 141.732)\n"
                           "c = cairo.Context(s)\n"
                           "faces = [('C059', cairo.FONT_SLANT_ITALIC, 'Italic'),\n"
                           "         ('DejaVu Sans', cairo.FONT_SLANT_NORMAL, 'Sans'),\n"
                           "         ('DejaVu Serif', cairo.FONT_SLANT_ITALIC, 'Serif')]\n"
                           "for i, (family, slant, text) in enumerate(faces):\n"
                           "    c.select_font_face(family, slant, cairo.FONT_WEIGHT_NORMAL)\n"
                           "    c.set_font_size(24)\n"
                           "    c.move_to(10, 35 + 40 * i)\n"
                           "    c.show_text(text)\n"
                           "s.finish()\n";
  int status = 0;
  std::string said =
      RunCommand(QX_PYTHON3 " " + Quote(script) + " " + Quote(written) +
                     " 2>&1 && qpdf --qdf --object-streams=disable " + Quote(written) + " " + Quote(qdf) + " 2>&1",
                 &status);
  ASSERT_EQ(status, 0) << said;
  // The fonts' names as pdffonts lists them (with their subset prefixes).
  std::vector<std::string> listed;
  {
    std::istringstream table(RunCommand("pdffonts " + Quote(written) + " 2>&1", &status));
    std::string line;
    for (int n = 0; std::getline(table, line); ++n)
      if (n >= 2) listed.push_back(line.substr(0, line.find(' ')));
  }
  ASSERT_EQ(listed.size(), 3u) << said;
  std::ifstream in(qdf, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t contents = data.find("/Contents ");
  ASSERT_NE(contents, std::string::npos);
  const std::string stream = data.substr(contents + 10, data.find(' ', contents + 10) - contents - 10);
  // The last page also loses the font's /BaseFont (the key renamed): its descriptor's /FontName
  // names it.
  const struct {
    const char* font;
    bool baseFont;
  } cases[] = {{"C059-Italic", true}, {"DejaVuSans", true}, {"DejaVuSerif-Italic", true}, {"DejaVuSans", false}};
  for (const auto& [font, baseFont] : cases) {
    SCOPED_TRACE(std::string(font) + (baseFont ? "" : " without /BaseFont"));
    std::string name;
    for (const std::string& n : listed)
      if (n.size() > 7 && n[6] == '+' && n.substr(7) == font) name = n;
    ASSERT_FALSE(name.empty()) << font;
    // The font's dictionary (qpdf writes its keys in order, ToUnicode after BaseFont); the
    // same length, so that the cross-references hold.
    std::string page = data;
    const size_t base = page.find("/BaseFont /" + name + "\n");
    ASSERT_NE(base, std::string::npos);
    const size_t entry = page.find("/ToUnicode ", base);
    ASSERT_NE(entry, std::string::npos);
    const size_t end = page.find(" 0 R", entry);
    const std::string number = page.substr(entry + 11, end - entry - 11);
    ASSERT_GE(number.size(), stream.size());
    page.replace(entry + 11, number.size(), std::string(number.size() - stream.size(), ' ') + stream);
    if (!baseFont) page.replace(base, 9, "/BaseFonX");
    const std::string pdf = folder + "/tounicode.pdf";
    std::ofstream(pdf, std::ios::binary) << page;
    std::map<std::string, Plate> ours;
    ASSERT_NO_FATAL_FAILURE(Preview(pdf, ours));
    EXPECT_NE(lines.find("Invalid ToUnicode data for font " + name + "\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("CairoFont"), std::string::npos) << lines;
    // Cairo's text is RGB black, which tiffsep takes through its CMYK profile to four inks:
    // MuPDF, which makes it black ink as the road does, is the peer.
    const std::string peer = folder + "/m.psd";
    RunCommand("mutool draw -q -r 150 -A 0 -O 2 -c cmyk -o " + Quote(peer) + " " + Quote(pdf) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(ours.count("Black")) << lines;
    EXPECT_GT(ours.at("Black").Coverage(), 0.5);
    ExpectPlates(ours, ReadPsd(peer), "MuPDF");
  }
}

}  // namespace
