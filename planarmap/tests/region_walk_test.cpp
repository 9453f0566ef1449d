// The graph object's full construction (kinds, a handed-in chain list, the comparator's start),
// the chain walker with its bands, and the region boundary and vertex walks on built maps, in
// contour mode against box mode and against the regions' own cycles.
#include "graph/RegionWalk.h"
#include "support.h"

#include <ADT/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace GeoMapper;
using ADT::TIntPoint;

TEST(GraphConstructionTest, KindsChainListsAndComparatorStart) {
  Input::TStackStore store;
  const TIntPoint* upper = store.UpperFrame().points;
  struct TRow {
    std::int32_t kind;
    bool handIn;
    int point;  // index in the upper frame chain of the comparator's start
  };
  for (const TRow& r : {TRow{1, false, 1}, TRow{1, true, 1}, TRow{2, false, 1}, TRow{2, true, 2}}) {
    SCOPED_TRACE(r.kind * 10 + r.handIn);
    TCutChainList* list = r.handIn ? new TCutChainList : nullptr;
    TRatGraph g(store, list, nullptr, r.kind);
    if (r.handIn) {
      EXPECT_EQ(&g.Chains(), list);  // the graph owns it from here
    }
    EXPECT_EQ(g.Kind(), r.kind);
    EXPECT_EQ(g.Chains().Count(), 0);
    EXPECT_EQ(g.Root()->kind, TRatContour::kOpenOuter);
    EXPECT_EQ(g.Root()->flags & 1u, 1u);
    EXPECT_EQ(g.LowerSentinel().startValue, 1);
    EXPECT_EQ(g.UpperSentinel().endValue, 2);
    EXPECT_EQ(g.lowerStart, 1);
    EXPECT_EQ(g.upperStart, 2);
    ASSERT_TRUE(g.Comparator().HasPoint());
    EXPECT_EQ(g.Comparator().Point(), TExactPoint::FromInt(upper[r.point]));
    EXPECT_EQ(g.Comparator().Offset(), 1);
    // A chain of the handed-in list is freed with the graph.
    g.Chains().NewChain();
  }
  EXPECT_THROW(TRatGraph(store, nullptr, nullptr, 3), ADT::TException);
}

// A chain of input points at y = 0, 2, 4, 6, 8 walked with bands.
TEST(ChainWalkerTest, BandsOfTheCursorAndOfTheSegments) {
  std::vector<TIntPoint> pts{{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}};
  Input::TPointChain pc;
  pc.points = pts.data();
  pc.count = 5;
  TRatCutChain chain;
  chain.pointChain = &pc;
  chain.first = 0;
  chain.last = 4;
  chain.SetCutKind(2);
  chain.cutPoints = 0;
  TChainWalker w;
  w.chain = &chain;
  auto ys = [&] {
    std::vector<int> out;
    if (!w.Restart()) return out;
    do out.push_back(w.vertex.ip.y);
    while (w.Advance());
    return out;
  };
  EXPECT_EQ(ys(), (std::vector<int>{0, 2, 4, 6, 8}));
  w.direction = 0;
  EXPECT_EQ(ys(), (std::vector<int>{8, 6, 4, 2, 0}));
  w.direction = 1;
  w.windowed = 1;
  w.cursorMinY = 3;
  w.cursorMaxY = 5;
  EXPECT_EQ(ys(), (std::vector<int>{2, 4, 6}));  // one vertex beyond the band at each end
  w.segmentMinY = 3;
  w.segmentMaxY = 5;
  TVertexValue a, b, c;
  a.ip = {0, 0};
  b.ip = {0, 2};
  c.ip = {0, 4};
  EXPECT_FALSE(w.KeepsSegment(a, b));  // wholly below
  EXPECT_TRUE(w.KeepsSegment(b, c));
  // An exact vertex at y = 5/2 is below 3, at y = 11/2 above 5.
  TVertexValue low, high;
  low.isInteger = high.isInteger = false;
  low.rp = ADT::TRatPoint(ADT::TBigInt(0), ADT::TBigInt(-5), ADT::TBigInt(-2));
  high.rp = ADT::TRatPoint(ADT::TBigInt(0), ADT::TBigInt(11), ADT::TBigInt(2));
  EXPECT_FALSE(w.KeepsSegment(a, low));
  EXPECT_TRUE(w.KeepsSegment(low, high));
  TVertexValue top;
  top.ip = {0, 8};
  EXPECT_FALSE(w.KeepsSegment(high, top));
  w.windowed = 0;
  EXPECT_TRUE(w.KeepsSegment(a, b));
}

using TSides = std::vector<std::pair<const TRatCutChain*, int>>;

TSides Walk(TRegionBoundaryWalk& w) {
  TSides out;
  const TRatCutChain* c = nullptr;
  int s = 0;
  while (w.Step(c, s)) out.emplace_back(c, s);
  return out;
}

// The sides of a contour's cycle, followed by next links.
TSides Cycle(const TRatContour* k) {
  TSides out;
  const TRatCutChain* c = k->startChain;
  int s = k->startSide;
  do {
    out.emplace_back(c, s);
    const int ns = c->NextSide(s);
    c = c->side[s].next;
    s = ns;
  } while (c != nullptr && !(c == k->startChain && s == k->startSide));
  return out;
}

