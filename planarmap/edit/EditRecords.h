// Records of the two-phase edits of the exact map: the region connector first writes down
// point indicators (boundary vertices where the selected neighbour fill changes), straight and
// centroid connections and fill assignments, the fill replacer its replacement items; both
// apply them once every region has been looked at.
#pragma once

#include "graph/Records.h"

#include <ADT/Array.h>
#include <ADT/RatPoint.h>

#include <cstdint>

namespace GeoMapper {

struct TRatPointIndicator {
  TRatCutChain* chain = nullptr;
  std::uint8_t side = 1;
  std::uint8_t matched = 0;
  const TFill* ownFill = nullptr;
  const TFill* fillBefore = nullptr;  // across this chain
  const TFill* fillAfter = nullptr;   // across the next chain of the boundary cycle

  // Own fill from the region on (chain, side); before from the other side of the chain; after
  // from the region across the side's next chain (none when the next link is null).
  void InitFromSide(TRatCutChain* c, int s);
  void InitWithFills(TRatCutChain* c, int s, const TFill* before, const TFill* after);
  // The head vertex of (chain, side): where a walk along the side leaves the chain. False when
  // the chain has no vertex there.
  bool Point(ADT::TRatPoint& out) const;
};

struct TRatStraightConnection {
  std::int32_t first = -1;
  std::int32_t second = -1;
};

struct TRatCentroidConnection {
  std::int32_t first = -1;
  std::int32_t last = -1;
};

struct TRatFillAssigner {
  TRatCutChain* chain = nullptr;
  std::uint8_t side = 1;
  const TFill* fill = nullptr;
};

struct TRatReplacementItem {
  TRatContour* region = nullptr;
  const TFill* fill = nullptr;
};

using TRatPointIndicatorArray = ADT::TDynArray<TRatPointIndicator>;
using TRatStraightConnectionArray = ADT::TDynArray<TRatStraightConnection>;
using TRatCentroidConnectionArray = ADT::TDynArray<TRatCentroidConnection>;
using TRatFillAssignerArray = ADT::TDynArray<TRatFillAssigner>;
using TRatReplacementItemArray = ADT::TDynArray<TRatReplacementItem>;

// The outer contour of the region on a chain side (a hole gives its parent; null for a hole
// of the universe's explicit owner).
TRatContour* RegionOfSide(const TRatCutChain* chain, int side);

// The exact centroid of a region (outer contour and holes) as X / W, Y / W; with snapping a
// denominator above 1000 (or negative) becomes 1000 with X and Y rounded to the nearest. False,
// leaving the point alone, for a region of zero area, which has no centroid.
bool Centroid(const TRatContour* region, ADT::TRatPoint& out, bool snap);

}  // namespace GeoMapper
