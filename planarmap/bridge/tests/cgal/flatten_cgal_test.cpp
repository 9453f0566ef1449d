// Tagged blend groups flattened through a map of their own, against CGAL's exact arrangement of
// their steps: seeded stars, each with an ink of its own, tagged as a blend group of more than 32
// steps. Opaque, every step's paint shows where it is the topmost covering step; transparent, it
// shows wherever it covers; the area of the merge's pieces of each paint is the arrangement's
// area of that set of faces. The outlines of a merge against the arrangement's edges: every
// edge between faces that show different paints, each once.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bridge/quor2gma.h"
#include "../bridge_test_util.h"
#include "kernel_test_util.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "tools/contour.h"
#include "tools/solid.h"
#include "winding_arbiter.h"  // planarmap/tests/cgal

namespace {

using cgalwinding::P;
using Ring = std::vector<P>;

class FlattenCgal : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    QUOR2GMA_Settings() = QUOR2GMA_TSettings{};
    QUOR2GMA_Settings().blendGroupHandling = 1;
  }
  void TearDown() override { QUOR2GMA_Settings() = QUOR2GMA_TSettings{}; }
};

Ring Star(double cx, double cy, double r1, double r2, int n, double turn) {
  Ring r;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = turn + M_PI * i / n, rr = i % 2 == 0 ? r1 : r2;
    // The kernel's single-precision points, so that both sides see the same polygon.
    r.push_back({static_cast<float>(cx + rr * std::cos(a)), static_cast<float>(cy + rr * std::sin(a))});
  }
  return r;
}

OBJ* Object(const Ring& ring, PAINT_HANDLE* paint, float opacity) {
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, LWQ_FPoint{static_cast<float>(ring[0].x), static_cast<float>(ring[0].y)});
  for (std::size_t i = 1; i < ring.size(); ++i)
    CNT_lineto(c, LWQ_FPoint{static_cast<float>(ring[i].x), static_cast<float>(ring[i].y)});
  CNT_close(c);
  OBJ* o = CNTOBJ_new();
  CNTOBJ_append_contour(o, c);
  ATTR* fill = FILLPAINT_new_with(paint);
  ATTR_get_paint_ref(fill)->opacity = opacity;
  OBJ_append_attribute(o, fill);
  return o;
}

double RingArea(const Ring& r) {
  double s = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const P a = r[i], b = r[(i + 1) % r.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2;
}

// The signed area of a piece's contours (holes run the other way), straight segments only.
double PieceArea(OBJ* piece) {
  double s = 0;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, piece);
  OBJ* c = nullptr;
  while (OBJ_child_iter_next(&it, &c)) {
    CNT_SEG_ITER si;
    CNT_seg_iter_init(&si, c);
    LWQ_FPoint p{};
    if (!CNT_seg_iter_point(&si, &p)) continue;
    Ring r{{p.x, p.y}};
    CNT_SEGMENT seg;
    while (CNT_seg_iter_next(&si, &seg)) r.push_back({seg.p[seg.kind == 3 ? 3 : 1].x, seg.p[seg.kind == 3 ? 3 : 1].y});
    s += RingArea(r);
  }
  return std::fabs(s);
}

TEST_F(FlattenCgal, FlattenedBlendGroupsGiveTheArrangementsAreas) {
  std::mt19937 rng(3607);
  std::uniform_real_distribution<double> u(0, 1);
  for (int transparent = 0; transparent < 2; ++transparent) {
    SCOPED_TRACE(transparent ? "transparent steps" : "opaque steps");
    const int n = 36;
    std::vector<Ring> stars;
    std::vector<PAINT_HANDLE*> paints;
    OBJ* group = COMBI_new();
    for (int i = 0; i < n; ++i) {
      stars.push_back(Star(20 + 60 * u(rng), 20 + 60 * u(rng), 10 + 15 * u(rng), 4 + 4 * u(rng), 5 + i % 4, u(rng)));
      INK* ink =
          INK_create(nullptr, ("Flattened ink " + std::to_string(transparent) + "." + std::to_string(i)).c_str());
      paints.push_back(SOLID_new_handle(ink, 1.0));
      OBJ_insert_last(group, Object(stars.back(), PAI_handle_copy(paints.back()), transparent ? 0.5f : 1.0f));
    }
    OBJ* root = bridgetest::TaggedRoot(group);
    OBJ* merged = bridgetest::MergeQuietly(root);
    std::vector<double> got(n, 0.0);
    OBJ_ITER it;
    OBJ_child_iter_first(&it, merged);
    OBJ* piece = nullptr;
    while (OBJ_child_iter_next(&it, &piece)) {
      PAINT* p = bridgetest::PaintOf(piece);
      for (int i = 0; i < n; ++i)
        if (p != nullptr && PAINT_equal(p, paints[i]->paint)) got[i] += PieceArea(piece);
    }
    std::vector<std::vector<std::vector<P>>> sets;
    for (const Ring& r : stars) sets.push_back({r});
    const cgalwinding::TWindingArbiter arbiter(sets);
    for (int i = 0; i < n; ++i) {
      // The first child is on top.
      const double expected = arbiter.Area([&](const std::vector<int>& w) {
        if (w[static_cast<std::size_t>(i)] == 0) return false;
        if (transparent) return true;
        for (int j = 0; j < i; ++j)
          if (w[static_cast<std::size_t>(j)] != 0) return false;
        return true;
      });
      // Within the grid's rounding along the shown boundaries.
      EXPECT_NEAR(got[static_cast<std::size_t>(i)], expected, 0.02 + 1e-3 * expected) << i;
    }
    for (PAINT_HANDLE*& h : paints) PAI_handle_delete(&h);
    OBJ_delete(&merged);
    OBJ_delete(&root);
  }
}

