// Measures, point tests, straight cuts and thin-part removal on maps built from real input.
#include "support.h"
#include "tree_check.h"
#include "thin/Measures.h"
#include "thin/Straight.h"
#include "thin/ThinParts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

using namespace GeoMapper;
using ADT::TBigInt;
using ADT::TRational;
using pmtest::Polygon;
using pmtest::Ring;

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

struct TModel {
  Input::TStack stack;
  std::vector<std::unique_ptr<TSimpleElementAttribute>> attrs;
  std::unique_ptr<TGraph> graph;
  const TElementAttribute* Add(const Polygon& p) {
    attrs.push_back(std::make_unique<TSimpleElementAttribute>(false));
    pmtest::AddRings(stack.GetRoot()->NewPathElement(attrs.back().get(), true), p);
    return attrs.back().get();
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

ADT::TRatPoint P(std::int64_t x, std::int64_t y, std::int64_t w = 1) {
  return ADT::TRatPoint(TBigInt::FromInt64(x), TBigInt::FromInt64(y), TBigInt::FromInt64(w));
}

// Sound tree and sides (as after every edit).
void CheckTree(TRatGraph& g) {
  std::set<const TRatContour*> inTree;
  std::vector<TRatContour*> stack{g.Root()};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    inTree.insert(c);
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      EXPECT_EQ(k->parent, c);
      EXPECT_NE(k->IsOuter(), c->IsOuter());
      stack.push_back(k);
    }
  }
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next)
    for (int s = 0; s < 2; ++s) EXPECT_EQ(inTree.count(c->Contour(s)), 1u);
  pmtest::CheckContainment(g);
}

TEST(MeasuresTest, AreasLengthsConvexityAndExtremes) {
  TModel m;
  m.Add({Rect(0, 0, 1, 1)});
  TRatGraph& g = m.Build();
  TRatContour* sq = Regions(g).at(0);
  EXPECT_DOUBLE_EQ(Area(sq), 1.0);
  EXPECT_DOUBLE_EQ(Perimeter(sq), 4.0);
  EXPECT_TRUE(IsConvex(sq));

  TModel h;
  h.Add({Rect(0, 0, 4, 4), {{1, 1}, {1, 3}, {3, 3}, {3, 1}}});
  TRatGraph& gh = h.Build();
  EXPECT_DOUBLE_EQ(Area(Regions(gh).at(0)) / 16, 0.75);
  TExactPoint ext[8];
  EXPECT_FALSE(ExtremeVertices(Regions(gh).at(0), ext));  // a hole: none

  TModel t;
  t.Add({{{0, 0}, {3, 4}, {-5, 10}}});
  TRatGraph& gt = t.Build();
  // The chains of the triangle add up to its perimeter, whichever vertices they run through;
  // the one through (3,4) measures both its edges (5 and 10).
  double total = 0;
  bool found = false;
  for (TRatCutChain* c = gt.Chains().Head(); c != nullptr; c = c->next) {
    const double length = ChainLength(*c);
    total += length;
    TExactPoint a, b;
    if (HeadVertexOf(*c, 0, a) && HeadVertexOf(*c, 1, b)) {
      const bool oneEdge = (a == TExactPoint{0, 0, 1} && b == TExactPoint{3, 4, 1}) ||
                           (a == TExactPoint{3, 4, 1} && b == TExactPoint{0, 0, 1});
      if (oneEdge) {
        EXPECT_DOUBLE_EQ(length, 5.0);
      }
      // The engine's length iteration rounds 5 and 10 a few units of the last place up.
      if (oneEdge || std::fabs(length - 15.0) < 1e-12) found = true;
    }
  }
  EXPECT_NEAR(total, 15.0 + std::sqrt(125.0), 1e-9);
  EXPECT_TRUE(found);

  // A collinear middle vertex keeps a rectangle convex; an L is not.
  TModel r;
  r.Add({{{0, 0}, {2, 0}, {4, 0}, {4, 2}, {0, 2}}});
  r.Add({{{10, 0}, {14, 0}, {14, 1}, {11, 1}, {11, 4}, {10, 4}}});
  TRatGraph& gr = r.Build();
  int convex = 0;
  for (TRatContour* c : Regions(gr)) convex += IsConvex(c) ? 1 : 0;
  EXPECT_EQ(convex, 1);
  for (TRatContour* c : Regions(gr)) {
    if (!IsConvex(c)) continue;
    ASSERT_TRUE(ExtremeVertices(c, ext));
    const TExactPoint want[8] = {{4, 2, 1}, {0, 2, 1}, {0, 2, 1}, {0, 0, 1},
                                 {0, 0, 1}, {4, 0, 1}, {4, 0, 1}, {4, 2, 1}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ext[i], want[i]) << i;
  }
}

// A vertex's distance to another, integer or exact, as the vertex distance gives it.
TEST(MeasuresTest, VertexReferencesMeasureTheirDistance) {
  const ADT::TIntPoint i0{0, 0}, i1{3, 4};
  const ADT::TRatPoint r0 = P(3, 8, 2);  // (1.5, 4)
  TVertexRef a, b, c, none;
  a.ip = &i0;
  b.ip = &i1;
  c.rp = &r0;
  EXPECT_DOUBLE_EQ(a.DistanceTo(b), 5);
  EXPECT_DOUBLE_EQ(b.DistanceTo(a), 5);
  EXPECT_DOUBLE_EQ(b.DistanceTo(c), 1.5);
  EXPECT_DOUBLE_EQ(a.DistanceTo(c), VertexDistance(TExactPoint::FromInt(i0), TExactPoint{3, 8, 2}));
  EXPECT_EQ(a.DistanceTo(none), 0);
  // The vertex distance is the engine's iteration, to the last bit (it and a library hypot
  // round apart on these).
  for (const auto& [dx, dy] : {std::pair{1, 4}, {1, 6}, {1, 10}, {1, 13}, {1, 14}}) {
    const TExactPoint p0{0, 0, 1}, p1{dx, dy, 1};
    EXPECT_EQ(VertexDistance(p0, p1), Hypot(dx, dy)) << dx << "," << dy;
    const ADT::TIntPoint q0{0, 0}, q1{dx, dy};
    TVertexRef r0, r1;
    r0.ip = &q0;
    r1.ip = &q1;
    EXPECT_EQ(VertexDistance(p0, p1), r0.DistanceTo(r1));
  }
}

TEST(MeasuresTest, PointInContourAndStraightConnections) {
  TModel m;
  m.Add({{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}});  // an L
  TRatGraph& g = m.Build();
  TRatContour* l = Regions(g).at(0);
  const struct {
    ADT::TRatPoint p;
    int want;
  } cases[] = {
      {P(1, 2, 2), 1}, {P(3, 1, 2), 1}, {P(2, 2), -1},   {P(0, 0), 0},     {P(4, 1), 0},    {P(2, 1), 0},
      {P(5, 1), -1},   {P(-1, 0), -1},  {P(3, 2, 2), 0}, {P(9, 2, 2), -1}, {P(1, 3, 2), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainsPoint(l, c.p), c.want) << c.p.X << "," << c.p.Y << "/" << c.p.W;
  EXPECT_TRUE(CanConnectStraight(l, P(0, 0), P(4, 1)));   // along the inside of the foot
  EXPECT_FALSE(CanConnectStraight(l, P(4, 1), P(1, 4)));  // across the missing corner
  EXPECT_FALSE(CanConnectStraight(l, P(0, 0), P(4, 0)));  // along the boundary
  EXPECT_TRUE(CanConnectStraight(l, P(1, 1), P(0, 0)));   // from the inner corner
  std::int32_t box[4];
  ASSERT_TRUE(IntegerBox(l, box));
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], 4);
  EXPECT_EQ(box[3], 4);
}

