// Records of the exact planar map: cut chains (edges with two linked sides), contours (one per
// boundary cycle, in a containment tree), the fixed-size item pool they come from, the chain
// list and the graph object.
//
// A chain runs from its start vertex to its end vertex, rising in (y, x) order. Side 1 is
// walked forwards (start to end) and side 0 backwards; the face of a side lies on the left of
// its direction of travel, so outer boundaries run counter-clockwise and holes clockwise.
#pragma once

#include "exact/Exact.h"
#include "input/Stack.h"

#include <cstdint>
#include <vector>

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
class TCutChainList;
class TRatGraph;

struct TChainSide {
  void* slot = nullptr;  // the contour (flag bit 2) or the fill of the face directly
  class TRatCutChain* next = nullptr;
  class TRatCutChain* prev = nullptr;
  std::uint8_t flags = 0;  // bit 0 next side number, bit 1 previous side number, bit 2 slot is contour
  std::uint16_t gap = 0;
};

class TRatCutChain {
 public:
  TCutChainList* owner = nullptr;
  TRatCutChain* prev = nullptr;
  TRatCutChain* next = nullptr;
  void* boxHandle = nullptr;
  TChainSide side[2];
  const Input::TPointChain* pointChain = nullptr;
  std::int16_t first = 1;
  std::int16_t last = 0;
  std::int16_t startMark = -1;
  std::int16_t endMark = 32767;
  std::int32_t startValue = 0;
  std::int32_t endValue = 0;
  std::uint32_t flags = 0;  // bits 1-3 cut kind, bits 7-8 origin code, bit 9 no input points
  // The exact cut points, inline (both present when the cut kind is 2).
  TExactPoint start;
  TExactPoint end;
  // Segment id of the input segment the chain lies on (0 none) and whether it runs along it.
  std::int32_t segmentId = 0;
  bool segmentForward = true;
  // Integer direction of the input segment the chain lies on (start to end), (0, 0) when none.
  ADT::TIntPoint direction{};

  // True when side (n, ns) continues side (this, s) straight on, with the same segment id: the
  // vertex between them is no corner of the boundary.
  bool ContinuesStraight(int s, const TRatCutChain& n, int ns) const;

  int CutKind() const { return static_cast<int>((flags >> 1) & 7u); }
  void SetCutKind(int k) { flags = (flags & ~(7u << 1)) | ((static_cast<std::uint32_t>(k) & 7u) << 1); }
  int InputPointCount() const {
    return (flags & (1u << 9)) != 0 || pointChain == nullptr ? 0 : last - first + 1;
  }
  // Vertex a: 0 the start cut point, 1..n input points, n + 1 the end cut point.
  bool Vertex(int a, TExactPoint& p) const;
  int VertexCount() const { return InputPointCount() + (CutKind() >= 1 ? 1 : 0) + (CutKind() == 2 ? 1 : 0); }
  bool IsDegenerate() const;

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

  bool IsOuter() const { return kind == kOpenOuter || kind == kClosedOuter; }
  bool IsHole() const { return kind == kOpenHole || kind == kClosedHole; }
  // The outer contour of the region this contour belongs to.
  TRatContour* RegionContour() { return IsOuter() ? this : parent; }
  const TFill* RegionFill() const {
    if (IsOuter()) return fill;
    return parent != nullptr ? parent->fill : nullptr;
  }
  // Places the contour in the tree (kind request -1 hole, +1 outer, else only the start side).
  static TRatContour* Init(TRatContour* c, TRatCutChain* chain, int side, int request, TRatContour* parent,
                           bool explicitOwner);
  void InsertChild(TRatContour* child);
  void Detach();
  static void AdoptChildren(TRatContour* p, TRatContour* q);
  static void MergeOuter(TRatContour* p, TRatContour* q);
  static void MergeHole(TRatContour* p, TRatContour* q);
  void GatherIslands();
};

class TCutChainList {
 public:
  TCutChainList() : fPool(sizeof(TRatCutChain), 512) {}
  ~TCutChainList() { Clear(); }
  TRatCutChain* NewChain();
  void Unlink(TRatCutChain* c);
  void Destroy(TRatCutChain* c) {
    Unlink(c);
    fPool.Delete(c);
  }
  void Clear();
  TRatCutChain* Head() const { return fHead; }
  std::int32_t Count() const { return fCount; }
  TItemPool& Pool() { return fPool; }

 private:
  std::int32_t fCounter = 0;
  TRatCutChain* fHead = nullptr;
  TItemPool fPool;
  std::int32_t fCount = 0;
};

class TRatGraph {
 public:
  TRatGraph(const Input::TStackStore& store, const TFill* background);
  ~TRatGraph();
  TRatGraph(const TRatGraph&) = delete;
  TRatGraph& operator=(const TRatGraph&) = delete;

  TRatContour* NewContour(TRatCutChain* chain, int side, int request, TRatContour* parent, bool explicitOwner);
  void FreeContour(TRatContour* c) { fContours.Delete(c); }
  // Links side (a, sa) to side (b, sb) and keeps the contours in step; the contour of (a, sa).
  TRatContour* LinkSides(TRatCutChain* a, int sa, TRatCutChain* b, int sb, int request, TRatContour* owner);

  TRatContour* Root() const { return fRoot; }
  TCutChainList& Chains() { return fChains; }
  const TCutChainList& Chains() const { return fChains; }
  TRatCutChain& LowerSentinel() { return fLower; }
  TRatCutChain& UpperSentinel() { return fUpper; }
  TItemPool& ContourPool() { return fContours; }
  std::int32_t lowerStart = 1;
  std::int32_t upperStart = 2;

 private:
  void FreeSubtree(TRatContour* c);

  TItemPool fContours;
  TRatCutChain fLower;
  TRatCutChain fUpper;
  TCutChainList fChains;
  TRatContour* fRoot = nullptr;
};

}  // namespace GeoMapper
