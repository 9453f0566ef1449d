#include "round/IntGraphLink.h"

#include "build/Progress.h"

#include <ADT/Exception.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace GeoMapper {

namespace {

using ADT::TIntPoint;

bool Lower(const TIntPoint& p, const TIntPoint& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; }
bool Same(const TIntPoint& p, const TIntPoint& q) { return p.x == q.x && p.y == q.y; }

// The vertices of a chain in vertex order: the first (its start cut point, or its first input
// point) to the last.
int FirstVertexOf(const TRatCutChain& c) { return c.HasStartCut() ? 0 : 1; }
int LastVertexOf(const TRatCutChain& c) { return c.InputPointCount() + (c.HasEndCut() ? 1 : 0); }
TIntPoint VertexPoint(const TRatCutChain& c, int i) {
  TExactPoint p;
  c.Vertex(i, p);
  return p.ToIntPoint();
}
// A finished chain whose vertices are all grid points (at least two), rising from the first to
// the last.
bool IsFinishedOnGrid(const TRatCutChain& c) {
  if (c.CutKind() != 2 || LastVertexOf(c) - FirstVertexOf(c) < 1) return false;
  if (c.HasStartCut() && !c.start.IsInteger()) return false;
  if (c.HasEndCut() && !c.end.IsInteger()) return false;
  return true;
}

// Counter-clockwise order of directions from the positive x axis: the upper half-plane
// (angles in [0, pi)) first, then by turn. Coordinates lie within +-2^30, so the products fit.
bool CcwBefore(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
  const int ha = ay > 0 || (ay == 0 && ax > 0) ? 0 : 1;
  const int hb = by > 0 || (by == 0 && bx > 0) ? 0 : 1;
  if (ha != hb) return ha < hb;
  return ax * by - ay * bx > 0;
}

// Half-edge h = 2 i + d of edge i: d = 0 runs from its first end a to b (side 1 of the chain,
// which runs from start to end), d = 1 back from b to a (side 0). The face of a half-edge lies
// on its left.
struct THalfEdges {
  const std::vector<TRoundedEdge>& edges;
  const TIntPoint& From(std::size_t h) const { return (h & 1u) == 0 ? edges[h >> 1].a : edges[h >> 1].b; }
  const TIntPoint& To(std::size_t h) const { return (h & 1u) == 0 ? edges[h >> 1].b : edges[h >> 1].a; }
  const TFill* Face(std::size_t h) const { return (h & 1u) == 0 ? edges[h >> 1].left : edges[h >> 1].right; }
  static int Side(std::size_t h) { return (h & 1u) == 0 ? 1 : 0; }
};

// The same over linked integer chains, each a polyline of grid points rising from its first
// vertex a to its last b: their ends, the vertices next to them (a1 after a, b1 before b: the
// way each side leaves its end), and the fills their sides carry.
struct TStepEnds {
  TIntPoint a{}, b{};
  TIntPoint a1{}, b1{};
};
// One grid step of a chain, for the leftward search: its lower end a and upper end b.
struct TSegmentEnds {
  TIntPoint a{}, b{};
};
struct THalfSteps {
  const std::vector<TStepEnds>& edges;
  const std::vector<TRatCutChain*>& chains;
  const TIntPoint& From(std::size_t h) const { return (h & 1u) == 0 ? edges[h >> 1].a : edges[h >> 1].b; }
  const TIntPoint& To(std::size_t h) const { return (h & 1u) == 0 ? edges[h >> 1].b : edges[h >> 1].a; }
  const TIntPoint& Toward(std::size_t h) const { return (h & 1u) == 0 ? edges[h >> 1].a1 : edges[h >> 1].b1; }
  const TFill* Face(std::size_t h) const { return chains[h >> 1]->Fill(Side(h)); }
  static int Side(std::size_t h) { return (h & 1u) == 0 ? 1 : 0; }
};

struct TCycle {
  std::size_t start = 0;  // the half-edge leaving the cycle's lowest vertex
  int128 area2 = 0;       // twice the signed area: > 0 counter-clockwise (an outer boundary)
  const TFill* fill = nullptr;
  std::int32_t piece = -1;
};

std::size_t Find(std::vector<std::size_t>& up, std::size_t i) {
  while (up[i] != i) {
    up[i] = up[up[i]];
    i = up[i];
  }
  return i;
}

// Horizontal slabs over the non-horizontal edges (each with a below b), for the edges a
// horizontal line meets.
template <class E>
class TSlabs {
 public:
  explicit TSlabs(const std::vector<E>& edges) : fEdges(edges) {
    bool any = false;
    for (const E& e : edges) {
      if (e.a.y == e.b.y) continue;
      if (!any) {
        fLow = e.a.y;
        fHigh = e.b.y;
        any = true;
      }
      fLow = std::min<std::int64_t>(fLow, e.a.y);
      fHigh = std::max<std::int64_t>(fHigh, e.b.y);
    }
    if (!any) return;
    const std::int64_t slabs =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::sqrt(static_cast<double>(edges.size()))), 1, 4096);
    fHeight = std::max<std::int64_t>(1, (fHigh - fLow + slabs - 1) / slabs);
    const std::size_t n = static_cast<std::size_t>((fHigh - fLow) / fHeight + 1);
    fStart.assign(n + 1, 0);
    for (const E& e : edges) {
      if (e.a.y == e.b.y) continue;
      for (std::size_t s = Slab(e.a.y), t = Slab(e.b.y - 1); s <= t; ++s) ++fStart[s + 1];
    }
    std::partial_sum(fStart.begin(), fStart.end(), fStart.begin());
    fItems.resize(fStart.back());
    std::vector<std::size_t> at(fStart.begin(), fStart.end() - 1);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const E& e = edges[i];
      if (e.a.y == e.b.y) continue;
      for (std::size_t s = Slab(e.a.y), t = Slab(e.b.y - 1); s <= t; ++s)
        fItems[at[s]++] = static_cast<std::uint32_t>(i);
    }
  }

  // The edge first met going left from just left of v, a hair above v's height (the edges
  // meeting that line: lower end at or below v.y, upper end above); -1 for none.
  std::int64_t NearestLeftOf(const TIntPoint& v) const {
    if (fStart.empty() || v.y < fLow || v.y >= fHigh) return -1;
    const std::size_t s = Slab(v.y);
    std::int64_t best = -1;
    int128 bestNum = 0, bestDen = 1;
    for (std::size_t k = fStart[s]; k < fStart[s + 1]; ++k) {
      const E& e = fEdges[fItems[k]];
      if (e.a.y > v.y || e.b.y <= v.y) continue;
      // x at v.y is num / den, den > 0.
      const int128 den = std::int64_t{e.b.y} - e.a.y;
      const int128 num = int128{e.a.x} * den + int128{std::int64_t{v.y} - e.a.y} * (std::int64_t{e.b.x} - e.a.x);
      if (num >= int128{v.x} * den) continue;
      if (best >= 0) {
        const int128 l = num * bestDen, r = bestNum * den;
        if (l < r) continue;
        if (l == r) {
          // Both meet the line at one point: the nearer a hair above is the one leaning
          // further right.
          const E& f = fEdges[static_cast<std::size_t>(best)];
          const int128 mine = int128{std::int64_t{e.b.x} - e.a.x} * (std::int64_t{f.b.y} - f.a.y);
          const int128 theirs = int128{std::int64_t{f.b.x} - f.a.x} * (std::int64_t{e.b.y} - e.a.y);
          if (mine <= theirs) continue;
        }
      }
      best = fItems[k];
      bestNum = num;
      bestDen = den;
    }
    return best;
  }

 private:
  std::size_t Slab(std::int64_t y) const { return static_cast<std::size_t>((y - fLow) / fHeight); }

  const std::vector<E>& fEdges;
  std::int64_t fLow = 0, fHigh = 0, fHeight = 1;
  std::vector<std::size_t> fStart;
  std::vector<std::uint32_t> fItems;
};

TIntLinkResult Refused(const char* why) {
  TIntLinkResult r;
  r.problem = why;
  return r;
}

// Side sa of a leads into side sb of b.
void Connect(TRatCutChain& a, int sa, TRatCutChain& b, int sb) {
  a.side[sa].next = &b;
  a.side[sa].flags = static_cast<std::uint8_t>((a.side[sa].flags & ~1u) | static_cast<unsigned>(sb));
  b.side[sb].prev = &a;
  b.side[sb].flags = static_cast<std::uint8_t>((b.side[sb].flags & ~2u) | (static_cast<unsigned>(sa) << 1));
}

void CutNext(TRatCutChain& a, int sa) {
  a.side[sa].next = nullptr;
  a.side[sa].flags = static_cast<std::uint8_t>(a.side[sa].flags & ~1u);
}

void CutPrev(TRatCutChain& a, int sa) {
  a.side[sa].prev = nullptr;
  a.side[sa].flags = static_cast<std::uint8_t>(a.side[sa].flags & ~2u);
}

// A chain opened at a cell along an item whose far end is not known yet (cleared when it ends).
constexpr std::uint32_t kFarEndOpen = 1u << 11;
constexpr std::uint32_t kNoInputPoints = 1u << 9;

// The point chain index of the input point behind vertex v of the exact chain `source` when
// that point is p; -1 otherwise.
int InputIndexAt(const TRatCutChain& source, int v, const TIntPoint& p) {
  if (v < 1 || v > source.InputPointCount()) return -1;
  const int k = source.first + v - 1;
  return Same(source.pointChain->points[k], p) ? k : -1;
}

// The chain b of the integer map goes on from the input point where a ends (b's first input
// point is a's last): b takes over a's start, its input points and its links there, the larger
// gap width of each side and any contour a starts; a is left unlinked.
void PrependInto(TRatCutChain& b, TRatCutChain& a) {
  auto mapped = [&](TChainSideRef r) { return r.chain == &a ? TChainSideRef{&b, r.side} : r; };
  const TChainSideRef p1 = mapped(a.PrevOf(1));
  const TChainSideRef n0 = mapped(a.NextOf(0));
  b.first = a.first;
  b.start = a.start;
  b.cutPoints = static_cast<std::uint8_t>((a.cutPoints & 1u) | (b.cutPoints & 2u));
  b.segmentId = a.segmentId;
  b.segmentForward = a.segmentForward;
  b.direction = a.direction;
  b.startMark = a.startMark;
  b.startValue = a.startValue;
  for (int s = 0; s < 2; ++s) {
    b.side[s].gap = std::max(b.side[s].gap, a.side[s].gap);
    TRatContour* k = a.Contour(s);
    if (k != nullptr && k->startChain == &a) k->startChain = &b;
  }
  a.side[0] = TChainSide{};
  a.side[1] = TChainSide{};
  CutPrev(b, 1);
  CutNext(b, 0);
  if (p1.chain != nullptr) Connect(*p1.chain, p1.side, b, 1);
  if (n0.chain != nullptr) Connect(b, 0, *n0.chain, n0.side);
  b.BoxChanged();
}

