// The rounding sweep's active list: its items (chain items along an exact chain, tolerance edges
// of open cells), the cell records the edges point to, and the sorted sequence that keeps the
// items from left to right at the comparator's position.
#pragma once

#include "round/SweepComparator.h"

#include <ADT/AVLTree.h>

#include <cstdint>
#include <iosfwd>

namespace GeoMapper {

struct TActive2Info;

// An open unit cell: its centre and the items of its left and right tolerance edge.
struct TCell2 {
  ADT::TIntPoint centre{};
  TActive2Info* left = nullptr;
  TActive2Info* right = nullptr;
};

// An item of the active list; it is at the same time the key and the value of its node.
struct TActive2Info : TSegment2 {
  ADT::TAVLItem* node = nullptr;
  // The crossing event scheduled for this item and the item to its right (the pending event
  // itself or the work queue's heap item), or null.
  void* pendingEvent = nullptr;
  // Chain item: the integer chain being built along it. Right tolerance edge: its cell, which
  // points back through its right edge.
  void* linkA = nullptr;
  // Left tolerance edge: its cell, which points back through its left edge.
  TCell2* linkB = nullptr;
  std::uint32_t flags = 0;  // bit 0: touched (an item of the current batch)

  TCell2* RightEdgeCell() const { return IsEdge() ? static_cast<TCell2*>(linkA) : nullptr; }
  TCell2* LeftEdgeCell() const { return linkB; }
};

class TActive2List : public ADT::TSortSeqBase<TSegment2, TActive2Info, ADT::TAVLTree> {
 public:
  explicit TActive2List(const TRatSweepComparator& comparator) : fComparator(comparator) {}

  // 0 for the same item without asking the comparator, else the comparator's order.
  std::int32_t CompareKeys(const TSegment2* a, const TSegment2* b) const override;
  // The key's abscissa at the position, " : ", its address, a line end.
  void PrintTypedKey(std::ostream& os, const TSegment2* key) const override;
  void PrintValue(std::ostream& os, void* value) const override;
  // An item inserted under a key already present: the stored item stays and takes over the
  // new item's cell links (CombineEqual).
  void* MergeValue(void* oldValue, void* newValue) override;
  // The stored item t takes the cell links of the new item s, each cell pointing back to t;
  // a cell t linked before on that slot loses its link to t. Gives t.
  static TActive2Info* CombineEqual(TActive2Info* t, TActive2Info* s);

  // Inserts the item and records its node. When an equal key is present the stored item stays
  // (taking over the new item's cell links) and is returned, `existed` set.
  TActive2Info* InsertItem(TActive2Info* item, bool* existed = nullptr);

  // Clears the node of every item strictly between `lower` and `upper` (null: the list's ends),
  // keeps the first of those nodes in the list and removes the others; gives the kept node, whose
  // key and value still name its old item until the caller stores a new one, or null when the
  // range is empty.
  ADT::TAVLItem* CollapseRange(ADT::TAVLItem* lower, ADT::TAVLItem* upper);

  bool IsSorted() const;
  void DebugPrint(std::ostream& os) const;
  // From node `from` up to and including `to` (the end when null): each key's abscissa, " : ",
  // the key's print and, when it sorts after the following key, " !! " and the order.
  void DebugPrintBetween(std::ostream& os, const ADT::TAVLItem* from, const ADT::TAVLItem* to) const;
  void PrintElement(std::ostream& os, const TSegment2* key) const;

  const TRatSweepComparator& Comparator() const { return fComparator; }

 private:
  const TRatSweepComparator& fComparator;
};

}  // namespace GeoMapper
