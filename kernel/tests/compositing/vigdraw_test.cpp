// Level masks of the stroke, soft-mask and image vignettes: the levels across a stroked outline,
// the soft mask against the point evaluator at every pixel, the constant fills of missing
// shapes and definitions, and the outlines made of objects.
#include "compositing/vigdraw.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "ZADaduBase/LWQBitmap.h"
#include "compositing/compo.h"
#include "compositing/dcaprocessor.h"
#include "compositing/ict.h"
#include "compositing/vigeval.h"
#include "compositing/vigmask.h"
#include "geometry/cnotools.h"
#include "model/alfvig.h"
#include "model/blendobj.h"
#include "model/bxo.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "model/render_format.h"
#include "model/superclass.h"
#include "containers/sgenlist.h"
#include "model/inkdb.h"
#include "tools/objrender.h"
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

// The level of the stepped ramp at t (the exact parameter of the evaluator) with n steps: the
// last step i whose distance o - i / n * length the pixel is nearer than, i.e. t > i / n.
int SteppedLevel(double t, int n, const VIG_MASK& m) {
  if (!(t > 0)) return VIG_level(-1, &m, 0);
  if (t >= 1) return m.highest;
  const int i = int(std::ceil(t * n)) - 1;
  return VIG_level((i + 0.5) / n, &m, 0);
}

TEST_F(VignetteDrawing, AStrokeVignetteOfALibraryReferenceStrokesItsPlacedContours) {
  // The square (10, 10) .. (30, 30) drawn directly, and as a library contour (0, 0) .. (20, 20)
  // placed at (10, 10) by a reference (also turned a quarter and moved back): the same mask.
  VIG* v = VIG_new();
  VIG_set_stroke(v, 4);
  auto draw = [&](OBJ* object) {
    LWQ_BitmapFill(b, 7);
    RENDER_SCOPE scope;
    View(1);
    VIG_draw_stroke(v, object, nullptr, &m);
    return std::vector<std::uint8_t>(b->data, b->data + std::size_t(b->rowBytes) * kSize);
  };
  OBJ* square = CNTOBJ_new_rectangle(10, 10, 20, 20);
  const std::vector<std::uint8_t> direct = draw(square);
  OBJ* group = COMBI_new();
  OBJ* definition = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 20, 20));
  OBJ_insert_last(group, definition);
  const LWQ_TMatrix placements[] = {{10, 10, 1, 0, 0, 1}, {30, 10, 0, 1, -1, 0}};
  for (const LWQ_TMatrix& placement : placements) {
    OBJ* reference = REFOBJ_new(&placement, definition);
    EXPECT_EQ(draw(reference), direct) << placement.tx;
    EXPECT_EQ(m.type, 7);
    OBJ_delete(&reference);
  }
  // A reference whose contents are not a contour object strokes nothing: the lowest level.
  OBJ* boxes = LIBDEF_new(COMBI_new());
  OBJ_insert_last(group, boxes);
  OBJ* other = REFOBJ_new(&placements[0], boxes);
  for (std::uint8_t level : draw(other)) ASSERT_EQ(level, 0);
  OBJ_delete(&other);
  OBJ_delete(&group);
  OBJ_delete(&square);
  VIG_delete(&v);
}

TEST_F(VignetteDrawing, ASoftMaskGroupDrawsTheCurrentListWithItsOptions) {
  // Two squares of the current display list, told apart by their identifiers; the options the
  // list was given pick one.
  OBJ* left = CNTOBJ_new_rectangle(2, 2, 10, 10);
  OBJ* right = CNTOBJ_new_rectangle(25, 25, 10, 10);
  Fill(left, Solid(INKDB_process_ink("K"), 1));
  Fill(right, Solid(INKDB_process_ink("K"), 1));
  RENDER_DL_ENTRY first{}, second{};
  first.object = left;
  first.identifier = 1;
  second.object = right;
  second.identifier = 2;
  SGL list{};
  SGL_append(&list, &first);
  SGL_append(&list, &second);
  VIG* v = VIG_new();
  v->VigGeoType = 22;
  const LWQ_FPoint frame[3] = {{0, 0}, {1, 0}, {0, 1}};
  auto draw = [&](RENDER_PARAMS* options) {
    LWQ_BitmapFill(b, 7);
    RENDER_SCOPE scope;
    const LWQ_TMatrix identity{};
    COMPO_set_matrix(&identity);
    COMPO_set_window(0, kSize, 0, kSize);
    RENDER_set_display_list(&list);
    RENDER_set_display_list_options(options);
    void* current = nullptr;
    RENDER_PARAMS* given = nullptr;
    EXPECT_TRUE(RENDER_get_display_list(&current, &given));
    EXPECT_EQ(current, &list);
    EXPECT_EQ(given, options);
    VIG_draw_group(v, frame, &m);
  };
  RENDER_PARAMS options;
  RENDER_params_init(&options);
  struct Case {
    int identifier;
    bool left, right;
  } cases[] = {{-1, true, true}, {1, true, false}, {2, false, true}, {3, false, false}};
  for (const Case& c : cases) {
    options.identifier = c.identifier;
    draw(&options);
    EXPECT_EQ(At(6, 6), c.left ? 255 : 0) << c.identifier;
    EXPECT_EQ(At(30, 30), c.right ? 255 : 0) << c.identifier;
    EXPECT_EQ(At(18, 18), 0) << c.identifier;
  }
  // Without options: every entry, as by default.
  draw(nullptr);
  EXPECT_EQ(At(6, 6), 255);
  EXPECT_EQ(At(30, 30), 255);
  VIG_delete(&v);
  OBJ_delete(&left);
  OBJ_delete(&right);
}

