// Reading a chain's points and segment ids along the input path: on the chains of built maps
// against the rings they were drawn from (every run position, beyond the run too), and on
// hand-made point chains for the mirrored neighbours, walks off the path and chains without
// input points of their own.
#include "graph/Positions.h"
#include "query/Revision.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

using namespace GeoMapper;

struct TDrawnRing {
  std::vector<ADT::TIntPoint> points;
  std::uint32_t firstId = 0;
  bool idForward = true;
};

// A star of `spikes` points (outer radius r, inner r * 2 / 5) around (cx, cy): many monotone
// runs, rising and falling.
std::vector<ADT::TIntPoint> Star(int cx, int cy, int r, int spikes, double turn) {
  std::vector<ADT::TIntPoint> out;
  for (int k = 0; k < 2 * spikes; ++k) {
    const double a = turn + k * 3.14159265358979 / spikes;
    const double rad = k % 2 == 0 ? r : r * 2 / 5.0;
    out.push_back(
        {cx + static_cast<int>(std::lround(rad * std::cos(a))), cy + static_cast<int>(std::lround(rad * std::sin(a)))});
  }
  return out;
}

void Draw(Input::TPath* path, const TDrawnRing& ring) {
  path->MoveTo(ring.points[0]);
  for (std::size_t i = 1; i <= ring.points.size(); ++i) {
    path->SegmentId(ring.firstId + static_cast<std::uint32_t>(i - 1), ring.idForward);
    path->LineTo(ring.points[i % ring.points.size()]);
  }
}

struct TPlace {
  std::size_t ring = 0;
  std::int64_t index = 0;
};

// Every input point of the chain's run and beyond, checked against the drawn rings: each two
// consecutive run positions are one drawn edge, all in one direction round the ring, and the
// segment ids name that edge with the direction of travel.
void CheckAgainstRings(const TRatCutChain& c, const std::vector<TDrawnRing>& rings,
                       const std::map<std::pair<int, int>, TPlace>& where) {
  const int n = c.InputPointCount();
  ASSERT_EQ(c.PointCount(), n + (c.HasEndCut() ? 1 : 0));
  for (int a = FirstVertex(c); a <= LastVertex(c); ++a) {
    TVertexValue v;
    TExactPoint e;
    ASSERT_TRUE(c.GetPointRef(a, v));
    ASSERT_TRUE(c.Vertex(a, e));
    EXPECT_EQ(ADT::TRatPoint::CompareXY(v.ToRatPoint(), e.ToRatPoint()), 0);
    if (a >= 1 && a <= n) {
      ADT::TIntPoint p;
      ASSERT_TRUE(c.GetPoint(a, p));
      EXPECT_TRUE(v.isInteger);
      EXPECT_EQ(p, v.ip);
    }
  }
  TVertexValue first, last, ref;
  ASSERT_TRUE(c.FirstPoint(first));
  ASSERT_TRUE(c.LastPoint(last));
  ASSERT_TRUE(c.GetPointRef(FirstVertex(c), ref));
  EXPECT_EQ(ADT::TRatPoint::CompareXY(first.ToRatPoint(), ref.ToRatPoint()), 0);
  ASSERT_TRUE(c.GetPointRef(LastVertex(c), ref));
  EXPECT_EQ(ADT::TRatPoint::CompareXY(last.ToRatPoint(), ref.ToRatPoint()), 0);
  EXPECT_EQ(c.StartPoint(ref), c.HasStartCut());
  EXPECT_EQ(c.EndPoint(ref), c.HasEndCut());

  int way = 0;
  std::size_t ringOf = 0;
  for (int k = -6; k <= n + 6; ++k) {
    ADT::TIntPoint p, q;
    // Closed rings: the walk never leaves the path.
    ASSERT_TRUE(c.GetPoint(k, p)) << "position " << k;
    ASSERT_TRUE(c.GetPoint(k + 1, q)) << "position " << k + 1;
    const auto ip = where.find({p.x, p.y});
    const auto iq = where.find({q.x, q.y});
    ASSERT_NE(ip, where.end());
    ASSERT_NE(iq, where.end());
    ASSERT_EQ(ip->second.ring, iq->second.ring);
    const TDrawnRing& r = rings[ip->second.ring];
    const std::int64_t m = static_cast<std::int64_t>(r.points.size());
    const std::int64_t d = ((iq->second.index - ip->second.index) % m + m) % m;
    ASSERT_TRUE(d == 1 || d == m - 1) << "positions " << k << " and " << k + 1 << " are no drawn edge";
    const int w = d == 1 ? 1 : -1;
    if (way == 0) {
      way = w;
      ringOf = ip->second.ring;
    }
    EXPECT_EQ(w, way) << "the walk turned at position " << k;
    EXPECT_EQ(ip->second.ring, ringOf);
    // Drawn edge j runs from point j to point j + 1 and carries id firstId + j.
    const std::int64_t j = w > 0 ? ip->second.index : iq->second.index;
    std::uint32_t id = 0;
    bool forward = false;
    ASSERT_TRUE(c.GetSegmentId(k, true, id, forward));
    EXPECT_EQ(id, r.firstId + static_cast<std::uint32_t>(j)) << "position " << k;
    EXPECT_EQ(forward, (w > 0) == r.idForward) << "position " << k;
    ASSERT_TRUE(c.GetSegmentId(k, false, id, forward));
    EXPECT_EQ(id, r.firstId + static_cast<std::uint32_t>(j));
    EXPECT_EQ(forward, (w > 0) != r.idForward);
    ADT::TIntSegment s;
    ASSERT_TRUE(c.GetSegmentVector(k, true, s));
    EXPECT_EQ(s.Start(), p);
    EXPECT_EQ(s.End(), q);
    ASSERT_TRUE(c.GetSegmentVector(k, false, s));
    EXPECT_EQ(s.Start(), q);
    EXPECT_EQ(s.End(), p);
  }
}