// The integer box over every vertex of a contour, rounded outward (floor for the minima,
// ceiling for the maxima): what IntegerBox must give whichever vertices it reads.
std::array<std::int64_t, 4> RingBox(const TRatContour* c) {
  std::array<std::int64_t, 4> b{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
  for (const TExactPoint& q : ExactContourRing(c)) {
    const double x = q.XDouble(), y = q.YDouble();
    b[0] = std::min(b[0], static_cast<std::int64_t>(std::floor(x)));
    b[1] = std::max(b[1], static_cast<std::int64_t>(std::ceil(x)));
    b[2] = std::min(b[2], static_cast<std::int64_t>(std::floor(y)));
    b[3] = std::max(b[3], static_cast<std::int64_t>(std::ceil(y)));
  }
  return b;
}

// The straight connection joins two points of the boundary: each end must be a corner whose
// angle holds the other end, or lie inside a boundary segment with the other end to its left.
// An end inside the region, or one on a segment with the other end on its line, is not taken.
TEST(MeasuresTest, StraightConnectionsRunBetweenBoundaryPoints) {
  TModel m;
  m.Add({{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}});           // an L
  m.Add({Rect(10, 0, 20, 10), {{12, 4}, {12, 6}, {18, 6}, {18, 4}}});  // a square with a hole
  TRatGraph& g = m.Build();
  TRatContour *l = nullptr, *sq = nullptr;
  for (TRatContour* c : Regions(g)) (c->firstChild != nullptr ? sq : l) = c;
  ASSERT_NE(l, nullptr);
  ASSERT_NE(sq, nullptr);
  const struct {
    const TRatContour* region;
    ADT::TRatPoint a, b;
    bool want;
  } cases[] = {
      {l, P(2, 0), P(2, 1), true},         // across the foot, both ends inside segments
      {l, P(2, 1), P(2, 0), true},         // the same the other way
      {l, P(1, 4, 2), P(0, 0), false},     // an end inside the region
      {l, P(0, 0), P(1, 4, 2), false},     // the same as its second end
      {l, P(1, 4, 2), P(3, 2, 2), false},  // both ends inside
      {l, P(2, 0), P(4, 0), false},        // along the bottom segment
      {l, P(0, 0), P(4, 0), false},        // two neighbouring corners: the segment between them
      {l, P(1, 2), P(0, 2), true},         // across the leg from the inner side
      {sq, P(10, 5), P(12, 5), true},      // outer contour to the hole's corner side
      {sq, P(10, 5), P(20, 5), false},     // through the hole
      {sq, P(10, 0), P(20, 10), false},    // across the hole's corner box: meets the hole
      {sq, P(10, 0), P(12, 4), true},      // corner to the hole's corner
  };
  for (const auto& c : cases)
    EXPECT_EQ(CanConnectStraight(c.region, c.a, c.b), c.want)
        << c.a.X << "," << c.a.Y << "/" << c.a.W << " - " << c.b.X << "," << c.b.Y << "/" << c.b.W;
}

// Contours with many tops and bottoms, holes, and pieces cut on a slant (exact vertices between
// the grid points): the box is the whole ring's.
TEST(MeasuresTest, IntegerBoxCoversEveryVertexOfTheRing) {
  TModel m;
  m.Add({{{0, 0}, {5, 9}, {10, 2}, {15, 11}, {20, 1}, {25, 8}, {30, 0}, {30, -7}, {22, -3}, {15, -9}, {7, -2}, {0, -8}},
         {{12, -1}, {18, -1}, {16, 3}}});
  m.Add({Rect(40, 0, 60, 20)});
  TRatGraph& g = m.Build();
  TRatContour* square = nullptr;
  for (TRatContour* c : Regions(g))
    if (std::abs(Area(c) - 400) < 1e-9) square = c;
  ASSERT_NE(square, nullptr);
  std::vector<TRatContour*> pieces;
  ASSERT_TRUE(SplitAtNeck(g, square, P(81, 0, 2), P(119, 40, 2), pieces));
  int checked = 0;
  std::vector<TRatContour*> stack{g.Root()};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
    if (c == g.Root()) continue;
    std::int32_t box[4];
    ASSERT_TRUE(IntegerBox(c, box));
    const std::array<std::int64_t, 4> want = RingBox(c);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], want[i]) << i;
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

// Opens a region's boundary cycle after the side whose head vertex is `at`: the path then starts
// `skip` sides further on (the skipped sides are left out of it).
void OpenAfter(TRatContour* k, const ADT::TRatPoint& at, int skip) {
  TChainSideRef end{};
  ForEachContourSide(k, [&](TRatCutChain* c, int s) {
    TExactPoint h;
    if (HeadVertexOf(*c, s, h) && CompareYX(h.ToRatPoint(), at) == 0) end = {c, s};
  });
  ASSERT_NE(end.chain, nullptr);
  TChainSideRef start = end.chain->NextOf(end.side);
  for (int i = 0; i < skip; ++i) start = start.chain->NextOf(start.side);
  end.chain->side[end.side].next = nullptr;
  start.chain->side[start.side].prev = nullptr;
  k->startChain = start.chain;
  k->startSide = start.side;
  k->kind = TRatContour::kOpenOuter;
}

// A boundary path that stops at a null next link is not closed by a segment back to its start:
// no turn is judged past its last segment, it has no extreme vertices, and in the point test
// each open end stands for a boundary going on upwards.
TEST(MeasuresTest, AnOpenBoundaryPathIsNotClosedByAWrapSegment) {
  const Ring lShape{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}};
  {
    // Broken at the inner corner: the concave turn there is past the path's last segment.
    TModel m;
    m.Add({lShape});
    TRatGraph& g = m.Build();
    TRatContour* l = Regions(g).at(0);
    EXPECT_FALSE(IsConvex(l));
    OpenAfter(l, P(1, 1), 0);
    EXPECT_TRUE(IsConvex(l));
  }
  {
    // The chain from the inner corner up to (1,4) left out: the path runs (1,4) ... (1,1).
    TModel m;
    m.Add({lShape});
    TRatGraph& g = m.Build();
    TRatContour* l = Regions(g).at(0);
    OpenAfter(l, P(1, 1), 1);
    EXPECT_EQ(ContainsPoint(l, P(2, 2)), -1);    // in the notch: the open end at (1,1) counts
    EXPECT_EQ(ContainsPoint(l, P(1, 4, 2)), 1);  // in the upright
    EXPECT_EQ(ContainsPoint(l, P(3, 1, 2)), 1);  // in the foot
    EXPECT_EQ(ContainsPoint(l, P(1, 1)), 0);     // the open end itself
    EXPECT_EQ(ContainsPoint(l, P(3, 3)), -1);
  }
  {
    TModel m;
    m.Add({Rect(0, 0, 2, 2)});
    TRatGraph& g = m.Build();
    TRatContour* sq = Regions(g).at(0);
    TExactPoint ext[8];
    EXPECT_TRUE(ExtremeVertices(sq, ext));
    OpenAfter(sq, P(2, 2), 0);
    EXPECT_TRUE(IsConvex(sq));
    EXPECT_FALSE(ExtremeVertices(sq, ext));
  }
}

// The orientation of a cycle is the turn at its lowest vertex: a region's outer boundary turns
// counter-clockwise there, a hole's clockwise, and a cycle without area (a chain walked there
// and back) counts as clockwise.
TEST(StraightCutTest, CycleOrientationIsTheTurnAtTheLowestVertex) {
  TModel m;
  m.Add({Rect(0, 0, 10, 10), {{3, 3}, {3, 6}, {6, 6}, {6, 3}}});
  TRatGraph& g = m.Build();
  TRatContour* region = nullptr;
  for (TRatContour* c : Regions(g))
    if (c->firstChild != nullptr) region = c;
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(CycleOrientation(region->startChain, region->startSide), 1);
  TRatContour* hole = region->firstChild;
  ASSERT_TRUE(hole->IsHole());
  EXPECT_EQ(CycleOrientation(hole->startChain, hole->startSide), -1);
  // From any side of the cycle.
  ForEachContourSide(hole, [&](TRatCutChain* c, int s) { EXPECT_EQ(CycleOrientation(c, s), -1); });

  TRatCutChain* n = g.Chains().NewChainAtPoint(P(20, 0), nullptr, 1, 2);
  const ADT::TRatPoint top = P(23, 4);
  n->SetEndPoint(&top, nullptr, 0);
  n->side[0].next = n;
  n->side[0].prev = n;
  n->side[1].next = n;
  n->side[1].prev = n;
  n->side[0].flags = static_cast<std::uint8_t>((n->side[0].flags & ~3u) | 1u | 2u);  // next (n,1), prev (n,1)
  n->side[1].flags = static_cast<std::uint8_t>(n->side[1].flags & ~3u);              // next (n,0), prev (n,0)
  EXPECT_EQ(CycleOrientation(n, 0), -1);
  EXPECT_EQ(CycleOrientation(n, 1), -1);
  n->side[0].next = n->side[0].prev = n->side[1].next = n->side[1].prev = nullptr;
  g.Chains().Destroy(n);
}

// A chain whose sides lie in two regions is refused: no chain is left behind in the list.
TEST(StraightCutTest, ARefusedStraightChainLeavesNoChainBehind) {
  TModel m;
  m.Add({Rect(0, 0, 10, 10)});
  m.Add({Rect(20, 0, 30, 10)});
  TRatGraph& g = m.Build();
  const std::vector<TRatContour*> regions = Regions(g);
  ASSERT_EQ(regions.size(), 2u);
  TChainSideRef sides[2];
  TExactPoint heads[2];
  for (int i = 0; i < 2; ++i) {
    sides[i] = {regions[i]->startChain, regions[i]->startSide};
    ASSERT_TRUE(HeadVertexOf(*sides[i].chain, sides[i].side, heads[i]));
  }
  const std::uint64_t before = g.Chains().Count();
  TChainPosition outA, outB;
  EXPECT_EQ(NewStraightChain(g, heads[0].ToRatPoint(), heads[1].ToRatPoint(), sides[0], sides[1], &outA, &outB),
            nullptr);
  EXPECT_EQ(g.Chains().Count(), before);
  CheckTree(g);
}

// A split of a region with many holes hands each hole to the piece holding it (with four
// children or more, the pieces' boxes filter the holes first); a hole on the far side of a
// piece's box stays out of it.
TEST(StraightCutTest, ASplitHandsEveryHoleToThePieceHoldingIt) {
  TModel m;
  m.Add({Rect(0, 0, 100, 20)});
  for (int x : {5, 25, 45, 65, 85}) m.Add({Rect(x, 5, x + 10, 15)});
  TRatGraph& g = m.Build();
  TRatContour* band = nullptr;
  for (TRatContour* c : Regions(g))
    if (c->firstChild != nullptr) band = c;
  ASSERT_NE(band, nullptr);
  std::vector<TRatContour*> pieces;
  ASSERT_TRUE(SplitAtNeck(g, band, P(40, 0), P(40, 20), pieces));
  ASSERT_EQ(pieces.size(), 2u);
  CheckTree(g);
  for (TRatContour* c : pieces) {
    std::int32_t box[4];
    ASSERT_TRUE(IntegerBox(c, box));
    const bool left = box[1] == 40;
    int holes = 0;
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      ++holes;
      std::int32_t kb[4];
      ASSERT_TRUE(IntegerBox(k, kb));
      EXPECT_EQ(kb[1] <= 40, left);
    }
    EXPECT_EQ(holes, left ? 2 : 3);
    EXPECT_DOUBLE_EQ(Area(c), left ? 40.0 * 20 - 200 : 60.0 * 20 - 300);
  }
}

