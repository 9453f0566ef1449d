// The graph builder: turns an input stack into the exact planar map, and unless the exact map
// is asked for (keepRational) rounds it onto the integer grid. Every input segment is
// cut at every exact crossing with another (coordinates within +-2^29 keep every vertex in
// 128-bit homogeneous form), overlapping pieces are merged with their winding contributions
// added, a sweep over the vertices gives every face its winding list and fill, edges with the
// same fill on both sides are dropped, and a second sweep over what is left places every
// boundary cycle in the containment tree of contours.
#pragma once

#include "build/Fill.h"
#include "build/Progress.h"
#include "graph/IntGraph.h"
#include "graph/Records.h"

#include <cstdint>
#include <vector>

namespace GeoMapper {

struct TBuildSegment;

struct TGraphOptions {
  TProgressInterface* progress = nullptr;
  void* observer = nullptr;
  std::int32_t mode = 1;
  std::int32_t limitEnabled = 0;
  bool keepRational = false;
  double limit = 0.0;
};

// Resource limits of a build (items of the builder's pools), 0 for none; a build that needs
// more raises ADT::TMemoryException.
struct TBuildLimits {
  std::uint64_t chainBlocks = 0;
  std::uint64_t contourBlocks = 0;
};

class TGraphBuilder {
 public:
  TGraphBuilder(const TGraphOptions& options, Input::TStackStore* store, TFillPool* pool);
  ~TGraphBuilder();
  TGraphBuilder(const TGraphBuilder&) = delete;
  TGraphBuilder& operator=(const TGraphBuilder&) = delete;

  // Runs the build and hands the exact graph to the caller (who then owns it).
  TRatGraph* BuildRatGraph(std::int32_t* nodeCount = nullptr);
  void SetLimits(const TBuildLimits& limits) { fLimits = limits; }
  const TFill* BackgroundFill() const { return fBackground; }

 private:
  void Run();
  // Sweeps the chains (the store's own when none are given) into a new graph (fGraph); the
  // rounded event points when asked for.
  void Sweep(const Input::TPointChain* chains, std::vector<ADT::TIntPoint>* eventPoints, TProgressInterface* progress);
  // The second pass: rounds the map onto the integer grid (see IntGraph.h) and rebuilds fGraph.
  void RoundOntoGrid(const std::vector<TBuildSegment>& segs, const std::vector<ADT::TIntPoint>& keptVertices,
                     const std::vector<ADT::TIntPoint>& allVertices);

  TGraphOptions fOptions;
  Input::TStackStore* fStore;
  TFillPool* fPool;
  TRatGraph* fGraph = nullptr;
  const TFill* fBackground = nullptr;
  TWindingList fBackgroundWinding;
  std::int32_t fNodeCount = 0;
  TBuildLimits fLimits;
  Input::TPointChain fEmptyChain;  // a list without chains
};

}  // namespace GeoMapper
