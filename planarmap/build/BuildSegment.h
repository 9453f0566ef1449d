// The builder's segment record, shared by the exact pass and the rounding onto the grid.
#pragma once

#include "exact/Exact.h"
#include "input/Stack.h"

#include <cstdint>
#include <vector>

namespace GeoMapper {

// An input segment (or a piece of one rounded onto the grid), from its lower to its upper end
// in sweep order.
struct TBuildSegment {
  ADT::TIntPoint a;
  ADT::TIntPoint b;
  const Input::TPath* path;
  std::int32_t delta;  // +1 when the path runs from a to b
  const Input::TPointChain* chain;
  std::int32_t id;
  bool idForward;
  std::vector<TExactPoint> cuts;
};

// The pieces of the segments rounded onto the grid: every segment is bent through the centre
// of every hot pixel (the half-open unit square around an integer point) it meets, in the order
// it meets them; pieces of length 0 are left out.
std::vector<TBuildSegment> SnapSegments(const std::vector<TBuildSegment>& segs,
                                        const std::vector<ADT::TIntPoint>& hotPixels);

// True when the closed segment a-b meets the half-open unit square around c; the parameter of
// its first point inside as num/den (den > 0) when it does.
bool SegmentMeetsPixel(const ADT::TIntPoint& a, const ADT::TIntPoint& b, const ADT::TIntPoint& c, int128* num,
                       int128* den);

// The parameters (t from 0 at a to 1 at b) where a segment's passage through a pixel begins
// (closed or open) and ends.
struct TPixelPassage {
  int128 inNum;
  int128 inDen;
  bool inOpen;
  int128 outNum;
  int128 outDen;
};
bool SegmentPassesPixel(const ADT::TIntPoint& a, const ADT::TIntPoint& b, const ADT::TIntPoint& c,
                        TPixelPassage& passage);

}  // namespace GeoMapper
