// Object warping: contours (points only, flattened first, refitted), texts and groups against
// the bilinear formula of the grid's cells computed here; CT images with their grids, their
// placement, the composition of two warps and the warped display's fall-back.
#include "geometry/objwarp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "compositing/ict.h"
#include "compositing/worktime.h"
#include "compositing/cttools.h"
#include "containers/darray.h"
#include "document/settings.h"
#include "geometry/blendcomp.h"
#include "libgro/ctpreview.h"
#include "kernel_test_util.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/object.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/attr.h"
#include "tools/objtools.h"
#include "model/superclass.h"
#include "setop_objects.h"
#include "tools/cntools.h"
#include "tools/contour.h"

namespace {

struct Q {
  double x, y;
};

// A grid of rows x columns from point lists (row by row).
VGRID* Grid(int rows, int columns, const std::vector<Q>& source, const std::vector<Q>& destination) {
  VGRID* g = VGRID_new();
  g->source_rows = g->destination_rows = rows;
  g->source_columns = g->destination_columns = columns;
  const std::size_t n = static_cast<std::size_t>(rows) * columns;
  g->source = static_cast<LWQ_FPoint*>(LWQ_Malloc(n * sizeof(LWQ_FPoint)));
  g->destination = static_cast<LWQ_FPoint*>(LWQ_Malloc(n * sizeof(LWQ_FPoint)));
  for (std::size_t i = 0; i < n; ++i) {
    g->source[i] = LWQ_FPoint{static_cast<float>(source[i].x), static_cast<float>(source[i].y)};
    g->destination[i] = LWQ_FPoint{static_cast<float>(destination[i].x), static_cast<float>(destination[i].y)};
  }
  return g;
}

// The 2 x 2 grid over the rectangle (0, 0) - (w, h) to the four destination corners.
VGRID* Quad(double w, double h, Q d00, Q d01, Q d10, Q d11) {
  return Grid(2, 2, {{0, 0}, {w, 0}, {0, h}, {w, h}}, {d00, d01, d10, d11});
}

// The warp of such a grid: the point's place in the rectangle (clamped) carried bilinearly to
// the destination quad.
Q Bilinear(double w, double h, Q d00, Q d01, Q d10, Q d11, Q p) {
  const double u = std::clamp(p.x / w, 0.0, 1.0), v = std::clamp(p.y / h, 0.0, 1.0);
  auto mix = [](Q a, Q b, double t) { return Q{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; };
  return mix(mix(d00, d01, u), mix(d10, d11, u), v);
}

struct WarpCase {
  const char* name;
  Q d00, d01, d10, d11;
};
const WarpCase kCases[] = {
    {"identity", {0, 0}, {20, 0}, {0, 20}, {20, 20}},
    {"affine", {5, 1}, {35, 6}, {2, 21}, {32, 26}},
    {"trapezoid", {0, 0}, {20, 0}, {-5, 20}, {25, 20}},
    {"bilinear", {0, 0}, {24, 3}, {2, 18}, {19, 25}},
};
constexpr double kW = 20, kH = 20;

class Warping : public setoptest::TObjectTest {
 protected:
  void SetUp() override {
    setoptest::TObjectTest::SetUp();
    OBJWARP_install();
  }
  void TearDown() override {
    setoptest::TObjectTest::TearDown();
    for (VGRID*& g : fGrids) VGRID_delete(&g);
  }
  VGRID* KeepGrid(VGRID* g) {
    fGrids.push_back(g);
    return g;
  }
  std::vector<VGRID*> fGrids;
};

std::vector<Q> Points(OBJ* contour) {
  std::vector<Q> out;
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, contour);
  bool first = true;
  while (CNT_seg_iter_next(&it, &s)) {
    if (first) out.push_back(Q{s.p[0].x, s.p[0].y});
    first = false;
    const LWQ_FPoint e = s.p[s.kind == 3 ? 3 : 1];
    out.push_back(Q{e.x, e.y});
  }
  return out;
}

OBJ* Polyline(const std::vector<Q>& pts, bool closed) {
  OBJ* c = CNT_new_vector(static_cast<int>(pts.size()));
  CNT_moveto(c, LWQ_FPoint{static_cast<float>(pts[0].x), static_cast<float>(pts[0].y)});
  for (std::size_t i = 1; i < pts.size(); ++i)
    CNT_lineto(c, LWQ_FPoint{static_cast<float>(pts[i].x), static_cast<float>(pts[i].y)});
  if (closed) CNT_close(c);
  return c;
}

OBJ* Lens() {
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, LWQ_FPoint{3, 10});
  CNT_curveto(c, LWQ_FPoint{6, 17}, LWQ_FPoint{14, 17}, LWQ_FPoint{17, 10});
  CNT_curveto(c, LWQ_FPoint{14, 3}, LWQ_FPoint{6, 3}, LWQ_FPoint{3, 10});
  CNT_close(c);
  return c;
}