TEST_F(VignetteDrawing, WithoutTheLuminosityFlagAGroupsMaskIsItsAlphaWhateverItsColours) {
  // The mask is the alpha plane of a buffer without colour planes: a square's level is its
  // opacity, not its colour; byte and 16-bit masks alike.
  OBJ* group = COMBI_new();
  struct Square {
    const char* ink;
    double tint, opacity;
    float x, y;
    int expected;
  } squares[] = {
      {"K", 1, 1, 4, 4, 255},
      {"C", 0.2, 1, 24, 4, 255},
      {"Y", 1, 0.5, 4, 24, 128},
      {"K", 0.1, 0.25, 24, 24, 64},
  };
  for (const Square& q : squares) {
    OBJ* o = CNTOBJ_new_rectangle(q.x, q.y, 8, 8);
    Fill(o, Solid(INKDB_process_ink(q.ink), q.tint, q.opacity));
    OBJ_insert_last(group, o);
  }
  VIG* v = VIG_new();
  ASSERT_NE(VIG_set_library_definition(v, group), 0);
  VIG_set_luminosity(v, 0);
  v->background = 0.6;  // not used for the alpha
  const LWQ_FPoint frame[3] = {{4, 32}, {32, 32}, {4, 4}};
  LWQ_TBitmap* words = LWQ_BitmapNewWords(0, kSize - 1, 0, kSize - 1);
  ASSERT_NE(words, nullptr);
  for (LWQ_TBitmap* bitmap : {b, words}) {
    m.bitmap = bitmap;
    LWQ_BitmapFill(bitmap, 9);
    auto at = [&](int r, int c) {
      const std::uint8_t* line = bitmap->data + std::size_t(r) * std::size_t(bitmap->rowBytes);
      return bitmap->kind == kLWQ_BitmapWords ? int(reinterpret_cast<const std::uint16_t*>(line)[c]) : int(line[c]);
    };
    int row[4], column[4];
    {
      RENDER_SCOPE scope;
      const LWQ_TMatrix identity{};
      COMPO_set_matrix(&identity);
      COMPO_set_window(0, kSize, 0, kSize);
      for (int i = 0; i < 4; ++i) {
        float x = 0, y = 0;
        COMPO_paint_point_to_device(LWQ_FPoint{squares[i].x + 4, squares[i].y + 4}, &x, &y);
        column[i] = int(x);
        row[i] = int(y);
      }
      const int depth = RENDER_depth();
      VIG_draw_group(v, frame, &m);
      EXPECT_EQ(RENDER_depth(), depth);
    }
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(at(row[i], column[i]), squares[i].expected, 1) << squares[i].ink << " " << bitmap->kind;
    // Uncovered pixels keep the lowest level the mask was filled with.
    EXPECT_EQ(at(18, 18), 0) << bitmap->kind;
    EXPECT_EQ(at(0, 0), 0) << bitmap->kind;
  }
  m.bitmap = b;
  LWQ_BitmapFree(&words);
  VIG_delete(&v);
}

TEST_F(VignetteDrawing, ALuminosityGroupUnderOptionOneMixesFourPlanesOverTheBackground) {
  // Four 8 x 8 squares of one ink each; the group drawn into cyan, magenta, yellow and black
  // planes with alpha and mixed per pixel: (A - (0.3 c + 0.59 m + 0.11 y)) (A - k) / A, plus
  // the background over what the group leaves uncovered. The fixture's spot separation stands
  // before the process ones: the planes are the process inks' wherever they stand.
  OBJ* group = COMBI_new();
  struct Square {
    const char* ink;
    double tint, opacity;
    float x, y;
    int expected;
  } squares[] = {
      {"K", 1, 1, 4, 4, 0},       // black: nothing of the luminosity is left
      {"K", 0.5, 1, 24, 4, 127},  // half black: half of it
      {"C", 1, 1, 4, 24, 179},    // cyan: its weight 0.3 taken off
      {"K", 1, 0.5, 24, 24, 25},  // half-opaque black: only the background's share
  };
  for (const Square& q : squares) {
    OBJ* o = CNTOBJ_new_rectangle(q.x, q.y, 8, 8);
    Fill(o, Solid(INKDB_process_ink(q.ink), q.tint, q.opacity));
    OBJ_insert_last(group, o);
  }
  VIG* v = VIG_new();
  ASSERT_NE(VIG_set_library_definition(v, group), 0);
  VIG_set_luminosity(v, 1);
  v->background = 0.2;
  // The definition's box (4, 4) .. (32, 32) onto the same place.
  const LWQ_FPoint frame[3] = {{4, 32}, {32, 32}, {4, 4}};
  int row[4], column[4];
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix identity{};
    COMPO_set_matrix(&identity);
    COMPO_set_window(0, kSize, 0, kSize);
    for (int i = 0; i < 4; ++i) {
      float x = 0, y = 0;
      COMPO_paint_point_to_device(LWQ_FPoint{squares[i].x + 4, squares[i].y + 4}, &x, &y);
      column[i] = int(x);
      row[i] = int(y);
    }
    const int previous = RENDER_set_option(1);
    const int depth = RENDER_depth();
    VIG_draw_group(v, frame, &m);
    EXPECT_EQ(RENDER_depth(), depth);
    RENDER_set_option(previous);
  }
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(At(row[i], column[i]), squares[i].expected, 1) << squares[i].ink << " " << squares[i].tint;
  // Uncovered pixels take the background, round(255 * 0.2).
  EXPECT_EQ(At(18, 18), 51);
  EXPECT_EQ(At(0, 0), 51);
  VIG_delete(&v);
}

