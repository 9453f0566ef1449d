// Joining two chains folded back onto each other at a node: the common run survives once as a
// new chain, the old chains are cut back to where they part, and the face of no width between
// them leaves the boundary cycles.
#include "graph/Records.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace GeoMapper {

namespace {

void LinkNext(TChainSideRef from, TChainSideRef to) {
  if (from.chain == nullptr) return;
  TChainSide& f = from.chain->side[from.side];
  f.next = to.chain;
  f.flags = static_cast<std::uint8_t>((f.flags & ~1u) | static_cast<unsigned>(to.chain != nullptr ? to.side : 0));
}

void LinkPrev(TChainSideRef to, TChainSideRef from) {
  if (to.chain == nullptr) return;
  TChainSide& t = to.chain->side[to.side];
  t.prev = from.chain;
  t.flags =
      static_cast<std::uint8_t>((t.flags & ~2u) | (static_cast<unsigned>(from.chain != nullptr ? from.side : 0) << 1));
}

void ClearSidesOf(TRatCutChain& c) {
  c.side[0] = TChainSide{};
  c.side[1] = TChainSide{};
}

// The chain's vertices, starting at its start (at the start) or its end.
std::vector<TExactPoint> VerticesFrom(const TRatCutChain& c, bool atStart) {
  std::vector<TExactPoint> v;
  const int first = c.HasStartCut() ? 0 : 1;
  const int last = c.InputPointCount() + (c.HasEndCut() ? 1 : 0);
  for (int i = first; i <= last; ++i) {
    TExactPoint p;
    if (c.Vertex(i, p)) v.push_back(p);
  }
  if (!atStart) std::reverse(v.begin(), v.end());
  return v;
}

}  // namespace

bool TRatCutChain::JoinAtNode(TRatGraph& graph, TChainSideRef& one, TChainSideRef& two, TJoinReport* report) {
  if (one.chain != nullptr) {
    two = one.chain->NextOf(one.side);
  } else if (two.chain != nullptr) {
    one = two.chain->PrevOf(two.side);
  }
  TRatCutChain* a = one.chain;
  TRatCutChain* b = two.chain;
  auto unchanged = [&] {
    if (report != nullptr) {
      const TChainSideRef oa = a != nullptr ? TChainSideRef{a, 1 - one.side} : TChainSideRef{};
      const TChainSideRef ob = b != nullptr ? TChainSideRef{b, 1 - two.side} : TChainSideRef{};
      *report = {oa, oa, ob, ob};
    }
    return false;
  };
  if (a == nullptr || b == nullptr || a == b || a->CutKind() != 2 || b->CutKind() != 2) return unchanged();
  const int sa = one.side, sb = two.side;
  // A meets the node at its end on side 1 (arriving), B at its start on side 1 (leaving).
  const std::vector<TExactPoint> va = VerticesFrom(*a, sa == 0);
  const std::vector<TExactPoint> vb = VerticesFrom(*b, sb == 1);
  if (va.size() < 2 || vb.size() < 2 || !(va[1] == vb[1])) return unchanged();
  if (va != vb) return unchanged();  // the chains part again: no whole-chain fold

  const TChainSideRef outerA{a, 1 - sa}, outerB{b, 1 - sb};
  const TChainSideRef pa = a->PrevOf(1 - sa), na = a->NextOf(1 - sa);
  const TChainSideRef pb = b->PrevOf(1 - sb), nb = b->NextOf(1 - sb);
  const TChainSideRef beforeFold = a->PrevOf(sa), afterFold = b->NextOf(sb);
  TRatCutChain* f = a->owner != nullptr ? a->owner->NewChainCopy(*a) : nullptr;
  if (f == nullptr) return unchanged();
  const int si = 1 - sa, se = sa;
  const TChainSideRef fi{f, si}, fe{f, se};
  auto map = [&](TChainSideRef r) { return r == outerA ? fi : r == outerB ? fe : r; };
  // F's sides take the outer sides over.
  f->side[si].slot = a->side[1 - sa].slot;
  f->side[si].gap = a->side[1 - sa].gap;
  f->side[si].flags = static_cast<std::uint8_t>(a->side[1 - sa].flags & 4u);
  f->side[se].slot = b->side[1 - sb].slot;
  f->side[se].gap = b->side[1 - sb].gap;
  f->side[se].flags = static_cast<std::uint8_t>(b->side[1 - sb].flags & 4u);
  const TChainSideRef fpi = map(pa), fni = map(na), fpe = map(pb), fne = map(nb);
  LinkPrev(fi, fpi);
  LinkNext(fpi, fi);
  LinkNext(fi, fni);
  LinkPrev(fni, fi);
  LinkPrev(fe, fpe);
  LinkNext(fpe, fe);
  LinkNext(fe, fne);
  LinkPrev(fne, fe);
  for (const auto& [outer, to] : {std::pair{outerA, fi}, std::pair{outerB, fe}}) {
    TRatContour* c = outer.chain->Contour(outer.side);
    if (c != nullptr && c->startChain == outer.chain && c->startSide == outer.side) {
      c->startChain = to.chain;
      c->startSide = static_cast<std::uint8_t>(to.side);
    }
  }
  // The face between the two.
  TRatContour* fold = b->Contour(sb) != nullptr ? b->Contour(sb) : a->Contour(sa);
  const bool alone =
      (afterFold.chain == nullptr || afterFold == one) && (beforeFold.chain == nullptr || beforeFold == two);
  if (alone) {
    if (fold != nullptr) {
      // Holes of the face (none can lie in a face of no width) go to its parent.
      if (fold->firstChild != nullptr && fold->parent != nullptr) TRatContour::AdoptChildren(fold->parent, fold);
      fold->Detach();
      graph.FreeContour(fold);
    }
    one = two = TChainSideRef{};
  } else {
    const TChainSideRef before = map(beforeFold), after = map(afterFold);
    LinkNext(before, after);
    LinkPrev(after, before);
    if (fold != nullptr &&
        ((fold->startChain == a && fold->startSide == sa) || (fold->startChain == b && fold->startSide == sb))) {
      const TChainSideRef to = after.chain != nullptr ? after : before;
      fold->startChain = to.chain;
      fold->startSide = static_cast<std::uint8_t>(to.side);
    }
    one = after;
    two = before;
  }
  ClearSidesOf(*a);
  ClearSidesOf(*b);
  a->owner->Destroy(a);
  if (b->owner != nullptr) b->owner->Destroy(b);
  TJoinReport r{fi, fi, fe, fe};
  // A run with one region on both sides bounds nothing.
  TRatContour* ci = f->Contour(si);
  TRatContour* ce = f->Contour(se);
  if (ci != nullptr && ce != nullptr && ci->RegionContour() == ce->RegionContour()) {
    // The sides round the run; at an end where the run turns back on itself (a spike), those
    // round its other end.
    TChainSideRef before = f->PrevOf(si), after = f->NextOf(se);
    if (before.chain == f) before = f->PrevOf(se);
    if (after.chain == f) after = f->NextOf(si);
    if (before.chain == f) before = TChainSideRef{};
    if (after.chain == f) after = TChainSideRef{};
    if (f->RemoveFromTopology(graph)) {
      r = {before, before, after, after};
      if (one.chain == f) one = TChainSideRef{};
      if (two.chain == f) two = TChainSideRef{};
      f->owner->Destroy(f);
    }
  }
  if (report != nullptr) *report = r;
  return true;
}

}  // namespace GeoMapper