// The distance from p to the polyline of the flattened contour.
double DistanceTo(OBJ* contour, Q p) {
  OBJ* flat = CNT_flatten(contour, 0.001);
  const std::vector<Q> q = Points(flat);
  OBJ_delete(&flat);
  double d = 1e300;
  for (std::size_t i = 1; i < q.size(); ++i) {
    const double dx = q[i].x - q[i - 1].x, dy = q[i].y - q[i - 1].y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - q[i - 1].x) * dx + (p.y - q[i - 1].y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    d = std::min(d, std::hypot(p.x - q[i - 1].x - t * dx, p.y - q[i - 1].y - t * dy));
  }
  return d;
}

TEST_F(Warping, PointsOnlyMovesEveryPointByTheFormula) {
  for (const WarpCase& c : kCases) {
    VGRID* g = KeepGrid(Quad(kW, kH, c.d00, c.d01, c.d10, c.d11));
    g->points_only = 1;
    const std::vector<Q> square{{2, 2}, {18, 3}, {17, 19}, {1, 15}, {9, 9}};
    OBJ* contour = Keep(Polyline(square, true));
    OBJ* ref = contour;
    OBJ_warp(&ref, g);
    ASSERT_EQ(ref, contour) << c.name;
    EXPECT_EQ(CNT_count(contour), 5) << c.name;   // the number of points is kept
    const std::vector<Q> walk = Points(contour);  // from the first point round to it again
    ASSERT_EQ(walk.size(), 6u);
    for (std::size_t i = 0; i < walk.size(); ++i) {
      const Q e = Bilinear(kW, kH, c.d00, c.d01, c.d10, c.d11, square[i % 5]);
      EXPECT_NEAR(walk[i].x, e.x, 1e-4) << c.name << " point " << i;
      EXPECT_NEAR(walk[i].y, e.y, 1e-4) << c.name << " point " << i;
    }
    // A segment-list contour keeps its curves; its corner points follow the formula.
    OBJ* lens = Keep(Lens());
    OBJ* lref = lens;
    OBJ_warp(&lref, g);
    EXPECT_TRUE(CNT_is_curve_form(lens));
    const std::vector<Q> got = Points(lens);
    ASSERT_EQ(got.size(), 3u);
    const Q e = Bilinear(kW, kH, c.d00, c.d01, c.d10, c.d11, Q{17, 10});
    EXPECT_NEAR(got[1].x, e.x, 1e-4) << c.name;
    EXPECT_NEAR(got[1].y, e.y, 1e-4) << c.name;
  }
}

TEST_F(Warping, FlattenedFirstAndRefittedOutlinesFollowTheWarpedCurve) {
  for (const WarpCase& c : kCases) {
    for (int way = 0; way < 2; ++way) {
      VGRID* g = KeepGrid(Quad(kW, kH, c.d00, c.d01, c.d10, c.d11));
      g->user_flags[0] = way == 0 ? 1 : 0;  // flatten first, or refit
      OBJ* lens = Keep(Lens());
      OBJ* original = Keep(Lens());
      OBJ* ref = lens;
      OBJ_warp(&ref, g);
      if (way == 0) {
        EXPECT_TRUE(CNT_is_vector(lens)) << c.name;
      }
      EXPECT_TRUE(CNT_is_closed(lens)) << c.name;
      // Dense points of the original, warped by the formula, lie on the result within the
      // grid's tolerances; so do the result's points on the warped original.
      OBJ* dense = CNT_subdivide(original, 0.05, 0.001);
      const std::vector<Q> pts = Points(dense);
      OBJ_delete(&dense);
      const double tolerance = g->tolerance_a * 0.5 + g->tolerance_b;  // chords and the fit
      double worst = 0;
      std::vector<Q> warped;
      for (const Q& p : pts) {
        const Q e = Bilinear(kW, kH, c.d00, c.d01, c.d10, c.d11, p);
        warped.push_back(e);
        worst = std::max(worst, DistanceTo(lens, e));
      }
      EXPECT_LT(worst, tolerance) << c.name << " way " << way;
      OBJ* back = Keep(Polyline(warped, true));
      double other = 0;
      for (const Q& p : Points(lens)) other = std::max(other, DistanceTo(back, p));
      EXPECT_LT(other, tolerance) << c.name << " way " << way;
    }
  }
}

