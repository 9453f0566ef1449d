// Iterators, writers to a contour engine, the selection outline and box trees over the integer
// map: the documented call streams on small maps, and the written outlines against the fill
// oracle (exact winding numbers of the operands at random points away from every input
// segment).
#include "int_check.h"
#include "query/Boundaries.h"
#include "query/Walks.h"

#include <ADT/BoxTree.h>
#include <ADT/ContourEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace {

using namespace GeoMapper;
using namespace GeoMapper::Query;
using GeoMapper::Input::IsInsideByRule;
using pmtest::Polygon;
using pmtest::Ring;

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Records the engine calls as text and the closed rings written.
class TRecorder : public ADT::TIntVectorContourEngine {
 public:
  using ADT::TIntVectorContourEngine::LineTo;
  using ADT::TIntVectorContourEngine::MoveTo;
  std::vector<std::string> calls;
  std::vector<Ring> rings;
  void Start(bool open) override {
    ADT::TIntVectorContourEngine::Start(open);
    calls.push_back(open ? "S1" : "S0");
  }
  void EndOpen() override { calls.push_back("EO"); }
  void EndClose() override { calls.push_back("EC"); }
  void SegmentId(std::uint32_t id, bool same) override {
    calls.push_back("I" + std::to_string(id) + (same ? "+" : "-"));
  }
  void MoveTo(std::int32_t x, std::int32_t y) override {
    calls.push_back("M" + P(x, y));
    rings.push_back({{x, y}});
  }
  void LineTo(std::int32_t x, std::int32_t y) override {
    calls.push_back("L" + P(x, y));
    if (rings.empty()) rings.emplace_back();
    rings.back().push_back({x, y});
  }
  std::string Text() const {
    std::string t;
    for (const auto& c : calls) t += (t.empty() ? "" : " ") + c;
    return t;
  }
  std::size_t Count(const std::string& c) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), c));
  }

 private:
  static std::string P(std::int32_t x, std::int32_t y) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  }
};

using TMap = pmtest::TOperandsMap;

std::int32_t FillIndex(const TRegion& r) { return r.Fill() != nullptr ? r.Fill()->index : -1; }

class TIndexSelector : public TRegionSelector {
 public:
  explicit TIndexSelector(std::int32_t index) : fIndex(index) {}
  bool Select(const TRegion& r) const override { return !r.IsNull() && FillIndex(r) == fIndex; }

 private:
  std::int32_t fIndex;
};

class TAllSelector : public TRegionSelector {
 public:
  bool Select(const TRegion& r) const override { return !r.IsNull(); }
};

int RingWinding(const Ring& r, const ADT::TIntPoint& q) {
  int w = 0;
  for (std::size_t i = 0; i + 1 < r.size() || (i + 1 == r.size() && r.size() > 1); ++i) {
    const ADT::TIntPoint& a = r[i];
    const ADT::TIntPoint& b = r[(i + 1) % r.size()];
    if (a.y <= q.y) {
      if (b.y > q.y && pmtest::Cross3(a, b, q) > 0) ++w;
    } else if (b.y <= q.y && pmtest::Cross3(a, b, q) < 0) {
      --w;
    }
  }
  return w;
}
int Winding(const std::vector<Ring>& rings, const ADT::TIntPoint& q) {
  int w = 0;
  for (const Ring& r : rings) w += RingWinding(r, q);
  return w;
}
int OperandWinding(const Polygon& p, const ADT::TIntPoint& q) { return Winding(p, q); }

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

Ring Scribble(std::mt19937& rng, int n, int r) {
  std::uniform_int_distribution<int> c(-r, r);
  Ring ring;
  for (int k = 0; k < n; ++k) ring.push_back({c(rng), c(rng)});
  return ring;
}

// ---------------------------------------------------------------------------------------------

TEST(RegionIteratorTest, EmptyStackRootAndSelectors) {
  Input::TStack stack;
  TGraph empty(stack);
  TRegion r;
  TRegionIterator withRoot(empty, true);
  ASSERT_TRUE(withRoot.Next(r));
  EXPECT_TRUE(r.IsUniverse());
  EXPECT_FALSE(withRoot.Next(r));
  EXPECT_FALSE(withRoot.Next(r));  // stays at its end
  TRegionIterator without(empty, false);
  EXPECT_FALSE(without.Next(r));

  // A square with a hole and an island inside the hole: three bounded regions in pre-order.
  Ring hole = Rect(20, 20, 80, 80);
  std::reverse(hole.begin(), hole.end());
  TMap m(Polygon{Rect(0, 0, 100, 100), hole, Rect(40, 40, 60, 60)}, Polygon{}, TExpression::kOr);
  std::vector<std::int32_t> depths, fills;
  TRegionIterator it(m.Int(), false);
  while (it.Next(r)) {
    depths.push_back(r.Depth());
    fills.push_back(FillIndex(r));
  }
  EXPECT_EQ(depths, (std::vector<std::int32_t>{2, 4, 6}));
  EXPECT_EQ(fills, (std::vector<std::int32_t>{1, 0, 1}));
  const TIndexSelector one(1);
  TRegionIterator sel(m.Int(), true, &one);
  std::int32_t n = 0;
  while (sel.Next(r)) {
    EXPECT_EQ(FillIndex(r), 1);
    ++n;
  }
  EXPECT_EQ(n, 2);
}

