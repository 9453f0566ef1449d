// Queries over the integer map: regions, boundaries, the point locator and envelopes, against
// the documented cases and a fill oracle (exact winding numbers of the operands at random
// points away from every input segment, where rounding cannot have changed the answer).
#include "int_check.h"
#include "query/Queries.h"
#include "query/Selectors.h"
#include "query/Walks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <type_traits>

namespace {

using namespace GeoMapper;
using namespace GeoMapper::Query;
using GeoMapper::Input::IsInsideByRule;
using pmtest::Polygon;
using pmtest::Ring;

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

using TMap = pmtest::TOperandsMap;

std::int32_t FillIndex(const TRegion& r) { return r.Fill() != nullptr ? r.Fill()->index : -1; }

TEST(PointLocatorTest, SquareCases) {
  TMap m(Polygon{Rect(0, 0, 10, 10)}, Polygon{}, TExpression::kOr);
  TPointLocator loc(m.Int());
  EXPECT_EQ(FillIndex(loc.Locate({5, 5})), 1);
  EXPECT_TRUE(loc.Locate({15, 5}).IsUniverse());
  EXPECT_TRUE(loc.Locate({-5, 5}).IsUniverse());
  EXPECT_TRUE(loc.Locate({0, 5}).IsUniverse());    // on the left edge: the region left of it
  EXPECT_EQ(FillIndex(loc.Locate({10, 5})), 1);    // on the right edge: the square
  EXPECT_TRUE(loc.Locate({12, 10}).IsUniverse());  // at the top's height, right of it
  EXPECT_EQ(loc.Locate({5, 5}).Depth(), 2);        // inside the hole of the universe around it
  EXPECT_EQ(loc.Locate({5, 5}).ContourCount(), 1);
  EXPECT_EQ(loc.Locate({5, 5}).VertexCount(), 5);  // the closed contour repeats its first vertex
  const TBox box = loc.Locate({5, 5}).Box();
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxX, 10);
  EXPECT_EQ(box.maxY, 10);
  // The apex of a triangle on the point's row: of the two chains arriving there, the one on
  // the right bounds the face right of the apex, whatever their order in the chain list.
  TMap t(Polygon{{{0, 0}, {10, 0}, {5, 10}}}, Polygon{}, TExpression::kOr);
  TPointLocator tl(t.Int());
  EXPECT_TRUE(tl.Locate({8, 10}).IsUniverse());
  EXPECT_EQ(FillIndex(tl.Locate({5, 5})), 1);
  EXPECT_TRUE(tl.Locate({5, 10}).IsUniverse());  // on the apex: nothing strictly left of it
  TBoundary b;
  double d = 0;
  ASSERT_TRUE(loc.Nearest({3, 5}, b, d));
  EXPECT_DOUBLE_EQ(d, 9.0);
  EXPECT_TRUE(b.IsClosed());
  EXPECT_DOUBLE_EQ(b.Length(), 40.0);
  EXPECT_NE(b.Region(true), b.Region(false));
}

TEST(PointLocatorTest, TwoRegionsTouchingAtAVertexOnThePointsRow) {
  // Two triangles meeting apex to apex at (10, 10): four chains meet the row y = 10 at that
  // vertex with the same crossing, and a point right of it on the row lies inside the right
  // triangle. The map and its mirror image put the triangles' chains in other list orders.
  for (const bool mirrored : {false, true}) {
    const auto x = [mirrored](int v) { return mirrored ? 20 - v : v; };
    const Ring a{{x(0), 0}, {x(10), 10}, {x(0), 20}}, b{{x(20), 0}, {x(20), 20}, {x(10), 10}};
    TMap m(Polygon{a, b}, Polygon{}, TExpression::kOr);
    ASSERT_EQ(pmtest::CheckIntegerMap(m.Int()), "");
    const TPointLocator loc(m.Int());
    const auto expectIn = [&](const ADT::TIntPoint& p, std::int32_t minX) {
      const TRegion r = loc.Locate(p);
      ASSERT_FALSE(r.IsUniverse()) << mirrored << " at " << p.x << "," << p.y;
      EXPECT_EQ(r.Box().minX, minX) << mirrored << " at " << p.x << "," << p.y;
      EXPECT_EQ(r.Box().maxX, minX + 10) << mirrored << " at " << p.x << "," << p.y;
    };
    for (const std::int32_t px : {11, 15, 19}) expectIn({px, 10}, 10);  // right of the shared vertex
    for (const std::int32_t px : {1, 5, 9}) expectIn({px, 10}, 0);
    expectIn({15, 9}, 10);
    expectIn({5, 11}, 0);
    expectIn({10, 10}, 0);  // the vertex itself: the region right of the chain left of it
    EXPECT_TRUE(loc.Locate({25, 10}).IsUniverse());
    EXPECT_TRUE(loc.Locate({-5, 10}).IsUniverse());
  }
  // Wedges with their apex at (5, 10) on the point's row, the arms starting at other heights
  // (so the map lists them in either order): right of the apex is outside.
  for (const std::int32_t leftY : {0, 3, 6}) {
    for (const std::int32_t rightY : {0, 4, 7}) {
      TMap w(Polygon{{{0, leftY}, {4, 0}, {10, rightY}, {5, 10}}}, Polygon{}, TExpression::kOr);
      const TPointLocator loc(w.Int());
      EXPECT_TRUE(loc.Locate({8, 10}).IsUniverse()) << leftY << " " << rightY;
      EXPECT_TRUE(loc.Locate({6, 10}).IsUniverse()) << leftY << " " << rightY;
      EXPECT_EQ(FillIndex(loc.Locate({5, 9})), 1) << leftY << " " << rightY;
    }
  }
}

