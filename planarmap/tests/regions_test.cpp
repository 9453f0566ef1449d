// Contours of regions: the exact point classification on the documented square and against a
// ring winding number on seeded maps, the vertex and segment walkers, the region measures built
// on them (counts, boxes, containment, the box test), the contour and fill element iterators,
// the frame-chain test and the point locator's one edge per chain.
#include "int_check.h"
#include "query/Boundaries.h"
#include "query/Regions.h"
#include "query/Walks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace GeoMapper;
using namespace GeoMapper::Query;
using pmtest::Polygon;
using pmtest::Ring;
using TRegion = GeoMapper::Query::TRegion;
using TContour = GeoMapper::Query::TRegion::TContour;
using TChainSide = GeoMapper::Query::TChainSide;

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
Ring Reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

using TMap = pmtest::TOperandsMap;

std::int32_t FillIndex(const TRegion& r) { return r.Fill() != nullptr ? r.Fill()->index : -1; }

// Every contour of the map's tree below the root, the root first.
std::vector<const TIntContour*> AllContours(const TIntGraph& g) {
  std::vector<const TIntContour*> out{g.Root()};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const TIntContour* k = out[i]->firstChild; k != nullptr; k = k->nextSibling) out.push_back(k);
  }
  return out;
}

std::vector<ADT::TIntPoint> Walk(const TContour& k, bool includeFirst, bool includeClosing) {
  std::vector<ADT::TIntPoint> pts;
  const auto w = k.NewVertexWalker(includeFirst, includeClosing);
  ADT::TIntPoint p;
  while (w != nullptr && w->Next(p) && pts.size() < 100000) pts.push_back(p);
  return pts;
}

// The reference classification of p against a closed ring: 0 on an edge, else 1 for a
// non-zero winding number, -1 otherwise.
int RingClass(const std::vector<ADT::TIntPoint>& ring, const ADT::TIntPoint& p) {
  int w = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const ADT::TIntPoint &a = ring[i], &b = ring[i + 1];
    const std::int64_t c = pmtest::Cross3(a, b, p);
    if (c == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
        p.y <= std::max(a.y, b.y))
      return 0;
    if (a.y <= p.y) {
      if (b.y > p.y && c > 0) ++w;
    } else if (b.y <= p.y && c < 0) {
      --w;
    }
  }
  return w != 0 ? 1 : -1;
}