// The length of a contour object's contours, the closing segment of a closed one included;
// straight segments only.
double OutlineLength(OBJ* outlines) {
  double length = 0;
  OBJ_ITER it;
  OBJ_child_iter_first(&it, outlines);
  OBJ* c = nullptr;
  while (OBJ_child_iter_next(&it, &c)) {
    CNT_SEG_ITER si;
    CNT_seg_iter_init(&si, c);
    LWQ_FPoint first{}, at{};
    if (!CNT_seg_iter_point(&si, &first)) continue;
    at = first;
    CNT_SEGMENT seg;
    while (CNT_seg_iter_next(&si, &seg)) {
      const LWQ_FPoint to = seg.p[seg.kind == 3 ? 3 : 1];
      length += std::hypot(double(to.x) - at.x, double(to.y) - at.y);
      at = to;
    }
    if (CNT_is_closed(c)) length += std::hypot(double(first.x) - at.x, double(first.y) - at.y);
  }
  return length;
}

TEST_F(FlattenCgal, MergeOutlinesAreTheArrangementsEdgesBetweenPaintsOnEachSide) {
  std::mt19937 rng(2207);
  std::uniform_real_distribution<double> u(0, 1);
  for (int transparent = 0; transparent < 2; ++transparent) {
    SCOPED_TRACE(transparent ? "transparent stars" : "opaque stars");
    const int n = 12;
    std::vector<Ring> stars;
    std::vector<PAINT_HANDLE*> paints;
    OBJ* root = COMBI_new();
    for (int i = 0; i < n; ++i) {
      stars.push_back(Star(20 + 60 * u(rng), 20 + 60 * u(rng), 8 + 15 * u(rng), 3 + 4 * u(rng), 5 + i % 4, u(rng)));
      INK* ink = INK_create(nullptr, ("Outline ink " + std::to_string(transparent) + "." + std::to_string(i)).c_str());
      paints.push_back(SOLID_new_handle(ink, 1.0));
      OBJ_insert_last(root, Object(stars.back(), PAI_handle_copy(paints.back()), transparent ? 0.5f : 1.0f));
    }
    testing::internal::CaptureStdout();
    OBJ* outlines = QUOR2GMA_MergeToContours(root);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(outlines, nullptr);
    std::vector<std::vector<std::vector<P>>> sets;
    for (const Ring& r : stars) sets.push_back({r});
    const cgalwinding::TWindingArbiter arbiter(sets);
    // The paint a face shows: the first covering star (the first child is on top); transparent,
    // every covering star.
    const auto top = [](const std::vector<int>& w) {
      for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i] != 0) return static_cast<int>(i);
      return -1;
    };
    const double expected = arbiter.EdgeLength([&](const std::vector<int>& a, const std::vector<int>& b) {
      if (transparent) {
        for (std::size_t i = 0; i < a.size(); ++i)
          if ((a[i] != 0) != (b[i] != 0)) return true;
        return false;
      }
      return top(a) != top(b);
    });
    // Every boundary is written closed, as the contours of the regions on both of its sides (the
    // outer ones as the holes of the unbounded region), so each edge between paints comes out
    // twice; within the grid's rounding of the vertices along the edges.
    EXPECT_NEAR(OutlineLength(outlines), 2 * expected, 0.1 + 2e-3 * expected);
    for (PAINT_HANDLE*& h : paints) PAI_handle_delete(&h);
    OBJ_delete(&outlines);
    OBJ_delete(&root);
  }
}

}  // namespace
