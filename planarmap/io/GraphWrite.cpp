#include "build/Graph.h"
#include "io/MapWriter.h"

namespace GeoMapper {

std::int32_t TGraph::Write(TIOInterface& out, const void* /*readerContext*/, TAttributeFactoryBase* factory) const {
  const bool v20 = out.Version() >= 20;
  TAttributeFactory defaults;
  TAttributeFactoryV1 defaultsV1;
  TAttributeFactory* f20 = v20 ? dynamic_cast<TAttributeFactory*>(factory) : nullptr;
  TAttributeFactoryV1* f1 = v20 ? nullptr : dynamic_cast<TAttributeFactoryV1*>(factory);
  if (f20 == nullptr) f20 = &defaults;
  if (f1 == nullptr) f1 = &defaultsV1;
  TIndexMap map;
  out.Reset(32, 32, 64);
  out.Begin();
  Input::TGroup* root = fStore->Root();
  if (root != nullptr) root->ClearMarks();
  fPool->MarkUsedObjects();
  // The chains and regions written are the integer map's; a graph that kept its exact map
  // writes its input objects and fills with no chains and no regions.
  const TIntGraph* g = IntGraph();
  if (v20) {
    WriteAttributes(root, out, map, *f20, true);
    WriteObjects(root, out, map, true);
    WriteFills(*fPool, out, map, f20, nullptr);
    if (g != nullptr) WriteChains(*g, out, map);
    out.BeginContours(g != nullptr ? CountOuterContours(g->Root()) : 0);
    if (g != nullptr) WriteContourTree(g->Root(), out, map);
    out.EndContours();
  } else {
    WriteGroups(root, out, map, *f1, true);
    WriteElements(root, out, map, *f1, true);
    WriteFills(*fPool, out, map, nullptr, f1);
    if (g != nullptr) WriteChains(*g, out, map);
    out.BeginContourTreeV1();
    if (g != nullptr) WriteContourTreeV1(g->Root(), out, map);
    out.EndContourTreeV1();
  }
  return out.End();
}

}  // namespace GeoMapper
