// Exact point predicates, point arithmetic and segment operations: the documented edge cases,
// near-degenerate configurations and randomized agreement with 128-bit integer arithmetic.
#include <ADT/RatPoint.h>
#include <ADT/Segment.h>

#include <gtest/gtest.h>

#include "exact_support.h"

#include <random>
#include <sstream>
#include <string>

namespace {

using namespace adt_test;

}  // namespace

namespace {

TIntSegment Seg(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  return TIntSegment::FromPoints({x1, y1}, {x2, y2});
}

// Independent reference of the closed-segment intersection for small coordinates: 0, 1 with
// the point as (X, Y, W), or -1.
struct TRef {
  int code;
  i128 X, Y, W;
};

bool OnSegment(const TIntSegment& s, i128 px, i128 py) {  // integer point on the closed segment
  if (s.dx == 0 && s.dy == 0) return px == s.x && py == s.y;
  const i128 cr = (px - s.x) * s.dy - (py - s.y) * s.dx;
  if (cr != 0) return false;
  const i128 dot = (px - s.x) * s.dx + (py - s.y) * s.dy;
  const i128 len = i128(s.dx) * s.dx + i128(s.dy) * s.dy;
  return dot >= 0 && dot <= len;
}

TRef Reference(const TIntSegment& s1, const TIntSegment& s2) {
  const i128 den = i128(s1.dx) * s2.dy - i128(s1.dy) * s2.dx;
  const i128 ax = i128(s2.x) - s1.x, ay = i128(s2.y) - s1.y;
  if (den != 0) {
    const i128 tn = ax * s2.dy - ay * s2.dx, un = ax * s1.dy - ay * s1.dx;
    const bool ok = den > 0 ? (tn >= 0 && tn <= den && un >= 0 && un <= den)
                            : (tn <= 0 && tn >= den && un <= 0 && un >= den);
    if (!ok) return {0, 0, 0, 0};
    return {1, i128(s1.x) * den + i128(s1.dx) * tn, i128(s1.y) * den + i128(s1.dy) * tn, den};
  }
  // Parallel: count the common integer points by brute force over the small grid (collinear
  // segments between integer end points share either nothing, a single end point or a piece).
  int common = 0;
  i128 cx = 0, cy = 0;
  for (int x = -8; x <= 8; ++x) {
    for (int y = -8; y <= 8; ++y) {
      if (OnSegment(s1, x, y) && OnSegment(s2, x, y)) {
        ++common;
        cx = x;
        cy = y;
      }
    }
  }
  if (common == 0) return {0, 0, 0, 0};
  // A segment of zero length inside the other (not at an end) counts as an overlap.
  auto isEnd = [](const TIntSegment& s, i128 x, i128 y) {
    return (x == s.x && y == s.y) || (x == i128(s.x) + s.dx && y == i128(s.y) + s.dy);
  };
  const bool zero1 = s1.dx == 0 && s1.dy == 0, zero2 = s2.dx == 0 && s2.dy == 0;
  if (common == 1 && zero1 != zero2 && !isEnd(zero1 ? s2 : s1, cx, cy)) return {-1, 0, 0, 0};
  if (common == 1) return {1, cx, cy, 1};
  return {-1, 0, 0, 0};
}

}  // namespace

