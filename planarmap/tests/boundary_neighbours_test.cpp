// Moving between boundaries of a built map (steps along a cycle, neighbours, the fan around a
// vertex), boundary and region measures against boxes, containment on contours, envelope steps
// in both directions with hint and candidate regions, and the selection outline on a map whose
// chains have several edges.
#include "int_check.h"
#include "query/Walks.h"

#include <ADT/ContourEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>

namespace {

using namespace GeoMapper;
using namespace GeoMapper::Query;
using pmtest::Ring;
using TChainSide = GeoMapper::Query::TChainSide;
using TRegion = GeoMapper::Query::TRegion;
using TBoundary = GeoMapper::Query::TBoundary;

std::int32_t FillIndex(const TRegion& r) { return r.Fill() != nullptr ? r.Fill()->index : -1; }

class TIndexSelector : public TRegionSelector {
 public:
  explicit TIndexSelector(std::int32_t index) : fIndex(index) {}
  bool Select(const TRegion& r) const override { return !r.IsNull() && FillIndex(r) == fIndex; }

 private:
  std::int32_t fIndex;
};

// Selects the bounded regions, and names a hint region or candidate regions when given.
class TBoundedSelector : public TRegionSelector {
 public:
  bool Select(const TRegion& r) const override { return !r.IsNull() && !r.IsUniverse(); }
  const TRegion* HintRegion(const TEnvelope&, const TIntCutChain*) const override {
    return hint.IsNull() ? nullptr : &hint;
  }
  const std::vector<TRegion>* CandidateRegions() const override { return candidates.empty() ? nullptr : &candidates; }
  TRegion hint;
  std::vector<TRegion> candidates;
};

// Collects the written rings with their segment ids.
class TRings : public ADT::TIntVectorContourEngine {
 public:
  using ADT::TIntVectorContourEngine::LineTo;
  using ADT::TIntVectorContourEngine::MoveTo;
  std::vector<Ring> rings;
  std::vector<std::uint32_t> ids;
  void Start(bool open) override { ADT::TIntVectorContourEngine::Start(open); }
  void EndOpen() override {}
  void EndClose() override {}
  void SegmentId(std::uint32_t id, bool) override { ids.push_back(id); }
  void MoveTo(std::int32_t x, std::int32_t y) override { rings.push_back({{x, y}}); }
  void LineTo(std::int32_t x, std::int32_t y) override { rings.back().push_back({x, y}); }
};

// Two squares side by side with different fills: three boundaries meeting at (10, 0) and
// (10, 10).
struct TTwoSquares {
  Input::TStack stack;
  TSimpleElementAttribute a1{true}, a2{true};
  std::unique_ptr<TGraph> g;
  TTwoSquares() {
    stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
    stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(10, 20, 0, 10, true);
    g = std::make_unique<TGraph>(stack);
  }
  const TIntGraph& Int() const { return *g->IntGraph(); }
  std::vector<TBoundary> Boundaries() const {
    std::vector<TBoundary> out;
    TBoundaryIterator it(Int());
    TBoundary b;
    while (it.Next(b)) out.push_back(b);
    return out;
  }
};

std::set<const TIntCutChain*> Leaders(const std::vector<TBoundary>& bs) {
  std::set<const TIntCutChain*> s;
  for (const TBoundary& b : bs) s.insert(b.Chain());
  return s;
}

TEST(BoundaryNeighboursTest, StepsNeighboursAndTheFanAroundAVertex) {
  TTwoSquares m;
  const std::vector<TBoundary> bs = m.Boundaries();
  ASSERT_EQ(bs.size(), 3u);
  for (const TBoundary& b : bs) {
    ASSERT_FALSE(b.IsClosed());
    // Along either side's cycle (two boundaries each), two steps come back; backwards too.
    for (int s = 0; s < 2; ++s) {
      const TChainSide start{b.Chain(), s};
      TChainSide one, two, back;
      ASSERT_TRUE(start.StepNext(one));
      EXPECT_NE(one.chain, b.Chain());
      ASSERT_TRUE(one.StepNext(two));
      EXPECT_EQ(two, start);
      ASSERT_TRUE(one.StepPrevious(back));
      EXPECT_EQ(back, start);
      EXPECT_EQ(start.Offset(2), start);
      EXPECT_EQ(start.Offset(-1), one);  // a cycle of two: one step back is one step on
    }
    // Neighbours are the other boundaries, reached as leaders.
    for (bool atEnd : {true, false}) {
      TBoundary n, p;
      int side = -1;
      ASSERT_TRUE(b.NextNeighbour(atEnd, n, side));
      EXPECT_TRUE(n.IsValid());
      EXPECT_NE(n.Chain(), b.Chain());
      EXPECT_EQ(Leaders(bs).count(n.Chain()), 1u);
      ASSERT_TRUE(b.PreviousNeighbour(atEnd, p, side));
      EXPECT_NE(p.Chain(), b.Chain());
    }
    // By region: each side's region works, a foreign region does not.
    TBoundary n;
    int side = -1;
    EXPECT_TRUE(b.NextNeighbour(b.Region(true), n, side));
    EXPECT_TRUE(b.NextNeighbour(b.Region(false), n, side));
    // Fan: at each end three boundaries meet; the fan gives the other two, then this one.
    for (bool atEnd : {true, false}) {
      for (int turn : {0, 1}) {
        TVertexFanIterator fan(b, atEnd, turn);
        std::vector<const TIntCutChain*> seen;
        TBoundary f;
        int fs = -1;
        while (fan.Next(f, fs) && seen.size() < 10) seen.push_back(f.Chain());
        ASSERT_EQ(seen.size(), 3u) << atEnd << turn;
        EXPECT_EQ(seen.back(), b.Chain());
        EXPECT_EQ(std::set<const TIntCutChain*>(seen.begin(), seen.end()), Leaders(bs));
        TVertexFanIterator skipped(b, atEnd, turn, 1, 1);
        std::int32_t n2 = 0;
        while (skipped.Next(f, fs) && n2 < 10) ++n2;
        EXPECT_EQ(n2, 1) << atEnd << turn;
      }
    }
  }
}

// The graph's names of the region and contour boundary iterators, and the neighbours of a
// boundary asked by the contour of a region on one of its sides.
TEST(BoundaryNeighboursTest, IteratorNamesOfRegionAndContourAndNeighboursByContour) {
  TTwoSquares m;
  // The graph iterator made from the graph object walks the map it hands out.
  TGraph::TBoundaryIterator byGraph(*m.g);
  std::vector<const TIntCutChain*> leaders;
  TBoundary l;
  while (byGraph.Next(l) && leaders.size() < 20) leaders.push_back(l.Chain());
  std::vector<const TIntCutChain*> expected;
  for (const TBoundary& b : m.Boundaries()) expected.push_back(b.Chain());
  EXPECT_EQ(leaders, expected);
  for (const TBoundary& b : m.Boundaries()) {
    for (bool along : {true, false}) {
      const TRegion r = b.Region(along);
      ASSERT_FALSE(r.IsNull());
      TGraph::TRegion::TBoundaryIterator regionBoundaries(r);
      std::int32_t n = 0;
      TBoundary x;
      while (regionBoundaries.Next(x) && n < 20) ++n;
      EXPECT_EQ(n, r.BoundaryCount());
      std::int32_t onContours = 0;
      TGraph::TRegion::TContourIterator contours(r);
      TGraph::TRegion::TContour k;
      while (contours.Next(k)) {
        TGraph::TRegion::TContour::TBoundaryIterator contourBoundaries(k.Get());
        std::int32_t c = 0;
        while (contourBoundaries.Next(x) && c < 20) ++c;
        EXPECT_EQ(c, k.BoundaryCount());
        onContours += c;
      }
      EXPECT_EQ(onContours, n);
      // By the region's contour: the same neighbours as by the handle.
      TBoundary byHandle, byContour;
      int s1 = -1, s2 = -2;
      ASSERT_TRUE(b.NextNeighbour(r, byHandle, s1));
      ASSERT_TRUE(b.NextNeighbour(r.Get(), byContour, s2));
      EXPECT_EQ(byHandle, byContour);
      EXPECT_EQ(s1, s2);
      ASSERT_TRUE(b.PreviousNeighbour(r, byHandle, s1));
      ASSERT_TRUE(b.PreviousNeighbour(r.Get(), byContour, s2));
      EXPECT_EQ(byHandle, byContour);
      EXPECT_EQ(s1, s2);
    }
    TBoundary none;
    int side = -1;
    EXPECT_FALSE(b.NextNeighbour(static_cast<const TIntContour*>(nullptr), none, side));
  }
}

// Accepts a pair when the first fill has entries and the second none; or every pair.
class TCoveredOverEmpty : public TFillPairSelector {
 public:
  explicit TCoveredOverEmpty(bool every = false) : fEvery(every) {}
  bool Accepts(const TFill* a, const TFill* b) const override {
    const auto n = [](const TFill* f) { return f != nullptr ? f->ElementCount() : 0; };
    return fEvery || (n(a) > 0 && n(b) == 0);
  }

