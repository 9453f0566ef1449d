// Editing of the exact map: the two-phase records, the exact centroid, the fill replacer, the
// region connector and the edit context's operations, each run on maps built from real input.
#include "edit/Editor.h"
#include "support.h"
#include "tree_check.h"
#include "thin/Measures.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <map>
#include <pthread.h>
#include <memory>
#include <random>
#include <set>
#include <type_traits>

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
    Input::TPath* path = stack.GetRoot()->NewPathElement(attrs.back().get(), true);
    pmtest::AddRings(path, p);
    return attrs.back().get();
  }
  TRatGraph& Build() {
    graph = std::make_unique<TGraph>(stack, pmtest::ExactMap());
    return *const_cast<TRatGraph*>(graph->RatGraph());
  }
  // The fill covered by exactly the given elements.
  const TFill* FillOf(std::vector<const TElementAttribute*> set) const {
    for (const TFill* f : graph->FillPool()->FillList()) {
      if (f->ElementCount() != static_cast<std::int32_t>(set.size())) continue;
      bool all = true;
      for (std::int32_t i = 0; i < f->ElementCount(); ++i)
        all = all && std::find(set.begin(), set.end(), f->GetElement(i)->Attribute()) != set.end();
      if (all) return f;
    }
    return nullptr;
  }
  TRatGraphEditContext Context() {
    TRatGraph& g = *const_cast<TRatGraph*>(graph->RatGraph());
    return TRatGraphEditContext{&g, graph->FillPool(), nullptr, nullptr};
  }
};

// Every bounded region of the map with its fill and exact area (from the contour output).
std::map<const TFill*, TRational> AreasByFill(TRatGraph& g) {
  std::map<const TFill*, TRational> out;
  std::vector<TRatContour*> stack{g.Root()};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
    if (!c->IsOuter() || c == g.Root()) continue;
    TRational sum;
    std::vector<const TRatContour*> rings{c};
    for (TRatContour* h = c->firstChild; h != nullptr; h = h->nextSibling) rings.push_back(h);
    for (const TRatContour* r : rings) {
      const std::vector<TExactPoint> ring = ExactContourRing(r);
      const TExactArea a = TwiceSignedArea(ring.data(), ring.size());
      EXPECT_EQ(a.numerator.Signum() > 0, r->IsOuter()) << "orientation of a contour";
      sum = TRational::Add(sum, TRational(a.numerator, a.denominator));
    }
    auto it = out.find(c->fill);
    out[c->fill] = it == out.end() ? sum : TRational::Add(it->second, sum);
  }
  return out;
}

// Two area tables with the same fills and exactly equal areas.
bool SameAreas(const std::map<const TFill*, TRational>& x, const std::map<const TFill*, TRational>& y) {
  if (x.size() != y.size()) return false;
  for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
    if (i->first != j->first || TRational::Compare(i->second, j->second) != 0) return false;
  return true;
}

bool AreaIs(const std::map<const TFill*, TRational>& m, const TFill* f, std::int64_t twice) {
  const auto it = m.find(f);
  if (it == m.end()) return twice == 0;
  return TRational::Compare(it->second, TRational(TBigInt::FromInt64(twice), TBigInt(1))) == 0;
}

// Sound tree: every chain side on a contour of the tree, contours alternate outer and hole, no
// chain with one fill on both sides.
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
  for (TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    for (int s = 0; s < 2; ++s) EXPECT_EQ(inTree.count(c->Contour(s)), 1u);
    EXPECT_NE(c->Fill(0), c->Fill(1));
  }
  pmtest::CheckContainment(g);
}

using TSetSelector = TFillSetSelector;

class TTableTester : public TFillNeighborTester {
 public:
  std::map<const TFill*, std::int32_t> rates;
  std::int32_t otherwise = 2;
  std::int32_t Rate(const TFill* f) override {
    const auto it = rates.find(f);
    return it != rates.end() ? it->second : otherwise;
  }
};

