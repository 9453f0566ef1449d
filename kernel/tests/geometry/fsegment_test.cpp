// Curve segments: conversions as a table of cubics, evaluation against the cubic itself,
// splitting and pieces, distances against oversampling, flattening and the cut of a cubic into
// proper arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ZADaduBase/LWQCurves.h"
#include "containers/egenlist.h"
#include "geometry/fsegment.h"
#include "kernel_test_util.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

using FP = LWQ_FPoint;

constexpr double kK = 0.5522847498;  // the quarter-circle handle ratio

double Dist(FP a, FP b) { return LWQ_PointDistance(a, b); }
// Reference value for the evaluation tests: the cubic is evaluated in double by the base library,
// apart from the FSEG functions, and narrowed to float at the end.
FP Bez(const FP cp[4], double t) {
  const LWQ_TPoint d[4] = {{cp[0].x, cp[0].y}, {cp[1].x, cp[1].y}, {cp[2].x, cp[2].y}, {cp[3].x, cp[3].y}};
  const LWQ_TPoint p = LWQ_BezierPoint(d, t);
  return {float(p.x), float(p.y)};
}

// Copies the segments out by value, so the vector stays valid after the list is destroyed. The
// list must hold FSEGMENT elements, since the cast checks nothing.
std::vector<FSEGMENT> Elements(ELIST* list) {
  std::vector<FSEGMENT> out;
  ELIST_iterator it;
  ELIST_iter_first(&it, list);
  void* e = nullptr;
  while (ELIST_iter_next(&it, &e)) out.push_back(*static_cast<FSEGMENT*>(e));
  return out;
}

class CurveSegments : public KernelTest {
 protected:
  void SetUp() override { KERNEL_setup_classes(); }
};

TEST_F(CurveSegments, FromCubicCases) {
  const struct Case {
    const char* name;
    FP cp[4];
    // exact is the expected return value: 1 where the segment reproduces the cubic, 0 where a
    // handle had to be shortened or dropped.
    int exact, kind;
    FP c;  // expected C of a curve (or the end of a line)
    // Ratios along the legs to C: a handle ends at p0 + t1 * (C - p0), and likewise from the end
    // with t2. For the quarter circle, (10, 0) + 0.5523 * (0, 10) gives (10, 5.523). Ratios stop
    // at 1: in the last row the handle of 15 passes the corner at 10, so t1 is 1 instead of 1.5.
    float t1, t2;
  } cases[] = {
      {"both handles zero", {{0, 0}, {0.0005f, 0}, {10, 0.0005f}, {10, 0}}, 1, FSEG_LINE, {10, 0}, 1, 1},
      {"straight at the thirds", {{0, 0}, {10, 10}, {20, 20}, {30, 30}}, 1, FSEG_LINE, {30, 30}, 1, 1},
      {"straight, exactly parallel handles elsewhere", {{0, 0}, {3, 0}, {25, 0}, {30, 0}}, 1, FSEG_LINE, {30, 0}, 1, 1},
      {"first handle zero", {{0, 0}, {0, 0}, {10, 10}, {10, 0}}, 1, FSEG_CURVE, {10, 10}, 0, 1},
      {"second handle zero", {{0, 0}, {0, 10}, {10, 0}, {10, 0}}, 1, FSEG_CURVE, {0, 10}, 1, 0},
      {"quarter circle",
       {{10, 0}, {10, float(10 * kK)}, {float(10 * kK), 10}, {0, 10}},
       1,
       FSEG_CURVE,
       {10, 10},
       float(kK),
       float(kK)},
      {"parallel handles off the chord", {{0, 0}, {0, 10}, {10, -10}, {10, 0}}, 0, FSEG_CURVE, {0, 10}, 1, 0},
      {"parallel handles, longer second", {{0, 0}, {0, 5}, {10, -10}, {10, 0}}, 0, FSEG_CURVE, {10, -10}, 0, 1},
      {"handle beyond the corner", {{0, 0}, {0, 15}, {5, 10}, {10, 10}}, 0, FSEG_CURVE, {0, 10}, 1, 0.5f},
  };
  for (const Case& c : cases) {
    FSEGMENT s;
    EXPECT_EQ(FSEG_from_cubic(&s, c.cp), c.exact) << c.name;
    ASSERT_EQ(FSEG_kind(&s), c.kind) << c.name;
    EXPECT_EQ(FSEG_start_mark(&s), 2) << c.name;
    EXPECT_EQ(FSEG_end_mark(&s), 2) << c.name;
    EXPECT_EQ(s.p[0], c.cp[0]) << c.name;
    EXPECT_LT(Dist(s.p[1], c.c), 1e-4) << c.name;
    EXPECT_NEAR(s.t1, c.t1, 1e-6) << c.name;
    EXPECT_NEAR(s.t2, c.t2, 1e-6) << c.name;
    // A line has its end in p[1]; a curve has C there and its end in p[2].
    if (c.kind == FSEG_CURVE) {
      EXPECT_EQ(s.p[2], c.cp[3]) << c.name;
      EXPECT_EQ(s.flags & 0x30, 0x10) << c.name;
    }
    // An exact conversion gives the cubic back.
    if (c.exact && c.kind == FSEG_CURVE) {
      FP back[4];
      // Inexact rows are left out because the lost handle length cannot return: the handle (0, 15)
      // would come back as (0, 10).
      FSEG_to_cubic(&s, back);
      for (int i = 0; i < 4; ++i) EXPECT_LT(Dist(back[i], c.cp[i]), 1e-4) << c.name << " point " << i;
    }
  }
}

