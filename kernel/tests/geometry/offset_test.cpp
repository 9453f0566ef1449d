// Path offsets against Clipper: seeded stars, polygons with inner corners and curved contours
// offset with round, miter and bevel joins, out and in, give the area and boundary (Hausdorff
// distance) of Clipper's offset of the same paths within the offset tolerance; the normalised
// result does not overlap itself (its even-odd and non-zero areas agree). Also the box offset,
// the repair's cases, bad input and cancels.
#include "geometry/offset.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"
#include "geometry/cnotools.h"
#include "kernel_test_util.h"
#include "model/bxo.h"
#include "model/cntobj.h"
#include "model/superclass.h"
#include "tools/contour.h"

#if defined(QX_HAVE_CLIPPER)
#include <clipper.hpp>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

using Poly = std::vector<LWQ_TPoint>;

OBJ* Contour(const Poly& pts, bool closed = true) {
  OBJ* c = CNT_new_vector(static_cast<int>(pts.size()));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const LWQ_FPoint p{static_cast<float>(pts[i].x), static_cast<float>(pts[i].y)};
    if (i == 0)
      CNT_moveto(c, p);
    else
      CNT_lineto(c, p);
  }
  if (closed) CNT_set_closed(c);
  return c;
}

OBJ* Object(const std::vector<Poly>& polys) {
  OBJ* o = CNTOBJ_new();
  for (const Poly& p : polys) CNTOBJ_append_contour(o, Contour(p));
  return o;
}

// A star of n points, radii alternating between r1 and r2 with a seeded jitter, counter-clockwise.
Poly Star(int n, double r1, double r2, unsigned seed, double cx = 0, double cy = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(0.9, 1.1);
  Poly p;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = kPi * i / n, r = (i % 2 ? r2 : r1) * jitter(rng);
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

Poly Ellipse(int n, double a, double b) {
  Poly p;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    p.push_back({a * std::cos(t), b * std::sin(t)});
  }
  return p;
}

// The kernel error code fn raised in either form (the offset works under exception mode 0,
// whose raises are system-level exceptions), or 0.
int AnyRaise(const std::function<void()>& fn) {
  try {
    return RaisedCode(fn);
  } catch (const LWQ_TSystemException& e) {
    return e.code;
  }
}

Poly Reverse(Poly p) { return Poly(p.rbegin(), p.rend()); }

// The boundary of a contour object as polygons (curves flattened within 0.0005).
std::vector<Poly> Flatten(OBJ* object) {
  std::vector<Poly> out;
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    Poly p;
    CNT_SEG_ITER si;
    CNT_SEGMENT s;
    CNT_seg_iter_init(&si, c);
    bool first = true;
    while (CNT_seg_iter_next(&si, &s)) {
      if (first) p.push_back({s.p[0].x, s.p[0].y});
      first = false;
      if (s.kind == 3) {
        const float pts[8] = {s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y};
        LWQ_BezierFlatten(
            pts,
            [](float x, float y, void* d) {
              static_cast<Poly*>(d)->push_back({x, y});
            },
            &p, 0.0005);
      } else {
        p.push_back({s.p[1].x, s.p[1].y});
      }
    }
    if (p.size() > 2) out.push_back(p);
  }
  return out;
}

double Area(const std::vector<Poly>& ps) {
  double s = 0;
  for (const Poly& p : ps)
    for (std::size_t i = 0; i < p.size(); ++i) {
      const LWQ_TPoint a = p[i], b = p[(i + 1) % p.size()];
      s += a.x * b.y - a.y * b.x;
    }
  return s / 2;
}

double Perimeter(const std::vector<Poly>& ps) {
  double s = 0;
  for (const Poly& p : ps)
    for (std::size_t i = 0; i < p.size(); ++i)
      s += std::hypot(p[(i + 1) % p.size()].x - p[i].x, p[(i + 1) % p.size()].y - p[i].y);
  return s;
}

