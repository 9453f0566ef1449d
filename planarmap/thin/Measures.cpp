#include "thin/Measures.h"

#include "exact/Rational.h"

#include <ADT/SweepAdapters.h>

#include <algorithm>
#include <cmath>

namespace GeoMapper {

namespace {

// A guard on cycle walks: a sound cycle visits each chain side once.
std::uint64_t WalkLimit(const TRatCutChain* c) {
  const TCutChainList* list = c != nullptr ? c->owner : nullptr;
  return 2 * static_cast<std::uint64_t>(list != nullptr ? list->Count() : 0) + 8;
}

double ToDouble(int128 n, std::int64_t d) { return static_cast<double>(n) / static_cast<double>(d); }

ADT::TRatPoint Big(const TExactPoint& p) { return p.ToRatPoint(); }

}  // namespace

void ForEachContourSide(const TRatContour* contour, const std::function<void(TRatCutChain*, int)>& visit) {
  if (contour == nullptr || contour->startChain == nullptr) return;
  TRatCutChain* const c0 = contour->startChain;
  const int s0 = contour->startSide;
  TRatCutChain* c = c0;
  int s = s0;
  const std::uint64_t limit = WalkLimit(c0);
  for (std::uint64_t n = 0; c != nullptr && n < limit; ++n) {
    visit(c, s);
    TRatCutChain* next = c->side[s].next;
    const int ns = c->NextSide(s);
    c = next;
    s = ns;
    if (c == c0 && s == s0) break;
  }
}

void ForEachRegionSide(const TRatContour* region, const std::function<void(TRatCutChain*, int)>& visit) {
  if (region == nullptr) return;
  ForEachContourSide(region, visit);
  for (const TRatContour* k = region->firstChild; k != nullptr; k = k->nextSibling)
    if (k->IsHole()) ForEachContourSide(k, visit);
}

void SideVertices(const TRatCutChain& chain, int s, std::vector<TExactPoint>& out) {
  out.clear();
  if (chain.CutKind() == 0) return;
  const int a = FirstVertex(chain), b = LastVertex(chain);
  TExactPoint p;
  for (int i = a; i <= b; ++i)
    if (chain.Vertex(i, p)) out.push_back(p);
  if (s == 0) std::reverse(out.begin(), out.end());
}

std::vector<TExactPoint> ExactContourRing(const TRatContour* contour) {
  std::vector<TExactPoint> ring, v;
  ForEachContourSide(contour, [&](TRatCutChain* c, int s) {
    SideVertices(*c, s, v);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) ring.push_back(v[i]);
  });
  return ring;
}

namespace {

// The vertices of a contour's boundary path in walk order. A cycle that comes back to its start
// side gives each vertex once (the closing vertex not repeated). A path that stops at a null
// next link keeps its last vertex too and reports where it is open: `openStart` when the start
// side has no previous link (the path begins at its first vertex), `openEnd` always.
struct TBoundaryPath {
  std::vector<TExactPoint> v;
  bool closed = false;
  bool openStart = false;
};

TBoundaryPath BoundaryPath(const TRatContour* contour) {
  TBoundaryPath path;
  if (contour == nullptr || contour->startChain == nullptr) return path;
  TRatCutChain* const c0 = contour->startChain;
  const int s0 = contour->startSide;
  std::vector<TExactPoint> v;
  TExactPoint head;
  bool haveHead = false;
  ForEachContourSide(contour, [&](TRatCutChain* c, int s) {
    SideVertices(*c, s, v);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) path.v.push_back(v[i]);
    if (!v.empty()) {
      head = v.back();
      haveHead = true;
    }
    if (c->side[s].next == c0 && c->NextSide(s) == s0) path.closed = true;
  });
  if (!path.closed) {
    if (haveHead) path.v.push_back(head);
    path.openStart = c0->side[s0].prev == nullptr;
  }
  return path;
}

}  // namespace

bool HeadVertexOf(const TRatCutChain& chain, int s, TExactPoint& out) {
  if (chain.CutKind() == 0) return false;
  if (s == 1) return chain.CutKind() == 2 && chain.Vertex(LastVertex(chain), out);
  return chain.Vertex(FirstVertex(chain), out);
}

