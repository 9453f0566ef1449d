// The base consumer's predefined pattern cells and its text: glyph outlines placed by the text
// matrix and the width adjustments, compared with FreeType's metrics and outlines of the same
// font files, and the glyph cache of TEXTCONT jobs.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <string>
#include <vector>

#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"
#include "foundation/GPathName.h"
#include "odl/odl_keys.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"

namespace {

// The tests read these installed font files by absolute path; both FreeType and the library under
// test open the same file.
const std::string kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Op {
  std::string name;
  std::vector<double> v;
};

// Records the operations that draw: objects, path pieces, renders and flushes.
class Drawing : public ODL_TBase {
 public:
  explicit Drawing(ODL_TEnvironment* env) : ODL_TBase(env) {}
  const char* ClassName() const override { return "Drawing"; }
  std::vector<Op> ops;
  // One entry for each object, -1 where no hints were given. Clearing ops doesn't clear these
  // lists.
  std::vector<int32_t> hintsReuse, hintsConsume;
  uint32_t ended = 0;
  int32_t next = 0;

  // The base answers 0 for an object, so this override hands out ids itself: 0 asks for a new
  // object and gets the next number, any other id is a repeat and comes back unchanged. The
  // recorded values are the id asked for, x, y and the id answered.
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* h) override {
    ODL_TBase::ObjectLineart(id, x, y, h);
    const int32_t r = id == 0 ? ++next : static_cast<int32_t>(id);
    ops.push_back({"Object", {double(id), x, y, double(r)}});
    hintsReuse.push_back(h ? h->reuse : -1);
    hintsConsume.push_back(h ? h->consume : -1);
    return r;
  }
  void Moveto(double x, double y) override {
    ODL_TBase::Moveto(x, y);
    ops.push_back({"M", {x, y}});
  }
  void Lineto(double x, double y) override {
    ODL_TBase::Lineto(x, y);
    ops.push_back({"L", {x, y}});
  }
  void Curveto(double a, double b, double c, double d, double e, double f) override {
    ODL_TBase::Curveto(a, b, c, d, e, f);
    ops.push_back({"C", {a, b, c, d, e, f}});
  }
  void ClosePath() override {
    ODL_TBase::ClosePath();
    ops.push_back({"Z", {}});
  }
  void Render(int32_t mode) override {
    ODL_TBase::Render(mode);
    ops.push_back({"Render", {double(mode)}});
  }
  // Only recorded, without a call to the base, like the end of a definition below.
  void FlushObject(int32_t kind, uint32_t id) override { ops.push_back({"Flush", {double(kind), double(id)}}); }
  void EndGblDefProc(uint32_t id) override { ended = id; }
  size_t Count(const std::string& name) const {
    size_t n = 0;
    for (const Op& o : ops) n += o.name == name;
    return n;
  }
};

// The factory is a plain function without a context argument, so it passes the store it made to
// the test through this global.
Drawing* gStore = nullptr;
// Makes the store in the requester's environment. The environment's reference is taken before the
// requester is released, since that release may be the last one. The store leaves with two
// references, one for the test and one for the caller.
ODL_TBase* StoreFactory(ODL_TBase* requester, VURO_Object*, uint32_t) {
  gStore = new Drawing(ODL_ContextAddRef(requester->Environment()));
  ODL_ConsumerAddRef(gStore);  // the test keeps one reference
  ODL_ConsumerRelease(requester);
  return ODL_ConsumerAddRef(gStore);
}