// The step c, ended at a point below its start (y, then x), is turned to rise: its ends swap,
// and so do its sides, each with its fill (or contour), its gap and its links, the neighbours'
// links re-pointed to the side that now stands where they lead; the direction of the step and
// its flag along the input segment turn with it.
void TurnStep(TRatCutChain& c) {
  auto turned = [&](TChainSideRef r) { return r.chain == &c ? TChainSideRef{&c, 1 - r.side} : r; };
  const TChainSideRef next[2] = {turned(c.NextOf(1)), turned(c.NextOf(0))};
  const TChainSideRef prev[2] = {turned(c.PrevOf(1)), turned(c.PrevOf(0))};
  std::swap(c.side[0], c.side[1]);
  for (int s = 0; s < 2; ++s) {
    CutNext(c, s);
    CutPrev(c, s);
  }
  for (int s = 0; s < 2; ++s) {
    if (next[s].chain != nullptr) Connect(c, s, *next[s].chain, next[s].side);
    if (prev[s].chain != nullptr) Connect(*prev[s].chain, prev[s].side, c, s);
  }
  std::swap(c.start, c.end);
  c.direction = {-c.direction.x, -c.direction.y};
  c.segmentForward = !c.segmentForward;
  // A contour that starts at the step starts at the same face, now on the other side.
  TRatContour* k0 = c.Contour(0);
  TRatContour* k1 = c.Contour(1);
  if (k0 != nullptr && k0->startChain == &c) k0->startSide = static_cast<std::uint8_t>(1 - k0->startSide);
  if (k1 != nullptr && k1 != k0 && k1->startChain == &c) k1->startSide = static_cast<std::uint8_t>(1 - k1->startSide);
}

// The contours of chains linked round every point: `next` gives each half-edge's successor
// along its face, `up` the union-find of the pieces (by edge). Refusals go through `undo`.
// The leftward search runs over `edges`, one per chain, or, given `edgeChain`, over the steps of
// the chains with the chain each lies on; `area2` holds each chain's share of twice the signed
// area from its first vertex to its last (none: that of its ends' straight line).
template <class HE, class E, class U>
TIntLinkResult MakeContours(TRatGraph& g, const HE& he, const std::vector<E>& edges,
                            const std::vector<TRatCutChain*>& chains, const std::vector<std::size_t>& next,
                            std::vector<std::size_t>& up, const std::vector<TIntPoint>& nodes, TIntLinkResult result,
                            TProgressInterface* progress, TGraphListener* listener, const U& undo,
                            const std::vector<std::uint32_t>* edgeChain = nullptr,
                            const std::vector<int128>* area2 = nullptr) {
  const std::size_t n = chains.size();
  // Boundary cycles, their areas, lowest vertices and fills.
  std::vector<std::int32_t> cycleOf(2 * n, -1);
  std::vector<TCycle> cycles;
  for (std::size_t h0 = 0; h0 < 2 * n; ++h0) {
    if (cycleOf[h0] >= 0) continue;
    TCycle c;
    c.start = h0;
    c.fill = he.Face(h0);
    const auto id = static_cast<std::int32_t>(cycles.size());
    std::size_t h = h0;
    do {
      if (cycleOf[h] >= 0) return undo("boundary cycles that do not close");
      cycleOf[h] = id;
      const TIntPoint& p = he.From(h);
      if (area2 != nullptr) {
        const int128 a = (*area2)[h >> 1];
        c.area2 += (h & 1u) == 0 ? a : -a;
      } else {
        const TIntPoint& q = he.To(h);
        c.area2 += int128{p.x} * q.y - int128{p.y} * q.x;
      }
      if (Lower(p, he.From(c.start))) c.start = h;
      if (he.Face(h) != c.fill) return undo("a face whose sides carry different fills");
      h = next[h];
    } while (h != h0);
    if (c.area2 == 0) return undo("a boundary cycle without area");
    cycles.push_back(c);
  }

  // Each connected piece has one clockwise cycle, its outer boundary.
  std::vector<std::int32_t> pieceOfRoot(n, -1);
  std::vector<std::int32_t> outerCycleOf;  // piece -> its clockwise cycle
  for (TCycle& c : cycles) {
    const std::size_t r = Find(up, c.start >> 1);
    if (pieceOfRoot[r] < 0) {
      pieceOfRoot[r] = static_cast<std::int32_t>(outerCycleOf.size());
      outerCycleOf.push_back(-1);
    }
    c.piece = pieceOfRoot[r];
  }
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    if (cycles[i].area2 > 0) continue;
    std::int32_t& o = outerCycleOf[static_cast<std::size_t>(cycles[i].piece)];
    if (o >= 0) return undo("a piece with two outer boundaries");
    o = static_cast<std::int32_t>(i);
  }
  for (std::int32_t o : outerCycleOf) {
    if (o < 0) return undo("a piece without an outer boundary");
  }

  // The face around each piece (a counter-clockwise cycle, or -1 for the universe), pieces in
  // order of their lowest vertex: the face just left of that vertex, found through the first
  // edge met leftwards, is the face right of that edge, whose piece, when it is that piece's
  // outer boundary, lies lower and so has its own face already.
  const TFill* background = g.Root()->fill;
  std::vector<std::int32_t> pieceOrder(outerCycleOf.size());
  std::iota(pieceOrder.begin(), pieceOrder.end(), 0);
  auto lowest = [&](std::int32_t piece) -> const TIntPoint& {
    return he.From(cycles[static_cast<std::size_t>(outerCycleOf[static_cast<std::size_t>(piece)])].start);
  };
  std::sort(pieceOrder.begin(), pieceOrder.end(),
            [&](std::int32_t p, std::int32_t q) { return Lower(lowest(p), lowest(q)); });
  std::vector<std::int32_t> around(outerCycleOf.size(), -2);
  const TSlabs<E> slabs(edges);
  for (std::int32_t piece : pieceOrder) {
    std::int64_t e = slabs.NearestLeftOf(lowest(piece));
    if (e >= 0 && edgeChain != nullptr) e = static_cast<std::int64_t>((*edgeChain)[static_cast<std::size_t>(e)]);
    std::int32_t face = -1;
    if (e >= 0) {
      // The edge rises, so the face on its right is its side 0's, half-edge 2 e + 1.
      const TCycle& c = cycles[static_cast<std::size_t>(cycleOf[2 * static_cast<std::size_t>(e) + 1])];
      face = c.area2 > 0 ? cycleOf[2 * static_cast<std::size_t>(e) + 1] : around[static_cast<std::size_t>(c.piece)];
      if (face == -2) return undo("a piece met before its surroundings are known");
    }
    around[static_cast<std::size_t>(piece)] = face;
    const TFill* outside = face < 0 ? background : cycles[static_cast<std::size_t>(face)].fill;
    if (cycles[static_cast<std::size_t>(outerCycleOf[static_cast<std::size_t>(piece)])].fill != outside)
      return undo("a piece whose outer boundary disagrees with the face around it");
  }

  // Everything holds: the contours.
  for (TRatCutChain* c : chains) {
    c->startValue = 0;
    if (progress != nullptr) progress->StepSecondPhase();
  }
  std::vector<TRatContour*> contours(cycles.size());
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    const TCycle& c = cycles[i];
    TRatCutChain* chain = chains[c.start >> 1];
    const int side = HE::Side(c.start);
    TRatContour* k = g.NewContour(chain, side, c.area2 > 0 ? 1 : -1, nullptr, false);
    k->fill = c.fill;
    if (c.area2 > 0) ++result.outer;
    contours[i] = k;
  }
  for (std::size_t h = 0; h < 2 * n; ++h) {
    chains[h >> 1]->SetContour(HE::Side(h), contours[static_cast<std::size_t>(cycleOf[h])]);
  }
  // Holes under the faces around them, outer boundaries under their piece's hole.
  for (std::int32_t piece : pieceOrder) {
    const std::int32_t face = around[static_cast<std::size_t>(piece)];
    TRatContour* parent = face < 0 ? g.Root() : contours[static_cast<std::size_t>(face)];
    parent->InsertChild(contours[static_cast<std::size_t>(outerCycleOf[static_cast<std::size_t>(piece)])]);
  }
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    if (cycles[i].area2 < 0) continue;
    contours[static_cast<std::size_t>(outerCycleOf[static_cast<std::size_t>(cycles[i].piece)])]->InsertChild(
        contours[i]);
  }
  if (listener != nullptr) {
    for (const TIntPoint& p : nodes) {
      listener->Mark(1);
      listener->IntegerPoint(&p);
    }
  }
  result.pieces = static_cast<std::int32_t>(outerCycleOf.size());
  result.ok = true;
  return result;
}

}  // namespace

TCellHub::TCellHub(const TIntPoint& centre) : fCentre(centre) {}

TRatCutChain* TCellHub::OpenChainAtCell(TCutChainList& list, const TRoundedEdge& e) const {
  if (!Same(e.a, fCentre) || !Lower(e.a, e.b)) throw ADT::TException("a step opened at a cell it does not rise from");
  TRatCutChain* c = list.NewChain();
  OpenChainAtCell(*c, e);
  return c;
}

void TCellHub::OpenChainAtCell(TRatCutChain& chain, const TRoundedEdge& e) const {
  if (!Same(e.a, fCentre) || !Lower(e.a, e.b)) throw ADT::TException("a step opened at a cell it does not rise from");
  if (chain.CutKind() != 0) throw ADT::TException("a chain opened twice");
  TRatCutChain* c = &chain;
  c->start = TExactPoint::FromInt(e.a);
  c->cutPoints = 1;
  c->SetCutKind(1);
  const int origin = e.source != nullptr ? e.source->OriginCode() : 0;
  c->flags = (c->flags & ~(3u << 7)) | ((static_cast<std::uint32_t>(origin) & 3u) << 7);
  c->flags |= (1u << 9) | TRatCutChain::kGridChain;
  c->pointChain = e.source != nullptr ? e.source->pointChain : nullptr;
  // The input segment the exact chain lies on, and whether this step runs along it; the
  // direction is the step's own, so a bend between two steps of one segment stays a corner.
  if (e.source != nullptr) {
    const TRatCutChain::TEdgeInfo on = e.source->Edge(e.edge);
    c->segmentId = on.id;
    c->segmentForward = on.forward == e.forward;
  }
  c->direction = {e.b.x - e.a.x, e.b.y - e.a.y};
  c->segmentIndex = -1;
}

