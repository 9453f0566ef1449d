// Queries over a built map (the integer map, or the exact map with its vertices rounded):
// regions, boundaries (maximal runs of chains joined at vertices where exactly two chains
// meet, each named by one chain of the run, its leader), iterators over them, the point
// locator, region selectors and envelopes (the outline of the union of selected regions).
#pragma once

#include "graph/IntGraph.h"

#include <ADT/Point.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ADT {
class TBoxTree;
class TVectorContourEngine;
}  // namespace ADT

namespace GeoMapper {

class TFill;
class TGraph;
struct TContourSideWalk;
class TRegionBoundaryWalk;

namespace Query {

// A box (min x, max x, min y, max y), closed; the empty box has min > max.
struct TBox {
  std::int32_t minX = std::numeric_limits<std::int32_t>::max();
  std::int32_t maxX = std::numeric_limits<std::int32_t>::min();
  std::int32_t minY = std::numeric_limits<std::int32_t>::max();
  std::int32_t maxY = std::numeric_limits<std::int32_t>::min();
  bool IsEmpty() const { return minX > maxX; }
  void Add(const ADT::TIntPoint& p);
};

// One side of a chain: the face on the left of its direction of travel (side 1 from the
// chain's first vertex to its last, side 0 back).
struct TChainSide {
  const TIntCutChain* chain = nullptr;
  int side = 1;
  ADT::TIntPoint From() const;
  ADT::TIntPoint To() const;
  // Appends From and the chain's inner vertices in travel order (everything up to To).
  void AppendUpToTo(std::vector<ADT::TIntPoint>& points) const;
  // The side that follows this one around its face.
  TChainSide Next() const { return {chain->side[side].next, chain->NextSide(side)}; }
  TChainSide Prev() const { return {chain->side[side].prev, chain->PrevSide(side)}; }
  TChainSide Twin() const { return {chain, 1 - side}; }
  // The next (previous) boundary along the same cycle: the following (preceding) sides up to
  // the first whose chain leads its boundary. False when that is this side again (the cycle
  // holds one boundary) or a link is missing.
  bool StepNext(TChainSide& to) const;
  bool StepPrevious(TChainSide& to) const;
  // This side moved `count` boundaries forward (count >= 0) or -count backward.
  TChainSide Offset(std::int32_t count) const;
  friend bool operator==(const TChainSide& a, const TChainSide& b) { return a.chain == b.chain && a.side == b.side; }
};

class TRegionBoundaryIterator;
class TContourBoundaryIterator;

// A region: its outer contour (the root contour for the universe).
class TRegion {
 public:
  // A contour of a region (query/Regions.h), the region's contours in order and the elements
  // of its fill.
  class TContour;
  class TContourIterator;
  class TFillElementIterator;
  // The boundaries around the region (TRegionBoundaryIterator below).
  using TBoundaryIterator = TRegionBoundaryIterator;

