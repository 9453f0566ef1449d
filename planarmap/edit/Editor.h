// Operations an editor of the exact map may call through its edit context between the
// builder's two sweeps: fill replacement by a selector or a map, merging of regions whose fills
// are equivalent to the fill around them, the region connector and the fill replacer.
#pragma once

#include "build/Builder.h"
#include "edit/Connector.h"
#include "edit/Replacer.h"

#include <map>

namespace GeoMapper {

using TFillMap = std::map<const TFill*, const TFill*>;

// Every outer contour whose fill differs from `fill` and is selected gets it (the clean-up runs
// when one changed); false when the pool never handed the fill out or nothing changed.
bool ReplaceSelectedFills(TRatGraphEditContext& context, const TFillSelector& selector, const TFill* fill,
                          const void* collectionArgument = nullptr);
// Every outer contour whose fill maps to a different fill gets that fill; whether one changed.
bool ReplaceFillsByMap(TRatGraphEditContext& context, const TFillMap& map);
// Dissolves every subtree of the contour tree all of whose regions the pair test declares
// equivalent (region fill, fill around) to the region around it; whether one was dissolved.
bool MergeEquivalentRegions(TRatGraphEditContext& context, const TFillPairSelector& test);
bool ConnectRegions(TRatGraphEditContext& context, const TFill* target, const TFillSelector& selector);
bool ReplaceFillsAround(TRatGraphEditContext& context, const TFillSelector& selector, TFillNeighborTester& tester,
                        bool keepGoing);

}  // namespace GeoMapper

namespace GeoMapper {
// The two runners of the exact map: a connector (a replacer) on the caller's stack for one run.
inline bool RunRegionConnector(TRatGraph& graph, const TFill* target, const TFillSelector& selector) {
  TRatRegionConnector connector;
  return connector.Run(graph, target, selector);
}
inline bool RunFillReplacer(TRatGraph& graph, const TFillSelector& selector, TFillNeighborTester& tester,
                            bool keepGoing) {
  TRatFillReplacer replacer(graph);
  return replacer.Run(selector, tester, keepGoing);
}
}  // namespace GeoMapper