TRatCutChain* TCellHub::OpenStepAtCell(TCutChainList& list, const TRatCutChain& source, std::int32_t edge,
                                       std::int32_t vertex) const {
  TRatCutChain* c = list.NewChain();
  c->start = TExactPoint::FromInt(fCentre);
  c->cutPoints = 1;
  c->SetCutKind(1);
  c->flags = (c->flags & ~(3u << 7)) | ((static_cast<std::uint32_t>(source.OriginCode()) & 3u) << 7);
  c->flags |= kNoInputPoints | TRatCutChain::kGridChain | kFarEndOpen;
  c->pointChain = source.pointChain;
  std::int32_t along = edge;
  if (vertex >= 0) {
    // The centre is the item's vertex, or the next one: the chain starts at that input point
    // (from the next one along the edge that leaves it).
    int k = InputIndexAt(source, vertex, fCentre);
    if (k < 0) {
      k = InputIndexAt(source, vertex + 1, fCentre);
      if (k >= 0 && edge + 1 < source.EdgeCount()) along = edge + 1;
    }
    if (k >= 0) {
      c->cutPoints = 0;
      c->start = TExactPoint{};
      c->first = c->last = static_cast<std::int16_t>(k);
      c->flags &= ~kNoInputPoints;
    }
  }
  const TRatCutChain::TEdgeInfo on = source.Edge(along);
  c->segmentId = on.id;
  c->segmentForward = on.forward;
  c->segmentIndex = -1;
  c->direction = {};  // the far end is not known yet
  // The exact chain's fills and gap widths on the same sides.
  for (int s = 0; s < 2; ++s) {
    c->side[s].slot = const_cast<TFill*>(source.Fill(s));
    c->side[s].gap = source.side[s].gap;
  }
  return c;
}

TRatCutChain* TCellHub::EndStepAtCell(TRatCutChain& c, const TRatCutChain* source, std::int32_t vertex,
                                      std::int32_t edge, bool& newChain) const {
  newChain = false;
  if ((c.flags & kFarEndOpen) == 0 || c.CutKind() != 1) {
    newChain = EndChainAtCell(c);
    return &c;
  }
  // The chain's last vertex so far: its last input point, or its start cut point.
  const int n = c.InputPointCount();
  const int dv = n > 0 ? n : 0;
  const int fv = FirstVertexOf(c);
  if (dv == 0 && !c.HasStartCut()) throw ADT::TException("an open chain without a vertex");
  const TIntPoint v = VertexPoint(c, dv);
  if (Same(v, fCentre)) throw ADT::TException("a step ended at the cell it starts at");
  c.flags &= ~kFarEndOpen;
  if (!Lower(fCentre, v)) {
    // The step rises to the centre: it ends at the exact chain's next vertex when that is the
    // input point there (right after the chain's own), else at the centre as a cut point.
    const int k = source != nullptr ? InputIndexAt(*source, vertex + 1, fCentre) : -1;
    if (k >= 0 && (n == 0 || k == c.last + 1)) {
      if (n == 0) {
        c.first = static_cast<std::int16_t>(k);
        c.flags &= ~kNoInputPoints;
      }
      c.last = static_cast<std::int16_t>(k);
      c.cutPoints = static_cast<std::uint8_t>(c.cutPoints & ~2u);
      c.end = TExactPoint{};
    } else {
      c.end = TExactPoint::FromInt(fCentre);
      c.cutPoints |= 2u;
    }
    if (dv == fv) c.direction = {fCentre.x - v.x, fCentre.y - v.y};
    c.SetCutKind(2);
    return &c;
  }
  if (dv == fv) {
    // A chain of one vertex so far becomes the step from the centre to it, of cut points only.
    if (!c.HasStartCut()) {
      c.start = TExactPoint::FromInt(v);
      c.cutPoints |= 1u;
      c.first = 1;
      c.last = 0;
      c.flags |= kNoInputPoints;
    }
    c.direction = {fCentre.x - v.x, fCentre.y - v.y};
    c.end = TExactPoint::FromInt(fCentre);
    c.cutPoints |= 2u;
    c.SetCutKind(2);
    TurnStep(c);
    newChain = true;
    return &c;
  }
  // A longer chain ends at its input point V, and a step of cut points from the centre rises to
  // V there, its sides the chain's the other way round.
  if (c.owner == nullptr) throw ADT::TException("an open chain outside a list");
  TRatCutChain* m = c.owner->NewChain();
  m->start = TExactPoint::FromInt(fCentre);
  m->end = TExactPoint::FromInt(v);
  m->cutPoints = 3;
  m->SetCutKind(2);
  m->flags = (m->flags & ~(3u << 7)) | ((static_cast<std::uint32_t>(c.OriginCode()) & 3u) << 7);
  m->flags |= kNoInputPoints | TRatCutChain::kGridChain;
  m->pointChain = c.pointChain;
  if (source != nullptr) {
    const TRatCutChain::TEdgeInfo on = source->Edge(edge);
    m->segmentId = on.id;
    m->segmentForward = !on.forward;
  }
  m->direction = {v.x - fCentre.x, v.y - fCentre.y};
  m->segmentIndex = -1;
  for (int s = 0; s < 2; ++s) {
    m->side[s].slot = const_cast<TFill*>(c.Fill(1 - s));
    m->side[s].gap = c.side[1 - s].gap;
  }
  c.cutPoints = static_cast<std::uint8_t>(c.cutPoints & ~2u);
  c.end = TExactPoint{};
  c.SetCutKind(2);
  // The faces on both sides go on through V: their contours pass on to the new step.
  Link(c, 1, *m, 0, 0);
  Link(*m, 1, c, 0, 0);
  if (fWatch != nullptr) fWatch->SplitOff(c, *m);
  newChain = true;
  return m;
}

bool TCellHub::EndChainAtCell(TRatCutChain& c) const {
  if ((c.flags & kFarEndOpen) != 0) {
    bool turned = false;
    if (EndStepAtCell(c, nullptr, -1, 0, turned) != &c) throw ADT::TException("a chain split where it ends");
    return turned;
  }
  if (c.CutKind() == 1 && (c.cutPoints & 1u) != 0 && c.direction == TIntPoint{}) {
    // A step opened at an earlier cell: it ends here, whichever way it runs.
    const TIntPoint s = c.start.ToIntPoint();
    if (Same(s, fCentre)) throw ADT::TException("a step ended at the cell it starts at");
    c.direction = {fCentre.x - s.x, fCentre.y - s.y};
    c.end = TExactPoint::FromInt(fCentre);
    c.cutPoints |= 2u;
    c.SetCutKind(2);
    // An exact edge rising to the left can leave a cell through its left side: the step then
    // runs right to left along the row and is turned to rise from the centre.
    if (!Lower(fCentre, s)) return false;
    TurnStep(c);
    return true;
  }
  if (c.CutKind() == 2) {
    // Finished already, at its last input point or cut point: that must be the centre.
    TExactPoint p;
    if (!c.Vertex(c.InputPointCount() + (c.HasEndCut() ? 1 : 0), p) || !Same(p.ToIntPoint(), fCentre))
      throw ADT::TException("a chain snapped at a cell it does not end at");
    return false;
  }
  if (c.CutKind() != 1 || (c.cutPoints & 1u) == 0) throw ADT::TException("a chain ended at a cell while not open");
  const TIntPoint s = c.start.ToIntPoint();
  if (!Lower(s, fCentre) || std::int64_t{s.x} + c.direction.x != fCentre.x ||
      std::int64_t{s.y} + c.direction.y != fCentre.y) {
    throw ADT::TException("a chain ended at a cell its step does not reach");
  }
  c.end = TExactPoint::FromInt(fCentre);
  c.cutPoints |= 2u;
  c.SetCutKind(2);
  return false;
}

bool TCellHub::Leaves(const TRatCutChain& c) const {
  TExactPoint p;
  return c.Vertex(c.HasStartCut() ? 0 : 1, p) && Same(p.ToIntPoint(), fCentre);
}

void TCellHub::CutHub(int s) {
  if (fGraph != nullptr) {
    // The hub's slot on that side is emptied; a contour started there starts at the neighbour.
    fHub.CutStartLink(s, fGraph->ContourPool());
    return;
  }
  if (s == 0) {
    const TChainSideRef a = fHub.NextOf(0);
    CutNext(fHub, 0);
    if (a.chain != nullptr) CutPrev(*a.chain, a.side);
  } else {
    const TChainSideRef a = fHub.PrevOf(1);
    CutPrev(fHub, 1);
    if (a.chain != nullptr) CutNext(*a.chain, a.side);
  }
}

TRatContour* TCellHub::Link(TRatCutChain& a, int sa, TRatCutChain& b, int sb, int mode, TRatContour* hint) const {
  if (fGraph == nullptr) {
    Connect(a, sa, b, sb);
    return nullptr;
  }
  // Every side linked at a hub holds a contour (the face's, or the one made here).
  if (mode == 0 && a.Contour(sa) == nullptr && b.Contour(sb) == nullptr)
    throw ADT::TException("a face going on through a cell without a contour");
  return fGraph->LinkSides(&a, sa, &b, sb, mode, hint);
}

// The face between the chain arriving from below and the one before it in the ring (A) closes
// there from below (mode 1); the faces round the hub go on (mode 0).
void TCellHub::InsertAfterHub(TRatCutChain& c, int arriving) {
  TRatCutChain* a = fHub.side[0].next;
  if (a != nullptr) {
    const int as = fHub.NextSide(0);
    CutHub(0);
    Link(c, arriving, *a, as, 1);
  } else {
    Link(c, arriving, fHub, 1, 0);
  }
  Link(fHub, 0, c, 1 - arriving, 0);
}

