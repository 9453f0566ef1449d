// Text through the PDF producer against MuPDF: PDFs with embedded Type 1 and CFF fonts
// (Ghostscript's pdfwrite from the URW fonts), TrueType (reportlab with DejaVu), CID-keyed CFF
// (cairo with Noto CJK), Type 3 fonts and fonts that are not embedded; every glyph the consumer
// places must lie where `mutool trace` puts it (within 0.01 pt) with the same Unicode value.
// Then the render modes, missing glyphs, the font searches and damaged fonts on their own.
#include <cstring>
#include <filesystem>

#include "fontformats/GFCodeIterator.h"
#include "fontformats/GFEncoding.h"
#include "jobmeta/xmp_jobmeta.h"
#include "odl/odl_baseclass.h"
#include "pdf_content_support.h"

using namespace pdftest;

namespace {

struct Glyph {
  std::string kind;  // fill, stroke, clip
  double x = 0, y = 0;
  std::string unicode;
};

std::string Utf8(const GBuffer& units) {
  std::string out;
  const auto* u = reinterpret_cast<const uint16_t*>(units.GetData());
  const int32_t n = units.GetLength() / 2;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Notes every glyph the text operations place, in page space, as the base consumer places them
// (the glyphs of the current encoding by their own advances, the spacings added).
class GlyphRecorder : public PathRecorder {
 public:
  using PathRecorder::PathRecorder;
  std::vector<Glyph> glyphs;
  std::vector<double> xfrmOrigins;  // page-space origins of the CTM after each Xfrm

  void SetFontEncoding(GFEncoding* e) override {
    ops.push_back("SetFont");
    PathRecorder::SetFontEncoding(e);
  }
  void AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode code,
                  const double m[6]) override {
    ops.push_back("AWidthShow " + std::to_string(length));
    Place(text, length, ax, ay, cx, cy, code, m, "fill");
    PathRecorder::AWidthShow(text, length, ax, ay, cx, cy, code, m);
  }
  int32_t AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                         ODL_CharCode code, const double m[6]) override {
    ops.push_back("AWidthCharPath " + std::to_string(length));
    Place(text, length, ax, ay, cx, cy, code, m, "path");
    return ODL_TBase::AWidthCharPath(text, length, ax, ay, cx, cy, code, m);
  }
  void Render(int32_t mode) override {
    ops.push_back("Render " + std::to_string(mode));
    Settle(mode == ODL_STROKE ? "stroke" : mode == ODL_NO_RENDER ? "dropped" : "fill");
    PathRecorder::Render(mode);
  }
  void NZWClip() override {
    ops.push_back("NZWClip");
    Settle("clip");
    PathRecorder::NZWClip();
  }
  void Xfrm(const double m[6]) override {
    PathRecorder::Xfrm(m);
    const double* c = GetMatrix();
    double p[2] = {c[4], c[5]};
    ToPage(p);
    xfrmOrigins.push_back(p[0]);
    xfrmOrigins.push_back(p[1]);
  }
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    ops.push_back(std::string("Proc ") + kind);
    if (refuseGroups && !std::strcmp(kind, "odlduoform")) {
      *body = nullptr;  // a consumer without procedures of that kind
      return 0;
    }
    return PathRecorder::GblDefProc(kind, params, body);
  }
  bool refuseGroups = false;

 private:
  void Settle(const char* kind) {
    for (Glyph& g : glyphs)
      if (g.kind == "path") g.kind = kind;
  }
  void Place(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode space,
             const double m[6], const char* kind) {
    GFEncoding* encoding = State().gs->fontEncoding;
    const GFFont* font = State().gs->font;
    if (!encoding || !font) return;
    const bool vertical = encoding->GetWritingMode() != 0;
    GFCodeIterator codes(GBuffer(text, length), encoding);
    double X = 0, Y = 0;
    while (codes.Next()) {
      const GSmallByteString& code = codes.Current();
      int32_t gid = 0;
      GFGlyph glyph;
      if (encoding->CodeToGlyphIndex(code, gid) && gid > 0 && gid < font->GetGlyphCount()) glyph = font->GetGlyph(gid);
      double adv[2] = {0, 0}, origin[2] = {0, 0};
      if (!glyph.IsValid()) {
        encoding->GetAdvance(code, adv);
        adv[0] /= 1000;
        adv[1] /= 1000;
      } else if (vertical) {
        adv[1] = glyph.GetVerticalAdvance() / 1000;
        origin[0] = glyph.GetVerticalOriginX() / 1000;
        origin[1] = glyph.GetVerticalOriginY() / 1000;
      } else {
        adv[0] = glyph.GetWidth() / 1000;
      }
      const double u = X - origin[0], v = Y - origin[1];
      double p[2] = {m[0] * u + m[2] * v + m[4], m[1] * u + m[3] * v + m[5]};
      const double* c = GetMatrix();
      double d[2] = {c[0] * p[0] + c[2] * p[1] + c[4], c[1] * p[0] + c[3] * p[1] + c[5]};
      ToPage(d);
      GBuffer unicode;
      encoding->CodeToUnicodeText(code, unicode);
      glyphs.push_back({kind, d[0], d[1], Utf8(unicode)});
      X += adv[0] + ax;
      Y += adv[1] + ay;
      if (code.ToUInt() == space.code && code.GetLength() == static_cast<int32_t>(space.length)) {
        X += cx;
        Y += cy;
      }
    }
  }
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t end = s.find(';', i);
    const std::string e = s.substr(i + 1, end - i - 1);
    if (e == "amp")
      out += '&';
    else if (e == "lt")
      out += '<';
    else if (e == "gt")
      out += '>';
    else if (e == "quot")
      out += '"';
    else if (e == "apos")
      out += '\'';
    else if (!e.empty() && e[0] == '#') {
      const uint32_t c =
          static_cast<uint32_t>(std::stoul(e.substr(e[1] == 'x' ? 2 : 1), nullptr, e[1] == 'x' ? 16 : 10));
      GBuffer b;
      b.AppendUnit(static_cast<uint16_t>(c));
      out += Utf8(b);
    }
    i = end;
  }
  return out;
}

