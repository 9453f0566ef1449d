// Text objects and glyph placement on real fonts: outlines of text set in NimbusSans and in
// Noto Sans CJK against the outlines FreeType gives at the same size and position; item boxes,
// placement through mirroring matrices, tags of the outline conversion, the glyph cache slots.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include FT_OUTLINE_H

#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "containers/darray.h"
#include "tools/contour.h"
#include "tools/krnexit.h"
#include "model/ctxt.h"
#include "model/embed.h"
#include "model/fontd.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"
#include "kernel_test_util.h"
#include "model/objbox.h"
#include "model/attr.h"
#include "model/paintattr.h"
#include "model/tags.h"
#include "model/vigpai.h"
#include "model/alfvig.h"
#include "model/ink.h"
#include "tools/solid.h"
#include "model/paint.h"
#include "ZADaduBase/LWQContour.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "libgro/textdraw.h"
#include <cstring>
#include FT_BITMAP_H

namespace fs = std::filesystem;

namespace {

const char* const kNimbus = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* const kNimbusAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
const char* const kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr double kUnit = 25.4 / 7200.0;

struct Pt {
  double x, y;
};

// FreeType's outline of a glyph in font units scaled to 1/1000 em, quadratic pieces raised to
// cubic: every end and control point.
std::vector<Pt> FreeTypePoints(FT_Face face, FT_UInt gid) {
  std::vector<Pt> out;
  if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return out;
  const double s = 1000.0 / face->units_per_EM;
  struct Ctx {
    std::vector<Pt>* out;
    double s;
    Pt last;
  } ctx{&out, s, {0, 0}};
  FT_Outline_Funcs f{};
  f.move_to = [](const FT_Vector* to, void* u) {
    Ctx* c = static_cast<Ctx*>(u);
    c->last = {to->x * c->s, to->y * c->s};
    c->out->push_back(c->last);
    return 0;
  };
  f.line_to = [](const FT_Vector* to, void* u) {
    Ctx* c = static_cast<Ctx*>(u);
    c->last = {to->x * c->s, to->y * c->s};
    c->out->push_back(c->last);
    return 0;
  };
  f.conic_to = [](const FT_Vector* cp, const FT_Vector* to, void* u) {
    Ctx* c = static_cast<Ctx*>(u);
    const Pt q{cp->x * c->s, cp->y * c->s}, e{to->x * c->s, to->y * c->s};
    c->out->push_back({c->last.x + 2.0 / 3 * (q.x - c->last.x), c->last.y + 2.0 / 3 * (q.y - c->last.y)});
    c->out->push_back({e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y)});
    c->out->push_back(e);
    c->last = e;
    return 0;
  };
  f.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    Ctx* c = static_cast<Ctx*>(u);
    c->out->push_back({c1->x * c->s, c1->y * c->s});
    c->out->push_back({c2->x * c->s, c2->y * c->s});
    c->last = {to->x * c->s, to->y * c->s};
    c->out->push_back(c->last);
    return 0;
  };
  FT_Outline_Decompose(&face->glyph->outline, &f, &ctx);
  return out;
}

// Every point (ends and controls) of the contours of a contour object.
std::vector<Pt> KernelPoints(OBJ* glyph) {
  std::vector<Pt> out;
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, glyph);
  OBJ* c;
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    CNT_SEG_ITER s;
    CNT_seg_iter_init(&s, c);
    CNT_SEGMENT seg;
    while (CNT_seg_iter_next(&s, &seg)) {
      const int n = seg.kind == 3 ? 4 : 2;
      for (int i = 0; i < n; ++i) out.push_back({seg.p[i].x, seg.p[i].y});
    }
  }
  return out;
}

// Largest distance from a point of one set to the nearest point of the other, both ways.
double Hausdorff(const std::vector<Pt>& a, const std::vector<Pt>& b) {
  auto one = [](const std::vector<Pt>& p, const std::vector<Pt>& q) {
    double worst = 0;
    for (const Pt& x : p) {
      double best = 1e300;
      for (const Pt& y : q) best = std::min(best, std::hypot(x.x - y.x, x.y - y.y));
      worst = std::max(worst, best);
    }
    return worst;
  };
  return std::max(one(a, b), one(b, a));
}

class TextTest : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    root_ = std::string(QX_TEST_TMP_DIR) + "/ctxt_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    central_ = root_ + "/central/";
    fs::create_directories(central_);
    fs::create_directories(root_ + "/qxdat/Resources/CMap");
    for (const char* cmap : {"Identity-H", "Identity-V"})
      if (fs::exists(std::string("/usr/share/fonts/cmap/") + cmap))
        fs::create_symlink(std::string("/usr/share/fonts/cmap/") + cmap, root_ + "/qxdat/Resources/CMap/" + cmap);
    ::setenv("QX_DATA_FONTS", central_.c_str(), 1);
    ::setenv("QX_DAT", (root_ + "/qxdat").c_str(), 1);
    fontdb_setSystemFonts(0);
    fontdb_setreplacemode(0);
    CTXT_fonts_init();
    central = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
    FT_Init_FreeType(&ft_);
  }
  void TearDown() override {
    FT_Done_FreeType(ft_);
    CTXT_fonts_exit();
    while (fontdb_useCount() > 0) fontdb_exit();
    ::unsetenv("QX_DATA_FONTS");
    ::unsetenv("QX_DAT");
  }
  FontEntry* Add(const std::string& font, const std::string& metrics = "", int32_t index = -1) {
    auto link = [&](const std::string& f) {
      if (f.empty()) return f;
      const std::string to = central_ + fs::path(f).filename().string();
      if (!fs::exists(to)) fs::create_symlink(f, to);
      return to;
    };
    FontEntry* e = addFontFromPaths(central, link(font), link(metrics), false, index);
    if (e) e->Release();
    return e;
  }
  int32_t Nimbus() {
    EXPECT_NE(Add(kNimbus, kNimbusAfm), nullptr);
    // The base number: the font with its own encoding.
    return fontdb_findFontPS("NimbusSans-Regular", nullptr, 0) & ~3;
  }
  // Compares the outline conversion of each glyph item with FreeType's glyph placed at the
  // item's position and size through the text matrix.
  void CompareWithFreeType(OBJ* text, FT_Face face, const std::vector<FT_UInt>& gids, double tolerance) {
    OBJ* group = CTXT_to_outlines(text);
    ASSERT_EQ(OBJ_child_count(group), static_cast<int>(gids.size()));
    const LWQ_TMatrix& m = CTXT_of(text)->matrix;
    OBJ* glyph = OBJ_first_child(group);
    for (size_t i = 0; i < gids.size(); ++i, glyph = glyph->next) {
      ASSERT_NE(glyph, nullptr);
      EXPECT_EQ(CNTOBJ_of(glyph)->fill_rule, 1);
      const TXT_ITEM& it = *CTXT_item(text, static_cast<int>(i));
      std::vector<Pt> expected;
      for (const Pt& p : FreeTypePoints(face, gids[i])) {
        const double h = it.h + p.x * it.hs / 1000.0, v = it.v - p.y * it.vs / 1000.0;
        expected.push_back({m.tx + m.a * h + m.c * v, m.ty + m.b * h + m.d * v});
      }
      const std::vector<Pt> got = KernelPoints(glyph);
      ASSERT_FALSE(expected.empty()) << "glyph " << i;
      EXPECT_LT(Hausdorff(expected, got), tolerance) << "glyph " << i << " gid " << gids[i];
    }
    OBJ_delete(&group);
  }
  std::string root_, central_;
  FontDirDatabase* central = nullptr;
  FT_Library ft_ = nullptr;
};