void TCellHub::InsertBeforeHub(TRatCutChain& c, int arriving) {
  TRatCutChain* a = fHub.side[1].prev;
  if (a != nullptr) {
    const int as = fHub.PrevSide(1);
    CutHub(1);
    Link(*a, as, c, 1 - arriving, 1);
  } else {
    Link(fHub, 0, c, 1 - arriving, 0);
  }
  Link(c, arriving, fHub, 1, 0);
}

namespace {

// A finished chain of one grid step: its two ends.
bool OneStepEnds(const TRatCutChain& x, TIntPoint& s, TIntPoint& e) {
  if (!IsFinishedOnGrid(x) || LastVertexOf(x) - FirstVertexOf(x) != 1) return false;
  s = VertexPoint(x, FirstVertexOf(x));
  e = VertexPoint(x, LastVertexOf(x));
  return true;
}

// Side s of the one-step chain c, not yet linked at `centre`, is joined at c's far end with the
// step beside it there across the face of that side, when that step runs between the same two
// points and is the chain of `a`, the side c is to meet at the centre (finished, so linked
// there already). The chain the join leaves replaces c, and `a`, whose chain the join took
// over, becomes the side standing in for it, or none when it was a side of the face of no width
// that went. True when a join was made.
bool JoinAtFarEnd(TRatGraph& graph, TRatCutChain*& c, int s, const TIntPoint& centre, TChainSideRef& a) {
  TIntPoint cs, ce;
  if (!OneStepEnds(*c, cs, ce)) return false;
  const bool centreAtEnd = Same(ce, centre);
  if (!centreAtEnd && !Same(cs, centre)) return false;
  // Side 1 runs from start to end: it leaves the far end when that is the start.
  const bool leavesFar = (s == 1) == centreAtEnd;
  TChainSideRef one = leavesFar ? c->PrevOf(s) : TChainSideRef{c, s};
  TChainSideRef two = leavesFar ? TChainSideRef{c, s} : c->NextOf(s);
  TRatCutChain* other = leavesFar ? one.chain : two.chain;
  if (other == nullptr || other == c || other != a.chain) return false;
  TIntPoint os, oe;
  if (!OneStepEnds(*other, os, oe)) return false;
  if (!((Same(os, cs) && Same(oe, ce)) || (Same(os, ce) && Same(oe, cs)))) return false;
  if (one.chain->Fill(one.side) != two.chain->Fill(two.side))
    throw ADT::TException("steps folded onto each other with two fills between them");
  const TChainSideRef foldOther = leavesFar ? one : two;
  const TChainSideRef outerOther{other, 1 - foldOther.side};
  TRatCutChain::TJoinReport report;
  TChainSideRef p = one, q = two;
  if (!TRatCutChain::JoinAtNode(graph, p, q, &report, false)) return false;
  // The outer sides of the two went over to the new chain: the first's to report.first, the
  // second's to report.second; the fold sides went.
  const bool otherFirst = one.chain == other;
  const TChainSideRef newOther = otherFirst ? report.first : report.second;
  const TChainSideRef newMine = otherFirst ? report.second : report.first;
  if (a.chain == other) a = a == outerOther ? newOther : TChainSideRef{};
  if (newMine.chain == nullptr) throw ADT::TException("a join left no chain for the step");
  c = newMine.chain;
  return true;
}

}  // namespace

std::int32_t TCellHub::SnapEndedJoining(TRatGraph& graph, TRatCutChain*& c, bool newChain, bool below,
                                        std::int32_t joining) {
  // The sides of the step at the centre: e arrives there, e' leaves it.
  const int e = newChain ? 0 : 1;
  TChainSideRef a{};
  if (below) {
    a = fHub.NextOf(0);
    if (a.chain != nullptr) {
      CutHub(0);
    }
  } else {
    a = fHub.PrevOf(1);
    if (a.chain != nullptr) {
      CutHub(1);
    }
  }
  std::int32_t joins = 0;
  if (joining >= 3) {
    // Across the face that will lie between the step and A at the centre: the face of e below
    // (e leads into A), of e' above (A leads into e'). Only a copy standing at A qualifies: at a
    // far end where just the two copies meet both faces there lie between them, and only this
    // one has no width.
    TIntPoint cs, ce;
    if (a.chain != nullptr && OneStepEnds(*c, cs, ce)) {
      const int arr = Same(ce, fCentre) ? 1 : 0;
      if (JoinAtFarEnd(graph, c, below ? arr : 1 - arr, fCentre, a)) {
        ++joins;
        ++fJoinsBeforeLinking;
      }
    }
  }
  // The step (or the chain a join left) enters the ring between the hub and A wherever a join
  // did not link it there already.
  if (!IsFinishedOnGrid(*c)) throw ADT::TException("a chain snapped at a cell while not finished");
  const TIntPoint cs = VertexPoint(*c, FirstVertexOf(*c));
  const TIntPoint ce = VertexPoint(*c, LastVertexOf(*c));
  const int arr = Same(ce, fCentre) ? 1 : Same(cs, fCentre) ? 0 : -1;
  if (arr < 0) throw ADT::TException("a chain snapped at a cell it does not meet");
  if (joins == 0 && arr != e) throw ADT::TException("a step snapped with the wrong side");
  const int lv = 1 - arr;
  if (below) {
    if (c->side[arr].next == nullptr) {
      if (a.chain != nullptr) {
        if (a.chain->side[a.side].prev != nullptr) throw ADT::TException("a ring linked twice at a cell");
        // The face between the two closes here from below.
        Link(*c, arr, *a.chain, a.side, 1);
      } else if (joins == 0 && fHub.side[1].prev == nullptr) {
        Link(*c, arr, fHub, 1, 0);
      } else {
        throw ADT::TException("a ring left open at a cell");
      }
    } else if (a.chain != nullptr && a.chain->side[a.side].prev == nullptr) {
      throw ADT::TException("a ring left open at a cell");
    }
    if (c->side[lv].prev != nullptr || fHub.side[0].next != nullptr)
      throw ADT::TException("a ring left open at a cell");
    Link(fHub, 0, *c, lv, 0);
  } else {
    if (c->side[lv].prev == nullptr) {
      if (a.chain != nullptr) {
        if (a.chain->side[a.side].next != nullptr) throw ADT::TException("a ring linked twice at a cell");
        Link(*a.chain, a.side, *c, lv, 1);
      } else if (joins == 0 && fHub.side[0].next == nullptr) {
        Link(fHub, 0, *c, lv, 0);
      } else {
        throw ADT::TException("a ring left open at a cell");
      }
    } else if (a.chain != nullptr && a.chain->side[a.side].next == nullptr) {
      throw ADT::TException("a ring left open at a cell");
    }
    if (c->side[arr].next != nullptr || fHub.side[1].prev != nullptr)
      throw ADT::TException("a ring left open at a cell");
    Link(*c, arr, fHub, 1, 0);
  }
  if (joining >= 3) {
    const std::int32_t more = JoinFoldedSteps(graph, c, fCentre);
    if (more < 0) throw ADT::TException("steps folded onto each other with two fills between them");
    joins += more;
  }
  return joins;
}

// The chain ended at the centre meets it with side 1 (its end: side 1 runs from start to end),
// or, turned there, with side 0 (its start).
void TCellHub::SnapBelow(TRatCutChain& c) {
  const bool turned = EndChainAtCell(c);
  InsertAfterHub(c, turned ? 0 : 1);
}

void TCellHub::SnapAbove(TRatCutChain& c) {
  const bool turned = EndChainAtCell(c);
  InsertBeforeHub(c, turned ? 0 : 1);
}

void TCellHub::LinkLeaving(TRatCutChain& c, TRatContour* enclosing, const TFill* fill) {
  if (!Leaves(c)) throw ADT::TException("a chain linked at a cell it does not leave");
  if (TRatCutChain* a = fHub.side[0].next; a != nullptr) {
    const int as = fHub.NextSide(0);
    CutHub(0);
    Link(c, 0, *a, as, 0);
  } else {
    // The first chain of the ring: the face round the new piece is a hole.
    Link(c, 0, fHub, 1, -1, enclosing != nullptr || fGraph == nullptr ? enclosing : fGraph->Root());
  }
  // The face between the hub and the chain, a region of its own unless the hub's face is it.
  TRatContour* k = Link(fHub, 0, c, 1, 1, fHub.Contour(1));
  if (k != nullptr && fill != nullptr) k->fill = fill;
}

void TCellHub::LinkLeavingUp(TRatCutChain& c, TRatContour* enclosing, const TFill* fill) {
  if (!Leaves(c)) throw ADT::TException("a chain linked at a cell it does not leave");
  if (TRatCutChain* a = fHub.side[1].prev; a != nullptr) {
    const int as = fHub.PrevSide(1);
    CutHub(1);
    Link(*a, as, c, 1, 0);
  } else {
    Link(fHub, 0, c, 1, -1, enclosing != nullptr || fGraph == nullptr ? enclosing : fGraph->Root());
  }
  TRatContour* k = Link(c, 0, fHub, 1, 1, c.Contour(1));
  if (k != nullptr && fill != nullptr) k->fill = fill;
}

void TCellHub::SnapAllBetween(const std::vector<TRatCutChain*>& fromBelow) {
  for (TRatCutChain* c : fromBelow) SnapBelow(*c);
}

std::vector<TRatCutChain*> TCellHub::CloseCell(TCutChainList& list, const std::vector<const TRoundedEdge*>& leaving) {
  std::vector<TRatCutChain*> opened;
  opened.reserve(leaving.size());
  for (const TRoundedEdge* e : leaving) {
    TRatCutChain* c = OpenChainAtCell(list, *e);
    opened.push_back(c);
    LinkLeavingUp(*c);
  }
  if (TRatCutChain* absorbed = FinishHub(); absorbed != nullptr) {
    std::replace(opened.begin(), opened.end(), absorbed, static_cast<TRatCutChain*>(nullptr));
    list.Destroy(absorbed);
  }
  return opened;
}

TCellHub::~TCellHub() {
  // A hub still linked is left by a sweep that stopped (its map is discarded): bare links, so
  // that nothing is allocated here.
  fGraph = nullptr;
  Splice();
}

