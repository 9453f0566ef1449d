// Measures, point tests, straight cuts and thin-part removal on maps built from real input.
#include "support.h"
#include "thin/Measures.h"
#include "thin/Straight.h"
#include "thin/ThinParts.h"

#include <gtest/gtest.h>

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
  bool found = false;
  for (TRatCutChain* c = gt.Chains().Head(); c != nullptr; c = c->next) {
    TExactPoint a, b;
    if (HeadVertexOf(*c, 0, a) && HeadVertexOf(*c, 1, b) && a == TExactPoint{0, 0, 1} && b == TExactPoint{3, 4, 1}) {
      EXPECT_DOUBLE_EQ(ChainLength(*c), 5.0);
      found = true;
    }
  }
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
  std::int64_t box[4];
  ASSERT_TRUE(IntegerBox(l, box));
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], 4);
  EXPECT_EQ(box[3], 4);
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
  EXPECT_FALSE(CutNeck(g, sq, P(0, 0), P(10, 7), pieces));  // through the island
  ASSERT_TRUE(CutNeck(g, sq, P(0, 0), P(10, 2), pieces));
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
        EXPECT_NE(DominantNeighbourFill(c, 1.0), nullptr);  // surrounded by A
      }
    }
  }
  for (TRatContour* c : Regions(g)) {
    std::int64_t box[4];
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
// (doubles; crossing count on the rings).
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
  for (const auto& rv : rings)
    for (const auto& v : rv)
      for (const auto& r : rings)
        for (std::size_t i = 0; i < r.size(); ++i) {
          const auto& a = r[i];
          const auto& b = r[(i + 1) % r.size()];
          if (a == v || b == v) continue;
          const double dx = b.first - a.first, dy = b.second - a.second;
          double t = ((v.first - a.first) * dx + (v.second - a.second) * dy) / (dx * dx + dy * dy);
          t = std::clamp(t, 0.0, 1.0);
          const double nx = a.first + t * dx, ny = a.second + t * dy;
          const double d = std::hypot(v.first - nx, v.second - ny);
          if (d >= u - 1e-9 || d < 1e-9) continue;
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
    EXPECT_LE(change, 2 * u * perimeter);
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

TEST(ThinPartsTest, TheGraphRemovesThinPartsOfTheIntegerMapOnTheGrid) {
  TTransparentElementAttribute attr;
  Input::TStack stack;
  pmtest::AddRings(
      stack.GetRoot()->NewPathElement(&attr, true),
      {{{0, 0}, {20, 0}, {20, 9}, {40, 9}, {40, 0}, {60, 0}, {60, 20}, {40, 20}, {40, 11}, {20, 11}, {20, 20}, {0, 20}},
       Rect(70, 0, 71, 30)});
  TGraphOptions o;
  o.thinTolerance = 3;
  o.thinMode = 2;
  TGraph g(stack, &o);
  ASSERT_NE(g.IntGraph(), nullptr);
  EXPECT_TRUE(IsIntegerGraph(*g.IntGraph()));
  EXPECT_EQ(g.CountRegions(), 3);  // the universe and the two squares; corridor and strip gone
  TGraph plain(stack);
  EXPECT_EQ(plain.CountRegions(), 3);  // the dumbbell (one region) and the strip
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