TEST(ContourClassifyTest, SquareTable) {
  TMap m(Polygon{Rect(0, 0, 10, 10)});
  const TRegion r = m.At({5, 5});
  ASSERT_EQ(FillIndex(r), 1);
  const TContour k(r.Get());
  ASSERT_TRUE(k.IsOuter());
  EXPECT_FALSE(k.IsHole());
  EXPECT_EQ(k.Region(), r);
  struct TCase {
    ADT::TIntPoint p;
    int expected;
  };
  const TCase cases[] = {
      {{5, 5}, 1},
      {{1, 9}, 1},
      {{9, 1}, 1},
      {{5, 0}, 0},
      {{10, 5}, 0},
      {{10, 0}, 0},
      {{0, 10}, 0},
      {{10, 10}, 0},
      {{0, 5}, 0},
      {{5, 10}, 0},
      {{15, 5}, -1},
      {{-1, 5}, -1},
      {{5, -1}, -1},
      {{5, 11}, -1},
      {{15, 10}, -1},
      {{-3, 0}, -1},
      {{11, 0}, -1},
      // The lowest vertex only starts the two chains, so neither counts it: outside, not on.
      {{0, 0}, -1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(k.Classify(c.p), c.expected) << c.p.x << "," << c.p.y;
    EXPECT_EQ(k.Contains(c.p), c.expected > 0) << c.p.x << "," << c.p.y;
  }
  // An exact point off the grid: just inside the left edge, and on the bottom edge.
  EXPECT_EQ(k.Classify(TExactPoint{1, 10, 2}), 1);  // (0.5, 5)
  EXPECT_EQ(k.Classify(TExactPoint{11, 0, 2}), 0);  // (5.5, 0)
  EXPECT_EQ(k.Classify(TExactPoint{-1, 10, 2}), -1);
}

TEST(ContourClassifyTest, MatchesTheRingOnSeededMaps) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> c(-12, 12);
  int checked = 0, on = 0;
  for (int k = 0; k < 20; ++k) {
    Ring a, b;
    for (int i = 0; i < 5 + k % 4; ++i) a.push_back({c(rng), c(rng)});
    for (int i = 0; i < 4 + k % 3; ++i) b.push_back({c(rng), c(rng)});
    TMap m(Polygon{a}, Polygon{b}, k % 2 == 0 ? TExpression::kXor : TExpression::kOr, k % 3 == 0 ? 10 : 11);
    ASSERT_EQ(pmtest::CheckIntegerMap(m.Int()), "") << k;
    for (const TIntContour* kc : AllContours(m.Int())) {
      const TContour ct(kc);
      if (ct.IsParentless()) {
        EXPECT_EQ(ct.NewVertexWalker(), nullptr);
        EXPECT_EQ(ct.NewSegmentWalker(), nullptr);
        continue;
      }
      const std::vector<ADT::TIntPoint> ring = Walk(ct, true, true);
      ASSERT_GE(ring.size(), 4u);
      ASSERT_EQ(ring.front(), ring.back());  // closed: the first vertex again
      for (int y = -13; y <= 13; ++y) {
        for (int x = -13; x <= 13; ++x) {
          const ADT::TIntPoint p{x, y};
          // A vertex where the contour's chains only start is classified as outside; leave
          // the contour's vertices to the square's table.
          if (std::find(ring.begin(), ring.end(), p) != ring.end()) continue;
          const int expect = RingClass(ring, p);
          if (ct.Classify(p) != expect) {
            std::string t;
            for (const auto& q : ring) t += "(" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
            Detail::TContourSideWalk sw(kc);
            Query::TChainSide cs;
            while (sw.Next(cs)) {
              t += "\n chain side " + std::to_string(cs.side) + " kind " + std::to_string(cs.chain->CutKind()) + ":";
              std::vector<TExactPoint> vv;
              Detail::ChainVertices(*cs.chain, vv);
              for (const auto& q : vv)
                t += "(" + std::to_string((long long)q.X) + "," + std::to_string((long long)q.Y) + ")";
            }
            ADD_FAILURE() << t;
          }
          ASSERT_EQ(ct.Classify(p), expect) << "case " << k << " at " << x << "," << y;
          on += expect == 0;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 10000);
  EXPECT_GT(on, 100);
}

TEST(ContourWalkTest, VerticesSegmentsAndCounts) {
  TMap m(Polygon{Rect(0, 0, 10, 10)});
  const TContour k(m.At({5, 5}).Get());
  EXPECT_EQ(k.VertexCount(), 5);
  EXPECT_EQ(Walk(k, true, true).size(), 5u);
  const std::vector<ADT::TIntPoint> all = Walk(k, true, true);
  EXPECT_EQ(all.front(), all.back());
  // Without the closing vertex the ring is each corner once; without the first vertex the walk
  // starts at the second and still closes at the first.
  const std::vector<ADT::TIntPoint> open = Walk(k, true, false);
  EXPECT_EQ(open, std::vector<ADT::TIntPoint>(all.begin(), all.end() - 1));
  const std::vector<ADT::TIntPoint> noFirst = Walk(k, false, true);
  EXPECT_EQ(noFirst, std::vector<ADT::TIntPoint>(all.begin() + 1, all.end()));
  std::vector<ADT::TIntPoint> corners(open);
  std::sort(corners.begin(), corners.end(), [](auto& a, auto& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  EXPECT_EQ(corners, (std::vector<ADT::TIntPoint>{{0, 0}, {10, 0}, {0, 10}, {10, 10}}));
  // The ring runs counter-clockwise around the region (twice its area positive).
  std::int64_t twice = 0;
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    twice += std::int64_t{all[i].x} * all[i + 1].y - std::int64_t{all[i + 1].x} * all[i].y;
  EXPECT_EQ(twice, 200);

  const TBox box = k.Box();
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxX, 10);
  EXPECT_EQ(box.minY, 0);
  EXPECT_EQ(box.maxY, 10);
  EXPECT_EQ(k.BoundaryCount(), 1);

  // Segments join end to start round the ring, the walk's vertices in order.
  const auto sw = k.NewSegmentWalker();
  ASSERT_NE(sw, nullptr);
  ADT::TIntPoint from, to;
  std::int32_t id = -1;
  bool same = false;
  std::vector<ADT::TIntPoint> seg{};
  double length = 0;
  while (sw->Next(from, to, id, same) && seg.size() < 100) {
    if (seg.empty()) seg.push_back(from);
    EXPECT_EQ(seg.back(), from);
    seg.push_back(to);
    length += std::abs(to.x - from.x) + std::abs(to.y - from.y);
  }
  EXPECT_FALSE(sw->Next(from, to, id, same));  // stays at its end
  EXPECT_EQ(seg, all);
  EXPECT_EQ(length, 40);

  // The universe's contour has no boundary of its own: no walkers, nothing counted.
  const TContour root(m.Int().Root());
  EXPECT_TRUE(root.IsParentless());
  EXPECT_EQ(root.NewVertexWalker(), nullptr);
  EXPECT_EQ(root.VertexCount(), 0);
  EXPECT_TRUE(root.Box().IsEmpty());
}

TEST(ContourWalkTest, SegmentIdsAndDirectionsFollowTheInput) {
  // A square given counter-clockwise, then clockwise, with segment ids 100 to 103: its outer
  // contour runs counter-clockwise, along the first input and against the second.
  for (const bool ccw : {true, false}) {
    const Ring ring = ccw ? Rect(0, 0, 10, 10) : Reversed(Rect(0, 0, 10, 10));
    Input::TStack stack;
    TSimpleElementAttribute a(true);
    Input::TPath* path = stack.GetRoot()->NewPathElement(&a, true);
    path->MoveTo(ring[0]);
    for (std::size_t i = 1; i <= ring.size(); ++i) {
      path->SegmentId(100 + static_cast<std::uint32_t>(i - 1), true);
      path->LineTo(ring[i % ring.size()]);
    }
    TGraph g(stack);
    const TContour k(TPointLocator(*g.IntGraph()).Locate({5, 5}).Get());
    const auto sw = k.NewSegmentWalker();
    ASSERT_NE(sw, nullptr);
    ADT::TIntPoint from, to;
    std::int32_t id = 0;
    bool same = false;
    int n = 0;
    while (sw->Next(from, to, id, same) && n < 100) {
      ++n;
      ASSERT_GE(id, 100);
      ASSERT_LE(id, 103);
      const ADT::TIntPoint a0 = ring[static_cast<std::size_t>(id - 100)],
                           a1 = ring[static_cast<std::size_t>(id - 99) % 4];
      EXPECT_EQ(pmtest::Cross3(a0, a1, from), 0) << id;
      EXPECT_EQ(pmtest::Cross3(a0, a1, to), 0) << id;
      const std::int64_t dot =
          std::int64_t{to.x - from.x} * (a1.x - a0.x) + std::int64_t{to.y - from.y} * (a1.y - a0.y);
      EXPECT_EQ(same, dot > 0) << id;
      EXPECT_EQ(same, ccw) << id;
    }
    EXPECT_EQ(n, 4);
  }
}

// The segment walker of a contour gives what the chain cursor gives chain by chain along the
// contour's sides: each segment's ends in the order of travel, its input segment id and its
// direction flag (GetSegmentInfo), on seeded maps.
TEST(ContourWalkTest, SegmentWalkerAgreesWithTheChainCursorsAlongTheSides) {
  std::mt19937 rng(90210);
  std::uniform_int_distribution<int> c(-40, 40);
  struct TSeg {
    ADT::TIntPoint from, to;
    std::int32_t id;
    bool same;
    bool operator==(const TSeg&) const = default;
  };
  std::size_t segments = 0;
  for (int k = 0; k < 16; ++k) {
    Ring a, b;
    for (int i = 0; i < 5 + k % 4; ++i) a.push_back({c(rng), c(rng)});
    for (int i = 0; i < 4 + k % 3; ++i) b.push_back({c(rng), c(rng)});
    TMap m(Polygon{a}, Polygon{b}, k % 2 == 0 ? TExpression::kXor : TExpression::kOr, k % 3 == 0 ? 10 : 11);
    for (const TIntContour* kc : AllContours(m.Int())) {
      const TContour ct(kc);
      if (ct.IsParentless()) continue;
      std::vector<TSeg> walked, cursors;
      const auto w = ct.NewSegmentWalker();
      ASSERT_NE(w, nullptr);
      TSeg g{};
      while (w->Next(g.from, g.to, g.id, g.same) && walked.size() < 10000) walked.push_back(g);
      Detail::TContourSideWalk sides(kc);
      Query::TChainSide cs;
      while (sides.Next(cs)) {
        TChainCursor cursor;
        cursor.InitSegments(cs.chain, cs.side == 1);
        while (cursor.NextSegment(&g.from, &g.to, &g.id, &g.same)) cursors.push_back(g);
      }
      ASSERT_EQ(walked.size(), cursors.size()) << k;
      for (std::size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].from, cursors[i].from) << k << " " << i;
        EXPECT_EQ(walked[i].to, cursors[i].to) << k << " " << i;
        EXPECT_EQ(walked[i].id, cursors[i].id) << k << " " << i;
        if (walked[i].id != 0) {
          EXPECT_EQ(walked[i].same, cursors[i].same) << k << " " << i;
        }
      }
      segments += walked.size();
    }
  }
  EXPECT_GT(segments, 500u);
}

// A square with a hole and an island in the hole (depths 2, 4 and 6).
struct TNested {
  TMap m{Polygon{Rect(0, 0, 100, 100), Reversed(Rect(20, 20, 80, 80)), Rect(40, 40, 60, 60)}};
};

TEST(RegionMeasureTest, CountsBoxesAndDepths) {
  TNested n;
  const TRegion outer = n.m.At({10, 10}), inHole = n.m.At({30, 30}), island = n.m.At({50, 50});
  const TRegion universe = TRegion::Universe(n.m.Int());
  EXPECT_EQ(TRegion::Universe(*n.m.g), universe);
  EXPECT_EQ(universe.Depth(), 0);
  EXPECT_EQ(outer.Depth(), 2);
  EXPECT_EQ(inHole.Depth(), 4);
  EXPECT_EQ(island.Depth(), 6);
  EXPECT_EQ(outer.ContourCount(), 2);
  EXPECT_EQ(outer.VertexCount(), 10);  // two closed squares, each first vertex again
  EXPECT_EQ(island.VertexCount(), 5);
  EXPECT_EQ(universe.ContourCount(), 1);  // the universe counts only its hole
  EXPECT_EQ(universe.VertexCount(), 5);
  EXPECT_EQ(outer.BoundaryCount(), 2);
  EXPECT_EQ(outer.Box().minX, 0);
  EXPECT_EQ(outer.Box().maxX, 100);
  EXPECT_EQ(inHole.Box().minX, 20);
  EXPECT_EQ(inHole.Box().maxY, 80);
  EXPECT_TRUE(universe.Box().IsEmpty());
  EXPECT_TRUE(TRegion().Box().IsEmpty());
  EXPECT_EQ(TRegion().VertexCount(), 0);

  // The contours in order: the own contour, then the holes; the universe has only its holes.
  const auto contours = [](const TRegion& r) {
    std::vector<TContour> v;
    TRegion::TContourIterator it(r);
    TContour k;
    while (it.Next(k) && v.size() < 10) v.push_back(k);
    return v;
  };
  const std::vector<TContour> ko = contours(outer);
  ASSERT_EQ(ko.size(), 2u);
  EXPECT_EQ(ko[0].Get(), outer.Get());
  EXPECT_TRUE(ko[0].IsOuter());
  EXPECT_TRUE(ko[1].IsHole());
  EXPECT_EQ(ko[1].Region(), outer);  // a hole's region is the one it is cut from
  EXPECT_EQ(ko[1].Box().minX, 20);
  const std::vector<TContour> ku = contours(universe);
  ASSERT_EQ(ku.size(), 1u);
  EXPECT_TRUE(ku[0].IsHole());
  EXPECT_TRUE(contours(TRegion()).empty());

  // Handles: a hole given to a region handle stands for its region; the optional form.
  EXPECT_EQ(TRegion(ko[1].Get()), outer);
  TRegion r;
  EXPECT_TRUE(r.Assign(ko[1].Get()));
  EXPECT_EQ(r, outer);
  EXPECT_FALSE(r.Assign(nullptr));
  EXPECT_TRUE(r.IsNull());
  TRegion::TOptional o;
  EXPECT_FALSE(r.ToOptional(o));
  EXPECT_FALSE(o.set);
  EXPECT_TRUE(island.ToOptional(o));
  EXPECT_TRUE(o.set);
  EXPECT_EQ(o.contour, island.Get());
}

TEST(RegionMeasureTest, ContainsAndMeetsBox) {
  TMap m(Polygon{Rect(0, 0, 10, 10), Reversed(Rect(2, 2, 8, 8))});
  const TRegion r = m.At({1, 1});
  ASSERT_EQ(FillIndex(r), 1);
  EXPECT_FALSE(r.Contains({5, 5}));  // in the hole
  EXPECT_TRUE(r.Contains({1, 1}));
  EXPECT_TRUE(r.Contains({2, 5}));   // on the hole's contour
  EXPECT_TRUE(r.Contains({2, 2}));   // the hole's lowest vertex
  EXPECT_FALSE(r.Contains({0, 5}));  // on the outer contour
  EXPECT_FALSE(r.Contains({0, 0}));
  EXPECT_FALSE(r.Contains({11, 5}));
  // The universe holds every point outside (or on) its holes.
  const TRegion u = TRegion::Universe(m.Int());
  EXPECT_TRUE(u.Contains({11, 5}));
  EXPECT_TRUE(u.Contains({0, 5}));
  EXPECT_FALSE(u.Contains({1, 1}));
  EXPECT_FALSE(TRegion().Contains({1, 1}));
  // Boxes: one wholly inside the region touching no boundary (the corner test), one inside the
  // hole, one across a boundary, one touching a corner only (closed boxes).
  EXPECT_TRUE(r.MeetsBox(TBox{1, 1, 3, 7}));
  EXPECT_FALSE(r.MeetsBox(TBox{3, 7, 3, 7}));
  EXPECT_TRUE(r.MeetsBox(TBox{5, 15, 5, 6}));
  EXPECT_TRUE(r.MeetsBox(TBox{10, 12, 10, 12}));
  EXPECT_FALSE(r.MeetsBox(TBox{11, 12, 11, 12}));
  const TRegion hole = m.At({5, 5});
  EXPECT_TRUE(hole.MeetsBox(TBox{3, 7, 3, 7}));
  EXPECT_FALSE(hole.MeetsBox(TBox{1, 1, 3, 7}));
}

TEST(FillElementIteratorTest, RangesBothWays) {
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(false), a3(false);
  stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(5, 15, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a3, true)->AddRectangle(7, 12, 0, 10, true);
  TGraph g(stack);
  const TRegion r = TPointLocator(*g.IntGraph()).Locate({8, 5});
  ASSERT_NE(r.Fill(), nullptr);
  ASSERT_EQ(r.FillComponentCount(), 3);
  const TFill* fill = r.Fill();
  std::vector<const TElementAttribute*> order;
  for (std::int32_t i = 0; i < 3; ++i) order.push_back(fill->GetElement(i)->Attribute());
  const auto read = [](TRegion::TFillElementIterator it) {
    std::vector<const TElementAttribute*> v;
    while (const TElementAttribute* a = it.Next()) {
      v.push_back(a);
      if (v.size() > 10) break;
    }
    EXPECT_EQ(it.Next(), nullptr);  // stays at its end
    return v;
  };
  struct TCase {
    bool forward;
    std::int32_t from, to, count;
    std::vector<int> indices;
  };
  const TCase cases[] = {
      {true, 0, 2, 3, {0, 1, 2}}, {true, -4, 10, 3, {0, 1, 2}}, {true, 1, 1, 1, {1}},
      {true, 2, 1, 0, {}},        {true, 5, 9, 0, {}},          {false, 10, -3, 3, {2, 1, 0}},
      {false, 2, 1, 2, {2, 1}},   {false, 0, 1, 0, {}},         {false, -1, -5, 0, {}},
  };
  for (const TCase& c : cases) {
    TRegion::TFillElementIterator it(fill, c.forward, c.from, c.to);
    EXPECT_EQ(it.Count(), c.count) << c.forward << " " << c.from << " " << c.to;
    std::vector<const TElementAttribute*> want;
    for (int i : c.indices) want.push_back(order[static_cast<std::size_t>(i)]);
    EXPECT_EQ(read(it), want) << c.forward << " " << c.from << " " << c.to;
  }
  // From a contour: the region's own fill; from a hole, the region's it is cut from.
  EXPECT_EQ(read(TRegion::TFillElementIterator(r.Get(), true, 0, 5)), order);
  EXPECT_TRUE(read(TRegion::TFillElementIterator(static_cast<const TFill*>(nullptr), true, 0, 5)).empty());
  const TIntContour* rootHole = g.IntGraph()->Root()->firstChild;
  ASSERT_NE(rootHole, nullptr);
  EXPECT_EQ(TRegion::TFillElementIterator(rootHole, true, 0, 5).Count(), 0);  // the background
}

TEST(FrameChainTest, FramePointsInputChainsAndChainsWithoutPoints) {
  // Chains on a point chain that starts on the frame's x, either side, and one inside it.
  ADT::TIntPoint framePoints[] = {{-Input::kCoordinateLimit, -Input::kCoordinateLimit}, {0, 0}};
  ADT::TIntPoint rightPoints[] = {{Input::kCoordinateLimit, 5}, {Input::kCoordinateLimit, 9}};
  ADT::TIntPoint innerPoints[] = {{-Input::kCoordinateLimit + 1, 0}, {0, 0}};
  const auto chainOn = [](ADT::TIntPoint* pts, Input::TPointChain& pc) {
    pc.points = pts;
    pc.count = 2;
    TRatCutChain c;
    c.pointChain = &pc;
    c.first = 0;
    c.last = 1;
    return c;
  };
  Input::TPointChain p1, p2, p3;
  EXPECT_TRUE(IsFrameChain(chainOn(framePoints, p1)));
  EXPECT_TRUE(IsFrameChain(chainOn(rightPoints, p2)));
  EXPECT_FALSE(IsFrameChain(chainOn(innerPoints, p3)));
  TRatCutChain marked = chainOn(framePoints, p1);
  marked.flags |= 1u << 9;  // no input points
  EXPECT_FALSE(IsFrameChain(marked));
  TRatCutChain empty = chainOn(framePoints, p1);
  empty.first = 1;
  empty.last = 0;
  EXPECT_FALSE(IsFrameChain(empty));
  EXPECT_FALSE(IsFrameChain(TRatCutChain{}));
  // The chains of a built square are no frame chains.
  TMap m(Polygon{Rect(0, 0, 10, 10)});
  int n = 0;
  for (const TIntCutChain* c = m.Int().Chains().Head(); c != nullptr; c = c->next, ++n) EXPECT_FALSE(IsFrameChain(*c));
  EXPECT_GT(n, 0);
}

TEST(PointLocatorEdgeTest, OneEdgePerChainAndVertexTies) {
  // A staircase chain: the locator takes the edge that reaches the point's row, past the
  // horizontal edges on it.
  TMap m(Polygon{{{0, 0}, {10, 0}, {10, 5}, {20, 5}, {20, 10}, {0, 10}}});
  EXPECT_EQ(FillIndex(m.At({15, 7})), 1);
  EXPECT_TRUE(m.At({15, 3}).IsUniverse());
  // On the step's horizontal edge: the nearest crossing strictly left of the point is the
  // riser below it at x = 10, whose right side is outside.
  EXPECT_TRUE(m.At({15, 5}).IsUniverse());
  EXPECT_TRUE(m.At({25, 5}).IsUniverse());
  EXPECT_EQ(FillIndex(m.At({5, 5})), 1);
  // Two squares touching at a corner: at (15, 10) the chain ending at (10, 10) from below and
  // the chain starting there upwards cross the row at 10; the point lies on the upper square's
  // bottom edge, which belongs to the upper square (on the left of its boundary), whichever
  // chain comes first in the list.
  TMap t(Polygon{Rect(0, 0, 10, 10), Rect(10, 10, 20, 20)});
  const TRegion upper = t.At({15, 15});
  ASSERT_EQ(FillIndex(upper), 1);
  EXPECT_EQ(t.At({15, 10}), upper);
  EXPECT_TRUE(t.At({25, 10}).IsUniverse());
  EXPECT_NE(t.At({5, 5}), upper);
  EXPECT_EQ(FillIndex(t.At({5, 5})), 1);
}

}  // namespace

namespace {

TEST(FillIteratorTest, SkipsFillsNoRegionUses) {
  Input::TStack stack;
  TSimpleElementAttribute a1(true), a2(false);
  stack.GetRoot()->NewPathElement(&a1, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a2, true)->AddRectangle(5, 15, 0, 10, true);
  TGraph g(stack);
  const auto listed = [&g] {
    std::vector<const TFill*> v;
    TFillIterator it(g);
    const TFill* f = nullptr;
    while (it.Next(f) && v.size() < 100) v.push_back(f);
    return v;
  };
  const std::vector<const TFill*> before = listed();
  ASSERT_GE(before.size(), 3u);
  // A fill whose last user went: the pool's list keeps it, the iterator passes over it.
  TFill* dropped = const_cast<TFill*>(before[1]);
  const std::int32_t uses = dropped->useCount;
  dropped->useCount = 0;
  std::vector<const TFill*> expected(before);
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(listed(), expected);
  dropped->useCount = uses;
  EXPECT_EQ(listed(), before);
}

}  // namespace

namespace {

double SegmentDistance2(const ADT::TIntPoint& p, const ADT::TIntPoint& a, const ADT::TIntPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, px = p.x - a.x, py = p.y - a.y;
  const double dd = dx * dx + dy * dy;
  const double t = dd == 0 ? 0 : std::clamp((dx * px + dy * py) / dd, 0.0, 1.0);
  const double ex = px - t * dx, ey = py - t * dy;
  return ex * ex + ey * ey;
}

TEST(PointLocatorNearestTest, MatchesTheClosestEdgeOfTheRegion) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> c(-60, 60);
  int checked = 0;
  for (int k = 0; k < 12; ++k) {
    Ring a, b;
    for (int i = 0; i < 6 + k % 5; ++i) a.push_back({c(rng), c(rng)});
    for (int i = 0; i < 5 + k % 3; ++i) b.push_back({c(rng), c(rng)});
    TMap m(Polygon{a}, Polygon{b}, k % 2 == 0 ? TExpression::kXor : TExpression::kAnd);
    const TPointLocator loc(m.Int());
    for (int n = 0; n < 60; ++n) {
      const ADT::TIntPoint p{c(rng), c(rng)};
      const TRegion r = loc.Locate(p);
      // Every edge round the region, from its contours' segment walks.
      double want = std::numeric_limits<double>::infinity();
      TRegion::TContourIterator it(r);
      TContour k2;
      while (it.Next(k2)) {
        const auto sw = k2.NewSegmentWalker();
        ADT::TIntPoint from, to;
        std::int32_t id = 0;
        bool same = false;
        while (sw != nullptr && sw->Next(from, to, id, same)) want = std::min(want, SegmentDistance2(p, from, to));
      }
      TBoundary best;
      double got = -1;
      const bool any = loc.Nearest(p, best, got);
      EXPECT_EQ(any, best.IsValid());
      if (std::isinf(want)) {
        EXPECT_FALSE(any);
        EXPECT_TRUE(std::isinf(got));
        continue;
      }
      ASSERT_TRUE(any) << k << " at " << p.x << "," << p.y;
      EXPECT_NEAR(got, want, 1e-9 * (1 + want)) << k << " at " << p.x << "," << p.y;
      EXPECT_NEAR(best.SquaredDistance(p), got, 1e-9 * (1 + want));
      EXPECT_TRUE(best.Region(true) == r || best.Region(false) == r);
      ++checked;
    }
  }
  EXPECT_GT(checked, 500);
}

TEST(BoundaryLengthTest, PythagoreanSums) {
  TMap m(Polygon{{{0, 0}, {3, 0}, {3, 4}}});
  TBoundaryIterator it(m.Int());
  TBoundary b;
  double total = 0;
  while (it.Next(b)) total += b.Length();
  EXPECT_NEAR(total, 12.0, 1e-12);  // 3 + 4 + 5
  TMap far(Polygon{{{-500000000, -500000000}, {500000000, -500000000}, {500000000, 500000000}}});
  TBoundaryIterator it2(far.Int());
  total = 0;
  while (it2.Next(b)) total += b.Length();
  EXPECT_NEAR(total, 2e9 + std::sqrt(2.0) * 1e9, 1e-3);
}

}  // namespace

