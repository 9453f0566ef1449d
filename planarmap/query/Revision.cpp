#include "query/Revision.h"

#include "graph/Positions.h"

#include <ADT/Exception.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

namespace GeoMapper::Revision {

namespace {

constexpr std::int32_t kMiddle = TEdgeEnd::kWindow / 2;

bool IsPosition(std::int16_t mark) { return mark >= 0 && mark < 32767; }

// Numerator and denominator of the parameter of v on segment p -> p + d (positive
// denominator): (v - p) . d / |d|^2.
void ParameterOn(const TExactPoint& v, const ADT::TIntPoint& p, const ADT::TIntPoint& d, int128& num, int128& den) {
  int128 vx = v.X, vy = v.Y, w = v.W;
  if (w < 0) {
    vx = -vx;
    vy = -vy;
    w = -w;
  }
  num = (vx - w * p.x) * d.x + (vy - w * p.y) * d.y;
  den = w * (int128{d.x} * d.x + int128{d.y} * d.y);
}

bool OnSegment(const TExactPoint& v, const ADT::TIntPoint& p, const ADT::TIntPoint& d) {
  int128 vx = v.X, vy = v.Y, w = v.W;
  if (w < 0) {
    vx = -vx;
    vy = -vy;
    w = -w;
  }
  const int128 cross = (vx - w * p.x) * d.y - (vy - w * p.y) * d.x;
  if (cross != 0) return false;
  int128 num = 0, den = 0;
  ParameterOn(v, p, d, num, den);
  return num >= 0 && num <= den;
}

ADT::TIntPoint IntOf(const TExactPoint& p) { return p.IsInteger() ? p.ToIntPoint() : p.Rounded(); }

// The other end of a chain end's chain.
TChainEnd Far(const TChainEnd& e) { return {e.chain, 1 - e.end}; }

// The chain that continues the run past the far end of e (entered there), when only the two
// meet at that vertex and the input run goes on.
bool ContinuesPast(const TChainEnd& e, TChainEnd& next) {
  const TChainEnd f = Far(e);
  const TChainEnd n = TurnAround(f);
  if (n.chain == nullptr || n.chain == e.chain) return false;
  if (!(TurnAround(n) == f)) return false;
  if (!IsContinuation(f, n)) return false;
  next = n;
  return true;
}

}  // namespace

double Distance(double ax, double ay, double bx, double by) { return Hypot(bx - ax, by - ay); }

double Distance(const TExactPoint& a, const TExactPoint& b) {
  return Distance(a.XDouble(), a.YDouble(), b.XDouble(), b.YDouble());
}

double Distance(const TVertexRef& a, const TVertexRef& b) {
  const auto coordinates = [](const TVertexRef& v, double& x, double& y) {
    if (v.ip != nullptr) {
      x = v.ip->x;
      y = v.ip->y;
    } else if (v.rp != nullptr) {
      x = ADT::TBigInt::DivideToDouble(v.rp->X, v.rp->W);
      y = ADT::TBigInt::DivideToDouble(v.rp->Y, v.rp->W);
    } else {
      x = y = 0;
    }
  };
  double ax = 0, ay = 0, bx = 0, by = 0;
  coordinates(a, ax, ay);
  coordinates(b, bx, by);
  return Distance(ax, ay, bx, by);
}

std::int32_t EdgeSegmentIndex(const TRatCutChain& chain, int j) {
  const Input::TPointChain* pc = chain.pointChain;
  const ADT::TIntPoint d = chain.Edge(j).direction;
  if (pc == nullptr || pc->points == nullptr || d == ADT::TIntPoint{}) return -1;
  const TBoundaryStep step{&chain, 1, j};
  const TExactPoint a = step.Tail(), b = step.Head();
  const auto holds = [&](std::int32_t i) {
    if (i < 0 || i + 1 >= pc->count) return false;
    const ADT::TIntPoint& p = pc->points[i];
    const ADT::TIntPoint& q = pc->points[i + 1];
    return q.x - p.x == d.x && q.y - p.y == d.y && OnSegment(a, p, d) && OnSegment(b, p, d);
  };
  // The chain knows the segment of its first edge; edge j > 0 starts at input point first + j - 1
  // (first + j without a start cut point).
  if (chain.segmentIndex >= 0) {
    const std::int32_t guess =
        j == 0 ? chain.segmentIndex : std::int32_t{chain.first} - (chain.HasStartCut() ? 1 : 0) + j;
    if (holds(guess)) return guess;
  }
  // A point chain is a monotone run stored rising in sweep order: the segment that holds the
  // edge's tail begins at the last point at or below it.
  std::int32_t lo = 0, hi = pc->count - 1;
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo + 1) / 2;
    if (CompareVertices(TExactPoint::FromInt(pc->points[mid]), a) <= 0) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  for (std::int32_t i : {lo, lo - 1}) {
    if (holds(i)) return i;
  }
  for (std::int32_t i = 0; i + 1 < pc->count; ++i) {
    if (holds(i)) return i;
  }
  return -1;
}

