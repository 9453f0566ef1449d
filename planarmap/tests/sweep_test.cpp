// The first sweep's parts: event order and batches, the direction comparator against the
// big-integer order, the active list's slots and range replacement, and the faces and chains
// at an event; then node counts of built maps.
#include "build/ActiveList.h"
#include "build/Events.h"
#include "build/FirstSweep.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace GeoMapper;
using ADT::TIntPoint;

// Hand-made monotone chains (points in sweep order) of one used path.
struct TChains {
  Input::TStack stack;
  TSimpleElementAttribute attribute{false};
  Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
  std::vector<std::vector<TIntPoint>> points;
  std::vector<Input::TPointChain> chains;
  void Add(std::vector<TIntPoint> p) { points.push_back(std::move(p)); }
  void Finish() {
    chains.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      chains[i].path = path;
      chains[i].points = points[i].data();
      chains[i].count = static_cast<std::uint16_t>(points[i].size());
      chains[i].flags = 1;
      chains[i].nextInStore = i + 1 < points.size() ? &chains[i + 1] : nullptr;
    }
  }
};

TEST(SweepEventTest, OrderRowKeysAndExactPoints) {
  // y = -1/2 has row -1, y = 5/2 row 2; (4, 6) / 2 is the vertex (2, 3) in both directions.
  EXPECT_EQ(TEventPoint(TExactPoint{1, -1, 2}).row, -1);
  EXPECT_EQ(TEventPoint(TExactPoint{1, 5, 2}).row, 2);
  std::vector<TIntPoint> pts{{2, 3}, {5, 9}};
  Input::TPointChain pc;
  pc.points = pts.data();
  pc.count = 2;
  const TEventPoint v(&pc, 0), e(TExactPoint{4, 6, 2});
  EXPECT_EQ(v.Compare(e), 0);
  EXPECT_EQ(e.Compare(v), 0);
  EXPECT_EQ(TEventPoint(&pc, 1).Compare(v), 1);
  EXPECT_EQ(TEventPoint(TExactPoint{5, 6, 2}).Compare(v), 1);   // same row, right of it
  EXPECT_EQ(TEventPoint(TExactPoint{3, 5, 2}).Compare(v), -1);  // row 2
  // Work-queue capacities below and above 256 chains.
  EXPECT_EQ(TEventScheduler::WorkCapacity(255), 510);
  EXPECT_EQ(TEventScheduler::WorkCapacity(256), 544);
}

TEST(SweepEventTest, BatchesTakeEveryEventOfOnePosition) {
  TChains t;
  t.Add({{0, 0}, {4, 4}});
  t.Add({{4, 4}, {8, 9}});
  t.Add({{1, 0}, {2, 7}});
  t.Finish();
  TRatGraph g(*t.stack.Store(), nullptr);
  TItemPool windingLists(sizeof(TWindingList), 16);
  TActiveList list(g, windingLists);
  TEventScheduler sch;
  sch.Init();
  sch.CreateQueues(&list, 3);
  TItemPool segments(sizeof(TSegment), 64);
  TEventPoint current;
  ADT::TDynArray<TActiveInfo*> infos(4);
  ADT::TDynArray<TSegment*> segs(4);
  // Both queues empty: nothing, outputs untouched.
  EXPECT_FALSE(sch.FetchNext(current, segments, infos, segs));
  EXPECT_EQ(infos.GetCount(), 0);
  EXPECT_EQ(segs.GetCount(), 0);

  for (auto& c : t.chains) sch.AddChainStart(&c);
  TActiveInfo ending;
  ending.Init(&windingLists, false);
  sch.AddVertexEvent(&t.chains[0], 1, &ending);  // the first chain's segment ends at (4, 4)
  ASSERT_TRUE(sch.FetchNext(current, segments, infos, segs));
  EXPECT_EQ(current.Position(), (TExactPoint{0, 0, 1}));
  ASSERT_EQ(segs.GetCount(), 1);
  EXPECT_EQ(infos.GetCount(), 0);
  segs.Empty();
  ASSERT_TRUE(sch.FetchNext(current, segments, infos, segs));
  EXPECT_EQ(current.Position(), (TExactPoint{1, 0, 1}));
  segs.Empty();
  // A chain start and a segment end at one point form one batch; the current event is the
  // input queue's (the starting chain's first vertex).
  ASSERT_TRUE(sch.FetchNext(current, segments, infos, segs));
  EXPECT_EQ(current.Position(), (TExactPoint{4, 4, 1}));
  EXPECT_EQ(current.chain, &t.chains[1]);
  EXPECT_EQ(current.index, 0);
  ASSERT_EQ(infos.GetCount(), 1);
  EXPECT_EQ(infos[0], &ending);
  ASSERT_EQ(segs.GetCount(), 1);
  EXPECT_EQ(segs[0]->chain, &t.chains[1]);
  infos.Empty();
  segs.Empty();
  EXPECT_FALSE(sch.FetchNext(current, segments, infos, segs));

  // Two crossing events at one exact point (three segments through it): one batch, each slot
  // listed once though it is touched twice.
  TActiveInfo a, b, c;
  for (TActiveInfo* i : {&a, &b, &c}) i->Init(&windingLists, false);
  sch.AddCrossing(TExactPoint{7, 3, 2}, &a);
  sch.AddCrossing(TExactPoint{14, 6, 4}, &b);
  sch.AddCrossing(TExactPoint{7, 3, 2}, &a);
  sch.AddCrossing(TExactPoint{9, 3, 2}, &c);
  ASSERT_TRUE(sch.FetchNext(current, segments, infos, segs));
  ASSERT_EQ(infos.GetCount(), 2);
  EXPECT_EQ(infos[0] == &a || infos[1] == &a, true);
  EXPECT_EQ(infos[0] == &b || infos[1] == &b, true);
  infos.Empty();
  ASSERT_TRUE(sch.FetchNext(current, segments, infos, segs));
  ASSERT_EQ(infos.GetCount(), 1);
  EXPECT_EQ(infos[0], &c);
}