bool TCellHub::Splice(TRatCutChain** before, TRatCutChain** after) {
  TRatCutChain* a = fHub.side[1].prev;
  if (a == nullptr) return false;
  const int as = fHub.PrevSide(1);
  TRatCutChain* b = fHub.side[0].next;
  const int bs = fHub.NextSide(0);
  CutPrev(fHub, 1);
  CutNext(fHub, 0);
  if (a == &fHub || b == nullptr) {
    fHub.side[0] = TChainSide{};
    fHub.side[1] = TChainSide{};
    return false;
  }
  CutNext(*a, as);
  CutPrev(*b, bs);
  // The hub's two sides stand in one face, the one round the cell's upper right corner: a
  // contour started at the hub starts at the side next to it, and the two contours there meet
  // as that face's (mode -1: a face closed round the top of what lies below it is a hole).
  for (int s = 0; s < 2; ++s) {
    TRatContour* k = fHub.Contour(s);
    if (k != nullptr && k->startChain == &fHub) {
      k->startChain = s == 1 ? a : b;
      k->startSide = static_cast<std::uint8_t>(s == 1 ? as : bs);
    }
  }
  fHub.side[0] = TChainSide{};
  fHub.side[1] = TChainSide{};
  Link(*a, as, *b, bs, -1);
  if (before != nullptr) *before = a;
  if (after != nullptr) *after = b;
  return true;
}

TRatCutChain* TCellHub::FinishHub(bool merge) {
  TRatCutChain *a = nullptr, *b = nullptr;
  if (!Splice(&a, &b) || a == b || !merge) return nullptr;
  if (a->IsGridChain() && b->IsGridChain()) {
    // The continuing chain stays: it may be an item's open chain.
    if (TRatCutChain::Continues(*a, *b)) {
      PrependInto(*b, *a);
      if (fWatch != nullptr) fWatch->Joined(*b, *a, true);
      return a;
    }
    if (TRatCutChain::Continues(*b, *a)) {
      PrependInto(*a, *b);
      if (fWatch != nullptr) fWatch->Joined(*a, *b, true);
      return b;
    }
    return nullptr;
  }
  // Two chains alone at the centre, one running on along the other's point chain.
  if (TRatCutChain::Continues(*a, *b)) {
    b->JoinIntoPredecessor();
    if (fWatch != nullptr) fWatch->Joined(*a, *b, false);
    return b;
  }
  if (TRatCutChain::Continues(*b, *a)) {
    a->JoinIntoPredecessor();
    if (fWatch != nullptr) fWatch->Joined(*b, *a, false);
    return a;
  }
  return nullptr;
}

const char* CheckLinkedRings(const std::vector<TRatCutChain*>& chains, const TCutChainList& owner, TRingCheck& out,
                             bool wantNodes) {
  const std::size_t n = chains.size();
  out = TRingCheck{};
  std::vector<TStepEnds> ends(n);
  for (std::size_t i = 0; i < n; ++i) {
    TRatCutChain& c = *chains[i];
    if (!IsFinishedOnGrid(c)) return "a ring of a chain that is not finished on the grid";
    c.startValue = static_cast<std::int32_t>(i);
    const int f = FirstVertexOf(c), l = LastVertexOf(c);
    ends[i] = {VertexPoint(c, f), VertexPoint(c, l), VertexPoint(c, f + 1), VertexPoint(c, l - 1)};
  }
  const THalfSteps he{ends, chains};
  std::vector<std::size_t>& next = out.next;
  next.resize(2 * n);
  for (std::size_t h = 0; h < 2 * n; ++h) {
    const TRatCutChain& c = *chains[h >> 1];
    const int s = THalfSteps::Side(h);
    const TRatCutChain* to = c.side[s].next;
    if (to == nullptr || to->owner != &owner || to->startValue < 0 || static_cast<std::size_t>(to->startValue) >= n ||
        chains[static_cast<std::size_t>(to->startValue)] != to)
      return "a ring that does not close";
    next[h] = 2 * static_cast<std::size_t>(to->startValue) + (c.NextSide(s) == 1 ? 0u : 1u);
  }
  // Every ring one clockwise turn round its point in exact order, one ring per point; the
  // pieces from the rings.
  std::vector<std::uint8_t> seen(2 * n, 0);
  std::vector<std::size_t>& up = out.up;
  up.resize(n);
  std::iota(up.begin(), up.end(), std::size_t{0});
  // Each ring's point as one key (y, then x), to find a point with two rings.
  std::vector<std::uint64_t> points;
  points.reserve(n + 1);
  for (std::size_t h0 = 0; h0 < 2 * n; ++h0) {
    if (seen[h0] != 0) continue;
    const TIntPoint v = he.From(h0);
    points.push_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.y) ^ 0x80000000u) << 32) |
                     (static_cast<std::uint32_t>(v.x) ^ 0x80000000u));
    std::size_t h = h0;
    std::size_t degree = 0, wraps = 0;
    for (;;) {
      if (seen[h] != 0 || !Same(he.From(h), v)) return "a ring that leaves its point";
      seen[h] = 1;
      ++degree;
      const std::size_t g = next[h ^ 1u];
      const TIntPoint& p = he.Toward(h);
      const TIntPoint& q = he.Toward(g);
      const std::int64_t px = std::int64_t{p.x} - v.x, py = std::int64_t{p.y} - v.y;
      const std::int64_t qx = std::int64_t{q.x} - v.x, qy = std::int64_t{q.y} - v.y;
      if (g != h) {
        // Clockwise from p to q: q comes before p counter-clockwise, except once round.
        if (!CcwBefore(qx, qy, px, py)) {
          if (!CcwBefore(px, py, qx, qy)) return "two steps leave a point one way";
          ++wraps;
        }
        const std::size_t a = Find(up, h >> 1), b = Find(up, g >> 1);
        if (a != b) up[a] = b;
      }
      h = g;
      if (h == h0) break;
    }
    if (degree > 1 && wraps != 1) return "a ring that turns more than once";
    if (degree > 2) {
      ++out.nodes;
      if (wantNodes) out.nodePoints.push_back(v);
    }
  }
  std::sort(points.begin(), points.end());
  if (std::adjacent_find(points.begin(), points.end()) != points.end()) return "two rings round one point";
  return nullptr;
}

TIntLinkResult LinkRoundedEdges(TRatGraph& g, const std::vector<TRoundedEdge>& edges, TProgressInterface* progress,
                                TGraphListener* listener) {
  const std::size_t n = edges.size();
  const THalfEdges he{edges};
  for (const TRoundedEdge& e : edges) {
    if (!Lower(e.a, e.b)) return Refused("an edge that does not rise from its first end");
  }
  // The half-edges round every point, counter-clockwise.
  std::vector<std::size_t> order(2 * n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) {
    const TIntPoint& a = he.From(p);
    const TIntPoint& b = he.From(q);
    if (!Same(a, b)) return Lower(a, b);
    const TIntPoint& ta = he.To(p);
    const TIntPoint& tb = he.To(q);
    return CcwBefore(std::int64_t{ta.x} - a.x, std::int64_t{ta.y} - a.y, std::int64_t{tb.x} - b.x,
                     std::int64_t{tb.y} - b.y);
  });
  std::vector<std::size_t> groupEnd(2 * n);
  TIntLinkResult result;
  for (std::size_t k = 0; k < order.size();) {
    std::size_t m = k + 1;
    while (m < order.size() && Same(he.From(order[m]), he.From(order[k]))) ++m;
    for (std::size_t j = k; j < m; ++j) {
      groupEnd[j] = m;
      // Two half-edges leaving in one direction overlap.
      if (j > k) {
        const TIntPoint& o = he.From(order[j]);
        const TIntPoint& p = he.To(order[j - 1]);
        const TIntPoint& q = he.To(order[j]);
        const std::int64_t px = std::int64_t{p.x} - o.x, py = std::int64_t{p.y} - o.y;
        const std::int64_t qx = std::int64_t{q.x} - o.x, qy = std::int64_t{q.y} - o.y;
        if (px * qy - py * qx == 0 && px * qx + py * qy > 0) return Refused("two edges overlap");
      }
    }
    if (m - k > 2) ++result.nodes;
    k = m;
  }
  // The sides linked cell by cell in sweep order: at each point the chains arriving from below
  // (their half-edges leaving the point downwards, counter-clockwise from the left) are ended
  // and snapped in left to right, then the steps rising from it (counter-clockwise from the
  // right, so taken backwards) opened and linked in left to right. Each chain's start value
  // holds its edge while the links are read back. The chains are taken from the list in the
  // order of their edges, which keeps the list's order and the chains' addresses (by which the
  // map's writer picks the leader of a boundary) those of the edges.
  std::vector<TRatCutChain*> chains(n, nullptr);
  auto undo = [&](const char* why) {
    for (TRatCutChain* c : chains) {
      if (c != nullptr) g.Chains().Destroy(c);
    }
    return Refused(why);
  };
  try {
    for (std::size_t i = 0; i < n; ++i) {
      chains[i] = g.Chains().NewChain();
      chains[i]->startValue = static_cast<std::int32_t>(i);
    }
  } catch (...) {
    undo(nullptr);
    throw;
  }
  std::vector<TRatCutChain*> fromBelow;
  std::vector<const TRoundedEdge*> leaving;
  for (std::size_t k = 0; k < order.size(); k = groupEnd[k]) {
    const std::size_t m = groupEnd[k];
    std::size_t up = k;
    while (up < m && (order[up] & 1u) == 0) ++up;
    fromBelow.clear();
    leaving.clear();
    for (std::size_t j = up; j < m; ++j) fromBelow.push_back(chains[order[j] >> 1]);
    for (std::size_t j = up; j > k; --j) leaving.push_back(&edges[order[j - 1] >> 1]);
    TRatCutChain* absorbed = nullptr;
    try {
      // The hub leaves the ring before a failure undoes the chains.
      TCellHub cell(he.From(order[k]));
      cell.SnapAllBetween(fromBelow);
      for (std::size_t j = 0; j < leaving.size(); ++j) {
        TRatCutChain& c = *chains[order[up - 1 - j] >> 1];
        cell.OpenChainAtCell(c, *leaving[j]);
        cell.LinkLeavingUp(c);
      }
      // Steps have no input points, so none runs on along another's point chain.
      absorbed = cell.FinishHub();
    } catch (...) {
      undo(nullptr);
      throw;
    }
    if (absorbed != nullptr) return undo("two steps joined at a cell");
  }
  // The rings read back from the links and checked against the exact turning order, as the
  // linking inside the sweep checks its own: a map that does not fit is refused.
  TRingCheck rings;
  if (const char* why = CheckLinkedRings(chains, g.Chains(), rings, false); why != nullptr) return undo(why);
  // The listener hears of the nodes in sweep order.
  std::vector<TIntPoint> nodes;
  if (listener != nullptr) {
    for (std::size_t k = 0; k < order.size(); k = groupEnd[k]) {
      if (groupEnd[k] - k > 2) nodes.push_back(he.From(order[k]));
    }
  }
  return MakeContours(g, he, edges, chains, rings.next, rings.up, nodes, result, progress, listener, undo);
}