std::int32_t InputSegmentIndex(const TRatCutChain& chain) { return EdgeSegmentIndex(chain, 0); }

namespace {

// The edge of the chain at that end, in vertex order.
int EdgeAtEnd(const TChainEnd& e) {
  const int n = e.chain->EdgeCount();
  return e.end == 0 || n == 0 ? 0 : n - 1;
}

}  // namespace

std::int32_t SegmentIndexAt(const TChainEnd& e) { return EdgeSegmentIndex(*e.chain, EdgeAtEnd(e)); }

bool SegmentIdOf(const Input::TPointChain& pc, std::int32_t index, bool forward, std::uint32_t& id, bool& same) {
  id = 0;
  same = true;
  if (index < 0 || index + 1 >= pc.count) return false;
  if (pc.ids == nullptr) return true;
  id = static_cast<std::uint32_t>(pc.ids[index]);
  // Along the stored order the id runs its own way when the id direction and the stored
  // direction agree.
  const bool alongStored = ((pc.flags & 2u) != 0) == pc.StoredForward();
  same = forward ? alongStored : !alongStored;
  return true;
}

// The chain's vertex at that end: a cut point, or the input point where the chain starts or
// ends without one.
TExactPoint VertexOf(const TChainEnd& e) {
  TExactPoint p;
  if (!e.chain->Vertex(e.end == 0 ? FirstVertex(*e.chain) : LastVertex(*e.chain), p))
    return e.end == 0 ? e.chain->start : e.chain->end;
  return p;
}

TChainEnd TurnAround(const TChainEnd& e) {
  if (e.chain == nullptr) return {};
  // The side that ends at the vertex: side 1 runs start to end, side 0 back.
  const int s = e.end == 0 ? 0 : 1;
  TRatCutChain* n = e.chain->side[s].next;
  if (n == nullptr) return {};
  return {n, e.chain->NextSide(s) == 1 ? 0 : 1};
}

bool IsContinuation(const TChainEnd& a, const TChainEnd& b) {
  if (a.chain == nullptr || b.chain == nullptr || a.chain == b.chain) return false;
  const Input::TPointChain* pa = a.chain->pointChain;
  const Input::TPointChain* pb = b.chain->pointChain;
  if (pa == nullptr || pb == nullptr) return false;
  if (CompareVertices(VertexOf(a), VertexOf(b)) != 0) return false;
  const std::int32_t ia = SegmentIndexAt(a), ib = SegmentIndexAt(b);
  if (ia < 0 || ib < 0) return false;
  if (pa == pb) {
    // Both run in the point chain's stored order: one arrives at the vertex, the other leaves.
    if (a.end == b.end) return false;
    if (ia == ib) return true;
    if (ia - ib != 1 && ib - ia != 1) return false;
    const TChainEnd& lower = ia < ib ? a : b;
    if (lower.end != 1) return false;
    return CompareVertices(VertexOf(a), TExactPoint::FromInt(pa->points[std::max(ia, ib)])) == 0;
  }
  // Neighbouring point chains of one contour meet at the end point of each.
  if (pa->nextAlongContour != pb && pa->prevAlongContour != pb) return false;
  const auto atChainEnd = [](const Input::TPointChain* pc, std::int32_t i, const TExactPoint& v) {
    return (i == 0 && CompareVertices(v, TExactPoint::FromInt(pc->points[0])) == 0) ||
           (i + 2 == pc->count && CompareVertices(v, TExactPoint::FromInt(pc->points[i + 1])) == 0);
  };
  return atChainEnd(pa, ia, VertexOf(a)) && atChainEnd(pb, ib, VertexOf(b));
}