TEST(ExactSegmentTest, IntersectionDocumentedCases) {
  TRatPoint p;
  EXPECT_EQ(Seg(0, 0, 5, 0).IntersectionPoint(Seg(5, 0, 10, 0), &p), 1);
  EXPECT_TRUE(TRatPoint::Identical(p, RP(5, 0, 1)));
  EXPECT_EQ(Seg(0, 0, 0, 5).IntersectionPoint(Seg(0, 3, 0, 10), &p), -1);
  EXPECT_EQ(Seg(0, 0, 4, 4).IntersectionPoint(Seg(0, 4, 4, 0), &p), 1);
  EXPECT_TRUE(PointIs(p, 2, 2));
  EXPECT_EQ(Seg(0, 0, 10, 0).IntersectionPoint(Seg(0, 1, 10, 1), &p), 0);  // parallel, boxes touch
  EXPECT_EQ(Seg(3, 3, 3, 3).IntersectionPoint(Seg(0, 0, 5, 5), &p), -1);
  EXPECT_EQ(Seg(0, 0, 5, 5).IntersectionPoint(Seg(3, 3, 3, 3), &p), -1);
  EXPECT_EQ(Seg(5, 5, 5, 5).IntersectionPoint(Seg(0, 0, 5, 5), &p), 1);
  EXPECT_TRUE(PointIs(p, 5, 5));
  // A zero-length segment beside the line (inside the box) does not meet it.
  EXPECT_EQ(Seg(0, 0, 5, 5).IntersectionPoint(Seg(3, 4, 3, 4), &p), 0);
  EXPECT_EQ(Seg(3, 4, 3, 4).IntersectionPoint(Seg(0, 0, 5, 5), &p), 0);
  // Touching at an end point (t = 1, u = 0) and a T junction.
  EXPECT_EQ(Seg(0, 0, 4, 2).IntersectionPoint(Seg(4, 2, 9, -3), &p), 1);
  EXPECT_TRUE(PointIs(p, 4, 2));
  EXPECT_EQ(Seg(0, 0, 10, 0).IntersectionPoint(Seg(3, 0, 3, 7), &p), 1);
  EXPECT_TRUE(PointIs(p, 3, 0));
  // Nearly parallel segments with huge coordinates, meeting just inside or just outside.
  const TIntSegment longOne = Seg(-1000000000, 0, 1000000000, 1);
  for (const TIntSegment& other : {Seg(1000000000, 2, 999999999, -1000000000),
                                   Seg(1000000000, 2, 1000000000, 1),
                                   Seg(1000000000, 2, 1000000001, 0),
                                   Seg(-1000000000, -1, 1000000000, 2)}) {
    const TRef ref = Reference(longOne, other);
    ASSERT_NE(ref.code, -1);
    EXPECT_EQ(longOne.IntersectionPoint(other, &p), ref.code) << other;
    if (ref.code == 1) {
      EXPECT_TRUE(PointIs(p, ref.X, ref.Y, ref.W));
    }
  }
}