// The handles leave a chord of 100 by at most 0.0002, so the handle lines are almost parallel and
// their crossing is sensitive to rounding. The result is therefore judged by where its points
// fall, not by its fields or the return value.
TEST_F(CurveSegments, NearlyStraightCubicBecomesACurveAlongTheChord) {
  const FP cp[4] = {{0, 0}, {10, 0.0001f}, {50, 0.0002f}, {100, 0}};
  FSEGMENT s;
  FSEG_from_cubic(&s, cp);
  for (double t : {0.1, 0.5, 0.9}) EXPECT_NEAR(FSEG_point_at(&s, t).y, 0.0, 1e-3);
  EXPECT_NEAR(FSEG_point_at(&s, 1.0).x, 100.0, 1e-4);
}

TEST_F(CurveSegments, PointAtAndTangentsFollowTheCubic) {
  // Random proper arcs (ratios in [0, 1]) go to cubics and back exactly; their points and
  // tangents are the cubic's.
  std::mt19937 rng(3);
  // Ratios start at 0.05 because a handle of length zero has no direction to compare a tangent
  // with, and end at 1 so that no handle passes the corner.
  std::uniform_real_distribution<float> u(-50, 50), r(0.05f, 1);
  for (int round = 0; round < 100; ++round) {
    FSEGMENT s{{{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}}, FSEG_CURVE | 0x10, r(rng), r(rng)};
    // With the three points in line the legs have no distinct crossing, so C could not be
    // recovered from the cubic.
    if (LWQ_NearlyCollinear(s.p[0], s.p[1], s.p[2])) continue;
    FP cp[4];
    FSEG_to_cubic(&s, cp);
    FSEGMENT back;
    ASSERT_EQ(FSEG_from_cubic(&back, cp), 1) << round;
    ASSERT_EQ(FSEG_kind(&back), FSEG_CURVE);
    FP again[4];
    FSEG_to_cubic(&back, again);
    // The cubics are compared, not the fields of the segments, since C and the ratios are
    // recomputed from rounded handles.
    for (int i = 0; i < 4; ++i) EXPECT_LT(Dist(again[i], cp[i]), 1e-3) << round << " point " << i;
    for (double t : {0.0, 0.2, 0.5, 0.7, 1.0}) EXPECT_LT(Dist(FSEG_point_at(&s, t), Bez(cp, t)), 1e-3);
    const FP ds = FSEG_start_tangent(&s), de = FSEG_end_tangent(&s);
    const FP hs = LWQ_PointSub(cp[1], cp[0]), he = LWQ_PointSub(cp[3], cp[2]);
    // The cross product grows with both lengths, so the tolerance does too: lengths 10 and 5 allow
    // about 0.005. It is also zero for opposite vectors, so the dot product has to confirm the
    // direction.
    EXPECT_NEAR(LWQ_PointCross(ds, hs), 0.0, 1e-4 * Dist(s.p[1], s.p[0]) * Dist(cp[1], cp[0]) + 1e-6);
    EXPECT_GT(LWQ_Dot(ds, hs), 0.0);
    EXPECT_NEAR(LWQ_PointCross(de, he), 0.0, 1e-4 * Dist(s.p[1], s.p[2]) * Dist(cp[3], cp[2]) + 1e-6);
    EXPECT_GT(LWQ_Dot(de, he), 0.0);
  }
  // Other kinds give the origin; lines the lerp.
  FSEGMENT odd{{{1, 1}, {2, 2}, {3, 3}}, 2, 1, 1};
  EXPECT_EQ(FSEG_point_at(&odd, 0.5), (FP{0, 0}));
  // Filling with 9 tells a written result from an untouched one. For an unknown kind the double
  // version zeroes the checked point, while the float version leaves it as it was, so a caller
  // cannot rely on the float output there.
  LWQ_TPoint d[4] = {{9, 9}, {9, 9}, {9, 9}, {9, 9}};
  FSEG_to_cubic_d(&odd, d);
  EXPECT_EQ(d[2], (LWQ_TPoint{0, 0}));
  FP f[4] = {{9, 9}, {9, 9}, {9, 9}, {9, 9}};
  FSEG_to_cubic(&odd, f);
  EXPECT_EQ(f[2], (FP{9, 9}));
}

