// Level masks of the stroke, soft-mask and image vignettes: the levels across a stroked outline,
// the soft mask against the point evaluator at every pixel, the constant fills of missing
// shapes and definitions, and the outlines made of objects.
#include "compositing/vigdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/compo.h"
#include "compositing/ict.h"
#include "compositing/vigeval.h"
#include "compositing/vigmask.h"
#include "geometry/cnotools.h"
#include "model/alfvig.h"
#include "model/bxo.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/superclass.h"
#include "tools/render_test_util.h"

namespace {

constexpr int kSize = 40;

class VignetteDrawing : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    b = LWQ_BitmapNewBytes(0, kSize - 1, 0, kSize - 1);
    m = VIG_MASK{};
    m.bitmap = b;
    m.endRow = m.endColumn = kSize;
    m.lowest = 0;
    m.highest = 255;
    m.below = m.above = -1;
  }
  void TearDown() override {
    LWQ_BitmapFree(&b);
    RenderTest::TearDown();
  }
  int At(int r, int c) const { return b->data[std::size_t(r) * std::size_t(b->rowBytes) + std::size_t(c)]; }
  // Device pixels are user units times the scale.
  static void View(double scale) {
    const LWQ_TMatrix matrix{0, 0, scale, 0, 0, scale};
    COMPO_set_matrix(&matrix);
    COMPO_set_window(0, kSize, 0, kSize);
  }
  LWQ_TBitmap* b = nullptr;
  VIG_MASK m{};
};

TEST_F(VignetteDrawing, AStrokeVignetteRisesTowardsTheOutline) {
  // A square from (10, 10) to (30, 30); a stroke 4 frame units wide in a frame of scale 2, so
  // each side reaches 4 pixels: three steps (five, halved) of half-widths 4, 2.4 and 0.8.
  OBJ* square = CNTOBJ_new_rectangle(10, 10, 20, 20);
  VIG* v = VIG_new();
  VIG_set_stroke(v, 4);
  {
    RENDER_SCOPE scope;
    View(1);
    const int depth = RENDER_depth();
    VIG_draw_stroke(v, square, nullptr, &m);
    EXPECT_EQ(RENDER_depth(), depth);
  }
  EXPECT_EQ(m.type, 7);
  struct Case {
    int row, column, level;
  } cases[] = {
      {20, 20, 0},    // the middle, beyond every stroke
      {2, 2, 0},      // outside, beyond every stroke
      {20, 10, 255},  // on the outline: the narrowest stroke
      {20, 13, 51},   // 2.5 inside: the widest stroke only, t = 0.5 / 2.5
      {20, 8, 153},   // 1.5 outside: the middle stroke, t = 1.5 / 2.5
      {20, 31, 153},
  };
  for (const Case& c : cases) EXPECT_EQ(At(c.row, c.column), c.level) << c.row << "," << c.column;
  std::set<int> levels;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) levels.insert(At(r, c));
  EXPECT_EQ(levels, (std::set<int>{0, 51, 153, 255}));

  // Two levels of range allow at most four strokes however wide the stroke is.
  VIG_set_stroke(v, 30);
  m.highest = 2;
  {
    RENDER_SCOPE scope;
    View(1);
    VIG_draw_stroke(v, square, nullptr, &m);
  }
  levels.clear();
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) levels.insert(At(r, c));
  EXPECT_LE(levels.size(), 3u);
  EXPECT_EQ(At(20, 10), 2);
  VIG_delete(&v);
  OBJ_delete(&square);
}

TEST_F(VignetteDrawing, ASoftMaskFollowsTheDistanceFromItsShape) {
  // The painted object and its next sibling, the shape (1, 1) .. (3, 3) in user units; ten
  // pixels a unit; a unit frame (length 1) and offset 0: t = minus the signed distance.
  for (const bool box : {false, true}) {
    OBJ* group = COMBI_new();
    OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
    OBJ_insert_last(group, painted);
    OBJ* shape = box ? BXO_new(LWQ_FPoint{1, 1}, LWQ_FPoint{2, 0}, LWQ_FPoint{0, 2}) : CNTOBJ_new_rectangle(1, 1, 2, 2);
    OBJ_insert_last(group, shape);
    VIG* v = VIG_new();
    VIG_set_stroke(v, 1);
    v->VigGeoType = 9;
    v->VigGeoOffsetRatio = 0;
    {
      RENDER_SCOPE scope;
      View(10);
      EXPECT_EQ(VIG_draw_softmask(v, painted, nullptr, &m), 1);
    }
    EXPECT_EQ(At(20, 20), 242) << box;  // 0.95 inside: 0.95 * 255 rounded
    EXPECT_EQ(At(20, 14), 115) << box;  // 0.45 inside
    EXPECT_EQ(At(2, 2), 0) << box;      // outside
    // The evaluator gives the drawn levels.
    VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
    ASSERT_NE(e, nullptr);
    int differing = 0;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) {
        const double t = VIG_evaluate(e, LWQ_FPoint{float((c + 0.5) / 10), float((r + 0.5) / 10)});
        if (std::abs(VIG_level(t, &m, 0) - At(r, c)) > 1) ++differing;
      }
    EXPECT_EQ(differing, 0) << box;
    EXPECT_NEAR(VIG_evaluate(e, LWQ_FPoint{1.5f, 2}), 0.5, 1e-5);
    VIG_evaluator_delete(&e);
    EXPECT_EQ(e, nullptr);
    // A window wholly beyond the far distance: the highest level.
    v->VigGeoOffsetRatio = 10;
    {
      RENDER_SCOPE scope;
      View(10);
      VIG_draw_softmask(v, painted, nullptr, &m);
    }
    for (int r = 0; r < kSize; r += 7)
      for (int c = 0; c < kSize; c += 7) EXPECT_EQ(At(r, c), 255);
    VIG_delete(&v);
    OBJ_delete(&group);
  }
  // Without a shape: the highest level, answer 0; the evaluator gives 1.
  OBJ* group = COMBI_new();
  OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ_insert_last(group, painted);
  VIG* v = VIG_new();
  VIG_set_stroke(v, 1);
  v->VigGeoType = 9;
  LWQ_BitmapFill(b, 7);
  EXPECT_EQ(VIG_draw_softmask(v, painted, nullptr, &m), 0);
  EXPECT_EQ(At(5, 5), 255);
  VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
  EXPECT_EQ(VIG_evaluate(e, LWQ_FPoint{1, 1}), 1.0);
  VIG_evaluator_delete(&e);
  VIG_delete(&v);
  OBJ_delete(&group);
}