TEST(RegionIteratorTest, NonEmptySelectorFillsAndElements) {
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(false), a3(false);
  stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(5, 15, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a3, true)->AddRectangle(7, 12, 0, 10, true);
  TGraph g(stack);
  const TNonEmptyFillSelector nonEmpty;
  TRegionIterator it(g, true, &nonEmpty);
  TRegion r;
  std::set<const TFill*> used;
  std::int32_t maxElements = 0;
  while (it.Next(r)) {
    EXPECT_FALSE(r.IsUniverse());
    EXPECT_GT(r.Fill()->ElementCount(), 0);
    used.insert(r.Fill());
    maxElements = std::max(maxElements, r.Fill()->ElementCount());
  }
  EXPECT_EQ(maxElements, 3);
  // The fill iterator gives each fill a region uses once (the background's too).
  TFillIterator fi(g);
  const TFill* f = nullptr;
  std::set<const TFill*> listed;
  while (fi.Next(f)) {
    EXPECT_GT(f->useCount, 0);
    EXPECT_TRUE(listed.insert(f).second);
  }
  for (const TFill* u : used) EXPECT_EQ(listed.count(u), 1u);
  TFillIterator none(static_cast<TFillPool*>(nullptr));
  EXPECT_FALSE(none.Next(f));

  // Element iterators over the fill of three entries.
  const TFill* three = nullptr;
  for (const TFill* u : used) {
    if (u->ElementCount() == 3) three = u;
  }
  ASSERT_NE(three, nullptr);
  const auto indices = [](TElementIterator it2) {
    std::vector<std::int32_t> v;
    std::int32_t i = 0;
    const Input::TElement* e = nullptr;
    while (it2.Next(i, &e)) {
      EXPECT_NE(e, nullptr);
      v.push_back(i);
    }
    return v;
  };
  EXPECT_EQ(indices(TElementIterator(three, false, 10)), (std::vector<std::int32_t>{2, 1, 0}));
  EXPECT_EQ(TElementIterator(three, false, 10).Count(), 3);
  EXPECT_EQ(indices(TElementIterator(three, true, -4)), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(indices(TElementIterator(three, true, 1)), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(TElementIterator(three, true, 3).Count(), 0);
  EXPECT_EQ(TElementIterator(three, false, -1).Count(), 0);
  EXPECT_EQ(indices(TElementIterator(three, false)), (std::vector<std::int32_t>{2, 1, 0}));
}

TEST(WritersTest, BoundaryContourAndRegionCallStreams) {
  // Two squares side by side with different fills: three open boundaries.
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true);
  stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(10, 20, 0, 10, true);
  TGraph g(stack);
  TBoundaryIterator bi(*g.IntGraph());
  TBoundary b;
  std::int32_t n = 0;
  while (bi.Next(b)) {
    ++n;
    TRecorder fw, bw;
    WriteBoundary(b, fw, true, true, true);
    WriteBoundary(b, bw, false, true, true);
    ASSERT_GE(fw.calls.size(), 5u);
    EXPECT_EQ(fw.calls.front(), "S1");
    EXPECT_EQ(fw.calls.back(), "EO");
    // Backwards: the same vertices reversed, each segment's direction flag turned.
    Ring f = fw.rings.at(0), r = bw.rings.at(0);
    std::reverse(r.begin(), r.end());
    EXPECT_EQ(f, r);
    const std::vector<TSegmentStep> steps = SegmentsOfRun(b.First(), b.Last());
    ASSERT_EQ(steps.size() + 1, f.size());
    EXPECT_EQ(fw.Count("I0+") + fw.Count("I0-"), steps.size());
    TRecorder bare;
    WriteBoundary(b, bare, true, false, false);
    EXPECT_EQ(bare.Count("S1"), 0u);
    EXPECT_EQ(bare.Count("EO"), 0u);
  }
  EXPECT_EQ(n, 3);

  // A square with a hole: its region writes two passes of four corners each.
  Ring hole = Rect(40, 40, 60, 60);
  std::reverse(hole.begin(), hole.end());
  TMap m(Polygon{Rect(0, 0, 100, 100), hole}, Polygon{}, TExpression::kOr);
  TPointLocator loc(m.Int());
  TRecorder rr;
  WriteRegion(loc.Locate({20, 50}), rr, true);
  ASSERT_EQ(rr.rings.size(), 2u);
  EXPECT_EQ(rr.Count("S0"), 2u);
  EXPECT_EQ(rr.Count("EC"), 2u);
  for (const Ring& ring : rr.rings) {
    EXPECT_EQ(ring.size(), 5u);  // four segments, the last back at the first vertex
    EXPECT_EQ(ring.front(), ring.back());
  }
  EXPECT_EQ(RingWinding(rr.rings[0], {20, 50}) + RingWinding(rr.rings[1], {20, 50}), 1);
  EXPECT_EQ(RingWinding(rr.rings[0], {50, 50}) + RingWinding(rr.rings[1], {50, 50}), 0);
  // The universe writes only its holes (here the square's outline).
  TRecorder ur;
  WriteRegion(TRegion(m.Int().Root()), ur);
  EXPECT_EQ(ur.rings.size(), 1u);
  // A closed boundary: Start(false) ... EndClose, ending at its MoveTo point.
  TBoundaryIterator ci(m.Int());
  std::int32_t closed = 0;
  while (ci.Next(b)) {
    ASSERT_TRUE(b.IsClosed());
    TRecorder cr;
    WriteBoundary(b, cr, true, true, true);
    EXPECT_EQ(cr.calls.front(), "S0");
    EXPECT_EQ(cr.calls.back(), "EC");
    EXPECT_EQ(cr.rings.at(0).front(), cr.rings.at(0).back());
    ++closed;
  }
  EXPECT_EQ(closed, 2);
}

TEST(SelectionBoundaryTest, DocumentedCases) {
  // All regions selected: nothing written, the universe flag set.
  TMap m(Polygon{Rect(0, 0, 10, 10)}, Polygon{Rect(5, 0, 15, 10)}, TExpression::kXor);
  TRecorder all;
  bool universe = false;
  WriteSelectionBoundary(m.Int(), all, TAllSelector(), &universe, true);
  EXPECT_TRUE(all.calls.empty());
  EXPECT_TRUE(universe);
  // Both filled regions of the exclusive or share no chain with each other but touch the
  // empty middle; selecting fill 0 and 1 both takes everything.
  TRecorder ones;
  WriteSelectionBoundary(m.Int(), ones, TIndexSelector(1), &universe, true);
  EXPECT_FALSE(universe);
  EXPECT_EQ(ones.rings.size(), 2u);

  // Two neighbouring selected regions give one outline without the chain between them.
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true);
  stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(10, 20, 0, 10, true);
  TGraph g(stack);
  class TBounded : public TRegionSelector {
   public:
    bool Select(const TRegion& r) const override { return !r.IsNull() && !r.IsUniverse(); }
  };
  for (const bool withIds : {true, false}) {
    TRecorder two;
    WriteSelectionBoundary(*g.IntGraph(), two, TBounded(), nullptr, withIds);
    ASSERT_EQ(two.rings.size(), 1u);
    EXPECT_EQ(two.rings[0].front(), two.rings[0].back());
    EXPECT_EQ(RingWinding(two.rings[0], {5, 5}), 1);
    EXPECT_EQ(RingWinding(two.rings[0], {15, 5}), 1);
    for (const auto& p : two.rings[0]) EXPECT_TRUE(p.x == 0 || p.x == 10 || p.x == 20);
    EXPECT_EQ(two.Count("S0"), 1u);
    EXPECT_EQ(two.Count("EC"), 1u);
    EXPECT_EQ(two.calls[2][0] == 'I', withIds);
  }

  // A selected region with an unselected hole: the outer outline and the hole's.
  Ring hole = Rect(40, 40, 60, 60);
  std::reverse(hole.begin(), hole.end());
  TMap h(Polygon{Rect(0, 0, 100, 100), hole}, Polygon{}, TExpression::kOr);
  TRecorder hr;
  WriteSelectionBoundary(h.Int(), hr, TIndexSelector(1), nullptr, true);
  ASSERT_EQ(hr.rings.size(), 2u);
  EXPECT_EQ(Winding(hr.rings, {20, 50}), 1);
  EXPECT_EQ(Winding(hr.rings, {50, 50}), 0);
  EXPECT_EQ(Winding(hr.rings, {150, 50}), 0);
}