TEST_F(Warping, GroupsPassTheWarpOnAndTextsBecomeTheirOutlines) {
  const WarpCase& c = kCases[1];
  VGRID* g = KeepGrid(Quad(kW, kH, c.d00, c.d01, c.d10, c.d11));
  g->points_only = 1;
  OBJ* group = Keep(COMBI_new());
  OBJ* contours = CNTOBJ_new();
  CNTOBJ_append_contour(contours, Polyline({{1, 1}, {5, 1}, {5, 5}}, true));
  OBJ_insert_last(group, contours);
  // A text of one horizontal rule from (2, 3) mm to (12, 3) mm, 0.5 mm thick.
  DA* items = DA_new(sizeof(TXT_ITEM), 1);
  TXT_ITEM rule{};
  rule.index = 720 / 5;
  rule.v = rule.vs = 0;
  rule.h = 0;
  rule.hs = 2835;  // 10 mm in 1/7200 inch
  DA_append(items, &rule, 1);
  const double u = 25.4 / 7200;
  LWQ_TMatrix m{2, 3, u, 0, 0, u};
  OBJ* text = CTXT_new_with_items(&m, items);
  OBJ_insert_last(group, text);
  OBJ* expected = CTXT_to_outlines(text);
  ASSERT_NE(expected, nullptr);
  OBJ* ref = group;
  OBJ_warp(&ref, g);
  ASSERT_EQ(ref, group);
  ASSERT_EQ(OBJ_child_count(group), 2);
  EXPECT_EQ(OBJ_first_child(group), contours);
  OBJ* outlines = OBJ_last_child(group);
  EXPECT_FALSE(OBJ_is_textobj(outlines));
  // The outlines' points are the text's outline points through the formula.
  std::vector<Q> before, after;
  auto collect = [](OBJ* root, std::vector<Q>* out) {
    OBJ_for_all(
        [](OBJ* o, void* d) {
          if (OBJ_is_contour(o))
            for (const Q& p : Points(o)) static_cast<std::vector<Q>*>(d)->push_back(p);
          return 1;
        },
        root, out);
  };
  collect(expected, &before);
  collect(outlines, &after);
  OBJ_delete(&expected);
  ASSERT_EQ(before.size(), after.size());
  ASSERT_FALSE(before.empty());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Q e = Bilinear(kW, kH, c.d00, c.d01, c.d10, c.d11, before[i]);
    EXPECT_NEAR(after[i].x, e.x, 1e-4);
    EXPECT_NEAR(after[i].y, e.y, 1e-4);
  }
  const Q e = Bilinear(kW, kH, c.d00, c.d01, c.d10, c.d11, Q{5, 1});
  OBJ* first = nullptr;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, contours);
  ASSERT_TRUE(CNTOBJ_contour_iter_next(&it, &first));
  EXPECT_NEAR(Points(first)[1].x, e.x, 1e-4);
  EXPECT_NEAR(Points(first)[1].y, e.y, 1e-4);
}

// ---------------------------------------------------------------------------- CT images

// A CT object of 40 rows and 20 columns over 25.4 x 50.8 mm at the origin.
OBJ* Image(LWQ_TMatrix m = LWQ_TMatrix{0, 0, 1, 0, 0, 1}) {
  ICT_Image* image = ICT_new(2000, 1000, 1000, 40, 20, 4, 8, nullptr, 1, 0);
  OBJ* def = CTDEF_new_from_image(image);
  return CTOBJ_new(&m, def);
}

// A 61 x 61 grid of 1 mm cells from (-5, -5), the destination scaled by sx, sy.
VGRID* Fine(double sx, double sy) {
  std::vector<Q> s, d;
  for (int r = 0; r < 61; ++r)
    for (int c = 0; c < 61; ++c) {
      s.push_back(Q{-5.0 + c, -5.0 + r});
      d.push_back(Q{(-5.0 + c) * sx, (-5.0 + r) * sy});
    }
  return Grid(61, 61, s, d);
}

TEST_F(Warping, AnImagesGridStaysWithinAQuarterOfItsPixels) {
  OBJ* group = Keep(COMBI_new());
  OBJ* ct = Image();
  OBJ_insert_last(group, ct);
  VGRID* warp = KeepGrid(Fine(2, 1));
  VGRID* grid = nullptr;
  LWQ_TMatrix placement;
  const LWQ_FBox box = OBJWARP_ct_grid(ct, warp, &grid, &placement);
  ASSERT_NE(grid, nullptr);
  KeepGrid(grid);
  EXPECT_EQ(grid->source_columns, 20 / 4);
  EXPECT_EQ(grid->source_rows, 40 / 4);
  EXPECT_NEAR(box.xmax - box.xmin, 2 * 25.4, 1e-3);
  EXPECT_NEAR(box.ymax - box.ymin, 50.8, 1e-3);
  LWQ_FBox dest;
  WARP_destination_box(&dest, grid);
  EXPECT_NEAR(dest.xmin, 0, 1e-6);  // the destination starts at the origin
  EXPECT_NEAR(placement.tx, box.xmin, 1e-6);
  // A 2 x 2 aligned warp gives the smallest grid.
  VGRID* quad = KeepGrid(Quad(100, 100, {0, 0}, {150, 0}, {0, 100}, {150, 100}));
  VGRID* small = nullptr;
  OBJWARP_ct_grid(ct, quad, &small, &placement);
  ASSERT_NE(small, nullptr);
  KeepGrid(small);
  EXPECT_EQ(small->source_columns, 2);
  EXPECT_EQ(small->source_rows, 2);
}