// Starting the kernel's fonts clears the font database's flag word.
TEST_F(TextTest, FontStartClearsTheDatabaseFlag) {
  CTXT_fonts_exit();
  fontdb_setFlag(3);
  CTXT_fonts_init();
  EXPECT_EQ(CTXT_fonts_ready(), 1);
  EXPECT_EQ(fontdb_getFlag(), 0);
}

TEST_F(TextTest, NimbusSansOutlinesMatchFreeType) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  const float at[2] = {10.0f, 20.0f};
  const char* s = "AVgQ&";
  OBJ* text = CTXT_from_string(at, 0, 12.0, font, s, 5);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(CTXT_item_count(text), 5);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(ft_, kNimbus, 0, &face), 0);
  FT_Attach_File(face, kNimbusAfm);
  std::vector<FT_UInt> gids;
  const int32_t units = static_cast<int32_t>(7200 * 12.0 / 25.4);
  int32_t h = 0;
  for (int i = 0; i < 5; ++i) {
    const TXT_ITEM& it = *CTXT_item(text, i);
    EXPECT_EQ(it.vs, units);
    EXPECT_EQ(it.index, i);
    EXPECT_EQ(it.h, h) << i;  // advances truncated after each glyph
    const FT_UInt gid = FT_Get_Char_Index(face, static_cast<FT_ULong>(s[i]));
    gids.push_back(gid);
    FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE);
    h = static_cast<int32_t>(h + units * (face->glyph->advance.x * 1000.0 / face->units_per_EM) / 1000.0);
  }
  // A point of a 12 mm glyph within 0.001 mm.
  CompareWithFreeType(text, face, gids, 1e-3);

  // Rotated and moved: the transform composes into the matrix; the outlines follow.
  LWQ_TMatrix r, t;
  LWQ_MatrixRotate(&r, 0.5);
  LWQ_MatrixConcat(&r, &r, LWQ_MatrixTranslate(&t, 3, -4));
  OBJ_GCLASS* cls = OBJ_class(text);
  cls->transform(text, &r);
  CompareWithFreeType(text, face, gids, 1e-3);

  // The group of one font carries the font's identity.
  OBJ* group = CTXT_to_outlines(text);
  TAG* tag = TAG_find(group, "quortext", "contourizedtext");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->value.integer, static_cast<int32_t>(std::round(units * kUnit * 2.834645669291339)) | (7200 << 16));
  TAG* file = TAG_find(group, "quortext", "fontoutlinefilename");
  ASSERT_NE(file, nullptr);
  EXPECT_NE(std::string(TAG_get_text(file)).find("NimbusSans-Regular.t1"), std::string::npos);
  ASSERT_NE(TAG_find(group, "quortext", "fontoutlineformat"), nullptr);
  EXPECT_EQ(TAG_find(group, "quortext", "fontoutlineformat")->value.integer, 1);
  OBJ_delete(&group);
  FT_Done_Face(face);
  OBJ_delete(&text);
}

TEST_F(TextTest, NotoSansCJKOutlinesMatchFreeType) {
  if (!fs::exists(kNoto)) GTEST_SKIP() << "no Noto Sans CJK";
  FontEntry* noto = Add(kNoto, "", 1);
  ASSERT_NE(noto, nullptr);
  const int32_t found = fontdb_findFontOT(noto->postScriptName.c_str(), "Identity-H", nullptr, 9);
  ASSERT_GT(found, 0);
  const int32_t font = found & ~3;  // the base encoding: Identity-H
  FT_Face face = nullptr;
  for (int index = 0; index < 12 && !face; ++index) {
    FT_Face f;
    if (FT_New_Face(ft_, kNoto, index, &f) != 0) break;
    if (FT_Get_Postscript_Name(f) && noto->postScriptName == FT_Get_Postscript_Name(f))
      face = f;
    else
      FT_Done_Face(f);
  }
  ASSERT_NE(face, nullptr);
  // Han, kana and Latin at 9 mm, the Identity-H codes being the glyphs' CIDs.
  OBJ* text = CTXT_new();
  const LWQ_TMatrix place{50, 80, kUnit, 0, 0, kUnit};
  CTXT_of(text)->matrix = place;
  const std::vector<FT_ULong> chars{0x6F22, 0x5B57, 0x304B, 0x30CA, 'g'};
  std::vector<FT_UInt> gids;
  const int32_t units = static_cast<int32_t>(7200 * 9.0 / 25.4);
  int32_t h = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    const FT_UInt gid = FT_Get_Char_Index(face, chars[i]);
    ASSERT_NE(gid, 0u);
    FT_UInt cid = 0;
    ASSERT_EQ(FT_Get_CID_From_Glyph_Index(face, gid, &cid), 0);
    gids.push_back(gid);
    const TXT_ITEM it{font, static_cast<int32_t>(cid), static_cast<int32_t>(i), 0, h, units, units, 0, 0, 1.0f, nullptr,
                      -1};
    CTXT_add_item(text, &it);
    double dx, dy;
    ASSERT_TRUE(CTXT_advance_vector(font, static_cast<int32_t>(cid), &dx, &dy));
    h = static_cast<int32_t>(h + units * dx / 1000.0);
  }
  CompareWithFreeType(text, face, gids, 1e-3);
  // The item box spans the glyphs.
  int32_t vmin, vmax, hmin, hmax;
  CTXT_get_item_box(text, &vmin, &vmax, &hmin, &hmax);
  EXPECT_LT(vmin, 0);
  EXPECT_GT(vmax, 0);  // the descender of g
  EXPECT_LE(hmin, 0 + units / 5);
  EXPECT_GE(hmax, h - units);
  FT_Done_Face(face);
  OBJ_delete(&text);
}