TEST(ExactSegmentTest, IntersectionAgreesWithReferenceOnSmallGrid) {
  std::mt19937 rng(9);
  auto c = [&rng]() { return static_cast<std::int32_t>(rng() % 9) - 4; };
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < 20000; ++i) {
    const TIntSegment s1 = Seg(c(), c(), c(), c());
    // Bias towards collinear and touching configurations.
    TIntSegment s2 = Seg(c(), c(), c(), c());
    if (i % 3 == 0) s2 = Seg(s1.x + s1.dx, s1.y + s1.dy, s1.x + 2 * s1.dx * (i % 2), s1.y + 2 * s1.dy * (i % 2));
    const TRef ref = Reference(s1, s2);
    TRatPoint p;
    const int code = s1.IntersectionPoint(s2, &p);
    ASSERT_EQ(code, ref.code) << s1 << " x " << s2;
    ++counts[code + 1];
    if (code == 1) {
      ASSERT_TRUE(PointIs(p, ref.X, ref.Y, ref.W)) << p;
      ASSERT_TRUE(s1.Contains(p));
      ASSERT_TRUE(s2.Contains(p));
      ASSERT_EQ(s1.Side(p), 0);
    }
    // The rational twin gives the same answers, with end points of other weights.
    const TRatSegment r1(Scaled(s1.Start(), -3), Scaled(s1.End(), 2));
    const TRatSegment r2(Scaled(s2.Start(), 5), Scaled(s2.End(), -1));
    TRatPoint q;
    ASSERT_EQ(r1.IntersectionPoint(r2, &q), code) << s1 << " x " << s2;
    if (code == 1) {
      ASSERT_EQ(TRatPoint::CompareXY(p, q), 0);
    }
    // Crosses answers for exactly the positive turn.
    TRatPoint cp;
    const bool crosses = s1.Crosses(s2, &cp);
    const int turn = s1.TurnSign(s2);
    ASSERT_EQ(crosses, code == 1 && turn > 0) << s1 << " x " << s2;
    ASSERT_FALSE(crosses && s2.Crosses(s1));
    if (crosses) {
      ASSERT_EQ(TRatPoint::CompareXY(cp, p), 0);
    }
    TRatPoint rcp;
    ASSERT_EQ(r1.Crosses(r2, rcp), crosses);
    ASSERT_EQ(s1.IsParallel(s2), turn == 0);
    // Rays, projections and parameters of the rational twin agree with the integer segment.
    TRational t1, t2;
    const int ray = s1.RayParameter(s2, &t1);
    ASSERT_EQ(r1.RayParameter(s2, &t2), ray) << s1 << " ray " << s2;
    ASSERT_EQ(r1.RayParameter(r2, nullptr), ray);
    if (ray == 1) {
      ASSERT_EQ(TRational::Compare(t1, t2), 0);
      TRatPoint at;
      s1.PointAt(t1, at);
      ASSERT_TRUE(s1.Contains(at));
      ASSERT_TRUE(r1.Contains(at));
      r1.Parameter(at, t2);
      ASSERT_EQ(TRational::Compare(t1, t2), 0);
      s1.Parameter(at, t2);
      ASSERT_EQ(TRational::Compare(t1, t2), 0);
    }
    const TRatPoint probe = Scaled(s2.End(), -6);
    s1.ProjectionParameter(s2.End(), t1);
    r1.ProjectionParameter(probe, t2);
    ASSERT_EQ(TRational::Compare(t1, t2), 0);
    s1.ProjectionParameter(probe, t2);
    ASSERT_EQ(TRational::Compare(t1, t2), 0);
    ASSERT_EQ(s1.Contains(probe), r1.Contains(probe)) << s1 << " " << probe;
    for (const TIntPoint& pt : {s2.Start(), s2.End()}) {
      const i128 side = Sign((i128(pt.x) - s1.x) * s1.dy - (i128(pt.y) - s1.y) * s1.dx);
      ASSERT_EQ(s1.Side(pt), side);
      ASSERT_EQ(s1.Side(Scaled(pt, -4)), side);
      ASSERT_EQ(r1.Side(pt), side);
      ASSERT_EQ(r1.Side(Scaled(pt, -4)), side);
      ASSERT_EQ(s1.Side(TRational(pt.x * 3, 3), TRational(-pt.y, -1)), side);
    }
  }
  EXPECT_GT(counts[0], 100);  // collinear overlaps were exercised
  EXPECT_GT(counts[2], 1000);
}

