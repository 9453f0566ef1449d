// Checks of the integer map shared by its tests: every vertex on the grid, every chain's
// vertices rising (y, then x) from first to last, no two edges crossing or overlapping, every
// boundary cycle closed with its face on the left (outer boundaries counter-clockwise, holes
// clockwise), every hole inside its region's outer boundary; and the rings of the output for
// area and corner counts.
#pragma once

#include "build/Graph.h"
#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace pmtest {

inline std::int64_t Cross3(const ADT::TIntPoint& o, const ADT::TIntPoint& a, const ADT::TIntPoint& b) {
  return (std::int64_t{a.x} - o.x) * (std::int64_t{b.y} - o.y) - (std::int64_t{a.y} - o.y) * (std::int64_t{b.x} - o.x);
}
inline int Sgn(std::int64_t v) { return (v > 0) - (v < 0); }
inline bool OnSegment(const ADT::TIntPoint& p, const ADT::TIntPoint& a, const ADT::TIntPoint& b) {
  return Cross3(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}
inline bool SamePoint(const ADT::TIntPoint& a, const ADT::TIntPoint& b) { return a.x == b.x && a.y == b.y; }
// a comes before b in the order the vertices of a chain rise in: y, then x.
inline bool RisesTo(const ADT::TIntPoint& a, const ADT::TIntPoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// The ring of a contour of the graph, from its start side around its cycle; empty when the
// cycle does not close within the graph's chain count.
inline std::vector<ADT::TIntPoint> ContourRing(const GeoMapper::TRatGraph& g, const GeoMapper::TRatContour& k) {
  std::vector<ADT::TIntPoint> ring;
  const GeoMapper::TRatCutChain* c = k.startChain;
  int s = k.startSide;
  const std::int64_t limit = 2 * std::int64_t{g.Chains().Count()} + 4;
  for (std::int64_t n = 0; c != nullptr; ++n) {
    if (n > limit) return {};
    for (int j = 0, e = c->EdgeCount(); j < std::max(e, 1); ++j)
      ring.push_back(GeoMapper::TBoundaryStep{c, s, s == 1 ? j : std::max(e, 1) - 1 - j}.Tail().ToIntPoint());
    const GeoMapper::TRatCutChain* nc = c->side[s].next;
    const int ns = c->NextSide(s);
    c = nc;
    s = ns;
    if (c == k.startChain && s == k.startSide) return ring;
  }
  return {};
}

// Inside or on the ring (non-zero winding, boundary counts as inside).
inline bool InsideOrOn(const std::vector<ADT::TIntPoint>& ring, const ADT::TIntPoint& p) {
  int w = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const ADT::TIntPoint& a = ring[i];
    const ADT::TIntPoint& b = ring[(i + 1) % ring.size()];
    if (OnSegment(p, a, b)) return true;
    if (a.y <= p.y) {
      if (b.y > p.y && Cross3(a, b, p) > 0) ++w;
    } else if (b.y <= p.y && Cross3(a, b, p) < 0) {
      --w;
    }
  }
  return w != 0;
}

// Twice the signed area of an integer ring.
inline long double TwiceArea(const std::vector<ADT::TIntPoint>& r) {
  long double a = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const ADT::TIntPoint& p = r[i];
    const ADT::TIntPoint& q = r[(i + 1) % r.size()];
    a += static_cast<long double>(p.x) * q.y - static_cast<long double>(q.x) * p.y;
  }
  return a;
}