 private:
  bool fEvery;
};

TEST(BoundaryIteratorsTest, FillPairSelectionAndContourWalks) {
  TTwoSquares m;
  // Outer boundaries only, each with the side facing the covered region.
  TCoveredOverEmpty outer;
  TBoundaryIterator it(m.Int(), &outer);
  TBoundary b;
  int side = -1;
  std::int32_t n = 0;
  while (it.Next(b, &side)) {
    ++n;
    EXPECT_GT(RegionOf({b.Chain(), side}).FillComponentCount(), 0);
    EXPECT_EQ(RegionOf({b.Chain(), 1 - side}).FillComponentCount(), 0);
  }
  EXPECT_EQ(n, 2);
  // A selector that accepts both orders reports every boundary once, with side 1.
  TCoveredOverEmpty every(true);
  TBoundaryIterator all(m.Int(), &every);
  n = 0;
  while (all.Next(b, &side)) {
    ++n;
    EXPECT_EQ(side, 1);
  }
  EXPECT_EQ(n, 3);
  // The left square's contour passes two boundaries, the universe's hole (the pair's outline)
  // two, each once, on the side the cycle walks.
  TPointLocator loc(m.Int());
  const TRegion left = loc.Locate({5, 5});
  const TIntContour* outline = TRegion::Universe(m.Int()).Get()->firstChild;
  for (const TIntContour* k : {left.Get(), outline}) {
    ASSERT_NE(k, nullptr);
    TContourBoundaryIterator ci(k);
    std::set<const TIntCutChain*> seen;
    n = 0;
    while (ci.Next(b, &side) && n < 10) {
      ++n;
      seen.insert(b.Chain());
      EXPECT_EQ(RegionOf({b.Chain(), side}), TRegion(k));
    }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(seen.size(), 2u);
  }
  TContourBoundaryIterator none(nullptr);
  EXPECT_FALSE(none.Next(b));
}

TEST(BoundaryNeighboursTest, ClosedBoundariesMeasuresAndBoxes) {
  Input::TStack stack;
  TSimpleElementAttribute a(true);
  stack.GetRoot()->NewPathElement(&a, true)->AddRectangle(0, 10, 0, 10, true);
  TGraph g(stack);
  TBoundaryIterator it(*g.IntGraph());
  TBoundary b;
  ASSERT_TRUE(it.Next(b));
  ASSERT_TRUE(b.IsClosed());
  TBoundary n;
  int side = -1;
  EXPECT_FALSE(b.NextNeighbour(true, n, side));
  EXPECT_FALSE(b.PreviousNeighbour(false, n, side));
  TVertexFanIterator closedFan(b, true, 1);
  EXPECT_FALSE(closedFan.Next(n, side));
  TChainSide self;
  const TChainSide only{b.Chain(), 1};
  EXPECT_FALSE(only.StepNext(self));  // one boundary on the cycle
  EXPECT_EQ(self, only);
  EXPECT_EQ(b.VertexCount(), 5);
  EXPECT_EQ(b.FirstPoint(true), b.Points().front());
  EXPECT_EQ(b.FirstPoint(false), b.Points().back());
  EXPECT_EQ(TBoundary().FirstPoint(true), (ADT::TIntPoint{0, 0}));

  // Closed boxes: touching a corner or an edge meets; inside without touching does not (the
  // boundary is the outline only); outside does not.
  EXPECT_TRUE(b.MeetsBox({10, 12, 10, 12}));
  EXPECT_TRUE(b.MeetsBox({-5, 0, 3, 4}));
  EXPECT_TRUE(b.MeetsBox({-5, 15, 4, 5}));
  EXPECT_FALSE(b.MeetsBox({2, 8, 2, 8}));
  EXPECT_FALSE(b.MeetsBox({11, 12, 0, 10}));
  EXPECT_FALSE(b.MeetsBox(TBox{}));
  std::unordered_map<const TIntCutChain*, TBox> cache;
  const TBox box = b.CachedBox(cache);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxX, 10);
  EXPECT_EQ(box.minY, 0);
  EXPECT_EQ(box.maxY, 10);
  cache.begin()->second.maxX = 99;  // served from the cache from now on
  EXPECT_EQ(b.CachedBox(cache).maxX, 99);
}

