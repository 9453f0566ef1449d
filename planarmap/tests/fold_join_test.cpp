// Chains folded back onto each other at a node, joined: maps are linked from labelled steps,
// the steps along each path merged into one chain with input points, and then the vertices of
// a sliver moved onto each other, as rounding onto the grid does, so that two chains run back
// over the same points. After the join the map must be valid again.
#include "build/Fill.h"
#include "int_check.h"
#include "round/IntGraphLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace GeoMapper;
using ADT::TIntPoint;

bool Lower(TIntPoint a, TIntPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

void Link(TChainSideRef from, TChainSideRef to) {
  if (from.chain != nullptr) {
    TChainSide& f = from.chain->side[from.side];
    f.next = to.chain;
    f.flags = static_cast<std::uint8_t>((f.flags & ~1u) | static_cast<unsigned>(to.chain != nullptr ? to.side : 0));
  }
  if (to.chain != nullptr) {
    TChainSide& t = to.chain->side[to.side];
    t.prev = from.chain;
    t.flags = static_cast<std::uint8_t>((t.flags & ~2u) |
                                        (static_cast<unsigned>(from.chain != nullptr ? from.side : 0) << 1));
  }
}

std::vector<TIntPoint> Vertices(const TRatCutChain& c) {
  std::vector<TIntPoint> v;
  const int last = c.InputPointCount() + (c.HasEndCut() ? 1 : 0);
  for (int i = c.HasStartCut() ? 0 : 1; i <= last; ++i) {
    TExactPoint p;
    if (c.Vertex(i, p)) v.push_back(p.ToIntPoint());
  }
  return v;
}

bool SameRun(const std::vector<TIntPoint>& a, const std::vector<TIntPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!pmtest::SamePoint(a[i], b[i])) return false;
  }
  return true;
}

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

// The links and contours agree: every link leads to a live chain and back, every side's
// contour is in the tree, every contour starts on a live side and is held along its cycle.
std::string CheckSides(TRatGraph& g) {
  std::set<const TRatCutChain*> live{&g.LowerSentinel(), &g.UpperSentinel()};
  for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) live.insert(c);
  std::set<const TRatContour*> tree;
  std::vector<const TRatContour*> stack{g.Root()};
  while (!stack.empty()) {
    const TRatContour* k = stack.back();
    stack.pop_back();
    tree.insert(k);
    for (const TRatContour* c = k->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->parent != k) return "a child whose parent is another contour";
      stack.push_back(c);
    }
  }
  for (const TRatCutChain* c : live) {
    for (int s = 0; s < 2; ++s) {
      const TChainSideRef n = c->NextOf(s), p = c->PrevOf(s);
      if (n.chain != nullptr &&
          (live.count(n.chain) == 0 || n.chain->PrevOf(n.side) != TChainSideRef{const_cast<TRatCutChain*>(c), s}))
        return "a next link without its way back";
      if (p.chain != nullptr &&
          (live.count(p.chain) == 0 || p.chain->NextOf(p.side) != TChainSideRef{const_cast<TRatCutChain*>(c), s}))
        return "a previous link without its way back";
      if (c->HoldsContour(s) && tree.count(c->Contour(s)) == 0) return "a side holding a contour out of the tree";
    }
  }
  for (const TRatContour* k : tree) {
    if (live.count(k->startChain) == 0) return "a contour starting on a chain that went";
    const TRatCutChain* c = k->startChain;
    int s = k->startSide;
    for (std::size_t n = 0; c != nullptr && n <= 2 * live.size(); ++n) {
      if (c->Contour(s) != k) return "a side of a cycle holding another contour";
      const TChainSideRef next = c->NextOf(s);
      c = next.chain;
      s = next.side;
      if (c == k->startChain && s == k->startSide) break;
    }
  }
  return {};
}

struct TFoldMap {
  Input::TStackStore store;
  TFill outside{}, left{}, right{}, sliver{};
  TRatGraph graph{store, &outside};
  std::vector<TRoundedEdge> edges;
  std::deque<std::vector<TIntPoint>> runs;
  std::deque<std::vector<std::int32_t>> ids;
  std::deque<Input::TPointChain> pointChains;

