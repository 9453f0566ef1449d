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
class TCellHub;
class TCutChainList;
class TRatContour;
class TRatGraph;

// An open unit cell: its centre and the items of its left and right tolerance edge.
struct TCell2 {
  ADT::TIntPoint centre{};
  TActive2Info* left = nullptr;
  TActive2Info* right = nullptr;
  // The hub at which integer chains meet while the cell is open (TCellHub), when the sweep
  // links them as it goes; null otherwise.
  void* hub = nullptr;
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
  // The same for an item known to sort after the item of node `from` (null: for any item):
  // the place is sought rightwards from there, a few nodes at most, then from the root as
  // InsertItem does.
  TActive2Info* InsertItemAfter(TActive2Info* item, ADT::TAVLItem* from, bool* existed = nullptr);

  // Clears the node of every item strictly between `lower` and `upper` (null: the list's ends),
  // keeps the first of those nodes in the list and removes the others; gives the kept node, whose
  // key and value still name its old item until the caller stores a new one, or null when the
  // range is empty.
  ADT::TAVLItem* CollapseRange(ADT::TAVLItem* lower, ADT::TAVLItem* upper);

  // The operations on integer chains at an open cell, for one item of the list and the cell's
  // hub (TCellHub, in round/IntGraphLink): the item's open integer chain (linkA) starts at the
  // cell's centre along its exact chain's current edge; ends there; ends there and enters the
  // ring of chains round the hub from below (after the hub's side 0) or through a side (before
  // its side 1), joined first, when `joining` is 3 or more and it is one step, with a copy of
  // itself folded onto it at its far end that stands where it enters the ring (the hub's
  // neighbour it is linked to), then once more at the centre (TCellHub::SnapEndedJoining); or, freshly opened, enters
  // the ring as leaving through the right side (after the hub's side 0) or upwards (before its side 1). SnapAllBetween
  // snaps every chain item strictly between the cell's two tolerance edges, left to right; CloseCell opens and links
  // upwards every chain item still between them, left to right, then finishes the hub (its
  // two neighbours in the ring linked to each other). Raise ADT::TException when the item or
  // the cell is not in the state the operation needs (a chain item ending at a cell it started
  // in, an open chain opened again).
  static TRatCutChain* OpenChainAtCell(TCutChainList& list, TActive2Info* item, TCell2* cell);
  static TRatCutChain* EndChainAtCell(TActive2Info* item, TCell2* cell, bool* newChain = nullptr);
  // SnapBelow and SnapAbove give the number of joins made.
  static std::int32_t SnapBelow(TRatGraph& graph, TActive2Info* item, TCell2* cell, std::int32_t joining);
  static std::int32_t SnapAbove(TRatGraph& graph, TActive2Info* item, TCell2* cell, std::int32_t joining);
  static void LinkLeaving(TActive2Info* item, TCell2* cell);
  static void LinkLeavingUp(TActive2Info* item, TCell2* cell);
  // The same at a hub that makes contours (TCellHub::MakeContours): a chain opening an empty
  // ring has the piece's outside boundary made a hole under the contour of the face found
  // leftwards (EnclosingContour: from the cell's left edge leaving through the right side, from
  // the item's own node upwards; none found, the graph's root), and the face between the hub
  // and the chain takes the exact chain's fill (its side 1, or its side 0 upwards). A hub
  // without contours links as the static forms do.
  void LinkLeaving(TRatGraph& graph, TActive2Info* item, TCell2* cell) const;
  void LinkLeavingUp(TRatGraph& graph, TActive2Info* item, TCell2* cell) const;
  std::int32_t SnapAllBetween(TRatGraph& graph, TCell2* cell, std::int32_t joining);
  // With `merge`, two chains alone at the hub, one going on along the other's point chain from
  // the input point at the centre, become one (the absorbed chain is destroyed); without, they
  // stay two chains meeting there.
  void CloseCell(TCutChainList& list, TCell2* cell, bool merge = true);
  // The same with the contours of a hub that makes them (LinkLeavingUp with the graph).
  void CloseCell(TRatGraph& graph, TCell2* cell, bool merge = true);
  static void FinishHub(TCutChainList& list, TCell2* cell, bool merge = true);

  // The contour of the face a point just right of node `from`'s item lies in, sought leftwards
  // from that node: a chain item gives its open integer chain's side-0 contour, a tolerance
  // edge of an open cell its hub's side-0 contour (a right edge whose hub holds none skips its
  // cell, on from the cell's left edge), and any other item passes the search on to the item
  // before it. Null when no item up to the list's left end holds one (the map's contours are
  // made during the rounding sweep when its hubs make them, TCellHub::MakeContours).
  TRatContour* EnclosingContour(const ADT::TAVLItem* from) const;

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
