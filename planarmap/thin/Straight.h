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
// +1 when the cycle through (chain, s) runs counter-clockwise, -1 otherwise (0 when it has no
// area).
int CycleOrientation(const TRatCutChain* chain, int s);
// The open segment a-b lies inside the region (its outer contour and holes): it meets the
// region's boundary only at a and b, and its midpoint lies strictly inside.
bool CanConnectStraight(const TRatContour* region, const ADT::TRatPoint& a, const ADT::TRatPoint& b);

}  // namespace GeoMapper
