// The exact planar map against CGAL's exact boolean operations (exact predicates and exact
// constructions): areas of intersection, union, difference and exclusive or agree exactly on
// seeded random cases, and inclusion-exclusion holds exactly. Operands CGAL's polygon sets do not
// take (self-crossing rings, repeated and overlapping edges, winding rules, stacks of nested
// groups and masks) go through CGAL's exact arrangement of all their segments instead: every face
// gets the exact winding number of every ring set, and the faces' exact areas are summed where an
// operation or an element's visibility holds.
#include "../support.h"
#include "winding_arbiter.h"

#include <CGAL/Boolean_set_operations_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_set_2.h>
#include <CGAL/Polygon_with_holes_2.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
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
    ring.push_back(
        {cx + static_cast<int>(std::lround(std::cos(a) * rr)), cy + static_cast<int>(std::lround(std::sin(a) * rr))});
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
  const ADT::TRational rhs =
      ADT::TRational::Subtract(ADT::TRational::Add(la, lb), pmtest::BooleanArea(a, b, GeoMapper::TExpression::kAnd));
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

// ---------------------------------------------------------------------------------------------
// The arrangement arbiter.

namespace {

// CGAL's arrangement of the segments of several ring sets, with every face's exact area and the
// winding number of every ring set around it.
class TArbiter {
 public:
  explicit TArbiter(const std::vector<Polygon>& sets) : fArbiter(Paths(sets)) {}
  // Exact area of the faces whose winding numbers satisfy the predicate.
  K::FT Area(const std::function<bool(const std::vector<int>&)>& inside) const { return fArbiter.ExactArea(inside); }