TEST_F(CurveSegments, SplitAndPieces) {
  // A symmetric arc split in the middle: two curve halves meeting at the midpoint, marks 2 at
  // the join and the outer marks kept.
  const FP arc[4] = {{-10, 0}, {-5, 5}, {5, 5}, {10, 0}};
  FSEGMENT s, a, b;
  ASSERT_EQ(FSEG_from_cubic(&s, arc), 1);
  // The conversion set both marks to 2. The mask 0xCC clears bits 2-3 (start) and 6-7 (end); the
  // differing values 1 and 3 then show which outer mark reached which half.
  s.flags = (s.flags & ~0xCC) | (1 << 2) | (3 << 6);  // start mark 1, end mark 3
  ASSERT_EQ(FSEG_split(&s, 0.5, &a, &b), 1);
  EXPECT_EQ(FSEG_kind(&a), FSEG_CURVE);
  EXPECT_EQ(FSEG_kind(&b), FSEG_CURVE);
  // Compared without tolerance: both halves must store the same join point, here about (0, 3.75),
  // or a path built from them would have a gap.
  EXPECT_EQ(a.p[2], b.p[0]);
  EXPECT_LT(Dist(a.p[2], FSEG_point_at(&s, 0.5)), 1e-5);
  EXPECT_EQ(FSEG_start_mark(&a), 1);
  EXPECT_EQ(FSEG_end_mark(&a), 2);
  EXPECT_EQ(FSEG_start_mark(&b), 2);
  EXPECT_EQ(FSEG_end_mark(&b), 3);
  // Each half keeps the pace of the original, so its parameter maps linearly: 0.6 on b is 0.5 +
  // 0.5 * 0.6 = 0.8 on s.
  for (double t : {0.0, 0.3, 0.6, 1.0}) {
    EXPECT_LT(Dist(FSEG_point_at(&a, t), FSEG_point_at(&s, 0.5 * t)), 1e-4);
    EXPECT_LT(Dist(FSEG_point_at(&b, t), FSEG_point_at(&s, 0.5 + 0.5 * t)), 1e-4);
  }

  // A line split at a quarter.
  FSEGMENT line{{{0, 0}, {8, 4}, {}}, 0, 1, 1};
  ASSERT_EQ(FSEG_split(&line, 0.25, &a, &b), 1);
  EXPECT_EQ(a.p[1], (FP{2, 1}));
  EXPECT_EQ(b.p[0], (FP{2, 1}));
  EXPECT_EQ(FSEG_end_mark(&a), 2);

  // Pieces: the middle half of a line, and of a curve the piece between the same parameters.
  FSEGMENT piece;
  ASSERT_EQ(FSEG_subsegment(&line, 0.25, 0.75, &piece), 1);
  EXPECT_EQ(piece.p[0], (FP{2, 1}));
  EXPECT_EQ(piece.p[1], (FP{6, 3}));
  ASSERT_EQ(FSEG_subsegment(&s, 0.25, 0.75, &piece), 1);
  EXPECT_EQ(FSEG_kind(&piece), FSEG_CURVE);
  for (double t : {0.0, 0.5, 1.0}) EXPECT_LT(Dist(FSEG_point_at(&piece, t), FSEG_point_at(&s, 0.25 + 0.5 * t)), 1e-4);
  // A reversed range and an end above 1 are refused with 0, not swapped or clamped.
  EXPECT_EQ(FSEG_subsegment(&s, 0.75, 0.25, &piece), 0);
  EXPECT_EQ(FSEG_subsegment(&s, 0.25, 1.5, &piece), 0);
}