TEST(EditRecordsTest, ArraysStartWithDefaultsAndKeepItemsOnResize) {
  ADT::TArray<TRatStraightConnection> a(4);
  for (std::int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i].first, -1);
    EXPECT_EQ(a[i].second, -1);
  }
  ADT::TArray<TRatPointIndicator> b(16);
  for (std::int32_t i = 0; i < 16; ++i) b[i].matched = static_cast<std::uint8_t>(i);
  b.Resize(8);
  EXPECT_EQ(b.Size(), 8);
  EXPECT_EQ(b[7].matched, 7);
  b.Resize(16);
  EXPECT_EQ(b[7].matched, 7);
  EXPECT_EQ(b[8].matched, 0);
  EXPECT_EQ(b[8].side, 1);
  EXPECT_EQ(b[8].chain, nullptr);
  ADT::TDynArray<TRatReplacementItem> d(0, 0);
  for (int i = 0; i < 5; ++i) d.Append(TRatReplacementItem{nullptr, nullptr});
  EXPECT_EQ(d.GetCount(), 5);
  d.Truncate(2);
  EXPECT_EQ(d.GetCount(), 2);
}

TEST(EditRecordsTest, IndicatorsReadFillsAndHeadVertices) {
  TModel m;
  const auto* a = m.Add({Rect(0, 0, 10, 10)});
  TRatGraph& g = m.Build();
  TRatContour* region = g.Root()->firstChild->firstChild;
  ASSERT_NE(region, nullptr);
  ASSERT_EQ(region->fill, m.FillOf({a}));
  TRatPointIndicator ind;
  ind.InitFromSide(region->startChain, region->startSide);
  EXPECT_EQ(ind.ownFill, m.FillOf({a}));
  EXPECT_EQ(ind.fillBefore, g.Root()->fill);
  EXPECT_EQ(ind.fillAfter, g.Root()->fill);
  ADT::TRatPoint p;
  ASSERT_TRUE(ind.Point(p));
  TExactPoint head;
  ASSERT_TRUE(HeadVertexOf(*region->startChain, region->startSide, head));
  EXPECT_EQ(CompareYX(p, head.ToRatPoint()), 0);
}

TEST(CentroidTest, ExactTriplesAndSnapping) {
  struct TCase {
    Polygon poly;
    std::int64_t x, y, w;  // the exact triple, or the point times w
    bool snapped;
  };
  const std::vector<TCase> cases = {
      {{Rect(0, 0, 1, 1)}, 3, 3, 6, false},
      {{{{0, 0}, {3, 0}, {0, 3}}}, 27, 27, 27, false},
      {{{{0, 0}, {1000, 1}, {1, 999}}}, 0, 0, 1000, true},
  };
  for (const TCase& c : cases) {
    TModel m;
    m.Add(c.poly);
    TRatGraph& g = m.Build();
    TRatContour* region = g.Root()->firstChild->firstChild;
    ADT::TRatPoint p;
    ASSERT_TRUE(Centroid(region, p, c.snapped));
    if (!c.snapped) {
      EXPECT_EQ(TBigInt::Compare(p.X, TBigInt::FromInt64(c.x)), 0);
      EXPECT_EQ(TBigInt::Compare(p.Y, TBigInt::FromInt64(c.y)), 0);
      EXPECT_EQ(TBigInt::Compare(p.W, TBigInt::FromInt64(c.w)), 0);
    } else {
      EXPECT_EQ(TBigInt::Compare(p.W, TBigInt(1000)), 0);
      EXPECT_EQ(TBigInt::Compare(p.X, TBigInt(333667)), 0);  // 1001/3 rounded at 1/1000
      EXPECT_EQ(TBigInt::Compare(p.Y, TBigInt(333333)), 0);  // 1000/3
    }
  }
  // A square with a centred square hole keeps the common centre; a clockwise triple snaps.
  TModel m;
  m.Add({Rect(0, 0, 10, 10), {{3, 3}, {3, 7}, {7, 7}, {7, 3}}});
  TRatGraph& g = m.Build();
  TRatContour* region = g.Root()->firstChild->firstChild;
  ASSERT_NE(region->firstChild, nullptr);
  ADT::TRatPoint p;
  ASSERT_TRUE(Centroid(region, p, true));
  EXPECT_EQ(TRational::Compare(TRational(p.X, p.W), TRational(TBigInt(5), TBigInt(1))), 0);
  EXPECT_EQ(TRational::Compare(TRational(p.Y, p.W), TRational(TBigInt(5), TBigInt(1))), 0);
}

