// Envelopes over the integer map: the outlines of unions of selected regions, one outline's
// boundary walk, the enumeration of all outlines, their writers, and the selection outline and
// the envelope writer against each other on seeded maps (they follow one turning rule, so they
// must give the same rings, started at different vertices).
#include "int_check.h"
#include "query/Envelopes.h"
#include "query/Walks.h"

#include <ADT/ContourEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef QX_HAVE_CLIPPER
#include <polyclipping/clipper.hpp>
#endif

namespace {

using namespace GeoMapper;
using namespace GeoMapper::Query;
using pmtest::Polygon;
using pmtest::Ring;
using TEnvelopeContour = GeoMapper::Query::TEnvelope::TContour;
using TChainSide = GeoMapper::Query::TChainSide;
using TRegion = GeoMapper::Query::TRegion;
using TBoundary = GeoMapper::Query::TBoundary;
using TBoundaryIterator = GeoMapper::Query::TBoundaryIterator;

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// One written contour: its calls in order, as text, and its vertices.
struct TPass {
  std::vector<std::string> calls;
  Ring ring;
  std::vector<std::pair<std::uint32_t, bool>> ids;
};

// Records the engine calls, one pass per MoveTo.
class TRecorder : public ADT::TIntVectorContourEngine {
 public:
  using ADT::TIntVectorContourEngine::LineTo;
  using ADT::TIntVectorContourEngine::MoveTo;
  std::vector<std::string> calls;
  std::vector<TPass> passes;
  void Start(bool open) override {
    ADT::TIntVectorContourEngine::Start(open);
    calls.push_back(open ? "S1" : "S0");
  }
  void EndOpen() override { calls.push_back("EO"); }
  void EndClose() override { calls.push_back("EC"); }
  void SegmentId(std::uint32_t id, bool same) override {
    calls.push_back("I");
    if (!passes.empty()) passes.back().ids.push_back({id, same});
  }
  void MoveTo(std::int32_t x, std::int32_t y) override {
    calls.push_back("M");
    passes.emplace_back();
    passes.back().ring.push_back({x, y});
  }
  void LineTo(std::int32_t x, std::int32_t y) override {
    calls.push_back("L");
    if (passes.empty()) passes.emplace_back();
    passes.back().ring.push_back({x, y});
  }
  std::size_t Count(const std::string& c) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), c));
  }
};

// A map of rectangles, each its own element (so each has a fill of its own where alone).
struct TRects {
  Input::TStack stack;
  std::vector<std::unique_ptr<TSimpleElementAttribute>> attrs;
  std::unique_ptr<TGraph> g;
  explicit TRects(const std::vector<std::array<int, 4>>& rects) {
    for (const auto& r : rects) {
      attrs.push_back(std::make_unique<TSimpleElementAttribute>(true));
      stack.GetRoot()->NewPathElement(attrs.back().get(), true)->AddRectangle(r[0], r[2], r[1], r[3], true);
    }
    g = std::make_unique<TGraph>(stack);
  }
  const TIntGraph& Int() const { return *g->IntGraph(); }
};

using TMap = pmtest::TOperandsMap;

class TBoundedSelector : public TRegionSelector {
 public:
  bool Select(const TRegion& r) const override { return !r.IsNull() && !r.IsUniverse(); }
};

class TNothingSelector : public TRegionSelector {
 public:
  bool Select(const TRegion&) const override { return false; }
};

// The regions holding the given points.
class TPointsSelector : public TRegionSelector {
 public:
  TPointsSelector(const TIntGraph& g, const std::vector<ADT::TIntPoint>& points) {
    const TPointLocator loc(g);
    for (const auto& p : points) fChosen.insert(loc.Locate(p).Get());
  }
  bool Select(const TRegion& r) const override { return !r.IsNull() && fChosen.count(r.Get()) != 0; }

 private:
  std::set<const TIntContour*> fChosen;
};

