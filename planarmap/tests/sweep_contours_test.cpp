// The contours of the integer map made while the rounding sweep links (TIntLinkSweep's default)
// against the contours made from the same rings after the sweep and against the map linked from
// the merged rounded edges: the same regions with the same fills, outer rings, holes and
// places in the tree; the face round a piece a hole of the region found leftwards, at every
// depth of nesting; cells crossed by nothing make no contour.
#include "build/Fill.h"
#include "int_check.h"
#include "round/IntGraphLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace GeoMapper;
using ADT::TIntPoint;
using pmtest::Polygon;
using pmtest::Ring;

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
Ring Reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

Ring Star(std::mt19937& rng, int cx, int cy, int r, int n) {
  std::uniform_real_distribution<double> u(0.3, 1.0);
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    const double rr = (k % 2 == 0 ? 1.0 : u(rng)) * r;
    ring.push_back(
        {cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
  }
  return ring;
}

Ring Scribble(std::mt19937& rng, int n, int r) {
  std::uniform_int_distribution<int> c(-r, r);
  Ring ring;
  for (int k = 0; k < n; ++k) ring.push_back({c(rng), c(rng)});
  return ring;
}

// A contour as a key that names its cycle and its place: outer or hole, the lowest vertex and
// twice the area of its ring, its region's fill, and the same of its parent (the root: none).
using TRingKey = std::tuple<bool, int, int, long double>;
using TContourKey = std::tuple<TRingKey, const TFill*, TRingKey, int>;

TRingKey KeyOfRing(const TRatGraph& g, const TRatContour& k) {
  const Ring ring = pmtest::ContourRing(g, k);
  if (ring.empty()) return {k.IsOuter(), 0, 0, 0};
  const TIntPoint low = *std::min_element(ring.begin(), ring.end(), pmtest::RisesTo);
  return {k.IsOuter(), low.y, low.x, pmtest::TwiceArea(ring)};
}

// Every contour below the root, sorted; each contour's depth in the tree beside it.
std::vector<TContourKey> ContourKeys(const TRatGraph& g) {
  std::vector<TContourKey> out;
  std::vector<std::pair<const TRatContour*, int>> stack{{g.Root(), 0}};
  while (!stack.empty()) {
    const auto [c, depth] = stack.back();
    stack.pop_back();
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      const TRingKey parent = c == g.Root() ? TRingKey{true, 0, 0, 0} : KeyOfRing(g, *c);
      out.emplace_back(KeyOfRing(g, *k), k->RegionFill(), parent, depth + 1);
      stack.emplace_back(k, depth + 1);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct TTally {
  int cases = 0;
  int compared = 0;
  std::vector<std::string> refusals;
};

// The three linkings of one exact map.
void Compare(const TRatGraph& exact, const std::string& what, TTally& tally) {
  Input::TStackStore store;
  const TFill* background = exact.Root()->fill;
  ++tally.cases;

  TRatGraph inSweep(store, background);
  TIntLinkSweep sweep(exact, inSweep);
  const TIntLinkResult got = sweep.Build(nullptr, nullptr, true);
  if (!got.ok) {
    tally.refusals.push_back(what + ": " + got.problem);
    return;
  }
  inSweep.CloseUniverse();
  EXPECT_EQ(pmtest::CheckIntegerMap(inSweep), "") << what;

  TRatGraph fromRings(store, background);
  TIntLinkSweep after(exact, fromRings);
  after.ContoursInSweep(false);
  const TIntLinkResult ref = after.Build(nullptr, nullptr, true);
  ASSERT_TRUE(ref.ok) << what << ": " << ref.problem;
  fromRings.CloseUniverse();
  EXPECT_EQ(ContourKeys(inSweep), ContourKeys(fromRings)) << what;
  EXPECT_EQ(got.pieces, ref.pieces) << what;
  EXPECT_EQ(got.outer, ref.outer) << what;
  EXPECT_EQ(got.nodes, ref.nodes) << what;

  // The edges merged and linked after the sweep make their chains one grid step each: the
  // regions are the same, their rings drawn through the same points.
  TRatGraph linked(store, background);
  TIntChainSweep rounding(exact);
  std::size_t unstackable = 0;
  std::vector<TRoundedEdge> edges = MergeRoundedEdges(rounding.Build(), &unstackable);
  std::erase_if(edges, [](const TRoundedEdge& e) { return e.left == e.right; });
  const TIntLinkResult merged = LinkRoundedEdges(linked, edges);
  if (unstackable != 0 || !merged.ok) return;
  linked.CloseUniverse();
  EXPECT_EQ(ContourKeys(inSweep), ContourKeys(linked)) << what;
  ++tally.compared;
}

void CompareCase(const Polygon& a, const Polygon& b, std::int32_t rule, const std::string& what, TTally& tally,
                 const std::vector<std::int32_t>& ops = {TExpression::kAnd, TExpression::kOr, TExpression::kAndNot,
                                                         TExpression::kXor}) {
  for (std::int32_t op : ops) {
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(rule);
    pmtest::AddRings(pa, a);
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(rule);
    pmtest::AddRings(pb, b);
    TGraph g(f.Make(op, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    Compare(*g.RatGraph(), what + " op " + std::to_string(op), tally);
  }
}

std::string Listed(const TTally& t) {
  std::string s;
  for (const std::string& r : t.refusals) s += r + "\n";
  return s;
}

TEST(SweepContoursTest, SeededMapsGetTheContoursOfTheLinkingsAfterTheSweep) {
  TTally tally;
  std::mt19937 rng(20261230);
  std::uniform_int_distribution<int> c(-1000000, 1000000);
  for (int k = 0; k < 10; ++k) {
    const Polygon a{Star(rng, c(rng) / 4, c(rng) / 4, 600000, 2 * (5 + k % 7))};
    const Polygon b{Star(rng, c(rng) / 4, c(rng) / 4, 500000, 2 * (4 + k % 9))};
    CompareCase(a, b, 11, "stars " + std::to_string(k), tally);
  }
  std::mt19937 small(45);
  std::uniform_int_distribution<int> g(0, 8);
  for (int k = 0; k < 12; ++k) {
    const int x0 = g(small), y0 = g(small), u0 = g(small), v0 = g(small);
    CompareCase(Polygon{Rect(x0 * 10, y0 * 10, x0 * 10 + 10 + g(small) * 10, y0 * 10 + 10 + g(small) * 10)},
                Polygon{Rect(u0 * 10, v0 * 10, u0 * 10 + 10 + g(small) * 10, v0 * 10 + 10 + g(small) * 10)}, 11,
                "grid " + std::to_string(k), tally);
  }
  std::mt19937 sl(8);
  for (int k = 0; k < 3; ++k) {
    CompareCase(Polygon{Rect(-500000, -500000, 500000, 500000), Reversed(Rect(-200000, -100000, 100000, 300000))},
                Polygon{Star(sl, 0, 0, 450000, 18)}, 11, "hole " + std::to_string(k), tally);
  }
  // Small coordinates: many chains rounded onto each other, folds joined in the rings, steps
  // along rows both ways, chains split and turned at cells.
  std::mt19937 sc(98);
  for (int k = 0; k < 30; ++k) {
    CompareCase(Polygon{Scribble(sc, 12 + k % 10, 6 + k)}, Polygon{Scribble(sc, 9 + k % 7, 5 + k)},
                k % 2 == 0 ? 10 : 11, "scribble " + std::to_string(k), tally);
  }
  EXPECT_TRUE(tally.refusals.empty()) << Listed(tally);
  EXPECT_GT(tally.compared, tally.cases / 2);
}

TEST(SweepContoursTest, NestedPiecesAreHolesOfTheRegionFoundLeftwards) {
  // A frame with a square hole, an island in the hole with a hole of its own, a second island
  // in that hole, and a square beside the frame on the same rows; vertices on the grid (every
  // chain starts and ends at input points that are cell centres), and the same scaled so that
  // they are not.
  for (const int s : {1, 7}) {
    SCOPED_TRACE("scale " + std::to_string(s));
    const Polygon nested{Rect(0, 0, 100 * s, 100 * s),         Reversed(Rect(10 * s, 10 * s, 90 * s, 90 * s)),
                         Rect(20 * s, 20 * s, 80 * s, 80 * s), Reversed(Rect(30 * s, 30 * s, 70 * s, 70 * s)),
                         Rect(40 * s, 45 * s, 60 * s, 55 * s), Rect(120 * s, 5 * s, 140 * s, 95 * s)};
    TExpressionFactory f;
    Input::TPath* p = f.NewPath();
    p->SetWindingRule(11);
    pmtest::AddRings(p, nested);
    TGraph g(f.Leaf(p), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    Input::TStackStore store;
    TRatGraph map(store, g.RatGraph()->Root()->fill);
    TIntLinkSweep sweep(*g.RatGraph(), map);
    const TIntLinkResult r = sweep.Build(nullptr, nullptr, true);
    ASSERT_TRUE(r.ok) << r.problem;
    map.CloseUniverse();
    EXPECT_EQ(pmtest::CheckIntegerMap(map), "");
    // Six pieces (each ring its own: the frame's two rings, the first island's two, the second
    // island, the square beside), each a hole round it and a region inside it.
    EXPECT_EQ(r.pieces, 6);
    EXPECT_EQ(r.outer, 6);
    // The tree by depth: the holes round the frame and the square under the root (1), their
    // regions (2), the frame's inner ring as a hole of the frame (3), the face inside it (4), and
    // so on down to the second island's region at 10.
    std::vector<int> depths;
    for (const TContourKey& k : ContourKeys(map)) depths.push_back(std::get<3>(k));
    std::sort(depths.begin(), depths.end());
    EXPECT_EQ(depths, (std::vector<int>{1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Fills alternate down the tree: a hole reads its region's, so the background at depths 1,
    // 4, 5, 8, 9 and the operand's at 2, 3, 6, 7, 10.
    const TFill* background = g.RatGraph()->Root()->fill;
    for (const TContourKey& k : ContourKeys(map)) {
      const int depth = std::get<3>(k);
      const TFill* fill = std::get<1>(k);
      EXPECT_EQ(fill == background, depth % 4 == 1 || depth % 4 == 0) << depth;
    }
    TTally tally;
    Compare(*g.RatGraph(), "nested", tally);
    EXPECT_TRUE(tally.refusals.empty()) << Listed(tally);
  }
}

TEST(SweepContoursTest, ChainsThroughInputPointsAtCellCentresHoldTheirPiecesContours) {
  // A triangle and a pentagon with all vertices on the grid: every chain starts at an input
  // point at a cell centre, without a cut point, and two chains alone at a centre become one;
  // the contours follow the merged chains (each contour starts on its own cycle).
  const Polygon tri{{{0, 0}, {40, 10}, {10, 30}}};
  const Polygon pent{{{60, 0}, {90, 5}, {95, 30}, {75, 45}, {55, 25}}};
  {
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pmtest::AddRings(pa, tri);
    Input::TPath* pb = f.NewPath();
    pmtest::AddRings(pb, pent);
    TGraph g(f.Make(TExpression::kOr, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    Input::TStackStore store;
    TRatGraph map(store, g.RatGraph()->Root()->fill);
    TIntLinkSweep sweep(*g.RatGraph(), map);
    const TIntLinkResult r = sweep.Build(nullptr, nullptr, true);
    ASSERT_TRUE(r.ok) << r.problem;
    map.CloseUniverse();
    // The exact map's chains come back whole (merged at the hubs through the input points where
    // only two meet), and both sides of each hold the contours of their faces.
    EXPECT_EQ(map.Chains().Count(), g.RatGraph()->Chains().Count());
    for (const TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next) {
      // One side faces the polygon's region, the other the hole round the polygon.
      ASSERT_NE(c->Contour(0), nullptr);
      ASSERT_NE(c->Contour(1), nullptr);
      const TRatContour* region = c->Contour(c->Contour(1)->IsOuter() ? 1 : 0);
      const TRatContour* hole = c->Contour(c->Contour(1)->IsOuter() ? 0 : 1);
      EXPECT_EQ(region->kind, TRatContour::kClosedOuter);
      EXPECT_EQ(hole->kind, TRatContour::kClosedHole);
      EXPECT_EQ(region->parent, hole);
      EXPECT_EQ(hole->parent, map.Root());
      EXPECT_NE(c->Fill(0), c->Fill(1));
    }
    EXPECT_EQ(r.pieces, 2);
    EXPECT_EQ(r.outer, 2);
  }
  TTally tally;
  CompareCase(tri, pent, 11, "on the grid", tally, {TExpression::kOr});
  CompareCase(tri, Polygon{{{5, 5}, {30, 8}, {20, 25}}}, 11, "overlapping", tally);
  EXPECT_TRUE(tally.refusals.empty()) << Listed(tally);
}

TEST(SweepContoursTest, CellCrossedByNothingMakesNoContour) {
  Input::TStackStore store;
  TFill outside{};
  TRatGraph graph(store, &outside);
  TRatSweepComparator comparator;
  TActive2List list(comparator);
  TCellHub hub({4, 2});
  hub.MakeContours(&graph);
  TCell2 cell;
  cell.centre = {4, 2};
  cell.hub = &hub;
  const std::int64_t before = graph.ContourPool().BytesInUse();
  EXPECT_EQ(list.SnapAllBetween(graph, &cell, 3), 0);
  list.CloseCell(graph, &cell);
  EXPECT_FALSE(hub.IsLinked());
  EXPECT_EQ(hub.Hub().Contour(0), nullptr);
  EXPECT_EQ(hub.Hub().Contour(1), nullptr);
  EXPECT_EQ(graph.ContourPool().BytesInUse(), before);
  EXPECT_EQ(graph.Root()->firstChild, nullptr);
}

TEST(SweepContoursTest, ContoursAfterTheSweepStayTheFallback) {
  // The same map with the contours made after the sweep from the rings: valid, the same tree.
  std::mt19937 rng(5);
  const Polygon a{Star(rng, 0, 0, 300, 14)};
  const Polygon b{Star(rng, 100, 50, 250, 10)};
  TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pmtest::AddRings(pa, a);
  Input::TPath* pb = f.NewPath();
  pmtest::AddRings(pb, b);
  TGraph g(f.Make(TExpression::kXor, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
  ASSERT_NE(g.RatGraph(), nullptr);
  Input::TStackStore store;
  TRatGraph off(store, g.RatGraph()->Root()->fill);
  TIntLinkSweep sweep(*g.RatGraph(), off);
  sweep.ContoursInSweep(false);
  const TIntLinkResult r = sweep.Build(nullptr, nullptr, true);
  ASSERT_TRUE(r.ok) << r.problem;
  off.CloseUniverse();
  EXPECT_EQ(pmtest::CheckIntegerMap(off), "");
  TTally tally;
  Compare(*g.RatGraph(), "xor of stars", tally);
  EXPECT_TRUE(tally.refusals.empty()) << Listed(tally);
  EXPECT_EQ(tally.compared, 1);
}

}  // namespace

namespace {

TEST(SweepContoursTest, ChainsLeavingAnEmptyCellMakeAHoleUnderTheContourLeftOfThemAndARegion) {
  // Two exact chains rise from the input point (5, 0), one to the upper left, one to the upper
  // right: the region between them begins there. Items left to right: a chain item whose open
  // chain has the region `around` on its right, the cell's left edge, the two chains, the cell's
  // right edge.
  Input::TStackStore store;
  TFill outside{}, inside{};
  TRatGraph graph(store, &outside);
  TRatSweepComparator comparator;
  TActive2List list(comparator);
  comparator.SetInteger({0, 0}, 1);
  TActive2Info item[5];
  for (int i = 0; i < 5; ++i) {
    static_cast<TSegment2&>(item[i]) = TSegment2::Edge({2 * i, 0});
    list.InsertItem(&item[i]);
  }
  TRatCutChain open;
  TRatContour* around = graph.NewContour(&open, 0, 1, graph.Root(), false);
  around->fill = &outside;
  open.SetContour(0, around);
  item[0].kind = TSegment2::kChainSegment;
  item[0].linkA = &open;

  std::vector<TIntPoint> leftPts{{5, 0}, {3, 9}}, rightPts{{5, 0}, {8, 9}};
  std::vector<std::int32_t> ids{7, 0};
  Input::TPointChain pcl, pcr;
  pcl.points = leftPts.data();
  pcr.points = rightPts.data();
  pcl.ids = pcr.ids = ids.data();
  pcl.count = pcr.count = 2;
  pcl.flags = pcr.flags = 1;
  // The left chain has the region on its right (side 0), the right chain on its left (side 1).
  TRatCutChain exact[2];
  for (int k = 0; k < 2; ++k) {
    exact[k].pointChain = k == 0 ? &pcl : &pcr;
    exact[k].first = 0;
    exact[k].last = 1;
    exact[k].cutPoints = 0;
    exact[k].SetCutKind(2);
    exact[k].side[0].slot = k == 0 ? &inside : &outside;
    exact[k].side[1].slot = k == 0 ? &outside : &inside;
    item[2 + k].kind = TSegment2::kChainSegment;
    item[2 + k].chain = &exact[k];
    item[2 + k].index = 1;
  }
  TCellHub hub({5, 0});
  hub.MakeContours(&graph);
  TCell2 cell;
  cell.centre = {5, 0};
  cell.hub = &hub;
  cell.left = &item[1];
  cell.right = &item[4];
  item[1].linkB = &cell;
  item[4].linkA = &cell;

  // The cell closes: both chains open there (at the input point, no cut point) and are linked
  // upwards left to right, then the hub leaves.
  list.CloseCell(graph, &cell);
  EXPECT_FALSE(hub.IsLinked());
  TRatCutChain* l = static_cast<TRatCutChain*>(item[2].linkA);
  TRatCutChain* r = static_cast<TRatCutChain*>(item[3].linkA);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(l->HasStartCut());
  // The ring at the centre: the right chain's side 0 into the left one's side 1 (the face round
  // the piece), the left one's side 0 into the right one's side 1 (the region between them).
  EXPECT_EQ(r->NextOf(0), (TChainSideRef{l, 1}));
  EXPECT_EQ(l->NextOf(0), (TChainSideRef{r, 1}));
  // The region between them: an outer contour with the exact chains' fill on that side, inside
  // the hole round the piece, which lies in the region found leftwards.
  TRatContour* region = l->Contour(0);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(r->Contour(1), region);
  EXPECT_TRUE(region->IsOuter());
  EXPECT_EQ(region->fill, &inside);
  TRatContour* hole = l->Contour(1);
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(r->Contour(0), hole);
  EXPECT_TRUE(hole->IsHole());
  EXPECT_EQ(region->parent, hole);
  EXPECT_EQ(hole->parent, around);
  EXPECT_EQ(l->Fill(0), &inside);
  EXPECT_EQ(l->Fill(1), &outside);
  // Nothing starts at the hub any more.
  EXPECT_NE(region->startChain, &hub.Hub());
  EXPECT_NE(hole->startChain, &hub.Hub());
  EXPECT_EQ(hub.Hub().Contour(0), nullptr);
  EXPECT_EQ(hub.Hub().Contour(1), nullptr);

  for (TRatCutChain* c : {l, r}) {
    c->side[0] = TChainSide{};
    c->side[1] = TChainSide{};
    graph.Chains().Destroy(c);
  }
  open.side[0] = TChainSide{};
  list.Clear();
}

}  // namespace