  TRegion() = default;
  // The graph's universe (its root contour).
  static TRegion Universe(const TIntGraph& graph) { return TRegion(graph.Root()); }
  // The universe of the map a graph object hands out (null when it holds none).
  static TRegion Universe(const TGraph& graph);
  explicit TRegion(const TIntContour* contour)
      : fContour(contour != nullptr && contour->IsHole() ? contour->parent : contour) {}
  const TIntContour* Get() const { return fContour; }
  bool IsNull() const { return fContour == nullptr; }
  // The region of the contour (a hole taken to its region); true when a contour was given.
  bool Assign(const TIntContour* contour) {
    *this = TRegion(contour);
    return contour != nullptr;
  }
  // The handle as an optional contour: false for a null handle, else set and the contour.
  struct TOptional {
    bool set = false;
    const TIntContour* contour = nullptr;
  };
  bool ToOptional(TOptional& out) const {
    if (fContour == nullptr) return false;
    out.set = true;
    out.contour = fContour;
    return true;
  }
  bool IsUniverse() const {
    return fContour != nullptr && ((fContour->flags & 1u) != 0 || fContour->parent == nullptr);
  }
  const TFill* Fill() const { return fContour != nullptr ? fContour->fill : nullptr; }
  // The fill's number of entries and its number in the pool (0 and -1 without a fill).
  std::int32_t FillComponentCount() const;
  std::int32_t FillNumber() const;
  // Parent links up to the universe (0 for the universe).
  std::int32_t Depth() const;
  // The outer contour (none for the universe) and its holes.
  std::int32_t ContourCount() const;
  // The vertices of those contours, each closed contour's first vertex counted again at its end.
  std::int32_t VertexCount() const;
  TBox Box() const;
  // Strictly inside the region's outer contour and not strictly inside any hole: a point on the
  // outer contour is not contained, one on a hole's contour is. The universe has no outer
  // contour: it contains every point outside (or on) its holes, as the point locator finds.
  bool Contains(const ADT::TIntPoint& p) const;
  // The boundaries around the region (its outer contour's, then its holes').
  std::int32_t BoundaryCount() const;
  // Whether the region meets a closed box: one of its boundaries meets it, or the box's lower
  // left corner lies in the region.
  bool MeetsBox(const TBox& box) const;
  // The region's contours to a contour engine, in the order of TContourIterator, each with
  // TContour::Write (the universe: its holes only).
  void Write(ADT::TVectorContourEngine& engine, bool exact = false) const;
  // A box tree of the region's boundaries: its outer contour's, and its holes' when withHoles
  // (Query::BuildBoundaryBoxTree, query/Walks.h).
  static void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TRegion& region, bool withHoles);
  friend bool operator==(const TRegion& a, const TRegion& b) { return a.fContour == b.fContour; }

 private:
  const TIntContour* fContour = nullptr;
};

// The region of a chain side (its contour, a hole taken to the region it lies in).
TRegion RegionOf(const TChainSide& s);
// The vertices of a contour's cycle from its start side.
std::vector<ADT::TIntPoint> ContourRing(const TIntContour& contour);

// A boundary: the run of chains from first to last along the walk of the leader's side 1.
// A value naming chains of the graph; it owns nothing.
class TBoundary {
 public:
  TBoundary() = default;
  // The boundary led by the chain (invalid when the chain does not lead one).
  explicit TBoundary(const TIntCutChain* chain);
  // False (the boundary unchanged) when the chain is null or not the leader of its run.
  bool Set(const TIntCutChain* chain);
  bool IsValid() const { return fValid; }
  const TIntCutChain* Chain() const { return fValid ? fLeader : nullptr; }
  TChainSide First() const { return fFirst; }
  TChainSide Last() const { return fLast; }
  bool IsClosed() const { return fClosed; }
  // The region along the walk (the side walked) or on the other side.
  TRegion Region(bool alongWalk) const;
  // The same region as a handle (null for an invalid boundary).
  TRegion RegionHandle(bool alongWalk) const { return Region(alongWalk); }
  // Both regions: along the walk, then the other side.
  void Regions(TRegion& alongWalk, TRegion& opposite) const {
    alongWalk = Region(true);
    opposite = Region(false);
  }
  const TFill* Fill(bool alongWalk) const { return Region(alongWalk).Fill(); }
  // The largest gap width of the run's sides on the walked cycle, and of its other sides.
  std::uint16_t GapAlong() const { return fGapAlong; }
  std::uint16_t GapOpposite() const { return fGapOpposite; }
  // The vertices along the walk, first to last (a closed run repeats its first vertex).
  std::vector<ADT::TIntPoint> Points() const;
  std::int32_t VertexCount() const { return static_cast<std::int32_t>(Points().size()); }
  // The first vertex walking forwards, or backwards from the far end; (0, 0) when invalid.
  ADT::TIntPoint FirstPoint(bool forward) const;
  TBox Box() const;
  // The box through a cache keyed by the leader (the caller owns the cache and must drop it
  // when the map changes).
  TBox CachedBox(std::unordered_map<const TIntCutChain*, TBox>& cache) const;
  // Whether a segment of the boundary meets the closed box (exact).
  bool MeetsBox(const TBox& box) const;
  // The boundary that follows this one around the vertex at its end (atEnd) or start, on the
  // side walked from there; the one before it likewise. False for a closed boundary.
  bool NextNeighbour(bool atEnd, TBoundary& out, int& side) const;
  bool PreviousNeighbour(bool atStart, TBoundary& out, int& side) const;
  // The same, on the side of the given region: false when the region is on neither side.
  bool NextNeighbour(const TRegion& region, TBoundary& out, int& side) const;
  bool PreviousNeighbour(const TRegion& region, TBoundary& out, int& side) const;
  // The same with the region named by its contour.
  bool NextNeighbour(const TIntContour* region, TBoundary& out, int& side) const {
    return NextNeighbour(TRegion(region), out, side);
  }
  bool PreviousNeighbour(const TIntContour* region, TBoundary& out, int& side) const {
    return PreviousNeighbour(TRegion(region), out, side);
  }
  double Length() const;
  double SquaredDistance(const ADT::TIntPoint& p) const;
  // The boundary to a contour engine (WriteBoundary, query/Walks.h).
  void Write(ADT::TVectorContourEngine& engine, bool forward, bool withStart, bool withEnd, bool exact = false) const;
  // Two boundaries are the same when they have the same leader.
  friend bool operator==(const TBoundary& a, const TBoundary& b) { return a.fLeader == b.fLeader; }

