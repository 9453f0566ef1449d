// Joining two chains folded back onto each other at a node: the common run survives once as a
// new chain, the old chains are cut back to where they part, and the face of no width between
// them leaves the boundary cycles.
#include "graph/Records.h"

#include "build/ActiveList.h"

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

// from -> to, both ways.
void Link(TChainSideRef from, TChainSideRef to) {
  LinkNext(from, to);
  LinkPrev(to, from);
}

void ClearSidesOf(TRatCutChain& c) {
  c.side[0] = TChainSide{};
  c.side[1] = TChainSide{};
}

// The chain's vertices counted from its node end (its start, or its end): how many there are
// and the vertex number (as Vertex takes it) of the j-th.
struct TFromNode {
  int first = 0, count = 0;
  bool atStart = true;
  TFromNode(const TRatCutChain& c, bool fromStart) : atStart(fromStart) {
    first = c.HasStartCut() ? 0 : 1;
    count = c.InputPointCount() + (c.HasEndCut() ? 1 : 0) - first + 1;
  }
  int operator[](int j) const { return atStart ? first + j : first + count - 1 - j; }
};

TExactPoint VertexOf(const TRatCutChain& c, int i) {
  TExactPoint p;
  c.Vertex(i, p);
  return p;
}

// The chain keeps its run from input vertex v (1..n) upwards: v becomes its start point and
// the input points above it stay. The start is kept as a cut point so that the chain's
// first-edge record (segment id, direction and segment index) describes the edge that now
// leaves v, as the record's edge numbering expects of a chain with input points.
void StartAtInputVertex(TRatCutChain& c, int v) {
  const int firstVertex = c.HasStartCut() ? 0 : 1;
  const TRatCutChain::TEdgeInfo leaving = c.Edge(v - firstVertex);
  const std::int32_t index = c.segmentIndex < 0 ? -1 : c.segmentIndex + (v - firstVertex);
  const TExactPoint at = VertexOf(c, v);
  if (c.CutKind() == 2) c.BoxChanged();
  c.start = at;
  c.cutPoints = static_cast<std::uint8_t>(c.cutPoints | 1u);
  c.first = static_cast<std::int16_t>(c.first + v);
  c.startMark = -1;
  c.startValue = 0;
  c.segmentId = leaving.id;
  c.segmentForward = leaving.forward;
  c.direction = leaving.direction;
  c.segmentIndex = index;
}

// The chain ends at input vertex v (1..n), without an end cut point.
void EndAtInputVertex(TRatCutChain& c, int v) { c.SetEndAt(nullptr, &c.pointChain->points[c.first + v - 1]); }

// The chain keeps the run between its node end and input vertex v, or the other part.
void KeepRunTowardsNode(TRatCutChain& c, bool nodeAtStart, int v) {
  if (nodeAtStart)
    EndAtInputVertex(c, v);
  else
    StartAtInputVertex(c, v);
}
void KeepRunAwayFromNode(TRatCutChain& c, bool nodeAtStart, int v) {
  if (nodeAtStart)
    StartAtInputVertex(c, v);
  else
    EndAtInputVertex(c, v);
}

bool IsOpen(const TRatContour* c) { return c->kind == TRatContour::kOpenOuter || c->kind == TRatContour::kOpenHole; }

void MoveStart(TRatContour* c, TChainSideRef to) {
  c->startChain = to.chain;
  c->startSide = static_cast<std::uint8_t>(to.side);
}

bool StartsAt(const TRatContour* c, TChainSideRef s) {
  return c != nullptr && c->startChain == s.chain && c->startSide == s.side;
}

}  // namespace