// A box whose minimum lies above its maximum on either axis holds no point: it meets no
// boundary and no region, even where a vertical (or horizontal) edge passes through its range.
TEST(BoundaryNeighboursTest, BoxesWithoutPointsMeetNothing) {
  Input::TStack stack;
  TSimpleElementAttribute a(true);
  stack.GetRoot()->NewPathElement(&a, true)->AddRectangle(0, 10, 0, 10, true);
  TGraph g(stack);
  TBoundaryIterator it(*g.IntGraph());
  TBoundary b;
  ASSERT_TRUE(it.Next(b));
  const TRegion inside = TRegion(b.Chain()->Contour(1));
  ASSERT_FALSE(inside.IsUniverse());
  struct TCase {
    TBox box;
    bool meets;
  };
  const TCase cases[] = {
      {{-1, 1, 2, 8}, true},   // across the left edge
      {{-1, 1, 8, 2}, false},  // the same x range, y inverted
      {{2, 8, -1, 1}, true},   // across the bottom edge
      {{8, 2, -1, 1}, false},  // x inverted
      {{1, 1, 9, 1}, false},   // y inverted, the corner (1, 9) inside the square
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.minX << " " << c.box.maxX << " " << c.box.minY << " " << c.box.maxY);
    EXPECT_EQ(b.MeetsBox(c.box), c.meets);
    EXPECT_EQ(inside.MeetsBox(c.box), c.meets);
  }
}

