// The event loop of the rounding sweep over a finished exact map: chain items follow the exact
// chains segment by segment from low y to high y, every vertex opens the unit cell around its
// rounded position, whose two sides stand in the active list as tolerance edges while the cell
// is open, and chain segments crossing a cell side are found exactly. What happens to the
// integer chains at a cell (bending an item through the cell centre, opening a chain that
// leaves it, closing it) is left to the hooks of a subclass; this class keeps the list, the
// cells and the events consistent.
#pragma once

#include "round/Events2.h"

#include <cstdint>
#include <vector>

namespace GeoMapper {

class TRoundingSweep {
 public:
  struct TCounts {
    std::int64_t batches = 0;
    std::int64_t cells = 0;
    std::int64_t crossings = 0;
    std::int64_t items = 0;
    std::int64_t unsorted = 0;  // batches after which the list was out of order (checked runs)
  };

  explicit TRoundingSweep(const TRatGraph& map);
  virtual ~TRoundingSweep();
  TRoundingSweep(const TRoundingSweep&) = delete;
  TRoundingSweep& operator=(const TRoundingSweep&) = delete;

  // Runs the sweep to its end; with `check` the list is verified after every batch: the items'
  // abscissae at the position never decrease from left to right. (Ties are not checked: at a
  // crossing the list holds the order just after the event's offset, which the comparator,
  // reading the point alone, does not see.)
  void Run(bool check = false);
  const TCounts& Counts() const { return fCounts; }
  const TActive2List& List() const { return fList; }
  std::int32_t OpenCells() const { return fOpenCells; }
  bool InAbscissaOrder() const;
  std::int64_t PointBytesInUse() { return fScheduler.PointPool().BytesInUse(); }

 protected:
  // An item passing through the cell: bent through its centre, entering from below the cell's
  // bottom (`above` false) or through a side (`above` true).
  virtual void SnapBelow(TActive2Info* /*item*/, TCell2* /*cell*/) {}
  virtual void SnapAbove(TActive2Info* /*item*/, TCell2* /*cell*/) {}
  // An item leaves the cell through its right side (`up` false) or its left side (`up` true).
  virtual void Leave(TActive2Info* /*item*/, TCell2* /*cell*/, bool /*up*/) {}
  // The cell closes with the item still inside it (leaving through the top).
  virtual void LeaveTop(TActive2Info* /*item*/, TCell2* /*cell*/) {}
  virtual void CellClosed(TCell2* /*cell*/) {}
  // The cell record is made (centre set, no edges yet).
  virtual void CellOpened(TCell2* /*cell*/) {}
  // A chain item leaves the list for good: its chain ended, or it duplicated an item there.
  virtual void ItemEnds(TActive2Info* /*item*/) {}
  // Cell open: every item strictly between the cell's two edges is snapped (SnapBelow, left to
  // right). Cell close: every item still between them leaves through the top (LeaveTop, left
  // to right), then CellClosed. A subclass may do either as one operation of its own.
  virtual void SnapAllBetween(TCell2* cell);
  virtual void CloseCell(TCell2* cell);
  TActive2List& MutableList() { return fList; }
  // After Run: the list emptied and the memory of events, points, items and cells given back
  // (the counts stay).
  void ReleaseWork();

 private:
  void RunEvents(bool check);
  TActive2Info* NewItem();
  void FreeItem(TActive2Info* item);
  void CancelPending(TActive2Info* item);
  void CancelPending(ADT::TAVLItem* node) {
    if (node != nullptr) CancelPending(TActive2List::Value(node));
  }
  void CrossingTest(ADT::TAVLItem* node);
  void SetPosition(const TEvent2Point& e, std::int32_t mode);
  // Inserts an edge item of the cell; gives the item that stands for it in the list. A node
  // `after` known to sort before the edge (the cell's left edge, for its right one) lets the
  // place be found from there.
  TActive2Info* InsertEdge(TCell2* cell, ADT::TIntPoint at, bool left, ADT::TAVLItem* after = nullptr);
  void RemoveEdge(TActive2Info* edge);
  // Inserts an item that goes on through the event's point: its place is sought from `lower`,
  // the node just left of the event's items (null: none), unless it sorts before that node
  // (then from the root).
  TActive2Info* InsertAtEvent(TActive2Info* item, ADT::TAVLItem* lower, bool* existed);
  void Neighbours(const std::vector<TActive2Info*>& batch, ADT::TAVLItem*& lower, ADT::TAVLItem*& upper);
  static std::int32_t LastVertex(const TRatCutChain& c) { return c.InputPointCount() + (c.HasEndCut() ? 1 : 0); }

  void CellOpen(const TEvent2Point& e);
  void Crossing(const TEvent2Point& e);
  void Vertex(const TEvent2Point& e);
  void CellClose(const TEvent2Point& e);

  const TRatGraph& fMap;
  TRatSweepComparator fComparator;
  TActive2List fList;
  TEvent2Scheduler fScheduler;
  TItemPool fItems;
  TItemPool fCells;
  std::vector<TActive2Info*> fInfos;
  std::vector<const TRatCutChain*> fChains;
  std::vector<ADT::TAVLItem*> fRun;  // a vertex's run of neighbouring nodes (kept for its memory)
  std::int32_t fOpenCells = 0;
  TCounts fCounts;
};

}  // namespace GeoMapper
