// Contours of a region and the walks around them: the contour handle with its exact point
// classification, the vertex and segment walkers (chain by chain along the contour's cycle
// from its start side), the region's contours in order, the elements of a region's fill and
// the frame-chain test.
#pragma once

#include "query/Queries.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GeoMapper {

class TElementAttribute;

namespace Query {

// Whether the chain lies on one of the two frame point chains that close the universe: it has
// input points and its first one has the frame's x (+-536870911).
bool IsFrameChain(const TIntCutChain& chain);

// One contour of the map (outer or hole), held by pointer; owns nothing.
class TRegion::TContour {
 public:
  class TVertexWalker;
  class TSegmentWalker;
  // The boundaries along the contour (TContourBoundaryIterator, query/Queries.h).
  using TBoundaryIterator = TContourBoundaryIterator;

  TContour() = default;
  explicit TContour(const TIntContour* contour) : fContour(contour) {}
  const TIntContour* Get() const { return fContour; }
  bool IsNull() const { return fContour == nullptr; }
  bool IsOuter() const { return fContour != nullptr && fContour->IsOuter(); }
  bool IsHole() const { return fContour != nullptr && fContour->IsHole(); }
  // The root contour (created with an explicit owner) or a contour without parent: the
  // universe, which has no boundary of its own.
  bool IsParentless() const {
    return fContour != nullptr && ((fContour->flags & 1u) != 0 || fContour->parent == nullptr);
  }
  // The region the contour bounds: itself when outer, else the region its hole is cut from.
  TRegion Region() const;
  // Vertices of the walk with the first vertex repeated at the end of a closed contour (a
  // square counts 5); 0 for a parentless contour.
  std::int32_t VertexCount() const;
  TBox Box() const;
  std::int32_t BoundaryCount() const;
  // 1 when p lies inside the contour, 0 on it, -1 outside: an exact ray cast towards
  // decreasing x, vertices at p's height counting as below p when their x is smaller. A vertex
  // at which chains of the contour only start (its lowest vertex) counts as outside.
  int Classify(const TExactPoint& p) const;
  int Classify(const ADT::TIntPoint& p) const { return Classify(TExactPoint::FromInt(p)); }
  // Strictly inside (a point on the contour is not contained).
  bool Contains(const ADT::TIntPoint& p) const { return Classify(p) > 0; }
  // Walkers around the contour; null for a null or parentless contour. The vertex walker
  // yields the first vertex when includeFirst is set and the last vertex of the walk (a closed
  // contour's first vertex again) when includeClosing is set.
  std::unique_ptr<TVertexWalker> NewVertexWalker(bool includeFirst = true, bool includeClosing = true) const;
  std::unique_ptr<TSegmentWalker> NewSegmentWalker() const;
  // The contour to a contour engine: Start(false) and MoveTo before the first segment of its
  // segment walker, a SegmentId and LineTo per segment, then always EndClose (alone for a null
  // or parentless contour).
  void Write(ADT::TVectorContourEngine& engine, bool exact = false) const;
  friend bool operator==(const TContour& a, const TContour& b) { return a.fContour == b.fContour; }

 private:
  const TIntContour* fContour = nullptr;
};

namespace Detail {

// The chain sides of a contour's walk: from the start side along the next links, ending at a
// missing link or, for a closed contour, back at the start side; capped at twice the chain
// count so that a damaged cycle cannot run for ever.
class TContourSideWalk {
 public:
  explicit TContourSideWalk(const TIntContour* contour);
  // The next chain side of the walk; false at its end.
  bool Next(TChainSide& side);

 private:
  const TIntCutChain* fStop = nullptr;  // the start chain of a closed contour
  const TIntCutChain* fCurrent = nullptr;
  int fStartSide = 0;
  int fCurrentSide = 0;
  bool fStarted = false;
  std::int64_t fLimit = 0;
};

// The vertices of a chain in vertex order (first to last).
void ChainVertices(const TIntCutChain& chain, std::vector<TExactPoint>& out);

}  // namespace Detail

class TRegion::TContour::TVertexWalker {
 public:
  TVertexWalker(const TIntContour* contour, bool includeFirst, bool includeClosing);
  // The next vertex (an exact vertex rounded to the grid); false at the end.
  bool Next(ADT::TIntPoint& p);
  bool Next(TExactPoint& p);

 private:
  bool Fetch(TExactPoint& p);
  bool StartCursor(bool includeFirst);

  Detail::TContourSideWalk fWalk;
  std::vector<TExactPoint> fCursor;  // the current chain's vertices in travel order
  std::size_t fAt = 0;
  TExactPoint fPrefetched;
  bool fDone = false;
  bool fIncludeClosing;
};

class TRegion::TContour::TSegmentWalker {
 public:
  explicit TSegmentWalker(const TIntContour* contour);
  // The next edge in travel order: its ends, the id of the input segment it lies on (0 none)
  // and whether it is travelled in that segment's direction. False at the end.
  bool Next(ADT::TIntPoint& from, ADT::TIntPoint& to, std::int32_t& id, bool& sameDirection);

 private:
  Detail::TContourSideWalk fWalk;
  TChainSide fSide;
  int fEdge = 0;
  int fEdges = 0;
  bool fDone = false;
};

// The contours of a region: its own contour (not for the universe), then its children (the
// holes) in sibling order.
class TRegion::TContourIterator {
 public:
  explicit TContourIterator(const TRegion& region);
  bool Next(TContour& contour);

 private:
  const TIntContour* fRegion = nullptr;
  const TIntContour* fNextChild = nullptr;
  bool fOuterPending = false;
};

// The element attributes of a fill's components from one index to another, forwards or
// backwards; the range is clipped to the fill's components.
class TRegion::TFillElementIterator {
 public:
  // The fill of the region of the contour (a hole's region's).
  TFillElementIterator(const TIntContour* regionContour, bool forward, std::int32_t from, std::int32_t to);
  TFillElementIterator(const TFill* fill, bool forward, std::int32_t from, std::int32_t to);
  // How many components the clipped range holds.
  std::int32_t Count() const { return fCount; }
  // The attribute of the next component; null past the end or where an entry is no element.
  const TElementAttribute* Next();

 private:
  const TFill* fFill = nullptr;
  std::int32_t fCount = 0;
  std::int32_t fAt = 0;
  std::int32_t fEnd = 0;
  bool fForward = true;
};

}  // namespace Query
}  // namespace GeoMapper
