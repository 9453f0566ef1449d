// Records of the exact planar map: cut chains (edges with two linked sides), contours (one per
// boundary cycle, in a containment tree), the fixed-size item pool they come from, the chain
// list and the graph object.
//
// A chain runs from its start vertex to its end vertex, rising in (y, x) order. Side 1 is
// walked forwards (start to end) and side 0 backwards; the face of a side lies on the left of
// its direction of travel, so outer boundaries run counter-clockwise and holes clockwise.
#pragma once

#include "exact/Exact.h"
#include "graph/Comparator.h"

#include <ADT/BoxTree.h>
#include "input/Stack.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ADT {
class TVectorContourEngine;
}

namespace GeoMapper {

class TFill;

// Items of one size with a free list through the items' first word. Sound behaviour: a pool
// that cannot grow raises ADT::TMemoryException instead of handing out a null item. A block
// limit (0: none) caps the pool's memory.
class TItemPool {
 public:
  TItemPool(std::uint64_t itemBytes, std::uint64_t itemsPerBlock);
  ~TItemPool() { ReleaseAll(); }
  TItemPool(const TItemPool&) = delete;
  TItemPool& operator=(const TItemPool&) = delete;

  void* Take();
  void GiveBack(void* item);
  void ReleaseAll();
  void SetBlockLimit(std::uint64_t blocks) { fBlockLimit = blocks; }
  std::int64_t BytesInUse() const { return fInUse; }
  std::uint64_t TotalItems() const { return fTotal; }
  std::uint64_t BlockBytes() const { return fBlockBytes; }
  std::uint64_t BlockCount() const { return fBlocks.size(); }

  template <class T, class... A>
  T* New(A&&... args) {
    static_assert(sizeof(T) <= 4096);
    void* p = Take();
    return new (p) T(static_cast<A&&>(args)...);
  }
  // An exact point (x, y) built from two rationals, from a pool of ADT::TRatPoint items.
  ADT::TRatPoint* NewRatPointFromRationals(const ADT::TRational& x, const ADT::TRational& y);
  template <class T>
  void Delete(T* p) {
    p->~T();
    GiveBack(p);
  }

 private:
  void* Grow();

  std::uint64_t fBlockBytes;
  void* fFree = nullptr;
  std::uint64_t fTotal = 0;
  std::vector<void*> fBlocks;
  std::uint64_t fPerBlock;
  std::uint64_t fItemWords;
  std::uint64_t fItemBytes;
  std::int64_t fInUse = 0;
  std::uint64_t fBlockLimit = 0;
};

class TRatContour;
class TIOInterface;
class TIndexMap;
// A point given in big integers in the 128-bit form of the map's cut points (reduced); throws
// Input::TRangeException when it does not fit, as no vertex of the map can.
TExactPoint ToExact(const ADT::TRatPoint& p);
class TCutChainList;
class TRatGraph;

class TRatCutChain;
struct TThinPartOptions;
struct TVertexValue;
class TFillSelector;
namespace Query {
class TFillPairSelector;
class TRegionSelector;
}  // namespace Query

// One side of a chain, as the links name it.
struct TChainSideRef {
  TRatCutChain* chain = nullptr;
  int side = 0;
  friend bool operator==(const TChainSideRef&, const TChainSideRef&) = default;
};

struct TChainSide {
  void* slot = nullptr;  // the contour (flag bit 2) or the fill of the face directly
  class TRatCutChain* next = nullptr;
  class TRatCutChain* prev = nullptr;
  std::uint8_t flags = 0;  // bit 0 next side number, bit 1 previous side number, bit 2 slot is contour
  std::uint16_t gap = 0;
};

class TRatCutChain {
 public:
  // Fields ordered by size (pointers, cut points, then the small fields packed together): the
  // record is the bulk of a map's memory.
  TCutChainList* owner = nullptr;
  TRatCutChain* prev = nullptr;
  TRatCutChain* next = nullptr;
  void* boxHandle = nullptr;
  const Input::TPointChain* pointChain = nullptr;
  TChainSide side[2];
  // The exact cut points, inline: present when the cut kind says so (start from kind 1, end at
  // kind 2) and their bit in cutPoints is set (bit 0 start, bit 1 end). A finished chain (kind
  // 2) may end at its last input point without an end cut point.
  TExactPoint start;
  TExactPoint end;
  std::int16_t first = 1;
  std::int16_t last = 0;
  std::int16_t startMark = -1;
  std::int16_t endMark = 32767;
  std::int32_t startValue = 0;
  std::int32_t endValue = 0;
  std::uint32_t flags = 0;  // bits 1-3 cut kind, bits 7-8 origin code, bit 9 no input points, bit 10 grid chain
  // Segment id of the input segment the chain lies on (0 none) and whether it runs along it.
  std::int32_t segmentId = 0;
  // Integer direction of the input segment the chain lies on (start to end), (0, 0) when none.
  ADT::TIntPoint direction{};
  // Index in the point chain of the input segment that carries the chain's first edge (-1 when
  // not known). The segment id, its direction flag and the direction above describe that first
  // edge. A chain that runs through input points of its point chain has one edge per input
  // segment: edge j lies on segment segmentIndex + j, so first = segmentIndex + 1.
  std::int32_t segmentIndex = -1;
  std::uint8_t cutPoints = 3;
  bool segmentForward = true;

