// The strip walk, the strip cuts and the thin-part driver's use of them, on maps built from real
// input.
#include "support.h"
#include "tree_check.h"
#include "thin/Measures.h"
#include "thin/Strips.h"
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

// The region whose fill is made of exactly the element with attribute `a`.
TRatContour* RegionOfOnly(TRatGraph& g, const TElementAttribute* a) {
  for (TRatContour* c : Regions(g))
    if (c->fill != nullptr && c->fill->ElementCount() == 1 && c->fill->GetElement(0)->Attribute() == a) return c;
  return nullptr;
}

// The region whose fill holds the element with attribute `a` and one more.
TRatContour* RegionOnTop(TRatGraph& g, const TElementAttribute* a) {
  for (TRatContour* c : Regions(g))
    if (c->fill != nullptr && c->fill->ElementCount() == 2 &&
        (c->fill->GetElement(0)->Attribute() == a || c->fill->GetElement(1)->Attribute() == a))
      return c;
  return nullptr;
}

const TFill* FillOfOnly(TRatGraph& g, const TElementAttribute* a) {
  TRatContour* c = RegionOfOnly(g, a);
  return c != nullptr ? c->fill : nullptr;
}

ADT::TRatPoint P(std::int64_t x, std::int64_t y) {
  return ADT::TRatPoint(TBigInt::FromInt64(x), TBigInt::FromInt64(y), TBigInt::FromInt64(1));
}

// The boundary position of a region whose segment runs from tail to head.
bool PositionOf(const TRatContour* region, const ADT::TRatPoint& tail, const ADT::TRatPoint& head,
                TChainPosition& out) {
  bool found = false;
  ForEachRegionSide(region, [&](TRatCutChain* c, int s) {
    for (int j = FirstVertex(*c); !found && j < LastVertex(*c); ++j) {
      const TChainPosition q(c, j, static_cast<std::uint8_t>(s));
      TVertexValue t, h;
      if (q.TailVertex(&t) && q.HeadVertex(&h) && CompareYX(t.ToRatPoint(), tail) == 0 &&
          CompareYX(h.ToRatPoint(), head) == 0) {
        out = q;
        found = true;
      }
    }
  });
  return found;
}

double AreaOfFill(TRatGraph& g, const TFill* f) {
  double a = 0;
  for (TRatContour* c : Regions(g))
    if (c->fill == f) a += Area(c);
  return a;
}

void Apply(TRatGraph& g, const std::vector<TPieceFill>& fills) {
  for (const TPieceFill& f : fills) f.region->fill = f.fill;
  g.Chains().CleanUp(g);
}

// Every region's boundary cycles close and every chain side names a live contour of the tree.
void CheckTree(TRatGraph& g) {
  std::set<const TRatContour*> inTree;
  std::vector<TRatContour*> stack{g.Root()};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    inTree.insert(c);
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      EXPECT_EQ(k->parent, c);
      stack.push_back(k);
    }
  }
  for (TRatContour* c : Regions(g)) EXPECT_GT(Area(c), 0.0);
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next)
    for (int s = 0; s < 2; ++s)
      if (c->Contour(s) != nullptr) {
        EXPECT_EQ(inTree.count(c->Contour(s)), 1u);
      }
  pmtest::CheckContainment(g);
}

// The extreme vertices of an upright rectangle with the positions of the segments leaving them.
TEST(StripWalkTest, ExtremePositionsStartAtTheirVertices) {
  TModel m;
  m.Add({Rect(0, 0, 4, 30)});
  TRatGraph& g = m.Build();
  TRatContour* r = Regions(g).at(0);
  TExactPoint v[8];
  TChainPosition at[8];
  ASSERT_TRUE(ExtremeVertices(r, v, at));
  const int expect[8][2] = {{4, 30}, {0, 30}, {0, 30}, {0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 30}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i], (TExactPoint{expect[i][0], expect[i][1], 1}));
    TVertexValue t;
    ASSERT_TRUE(at[i].TailVertex(&t));
    EXPECT_EQ(CompareYX(t.ToRatPoint(), v[i].ToRatPoint()), 0);
  }
}

