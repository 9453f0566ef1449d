// Measures and exact point tests of the regions of the exact map: chain lengths, perimeters,
// areas, convexity, extreme vertices, the point-in-contour test and the hand-over of a face's
// children when a new chain splits it. Lengths and areas are doubles from the exact vertices;
// convexity, containment and the segment tests are exact (big integers).
//
// A region is an outer contour with its holes (its children that are holes). Its boundary is
// walked with the region on the left of travel: each contour's cycle from its start side along
// the next links, every chain's vertices in the direction of its side.
#pragma once

#include "graph/Positions.h"
#include "graph/Records.h"

#include <ADT/RatPoint.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace GeoMapper {

// Every side of a contour's boundary cycle from its start side, until the cycle closes or a
// next link is null (bounded by twice the chain count of the cycle's list plus two).
void ForEachContourSide(const TRatContour* contour, const std::function<void(TRatCutChain*, int)>& visit);
// The sides of the outer contour of a region, then of each of its holes.
void ForEachRegionSide(const TRatContour* region, const std::function<void(TRatCutChain*, int)>& visit);
// The vertices of a chain in the direction of side s (side 1 forwards).
void SideVertices(const TRatCutChain& chain, int s, std::vector<TExactPoint>& out);
// The vertex ring of a contour (each vertex once, the closing vertex not repeated).
std::vector<TExactPoint> ExactContourRing(const TRatContour* contour);
// The head vertex of a side: where a walk along it leaves the chain (last vertex for side 1,
// first for side 0); false when the chain has none there.
bool HeadVertexOf(const TRatCutChain& chain, int s, TExactPoint& out);
bool TailVertexOf(const TRatCutChain& chain, int s, TExactPoint& out);

// Overflow-safe Euclidean distance of two vertices.
double VertexDistance(const TExactPoint& a, const TExactPoint& b);
double ChainLength(const TRatCutChain& chain);
double Perimeter(const TRatContour* region);
// Half the shoelace sum over the region's boundary walk: positive for a counter-clockwise outer
// boundary, holes subtracting.
double Area(const TRatContour* region);
// No turn of the outer boundary is clockwise (collinear turns accepted; holes not looked at).
bool IsConvex(const TRatContour* contour);
// Of an outer contour without holes that is convex: the extreme vertices in the order
// top-right, top-left, left-top, left-bottom, bottom-left, bottom-right, right-bottom,
// right-top, and with `positions` the position of the boundary segment that starts at each.
// False otherwise.
bool ExtremeVertices(const TRatContour* contour, TExactPoint out[8], TChainPosition* positions = nullptr);

// Exact tests on big-integer points.
// (y, then x) order: -1, 0, 1.
int CompareYX(const ADT::TRatPoint& a, const ADT::TRatPoint& b);
// Sign of (p - c) x (q - c): positive when c -> p -> q turns counter-clockwise.
int Orient(const ADT::TRatPoint& c, const ADT::TRatPoint& p, const ADT::TRatPoint& q);
// p lies on the closed segment a-b.
bool OnSegment(const ADT::TRatPoint& a, const ADT::TRatPoint& b, const ADT::TRatPoint& p);
// The closed segments a-b and c-d share at least one point.
bool SegmentsMeet(const ADT::TRatPoint& a, const ADT::TRatPoint& b, const ADT::TRatPoint& c, const ADT::TRatPoint& d);
// The closed segment c-d meets the closed segment a-b at most in a or b (and does not overlap
// it).
bool MeetsOnlyAtEnds(const ADT::TRatPoint& a, const ADT::TRatPoint& b, const ADT::TRatPoint& c,
                     const ADT::TRatPoint& d);

// 1 inside the contour's cycle, -1 outside, 0 on it (exact crossing count of a leftward ray
// under the (y, x) order).
int ContainsPoint(const TRatContour* contour, const ADT::TRatPoint& p);
// Inside the region: inside its outer contour (1) and outside each hole (-1); a point on any
// boundary is not inside.
bool RegionContainsStrictly(const TRatContour* region, const ADT::TRatPoint& p);
// Integer box of a closed contour's vertices, rounded outwards; false for an open contour or
// one without vertices. The box is (xmin, xmax, ymin, ymax).
bool IntegerBox(const TRatContour* contour, std::int32_t box[4]);
// Moves every child of `from` whose first vertex lies inside f (or g) under f (or g); with four
// children or more, the candidates' integer boxes filter the children first.
void DistributeChildren(TRatContour* from, TRatContour* f, TRatContour* g);

}  // namespace GeoMapper
