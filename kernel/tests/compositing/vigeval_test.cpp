// The point evaluator of vignettes: a table of parameters at chosen points, the degenerate
// frames, and every parametric type against the level-mask drawing of the same control points
// at each pixel; the alpha vignette's opacity of a sampled value.
#include "compositing/vigeval.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/vigmask.h"

namespace {

TEST(VignetteEvaluator, ParametersAtChosenPoints) {
  const LWQ_FPoint line[4] = {{0, 0}, {10, 0}, {0, 0}, {0, 0}};
  const LWQ_FPoint frame[4] = {{0, 0}, {10, 0}, {0, 5}, {0, 0}};
  const LWQ_FPoint flat[4] = {{0, 0}, {10, 0}, {20, 0}, {0, 0}};
  struct Case {
    int type;
    const LWQ_FPoint* points;
    int count;
    LWQ_FPoint p;
    double t;
  } cases[] = {
      {0, line, 2, {5, 3}, 0.5},   {0, line, 2, {-1, 0}, 0.0},   {0, line, 2, {12, 0}, 1.0},
      {1, line, 2, {2.5, 0}, 0.5}, {1, line, 2, {7.5, 0}, 0.5},  {1, line, 2, {5, 0}, 1.0},
      {2, frame, 3, {5, 0}, 0.5},  {2, frame, 3, {0, 2.5}, 0.5}, {2, frame, 3, {6, 4}, 1.0},
      {5, frame, 3, {5, 4}, 0.8},  {12, frame, 3, {5, 0}, 0.5},  {14, frame, 3, {10, 0}, 0.25},
      {14, frame, 3, {0, 5}, 0.0}, {15, frame, 3, {0, 0}, 0.0},  {16, frame, 4, {5, 0}, 0.5},
      {2, flat, 3, {1, 1}, 1.0},   {3, flat, 3, {1, 1}, 0.0},    {9, frame, 3, {1, 1}, 1.0},
  };
  const LWQ_FPoint point{0, 0};
  const LWQ_FPoint same[4] = {point, point, point, point};
  EXPECT_EQ(VIG_evaluate_points(0, same, 2, LWQ_FPoint{1, 1}), 0.0);
  // A first axis shorter than the geometric tolerance: the gradient runs from P0 to P2.
  const LWQ_FPoint shortAxis[4] = {{10, 10}, {10.0001f, 10}, {30, 20}, {0, 0}};
  EXPECT_NEAR(VIG_evaluate_points(0, shortAxis, 3, LWQ_FPoint{30, 10}), 0.8, 1e-6);
  EXPECT_NEAR(VIG_evaluate_points(0, shortAxis, 3, LWQ_FPoint{10, 20}), 0.2, 1e-6);
  // A gradient shorter than the geometric tolerance is degenerate: 0 everywhere.
  const LWQ_FPoint shortLine[4] = {{0, 0}, {0.0001f, 0}, {0, 0}, {0, 0}};
  EXPECT_EQ(VIG_evaluate_points(0, shortLine, 2, LWQ_FPoint{0.00005f, 0}), 0.0);
  EXPECT_EQ(VIG_evaluate_points(0, shortLine, 2, LWQ_FPoint{1, 0}), 0.0);
  for (const Case& c : cases)
    EXPECT_NEAR(VIG_evaluate_points(c.type, c.points, c.count, c.p), c.t, 1e-9)
        << c.type << " " << c.p.x << " " << c.p.y;
}

TEST(VignetteEvaluator, EveryParametricTypeMatchesTheLevelMask) {
  constexpr int kSize = 48;
  // A tilted frame and a focus off the origin.
  const float device[8] = {20.5f, 22.25f, 38.0f, 27.0f, 14.0f, 40.0f, 24.0f, 26.0f};
  const LWQ_FPoint points[4] = {
      {device[0], device[1]}, {device[2], device[3]}, {device[4], device[5]}, {device[6], device[7]}};
  for (const int type : {0, 1, 2, 3, 5, 6, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}) {
    LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, kSize - 1, 0, kSize - 1);
    VIG_MASK m{};
    m.bitmap = b;
    m.endRow = m.endColumn = kSize;
    m.lowest = 0;
    m.highest = 250;
    m.below = m.above = -1;
    const int count = type >= 16 ? 4 : 3;
    ASSERT_EQ(VIG_draw_parametric(&m, type, device, count), 1);
    int differing = 0;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) {
        // The linear drawing samples the pixel's corner, the frame drawings its centre.
        const float o = type <= 1 ? 0.0f : 0.5f;
        const double t = VIG_evaluate_points(type, points, count, LWQ_FPoint{c + o, r + o});
        const int level = VIG_level(t, &m, 0);
        const int drawn = b->data[std::size_t(r) * std::size_t(b->rowBytes) + std::size_t(c)];
        // Float control points and the drawing's incremental forms round apart by a level.
        if (std::abs(level - drawn) > 1) ++differing;
      }
    EXPECT_LE(differing, 2) << "type " << type;
    LWQ_BitmapFree(&b);
  }
}