// Walks on a square, which cut nothing and leave the graph as it was: equal positions meet at
// once (a piece of the whole region, nothing walked); a corner opens wider than the limit
// before either side is longer than the widest gap; with a larger limit the walk goes round to
// the far side, ties between its candidates going to the first.
TEST(StripWalkTest, WalksRoundASquareCutNothing) {
  TModel m;
  m.Add({Rect(0, 0, 10, 10)});
  TRatGraph& g = m.Build();
  TRatContour* r = Regions(g).at(0);
  const std::int32_t chains = g.Chains().Count();
  TChainPosition left, top;
  ASSERT_TRUE(PositionOf(r, P(0, 10), P(0, 0), left));
  ASSERT_TRUE(PositionOf(r, P(10, 10), P(0, 10), top));

  TStripPieces pieces;
  EXPECT_EQ(WalkStrip(g, left, left, 3, nullptr, nullptr, nullptr, nullptr, &pieces, 0.5), kStripMet);
  ASSERT_EQ(pieces.GetCount(), 1);
  EXPECT_EQ(pieces[0].region, r);
  EXPECT_EQ(pieces[0].widestGap, 0.5);
  EXPECT_EQ(g.Chains().Count(), chains);

  // The top-left corner: A the top side walked back from the corner, B the left side.
  pieces.Empty();
  TChainPosition end;
  EXPECT_EQ(WalkStrip(g, top, left, 3, nullptr, nullptr, &end, nullptr, &pieces, 0), kStripNothingCut);
  EXPECT_EQ(pieces.GetCount(), 0);
  EXPECT_EQ(g.Chains().Count(), chains);
  // The same from the corner with a start position: reaching it is reported.
  bool reached = false;
  EXPECT_EQ(WalkStrip(g, top, left, 3, &left, &reached, &end, nullptr, &pieces, 0), kStripNothingCut);
  EXPECT_TRUE(reached);

  // With a limit above the side: at the first step advancing A alone and advancing B alone tie
  // (both 10 across) and A goes on; the sides meet along the bottom with A having walked the top,
  // the right side and the bottom, B the left side and the bottom.
  pieces.Empty();
  EXPECT_EQ(WalkStrip(g, top, left, 11, nullptr, nullptr, nullptr, nullptr, &pieces, 0), kStripMet);
  ASSERT_EQ(pieces.GetCount(), 1);
  EXPECT_DOUBLE_EQ(pieces[0].lengthA, 30);
  EXPECT_DOUBLE_EQ(pieces[0].lengthB, 20);
  EXPECT_DOUBLE_EQ(pieces[0].widestGap, 10);
  EXPECT_EQ(g.Chains().Count(), chains);
}