TEST_F(TextTest, ItemBoxPlacementAndMirroring) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  OBJ* empty = CTXT_new();
  int32_t a, b, c, d;
  CTXT_get_item_box(empty, &a, &b, &c, &d);
  EXPECT_EQ(a | b | c | d, 0);
  EXPECT_EQ(CTXT_of(empty)->box_valid, 0);
  OBJ* g = CTXT_to_outlines(empty);
  EXPECT_EQ(OBJ_child_count(g), 0);
  EXPECT_EQ(TAG_find(g, "quortext", "contourizedtext"), nullptr);
  OBJ_delete(&g);
  EXPECT_EQ(OBJ_class(empty)->hit_test(empty, LWQ_FPoint{0, 0}, 1, nullptr), 0);
  OBJ_delete(&empty);

  // "H" at one inch: the box is the glyph's box (from the AFM: 83 0 644 729 in 1/1000 em).
  const TXT_ITEM item{font, 'H', 0, 1000, 500, 7200, 7200, 0, 0, 1.0f, nullptr, -1};
  FONTD_BOX box;
  ASSERT_TRUE(FONTD_item_box(&item, &box));
  EXPECT_NEAR(box.xmin, 500 + 83 * 7.2, 8);
  EXPECT_NEAR(box.xmax, 500 + 644 * 7.2, 8);
  EXPECT_NEAR(box.ymin, 1000 - 729 * 7.2, 8);
  EXPECT_NEAR(box.ymax, 1000, 1);
  // The text answers it through the matrix; the tag of one inch is 72 points.
  OBJ* text = CTXT_new();
  CTXT_add_item(text, &item);
  CTXT_get_item_box(text, &a, &b, &c, &d);
  EXPECT_EQ(a, static_cast<int32_t>(std::floor(box.ymin)));
  EXPECT_EQ(d, static_cast<int32_t>(std::ceil(box.xmax)));
  OBJ* o = CTXT_to_outlines(text);
  EXPECT_EQ(TAG_find(o, "quortext", "contourizedtext")->value.integer, 72 | (7200 << 16));
  OBJ_delete(&o);
  // A translation moves the matrix only and drops the spacing block.
  CTXT_of(text)->spacing_present = 1;
  LWQ_TMatrix t;
  OBJ_class(text)->transform(text, LWQ_MatrixTranslate(&t, 5, 6));
  EXPECT_EQ(CTXT_of(text)->spacing_present, 0);
  EXPECT_EQ(CTXT_item(text, 0)->h, 500);
  EXPECT_DOUBLE_EQ(CTXT_of(text)->matrix.tx, 5);
  // Rescaling keeps the drawing.
  LWQ_FBox before, after;
  OBJ_class(text)->bbox(&before, text);
  CTXT_rescale_items(text, 2, 2);
  EXPECT_EQ(CTXT_item(text, 0)->hs, 14400);
  OBJ_class(text)->bbox(&after, text);
  EXPECT_NEAR(before.xmin, after.xmin, 0.01);
  EXPECT_NEAR(before.ymax, after.ymax, 0.01);
  char describe[256];
  OBJ_class(text)->describe(text, 0, describe);
  EXPECT_STREQ(describe, "Composed Text");
  // A copy keeps items and matrix, not the cached box.
  OBJ* copy = OBJ_class(text)->copy(text);
  EXPECT_EQ(CTXT_item_count(copy), 1);
  EXPECT_EQ(CTXT_of(copy)->box_valid, 0);
  OBJ_delete(&copy);
  OBJ_delete(&text);

  // A mirroring placement turns slant 0 into 180 and the walk flips the glyph's y axis.
  FONTD_push_state();
  const LWQ_TMatrix mirror{0, 0, 1, 0, 0, -1};
  FONTD_set_matrix(&mirror);
  FONTD_PLACED p;
  FONTD_place_item(&item, &p, nullptr);
  EXPECT_FLOAT_EQ(p.slant, 180);
  EXPECT_FLOAT_EQ(p.y, -1000);
  FONTD_BOX pb;
  ASSERT_TRUE(FONTD_placed_box(&p, &pb));
  EXPECT_NEAR(pb.ymax, -1000 + 729 * 7.2, 8);  // the glyph grows downwards now
  FONTD_pop_state();
  EXPECT_EQ(FONTD_state_depth(), 0);
  // Table lookups: -400 degrees is the entry of 320.
  EXPECT_FLOAT_EQ(FONTD_cos(-400), FONTD_cos(320));
  EXPECT_FLOAT_EQ(FONTD_sin(-400), static_cast<float>(std::sin(320 * M_PI / 180)));
  // The 17th push and a pop of an empty stack are internal errors.
  EXPECT_EQ(RaisedCode([] {
              for (int i = 0; i < 17; ++i) FONTD_push_state();
            }),
            kLWQ_ErrorAssertion);
  while (FONTD_state_depth() > 0) FONTD_pop_state();
  EXPECT_EQ(RaisedCode([] { FONTD_pop_state(); }), kLWQ_ErrorAssertion);
}

TEST_F(TextTest, RulesAndBlendCodes) {
  // A horizontal rule of thickness 100: a rectangle, even-odd; one that differs in both ends is
  // empty.
  FONTD_push_state();
  const LWQ_TMatrix id{0, 0, 1, 0, 0, 1};
  FONTD_set_matrix(&id);
  const TXT_ITEM rule{0, 0, 100, 500, 10, 500, 900, 0, 0, 1.0f, nullptr, -1};
  OBJ* r = FONTD_item_to_contours(&rule);
  EXPECT_EQ(CNTOBJ_of(r)->fill_rule, 0);
  ASSERT_EQ(CNTOBJ_contour_count(r), 1);
  LWQ_FBox b;
  BOX_get_bbox(&b, r);
  EXPECT_FLOAT_EQ(b.xmin, 10);
  EXPECT_FLOAT_EQ(b.xmax, 900);
  EXPECT_FLOAT_EQ(b.ymin, 450);
  EXPECT_FLOAT_EQ(b.ymax, 550);
  OBJ_delete(&r);
  const TXT_ITEM skew{0, 0, 100, 500, 10, 600, 900, 0, 0, 1.0f, nullptr, -1};
  r = FONTD_item_to_contours(&skew);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0);
  OBJ_delete(&r);
  FONTD_pop_state();
  struct Case {
    int code, blend, overprint;
  } cases[] = {{10, 0, 0}, {49, 39, 0}, {50, 0, 1}, {65, 15, 1}, {0, 1, 0},
               {4, 0, 0},  {6, 0, 1},   {7, 2, 0},  {3, -2, 0},  {-1, -2, 0}};
  for (const Case& c : cases) {
    int op;
    EXPECT_EQ(CTXT_blend_of_code(c.code, &op), c.blend) << c.code;
    EXPECT_EQ(op, c.overprint) << c.code;
  }
}

namespace {
// A stand-in text device: item units to millimetres, the centre line of a rule drawn along x at
// the position (y); it records what it was asked to draw.
struct TLineDevice {
  FONTD_DEVICE device{};
  std::vector<std::vector<float>> lines;
  static TLineDevice* gCurrent;
  TLineDevice(bool drawsLines) {
    device.place = [](FONTD_DEVICE*, const TXT_ITEM*, FONTD_PLACED*) { return 0; };
    if (drawsLines)
      device.draw_line = [](FONTD_DEVICE*, float position, float from, float to, void (*moveto)(float, float),
                            void (*lineto)(float, float)) {
        gCurrent->lines.push_back({position, from, to});
        const float k = static_cast<float>(25.4 / 7200);
        moveto(from * k, position * k);
        lineto(to * k, position * k);
      };
    gCurrent = this;
  }
};
TLineDevice* TLineDevice::gCurrent = nullptr;
}  // namespace