TEST(BoxTreeTest, BoundaryAndRegionTrees) {
  Input::TStack stack;
  TGraph empty(stack);
  {
    ADT::TBoxTree bt, rt;
    BuildBoundaryBoxTree(bt, *empty.IntGraph());
    BuildRegionBoxTree(rt, *empty.IntGraph());
    TBoxQuery q(bt, TBox{-100, 100, -100, 100});
    TBoundary b;
    EXPECT_FALSE(q.NextBoundary(b));
    TBoxQuery qr(rt, TBox{-100, 100, -100, 100});
    TRegion r;
    EXPECT_FALSE(qr.NextRegion(r));
  }
  // A 3 x 3 grid of unit-10 squares of one fill each, separated by gaps.
  Polygon squares;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) squares.push_back(Rect(20 * i, 20 * j, 20 * i + 10, 20 * j + 10));
  }
  TMap m(squares, Polygon{}, TExpression::kOr);
  ADT::TBoxTree bt;
  BuildBoundaryBoxTree(bt, m.Int());
  // A box touching the first square's right edge only still meets it (closed boxes).
  TBoxQuery q(bt, TBox{10, 15, 2, 3});
  TBoundary b;
  TBox box;
  std::int32_t hits = 0;
  while (q.NextBoundary(b, &box)) {
    ++hits;
    EXPECT_EQ(box.minX, 0);
    EXPECT_EQ(box.maxX, 10);
    EXPECT_TRUE(b.IsValid());
  }
  EXPECT_EQ(hits, 1);
  q.End();
  // Against a brute-force filter of every boundary, for a set of query boxes.
  ADT::TBoxTree rt;
  BuildRegionBoxTree(rt, m.Int());
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> c(-10, 60);
  for (int k = 0; k < 50; ++k) {
    int x0 = c(rng), x1 = c(rng), y0 = c(rng), y1 = c(rng);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const TBox qb{x0, x1, y0, y1};
    std::set<const TIntCutChain*> expect, got;
    TBoundaryIterator it(m.Int());
    while (it.Next(b)) {
      const TBox bb = b.Box();
      if (bb.minX <= x1 && x0 <= bb.maxX && bb.minY <= y1 && y0 <= bb.maxY) expect.insert(b.Chain());
    }
    {
      TBoxQuery bq(bt, qb);
      const TIntCutChain* ch = nullptr;
      while (bq.NextChain(ch)) got.insert(ch);
    }
    EXPECT_EQ(got, expect) << k;
    std::int32_t regions = 0, want = 0;
    TRegionIterator ri(m.Int(), false);
    TRegion r;
    while (ri.Next(r)) {
      const TBox rb = r.Box();
      if (rb.minX <= x1 && x0 <= rb.maxX && rb.minY <= y1 && y0 <= rb.maxY) ++want;
    }
    {
      TBoxQuery rq(rt, qb);
      while (rq.NextRegion(r)) ++regions;
    }
    EXPECT_EQ(regions, want) << k;
    // The filtered forms and a copy agree with the query.
    ADT::TBoxTree part, copy;
    BuildBoundaryBoxTree(part, m.Int(), qb);
    CopyBoxTree(copy, bt, qb);
    std::set<const TIntCutChain*> fromPart, fromCopy;
    {
      TBoxQuery pq(part, TBox{-1000, 1000, -1000, 1000});
      const TIntCutChain* ch = nullptr;
      while (pq.NextChain(ch)) fromPart.insert(ch);
      TBoxQuery cq(copy, TBox{-1000, 1000, -1000, 1000});
      while (cq.NextChain(ch)) fromCopy.insert(ch);
    }
    EXPECT_EQ(fromPart, expect);
    EXPECT_EQ(fromCopy, expect);
  }
  // A region that surrounds the query box is reported.
  Ring hole = Rect(20, 20, 80, 80);
  std::reverse(hole.begin(), hole.end());
  TMap ring(Polygon{Rect(0, 0, 100, 100), hole}, Polygon{}, TExpression::kOr);
  ADT::TBoxTree around;
  BuildRegionBoxTree(around, ring.Int());
  TBoxQuery aq(around, TBox{45, 55, 45, 55});
  TRegion r;
  std::int32_t n = 0;
  while (aq.NextRegion(r)) ++n;
  EXPECT_GE(n, 1);
  // A region's own tree: its outer boundary, with holes its hole's too.
  TPointLocator loc(ring.Int());
  ADT::TBoxTree own, withHoles;
  BuildBoundaryBoxTree(own, loc.Locate({10, 50}), false);
  BuildBoundaryBoxTree(withHoles, loc.Locate({10, 50}), true);
  EXPECT_EQ(own.NodeCount(), 1);
  EXPECT_EQ(withHoles.NodeCount(), 2);
}