  // What one edge of the chain lies on: its input segment's id (0 none), whether it runs along
  // that segment, and its direction (in vertex order; (0, 0) when not known).
  struct TEdgeInfo {
    std::int32_t id = 0;
    bool forward = true;
    ADT::TIntPoint direction{};
  };
  // Edges from vertex to vertex in vertex order: one fewer than the vertices.
  int EdgeCount() const {
    const int v = VertexCount();
    return v > 1 ? v - 1 : 0;
  }
  TEdgeInfo Edge(int j) const;
  // The index in the point chain of the segment that carries the last edge (-1 when not known).
  // A chain that starts at a cut point has its first input point at segmentIndex + 1, one that
  // starts at an input point at segmentIndex; a finished chain that ends at its last input
  // point without an end cut point has its last edge on the segment below that point.
  std::int32_t LastSegmentIndex() const {
    const int n = InputPointCount();
    if (segmentIndex < 0) return -1;
    if (n == 0) return segmentIndex;
    return CutKind() == 2 && !HasEndCut() ? last - 1 : last;
  }
  // True when edge b travelled on side bs continues edge a travelled on side as straight on, with
  // the same segment id and direction flag: the vertex between them is no corner.
  static bool EdgesContinue(const TEdgeInfo& a, int as, const TEdgeInfo& b, int bs);
  // True when side (n, ns) continues side (this, s) straight on, with the same segment id: the
  // vertex between them is no corner of the boundary.
  bool ContinuesStraight(int s, const TRatCutChain& n, int ns) const;
  // The chain, open along its point chain's segment segmentIndex + InputPointCount(), goes on
  // through that segment's upper input point along the next segment instead of ending there.
  // False (nothing changed) when the chain's segment is not known or that point is the chain's
  // last one.
  bool ExtendThroughInputPoint();
  // The finished chain ends at input point k of its point chain: its end cut point lies there,
  // or it ends at that input point without one.
  bool EndsAtInputPoint(std::int32_t k) const;
  // The chain, closed at a point inside the segment of its last edge, goes on along it.
  void Reopen() {
    if (CutKind() == 2) BoxChanged();  // an open chain stands in no box tree
    SetCutKind(1);
    end = TExactPoint{};
  }

  int CutKind() const { return static_cast<int>((flags >> 1) & 7u); }
  bool HasStartCut() const { return CutKind() >= 1 && (cutPoints & 1u) != 0; }
  bool HasEndCut() const { return CutKind() == 2 && (cutPoints & 2u) != 0; }
  int OriginCode() const { return static_cast<int>((flags >> 7) & 3u); }
  // Bit 4: a mark the chain's users set and clear for their own walks (every construction
  // but the copy clears it).
  static constexpr std::uint32_t kMarked = 1u << 4;
  bool IsMarked() const { return (flags & kMarked) != 0; }
  void SetMarked(bool on) { flags = on ? flags | kMarked : flags & ~kMarked; }
  void SetCutKind(int k) { flags = (flags & ~(7u << 1)) | ((static_cast<std::uint32_t>(k) & 7u) << 1); }
  // Bit 10: a chain of the integer map made along the exact map, a polyline through grid points
  // of its own. Its input points are real, but a step between an input point and a cell centre
  // does not lie on its point chain's segments, so the queries take its points, segment ids and
  // walks from its own vertices and edge record, never reading on along the point chain.
  static constexpr std::uint32_t kGridChain = 1u << 10;
  bool IsGridChain() const { return (flags & kGridChain) != 0; }
  int InputPointCount() const { return (flags & (1u << 9)) != 0 || pointChain == nullptr ? 0 : last - first + 1; }
  // Vertex a: 0 the start cut point, 1..n input points, n + 1 the end cut point.
  bool Vertex(int a, TExactPoint& p) const;
  int VertexCount() const { return InputPointCount() + (HasStartCut() ? 1 : 0) + (HasEndCut() ? 1 : 0); }
  bool IsDegenerate() const;