struct PatternRun {
  PatternRun() : consumer(new Drawing(nullptr)) {
    ODL_ConsumerAddRef(consumer);
    ODL_TDuoRegistry* registry = consumer->Environment()->GetDuoRegistry();
    // The predefined pattern draws its cell into an uncoloured pattern store. Registering the
    // factory under that name makes the store a Drawing, so the cell's path can be read back.
    registry->RegisterFactory("odlduouncoloredpattern", StoreFactory);
    ODL_RegistryRelease(registry);
  }
  // Drops the test's own reference to the store and clears the global, so the next run can't
  // mistake an old store for its own.
  ~PatternRun() {
    ODL_ConsumerRelease(gStore);
    gStore = nullptr;
    ODL_ConsumerRelease(consumer);
  }
  // Defines a predefined pattern; type or width below 0 leaves the key out.
  uint32_t Define(int32_t type, double width, double step) {
    VURO_Object* params = VURO_New(VURO_DictClass());
    if (type >= 0) VURO_DiPutIntStringKey(params, type, "PredefPatternType");
    if (width >= 0) VURO_DiPutDoubleStringKey(params, width, "Width");
    VURO_DiPutDoubleStringKey(params, step, "XStep");
    ODL_TBase* body = nullptr;
    const uint32_t id = consumer->GblDefProc("odlduopredefpattern", params, &body);
    // After refused parameters there is no body, and the definition has already been ended by the
    // consumer.
    if (body) {
      EXPECT_EQ(body, gStore);
      body->EndGblDefProc(id);
      ODL_ConsumerRelease(body);
    }
    VURO_Destruct(params);
    return id;
  }
  // Leaves curves out, so for a cell with arcs this holds only the start and the ends of straight
  // lines.
  std::vector<std::vector<double>> Points() const {
    std::vector<std::vector<double>> points;
    for (const Op& o : gStore->ops)
      if (o.name == "M" || o.name == "L") points.push_back(o.v);
    return points;
  }
  Drawing* consumer;
};

}  // namespace

TEST(OdlPredefinedPattern, CellsOfEveryType) {
  struct Case {
    // Type 1 is a bar across the cell, 2 two bars along the left and bottom edges, 3 a square, 4
    // two squares half a step apart, 5 a dot. All cells here have a step of 10.
    int32_t type;
    // A width beyond the cell is held to it: 20 for type 3 gives the full square of 10. For type 4
    // with width 7 the second square runs from 5 to 12, so it overlaps the first and reaches 2
    // into the next cell; hence the corners at 2, 5 and 7.
    double width;
    std::vector<std::vector<double>> points;  // moveto and lineto points in order
  } cases[] = {
      {1, 3, {{0, 0}, {0, 3}, {10, 3}, {10, 0}}},
      {2, 2, {{0, 0}, {0, 2}, {0, 10}, {2, 10}, {2, 2}, {10, 2}, {10, 0}, {2, 0}}},
      {3, 4, {{0, 0}, {0, 4}, {4, 4}, {4, 0}}},
      {3, 20, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}},
      {4, 3, {{0, 0}, {0, 3}, {3, 3}, {3, 0}, {5, 5}, {5, 8}, {8, 8}, {8, 5}}},
      {4,
       7,
       {{0, 0},
        {0, 2},
        {0, 5},
        {0, 10},
        {2, 10},
        {2, 7},
        {5, 7},
        {5, 10},
        {10, 10},
        {10, 5},
        {7, 5},
        {7, 2},
        {10, 2},
        {10, 0},
        {5, 0},
        {2, 0}}},
      // A circle that reaches the cell's corners (its diameter held to the diagonal) fills the cell.
      {5, 20, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}},
  };
  for (const Case& k : cases) {
    PatternRun run;
    const uint32_t id = run.Define(k.type, k.width, 10);
    ASSERT_NE(id, 0u) << k.type;
    ASSERT_NE(gStore, nullptr);
    EXPECT_EQ(run.Points(), k.points) << "type " << k.type << " width " << k.width;
    // The whole cell is one object with one render, even when it consists of two squares, and the
    // flush of that object comes last.
    EXPECT_EQ(gStore->Count("Object"), 1u);
    EXPECT_EQ(gStore->Count("Render"), 1u);
    EXPECT_EQ(gStore->ops.back().name, "Flush");
    EXPECT_EQ(gStore->ended, id);
  }
}

