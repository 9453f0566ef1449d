// Reading a built map in bulk: iterators over its regions, its fills and a fill's elements;
// writers of boundaries, contours, regions, envelopes and the outline of a selection to a
// contour engine; box trees of boundaries and regions for repeated spatial queries.
#pragma once

#include "query/Envelopes.h"
#include "query/Queries.h"
#include "query/Selectors.h"

#include <ADT/BoxTree.h>
#include <ADT/ContourEngine.h>

#include <cstdint>
#include <vector>

namespace GeoMapper {

class TFill;
class TFillPool;
class TGraph;
namespace Input {
class TElement;
}

namespace Query {

// The regions of a map in pre-order of its region tree (a region before the regions inside
// its holes), optionally with the universe first and only those a selector selects.
class TRegionIterator {
 public:
  TRegionIterator(const TIntGraph& graph, bool includeRoot, const TRegionSelector* selector = nullptr);
  explicit TRegionIterator(const TGraph& graph, bool includeRoot = false, const TRegionSelector* selector = nullptr);
  bool Next(TRegion& region);

 private:
  const TIntContour* fRoot = nullptr;
  const TIntContour* fAt = nullptr;
  const TRegionSelector* fSelector;
  bool fIncludeRoot;
  bool fStarted = false;
  bool fDone = false;
};

// The distinct fills of a graph's fill pool that some region still uses.
class TFillIterator {
 public:
  explicit TFillIterator(const TGraph& graph);
  explicit TFillIterator(TFillPool* pool);
  bool Next(const TFill*& fill);

 private:
  const std::vector<const TFill*>* fList = nullptr;
  std::size_t fAt = 0;
};

// The entries of one fill (a region's own, a hole's from its region), forwards or backwards,
// optionally from a start entry.
class TElementIterator {
 public:
  TElementIterator(const TFill* fill, bool forward);
  TElementIterator(const TFill* fill, bool forward, std::int32_t start);
  TElementIterator(const TIntContour* node, bool forward);
  TElementIterator(const TIntContour* node, bool forward, std::int32_t start);
  // How many entries are still to come.
  std::int32_t Count() const { return fCount; }
  // The next entry's index and element (null for an entry that is no element).
  bool Next(std::int32_t& index, const Input::TElement** element = nullptr);