TEST_F(VignetteDrawing, ASoftMaskStepsAlongTheDistanceFromItsShape) {
  // The painted object and its next sibling, the shape (1, 1) .. (3, 3) in user units; ten
  // pixels a unit; offset 0: t = minus the signed distance over the length. The last ramp is
  // shorter than half a device pixel: no steps but the last one.
  struct Case {
    bool box;
    double length;
    bool fullQuality;
  } cases[] = {{false, 1, false},   {true, 1, false},  {false, 1, true},
               {false, 0.3, false}, {true, 1.5, true}, {false, 0.01, false}};
  for (const Case& k : cases) {
    OBJ* group = COMBI_new();
    OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
    OBJ_insert_last(group, painted);
    OBJ* shape =
        k.box ? BXO_new(LWQ_FPoint{1, 1}, LWQ_FPoint{2, 0}, LWQ_FPoint{0, 2}) : CNTOBJ_new_rectangle(1, 1, 2, 2);
    OBJ_insert_last(group, shape);
    VIG* v = VIG_new();
    VIG_set_stroke(v, k.length);
    v->VigGeoType = 9;
    v->VigGeoOffsetRatio = 0;
    VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
    ASSERT_NE(e, nullptr);
    // Steps: the ramp's device length rounded, halved (n / 2 + 1) unless at full quality.
    int n = int(std::lround(LWQ_MatrixMeanScale(&e->frame) * 10 * k.length));
    if (!k.fullQuality && n > 2) n = n / 2 + 1;
    RENDER_FORMAT settings;
    RENDER_FORMAT_init(&settings, 8, 0);
    if (k.fullQuality) settings.format_flags |= 4u;
    {
      RENDER_SCOPE scope;
      RENDER_set_settings(&settings);
      ASSERT_EQ(RENDER_no_cell_cache(), k.fullQuality ? 1 : 0);
      View(10);
      EXPECT_EQ(VIG_draw_softmask(v, painted, nullptr, &m), 1);
    }
    std::set<int> levels;
    int differing = 0, compared = 0;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) {
        levels.insert(At(r, c));
        const double t = VIG_evaluate(e, LWQ_FPoint{float((c + 0.5) / 10), float((r + 0.5) / 10)});
        if (t > 0 && t < 1 && std::fabs(t * n - std::round(t * n)) < 1e-3) continue;  // on a step's edge
        ++compared;
        if (SteppedLevel(t, n, m) != At(r, c)) ++differing;
      }
    EXPECT_GT(compared, kSize * kSize / 2);
    EXPECT_EQ(differing, 0) << k.box << " " << k.length << " n " << n;
    EXPECT_LE(int(levels.size()), n + 2) << k.box << " " << k.length;  // the steps and the base
    EXPECT_GE(int(levels.size()), std::min(n, 4)) << k.box << " " << k.length << " n " << n;
    VIG_evaluator_delete(&e);
    EXPECT_EQ(e, nullptr);
    VIG_delete(&v);
    OBJ_delete(&group);
  }
}

// The soft mask of a box shape and of a contour shape, in the unit frame and in a mirrored one,
// against Cairo drawing the same steps: each step's area, the shape grown by the step's distance
// (filled and stroked twice as wide with round joins) or shrunk by it (the stroke cleared from
// the fill), sampled at pixel centres, painted with the step's level over the one below.
TEST_F(VignetteDrawing, ASoftMaskOfABoxOrAMirroredFrameIsTheShapesSteppedOffsets) {
  struct Case {
    bool box;
    bool mirrored;
    double offset;
    double length;
  } cases[] = {{true, false, 0, 1},   {true, true, 0, 1},   {false, true, 0, 1},   {false, false, 0, 1},
               {true, false, 0.3, 1}, {true, true, 0.3, 1}, {false, true, 0.3, 1}, {false, false, 0.3, 1}};
  for (const Case& k : cases) {
    OBJ* group = COMBI_new();
    OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
    OBJ_insert_last(group, painted);
    // The shape (1, 1) .. (3, 2), not symmetric under the mirror of the frame's axes.
    OBJ* shape =
        k.box ? BXO_new(LWQ_FPoint{1, 1}, LWQ_FPoint{2, 0}, LWQ_FPoint{0, 1}) : CNTOBJ_new_rectangle(1, 1, 2, 1);
    OBJ_insert_last(group, shape);
    VIG* v = VIG_new();
    VIG_set_stroke(v, k.length);
    v->VigGeoType = 9;
    v->VigGeoOffsetRatio = k.offset;
    if (k.mirrored) std::swap(v->p[1], v->p[2]);
    VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->frame.a * e->frame.d - e->frame.b * e->frame.c < 0, k.mirrored);
    const double scale = LWQ_MatrixMeanScale(&e->frame);
    int n = int(std::lround(scale * 10 * k.length));
    if (n > 2) n = n / 2 + 1;
    {
      RENDER_SCOPE scope;
      View(10);
      EXPECT_EQ(VIG_draw_softmask(v, painted, nullptr, &m), 1);
    }
    // The reference: the base level, then each step's area at its level.
    std::vector<int> expected(std::size_t(kSize * kSize), VIG_level(-1, &m, 0));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int i = 0; i <= n; ++i) {
      const int level = i == n ? m.highest : VIG_level((i + 0.5) / n, &m, 0);
      const double a = (i == n ? k.offset - k.length : k.offset - (double(i) / n) * k.length) * scale;
      cairo_t* cr = cairo_create(surface);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      cairo_scale(cr, 10, 10);
      cairo_rectangle(cr, 1, 1, 2, 1);
      cairo_fill_preserve(cr);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_line_width(cr, 2 * std::fabs(a));
      if (a < 0) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      if (a != 0) cairo_stroke(cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c)
          if (data[std::size_t(r) * std::size_t(stride) + std::size_t(c)]) expected[std::size_t(r * kSize + c)] = level;
    }
    cairo_surface_destroy(surface);
    // Cairo's rasteriser and its polygons of round joins may differ from the pixel centres'
    // exact distances within a device pixel of a step's edge: only there may the two differ, at a
    // few pixels.
    auto nearEdge = [&](int r, int c) {
      const double x = (c + 0.5) / 10, y = (r + 0.5) / 10;
      const double dx = std::max({1 - x, x - 3, 0.0}), dy = std::max({1 - y, y - 2, 0.0});
      const double d = dx > 0 || dy > 0 ? std::hypot(dx, dy) : -std::min({x - 1, 3 - x, y - 1, 2 - y});
      for (int i = 0; i <= n; ++i)
        if (std::fabs(d - (k.offset - (double(i) / n) * k.length) * scale) < 0.1) return true;
      return false;
    };
    int differing = 0, atEdges = 0;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c)
        if (At(r, c) != expected[std::size_t(r * kSize + c)]) ++(nearEdge(r, c) ? atEdges : differing);
    EXPECT_LE(atEdges, 4) << "box " << k.box << " mirrored " << k.mirrored << " offset " << k.offset;
    EXPECT_EQ(differing, 0) << "box " << k.box << " mirrored " << k.mirrored << " offset " << k.offset << " n " << n;
    EXPECT_GE(n, 3);
    VIG_evaluator_delete(&e);
    VIG_delete(&v);
    OBJ_delete(&group);
  }
}