bool CanJoinAtStart(const TRatCutChain& chain) {
  const TChainEnd e{const_cast<TRatCutChain*>(&chain), 0};
  const TChainEnd n = TurnAround(e);
  return n.chain != nullptr && n.chain != &chain && TurnAround(n) == e && IsContinuation(e, n);
}

bool CanJoinAtEnd(const TRatCutChain& chain) {
  const TChainEnd e{const_cast<TRatCutChain*>(&chain), 1};
  const TChainEnd n = TurnAround(e);
  return n.chain != nullptr && n.chain != &chain && TurnAround(n) == e && IsContinuation(e, n);
}

void BuildEdgeEnd(const TChainEnd& e, TEdgeEnd& out, ADT::TIntSegment* segments) {
  out = TEdgeEnd();
  out.windowSize = TEdgeEnd::kWindow;
  out.vertexIndex = kMiddle;
  out.firstIndex = 0;
  out.lastIndex = TEdgeEnd::kWindow - 1;
  out.lowerParameter = 0.0;
  out.upperParameter = 1.0;
  out.replacementId = 0;
  out.replacementForward = 1;
  out.done = false;
  const TRatCutChain& c = *e.chain;
  const Input::TPointChain* pc = c.pointChain;
  // The input segment of the chain's edge at the vertex.
  const std::int32_t i = SegmentIndexAt(e);
  // Travelling toward the vertex: along the stored order to the chain's end, against it to its
  // start.
  const bool alongStored = e.end == 1;
  double farParameter = 0.0;
  bool segmentsValid = false;
  if (i < 0) {
    // No input segment to read: the chain's own id is the whole window.
    out.ids[kMiddle] = static_cast<std::uint32_t>(c.segmentId);
    out.forward[kMiddle] = (e.end == 1 ? c.segmentForward : !c.segmentForward) ? 1 : 0;
    out.firstIndex = out.lastIndex = kMiddle;
    out.vertexParameter = 1.0;
  } else {
    // Entry j: the segment m - j before (j < m) or j - m after (j > m) the chain's own,
    // counted in the direction of travel; beyond the point chain the input path goes on in the
    // neighbouring point chains of its contour, and where the path ends the window ends.
    const auto read = [&](std::int32_t k, std::uint32_t& id, bool& same) {
      if (k >= 0 && k + 1 < pc->count) return SegmentIdOf(*pc, k, alongStored, id, same);
      return PathSegmentId(pc, k, alongStored, id, same);
    };
    bool gap = false;
    for (std::int32_t j = kMiddle; j >= 0; --j) {
      const std::int32_t k = alongStored ? i - kMiddle + j : i + kMiddle - j;
      std::uint32_t id = 0;
      bool same = true;
      if (gap || !read(k, id, same)) {
        gap = true;
        out.firstIndex = j + 1;
        continue;
      }
      out.ids[j] = id;
      out.forward[j] = same ? 1 : 0;
    }
    gap = false;
    for (std::int32_t j = kMiddle + 1; j < TEdgeEnd::kWindow; ++j) {
      const std::int32_t k = alongStored ? i - kMiddle + j : i + kMiddle - j;
      std::uint32_t id = 0;
      bool same = true;
      if (gap || !read(k, id, same)) {
        if (!gap) out.lastIndex = j - 1;
        gap = true;
        continue;
      }
      out.ids[j] = id;
      out.forward[j] = same ? 1 : 0;
    }
    // Where the vertex lies on the vertex entry, in the direction of travel.
    const ADT::TIntPoint p = pc->points[i], q = pc->points[i + 1];
    const ADT::TIntPoint d{q.x - p.x, q.y - p.y};
    int128 num = 0, den = 1;
    ParameterOn(VertexOf(e), p, d, num, den);
    if (!alongStored) num = den - num;
    out.vertexParameter = num == den ? 1.0 : num == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
    int128 fnum = 0, fden = 1;
    // The edge's other vertex: the far end of the chain when it has one edge.
    const TBoundaryStep edge{&c, 1, EdgeAtEnd(e)};
    ParameterOn(e.end == 0 ? edge.Head() : edge.Tail(), p, d, fnum, fden);
    if (!alongStored) fnum = fden - fnum;
    farParameter = fnum == 0 ? 0.0 : fnum == fden ? 1.0 : static_cast<double>(fnum) / static_cast<double>(fden);
    // The two integer segments ending at the vertex.
    if (segments != nullptr) {
      const ADT::TIntPoint v = IntOf(VertexOf(e));
      const ADT::TIntPoint behind = alongStored ? p : q;
      const ADT::TIntPoint ahead = alongStored ? q : p;
      if (num != den) {
        segmentsValid = !(behind == v) && !(ahead == v);
        segments[0] = ADT::TIntSegment::FromPoints(behind, v);
        segments[1] = ADT::TIntSegment::FromPoints(ahead, v);
      } else {
        // The vertex is the input point at the entry's end: the input segments on both sides.
        // The input point beyond may lie in the neighbouring point chain along the path.
        const std::int32_t beyond = alongStored ? i + 2 : i - 1;
        ADT::TIntPoint b;
        if (PathPoint(pc, beyond, b)) {
          segmentsValid = !(behind == v) && !(b == v);
          segments[0] = ADT::TIntSegment::FromPoints(behind, v);
          segments[1] = ADT::TIntSegment::FromPoints(b, v);
        }
      }
    }
  }
  out.firstSegment = segmentsValid ? &segments[0] : nullptr;
  out.secondSegment = segmentsValid ? &segments[1] : nullptr;

  // Back limit and replacement: walk from the vertex back along the edge, chain by chain while
  // the input run continues, counting input segments passed.
  bool replaced = false;
  std::int32_t replacementIndex = 0;
  TChainEnd at = e;
  std::int32_t u = 0;
  std::int32_t atSegment = i;
  for (std::int32_t steps = 0; steps < 64; ++steps) {
    // Passing along the chain to its far end passes the input segments of its other edges.
    const std::int32_t farSegment = SegmentIndexAt(Far(at));
    const std::int32_t inside = farSegment >= 0 && atSegment >= 0 ? std::abs(farSegment - atSegment) : 0;
    u += inside;
    // The marker of the end the walk heads to: the answer of the vertex there reaches `mark`
    // segments in from that end, which is window entry m - (u - mark).
    const std::int16_t mark = at.end == 0 ? at.chain->endMark : at.chain->startMark;
    const std::int32_t value = at.end == 0 ? at.chain->endValue : at.chain->startValue;
    if (IsPosition(mark) && !replaced) {
      out.replacementId = static_cast<std::uint32_t>(value);
      out.replacementForward = 0;
      replacementIndex = kMiddle - (u - std::min<std::int32_t>(mark, inside));
      replaced = true;
    }
    TChainEnd next;
    if (!ContinuesPast(at, next)) {
      out.firstIndex = std::max(out.firstIndex, kMiddle - u / 2);
      if (out.firstIndex == kMiddle - u / 2) {
        out.lowerParameter = u == 0 ? (farParameter + out.vertexParameter) / 2.0 : u % 2 == 1 ? 0.0 : 0.5;
      }
      break;
    }
    const std::int32_t s = SegmentIndexAt(next);
    if (next.chain->pointChain != at.chain->pointChain || s != farSegment) ++u;
    atSegment = s;
    at = next;
    if (u > 2 * kMiddle) break;
  }
  if (!replaced || out.firstIndex != replacementIndex) {
    out.replacementId = 0;
    out.replacementForward = 1;
  }
}