bool TailVertexOf(const TRatCutChain& chain, int s, TExactPoint& out) { return HeadVertexOf(chain, 1 - s, out); }

double VertexDistance(const TExactPoint& a, const TExactPoint& b) {
  // The engine's one overflow-safe length (four steps of the cubic iteration), as every other
  // distance of the map takes it.
  return Hypot(a.XDouble() - b.XDouble(), a.YDouble() - b.YDouble());
}

double ChainLength(const TRatCutChain& chain) {
  std::vector<TExactPoint> v;
  SideVertices(chain, 1, v);
  double sum = 0;
  for (std::size_t i = 0; i + 1 < v.size(); ++i) sum += VertexDistance(v[i], v[i + 1]);
  return sum;
}

namespace {
void ForEachRegionPair(const TRatContour* region,
                       const std::function<void(const TExactPoint&, const TExactPoint&)>& f) {
  std::vector<TExactPoint> v;
  ForEachRegionSide(region, [&](TRatCutChain* c, int s) {
    SideVertices(*c, s, v);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) f(v[i], v[i + 1]);
  });
}
}  // namespace

double Perimeter(const TRatContour* region) {
  double sum = 0;
  ForEachRegionPair(region, [&](const TExactPoint& a, const TExactPoint& b) { sum += VertexDistance(a, b); });
  return sum;
}

double Area(const TRatContour* region) {
  // Relative to the first vertex, which keeps the doubles small for regions far from the origin.
  bool haveOrigin = false;
  double ox = 0, oy = 0, sum = 0;
  ForEachRegionPair(region, [&](const TExactPoint& a, const TExactPoint& b) {
    if (!haveOrigin) {
      ox = a.XDouble();
      oy = a.YDouble();
      haveOrigin = true;
    }
    const double x1 = ToDouble(a.X, a.W) - ox, y1 = ToDouble(a.Y, a.W) - oy;
    const double x2 = ToDouble(b.X, b.W) - ox, y2 = ToDouble(b.Y, b.W) - oy;
    sum += x1 * y2 - x2 * y1;
  });
  return sum / 2;
}

bool IsConvex(const TRatContour* contour) {
  if (contour == nullptr) return false;
  const TBoundaryPath path = BoundaryPath(contour);
  const std::size_t n = path.v.size();
  if (n < 3) return true;
  std::vector<ADT::TRatPoint> big;
  big.reserve(n);
  for (const TExactPoint& p : path.v) big.push_back(Big(p));
  // A closed cycle turns at every vertex; an open path only between its segments (its last
  // segment has no following one).
  const std::size_t turns = path.closed ? n : n - 2;
  for (std::size_t i = 0; i < turns; ++i) {
    if (Orient(big[i], big[(i + 1) % n], big[(i + 2) % n]) < 0) return false;
  }
  return true;
}

