// Construction of exact chains, their cut points, the degeneracy and cut tests and the print.
#include "graph/Positions.h"
#include "graph/Records.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using namespace GeoMapper;
using ADT::TBigInt;

ADT::TRatPoint Pt(std::int64_t x, std::int64_t y, std::int64_t w = 1) {
  return ADT::TRatPoint(TBigInt::FromInt64(x), TBigInt::FromInt64(y), TBigInt::FromInt64(w));
}

struct TChainsFixture : ::testing::Test {
  Input::TStackStore store;
  TRatGraph graph{store, nullptr};
  std::vector<ADT::TIntPoint> pts{{0, 0}, {2, 4}, {6, 8}, {7, 9}, {9, 12}};
  Input::TPointChain pc;
  TChainsFixture() {
    pc.points = pts.data();
    pc.count = static_cast<std::uint16_t>(pts.size());
  }
};

TEST_F(TChainsFixture, StartAtAPointThenEndAtOne) {
  TCutChainList& list = graph.Chains();
  const std::int64_t before = list.Pool().BytesInUse();
  TRatCutChain* c = list.NewChainAtPoint(Pt(3, 4), nullptr, 1, 6);
  EXPECT_GT(list.Pool().BytesInUse(), before);
  EXPECT_EQ(list.Head(), c);
  EXPECT_EQ(c->owner, &list);
  EXPECT_EQ(c->CutKind(), 1);
  EXPECT_EQ(c->OriginCode(), 2);  // 6 & 3
  EXPECT_EQ(c->first, 1);
  EXPECT_EQ(c->last, 0);
  EXPECT_EQ(c->InputPointCount(), 0);
  EXPECT_EQ(c->VertexCount(), 1);
  const ADT::TRatPoint e1 = Pt(16, 15, 5), e2 = Pt(32, 39, 10);  // (3.2, 3), (3.2, 3.9)
  c->SetEndPoint(&e1, nullptr, 0);
  EXPECT_EQ(c->CutKind(), 2);
  EXPECT_EQ(c->VertexCount(), 2);
  // Start (3, 4) against the end rounded to (3, 3): not degenerate; against (3.2, 3.9)
  // rounded to (3, 4): degenerate, and the other way round not (3.2, 3.9) is no grid point.
  EXPECT_FALSE(c->IsDegenerate());
  c->SetEndPoint(&e2, nullptr, 0);
  EXPECT_TRUE(c->IsDegenerate());
  c->SetStartAt(&e2, nullptr);
  EXPECT_FALSE(c->IsDegenerate());
  // A point that is no vertex of the map is refused.
  const ADT::TRatPoint huge(TBigInt::ShiftLeft(TBigInt(1), 130), TBigInt(0), TBigInt(1));
  EXPECT_THROW(list.NewChainAtPoint(huge, nullptr, 1, 0), Input::TRangeException);
  c->Unlink();
  EXPECT_EQ(c->owner, nullptr);
  EXPECT_EQ(list.Count(), 0);
  list.Pool().Delete(c);
}