TEST(StraightCutTest, CutSplitsTheFaceAndTheCleanUpJoinsItAgain) {
  TModel m;
  m.Add({Rect(0, 0, 10, 10)});
  m.Add({Rect(3, 3, 5, 5)});  // an island that the cut hands to the piece holding it
  TRatGraph& g = m.Build();
  TRatContour* sq = nullptr;
  for (TRatContour* c : Regions(g))
    if (c->firstChild != nullptr) sq = c;
  ASSERT_NE(sq, nullptr);
  const TFill* fill = sq->fill;
  std::vector<TRatContour*> pieces;
  // From a corner to a point inside the opposite side: the chain there is split.
  EXPECT_FALSE(SplitAtNeck(g, sq, P(0, 0), P(10, 7), pieces));  // through the island
  ASSERT_TRUE(SplitAtNeck(g, sq, P(0, 0), P(10, 2), pieces));
  EXPECT_EQ(pieces.size(), 2u);
  CheckTree(g);
  double total = 0;
  int withIsland = 0;
  for (TRatContour* c : pieces) {
    EXPECT_EQ(c->fill, fill);
    total += Area(c);
    withIsland += c->firstChild != nullptr ? 1 : 0;
  }
  EXPECT_DOUBLE_EQ(total, 100.0 - 4.0);
  EXPECT_EQ(withIsland, 1);
  g.Chains().CleanUp(g);
  CheckTree(g);
  std::size_t same = 0;
  for (TRatContour* c : Regions(g)) same += c->fill == fill ? 1 : 0;
  EXPECT_EQ(same, 1u);
}

// A cut across the opening of a U-shaped hole closes a pocket off the region: the pocket lies
// inside the enlarged hole, so it is the hole's child, inside the region's outer boundary, not
// a sibling of the region beside it.
TEST(StraightCutTest, APocketCutOffAHoleLiesInsideTheHole) {
  TModel m;
  m.Add({Rect(0, 0, 30, 30), {{5, 5}, {5, 25}, {10, 25}, {10, 10}, {20, 10}, {20, 25}, {25, 25}, {25, 5}}});
  TRatGraph& g = m.Build();
  const std::vector<TRatContour*> regions = Regions(g);
  TRatContour* region = nullptr;
  for (TRatContour* c : regions)
    if (c->firstChild != nullptr && c->firstChild->IsHole()) region = c;
  ASSERT_NE(region, nullptr);
  const TFill* fill = region->fill;
  const double area = Area(region);
  std::vector<TRatContour*> pieces;
  ASSERT_TRUE(SplitAtNeck(g, region, P(10, 25), P(20, 25), pieces));
  CheckTree(g);
  ASSERT_EQ(pieces.size(), 2u);
  TRatContour* pocket = nullptr;
  for (TRatContour* c : pieces) {
    EXPECT_EQ(c->fill, fill);
    if (c != region) pocket = c;
  }
  ASSERT_NE(pocket, nullptr);
  EXPECT_DOUBLE_EQ(Area(pocket), 150.0);
  EXPECT_DOUBLE_EQ(Area(region) + Area(pocket), area);
  ASSERT_NE(pocket->parent, nullptr);
  EXPECT_TRUE(pocket->parent->IsHole());
  EXPECT_EQ(pocket->parent->parent, region);
}

// A cut that joins a region's closed outer boundary to a hole whose cycle is still open (as in
// the sweep, before its last link): the hole record goes, its island moves out beside the
// region, and the sides from the open cycle's start are a new open face with the region's fill.
TEST(StraightCutTest, AJoinWithAnOpenHoleMakesAnOpenFaceOfTheRegion) {
  TModel m;
  m.Add({Rect(0, 0, 30, 30), {{10, 10}, {10, 20}, {20, 20}, {20, 10}}});
  m.Add({Rect(13, 13, 17, 17)});
  TRatGraph& g = m.Build();
  TRatContour* region = nullptr;
  for (TRatContour* c : Regions(g))
    if (c->firstChild != nullptr && c->firstChild->IsHole() && (region == nullptr || Area(c) > Area(region)))
      region = c;
  ASSERT_NE(region, nullptr);
  TRatContour* hole = region->firstChild;
  ASSERT_EQ(hole->nextSibling, nullptr);
  TRatContour* island = hole->firstChild;
  ASSERT_NE(island, nullptr);
  TRatContour* around = region->parent;
  // Open the hole's cycle before its start side.
  TRatCutChain* const start = hole->startChain;
  const int startSide = hole->startSide;
  const TChainSideRef before = start->PrevOf(startSide);
  before.chain->side[before.side].next = nullptr;
  start->side[startSide].prev = nullptr;
  hole->kind = TRatContour::kOpenHole;
  // The cut runs from a vertex of the outer boundary below the hole up to a hole corner other
  // than the break's.
  TChainSideRef atOuter{}, atHole{};
  ForEachContourSide(region, [&](TRatCutChain* c, int s) {
    TExactPoint h;
    if (HeadVertexOf(*c, s, h) && CompareYX(h.ToRatPoint(), P(0, 10)) < 0) atOuter = {c, s};
  });
  for (const ADT::TRatPoint& corner : {P(10, 10), P(20, 10), P(20, 20), P(10, 20)}) {
    ForEachContourSide(hole, [&](TRatCutChain* c, int s) {
      TExactPoint h;
      if (atHole.chain == nullptr && !(TChainSideRef{c, s} == before) && c->side[s].next != nullptr &&
          HeadVertexOf(*c, s, h) && CompareYX(h.ToRatPoint(), corner) == 0)
        atHole = {c, s};
    });
  }
  ASSERT_NE(atOuter.chain, nullptr);
  ASSERT_NE(atHole.chain, nullptr);
  TExactPoint from, to;
  ASSERT_TRUE(HeadVertexOf(*atOuter.chain, atOuter.side, from));
  ASSERT_TRUE(HeadVertexOf(*atHole.chain, atHole.side, to));
  TChainPosition outA, outB;
  TRatCutChain* n = NewStraightChain(g, from.ToRatPoint(), to.ToRatPoint(), atOuter, atHole, &outA, &outB);
  ASSERT_NE(n, nullptr);
  TRatContour* face = start->Contour(startSide);
  ASSERT_NE(face, nullptr);
  EXPECT_NE(face, region);
  EXPECT_EQ(face->kind, TRatContour::kOpenOuter);
  EXPECT_EQ(face->fill, region->fill);
  EXPECT_EQ(face->parent, around);
  EXPECT_EQ(island->parent, around);
  EXPECT_EQ(n->Contour(0), face);
  EXPECT_EQ(n->Contour(1), face);
  for (TRatContour* k = region->firstChild; k != nullptr; k = k->nextSibling)
    EXPECT_NE(k->kind, TRatContour::kOpenHole);
}

// The end of a cut at point p of a region's boundary: the walk position whose tail vertex is p,
// or whose segment holds p strictly inside (then with p as its exact point).
bool CutEndAt(const TRatContour* region, const ADT::TRatPoint& p, bool vertexAsPoint, TCutEnd& end, TExactPoint& x) {
  bool found = false;
  ForEachRegionSide(region, [&](TRatCutChain* c, int s) {
    for (int j = FirstVertex(*c); !found && j < LastVertex(*c); ++j) {
      const TChainPosition q(c, s == 1 ? j : LastVertex(*c) - 1 - (j - FirstVertex(*c)), static_cast<std::uint8_t>(s));
      TVertexValue tv, hv;
      if (!q.TailVertex(&tv) || !q.HeadVertex(&hv)) continue;
      const ADT::TRatPoint t = tv.ToRatPoint(), h = hv.ToRatPoint();
      const bool atTail = CompareYX(t, p) == 0;
      if (!atTail && (CompareYX(h, p) == 0 || !OnSegment(t, h, p))) continue;
      end.hasPosition = true;
      end.position = q;
      end.x = nullptr;
      if (!atTail || vertexAsPoint) {
        x = ToExact(p);
        end.x = &x;
      }
      found = true;
    }
  });
  return found;
}