TEST(BoxTreeTest, RegionInsertionCopiesAndRebuilds) {
  // A frame around a hole with an island in it, and a lone square to the right.
  Ring hole = Rect(20, 20, 80, 80);
  std::reverse(hole.begin(), hole.end());
  TMap m(Polygon{Rect(0, 0, 100, 100), hole, Rect(40, 40, 60, 60), Rect(200, 0, 210, 10)}, Polygon{}, TExpression::kOr);
  const TPointLocator loc(m.Int());
  const TRegion frame = loc.Locate({10, 50}), inside = loc.Locate({30, 50}), island = loc.Locate({50, 50}),
                lone = loc.Locate({205, 5});
  const auto regions = [](ADT::TBoxTree& tree, const TBox& box) {
    std::set<const TIntContour*> out;
    TBoxQuery q(tree, box);
    TRegion r;
    TBox b;
    while (q.NextRegion(r, &b)) {
      EXPECT_EQ(b.minX, r.Box().minX);
      EXPECT_EQ(b.maxY, r.Box().maxY);
      out.insert(r.Get());
    }
    return out;
  };
  const TBox everywhere{-1000, 1000, -1000, 1000};

  // An empty tree filled region by region; the box form keeps only regions meeting its box.
  ADT::TBoxTree tree;
  EmptyRegionBoxTree(tree);
  EXPECT_TRUE(regions(tree, everywhere).empty());
  InsertRegion(tree, island);
  InsertRegion(tree, lone, TBox{0, 100, 0, 100});  // far off: left out
  InsertRegion(tree, frame, TBox{0, 100, 0, 100});
  tree.Rebuild();
  EXPECT_EQ(regions(tree, everywhere), (std::set<const TIntContour*>{island.Get(), frame.Get()}));
  // The frame's box surrounds the island: a query at the island's centre finds both.
  EXPECT_EQ(regions(tree, TBox{50, 50, 50, 50}), (std::set<const TIntContour*>{island.Get(), frame.Get()}));
  // A null region stands with the empty box and meets no query box.
  InsertRegion(tree, TRegion());
  tree.Rebuild();
  EXPECT_EQ(regions(tree, everywhere).size(), 2u);

  // A build starts from an empty tree, whatever the tree held before.
  BuildRegionBoxTree(tree, m.Int(), TBox{150, 300, -5, 5});
  EXPECT_EQ(regions(tree, everywhere), (std::set<const TIntContour*>{lone.Get()}));
  BuildRegionBoxTree(tree, m.Int());
  EXPECT_EQ(regions(tree, everywhere),
            (std::set<const TIntContour*>{frame.Get(), inside.Get(), island.Get(), lone.Get()}));
  // A copy onto itself keeps the items meeting the box.
  CopyBoxTree(tree, tree, TBox{0, 15, 0, 15});
  EXPECT_EQ(regions(tree, everywhere), (std::set<const TIntContour*>{frame.Get()}));
  ADT::TBoxTree none;
  CopyBoxTree(none, tree, TBox{});
  EXPECT_TRUE(regions(none, everywhere).empty());

  // A region's boundaries: its own contour's, then its holes' when asked.
  const auto chains = [](ADT::TBoxTree& t) {
    std::vector<const TIntCutChain*> out;
    TBoxQuery q(t, TBox{-1000, 1000, -1000, 1000});
    TBoundary b;
    while (q.NextBoundary(b)) {
      EXPECT_TRUE(b.IsValid());
      out.push_back(b.Chain());
    }
    return out;
  };
  ADT::TBoxTree own;
  BuildBoundaryBoxTree(own, inside, false);
  ASSERT_EQ(chains(own).size(), 1u);
  BuildBoundaryBoxTree(own, inside, true);
  EXPECT_EQ(chains(own).size(), 2u);  // the frame's inner boundary and the island's
  // The universe has no contour of its own: only its holes (the frame's and the lone square's).
  BuildBoundaryBoxTree(own, TRegion::Universe(m.Int()), false);
  EXPECT_TRUE(chains(own).empty());
  BuildBoundaryBoxTree(own, TRegion::Universe(m.Int()), true);
  EXPECT_EQ(chains(own).size(), 2u);
}

