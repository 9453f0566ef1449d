// Editing the exact map after a build: removing a chain from its cycles (faces merge or a cycle
// splits, the contour tree following), joining two chains that continue each other at a vertex
// of degree two, the clean-up pass, chain boxes and the lowest-vertex test that decides which
// of two cycles is the outer one.
#include "graph/Positions.h"
#include "graph/Records.h"
#include "query/Selectors.h"

#include <ADT/HashTable.h>

#include <algorithm>
#include <vector>

namespace GeoMapper {

namespace {

constexpr std::uint32_t kNoInputPoints = 1u << 9;

// Links side a to side b (links and side bits only, contours untouched); a null end leaves the
// other side without that link.
void RawLink(TChainSideRef a, TChainSideRef b) {
  if (a.chain != nullptr) {
    TChainSide& s = a.chain->side[a.side];
    s.next = b.chain;
    s.flags = static_cast<std::uint8_t>((s.flags & ~1u) | static_cast<unsigned>(b.chain != nullptr ? b.side : 0));
  }
  if (b.chain != nullptr) {
    TChainSide& s = b.chain->side[b.side];
    s.prev = a.chain;
    s.flags =
        static_cast<std::uint8_t>((s.flags & ~2u) | (static_cast<unsigned>(a.chain != nullptr ? a.side : 0) << 1));
  }
}

void ClearSides(TRatCutChain& e) {
  for (TChainSide& s : e.side) {
    s.next = s.prev = nullptr;
    s.slot = nullptr;
    s.flags = 4u;  // empty slot, no contour
  }
}

TRatContour* RegionOf(TRatContour* c) { return c->IsOuter() ? c : c->parent; }

// Moves the start side of c onto `to` when it lies on chain e.
void MoveStartOff(TRatContour* c, const TRatCutChain* e, TChainSideRef to) {
  if (c == nullptr || c->startChain != e) return;
  c->startChain = to.chain;
  c->startSide = static_cast<std::uint8_t>(to.side);
}

// The first of the two sides that exists.
TChainSideRef Either(TChainSideRef a, TChainSideRef b) { return a.chain != nullptr ? a : b; }

void DissolveContour(TRatGraph& graph, TRatContour* d, TRatContour* heir) {
  if (heir != nullptr) {
    TRatContour::AdoptChildren(heir, d);
  } else {
    for (TRatContour* k = d->firstChild; k != nullptr;) {
      TRatContour* n = k->nextSibling;
      k->parent = k->nextSibling = k->prevSibling = nullptr;
      k = n;
    }
    d->firstChild = nullptr;
  }
  d->Detach();
  graph.FreeContour(d);
}

// A new hole on the cycle through side s, under the region `parent`, with the islands across
// its boundary gathered under it.
void NewHoleOn(TRatGraph& graph, TChainSideRef s, TRatContour* parent) {
  if (s.chain == nullptr) return;
  TRatContour* h = graph.NewContour(s.chain, s.side, -1, parent, false);
  h->kind = TRatCutChain::IsOnClosedCycle(s.chain, s.side) ? TRatContour::kClosedHole : TRatContour::kOpenHole;
  TRatCutChain::SetContourAlongCycle(s.chain, s.side, h);
  h->GatherIslands();
}

void KeepCycle(TRatContour* r, TChainSideRef s) {
  if (s.chain == nullptr) return;
  r->startChain = s.chain;
  r->startSide = static_cast<std::uint8_t>(s.side);
  TRatCutChain::SetContourAlongCycle(s.chain, s.side, r);
}

// True when b lies on the cycle or open run through a (walked both ways).
bool OnOneRun(TChainSideRef a, TChainSideRef b) {
  if (a.chain == nullptr || b.chain == nullptr) return true;
  for (int way = 0; way < 2; ++way) {
    TChainSideRef c = a;
    for (std::uint64_t guard = 0; guard < (1ull << 40); ++guard) {
      if (c == b) return true;
      c = way == 0 ? c.chain->NextOf(c.side) : c.chain->PrevOf(c.side);
      if (c.chain == nullptr || c == a) break;
    }
  }
  return false;
}

bool StartVertex(const TRatCutChain& c, TExactPoint& p) { return c.Vertex(FirstVertex(c), p); }

// The second vertex of chain c, or else the second vertex of the chain that follows side s.
bool SecondVertex(const TRatCutChain& c, int s, TExactPoint& p) {
  const int f = FirstVertex(c);
  if (f + 1 <= LastVertex(c) && c.Vertex(f + 1, p)) return true;
  const TRatCutChain* n = c.side[s].next;
  if (n == nullptr) return false;
  const int nf = FirstVertex(*n);
  return nf + 1 <= LastVertex(*n) && n->Vertex(nf + 1, p);
}

// Whether p ends at the input point where its run turns onto the next segment of its point
// chain and e starts there on that segment: joined, the chain keeps the corner as one of its
// input points, so the two need not run straight on.
bool MeetAtInputCorner(const TRatCutChain& p, const TRatCutChain& e) {
  const Input::TPointChain* pc = p.pointChain;
  if (pc == nullptr || pc->points == nullptr || e.pointChain != pc || e.segmentIndex < 0) return false;
  const std::int32_t k = p.LastSegmentIndex();
  if (k < 0 || e.segmentIndex != k + 1 || k + 2 >= pc->count) return false;
  const TExactPoint corner = TExactPoint::FromInt(pc->points[k + 1]);
  // p ends there at its end cut point, or at its last input point without one.
  const bool ends = p.HasEndCut() ? p.end == corner : p.CutKind() == 2 && p.InputPointCount() > 0 && p.last == k + 1;
  return ends && (!e.HasStartCut() || e.start == corner);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Removal

bool TRatCutChain::RemoveFromTopology(TRatGraph& graph, TChainSideRef* next0, TChainSideRef* prev0,
                                      TChainSideRef* next1, TChainSideRef* prev1) {
  TChainSideRef* outs[4] = {next0, prev0, next1, prev1};
  auto setOuts = [&](TChainSideRef n0, TChainSideRef p0, TChainSideRef n1, TChainSideRef p1) {
    const TChainSideRef v[4] = {n0, p0, n1, p1};
    for (int i = 0; i < 4; ++i)
      if (outs[i] != nullptr) *outs[i] = v[i];
  };
  setOuts({}, {}, {}, {});
  if (Contour(0) == nullptr && Contour(1) == nullptr) return true;

  // Free ends: the boundary turns round the chain's end. The contour keeps its kind (outer or
  // hole): a free end says nothing about which side of the cycle is inside.
  auto turnRequest = [&](int s) {
    const TRatContour* c = Contour(s);
    return c != nullptr && c->IsOuter() ? 1 : -1;
  };
  if (side[0].next == nullptr && side[1].prev == nullptr) graph.LinkSides(this, 0, this, 1, turnRequest(0), nullptr);
  if (side[1].next == nullptr && side[0].prev == nullptr) graph.LinkSides(this, 1, this, 0, turnRequest(1), nullptr);

  const TChainSideRef self0{this, 0}, self1{this, 1};
  const TChainSideRef n0 = NextOf(0), p0 = PrevOf(0), n1 = NextOf(1), p1 = PrevOf(1);

  // A cycle of this chain alone.
  if (n0 == self1 && n1 == self0) {
    if (TRatContour* c = Contour(0)) {
      TRatContour* also = Contour(1);
      DissolveContour(graph, c, c->parent != nullptr ? RegionOf(c->parent) : nullptr);
      if (also != nullptr && also != c) DissolveContour(graph, also, also->parent);
    } else if (TRatContour* c1 = Contour(1)) {
      DissolveContour(graph, c1, c1->parent);
    }
    ClearSides(*this);
    return true;
  }

  // A turning point at one end only: the boundary passes the chain on both sides in one run.
  if (n0 == self1 || n1 == self0) {
    const bool atStart = n0 == self1;
    const TChainSideRef before = atStart ? p0 : p1;
    const TChainSideRef after = atStart ? n1 : n0;
    RawLink(before, after);
    TRatContour* c = Contour(atStart ? 0 : 1);
    if (c != nullptr && c->startChain == this) {
      const TChainSideRef to = Either(after, before);
      if (to.chain == nullptr) {
        DissolveContour(graph, c, c->parent);
      } else {
        MoveStartOff(c, this, to);
      }
    }
    if (atStart)
      setOuts({}, p0, n1, {});
    else
      setOuts(n0, {}, {}, p1);
    ClearSides(*this);
    return true;
  }

  // Splice both ends.
  RawLink(p0, n1);
  RawLink(p1, n0);
  setOuts(n0, p0, n1, p1);
  TRatContour* r0 = Contour(0);
  TRatContour* r1 = Contour(1);
  if (r0 != nullptr && r0 == r1) {
    // One cycle splits in two: through n0 (with p1) and through n1 (with p0).
    TRatContour* r = r0;
    const TChainSideRef via0 = Either(n0, p1), via1 = Either(n1, p0);
    if (r->kind == TRatContour::kOpenOuter || r->kind == TRatContour::kOpenHole) {
      // The contour keeps the open run (which starts where E's side had no previous link);
      // the closed cycle becomes a hole.
      const TChainSideRef hole = via1.chain != nullptr && IsOnClosedCycle(via1.chain, via1.side) ? via1 : via0;
      const TChainSideRef keep = hole == via1 ? via0 : via1;
      KeepCycle(r, keep);
      NewHoleOn(graph, hole, RegionOf(r));
    } else if (r->kind == TRatContour::kClosedHole) {
      KeepCycle(r, via0);
      NewHoleOn(graph, via1, r->parent);
    } else {
      TChainSideRef first, second;
      OrderByLowestVertex(via0, via1, first, second);
      KeepCycle(r, first);
      NewHoleOn(graph, second, r);
    }
  } else if (r0 != nullptr && r1 != nullptr) {
    // Two faces merge into one cycle.
    TRatContour* d;
    if (r0->kind == TRatContour::kClosedOuter)
      d = r0;
    else if (r1->kind == TRatContour::kClosedOuter)
      d = r1;
    else if (r0->IsHole())
      d = r1;
    else
      d = r0;
    TRatContour* s = d == r0 ? r1 : r0;
    MoveStartOff(r0, this, Either(n0, p0));
    MoveStartOff(r1, this, Either(n1, p1));
    TRatContour* heir = RegionOf(s);
    if (d->kind == TRatContour::kClosedOuter || d->kind == TRatContour::kClosedHole) {
      // A dissolved outer contour leaves its fill to the survivor's region (both are equal
      // when the clean-up removes the chain).
      if (heir != nullptr) {
        TRatContour::AdoptChildren(heir, d);
      }
      d->Detach();
      KeepCycle(s, {s->startChain, s->startSide});
      graph.FreeContour(d);
    } else {
      // An open contour meets a closed one: the survivor takes one run, a new hole the other.
      const TChainSideRef dStart{d->startChain, d->startSide}, sStart{s->startChain, s->startSide};
      TChainSideRef first = dStart, second = sStart;
      if (s->IsOuter()) OrderByLowestVertex(dStart, sStart, first, second);
      d->Detach();
      if (heir != nullptr) TRatContour::AdoptChildren(heir, d);
      graph.FreeContour(d);
      KeepCycle(s, first);
      if (!OnOneRun(first, second)) NewHoleOn(graph, second, heir);
    }
  }
  ClearSides(*this);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Joining

bool TRatCutChain::EndsAtInputPoint(std::int32_t k) const {
  if (pointChain == nullptr || k < 0 || k >= pointChain->count) return false;
  if (HasEndCut()) return end == TExactPoint::FromInt(pointChain->points[k]);
  return CutKind() == 2 && InputPointCount() > 0 && last == k;
}

bool TRatCutChain::CanAppend(const TRatCutChain& e) const {
  if (pointChain != e.pointChain) return false;
  const int n = InputPointCount(), en = e.InputPointCount();
  // Two chains of one edge each keep one edge (on one straight line, so nothing is lost).
  if (n == 0 && en == 0) return true;
  if (segmentIndex < 0 || e.segmentIndex < 0) return false;
  const std::int32_t k = LastSegmentIndex();
  if (e.segmentIndex == k) return true;
  // e starts on the next segment at the input point between them.
  return e.segmentIndex == k + 1 && EndsAtInputPoint(k + 1);
}

void TRatCutChain::AppendRun(const TRatCutChain& e) {
  const bool none = (flags & kNoInputPoints) != 0 || pointChain == nullptr;
  const bool eNone = (e.flags & kNoInputPoints) != 0 || e.pointChain == nullptr;
  const std::int32_t k = LastSegmentIndex();
  const bool along = segmentIndex >= 0 && e.segmentIndex >= 0 && pointChain != nullptr && pointChain == e.pointChain &&
                     (e.segmentIndex == k || (e.segmentIndex == k + 1 && EndsAtInputPoint(k + 1)));
  // e's last input point (its segment's index when it has none).
  const std::int32_t eLastPoint = e.InputPointCount() > 0 ? std::int32_t{e.last} : e.segmentIndex;
  if (along && eLastPoint > k) {
    // Runs along one point chain: the input points from this chain's first up to e's last.
    const std::int32_t lastPoint = eLastPoint;
    if (lastPoint > segmentIndex) {
      if (InputPointCount() == 0) first = static_cast<std::int16_t>(segmentIndex + 1);
      last = static_cast<std::int16_t>(lastPoint);
      flags &= ~kNoInputPoints;
    }
  } else if (none && !eNone) {
    pointChain = e.pointChain;
    first = e.first;
    last = e.last;
    flags &= ~kNoInputPoints;
  } else if (!eNone) {
    last = e.last;
  }
  endMark = e.endMark;
  endValue = e.endValue;
  end = e.end;
  cutPoints = static_cast<std::uint8_t>((cutPoints & ~2u) | (e.HasEndCut() ? 2u : 0u));
  SetCutKind(2);
  BoxChanged();  // the box changed: the owner's box tree enters the chain again
}

void TRatCutChain::EndAtPointChainEnd(const Input::TPointChain& pc) {
  BoxChanged();
  end = TExactPoint{};
  last = static_cast<std::int16_t>(pc.count - 1);
  endMark = 32767;
  endValue = 0;
  SetCutKind(1);
}

void TRatCutChain::JoinIntoPredecessor() {
  TRatCutChain* p = side[0].next;
  if (p == nullptr || p == this) return;
  p->AppendRun(*this);
  for (int s = 0; s < 2; ++s) p->side[s].gap = std::max(p->side[s].gap, side[s].gap);
  for (int s = 0; s < 2; ++s) {
    TRatContour* c = Contour(s);
    if (c != nullptr && c->startChain == this) c->startChain = p;
  }
  const TChainSideRef n1 = NextOf(1), p0 = PrevOf(0);
  if (n1 == TChainSideRef{this, 0}) {
    RawLink({p, 1}, {p, 0});
  } else {
    RawLink({p, 1}, n1.chain == this ? TChainSideRef{p, n1.side} : n1);
    RawLink(p0.chain == this ? TChainSideRef{p, p0.side} : p0, {p, 0});
  }
  ClearSides(*this);
}

void TCutChainList::CleanUp(TRatGraph& graph) {
  for (TRatCutChain* e = fHead; e != nullptr;) {
    TRatCutChain* n = e->next;
    if (e->Fill(0) == e->Fill(1)) {
      e->RemoveFromTopology(graph);
      Destroy(e);
    }
    e = n;
  }
  for (TRatCutChain* e = fHead; e != nullptr;) {
    TRatCutChain* n = e->next;
    TRatCutChain* p = e->side[0].next;
    // P's end is E's start and nothing else meets there: E's side 0 turns into P's side 0 and
    // E's side 1 continues P's side 1. The two run straight on along their point chain (also
    // where they meet at a cut point a removed chain left), or meet at a corner of it that the
    // joined chain keeps as an input point. P stays in the list and is looked at in its turn.
    if (p != nullptr && p != e && p == e->side[1].prev && e->NextSide(0) == 0 && e->PrevSide(1) == 1 &&
        p->CanAppend(*e) && (p->ContinuesStraight(1, *e, 1) || MeetAtInputCorner(*p, *e))) {
      e->JoinIntoPredecessor();
      Destroy(e);
    }
    e = n;
  }
  // Runs of chains have joined: the boundary leader verdicts cached in flag bits 5-6 no longer
  // hold, and the next question works them out again.
  for (TRatCutChain* e = fHead; e != nullptr; e = e->next) e->flags &= ~(3u << 5);
}

// ---------------------------------------------------------------------------------------------
// Boxes and the lowest vertex of a cycle

namespace {

int128 FloorOf(int128 n, std::int64_t d) {
  const int128 q = n / d;
  return (n % d != 0 && (n < 0) != (d < 0)) ? q - 1 : q;
}

}  // namespace

bool TRatCutChain::BoundingBox(ADT::TIntBox& box) const {
  if (CutKind() != 2) return false;
  bool any = false;
  std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  auto add = [&](std::int64_t xa, std::int64_t xb, std::int64_t ya, std::int64_t yb) {
    if (!any) {
      x0 = xa, x1 = xb, y0 = ya, y1 = yb;
      any = true;
      return;
    }
    x0 = std::min(x0, xa), x1 = std::max(x1, xb), y0 = std::min(y0, ya), y1 = std::max(y1, yb);
  };
  const int n = InputPointCount();
  for (int a = 1; a <= n; ++a) {
    const ADT::TIntPoint& q = pointChain->points[first + a - 1];
    add(q.x, q.x, q.y, q.y);
  }
  for (int which = 0; which < 2; ++which) {
    if (which == 0 ? !HasStartCut() : !HasEndCut()) continue;
    const TExactPoint& p = which == 0 ? start : end;
    const std::int64_t fx = static_cast<std::int64_t>(FloorOf(p.X, p.W));
    const std::int64_t fy = static_cast<std::int64_t>(FloorOf(p.Y, p.W));
    const std::int64_t cy = p.IsInteger() ? fy : fy + (FloorOf(p.Y, p.W) * p.W == p.Y ? 0 : 1);
    add(fx, p.IsInteger() ? fx : fx + 1, which == 0 ? fy : cy, which == 0 ? fy : cy);
  }
  box.xmin = static_cast<std::int32_t>(x0);
  box.xmax = static_cast<std::int32_t>(x1);
  box.ymin = static_cast<std::int32_t>(y0);
  box.ymax = static_cast<std::int32_t>(y1);
  return true;
}

TRatCutChain* TRatCutChain::LowestChainOfCycle(int s, bool fallback) const {
  for (int pass = 0; pass < (fallback ? 2 : 1); ++pass) {
    TRatCutChain* kept = nullptr;
    int keptSide = 0;
    TExactPoint keptVertex;
    const TRatCutChain* c = this;
    int cs = s;
    for (std::uint64_t guard = 0; guard < (1ull << 40); ++guard) {
      TRatCutChain* n = c->side[cs].next;
      const int ns = c->NextSide(cs);
      if (n == nullptr) break;
      // A local minimum: c walked down on side 0, then n walked up on side 1.
      if (cs == 0 && ns == 1 && (pass == 1 || c->CutKind() != 0)) {
        TExactPoint v;
        if (StartVertex(*c, v)) {
          bool take = kept == nullptr;
          if (!take) {
            const int order = CompareVertices(v, keptVertex);
            if (order < 0) {
              take = true;
            } else if (order == 0) {
              TExactPoint a, b;
              if (SecondVertex(*c, cs, a) && SecondVertex(*kept, keptSide, b))
                take = ADT::TRatPoint::Orientation(a.ToRatPoint(), v.ToRatPoint(), b.ToRatPoint()) < 0;
            }
          }
          if (take) {
            kept = const_cast<TRatCutChain*>(c);
            keptSide = cs;
            keptVertex = v;
          }
        }
      }
      c = n;
      cs = ns;
      if (c == this && cs == s) break;
    }
    if (kept != nullptr) return kept;
  }
  return nullptr;
}

bool TRatCutChain::LowestVertexHeight(int s, ADT::TRational& y) const {
  const TRatCutChain* c = LowestChainOfCycle(s, false);
  TExactPoint v;
  if (c == nullptr || !StartVertex(*c, v)) return false;
  const ADT::TRatPoint r = v.ToRatPoint();
  y = ADT::TRational(r.Y, r.W);
  return true;
}

void TRatCutChain::OrderByLowestVertex(TChainSideRef a, TChainSideRef b, TChainSideRef& first, TChainSideRef& second) {
  ADT::TRational ya, yb;
  const bool hasA = a.chain != nullptr && a.chain->LowestVertexHeight(a.side, ya);
  const bool hasB = b.chain != nullptr && b.chain->LowestVertexHeight(b.side, yb);
  bool aFirst;
  if (!hasA)
    aFirst = false;
  else if (!hasB)
    aFirst = true;
  else {
    // ya < yb without division: NA DB < NB DA, the products' order turned when the
    // denominators' signs differ.
    const ADT::TBigInt l = ya.Numerator() * yb.Denominator();
    const ADT::TBigInt r = yb.Numerator() * ya.Denominator();
    const bool sameSign = ya.Denominator().Signum() == yb.Denominator().Signum();
    aFirst = sameSign ? ADT::TBigInt::Compare(l, r) < 0 : ADT::TBigInt::Compare(r, l) < 0;
  }
  first = aFirst ? a : b;
  second = aFirst ? b : a;
}

// ---------------------------------------------------------------------------------------------
// Editing by regions

namespace {

// The contours of the subtree from `node` down (node first), by an explicit walk.
std::vector<TRatContour*> Subtree(TRatContour* node) {
  std::vector<TRatContour*> all{node};
  for (std::size_t i = 0; i < all.size(); ++i)
    for (TRatContour* k = all[i]->firstChild; k != nullptr; k = k->nextSibling) all.push_back(k);
  return all;
}

}  // namespace

bool TRatGraph::RemoveRegion(TRatContour* node) {
  if (node == nullptr) return false;
  TRatContour* holder = node->IsHole() ? node->parent : node;
  if (holder == nullptr) return false;
  const TFill* fill = holder->fill;
  const std::vector<TRatContour*> nodes = Subtree(node);
  ADT::TPtrHashDict<unsigned char> inSubtree(
      static_cast<std::uint32_t>(std::min<std::size_t>(nodes.size() * 2, 1u << 28)));
  for (TRatContour* c : nodes) {
    inSubtree.Insert(c, 1);
    if (c->IsOuter()) c->fill = fill;
  }
  // The chains round each contour on the sides that face it, once each; only those with both
  // sides inside the subtree go (a region's own outer boundary separates it from the region
  // around it, whose fill it need not have).
  ADT::TPtrHashDict<unsigned char> seen;
  std::vector<TRatCutChain*> chains;
  const std::int64_t cap = 2 * std::int64_t{fChains->Count()} + 4;
  for (TRatContour* c : nodes) {
    TChainSideRef at{c->startChain, c->startSide};
    if (at.chain == nullptr) continue;
    const TChainSideRef start = at;
    for (std::int64_t n = 0; at.chain != nullptr && n < cap; ++n) {
      TRatCutChain* e = at.chain;
      if (e->Contour(at.side) == c && seen.Insert(e, 1)) {
        TRatContour* a = e->Contour(0);
        TRatContour* b = e->Contour(1);
        if (a != nullptr && b != nullptr && inSubtree.Contains(a) && inSubtree.Contains(b)) chains.push_back(e);
      }
      at = e->NextOf(at.side);
      if (at == start) break;
    }
  }
  for (TRatCutChain* e : chains) {
    e->RemoveFromTopology(*this);
    FreeChain(e);
  }
  return !chains.empty();
}

bool TRatGraph::RemoveRegions(TRatContour* region, const Query::TFillPairSelector& selector) {
  if (region == nullptr) return false;
  bool removed = false;
  // Regions whose holes are still to be looked at; an explicit stack keeps deep nesting off the
  // call stack.
  std::vector<TRatContour*> regions{region};
  std::vector<TRatContour*> holes;
  while (!regions.empty()) {
    TRatContour* r = regions.back();
    regions.pop_back();
    holes.clear();
    for (TRatContour* h = r->firstChild; h != nullptr; h = h->nextSibling) holes.push_back(h);
    for (TRatContour* h : holes) {
      const std::vector<TRatContour*> nodes = Subtree(h);
      const bool all = std::all_of(nodes.begin(), nodes.end(), [&](const TRatContour* c) {
        return !c->IsOuter() || selector.Accepts(c->fill, r->fill);
      });
      if (all) {
        if (RemoveRegion(h)) removed = true;
      } else {
        for (TRatContour* k = h->firstChild; k != nullptr; k = k->nextSibling) regions.push_back(k);
      }
    }
  }
  return removed;
}

bool TRatGraph::ReplaceFill(const TFillSelector& selector, const TFill* fill) {
  bool changed = false;
  for (TRatContour* c : Subtree(fRoot)) {
    if (!c->IsOuter() || c->fill == fill || !selector.SelectFill(c->fill, c)) continue;
    c->fill = fill;
    changed = true;
  }
  if (changed) fChains->CleanUp(*this);
  return changed;
}

}  // namespace GeoMapper