TEST(PointLocatorTest, EmptyGraphAndHoles) {
  Input::TStack stack;
  TGraph empty(stack);
  TPointLocator e(*empty.IntGraph());
  EXPECT_TRUE(e.Locate({1, 2}).IsUniverse());
  TBoundary b;
  double d = 0;
  EXPECT_FALSE(e.Nearest({1, 2}, b, d));
  EXPECT_FALSE(b.IsValid());
  EXPECT_TRUE(std::isinf(d));

  Ring hole = Rect(40, 40, 60, 60);
  std::reverse(hole.begin(), hole.end());
  TMap m(Polygon{Rect(0, 0, 100, 100), hole}, Polygon{}, TExpression::kOr);
  TPointLocator loc(m.Int());
  const TRegion r = loc.Locate({35, 50});
  EXPECT_EQ(FillIndex(r), 1);
  EXPECT_EQ(r.ContourCount(), 2);
  EXPECT_FALSE(r.Contains({50, 50}));
  EXPECT_TRUE(r.Contains({35, 50}));
  ASSERT_TRUE(loc.Nearest({35, 50}, b, d));
  EXPECT_DOUBLE_EQ(d, 25.0);  // the hole's boundary, 5 away; the outer one is 35 away
  EXPECT_EQ(b.Box().minX, 40);
  EXPECT_NE(FillIndex(loc.Locate({50, 50})), 1);
}

TEST(BoundaryTest, RunsBetweenVerticesOfOtherDegree) {
  // Two squares side by side with different fills: three boundaries meet at two vertices.
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true);
  stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(10, 20, 0, 10, true);
  TGraph g(stack);
  std::int32_t n = 0;
  double total = 0;
  TBoundaryIterator it(*g.IntGraph());
  TBoundary b;
  while (it.Next(b)) {
    ++n;
    EXPECT_FALSE(b.IsClosed());
    total += b.Length();
    EXPECT_NE(b.Region(true), b.Region(false));
    EXPECT_EQ(b.Points().front().y == 0 || b.Points().front().y == 10, true);
  }
  EXPECT_EQ(n, 3);
  EXPECT_DOUBLE_EQ(total, 70.0);
  // Every chain lies in exactly one boundary: the leader verdict is the same from any chain.
  std::int32_t leaders = 0;
  for (const TIntCutChain* c = g.IntGraph()->Chains().Head(); c != nullptr; c = c->next) {
    if (IsBoundaryLeader(c)) ++leaders;
  }
  EXPECT_EQ(leaders, 3);
}

Ring Scribble(std::mt19937& rng, int n, int r) {
  std::uniform_int_distribution<int> c(-r, r);
  Ring ring;
  for (int k = 0; k < n; ++k) ring.push_back({c(rng), c(rng)});
  return ring;
}

int OperandWinding(const Polygon& p, const ADT::TIntPoint& q) {
  int w = 0;
  for (const Ring& r : p) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const ADT::TIntPoint& a = r[i];
      const ADT::TIntPoint& b = r[(i + 1) % r.size()];
      if (a.y <= q.y) {
        if (b.y > q.y && pmtest::Cross3(a, b, q) > 0) ++w;
      } else if (b.y <= q.y && pmtest::Cross3(a, b, q) < 0) {
        --w;
      }
    }
  }
  return w;
}