// A strip of width 2 under two neighbours X (left half) and Y (right half) above, Z below: the
// walk from its left end cuts it where the fill above changes, and meets at the right end.
TEST(StripWalkTest, AStripIsCutWhereTheFillAcrossChanges) {
  TModel m;
  const auto* x = m.Add({Rect(0, 10, 30, 20)});
  const auto* y = m.Add({Rect(30, 10, 60, 20)});
  const auto* z = m.Add({Rect(0, 0, 60, 8)});
  const auto* s = m.Add({Rect(0, 8, 60, 10)});
  TRatGraph& g = m.Build();
  TRatContour* strip = RegionOfOnly(g, s);
  ASSERT_NE(strip, nullptr);
  const TFill *fx = FillOfOnly(g, x), *fy = FillOfOnly(g, y), *fz = FillOfOnly(g, z);
  TChainPosition a, b;
  ASSERT_TRUE(PositionOf(strip, P(30, 10), P(0, 10), a));  // the upper side, walked back
  ASSERT_TRUE(PositionOf(strip, P(0, 8), P(60, 8), b));
  TStripPieces pieces;
  TChainPosition end;
  ASSERT_EQ(WalkStrip(g, a, b, 3, nullptr, nullptr, &end, nullptr, &pieces, 2), kStripMet);
  CheckTree(g);
  ASSERT_EQ(pieces.GetCount(), 2);
  EXPECT_EQ(pieces[0].fillA, fx);
  EXPECT_EQ(pieces[0].fillB, fz);
  EXPECT_EQ(pieces[1].fillA, fy);
  EXPECT_EQ(pieces[1].fillB, fz);
  EXPECT_DOUBLE_EQ(pieces[0].lengthA, 30);
  EXPECT_DOUBLE_EQ(pieces[0].lengthB, 30);
  EXPECT_DOUBLE_EQ(pieces[0].widestGap, 2);
  EXPECT_DOUBLE_EQ(pieces[1].widestGap, 2);  // the closing chain's length
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(Area(pieces[i].region), 60);
    EXPECT_EQ(pieces[i].region->fill, strip->fill);
  }
  EXPECT_NE(pieces[0].region, pieces[1].region);
  // Equal lengths along both sides: each piece takes the fill across A, its own neighbour above.
  std::vector<TPieceFill> fills;
  AssignStripFills(g, pieces, &fills, nullptr);
  ASSERT_EQ(fills.size(), 2u);
  Apply(g, fills);
  CheckTree(g);
  EXPECT_EQ(RegionOfOnly(g, s), nullptr);
  EXPECT_DOUBLE_EQ(AreaOfFill(g, fx), 360);
  EXPECT_DOUBLE_EQ(AreaOfFill(g, fy), 360);
  EXPECT_DOUBLE_EQ(AreaOfFill(g, fz), 480);
}

// The walk goes on while the gap is at most the limit: a limit equal to the strip's width
// walks and cuts it as a wider one does, a limit just below it stops at once.
TEST(StripWalkTest, AGapEqualToTheLimitIsWalked) {
  const struct {
    double limit;
    int result;
    int pieces;
  } cases[] = {{2, kStripMet, 2}, {3, kStripMet, 2}, {1.999, kStripNothingCut, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.limit);
    TModel m;
    m.Add({Rect(0, 10, 30, 20)});
    m.Add({Rect(30, 10, 60, 20)});
    m.Add({Rect(0, 0, 60, 8)});
    const auto* s = m.Add({Rect(0, 8, 60, 10)});
    TRatGraph& g = m.Build();
    TRatContour* strip = RegionOfOnly(g, s);
    ASSERT_NE(strip, nullptr);
    TChainPosition a, b;
    ASSERT_TRUE(PositionOf(strip, P(30, 10), P(0, 10), a));
    ASSERT_TRUE(PositionOf(strip, P(0, 8), P(60, 8), b));
    TStripPieces pieces;
    EXPECT_EQ(WalkStrip(g, a, b, k.limit, nullptr, nullptr, nullptr, nullptr, &pieces, 2), k.result);
    EXPECT_EQ(pieces.GetCount(), k.pieces);
    CheckTree(g);
  }
}

// With a contour sink instead of a piece array the walk cuts nothing where the fill across
// changes: the whole strip is one region handed to the sink.
TEST(StripWalkTest, ASinkTakesTheWholeStrip) {
  TModel m;
  m.Add({Rect(0, 10, 30, 20)});
  m.Add({Rect(30, 10, 60, 20)});
  m.Add({Rect(0, 0, 60, 8)});
  const auto* s = m.Add({Rect(0, 8, 60, 10)});
  TRatGraph& g = m.Build();
  TRatContour* strip = RegionOfOnly(g, s);
  ASSERT_NE(strip, nullptr);
  const std::int32_t chains = g.Chains().Count();
  TChainPosition a, b;
  ASSERT_TRUE(PositionOf(strip, P(30, 10), P(0, 10), a));
  ASSERT_TRUE(PositionOf(strip, P(0, 8), P(60, 8), b));
  std::vector<TRatContour*> sink;
  EXPECT_EQ(WalkStrip(g, a, b, 3, nullptr, nullptr, nullptr, &sink, nullptr, 2), kStripMet);
  ASSERT_EQ(sink.size(), 1u);
  EXPECT_EQ(sink[0], strip);
  EXPECT_EQ(g.Chains().Count(), chains);
}

