/*
 * Walks the links between chain sides to answer questions about one contour or region: vertex
 * rings, segments, boxes, counts and where a point lies. TContourSideWalk is the base; the vertex
 * walker, the segment walker and Classify each step through sides with it and then unpack the
 * chain of each side. Coordinates stay rational until a caller asks for integer points, and the
 * inside test never rounds. The walkers are single-pass and hold cursors into the linked contours,
 * so the map must stay unchanged while one is in use.
 */
#include "query/Regions.h"

#include "build/Fill.h"
#include "build/Graph.h"
#include "input/Stack.h"

#include <algorithm>

namespace GeoMapper::Query {

namespace {

ADT::TIntPoint IntOf(const TExactPoint& p) { return p.IsInteger() ? p.ToIntPoint() : p.Rounded(); }

// Exact comparison of one coordinate of two vertices (x when useX, else y): -1, 0, 1.
int CompareCoordinate(const TExactPoint& a, const TExactPoint& b, bool useX) {
  const int128 av = useX ? a.X : a.Y, bv = useX ? b.X : b.Y;
  // Equal denominators let the numerators decide. Otherwise both are cross-multiplied in a wider
  // type, since a product of two 128-bit values may not fit: 1/2 against 2/3 compares 1*3 with 2*2
  // and gives -1. Both paths rely on W being positive.
  if (a.W == b.W) return av < bv ? -1 : av > bv ? 1 : 0;
  return CompareWide(MulWide(av, b.W), MulWide(bv, a.W));
}

// Sign of (v - e) x (p - e), exactly.
int Turn(const TExactPoint& e, const TExactPoint& v, const TExactPoint& p) {
  // Only the edge's ends must be integers for this shorter path; p may still be rational.
  if (e.IsInteger() && v.IsInteger()) {
    const ADT::TIntPoint ei = e.ToIntPoint(), vi = v.ToIntPoint();
    return SideOfLine(ei, {vi.x - ei.x, vi.y - ei.y}, p);
  }
  const TRatPoint er = e.ToRatPoint();
  return BigPath::Orientation(er, v.ToRatPoint(), p.ToRatPoint(), er);
}

// The crossing count of the ray from p towards decreasing x over one vertex: it lies at or
// below p's height and left of p.
int CountVertex(const TExactPoint& e, const TExactPoint& p) {
  // The left test is strict, so a vertex at p itself is not counted: for p = (5, 5), (3, 5) counts
  // 1 and (5, 5) counts 0.
  return CompareCoordinate(e, p, false) <= 0 && CompareCoordinate(e, p, true) < 0 ? 1 : 0;
}

// A chain without vertices takes the position of a neighbour's end vertex it is attached to:
// the vertex its side 0 leads into, else the one its side 1 comes from.
bool AttachmentVertex(const TIntCutChain& c, TExactPoint& e) {
  std::vector<TExactPoint> v;
  if (const TIntCutChain* n = c.side[0].next; n != nullptr) {
    // Flag bit 0 tells which end of the neighbour touches this chain: its first vertex when set,
    // its last when clear. The neighbour's cut kind must also allow that end, or the other link is
    // tried.
    const bool atFirst = (c.side[0].flags & 1u) != 0;
    if (atFirst ? n->CutKind() != 0 : n->CutKind() == 2) {
      Detail::ChainVertices(*n, v);
      if (!v.empty()) {
        e = atFirst ? v.front() : v.back();
        return true;
      }
    }
  }
  if (const TIntCutChain* q = c.side[1].prev; q != nullptr) {
    const bool atLast = (c.side[1].flags & 2u) != 0;
    if (atLast ? q->CutKind() == 2 : q->CutKind() != 0) {
      Detail::ChainVertices(*q, v);
      if (!v.empty()) {
        e = atLast ? v.back() : v.front();
        return true;
      }
    }
  }
  // With no usable neighbour, e keeps its old value and Classify counts nothing for the chain.
  return false;
}

}  // namespace

bool IsFrameChain(const TIntCutChain& chain) {
  // The index checks must come before the read of points[first] below. Only the x of that first
  // point is tested, not the rest of the chain.
  if (chain.IsGridChain() || chain.InputPointCount() <= 0 || chain.first < 0 || chain.first >= chain.pointChain->count)
    return false;
  const std::int32_t x = chain.pointChain->points[chain.first].x;
  return x == -Input::kCoordinateLimit || x == Input::kCoordinateLimit;
}

namespace Detail {

void ChainVertices(const TIntCutChain& chain, std::vector<TExactPoint>& out) {
  out.clear();
  const int n = chain.InputPointCount();
  TExactPoint p;
  // Positions 0 and n + 1 are the ends around the n input points. Those Vertex refuses are
  // skipped, so the result can be empty and callers must check before using front or back.
  for (int a = 0; a <= n + 1; ++a) {
    if (chain.Vertex(a, p)) out.push_back(p);
  }
}

TContourSideWalk::TContourSideWalk(const TIntContour* contour) {
  if (contour == nullptr || contour->startChain == nullptr) return;
  fCurrent = contour->startChain;
  fStartSide = contour->startSide;
  fCurrentSide = contour->startSide;
  // Only closed contours get a stop chain; an open one ends when a next link is null.
  if (contour->kind == TIntContour::kClosedOuter || contour->kind == TIntContour::kClosedHole) fStop = fCurrent;
  // A cycle passes each chain at most twice, once per side, so 2 * count bounds it, with 4 to
  // spare: 3 chains allow 10 steps. This ends the walk even if the links never return to the
  // start.
  fLimit = 2 * std::int64_t{fCurrent->owner != nullptr ? fCurrent->owner->Count() : 1} + 4;
}

bool TContourSideWalk::Next(TChainSide& side) {
  if (fCurrent == nullptr || --fLimit < 0) return false;
  // The side is compared as well as the chain, because a cycle can pass its start chain on the
  // other side before it closes. fStarted lets the start side itself through the first time.
  if (fStarted && fCurrent == fStop && fCurrentSide == fStartSide) return false;
  fStarted = true;
  side = {fCurrent, fCurrentSide};
  // fCurrent is overwritten here, so the following side number must be read through side.chain.
  fCurrent = side.chain->side[side.side].next;
  fCurrentSide = side.chain->NextSide(side.side);
  return true;
}

}  // namespace Detail

// ---------------------------------------------------------------------------------------------
// Contour handle

TRegion TRegion::Universe(const TGraph& graph) {
  // The graph object's integer map (none when the graph kept its exact map).
  const TIntGraph* map = graph.IntGraph();
  return map != nullptr ? TRegion(map->Root()) : TRegion();
}

TRegion TRegion::TContour::Region() const {
  if (fContour == nullptr) return TRegion();
  return TRegion(fContour->IsOuter() ? fContour : fContour->parent);
}

std::unique_ptr<TRegion::TContour::TVertexWalker> TRegion::TContour::NewVertexWalker(bool includeFirst,
                                                                                     bool includeClosing) const {
  // No walker is made for these contours, which is why VertexCount gives 0 and Box the empty box
  // for them.
  if (fContour == nullptr || IsParentless()) return nullptr;
  return std::make_unique<TVertexWalker>(fContour, includeFirst, includeClosing);
}

std::unique_ptr<TRegion::TContour::TSegmentWalker> TRegion::TContour::NewSegmentWalker() const {
  if (fContour == nullptr || IsParentless()) return nullptr;
  return std::make_unique<TSegmentWalker>(fContour);
}

std::int32_t TRegion::TContour::VertexCount() const {
  const std::unique_ptr<TVertexWalker> w = NewVertexWalker();
  if (w == nullptr) return 0;
  std::int32_t n = 0;
  TExactPoint p;
  while (w->Next(p)) ++n;
  return n;
}

TBox TRegion::TContour::Box() const {
  TBox b;
  const std::unique_ptr<TVertexWalker> w = NewVertexWalker();
  if (w == nullptr) return b;
  ADT::TIntPoint p;
  while (w->Next(p)) b.Add(p);
  return b;
}

std::int32_t TRegion::TContour::BoundaryCount() const {
  std::int32_t n = 0;
  TContourBoundaryIterator it(fContour);
  TBoundary b;
  while (it.Next(b)) ++n;
  return n;
}

// Counts crossings of the ray from p towards decreasing x: odd gives 1 (inside), even gives -1,
// and an examined edge through p gives 0 at once. A null contour gives -1. An edge whose chain the
// cycle passes on both sides is counted twice and so leaves the parity alone.
int TRegion::TContour::Classify(const TExactPoint& p) const {
  if (fContour == nullptr) return -1;
  Detail::TContourSideWalk walk(fContour);
  std::vector<TExactPoint> v;
  std::int64_t s = 0;
  TChainSide cs;
  while (walk.Next(cs)) {
    const TIntCutChain& c = *cs.chain;
    Detail::ChainVertices(c, v);
    if (v.empty()) {
      TExactPoint e;
      if (AttachmentVertex(c, e)) s += CountVertex(e, p);
      continue;
    }
    // Ends of the walk that no neighbouring chain continues count as single vertices.
    const bool openAtFirst = cs.side == 0 ? c.side[0].next == nullptr : c.side[1].prev == nullptr;
    const bool openAtLast = cs.side == 1 ? c.side[1].next == nullptr : c.side[0].prev == nullptr;
    if (openAtFirst && CompareVertices(v.front(), p) < 0) s += CountVertex(v.front(), p);
    if (openAtLast && CompareVertices(v.back(), p) < 0) s += CountVertex(v.back(), p);
    // Each edge from below p (in (y, x) order) to not below it crosses the ray's row once; a
    // chain that rises in (y, x) order has one such edge. The integer map's chains may step
    // back in x along a row, so every edge is looked at, which keeps the parity right there.
    for (std::size_t i = 1; i < v.size(); ++i) {
      const bool up = CompareVertices(v[i - 1], v[i]) < 0;
      const TExactPoint& e = up ? v[i - 1] : v[i];
      const TExactPoint& w = up ? v[i] : v[i - 1];
      // The range is half open, e < p <= w, so a vertex shared by two rising edges counts once.
      // For p = (5, 5) and the line (0, 0), (0, 5), (0, 10), the first edge ends before p and is
      // skipped; the second counts. Zero-length edges always drop out here.
      if (CompareVertices(e, p) >= 0 || CompareVertices(w, p) < 0) continue;
      const int ex = CompareCoordinate(e, p, true), wx = CompareCoordinate(w, p, true);
      // With both ends left of p the crossing is left too, and with both ends right it is not;
      // only mixed cases need the exact turn.
      if (ex < 0 && wx < 0) {
        ++s;
      } else if (!(ex > 0 && wx > 0)) {
        const int o = Turn(e, w, p);
        if (o == 0) return 0;  // on the contour
        // e is the lower end, so a negative turn puts p right of the rising edge. For e = (0, 0),
        // w = (10, 10), p = (8, 4) the turn is 10*4 - 10*8 = -40, and the crossing at x = 4 is
        // left of p.
        if (o < 0) ++s;
      }
    }
  }
  return (s & 1) != 0 ? 1 : -1;
}

// ---------------------------------------------------------------------------------------------
// Walkers

TRegion::TContour::TVertexWalker::TVertexWalker(const TIntContour* contour, bool includeFirst, bool includeClosing)
    : fWalk(contour), fIncludeClosing(includeClosing) {
  // One vertex is fetched ahead, so that Next can tell whether the vertex it is about to give is
  // the last.
  if (!StartCursor(includeFirst) || !Fetch(fPrefetched)) fDone = true;
}

bool TRegion::TContour::TVertexWalker::StartCursor(bool includeFirst) {
  TChainSide s;
  if (!fWalk.Next(s)) return false;
  Detail::ChainVertices(*s.chain, fCursor);
  if (s.side == 0) std::reverse(fCursor.begin(), fCursor.end());
  // Later chains start at index 1, because their first vertex in travel order repeats the last one
  // of the chain before.
  fAt = includeFirst ? 0 : 1;
  return true;
}

bool TRegion::TContour::TVertexWalker::Fetch(TExactPoint& p) {
  // A loop, not a single test: a chain with no vertex or just one adds nothing after the first
  // chain.
  while (fAt >= fCursor.size()) {
    if (!StartCursor(false)) return false;
  }
  p = fCursor[fAt++];
  return true;
}

bool TRegion::TContour::TVertexWalker::Next(TExactPoint& p) {
  if (fDone) return false;
  const TExactPoint taken = fPrefetched;
  if (!Fetch(fPrefetched)) {
    fDone = true;
    // The vertex in hand is the walk's last. For a closed ring A, B, C, A it is the repeated A,
    // dropped unless the closing vertex was asked for.
    if (!fIncludeClosing) return false;
  }
  p = taken;
  return true;
}

bool TRegion::TContour::TVertexWalker::Next(ADT::TIntPoint& p) {
  TExactPoint e;
  if (!Next(e)) return false;
  p = IntOf(e);
  return true;
}

TRegion::TContour::TSegmentWalker::TSegmentWalker(const TIntContour* contour) : fWalk(contour) {}

bool TRegion::TContour::TSegmentWalker::Next(ADT::TIntPoint& from, ADT::TIntPoint& to, std::int32_t& id,
                                             bool& sameDirection) {
  // Chains without edges are passed over here.
  while (!fDone && fEdge >= fEdges) {
    if (!fWalk.Next(fSide)) {
      fDone = true;
      return false;
    }
    fEdge = 0;
    fEdges = fSide.chain->EdgeCount();
  }
  if (fDone) return false;
  // Side 0 travels the chain backwards, so its edges are taken from the end: with 3 edges the
  // first step is edge 2.
  const TBoundaryStep step{fSide.chain, fSide.side, fSide.side == 1 ? fEdge : fEdges - 1 - fEdge};
  ++fEdge;
  from = IntOf(step.Tail());
  to = IntOf(step.Head());
  const TIntCutChain::TEdgeInfo info = step.Info();
  id = info.id;
  // The edge's own direction is given along side 1, hence the flip for side 0.
  sameDirection = fSide.side == 1 ? info.forward : !info.forward;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Contour and fill element iterators

TRegion::TContourIterator::TContourIterator(const TRegion& region) : fRegion(region.Get()) {
  if (fRegion == nullptr) return;
  fOuterPending = !region.IsUniverse();
  fNextChild = fRegion->firstChild;
}

bool TRegion::TContourIterator::Next(TContour& contour) {
  if (fOuterPending) {
    fOuterPending = false;
    contour = TContour(fRegion);
    return true;
  }
  if (fNextChild == nullptr) return false;
  contour = TContour(fNextChild);
  fNextChild = fNextChild->nextSibling;
  return true;
}

TRegion::TFillElementIterator::TFillElementIterator(const TIntContour* regionContour, bool forward, std::int32_t from,
                                                    std::int32_t to)
    : TFillElementIterator(regionContour != nullptr ? regionContour->RegionFill() : nullptr, forward, from, to) {}

TRegion::TFillElementIterator::TFillElementIterator(const TFill* fill, bool forward, std::int32_t from, std::int32_t to)
    : fFill(fill), fForward(forward) {
  const std::int64_t n = fill != nullptr ? fill->ElementCount() : 0;
  // Both bounds are inclusive, and 64-bit values keep the steps past an end from overflowing.
  std::int64_t a = from, b = to;
  if (forward) {
    if (b < a) {  // empty: the end is passed at once
      fEnd = to;
      // Forward from 5 to 2 sets fAt to 3 and fEnd to 2, which Next sees as finished.
      fAt = static_cast<std::int32_t>(b + 1);
      return;
    }
    // With 4 elements, forward 0 to 10 becomes 0 to 3, a count of 4. Without a fill n is 0 and the
    // range is empty.
    b = std::min(b, n - 1);
    a = std::max<std::int64_t>(a, 0);
  } else {
    if (a < b) {
      fEnd = to;
      fAt = static_cast<std::int32_t>(b - 1);
      return;
    }
    a = std::min(a, n - 1);
    b = std::max<std::int64_t>(b, 0);
  }
  fAt = static_cast<std::int32_t>(a);
  fEnd = static_cast<std::int32_t>(b);
  fCount = static_cast<std::int32_t>(std::max<std::int64_t>(0, forward ? b - a + 1 : a - b + 1));
}

const TElementAttribute* TRegion::TFillElementIterator::Next() {
  if (fFill == nullptr || (fForward ? fAt > fEnd : fAt < fEnd)) return nullptr;
  const Input::TElement* e = fFill->GetElement(fAt);
  fAt += fForward ? 1 : -1;
  // The position has already moved on, so a null element yields null without ending the iteration.
  return e != nullptr ? e->Attribute() : nullptr;
}

}  // namespace GeoMapper::Query

namespace GeoMapper {

bool TRatCutChain::IsFrameChain() const { return Query::IsFrameChain(*this); }

}  // namespace GeoMapper