// Straight cuts by boundary positions on a region with a wavy left side: between exact points
// inside two chains (both split, the cut's two sides bound two faces of the old fill), from a
// vertex (attached where the boundary arrives there, no split), and from that vertex given as
// an exact point (the same: no split, no cut point made).
TEST(StraightCutTest, ConnectPointsSplitsAtPositionsAndKeepsTheFill) {
  struct TCase {
    ADT::TRatPoint a, b;
    bool vertexAsPoint;
    int newChains;
  };
  const TCase cases[] = {
      {P(2, 15, 2), P(20, 15, 2), false, 3},  // (1, 7.5) to (10, 7.5): two chains split
      // From the corner (2, 5), given as a vertex and as an exact point: the corner lies inside
      // a chain (chains run on through the input's vertices), so that chain is split as well.
      {P(2, 5), P(10, 5), false, 3},
      {P(2, 5), P(10, 5), true, 3},
  };
  for (const TCase& kase : cases) {
    SCOPED_TRACE(kase.newChains * 2 + (kase.vertexAsPoint ? 1 : 0));
    TModel m;
    m.Add({{{0, 0}, {10, 0}, {10, 20}, {0, 20}, {2, 15}, {0, 10}, {2, 5}}});
    TRatGraph& g = m.Build();
    const std::vector<TRatContour*> regions = Regions(g);
    ASSERT_EQ(regions.size(), 1u);
    TRatContour* region = regions[0];
    const TFill* fill = region->fill;
    const double area = Area(region);
    const std::int64_t chainsBefore = g.Chains().Count();
    TCutEnd ea, eb;
    TExactPoint xa, xb;
    ASSERT_TRUE(CutEndAt(region, kase.a, kase.vertexAsPoint, ea, xa));
    ASSERT_TRUE(CutEndAt(region, kase.b, kase.vertexAsPoint, eb, xb));
    ASSERT_TRUE(CanConnectStraight(region, kase.a, kase.b));
    TChainPosition oa, ob;
    TRatCutChain* n = ConnectPoints(g, kase.a, kase.b, ea, eb, &oa, &ob);
    ASSERT_NE(n, nullptr);
    CheckTree(g);
    EXPECT_EQ(n->InputPointCount(), 0);
    EXPECT_EQ(n->OriginCode(), 2);
    TVertexValue ta, tb;
    ASSERT_TRUE(oa.TailVertex(&ta) && ob.TailVertex(&tb));
    EXPECT_EQ(CompareYX(ta.ToRatPoint(), kase.a), 0);
    EXPECT_EQ(CompareYX(tb.ToRatPoint(), kase.b), 0);
    // Both cuts run along x: the directions away from each end, reduced to unit steps.
    TBigInt dx, dy;
    ASSERT_TRUE(oa.Direction(dx, dy));
    EXPECT_EQ(dx.ToDouble(), 1.0);
    EXPECT_EQ(dy.ToDouble(), 0.0);
    ASSERT_TRUE(ob.Direction(dx, dy));
    EXPECT_EQ(dx.ToDouble(), -1.0);
    EXPECT_EQ(dy.ToDouble(), 0.0);
    // Every boundary segment's direction is a positive multiple of head - tail.
    ForEachRegionSide(n->Contour(0), [&](TRatCutChain* c, int cs) {
      for (int j = FirstVertex(*c); j < LastVertex(*c); ++j) {
        const TChainPosition q(c, j, static_cast<std::uint8_t>(cs));
        TVertexValue qt, qh;
        TBigInt ex, ey;
        ASSERT_TRUE(q.TailVertex(&qt) && q.HeadVertex(&qh) && q.Direction(ex, ey));
        const ADT::TRatPoint t = qt.ToRatPoint(), h = qh.ToRatPoint();
        const ADT::TRatPoint ahead(TBigInt::Add(TBigInt::Multiply(t.X, TBigInt(1)), TBigInt::Multiply(ex, t.W)),
                                   TBigInt::Add(t.Y, TBigInt::Multiply(ey, t.W)), t.W);
        EXPECT_EQ(Orient(t, h, ahead), 0);
        EXPECT_TRUE(OnSegment(t, ahead, h) || OnSegment(t, h, ahead));
      }
    });
    EXPECT_EQ(g.Chains().Count(), chainsBefore + kase.newChains);
    EXPECT_EQ(Regions(g).size(), 2u);
    EXPECT_NE(n->Contour(0), n->Contour(1));
    EXPECT_EQ(n->Contour(0)->RegionFill(), fill);
    EXPECT_EQ(n->Contour(1)->RegionFill(), fill);
    EXPECT_NEAR(Area(n->Contour(0)) + Area(n->Contour(1)), area, 1e-9);
  }
}

// The insertion test of an unlinked straight chain between two corners of a square: it passes
// inside, fails when it leaves a corner outside the angle there, when an island's corner
// touches it, and when it runs along the boundary.
TEST(StraightCutTest, CanInsertChainChecksEndsSectorsAndCrossings) {
  struct TCase {
    bool island;
    ADT::TRatPoint a, b;
    bool ok;
  };
  const TCase cases[] = {
      {false, P(0, 0), P(10, 10), true},
      {true, P(0, 0), P(10, 10), false},   // the island's corner (5, 5) lies on it
      {false, P(0, 0), P(-5, -5), false},  // leaves (0, 0) out of the square
      {false, P(0, 0), P(10, 0), false},   // along the bottom side
  };
  for (const TCase& kase : cases) {
    SCOPED_TRACE(CompareYX(kase.b, P(0, 0)) * 10 + (kase.island ? 1 : 0));
    TModel m;
    m.Add({Rect(0, 0, 10, 10)});
    if (kase.island) m.Add({{{5, 5}, {7, 3}, {7, 5}}});
    TRatGraph& g = m.Build();
    TRatContour* sq = nullptr;
    for (TRatContour* c : Regions(g))
      if (c->fill != nullptr && c->fill->ElementCount() == 1 && (!kase.island || c->firstChild != nullptr)) sq = c;
    ASSERT_NE(sq, nullptr);
    // The sides of the square's boundary that end at a and at b (b only when it is a corner).
    auto arriving = [&](const ADT::TRatPoint& p) {
      TChainSideRef out;
      ForEachRegionSide(sq, [&](TRatCutChain* c, int s) {
        TExactPoint h;
        if (out.chain == nullptr && HeadVertexOf(*c, s, h) && CompareYX(h.ToRatPoint(), p) == 0) out = {c, s};
      });
      return out;
    };
    const TChainSideRef sa = arriving(kase.a), sb = arriving(kase.b);
    ASSERT_NE(sa.chain, nullptr);
    const std::int64_t before = g.Chains().Count();
    const bool aFirst = CompareYX(kase.a, kase.b) < 0;
    TRatCutChain* n = g.Chains().NewChainAtPoint(aFirst ? kase.a : kase.b, nullptr, 1, 2);
    n->SetEndPoint(aFirst ? &kase.b : &kase.a, nullptr, 0);
    EXPECT_EQ(CanInsertChain(n, aFirst ? sa : sb, aFirst ? sb : sa), kase.ok);
    // A chain already linked is refused.
    if (kase.ok) {
      ASSERT_TRUE(InsertChain(g, n, aFirst ? sa : sb, aFirst ? sb : sa));
      EXPECT_FALSE(CanInsertChain(n, aFirst ? sa : sb, aFirst ? sb : sa));
      CheckTree(g);
    } else {
      g.Chains().Destroy(n);
      EXPECT_EQ(g.Chains().Count(), before);
    }
  }
}

// The neck search at reflex corners: none in a rectangle; across the corridor of an hourglass
// (squared distance w^2, the points on opposite walls), nothing when w^2 > u^2 + 0.01; a tab
// whose boundary path is short one way only is a notch (mode 0) but a neck in mode 1; a
// rejected pair is never offered again.
TEST(NeckFinderTest, ReflexCornersWedgesNotchesAndRejectedPairs) {
  auto region = [](TModel& m, const Ring& ring) {
    m.Add({ring});
    TRatGraph& g = m.Build();
    const std::vector<TRatContour*> r = Regions(g);
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? nullptr : r[0];
  };
  TNeck neck;
  {
    TModel m;
    const TRatContour* rect = region(m, Rect(0, 0, 20, 3));
    ASSERT_NE(rect, nullptr);
    EXPECT_FALSE(FindNeckAtCorners(rect, 5, 0, {}, neck));
  }
  // Two squares of side 30 joined by a corridor 4 long and 2 wide: every path around a square
  // exceeds 20 times the width.
  const Ring hourglass = {{0, 0},   {30, 0},  {30, 14}, {34, 14}, {34, 0},  {64, 0},
                          {64, 30}, {34, 30}, {34, 16}, {30, 16}, {30, 30}, {0, 30}};
  {
    TModel m;
    const TRatContour* h = region(m, hourglass);
    ASSERT_NE(h, nullptr);
    for (int mode : {0, 1}) {
      ASSERT_TRUE(FindNeckAtCorners(h, 3, mode, {}, neck));
      const double dx = neck.a.X.ToDouble() / neck.a.W.ToDouble() - neck.b.X.ToDouble() / neck.b.W.ToDouble();
      const double dy = neck.a.Y.ToDouble() / neck.a.W.ToDouble() - neck.b.Y.ToDouble() / neck.b.W.ToDouble();
      EXPECT_DOUBLE_EQ(dx * dx + dy * dy, 4.0);
      EXPECT_DOUBLE_EQ(std::abs(dy), 2.0) << "across the corridor";
    }
    EXPECT_FALSE(FindNeckAtCorners(h, 1.9, 0, {}, neck));
    // A tolerance far beyond 32 bits when squared finds the same neck; an infinite one nothing.
    EXPECT_TRUE(FindNeckAtCorners(h, 1e6, 1, {}, neck));
    EXPECT_FALSE(FindNeckAtCorners(h, HUGE_VAL, 1, {}, neck));
    // Every pair it offers, rejected in turn: each new one differs from all before, and the
    // search ends.
    std::vector<TNeck> rejected;
    while (FindNeckAtCorners(h, 3, 0, rejected, neck)) {
      for (const TNeck& r : rejected)
        EXPECT_FALSE((CompareYX(r.a, neck.a) == 0 && CompareYX(r.b, neck.b) == 0) ||
                     (CompareYX(r.a, neck.b) == 0 && CompareYX(r.b, neck.a) == 0));
      rejected.push_back(neck);
      ASSERT_LT(rejected.size(), 50u);
    }
    EXPECT_EQ(rejected.size(), 2u);  // one at each end of the corridor (its two corners there)
  }
  {
    TModel m;
    const TRatContour* tab = region(m, {{0, 0}, {20, 0}, {20, 10}, {11, 10}, {11, 15}, {10, 15}, {10, 10}, {0, 10}});
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(FindNeckAtCorners(tab, 2, 0, {}, neck));
    ASSERT_TRUE(FindNeckAtCorners(tab, 2, 1, {}, neck));
    EXPECT_EQ(CompareYX(neck.a, P(11, 10)) == 0 || CompareYX(neck.a, P(10, 10)) == 0, true);
  }
}