// A strip walk that stops at the limit cuts the strip walked so far off with a closing chain
// and leaves the rest of the region, beyond the end position, as it was; merged at once, the
// piece's chains to its neighbour go and the map keeps its area per fill.
TEST(StripWalkTest, TheLimitEndsAStripWithAClosingChain) {
  TModel m;
  // A wedge opening from width 1 at x = 0 to width 9 at x = 40 on a block B (the wedge's own
  // fill is B and W, B all round it); vertices every 5 units.
  const auto* b = m.Add({Rect(-10, 0, 50, 20)});
  Ring wedge;
  for (int x = 0; x <= 40; x += 5) wedge.push_back({x, 10 - x / 5});
  for (int x = 40; x >= 0; x -= 5) wedge.push_back({x, 11});
  const auto* w = m.Add({wedge});
  TRatGraph& g = m.Build();
  TRatContour* region = RegionOnTop(g, w);
  ASSERT_NE(region, nullptr);
  const double area = Area(region);
  const TFill* fb = FillOfOnly(g, b);
  TChainPosition s, t;
  ASSERT_TRUE(PositionOf(region, P(0, 11), P(0, 10), s));  // the narrow end
  ASSERT_TRUE(PositionOf(region, P(0, 10), P(5, 9), t));
  std::vector<TRatContour*> stack;
  std::vector<TPieceFill> fills;
  ASSERT_TRUE(CutStrip(g, s, t, 3, stack, &fills, nullptr, 1));
  CheckTree(g);
  ASSERT_EQ(stack.size(), 1u);  // the wide rest
  ASSERT_EQ(fills.size(), 1u);  // the narrow piece
  EXPECT_NE(fills[0].region, stack[0]);
  const double piece = Area(fills[0].region), rest = Area(stack[0]);
  EXPECT_NEAR(piece + rest, area, 1e-9);
  EXPECT_GT(piece, 0);
  EXPECT_LE(fills[0].gap, 3);  // a gap equal to the limit is still walked
  EXPECT_GE(fills[0].gap, 1);
  EXPECT_EQ(fills[0].fill, fb);
  // The piece ends where the strip reaches the limit, well before the wide end.
  std::int32_t box[4];
  ASSERT_TRUE(IntegerBox(fills[0].region, box));
  EXPECT_EQ(box[0], 0);
  EXPECT_LE(box[1], 15);
  const double before = AreaOfFill(g, fb);
  MergeRegionIntoFill(g, fills[0].region, fb, fills[0].gap, nullptr);
  CheckTree(g);
  EXPECT_NEAR(AreaOfFill(g, fb), before + piece, 1e-9);
}

// The strip cut across a convex region's box: the width test is strict, so a rectangle exactly
// as wide as the limit is not walked from its ends; its corner gaps are 0, and the walk from a
// corner goes on while the gap is at most the limit, so it is cut from there; just below its
// width nothing is cut. A thin upright rectangle walked from its top is cut where the fill
// across its left side changes; with equal lengths along both sides every piece takes the fill
// across the side walked back from the top-right corner, the right neighbour's.
TEST(ConvexStripTest, ThinRectanglesAreWalkedFromTheirEnds) {
  struct TCase {
    int width;
    double limit;
    bool cut;
    bool fromTop;
  };
  const TCase cases[] = {{2, 3, true, true},
                         {3, 3, true, false},
                         {3, 2.999, false, false},
                         {3, 3.15, true, true},
                         {8, 3.15, false, false}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.width * 100 + k.limit);
    TModel m;
    m.Add({Rect(-20, 10, 0, 30)});
    const auto* s = m.Add({Rect(0, 0, k.width, 40)});
    const auto* right = m.Add({Rect(k.width, 0, k.width + 20, 40)});
    TRatGraph& g = m.Build();
    TRatContour* strip = RegionOfOnly(g, s);
    ASSERT_NE(strip, nullptr);
    const std::int32_t chains = g.Chains().Count();
    std::vector<TRatContour*> stack;
    std::vector<TPieceFill> fills;
    EXPECT_EQ(CutConvexStrip(g, strip, k.limit, stack, &fills, nullptr), k.cut);
    if (!k.cut) {
      EXPECT_EQ(g.Chains().Count(), chains);
      EXPECT_TRUE(fills.empty());
      continue;
    }
    CheckTree(g);
    EXPECT_TRUE(stack.empty());
    if (!k.fromTop) {  // cut from a corner: the pieces cover the strip
      double covered = 0;
      for (const TPieceFill& f : fills) covered += Area(f.region);
      EXPECT_FALSE(fills.empty());
      EXPECT_DOUBLE_EQ(covered, 40.0 * k.width);
      continue;
    }
    EXPECT_EQ(fills.size(), 3u);
    const TFill* fr = FillOfOnly(g, right);
    double area = 0;
    for (const TPieceFill& f : fills) {
      area += Area(f.region);
      EXPECT_EQ(f.fill, fr);
    }
    EXPECT_DOUBLE_EQ(area, 40.0 * k.width);
    Apply(g, fills);
    CheckTree(g);
    EXPECT_EQ(RegionOfOnly(g, s), nullptr);
    EXPECT_DOUBLE_EQ(AreaOfFill(g, fr), 800.0 + 40 * k.width);
  }
}