namespace {

// Squared distance from q to the closest edge of the operands' rings.
double OperandDistance2(const Polygon& p, const ADT::TIntPoint& q) {
  double best = std::numeric_limits<double>::infinity();
  for (const Ring& r : p) {
    for (std::size_t i = 0; i < r.size(); ++i) best = std::min(best, SegmentDistance2(q, r[i], r[(i + 1) % r.size()]));
  }
  return best;
}

int RingWinding(const Ring& r, const ADT::TIntPoint& p) {
  int w = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const ADT::TIntPoint &a = r[i], &b = r[(i + 1) % r.size()];
    if (a.y <= p.y) {
      if (b.y > p.y && pmtest::Cross3(a, b, p) > 0) ++w;
    } else if (b.y <= p.y && pmtest::Cross3(a, b, p) < 0) {
      --w;
    }
  }
  return w;
}

TEST(RegionContainsTest, ExactMapPointsLieInOneRegionOfTheOracleFill) {
  // The exact map's vertices at crossings are off the grid: the classification compares them
  // exactly. Each point away from every input edge lies in exactly one region (the universe
  // taking what no bounded region holds), whose fill is the operands' boolean there.
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> c(-40, 40);
  int checked = 0, offGrid = 0;
  for (int k = 0; k < 10; ++k) {
    Ring a, b;
    for (int i = 0; i < 6 + k % 4; ++i) a.push_back({c(rng), c(rng)});
    for (int i = 0; i < 5 + k % 3; ++i) b.push_back({c(rng), c(rng)});
    TExpressionFactory f;
    Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(11);
    pmtest::AddRings(pa, Polygon{a});
    Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(11);
    pmtest::AddRings(pb, Polygon{b});
    TGraph g(f.Make(TExpression::kAnd, f.Leaf(pa), f.Leaf(pb)), pmtest::ExactMap());
    ASSERT_NE(g.RatGraph(), nullptr);
    std::vector<TRegion> regions;
    TRegionIterator it(*g.RatGraph(), true);
    TRegion r;
    while (it.Next(r)) {
      regions.push_back(r);
      TRegion::TContourIterator ci(r);
      TContour k2;
      while (ci.Next(k2)) {
        const auto w = k2.NewVertexWalker();
        TExactPoint v;
        while (w != nullptr && w->Next(v)) offGrid += !v.IsInteger();
      }
    }
    for (int n = 0; n < 80; ++n) {
      const ADT::TIntPoint q{c(rng), c(rng)};
      if (OperandDistance2(Polygon{a}, q) < 0.25 || OperandDistance2(Polygon{b}, q) < 0.25) continue;
      int holders = 0;
      const TRegion* holder = nullptr;
      for (const TRegion& x : regions) {
        if (x.Contains(q)) {
          ++holders;
          holder = &x;
        }
      }
      ASSERT_EQ(holders, 1) << k << " at " << q.x << "," << q.y;
      const bool inA = Input::IsInsideByRule(11, RingWinding(a, q)), inB = Input::IsInsideByRule(11, RingWinding(b, q));
      EXPECT_EQ(FillIndex(*holder) == 1, inA && inB) << k << " at " << q.x << "," << q.y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 400);
  EXPECT_GT(offGrid, 0);
}

}  // namespace