TEST(ChainPointsTest, BuiltMapsReadTheirInputPaths) {
  for (int seed = 0; seed < 6; ++seed) {
    // Even coordinates on the first ring, odd on the second: no input point is on both.
    std::vector<ADT::TIntPoint> first = Star(0, 0, 1000 + 37 * seed, 5 + seed, 0.1 * seed);
    std::vector<ADT::TIntPoint> second = Star(300, 200, 900, 4 + seed, 0.3 + 0.05 * seed);
    for (ADT::TIntPoint& p : first) p = {2 * p.x, 2 * p.y};
    for (ADT::TIntPoint& p : second) p = {2 * p.x + 1, 2 * p.y + 1};
    std::vector<TDrawnRing> rings;
    rings.push_back({first, 100, true});
    rings.push_back({second, 500, seed % 2 == 0});
    std::map<std::pair<int, int>, TPlace> where;
    for (std::size_t r = 0; r < rings.size(); ++r)
      for (std::size_t i = 0; i < rings[r].points.size(); ++i)
        ASSERT_TRUE(
            where
                .emplace(std::pair{rings[r].points[i].x, rings[r].points[i].y}, TPlace{r, static_cast<std::int64_t>(i)})
                .second);
    Input::TStack stack;
    TSimpleElementAttribute a1(false), a2(false);
    Draw(stack.GetRoot()->NewPathElement(&a1, true), rings[0]);
    Draw(stack.GetRoot()->NewPathElement(&a2, true), rings[1]);
    TGraph g(stack, pmtest::ExactMap());
    const TRatGraph* map = g.RatGraph();
    ASSERT_NE(map, nullptr);
    int checked = 0, ownStarts = 0;
    for (const TRatCutChain* c = map->Chains().Head(); c != nullptr; c = c->next) {
      if (c->pointChain == nullptr || c->pointChain->path == nullptr || c->CutKind() != 2) continue;
      SCOPED_TRACE(testing::Message() << "seed " << seed << " chain " << checked);
      CheckAgainstRings(*c, rings, where);
      if (c->HasOwnStartPoint()) ++ownStarts;
      ++checked;
    }
    EXPECT_GT(checked, 8);
    EXPECT_GT(ownStarts, 0);  // the two stars cross
  }
}