// A region of no area (a boundary that runs out along one straight chain and back) has no
// centroid: the division by its area would be by zero, so the centroid is refused.
TEST(CentroidTest, AZeroAreaRegionHasNone) {
  TModel m;
  m.Add({Rect(0, 0, 10, 10)});
  TRatGraph& g = m.Build();
  const ADT::TRatPoint a{ADT::TIntPoint{20, 20}}, b{ADT::TIntPoint{30, 25}};
  TRatCutChain* n = g.Chains().NewChainAtPoint(a, nullptr, 1, 2);
  n->SetEndPoint(&b, nullptr, 0);
  g.LinkSides(n, 1, n, 0, 1, nullptr);
  g.LinkSides(n, 0, n, 1, 1, nullptr);
  TRatContour* sliver = n->Contour(1);
  ASSERT_NE(sliver, nullptr);
  EXPECT_EQ(Area(sliver), 0.0);
  for (const bool snap : {false, true}) {
    ADT::TRatPoint p;
    EXPECT_FALSE(Centroid(sliver, p, snap));
  }
  // The square beside it still has one.
  ADT::TRatPoint p;
  EXPECT_TRUE(Centroid(g.Root()->firstChild->firstChild, p, false));
}

TEST(FillReplacerTest, IslandTakesTheFillAroundIt) {
  TModel m;
  const auto* a = m.Add({Rect(0, 0, 30, 30)});
  const auto* b = m.Add({Rect(10, 10, 20, 20)});
  TRatGraph& g = m.Build();
  TRatFillReplacer r(g);
  TSetSelector sel({m.FillOf({a, b})});
  TTableTester tester;
  EXPECT_TRUE(r.Run(sel, tester, false));
  EXPECT_EQ(tester.GetFill(), m.FillOf({a, b}));
  const auto areas = AreasByFill(g);
  EXPECT_EQ(areas.size(), 1u);
  EXPECT_TRUE(AreaIs(areas, m.FillOf({a}), 2 * 900));
  CheckTree(g);
  EXPECT_FALSE(r.Run(sel, tester, false));  // nothing left to change: no clean-up
}

