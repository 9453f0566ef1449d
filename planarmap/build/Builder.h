// The graph builder: turns an input stack into the exact planar map (the first sweep over the
// input chains, every crossing an exact point) and, for the integer map, rounds it onto the
// integer grid (a second sweep over the input segments bent through the hot pixels). An editor
// may change the exact map between the two.
#pragma once

#include "build/Fill.h"
#include "build/Progress.h"
#include "graph/IntGraph.h"
#include "graph/Records.h"

#include <cstdint>
#include <vector>

namespace GeoMapper {

struct TBuildSegment;
struct TRoundedStep;

struct TGraphOptions {
  TProgressInterface* progress = nullptr;
  TGraphListener* observer = nullptr;  // told of each sweep and of the nodes it meets
  std::int32_t mode = 1;               // 0 hands out a kept exact map; the kernel bridge sets it
  // The thin-part mode: 1 gives every thin part of a region one fill (the sweep then opens a
  // chain at every new slot, so each face of a region is examined); any other value sweeps
  // boundaries only.
  std::int32_t limitEnabled = 0;
  bool keepRational = false;
  // The thin-part tolerance (input units): above 0, thin-part removal runs while the map is
  // swept, in either mode: parts narrower than it take a neighbour's fill. It runs in the sweep
  // that makes the map handed out (the rounding's sweep for the integer map), on each region as
  // its outer contour closes. `Apply` also reads it (twice it bounds the closed chains revised).
  double limit = 0.0;
  // How the integer map is made: true (the default) follows the exact map's chains through
  // the grid cells and links the rounded edges with the fills the exact map has on their
  // sides, so an editor's changes to the exact map carry over; false rounds the input segments
  // through the hot pixels and sweeps them again (the fills from the rounded contours'
  // windings), which is also what a map whose rounded edges cannot be linked falls back to.
  bool roundAlongMap = true;
  // Along the exact map: true (the default) links the integer chains into the integer map
  // inside the rounding sweep, cell by cell as its events come (no rounded chains kept, no
  // edge list merged); false, or a map that cannot be linked so, links the merged rounded
  // edges after the sweep instead, and snap rounding stays behind that.
  bool linkInSweep = true;
};

// Resource limits of a build (items of the builder's pools), 0 for none; a build that needs
// more raises ADT::TMemoryException.
struct TBuildLimits {
  std::uint64_t chainBlocks = 0;
  std::uint64_t contourBlocks = 0;
};

class TGraphBuilder;

// What an editor of the exact map is handed between the two sweeps.
struct TRatGraphEditContext {
  TRatGraph* graph;
  TFillPool* fillPool;
  Input::TStackStore* store;
  const TGraphBuilder* builder;
};

class TRatGraphEditor {
 public:
  virtual ~TRatGraphEditor() = default;
  virtual void Edit(TRatGraphEditContext& context, TFillPool& pool, Input::TStackStore& store) = 0;
  // The integer map was made along the edited exact map, which is still alive: every chain of
  // the integer map with the exact edge it was rounded from, once the map is linked (inside
  // the rounding sweep or after it). Not called when the integer map comes from snap rounding.
  virtual void RoundedAlongMap(const std::vector<TRoundedStep>& /*steps*/) {}
};

class TGraphBuilder {
 public:
  TGraphBuilder(const TGraphOptions& options, Input::TStackStore* store, TFillPool* pool);
  ~TGraphBuilder();
  TGraphBuilder(const TGraphBuilder&) = delete;
  TGraphBuilder& operator=(const TGraphBuilder&) = delete;