void WriteBack(const TChainEnd& e, const TEdgeEnd& edge) {
  if (!edge.done) return;
  const std::int32_t steps = edge.vertexIndex - edge.resultIndex;
  TChainEnd at = e;
  std::int32_t u = 0;
  std::int32_t atSegment = SegmentIndexAt(e);
  // The answer's edge, counted from the end of the chain where the walk stops.
  std::int32_t position = 0;
  for (std::int32_t n = 0; u < steps && n < 64; ++n) {
    const std::int32_t farSegment = SegmentIndexAt(Far(at));
    const std::int32_t inside = farSegment >= 0 && atSegment >= 0 ? std::abs(farSegment - atSegment) : 0;
    if (u + inside >= steps) {
      position = steps - u;
      break;
    }
    TChainEnd next;
    if (!ContinuesPast(at, next)) {
      position = inside;
      break;
    }
    const std::int32_t s = SegmentIndexAt(next);
    const std::int32_t du = next.chain->pointChain != at.chain->pointChain || s != farSegment ? 1 : 0;
    if (u + inside + du > steps) {
      position = inside;
      break;
    }
    // The chain left behind is passed over whole.
    at.chain->startMark = kEndUnrevised;
    at.chain->endMark = kStartUnrevised;
    u += inside + du;
    atSegment = s;
    at = next;
  }
  // The answer takes over at that edge of the chain (0 for a chain of one edge). The markers
  // count from their own ends, so the other end's marker names the same segment when the two
  // add up to the segments the chain spans; this answer then takes that segment over.
  const std::int16_t p = static_cast<std::int16_t>(std::min<std::int32_t>(position, 32766));
  TRatCutChain& c = *at.chain;
  const std::int32_t nearSegment = SegmentIndexAt(at), farSegment = SegmentIndexAt(Far(at));
  const std::int32_t span = nearSegment >= 0 && farSegment >= 0 ? std::abs(farSegment - nearSegment) : 0;
  if (at.end == 0) {
    c.startMark = p;
    c.startValue = static_cast<std::int32_t>(edge.resultId);
    if (IsPosition(c.endMark) && c.endMark + p == span) c.endMark = kStartUnrevised;
  } else {
    c.endMark = p;
    c.endValue = static_cast<std::int32_t>(edge.resultId);
    if (IsPosition(c.startMark) && c.startMark + p == span) c.startMark = kEndUnrevised;
  }
}

