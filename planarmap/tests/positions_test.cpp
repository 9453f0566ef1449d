// Chain positions, vertex cursors, segment parameters and region prints, on hand-made chains
// (input points and cut points) and on the chains of built maps.
#include "graph/Positions.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using namespace GeoMapper;
using ADT::TBigInt;
using ADT::TRational;

TRational Q(int n, int d) { return TRational(TBigInt(n), TBigInt(d)); }

bool Same(const ADT::TRatPoint& p, const ADT::TRatPoint& q) { return ADT::TRatPoint::CompareXY(p, q) == 0; }
ADT::TRatPoint Pt(int x, int y, int w = 1) { return ADT::TRatPoint(TBigInt(x), TBigInt(y), TBigInt(w)); }

// Points of a point chain; a chain reads input points first..last of it.
struct TChainFixture : ::testing::Test {
  std::vector<ADT::TIntPoint> pts;
  Input::TPointChain pc;
  TRatCutChain chain;
  void Points(std::vector<ADT::TIntPoint> p) {
    pts = std::move(p);
    pc.points = pts.data();
    pc.count = static_cast<std::uint16_t>(pts.size());
    chain.pointChain = &pc;
  }
  void Inputs(int first, int last) {
    chain.first = static_cast<std::int16_t>(first);
    chain.last = static_cast<std::int16_t>(last);
  }
};

TEST_F(TChainFixture, PositionsOnInputAndCutPoints) {
  // Input segment (0,0)-(4,2)-(8,4)-(12,6); the chain reads (4,2), (8,4) and is cut at (2,1)
  // and (10,5).
  Points({{0, 0}, {4, 2}, {8, 4}, {12, 6}});
  Inputs(1, 2);
  chain.SetCutKind(2);
  chain.start = {2, 1, 1};
  chain.end = {10, 5, 1};
  EXPECT_EQ(FirstVertex(chain), 0);
  EXPECT_EQ(LastVertex(chain), 3);
  TVertexValue v;
  ASSERT_TRUE(TChainPosition(&chain, 0, 1).TailVertex(&v));
  EXPECT_FALSE(v.isInteger);
  EXPECT_TRUE(Same(v.rp, Pt(2, 1)));
  ASSERT_TRUE(TChainPosition(&chain, 0, 0).TailVertex(&v));
  EXPECT_TRUE(v.isInteger);
  EXPECT_EQ(v.ip.x, 4);
  EXPECT_FALSE(TChainPosition(&chain, 3, 1).IsValid());
  EXPECT_FALSE(TChainPosition(nullptr, 0, 1).TailVertex(nullptr));
  // Points on a segment: the cut segment (2,1)-(4,2) holds its midpoint and ends but not the
  // input point (0,0) on its line; the input segment (4,2)-(8,4) holds (6,3).
  const ADT::TRatPoint halfway(ADT::TBigInt(6), ADT::TBigInt(3), ADT::TBigInt(2));
  EXPECT_TRUE(TChainPosition(&chain, 0, 1).Contains(halfway));
  EXPECT_TRUE(TChainPosition(&chain, 0, 0).Contains(halfway));
  EXPECT_TRUE(TChainPosition(&chain, 0, 1).Contains(Pt(2, 1)));
  EXPECT_FALSE(TChainPosition(&chain, 0, 1).Contains(Pt(0, 0)));
  EXPECT_TRUE(TChainPosition(&chain, 1, 1).Contains(Pt(6, 3)));
  EXPECT_FALSE(TChainPosition(&chain, 1, 1).Contains(Pt(10, 5)));
  EXPECT_FALSE(TChainPosition(&chain, 3, 1).Contains(Pt(10, 5)));

  // Support segments: the input segment around the cut, directed along the travel.
  ADT::TIntSegment s;
  const TExactPoint* tc = nullptr;
  const TExactPoint* hc = nullptr;
  ASSERT_TRUE(TChainPosition(&chain, 0, 1).SupportSegment(&s, &tc, &hc));
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.dx, 4);
  EXPECT_EQ(tc, &chain.start);
  EXPECT_EQ(hc, nullptr);
  ASSERT_TRUE(TChainPosition(&chain, 2, 0).SupportSegment(&s, &tc, &hc));
  EXPECT_EQ(s.x, 12);
  EXPECT_EQ(s.dx, -4);
  EXPECT_EQ(tc, &chain.end);
  EXPECT_EQ(hc, nullptr);

  // Parameters: 0 at the tail and 1 at the head, whatever the cuts; points at parameters.
  for (int i = 0; i < 3; ++i) {
    for (std::uint8_t d = 0; d < 2; ++d) {
      const TChainPosition p(&chain, i, d);
      TVertexValue t, h;
      ASSERT_TRUE(p.TailVertex(&t));
      ASSERT_TRUE(p.HeadVertex(&h));
      EXPECT_EQ(TRational::Compare(p.ParameterOf(t.Ref()), Q(0, 1)), 0) << i << " " << int{d};
      EXPECT_EQ(TRational::Compare(p.ParameterOf(h.Ref()), Q(1, 1)), 0) << i << " " << int{d};
      EXPECT_TRUE(Same(p.PointAt(Q(0, 1)), t.ToRatPoint()));
      EXPECT_TRUE(Same(p.PointAt(Q(1, 1)), h.ToRatPoint()));
      EXPECT_EQ(p.SideOf(t.Ref()), 0);
      const ADT::TIntPoint above{0, 100};
      EXPECT_EQ(p.SideOf({&above, nullptr}), d == 1 ? -1 : 1);  // left of a rising travel
    }
  }
  EXPECT_TRUE(Same(TChainPosition(&chain, 1, 1).PointAt(Q(1, 2)), Pt(6, 3)));
  EXPECT_TRUE(Same(TChainPosition(&chain, 0, 1).PointAt(Q(1, 2)), Pt(6, 3, 2)));
  EXPECT_TRUE(Same(TChainPosition(&chain, 2, 0).PointAt(Q(1, 4)), Pt(38, 19, 4)));
  const ADT::TRatPoint mid = Pt(34, 17, 4);
  EXPECT_EQ(TRational::Compare(TChainPosition(&chain, 2, 1).ParameterOf({nullptr, &mid}), Q(1, 4)), 0);
}

