// Graph records, side linking and contour bookkeeping, fill pools, description records.
#include "build/Fill.h"
#include "graph/Records.h"
#include "input/Descriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

using namespace GeoMapper;

struct TGraphFixture : ::testing::Test {
  Input::TStackStore store;
  TRatGraph graph{store, nullptr};
  TRatCutChain* Chain() {
    TRatCutChain* c = graph.Chains().NewChain();
    c->SetCutKind(2);
    return c;
  }
};

TEST_F(TGraphFixture, FreshGraphHasOnlyTheRootContour) {
  EXPECT_EQ(graph.Chains().Count(), 0);
  EXPECT_EQ(graph.Root()->kind, TRatContour::kOpenOuter);
  EXPECT_EQ(graph.Root()->firstChild, nullptr);
  EXPECT_EQ(graph.LowerSentinel().Contour(0), graph.Root());
  EXPECT_EQ(graph.UpperSentinel().Contour(1), graph.Root());
}

TEST_F(TGraphFixture, LinkingCreatesMergesAndClosesContours) {
  TRatCutChain* a = Chain();
  TRatCutChain* b = Chain();
  TRatCutChain* c = Chain();
  TRatContour* k = graph.LinkSides(a, 1, b, 1, 1, nullptr);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(b->Contour(1), k);
  EXPECT_EQ(k->kind, TRatContour::kOpenOuter);
  // A second open contour on c's side merges into the first when linked.
  TRatContour* other = graph.LinkSides(c, 1, c, 0, 1, nullptr);
  ASSERT_NE(other, k);
  graph.LinkSides(b, 1, c, 1, 1, nullptr);
  EXPECT_EQ(c->Contour(1), k);
  EXPECT_EQ(c->Contour(0), k);
  EXPECT_EQ(k->kind, TRatContour::kClosedOuter);
  // Closing the cycle on one contour keeps it.
  graph.LinkSides(c, 0, a, 1, 1, nullptr);
  EXPECT_EQ(k->kind, TRatContour::kClosedOuter);
  EXPECT_TRUE(TRatCutChain::IsOnClosedCycle(a, 1));
}

// A chain whose far end is free (no link on either side there) is taken out of the last gap of
// an outer contour's cycle: turning the boundary round that end closes the cycle, and the
// contour stays an outer one (a hole there would drop the region it bounds). No contour is
// made, and nothing links to the chain afterwards.
TEST_F(TGraphFixture, RemovingAChainWithAFreeEndKeepsTheContourOuter) {
  for (const int request : {1, -1}) {
    SCOPED_TRACE(request);
    TRatCutChain* a = Chain();
    TRatCutChain* h = Chain();
    // a's side 1 runs into h's side 1, whose end is free; h's side 0 comes back into a.
    TRatContour* k = graph.LinkSides(a, 1, h, 1, request, nullptr);
    graph.LinkSides(h, 0, a, 1, request, nullptr);
    ASSERT_EQ(h->Contour(0), k);
    ASSERT_EQ(h->side[1].next, nullptr);
    ASSERT_EQ(h->side[0].prev, nullptr);
    const std::uint8_t open = k->kind;
    EXPECT_EQ(open, request == 1 ? TRatContour::kOpenOuter : TRatContour::kOpenHole);
    TChainSideRef n0, p0, n1, p1;
    EXPECT_TRUE(h->RemoveFromTopology(graph, &n0, &p0, &n1, &p1));
    // The contour closed with its own kind, on a alone.
    EXPECT_EQ(k->kind, request == 1 ? TRatContour::kClosedOuter : TRatContour::kClosedHole);
    EXPECT_EQ(a->Contour(1), k);
    EXPECT_EQ(k->startChain, a);
    EXPECT_EQ(a->side[1].next, a);
    EXPECT_EQ(a->side[1].prev, a);
    EXPECT_EQ(n0, (TChainSideRef{a, 1}));
    EXPECT_EQ(p1, (TChainSideRef{a, 1}));
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(h->side[s].next, nullptr);
      EXPECT_EQ(h->side[s].prev, nullptr);
      EXPECT_EQ(h->Contour(s), nullptr);
    }
    graph.Chains().Destroy(h);
    graph.Chains().Destroy(a);
  }
}