TEST(NeckFinderTest, OfTwoEquallyNearPointsTheLaterInWalkOrderWins) {
  // The hourglass's corner (30,14) faces the corridor's far corner (30,16) on the outer contour
  // and, just as near, the corner (28,14) of a hole walked after it: the hole's point comes
  // first for that corner, the outer one only once the first pair is refused.
  TModel m;
  const Ring hourglass = {{0, 0},   {30, 0},  {30, 14}, {34, 14}, {34, 0},  {64, 0},
                          {64, 30}, {34, 30}, {34, 16}, {30, 16}, {30, 30}, {0, 30}};
  const Ring hole = {{25, 11}, {25, 14}, {28, 14}, {28, 11}};
  m.Add({hourglass, hole});
  TRatGraph& g = m.Build();
  // The hourglass region (the hole's inside is a region of its own).
  const TRatContour* region = nullptr;
  for (TRatContour* c : Regions(g))
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling)
      if (k->IsHole()) region = c;
  ASSERT_NE(region, nullptr);
  std::vector<ADT::TRatPoint> offered;  // second points offered for the corner (30,14)
  std::vector<TNeck> rejected;
  TNeck neck;
  while (FindNeckAtCorners(region, 3, 1, rejected, neck)) {
    if (CompareYX(neck.a, P(30, 14)) == 0) offered.push_back(neck.b);
    rejected.push_back(neck);
    ASSERT_LT(rejected.size(), 60u);
  }
  ASSERT_GE(offered.size(), 1u);
  EXPECT_EQ(CompareYX(offered[0], P(28, 14)), 0);
  // The outer point was offered too, from this corner or from its own.
  bool outer = false;
  for (const TNeck& n : rejected)
    outer = outer || (CompareYX(n.a, P(30, 14)) == 0 && CompareYX(n.b, P(30, 16)) == 0) ||
            (CompareYX(n.a, P(30, 16)) == 0 && CompareYX(n.b, P(30, 14)) == 0);
  EXPECT_TRUE(outer);
}

TEST(NeckFinderTest, BoundaryPathLengthsFromPositions) {
  TModel m;
  m.Add({Rect(0, 0, 20, 3)});
  TRatGraph& g = m.Build();
  const std::vector<TRatContour*> r = Regions(g);
  ASSERT_EQ(r.size(), 1u);
  // The boundary walk: its positions, tails and segment lengths (perimeter 46).
  std::vector<TChainPosition> pos;
  std::vector<TExactPoint> tails;
  std::vector<double> len;
  const TChainPosition start = TChainPosition::AtSideStart(r[0]->startChain, r[0]->startSide);
  for (TChainPosition p = start; pos.size() < 100;) {
    TVertexValue t, h;
    ASSERT_TRUE(p.TailVertex(&t));
    ASSERT_TRUE(p.HeadVertex(&h));
    pos.push_back(p);
    tails.push_back(ToExact(t.ToRatPoint()));
    len.push_back(VertexDistance(tails.back(), ToExact(h.ToRatPoint())));
    TChainPosition n;
    ASSERT_TRUE(p.Next(nullptr, nullptr, &n));
    if (n == start) break;
    p = n;
  }
  ASSERT_EQ(pos.size(), 4u);
  double perimeter = 0;
  for (double l : len) perimeter += l;
  ASSERT_DOUBLE_EQ(perimeter, 46);

  // One segment: from a quarter to three quarters of it covers half; backwards it is the rest
  // of the boundary.
  const TChainPosition& p0 = pos[0];
  const TExactPoint q1 = ToExact(p0.PointAt(TRational(TBigInt(1), TBigInt(4))));
  const TExactPoint q3 = ToExact(p0.PointAt(TRational(TBigInt(3), TBigInt(4))));
  EXPECT_TRUE(IsBoundaryPathLong(p0, &q1, p0, &q3, len[0] / 2));
  EXPECT_FALSE(IsBoundaryPathLong(p0, &q1, p0, &q3, len[0] / 2 + 0.01));
  EXPECT_TRUE(IsBoundaryPathLong(p0, nullptr, p0, nullptr, 0));
  EXPECT_TRUE(IsBoundaryPathLong(p0, &q3, p0, &q1, perimeter - len[0] / 2));
  EXPECT_FALSE(IsBoundaryPathLong(p0, &q3, p0, &q1, perimeter - len[0] / 2 + 0.01));
  // Tail to tail: the segments between; the far one reached at its tail adds nothing.
  EXPECT_TRUE(IsBoundaryPathLong(pos[0], nullptr, pos[3], nullptr, len[0] + len[1] + len[2]));
  EXPECT_FALSE(IsBoundaryPathLong(pos[0], nullptr, pos[3], nullptr, len[0] + len[1] + len[2] + 0.01));
  EXPECT_TRUE(IsBoundaryPathLong(pos[3], nullptr, pos[0], nullptr, len[3]));
  EXPECT_FALSE(IsBoundaryPathLong(pos[3], nullptr, pos[0], nullptr, len[3] + 0.01));
  // Into a point inside the far segment.
  const TExactPoint m2 = ToExact(pos[2].PointAt(TRational(TBigInt(1), TBigInt(2))));
  EXPECT_TRUE(IsBoundaryPathLong(pos[0], nullptr, pos[2], &m2, len[0] + len[1] + len[2] / 2));
  EXPECT_FALSE(IsBoundaryPathLong(pos[0], nullptr, pos[2], &m2, len[0] + len[1] + len[2] / 2 + 0.01));

  // Opposite corners: both ways 23. Neighbouring corners: one short side one way.
  for (double d : {0.5, 1.0, 1.2, 3.0}) {
    EXPECT_TRUE(HasLongPathsBothWays(pos[0], nullptr, pos[2], nullptr, d, 0)) << d;
    EXPECT_TRUE(HasLongPathsBothWays(pos[0], nullptr, pos[1], nullptr, d, 1)) << d;
  }
  const double shortWay = len[0], longWay = perimeter - len[0];
  const double between = (std::min(shortWay, longWay) + std::max(shortWay, longWay)) / 2 / 20;
  EXPECT_FALSE(HasLongPathsBothWays(pos[0], nullptr, pos[1], nullptr, between, 0));
  EXPECT_FALSE(HasLongPathsBothWays(pos[1], nullptr, pos[0], nullptr, between, 0));
  EXPECT_TRUE(HasLongPathsBothWays(pos[0], nullptr, pos[1], nullptr, between, 1));
  EXPECT_TRUE(HasLongPathsBothWays(pos[0], nullptr, pos[1], nullptr, longWay / 20 + 0.01, 0)) << "both short";
}

TEST(ThinFillsTest, DominantNeighbourNeedsTheWholeBox) {
  TModel m;
  m.Add({Rect(0, 0, 30, 30)});
  const auto* b = m.Add({Rect(10, 10, 20, 20)});
  m.Add({Rect(30, 0, 34, 30)});  // a strip between A and E, each along one side of its box
  m.Add({Rect(34, 0, 44, 30)});
  TRatGraph& g = m.Build();
  for (TRatContour* c : Regions(g)) {
    if (c->fill->ElementCount() == 2) {
      bool hasB = false;
      for (int i = 0; i < 2; ++i) hasB = hasB || c->fill->GetElement(i)->Attribute() == b;
      if (hasB) {
        const TFill* around = DominantNeighbourFill(c, 1.0);
        EXPECT_NE(around, nullptr);  // surrounded by A
        // A contour not yet given its kind is judged as a closed outer one; an open one has none.
        const std::uint8_t kind = c->kind;
        c->kind = 0;
        EXPECT_EQ(DominantNeighbourFill(c, 1.0), around);
        c->kind = TRatContour::kOpenOuter;
        EXPECT_EQ(DominantNeighbourFill(c, 1.0), nullptr);
        c->kind = kind;
      }
    }
  }
  for (TRatContour* c : Regions(g)) {
    std::int32_t box[4];
    if (IntegerBox(c, box) && box[0] == 30) {
      EXPECT_EQ(DominantNeighbourFill(c, 1.0), nullptr);
    }
  }
}

// Twice the area per fill of the map, in doubles.
std::map<const TFill*, double> AreaByFill(TRatGraph& g) {
  std::map<const TFill*, double> out;
  for (TRatContour* c : Regions(g)) out[c->fill] += Area(c);
  return out;
}

// An independent neck test: a vertex of a region's boundary closer than u to a segment of it
// that does not end at the vertex, with the midpoint of the shortest link inside the region
// (doubles; crossing count on the rings). On one ring the boundary paths both ways must both be
// at least, or both less than, 20 times the link: a notch of the boundary is no neck.
bool InsideRings(const std::vector<std::vector<std::pair<double, double>>>& rings, double x, double y) {
  bool in = false;
  for (const auto& r : rings)
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
      if ((r[i].second > y) != (r[j].second > y) &&
          x < (r[j].first - r[i].first) * (y - r[i].second) / (r[j].second - r[i].second) + r[i].first)
        in = !in;
  return in;
}