double SegDistance(LWQ_TPoint p, LWQ_TPoint a, LWQ_TPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
  double t = l > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// The one-sided distance from the vertices of a (densified to steps of 0.05) to the edges of b.
double Directed(const std::vector<Poly>& a, const std::vector<Poly>& b) {
  double worst = 0;
  for (const Poly& p : a)
    for (std::size_t i = 0; i < p.size(); ++i) {
      const LWQ_TPoint u = p[i], v = p[(i + 1) % p.size()];
      const int steps = std::max(1, static_cast<int>(std::hypot(v.x - u.x, v.y - u.y) / 0.05));
      for (int k = 0; k < steps; ++k) {
        const LWQ_TPoint q{u.x + (v.x - u.x) * k / steps, u.y + (v.y - u.y) * k / steps};
        double best = 1e300;
        for (const Poly& r : b)
          for (std::size_t j = 0; j < r.size() && best > 0; ++j)
            best = std::min(best, SegDistance(q, r[j], r[(j + 1) % r.size()]));
        worst = std::max(worst, best);
      }
    }
  return worst;
}

double Hausdorff(const std::vector<Poly>& a, const std::vector<Poly>& b) {
  return std::max(Directed(a, b), Directed(b, a));
}

class Offset : public KernelTest {
 protected:
  void SetUp() override {
    KERNEL_setup_classes();
    OFFSET_set_joins(OFFSET_JOIN_ROUND, 4);
  }
  void TearDown() override { OFFSET_set_joins(OFFSET_JOIN_ROUND, 4); }
};

#if defined(QX_HAVE_CLIPPER)
constexpr double kScale = 1e4;

ClipperLib::Paths ToClipper(const std::vector<Poly>& ps) {
  ClipperLib::Paths out;
  for (const Poly& p : ps) {
    ClipperLib::Path q;
    for (const LWQ_TPoint& v : p) q.push_back({std::llround(v.x * kScale), std::llround(v.y * kScale)});
    out.push_back(q);
  }
  return out;
}

std::vector<Poly> FromClipper(const ClipperLib::Paths& ps) {
  std::vector<Poly> out;
  for (const ClipperLib::Path& p : ps) {
    Poly q;
    for (const ClipperLib::IntPoint& v : p) q.push_back({v.X / kScale, v.Y / kScale});
    out.push_back(q);
  }
  return out;
}

// The area our result covers under its fill rule, as Clipper's union of its flattened contours
// (disjoint, outer contours counter-clockwise), so that the signed areas add up.
std::vector<Poly> Covered(OBJ* result) {
  static const ClipperLib::PolyFillType rules[] = {ClipperLib::pftEvenOdd, ClipperLib::pftNonZero,
                                                   ClipperLib::pftPositive, ClipperLib::pftNegative};
  const ClipperLib::PolyFillType rule = rules[CNTOBJ_of(result)->fill_rule & 3];
  ClipperLib::Clipper c;
  c.AddPaths(ToClipper(Flatten(result)), ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctUnion, out, rule, rule);
  return FromClipper(out);
}

std::vector<Poly> ClipperOffset(const std::vector<Poly>& src, double d, ClipperLib::JoinType join, double limit,
                                double tolerance) {
  ClipperLib::ClipperOffset o(limit, tolerance * kScale);
  o.AddPaths(ToClipper(src), join, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  o.Execute(out, d * kScale);
  return FromClipper(out);
}

struct Case {
  const char* name;
  std::vector<Poly> src;
  double d;
  int join;
  double miter;
  bool bevelled = false;  // a miter join whose corners all exceed the limit: bevels
};

void ExpectLikeClipper(const Case& k, double tolerance) {
  SCOPED_TRACE(k.name);
  OFFSET_set_joins(k.join, k.miter);
  OBJ* o = Object(k.src);
  OBJ* r = OFFSET_object(o, k.d, tolerance);
  ASSERT_NE(r, nullptr);
  const std::vector<Poly> ours = Covered(r);
  {
    // Normalised: no contour overlaps another, so every fill rule covers the same area.
    ClipperLib::Clipper c;
    c.AddPaths(ToClipper(Flatten(r)), ClipperLib::ptSubject, true);
    ClipperLib::Paths nz;
    c.Execute(ClipperLib::ctUnion, nz, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    EXPECT_NEAR(Area(FromClipper(nz)), Area(ours), 1e-3 * (1 + std::fabs(Area(ours))));
  }
  std::vector<Poly> peer;
  if (k.join == OFFSET_JOIN_BEVEL || k.bevelled) {
    // Clipper has no bevel join: the bevel offset outward is the union of the polygon, every
    // edge swept along its outward normal and every convex corner's triangle.
    // Inward, the offset is the polygon less the union of the edges swept inward and the
    // triangles at its reflex corners.
    ClipperLib::Clipper c;
    std::vector<Poly> parts;
    if (k.d > 0) parts = k.src;
    for (const Poly& p : k.src)
      for (std::size_t i = 0; i < p.size(); ++i) {
        const LWQ_TPoint a = p[i], b = p[(i + 1) % p.size()], n = p[(i + 2) % p.size()];
        auto normal = [&](LWQ_TPoint u, LWQ_TPoint v) {
          const double l = std::hypot(v.x - u.x, v.y - u.y);
          return LWQ_TPoint{(v.y - u.y) / l * k.d, -(v.x - u.x) / l * k.d};
        };
        const LWQ_TPoint m = normal(a, b), m2 = normal(b, n);
        parts.push_back({a, {a.x + m.x, a.y + m.y}, {b.x + m.x, b.y + m.y}, b});
        parts.push_back({b, {b.x + m.x, b.y + m.y}, {b.x + m2.x, b.y + m2.y}});
      }
    ClipperLib::Paths swept = ToClipper(parts);
    for (ClipperLib::Path& q : swept)
      if (!ClipperLib::Orientation(q)) ClipperLib::ReversePath(q);
    c.AddPaths(swept, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (k.d < 0) {
      ClipperLib::Clipper diff;
      diff.AddPaths(ToClipper(k.src), ClipperLib::ptSubject, true);
      diff.AddPaths(out, ClipperLib::ptClip, true);
      diff.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    peer = FromClipper(out);
  } else {
    peer = ClipperOffset(k.src, k.d, k.join == OFFSET_JOIN_ROUND ? ClipperLib::jtRound : ClipperLib::jtMiter,
                         k.join == OFFSET_JOIN_MITER ? k.miter : 2, tolerance);
  }
  // Both follow the exact offset within about the tolerance (Clipper's chords lie inside its
  // arcs by up to the arc tolerance, a little more where it rounds an arc's step count down),
  // so they differ by a little more than twice that; against Clipper's offset with a fine arc
  // tolerance ours stays within the tolerance itself.
  const double slack = 2 / kScale + 0.0005;
  EXPECT_NEAR(Area(ours), Area(peer), Perimeter(peer) * (tolerance + slack));
  EXPECT_LE(Hausdorff(ours, peer), 2.5 * tolerance + slack);
  if (k.join == OFFSET_JOIN_ROUND) {
    const std::vector<Poly> fine = ClipperOffset(k.src, k.d, ClipperLib::jtRound, 2, 0.0002);
    EXPECT_LE(Hausdorff(ours, fine), tolerance + slack);
  }
  OBJ_delete(&r);
  OBJ_delete(&o);
}
#endif

}  // namespace

#if defined(QX_HAVE_CLIPPER)
TEST_F(Offset, SeededShapesLikeClipper) {
  const Poly square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Poly ell{{0, 0}, {12, 0}, {12, 4}, {4, 4}, {4, 12}, {0, 12}};  // one inner corner
  const Poly hexagon = Ellipse(6, 8, 8);
  const std::vector<Case> cases{
      {"square round out", {square}, 1.5, OFFSET_JOIN_ROUND, 4},
      {"square miter 4", {square}, 1.5, OFFSET_JOIN_MITER, 4},
      {"square bevel", {square}, 1.5, OFFSET_JOIN_BEVEL, 4},
      // The square's miter ratio sqrt 2 passes only limits above about 1.407.
      {"square miter 1.4 bevels", {square}, 1.5, OFFSET_JOIN_MITER, 1.4, true},
      {"square miter 1.42 stays sharp", {square}, 1.5, OFFSET_JOIN_MITER, 1.42},
      {"square round in", {square}, -2, OFFSET_JOIN_ROUND, 4},
      {"ell round out", {ell}, 1, OFFSET_JOIN_ROUND, 4},
      {"ell miter out", {ell}, 1, OFFSET_JOIN_MITER, 4},
      {"ell bevel out", {ell}, 1, OFFSET_JOIN_BEVEL, 4},
      {"ell round in", {ell}, -1, OFFSET_JOIN_ROUND, 4},
      {"hexagon miter in", {hexagon}, -1.5, OFFSET_JOIN_MITER, 4},
      {"star 7 round out", {Star(7, 10, 4, 1)}, 1, OFFSET_JOIN_ROUND, 4},
      {"star 7 round in", {Star(7, 10, 4, 2)}, -0.8, OFFSET_JOIN_ROUND, 4},
      {"star 12 round out", {Star(12, 20, 12, 3)}, 2, OFFSET_JOIN_ROUND, 4},
      {"star 5 bevel out", {Star(5, 10, 5, 4)}, 1, OFFSET_JOIN_BEVEL, 4},
      {"two stars overlapping", {Star(6, 10, 5, 5), Star(6, 10, 5, 6, 8, 3)}, 1.2, OFFSET_JOIN_ROUND, 4},
      {"ring (hole clockwise)", {Ellipse(40, 20, 14), Reverse(Ellipse(40, 10, 6))}, 1.5, OFFSET_JOIN_ROUND, 4},
      {"ring closing the hole", {Ellipse(40, 20, 14), Reverse(Ellipse(40, 3, 2))}, 2.5, OFFSET_JOIN_ROUND, 4},
  };
  for (const Case& k : cases) ExpectLikeClipper(k, 0.01);
}

// Shapes whose offset folds over itself at many inner corners: the comb's gaps close outward
// and its teeth vanish inward, the sawtooth's valleys fill. With round joins every gap the walk
// makes is cut away by the repair (none is left to bridge); with straight joins the corners of
// earlier cuts stop some searches and those gaps are bridged. Either way the normalised result
// is Clipper's offset.
TEST_F(Offset, LoopRemovalLikeClipper) {
  Poly comb{{0, 0}, {20, 0}, {20, 4}};
  for (int i = 4; i >= 0; --i) {
    comb.push_back({2.0 + 4 * i, 4});
    comb.push_back({2.0 + 4 * i, 10});
    comb.push_back({1.0 + 4 * i, 10});
    comb.push_back({1.0 + 4 * i, 4});
  }
  comb.push_back({0, 4});
  Poly saw{{0, 0}, {10, 0}, {10, 10}};
  for (int k = 10; k >= 1; --k) {
    saw.push_back({k - 0.5, 10.6});
    saw.push_back({k - 1.0, 10});
  }
  saw.pop_back();
  saw.push_back({0, 10});
  // A fine sawtooth: its valleys lie closer together than the distance, so neighbouring gaps
  // share their loops.
  Poly fine{{0, 0}, {6, 0}, {6, 10}};
  for (int k = 20; k >= 1; --k) {
    fine.push_back({0.3 * k - 0.15, 10.4});
    fine.push_back({0.3 * (k - 1), 10});
  }
  fine.pop_back();
  fine.push_back({0, 10});
  // A square with a slit narrower than twice the distance, and a sliver of a triangle.
  const Poly slit{{0, 0}, {10, 0}, {10, 10}, {5.2, 10}, {5.2, 3}, {4.8, 3}, {4.8, 10}, {0, 10}};
  const Poly sliver{{0, 0}, {20, 0.6}, {0, 1.2}};
  // A cross: four inner corners whose loops meet in the middle when offset inward far enough.
  const Poly cross{{4, 0}, {8, 0}, {8, 4}, {12, 4}, {12, 8}, {8, 8}, {8, 12}, {4, 12}, {4, 8}, {0, 8}, {0, 4}, {4, 4}};
  // A spiral arm: the offset's loops at its inner corners lie beside its own later edges.
  const Poly spiral{{0, 0}, {12, 0}, {12, 12}, {2, 12}, {2, 4},   {8, 4},  {8, 8},
                    {6, 8}, {6, 6},  {4, 6},   {4, 10}, {10, 10}, {10, 2}, {0, 2}};
  struct LoopCase {
    Case k;
    bool allCut;           // every gap the walk makes is cut away (none left to bridge)
    bool madeGaps = true;  // the walk (of the last retry) made gaps
  };
  const std::vector<LoopCase> cases{
      {{"comb out: the gaps between the teeth close", {comb}, 2, OFFSET_JOIN_ROUND, 4}, true},
      {{"comb out, miter joins", {comb}, 2, OFFSET_JOIN_MITER, 4}, false},
      {{"comb out, bevel joins", {comb}, 2, OFFSET_JOIN_BEVEL, 4}, false},
      {{"comb in: the teeth vanish", {comb}, -0.8, OFFSET_JOIN_ROUND, 4}, true},
      {{"comb in, miter joins", {comb}, -0.8, OFFSET_JOIN_MITER, 4}, false},
      {{"comb in, bevel joins", {comb}, -0.8, OFFSET_JOIN_BEVEL, 4}, false},
      {{"sawtooth out: the valleys fill", {saw}, 1.5, OFFSET_JOIN_ROUND, 4}, true},
      {{"sawtooth out, miter joins", {saw}, 1.5, OFFSET_JOIN_MITER, 10}, false},
      {{"sawtooth out, bevel joins", {saw}, 1.5, OFFSET_JOIN_BEVEL, 4}, false},
      {{"sawtooth in", {saw}, -1.5, OFFSET_JOIN_ROUND, 4}, true},
      {{"fine sawtooth out: adjacent gaps", {fine}, 1, OFFSET_JOIN_ROUND, 4}, true},
      {{"fine sawtooth out, miter joins", {fine}, 1, OFFSET_JOIN_MITER, 4}, false},
      {{"fine sawtooth out, bevel joins", {fine}, 1, OFFSET_JOIN_BEVEL, 4}, false},
      {{"fine sawtooth in", {fine}, -1, OFFSET_JOIN_ROUND, 4}, true},
      {{"slit out: the slit closes", {slit}, 0.5, OFFSET_JOIN_ROUND, 4}, true},
      {{"slit out, miter joins", {slit}, 0.5, OFFSET_JOIN_MITER, 4}, false, false},
      {{"slit out, bevel joins", {slit}, 0.5, OFFSET_JOIN_BEVEL, 4}, false},
      {{"slit in", {slit}, -1, OFFSET_JOIN_ROUND, 4}, true},
      {{"sliver out", {sliver}, 1, OFFSET_JOIN_ROUND, 4}, true, false},
      {{"sliver out, bevel joins", {sliver}, 1, OFFSET_JOIN_BEVEL, 4}, false, false},
      {{"sliver in: its tip goes", {sliver}, -0.3, OFFSET_JOIN_ROUND, 4}, true},
      {{"cross in: the loops meet", {cross}, -1.5, OFFSET_JOIN_ROUND, 4}, true},
      {{"cross in, miter joins", {cross}, -1.5, OFFSET_JOIN_MITER, 4}, false},
      {{"cross out", {cross}, 1.5, OFFSET_JOIN_ROUND, 4}, true},
      {{"spiral out", {spiral}, 0.6, OFFSET_JOIN_ROUND, 4}, true},
      {{"spiral out, miter joins", {spiral}, 0.6, OFFSET_JOIN_MITER, 4}, false},
      {{"spiral in", {spiral}, -0.6, OFFSET_JOIN_ROUND, 4}, true},
  };
  for (const LoopCase& lc : cases) {
    const Case& k = lc.k;
    SCOPED_TRACE(k.name);
    OFFSET_set_joins(k.join, k.miter);
    OBJ* c = Contour(k.src[0]);
    OBJ* r = OFFSET_contour(c, k.d, 0.01, 0);
    const OFFSET_STATS st = OFFSET_last_stats();
    if (lc.madeGaps) {
      EXPECT_GT(st.gaps_made, 0);
    }
    if (lc.allCut) {
      EXPECT_EQ(st.gaps_left, 0);
    }
    EXPECT_EQ(CNT_is_empty(r), 0);
    OBJ_delete(&r);
    OBJ_delete(&c);
    ExpectLikeClipper(k, 0.01);
  }
}

TEST_F(Offset, CurvesLikeClipper) {
  // A circle of four cubic quarter arcs offset out and in: the result follows the circle of
  // radius r + d; compared with Clipper's offset of the finely flattened circle.
  const double R = 10, h = 0.5522847498 * R;
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, {float(R), 0});
  CNT_curveto(c, {float(R), float(h)}, {float(h), float(R)}, {0, float(R)});
  CNT_curveto(c, {float(-h), float(R)}, {float(-R), float(h)}, {float(-R), 0});
  CNT_curveto(c, {float(-R), float(-h)}, {float(-h), float(-R)}, {0, float(-R)});
  CNT_curveto(c, {float(h), float(-R)}, {float(R), float(-h)}, {float(R), 0});
  CNT_close(c);
  OBJ* o = CNTOBJ_new();
  CNTOBJ_add_contour(o, c);
  for (double d : {2.0, -3.0, -9.5}) {
    SCOPED_TRACE(d);
    OBJ* r = OFFSET_object(o, d, 0.01);
    const std::vector<Poly> ours = Covered(r);
    const std::vector<Poly> peer = ClipperOffset(Flatten(o), d, ClipperLib::jtRound, 2, 0.01);
    EXPECT_NEAR(Area(ours), Area(peer), Perimeter(peer) * 0.02);
    EXPECT_LE(Hausdorff(ours, peer), 0.03);
    OBJ_delete(&r);
  }
  // Inward by more than the radius: nothing is left.
  OBJ* gone = OFFSET_object(o, -10.5, 0.01);
  EXPECT_EQ(CNTOBJ_contour_count(gone), 0);
  OBJ_delete(&gone);
  OBJ_delete(&o);
}
// The round joins of a polygon whose corners turn by a few degrees are circular arcs around
// the corners, not their chords: the outline matches Clipper's round offset made with an arc
// tolerance fine enough to follow the arcs (a chord would lie up to its sagitta, here about
// 0.004, inside them). Out and in, straight off the walk and normalised.
TEST_F(Offset, RoundJoinsOfSmallTurnsAreArcs) {
  const double tolerance = 0.01;
  for (const int n : {48, 64, 96}) {
    const Poly polygon = Ellipse(n, 10, 10);
    for (const double d : {2.0, 3.0, -2.0}) {
      SCOPED_TRACE(testing::Message() << n << "-gon, distance " << d);
      const std::vector<Poly> fine = ClipperOffset({polygon}, d, ClipperLib::jtRound, 2, 0.0001);
      OBJ* c = Contour(polygon);
      OBJ* walked = OFFSET_contour(c, d, tolerance, 0);
      OBJ* o = CNTOBJ_new();
      CNTOBJ_append_contour(o, c);
      OBJ* r = OFFSET_object(o, d, tolerance);
      OBJ* single = CNTOBJ_new();
      CNTOBJ_append_contour(single, walked);
      // Flattening within 0.0005 and Clipper's arc tolerance and grid bound the difference.
      EXPECT_LE(Hausdorff(Flatten(single), fine), 0.001);
      EXPECT_LE(Hausdorff(Covered(r), fine), 0.001);
      if (d > 0) {
        // Outward every corner gets one arc: the walk leaves as many curves as corners.
        int curves = 0;
        CNT_SEG_ITER si;
        CNT_SEGMENT s;
        CNT_seg_iter_init(&si, walked);
        while (CNT_seg_iter_next(&si, &s)) curves += s.kind == 3;
        EXPECT_EQ(curves, n);
      }
      OBJ_delete(&single);
      OBJ_delete(&r);
      OBJ_delete(&o);
    }
  }
}

// A dense polygon on a fine grid (an ellipse of 20 000 vertices rounded to thousandths, as
// imported outlines come) turns by a few hundredths of a radian at each corner, and the
// rounding makes thousands of its corners turn the other way by a little: outward, every one of
// those leaves a gap between two short offset edges beside the round joins' small arcs. The
// repair cuts every such loop away in the first walk (nothing is bridged, so no second try at
// smaller steps is made), and the outline covers what Clipper's covers.
TEST_F(Offset, DenseRoundedPolygonRepairsEveryGap) {
  Poly p;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    p.push_back({std::round(80000 * std::cos(t)) / 1000, std::round(50000 * std::sin(t)) / 1000});
  }
  OFFSET_set_joins(OFFSET_JOIN_ROUND, 4);
  OBJ* c = Contour(p);
  OBJ* walked = OFFSET_contour(c, 0.5, 0.01, 0);
  const OFFSET_STATS st = OFFSET_last_stats();
  EXPECT_GT(st.gaps_made, 1000);
  EXPECT_EQ(st.gaps_left, 0);
  OBJ* single = CNTOBJ_new();
  CNTOBJ_append_contour(single, walked);
  const std::vector<Poly> peer = ClipperOffset({p}, 0.5, ClipperLib::jtRound, 2, 0.001);
  EXPECT_NEAR(Area(Flatten(single)), Area(peer), Perimeter(peer) * 0.002);
  OBJ_delete(&single);
  OBJ_delete(&c);
}

// A smooth closed curve through the polygon's edge midpoints, each vertex the corner of one
// cubic (the quadratic spline of the polygon raised to cubics).
OBJ* Rounded(const Poly& p) {
  OBJ* c = CNT_new_curve();
  const std::size_t n = p.size();
  auto mid = [&](std::size_t i) {
    const LWQ_TPoint a = p[i % n], b = p[(i + 1) % n];
    return LWQ_TPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
  };
  auto f = [](LWQ_TPoint q) { return LWQ_FPoint{float(q.x), float(q.y)}; };
  CNT_moveto(c, f(mid(0)));
  for (std::size_t i = 0; i < n; ++i) {
    const LWQ_TPoint a = mid(i), b = mid(i + 1), k = p[(i + 1) % n];
    CNT_curveto(c, f({a.x + 2.0 / 3 * (k.x - a.x), a.y + 2.0 / 3 * (k.y - a.y)}),
                f({b.x + 2.0 / 3 * (k.x - b.x), b.y + 2.0 / 3 * (k.y - b.y)}), f(b));
  }
  CNT_close(c);
  return c;
}

// Curved contours whose offsets fold: the pieces curved more sharply than the distance become
// gaps without a corner point, and the repair cuts their loops away. Compared with Clipper's
// offset of the finely flattened source.
TEST_F(Offset, CurvedLoopsLikeClipper) {
  struct CurveCase {
    const char* name;
    Poly control;
    double d;
    int join;
  };
  const std::vector<CurveCase> cases{
      {"flat ellipse in past its end radius", Ellipse(8, 12, 3), -1.5, OFFSET_JOIN_ROUND},
      {"rounded star in", Star(6, 10, 4, 11), -1.2, OFFSET_JOIN_ROUND},
      {"rounded star out", Star(6, 10, 4, 12), 1.5, OFFSET_JOIN_ROUND},
      {"rounded star out, miter joins", Star(6, 10, 4, 12), 1.5, OFFSET_JOIN_MITER},
      {"rounded star out, bevel joins", Star(6, 10, 4, 12), 1.5, OFFSET_JOIN_BEVEL},
      {"rounded comb out",
       {{0, 0}, {20, 0}, {20, 6}, {15, 6}, {14, 2}, {13, 6}, {8, 6}, {7, 2}, {6, 6}, {0, 6}},
       1.2,
       OFFSET_JOIN_ROUND},
      {"rounded comb in",
       {{0, 0}, {20, 0}, {20, 6}, {15, 6}, {14, 2}, {13, 6}, {8, 6}, {7, 2}, {6, 6}, {0, 6}},
       -1.2,
       OFFSET_JOIN_ROUND},
      {"many-pointed rounded star in", Star(24, 10, 7, 13), -1, OFFSET_JOIN_ROUND},
      {"many-pointed rounded star out", Star(24, 10, 7, 14), 1, OFFSET_JOIN_ROUND},
  };
  for (const CurveCase& k : cases) {
    SCOPED_TRACE(k.name);
    OFFSET_set_joins(k.join, 4);
    OBJ* c = Rounded(k.control);
    OBJ* o = CNTOBJ_new();
    CNTOBJ_add_contour(o, c);
    OBJ* single = OFFSET_contour(c, k.d, 0.01, 0);
    EXPECT_EQ(OFFSET_last_stats().gaps_left, 0);  // every loop is cut away, nothing bridged
    EXPECT_EQ(CNT_is_empty(single), 0);
    OBJ_delete(&single);
    OBJ* r = OFFSET_object(o, k.d, 0.01);
    const std::vector<Poly> ours = Covered(r);
    const std::vector<Poly> peer = ClipperOffset(
        Flatten(o), k.d, k.join == OFFSET_JOIN_ROUND ? ClipperLib::jtRound : ClipperLib::jtMiter, 4, 0.01);
    EXPECT_NEAR(Area(ours), Area(peer), Perimeter(peer) * 0.02);
    EXPECT_LE(Hausdorff(ours, peer), 0.03);
    OBJ_delete(&r);
    OBJ_delete(&o);
  }
}
#endif

TEST_F(Offset, SmallDistanceCopiesAndBoxesStayBoxes) {
  OBJ* o = Object({{{0, 0}, {4, 0}, {4, 3}, {0, 3}}});
  OBJ* r = OFFSET_object(o, 0.0005, 0.01);
  ASSERT_TRUE(OBJ_is_cntobj(r));
  EXPECT_NE(r, o);
  EXPECT_EQ(CNTOBJ_contour_count(r), 1);
  OBJ_delete(&r);
  OBJ_delete(&o);

  // A 4 x 2 box, corners counter-clockwise: grown by 1 and shrunk by 0.5 along every edge,
  // kept when shrinking by half its height or more.
  OBJ* box = BXO_new({1, 1}, {4, 0}, {0, 2});
  struct BoxCase {
    double d;
    float corners[8];
  };
  const BoxCase boxes[] = {{1, {0, 0, 6, 0, 6, 4, 0, 4}},
                           {-0.5, {1.5, 1.5, 4.5, 1.5, 4.5, 2.5, 1.5, 2.5}},
                           {-1, {1, 1, 5, 1, 5, 3, 1, 3}},
                           {-5, {1, 1, 5, 1, 5, 3, 1, 3}}};
  for (const BoxCase& k : boxes) {
    SCOPED_TRACE(k.d);
    OBJ* r = OFFSET_object(box, k.d, 0.01);
    ASSERT_TRUE(OBJ_is_box(r));
    EXPECT_NE(r, box);
    float c[8];
    BXO_get_corners(r, c);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(c[i], k.corners[i], 1e-5) << i;
    OBJ_delete(&r);
  }
  OBJ_delete(&box);
}

TEST_F(Offset, FarFromOriginMatchesNearOrigin) {
  const Poly near = Star(6, 10, 5, 11);
  Poly far = near;
  for (LWQ_TPoint& p : far) {
    p.x += 3000;
    p.y += 2000;
  }
  OBJ* a = Object({near});
  OBJ* b = Object({far});
  OBJ* ra = OFFSET_contours(a, 1.0, 0.01);
  OBJ* rb = OFFSET_contours(b, 1.0, 0.01);
  std::vector<Poly> fa = Flatten(ra), fb = Flatten(rb);
  for (Poly& p : fb)
    for (LWQ_TPoint& q : p) {
      q.x -= 3000;
      q.y -= 2000;
    }
  EXPECT_NEAR(Area(fa), Area(fb), 0.05);
  EXPECT_LE(Hausdorff(fa, fb), 0.002);
  for (OBJ* x : {a, b, ra, rb}) OBJ_delete(&x);
}

TEST_F(Offset, BadInputRaises4297AndLeavesTheArgument) {
  const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -3e6f};
  for (float v : bad) {
    SCOPED_TRACE(v);
    OBJ* o = Object({{{0, 0}, {4, 0}, {4, 3}, {0, 3}}});
    OBJ* c = nullptr;
    OBJ_ITER it;
    CNTOBJ_contour_iter_first(&it, o);
    CNTOBJ_contour_iter_next(&it, &c);
    CNT_lineto(c, {v, 1});
    const std::vector<Poly> before = Flatten(o);
    const int depth = LWQ_ExceptionModeDepth();
    EXPECT_EQ(RaisedCode([&] {
                OBJ* r = OFFSET_object(o, 1, 0.01);
                OBJ_delete(&r);
              }),
              4297);
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
    const std::vector<Poly> after = Flatten(o);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(before[i].size(), after[i].size());
      for (std::size_t j = 0; j < before[i].size(); ++j) {
        const bool same =
            (before[i][j].x == after[i][j].x || (std::isnan(before[i][j].x) && std::isnan(after[i][j].x))) &&
            before[i][j].y == after[i][j].y;
        EXPECT_TRUE(same);
      }
    }
    OBJ_delete(&o);
  }
  OBJ* o = Object({{{0, 0}, {4, 0}, {4, 3}, {0, 3}}});
  for (double d : {double(NAN), double(INFINITY), 1e30})
    EXPECT_EQ(RaisedCode([&] {
                OBJ* r = OFFSET_object(o, d, 0.01);
                OBJ_delete(&r);
              }),
              4297);
  EXPECT_EQ(RaisedCode([&] {
              OBJ* r = OFFSET_object(o, 1, NAN);
              OBJ_delete(&r);
            }),
            4297);
  OBJ_delete(&o);
}

