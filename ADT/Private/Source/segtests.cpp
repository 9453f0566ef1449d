// Intersection tests of real segments.
#include <cmath>

#include "ADT/SegmentTests.h"

namespace ADT {

namespace {
inline double Cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }
}  // namespace

bool IntersectSegments(const TDoublePoint& a0, const TDoublePoint& a1, const TDoublePoint& b0,
                       const TDoublePoint& b1, TDoublePoint& result) {
  double dax = a1.x - a0.x, day = a1.y - a0.y;
  double dbx = b1.x - b0.x, dby = b1.y - b0.y;
  double dx = b0.x - a0.x, dy = b0.y - a0.y;
  // Solving a0 + s * da = b0 + u * db with cross products gives s = m / f and u = t / f. For
  // (0,0)-(2,2) against (0,2)-(2,0), f is -8 and m and t are -4, so both are 0.5 and the point is
  // (1,1).
  double f = Cross(dax, day, dbx, dby);
  double m = Cross(dx, dy, dbx, dby);
  double t = Cross(dx, dy, dax, day);
  if (std::fabs(f) < 1e-30) {
    if (m * f < 0 || std::fabs(m) > std::fabs(f) || t * f < 0 || std::fabs(t) > std::fabs(f))
      return false;
    result = a0;
    return true;
  }
  double s = m / f;
  double u = t / f;
  // Touching end points count as a hit, and the negated test also rejects NaN.
  if (!(s >= 0 && s <= 1 && u >= 0 && u <= 1)) return false;
  result = TDoublePoint{a0.x + s * dax, a0.y + s * day};
  return true;
}

bool IntersectIfLeftTurn(const TDoublePoint& a0, const TDoublePoint& a1, const TDoublePoint& b0,
                         const TDoublePoint& b1, TDoublePoint& result) {
  // Exactly parallel segments have a zero product and are rejected here. A rejected pair leaves
  // the result untouched.
  if (!(Cross(a1.x - a0.x, a1.y - a0.y, b1.x - b0.x, b1.y - b0.y) > 0)) return false;
  return IntersectSegments(a0, a1, b0, b1, result);
}

bool IntersectIfRightTurn(const TDoublePoint& a0, const TDoublePoint& a1, const TDoublePoint& b0,
                          const TDoublePoint& b1, TDoublePoint& result) {
  // Mirror of the test above: the example with f = -8 passes here and fails there.
  if (!(Cross(a1.x - a0.x, a1.y - a0.y, b1.x - b0.x, b1.y - b0.y) < 0)) return false;
  return IntersectSegments(a0, a1, b0, b1, result);
}

}  // namespace ADT
