// The wedge search at reflex corners: against a brute-force search in doubles over every
// boundary segment, box-tree queries against whole-contour walks, and machine-integer wedge
// lines against exact ones on the same map moved beyond the integer range.
#include "support.h"
#include "thin/Measures.h"
#include "thin/NeckSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace GeoMapper;
using ADT::TBigInt;
using ADT::TRational;
using pmtest::Polygon;
using pmtest::Ring;

struct TMap {
  Input::TStack stack;
  std::vector<std::unique_ptr<TSimpleElementAttribute>> attrs;
  std::unique_ptr<TGraph> graph;
  void Add(const Polygon& p) {
    attrs.push_back(std::make_unique<TSimpleElementAttribute>(false));
    pmtest::AddRings(stack.GetRoot()->NewPathElement(attrs.back().get(), true), p);
  }
  TRatGraph& Build() {
    graph = std::make_unique<TGraph>(stack, pmtest::ExactMap());
    return *const_cast<TRatGraph*>(graph->RatGraph());
  }
};

std::vector<TRatContour*> Regions(TRatGraph& g) {
  std::vector<TRatContour*> out, stack{g.Root()};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    if (c->IsOuter() && c != g.Root()) out.push_back(c);
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
  }
  return out;
}

// Overlapping stars, each its own element: many regions, cut points where they cross.
std::vector<Ring> Stars(std::uint32_t seed, int count, int dx) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> centre(0, 600);
  std::uniform_real_distribution<double> inner(0.25, 0.8);
  std::vector<Ring> out;
  for (int s = 0; s < count; ++s) {
    const int cx = centre(rng), cy = centre(rng);
    Ring r;
    const int n = 10 + 2 * s % 6;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n, rr = (k % 2 ? inner(rng) : 1.0) * 200;
      r.push_back({dx + cx + static_cast<int>(std::lround(std::cos(a) * rr)),
                   cy + static_cast<int>(std::lround(std::sin(a) * rr))});
    }
    out.push_back(r);
  }
  return out;
}

struct TD {
  double x, y;
};
TD D(const TVertexValue& v) {
  if (v.isInteger) return {double(v.ip.x), double(v.ip.y)};
  const double w = v.rp.W.ToDouble();
  return {v.rp.X.ToDouble() / w, v.rp.Y.ToDouble() / w};
}
double Dot(TD a, TD b) { return a.x * b.x + a.y * b.y; }
TD Sub(TD a, TD b) { return {a.x - b.x, a.y - b.y}; }

// Every reflex corner of a region: the segment leaving it and the two directions.
struct TCorner {
  TChainPosition h;
  TVertexValue v;
  TBigInt a1, b1, a2, b2;
};
std::vector<TCorner> ReflexCorners(const TRatContour* region) {
  std::vector<TCorner> out;
  ForEachRegionSide(region, [&](TRatCutChain* chain, int s) {
    const int first = FirstVertex(*chain), last = LastVertex(*chain);
    for (int j = first; j < last; ++j) {
      const TChainPosition h(chain, s == 1 ? j : last - 1 - (j - first), static_cast<std::uint8_t>(s));
      TVertexValue a, x, v, b;
      TChainPosition hp;
      if (!h.Previous(&a, &x, &hp) || !h.TailVertex(&v) || !h.HeadVertex(&b)) continue;
      if (Orient(a.ToRatPoint(), v.ToRatPoint(), b.ToRatPoint()) >= 0) continue;
      TCorner c{h, v, {}, {}, {}, {}};
      if (hp.Direction(c.a1, c.b1) && h.Direction(c.a2, c.b2)) out.push_back(c);
    }
  });
  return out;
}