// The glyphs of `mutool trace` in page space: fill_text, stroke_text and clip_text spans.
std::vector<Glyph> MutoolGlyphs(const std::string& pdf, bool withInvisible = false) {
  std::vector<Glyph> out;
  const std::string xml = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null");
  double height = 0;
  std::vector<double> m;
  std::string kind;
  auto attr = [](const std::string& tag, const char* key) {
    const std::string k = std::string(" ") + key + "=\"";
    const size_t at = tag.find(k);
    if (at == std::string::npos) return std::string();
    const size_t end = tag.find('"', at + k.size());
    return tag.substr(at + k.size(), end - at - k.size());
  };
  auto nums = [](const std::string& s) {
    std::vector<double> v;
    std::istringstream in(s);
    double x;
    while (in >> x) v.push_back(x);
    return v;
  };
  size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string::npos) {
    const size_t end = xml.find('>', pos);
    const std::string tag = xml.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    const std::string name = tag.substr(0, tag.find_first_of(" />", 1));
    if (name == "page") {
      const std::vector<double> box = nums(attr(tag, "mediabox"));
      if (box.size() == 4) height = box[3] - box[1];
    } else if (name == "fill_text" || name == "stroke_text" || name == "clip_text" ||
               (withInvisible && name == "ignore_text")) {
      kind = name.substr(0, name.find('_'));
      m = nums(attr(tag, "transform"));
    } else if (name == "/fill_text" || name == "/stroke_text" || name == "/clip_text" || name == "/ignore_text") {
      kind.clear();
    } else if (name == "g" && !kind.empty() && m.size() == 6) {
      const double x = std::strtod(attr(tag, "x").c_str(), nullptr), y = std::strtod(attr(tag, "y").c_str(), nullptr);
      out.push_back(
          {kind, m[0] * x + m[2] * y + m[4], height - (m[1] * x + m[3] * y + m[5]), Unescape(attr(tag, "unicode"))});
    }
  }
  return out;
}

void ExpectSameGlyphs(const std::vector<Glyph>& ours, const std::vector<Glyph>& theirs, bool unicode = true) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].kind, theirs[i].kind) << i;
    EXPECT_NEAR(ours[i].x, theirs[i].x, 0.01) << i << " " << theirs[i].unicode;
    EXPECT_NEAR(ours[i].y, theirs[i].y, 0.01) << i << " " << theirs[i].unicode;
    if (unicode) {
      EXPECT_EQ(ours[i].unicode, theirs[i].unicode) << i;
    }
  }
}

// The same glyphs in any order: mutool lists a clipping mode's glyphs with their paint, the
// import clips with them once the text object ends.
void ExpectSameGlyphsInAnyOrder(std::vector<Glyph> ours, std::vector<Glyph> theirs) {
  auto order = [](const Glyph& a, const Glyph& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (std::fabs(a.y - b.y) > 0.01) return a.y < b.y;
    return a.x < b.x;
  };
  std::sort(ours.begin(), ours.end(), order);
  std::sort(theirs.begin(), theirs.end(), order);
  ExpectSameGlyphs(ours, theirs);
}

std::string Python(const std::string& name, const std::string& script) {
  const std::string py = Scratch(name + ".py"), pdf = Scratch(name + ".pdf");
  WriteFile(py, script);
  int rc = 0;
  const std::string out = Shell(QX_PYTHON3 " " + Quote(py) + " " + Quote(pdf) + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  return pdf;
}

const char* kLines =
    "/NimbusSans-Regular findfont 12 scalefont setfont 72 700 moveto (Hello, World: AVAWAY) show\n"
    "/NimbusRoman-Bold findfont 20 scalefont setfont 72 650 moveto (Quick fox \\(jumps\\)) show\n"
    "/NimbusMonoPS-Regular findfont 9 scalefont setfont 72 600 moveto 2 0 (spaced out) ashow\n"
    "/NimbusSans-Italic findfont 14 scalefont setfont 72 550 moveto 3 0 32 (word spacing here) widthshow\n"
    "gsave 100 400 translate 30 rotate 1.5 1 scale /NimbusRoman-Regular findfont 10 scalefont setfont 0 0 moveto "
    "(Turned and scaled) show grestore\n"
    "showpage\n";

// The URW fonts in a central font folder of the test's own.
class PdfText : public PdfContent {
 protected:
  static void SetUpTestSuite() {
    PdfContent::SetUpTestSuite();
    const std::filesystem::path dir =
        std::filesystem::path(QX_TEST_TMP_DIR) / ("odlpdf-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/fonts/type1/urw-base35", ec)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".t1" || ext == ".afm") std::filesystem::create_symlink(e.path(), dir / e.path().filename(), ec);
    }
    setenv("QX_DATA_FONTS", (dir.string() + "/").c_str(), 1);
    // The cache of the system's font registry in the test's folder too.
    std::filesystem::create_directories(dir / "temp");
    if (const char* t = std::getenv("TEMP")) SavedTemp() = t;
    setenv("TEMP", (dir / "temp").c_str(), 1);
    // The predefined CMaps the composite fonts name, from poppler-data.
    const std::filesystem::path cmaps = std::filesystem::path(std::getenv("QX_DAT")) / "Resources" / "CMap";
    std::filesystem::create_directories(cmaps);
    for (const char* name :
         {"/usr/share/fonts/cmap/Identity-H", "/usr/share/fonts/cmap/Identity-V",
          "/usr/share/poppler/cMap/Adobe-Japan1/Adobe-Japan1-UCS2", "/usr/share/poppler/cMap/Adobe-Japan1/H"})
      std::filesystem::create_symlink(name, cmaps / std::filesystem::path(name).filename(), ec);
  }
  static void TearDownTestSuite() {
    unsetenv("QX_DATA_FONTS");
    if (SavedTemp().empty())
      unsetenv("TEMP");
    else
      setenv("TEMP", SavedTemp().c_str(), 1);
    PdfContent::TearDownTestSuite();
  }
  void SetUp() override {
    PdfProducerTest::SetUp();
    ODL_ConsumerRelease(recorder);
    glyphs = new GlyphRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(glyphs);
    recorder = glyphs;
    paths = glyphs;
  }
  bool HaveMutool() { return !Shell("command -v mutool").empty(); }
  static std::string& SavedTemp() {
    static std::string t;
    return t;
  }
  GlyphRecorder* glyphs = nullptr;
};

}  // namespace

TEST_F(PdfText, EmbeddedFontsPlaceEveryGlyphAsMuPDFDoes) {
  if (!HaveMutool()) GTEST_SKIP() << "mutool missing";
  struct Case {
    std::string name, pdf, type;
  };
  const std::string type1 = Scratch("type1.pdf");
  {
    WriteFile(Scratch("type1.ps"), kLines);
    Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dCompatibilityLevel=1.1 -sOutputFile=" + Quote(type1) +
          " " + Quote(Scratch("type1.ps")));
  }
  std::vector<Case> cases = {{"Type 1", type1, "Type 1 "},
                             {"CFF", GhostscriptPdf("cff", kLines), "Type 1C"},
                             {"TrueType", Python("truetype", R"(
import sys
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
pdfmetrics.registerFont(TTFont('DejaVu', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))
pdfmetrics.registerFont(TTFont('DejaVuSerif', '/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf'))
c = canvas.Canvas(sys.argv[1])
c.setFont('DejaVu', 14); c.drawString(72, 700, 'Hello Wörld ÆŒ — fi “quoted”')
t = c.beginText(72, 650); t.setFont('DejaVuSerif', 11); t.setCharSpace(1.5); t.setWordSpace(4)
t.textLine('Spaced serif text'); c.drawText(t)
c.save()
# MuPDF keeps widths as whole thousandths; reportlab writes fractions: the widths are rounded so
# that both read the same numbers.
import re, subprocess
qdf = sys.argv[1] + '.qdf'
subprocess.run(['qpdf', '--qdf', '--object-streams=disable', sys.argv[1], qdf], check=True)
data = open(qdf, 'rb').read()
data = re.sub(rb'/Widths \[([^\]]*)\]', lambda m: b'/Widths [' + b' '.join(b'%d' % round(float(x)) for x in m.group(1).split()) + b']', data)
open(qdf, 'wb').write(data)
open(sys.argv[1], 'wb').write(subprocess.run(['fix-qdf', qdf], check=True, capture_output=True).stdout)
)"),
                              "TrueType"},
                             {"CID-keyed CFF", Python("cid", R"(
import sys, cairo
s = cairo.PDFSurface(sys.argv[1], 300, 200); cr = cairo.Context(s)
cr.select_font_face('Noto Sans CJK JP'); cr.set_font_size(16); cr.move_to(20, 50)
cr.show_text('日本語のテキスト ABC')
cr.set_font_size(9); cr.move_to(20, 120); cr.rotate(0.2); cr.show_text('縦横 mixed 123')
s.finish()
)"),
                              "CID Type 0C"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(Shell("pdffonts " + Quote(c.pdf)).find(c.type), std::string::npos) << Shell("pdffonts " + Quote(c.pdf));
    Log log(env);
    glyphs->glyphs.clear();
    Run(c.pdf);
    const std::vector<Glyph> theirs = MutoolGlyphs(c.pdf);
    EXPECT_GT(theirs.size(), 10u);
    ExpectSameGlyphs(glyphs->glyphs, theirs);
    EXPECT_FALSE(log.Has("could not be parsed"));
    EXPECT_FALSE(log.Has("NOGLYPH"));
  }
}

