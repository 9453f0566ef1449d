// The neck search of thin-part removal by positions: at every reflex corner V of a region's
// boundary, the nearest boundary point inside the wedge that the corner faces.
//
// The wedge at V, between the segment arriving at V (direction d1) and the one leaving it (d2),
// is the set of points p with d1.(p - V) >= 0 and d2.(p - V) <= 0. It is bounded by three lines
// through V: P with direction (b1, -a1), Q with (-b2, a2) and R with (-b1, a1), where
// d1 = (a1, b1), d2 = (a2, b2). side_L(p), the sign of dy (p.x - V.x) - dx (p.y - V.y) for line
// L, is then >= 1 exactly when p lies ahead of P (d1.(p - V) < 0) or beyond Q
// (d2.(p - V) > 0). When V is an integer point and V and both directions lie within
// +-268435454, the lines are integer records and the tests on integer vertices run in machine
// integers; otherwise every test is exact on big integers.
#pragma once

#include "graph/Positions.h"
#include "graph/Records.h"
#include "thin/ThinParts.h"

#include <ADT/BigInt.h>
#include <ADT/RatPoint.h>

#include <cstdint>
#include <vector>

namespace GeoMapper {

// What NearestInWedge found: the boundary segment, whether the point is an exact point strictly
// inside it (then `point` holds it) or its tail vertex, and the squared distance from V.
struct TWedgeHit {
  TChainPosition position;
  bool interior = false;
  ADT::TRatPoint point;
  double squared = 0;
};

// The boundary point of the region nearest to V inside V's wedge and within the box of
// half-size c round V (V rounded to the nearest integer point, halves up), no farther than the
// bound (a squared distance), with its segment. In mode 0 the segments come from the chain
// list's box tree (the chains whose boxes meet the box, on the sides that border the region);
// in any other mode from every side of the region's contours. Vertex candidates are segment
// tails inside the wedge; interior candidates are feet of V on a segment that V lies strictly
// left of, moved onto the wedge's lines Q or R when the foot falls outside it. Ties go to the
// later candidate; at one same point only when the corner there faces V. A candidate paired
// with V in `rejected` is refused, and once V has any rejected pair a candidate must be joined
// to V straight through the region. With `integerOnly` an interior candidate must be an
// integer point (the integer map's vertices). False when nothing lies within the bound.
bool NearestInWedge(const TRatContour* region, const TVertexValue& v, const ADT::TBigInt& a1, const ADT::TBigInt& b1,
                    const ADT::TBigInt& a2, const ADT::TBigInt& b2, std::int64_t c, const ADT::TRational& bound,
                    TWedgeHit& out, int mode, const std::vector<TNeck>& rejected, bool integerOnly = false);

// Whether the wedge at V with directions d1 and d2 takes the integer form (see above).
bool WedgeIsInteger(const TVertexValue& v, const ADT::TBigInt& a1, const ADT::TBigInt& b1, const ADT::TBigInt& a2,
                    const ADT::TBigInt& b2);

// A neck found at a reflex corner: `first` is the segment whose tail is the corner (its point
// `firstPoint`), `second` the segment that holds the other point, `secondPoint`: the exact point
// inside it when `secondInterior`, else its tail vertex.
struct TNeckPositions {
  TChainPosition first;
  ADT::TRatPoint firstPoint;
  TChainPosition second;
  bool secondInterior = false;
  ADT::TRatPoint secondPoint;
};

// The first reflex corner V of the region's boundary walk (outer contour, then each hole) whose
// NearestInWedge (box half-size trunc(u) + 2, bound ceil(u^2) + 1) lies within u (squared
// distance at most u^2 + 0.01). Unless mode is 1, a pair on one contour must have boundary
// paths both ways that are both at least, or both less than, 20 times its length.
bool FindNeck(const TRatContour* region, double u, TNeckPositions& out, int mode, const std::vector<TNeck>& rejected,
              bool integerOnly = false);

}  // namespace GeoMapper
