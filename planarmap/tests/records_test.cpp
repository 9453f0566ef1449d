// Graph records, side linking and contour bookkeeping, fill pools, description records.
#include "build/Fill.h"
#include "graph/Records.h"
#include "input/Descriptions.h"

#include <gtest/gtest.h>

#include <sstream>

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