// The nearest point of the region's boundary to V inside V's wedge, in doubles: segment tails
// inside the wedge, and points strictly inside a segment that V lies strictly left of (the
// nearest point of the segment's part inside the wedge); segments through V left out.
double BruteNearest(const TRatContour* region, const TCorner& c) {
  const TD v = D(c.v);
  const TD d1{c.a1.ToDouble(), c.b1.ToDouble()}, d2{c.a2.ToDouble(), c.b2.ToDouble()};
  double best = HUGE_VAL;
  ForEachRegionSide(region, [&](TRatCutChain* chain, int s) {
    const int first = FirstVertex(*chain), last = LastVertex(*chain);
    for (int j = first; j < last; ++j) {
      const TChainPosition g(chain, j, static_cast<std::uint8_t>(s));
      TVertexValue tv, hv;
      if (!g.TailVertex(&tv) || !g.HeadVertex(&hv)) continue;
      if (CompareYX(tv.ToRatPoint(), c.v.ToRatPoint()) == 0 || CompareYX(hv.ToRatPoint(), c.v.ToRatPoint()) == 0)
        continue;
      const TD t = D(tv), e = Sub(D(hv), t);
      if (Dot(d1, Sub(t, v)) >= 0 && Dot(d2, Sub(t, v)) <= 0) best = std::min(best, Dot(Sub(t, v), Sub(t, v)));
      if (e.x * (v.y - t.y) - e.y * (v.x - t.x) <= 0) continue;
      // The parameters inside the wedge: d1.(t + s e - v) >= 0 and d2.(t + s e - v) <= 0.
      double lo = 0, hi = 1;
      const double f1 = Dot(d1, Sub(t, v)), s1 = Dot(d1, e), f2 = -Dot(d2, Sub(t, v)), s2 = -Dot(d2, e);
      for (auto [f0, sl] : {std::pair{f1, s1}, std::pair{f2, s2}}) {
        if (sl == 0) {
          if (f0 < 0) lo = 2;
        } else if (sl > 0) {
          lo = std::max(lo, -f0 / sl);
        } else {
          hi = std::min(hi, -f0 / sl);
        }
      }
      if (lo > hi) continue;
      const double foot = std::clamp(Dot(Sub(v, t), e) / Dot(e, e), lo, hi);
      if (foot <= 1e-12 || foot >= 1 - 1e-12) continue;
      const TD p{t.x + foot * e.x, t.y + foot * e.y};
      best = std::min(best, Dot(Sub(p, v), Sub(p, v)));
    }
  });
  return best;
}

const TRational kFar(TBigInt::FromInt64(std::int64_t{1} << 40), TBigInt(1));

TEST(WedgeSearchTest, IntegerFormOnlyForIntegerCornersAndDirectionsInRange) {
  struct TCase {
    int x, y;
    std::int64_t a1, b1, a2, b2;
    bool integer;
  };
  const TCase cases[] = {
      {0, 0, 1, 0, 0, 1, true},          {268435454, -268435454, -268435454, 268435454, 1, 1, true},
      {268435455, 0, 1, 0, 0, 1, false}, {0, -268435455, 1, 0, 0, 1, false},
      {5, 5, 268435455, 0, 0, 1, false}, {5, 5, 1, 0, 0, -268435455, false},
  };
  for (const TCase& c : cases) {
    TVertexValue v;
    v.ip = {c.x, c.y};
    EXPECT_EQ(WedgeIsInteger(v, TBigInt::FromInt64(c.a1), TBigInt::FromInt64(c.b1), TBigInt::FromInt64(c.a2),
                             TBigInt::FromInt64(c.b2)),
              c.integer)
        << c.x << "," << c.y << " " << c.a1 << " " << c.b2;
  }
  TVertexValue cut;
  cut.isInteger = false;
  cut.rp = ADT::TRatPoint(TBigInt(1), TBigInt(1), TBigInt(2));
  EXPECT_FALSE(WedgeIsInteger(cut, TBigInt(1), TBigInt(0), TBigInt(0), TBigInt(1)));
}

TEST(WedgeSearchTest, NearestPointMatchesABruteForceSearchAndTheBoxTree) {
  std::size_t corners = 0, interior = 0, exactCorners = 0;
  for (std::uint32_t seed : {3u, 8u, 21u}) {
    TMap m;
    for (const Ring& r : Stars(seed, 6, 0)) m.Add({r});
    TRatGraph& g = m.Build();
    for (const TRatContour* region : Regions(g)) {
      for (const TCorner& c : ReflexCorners(region)) {
        ++corners;
        if (!c.v.isInteger) ++exactCorners;
        TWedgeHit contour, box;
        const bool fc = NearestInWedge(region, c.v, c.a1, c.b1, c.a2, c.b2, 1 << 20, kFar, contour, 2, {});
        const bool fb = NearestInWedge(region, c.v, c.a1, c.b1, c.a2, c.b2, 1 << 20, kFar, box, 0, {});
        const double brute = BruteNearest(region, c);
        ASSERT_EQ(fc, std::isfinite(brute));
        ASSERT_EQ(fb, fc);
        if (!fc) continue;
        EXPECT_NEAR(contour.squared, brute, 1e-6 * (1 + brute));
        EXPECT_EQ(box.squared, contour.squared);
        EXPECT_EQ(box.interior, contour.interior);
        EXPECT_TRUE(box.position == contour.position);
        interior += contour.interior ? 1 : 0;
        // A small box and bound find the same point when it lies within them, else nothing.
        TWedgeHit near;
        const double r = std::sqrt(contour.squared);
        const std::int64_t half = static_cast<std::int64_t>(r) + 2;
        const TRational bound(TBigInt::FromDouble(std::ceil(contour.squared) + 1), TBigInt(1));
        ASSERT_TRUE(NearestInWedge(region, c.v, c.a1, c.b1, c.a2, c.b2, half, bound, near, 0, {}));
        EXPECT_EQ(near.squared, contour.squared);
        const TRational tight(TBigInt::FromDouble(std::floor(contour.squared * 0.5)), TBigInt(1));
        TWedgeHit none;
        if (contour.squared > 2) {
          EXPECT_FALSE(NearestInWedge(region, c.v, c.a1, c.b1, c.a2, c.b2, half, tight, none, 0, {}));
        }
      }
    }
  }
  EXPECT_GT(corners, 100u);
  EXPECT_GT(interior, 10u);
  // Two crossing edges make no reflex corner, so every reflex corner is an input point, which a
  // chain starting, ending or running through it keeps as an input point: the integer form.
  EXPECT_EQ(exactCorners, 0u) << "reflex corners at input points take the integer form";
}