TEST_F(TChainFixture, TwoCutPointsWithoutInputPointsUseTheExactSegment) {
  Points({{0, 0}, {9, 3}});
  chain.flags |= 1u << 9;
  chain.SetCutKind(2);
  chain.start = {3, 1, 1};
  chain.end = {15, 5, 2};
  const TChainPosition p(&chain, 0, 1);
  EXPECT_FALSE(p.SupportSegment(nullptr, nullptr, nullptr));
  ADT::TRatSegment e;
  ASSERT_TRUE(p.ExactSegment(&e));
  EXPECT_TRUE(Same(e.End(), Pt(15, 5, 2)));
  const ADT::TIntPoint on{6, 2}, right{6, 0};
  EXPECT_EQ(p.SideOf({&on, nullptr}), 0);
  EXPECT_EQ(p.SideOf({&right, nullptr}), 1);
  EXPECT_EQ(TRational::Compare(p.ParameterOf({&on, nullptr}), Q(2, 3)), 0);
  EXPECT_TRUE(Same(p.PointAt(Q(2, 3)), Pt(6, 2)));
  EXPECT_TRUE(Same(TChainPosition(&chain, 1, 1).PointAt(Q(1, 2)), Pt(0, 0)));  // invalid position
  EXPECT_TRUE(TChainPosition(&chain, 1, 1).ParameterOf({&on, nullptr}).Numerator().IsZero());
}

TEST_F(TChainFixture, CrossParameterWithIntegerAndExactLines) {
  // Input segment (0,0)-(4,2)-(8,4)-(12,6) cut at (2,1) and (10,5), as above: the first segment
  // runs (2,1)-(4,2), so its parameters count from the cut point.
  Points({{0, 0}, {4, 2}, {8, 4}, {12, 6}});
  Inputs(1, 2);
  chain.SetCutKind(2);
  chain.start = {2, 1, 1};
  chain.end = {10, 5, 1};
  struct TCase {
    int index;
    std::uint8_t direction;
    ADT::TIntSegment line;  // point and direction
    int result;
    int tn, td;  // parameter when the result is 1
  };
  const TCase cases[] = {
      {1, 1, {6, 0, 0, 1}, 1, 1, 2},    // input segment (4,2)-(8,4), vertical line x = 6
      {1, 0, {6, 0, 0, 1}, 1, 1, 2},    // the same walked back
      {1, 1, {5, 9, 0, -3}, 1, 1, 4},   // x = 5, direction not unit
      {1, 1, {8, 0, 0, 1}, 1, 1, 1},    // through the head
      {1, 1, {9, 0, 0, 1}, 0, 0, 1},    // beyond the head
      {1, 1, {0, 0, 2, 1}, -1, 0, 1},   // the segment's own line
      {1, 1, {0, 1, 2, 1}, 0, 0, 1},    // parallel beside it
      {1, 1, {6, 0, 0, 0}, 0, 0, 1},    // no direction
      {0, 1, {3, 0, 0, 1}, 1, 1, 2},    // cut segment (2,1)-(4,2): x = 3 halfway
      {2, 0, {9, 0, 0, 1}, 1, 1, 2},    // cut segment (10,5)-(8,4) walked back: x = 9 halfway
      {2, 0, {12, 3, 1, -1}, 1, 0, 1},  // through its tail, the cut point
  };
  for (const TCase& c : cases) {
    const TChainPosition p(&chain, c.index, c.direction);
    TRational t = Q(7, 1);
    EXPECT_EQ(p.CrossParameter(c.line, t), c.result) << c.index << " " << c.line.x << "," << c.line.y;
    if (c.result == 1) {
      EXPECT_EQ(TRational::Compare(t, Q(c.tn, c.td)), 0) << c.index << " " << c.line.x;
      // The exact form agrees, and the point at the parameter lies on the line.
      const ADT::TRatPoint a = Pt(c.line.x, c.line.y), b = Pt(c.line.x + c.line.dx, c.line.y + c.line.dy);
      TRational u;
      EXPECT_EQ(p.CrossParameter(a, b, u), 1);
      EXPECT_EQ(TRational::Compare(t, u), 0);
      EXPECT_EQ(c.line.Side(p.PointAt(t)), 0);
    } else {
      EXPECT_EQ(TRational::Compare(t, Q(7, 1)), 0) << "untouched";
    }
  }
  // An exact line through rational points: x = 13/2 crosses (4,2)-(8,4) at 5/8.
  TRational t;
  EXPECT_EQ(TChainPosition(&chain, 1, 1).CrossParameter(Pt(13, 0, 2), Pt(13, 5, 2), t), 1);
  EXPECT_EQ(TRational::Compare(t, Q(5, 8)), 0);
  EXPECT_EQ(TChainPosition(&chain, 1, 1).CrossParameter(Pt(13, 0, 2), Pt(13, 0, 2), t), 0);
  EXPECT_EQ(TChainPosition(&chain, 3, 1).CrossParameter(ADT::TIntSegment{6, 0, 0, 1}, t), 0);  // invalid
}