  // The queries' forms on the chain (query/Boundaries.cpp and query/Regions.cpp, where the
  // free functions of `Query` do the work): whether the chain leads its boundary, with the run's
  // first and last chain and side along the walk of side 1, whether the run closes and the
  // largest gap widths along and opposite (each output may be null); the input segment id and
  // direction of segment k travelled forward or back; the input point behind vertex a (null when
  // there is none); whether exactly one chain continues the input point run across the start
  // (end) vertex; and whether the chain lies on a frame point chain.
  bool IsBoundaryLeader(const TRatCutChain** firstChain = nullptr, const TRatCutChain** lastChain = nullptr,
                        std::uint8_t* firstSide = nullptr, std::uint8_t* lastSide = nullptr, bool* closed = nullptr,
                        std::uint16_t* gapAlong = nullptr, std::uint16_t* gapOpposite = nullptr) const;
  void GetSegmentInfo(std::int32_t k, bool forward, std::int32_t* id, bool* sameDirection) const;
  const ADT::TIntPoint* GetInputPoint(std::int32_t a) const;
  bool StartTest() const;
  bool EndTest() const;
  bool IsFrameChain() const;

  // Side bookkeeping.
  bool HoldsContour(int s) const { return (side[s].flags & 4u) != 0; }
  TRatContour* Contour(int s) const { return HoldsContour(s) ? static_cast<TRatContour*>(side[s].slot) : nullptr; }
  const TFill* Fill(int s) const;
  void SetContour(int s, TRatContour* c) {
    side[s].slot = c;
    side[s].flags |= 4u;
  }
  int NextSide(int s) const { return side[s].flags & 1u; }
  int PrevSide(int s) const { return (side[s].flags >> 1) & 1u; }
  static void SetContourAlongCycle(TRatCutChain* chain, int s, TRatContour* contour);
  static bool IsOnClosedCycle(const TRatCutChain* chain, int s);
  TChainSideRef NextOf(int s) const { return {side[s].next, NextSide(s)}; }
  TChainSideRef PrevOf(int s) const { return {side[s].prev, PrevSide(s)}; }

  // Construction forms: each sets the chain up in place (on a pool item or an embedded record),
  // pushes it at the head of the given list (none: no list) and clears both sides. Given exact
  // points must be vertices of the map (128-bit numerators, 64-bit denominator): others raise
  // Input::TRangeException.
  static TRatCutChain* InitAtPoint(TRatCutChain* c, TCutChainList* list, const ADT::TRatPoint& startPoint,
                                   const Input::TPointChain* pc, int firstIndex, int origin);
  static TRatCutChain* InitOnPointChain(TRatCutChain* c, TCutChainList* list, const Input::TPointChain* pc,
                                        int firstIndex, int origin);
  static TRatCutChain* InitWholePointChain(TRatCutChain* c, TCutChainList* list, const Input::TPointChain* pc,
                                           int origin);
  static TRatCutChain* InitFromRange(TRatCutChain* c, TCutChainList* list, const Input::TPointChain* pc,
                                     const ADT::TRatPoint* startPoint, const ADT::TIntPoint* firstPoint,
                                     const ADT::TRatPoint* endPoint, const ADT::TIntPoint* lastPoint, int kind,
                                     int origin, bool noInputPoints);
  static TRatCutChain* InitAsCopy(TRatCutChain* c, TCutChainList* list, const TRatCutChain& source);
  static TRatCutChain* InitBlankLike(TRatCutChain* c, const TRatCutChain& model);
  // Cut points: set or replace the end (start) cut point; none leaves the chain without one.
  void SetEndPoint(const ADT::TRatPoint* p, const Input::TPointChain* pc, int lastIndex);
  void EndAtInputPoint(int lastIndex);
  void SetEndAt(const ADT::TRatPoint* p, const ADT::TIntPoint* lastPoint);
  void SetStartAt(const ADT::TRatPoint* p, const ADT::TIntPoint* firstPoint);
  void TakeStartFrom(const TRatCutChain& source);
  // Out of its list (the item is not given back).
  void Unlink();
  // The chain's extent changes: it leaves its list's box tree and enters it again at the next
  // query.
  void BoxChanged();
  // After a change of a finished chain's points: it enters its list's box tree again at once
  // (when the list has one and the chain's box can be computed).
  void BoxSettled();
  // Whether vertex a coincides with a cut: for a > 0 the end (true without an end cut point,
  // else when it equals the last input point; false below the input-point count), for a <= 0
  // the start.
  bool IsVertexOnCut(int a) const;
  // "(x / s, y / s)" per vertex, one a line.
  void Print(double scale, std::ostream& os) const;
  void Print(double scale) const;