// A ring narrower than the limit: the walk goes round between the outer boundary and the hole
// without meeting and ends, and a closing chain between two boundaries (which would split
// nothing) is not kept.
TEST(StripWalkTest, ARingEndsWithoutACut) {
  TModel m;
  const auto* r = m.Add({Rect(0, 0, 20, 20), {{2, 2}, {2, 18}, {18, 18}, {18, 2}}});
  TRatGraph& g = m.Build();
  TRatContour* ring = RegionOfOnly(g, r);
  ASSERT_NE(ring, nullptr);
  const std::int32_t chains = g.Chains().Count();
  const std::size_t regions = Regions(g).size();  // the ring and the face inside its hole
  TChainPosition a, b;
  ASSERT_TRUE(PositionOf(ring, P(20, 0), P(20, 20), a));
  // The hole runs clockwise with the ring on its left.
  bool found = PositionOf(ring, P(18, 18), P(18, 2), b);
  ASSERT_TRUE(found);
  TStripPieces pieces;
  const int result = WalkStrip(g, a, b, 3, nullptr, nullptr, nullptr, nullptr, &pieces, 2);
  EXPECT_EQ(result, kStripNothingCut);
  EXPECT_EQ(pieces.GetCount(), 0);
  g.Chains().CleanUp(g);
  CheckTree(g);
  EXPECT_EQ(Regions(g).size(), regions);
  EXPECT_LE(g.Chains().Count(), chains + 2);
}

// Outside mode 1 the driver walks a thin convex strip: each part of it goes to the neighbour
// along its own stretch, where a whole-region choice gave it all to one.
TEST(ThinStripDriverTest, ModeTwoSplitsAStripBetweenItsNeighbours) {
  TModel m;
  const auto* x = m.Add({Rect(0, 10, 30, 20)});
  const auto* y = m.Add({Rect(30, 10, 60, 20)});
  const auto* z = m.Add({Rect(0, 0, 60, 8)});
  const auto* s = m.Add({Rect(0, 8, 60, 10)});
  TRatGraph& g = m.Build();
  const TFill *fx = FillOfOnly(g, x), *fy = FillOfOnly(g, y), *fz = FillOfOnly(g, z);
  TThinPartOptions o;
  o.tolerance = 3;
  o.mode = 2;
  RemoveThinParts(g, o);
  CheckTree(g);
  EXPECT_EQ(RegionOfOnly(g, s), nullptr);
  EXPECT_DOUBLE_EQ(AreaOfFill(g, fx), 360);
  EXPECT_DOUBLE_EQ(AreaOfFill(g, fy), 360);
  EXPECT_DOUBLE_EQ(AreaOfFill(g, fz), 480);
  EXPECT_EQ(Regions(g).size(), 3u);
  // The gap width of the strip's old sides is its width, rounded up.
  std::map<int, int> gaps;
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next)
    for (int side = 0; side < 2; ++side) ++gaps[c->side[side].gap];
  EXPECT_GT(gaps[2], 0);
}