  // The steps along a path, `l` on the left of the way it is walked and `r` on its right.
  void AddPath(const std::vector<TIntPoint>& pts, const TFill* l, const TFill* r) {
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      TRoundedEdge e{pts[i], pts[i + 1], l, r, nullptr};
      if (Lower(e.b, e.a)) {
        std::swap(e.a, e.b);
        std::swap(e.left, e.right);
      }
      edges.push_back(e);
    }
  }
  // The outer frame (0, 0)-(40, 40), cut at the middle of its bottom and top sides: `l` inside
  // its left half, `r` inside its right half.
  void AddFrame(const TFill* l, const TFill* r) {
    AddPath({{0, 0}, {20, 0}}, l, &outside);
    AddPath({{20, 0}, {40, 0}, {40, 40}, {20, 40}}, r, &outside);
    AddPath({{20, 40}, {0, 40}, {0, 0}}, l, &outside);
  }
  void LinkAll() {
    const TIntLinkResult r = LinkRoundedEdges(graph, edges);
    ASSERT_TRUE(r.ok) << r.problem;
    graph.CloseUniverse();
  }
  TRatCutChain* Step(TIntPoint a, TIntPoint b) {
    for (TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) {
      const std::vector<TIntPoint> v = Vertices(*c);
      if (v.size() == 2 && pmtest::SamePoint(v[0], a) && pmtest::SamePoint(v[1], b)) return c;
    }
    return nullptr;
  }
  TRatCutChain* ChainFrom(TIntPoint a, TIntPoint b) {
    for (TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) {
      const std::vector<TIntPoint> v = Vertices(*c);
      if (v.size() >= 2 && pmtest::SamePoint(v[0], a) && pmtest::SamePoint(v[1], b)) return c;
    }
    return nullptr;
  }
  // The steps along a rising path made one chain, the path's inner points its input points
  // (on a point chain of its own, with segment ids when asked).
  TRatCutChain* Merge(const std::vector<TIntPoint>& pts, bool withIds = false) {
    std::vector<TRatCutChain*> steps;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      steps.push_back(Step(pts[i], pts[i + 1]));
      if (steps.back() == nullptr) ADD_FAILURE() << "no step at point " << i;
      if (steps.back() == nullptr) return nullptr;
    }
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
      if (steps[i]->NextOf(1) != TChainSideRef{steps[i + 1], 1}) ADD_FAILURE() << "a node inside the path";
    }
    runs.push_back(pts);
    Input::TPointChain& pc = pointChains.emplace_back();
    pc.points = runs.back().data();
    pc.count = static_cast<std::uint16_t>(pts.size());
    if (withIds) {
      ids.emplace_back();
      for (std::size_t i = 0; i < pts.size(); ++i) ids.back().push_back(static_cast<std::int32_t>(100 + i));
      pc.ids = ids.back().data();
    }
    TRatCutChain* first = steps.front();
    TRatCutChain* last = steps.back();
    TRatCutChain* c = graph.Chains().NewChain();
    c->pointChain = &pc;
    c->first = 1;
    c->last = static_cast<std::int16_t>(pts.size() - 2);
    c->start = TExactPoint::FromInt(pts.front());
    c->end = TExactPoint::FromInt(pts.back());
    c->cutPoints = 3;
    c->SetCutKind(2);
    c->segmentIndex = 0;
    c->segmentId = withIds ? 100 : 0;
    c->direction = {pts[1].x - pts[0].x, pts[1].y - pts[0].y};
    auto map = [&](TChainSideRef r) {
      for (TRatCutChain* s : steps) {
        if (r.chain == s) return TChainSideRef{c, r.side};
      }
      return r;
    };
    const TChainSideRef p1 = map(first->PrevOf(1)), n1 = map(last->NextOf(1));
    const TChainSideRef n0 = map(first->NextOf(0)), p0 = map(last->PrevOf(0));
    for (int s = 0; s < 2; ++s) {
      c->side[s].slot = first->side[s].slot;
      c->side[s].flags = static_cast<std::uint8_t>(first->side[s].flags & 4u);
    }
    Link(p1, {c, 1});
    Link({c, 1}, n1);
    Link(p0, {c, 0});
    Link({c, 0}, n0);
    for (TRatCutChain* s : steps) {
      for (int k = 0; k < 2; ++k) {
        TRatContour* ct = s->Contour(k);
        if (ct != nullptr && ct->startChain == s) ct->startChain = c;
      }
      graph.Chains().Destroy(s);
    }
    return c;
  }
  // Every vertex at p moved to q.
  void Move(TIntPoint p, TIntPoint q) {
    for (TRatCutChain* c = graph.Chains().Head(); c != nullptr; c = c->next) {
      if (c->HasStartCut() && pmtest::SamePoint(c->start.ToIntPoint(), p)) c->start = TExactPoint::FromInt(q);
      if (c->HasEndCut() && pmtest::SamePoint(c->end.ToIntPoint(), p)) c->end = TExactPoint::FromInt(q);
    }
    for (auto& run : runs) {
      for (TIntPoint& v : run) {
        if (pmtest::SamePoint(v, p)) v = q;
      }
    }
  }
  // The contour of the side's cycle taken to start at that side.
  void StartOn(TRatCutChain* c, int s) {
    c->Contour(s)->startChain = c;
    c->Contour(s)->startSide = static_cast<std::uint8_t>(s);
  }
  const TFill* FillOf(const TRatCutChain* c, int s) const { return c->Contour(s)->RegionContour()->fill; }
  bool Live(const TRatCutChain* c) const {
    for (const TRatCutChain* k = graph.Chains().Head(); k != nullptr; k = k->next) {
      if (k == c) return true;
    }
    return false;
  }
  void AJoinedRunWithOneRegionOnBothSides();
  void ChainsThatCoincide();
  void ExpectValid() {
    EXPECT_EQ(CheckSides(graph), "");
    EXPECT_EQ(pmtest::CheckIntegerMap(graph), "");
  }
};