int CountNecks(TRatContour* region, double u) {
  std::vector<std::vector<std::pair<double, double>>> rings;
  std::vector<const TRatContour*> cs{region};
  for (const TRatContour* k = region->firstChild; k != nullptr; k = k->nextSibling)
    if (k->IsHole()) cs.push_back(k);
  for (const TRatContour* c : cs) {
    rings.emplace_back();
    for (const TExactPoint& p : ExactContourRing(c)) rings.back().emplace_back(p.XDouble(), p.YDouble());
  }
  int necks = 0;
  for (std::size_t ri = 0; ri < rings.size(); ++ri)
    for (std::size_t j = 0; j < rings[ri].size(); ++j)
      for (std::size_t rk = 0; rk < rings.size(); ++rk)
        for (std::size_t i = 0; i < rings[rk].size(); ++i) {
          const auto& v = rings[ri][j];
          const auto& r = rings[rk];
          const auto& a = r[i];
          const auto& b = r[(i + 1) % r.size()];
          if (a == v || b == v) continue;
          const double dx = b.first - a.first, dy = b.second - a.second;
          double t = ((v.first - a.first) * dx + (v.second - a.second) * dy) / (dx * dx + dy * dy);
          t = std::clamp(t, 0.0, 1.0);
          const double nx = a.first + t * dx, ny = a.second + t * dy;
          const double d = std::hypot(v.first - nx, v.second - ny);
          if (d >= u - 1e-9 || d < 1e-9) continue;
          // On one ring, a pair whose boundary path is shorter than 20 times its distance one way
          // only is a notch of the boundary, not a neck.
          if (ri == rk) {
            auto edge = [&](std::size_t k) {
              const auto& p0 = r[k % r.size()];
              const auto& p1 = r[(k + 1) % r.size()];
              return std::hypot(p1.first - p0.first, p1.second - p0.second);
            };
            double perimeter = 0, forward = 0;
            for (std::size_t k = 0; k < r.size(); ++k) perimeter += edge(k);
            for (std::size_t k = j; k % r.size() != i; ++k) forward += edge(k);
            forward += t * edge(i);
            if ((forward < 20 * d) != (perimeter - forward < 20 * d)) continue;
          }
          // The link must run through the region, not along its boundary.
          const double mx = (v.first + nx) / 2, my = (v.second + ny) / 2;
          bool onBoundary = false;
          for (const auto& q : rings)
            for (std::size_t k = 0; k < q.size() && !onBoundary; ++k) {
              const auto& c0 = q[k];
              const auto& c1 = q[(k + 1) % q.size()];
              const double ex = c1.first - c0.first, ey = c1.second - c0.second;
              const double s =
                  std::clamp(((mx - c0.first) * ex + (my - c0.second) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
              onBoundary = std::hypot(mx - c0.first - s * ex, my - c0.second - s * ey) < 1e-9;
            }
          if (!onBoundary && InsideRings(rings, mx, my)) ++necks;
        }
  return necks;
}

TEST(ThinPartsTest, SeededStripsVanishIntoTheirNeighbours) {
  std::mt19937 rng(46);
  const double u = 3;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    TModel m;
    m.Add({Rect(0, 0, 100, 100)});
    std::uniform_int_distribution<int> pos(5, 80), len(10, 60), thin(1, 2), wide(8, 15);
    for (int k = 0; k < 3; ++k) {
      const int x = pos(rng), y = pos(rng), l = len(rng), w = k == 2 ? wide(rng) : thin(rng);
      if (k % 2 == 0)
        m.Add({Rect(x, y, x + l, y + w)});
      else
        m.Add({Rect(x, y, x + w, y + l)});
    }
    TRatGraph& g = m.Build();
    const auto before = AreaByFill(g);
    double perimeter = 0;
    for (TRatContour* c : Regions(g)) perimeter += Perimeter(c);
    TThinPartOptions o;
    o.tolerance = u;
    o.mode = 2;
    RemoveThinParts(g, o);
    CheckTree(g);
    const auto after = AreaByFill(g);
    double change = 0;
    for (const auto& [f, a] : after) {
      EXPECT_TRUE(before.count(f) == 1 || f == g.Root()->fill) << "a fill no region had";
      change += std::abs(a - (before.count(f) != 0 ? before.at(f) : 0.0));
    }
    for (const auto& [f, a] : before)
      if (after.count(f) == 0) change += a;
    EXPECT_LE(change, u * perimeter);
    for (TRatContour* c : Regions(g)) {
      EXPECT_GT(Area(c), u * u);
      if (Area(c) <= u * u && std::getenv("THIN_DEBUG") != nullptr) {
        for (const TExactPoint& p : ExactContourRing(c)) std::printf("(%g,%g) ", p.XDouble(), p.YDouble());
        std::printf(" small\n");
      }
      EXPECT_EQ(CountNecks(c, u), 0) << "a neck narrower than u is left";
      if (CountNecks(c, u) != 0 && std::getenv("THIN_DEBUG") != nullptr) {
        for (const TExactPoint& p : ExactContourRing(c)) std::printf("(%g,%g) ", p.XDouble(), p.YDouble());
        for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
          std::printf(" | hole ");
          for (const TExactPoint& p : ExactContourRing(k)) std::printf("(%g,%g) ", p.XDouble(), p.YDouble());
        }
        std::printf("\n");
      }
    }
  }
}

// The gap width a merge records: ceil(w) for w >= 0 (0 at w = 0), none at all for a negative w;
// merging the root contour records it on its holes only, never on the frame around the map.
TEST(ThinFillsTest, MergeGapWidthsAndTheRootWalksOnlyItsHoles) {
  TModel m;
  m.Add({Rect(0, 0, 10, 10)});
  m.Add({Rect(20, 0, 30, 10)});
  TRatGraph& g = m.Build();
  TRatContour* r = Regions(g).at(0);
  auto gaps = [&](const TRatContour* c) {
    std::set<int> out;
    ForEachRegionSide(c, [&](TRatCutChain* k, int side) { out.insert(k->side[side].gap); });
    return out;
  };
  ForEachRegionSide(r, [&](TRatCutChain* k, int side) { k->side[side].gap = 7; });
  MergeRegionIntoFill(g, r, r->fill, -1, nullptr);
  EXPECT_EQ(gaps(r), std::set<int>{7});
  MergeRegionIntoFill(g, r, r->fill, 0, nullptr);
  EXPECT_EQ(gaps(r), std::set<int>{0});
  MergeRegionIntoFill(g, r, r->fill, 2.2, nullptr);
  EXPECT_EQ(gaps(r), std::set<int>{3});
  // The root: its holes' sides take the width, the frame chains keep theirs.
  std::vector<std::pair<TRatCutChain*, int>> frame;
  for (TRatCutChain* k = g.Chains().Head(); k != nullptr; k = k->next)
    for (int side = 0; side < 2; ++side)
      if (k->Contour(side) == g.Root()) frame.push_back({k, side});
  for (TRatCutChain* k : {&g.LowerSentinel(), &g.UpperSentinel()})
    for (int side = 0; side < 2; ++side) frame.push_back({k, side});
  for (auto& [k, side] : frame) k->side[side].gap = 9;
  MergeRegionIntoFill(g, g.Root(), g.Root()->fill, 4, nullptr);
  for (auto& [k, side] : frame) EXPECT_EQ(k->side[side].gap, 9);
  int holeSides = 0;
  for (const TRatContour* h = g.Root()->firstChild; h != nullptr; h = h->nextSibling)
    if (h->IsHole())
      ForEachContourSide(h, [&](TRatCutChain* k, int side) {
        EXPECT_EQ(k->side[side].gap, 4);
        ++holeSides;
      });
  EXPECT_GT(holeSides, 0);
  CheckTree(g);
}

// Merging takes out every chain between the region and a neighbour of the target fill, a chain
// that bounds no fill of its own (origin code 1) as well; the chains to other fills stay.
TEST(ThinFillsTest, MergeRemovesEveryChainToTheTargetFill) {
  TModel m;
  const auto* a = m.Add({Rect(0, 0, 10, 10)});
  const auto* b = m.Add({Rect(10, 0, 20, 10)});
  m.Add({Rect(0, 10, 20, 12)});
  TRatGraph& g = m.Build();
  TRatContour *ra = nullptr, *rb = nullptr;
  for (TRatContour* k : Regions(g)) {
    if (k->fill->ElementCount() != 1) continue;
    if (k->fill->GetElement(0)->Attribute() == a) ra = k;
    if (k->fill->GetElement(0)->Attribute() == b) rb = k;
  }
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  const TFill* fa = ra->fill;
  // Every chain between the two squares is marked as bounding no fill.
  int shared = 0, before = 0;
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next, ++before) {
    if (c->Fill(0) == c->Fill(1) || (c->Fill(0) != fa && c->Fill(1) != fa)) continue;
    if (c->Fill(0) != rb->fill && c->Fill(1) != rb->fill) continue;
    c->flags = (c->flags & ~(3u << 7)) | (1u << 7);
    ++shared;
  }
  ASSERT_GT(shared, 0);
  EXPECT_TRUE(MergeRegionIntoFill(g, rb, fa, -1, nullptr));
  int after = 0;
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next, ++after) EXPECT_NE(c->Fill(0), c->Fill(1));
  EXPECT_EQ(after, before - shared);
  CheckTree(g);
}

// A thin rectangle between A above and B below with short ends of C: four runs, the long pair
// wins and the chosen side's one fill is returned.
TEST(ThinFillsTest, FourRunsChooseALongSide) {
  TModel m;
  const auto* a = m.Add({Rect(0, 10, 50, 20)});
  const auto* b = m.Add({Rect(0, 0, 50, 9)});
  const auto* c = m.Add({Rect(-5, 0, 0, 20), Rect(50, 0, 55, 20)});
  const auto* s = m.Add({Rect(0, 9, 50, 10)});
  TRatGraph& g = m.Build();
  TRatContour* strip = nullptr;
  for (TRatContour* k : Regions(g))
    if (k->fill->ElementCount() == 1 && k->fill->GetElement(0)->Attribute() == s) strip = k;
  ASSERT_NE(strip, nullptr);
  const TFill* chosen = ThinPartFill(strip, 3);
  ASSERT_NE(chosen, nullptr);
  ASSERT_EQ(chosen->ElementCount(), 1);
  const TElementAttribute* side = chosen->GetElement(0)->Attribute();
  EXPECT_TRUE(side == a || side == b);
  EXPECT_NE(side, c);
}