  // Editing after a build. Removing takes the chain out of every cycle (its faces merge, or
  // its cycle splits in two, the contours following); the outputs are its four neighbouring
  // sides as they were. The caller destroys the chain afterwards.
  bool RemoveFromTopology(TRatGraph& graph, TChainSideRef* next0 = nullptr, TChainSideRef* prev0 = nullptr,
                          TChainSideRef* next1 = nullptr, TChainSideRef* prev1 = nullptr);
  // This chain's side 0 leads into its predecessor P (P's end is this chain's start): P takes
  // over this chain's run and links; this chain is left unlinked for the caller to destroy.
  void JoinIntoPredecessor();
  // Whether AppendRun can take e: e continues this chain along the same input segment, or
  // along the next segment of the same point chain from the input point between the two.
  bool CanAppend(const TRatCutChain& e) const;
  // This chain ends where e ends (end index, marks and cut point), with cut kind 2; the input
  // points of e (and the input point between the two chains) become this chain's.
  void AppendRun(const TRatCutChain& e);
  // This chain ends at the point chain's last point, without an end cut point.
  void EndAtPointChainEnd(const Input::TPointChain& pointChain);
  // Integer box of every vertex, cut points rounded outwards; false unless the cut kind is 2.
  bool BoundingBox(ADT::TIntBox& box) const;
  // The chain whose start vertex is the lowest local minimum of the cycle through side s (y,
  // then x); with the fallback, chains without a cut kind count too when no other is found.
  TRatCutChain* LowestChainOfCycle(int s, bool fallback) const;
  // y of that vertex, exactly; false when the cycle has none.
  bool LowestVertexHeight(int s, ADT::TRational& y) const;
  // The two sides ordered so that the first is on the cycle that reaches lower (its contour is
  // the outer one of the two); on equal heights b comes first.
  static void OrderByLowestVertex(TChainSideRef a, TChainSideRef b, TChainSideRef& first, TChainSideRef& second);

  // Folded chains (defined in graph/FoldJoin.cpp): side a of A leads into side b of B at a
  // node and the two run back over the same vertices from there (a face of no width between
  // them). Either position may be given alone (null chain in the other): the partner is found
  // through the link and its side bit, and written back. Nothing changes (false) unless A and
  // B are two finished chains whose vertices next to the node are the same. Walked away from
  // the node in step, the chains share a run up to their overlap end; a chain whose far end
  // that is is overlapped whole. The run becomes a new chain F (a copy of the chain
  // whose point chain comes first in the slot order, in that chain's list); F's side I takes
  // A's outer side (1 - a) at the node, its side E B's outer side (1 - b), with gap widths and
  // contours. A chain overlapped whole goes, F taking its far-end links; one overlapped in part
  // is cut back to start (end) at its overlap end, met there by F. The fold sides: when both
  // chains go, the face between them is spliced out of its cycle (positions 1 and 2 become the
  // sides after and before it) or, when it is made of the two fold sides alone, its contour
  // leaves the tree and goes back to the pool (positions empty); when one goes, the other fold
  // side takes its far-end link (and becomes that position); when neither, the fold sides meet
  // at the overlap end. The reports are before-first, first, second and after-second: without a
  // join the outer sides (A, 1 - a), (A, 1 - a), (B, 1 - b), (B, 1 - b); with one (F, I) or,
  // when A stays, (A, 1 - a); (F, I); (F, E); (F, E) or, when B stays, (B, 1 - b). F goes too
  // when both its sides lie in one region: positions that named its sides then name the sides
  // round it at the node.
  struct TJoinReport {
    TChainSideRef beforeFirst, first, second, afterSecond;
  };
  // With `dropBridge` false, F stays even then (a sweep still linking removes such chains once
  // its rings are whole).
  static bool JoinAtNode(TRatGraph& graph, TChainSideRef& one, TChainSideRef& two, TJoinReport* report = nullptr,
                         bool dropBridge = true);