double MinDistance(const Polygon& p, const ADT::TIntPoint& q) {
  double best = 1e300;
  for (const Ring& r : p) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const ADT::TIntPoint& a = r[i];
      const ADT::TIntPoint& b = r[(i + 1) % r.size()];
      const double dx = b.x - a.x, dy = b.y - a.y, px = q.x - a.x, py = q.y - a.y;
      const double dd = dx * dx + dy * dy;
      const double t = dd == 0 ? 0 : std::clamp((dx * px + dy * py) / dd, 0.0, 1.0);
      best = std::min(best, std::hypot(px - t * dx, py - t * dy));
    }
  }
  return best;
}

bool Holds(std::int32_t op, bool a, bool b) {
  switch (op) {
    case TExpression::kAnd:
      return a && b;
    case TExpression::kOr:
      return a || b;
    case TExpression::kXor:
      return a != b;
    default:
      return a && !b;
  }
}

TEST(QueryOracleTest, LocatorAndEnvelopesMatchTheFillOracle) {
  std::mt19937 rng(31337);
  std::uniform_int_distribution<int> pt(-120, 120);
  int checked = 0;
  for (int k = 0; k < 24; ++k) {
    const Polygon a{Scribble(rng, 6 + k % 7, 100)}, b{Scribble(rng, 5 + k % 5, 100)};
    const std::int32_t rule = k % 2 == 0 ? 10 : 11;
    const std::int32_t op =
        std::array{TExpression::kAnd, TExpression::kOr, TExpression::kXor, TExpression::kAndNot}[k % 4];
    TMap m(a, b, op, rule);
    ASSERT_EQ(pmtest::CheckIntegerMap(m.Int()), "") << k;
    TPointLocator loc(m.Int());
    // The envelope of the filled regions.
    const TFill* inside = nullptr;
    for (const TIntCutChain* c = m.Int().Chains().Head(); c != nullptr && inside == nullptr; c = c->next) {
      for (int s = 0; s < 2; ++s) {
        if (FillIndex(RegionOf({c, s})) == 1) inside = RegionOf({c, s}).Fill();
      }
    }
    TFillSetSelector sel({inside});
    TEnvelope env(m.Int(), sel);
    EXPECT_FALSE(env.IsUniverseSelected());
    const auto rings = env.Contours();
    for (int n = 0; n < 150; ++n) {
      const ADT::TIntPoint q{pt(rng), pt(rng)};
      if (MinDistance(a, q) < 1.5 || MinDistance(b, q) < 1.5) continue;
      const bool expect =
          Holds(op, IsInsideByRule(rule, OperandWinding(a, q)), IsInsideByRule(rule, OperandWinding(b, q)));
      const TRegion r = loc.Locate(q);
      ASSERT_EQ(FillIndex(r) == 1, expect) << "case " << k << " at " << q.x << "," << q.y;
      EXPECT_TRUE(r.Contains(q));
      int w = 0;
      for (const auto& ring : rings) w += OperandWinding(Polygon{ring}, q);
      if ((w != 0) != expect) {
        for (const auto& ring : rings) {
          std::string t;
          for (const auto& p : ring) t += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
          ADD_FAILURE() << "ring " << OperandWinding(Polygon{ring}, q) << " " << t;
        }
      }
      ASSERT_EQ(w != 0, expect) << "envelope, case " << k << " at " << q.x << "," << q.y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace

namespace {

// The graph's own names for the queries reach the same classes and functions.
TEST(GraphNamesTest, QueriesUnderTheGraphsNames) {
  static_assert(std::is_same_v<TGraph::TBoundary, Query::TBoundary>);
  static_assert(std::is_same_v<TGraph::TRegion, Query::TRegion>);
  static_assert(std::is_same_v<TGraph::TEnvelope, Query::TEnvelope>);
  static_assert(std::is_same_v<TGraph::TChainCursor, Query::TChainCursor>);
  TMap m(Polygon{Rect(0, 0, 10, 10), Rect(20, 0, 30, 10)}, Polygon{}, TExpression::kOr);
  const TGraph::TRegion universe = TGraph::Universe(*m.g);
  EXPECT_TRUE(universe.IsUniverse());
  EXPECT_EQ(universe, TRegion::Universe(m.Int()));
  ADT::TBoxTree tree;
  TGraph::BuildRegionBoxTree(tree, m.Int());
  TGraph::TBoxQuery query(tree, TBox{21, 22, 1, 2});
  TGraph::TRegion hit;
  std::int32_t hits = 0;
  while (query.NextRegion(hit)) {
    if (!hit.IsUniverse()) {
      ++hits;
      EXPECT_EQ(hit.Box().minX, 20);
    }
  }
  EXPECT_EQ(hits, 1);
}

}  // namespace

namespace {

// The closed rings a contour engine receives.
class TRingRecorder : public ADT::TIntVectorContourEngine {
 public:
  using ADT::TIntVectorContourEngine::LineTo;
  using ADT::TIntVectorContourEngine::MoveTo;
  Polygon rings;
  void MoveTo(std::int32_t x, std::int32_t y) override { rings.push_back({{x, y}}); }
  void LineTo(std::int32_t x, std::int32_t y) override {
    if (rings.empty()) rings.emplace_back();
    rings.back().push_back({x, y});
  }
};

// The exact map kept as the map in use: the locator reads its vertices rounded to the grid,
// the envelope and the selection outline its chains edge by edge; at points well away from the
// input both answer as the operands' winding numbers do.
TEST(QueryOracleTest, ExactMapLocatorEnvelopeAndSelectionOutline) {
  std::mt19937 rng(8080);
  std::uniform_int_distribution<int> pt(-120, 120);
  int checked = 0;
  for (int k = 0; k < 16; ++k) {
    const Polygon a{Scribble(rng, 6 + k % 7, 100)}, b{Scribble(rng, 5 + k % 5, 100)};
    const std::int32_t rule = k % 2 == 0 ? 10 : 11;
    const std::int32_t op =
        std::array{TExpression::kAnd, TExpression::kOr, TExpression::kXor, TExpression::kAndNot}[k % 4];
    TMap m(a, b, op, rule, pmtest::ExactMap());
    ASSERT_NE(m.g->RatGraph(), nullptr);
    const TPointLocator loc(*m.g);
    const TFill* inside = nullptr;
    for (const TIntCutChain* c = m.Int().Chains().Head(); c != nullptr && inside == nullptr; c = c->next) {
      for (int s = 0; s < 2; ++s) {
        if (FillIndex(RegionOf({c, s})) == 1) inside = RegionOf({c, s}).Fill();
      }
    }
    const TFillSetSelector sel({inside});
    const TEnvelope env(m.Int(), sel);
    // The selection outline writes the same rings as the envelope.
    TRingRecorder outline;
    m.Int().WriteSelectionBoundary(outline, sel, nullptr, true);
    const auto rings = env.Contours();
    for (int n = 0; n < 150; ++n) {
      const ADT::TIntPoint q{pt(rng), pt(rng)};
      if (MinDistance(a, q) < 1.5 || MinDistance(b, q) < 1.5) continue;
      const bool expect =
          Holds(op, IsInsideByRule(rule, OperandWinding(a, q)), IsInsideByRule(rule, OperandWinding(b, q)));
      const TRegion r = loc.Locate(q);
      ASSERT_FALSE(r.IsNull());
      ASSERT_EQ(FillIndex(r) == 1, expect) << "case " << k << " at " << q.x << "," << q.y;
      int w = 0;
      for (const auto& ring : rings) w += OperandWinding(Polygon{ring}, q);
      ASSERT_EQ(w != 0, expect) << "envelope, case " << k << " at " << q.x << "," << q.y;
      ASSERT_EQ(OperandWinding(outline.rings, q) != 0, expect) << "outline, case " << k << " at " << q.x << "," << q.y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 500);
}

}  // namespace

namespace {

// Points anywhere in the 32-bit range against a map reaching the input limits: the crossing
// arithmetic stays exact (no overflow) and the answers are the square's.
TEST(PointLocatorTest, PointsAtTheEndsOfTheIntegerRange) {
  const std::int32_t lim = 536870911;
  TMap m(Polygon{Rect(-lim, -lim, lim, lim), {{-lim, -lim}, {lim, lim - 1}, {lim, lim}}}, Polygon{}, TExpression::kOr);
  const TPointLocator loc(m.Int());
  const std::int32_t big = std::numeric_limits<std::int32_t>::max(), small = std::numeric_limits<std::int32_t>::min();
  EXPECT_TRUE(loc.Locate({big, 0}).IsUniverse());
  EXPECT_TRUE(loc.Locate({small, 0}).IsUniverse());
  EXPECT_TRUE(loc.Locate({0, big}).IsUniverse());
  EXPECT_TRUE(loc.Locate({0, small}).IsUniverse());
  EXPECT_TRUE(loc.Locate({big, small}).IsUniverse());
  EXPECT_FALSE(loc.Locate({-lim + 1, lim - 1}).IsUniverse());
  EXPECT_FALSE(loc.Locate({lim - 1, -lim + 1}).IsUniverse());
  TBoundary b;
  double d = 0;
  ASSERT_TRUE(loc.Nearest({big, big}, b, d));
  const double dx = static_cast<double>(big) - lim;
  EXPECT_DOUBLE_EQ(d, 2 * dx * dx);
}

}  // namespace
