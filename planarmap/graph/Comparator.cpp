/*
 * Orders two segments, each a start and a direction, around one point: the side of the point each
 * passes on decides first, then directions if both run through it, or else an exact segment
 * comparison.
 */
#include "graph/Comparator.h"

namespace GeoMapper {

std::int32_t TDirectionComparator::Classify(const ADT::TIntPoint& start, const ADT::TIntPoint& d) const {
  // p left of the upward segment means the segment passes right of p.
  const TExactPoint p = fHasPoint ? fPoint : TExactPoint{};
  return SideOfLine(start, d, p);
}

std::int32_t TDirectionComparator::CompareDirections(const ADT::TIntPoint& d1, const ADT::TIntPoint& d2) const {
  // With no offset, two segments through the point tie; a negative offset reverses the order, so a
  // cross of 5 returns -5.
  if (fOffset == 0) return 0;
  const int c = Cross(d1, d2);
  return fOffset > 0 ? c : -c;
}

std::int32_t TDirectionComparator::Compare(const ADT::TIntPoint& s1, const ADT::TIntPoint& d1, const ADT::TIntPoint& s2,
                                           const ADT::TIntPoint& d2) const {
  const std::int32_t c1 = Classify(s1, d1);
  const std::int32_t c2 = Classify(s2, d2);
  if (c1 == 0 && c2 == 0) return CompareDirections(d1, d2);
  if (c1 != c2) return c1 < c2 ? -1 : 1;
  // Reached only when both share a nonzero class, which alone cannot rank them.
  return CompareBig(s1, d1, s2, d2);
}

std::int32_t TDirectionComparator::CompareBig(const ADT::TIntPoint& s1, const ADT::TIntPoint& d1,
                                              const ADT::TIntPoint& s2, const ADT::TIntPoint& d2) const {
  const ADT::TIntSegment a{s1.x, s1.y, d1.x, d1.y};
  const ADT::TIntSegment b{s2.x, s2.y, d2.x, d2.y};
  // Without a point the origin stands in; only non-integer points need the rational overload.
  if (!fHasPoint || fPoint.IsInteger()) {
    const ADT::TIntPoint p = fHasPoint ? fPoint.ToIntPoint() : ADT::TIntPoint{0, 0};
    return a.CompareAt(b, p, fOffset);
  }
  return a.CompareAt(b, fPoint.ToRatPoint(), fOffset);
}

}  // namespace GeoMapper
