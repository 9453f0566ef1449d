// Rough clipper: the documented call streams, and on random closed contours the winding number
// at every sample point inside the box kept exactly (with and without the corner stack).
#include <ADT/RoughClipper.h>

#include <gtest/gtest.h>

#include "engine_recorder.h"

#include <random>
#include <vector>

using namespace ADT;
using adt_test::TIntRecorder;

namespace {

const TRoughClipper::TBox kBox{0, 100, 0, 100};

void Closed(TContourEngine& e, const std::vector<TIntPoint>& ring) {
  e.Start(false);
  e.MoveTo(ring[0]);
  for (std::size_t i = 1; i < ring.size(); ++i) e.LineTo(ring[i]);
  e.EndClose();
}

// Closed rings as drawn (each ring back to its first point at EndClose).
class TRings : public TIntContourEngine {
 public:
  using TIntContourEngine::CurveTo;
  using TIntContourEngine::LineTo;
  using TIntContourEngine::MoveTo;
  std::vector<std::vector<TIntPoint>> rings;
  void MoveTo(std::int32_t x, std::int32_t y) override { rings.push_back({{x, y}}); }
  void LineTo(std::int32_t x, std::int32_t y) override { rings.back().push_back({x, y}); }
  void CurveTo(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t x, std::int32_t y) override {
    rings.back().push_back({x, y});
  }
};

// Winding number, doubled coordinates of the sample so it never lies on a vertex row.
int Winding(const std::vector<std::vector<TIntPoint>>& rings, double px, double py) {
  int w = 0;
  for (const auto& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const TIntPoint& a = r[i];
      const TIntPoint& b = r[(i + 1) % r.size()];
      const double cross = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
      if (a.y <= py) {
        if (b.y > py && cross > 0) ++w;
      } else if (b.y <= py && cross < 0) {
        --w;
      }
    }
  }
  return w;
}

}  // namespace

TEST(RoughClipperTest, DocumentedStreams) {
  {
    TIntRecorder r;
    TRoughClipper c(&r, kBox, 4);
    Closed(c, {{10, 10}, {90, 10}, {90, 90}, {10, 90}});
    EXPECT_EQ(r.Text(), "S0 M(10,10) L(90,10) L(90,90) L(10,90) L(10,10) EC");
  }
  {
    TIntRecorder r;
    TRoughClipper c(&r, kBox, 4);
    Closed(c, {{1010, 10}, {1090, 10}, {1090, 90}, {1010, 90}});
    EXPECT_EQ(r.Text(), "");
  }
  {
    TIntRecorder r;
    TRoughClipper c(&r, kBox, 4);
    Closed(c, {{-50, -50}, {150, -50}, {150, 150}, {-50, 150}});
    EXPECT_EQ(r.Text(), "S0 M(100,0) L(100,100) L(0,100) L(0,0) EC");
  }
  {
    // A horizontal segment leaving the box is sent to its clamped end; an id before a segment
    // that stays beyond the box is dropped with it.
    TIntRecorder r;
    TRoughClipper c(&r, kBox, 4);
    c.Start(true);
    c.MoveTo(TIntPoint{50, 50});
    c.LineTo(TIntPoint{500, 50});
    c.SegmentId(7, true);
    c.LineTo(TIntPoint{500, 80});
    c.LineTo(TIntPoint{50, 80});
    c.EndOpen();
    EXPECT_EQ(r.Text(), "S1 M(50,50) L(100,50) L(100,80) L(50,80) EO");
  }
  {
    // An id before a segment sent as itself goes just before it.
    TIntRecorder r;
    TRoughClipper c(&r, kBox, 4);
    c.Start(true);
    c.MoveTo(TIntPoint{50, 50});
    c.SegmentId(9, true);
    c.LineTo(TIntPoint{60, 70});
    c.EndOpen();
    EXPECT_EQ(r.Text(), "S1 M(50,50) ID9^ L(60,70) EO");
  }
  {
    // Without a box everything is forwarded; with an empty box nothing.
    TIntRecorder r;
    TRoughClipper c(&r, static_cast<const TRoughClipper::TBox*>(nullptr), 4);
    Closed(c, {{1010, 10}, {1090, 10}, {1090, 90}});
    EXPECT_EQ(r.Text(), "S0 M(1010,10) L(1090,10) L(1090,90) EC");
    TIntRecorder e;
    TRoughClipper empty(&e, TRoughClipper::TBox{5, 4, 0, 10}, 4);
    Closed(empty, {{1, 1}, {2, 1}, {2, 2}});
    EXPECT_EQ(e.Text(), "");
  }
}