class TIndexSelector : public TRegionSelector {
 public:
  explicit TIndexSelector(std::int32_t index) : fIndex(index) {}
  bool Select(const TRegion& r) const override {
    return !r.IsNull() && r.Fill() != nullptr && r.Fill()->index == fIndex;
  }

 private:
  std::int32_t fIndex;
};

std::vector<TEnvelopeContour> Outlines(const TEnvelope& env) {
  std::vector<TEnvelopeContour> out;
  TEnvelope::TContourIterator it(env);
  TEnvelopeContour c;
  while (it.Next(c)) out.push_back(c);
  return out;
}

std::vector<TChainSide> BoundariesOf(const TEnvelopeContour& c) {
  std::vector<TChainSide> out;
  TEnvelopeContour::TBoundaryIterator it(c);
  TChainSide s;
  while (it.Next(s)) out.push_back(s);
  return out;
}

int RingWinding(const Ring& r, const ADT::TIntPoint& q) {
  int w = 0;
  for (std::size_t i = 0; i + 1 < r.size(); ++i) {
    const ADT::TIntPoint& a = r[i];
    const ADT::TIntPoint& b = r[i + 1];
    if (a.y <= q.y) {
      if (b.y > q.y && pmtest::Cross3(a, b, q) > 0) ++w;
    } else if (b.y <= q.y && pmtest::Cross3(a, b, q) < 0) {
      --w;
    }
  }
  return w;
}

// A closed ring (last vertex = first) as its cycle of vertices from its least vertex, with the
// (id, direction) of each segment that leaves a vertex when ids are given.
struct TCycle {
  std::vector<std::pair<ADT::TIntPoint, std::pair<std::uint32_t, bool>>> steps;
  friend bool operator<(const TCycle& a, const TCycle& b) {
    return std::lexicographical_compare(
        a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end(), [](const auto& x, const auto& y) {
          return std::tie(x.first.x, x.first.y, x.second) < std::tie(y.first.x, y.first.y, y.second);
        });
  }
  friend bool operator==(const TCycle& a, const TCycle& b) { return !(a < b) && !(b < a); }
};
TCycle Normalised(const TPass& p, bool withIds) {
  TCycle c;
  const std::size_t n = p.ring.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    c.steps.push_back({p.ring[i], withIds ? p.ids.at(i) : std::pair<std::uint32_t, bool>{0, true}});
  }
  const auto least = std::min_element(c.steps.begin(), c.steps.end(), [](const auto& x, const auto& y) {
    return std::tie(x.first.x, x.first.y) < std::tie(y.first.x, y.first.y);
  });
  std::rotate(c.steps.begin(), least, c.steps.end());
  return c;
}
std::multiset<TCycle> Cycles(const TRecorder& r, bool withIds) {
  std::multiset<TCycle> out;
  for (const TPass& p : r.passes) out.insert(Normalised(p, withIds));
  return out;
}

// ---------------------------------------------------------------------------------------------

TEST(EnvelopeTest, NothingSelectedGivesNoBoundaryNoOutlineNoCall) {
  const TRects m({{0, 0, 10, 10}, {20, 0, 30, 10}});
  const TNothingSelector none;
  const TEnvelope env(m.Int(), none);
  TEnvelope::TBoundaryIterator it(env);
  EXPECT_FALSE(it.Advance());
  EXPECT_TRUE(env.FirstRegion().IsNull());
  EXPECT_FALSE(env.IsUniverseSelected());
  EXPECT_TRUE(Outlines(env).empty());
  TRecorder r;
  env.Write(r);
  EXPECT_TRUE(r.calls.empty());
  // A default outline names nothing and writes nothing.
  const TEnvelopeContour empty;
  EXPECT_EQ(empty.Envelope(), nullptr);
  EXPECT_EQ(empty.Start().chain, nullptr);
  EXPECT_EQ(empty.Start().side, 1);
  EXPECT_TRUE(BoundariesOf(empty).empty());
  empty.Write(r);
  EXPECT_TRUE(r.calls.empty());
}