TEST(OdlPredefinedPattern, DotsAreCirclesOrCutCircles) {
  {
    PatternRun run;
    // Radius 4 around the centre stays within 1 to 9, so nothing is cut and the dot is a full
    // circle.
    ASSERT_NE(run.Define(5, 8, 10), 0u);
    // Four arcs of radius 4 about (5, 5), k = 0.552 r.
    ASSERT_EQ(gStore->Count("C"), 4u);
    const std::vector<double> want0 = {5, 9};
    EXPECT_EQ(run.Points().front(), want0);
    const Op* first = nullptr;
    for (const Op& o : gStore->ops)
      if (o.name == "C" && !first) first = &o;
    // The first quarter runs clockwise from the top (5, 9) to the right (9, 5). Its control points
    // lie 0.552 * 4 = 2.208 from the ends, at (7.208, 9) and (9, 7.208).
    const std::vector<double> arc = {5 + 0.552 * 4, 9, 9, 5 + 0.552 * 4, 9, 5};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(first->v[i], arc[i]);
  }
  {
    // Diameter 13 in a cell of 10: the circle cut by the edges; every end point on the circle.
    PatternRun run;
    // The radius 6.5 lies between half the side, 5, and half the diagonal, about 7.07. The circle
    // meets each edge sqrt(6.5 * 6.5 - 25), about 4.15, from its middle, which leaves an arc at
    // each corner.
    ASSERT_NE(run.Define(5, 13, 10), 0u);
    EXPECT_EQ(gStore->Count("C"), 4u);
    // Four edges but three lines: the last edge is left to the closing of the path.
    EXPECT_EQ(gStore->Count("L"), 3u);
    for (const Op& o : gStore->ops) {
      if (o.name != "M" && o.name != "L" && o.name != "C") continue;
      // The last pair of values is the end point for a move, a line and a curve alike; a curve's
      // control points are skipped, as they lie off the circle.
      const double x = o.v[o.v.size() - 2], y = o.v.back();
      EXPECT_NEAR(std::hypot(x - 5, y - 5), 6.5, 1e-9) << o.name;
      EXPECT_TRUE(x >= -1e-9 && x <= 10 + 1e-9 && y >= -1e-9 && y <= 10 + 1e-9);
    }
  }
}

TEST(OdlPredefinedPattern, BadParametersEndAndFlushTheProc) {
  struct Case {
    int32_t type;
    double width;
    const char* message;
  } cases[] = {{9, 3, "Unknown predefined pattern type : 9"},
               {-1, 3, "No valid predefined pattern type, width or step in store options"},
               {1, -1, "No valid predefined pattern type, width or step in store options"}};
  for (const Case& k : cases) {
    PatternRun run;
    // The log starts after the setup of the run, so it covers the definition alone.
    MessageLog log(run.consumer->Environment());
    EXPECT_EQ(run.Define(k.type, k.width, 10), 0u);
    EXPECT_TRUE(log.Has(k.message)) << log.Text();
    ASSERT_NE(gStore, nullptr);
    // The store was opened before the parameters were refused, so the consumer has to close it
    // itself. Left open or filed, it would stay behind as a pattern that nobody has an id for.
    EXPECT_NE(gStore->ended, 0u);  // the definition was ended ...
    ODL_TDuoRegistry* registry = run.consumer->Environment()->GetDuoRegistry();
    EXPECT_FALSE(registry->IsFiled(gStore->ended));  // ... and flushed
    ODL_RegistryRelease(registry);
    EXPECT_EQ(gStore->Count("M"), 0u);
  }
}