// A circle of four cubics about the centre, counter-clockwise.
OBJ* NewCircle(double cx, double cy, double r) {
  constexpr double k = 0.5522847498307936;
  OBJ* circle = CNTOBJ_new();
  OBJ* previous = CNO_set_target(circle);
  auto at = [&](double x, double y) { return std::pair<float, float>{float(cx + x * r), float(cy + y * r)}; };
  const auto start = at(1, 0);
  CNO_cb_moveto(start.first, start.second);
  const double q[4][6] = {{1, k, k, 1, 0, 1}, {-k, 1, -1, k, -1, 0}, {-1, -k, -k, -1, 0, -1}, {k, -1, 1, -k, 1, 0}};
  for (const auto& c : q) {
    const auto c1 = at(c[0], c[1]), c2 = at(c[2], c[3]), e = at(c[4], c[5]);
    CNO_cb_curveto(c1.first, c1.second, c2.first, c2.second, e.first, e.second);
  }
  CNO_cb_close();
  CNO_set_target(previous);
  return circle;
}

// The soft mask of a square and of a circle, grown and shrunk by the steps' distances (the ramp
// outside the shape, inside it, across its outline, and reaching beyond the middle of the
// shape, where the shrunk shape is empty), in a frame turned or mirrored, at several step
// counts and scales (up to distances of 59 device pixels and 60 steps): against the exact signed
// distance of each pixel centre and against Cairo stroking the same path at each step's width
// with round joins (the shape filled and the stroke added for a step outside, the stroke cleared
// from the fill for one inside). Only pixels whose centre lies within a twentieth of a device
// pixel of a step's edge may differ.
TEST_F(VignetteDrawing, ASoftMaskOfASquareOrACircleIsItsSteppedDistance) {
  enum Turn { kPlain, kTurned, kMirrored };
  struct Case {
    bool circle;
    double offset, length;
    Turn turn;
    bool fullQuality;
    double scale;  // device pixels a user unit; the mask covers 4 x 4 user units
  } cases[] = {
      {false, 0, 1, kPlain, false, 10},       {false, 1, 1, kPlain, false, 10},
      {false, 0.5, 1, kPlain, true, 10},      {false, 0, 1.4, kTurned, false, 10},
      {false, 0.7, 1.4, kMirrored, true, 10}, {false, 0.25, 0.6, kPlain, false, 10},
      {false, 0.5, 1.4, kTurned, true, 30},   {true, 0, 1, kPlain, false, 10},
      {true, 1, 1, kPlain, true, 10},         {true, 0.5, 1, kTurned, false, 10},
      {true, 0, 1.4, kMirrored, false, 10},   {true, 0.3, 1.4, kPlain, true, 10},
      {true, -0.2, 0.6, kTurned, false, 10},  {true, 0.5, 1.4, kPlain, true, 30},
      {true, 0.1, 1.4, kMirrored, false, 25},
  };
  for (const Case& k : cases) {
    const std::string label = std::string(k.circle ? "circle" : "square") + " offset " + std::to_string(k.offset) +
                              " length " + std::to_string(k.length) + " turn " + std::to_string(int(k.turn)) +
                              " scale " + std::to_string(k.scale);
    const int size = int(4 * k.scale);
    LWQ_TBitmap* bitmap = LWQ_BitmapNewBytes(0, size - 1, 0, size - 1);
    ASSERT_NE(bitmap, nullptr);
    VIG_MASK mask = m;
    mask.bitmap = bitmap;
    mask.endRow = mask.endColumn = size;
    auto at = [&](int r, int c) {
      return int(bitmap->data[std::size_t(r) * std::size_t(bitmap->rowBytes) + std::size_t(c)]);
    };
    OBJ* group = COMBI_new();
    OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
    OBJ_insert_last(group, painted);
    OBJ_insert_last(group, k.circle ? NewCircle(2, 2, 1) : CNTOBJ_new_rectangle(1, 1, 2, 2));
    VIG* v = VIG_new();
    VIG_set_stroke(v, k.length);
    v->VigGeoType = 9;
    v->VigGeoOffsetRatio = k.offset;
    if (k.turn == kTurned) {
      v->p[1] = LWQ_FPoint{float(std::cos(0.5)), float(std::sin(0.5))};
      v->p[2] = LWQ_FPoint{float(-std::sin(0.5)), float(std::cos(0.5))};
    } else if (k.turn == kMirrored) {
      std::swap(v->p[1], v->p[2]);
    }
    VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
    ASSERT_NE(e, nullptr);
    // A frame unit is the length in user units: the distances run from offset x length to
    // (offset - length) x length user units.
    const double unit = LWQ_MatrixMeanScale(&e->frame);
    ASSERT_NEAR(unit, k.length, 1e-6) << label;
    VIG_evaluator_delete(&e);
    int n = int(std::lround(unit * k.scale * k.length));
    if (!k.fullQuality && n > 2) n = n / 2 + 1;
    RENDER_FORMAT settings;
    RENDER_FORMAT_init(&settings, 8, 0);
    if (k.fullQuality) settings.format_flags |= 4u;
    LWQ_BitmapFill(bitmap, 7);
    {
      RENDER_SCOPE scope;
      RENDER_set_settings(&settings);
      const LWQ_TMatrix matrix{0, 0, k.scale, 0, 0, k.scale};
      COMPO_set_matrix(&matrix);
      COMPO_set_window(0, size, 0, size);
      const int depth = RENDER_depth();
      EXPECT_EQ(VIG_draw_softmask(v, painted, nullptr, &mask), 1) << label;
      EXPECT_EQ(RENDER_depth(), depth) << label;
    }
    // The step distances in device pixels, and the level each step paints.
    std::vector<double> steps;
    std::vector<int> stepLevels;
    for (int i = 0; i <= n; ++i) {
      steps.push_back((k.offset - (double(i) / n) * k.length) * unit * k.scale);
      stepLevels.push_back(i == n ? mask.highest : VIG_level((i + 0.5) / n, &mask, 0));
    }
    // The exact signed distance (device pixels, negative inside) of a pixel centre.
    const double centre = 2 * k.scale, radius = k.scale;  // also the square's half side
    auto distance = [&](int r, int c) {
      const double x = c + 0.5 - centre, y = r + 0.5 - centre;
      if (k.circle) return std::hypot(x, y) - radius;
      const double dx = std::max(std::fabs(x) - radius, 0.0), dy = std::max(std::fabs(y) - radius, 0.0);
      return dx > 0 || dy > 0 ? std::hypot(dx, dy) : std::max(std::fabs(x), std::fabs(y)) - radius;
    };
    auto nearEdge = [&](int r, int c) {
      const double d = distance(r, c);
      for (double a : steps)
        if (std::fabs(d - a) < 0.05) return true;
      return false;
    };
    // The level of the last step whose distance the centre is nearer than.
    auto exactLevel = [&](int r, int c) {
      const double d = distance(r, c);
      int level = VIG_level(-1, &mask, 0);
      for (int i = 0; i <= n; ++i)
        if (d < steps[std::size_t(i)]) level = stepLevels[std::size_t(i)];
      return level;
    };
    // Cairo's steps, painted in order. A step deeper inside than the shape's middle leaves
    // nothing of it (Cairo's stroke wider than the circle leaves a hole in its middle, so the
    // reference skips those steps).
    std::vector<int> cairoLevels(std::size_t(size * size), VIG_level(-1, &mask, 0));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int i = 0; i <= n; ++i) {
      const double a = steps[std::size_t(i)];
      if (a <= -radius) continue;
      cairo_t* cr = cairo_create(surface);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      cairo_set_tolerance(cr, 0.01);
      if (k.circle) {
        cairo_arc(cr, centre, centre, radius, 0, 2 * M_PI);
        cairo_close_path(cr);
      } else {
        cairo_rectangle(cr, centre - radius, centre - radius, 2 * radius, 2 * radius);
      }
      cairo_fill_preserve(cr);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_line_width(cr, 2 * std::fabs(a));
      if (a < 0) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      if (a != 0) cairo_stroke(cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
          if (data[std::size_t(r) * std::size_t(stride) + std::size_t(c)])
            cairoLevels[std::size_t(r * size + c)] = stepLevels[std::size_t(i)];
    }
    cairo_surface_destroy(surface);
    int againstExact = 0, againstCairo = 0, compared = 0;
    std::set<int> levels;
    for (int r = 0; r < size; ++r)
      for (int c = 0; c < size; ++c) {
        levels.insert(at(r, c));
        if (nearEdge(r, c)) continue;
        ++compared;
        if (at(r, c) != exactLevel(r, c)) ++againstExact;
        if (at(r, c) != cairoLevels[std::size_t(r * size + c)]) ++againstCairo;
      }
    EXPECT_GT(compared, size * size * 9 / 10) << label;
    EXPECT_EQ(againstExact, 0) << label << " n " << n;
    EXPECT_EQ(againstCairo, 0) << label << " n " << n;
    EXPECT_LE(int(levels.size()), n + 2) << label;
    EXPECT_GE(int(levels.size()), 3) << label;
    VIG_delete(&v);
    OBJ_delete(&group);
    LWQ_BitmapFree(&bitmap);
  }
}

