// The builder's text handler: shown text as kernel text objects (glyph codes and positions in
// a font of the kernel's font database under one matrix), the slant, mirroring and glyph-unit
// rules as tables, the fall-back to glyph outlines, and the record context of the native mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "containers/darray.h"
#include "document/grsread.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "document/kmessage.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"
#include "fontformats/GFFont.h"
#include "foundation/GPathName.h"
#include "libgro/grofio.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "model/libobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "builder_kernel_test.h"
#include "odlquorpdf_text.h"

namespace {

const char* const kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

GFFont OpenFont(const std::string& path) {
  GPathName p;
  p.SetFileSystemPath(path);
  return GFFont(p);
}

// The text objects under o, at any depth, in order.
void Texts(OBJ* o, std::vector<OBJ*>* out) {
  for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) {
    if (OBJ_is_textobj(c)) out->push_back(c);
    Texts(c, out);
  }
}

class TextHandlerTest : public BuilderPageTest {
 protected:
  TextHandlerTest() : BuilderPageTest("odlquorpdf-text", true) {}
  void SetUp() override {
    BuilderPageTest::SetUp();
    font = OpenFont(kNimbus);
    if (font.IsEmpty()) GTEST_SKIP() << "URW fonts missing";
    b->SetFont(&font);
    text = b->TextHandler();
    ASSERT_NE(text, nullptr);
    text->Setup(0, 1);
  }
  void TearDown() override {
    for (OBJ* o : made) OBJ_delete(&o);
    // The font goes before the kernel closes the font library.
    EndBuilderJob(job);
    font = GFFont();
    other = GFFont();
    BuilderPageTest::TearDown();
  }
  OBJ* Make(const std::string& s, const double m[6], double ax = 0, double ay = 0, double cx = 0, double cy = 0,
            uint32_t chosen = 0) {
    OBJ* o = text->MakeText(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()), ax, ay, cx, cy,
                            ODL_CharCode{chosen, 1}, m);
    if (o) made.push_back(o);
    return o;
  }
  GFFont font, other;
  ODLQUORPDF_TextHandler* text = nullptr;
  std::vector<OBJ*> made;
};

TEST_F(TextHandlerTest, GlyphsTakeCodesPositionsAndTheFontOfTheDatabase) {
  const double m[6] = {12, 0, 0, 12, 100, 200};
  OBJ* o = Make("AVA", m, 0.5, 0, 0, 0);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(CTXT_item_count(o), 3);
  const int32_t number = text->CurrentFontNumber();
  ASSERT_GT(number, 0);
  FontInfo info{};
  ASSERT_EQ(fontdb_getFontInfo(number, &info), 0);
  EXPECT_STREQ(info.postScriptName, "NimbusSans-Regular");
  // o = 7200 / 72 = 100 units per point; the advance is the glyph width plus ax times the size.
  auto width = [this](const char* name) {
    int32_t index = 0;
    EXPECT_TRUE(font.GetGlyphIndexByName(GBuffer(name), 0, index));
    return font.GetGlyph(index).GetWidth();
  };
  const double widthA = width("A"), widthV = width("V");
  const double xs[3] = {0, widthA * 12 / 1000 + 6, (widthA + widthV) * 12 / 1000 + 12};
  for (int i = 0; i < 3; ++i) {
    const TXT_ITEM* item = CTXT_item(o, i);
    EXPECT_EQ(item->font, number);
    EXPECT_EQ(item->code, static_cast<int32_t>("AVA"[i]));
    EXPECT_EQ(item->index, i);
    EXPECT_EQ(item->v, 0);
    EXPECT_EQ(item->h, static_cast<int32_t>(std::round(xs[i] * 100))) << i;
    EXPECT_EQ(item->vs, 1200);
    EXPECT_EQ(item->hs, 1200);
    EXPECT_EQ(item->sl, 0.0f);
  }
  // The matrix: the unit axes of the text, then the current matrix, divided by o.
  const double* C = b->GetMatrix();
  const LWQ_TMatrix& k = CTXT_of(o)->matrix;
  EXPECT_NEAR(k.a, C[0] / 100, 1e-12);
  EXPECT_NEAR(k.d, -C[3] / 100, 1e-12);
  EXPECT_NEAR(k.tx, 100 * C[0] + 200 * C[2] + C[4], 1e-9);
  EXPECT_NEAR(k.ty, 100 * C[1] + 200 * C[3] + C[5], 1e-9);
  EXPECT_EQ(CTXT_of(o)->spacing_present, 1);
  EXPECT_FLOAT_EQ(CTXT_of(o)->spacing[0], 0.5f);
  // The kernel draws the glyphs from the font number: one outline per glyph.
  OBJ* outlines = CTXT_to_outlines(o);
  ASSERT_NE(outlines, nullptr);
  int n = 0;
  for (OBJ* c = outlines->first_child; c; c = c->next) ++n;
  EXPECT_EQ(n, 3);
  OBJ_delete(&outlines);
}