TEST(RegionMeasuresTest, ContainmentOnContoursCountsAndBoxes) {
  // A square with a hole, and a diagonal segment that cuts a corner of the box tests.
  Input::TStack stack;
  TSimpleElementAttribute a(true);
  Input::TPath* p = stack.GetRoot()->NewPathElement(&a, true);
  pmtest::AddRings(p, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {2, 8}, {8, 8}, {8, 2}}});
  TGraph g(stack);
  TPointLocator loc(*g.IntGraph());
  const TRegion r = loc.Locate({1, 1});
  ASSERT_EQ(FillIndex(r), 1);
  EXPECT_FALSE(r.Contains({5, 5}));  // in the hole
  EXPECT_TRUE(r.Contains({1, 1}));
  EXPECT_TRUE(r.Contains({2, 5}));   // on the hole's contour
  EXPECT_FALSE(r.Contains({0, 5}));  // on the outer contour
  EXPECT_FALSE(r.Contains({10, 10}));
  EXPECT_EQ(r.BoundaryCount(), 2);
  EXPECT_EQ(r.FillComponentCount(), 1);
  EXPECT_EQ(r.FillNumber(), 1);
  EXPECT_TRUE(r.MeetsBox({1, 1, 1, 1}));   // inside, touching no boundary: the corner test
  EXPECT_FALSE(r.MeetsBox({4, 6, 4, 6}));  // wholly in the hole
  EXPECT_TRUE(r.MeetsBox({7, 9, 4, 6}));   // across the hole's boundary
  EXPECT_FALSE(r.MeetsBox({20, 30, 0, 5}));
  const TRegion u = TRegion::Universe(*g.IntGraph());
  EXPECT_TRUE(u.IsUniverse());
  EXPECT_EQ(u.BoundaryCount(), 1);
  EXPECT_EQ(u.FillComponentCount(), 0);
  EXPECT_TRUE(u.Contains({20, 20}));
  EXPECT_FALSE(u.Contains({5, 5}));
}

