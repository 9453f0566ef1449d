// The base consumer against MuPDF: PostScript pages made into PDF by Ghostscript's pdfwrite (and
// a page of DejaVuSans text written by reportlab) are traced by `mutool trace`; a producer of the
// test replays each traced path as stream operations, and the consumer's path box must equal
// the box of the traced points, and text shown with the same strings, widths and font files
// must put every glyph where MuPDF put it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"
#include "foundation/GPathName.h"
#include "odl/odl_keys.h"
#include "odl_test_support.h"

#include "odl_mutool_support.h"

using namespace odl_mutool;

TEST(OdlMutool, PathBoxesEqualTheBoxesOfMuPDFsTrace) {
  if (!Have("gs") || !Have("mutool")) GTEST_SKIP() << "Ghostscript or mutool missing";
  const std::string pdf = PdfOf("paths");
  ASSERT_FALSE(pdf.empty());
  const std::vector<Element> trace = ParseTrace(Shell("mutool trace '" + pdf + "' 2>/dev/null"));
  double pageSize = 0;
  ODL_TBase* consumer = ODL_ConsumerAddRef(new ODL_TBase(nullptr));
  int paths = 0, curves = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    const Element& e = trace[i];
    if (e.tag == "page" && !e.closing) {
      const std::vector<double> box = e.Nums("mediabox");
      ASSERT_EQ(box.size(), 4u);
      pageSize = std::max(box[2] - box[0], box[3] - box[1]);
    }
    if (!IsPathTag(e.tag) || e.closing) continue;
    const std::vector<double> m = e.Nums("transform");
    ASSERT_EQ(m.size(), 6u);
    consumer->SetMatrix(m.data());
    ASSERT_GE(consumer->ObjectLineart(0, 0, 0, nullptr), 0);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    auto point = [&](double x, double y) {
      const double dx = m[0] * x + m[2] * y + m[4], dy = m[1] * x + m[3] * y + m[5];
      lo[0] = std::min(lo[0], dx);
      hi[0] = std::max(hi[0], dx);
      lo[1] = std::min(lo[1], dy);
      hi[1] = std::max(hi[1], dy);
    };
    for (++i; i < trace.size() && !(trace[i].closing && trace[i].tag == e.tag); ++i) {
      const Element& s = trace[i];
      if (s.tag == "moveto") {
        consumer->Moveto(s.Num("x"), s.Num("y"));
        point(s.Num("x"), s.Num("y"));
      } else if (s.tag == "lineto") {
        consumer->Lineto(s.Num("x"), s.Num("y"));
        point(s.Num("x"), s.Num("y"));
      } else if (s.tag == "curveto") {
        consumer->Curveto(s.Num("x1"), s.Num("y1"), s.Num("x2"), s.Num("y2"), s.Num("x3"), s.Num("y3"));
        point(s.Num("x1"), s.Num("y1"));
        point(s.Num("x2"), s.Num("y2"));
        point(s.Num("x3"), s.Num("y3"));
        ++curves;
      } else if (s.tag == "closepath") {
        consumer->ClosePath();
      }
    }
    const double* box = consumer->GetPathBBox();
    const double tolerance = 1e-6 * pageSize;
    EXPECT_NEAR(box[0], lo[0], tolerance) << e.tag << " " << paths;
    EXPECT_NEAR(box[1], lo[1], tolerance) << e.tag << " " << paths;
    EXPECT_NEAR(box[2], hi[0], tolerance) << e.tag << " " << paths;
    EXPECT_NEAR(box[3], hi[1], tolerance) << e.tag << " " << paths;
    consumer->Render(ODL_NO_RENDER);
    ++paths;
  }
  EXPECT_GE(paths, 6);  // two fills, two clips, the clipped fill, two strokes
  EXPECT_GE(curves, 5);
  ODL_ConsumerRelease(consumer);
}

namespace {

// A consumer that notes the origin of every glyph object it is given.
class Origins : public ODL_TBase {
 public:
  Origins() : ODL_TBase(nullptr) {}
  const char* ClassName() const override { return "Origins"; }
  std::vector<std::pair<double, double>> origins;
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* h) override {
    ODL_TBase::ObjectLineart(id, x, y, h);
    origins.push_back({x, y});
    return id == 0 ? ++next_ : static_cast<int32_t>(id);
  }

 private:
  int32_t next_ = 0;
};

struct Shown {
  std::string text;
  double ax, ay, cx, cy;  // in user space, as the page gives them
  char character;
};

