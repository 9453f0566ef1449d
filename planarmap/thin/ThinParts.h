// Thin-part removal, region by region as the sweep closes them or on a finished map: regions (or pieces of regions)
// narrower than a tolerance u take a neighbour's fill and the chains between them and that neighbour go.
//
// A region is examined with a work stack of its pieces: a piece of area at most u^2 is thin; a
// convex piece without holes is thin when 4u exceeds its perimeter L or L u >= 4A (a strip of
// width at most u); any other piece is searched for a neck, a pair of boundary points closer
// than u joined by a segment through the piece, and cut there (the pieces go on the stack). In
// mode 1 every thin piece of a region takes the one fill chosen for the region; in any other
// mode each takes the neighbour fill that borders it most, and a thin convex piece is first
// walked as a strip across its box (thin/Strips.h), its pieces each taking the fill along
// their longer side.
#pragma once

#include "graph/Records.h"
#include "thin/Straight.h"
#include "thin/Strips.h"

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
// The neck at the first reflex corner V of the piece's boundary walk whose nearest boundary
// point inside the wedge the corner faces (ahead of the segment arriving at V, behind the one
// leaving it, within trunc(u) + 2 of V) lies within u (squared distance at most u^2 + 0.01).
// Exact but for the final distance check. Unless mode is 1, a pair on one contour must have
// boundary paths both ways that are both at least, or both less than, 20 times its length
// (a notch is no neck). Pairs in `rejected` are skipped; once V has one, a candidate must be
// joined to V through the piece.
bool FindNeckAtCorners(const TRatContour* piece, double u, int mode, const std::vector<TNeck>& rejected, TNeck& out,
                       bool integerOnly = false);
// Whether walking forward along the boundary from the point at p1 (the exact point x1 inside
// its segment, or its tail vertex when x1 is null) to the point at p2 covers at least l. A
// walk that ends (open boundary) or comes back to p1 before reaching p2 compares what it
// covered.
bool IsBoundaryPathLong(const TChainPosition& p1, const TExactPoint* x1, const TChainPosition& p2,
                        const TExactPoint* x2, double l);
// True in mode 1; otherwise whether the boundary paths from 1 to 2 and from 2 to 1 are both at
// least, or both less than, 20 d long (one short and one long: a notch, no neck).
bool HasLongPathsBothWays(const TChainPosition& p1, const TExactPoint* x1, const TChainPosition& p2,
                          const TExactPoint* x2, double d, int mode);
// Cuts the piece along the straight segment between two points of its boundary (splitting the
// chains they lie inside); the new outer contours go to `pieces`. False, changing nothing, when
// the segment does not run through the piece.
bool SplitAtNeck(TRatGraph& graph, TRatContour* piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b,
                 std::vector<TRatContour*>& pieces);
// Gives the pieces of the two walks from a neck their fills: walk 2 runs the other way round,
// so its side A lies along walk 1's side B. L1 (walk 1's A lengths and walk 2's B lengths)
// against L2 (the others): when L1 < L2 walk 1's pieces take their B-side fill and walk 2's
// their A-side fill, otherwise the reverse; the other fill where that one is none or the
// piece's own. Decisions go to `deferred` when given, else each piece merges at once.
void AssignNeckFills(TRatGraph& graph, const TStripPieces& one, const TStripPieces& two,
                     std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed);
// The neck cut: joins a and b (boundary points of the piece) with a straight chain and walks
// the strip on either side of it (thin/Strips.h) while the gap stays below `limit`, starting
// from the neck's length. Where the chain closed one region into a single cycle the second
// walk runs only when the first did not come round to the chain's other side. The parts left
// beyond the walks go onto `stack`. With a `sink` the strip pieces' regions go there; without,
// they take fills as the longer pair of sides decides: L1, walk 1's A sides and walk 2's B
// sides, against L2, the other two; when L1 < L2 walk 1's pieces take their B-side fill and
// walk 2's their A-side fill, otherwise the reverse (decisions appended to `deferred` when
// given, else merged at once with removed chains going to `freed`). When neither walk cut
// anything the chain is removed again and the graph is as before: false, with `piece` set to
// the region's contour (taking the chain out may leave it another contour record).
bool CutNeck(TRatGraph& graph, TRatContour*& piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b, double limit,
             std::vector<TRatContour*>& stack, std::vector<TRatContour*>* sink, std::vector<TPieceFill>* deferred,
             std::vector<TRatCutChain*>* freed);
// The same cut with the boundary segments at a and b given (each with the exact point when it
// lies strictly inside its segment, else the segment leaving the vertex): false when an end has
// no position or the straight chain would leave the piece.
bool CutNeck(TRatGraph& graph, TRatContour*& piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b, double limit,
             const TCutEnd& endA, const TCutEnd& endB, std::vector<TRatContour*>& stack,
             std::vector<TRatContour*>* sink, std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed);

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
// The end of a removal that ran in the sweep, region by region: the universe region, the
// clean-up, and, when the sweep gave anything a new fill, further passes over every region (a
// region whose neighbour was itself thin and went elsewhere after it took that neighbour's fill).
void FinishThinParts(TRatGraph& graph, const TThinPartOptions& options, bool changedInSweep);

}  // namespace GeoMapper