// A sliver between the left and right halves of the frame rising from the bottom node
// (20, 0): its west chain A and east chain B run together up to (20, 10) once moved onto the
// grid line x = 20, then part towards (15, 25) and (25, 25) and meet again at the top.
struct TSliver : TFoldMap {
  TRatCutChain *a = nullptr, *b = nullptr;
  void Make(bool idsOnA, bool idsOnB) {
    AddFrame(&left, &right);
    const std::vector<TIntPoint> west{{20, 0}, {19, 5}, {19, 10}, {15, 25}, {20, 40}};
    const std::vector<TIntPoint> east{{20, 0}, {21, 5}, {21, 10}, {25, 25}, {20, 40}};
    AddPath(west, &left, &sliver);
    AddPath(east, &sliver, &right);
    LinkAll();
    a = Merge(west, idsOnA);
    b = Merge(east, idsOnB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
  }
  void Fold() {
    for (int y : {5, 10}) {
      Move({19, y}, {20, y});
      Move({21, y}, {20, y});
    }
  }
};

TEST(FoldJoin, ChainsThatPartAtOnceAreLeftAlone) {
  TSliver t;
  t.Make(false, false);
  TRatGraph& graph = t.graph;
  TRatCutChain *a = t.a, *b = t.b;
  auto ExpectValid = [&] { t.ExpectValid(); };
  ExpectValid();
  const std::int32_t chains = graph.Chains().Count();
  // At the bottom node A's side 0 arrives and B's side 1 leaves; their second vertices differ.
  TChainSideRef one{a, 0}, two{};
  TRatCutChain::TJoinReport r;
  EXPECT_FALSE(TRatCutChain::JoinAtNode(graph, one, two, &r));
  EXPECT_EQ(two, (TChainSideRef{b, 1}));
  EXPECT_EQ(r.beforeFirst, (TChainSideRef{a, 1}));
  EXPECT_EQ(r.first, (TChainSideRef{a, 1}));
  EXPECT_EQ(r.second, (TChainSideRef{b, 0}));
  EXPECT_EQ(r.afterSecond, (TChainSideRef{b, 0}));
  EXPECT_EQ(graph.Chains().Count(), chains);
  EXPECT_EQ(Vertices(*a).size(), 5u);
  ExpectValid();

  // A sentinel (no cut kind) is no partner; nor is a missing link.
  TChainSideRef s1{&graph.LowerSentinel(), 0}, s2{};
  EXPECT_FALSE(TRatCutChain::JoinAtNode(graph, s1, s2, &r));
  EXPECT_EQ(s2, (TChainSideRef{&graph.UpperSentinel(), 1}));
  TChainSideRef none1{}, none2{};
  EXPECT_FALSE(TRatCutChain::JoinAtNode(graph, none1, none2, &r));
  EXPECT_EQ(r.first, TChainSideRef{});
  ExpectValid();
}

// Neither chain is overlapped over its whole length: the run up to (20, 10) becomes a chain of
// its own between the two halves, the old chains start where they part, and the sliver keeps
// its face above. Made from either chain, by which point chain comes first.
TEST(FoldJoin, PartlyOverlappedChainsShareTheirCommonRun) {
  for (const bool fromB : {false, true}) {
    SCOPED_TRACE(fromB ? "made from B" : "made from A");
    TSliver t;
    t.Make(!fromB, fromB);
    t.Fold();
    EXPECT_EQ(pmtest::CheckIntegerMap(t.graph), "two edges on one place");
    // The left half's boundary taken as an open one starting on A's outer side (as while a
    // sweep still builds it): its start moves to the new chain; the right half's, closed,
    // keeps its start on B.
    t.StartOn(t.a, 1);
    t.StartOn(t.b, 0);
    TRatContour* leftBoundary = t.a->Contour(1);
    TRatContour* rightBoundary = t.b->Contour(0);
    leftBoundary->kind = TRatContour::kOpenOuter;
    const std::int32_t chains = t.graph.Chains().Count();
    TChainSideRef one{}, two{t.b, 1};  // the second position alone: A found through the link
    TRatCutChain::TJoinReport r;
    ASSERT_TRUE(TRatCutChain::JoinAtNode(t.graph, one, two, &r));
    EXPECT_EQ(one, (TChainSideRef{t.a, 0}));
    EXPECT_EQ(two, (TChainSideRef{t.b, 1}));
    EXPECT_EQ(t.graph.Chains().Count(), chains + 1);
    TRatCutChain* f = r.first.chain;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pointChain, fromB ? t.b->pointChain : t.a->pointChain);
    EXPECT_TRUE(SameRun(Vertices(*f), {{20, 0}, {20, 5}, {20, 10}}));
    EXPECT_TRUE(SameRun(Vertices(*t.a), {{20, 10}, {15, 25}, {20, 40}}));
    EXPECT_TRUE(SameRun(Vertices(*t.b), {{20, 10}, {25, 25}, {20, 40}}));
    // Side I continues A's outer side (its side 1, the left half), E B's (side 0, the right).
    EXPECT_EQ(r.first, (TChainSideRef{f, 1}));
    EXPECT_EQ(r.second, (TChainSideRef{f, 0}));
    EXPECT_EQ(r.beforeFirst, (TChainSideRef{t.a, 1}));
    EXPECT_EQ(r.afterSecond, (TChainSideRef{t.b, 0}));
    EXPECT_EQ(t.FillOf(f, 1), &t.left);
    EXPECT_EQ(t.FillOf(f, 0), &t.right);
    EXPECT_EQ(f->NextOf(1), (TChainSideRef{t.a, 1}));
    EXPECT_EQ(t.b->NextOf(0), (TChainSideRef{f, 0}));
    EXPECT_EQ(t.a->NextOf(0), (TChainSideRef{t.b, 1}));  // the fold sides meet at (20, 10) now
    EXPECT_EQ(t.FillOf(t.a, 0), &t.sliver);
    // The cut chains' first edges are described again: A now leaves (20, 10) for (15, 25) on
    // the segment after its old second one.
    EXPECT_EQ(t.a->Edge(0).direction, (TIntPoint{-5, 15}));
    EXPECT_EQ(t.a->segmentIndex, 2);
    EXPECT_EQ(t.a->Edge(0).id, fromB ? 0 : 102);
    EXPECT_EQ(leftBoundary->startChain, f);
    EXPECT_EQ(leftBoundary->startSide, 1);
    EXPECT_EQ(rightBoundary->startChain, t.b);
    leftBoundary->kind = TRatContour::kClosedOuter;
    EXPECT_EQ(Regions(t.graph.Root()), 4);
    t.ExpectValid();
  }
}