// A strip of a background between A above and B below, as long on both sides: the input order
// decides between the long sides, whichever of A and B is added first, so that the pick moves
// with the stacking order and not with the walk.
TEST(ThinFillsTest, InputOrderDecidesBetweenTheLongSides) {
  for (const bool aFirst : {true, false}) {
    TModel m;
    m.Add({Rect(0, 9, 50, 10)});
    const TElementAttribute* a = nullptr;
    const TElementAttribute* b = nullptr;
    if (aFirst) {
      a = m.Add({Rect(0, 10, 50, 20)});
      b = m.Add({Rect(0, 0, 50, 9)});
    } else {
      b = m.Add({Rect(0, 0, 50, 9)});
      a = m.Add({Rect(0, 10, 50, 20)});
    }
    TRatGraph& g = m.Build();
    TRatContour* strip = nullptr;
    for (TRatContour* k : Regions(g))
      if (k->fill->ElementCount() == 1 && k->fill->GetElement(0)->Attribute() != a &&
          k->fill->GetElement(0)->Attribute() != b)
        strip = k;
    ASSERT_NE(strip, nullptr);
    const TFill* chosen = ThinPartFill(strip, 3);
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(chosen->ElementCount(), 1);
    // The side whose path is the later in the overlap order is taken: the first added.
    EXPECT_EQ(chosen->GetElement(0)->Attribute(), aFirst ? a : b) << (aFirst ? "A added first" : "B added first");
  }
}

// A fill named by its elements' attributes, so that two builds of one stack compare.
std::vector<const TElementAttribute*> FillKey(const TFill* f) {
  std::vector<const TElementAttribute*> k;
  if (f != nullptr)
    for (int e = 0; e < f->ElementCount(); ++e) k.push_back(f->GetElement(e)->Attribute());
  std::sort(k.begin(), k.end());
  return k;
}

// Seeded layouts built with thin-part removal at 3 units in the sweep, as the graphics kernel
// asks for it, in modes 1 and 0, on the exact map and on the integer map: no region keeps a
// neck narrower than u (mode 0; in mode 1 only regions whose thin parts have a fill of their
// own are touched, so there the check is on the area and the fills), the area per fill moves
// by at most u times the perimeter of the regions built without removal, and every fill left
// was there before.
TEST(ThinPartsTest, SeededBuildsAtThreeUnitsLeaveNoNeckAndMoveLittleArea) {
  const double u = 3;
  for (const int mode : {1, 0})
    for (const bool exact : {true, false}) {
      std::mt19937 rng(4633 + mode);
      for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " exact " << exact << " round " << round);
        TModel m;
        m.Add({Rect(0, 0, 100, 100)});
        std::uniform_int_distribution<int> pos(5, 80), len(10, 60), thin(1, 2), wide(8, 15);
        for (int k = 0; k < 3; ++k) {
          const int x = pos(rng), y = pos(rng), l = len(rng), w = k == 2 ? wide(rng) : thin(rng);
          if (k % 2 == 0)
            m.Add({Rect(x, y, x + l, y + w)});
          else
            m.Add({Rect(x, y, x + w, y + l)});
        }
        TGraphOptions plainOptions;
        plainOptions.keepRational = exact;
        plainOptions.mode = 0;
        TGraphOptions thinOptions = plainOptions;
        thinOptions.limit = u;
        thinOptions.limitEnabled = mode;
        TGraph plain(m.stack, &plainOptions), thinned(m.stack, &thinOptions);
        TRatGraph& before = *const_cast<TRatGraph*>(plain.Map());
        TRatGraph& after = *const_cast<TRatGraph*>(thinned.Map());
        CheckTree(after);
        std::map<std::vector<const TElementAttribute*>, double> areaBefore, areaAfter;
        double perimeter = 0;
        for (TRatContour* c : Regions(before)) {
          areaBefore[FillKey(c->fill)] += Area(c);
          perimeter += Perimeter(c);
        }
        for (TRatContour* c : Regions(after)) {
          areaAfter[FillKey(c->fill)] += Area(c);
          EXPECT_EQ(areaBefore.count(FillKey(c->fill)), 1u) << "a fill no region had";
          if (mode != 1) {
            EXPECT_EQ(CountNecks(c, u), 0) << "a neck narrower than u is left";
          }
        }
        double change = 0;
        for (const auto& [k, a] : areaAfter)
          change += std::abs(a - (areaBefore.count(k) != 0 ? areaBefore.at(k) : 0.0));
        for (const auto& [k, a] : areaBefore)
          if (areaAfter.count(k) == 0) change += a;
        EXPECT_LE(change, u * perimeter);
      }
    }
}

TEST(ThinPartsTest, ANarrowCorridorIsCutOutOfADumbbell) {
  TModel m;
  m.Add({{{0, 0},
          {20, 0},
          {20, 9},
          {40, 9},
          {40, 0},
          {60, 0},
          {60, 20},
          {40, 20},
          {40, 11},
          {20, 11},
          {20, 20},
          {0, 20}}});
  TRatGraph& g = m.Build();
  const TFill* a = Regions(g).at(0)->fill;
  TThinPartOptions o;
  o.tolerance = 3;
  o.mode = 2;
  RemoveThinParts(g, o);
  CheckTree(g);
  const std::vector<TRatContour*> left = Regions(g);
  ASSERT_EQ(left.size(), 2u);
  for (TRatContour* c : left) {
    EXPECT_EQ(c->fill, a);
    EXPECT_EQ(CountNecks(c, 3), 0);
    EXPECT_NEAR(Area(c), 400, 3 * 30);
  }
}

// Two notches whose tips face each other 2 apart: a neck under u = 3, but the region widens at
// once on both sides of it, so the neck cut finds no strip to cut. The pair is given up and the
// region stays one piece, with its area and fill.
TEST(ThinPartsTest, ANeckWithoutAStripOnEitherSideLeavesTheRegionWhole) {
  TModel m;
  m.Add({{{0, 0}, {8, 0}, {10, 9}, {12, 0}, {20, 0}, {20, 20}, {12, 20}, {10, 11}, {8, 20}, {0, 20}}});
  TRatGraph& g = m.Build();
  ASSERT_EQ(Regions(g).size(), 1u);
  TRatContour* r = Regions(g).at(0);
  const TFill* a = r->fill;
  const double area = Area(r);
  ASSERT_GE(CountNecks(r, 3), 1);
  for (int mode : {0, 2}) {
    TThinPartOptions o;
    o.tolerance = 3;
    o.mode = mode;
    EXPECT_FALSE(RemoveThinParts(g, Regions(g).at(0), o, nullptr)) << mode;
    CheckTree(g);
    const std::vector<TRatContour*> left = Regions(g);
    ASSERT_EQ(left.size(), 1u) << mode;
    EXPECT_EQ(left[0]->fill, a);
    EXPECT_DOUBLE_EQ(Area(left[0]), area);
  }
}

// A thin convex piece the box strip test cannot cut (a flat rhombus: its box is 80 by 4 and no
// two neighbouring extremes lie within the limit) stays as it is: it is not merged whole into
// the fill around it.
TEST(ThinPartsTest, AThinConvexPieceTheStripTestCannotCutStays) {
  TModel m;
  m.Add({Rect(-20, -20, 100, 20)});
  m.Add({{{0, 0}, {40, -2}, {80, 0}, {40, 2}}});
  TRatGraph& g = m.Build();
  TRatContour* rhombus = nullptr;
  for (TRatContour* c : Regions(g))
    if (std::abs(Area(c) - 160) < 1e-9) rhombus = c;
  ASSERT_NE(rhombus, nullptr);
  const TFill* own = rhombus->fill;
  ASSERT_NE(DominantNeighbourFill(rhombus, 3), nullptr);
  ASSERT_NE(DominantNeighbourFill(rhombus, 3), own);
  TThinPartOptions o;
  o.tolerance = 3;
  o.mode = 2;
  RemoveThinParts(g, o);
  CheckTree(g);
  int found = 0;
  for (TRatContour* c : Regions(g))
    if (std::abs(Area(c) - 160) < 1e-9 && c->fill == own) ++found;
  EXPECT_EQ(found, 1);
}

// A nub 1 wide and 2 tall on the side of a wide rectangle: its boundary path round the nub is
// shorter than 20 times its width, the path the other way round is not, so it is a notch of the
// boundary and no neck (one side short, one long). The region keeps its shape and its fill.
TEST(ThinPartsTest, ANotchOfTheBoundaryIsNoNeck) {
  TModel m;
  m.Add({Rect(0, 60, 50, 90)});
  m.Add({{{8, 70}, {36, 70}, {36, 79}, {8, 79}, {8, 72}, {7, 72}, {7, 70}}});
  TRatGraph& g = m.Build();
  TRatContour* r = nullptr;
  for (TRatContour* c : Regions(g))
    if (std::abs(Area(c) - 254) < 1e-9) r = c;
  ASSERT_NE(r, nullptr);
  const TFill* own = r->fill;
  for (int mode : {0, 2}) {
    TThinPartOptions o;
    o.tolerance = 3;
    o.mode = mode;
    RemoveThinParts(g, o);
    CheckTree(g);
    int found = 0;
    for (TRatContour* c : Regions(g))
      if (c->fill == own) {
        EXPECT_DOUBLE_EQ(Area(c), 254) << mode;
        ++found;
      }
    EXPECT_EQ(found, 1) << mode;
  }
}

