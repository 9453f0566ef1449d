// The selectors and the neighbour tester the editing operations take (query/Selectors.h), and
// the fill-pair test of region merging.
#pragma once

#include "query/Selectors.h"

namespace GeoMapper {

using TFillPairSelector = Query::TFillPairSelector;

}  // namespace GeoMapper