// Under a text device a rule is its centre line as the device draws it, stroked half the
// rule's thickness to either side; with vertical writing the line runs along V. A device that
// draws no lines gives an empty contour object.
TEST_F(TextTest, RulesUnderATextDeviceAreTheirStrokedCentreLine) {
  const double k = 25.4 / 7200;
  FONTD_push_state();
  TLineDevice d(true);
  FONTD_set_device(&d.device);
  const TXT_ITEM rule{0, 0, 100, 500, 10, 500, 900, 0, 0, 1.0f, nullptr, -1};
  OBJ* r = FONTD_item_to_contours(&rule);
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.lines[0], (std::vector<float>{500, 10, 900}));
  EXPECT_EQ(CNTOBJ_of(r)->fill_rule, 0);
  ASSERT_GE(CNTOBJ_contour_count(r), 1);
  LWQ_FBox b;
  BOX_get_bbox(&b, r);
  EXPECT_NEAR(b.ymin, 450 * k, 1e-3);
  EXPECT_NEAR(b.ymax, 550 * k, 1e-3);
  EXPECT_LE(b.xmin, 10 * k + 1e-3);
  EXPECT_GE(b.xmin, (10 - 50) * k - 1e-3);
  EXPECT_GE(b.xmax, 900 * k - 1e-3);
  EXPECT_LE(b.xmax, (900 + 50) * k + 1e-3);
  OBJ_delete(&r);
  // Vertical writing: the line at the middle H from V lo to V hi, half of the H extent wide.
  FONTD_set_vertical(1);
  const TXT_ITEM upright{0, 0, 60, 100, 300, 700, 300, 0, 0, 1.0f, nullptr, -1};
  r = FONTD_item_to_contours(&upright);
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(d.lines[1], (std::vector<float>{300, 100, 700}));
  BOX_get_bbox(&b, r);
  EXPECT_NEAR(b.ymin, 270 * k, 1e-3);  // the device draws along x at the position
  EXPECT_NEAR(b.ymax, 330 * k, 1e-3);
  OBJ_delete(&r);
  FONTD_set_vertical(0);
  // A rule whose ends differ in both directions asks the device for nothing.
  const TXT_ITEM skew{0, 0, 100, 500, 10, 600, 900, 0, 0, 1.0f, nullptr, -1};
  r = FONTD_item_to_contours(&skew);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0);
  EXPECT_EQ(d.lines.size(), 2u);
  OBJ_delete(&r);
  TLineDevice silent(false);
  FONTD_set_device(&silent.device);
  r = FONTD_item_to_contours(&rule);
  EXPECT_EQ(CNTOBJ_of(r)->fill_rule, 0);
  EXPECT_EQ(CNTOBJ_contour_count(r), 0);
  OBJ_delete(&r);
  FONTD_pop_state();
}

TEST_F(TextTest, GlyphCacheSlots) {
  FONTD_cache_reset();
  FONTD_PLACED p{7, 255, 0, 0, 0, 100, 100, 0, 0};
  const std::uint8_t* bm;
  // A font that is not there: the slot is taken, no bitmap.
  EXPECT_EQ(FONTD_cached_glyph(&p, &bm), 0);
  FONTD_GLYPH_KEY k{7, 255, 100, 100, 0, 0};
  EXPECT_EQ(FONTD_cache_slot_of(&k), 1020);
  EXPECT_EQ(FONTD_cache_find(&k), 1020);
  // Slant 0 and 1 are two keys.
  p.slant = 1;
  FONTD_cached_glyph(&p, &bm);
  FONTD_GLYPH_KEY k1 = k;
  k1.slant = 1;
  EXPECT_EQ(FONTD_cache_find(&k1), 1021);
  // A glyph 200 high at slant 45 is not cached; a slant of 60 neither.
  p.vs = p.hs = 200;
  p.slant = 45;
  EXPECT_EQ(FONTD_cached_glyph(&p, &bm), 2);
  p.vs = p.hs = 20;
  p.slant = 60;
  EXPECT_EQ(FONTD_cached_glyph(&p, &bm), 2);
  // A full table evicts among the start slot and its three followers only.
  p.slant = 0;
  for (int i = 0; i < kFONTD_CacheSlots; ++i) {
    p.code = i;
    p.font = 1000 + i;
    FONTD_cached_glyph(&p, &bm);
  }
  p.font = 99;
  p.code = 255;  // starts at 1020
  FONTD_cached_glyph(&p, &bm);
  FONTD_GLYPH_KEY knew{99, 255, 20, 20, 0, 0};
  const int slot = FONTD_cache_find(&knew);
  EXPECT_GE(slot, 1020);
  EXPECT_LE(slot, 1023);
  EXPECT_EQ(FONTD_cache_bytes(), 0u);
  FONTD_cache_reset();
}

// A rasteriser that makes blocks of a chosen size, filled from the key's code, and counts
// its calls.
int gRasterCalls = 0;
std::uint64_t gRasterSize = 513;
std::uint8_t* SizedRaster(const FONTD_GLYPH_KEY* key) {
  ++gRasterCalls;
  auto* b = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(gRasterSize)));
  std::memset(b, key->code & 0xff, static_cast<std::size_t>(gRasterSize));
  std::memcpy(b, &gRasterSize, sizeof gRasterSize);
  return b;
}

TEST_F(TextTest, GlyphCacheStoreHoldsWholeBlocks) {
  FONTD_cache_reset();
  FONTD_set_rasteriser(&SizedRaster);
  gRasterCalls = 0;
  gRasterSize = 513;  // two blocks of 512 bytes each: 128 bitmaps fill the store
  FONTD_PLACED p{7, 0, 0, 0, 0, 20, 20, 0, 0};
  const std::uint8_t* bm = nullptr;
  for (int i = 0; i < 200; ++i) {
    p.code = i;
    ASSERT_EQ(FONTD_cached_glyph(&p, &bm), 1);
    EXPECT_EQ(bm[sizeof(std::uint64_t)], static_cast<std::uint8_t>(i));
  }
  EXPECT_EQ(gRasterCalls, 200);
  EXPECT_EQ(FONTD_cache_bytes(), kFONTD_CacheBytes);
  // The most recent bitmap is held; the first was dropped for later ones and is made again.
  p.code = 199;
  ASSERT_EQ(FONTD_cached_glyph(&p, &bm), 1);
  EXPECT_EQ(gRasterCalls, 200);
  p.code = 0;
  ASSERT_EQ(FONTD_cached_glyph(&p, &bm), 1);
  EXPECT_EQ(gRasterCalls, 201);
  EXPECT_EQ(bm[sizeof(std::uint64_t)], 0);
  // A bitmap larger than the whole store is drawn from its outline; one that fills it is kept.
  gRasterSize = kFONTD_CacheBytes + 1;
  p.code = 500;
  EXPECT_EQ(FONTD_cached_glyph(&p, &bm), 2);
  gRasterSize = kFONTD_CacheBytes;
  p.code = 501;
  EXPECT_EQ(FONTD_cached_glyph(&p, &bm), 1);
  EXPECT_EQ(FONTD_cache_bytes(), kFONTD_CacheBytes);
  // Eviction of a slot removes its bitmap from the store.
  FONTD_cache_reset();
  EXPECT_EQ(FONTD_cache_bytes(), 0u);
  FONTD_set_rasteriser(nullptr);
}

TEST_F(TextTest, TheFontLibraryHoldsAGlyphNameContextUntilTheKernelExits) {
  ASSERT_EQ(CTXT_fonts_ready(), 1);
  EXPECT_NE(CTXT_glyph_name_context(), nullptr);
  // The font library closes with the kernel's exit handlers.
  KRN_exit();
  EXPECT_EQ(CTXT_fonts_ready(), 0);
  EXPECT_EQ(CTXT_glyph_name_context(), nullptr);
  CTXT_fonts_init();
  EXPECT_NE(CTXT_glyph_name_context(), nullptr);
}

}  // namespace

namespace {

// FreeType's 8-bit rendering of the same glyph at the same scale and origin.
std::vector<uint8_t> FreeTypeBitmap(FT_Library lib, FT_Face face, FT_UInt gid, double sx, double sy, double originH,
                                    double originV, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 0);
  if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return out;
  FT_Outline* o = &face->glyph->outline;
  const double k = 1000.0 / face->units_per_EM;
  FT_Matrix m{static_cast<FT_Fixed>(sx * k * 64 * 65536), 0, 0, static_cast<FT_Fixed>(sy * k * 64 * 65536)};
  FT_Outline_Transform(o, &m);
  FT_Outline_Translate(o, static_cast<FT_Pos>(std::lround(originH * 64)),
                       static_cast<FT_Pos>(std::lround((height - originV) * 64)));
  FT_Bitmap bm;
  FT_Bitmap_Init(&bm);
  bm.rows = static_cast<unsigned>(height);
  bm.width = static_cast<unsigned>(width);
  bm.pitch = width;
  bm.buffer = out.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Outline_Get_Bitmap(lib, o, &bm);
  return out;
}

}  // namespace