  // Cuts the boundary link at the start vertex of side s (side 1: from its previous side; side
  // 0: to its next side) and repairs the contour that held it: the contour starts after the cut
  // or, when nothing is left to start at, leaves the tree and goes back to the contour pool.
  void CutStartLink(int s, TItemPool& contourPool);
  // Whether b continues a straight on: b's side 0 leads into a's side 0 and b's side 1 comes
  // from a's side 1, a is finished, b started, both on input points of one point chain with the
  // same origin, b's first input point the very point that is a's last one.
  static bool Continues(const TRatCutChain& a, const TRatCutChain& b);

  // Point access (graph/Positions.cpp). The chain's point sequence is its own start point
  // (when it has one), its input points first..last, then its own end point; own points are
  // exact, input points integer, both read as a TVertexValue. Run positions count the input
  // points from 1 (the first one) and go on beyond the run along the input path, across the
  // neighbouring point chains of the contour in path order, so position 0 is the input point
  // before the first and n + 1 the one after the last; a chain without input points of its
  // own lies inside input segment segmentIndex, between run positions 0 and 1.
  bool StartPoint(TVertexValue& out) const;
  bool EndPoint(TVertexValue& out) const;
  // The first and last point of the sequence; false unless the chain is finished (cut kind 2).
  bool FirstPoint(TVertexValue& out) const;
  bool LastPoint(TVertexValue& out) const;
  // The points after the start: the input points plus one for an own end point.
  int PointCount() const;
  // The input point at run position i; false when the walk leaves the input path.
  bool GetPoint(int i, ADT::TIntPoint& out) const;
  // Point i of the sequence: 0 the own start point, 1..n the input points, n + 1 the own end
  // point.
  bool GetPointRef(int i, TVertexValue& out) const;
  // The input segment from run position i to i + 1 (from i + 1 to i when direction is false)
  // as start and vector; false when a point is missing or the two coincide.
  bool GetSegmentVector(int i, bool direction, ADT::TIntSegment& out) const;
  // The id of the input segment from run position i to i + 1 and whether it runs along the
  // travel (the run's direction when direction is true); id 0 and true off the input path or
  // without ids (then false). A step of the integer map names only its own segment, at 0.
  bool GetSegmentId(int i, bool direction, std::uint32_t& id, bool& forward) const;
  // The chain has an own start point that is not its first input point.
  bool HasOwnStartPoint() const;

  // The chain and region operations under the names the map's editing uses (graph/CleanUp.cpp).
  // Removal from every cycle, with the neighbouring sides as they were.
  bool RemoveChain(TRatGraph& graph, TChainSideRef* next0 = nullptr, TChainSideRef* prev0 = nullptr,
                   TChainSideRef* next1 = nullptr, TChainSideRef* prev1 = nullptr) {
    return RemoveFromTopology(graph, next0, prev0, next1, prev1);
  }
  // Merges this chain into the chain that meets its start (JoinIntoPredecessor).
  void Append() { JoinIntoPredecessor(); }
  TRatCutChain* LowestVertexChain(int s, bool fallback) const { return LowestChainOfCycle(s, fallback); }
  bool LowestVertexY(int s, ADT::TRational& y) const { return LowestVertexHeight(s, y); }
  // Removal of a chain whose two sides lie in one region (a bridge between two of its
  // boundaries, or a spike into it): the cycles and contours are repaired as for any chain.
  bool RemoveBridge(TRatGraph& graph, TChainSideRef* next0, TChainSideRef* prev0, TChainSideRef* next1,
                    TChainSideRef* prev1) {
    return RemoveFromTopology(graph, next0, prev0, next1, prev1);
  }
  // Vertex i (0 the start cut point, 1..n the input points, n + 1 the end cut point); false
  // where the chain has none.
  bool VertexRef(int i, TExactPoint& p) const { return Vertex(i, p); }
  // Of a finished chain (cut kind 2): its end cut point, else its last input point (the last
  // vertex index, LastVertex of graph/Positions.h).
  bool EndVertexRef(TExactPoint& p) const {
    return CutKind() == 2 && Vertex(InputPointCount() + (HasEndCut() ? 1 : 0), p);
  }
  // This chain ends where `other` ends: its end cut point (or none), last index, end mark and
  // end value; the chain becomes finished (cut kind 2) and its box is brought up to date.
  void CopyEnd(const TRatCutChain& other);
};

static_assert(sizeof(TRatCutChain) <= 224, "the chain record grew");

// Inline: the sweeps and the linking read vertices in their inner loops.
inline bool TRatCutChain::Vertex(int a, TExactPoint& p) const {
  const int n = InputPointCount();
  if (a == 0) {
    if (!HasStartCut()) return false;
    p = start;
    return true;
  }
  if (a >= 1 && a <= n) {
    p = TExactPoint::FromInt(pointChain->points[first + a - 1]);
    return true;
  }
  if (a == n + 1 && HasEndCut()) {
    p = end;
    return true;
  }
  return false;
}

// One edge of a boundary as a walk along it meets it: edge `edge` (in vertex order) of the
// chain, travelled on side `side` (1 from start to end, 0 back).
struct TBoundaryStep {
  const TRatCutChain* chain = nullptr;
  int side = 0;
  int edge = 0;

