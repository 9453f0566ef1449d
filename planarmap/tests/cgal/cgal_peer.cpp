// The exact planar map against CGAL's exact boolean operations (exact predicates and exact
// constructions): areas of intersection, union, difference and exclusive or agree exactly on
// seeded random cases, and inclusion-exclusion holds exactly.
#include "../support.h"

#include <CGAL/Boolean_set_operations_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_set_2.h>
#include <CGAL/Polygon_with_holes_2.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using CPolygon = CGAL::Polygon_2<K>;
using CPwh = CGAL::Polygon_with_holes_2<K>;
using CSet = CGAL::Polygon_set_2<K>;
using pmtest::Polygon;
using pmtest::Ring;

CPolygon ToCgal(const Ring& r) {
  CPolygon p;
  for (const auto& q : r) p.push_back(K::Point_2(q.x, q.y));
  if (p.is_clockwise_oriented()) p.reverse_orientation();
  return p;
}

// An operand: its first ring is the outer boundary, further rings are holes inside it.
CSet ToSet(const Polygon& poly) {
  CSet s;
  if (poly.empty()) return s;
  CPwh pwh(ToCgal(poly[0]));
  for (std::size_t i = 1; i < poly.size(); ++i) {
    CPolygon h = ToCgal(poly[i]);
    h.reverse_orientation();
    pwh.add_hole(h);
  }
  s.insert(pwh);
  return s;
}

std::string AreaText(const CSet& s) {
  K::FT a = 0;
  std::vector<CPwh> parts;
  s.polygons_with_holes(std::back_inserter(parts));
  for (const CPwh& p : parts) {
    a += p.outer_boundary().area();
    for (auto h = p.holes_begin(); h != p.holes_end(); ++h) a += h->area();
  }
  std::ostringstream os;
  os << CGAL::exact(a);
  return os.str();
}

bool SameRational(const std::string& x, const std::string& y) {
  mpq_t a, b;
  mpq_init(a);
  mpq_init(b);
  const bool ok = mpq_set_str(a, x.c_str(), 10) == 0 && mpq_set_str(b, y.c_str(), 10) == 0;
  if (ok) {
    mpq_canonicalize(a);
    mpq_canonicalize(b);
  }
  const bool same = ok && mpq_equal(a, b) != 0;
  mpq_clear(a);
  mpq_clear(b);
  return same;
}

Ring Star(std::mt19937& rng, int cx, int cy, int r, int n) {
  std::uniform_real_distribution<double> u(0.3, 1.0);
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    const double rr = (k % 2 == 0 ? 1.0 : u(rng)) * r;
    ring.push_back({cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
  }
  return ring;
}

Ring Rotated(const Ring& r, double angle, int cx, int cy) {
  Ring out;
  for (const auto& p : r) {
    const double x = p.x - cx, y = p.y - cy;
    out.push_back({cx + static_cast<int>(std::lround(x * std::cos(angle) - y * std::sin(angle))),
                   cy + static_cast<int>(std::lround(x * std::sin(angle) + y * std::cos(angle)))});
  }
  return out;
}

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

void CheckAgainstCgal(const Polygon& a, const Polygon& b, const std::string& what) {
  const CSet sa = ToSet(a), sb = ToSet(b);
  CSet i = sa, u = sa, d = sa, x = sa;
  i.intersection(sb);
  u.join(sb);
  d.difference(sb);
  x.symmetric_difference(sb);
  const std::string ai = pmtest::Text(pmtest::BooleanArea(a, b, GeoMapper::TExpression::kAnd));
  const std::string au = pmtest::Text(pmtest::BooleanArea(a, b, GeoMapper::TExpression::kOr));
  const std::string ad = pmtest::Text(pmtest::BooleanArea(a, b, GeoMapper::TExpression::kAndNot));
  const std::string ax = pmtest::Text(pmtest::BooleanArea(a, b, GeoMapper::TExpression::kXor));
  EXPECT_TRUE(SameRational(ai, AreaText(i))) << what << " intersection " << ai << " vs " << AreaText(i);
  EXPECT_TRUE(SameRational(au, AreaText(u))) << what << " union " << au << " vs " << AreaText(u);
  EXPECT_TRUE(SameRational(ad, AreaText(d))) << what << " difference " << ad << " vs " << AreaText(d);
  EXPECT_TRUE(SameRational(ax, AreaText(x))) << what << " xor " << ax << " vs " << AreaText(x);
  // area(A u B) = area(A) + area(B) - area(A n B), exactly.
  const ADT::TRational la = pmtest::BooleanArea(a, Polygon{}, GeoMapper::TExpression::kOr);
  const ADT::TRational lb = pmtest::BooleanArea(b, Polygon{}, GeoMapper::TExpression::kOr);
  const ADT::TRational lhs = pmtest::BooleanArea(a, b, GeoMapper::TExpression::kOr);
  const ADT::TRational rhs = ADT::TRational::Subtract(ADT::TRational::Add(la, lb),
                                                      pmtest::BooleanArea(a, b, GeoMapper::TExpression::kAnd));
  EXPECT_TRUE(ADT::TRational::Compare(lhs, rhs) == 0) << what << " inclusion-exclusion";
}

TEST(CgalPeerTest, SeededStars) {
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<int> c(-1000000, 1000000);
  for (int k = 0; k < 25; ++k) {
    const Polygon a{Star(rng, c(rng) / 4, c(rng) / 4, 600000, 2 * (5 + k % 7))};
    const Polygon b{Star(rng, c(rng) / 4, c(rng) / 4, 500000, 2 * (4 + k % 9))};
    CheckAgainstCgal(a, b, "stars " + std::to_string(k));
  }
}

TEST(CgalPeerTest, SeededCollinearGrids) {
  std::mt19937 rng(44);
  std::uniform_int_distribution<int> g(0, 8);
  for (int k = 0; k < 25; ++k) {
    int x0 = g(rng), x1 = g(rng), y0 = g(rng), y1 = g(rng);
    if (x0 == x1) ++x1;
    if (y0 == y1) ++y1;
    int u0 = g(rng), u1 = g(rng), v0 = g(rng), v1 = g(rng);
    if (u0 == u1) ++u1;
    if (v0 == v1) ++v1;
    const Polygon a{Rect(std::min(x0, x1) * 10, std::min(y0, y1) * 10, std::max(x0, x1) * 10, std::max(y0, y1) * 10)};
    const Polygon b{Rect(std::min(u0, u1) * 10, std::min(v0, v1) * 10, std::max(u0, u1) * 10, std::max(v0, v1) * 10)};
    CheckAgainstCgal(a, b, "grid " + std::to_string(k));
  }
}

TEST(CgalPeerTest, SeededSliversAndHoles) {
  std::mt19937 rng(7);
  for (int k = 0; k < 10; ++k) {
    const Ring s = Star(rng, 0, 0, 400000000, 24);
    CheckAgainstCgal(Polygon{s}, Polygon{Rotated(s, 1e-6, 0, 0)}, "sliver " + std::to_string(k));
    // Holes run against their outer ring (the engine reads the rings by the non-zero rule).
    Ring hole = Rect(-200000, -100000, 100000, 300000);
    std::reverse(hole.begin(), hole.end());
    const Polygon holed{Rect(-500000, -500000, 500000, 500000), hole};
    CheckAgainstCgal(holed, Polygon{Star(rng, 0, 0, 450000, 18)}, "hole " + std::to_string(k));
  }
}

}  // namespace
