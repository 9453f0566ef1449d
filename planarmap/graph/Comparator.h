// The direction comparator of a graph: the sweep position (an event point, integer or exact,
// and whether the comparison is just below it, at it or just above it) through which the sweeps
// order segments along the horizontal sweep line. Every decision is exact: the side of the
// point against each segment in 192-bit integers, directions by 64-bit cross products, and the
// rare case of two segments on one side of the point in the geometry library's big integers.
#pragma once

#include "exact/Exact.h"

#include <ADT/Point.h>
#include <ADT/Segment.h>

#include <cstdint>

namespace GeoMapper {

class TDirectionComparator {
 public:
  // 1: the first sweep's comparator over integer segments; 2: the exact sweep comparator.
  explicit TDirectionComparator(std::int32_t kind = 1) : fKind(kind) {}

  std::int32_t Kind() const { return fKind; }
  void Set(const TExactPoint& point, std::int32_t offset) {
    fPoint = point;
    fHasPoint = true;
    fOffset = offset;
  }
  void Set(const ADT::TIntPoint& point, std::int32_t offset) { Set(TExactPoint::FromInt(point), offset); }
  void SetOffset(std::int32_t offset) { fOffset = offset; }
  void Clear() {
    fHasPoint = false;
    fOffset = -1;
  }
  bool HasPoint() const { return fHasPoint; }
  bool PointIsInteger() const { return !fHasPoint || fPoint.IsInteger(); }
  const TExactPoint& Point() const { return fPoint; }
  std::int32_t Offset() const { return fOffset; }

  // Where the segment (start point, direction d, going up in sweep order) crosses the sweep
  // line against the point: -1 left of it, 0 through it, +1 right of it.
  std::int32_t Classify(const ADT::TIntPoint& start, const ADT::TIntPoint& d) const;
  // Order of two directions leaving (or reaching) the point: just above it, the direction
  // turned farther counter-clockwise comes first (horizontal last); just below it the reverse;
  // at it they are equal.
  std::int32_t CompareDirections(const ADT::TIntPoint& d1, const ADT::TIntPoint& d2) const;
  // Order of two segments along the sweep line at the position.
  std::int32_t Compare(const ADT::TIntPoint& s1, const ADT::TIntPoint& d1, const ADT::TIntPoint& s2,
                       const ADT::TIntPoint& d2) const;
  // The same order in the geometry library's big integers (the reference of the fast form).
  std::int32_t CompareBig(const ADT::TIntPoint& s1, const ADT::TIntPoint& d1, const ADT::TIntPoint& s2,
                          const ADT::TIntPoint& d2) const;

 private:
  std::int32_t fKind;
  TExactPoint fPoint;
  bool fHasPoint = false;
  std::int32_t fOffset = -1;
};

}  // namespace GeoMapper