namespace {
int CancelAlways(double) { return 0; }
void Started(int) {}
}  // namespace

TEST_F(Offset, FailuresAtEveryAllocationAndACancelLeaveNothing) {
  // A raise at each kernel allocation of an offset in turn (the contour nodes, the result
  // objects, the intermediate contours of a retry) unwinds through every owner; ASan reports
  // anything left behind, and the exception mode stack is back where it was.
  OBJ* o = Object({Star(9, 10, 4, 21), Star(5, 6, 3, 22, 30, 0)});
  int code = 0;
  long budget = 0;
  for (; budget < 100000; budget += budget < 200 ? 1 : 37) {
    const int depth = LWQ_ExceptionModeDepth();
    KRN_set_alloc_budget(budget);
    code = AnyRaise([&] {
      OBJ* x = OFFSET_object(o, -0.7, 0.01);
      OBJ_delete(&x);
    });
    KRN_set_alloc_budget(-1);
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
    if (code == 0) break;
    ASSERT_EQ(code, 4197);
  }
  EXPECT_EQ(code, 0);
  EXPECT_GT(budget, 20);
  // A cancel from the progress hook: 4300, and nothing is left.
  WT_HOOKS hooks{};
  hooks.report = &CancelAlways;
  hooks.start = &Started;
  WT_set_hooks(&hooks);
  WT_init(1);
  const long start = LWQ_ElapsedTime();
  while (LWQ_ElapsedTime() - start < 250) {
  }
  const int depth = LWQ_ExceptionModeDepth();
  EXPECT_EQ(AnyRaise([&] {
              OBJ* x = OFFSET_object(o, -0.7, 0.01);
              OBJ_delete(&x);
            }),
            4300);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
  WT_set_hooks(nullptr);
  WT_reset_for_tests();
  OBJ_delete(&o);
}