 private:
  void Begin(const TFill* fill, bool forward, std::int32_t start);
  const TFill* fFill = nullptr;
  std::int32_t fAt = 0;
  std::int32_t fCount = 0;
  bool fForward = true;
};

// One straight segment of a written boundary: from, to, the input segment's id and whether it
// is travelled the input's way.
struct TSegmentStep {
  ADT::TIntPoint from;
  ADT::TIntPoint to;
  std::uint32_t id = 0;
  bool sameDirection = true;
};
// The segments of a run of sides, first to last following the next links; vertices where the
// run goes straight on along one input segment (same id) are no corners and are left out.
std::vector<TSegmentStep> SegmentsOfRun(const TChainSide& first, const TChainSide& last);
// The segments of a closed cycle from a start side, beginning at a corner.
std::vector<TSegmentStep> SegmentsOfCycle(const TChainSide& start);

// Writers to a contour engine. The map's vertices are integer points, so `exact` changes
// nothing in the calls made; it is taken for callers that ask for exact output. Every edge of a
// chain is written as one segment with the id and direction of its own input segment.
//
// One boundary, forwards (its walk) or backwards (from its far end on its other side):
// Start(open) and MoveTo before the first segment when withStart, a SegmentId and LineTo per
// segment, then EndClose (closed) or EndOpen (open or invalid) when withEnd.
void WriteBoundary(const TBoundary& boundary, ADT::TVectorContourEngine& engine, bool forward, bool withStart,
                   bool withEnd, bool exact = false);
// One contour from its start side: Start(false) and MoveTo before the first segment, the
// segments, then always EndClose (only EndClose for the universe's root, which has no parent,
// or a contour without chains).
void WriteContour(const TIntContour& contour, ADT::TVectorContourEngine& engine, bool exact = false);
// A region's outer contour (none for the universe), then its holes in sibling order.
void WriteRegion(const TRegion& region, ADT::TVectorContourEngine& engine, bool exact = false);
// One closed outline of an envelope from an envelope boundary on it (TEnvelope::TContour::Write)
// and every outline (TEnvelope::Write).
void WriteEnvelopeContour(const TEnvelope& envelope, const TChainSide& start, ADT::TVectorContourEngine& engine,
                          bool exact = false);
void WriteEnvelope(const TEnvelope& envelope, ADT::TVectorContourEngine& engine, bool exact = false);
// The start of each closed outline of an envelope, in the order of TEnvelope::TContourIterator.
std::vector<TChainSide> EnvelopeOutlineStarts(const TEnvelope& envelope);

// The outline of the union of the selected regions: for every chain, in chain-list order,
// whose side 1 faces a selected region and side 0 an unselected one, not yet written, the
// closed outline from there (chains with the selection on both sides are stepped over). With
// ids each segment is preceded by its SegmentId; plain mode writes only the vertices (no
// corner left out). `universeSelected`, when given, tells whether the universe is selected.
void WriteSelectionBoundary(const TIntGraph& graph, ADT::TVectorContourEngine& engine, const TRegionSelector& selector,
                            bool* universeSelected, bool withIds);

// Box trees over a map: items are leader chains (boundary trees) or outer contours (region
// trees), each with its box. The trees must not outlive the map nor be queried while it is
// edited.
ADT::TIntBox ToTreeBox(const TBox& box);
void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph);
void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph, const TBox& box);
void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TRegion& region, bool withHoles);
void BuildRegionBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph);
void BuildRegionBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph, const TBox& box);
// An empty region tree, for InsertRegion.
void EmptyRegionBoxTree(ADT::TBoxTree& tree);
// One region with its contour's box (a null region with the empty box); no rebuild. The second
// form inserts it only when its box meets the given box.
void InsertRegion(ADT::TBoxTree& tree, const TRegion& region);
void InsertRegion(ADT::TBoxTree& tree, const TRegion& region, const TBox& box);
// Every item of the source that meets the box, with its box; the target is rebuilt.
void CopyBoxTree(ADT::TBoxTree& tree, ADT::TBoxTree& source, const TBox& box);

// One query of a box tree; ended by End or the destructor.
class TBoxQuery {
 public:
  TBoxQuery(ADT::TBoxTree& tree, const TBox& box);
  ~TBoxQuery() { End(); }
  TBoxQuery(const TBoxQuery&) = delete;
  TBoxQuery& operator=(const TBoxQuery&) = delete;
  void End();
  bool NextBoundary(TBoundary& boundary, TBox* box = nullptr);
  bool NextChain(const TIntCutChain*& chain, TBox* box = nullptr);
  bool NextRegion(TRegion& region, TBox* box = nullptr);

 private:
  ADT::TBoxTreeNode* NextNode(TBox* box);
  ADT::TBoxTree* fTree;
  ADT::TBoxTree::THandle fHandle;
};

// The iterators under their plain names.
using RegionIterator = TRegionIterator;
using FillIterator = TFillIterator;
using ElementIterator = TElementIterator;

// Every boundary contour of the region (its outer boundary, then its holes) into a contour
// engine, each as TContour::Write gives it: Start, MoveTo, SegmentId and LineTo per edge,
// EndClose.
void OutputRegion(const TRegion& region, ADT::TVectorContourEngine& engine, bool exact = false);
// The region's fill (null for none).
inline const TFill* RegionFill(const TRegion& region) { return region.Fill(); }

}  // namespace Query

// A region as the region iteration hands it out.
using TRegionHandle = Query::TRegion;

}  // namespace GeoMapper
