// Path reduction: dense pieces (sampled cubics, a wave, an ellipse in pieces) are fitted with
// every input point within the tolerance by few segments; the edge cases of lines, two-point
// pieces, corners between pieces, collapsed pieces and closing corners.
#include "geometry/reduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel_test_util.h"
#include "model/superclass.h"
#include "tools/contour.h"

namespace {

using Pts = std::vector<LWQ_TPoint>;
constexpr double kPi = 3.14159265358979323846;

struct Seg {
  int kind;  // 1 line, 3 cubic
  LWQ_TPoint p[4];
  int start_type, end_type;
};

std::vector<Seg> Segments(OBJ* c) {
  std::vector<Seg> v;
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, c);
  while (CNT_seg_iter_next(&it, &s)) {
    Seg g{s.kind, {}, s.start_type, s.end_type};
    for (int i = 0; i < (s.kind == 3 ? 4 : 2); ++i) g.p[i] = {s.p[i].x, s.p[i].y};
    if (s.kind != 3) g.p[3] = g.p[1];
    v.push_back(g);
  }
  return v;
}

// The result flattened finely.
Pts Polyline(OBJ* c) {
  Pts out;
  for (const Seg& s : Segments(c)) {
    if (out.empty()) out.push_back(s.p[0]);
    if (s.kind == 3) {
      const float f[8] = {float(s.p[0].x), float(s.p[0].y), float(s.p[1].x), float(s.p[1].y),
                          float(s.p[2].x), float(s.p[2].y), float(s.p[3].x), float(s.p[3].y)};
      LWQ_BezierFlatten(
          f,
          [](float x, float y, void* d) {
            static_cast<Pts*>(d)->push_back({x, y});
          },
          &out, 0.00005);
    } else {
      out.push_back(s.p[3]);
    }
  }
  return out;
}

double Distance(LWQ_TPoint p, const Pts& line) {
  double best = 1e300;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const LWQ_TPoint a = line[i], b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
    double t = l > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
  }
  if (line.size() == 1) best = std::hypot(line[0].x - p.x, line[0].y - p.y);
  return best;
}

LWQ_TPoint CubicAt(const LWQ_TPoint c[4], double t) {
  const double s = 1 - t;
  return {s * s * s * c[0].x + 3 * s * s * t * c[1].x + 3 * s * t * t * c[2].x + t * t * t * c[3].x,
          s * s * s * c[0].y + 3 * s * s * t * c[1].y + 3 * s * t * t * c[2].y + t * t * t * c[3].y};
}

class Reduce : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    REDUCE_defaults();
  }
};

OBJ* One(const Pts& p, LWQ_TPoint a, LWQ_TPoint b, bool close = false) {
  REDUCE_begin();
  REDUCE_add_piece(p, a, b);
  if (close) REDUCE_close();
  return REDUCE_result();
}

}  // namespace

TEST_F(Reduce, Tolerance) {
  EXPECT_DOUBLE_EQ(REDUCE_set_tolerance(0.05), 0.0025);
  EXPECT_DOUBLE_EQ(REDUCE_tolerance(), 0.05);
  REDUCE_defaults();
  EXPECT_DOUBLE_EQ(REDUCE_tolerance(), 0.01);
  EXPECT_EQ(REDUCE_result(), nullptr);  // no builder
}

TEST_F(Reduce, TwoPointPiecesAndStraightPieces) {
  // Tangents along the chord: a line.
  OBJ* c = One({{0, 0}, {10, 0}}, {1, 0}, {1, 0});
  std::vector<Seg> s = Segments(c);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].kind, 1);
  OBJ_delete(&c);
  // Tangents meeting off the chord at (5, 5): handles at 2/3 of the way there.
  c = One({{0, 0}, {10, 0}}, {1, 1}, {1, -1});
  s = Segments(c);
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].kind, 3);
  EXPECT_NEAR(s[0].p[1].x, 10.0 / 3, 1e-4);
  EXPECT_NEAR(s[0].p[1].y, 10.0 / 3, 1e-4);
  EXPECT_NEAR(s[0].p[2].x, 10 - 10.0 / 3, 1e-4);
  EXPECT_NEAR(s[0].p[2].y, 10.0 / 3, 1e-4);
  OBJ_delete(&c);
  // Many points within the tolerance of the chord: one line however many there are.
  Pts many;
  for (int i = 0; i <= 500; ++i) many.push_back({i * 0.02, 0.004 * std::sin(i * 0.7)});
  c = One(many, {1, 0}, {1, 0});
  s = Segments(c);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].kind, 1);
  EXPECT_FLOAT_EQ(float(s[0].p[3].x), 10.0f);
  OBJ_delete(&c);
  // All points within the tolerance of the first, first and last the same: nothing but a
  // pending vertex, an empty contour.
  c = One({{1, 1}, {1.004, 1.003}, {0.998, 1.002}, {1, 1}}, {1, 0}, {0, 1});
  EXPECT_EQ(CNT_is_empty(c), 1);
  OBJ_delete(&c);
}