TEST_F(PdfText, FontsThatAreNotEmbeddedAreFoundUnderTheNamesPdffontsGives) {
  if (!HaveMutool()) GTEST_SKIP() << "mutool missing";
  const std::string pdf = Scratch("external.pdf");
  WriteFile(Scratch("external.ps"), kLines);
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dEmbedAllFonts=false -sOutputFile=" + Quote(pdf) + " " +
        Quote(Scratch("external.ps")));
  // The names pdffonts lists, each found through the font database.
  const std::string list = Shell("pdffonts " + Quote(pdf) + " | tail -n +3 | cut -d' ' -f1");
  std::istringstream names(list);
  Log log(env);
  Run(pdf);
  size_t count = 0;
  for (std::string name; std::getline(names, name);) {
    if (name.empty()) continue;
    ++count;
    EXPECT_TRUE(log.Has("Non-embedded font <" + name + "> has been found externally")) << name;
  }
  EXPECT_EQ(count, 5u);
  ExpectSameGlyphs(glyphs->glyphs, MutoolGlyphs(pdf));
}

TEST_F(PdfText, AStandardFontThatIsMissingIsReplacedByTheSubstitute) {
  if (!HaveMutool()) GTEST_SKIP() << "mutool missing";
  const std::string pdf = Python("helvetica", R"(
import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1])
c.setFont('Helvetica', 12); c.drawString(72, 700, 'Plain Helvetica text, 0123')
c.setFont('Times-Bold', 12); c.drawString(72, 680, 'Times bold')
c.save()
)");
  SetText("SUBSTITUTEFONT", "NimbusSans-Regular");
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("Font <Helvetica> missing, replaced by <NimbusSans-Regular>"));
  // The alternatives come before the substitute: the system's URW font standing for Times-Bold.
  EXPECT_TRUE(log.Has("Font <Times-Bold> missing, replaced by <NimbusRoman-Bold>")) << log.Text();
  // Positions follow the PDF widths: each chunk starts where they put it.
  ExpectSameGlyphs(glyphs->glyphs, MutoolGlyphs(pdf));
}

TEST_F(PdfText, TheSearchForAMissingFont) {
  // A name outside the table, when the substitute is missing too: the substitute's own search.
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFont /FirstChar 65 /LastChar 66 "
      "/Widths [600 600] >>";
  const std::string pdf =
      ContentPdf("missing.pdf", "BT /F1 12 Tf 10 10 Td (AB) Tj ET", "/Font << /F1 5 0 R >>", {font});
  {
    // Courier is not in the central folder, but its alternative among the system's fonts is:
    // the substitute's own search names Courier as the missing font, and only Courier.
    SetText("SUBSTITUTEFONT", "Courier");
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has("Font <Courier> missing, replaced by <NimbusMonoPS-Regular>")) << log.Text();
    EXPECT_FALSE(log.Has("Font <NoSuchFont> missing")) << log.Text();
    EXPECT_EQ(glyphs->Count("AWidthShow"), 1u);
  }
  {
    // A substitute nobody has, neither the folders nor the system.
    SetText("SUBSTITUTEFONT", "NoSuchSubstitute");
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has("Substitution font <NoSuchSubstitute> can not be found"));
    EXPECT_TRUE(log.Has("Font <NoSuchFont> could not be parsed"));
    EXPECT_EQ(glyphs->Count("AWidthShow"), 0u);
  }
  {
    // Named exactly as the substitute and missing: no replacement, the load fails.
    SetText("SUBSTITUTEFONT", "NoSuchFont");
    Log log(env);
    Run(pdf);
    EXPECT_FALSE(log.Has("replaced by"));
    EXPECT_TRUE(log.Has("Font <NoSuchFont> could not be parsed"));
  }
  {
    SetText("SUBSTITUTEFONT", "NimbusMonoPS-Regular");
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has("Font <NoSuchFont> missing, replaced by <NimbusMonoPS-Regular>"));
    EXPECT_EQ(glyphs->Count("AWidthShow"), 1u);
  }
}

// A name of the alternatives' column (an office program's name of its own font) that neither the
// folders nor the system have stands for its standard font: it is drawn with the font found for
// that standard name, not with the substitute. Names outside the table still get the substitute.
TEST_F(PdfText, AnAlternativesNameStandsForItsStandardFont) {
  const std::pair<const char*, const char*> cases[] = {
      {"ArialMT", "NimbusSans-Regular"},
      {"Arial-BoldMT", "NimbusSans-Bold"},
      {"TimesNewRomanPS-ItalicMT", "NimbusRoman-Italic"},
      {"CourierNewPSMT", "NimbusMonoPS-Regular"},
      {"TimesNewRoman,Bold", "NimbusRoman-Bold"},
  };
  SetText("SUBSTITUTEFONT", "NimbusMonoPS-Regular");
  for (const auto& [name, found] : cases) {
    SCOPED_TRACE(name);
    const std::string font = std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + name +
                             " /FirstChar 65 /LastChar 66 /Widths [600 600] >>";
    const std::string pdf =
        ContentPdf("office.pdf", "BT /F1 12 Tf 10 10 Td (AB) Tj ET", "/Font << /F1 5 0 R >>", {font});
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has(std::string("Font <") + name + "> missing, replaced by <" + found + ">")) << log.Text();
    EXPECT_GT(glyphs->Count("AWidthShow"), 0u);  // the text is shown
  }
}

