// The integer map linked straight from labelled integer edges: sides round every point in
// angular order, one contour per boundary cycle with its edges' fill, every piece's outer
// boundary a hole of the face around it; edges that do not form a labelled planar map are
// refused and leave the graph as it was.
#include "build/Fill.h"
#include "build/Progress.h"
#include "int_check.h"
#include "round/IntGraphLink.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using namespace GeoMapper;
using ADT::TIntPoint;

struct TLinkFixture : ::testing::Test {
  Input::TStackStore store;
  TFill outside{}, inside{}, other{};
  TRatGraph graph{store, &outside};
  std::vector<TRoundedEdge> edges;

  // A ring's edges with `in` on the ring's left and `out` on its right, each rising.
  void AddRing(const std::vector<TIntPoint>& ring, const TFill* in, const TFill* out) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      TRoundedEdge e{ring[i], ring[(i + 1) % ring.size()], in, out, nullptr};
      if (e.a.y > e.b.y || (e.a.y == e.b.y && e.a.x > e.b.x)) {
        std::swap(e.a, e.b);
        std::swap(e.left, e.right);
      }
      edges.push_back(e);
    }
  }
  static std::vector<TIntPoint> Square(int x0, int y0, int x1, int y1, bool ccw = true) {
    std::vector<TIntPoint> r{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (!ccw) std::reverse(r.begin(), r.end());
    return r;
  }
  void Close() { graph.LinkSides(&graph.UpperSentinel(), 1, &graph.LowerSentinel(), 0, 1, nullptr); }
  // The outer contour of the region whose boundary passes the point p heading to q.
  const TRatContour* RegionAt(TIntPoint p, TIntPoint q) const {
    for (const TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) {
      const TIntPoint a = c->start.ToIntPoint(), b = c->end.ToIntPoint();
      if (pmtest::SamePoint(a, p) && pmtest::SamePoint(b, q)) return c->Contour(1)->RegionContour();
      if (pmtest::SamePoint(a, q) && pmtest::SamePoint(b, p)) return c->Contour(0)->RegionContour();
    }
    return nullptr;
  }
};

std::int32_t Regions(const TRatContour* root) {
  std::int32_t n = 1;
  std::vector<const TRatContour*> stack{root};
  while (!stack.empty()) {
    const TRatContour* c = stack.back();
    stack.pop_back();
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      n += k->IsOuter() ? 1 : 0;
      stack.push_back(k);
    }
  }
  return n;
}

TEST_F(TLinkFixture, NestedPiecesTakeTheFaceAroundThem) {
  // A filled square with a square hole, an island in the hole, and a filled square beside it
  // that reaches lower and further left (the leftward search from the others meets it).
  AddRing(Square(0, 0, 30, 30), &inside, &outside);
  AddRing(Square(10, 10, 20, 20, false), &inside, &outside);  // the hole, clockwise: outside on its left
  AddRing(Square(13, 13, 17, 17), &other, &outside);
  AddRing(Square(-20, -5, -10, 40), &inside, &outside);
  const TIntLinkResult r = LinkRoundedEdges(graph, edges);
  ASSERT_TRUE(r.ok) << r.problem;
  graph.CloseUniverse();
  graph.CloseUniverse();  // a closed universe stays as it is
  EXPECT_EQ(graph.Root()->kind, TRatContour::kClosedOuter);
  EXPECT_EQ(graph.UpperSentinel().side[1].next, &graph.LowerSentinel());
  EXPECT_EQ(r.pieces, 4);
  EXPECT_EQ(r.outer, 4);
  EXPECT_EQ(r.nodes, 0);
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
  EXPECT_EQ(Regions(graph.Root()), 5);

  const TRatContour* big = RegionAt({0, 0}, {30, 0});
  const TRatContour* hole = RegionAt({10, 20}, {10, 10});  // the face inside the hole
  const TRatContour* island = RegionAt({13, 13}, {17, 13});
  const TRatContour* beside = RegionAt({-20, -5}, {-10, -5});
  ASSERT_NE(big, nullptr);
  ASSERT_NE(island, nullptr);
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(big->fill, &inside);
  EXPECT_EQ(island->fill, &other);
  EXPECT_EQ(beside->fill, &inside);
  // The inner square's face is the outside between the hole's boundary and the island.
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(hole->fill, &outside);
  EXPECT_NE(hole, graph.Root());
  // The island's piece hangs under that face, which hangs under the big square's region.
  EXPECT_EQ(island->parent->parent, hole);
  EXPECT_EQ(hole->parent->parent, big);
  EXPECT_EQ(big->parent->parent, graph.Root());
  EXPECT_EQ(beside->parent->parent, graph.Root());
  // Regions below a contour: a hole counts only what it holds.
  EXPECT_EQ(graph.Root()->CountRegions(), 5);
  EXPECT_EQ(big->CountRegions(), 3);
  EXPECT_EQ(big->parent->CountRegions(), 3);
  EXPECT_EQ(island->parent->CountRegions(), 1);
  EXPECT_EQ(big->kind, TRatContour::kClosedOuter);
  EXPECT_EQ(big->parent->kind, TRatContour::kClosedHole);
}

