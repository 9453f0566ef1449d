// The writers of a serialised map: the stack's attribute and object sections (version 20) or
// group and element sections (older), the fill section, the boundary section of the map and
// its region tree. The graph's Write drives them in that order.
#pragma once

#include "build/Fill.h"
#include "graph/Records.h"
#include "input/Stack.h"
#include "io/AttributeFactory.h"
#include "io/IOInterface.h"
#include "io/IndexMap.h"

namespace GeoMapper {

// Objects of the tree under a root in pre-order: an object, its masks (a soft mask followed by
// its content), then its children. Explicit stack.
std::vector<Input::TObject*> ObjectsInOrder(Input::TObject* root);

void WriteAttributes(Input::TGroup* root, TIOInterface& io, TIndexMap& map, TAttributeFactory& factory,
                     bool selectedOnly);
void WriteObjects(Input::TGroup* root, TIOInterface& io, TIndexMap& map, bool selectedOnly);
void WriteGroups(Input::TGroup* root, TIOInterface& io, TIndexMap& map, TAttributeFactoryV1& factory,
                 bool selectedOnly);
void WriteElements(Input::TGroup* root, TIOInterface& io, TIndexMap& map, TAttributeFactoryV1& factory,
                   bool selectedOnly);
// The fill section; the factory of the interface's generation (the other one null).
void WriteFills(TFillPool& pool, TIOInterface& io, TIndexMap& map, TAttributeFactory* factory,
                TAttributeFactoryV1* factoryV1);
// One record per boundary of the map (its leader chain), with every vertex rounded onto the
// grid.
void WriteChains(const TRatGraph& graph, TIOInterface& io, TIndexMap& map);
bool WriteBoundary(const TRatCutChain* chain, TIOInterface& io, TIndexMap& map);
// The outer contours in the subtree of a contour.
std::int32_t CountOuterContours(const TRatContour* contour);
void WriteContourTree(const TRatContour* root, TIOInterface& io, TIndexMap& map);
void WriteContourTreeV1(const TRatContour* root, TIOInterface& io, TIndexMap& map);

}  // namespace GeoMapper