TEST_F(TChainFixture, NextAcrossLinksAndItsEnds) {
  Points({{0, 0}, {0, 2}});
  Inputs(0, 1);
  // The last segment forwards with no link on side 1: no next.
  EXPECT_FALSE(TChainPosition(&chain, 1, 1).Next(nullptr, nullptr, nullptr));
  TChainPosition n;
  TVertexValue t, h;
  // A one-segment loop linked to itself: the next position is this one.
  chain.side[1].next = &chain;
  chain.side[1].flags = 1;
  EXPECT_FALSE(TChainPosition(&chain, 1, 1).Next(nullptr, nullptr, &n));
  // Side 1 leading to another chain's side 0, which is walked from its last segment back.
  std::vector<ADT::TIntPoint> q{{0, 2}, {5, 7}, {9, 9}};
  Input::TPointChain qc;
  qc.points = q.data();
  qc.count = 3;
  TRatCutChain other;
  other.pointChain = &qc;
  other.first = 0;
  other.last = 2;
  chain.side[1].next = &other;
  chain.side[1].flags = 0;
  other.side[0].prev = &chain;
  other.side[0].flags = 1u << 1;
  ASSERT_TRUE(TChainPosition(&chain, 1, 1).Next(&t, &h, &n));
  EXPECT_EQ(n, TChainPosition(&other, 2, 0));
  EXPECT_EQ(t.ip.y, 9);
  EXPECT_EQ(h.ip.y, 7);
  TChainPosition back;
  ASSERT_TRUE(TChainPosition(&other, 2, 0).Next(nullptr, nullptr, &back));
  EXPECT_EQ(back, TChainPosition(&other, 1, 0));
  ASSERT_TRUE(back.Previous(nullptr, nullptr, &n));
  EXPECT_EQ(n, TChainPosition(&other, 2, 0));
  ASSERT_TRUE(n.Previous(nullptr, nullptr, &back));
  EXPECT_EQ(back, TChainPosition(&chain, 1, 1));
}

TEST_F(TChainFixture, CursorsAndWindows) {
  Points({{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}});
  Inputs(0, 4);  // input points only: vertices 1..5
  auto visit = [&](TChainVertexCursor& c) {
    std::vector<int> ys;
    TVertexValue v;
    std::int32_t i = 0;
    while (c.Next(&v, &i)) ys.push_back(v.ip.y);
    return ys;
  };
  TChainVertexCursor c;
  c.Init(&chain, true, true, true);
  EXPECT_TRUE(visit(c).empty());  // cut kind 0 yields nothing
  chain.SetCutKind(1);
  chain.start = {0, -2, 1};
  c.Init(&chain, true, false, true);
  EXPECT_EQ(visit(c), (std::vector<int>{0, 2, 4, 6, 8}));
  c.Init(&chain, false, true, false);
  std::vector<int> ys;
  TVertexValue v;
  while (c.Next(&v, nullptr)) ys.push_back(v.isInteger ? v.ip.y : -2);
  EXPECT_EQ(ys, (std::vector<int>{6, 4, 2, 0, -2}));
  struct TRow {
    int lo, hi;
    bool before, after;
    std::vector<int> ys;
  };
  const TRow rows[] = {{3, 5, false, false, {4}},
                       {3, 5, true, true, {2, 4, 6}},
                       {5, 5, true, true, {4, 6}},
                       {5, 5, false, false, {}},
                       {3, 5, true, false, {2, 4}},
                       {3, 5, false, true, {4, 6}},
                       {0, 100, false, false, {0, 2, 4, 6, 8}},
                       {9, 20, true, true, {6, 8}}};
  for (const TRow& r : rows) {
    c.InitWindow(&chain, true, r.lo, r.hi, r.before, r.after);
    std::vector<int> got;
    while (c.Next(&v, nullptr)) got.push_back(v.isInteger ? v.ip.y : -2);
    EXPECT_EQ(got, r.ys) << r.lo << " " << r.hi << " " << r.before << r.after;
  }
  // The start cut point is compared exactly when it takes part in the search.
  c.InitWindow(&chain, true, -2, 0, false, false);
  EXPECT_EQ(visit(c).size(), 2u);
}