TEST_F(Reduce, CornersBetweenPiecesAndAtTheClose) {
  // Two pieces meeting at (10, 0) with different tangents share one exact corner vertex.
  REDUCE_begin();
  REDUCE_add_piece({{0, 0}, {5, 0.001}, {10, 0}}, {1, 0}, {1, 0});
  REDUCE_add_piece({{10, 0}, {10, 5}, {10, 10}}, {0, 1}, {0, 1});
  REDUCE_add_piece({{10, 10}, {5, 5}, {0, 0}}, {-1, -1}, {-1, -1});
  REDUCE_close();
  OBJ* c = REDUCE_result();
  std::vector<Seg> s = Segments(c);
  EXPECT_EQ(CNT_is_closed(c), 1);
  ASSERT_EQ(s.size(), 3u);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Seg& next = s[(i + 1) % s.size()];
    EXPECT_EQ(s[i].p[3].x, next.p[0].x);
    EXPECT_EQ(s[i].p[3].y, next.p[0].y);
    EXPECT_EQ(s[i].end_type, 1) << i;  // every vertex a corner, the closing one too
  }
  OBJ_delete(&c);
  // Opposite tangents count as smooth: no corner where the pieces meet.
  REDUCE_begin();
  REDUCE_add_piece({{0, 0}, {10, 0}}, {1, 0}, {1, 0});
  REDUCE_add_piece({{10, 0}, {0, 0.0}}, {-1, 0}, {-1, 0});
  c = REDUCE_result();
  s = Segments(c);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].end_type, 0);
  OBJ_delete(&c);
}

TEST_F(Reduce, DenseCubicGivesOneCurve) {
  // A quarter circle's cubic runs at nearly constant speed, so samples at even parameter steps
  // have nearly their chord-length parameters: one curve, through every sample.
  const double h = 0.5522847498 * 10;
  const LWQ_TPoint ctl[4] = {{10, 0}, {10, h}, {h, 10}, {0, 10}};
  Pts pts;
  for (int i = 0; i <= 400; ++i) pts.push_back(CubicAt(ctl, i / 400.0));
  OBJ* c = One(pts, {0, 1}, {-1, 0});
  const std::vector<Seg> s = Segments(c);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].kind, 3);
  EXPECT_NEAR(s[0].p[1].y, h, 0.05);
  EXPECT_NEAR(s[0].p[2].x, h, 0.05);
  const Pts line = Polyline(c);
  for (const LWQ_TPoint& p : pts) EXPECT_LE(Distance(p, line), 0.01 + 1e-4);
  OBJ_delete(&c);
}

// Dense paths of several shapes and tolerances: every input point lies within the tolerance of
// the result, with far fewer segments than points.
TEST_F(Reduce, DensePathsFittedWithinTheTolerance) {
  struct Case {
    const char* name;
    double tolerance;
    std::vector<Pts> pieces;
    bool closed;
  };
  // A wave in one piece; an ellipse in four quarter pieces; a spiral in eight pieces.
  Pts wave;
  for (int i = 0; i <= 2000; ++i) wave.push_back({i * 0.01, 2 * std::sin(i * 0.01)});
  std::vector<Pts> ellipse(4), spiral(8);
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i <= 300; ++i) {
      const double t = (q + i / 300.0) * kPi / 2;
      ellipse[q].push_back({30 * std::cos(t), 12 * std::sin(t)});
    }
  for (int q = 0; q < 8; ++q)
    for (int i = 0; i <= 200; ++i) {
      const double t = (q + i / 200.0) * kPi / 2, r = 2 + t;
      spiral[q].push_back({r * std::cos(t), r * std::sin(t)});
    }
  const std::vector<Case> cases{{"wave", 0.01, {wave}, false},
                                {"wave coarse", 0.1, {wave}, false},
                                {"ellipse", 0.01, ellipse, true},
                                {"ellipse fine", 0.001, ellipse, true},
                                {"spiral", 0.02, spiral, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    REDUCE_set_tolerance(k.tolerance);
    REDUCE_begin();
    std::size_t points = 0;
    for (const Pts& p : k.pieces) {
      const LWQ_TPoint a{p[1].x - p[0].x, p[1].y - p[0].y};
      const LWQ_TPoint b{p.back().x - p[p.size() - 2].x, p.back().y - p[p.size() - 2].y};
      REDUCE_add_piece(p, a, b);
      points += p.size();
    }
    if (k.closed) REDUCE_close();
    OBJ* c = REDUCE_result();
    EXPECT_EQ(CNT_is_closed(c), k.closed ? 1 : 0);
    const std::vector<Seg> s = Segments(c);
    EXPECT_LT(s.size() * 10, points);
    const Pts line = Polyline(c);
    double worst = 0;
    for (const Pts& p : k.pieces)
      for (const LWQ_TPoint& q : p) worst = std::max(worst, Distance(q, line));
    EXPECT_LE(worst, k.tolerance * 1.05 + 1e-4);
    OBJ_delete(&c);
  }
}