bool TRatCutChain::JoinAtNode(TRatGraph& graph, TChainSideRef& one, TChainSideRef& two, TJoinReport* report,
                              bool dropBridge) {
  // The pair: the side that follows position 1, or the one that precedes position 2, found
  // through the link and its side bit.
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
  // Side a of A arrives at the node: A's start for side 0, its end for side 1; side b of B
  // leaves it: B's start for side 1, its end for side 0.
  const bool aAtStart = sa == 0, bAtStart = sb == 1;
  const TFromNode va(*a, aAtStart), vb(*b, bAtStart);
  if (va.count < 2 || vb.count < 2) return unchanged();
  // The vertices next to the node, exactly.
  if (CompareVertices(VertexOf(*a, va[1]), VertexOf(*b, vb[1])) != 0) return unchanged();
  // Both chains walked away from the node in step while their vertices meet on the grid.
  int k = 0;
  while (k + 1 < va.count && k + 1 < vb.count) {
    const ADT::TIntPoint p = VertexOf(*a, va[k + 1]).Rounded(), q = VertexOf(*b, vb[k + 1]).Rounded();
    if (p.x != q.x || p.y != q.y) break;
    ++k;
  }
  const bool fullA = k + 1 == va.count, fullB = k + 1 == vb.count;
  const int endA = va[k], endB = vb[k];  // the overlap end on each chain
  // A chain cut back keeps an input vertex as its new end; its start index must stay a 16-bit
  // index.
  auto cuttable = [](const TRatCutChain& c, bool full, int v) {
    return full || (v >= 1 && v <= c.InputPointCount() && c.first + v <= 32767);
  };
  if (!cuttable(*a, fullA, endA) || !cuttable(*b, fullB, endB)) return unchanged();

  // The source of the new chain: A, unless B's point chain comes first in the slot order.
  const bool fromA =
      b->pointChain == nullptr || (a->pointChain != nullptr && TSegment::PrecedesInSlot(a->pointChain, b->pointChain));
  TRatCutChain* src = fromA ? a : b;
  if (src->owner == nullptr) return unchanged();
  TRatCutChain* f = src->owner->NewChainCopy(*src);
  // F keeps the common run of the source.
  if (!(fromA ? fullA : fullB)) KeepRunTowardsNode(*f, fromA ? aAtStart : bAtStart, fromA ? endA : endB);
  const int si = fromA ? 1 - sa : sb;
  const int se = 1 - si;
  const TChainSideRef fi{f, si}, fe{f, se};

  const TChainSideRef foldA{a, sa}, foldB{b, sb}, outerA{a, 1 - sa}, outerB{b, 1 - sb};
  const TChainSideRef pa = a->PrevOf(1 - sa), na = a->NextOf(1 - sa);
  const TChainSideRef pb = b->PrevOf(1 - sb), nb = b->NextOf(1 - sb);
  const TChainSideRef beforeFold = a->PrevOf(sa), afterFold = b->NextOf(sb);
  TRatContour* const contourA = a->Contour(1 - sa);
  TRatContour* const contourB = b->Contour(1 - sb);
  TRatContour* const fold = b->Contour(sb) != nullptr ? b->Contour(sb) : a->Contour(sa);
  const bool foldAlone = fullA && fullB && (afterFold.chain == nullptr || afterFold == foldA) &&
                         (beforeFold.chain == nullptr || beforeFold == foldB);

  // Where a link to a side of A or B leads once F has taken the run: `asPrev` for a side named
  // as some side's previous one (met at its end), else as its next one (met at its start).
  // The outer sides' node ends are F's; their far ends are F's only when the chain goes
  // whole. A fold side that goes hands its far end to the other fold side, or, when both go,
  // to the sides round the spliced face.
  TChainSideRef spliceBefore{}, spliceAfter{};
  auto mapSide = [&](TChainSideRef r, bool asPrev) -> TChainSideRef {
    if (asPrev) {
      if (r == outerB) return fe;
      if (r == outerA && fullA) return fi;
      if (r == foldB && fullB) return fullA ? spliceBefore : foldA;
    } else {
      if (r == outerA) return fi;
      if (r == outerB && fullB) return fe;
      if (r == foldA && fullA) return fullB ? spliceAfter : foldB;
    }
    return r;
  };
  if (fullA && fullB && !foldAlone) {
    spliceBefore = mapSide(beforeFold, true);
    spliceAfter = mapSide(afterFold, false);
  }
  const TChainSideRef fiPrev = mapSide(pa, true);
  const TChainSideRef fiNext = fullA ? mapSide(na, false) : outerA;
  const TChainSideRef feNext = mapSide(nb, false);
  const TChainSideRef fePrev = fullB ? mapSide(pb, true) : outerB;

  // The old chains lose the run at their node ends.
  if (!fullA) KeepRunAwayFromNode(*a, aAtStart, endA);
  if (!fullB) KeepRunAwayFromNode(*b, bAtStart, endB);

  // F's sides take the outer sides over: gap widths, contours, links.
  f->side[si].slot = a->side[1 - sa].slot;
  f->side[si].gap = a->side[1 - sa].gap;
  f->side[si].flags = static_cast<std::uint8_t>(a->side[1 - sa].flags & 4u);
  f->side[se].slot = b->side[1 - sb].slot;
  f->side[se].gap = b->side[1 - sb].gap;
  f->side[se].flags = static_cast<std::uint8_t>(b->side[1 - sb].flags & 4u);
  Link(fiPrev, fi);
  Link(fi, fiNext);
  Link(fe, feNext);
  Link(fePrev, fe);
  if (fullA) {
    if (StartsAt(contourA, outerA)) MoveStart(contourA, fi);
  } else if (StartsAt(contourA, outerA) && IsOpen(contourA)) {
    // The run where the open boundary began is F's now.
    MoveStart(contourA, fi);
  }
  if (fullB && StartsAt(contourB, outerB)) MoveStart(contourB, fe);

  // The fold sides.
  if (fullA && fullB) {
    if (foldAlone) {
      if (fold != nullptr) {
        // Holes of the face (none can lie in a face of no width) go to its parent.
        if (fold->firstChild != nullptr && fold->parent != nullptr) TRatContour::AdoptChildren(fold->parent, fold);
        fold->Detach();
        graph.FreeContour(fold);
      }
      one = two = TChainSideRef{};
    } else {
      Link(spliceBefore, spliceAfter);
      if (StartsAt(fold, foldA) || StartsAt(fold, foldB))
        MoveStart(fold, spliceAfter.chain != nullptr ? spliceAfter : spliceBefore);
      one = spliceAfter;
      two = spliceBefore;
    }
  } else if (fullA) {
    Link(mapSide(beforeFold, true), foldB);
    if (StartsAt(fold, foldA)) MoveStart(fold, foldB);
    one = foldB;
  } else if (fullB) {
    Link(foldA, mapSide(afterFold, false));
    if (StartsAt(fold, foldB)) MoveStart(fold, foldA);
    two = foldA;
  }
  // Neither gone: the fold sides stay linked to each other and now meet at the overlap end.
  if (fullA) {
    ClearSidesOf(*a);
    if (a->owner != nullptr) a->owner->Destroy(a);
  }
  if (fullB) {
    ClearSidesOf(*b);
    if (b->owner != nullptr) b->owner->Destroy(b);
  }

  TJoinReport r{fullA ? fi : outerA, fi, fe, fullB ? fe : outerB};
  // A run with one region on both sides bounds nothing: it leaves the cycles, and every
  // position that named one of its sides names the side round it at the node instead (F's
  // side I starts at the node, its side E ends there); where the run turns back on itself
  // there, the sides round its other end.
  TRatContour* ci = f->Contour(si);
  TRatContour* ce = f->Contour(se);
  if (dropBridge && ci != nullptr && ce != nullptr && ci->RegionContour() == ce->RegionContour()) {
    TChainSideRef before = f->PrevOf(si), after = f->NextOf(se);
    if (before.chain == f) before = f->PrevOf(se);
    if (after.chain == f) after = f->NextOf(si);
    if (before.chain == f) before = TChainSideRef{};
    if (after.chain == f) after = TChainSideRef{};
    if (f->RemoveFromTopology(graph)) {
      auto update = [&](TChainSideRef& p) {
        if (p.chain == f) p = p.side == si ? before : after;
      };
      for (TChainSideRef* p : {&r.beforeFirst, &r.first, &r.second, &r.afterSecond, &one, &two}) update(*p);
      f->owner->Destroy(f);
    }
  }
  if (report != nullptr) *report = r;
  return true;
}

}  // namespace GeoMapper