// The length of a curve is an estimate: chord 14.142 plus 1.941 from the legs gives 16.083, while
// the true quarter circle measures 15.708.
TEST_F(CurveSegments, BoxLengthAndDistance) {
  const FP arc[4] = {{10, 0}, {10, float(10 * kK)}, {float(10 * kK), 10}, {0, 10}};
  FSEGMENT s;
  FSEG_from_cubic(&s, arc);
  LWQ_FBox box;
  FSEG_bbox(&s, &box);
  EXPECT_EQ(box, (LWQ_FBox{0, 10, 0, 10}));
  // The estimate of a quarter circle of radius 10.
  EXPECT_NEAR(FSEG_length(&s), 10 * std::sqrt(2.0) + 2 * kK * (20 - 10 * std::sqrt(2.0)) * 0.3, 1e-4);
  FSEGMENT line{{{0, 0}, {3, 4}, {}}, 0, 1, 1};
  EXPECT_DOUBLE_EQ(FSEG_length(&line), 5.0);

  std::mt19937 rng(8);
  std::uniform_real_distribution<float> u(-20, 20);
  for (int i = 0; i < 40; ++i) {
    const FP q{u(rng), u(rng)};
    double best = 1e300, bestLine = 1e300;
    // Samples on the arc lie about 0.0008 apart, finer than the tolerance of 0.002. FSEG_distance2
    // returns a square, so roots are taken to compare in units of length.
    for (int k = 0; k <= 20000; ++k) {
      const FP p = FSEG_point_at(&s, k / 20000.0);
      best = std::min(best, LWQ_PointDistance2(p, q));
      bestLine = std::min(bestLine, LWQ_PointDistance2(LWQ_PointLerp(line.p[0], line.p[1], k / 20000.0), q));
    }
    EXPECT_NEAR(std::sqrt(FSEG_distance2(&s, q)), std::sqrt(best), 2e-3);
    EXPECT_NEAR(std::sqrt(FSEG_distance2(&line, q)), std::sqrt(bestLine), 2e-3);
  }
}

TEST_F(CurveSegments, FlatteningIntoContours) {
  const FP arc[4] = {{10, 0}, {10, float(10 * kK)}, {float(10 * kK), 10}, {0, 10}};
  FSEGMENT s;
  FSEG_from_cubic(&s, arc);
  OBJ* flat = FSEG_to_contour(&s, 0.01);
  const int n = CNT_count(flat);
  ASSERT_GT(n, 4);
  EXPECT_EQ(CNT_point(flat, 0), arc[0]);
  EXPECT_EQ(CNT_point(flat, n - 1), arc[3]);
  // The vertices are held against the true circle, from which this cubic itself strays by about
  // 0.003 at radius 10; the tolerance covers that.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(LWQ_PointDistance(CNT_point(flat, i), FP{0, 0}), 10.0, 0.01);

  // A step longer than the segment keeps the flattened points; a short one adds points at
  // most a step apart.
  OBJ* same = FSEG_to_polyline(&s, 100.0, 0.01);
  EXPECT_EQ(CNT_equal(flat, same), 1);
  OBJ* fine = FSEG_to_polyline(&s, 0.5, 0.01);
  // An arc of 15.7 needs at least 32 steps of 0.5 or less, hence more than 31 points.
  ASSERT_GT(CNT_count(fine), 31);
  for (int i = 1; i < CNT_count(fine); ++i) EXPECT_LE(Dist(CNT_point(fine, i - 1), CNT_point(fine, i)), 0.5 + 1e-5);
  FSEGMENT line{{{0, 0}, {10, 0}, {}}, 0, 1, 1};
  OBJ* dots = FSEG_to_polyline(&line, 2.5, 0.01);
  // 10 / 2.5 makes four steps, so five points with both ends counted.
  ASSERT_EQ(CNT_count(dots), 5);
  EXPECT_EQ(CNT_point(dots, 1), (FP{2.5f, 0}));
  for (OBJ* o : {flat, same, fine, dots}) CNT_free(&o);
}