TEST(ExactSegmentTest, RaysLinesParametersAndContainment) {
  TRational t;
  const TIntSegment base = Seg(0, 0, 10, 0);
  EXPECT_EQ(base.RayParameter(Seg(4, 0, 4, 5), &t), 0);  // the ray starts on the segment
  EXPECT_EQ(base.RayParameter(Seg(0, -3, 0, -1), &t), 1);  // reaches the start point
  EXPECT_TRUE(RationalIs(t, 0, 1));
  EXPECT_EQ(base.RayParameter(Seg(5, 5, 5, 4), &t), 1);
  EXPECT_TRUE(RationalIs(t, 1, 2));
  EXPECT_EQ(base.RayParameter(Seg(5, 5, 5, 6), &t), 0);  // pointing away
  EXPECT_EQ(base.RayParameter(Seg(20, 0, 30, 0), &t), -1);
  EXPECT_EQ(base.RayParameter(Seg(20, 1, 30, 1), &t), 0);
  EXPECT_EQ(base.RayParameter(RP(15, 10, 2), 0, -1, &t), 1);  // from (7.5, 5) downwards
  EXPECT_TRUE(RationalIs(t, 3, 4));
  EXPECT_EQ(base.RayParameter(RP(-15, -10, -2), 0, -1, &t), 1);
  EXPECT_TRUE(RationalIs(t, 3, 4));
  EXPECT_EQ(base.RayParameter(RP(15, 0, 2), 1, 0, &t), -1);
  TRatSegment rbase(base);
  EXPECT_EQ(rbase.RayParameter(Seg(5, 5, 5, 4), &t), 1);
  EXPECT_TRUE(RationalIs(t, 1, 2));
  EXPECT_EQ(rbase.RayParameter(TRatSegment(RP(4, 0, 1), RP(4, 5, 1)), &t), 0);

  EXPECT_EQ(base.LineParameter(Seg(30, 7, 30, 9), &t), 1);
  EXPECT_TRUE(RationalIs(t, 3, 1));  // no range check
  EXPECT_EQ(base.LineParameter(Seg(20, 0, 25, 0), &t), -1);
  EXPECT_EQ(base.LineParameter(Seg(20, 1, 25, 1), &t), 0);

  const TIntSegment horizontal = Seg(2, 3, 8, 3);
  EXPECT_TRUE(horizontal.Contains(RP(10, 6, 2)));
  EXPECT_FALSE(horizontal.Contains(RP(18, 6, 2)));
  EXPECT_FALSE(horizontal.Contains(RP(10, 7, 2)));
  const TIntSegment dot = Seg(3, 3, 3, 3);
  EXPECT_TRUE(dot.Contains(RP(-6, -6, -2)));
  EXPECT_FALSE(dot.Contains(RP(7, 6, 2)));
  const TIntSegment diag = Seg(0, 0, 4, 4);
  diag.Parameter(RP(3, 3, 1), t);
  EXPECT_TRUE(RationalIs(t, 3, 4));
  diag.ProjectionParameter(TIntPoint{8, 0}, t);
  EXPECT_TRUE(RationalIs(t, 1, 1));
  diag.ProjectionParameter(TIntPoint{12, 10}, t);
  EXPECT_TRUE(RationalIs(t, 22, 8));  // beyond the end: not clamped
  diag.ProjectionParameter(RP(24, 20, 2), t);
  EXPECT_TRUE(RationalIs(t, 22, 8));
  TRatPoint p;
  diag.PointAt(TRational(1, 3), p);
  EXPECT_TRUE(PointIs(p, 4, 4, 3));

  // Rational segment from (0,0) to (1/2, 1/2) against (1/2, 1/2) to (1, 0).
  const TRatSegment a(RP(0, 0, 1), RP(1, 1, 2));
  const TRatSegment b(RP(1, 1, 2), RP(1, 0, 1));
  EXPECT_EQ(a.IntersectionPoint(b, &p), 1);
  EXPECT_TRUE(PointIs(p, 1, 1, 2));
  EXPECT_EQ(TRatSegment(RP(0, 0, 1), RP(3, 3, 2)).IntersectionPoint(
                TRatSegment(RP(1, 1, 1), RP(6, 6, 2)), &p), -1);
  const TRatSegment s(RP(1, 2, 3), RP(-7, 5, -2));
  s.PointAt(TRational(0, 5), p);
  EXPECT_TRUE(TRatPoint::Identical(p, s.Start()));
  s.PointAt(TRational(3, 3), p);
  EXPECT_TRUE(TRatPoint::Identical(p, s.End()));
  TRatSegment(RP(0, 0, 1), RP(2, 4, 1)).PointAt(TRational(1, 2), p);
  EXPECT_TRUE(PointIs(p, 1, 2));
  EXPECT_FALSE(TRatSegment(RP(0, 0, 1), RP(2, 4, 1)).Contains(RP(3, 6, 1)));
  EXPECT_TRUE(TRatSegment(RP(0, 0, 1), RP(2, 4, 1)).Contains(RP(3, 6, 3)));
  EXPECT_TRUE(TRatSegment(RP(1, 1, 3), RP(2, 2, 6)).Contains(RP(-1, -1, -3)));
  EXPECT_FALSE(TRatSegment(RP(1, 1, 3), RP(2, 2, 6)).Contains(RP(1, 1, 2)));
  TRatSegment(RP(0, 0, 1), RP(4, 0, 1)).ProjectionParameter(RP(3, 9, 1), t);
  EXPECT_TRUE(RationalIs(t, 3, 4));
  TRatSegment(RP(0, 0, 1), RP(2, 2, 1)).Parameter(RP(1, 1, 2), t);
  EXPECT_TRUE(RationalIs(t, 1, 4));
}