// The points of a text line go through the compositor's transform into the contour pipeline:
// the same outline as the transformed points fed directly.
TEST_F(TextTest, TransformedLinePointsFeedTheContourPipeline) {
  using Points = std::vector<std::pair<float, float>>;
  auto run = [](void (*feed)()) {
    Points points;
    LWQ_ContourSetScale(1.0);
    LWQ_ContourSetStroke(1.0, 2, 0, 4.0);
    LWQ_ContourBeginTransformed(
        [](float x, float y, void* d) {
          static_cast<Points*>(d)->push_back({x, y});
        },
        [](float x, float y, void* d) {
          static_cast<Points*>(d)->push_back({x, y});
        },
        [](void*) {}, nullptr, &points);
    feed();
    LWQ_ContourStroke(-1);
    return points;
  };
  const LWQ_TMatrix m{3, 4, 2, 0, 0, 2};
  COMPO_set_matrix(&m);
  float x = 1, y = 1;
  COMPO_transform_point(&x, &y);
  ASSERT_NE(x, 1.0f);  // the compositor's transform is in force
  const Points through = run([] {
    FONT_transformed_move_to(1, 1);
    FONT_transformed_line_to(6, 1);
    LWQ_ContourEndOpen();
  });
  const Points direct = run([] {
    float x0 = 1, y0 = 1, x1 = 6, y1 = 1;
    COMPO_transform_point(&x0, &y0);
    COMPO_transform_point(&x1, &y1);
    LWQ_ContourMoveTo(x0, y0);
    LWQ_ContourLineTo(x1, y1);
    LWQ_ContourEndOpen();
  });
  ASSERT_FALSE(direct.empty());
  EXPECT_EQ(through, direct);
  const Points untransformed = run([] {
    LWQ_ContourMoveTo(1, 1);
    LWQ_ContourLineTo(6, 1);
    LWQ_ContourEndOpen();
  });
  EXPECT_NE(through, untransformed);
  const LWQ_TMatrix identity{};
  COMPO_set_matrix(&identity);
}

TEST_F(TextTest, RasterisedGlyphsMatchFreeType) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(ft_, kNimbus, 0, &face), 0);
  for (char ch : std::string("ABg@")) {
    const FONTD_GLYPH_KEY key{font, static_cast<int32_t>(static_cast<unsigned char>(ch)), 120, 100, 0, 0};
    std::uint8_t* block = FONT_rasterise_glyph(&key);
    ASSERT_NE(block, nullptr) << ch;
    FONT_BITMAP head;
    std::memcpy(&head, block, sizeof head);
    EXPECT_EQ(head.size, sizeof(FONT_BITMAP) + static_cast<uint64_t>(head.width) * head.height);
    // The origin sits at the scaled top and left of the glyph's box.
    const GFGlyph g = fontdb_getGlyph(font, static_cast<uint32_t>(static_cast<unsigned char>(ch)), nullptr);
    EXPECT_EQ(head.origin_v, static_cast<int32_t>(std::round(0.12 * g.GetBoundingBox().y1)));
    EXPECT_EQ(head.origin_h, static_cast<int32_t>(std::round(-0.1 * g.GetBoundingBox().x0)));
    const std::vector<uint8_t> peer =
        FreeTypeBitmap(ft_, face, FT_Get_Char_Index(face, static_cast<FT_ULong>(ch)), 0.1, 0.12,
                       -0.1 * g.GetBoundingBox().x0, 0.12 * g.GetBoundingBox().y1, head.width, head.height);
    const uint8_t* rows = FONT_bitmap_rows(block);
    int ink = 0, differ = 0;
    for (size_t i = 0; i < peer.size(); ++i) {
      const bool ours = rows[i] != 0, theirs = peer[i] >= 128;
      ink += ours || theirs;
      differ += ours != theirs;
    }
    ASSERT_GT(ink, 50) << ch;
    EXPECT_LT(differ, ink / 12 + 2) << ch << ": " << differ << " of " << ink;
    std::free(block);
  }
  // A glyph taken into a cache slot is the rasterised block, whole; a slot too small keeps
  // nothing, and a missing glyph gives nothing.
  {
    const FONTD_GLYPH_KEY key{font, 'A', 120, 100, 0, 0};
    std::uint8_t* block = FONT_rasterise_glyph(&key);
    ASSERT_NE(block, nullptr);
    std::uint64_t size = 0;
    std::memcpy(&size, block, sizeof size);
    std::vector<std::uint8_t> slot(static_cast<std::size_t>(size) + 8, 0xAB);
    EXPECT_EQ(FONT_take_glyph(slot.size(), &key, slot.data()), size);
    EXPECT_EQ(std::memcmp(slot.data(), block, static_cast<std::size_t>(size)), 0);
    EXPECT_EQ(slot.back(), 0xAB);
    EXPECT_EQ(FONT_take_glyph(static_cast<std::size_t>(size) - 1, &key, slot.data()), 0u);
    const FONTD_GLYPH_KEY missing{font + 9999, 'A', 120, 100, 0, 0};
    EXPECT_EQ(FONT_take_glyph(slot.size(), &missing, slot.data()), 0u);
    std::free(block);
  }
  // The glyphs go through the renderer's scan converter, which keeps what the renderer had
  // pending: its clip and its path come back whole.
  CVSCAN_set_clip(2, 6, 1, 5);
  CVSCAN_moveto(2, 3);
  CVSCAN_lineto(4, 3);
  CVSCAN_lineto(4, 5);
  CVSCAN_lineto(2, 5);
  CVSCAN_lineto(2, 3);
  const FONTD_GLYPH_KEY between{font, 'B', 120, 100, 0, 0};
  std::uint8_t* glyph = FONT_rasterise_glyph(&between);
  ASSERT_NE(glyph, nullptr);
  std::free(glyph);
  int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  CVSCAN_get_clip(&y0, &y1, &x0, &x1);
  EXPECT_EQ((std::vector<int>{y0, y1, x0, x1}), (std::vector<int>{2, 6, 1, 5}));
  std::uint8_t* pending = CVSCAN_take_bitmap(1);
  ASSERT_NE(pending, nullptr);
  const uint8_t* cells = pending + sizeof(CVSCAN_BITMAP);
  std::vector<int> inside;
  for (int i = 0; i < 16; ++i) inside.push_back(cells[i] ? 1 : 0);
  EXPECT_EQ(inside, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
  std::free(pending);
  CVSCAN_init();
  // Through the cache: a bitmap of the rasteriser, kept within the store.
  FONTD_cache_reset();
  FONT_install_rasteriser();
  const FONTD_PLACED p{font, 'A', 0, 0, 0, 40, 40, 0, 0};
  const std::uint8_t* bm = nullptr;
  EXPECT_EQ(FONTD_cached_glyph(&p, &bm), 1);
  ASSERT_NE(bm, nullptr);
  EXPECT_GT(FONTD_cache_bytes(), sizeof(FONT_BITMAP));
  EXPECT_LE(FONTD_cache_bytes(), kFONTD_CacheBytes);
  const std::uint8_t* again = nullptr;
  EXPECT_EQ(FONTD_cached_glyph(&p, &again), 1);
  EXPECT_EQ(again, bm);
  // Many glyphs stay within the store's bound.
  FONTD_PLACED q{font, 0, 0, 0, 0, 120, 120, 0, 0};
  for (int code = 33; code < 127; ++code) {
    q.code = code;
    FONTD_cached_glyph(&q, &bm);
    EXPECT_LE(FONTD_cache_bytes(), kFONTD_CacheBytes);
  }
  FONTD_set_rasteriser(nullptr);
  FONTD_cache_reset();
  FT_Done_Face(face);
}