  // The first edge that side s of the chain meets.
  static TBoundaryStep AtSideStart(const TRatCutChain* c, int s);
  // The edge after (before) this one along the boundary, across the side links at the chain's
  // ends; a null chain when the link is missing.
  TBoundaryStep Next() const;
  TBoundaryStep Previous() const;
  TExactPoint Tail() const;
  TExactPoint Head() const;
  TRatCutChain::TEdgeInfo Info() const { return chain->Edge(edge); }
  // The next step runs straight on along the same input segment: the vertex between is no
  // corner.
  bool ContinuesInto(const TBoundaryStep& n) const {
    return TRatCutChain::EdgesContinue(Info(), side, n.Info(), n.side);
  }
  friend bool operator==(const TBoundaryStep&, const TBoundaryStep&) = default;
};

class TRatContour {
 public:
  enum : std::uint8_t { kOpenOuter = 1, kOpenHole = 2, kClosedOuter = 3, kClosedHole = 4 };
  std::uint8_t kind = 0;
  TRatCutChain* startChain = nullptr;
  std::uint8_t startSide = 0;
  std::uint8_t flags = 0;  // bit 0: created with an explicit owner
  TRatContour* parent = nullptr;
  TRatContour* nextSibling = nullptr;
  TRatContour* prevSibling = nullptr;
  TRatContour* firstChild = nullptr;
  const TFill* fill = nullptr;
  // The graph that owns the contour tree: set on the root contour only (created with an explicit
  // owner), which keeps a null parent so that every walk up the tree stops there.
  TRatGraph* ownerGraph = nullptr;

  bool IsOuter() const { return kind == kOpenOuter || kind == kClosedOuter; }
  bool IsHole() const { return kind == kOpenHole || kind == kClosedHole; }
  // The outer contour of the region this contour belongs to.
  TRatContour* RegionContour() { return IsOuter() ? this : parent; }
  const TFill* RegionFill() const {
    if (IsOuter()) return fill;
    return parent != nullptr ? parent->fill : nullptr;
  }
  // The contour whose region owns this one: a hole itself, an outer contour its parent hole,
  // none for the root (created with an explicit owner).
  TRatContour* OwningRegion() { return IsHole() ? this : (flags & 1u) != 0 ? nullptr : parent; }
  // Places the contour in the tree (kind request -1 hole, +1 outer, else only the start side).
  static TRatContour* Init(TRatContour* c, TRatCutChain* chain, int side, int request, TRatContour* parent,
                           bool explicitOwner);
  void InsertChild(TRatContour* child);
  void Detach();
  static void AdoptChildren(TRatContour* p, TRatContour* q);
  static void MergeOuter(TRatContour* p, TRatContour* q);
  static void MergeHole(TRatContour* p, TRatContour* q);
  // The region-tree names: a node (region or contour) set up in the tree, and q absorbed by p
  // when one face's boundary links into another's (the outer-contour merge both maps share).
  static TRatContour* InitNode(TRatContour* c, TRatCutChain* chain, int side, int kind, TRatContour* owner, bool flag) {
    return Init(c, chain, side, kind, owner, flag);
  }
  static void MergeNodes(TRatContour* p, TRatContour* q) { MergeOuter(p, q); }
  // The graph that owns the contour's tree: the owner of the root reached through the parent
  // links (none for a tree without owner).
  static TRatGraph* OwnerGraph(const TRatContour* contour);
  void GatherIslands();
  // The regions of the subtree: its outer contours, this one included.
  std::int32_t CountRegions() const;
  // The contour tree from this contour down through the serialisation interface, in the
  // current format (regions with their outer contour and holes, the caller writing the region
  // list's begin and end) and in the older one (format numbers below 20: nested begin and end
  // records); written in io/MapWriter.cpp.
  void WriteTree(TIOInterface& io, TIndexMap& map) const;
  void WriteTreeV1(TIOInterface& io, TIndexMap& map) const;
};

// What edge j of a chain stands for in the curve output when the chain was put together from
// steps of different source edges: the id of its geometry and whether that geometry runs the
// chain's way (start to end).
struct TEdgeSource {
  std::uint32_t id = 0;
  bool forward = true;
  friend bool operator==(const TEdgeSource&, const TEdgeSource&) = default;
};

class TCutChainList {
 public:
  TCutChainList() : fPool(sizeof(TRatCutChain), 512) {}
  ~TCutChainList() { Clear(); }
  TCutChainList(const TCutChainList&) = delete;
  TCutChainList& operator=(const TCutChainList&) = delete;

