// Path reduction: dense pieces (sampled cubics, a wave, an ellipse in pieces) are fitted with
// every input point within the tolerance by few segments; the edge cases of lines, two-point
// pieces, corners between pieces, collapsed pieces and closing corners.
#include "geometry/reduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "containers/egenlist.h"
#include "geometry/fsegment.h"
#include "geometry/kglue.h"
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

// The builder's output is an element list of curve segments, one record behind: a corner where
// two pieces meet is the one exact point where the records meet, with mark 0 on both sides;
// every other point carries mark 2; the close marks the list circular and gives the first
// record's start the closing corner.
TEST_F(Reduce, TheOutputIsAListOfCurveSegmentsWithTheirMarks) {
  EXPECT_EQ(REDUCE_output(), nullptr);
  REDUCE_begin();
  REDUCE_add_piece({{0, 0}, {5, 0.001}, {10, 0}}, {1, 0}, {1, 0});
  REDUCE_add_piece({{10, 0}, {10, 5}, {10, 10}}, {0, 1}, {0, 1});
  REDUCE_add_piece({{10, 10}, {5, 5}, {0, 0}}, {-1, -1}, {-1, -1});
  const ELIST* list = REDUCE_output();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->element_size, sizeof(FSEGMENT));
  ASSERT_EQ(list->count, 2);  // the third record is held back
  const FSEGMENT* s0 = static_cast<const FSEGMENT*>(ELIST_element(list->first));
  const FSEGMENT* s1 = static_cast<const FSEGMENT*>(ELIST_element(list->last));
  EXPECT_EQ(FSEG_kind(s0), FSEG_LINE);
  EXPECT_EQ(FSEG_start_mark(s0), 2);
  EXPECT_EQ(FSEG_end_mark(s0), 0);
  EXPECT_EQ(FSEG_start_mark(s1), 0);
  EXPECT_EQ(FSEG_end_mark(s1), 0);
  EXPECT_EQ(FSEG_end_point(s0).x, s1->p[0].x);
  EXPECT_EQ(FSEG_end_point(s0).y, s1->p[0].y);
  EXPECT_EQ(list->circular, 0);
  REDUCE_close();
  EXPECT_EQ(list->circular, 1);
  EXPECT_EQ(FSEG_start_mark(s0), 0);
  OBJ* c = REDUCE_result();
  EXPECT_EQ(REDUCE_output(), nullptr);
  EXPECT_EQ(CNT_is_closed(c), 1);
  EXPECT_EQ(Segments(c).size(), 3u);
  OBJ_delete(&c);
  // Pieces that meet smoothly keep mark 2 where they meet.
  REDUCE_begin();
  REDUCE_add_piece({{0, 0}, {10, 0}}, {1, 0}, {1, 0});
  REDUCE_add_piece({{10, 0}, {20, 0.0}}, {1, 0}, {1, 0});
  REDUCE_add_piece({{20, 0}, {30, 0.0}}, {1, 0}, {1, 0});
  list = REDUCE_output();
  ASSERT_EQ(list->count, 2);
  for (const ELIST_cell* cell = list->first; cell; cell = cell->next) {
    const FSEGMENT* s = static_cast<const FSEGMENT*>(ELIST_element(const_cast<ELIST_cell*>(cell)));
    EXPECT_EQ(FSEG_start_mark(s), 2);
    EXPECT_EQ(FSEG_end_mark(s), 2);
  }
  c = REDUCE_result();
  EXPECT_EQ(Segments(c).size(), 3u);
  EXPECT_EQ(CNT_is_closed(c), 0);
  OBJ_delete(&c);
  // Nothing produced, then closed: an empty contour, not a stale record, and not closed.
  REDUCE_begin();
  REDUCE_add_piece({{1, 1}, {1.002, 1.001}, {1, 1}}, {1, 0}, {0, 1});
  REDUCE_close();
  c = REDUCE_result();
  EXPECT_EQ(CNT_is_empty(c), 1);
  EXPECT_EQ(CNT_is_closed(c), 0);
  OBJ_delete(&c);
}