 private:
  TChainSide fFirst;
  TChainSide fLast;
  const TIntCutChain* fLeader = nullptr;
  bool fClosed = false;
  bool fValid = false;
  std::uint16_t fGapAlong = 0;
  std::uint16_t fGapOpposite = 0;
};

// The leader test, with its verdict cached in the chain's flag bits 5-6 (1 leader, 2 not). The
// leader of a run (chains joined at vertices where exactly two chains meet) is its chain with
// the lowest first vertex (y, then x), ties going to the lower second vertex; two chains with
// the same two first vertices both lead. When the chain leads, the outputs (each may be null)
// get the first and last sides of the run along the walk of the chain's side 1, whether the run
// closes on itself, and the largest gap widths of the run's sides on the walked cycle and of
// its other sides.
bool IsBoundaryLeader(const TIntCutChain* chain, TChainSide* first = nullptr, TChainSide* last = nullptr,
                      bool* closed = nullptr, std::uint16_t* gapAlong = nullptr, std::uint16_t* gapOpposite = nullptr);
// Two chains meet at the end of side s, and no other.
bool EndsAtTwoChainVertex(const TChainSide& s);

// The boundaries that meet at the end (atEnd) or start vertex of a boundary, in turning order
// (turn 1 along the next links, 0 along the previous ones), ending with the boundary itself;
// the first `skip` positions are passed over and the last `trim` left out. Empty for a closed
// boundary.
class TVertexFanIterator {
 public:
  TVertexFanIterator(const TBoundary& boundary, bool atEnd, int turn, std::int32_t skip = 0, std::int32_t trim = 0);
  bool Next(TBoundary& boundary, int& side);

 private:
  TChainSide Turn(const TChainSide& s, int turn) const;
  TChainSide fStart;
  TChainSide fAt;
  int fTurn = 1;
};

class TFillPairSelector;

// The common base of the boundary iterators, so that a consumer can take any of them: Advance
// moves to the next boundary (the base has none) and the Next forms call it, then give the
// boundary's leader chain and the side number the iterator reports it with. Single-pass.
class TBoundaryIteratorBase {
 public:
  TBoundaryIteratorBase() = default;
  virtual ~TBoundaryIteratorBase() = default;
  // The next boundary along the same boundary cycle after `from` (TChainSide::StepNext): true
  // when the position changed.
  virtual bool Step(const TChainSide& from, TChainSide& to) const { return from.StepNext(to); }
  virtual bool Advance() { return false; }
  bool Next(TChainSide& side);
  // Either output may be null.
  bool Next(const TIntCutChain** chain, int* side);
  // The boundary led by the current chain.
  bool Next(TBoundary& boundary, int* side = nullptr);

 protected:
  TBoundaryIteratorBase(const TBoundaryIteratorBase&) = default;
  TBoundaryIteratorBase& operator=(const TBoundaryIteratorBase&) = default;
  // Reports the chain with the side number.
  void Report(const TIntCutChain* chain, int side) {
    fCurrent = chain;
    fCurrentSide = static_cast<std::uint8_t>(side);
  }