  // Starts a query for the finished chains whose boxes meet the box. The first query builds
  // the list's box tree from every finished chain; later ones first enter the chains that
  // came or changed since, and rebuild the tree when it has changed at least 6 times since the
  // last rebuild and its efficiency fell below 0.7. One query runs at a time; NextQueried gives
  // the chains, EndQuery ends it early.
  ADT::TBoxTree::THandle QueryBoxes(const ADT::TIntBox& box);
  TRatCutChain* NextQueried(ADT::TBoxTree::THandle handle);
  void EndQuery(ADT::TBoxTree::THandle handle);
  bool HasBoxTree() const { return fBoxes != nullptr; }
  // Takes the chain out of the box tree; it enters again at the next query.
  void LeaveBoxTree(TRatCutChain* c);
  // Puts a finished chain (cut kind 2) back into the box tree when the list has one.
  void SettleInBoxTree(TRatCutChain* c);
  // The box-tree churn since the last rebuild: removals and insertions of chains.
  std::int32_t BoxTreeCounter() const { return fCounter; }
  TRatCutChain* NewChain();
  void Unlink(TRatCutChain* c);
  void Destroy(TRatCutChain* c) {
    fEdgeSources.erase(c);
    Unlink(c);
    fPool.Delete(c);
  }
  // The sources of a chain's edges, kept beside its record (one per edge, in vertex order) for
  // the chains that stand for more than one source edge. They hold while the chain keeps the
  // ends and the edge count it had when they were set; a chain edited since reads as having
  // none.
  void SetEdgeSources(const TRatCutChain* c, std::vector<TEdgeSource> sources);
  const std::vector<TEdgeSource>* EdgeSources(const TRatCutChain* c) const;
  void Clear();
  // Removes every chain with the same fill on both sides, then joins every two chains that
  // meet alone (at an input point, or at a cut point a removed chain left) and continue each
  // other along their point chain; the boundary leader verdicts cached in the chains are dropped.
  void CleanUp(TRatGraph& graph);
  // A chain from the pool set up by InitAtPoint (InitAsCopy). Raises ADT::TMemoryException when
  // the pool cannot grow.
  TRatCutChain* NewChainAtPoint(const ADT::TRatPoint& startPoint, const Input::TPointChain* pc, int firstIndex,
                                int origin);
  TRatCutChain* NewChainCopy(const TRatCutChain& source);
  // A chain from the pool set up by InitOnPointChain (no start cut point).
  TRatCutChain* NewChainOnPointChain(const Input::TPointChain* pc, int firstIndex, int origin);
  // The same, under the name the rounding sweep uses for a chain on a point range.
  TRatCutChain* NewChain(const Input::TPointChain* pc, int firstIndex, int origin) {
    return NewChainOnPointChain(pc, firstIndex, origin);
  }
  // Pushes a chain at the head of the list.
  void PushFront(TRatCutChain* c);
  TRatCutChain* Head() const { return fHead; }
  std::int32_t Count() const { return fCount; }
  TItemPool& Pool() { return fPool; }

 private:
  // Whether the chain is in the tree now (a chain without a box, not finished, is not).
  bool EnterBoxTree(TRatCutChain* c);

