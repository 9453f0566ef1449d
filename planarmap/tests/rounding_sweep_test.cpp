// The rounding sweep's exact comparator, its events and scheduler, its active list and the
// tolerance-edge crossing test: the fixed cases of each, a cross-check of the integer and the
// exact comparison paths on random segments, and the scheduler driven over real exact maps.
#include "round/Events2.h"
#include "round/IntChains.h"
#include "round/RoundingSweep.h"

#include "int_check.h"
#include "support.h"

#include <ADT/Exception.h>
#include <ADT/Random.h>

#include <gtest/gtest.h>

#ifdef QX_HAVE_CLIPPER
#include <polyclipping/clipper.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <random>
#include <sstream>

using namespace GeoMapper;
using ADT::TBigInt;
using ADT::TIntPoint;
using ADT::TRational;
using ADT::TRatPoint;

namespace {

TRatPoint Pt(std::int64_t x, std::int64_t y, std::int64_t w = 1) {
  return TRatPoint(TBigInt::FromInt64(x), TBigInt::FromInt64(y), TBigInt::FromInt64(w));
}
std::int64_t Num(const TRational& r) {
  return r.Numerator().Signum() * static_cast<std::int64_t>(r.Numerator().IsZero() ? 0 : r.Numerator().Word(0));
}
std::int64_t Den(const TRational& r) {
  return r.Denominator().Signum() * static_cast<std::int64_t>(r.Denominator().IsZero() ? 0 : r.Denominator().Word(0));
}
bool ValueIs(const TRational& r, std::int64_t n, std::int64_t d) {
  return TRational::Compare(r, TRational(TBigInt::FromInt64(n), TBigInt::FromInt64(d))) == 0;
}

// Chains over point chains owned by the fixture; each a run of input points without cut
// points (whole point chain), or a chain between two exact cut points without input points.
struct TChains {
  std::deque<std::vector<TIntPoint>> points;
  std::deque<Input::TPointChain> pcs;
  std::deque<TRatCutChain> chains;