namespace {
int gCancelAt = 0, gReportsSeen = 0;
int CancelAtStep(double) { return ++gReportsSeen == gCancelAt ? 0 : 1; }
}  // namespace

// A cancel at each progress report of an offset in turn (round, miter and bevel joins, inward
// and outward): 4300 every time until the offset runs through, with no range, exception mode,
// contour or partial result left behind (the sanitizer's leak check), and the argument as it was.
TEST_F(Offset, ACancelAtEveryProgressStepLeavesNothingBehind) {
  OBJ* o = Object({Star(9, 10, 4, 21)});
  OBJ* before = OBJ_copy(o);
  WT_HOOKS hooks{};
  hooks.report = &CancelAtStep;
  hooks.start = &Started;
  WT_set_hooks(&hooks);
  struct Case {
    double distance;
    int join;
  };
  for (const Case& k : {Case{-0.7, OFFSET_JOIN_ROUND}, Case{1.5, OFFSET_JOIN_MITER}, Case{0.9, OFFSET_JOIN_BEVEL}}) {
    SCOPED_TRACE(k.distance);
    OFFSET_set_joins(k.join, 4);
    int cancels = 0, code = 0;
    for (gCancelAt = 1; gCancelAt < 200; ++gCancelAt) {
      gReportsSeen = 0;
      WT_init(1);
      usleep(220 * 1000);  // the progress display is asked only after its delay
      const int depth = LWQ_ExceptionModeDepth();
      code = AnyRaise([&] {
        OBJ* x = OFFSET_object(o, k.distance, 0.01);
        OBJ_delete(&x);
      });
      EXPECT_EQ(LWQ_ExceptionModeDepth(), depth) << gCancelAt;
      if (code == 0) {
        WT_end_time();
        break;
      }
      ++cancels;
      ASSERT_EQ(code, 4300) << gCancelAt;
      EXPECT_EQ(WT_depth(), 0) << gCancelAt;
    }
    EXPECT_EQ(code, 0);
    EXPECT_GE(cancels, 1);
    EXPECT_EQ(CNO_equal(o, before), 1);
  }
  WT_set_hooks(nullptr);
  WT_reset_for_tests();
  OBJ_delete(&before);
  OBJ_delete(&o);
}