TEST(FillReplacerTest, TwoOfferedNeighboursDeferAndFailuresSpreadUnlessKeepGoing) {
  // A | M | C in a row, the universe above and below.
  for (bool keepGoing : {false, true}) {
    TModel m;
    const auto* a = m.Add({Rect(0, 0, 10, 10)});
    const auto* mm = m.Add({Rect(10, 0, 20, 10)});
    const auto* c = m.Add({Rect(20, 0, 30, 10)});
    TRatGraph& g = m.Build();
    const TFill* fa = m.FillOf({a});
    const TFill* fm = m.FillOf({mm});
    const TFill* fc = m.FillOf({c});
    {
      // M alone selected: both A and C are offered, so M is deferred and takes one of them.
      TModel m2;
      const auto* a2 = m2.Add({Rect(0, 0, 10, 10)});
      const auto* m2m = m2.Add({Rect(10, 0, 20, 10)});
      const auto* c2 = m2.Add({Rect(20, 0, 30, 10)});
      TRatGraph& g2 = m2.Build();
      TTableTester t2;
      t2.rates[g2.Root()->fill] = 1;
      TRatFillReplacer r2(g2);
      EXPECT_TRUE(r2.Run(TSetSelector({m2.FillOf({m2m})}), t2, keepGoing));
      const auto areas = AreasByFill(g2);
      EXPECT_EQ(areas.count(m2.FillOf({m2m})), 0u);
      EXPECT_TRUE(AreaIs(areas, m2.FillOf({a2}), 400) || AreaIs(areas, m2.FillOf({c2}), 400));
      CheckTree(g2);
    }
    // M and C selected; A forbidden: M fails; without keep-going C (joined to M) is left too.
    TTableTester tester;
    tester.rates[g.Root()->fill] = 1;
    tester.rates[fa] = 0;
    TRatFillReplacer r(g);
    const bool changed = r.Run(TSetSelector({fm, fc}), tester, keepGoing);
    const auto areas = AreasByFill(g);
    EXPECT_TRUE(AreaIs(areas, fa, 200));
    if (keepGoing) {
      EXPECT_TRUE(changed);
      EXPECT_TRUE(AreaIs(areas, fm, 400));  // C took M's fill
      EXPECT_EQ(areas.count(fc), 0u);
    } else {
      EXPECT_FALSE(changed);
      EXPECT_TRUE(AreaIs(areas, fm, 200));
      EXPECT_TRUE(AreaIs(areas, fc, 200));
    }
    // The marks are cleared at the end.
    std::vector<TRatContour*> stack{g.Root()};
    while (!stack.empty()) {
      TRatContour* k = stack.back();
      stack.pop_back();
      EXPECT_EQ(k->flags & TRatFillReplacer::kMark, 0);
      for (TRatContour* ch = k->firstChild; ch != nullptr; ch = ch->nextSibling) stack.push_back(ch);
    }
    CheckTree(g);
  }
}

TEST(RegionConnectorTest, TwoNeighboursSplitTheRegionAlongOneChain) {
  TModel m;
  const auto* a = m.Add({Rect(0, 0, 10, 10)});
  const auto* t = m.Add({Rect(10, 0, 20, 10)});
  const auto* b = m.Add({Rect(20, 0, 30, 10)});
  TRatGraph& g = m.Build();
  TRatRegionConnector con;
  EXPECT_FALSE(con.Run(g, m.FillOf({t}), TSetSelector({m.FillOf({a}), m.FillOf({b})})));
  EXPECT_EQ(con.IndicatorCount(), 2);
  EXPECT_EQ(con.StraightCount(), 1);
  EXPECT_EQ(con.InsertedChains(), 1);
  const auto areas = AreasByFill(g);
  EXPECT_EQ(areas.count(m.FillOf({t})), 0u);
  EXPECT_TRUE(AreaIs(areas, m.FillOf({a}), 300));
  EXPECT_TRUE(AreaIs(areas, m.FillOf({b}), 300));
  CheckTree(g);
}

TEST(RegionConnectorTest, ThreeNeighboursMeetAtTheCentroid) {
  TModel m;
  const auto* a = m.Add({Rect(0, 0, 10, 10)});
  const auto* t = m.Add({Rect(10, 0, 20, 10)});
  const auto* b = m.Add({Rect(20, 0, 30, 10)});
  const auto* c = m.Add({Rect(10, 10, 20, 20)});
  TRatGraph& g = m.Build();
  TRatRegionConnector con;
  con.Run(g, m.FillOf({t}), TSetSelector({m.FillOf({a}), m.FillOf({b}), m.FillOf({c})}));
  EXPECT_EQ(con.IndicatorCount(), 3);
  EXPECT_EQ(con.StraightCount(), 0);
  EXPECT_EQ(con.CentroidCount(), 1);
  EXPECT_EQ(con.InsertedChains(), 3);
  const auto areas = AreasByFill(g);
  EXPECT_EQ(areas.count(m.FillOf({t})), 0u);
  EXPECT_TRUE(AreaIs(areas, m.FillOf({a}), 2 * (100 + 50)));
  EXPECT_TRUE(AreaIs(areas, m.FillOf({b}), 2 * (100 + 25)));
  EXPECT_TRUE(AreaIs(areas, m.FillOf({c}), 2 * (100 + 25)));
  CheckTree(g);
}