// A shape with a hole (its inner contour the other way round): every step strokes both contours
// and fills them together, so the grown shape closes in on the hole and the shrunk one keeps
// away from both edges, as the evaluator's distances say at every pixel centre away from a
// step's edge.
TEST_F(VignetteDrawing, ASoftMaskOfAShapeWithAHoleStepsFromBothEdges) {
  OBJ* group = COMBI_new();
  OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ_insert_last(group, painted);
  OBJ* ring = CNTOBJ_new();
  OBJ* previous = CNO_set_target(ring);
  const float outer[4][2] = {{0.5f, 0.5f}, {3.5f, 0.5f}, {3.5f, 3.5f}, {0.5f, 3.5f}};
  const float inner[4][2] = {{1.5f, 1.5f}, {1.5f, 2.5f}, {2.5f, 2.5f}, {2.5f, 1.5f}};
  for (const auto* contour : {outer, inner}) {
    CNO_cb_moveto(contour[0][0], contour[0][1]);
    for (int i = 1; i < 4; ++i) CNO_cb_lineto(contour[i][0], contour[i][1]);
    CNO_cb_close();
  }
  CNO_set_target(previous);
  OBJ_insert_last(group, ring);
  struct Case {
    double offset, length;
  } cases[] = {{0.3, 1}, {0, 1}, {-0.1, 0.8}};
  for (const Case& k : cases) {
    VIG* v = VIG_new();
    VIG_set_stroke(v, k.length);
    v->VigGeoType = 9;
    v->VigGeoOffsetRatio = k.offset;
    VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
    ASSERT_NE(e, nullptr);
    int n = int(std::lround(LWQ_MatrixMeanScale(&e->frame) * 10 * k.length));
    if (n > 2) n = n / 2 + 1;
    {
      RENDER_SCOPE scope;
      View(10);
      EXPECT_EQ(VIG_draw_softmask(v, painted, nullptr, &m), 1);
    }
    int differing = 0, compared = 0;
    std::set<int> levels;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) {
        levels.insert(At(r, c));
        const double t = VIG_evaluate(e, LWQ_FPoint{float((c + 0.5) / 10), float((r + 0.5) / 10)});
        if (std::fabs(t * n - std::round(t * n)) < 0.05 * n / (10 * k.length * k.length)) continue;  // a step's edge
        ++compared;
        if (SteppedLevel(t, n, m) != At(r, c)) ++differing;
      }
    EXPECT_GT(compared, kSize * kSize / 3) << k.offset;
    EXPECT_EQ(differing, 0) << k.offset << " n " << n;
    EXPECT_GE(int(levels.size()), 4) << k.offset;
    // The hole's middle lies 0.5 user units from the inner edge.
    const double middle = VIG_evaluate(e, LWQ_FPoint{2, 2});
    EXPECT_EQ(VIG_evaluator_value(e, LWQ_FPoint{2, 2}), middle);
    EXPECT_EQ(At(20, 20), SteppedLevel(middle, n, m)) << k.offset;
    VIG_evaluator_delete(&e);
    VIG_delete(&v);
  }
  OBJ_delete(&group);
}

