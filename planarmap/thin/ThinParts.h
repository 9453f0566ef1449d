// Thin-part removal on a finished map: regions (or pieces of regions) narrower than a
// tolerance u take a neighbour's fill and the chains between them and that neighbour go.
//
// A region is examined with a work stack of its pieces: a piece of area at most u^2 is thin; a
// convex piece without holes is thin when 4u exceeds its perimeter L or L u >= 4A (a strip of
// width at most u); any other piece is searched for a neck, a pair of boundary points closer
// than u joined by a segment through the piece, and cut there (the pieces go on the stack). In
// mode 1 every thin piece of a region takes the one fill chosen for the region; in any other
// mode each takes the neighbour fill that borders it most.
#pragma once

#include "graph/Records.h"

#include <ADT/Array.h>
#include <ADT/RatPoint.h>

#include <cstdint>
#include <vector>

namespace GeoMapper {

// A neighbour fill with the length of boundary it shares and the integer box of those chains.
struct TFillWeight {
  const TFill* fill = nullptr;
  double weight = 0;
  std::int64_t box[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax
};
using TFillWeightArray = ADT::TDynArray<TFillWeight>;

// The neighbour fill (not the region's own, not across frame chains) that borders a closed
// outer contour's region most, when its chains reach within ceil(u) of every side of the
// region's box; else none.
const TFill* DominantNeighbourFill(const TRatContour* region, double u);
// The neighbour fill that shares the most boundary with the region, wherever it lies.
const TFill* LongestNeighbourFill(const TRatContour* region);
// The fill the thin parts of a closed outer contour without holes should take: of the runs of
// its boundary along one input path (at most four), the longer pair of opposite runs, then the
// longer run of the two, its dominant fill when the others along it total at most u; else none.
const TFill* ThinPartFill(const TRatContour* region, double u);
// Gives the region fill f, records the gap width ceil(w) (w >= 0) on its boundary sides and
// removes the chains that then separate equal fills (appended to `freed` when given, else
// destroyed). Whether a chain was removed.
bool MergeRegionIntoFill(TRatGraph& graph, TRatContour* region, const TFill* f, double w,
                         std::vector<TRatCutChain*>* freed);

// Two points of a piece's boundary closer than u, joined through the piece: a vertex and a
// point on a segment (the nearest point of that segment). Pairs in `rejected` are skipped.
struct TNeck {
  ADT::TRatPoint a;
  ADT::TRatPoint b;
};
bool FindNeck(const TRatContour* piece, double u, const std::vector<TNeck>& rejected, TNeck& out,
              bool integerOnly = false);
// Splits a chain at an exact point strictly inside its segment from vertex k to vertex k + 1
// (or at input point k itself): the lower piece is a new chain, the upper one stays in the
// record. The new lower piece.
TRatCutChain* SplitAt(TRatGraph& graph, TRatCutChain* chain, int k, const TExactPoint& x);
// Cuts the piece along the straight segment between two points of its boundary (splitting the
// chains they lie inside); the new outer contours go to `pieces`. False, changing nothing, when
// the segment does not run through the piece.
bool CutNeck(TRatGraph& graph, TRatContour* piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b,
             std::vector<TRatContour*>& pieces);

struct TThinPartOptions {
  double tolerance = 0;  // u, in input units; nothing happens unless u > 0
  std::int32_t mode = 1;
  bool integerOnly = false;  // necks end at integer points only (the integer map)
};
// Examines one region (its closed outer contour); whether a thin part got a new fill.
bool RemoveThinParts(TRatGraph& graph, TRatContour* region, const TThinPartOptions& options,
                     std::vector<TRatCutChain*>* freed);
// Every region of the map, then the clean-up.
void RemoveThinParts(TRatGraph& graph, const TThinPartOptions& options);

}  // namespace GeoMapper