// A piece given as an element list of points is the same piece; a list of other elements is
// refused (4297) and the builder goes on.
TEST_F(Reduce, PiecesFromPointListsAreTheSamePieces) {
  Pts pts;
  for (int i = 0; i <= 300; ++i) pts.push_back({i * 0.05, 3 * std::sin(i * 0.03)});
  const LWQ_TPoint a{pts[1].x - pts[0].x, pts[1].y - pts[0].y};
  const LWQ_TPoint b{pts[300].x - pts[299].x, pts[300].y - pts[299].y};
  OBJ* fromVector = One(pts, a, b);
  ELIST* points = EL_new_points();
  for (const LWQ_TPoint& p : pts) {
    const EL_POINT e{p.x, p.y};
    EL_append(points, &e);
  }
  ELIST* doubles = ELIST_new_double();
  ELIST_add_double(doubles, 1.0);
  REDUCE_begin();
  EXPECT_EQ(RaisedCode([&] { REDUCE_add_piece(doubles, a, b); }), 4297);
  REDUCE_add_piece(points, a, b);
  OBJ* fromList = REDUCE_result();
  const std::vector<Seg> x = Segments(fromVector), y = Segments(fromList);
  ASSERT_EQ(x.size(), y.size());
  ASSERT_GT(x.size(), 1u);
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i].kind, y[i].kind) << i;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(x[i].p[k].x, y[i].p[k].x) << i;
      EXPECT_EQ(x[i].p[k].y, y[i].p[k].y) << i;
    }
  }
  ELIST_delete(&doubles);
  ELIST_destroy(&points);
  OBJ_delete(&fromVector);
  OBJ_delete(&fromList);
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

namespace {
REDUCE_PIECE ChordPiece(const Pts& pts) {
  REDUCE_PIECE piece{pts, std::vector<double>(pts.size(), 0.0)};
  for (std::size_t k = 1; k < pts.size(); ++k)
    piece.parameters[k] = piece.parameters[k - 1] + std::hypot(pts[k].x - pts[k - 1].x, pts[k].y - pts[k - 1].y);
  return piece;
}
LWQ_TPoint Unit(LWQ_TPoint v) {
  const double l = std::hypot(v.x, v.y);
  return {v.x / l, v.y / l};
}
}  // namespace