namespace {

TEST(BoundaryStepTest, FourBoundariesRoundAPinwheelCentre) {
  // A centre square with four strips round it in a pinwheel: three chains meet at each of the
  // centre's corners, so its outer contour has four boundaries.
  Input::TStack stack;
  TSimpleElementAttribute a[5] = {TSimpleElementAttribute(true), TSimpleElementAttribute(true),
                                  TSimpleElementAttribute(true), TSimpleElementAttribute(true),
                                  TSimpleElementAttribute(true)};
  stack.GetRoot()->NewPathElement(&a[0], true)->AddRectangle(10, 20, 10, 20, true);
  stack.GetRoot()->NewPathElement(&a[1], true)->AddRectangle(0, 20, 0, 10, true);
  stack.GetRoot()->NewPathElement(&a[2], true)->AddRectangle(20, 30, 0, 20, true);
  stack.GetRoot()->NewPathElement(&a[3], true)->AddRectangle(10, 30, 20, 30, true);
  stack.GetRoot()->NewPathElement(&a[4], true)->AddRectangle(0, 10, 10, 30, true);
  TGraph g(stack);
  const TRegion centre = TPointLocator(*g.IntGraph()).Locate({15, 15});
  ASSERT_FALSE(centre.IsUniverse());
  EXPECT_EQ(centre.BoundaryCount(), 4);
  EXPECT_EQ(TContour(centre.Get()).BoundaryCount(), 4);
  EXPECT_EQ(centre.VertexCount(), 5);
  TRegionBoundaryIterator it(centre);
  TBoundary b;
  int facing = -1;
  ASSERT_TRUE(it.Next(b, &facing));
  const TChainSide start{b.Chain(), facing};
  TChainSide at = start;
  std::vector<const TIntCutChain*> seen;
  for (int k = 0; k < 4; ++k) {
    TChainSide next;
    ASSERT_TRUE(at.StepNext(next)) << k;
    EXPECT_EQ(RegionOf(next), centre) << k;
    EXPECT_EQ(next == start, k == 3) << k;
    TChainSide back;
    ASSERT_TRUE(next.StepPrevious(back));
    EXPECT_EQ(back, at);
    seen.push_back(next.chain);
    at = next;
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(start.Offset(4), start);
  EXPECT_EQ(start.Offset(-4), start);
  EXPECT_EQ(start.Offset(1), start.Offset(-3));
  // Round each corner of the centre three boundaries meet: the fan of one names the other two,
  // then itself.
  for (bool atEnd : {true, false}) {
    TVertexFanIterator fan(b, atEnd, 1);
    std::vector<const TIntCutChain*> order;
    TBoundary f;
    int side = -1;
    while (fan.Next(f, side) && order.size() < 10) order.push_back(f.Chain());
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), b.Chain());
    EXPECT_NE(order[0], order[1]);
  }
}

}  // namespace

