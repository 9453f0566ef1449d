// Walks over the boundary of one region of a map: the chain walker (a vertex cursor on one
// chain with an optional y band), the region boundary walk (every chain side on the region's
// outer contour and holes, contour by contour, or every chain side bordering the region among
// the chains whose boxes meet a query box) and the region vertex walk (every vertex of the
// region's boundary chains in boundary order). All are records on the caller's stack; the map
// must outlive them and must not change while they run.
#pragma once

#include "graph/Positions.h"
#include "graph/Records.h"

#include <ADT/BoxTree.h>

#include <cstdint>

namespace GeoMapper {

// A vertex cursor over one chain with the vertex it stands on. Windowed, the cursor covers
// only the cursor band (with one vertex beyond it at each end), and a consumer skips the
// segments that lie wholly below or wholly above the segment band.
struct TChainWalker {
  const TRatCutChain* chain = nullptr;
  TChainVertexCursor cursor;
  TVertexValue vertex;
  std::int32_t segmentMinY = 0;
  std::int32_t segmentMaxY = 0;
  std::int32_t cursorMinY = 0;
  std::int32_t cursorMaxY = 0;
  std::uint8_t direction = 1;  // 1 forwards (side 1), 0 backwards (side 0)
  std::uint8_t windowed = 0;

  // Starts the cursor on the chain in the walker's direction and reads its first vertex;
  // false when the chain yields none.
  bool Restart();
  // Moves to the next vertex; false at the chain's end.
  bool Advance();
  // Whether a consumer keeps the segment a-b: always unwindowed; windowed, unless both
  // vertices lie below the segment band's minimum or both above its maximum (exact).
  bool KeepsSegment(const TVertexValue& a, const TVertexValue& b) const;
};

// The chain sides of one contour's cycle from its start side; an open contour's run ends at a
// missing link.
struct TContourSideWalk {
  const TRatContour* contour = nullptr;
  const TRatCutChain* stop = nullptr;
  const TRatCutChain* current = nullptr;
  std::uint8_t startSide = 0;
  std::uint8_t currentSide = 0;
  bool started = false;

  void Start(const TRatContour* c);
  bool Step(const TRatCutChain*& chain, int& side);
};
using TContourSideIterator = TContourSideWalk;

class TRegionBoundaryWalk {
 public:
  TRegionBoundaryWalk() = default;
  ~TRegionBoundaryWalk() { EndQuery(); }
  TRegionBoundaryWalk(const TRegionBoundaryWalk&) = delete;
  TRegionBoundaryWalk& operator=(const TRegionBoundaryWalk&) = delete;

  // Contour mode: the sides of the region's outer contour, then of each of its holes. A hole
  // names no region here (nothing to walk). The universe region (the root) gives its holes,
  // and its own boundary (the frame) too when includeRoot is set.
  void StartContours(const TRatContour* region, bool includeRoot);
  // Box mode: among the chains of the map's chain list whose boxes meet the box, every side
  // whose contour belongs to the region (side 0, then side 1 of each chain).
  void StartBox(TRatGraph& graph, const TRatContour* region, const ADT::TIntBox& box);
  // The same on the graph that owns the region's contour tree (its root's owner, reached by
  // climbing parent links); nothing to walk when the tree has no owner.
  void StartBox(const TRatContour* region, const ADT::TIntBox& box);
  bool Step(const TRatCutChain*& chain, int& side);
  // Ends an active box query; nothing otherwise.
  void EndQuery();
  bool QueryActive() const { return fQueryActive; }

 private:
  void NextContour();

  const TRatContour* fRegion = nullptr;
  bool fBoxMode = false;
  const TRatContour* fCurrent = nullptr;
  const TRatContour* fStarted = nullptr;
  const TRatContour* fNext = nullptr;
  bool fIncludeRootCopy = false;
  TContourSideWalk fSides;
  bool fIncludeRoot = false;
  ADT::TIntBox fBox{};
  TCutChainList* fList = nullptr;
  ADT::TBoxTree::THandle fHandle{};
  const TRatCutChain* fHit = nullptr;
  std::uint8_t fToggle = 1;
  bool fQueryActive = false;
};

// Every vertex of the chains on a region's outer contour and its holes, in boundary order
// (each chain's vertices in the direction its side travels; the vertex where two chains meet
// comes once from each).
class TRegionVertexWalk {
 public:
  void Start(const TRatContour* region, bool includeRoot);
  bool Next(TVertexValue& vertex);

 private:
  bool NextChain();

  TRegionBoundaryWalk fWalk;
  TChainWalker fWalker;
  bool fOnChain = false;
};

}  // namespace GeoMapper