bool ExtremeVertices(const TRatContour* contour, TExactPoint out[8], TChainPosition* positions) {
  if (contour == nullptr || !contour->IsOuter() || contour->firstChild != nullptr || contour->startChain == nullptr ||
      !IsConvex(contour))
    return false;
  // Every vertex that starts a segment of the walk, with that segment's position (a vertex
  // shared by two chains once, as the start of the later chain's first segment).
  std::vector<TExactPoint> ring;
  std::vector<TChainPosition> at;
  ForEachContourSide(contour, [&](TRatCutChain* c, int s) {
    if (c->CutKind() == 0) return;
    const int first = FirstVertex(*c), last = LastVertex(*c);
    for (int k = 0; k < last - first; ++k) {
      const TChainPosition pos(c, s == 1 ? first + k : last - 1 - k, static_cast<std::uint8_t>(s));
      TExactPoint v;
      if (!c->Vertex(s == 1 ? first + k : last - k, v)) continue;
      ring.push_back(v);
      at.push_back(pos);
    }
  });
  // The extremes are those of a boundary that closes: a walk that stops at a null next link
  // has none.
  if (ring.empty() || !BoundaryPath(contour).closed) return false;
  std::size_t chosen[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  auto cx = [](const TExactPoint& a, const TExactPoint& b) {  // sign of a.x - b.x
    const ADT::TRatPoint pa = a.ToRatPoint(), pb = b.ToRatPoint();
    return ADT::TRational::Compare(ADT::TRational(pa.X, pa.W), ADT::TRational(pb.X, pb.W));
  };
  auto cy = [](const TExactPoint& a, const TExactPoint& b) {
    const ADT::TRatPoint pa = a.ToRatPoint(), pb = b.ToRatPoint();
    return ADT::TRational::Compare(ADT::TRational(pa.Y, pa.W), ADT::TRational(pb.Y, pb.W));
  };
  for (int i = 0; i < 8; ++i) out[i] = ring[0];
  for (std::size_t k = 1; k < ring.size(); ++k) {
    const TExactPoint& t = ring[k];
    TExactPoint before[8];
    std::copy(out, out + 8, before);
    // top pair (0 top-right, 1 top-left)
    if (cy(t, out[0]) > 0 && cy(t, out[1]) > 0) {
      out[0] = out[1] = t;
    } else if (cy(t, out[0]) == 0) {
      if (cx(t, out[0]) > 0) out[0] = t;
      if (cx(t, out[1]) < 0) out[1] = t;
    }
    // left pair (2 left-top, 3 left-bottom)
    if (cx(t, out[2]) < 0 && cx(t, out[3]) < 0) {
      out[2] = out[3] = t;
    } else if (cx(t, out[2]) == 0) {
      if (cy(t, out[2]) > 0) out[2] = t;
      if (cy(t, out[3]) < 0) out[3] = t;
    }
    // bottom pair (4 bottom-left, 5 bottom-right)
    if (cy(t, out[4]) < 0 && cy(t, out[5]) < 0) {
      out[4] = out[5] = t;
    } else if (cy(t, out[4]) == 0) {
      if (cx(t, out[4]) < 0) out[4] = t;
      if (cx(t, out[5]) > 0) out[5] = t;
    }
    // right pair (6 right-bottom, 7 right-top)
    if (cx(t, out[6]) > 0 && cx(t, out[7]) > 0) {
      out[6] = out[7] = t;
    } else if (cx(t, out[6]) == 0) {
      if (cy(t, out[6]) < 0) out[6] = t;
      if (cy(t, out[7]) > 0) out[7] = t;
    }
    for (int i = 0; i < 8; ++i)
      if (!(out[i] == before[i])) chosen[i] = k;
  }
  if (positions != nullptr)
    for (int i = 0; i < 8; ++i) positions[i] = at[chosen[i]];
  return true;
}

int CompareYX(const ADT::TRatPoint& a, const ADT::TRatPoint& b) { return ADT::CompareVertices(a, b); }

int Orient(const ADT::TRatPoint& c, const ADT::TRatPoint& p, const ADT::TRatPoint& q) {
  return ADT::TRatPoint::Orientation(c, p, q);
}

bool OnSegment(const ADT::TRatPoint& a, const ADT::TRatPoint& b, const ADT::TRatPoint& p) {
  if (Orient(a, b, p) != 0) return false;
  const int ca = CompareYX(p, a), cb = CompareYX(p, b);
  return ca == 0 || cb == 0 || ca != cb;
}

bool SegmentsMeet(const ADT::TRatPoint& a, const ADT::TRatPoint& b, const ADT::TRatPoint& c, const ADT::TRatPoint& d) {
  const int o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && OnSegment(a, b, c)) || (o2 == 0 && OnSegment(a, b, d)) || (o3 == 0 && OnSegment(c, d, a)) ||
         (o4 == 0 && OnSegment(c, d, b));
}