// A chain hanging into a face from a cycle, its boundary turning round its free end, goes
// without a new contour, turned at either end: the cycle closes over the place where it hung
// and no side keeps a link to it.
TEST_F(TGraphFixture, RemovingAHangingChainTurnedAtEitherEnd) {
  for (const bool atEnd : {true, false}) {
    SCOPED_TRACE(atEnd);
    TRatCutChain* a = Chain();
    TRatCutChain* h = Chain();
    // Cycle: a side 1, then h round its turning end, back to a. Turned at h's end, the
    // boundary runs up h's side 1 and down its side 0; turned at its start, the other way.
    const int up = atEnd ? 1 : 0, down = 1 - up;
    TRatContour* k = graph.LinkSides(a, 1, h, up, 1, nullptr);
    graph.LinkSides(h, up, h, down, 1, nullptr);
    graph.LinkSides(h, down, a, 1, 1, nullptr);
    ASSERT_EQ(k->kind, TRatContour::kClosedOuter);
    ASSERT_EQ(h->Contour(0), k);
    ASSERT_EQ(h->Contour(1), k);
    ASSERT_EQ(atEnd ? h->NextOf(1) : h->NextOf(0), (TChainSideRef{h, atEnd ? 0 : 1}));
    k->startChain = h;  // the contour starts on the chain that goes
    k->startSide = 0;
    const TRatContour* firstChild = graph.Root()->firstChild;
    EXPECT_TRUE(h->RemoveFromTopology(graph));
    EXPECT_EQ(k->kind, TRatContour::kClosedOuter);
    EXPECT_EQ(k->startChain, a);
    EXPECT_EQ(a->side[1].next, a);
    EXPECT_EQ(a->side[1].prev, a);
    EXPECT_EQ(graph.Root()->firstChild, firstChild);  // no contour made
    for (int s = 0; s < 2; ++s) EXPECT_EQ(h->Contour(s), nullptr);
    graph.Chains().Destroy(h);
    graph.Chains().Destroy(a);
  }
}

TEST_F(TGraphFixture, InitPlacesHolesAndOuterContours) {
  TRatContour* outer = graph.NewContour(nullptr, 0, 1, graph.Root(), false);
  // An outer candidate is replaced by its parent: the root is outer, and has no parent.
  EXPECT_EQ(outer->parent, nullptr);
  TRatContour* hole = graph.NewContour(nullptr, 0, -1, outer, false);
  EXPECT_EQ(hole->parent, outer);
  TRatContour* hole2 = graph.NewContour(nullptr, 0, -1, hole, false);
  EXPECT_EQ(hole2->parent, outer);  // a hole candidate gives its parent
  EXPECT_EQ(outer->firstChild, hole2);
  TRatContour::AdoptChildren(graph.Root(), outer);
  EXPECT_EQ(hole->parent, graph.Root());
  EXPECT_EQ(outer->firstChild, nullptr);
  hole->Detach();
  EXPECT_EQ(graph.Root()->firstChild, hole2);
  EXPECT_EQ(hole2->nextSibling, nullptr);
}

TEST(FillPoolTest, MultiPoolSharesEqualStatesAndBinaryPoolsChoose) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TElement* e1 = stack.GetRoot()->AddPathlessElement(&attr, true);
  Input::TElement* e2 = stack.GetRoot()->AddPathlessElement(&attr, true);
  stack.GetRoot()->Renumber(1);
  auto* pool = new TMultiFillPool();
  pool->AddRef();
  const TFill* empty = pool->FillForState({});
  EXPECT_EQ(pool->FillForState({}), empty);
  const TFill* f1 = pool->FillForState({{e1}});
  const TFill* f2 = pool->FillForState({{e2}});  // same attribute: the same fill
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(f1->useCount, 2);
  EXPECT_EQ(f1->GetElement(0), e2);  // the stored record keeps the later object
  EXPECT_EQ(f1->index, 1);
  EXPECT_EQ(pool->FillList().size(), 2u);
  // Releasing every fill leaves none reachable: the list is empty and a later lookup makes a
  // new record at index 0.
  pool->ReleaseAll();
  EXPECT_TRUE(pool->FillList().empty());
  const TFill* again = pool->FillForState({{e1}});
  EXPECT_EQ(again->index, 0);
  EXPECT_EQ(again->useCount, 1);
  EXPECT_EQ(pool->FillList(), std::vector<const TFill*>{again});
  pool->Release();
  TBinaryFillPool binary;
  EXPECT_EQ(binary.FillForState({}), binary.OutsideFill());
  EXPECT_EQ(binary.FillForState({{e1}}), binary.InsideFill());
}