// Seeded thin strips laid across a 2 x 2 tiling of four fills, in mode 2: every strip goes,
// each of its parts to a fill that was there, and the area per fill moves by at most u times
// the perimeter of all regions.
TEST(ThinStripDriverTest, SeededStripsAcrossTilesGoToTheTiles) {
  std::mt19937 rng(4632);
  const double u = 3;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TModel m;
    m.Add({Rect(0, 0, 50, 50)});
    m.Add({Rect(50, 0, 100, 50)});
    m.Add({Rect(0, 50, 50, 100)});
    m.Add({Rect(50, 50, 100, 100)});
    std::uniform_int_distribution<int> pos(5, 60), len(30, 80), thin(1, 2);
    std::vector<const TElementAttribute*> strips;
    for (int k = 0; k < 2; ++k) {
      const int x = pos(rng), y = pos(rng), l = std::min(len(rng), 95 - std::max(x, y)), w = thin(rng);
      strips.push_back(k == 0 ? m.Add({Rect(x, y, x + l, y + w)}) : m.Add({Rect(x, y, x + w, y + l)}));
    }
    TRatGraph& g = m.Build();
    std::map<const TFill*, double> before;
    double perimeter = 0;
    for (TRatContour* c : Regions(g)) {
      before[c->fill] += Area(c);
      perimeter += Perimeter(c);
    }
    TThinPartOptions o;
    o.tolerance = u;
    o.mode = 2;
    RemoveThinParts(g, o);
    CheckTree(g);
    std::map<const TFill*, double> after;
    for (TRatContour* c : Regions(g)) {
      after[c->fill] += Area(c);
      EXPECT_EQ(before.count(c->fill), 1u) << "a fill no region had";
      EXPECT_GT(Area(c), u * u);
      for (int e = 0; e < c->fill->ElementCount(); ++e)
        for (const TElementAttribute* a : strips)
          EXPECT_NE(c->fill->GetElement(e)->Attribute(), a) << "a strip is left";
    }
    double change = 0;
    for (const auto& [f, a] : before) change += std::abs(a - (after.count(f) != 0 ? after.at(f) : 0.0));
    EXPECT_LE(change, u * perimeter);
  }
}

// A sliver (area 1/2, box 40 by 1) lying across the border of two fills: each neighbour runs
// along one half of it only, so none reaches round its box and no fill dominates. The sliver
// keeps its own fill; the sliver over one fill alone goes to that fill.
TEST(ThinPartsTest, ASliverWithoutADominantNeighbourKeepsItsFill) {
  for (const bool split : {true, false}) {
    SCOPED_TRACE(split);
    TModel m;
    if (split) {
      m.Add({Rect(-10, -10, 20, 10)});
      m.Add({Rect(20, -10, 50, 10)});
    } else {
      m.Add({Rect(-10, -10, 50, 10)});
    }
    // Opaque, so the border under it leaves no trace in it: one region.
    m.attrs.push_back(std::make_unique<TSimpleElementAttribute>(true));
    const TElementAttribute* s = m.attrs.back().get();
    pmtest::AddRings(m.stack.GetRoot()->NewPathElement(m.attrs.back().get(), true), {{{0, 0}, {40, 1}, {39, 1}}});
    TRatGraph& g = m.Build();
    ASSERT_NE(RegionOfOnly(g, s), nullptr);
    TThinPartOptions o;
    o.tolerance = 3;
    o.mode = 2;
    RemoveThinParts(g, o);
    CheckTree(g);
    EXPECT_EQ(RegionOfOnly(g, s) != nullptr, split);
  }
}