TEST(SweepEventTest, WithdrawnCrossingIsNotFetched) {
  TChains t;
  t.Add({{0, 0}, {1, 1}});
  t.Finish();
  TRatGraph g(*t.stack.Store(), nullptr);
  TItemPool windingLists(sizeof(TWindingList), 16);
  TActiveList list(g, windingLists);
  TEventScheduler sch;
  sch.Init();
  sch.CreateQueues(&list, 1);
  TActiveInfo a;
  a.Init(&windingLists, false);
  ADT::TALTHeapItem* item = sch.AddCrossing(TExactPoint{1, 1, 3}, &a);
  EXPECT_TRUE(IsTopUnique(*sch.WorkQueue()));
  sch.Withdraw(item);
  TItemPool segments(sizeof(TSegment), 64);
  TEventPoint current;
  ADT::TDynArray<TActiveInfo*> infos(4);
  ADT::TDynArray<TSegment*> segs(4);
  EXPECT_FALSE(sch.FetchNext(current, segments, infos, segs));
}

TEST(SweepComparatorTest, FastOrderMatchesBigIntegerOrder) {
  std::mt19937 rng(44);
  std::uniform_int_distribution<int> coord(-1000, 1000), small(-6, 6);
  TDirectionComparator cmp;
  int decided = 0;
  for (int n = 0; n < 4000; ++n) {
    // A point, exact (a crossing of two random segments) or integer, and segments rising
    // through its row; every second one through the point itself.
    TExactPoint p{coord(rng), coord(rng), 1};
    if (n % 2 == 1) {
      const TIntPoint a0{coord(rng), coord(rng)}, a1{coord(rng), coord(rng)};
      const TIntPoint b0{coord(rng), coord(rng)}, b1{coord(rng), coord(rng)};
      if (IntersectSegments(a0, a1, b0, b1, &p) != 1) continue;
    }
    const int offset = n % 3 - 1;
    cmp.Set(p, offset);
    TIntPoint s[2], d[2];
    bool ok = true;
    for (int k = 0; k < 2; ++k) {
      d[k] = {small(rng), std::abs(small(rng)) + 1};
      if (p.IsInteger() && (n + k) % 2 == 0) {
        const int back = std::abs(small(rng)) + 1;
        s[k] = {static_cast<int>(p.X) - back * d[k].x, static_cast<int>(p.Y) - back * d[k].y};
        d[k] = {d[k].x * (back + 2), d[k].y * (back + 2)};
      } else {
        // Start below the row, end above it.
        const int y0 = static_cast<int>(p.Y / p.W) - std::abs(small(rng)) - 1;
        s[k] = {coord(rng), y0};
        const int need = static_cast<int>(p.Y / p.W) - y0 + 2;
        const int m = (need + d[k].y - 1) / d[k].y + 1;
        d[k] = {d[k].x * m, d[k].y * m};
      }
      ok = ok && d[k].y != 0;
    }
    if (!ok) continue;
    const int fast = cmp.Compare(s[0], d[0], s[1], d[1]);
    const int big = cmp.CompareBig(s[0], d[0], s[1], d[1]);
    ASSERT_EQ(fast, big) << "case " << n;
    if (cmp.Classify(s[0], d[0]) != cmp.Classify(s[1], d[1])) ++decided;
  }
  EXPECT_GT(decided, 1000);
}