TEST(WindingListTest, EntriesByStackOrderAndRules) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  Input::TPath* q = stack.GetRoot()->NewPathElement(&attr, true);
  q->SetWindingRule(101);
  stack.Store()->FinishPaths();
  TWindingList w;
  w.InitFromStore(*stack.Store());
  ASSERT_EQ(w.Count(), 1);  // the inverse rule's entry exists from the start
  w.AddPath(p, 1);
  w.AddPath(p, 1);
  ASSERT_EQ(w.Count(), 2);
  EXPECT_GT(w.Entries()[0].object->Number(), w.Entries()[1].object->Number());
  w.AddPath(p, -2);
  EXPECT_EQ(w.Count(), 1);
  w.AddPath(q, 1);
  w.AddPath(q, -1);
  EXPECT_EQ(w.Count(), 1);  // an inverse-rule entry stays at 0
}

TEST(DescriptionTest, PrintsAndIconReuse) {
  Input::TElementDescription d;
  d.name = "Spot";
  d.type = 1;
  d.paintMode = 2;
  d.alpha = true;
  std::vector<std::int32_t> px(256, 7);
  EXPECT_TRUE(d.icon.Set(16, 16, px.data()));
  std::ostringstream os;
  d.Print(os);
  EXPECT_EQ(os.str(), "Spot (Type: 1, PMode: 2, Alpha: 1, Icon : 16x16)\n");
  Input::TGroupDescription g;
  g.icon.Set(8, 8, px.data());
  EXPECT_FALSE(g.icon.Set(4, 4, px.data()));
  EXPECT_TRUE(g.icon.Set(10, 10, px.data()));
  std::ostringstream gs;
  g.Print(gs);
  EXPECT_EQ(gs.str(), "(Type: 0, NumAttributes: 0, NumInks: 0, Icon : 10x10)\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cut points of chains on the integer grid

namespace {

ADT::TRatPoint IntPt(std::int64_t x, std::int64_t y) {
  return ADT::TRatPoint(ADT::TBigInt::FromInt64(x), ADT::TBigInt::FromInt64(y), ADT::TBigInt::FromInt64(1));
}

// The chains of the list whose boxes meet the box.
std::vector<const TRatCutChain*> Meeting(TCutChainList& list, ADT::TIntBox box) {
  std::vector<const TRatCutChain*> r;
  const ADT::TBoxTree::THandle h = list.QueryBoxes(box);
  while (const TRatCutChain* c = list.NextQueried(h)) r.push_back(c);
  return r;
}

}  // namespace

TEST_F(TGraphFixture, CutPointsKeepKindsIndicesAndTheBoxTree) {
  TCutChainList& list = graph.Chains();
  TRatCutChain* other = Chain();
  other->SetEndPoint(nullptr, nullptr, 0);
  EXPECT_TRUE(Meeting(list, {100, 101, 100, 101}).empty());  // the list's tree now exists
  ASSERT_TRUE(list.HasBoxTree());

  // Ending a chain that was never started makes it finished at once, and the tree finds it.
  TRatCutChain* c = list.NewChain();
  EXPECT_EQ(c->CutKind(), 0);
  const ADT::TRatPoint end = IntPt(5, 5), start = IntPt(1, 1), later = IntPt(8, 8);
  c->SetEndPoint(&end, nullptr, 0);
  EXPECT_EQ(c->CutKind(), 2);
  EXPECT_EQ(Meeting(list, {5, 5, 5, 5}), std::vector<const TRatCutChain*>{c});
  EXPECT_TRUE(Meeting(list, {8, 8, 8, 8}).empty());
  // Starting it afterwards keeps it finished; its box moves in the tree.
  c->SetStartAt(&later, nullptr);
  EXPECT_EQ(c->CutKind(), 2);
  EXPECT_EQ(Meeting(list, {8, 8, 8, 8}), std::vector<const TRatCutChain*>{c});
  EXPECT_EQ(Meeting(list, {7, 7, 7, 7}), std::vector<const TRatCutChain*>{c});
  EXPECT_TRUE(Meeting(list, {1, 1, 1, 1}).empty());

  // A chain marked as having no input points keeps its indices.
  std::vector<ADT::TIntPoint> pts{{0, 0}, {2, 2}, {4, 4}};
  Input::TPointChain pc;
  pc.points = pts.data();
  pc.count = static_cast<std::uint16_t>(pts.size());
  TRatCutChain* n = list.NewChain(&pc, 0, 0);
  n->flags |= 1u << 9;
  n->first = 1;
  n->last = 1;
  n->SetStartAt(&start, &pts[0]);
  n->SetEndAt(&end, &pts[2]);
  EXPECT_EQ(n->first, 1);
  EXPECT_EQ(n->last, 1);
  EXPECT_EQ(n->InputPointCount(), 0);

  // Degenerate: one input point with both cut points on it; no input points and fewer than two
  // distinct cut points.
  TRatCutChain* one = list.NewChain(&pc, 1, 0);
  const ADT::TRatPoint on = IntPt(2, 2);
  one->SetStartAt(&on, &pts[1]);
  one->SetEndAt(&on, &pts[1]);
  EXPECT_EQ(one->InputPointCount(), 1);
  EXPECT_TRUE(one->IsDegenerate());
  one->SetEndAt(&end, &pts[1]);
  EXPECT_FALSE(one->IsDegenerate());
  TRatCutChain* bare = list.NewChain();
  EXPECT_TRUE(bare->IsDegenerate());  // no vertex at all
  bare->SetEndPoint(&end, nullptr, 0);
  bare->SetStartAt(nullptr, nullptr);
  EXPECT_EQ(bare->VertexCount(), 1);
  EXPECT_TRUE(bare->IsDegenerate());  // one vertex
  bare->SetStartAt(&start, nullptr);
  EXPECT_FALSE(bare->IsDegenerate());
  bare->SetStartAt(&end, nullptr);
  EXPECT_TRUE(bare->IsDegenerate());
}

// One chain takes over another's end: cut point, last index, marks; it becomes finished and the
// box tree finds it at its new extent. Vertices by index, and the end vertex of finished chains.
TEST_F(TGraphFixture, CopyEndAndVertexReferences) {
  TCutChainList& list = graph.Chains();
  const ADT::TRatPoint start = IntPt(1, 1), end = IntPt(9, 9), far = IntPt(30, 30);
  TRatCutChain* c = list.NewChain();
  c->SetStartAt(&start, nullptr);
  TExactPoint v;
  EXPECT_EQ(c->CutKind(), 1);
  EXPECT_FALSE(c->EndVertexRef(v));  // not finished
  TRatCutChain* d = list.NewChain();
  d->SetEndPoint(&far, nullptr, 0);
  d->endMark = 3;
  d->endValue = 77;
  EXPECT_TRUE(Meeting(list, {30, 30, 30, 30}) == std::vector<const TRatCutChain*>{d});
  c->CopyEnd(*d);
  EXPECT_EQ(c->CutKind(), 2);
  EXPECT_EQ(c->endMark, 3);
  EXPECT_EQ(c->endValue, 77);
  EXPECT_EQ(c->last, d->last);
  ASSERT_TRUE(c->EndVertexRef(v));
  EXPECT_EQ(v, TExactPoint::FromInt({30, 30}));
  const std::vector<const TRatCutChain*> met = Meeting(list, {20, 20, 20, 20});
  EXPECT_NE(std::find(met.begin(), met.end(), c), met.end());
  ASSERT_TRUE(c->VertexRef(0, v));
  EXPECT_EQ(v, TExactPoint::FromInt({1, 1}));
  ASSERT_TRUE(c->VertexRef(1, v));  // no input points: the end cut point is vertex 1
  EXPECT_EQ(v, TExactPoint::FromInt({30, 30}));
  EXPECT_FALSE(c->VertexRef(2, v));

  // With input points and no end cut point the end vertex is the last input point.
  std::vector<ADT::TIntPoint> pts{{0, 0}, {2, 3}, {4, 7}};
  Input::TPointChain pc;
  pc.points = pts.data();
  pc.count = static_cast<std::uint16_t>(pts.size());
  TRatCutChain* n = list.NewChain(&pc, 0, 2);
  n->SetCutKind(2);
  n->cutPoints = 0;
  ASSERT_TRUE(n->EndVertexRef(v));
  EXPECT_EQ(v, TExactPoint::FromInt({4, 7}));
  ASSERT_TRUE(n->VertexRef(2, v));
  EXPECT_EQ(v, TExactPoint::FromInt({2, 3}));
  EXPECT_FALSE(n->VertexRef(0, v));
  (void)end;
}

// Every contour of a tree names the graph that owns it through its root; region-tree names of
// the contour operations.
TEST_F(TGraphFixture, OwnerGraphAndNodeNames) {
  EXPECT_EQ(TRatContour::OwnerGraph(graph.Root()), &graph);
  TRatContour* root = graph.Root();
  TRatContour* hole = graph.NewNode(nullptr, 0, -1, root, false);
  TRatContour* island = graph.NewNode(nullptr, 0, 1, hole, false);
  EXPECT_EQ(TRatContour::OwnerGraph(island), &graph);
  EXPECT_EQ(island->parent, hole);
  TRatContour loose;
  TRatContour::InitNode(&loose, nullptr, 0, 1, nullptr, false);
  EXPECT_EQ(TRatContour::OwnerGraph(&loose), nullptr);
  EXPECT_EQ(TRatContour::OwnerGraph(nullptr), nullptr);
  // Two holes merge: the second's children move to the first, and it leaves the tree.
  TRatContour* hole2 = graph.NewNode(nullptr, 0, -1, root, false);
  TRatContour* island2 = graph.NewNode(nullptr, 0, 1, hole2, false);
  TRatContour::MergeNodes(hole, hole2);
  EXPECT_EQ(island2->parent, hole);
  EXPECT_EQ(root->firstChild, hole);
  EXPECT_EQ(hole->nextSibling, nullptr);
  graph.FreeContour(hole2);
}

// The four ways one face absorbs another when their boundaries link: a hole absorbing a region
// takes the region's place (its parent and fill) as that parent's first child, its former
// children going to that parent and the region's children to it; two holes pool their
// children; two regions close into one; a region absorbing a hole sends the hole's children to
// its parent.
TEST_F(TGraphFixture, MergeNodesInEveryPairOfKinds) {
  TFill fa{}, fb{};
  TRatContour* root = graph.Root();
  TRatContour* outer = graph.NewNode(nullptr, 0, -1, root, false);  // a hole of the universe
  TRatContour* left = graph.NewNode(nullptr, 0, 1, outer, false);
  TRatContour* q = graph.NewNode(nullptr, 0, 1, outer, false);
  TRatContour* right = graph.NewNode(nullptr, 0, 1, outer, false);
  // Children of outer, head first: right, q, left.
  ASSERT_EQ(outer->firstChild, right);
  ASSERT_EQ(right->nextSibling, q);
  q->fill = &fb;
  TRatContour* qHole = graph.NewNode(nullptr, 0, -1, q, false);
  TRatContour* p = graph.NewNode(nullptr, 0, -1, left, false);
  TRatContour* pIsland = graph.NewNode(nullptr, 0, 1, p, false);
  pIsland->fill = &fa;
  TRatContour::MergeNodes(p, q);
  EXPECT_EQ(p->kind, TRatContour::kOpenOuter);
  EXPECT_EQ(p->fill, &fb);
  EXPECT_EQ(p->parent, outer);
  EXPECT_EQ(q->parent, nullptr);
  EXPECT_EQ(qHole->parent, p);
  EXPECT_EQ(p->firstChild, qHole);
  EXPECT_EQ(pIsland->parent, outer);
  EXPECT_EQ(left->firstChild, nullptr);
  // p heads its new parent's list; q is out of it.
  EXPECT_EQ(outer->firstChild, p);
  EXPECT_EQ(p->prevSibling, nullptr);
  std::vector<TRatContour*> order;
  for (TRatContour* k = outer->firstChild; k != nullptr; k = k->nextSibling) order.push_back(k);
  EXPECT_EQ(order, (std::vector<TRatContour*>{p, pIsland, right, left}));

  // Two regions: the first closes, the second stays in the tree.
  TRatContour::MergeNodes(left, right);
  EXPECT_EQ(left->kind, TRatContour::kClosedOuter);
  EXPECT_EQ(right->parent, outer);

  // A region absorbing a hole: the hole's children go to the region's parent.
  TRatContour* hole = graph.NewNode(nullptr, 0, -1, right, false);
  TRatContour* inner = graph.NewNode(nullptr, 0, 1, hole, false);
  TRatContour::MergeNodes(left, hole);
  EXPECT_EQ(inner->parent, outer);
  EXPECT_EQ(hole->parent, nullptr);
  EXPECT_EQ(right->firstChild, nullptr);
  EXPECT_EQ(left->kind, TRatContour::kClosedOuter);
  for (TRatContour* c : {q, hole}) graph.FreeContour(c);
}

TEST(IntGraphTest, AnEmptyMapHasOnlyTheUniverse) {
  Input::TStackStore store;
  TFill background{};
  TRatGraph graph(store, nullptr, &background, 2);
  EXPECT_EQ(graph.Kind(), 2);
  graph.CloseUniverse();
  EXPECT_EQ(graph.Root()->kind, TRatContour::kClosedOuter);
  EXPECT_EQ(graph.Root()->CountRegions(), 1);
  EXPECT_EQ(graph.Root()->fill, &background);
  EXPECT_EQ(graph.Chains().Count(), 0);
}