TEST_F(VignetteDrawing, ASoftMaskLimitedByItsWindowsCorners) {
  OBJ* group = COMBI_new();
  OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ_insert_last(group, painted);
  OBJ_insert_last(group, CNTOBJ_new_rectangle(1, 1, 2, 2));
  VIG* v = VIG_new();
  // A ramp longer than the window: every corner lies outside the shape, so the steps inside
  // it are beyond the corners and only the first, the shape itself, is drawn: one level inside
  // where the exact ramp would fall through several.
  VIG_set_stroke(v, 5);
  v->VigGeoType = 9;
  v->VigGeoOffsetRatio = 0;
  {
    RENDER_SCOPE scope;
    View(10);
    EXPECT_EQ(VIG_draw_softmask(v, painted, nullptr, &m), 1);
  }
  VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
  ASSERT_NE(e, nullptr);
  int n = int(std::lround(LWQ_MatrixMeanScale(&e->frame) * 10 * 5));
  if (n > 2) n = n / 2 + 1;
  EXPECT_GT(VIG_evaluate(e, LWQ_FPoint{2, 2}) * n, 2.0);  // the middle lies several steps in
  VIG_evaluator_delete(&e);
  const int first = At(20, 20);
  EXPECT_NEAR(first, VIG_level(0.5 / n, &m, 0), 1);
  EXPECT_NE(first, 0);
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) {
      const bool inside = r >= 10 && r < 30 && c >= 10 && c < 30;
      EXPECT_EQ(At(r, c), inside ? first : 0) << r << "," << c;
    }
  // The whole window beyond the far end: the highest level without a step.
  v->VigGeoOffsetRatio = 40;
  LWQ_BitmapFill(b, 7);
  {
    RENDER_SCOPE scope;
    View(10);
    VIG_draw_softmask(v, painted, nullptr, &m);
  }
  for (int r = 0; r < kSize; r += 3)
    for (int c = 0; c < kSize; c += 3) EXPECT_EQ(At(r, c), 255);
  // A window wholly beyond the far distance of a short ramp: the highest level too.
  VIG_set_stroke(v, 1);
  v->VigGeoType = 9;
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