// Replays the strings in order against the glyphs of the trace (one glyph per byte): each string
// starts at its first traced glyph under the traced text matrix, and every glyph with an outline
// must land where the trace has it. MuPDF keeps a font's widths in whole 1/1000 em: for a font
// whose advances are not whole thousandths (DejaVu's em is 2048 units) each step between glyphs
// may differ by that rounding, so with roundedWidths the steps are compared within it instead.
void CompareGlyphs(const std::string& fontPath, const std::vector<Element>& trace, const std::vector<Shown>& shown,
                   bool roundedWidths = false) {
  GFInitialize();
  {
    GPathName p;
    p.SetFileSystemPath(fontPath);
    GFFont font(p);
    std::vector<const Element*> glyphs;
    std::vector<std::vector<double>> matrices;
    std::vector<double> trm;
    for (const Element& e : trace) {
      if (e.tag == "span" && !e.closing) trm = e.Nums("trm");
      if (e.tag == "g") {
        glyphs.push_back(&e);
        matrices.push_back(trm);
      }
    }
    size_t at = 0;
    for (const Shown& s : shown) {
      ASSERT_LE(at + s.text.size(), glyphs.size()) << s.text;
      const std::vector<double>& t = matrices[at];
      ASSERT_EQ(t.size(), 4u);
      const double m[6] = {t[0], t[1], t[2], t[3], glyphs[at]->Num("x"), glyphs[at]->Num("y")};
      // The adjustments are user-space distances; the stream adds them in text space.
      const double det = t[0] * t[3] - t[1] * t[2];
      auto toText = [&](double x, double y, double* u, double* v) {
        *u = (t[3] * x - t[2] * y) / det;
        *v = (-t[1] * x + t[0] * y) / det;
      };
      double ax, ay, cx, cy;
      toText(s.ax, s.ay, &ax, &ay);
      toText(s.cx, s.cy, &cx, &cy);
      Origins* c = new Origins();
      ODL_ConsumerAddRef(c);
      const int32_t on = 1;
      c->Option("TEXTCONT", &on, ODL_TYPE_BOOLEAN);
      c->JobStructure(ODL_BEGINJOB, nullptr, 0);
      c->SetFont(&font);
      c->AWidthShow(reinterpret_cast<const uint8_t*>(s.text.data()), static_cast<int32_t>(s.text.size()), ax, ay, cx,
                    cy, {static_cast<uint32_t>(static_cast<unsigned char>(s.character)), 1}, m);
      size_t k = 0, previous = 0;
      const double em = std::hypot(t[0], t[1]);
      for (size_t i = 0; i < s.text.size(); ++i) {
        const Element& g = *glyphs[at + i];
        if (s.text[i] == ' ') continue;  // no outline, no object
        ASSERT_LT(k, c->origins.size()) << s.text;
        if (!roundedWidths || k == 0) {
          EXPECT_NEAR(c->origins[k].first, g.Num("x"), 1e-3) << s.text << " glyph " << i;
          EXPECT_NEAR(c->origins[k].second, g.Num("y"), 1e-3) << s.text << " glyph " << i;
        } else {
          const Element& h = *glyphs[at + previous];
          const double rounding = 1e-3 + static_cast<double>(i - previous) * 0.5e-3 * em;
          EXPECT_NEAR(c->origins[k].first - c->origins[k - 1].first, g.Num("x") - h.Num("x"), rounding)
              << s.text << " glyph " << i;
          EXPECT_NEAR(c->origins[k].second - c->origins[k - 1].second, g.Num("y") - h.Num("y"), rounding)
              << s.text << " glyph " << i;
        }
        previous = i;
        ++k;
      }
      EXPECT_EQ(k, c->origins.size()) << s.text;
      c->JobStructure(ODL_ENDJOB, nullptr, 0);
      ODL_ConsumerRelease(c);
      at += s.text.size();
    }
    EXPECT_EQ(at, glyphs.size());
  }
  GFTerminate();
}

}  // namespace

TEST(OdlMutool, GlyphOriginsOfShowAshowAndAwidthshowEqualMuPDFs) {
  if (!Have("gs") || !Have("mutool")) GTEST_SKIP() << "Ghostscript or mutool missing";
  const std::string pdf = PdfOf("text");
  ASSERT_FALSE(pdf.empty());
  const std::vector<Element> trace = ParseTrace(Shell("mutool trace '" + pdf + "' 2>/dev/null"));
  CompareGlyphs("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", trace,
                {{"Plain show AVAW", 0, 0, 0, 0, 0},
                 {"ashow spaced", 2, 0, 0, 0, 0},
                 {"awidth show of words", 1.5, 0.5, 4, 0, ' '},
                 {"Slanted Quiz", 0, 0, 0, 0, 0}});
}

TEST(OdlMutool, GlyphOriginsOfDejaVuTextEqualMuPDFs) {
  if (!Have("mutool") || std::system(QX_PYTHON3 " -c 'import reportlab' 2>/dev/null") != 0)
    GTEST_SKIP() << "mutool or reportlab missing";
  const std::string script = Tmp("dejavu_page.py"), pdf = Tmp("dejavu.pdf");
  std::ofstream(script) << "import sys\n"
                           "from reportlab.pdfgen import canvas\n"
                           "from reportlab.pdfbase import pdfmetrics\n"
                           "from reportlab.pdfbase.ttfonts import TTFont\n"
                           "pdfmetrics.registerFont(TTFont('DejaVuSans', "
                           "'/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))\n"
                           "c = canvas.Canvas(sys.argv[1], pagesize=(400, 200))\n"
                           "t = c.beginText(30, 150)\n"
                           "t.setFont('DejaVuSans', 16)\n"
                           "t.textOut('Kerning of Typo')\n"
                           "t.setCharSpace(1.5)\n"
                           "t.setTextOrigin(30, 100)\n"
                           "t.textOut('spaced words')\n"
                           "c.drawText(t)\n"
                           "c.save()\n";
  ASSERT_EQ(std::system((QX_PYTHON3 " '" + script + "' '" + pdf + "'").c_str()), 0);
  const std::vector<Element> trace = ParseTrace(Shell("mutool trace '" + pdf + "' 2>/dev/null"));
  CompareGlyphs("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", trace,
                {{"Kerning of Typo", 0, 0, 0, 0, 0}, {"spaced words", 1.5, 0, 0, 0, 0}}, true);
}
