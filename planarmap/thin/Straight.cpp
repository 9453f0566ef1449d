#include "thin/Straight.h"

#include "thin/Measures.h"

#include <cmath>

namespace GeoMapper {

namespace {

void Link(TRatCutChain* a, int sa, TRatCutChain* b, int sb) {
  a->side[sa].next = b;
  a->side[sa].flags = static_cast<std::uint8_t>((a->side[sa].flags & ~1u) | static_cast<unsigned>(sb));
  b->side[sb].prev = a;
  b->side[sb].flags = static_cast<std::uint8_t>((b->side[sb].flags & ~2u) | (static_cast<unsigned>(sa) << 1));
}

TRatContour* RegionOf(TRatContour* c) {
  if (c == nullptr) return nullptr;
  return c->IsOuter() ? c : c->parent;
}

bool Usable(TChainSideRef s) {
  return s.chain == nullptr || (s.chain->side[s.side].next != nullptr && s.chain->HoldsContour(s.side) &&
                                s.chain->Contour(s.side) != nullptr);
}

// The region that takes over what lay inside a contour that goes away: a hole's own region is
// itself (its islands stay inside it), an outer contour's is the hole around it.
TRatContour* OwningRegion(TRatContour* q) {
  if (q->IsHole()) return q;
  if ((q->flags & 1u) != 0) return nullptr;
  return q->parent;
}

}  // namespace

int CycleOrientation(const TRatCutChain* chain, int s) {
  // The turn at the cycle's lowest vertex: the lowest chain L runs down into it on side 0 and
  // its side-0 next chain M leaves it upwards. The cycle runs counter-clockwise when M's second
  // vertex lies to the left of the way in from L's second vertex; a straight or reversed turn
  // (a cycle without area) counts as clockwise.
  if (chain == nullptr) return 0;
  const TRatCutChain* const l = chain->LowestChainOfCycle(s, true);
  if (l == nullptr || l->CutKind() == 0) return 0;
  const TRatCutChain* const m = l->side[0].next;
  if (m == nullptr || l->CutKind() != 2 || m->CutKind() != 2) return 0;
  TExactPoint v, p, q;
  if (!m->Vertex(FirstVertex(*m), v) || !l->Vertex(FirstVertex(*l) + 1, p) || !m->Vertex(FirstVertex(*m) + 1, q))
    return 0;
  // Sign of (V - Q) x (V - P), which is (Q - V) x (P - V).
  return Orient(v.ToRatPoint(), q.ToRatPoint(), p.ToRatPoint()) > 0 ? 1 : -1;
}

bool InsertChain(TRatGraph& graph, TRatCutChain* n, TChainSideRef atStart, TChainSideRef atEnd) {
  if (atStart.chain == nullptr && atEnd.chain == nullptr) return false;
  if (!Usable(atStart) || !Usable(atEnd)) return false;
  TRatContour* const rStart = atStart.chain != nullptr ? atStart.chain->Contour(atStart.side) : nullptr;
  TRatContour* const rEnd = atEnd.chain != nullptr ? atEnd.chain->Contour(atEnd.side) : nullptr;
  if (rStart != nullptr && rEnd != nullptr && RegionOf(rStart) != RegionOf(rEnd)) return false;
  if (atEnd.chain != nullptr) {
    const TChainSideRef former = atEnd.chain->NextOf(atEnd.side);
    Link(atEnd.chain, atEnd.side, n, 0);
    Link(n, 1, former.chain, former.side);
  }
  if (atStart.chain != nullptr) {
    const TChainSideRef former = atStart.chain->NextOf(atStart.side);
    Link(atStart.chain, atStart.side, n, 1);
    Link(n, 0, former.chain, former.side);
  }
  if (atEnd.chain == nullptr) {  // hanging from its start vertex
    Link(n, 1, n, 0);
    n->SetContour(0, rStart);
    n->SetContour(1, rStart);
    return true;
  }
  if (atStart.chain == nullptr) {  // hanging from its end vertex
    Link(n, 0, n, 1);
    n->SetContour(0, rEnd);
    n->SetContour(1, rEnd);
    return true;
  }
  if (rStart == rEnd) {
    // One cycle split in two: the contour keeps the cycle of its start side (a closed hole the
    // clockwise one), a new outer contour takes the other cycle.
    TRatContour* r = rStart;
    if (r->kind == TRatContour::kClosedHole || r->kind == 0) {
      if (CycleOrientation(n, 1) < 0) {
        r->startChain = n;
        r->startSide = 1;
      } else {
        r->startChain = n;
        r->startSide = 0;
      }
    }
    TRatCutChain::SetContourAlongCycle(r->startChain, r->startSide, r);
    TRatContour* region = RegionOf(r);
    const int fs = n->HoldsContour(1) ? 0 : 1;
    // The new region's parent is the split contour: a new outer contour is placed under the
    // hole around an outer one, and inside a hole that was split (a pocket cut off the region
    // lies within the enlarged hole, not beside the region).
    TRatContour* f = graph.NewContour(n, fs, +1, r, false);
    f->fill = region != nullptr ? region->fill : r->RegionFill();
    TRatCutChain::SetContourAlongCycle(n, fs, f);
    if (region != nullptr) DistributeChildren(region, f, nullptr);
    return true;
  }
  // Two cycles of one region joined: one contour goes, the other takes the joined cycle.
  TRatContour* r = rEnd;
  TRatContour* q = rStart;
  if (r->kind != TRatContour::kClosedHole) {
    if (q->kind == TRatContour::kClosedHole) {
      std::swap(r, q);
    } else if (!q->IsOuter()) {
      if (CycleOrientation(q->startChain, q->startSide) >= 0) std::swap(r, q);
    }
  }
  TRatCutChain::SetContourAlongCycle(q->startChain, q->startSide, q);
  TRatContour* owner = OwningRegion(q);
  const bool open = r->kind == TRatContour::kOpenOuter || r->kind == TRatContour::kOpenHole;
  TRatCutChain* const openChain = r->startChain;
  const int openSide = r->startSide;
  if (owner != nullptr) TRatContour::AdoptChildren(owner, r);
  r->Detach();
  graph.FreeContour(r);
  if (!open) return true;
  // An open cycle (one the sweep has not closed yet) joined to q: the sides from the open
  // cycle's start on are a new face of q's region, which takes over the children that lie in it.
  TRatContour* region = RegionOf(q);
  TRatContour* f = graph.NewContour(openChain, openSide, +1, q, false);
  f->fill = region != nullptr ? region->fill : q->RegionFill();
  TRatCutChain::SetContourAlongCycle(openChain, openSide, f);
  if (region != nullptr) DistributeChildren(region, f, nullptr);
  return true;
}

TRatCutChain* NewStraightChain(TRatGraph& graph, const ADT::TRatPoint& a, const ADT::TRatPoint& b,
                               TChainSideRef attachA, TChainSideRef attachB, TChainPosition* outA,
                               TChainPosition* outB) {
  if (attachA.chain == nullptr && attachB.chain == nullptr) return nullptr;
  const bool aFirst = CompareYX(a, b) < 0;
  TCutChainList& list = graph.Chains();
  TRatCutChain* n = list.NewChainAtPoint(aFirst ? a : b, nullptr, 1, 2);
  n->SetEndPoint(aFirst ? &b : &a, nullptr, 0);
  const bool ok = aFirst ? InsertChain(graph, n, attachA, attachB) : InsertChain(graph, n, attachB, attachA);
  if (!ok) {
    list.Destroy(n);
    return nullptr;
  }
  if (outA != nullptr) *outA = TChainPosition(n, 0, aFirst ? 1 : 0);
  if (outB != nullptr) *outB = TChainPosition(n, 0, aFirst ? 0 : 1);
  return n;
}

TRatCutChain* SplitAt(TRatGraph& graph, TRatCutChain* c, int k, const TExactPoint& x) {
  const int n = c->InputPointCount();
  TExactPoint vk;
  bool atVertex = c->Vertex(k, vk) && vk == x && k >= 1 && k <= n;
  // At input point k + 1 itself: split there, without cut points.
  if (!atVertex && k + 1 >= 1 && k + 1 <= n && c->Vertex(k + 1, vk) && vk == x) {
    ++k;
    atVertex = true;
  }
  TRatCutChain* p = graph.Chains().NewChainCopy(*c);
  // The lower piece ends at x: at input point k itself, or at the cut point x after vertex k.
  p->BoxChanged();
  if (atVertex) {
    p->last = static_cast<std::int16_t>(c->first + k - 1);
    p->cutPoints = static_cast<std::uint8_t>(p->cutPoints & ~2u);
    p->end = TExactPoint{};
  } else {
    p->last = static_cast<std::int16_t>(k >= 1 ? c->first + k - 1 : c->first - 1);
    p->end = x;
    p->cutPoints = static_cast<std::uint8_t>(p->cutPoints | 2u);
  }
  p->endValue = 0;
  p->endMark = 32767;
  p->SetCutKind(2);
  // The upper piece starts there.
  c->BoxChanged();
  if (atVertex) {
    c->first = static_cast<std::int16_t>(c->first + k - 1);
    c->cutPoints = static_cast<std::uint8_t>(c->cutPoints & ~1u);
    c->start = TExactPoint{};
  } else {
    c->first = static_cast<std::int16_t>(c->first + k);
    c->start = x;
    c->cutPoints = static_cast<std::uint8_t>(c->cutPoints | 1u);
  }
  c->startValue = 0;
  c->startMark = -1;
  if (c->CutKind() == 0) c->SetCutKind(1);
  // Links: the lower piece takes over the links at the start vertex.
  const TChainSideRef prev1 = c->PrevOf(1);
  if (!(prev1.chain == c && prev1.side == 0)) {
    const TChainSideRef next0 = c->NextOf(0);
    Link(p, 0, next0.chain, next0.side);
    Link(prev1.chain, prev1.side, p, 1);
  } else {
    Link(p, 0, p, 1);
  }
  Link(c, 0, p, 0);
  Link(p, 1, c, 1);
  for (int s = 0; s < 2; ++s) {
    p->side[s].slot = c->side[s].slot;
    p->side[s].flags = static_cast<std::uint8_t>((p->side[s].flags & ~4u) | (c->side[s].flags & 4u));
    p->side[s].gap = c->side[s].gap;
  }
  TRatContour* c1 = c->Contour(1);
  if (c1 != nullptr && c1->startChain == c && c1->startSide == 1) c1->startChain = p;
  return p;
}

bool AttachSide(TRatGraph& graph, TRatCutChain* c, int d, int i, const TExactPoint* x, TChainSideRef& out) {
  const int first = FirstVertex(*c), last = LastVertex(*c);
  TExactPoint v;
  const bool atFirst = i == first && (x == nullptr || (c->Vertex(first, v) && v == *x));
  if (atFirst) {
    out = d == 1 ? c->PrevOf(1) : TChainSideRef{c, 0};
    return false;
  }
  const bool atLast =
      i == last || (x != nullptr && i + 1 == last && c->CutKind() == 2 && c->Vertex(last, v) && v == *x);
  if (atLast) {
    out = d == 1 ? TChainSideRef{c, 1} : c->PrevOf(0);
    return false;
  }
  TExactPoint at;
  if (x != nullptr) {
    at = *x;
  } else if (!c->Vertex(i, at)) {
    return false;
  }
  TRatCutChain* lower = SplitAt(graph, c, i, at);
  out = d == 1 ? TChainSideRef{lower, 1} : TChainSideRef{c, 0};
  return true;
}

namespace {

// The (chain, index) an end is ordered by, and the vertex index it attaches at.
struct TEndOrder {
  const TRatCutChain* chain = nullptr;
  int orderIndex = 0;
  int attachIndex = 0;
};

TEndOrder OrderOf(const TCutEnd& e) {
  TEndOrder o;
  if (!e.hasPosition || e.position.chain == nullptr) return o;
  const TRatCutChain* k = e.position.chain;
  int i = e.position.index;
  const int first = FirstVertex(*k), last = LastVertex(*k);
  bool usePrevious = false;
  TExactPoint v;
  if (e.position.direction == 1) {
    usePrevious = i == first && !(e.x != nullptr && !(k->Vertex(first, v) && v == *e.x));
  } else {
    if (e.x == nullptr) ++i;
    if (i == last)
      usePrevious = true;
    else if (e.x != nullptr && i + 1 == last)
      usePrevious = k->Vertex(last, v) && v == *e.x;
  }
  o.chain = k;
  o.orderIndex = i;
  o.attachIndex = i;
  if (usePrevious) {
    TChainPosition p;
    if (e.position.Previous(nullptr, nullptr, &p)) {
      o.chain = p.chain;
      o.orderIndex = p.index;
    }
  }
  return o;
}

// a's tail vertex is below b's in (y, x) order; false in `ok` when one cannot be read.
bool TailBelow(const TChainPosition& a, const TChainPosition& b, bool& ok) {
  TVertexValue ta, tb;
  ok = a.TailVertex(&ta) && b.TailVertex(&tb);
  return ok && CompareYX(ta.ToRatPoint(), tb.ToRatPoint()) < 0;
}

}  // namespace

TRatCutChain* ConnectPoints(TRatGraph& graph, const ADT::TRatPoint& a, const ADT::TRatPoint& b, const TCutEnd& endA,
                            const TCutEnd& endB, TChainPosition* outA, TChainPosition* outB) {
  const TEndOrder oa = OrderOf(endA), ob = OrderOf(endB);
  if (oa.chain == nullptr && ob.chain == nullptr) return nullptr;
  bool bFirst = false;
  if (oa.chain != nullptr && oa.chain == ob.chain) {
    bool ok = true;
    bFirst = oa.orderIndex < ob.orderIndex ||
             (oa.orderIndex == ob.orderIndex && TailBelow(endA.position, endB.position, ok));
    if (!ok) return nullptr;
  } else if (endA.hasPosition && endB.hasPosition && endA.position.chain == endB.position.chain) {
    bool ok = true;
    bFirst = oa.attachIndex < ob.attachIndex ||
             (oa.attachIndex == ob.attachIndex && TailBelow(endA.position, endB.position, ok));
    if (!ok) return nullptr;
  }
  TChainSideRef sideA, sideB;
  const TCutEnd* ends[2] = {&endA, &endB};
  const TEndOrder* orders[2] = {&oa, &ob};
  TChainSideRef* sides[2] = {&sideA, &sideB};
  const int order[2] = {bFirst ? 1 : 0, bFirst ? 0 : 1};
  TRatCutChain* splitChain = nullptr;
  TRatCutChain* splitLower = nullptr;
  for (int n = 0; n < 2; ++n) {
    const int w = order[n];
    const TCutEnd& e = *ends[w];
    if (!e.hasPosition || e.position.chain == nullptr) continue;
    auto* chain = const_cast<TRatCutChain*>(e.position.chain);
    // A split keeps the upper part in the record: an end on the same chain goes on the lower one.
    if (n == 1 && chain == splitChain) chain = splitLower;
    const bool split = AttachSide(graph, chain, e.position.direction, orders[w]->attachIndex, e.x, *sides[w]);
    if (n == 0 && split) {
      splitChain = chain;
      splitLower = chain->side[0].next;
    }
  }
  return NewStraightChain(graph, a, b, sideA, sideB, outA, outB);
}

namespace {

bool LinkedAnywhere(const TRatCutChain* n) {
  for (int s = 0; s < 2; ++s)
    if (n->side[s].next != nullptr || n->side[s].prev != nullptr || n->HoldsContour(s)) return true;
  return false;
}

// The sector test at one end of the new chain: v the end vertex, out the chain's vertex next to
// it, side the boundary side arriving at v (its next side leaves v). At least two of the three
// turns around v are counter-clockwise.
bool LeavesIntoSector(TChainSideRef side, const ADT::TRatPoint& v, const ADT::TRatPoint& out, bool& ok) {
  std::vector<TExactPoint> arriving, leaving;
  SideVertices(*side.chain, side.side, arriving);
  const TChainSideRef next = side.chain->NextOf(side.side);
  SideVertices(*next.chain, next.side, leaving);
  ok = arriving.size() >= 2 && leaving.size() >= 2 && CompareYX(arriving.back().ToRatPoint(), v) == 0 &&
       CompareYX(leaving.front().ToRatPoint(), v) == 0;
  if (!ok) return false;
  const ADT::TRatPoint e1 = arriving[arriving.size() - 2].ToRatPoint(), p1 = leaving[1].ToRatPoint();
  const int positive =
      (Orient(v, out, e1) > 0 ? 1 : 0) + (Orient(v, p1, out) > 0 ? 1 : 0) + (Orient(v, e1, p1) > 0 ? 1 : 0);
  return positive >= 2;
}

}  // namespace

bool CanInsertChain(const TRatCutChain* n, TChainSideRef atStart, TChainSideRef atEnd) {
  if (n == nullptr || LinkedAnywhere(n)) return false;
  if (atStart.chain == nullptr && atEnd.chain == nullptr) return false;
  const TRatContour* b = nullptr;
  for (TChainSideRef s : {atStart, atEnd}) {
    if (s.chain == nullptr) continue;
    if (s.chain->side[s.side].next == nullptr || !s.chain->HoldsContour(s.side) || s.chain->Contour(s.side) == nullptr)
      return false;
    const TRatContour* r = RegionOf(s.chain->Contour(s.side));
    if (b != nullptr && r != b) return false;
    b = r;
  }
  if (b == nullptr || !b->IsOuter()) return false;
  std::vector<TExactPoint> nv;
  SideVertices(*n, 1, nv);
  if (nv.size() < 2) return false;
  const ADT::TRatPoint first = nv.front().ToRatPoint(), last = nv.back().ToRatPoint();
  bool ok = true;
  if (atStart.chain != nullptr && (!LeavesIntoSector(atStart, first, nv[1].ToRatPoint(), ok) || !ok)) return false;
  if (atEnd.chain != nullptr && (!LeavesIntoSector(atEnd, last, nv[nv.size() - 2].ToRatPoint(), ok) || !ok))
    return false;
  // The chains the new one may touch, at its own end vertices only.
  const TRatCutChain* nearStart[2] = {atStart.chain,
                                      atStart.chain != nullptr ? atStart.chain->NextOf(atStart.side).chain : nullptr};
  const TRatCutChain* nearEnd[2] = {atEnd.chain,
                                    atEnd.chain != nullptr ? atEnd.chain->NextOf(atEnd.side).chain : nullptr};
  ADT::TRational nLow = ADT::TRational(nv.front().ToRatPoint().Y, nv.front().ToRatPoint().W);
  ADT::TRational nHigh = nLow;
  for (const TExactPoint& p : nv) {
    const ADT::TRational y(p.ToRatPoint().Y, p.ToRatPoint().W);
    if (ADT::TRational::Compare(y, nLow) < 0) nLow = y;
    if (ADT::TRational::Compare(y, nHigh) > 0) nHigh = y;
  }
  const int nFirst = FirstVertex(*n), nLast = LastVertex(*n);
  bool crosses = false;
  std::vector<TExactPoint> mv;
  ForEachRegionSide(b, [&](TRatCutChain* m, int s) {
    if (crosses) return;
    const int mFirst = FirstVertex(*m), mLast = LastVertex(*m);
    for (int j = mFirst; !crosses && j < mLast; ++j) {
      const TChainPosition mp(m, j, static_cast<std::uint8_t>(s));
      ADT::TRatSegment ms;
      if (!mp.ExactSegment(&ms)) continue;
      // Only segments within the new chain's rows.
      const ADT::TRational y0(ms.Start().Y, ms.Start().W), y1(ms.End().Y, ms.End().W);
      const bool below = ADT::TRational::Compare(y0, nLow) < 0 && ADT::TRational::Compare(y1, nLow) < 0;
      const bool above = ADT::TRational::Compare(y0, nHigh) > 0 && ADT::TRational::Compare(y1, nHigh) > 0;
      if (below || above) continue;
      for (int k = nFirst; !crosses && k < nLast; ++k) {
        const TChainPosition np(n, k, 1);
        ADT::TRatPoint at;
        const int r = np.Intersect(mp, &at);
        if (r == 0) continue;
        if (r < 0) {
          crosses = true;
          continue;
        }
        const bool atFirst = CompareYX(at, first) == 0 && (m == nearStart[0] || m == nearStart[1]);
        const bool atLast = CompareYX(at, last) == 0 && (m == nearEnd[0] || m == nearEnd[1]);
        if (!atFirst && !atLast) crosses = true;
      }
    }
  });
  return !crosses;
}

bool CanConnectStraight(const TRatContour* region, const ADT::TRatPoint& a, const ADT::TRatPoint& b) {
  // A and B the same point join nothing (the walk below finds no corner that takes it either).
  if (region == nullptr || CompareYX(a, b) == 0) return false;
  // The box round A and B, 2 units wider on every side: a segment wholly left, right, below or
  // above it can neither pass through A or B nor meet the segment between them.
  const double ax = a.X.ToDouble() / a.W.ToDouble(), ay = a.Y.ToDouble() / a.W.ToDouble();
  const double bx = b.X.ToDouble() / b.W.ToDouble(), by = b.Y.ToDouble() / b.W.ToDouble();
  const bool aLeft = ADT::TRational::Compare(ADT::TRational(a.X, a.W), ADT::TRational(b.X, b.W)) <= 0;
  const bool aBelow = ADT::TRational::Compare(ADT::TRational(a.Y, a.W), ADT::TRational(b.Y, b.W)) <= 0;
  const double xLo = std::trunc(aLeft ? ax : bx) - 2, xHi = std::trunc(aLeft ? bx : ax) + 2;
  const double yLo = std::trunc(aBelow ? ay : by) - 2, yHi = std::trunc(aBelow ? by : ay) + 2;
  bool seenA = false, seenB = false, refused = false;
  // A corner of the boundary at p (the segment t-h leaves it, the one before arrives from s)
  // takes the connection towards q when q lies inside the region's angle there: counter-
  // clockwise from the outgoing segment to the incoming one. A point left through two corners
  // (a pinch) is refused.
  auto corner = [&](const ADT::TRatPoint& p, const ADT::TRatPoint& q, const ADT::TRatPoint& h, const ADT::TRatPoint* s,
                    const ADT::TRatPoint& t, bool& seen) {
    if (s == nullptr) {
      refused = true;  // an open boundary, or a cycle of one segment
      return;
    }
    const int k = (Orient(p, h, q) > 0 ? 1 : 0) + (Orient(p, q, *s) > 0 ? 1 : 0) + (Orient(p, *s, h) > 0 ? 1 : 0);
    if (k < 2 && (CompareYX(*s, h) != 0 || OnSegment(t, h, q))) return;
    if (seen) refused = true;
    seen = true;
  };
  std::vector<TExactPoint> v;
  auto walkContour = [&](const TRatContour* contour) {
    // The contour's vertices in boundary order; an open one keeps its last vertex too.
    std::vector<ADT::TRatPoint> ring;
    TExactPoint head;
    bool haveHead = false;
    ForEachContourSide(contour, [&](TRatCutChain* c, int s) {
      SideVertices(*c, s, v);
      for (std::size_t i = 0; i + 1 < v.size(); ++i) ring.push_back(v[i].ToRatPoint());
      if (!v.empty()) {
        head = v.back();
        haveHead = true;
      }
    });
    const bool closed = contour->kind != TRatContour::kOpenOuter && contour->kind != TRatContour::kOpenHole;
    if (!closed && haveHead) ring.push_back(head.ToRatPoint());
    const std::size_t n = ring.size();
    const std::size_t segments = closed ? n : (n == 0 ? 0 : n - 1);
    for (std::size_t i = 0; !refused && i < segments; ++i) {
      const ADT::TRatPoint& t = ring[i];
      const ADT::TRatPoint& h = ring[(i + 1) % n];
      const double tx = t.X.ToDouble() / t.W.ToDouble(), ty = t.Y.ToDouble() / t.W.ToDouble();
      const double hx = h.X.ToDouble() / h.W.ToDouble(), hy = h.Y.ToDouble() / h.W.ToDouble();
      if ((ty < yLo && hy < yLo) || (ty > yHi && hy > yHi)) continue;
      if ((tx < xLo && hx < xLo) || (tx > xHi && hx > xHi)) continue;
      // The tail of the segment before this one (none on an open boundary's first segment or
      // in a cycle of one segment).
      const ADT::TRatPoint* s = nullptr;
      if (closed && n > 1)
        s = &ring[(i + n - 1) % n];
      else if (!closed && i > 0)
        s = &ring[i - 1];
      if (CompareYX(t, a) == 0) {
        corner(a, b, h, s, t, seenA);
        continue;
      }
      if (CompareYX(t, b) == 0) {
        corner(b, a, h, s, t, seenB);
        continue;
      }
      // A segment that arrives at A or B: the end point is judged at the segment leaving it.
      if (CompareYX(h, a) == 0 || CompareYX(h, b) == 0) continue;
      if (!SegmentsMeet(t, h, a, b)) continue;
      // Collinear and meeting: an overlap (neither end of the segment is A or B here).
      if (Orient(t, h, a) == 0 && Orient(t, h, b) == 0) {
        refused = true;
        continue;
      }
      if (OnSegment(t, h, a)) {
        if (Orient(t, h, b) <= 0) continue;
        if (seenA) refused = true;
        seenA = true;
      } else if (OnSegment(t, h, b)) {
        if (Orient(t, h, a) <= 0) continue;
        if (seenB) refused = true;
        seenB = true;
      } else {
        refused = true;  // the connection crosses or touches the boundary elsewhere
      }
    }
  };
  walkContour(region);
  for (const TRatContour* k = region->firstChild; !refused && k != nullptr; k = k->nextSibling)
    if (k->IsHole()) walkContour(k);
  return !refused && seenA && seenB;
}

}  // namespace GeoMapper