// A sliver island whose tip at (20, 5) folds: the joined run has the frame's face on both sides
// and goes; the island keeps the rest.
TEST(FoldJoin, AJoinedRunWithOneRegionOnBothSidesGoes) {
  TFoldMap t;
  t.AJoinedRunWithOneRegionOnBothSides();
}

void TFoldMap::AJoinedRunWithOneRegionOnBothSides() {
  AddPath({{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}}, &left, &outside);
  const std::vector<TIntPoint> west{{20, 5}, {19, 10}, {19, 15}, {10, 30}};
  const std::vector<TIntPoint> east{{20, 5}, {21, 10}, {21, 15}, {30, 30}};
  AddPath(west, &left, &sliver);
  AddPath(east, &sliver, &left);
  AddPath({{10, 30}, {30, 30}}, &left, &sliver);
  LinkAll();
  TRatCutChain* a = Merge(west);
  TRatCutChain* b = Merge(east);
  ASSERT_NE(b, nullptr);
  ExpectValid();
  for (int y : {10, 15}) {
    Move({19, y}, {20, y});
    Move({21, y}, {20, y});
  }
  const std::int32_t chains = graph.Chains().Count();
  TChainSideRef one{a, 0}, two{};
  TRatCutChain::TJoinReport r;
  ASSERT_TRUE(TRatCutChain::JoinAtNode(graph, one, two, &r));
  EXPECT_EQ(graph.Chains().Count(), chains);
  EXPECT_EQ(ChainFrom({20, 5}, {20, 10}), nullptr);
  EXPECT_TRUE(SameRun(Vertices(*a), {{20, 15}, {10, 30}}));
  EXPECT_TRUE(SameRun(Vertices(*b), {{20, 15}, {30, 30}}));
  // Every reported side is a live side at the point where the run ended.
  for (const TChainSideRef& s : {r.beforeFirst, r.first, r.second, r.afterSecond}) {
    ASSERT_NE(s.chain, nullptr);
    EXPECT_TRUE(Live(s.chain));
    EXPECT_TRUE(s.chain == a || s.chain == b);
  }
  EXPECT_EQ(r.beforeFirst, (TChainSideRef{a, 1}));
  EXPECT_EQ(r.afterSecond, (TChainSideRef{b, 0}));
  EXPECT_EQ(a->PrevOf(1), (TChainSideRef{b, 0}));  // round the corner where the run hung
  EXPECT_EQ(Regions(graph.Root()), 3);
  EXPECT_EQ(FillOf(a, 0), &sliver);
  ExpectValid();
}