  std::int32_t fCounter = 0;
  TRatCutChain* fHead = nullptr;
  TItemPool fPool;
  std::int32_t fCount = 0;
  ADT::TBoxTree* fBoxes = nullptr;
  std::vector<TRatCutChain*> fBoxPending;  // chains to enter at the next query
  struct TKeptSources {
    std::vector<TEdgeSource> sources;
    TExactPoint first;
    TExactPoint last;
  };
  std::unordered_map<const TRatCutChain*, TKeptSources> fEdgeSources;
};

class TRatGraph {
 public:
  TRatGraph(const Input::TStackStore& store, const TFill* background) : TRatGraph(store, nullptr, background, 1) {}
  // The graph takes the chain list (none: a new one) and destroys it with itself. Kind 1 is a
  // first sweep's exact map, whose comparator orders integer segments; kind 2 an integer map of
  // a second sweep, with the exact comparator. Other kinds raise ADT::TException.
  TRatGraph(const Input::TStackStore& store, TCutChainList* chains, const TFill* background, std::int32_t kind);
  ~TRatGraph();
  TRatGraph(const TRatGraph&) = delete;
  TRatGraph& operator=(const TRatGraph&) = delete;

  TRatContour* NewContour(TRatCutChain* chain, int side, int request, TRatContour* parent, bool explicitOwner);
  TRatContour* NewNode(TRatCutChain* chain, int side, int kind, TRatContour* owner, bool flag) {
    return NewContour(chain, side, kind, owner, flag);
  }
  void FreeContour(TRatContour* c) { fContours.Delete(c); }
  // Links side (a, sa) to side (b, sb) and keeps the contours in step; the contour of (a, sa).
  TRatContour* LinkSides(TRatCutChain* a, int sa, TRatCutChain* b, int sb, int request, TRatContour* owner);

  TRatContour* Root() const { return fRoot; }
  // Closes the universe region's boundary (the upper sentinel's side 1 to the lower's side 0)
  // when the root contour is still open; a closed one is left as it is.
  void CloseUniverse();
  // The end of the first sweep: closes the universe region's boundary (the upper sentinel's
  // side 1 to the lower's side 0) when the root contour is still open, runs thin-part removal
  // on the root contour (thin/ThinParts.h, with further passes over every region when the sweep
  // gave a thin part a new fill) and cleans the chain list up.
  void FinishFirstSweep(const Input::TStackStore& store, const TThinPartOptions& options, bool changedInSweep = false);
  TCutChainList& Chains() { return *fChains; }
  const TCutChainList& Chains() const { return *fChains; }
  std::int32_t Kind() const { return fComparator.Kind(); }
  TRatCutChain& LowerSentinel() { return fLower; }
  TRatCutChain& UpperSentinel() { return fUpper; }
  TItemPool& ContourPool() { return fContours; }
  // The direction comparator through which the sweeps order segments around an event point.
  TDirectionComparator& Comparator() { return fComparator; }
  const TDirectionComparator& Comparator() const { return fComparator; }
  std::int32_t lowerStart = 1;
  std::int32_t upperStart = 2;

 private:
  void FreeSubtree(TRatContour* c);

  TItemPool fContours;
  TRatCutChain fLower;
  TRatCutChain fUpper;
  std::unique_ptr<TCutChainList> fChains;
  TRatContour* fRoot = nullptr;
  TDirectionComparator fComparator;

 public:
  // Editing by regions (graph/CleanUp.cpp).
  // Takes the chain out of the list (and its box tree) and gives its item back.
  void FreeChain(TRatCutChain* c) { fChains->Destroy(c); }
  // Every region of the node's subtree takes the fill of the region that holds the node (its
  // parent for a hole, the node itself for a region); then every chain with both sides on
  // contours of the subtree is removed and freed, so a hole's islands become part of the region
  // around them. Whether any chain was removed.
  bool RemoveRegion(TRatContour* node);
  // For every hole of the region: when the selector accepts (fill of the region, fill of the
  // region around the hole) for every region of the hole's subtree, RemoveRegion of the hole;
  // otherwise the same for every region inside the hole, and so on down. Whether anything was
  // removed.
  bool RemoveRegions(TRatContour* region, const Query::TFillPairSelector& selector);
  // Every region whose fill differs from `fill` and that the selector's fill test picks gets
  // `fill`; the clean-up runs when any did. Whether any region changed.
  bool ReplaceFill(const TFillSelector& selector, const TFill* fill);
  // The outline of the regions the selector selects to a contour engine, each closed outline
  // once (Query::WriteSelectionBoundary, query/Walks.cpp).
  void WriteSelectionBoundary(ADT::TVectorContourEngine& engine, const Query::TRegionSelector& selector,
                              bool* universeSelected, bool withIds) const;
};

// The map's administration of chains and nodes (free lists of chain and contour records, the
// box tree of the chains and its change counter) is the graph itself.
using TChainAdministration = TRatGraph;

}  // namespace GeoMapper
