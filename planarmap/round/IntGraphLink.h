// The integer map made straight from the rounding sweep's merged edges, without sweeping them
// again. The edges meet only at their ends, so the map's topology is fixed by the order of the
// edges around each integer point: the chain sides are linked round every point in that order
// (exact integer turns), every boundary cycle gets a contour (outer when it runs
// counter-clockwise, a hole when clockwise) with the fill the edges carry on that side, and the
// outer boundary of each connected piece becomes a hole of the face that encloses it, found
// leftwards from the piece's lowest vertex.
#pragma once

#include "round/IntChains.h"

#include <cstdint>
#include <vector>

namespace GeoMapper {

class TProgressInterface;
class TGraphListener;

struct TIntLinkResult {
  bool ok = false;
  std::int32_t nodes = 0;         // points where more than two edges meet
  std::int32_t pieces = 0;        // connected pieces of the edges
  std::int32_t outer = 0;         // outer contours made
  const char* problem = nullptr;  // why nothing was linked (ok false)
};

// Adds one chain per edge to g, a graph whose universe boundary is still open (the caller
// closes it), links the sides and makes the contours. The edges must be those of a labelled
// planar map (MergeRoundedEdges without the edges whose two fills agree): each rising from its
// lower end (y, then x), no two crossing or overlapping, no end inside another edge. Should
// they not be (a boundary cycle without area, a face whose sides carry different fills),
// nothing is added and the result says why. Each edge is one step of the progress's second
// phase; the listener is told of every point where more than two edges meet.
TIntLinkResult LinkRoundedEdges(TRatGraph& g, const std::vector<TRoundedEdge>& edges,
                                TProgressInterface* progress = nullptr, TGraphListener* listener = nullptr);

}  // namespace GeoMapper