TEST(SweepOrderTest, DocumentedOrders) {
  const TIntSegment s1 = Seg(-1, -1, 1, 1);
  const TIntSegment s2 = Seg(1, -1, -1, 1);
  const TIntPoint origin{0, 0};
  EXPECT_EQ(s1.CompareAt(s2, origin, 0), 0);
  EXPECT_EQ(s2.CompareAt(s1, origin, 1), -1);  // just above, s2 is left
  EXPECT_EQ(s1.CompareAt(s2, origin, 1), 1);
  EXPECT_EQ(s1.CompareAt(s2, origin, -1), -1);
  // Meeting left of the event point: the order above applies whatever a is.
  for (int a : {-1, 0, 1}) {
    EXPECT_EQ(s2.CompareAt(s1, TIntPoint{5, 0}, a), -1) << a;
    EXPECT_EQ(s1.CompareAt(s2, TIntPoint{-5, 0}, a), -1) << a;
  }
  // The same with the event point as a rational point and as doubles.
  EXPECT_EQ(s2.CompareAt(s1, RP(0, 0, 3), 1), -1);
  EXPECT_EQ(s1.CompareAt(s2, RP(0, 0, -3), -1), -1);
  EXPECT_EQ(s2.CompareAt(s1, RP(10, 0, 2), 0), -1);
  EXPECT_EQ(s2.CompareAt(s1, ADT::TDoublePoint{0.0, 0.0}, 1), -1);
  EXPECT_EQ(s1.CompareAt(s2, ADT::TDoublePoint{-5.0, 0.0}, 0), -1);

  const TIntSegment horizontal = Seg(0, 0, 4, 0);
  const TIntSegment vertical = Seg(0, -1, 0, 1);
  EXPECT_EQ(horizontal.CompareAt(vertical, origin, -1), -1);
  EXPECT_EQ(horizontal.CompareAt(vertical, origin, 1), 1);
  // Disjoint x ranges order by position, far from the event point.
  EXPECT_EQ(Seg(0, 100, 1, 200).CompareAt(Seg(5, -300, 6, -100), origin, 0), -1);
  EXPECT_EQ(Seg(5, -300, 6, -100).CompareAt(Seg(0, 100, 1, 200), origin, 0), 1);
  // A zero-length segment at the event point equals everything through it.
  const TIntSegment dot = Seg(0, 0, 0, 0);
  for (int a : {-1, 0, 1}) {
    EXPECT_EQ(dot.CompareAt(s1, origin, a), 0);
    EXPECT_EQ(s2.CompareAt(dot, origin, a), 0);
    EXPECT_EQ(Seg(-2, -2, 2, 2).CompareAt(s1, origin, a), 0);  // collinear, same slope
  }

  TRational x;
  Seg(3, -4, 7, 4).XAt(TIntPoint{0, 4}, x);
  EXPECT_TRUE(RationalIs(x, 7, 1));
  EXPECT_TRUE(TBigInt::Identical(x.Denominator(), TBigInt::ONE));
  Seg(3, -4, 7, 4).XAt(TIntPoint{0, -4}, x);
  EXPECT_TRUE(RationalIs(x, 3, 1));
  Seg(3, -4, 7, 4).XAt(TIntPoint{0, 1}, x);
  EXPECT_TRUE(RationalIs(x, 11, 2));
  Seg(3, -4, 7, 4).XAt(RP(0, 3, 6), x);  // y = 1/2
  EXPECT_TRUE(RationalIs(x, 21, 4));
  EXPECT_DOUBLE_EQ(Seg(3, -4, 7, 4).XAt(ADT::TDoublePoint{0, 0.5}), 5.25);
  horizontal.XAt(RP(5, 0, 2), x);
  EXPECT_TRUE(RationalIs(x, 5, 2));

  const TIntSegment up = Seg(0, 0, 0, 5);
  EXPECT_TRUE(up.Spans(origin, 1));
  EXPECT_FALSE(up.Spans(origin, -1));
  EXPECT_TRUE(up.Spans(TIntPoint{0, 2}, 0));
  EXPECT_FALSE(up.Spans(TIntPoint{0, 7}, 0));
  EXPECT_TRUE(up.Spans(RP(0, 6, 3), 0));
  EXPECT_FALSE(up.Spans(RP(0, 0, 3), -1));

  ADT::TSweepOrder order;  // no point: the integer point (0, 0)
  order.side = 1;
  EXPECT_EQ(order(s2, s1), -1);
  const TRatPoint ev = RP(0, 0, 7);
  order.point = &ev;
  order.pointIsInteger = 0;
  EXPECT_EQ(order(s2, s1), -1);
  ADT::TSweepX sx{&origin, 1, 0};
  sx(x, Seg(3, -4, 7, 4));
  EXPECT_TRUE(RationalIs(x, 5, 1));
  ADT::TSweepSpan span{nullptr, 0, -1};
  EXPECT_FALSE(span(up));
}