TEST_F(CurveSegments, ListFromCubic) {
  const struct Case {
    const char* name;
    FP cp[4];
    // The S curve bends both ways, which one arc with a single corner cannot do. The hairpin's
    // handle lines do meet, at (20, 2) with both ratios 0.5, yet it is cut as well; its direction
    // turns by about 169 degrees.
    int count;
  } cases[] = {
      {"quarter circle", {{10, 0}, {10, float(10 * kK)}, {float(10 * kK), 10}, {0, 10}}, 1},
      {"hairpin", {{0, 0}, {10, 1}, {10, 3}, {0, 4}}, 2},
      {"S curve", {{0, 0}, {50, 50}, {50, -50}, {100, 0}}, 2},
      {"straight", {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, 1},
  };
  for (const Case& c : cases) {
    ELIST* list = FSEG_list_from_cubic(c.cp);
    const std::vector<FSEGMENT> segs = Elements(list);
    ASSERT_EQ(static_cast<int>(segs.size()), c.count) << c.name;
    // The pieces run from the cubic's start to its end without gaps, all marked 2.
    EXPECT_EQ(segs.front().p[0], c.cp[0]) << c.name;
    const FSEGMENT& last = segs.back();
    EXPECT_LT(Dist(last.p[FSEG_kind(&last) == FSEG_CURVE ? 2 : 1], c.cp[3]), 1e-4) << c.name;
    for (std::size_t i = 1; i < segs.size(); ++i) {
      const FSEGMENT& prev = segs[i - 1];
      EXPECT_LT(Dist(prev.p[FSEG_kind(&prev) == FSEG_CURVE ? 2 : 1], segs[i].p[0]), 1e-4) << c.name;
    }
    for (const FSEGMENT& s : segs) {
      EXPECT_EQ(FSEG_start_mark(&s), 2) << c.name;
      EXPECT_EQ(FSEG_end_mark(&s), 2) << c.name;
      // Each piece stays near the cubic (proper arcs of the same curve).
      for (double t : {0.25, 0.5, 0.75}) {
        LWQ_TPoint d[4] = {
            {c.cp[0].x, c.cp[0].y}, {c.cp[1].x, c.cp[1].y}, {c.cp[2].x, c.cp[2].y}, {c.cp[3].x, c.cp[3].y}};
        // A piece has its own parameter, so its point is measured to the nearest place on the
        // whole cubic, not to the cubic at the same t.
        const FP p = FSEG_point_at(&s, t);
        EXPECT_LT(std::sqrt(LWQ_BezierNearest(d, {p.x, p.y}, nullptr)), 2.0) << c.name;
      }
    }
    ELIST_destroy(&list);
  }
}

// Most results are discarded: the calls have to return, and what they hand back must stay bounded
// and usable.
TEST_F(CurveSegments, BadNumbersStayContained) {
  const float bad[] = {NAN, INFINITY, 1e30f};
  for (float v : bad) {
    const FP cp[4] = {{0, 0}, {v, 1}, {2, v}, {3, 0}};
    FSEGMENT s, a, b;
    (void)FSEG_from_cubic(&s, cp);
    (void)FSEG_split(&s, 0.5, &a, &b);
    (void)FSEG_subsegment(&s, 0.2, 0.6, &a);
    (void)FSEG_distance2(&s, {1, 1});
    ELIST* list = FSEG_list_from_cubic(cp);
    // Even a cubic with NaN or infinite points yields at least one segment, so callers do not get
    // an empty list.
    EXPECT_GE(ELIST_count(list), 1);
    ELIST_destroy(&list);
    OBJ* poly = FSEG_to_polyline(&s, 0.1, 0.01);
    // With coordinates of 1e30 a step of 0.1 would ask for some 1e31 points, so the number of
    // added points has to be limited.
    EXPECT_LT(CNT_count(poly), 2000000);
    CNT_free(&poly);
  }
  // A step of 0 or below puts no points inside.
  FSEGMENT line{{{0, 0}, {10, 0}, {}}, 0, 1, 1};
  // NaN fails every ordered comparison, so a test for step <= 0 alone would let it through; it
  // must act like the other two and leave just the two ends.
  for (double step : {0.0, -1.0, double(NAN)}) {
    OBJ* poly = FSEG_to_polyline(&line, step, 0.01);
    EXPECT_EQ(CNT_count(poly), 2);
    CNT_free(&poly);
  }
}

}  // namespace
