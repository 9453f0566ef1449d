// Layers as the ink manager sees them: CAD layers of a structural-design tool (tag
// "VUD_CG_LayerType" on the layer group), layers excluded from ink scans (INKMAN_DO_NOT_SCAN on
// the layer group), hidden or non-printing layers at any depth, and the tagged art object that
// can hold the ink database.
#pragma once

#include "qxhost/ai_types.h"

ASErr IsCadLayer(AILayerHandle layer, ASUInt8* flag);
bool IsCadLayer(AILayerHandle layer);
ASErr LayerIsExcludedFromScan(AILayerHandle layer, ASUInt8* flag);
bool LayerIsExcludedFromScan(AILayerHandle layer);
// A layer filter for the framework's art iterator: 1 to leave the layer out.
int ExcludedOrCadLayerFilter(AILayerHandle layer);
int ExcludedLayerFilter(AILayerHandle layer);
bool AnyLayerHiddenOrNonPrinting();
