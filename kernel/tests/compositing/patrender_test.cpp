// Pattern rendering through the renderer: the strategy by cell area (63, 64 and 65536 scan
// pixels), the cached cell against the direct tiles, the coverage fill's mean opacity, the
// save stack's limits and the cases that leave the fill to the caller.
#include "compositing/patrender.h"

#include <vector>

#include "model/patdef.h"
#include "model/render_format.h"
#include "tools/render_test_util.h"

namespace {

class PatternRendering : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    PATRENDER_reset();
    previous = RENDER_set_pattern_renderer(nullptr);
    PATRENDER_install();
  }
  void TearDown() override {
    RENDER_set_pattern_renderer(previous);
    PATRENDER_reset();
    for (OBJ*& p : patterns) PATDEF_release(p);
    RenderTest::TearDown();
  }
  // A pattern of the given cell whose contents are a rectangle (x, y, width, height).
  OBJ* Pattern(double cellWidth, double cellHeight, double x, double y, double w, double h) {
    OBJ* p = PATDEF_new();
    OBJ* contents = CNTOBJ_new_rectangle(x, y, w, h);
    Fill(contents, Solid(spot, 1));
    PATDEF_set_contents(p, contents, cellWidth, cellHeight);
    PATDEF_acquire(p);
    patterns.push_back(p);
    return p;
  }
  // The object painted with a red fill through the pattern, into a 64 x 64 RGBA buffer at the
  // scale; full quality forbids cached cells.
  std::vector<std::uint32_t> Render(OBJ* pattern, double scale, bool fullQuality,
                                    const LWQ_TMatrix* objectChain = nullptr) {
    OBJ* o = CNTOBJ_new_rectangle(2, 2, 60 / scale, 60 / scale);
    PAINT_HANDLE* h = Solid(spot, 1);
    SOLID_of(h->paint)->rgb[0] = 1;
    h->paint->flags |= PAI_CLASSIFIED;
    ATTR* a = Fill(o, h);
    ATTR_set_definition(a, pattern);
    VISU_BUFFER* b = VISU_new(0, 64, 0, 64);
    VISU_fill_zero(b);
    RENDER_FORMAT settings;
    RENDER_FORMAT_init(&settings, 8, 0);
    if (fullQuality) settings.format_flags |= 4u;
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix m{0, 0, scale, 0, 0, scale};
      COMPO_set_matrix(&m);
      if (objectChain) COMPO_set_inner_transforms(nullptr, nullptr, objectChain);
      COMPO_set_cache_level(-1);
      RENDER_set_paint_filter(1);
      RENDER_set_window_buffer(b);
      RENDER_set_settings(&settings);
      RENDER_object(o);
      RENDER_flush();
    }
    std::vector<std::uint32_t> pixels(b->pixels, b->pixels + 64 * 64);
    VISU_release_buffer(&b);
    OBJ_delete(&o);
    return pixels;
  }
  // A pattern of the given cell whose contents are a rectangle painted with another pattern.
  OBJ* PatternOfPattern(double cellWidth, double cellHeight, double w, double h, OBJ* inner) {
    OBJ* p = PATDEF_new();
    OBJ* contents = CNTOBJ_new_rectangle(0, 0, w, h);
    ATTR_set_definition(Fill(contents, Solid(spot, 1)), inner ? inner : p);
    PATDEF_set_contents(p, contents, cellWidth, cellHeight);
    PATDEF_acquire(p);
    patterns.push_back(p);
    return p;
  }
  static int Painted(const std::vector<std::uint32_t>& pixels) {
    int n = 0;
    for (std::uint32_t v : pixels) n += v != 0;
    return n;
  }
  std::vector<OBJ*> patterns;
  RENDER_TPatternFill previous = nullptr;
};

}  // namespace

TEST_F(PatternRendering, TheCellAreaChoosesTheStrategy) {
  struct Case {
    double w, h;
    int strategy;
  } cases[] = {{9, 7, 1}, {8, 8, 2}, {16, 4, 2}, {256, 256, 3}, {255, 257, 2}};
  for (const Case& c : cases) {
    OBJ* p = Pattern(c.w, c.h, 0, 0, c.w / 2, c.h);
    (void)Render(p, 1, false);
    EXPECT_EQ(PATRENDER_last_strategy(), c.strategy) << c.w << " x " << c.h;
    // Full quality forbids cached cells: always the direct tiles.
    (void)Render(p, 1, true);
    EXPECT_EQ(PATRENDER_last_strategy(), 3) << c.w << " x " << c.h;
  }
}

