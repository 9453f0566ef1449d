/*
 * Steps through a region's boundary in layers, each asking the one below for its next item.
 * TRegionVertexWalk takes chain sides from TRegionBoundaryWalk and runs a TChainWalker along each
 * one; the boundary walk goes from contour to contour and leaves the sides within a contour to
 * TContourSideWalk. In box mode a query on the graph's chain list takes the place of the contour
 * order. Starting a boundary walk again, or destroying it, first ends a query it still holds open.
 */
#include "graph/RegionWalk.h"

namespace GeoMapper {

namespace {

// Exact order of a vertex's y against an integer bound: -1 below, 0 on, +1 above.
int CompareY(const TVertexValue& v, std::int32_t bound) {
  // The difference of the two comparisons gives the sign without subtracting the values, which
  // could overflow.
  if (v.isInteger) return (v.ip.y > bound) - (v.ip.y < bound);
  // Y / W against the bound with W > 0 after normalising its sign.
  const ADT::TBigInt l = v.rp.Y * v.rp.W;
  // Both sides are multiplied by W * W, which is positive, so a negative W cannot flip the order
  // and no division rounds. With Y = -3 and W = -2 (1.5) against bound 1, this compares 6 with 4:
  // above.
  const ADT::TBigInt r = ADT::TBigInt(bound) * v.rp.W * v.rp.W;
  return ADT::TBigInt::Compare(l, r);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Chain walker

bool TChainWalker::Restart() {
  if (chain == nullptr) return false;
  if (windowed != 0)
    cursor.InitWindow(chain, direction == 1, cursorMinY, cursorMaxY, true, true);
  else
    cursor.Init(chain, direction == 1, true, true);
  return cursor.Next(&vertex, nullptr);
}

bool TChainWalker::Advance() { return chain != nullptr && cursor.Next(&vertex, nullptr); }

// With a band of 10 to 20, a segment from y 5 to 8 is dropped, while 5 to 10 (touching) and 5 to
// 25 (crossing) are kept.
bool TChainWalker::KeepsSegment(const TVertexValue& a, const TVertexValue& b) const {
  if (windowed == 0) return true;
  if (CompareY(a, segmentMinY) < 0 && CompareY(b, segmentMinY) < 0) return false;
  if (CompareY(a, segmentMaxY) > 0 && CompareY(b, segmentMaxY) > 0) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Contour sides

void TContourSideWalk::Start(const TRatContour* c) {
  contour = c;
  current = c != nullptr ? c->startChain : nullptr;
  // A closed cycle stops when it comes back to its start; an open run at a missing link.
  stop =
      c != nullptr && (c->kind == TRatContour::kClosedOuter || c->kind == TRatContour::kClosedHole) ? current : nullptr;
  startSide = c != nullptr ? c->startSide : 0;
  currentSide = startSide;
  started = false;
}

bool TContourSideWalk::Step(const TRatCutChain*& chain, int& side) {
  if (current == nullptr) return false;
  // The side is compared as well as the chain, so a cycle that uses both sides of one chain does
  // not stop halfway. The started flag lets the first step through, where chain and side still
  // equal the start.
  if (started && current == stop && currentSide == startSide) return false;
  started = true;
  chain = current;
  side = currentSide;
  // The next link and the next side both depend on the chain and side being left, so current is
  // replaced last.
  const TRatCutChain* n = current->side[currentSide].next;
  currentSide = static_cast<std::uint8_t>(current->NextSide(currentSide));
  current = n;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Region boundary walk

void TRegionBoundaryWalk::EndQuery() {
  if (fQueryActive && fList != nullptr) fList->EndQuery(fHandle);
  fHandle = {};
  fQueryActive = false;
}

void TRegionBoundaryWalk::StartContours(const TRatContour* region, bool includeRoot) {
  EndQuery();
  fRegion = region;
  fBoxMode = false;
  fIncludeRoot = fIncludeRootCopy = includeRoot;
  fCurrent = fNext = fStarted = nullptr;
  fSides.Start(nullptr);
  if (region == nullptr || !region->IsOuter()) return;
  const TRatContour* start = region;
  // Bit 0 of the flags marks the root here; without includeRoot the walk begins at its first hole,
  // and has nothing to walk if there is none.
  if (!includeRoot && (start->flags & 1u) != 0) start = start->firstChild;
  fStarted = fCurrent = start;
  if (start == nullptr) return;
  fNext = start->IsHole() ? start->nextSibling : start->firstChild;
  fSides.Start(start);
}

void TRegionBoundaryWalk::StartBox(TRatGraph& graph, const TRatContour* region, const ADT::TIntBox& box) {
  EndQuery();
  fRegion = region;
  fBoxMode = true;
  fCurrent = fNext = fStarted = nullptr;
  if (region == nullptr) return;
  fBox = box;
  fList = &graph.Chains();
  fHandle = fList->QueryBoxes(box);
  fHit = nullptr;
  // Toggle 1 means both sides of the last hit are used up, so the first Step fetches a chain
  // before it reads fHit.
  fToggle = 1;
  fQueryActive = true;
}

void TRegionBoundaryWalk::StartBox(const TRatContour* region, const ADT::TIntBox& box) {
  TRatGraph* graph = TRatContour::OwnerGraph(region);
  if (graph == nullptr) {
    EndQuery();
    fRegion = region;
    fBoxMode = true;
    fCurrent = fNext = fStarted = nullptr;
    return;
  }
  StartBox(*graph, region, box);
}

void TRegionBoundaryWalk::NextContour() {
  // A contour without a start chain yields no sides, so Step simply comes here again for the
  // following one.
  fCurrent = fNext;
  if (fCurrent == nullptr) return;
  fNext = fCurrent->IsHole() ? fCurrent->nextSibling : fCurrent->firstChild;
  fSides.Start(fCurrent);
}

bool TRegionBoundaryWalk::Step(const TRatCutChain*& chain, int& side) {
  if (fBoxMode) {
    while (fQueryActive) {
      if (fToggle == 1) {
        const TRatCutChain* hit = fList->NextQueried(fHandle);
        if (hit == nullptr) {
          // The list ended the query with its last hit.
          fHandle = {};
          fQueryActive = false;
          return false;
        }
        fHit = hit;
        fToggle = 0;
      } else {
        fToggle = 1;
      }
      const TRatContour* k = fHit->Contour(fToggle);
      if (k == nullptr) continue;
      // A hole bounds the region of its parent, so both kinds of contour reduce to one outer
      // contour to compare. A chain with the region on both sides is reported twice, once per
      // side.
      const TRatContour* r = k->IsOuter() ? k : k->parent;
      if (r == fRegion) {
        chain = fHit;
        side = fToggle;
        return true;
      }
    }
    return false;
  }
  while (fCurrent != nullptr) {
    if (fSides.Step(chain, side)) return true;
    NextContour();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Region vertex walk

void TRegionVertexWalk::Start(const TRatContour* region, bool includeRoot) {
  fWalk.StartContours(region, includeRoot);
  fOnChain = false;
}

bool TRegionVertexWalk::NextChain() {
  const TRatCutChain* chain = nullptr;
  int side = 0;
  while (fWalk.Step(chain, side)) {
    fWalker.chain = chain;
    fWalker.direction = static_cast<std::uint8_t>(side);
    fWalker.windowed = 0;
    if (fWalker.Restart()) return true;
  }
  return false;
}

bool TRegionVertexWalk::Next(TVertexValue& vertex) {
  // Restart has already read a chain's first vertex, so after NextChain the vertex is copied
  // without another Advance, which would skip it. Once the walk is over, fOnChain stays false and
  // further calls return false again.
  if (fOnChain && fWalker.Advance()) {
    vertex = fWalker.vertex;
    return true;
  }
  fOnChain = NextChain();
  if (!fOnChain) return false;
  vertex = fWalker.vertex;
  return true;
}

}  // namespace GeoMapper