struct TSquareWithHole {
  Input::TStack stack;
  TSimpleElementAttribute attribute{false};
  TGraph graph;
  static Input::TStack& Fill(Input::TStack& stack, TSimpleElementAttribute& attribute) {
    Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
    path->SetWindingRule(11);
    pmtest::AddRings(path, {{{0, 0}, {40, 0}, {40, 40}, {0, 40}}, {{10, 10}, {10, 30}, {30, 30}, {30, 10}}});
    return stack;
  }
  TSquareWithHole() : graph(Fill(stack, attribute), pmtest::ExactMap()) {}
  TRatGraph& Map() { return *const_cast<TRatGraph*>(graph.RatGraph()); }
  // The square's region: the region under the universe's hole that has a hole of its own.
  const TRatContour* Square() {
    for (const TRatContour* k = Map().Root()->firstChild->firstChild; k != nullptr; k = k->nextSibling)
      if (k->firstChild != nullptr) return k;
    return nullptr;
  }
};

TEST(RegionWalkTest, ContourModeGivesTheOuterCycleThenEachHole) {
  TSquareWithHole m;
  TRatGraph& g = m.Map();
  // Under the root: the universe's hole, in it the square's region, in that its hole.
  const TRatContour* outside = g.Root()->firstChild;
  ASSERT_NE(outside, nullptr);
  ASSERT_TRUE(outside->IsHole());
  const TRatContour* region = m.Square();
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->parent, outside);
  ASSERT_TRUE(region->IsOuter());
  ASSERT_NE(region->firstChild, nullptr);
  TSides expected = Cycle(region);
  for (const TRatContour* h = region->firstChild; h != nullptr; h = h->nextSibling) {
    const TSides hole = Cycle(h);
    expected.insert(expected.end(), hole.begin(), hole.end());
  }
  TRegionBoundaryWalk w;
  w.StartContours(region, false);
  EXPECT_EQ(Walk(w), expected);
  // A hole names no region.
  w.StartContours(region->firstChild, false);
  EXPECT_TRUE(Walk(w).empty());
  // The universe gives its holes; with include-root its own frame cycle first.
  TSides holes;
  for (const TRatContour* h = outside; h != nullptr; h = h->nextSibling) {
    const TSides c = Cycle(h);
    holes.insert(holes.end(), c.begin(), c.end());
  }
  w.StartContours(g.Root(), false);
  EXPECT_EQ(Walk(w), holes);
  TSides all = Cycle(g.Root());
  all.insert(all.end(), holes.begin(), holes.end());
  w.StartContours(g.Root(), true);
  EXPECT_EQ(Walk(w), all);
}

TEST(RegionWalkTest, BoxModeGivesTheRegionsSidesAmongTheHits) {
  TSquareWithHole m;
  TRatGraph& g = m.Map();
  const TRatContour* region = m.Square();
  ASSERT_NE(region, nullptr);
  TRegionBoundaryWalk w;
  w.StartContours(region, false);
  TSides byContours = Walk(w);
  w.StartBox(g, region, ADT::TIntBox{-100, 100, -100, 100});
  EXPECT_TRUE(w.QueryActive());
  TSides byBox = Walk(w);
  EXPECT_FALSE(w.QueryActive());
  std::sort(byContours.begin(), byContours.end());
  std::sort(byBox.begin(), byBox.end());
  EXPECT_EQ(byBox, byContours);
  // A box that meets only the hole's left side (x = 10, y in 12..28).
  w.StartBox(g, region, ADT::TIntBox{9, 11, 12, 28});
  const TSides left = Walk(w);
  ASSERT_FALSE(left.empty());
  for (const auto& [c, s] : left) {
    ADT::TIntBox b;
    ASSERT_TRUE(c->BoundingBox(b));
    EXPECT_LE(b.xmin, 11);
    EXPECT_GE(b.xmax, 9);
  }
  // Ending a query early leaves the list free for the next one.
  w.StartBox(g, region, ADT::TIntBox{-100, 100, -100, 100});
  const TRatCutChain* c = nullptr;
  int s = 0;
  EXPECT_TRUE(w.Step(c, s));
  w.EndQuery();
  EXPECT_FALSE(w.Step(c, s));
  w.StartBox(g, region, ADT::TIntBox{-100, 100, -100, 100});
  EXPECT_EQ(Walk(w).size(), byContours.size());
}

TEST(RegionWalkTest, VertexWalkVisitsEveryChainsVerticesInBoundaryOrder) {
  TSquareWithHole m;
  const TRatContour* region = m.Square();
  ASSERT_NE(region, nullptr);
  TRegionBoundaryWalk w;
  w.StartContours(region, false);
  std::vector<TIntPoint> expected;
  for (const auto& [c, s] : Walk(w)) {
    TChainVertexCursor cursor;
    cursor.Init(c, s == 1, true, true);
    TVertexValue v;
    while (cursor.Next(&v, nullptr)) expected.push_back(v.ToRatPoint().RoundToIntPoint());
  }
  TRegionVertexWalk vw;
  vw.Start(region, false);
  std::vector<TIntPoint> got;
  TVertexValue v;
  while (vw.Next(v)) got.push_back(v.ToRatPoint().RoundToIntPoint());
  EXPECT_EQ(got, expected);
  const std::set<std::pair<int, int>> corners([&] {
    std::set<std::pair<int, int>> out;
    for (const TIntPoint& p : got) out.insert({p.x, p.y});
    return out;
  }());
  EXPECT_EQ(corners, (std::set<std::pair<int, int>>{
                         {0, 0}, {40, 0}, {40, 40}, {0, 40}, {10, 10}, {30, 10}, {30, 30}, {10, 30}}));
}

}  // namespace