TEST_F(PatternRendering, TheCachedCellGivesThePixelsOfTheDirectTiles) {
  // Cells of 12 x 10 scan pixels holding a rectangle and tile positions on whole pixels.
  OBJ* p = Pattern(12, 10, 1, 2, 7, 5);
  const std::vector<std::uint32_t> cached = Render(p, 1, false);
  EXPECT_EQ(PATRENDER_last_strategy(), 2);
  const std::vector<std::uint32_t> direct = Render(p, 1, true);
  EXPECT_EQ(PATRENDER_last_strategy(), 3);
  EXPECT_EQ(cached, direct);
  int painted = 0;
  for (std::uint32_t v : cached) painted += v != 0;
  // 35 of each 120 pixels of the 60 x 60 outline.
  EXPECT_GT(painted, 900);
  EXPECT_LT(painted, 1500);
}

TEST_F(PatternRendering, TheCoverageFillPaintsTheCellsMeanCoverage) {
  // A cell of 8 x 7 = 56 scan pixels, its left half covered: the outline takes half the paint's
  // opacity everywhere.
  OBJ* p = Pattern(8, 7, 0, 0, 4, 7);
  const std::vector<std::uint32_t> pixels = Render(p, 1, false);
  EXPECT_EQ(PATRENDER_last_strategy(), 1);
  EXPECT_EQ(pixels[std::size_t(30) * 64 + 30], 0x80800000u);
  EXPECT_EQ(pixels[std::size_t(10) * 64 + 11], 0x80800000u);
  EXPECT_EQ(pixels[0], 0u);
}

// A fill asked for without an attribute (a caller that set the paint up itself) still scales
// the renderer's current paint by the cell's coverage.
TEST_F(PatternRendering, TheCoverageFillScalesTheCurrentPaintWithoutAnAttribute) {
  OBJ* p = Pattern(8, 7, 0, 0, 4, 7);
  OBJ* o = CNTOBJ_new_rectangle(2, 2, 60, 60);
  PAINT_HANDLE* h = Solid(spot, 1);
  SOLID_of(h->paint)->rgb[0] = 1;
  h->paint->flags |= PAI_CLASSIFIED;
  ATTR* a = Fill(o, h);
  VISU_BUFFER* b = VISU_new(0, 64, 0, 64);
  VISU_fill_zero(b);
  RENDER_FORMAT settings;
  RENDER_FORMAT_init(&settings, 8, 0);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_window_buffer(b);
    RENDER_set_settings(&settings);
    RENDER_set_object(o, 1);
    ASSERT_EQ(RENDER_begin_fill_attribute_plain(a), 1);
    // The left half: through the pattern, no attribute given.
    RENDER_moveto(2, 2);
    RENDER_lineto(32, 2);
    RENDER_lineto(32, 62);
    RENDER_lineto(2, 62);
    RENDER_closepath();
    PATRENDER_set(p);
    EXPECT_EQ(PATRENDER_fill(0, o, nullptr), 1);
    EXPECT_EQ(PATRENDER_last_strategy(), 1);
    PATRENDER_set(nullptr);
    RENDER_end_attribute();
    RENDER_flush();
  }
  EXPECT_EQ(b->pixels[std::size_t(30) * 64 + 10], 0x80800000u);
  EXPECT_EQ(b->pixels[std::size_t(30) * 64 + 31], 0x80800000u);
  EXPECT_EQ(b->pixels[std::size_t(30) * 64 + 40], 0u);
  EXPECT_EQ(b->pixels[0], 0u);
  VISU_release_buffer(&b);
  OBJ_delete(&o);
}

TEST_F(PatternRendering, NothingToDoLeavesTheFillToTheCaller) {
  EXPECT_EQ(PATRENDER_fill(0, nullptr, nullptr), 0);
  OBJ* empty = PATDEF_new();
  PATDEF_acquire(empty);
  patterns.push_back(empty);
  PATRENDER_set(empty);
  EXPECT_EQ(PATRENDER_fill(0, nullptr, nullptr), 0);
  // Suspended: no current pattern until resumed.
  OBJ* p = Pattern(8, 8, 0, 0, 4, 4);
  PATRENDER_set(p);
  PATRENDER_suspend();
  EXPECT_EQ(PATRENDER_fill(0, nullptr, nullptr), 0);
  PATRENDER_resume();
  PATRENDER_set(nullptr);
  EXPECT_EQ(PATRENDER_fill(0, nullptr, nullptr), 0);
  // A pattern fill with the pattern cleared is the ordinary fill: the red outline.
  const std::vector<std::uint32_t> plain = Render(empty, 1, false);
  EXPECT_EQ(plain[std::size_t(30) * 64 + 30], 0xFFFF0000u);
}