TEST(SweepComparatorTest, DirectionsAroundThePoint) {
  TDirectionComparator cmp;
  cmp.Set(TIntPoint{0, 0}, 1);
  // Just above: the leftmost upward direction first, the horizontal one last.
  EXPECT_LT(cmp.CompareDirections({-1, 1}, {0, 1}), 0);
  EXPECT_LT(cmp.CompareDirections({1, 1}, {1, 0}), 0);
  cmp.SetOffset(-1);
  EXPECT_GT(cmp.CompareDirections({-1, 1}, {0, 1}), 0);
  cmp.SetOffset(0);
  EXPECT_EQ(cmp.CompareDirections({-1, 1}, {0, 1}), 0);
}

TEST(SweepSlotTest, SlopesOverlapOrderAndSegments) {
  TChains t;
  t.Add({{0, 0}, {3, 3}});
  t.Add({{0, 0}, {6, 6}});
  t.Add({{0, 0}, {5, 0}});
  t.Add({{0, 0}, {-1, 4}});
  t.Finish();
  const TSegment up(0, &t.chains[0]), longer(0, &t.chains[1]), flat(0, &t.chains[2]), left(0, &t.chains[3]);
  EXPECT_EQ(up.CompareSlope(longer), 0);
  EXPECT_TRUE(up.IsParallel(longer));
  // The horizontal segment comes after a segment going up to the right.
  EXPECT_EQ(flat.CompareSlope(up), 1);
  EXPECT_EQ(up.CompareSlope(flat), -1);
  EXPECT_EQ(left.CompareSlope(up), -1);
  EXPECT_EQ(flat.CompareSlope(flat), 0);

  // Inside a slot: a chain with segment ids first, then the greater path number.
  std::int32_t id = 7;
  Input::TPointChain a = t.chains[0], b = t.chains[1];
  a.ids = &id;
  EXPECT_TRUE(TSegment::PrecedesInSlot(&a, &b));
  EXPECT_FALSE(TSegment::PrecedesInSlot(&b, &a));
  a.ids = nullptr;
  b.flags = 0;
  EXPECT_TRUE(TSegment::PrecedesInSlot(&a, &b));  // forward first

  TItemPool windingLists(sizeof(TWindingList), 16);
  TActiveInfo slot;
  slot.Init(&windingLists, false);
  TSegment s1 = up, s2 = longer, stranger = flat;
  slot.segments = &s1;
  s1.next = &s2;
  EXPECT_FALSE(slot.RemoveSegment(&stranger));
  EXPECT_EQ(slot.segments, &s1);
  EXPECT_EQ(s1.next, &s2);
  EXPECT_TRUE(slot.RemoveSegment(&s2));
  EXPECT_EQ(s1.next, nullptr);
  EXPECT_FALSE(slot.HasNoFillPath());
}

// A list with the two sentinel slots and old slots between them.
struct SweepListTest : ::testing::Test {
  TChains t;
  std::unique_ptr<TRatGraph> g;
  TItemPool windingLists{sizeof(TWindingList), 16};
  std::unique_ptr<TActiveList> list;
  TSegment lowerKey, upperKey;
  TActiveInfo lowerInfo, upperInfo;
  std::vector<TSegment> keys;
  std::vector<TActiveInfo> infos;
  ADT::TAVLItem* lower = nullptr;
  ADT::TAVLItem* upper = nullptr;