TEST(EnvelopeTest, EverythingButTheUniverseGivesTheTopLevelOutlines) {
  // Three components: a lone square, two squares sharing an edge, and a frame with a square
  // inside its hole (the inner square is a component of its own, inside the hole).
  const TRects m({{0, 0, 10, 10}, {20, 0, 30, 10}, {30, 0, 40, 10}});
  const TBoundedSelector bounded;
  const TEnvelope env(m.Int(), bounded);
  EXPECT_FALSE(env.IsUniverseSelected());
  const std::vector<TEnvelopeContour> outlines = Outlines(env);
  // One outline per hole of the universe.
  std::int32_t holes = 0;
  for (const TIntContour* k = m.Int().Root()->firstChild; k != nullptr; k = k->nextSibling) ++holes;
  ASSERT_EQ(outlines.size(), static_cast<std::size_t>(holes));
  EXPECT_EQ(holes, 2);
  TRecorder r;
  env.Write(r);
  ASSERT_EQ(r.passes.size(), 2u);
  for (const TPass& p : r.passes) {
    EXPECT_EQ(p.ring.front(), p.ring.back());
    // Counter-clockwise around the selection: winding 1 inside.
    const bool left = p.ring.front().x <= 10;
    EXPECT_EQ(RingWinding(p.ring, left ? ADT::TIntPoint{5, 5} : ADT::TIntPoint{25, 5}), 1);
    EXPECT_EQ(RingWinding(p.ring, left ? ADT::TIntPoint{25, 5} : ADT::TIntPoint{5, 5}), 0);
  }
  // Selecting the universe as well makes the envelope unbounded.
  class TAll : public TRegionSelector {
   public:
    bool Select(const TRegion& r) const override { return !r.IsNull(); }
  } all;
  EXPECT_TRUE(TEnvelope(m.Int(), all).IsUniverseSelected());
  EXPECT_TRUE(Outlines(TEnvelope(m.Int(), all)).empty());
}

