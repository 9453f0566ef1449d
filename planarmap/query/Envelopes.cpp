#include "query/Envelopes.h"

#include "query/Walks.h"

#include <ADT/ContourEngine.h>

#include <algorithm>
#include <vector>

namespace GeoMapper::Query {

namespace {

// An outline passes each envelope boundary once; more steps than chains means the selector's
// answers changed during the walk or the start was no envelope boundary.
std::int64_t OutlineStepLimit(const TEnvelope* envelope) {
  return envelope != nullptr ? std::int64_t{envelope->Graph().Chains().Count()} + 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One outline

TEnvelope::TContour::TBoundaryIterator::TBoundaryIterator(const TContour& contour)
    : fContour(&contour), fLimit(OutlineStepLimit(contour.Envelope())) {}

bool TEnvelope::TContour::TBoundaryIterator::Advance() {
  if (fDone) return false;
  const TChainSide start = fContour->Start();
  if (fContour->Envelope() == nullptr || start.chain == nullptr) {
    fDone = true;
    return false;
  }
  if (!fStarted) {
    fStarted = true;
    Report(start.chain, start.side);
    return true;
  }
  TChainSide to;
  if (--fLimit < 0 || !Step({fCurrent, fCurrentSide}, to) || to == start) {
    fDone = true;
    return false;
  }
  Report(to.chain, to.side);
  return true;
}

bool TEnvelope::TContour::TBoundaryIterator::Step(const TChainSide& from, TChainSide& to) const {
  return fContour->Envelope() != nullptr && fContour->Envelope()->StepForward(from, to);
}

void TEnvelope::TContour::Write(ADT::TVectorContourEngine& engine, bool exact) const {
  if (fEnvelope == nullptr || fStart.chain == nullptr) return;
  TBoundaryIterator it(*this);
  TChainSide at;
  bool first = true;
  while (it.Next(at)) {
    TBoundary b;
    if (!b.Set(at.chain)) continue;  // a start that leads no boundary has nothing to write
    if (first) {
      engine.MoveTo(b.FirstPoint(at.side == 1));
      first = false;
    }
    WriteBoundary(b, engine, at.side == 1, false, false, exact);
  }
  engine.EndClose();
}

// ---------------------------------------------------------------------------------------------
// All outlines

TEnvelope::TContourIterator::TContourIterator(const TEnvelope& envelope)
    : fEnvelope(&envelope), fBoundaries(envelope) {}

bool TEnvelope::TContourIterator::Next(TEnvelope::TContour& contour) {
  TChainSide start;
  do {
    if (!fBoundaries.Next(start)) return false;
  } while (fVisited.count(start.chain) != 0);
  // Walk the outline once round, marking the chain of every boundary on it.
  const std::int64_t limit = OutlineStepLimit(fEnvelope);
  TChainSide at = start;
  for (std::int64_t n = 0; n <= limit; ++n) {
    fVisited.insert(at.chain);
    TChainSide to;
    if (!fEnvelope->StepForward(at, to) || to == start) break;
    at = to;
  }
  contour = TEnvelope::TContour(*fEnvelope, start);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The envelope's outlines as a whole

void TEnvelope::Write(ADT::TVectorContourEngine& engine, bool exact) const {
  TContourIterator it(*this);
  TContour contour;
  while (it.Next(contour)) contour.Write(engine, exact);
}

std::vector<std::vector<ADT::TIntPoint>> TEnvelope::Contours() const {
  std::vector<std::vector<ADT::TIntPoint>> out;
  TContourIterator it(*this);
  TContour contour;
  while (it.Next(contour)) {
    std::vector<ADT::TIntPoint> ring;
    TContour::TBoundaryIterator bi(contour);
    TChainSide at;
    while (bi.Next(at)) {
      TBoundary b;
      if (!b.Set(at.chain)) continue;
      std::vector<ADT::TIntPoint> pts = b.Points();
      if (at.side == 0) std::reverse(pts.begin(), pts.end());
      // Each boundary ends where the next begins: its last vertex comes with the next one.
      if (!pts.empty()) pts.pop_back();
      ring.insert(ring.end(), pts.begin(), pts.end());
    }
    out.push_back(std::move(ring));
  }
  return out;
}

}  // namespace GeoMapper::Query