TEST(EnvelopeStepsTest, BackwardMirrorsForwardAndHintsRestrictTheScan) {
  // Two bounded squares apart and a third beside the second.
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true), a3(true);
  stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(30, 40, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a3, true)->AddRectangle(40, 50, 0, 10, true);
  TGraph g(stack);
  const TIntGraph& map = *g.IntGraph();

  TIndexSelector none(-7);
  const TEnvelope empty(map, none);
  EXPECT_TRUE(empty.FirstRegion().IsNull());
  TChainSide s;
  EXPECT_FALSE(TEnvelopeBoundaryIterator(empty).Next(s));

  TBoundedSelector all;
  const TEnvelope env(map, all);
  EXPECT_FALSE(env.FirstRegion().IsNull());
  EXPECT_FALSE(env.FirstRegion().IsUniverse());
  std::vector<TChainSide> scanned;
  for (TEnvelopeBoundaryIterator it(env); it.Next(s);) {
    EXPECT_TRUE(env.IsEnvelopeSide(s));
    EXPECT_TRUE(IsBoundaryLeader(s.chain));
    scanned.push_back(s);
    // Side by side and boundary by boundary, backwards undoes forwards.
    EXPECT_EQ(env.StepBackward(env.StepForward(s)), s);
    TChainSide f, b;
    if (env.StepForward(s, f)) {
      ASSERT_TRUE(env.StepBackward(f, b));
      EXPECT_EQ(b, s);
    }
  }
  // The two outlines: the lone square (one closed boundary) and the pair's outline (the shared
  // edge is interior, so its boundary is not reported).
  EXPECT_EQ(scanned.size(), 3u);
  EXPECT_EQ(EnvelopeOutlineStarts(env).size(), 2u);

  // A hint region gives only that region's envelope boundaries.
  TPointLocator loc(map);
  all.hint = loc.Locate({5, 5});
  std::vector<TChainSide> hinted;
  for (TEnvelopeBoundaryIterator it(env); it.Next(s);) hinted.push_back(s);
  ASSERT_EQ(hinted.size(), 1u);
  EXPECT_EQ(RegionOf(hinted[0]), all.hint);
  // Candidates in order: the right-hand square (its cycle's other boundary, the shared edge,
  // is interior), then the left one.
  all.hint = TRegion();
  all.candidates = {loc.Locate({45, 5}), loc.Locate({5, 5})};
  std::vector<TChainSide> candidates;
  for (TEnvelopeBoundaryIterator it(env); it.Next(s);) candidates.push_back(s);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(RegionOf(candidates[0]), all.candidates[0]);
  EXPECT_EQ(RegionOf(candidates[1]), all.candidates[1]);
}

void AddRingWithIds(Input::TPath* p, const Ring& ring, std::uint32_t firstId) {
  p->MoveTo(ring[0]);
  for (std::size_t i = 1; i <= ring.size(); ++i) {
    p->SegmentId(firstId + static_cast<std::uint32_t>(i - 1), true);
    p->LineTo(ring[i % ring.size()]);
  }
}

TEST(SelectionOutlineTest, ChainsOfSeveralEdgesKeepEveryVertexAndId) {
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true);
  const Ring stairs = {{0, 0}, {10, 1}, {20, 2}, {30, 3}, {30, 20}, {15, 20}, {0, 20}};
  AddRingWithIds(stack.GetRoot()->NewPathElement(&a1, true), stairs, 100);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(40, 50, 0, 10, true);
  TGraph g(stack, pmtest::ExactMap());
  ASSERT_NE(g.RatGraph(), nullptr);
  std::int32_t multi = 0;
  for (const TRatCutChain* c = g.RatGraph()->Chains().Head(); c != nullptr; c = c->next) multi += c->EdgeCount() > 1;
  ASSERT_GT(multi, 0);

  TPointLocator loc(*g.RatGraph());
  TEqualFillSelector sel(loc.Locate({5, 10}).Fill());
  for (bool withIds : {true, false}) {
    TRings out;
    WriteSelectionBoundary(*g.RatGraph(), out, sel, nullptr, withIds);
    ASSERT_EQ(out.rings.size(), 1u) << withIds;
    const Ring& ring = out.rings[0];
    EXPECT_EQ(ring.front(), ring.back());
    EXPECT_EQ(ring.size(), stairs.size() + 1) << withIds;
    for (const ADT::TIntPoint& p : stairs) EXPECT_GE(std::count(ring.begin(), ring.end(), p), 1) << p.x << "," << p.y;
    std::int64_t twice = 0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
      twice += std::int64_t{ring[i].x} * ring[i + 1].y - std::int64_t{ring[i + 1].x} * ring[i].y;
    EXPECT_EQ(twice < 0 ? -twice : twice, 2 * 30 * 20 - 30 * 3) << withIds;
    if (withIds) {
      std::vector<std::uint32_t> ids = out.ids;
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, (std::vector<std::uint32_t>{100, 101, 102, 103, 104, 105, 106}));
    }
  }
}

}  // namespace