// The alternatives of the standard fonts: Helvetica missing and an Arial present gives Arial; a
// name outside the table whose substitute Courier is missing gives Courier's CourierNew. The two
// TrueType fonts (made with fontTools) join the test's central font folder before its first
// lookup.
TEST_F(PdfText, StandardFontsFallBackOnTheirAlternatives) {
  const std::string py = Scratch("alternatives.py");
  WriteFile(py, R"(import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
for ps, family, out in [('ArialMT', 'Arial', sys.argv[1]), ('CourierNewPSMT', 'Courier New', sys.argv[2])]:
    fb = FontBuilder(1000, isTTF=True)
    names = ['.notdef'] + ['g%d' % c for c in range(65, 68)]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: 'g%d' % c for c in range(65, 68)})
    glyphs = {}
    for n in names:
        pen = TTGlyphPen(None); pen.moveTo((50, 0)); pen.lineTo((50, 700)); pen.lineTo((450, 700)); pen.closePath()
        glyphs[n] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600, 50) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': family, 'styleName': 'Regular', 'psName': ps})
    fb.setupOS2(); fb.setupPost()
    fb.save(out)
)");
  const std::string central = std::getenv("QX_DATA_FONTS");
  int rc = 0;
  const std::string out = Shell(
      QX_PYTHON3 " " + Quote(py) + " " + Quote(central + "arial.ttf") + " " + Quote(central + "courier.ttf") + " 2>&1",
      &rc);
  ASSERT_EQ(rc, 0) << out;
  const std::string pdf = ContentPdf(
      "alternatives.pdf", "BT /F1 12 Tf 10 100 Td (AB) Tj /F2 12 Tf (C) Tj ET", "/Font << /F1 5 0 R /F2 6 0 R >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [600 600] >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFont /FirstChar 67 /LastChar 67 /Widths [600] >>"});
  SetText("SUBSTITUTEFONT", "Courier");
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-FONTREPL- Font <Helvetica> missing, replaced by <ArialMT>")) << log.Text();
  EXPECT_TRUE(log.Has("-FONTREPL- Font <Courier> missing, replaced by <CourierNewPSMT>")) << log.Text();
  // Only the substitute's search reports it: the page's font is not named a second time.
  EXPECT_FALSE(log.Has("Font <NoSuchFont> missing")) << log.Text();
  EXPECT_EQ(glyphs->Count("AWidthShow"), 2u);
}

TEST_F(PdfText, RenderModesFillStrokeClipAndHide) {
  if (!HaveMutool()) GTEST_SKIP() << "mutool missing";
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 90 "
      "/Widths [278 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 667 667 722 "
      "722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 722 667 944 667 667 "
      "611] >>";
  const std::string pdf = ContentPdf("modes.pdf",
                                     "BT /F1 20 Tf 10 150 Td (ABC) Tj 1 Tr 0 -25 Td (DEF) Tj 2 Tr 0 -25 Td (GHI) Tj "
                                     "3 Tr 0 -25 Td (JKL) Tj ET\n"
                                     "BT 7 Tr /F1 30 Tf 150 100 Td (CLIP) Tj ET 0 0 1 rg 140 90 120 40 re f",
                                     "/Font << /F1 5 0 R >>", {font});
  Log log(env);
  Run(pdf);
  const auto ops = glyphs->Only({"AWidth", "Render", "NZWClip"});
  const std::string stroke = "Render " + std::to_string(ODL_STROKE);
  const std::vector<std::string> want = {"AWidthShow 3",     "AWidthCharPath 3", stroke,
                                         "AWidthShow 3",     "AWidthCharPath 3", stroke,
                                         "AWidthCharPath 4", "NZWClip"};
  // The filled rectangle inside the text clip comes after.
  ASSERT_GE(ops.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  ExpectSameGlyphs(glyphs->glyphs, MutoolGlyphs(pdf));
  EXPECT_EQ(glyphs->State().clipDepth, 0);
  EXPECT_EQ(glyphs->Count("SetFont"), 1u);  // one font all along
}

// Modes 4, 5 and 6 paint as 0, 1 and 2 do and add their glyphs to the clip: the text stays
// visible, as mutool shows it.
TEST_F(PdfText, ClippingModesStillPaint) {
  if (!HaveMutool()) GTEST_SKIP() << "mutool missing";
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 32 /LastChar 90 "
      "/Widths [278 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 667 667 722 "
      "722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 722 667 944 667 667 "
      "611] >>";
  const std::string pdf =
      ContentPdf("clipmodes.pdf",
                 "BT /F1 20 Tf 4 Tr 10 150 Td (ABC) Tj 5 Tr 0 -25 Td (DEF) Tj 6 Tr 0 -25 Td (GHI) Tj "
                 "ET 0 0 1 rg 0 0 200 200 re f",
                 "/Font << /F1 5 0 R >>", {font});
  Log log(env);
  Run(pdf);
  const auto ops = glyphs->Only({"AWidth", "Render", "NZWClip"});
  const std::string stroke = "Render " + std::to_string(ODL_STROKE);
  const std::vector<std::string> want = {
      "AWidthShow 3",     "AWidthCharPath 3", stroke,   "AWidthShow 3", "AWidthCharPath 3", stroke, "AWidthCharPath 3",
      "AWidthCharPath 3", "AWidthCharPath 3", "NZWClip"};
  ASSERT_GE(ops.size(), want.size()) << testing::PrintToString(ops);
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  ExpectSameGlyphsInAnyOrder(glyphs->glyphs, MutoolGlyphs(pdf));
  EXPECT_EQ(glyphs->State().clipDepth, 0);
  // One text object that fills one run and clips with the next: only the clipping run's glyphs
  // make the clip.
  const std::string mixed =
      ContentPdf("mixedclip.pdf", "BT /F1 20 Tf 10 150 Td (AB) Tj 7 Tr (CDE) Tj ET 0 0 1 rg 0 0 200 200 re f",
                 "/Font << /F1 5 0 R >>", {font});
  glyphs->glyphs.clear();
  Run(mixed);
  const auto clipOps = glyphs->Only({"AWidth", "NZWClip"});
  const std::vector<std::string> clipWant = {"AWidthShow 2", "AWidthCharPath 3", "NZWClip"};
  ASSERT_GE(clipOps.size(), clipWant.size()) << testing::PrintToString(clipOps);
  EXPECT_EQ(std::vector<std::string>(clipOps.begin(), clipOps.begin() + 3), clipWant);
  ExpectSameGlyphsInAnyOrder(glyphs->glyphs, MutoolGlyphs(mixed));
}

TEST_F(PdfText, Type3GlyphsArePlayedWhereMuPDFPutsThem) {
  if (!HaveMutool()) GTEST_SKIP() << "mutool missing";
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs 6 0 R /Encoding << /Type /Encoding /Differences [65 /square /tri] >> /FirstChar 65 /LastChar 66 "
      "/Widths [800 1000] >>";
  const std::string procs = "<< /square 7 0 R /tri 8 0 R >>";
  const std::string square = Stream("", "800 0 0 0 750 750 d1 0 0 750 750 re f");
  const std::string tri = Stream("", "1000 0 0 0 750 750 d1 0 0 m 750 0 l 375 750 l f");
  const std::string pdf = ContentPdf("type3.pdf", "BT /T3 24 Tf 20 100 Td 2 Tc (ABAB) Tj 3 Tr (BA) Tj ET",
                                     "/Font << /T3 5 0 R >>", {font, procs, square, tri});
  Run(pdf);
  // One glyph procedure per code, also for the invisible run (Type 3 glyphs are always filled).
  const std::vector<Glyph> theirs = MutoolGlyphs(pdf, true);
  ASSERT_EQ(theirs.size(), 6u);
  // The origins after the page placement are the glyphs' origins.
  ASSERT_EQ(glyphs->xfrmOrigins.size(), 2 * (theirs.size() + 1));
  for (size_t i = 0; i < theirs.size(); ++i) {
    EXPECT_NEAR(glyphs->xfrmOrigins[2 * i + 2], theirs[i].x, 0.01) << i;
    EXPECT_NEAR(glyphs->xfrmOrigins[2 * i + 3], theirs[i].y, 0.01) << i;
  }
  EXPECT_EQ(paths->events.size(), 6u);  // each glyph's own fill
}

// A coloured Type 3 glyph (d0) paints with a colour state of its own walk: its colour and
// colorants are sent in the glyph also when the page painted the same colour just before it.
TEST_F(PdfText, AColouredGlyphSendsItsOwnColour) {
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /square 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /square] >> /FirstChar 65 "
      "/LastChar 65 /Widths [800] >>";
  const std::string square = Stream("", "800 0 d0 0.5 g 0 0 750 750 re f");
  const std::string pdf = ContentPdf("colouredglyph.pdf", "0.5 g 0 0 9 9 re f BT /T3 24 Tf 20 100 Td (AA) Tj ET",
                                     "/Font << /T3 5 0 R >>", {font, square});
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 3u);  // the page's fill and each glyph's
  for (const PathEvent& e : paths->events) EXPECT_EQ(e.colour, "4:50");
  // Once for the page's fill and once in each glyph's walk.
  EXPECT_EQ(paths->Count("DefColorant 4 process Black"), 3u);
  EXPECT_EQ(paths->Only({"SetColor"}).size(), 3u);
}