namespace {
struct Vertex {
  float x, y;
  int type;  // 0 smooth, 1 corner
};

// The points of a segment-form contour with their point types, the start first.
std::vector<Vertex> Vertices(OBJ* c) {
  std::vector<Vertex> v;
  CNT_SEG_ITER it;
  CNT_SEGMENT s;
  CNT_seg_iter_init(&it, c);
  bool first = true;
  while (CNT_seg_iter_next(&it, &s)) {
    if (first) v.push_back({s.p[0].x, s.p[0].y, s.start_type});
    first = false;
    const LWQ_FPoint e = s.kind == 3 ? s.p[3] : s.p[1];
    v.push_back({e.x, e.y, s.end_type});
  }
  return v;
}

bool HasVertex(const std::vector<Vertex>& v, float x, float y, int type) {
  for (const Vertex& p : v)
    if (std::fabs(p.x - x) < 1e-3f && std::fabs(p.y - y) < 1e-3f && (type < 0 || p.type == type)) return true;
  return false;
}
}  // namespace

// The repair's cases: gaps made by the walk and left by the repair, the corners of the cuts,
// the stripped end caps of open contours, and contours that disappear.
TEST_F(Offset, RepairCases) {
  const Poly square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Poly ell{{0, 0}, {12, 0}, {12, 4}, {4, 4}, {4, 12}, {0, 12}};
  struct RepairCase {
    const char* name;
    Poly src;
    bool closed;
    double d;
    int join;
    int gapsMade;
    std::vector<Vertex> corners;  // points the result must have as corners
    int points;                   // points of the result (the closing one counted once), -1 any
    bool empty;                   // nothing left under the positive fill rule
  };
  const std::vector<RepairCase> cases{
      {"inner corner of an L cut at the crossing", ell, true, 1, OFFSET_JOIN_MITER, 1, {{5, 5, 1}}, 16, false},
      {"inner corner of an L, round joins", ell, true, 1, OFFSET_JOIN_ROUND, 1, {{5, 5, 1}}, -1, false},
      {"square inward: four cuts",
       square,
       true,
       -2,
       OFFSET_JOIN_ROUND,
       4,
       {{2, 2, 1}, {8, 2, 1}, {8, 8, 1}, {2, 8, 1}},
       4,
       false},
      {"open corner inward: caps stripped",
       {{0, 0}, {10, 0}, {10, 10}},
       false,
       -1,
       OFFSET_JOIN_ROUND,
       1,
       {{0, 1, 1}, {9, 1, 1}, {9, 10, 1}},
       3,
       false},
      {"open corner outward: round join, no gap",
       {{0, 0}, {10, 0}, {10, 10}},
       false,
       1,
       OFFSET_JOIN_ROUND,
       0,
       {{0, -1, 1}, {11, 10, 1}},
       4,
       false},
      // Inward past the middle the cut pieces run the other way round: nothing is left under
      // the positive fill rule; a clockwise square offset inward (to its right) that way is
      // emptied by the collapse test.
      {"square inward past its middle turns over", square, true, -6, OFFSET_JOIN_ROUND, 4, {}, -1, true},
      {"star inward past its waist turns over", Star(5, 10, 3, 7), true, -4, OFFSET_JOIN_ROUND, -1, {}, -1, true},
      {"clockwise square inward collapses", Reverse(square), true, 6, OFFSET_JOIN_ROUND, 4, {}, -1, true},
  };
  for (const RepairCase& k : cases) {
    SCOPED_TRACE(k.name);
    OFFSET_set_joins(k.join, 4);
    OBJ* c = Contour(k.src, k.closed);
    OBJ* r = OFFSET_contour(c, k.d, 0.01, 0);
    const OFFSET_STATS st = OFFSET_last_stats();
    if (k.gapsMade >= 0) {
      EXPECT_EQ(st.gaps_made, k.gapsMade);
    }
    const std::vector<Vertex> all = Vertices(r);
    double area2 = 0;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) area2 += all[i].x * all[i + 1].y - all[i + 1].x * all[i].y;
    EXPECT_EQ(CNT_is_empty(r) == 1 || area2 <= 1e-6, k.empty) << area2;
    if (!k.empty) {
      EXPECT_EQ(st.gaps_left, 0);
      EXPECT_EQ(CNT_is_closed(r), k.closed ? 1 : 0);
      const std::vector<Vertex> v = Vertices(r);
      for (const Vertex& p : k.corners) EXPECT_TRUE(HasVertex(v, p.x, p.y, p.type)) << p.x << "," << p.y;
      if (k.points >= 0) {
        EXPECT_EQ(static_cast<int>(v.size()) - (k.closed ? 1 : 0), k.points);
      }
      if (!k.closed && !v.empty()) {
        EXPECT_EQ(v.front().type, 1);
        EXPECT_EQ(v.back().type, 1);
      }
    }
    OBJ_delete(&r);
    OBJ_delete(&c);
  }
}