TEST_F(Warping, WarpingAWarpedImageComposesTheWarps) {
  OBJ* group = Keep(COMBI_new());
  OBJ_insert_last(group, Image());
  VGRID* twice = KeepGrid(Fine(2, 1));
  VGRID* thrice = KeepGrid(Fine(1.5, 1));
  OBJ_warp(&group, twice);
  OBJ* ct = OBJ_first_child(group);
  ASSERT_TRUE(OBJ_is_ctobj(ct));
  OBJ* def = CTOBJ_of(ct)->definition;
  ASSERT_NE(CTDEF_of(def)->warp, nullptr);
  EXPECT_EQ(CTDEF_of(def)->flags & 0x1u, 0u);
  OBJ_warp(&group, thrice);
  ct = OBJ_first_child(group);
  OBJ* def2 = CTOBJ_of(ct)->definition;
  ASSERT_NE(def2, def);
  LWQ_FBox dest;
  WARP_destination_box(&dest, CTDEF_of(def2)->warp);
  EXPECT_NEAR(dest.xmax - dest.xmin, 3 * 25.4, 0.05);
  EXPECT_NEAR(dest.ymax - dest.ymin, 50.8, 0.05);
  // The definition's sizes are the destination's.
  LWQ_FBox b;
  OBJ_class(def2)->bbox(&b, def2);
  EXPECT_NEAR(b.xmax - b.xmin, 3 * 25.4, 0.1);
}

TEST_F(Warping, AnImageWithoutAreaGoesAndTheDisplayFallsBack) {
  // A definition without sizes has an empty box: the warped object is removed.
  OBJ* group = Keep(COMBI_new());
  OBJ* def = CTDEF_new();
  LWQ_TMatrix m{0, 0, 1, 0, 0, 1};
  OBJ* ct = CTOBJ_new(&m, def);
  OBJ_insert_last(group, ct);
  VGRID* warp = KeepGrid(Fine(2, 1));
  OBJ* ref = ct;
  OBJ_warp(&ref, warp);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(OBJ_child_count(group), 0);
  // A definition without a warp is displayed unchanged.
  OBJ* image = Keep(Image());
  OBJ* plain = CTOBJ_of(image)->definition;
  ICT_Image* pixels = ICT_new(10, 10, 254, 2, 2, 4, 8, nullptr, 1, 0);
  ICT_Image* held = pixels;
  int w = -1, h = -1;
  EXPECT_EQ(CTWARP_render(plain, &pixels, &w, &h, 4, 2), 1);
  EXPECT_EQ(pixels, held);
  EXPECT_EQ(CTWARP_render(plain, nullptr, &w, &h, 4, 2), 0);
  // A warped one whose destination has no area gives no rendering: 4398, the image kept and
  // the exception mode as it was.
  OBJ* warped = Keep(COMBI_new());
  OBJ_insert_last(warped, Image());
  OBJ_warp(&warped, warp);
  OBJ* wdef = CTOBJ_of(OBJ_first_child(warped))->definition;
  VGRID* flat = CTDEF_of(wdef)->warp;
  for (int i = 0; i < flat->destination_rows * flat->destination_columns; ++i) flat->destination[i] = LWQ_FPoint{3, 4};
  const int depth = LWQ_ExceptionModeDepth();
  EXPECT_EQ(setoptest::Raised([&] { CTWARP_render(wdef, &pixels, &w, &h, 4, 2); }), 4398);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  EXPECT_EQ(pixels, held);
  EXPECT_EQ(WT_depth(), 0);
  ICT_delete(&pixels);
  // The resolution is halved until the warped rendering fits the budget.
  LWQ_FBox box;
  double r = 0;
  CTWARP_resolution(wdef, CTDEF_of(wdef)->warp, 4, &box, &r, 2);
  EXPECT_NEAR(r, 20 / 25.4, 1e-6);  // fits: the image's own 20 columns per 25.4 mm
}

// A grid of rows x columns points spaced step apart from (x0, y0), the destination moved by
// (dx, dy).
VGRID* Lattice(int rows, int columns, double x0, double y0, double step, double dx, double dy) {
  std::vector<Q> s, d;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      s.push_back(Q{x0 + c * step, y0 + r * step});
      d.push_back(Q{x0 + c * step + dx, y0 + r * step + dy});
    }
  return Grid(rows, columns, s, d);
}