  void SetUp() override {
    for (int i = 0; i < 6; ++i) t.Add({{10 * i, 0}, {10 * i, 10}});
    t.Finish();
    g = std::make_unique<TRatGraph>(*t.stack.Store(), nullptr);
    list = std::make_unique<TActiveList>(*g, windingLists);
    lowerKey = TSegment(0, &t.stack.Store()->LowerFrame());
    upperKey = TSegment(1, &t.stack.Store()->UpperFrame());
    lowerInfo.Init(&windingLists, true);
    upperInfo.Init(&windingLists, true);
    lowerInfo.segments = &lowerKey;
    upperInfo.segments = &upperKey;
    lower = list->InsertUnique(&lowerKey, &lowerInfo);
    upper = list->InsertUnique(&upperKey, &upperInfo);
    keys.reserve(6);
    infos.resize(6);
    for (int i = 0; i < 6; ++i) {
      keys.emplace_back(0, &t.chains[static_cast<std::size_t>(i)]);
      infos[static_cast<std::size_t>(i)].Init(&windingLists, false);
      infos[static_cast<std::size_t>(i)].segments = &keys[static_cast<std::size_t>(i)];
    }
  }
  std::vector<TActiveInfo*> Between() const {
    std::vector<TActiveInfo*> v;
    for (ADT::TAVLItem* n = list->Next(lower); n != upper; n = list->Next(n)) v.push_back(TActiveList::Value(n));
    return v;
  }
};

TEST_F(SweepListTest, ReplaceRangeReusesNodesInOrder) {
  // None old, two new: both inserted before the upper node in array order.
  TActiveInfo* two[] = {&infos[0], &infos[1]};
  list->ReplaceRange(lower, upper, two, 2);
  EXPECT_EQ(Between(), (std::vector<TActiveInfo*>{&infos[0], &infos[1]}));
  EXPECT_EQ(infos[1].node, list->Prev(upper));
  TActiveInfo* one[] = {&infos[2]};
  list->ReplaceRange(lower, upper, one, 1);
  EXPECT_EQ(Between(), (std::vector<TActiveInfo*>{&infos[2]}));
  // Three old nodes and one new slot: one node kept (holding the new slot), two removed.
  TActiveInfo* three[] = {&infos[0], &infos[1], &infos[3]};
  list->ReplaceRange(lower, upper, three, 3);
  ADT::TAVLItem* firstOld = list->Next(lower);
  TActiveInfo* single[] = {&infos[4]};
  list->ReplaceRange(lower, upper, single, 1);
  EXPECT_EQ(Between(), (std::vector<TActiveInfo*>{&infos[4]}));
  EXPECT_EQ(infos[4].node, firstOld);
  EXPECT_EQ(TActiveList::Key(firstOld), &keys[4]);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_TRUE(list->Check());
  EXPECT_EQ(list->KeepFirstInRange(lower, upper), firstOld);
  EXPECT_EQ(list->CombineEqual(&infos[0], &infos[1]), &infos[1]);
}