  const TRatCutChain* Run(std::vector<TIntPoint> p) {
    points.push_back(std::move(p));
    Input::TPointChain& pc = pcs.emplace_back();
    pc.points = points.back().data();
    pc.count = static_cast<std::uint16_t>(points.back().size());
    TRatCutChain& c = chains.emplace_back();
    TRatCutChain::InitOnPointChain(&c, nullptr, &pc, 0, 0);
    c.EndAtInputPoint(pc.count - 1);
    return &c;
  }
  const TRatCutChain* Between(const TRatPoint& a, const TRatPoint& b) {
    TRatCutChain& c = chains.emplace_back();
    TRatCutChain::InitFromRange(&c, nullptr, nullptr, &a, nullptr, &b, nullptr, 2, 0, true);
    return &c;
  }
  // A chain between two exact cut points that names segment k of the point chain p as the
  // input segment it was cut from (as the exact sweep's chains do), without input points.
  const TRatCutChain* CutFrom(std::vector<TIntPoint> p, int k, const TRatPoint& a, const TRatPoint& b) {
    points.push_back(std::move(p));
    Input::TPointChain& pc = pcs.emplace_back();
    pc.points = points.back().data();
    pc.count = static_cast<std::uint16_t>(points.back().size());
    TRatCutChain& c = chains.emplace_back();
    TRatCutChain::InitFromRange(&c, nullptr, nullptr, &a, nullptr, &b, nullptr, 2, 0, true);
    c.pointChain = &pc;
    c.flags |= 1u << 9;
    c.segmentIndex = k;
    return &c;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Abscissae, sides, reaching

TEST(RoundingComparator, AbscissaeAtThePosition) {
  TRatSweepComparator c;
  c.SetInteger({3, 5}, 0);
  const TRational d = c.DoubledAbscissa({1, 1}, {5, 9});
  EXPECT_EQ(Num(d), 48);  // not reduced: one-word denominator
  EXPECT_EQ(Den(d), 8);
  EXPECT_TRUE(ValueIs(c.Abscissa({1, 1}, {5, 9}), 3, 1));
  // Row mode -9, row line y = 4.5.
  c.SetInteger({0, 5}, TRatSweepComparator::kRowBelow);
  c.doubledRow = 9;
  const TRational a = c.Abscissa({0, 0}, {2, 8}), a2 = c.DoubledAbscissa({0, 0}, {2, 8});
  EXPECT_EQ(Num(a), 18);
  EXPECT_EQ(Den(a), 16);
  EXPECT_EQ(Num(a2), 18);
  EXPECT_EQ(Den(a2), 8);
  // A vertical segment in every mode; a horizontal one at the position's y.
  for (const int mode : {-9, -2, -1, 0, 1, 2, 9}) {
    c.SetRow({4, 1}, mode);
    c.sideMode = mode;
    const TRational v = c.DoubledAbscissa({7, -3}, {7, 12});
    EXPECT_EQ(Num(v), 14);
    EXPECT_EQ(Den(v), 1);
  }
  c.SetInteger({6, 2}, 1);
  EXPECT_TRUE(ValueIs(c.DoubledAbscissa({1, 2}, {9, 2}), 12, 1));
  // An exact position (7/2, 5/2): the segment (1, 1)-(5, 9) meets y = 2.5 at x = 1.75.
  c.SetExact(Pt(7, 5, 2), 1);
  EXPECT_TRUE(ValueIs(c.Abscissa({1, 1}, {5, 9}), 7, 4));
  EXPECT_TRUE(ValueIs(c.DoubledAbscissa({1, 1}, {5, 9}), 7, 2));
  EXPECT_TRUE(ValueIs(c.RatAbscissa({Pt(1, 1), Pt(5, 9)}), 7, 4));
  // The tolerance edge of (4, 1) stands at 7/2.
  const TRational e = c.KeyAbscissa(TSegment2::Edge({4, 1}));
  EXPECT_EQ(Num(e), 7);
  EXPECT_EQ(Den(e), 2);
}

// The position of a cell event: the exact event point rounds to the cell centre (k its y), and
// the row key is 2k - 1 for the bottom edge (side mode -9) and 2k + 1 for the top edge (9), at
// an integer position; the other positions leave the row key as it was.
TEST(RoundingComparator, RowKeyOfACellEvent) {
  TRatSweepComparator c;
  const TIntPoint centre = Pt(13, -12, 5).RoundToIntPoint();  // (2.6, -2.4)
  EXPECT_EQ(centre, (TIntPoint{3, -2}));
  c.SetRow(centre, TRatSweepComparator::kRowBelow);
  EXPECT_EQ(c.doubledRow, -5);
  EXPECT_EQ(c.sideMode, -9);
  EXPECT_TRUE(c.integer);
  EXPECT_EQ(c.intPoint, centre);
  c.SetRow(centre, TRatSweepComparator::kRowAbove);
  EXPECT_EQ(c.doubledRow, -3);
  EXPECT_EQ(c.sideMode, 9);
  c.SetInteger({1, 1}, 1);
  EXPECT_EQ(c.doubledRow, -3);
  c.SetExact(Pt(1, 1), -2);
  EXPECT_EQ(c.doubledRow, -3);
  EXPECT_FALSE(c.RowMode());
}

// The row line never meets a horizontal segment: it stands at the end the sweep has reached,
// its head with the row line above it and its tail below, in both the integer and exact forms.
TEST(RoundingComparator, HorizontalSegmentInARowMode) {
  TRatSweepComparator c;
  c.SetRow({0, 3}, TRatSweepComparator::kRowAbove);  // y = 3.5
  EXPECT_TRUE(ValueIs(c.Abscissa({1, 3}, {6, 3}), 6, 1));
  EXPECT_TRUE(ValueIs(c.DoubledAbscissa({1, 3}, {6, 3}), 12, 1));
  EXPECT_TRUE(ValueIs(c.RatAbscissa({Pt(1, 3), Pt(6, 3)}), 6, 1));
  c.SetRow({0, 3}, TRatSweepComparator::kRowBelow);  // y = 2.5
  EXPECT_TRUE(ValueIs(c.Abscissa({1, 3}, {6, 3}), 1, 1));
  EXPECT_TRUE(ValueIs(c.DoubledAbscissa({1, 3}, {6, 3}), 2, 1));
  EXPECT_TRUE(ValueIs(c.RatAbscissa({Pt(1, 3), Pt(6, 3)}), 1, 1));
  // Never a zero denominator.
  EXPECT_FALSE(c.Abscissa({1, 3}, {6, 3}).Denominator().IsZero());
}

TEST(RoundingComparator, SidesAndReaching) {
  TRatSweepComparator c;
  struct Case {
    int mode;
    int side;
  } cases[] = {{1, -1}, {2, -1}, {-1, 1}, {-2, 1}, {0, 0}};
  for (const Case& k : cases) {
    c.SetInteger({3, 5}, k.mode);
    EXPECT_EQ(c.SideOf(Pt(3, 5)), k.side) << k.mode;
    EXPECT_EQ(c.SideOf(Pt(2, 5)), -1);
    EXPECT_EQ(c.SideOf(Pt(4, 5)), 1);
    EXPECT_EQ(c.SideOf(Pt(100, 4)), -1);
    EXPECT_EQ(c.SideOf(Pt(-100, 11, 2)), 1);
  }
  // Row mode: every point on the row line is on the unswept side.
  c.SetRow({3, 5}, TRatSweepComparator::kRowAbove);
  EXPECT_EQ(c.SideOf(Pt(-7, 11, 2)), 1);
  EXPECT_EQ(c.SideOf(Pt(3, 5)), -1);
  // A segment whose vertices lie on one side does not reach the position; one with a vertex at
  // the position reaches it in mode 0.
  TChains ch;
  const TRatCutChain* k = ch.Run({{0, 0}, {3, 5}, {4, 9}});
  c.SetInteger({3, 5}, 0);
  EXPECT_TRUE(c.KeyReaches(TSegment2::Segment(k, 1)));
  EXPECT_TRUE(c.KeyReaches(TSegment2::Segment(k, 2)));
  c.SetInteger({3, 5}, 1);
  EXPECT_FALSE(c.KeyReaches(TSegment2::Segment(k, 1)));  // both vertices swept
  EXPECT_TRUE(c.KeyReaches(TSegment2::Segment(k, 2)));
  c.SetInteger({3, 7}, 1);
  EXPECT_FALSE(c.SegmentReaches({0, 0}, {3, 5}));
  EXPECT_TRUE(c.SegmentReaches({3, 5}, {4, 9}));
  EXPECT_TRUE(c.RatSegmentReaches({Pt(3, 5), Pt(4, 9)}));
  // A tolerance edge reaches a position of its row (an exact y rounded half up).
  c.SetExact(Pt(1, 9, 2), 1);  // y = 4.5 rounds to 5
  EXPECT_TRUE(c.KeyReaches(TSegment2::Edge({0, 5})));
  EXPECT_FALSE(c.KeyReaches(TSegment2::Edge({0, 4})));
}

TEST(RoundingComparator, Print) {
  TRatSweepComparator c;
  c.SetInteger({2, 7}, TRatSweepComparator::kRowBelow);
  std::ostringstream os;
  c.Print(os);
  EXPECT_EQ(os.str(), "Below [-9](2,7)");
  c.SetExact(Pt(3, 5, 2), 0);
  os.str("");
  c.Print(os);
  EXPECT_EQ(os.str(), "Cross [0](3,5,2) [1.5, 2.5]");
  c.SetInteger({0, 0}, 2);
  os.str("");
  c.Print(os);
  EXPECT_EQ(os.str(), "Above [2](0,0)");
}

// ---------------------------------------------------------------------------------------------
// Order of keys

TEST(RoundingComparator, OrderAtAMeetingPoint) {
  TRatSweepComparator c;
  TChains ch;
  const TRatCutChain* a = ch.Run({{-1, -1}, {1, 1}});
  const TRatCutChain* b = ch.Run({{1, -1}, {-1, 1}});
  const TSegment2 ka = TSegment2::Segment(a, 1), kb = TSegment2::Segment(b, 1);
  struct Case {
    TIntPoint at;
    int mode;
    int order;
  } cases[] = {
      {{0, 0}, 1, 1},   {{0, 0}, -1, -1}, {{0, 0}, 0, 0}, {{0, 0}, 2, 1},
      {{0, 0}, -2, -1}, {{5, 0}, -1, 1},  // meeting left of the position: already swept, the order above
      {{-5, 0}, 1, -1},                   // right of it: not yet swept, the order below
  };
  for (const Case& k : cases) {
    c.SetInteger(k.at, k.mode);
    EXPECT_EQ(c.Compare(ka, kb), k.order) << k.at.x << " " << k.mode;
    EXPECT_EQ(c.Compare(kb, ka), -k.order);
    EXPECT_EQ(c.CompareSegments(-1, -1, 2, 2, 1, -1, -2, 2), k.order);
    EXPECT_EQ(c.CompareRatSegments({Pt(-1, -1), Pt(1, 1)}, {Pt(1, -1), Pt(-1, 1)}), k.order);
  }
  // Row mode 9: segments meeting on the row line y = 1/2 are ordered as below the point.
  c.SetRow({0, 0}, TRatSweepComparator::kRowAbove);
  EXPECT_EQ(c.CompareSegments(-1, 0, 2, 1, 1, 0, -2, 1), -1);
  // A horizontal support through the meeting point: after every other there in the order
  // above, before them in the order below; two horizontals are equal.
  c.SetInteger({0, 0}, 1);
  EXPECT_EQ(c.CompareSegments(0, 0, 4, 0, 0, 0, 1, 3), 1);
  EXPECT_EQ(c.CompareSegments(0, 0, 1, 3, 0, 0, 4, 0), -1);
  EXPECT_EQ(c.CompareSegments(0, 0, 4, 0, 0, 0, 7, 0), 0);
  c.SetInteger({0, 0}, -1);
  EXPECT_EQ(c.CompareSegments(0, 0, 4, 0, 0, 0, 1, 3), -1);
  EXPECT_EQ(c.CompareSegments(0, 0, 1, 3, 0, 0, 4, 0), 1);
  // Far apart: decided by the x extents alone.
  EXPECT_EQ(c.CompareSegments(-9, -1, 1, 2, 5, -1, 1, 2), -1);
}

// A segment reduced to a point (inverse slope 0/0) sorts before every proper segment through
// it and equal only to another point, so the list never merges it into a segment.
TEST(RoundingComparator, PointSegmentsHaveAFixedPlace) {
  TRatSweepComparator c;
  for (const int mode : {-1, 0, 1}) {
    c.SetExact(Pt(1, 2, 2), mode);  // (0.5, 1)
    const TRatSegment2 point{Pt(1, 2, 2), Pt(1, 2, 2)};
    const TRatSegment2 through{Pt(0, 0), Pt(1, 2)};
    EXPECT_EQ(c.CompareRatSegments(point, through), -1) << mode;
    EXPECT_EQ(c.CompareRatSegments(through, point), 1) << mode;
    EXPECT_EQ(c.CompareRatSegments(point, point), 0);
  }
  c.SetInteger({2, 2}, 1);
  EXPECT_EQ(c.CompareSegments(2, 2, 0, 0, 2, 2, 0, 0), 0);
  EXPECT_EQ(c.CompareSegments(2, 2, 0, 0, 1, 1, 2, 2), -1);
  EXPECT_EQ(c.CompareSegments(1, 1, 2, 2, 2, 2, 0, 0), 1);
}

TEST(RoundingComparator, ToleranceEdges) {
  TRatSweepComparator c;
  TChains ch;
  c.SetInteger({3, 0}, 1);
  EXPECT_EQ(c.Compare(TSegment2::Edge({3, 0}), TSegment2::Edge({3, 7})), 0);
  EXPECT_EQ(c.Compare(TSegment2::Edge({2, 0}), TSegment2::Edge({3, 0})), -1);
  // x = 3 at the sweep line, doubled 6, against the edge's 5.
  const TSegment2 vertical = TSegment2::Segment(ch.Run({{3, -1}, {3, 1}}), 1);
  EXPECT_EQ(c.Compare(TSegment2::Edge({3, 0}), vertical), -1);
  EXPECT_EQ(c.Compare(vertical, TSegment2::Edge({3, 0})), 1);
  EXPECT_EQ(c.Compare(vertical, TSegment2::Edge({4, 0})), -1);
  // Through the exact meeting point on the top row line y = 1/2 of the cell (1, 0): the edge
  // x = 1/2 sorts before a segment from lower right to upper left and after one from lower
  // left to upper right, for chains with and without input points.
  c.SetRow({1, 0}, TRatSweepComparator::kRowAbove);
  const TSegment2 e = TSegment2::Edge({1, 0});
  EXPECT_EQ(c.Compare(e, TSegment2::Segment(ch.Run({{1, 0}, {0, 1}}), 1)), -1);
  EXPECT_EQ(c.Compare(e, TSegment2::Segment(ch.Run({{0, 0}, {1, 1}}), 1)), 1);
  EXPECT_EQ(c.Compare(e, TSegment2::Segment(ch.Between(Pt(1, 0), Pt(0, 1)), 0)), -1);
  EXPECT_EQ(c.Compare(e, TSegment2::Segment(ch.Between(Pt(0, 0), Pt(1, 1)), 0)), 1);
  EXPECT_EQ(c.CompareEdgeWithRatSegment(e, {Pt(1, 0), Pt(0, 1)}), -1);
  EXPECT_EQ(c.CompareEdgeWithRatSegment(e, {Pt(0, 0), Pt(1, 1)}), 1);
  c.SetRow({1, 0}, TRatSweepComparator::kRowBelow);  // y = -1/2
  EXPECT_EQ(c.Compare(e, TSegment2::Segment(ch.Run({{2, -1}, {0, 0}}), 1)), -1);
  // Column classes: an exact segment wholly right of the cell sorts after the edge.
  EXPECT_EQ(c.CompareEdgeWithRatSegment(e, {Pt(3, -2, 2), Pt(5, 2, 2)}), -1);
  EXPECT_EQ(c.CompareEdgeWithRatSegment(e, {Pt(-3, -2, 2), Pt(-1, 2, 2)}), 1);
}

// The integer and the exact comparison agree on every pair of random rising segments at
// random positions and modes, and each order is antisymmetric.
TEST(RoundingComparator, IntegerAndExactPathsAgree) {
  std::mt19937 rng(45);
  std::uniform_int_distribution<int> coord(-6, 6);
  const int modes[] = {-9, -2, -1, 0, 1, 2, 9};
  auto rising = [&](TIntPoint& p, TIntPoint& q) {
    do {
      p = {coord(rng), coord(rng)};
      q = {coord(rng), coord(rng)};
    } while (p.y == q.y && p.x == q.x);
    if (q.y < p.y || (q.y == p.y && q.x < p.x)) std::swap(p, q);
  };
  TRatSweepComparator c;
  int decided = 0;
  for (int n = 0; n < 4000; ++n) {
    TIntPoint a1, a2, b1, b2;
    rising(a1, a2);
    rising(b1, b2);
    const int mode = modes[n % 7];
    if (mode == 9 || mode == -9) {
      c.SetRow({coord(rng), coord(rng)}, mode);
    } else if (n % 3 == 0) {
      c.SetExact(Pt(coord(rng) * 3 + 1, coord(rng) * 3 + 1, 3), mode);
    } else {
      c.SetInteger({coord(rng), coord(rng)}, mode);
    }
    const int i = c.CompareIntSegments(a1, a2, b1, b2);
    const int r = c.CompareRatSegments({TRatPoint(a1), TRatPoint(a2)}, {TRatPoint(b1), TRatPoint(b2)});
    ASSERT_EQ(i, r) << "(" << a1.x << "," << a1.y << ")-(" << a2.x << "," << a2.y << ") (" << b1.x << "," << b1.y
                    << ")-(" << b2.x << "," << b2.y << ") mode " << mode;
    ASSERT_EQ(c.CompareIntSegments(b1, b2, a1, a2), -i);
    decided += i != 0;
  }
  EXPECT_GT(decided, 3000);
}

// A chain from one cut point straight to the next takes the input segment it was cut from as
// its support: its crossings with cell sides and its order against edges and other chains are
// those of the same chain without that support (exact big rationals), in every side mode and
// whichever way the input segment runs. A support its cut points do not lie on is not taken.
TEST(RoundingComparator, CutChainsOnTheirInputSegment) {
  std::mt19937 rng(4545);
  std::uniform_int_distribution<int> coord(-9, 9), pick(0, 1 << 20);
  TChains ch;
  TItemPool pool(sizeof(TRatPoint), 512);
  // A point on the segment p-q at parameter t / 7 (0 < t < 7).
  auto along = [](TIntPoint p, TIntPoint q, int t) {
    return Pt(7 * std::int64_t{p.x} + t * std::int64_t{q.x - p.x}, 7 * std::int64_t{p.y} + t * std::int64_t{q.y - p.y},
              7);
  };
  struct TPair {
    TSegment2 with, without;
  };
  std::vector<TPair> keys;
  while (keys.size() < 60) {
    const TIntPoint p{coord(rng), coord(rng)}, q{coord(rng), coord(rng)};
    if (p.y == q.y) continue;
    int s = pick(rng) % 6 + 1, e = pick(rng) % 6 + 1;
    if (s == e) continue;
    // The chain runs upwards, its cut points in sweep order.
    TRatPoint a = along(p, q, s), b = along(p, q, e);
    if (BigPath::CompareVertices(a, b) > 0) std::swap(a, b);
    const TRatCutChain* on = ch.CutFrom({{coord(rng), coord(rng)}, p, q}, 1, a, b);
    TIntPoint s1, s2;
    ASSERT_TRUE(IntegerSupport(*on, 0, s1, s2));
    EXPECT_LT(s1.y, s2.y);  // directed like the chain
    keys.push_back({TSegment2::Segment(on, 0), TSegment2::Segment(ch.Between(a, b), 0)});
  }
  // Cut points off the named segment: no support.
  TIntPoint s1, s2;
  EXPECT_FALSE(IntegerSupport(*ch.CutFrom({{0, 0}, {4, 8}}, 0, Pt(1, 1), Pt(3, 7)), 0, s1, s2));
  EXPECT_FALSE(IntegerSupport(*ch.CutFrom({{0, 0}, {4, 8}}, 1, Pt(1, 2), Pt(3, 6)), 0, s1, s2));
  // Crossings with every cell side nearby.
  int crossings = 0;
  for (const TPair& k : keys) {
    for (int u = -9; u <= 10; ++u) {
      for (int v = -9; v <= 9; ++v) {
        for (const bool edgeLeft : {true, false}) {
          const TSegment2 edge = TSegment2::Edge({u, v});
          TRatPoint *p1 = nullptr, *o1 = nullptr, *p2 = nullptr, *o2 = nullptr;
          const bool got1 = edgeLeft ? edge.CrossesNeighbour(k.with, pool, p1, o1, nullptr)
                                     : k.with.CrossesNeighbour(edge, pool, p1, o1, nullptr);
          const bool got2 = edgeLeft ? edge.CrossesNeighbour(k.without, pool, p2, o2, nullptr)
                                     : k.without.CrossesNeighbour(edge, pool, p2, o2, nullptr);
          ASSERT_EQ(got1, got2) << u << "," << v;
          if (!got1) continue;
          ++crossings;
          EXPECT_EQ(ADT::ComparePoints(*p1, *p2), 0);
          EXPECT_EQ(TRational::Compare(TRational(o1->Y, o1->W), TRational(o2->Y, o2->W)), 0);
          for (TRatPoint* r : {p1, o1, p2, o2}) pool.Delete(r);
        }
      }
    }
  }
  EXPECT_GT(crossings, 100);
  EXPECT_EQ(pool.BytesInUse(), 0);
  // Orders at integer positions, row lines and exact positions.
  const int modes[] = {-9, -2, -1, 0, 1, 2, 9};
  TRatSweepComparator c;
  int decided = 0;
  for (int n = 0; n < 60000; ++n) {
    const int mode = modes[n % 7];
    if (mode == 9 || mode == -9) {
      c.SetRow({coord(rng), coord(rng)}, mode);
    } else if (n % 3 == 0) {
      c.SetExact(Pt(coord(rng) * 7 + pick(rng) % 7, coord(rng) * 7 + pick(rng) % 7, 7), mode);
    } else {
      c.SetInteger({coord(rng), coord(rng)}, mode);
    }
    // Only keys the sweep line meets stand in the list together.
    const TPair& a = keys[pick(rng) % keys.size()];
    const TPair& b = keys[pick(rng) % keys.size()];
    if (!c.KeyReaches(a.without) || !c.KeyReaches(b.without)) continue;
    const int r = c.Compare(a.without, b.without);
    ASSERT_EQ(c.Compare(a.with, b.with), r) << n;
    ASSERT_EQ(c.Compare(a.with, b.without), r) << n;
    const TSegment2 edge = TSegment2::Edge({coord(rng), coord(rng)});
    const int re = c.Compare(edge, a.without);
    ASSERT_EQ(c.Compare(edge, a.with), re) << n;
    ASSERT_EQ(c.Compare(a.with, edge), -re) << n;
    decided += r != 0;
  }
  EXPECT_GT(decided, 500);
}

// The comparator's floating-point filter answers only where the exact forms give the same:
// chain segments between exact points (denominators up to 7, ends shared and positions on ends
// often, so that ties, meetings on the sweep line and segments ending there all come up), in
// every side mode, against each other and against tolerance edges.
TEST(RoundingComparator, FilterAgreesWithTheExactForms) {
  std::mt19937 rng(4501);
  std::uniform_int_distribution<int> coord(-20, 20), den(1, 7), pick(0, 5);
  const int modes[] = {-9, -2, -1, 0, 1, 2, 9};
  auto point = [&] { return ToExact(Pt(coord(rng), coord(rng), den(rng))); };
  auto chain = [](TRatCutChain& c, TExactPoint p, TExactPoint q) {
    if (CompareVertices(q, p) < 0) std::swap(p, q);
    c.start = p;
    c.end = q;
    c.cutPoints = 3;
    c.SetCutKind(2);
    c.flags |= 1u << 9;
  };
  TRatSweepComparator cmp;
  int filtered = 0, meetings = 0;
  for (int n = 0; n < 20000; ++n) {
    TExactPoint p = point(), q = point();
    while (p == q) q = point();
    TRatCutChain a, b;
    chain(a, p, q);
    TExactPoint r = pick(rng) < 2 ? a.start : point(), t = pick(rng) == 0 ? a.end : point();
    while (r == t) t = point();
    chain(b, r, t);
    const int mode = modes[n % 7];
    const int where = pick(rng);
    if (mode == 9 || mode == -9) {
      cmp.SetRow({coord(rng), coord(rng)}, mode);
    } else if (where <= 2) {
      // On an end of a or of b, exactly.
      const TExactPoint& at = where == 0 ? a.start : where == 1 ? a.end : b.start;
      if (at.IsInteger()) {
        cmp.SetInteger(at.ToIntPoint(), mode);
      } else {
        cmp.SetExact(at.ToRatPoint(), mode);
      }
    } else if (where == 3) {
      cmp.SetExact(Pt(coord(rng) * 3 + 1, coord(rng) * 3 + 1, 3), mode);
    } else {
      cmp.SetInteger({coord(rng), coord(rng)}, mode);
    }
    const TSegment2 ka = TSegment2::Segment(&a, 0), kb = TSegment2::Segment(&b, 0);
    const int exact = cmp.CompareRatSegments(ChainSegment(a, 0), ChainSegment(b, 0));
    ASSERT_EQ(cmp.Compare(ka, kb), exact) << n << " mode " << mode;
    ASSERT_EQ(cmp.Compare(kb, ka), cmp.CompareRatSegments(ChainSegment(b, 0), ChainSegment(a, 0))) << n;
    const TSegment2 edge = TSegment2::Edge({coord(rng), coord(rng)});
    ASSERT_EQ(cmp.Compare(edge, ka), cmp.CompareEdgeWithRatSegment(edge, ChainSegment(a, 0))) << n << " mode " << mode;
    // How often the filter could have answered: the two abscissae apart, or a meeting.
    filtered += exact != 0;
    meetings += (a.start == b.start || a.end == b.end) ? 1 : 0;
  }
  EXPECT_GT(filtered, 10000);
  EXPECT_GT(meetings, 3000);
}

// At exact positions the order of integer segments and of a tolerance edge against an integer
// segment is decided in fixed-width integers; the big-rational form must give the same in every
// side mode, whether the position comes in big integers or in its 128-bit form alone: positions at crossings of input
// segments (large denominators), on the compared segments themselves (meetings, where slopes and the side mode decide),
// collinear and horizontal segments, small and full-range coordinates.
TEST(RoundingComparator, FixedWidthOrderAgreesWithBigRationals) {
  std::mt19937 rng(4502);
  std::uniform_int_distribution<int> small(-20, 20), wide(-(1 << 29), 1 << 29), pick(0, 7);
  const int modes[] = {-2, -1, 0, 1, 2};
  TRatSweepComparator cmp;
  int fixed = 0, meetings = 0;
  for (int n = 0; n < 40000; ++n) {
    const bool big = n % 2 == 0;
    auto coord = [&] { return big ? wide(rng) : small(rng); };
    auto point = [&] { return TIntPoint{coord(), coord()}; };
    TIntPoint a1 = point(), a2 = point(), b1 = point(), b2 = point();
    const int shape = pick(rng);
    if (shape == 0) {
      a2.y = a1.y;  // horizontal
    } else if (shape == 1) {
      b1 = a1;  // one shared end
    } else if (shape == 2) {
      b1 = a1, b2 = {a1.x + 2 * (a2.x - a1.x), a1.y + 2 * (a2.y - a1.y)};  // collinear
      if (big) b2 = a2;
    }
    // The position: the crossing of a and b, of two other segments, or a small exact point.
    TExactPoint at;
    const int where = pick(rng);
    bool found = false;
    if (where < 4) found = IntersectSegments(a1, a2, b1, b2, &at) == 1;
    if (!found && where < 6) found = IntersectSegments(point(), point(), point(), point(), &at) == 1;
    if (!found)
      at = ToExact(Pt(std::int64_t{coord()} * 7 + pick(rng) % 7, std::int64_t{coord()} * 7 + pick(rng) % 7, 7));
    if (at.IsInteger()) continue;
    const int mode = modes[n % 5];
    if (n % 3 == 0) {
      cmp.SetExact(at.ToRatPoint(), mode);
    } else if (n % 3 == 1) {
      cmp.SetExactVertex(at.ToRatPoint(), at, mode);
    } else {
      // The 128-bit form alone: the big-rational reference makes its own form when it asks.
      cmp.SetExactVertex(at, mode);
    }
    const int r = cmp.CompareIntSegmentsBig(a1, a2, b1, b2);
    ASSERT_EQ(cmp.CompareIntSegments(a1, a2, b1, b2), r) << n << " mode " << mode;
    ASSERT_EQ(cmp.CompareIntSegments(b1, b2, a1, a2), cmp.CompareIntSegmentsBig(b1, b2, a1, a2)) << n;
    ASSERT_EQ(cmp.CompareIntSegments(a1, a2, a1, a2), 0) << n;
    const std::int32_t u = pick(rng) < 4 ? static_cast<std::int32_t>(at.Rounded().x) + pick(rng) % 3 - 1 : coord();
    ASSERT_EQ(cmp.CompareEdgeWithIntSegment(u, a1, a2), cmp.CompareEdgeWithIntSegmentBig(u, a1, a2))
        << n << " mode " << mode;
    ASSERT_EQ(cmp.CompareEdgeWithIntSegment(u, b1, b2), cmp.CompareEdgeWithIntSegmentBig(u, b1, b2)) << n;
    fixed += a1.y != a2.y && b1.y != b2.y;
    meetings += where < 4 && found && r != 0;
  }
  EXPECT_GT(fixed, 20000);
  EXPECT_GT(meetings, 3000);
}

// ---------------------------------------------------------------------------------------------
// Events

namespace {

struct TExactEvent {
  TRatPoint point;
  TRatPoint offset;
  TEvent2Point e;
  TExactEvent(std::int32_t kind, const TRatPoint& p, const TRatPoint* o = nullptr) : point(p) {
    e.kind = kind;
    e.index = -1;
    e.point = &point;
    if (o != nullptr) {
      offset = *o;
      e.offset = &offset;
    }
    e.ComputeKey();
  }
};

TEvent2Point VertexEvent(std::int32_t kind, const TRatCutChain* c, std::int32_t i) {
  TEvent2Point e;
  e.kind = kind;
  e.chain = c;
  e.index = i;
  e.ComputeKey();
  return e;
}

}  // namespace

TEST(RoundingEvents, RowKeys) {
  struct Case {
    std::int64_t y, w;
    std::int32_t key;
  } cases[] = {{-1, 4, -1}, {-1, 2, -2}, {0, 1, 0},  {1, 4, 1},    {1, 2, 2},  {3, 4, 3},
               {5, 2, 10},  {13, 4, 13}, {7, 2, 14}, {-5, 2, -10}, {-9, 4, -9}};
  for (const Case& k : cases) {
    TExactEvent x(3, Pt(0, k.y, k.w));
    EXPECT_EQ(x.e.rowKey, k.key) << k.y << "/" << k.w;
    TExactEvent neg(3, Pt(0, -k.y, -k.w));  // the same point with a negative W
    EXPECT_EQ(neg.e.rowKey, k.key);
  }
  TChains ch;
  const TRatCutChain* c = ch.Run({{0, 3}, {1, 3}, {4, 7}});
  EXPECT_EQ(VertexEvent(1, c, 1).rowKey, 10);
  EXPECT_EQ(VertexEvent(5, c, 1).rowKey, 13);
  EXPECT_EQ(VertexEvent(3, c, 3).rowKey, 28);
}

TEST(RoundingEvents, Order) {
  TChains ch;
  const TRatCutChain* a = ch.Run({{2, 3}, {2, 9}});
  const TRatCutChain* b = ch.Run({{5, 3}, {5, 9}});
  const TRatCutChain* cut = ch.Between(Pt(9, 14, 5), Pt(3, 9));  // (1.8, 2.8): rounds to (2, 3)
  // Cell openings at one rounded position form one batch; other columns are ordered.
  EXPECT_EQ(VertexEvent(1, a, 1).Compare(VertexEvent(1, cut, 0)), 0);
  EXPECT_EQ(VertexEvent(1, a, 1).Compare(VertexEvent(1, b, 1)), -1);
  EXPECT_EQ(VertexEvent(5, b, 1).Compare(VertexEvent(5, a, 1)), 1);
  // Row 3: the opening (key 10) before an exact event at y = 2.5 (key 10); the closing (key 13)
  // after one at y = 3.25 (key 13) and before one at y = 3.5 (key 14).
  TExactEvent y25(3, Pt(0, 5, 2)), y325(2, Pt(0, 13, 4)), y35(4, Pt(0, 7, 2));
  EXPECT_EQ(VertexEvent(1, a, 1).Compare(y25.e), -1);
  EXPECT_EQ(y25.e.Compare(VertexEvent(1, a, 1)), 1);
  EXPECT_EQ(VertexEvent(5, a, 1).Compare(y325.e), 1);
  EXPECT_EQ(VertexEvent(5, a, 1).Compare(y35.e), -1);
  // A vertex event on an input point and one on an exact point of the same value: one batch.
  const TRatCutChain* at = ch.Between(Pt(4, 6, 2), Pt(7, 7));  // starts at (2, 3)
  EXPECT_EQ(VertexEvent(3, a, 1).Compare(VertexEvent(3, at, 0)), 0);
  TExactEvent same(3, Pt(6, 9, 3));
  EXPECT_EQ(VertexEvent(3, a, 1).Compare(same.e), 0);
  // Offsets: differing only in x they order the events; equal offsets leave it to the kind,
  // and equal kinds make one batch. A positive y offset comes after no offset.
  const TRatPoint o1 = Pt(-1, 1, 2), o2 = Pt(-1, 1, 1), up = Pt(1, 1, 1);
  TExactEvent p1(2, Pt(5, 11, 2), &o1), p2(2, Pt(5, 11, 2), &o2), p3(4, Pt(5, 11, 2), &o1), p4(2, Pt(5, 11, 2), &o1);
  TExactEvent bare(2, Pt(5, 11, 2)), lifted(2, Pt(5, 11, 2), &up);
  EXPECT_EQ(p1.e.Compare(p2.e), -1);  // offsets' y 1/2 against 1
  EXPECT_EQ(p1.e.Compare(p3.e), -1);
  EXPECT_EQ(p1.e.Compare(p4.e), 0);
  EXPECT_EQ(lifted.e.Compare(bare.e), 1);
  EXPECT_EQ(bare.e.Compare(lifted.e), -1);
  const TRatPoint ox1 = Pt(-2, 1, 2), ox2 = Pt(-1, 1, 2);  // equal y, x -1 against -1/2
  TExactEvent q1(2, Pt(5, 11, 2), &ox1), q2(2, Pt(5, 11, 2), &ox2);
  EXPECT_EQ(q1.e.Compare(q2.e), -1);
  EXPECT_EQ(q2.e.Compare(q1.e), 1);
}

TEST(RoundingEvents, Print) {
  const TRatPoint o = Pt(-2, 1, 2);
  TExactEvent x(2, Pt(5, 11, 2), &o), bare(4, Pt(5, 11, 2));
  std::ostringstream os;
  x.e.Print(os);
  EXPECT_EQ(os.str(), "2 (5,11,2) + EPS*(-2,1,2)");
  os.str("");
  bare.e.Print(os);  // no offset: nothing after the point
  EXPECT_EQ(os.str(), "4 (5,11,2)");
  TChains ch;
  const TRatCutChain* c = ch.Run({{2, 3}, {2, 9}});
  os.str("");
  VertexEvent(3, c, 2).Print(os);
  EXPECT_EQ(os.str(), "3 (2,9)");
  EXPECT_DOUBLE_EQ(x.e.XDouble(), 2.5);
  EXPECT_DOUBLE_EQ(x.e.YDouble(), 5.5);
}

// ---------------------------------------------------------------------------------------------
// Crossing of a chain segment with a tolerance edge

TEST(RoundingCrossing, ChainSegmentsThroughCellSides) {
  TChains ch;
  TItemPool pool(sizeof(TRatPoint), 512);
  struct Case {
    std::vector<TIntPoint> run;
    TIntPoint edge;
    bool edgeLeft;
    bool crosses;
    TRatPoint at;
  } cases[] = {
      {{{4, 4}, {2, 6}}, {3, 5}, true, false, {}},            // meets x = 2.5 at y = 5.5: not below it
      {{{4, 4}, {2, 5}}, {3, 5}, true, true, Pt(10, 19, 4)},  // (2.5, 4.75)
      {{{0, 0}, {1, 1}}, {1, 1}, false, false, {}},           // y* = 0.5 = v - 1/2: the low end excluded
      {{{1, 0}, {0, 1}}, {1, 1}, true, true, Pt(1, 1, 2)},    // moving left: the low end counts
      {{{0, 0}, {4, 2}}, {2, 1}, false, true, Pt(6, 3, 4)},   // (1.5, 0.75)
      {{{0, 0}, {4, 2}}, {2, 1}, true, false, {}},            // runs right: not through a left side
  };
  for (const Case& k : cases) {
    const TSegment2 seg = TSegment2::Segment(ch.Run(k.run), 1), edge = TSegment2::Edge(k.edge);
    TRatPoint* p = nullptr;
    TRatPoint* o = nullptr;
    int side = 0;
    const bool got =
        k.edgeLeft ? edge.CrossesNeighbour(seg, pool, p, o, &side) : seg.CrossesNeighbour(edge, pool, p, o, &side);
    ASSERT_EQ(got, k.crosses) << k.run[0].x << "," << k.run[0].y;
    if (!got) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    EXPECT_EQ(ADT::ComparePoints(*p, k.at), 0);
    EXPECT_EQ(side, k.edgeLeft ? 1 : -1);
    // The offset runs towards smaller x along the segment: (-1, -dy/dx).
    const std::int64_t dx = k.run[1].x - k.run[0].x, dy = k.run[1].y - k.run[0].y;
    EXPECT_EQ(TRational::Compare(TRational(o->X, o->W), TRational(TBigInt(-1), TBigInt(1))), 0);
    EXPECT_EQ(TRational::Compare(TRational(o->Y, o->W), TRational(TBigInt::FromInt64(-dy), TBigInt::FromInt64(dx))), 0);
    // A chain between the same two points as exact cut points gives the same crossing.
    const TSegment2 cutSeg = TSegment2::Segment(ch.Between(TRatPoint(k.run[0]), TRatPoint(k.run[1])), 0);
    TRatPoint* p2 = nullptr;
    TRatPoint* o2 = nullptr;
    ASSERT_TRUE(k.edgeLeft ? edge.CrossesNeighbour(cutSeg, pool, p2, o2, nullptr)
                           : cutSeg.CrossesNeighbour(edge, pool, p2, o2, nullptr));
    EXPECT_EQ(ADT::ComparePoints(*p2, *p), 0);
    EXPECT_EQ(TRational::Compare(TRational(o2->Y, o2->W), TRational(o->Y, o->W)), 0);
    for (TRatPoint* q : {p, o, p2, o2}) pool.Delete(q);
  }
  // Two edges or two segments never cross; the outputs stay untouched.
  TRatPoint* p = nullptr;
  TRatPoint* o = nullptr;
  EXPECT_FALSE(TSegment2::Edge({1, 1}).CrossesNeighbour(TSegment2::Edge({2, 1}), pool, p, o, nullptr));
  const TSegment2 s1 = TSegment2::Segment(ch.Run({{0, 0}, {1, 1}}), 1),
                  s2 = TSegment2::Segment(ch.Run({{1, 0}, {0, 1}}), 1);
  EXPECT_FALSE(s1.CrossesNeighbour(s2, pool, p, o, nullptr));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(o, nullptr);
  // A cut point in the left half of a cell (-3.36 in the cell of column -3, whose left side is
  // x = -3.5) is inside the cell: the segment reaching it from the left crosses that side.
  const TSegment2 into = TSegment2::Segment(ch.Between(Pt(-20, 15, 4), Pt(-37, 66, 11)), 0);
  ASSERT_TRUE(into.CrossesNeighbour(TSegment2::Edge({-3, 6}), pool, p, o, nullptr));
  EXPECT_EQ(ADT::ComparePoints(*p, Pt(-56, 93, 16)), 0);  // (-3.5, 5.8125)
  pool.Delete(p);
  pool.Delete(o);
  p = o = nullptr;
  // A horizontal exact segment along the low end of a right side counts.
  const TSegment2 flat = TSegment2::Segment(ch.Between(Pt(0, 1, 2), Pt(4, 1, 2)), 0);
  ASSERT_TRUE(flat.CrossesNeighbour(TSegment2::Edge({2, 1}), pool, p, o, nullptr));
  EXPECT_EQ(ADT::ComparePoints(*p, Pt(3, 1, 2)), 0);
  pool.Delete(p);
  pool.Delete(o);
  EXPECT_EQ(pool.BytesInUse(), 0);
}

TEST(RoundingCrossing, KeyPrints) {
  TChains ch;
  std::ostringstream os;
  TSegment2::Edge({3, -4}).Print(os);
  EXPECT_EQ(os.str(), "TOLERANCE EDGE OF (3,-4)");
  os.str("");
  TSegment2::Segment(ch.Run({{0, 0}, {1, 1}}), 1).Print(os);
  EXPECT_EQ(os.str(), "(0,0)-(1,1)");
  os.str("");
  TSegment2::Segment(ch.Between(Pt(1, 1, 2), Pt(3, 3)), 0).Print(os);
  EXPECT_EQ(os.str(), "(1,1,2)-(3,3,1)");
}

// ---------------------------------------------------------------------------------------------
// Active list

TEST(RoundingActiveList, CombineTakesOverCellLinks) {
  TRatSweepComparator c;
  c.SetInteger({0, 0}, 1);
  TActive2List list(c);
  TCell2 left, right;
  TActive2Info stored, incoming, plain;
  stored.kind = incoming.kind = plain.kind = TSegment2::kToleranceEdge;
  stored.point = incoming.point = plain.point = {2, 0};
  // The stored item is the right edge of the left cell; the new item the left edge of the
  // right cell.
  stored.linkA = &left;
  left.right = &stored;
  incoming.linkB = &right;
  right.left = &incoming;
  EXPECT_EQ(TActive2List::CombineEqual(&stored, &plain), &stored);  // nothing to take over
  EXPECT_EQ(stored.linkA, &left);
  EXPECT_EQ(stored.linkB, nullptr);
  bool existed = false;
  EXPECT_EQ(list.InsertItem(&stored, &existed), &stored);
  EXPECT_FALSE(existed);
  EXPECT_EQ(list.InsertItem(&incoming, &existed), &stored);
  EXPECT_TRUE(existed);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(stored.linkA, &left);
  EXPECT_EQ(stored.linkB, &right);
  EXPECT_EQ(right.left, &stored);
  EXPECT_EQ(left.right, &stored);
  EXPECT_EQ(incoming.linkA, nullptr);
  EXPECT_EQ(incoming.linkB, nullptr);
  // A later cell on the same slot replaces the link; the old cell loses its back pointer.
  TCell2 other;
  TActive2Info again;
  again.kind = TSegment2::kToleranceEdge;
  again.point = {2, 0};
  again.linkB = &other;
  other.left = &again;
  TActive2List::CombineEqual(&stored, &again);
  EXPECT_EQ(stored.linkB, &other);
  EXPECT_EQ(right.left, nullptr);
  EXPECT_EQ(other.left, &stored);
  EXPECT_EQ(list.CompareKeys(&stored, &stored), 0);
}

TEST(RoundingActiveList, SortedAndPrints) {
  TRatSweepComparator c;
  TChains ch;
  TActive2List list(c);
  std::ostringstream os;
  c.SetInteger({0, 0}, 1);
  list.DebugPrint(os);
  EXPECT_EQ(os.str(), "DebugPrint of TActive2List:Above [1](0,0)\nDebugPrintBetween of TActive2List\n");
  TActive2Info a, b, e;
  static_cast<TSegment2&>(a) = TSegment2::Segment(ch.Run({{-2, -2}, {2, 2}}), 1);
  static_cast<TSegment2&>(b) = TSegment2::Segment(ch.Run({{2, -2}, {-2, 2}}), 1);
  static_cast<TSegment2&>(e) = TSegment2::Edge({4, 0});
  c.SetInteger({0, -1}, 1);
  list.InsertItem(&b);
  list.InsertItem(&e);
  list.InsertItem(&a);
  EXPECT_TRUE(list.IsSorted());
  EXPECT_EQ(TActive2List::Key(list.First()), &a);
  // Past their crossing the two segments are out of order.
  c.SetInteger({0, 1}, 1);
  EXPECT_FALSE(list.IsSorted());
  os.str("");
  list.DebugPrintBetween(os, list.First(), nullptr);
  EXPECT_EQ(os.str(),
            "DebugPrintBetween of TActive2List\n1 : (-2,-2)-(2,2) !! 1\n-1 : (2,-2)-(-2,2)\n3.5 : TOLERANCE EDGE OF "
            "(4,0)\n");
  os.str("");
  list.DebugPrintBetween(os, list.First(), list.First());
  EXPECT_EQ(os.str(), "DebugPrintBetween of TActive2List\n1 : (-2,-2)-(2,2) !! 1\n");
}

// The items strictly between two nodes lose their nodes; the first node stays, the others go.
TEST(RoundingActiveList, CollapseRange) {
  TRatSweepComparator c;
  TActive2List list(c);
  c.SetInteger({0, 0}, 1);
  TActive2Info e[5];
  for (int i = 0; i < 5; ++i) {
    static_cast<TSegment2&>(e[i]) = TSegment2::Edge({2 * i, 0});
    list.InsertItem(&e[i]);
  }
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.CollapseRange(e[1].node, e[2].node), nullptr);  // empty range
  EXPECT_EQ(list.Count(), 5);
  ADT::TAVLItem* kept = list.CollapseRange(e[0].node, e[4].node);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(TActive2List::Value(kept), &e[1]);
  EXPECT_EQ(e[1].node, nullptr);
  EXPECT_EQ(e[2].node, nullptr);
  EXPECT_EQ(e[3].node, nullptr);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Next(e[0].node), kept);
  EXPECT_EQ(list.Next(kept), e[4].node);
  // Null bounds stand for the list's ends.
  kept->key = kept->value = &e[1];
  e[1].node = kept;
  kept = list.CollapseRange(nullptr, nullptr);
  EXPECT_EQ(TActive2List::Value(kept), &e[0]);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(e[4].node, nullptr);
  list.Clear();
}

// ---------------------------------------------------------------------------------------------
// Scheduler

namespace {

struct TSchedulerFixture : ::testing::Test {
  TChains ch;  // outlives the scheduler, whose events name its chains
  TRatSweepComparator comparator;
  TActive2List list{comparator};
  TEvent2Scheduler s;
  std::vector<TActive2Info*> infos;
  std::vector<const TRatCutChain*> chains;
  TSchedulerFixture() { s.Start(&list, 8); }
  bool Fetch() {
    infos.clear();
    chains.clear();
    return s.FetchBatch(infos, chains);
  }
  int Count(const TEvent2Queue* q, int kind) {
    int n = 0;
    for (int i = 1; i <= q->Count(); ++i) n += TEvent2Queue::Key(q->At(i))->kind == kind;
    return n;
  }
  TRatPoint* P(std::int64_t x, std::int64_t y, std::int64_t w = 1) { return s.PointPool().New<TRatPoint>(Pt(x, y, w)); }
};

}  // namespace

TEST_F(TSchedulerFixture, ChainSetUpAndAdvance) {
  const TRatCutChain* c = ch.Run({{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}});
  s.AddChain(c);
  EXPECT_EQ(s.InputQueue()->Count(), 4);
  EXPECT_EQ(Count(s.InputQueue(), TEvent2Point::kVertex), 1);
  EXPECT_EQ(Count(s.InputQueue(), TEvent2Point::kCellOpen), 3);
  TActive2Info item;
  static_cast<TSegment2&>(item) = TSegment2::Segment(c, 3);  // (2, 0)-(3, 1) rises
  s.Advance(&item);
  EXPECT_EQ(s.WorkQueue()->Count(), 3);
  EXPECT_EQ(Count(s.WorkQueue(), TEvent2Point::kVertex), 1);
  EXPECT_EQ(Count(s.WorkQueue(), TEvent2Point::kCellOpen), 2);  // vertices 4 and 5, row 1
  item.index = 4;                                               // (3, 1)-(4, 1) does not rise
  s.Advance(&item);
  EXPECT_EQ(s.WorkQueue()->Count(), 4);
}

TEST_F(TSchedulerFixture, PendingCrossings) {
  const TRatCutChain* c = ch.Run({{0, 4}, {0, 9}});
  s.AddChain(c);
  TActive2Info i1, i2, i3;
  void* h1 = s.ScheduleAtPoint(2, P(1, 3), nullptr, &i1);  // before both tops
  EXPECT_EQ(h1, s.Pending());
  i1.pendingEvent = h1;
  void* h2 = s.ScheduleAtPoint(2, P(1, 5, 2), nullptr, &i2);  // before the pending one
  EXPECT_EQ(h2, s.Pending());
  EXPECT_EQ(s.WorkQueue()->Count(), 1);
  EXPECT_EQ(i1.pendingEvent, s.WorkQueue()->GetMin());        // the handle followed the event
  void* h3 = s.ScheduleAtPoint(2, P(1, 5, 2), nullptr, &i3);  // equal to the pending one
  EXPECT_EQ(s.Pending(), nullptr);
  EXPECT_EQ(s.WorkQueue()->Count(), 3);
  EXPECT_NE(h3, nullptr);
  // Cancelling: heap items go; the rest stays.
  EXPECT_TRUE(s.Cancel(h3));
  EXPECT_EQ(s.WorkQueue()->Count(), 2);
  void* h4 = s.ScheduleAtPoint(4, P(-3, 1), nullptr, &i3);
  EXPECT_EQ(h4, s.Pending());
  const int input = s.InputQueue()->Count(), work = s.WorkQueue()->Count();
  EXPECT_TRUE(s.Cancel(h4));
  EXPECT_EQ(s.Pending(), nullptr);
  EXPECT_EQ(s.InputQueue()->Count(), input);
  EXPECT_EQ(s.WorkQueue()->Count(), work);
}

TEST_F(TSchedulerFixture, BatchesInOrder) {
  EXPECT_FALSE(Fetch());
  EXPECT_EQ(s.Current(), nullptr);
  const TRatCutChain* a = ch.Run({{0, 0}, {0, 9}});
  const TRatCutChain* b = ch.Run({{0, 0}, {3, 9}});
  s.AddChain(a);
  TActive2Info item;
  static_cast<TSegment2&>(item) = TSegment2::Segment(b, 0);
  s.Schedule(TEvent2Point::kVertex, b, 1, &item);  // ends at (0, 0), as a starts there
  // The cell opening at (0, 0) comes first.
  ASSERT_TRUE(Fetch());
  EXPECT_EQ(s.Current()->kind, TEvent2Point::kCellOpen);
  EXPECT_TRUE(infos.empty());
  // Equal tops in both heaps: one batch with the item and the chain; the current event is the
  // input queue's.
  ASSERT_TRUE(Fetch());
  EXPECT_EQ(s.Current()->kind, TEvent2Point::kVertex);
  EXPECT_EQ(s.Current()->chain, a);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0], &item);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0], a);
  EXPECT_FALSE(Fetch());
  EXPECT_EQ(s.Current()->chain, a);  // left as it was
  // A crossing at an exact point fires for its item and the item to its right in the list.
  TActive2Info left, right;
  static_cast<TSegment2&>(left) = TSegment2::Segment(b, 1);
  static_cast<TSegment2&>(right) = TSegment2::Edge({5, 0});
  comparator.SetInteger({0, 0}, 1);
  list.InsertItem(&left);
  list.InsertItem(&right);
  left.pendingEvent = s.ScheduleAtPoint(2, P(9, 2, 2), P(-1, 1, 1), &left);
  ASSERT_TRUE(Fetch());
  EXPECT_EQ(left.pendingEvent, nullptr);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[1], &right);
}