// The universe region is never examined: its area counts only its holes, so it would pass for
// a thin part and take the fill of the one square inside it.
TEST(ThinPartsTest, TheUniverseRegionKeepsItsFill) {
  TModel m;
  m.Add({Rect(0, 0, 2, 2)});
  TRatGraph& g = m.Build();
  const TFill* universe = g.Root()->fill;
  const std::vector<TRatContour*> before = Regions(g);
  ASSERT_EQ(before.size(), 1u);
  const TFill* square = before[0]->fill;
  for (int mode : {0, 1, 2}) {
    TThinPartOptions o;
    o.tolerance = 3;
    o.mode = mode;
    RemoveThinParts(g, g.Root(), o, nullptr);
    EXPECT_EQ(g.Root()->fill, universe) << mode;
    CheckTree(g);
  }
  EXPECT_NE(square, universe);
}

TEST(ThinPartsTest, TheGraphRemovesThinPartsOfTheIntegerMapOnTheGrid) {
  TTransparentElementAttribute attr;
  Input::TStack stack;
  pmtest::AddRings(
      stack.GetRoot()->NewPathElement(&attr, true),
      {{{0, 0}, {20, 0}, {20, 9}, {40, 9}, {40, 0}, {60, 0}, {60, 20}, {40, 20}, {40, 11}, {20, 11}, {20, 20}, {0, 20}},
       Rect(70, 0, 71, 30)});
  TGraphOptions o;
  o.limit = 3;
  o.limitEnabled = 2;
  TGraph g(stack, &o);
  ASSERT_NE(g.IntGraph(), nullptr);
  EXPECT_TRUE(IsIntegerGraph(*g.IntGraph()));
  EXPECT_EQ(g.CountRegions(), 3);  // the universe and the two squares; corridor and strip gone
  TGraph plain(stack);
  EXPECT_EQ(plain.CountRegions(), 3);  // the dumbbell (one region) and the strip
  // The same when the integer map follows the exact map's chains.
  o.roundAlongMap = true;
  TGraph along(stack, &o);
  ASSERT_NE(along.IntGraph(), nullptr);
  EXPECT_TRUE(IsIntegerGraph(*along.IntGraph()));
  EXPECT_EQ(along.CountRegions(), 3);
}

// The graph's limit is the thin-part tolerance and its enabled value the thin-part mode (0 by
// default): a positive limit takes the thin parts out in either mode, as a merge distance does.
TEST(ThinPartsTest, TheGraphsLimitIsTheThinPartTolerance) {
  TTransparentElementAttribute attr;
  Input::TStack stack;
  pmtest::AddRings(stack.GetRoot()->NewPathElement(&attr, true), {Rect(0, 0, 20, 20), Rect(30, 0, 31, 30)});
  const TGraphOptions defaults;
  EXPECT_EQ(defaults.limitEnabled, 0);
  EXPECT_EQ(defaults.limit, 0.0);
  TGraph plain(stack);
  EXPECT_EQ(plain.CountRegions(), 3);  // the universe, the square and the strip
  for (const std::int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TGraphOptions o;
    o.limit = 3;
    o.limitEnabled = mode;
    TGraph g(stack, &o);
    EXPECT_EQ(g.CountRegions(), 2);  // the strip, one unit wide, is gone
    o.limit = 0.5;
    TGraph narrow(stack, &o);
    EXPECT_EQ(narrow.CountRegions(), 3);
  }
}

// In mode 1 a region whose thin parts would take its own fill merges into that fill with gap
// width 0: the chains to neighbours of that fill go (to the freed list) and no fill changes.
TEST(ThinPartsTest, ModeOneMergesARegionIntoItsOwnChosenFillAtGapZero) {
  TModel m;
  m.Add({Rect(0, 10, 50, 20)});
  m.Add({Rect(0, 0, 50, 9)});
  const auto* s = m.Add({Rect(0, 9, 50, 10)});
  TRatGraph& g = m.Build();
  TRatContour* strip = nullptr;
  for (TRatContour* c : Regions(g))
    if (c->fill->ElementCount() == 1 && c->fill->GetElement(0)->Attribute() == s) strip = c;
  ASSERT_NE(strip, nullptr);
  const TFill* chosen = ThinPartFill(strip, 3);
  ASSERT_NE(chosen, nullptr);
  // The strip as it would be had its chosen fill been its own from the start.
  strip->fill = chosen;
  ASSERT_EQ(ThinPartFill(strip, 3), chosen);
  TThinPartOptions o;
  o.tolerance = 3;
  o.mode = 1;
  std::vector<TRatCutChain*> freed;
  EXPECT_FALSE(RemoveThinParts(g, strip, o, &freed));
  EXPECT_FALSE(freed.empty());
  for (TRatCutChain* c : freed) {
    EXPECT_EQ(c->Fill(0), c->Fill(1));
    g.Chains().Pool().Delete(c);
  }
  CheckTree(g);
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next)
    for (int side = 0; side < 2; ++side)
      if (c->Contour(side) != nullptr && c->Contour(side)->RegionContour()->fill == chosen) {
        EXPECT_EQ(c->side[side].gap, 0);
      }
}

TEST(ThinPartsTest, ModeOneGivesAStripBetweenTwoFillsTheFillOfALongSide) {
  TModel m;
  const auto* a = m.Add({Rect(0, 10, 50, 20)});
  const auto* b = m.Add({Rect(0, 0, 50, 9)});
  const auto* s = m.Add({Rect(0, 9, 50, 10)});  // width 1 between A above and B below
  TRatGraph& g = m.Build();
  TRatContour* strip = nullptr;
  for (TRatContour* c : Regions(g))
    if (c->fill->ElementCount() == 1 && c->fill->GetElement(0)->Attribute() == s) strip = c;
  ASSERT_NE(strip, nullptr);
  const TFill* chosen = ThinPartFill(strip, 3);
  ASSERT_NE(chosen, nullptr);
  ASSERT_EQ(chosen->ElementCount(), 1);
  const TElementAttribute* side = chosen->GetElement(0)->Attribute();
  EXPECT_TRUE(side == a || side == b);
  TThinPartOptions o;
  o.tolerance = 3;
  o.mode = 1;
  RemoveThinParts(g, o);
  CheckTree(g);
  const std::vector<TRatContour*> left = Regions(g);
  EXPECT_EQ(left.size(), 2u);
  for (TRatContour* c : left) EXPECT_NE(c->fill->GetElement(0)->Attribute(), s);
  double chosenArea = 0;
  for (TRatContour* c : left)
    if (c->fill == chosen) chosenArea = Area(c);
  EXPECT_DOUBLE_EQ(chosenArea, side == a ? 550.0 : 500.0);
}

TEST(ThinPartsTest, ToleranceZeroChangesNothingAndModeOneUsesOneFill) {
  TModel m;
  m.Add({Rect(0, 0, 50, 50)});
  m.Add({Rect(50, 10, 51, 40)});  // a strip of width 1 along the square's right side
  TRatGraph& g = m.Build();
  const std::int32_t chains = g.Chains().Count();
  TThinPartOptions zero;
  RemoveThinParts(g, zero);
  EXPECT_EQ(g.Chains().Count(), chains);
  TThinPartOptions o;
  o.tolerance = 3;
  o.mode = 2;
  RemoveThinParts(g, o);
  EXPECT_EQ(Regions(g).size(), 1u);
  CheckTree(g);
}

}  // namespace

namespace {

// The sweep that removes thin parts in mode 1 opens a chain at every new slot, also between
// equal fills, so the removal sees each face of a region; without thin parts, or in another
// mode, chains are opened at boundaries only. The map comes out the same either way once the
// clean-up has taken the chains between equal fills out again.
TEST(ThinPartsTest, ModeOneSweepsEveryFaceOtherSweepsBoundariesOnly) {
  Input::TStack stack;
  TSimpleElementAttribute attr(false);
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  p->SetWindingRule(11);  // the overlaps are inside, with the square's fill
  pmtest::AddRings(p, {Rect(0, 0, 50, 50), Rect(10, 49, 40, 51), Rect(20, 10, 21, 40)});
  struct TCase {
    double tolerance;
    std::int32_t mode;
    bool exact, alongMap, boundariesOnly;
  };
  for (const TCase& c :
       {TCase{3, 1, true, true, false}, TCase{3, 2, true, true, true}, TCase{0, 1, true, true, true},
        TCase{3, 1, false, false, false}, TCase{3, 2, false, false, true}, TCase{3, 1, false, true, true}}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance << " mode " << c.mode << " exact " << c.exact
                                    << " along " << c.alongMap);
    TGraphOptions o;
    o.limit = c.tolerance;
    o.limitEnabled = c.mode;
    o.roundAlongMap = c.alongMap;
    auto* pool = new TMultiFillPool(0);
    pool->AddRef();
    {
      TGraphBuilder b(o, stack.Store(), pool);
      TRatGraph* g = c.exact ? b.BuildRatGraph() : b.BuildIntGraph();
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(b.SweptBoundariesOnly(), c.boundariesOnly);
      CheckTree(*g);
      // One region: the square with the strip above it; no chain left between equal fills.
      EXPECT_EQ(Regions(*g).size(), 1u);
      for (TRatCutChain* k = g->Chains().Head(); k != nullptr; k = k->next) EXPECT_NE(k->Fill(0), k->Fill(1));
      delete g;
    }
    pool->Release();
  }
}

}  // namespace