// A chain folded back whole onto part of a longer one, at the bottom node: the short west
// chain A (up to (20, 10), where the west path goes on as C) goes, the east chain B is cut at
// the fold's far end and a new chain takes the common run.
TEST(FoldJoin, AChainFoldedWholeOntoALongerOneGoes) {
  for (const bool fromB : {false, true}) {
    SCOPED_TRACE(fromB ? "made from B" : "made from A");
    TFoldMap t;
    t.AddFrame(&t.left, &t.right);
    const std::vector<TIntPoint> shortWest{{20, 0}, {19, 5}, {19, 10}};
    const std::vector<TIntPoint> upperWest{{19, 10}, {15, 25}, {20, 40}};
    const std::vector<TIntPoint> east{{20, 0}, {21, 5}, {21, 10}, {25, 25}, {20, 40}};
    t.AddPath(shortWest, &t.left, &t.sliver);
    t.AddPath(upperWest, &t.left, &t.sliver);
    t.AddPath(east, &t.sliver, &t.right);
    t.LinkAll();
    TRatCutChain* a = t.Merge(shortWest, !fromB);
    TRatCutChain* c = t.Merge(upperWest);
    TRatCutChain* b = t.Merge(east, fromB);
    ASSERT_NE(b, nullptr);
    t.ExpectValid();
    a->side[1].gap = 7;
    b->side[0].gap = 9;
    // Both faces' boundaries taken to start on the chain that goes.
    t.StartOn(a, 0);
    t.StartOn(a, 1);
    for (int y : {5, 10}) {
      t.Move({19, y}, {20, y});
      t.Move({21, y}, {20, y});
    }
    const std::int32_t chains = t.graph.Chains().Count();
    TChainSideRef one{a, 0}, two{};
    TRatCutChain::TJoinReport r;
    ASSERT_TRUE(TRatCutChain::JoinAtNode(t.graph, one, two, &r));
    EXPECT_FALSE(t.Live(a));
    EXPECT_EQ(t.graph.Chains().Count(), chains);
    TRatCutChain* f = r.first.chain;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(SameRun(Vertices(*f), {{20, 0}, {20, 5}, {20, 10}}));
    EXPECT_TRUE(SameRun(Vertices(*b), {{20, 10}, {25, 25}, {20, 40}}));
    EXPECT_TRUE(SameRun(Vertices(*c), {{20, 10}, {15, 25}, {20, 40}}));
    EXPECT_EQ(one, (TChainSideRef{b, 1}));
    EXPECT_EQ(r.beforeFirst, (TChainSideRef{f, 1}));
    EXPECT_EQ(r.first, (TChainSideRef{f, 1}));
    EXPECT_EQ(r.second, (TChainSideRef{f, 0}));
    EXPECT_EQ(r.afterSecond, (TChainSideRef{b, 0}));
    EXPECT_EQ(f->side[1].gap, 7);
    EXPECT_EQ(f->side[0].gap, 9);
    EXPECT_EQ(t.FillOf(f, 1), &t.left);
    EXPECT_EQ(t.FillOf(f, 0), &t.right);
    // At (20, 10) the new chain's left side goes on up the west path, the sliver's boundary
    // comes down C and on down B.
    EXPECT_EQ(f->NextOf(1), (TChainSideRef{c, 1}));
    EXPECT_EQ(c->NextOf(0), (TChainSideRef{b, 1}));
    EXPECT_EQ(t.FillOf(b, 1), &t.sliver);
    EXPECT_EQ(Regions(t.graph.Root()), 4);
    t.ExpectValid();
  }
}

// The mirror at the top node (20, 40), where both chains end: the east chain's side 1 leads
// into the short west chain's side 0, so the second chain is the one overlapped whole. Given by
// its first position only.
TEST(FoldJoin, AChainFoldedWholeAtTheTopNodeGoes) {
  for (const bool fromW : {false, true}) {
    SCOPED_TRACE(fromW ? "made from the west chain" : "made from the east chain");
    TFoldMap t;
    t.AddFrame(&t.left, &t.right);
    const std::vector<TIntPoint> lowerWest{{20, 0}, {15, 15}, {19, 30}};
    const std::vector<TIntPoint> shortWest{{19, 30}, {19, 35}, {20, 40}};
    const std::vector<TIntPoint> east{{20, 0}, {25, 15}, {21, 30}, {21, 35}, {20, 40}};
    t.AddPath(lowerWest, &t.left, &t.sliver);
    t.AddPath(shortWest, &t.left, &t.sliver);
    t.AddPath(east, &t.sliver, &t.right);
    t.LinkAll();
    TRatCutChain* d = t.Merge(lowerWest);
    TRatCutChain* w = t.Merge(shortWest, fromW);
    TRatCutChain* e = t.Merge(east, !fromW);
    ASSERT_NE(e, nullptr);
    t.ExpectValid();
    for (int y : {30, 35}) {
      t.Move({19, y}, {20, y});
      t.Move({21, y}, {20, y});
    }
    ASSERT_EQ(e->NextOf(1), (TChainSideRef{w, 0}));
    t.StartOn(w, 0);
    t.StartOn(w, 1);
    const Input::TPointChain* wpc = w->pointChain;
    TChainSideRef one{e, 1}, two{};
    TRatCutChain::TJoinReport r;
    ASSERT_TRUE(TRatCutChain::JoinAtNode(t.graph, one, two, &r));
    EXPECT_FALSE(t.Live(w));
    TRatCutChain* f = r.first.chain;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pointChain, fromW ? wpc : e->pointChain);
    EXPECT_TRUE(SameRun(Vertices(*f), {{20, 30}, {20, 35}, {20, 40}}));
    EXPECT_TRUE(SameRun(Vertices(*e), {{20, 0}, {25, 15}, {20, 30}}));
    EXPECT_TRUE(SameRun(Vertices(*d), {{20, 0}, {15, 15}, {20, 30}}));
    EXPECT_EQ(one, (TChainSideRef{e, 1}));
    EXPECT_EQ(two, (TChainSideRef{e, 1}));
    // Side I continues the east chain's side 0 (the right half), E the west chain's side 1.
    EXPECT_EQ(r.beforeFirst, (TChainSideRef{e, 0}));
    EXPECT_EQ(r.first, (TChainSideRef{f, 0}));
    EXPECT_EQ(r.second, (TChainSideRef{f, 1}));
    EXPECT_EQ(r.afterSecond, (TChainSideRef{f, 1}));
    EXPECT_EQ(t.FillOf(f, 0), &t.right);
    EXPECT_EQ(t.FillOf(f, 1), &t.left);
    EXPECT_EQ(e->NextOf(1), (TChainSideRef{d, 0}));
    EXPECT_EQ(Regions(t.graph.Root()), 4);
    t.ExpectValid();
  }
}