TEST(VignetteEvaluator, AlphaVignetteOpacityOfASample) {
  EXPECT_DOUBLE_EQ(ALFVIG_opacity_of_sample(0.3, 0, 1), 0.3);
  EXPECT_DOUBLE_EQ(ALFVIG_opacity_of_sample(0.3, 1, 0), 0.7);
  EXPECT_DOUBLE_EQ(ALFVIG_opacity_of_sample(0.25, 0.2, 0.6), 0.75 * 0.2 + 0.25 * 0.6);
}

TEST(VignetteEvaluator, EvaluatorsWithoutAVignette) {
  EXPECT_EQ(VIG_evaluator_new(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(VIG_evaluate(nullptr, LWQ_FPoint{0, 0}), 1.0);
  EXPECT_EQ(VIG_evaluator_value(nullptr, LWQ_FPoint{0, 0}), 1.0);
  VIG_evaluator* none = nullptr;
  VIG_evaluator_delete(&none);
  VIG_evaluator_delete(nullptr);
}

}  // namespace

#include "containers/sgenlist.h"
#include "model/alfvig.h"
#include "tools/objrender.h"
#include "tools/render_test_util.h"

namespace {

class GroupSamples : public RenderTest {};

TEST_F(GroupSamples, TheGroupsAlphaOrLuminosityAtAPoint) {
  OBJ* o = CNTOBJ_new_rectangle(-5, -5, 10, 10);
  Fill(o, Solid(INKDB_process_ink("K"), 1, 0.5));
  RENDER_DL_ENTRY entry{};
  entry.object = o;
  SGL list{};
  SGL_append(&list, &entry);
  RENDER_PARAMS options;
  RENDER_params_init(&options);
  ALFVIG* av = ALFVIG_new(0, 1);
  ASSERT_NE(av, nullptr);
  if (!av->vignette) av->vignette = VIG_new();
  VIG* v = av->vignette;
  v->VigGeoType = 22;
  const int depth = RENDER_depth();
  EXPECT_NEAR(VIG_sample_group(v, &list, &options, LWQ_FPoint{2, 3}), 128 / 255.0, 1e-9);
  EXPECT_EQ(VIG_sample_group(v, &list, &options, LWQ_FPoint{20, 20}), 0.0);
  EXPECT_EQ(RENDER_depth(), depth);
  // The alpha vignette at the origin; start 1 and end 0 invert the sample.
  EXPECT_NEAR(ALFVIG_group_opacity(av, &list, &options), 128 / 255.0, 1e-9);
  ALFVIG_set_opacities(av, 1, 0);
  EXPECT_NEAR(ALFVIG_group_opacity(av, &list, &options), 1 - 128 / 255.0, 1e-9);
  // An empty group with the luminosity flag gives the background everywhere.
  v->flags |= 0x4u;
  v->background = 0.3;
  EXPECT_NEAR(VIG_sample_group(v, nullptr, &options, LWQ_FPoint{2, 3}), 77 / 255.0, 1e-9);
  ALFVIG_delete(&av);
  OBJ_delete(&o);
}

}  // namespace

#include "compositing/vigdraw.h"

namespace {

TEST_F(GroupSamples, ASoftMaskGroupsMaskIsItsRenderedAlpha) {
  constexpr int kSize = 32;
  OBJ* rectangle = CNTOBJ_new_rectangle(0, 0, 10, 10);
  Fill(rectangle, Solid(INKDB_process_ink("K"), 1));
  VIG* v = VIG_new();
  v->VigGeoType = 22;
  ASSERT_NE(VIG_set_library_definition(v, rectangle), 0);
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, kSize - 1, 0, kSize - 1);
  VIG_MASK m{};
  m.bitmap = b;
  m.endRow = m.endColumn = kSize;
  m.lowest = 0;
  m.highest = 255;
  m.below = m.above = -1;
  // The definition's box onto a 10 x 10 frame at (4, 10) .. (14, 20) of the device.
  const LWQ_FPoint frame[3] = {{4, 20}, {14, 20}, {4, 10}};
  auto at = [&](int r, int c) { return int(b->data[std::size_t(r) * std::size_t(b->rowBytes) + std::size_t(c)]); };
  auto draw = [&] {
    RENDER_SCOPE scope;
    const LWQ_TMatrix identity{};
    COMPO_set_matrix(&identity);
    COMPO_set_window(0, kSize, 0, kSize);
    const int depth = RENDER_depth();
    VIG_draw_group(v, frame, &m);
    EXPECT_EQ(RENDER_depth(), depth);
  };
  draw();
  int opaque = 0;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) opaque += at(r, c) == 255;
  EXPECT_NEAR(opaque, 100, 20);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(31, 31), 0);
  // With the luminosity flag the outside takes the background.
  v->flags |= 0x4u;
  v->background = 0.2;
  draw();
  EXPECT_EQ(at(0, 0), 51);
  // A group without contents: the highest level everywhere.
  VIG* empty = VIG_new();
  empty->VigGeoType = 22;
  LWQ_BitmapFill(b, 7);
  VIG_draw_group(empty, frame, &m);
  EXPECT_EQ(at(5, 5), 255);
  VIG_delete(&empty);
  VIG_delete(&v);
  LWQ_BitmapFree(&b);
}

}  // namespace