TEST(EnvelopeTest, SharedEdgeIsInteriorAndTheWalkTurnsAtItsEnds) {
  // An L of three squares with three fills: the outline is three boundaries (each square's outer
  // run), the two shared edges are interior.
  const TRects m({{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 10, 20}});
  const TBoundedSelector bounded;
  const TEnvelope env(m.Int(), bounded);
  std::vector<TChainSide> reported;
  for (TEnvelope::TBoundaryIterator it(env); it.Advance();) {
    reported.push_back({it.CurrentChain(), it.CurrentSide()});
    EXPECT_TRUE(env.IsEnvelopeSide(reported.back()));
    EXPECT_TRUE(IsBoundaryLeader(it.CurrentChain()));
  }
  ASSERT_EQ(reported.size(), 3u);
  const std::vector<TEnvelopeContour> outlines = Outlines(env);
  ASSERT_EQ(outlines.size(), 1u);
  // The outline's walk meets all three boundaries, starting at its start, each once.
  const std::vector<TChainSide> walked = BoundariesOf(outlines[0]);
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[0], outlines[0].Start());
  for (const TChainSide& s : reported) EXPECT_EQ(std::count(walked.begin(), walked.end(), s), 1);
  // The iterator's other forms and its step agree with the positions it reports.
  {
    TEnvelope::TBoundaryIterator byChain(env), byBoundary(env);
    const TIntCutChain* chain = nullptr;
    int side = -1;
    TBoundary b;
    int bSide = -1;
    for (const TChainSide& s : reported) {
      ASSERT_TRUE(byChain.Next(&chain, &side));
      EXPECT_EQ((TChainSide{chain, side}), s);
      ASSERT_TRUE(byBoundary.Next(b, &bSide));
      EXPECT_EQ(b.Chain(), s.chain);
      EXPECT_EQ(bSide, s.side);
      TChainSide viaIterator, viaEnvelope;
      EXPECT_TRUE(byChain.Step(s, viaIterator));
      EXPECT_TRUE(env.StepForward(s, viaEnvelope));
      EXPECT_EQ(viaIterator, viaEnvelope);
    }
    EXPECT_FALSE(byChain.Next(&chain, nullptr));
    EXPECT_FALSE(byBoundary.Next(b, nullptr));
  }
  // Steps boundary by boundary: forward then backward comes back; three steps go round.
  for (std::size_t i = 0; i < walked.size(); ++i) {
    TChainSide f, b;
    ASSERT_TRUE(env.StepForward(walked[i], f));
    EXPECT_EQ(f, walked[(i + 1) % 3]);
    ASSERT_TRUE(env.StepBackward(f, b));
    EXPECT_EQ(b, walked[i]);
  }
  // The same outline from each of its boundaries: the same boundaries, turned.
  for (const TChainSide& s : walked) {
    const std::vector<TChainSide> again = BoundariesOf(TEnvelopeContour(env, s.chain, s.side));
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0], s);
    EXPECT_TRUE(std::is_permutation(again.begin(), again.end(), walked.begin()));
  }
  // Written: one MoveTo, every segment of the three boundaries, EndClose; no Start.
  TRecorder r;
  outlines[0].Write(r);
  EXPECT_EQ(r.Count("S0") + r.Count("S1"), 0u);
  EXPECT_EQ(r.Count("M"), 1u);
  EXPECT_EQ(r.calls.back(), "EC");
  EXPECT_EQ(r.Count("EC"), 1u);
  ASSERT_EQ(r.passes.size(), 1u);
  const Ring& ring = r.passes[0].ring;
  EXPECT_EQ(ring.front(), ring.back());
  std::size_t segments = 0;
  for (const TChainSide& s : walked) {
    TRecorder one;
    TBoundary b;
    ASSERT_TRUE(b.Set(s.chain));
    b.Write(one, s.side == 1, false, false);
    segments += one.Count("L");
  }
  EXPECT_EQ(r.Count("L"), segments);
  EXPECT_EQ(r.Count("I"), segments);
  EXPECT_EQ(RingWinding(ring, {5, 5}), 1);
  EXPECT_EQ(RingWinding(ring, {15, 5}), 1);
  EXPECT_EQ(RingWinding(ring, {5, 15}), 1);
  EXPECT_EQ(RingWinding(ring, {15, 15}), 0);
  for (const auto& p : ring) EXPECT_FALSE(p.x == 10 && p.y > 0 && p.y < 10);  // not along the shared edges
  // The envelope's first region is a selected region on the side of its first boundary.
  EXPECT_EQ(env.FirstRegion(), RegionOf(reported[0]));
  EXPECT_FALSE(env.FirstRegion().IsUniverse());
  // Both constructors from a boundary and a chain side agree.
  TBoundary lead;
  ASSERT_TRUE(lead.Set(walked[1].chain));
  const TEnvelopeContour byBoundary(env, lead, walked[1].side), bySide(env, walked[1]);
  EXPECT_EQ(byBoundary.Start(), bySide.Start());
  const TEnvelopeContour copy(byBoundary);
  EXPECT_EQ(copy.Envelope(), &env);
  EXPECT_EQ(copy.Start(), walked[1]);
}

TEST(EnvelopeTest, SquaresTouchingAtACornerGiveTwoOutlines) {
  const TRects m({{0, 0, 10, 10}, {10, 10, 20, 20}});
  const TBoundedSelector bounded;
  const TEnvelope env(m.Int(), bounded);
  const std::vector<TEnvelopeContour> outlines = Outlines(env);
  ASSERT_EQ(outlines.size(), 2u);
  TRecorder r;
  env.Write(r);
  ASSERT_EQ(r.passes.size(), 2u);
  for (const TPass& p : r.passes) {
    EXPECT_EQ(p.ring.size(), 5u);  // four sides of one square, back at the first vertex
    const bool low = std::all_of(p.ring.begin(), p.ring.end(), [](const auto& q) { return q.x <= 10 && q.y <= 10; });
    const bool high = std::all_of(p.ring.begin(), p.ring.end(), [](const auto& q) { return q.x >= 10 && q.y >= 10; });
    EXPECT_TRUE(low || high);
  }
  // The corner's chains of each square lead to the other square's only across unselected faces.
  for (const TEnvelopeContour& c : outlines) {
    for (const TChainSide& s : BoundariesOf(c)) EXPECT_EQ(RegionOf(s), RegionOf(BoundariesOf(c)[0]));
  }
}