// A sliver folded over its whole height, in two runs: at the bottom node both lower chains are
// overlapped whole and the sliver's face, still bounded by the upper chains, is spliced; at
// (20, 20) the upper chains then fold alone and the face goes with its contour.
TEST(FoldJoin, ChainsThatCoincideBecomeOne) {
  TFoldMap t;
  t.ChainsThatCoincide();
}

void TFoldMap::ChainsThatCoincide() {
  AddFrame(&left, &right);
  const std::vector<TIntPoint> lowerWest{{20, 0}, {19, 10}, {19, 20}};
  const std::vector<TIntPoint> upperWest{{19, 20}, {19, 30}, {20, 40}};
  const std::vector<TIntPoint> lowerEast{{20, 0}, {21, 10}, {21, 20}};
  const std::vector<TIntPoint> upperEast{{21, 20}, {21, 30}, {20, 40}};
  AddPath(lowerWest, &left, &sliver);
  AddPath(upperWest, &left, &sliver);
  AddPath(lowerEast, &sliver, &right);
  AddPath(upperEast, &sliver, &right);
  LinkAll();
  TRatCutChain* a = Merge(lowerWest);
  TRatCutChain* ca = Merge(upperWest);
  TRatCutChain* b = Merge(lowerEast);
  TRatCutChain* cb = Merge(upperEast);
  ASSERT_NE(cb, nullptr);
  ExpectValid();
  for (int y : {10, 20, 30}) {
    Move({19, y}, {20, y});
    Move({21, y}, {20, y});
  }
  TRatContour* face = a->Contour(0);
  ASSERT_EQ(face->RegionContour()->fill, &sliver);
  StartOn(b, 1);
  StartOn(a, 1);
  StartOn(b, 0);
  const std::int32_t chains = graph.Chains().Count();

  TChainSideRef one{a, 0}, two{};
  TRatCutChain::TJoinReport r;
  ASSERT_TRUE(TRatCutChain::JoinAtNode(graph, one, two, &r));
  EXPECT_EQ(graph.Chains().Count(), chains - 1);
  EXPECT_FALSE(Live(a));
  EXPECT_FALSE(Live(b));
  TRatCutChain* f = r.first.chain;
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(SameRun(Vertices(*f), {{20, 0}, {20, 10}, {20, 20}}));
  EXPECT_EQ(r.beforeFirst, (TChainSideRef{f, 1}));
  EXPECT_EQ(r.second, (TChainSideRef{f, 0}));
  EXPECT_EQ(r.afterSecond, (TChainSideRef{f, 0}));
  // The face is spliced: the side before the fold leads into the side after it.
  EXPECT_EQ(one, (TChainSideRef{cb, 1}));
  EXPECT_EQ(two, (TChainSideRef{ca, 0}));
  EXPECT_EQ(ca->NextOf(0), (TChainSideRef{cb, 1}));
  EXPECT_EQ(ca->Contour(0), face);
  EXPECT_EQ(CheckSides(graph), "");
  EXPECT_EQ(Regions(graph.Root()), 4);

  // The next fold, from the position before the spliced face.
  TChainSideRef next1 = two, next2{};
  ASSERT_TRUE(TRatCutChain::JoinAtNode(graph, next1, next2, &r));
  EXPECT_EQ(next1, TChainSideRef{});
  EXPECT_EQ(next2, TChainSideRef{});
  EXPECT_EQ(graph.Chains().Count(), chains - 2);
  TRatCutChain* g = r.first.chain;
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(SameRun(Vertices(*g), {{20, 20}, {20, 30}, {20, 40}}));
  EXPECT_EQ(Regions(graph.Root()), 3);
  EXPECT_EQ(FillOf(g, 1), &left);
  EXPECT_EQ(FillOf(g, 0), &right);
  EXPECT_EQ(f->NextOf(1), (TChainSideRef{g, 1}));
  EXPECT_EQ(g->NextOf(0), (TChainSideRef{f, 0}));
  ExpectValid();
}

}  // namespace