TEST_F(TextHandlerTest, SlantMirroringAndGlyphUnitsAsTheRulesSay) {
  struct Case {
    const char* what;
    double angleDeg;  // between the axes
    double size;
    double resolution;
    double m0;  // sign of the x axis
    double m3;  // sign of the y axis
    float slant;
    int32_t unitsPerPoint;
    bool mirrored;
  };
  const Case cases[] = {
      {"89.6 degrees round to no slant", 89.6, 10, 7200, 1, 1, 0, 100, false},
      {"89.4 degrees give one degree", 89.4, 10, 7200, 1, 1, 1, 100, false},
      {"exact right angle", 90, 10, 7200, 1, 1, 0, 100, false},
      {"size 8 at resolution 72", 90, 8, 72, 1, 1, 0, 1000, false},
      {"size 50 at resolution 72", 90, 50, 72, 1, 1, 0, 100, false},
      {"size 200 at resolution 72", 90, 200, 72, 1, 1, 0, 1, false},
      {"mirrored with the x axis to the right", 90, 10, 7200, 1, -1, 0, 100, true},
      {"mirrored with the x axis to the left", 90, 10, 7200, -1, 1, 0, 100, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    text->SetResolution(k.resolution);
    const double r = k.angleDeg * M_PI / 180;
    const double m[6] = {k.m0 * k.size, 0, k.size * std::cos(r), k.m3 * k.size * std::sin(r), 0, 0};
    OBJ* o = Make("H", m, 0, 0.25, 0, 0.5, 'H');
    ASSERT_NE(o, nullptr);
    const TXT_ITEM* item = CTXT_item(o, 0);
    EXPECT_EQ(item->sl, k.slant);
    EXPECT_EQ(item->hs, static_cast<int32_t>(std::lround(k.size * k.unitsPerPoint)));
    // The matrix divides by the units: its x axis has length 1 / o in the current matrix.
    const LWQ_TMatrix& t = CTXT_of(o)->matrix;
    const double* C = b->GetMatrix();
    EXPECT_NEAR(std::hypot(t.a, t.b) * k.unitsPerPoint, std::hypot(C[0], C[1]), 1e-9);
    // Mirrored with the x axis to the right: the vertical spacings change sign.
    const float ay = CTXT_of(o)->spacing[1], cy = CTXT_of(o)->spacing[3];
    EXPECT_EQ(ay, k.mirrored && k.m0 > 0 ? -0.25f : 0.25f);
    EXPECT_EQ(cy, k.mirrored && k.m0 > 0 ? -0.5f : 0.5f);
    // The v axis is the x axis turned clockwise, or anticlockwise when mirrored: in the
    // stream's space (before the current matrix) that is (b, -a) or (-b, a).
    const double det = t.a * t.d - t.b * t.c, detC = C[0] * C[3] - C[1] * C[2];
    EXPECT_EQ(det * detC < 0, !k.mirrored);
  }
  text->SetResolution(7200);
}

TEST_F(TextHandlerTest, TrailingSpacesAndStringsOfSpaces) {
  const double m[6] = {10, 0, 0, 10, 0, 0};
  OBJ* o = Make("ab ", m);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(CTXT_item_count(o), 2);
  o = Make("a b", m);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(CTXT_item_count(o), 3);
  EXPECT_EQ(Make(" ", m), nullptr);
  EXPECT_EQ(Make("", m), nullptr);
}

TEST_F(TextHandlerTest, ShownTextBecomesOnePaintedTextObjectOfThePage) {
  const double m[6] = {10, 0, 0, 10, 50, 700};
  b->AWidthShow(reinterpret_cast<const uint8_t*>("Text"), 4, 0, 0, 0, 0, ODL_CharCode{0, 1}, m);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  std::vector<OBJ*> texts;
  Texts(KRN_current_document(), &texts);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(CTXT_item_count(texts[0]), 4);
  EXPECT_NE(OBJ_find_attribute(texts[0], &ATTR_is_fillpaint), nullptr);
  std::vector<TXT_ITEM> items;
  for (int i = 0; i < CTXT_item_count(texts[0]); ++i) items.push_back(*CTXT_item(texts[0], i));
  // The native save keeps the text: codes, positions, sizes and the font.
  const std::string file = Path("text.grs");
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  texts.clear();
  Texts(KRN_current_document(), &texts);
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(CTXT_item_count(texts[0]), 4);
  for (int i = 0; i < 4; ++i) {
    const TXT_ITEM* loaded = CTXT_item(texts[0], i);
    EXPECT_EQ(loaded->code, items[size_t(i)].code);
    EXPECT_EQ(loaded->h, items[size_t(i)].h);
    EXPECT_EQ(loaded->v, items[size_t(i)].v);
    EXPECT_EQ(loaded->hs, items[size_t(i)].hs);
    FontInfo info{};
    ASSERT_EQ(fontdb_getFontInfo(loaded->font, &info), 0);
    EXPECT_STREQ(info.postScriptName, "NimbusSans-Regular");
  }
}

TEST_F(TextHandlerTest, OutlinesWithOutlineTextOrAPatternColour) {
  const double m[6] = {10, 0, 0, 10, 50, 700};
  text->Setup(1, 1);
  b->AWidthShow(reinterpret_cast<const uint8_t*>("Te"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, m);
  text->Setup(0, 1);
  b->SetProcColor(7);
  b->AWidthShow(reinterpret_cast<const uint8_t*>("Te"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, m);
  b->SetProcColor(0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  std::vector<OBJ*> texts;
  Texts(KRN_current_document(), &texts);
  EXPECT_TRUE(texts.empty());
}

// The outlines of shown text carry the mark of text outlines with the text's em size in points
// (so that they are rendered as glyphs); a path drawn after them does not.
TEST_F(TextHandlerTest, OutlinesOfShownTextAreMarkedAsText) {
  const double m[6] = {10, 0, 0, 10, 50, 700};
  text->Setup(1, 1);
  b->AWidthShow(reinterpret_cast<const uint8_t*>("Te"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, m);
  b->ObjectLineart(0, 0, 0, nullptr);
  b->Moveto(100, 100);
  b->Lineto(200, 100);
  b->Lineto(200, 200);
  b->ClosePath();
  b->Render(ODL_NZW_FILL);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  std::vector<OBJ*> paths;
  std::vector<OBJ*> pending{DOC_get_current_page(KRN_current_document())};
  while (!pending.empty()) {
    OBJ* o = pending.back();
    pending.pop_back();
    if (!o) continue;
    if (OBJ_is_cntobj(o) || OBJ_is_refobj(o))
      paths.push_back(o);
    else
      for (OBJ* c = o->first_child; c; c = c->next) pending.push_back(c);
  }
  int glyphs = 0, others = 0;
  for (OBJ* o : paths) {
    if (!CTXT_is_text_outline(o)) {
      ++others;
      continue;
    }
    ++glyphs;
    OBJ* contours = OBJ_is_refobj(o) ? LIBDEF_of(REFOBJ_of(o)->definition)->contents : o;
    const TAG* tag = TAG_find(contours, "quortext", "contourizedtext");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->value.integer, 10 | (7200 << 16));
  }
  EXPECT_EQ(glyphs, 1);  // without a glyph cache the run is one path
  EXPECT_EQ(others, 1);
}

namespace {
int gReleased = 0;  // contour objects released
void OnRelease(void* record) {
  if (OBJ_is_cntobj(record)) ++gReleased;
}
}  // namespace

// A run drawn as one path (no glyph cache) is painted once and its identifier flushed right
// after: the path goes into the page itself, with its glyph origins and its text mark, and no
// stored path is made and released on the way (no contour object is released). A path drawn without that promise is
// still kept for re-use and the page gets a copy.
TEST_F(TextHandlerTest, ARunDrawnAsOnePathGoesIntoThePageItself) {
  const double m[6] = {10, 0, 0, 10, 50, 700};
  text->Setup(1, 1);
  gReleased = 0;
  add_message_handler(198, &OnRelease);
  b->AWidthShow(reinterpret_cast<const uint8_t*>("Te"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, m);
  const int releasedByRun = gReleased;
  EXPECT_EQ(b->PathStore().Stored(), 0u);
  // The same kind of path, kept under its identifier until flushed: copied, then released.
  LineartHints hints = {};
  hints.reuse = ODL_REUSE_DONT_KNOW;
  const int32_t id = b->ObjectLineart(0, 0, 0, &hints);
  b->Moveto(100, 100);
  b->Lineto(200, 100);
  b->Lineto(200, 200);
  b->ClosePath();
  b->Render(ODL_NZW_FILL);
  EXPECT_GT(id, 0);
  EXPECT_EQ(b->PathStore().Stored(), 1u);
  b->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(id));
  EXPECT_EQ(b->PathStore().Stored(), 0u);
  const int releasedByKept = gReleased - releasedByRun;
  remove_message_handler(198, &OnRelease);
  EXPECT_EQ(releasedByRun, 0);
  EXPECT_GT(releasedByKept, 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  std::vector<OBJ*> outlines, pending{DOC_get_current_page(KRN_current_document())};
  while (!pending.empty()) {
    OBJ* o = pending.back();
    pending.pop_back();
    if (o && OBJ_is_cntobj(o) && CTXT_is_text_outline(o)) outlines.push_back(o);
    for (OBJ* c = o ? o->first_child : nullptr; c; c = c->next) pending.push_back(c);
  }
  ASSERT_EQ(outlines.size(), 1u);
  // T has one contour, e two; each has its glyph's origin.
  EXPECT_EQ(CNTOBJ_contour_count(outlines[0]), 3);
  const TAG* origins = TAG_find(outlines[0], "quortext", "glyphorigins");
  ASSERT_NE(origins, nullptr);
  EXPECT_EQ(DA_count(origins->value.doubles), 6);
  ASSERT_NE(outlines[0]->attributes, nullptr);
}

TEST_F(TextHandlerTest, TheNativeModeKeepsARecordContextOfItsOwnUntilStopped) {
  text->Stop();
  const int32_t before = gro_set_context(-1);
  text->Setup(0, 0);
  text->Start();
  EXPECT_EQ(text->OwnContext(), -1);
  text->Setup(0, 1);
  text->Start();
  ASSERT_GT(text->OwnContext(), 0);
  EXPECT_EQ(gro_set_context(-1), text->OwnContext());
  EXPECT_EQ(text->SavedContext(), before > 0 ? before : -1);
  text->Start();  // its own context stays
  EXPECT_EQ(text->SavedContext(), before > 0 ? before : -1);
  const int32_t own = text->OwnContext();
  text->Stop();
  EXPECT_EQ(text->OwnContext(), -1);
  EXPECT_EQ(gro_context_in_use(own), 0);
  if (before > 0) {
    EXPECT_EQ(gro_set_context(-1), before);
  }
}

// The texts of the document whose glyphs are all of the string (codes are unique to a case).
std::vector<OBJ*> TextsOf(const std::string& shown) {
  std::vector<OBJ*> all, of;
  Texts(KRN_current_document(), &all);
  for (OBJ* t : all) {
    bool mine = CTXT_item_count(t) > 0;
    for (int i = 0; i < CTXT_item_count(t); ++i)
      mine = mine && shown.find(static_cast<char>(CTXT_item(t, i)->code)) != std::string::npos;
    if (mine) of.push_back(t);
  }
  return of;
}

// Vertical spacing moves glyphs off the first baseline: the shown string becomes one painted
// text per baseline.
TEST_F(TextHandlerTest, VerticalSpacingGivesOneTextPerBaseline) {
  struct Case {
    const char* what;
    const char* shown;
    double ay, cy;
    uint32_t chosen;
    size_t texts;
  };
  const Case cases[] = {
      {"no vertical spacing", "abc", 0, 0, 0, 1},
      {"every glyph rises", "def", 0.5, 0, 0, 3},
      {"the glyph after the chosen code rises", "ghi", 0, 0.5, 'h', 2},
  };
  for (const Case& k : cases) {
    const double m[6] = {10, 0, 0, 10, 50, 700};
    b->AWidthShow(reinterpret_cast<const uint8_t*>(k.shown), 3, 0, k.ay, 0, k.cy, ODL_CharCode{k.chosen, 1}, m);
  }
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<OBJ*> texts = TextsOf(k.shown);
    ASSERT_EQ(texts.size(), k.texts);
    int items = 0;
    for (OBJ* t : texts) {
      items += CTXT_item_count(t);
      EXPECT_NE(OBJ_find_attribute(t, &ATTR_is_fillpaint), nullptr);
      for (int i = 1; i < CTXT_item_count(t); ++i) EXPECT_EQ(CTXT_item(t, i)->v, CTXT_item(t, 0)->v);
    }
    EXPECT_EQ(items, 3);
  }
}

// The fill the paint callback gives the text: an overprinting fill of a solid without inks has
// no effect and is dropped from each text; any other fill stays.
TEST_F(TextHandlerTest, AWhiteOverprintingFillIsDropped) {
  struct Case {
    const char* what;
    const char* shown;
    bool empty, overprint;
    double ay;  // 0.5: one text per glyph
    bool kept;
  };
  const Case cases[] = {
      {"white overprinting", "ab", true, true, 0, false},
      {"white overprinting on two baselines", "cd", true, true, 0.5, false},
      {"white knocking out", "ef", true, false, 0, true},
      {"black overprinting", "gh", false, true, 0, true},
  };
  static const Case* current = nullptr;
  text->SetPaintGlyphs([](ODL_TQUORPDF* builder, OBJ* t) {
    PAINTREF* ref = nullptr;
    if (current->empty) {
      ref = builder->FillWith(t, PAI_new_solid_handle());
    } else {
      ASSERT_EQ(builder->PaintObject(t), 1);
      ref = &reinterpret_cast<FILLPAINT*>(OBJ_find_attribute(t, &ATTR_is_fillpaint))->ref;
    }
    ASSERT_NE(ref, nullptr);
    if (current->overprint) ref->flags |= PAINTREF_OVERPRINT;
  });
  for (const Case& k : cases) {
    current = &k;
    const double m[6] = {10, 0, 0, 10, 50, 700};
    b->AWidthShow(reinterpret_cast<const uint8_t*>(k.shown), 2, 0, k.ay, 0, 0, ODL_CharCode{0, 1}, m);
  }
  text->SetPaintGlyphs(&ODLQUORPDF_PaintGlyphs);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<OBJ*> texts = TextsOf(k.shown);
    ASSERT_EQ(texts.size(), k.ay != 0 ? 2u : 1u);
    for (OBJ* t : texts) EXPECT_EQ(OBJ_find_attribute(t, &ATTR_is_fillpaint) != nullptr, k.kept);
  }
}

// A PDF page showing the string in the font file (embedded, no widths, so the viewer takes the
// font's own advances) with character spacing tc and word spacing tw at size 12, at (100, 200).
std::string TextPdf(const std::string& fontPath, bool trueType, const std::string& shown, double tc, double tw) {
  std::ifstream in(fontPath, std::ios::binary);
  const std::string fontData((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ostringstream content;
  content << "BT /F1 12 Tf " << tc << " Tc " << tw << " Tw 100 200 Td (" << shown << ") Tj ET";
  const std::string c = content.str();
  const std::string name = trueType ? "DejaVuSans" : "NimbusSans-Regular";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 "
      "R >>",
      "<< /Type /Font /Subtype /" + std::string(trueType ? "TrueType" : "Type1") + " /BaseFont /" + name +
          " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
      "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream",
      "<< /Type /FontDescriptor /FontName /" + name +
          " /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 " +
          (trueType ? "/FontFile2" : "/FontFile3") + " 7 0 R >>",
      "<< " + std::string(trueType ? "" : "/Subtype /OpenType ") + "/Length " + std::to_string(fontData.size()) +
          " >>\nstream\n" + fontData + "\nendstream",
  };
  std::string pdf = "%PDF-1.7\n";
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

// The value of the attribute key of a line of mutool's trace ("" without it).
std::string TraceValue(const std::string& line, const std::string& key) {
  const std::string start = " " + key + "=\"";
  const size_t at = line.find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size(), end = line.find('"', from);
  return end == std::string::npos ? "" : line.substr(from, end - from);
}

// The glyphs of the shown text against mutool's trace of the same text in the same font file:
// one item per glyph, its code the character's, its position the peer's pen position.
TEST_F(TextHandlerTest, GlyphCodesAndPositionsAgreeWithMutoolTrace) {
  struct Case {
    const char* font;
    bool trueType;
    const char* shown;
    double tc, tw;  // character and word spacing at size 12
    // mutool takes a font's advances in whole 1/1000 em (cut off) when the PDF gives no widths:
    // the tolerance grows by that much per glyph for a font of 2048 units an em.
    double perGlyph;
  };
  const Case cases[] = {
      {kNimbus, false, "AV A Wa", 6, 3, 0},
      {kNimbus, false, "Type 1 text", 0, 0, 0},
      {kDejaVu, true, "AV A Wa", 6, 3, 0.001},
      {kDejaVu, true, "fill.", -1, 2, 0.001},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.font) + " " + k.shown);
    if (!std::ifstream(k.font)) GTEST_SKIP() << k.font << " missing";
    const std::string pdf = Path("shown.pdf"), trace = Path("shown.xml");
    std::ofstream(pdf, std::ios::binary) << TextPdf(k.font, k.trueType, k.shown, k.tc, k.tw);
    if (std::system(("mutool trace '" + pdf + "' > '" + trace + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "mutool is not available";
    std::ifstream t(trace);
    const std::string xml((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
    std::vector<std::pair<std::string, double>> peer;
    std::istringstream lines(xml);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("<g ") == std::string::npos) continue;
      EXPECT_DOUBLE_EQ(std::stod(TraceValue(line, "y")), 200);
      peer.emplace_back(TraceValue(line, "unicode"), std::stod(TraceValue(line, "x")));
    }
    const std::string shown = k.shown;
    ASSERT_EQ(peer.size(), shown.size());

    other = OpenFont(k.font);
    ASSERT_FALSE(other.IsEmpty());
    b->SetFont(&other);
    const double m[6] = {12, 0, 0, 12, 100, 200};
    OBJ* o = Make(shown, m, k.tc / 12, 0, k.tw / 12, 0, ' ');
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(CTXT_item_count(o), static_cast<int>(shown.size()));
    for (int i = 0; i < CTXT_item_count(o); ++i) {
      const TXT_ITEM* item = CTXT_item(o, i);
      EXPECT_EQ(std::string(1, static_cast<char>(item->code)), peer[size_t(i)].first) << i;
      EXPECT_EQ(item->index, i);
      EXPECT_EQ(item->v, 0) << i;
      // Positions in units of 1/100 point, rounded; mutool's pen falls behind by its cut widths.
      EXPECT_NEAR(100 + item->h / 100.0, peer[size_t(i)].second, 0.006 + i * 12 * k.perGlyph) << i;
    }
    b->SetFont(&font);
  }
}

// The kernel's exact-slant load option reaches the builder at its first job: text objects keep
// the slant as the exact angle between the axes, and the native file keeps it to 1/128 degree.
TEST_F(TextHandlerTest, TheExactSlantOptionKeepsTheExactAngle) {
  struct Case {
    const char* what;
    int exact;
    double angleDeg;  // between the axes
    float slant;      // in the text object
  };
  const Case cases[] = {
      {"rounded: 89.6 degrees give no slant", 0, 89.6, 0.0f}, {"rounded: 80.3 degrees give 10", 0, 80.3, 10.0f},
      {"exact: 89.6 degrees give 0.4", 1, 89.6, 0.4f},        {"exact: 80.3 degrees give 9.7", 1, 80.3, 9.7f},
      {"exact: a right angle gives none", 1, 90, 0.0f},       {"exact: 100.25 degrees give -10.25", 1, 100.25, -10.25f},
  };
  const int one = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new builder, whose first job reads the load options.
    EndBuilderJob(job);
    ASSERT_EQ(IO_set_load_option("QUOR_TXT_MODE", kIO_Integer, &one), 0);
    ASSERT_EQ(IO_set_load_option("QUOR_EXACT_SLANT", kIO_Integer, &k.exact), 0);
    EXPECT_EQ(IO_get_exact_slant(), k.exact);
    job = StartBuilderJob(1, true);
    b = job->builder;
    double device[6];
    b->DefaultDeviceMatrix(device);
    b->SetMatrix(device);
    b->DefColorant(1, "process", "Black", nullptr);
    const int32_t colorants[2] = {1, 0};
    const double values[1] = {100};
    b->SetColor(1, colorants, values);
    b->SetFont(&font);
    const double r = k.angleDeg * M_PI / 180;
    const double m[6] = {10, 0, 10 * std::cos(r), 10 * std::sin(r), 50, 700};
    b->AWidthShow(reinterpret_cast<const uint8_t*>("Hx"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, m);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    std::vector<OBJ*> texts;
    Texts(KRN_current_document(), &texts);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(CTXT_item_count(texts[0]), 2);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(CTXT_item(texts[0], i)->sl, k.slant, 1e-4) << i;
    // The native file: the slant in 1/128 degree.
    const std::string file = Path("slant.grs");
    ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
    ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
    texts.clear();
    Texts(KRN_current_document(), &texts);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(CTXT_item_count(texts[0]), 2);
    EXPECT_FLOAT_EQ(CTXT_item(texts[0], 0)->sl, static_cast<float>(std::lround(k.slant * 128.0) / 128.0));
  }
  const int zero = 0;
  IO_set_load_option("QUOR_EXACT_SLANT", kIO_Integer, &zero);
  IO_set_load_option("QUOR_TXT_MODE", kIO_Integer, &zero);
}

TEST(TextLoadMode, TheLoadOptionSetsTheTextMode) {
  IO_init_load_options();
  EXPECT_EQ(IO_get_txt_mode(), 0);
  const int one = 1;
  EXPECT_EQ(IO_set_load_option("QUOR_TXT_MODE", kIO_Integer, &one), 0);
  EXPECT_EQ(IO_get_txt_mode(), 1);
  EXPECT_EQ(IO_set_load_option("QUOR_TXT_MODE", kIO_Text, "2"), 0);  // accepted, not kept
  EXPECT_EQ(IO_get_txt_mode(), 1);
  EXPECT_EQ(IO_get_exact_slant(), 0);
  EXPECT_EQ(IO_set_load_option("QUOR_EXACT_SLANT", kIO_Integer, &one), 0);
  EXPECT_EQ(IO_get_exact_slant(), 1);
  IO_pop_load_options();
}

}  // namespace