// A coloured glyph's default spaces come from its font's resources: its DeviceGray fill paints
// in the font's DefaultGray, while the page's own fill stays DeviceGray.
TEST_F(PdfText, AColouredGlyphTakesTheDefaultSpacesOfItsFontsResources) {
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /square 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /square] >> /FirstChar 65 "
      "/LastChar 65 /Widths [800] /Resources << /ColorSpace << /DefaultGray [/Separation /Spot1 /DeviceCMYK "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0.2 0] /N 1 >>] >> >> >>";
  const std::string square = Stream("", "800 0 d0 0.5 g 0 0 750 750 re f");
  Run(ContentPdf("glyphdefaults.pdf", "0.5 g 0 0 9 9 re f BT /T3 24 Tf 20 100 Td (A) Tj ET", "/Font << /T3 5 0 R >>",
                 {font, square}));
  ASSERT_EQ(paths->events.size(), 2u);
  EXPECT_EQ(paths->events[0].colour, "4:50");
  EXPECT_EQ(paths->events[1].inks, (std::map<std::string, double>{{"Spot1", 50}}));
}

// A Type 3 font without resources of its own, shown inside a form: its glyph finds the form
// XObject it draws among the resources of the form that shows it, which the page lacks.
TEST_F(PdfText, AType3GlyphWithoutResourcesUsesThoseOfTheContentThatShowsIt) {
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /sq 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> /FirstChar 65 /LastChar 65 "
      "/Widths [800] >>";
  const std::string form = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /T3 5 0 R >> /XObject << /Sq 8 0 R "
      ">> >>",
      "BT /T3 24 Tf 20 100 Td (A) Tj ET");
  const std::string glyph = Stream("", "800 0 0 0 750 750 d1 /Sq Do");
  const std::string square = Stream("/Type /XObject /Subtype /Form /BBox [0 0 750 750]", "0 0 750 750 re f");
  const std::string pdf = ContentPdf("type3form.pdf", "/X Do", "/XObject << /X 6 0 R >>", {font, form, glyph, square});
  Log log(env);
  Run(pdf);
  EXPECT_FALSE(log.Has("NOASNSUP")) << log.Text();
  size_t fills = 0;
  for (const PathEvent& e : paths->events) fills += e.kind == "fill";
  EXPECT_EQ(fills, 1u);  // the glyph's square
}

TEST_F(PdfText, ACodeWithoutAGlyphIsCutOut) {
  // A TrueType font made with fontTools holding A and C, whose .notdef outline cannot be read
  // (its record claims more contours than it holds), or that holds no glyphs at all.
  const std::string ttf = Scratch("broken.ttf"), py = Scratch("broken.py");
  WriteFile(py, R"(import sys, struct
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0)); pen.closePath()
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(['.notdef', 'A', 'C'])
fb.setupCharacterMap({65: 'A', 67: 'C'})
glyphs = {}
for name in ['.notdef', 'A', 'C']:
    pen = TTGlyphPen(None); box(pen, 50, 0, 450, 700); glyphs[name] = pen.glyph()
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({'.notdef': (500, 50), 'A': (600, 50), 'C': (800, 50)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'Broken', 'styleName': 'Regular', 'psName': 'BrokenNotdef'})
fb.setupOS2(); fb.setupPost()
fb.save(sys.argv[1])
data = bytearray(open(sys.argv[1], 'rb').read())
# The .notdef outline claims more contours than its record holds.
n = struct.unpack('>H', data[4:6])[0]
for i in range(n):
    tag, _, off, length = struct.unpack('>4sIII', data[12 + 16 * i:28 + 16 * i])
    if tag == b'glyf' and sys.argv[2] == 'notdef':
        data[off:off + 2] = struct.pack('>h', 30000)
    if tag == b'maxp' and sys.argv[2] == 'empty':
        data[off + 4:off + 6] = struct.pack('>H', 0)  # no glyphs at all