TEST(WedgeSearchTest, ExactWedgeLinesAgreeWithIntegerOnesOnTheMovedMap) {
  // The same stars at x and at x + 300000000: beyond +-268435454 every corner takes the exact
  // form; the squared distances and the kinds of point found are the same.
  const int shift = 300000000;
  TMap a, b;
  for (const Ring& r : Stars(5, 5, 0)) a.Add({r});
  for (const Ring& r : Stars(5, 5, shift)) b.Add({r});
  TRatGraph& ga = a.Build();
  TRatGraph& gb = b.Build();
  struct THit {
    double x, y, squared;
    bool interior;
    bool found;
  };
  auto hits = [](TRatGraph& g, int dx, bool expectInteger) {
    std::vector<THit> out;
    for (const TRatContour* region : Regions(g)) {
      for (const TCorner& c : ReflexCorners(region)) {
        EXPECT_EQ(WedgeIsInteger(c.v, c.a1, c.b1, c.a2, c.b2), expectInteger && c.v.isInteger);
        TWedgeHit h;
        const bool f = NearestInWedge(region, c.v, c.a1, c.b1, c.a2, c.b2, 400, kFar, h, 1, {});
        const TD v = D(c.v);
        out.push_back({v.x - dx, v.y, f ? h.squared : 0, f && h.interior, f});
      }
    }
    std::sort(out.begin(), out.end(), [](const THit& p, const THit& q) {
      return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : p.squared < q.squared;
    });
    return out;
  };
  const std::vector<THit> ha = hits(ga, 0, true), hb = hits(gb, shift, false);
  ASSERT_EQ(ha.size(), hb.size());
  ASSERT_GT(ha.size(), 20u);
  for (std::size_t i = 0; i < ha.size(); ++i) {
    EXPECT_NEAR(ha[i].x, hb[i].x, 1e-6);
    EXPECT_NEAR(ha[i].y, hb[i].y, 1e-6);
    EXPECT_EQ(ha[i].found, hb[i].found);
    EXPECT_NEAR(ha[i].squared, hb[i].squared, 1e-6 * (1 + ha[i].squared));
    EXPECT_EQ(ha[i].interior, hb[i].interior);
  }
}

TEST(WedgeSearchTest, AFootBehindTheCornerIsMovedOntoTheWedgeNotOntoTheLinesOtherHalf) {
  // A sharp reflex corner V = (20,20) (in along +x, out towards (14,13)) and the segment
  // (14,13)-(54,-7) below it: V's foot on that segment lies behind both wedge lines, and the
  // segment meets the line through V perpendicular to the incoming edge at (20,10), on the half
  // of that line outside the wedge (nearer to V's own outgoing edge than to V). The part of the
  // segment inside the wedge starts where it meets the other wedge line, at (48,-4); the top
  // edge's point (20,40) is nearer still and is the answer.
  TMap m;
  m.Add({{{0, 40}, {0, 20}, {20, 20}, {14, 13}, {54, -7}, {60, 40}}});
  TRatGraph& g = m.Build();
  const std::vector<TRatContour*> regions = Regions(g);
  ASSERT_EQ(regions.size(), 1u);
  const std::vector<TCorner> corners = ReflexCorners(regions[0]);
  ASSERT_EQ(corners.size(), 1u);
  const TCorner& c = corners[0];
  ASSERT_EQ(CompareYX(c.v.ToRatPoint(), ADT::TRatPoint(TBigInt(20), TBigInt(20), TBigInt(1))), 0);
  EXPECT_DOUBLE_EQ(BruteNearest(regions[0], c), 400.0);
  for (int mode : {0, 1}) {
    TWedgeHit h;
    ASSERT_TRUE(NearestInWedge(regions[0], c.v, c.a1, c.b1, c.a2, c.b2, 64, kFar, h, mode, {})) << mode;
    EXPECT_DOUBLE_EQ(h.squared, 400.0) << mode;
    ASSERT_TRUE(h.interior) << mode;
    EXPECT_EQ(CompareYX(h.point, ADT::TRatPoint(TBigInt(20), TBigInt(40), TBigInt(1))), 0) << mode;
    // Bounded below the top edge's distance: nothing, the segment below has no point inside the
    // wedge that near (the point behind the corner, at distance 10, is not a candidate).
    TWedgeHit near;
    EXPECT_FALSE(NearestInWedge(regions[0], c.v, c.a1, c.b1, c.a2, c.b2, 64, TRational(TBigInt(399), TBigInt(1)), near,
                                mode, {}))
        << mode << " " << near.squared;
  }
}