TEST(ChainPointsTest, IntegerMapStepsNameTheDrawnSegmentTheyWereRoundedFrom) {
  for (int seed = 0; seed < 4; ++seed) {
    std::vector<TDrawnRing> rings;
    rings.push_back({Star(0, 0, 1000 + 37 * seed, 5 + seed, 0.1 * seed), 100, true});
    rings.push_back({Star(300, 200, 900, 4 + seed, 0.3 + 0.05 * seed), 500, seed % 2 == 0});
    Input::TStack stack;
    TSimpleElementAttribute a1(false), a2(false);
    Draw(stack.GetRoot()->NewPathElement(&a1, true), rings[0]);
    Draw(stack.GetRoot()->NewPathElement(&a2, true), rings[1]);
    TGraph g(stack);
    const TRatGraph* map = g.IntGraph();
    ASSERT_NE(map, nullptr);
    int checked = 0;
    // Every edge of every chain (a chain of the integer map runs through the input points where
    // it goes on along its point chain) names the drawn segment it was rounded from, and the
    // chain names nothing past its last edge.
    for (const TRatCutChain* c = map->Chains().Head(); c != nullptr; c = c->next) {
      const int f = FirstVertex(*c), l = LastVertex(*c);
      std::uint32_t id = 0;
      bool forward = false;
      EXPECT_FALSE(c->GetSegmentId(l, true, id, forward));
      for (int v = f; v < l; ++v) {
        if (!c->GetSegmentId(v, true, id, forward)) continue;
        const TDrawnRing& r = rings[id >= 500 ? 1 : 0];
        ASSERT_GE(id, r.firstId);
        ASSERT_LT(id - r.firstId, r.points.size());
        const std::size_t j = id - r.firstId;
        const ADT::TIntPoint p = r.points[j], q = r.points[(j + 1) % r.points.size()];
        TVertexValue a, b;
        ASSERT_TRUE(ReadVertex(*c, v, a));
        ASSERT_TRUE(ReadVertex(*c, v + 1, b));
        const ADT::TIntPoint s = a.isInteger ? a.ip : a.ToRatPoint().RoundToIntPoint();
        const ADT::TIntPoint e = b.isInteger ? b.ip : b.ToRatPoint().RoundToIntPoint();
        // Both ends lie within a grid unit of the drawn edge's line (snap rounding moves a
        // segment by at most half a unit in each axis).
        const double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
        for (const ADT::TIntPoint& w : {s, e})
          EXPECT_LE(std::fabs((w.x - p.x) * dy - (w.y - p.y) * dx) / len, 1.0) << "id " << id;
        // Long steps run the way the flag says against the drawn direction.
        const double along = (e.x - s.x) * dx + (e.y - s.y) * dy;
        if (std::hypot(e.x - s.x, e.y - s.y) >= 4) {
          EXPECT_EQ(forward, (along > 0) == r.idForward) << "id " << id;
        }
        bool back = true;
        ASSERT_TRUE(c->GetSegmentId(v, false, id, back));
        EXPECT_NE(back, forward);
        ++checked;
      }
    }
    EXPECT_GT(checked, 10);
  }
}

// Two point chains of one contour: A stored forwards (0,0) (1,1) (2,2), then B falling from
// (2,2) through (3,1) to (4,0), stored backwards as (4,0) (3,1) (2,2).
struct TBlocks : ::testing::Test {
  std::vector<ADT::TIntPoint> pa{{0, 0}, {1, 1}, {2, 2}};
  std::vector<ADT::TIntPoint> pb{{4, 0}, {3, 1}, {2, 2}};
  std::vector<std::int32_t> ia{10, 11};
  std::vector<std::int32_t> ib{21, 20};  // drawn order 20 then 21, stored reversed
  Input::TPointChain a, b;
  TRatCutChain chain;
  void SetUp() override {
    a.points = pa.data();
    a.ids = ia.data();
    a.count = 3;
    a.flags = 1 | 2;  // stored forwards, ids drawn along
    b.points = pb.data();
    b.ids = ib.data();
    b.count = 3;
    b.flags = 2;  // stored backwards, ids drawn along the path
    a.nextAlongContour = &b;
    b.prevAlongContour = &a;
    chain.pointChain = &a;
    chain.first = 1;
    chain.last = 1;
    chain.SetCutKind(2);
    chain.cutPoints = 0;
  }
};

TEST_F(TBlocks, WalksIntoAMirroredNeighbourAndStopsOffThePath) {
  // The chain is the single input point (1,1); positions beyond run along the path.
  const std::vector<ADT::TIntPoint> expect{{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}};
  for (int k = 0; k < 5; ++k) {
    ADT::TIntPoint p;
    ASSERT_TRUE(chain.GetPoint(k, p)) << k;
    EXPECT_EQ(p, expect[static_cast<std::size_t>(k)]) << k;
  }
  ADT::TIntPoint p;
  EXPECT_FALSE(chain.GetPoint(-1, p));  // A has no previous chain: the path ends there
  EXPECT_FALSE(chain.GetPoint(5, p));
  // Ids along the run: 10, 11, then B's drawn ids 20 and 21, all running with the travel.
  const std::vector<std::uint32_t> ids{10, 11, 20, 21};
  for (int k = 0; k < 4; ++k) {
    std::uint32_t id = 0;
    bool forward = false;
    ASSERT_TRUE(chain.GetSegmentId(k, true, id, forward)) << k;
    EXPECT_EQ(id, ids[static_cast<std::size_t>(k)]) << k;
    EXPECT_TRUE(forward) << k;
    ASSERT_TRUE(chain.GetSegmentId(k, false, id, forward));
    EXPECT_FALSE(forward) << k;
  }
  std::uint32_t id = 7;
  bool forward = false;
  EXPECT_FALSE(chain.GetSegmentId(-1, true, id, forward));
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(forward);
  EXPECT_FALSE(chain.GetSegmentId(4, true, id, forward));
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(forward);
  ADT::TIntSegment s;
  EXPECT_FALSE(chain.GetSegmentVector(4, true, s));
  ASSERT_TRUE(chain.GetSegmentVector(2, true, s));
  EXPECT_EQ(s.Start(), (ADT::TIntPoint{2, 2}));
  EXPECT_EQ(s.dx, 1);
  EXPECT_EQ(s.dy, -1);
}

