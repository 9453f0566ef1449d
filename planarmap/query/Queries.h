// Queries over a built map (the integer map, or the exact map with its vertices rounded):
// regions, boundaries (maximal runs of chains joined at vertices where exactly two chains
// meet, each named by one chain of the run, its leader), iterators over them, the point
// locator, region selectors and envelopes (the outline of the union of selected regions).
#pragma once

#include "graph/IntGraph.h"

#include <ADT/Point.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace GeoMapper {

class TFill;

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
  friend bool operator==(const TChainSide& a, const TChainSide& b) { return a.chain == b.chain && a.side == b.side; }
};

// A region: its outer contour (the root contour for the universe).
class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TIntContour* contour)
      : fContour(contour != nullptr && contour->IsHole() ? contour->parent : contour) {}
  const TIntContour* Get() const { return fContour; }
  bool IsNull() const { return fContour == nullptr; }
  bool IsUniverse() const {
    return fContour != nullptr && ((fContour->flags & 1u) != 0 || fContour->parent == nullptr);
  }
  const TFill* Fill() const { return fContour != nullptr ? fContour->fill : nullptr; }
  // Parent links up to the universe (0 for the universe).
  std::int32_t Depth() const;
  // The outer contour (none for the universe) and its holes.
  std::int32_t ContourCount() const;
  std::int32_t VertexCount() const;
  TBox Box() const;
  // Inside the region's outer boundary and outside its holes (points on a boundary count as
  // inside).
  bool Contains(const ADT::TIntPoint& p) const;
  friend bool operator==(const TRegion& a, const TRegion& b) { return a.fContour == b.fContour; }

 private:
  const TIntContour* fContour = nullptr;
};

// The region of a chain side (its contour, a hole taken to the region it lies in).
TRegion RegionOf(const TChainSide& s);
// The vertices of a contour's cycle from its start side.
std::vector<ADT::TIntPoint> ContourRing(const TIntContour& contour);

// A boundary: the run of chains from first to last along the walk of the leader's side 1.
class TBoundary {
 public:
  TBoundary() = default;
  // False (the boundary unchanged) when the chain is null or not the leader of its run.
  bool Set(const TIntCutChain* chain);
  bool IsValid() const { return fValid; }
  const TIntCutChain* Chain() const { return fValid ? fLeader : nullptr; }
  TChainSide First() const { return fFirst; }
  TChainSide Last() const { return fLast; }
  bool IsClosed() const { return fClosed; }
  // The region along the walk (the side walked) or on the other side.
  TRegion Region(bool alongWalk) const;
  const TFill* Fill(bool alongWalk) const { return Region(alongWalk).Fill(); }
  // The vertices along the walk, first to last (a closed run repeats its first vertex).
  std::vector<ADT::TIntPoint> Points() const;
  TBox Box() const;
  double Length() const;
  double SquaredDistance(const ADT::TIntPoint& p) const;

 private:
  const TIntCutChain* fLeader = nullptr;
  TChainSide fFirst;
  TChainSide fLast;
  bool fClosed = false;
  bool fValid = false;
};

// The leader test, with its verdict cached in the chain's flag bits 5-6 (1 leader, 2 not):
// the leader of an open run is its first chain along the walk of side 1 of any of its chains
// (ends at vertices where other than two chains meet), of a closed run the chain of lowest
// address. The first and last sides of the run when asked for.
bool IsBoundaryLeader(const TIntCutChain* chain, TChainSide* first = nullptr, TChainSide* last = nullptr,
                      bool* closed = nullptr);
// Two chains meet at the end of side s, and no other.
bool EndsAtTwoChainVertex(const TChainSide& s);

// Every boundary of a graph, in chain-list order of the leaders.
class TBoundaryIterator {
 public:
  explicit TBoundaryIterator(const TIntGraph& graph) : fNext(graph.Chains().Head()) {}
  bool Next(TBoundary& b);

 private:
  const TIntCutChain* fNext;
};

// The boundaries around a region: along its outer contour, then along each hole; each with
// the side number facing the region.
class TRegionBoundaryIterator {
 public:
  explicit TRegionBoundaryIterator(const TRegion& region);
  bool Next(TBoundary& b, int* sideFacing = nullptr);

 private:
  std::vector<const TIntContour*> fContours;
  std::size_t fContour = 0;
  TChainSide fAt;
  bool fStarted = false;
  std::vector<const TIntCutChain*> fSeen;
};

// Which region holds a point, and which of its boundaries lies nearest. Exact: crossings are
// compared as rationals in 128-bit integers.
class TPointLocator {
 public:
  explicit TPointLocator(const TIntGraph& graph) : fGraph(graph) {}
  virtual ~TPointLocator() = default;
  // The region of p: the one right of the nearest chain strictly left of p on p's row (a point
  // on a boundary belongs to the region on the left of it); the universe when none is there.
  virtual TRegion Locate(const ADT::TIntPoint& p) const;
  // The boundary of p's region nearest to p (invalid, distance +infinity, when the region has
  // none), with the squared distance.
  virtual bool Nearest(const ADT::TIntPoint& p, TBoundary& boundary, double& squaredDistance) const;

 private:
  const TIntGraph& fGraph;
};

// The test of a region's fill against the fill of the region around it (island removal).
class TFillPairSelector {
 public:
  virtual ~TFillPairSelector() = default;
  virtual bool Accepts(const TFill* regionFill, const TFill* aroundFill) const = 0;
};

// Choice of regions for envelopes.
class TRegionSelector {
 public:
  virtual ~TRegionSelector() = default;
  virtual bool Select(const TRegion& region) const = 0;
};
// Regions whose fill is one of a set.
class TFillSelector : public TRegionSelector {
 public:
  explicit TFillSelector(std::vector<const TFill*> fills) : fFills(std::move(fills)) {}
  bool Select(const TRegion& region) const override;

 private:
  std::vector<const TFill*> fFills;
};

// The outline of the union of the selected regions: sides facing a selected region whose
// other side's region is not selected, joined into closed contours (counter-clockwise around
// the selection, clockwise around holes in it).
class TEnvelope {
 public:
  TEnvelope(const TIntGraph& graph, const TRegionSelector& selector) : fGraph(graph), fSelector(selector) {}
  bool IsEnvelopeSide(const TChainSide& s) const;
  // The next envelope side along the outline after s (turning around the end vertex across
  // chains that have the selection on both sides).
  TChainSide StepForward(const TChainSide& s) const;
  bool IsUniverseSelected() const { return fSelector.Select(TRegion(fGraph.Root())); }
  const TIntGraph& Graph() const { return fGraph; }
  // Every closed contour of the outline, each once, as its vertex ring.
  std::vector<std::vector<ADT::TIntPoint>> Contours() const;

 private:
  const TIntGraph& fGraph;
  const TRegionSelector& fSelector;
};

}  // namespace Query
}  // namespace GeoMapper