TEST_F(SweepListTest, FacesAndChainsAtAnEvent) {
  TMultiFillPool& pool = *new TMultiFillPool;
  pool.AddRef();
  t.chains[1].flags = 0;  // the right edge runs down
  TWindingList background;
  background.InitFromStore(*t.stack.Store());
  const TFill* outside = background.ComputeFill(pool);
  lowerInfo.fill = upperInfo.fill = outside;
  lowerInfo.winding = windingLists.New<TWindingList>(background);
  TEventPoint event(&t.chains[0], 0);

  // No slot between the neighbours holds a chain: nothing closed.
  TActiveInfo* two[] = {&infos[0], &infos[1]};
  list->ReplaceRange(lower, upper, two, 2);
  TRatCutChain *first = nullptr, *last = nullptr;
  std::int32_t firstFlag = 0, closedFlag = 0;
  TActiveList::TClosedSides closed;
  EXPECT_EQ(list->CloseChains(lower, upper, event, first, firstFlag, last, closedFlag, closed), 0);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(last, nullptr);

  // A single new slot with the lower neighbour's fill: no boundary.
  TActiveInfo* one[] = {&infos[2]};
  list->ReplaceRange(lower, upper, one, 1);
  infos[2].fill = outside;
  EXPECT_EQ(list->PropagateFills(lower, upper, pool, true), 0);
  EXPECT_EQ(list->PropagateFills(lower, upper, pool, false), 1);
  EXPECT_FALSE(infos[2].IsBoundary());

  // Two new slots of one path going up (+1 each): inside between them, the face above the
  // last carries the background fill; both are boundaries. The first slot's segment starts on
  // the event point: its chain starts there at an input point, without a start cut point; the
  // second's segment only passes it: its chain's start cut point is the event point, an
  // integer point as W = 1.
  list->ReplaceRange(lower, upper, two, 2);
  infos[1].fill = outside;
  infos[1].winding = nullptr;
  EXPECT_EQ(list->PropagateFills(lower, upper, pool, true), 2);
  EXPECT_TRUE(infos[0].IsBoundary());
  EXPECT_TRUE(infos[1].IsBoundary());
  EXPECT_NE(infos[0].fill, outside);
  EXPECT_EQ(list->OpenChains(lower, upper, event, first, last, true), 2);
  EXPECT_EQ(first, infos[0].openChain);
  EXPECT_EQ(last, infos[1].openChain);
  TExactPoint v;
  EXPECT_FALSE(first->HasStartCut());
  ASSERT_TRUE(first->Vertex(1, v));
  EXPECT_EQ(v, (TExactPoint{0, 0, 1}));
  EXPECT_EQ(first->first, 0);
  EXPECT_TRUE(last->HasStartCut());
  EXPECT_EQ(last->start, (TExactPoint{0, 0, 1}));
  EXPECT_EQ(last->first, 1);
  EXPECT_EQ(list->LinkChains(lower, upper), 2);
  ASSERT_NE(first->Contour(0), nullptr);
  EXPECT_EQ(first->Contour(0), last->Contour(1));
  EXPECT_EQ(first->Contour(0)->fill, infos[0].fill);

  // Both chains end at a later event: they are linked, the upper one is reported closed.
  TEventPoint top(&t.chains[0], 1);
  EXPECT_EQ(list->CloseChains(lower, upper, top, first, firstFlag, last, closedFlag, closed), 2);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].first, last);
  // The first slot's segment ends on the event: its chain ends at that input point, without an
  // end cut point, one edge from (0, 0) to (0, 10); the second's ends at the event as a cut point
  // after its input vertex 0.
  EXPECT_FALSE(first->HasEndCut());
  EXPECT_EQ(first->EdgeCount(), 1);
  ASSERT_TRUE(first->Vertex(2, v));
  EXPECT_EQ(v, (TExactPoint{0, 10, 1}));
  EXPECT_TRUE(last->HasEndCut());
  EXPECT_EQ(last->end, (TExactPoint{0, 10, 1}));
  EXPECT_EQ(last->InputPointCount(), 0);
  EXPECT_EQ(first->Contour(0)->kind, TRatContour::kClosedOuter);
  // A single closed chain is first and last, result 1.
  TActiveInfo* alone[] = {&infos[3]};
  list->ReplaceRange(lower, upper, alone, 1);
  infos[3].openChain = g->Chains().NewChain();
  closed.clear();
  EXPECT_EQ(list->CloseChains(lower, upper, top, first, firstFlag, last, closedFlag, closed), 1);
  EXPECT_EQ(first, last);
  EXPECT_TRUE(closed.empty());
  // An exact event point inside a segment ((80, 10) / 2 on x = 40): the chain opened there
  // starts at it as a cut point
  // and runs on to the segment's upper input point, where it ends without an end cut point.
  TActiveInfo* inside[] = {&infos[4]};
  list->ReplaceRange(lower, upper, inside, 1);
  const TEventPoint crossing(TExactPoint{80, 10, 2});
  EXPECT_EQ(list->OpenChains(lower, upper, crossing, first, last, false), 1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->HasStartCut());
  EXPECT_EQ(first->start, (TExactPoint{40, 5, 1}));  // kept reduced
  TEventPoint top4(&t.chains[4], 1);
  EXPECT_EQ(list->CloseChains(lower, upper, top4, first, firstFlag, last, closedFlag, closed), 1);
  EXPECT_FALSE(first->HasEndCut());
  EXPECT_EQ(first->EdgeCount(), 1);
  ASSERT_TRUE(first->Vertex(1, v));
  EXPECT_EQ(v, (TExactPoint{40, 10, 1}));
  for (TActiveInfo& i : infos) i.ReleaseWindingList();
  lowerInfo.ReleaseWindingList();
  list->Clear();
  pool.Release();
}