TEST(RegionConnectorTest, OneNeighbourAllAroundAssignsItsFill) {
  TModel m;
  const auto* a = m.Add({Rect(0, 0, 30, 30)});
  const auto* t = m.Add({Rect(10, 10, 20, 20)});
  TRatGraph& g = m.Build();
  TRatRegionConnector con;
  con.Run(g, m.FillOf({a, t}), TSetSelector({m.FillOf({a})}));
  EXPECT_EQ(con.IndicatorCount(), 0);
  EXPECT_EQ(con.AssignerCount(), 1);
  const auto areas = AreasByFill(g);
  EXPECT_EQ(areas.size(), 1u);
  EXPECT_TRUE(AreaIs(areas, m.FillOf({a}), 1800));
  CheckTree(g);
}

// Seeded layouts: the target element's regions, amid others, all dissolve into their
// neighbours, the tree stays sound and the total area stays.
TEST(RegionConnectorTest, SeededLayoutsLeaveNoRegionOfTheTargetFill) {
  std::mt19937 rng(4646);
  std::int32_t inserted = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    TModel m;
    std::uniform_int_distribution<int> c(0, 60), size(4, 30);
    std::vector<const TElementAttribute*> elems;
    for (int k = 0; k < 5; ++k) {
      const int x = c(rng), y = c(rng);
      elems.push_back(m.Add({Rect(x, y, x + size(rng), y + size(rng))}));
    }
    TRatGraph& g = m.Build();
    // The target: the fill of the first bounded region met; every other fill is selected.
    std::vector<const TFill*> others;
    const TFill* target = nullptr;
    for (const auto& [f, a] : AreasByFill(g)) {
      if (target == nullptr)
        target = f;
      else
        others.push_back(f);
    }
    others.push_back(g.Root()->fill);
    TRational before;
    for (const auto& [f, a] : AreasByFill(g)) before = TRational::Add(before, a);
    TRatRegionConnector con;
    con.Run(g, target, TSetSelector(others));
    inserted += con.InsertedChains();
    CheckTree(g);
    const auto after = AreasByFill(g);
    EXPECT_EQ(after.count(target), 0u);
    TRational total;
    for (const auto& [f, a] : after) total = TRational::Add(total, a);
    // The bounded area can only shrink by what went to the universe.
    EXPECT_LE(TRational::Compare(total, before), 0);
  }
  EXPECT_GT(inserted, 0);  // some regions were cut, not only reassigned
}

class TAlways : public TFillPairSelector {
 public:
  bool Accepts(const TFill*, const TFill*) const override { return true; }
};
class TNever : public TFillPairSelector {
 public:
  bool Accepts(const TFill*, const TFill*) const override { return false; }
};

TEST(EditContextTest, MergeMapAndSelectedFills) {
  TModel m;
  const auto* a = m.Add({Rect(0, 0, 30, 30)});
  const auto* b = m.Add({Rect(10, 10, 20, 20)});
  m.Add({Rect(12, 12, 14, 14)});
  TRatGraph& g = m.Build();
  TRatGraphEditContext ctx = m.Context();
  EXPECT_FALSE(MergeEquivalentRegions(ctx, TNever()));
  // A map of each fill to itself changes nothing.
  TFillMap identity;
  for (const TFill* f : m.graph->FillPool()->FillList()) identity[f] = f;
  EXPECT_FALSE(ReplaceFillsByMap(ctx, identity));
  // A fill the pool never handed out.
  EXPECT_FALSE(ReplaceSelectedFills(ctx, TNonEmptyFillSelector(), reinterpret_cast<const TFill*>(&m)));
  EXPECT_TRUE(ReplaceFillsByMap(ctx, TFillMap{{m.FillOf({a, b}), m.FillOf({a})}}));
  CheckTree(g);
  EXPECT_TRUE(MergeEquivalentRegions(ctx, TAlways()));
  EXPECT_EQ(g.Chains().Count(), 0);
  EXPECT_EQ(g.Root()->firstChild, nullptr);
  EXPECT_FALSE(ReplaceSelectedFills(ctx, TEqualFillSelector(m.FillOf({a})), m.FillOf({a})));
}

