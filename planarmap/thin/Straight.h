// Straight cuts of the exact map: a new chain of two exact points and no input points between
// two boundary vertices, linked into the boundary cycles at both ends, with the contour records
// repaired (a chain across one face splits it in two; a chain between two cycles joins them),
// and the test whether such a segment runs through a region's interior.
#pragma once

#include "graph/Positions.h"
#include "graph/Records.h"

#include <ADT/RatPoint.h>

namespace GeoMapper {

// Inserts the straight chain from a to b. Each attachment side is the side whose next link the
// new chain takes over, at the vertex where that side ends (its head vertex must be the point);
// a null chain leaves that end free (the chain hangs from the other end). The output positions
// are those of the new chain's segment directed away from a and from b. Null when neither side
// is given or the sides cannot take the chain (no next link, no contour, two regions).
TRatCutChain* NewStraightChain(TRatGraph& graph, const ADT::TRatPoint& a, const ADT::TRatPoint& b,
                               TChainSideRef attachA, TChainSideRef attachB, TChainPosition* outA,
                               TChainPosition* outB);
// Links a new chain (no links yet) after the given sides and repairs the contours; false,
// changing nothing, when a given side has no next link or no contour, or when the two sides
// belong to different regions.
bool InsertChain(TRatGraph& graph, TRatCutChain* chain, TChainSideRef atStart, TChainSideRef atEnd);
// Splits a chain at input point k, or at an exact point x strictly inside its segment from
// vertex k to vertex k + 1 (x equal to input point k or k + 1 splits at that input point): the
// lower piece is a new chain, the upper one stays in the record. The new lower piece.
TRatCutChain* SplitAt(TRatGraph& graph, TRatCutChain* chain, int k, const TExactPoint& x);
// The attachment side for an endpoint on a chain: the vertex `index` (no x), or the exact point x
// inside the segment from vertex `index` to `index + 1`, reached in `direction` (1: along side
// 1). At the chain's first or last vertex the side arriving there; strictly inside, the chain is
// split and the side of the piece that ends there. Whether it split.
bool AttachSide(TRatGraph& graph, TRatCutChain* chain, int direction, int index, const TExactPoint* x,
                TChainSideRef& out);
// One end of a straight cut: the boundary segment it starts from (its tail vertex is the end, or
// the exact point x inside it when given); no position leaves that end free.
struct TCutEnd {
  bool hasPosition = false;
  TChainPosition position;
  const TExactPoint* x = nullptr;
};
// Inserts the straight chain from a to b at the two ends, splitting the chains they lie inside
// (the end on the higher part of a shared chain first, so the other end's vertex numbers stay
// good); the output positions as with NewStraightChain. Null when neither end has a position or
// a tail vertex needed for the order cannot be read.
TRatCutChain* ConnectPoints(TRatGraph& graph, const ADT::TRatPoint& a, const ADT::TRatPoint& b, const TCutEnd& endA,
                            const TCutEnd& endB, TChainPosition* outA, TChainPosition* outB);
// Whether a new, unlinked chain can be linked after the given sides (either may be left free):
// each given side has a next link and a contour, both lie on one region's outer boundary or
// its holes, the chain's end vertices are where those sides end, the chain leaves each end into
// the angle between the boundary chains there, and it crosses no chain of the region (touching
// only the four chains at its ends, at its end vertices).
bool CanInsertChain(const TRatCutChain* chain, TChainSideRef atStart, TChainSideRef atEnd);
// +1 when the cycle through (chain, s) turns counter-clockwise at its lowest vertex, -1
// otherwise (a cycle without area included); 0 when the turn cannot be read (no lowest chain,
// or it or its next chain unfinished).
int CycleOrientation(const TRatCutChain* chain, int s);
// Two points of the region's boundary (its outer contour and holes) can be joined by a straight
// chain inside it: each of a and b is a corner whose angle into the region holds the other end
// (once only: a pinch point is refused), or lies inside a boundary segment with the other end to
// its left; no other segment meets a-b. A point off the boundary gives false.
bool CanConnectStraight(const TRatContour* region, const ADT::TRatPoint& a, const ADT::TRatPoint& b);

}  // namespace GeoMapper