open(sys.argv[1], 'wb').write(bytes(data))
)");
  auto pdfWith = [&](const std::string& kind) {
    int rc = 0;
    Shell(QX_PYTHON3 " " + Quote(py) + " " + Quote(ttf) + " " + kind + " 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    return ContentPdf(
        kind + ".pdf", "BT /F1 10 Tf 10 100 Td (ABC) Tj /F2 10 Tf (A) Tj ET", "/Font << /F1 5 0 R /F2 8 0 R >>",
        {"<< /Type /Font /Subtype /TrueType /BaseFont /BrokenNotdef /FirstChar 65 /LastChar 67 /Widths [600 700 800] "
         "/Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
         "<< /Type /FontDescriptor /FontName /BrokenNotdef /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
         "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
         Stream("", ReadFile(ttf)),
         "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 65 /LastChar 65 /Widths [667] >>"});
  };
  {
    // B maps to a .notdef with an outline (a box): B stays in A's chunk and is drawn with the
    // box, and the code is reported. (C starts a chunk of its own: B's PDF width, 700, is not the
    // box's 500.)
    Log log(env);
    Run(pdfWith("plain"));
    EXPECT_TRUE(log.Has("Glyph B (character code 66) is missing in font BrokenNotdef")) << log.Text();
    EXPECT_EQ(glyphs->Only({"AWidthShow"}), (std::vector<std::string>{"AWidthShow 2", "AWidthShow 1", "AWidthShow 1"}));
    ASSERT_EQ(glyphs->glyphs.size(), 4u);
    EXPECT_NEAR(glyphs->glyphs[1].x - glyphs->glyphs[0].x, 0.6 * 10, 1e-6);
    EXPECT_NEAR(glyphs->glyphs[2].x - glyphs->glyphs[0].x, (0.6 + 0.7) * 10, 1e-6);
    glyphs->glyphs.clear();
  }
  {
    // B maps to a .notdef whose outline cannot be read (empty): cut out, A and C in two chunks.
    Log log(env);
    Run(pdfWith("notdef"));
    EXPECT_TRUE(log.Has("Glyph B (character code 66) is missing in font BrokenNotdef"));
    EXPECT_FALSE(log.Has("Glyph .notdef is missing"));
    EXPECT_EQ(glyphs->Only({"AWidthShow"}), (std::vector<std::string>{"AWidthShow 1", "AWidthShow 1", "AWidthShow 1"}));
    ASSERT_EQ(glyphs->glyphs.size(), 3u);
    EXPECT_NEAR(glyphs->glyphs[1].x - glyphs->glyphs[0].x, (0.6 + 0.7) * 10, 1e-6);
    EXPECT_NEAR(glyphs->glyphs[2].x - glyphs->glyphs[0].x, (0.6 + 0.7 + 0.8) * 10, 1e-6);
  }
  {
    // A font of no glyphs: no code has any glyph, each is reported and cut out; the next run
    // starts after their PDF widths.
    glyphs->glyphs.clear();
    Log log(env);
    Run(pdfWith("empty"));
    EXPECT_EQ(log.Count("Glyph .notdef is missing in font BrokenNotdef"), 3u);
    EXPECT_EQ(glyphs->Only({"AWidthShow"}), (std::vector<std::string>{"AWidthShow 1"}));
    ASSERT_EQ(glyphs->glyphs.size(), 1u);
    EXPECT_NEAR(glyphs->glyphs[0].x, 10 + (0.6 + 0.7 + 0.8) * 10, 1e-6);
  }
}

TEST_F(PdfText, KnockoutTextIsDrawnInAGroup) {
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 65 /LastChar 67 "
      "/Widths [667 667 722] >>";
  const std::string pdf = ContentPdf("knockout.pdf",
                                     "/G1 gs BT /F1 20 Tf 10 100 Td (ABC) Tj (A) Tj ET /G2 gs BT /F1 20 Tf 10 50 Td "
                                     "(ABC) Tj ET /G1 gs 3 w BT 2 Tr /F1 20 Tf 10 150 Td (AB) Tj ET 0 0 m 50 50 l S",
                                     "/Font << /F1 5 0 R >> /ExtGState << /G1 6 0 R /G2 7 0 R >>",
                                     {font, "<< /TK true /ca 0.5 >>", "<< /TK false /ca 0.5 >>"});
  Run(pdf);
  // A group for each run of more than one character under TK.
  EXPECT_EQ(glyphs->Count("Proc odlduoform"), 2u);
  EXPECT_EQ(glyphs->Count("AWidthShow"), 4u);
  // The stroke parameters sent inside the group are sent again for the path after it.
  EXPECT_EQ(glyphs->Count("SetStrokeParams"), 2u);
}

// A consumer that gives no procedure for the knockout group still gets the text, painted
// without the group, as a filled and stroked path is.
TEST_F(PdfText, KnockoutTextIsDrawnWhenTheConsumerGivesNoGroup) {
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 65 /LastChar 67 "
      "/Widths [667 667 722] >>";
  const std::string pdf =
      ContentPdf("nogroup.pdf", "/G1 gs BT /F1 20 Tf 10 100 Td (ABC) Tj ET",
                 "/Font << /F1 5 0 R >> /ExtGState << /G1 6 0 R >>", {font, "<< /TK true /ca 0.5 >>"});
  glyphs->refuseGroups = true;
  Run(pdf);
  EXPECT_EQ(glyphs->Count("Proc odlduoform"), 1u);
  EXPECT_EQ(glyphs->Count("AWidthShow 3"), 1u);
  EXPECT_NEAR(glyphs->alpha, 0.5, 1e-6);  // painted with its own alpha
}

TEST_F(PdfText, DamagedFontsAndMetricsAreReportedAndTheWalkGoesOn) {
  struct Case {
    std::string name, font, content, message;
  };
  const std::string ok = "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular >>";
  std::vector<Case> cases = {
      {"garbage TrueType",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Bad /FirstChar 65 /LastChar 65 /Widths [500] "
       "/FontDescriptor << /Type /FontDescriptor /FontName /Bad /Flags 32 /FontFile2 6 0 R >> >>",
       "(A) Tj", "Font <Bad> could not be parsed"},
      {"Type 1 without eexec",
       "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor << /Type /FontDescriptor "
       "/FontName /X /Flags 32 /FontFile 6 0 R >> >>",
       "(A) Tj", "has been found externally"},
      {"unknown subtype", "<< /Type /Font /Subtype /Type9 /BaseFont /Odd >>", "(A) Tj",
       "Font <Odd> has unknown font subtype <Type9>"},
      {"widths one short",
       "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 65 /LastChar 67 /Widths [1 2] >>",
       "(ABC) Tj", "has been found externally"},
      {"codes above 255",
       "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /Encoding << /Differences [300 /x 1.5 /y] >> >>",
       "(,) Tj", "Invalid Differences array in font (case 2)"},
      {"a code that is no integer",
       "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /Encoding << /Differences [65.5 /x] >> >>",
       "(A) Tj", "Invalid Differences array in font (case 1)"},
      {"bad ToUnicode", "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /ToUnicode 6 0 R >>", "(A) Tj",
       "Invalid ToUnicode data for font NimbusSans-Regular"},
      {"huge width ranges",
       "<< /Type /Font /Subtype /Type0 /BaseFont /NimbusSans-Regular /Encoding /Identity-H /DescendantFonts [<< "
       "/Type /Font /Subtype /CIDFontType0 /BaseFont /NimbusSans-Regular /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Identity) /Supplement 0 >> /W [0 4294967295 500 -5 [1 2] 10 99999999 3] /W2 [0 2147483647 1 2 3] "
       ">>] >>",
       "<0041> Tj", "NimbusSans-Regular"},
      {"a Type 3 font of hostile numbers",
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0] /CharProcs << /A 7 0 R >> /Encoding << "
       "/Differences [65 /A] >> /FirstChar 2147483647 /LastChar -5 /Widths [1e30] >>",
       "(AAA) Tj", "Type3 font: charstream for id 65 is not known."},
      {"full widths range and short vertical defaults",
       "<< /Type /Font /Subtype /Type0 /BaseFont /NimbusSans-Regular /Encoding /Identity-V /DescendantFonts [<< "
       "/Type /Font /Subtype /CIDFontType0 /BaseFont /NimbusSans-Regular /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Identity) /Supplement 0 >> /W [0 65535 500] /DW2 [1] /W2 [0 [1 2 3 4]] >>] >>",
       "<00410042> Tj", "NimbusSans-Regular"},
      {"missing CMap",
       "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /No-Such-CMap /DescendantFonts [<< /Type /Font "
       "/Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
       ">>] >>",
       "<0041> Tj", "Font <X> could not be parsed"},
  };
  std::string ranges;
  for (int i = 0; i < 400; ++i) ranges += "0 65535 " + std::to_string(i) + " ";
  cases.push_back({"many full ranges",
                   "<< /Type /Font /Subtype /Type0 /BaseFont /NimbusSans-Regular /Encoding /Identity-H "
                   "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NimbusSans-Regular "
                   "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /W [" +
                       ranges + "] /W2 [" + ranges + "] >>] >>",
                   "<0041> Tj", "NimbusSans-Regular"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf =
        ContentPdf("bad.pdf", "BT /F1 12 Tf 10 10 Td " + c.content + " ET BT /F2 12 Tf 10 40 Td (A) Tj ET",
                   "/Font << /F1 5 0 R /F2 7 0 R >>", {c.font, Stream("", "garbage bytes, not a font"), ok});
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
    // The text after it is drawn.
    EXPECT_GE(glyphs->Count("AWidthShow"), 1u);
    EXPECT_EQ(glyphs->GstateDepth(), depthBefore);
  }
}