// ---------------------------------------------------------------------------------------------
// The cell operations of the active list

namespace {

TCellHub& HubOf(TCell2* cell) {
  if (cell == nullptr || cell->hub == nullptr) throw ADT::TException("a cell without a hub");
  return *static_cast<TCellHub*>(cell->hub);
}

TRatCutChain* OpenChainOf(TActive2Info* item) {
  if (item == nullptr || item->IsEdge() || item->linkA == nullptr)
    throw ADT::TException("a chain item without an open integer chain");
  return static_cast<TRatCutChain*>(item->linkA);
}

// The exact chain's edge the item's current segment lies on (vertex 1 comes first without a
// start cut point).
std::int32_t CurrentEdge(const TActive2Info& item) {
  return std::max(0, item.index - (item.chain->HasStartCut() ? 0 : 1));
}

}  // namespace

TRatCutChain* TActive2List::OpenChainAtCell(TCutChainList& list, TActive2Info* item, TCell2* cell) {
  if (item == nullptr || item->IsEdge() || item->chain == nullptr) throw ADT::TException("no chain item to open");
  if (item->linkA != nullptr) throw ADT::TException("a chain item opened twice");
  TRatCutChain* c = HubOf(cell).OpenStepAtCell(list, *item->chain, CurrentEdge(*item), item->index);
  item->linkA = c;
  return c;
}

TRatCutChain* TActive2List::EndChainAtCell(TActive2Info* item, TCell2* cell, bool* newChain) {
  TRatCutChain* c = OpenChainOf(item);
  // A step ending at a centre below its last vertex comes back as a new chain from the centre to
  // that vertex, with the sides (fills, gap widths) the other way round, whose end at the cell
  // is its side 0: the step itself turned, or a new one meeting the chain there.
  bool turned = false;
  TRatCutChain* e = HubOf(cell).EndStepAtCell(*c, item->chain, item->index, CurrentEdge(*item), turned);
  item->linkA = nullptr;
  if (newChain != nullptr) *newChain = turned;
  return e;
}

std::int32_t TActive2List::SnapBelow(TRatGraph& graph, TActive2Info* item, TCell2* cell, std::int32_t joining) {
  TCellHub& hub = HubOf(cell);
  bool turned = false;
  TRatCutChain* c = EndChainAtCell(item, cell, &turned);
  return hub.SnapEndedJoining(graph, c, turned, true, joining);
}

std::int32_t TActive2List::SnapAbove(TRatGraph& graph, TActive2Info* item, TCell2* cell, std::int32_t joining) {
  TCellHub& hub = HubOf(cell);
  bool turned = false;
  TRatCutChain* c = EndChainAtCell(item, cell, &turned);
  return hub.SnapEndedJoining(graph, c, turned, false, joining);
}

void TActive2List::LinkLeaving(TActive2Info* item, TCell2* cell) { HubOf(cell).LinkLeaving(*OpenChainOf(item)); }

void TActive2List::LinkLeavingUp(TActive2Info* item, TCell2* cell) { HubOf(cell).LinkLeavingUp(*OpenChainOf(item)); }

void TActive2List::LinkLeaving(TRatGraph& graph, TActive2Info* item, TCell2* cell) const {
  TCellHub& hub = HubOf(cell);
  TRatCutChain* c = OpenChainOf(item);
  if (!hub.MakesContours()) {
    hub.LinkLeaving(*c);
    return;
  }
  // The face right of the cell's left side, for a ring still empty.
  TRatContour* enclosing = nullptr;
  if (!hub.IsLinked() && cell->left != nullptr && cell->left->node != nullptr)
    enclosing = EnclosingContour(cell->left->node);
  hub.LinkLeaving(*c, enclosing != nullptr ? enclosing : graph.Root(), item->chain->Fill(1));
}

void TActive2List::LinkLeavingUp(TRatGraph& graph, TActive2Info* item, TCell2* cell) const {
  TCellHub& hub = HubOf(cell);
  TRatCutChain* c = OpenChainOf(item);
  if (!hub.MakesContours()) {
    hub.LinkLeavingUp(*c);
    return;
  }
  TRatContour* enclosing = nullptr;
  if (!hub.IsLinked() && item->node != nullptr) enclosing = EnclosingContour(item->node);
  hub.LinkLeavingUp(*c, enclosing != nullptr ? enclosing : graph.Root(), item->chain->Fill(0));
}

std::int32_t TActive2List::SnapAllBetween(TRatGraph& graph, TCell2* cell, std::int32_t joining) {
  std::int32_t joins = 0;
  if (cell->left == nullptr || cell->right == nullptr) return joins;
  for (ADT::TAVLItem* n = Next(cell->left->node); n != nullptr && n != cell->right->node; n = Next(n)) {
    TActive2Info* item = Value(n);
    if (!item->IsEdge()) joins += SnapBelow(graph, item, cell, joining);
  }
  return joins;
}

void TActive2List::CloseCell(TCutChainList& list, TCell2* cell, bool merge) {
  if (cell->left != nullptr && cell->right != nullptr) {
    for (ADT::TAVLItem* n = Next(cell->left->node); n != nullptr && n != cell->right->node; n = Next(n)) {
      TActive2Info* item = Value(n);
      if (item->IsEdge()) continue;
      OpenChainAtCell(list, item, cell);
      LinkLeavingUp(item, cell);
    }
  }
  FinishHub(list, cell, merge);
}

void TActive2List::CloseCell(TRatGraph& graph, TCell2* cell, bool merge) {
  if (cell->left != nullptr && cell->right != nullptr) {
    for (ADT::TAVLItem* n = Next(cell->left->node); n != nullptr && n != cell->right->node; n = Next(n)) {
      TActive2Info* item = Value(n);
      if (item->IsEdge()) continue;
      OpenChainAtCell(graph.Chains(), item, cell);
      LinkLeavingUp(graph, item, cell);
    }
  }
  FinishHub(graph.Chains(), cell, merge);
}

void TActive2List::FinishHub(TCutChainList& list, TCell2* cell, bool merge) {
  // The chain that goes on stays (an item's open chain among them); the one it took over goes.
  if (TRatCutChain* absorbed = HubOf(cell).FinishHub(merge); absorbed != nullptr) list.Destroy(absorbed);
}