// The neck cut across the middle of a strip between X above and Y below splits it in two and
// walks each half from the neck to its far end; both halves take one fill, a neighbour's. With
// a sink both halves go there instead. The cut handed the boundary segments at the two ends does
// the same as the one that finds them from the points.
TEST(NeckCutTest, BothHalvesOfAStripCutAtANeckTakeOneNeighbourFill) {
  for (const int form : {0, 1, 2, 3}) {
    const bool withSink = (form & 1) != 0, byPositions = (form & 2) != 0;
    SCOPED_TRACE(form);
    TModel m;
    const auto* x = m.Add({Rect(0, 12, 60, 20)});
    const auto* y = m.Add({Rect(0, 0, 60, 10)});
    const auto* s = m.Add({Rect(0, 10, 60, 12)});
    TRatGraph& g = m.Build();
    ASSERT_NE(RegionOfOnly(g, s), nullptr);
    const TFill *fx = FillOfOnly(g, x), *fy = FillOfOnly(g, y);
    std::map<const TFill*, double> before{{fx, AreaOfFill(g, fx)}, {fy, AreaOfFill(g, fy)}};
    const double as = Area(RegionOfOnly(g, s));
    std::vector<TRatContour*> stack, sink;
    std::vector<TPieceFill> fills;
    TRatContour* r = RegionOfOnly(g, s);
    if (byPositions) {
      // The neck's ends lie inside the bottom edge (walked left to right) and the top edge.
      TCutEnd ea, eb;
      ea.hasPosition = eb.hasPosition = true;
      ASSERT_TRUE(PositionOf(r, P(0, 10), P(60, 10), ea.position));
      ASSERT_TRUE(PositionOf(r, P(60, 12), P(0, 12), eb.position));
      const TExactPoint xa = ToExact(P(28, 10)), xb = ToExact(P(28, 12));
      ea.x = &xa;
      eb.x = &xb;
      // An end without a segment: nothing is cut.
      const std::int32_t chains = g.Chains().Count();
      EXPECT_FALSE(
          CutNeck(g, r, P(28, 10), P(28, 12), 3.15, ea, TCutEnd{}, stack, withSink ? &sink : nullptr, &fills, nullptr));
      EXPECT_EQ(g.Chains().Count(), chains);
      ASSERT_TRUE(
          CutNeck(g, r, P(28, 10), P(28, 12), 3.15, ea, eb, stack, withSink ? &sink : nullptr, &fills, nullptr));
    } else {
      ASSERT_TRUE(CutNeck(g, r, P(28, 10), P(28, 12), 3.15, stack, withSink ? &sink : nullptr, &fills, nullptr));
    }
    EXPECT_TRUE(stack.empty());  // both walks met the strip's far ends
    CheckTree(g);
    if (withSink) {
      ASSERT_EQ(sink.size(), 2u);
      EXPECT_TRUE(fills.empty());
      EXPECT_DOUBLE_EQ(Area(sink[0]) + Area(sink[1]), as);
      continue;
    }
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].fill, fills[1].fill);
    const TFill* to = fills[0].fill;
    ASSERT_TRUE(to == fx || to == fy);
    for (const TPieceFill& f : fills) EXPECT_DOUBLE_EQ(f.gap, 2);
    Apply(g, fills);
    CheckTree(g);
    EXPECT_EQ(RegionOfOnly(g, s), nullptr);
    EXPECT_DOUBLE_EQ(AreaOfFill(g, to), before[to] + as);
  }
}