namespace {

// Calls the engine with one edge end per chain end; writes the answers back.
bool CallEngine(const std::vector<TChainEnd>& ends, TIntersectionEngine& engine, const TExactPoint* vertex,
                bool withSegments) {
  std::vector<TEdgeEnd> edges;
  std::vector<ADT::TIntSegment> segments;
  try {
    edges.resize(ends.size());
    segments.resize(2 * ends.size());
  } catch (const std::bad_alloc&) {
    ADT::ThrowOutOfMemory("planarmap/query/Revision", 300);
  }
  for (std::size_t k = 0; k < ends.size(); ++k) {
    BuildEdgeEnd(ends[k], edges[k], withSegments ? &segments[2 * k] : nullptr);
    if (k > 0) edges[k - 1].next = &edges[k];
  }
  if (edges.empty()) return false;
  bool answered = false;
  if (vertex == nullptr) {
    answered = engine.ResolveVertex(&edges[0], nullptr, nullptr);
  } else if (vertex->IsInteger()) {
    const ADT::TIntPoint v = vertex->ToIntPoint();
    answered = engine.ResolveVertex(&edges[0], &v, nullptr);
  } else {
    const ADT::TRatPoint r = vertex->ToRatPoint();
    answered = engine.ResolveVertex(&edges[0], nullptr, &r);
  }
  if (!answered) return false;
  if (vertex == nullptr) {
    ends[0].chain->startMark = kEndUnrevised;
    ends[0].chain->endMark = kStartUnrevised;
  }
  for (std::size_t k = 0; k < ends.size(); ++k) WriteBack(ends[k], edges[k]);
  return true;
}

// Chains of the boundary cycle through side s of the chain, the chain itself left out; cap + 1
// when the cycle is open or longer than cap.
std::int64_t OthersOnCycle(const TRatCutChain& chain, int side, std::int64_t cap) {
  std::int64_t n = 0;
  const TRatCutChain* c = &chain;
  int s = side;
  for (std::int64_t steps = 0; steps <= cap + 2; ++steps) {
    const TRatCutChain* next = c->side[s].next;
    s = c->NextSide(s);
    c = next;
    if (c == nullptr) return cap + 1;
    if (c == &chain && s == side) return n;
    if (c != &chain && ++n > cap) return cap + 1;
  }
  return cap + 1;
}

// Some chain end round the vertex of e continues e's input run.
bool ContinuesAroundVertex(const TChainEnd& e, std::int64_t cap) {
  TChainEnd at = TurnAround(e);
  for (std::int64_t n = 0; at.chain != nullptr && !(at == e) && n < cap; ++n) {
    if (IsContinuation(e, at)) return true;
    at = TurnAround(at);
  }
  return false;
}

// Whether the first pass hands the chain to the engine as a small loop: a chain of one
// segment, not yet revised at either end, that is short (at most twice the limit, between its
// own two points) or borders small faces.
bool IsSmallLoop(const TRatCutChain& c, double limit, std::int64_t cap) {
  if (c.startMark != kStartUnrevised || c.endMark != kEndUnrevised) return false;
  if (c.VertexCount() != 2) return false;
  if (c.pointChain == nullptr) {
    TVertexValue a, b;
    if (!c.FirstPoint(a) || !c.LastPoint(b)) return false;
    if (Distance(a.Ref(), b.Ref()) <= 2 * limit) return true;
    return OthersOnCycle(c, 0, 3) + OthersOnCycle(c, 1, 3) >= 3;
  }
  if (OthersOnCycle(c, 0, 2) != 2 || OthersOnCycle(c, 1, 2) != 2) return false;
  TRatCutChain* m = const_cast<TRatCutChain*>(&c);
  return ContinuesAroundVertex({m, 0}, cap) && ContinuesAroundVertex({m, 1}, cap);
}

}  // namespace