  // Runs the first sweep only (and the editor) and hands the exact graph to the caller (who
  // then owns it); the node count when asked, reset to 0.
  TRatGraph* BuildRatGraph(std::int32_t* nodeCount = nullptr, TRatGraphEditor* editor = nullptr);
  // Runs both sweeps (the editor between them) and hands the integer graph to the caller; the
  // exact graph is dropped.
  TIntGraph* BuildIntGraph(std::int32_t* nodeCount = nullptr, TRatGraphEditor* editor = nullptr);
  // Hands back (or, for a null out parameter, destroys) whatever graphs the builder still
  // owns, without running anything; the node count when asked, reset to 0.
  void TakeGraphs(TRatGraph** rat, TIntGraph** integer, std::int32_t* nodeCount);
  // The exact map to the caller, the integer map discarded; the integer map with the node
  // count, the exact map discarded.
  void TakeRational(TRatGraph** map) { TakeGraphs(map, nullptr, nullptr); }
  void TakeInteger(TIntGraph** map, std::int32_t* count) { TakeGraphs(nullptr, map, count); }
  // Chains of the exact and of the integer graph the builder owns (0 for none).
  std::int32_t RatChainCount() const { return ChainCount(fGraph); }
  std::int32_t IntChainCount() const { return ChainCount(fInt); }
  void SetLimits(const TBuildLimits& limits) { fLimits = limits; }
  const TFill* BackgroundFill() const { return fBackground; }
  // Whether the last integer map along the exact map was linked inside the rounding sweep
  // (false when that was refused and the merged edges were linked after it, or not tried).
  bool LinkedInSweep() const { return fLinkedInSweep; }
  // Whether the last sweep opened chains at boundaries only (see Sweep).
  bool SweptBoundariesOnly() const { return fSweptBoundariesOnly; }

 private:
  void Run(TRatGraphEditor* editor, bool firstSweepOnly);
  static std::int32_t ChainCount(const TRatGraph* g);
  // Sweeps the chains (the store's own when none are given) into a new graph (fGraph); the
  // rounded event points when asked for. A sweep that removes thin parts in mode 1 opens a
  // chain at every new slot, also between equal fills, so that the removal sees every face of
  // a region (the clean-up after it takes those chains out again); any other sweep opens
  // chains at boundaries only.
  void Sweep(const Input::TPointChain* chains, std::vector<ADT::TIntPoint>* eventPoints, TProgressInterface* progress,
             bool secondPhase);
  bool BoundariesOnly() const { return !(fThinInSweep && fOptions.limit > 0 && fOptions.limitEnabled == 1); }
  static void CloseUniverse(TRatGraph& g);
  // The kept vertices and input segments snap rounding starts from (see Builder.cpp).
  void SnapRoundingInput(const TRatGraph& exact, std::vector<ADT::TIntPoint>& keptVertices,
                         std::vector<TBuildSegment>& segs) const;
  // After the sweep that made g: closes the universe region's boundary, then ends the thin-part
  // removal (the universe region, the passes that take what the sweep's moves left behind and
  // the clean-up) when the sweep ran it.
  void FinishSweep(TRatGraph& g);
  // The second pass: rounds the map onto the integer grid (see IntGraph.h) and rebuilds fGraph.
  void RoundOntoGrid(const std::vector<TBuildSegment>& segs, const std::vector<ADT::TIntPoint>& keptVertices,
                     const std::vector<ADT::TIntPoint>& allVertices, TProgressInterface* progress,
                     TGraphListener* listener);
  // The other second pass: the exact map's chains rounded cell by cell, their steps merged into
  // the edges of a planar map with the fills on their sides, swept into fGraph, whose regions
  // then take those fills. False (nothing built) when steps shared by several chains have fills
  // that do not stack.
  // Replaces the graph by an empty one within the builder's block limits.
  void NewGraph();
  bool RoundAlongMap(const TRatGraph& exact, TProgressInterface* progress, TGraphListener* listener);

  TGraphOptions fOptions;
  Input::TStackStore* fStore;
  TFillPool* fPool;
  TRatGraph* fGraph = nullptr;  // the graph being swept into; the exact one after the first sweep
  TIntGraph* fInt = nullptr;
  const TFill* fBackground = nullptr;
  TWindingList fBackgroundWinding;
  std::int32_t fNodeCount = 0;
  TBuildLimits fLimits;
  bool fThinInSweep = false;  // the next sweep removes thin parts
  bool fSweptBoundariesOnly = true;
  bool fThinChanged = false;  // the last sweep's removal gave something a new fill
  bool fThinIntegerOnly = false;
  bool fLinkedInSweep = false;
  Input::TPointChain fEmptyChain;      // a list without chains
  TRatGraphEditor* fEditor = nullptr;  // the editor of the running build
};

}  // namespace GeoMapper