TEST(RoughClipperTest, CurvesAndTangents) {
  // A curve that reaches into the box goes whole, with its id; one whose points all lie beyond
  // one edge is dropped like a segment there, and tangents outside the box with it.
  TIntRecorder r;
  TRoughClipper c(&r, kBox, 4);
  c.Start(true);
  c.MoveTo(TIntPoint{50, 50});
  c.TangentTo(TIntPoint{1, 0});
  c.SegmentId(3, false);
  c.CurveTo(TIntPoint{200, 60}, TIntPoint{200, 70}, TIntPoint{50, 80});
  c.LineTo(TIntPoint{300, 80});
  c.TangentTo(TIntPoint{0, 1});
  c.SegmentId(4, true);
  c.CurveTo(TIntPoint{300, 10}, TIntPoint{400, 20}, TIntPoint{300, 30});
  c.EndOpen();
  EXPECT_EQ(r.Text(), "S1 M(50,50) T(1,0) ID3v C(200,60)(200,70)(50,80) L(100,80) EO");
}

TEST(RoughClipperTest, WindingInsideTheBoxIsKept) {
  std::mt19937 rng(175);
  std::uniform_int_distribution<int> coord(-400, 500);
  std::uniform_int_distribution<int> near(-30, 130);
  int covered = 0, reduced = 0;
  for (int k = 0; k < 400; ++k) {
    std::vector<TIntPoint> ring;
    const int n = 3 + k % 9;
    for (int i = 0; i < n; ++i) {
      // Mostly far points, some near or inside the box, and axis-parallel runs now and then.
      TIntPoint p = k % 3 == 0 ? TIntPoint{near(rng), near(rng)} : TIntPoint{coord(rng), coord(rng)};
      if (i > 0 && rng() % 4 == 0) p.y = ring.back().y;
      ring.push_back(p);
    }
    for (const std::int32_t capacity : {4, 0, 1, 16}) {
      TRings in, out;
      Closed(in, ring);
      TRoughClipper c(&out, kBox, capacity);
      Closed(c, ring);
      std::size_t inPoints = 0, outPoints = 0;
      for (const auto& r : in.rings) inPoints += r.size();
      for (const auto& r : out.rings) outPoints += r.size();
      reduced += outPoints < inPoints ? 1 : 0;
      for (const auto& r : out.rings) {
        for (const TIntPoint& p : r) {
          // The output stays near the box: its own points inside it or the input's points.
          const bool inside = p.x >= 0 && p.x <= 100 && p.y >= 0 && p.y <= 100;
          bool input = false;
          for (const TIntPoint& q : ring) input = input || q == p;
          ASSERT_TRUE(inside || input) << k;
        }
      }
      for (int sx = 1; sx < 100; sx += 7) {
        for (int sy = 1; sy < 100; sy += 7) {
          const double x = sx + 0.25, y = sy + 0.375;
          covered += Winding(in.rings, x, y) != 0 ? 1 : 0;
          ASSERT_EQ(Winding(out.rings, x, y), Winding(in.rings, x, y))
              << "case " << k << " capacity " << capacity << " at " << x << "," << y;
        }
      }
    }
  }
  EXPECT_GT(covered, 10000);
  EXPECT_GT(reduced, 400);
}