bool MeetsOnlyAtEnds(const ADT::TRatPoint& a, const ADT::TRatPoint& b, const ADT::TRatPoint& c,
                     const ADT::TRatPoint& d) {
  const int o1 = Orient(a, b, c), o2 = Orient(a, b, d);
  if (o1 == 0 && o2 == 0) {
    // Collinear: the two (y, x) intervals may share at most one point.
    const bool abUp = CompareYX(a, b) <= 0, cdUp = CompareYX(c, d) <= 0;
    const ADT::TRatPoint& lo1 = abUp ? a : b;
    const ADT::TRatPoint& hi1 = abUp ? b : a;
    const ADT::TRatPoint& lo2 = cdUp ? c : d;
    const ADT::TRatPoint& hi2 = cdUp ? d : c;
    const ADT::TRatPoint& lo = CompareYX(lo1, lo2) >= 0 ? lo1 : lo2;
    const ADT::TRatPoint& hi = CompareYX(hi1, hi2) <= 0 ? hi1 : hi2;
    const int k = CompareYX(lo, hi);
    if (k > 0) return true;
    if (k < 0) return false;
    return CompareYX(lo, a) == 0 || CompareYX(lo, b) == 0;
  }
  if (o1 * o2 > 0) return true;
  const int o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  if (o3 * o4 > 0) return true;
  if (o1 * o2 < 0 && o3 * o4 < 0) return false;  // a proper crossing
  auto isEnd = [&](const ADT::TRatPoint& p) { return CompareYX(p, a) == 0 || CompareYX(p, b) == 0; };
  if (o1 == 0 && OnSegment(a, b, c) && !isEnd(c)) return false;
  if (o2 == 0 && OnSegment(a, b, d) && !isEnd(d)) return false;
  return true;
}

int ContainsPoint(const TRatContour* contour, const ADT::TRatPoint& p) {
  const TBoundaryPath path = BoundaryPath(contour);
  const std::size_t n = path.v.size();
  int count = 0;
  // A chain without vertices (cut kind 0) stands for one vertex of its neighbours: where its
  // side-0 next chain continues, failing that where its side-1 previous chain leaves off. It
  // counts when that vertex lies at or below p's level and left of it. The engine's chains all
  // carry vertices, so only a chain record made by hand gets here.
  auto vertexOf = [](const TRatCutChain* k, bool first, TExactPoint& out) {
    if (k == nullptr || k->CutKind() == 0) return false;
    if (first) return k->Vertex(FirstVertex(*k), out);
    return k->CutKind() == 2 && k->Vertex(LastVertex(*k), out);
  };
  ForEachContourSide(contour, [&](TRatCutChain* c, int) {
    if (c->CutKind() != 0) return;
    TExactPoint q;
    if (!vertexOf(c->side[0].next, c->NextSide(0) == 1, q) && !vertexOf(c->side[1].prev, c->PrevSide(1) == 0, q))
      return;
    const ADT::TRatPoint r = Big(q);
    if (ADT::TRational::Compare(ADT::TRational(r.Y, r.W), ADT::TRational(p.Y, p.W)) <= 0 &&
        ADT::TRational::Compare(ADT::TRational(r.X, r.W), ADT::TRational(p.X, p.W)) < 0)
      ++count;
  });
  if (n == 0) return (count & 1) != 0 ? 1 : -1;
  std::vector<ADT::TRatPoint> v;
  v.reserve(n);
  for (const TExactPoint& q : path.v) v.push_back(Big(q));
  // An open path is not closed by a segment from its end back to its start: each open end
  // stands for a boundary that goes on upwards from it, and crosses the leftward ray when the
  // end lies below p (in (y, x) order) and left of it.
  if (!path.closed) {
    if (CompareYX(v.back(), p) == 0) return 0;
    auto openEnd = [&](const ADT::TRatPoint& e) {
      if (CompareYX(e, p) < 0 && ADT::TRational::Compare(ADT::TRational(e.X, e.W), ADT::TRational(p.X, p.W)) < 0)
        ++count;
    };
    if (path.openStart) openEnd(v.front());
    openEnd(v.back());
  }
  const std::size_t segments = path.closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const ADT::TRatPoint& u = v[i];
    const ADT::TRatPoint& w = v[(i + 1) % n];
    if (CompareYX(u, p) == 0) return 0;
    const int cu = CompareYX(u, p), cw = CompareYX(w, p);
    if (cw == 0) continue;   // judged at the segment that leaves the vertex
    if (cu == cw) continue;  // both ends on one side of p's level
    // The segment passes p's (y, x) level: it crosses the leftward ray when p lies right of it
    // travelled upwards.
    const ADT::TRatPoint& lo = cu < 0 ? u : w;
    const ADT::TRatPoint& hi = cu < 0 ? w : u;
    const int o = Orient(lo, hi, p);
    if (o == 0) return 0;
    if (o < 0) ++count;
  }
  return (count & 1) != 0 ? 1 : -1;
}