// Gaps the repair cannot cut: with bevel joins a search stops at the corners the earlier cuts
// made, so the four gaps between the comb's teeth stay and are bridged by straight connections
// through the source's corner points; a clockwise sliver offset inward past its width keeps
// two gaps among six records, too many (3 x 2 >= 6), and its list is emptied.
TEST_F(Offset, GapsLeftAreBridgedOrTheListIsEmptied) {
  Poly comb{{0, 0}, {20, 0}, {20, 4}};
  for (int i = 4; i >= 0; --i) {
    comb.push_back({2.0 + 4 * i, 4});
    comb.push_back({2.0 + 4 * i, 10});
    comb.push_back({1.0 + 4 * i, 10});
    comb.push_back({1.0 + 4 * i, 4});
  }
  comb.push_back({0, 4});
  OFFSET_set_joins(OFFSET_JOIN_BEVEL, 4);
  OBJ* c = Contour(comb);
  OBJ* r = OFFSET_contour(c, 2, 0.01, 0);
  OFFSET_STATS st = OFFSET_last_stats();
  EXPECT_EQ(st.gaps_made, 10);
  EXPECT_EQ(st.gaps_left, 4);
  EXPECT_EQ(CNT_is_closed(r), 1);
  const std::vector<Vertex> v = Vertices(r);
  for (float x : {2.0f, 6.0f, 10.0f, 14.0f}) {
    SCOPED_TRACE(x);
    // The bridge runs from the cut piece's end down to the source corner and on to the next
    // piece's start, all three corners.
    EXPECT_TRUE(HasVertex(v, x, 6, 1));
    EXPECT_TRUE(HasVertex(v, x, 4, 1));
    EXPECT_TRUE(HasVertex(v, x + 2, 4, 1));
  }
  OBJ_delete(&r);
  OBJ_delete(&c);

  const Poly sliver{{0, 2}, {3, -1}, {4, -4}, {2, -2}};
  for (int join : {OFFSET_JOIN_ROUND, OFFSET_JOIN_MITER, OFFSET_JOIN_BEVEL}) {
    SCOPED_TRACE(join);
    OFFSET_set_joins(join, 4);
    c = Contour(sliver);
    r = OFFSET_contour(c, 1.5, 0.01, 0);
    st = OFFSET_last_stats();
    EXPECT_EQ(st.gaps_made, 4);
    EXPECT_EQ(st.gaps_left, 0);
    EXPECT_EQ(st.records, 0);
    EXPECT_EQ(CNT_is_empty(r), 1);
    OBJ_delete(&r);
    OBJ_delete(&c);
  }
#if defined(QX_HAVE_CLIPPER)
  // Clipper leaves nothing of the sliver either.
  EXPECT_EQ(Area(ClipperOffset({Reverse(sliver)}, -1.5, ClipperLib::jtRound, 2, 0.01)), 0);
#endif
}