TEST_F(Warping, AWarpThatDoesNotCoverTheImageGivesItsCellsOverIt) {
  // The image covers 3 .. 28.4 x 0 .. 50.8; the warp's 5 mm lattice starts at x = 10, so the
  // image's left corners lie outside it. Its points inside the image are columns 0 to 3 and rows
  // 10 to 20, widened by one cell where the lattice has one: columns 0 to 4, rows 9 to 20.
  OBJ* ct = Keep(Image(LWQ_TMatrix{3, 0, 1, 0, 0, 1}));
  VGRID* warp = KeepGrid(Lattice(21, 21, 10, -50, 5, 1, 2));
  VGRID* grid = nullptr;
  LWQ_TMatrix placement;
  const LWQ_FBox box = OBJWARP_ct_grid(ct, warp, &grid, &placement);
  ASSERT_NE(grid, nullptr);
  KeepGrid(grid);
  EXPECT_EQ(grid->source_columns, 5);
  EXPECT_EQ(grid->source_rows, 12);
  EXPECT_EQ(grid->destination_columns, 5);
  EXPECT_EQ(grid->destination_rows, 12);
  // The source in the image's coordinates: the lattice point (10, -5) at (7, -5).
  EXPECT_NEAR(grid->source[0].x, 7, 1e-4);
  EXPECT_NEAR(grid->source[0].y, -5, 1e-4);
  EXPECT_NEAR(grid->source[5 * 12 - 1].x, 27, 1e-4);
  EXPECT_NEAR(grid->source[5 * 12 - 1].y, 50, 1e-4);
  // The destination cells moved by (1, 2): (11, -3) .. (31, 52), placed by a translation to
  // their lower corner and held from the origin.
  EXPECT_NEAR(box.xmin, 11, 1e-4);
  EXPECT_NEAR(box.ymin, -3, 1e-4);
  EXPECT_NEAR(box.xmax, 31, 1e-4);
  EXPECT_NEAR(box.ymax, 52, 1e-4);
  EXPECT_NEAR(placement.tx, 11, 1e-4);
  EXPECT_NEAR(placement.ty, -3, 1e-4);
  EXPECT_EQ(placement.a, 1);
  EXPECT_EQ(placement.b, 0);
  EXPECT_NEAR(grid->destination[0].x, 0, 1e-4);
  EXPECT_NEAR(grid->destination[0].y, 0, 1e-4);
}

TEST_F(Warping, HalfWidthWarpsCutTheImagesRange) {
  // A 40 mm wide warp that follows its source (a grid over the image whatever it covers), in
  // half-width mode: an image wider than 20 mm is cut to 20 mm of the grid's width.
  struct Case {
    const char* name;
    LWQ_TMatrix placement;
    double x0, x1;  // the range of the image's grid, in the image's coordinates
  };
  const double third = 40 / 1.5;  // the warp's width in the coordinates of an image scaled 1.5
  const Case cases[] = {
      // Its right end (25.4) lies left of the three-quarter point (30): the right end kept.
      {"right end kept", LWQ_TMatrix{0, 0, 1, 0, 0, 1}, 25.4 - 20, 25.4},
      // From 12 to 37.4: its left end lies right of the quarter point (10).
      {"left end kept", LWQ_TMatrix{12, 0, 1, 0, 0, 1}, 0, 20},
      // Scaled 1.5 from 0: the image spans the grid's middle half on both sides.
      {"middle half", LWQ_TMatrix{0, 0, 1.5, 0, 0, 1.5}, third / 4, third * 3 / 4},
  };
  for (const Case& c : cases) {
    OBJ* ct = Keep(Image(c.placement));
    VGRID* warp = KeepGrid(Lattice(11, 9, 0, -5, 5, 0, 0));
    warp->half_width = 1;
    warp->user_flags[1] = 1;
    VGRID* grid = nullptr;
    LWQ_TMatrix placement;
    OBJWARP_ct_grid(ct, warp, &grid, &placement);
    ASSERT_NE(grid, nullptr) << c.name;
    KeepGrid(grid);
    const int last = grid->source_columns - 1;
    EXPECT_NEAR(grid->source[0].x, c.x0, 1e-3) << c.name;
    EXPECT_NEAR(grid->source[last].x, c.x1, 1e-3) << c.name;
    // The grid's rows run over the image's whole height.
    const std::size_t bottom = static_cast<std::size_t>(grid->source_rows - 1) * grid->source_columns;
    EXPECT_NEAR(grid->source[0].y, 0, 1e-4) << c.name;
    EXPECT_NEAR(grid->source[bottom].y, 50.8, 1e-3) << c.name;
  }
  // Without half-width mode the image's whole range is taken.
  OBJ* ct = Keep(Image());
  VGRID* warp = KeepGrid(Lattice(11, 9, 0, -5, 5, 0, 0));
  warp->user_flags[1] = 1;
  VGRID* grid = nullptr;
  LWQ_TMatrix placement;
  OBJWARP_ct_grid(ct, warp, &grid, &placement);
  ASSERT_NE(grid, nullptr);
  KeepGrid(grid);
  EXPECT_NEAR(grid->source[grid->source_columns - 1].x, 25.4, 1e-3);
}