// Merging over deeply nested regions walks the containment tree with a stack of its own: on a
// thread with a small call stack, 800 nested squares (1 600 contours deep) merge into one,
// and the fill replacements walk the same tree.
TEST(EditContextTest, DeeplyNestedRegionsMergeOnASmallCallStack) {
  constexpr int kDepth = 800;
  TModel m;
  for (int i = 0; i < kDepth; ++i) m.Add({Rect(2 * i, 2 * i, 8 * kDepth - 2 * i, 8 * kDepth - 2 * i)});
  TRatGraph& g = m.Build();
  int depth = 0;
  for (const TRatContour* c = g.Root(); c->firstChild != nullptr; c = c->firstChild) ++depth;
  ASSERT_EQ(depth, 2 * kDepth);
  TRatGraphEditContext ctx = m.Context();
  struct TRun {
    TRatGraphEditContext* ctx;
    bool replaced = false, merged = false;
  } run{&ctx};
  auto body = [](void* arg) -> void* {
    TRun* r = static_cast<TRun*>(arg);
    TFillMap identity;
    r->replaced = ReplaceFillsByMap(*r->ctx, identity);
    r->merged = MergeEquivalentRegions(*r->ctx, TAlways());
    return nullptr;
  };
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // Far less than a walk by recursion over this depth would need (a few hundred bytes a level,
  // more under the sanitizers).
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 96 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_FALSE(run.replaced);
  EXPECT_TRUE(run.merged);
  EXPECT_EQ(g.Chains().Count(), 0);
  EXPECT_EQ(g.Root()->firstChild, nullptr);
}

// The fill selectors on a map with a hole: a hole decides by its region's fill, a null handle
// never reaches SelectFill, the equal-fill selector without a fill picks the regions without
// one, the non-empty one only fills some element covers; the query names are the same classes.
class TCountingSelector : public TFillSelector {
 public:
  mutable int calls = 0;
  mutable const TFill* last = nullptr;
  bool SelectFill(const TFill* fill, const TRatContour*) const override {
    ++calls;
    last = fill;
    return true;
  }
};