// Every form of a sliver fold: its run of 1 to 3 shared points below the parting, at the bottom
// node or mirrored to the top one, each chain overlapped whole (the path cut at the parting
// point) or not, either chain's point chain first, the pair given by either position; and the
// sliver reaching the frame (its run between the two halves stays) or an island whose tip
// folds (its run has one region on both sides and goes).
TEST(FoldJoin, EverySliverFoldLeavesAValidMap) {
  int cases = 0;
  for (const bool island : {false, true}) {
    for (const bool top : {false, true}) {
      for (int shared = 1; shared <= 3; ++shared) {
        for (const bool splitW : {false, true}) {
          for (const bool splitE : {false, true}) {
            for (const bool idsOnW : {false, true}) {
              for (const bool byFirst : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "island " << island << " top " << top << " shared " << shared << " splitW " << splitW
                             << " splitE " << splitE << " idsOnW " << idsOnW << " byFirst " << byFirst);
                ++cases;
                TFoldMap t;
                // Points and fills mirrored top to bottom for the top node (a reflection swaps a
                // path's left and right).
                auto at = [&](TIntPoint p) { return top ? TIntPoint{p.x, 40 - p.y} : p; };
                auto path = [&](std::vector<TIntPoint> pts, const TFill* l, const TFill* r) {
                  for (TIntPoint& p : pts) p = at(p);
                  if (top) std::swap(l, r);
                  t.AddPath(pts, l, r);
                  if (Lower(pts.back(), pts.front())) std::reverse(pts.begin(), pts.end());
                  return pts;
                };
                const TFill* lf = &t.left;
                const TFill* rf = island ? &t.left : &t.right;
                path({{0, 0}, {20, 0}}, lf, &t.outside);
                path({{20, 0}, {40, 0}, {40, 40}, {20, 40}}, rf, &t.outside);
                path({{20, 40}, {0, 40}, {0, 0}}, lf, &t.outside);
                const TIntPoint node{20, island ? 5 : 0}, tip{20, island ? 35 : 40};
                std::vector<TIntPoint> lowW{node}, lowE{node};
                for (int i = 1; i <= shared; ++i) {
                  lowW.push_back({19, node.y + 5 * i});
                  lowE.push_back({21, node.y + 5 * i});
                }
                const std::vector<TIntPoint> highW{lowW.back(), {12, 25}, tip}, highE{lowE.back(), {28, 25}, tip};
                auto whole = [](std::vector<TIntPoint> low, const std::vector<TIntPoint>& high) {
                  low.insert(low.end(), high.begin() + 1, high.end());
                  return low;
                };
                std::vector<std::vector<TIntPoint>> west, east;
                if (splitW) {
                  west = {path(lowW, lf, &t.sliver), path(highW, lf, &t.sliver)};
                } else {
                  west = {path(whole(lowW, highW), lf, &t.sliver)};
                }
                if (splitE) {
                  east = {path(lowE, &t.sliver, rf), path(highE, &t.sliver, rf)};
                } else {
                  east = {path(whole(lowE, highE), &t.sliver, rf)};
                }
                t.LinkAll();
                std::vector<TRatCutChain*> w, e;
                for (const auto& p : west) w.push_back(t.Merge(p, idsOnW));
                for (const auto& p : east) e.push_back(t.Merge(p, !idsOnW));
                for (TRatCutChain* c : w) ASSERT_NE(c, nullptr);
                for (TRatCutChain* c : e) ASSERT_NE(c, nullptr);
                ASSERT_EQ(CheckSides(t.graph), "");
                ASSERT_EQ(pmtest::CheckIntegerMap(t.graph), "");
                const std::int32_t regions = Regions(t.graph.Root());
                EXPECT_EQ(regions, island ? 3 : 4);
                for (int i = 1; i <= shared; ++i) {
                  t.Move(at({19, node.y + 5 * i}), at({20, node.y + 5 * i}));
                  t.Move(at({21, node.y + 5 * i}), at({20, node.y + 5 * i}));
                }
                // The chains at the node: the west one's side 0 leads into the east one's side 1
                // at the bottom; at the top the east one's side 1 into the west one's side 0.
                TRatCutChain* wn = w.front();
                TRatCutChain* en = e.front();
                const TChainSideRef first = top ? TChainSideRef{en, 1} : TChainSideRef{wn, 0};
                const TChainSideRef second = top ? TChainSideRef{wn, 0} : TChainSideRef{en, 1};
                ASSERT_EQ(first.chain->NextOf(first.side), second);
                TChainSideRef one = byFirst ? first : TChainSideRef{};
                TChainSideRef two = byFirst ? TChainSideRef{} : second;
                const std::int32_t chains = t.graph.Chains().Count();
                TRatCutChain::TJoinReport r;
                ASSERT_TRUE(TRatCutChain::JoinAtNode(t.graph, one, two, &r));
                EXPECT_EQ(t.graph.Chains().Count(), chains + (island ? 0 : 1) - (splitW ? 1 : 0) - (splitE ? 1 : 0));
                EXPECT_EQ(Regions(t.graph.Root()), regions);
                for (const TChainSideRef& s : {r.beforeFirst, r.first, r.second, r.afterSecond}) {
                  ASSERT_NE(s.chain, nullptr);
                  EXPECT_TRUE(t.Live(s.chain));
                }
                if (!island) {
                  std::vector<TIntPoint> run{at(node)};
                  for (int i = 1; i <= shared; ++i) run.push_back(at({20, node.y + 5 * i}));
                  if (top) std::reverse(run.begin(), run.end());
                  EXPECT_TRUE(SameRun(Vertices(*r.first.chain), run));
                  EXPECT_EQ(r.first.chain, r.second.chain);
                  EXPECT_EQ(t.FillOf(r.first.chain, r.first.side), top ? &t.right : &t.left);
                  EXPECT_EQ(t.FillOf(r.second.chain, r.second.side), top ? &t.left : &t.right);
                }
                t.ExpectValid();
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(cases, 192);
}

namespace {

// A whisker hanging from (20, 10) into the left (or right) half, beside the divider that runs
// up from the frame's bottom through (20, 10): moved onto the divider's next chain, both are
// overlapped whole and the whisker's tip leads on into what follows the divider.
struct TWhisker : TFoldMap {
  TRatCutChain *divider = nullptr, *whisker = nullptr, *above = nullptr;
  void Make(bool onTheLeft) {
    AddFrame(&left, &right);
    AddPath({{20, 0}, {20, 10}}, &left, &right);
    const std::vector<TIntPoint> lowDivider{{20, 10}, {onTheLeft ? 21 : 19, 20}};
    const std::vector<TIntPoint> highDivider{lowDivider.back(), {20, 40}};
    const std::vector<TIntPoint> hanging{{20, 10}, {onTheLeft ? 19 : 21, 20}};
    AddPath(lowDivider, &left, &right);
    AddPath(highDivider, &left, &right);
    const TFill* in = onTheLeft ? &left : &right;
    AddPath(hanging, in, in);
    LinkAll();
    divider = Merge(lowDivider);
    above = Merge(highDivider);
    whisker = Merge(hanging);
    Move(lowDivider.back(), {20, 20});
    Move(hanging.back(), {20, 20});
  }
};

}  // namespace

TEST(FoldJoin, AWhiskerFoldedOntoTheBoundaryGoes) {
  for (const bool onTheLeft : {true, false}) {
    SCOPED_TRACE(onTheLeft ? "whisker on the left" : "whisker on the right");
    TWhisker t;
    t.Make(onTheLeft);
    ASSERT_NE(t.whisker, nullptr);
    // The wedge between the two above (20, 10): the west chain's side 0 leads into it.
    TRatCutChain* west = onTheLeft ? t.whisker : t.divider;
    TChainSideRef one{west, 0}, two{};
    const std::int32_t chains = t.graph.Chains().Count();
    TRatCutChain::TJoinReport r;
    ASSERT_TRUE(TRatCutChain::JoinAtNode(t.graph, one, two, &r));
    EXPECT_EQ(t.graph.Chains().Count(), chains - 1);
    EXPECT_FALSE(t.Live(t.whisker));
    EXPECT_FALSE(t.Live(t.divider));
    TRatCutChain* f = r.first.chain;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(SameRun(Vertices(*f), {{20, 10}, {20, 20}}));
    EXPECT_EQ(t.FillOf(f, 1), &t.left);
    EXPECT_EQ(t.FillOf(f, 0), &t.right);
    // The divider goes on through the new chain.
    EXPECT_EQ(f->NextOf(1), (TChainSideRef{t.above, 1}));
    EXPECT_EQ(t.above->NextOf(0), (TChainSideRef{f, 0}));
    // The positions round the spliced face: the whisker's tip led on round it.
    if (onTheLeft) {
      EXPECT_EQ(one, (TChainSideRef{t.above, 1}));
      EXPECT_EQ(two, (TChainSideRef{f, 1}));
    } else {
      EXPECT_EQ(one, (TChainSideRef{f, 0}));
      EXPECT_EQ(two, (TChainSideRef{t.above, 0}));
    }
    EXPECT_EQ(Regions(t.graph.Root()), 3);
    t.ExpectValid();
  }
}

namespace {

std::set<const TRatCutChain*> Queried(TCutChainList& list, const ADT::TIntBox& box) {
  std::set<const TRatCutChain*> got;
  const ADT::TBoxTree::THandle h = list.QueryBoxes(box);
  while (const TRatCutChain* c = list.NextQueried(h)) got.insert(c);
  return got;
}

}  // namespace

// The list's box tree follows the join: the cut chains enter again with their shorter boxes,
// the new chain enters, the chain that went is gone from it.
TEST(FoldJoin, TheBoxTreeFollowsTheJoin) {
  TFoldMap t;
  t.AddFrame(&t.left, &t.right);
  const std::vector<TIntPoint> shortWest{{20, 0}, {19, 5}, {19, 10}};
  const std::vector<TIntPoint> upperWest{{19, 10}, {15, 25}, {20, 40}};
  const std::vector<TIntPoint> east{{20, 0}, {21, 5}, {21, 10}, {25, 25}, {20, 40}};
  t.AddPath(shortWest, &t.left, &t.sliver);
  t.AddPath(upperWest, &t.left, &t.sliver);
  t.AddPath(east, &t.sliver, &t.right);
  t.LinkAll();
  TRatCutChain* a = t.Merge(shortWest);
  TRatCutChain* b = t.Merge(east);
  t.Merge(upperWest);
  for (int y : {5, 10}) {
    t.Move({19, y}, {20, y});
    t.Move({21, y}, {20, y});
  }
  const ADT::TIntBox low{18, 22, 1, 8};  // meets only the run below (20, 10), off the frame
  EXPECT_EQ(Queried(t.graph.Chains(), low), (std::set<const TRatCutChain*>{a, b}));
  TChainSideRef one{a, 0}, two{};
  TRatCutChain::TJoinReport r;
  ASSERT_TRUE(TRatCutChain::JoinAtNode(t.graph, one, two, &r));
  EXPECT_EQ(Queried(t.graph.Chains(), low), (std::set<const TRatCutChain*>{r.first.chain}));
  std::set<const TRatCutChain*> all;
  for (const TRatCutChain* c = t.graph.Chains().Head(); c != nullptr; c = c->next) all.insert(c);
  EXPECT_EQ(Queried(t.graph.Chains(), ADT::TIntBox{-5, 45, -5, 45}), all);
  t.ExpectValid();
}