TEST_F(Warping, TheWarpedRenderingHalvesItsResolutionToFitTheBudget) {
  // The destination of an image of 20 x 40 pixels over 25.4 x 50.8 mm warped twice as wide is
  // 50.8 mm square; at the image's 20 / 25.4 pixels per mm that is 40 x 40 pixels of 4 bytes.
  OBJ* group = Keep(COMBI_new());
  OBJ_insert_last(group, Image());
  OBJ_warp(&group, KeepGrid(Fine(2, 1)));
  OBJ* def = CTOBJ_of(OBJ_first_child(group))->definition;
  struct Case {
    long long budget;  // of memory class 2: a sixteenth of the memory base
    double resolution;
  };
  const double full = 20 / 25.4;
  // (The float destination may hold a pixel less: 39 x 39.)
  const Case cases[] = {
      {7000, full},      // 40 x 40 x 4 bytes fit
      {6000, full / 2},  // halved: 20 x 20
      {1000, full / 4},  // 10 x 10
      {1, full / 64},    // until nothing is left of the rendering
  };
  for (const Case& c : cases) {
    IO_set_image_memory_base(16 * c.budget);
    LWQ_FBox box;
    double r = 0;
    CTWARP_resolution(def, CTDEF_of(def)->warp, 4, &box, &r, 2);
    EXPECT_NEAR(r, c.resolution, 1e-7) << c.budget;
    EXPECT_NEAR(box.xmax - box.xmin, 50.8, 0.01);
    EXPECT_NEAR(box.ymax - box.ymin, 50.8, 0.01);
  }
  IO_set_image_memory_base(0);
}

TEST_F(Warping, TheWarpedRenderingTakesTheComposersParameters) {
  OBJ* group = Keep(COMBI_new());
  OBJ_insert_last(group, Image());
  OBJ_warp(&group, KeepGrid(Fine(2, 1)));
  OBJ* def = CTOBJ_of(OBJ_first_child(group))->definition;
  // Parameters left by an earlier composition are reset.
  blendcomp_set_oversampling(3);
  blendcomp_set_coverage(2, def, nullptr);
  ICT_Image* pixels = ICT_new(10, 10, 254, 40, 20, 4, 8, nullptr, 1, 0);
  int w = 0, h = 0;
  ICT_Image* source = pixels;
  ASSERT_EQ(CTWARP_render(def, &pixels, &w, &h, 4, 2), 1);
  EXPECT_NE(pixels, source);  // the source image is freed and replaced
  const double r = 20 / 25.4;
  EXPECT_NEAR(w, 40, 1);
  EXPECT_NEAR(h, 40, 1);
  EXPECT_EQ(ICT_get_width(pixels), w);
  EXPECT_EQ(ICT_get_height(pixels), h);
  const COMPOSE_PARAMS* p = blendcomp_params();
  EXPECT_NEAR(p->resolution, r, 1e-7);
  EXPECT_EQ(p->shift, 0);
  LWQ_FBox dest;
  WARP_destination_box(&dest, CTDEF_of(def)->warp);
  EXPECT_NEAR(p->box.xmin, dest.xmin, 1e-6);
  EXPECT_NEAR(p->box.ymin, dest.ymin, 1e-6);
  EXPECT_EQ(blendcomp_settings()->coverageMode, 0);
  EXPECT_EQ(blendcomp_settings()->coverageObject, nullptr);
  EXPECT_EQ(ICT_get_mode(pixels), 4 | ICT_MODE_ALPHA);
  EXPECT_EQ(WT_depth(), 0);
  ICT_delete(&pixels);
}