TEST(EnvelopeTest, OneBoundaryOutlineStepsBackToItself) {
  const TRects m({{0, 0, 10, 10}});
  const TBoundedSelector bounded;
  const TEnvelope env(m.Int(), bounded);
  TChainSide s;
  ASSERT_TRUE(TEnvelope::TBoundaryIterator(env).Next(s));
  TChainSide to;
  EXPECT_FALSE(env.StepForward(s, to));
  EXPECT_EQ(to, s);
  EXPECT_FALSE(env.StepBackward(s, to));
  EXPECT_EQ(to, s);
  const std::vector<TEnvelopeContour> outlines = Outlines(env);
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(BoundariesOf(outlines[0]).size(), 1u);
  // Next forms of the outline's boundary iterator.
  TEnvelopeContour::TBoundaryIterator it(outlines[0]);
  TBoundary b;
  int side = -1;
  ASSERT_TRUE(it.Next(b, &side));
  EXPECT_TRUE(b.IsValid());
  EXPECT_TRUE(b.IsClosed());
  EXPECT_EQ(side, s.side);
  const TIntCutChain* chain = nullptr;
  EXPECT_FALSE(it.Next(&chain, &side));
  EXPECT_FALSE(it.Next(&chain, &side));  // stays at its end
}

TEST(EnvelopeTest, EachOutlineOnceThoughTheScanMeetsSeveralOfItsBoundaries) {
  // A frame of four bars of four fills around a hole, and a square in the hole: the frame's
  // outline and the hole's outline have four boundaries each, the inner square one.
  // (The region inside the frame has no element: selecting only covered regions keeps it out.)
  const TRects m({{0, 0, 40, 10}, {0, 30, 40, 40}, {0, 10, 10, 30}, {30, 10, 40, 30}, {15, 15, 25, 25}});
  const TNonEmptyFillSelector covered;
  const TEnvelope env(m.Int(), covered);
  std::size_t scanned = 0;
  for (TEnvelope::TBoundaryIterator it(env); it.Advance();) ++scanned;
  const std::vector<TEnvelopeContour> outlines = Outlines(env);
  ASSERT_EQ(outlines.size(), 3u);
  std::size_t walked = 0;
  std::set<const TIntCutChain*> chains;
  for (const TEnvelopeContour& c : outlines) {
    for (const TChainSide& s : BoundariesOf(c)) {
      ++walked;
      EXPECT_TRUE(chains.insert(s.chain).second);
    }
  }
  EXPECT_EQ(walked, scanned);
  EXPECT_GT(scanned, outlines.size());
  // The frame's hole comes out clockwise: the written rings' windings give the union.
  TRecorder r;
  env.Write(r);
  ASSERT_EQ(r.passes.size(), 3u);
  const auto winding = [&r](const ADT::TIntPoint& q) {
    int w = 0;
    for (const TPass& p : r.passes) w += RingWinding(p.ring, q);
    return w;
  };
  EXPECT_EQ(winding({5, 5}), 1);
  EXPECT_EQ(winding({12, 20}), 0);
  EXPECT_EQ(winding({20, 20}), 1);
  EXPECT_EQ(winding({50, 20}), 0);
  // The vertex rings of the outlines agree with the writer's.
  const auto rings = env.Contours();
  ASSERT_EQ(rings.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    Ring closed = rings[i];
    closed.push_back(closed.front());
    EXPECT_EQ(closed, r.passes[i].ring) << i;
  }
}

