#include "thin/Straight.h"

#include "thin/Measures.h"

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

std::vector<TExactPoint> CycleRing(const TRatCutChain* chain, int s) {
  TRatContour probe;
  probe.startChain = const_cast<TRatCutChain*>(chain);
  probe.startSide = static_cast<std::uint8_t>(s);
  return ExactContourRing(&probe);
}

}  // namespace

int CycleOrientation(const TRatCutChain* chain, int s) {
  const std::vector<TExactPoint> ring = CycleRing(chain, s);
  if (ring.size() < 3) return 0;
  const TExactArea a = TwiceSignedArea(ring.data(), ring.size());
  return a.numerator.Signum();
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
    // The new region lies beside the old one, under the hole around it.
    TRatContour* f = graph.NewContour(n, fs, +1, region, false);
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
  if (owner != nullptr) TRatContour::AdoptChildren(owner, r);
  r->Detach();
  graph.FreeContour(r);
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

bool CanConnectStraight(const TRatContour* region, const ADT::TRatPoint& a, const ADT::TRatPoint& b) {
  if (region == nullptr || CompareYX(a, b) == 0) return false;
  bool ok = true, any = false;
  std::vector<TExactPoint> v;
  ForEachRegionSide(region, [&](TRatCutChain* c, int s) {
    if (!ok) return;
    any = true;
    SideVertices(*c, s, v);
    for (std::size_t i = 0; ok && i + 1 < v.size(); ++i)
      if (!MeetsOnlyAtEnds(a, b, v[i].ToRatPoint(), v[i + 1].ToRatPoint())) ok = false;
  });
  if (!ok || !any) return false;
  const ADT::TRatPoint mid(a.X * b.W + b.X * a.W, a.Y * b.W + b.Y * a.W, ADT::TBigInt(2) * a.W * b.W);
  return RegionContainsStrictly(region, mid);
}

}  // namespace GeoMapper