// A miter's tip is a corner of the result, also after the two-step retry: the comb's miter
// offset leaves gaps at the first attempt, and the offset of the intermediate contour joins
// its tips by miters again instead of rounding them.
TEST_F(Offset, MiterTipsStayCorners) {
  OFFSET_set_joins(OFFSET_JOIN_MITER, 4);
  OBJ* c = Contour({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  OBJ* r = OFFSET_contour(c, 1.5, 0.01, 0);
  std::vector<Vertex> v = Vertices(r);
  for (const Vertex& p :
       std::vector<Vertex>{{-1.5f, -1.5f, 1}, {11.5f, -1.5f, 1}, {11.5f, 11.5f, 1}, {-1.5f, 11.5f, 1}})
    EXPECT_TRUE(HasVertex(v, p.x, p.y, p.type)) << p.x << "," << p.y;
  OBJ_delete(&r);
  OBJ_delete(&c);

  Poly comb{{0, 0}, {20, 0}, {20, 4}};
  for (int i = 4; i >= 0; --i) {
    comb.push_back({2.0 + 4 * i, 4});
    comb.push_back({2.0 + 4 * i, 10});
    comb.push_back({1.0 + 4 * i, 10});
    comb.push_back({1.0 + 4 * i, 4});
  }
  comb.push_back({0, 4});
  c = Contour(comb);
  r = OFFSET_contour(c, 2, 0.01, 0);
  v = Vertices(r);
  for (const Vertex& p : std::vector<Vertex>{{-2, -2, 1}, {22, -2, 1}, {22, 6, 1}, {-1, 12, 1}, {20, 12, 1}})
    EXPECT_TRUE(HasVertex(v, p.x, p.y, p.type)) << p.x << "," << p.y;
  // The retries leave points along the miter's legs, but no rounding: every point near the
  // lower left corner lies on one of its two legs.
  for (const Vertex& p : v) {
    if (p.x < 0 && p.y < 0) {
      EXPECT_TRUE(std::fabs(p.x + 2) < 1e-3f || std::fabs(p.y + 2) < 1e-3f) << p.x << "," << p.y;
    }
  }
  OBJ_delete(&r);
  OBJ_delete(&c);
}

namespace {
OFFSET_RECORD LineRec(LWQ_TPoint s, LWQ_TPoint e) {
  OFFSET_RECORD r;
  static_cast<SEGREC&>(r) = SEGREC_line(s, e);
  return r;
}
OFFSET_RECORD CurveRec(LWQ_TPoint p0, LWQ_TPoint p1, LWQ_TPoint p2, LWQ_TPoint p3) {
  // Corner form from control points: the corner where the handle lines meet.
  const double dx1 = p1.x - p0.x, dy1 = p1.y - p0.y, dx2 = p2.x - p3.x, dy2 = p2.y - p3.y;
  const double den = dx1 * dy2 - dy1 * dx2;
  const double u = ((p3.x - p0.x) * dy2 - (p3.y - p0.y) * dx2) / den;
  const LWQ_TPoint k{p0.x + dx1 * u, p0.y + dy1 * u};
  const double r1 = std::hypot(dx1, dy1) / std::hypot(k.x - p0.x, k.y - p0.y);
  const double r2 = std::hypot(dx2, dy2) / std::hypot(k.x - p3.x, k.y - p3.y);
  OFFSET_RECORD r;
  static_cast<SEGREC&>(r) = SEGREC_curve(p0, k, p3, r1, r2);
  return r;
}
OFFSET_RECORD Marker(const OFFSET_RECORD& before, const LWQ_TPoint* corner) {
  OFFSET_RECORD m = before;
  m.kind = 2;
  m.has_point = corner != nullptr;
  if (corner) m.k = *corner;
  return m;
}

bool HasRecord(const std::vector<OFFSET_RECORD>& l, LWQ_TPoint s, LWQ_TPoint e) {
  for (const OFFSET_RECORD& r : l)
    if (std::fabs(r.s.x - s.x) < 1e-4 && std::fabs(r.s.y - s.y) < 1e-4 && std::fabs(r.e.x - e.x) < 1e-4 &&
        std::fabs(r.e.y - e.y) < 1e-4)
      return true;
  return false;
}
}  // namespace

// The search rules of the repair on hand-made output lists.
TEST_F(Offset, RepairSearchRules) {
  // A square's inward offset whose walk left two markers side by side at a corner (and at the
  // list's end): the searches beside the other marker cut the loop like any other, the
  // markers between go with it; the square of the four crossings is left.
  const LWQ_TPoint c0{10, 0}, c1{10, 10}, c2{0, 10}, c3{0, 0};
  for (bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd);
    std::vector<OFFSET_RECORD> l;
    l.push_back(LineRec({0, 2}, {10, 2}));
    l.push_back(Marker(l.back(), &c0));
    if (!atEnd) l.push_back(Marker(l[0], &c0));
    l.push_back(LineRec({8, 0}, {8, 10}));
    l.push_back(Marker(l.back(), &c1));
    l.push_back(LineRec({10, 8}, {0, 8}));
    l.push_back(Marker(l.back(), &c2));
    l.push_back(LineRec({2, 10}, {2, 0}));
    l.push_back(Marker(l.back(), &c3));
    if (atEnd) l.push_back(Marker(l.back(), &c3));
    EXPECT_EQ(OFFSET_repair_records(&l, -2, 0.01, true, false, {}, {}), 0);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_TRUE(HasRecord(l, {2, 2}, {8, 2}));
    EXPECT_TRUE(HasRecord(l, {8, 2}, {8, 8}));
    EXPECT_TRUE(HasRecord(l, {8, 8}, {2, 8}));
    EXPECT_TRUE(HasRecord(l, {2, 8}, {2, 2}));
    for (const OFFSET_RECORD& r : l) EXPECT_EQ(r.sm + r.em, 2);
  }

  // Nearness is measured to the record itself: an arch whose control box reaches the line
  // before the gap, but whose curve stays farther than 2 (|d| + |e|) from the line's end, is
  // not near it, so its crossing with the line in the middle of the arch's leg is not sought.
  // The gap is bridged and the line keeps its length.
  {
    std::vector<OFFSET_RECORD> l;
    l.push_back(LineRec({-1.2, 0}, {1.2, 0}));
    l.push_back(Marker(l.back(), nullptr));
    l.push_back(LineRec({1.2, -0.1}, {1, -2}));
    l.push_back(CurveRec({1, -2}, {0.2, 4}, {-0.2, 4}, {-1, -2}));
    l.push_back(LineRec({-1, -2}, {-1, -10}));
    EXPECT_EQ(OFFSET_repair_records(&l, -0.1, 0.01, false, false, {-1.2, -0.1}, {-1.1, -10}), 1);
    EXPECT_EQ(l.size(), 5u);
    EXPECT_TRUE(HasRecord(l, {-1.2, 0}, {1.2, 0}));
    EXPECT_TRUE(HasRecord(l, {1.2, 0}, {1.2, -0.1}));  // the bridge, the marker holding no point
    EXPECT_TRUE(HasRecord(l, {-1, -2}, {-1, -10}));    // the end cap stripped
  }

  // The scan limit: the records after the gap run back beside the line before it and then
  // leave it; the record that is no longer near skips the end of the stretch near the record
  // before it, and the search ends there. The crossing far along the line, which would cut
  // the whole excursion away, is not sought; the gap is bridged.
  {
    std::vector<OFFSET_RECORD> l;
    l.push_back(LineRec({-60, 0}, {0, 0}));
    l.push_back(Marker(l.back(), nullptr));
    l.push_back(LineRec({0, 0.5}, {-1, 0.5}));
    l.push_back(LineRec({-1, 0.5}, {-2, 0.5}));
    l.push_back(LineRec({-2, 0.5}, {-3, 0.5}));
    l.push_back(LineRec({-3, 0.5}, {-3, 10}));
    l.push_back(LineRec({-3, 10}, {-30, 10}));
    l.push_back(LineRec({-30, 10}, {-25, -1}));
    EXPECT_EQ(OFFSET_repair_records(&l, 1, 0.01, false, false, {-60, 1}, {-24.0896, -0.5862}), 1);
    EXPECT_GT(OFFSET_last_stats().scan_limit_ends, 0);
    EXPECT_EQ(l.size(), 8u);
    EXPECT_TRUE(HasRecord(l, {-60, 0}, {0, 0}));
    EXPECT_TRUE(HasRecord(l, {0, 0}, {0, 0.5}));
    EXPECT_TRUE(HasRecord(l, {-30, 10}, {-25, -1}));
    EXPECT_EQ(l.front().sm, 1);
    EXPECT_EQ(l.back().em, 1);
  }
}

// The visiting order of a pass: a marker searched in vain is searched again after a later cut
// (backward from the cut while such markers are counted). On the fine sawtooth offset inward
// every gap is cut only that way; nothing is bridged.
TEST_F(Offset, APassSearchesFailedMarkersAgainAfterACut) {
  Poly fine{{0, 0}, {6, 0}, {6, 10}};
  for (int k = 20; k >= 1; --k) {
    fine.push_back({0.3 * k - 0.15, 10.4});
    fine.push_back({0.3 * (k - 1), 10});
  }
  fine.pop_back();
  fine.push_back({0, 10});
  OFFSET_set_joins(OFFSET_JOIN_ROUND, 4);
  OBJ* c = Contour(fine);
  OBJ* r = OFFSET_contour(c, -1, 0.01, 0);
  const OFFSET_STATS st = OFFSET_last_stats();
  EXPECT_GT(st.gaps_made, 0);
  EXPECT_GT(st.revisits, 0);
  EXPECT_EQ(st.gaps_left, 0);
  EXPECT_EQ(CNT_is_empty(r), 0);
  OBJ_delete(&r);
  OBJ_delete(&c);
}