// Previews of a warped image are warped: the definition's own data (20 ppi, so real data is
// wanted) goes through the warp once at its own resolution, is cached and found again, and the
// definition's image stays as it was; an owned image handed to the warp is replaced, and an
// image of a definition without a warp comes back as it is.
TEST_F(Warping, PreviewsOfAWarpedImageAreWarped) {
  OBJ* group = Keep(COMBI_new());
  OBJ_insert_last(group, Image());
  OBJ_warp(&group, KeepGrid(Fine(2, 1)));
  OBJ* def = CTOBJ_of(OBJ_first_child(group))->definition;
  ICT_Image* own = CTDEF_get_image(def);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(CTDEF_of(def)->warp, nullptr);
  const LWQ_TMatrix object{0, 0, 1, 0, 0, 1}, view{0, 0, 300 / 25.4, 0, 0, 300 / 25.4};
  ICT_Image* image = nullptr;
  int owned = 1;
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &image, &owned, nullptr));
  ASSERT_NE(image, nullptr);
  EXPECT_NE(image, own);
  EXPECT_EQ(owned, 0);
  EXPECT_NEAR(ICT_get_width(image), 40, 1);  // twice the 20 columns: the grid doubles x
  EXPECT_NEAR(ICT_get_height(image), 40, 1);
  EXPECT_EQ(ICT_get_mode(image) & ICT_MODE_ALPHA, ICT_MODE_ALPHA);
  EXPECT_EQ(CTDEF_get_image(def), own);
  EXPECT_EQ(ICT_get_width(own), 20);
  ICT_Image* again = nullptr;
  ASSERT_TRUE(CTDEF_request_preview(def, &object, &view, 0, 0, &again, &owned, nullptr));
  EXPECT_EQ(again, image);
  int entries = 0;
  for (const CT_PREVIEW_ENTRY* e = CTDEF_preview_entries(def); e; e = e->next) ++entries;
  EXPECT_EQ(entries, 1);
  ICT_Image* handed = ICT_new(2000, 1000, 1000, 40, 20, 4, 8, nullptr, 1, 0);
  ICT_Image* warped = CTDEF_preview_warp(def, handed, 1);  // the handed image is freed
  ASSERT_NE(warped, nullptr);
  EXPECT_NEAR(ICT_get_width(warped), 40, 1);
  ICT_delete(&warped);
  OBJ* plain = Keep(Image());
  ICT_Image* flat = CTDEF_get_image(CTOBJ_of(plain)->definition);
  EXPECT_EQ(CTDEF_preview_warp(CTOBJ_of(plain)->definition, flat, 1), flat);
  EXPECT_EQ(CTWARP_warp_image(CTOBJ_of(plain)->definition, flat, 4, 4), nullptr);
  CTDEF_preview_free(def);
  EXPECT_EQ(CTDEF_preview_entries(def), nullptr);
  EXPECT_EQ(WT_depth(), 0);
}

// The image of Image() with every pixel of plane p at 40 (p + 1).
void FillPlanes(OBJ* ct) {
  ICT_Image* image = CTDEF_get_image(CTOBJ_of(ct)->definition);
  std::vector<std::uint8_t> line(20);
  for (int p = 0; p < 4; ++p) {
    std::fill(line.begin(), line.end(), static_cast<std::uint8_t>(40 * (p + 1)));
    for (int r = 0; r < 40; ++r) ASSERT_TRUE(ICT_put_byte_line(image, line.data(), r, p + 1, 0));
  }
}

// A chevron in 1 mm cells: the row at y = 25.4 moves 20 mm right, the rows 35.4 mm above and
// below stay.
double ChevronOffset(double y) { return 20 * (1 - std::abs(y - 25.4) / 35.4); }
VGRID* Chevron() {
  std::vector<Q> s, d;
  for (int r = 0; r < 61; ++r)
    for (int c = 0; c < 61; ++c) {
      s.push_back(Q{-5.0 + c, -5.0 + r});
      d.push_back(Q{-5.0 + c + ChevronOffset(-5.0 + r), -5.0 + r});
    }
  return Grid(61, 61, s, d);
}

TEST_F(Warping, AWarpedImageRendersInsideItsGridsDestination) {
  // A chevron in 1 mm cells: the row at y = 25.4 moves 20 mm right, the rows 35.4 mm above and
  // below stay, so the image's left edge runs at x = 20 (1 - |y - 25.4| / 35.4) and its right
  // edge 25.4 mm further; the picture is symmetric about its middle row.
  auto offset = ChevronOffset;
  OBJ* group = Keep(COMBI_new());
  OBJ* ct = Image();
  FillPlanes(ct);
  OBJ_insert_last(group, ct);
  OBJ_warp(&group, KeepGrid(Chevron()));
  OBJ* def = CTOBJ_of(OBJ_first_child(group))->definition;
  ASSERT_NE(CTDEF_of(def)->warp, nullptr);
  ICT_Image* pixels = ICT_copy(CTDEF_get_image(def));
  ASSERT_NE(pixels, nullptr);
  int w = 0, h = 0;
  ASSERT_EQ(CTWARP_render(def, &pixels, &w, &h, 4, 2), 1);
  const double res = 40 / 50.8;  // the image's own pixels per millimetre
  // The image's grid has ten rows: its middle rows miss the chevron's tip by up to 1.6 mm.
  auto left = [&](double y) { return offset(y) - offset(0); };
  ASSERT_NEAR(w, (25.4 + left(25.4)) * res, 2.5);
  ASSERT_NEAR(h, 50.8 * res, 1.5);
  ASSERT_EQ(ICT_get_planes(pixels), 5);
  std::vector<std::vector<std::uint8_t>> planes(5, std::vector<std::uint8_t>(std::size_t(w)));
  int covered = 0, inside = 0, outside = 0;
  const double margin = 3;  // millimetres: the image's grid follows the warp at its own points
  for (int r = 0; r < h; ++r) {
    for (int p = 0; p < 5; ++p) ASSERT_TRUE(ICT_read_row(pixels, r, p + 1, planes[std::size_t(p)].data()));
    const double y = (r + 0.5) / res;
    for (int c = 0; c < w; ++c) {
      const double x = (c + 0.5) / res;
      const int alpha = planes[4][std::size_t(c)];
      covered += alpha == 255;
      if (x > left(y) + margin && x < left(y) + 25.4 - margin && y > margin && y < 50.8 - margin) {
        ++inside;
        ASSERT_EQ(alpha, 255) << r << " " << c;
        for (int p = 0; p < 4; ++p) ASSERT_EQ(planes[std::size_t(p)][std::size_t(c)], 40 * (p + 1)) << r << " " << c;
      } else if (x < left(y) - margin || x > left(y) + 25.4 + margin) {
        ++outside;
        ASSERT_EQ(alpha, 0) << r << " " << c;
        for (int p = 0; p < 4; ++p) ASSERT_EQ(planes[std::size_t(p)][std::size_t(c)], 0) << r << " " << c;
      }
    }
  }
  EXPECT_GT(inside, 400);
  EXPECT_GT(outside, 200);
  // The covered area is the image's (a shear keeps areas).
  EXPECT_NEAR(covered / (res * res), 25.4 * 50.8, 0.05 * 25.4 * 50.8);
  ICT_delete(&pixels);
}