namespace {

// The decoded font program a PDF embeds under the key (FontFile2, FontFile3).
std::string EmbeddedProgram(const std::string& pdf, const std::string& key) {
  const std::string qdf = pdf + ".qdf";
  Shell("qpdf --qdf --object-streams=disable " + Quote(pdf) + " " + Quote(qdf));
  const std::string text = ReadFile(qdf);
  const size_t at = text.find("/" + key + " ");
  if (at == std::string::npos) return std::string();
  const int object = std::atoi(text.c_str() + at + key.size() + 2);
  return Shell("qpdf --show-object=" + std::to_string(object) + " --filtered-stream-data " + Quote(qdf));
}

}  // namespace

TEST_F(PdfText, CompositeWidthsAndVerticalMetricsPlaceGlyphsAsMuPDFDoes) {
  if (!HaveMutool()) GTEST_SKIP() << "mutool missing";
  const std::string source = Python("cidsource", R"(
import sys, cairo
s = cairo.PDFSurface(sys.argv[1], 300, 200); cr = cairo.Context(s)
cr.select_font_face('Noto Sans CJK JP'); cr.set_font_size(16); cr.move_to(20, 50)
cr.show_text('日本語のテキスト ABC縦横')
s.finish()
)");
  const std::string program = EmbeddedProgram(source, "FontFile3");
  ASSERT_GT(program.size(), 1000u);
  struct Case {
    std::string name, encoding, metrics, text, spacing = "0.5 Tc";
  };
  // A CMap of two-byte codes where <0020> is a glyph's code too: it gets no word spacing.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Spaced def /CMapType 1 def "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "3 begincidchar <0020> 1 <0001> 2 <0002> 3 endcidchar endcmap CMapName currentdict /CMap defineresource pop "
      "end end";
  const std::vector<Case> cases = {
      {"widths", "/Identity-H", "/DW 1000 /W [1 [500 600] 10 20 700]", "<000100020003000A000B00140015>"},
      {"vertical", "/Identity-V", "/DW 900 /DW2 [860 -950] /W2 [5 [-1000 250 880 -900 260 870] 8 9 -800 300 700]",
       "<00010005000600070008000900020003>"},
      {"wordspacing", "9 0 R", "/DW 600", "<00010020000200200001>", "0.5 Tc 40 Tw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = ContentPdf(
        c.name + ".pdf", "BT /F1 12 Tf 30 150 Td " + c.spacing + " " + c.text + " Tj ET", "/Font << /F1 5 0 R >>",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Noto /Encoding " + c.encoding + " /DescendantFonts [6 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Noto /CIDSystemInfo << /Registry (Adobe) /Ordering "
         "(Identity) /Supplement 0 >> /FontDescriptor 7 0 R " +
             c.metrics + " >>",
         "<< /Type /FontDescriptor /FontName /Noto /Flags 4 /FontBBox [-1000 -1000 3000 3000] /ItalicAngle 0 "
         "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 /FontFile3 8 0 R >>",
         Stream("/Subtype /CIDFontType0C", program),
         Stream("/Type /CMap /CMapName /Spaced /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
                ">>",
                cmap)});
    Log log(env);
    glyphs->glyphs.clear();
    Run(pdf);
    const std::vector<Glyph> theirs = MutoolGlyphs(pdf);
    ExpectSameGlyphs(glyphs->glyphs, theirs, false);
    if (c.name == "wordspacing") {
      // Five glyphs 0.6 em + Tc apart: the codes <0020> move by no word spacing.
      ASSERT_EQ(theirs.size(), 5u) << log.Text();
      EXPECT_NEAR(theirs[4].x - theirs[0].x, 4 * (0.6 * 12 + 0.5), 0.01);
    }
  }
}

TEST_F(PdfText, DifferencesFontChangesAndTextClipsThatFail) {
  const std::string sans =
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 44 /LastChar 66 "
      "/Widths [278 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 667 667] /Encoding << /Differences "
      "[/a /b 65 /B /A 300 /A] >> >>";
  const std::string mono = "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusMonoPS-Regular >>";
  const std::string bad = "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFont >>";
  {
    // Leading names are ignored, 65 and 66 swap, 300 wraps to 44; a font change sends SetFont,
    // the same font again in a row does not.
    const std::string pdf =
        ContentPdf("differences.pdf", "BT /F1 12 Tf 10 100 Td (AB,) Tj (A) Tj /F2 12 Tf (A) Tj /F1 12 Tf (A) Tj ET",
                   "/Font << /F1 5 0 R /F2 6 0 R >>", {sans, mono});
    SetText("SUBSTITUTEFONT", "NoSuchFont");
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has("Invalid Differences array in font (case 2)"));
    std::vector<std::string> unicode;
    for (const Glyph& g : glyphs->glyphs) unicode.push_back(g.unicode);
    EXPECT_EQ(unicode, (std::vector<std::string>{"B", "A", "A", "B", "A", "B"}));
    EXPECT_EQ(glyphs->Count("SetFont"), 3u);
  }
  {
    // A text clip whose font fails: nothing to clip with clips everything away; outlines of
    // another run that were added are dropped.
    const std::string pdf = ContentPdf("badclip.pdf",
                                       "q BT 7 Tr /F3 12 Tf 10 10 Td (A) Tj ET 0 0 50 50 re f Q "
                                       "q BT 7 Tr /F1 12 Tf 10 10 Td (A) Tj /F3 12 Tf (A) Tj ET 0 0 60 60 re f Q "
                                       "0 0 70 70 re f",
                                       "/Font << /F1 5 0 R /F3 6 0 R >>", {sans, bad});
    glyphs->events.clear();
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has("Font <NoSuchFont> could not be parsed"));
    EXPECT_EQ(log.Count("could not be parsed"), 1u);  // a failed font is not tried again
    EXPECT_EQ(glyphs->Count("Render " + std::to_string(ODL_NO_RENDER)), 1u);
    ASSERT_EQ(glyphs->events.size(), 1u);  // only the last rectangle
    EXPECT_NEAR(glyphs->events[0].points[2], 70, 1e-6);
    EXPECT_EQ(glyphs->State().clipDepth, 0);
  }
}