TEST_F(VignetteDrawing, AnImageVignetteCopiesItsPixelsOverTheLowestLevel) {
  VIG* v = VIG_new();
  v->VigGeoType = 8;
  const LWQ_FPoint frame[3] = {{1, 3}, {3, 3}, {1, 1}};
  // Without a definition: the highest level.
  VIG_draw_ct(v, frame, &m);
  EXPECT_EQ(At(0, 0), 255);
  // A 2 x 2 mm single-channel image of 4 x 4 pixels placed at (1, 1) .. (3, 3) mm, ten pixels a
  // millimetre: its values become the levels.
  ICT_Image* image = ICT_new(2000, 2000, 25400, 4, 4, 0, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  OBJ* definition = CTDEF_ref(CTDEF_new_from_image(image));
  VIG_set_ct_definition(v, definition);
  ASSERT_EQ(VIG_get_ct_definition(v), definition);
  m.lowest = 10;
  {
    RENDER_SCOPE scope;
    View(10);
    VIG_draw_ct(v, frame, &m);
  }
  EXPECT_EQ(At(2, 2), 10);
  EXPECT_EQ(At(38, 38), 10);
  EXPECT_NE(At(20, 20), 10);
  VIG_delete(&v);
  CTDEF_release(&definition);
}

TEST_F(VignetteDrawing, ASoftMaskOfAnImageShapeTakesItsPixels) {
  // The shape: a 2 x 2 mm single-channel image of 4 x 4 pixels at (1, 1), ten pixels a millimetre.
  OBJ* group = COMBI_new();
  OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ_insert_last(group, painted);
  ICT_Image* image = ICT_new(2000, 2000, 25400, 4, 4, 0, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  for (int row = 0; row < 4; ++row) {
    const std::uint8_t line[4] = {std::uint8_t(40 + row), 90, 140, 200};
    ASSERT_TRUE(ICT_put_byte_line(image, line, row, 1, 0));
  }
  OBJ* definition = CTDEF_new_from_image(image);
  const LWQ_TMatrix place{1, 1, 1, 0, 0, 1};
  OBJ_insert_last(group, CTOBJ_new(&place, definition));
  VIG* v = VIG_new();
  VIG_set_stroke(v, 1);
  v->VigGeoType = 9;
  m.lowest = 10;
  {
    RENDER_SCOPE scope;
    View(10);
    EXPECT_EQ(VIG_draw_softmask(v, painted, nullptr, &m), 2);
  }
  EXPECT_EQ(At(2, 2), 10);
  EXPECT_EQ(At(38, 38), 10);
  const int inside = At(20, 20);
  EXPECT_NE(inside, 10);
  EXPECT_NE(At(20, 12), inside);
  // The evaluator samples the same pixels.
  VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
  EXPECT_NEAR(VIG_evaluate(e, LWQ_FPoint{2.05f, 2.05f}) * 255, inside, 1e-6);
  VIG_evaluator_delete(&e);
  VIG_delete(&v);
  OBJ_delete(&group);
}

TEST_F(VignetteDrawing, OutlinesOfObjects) {
  EXPECT_EQ(OBJ_make_outline(nullptr), nullptr);
  OBJ* square = CNTOBJ_new_rectangle(0, 0, 2, 2);
  OBJ* copy = OBJ_make_outline(square);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, square);
  EXPECT_EQ(CNTOBJ_contour_count(copy), 1);
  OBJ* box = BXO_new(LWQ_FPoint{0, 0}, LWQ_FPoint{2, 0}, LWQ_FPoint{0, 2});
  OBJ* corners = OBJ_make_outline(box);
  ASSERT_NE(corners, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(corners));
  for (const LWQ_FPoint p : {LWQ_FPoint{1, 1}, LWQ_FPoint{3, 1}, LWQ_FPoint{0.5f, 1}, LWQ_FPoint{-2, -2}}) {
    EXPECT_NEAR(std::fabs(OBJ_outline_distance(corners, p)), std::fabs(OBJ_outline_distance(box, p)), 1e-5);
    EXPECT_NEAR(OBJ_outline_distance(copy, p), OBJ_outline_distance(corners, p), 1e-5);
  }
  EXPECT_LT(OBJ_outline_distance(box, LWQ_FPoint{1, 1}), 0);
  OBJ_delete(&corners);
  OBJ_delete(&box);
  OBJ_delete(&copy);
  OBJ_delete(&square);
}

}  // namespace
