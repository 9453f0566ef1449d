// The closed outlines of an envelope (the union of the regions a region selector accepts): one
// outline named by an envelope boundary on it, the walk of its boundaries, and the enumeration
// of all outlines, each once. The envelope itself and its boundary iterator are in
// query/Queries.h. Outlines refer to the envelope, which refers to the graph and the selector:
// all three must outlive them, and the graph must not change while they are walked.
#pragma once

#include "query/Queries.h"

#include <cstdint>
#include <set>

namespace ADT {
class TVectorContourEngine;
}

namespace GeoMapper::Query {

class TEnvelope::TContour {
 public:
  class TBoundaryIterator;

  // No envelope, no chain, side 1.
  TContour() = default;
  TContour(const TEnvelope& envelope, const TChainSide& start) : fEnvelope(&envelope), fStart(start) {}
  TContour(const TEnvelope& envelope, const TIntCutChain* chain, int side)
      : fEnvelope(&envelope), fStart{chain, side} {}
  // Starts at the boundary's leader chain.
  TContour(const TEnvelope& envelope, const TBoundary& boundary, int side)
      : fEnvelope(&envelope), fStart{boundary.Chain(), side} {}

  const TEnvelope* Envelope() const { return fEnvelope; }
  TChainSide Start() const { return fStart; }

  // The outline to a contour engine: MoveTo the first vertex of the start boundary, then every
  // boundary of the outline in its order, each written in the direction the outline passes it
  // without Start or End calls, then EndClose. No Start call is made. A contour without an
  // envelope or start chain makes no call.
  void Write(ADT::TVectorContourEngine& engine, bool exact = false) const;

 private:
  const TEnvelope* fEnvelope = nullptr;
  TChainSide fStart{nullptr, 1};
};

// The boundaries of one outline from its start: the start position first, then each envelope
// boundary that TEnvelope::StepForward reaches, until the step fails or comes back to the start.
class TEnvelope::TContour::TBoundaryIterator : public TContourBoundaryIteratorBase {
 public:
  explicit TBoundaryIterator(const TContour& contour);
  bool Advance() override;
  bool Step(const TChainSide& from, TChainSide& to) const override;
  using TBoundaryIteratorBase::Next;
  const TIntCutChain* CurrentChain() const { return fCurrent; }
  int CurrentSide() const { return fCurrentSide; }

 private:
  const TContour* fContour;
  bool fStarted = false;
  bool fDone = false;
  std::int64_t fLimit = 0;
};

// Every closed outline of an envelope, each once: the envelope's boundaries are taken in the
// order of its boundary iterator, and one whose chain an earlier outline passed is skipped.
class TEnvelope::TContourIterator {
 public:
  explicit TContourIterator(const TEnvelope& envelope);
  bool Next(TEnvelope::TContour& contour);

 private:
  const TEnvelope* fEnvelope;
  std::set<const TIntCutChain*> fVisited;
  TEnvelopeBoundaryIterator fBoundaries;
};

}  // namespace GeoMapper::Query
