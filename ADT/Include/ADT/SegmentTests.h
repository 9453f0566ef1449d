// Intersection tests of pairs of real segments (start and end points), used when the offset
// engine joins offset segments at a vertex.
#pragma once

#include "ADT/ContourEngine.h"

namespace ADT {

// True with the intersection point in result; collinear segments answer A0.
bool IntersectSegments(const TDoublePoint& a0, const TDoublePoint& a1, const TDoublePoint& b0,
                       const TDoublePoint& b1, TDoublePoint& result);
// Only when B turns left of A ((A1 - A0) x (B1 - B0) > 0).
bool IntersectIfLeftTurn(const TDoublePoint& a0, const TDoublePoint& a1, const TDoublePoint& b0,
                         const TDoublePoint& b1, TDoublePoint& result);
// Only when B turns right of A ((A1 - A0) x (B1 - B0) < 0).
bool IntersectIfRightTurn(const TDoublePoint& a0, const TDoublePoint& a1, const TDoublePoint& b0,
                          const TDoublePoint& b1, TDoublePoint& result);

}  // namespace ADT