// An empty string when the integer map is valid, else what is wrong.
inline std::string CheckIntegerMap(const GeoMapper::TRatGraph& g) {
  struct TE {
    ADT::TIntPoint a, b;
  };
  std::vector<TE> edges;
  bool falling = false;
  for (const GeoMapper::TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    if (c->side[0].next == nullptr || c->side[1].next == nullptr) return "open chain side";
    for (int j = 0, e = c->EdgeCount(); j < std::max(e, 1); ++j) {
      const GeoMapper::TBoundaryStep step{c, 1, j};
      const GeoMapper::TExactPoint a = step.Tail(), b = step.Head();
      if (!a.IsInteger() || !b.IsInteger()) return "vertex off the grid";
      edges.push_back({a.ToIntPoint(), b.ToIntPoint()});
      if (SamePoint(edges.back().a, edges.back().b)) return "edge of length 0";
      // Side 1 walks the chain first to last vertex: each step must rise.
      falling = falling || !RisesTo(edges.back().a, edges.back().b);
    }
  }
  std::sort(edges.begin(), edges.end(),
            [](const TE& p, const TE& q) { return std::min(p.a.x, p.b.x) < std::min(q.a.x, q.b.x); });
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const TE& e = edges[i];
    const std::int32_t xmax = std::max(e.a.x, e.b.x);
    for (std::size_t j = i + 1; j < edges.size() && std::min(edges[j].a.x, edges[j].b.x) <= xmax; ++j) {
      const TE& f = edges[j];
      const int d1 = Sgn(Cross3(e.a, e.b, f.a)), d2 = Sgn(Cross3(e.a, e.b, f.b));
      const int d3 = Sgn(Cross3(f.a, f.b, e.a)), d4 = Sgn(Cross3(f.a, f.b, e.b));
      if (d1 * d2 < 0 && d3 * d4 < 0) return "edges cross";
      // A vertex inside another edge, or a collinear overlap.
      for (const auto& [p, a, b] : {std::tuple{f.a, e.a, e.b}, std::tuple{f.b, e.a, e.b}, std::tuple{e.a, f.a, f.b},
                                    std::tuple{e.b, f.a, f.b}}) {
        if (OnSegment(p, a, b) && !SamePoint(p, a) && !SamePoint(p, b)) return "vertex inside an edge";
      }
      if ((SamePoint(e.a, f.a) && SamePoint(e.b, f.b)) || (SamePoint(e.a, f.b) && SamePoint(e.b, f.a))) {
        return "two edges on one place";
      }
    }
  }
  if (falling) return "chain vertices not rising";
  // Contours: closed cycles; holes inside their region's outer boundary.
  std::vector<const GeoMapper::TRatContour*> stack;
  for (const GeoMapper::TRatContour* k = g.Root()->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
  while (!stack.empty()) {
    const GeoMapper::TRatContour* k = stack.back();
    stack.pop_back();
    const std::vector<ADT::TIntPoint> ring = ContourRing(g, *k);
    if (ring.empty()) return "boundary not closed";
    // Each side has its face on the left: outer boundaries run counter-clockwise, holes
    // clockwise.
    if ((k->IsOuter() && !(TwiceArea(ring) > 0)) || (k->IsHole() && !(TwiceArea(ring) < 0)))
      return "boundary turning the wrong way";
    if (k->IsHole() && k->parent != nullptr && k->parent->IsOuter() && k->parent != g.Root()) {
      const std::vector<ADT::TIntPoint> outer = ContourRing(g, *k->parent);
      for (const ADT::TIntPoint& p : ring) {
        if (!InsideOrOn(outer, p)) return "hole outside its outer boundary";
      }
    }
    for (const GeoMapper::TRatContour* c = k->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
  }
  return {};
}

// Corners of a ring: vertices where the boundary turns.
inline std::size_t Corners(const std::vector<ADT::TIntPoint>& r) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (Cross3(r[(i + r.size() - 1) % r.size()], r[i], r[(i + 1) % r.size()]) != 0) ++n;
  }
  return n;
}

// Area of fill 1 and boundary length of fill 1's regions, from an output collector.
inline void FilledMeasures(const TCollector& c, long double* area, long double* perimeter) {
  *area = 0;
  *perimeter = 0;
  for (const TRegion& r : c.regions) {
    if (r.fill != 1) continue;
    for (const auto& k : r.contours) {
      for (std::size_t i = 0; i < k.size(); ++i) {
        const auto& p = k[i];
        const auto& q = k[(i + 1) % k.size()];
        const long double px = p.XDouble(), py = p.YDouble(), qx = q.XDouble(), qy = q.YDouble();
        *area += (px * qy - qx * py) / 2;
        *perimeter += std::hypot(qx - px, qy - py);
      }
    }
  }
}

}  // namespace pmtest