// The outline conversion first gives a text's vignette paints their geometry: the text's own
// paint reference takes a copy of the paint's geometric vignette, and so do its outlines.
TEST_F(TextTest, OutlinesKeepTheGeometryOfVignettePaints) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  const float at[2] = {10.0f, 20.0f};
  OBJ* text = CTXT_from_string(at, 0, 12.0, font, "AB", 2);
  ASSERT_NE(text, nullptr);
  INK* ink = INK_create(nullptr, "Ramp ink");
  PAINT_HANDLE* s = SOLID_new_handle(ink, 0.2);
  PAINT_HANDLE* e = SOLID_new_handle(ink, 1.0);
  PAINT* vignette = VIGPAI_new_two_stops(s, e);
  VIG* geometry = VIG_new();
  VIG_set_type(geometry, 0);
  const LWQ_FPoint axis[2] = {{10, 20}, {30, 20}};
  VIG_set_geometry(geometry, axis, 2);
  VIGPAI_of(vignette)->geometry = geometry;
  ATTR* fill = FILLPAINT_new_with(PAI_handle_new(vignette));
  OBJ_append_attribute(text, fill);
  ASSERT_EQ(ATTR_get_paint_ref(fill)->vignette, nullptr);
  OBJ* outlines = CTXT_to_outlines(text);
  const VIG* own = static_cast<const VIG*>(ATTR_get_paint_ref(fill)->vignette);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, geometry);
  EXPECT_EQ(VIG_equal(own, geometry), 1);
  OBJ_delete(&outlines);
  OBJ_delete(&text);
  PAI_handle_delete(&s);
  PAI_handle_delete(&e);
}

TEST_F(TextTest, ReferencesShareGlyphDefinitions) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  const float at[2] = {5.0f, 30.0f};
  OBJ* text = CTXT_from_string(at, 0, 8.0, font, "ABA", 3);
  ASSERT_NE(text, nullptr);
  const TXT_ITEM rule{0, 0, 60, 200, 100, 200, 5000, 0, 0, 1.0f, nullptr, -1};
  CTXT_add_item(text, &rule);
  OBJ* defs = COMBI_new();
  OBJ* refs = CTXT_to_references(text, defs);
  OBJ* outlines = CTXT_to_outlines(text);
  ASSERT_EQ(OBJ_child_count(refs), 4);
  // A and B shared, and the rule's own definition: every definition made is in the list.
  EXPECT_EQ(OBJ_child_count(defs), 3);
  // Each reference draws where the outline conversion draws.
  OBJ* r = OBJ_first_child(refs);
  OBJ* o = OBJ_first_child(outlines);
  for (int i = 0; i < 4; ++i, r = r->next, o = o->next) {
    ASSERT_NE(r, nullptr);
    ASSERT_NE(o, nullptr);
    LWQ_FBox a, b;
    BOX_get_tight_bbox(&a, r);
    BOX_get_tight_bbox(&b, o);
    EXPECT_NEAR(a.xmin, b.xmin, 1e-3) << i;
    EXPECT_NEAR(a.xmax, b.xmax, 1e-3) << i;
    EXPECT_NEAR(a.ymin, b.ymin, 1e-3) << i;
    EXPECT_NEAR(a.ymax, b.ymax, 1e-3) << i;
  }
  // Mixed glyphs and rules: no font tags.
  EXPECT_EQ(TAG_find(refs, "quortext", "contourizedtext"), nullptr);
  EXPECT_EQ(TAG_find(outlines, "quortext", "contourizedtext"), nullptr);
  OBJ_delete(&refs);
  OBJ_delete(&outlines);
  OBJ_delete(&defs);
  OBJ_delete(&text);
}

// Text outlines are known by the conversion's tag, on the contour, on its group or on the
// definition a reference places; other paths are not text.
TEST_F(TextTest, TextOutlinesAreKnownByTheirTag) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  const float at[2] = {5.0f, 30.0f};
  OBJ* text = CTXT_from_string(at, 0, 8.0, font, "AB", 2);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(CTXT_is_text_outline(text));
  OBJ* outlines = CTXT_to_outlines(text);
  EXPECT_FALSE(CTXT_is_text_outline(outlines));  // the group itself draws nothing
  ASSERT_EQ(OBJ_child_count(outlines), 2);
  for (OBJ* o = OBJ_first_child(outlines); o; o = o->next) EXPECT_TRUE(CTXT_is_text_outline(o));
  OBJ* defs = COMBI_new();
  OBJ* refs = CTXT_to_references(text, defs);
  ASSERT_EQ(OBJ_child_count(refs), 2);
  for (OBJ* r = OBJ_first_child(refs); r; r = r->next) EXPECT_TRUE(CTXT_is_text_outline(r));
  // A text of glyphs and a rule tags nothing: its outlines are not known as text.
  const TXT_ITEM rule{0, 0, 60, 200, 100, 200, 5000, 0, 0, 1.0f, nullptr, -1};
  CTXT_add_item(text, &rule);
  OBJ* mixed = CTXT_to_outlines(text);
  ASSERT_NE(OBJ_first_child(mixed), nullptr);
  EXPECT_FALSE(CTXT_is_text_outline(OBJ_first_child(mixed)));

  // A path, and a reference to it, once it carries the tag.
  OBJ* path = CNTOBJ_new_rectangle(0, 0, 2, 2);
  OBJ* placed = CNTOBJ_new_rectangle(0, 0, 2, 2);
  OBJ* reference = LIBDEF_instance(LIBDEF_new(placed));
  EXPECT_FALSE(CTXT_is_text_outline(path));
  EXPECT_FALSE(CTXT_is_text_outline(reference));
  EXPECT_FALSE(CTXT_is_text_outline(nullptr));
  CTXT_tag_outlines(path, 0, 1000, false);
  CTXT_tag_outlines(placed, 0, 1000, false);
  EXPECT_TRUE(CTXT_is_text_outline(path));
  EXPECT_TRUE(CTXT_is_text_outline(reference));
  EXPECT_EQ(TAG_find(path, "quortext", "contourizedtext")->value.integer, 10 | (7200 << 16));
  // A tagged group holding something other than paths: its members are not text.
  OBJ* group = COMBI_new();
  OBJ* inner = COMBI_new();
  OBJ_insert_last(group, inner);
  CTXT_tag_outlines(group, 0, 1000, false);
  EXPECT_FALSE(CTXT_is_text_outline(inner));
  OBJ_delete(&group);
  OBJ_delete(&reference);
  OBJ_delete(&path);
  OBJ_delete(&mixed);
  OBJ_delete(&refs);
  OBJ_delete(&outlines);
  OBJ_delete(&defs);
  OBJ_delete(&text);
}

// Outlines for aliased output: each glyph moved, in user units, so that its origin mapped by the
// device transform falls on the nearest whole pixel (here of 2 device units), by at most half a
// pixel on each axis; the glyph keeps its shape; without a device transform nothing moves.
const LWQ_TMatrix kSingular{0, 0, 0, 0, 0, 0};

