// The active list of the first sweep: one slot for every group of input segments that the
// horizontal sweep line crosses, in left-to-right order. Segments that leave one point in one
// direction (collinear and overlapping) share a slot. Each slot carries the face above it in
// list order (the face between it and the next slot): its fill and, at some slots, its winding
// list. The range operations rebuild the slots through an event point and grow the exact map
// around it: chains along the old slots are closed at the point, chains along the new ones are
// opened, and every new face gets its fill.
#pragma once

#include "build/Events.h"
#include "build/Fill.h"
#include "graph/Records.h"

#include <ADT/AVLTree.h>

#include <cstdint>
#include <iosfwd>
#include <unordered_map>
#include <utility>
#include <vector>

namespace GeoMapper {

// A segment of a monotone input chain: from vertex `index` to vertex `index + 1`.
struct TSegment {
  std::uint32_t index = 0;
  const Input::TPointChain* chain = nullptr;
  TSegment* next = nullptr;  // the next segment of the slot's overlap list

  TSegment() = default;
  TSegment(std::uint32_t i, const Input::TPointChain* c) : index(i), chain(c) {}
  const ADT::TIntPoint& Start() const { return chain->points[index]; }
  const ADT::TIntPoint& End() const { return chain->points[index + 1]; }
  ADT::TIntPoint Direction() const { return {End().x - Start().x, End().y - Start().y}; }
  ADT::TIntSegment AsIntSegment() const { return ADT::TIntSegment::FromPoints(Start(), End()); }
  // The chain goes on after this segment's end.
  bool Continues() const { return index + 2 < chain->count; }
  // +1 when the path runs from Start to End.
  std::int32_t Delta() const { return chain->StoredForward() ? 1 : -1; }

  bool IsParallel(const TSegment& other) const;
  // -1, 0, 1 by dx / dy, exactly; a horizontal segment comes after every other.
  std::int32_t CompareSlope(const TSegment& other) const;
  // Order inside one overlap list: chains with segment ids first, then the greater path number,
  // then the forward chain, then by the identity of the last chain of the run.
  static bool PrecedesInSlot(const Input::TPointChain* a, const Input::TPointChain* b);
};

struct TActiveInfo {
  enum : std::uint32_t { kTouched = 1, kBoundary = 2, kSentinel = 4 };
  TItemPool* windingPool = nullptr;
  ADT::TAVLItem* node = nullptr;
  ADT::TALTHeapItem* pending = nullptr;  // crossing event with the slot above
  TSegment* segments = nullptr;          // overlap list; the first is the key
  const ADT::TIntPoint* farEnd = nullptr;
  TRatCutChain* openChain = nullptr;
  TWindingList* winding = nullptr;  // the face above, when kept here
  const TFill* fill = nullptr;      // the face above
  std::uint32_t flags = 0;

  void Init(TItemPool* pool, bool sentinel);
  void ReleaseWindingList();
  // Out of the overlap list; false when it is not in it.
  bool RemoveSegment(TSegment* segment);
  bool HasNoFillPath() const;
  bool IsBoundary() const { return (flags & kBoundary) != 0; }
  bool IsSentinel() const { return (flags & kSentinel) != 0; }
  void SetBoundary(bool on) { flags = on ? (flags | kBoundary) : (flags & ~kBoundary); }
  // Crossing the slot from the face below to the face above (sign +1) or back (-1).
  void ApplySegments(TWindingList& list, std::int32_t sign) const;
};

class TActiveList : public ADT::TSortSeqBase<TSegment, TActiveInfo, ADT::TAVLTree> {
 public:
  using TClosedSides = std::vector<std::pair<TRatCutChain*, std::int32_t>>;

  TActiveList(TRatGraph& graph, TItemPool& windingLists);
  ~TActiveList() override;

  std::int32_t CompareKeys(const TSegment* a, const TSegment* b) const override;
  void PrintTypedKey(std::ostream& os, const TSegment* key) const override;
  // The combine hook of equal keys: the new value replaces the old.

  // The graph's direction comparator, moved from event to event by the sweep.
  TDirectionComparator& Comparator() { return fGraph.Comparator(); }
  const TDirectionComparator& Comparator() const { return fGraph.Comparator(); }

  // Inserts the slot under its key segment and records its node in it; the node in the list.
  ADT::TAVLItem* InsertUnique(TSegment* key, TActiveInfo* info);
  // The nodes strictly between lower and upper are reused in order for the new slots; surplus
  // nodes are removed, further slots are inserted before upper. No comparison is made.
  void ReplaceRange(ADT::TAVLItem* lower, ADT::TAVLItem* upper, TActiveInfo* const* slots, std::int32_t n);
  // Keeps the first node strictly between the two and removes the others; the kept node.
  ADT::TAVLItem* KeepFirstInRange(ADT::TAVLItem* lower, ADT::TAVLItem* upper);

  // The operations of one event point on the slots strictly between lower and upper.
  std::int32_t CloseChains(ADT::TAVLItem* lower, ADT::TAVLItem* upper, const TEventPoint& event, TRatCutChain*& first,
                           std::int32_t& firstFlag, TRatCutChain*& last, std::int32_t& closedFlag,
                           TClosedSides& closed);
  std::int32_t PropagateFills(ADT::TAVLItem* lower, ADT::TAVLItem* upper, TFillPool& pool, bool countBoundaries);
  std::int32_t OpenChains(ADT::TAVLItem* lower, ADT::TAVLItem* upper, const TEventPoint& event, TRatCutChain*& first,
                          TRatCutChain*& last, bool boundariesOnly);
  std::int32_t LinkChains(ADT::TAVLItem* lower, ADT::TAVLItem* upper);

  // A new list with the entries of the given one.
  TWindingList* NewWindingListCopy(const TWindingList& list);
  void FreeWindingList(TWindingList* list);
  // The list of the slot d slots away: copied from a sentinel or when d^2 is at least its
  // entry count, else taken away from the slot.
  TWindingList* Handover(TActiveInfo* slot, std::int32_t d);
  // The fill of a winding list; equal lists share one computation.
  const TFill* FillOf(const TWindingList& list, TFillPool& pool);

  TActiveInfo* InfoAt(const ADT::TAVLItem* node) const { return node != nullptr ? Value(node) : nullptr; }
  TRatGraph& Graph() { return fGraph; }
  // Chains opened and closed with both ends as cut points and no input points of their own:
  // the rounding's sweep runs on point chains that live only as long as the sweep.
  void SetCutPointChains(bool on) { fCutPointChains = on; }

 private:
  struct TEntriesHash {
    std::size_t operator()(const std::vector<TWindingList::TEntry>& v) const;
  };
  struct TEntriesEqual {
    bool operator()(const std::vector<TWindingList::TEntry>& a, const std::vector<TWindingList::TEntry>& b) const;
  };

  TRatGraph& fGraph;
  bool fCutPointChains = false;
  TItemPool& fWindingLists;
  const Input::TPointChain* fLowerFrame;
  const Input::TPointChain* fUpperFrame;
  std::unordered_map<std::vector<TWindingList::TEntry>, const TFill*, TEntriesHash, TEntriesEqual> fFills;
};

}  // namespace GeoMapper