// The cubic fit on its own: samples of a cubic give back its handle fractions; a tangent
// intersection behind an end, or points no one cubic holds, fail with the point to split at
// (the middle one when nothing came within the tolerance). The caller's parameters are the
// fit's to move.
TEST_F(Reduce, CubicFitGivesHandlesOrTheSplitPoint) {
  // A quarter circle's cubic (nearly constant speed, so its chord-length parameters are nearly
  // its own): tangents meet at (10, 10), handles at 0.5523 of the way there.
  const double h = 0.5522847498 * 10;
  const LWQ_TPoint ctl[4] = {{10, 0}, {10, h}, {h, 10}, {0, 10}};
  Pts pts;
  for (int i = 0; i <= 200; ++i) pts.push_back(CubicAt(ctl, i / 200.0));
  REDUCE_PIECE piece = ChordPiece(pts);
  const int last = static_cast<int>(pts.size()) - 1;
  const LWQ_TPoint t1{0, 1}, t2{-1, 0}, c{10, 10};
  std::vector<double> par = piece.parameters;
  double f1 = -1, f2 = -1;
  int split = -2;
  ASSERT_EQ(REDUCE_fit_cubic(piece, par, 0, last, t1, t2, c, 3.4028234663852886e38, &f1, &f2, &split), 1);
  EXPECT_EQ(split, -1);
  EXPECT_NEAR(f1, 0.5523, 0.005);
  EXPECT_NEAR(f2, 0.5523, 0.005);
  EXPECT_EQ(par.front(), piece.parameters.front());  // the ends keep their parameters
  EXPECT_EQ(par.back(), piece.parameters.back());
  // The tangents' intersection behind the start: the middle point ((n + 1) / 2-th of the range).
  par = piece.parameters;
  EXPECT_EQ(REDUCE_fit_cubic(piece, par, 0, last, {-t1.x, -t1.y}, t2, c, 3.4028234663852886e38, &f1, &f2, &split), 0);
  EXPECT_EQ(split, (last + 2) / 2 - 1);
  // A quarter circle with a bump under a tight tolerance: no cubic between these tangents holds
  // it, and the fit fails at the middle point.
  Pts bumped;
  for (int i = 0; i <= 400; ++i) {
    const double t = i / 400.0, a = t * kPi / 2, r = 10 + 0.5 * std::exp(-std::pow((t - 0.5) / 0.05, 2));
    bumped.push_back({r * std::cos(a), r * std::sin(a)});
  }
  REDUCE_PIECE s = ChordPiece(bumped);
  REDUCE_set_tolerance(0.001);
  par = s.parameters;
  EXPECT_EQ(REDUCE_fit_cubic(s, par, 0, 400, {0, 1}, {-1, 0}, {10, 10}, 3.4028234663852886e38, &f1, &f2, &split), 0);
  EXPECT_EQ(split, 200);
  // Out of the piece: 4297.
  EXPECT_EQ(RaisedCode([&] { REDUCE_fit_cubic(s, par, 0, 401, t1, t2, c, 1, &f1, &f2, &split); }), 4297);
}

// The recursive fit over dense paths: every input point lies within the tolerance of the
// records it produces; without a builder it raises 4297.
TEST_F(Reduce, RecursiveFitHoldsEveryPointWithinTheTolerance) {
  EXPECT_EQ(RaisedCode([] { REDUCE_fit(REDUCE_PIECE{{{0, 0}, {1, 1}}, {0, 1.5}}, 0, 1, {1, 0}, {0, 1}, 1); }), 4297);
  struct Case {
    const char* name;
    double tolerance;
    std::function<LWQ_TPoint(double)> at;  // over [0, 1]
    int points;
  } cases[] = {
      {"half ellipse", 0.01,
       [](double t) {
         return LWQ_TPoint{20 * std::cos(kPi * t), 7 * std::sin(kPi * t)};
       },
       800},
      {"double wave", 0.005,
       [](double t) {
         return LWQ_TPoint{30 * t, 2 * std::sin(4 * kPi * t)};
       },
       1500},
      {"spiral", 0.02,
       [](double t) {
         const double a = 3 * kPi * t, r = 1 + 3 * t;
         return LWQ_TPoint{r * std::cos(a), r * std::sin(a)};
       },
       1200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    REDUCE_set_tolerance(k.tolerance);
    Pts pts;
    for (int i = 0; i <= k.points; ++i) pts.push_back(k.at(double(i) / k.points));
    const REDUCE_PIECE piece = ChordPiece(pts);
    const int last = k.points;
    REDUCE_begin();
    REDUCE_fit(piece, 0, last, Unit({pts[1].x - pts[0].x, pts[1].y - pts[0].y}),
               Unit({pts[last].x - pts[last - 1].x, pts[last].y - pts[last - 1].y}), 3.4028234663852886e38);
    OBJ* c = REDUCE_result();
    const std::vector<Seg> s = Segments(c);
    EXPECT_GT(s.size(), 1u);
    EXPECT_LT(s.size() * 20, pts.size());
    const Pts line = Polyline(c);
    double worst = 0;
    for (const LWQ_TPoint& p : pts) worst = std::max(worst, Distance(p, line));
    EXPECT_LE(worst, k.tolerance * 1.05 + 1e-4);
    OBJ_delete(&c);
  }
}