TEST_F(VignetteDrawing, ASoftMaskWithoutAShapeIsTheHighestLevel) {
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

// Through the geometry entry: a soft mask takes noise only when drawn from an outline; the level
// of a missing shape and the pixels of an image shape stay as drawn. Neither the soft mask nor
// the stroke needs control points: a global geometry whose points give none still draws.
TEST_F(VignetteDrawing, TheGeometryEntryNoisesOnlyASoftMaskDrawnFromAnOutline) {
  auto draw = [&](VIG* v, OBJ* painted, bool noise) {
    VIG_set_noise_switches(noise ? 0 : 1, 0);
    LWQ_BitmapFill(b, 7);
    {
      RENDER_SCOPE scope;
      View(10);
      VIG_draw_geometry(v, painted, nullptr, &m, nullptr);
    }
    VIG_set_noise_switches(0, 0);
    return std::vector<std::uint8_t>(b->data, b->data + std::size_t(b->rowBytes) * kSize);
  };
  auto differing = [](const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y) {
    int n = 0;
    for (std::size_t i = 0; i < x.size(); ++i) n += x[i] != y[i];
    return n;
  };
  m.lowest = 0;
  m.highest = 250;
  // 0: no shape (the painted object has no sibling, or there is no object at all); 1: outline.
  for (int shapeKind = 0; shapeKind < 3; ++shapeKind) {
    OBJ* group = COMBI_new();
    OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
    OBJ_insert_last(group, painted);
    if (shapeKind == 2) OBJ_insert_last(group, CNTOBJ_new_rectangle(1, 1, 2, 2));
    VIG* v = VIG_new();
    VIG_set_stroke(v, 1);
    v->VigGeoType = 9;
    v->VigGeoNoise = 0.05;
    OBJ* target = shapeKind == 1 ? nullptr : painted;
    const auto plain = draw(v, target, false);
    const auto noised = draw(v, target, true);
    if (shapeKind < 2) {
      for (std::uint8_t level : noised) ASSERT_EQ(level, 250) << shapeKind;
    } else {
      EXPECT_GT(differing(plain, noised), kSize * kSize / 4);
    }
    VIG_delete(&v);
    OBJ_delete(&group);
  }
  // An image shape: its pixels, without noise.
  {
    OBJ* group = COMBI_new();
    OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
    OBJ_insert_last(group, painted);
    ICT_Image* image = ICT_new(2000, 2000, 25400, 4, 4, 0, 8, nullptr, 1, 0);
    ASSERT_NE(image, nullptr);
    for (int row = 0; row < 4; ++row) {
      const std::uint8_t line[4] = {std::uint8_t(40 + row), 90, 140, 200};
      ASSERT_TRUE(ICT_put_byte_line(image, line, row, 1, 0));
    }
    const LWQ_TMatrix place{1, 1, 1, 0, 0, 1};
    OBJ_insert_last(group, CTOBJ_new(&place, CTDEF_new_from_image(image)));
    VIG* v = VIG_new();
    VIG_set_stroke(v, 1);
    v->VigGeoType = 9;
    v->VigGeoNoise = 0.05;
    const auto plain = draw(v, painted, false);
    EXPECT_NE(plain[20 * std::size_t(b->rowBytes) + 20], 7);
    EXPECT_EQ(differing(plain, draw(v, painted, true)), 0);
    VIG_delete(&v);
    OBJ_delete(&group);
  }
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

TEST_F(VignetteDrawing, AnImageVignetteKeepsItsDisplayCacheForItsOwnImageOnly) {
  // Two 2 x 2 mm single-channel images of 4 x 4 pixels of one value each, placed at (1, 1) ..
  // (3, 3) mm, ten pixels a millimetre, at display-cache level 0.
  auto definitionOf = [](std::uint8_t value) {
    ICT_Image* image = ICT_new(2000, 2000, 25400, 4, 4, 0, 8, nullptr, 1, 0);
    EXPECT_NE(image, nullptr);
    const std::uint8_t line[4] = {value, value, value, value};
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(ICT_put_byte_line(image, line, row, 1, 0));
    return CTDEF_ref(CTDEF_new_from_image(image));
  };
  OBJ* first = definitionOf(60);
  OBJ* second = definitionOf(200);
  VIG* v = VIG_new();
  v->VigGeoType = 8;
  const LWQ_FPoint frame[3] = {{1, 3}, {3, 3}, {1, 1}};
  auto draw = [&] {
    LWQ_BitmapFill(b, 7);
    RENDER_SCOPE scope;
    View(10);
    COMPO_set_cache_level(0);
    VIG_draw_ct(v, frame, &m);
  };
  VIG_set_ct_definition(v, first);
  DCA_reset_stats();
  draw();
  EXPECT_EQ(At(20, 20), 60);
  ASSERT_NE(v->render_cache, nullptr);
  EXPECT_EQ(DCA_stats()->built, 1);
  // The second drawing takes the kept pixels.
  draw();
  EXPECT_EQ(At(20, 20), 60);
  EXPECT_EQ(DCA_stats()->built, 1);
  EXPECT_EQ(DCA_stats()->reused, 1);
  // Another definition drops the cache: its own pixels, not the first image's.
  VIG_set_ct_definition(v, second);
  EXPECT_EQ(v->render_cache, nullptr);
  draw();
  EXPECT_EQ(At(20, 20), 200);
  EXPECT_EQ(DCA_stats()->built, 2);
  // A soft mask whose next sibling shows another image at the same place redraws.
  OBJ* group = COMBI_new();
  OBJ* painted = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ_insert_last(group, painted);
  const LWQ_TMatrix place{1, 1, 1, 0, 0, 1};
  OBJ* shape = CTOBJ_new(&place, first);
  OBJ_insert_last(group, shape);
  VIG* soft = VIG_new();
  VIG_set_stroke(soft, 1);
  soft->VigGeoType = 9;
  auto drawSoft = [&] {
    LWQ_BitmapFill(b, 7);
    RENDER_SCOPE scope;
    View(10);
    COMPO_set_cache_level(0);
    EXPECT_EQ(VIG_draw_softmask(soft, painted, nullptr, &m), 2);
  };
  drawSoft();
  EXPECT_EQ(At(20, 20), 60);
  drawSoft();
  EXPECT_EQ(DCA_stats()->reused, 2);
  CTOBJ_set_definition(shape, second);
  drawSoft();
  EXPECT_EQ(At(20, 20), 200);
  EXPECT_EQ(DCA_stats()->built, 4);
  // The shape moved by 1 mm to the right: drawn at its new place, not from the kept pixels.
  CTOBJ_of(shape)->matrix.tx = 2;
  drawSoft();
  EXPECT_EQ(At(20, 35), 200);
  EXPECT_NE(At(20, 15), 200);
  EXPECT_EQ(DCA_stats()->built, 5);
  EXPECT_EQ(DCA_stats()->reused, 2);
  // The vignettes free their caches (the leak check sees any left).
  VIG_delete(&soft);
  VIG_delete(&v);
  OBJ_delete(&group);
  CTDEF_release(&first);
  CTDEF_release(&second);
}

TEST_F(VignetteDrawing, AnImageVignettesEvaluatorSamplesItsDefinition) {
  VIG* v = VIG_new();
  v->VigGeoType = 8;
  // The vignette's control points: the image's frame (1, 1) .. (3, 3) in user units.
  const LWQ_FPoint frame[3] = {{1, 3}, {3, 3}, {1, 1}};
  VIG_set_geometry(v, frame, 3);
  OBJ* painted = CNTOBJ_new_rectangle(1, 1, 2, 2);
  LWQ_FPoint points[4];
  ASSERT_GE(VIG_get_control_points(v, painted, points), 3);
  // Without a definition: 1 everywhere.
  VIG_evaluator* e = VIG_evaluator_new(v, painted, nullptr);
  EXPECT_EQ(VIG_evaluate(e, LWQ_FPoint{2, 2}), 1.0);
  VIG_evaluator_delete(&e);
  // A 2 x 2 mm image of 4 x 4 pixels, values 40 * column + 10 * row + 5.
  ICT_Image* image = ICT_new(2000, 2000, 25400, 4, 4, 0, 8, nullptr, 1, 0);
  ASSERT_NE(image, nullptr);
  for (int row = 0; row < 4; ++row) {
    std::uint8_t line[4];
    for (int c = 0; c < 4; ++c) line[c] = std::uint8_t(40 * c + 10 * row + 5);
    ASSERT_TRUE(ICT_put_byte_line(image, line, row, 1, 0));
  }
  OBJ* definition = CTDEF_ref(CTDEF_new_from_image(image));
  VIG_set_ct_definition(v, definition);
  m.lowest = 0;
  {
    RENDER_SCOPE scope;
    View(10);
    VIG_draw_ct(v, points, &m);
  }
  e = VIG_evaluator_new(v, painted, nullptr);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->sampler, nullptr);
  // At every pixel centre (ten a millimetre) the evaluator gives the drawn level; outside the
  // image the sampler reads nothing (0), not the nearest edge pixel.
  std::set<int> seen;
  int outside = 0;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) {
      const double t = VIG_evaluate(e, LWQ_FPoint{float((c + 0.5) / 10), float((r + 0.5) / 10)});
      EXPECT_EQ(int(std::lround(t * 255)), At(r, c)) << r << "," << c;
      if (At(r, c) == 0)
        ++outside;
      else
        seen.insert(At(r, c));
    }
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_GT(outside, 0);
  VIG_evaluator_delete(&e);
  EXPECT_EQ(e, nullptr);
  VIG_delete(&v);
  CTDEF_release(&definition);
  OBJ_delete(&painted);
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
  // The same square as a box whose edge vectors mirror (from its top left corner, down): its
  // outline still has the box's own signed distances, negative inside.
  OBJ* mirrored = BXO_new(LWQ_FPoint{0, 2}, LWQ_FPoint{2, 0}, LWQ_FPoint{0, -2});
  OBJ* mirroredCorners = OBJ_make_outline(mirrored);
  ASSERT_NE(mirroredCorners, nullptr);
  for (const LWQ_FPoint p : {LWQ_FPoint{1, 1}, LWQ_FPoint{3, 1}, LWQ_FPoint{0.5f, 1}, LWQ_FPoint{-2, -2}})
    EXPECT_NEAR(OBJ_outline_distance(mirroredCorners, p), OBJ_outline_distance(mirrored, p), 1e-5) << p.x << "," << p.y;
  OBJ_delete(&mirroredCorners);
  OBJ_delete(&mirrored);
  OBJ_delete(&corners);
  OBJ_delete(&box);
  OBJ_delete(&copy);
  OBJ_delete(&square);

  // A group gives its members' outlines together, a nested group's included.
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CNTOBJ_new_rectangle(0, 0, 2, 2));
  OBJ* inner = COMBI_new();
  OBJ_insert_last(inner, CNTOBJ_new_rectangle(5, 0, 1, 1));
  OBJ_insert_last(inner, CNTOBJ_new_rectangle(10, 0, 2, 2));
  OBJ_insert_last(group, inner);
  OBJ* together = OBJ_make_outline(group);
  ASSERT_NE(together, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(together));
  EXPECT_EQ(CNTOBJ_contour_count(together), 3);
  EXPECT_LT(OBJ_outline_distance(together, LWQ_FPoint{5.5f, 0.5f}), 0);
  EXPECT_LT(OBJ_outline_distance(together, LWQ_FPoint{11, 1}), 0);
  EXPECT_GT(OBJ_outline_distance(together, LWQ_FPoint{8, 1}), 0);
  OBJ_delete(&together);
  OBJ_delete(&group);
  // A blend gives the union of its steps.
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(0, 0, 4, 4));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(8, 0, 4, 4));
  BLO_set_count(blend, 1);
  OBJ* steps = OBJ_make_outline(blend);
  ASSERT_NE(steps, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(steps));
  EXPECT_GE(CNTOBJ_contour_count(steps), 1);
  // The union's edges: a unit from the bottom edge in the first and the last step.
  EXPECT_NEAR(std::fabs(OBJ_outline_distance(steps, LWQ_FPoint{1, 1})), 1, 1e-4);
  EXPECT_NEAR(std::fabs(OBJ_outline_distance(steps, LWQ_FPoint{10, 1})), 1, 1e-4);
  OBJ_delete(&steps);
  OBJ_delete(&blend);
}

