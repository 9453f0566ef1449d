#include "query/Boundaries.h"

namespace GeoMapper::Query {

namespace {

ADT::TIntPoint IntOf(const TExactPoint& p) { return p.IsInteger() ? p.ToIntPoint() : p.Rounded(); }

// The vertex where side s of the chain starts (side 1: the chain's first vertex, side 0: its
// last) and where it ends.
bool SideStartVertex(const TIntCutChain& c, int s, TExactPoint& p) {
  return c.Vertex(s == 1 ? FirstVertex(c) : LastVertex(c), p);
}

// Whether `other`, met at this chain's start (atEnd false) or end through both sides' links,
// continues the chain's input point run across the shared vertex.
bool ContinuesRun(const TIntCutChain& chain, const TIntCutChain& other, bool atEnd) {
  if (chain.pointChain == nullptr || chain.pointChain != other.pointChain) return false;
  // The integer map's chains bend through cell centres off their point chain's segments.
  if (chain.IsGridChain() || other.IsGridChain()) return false;
  if (chain.InputPointCount() == 0 || other.InputPointCount() == 0) return false;
  TExactPoint here, there;
  // At the start the other chain must end here; at the end it must start here.
  if (!SideStartVertex(chain, atEnd ? 0 : 1, here) || !SideStartVertex(other, atEnd ? 1 : 0, there)) return false;
  if (!(here == there)) return false;
  const TIntCutChain& lower = atEnd ? chain : other;
  const TIntCutChain& upper = atEnd ? other : chain;
  // Either the shared vertex is an input point of both runs, or the runs follow each other.
  return lower.last == upper.first || lower.last + 1 == upper.first;
}

// Whether the chain's start (atEnd false) or end is an input point without a cut point that is
// an end of its point chain.
bool EndsAtPointChainEnd(const TIntCutChain& c, bool atEnd) {
  const Input::TPointChain* pc = c.pointChain;
  if (pc == nullptr || pc->count == 0 || c.IsGridChain() || c.InputPointCount() == 0) return false;
  if (atEnd ? c.CutKind() != 2 || c.HasEndCut() : c.HasStartCut()) return false;
  const std::int32_t k = atEnd ? c.last : c.first;
  return k == 0 || k == pc->count - 1;
}

// Whether `other`, met at this chain's start (atEnd false) or end and entered there on its side
// `otherSide` (the side that leaves the shared vertex), runs on from this chain across a vertex
// where the input contour passes from one monotone point chain to the next: both chains are there
// at that input point, which ends both point chains, with no cut point. The chains then point
// away from (or both toward) the vertex, so the sides turn there.
bool ContinuesAcrossPointChains(const TIntCutChain& chain, const TIntCutChain& other, bool atEnd, int otherSide) {
  const Input::TPointChain* pc = chain.pointChain;
  if (pc == nullptr || other.pointChain == nullptr || other.pointChain == pc) return false;
  if (pc->nextAlongContour != other.pointChain && pc->prevAlongContour != other.pointChain) return false;
  // Side 1 leaves from the first vertex, side 0 from the last one.
  const bool otherAtEnd = otherSide == 0;
  if (!EndsAtPointChainEnd(chain, atEnd) || !EndsAtPointChainEnd(other, otherAtEnd)) return false;
  TExactPoint here, there;
  if (!SideStartVertex(chain, atEnd ? 0 : 1, here) || !SideStartVertex(other, otherSide, there)) return false;
  return here == there;
}

}  // namespace

bool StartTest(const TIntCutChain& chain) {
  const TIntCutChain* o = chain.side[0].next;
  if (o == nullptr || o == &chain || o != chain.side[1].prev) return false;
  // The other chain is left on its side 0 and entered from its side 1: it ends here.
  if (chain.NextSide(0) == 0 && chain.PrevSide(1) == 1) return ContinuesRun(chain, *o, false);
  // Or it starts here too, at the turn of the input contour between two point chains.
  return chain.NextSide(0) == 1 && chain.PrevSide(1) == 0 && ContinuesAcrossPointChains(chain, *o, false, 1);
}

bool EndTest(const TIntCutChain& chain) {
  const TIntCutChain* o = chain.side[1].next;
  if (o == nullptr || o == &chain || o != chain.side[0].prev) return false;
  if (chain.NextSide(1) == 1 && chain.PrevSide(0) == 0) return ContinuesRun(chain, *o, true);
  return chain.NextSide(1) == 0 && chain.PrevSide(0) == 1 && ContinuesAcrossPointChains(chain, *o, true, 0);
}

const ADT::TIntPoint* GetInputPoint(const TIntCutChain& chain, std::int32_t a) {
  const Input::TPointChain* pc = chain.pointChain;
  if (pc == nullptr || (chain.flags & (1u << 9)) != 0 || chain.IsGridChain()) return nullptr;
  const std::int32_t n = chain.InputPointCount();
  std::int32_t at = -1;
  if (a >= 1 && a <= n)
    at = chain.first + a - 1;
  else if (a == 0 && chain.HasStartCut())
    at = chain.first - 1;
  else if (a == n + 1 && chain.HasEndCut())
    at = chain.last + 1;
  if (at < 0 || at >= static_cast<std::int32_t>(pc->count)) return nullptr;
  return &pc->points[at];
}

void GetSegmentInfo(const TIntCutChain& chain, std::int32_t k, bool forward, std::int32_t* id, bool* sameDirection) {
  std::int32_t value = 0;
  bool same = true;
  if (k == chain.endMark) {
    value = chain.endValue;
    same = forward;
  } else if (k == chain.startMark) {
    value = chain.startValue;
    same = !forward;
  } else if (k < chain.startMark || k > chain.endMark) {
    value = 1;
  } else {
    const Input::TPointChain* pc = chain.pointChain;
    const bool hasStart = chain.HasStartCut(), hasEnd = chain.HasEndCut();
    const std::int32_t n = chain.InputPointCount();
    const std::int32_t low = hasStart ? 0 : 1, past = hasEnd ? n + 1 : n;
    const std::int32_t at = chain.first + k - 1;
    if ((chain.flags & (1u << 9)) != 0 || chain.IsGridChain() || pc == nullptr || pc->ids == nullptr) {
      // No input point run with ids, or a chain of the integer map (whose steps bend through
      // cell centres off the input segments): the input segment each edge was rounded from is
      // in the chain's own edge record (0 when none).
      const TIntCutChain::TEdgeInfo e = chain.Edge(k - FirstVertex(chain));
      value = e.id;
      if (value != 0) same = forward == e.forward;
    } else if (k < low || k >= past || at < 0 || at >= static_cast<std::int32_t>(pc->count)) {
      value = 0;
    } else if ((k == low && !StartTest(chain)) || (k == past - 1 && !EndTest(chain))) {
      value = 0;
    } else if (k == low && hasStart && !(chain.start == TExactPoint::FromInt(pc->points[chain.first]))) {
      value = 1;
    } else {
      value = pc->ids[at];
      const bool storedForward = (pc->flags & 1u) != 0, idDirection = (pc->flags & 2u) != 0;
      same = forward != (storedForward != idDirection);
    }
  }
  if (id != nullptr) *id = value;
  if (sameDirection != nullptr) *sameDirection = same;
}

void TChainCursor::SetEmpty(const TIntCutChain* c, bool forwards) {
  chain = c;
  low = high = -1;
  forward = forwards ? 1 : 0;
  current = forwards ? -1 : -2;
  stop = forwards ? -2 : -1;
}

void TChainCursor::InitVertices(const TIntCutChain* c, bool forwards, bool includeFirst, bool includeLast) {
  if (c == nullptr || c->CutKind() == 0) {
    SetEmpty(c, forwards);
    return;
  }
  chain = c;
  forward = forwards ? 1 : 0;
  low = 1;
  high = c->InputPointCount();
  const std::int32_t f = FirstVertex(*c), l = LastVertex(*c);
  // The first vertex in the direction of travel is f forward and l backward.
  if (forwards) {
    current = f + (includeFirst ? 0 : 1);
    stop = l - (includeLast ? 0 : 1);
  } else {
    current = l - (includeFirst ? 0 : 1);
    stop = f + (includeLast ? 0 : 1);
  }
}

bool TChainCursor::NextVertex(TVertexValue* vertex, std::int32_t* index) {
  if (chain == nullptr || (forward == 1 ? current > stop : current < stop)) return false;
  TVertexValue v;
  if (!ReadVertex(*chain, current, v)) return false;
  if (vertex != nullptr) *vertex = std::move(v);
  if (index != nullptr) *index = current;
  current += forward == 1 ? 1 : -1;
  return true;
}

bool TChainCursor::NextVertex(ADT::TIntPoint* point, std::int32_t* index) {
  if (chain == nullptr || (forward == 1 ? current > stop : current < stop)) return false;
  TExactPoint p;
  if (!chain->Vertex(current, p)) return false;
  if (point != nullptr) *point = IntOf(p);
  if (index != nullptr) *index = current;
  current += forward == 1 ? 1 : -1;
  return true;
}

void TChainCursor::InitSegments(const TIntCutChain* c, bool forwards) {
  if (c == nullptr || c->CutKind() != 2) {
    SetEmpty(c, forwards);
    return;
  }
  chain = c;
  forward = forwards ? 1 : 0;
  low = 1;
  high = c->InputPointCount();
  const std::int32_t s0 = c->HasStartCut() ? 0 : 1;
  const std::int32_t s1 = c->HasEndCut() ? high : high - 1;
  current = forwards ? s0 : s1;
  stop = forwards ? s1 : s0;
}

bool TChainCursor::NextSegment(ADT::TIntPoint* from, ADT::TIntPoint* to, std::int32_t* id, bool* sameDirection) {
  if (chain == nullptr || (forward == 1 ? current > stop : current < stop)) return false;
  const std::int32_t k = current;
  TExactPoint a, b;
  if (!chain->Vertex(k, a) || !chain->Vertex(k + 1, b)) return false;
  if (from != nullptr) *from = IntOf(forward == 1 ? a : b);
  if (to != nullptr) *to = IntOf(forward == 1 ? b : a);
  if (id != nullptr || sameDirection != nullptr) GetSegmentInfo(*chain, k, forward == 1, id, sameDirection);
  current += forward == 1 ? 1 : -1;
  return true;
}

namespace {

// The chain stepping shared by the two boundary iterators: from the current chain side to the
// next one along the walk (forward) or back; false at the run's end or a missing link.
bool StepAlongRun(bool forward, const TChainSide& first, const TChainSide& last, const TIntCutChain*& chain,
                  std::uint8_t& side, std::int64_t& steps) {
  const TChainSide at{chain, side};
  if (forward ? at == last : at == first) return false;
  // A run holds each chain once; the bound stops a walk over damaged links.
  const std::int64_t limit = 2 * std::int64_t{chain->owner != nullptr ? chain->owner->Count() : 1} + 4;
  if (++steps > limit) return false;
  const TIntCutChain* n = forward ? chain->side[side].next : chain->side[side].prev;
  if (n == nullptr) return false;
  side = static_cast<std::uint8_t>(forward ? chain->NextSide(side) : chain->PrevSide(side));
  chain = n;
  return true;
}

}  // namespace

TBoundaryPointIterator::TBoundaryPointIterator(const TBoundary& boundary, bool forward)
    : fForward(forward), fCursor(std::make_unique<TChainCursor>()), fFirst(boundary.First()), fLast(boundary.Last()) {
  if (!boundary.IsValid()) return;
  const TChainSide start = forward ? fFirst : fLast;
  fChain = start.chain;
  fSide = static_cast<std::uint8_t>(start.side);
  fDone = false;
  // Forward the chain is walked along its side, backward against it.
  fCursor->InitVertices(fChain, forward ? fSide == 1 : fSide == 0, true, true);
}

bool TBoundaryPointIterator::StepChain() {
  if (!StepAlongRun(fForward, fFirst, fLast, fChain, fSide, fSteps)) return false;
  // The vertex shared with the chain before is already given.
  fCursor->InitVertices(fChain, fForward ? fSide == 1 : fSide == 0, false, true);
  return true;
}

bool TBoundaryPointIterator::Next(ADT::TIntPoint& point) {
  while (!fDone) {
    if (fCursor->NextVertex(&point, nullptr)) return true;
    if (!StepChain()) fDone = true;
  }
  return false;
}

TBoundarySegmentIterator::TBoundarySegmentIterator(const TBoundary& boundary, bool forward)
    : fForward(forward), fCursor(std::make_unique<TChainCursor>()), fFirst(boundary.First()), fLast(boundary.Last()) {
  if (!boundary.IsValid()) return;
  const TChainSide start = forward ? fFirst : fLast;
  fChain = start.chain;
  fSide = static_cast<std::uint8_t>(start.side);
  fDone = false;
  fCursor->InitSegments(fChain, forward ? fSide == 1 : fSide == 0);
}

bool TBoundarySegmentIterator::StepChain() {
  if (!StepAlongRun(fForward, fFirst, fLast, fChain, fSide, fSteps)) return false;
  fCursor->InitSegments(fChain, fForward ? fSide == 1 : fSide == 0);
  return true;
}

bool TBoundarySegmentIterator::Next(ADT::TIntPoint& from, ADT::TIntPoint& to, std::int32_t* id, bool* sameDirection) {
  while (!fDone) {
    if (fCursor->NextSegment(&from, &to, id, sameDirection)) return true;
    if (!StepChain()) fDone = true;
  }
  return false;
}

}  // namespace GeoMapper::Query