 private:
  static std::vector<std::vector<std::vector<cgalwinding::P>>> Paths(const std::vector<Polygon>& sets) {
    std::vector<std::vector<std::vector<cgalwinding::P>>> out;
    for (const Polygon& poly : sets) {
      out.emplace_back();
      for (const Ring& r : poly) {
        out.back().emplace_back();
        for (const auto& q : r)
          out.back().back().push_back(cgalwinding::P{static_cast<double>(q.x), static_cast<double>(q.y)});
      }
    }
    return out;
  }
  cgalwinding::TWindingArbiter fArbiter;
};

std::string FtText(const K::FT& a) {
  std::ostringstream os;
  os << CGAL::exact(a);
  return os.str();
}

// Boolean operations of two ring sets under one winding rule against the arrangement.
void CheckArrangement(const Polygon& a, const Polygon& b, std::int32_t rule, const std::string& what) {
  const TArbiter arb({a, b});
  using GeoMapper::TExpression;
  struct TOp {
    std::int32_t op;
    const char* name;
    bool (*holds)(bool, bool);
  };
  const TOp ops[] = {{TExpression::kAnd, "intersection", [](bool x, bool y) { return x && y; }},
                     {TExpression::kOr, "union", [](bool x, bool y) { return x || y; }},
                     {TExpression::kAndNot, "difference", [](bool x, bool y) { return x && !y; }},
                     {TExpression::kXor, "xor", [](bool x, bool y) { return x != y; }}};
  for (const TOp& op : ops) {
    const K::FT expected = arb.Area([&](const std::vector<int>& w) {
      return op.holds(GeoMapper::Input::IsInsideByRule(rule, w[0]), GeoMapper::Input::IsInsideByRule(rule, w[1]));
    });
    // Under the rules 10 and 11 every union here covers something (12 and 13 may cover
    // nothing when no ring runs the rule's way).
    if (op.op == TExpression::kOr && (rule == 10 || rule == 11)) {
      EXPECT_GT(expected, 0) << what << " an empty case proves nothing";
    }
    const std::string got = pmtest::Text(pmtest::BooleanArea(a, b, op.op, rule));
    EXPECT_TRUE(SameRational(got, FtText(expected)))
        << what << " " << op.name << " " << got << " vs " << FtText(expected);
  }
  const ADT::TRational la = pmtest::BooleanArea(a, Polygon{}, TExpression::kOr, rule);
  const ADT::TRational lb = pmtest::BooleanArea(b, Polygon{}, TExpression::kOr, rule);
  const ADT::TRational lhs = pmtest::BooleanArea(a, b, TExpression::kOr, rule);
  const ADT::TRational rhs =
      ADT::TRational::Subtract(ADT::TRational::Add(la, lb), pmtest::BooleanArea(a, b, TExpression::kAnd, rule));
  EXPECT_TRUE(ADT::TRational::Compare(lhs, rhs) == 0) << what << " inclusion-exclusion";
}

Ring Gon(std::mt19937& rng, int n, int radius) {
  std::uniform_int_distribution<int> c(-radius, radius);
  Ring r;
  for (int i = 0; i < n; ++i) r.push_back({c(rng), c(rng)});
  return r;
}

// The arrangement arbiter itself agrees with CGAL's polygon sets where both apply.
TEST(CgalArrangementTest, ArbiterAgreesWithPolygonSets) {
  std::mt19937 rng(5150);
  for (int k = 0; k < 6; ++k) {
    const Polygon a{Star(rng, 0, 0, 600000, 14)};
    const Polygon b{Star(rng, 200000, -100000, 500000, 12)};
    const TArbiter arb({a, b});
    CSet i = ToSet(a), x = ToSet(a);
    i.intersection(ToSet(b));
    x.symmetric_difference(ToSet(b));
    EXPECT_EQ(FtText(arb.Area([](const std::vector<int>& w) { return w[0] != 0 && w[1] != 0; })), AreaText(i));
    EXPECT_EQ(FtText(arb.Area([](const std::vector<int>& w) { return (w[0] != 0) != (w[1] != 0); })), AreaText(x));
  }
}

TEST(CgalArrangementTest, SelfCrossing16Gons) {
  std::mt19937 rng(1616);
  const std::int32_t rules[] = {10, 11, 12, 13};
  for (int k = 0; k < 16; ++k) {
    const Polygon a{Gon(rng, 16, 1000000)};
    const Polygon b{Gon(rng, 16, 1000000)};
    CheckArrangement(a, b, rules[k % 4], "16-gons " + std::to_string(k));
  }
}

TEST(CgalArrangementTest, CollinearGridsWithRepeatedAndOverlappingEdges) {
  // Several rectangles per operand on a coarse grid: edges repeat, overlap in part and run on
  // along each other; some rings run clockwise and some repeat, so windings reach 2 and -1.
  std::mt19937 rng(4444);
  std::uniform_int_distribution<int> g(0, 6);
  std::uniform_int_distribution<int> coin(0, 3);
  auto grid = [&]() {
    Polygon p;
    const int n = 2 + coin(rng);
    for (int i = 0; i < n; ++i) {
      int x0 = g(rng), x1 = g(rng), y0 = g(rng), y1 = g(rng);
      if (x0 == x1) x1 = x0 + 1;
      if (y0 == y1) y1 = y0 + 1;
      Ring r = Rect(std::min(x0, x1) * 10, std::min(y0, y1) * 10, std::max(x0, x1) * 10, std::max(y0, y1) * 10);
      if (coin(rng) == 0) std::reverse(r.begin(), r.end());
      if (coin(rng) == 0) p.push_back(r);  // the same ring twice
      // Start some rings mid-edge, so a vertex sits on another ring's edge.
      if (coin(rng) == 0) r.insert(r.begin() + 1, {(r[0].x + r[1].x) / 2, (r[0].y + r[1].y) / 2});
      p.push_back(r);
    }
    return p;
  };
  const std::int32_t rules[] = {11, 10, 12, 13};
  for (int k = 0; k < 24; ++k) {
    const Polygon a = grid(), b = grid();
    CheckArrangement(a, b, rules[k % 4], "grid " + std::to_string(k));
  }
}

TEST(CgalArrangementTest, SliversOfATurnedCopy) {
  std::mt19937 rng(99);
  for (int k = 0; k < 6; ++k) {
    const Ring s = Gon(rng, 16, 400000000);
    CheckArrangement(Polygon{s}, Polygon{Rotated(s, 1e-6, 0, 0)}, k % 2 == 0 ? 11 : 10,
                     "16-gon sliver " + std::to_string(k));
  }
}

// A stack of nested groups (root > g0 > g1 > g2), elements of self-crossing 16-gons under several
// winding rules at every level, optionally a hard mask on g1 that clips g1 and g2: the area where
// each element is visible (it covers the point by its rule, inside every mask above it) equals
// the area of the map's regions whose fill lists that element.
void CheckStack(std::uint32_t seed, bool withMask) {
  std::mt19937 rng(seed);
  GeoMapper::Input::TStack stack;
  std::vector<GeoMapper::Input::TGroup*> groups;
  GeoMapper::Input::TGroup* g = stack.GetRoot();
  for (int i = 0; i < 3; ++i) groups.push_back(g = g->NewGroup(true));
  const Polygon mask{Gon(rng, 7, 900000)};
  if (withMask) {
    GeoMapper::Input::TPath* m = groups[1]->NewHardMask();
    m->SetWindingRule(11);
    pmtest::AddRings(m, mask);
  }
  // Rules that leave the outside uncovered: the arbiter sums bounded faces only.
  const std::int32_t rules[] = {10, 11, 12, 13, 11};
  struct TEl {
    Polygon shape;
    std::int32_t rule;
    int group;
  };
  std::vector<TEl> els;
  std::vector<std::unique_ptr<GeoMapper::TSimpleElementAttribute>> attrs;
  for (int i = 0; i < 7; ++i) {
    TEl e{{Gon(rng, 16, 1000000)}, rules[i % 5], i % 4 - 1};
    if (i == 6) e.shape.push_back(Gon(rng, 5, 500000));
    attrs.push_back(std::make_unique<GeoMapper::TSimpleElementAttribute>(false));
    GeoMapper::Input::TGroup* parent = e.group < 0 ? stack.GetRoot() : groups[static_cast<std::size_t>(e.group)];
    GeoMapper::Input::TPath* p = parent->NewPathElement(attrs.back().get(), true);
    p->SetWindingRule(e.rule);
    pmtest::AddRings(p, e.shape);
    els.push_back(std::move(e));
  }
  GeoMapper::TGraph graph(stack, pmtest::ExactMap());
  pmtest::TCollector out;
  graph.Output(out);

  std::vector<Polygon> sets;
  for (const TEl& e : els) sets.push_back(e.shape);
  sets.push_back(withMask ? mask : Polygon{});
  const TArbiter arb(sets);
  for (std::size_t i = 0; i < els.size(); ++i) {
    ADT::TRational got(ADT::TBigInt(0), ADT::TBigInt(1));
    for (const pmtest::TRegion& r : out.regions) {
      if (std::find(r.elements.begin(), r.elements.end(), attrs[i].get()) != r.elements.end())
        got = ADT::TRational::Add(got, pmtest::RegionArea(r));
    }
    const K::FT expected = arb.Area([&](const std::vector<int>& w) {
      if (!GeoMapper::Input::IsInsideByRule(els[i].rule, w[i])) return false;
      return !withMask || els[i].group < 1 || w[els.size()] != 0;
    });
    EXPECT_TRUE(SameRational(pmtest::Text(got), FtText(expected)))
        << "seed " << seed << " element " << i << " " << pmtest::Text(got) << " vs " << FtText(expected);
  }
}

TEST(CgalArrangementTest, NestedGroups) {
  for (std::uint32_t s = 1; s <= 4; ++s) CheckStack(s, false);
}

TEST(CgalArrangementTest, HardMaskOfAGroup) {
  for (std::uint32_t s = 11; s <= 14; ++s) CheckStack(s, true);
}

}  // namespace