// With the general conversion switched off only the four outline kinds convert: groups, blends
// and texts give none; switched on again they convert as before.
TEST_F(VignetteDrawing, TheGeneralConversionIsAProcessWideSwitch) {
  OBJ* square = CNTOBJ_new_rectangle(0, 0, 2, 2);
  OBJ* box = BXO_new(LWQ_FPoint{0, 0}, LWQ_FPoint{2, 0}, LWQ_FPoint{0, 2});
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CNTOBJ_new_rectangle(0, 0, 2, 2));
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(0, 0, 4, 4));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(8, 0, 4, 4));
  BLO_set_count(blend, 1);
  EXPECT_EQ(OBJ_outline_convert(nullptr), nullptr);
  EXPECT_EQ(OBJ_set_general_outline_conversion(0), 1);  // on by default
  struct Restore {
    ~Restore() { OBJ_set_general_outline_conversion(1); }
  } restore;
  for (OBJ* kept : {square, box}) {
    OBJ* outline = OBJ_outline_convert(kept);
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(OBJ_is_cntobj(outline));
    OBJ_delete(&outline);
  }
  EXPECT_EQ(OBJ_outline_convert(group), nullptr);
  EXPECT_EQ(OBJ_make_outline(blend), nullptr);
  EXPECT_EQ(OBJ_set_general_outline_conversion(1), 0);
  for (OBJ* general : {group, blend}) {
    OBJ* outline = OBJ_outline_convert(general);
    ASSERT_NE(outline, nullptr);
    EXPECT_GE(CNTOBJ_contour_count(outline), 1);
    OBJ_delete(&outline);
  }
  OBJ_delete(&blend);
  OBJ_delete(&group);
  OBJ_delete(&box);
  OBJ_delete(&square);
}

}  // namespace