bool RegionContainsStrictly(const TRatContour* region, const ADT::TRatPoint& p) {
  if (region == nullptr || ContainsPoint(region, p) != 1) return false;
  for (const TRatContour* k = region->firstChild; k != nullptr; k = k->nextSibling)
    if (k->IsHole() && ContainsPoint(k, p) != -1) return false;
  return true;
}

bool IntegerBox(const TRatContour* contour, std::int32_t box[4]) {
  if (contour == nullptr || contour->kind == TRatContour::kOpenOuter || contour->kind == TRatContour::kOpenHole)
    return false;
  auto floorDiv = [](int128 a, std::int64_t b) {
    const int128 q = a / b;
    return static_cast<std::int64_t>((a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q);
  };
  auto ceilDiv = [&](int128 a, std::int64_t b) { return -floorDiv(-a, b); };
  // Exact points of the map lie within the input range (plus or minus 2^29), so the rounded
  // bounds fit 32 bits. Each chain's vertices are visited in the direction of travel, its last
  // one left out. Every vertex widens the x range; the chains are monotone in y, so only the
  // first vertex of each chain can widen the y range: down from its highest vertex on side 0
  // (the top), up from its lowest on side 1 (the bottom).
  std::int64_t b[4] = {0, 0, 0, 0};
  bool met = false;
  std::vector<TExactPoint> v;
  ForEachContourSide(contour, [&](TRatCutChain* c, int s) {
    SideVertices(*c, s, v);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
      const TExactPoint& q = v[i];
      if (!met) {
        b[0] = floorDiv(q.X, q.W);
        b[1] = ceilDiv(q.X, q.W);
        b[2] = floorDiv(q.Y, q.W);
        b[3] = ceilDiv(q.Y, q.W);
        met = true;
        continue;
      }
      b[0] = std::min(b[0], floorDiv(q.X, q.W));
      b[1] = std::max(b[1], ceilDiv(q.X, q.W));
      if (i != 0) continue;
      if (s == 0)
        b[3] = std::max(b[3], ceilDiv(q.Y, q.W));
      else
        b[2] = std::min(b[2], floorDiv(q.Y, q.W));
    }
  });
  if (!met) return false;
  for (int i = 0; i < 4; ++i) box[i] = static_cast<std::int32_t>(b[i]);
  return true;
}

void DistributeChildren(TRatContour* from, TRatContour* f, TRatContour* g) {
  if (from == nullptr) return;
  // With four children or more, a child whose first vertex (rounded to the nearest integers)
  // lies outside a candidate's integer box is not tested against it; the boxes are computed
  // only then, and the filter is off when a given candidate has none (an open contour).
  int children = 0;
  for (const TRatContour* k = from->firstChild; k != nullptr && children < 4; k = k->nextSibling) ++children;
  std::int32_t fBox[4] = {0, 0, 0, 0}, gBox[4] = {0, 0, 0, 0};
  const bool filter = children >= 4 && (f == nullptr || IntegerBox(f, fBox)) && (g == nullptr || IntegerBox(g, gBox));
  auto inBox = [](const std::int32_t box[4], const ADT::TIntPoint& q) {
    return q.x >= box[0] && q.x <= box[1] && q.y >= box[2] && q.y <= box[3];
  };
  for (TRatContour* k = from->firstChild; k != nullptr;) {
    TRatContour* const next = k->nextSibling;
    if (k != f && k != g && k->startChain != nullptr) {
      TExactPoint p0;
      if (k->startChain->Vertex(FirstVertex(*k->startChain), p0)) {
        const ADT::TRatPoint p = Big(p0);
        const ADT::TIntPoint near = filter ? p0.Rounded() : ADT::TIntPoint{0, 0};
        TRatContour* to = nullptr;
        // A candidate's own region is never moved under it.
        if (f != nullptr && k != f->OwningRegion() && (!filter || inBox(fBox, near)) && ContainsPoint(f, p) > 0) to = f;
        if (g != nullptr && k != g->OwningRegion() && (!filter || inBox(gBox, near)) && ContainsPoint(g, p) > 0) to = g;
        if (to != nullptr) {
          k->Detach();
          to->InsertChild(k);
        }
      }
    }
    k = next;
  }
}

}  // namespace GeoMapper
