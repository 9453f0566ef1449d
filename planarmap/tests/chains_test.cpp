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

}  // namespace