TEST(WalksOracleTest, WrittenOutlinesMatchTheFillOracle) {
  std::mt19937 rng(4545);
  std::uniform_int_distribution<int> pt(-120, 120);
  int checked = 0;
  for (int k = 0; k < 20; ++k) {
    const Polygon a{Scribble(rng, 6 + k % 7, 100)}, b{Scribble(rng, 5 + k % 5, 100)};
    const std::int32_t rule = k % 2 == 0 ? 10 : 11;
    const std::int32_t op =
        std::array{TExpression::kAnd, TExpression::kOr, TExpression::kXor, TExpression::kAndNot}[k % 4];
    TMap m(a, b, op, rule);
    ASSERT_EQ(pmtest::CheckIntegerMap(m.Int()), "") << k;
    const TIndexSelector one(1);
    TRecorder sel, plain, env, regions;
    WriteSelectionBoundary(m.Int(), sel, one, nullptr, true);
    WriteSelectionBoundary(m.Int(), plain, one, nullptr, false);
    WriteEnvelope(TEnvelope(m.Int(), one), env);
    TRegionIterator it(m.Int(), false, &one);
    TRegion r;
    while (it.Next(r)) WriteRegion(r, regions);
    for (const auto* rec : {&sel, &plain, &env, &regions}) {
      for (const Ring& ring : rec->rings) EXPECT_EQ(ring.front(), ring.back()) << k;
    }
    EXPECT_EQ(sel.rings.size(), env.rings.size()) << k;
    for (int n = 0; n < 150; ++n) {
      const ADT::TIntPoint q{pt(rng), pt(rng)};
      if (MinDistance(a, q) < 1.5 || MinDistance(b, q) < 1.5) continue;
      const bool expect =
          Holds(op, IsInsideByRule(rule, OperandWinding(a, q)), IsInsideByRule(rule, OperandWinding(b, q)));
      ASSERT_EQ(Winding(sel.rings, q) != 0, expect) << "selection, case " << k << " at " << q.x << "," << q.y;
      ASSERT_EQ(Winding(plain.rings, q) != 0, expect) << "plain, case " << k;
      ASSERT_EQ(Winding(env.rings, q) != 0, expect) << "envelope, case " << k;
      ASSERT_EQ(Winding(regions.rings, q), expect ? 1 : 0) << "regions, case " << k;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace

namespace {

// A ring whose segments carry ids firstId, firstId + 1, ... in drawing order.
void AddRingWithIds(Input::TPath* p, const Ring& ring, std::uint32_t firstId) {
  p->MoveTo(ring[0]);
  for (std::size_t i = 1; i <= ring.size(); ++i) {
    p->SegmentId(firstId + static_cast<std::uint32_t>(i - 1), true);
    p->LineTo(ring[i % ring.size()]);
  }
}

}  // namespace

TEST(WritersTest, ExactMapChainsAreWrittenEdgeByEdge) {
  // A staircase of three input segments and a top of two, every segment with its own id, beside
  // a square: the exact map's chains run through the input points, several edges each.
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true);
  const Ring stairs = {{0, 0}, {10, 1}, {20, 2}, {30, 3}, {30, 20}, {15, 20}, {0, 20}};
  AddRingWithIds(stack.GetRoot()->NewPathElement(&a1, true), stairs, 100);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(40, 50, 0, 10, true);
  TGraph g(stack, pmtest::ExactMap());
  ASSERT_NE(g.RatGraph(), nullptr);
  std::int32_t multi = 0;
  for (const TRatCutChain* c = g.RatGraph()->Chains().Head(); c != nullptr; c = c->next)
    if (c->EdgeCount() > 1) ++multi;
  ASSERT_GT(multi, 0);

  // The boundary of the staircase: one closed boundary whose points are every input point
  // (the straight point (15, 20) included), each once.
  TBoundaryIterator bi(*g.RatGraph());
  TBoundary b;
  bool found = false;
  while (bi.Next(b)) {
    const std::vector<ADT::TIntPoint> pts = b.Points();
    if (std::find(pts.begin(), pts.end(), ADT::TIntPoint{10, 1}) == pts.end()) continue;
    found = true;
    ASSERT_TRUE(b.IsClosed());
    EXPECT_EQ(pts.size(), stairs.size() + 1);
    EXPECT_EQ(pts.front(), pts.back());
    for (const ADT::TIntPoint& p : stairs) EXPECT_EQ(std::count(pts.begin(), pts.end(), p), p == pts.front() ? 2 : 1);
    EXPECT_DOUBLE_EQ(b.Length(), 3 * std::hypot(10.0, 1.0) + 17 + 30 + 20);

    // Written: every edge with the id of its own segment (seven steps, seven ids).
    TRecorder w;
    WriteBoundary(b, w, true, true, true);
    ASSERT_EQ(w.rings.size(), 1u);
    EXPECT_EQ(w.rings[0].size(), stairs.size() + 1);
    std::set<std::string> ids;
    std::size_t idCalls = 0;
    for (const std::string& c : w.calls) {
      if (c[0] != 'I') continue;
      ++idCalls;
      ids.insert(c.substr(0, c.size() - 1));
    }
    EXPECT_EQ(idCalls, stairs.size());
    EXPECT_EQ(ids.size(), stairs.size());
    for (std::uint32_t id = 100; id < 107; ++id) EXPECT_EQ(ids.count("I" + std::to_string(id)), 1u) << id;
    for (const ADT::TIntPoint& p : {ADT::TIntPoint{10, 1}, ADT::TIntPoint{20, 2}, ADT::TIntPoint{15, 20}})
      EXPECT_EQ(std::count(w.rings[0].begin(), w.rings[0].end(), p), 1);
  }
  EXPECT_TRUE(found);

  // The region's contour writes the same corners; its area is the staircase's.
  TRecorder rr;
  TRegionIterator ri(g, false);
  TRegion r;
  while (ri.Next(r)) {
    if (r.Contains({5, 10})) WriteRegion(r, rr, true);
  }
  ASSERT_EQ(rr.rings.size(), 1u);
  std::int64_t twice = 0;
  const Ring& ring = rr.rings[0];
  for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    twice += std::int64_t{ring[i].x} * ring[i + 1].y - std::int64_t{ring[i + 1].x} * ring[i].y;
  EXPECT_EQ(twice < 0 ? -twice : twice, 2 * 30 * 20 - 30 * 3);
}

TEST(WritersTest, SegmentsInTravelOrderFromTheStart) {
  // A staircase whose five segments carry their own ids, in the integer map: written backward,
  // each boundary gives its forward segments in reverse, each direction flag turned.
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true);
  const Ring stairs = {{0, 0}, {10, 2}, {20, 4}, {30, 4}, {30, 20}, {0, 20}};
  AddRingWithIds(stack.GetRoot()->NewPathElement(&a1, true), stairs, 200);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(10, 20, 8, 16, true);
  TGraph g(stack);
  const auto idCalls = [](const TRecorder& r) {
    std::vector<std::string> ids;
    for (const std::string& c : r.calls)
      if (c[0] == 'I') ids.push_back(c);
    return ids;
  };
  TBoundaryIterator bi(*g.IntGraph());
  TBoundary b;
  std::int32_t n = 0;
  while (bi.Next(b)) {
    TRecorder fw, bw;
    WriteBoundary(b, fw, true, true, true);
    WriteBoundary(b, bw, false, true, true);
    std::vector<std::string> f = idCalls(fw), r = idCalls(bw);
    ASSERT_EQ(f.size(), r.size());
    std::reverse(r.begin(), r.end());
    for (std::string& c : r) c.back() = c.back() == '+' ? '-' : '+';
    EXPECT_EQ(f, r);
    // One id per segment; the forward walk starts at the boundary's first point, the backward
    // one at its far end.
    EXPECT_EQ(f.size() + 1, fw.rings.at(0).size());
    EXPECT_EQ(fw.rings.at(0).front(), b.FirstPoint(true));
    EXPECT_EQ(bw.rings.at(0).front(), b.FirstPoint(false));
    ++n;
  }
  EXPECT_EQ(n, 2);
  // A contour is written from its start side, every segment with its id.
  TRegionIterator ri(g, false);
  TRegion region;
  std::int32_t contours = 0;
  while (ri.Next(region)) {
    const TIntContour* k = region.Get();
    TRecorder w;
    WriteContour(*k, w);
    ASSERT_EQ(w.rings.size(), 1u);
    EXPECT_EQ(w.calls.front(), "S0");
    EXPECT_EQ(w.calls.back(), "EC");
    EXPECT_EQ(w.rings[0].front(), (Query::TChainSide{k->startChain, k->startSide}.From()));
    EXPECT_EQ(w.rings[0].back(), w.rings[0].front());
    EXPECT_EQ(idCalls(w).size() + 1, w.rings[0].size());
    ++contours;
  }
  EXPECT_GE(contours, 2);
  // The root contour writes only its closing call.
  TRecorder root;
  WriteContour(*g.IntGraph()->Root(), root);
  EXPECT_EQ(root.Text(), "EC");
}

namespace {

// The graph's own names for the selection outline, the region's boundary tree and the point
// locator over a graph object reach the same operations.
TEST(GraphNamesTest, SelectionOutlineBoxTreesAndLocatorOfTheGraph) {
  Ring hole = Rect(40, 40, 60, 60);
  std::reverse(hole.begin(), hole.end());
  TMap m(Polygon{Rect(0, 0, 100, 100), hole, Rect(200, 0, 210, 10)}, Polygon{}, TExpression::kOr);
  const TIntGraph& map = m.Int();
  for (const bool withIds : {true, false}) {
    TRecorder free, member;
    bool freeUniverse = true, memberUniverse = true;
    WriteSelectionBoundary(map, free, TIndexSelector(1), &freeUniverse, withIds);
    map.WriteSelectionBoundary(member, TIndexSelector(1), &memberUniverse, withIds);
    EXPECT_EQ(member.Text(), free.Text());
    EXPECT_EQ(member.rings.size(), 3u);  // the frame, its hole and the lone square
    EXPECT_FALSE(memberUniverse);
    TRecorder all;
    map.WriteSelectionBoundary(all, TAllSelector(), &memberUniverse, withIds);
    EXPECT_TRUE(all.calls.empty());
    EXPECT_TRUE(memberUniverse);
  }

  // The locator over the graph object answers as the one over its map.
  const TPointLocator overGraph(*m.g), overMap(map);
  for (const ADT::TIntPoint& p : {ADT::TIntPoint{20, 50}, ADT::TIntPoint{50, 50}, ADT::TIntPoint{205, 5},
                                  ADT::TIntPoint{300, 5}, ADT::TIntPoint{0, 50}}) {
    EXPECT_EQ(overGraph.Locate(p), overMap.Locate(p)) << p.x << "," << p.y;
    TBoundary a, b;
    double da = 0, db = 0;
    EXPECT_EQ(overGraph.Nearest(p, a, da), overMap.Nearest(p, b, db));
    EXPECT_EQ(a, b);
    EXPECT_EQ(da, db);
  }
  const TRegion frame = overGraph.Locate({20, 50});
  EXPECT_EQ(FillIndex(frame), 1);

  // The region's boundary tree under its names; the trees over the graph object hold the
  // map's items.
  ADT::TBoxTree own, holes, viaGraph;
  TRegion::BuildBoundaryBoxTree(own, frame, false);
  TGraph::BuildBoundaryBoxTree(holes, frame, true);
  EXPECT_EQ(own.NodeCount(), 1);
  EXPECT_EQ(holes.NodeCount(), 2);
  ADT::TBoxTree boundaries, regions, someBoundaries, someRegions;
  TGraph::BuildBoundaryBoxTree(boundaries, *m.g);
  TGraph::BuildRegionBoxTree(regions, *m.g);
  TGraph::BuildBoundaryBoxTree(someBoundaries, *m.g, TBox{150, 300, 0, 10});
  TGraph::BuildRegionBoxTree(someRegions, *m.g, TBox{150, 300, 0, 10});
  EXPECT_EQ(boundaries.NodeCount(), 3);
  EXPECT_EQ(regions.NodeCount(), 3);  // the frame, the hole's region and the lone square
  EXPECT_EQ(someBoundaries.NodeCount(), 1);
  EXPECT_EQ(someRegions.NodeCount(), 1);

  // A graph object that keeps the exact map under another mode hands out no map: the locator
  // finds no region and no boundary, and its trees are empty.
  Input::TStack stack;
  TSimpleElementAttribute attr(true);
  stack.GetRoot()->NewPathElement(&attr, true)->AddRectangle(0, 10, 0, 10, true);
  TGraphOptions options;
  options.keepRational = true;
  options.mode = 1;
  TGraph none(stack, &options);
  ASSERT_EQ(none.Map(), nullptr);
  const TPointLocator nothing(none);
  EXPECT_TRUE(nothing.Locate({5, 5}).IsNull());
  TBoundary b;
  double d = 0;
  EXPECT_FALSE(nothing.Nearest({5, 5}, b, d));
  EXPECT_FALSE(b.IsValid());
  EXPECT_TRUE(std::isinf(d));
  TGraph::BuildBoundaryBoxTree(boundaries, none);
  TGraph::BuildRegionBoxTree(regions, none, TBox{-100, 100, -100, 100});
  EXPECT_EQ(boundaries.NodeCount(), 0);
  EXPECT_EQ(regions.NodeCount(), 0);
}

}  // namespace

namespace {

// On the integer map a written boundary is its boundary segment walk: Start, MoveTo at the
// walk's first point, each segment's id, direction flag and end point, then the end call.
TEST(WritersTest, BoundaryWriteFollowsTheSegmentWalkOnTheIntegerMap) {
  std::mt19937 rng(6160);
  std::uniform_int_distribution<int> c(-100, 100);
  std::size_t walks = 0;
  for (int k = 0; k < 16; ++k) {
    Input::TStack stack;
    TSimpleElementAttribute a1(true), a2(true);
    AddRingWithIds(stack.GetRoot()->NewPathElement(&a1, true), Scribble(rng, 6 + k % 4, 100), 100);
    AddRingWithIds(stack.GetRoot()->NewPathElement(&a2, true), Scribble(rng, 5 + k % 3, 100), 200);
    TGraph g(stack);
    TBoundaryIterator bi(*g.IntGraph());
    TBoundary b;
    while (bi.Next(b)) {
      for (const bool forward : {true, false}) {
        TRecorder written, walked;
        b.Write(written, forward, true, true);
        TBoundarySegmentIterator it(b, forward);
        ADT::TIntPoint from, to;
        std::int32_t id = 0;
        bool same = true;
        for (bool first = true; it.Next(from, to, &id, &same); first = false) {
          if (first) {
            walked.Start(!b.IsClosed());
            walked.MoveTo(from);
          }
          walked.SegmentId(static_cast<std::uint32_t>(id), same);
          walked.LineTo(to);
        }
        if (b.IsClosed()) {
          walked.EndClose();
        } else {
          walked.EndOpen();
        }
        EXPECT_EQ(written.Text(), walked.Text()) << k << (forward ? " forward" : " backward");
        EXPECT_EQ(written.Count("I0+") + written.Count("I0-"), 0u) << k;  // every step lies on an input segment
        ++walks;
      }
    }
  }
  EXPECT_GT(walks, 100u);
}

}  // namespace

namespace {

// A map without chains is all universe: a selection of it holds the universe, which the flag
// tells, and there is no outline to write.
TEST(SelectionBoundaryTest, EmptyMapTellsWhetherTheUniverseIsSelected) {
  Input::TStack stack;
  TGraph empty(stack);
  ASSERT_EQ(empty.IntGraph()->Chains().Head(), nullptr);
  class TNone : public TRegionSelector {
   public:
    bool Select(const TRegion&) const override { return false; }
  };
  for (const bool withIds : {true, false}) {
    TRecorder all, none;
    bool universe = false;
    WriteSelectionBoundary(*empty.IntGraph(), all, TAllSelector(), &universe, withIds);
    EXPECT_TRUE(universe);
    EXPECT_TRUE(all.calls.empty());
    WriteSelectionBoundary(*empty.IntGraph(), none, TNone(), &universe, withIds);
    EXPECT_FALSE(universe);
    EXPECT_TRUE(none.calls.empty());
    WriteSelectionBoundary(*empty.IntGraph(), none, TAllSelector(), nullptr, withIds);
    EXPECT_TRUE(none.calls.empty());
  }
}

// The services the path splitter and the output take a region through: its boundary contours
// into an engine, its fill; the selection of the integer map's regions; the fill pool's names.
TEST(RegionServicesTest, OutputRegionFillAndSelection) {
  Input::TStack stack;
  TSimpleElementAttribute attribute(false);
  Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
  path->SetWindingRule(10);
  pmtest::AddRings(path, {Rect(0, 0, 30, 30), Rect(10, 10, 20, 20)});
  TGraph g(stack);
  TNonEmptyFillSelector selector;
  std::vector<TRegion> selected;
  bool universe = true;
  g.SelectIntegerRegions(selector, selected, &universe);
  EXPECT_FALSE(universe);
  ASSERT_EQ(selected.size(), 1u);
  RegionIterator it(g, false, &selector);  // the plain name of TRegionIterator
  TRegionHandle region;
  ASSERT_TRUE(it.Next(region));
  EXPECT_EQ(region, selected.front());
  const TFill* fill = RegionFill(region);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->GetElement(0)->Attribute(), &attribute);
  EXPECT_TRUE(g.FillPool()->ContainsFill(fill));
  EXPECT_FALSE(g.FillPool()->ContainsFill(nullptr));
  // Both boundaries of the region, its outer one first, each closed.
  TRecorder engine;
  OutputRegion(region, engine, false);
  EXPECT_EQ(engine.Count("S0"), 2u);
  EXPECT_EQ(engine.Count("EC"), 2u);
  ASSERT_EQ(engine.rings.size(), 2u);
  EXPECT_LT(pmtest::TwiceArea(engine.rings[0]) * pmtest::TwiceArea(engine.rings[1]), 0);  // opposite turns
  // Marking the fills' objects marks the element.
  stack.GetRoot()->ClearMarks();
  g.FillPool()->MarkAllFills();
  EXPECT_TRUE(path->FirstUser()->IsMarked());
}

}  // namespace