TEST_F(PdfText, SubstitutesOfCompositeFontsMustHaveTheirCharacterCollection) {
  // A font folder of a CID-keyed OpenType font (Noto Sans CJK, collection Adobe-Identity-0).
  ODL_ObjectRelease(producer);
  const std::string dir = Scratch("cjkfonts/");
  std::error_code ec;
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                  dir + "NotoSansCJK-Regular.ttc", ec);
  // And a TrueType font, whose program declares no character collection.
  std::filesystem::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir + "DejaVuSans.ttf", ec);
  const std::string saved = std::getenv("QX_DATA_FONTS");
  setenv("QX_DATA_FONTS", dir.c_str(), 1);
  producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
  const int32_t none = 0;
  producer->SetOption("SCREEN", &none, ODL_TYPE_INT);
  SetText("SUBSTITUTEFONTJ", "NotoSansCJKjp-Regular");
  auto pdfFor = [&](const std::string& name, const std::string& ordering, int supplement) {
    return ContentPdf(name + ".pdf", "BT /F1 12 Tf 10 100 Td <00010002> Tj ET", "/Font << /F1 5 0 R >>",
                      {"<< /Type /Font /Subtype /Type0 /BaseFont /Missing /Encoding /Identity-H /DescendantFonts [<< "
                       "/Type /Font /Subtype /CIDFontType0 /BaseFont /Missing /CIDSystemInfo << /Registry (Adobe) "
                       "/Ordering (" +
                       ordering + ") /Supplement " + std::to_string(supplement) + " >> >>] >>"});
  };
  {
    Log log(env);
    Run(pdfFor("japan", "Japan1", 6));
    EXPECT_TRUE(
        log.Has("Substitution font <NotoSansCJKjp-Regular> can not be used for missing font <Missing> as they "
                "have an incompatible character collection (Adobe-Identity-0 vs Adobe-Japan1-6)"))
        << log.Text();
    EXPECT_EQ(glyphs->Count("AWidthShow"), 0u);
  }
  {
    Log log(env);
    Run(pdfFor("identity", "Identity", 1));
    EXPECT_TRUE(
        log.Has("Substitution font <NotoSansCJKjp-Regular> has not all required number of characters to be "
                "used for missing font <Missing>"));
    EXPECT_TRUE(log.Has("Font <Missing> missing, replaced by <NotoSansCJKjp-Regular>"));
    EXPECT_GE(glyphs->Count("AWidthShow"), 1u);
  }
  {
    // A TrueType substitute is asked for its collection too; without one it is refused.
    SetText("SUBSTITUTEFONTJ", "DejaVuSans");
    Log log(env);
    Run(pdfFor("truetype", "Identity", 0));
    EXPECT_FALSE(log.Has("-FONTFAILEDREPL-")) << log.Text();  // it is found
    EXPECT_FALSE(log.Has("replaced by <DejaVuSans>")) << log.Text();
    EXPECT_FALSE(log.Has("-BADFONTREPL1-"));
    EXPECT_EQ(glyphs->Count("AWidthShow"), 0u);
  }
  ODL_ObjectRelease(producer);
  setenv("QX_DATA_FONTS", saved.c_str(), 1);
  producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
}

TEST_F(PdfText, ChunksEndWhereTheProgramDriftsFromThePdfWidths) {
  auto pdfWith = [&](const std::string& name, const std::string& widths) {
    return ContentPdf(name + ".pdf", "BT /F1 10 Tf 10 100 Td (ABCA) Tj ET", "/Font << /F1 5 0 R >>",
                      {"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 65 /LastChar 67 "
                       "/Widths [" +
                       widths + "] >>"});
  };
  {
    // The PDF widths are the program's: one chunk.
    Run(pdfWith("same", "667 667 722"));
    EXPECT_EQ(glyphs->Only({"AWidthShow"}), (std::vector<std::string>{"AWidthShow 4"}));
  }
  {
    // B's PDF width 10 thousandths below the program's advance: the chunk ends after B and the
    // next one starts where the PDF widths put C.
    glyphs->glyphs.clear();
    Run(pdfWith("drift", "667 657 722"));
    EXPECT_EQ(glyphs->Only({"AWidthShow"}), (std::vector<std::string>{"AWidthShow 2", "AWidthShow 2"}));
    ASSERT_EQ(glyphs->glyphs.size(), 4u);
    EXPECT_NEAR(glyphs->glyphs[2].x, 10 + (0.667 + 0.657) * 10, 1e-9);
    EXPECT_NEAR(glyphs->glyphs[3].x, 10 + (0.667 + 0.657 + 0.722) * 10, 1e-9);
  }
}

// A code the encoding gives no glyph name and the font no glyph is reported by its number (by its
// glyph name when the encoding has one); a job that uses its XMP ticket reports neither.
TEST_F(PdfText, MissingGlyphsAreReportedUnlessTheJobUsesItsTicket) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular >>";
  const std::string content = "BT /F1 12 Tf 10 10 Td <014101> Tj ET";
  {
    Log log(env);
    Run(ContentPdf("noglyph.pdf", content, "/Font << /F1 5 0 R >>", {font}));
    EXPECT_EQ(log.Count("-NOGLYPH1- Character code 1 is missing in font NimbusSans-Regular"), 2u) << log.Text();
    EXPECT_FALSE(log.Has("Character code 65")) << log.Text();
    EXPECT_GT(glyphs->Count("AWidthShow"), 0u);  // A is shown
  }
  XMPJobMeta ticket;
  ASSERT_TRUE(ticket.WriteVersion(202));
  XMPInk ink;
  ink.name = "Gold";
  ink.type = "spot";
  ink.attribute = "normal";
  ASSERT_TRUE(ticket.WriteInks({ink}, true));
  const std::string pdf = WritePdf(
      "noglyphticket.pdf",
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
       "/ColorSpace << /G 6 0 R >> >> >>",
       Stream("", "/G cs 1 scn " + content), font,
       "[/Separation /Copper /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>]",
       Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString())});
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-INKNOTFOUND- Ink <Copper>")) << log.Text();  // the ticket is in use
  EXPECT_FALSE(log.Has("NOGLYPH")) << log.Text();
  EXPECT_GT(glyphs->Count("AWidthShow"), 0u);
}