TEST_F(Warping, AWarpedImageIsReplacedByItsFlatRenderingMaskedByItsFrame) {
  // The chevron of the test above, replaced for the renderer: a group of the flat image placed
  // at its snapped frame box and the frame as its fill mask.
  auto offset = ChevronOffset;
  OBJ* group = Keep(COMBI_new());
  OBJ* ct = Image();
  FillPlanes(ct);
  OBJ_insert_last(group, ct);
  OBJ_warp(&group, KeepGrid(Chevron()));
  OBJ* warped = OBJ_first_child(group);
  ATTR* fill = FILLPAINT_new();
  OBJ_append_attribute(warped, fill);
  int first = -1, second = -1;
  // Position 0 only answers.
  EXPECT_EQ(CTOBJ_replacement(warped, fill, 0, &first, &second), nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  OBJ* made = Keep(CTOBJ_replacement(warped, fill, 1, &first, &second));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(OBJ_child_count(made), 2);
  OBJ* flat = OBJ_first_child(made);
  OBJ* mask = OBJ_last_child(made);
  ASSERT_TRUE(OBJ_is_ctobj(flat));
  ASSERT_NE(OBJ_get_attributes(mask), nullptr);
  EXPECT_TRUE(ATTR_class(OBJ_get_attributes(mask))->is_mask(OBJ_get_attributes(mask)));
  OBJ* def = CTOBJ_of(flat)->definition;
  EXPECT_EQ(CTDEF_of(def)->warp, nullptr);
  ATTR* copied = OBJ_get_attributes(flat);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, fill);
  // Placed at the frame box snapped outward with a pixel of margin at the object's resolution.
  const double res = OBJ_get_resolution(warped);
  LWQ_FBox frame;
  BOX_get_bbox(&frame, mask);
  const LWQ_TMatrix& at = CTOBJ_of(flat)->matrix;
  EXPECT_LE(at.tx, frame.xmin - 0.5 / res);
  EXPECT_GE(at.tx, frame.xmin - 2.01 / res);
  EXPECT_LE(at.ty, frame.ymin - 0.5 / res);
  ICT_Image* pixels = CTDEF_get_image(def);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(ICT_get_planes(pixels), 5);
  const int w = ICT_get_width(pixels), h = ICT_get_height(pixels);
  EXPECT_NEAR(w, (frame.xmax - frame.xmin) * res, 3.5);
  EXPECT_NEAR(h, (frame.ymax - frame.ymin) * res, 3.5);
  // The pixels are the warped image's where it lies well inside or outside the chevron.
  std::vector<std::vector<std::uint8_t>> planes(5, std::vector<std::uint8_t>(std::size_t(w)));
  int inside = 0, outside = 0;
  const double margin = 3;
  for (int r = 0; r < h; r += 3) {
    for (int p = 0; p < 5; ++p) ASSERT_TRUE(ICT_read_row(pixels, r, p + 1, planes[std::size_t(p)].data()));
    const double y = at.ty + (r + 0.5) / res;
    for (int c = 0; c < w; c += 3) {
      const double x = at.tx + (c + 0.5) / res;
      const int alpha = planes[4][std::size_t(c)];
      if (x > offset(y) + margin && x < offset(y) + 25.4 - margin && y > margin && y < 50.8 - margin) {
        ++inside;
        ASSERT_EQ(alpha, 255) << r << " " << c;
        for (int p = 0; p < 4; ++p) ASSERT_EQ(planes[std::size_t(p)][std::size_t(c)], 40 * (p + 1)) << r << " " << c;
      } else if (x < offset(y) - margin || x > offset(y) + 25.4 + margin) {
        ++outside;
        ASSERT_EQ(alpha, 0) << r << " " << c;
      }
    }
  }
  EXPECT_GT(inside, 400);
  EXPECT_GT(outside, 200);
}

}  // namespace