TEST(EnvelopeTest, HintAndCandidatesRestrictTheBoundaries) {
  const TRects m({{0, 0, 10, 10}, {30, 0, 40, 10}, {40, 0, 50, 10}});
  class THinted : public TRegionSelector {
   public:
    bool Select(const TRegion& r) const override { return !r.IsNull() && !r.IsUniverse(); }
    const TRegion* HintRegion(const TEnvelope&, const TIntCutChain* first) const override {
      seenFirst = first;
      return hint.IsNull() ? nullptr : &hint;
    }
    const std::vector<TRegion>* CandidateRegions() const override {
      ++candidateCalls;
      return empty ? &none : nullptr;
    }
    mutable int candidateCalls = 0;
    TRegion hint;
    bool empty = false;
    std::vector<TRegion> none;
    mutable const TIntCutChain* seenFirst = nullptr;
  } sel;
  const TEnvelope env(m.Int(), sel);
  const TPointLocator loc(m.Int());
  sel.hint = loc.Locate({45, 5});
  std::vector<TChainSide> hinted;
  for (TEnvelope::TBoundaryIterator it(env); it.Advance();) hinted.push_back({it.CurrentChain(), it.CurrentSide()});
  EXPECT_EQ(sel.seenFirst, m.Int().Chains().Head());
  EXPECT_EQ(sel.candidateCalls, 1);  // asked for its candidates as well as its hint
  ASSERT_EQ(hinted.size(), 1u);      // the right square's outer run; its edge with the middle is interior
  EXPECT_EQ(RegionOf(hinted[0]), sel.hint);
  // The outlines reachable from the hint: only the pair's.
  ASSERT_EQ(Outlines(env).size(), 1u);
  // An empty candidate set falls back to the scan of the chain list.
  sel.hint = TRegion();
  sel.empty = true;
  EXPECT_EQ(Outlines(env).size(), 2u);
}

TEST(EnvelopeTest, SelectionOutlineAndEnvelopeWriteTheSameRings) {
  std::mt19937 rng(2245);
  std::uniform_int_distribution<int> c(-100, 100);
  const auto scribble = [&](int n) {
    Ring r;
    for (int k = 0; k < n; ++k) r.push_back({c(rng), c(rng)});
    return r;
  };
  for (int k = 0; k < 24; ++k) {
    const Polygon a{scribble(5 + k % 6)}, b{scribble(4 + k % 5), Rect(-30 + k, -30, 10 + k, 20)};
    const std::int32_t op =
        std::array{TExpression::kAnd, TExpression::kOr, TExpression::kXor, TExpression::kAndNot}[k % 4];
    const TMap m(a, b, op, k % 2 == 0 ? 10 : 11);
    ASSERT_EQ(pmtest::CheckIntegerMap(m.Int()), "") << k;
    for (const std::int32_t index : {0, 1}) {
      const TIndexSelector sel(index);
      TRecorder env, ids, plain;
      TEnvelope(m.Int(), sel).Write(env);
      bool universe = false;
      WriteSelectionBoundary(m.Int(), ids, sel, &universe, true);
      WriteSelectionBoundary(m.Int(), plain, sel, nullptr, false);
      EXPECT_EQ(universe, TEnvelope(m.Int(), sel).IsUniverseSelected()) << k;
      EXPECT_EQ(ids.Count("S0"), ids.passes.size()) << k;
      EXPECT_EQ(env.Count("S0") + env.Count("S1"), 0u) << k;
      EXPECT_EQ(Cycles(env, true), Cycles(ids, true)) << k << " fill " << index;
      EXPECT_EQ(Cycles(env, false), Cycles(plain, false)) << k << " fill " << index;
      EXPECT_EQ(Outlines(TEnvelope(m.Int(), sel)).size(), env.passes.size()) << k;
    }
  }
}

