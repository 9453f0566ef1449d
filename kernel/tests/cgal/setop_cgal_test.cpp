// The curve set-operation engine against CGAL's exact arrangement of the flattened input: on
// seeded stars, self-crossing 16-gons, rings with holes, collinear grids with repeated and
// overlapping edges, slivers of a polygon and its copy turned by 1e-6 rad, and contours of
// cubics, the area the engine's contours enclose is the arrangement's area under each fill rule,
// and the contours themselves wind exactly once around what they enclose (no crossings, no
// overlaps, filled side on the left).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/setop.h"
#include "geometry/setop_test_util.h"
#include "winding_arbiter.h"  // planarmap/tests/cgal

namespace {

using cgalwinding::P;
using cgalwinding::Rule;
using cgalwinding::TWindingArbiter;
using setoptest::Contour;
using setoptest::Path;
using setoptest::Pt;

constexpr double kPi = 3.14159265358979323846;

// The cubic from a to b flattened into n chords (the end points included, the start excluded).
void Flatten(std::vector<P>& out, Pt a, Pt c1, Pt c2, Pt b, int n) {
  for (int k = 1; k <= n; ++k) {
    const double t = static_cast<double>(k) / n, u = 1 - t;
    out.push_back(P{u * u * u * a.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * b.x,
                    u * u * u * a.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * b.y});
  }
}

// The engine's output as closed polygons (cubics flattened).
std::vector<std::vector<P>> OutputPaths(const std::vector<Contour>& cs, int n) {
  std::vector<std::vector<P>> paths;
  for (const Contour& c : cs) {
    std::vector<P> p{P{c.points[0].x, c.points[0].y}};
    for (std::size_t i = 1; i < c.points.size(); ++i) {
      const Pt a{c.points[i - 1].x, c.points[i - 1].y}, b{c.points[i].x, c.points[i].y};
      if (c.segs[i].cubic)
        Flatten(p, a, c.segs[i].c1, c.segs[i].c2, b, n);
      else
        p.push_back(P{b.x, b.y});
    }
    paths.push_back(p);
  }
  return paths;
}

double EngineArea(const std::vector<Contour>& cs) {
  double a = 0;
  for (const Contour& c : cs) a += setoptest::SignedArea(c);
  return a;
}

// The engine on polygons against the arrangement, under all three rules. Crossings within the
// tolerance of 0.001 of a vertex are taken at the vertex, which may move the area by up to the
// tolerance times the length of the edges, at most `tol`.
void CheckPolygons(const std::vector<Path>& paths, double tol, const std::string& what) {
  double perimeter = 0;
  for (const Path& p : paths)
    for (std::size_t i = 0; i < p.size(); ++i)
      perimeter += std::hypot(p[(i + 1) % p.size()].x - p[i].x, p[(i + 1) % p.size()].y - p[i].y);
  tol = std::max(tol, 0.001 * perimeter / 4);
  std::vector<std::vector<P>> in;
  for (const Path& p : paths) {
    in.emplace_back();
    for (const Pt& q : p) in.back().push_back(P{q.x, q.y});
  }
  const TWindingArbiter arbiter(in);
  for (const int rule : {1, 2, 3}) {
    const auto out = setoptest::RunEngine(rule, paths);
    const double expected = arbiter.Area(Rule(rule));
    EXPECT_NEAR(EngineArea(out), expected, tol) << what << " rule " << rule;
    // The output winds once around its area and nowhere else.
    const TWindingArbiter back(OutputPaths(out, 1));
    EXPECT_NEAR(back.Area([](int w) { return w == 1; }), expected, tol) << what << " rule " << rule;
    EXPECT_NEAR(back.Area([](int w) { return w != 0 && w != 1; }), 0.0, tol) << what << " rule " << rule;
  }
}

Path Star(std::mt19937& rng, int points) {
  std::uniform_real_distribution<double> c(0, 100), r(10, 40), f(0.3, 0.7), phase(0, 2 * kPi);
  const double cx = c(rng), cy = c(rng), ro = r(rng), ri = ro * f(rng), ph = phase(rng);
  Path p;
  for (int k = 0; k < 2 * points; ++k) {
    const double a = ph + kPi * k / points, rad = k % 2 ? ri : ro;
    p.push_back(Pt{cx + rad * std::cos(a), cy + rad * std::sin(a)});
  }
  if (rng() % 2) std::reverse(p.begin(), p.end());
  return p;
}

TEST(SetopCgalTest, SeededStars) {
  std::mt19937 rng(6801);
  for (int k = 0; k < 12; ++k) {
    std::vector<Path> paths;
    for (int s = 0; s < 2 + k % 4; ++s) paths.push_back(Star(rng, 5 + static_cast<int>(rng() % 8)));
    CheckPolygons(paths, 1e-6, "stars " + std::to_string(k));
  }
}

TEST(SetopCgalTest, SelfCrossing16Gons) {
  std::mt19937 rng(6802);
  std::uniform_real_distribution<double> c(0, 100);
  for (int k = 0; k < 16; ++k) {
    std::vector<Path> paths;
    for (int s = 0; s < 1 + k % 3; ++s) {
      Path p;
      for (int i = 0; i < 16; ++i) p.push_back(Pt{c(rng), c(rng)});
      paths.push_back(p);
    }
    CheckPolygons(paths, 1e-6, "16-gons " + std::to_string(k));
  }
}

TEST(SetopCgalTest, RingsWithHoles) {
  std::mt19937 rng(6803);
  std::uniform_real_distribution<double> c(20, 80), r(2, 15);
  for (int k = 0; k < 8; ++k) {
    std::vector<Path> paths{Path{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
    for (int h = 0; h < 3 + k; ++h) {
      const double cx = c(rng), cy = c(rng), rad = r(rng);
      Path hole;
      const int n = 12 + static_cast<int>(rng() % 20);
      for (int i = 0; i < n; ++i)
        hole.push_back(Pt{cx + rad * std::cos(-2 * kPi * i / n), cy + rad * std::sin(-2 * kPi * i / n)});
      paths.push_back(hole);
    }
    CheckPolygons(paths, 1e-6, "holes " + std::to_string(k));
  }
}

TEST(SetopCgalTest, CollinearGridsWithRepeatedAndOverlappingEdges) {
  // Rectangles on a grid of 10: edges run along each other; some run clockwise, some repeat.
  std::mt19937 rng(6804);
  for (int k = 0; k < 12; ++k) {
    std::vector<Path> paths;
    for (int s = 0; s < 4 + k % 5; ++s) {
      const double x0 = 10.0 * (rng() % 8), y0 = 10.0 * (rng() % 8);
      const double x1 = x0 + 10.0 * (1 + rng() % 4), y1 = y0 + 10.0 * (1 + rng() % 4);
      Path p{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      if (rng() % 3 == 0) std::reverse(p.begin(), p.end());
      paths.push_back(p);
      if (rng() % 4 == 0) paths.push_back(p);
    }
    CheckPolygons(paths, 1e-6, "grid " + std::to_string(k));
  }
}

TEST(SetopCgalTest, SliversOfATurnedCopy) {
  std::mt19937 rng(6805);
  std::uniform_real_distribution<double> c(0, 100);
  for (int k = 0; k < 6; ++k) {
    Path p;
    for (int i = 0; i < 16; ++i) {
      const double a = 2 * kPi * i / 16, rad = 30 + c(rng) / 5;
      p.push_back(Pt{50 + rad * std::cos(a), 50 + rad * std::sin(a)});
    }
    Path q;
    const double t = 1e-6;
    for (const Pt& v : p) q.push_back(Pt{v.x * std::cos(t) - v.y * std::sin(t), v.x * std::sin(t) + v.y * std::cos(t)});
    if (k % 2) std::reverse(q.begin(), q.end());
    // The copy lies within the tolerance of the original: the slivers between them may go
    // either way, so the areas agree within the tolerance times the perimeter.
    CheckPolygons({p, q}, 0.001 * 400, "sliver " + std::to_string(k));
  }
}

TEST(SetopCgalTest, ContoursWithCubics) {
  // Closed contours of cubics around random centres, flattened into 256 chords each for the
  // arrangement; the engine keeps them cubic.
  std::mt19937 rng(6806);
  std::uniform_real_distribution<double> c(20, 80), r(10, 30), j(-8, 8);
  for (int k = 0; k < 8; ++k) {
    std::vector<Contour> in;
    std::vector<std::vector<P>> flat;
    for (int s = 0; s < 2 + k % 3; ++s) {
      const double cx = c(rng), cy = c(rng), rad = r(rng);
      const int n = 3 + static_cast<int>(rng() % 4);
      std::vector<Pt> ends;
      for (int i = 0; i < n; ++i)
        ends.push_back(Pt{cx + rad * std::cos(2 * kPi * i / n), cy + rad * std::sin(2 * kPi * i / n)});
      Contour ct;
      std::vector<P> f{P{ends[0].x, ends[0].y}};
      for (int i = 0; i < n; ++i) {
        const Pt a = ends[i], b = ends[(i + 1) % n];
        if (i == 1 && k % 2) {
          ct.cubics.push_back({a, b});
          f.push_back(P{b.x, b.y});
          continue;
        }
        const Pt c1{a.x + j(rng) + (b.x - a.x) / 3, a.y + j(rng) + (b.y - a.y) / 3};
        const Pt c2{a.x + j(rng) + 2 * (b.x - a.x) / 3, a.y + j(rng) + 2 * (b.y - a.y) / 3};
        ct.cubics.push_back({a, c1, c2, b});
        Flatten(f, a, c1, c2, b, 256);
      }
      f.pop_back();  // the last chord ends at the first point
      if (rng() % 3 == 0) {
        std::reverse(ct.cubics.begin(), ct.cubics.end());
        for (auto& sg : ct.cubics) std::reverse(sg.begin(), sg.end());
        std::reverse(f.begin(), f.end());
      }
      in.push_back(ct);
      flat.push_back(f);
    }
    const TWindingArbiter arbiter(flat);
    for (const int rule : {1, 2, 3}) {
      const auto out = setoptest::RunEngineCubics(rule, in);
      int cubics = 0;
      for (const Contour& o : out) cubics += o.cubicCount;
      const double expected = arbiter.Area(Rule(rule));
      if (expected > 1) {
        EXPECT_GT(cubics, 0) << k << " rule " << rule;
      }
      // 256 chords of these cubics miss them by well under 0.01 in area per unit of length.
      EXPECT_NEAR(EngineArea(out), expected, 0.05) << "cubics " << k << " rule " << rule;
      const TWindingArbiter back(OutputPaths(out, 256));
      EXPECT_NEAR(back.Area([](int w) { return w != 0 && w != 1; }), 0.0, 0.05) << "cubics " << k << " rule " << rule;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Contour objects: the direct normalisers (merge engine and curve engine) and the set operations
// through the planar map against the same arrangements.

#include "containers/sgenlist.h"
#include "geometry/merge.h"
#include "geometry/mrgobj.h"
#include "geometry/setop_i.h"
#include "kernel_test_util.h"
#include "model/superclass.h"
#include "geometry/setop_objects.h"
#include "bridge/quor2gma.h"

#include <CGAL/Boolean_set_operations_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/Polygon_with_holes_2.h>
#include <iterator>
#include <set>
#include <utility>

namespace {

using SetopObjectsCgal = setoptest::TObjectTest;

std::vector<std::vector<P>> PathsOf(const std::vector<Path>& paths) {
  std::vector<std::vector<P>> in;
  for (const Path& p : paths) {
    in.emplace_back();
    for (const Pt& q : p) in.back().push_back(P{static_cast<float>(q.x), static_cast<float>(q.y)});
  }
  return in;
}

// The area an object's contours enclose under the even-odd rule (cubics flattened).
double EvenOdd(OBJ* o, int chords = 256) {
  const TWindingArbiter a(OutputPaths(setoptest::Read(o), chords));
  return a.Area([](int w) { return w % 2 != 0; });
}

double Perimeter(const std::vector<Path>& paths) {
  double s = 0;
  for (const Path& p : paths)
    for (std::size_t i = 0; i < p.size(); ++i)
      s += std::hypot(p[(i + 1) % p.size()].x - p[i].x, p[(i + 1) % p.size()].y - p[i].y);
  return s;
}

std::vector<std::vector<Path>> SeededCases() {
  std::vector<std::vector<Path>> cases;
  std::mt19937 rng(6807);
  std::uniform_real_distribution<double> c(0, 100);
  for (int k = 0; k < 4; ++k) cases.push_back({Star(rng, 5 + k), Star(rng, 7)});
  for (int k = 0; k < 4; ++k) {
    Path p;
    for (int i = 0; i < 16; ++i) p.push_back(Pt{c(rng), c(rng)});
    cases.push_back({p});
  }
  for (int k = 0; k < 3; ++k) {
    std::vector<Path> g;
    for (int s = 0; s < 5; ++s) {
      const double x0 = 10.0 * (rng() % 6), y0 = 10.0 * (rng() % 6);
      Path r{{x0, y0}, {x0 + 20, y0}, {x0 + 20, y0 + 30}, {x0, y0 + 30}};
      if (rng() % 3 == 0) std::reverse(r.begin(), r.end());
      g.push_back(r);
    }
    cases.push_back(g);
  }
  return cases;
}

// The normaliser of each rule through the merge grid (polylines, the merge engine idle) and
// through the curve engine (a merge context live). Self-crossing 16-gons go through the merge
// engine under the nonzero rule only: see MergeEngineSignedRulesOnSelfCrossing16Gons.
void CheckNormalisers(const std::vector<Path>& paths, bool merge_signed_rules, const std::string& what,
                      std::vector<OBJ*>& keep) {
  const TWindingArbiter arbiter(PathsOf(paths));
  for (const int rule : {1, 2, 3}) {
    const double expected = arbiter.Area(Rule(rule));
    auto* fn = rule == 1 ? SETOP_normalize_nonzero : rule == 2 ? SETOP_normalize_positive : SETOP_normalize_negative;
    OBJ* o = setoptest::Polygons(paths, rule);
    keep.push_back(o);
    if (rule == 1 || merge_signed_rules) {
      OBJ* merged = fn(o);
      keep.push_back(merged);
      EXPECT_NEAR(EvenOdd(merged), expected, 0.001 * Perimeter(paths)) << what << ", merge engine, rule " << rule;
    }
    mergeinit();
    OBJ* curved = fn(o);
    mergefree(0);
    keep.push_back(curved);
    EXPECT_NEAR(EvenOdd(curved), expected, 0.001 * Perimeter(paths) / 4) << what << ", curve engine, rule " << rule;
  }
}

TEST_F(SetopObjectsCgal, DirectNormalisersThroughBothEngines) {
  const auto cases = SeededCases();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const bool sixteen = k >= 4 && k < 8;
    CheckNormalisers(cases[k], !sixteen, "case " + std::to_string(k), fObjects);
  }
}

// The merge engine's positive rule on self-crossing 16-gons, whose slabs hold several swapping
// pairs at once.
TEST_F(SetopObjectsCgal, MergeEngineSignedRulesOnSelfCrossing16Gons) {
  const auto cases = SeededCases();
  for (std::size_t k = 4; k < 8; ++k) CheckNormalisers(cases[k], true, "case " + std::to_string(k), fObjects);
}

TEST_F(SetopObjectsCgal, CurveEngineNormalisersKeepCubics) {
  std::mt19937 rng(6808);
  std::uniform_real_distribution<double> c(30, 70), j(-8, 8);
  for (int k = 0; k < 4; ++k) {
    std::vector<Contour> in;
    std::vector<std::vector<P>> flat;
    for (int s = 0; s < 2; ++s) {
      const double cx = c(rng), cy = c(rng);
      Contour ct;
      std::vector<Pt> ends;
      for (int i = 0; i < 4; ++i) ends.push_back(Pt{cx + 20 * std::cos(kPi * i / 2), cy + 20 * std::sin(kPi * i / 2)});
      std::vector<P> f{P{ends[0].x, ends[0].y}};
      for (int i = 0; i < 4; ++i) {
        const Pt a = ends[i], b = ends[(i + 1) % 4];
        const Pt c1{a.x + j(rng) + (b.x - a.x) / 3, a.y + j(rng) + (b.y - a.y) / 3};
        const Pt c2{a.x + j(rng) + 2 * (b.x - a.x) / 3, a.y + j(rng) + 2 * (b.y - a.y) / 3};
        // The object's coordinates are floats: the peer takes the same.
        auto fl = [](Pt p) { return Pt{static_cast<float>(p.x), static_cast<float>(p.y)}; };
        ct.cubics.push_back({fl(a), fl(c1), fl(c2), fl(b)});
        Flatten(f, fl(a), fl(c1), fl(c2), fl(b), 256);
      }
      f.pop_back();
      in.push_back(ct);
      flat.push_back(f);
    }
    const TWindingArbiter arbiter(flat);
    for (const int rule : {1, 2, 3}) {
      OBJ* o = Keep(setoptest::Curves(in, rule));
      auto* fn = rule == 1 ? SETOP_normalize_nonzero : rule == 2 ? SETOP_normalize_positive : SETOP_normalize_negative;
      OBJ* r = Keep(fn(o));
      int cubics = 0;
      for (const Contour& ct : setoptest::Read(r)) cubics += ct.cubicCount;
      const double expected = arbiter.Area(Rule(rule));
      if (expected > 1) {
        EXPECT_GT(cubics, 0);
      }
      EXPECT_NEAR(EvenOdd(r), expected, 0.05) << "cubics " << k << " rule " << rule;
    }
  }
}

// Difference, intersection, union of a list and normalisation through the planar map, each
// operand a contour object under the nonzero rule.
TEST_F(SetopObjectsCgal, SetOperationsThroughThePlanarMap) {
  std::mt19937 rng(6809);
  std::uniform_real_distribution<double> c(0, 100);
  std::vector<std::pair<std::vector<Path>, std::vector<Path>>> pairs;
  for (int k = 0; k < 3; ++k) pairs.push_back({{Star(rng, 6 + k)}, {Star(rng, 5)}});
  for (int k = 0; k < 2; ++k) {
    Path a, b;
    for (int i = 0; i < 16; ++i) a.push_back(Pt{c(rng), c(rng)}), b.push_back(Pt{c(rng), c(rng)});
    pairs.push_back({{a}, {b}});
  }
  pairs.push_back({{Path{{0, 0}, {40, 0}, {40, 40}, {0, 40}}, Path{{10, 10}, {10, 30}, {30, 30}, {30, 10}}},
                   {Path{{20, 0}, {60, 0}, {60, 20}, {20, 20}}}});
  {
    Path s;
    for (int i = 0; i < 16; ++i)
      s.push_back(Pt{50 + 30 * std::cos(2 * kPi * i / 16), 50 + 30 * std::sin(2 * kPi * i / 16)});
    Path t;
    for (const Pt& v : s)
      t.push_back(Pt{v.x * std::cos(1e-6) - v.y * std::sin(1e-6), v.x * std::sin(1e-6) + v.y * std::cos(1e-6)});
    pairs.push_back({{s}, {t}});
  }
  auto nz = [](int w) { return w != 0; };
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto& [pa, pb] = pairs[k];
    const TWindingArbiter arbiter(std::vector<std::vector<std::vector<P>>>{PathsOf(pa), PathsOf(pb)});
    const double tol = 0.001 * (Perimeter(pa) + Perimeter(pb));
    OBJ* a = Keep(setoptest::Polygons(pa, 1));
    OBJ* b = Keep(setoptest::Polygons(pb, 1));
    OBJ* d = Keep(SETOP_difference(a, b));
    OBJ* i = Keep(SETOP_intersection(a, b));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_NEAR(EvenOdd(d), arbiter.Area([&](const std::vector<int>& w) { return nz(w[0]) && !nz(w[1]); }), tol) << k;
    EXPECT_NEAR(EvenOdd(i), arbiter.Area([&](const std::vector<int>& w) { return nz(w[0]) && nz(w[1]); }), tol) << k;
    SGL* list = SGL_new_ptrlist();
    SGL_add_ptr(list, a);
    SGL_add_ptr(list, b);
    OBJ* u = Keep(SETOP_unite(list));
    SGL_free_ptrlist(&list);
    ASSERT_NE(u, nullptr);
    EXPECT_NEAR(EvenOdd(u), arbiter.Area([&](const std::vector<int>& w) { return nz(w[0]) || nz(w[1]); }), tol) << k;
    OBJ* n = Keep(SETOP_normalize(a));
    ASSERT_NE(n, nullptr);
    EXPECT_NEAR(EvenOdd(n), arbiter.Area([&](const std::vector<int>& w) { return nz(w[0]); }), tol) << k;
    // The same region under the geometry operations' name.
    OBJ* region = Keep(CNTOBJ_fill_region(a));
    ASSERT_NE(region, nullptr);
    EXPECT_NEAR(EvenOdd(region), EvenOdd(n), 1e-9) << k;
  }
}

TEST_F(SetopObjectsCgal, SetOperationsCarryOpenContoursAndKeepCubics) {
  Contour lens;
  lens.cubics = {{{0, 0}, {3, 6}, {7, 6}, {10, 0}}, {{10, 0}, {7, -6}, {3, -6}, {0, 0}}};
  OBJ* a = Keep(setoptest::Curves({lens}, 1));
  OBJ* open = CNT_new_vector(2);
  CNT_moveto(open, LWQ_FPoint{0, 20});
  CNT_lineto(open, LWQ_FPoint{5, 25});
  CNTOBJ_append_contour(a, open);
  OBJ* n = Keep(SETOP_normalize(a));
  ASSERT_NE(n, nullptr);
  const auto cs = setoptest::Read(n);
  ASSERT_GE(cs.size(), 2u);
  EXPECT_FALSE(cs[0].closed);  // the open contour's copy comes first
  int cubics = 0;
  for (const auto& c : cs) cubics += c.cubicCount;
  EXPECT_GT(cubics, 0);
  EXPECT_NEAR(EvenOdd(n), std::fabs(setoptest::InputArea(lens)), 0.05);
}

TEST_F(SetopObjectsCgal, SetOperationsRefuseBadCoordinates) {
  for (const double bad : {double(NAN), double(INFINITY), 1e30}) {
    OBJ* a = Keep(setoptest::Polygons({Path{{0, 0}, {10, 0}, {bad, 10}}}, 1));
    OBJ* b = Keep(setoptest::Polygons({Path{{5, 5}, {15, 5}, {15, 15}}}, 1));
    const std::string before = setoptest::Dump(a);
    EXPECT_EQ(setoptest::Raised([&] { SETOP_intersection(a, b); }), 4297) << bad;
    EXPECT_EQ(setoptest::Raised([&] { SETOP_difference(b, a); }), 4297) << bad;
    EXPECT_EQ(setoptest::Raised([&] { SETOP_normalize(a); }), 4297) << bad;
    EXPECT_EQ(setoptest::Dump(a), before);
  }
}

}  // namespace

namespace {

// The planar map's exclusive or (slot 9) and its two overlap tests (slots 7 and 8), which no
// kernel wrapper calls, against the arrangement: the exclusive or's area, and an overlap exactly
// when the arrangement has area common to both (boxes that only touch do not overlap; a list
// overlaps an object when any member does).
TEST_F(SetopObjectsCgal, ExclusiveOrAndTheOverlapTestsThroughThePlanarMap) {
  const QUOR2GMA_TOperationTable* table = QUOR2GMA_GetOperations();
  std::mt19937 rng(6810);
  std::uniform_real_distribution<double> c(0, 100);
  std::vector<std::pair<std::vector<Path>, std::vector<Path>>> pairs;
  for (int k = 0; k < 3; ++k) pairs.push_back({{Star(rng, 6 + k)}, {Star(rng, 5)}});
  {
    Path a, b;
    for (int i = 0; i < 16; ++i) a.push_back(Pt{c(rng), c(rng)}), b.push_back(Pt{c(rng), c(rng)});
    pairs.push_back({{a}, {b}});
  }
  pairs.push_back({{Path{{0, 0}, {40, 0}, {40, 40}, {0, 40}}, Path{{10, 10}, {10, 30}, {30, 30}, {30, 10}}},
                   {Path{{20, 0}, {60, 0}, {60, 20}, {20, 20}}}});
  // Inside the hole: no overlap.
  pairs.push_back({{Path{{0, 0}, {40, 0}, {40, 40}, {0, 40}}, Path{{10, 10}, {10, 30}, {30, 30}, {30, 10}}},
                   {Path{{15, 15}, {25, 15}, {25, 25}, {15, 25}}}});
  // Touching along an edge, at a corner, and apart.
  pairs.push_back({{Path{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, {Path{{10, 2}, {20, 2}, {20, 8}, {10, 8}}}});
  pairs.push_back({{Path{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, {Path{{10, 10}, {20, 10}, {20, 20}, {10, 20}}}});
  pairs.push_back({{Path{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, {Path{{30, 0}, {40, 0}, {40, 10}, {30, 10}}}});
  {
    Path s, t;
    for (int i = 0; i < 16; ++i)
      s.push_back(Pt{50 + 30 * std::cos(2 * kPi * i / 16), 50 + 30 * std::sin(2 * kPi * i / 16)});
    for (const Pt& v : s)
      t.push_back(Pt{v.x * std::cos(1e-6) - v.y * std::sin(1e-6), v.x * std::sin(1e-6) + v.y * std::cos(1e-6)});
    pairs.push_back({{s}, {t}});
  }
  // A member far from everything, for the list test.
  const std::vector<Path> far{Path{{500, 500}, {510, 500}, {510, 510}, {500, 510}}};
  OBJ* lone = Keep(setoptest::Polygons(far, 1));
  auto nz = [](int w) { return w != 0; };
  std::size_t checked = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto& [pa, pb] = pairs[k];
    const TWindingArbiter arbiter(std::vector<std::vector<std::vector<P>>>{PathsOf(pa), PathsOf(pb)});
    const double tol = 0.001 * (Perimeter(pa) + Perimeter(pb));
    OBJ* a = Keep(setoptest::Polygons(pa, 1));
    OBJ* b = Keep(setoptest::Polygons(pb, 1));
    OBJ* x = Keep(table->exclusiveOr(a, b));
    ASSERT_NE(x, nullptr) << k;
    EXPECT_NEAR(EvenOdd(x), arbiter.Area([&](const std::vector<int>& w) { return nz(w[0]) != nz(w[1]); }), tol) << k;
    const double common = arbiter.Area([&](const std::vector<int>& w) { return nz(w[0]) && nz(w[1]); });
    // Overlaps thinner than the map's tolerance are neither asked nor ruled out.
    if (common > tol || common == 0) {
      ++checked;
      const int expected = common > 0 ? 1 : 0;
      EXPECT_EQ(table->intersects(a, b), expected) << k;
      EXPECT_EQ(table->intersects(b, a), expected) << k;
      SGL* list = SGL_new_ptrlist();
      SGL_add_ptr(list, lone);
      EXPECT_EQ(table->contains(list, a), 0) << k;
      SGL_add_ptr(list, b);
      EXPECT_EQ(table->contains(list, a), expected) << k;
      SGL_free_ptrlist(&list);
    }
  }
  EXPECT_GE(checked + 1, pairs.size());  // the holes, touches and the apart case among them
  SGL* empty = SGL_new_ptrlist();
  EXPECT_EQ(table->contains(empty, lone), 0);
  SGL_free_ptrlist(&empty);
}

// The intersection of two ellipses of 100 000 float vertices each (the shapes the set
// operations' benchmark times) against CGAL's exact intersection of the same polygons: one
// contour, the same area, and every vertex but those at the few crossings an input vertex that
// CGAL's boundary keeps too, so that a change of the map's sweeps that moved or lost a vertex
// shows here.
Path BenchEllipse(double cx, double cy, double rx, double ry, double angle) {
  constexpr int kVertices = 100000;
  Path p;
  for (int i = 0; i < kVertices; ++i) {
    const double t = 2 * kPi * i / kVertices;
    const double x = rx * std::cos(t), y = ry * std::sin(t);
    p.push_back(Pt{static_cast<float>(cx + x * std::cos(angle) - y * std::sin(angle)),
                   static_cast<float>(cy + x * std::sin(angle) + y * std::cos(angle))});
  }
  return p;
}

TEST_F(SetopObjectsCgal, IntersectionOfLargeEllipsesKeepsCgalsVertices) {
  using K = CGAL::Exact_predicates_exact_constructions_kernel;
  const Path pa = BenchEllipse(0, 0, 100, 60, 0), pb = BenchEllipse(30, 10, 90, 50, 0.5);
  auto polygon = [](const Path& p) {
    CGAL::Polygon_2<K> g;
    for (const Pt& q : p) g.push_back(K::Point_2(q.x, q.y));
    return g;
  };
  std::vector<CGAL::Polygon_with_holes_2<K>> peer;
  CGAL::intersection(polygon(pa), polygon(pb), std::back_inserter(peer));
  ASSERT_EQ(peer.size(), 1u);
  ASSERT_EQ(peer[0].number_of_holes(), 0u);
  const CGAL::Polygon_2<K>& boundary = peer[0].outer_boundary();
  std::set<std::pair<double, double>> peerVertices;
  for (auto v = boundary.vertices_begin(); v != boundary.vertices_end(); ++v)
    peerVertices.insert({CGAL::to_double(v->x()), CGAL::to_double(v->y())});
  const double peerArea = std::abs(CGAL::to_double(boundary.area()));

  OBJ* a = Keep(setoptest::Polygons({pa}, 1));
  OBJ* b = Keep(setoptest::Polygons({pb}, 1));
  OBJ* r = Keep(SETOP_intersection(a, b));
  ASSERT_NE(r, nullptr);
  const std::vector<Contour> out = setoptest::Read(r);
  ASSERT_EQ(out.size(), 1u);
  const Contour& c = out[0];
  ASSERT_GE(c.points.size(), 2u);
  // The closing point repeats the first.
  const std::size_t n = c.points.size() - 1;
  std::size_t shared = 0;
  for (std::size_t i = 0; i < n; ++i) shared += peerVertices.count({c.points[i].x, c.points[i].y});
  // CGAL's vertices that are no input vertex are the crossings of the two boundaries. The map
  // puts each crossing at a grid point, which may take an input vertex next to it as well.
  std::set<std::pair<double, double>> inputVertices;
  for (const Path* p : {&pa, &pb})
    for (const Pt& q : *p) inputVertices.insert({q.x, q.y});
  std::size_t crossings = 0;
  for (const auto& v : peerVertices) crossings += inputVertices.count(v) == 0 ? 1 : 0;
  EXPECT_GE(crossings, 2u);
  EXPECT_LE(crossings, 4u);
  EXPECT_LE(n - shared, crossings);
  EXPECT_LE(peerVertices.size() - shared, 2 * crossings);
  EXPECT_NEAR(std::abs(setoptest::SignedArea(c)), peerArea, 0.001 * (Perimeter({pa}) + Perimeter({pb})) / 4);
}

}  // namespace