TRatContour* TActive2List::EnclosingContour(const ADT::TAVLItem* from) const {
  auto hubContour = [](const TCell2* cell) -> TRatContour* {
    return cell != nullptr && cell->hub != nullptr ? static_cast<const TCellHub*>(cell->hub)->Hub().Contour(0)
                                                   : nullptr;
  };
  for (const ADT::TAVLItem* n = from; n != nullptr;) {
    const TActive2Info* item = Value(n);
    if (!item->IsEdge()) {
      if (item->linkA != nullptr) {
        if (TRatContour* k = static_cast<const TRatCutChain*>(item->linkA)->Contour(0); k != nullptr) return k;
      }
    } else if (const TCell2* cell = item->RightEdgeCell(); cell != nullptr) {
      // The right side of a cell: its hub, else on from the cell's left side.
      if (TRatContour* k = hubContour(cell); k != nullptr) return k;
      if (cell->left != nullptr && cell->left->node != nullptr && cell->left->node != n) {
        n = cell->left->node;
        continue;
      }
    } else if (TRatContour* k = hubContour(item->LeftEdgeCell()); k != nullptr) {
      return k;
    }
    n = Prev(n);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Folded steps

std::int32_t JoinFoldedSteps(TRatGraph& graph, TRatCutChain* c, const TIntPoint& at) {
  std::int32_t joins = 0;
  // A finished chain of one segment: its two ends.
  auto endsOf = [](const TRatCutChain& x, TIntPoint& s, TIntPoint& e) {
    if (!IsFinishedOnGrid(x) || LastVertexOf(x) - FirstVertexOf(x) != 1) return false;
    s = VertexPoint(x, FirstVertexOf(x));
    e = VertexPoint(x, LastVertexOf(x));
    return true;
  };
  while (c != nullptr) {
    TIntPoint cs, ce;
    if (!endsOf(*c, cs, ce)) return joins;
    const bool endsHere = Same(ce, at);
    if (!endsHere && !Same(cs, at)) return joins;
    const TIntPoint far = endsHere ? cs : ce;
    const int arriving = endsHere ? 1 : 0;  // c's side arriving at `at`
    TRatCutChain* joined = nullptr;
    // The chain after c's arriving side, and the one before its leaving side.
    for (int way = 0; way < 2 && joined == nullptr; ++way) {
      TChainSideRef one = way == 0 ? TChainSideRef{c, arriving} : c->PrevOf(1 - arriving);
      TChainSideRef two = way == 0 ? c->NextOf(arriving) : TChainSideRef{c, 1 - arriving};
      TRatCutChain* other = way == 0 ? two.chain : one.chain;
      if (other == nullptr || other == c) continue;
      TIntPoint os, oe;
      if (!endsOf(*other, os, oe)) continue;
      if (!((Same(os, at) && Same(oe, far)) || (Same(oe, at) && Same(os, far)))) continue;
      // The face of no width between the two carries one fill.
      if (one.chain->Fill(one.side) != two.chain->Fill(two.side)) return -1;
      TRatCutChain::TJoinReport report;
      if (!TRatCutChain::JoinAtNode(graph, one, two, &report, false)) continue;
      ++joins;
      joined = report.first.chain;
    }
    c = joined;
  }
  return joins;
}

// ---------------------------------------------------------------------------------------------
// The sweep that links

TIntLinkSweep::TIntLinkSweep(const TRatGraph& exact, TRatGraph& target, std::int32_t joining)
    : TRoundingSweep(exact), fSource(exact), fGraph(target), fJoining(joining), fHubs(sizeof(TCellHub), 64) {}

TIntLinkSweep::~TIntLinkSweep() { fHubs.ReleaseAll(); }

template <class F>
void TIntLinkSweep::Guarded(const F& f) {
  if (fProblem != nullptr) return;  // refused already: the sweep only runs to its end
  try {
    f();
  } catch (const ADT::TMemoryException&) {
    throw;
  } catch (const ADT::TCancelException&) {
    throw;
  } catch (const ADT::TException&) {
    fProblem = "the sweep's rings do not fit the cells";
  }
}

void TIntLinkSweep::CellOpened(TCell2* cell) {
  TCellHub* hub = fHubs.New<TCellHub>(cell->centre);
  if (fKeepSources && fMergeKeepingSources) hub->Watch(&fWatch);
  if (fContoursInSweep) hub->MakeContours(&fGraph);
  cell->hub = hub;
}

std::int32_t TSourceLists::Add(const TNode& n) {
  if (fNodes.size() >= static_cast<std::size_t>(INT32_MAX)) throw ADT::TException("too many source lists");
  fNodes.push_back(n);
  return static_cast<std::int32_t>(fNodes.size());
}

std::int32_t TSourceLists::Single(std::int32_t source) { return Add(TNode{0, source, 0, 1}); }

std::int32_t TSourceLists::Join(std::int32_t first, std::int32_t then) {
  const std::int64_t size = std::int64_t{Size(first)} + Size(then);
  if (size > INT32_MAX) throw ADT::TException("a source list too long");
  return Add(TNode{1, first, then, static_cast<std::int32_t>(size)});
}

std::int32_t TSourceLists::Prefix(std::int32_t list, std::int32_t count) { return Add(TNode{2, list, 0, count}); }

std::int32_t TSourceLists::At(std::int32_t list, std::int32_t i) const {
  for (;;) {
    const TNode& n = fNodes[static_cast<std::size_t>(list) - 1];
    if (n.kind == 0) return n.a;
    if (n.kind == 2) {
      list = n.a;
      continue;
    }
    const std::int32_t left = Size(n.a);
    if (i < left) {
      list = n.a;
    } else {
      list = n.b;
      i -= left;
    }
  }
}

void TSourceLists::Elements(std::int32_t list, std::vector<std::int32_t>* out) const {
  out->clear();
  // Depth first with an explicit stack (a chain joined one step at a time makes a deep list),
  // each entry a list and how many of its elements are wanted.
  std::vector<std::pair<std::int32_t, std::int32_t>> stack{{list, Size(list)}};
  while (!stack.empty()) {
    auto [l, want] = stack.back();
    stack.pop_back();
    const TNode& n = fNodes[static_cast<std::size_t>(l) - 1];
    want = std::min(want, n.size);
    if (want <= 0) continue;
    if (n.kind == 0) {
      out->push_back(n.a);
    } else if (n.kind == 2) {
      stack.push_back({n.a, want});
    } else {
      const std::int32_t left = Size(n.a);
      if (want > left) stack.push_back({n.b, want - left});
      stack.push_back({n.a, want});
    }
  }
}

void TIntLinkSweep::TSourceWatch::Joined(TRatCutChain& kept, TRatCutChain& absorbed, bool absorbedFirst) {
  TSourceLists& lists = fSweep.fSourceLists;
  if (!lists.Has(absorbed.endValue) || !lists.Has(kept.endValue)) {
    // A step without a source leaves the chain without any.
    kept.endValue = 0;
    return;
  }
  kept.endValue =
      absorbedFirst ? lists.Join(absorbed.endValue, kept.endValue) : lists.Join(kept.endValue, absorbed.endValue);
}

void TIntLinkSweep::TSourceWatch::SplitOff(TRatCutChain& c, TRatCutChain& step) {
  TSourceLists& lists = fSweep.fSourceLists;
  step.endValue = 0;
  if (!lists.Has(c.endValue) || lists.Size(c.endValue) < 2) {
    c.endValue = 0;
    return;
  }
  const std::int32_t l = c.endValue, n = lists.Size(l);
  const std::int32_t last = lists.At(l, n - 1);
  c.endValue = lists.Prefix(l, n - 1);
  step.endValue = lists.Single(last);
}

void TIntLinkSweep::DropHub(TCell2* cell) {
  if (cell->hub == nullptr) return;
  fJoinsBeforeLinking += static_cast<TCellHub*>(cell->hub)->JoinsBeforeLinking();
  fHubs.Delete(static_cast<TCellHub*>(cell->hub));
  cell->hub = nullptr;
}

void TIntLinkSweep::SnapBelow(TActive2Info* item, TCell2* cell) {
  if (item->IsEdge()) return;
  Guarded([&] { fJoins += TActive2List::SnapBelow(fGraph, item, cell, fJoining); });
}

void TIntLinkSweep::SnapAbove(TActive2Info* item, TCell2* cell) {
  if (item->IsEdge()) return;
  Guarded([&] { fJoins += TActive2List::SnapAbove(fGraph, item, cell, fJoining); });
}

void TIntLinkSweep::NoteSource(TActive2Info* item) {
  if (!fKeepSources || item == nullptr || item->IsEdge() || item->linkA == nullptr) return;
  TRatCutChain* c = static_cast<TRatCutChain*>(item->linkA);
  fSources.push_back(TRoundedStep{c, item->chain, CurrentEdge(*item), true});
  fSourceStarts.push_back(VertexPoint(*c, FirstVertexOf(*c)));
  c->endValue = fSourceLists.Single(static_cast<std::int32_t>(fSources.size()) - 1);
}

void TIntLinkSweep::Leave(TActive2Info* item, TCell2* cell, bool up) {
  Guarded([&] {
    TActive2List::OpenChainAtCell(fGraph.Chains(), item, cell);
    NoteSource(item);
    if (up) {
      MutableList().LinkLeavingUp(fGraph, item, cell);
    } else {
      MutableList().LinkLeaving(fGraph, item, cell);
    }
  });
}

void TIntLinkSweep::SnapAllBetween(TCell2* cell) {
  Guarded([&] { fJoins += MutableList().SnapAllBetween(fGraph, cell, fJoining); });
}

void TIntLinkSweep::CloseCell(TCell2* cell) {
  Guarded([&] {
    TActive2List& list = MutableList();
    // The kept sources name one exact edge per step: chains are merged while keeping them only
    // when each merged chain lists its steps.
    const bool merge = fMerge && (!fKeepSources || fMergeKeepingSources);
    if (!fKeepSources) {
      list.CloseCell(fGraph, cell, merge);
      return;
    }
    // Every chain item still in the cell opens its next step there, which notes its source
    // before the hub may merge it with the chain before it.
    if (cell->left != nullptr && cell->right != nullptr) {
      for (ADT::TAVLItem* n = list.Next(cell->left->node); n != nullptr && n != cell->right->node; n = list.Next(n)) {
        TActive2Info* item = TActive2List::Value(n);
        if (item->IsEdge()) continue;
        TActive2List::OpenChainAtCell(fGraph.Chains(), item, cell);
        NoteSource(item);
        list.LinkLeavingUp(fGraph, item, cell);
      }
    }
    TActive2List::FinishHub(fGraph.Chains(), cell, merge);
  });
  DropHub(cell);
}

void TIntLinkSweep::ItemEnds(TActive2Info* item) {
  // The item's last step was snapped into the cell of its chain's end; one still open was
  // never ended.
  if (item->linkA != nullptr && fProblem == nullptr) fProblem = "a chain item left the sweep with an open step";
  item->linkA = nullptr;
  if (fProgress != nullptr) fProgress->StepSecondPhase();
}

namespace {

// The contours made while the sweep linked, checked against the rings read back from the links
// (`rings`, with each chain's index in its start value): one closed contour per boundary cycle,
// starting on it, outer when the cycle runs counter-clockwise and a hole when clockwise; one
// hole per connected piece, every region of a piece under that hole, every hole under a region
// of another piece or the root, and no other contour in the tree; both sides of every chain
// with their own fill. The pieces and regions counted into `result`, ok when all holds.
TIntLinkResult CheckSweepContours(TRatGraph& g, const THalfSteps& he, const std::vector<TRatCutChain*>& chains,
                                  TRingCheck& rings, const std::vector<int128>* area2, TIntLinkResult result) {
  const std::size_t n = chains.size();
  std::vector<std::int32_t> cycleOf(2 * n, -1);
  std::vector<TRatContour*> contourOf;  // per cycle
  std::vector<std::size_t> pieceOf;     // per cycle: the union-find root of its chains
  std::vector<int128> areas;
  std::vector<std::size_t> lowest;  // per cycle: its half-step leaving its lowest vertex
  for (std::size_t h0 = 0; h0 < 2 * n; ++h0) {
    if (cycleOf[h0] >= 0) continue;
    const auto id = static_cast<std::int32_t>(contourOf.size());
    TRatContour* k = chains[h0 >> 1]->Contour(THalfSteps::Side(h0));
    if (k == nullptr) return Refused("a boundary cycle without a contour made in the sweep");
    int128 area = 0;
    bool starts = false;
    std::size_t low = h0;
    std::size_t h = h0;
    do {
      if (cycleOf[h] >= 0) return Refused("boundary cycles that do not close");
      cycleOf[h] = id;
      const TRatCutChain* c = chains[h >> 1];
      const int side = THalfSteps::Side(h);
      if (c->Contour(side) != k) return Refused("a boundary cycle with two contours");
      starts = starts || (k->startChain == c && k->startSide == side);
      if (Lower(he.From(h), he.From(low))) low = h;
      if (area2 != nullptr) {
        const int128 a = (*area2)[h >> 1];
        area += (h & 1u) == 0 ? a : -a;
      } else {
        const TIntPoint& p = he.From(h);
        const TIntPoint& q = he.To(h);
        area += int128{p.x} * q.y - int128{p.y} * q.x;
      }
      h = rings.next[h];
    } while (h != h0);
    if (area == 0) return Refused("a boundary cycle without area");
    if (!starts) return Refused("a contour that does not start on its cycle");
    if (k->kind != (area > 0 ? TRatContour::kClosedOuter : TRatContour::kClosedHole))
      return Refused("a contour made in the sweep of the wrong kind");
    contourOf.push_back(k);
    pieceOf.push_back(Find(rings.up, h0 >> 1));
    areas.push_back(area);
    lowest.push_back(low);
  }
  // One cycle per contour.
  {
    std::vector<TRatContour*> sorted(contourOf);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      return Refused("one contour made in the sweep on two cycles");
  }
  // The hole of each piece.
  std::unordered_map<std::size_t, TRatContour*> holeOf;
  std::unordered_map<const TRatContour*, std::size_t> pieceOfContour;
  for (std::size_t i = 0; i < contourOf.size(); ++i) {
    pieceOfContour[contourOf[i]] = pieceOf[i];
    if (areas[i] > 0) continue;
    if (!holeOf.emplace(pieceOf[i], contourOf[i]).second) return Refused("a piece with two outer boundaries");
  }
  for (std::size_t i = 0; i < contourOf.size(); ++i) {
    const TRatContour* k = contourOf[i];
    const auto hole = holeOf.find(pieceOf[i]);
    if (hole == holeOf.end()) return Refused("a piece without an outer boundary");
    if (areas[i] > 0) {
      if (k->parent != hole->second) return Refused("a region made in the sweep outside its piece's hole");
      if (k->fill == nullptr) return Refused("a region made in the sweep without a fill");
      continue;
    }
    // The region round the piece: the root, or a region of another piece.
    const TRatContour* p = k->parent;
    if (p == nullptr || !p->IsOuter()) return Refused("a hole made in the sweep outside a region");
    if (p != g.Root()) {
      const auto it = pieceOfContour.find(p);
      if (it == pieceOfContour.end() || it->second == pieceOf[i])
        return Refused("a hole made in the sweep under a region of its own piece");
    }
  }
  // The tree holds those contours and no others, each once (a walk that meets a contour twice
  // or more than the cycles' count stops).
  std::size_t inTree = 0;
  std::vector<const TRatContour*> stack{g.Root()};
  while (!stack.empty()) {
    const TRatContour* c = stack.back();
    stack.pop_back();
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      if (k->parent != c) return Refused("a contour tree made in the sweep with a broken link");
      if (++inTree > contourOf.size() || pieceOfContour.find(k) == pieceOfContour.end())
        return Refused("a contour made in the sweep on no cycle");
      stack.push_back(k);
    }
  }
  if (inTree != contourOf.size()) return Refused("a contour made in the sweep outside the tree");
  for (TRatCutChain* c : chains) {
    if (c->Fill(0) == c->Fill(1)) return Refused("a step with one fill on both sides");
  }
  // All holds. The contours start and stand in the tree as the contours made from the rings
  // would (each at its cycle's lowest vertex; holes in the order of their pieces' lowest
  // vertices, regions in cycle order), so the map's output and its stored forms keep their
  // order whichever way the contours were made.
  for (TRatCutChain* c : chains) c->startValue = 0;
  std::vector<TRatContour*> parents(contourOf.size());
  for (std::size_t i = 0; i < contourOf.size(); ++i) {
    TRatContour* k = contourOf[i];
    parents[i] = k->parent;
    k->startChain = chains[lowest[i] >> 1];
    k->startSide = static_cast<std::uint8_t>(THalfSteps::Side(lowest[i]));
  }
  g.Root()->firstChild = nullptr;
  for (TRatContour* k : contourOf) k->parent = k->nextSibling = k->prevSibling = k->firstChild = nullptr;
  std::vector<std::size_t> holes;
  for (std::size_t i = 0; i < contourOf.size(); ++i) {
    if (areas[i] < 0) holes.push_back(i);
  }
  std::sort(holes.begin(), holes.end(),
            [&](std::size_t p, std::size_t q) { return Lower(he.From(lowest[p]), he.From(lowest[q])); });
  for (std::size_t i : holes) parents[i]->InsertChild(contourOf[i]);
  for (std::size_t i = 0; i < contourOf.size(); ++i) {
    if (areas[i] > 0) parents[i]->InsertChild(contourOf[i]);
  }
  result.pieces = static_cast<std::int32_t>(holeOf.size());
  result.outer = 0;
  for (const int128& a : areas) result.outer += a > 0 ? 1 : 0;
  result.ok = true;
  return result;
}

// Side s of c leaves the ring at both its ends: the side arriving before it is linked to the
// side leaving after its twin.
void SpliceOut(TRatCutChain& c) {
  for (int s = 0; s < 2; ++s) {
    // At the start of side s (c's start for side 1, its end for side 0): arrive = prev(c, s),
    // leave = next(c, 1 - s).
    const TChainSideRef arrive = c.PrevOf(s);
    const TChainSideRef leave = c.NextOf(1 - s);
    if (arrive.chain == nullptr || leave.chain == nullptr) continue;
    if (arrive.chain == &c && arrive.side == 1 - s) continue;  // a loose end
    Connect(*arrive.chain, arrive.side, *leave.chain, leave.side);
  }
  c.side[0] = TChainSide{};
  c.side[1] = TChainSide{};
}

}  // namespace

TIntLinkResult TIntLinkSweep::Build(TProgressInterface* progress, TGraphListener* listener, bool check) {
  // One step of the progress's second phase per exact chain the sweep follows, as its item
  // leaves the list.
  if (progress != nullptr) {
    std::int32_t followed = 0;
    for (const TRatCutChain* c = fSource.Chains().Head(); c != nullptr; c = c->next)
      followed += !c->IsDegenerate() && c->VertexCount() >= 2 ? 1 : 0;
    progress->BeginSecondPhase(followed);
  }
  fProgress = progress;
  fSources.clear();
  fSourceStarts.clear();
  fSourceLists.Clear();
  fSteps.clear();
  Run(check);
  fProgress = nullptr;
  ReleaseWork();
  fHubs.ReleaseAll();
  if (fProblem != nullptr) return Refused(fProblem);
  // Steps with one fill on both sides bound nothing.
  std::vector<TRatCutChain*> chains;
  chains.reserve(static_cast<std::size_t>(fGraph.Chains().Count()));
  for (TRatCutChain* c = fGraph.Chains().Head(); c != nullptr; c = c->next) {
    if (!IsFinishedOnGrid(*c)) return Refused("a step left open");
    // Every step was turned to rise where it ended; one that still falls would break the
    // order the map's chains keep.
    for (int v = FirstVertexOf(*c), l = LastVertexOf(*c); v < l; ++v) {
      if (!Lower(VertexPoint(*c, v), VertexPoint(*c, v + 1))) return Refused("a step that does not rise");
    }
    chains.push_back(c);
  }
  std::size_t kept = 0;
  for (TRatCutChain* c : chains) {
    if (c->Fill(0) == c->Fill(1)) {
      if (fContoursInSweep) {
        // The faces on its two sides are one: their contours merge, or its cycle splits.
        if (!c->RemoveFromTopology(fGraph)) return Refused("a step with one fill on both sides that does not leave");
      } else {
        SpliceOut(*c);
      }
      fGraph.Chains().Destroy(c);
    } else {
      chains[kept++] = c;
    }
  }
  chains.resize(kept);
  // The list runs newest first; the chains go in the order they were made.
  std::reverse(chains.begin(), chains.end());
  TRingCheck rings;
  if (const char* why = CheckLinkedRings(chains, fGraph.Chains(), rings, listener != nullptr); why != nullptr)
    return Refused(why);
  // The chains' ends; where a chain runs through further vertices, its steps for the leftward
  // search and its share of the cycles' areas.
  std::vector<TStepEnds> ends(chains.size());
  std::vector<TSegmentEnds> steps;
  std::vector<std::uint32_t> stepChain;
  std::vector<int128> area2;
  bool polylines = false;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const TRatCutChain& c = *chains[i];
    const int f = FirstVertexOf(c), l = LastVertexOf(c);
    ends[i] = {VertexPoint(c, f), VertexPoint(c, l), VertexPoint(c, f + 1), VertexPoint(c, l - 1)};
    polylines = polylines || l - f > 1;
  }
  if (polylines) {
    area2.resize(chains.size());
    for (std::size_t i = 0; i < chains.size(); ++i) {
      const TRatCutChain& c = *chains[i];
      TIntPoint p = ends[i].a;
      for (int v = FirstVertexOf(c) + 1, l = LastVertexOf(c); v <= l; ++v) {
        const TIntPoint q = VertexPoint(c, v);
        area2[i] += int128{p.x} * q.y - int128{p.y} * q.x;
        steps.push_back({p, q});
        stepChain.push_back(static_cast<std::uint32_t>(i));
        p = q;
      }
    }
  }
  const THalfSteps he{ends, chains};
  TIntLinkResult result;
  result.nodes = rings.nodes;
  auto refuse = [](const char* why) { return Refused(why); };
  if (fContoursInSweep) {
    result = CheckSweepContours(fGraph, he, chains, rings, polylines ? &area2 : nullptr, result);
    if (result.ok && listener != nullptr) {
      for (const TIntPoint& p : rings.nodePoints) {
        listener->Mark(1);
        listener->IntegerPoint(&p);
      }
    }
  } else if (polylines) {
    result = MakeContours(fGraph, he, steps, chains, rings.next, rings.up, rings.nodePoints, result, nullptr, listener,
                          refuse, &stepChain, &area2);
  } else {
    result = MakeContours(fGraph, he, ends, chains, rings.next, rings.up, rings.nodePoints, result, nullptr, listener,
                          refuse);
  }
  if (fKeepSources) {
    // Each chain left names the step it was opened (or, joined, copied) as.
    std::vector<std::int32_t> elements;
    const std::vector<std::int32_t>* l = &elements;
    for (TRatCutChain* c = fGraph.Chains().Head(); c != nullptr; c = c->next) {
      const bool has = fSourceLists.Has(c->endValue);
      if (has && result.ok) fSourceLists.Elements(c->endValue, &elements);
      c->endValue = 0;
      if (!result.ok || !has || l->empty()) continue;
      // A chain put together names each edge's step; one that is not one step per edge (never
      // expected) names its first.
      const bool perEdge = l->size() > 1 && l->size() == static_cast<std::size_t>(c->EdgeCount());
      for (std::size_t j = 0; j < (perEdge ? l->size() : 1); ++j) {
        const std::size_t k = static_cast<std::size_t>((*l)[j]);
        if (k >= fSources.size()) continue;
        TRoundedStep s = fSources[k];
        s.chain = c;
        s.chainEdge = perEdge ? static_cast<std::int32_t>(j) : -1;
        // The item opened the step the exact chain's way, from the cell it left; a step turned
        // to rise starts at the other end.
        s.forward = Same(VertexPoint(*c, FirstVertexOf(*c) + static_cast<int>(j)), fSourceStarts[k]);
        fSteps.push_back(s);
      }
    }
    std::vector<TRoundedStep>().swap(fSources);
    fSourceLists.Clear();
    std::vector<TIntPoint>().swap(fSourceStarts);
  }
  return result;
}

}  // namespace GeoMapper