// The fill rule of the two walks from a neck: walk 2 runs the other way round, so its A sides
// count with walk 1's B sides.
TEST(NeckCutTest, TheLongerPairOfSidesGivesTheFill) {
  TModel m;
  const auto* x = m.Add({Rect(0, 0, 10, 10)});
  const auto* y = m.Add({Rect(20, 0, 30, 10)});
  const auto* z = m.Add({Rect(40, 0, 50, 10)});
  const auto* w = m.Add({Rect(60, 0, 70, 10)});
  TRatGraph& g = m.Build();
  TRatContour *rx = RegionOfOnly(g, x), *ry = RegionOfOnly(g, y);
  const TFill *fx = rx->fill, *fy = ry->fill, *fz = FillOfOnly(g, z), *fw = FillOfOnly(g, w);
  struct TCase {
    double a1, b1, a2, b2;
    const TFill *one, *two;  // the fills walk 1's and walk 2's piece take
  };
  // Walk 1's piece borders Z on side A and W on side B; walk 2's borders W on A and Z on B.
  const TCase cases[] = {
      {10, 30, 30, 10, fw, fw},  // L1 = 20 < L2 = 60: B of walk 1, A of walk 2
      {30, 10, 10, 30, fz, fz},  // L1 = 60: A of walk 1, B of walk 2
      {10, 10, 10, 10, fz, fz},  // equal: as L1 >= L2
      {10, 30, 10, 10, fw, fw},  // L1 = 20 < L2 = 40
  };
  for (const TCase& c : cases) {
    TStripPieces one, two;
    one.Append({rx, fz, fw, c.a1, c.b1, 1});
    two.Append({ry, fw, fz, c.a2, c.b2, 1});
    std::vector<TPieceFill> fills;
    AssignNeckFills(g, one, two, &fills, nullptr);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].fill, c.one);
    EXPECT_EQ(fills[1].fill, c.two);
  }
  // A piece whose chosen side has its own fill takes the other side's.
  TStripPieces one, two;
  one.Append({rx, fz, fx, 10, 30, 1});
  std::vector<TPieceFill> fills;
  AssignNeckFills(g, one, two, &fills, nullptr);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, fz);
  (void)fy;
}

// A short narrow place between two wide squares has no strip on either side of the neck: both
// walks give nothing and the neck chain goes again, leaving the map as it was.
TEST(NeckCutTest, ANeckWithNoStripOnEitherSideLeavesTheGraphAsItWas) {
  TModel m;
  const auto* d = m.Add({{{0, 0},
                          {20, 0},
                          {20, 9},
                          {21, 9},
                          {21, 0},
                          {41, 0},
                          {41, 20},
                          {21, 20},
                          {21, 11},
                          {20, 11},
                          {20, 20},
                          {0, 20}}});
  TRatGraph& g = m.Build();
  TRatContour* r = RegionOfOnly(g, d);
  ASSERT_NE(r, nullptr);
  const std::int32_t chains = g.Chains().Count();
  const std::size_t regions = Regions(g).size();
  const double area = Area(r), perimeter = Perimeter(r);
  std::vector<TRatContour*> stack, sink;
  std::vector<TPieceFill> fills;
  EXPECT_FALSE(CutNeck(g, r, P(20, 9), P(20, 11), 3.15, stack, nullptr, &fills, nullptr));
  EXPECT_FALSE(CutNeck(g, r, P(20, 9), P(20, 11), 3.15, stack, &sink, nullptr, nullptr));
  EXPECT_TRUE(stack.empty());
  EXPECT_TRUE(sink.empty());
  EXPECT_TRUE(fills.empty());
  CheckTree(g);
  EXPECT_EQ(Regions(g).size(), regions);
  ASSERT_EQ(RegionOfOnly(g, d), r);  // the contour the region has now
  // The neck chain is gone; at most the chains its ends split remain split.
  EXPECT_LE(g.Chains().Count(), chains + 2);
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    TExactPoint f, l;
    if (!c->Vertex(FirstVertex(*c), f) || !c->Vertex(LastVertex(*c), l)) continue;
    EXPECT_FALSE(f.XDouble() == 20 && f.YDouble() == 9 && l.XDouble() == 20 && l.YDouble() == 11);
  }
  EXPECT_DOUBLE_EQ(Area(r), area);
  EXPECT_DOUBLE_EQ(Perimeter(r), perimeter);
  // A long corridor in its place is a strip: the cut succeeds and the squares go on the stack.
  TModel m2;
  const auto* e = m2.Add({{{0, 0},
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
  TRatGraph& g2 = m2.Build();
  TRatContour* r2 = RegionOfOnly(g2, e);
  ASSERT_NE(r2, nullptr);
  std::vector<TRatContour*> stack2;
  std::vector<TPieceFill> fills2;
  EXPECT_TRUE(CutNeck(g2, r2, P(20, 9), P(20, 11), 3.15, stack2, nullptr, &fills2, nullptr));
  CheckTree(g2);
  EXPECT_FALSE(stack2.empty());
  for (TRatContour* c : stack2) EXPECT_GE(Area(c), 400.0);
}

}  // namespace
