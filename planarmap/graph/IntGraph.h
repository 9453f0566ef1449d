// The integer map: the planar map rounded onto the integer grid. It has the records of the
// exact map (chains, contours, chain list, graph) with every vertex an integer point (W = 1),
// so the integer names are the exact records under the same rules, with their operations:
// TIntGraph::CloseUniverse, TIntContour::CountRegions, TIntContour::WriteTree and WriteTreeV1.
#pragma once

#include "graph/Records.h"

namespace GeoMapper {

using TIntCutChain = TRatCutChain;
using TIntContour = TRatContour;
using TIntGraph = TRatGraph;

// True when every chain of the graph starts and ends at an integer point.
bool IsIntegerGraph(const TRatGraph& g);

}  // namespace GeoMapper