TEST_F(PatternRendering, TheSaveStackHoldsSixtyFourEntriesAndPatternsOnly) {
  for (int i = 0; i < kPATRENDER_StackDepth; ++i) ASSERT_EQ(RaisedBy([] { PATRENDER_push(); }), 0) << i;
  EXPECT_EQ(RaisedBy([] { PATRENDER_push(); }), 4198);
  for (int i = 0; i < kPATRENDER_StackDepth; ++i) ASSERT_EQ(RaisedBy([] { PATRENDER_pop(); }), 0) << i;
  EXPECT_EQ(RaisedBy([] { PATRENDER_pop(); }), 4198);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  EXPECT_EQ(RaisedBy([&] { PATRENDER_set(o); }), 4297);
  EXPECT_STREQ(LWQ_LastRaise()->file, "patrender");
  OBJ_delete(&o);
}

TEST_F(PatternRendering, TheTilesAndTheContentDrawIntoOneBitBitmaps) {
  // Cells of 10 x 10 user units holding a 4 x 3 rectangle at (1, 2); bitmap pixels are user
  // units.
  OBJ* p = Pattern(10, 10, 1, 2, 4, 3);
  LWQ_TBitmap* b = LWQ_BitmapNew(0, 29, 0, 29);
  ASSERT_NE(b, nullptr);
  LWQ_TMatrix identity;
  LWQ_MatrixIdentity(&identity);
  int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
  ASSERT_EQ(PATDEF_draw_tiles(p, nullptr, b, &identity, &r0, &r1, &c0, &c1), 1);
  // Nine tiles of 12 pixels each, from the first tile's rectangle to the last one's.
  EXPECT_EQ(LWQ_BitmapCount(b), 9 * 12);
  EXPECT_EQ(r0, 2);
  EXPECT_EQ(c0, 1);
  EXPECT_EQ(r1, 24);
  EXPECT_EQ(c1, 24);
  EXPECT_TRUE(LWQ_BitmapTestPixel(b, 12, 11));
  EXPECT_FALSE(LWQ_BitmapTestPixel(b, 12, 16));

  // The contents alone at twice the size: bitmap pixels are half user units.
  LWQ_BitmapFill(b, 0);
  const LWQ_TMatrix half{0, 0, 0.5, 0, 0, 0.5};
  ASSERT_EQ(OBJRENDER_to_bitmap(PATDEF_get_contents(p), b, &half, &r0, &r1, &c0, &c1), 1);
  EXPECT_EQ(LWQ_BitmapCount(b), 8 * 6);
  EXPECT_EQ(r0, 4);
  EXPECT_EQ(r1, 9);
  EXPECT_EQ(c0, 2);
  EXPECT_EQ(c1, 9);
  // A singular matrix draws nothing.
  const LWQ_TMatrix flat{0, 0, 0, 0, 0, 0};
  EXPECT_EQ(OBJRENDER_to_bitmap(PATDEF_get_contents(p), b, &flat, &r0, &r1, &c0, &c1), 0);
  LWQ_BitmapFree(&b);
}

TEST_F(PatternRendering, AnObjectChainThatIsNotTheIdentityTakesTheDirectTiles) {
  struct Case {
    LWQ_TMatrix chain;
    int strategy;
  } cases[] = {{{0, 0, 1, 0, 0, 1}, 2}, {{3, 1, 1, 0, 0, 1}, 3}, {{0, 0, 1, 0.25, 0, 1}, 3}};
  OBJ* p = Pattern(8, 8, 0, 0, 4, 8);
  for (const Case& c : cases) {
    (void)Render(p, 1, false, &c.chain);
    EXPECT_EQ(PATRENDER_last_strategy(), c.strategy) << c.chain.tx << " " << c.chain.b;
  }
}

TEST_F(PatternRendering, TheRenderersSaveSuspendsThePatternAndItsRestoreResumesIt) {
  OBJ* p = Pattern(8, 8, 0, 0, 4, 4);
  PATRENDER_set(p);
  const int depth = PATRENDER_depth();
  {
    RENDER_SCOPE scope;
    EXPECT_EQ(PATRENDER_depth(), depth + 1);
    EXPECT_EQ(PATRENDER_fill(0, nullptr, nullptr), 0);  // nothing current inside
  }
  EXPECT_EQ(PATRENDER_depth(), depth);
  PATRENDER_set(nullptr);
}