  const TIntCutChain* fCurrent = nullptr;
  std::uint8_t fCurrentSide = 1;
};

// Every boundary of a graph, in chain-list order of the leaders, with side 1. With a fill-pair
// selector, only the boundaries it accepts: with side 1 when it accepts (fill of side 1, fill of
// side 0), else with side 0 when it accepts the reverse pair. A null graph has none.
class TBoundaryIterator : public TBoundaryIteratorBase {
 public:
  explicit TBoundaryIterator(const TIntGraph& graph, const TFillPairSelector* selector = nullptr)
      : TBoundaryIterator(&graph, selector) {}
  explicit TBoundaryIterator(const TIntGraph* graph, const TFillPairSelector* selector = nullptr)
      : fNext(graph != nullptr ? graph->Chains().Head() : nullptr), fSelector(selector), fGraph(graph) {}
  // The boundaries of the map a graph object hands out (none when it holds none).
  explicit TBoundaryIterator(const TGraph& graph, const TFillPairSelector* selector = nullptr);
  bool Advance() override;
  using TBoundaryIteratorBase::Next;

 private:
  const TIntCutChain* fNext;
  const TFillPairSelector* fSelector;
  const TIntGraph* fGraph;
};

// The common base of the iterators over the boundaries of one contour.
class TContourBoundaryIteratorBase : public TBoundaryIteratorBase {
 protected:
  TContourBoundaryIteratorBase() = default;
};

// The boundaries along one contour's cycle from its start side, each once at its leader, with
// the side by which the cycle passes it; an open contour (kind 1 or 2) runs from its start
// chain to a missing link.
class TContourBoundaryIterator : public TContourBoundaryIteratorBase {
 public:
  explicit TContourBoundaryIterator(const TIntContour* contour);
  ~TContourBoundaryIterator() override;
  TContourBoundaryIterator(TContourBoundaryIterator&&) noexcept;
  TContourBoundaryIterator& operator=(TContourBoundaryIterator&&) noexcept;
  bool Advance() override;
  using TBoundaryIteratorBase::Next;

 private:
  std::unique_ptr<TContourSideWalk> fWalk;
  std::int64_t fLimit = 0;
};

// The boundaries around a region: along its outer contour, then along each hole in sibling
// order (the universe: its holes); each at its leader with the side number facing the region.
// A boundary with the region on both sides comes once for each side.
class TRegionBoundaryIterator : public TBoundaryIteratorBase {
 public:
  explicit TRegionBoundaryIterator(const TRegion& region);
  explicit TRegionBoundaryIterator(const TRegion* region);
  ~TRegionBoundaryIterator() override;
  TRegionBoundaryIterator(TRegionBoundaryIterator&&) noexcept;
  TRegionBoundaryIterator& operator=(TRegionBoundaryIterator&&) noexcept;
  bool Advance() override;
  using TBoundaryIteratorBase::Next;

 private:
  std::unique_ptr<TRegionBoundaryWalk> fWalk;
  std::int64_t fLimit = 0;
};

// Which region holds a point, and which of its boundaries lies nearest. Exact: crossings are
// compared as rationals in 128-bit integers.
class TPointLocator {
 public:
  explicit TPointLocator(const TIntGraph& graph) : fGraph(&graph) {}
  // Over the map a graph object hands out (TGraph::Map); without one every point gets the
  // null region and no boundary.
  explicit TPointLocator(const TGraph& graph);
  virtual ~TPointLocator() = default;
  // The boundary of p's region nearest to p (invalid, distance +infinity, when the region has
  // none), with the squared distance.
  virtual bool Nearest(const ADT::TIntPoint& p, TBoundary& boundary, double& squaredDistance) const;
  // The region of p: the one right of the nearest chain strictly left of p on p's row (a point
  // on a boundary belongs to the region on the left of it); the universe when none is there.
  virtual TRegion Locate(const ADT::TIntPoint& p) const;

