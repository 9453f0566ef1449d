// Boundaries of the built map: the leader of a run, the run's ends and gap widths, the chain
// cursor, segment ids of chain segments, and the vertex and segment walks of a boundary; on
// hand-linked chains (where the run structure is known) and on built maps.
#include "int_check.h"
#include "query/Boundaries.h"
#include "query/Queries.h"
#include "query/Selectors.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

using namespace GeoMapper;
using namespace GeoMapper::Query;
using P = ADT::TIntPoint;
using TChainSide = GeoMapper::Query::TChainSide;

// Chains of the integer map's records linked by hand: each chain reads the whole of its own
// point chain, without cut points.
struct TLinkedChains : ::testing::Test {
  Input::TStackStore store;
  TRatGraph graph{store, nullptr};
  std::deque<std::vector<P>> points;
  std::deque<std::vector<std::int32_t>> ids;
  std::deque<Input::TPointChain> pointChains;

  TIntCutChain* Chain(std::vector<P> pts) {
    points.push_back(std::move(pts));
    ids.emplace_back(points.back().size(), 0);
    for (std::size_t i = 0; i < ids.back().size(); ++i) ids.back()[i] = static_cast<std::int32_t>(100 + i);
    Input::TPointChain& pc = pointChains.emplace_back();
    pc.points = points.back().data();
    pc.ids = ids.back().data();
    pc.count = static_cast<std::uint16_t>(points.back().size());
    pc.flags = 1;
    TIntCutChain* c = graph.Chains().NewChain();
    c->pointChain = &pc;
    c->first = 0;
    c->last = static_cast<std::int16_t>(points.back().size() - 1);
    c->cutPoints = 0;
    c->SetCutKind(2);
    return c;
  }
  // Side sa of a leads into side sb of b.
  static void Link(TIntCutChain* a, int sa, TIntCutChain* b, int sb) {
    a->side[sa].next = b;
    a->side[sa].flags = static_cast<std::uint8_t>((a->side[sa].flags & ~1u) | static_cast<unsigned>(sb));
    b->side[sb].prev = a;
    b->side[sb].flags = static_cast<std::uint8_t>((b->side[sb].flags & ~2u) | (static_cast<unsigned>(sa) << 1));
  }
  static void Cycle(std::vector<std::pair<TIntCutChain*, int>> sides) {
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const auto& [a, sa] = sides[i];
      const auto& [b, sb] = sides[(i + 1) % sides.size()];
      Link(a, sa, b, sb);
    }
  }
};

std::vector<P> Walk(const TBoundary& b, bool forward) {
  std::vector<P> out;
  TBoundaryPointIterator it(b, forward);
  P p;
  while (it.Next(p)) out.push_back(p);
  return out;
}

std::vector<std::pair<P, P>> Segments(const TBoundary& b, bool forward) {
  std::vector<std::pair<P, P>> out;
  TBoundarySegmentIterator it(b, forward);
  P from, to;
  while (it.Next(from, to)) out.push_back({from, to});
  return out;
}