TEST_F(TLinkFixture, SidesRoundASharedPointInAngularOrder) {
  // Four triangles round the origin, two fills alternating: one point where eight edges meet.
  const TIntPoint o{0, 0};
  const std::vector<TIntPoint> spokes{{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
  for (int k = 0; k < 4; k++) {
    const TFill* f = k % 2 == 0 ? &inside : &other;
    AddRing({o, spokes[k], spokes[(k + 1) % 4]}, f, &outside);
  }
  // The spokes carry both triangles' fills: merge each pair into one edge.
  std::map<std::tuple<int, int, int, int>, TRoundedEdge> merged;
  for (const TRoundedEdge& e : edges) {
    auto [it, fresh] = merged.try_emplace({e.a.x, e.a.y, e.b.x, e.b.y}, e);
    if (!fresh) {
      if (it->second.left == &outside) it->second.left = e.left;
      if (it->second.right == &outside) it->second.right = e.right;
    }
  }
  edges.clear();
  for (const auto& [k, e] : merged) edges.push_back(e);
  ASSERT_EQ(edges.size(), 8u);
  const TIntLinkResult r = LinkRoundedEdges(graph, edges, nullptr);
  ASSERT_TRUE(r.ok) << r.problem;
  Close();
  EXPECT_EQ(r.nodes, 5);  // the centre and the four tips
  EXPECT_EQ(r.pieces, 1);
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
  EXPECT_EQ(Regions(graph.Root()), 5);
  for (int k = 0; k < 4; k++) {
    const TRatContour* t = RegionAt(spokes[k], spokes[(k + 1) % 4]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fill, k % 2 == 0 ? &inside : &other) << k;
    EXPECT_EQ(pmtest::TwiceArea(pmtest::ContourRing(graph, *t)), 100.0L) << k;
  }
}

TEST_F(TLinkFixture, EdgesThatAreNoLabelledMapAreRefused) {
  struct TCase {
    const char* what;
    std::vector<TRoundedEdge> edges;
  };
  const std::vector<TCase> cases{
      // A triangle whose third side claims another fill inside.
      {"fills",
       {{{0, 0}, {10, 0}, &inside, &outside, nullptr},
        {{10, 0}, {0, 10}, &inside, &outside, nullptr},
        {{0, 0}, {0, 10}, &outside, &other, nullptr}}},
      // An edge twice.
      {"overlap", {{{0, 0}, {10, 0}, &outside, &inside, nullptr}, {{0, 0}, {10, 0}, &outside, &inside, nullptr}}},
      // A lone edge with two fills: its only cycle has no area.
      {"area", {{{0, 0}, {10, 5}, &inside, &outside, nullptr}}},
      // An edge that falls.
      {"falls", {{{0, 5}, {10, 0}, &inside, &outside, nullptr}}},
  };
  for (const TCase& c : cases) {
    const TIntLinkResult r = LinkRoundedEdges(graph, c.edges);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.problem, nullptr) << c.what;
    EXPECT_EQ(graph.Chains().Count(), 0) << c.what;
    EXPECT_EQ(graph.Root()->firstChild, nullptr) << c.what;
  }
}

TEST_F(TLinkFixture, EmptyInputLeavesTheUniverse) {
  const TIntLinkResult r = LinkRoundedEdges(graph, edges);
  EXPECT_TRUE(r.ok);
  Close();
  EXPECT_EQ(Regions(graph.Root()), 1);
  EXPECT_EQ(graph.Root()->kind, TRatContour::kClosedOuter);
}

TEST_F(TLinkFixture, GridOfSquaresWithCombsBesideEachOther) {
  // Many pieces side by side and one inside another's hole, with hooks that reach round their
  // neighbours: every piece's outer boundary lands under the face that holds it.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> size(2, 6);
  int placed = 0;
  for (int gy = 0; gy < 6; ++gy) {
    for (int gx = 0; gx < 6; ++gx) {
      const int x = gx * 20, y = gy * 20, s = size(rng);
      if ((gx + gy) % 3 == 0) {
        // A frame with an island inside.
        AddRing(Square(x, y, x + 14, y + 14), &inside, &outside);
        AddRing(Square(x + 2, y + 2, x + 12, y + 12, false), &inside, &outside);
        AddRing(Square(x + 5, y + 5, x + 5 + s, y + 5 + s), &other, &outside);
      } else {
        // A hook open to the left: a C shape.
        AddRing({{x, y},
                 {x + 12, y},
                 {x + 12, y + 2},
                 {x + 2, y + 2},
                 {x + 2, y + 10},
                 {x + 12, y + 10},
                 {x + 12, y + 12},
                 {x, y + 12}},
                &inside, &outside);
      }
      ++placed;
    }
  }
  const TIntLinkResult r = LinkRoundedEdges(graph, edges);
  ASSERT_TRUE(r.ok) << r.problem;
  Close();
  EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
  // Every outer contour's region: the islands under a frame's hole, everything else under the
  // universe.
  std::int32_t islands = 0, top = 0;
  for (const TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) {
    for (int s = 0; s < 2; ++s) {
      const TRatContour* k = c->Contour(s);
      if (k == nullptr || !k->IsOuter() || k->startChain != c || k->startSide != s) continue;
      const TRatContour* around = k->parent->parent;
      if (k->fill == &other) {
        ++islands;
        ASSERT_NE(around, graph.Root());
        EXPECT_EQ(around->fill, &outside);
        EXPECT_EQ(around->parent->parent->fill, &inside);
      } else if (k->fill == &inside) {
        ++top;
        EXPECT_EQ(around, graph.Root());
      }
    }
  }
  EXPECT_EQ(top, placed);
  EXPECT_EQ(islands, 12);
}

}  // namespace