TEST_F(TChainsFixture, RunsOfAPointChain) {
  TRatCutChain c;
  TRatCutChain::InitOnPointChain(&c, nullptr, &pc, 1, 1);
  EXPECT_EQ(c.CutKind(), 1);
  EXPECT_EQ(c.first, 1);
  EXPECT_EQ(c.last, 3);  // provisional: count - a - 1
  c.EndAtInputPoint(3);
  EXPECT_EQ(c.CutKind(), 2);
  EXPECT_EQ(c.InputPointCount(), 3);
  EXPECT_EQ(FirstVertex(c), 1);  // no start cut point
  EXPECT_EQ(LastVertex(c), 3);   // ends at its last input point
  std::ostringstream os;
  c.Print(2, os);
  EXPECT_EQ(os.str(), "(1, 2)\n(3, 4)\n(3.5, 4.5)\n");
  EXPECT_TRUE(c.IsVertexOnCut(3));  // no end cut point
  EXPECT_FALSE(c.IsVertexOnCut(2));
  EXPECT_TRUE(c.IsVertexOnCut(0));  // no start cut point

  TRatCutChain w;
  TRatCutChain::InitWholePointChain(&w, nullptr, &pc, 3);
  EXPECT_EQ(w.CutKind(), 0);
  EXPECT_EQ(w.InputPointCount(), 5);
  EXPECT_EQ(w.OriginCode(), 3);

  // A range with both cut points on the input segments around it.
  TRatCutChain r;
  const ADT::TRatPoint s0 = Pt(1, 2), s1 = Pt(16, 21, 2);  // on (0,0)-(2,4) and (7,9)-(9,12)
  TRatCutChain::InitFromRange(&r, &graph.Chains(), &pc, &s0, &pts[1], &s1, &pts[3], 2, 1, false);
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.last, 3);
  EXPECT_EQ(r.VertexCount(), 5);
  EXPECT_EQ(graph.Chains().Head(), &r);
  EXPECT_FALSE(r.IsVertexOnCut(3));  // the end cut point is not the last input point
  EXPECT_FALSE(r.IsVertexOnCut(0));
  EXPECT_FALSE(r.IsDegenerate());
  TRatCutChain* copy = graph.Chains().NewChainCopy(r);
  EXPECT_EQ(copy->VertexCount(), 5);
  EXPECT_TRUE(copy->start == r.start);
  EXPECT_EQ(copy->side[0].next, nullptr);
  // A start taken from another chain: its cut point and first index.
  TRatCutChain t;
  TRatCutChain::InitOnPointChain(&t, nullptr, &pc, 2, 0);
  t.TakeStartFrom(r);
  EXPECT_EQ(t.first, 1);
  EXPECT_TRUE(t.HasStartCut());
  // A chain without input points of its own (bit 9) keeps its indices when it takes a start
  // from one that has them; its cut point and marks still come over.
  {
    TRatCutChain u;
    TRatCutChain::InitFromRange(&u, nullptr, &pc, nullptr, &pts[2], nullptr, &pts[3], 2, 1, true);
    const std::int16_t first = u.first, last = u.last;
    TRatCutChain from;
    TRatCutChain::InitOnPointChain(&from, nullptr, &pc, 2, 0);
    from.startMark = 3;
    ASSERT_NE(first, from.first);
    u.TakeStartFrom(from);
    EXPECT_EQ(u.first, first);
    EXPECT_EQ(u.last, last);
    EXPECT_FALSE(u.HasStartCut());
    EXPECT_EQ(u.startMark, 3);
    u.TakeStartFrom(r);
    EXPECT_EQ(u.first, first);
    EXPECT_TRUE(u.HasStartCut());
    EXPECT_TRUE(u.start == r.start);
  }
  // The mark bit: cleared by the constructions, set and cleared by its users, kept by nothing
  // else.
  EXPECT_FALSE(t.IsMarked());
  t.SetMarked(true);
  EXPECT_TRUE(t.IsMarked());
  EXPECT_EQ(t.CutKind(), 1);
  EXPECT_TRUE(t.HasStartCut());
  t.SetMarked(false);
  EXPECT_FALSE(t.IsMarked());
  TRatCutChain b;
  b.flags = 0xffffffffu;
  TRatCutChain::InitBlankLike(&b, r);
  EXPECT_EQ(b.pointChain, nullptr);
  EXPECT_EQ(b.OriginCode(), 1);
  EXPECT_EQ(b.InputPointCount(), 0);
  graph.Chains().Unlink(&r);
  // An input point outside the chain's points is refused.
  EXPECT_THROW(copy->SetEndAt(nullptr, &pts[0] + 7), Input::TRangeException);
}