TEST_F(TextTest, AlignedOutlinesPutEachGlyphsOriginOnAWholePixel) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  const float at[2] = {5.0f, 30.0f};
  OBJ* text = CTXT_from_string(at, 0, 8.0, font, "AAAA", 4);
  ASSERT_NE(text, nullptr);
  const LWQ_TMatrix device{0.37, -1.1, 5.9, 0, 0, -5.9};  // tx, ty, a, b, c, d: y down, as scans are
  const double pixel = 2;
  OBJ* plain = CTXT_to_outlines(text);
  OBJ* aligned = CTXT_to_aligned_outlines(text, &device, pixel);
  ASSERT_EQ(OBJ_child_count(plain), 4);
  ASSERT_EQ(OBJ_child_count(aligned), 4);
  const LWQ_TMatrix& m = CTXT_of(text)->matrix;
  auto dev = [&](double x, double y, double* dx, double* dy) {
    *dx = device.tx + device.a * x + device.c * y;
    *dy = device.ty + device.b * x + device.d * y;
  };
  std::vector<double> fractions;
  OBJ* p = OBJ_first_child(plain);
  OBJ* a = OBJ_first_child(aligned);
  for (int i = 0; i < 4; ++i, p = p->next, a = a->next) {
    SCOPED_TRACE(i);
    const TXT_ITEM& it = *CTXT_item(text, i);
    double ox, oy;
    dev(m.tx + m.a * it.h + m.c * it.v, m.ty + m.b * it.h + m.d * it.v, &ox, &oy);
    fractions.push_back(ox / pixel - std::floor(ox / pixel));
    const double wantX = std::floor(ox / pixel + 0.5) * pixel - ox, wantY = std::floor(oy / pixel + 0.5) * pixel - oy;
    EXPECT_LE(std::fabs(wantX), pixel / 2 + 1e-9);
    const std::vector<Pt> from = KernelPoints(p), to = KernelPoints(a);
    ASSERT_EQ(from.size(), to.size());
    ASSERT_FALSE(from.empty());
    for (size_t k = 0; k < from.size(); ++k) {
      double fx, fy, tx, ty;
      dev(from[k].x, from[k].y, &fx, &fy);
      dev(to[k].x, to[k].y, &tx, &ty);
      EXPECT_NEAR(tx - fx, wantX, 1e-3);
      EXPECT_NEAR(ty - fy, wantY, 1e-3);
    }
  }
  // The glyphs stood at different fractions of a pixel before.
  std::sort(fractions.begin(), fractions.end());
  EXPECT_GT(fractions.back() - fractions.front(), 0.05);
  // Without a device transform (or with a singular one) the outlines are the plain ones.
  for (const LWQ_TMatrix* none : {static_cast<const LWQ_TMatrix*>(nullptr), &kSingular}) {
    OBJ* same = CTXT_to_aligned_outlines(text, none, pixel);
    ASSERT_EQ(OBJ_child_count(same), 4);
    OBJ* q = OBJ_first_child(plain);
    for (OBJ* c = OBJ_first_child(same); c; c = c->next, q = q->next) {
      const std::vector<Pt> x = KernelPoints(q), y = KernelPoints(c);
      ASSERT_EQ(x.size(), y.size());
      for (size_t k = 0; k < x.size(); ++k) {
        EXPECT_FLOAT_EQ(float(x[k].x), float(y[k].x));
        EXPECT_FLOAT_EQ(float(x[k].y), float(y[k].y));
      }
    }
    OBJ_delete(&same);
  }
  OBJ_delete(&aligned);
  OBJ_delete(&plain);
  OBJ_delete(&text);
}

namespace {
struct Drawn {
  bool reset;
  TXT_ITEM item;
  double opacity;
};
std::vector<Drawn> gDrawn;
// The renderer's item drawer is not in the kernel: the test records what it is asked to draw.
void Record(const TXT_ITEM* item, PAINTREF*, double opacity) {
  gDrawn.push_back(Drawn{item == nullptr, item ? *item : TXT_ITEM{}, opacity});
}
}  // namespace

TEST_F(TextTest, SmallRunsAreGreekedAsBars) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  FONTD_set_item_drawer(&Record);
  FONTD_push_state();
  const LWQ_TMatrix id{0, 0, 1, 0, 0, 1};
  FONTD_set_matrix(&id);
  std::vector<TXT_ITEM> items;
  for (int i = 0; i < 3; ++i)
    items.push_back(TXT_ITEM{font, 'H', i, 100, 1000 * i, 1000, 1000, 0, 0, 1.0f, nullptr, -1});
  items.push_back(TXT_ITEM{0, 0, 40, 300, 0, 300, 2000, 0, 0, 1.0f, nullptr, -1});  // a rule: drawn by itself
  struct Case {
    double scale;
    bool greeked;
  } cases[] = {{0.0079, true}, {0.008, false}};
  for (const Case& c : cases) {
    gDrawn.clear();
    const LWQ_TMatrix device{0, 0, c.scale, 0, 0, c.scale};
    FONTD_draw_items(static_cast<int>(items.size()), items.data(), nullptr, &device);
    ASSERT_GE(gDrawn.size(), 3u);
    EXPECT_TRUE(gDrawn.front().reset);
    EXPECT_TRUE(gDrawn.back().reset);
    if (c.greeked) {
      ASSERT_EQ(gDrawn.size(), 4u);
      const Drawn& bar = gDrawn[1];
      EXPECT_DOUBLE_EQ(bar.opacity, 0.5);
      EXPECT_TRUE(TXT_is_rule(bar.item));
      const double g = 1000 * c.scale;
      const int32_t t = static_cast<int32_t>((1 - 1 / g) * 0.75 * 1000);
      EXPECT_EQ(bar.item.index, t);
      EXPECT_EQ(bar.item.v, (200 - t) / 2);
      EXPECT_EQ(bar.item.h, 0);
      EXPECT_EQ(bar.item.hs, 2000 + 722);  // the last H plus the advance of H
      EXPECT_EQ(gDrawn[2].item.index, 40);
    } else {
      ASSERT_EQ(gDrawn.size(), 6u);
      for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(gDrawn[static_cast<size_t>(i)].opacity, 1);
      EXPECT_EQ(gDrawn[3].item.h, 2000);
    }
  }
  FONTD_pop_state();
  FONTD_set_item_drawer(nullptr);
}

TEST_F(TextTest, LabelsAreCentredInTheirQuadrilateral) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  // A 40 x 20 mm box, four characters: cell min(10, 5) = 5 mm.
  const float corners[4][2] = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
  DA* items = nullptr;
  int count = 0;
  LWQ_TMatrix m;
  EXPECT_FALSE(CTXT_layout_label_in(font, corners, "name", 5 / 3.9, &items, &count, &m));  // 3.9 tolerances
  ASSERT_TRUE(CTXT_layout_label_in(font, corners, "name", 5 / 4.0, &items, &count, &m));   // 4: step 8
  ASSERT_EQ(count, 4);
  const TXT_ITEM* it = static_cast<const TXT_ITEM*>(DA_data(items));
  EXPECT_EQ(it[0].vs, static_cast<int32_t>(8 * 5 / 4.0 * 7200 / 25.4));
  // The label's item box is centred on the quadrilateral's centre.
  OBJ* text = CTXT_new_with_items(&m, items);
  LWQ_FBox box;
  OBJ_class(text)->bbox(&box, text);
  EXPECT_NEAR((box.xmin + box.xmax) / 2, 30, 1.0);
  EXPECT_LT(box.xmax - box.xmin, 40);
  OBJ_delete(&text);
  EXPECT_FALSE(CTXT_layout_label_in(font, corners, "\xC3(", 0.1, &items, &count, &m));  // not UTF-8
  EXPECT_FALSE(CTXT_layout_label_in(font, corners, "", 0.1, &items, &count, &m));
}