// An event pool that cannot grow raises instead of handing out a null event.
TEST_F(TSchedulerFixture, EventPoolLimit) {
  s.SetEventBlockLimit(1);
  const TRatCutChain* c = ch.Run({{0, 0}, {0, 9}});
  auto many = [&] {
    for (int i = 0; i < 1100; ++i) s.AddStartEvent(1, c, 1);
  };
  EXPECT_THROW(many(), ADT::TMemoryException);
  s.SetEventBlockLimit(0);
  s.AddStartEvent(1, c, 1);
}

// The scheduler driven over real exact maps: every non-degenerate chain set up, each vertex
// event of an item advanced; the batches come out in non-decreasing event order, every item
// reaches its chain's last vertex, and the comparator keeps the items that reach the position
// in a strict order.
TEST(RoundingScheduler, RunsOverExactMaps) {
  using pmtest::Polygon;
  const Polygon star = {{{0, 10}, {3, -8}, {-9, 4}, {9, 4}, {-3, -8}}};
  const Polygon box = {{{-5, -5}, {6, -5}, {6, 6}, {-5, 6}}};
  const Polygon tilted = {{{-7, 1}, {2, -9}, {11, 3}, {1, 12}}, {{-1, 0}, {3, 1}, {2, 5}}};
  struct Case {
    Polygon a, b;
    int op;
  } cases[] = {{star, box, TExpression::kOr}, {star, tilted, TExpression::kAnd}, {tilted, box, TExpression::kXor}};
  for (const Case& k : cases) {
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(11);
    pmtest::AddRings(pa, k.a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(11);
    pmtest::AddRings(pb, k.b);
    TGraph g(f.Make(k.op, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    const TRatGraph* map = g.RatGraph();
    ASSERT_NE(map, nullptr);
    TRatSweepComparator comparator;
    TActive2List list(comparator);
    TEvent2Scheduler s;
    int n = 0;
    for (const TRatCutChain* c = map->Chains().Head(); c != nullptr; c = c->next) ++n;
    s.Start(&list, n);
    std::deque<TActive2Info> items;
    int started = 0, finished = 0;
    for (const TRatCutChain* c = map->Chains().Head(); c != nullptr; c = c->next) {
      if (c->IsDegenerate()) continue;
      s.AddChain(c);
      ++started;
    }
    std::vector<TActive2Info*> infos;
    std::vector<const TRatCutChain*> chains;
    TEvent2Point last;
    bool haveLast = false;
    TRatPoint lastPoint, lastOffset;
    while (s.FetchBatch(infos, chains)) {
      const TEvent2Point& e = *s.Current();
      if (haveLast) {
        ASSERT_LE(last.Compare(e), 0);
      }
      last = e;
      if (e.index == -1) {
        lastPoint = *e.point;
        last.point = &lastPoint;
        if (e.offset != nullptr) lastOffset = *e.offset;
        last.offset = e.offset != nullptr ? &lastOffset : nullptr;
      }
      haveLast = true;
      if (e.kind == TEvent2Point::kVertex) {
        for (const TRatCutChain* c : chains) {
          TActive2Info& it = items.emplace_back();
          static_cast<TSegment2&>(it) = TSegment2::Segment(c, c->HasStartCut() ? 0 : 1);
          s.Advance(&it);
        }
        for (TActive2Info* it : infos) {
          const int lastVertex = it->chain->InputPointCount() + (it->chain->HasEndCut() ? 1 : 0);
          ++it->index;
          if (it->index >= lastVertex) {
            ++finished;
          } else {
            s.Advance(it);
          }
        }
      }
      infos.clear();
      chains.clear();
    }
    EXPECT_GT(started, 8);
    EXPECT_EQ(finished, started);
    // The items through a vertex just above it, sorted by the comparator, compare strictly
    // and transitively.
    for (const TActive2Info& it : items) {
      TExactPoint v;
      ASSERT_TRUE(it.chain->Vertex(it.chain->HasStartCut() ? 0 : 1, v));
      comparator.SetExact(v.ToRatPoint(), 1);
      std::vector<TSegment2> through;
      for (const TRatCutChain* c = map->Chains().Head(); c != nullptr; c = c->next) {
        if (c->IsDegenerate()) continue;
        const int lastVertex = c->InputPointCount() + (c->HasEndCut() ? 1 : 0);
        for (int i = c->HasStartCut() ? 0 : 1; i < lastVertex; ++i) {
          const TSegment2 key = TSegment2::Segment(c, i);
          if (comparator.KeyReaches(key) && comparator.SideOf(ChainVertex(*c, i + 1)) > 0) through.push_back(key);
        }
      }
      for (std::size_t i = 1; i < through.size(); ++i) {  // insertion sort: no trust in the order yet
        for (std::size_t j = i; j > 0 && comparator.Compare(through[j - 1], through[j]) > 0; --j) {
          std::swap(through[j - 1], through[j]);
        }
      }
      for (std::size_t i = 0; i + 1 < through.size(); ++i) {
        ASSERT_EQ(comparator.Compare(through[i], through[i + 1]), -1);
        ASSERT_EQ(comparator.Compare(through[i + 1], through[i]), 1);
        for (std::size_t j = i + 2; j < through.size(); ++j) ASSERT_EQ(comparator.Compare(through[i], through[j]), -1);
      }
    }
  }
}

// Chains handed over at once (AddChains, fed into the input queue row by row) give the same
// batches in the same order as chains added one by one up front: the same places (a cell
// event's cell) and the same items and starting chains in each batch, on seeded random even-odd
// polygons whose chains start on many rows, several on one row.
TEST(RoundingScheduler, ChainsFedRowByRowGiveTheSameBatches) {
  std::mt19937 rng(4519);
  std::uniform_int_distribution<int> c(-30, 30);
  for (int round = 0; round < 6; ++round) {
    pmtest::Ring ring;
    for (int i = 0; i < 12 + 6 * round; ++i) ring.push_back({c(rng), c(rng)});
    TExpressionFactory f;
    Input::TPath* p = f.NewPath();
    p->SetWindingRule(10);
    pmtest::AddRings(p, {ring});
    TGraph g(f.Leaf(p), pmtest::ExactMap());
    const TRatGraph* map = g.RatGraph();
    ASSERT_NE(map, nullptr);
    std::vector<const TRatCutChain*> all;
    for (const TRatCutChain* k = map->Chains().Head(); k != nullptr; k = k->next) {
      if (!k->IsDegenerate() && k->VertexCount() >= 2) all.push_back(k);
    }
    // One line per batch: the event's kind and place, then its items and starting chains, each
    // as (chain number, vertex index), sorted.
    auto batches = [&](bool byRow) {
      std::map<const TRatCutChain*, std::size_t> number;
      for (std::size_t i = 0; i < all.size(); ++i) number[all[i]] = i;
      TRatSweepComparator comparator;
      TActive2List list(comparator);
      TEvent2Scheduler s;
      s.Start(&list, static_cast<std::int32_t>(all.size()), byRow);
      if (byRow) {
        s.AddChains(all);
      } else {
        for (const TRatCutChain* k : all) s.AddChain(k);
      }
      std::deque<TActive2Info> items;
      std::vector<std::string> out;
      std::vector<TActive2Info*> infos;
      std::vector<const TRatCutChain*> chains;
      while (s.FetchBatch(infos, chains)) {
        const TEvent2Point& e = *s.Current();
        std::vector<std::pair<std::size_t, std::int32_t>> members;
        for (const TActive2Info* it : infos) members.emplace_back(number[it->chain], it->index);
        for (const TRatCutChain* k : chains) members.emplace_back(number[k], -1);
        std::sort(members.begin(), members.end());
        std::ostringstream line;
        line << e.kind << ' ';
        if (e.kind == TEvent2Point::kCellOpen || e.kind == TEvent2Point::kCellClose) {
          // Tied cell events stand for one cell: its row and column are what the sweep reads.
          line << e.Row() << ',' << e.Column();
        } else {
          // One place, whether an input point or a cut point there made the event.
          line << std::hexfloat << e.XDouble() << ',' << e.YDouble() << std::defaultfloat;
        }
        for (const auto& [n, i] : members) line << ' ' << n << ':' << i;
        out.push_back(line.str());
        if (e.kind == TEvent2Point::kVertex) {
          for (const TRatCutChain* k : chains) {
            TActive2Info& it = items.emplace_back();
            static_cast<TSegment2&>(it) = TSegment2::Segment(k, k->HasStartCut() ? 0 : 1);
            s.Advance(&it);
          }
          for (TActive2Info* it : infos) {
            const int lastVertex = it->chain->InputPointCount() + (it->chain->HasEndCut() ? 1 : 0);
            if (++it->index < lastVertex) s.Advance(it);
          }
        }
        infos.clear();
        chains.clear();
      }
      return out;
    };
    const std::vector<std::string> eager = batches(false);
    EXPECT_GT(all.size(), 10u) << round;
    EXPECT_EQ(batches(true), eager) << round;
  }
}

// ---------------------------------------------------------------------------------------------
// Side helpers

namespace {

struct TSideFixture : ::testing::Test {
  Input::TStackStore store;
  TRatGraph graph{store, nullptr};
  std::vector<TIntPoint> pts{{0, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 7}};
  std::vector<TIntPoint> same{pts};
  Input::TPointChain pc, other;
  TSideFixture() {
    pc.points = pts.data();
    pc.count = static_cast<std::uint16_t>(pts.size());
    other.points = same.data();
    other.count = static_cast<std::uint16_t>(same.size());
  }
  TRatCutChain* Run(const Input::TPointChain* p, int first, int last, int origin = 0) {
    TRatCutChain* c = graph.Chains().NewChain(p, first, origin);
    c->EndAtInputPoint(last);
    return c;
  }
  // b's side 0 leads into a's side 0 and its side 1 comes from a's side 1.
  static void Follow(TRatCutChain* a, TRatCutChain* b) {
    b->side[0].next = a;
    b->side[0].flags &= static_cast<std::uint8_t>(~1u);
    b->side[1].prev = a;
    b->side[1].flags |= 2u;
  }
};

}  // namespace

TEST_F(TSideFixture, ContinuesStraightOn) {
  TRatCutChain* a = Run(&pc, 0, 2);
  TRatCutChain* b = Run(&pc, 2, 4);
  Follow(a, b);
  EXPECT_TRUE(TRatCutChain::Continues(*a, *b));
  EXPECT_FALSE(TRatCutChain::Continues(*b, *a));
  EXPECT_FALSE(TRatCutChain::Continues(*a, *a));
  // The same point value in another point chain is not the same point.
  TRatCutChain* elsewhere = Run(&other, 2, 4);
  Follow(a, elsewhere);
  EXPECT_FALSE(TRatCutChain::Continues(*a, *elsewhere));
  // Another origin, a gap between the runs, an unfinished a, a wrong side bit: no.
  TRatCutChain* origin = Run(&pc, 2, 4, 1);
  Follow(a, origin);
  EXPECT_FALSE(TRatCutChain::Continues(*a, *origin));
  TRatCutChain* gap = Run(&pc, 3, 4);
  Follow(a, gap);
  EXPECT_FALSE(TRatCutChain::Continues(*a, *gap));
  b->side[1].flags &= static_cast<std::uint8_t>(~2u);
  EXPECT_FALSE(TRatCutChain::Continues(*a, *b));
  b->side[1].flags |= 2u;
  a->SetCutKind(1);
  EXPECT_FALSE(TRatCutChain::Continues(*a, *b));
}

TEST_F(TSideFixture, CuttingTheStartLink) {
  TItemPool& contours = graph.ContourPool();
  TRatContour* root = graph.Root();
  // Side 0 without a next link: the slot empties and the contour leaves the tree.
  TRatCutChain* lone = Run(&pc, 0, 4);
  TRatContour* k = graph.NewContour(lone, 0, 1, root, false);
  lone->SetContour(0, k);
  const std::int64_t before = contours.BytesInUse();
  lone->CutStartLink(0, contours);
  EXPECT_TRUE(lone->HoldsContour(0));
  EXPECT_EQ(lone->side[0].slot, nullptr);
  EXPECT_LT(contours.BytesInUse(), before);
  for (TRatContour* c = root != nullptr ? root->firstChild : nullptr; c != nullptr; c = c->nextSibling) {
    EXPECT_NE(c, k);
  }
  // Side 0 leading into a next side: the contour now starts there.
  TRatCutChain* c = Run(&pc, 0, 2);
  TRatCutChain* a = Run(&pc, 2, 4);
  c->side[0].next = a;
  a->side[0].prev = c;
  TRatContour* m = graph.NewContour(c, 0, 1, root, false);
  c->SetContour(0, m);
  c->CutStartLink(0, contours);
  EXPECT_EQ(m->startChain, a);
  EXPECT_EQ(m->startSide, 0);
  EXPECT_EQ(c->side[0].next, nullptr);
  EXPECT_EQ(a->side[0].prev, nullptr);
  // Side 1 coming from a previous side: only the slot clears; that side's contour stays.
  TRatCutChain* p = Run(&pc, 0, 2);
  TRatCutChain* d = Run(&pc, 2, 4);
  d->side[1].prev = p;
  d->side[1].flags |= 2u;
  p->side[1].next = d;
  p->side[1].flags |= 1u;
  TRatContour* q = graph.NewContour(p, 1, 1, root, false);
  p->SetContour(1, q);
  const std::int64_t kept = contours.BytesInUse();
  d->CutStartLink(1, contours);
  EXPECT_EQ(contours.BytesInUse(), kept);
  EXPECT_EQ(q->startChain, p);
  EXPECT_EQ(d->side[1].slot, nullptr);
  EXPECT_TRUE(d->HoldsContour(1));
  EXPECT_EQ(p->side[1].next, nullptr);
  EXPECT_EQ(d->side[1].prev, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The sweep loop over real exact maps

namespace {

// Records what the loop hands to its hooks.
class TRecordingSweep : public TRoundingSweep {
 public:
  using TRoundingSweep::TRoundingSweep;
  std::int64_t snaps = 0, leaves = 0, tops = 0, closed = 0, shared = 0;
  bool cellsConsistent = true;

 protected:
  void SnapBelow(TActive2Info* item, TCell2* cell) override { Snap(item, cell); }
  void SnapAbove(TActive2Info* item, TCell2* cell) override { Snap(item, cell); }

 public:
  // The cells each chain was bent through.
  std::map<const TRatCutChain*, std::set<std::pair<int, int>>> entered;

 protected:
  void Leave(TActive2Info* item, TCell2*, bool) override {
    ++leaves;
    cellsConsistent = cellsConsistent && !item->IsEdge();
  }
  void LeaveTop(TActive2Info* item, TCell2*) override {
    ++tops;
    cellsConsistent = cellsConsistent && !item->IsEdge();
  }
  void CellClosed(TCell2* cell) override {
    ++closed;
    // A side shared with a neighbouring open cell carries both cells' links.
    if (cell->right != nullptr && cell->right->LeftEdgeCell() != nullptr) {
      ++shared;
      cellsConsistent =
          cellsConsistent && cell->right->RightEdgeCell() == cell && cell->right->LeftEdgeCell()->left == cell->right;
    }
    cellsConsistent = cellsConsistent && cell->left != nullptr && cell->right != nullptr &&
                      cell->left->point.x == cell->centre.x && cell->right->point.x == cell->centre.x + 1;
  }

 private:
  void Snap(TActive2Info* item, TCell2* cell) {
    ++snaps;
    entered[item->chain].insert({cell->centre.x, cell->centre.y});
    cellsConsistent = cellsConsistent && !item->IsEdge() && cell->left != nullptr && cell->right != nullptr;
  }
};

}  // namespace

// Stars, boxes, self-crossing and nearly touching polygons: the list stays in order after every
// batch, every cell opened is closed, every item ends, and no event or point is left over.
TEST(RoundingSweepLoop, RunsOverExactMaps) {
  using pmtest::Polygon;
  const Polygon star = {{{0, 10}, {3, -8}, {-9, 4}, {9, 4}, {-3, -8}}};
  const Polygon box = {{{-5, -5}, {6, -5}, {6, 6}, {-5, 6}}};
  const Polygon tilted = {{{-7, 1}, {2, -9}, {11, 3}, {1, 12}}, {{-1, 0}, {3, 1}, {2, 5}}};
  const Polygon thin = {{{0, 0}, {40, 1}, {0, 3}}, {{1, 1}, {39, 2}, {2, 2}}};
  const Polygon fan = {{{0, 0}, {17, 3}, {1, 1}, {13, 9}, {0, 2}, {5, 11}, {-1, 1}}};
  struct Case {
    Polygon a, b;
    int op;
  } cases[] = {{star, box, TExpression::kOr},  {star, tilted, TExpression::kAnd}, {tilted, box, TExpression::kXor},
               {thin, star, TExpression::kOr}, {fan, thin, TExpression::kXor},    {fan, star, TExpression::kAndNot}};
  std::int64_t total = 0;
  for (const Case& k : cases) {
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(11);
    pmtest::AddRings(pa, k.a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(11);
    pmtest::AddRings(pb, k.b);
    TGraph g(f.Make(k.op, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    TRecordingSweep sweep(*g.RatGraph());
    sweep.Run(true);
    const TRoundingSweep::TCounts& n = sweep.Counts();
    EXPECT_EQ(n.unsorted, 0);
    EXPECT_GT(n.cells, 4);
    total += n.crossings;
    EXPECT_EQ(sweep.closed, n.cells);
    EXPECT_EQ(sweep.OpenCells(), 0);
    EXPECT_EQ(sweep.List().Count(), 0);
    EXPECT_TRUE(sweep.cellsConsistent);
    EXPECT_GT(sweep.snaps, 0);
    EXPECT_EQ(sweep.PointBytesInUse(), 0);
  }
  EXPECT_GT(total, 10);  // cell sides were crossed
}

// Random self-crossing polygons on a small grid (many vertices meet, nearly meet or share a
// cell): the same invariants hold on every seed.
TEST(RoundingSweepLoop, RandomPolygons) {
  std::mt19937 rng(4545);
  std::int64_t shared = 0;
  std::uniform_int_distribution<int> coord(-20, 20);
  for (int seed = 0; seed < 40; ++seed) {
    pmtest::Polygon a(1), b(1);
    for (int i = 0; i < 12; ++i) a[0].push_back({coord(rng), coord(rng)});
    for (int i = 0; i < 9; ++i) b[0].push_back({coord(rng), coord(rng)});
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(seed % 2 == 0 ? 11 : 10);
    pmtest::AddRings(pa, a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(11);
    pmtest::AddRings(pb, b);
    TGraph g(f.Make(seed % 3 == 0 ? TExpression::kXor : TExpression::kOr, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    TRecordingSweep sweep(*g.RatGraph());
    sweep.Run(true);
    ASSERT_EQ(sweep.Counts().unsorted, 0) << seed;
    ASSERT_EQ(sweep.closed, sweep.Counts().cells) << seed;
    ASSERT_EQ(sweep.OpenCells(), 0) << seed;
    ASSERT_EQ(sweep.List().Count(), 0) << seed;
    ASSERT_TRUE(sweep.cellsConsistent) << seed;
    ASSERT_EQ(sweep.PointBytesInUse(), 0) << seed;
    shared += sweep.shared;
  }
  EXPECT_GT(shared, 0);  // neighbouring cells were open at once and closed apart
}

namespace {

// Whether the segment P Q meets the half-open unit square [cx - 1/2, cx + 1/2) x
// [cy - 1/2, cy + 1/2), exactly: the parameter interval of the segment inside each of the four
// half-planes, intersected.
bool MeetsCell(const TRatPoint& P, const TRatPoint& Q, TIntPoint c, TRational* entry = nullptr,
               bool* entryOpen = nullptr) {
  TRational lo(TBigInt(0), TBigInt(1)), hi(TBigInt(1), TBigInt(1));
  bool loOpen = false, hiOpen = false;
  auto clip = [&](const TRational& a, const TRational& d, const TRational& bound, bool below, bool strict) {
    // a + t d >= bound (below false) or a + t d < bound (below true, strict).
    const int ds = d.Signum();
    const TRational diff = TRational::Subtract(bound, a);
    if (ds == 0) {
      const int c0 = TRational::Compare(a, bound);
      return below ? (strict ? c0 < 0 : c0 <= 0) : c0 >= 0;
    }
    const TRational t = TRational::Divide(diff, d);
    const bool lower = (ds > 0) != below;  // the bound limits t from below
    if (lower) {
      const int k = TRational::Compare(t, lo);
      if (k > 0 || (k == 0 && strict)) {
        lo = t;
        loOpen = strict || (k == 0 && loOpen);
      }
    } else {
      const int k = TRational::Compare(t, hi);
      if (k < 0 || (k == 0 && strict)) {
        hi = t;
        hiOpen = strict || (k == 0 && hiOpen);
      }
    }
    return true;
  };
  const TRational px = P.XRational(), py = P.YRational();
  const TRational dx = TRational::Subtract(Q.XRational(), px), dy = TRational::Subtract(Q.YRational(), py);
  const TRational x0(TBigInt::FromInt64(2 * std::int64_t{c.x} - 1), TBigInt(2));
  const TRational x1(TBigInt::FromInt64(2 * std::int64_t{c.x} + 1), TBigInt(2));
  const TRational y0(TBigInt::FromInt64(2 * std::int64_t{c.y} - 1), TBigInt(2));
  const TRational y1(TBigInt::FromInt64(2 * std::int64_t{c.y} + 1), TBigInt(2));
  if (!clip(px, dx, x0, false, false) || !clip(px, dx, x1, true, true)) return false;
  if (!clip(py, dy, y0, false, false) || !clip(py, dy, y1, true, true)) return false;
  const int k = TRational::Compare(lo, hi);
  if (entry != nullptr) *entry = lo;
  if (entryOpen != nullptr) *entryOpen = loOpen;
  return k < 0 || (k == 0 && !loOpen && !hiOpen);
}

}  // namespace

// Every chain is bent through exactly the cells its exact polyline meets (besides the cell it
// starts in), compared against a direct exact test of each segment with each cell.
TEST(RoundingSweepLoop, ChainsMeetTheirCells) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> coord(-12, 12);
  std::size_t bent = 0;
  for (int seed = 0; seed < 30; ++seed) {
    pmtest::Polygon a(1), b(1);
    for (int i = 0; i < 10; ++i) a[0].push_back({coord(rng), coord(rng)});
    for (int i = 0; i < 7; ++i) b[0].push_back({coord(rng), coord(rng)});
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(10);
    pmtest::AddRings(pa, a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(11);
    pmtest::AddRings(pb, b);
    TGraph g(f.Make(TExpression::kXor, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    const TRatGraph* map = g.RatGraph();
    ASSERT_NE(map, nullptr);
    TRecordingSweep sweep(*map);
    sweep.Run(false);
    std::set<std::pair<int, int>> cells;
    std::vector<const TRatCutChain*> chains;
    for (const TRatCutChain* c = map->Chains().Head(); c != nullptr; c = c->next) {
      if (c->IsDegenerate() || c->VertexCount() < 2) continue;
      chains.push_back(c);
      const int last = c->InputPointCount() + (c->HasEndCut() ? 1 : 0);
      for (int i = c->HasStartCut() ? 0 : 1; i <= last; ++i) {
        TExactPoint v;
        ASSERT_TRUE(c->Vertex(i, v));
        const TIntPoint r = v.Rounded();
        cells.insert({r.x, r.y});
      }
    }
    for (const TRatCutChain* c : chains) {
      const int first = c->HasStartCut() ? 0 : 1;
      const int last = c->InputPointCount() + (c->HasEndCut() ? 1 : 0);
      TExactPoint v0;
      c->Vertex(first, v0);
      const TIntPoint start = v0.Rounded();
      std::set<std::pair<int, int>> want;
      for (int i = first; i < last; ++i) {
        const TRatSegment2 s = ChainSegment(*c, i);
        for (const auto& cell : cells) {
          if (MeetsCell(s.P, s.Q, {cell.first, cell.second})) want.insert(cell);
        }
      }
      want.erase({start.x, start.y});
      std::set<std::pair<int, int>> got = sweep.entered[c];
      got.erase({start.x, start.y});
      bent += want.size();
      ASSERT_EQ(got, want) << "seed " << seed << " chain from (" << v0.XDouble() << ", " << v0.YDouble() << ")";
    }
  }
  EXPECT_GT(bent, 200u);
}

namespace {

// The cells an exact chain passes, in order: for each segment the cells it meets by their entry
// parameter, consecutive repeats dropped, from the start's cell to the end's.
std::vector<TIntPoint> ExpectedCells(const TRatCutChain& c, const std::set<std::pair<int, int>>& cells) {
  const int first = c.HasStartCut() ? 0 : 1;
  const int last = c.InputPointCount() + (c.HasEndCut() ? 1 : 0);
  std::vector<TIntPoint> out;
  auto add = [&](TIntPoint p) {
    if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
  };
  TExactPoint v;
  c.Vertex(first, v);
  add(v.Rounded());
  for (int i = first; i < last; ++i) {
    const TRatSegment2 s = ChainSegment(c, i);
    // Entered at the same parameter: the cell holding that point itself (closed entry) first.
    struct Met {
      TRational t;
      bool open;
      TIntPoint cell;
    };
    std::vector<Met> met;
    for (const auto& cell : cells) {
      Met m{TRational(), false, {cell.first, cell.second}};
      if (MeetsCell(s.P, s.Q, m.cell, &m.t, &m.open)) met.push_back(m);
    }
    std::sort(met.begin(), met.end(), [](const Met& a, const Met& b) {
      const int k = TRational::Compare(a.t, b.t);
      return k != 0 ? k < 0 : (!a.open && b.open);
    });
    for (const Met& m : met) add(m.cell);
  }
  c.Vertex(last, v);
  add(v.Rounded());
  return out;
}

std::string Cells(const std::vector<TIntPoint>& v) {
  std::ostringstream os;
  for (const TIntPoint& p : v) os << "(" << p.x << "," << p.y << ")";
  return os.str();
}

}  // namespace

// The integer chains follow their exact chains cell by cell in order, keep their exact chain
// (and with it its faces), and start and end in the cells of its ends.
TEST(RoundingIntChains, FollowTheExactChainsInOrder) {
  std::mt19937 rng(4512);
  std::uniform_int_distribution<int> coord(-12, 12);
  std::size_t points = 0;
  for (int seed = 0; seed < 30; ++seed) {
    pmtest::Polygon a(1), b(1);
    for (int i = 0; i < 10; ++i) a[0].push_back({coord(rng), coord(rng)});
    for (int i = 0; i < 7; ++i) b[0].push_back({coord(rng), coord(rng)});
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(seed % 2 == 0 ? 10 : 11);
    pmtest::AddRings(pa, a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(11);
    pmtest::AddRings(pb, b);
    TGraph g(f.Make(seed % 3 == 0 ? TExpression::kOr : TExpression::kXor, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    const TRatGraph* map = g.RatGraph();
    ASSERT_NE(map, nullptr);
    std::set<std::pair<int, int>> cells;
    std::size_t chains = 0;
    for (const TRatCutChain* c = map->Chains().Head(); c != nullptr; c = c->next) {
      if (c->VertexCount() < 2) continue;
      ++chains;
      const int last = c->InputPointCount() + (c->HasEndCut() ? 1 : 0);
      for (int i = c->HasStartCut() ? 0 : 1; i <= last; ++i) {
        TExactPoint v;
        ASSERT_TRUE(c->Vertex(i, v));
        const TIntPoint r = v.Rounded();
        cells.insert({r.x, r.y});
      }
    }
    TIntChainSweep sweep(*map);
    const std::vector<TRoundedChain>& out = sweep.Build(seed % 5 == 0);
    ASSERT_EQ(out.size(), chains) << seed;
    EXPECT_EQ(sweep.OpenCells(), 0);
    EXPECT_EQ(sweep.List().Count(), 0);
    for (const TRoundedChain& r : out) {
      ASSERT_NE(r.source, nullptr);
      const std::vector<TIntPoint> want = ExpectedCells(*r.source, cells);
      std::ostringstream path;
      for (int i = r.source->HasStartCut() ? 0 : 1, e = r.source->InputPointCount() + (r.source->HasEndCut() ? 1 : 0);
           i <= e; ++i) {
        TExactPoint v;
        r.source->Vertex(i, v);
        path << " (" << v.XDouble() << ", " << v.YDouble() << ")";
      }
      ASSERT_EQ(Cells(r.points), Cells(want)) << "seed " << seed << " exact chain" << path.str();
      points += r.points.size();
    }
  }
  EXPECT_GT(points, 400u);
}

TEST(RoundingIntChains, DropSpikes) {
  struct Case {
    std::vector<TIntPoint> in, out;
    std::size_t removed;
  } cases[] = {
      {{}, {}, 0},
      {{{0, 0}}, {{0, 0}}, 0},
      {{{0, 0}, {0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, 1},
      {{{0, 0}, {1, 0}, {0, 0}}, {{0, 0}}, 2},
      {{{0, 0}, {1, 1}, {2, 1}, {1, 1}, {1, 2}}, {{0, 0}, {1, 1}, {1, 2}}, 2},
      // Nested spikes go one after the other.
      {{{0, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}}, {{0, 0}, {0, 1}}, 4},
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 0},
  };
  for (Case& k : cases) {
    std::vector<TIntPoint> v = k.in;
    EXPECT_EQ(DropSpikes(v), k.removed) << Cells(k.in);
    EXPECT_EQ(Cells(v), Cells(k.out)) << Cells(k.in);
  }
}

// The integer chains of self-crossing polygons meet only at their points: no two segments of
// them cross inside both (a crossing the rounding missed would leave the integer map unplanar).
TEST(RoundingIntChains, NoTwoSegmentsCross) {
  std::mt19937 rng(4513);
  std::uniform_int_distribution<int> coord(-15, 15);
  auto cross = [](TIntPoint o, TIntPoint a, TIntPoint b) {
    const std::int64_t v =
        (std::int64_t{a.x} - o.x) * (std::int64_t{b.y} - o.y) - (std::int64_t{a.y} - o.y) * (std::int64_t{b.x} - o.x);
    return (v > 0) - (v < 0);
  };
  std::size_t segments = 0;
  for (int seed = 0; seed < 25; ++seed) {
    pmtest::Polygon a(1), b(1);
    for (int i = 0; i < 11; ++i) a[0].push_back({coord(rng), coord(rng)});
    for (int i = 0; i < 8; ++i) b[0].push_back({coord(rng), coord(rng)});
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(10);
    pmtest::AddRings(pa, a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(seed % 2 == 0 ? 10 : 11);
    pmtest::AddRings(pb, b);
    TGraph g(f.Make(TExpression::kXor, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    TIntChainSweep sweep(*g.RatGraph());
    std::vector<std::pair<TIntPoint, TIntPoint>> segs;
    for (const TRoundedChain& r : sweep.Build()) {
      for (std::size_t i = 0; i + 1 < r.points.size(); ++i) segs.push_back({r.points[i], r.points[i + 1]});
    }
    segments += segs.size();
    for (std::size_t i = 0; i < segs.size(); ++i) {
      for (std::size_t j = i + 1; j < segs.size(); ++j) {
        const auto& [p, q] = segs[i];
        const auto& [r, s] = segs[j];
        const bool proper = cross(p, q, r) * cross(p, q, s) < 0 && cross(r, s, p) * cross(r, s, q) < 0;
        ASSERT_FALSE(proper) << "seed " << seed << ": " << Cells({p, q}) << " crosses " << Cells({r, s});
      }
    }
  }
  EXPECT_GT(segments, 300u);
}

// Every boundary cycle of the exact map, walked along the integer chains of its chains, closes
// into a ring whose area is within the cycle's perimeter of the exact area: the integer chains
// keep the exact map's faces.
TEST(RoundingIntChains, BoundaryCyclesKeepTheirArea) {
  std::mt19937 rng(4514);
  std::uniform_int_distribution<int> coord(-30, 30);
  std::size_t cycles = 0;
  for (int seed = 0; seed < 25; ++seed) {
    pmtest::Polygon a(1), b(1);
    for (int i = 0; i < 9; ++i) a[0].push_back({coord(rng), coord(rng)});
    for (int i = 0; i < 6; ++i) b[0].push_back({coord(rng), coord(rng)});
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(seed % 2 == 0 ? 10 : 11);
    pmtest::AddRings(pa, a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(11);
    pmtest::AddRings(pb, b);
    TGraph g(f.Make(TExpression::kOr, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    const TRatGraph* map = g.RatGraph();
    ASSERT_NE(map, nullptr);
    TIntChainSweep sweep(*map);
    std::map<const TRatCutChain*, const TRoundedChain*> rounded;
    for (const TRoundedChain& r : sweep.Build()) rounded[r.source] = &r;
    std::vector<const TRatContour*> stack;
    for (const TRatContour* k = map->Root()->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
    while (!stack.empty()) {
      const TRatContour* k = stack.back();
      stack.pop_back();
      for (const TRatContour* c = k->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
      std::vector<std::pair<double, double>> exact;
      std::vector<TIntPoint> ring;
      const TRatCutChain* c = k->startChain;
      int s = k->startSide;
      bool closed = false;
      for (std::int64_t n = 0; c != nullptr && n <= 2 * std::int64_t{map->Chains().Count()} + 4; ++n) {
        const auto it = rounded.find(c);
        if (it != rounded.end()) {
          const std::vector<TIntPoint>& p = it->second->points;
          for (std::size_t j = 0; j + 1 < p.size(); ++j) ring.push_back(s == 1 ? p[j] : p[p.size() - 1 - j]);
          const int first = c->HasStartCut() ? 0 : 1;
          const int last = c->InputPointCount() + (c->HasEndCut() ? 1 : 0);
          for (int j = 0; j < last - first; ++j) {
            TExactPoint v;
            c->Vertex(s == 1 ? first + j : last - j, v);
            exact.push_back({v.XDouble(), v.YDouble()});
          }
        }
        const TRatCutChain* nc = c->side[s].next;
        const int ns = c->NextSide(s);
        c = nc;
        s = ns;
        if (c == k->startChain && s == k->startSide) {
          closed = true;
          break;
        }
      }
      ASSERT_TRUE(closed) << seed;
      if (exact.size() < 3) continue;
      double ae = 0, ai = 0, perimeter = 0;
      for (std::size_t i = 0; i < exact.size(); ++i) {
        const auto& [x0, y0] = exact[i];
        const auto& [x1, y1] = exact[(i + 1) % exact.size()];
        ae += x0 * y1 - x1 * y0;
        perimeter += std::hypot(x1 - x0, y1 - y0);
      }
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const TIntPoint& p = ring[i];
        const TIntPoint& q = ring[(i + 1) % ring.size()];
        ai += double(p.x) * q.y - double(q.x) * p.y;
      }
      EXPECT_LE(std::fabs(ae - ai) / 2, perimeter + 1e-9)
          << "seed " << seed << " exact " << ae / 2 << " integer " << ai / 2;
      ++cycles;
    }
  }
  EXPECT_GT(cycles, 50u);
}

namespace {

// The filled area of a map from its chains: each chain's shoelace sum counts with +1 when the
// fill on its side 1 is the inside and -1 when the fill on its side 0 is, so folds and chains
// inside one face count for nothing.
bool Inside(const TFill* f) { return f != nullptr && f->index == 1; }

}  // namespace

// The integer chains with the fills of their exact chains give the filled area of the boolean
// operation within the exact output's perimeter of the exact area (the bound the integer map
// is held to), for stars at a large scale and self-crossing polygons at a small one.
TEST(RoundingIntChains, FilledAreaFromTheExactFills) {
  std::mt19937 rng(4515);
  auto star = [&](int cx, int cy, int r, int n) {
    std::uniform_real_distribution<double> u(0.3, 1.0);
    pmtest::Polygon p(1);
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n, rr = (k % 2 == 0 ? 1.0 : u(rng)) * r;
      p[0].push_back(
          {cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
    }
    return p;
  };
  auto scribble = [&](int n, int r) {
    std::uniform_int_distribution<int> c(-r, r);
    pmtest::Polygon p(1);
    for (int k = 0; k < n; ++k) p[0].push_back({c(rng), c(rng)});
    return p;
  };
  std::vector<std::pair<pmtest::Polygon, pmtest::Polygon>> cases;
  for (int k = 0; k < 6; ++k)
    cases.push_back({star(k * 1000, -k * 700, 60000, 10 + 2 * k), star(-k * 900, k * 500, 50000, 8 + 2 * k)});
  for (int k = 0; k < 14; ++k) cases.push_back({scribble(12 + k % 10, 6 + k), scribble(9 + k % 7, 5 + k)});
  int n = 0;
  for (const auto& [a, b] : cases) {
    ++n;
    for (std::int32_t op : {TExpression::kAnd, TExpression::kOr, TExpression::kAndNot, TExpression::kXor}) {
      TExpressionFactory f;
      Input::TPath* pa = f.NewPath();
      pa->SetWindingRule(n % 2 == 0 ? 10 : 11);
      pmtest::AddRings(pa, a);
      Input::TPath* pb = f.NewPath();
      pb->SetWindingRule(11);
      pmtest::AddRings(pb, b);
      TGraph g(f.Make(op, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
      const TRatGraph* map = g.RatGraph();
      ASSERT_NE(map, nullptr);
      pmtest::TCollector out;
      g.Output(out);
      long double ae = 0, pe = 0;
      pmtest::FilledMeasures(out, &ae, &pe);
      TIntChainSweep sweep(*map);
      long double fromExact = 0, fromInteger = 0;
      for (const TRoundedChain& r : sweep.Build()) {
        const TRatCutChain& c = *r.source;
        const int w = (Inside(c.Fill(1)) ? 1 : 0) - (Inside(c.Fill(0)) ? 1 : 0);
        if (w == 0) continue;
        const int first = c.HasStartCut() ? 0 : 1;
        const int last = c.InputPointCount() + (c.HasEndCut() ? 1 : 0);
        long double se = 0, si = 0;
        for (int i = first; i < last; ++i) {
          TExactPoint p, q;
          c.Vertex(i, p);
          c.Vertex(i + 1, q);
          se +=
              static_cast<long double>(p.XDouble()) * q.YDouble() - static_cast<long double>(q.XDouble()) * p.YDouble();
        }
        for (std::size_t i = 0; i + 1 < r.points.size(); ++i) {
          const TIntPoint& p = r.points[i];
          const TIntPoint& q = r.points[i + 1];
          si += static_cast<long double>(p.x) * q.y - static_cast<long double>(q.x) * p.y;
        }
        fromExact += w * se / 2;
        fromInteger += w * si / 2;
      }
      // The sum over the exact chains is the exact area itself (up to the doubles' rounding).
      ASSERT_NEAR(static_cast<double>(fromExact), static_cast<double>(ae),
                  1e-6 * (1 + std::fabs(static_cast<double>(ae))))
          << "case " << n << " op " << op;
      EXPECT_LE(std::fabs(static_cast<double>(fromInteger - ae)), static_cast<double>(pe) + 1e-6)
          << "case " << n << " op " << op << " integer " << static_cast<double>(fromInteger) << " exact "
          << static_cast<double>(ae);
    }
  }
}

namespace {

// An empty string when the merged edges of the integer chains form a labelled planar map:
// every shared step stacks, around every point the face between two neighbouring edges has one
// fill on both (the left of one is the right of the next), no two edges from a point overlap,
// no point lies inside an edge, and the filled area is that of the chains; else what is wrong.
std::string CheckMergedEdges(const std::vector<TRoundedChain>& chains, std::size_t* points) {
  std::size_t bad = 0;
  const std::vector<TRoundedEdge> edges = MergeRoundedEdges(chains, &bad);
  if (bad != 0) return std::to_string(bad) + " shared steps do not stack";
  // Filled area, twice, before and after the merge.
  auto w = [](const TFill* l, const TFill* r) { return (Inside(l) ? 1 : 0) - (Inside(r) ? 1 : 0); };
  std::int64_t before = 0, after = 0;
  for (const TRoundedChain& c : chains) {
    for (std::size_t i = 0; i + 1 < c.points.size(); ++i) {
      const TIntPoint& p = c.points[i];
      const TIntPoint& q = c.points[i + 1];
      before += w(c.LeftFill(), c.RightFill()) * (std::int64_t{p.x} * q.y - std::int64_t{q.x} * p.y);
    }
  }
  struct TOut {
    std::int64_t dx, dy;
    const TFill* left;
    const TFill* right;
  };
  std::map<std::pair<int, int>, std::vector<TOut>> around;
  for (const TRoundedEdge& e : edges) {
    after += w(e.left, e.right) * (std::int64_t{e.a.x} * e.b.y - std::int64_t{e.b.x} * e.a.y);
    const std::int64_t dx = std::int64_t{e.b.x} - e.a.x, dy = std::int64_t{e.b.y} - e.a.y;
    around[{e.a.x, e.a.y}].push_back({dx, dy, e.left, e.right});
    around[{e.b.x, e.b.y}].push_back({-dx, -dy, e.right, e.left});
  }
  if (before != after)
    return "filled area " + std::to_string(before) + " before the merge, " + std::to_string(after) + " after";
  for (const TRoundedEdge& e : edges) {
    for (const auto& [at, out] : around) {
      const TIntPoint p{at.first, at.second};
      if ((p.x == e.a.x && p.y == e.a.y) || (p.x == e.b.x && p.y == e.b.y)) continue;
      if (pmtest::OnSegment(p, e.a, e.b)) return Cells({p}) + " inside " + Cells({e.a, e.b});
    }
  }
  for (auto& [at, out] : around) {
    auto half = [](const TOut& o) { return o.dy > 0 || (o.dy == 0 && o.dx > 0) ? 0 : 1; };
    std::sort(out.begin(), out.end(), [&](const TOut& u, const TOut& v) {
      if (half(u) != half(v)) return half(u) < half(v);
      return u.dx * v.dy - u.dy * v.dx > 0;
    });
    const std::string where = Cells({{at.first, at.second}});
    for (std::size_t i = 0; i < out.size(); ++i) {
      const TOut& u = out[i];
      const TOut& v = out[(i + 1) % out.size()];
      if (out.size() > 1 && half(u) == half(v) && u.dx * v.dy - u.dy * v.dx == 0)
        return "two edges overlap from " + where;
      if (u.left != v.right) {
        return "the faces around " + where + " disagree between edges " + std::to_string(i) + " and " +
               std::to_string((i + 1) % out.size()) + " of " + std::to_string(out.size());
      }
    }
    ++*points;
  }
  return "";
}

std::string CheckMergedEdgesOf(const pmtest::Polygon& a, const pmtest::Polygon& b, std::int32_t op, std::int32_t ruleA,
                               std::int32_t ruleB, std::size_t* points) {
  TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(ruleA);
  pmtest::AddRings(pa, a);
  Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(ruleB);
  pmtest::AddRings(pb, b);
  TGraph g(f.Make(op, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
  if (g.RatGraph() == nullptr) return "no exact map";
  TIntChainSweep sweep(*g.RatGraph());
  return CheckMergedEdges(sweep.Build(), points);
}

}  // namespace

// Self-crossing polygons on small grids, where chains fold and round onto each other.
TEST(RoundingIntChains, MergedEdgesLabelTheirFacesConsistently) {
  std::mt19937 rng(4516);
  std::size_t points = 0;
  const std::int32_t ops[] = {TExpression::kAnd, TExpression::kOr, TExpression::kAndNot, TExpression::kXor};
  for (int seed = 0; seed < 40; ++seed) {
    std::uniform_int_distribution<int> coord(-(4 + seed), 4 + seed);
    pmtest::Polygon a(1), b(1);
    for (int i = 0; i < 10 + seed % 8; ++i) a[0].push_back({coord(rng), coord(rng)});
    for (int i = 0; i < 7 + seed % 5; ++i) b[0].push_back({coord(rng), coord(rng)});
    ASSERT_EQ(CheckMergedEdgesOf(a, b, ops[seed % 4], seed % 2 == 0 ? 10 : 11, 11, &points), "") << "seed " << seed;
  }
  EXPECT_GT(points, 500u);
}

// The integer map's seeded cases: stars, grids of boxes, slivers of a large star against itself
// turned by a millionth of a radian, and boxes with holes, under all four operations.
TEST(RoundingIntChains, MergedEdgesOfSeededStarsGridsSliversAndHoles) {
  std::mt19937 rng(20261219);
  auto star = [](std::mt19937& r, int cx, int cy, int radius, int n) {
    std::uniform_real_distribution<double> u(0.3, 1.0);
    pmtest::Ring ring;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n, rr = (k % 2 == 0 ? 1.0 : u(r)) * radius;
      ring.push_back(
          {cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
    }
    return ring;
  };
  auto rect = [](int x0, int y0, int x1, int y1) { return pmtest::Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; };
  std::vector<std::pair<pmtest::Polygon, pmtest::Polygon>> cases;
  std::uniform_int_distribution<int> c(-1000000, 1000000);
  for (int k = 0; k < 8; ++k) {
    pmtest::Polygon a{star(rng, c(rng) / 4, c(rng) / 4, 600000, 2 * (5 + k % 7))};
    pmtest::Polygon b{star(rng, c(rng) / 4, c(rng) / 4, 500000, 2 * (4 + k % 9))};
    cases.push_back({a, b});
  }
  std::mt19937 small(44);
  std::uniform_int_distribution<int> g(0, 8);
  for (int k = 0; k < 8; ++k) {
    const int x0 = g(small), y0 = g(small), u0 = g(small), v0 = g(small);
    cases.push_back(
        {pmtest::Polygon{rect(x0 * 10, y0 * 10, x0 * 10 + 10 + g(small) * 10, y0 * 10 + 10 + g(small) * 10)},
         pmtest::Polygon{rect(u0 * 10, v0 * 10, u0 * 10 + 10 + g(small) * 10, v0 * 10 + 10 + g(small) * 10)}});
  }
  std::mt19937 sl(7);
  for (int k = 0; k < 3; ++k) {
    const pmtest::Ring s = star(sl, 0, 0, 400000000, 24);
    pmtest::Ring t;
    for (const auto& p : s) {
      const double x = p.x, y = p.y, an = 1e-6;
      t.push_back({static_cast<int>(std::lround(x * std::cos(an) - y * std::sin(an))),
                   static_cast<int>(std::lround(x * std::sin(an) + y * std::cos(an)))});
    }
    cases.push_back({pmtest::Polygon{s}, pmtest::Polygon{t}});
    pmtest::Ring hole = rect(-200000, -100000, 100000, 300000);
    std::reverse(hole.begin(), hole.end());
    cases.push_back(
        {pmtest::Polygon{rect(-500000, -500000, 500000, 500000), hole}, pmtest::Polygon{star(sl, 0, 0, 450000, 18)}});
  }
  std::size_t points = 0;
  int n = 0;
  for (const auto& [a, b] : cases) {
    for (std::int32_t op : {TExpression::kAnd, TExpression::kOr, TExpression::kAndNot, TExpression::kXor}) {
      ASSERT_EQ(CheckMergedEdgesOf(a, b, op, 11, 11, &points), "") << "case " << n << " op " << op;
    }
    ++n;
  }
  EXPECT_GT(points, 1000u);
}

#ifdef QX_HAVE_CLIPPER
// Where Clipper's result has the area of the merged integer edges, it has their corners: the
// boundary edges (inside on one side only), turned with the inside on their left, turn at a
// point unless an edge leaving it goes straight on.
TEST(RoundingIntChains, CornerCountsAgainstClipper) {
  std::mt19937 rng(5151);
  std::uniform_int_distribution<int> c(-100000, 100000);
  auto star = [&](int cx, int cy, int r, int n) {
    std::uniform_real_distribution<double> u(0.3, 1.0);
    pmtest::Ring ring;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n, rr = (k % 2 == 0 ? 1.0 : u(rng)) * r;
      ring.push_back(
          {cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
    }
    return ring;
  };
  auto scribble = [&](int n, int r) {
    std::uniform_int_distribution<int> d(-r, r);
    pmtest::Ring ring;
    for (int k = 0; k < n; ++k) ring.push_back({d(rng), d(rng)});
    return ring;
  };
  const std::pair<std::int32_t, ClipperLib::ClipType> ops[] = {{TExpression::kAnd, ClipperLib::ctIntersection},
                                                               {TExpression::kOr, ClipperLib::ctUnion},
                                                               {TExpression::kAndNot, ClipperLib::ctDifference},
                                                               {TExpression::kXor, ClipperLib::ctXor}};
  int agreed = 0, compared = 0;
  for (int k = 0; k < 30; ++k) {
    const bool stars = k < 15;
    const pmtest::Polygon a{stars ? star(c(rng), c(rng), 300000, 2 * (5 + k % 9)) : scribble(8 + k % 6, 200000)};
    const pmtest::Polygon b{stars ? star(c(rng), c(rng), 250000, 2 * (4 + k % 7)) : scribble(7 + k % 5, 200000)};
    const std::int32_t rule = k % 2 == 0 ? 11 : 10;
    const ClipperLib::PolyFillType ft = rule == 11 ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
    for (const auto& [op, ct] : ops) {
      TExpressionFactory f;
      Input::TPath* pa = f.NewPath();
      pa->SetWindingRule(rule);
      pmtest::AddRings(pa, a);
      Input::TPath* pb = f.NewPath();
      pb->SetWindingRule(rule);
      pmtest::AddRings(pb, b);
      TGraph g(f.Make(op, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
      ASSERT_NE(g.RatGraph(), nullptr);
      TIntChainSweep sweep(*g.RatGraph());
      std::size_t bad = 0;
      const std::vector<TRoundedEdge> edges = MergeRoundedEdges(sweep.Build(), &bad);
      ASSERT_EQ(bad, 0u) << k;
      // Boundary edges, inside on the left, by the point they leave.
      std::map<std::pair<int, int>, std::vector<std::pair<std::int64_t, std::int64_t>>> leaving;
      std::vector<std::pair<TIntPoint, TIntPoint>> boundary;
      long double area = 0;
      for (const TRoundedEdge& e : edges) {
        const bool l = Inside(e.left), r = Inside(e.right);
        if (l == r) continue;
        const TIntPoint p = l ? e.a : e.b, q = l ? e.b : e.a;
        boundary.push_back({p, q});
        leaving[{p.x, p.y}].push_back({std::int64_t{q.x} - p.x, std::int64_t{q.y} - p.y});
        area += (static_cast<long double>(p.x) * q.y - static_cast<long double>(q.x) * p.y) / 2;
      }
      std::size_t corners = 0;
      std::map<std::pair<int, int>, std::vector<bool>> usedOut;
      for (const auto& [p, q] : boundary) {
        const std::int64_t dx = std::int64_t{q.x} - p.x, dy = std::int64_t{q.y} - p.y;
        auto& out = leaving[{q.x, q.y}];
        auto& used = usedOut[{q.x, q.y}];
        used.resize(out.size(), false);
        bool straight = false;
        for (std::size_t i = 0; i < out.size() && !straight; ++i) {
          if (!used[i] && out[i].first * dy - out[i].second * dx == 0 && out[i].first * dx + out[i].second * dy > 0) {
            used[i] = true;
            straight = true;
          }
        }
        if (!straight) ++corners;
      }
      ClipperLib::Clipper cl;
      for (const auto& [poly, t] : {std::pair{&a, ClipperLib::ptSubject}, std::pair{&b, ClipperLib::ptClip}}) {
        for (const pmtest::Ring& ring : *poly) {
          ClipperLib::Path path;
          for (const auto& q : ring) path.push_back(ClipperLib::IntPoint(q.x, q.y));
          cl.AddPath(path, t, true);
        }
      }
      ClipperLib::Paths res;
      cl.Execute(ct, res, ft, ft);
      std::size_t cc = 0;
      long double ca = 0;
      for (const auto& path : res) {
        std::vector<TIntPoint> r;
        for (const auto& q : path) r.push_back({static_cast<std::int32_t>(q.X), static_cast<std::int32_t>(q.Y)});
        cc += pmtest::Corners(r);
        ca += pmtest::TwiceArea(r) / 2;
      }
      ++compared;
      if (std::fabs(static_cast<double>(ca - area)) < 0.25) {
        ++agreed;
        EXPECT_EQ(corners, cc) << "case " << k << " op " << op;
      }
    }
  }
  EXPECT_GE(agreed, compared / 2) << agreed << " of " << compared;
}
#endif