bool ResolveLoop(TRatCutChain& chain, TIntersectionEngine& engine) {
  std::vector<TChainEnd> ends;
  TRatCutChain* c = &chain;
  int s = 0;
  const std::int64_t limit = 2 * std::int64_t{chain.owner != nullptr ? chain.owner->Count() : 1} + 4;
  try {
    do {
      ends.push_back({c, s});
      TRatCutChain* next = c->side[s].next;
      s = c->NextSide(s);
      c = next;
    } while (c != nullptr && !(c == &chain && s == 0) && static_cast<std::int64_t>(ends.size()) <= limit);
  } catch (const std::bad_alloc&) {
    ADT::ThrowOutOfMemory("planarmap/query/Revision", 490);
  }
  return CallEngine(ends, engine, nullptr, false);
}

bool ResolveVertex(TRatCutChain& chain, int end, TIntersectionEngine& engine) {
  std::vector<TChainEnd> ends;
  const TChainEnd start{&chain, end};
  TChainEnd at = start;
  const std::int64_t limit = 2 * std::int64_t{chain.owner != nullptr ? chain.owner->Count() : 1} + 4;
  try {
    do {
      ends.push_back(at);
      at = TurnAround(at);
    } while (at.chain != nullptr && !(at == start) && static_cast<std::int64_t>(ends.size()) <= limit);
  } catch (const std::bad_alloc&) {
    ADT::ThrowOutOfMemory("planarmap/query/Revision", 510);
  }
  const TExactPoint vertex = VertexOf(start);
  return CallEngine(ends, engine, &vertex, true);
}

std::int32_t ApplyEngine(TRatGraph& map, TIntersectionEngine& engine, double limit) {
  std::int32_t calls = 0;
  const std::int64_t cap = 2 * std::int64_t{map.Chains().Count()} + 4;
  // Pass 1: small loops.
  for (TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next) {
    if (IsSmallLoop(*c, limit, cap) && ResolveLoop(*c, engine)) ++calls;
  }
  // Pass 2: every vertex once, from the chain of lowest address that meets it.
  for (TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next) {
    for (int end = 0; end < 2; ++end) {
      const bool unrevised = end == 0 ? c->startMark == kStartUnrevised : c->endMark == kEndUnrevised;
      if (!unrevised) continue;
      if (end == 0 ? CanJoinAtStart(*c) : CanJoinAtEnd(*c)) continue;
      const TChainEnd start{c, end};
      TChainEnd at = TurnAround(start);
      bool skip = false;
      for (std::int64_t n = 0; at.chain != nullptr && !(at == start) && n < cap; ++n) {
        if (std::less<const TRatCutChain*>{}(at.chain, c) || at.chain == c) {
          skip = true;
          break;
        }
        at = TurnAround(at);
      }
      if (skip) continue;
      if (ResolveVertex(*c, end, engine)) ++calls;
    }
  }
  return calls;
}

std::uint32_t ResultId(const TRatCutChain& chain, int end) {
  if (end == 0) return IsPosition(chain.startMark) ? static_cast<std::uint32_t>(chain.startValue) : 0;
  return IsPosition(chain.endMark) ? static_cast<std::uint32_t>(chain.endValue) : 0;
}

bool IsRevised(const TRatCutChain& chain, int end) {
  return end == 0 ? chain.startMark != kStartUnrevised : chain.endMark != kEndUnrevised;
}

}  // namespace GeoMapper::Revision