TEST_F(TextTest, VerticalNotoGlyphsHangFromTheirVerticalOrigin) {
  if (!fs::exists(kNoto)) GTEST_SKIP() << "no Noto Sans CJK";
  FontEntry* noto = Add(kNoto, "", 1);
  ASSERT_NE(noto, nullptr);
  const int32_t found = fontdb_findFontOT(noto->postScriptName.c_str(), "Identity-V", nullptr, 9);
  ASSERT_GT(found, 0);
  const int32_t font = found & ~3;
  FT_Face face = nullptr;
  for (int index = 0; index < 12 && !face; ++index) {
    FT_Face f;
    if (FT_New_Face(ft_, kNoto, index, &f) != 0) break;
    if (FT_Get_Postscript_Name(f) && noto->postScriptName == FT_Get_Postscript_Name(f))
      face = f;
    else
      FT_Done_Face(f);
  }
  ASSERT_NE(face, nullptr);
  ASSERT_TRUE(FT_HAS_VERTICAL(face));
  const FT_UInt gid = FT_Get_Char_Index(face, 0x6F22);
  FT_UInt cid = 0;
  ASSERT_EQ(FT_Get_CID_From_Glyph_Index(face, gid, &cid), 0);
  const int32_t units = 2000;
  OBJ* text = CTXT_new();
  const TXT_ITEM it{font, static_cast<int32_t>(cid), 0, 0, 0, units, units, 0, 0, 1.0f, nullptr, -1};
  CTXT_add_item(text, &it);
  OBJ* group = CTXT_to_outlines(text);
  ASSERT_EQ(OBJ_child_count(group), 1);
  // The outline moves by the negated vertical origin: FreeType's bearings.
  FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
  const double k = 1000.0 / face->units_per_EM;
  const FT_Glyph_Metrics& gm = face->glyph->metrics;
  const double vox = (gm.horiBearingX - gm.vertBearingX) * k, voy = (gm.vertBearingY + gm.horiBearingY) * k;
  const LWQ_TMatrix& m = CTXT_of(text)->matrix;
  std::vector<Pt> expected;
  for (const Pt& p : FreeTypePoints(face, gid)) {
    const double h = (p.x - vox) * units / 1000.0, v = -(p.y - voy) * units / 1000.0;
    expected.push_back({m.tx + m.a * h + m.c * v, m.ty + m.b * h + m.d * v});
  }
  EXPECT_LT(Hausdorff(expected, KernelPoints(OBJ_first_child(group))), 1e-3);
  OBJ_delete(&group);
  OBJ_delete(&text);
  FT_Done_Face(face);
}

TEST_F(TextTest, OutlinesTakeTheTextsFillWithTheItemsBlendCode) {
  const int32_t font = Nimbus();
  ASSERT_GT(font, 0);
  OBJ* text = CTXT_new();
  ATTR* stroke = STROKEPAINT_new();
  EXPECT_EQ(OBJ_class(text)->accepts_attribute(text, stroke), 0);
  ATTR_delete(&stroke);
  ATTR* fill = FILLPAINT_new();
  EXPECT_EQ(OBJ_class(text)->accepts_attribute(text, fill), 1);
  OBJ_append_attribute(text, fill);
  const TXT_ITEM plain{font, 'o', 0, 0, 0, 3000, 3000, 0, 0, 1.0f, nullptr, -1};
  const TXT_ITEM blended{font, 'o', 1, 0, 2000, 3000, 3000, 0, 0, 1.0f, nullptr, 65};
  CTXT_add_item(text, &plain);
  CTXT_add_item(text, &blended);
  OBJ* group = CTXT_to_outlines(text);
  ASSERT_EQ(OBJ_child_count(group), 2);
  PAINTREF* first = ATTR_get_paint_ref(OBJ_first_child(group)->attributes);
  PAINTREF* second = ATTR_get_paint_ref(OBJ_first_child(group)->next->attributes);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->flags & PAINTREF_BLEND_MASK, 15u);
  EXPECT_NE(second->flags & PAINTREF_OVERPRINT, 0u);
  EXPECT_EQ(first->flags & PAINTREF_OVERPRINT, ATTR_get_paint_ref(fill)->flags & PAINTREF_OVERPRINT);
  // The cached substitute is the outline conversion, dropped on demand.
  OBJ* sub = OBJ_class(text)->substitute(text);
  EXPECT_EQ(OBJ_class(text)->substitute(text), sub);
  OBJ_class(text)->drop_substitute(text);
  EXPECT_EQ(CTXT_of(text)->outlines, nullptr);
  OBJ_delete(&group);
  OBJ_delete(&text);
}

// A text is cut into one text per run of consecutive items on the same vertical position, each
// with the text's matrix and a copy of its paint, the first run drawn first; a text of one run
// stays itself.
TEST_F(TextTest, SplitByBaseline) {
  LWQ_TMatrix m;
  m.tx = 5;
  m.ty = 7;
  m.a = m.d = 0.01;
  OBJ* text = CTXT_new_with_items(&m, nullptr);
  for (const int32_t v : {0, 0, 50, 50, 0}) {
    const TXT_ITEM item{1, 'A', 0, v, 10 * CTXT_item_count(text), 1000, 1000, 0, 0, 1.0f, nullptr, -1};
    CTXT_add_item(text, &item);
  }
  OBJ_append_attribute(text, FILLPAINT_new());
  OBJ* group = TEXT_split_by_baseline(text, 1);
  ASSERT_TRUE(OBJ_is_combi(group));
  std::vector<std::vector<int32_t>> runs;  // h of the items, drawing order
  for (OBJ* c = OBJ_last_child(group); c; c = c->previous) {
    ASSERT_TRUE(OBJ_is_textobj(c));
    EXPECT_EQ(CTXT_of(c)->matrix.tx, 5);
    EXPECT_EQ(CTXT_of(c)->matrix.d, 0.01);
    EXPECT_NE(OBJ_find_attribute(c, &ATTR_is_fillpaint), nullptr);
    std::vector<int32_t> hs;
    for (int i = 0; i < CTXT_item_count(c); ++i) hs.push_back(CTXT_item(c, i)->h);
    runs.push_back(hs);
  }
  EXPECT_EQ(runs, (std::vector<std::vector<int32_t>>{{0, 10}, {20, 30}, {40}}));
  OBJ_delete(&group);

  OBJ* one = CTXT_new_with_items(&m, nullptr);
  const TXT_ITEM item{1, 'A', 0, 3, 0, 1000, 1000, 0, 0, 1.0f, nullptr, -1};
  CTXT_add_item(one, &item);
  CTXT_add_item(one, &item);
  EXPECT_EQ(TEXT_split_by_baseline(one, 1), one);
  OBJ* empty = CTXT_new();
  EXPECT_EQ(TEXT_split_by_baseline(empty, 1), empty);
  OBJ_delete(&one);
  OBJ_delete(&empty);
}