// The box tree of a chain list: a finished chain whose points change leaves the tree and
// enters it again with its new box right away, each step counting once towards the rebuild.
TEST_F(TChainsFixture, PointChangesReenterTheBoxTreeAtOnce) {
  TCutChainList& list = graph.Chains();
  TRatCutChain* c = list.NewChainOnPointChain(&pc, 0, 0);
  c->EndAtInputPoint(2);                                      // (0, 0) to (6, 8)
  TRatCutChain* open = list.NewChainOnPointChain(&pc, 1, 0);  // cut kind 1: never in the tree
  const ADT::TIntBox far{100, 110, 100, 110};
  list.EndQuery(list.QueryBoxes(far));  // builds the tree
  ASSERT_TRUE(list.HasBoxTree());
  ASSERT_NE(c->boxHandle, nullptr);
  EXPECT_EQ(open->boxHandle, nullptr);
  EXPECT_EQ(list.BoxTreeCounter(), 0);

  const ADT::TRatPoint e = Pt(15, 20, 2);  // (7.5, 10) on (6, 8)-(9, 12)
  c->SetEndPoint(&e, &pc, 2);
  EXPECT_NE(c->boxHandle, nullptr);
  EXPECT_EQ(list.BoxTreeCounter(), 2);
  c->SetEndPoint(&e, &pc, 2);
  EXPECT_EQ(list.BoxTreeCounter(), 4);
  c->EndAtInputPoint(3);
  EXPECT_EQ(list.BoxTreeCounter(), 6);
  // A chain of cut kind 1 changes no box-tree state.
  open->SetStartAt(nullptr, &pts[1]);
  EXPECT_EQ(open->boxHandle, nullptr);
  EXPECT_EQ(list.BoxTreeCounter(), 6);

  // The query finds the chain by its new box; unlinking the chain that never stood in the
  // tree does not count.
  auto hits = [&](const ADT::TIntBox& box) {
    int n = 0;
    ADT::TBoxTree::THandle h = list.QueryBoxes(box);
    while (TRatCutChain* k = list.NextQueried(h)) n += k == c ? 1 : 0;
    return n;
  };
  EXPECT_EQ(hits({7, 7, 9, 9}), 1);
  const std::int32_t counted = list.BoxTreeCounter();
  list.Unlink(open);
  EXPECT_EQ(list.BoxTreeCounter(), counted);
  list.Pool().Delete(open);
}

// The sentinels of a new graph are finished chains along the whole frame chains, without cut
// points and in no list, so no box query ever finds them.
TEST_F(TChainsFixture, SentinelsAreFinishedChainsAlongTheFrames) {
  for (int which = 0; which < 2; ++which) {
    const TRatCutChain& s = which == 0 ? graph.LowerSentinel() : graph.UpperSentinel();
    const Input::TPointChain& frame = which == 0 ? store.LowerFrame() : store.UpperFrame();
    EXPECT_EQ(s.CutKind(), 2);
    EXPECT_FALSE(s.HasStartCut());
    EXPECT_FALSE(s.HasEndCut());
    EXPECT_EQ(s.owner, nullptr);
    EXPECT_EQ(s.first, 0);
    ASSERT_EQ(s.InputPointCount(), frame.count);
    for (int k = 0; k < frame.count; ++k) {
      TExactPoint p;
      ASSERT_TRUE(s.Vertex(k + 1, p));
      EXPECT_TRUE(p == TExactPoint::FromInt(frame.points[k]));
    }
    ADT::TIntBox box;
    EXPECT_TRUE(s.BoundingBox(box));
  }
  EXPECT_EQ(graph.LowerSentinel().startValue, 1);
  EXPECT_EQ(graph.UpperSentinel().endValue, 2);
  TCutChainList& list = graph.Chains();
  ADT::TBoxTree::THandle h = list.QueryBoxes({INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX});
  EXPECT_EQ(list.NextQueried(h), nullptr);
  EXPECT_EQ(graph.LowerSentinel().boxHandle, nullptr);
}

}  // namespace