TEST_F(PatternRendering, APatternInsideACellFillsAndAPatternInsideItsOwnCellIsFlat) {
  // The inner pattern: cells of 12 x 10 holding a 7 x 5 rectangle. The outer one: cells of
  // 24 x 20 wholly covered by a rectangle painted with the inner pattern, on the same lattice,
  // so both give the same pixels.
  OBJ* inner = Pattern(12, 10, 1, 2, 7, 5);
  OBJ* outer = PatternOfPattern(24, 20, 24, 20, inner);
  const std::vector<std::uint32_t> direct = Render(inner, 1, true);
  const std::vector<std::uint32_t> nested = Render(outer, 1, true);
  EXPECT_EQ(PATRENDER_last_strategy(), 3);
  EXPECT_GT(Painted(direct), 900);
  EXPECT_LT(Painted(direct), 1500);
  EXPECT_EQ(nested, direct);
  // A pattern whose contents are painted with itself: the fill started while its own fill draws
  // the contents answers 0, so they are filled flat (a solid cell) and nothing recurses.
  OBJ* self = PatternOfPattern(12, 10, 6, 10, nullptr);
  const std::vector<std::uint32_t> flat = Render(self, 1, true);
  const int painted = Painted(flat);
  EXPECT_GT(painted, 60 * 60 / 2 - 120);
  EXPECT_LT(painted, 60 * 60 / 2 + 120);
  EXPECT_EQ(PATRENDER_depth(), 0);
}

// A cell is coverage: the fill's paint paints its shapes whatever the cell's own attributes
// say. A cell painted with a paint, one whose fill holds no paint (an uncoloured cell, or a
// cell read back from a native file) and one without attributes (as a predefined hatch's) give
// the same pixels through each strategy. Outside a cell an empty fill still draws nothing.
TEST_F(PatternRendering, ACellsShapesArePaintedWhateverItsOwnPaints) {
  enum Cell { kPainted, kEmptyFill, kNoAttribute };
  const auto make = [&](Cell kind, double cellWidth, double cellHeight) {
    OBJ* p = PATDEF_new();
    OBJ* contents = CNTOBJ_new_rectangle(1, 2, cellWidth / 2, cellHeight / 2);
    if (kind == kPainted) Fill(contents, Solid(spot, 1));
    if (kind == kEmptyFill) OBJ_append_attribute(contents, FILLPAINT_new());
    PATDEF_set_contents(p, contents, cellWidth, cellHeight);
    PATDEF_acquire(p);
    patterns.push_back(p);
    return p;
  };
  struct Case {
    double w, h;
    bool fullQuality;
    int strategy;
  } cases[] = {{8, 7, false, 1}, {12, 10, false, 2}, {12, 10, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    const std::vector<std::uint32_t> painted = Render(make(kPainted, c.w, c.h), 1, c.fullQuality);
    EXPECT_EQ(PATRENDER_last_strategy(), c.strategy);
    EXPECT_GT(Painted(painted), 600);
    for (Cell kind : {kEmptyFill, kNoAttribute}) {
      SCOPED_TRACE(kind);
      EXPECT_EQ(Render(make(kind, c.w, c.h), 1, c.fullQuality), painted);
      EXPECT_EQ(PATRENDER_last_strategy(), c.strategy);
    }
  }
  // The cell's shape into a one-bit bitmap, the same for each kind of cell.
  for (Cell kind : {kPainted, kEmptyFill, kNoAttribute}) {
    SCOPED_TRACE(kind);
    LWQ_TBitmap* b = LWQ_BitmapNew(0, 19, 0, 19);
    ASSERT_NE(b, nullptr);
    LWQ_TMatrix identity;
    LWQ_MatrixIdentity(&identity);
    int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    EXPECT_EQ(OBJRENDER_to_bitmap(PATDEF_get_contents(make(kind, 12, 10)), b, &identity, &r0, &r1, &c0, &c1), 1);
    EXPECT_EQ(LWQ_BitmapCount(b), 6 * 5);
    LWQ_BitmapFree(&b);
  }
  // A plain render of an object whose fill holds no paint, or without attributes, paints nothing.
  for (Cell kind : {kEmptyFill, kNoAttribute}) {
    SCOPED_TRACE(kind);
    OBJ* o = CNTOBJ_new_rectangle(2, 2, 40, 40);
    if (kind == kEmptyFill) OBJ_append_attribute(o, FILLPAINT_new());
    VISU_BUFFER* b = VISU_new(0, 64, 0, 64);
    VISU_fill_zero(b);
    RenderRgba(o, b);
    int n = 0;
    for (int i = 0; i < 64 * 64; ++i) n += b->pixels[i] != 0;
    EXPECT_EQ(n, 0);
    VISU_release_buffer(&b);
    OBJ_delete(&o);
  }
}