namespace GeoMapper {

bool TRatCutChain::IsBoundaryLeader(const TRatCutChain** firstChain, const TRatCutChain** lastChain,
                                    std::uint8_t* firstSide, std::uint8_t* lastSide, bool* closed,
                                    std::uint16_t* gapAlong, std::uint16_t* gapOpposite) const {
  const bool wantEnds = firstChain != nullptr || lastChain != nullptr || firstSide != nullptr || lastSide != nullptr;
  Query::TChainSide f, l;
  if (!Query::IsBoundaryLeader(this, wantEnds ? &f : nullptr, wantEnds ? &l : nullptr, closed, gapAlong, gapOpposite))
    return false;
  if (firstChain != nullptr) *firstChain = f.chain;
  if (lastChain != nullptr) *lastChain = l.chain;
  if (firstSide != nullptr) *firstSide = static_cast<std::uint8_t>(f.side);
  if (lastSide != nullptr) *lastSide = static_cast<std::uint8_t>(l.side);
  return true;
}

void TRatCutChain::GetSegmentInfo(std::int32_t k, bool forward, std::int32_t* id, bool* sameDirection) const {
  Query::GetSegmentInfo(*this, k, forward, id, sameDirection);
}

const ADT::TIntPoint* TRatCutChain::GetInputPoint(std::int32_t a) const { return Query::GetInputPoint(*this, a); }

bool TRatCutChain::StartTest() const { return Query::StartTest(*this); }

bool TRatCutChain::EndTest() const { return Query::EndTest(*this); }

}  // namespace GeoMapper