TEST(EnvelopeTest, EngineExceptionsPassThroughTheWriters) {
  // An engine that fails on its third LineTo: every writer lets the exception through, and the
  // walks and sets they hold are freed (the leak check of the sanitizer build watches).
  class TFailing : public TRecorder {
   public:
    using TRecorder::LineTo;
    void LineTo(std::int32_t x, std::int32_t y) override {
      if (++fLines == 3) throw std::runtime_error("engine full");
      TRecorder::LineTo(x, y);
    }

   private:
    int fLines = 0;
  };
  const TRects m({{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 10, 20}});
  const TBoundedSelector bounded;
  const TEnvelope env(m.Int(), bounded);
  {
    TFailing e;
    EXPECT_THROW(env.Write(e), std::runtime_error);
  }
  {
    TFailing e;
    EXPECT_THROW(WriteSelectionBoundary(m.Int(), e, bounded, nullptr, true), std::runtime_error);
  }
  {
    TFailing e;
    EXPECT_THROW(WriteSelectionBoundary(m.Int(), e, bounded, nullptr, false), std::runtime_error);
  }
  {
    TFailing e;
    EXPECT_THROW(WriteRegion(TPointLocator(m.Int()).Locate({5, 5}), e), std::runtime_error);
  }
}

#ifdef QX_HAVE_CLIPPER
TEST(EnvelopeTest, UnionOfCoveredRegionsMatchesClipper) {
  // Seeded stacks of rectangles, each an element of its own: the envelope of the covered
  // regions is their union. Clipper's union is the peer: the same area, and the same inside at
  // points off every edge (the rectangles have even corners, the points odd coordinates).
  std::mt19937 rng(7731);
  std::uniform_int_distribution<int> c(-40, 40), len(1, 30), pt(-60, 60);
  for (int k = 0; k < 30; ++k) {
    std::vector<std::array<int, 4>> rects;
    ClipperLib::Paths subject;
    for (int n = 0; n < 3 + k % 8; ++n) {
      const int x = 2 * c(rng), y = 2 * c(rng), w = 2 * len(rng), h = 2 * len(rng);
      rects.push_back({x, y, x + w, y + h});
      subject.push_back({ClipperLib::IntPoint(x, y), ClipperLib::IntPoint(x + w, y), ClipperLib::IntPoint(x + w, y + h),
                         ClipperLib::IntPoint(x, y + h)});
    }
    const TRects m(rects);
    ASSERT_EQ(pmtest::CheckIntegerMap(m.Int()), "") << k;
    const TNonEmptyFillSelector covered;
    const TEnvelope env(m.Int(), covered);
    TRecorder r;
    env.Write(r);
    ClipperLib::Clipper cl;
    cl.AddPaths(subject, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    ASSERT_TRUE(cl.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero));
    double peerArea = 0;
    for (const ClipperLib::Path& p : out) peerArea += ClipperLib::Area(p);
    std::int64_t twice = 0;
    for (const TPass& p : r.passes) {
      ASSERT_EQ(p.ring.front(), p.ring.back()) << k;
      for (std::size_t i = 0; i + 1 < p.ring.size(); ++i)
        twice += std::int64_t{p.ring[i].x} * p.ring[i + 1].y - std::int64_t{p.ring[i + 1].x} * p.ring[i].y;
    }
    EXPECT_EQ(static_cast<double>(twice), 2 * peerArea) << k;
    for (int n = 0; n < 200; ++n) {
      const ADT::TIntPoint q{2 * pt(rng) + 1, 2 * pt(rng) + 1};
      int w = 0;
      for (const TPass& p : r.passes) w += RingWinding(p.ring, q);
      int peer = 0;
      for (const ClipperLib::Path& p : out)
        peer += ClipperLib::PointInPolygon(ClipperLib::IntPoint(q.x, q.y), p) != 0
                    ? (ClipperLib::Orientation(p) ? 1 : -1)
                    : 0;
      ASSERT_EQ(w, peer) << k << " at " << q.x << "," << q.y;
    }
  }
}
#endif

}  // namespace