// The chains of a built map read through positions: every contour's walk comes back to its
// start, its exact area is the output's, and Previous undoes Next.
TEST(PositionsOnMapsTest, WalksOfBuiltContours) {
  const pmtest::Polygon a{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{20, 20}, {20, 60}, {60, 60}, {60, 20}}};
  const pmtest::Polygon b{{{50, -30}, {130, 50}, {50, 130}}};
  GeoMapper::TExpressionFactory f;
  Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(11);
  pmtest::AddRings(pa, a);
  Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(11);
  pmtest::AddRings(pb, b);
  TGraph g(f.Or(pa, pb), pmtest::ExactMap());
  const TRatGraph* m = g.RatGraph();
  ASSERT_NE(m, nullptr);
  std::vector<const TRatContour*> all, todo{m->Root()};
  while (!todo.empty()) {
    const TRatContour* k = todo.back();
    todo.pop_back();
    all.push_back(k);
    for (const TRatContour* ch = k->firstChild; ch != nullptr; ch = ch->nextSibling) todo.push_back(ch);
  }
  int walked = 0;
  for (const TRatContour* k : all) {
    if (k == m->Root() || k->startChain == nullptr) continue;
    const TChainPosition start = TChainPosition::AtSideStart(k->startChain, k->startSide);
    TChainPosition p = start;
    std::vector<ADT::TRatPoint> ring;
    for (int guard = 0; guard < 1000; ++guard) {
      TVertexValue t;
      ASSERT_TRUE(p.TailVertex(&t));
      ring.push_back(t.ToRatPoint());
      TChainPosition n;
      ASSERT_TRUE(p.Next(nullptr, nullptr, &n));
      TChainPosition back;
      ASSERT_TRUE(n.Previous(nullptr, nullptr, &back));
      EXPECT_EQ(back, p);
      if (n == start) break;
      p = n;
    }
    TRational twice = Q(0, 1);
    for (std::size_t i = 0; i < ring.size(); ++i)
      twice = TRational::Add(twice, ADT::TRatPoint::Cross(ring[i], ring[(i + 1) % ring.size()]));
    EXPECT_EQ(twice.Signum() > 0, k->IsOuter());
    ++walked;
  }
  EXPECT_GE(walked, 3);

  // A hole prints its whole region; the non-fill test reads the chains' origin codes.
  const TRatContour* region = nullptr;
  for (const TRatContour* k : all)
    if (k != m->Root() && k->IsOuter() && k->firstChild != nullptr) region = k;
  ASSERT_NE(region, nullptr);
  std::ostringstream os, os2;
  PrintRegion(region->firstChild, os);
  PrintRegion(region, os2);
  EXPECT_EQ(os.str(), os2.str());
  EXPECT_EQ(os.str().rfind("Fill: [ ", 0), 0u);
  const std::size_t contour = os.str().find("\nContour: \n(");
  const std::size_t hole = os.str().find("\nHole: \n(");
  EXPECT_NE(contour, std::string::npos);
  EXPECT_NE(hole, std::string::npos);
  EXPECT_LT(contour, hole);
  EXPECT_FALSE(OnlyNonFillChains(region));  // built chains carry origin code 0
  std::vector<TRatCutChain*> chains;
  for (TRatCutChain* c = const_cast<TRatGraph*>(m)->Chains().Head(); c != nullptr; c = c->next) chains.push_back(c);
  for (TRatCutChain* c : chains) c->flags = (c->flags & ~(3u << 7)) | (1u << 7);
  EXPECT_TRUE(OnlyNonFillChains(region));
  chains.front()->flags &= ~(3u << 7);
  chains.back()->flags &= ~(3u << 7);
  EXPECT_FALSE(OnlyNonFillChains(region));
}

}  // namespace