TEST(WedgeSearchTest, FindNeckGivesTheCornerSegmentAndThePointAcross) {
  // Two squares joined by a corridor 2 wide: the neck joins a corner of the corridor's mouth to
  // the opposite side; the first position leaves the corner, the second holds the point.
  TMap m;
  m.Add({{{0, 0},
          {30, 0},
          {30, 14},
          {34, 14},
          {34, 0},
          {64, 0},
          {64, 30},
          {34, 30},
          {34, 16},
          {30, 16},
          {30, 30},
          {0, 30}}});
  TRatGraph& g = m.Build();
  const std::vector<TRatContour*> regions = Regions(g);
  ASSERT_EQ(regions.size(), 1u);
  for (int mode : {0, 1, 2}) {
    TNeckPositions n;
    ASSERT_TRUE(FindNeck(regions[0], 3, n, mode, {})) << mode;
    TVertexValue t;
    ASSERT_TRUE(n.first.TailVertex(&t));
    EXPECT_EQ(CompareYX(t.ToRatPoint(), n.firstPoint), 0);
    ASSERT_TRUE(n.second.TailVertex(&t));
    TVertexValue h;
    ASSERT_TRUE(n.second.HeadVertex(&h));
    if (n.secondInterior)
      EXPECT_TRUE(OnSegment(t.ToRatPoint(), h.ToRatPoint(), n.secondPoint));
    else
      EXPECT_EQ(CompareYX(t.ToRatPoint(), n.secondPoint), 0);
    const double dy =
        n.firstPoint.Y.ToDouble() / n.firstPoint.W.ToDouble() - n.secondPoint.Y.ToDouble() / n.secondPoint.W.ToDouble();
    EXPECT_DOUBLE_EQ(std::abs(dy), 2.0);
    // Narrower than the corridor: nothing.
    EXPECT_FALSE(FindNeck(regions[0], 1.9, n, mode, {}));
  }
}

// A tolerance whose square passes 2^31 (u > 46340): the same corridor scaled 25000 times is
// 50000 wide and still a neck under u = 50001, not under 49999.
TEST(WedgeSearchTest, FindNeckKeepsABoundWhoseSquarePassesTheIntegerRange) {
  const int k = 25000;
  TMap m;
  m.Add({{{0, 0},
          {30 * k, 0},
          {30 * k, 14 * k},
          {34 * k, 14 * k},
          {34 * k, 0},
          {64 * k, 0},
          {64 * k, 30 * k},
          {34 * k, 30 * k},
          {34 * k, 16 * k},
          {30 * k, 16 * k},
          {30 * k, 30 * k},
          {0, 30 * k}}});
  TRatGraph& g = m.Build();
  const std::vector<TRatContour*> regions = Regions(g);
  ASSERT_EQ(regions.size(), 1u);
  for (int mode : {0, 1, 2}) {
    TNeckPositions n;
    ASSERT_TRUE(FindNeck(regions[0], 50001, n, mode, {})) << mode;
    const double dy =
        n.firstPoint.Y.ToDouble() / n.firstPoint.W.ToDouble() - n.secondPoint.Y.ToDouble() / n.secondPoint.W.ToDouble();
    EXPECT_DOUBLE_EQ(std::abs(dy), 2.0 * k) << mode;
    EXPECT_FALSE(FindNeck(regions[0], 49999, n, mode, {})) << mode;
  }
}

}  // namespace