TEST(SweepOrderTest, SortingBySweepOrderIsConsistent) {
  // Segments through a common event point, ordered just above and just below the line: the
  // order by the comparison must agree with the order of their directions' angles.
  const TIntPoint p{0, 0};
  std::vector<TIntSegment> below, above;
  for (int dx = -3; dx <= 3; ++dx) {
    below.push_back(Seg(0, 0, dx, -2));  // ending at p from below... starts at p going down
    above.push_back(Seg(0, 0, dx, 2));
  }
  for (std::size_t i = 0; i + 1 < above.size(); ++i) {
    // Just above the line, a segment leaning left comes first.
    EXPECT_EQ(above[i].CompareAt(above[i + 1], p, 1), -1);
    EXPECT_EQ(above[i + 1].CompareAt(above[i], p, 1), 1);
    EXPECT_EQ(below[i].CompareAt(below[i + 1], p, -1), -1);
  }
}

TEST(SweepOrderTest, SegmentsThroughOnePointOrderByInverseSlope) {
  // Segments through a common point C on the sweep line y = 0 are ordered by their inverse
  // slope dx/dy: ascending just above the line (C left of the event point, or at it with a > 0),
  // descending just below (C right of it, or at it with a < 0), equal at it with a = 0.
  std::mt19937 rng(8);
  for (int round = 0; round < 200; ++round) {
    const int cx = static_cast<int>(rng() % 21) - 10;
    std::vector<TIntSegment> segs;
    std::vector<std::pair<int, int>> dirs;  // (dx, dy) with dy > 0
    for (int i = 0; i < 6; ++i) {
      const int dx = static_cast<int>(rng() % 11) - 5;
      const int dy = 1 + static_cast<int>(rng() % 5);
      const int k = 1 + static_cast<int>(rng() % 3), m = 1 + static_cast<int>(rng() % 3);
      TIntSegment s = Seg(cx - k * dx, -k * dy, cx + m * dx, m * dy);
      if (rng() % 2) s = Seg(cx + m * dx, m * dy, cx - k * dx, -k * dy);  // either direction
      segs.push_back(s);
      dirs.emplace_back(dx, dy);
    }
    for (int px : {cx - 3, cx, cx + 3}) {
      for (int a : {-1, 0, 1}) {
        const TIntPoint event{px, 0};
        const TRatPoint ratEvent = RP(px * 5, 0, 5);
        for (std::size_t i = 0; i < segs.size(); ++i) {
          for (std::size_t j = 0; j < segs.size(); ++j) {
            // sign(dx_i / dy_i - dx_j / dy_j) with positive dy.
            const int slope = Sign(i128(dirs[i].first) * dirs[j].second - i128(dirs[j].first) * dirs[i].second);
            int expect;
            if (cx < px || (cx == px && a > 0)) {
              expect = slope;
            } else if (cx > px || a < 0) {
              expect = -slope;
            } else {
              expect = 0;
            }
            ASSERT_EQ(segs[i].CompareAt(segs[j], event, a), expect)
                << segs[i] << " vs " << segs[j] << " at " << event << " a=" << a;
            ASSERT_EQ(segs[i].CompareAt(segs[j], ratEvent, a), expect);
            const ADT::TDoublePoint dev{static_cast<double>(px), 0.0};
            ASSERT_EQ(segs[i].CompareAt(segs[j], dev, a), expect);
          }
          // Every segment through C spans the event line.
          ASSERT_TRUE(segs[i].Spans(event, a));
        }
      }
    }
  }
}