TEST(FillSelectorTest, HolesNullHandlesAndTheConcreteSelectors) {
  static_assert(std::is_same_v<Query::TFillSelector, TFillSelector>);
  static_assert(std::is_same_v<Query::TNonEmptyFillSelector, TNonEmptyFillSelector>);
  TModel m;
  const auto* a = m.Add({Rect(0, 0, 30, 30), Rect(10, 10, 20, 20)});
  TRatGraph& g = m.Build();
  const TFill* fa = m.FillOf({a});
  ASSERT_NE(fa, nullptr);
  TRatContour* outer = g.Root()->firstChild;
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(outer->IsHole() || outer->IsOuter());
  TRatContour* region = outer->IsOuter() ? outer : outer->firstChild;
  ASSERT_NE(region, nullptr);
  ASSERT_TRUE(region->IsOuter());
  TRatContour* hole = nullptr;
  for (TRatContour* k = region->firstChild; k != nullptr; k = k->nextSibling)
    if (k->IsHole()) hole = k;
  ASSERT_NE(hole, nullptr);

  TCountingSelector counting;
  EXPECT_FALSE(counting.Select(Query::TRegion()));
  EXPECT_EQ(counting.calls, 0);
  EXPECT_TRUE(counting.Select(Query::TRegion(hole)));
  EXPECT_EQ(counting.last, fa);
  // A hole without a parent hands on a null fill.
  TRatContour orphan;
  orphan.kind = TRatContour::kClosedHole;
  EXPECT_EQ(orphan.RegionFill(), nullptr);
  EXPECT_TRUE(counting.SelectFill(orphan.RegionFill(), &orphan));
  EXPECT_EQ(counting.last, nullptr);

  TEqualFillSelector none;
  EXPECT_EQ(none.GetFill(), nullptr);
  EXPECT_TRUE(none.SelectFill(nullptr, nullptr));
  EXPECT_FALSE(none.Select(Query::TRegion(region)));
  none.SetFill(fa);
  EXPECT_TRUE(none.Select(Query::TRegion(region)));
  EXPECT_TRUE(none.Select(Query::TRegion(hole)));

  const TNonEmptyFillSelector nonEmpty;
  EXPECT_FALSE(nonEmpty.SelectFill(nullptr, nullptr));
  EXPECT_TRUE(nonEmpty.SelectFill(fa, region));
  EXPECT_FALSE(nonEmpty.Select(Query::TRegion(g.Root())));
  for (const TFill* f : m.graph->FillPool()->FillList())
    EXPECT_EQ(nonEmpty.SelectFill(f, nullptr), f->ElementCount() > 0);

  const TFillSetSelector set({fa});
  EXPECT_TRUE(set.Select(Query::TRegion(hole)));
  EXPECT_FALSE(set.Select(Query::TRegion(g.Root())));
}

TEST(EditContextTest, RunnersConnectAndReplaceThroughTheContext) {
  // The connector's runner through the context: the middle square's area goes to its two
  // neighbours.
  {
    TModel m;
    const auto* a = m.Add({Rect(0, 0, 10, 10)});
    const auto* t = m.Add({Rect(10, 0, 20, 10)});
    const auto* b = m.Add({Rect(20, 0, 30, 10)});
    TRatGraph& g = m.Build();
    TRatGraphEditContext ctx = m.Context();
    ConnectRegions(ctx, m.FillOf({t}), TSetSelector({m.FillOf({a}), m.FillOf({b})}));
    const auto areas = AreasByFill(g);
    EXPECT_EQ(areas.count(m.FillOf({t})), 0u);
    EXPECT_TRUE(AreaIs(areas, m.FillOf({a}), 300));
    EXPECT_TRUE(AreaIs(areas, m.FillOf({b}), 300));
    CheckTree(g);
    // The runner on the graph alone: nothing of the target fill is left to connect.
    EXPECT_FALSE(RunRegionConnector(g, m.FillOf({t}), TSetSelector({m.FillOf({a}), m.FillOf({b})})));
    EXPECT_TRUE(SameAreas(AreasByFill(g), areas));
  }
  // The replacer's runner: the island takes the fill around it, once.
  {
    TModel m;
    const auto* a = m.Add({Rect(0, 0, 30, 30)});
    const auto* b = m.Add({Rect(10, 10, 20, 20)});
    TRatGraph& g = m.Build();
    TRatGraphEditContext ctx = m.Context();
    TSetSelector sel({m.FillOf({a, b})});
    TTableTester tester;
    EXPECT_TRUE(ReplaceFillsAround(ctx, sel, tester, false));
    const auto areas = AreasByFill(g);
    EXPECT_EQ(areas.size(), 1u);
    EXPECT_TRUE(AreaIs(areas, m.FillOf({a}), 2 * 900));
    CheckTree(g);
    EXPECT_FALSE(RunFillReplacer(g, sel, tester, false));
  }
  // A context without a graph changes nothing.
  TRatGraphEditContext none{};
  TTableTester tester;
  EXPECT_FALSE(ConnectRegions(none, nullptr, TNonEmptyFillSelector()));
  EXPECT_FALSE(ReplaceFillsAround(none, TNonEmptyFillSelector(), tester, true));
}

}  // namespace