// Node counts of built maps: two edges meeting change nothing, three or more make a node.
TEST(SweepBuildTest, NodeCounts) {
  auto count = [](const pmtest::Polygon& p) {
    Input::TStack stack;
    TSimpleElementAttribute attribute(false);
    Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
    pmtest::AddRings(path, p);
    TGraph g(stack, pmtest::ExactMap());
    return g.NodeCount();
  };
  EXPECT_EQ(count({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}), 0);
  // A bow tie: one crossing of two segments.
  EXPECT_EQ(count({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}), 1);
  // Two squares sharing a corner: four edges meet there.
  EXPECT_EQ(count({{{0, 0}, {5, 0}, {5, 5}, {0, 5}}, {{5, 5}, {9, 5}, {9, 9}, {5, 9}}}), 1);
}

// Chains run on through input vertices where nothing else meets them: a convex polygon is two
// chains (its left and its right side), each through every vertex of its side; where another
// outline meets a side, its chain stops there. The output is the same corners as ever.
TEST(SweepBuildTest, ChainsPassThroughInputVertices) {
  struct TCase {
    const char* name;
    pmtest::Polygon polygon;
    std::int32_t chains;
    std::size_t corners;  // of the first region's contour
  };
  const TCase cases[] = {
      {"square", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, 2, 4},
      {"octagon", {{{3, 0}, {7, 0}, {10, 3}, {10, 7}, {7, 10}, {3, 10}, {0, 7}, {0, 3}}}, 2, 8},
      // (5, 0) and (10, 5) lie on straight runs: no corners, one chain through each.
      {"collinear points", {{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}}}, 2, 4},
      // Two squares sharing a corner: the four chains there stop at the node.
      {"shared corner", {{{0, 0}, {5, 0}, {5, 5}, {0, 5}}, {{5, 5}, {9, 5}, {9, 9}, {5, 9}}}, 4, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Input::TStack stack;
    TSimpleElementAttribute attribute(false);
    Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
    pmtest::AddRings(path, c.polygon);
    TGraph g(stack, pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    EXPECT_EQ(g.RatGraph()->Chains().Count(), c.chains);
    pmtest::TCollector out;
    g.Output(out);
    ASSERT_FALSE(out.regions.empty());
    ASSERT_FALSE(out.regions[0].contours.empty());
    EXPECT_EQ(pmtest::ContourCorners(out.regions[0].contours[0]), c.corners);
  }
}

// A chain also runs on through a point inside its segment where an edge without a boundary
// crosses it: the square A intersected with B, the union of two overlapping rectangles that
// both cover A, whose inner edges cross A's sides at y = 5 and y = 10 and are no boundaries.
TEST(SweepBuildTest, ChainsPassCrossingsOfEdgesWithoutBoundary) {
  const pmtest::Polygon a{{{0, 0}, {20, 0}, {20, 20}, {0, 20}}};
  const pmtest::Polygon b{{{-10, -10}, {30, -10}, {30, 10}, {-10, 10}}, {{-10, 5}, {30, 5}, {30, 30}, {-10, 30}}};
  GeoMapper::TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(11);
  pmtest::AddRings(pa, a);
  Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(11);
  pmtest::AddRings(pb, b);
  TGraph g(f.Make(TExpression::kAnd, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
  ASSERT_NE(g.RatGraph(), nullptr);
  EXPECT_EQ(g.RatGraph()->Chains().Count(), 2);
  pmtest::TCollector out;
  g.Output(out);
  std::int32_t inside = 0;
  for (const pmtest::TRegion& r : out.regions) {
    if (r.fill != 1) continue;
    ++inside;
    ASSERT_EQ(r.contours.size(), 1u);
    EXPECT_EQ(r.contours[0].size(), 4u);  // the crossings are no vertices of the chains
    EXPECT_EQ(pmtest::Text(pmtest::RegionArea(r)), "400");
  }
  EXPECT_EQ(inside, 1);
}

// The square's right chain: from its start (0, 0) through the input point (10, 0) to its end
// (10, 10), all three input points and no cut point, one edge per input segment, and positions
// walk it edge by edge.
TEST(SweepBuildTest, ChainThroughAVertexKeepsItsInputPoints) {
  Input::TStack stack;
  TSimpleElementAttribute attribute(false);
  Input::TPath* path = stack.GetRoot()->NewPathElement(&attribute, true);
  pmtest::AddRings(path, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  TGraph g(stack, pmtest::ExactMap());
  const TRatCutChain* right = nullptr;
  for (const TRatCutChain* c = g.RatGraph()->Chains().Head(); c != nullptr; c = c->next) {
    TExactPoint v;
    if (c->InputPointCount() == 3 && c->Vertex(2, v) && v == TExactPoint{10, 0, 1}) right = c;
  }
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->CutKind(), 2);
  EXPECT_EQ(right->EdgeCount(), 2);
  EXPECT_FALSE(right->HasStartCut());
  EXPECT_FALSE(right->HasEndCut());
  TExactPoint v;
  ASSERT_TRUE(right->Vertex(1, v));
  EXPECT_EQ(v, (TExactPoint{0, 0, 1}));
  ASSERT_TRUE(right->Vertex(3, v));
  EXPECT_EQ(v, (TExactPoint{10, 10, 1}));
  EXPECT_EQ(right->Edge(0).direction, (TIntPoint{10, 0}));
  EXPECT_EQ(right->Edge(1).direction, (TIntPoint{0, 10}));
  EXPECT_EQ(right->LastSegmentIndex(), right->segmentIndex + 1);
  // Side 1 walks (0, 0) -> (10, 0) -> (10, 10), then leaves the chain.
  TBoundaryStep step = TBoundaryStep::AtSideStart(right, 1);
  EXPECT_EQ(step.Tail(), (TExactPoint{0, 0, 1}));
  EXPECT_EQ(step.Head(), (TExactPoint{10, 0, 1}));
  step = step.Next();
  EXPECT_EQ(step.chain, right);
  EXPECT_EQ(step.Head(), (TExactPoint{10, 10, 1}));
  EXPECT_NE(step.Next().chain, right);
  EXPECT_EQ(step.Previous().Tail(), (TExactPoint{0, 0, 1}));
  // The corner at (10, 0) is no straight run.
  EXPECT_FALSE(TBoundaryStep::AtSideStart(right, 1).ContinuesInto(step));
  // The queries read the chains edge by edge: the ring has the four corners, and points are
  // located on both sides of the chain's second edge (x = 10).
  const TRatContour* square = right->Contour(1);
  ASSERT_NE(square, nullptr);
  ASSERT_TRUE(square->IsOuter());
  std::vector<TIntPoint> ring = Query::ContourRing(*square);
  EXPECT_EQ(ring.size(), 4u);
  EXPECT_NE(std::find(ring.begin(), ring.end(), TIntPoint{10, 0}), ring.end());
  Query::TPointLocator locator(*g.RatGraph());
  EXPECT_EQ(locator.Locate({9, 5}).Get(), square);
  EXPECT_TRUE(locator.Locate({11, 5}).IsUniverse());
  EXPECT_TRUE(locator.Locate({-1, 5}).IsUniverse());
}

}  // namespace

namespace {

// Inserting an equal segment again keeps the one item; the new value replaces the old, whose
// back pointer is cleared.
TEST(SweepActiveListTest, InsertUniqueKeepsOneItemForAnEqualSegment) {
  TChains t;
  t.Add({{0, 0}, {4, 4}});
  t.Finish();
  TRatGraph g(*t.stack.Store(), nullptr);
  TItemPool windingLists(sizeof(TWindingList), 16);
  TActiveList list(g, windingLists);
  g.Comparator().Set(TExactPoint{0, 0, 1}, 1);
  TSegment s(0, &t.chains[0]), same(0, &t.chains[0]);
  TActiveInfo a, b;
  a.Init(&windingLists, false);
  b.Init(&windingLists, false);
  ADT::TAVLItem* first = list.InsertUnique(&s, &a);
  EXPECT_EQ(a.node, first);
  bool existed = true;
  EXPECT_EQ(list.TSortSeqBase::InsertUnique(&s, &a, &existed), first);
  EXPECT_TRUE(existed);
  ADT::TAVLItem* again = list.InsertUnique(&same, &b);
  EXPECT_EQ(again, first);
  EXPECT_EQ(TActiveList::Value(again), &b);
  EXPECT_EQ(b.node, again);
  EXPECT_EQ(a.node, nullptr);
  EXPECT_EQ(list.Next(first), nullptr);
  EXPECT_EQ(ADT::TAVLTree::CombineEqual(&a, &b), &b);
}

}  // namespace