 private:
  const TIntGraph* fGraph;
};

// The test of a region's fill against the fill of the region around it (island removal).
class TFillPairSelector {
 public:
  virtual ~TFillPairSelector() = default;
  virtual bool Accepts(const TFill* regionFill, const TFill* aroundFill) const = 0;
};

class TEnvelope;
class TEnvelopeBoundaryIterator;

// Choice of regions for envelopes. The fill selectors are in query/Selectors.h.
class TRegionSelector {
 public:
  virtual ~TRegionSelector() = default;
  virtual bool Select(const TRegion& region) const = 0;
  // A region of the envelope to start from, given the envelope and the first chain of the
  // chain list; none by default.
  virtual const TRegion* HintRegion(const TEnvelope& /*envelope*/, const TIntCutChain* /*first*/) const {
    return nullptr;
  }
  // The regions worth asking, in order; none (ask every region) by default.
  virtual const std::vector<TRegion>* CandidateRegions() const { return nullptr; }
};

// The outline of the union of the selected regions: sides facing a selected region whose
// other side's region is not selected, joined into closed contours (counter-clockwise around
// the selection, clockwise around holes in it).
class TEnvelope {
 public:
  // One closed outline, named by an envelope boundary on it (query/Envelopes.h).
  class TContour;
  // Every closed outline, each once (query/Envelopes.h).
  class TContourIterator;
  using TBoundaryIterator = TEnvelopeBoundaryIterator;

  // A value: it refers to the graph and the selector, which must outlive it.
  TEnvelope(const TIntGraph& graph, const TRegionSelector& selector) : fGraph(&graph), fSelector(&selector) {}
  bool IsEnvelopeSide(const TChainSide& s) const;
  // The next envelope side along the outline after s (turning around the end vertex across
  // chains that have the selection on both sides).
  TChainSide StepForward(const TChainSide& s) const;
  // The envelope side before s along the outline (turning around its start vertex).
  TChainSide StepBackward(const TChainSide& s) const;
  // From boundary to boundary along the outline: the next (previous) envelope side whose chain
  // leads its boundary. False when the step comes back to `from`.
  bool StepForward(const TChainSide& from, TChainSide& to) const;
  bool StepBackward(const TChainSide& from, TChainSide& to) const;
  // The selected region on the envelope side of the first envelope boundary; null when the
  // envelope has none.
  TRegion FirstRegion() const;
  const TRegionSelector& Selector() const { return *fSelector; }
  bool IsUniverseSelected() const { return fSelector->Select(TRegion(fGraph->Root())); }
  const TIntGraph& Graph() const { return *fGraph; }
  // Every closed contour of the outline, each once, as its vertex ring (the first vertex not
  // repeated).
  std::vector<std::vector<ADT::TIntPoint>> Contours() const;
  // Every closed outline to a contour engine, each as TContour::Write writes it.
  void Write(ADT::TVectorContourEngine& engine, bool exact = false) const;

 private:
  const TIntGraph* fGraph;
  const TRegionSelector* fSelector;
};

// The boundaries of an envelope, each as the leader side facing the selection: from the
// selector's hint region when it gives one, else from its candidate regions in order, else from
// a scan of the chain list (side 1 before side 0 of each leader). Single pass: Advance (or a
// Next form) until it returns false.
class TEnvelopeBoundaryIterator : public TBoundaryIteratorBase {
 public:
  explicit TEnvelopeBoundaryIterator(const TEnvelope& envelope);
  // Moves to the next envelope boundary; false at the end.
  bool Advance() override;
  // The next envelope boundary along the outline (TEnvelope::StepForward).
  bool Step(const TChainSide& from, TChainSide& to) const override;
  using TBoundaryIteratorBase::Next;
  const TIntCutChain* CurrentChain() const { return fCurrent; }
  int CurrentSide() const { return fCurrentSide; }

 private:
  const TEnvelope& fEnvelope;
  const TIntCutChain* fNext = nullptr;
  const std::vector<TRegion>* fCandidates = nullptr;
  std::size_t fCandidate = 0;
  bool fRegionMode = false;
  TRegionBoundaryIterator fRegion{TRegion()};
};

}  // namespace Query
}  // namespace GeoMapper