namespace {

// Hand-made records of an open contour (as a sweep leaves one before it closes): chain A from
// (0, 0) to (10, 0), then chain B from (10, 0) to (10, 10), both walked on side 1, with no link
// before A or after B; and a chain Z without vertices hung on B's first vertex.
struct TOpenWalk {
  TRatContour root, open;
  TRatCutChain a, b, z;
  static void Ends(TRatCutChain& c, ADT::TIntPoint from, ADT::TIntPoint to) {
    c.flags |= 1u << 9;  // no input points: the two cut points are the vertices
    c.SetCutKind(2);
    c.cutPoints = 3;
    c.start = TExactPoint::FromInt(from);
    c.end = TExactPoint::FromInt(to);
  }
  TOpenWalk() {
    root.flags = 1;
    root.kind = TRatContour::kClosedOuter;
    open.kind = TRatContour::kOpenOuter;
    open.parent = &root;
    open.startChain = &a;
    open.startSide = 1;
    Ends(a, {0, 0}, {10, 0});
    Ends(b, {10, 0}, {10, 10});
    a.side[1].next = &b;
    a.side[1].flags = 1u;  // into B's side 1
    b.side[1].prev = &a;
    b.side[1].flags = 2u;  // from A's side 1
    z.side[0].next = &b;
    z.side[0].flags = 1u;  // z's side 0 leads into B's side 1, at B's first vertex
  }
};

TEST(OpenContourTest, WalkEndsAtTheMissingLinkAndSingleVerticesCount) {
  TOpenWalk w;
  const TContour k(&w.open);
  EXPECT_FALSE(k.IsParentless());
  EXPECT_EQ(Walk(k, true, true), (std::vector<ADT::TIntPoint>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(Walk(k, true, false), (std::vector<ADT::TIntPoint>{{0, 0}, {10, 0}}));  // the last one dropped
  EXPECT_EQ(Walk(k, false, true), (std::vector<ADT::TIntPoint>{{10, 0}, {10, 10}}));
  EXPECT_EQ(k.VertexCount(), 3);
  const TBox box = k.Box();
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxX, 10);
  EXPECT_EQ(box.maxY, 10);
  // The open start at (0, 0) counts once for points above and right of it; B's edge counts for
  // points right of it.
  EXPECT_EQ(k.Classify(ADT::TIntPoint{5, 5}), 1);
  EXPECT_EQ(k.Classify(ADT::TIntPoint{15, 5}), -1);
  EXPECT_EQ(k.Classify(ADT::TIntPoint{-5, 5}), -1);
  EXPECT_EQ(k.Classify(ADT::TIntPoint{10, 5}), 0);  // on B
  // A chain without vertices takes the vertex it is attached to.
  const TContour lone(&w.open);
  w.open.startChain = &w.z;
  w.open.startSide = 1;
  EXPECT_EQ(lone.Classify(ADT::TIntPoint{15, 5}), 1);  // (10, 0) is below and left
  EXPECT_EQ(lone.Classify(ADT::TIntPoint{5, 5}), -1);
  w.z.side[0].flags = 0;  // into B's side 0, at B's last vertex (10, 10)
  EXPECT_EQ(lone.Classify(ADT::TIntPoint{15, 5}), -1);
  EXPECT_EQ(lone.Classify(ADT::TIntPoint{15, 10}), 1);
  w.z.side[0].next = nullptr;
  EXPECT_EQ(lone.Classify(ADT::TIntPoint{15, 10}), -1);  // nothing to attach to: counts nothing
  // The segment walk of the open contour.
  w.open.startChain = &w.a;
  const auto sw = k.NewSegmentWalker();
  ADT::TIntPoint from, to;
  std::int32_t id = 0;
  bool same = false;
  std::vector<ADT::TIntPoint> ends;
  while (sw->Next(from, to, id, same) && ends.size() < 10) ends.push_back(to);
  EXPECT_EQ(ends, (std::vector<ADT::TIntPoint>{{10, 0}, {10, 10}}));
}

}  // namespace