namespace {

// FreeType's unscaled metrics and control boxes of a font, in 1/1000 em.
struct FreeTypeFont {
  explicit FreeTypeFont(const std::string& path) {
    FT_Init_FreeType(&library);
    // A file that can't be opened leaves a null face, which the tests assert on before they ask
    // for metrics.
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) face = nullptr;
  }
  ~FreeTypeFont() {
    // The face belongs to the library, so it goes first.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // Factor from font units to 1/1000 em: 1 for a font with 1000 units per em, about 0.488 for one
  // with 2048.
  double Scale() const { return 1000.0 / face->units_per_EM; }
  double Advance(char c) {
    // The cast through unsigned char keeps codes above 127 from turning negative and then into
    // huge character codes. Loading unscaled gives whole font units, free of hinting and pixel
    // rounding.
    FT_Load_Char(face, static_cast<FT_ULong>(static_cast<unsigned char>(c)), FT_LOAD_NO_SCALE);
    return face->glyph->metrics.horiAdvance * Scale();
  }
  // Unlike Advance, the box stays in font units, and callers apply Scale() themselves.
  FT_BBox ControlBox(char c) {
    FT_Load_Char(face, static_cast<FT_ULong>(static_cast<unsigned char>(c)), FT_LOAD_NO_SCALE);
    FT_BBox box;
    // The control box covers the curves' control points too, not just the drawn outline, so it has
    // to be compared with a box built the same way.
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    return box;
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// A counted start of the font library for the fonts a test opens before its consumers.
struct FontLibrary {
  // Declare it before the fonts and consumers of a test: locals are destroyed in reverse order, so
  // the library is then ended last.
  FontLibrary() { GFInitialize(); }
  ~FontLibrary() { GFTerminate(); }
};

GFFont OpenFont(const std::string& path) {
  GPathName p;
  p.SetFileSystemPath(path);
  return GFFont(p);
}

struct Consumer {
  // The flag sets TEXTCONT. With it, and inside a job, glyphs become cached objects of their own;
  // without it a string is drawn as one path.
  explicit Consumer(bool textCont) : c(new Drawing(nullptr)) {
    ODL_ConsumerAddRef(c);
    const int32_t on = textCont ? 1 : 0;
    c->Option("TEXTCONT", &on, ODL_TYPE_BOOLEAN);
  }
  ~Consumer() { ODL_ConsumerRelease(c); }
  Drawing* operator->() { return c; }
  Drawing* c;
};

}  // namespace

TEST(OdlText, GlyphOriginsFollowTheAdvancesAndAdjustments) {
  struct Case {
    std::string font;
    std::string text;
    // ax and ay are added after every glyph, cx and cy only after the chosen character. All four
    // are in text space, so the matrix scales them too.
    double ax, ay, cx, cy;
    char character;
    double m[6];
  } cases[] = {
      {kNimbus, "AVAWAY", 0, 0, 0, 0, ' ', {12, 0, 0, 12, 100, 700}},
      {kNimbus, "a b c", 0.5, 0.25, 3, -1, ' ', {10, 0, 0, 10, 72, 72}},
      {kDejaVu, "Typo", 1, 0, 0, 0, 'y', {0, 9, -9, 0, 300, 200}},
      {kDejaVu, "kern", 0, 0, 2, 2, 'e', {8, 1, 2, 8, 0, 0}},
  };
  for (const Case& k : cases) {
    FreeTypeFont ft(k.font);
    ASSERT_NE(ft.face, nullptr) << k.font;
    FontLibrary library;
    GFFont font = OpenFont(k.font);
    Consumer c(true);
    // The glyph cache exists only within a job, and the one object per glyph that the checks rely
    // on comes from it.
    c->JobStructure(ODL_BEGINJOB, nullptr, 0);
    c->SetFont(&font);
    c->AWidthShow(reinterpret_cast<const uint8_t*>(k.text.data()), static_cast<int32_t>(k.text.size()), k.ax, k.ay,
                  k.cx, k.cy, {static_cast<uint32_t>(static_cast<unsigned char>(k.character)), 1}, k.m);
    // Each glyph with an outline is one object at its origin.
    double X = 0, Y = 0;
    size_t object = 0;
    std::vector<const Op*> objects;
    for (const Op& o : c->ops)
      if (o.name == "Object") objects.push_back(&o);
    for (char ch : k.text) {
      const FT_BBox box = ft.ControlBox(ch);
      // A space has an empty box and makes no object, but it still moves the origin below.
      if (box.xMax > box.xMin) {
        ASSERT_LT(object, objects.size()) << k.text;
        const Op& o = *objects[object++];
        // The text origin under the matrix. In "a b c" the "a" sits at y 72; up to the "b", Y
        // changes by 0.25 for the "a" and 0.25 - 1 for the space, so the "b" sits at 72 - 5 = 67.
        EXPECT_NEAR(o.v[1], k.m[0] * X + k.m[2] * Y + k.m[4], 1e-9) << k.text << " " << ch;
        EXPECT_NEAR(o.v[2], k.m[1] * X + k.m[3] * Y + k.m[5], 1e-9) << k.text << " " << ch;
      }
      // The advance comes in 1/1000 em, and the division brings it to the text space of the
      // adjustments.
      X += ft.Advance(ch) / 1000 + k.ax + (ch == k.character ? k.cx : 0);
      Y += k.ay + (ch == k.character ? k.cy : 0);
    }
    // No object may be left over, such as one for a blank glyph.
    EXPECT_EQ(object, objects.size());
    c->JobStructure(ODL_ENDJOB, nullptr, 0);
  }
}

TEST(OdlText, OutlinesAreFreeTypesOutlinesUnderTheTextMatrix) {
  // NimbusSans is a CFF font: its cubic outlines reach the path unchanged, so the control box
  // of each glyph's path is FreeType's control box under the glyph matrix.
  FreeTypeFont ft(kNimbus);
  ASSERT_NE(ft.face, nullptr);
  FontLibrary library;
  GFFont font = OpenFont(kNimbus);
  const std::string text = "Qg&8";
  const double m[6] = {20, 0, 0, 20, 10, 10};
  double X = 0;
  for (char ch : text) {
    // A new consumer for each character restarts the object numbers, which is why each call
    // answers id 1, and keeps the paths apart.
    Consumer c(false);
    c->SetFont(&font);
    // One character at a time through AWidthCharPath, its origin moved by the advance so far.
    const double mm[6] = {m[0], m[1], m[2], m[3], m[4] + m[0] * X, m[5]};
    const int32_t id = c->AWidthCharPath(reinterpret_cast<const uint8_t*>(&ch), 1, 0, 0, 0, 0, {0, 1}, mm);
    EXPECT_EQ(id, 1);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const Op& o : c->ops) {
      if (o.name != "M" && o.name != "L" && o.name != "C") continue;
      // The values are x, y pairs: one for a move or a line, three for a curve. Control points
      // count here because FreeType's control box includes them.
      for (size_t i = 0; i + 1 < o.v.size(); i += 2) {
        lo[0] = std::min(lo[0], o.v[i]);
        hi[0] = std::max(hi[0], o.v[i]);
        lo[1] = std::min(lo[1], o.v[i + 1]);
        hi[1] = std::max(hi[1], o.v[i + 1]);
      }
    }
    const FT_BBox box = ft.ControlBox(ch);
    // Font units to path units: with 1000 units per em the factor is 0.02, so 500 units become 10.
    const double s = ft.Scale() / 1000 * m[0];
    EXPECT_NEAR(lo[0], mm[4] + box.xMin * s, 1e-9) << ch;
    EXPECT_NEAR(hi[0], mm[4] + box.xMax * s, 1e-9) << ch;
    EXPECT_NEAR(lo[1], mm[5] + box.yMin * s, 1e-9) << ch;
    EXPECT_NEAR(hi[1], mm[5] + box.yMax * s, 1e-9) << ch;
    EXPECT_GT(c->Count("Z"), 0u);
    X += ft.Advance(ch) / 1000;
  }
}

TEST(OdlText, ShowRendersOnePathAndMissingGlyphsAreReported) {
  FontLibrary library;
  GFFont font = OpenFont(kNimbus);
  {
    Consumer c(false);
    c->SetFont(&font);
    // Both letters go into one object, which is announced with the nonzero fill as its consume
    // hint, then rendered once and flushed.
    c->AWidthShow(reinterpret_cast<const uint8_t*>("Hi"), 2, 0, 0, 0, 0, {0, 1}, nullptr);
    EXPECT_EQ(c->Count("Object"), 1u);
    EXPECT_EQ(c->hintsConsume[0], ODL_NZW_FILL);
    EXPECT_EQ(c->hintsReuse[0], ODL_REUSE_DONT_KNOW);
    // Guards the index two from the end below; an ASSERT stops the test before a wrong access.
    ASSERT_GE(c->ops.size(), 2u);
    EXPECT_EQ(c->ops[c->ops.size() - 2].name, "Render");
    EXPECT_EQ(c->ops[c->ops.size() - 2].v[0], ODL_NZW_FILL);
    EXPECT_EQ(c->ops.back().name, "Flush");
  }
  {
    // Codes the font's encoding leaves empty: one warning each, nothing drawn.
    Consumer c(false);
    int32_t warnings = 0;
    std::string messages;
    {
      MessageLog log(c->Environment());
      c->SetFont(&font);
      const uint8_t text[] = {1, 2, 3};
      c->AWidthShow(text, 3, 0, 0, 0, 0, {0, 1}, nullptr);
      // Taken while the log is still in scope; the checks below use the copies.
      warnings = log.Count(ODL_LEVEL_WARNING);
      messages = log.Text();
    }
    EXPECT_EQ(c->ops.size(), 0u);
    EXPECT_EQ(warnings, 3);
    EXPECT_NE(messages.find("Character code 2 is missing in font NimbusSans-Regular"), std::string::npos) << messages;
  }
  {
    // No font: nothing drawn, AWidthCharPath answers -1.
    Consumer c(false);
    // AWidthCharPath reports the missing font through its result, while AWidthShow has no result
    // and just draws nothing.
    EXPECT_EQ(c->AWidthCharPath(reinterpret_cast<const uint8_t*>("a"), 1, 0, 0, 0, 0, {0, 1}, nullptr), -1);
    c->AWidthShow(reinterpret_cast<const uint8_t*>("a"), 1, 0, 0, 0, 0, {0, 1}, nullptr);
    EXPECT_EQ(c->ops.size(), 0u);
  }
}

TEST(OdlText, TheGlyphCacheDrawsAGlyphOnceAJobAndFlushesAtTheEnd) {
  FontLibrary library;
  GFFont font = OpenFont(kNimbus);
  Consumer c(true);
  // Before the job there is no cache: the glyphs are drawn uncached.
  c->SetFont(&font);
  c->AWidthShow(reinterpret_cast<const uint8_t*>("o"), 1, 0, 0, 0, 0, {0, 1}, nullptr);
  // TEXTCONT alone isn't enough: before the job begins the object carries no promise of reuse.
  EXPECT_EQ(c->hintsReuse.back(), ODL_REUSE_DONT_KNOW);
  c->ops.clear();
  c->JobStructure(ODL_BEGINJOB, nullptr, 0);
  const double m[6] = {10, 0, 0, 10, 0, 0};
  c->AWidthShow(reinterpret_cast<const uint8_t*>("oo"), 2, 0, 0, 0, 0, {0, 1}, m);
  // These pointers go into ops and hold only until it grows, so they are used before the next text
  // is shown.
  std::vector<const Op*> objects;
  for (const Op& o : c->ops)
    if (o.name == "Object") objects.push_back(&o);
  ASSERT_EQ(objects.size(), 2u);
  // Id 0 asks for a new object. The second "o" passes the id answered to the first, so its outline
  // is not built again; only the origin moves.
  EXPECT_EQ(objects[0]->v[0], 0);  // drawn ...
  const double id = objects[0]->v[3];
  EXPECT_EQ(objects[1]->v[0], id);  // ... and shown again at the second origin
  EXPECT_GT(objects[1]->v[1], objects[0]->v[1]);
  // The repeated glyph is rendered as well: the cache saves the definition of the object, not its
  // showing.
  EXPECT_EQ(c->Count("Render"), 2u);
  // Another size is another key.
  const double m2[6] = {20, 0, 0, 20, 0, 0};
  // The matrix's scale is part of the key, so the "o" at size 20 can't reuse the one made at size
  // 10.
  c->AWidthShow(reinterpret_cast<const uint8_t*>("o"), 1, 0, 0, 0, 0, {0, 1}, m2);
  ASSERT_GE(c->hintsReuse.size(), 3u);
  EXPECT_EQ(c->hintsReuse.back(), ODL_REUSE_SEVERAL);  // drawn anew as a cached object
  size_t drawn = 0;
  // An id of 0 marks a glyph drawn anew; repeats carry their id and are not counted.
  for (const Op& o : c->ops) drawn += o.name == "Object" && o.v[0] == 0;
  EXPECT_GE(drawn, 2u);
  // Cleared so that only the flushes made by the end of the job are counted against the number
  // drawn.
  c->ops.clear();
  c->JobStructure(ODL_ENDJOB, nullptr, 0);
  // Every cached object is flushed at the job's end.
  EXPECT_EQ(c->Count("Flush"), drawn);
}