TEST_F(TBlocks, AChainInAReversedBlockReadsThePathBackwards) {
  // A chain on B's stored point (3,1): its run rises in B's stored order, against the path.
  chain.pointChain = &b;
  const std::vector<ADT::TIntPoint> expect{{4, 0}, {3, 1}, {2, 2}, {1, 1}, {0, 0}};
  for (int k = 0; k < 5; ++k) {
    ADT::TIntPoint p;
    ASSERT_TRUE(chain.GetPoint(k, p)) << k;
    EXPECT_EQ(p, expect[static_cast<std::size_t>(k)]) << k;
  }
  // Segment ids in path order reversed, each against its drawn direction.
  const std::vector<std::uint32_t> ids{21, 20, 11, 10};
  for (int k = 0; k < 4; ++k) {
    std::uint32_t id = 0;
    bool forward = true;
    ASSERT_TRUE(chain.GetSegmentId(k, true, id, forward)) << k;
    EXPECT_EQ(id, ids[static_cast<std::size_t>(k)]) << k;
    EXPECT_FALSE(forward) << k;
  }
  ADT::TIntPoint p;
  EXPECT_FALSE(chain.GetPoint(-1, p));  // B has no next chain
}

TEST_F(TBlocks, OwnPointsAndChainsWithoutInputPoints) {
  // Own points on both ends, the start on the first input point.
  chain.start = TExactPoint::FromInt({1, 1});
  chain.end = {3, 3, 2};  // (1.5, 1.5)
  chain.cutPoints = 3;
  EXPECT_FALSE(chain.HasOwnStartPoint());
  EXPECT_EQ(chain.PointCount(), 2);
  chain.start = {1, 1, 2};  // (0.5, 0.5)
  EXPECT_TRUE(chain.HasOwnStartPoint());
  TVertexValue v;
  ASSERT_TRUE(chain.StartPoint(v));
  EXPECT_FALSE(v.isInteger);
  ASSERT_TRUE(chain.GetPointRef(2, v));
  EXPECT_EQ(ADT::TRatPoint::CompareXY(v.rp, ADT::TRatPoint(ADT::TBigInt(3), ADT::TBigInt(3), ADT::TBigInt(2))), 0);
  EXPECT_FALSE(chain.GetPointRef(3, v));
  // Unfinished chains have no first or last point.
  chain.SetCutKind(1);
  EXPECT_FALSE(chain.FirstPoint(v));
  EXPECT_FALSE(chain.LastPoint(v));
  chain.SetCutKind(2);

  // A chain inside segment 1 of A without input points: positions 0 and 1 are that segment's
  // ends, the walk beyond as before.
  chain.flags |= 1u << 9;
  chain.segmentIndex = 1;
  chain.start = {3, 3, 2};
  chain.end = {7, 7, 4};
  EXPECT_EQ(chain.PointCount(), 1);
  EXPECT_TRUE(chain.HasOwnStartPoint());
  ADT::TIntPoint p;
  ASSERT_TRUE(chain.GetPoint(0, p));
  EXPECT_EQ(p, (ADT::TIntPoint{1, 1}));
  ASSERT_TRUE(chain.GetPoint(1, p));
  EXPECT_EQ(p, (ADT::TIntPoint{2, 2}));
  ASSERT_TRUE(chain.GetPoint(2, p));
  EXPECT_EQ(p, (ADT::TIntPoint{3, 1}));
  std::uint32_t id = 0;
  bool forward = false;
  ASSERT_TRUE(chain.GetSegmentId(0, true, id, forward));
  EXPECT_EQ(id, 11u);
  EXPECT_TRUE(forward);
  // Without ids: id 0 and the flag set.
  a.ids = nullptr;
  EXPECT_FALSE(chain.GetSegmentId(0, true, id, forward));
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(forward);
}

TEST(ChainPointsTest, DistanceOfVertexReferences) {
  const ADT::TIntPoint o{0, 0}, p{3, 4};
  EXPECT_NEAR(Revision::Distance(TVertexRef{&o, nullptr}, TVertexRef{&p, nullptr}), 5.0, 1e-12);
  EXPECT_EQ(Revision::Distance(TVertexRef{&p, nullptr}, TVertexRef{&p, nullptr}), 0.0);
  const ADT::TRatPoint half(ADT::TBigInt(3), ADT::TBigInt(4), ADT::TBigInt(2));  // (1.5, 2)
  EXPECT_NEAR(Revision::Distance(TVertexRef{&o, nullptr}, TVertexRef{nullptr, &half}), 2.5, 1e-12);
}

}  // namespace
