// The planar map of an input model: built once in the constructor, then written to a contour
// output interface or queried. The graph holds its own reference on the input store, so the
// caller may drop its stack first (except for the expression form, whose boolean attributes
// belong to the expression factory).
#pragma once

#include "build/Builder.h"
#include "graph/RegionWalk.h"
#include "query/Output.h"
#include "query/Boundaries.h"
#include "query/Envelopes.h"
#include "query/Queries.h"
#include "query/Regions.h"
#include "query/Walks.h"

#include <vector>

namespace GeoMapper {

class TIOInterface;
class TAttributeFactoryBase;
class TIntersectionEngine;

class TGraph {
 public:
  // The walk over one region's boundary chains (by contours or by a box query).
  using TRegionBoundaryWalk = GeoMapper::TRegionBoundaryWalk;
  // The query classes of a built map, under the graph's name (they live in GeoMapper::Query).
  using TChainSide = Query::TChainSide;
  using TBoundary = Query::TBoundary;
  using TChainCursor = Query::TChainCursor;
  using TBoundaryPointIterator = Query::TBoundaryPointIterator;
  using TBoundarySegmentIterator = Query::TBoundarySegmentIterator;
  using TBoundaryIteratorBase = Query::TBoundaryIteratorBase;
  using TBoundaryIterator = Query::TBoundaryIterator;
  using TContourBoundaryIteratorBase = Query::TContourBoundaryIteratorBase;
  using TRegion = Query::TRegion;
  using TVertexFanIterator = Query::TVertexFanIterator;
  using TPointLocator = Query::TPointLocator;
  using TRegionSelector = Query::TRegionSelector;
  using TEnvelope = Query::TEnvelope;
  using TBoxQuery = Query::TBoxQuery;
  // The box trees of boundaries and regions (query/Walks).
  static void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph) {
    Query::BuildBoundaryBoxTree(tree, graph);
  }
  static void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph, const Query::TBox& box) {
    Query::BuildBoundaryBoxTree(tree, graph, box);
  }
  static void BuildRegionBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph) {
    Query::BuildRegionBoxTree(tree, graph);
  }
  static void BuildRegionBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph, const Query::TBox& box) {
    Query::BuildRegionBoxTree(tree, graph, box);
  }
  static void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TRegion& region, bool withHoles) {
    TRegion::BuildBoundaryBoxTree(tree, region, withHoles);
  }
  // The same over the map a graph object hands out (an empty tree when it holds none).
  static void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TGraph& graph) {
    if (graph.Map() != nullptr) return BuildBoundaryBoxTree(tree, *graph.Map());
    Query::EmptyRegionBoxTree(tree);
  }
  static void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TGraph& graph, const Query::TBox& box) {
    if (graph.Map() != nullptr) return BuildBoundaryBoxTree(tree, *graph.Map(), box);
    Query::EmptyRegionBoxTree(tree);
  }
  static void BuildRegionBoxTree(ADT::TBoxTree& tree, const TGraph& graph) {
    if (graph.Map() != nullptr) return BuildRegionBoxTree(tree, *graph.Map());
    Query::EmptyRegionBoxTree(tree);
  }
  static void BuildRegionBoxTree(ADT::TBoxTree& tree, const TGraph& graph, const Query::TBox& box) {
    if (graph.Map() != nullptr) return BuildRegionBoxTree(tree, *graph.Map(), box);
    Query::EmptyRegionBoxTree(tree);
  }
  static void EmptyRegionBoxTree(ADT::TBoxTree& tree) { Query::EmptyRegionBoxTree(tree); }
  static void InsertRegion(ADT::TBoxTree& tree, const TRegion& region) { Query::InsertRegion(tree, region); }
  static void InsertRegion(ADT::TBoxTree& tree, const TRegion& region, const Query::TBox& box) {
    Query::InsertRegion(tree, region, box);
  }
  static void CopyBoxTree(ADT::TBoxTree& tree, ADT::TBoxTree& source, const Query::TBox& box) {
    Query::CopyBoxTree(tree, source, box);
  }
  // The unbounded region of the map in use (a null handle when there is none).
  static TRegion Universe(const TGraph& graph) { return TRegion::Universe(graph); }

  TGraph(Input::TStack& stack, const TGraphOptions* options = nullptr, const TBuildLimits* limits = nullptr);
  TGraph(Input::TStack& stack, const TColorTester* predicate, const TGraphOptions* options = nullptr);
  // The editor changes the exact map between the builder's two sweeps.
  TGraph(Input::TStack& stack, const TGraphOptions* options, TRatGraphEditor* editor);
  // The editor, when given, changes the exact map between the builder's two sweeps.
  TGraph(const TExpression* expression, const TGraphOptions* options = nullptr, const TBuildLimits* limits = nullptr,
         TRatGraphEditor* editor = nullptr);
  // Wraps an integer map made elsewhere over the store and fill pool it was built from: default
  // options, one reference taken on each; the graph then owns the map.
  TGraph(Input::TStackStore* store, TFillPool* pool, TIntGraph* graph);
  ~TGraph();
  TGraph(const TGraph&) = delete;
  TGraph& operator=(const TGraph&) = delete;

  // Revises the chains of the graph in use by the engine (small closed loops up to twice the
  // options' limit, then every vertex); the number of engine calls answered, 0 when the graph
  // in use is absent.
  std::int32_t Apply(TIntersectionEngine& engine);
  // Start, the regions, End; 0 (the output interface's End gives no result).
  std::int32_t Output(TContourOutputInterface& out) const;
  // The integer map is absent or its root holds no region (the exact map is not looked at).
  bool IsEmpty() const;
  // The unbounded region and every bounded one of the integer map; 0 without it.
  std::int32_t CountRegions() const;
  // The boundaries a boundary iterator yields over the integer map; 0 without it.
  std::int32_t CountBoundaries() const;
  // The regions of the integer map the selector selects, in tree order; `universeSelected`
  // (when given) tells whether the unbounded region was among them. None without it.
  std::vector<Query::TRegion> SelectRegions(const Query::TRegionSelector& selector,
                                            bool* universeSelected = nullptr) const;
  // The same on the integer map, into the caller's list.
  void SelectIntegerRegions(const Query::TRegionSelector& selector, std::vector<Query::TRegion>& out,
                            bool* universeSelected) const {
    out = SelectRegions(selector, universeSelected);
  }
  // Gives a fill of the map's fill pool to every selected region of the integer map, then
  // removes the chains that now have the same fill on both sides (the regions merge); whether
  // any region changed. A fill the pool does not hold, or no integer map, changes nothing.
  bool ReplaceFills(const Query::TRegionSelector& selector, const TFill* fill);
  // Removes every island (the regions inside one boundary of a region, with everything nested
  // in them) whose regions all pass the selector against the fill of the region around the
  // island: their area becomes part of that region, with its fill. Islands that do not pass
  // are searched for such islands inside them. Whether any region was removed (never without
  // an integer map).
  bool RemoveRegions(const Query::TFillPairSelector& selector);
  // Serialises the integer map and the input objects its fills use through a sink (the format
  // generation by the sink's version, the factory of that generation; a factory of the other
  // one, or none, gives the default names); the sink's End result. Only the input's marks
  // change.
  std::int32_t Write(TIOInterface& out, const void* readerContext, TAttributeFactoryBase* factory) const;
  std::int32_t NodeCount() const { return fNodeCount; }
  // The exact map when the options keep it (keepRational) and ask for it (mode 0), else null.
  const TRatGraph* RatGraph() const { return fOptions.keepRational && fOptions.mode == 0 ? fRat : nullptr; }
  // The map rounded onto the integer grid (the default), else null.
  const TIntGraph* IntGraph() const { return fOptions.keepRational ? nullptr : fRat; }
  // The graph in use, which output and queries read: the exact map with keepRational and mode
  // 0, else the integer map (so null when the exact map is kept with another mode).
  const TRatGraph* Map() const { return fOptions.keepRational ? RatGraph() : IntGraph(); }
  // The fill of the unbounded region (outside every contour).
  const TFill* BackgroundFill() const;
  TFillPool* FillPool() const { return fPool; }
  const TGraphOptions& Options() const { return fOptions; }

 private:
  void Build(Input::TStackStore* store, const TBuildLimits* limits, TRatGraphEditor* editor = nullptr);
  TRatGraph* Used() const { return const_cast<TRatGraph*>(Map()); }
  TIntGraph* Integer() const { return const_cast<TIntGraph*>(IntGraph()); }

  TGraphOptions fOptions;
  Input::TStackStore* fStore = nullptr;
  TRatGraph* fRat = nullptr;
  TFillPool* fPool = nullptr;
  std::int32_t fNodeCount = 0;
};

}  // namespace GeoMapper