TEST_F(TLinkedChains, SquareOfTwoChainsIsOneClosedBoundaryLedByTheLowerSecondVertex) {
  TIntCutChain* a = Chain({{0, 0}, {10, 0}, {10, 10}});
  TIntCutChain* b = Chain({{0, 0}, {0, 10}, {10, 10}});
  Cycle({{a, 1}, {b, 0}});  // inside, counter-clockwise
  Cycle({{a, 0}, {b, 1}});  // outside
  EXPECT_FALSE(IsBoundaryLeader(b));
  EXPECT_EQ((b->flags >> 5) & 3u, 2u);  // the verdict is cached
  TChainSide first, last;
  bool closed = false;
  ASSERT_TRUE(IsBoundaryLeader(a, &first, &last, &closed));
  EXPECT_EQ((a->flags >> 5) & 3u, 1u);
  EXPECT_TRUE(closed);
  EXPECT_EQ(first, (TChainSide{a, 1}));
  EXPECT_EQ(last, (TChainSide{b, 0}));
  const TBoundary bd(a);
  ASSERT_TRUE(bd.IsValid());
  EXPECT_EQ(bd.Chain(), a);
  EXPECT_EQ(Walk(bd, true), (std::vector<P>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  EXPECT_EQ(Walk(bd, false), (std::vector<P>{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}));
  EXPECT_EQ(Walk(bd, true), bd.Points());
  EXPECT_EQ(bd.FirstPoint(true), (P{0, 0}));
  EXPECT_EQ(bd.FirstPoint(false), (P{0, 0}));
  EXPECT_EQ(Segments(bd, true), (std::vector<std::pair<P, P>>{
                                    {{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}, {{0, 10}, {0, 0}}}));
  // Set on a chain that does not lead leaves a set boundary as it was.
  TBoundary kept(a);
  EXPECT_FALSE(kept.Set(b));
  EXPECT_EQ(kept.Chain(), a);
  EXPECT_FALSE(kept.Set(nullptr));
  EXPECT_EQ(kept, bd);
  EXPECT_FALSE(TBoundary(b).IsValid());
  EXPECT_FALSE(TBoundary() == bd);
}

TEST_F(TLinkedChains, RunOfFourChainsHasTheGapWidthsOfBothItsCycles) {
  TIntCutChain* a = Chain({{0, 0}, {10, 0}});
  TIntCutChain* b = Chain({{10, 0}, {10, 10}});
  TIntCutChain* c = Chain({{0, 0}, {0, 10}});
  TIntCutChain* d = Chain({{0, 10}, {10, 10}});
  Cycle({{a, 1}, {b, 1}, {d, 0}, {c, 0}});
  Cycle({{a, 0}, {c, 1}, {d, 1}, {b, 0}});
  // Along the inside cycle (a's side 1) and on the outside.
  a->side[1].gap = 1, b->side[1].gap = 5, d->side[0].gap = 3, c->side[0].gap = 2;
  a->side[0].gap = 7, c->side[1].gap = 9, d->side[1].gap = 4, b->side[0].gap = 8;
  // One question settles the whole run: the verdicts of the other chains are cached with it.
  EXPECT_FALSE(IsBoundaryLeader(d));
  for (TIntCutChain* k : {b, c, d}) EXPECT_EQ((k->flags >> 5) & 3u, 2u);
  EXPECT_EQ((a->flags >> 5) & 3u, 1u);
  for (TIntCutChain* k : {b, c, d}) EXPECT_FALSE(IsBoundaryLeader(k));
  TChainSide first, last;
  bool closed = false;
  std::uint16_t along = 0, opposite = 0;
  ASSERT_TRUE(IsBoundaryLeader(a, &first, &last, &closed, &along, &opposite));
  EXPECT_TRUE(closed);
  EXPECT_EQ(last, (TChainSide{c, 0}));
  EXPECT_EQ(along, 5);
  EXPECT_EQ(opposite, 9);
  const TBoundary bd(a);
  EXPECT_EQ(bd.GapAlong(), 5);
  EXPECT_EQ(bd.GapOpposite(), 9);
  EXPECT_EQ(Walk(bd, true), (std::vector<P>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  // A cached verdict is kept for the plain question and recomputed when the run is asked for.
  EXPECT_TRUE(IsBoundaryLeader(a));
  b->side[1].gap = 6;
  EXPECT_EQ(TBoundary(a).GapAlong(), 6);
}

TEST_F(TLinkedChains, ThirdChainAtAVertexOpensTheRunThere) {
  TIntCutChain* a = Chain({{0, 0}, {10, 0}});
  TIntCutChain* b = Chain({{10, 0}, {10, 10}});
  TIntCutChain* c = Chain({{0, 0}, {0, 10}});
  TIntCutChain* d = Chain({{0, 10}, {10, 10}});
  TIntCutChain* e = Chain({{-10, -10}, {0, 0}});  // a spur at (0, 0)
  Cycle({{a, 1}, {b, 1}, {d, 0}, {c, 0}});
  Cycle({{a, 0}, {e, 0}, {e, 1}, {c, 1}, {d, 1}, {b, 0}});
  TChainSide first, last;
  bool closed = true;
  ASSERT_TRUE(IsBoundaryLeader(a, &first, &last, &closed));
  EXPECT_FALSE(closed);
  EXPECT_EQ(first, (TChainSide{a, 1}));
  EXPECT_EQ(last, (TChainSide{c, 0}));
  ASSERT_TRUE(IsBoundaryLeader(e, &first, &last, &closed));
  EXPECT_EQ(first, (TChainSide{e, 1}));
  EXPECT_EQ(last, (TChainSide{e, 1}));
  for (TIntCutChain* k : {b, c, d}) EXPECT_FALSE(IsBoundaryLeader(k));
  const TBoundary bd(a);
  // Chains walked on side 0 (d and c forward, b backward) give the vertex they share once.
  EXPECT_EQ(Walk(bd, true), (std::vector<P>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  EXPECT_EQ(Walk(bd, false), (std::vector<P>{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}));
  EXPECT_EQ(bd.FirstPoint(false), (P{0, 0}));
  const auto back = Segments(bd, false);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back.front(), (std::pair<P, P>{{0, 0}, {0, 10}}));
  EXPECT_EQ(back.back(), (std::pair<P, P>{{10, 0}, {0, 0}}));
  EXPECT_EQ(Walk(TBoundary(e), true), (std::vector<P>{{-10, -10}, {0, 0}}));
}

// A boundary kept while its run's links change (an edit behind it) is read only as far as the
// links go: the measures stop at a missing link, as the vertex walk does, and a run that no
// longer reaches its last side ends within the chain count instead of going round for ever.
TEST_F(TLinkedChains, MeasuresOfAKeptBoundaryStopWhereTheLinksEnd) {
  TIntCutChain* a = Chain({{0, 0}, {10, 0}});
  TIntCutChain* b = Chain({{10, 0}, {10, 10}});
  TIntCutChain* c = Chain({{0, 0}, {0, 10}});
  TIntCutChain* d = Chain({{0, 10}, {10, 10}});
  TIntCutChain* e = Chain({{-10, -10}, {0, 0}});
  Cycle({{a, 1}, {b, 1}, {d, 0}, {c, 0}});
  Cycle({{a, 0}, {e, 0}, {e, 1}, {c, 1}, {d, 1}, {b, 0}});
  const TBoundary bd(a);
  ASSERT_TRUE(bd.IsValid());
  ASSERT_FALSE(bd.IsClosed());
  EXPECT_EQ(bd.VertexCount(), 5);
  EXPECT_DOUBLE_EQ(bd.Length(), 40.0);
  // The link from b into d goes.
  b->side[1].next = nullptr;
  EXPECT_EQ(bd.Points(), Walk(bd, true));
  EXPECT_EQ(bd.Points(), (std::vector<P>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(bd.VertexCount(), 3);
  EXPECT_DOUBLE_EQ(bd.Length(), 20.0);
  EXPECT_EQ(bd.Box().maxY, 10);
  EXPECT_FALSE(bd.MeetsBox(TBox{-2, -1, 0, 10}));
  // The run closed on itself past its last side: a, b and d go round without meeting c.
  Link(b, 1, d, 0);
  Link(d, 0, a, 1);
  const std::vector<P> round = bd.Points();
  EXPECT_EQ(round, Walk(bd, true));
  EXPECT_LE(round.size(), std::size_t{2 * 5 + 6});
}

// The chain record's own forms answer as the queries do: the leader test with the run's ends
// as chains and side numbers, segment ids, input points, the start and end tests and the frame
// test.
TEST_F(TLinkedChains, ChainRecordFormsAnswerAsTheQueries) {
  TIntCutChain* a = Chain({{0, 0}, {10, 0}, {10, 10}});
  TIntCutChain* b = Chain({{0, 0}, {0, 10}, {10, 10}});
  Cycle({{a, 1}, {b, 0}});
  Cycle({{a, 0}, {b, 1}});
  const TIntCutChain *fc = nullptr, *lc = nullptr;
  std::uint8_t fs = 9, ls = 9;
  bool closed = false;
  a->side[0].gap = 4;
  std::uint16_t along = 7, opposite = 0;
  ASSERT_TRUE(a->IsBoundaryLeader(&fc, &lc, &fs, &ls, &closed, &along, &opposite));
  EXPECT_EQ(fc, a);
  EXPECT_EQ(fs, 1);
  EXPECT_EQ(lc, b);
  EXPECT_EQ(ls, 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(along, 0);
  EXPECT_EQ(opposite, 4);
  EXPECT_FALSE(b->IsBoundaryLeader());
  EXPECT_TRUE(a->IsBoundaryLeader());
  for (const TIntCutChain* c : {a, b}) {
    for (std::int32_t k = -1; k <= 4; ++k) {
      for (bool forward : {true, false}) {
        std::int32_t id = -5, freeId = -6;
        bool same = false, freeSame = true;
        c->GetSegmentInfo(k, forward, &id, &same);
        GetSegmentInfo(*c, k, forward, &freeId, &freeSame);
        EXPECT_EQ(id, freeId) << k;
        EXPECT_EQ(same, freeSame) << k;
      }
      EXPECT_EQ(c->GetInputPoint(k), GetInputPoint(*c, k)) << k;
    }
    EXPECT_EQ(c->StartTest(), StartTest(*c));
    EXPECT_EQ(c->EndTest(), EndTest(*c));
    EXPECT_FALSE(c->IsFrameChain());
  }
  EXPECT_EQ(a->GetInputPoint(2), &points[0][1]);
  TIntCutChain* frame = Chain({{-536870911, -536870911}, {-536870911, 536870911}});
  EXPECT_TRUE(frame->IsFrameChain());
  frame->flags |= 1u << 9;  // no input points
  EXPECT_FALSE(frame->IsFrameChain());
  EXPECT_EQ(frame->GetInputPoint(1), nullptr);
}

TEST_F(TLinkedChains, ThreeChainsBetweenTwoVerticesAreThreeBoundaries) {
  TIntCutChain* l = Chain({{0, 0}, {-5, 5}, {0, 10}});
  TIntCutChain* m = Chain({{0, 0}, {0, 10}});
  TIntCutChain* r = Chain({{0, 0}, {5, 5}, {0, 10}});
  Cycle({{m, 1}, {l, 0}});
  Cycle({{r, 1}, {m, 0}});
  Cycle({{l, 1}, {r, 0}});
  for (TIntCutChain* k : {l, m, r}) {
    TChainSide first, last;
    bool closed = true;
    ASSERT_TRUE(IsBoundaryLeader(k, &first, &last, &closed));
    EXPECT_FALSE(closed);
    EXPECT_EQ(first, (TChainSide{k, 1}));
    EXPECT_EQ(last, (TChainSide{k, 1}));
  }
}

TEST_F(TLinkedChains, ChainsWithTheSameTwoFirstVerticesBothLead) {
  TIntCutChain* a = Chain({{0, 0}, {10, 0}, {20, 5}});
  TIntCutChain* b = Chain({{0, 0}, {10, 0}, {15, 10}});
  Cycle({{a, 1}, {b, 0}});
  Cycle({{a, 0}, {b, 1}});
  EXPECT_TRUE(IsBoundaryLeader(a));
  EXPECT_TRUE(IsBoundaryLeader(b));
}

TEST_F(TLinkedChains, CursorGivesVerticesAndSegmentsInTravelOrder) {
  TIntCutChain* c = Chain({{0, 0}, {4, 2}, {8, 4}, {12, 6}, {16, 8}});
  c->first = 1;
  c->last = 3;
  c->cutPoints = 3;
  c->start = {2, 1, 1};
  c->end = {14, 7, 1};
  TChainCursor k;
  std::vector<std::int32_t> seen;
  std::int32_t index = 0;
  k.InitVertices(c, true, true, true);
  EXPECT_EQ(k.low, 1);
  EXPECT_EQ(k.high, 3);
  while (k.NextVertex(static_cast<P*>(nullptr), &index)) seen.push_back(index);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  seen.clear();
  k.InitVertices(c, false, false, true);  // backward without its first vertex (the end point)
  TVertexValue v;
  while (k.NextVertex(&v, &index)) seen.push_back(index);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 2, 1, 0}));
  EXPECT_FALSE(v.isInteger);  // the start cut point comes exact
  seen.clear();
  k.InitVertices(c, true, false, false);
  while (k.NextVertex(static_cast<P*>(nullptr), &index)) seen.push_back(index);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3}));

  // Segments 0..3, backward from the end point.
  k.InitSegments(c, false);
  P from, to;
  std::int32_t id = 0;
  bool same = false;
  ASSERT_TRUE(k.NextSegment(&from, &to, &id, &same));
  EXPECT_EQ(from, (P{14, 7}));
  EXPECT_EQ(to, (P{12, 6}));
  std::int32_t n = 1;
  while (k.NextSegment(&from, &to, nullptr, nullptr)) ++n;
  EXPECT_EQ(n, 4);
  EXPECT_EQ(to, (P{2, 1}));

  // Chains of cut kind 0 give nothing, with the empty ranges of either direction.
  c->SetCutKind(0);
  k.InitVertices(c, true, true, true);
  EXPECT_EQ(k.low, -1);
  EXPECT_EQ(k.current, -1);
  EXPECT_EQ(k.stop, -2);
  EXPECT_FALSE(k.NextVertex(static_cast<P*>(nullptr), nullptr));
  k.InitVertices(c, false, true, true);
  EXPECT_EQ(k.current, -2);
  EXPECT_EQ(k.stop, -1);
  EXPECT_FALSE(k.NextVertex(static_cast<P*>(nullptr), nullptr));
  c->SetCutKind(1);
  k.InitSegments(c, true);
  EXPECT_FALSE(k.NextSegment(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(TLinkedChains, InputPointsBehindVertices) {
  TIntCutChain* c = Chain({{0, 0}, {4, 2}, {8, 4}, {12, 6}, {16, 8}});
  c->first = 1;
  c->last = 3;
  c->cutPoints = 3;
  c->start = {2, 1, 1};
  c->end = {14, 7, 1};
  const P* pts = c->pointChain->points;
  EXPECT_EQ(GetInputPoint(*c, 0), &pts[0]);  // the point before the run
  EXPECT_EQ(GetInputPoint(*c, 1), &pts[1]);
  EXPECT_EQ(GetInputPoint(*c, 3), &pts[3]);
  EXPECT_EQ(GetInputPoint(*c, 4), &pts[4]);  // the point after it
  EXPECT_EQ(GetInputPoint(*c, 5), nullptr);
  EXPECT_EQ(GetInputPoint(*c, -1), nullptr);
  c->cutPoints = 0;
  EXPECT_EQ(GetInputPoint(*c, 0), nullptr);
  EXPECT_EQ(GetInputPoint(*c, 4), nullptr);
  c->flags |= 1u << 9;
  EXPECT_EQ(GetInputPoint(*c, 1), nullptr);
  // A run at the very start of its point chain has no point before it.
  TIntCutChain* d = Chain({{0, 0}, {4, 2}});
  d->cutPoints = 1;
  d->start = {-2, -1, 1};
  EXPECT_EQ(GetInputPoint(*d, 0), nullptr);
  EXPECT_EQ(TVertexRef{}.X(), 0);
  const ADT::TRatPoint half(ADT::TBigInt(5), ADT::TBigInt(-3), ADT::TBigInt(2));  // (2.5, -1.5)
  EXPECT_EQ((TVertexRef{nullptr, &half}.X()), 3);
  EXPECT_EQ((TVertexRef{nullptr, &half}.Y()), -1);
  EXPECT_EQ((TVertexRef{&pts[2], nullptr}.Y()), 4);
}

TEST_F(TLinkedChains, SegmentIdsFromMarksAndPointChains) {
  // Two chains along one point chain, meeting at its input point (8, 4); the lower one is cut
  // at (2, 1) on the point chain's first segment.
  TIntCutChain* lo = Chain({{0, 0}, {4, 2}, {8, 4}, {12, 6}, {16, 8}});
  TIntCutChain* hi = graph.Chains().NewChain();
  hi->pointChain = lo->pointChain;
  hi->SetCutKind(2);
  hi->cutPoints = 0;
  hi->first = 2;
  hi->last = 4;
  lo->first = 1;
  lo->last = 2;
  lo->cutPoints = 1;
  lo->start = {2, 1, 1};
  Link(lo, 1, hi, 1);
  Link(hi, 0, lo, 0);
  EXPECT_TRUE(EndTest(*lo));
  EXPECT_TRUE(StartTest(*hi));
  EXPECT_FALSE(StartTest(*lo));
  EXPECT_FALSE(EndTest(*hi));
  std::int32_t id = -1;
  bool same = false;
  // lo: segment 0 from its start cut (no start test: 0), 1 from (4, 2) to (8, 4).
  GetSegmentInfo(*lo, 0, true, &id, &same);
  EXPECT_EQ(id, 0);
  GetSegmentInfo(*lo, 1, true, &id, &same);
  EXPECT_EQ(id, 101);
  EXPECT_FALSE(same);  // stored forward, ids given the other way
  GetSegmentInfo(*lo, 1, false, &id, &same);
  EXPECT_TRUE(same);
  // hi: segment 1 (8, 4)-(12, 6) continues lo's run: id of point chain segment 2; its last
  // segment ends where no chain goes on: 0.
  GetSegmentInfo(*hi, 1, true, &id, nullptr);
  EXPECT_EQ(id, 102);
  GetSegmentInfo(*hi, 2, true, &id, nullptr);
  EXPECT_EQ(id, 0);
  GetSegmentInfo(*hi, 0, true, &id, nullptr);  // below the first segment
  EXPECT_EQ(id, 0);
  // Marks: the end mark's value with the travel's direction, the start mark's with the other.
  hi->startMark = 1;
  hi->startValue = 77;
  hi->endMark = 1;
  hi->endValue = 88;
  GetSegmentInfo(*hi, 1, false, &id, &same);
  EXPECT_EQ(id, 88);
  EXPECT_FALSE(same);
  hi->endMark = 2;
  GetSegmentInfo(*hi, 1, false, &id, &same);
  EXPECT_EQ(id, 77);
  EXPECT_TRUE(same);
  GetSegmentInfo(*hi, 0, true, &id, &same);  // below the start mark
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(same);
  GetSegmentInfo(*hi, 3, true, &id, &same);  // above the end mark
  EXPECT_EQ(id, 1);
  // A grid step without input points keeps its input segment in its own record.
  TIntCutChain* step = graph.Chains().NewChain();
  step->SetCutKind(2);
  step->flags |= 1u << 9;
  step->start = {0, 0, 1};
  step->end = {1, 1, 1};
  step->segmentId = 42;
  step->segmentForward = false;
  GetSegmentInfo(*step, 0, true, &id, &same);
  EXPECT_EQ(id, 42);
  EXPECT_FALSE(same);
  GetSegmentInfo(*step, 0, false, &id, &same);
  EXPECT_TRUE(same);
  step->segmentId = 0;
  GetSegmentInfo(*step, 0, false, &id, &same);
  EXPECT_EQ(id, 0);
  // The segment walk hands the ids out.
  TChainCursor k;
  k.InitSegments(lo, true);
  std::vector<std::int32_t> seen;
  while (k.NextSegment(nullptr, nullptr, &id, nullptr)) seen.push_back(id);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 101}));
}

TEST_F(TLinkedChains, RunsGoOnWhereTheContourTurnsFromOnePointChainToTheNext) {
  // The lower corner (0, 0) of a contour starts both its monotone point chains; a chain on each
  // starts there at that input point, and the boundary turns from one chain's side 0 into the
  // other's side 1. Their segments from (0, 0) are whole input segments with their ids.
  TIntCutChain* right = Chain({{0, 0}, {8, 0}, {8, 8}});
  TIntCutChain* up = Chain({{0, 0}, {0, 8}, {8, 8}});
  Input::TPointChain* a = const_cast<Input::TPointChain*>(right->pointChain);
  Input::TPointChain* b = const_cast<Input::TPointChain*>(up->pointChain);
  // Both end at a cut point inside their last segment, where other chains meet.
  for (TIntCutChain* c : {right, up}) {
    c->last = 1;
    c->cutPoints = 2;
  }
  right->end = {8, 4, 1};
  up->end = {4, 8, 1};
  Link(right, 0, up, 1);
  Link(up, 0, right, 1);
  std::int32_t id = -1;
  const auto idOf = [&](const TIntCutChain& c, std::int32_t k) {
    GetSegmentInfo(c, k, true, &id, nullptr);
    return id;
  };
  // Two point chains of different contours: nothing runs on across (0, 0).
  EXPECT_FALSE(StartTest(*right));
  EXPECT_FALSE(StartTest(*up));
  EXPECT_EQ(idOf(*right, 1), 0);
  a->nextAlongContour = b;
  b->prevAlongContour = a;
  EXPECT_TRUE(StartTest(*right));
  EXPECT_TRUE(StartTest(*up));
  EXPECT_EQ(idOf(*right, 1), 100);
  EXPECT_EQ(idOf(*up, 1), 100);
  // The piece up to the end cut point, where the chain does not run on: no id.
  EXPECT_FALSE(EndTest(*right));
  EXPECT_EQ(idOf(*right, 2), 0);
  // A cut point at the corner, or a corner that is no end of the point chain: no turn there.
  right->cutPoints = 3;
  right->start = {0, 0, 1};
  right->first = 1;
  EXPECT_FALSE(StartTest(*right));
  right->cutPoints = 2;
  right->first = 0;
  EXPECT_TRUE(StartTest(*right));
  up->first = 1;
  EXPECT_FALSE(StartTest(*right));
}

// Two chains of the integer map along one point chain: lo starts at its input point (4, 2) and
// ends at the cell centre (7, 5) off the input segment, hi goes on from there to the input point
// (8, 4). Read as exact chains they would lie on the point chain's segments (ids 101, the input
// points, the run continued across (7, 5)); as grid chains they name their own vertices and the
// input segment in their edge record only.
TEST_F(TLinkedChains, GridChainsReadTheirOwnVerticesAndEdgeRecords) {
  TIntCutChain* lo = Chain({{0, 0}, {4, 2}, {8, 4}, {12, 6}, {16, 8}});
  TIntCutChain* hi = graph.Chains().NewChain();
  hi->pointChain = lo->pointChain;
  hi->SetCutKind(2);
  hi->cutPoints = 1;
  hi->start = {7, 5, 1};
  hi->first = 2;
  hi->last = 2;
  lo->first = 1;
  lo->last = 1;
  lo->cutPoints = 2;
  lo->end = {7, 5, 1};
  for (TIntCutChain* c : {lo, hi}) {
    c->segmentId = 55;
    c->segmentForward = false;
    c->segmentIndex = 1;
  }
  Link(lo, 1, hi, 1);
  Link(hi, 0, lo, 0);
  const P* pts = lo->pointChain->points;
  std::int32_t id = -1;
  bool same = true;
  std::uint32_t uid = 0;
  bool forward = true;
  P at{};
  // Exact chains first: the run goes on across (7, 5), ids and points come from the point chain.
  EXPECT_TRUE(EndTest(*lo));
  EXPECT_TRUE(StartTest(*hi));
  EXPECT_EQ(GetInputPoint(*lo, 1), &pts[1]);
  EXPECT_TRUE(lo->GetPoint(2, at));
  EXPECT_EQ(at, (P{8, 4}));
  GetSegmentInfo(*lo, 1, true, &id, nullptr);
  EXPECT_EQ(id, 0);  // nothing continues lo's run below its start
  EXPECT_TRUE(lo->GetSegmentId(2, true, uid, forward));
  EXPECT_EQ(uid, 102u);  // read on along the point chain
  for (TIntCutChain* c : {lo, hi}) c->flags |= TIntCutChain::kGridChain;
  EXPECT_FALSE(EndTest(*lo));
  EXPECT_FALSE(StartTest(*hi));
  EXPECT_EQ(GetInputPoint(*lo, 1), nullptr);
  EXPECT_EQ(GetInputPoint(*hi, 0), nullptr);
  EXPECT_FALSE(lo->GetPoint(2, at));
  EXPECT_FALSE(IsFrameChain(*lo));
  // lo's one edge (vertex 1 to its end cut point) and hi's (vertex 0 to 1) take the record's id.
  GetSegmentInfo(*lo, 1, true, &id, &same);
  EXPECT_EQ(id, 55);
  EXPECT_FALSE(same);
  GetSegmentInfo(*hi, 0, false, &id, &same);
  EXPECT_EQ(id, 55);
  EXPECT_TRUE(same);
  EXPECT_TRUE(lo->GetSegmentId(1, true, uid, forward));
  EXPECT_EQ(uid, 55u);
  EXPECT_FALSE(forward);
  EXPECT_FALSE(lo->GetSegmentId(2, true, uid, forward));  // nothing beyond the chain's end
  EXPECT_FALSE(lo->GetSegmentId(0, true, uid, forward));  // nor before its first vertex
  EXPECT_TRUE(hi->GetSegmentId(0, true, uid, forward));
  // The segment walk reads the chain's own vertices.
  TChainCursor k;
  k.InitSegments(lo, true);
  P from{}, to{};
  ASSERT_TRUE(k.NextSegment(&from, &to, &id, nullptr));
  EXPECT_EQ(from, (P{4, 2}));
  EXPECT_EQ(to, (P{7, 5}));
  EXPECT_EQ(id, 55);
  EXPECT_FALSE(k.NextSegment(&from, &to, &id, nullptr));
  // A copy keeps the flag.
  TIntCutChain copy;
  TIntCutChain::InitAsCopy(&copy, nullptr, *lo);
  EXPECT_TRUE(copy.IsGridChain());
}

// Built maps: every run has one leader, the chain of the lowest first vertex, and the vertex
// and segment walks agree with each other in both directions.
TEST(BuiltBoundaryTest, LeadersAndWalksOfSeededMaps) {
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<int> c(-60, 60);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Input::TStack stack;
    TSimpleElementAttribute a1(true), a2(true);
    for (TSimpleElementAttribute* a : {&a1, &a2}) {
      Input::TPath* p = stack.GetRoot()->NewPathElement(a, true);
      pmtest::Ring ring;
      for (int k = 0; k < 5 + round % 4; ++k) ring.push_back({c(rng), c(rng)});
      pmtest::AddRings(p, pmtest::Polygon{ring});
    }
    TGraph g(stack);
    const TIntGraph& ig = *g.IntGraph();
    // Every chain rises from its first vertex to its last, so a leader's first vertex is the
    // lowest vertex of its run (checked below against every vertex of the run).
    ASSERT_EQ(pmtest::CheckIntegerMap(ig), "");
    std::int32_t leaders = 0;
    std::size_t chainsInRuns = 0;
    for (const TIntCutChain* k = ig.Chains().Head(); k != nullptr; k = k->next) {
      TBoundary b;
      if (!b.Set(k)) continue;
      ++leaders;
      const std::vector<P> fw = Walk(b, true);
      std::vector<P> bw = Walk(b, false);
      std::reverse(bw.begin(), bw.end());
      EXPECT_EQ(fw, bw);
      EXPECT_EQ(fw, b.Points());
      ASSERT_FALSE(fw.empty());
      EXPECT_EQ(b.FirstPoint(true), fw.front());
      EXPECT_EQ(b.FirstPoint(false), fw.back());
      if (b.IsClosed()) {
        EXPECT_EQ(fw.front(), fw.back());
      }
      const auto segs = Segments(b, true);
      ASSERT_EQ(segs.size() + 1, fw.size());
      for (std::size_t i = 0; i < segs.size(); ++i) {
        EXPECT_EQ(segs[i].first, fw[i]);
        EXPECT_EQ(segs[i].second, fw[i + 1]);
      }
      // The leader's first vertex is the lowest first vertex of the run's chains.
      TExactPoint lf;
      ASSERT_TRUE(k->Vertex(FirstVertex(*k), lf));
      for (TChainSide s = b.First();; s = s.Next()) {
        ++chainsInRuns;
        TExactPoint f;
        ASSERT_TRUE(s.chain->Vertex(FirstVertex(*s.chain), f));
        EXPECT_LE(CompareVertices(lf, f), 0);
        for (int v = FirstVertex(*s.chain); v <= LastVertex(*s.chain); ++v) {
          if (s.chain->Vertex(v, f)) {
            EXPECT_LE(CompareVertices(lf, f), 0);
          }
        }
        if (s == b.Last()) break;
      }
    }
    EXPECT_GT(leaders, 0);
    EXPECT_EQ(chainsInRuns, static_cast<std::size_t>(ig.Chains().Count()));
  }
}

// A consumer that takes any boundary iterator: the leaders and sides it reports.
std::vector<std::pair<const TIntCutChain*, int>> Reported(TBoundaryIteratorBase& it) {
  std::vector<std::pair<const TIntCutChain*, int>> out;
  const TIntCutChain* c = nullptr;
  int side = -1;
  while (it.Next(&c, &side) && out.size() < 100) out.push_back({c, side});
  return out;
}

class TAcceptNone : public TFillPairSelector {
 public:
  bool Accepts(const TFill*, const TFill*) const override { return false; }
};

TEST(BoundaryIteratorBaseTest, EmptyAndNullGraphsAndTheBaseItself) {
  Input::TStack stack;
  TGraph empty(stack);
  TBoundaryIterator none(*empty.IntGraph());
  EXPECT_TRUE(Reported(none).empty());
  TBoundaryIterator null(static_cast<const TIntGraph*>(nullptr));
  EXPECT_TRUE(Reported(null).empty());
  TBoundaryIteratorBase base;
  TChainSide s;
  EXPECT_FALSE(base.Next(s));
  TBoundary b;
  EXPECT_FALSE(base.Next(b));
  TSimpleElementAttribute a(true);
  stack.GetRoot()->NewPathElement(&a, true)->AddRectangle(0, 10, 0, 10, true);
  TGraph g(stack);
  TAcceptNone reject;
  TBoundaryIterator rejected(*g.IntGraph(), &reject);
  EXPECT_FALSE(rejected.Next(b));
  // The three Next forms report the same boundary.
  TBoundaryIterator i1(*g.IntGraph()), i2(*g.IntGraph()), i3(*g.IntGraph());
  ASSERT_TRUE(i1.Next(s));
  int side = -1;
  ASSERT_TRUE(i2.Next(b, &side));
  const TIntCutChain* c = nullptr;
  ASSERT_TRUE(i3.Next(&c, nullptr));
  EXPECT_EQ(s, (TChainSide{b.Chain(), side}));
  EXPECT_EQ(c, b.Chain());
  EXPECT_EQ(side, 1);
  EXPECT_FALSE(i1.Next(s));
  // A closed boundary is alone on its cycle: the step does not move.
  TChainSide to;
  EXPECT_FALSE(i1.Step(s, to));
}

TEST(BoundaryIteratorBaseTest, RegionGivesItsOuterBoundariesThenItsHoles) {
  Input::TStack stack;
  TSimpleElementAttribute a(true);
  pmtest::Ring hole{{40, 40}, {40, 60}, {60, 60}, {60, 40}};
  pmtest::AddRings(stack.GetRoot()->NewPathElement(&a, true),
                   pmtest::Polygon{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, hole});
  TGraph g(stack);
  const TRegion r = TPointLocator(*g.IntGraph()).Locate({20, 50});
  ASSERT_EQ(r.ContourCount(), 2);
  TRegionBoundaryIterator it(r);
  std::vector<TBox> boxes;
  TBoundary b;
  int side = -1;
  while (it.Next(b, &side) && boxes.size() < 10) {
    boxes.push_back(b.Box());
    EXPECT_EQ(RegionOf({b.Chain(), side}), r);
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].maxX, 100);
  EXPECT_EQ(boxes[1].maxX, 60);
  // The universe: the boundary on its hole, the square's outline.
  const TRegion u = TRegion::Universe(*g.IntGraph());
  TRegionBoundaryIterator ui(&u);
  const auto around = Reported(ui);
  ASSERT_EQ(around.size(), 1u);
  EXPECT_EQ(TBoundary(around[0].first).Box().maxX, 100);
  EXPECT_EQ(RegionOf({around[0].first, around[0].second}), u);
}

TEST_F(TLinkedChains, ContourAndRegionIteratorsFollowTheCycle) {
  // An open contour follows next links from its start chain to a missing one.
  TIntCutChain* a = Chain({{0, 0}, {10, 0}});
  TIntCutChain* b = Chain({{10, 0}, {20, 0}});
  TIntCutChain* c = Chain({{20, 0}, {30, 0}});
  Link(a, 1, b, 1);
  Link(b, 1, c, 1);
  TIntContour open;
  open.kind = TIntContour::kOpenOuter;
  open.startChain = a;
  open.startSide = 1;
  TContourBoundaryIterator oi(&open);
  EXPECT_EQ(Reported(oi), (std::vector<std::pair<const TIntCutChain*, int>>{{a, 1}, {b, 1}, {c, 1}}));

  // A square with a spur inside it from its corner: the region passes the spur on both sides.
  TIntCutChain* s = Chain({{0, 0}, {10, 0}, {10, 10}});
  TIntCutChain* t = Chain({{0, 0}, {0, 10}, {10, 10}});
  TIntCutChain* e = Chain({{0, 0}, {3, 3}});
  Cycle({{s, 1}, {t, 0}, {e, 1}, {e, 0}});
  Cycle({{s, 0}, {t, 1}});
  TIntContour inside;
  inside.kind = TIntContour::kClosedOuter;
  inside.startChain = s;
  inside.startSide = 1;
  for (auto [k, side] : std::vector<std::pair<TIntCutChain*, int>>{{s, 1}, {t, 0}, {e, 1}, {e, 0}})
    k->SetContour(side, &inside);
  TContourBoundaryIterator ci(&inside);
  EXPECT_EQ(Reported(ci), (std::vector<std::pair<const TIntCutChain*, int>>{{s, 1}, {e, 1}, {e, 0}}));
  const TRegion region(&inside);
  TRegionBoundaryIterator ri(region);
  EXPECT_EQ(Reported(ri), (std::vector<std::pair<const TIntCutChain*, int>>{{s, 1}, {e, 1}, {e, 0}}));
  // No region, nothing to walk.
  TRegionBoundaryIterator hi(static_cast<const TRegion*>(nullptr));
  EXPECT_TRUE(Reported(hi).empty());
}

// The segment walk of a built map gives every segment the id of the input segment it lies
// on, with the direction flag of travel against the drawing.
TEST(BuiltBoundaryTest, SegmentIdsNameTheInputSegmentUnderEachSegment) {
  const std::vector<P> ring = {{0, 0}, {30, 0}, {30, 20}, {15, 20}, {0, 20}};
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true);
  Input::TPath* path = stack.GetRoot()->NewPathElement(&a1, true);
  path->MoveTo(ring[0]);
  for (std::size_t i = 1; i <= ring.size(); ++i) {
    path->SegmentId(static_cast<std::uint32_t>(100 + i - 1), true);
    path->LineTo(ring[i % ring.size()]);
  }
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(10, 20, 10, 30, true);
  TGraph g(stack);
  std::int32_t withId = 0;
  for (const TIntCutChain* c = g.IntGraph()->Chains().Head(); c != nullptr; c = c->next) {
    TBoundary b;
    if (!b.Set(c)) continue;
    for (bool forward : {true, false}) {
      TBoundarySegmentIterator it(b, forward);
      P from, to;
      std::int32_t id = -1;
      bool same = false;
      while (it.Next(from, to, &id, &same)) {
        if (id < 100 || id > 104) continue;  // the other square's segments carry none
        ++withId;
        const P& a = ring[id - 100];
        const P& e = ring[(id - 100 + 1) % ring.size()];
        EXPECT_TRUE(pmtest::OnSegment(from, a, e) && pmtest::OnSegment(to, a, e)) << id;
        const std::int64_t dot = std::int64_t{to.x - from.x} * (e.x - a.x) + std::int64_t{to.y - from.y} * (e.y - a.y);
        EXPECT_EQ(same, dot > 0) << id;
      }
    }
  }
  EXPECT_GT(withId, 8);
}

// Leaders asked before an edit of the map: after the chains between two regions of one fill
// go, their runs join, and every boundary is still reported exactly once.
TEST(BuiltBoundaryTest, LeadersAskedBeforeAnEditAnswerForTheEditedMap) {
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(true);
  stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(10, 20, 0, 10, true);
  TGraph g(stack);
  EXPECT_EQ(g.CountBoundaries(), 3);
  const TFill* left = TPointLocator(*g.IntGraph()).Locate({5, 5}).Fill();
  const TFill* right = TPointLocator(*g.IntGraph()).Locate({15, 5}).Fill();
  ASSERT_NE(left, right);
  ASSERT_TRUE(g.ReplaceFills(TFillSetSelector({right}), left));
  EXPECT_EQ(g.CountBoundaries(), 1);
  TBoundaryIterator it(*g.IntGraph());
  TBoundary b;
  std::int32_t n = 0;
  while (it.Next(b) && n < 10) {
    ++n;
    EXPECT_TRUE(b.IsClosed());
    EXPECT_DOUBLE_EQ(b.Length(), 60.0);
  }
  EXPECT_EQ(n, 1);
}

}  // namespace
