/*
 * Sweeps the exact map's chains in batches of events, opening a unit-wide cell round each rounded
 * point it meets and closing it when the sweep has passed. The active list holds chain segments
 * and the cells' tolerance edges from left to right, and an item's pending crossing event always
 * concerns the neighbour just after it. An event therefore sets the comparator's position first,
 * changes the list next and retests the pairs that became neighbours last. What is done at a cell
 * goes through the hooks (CellOpened, SnapBelow, SnapAbove, Leave, CloseCell), so a derived sweep
 * can build its own result from the same events.
 */
#include "round/RoundingSweep.h"

#include <ADT/Exception.h>

#include <algorithm>

namespace GeoMapper {

using ADT::TAVLItem;
using ADT::TIntPoint;
using ADT::TRatPoint;

TRoundingSweep::TRoundingSweep(const TRatGraph& map)
    : fMap(map), fList(fComparator), fItems(sizeof(TActive2Info), 512), fCells(sizeof(TCell2), 512) {
  ADT::OutOfMemoryAsException("planarmap/round/RoundingSweep.cpp", __LINE__, [this] {
    fInfos.reserve(16);
    fChains.reserve(16);
  });
}

TRoundingSweep::~TRoundingSweep() {
  fScheduler.Clear();
  fList.Clear();
}

// Events and list nodes point at the items, so both go before the pools that hold the items and
// cells.
void TRoundingSweep::ReleaseWork() {
  fScheduler.ReleaseAll();
  fList.Clear();
  fItems.ReleaseAll();
  fCells.ReleaseAll();
  fOpenCells = 0;
}

TActive2Info* TRoundingSweep::NewItem() {
  ++fCounts.items;
  return fItems.New<TActive2Info>();
}

// Does not touch the active list: the caller must already have taken the item's node out or given
// it to another item. A chain item is reported through ItemEnds while it can still be read.
void TRoundingSweep::FreeItem(TActive2Info* item) {
  CancelPending(item);
  // An edge's cells lose their links to it.
  if (item->IsEdge()) {
    if (TCell2* c = item->RightEdgeCell()) c->right = nullptr;
    if (TCell2* c = item->LeftEdgeCell()) c->left = nullptr;
  } else {
    ItemEnds(item);
  }
  fItems.Delete(item);
}

void TRoundingSweep::CancelPending(TActive2Info* item) {
  if (item == nullptr || item->pendingEvent == nullptr) return;
  fScheduler.Cancel(item->pendingEvent);
  item->pendingEvent = nullptr;
}

// Tests the node against its right neighbour only and stores the event on the left item of the
// pair. An old event is replaced only when a new crossing is found, so a caller that changes an
// item's right neighbour must cancel that item's event itself.
void TRoundingSweep::CrossingTest(TAVLItem* node) {
  if (node == nullptr) return;
  TAVLItem* next = fList.Next(node);
  if (next == nullptr) return;
  TActive2Info* left = TActive2List::Value(node);
  TRatPoint* point = nullptr;
  TRatPoint* offset = nullptr;
  int side = 0;
  if (!left->CrossesNeighbour(*TActive2List::Key(next), fScheduler.PointPool(), point, offset, &side)) return;
  CancelPending(left);
  left->pendingEvent =
      fScheduler.ScheduleAtPoint(side < 0 ? TEvent2Point::kCrossRight : TEvent2Point::kCrossLeft, point, offset, left);
}

// Tries the cheapest form of the event's point first: integer, then 128-bit, then big rationals.
// When no form of the point is available the comparator keeps its previous position.
void TRoundingSweep::SetPosition(const TEvent2Point& e, std::int32_t mode) {
  TIntPoint ip;
  if (e.IntegerPoint(ip)) {
    fComparator.SetInteger(ip, mode);
    return;
  }
  // A cut point of a chain: its 128-bit form is enough until a comparison needs big integers.
  TExactPoint q;
  if (VertexOfEvent(e, q)) {
    fComparator.SetExactVertex(q, mode);
    return;
  }
  // A computed crossing: its own point goes to the comparator, copied once.
  if (e.index < 0) {
    if (e.point != nullptr) fComparator.SetExact(*e.point, mode);
    return;
  }
  TRatPoint rp;
  if (!e.ExactPoint(rp)) return;
  fComparator.SetExact(rp, mode);
}

// An edge can serve two cells: linkA is the cell it bounds on the right, linkB the one it bounds
// on the left. With centres at x = 4 and x = 5 in one row, the right edge of the first and the
// left edge of the second both have point x = 5 and become one item.
TActive2Info* TRoundingSweep::InsertEdge(TCell2* cell, TIntPoint at, bool left, TAVLItem* after) {
  TActive2Info* item = NewItem();
  item->kind = TSegment2::kToleranceEdge;
  item->point = at;
  if (left) {
    item->linkB = cell;
    cell->left = item;
  } else {
    item->linkA = cell;
    cell->right = item;
  }
  bool existed = false;
  TActive2Info* stored =
      after != nullptr ? fList.InsertItemAfter(item, after, &existed) : fList.InsertItem(item, &existed);
  if (existed) {
    // The facing side of a neighbouring open cell: it took over the link and serves both.
    fItems.Delete(item);
    return stored;
  }
  // The new item separates two former neighbours, so the event of the item before it is dropped
  // and the two new pairs are tested.
  TAVLItem* below = fList.Prev(item->node);
  CancelPending(below);
  CrossingTest(below);
  CrossingTest(item->node);
  return item;
}

// The place just after `lower` is only a shortcut; when the item does not compare greater than
// `lower`, the ordinary search places it.
TActive2Info* TRoundingSweep::InsertAtEvent(TActive2Info* item, TAVLItem* lower, bool* existed) {
  if (lower != nullptr && fList.CompareKeys(item, TActive2List::Key(lower)) <= 0) {
    return fList.InsertItem(item, existed);
  }
  return fList.InsertItemAfter(item, lower, existed);
}

void TRoundingSweep::RemoveEdge(TActive2Info* edge) {
  TAVLItem* below = fList.Prev(edge->node);
  CancelPending(below);
  fList.RemoveItem(edge->node);
  edge->node = nullptr;
  FreeItem(edge);
  CrossingTest(below);
}

// Marks the batch with flag bit 0 and walks outwards from its last item to the first unmarked node
// on each side, null at an end of the list. In the list P A B Q the batch {A, B} gives P and Q.
// Batch items standing apart from that run are not enclosed. The batch must not be empty.
void TRoundingSweep::Neighbours(const std::vector<TActive2Info*>& batch, TAVLItem*& lower, TAVLItem*& upper) {
  for (TActive2Info* i : batch) i->flags |= 1u;
  TAVLItem* start = batch.back()->node;
  lower = start;
  while (lower != nullptr && (TActive2List::Value(lower)->flags & 1u) != 0) lower = fList.Prev(lower);
  upper = start;
  while (upper != nullptr && (TActive2List::Value(upper)->flags & 1u) != 0) upper = fList.Next(upper);
  for (TActive2Info* i : batch) i->flags &= ~1u;
}

void TRoundingSweep::CellOpen(const TEvent2Point& e) {
  // A chain's vertex rounds in its 128-bit form (halves up, as the row keys round).
  TIntPoint centre;
  TExactPoint q;
  if (VertexOfEvent(e, q)) {
    centre = q.Rounded();
  } else if (!e.IntegerPoint(centre)) {
    TRatPoint rp;
    e.ExactPoint(rp);
    centre = rp.RoundToIntPoint();
  }
  TCell2* cell = fCells.New<TCell2>();
  cell->centre = centre;
  ++fOpenCells;
  ++fCounts.cells;
  CellOpened(cell);
  // The comparator must stand in the cell's row before the edges are inserted, since the list
  // places them by comparing keys.
  fComparator.SetRow(centre, TRatSweepComparator::kRowBelow);
  const TActive2Info* leftEdge = InsertEdge(cell, centre, true);
  InsertEdge(cell, {centre.x + 1, centre.y}, false, leftEdge->node);
  SnapAllBetween(cell);
  // The close event carries the left edge, from which CellClose finds the cell again.
  fScheduler.ScheduleClose(e, cell->left);
}

void TRoundingSweep::SnapAllBetween(TCell2* cell) {
  if (cell->left == nullptr || cell->right == nullptr) return;
  for (TAVLItem* n = fList.Next(cell->left->node); n != nullptr && n != cell->right->node;) {
    TAVLItem* next = fList.Next(n);
    SnapBelow(TActive2List::Value(n), cell);
    n = next;
  }
}

// Needs both edges still in the list, as they bound the walk; CellClose removes them only
// afterwards.
void TRoundingSweep::CloseCell(TCell2* cell) {
  if (cell->left != nullptr && cell->right != nullptr) {
    for (TAVLItem* n = fList.Next(cell->left->node); n != nullptr && n != cell->right->node; n = fList.Next(n)) {
      LeaveTop(TActive2List::Value(n), cell);
    }
  }
  CellClosed(cell);
}

// Moves a chain item across a tolerance edge: it leaves the cell on its old side, changes places
// with the edge, then enters the cell on the other side. Crossing rightwards over an edge shared
// by centres 4 and 5, it leaves cell 4 and is snapped into cell 5. Either cell may be absent. Only
// the contents of the two nodes are exchanged, so the tree keeps its shape.
void TRoundingSweep::Crossing(const TEvent2Point& e) {
  ++fCounts.crossings;
  const bool rightEdge = e.kind == TEvent2Point::kCrossRight;  // the chain item is on the left
  SetPosition(e, rightEdge ? -2 : 1);
  TAVLItem* lower = nullptr;
  TAVLItem* upper = nullptr;
  Neighbours(fInfos, lower, upper);
  TAVLItem* leftNode = lower != nullptr ? fList.Next(lower) : fList.First();
  TAVLItem* rightNode = leftNode != nullptr ? fList.Next(leftNode) : nullptr;
  if (rightNode == nullptr) return;
  CancelPending(lower);
  CancelPending(TActive2List::Value(leftNode));
  CancelPending(TActive2List::Value(rightNode));
  TActive2Info* a = TActive2List::Value(leftNode);
  TActive2Info* b = TActive2List::Value(rightNode);
  TActive2Info* chain = rightEdge ? a : b;
  TActive2Info* edge = rightEdge ? b : a;
  if (!edge->IsEdge() || chain->IsEdge()) {  // no longer a crossing pair
    CrossingTest(lower);
    CrossingTest(leftNode);
    CrossingTest(rightNode);
    return;
  }
  if (rightEdge) {
    if (TCell2* cell = edge->RightEdgeCell()) Leave(chain, cell, false);
  } else {
    if (TCell2* cell = edge->LeftEdgeCell()) Leave(chain, cell, true);
  }
  // Exchange the two items between their nodes.
  leftNode->key = leftNode->value = b;
  rightNode->key = rightNode->value = a;
  a->node = rightNode;
  b->node = leftNode;
  SetPosition(e, rightEdge ? -1 : 2);
  if (rightEdge) {
    if (TCell2* cell = edge->LeftEdgeCell()) SnapAbove(chain, cell);
  } else {
    if (TCell2* cell = edge->RightEdgeCell()) SnapBelow(chain, cell);
  }
  // Only the outer pairs are new neighbours; the two items that just changed places are not tested
  // against each other again.
  CrossingTest(lower);
  CrossingTest(rightNode);
}

// The batch holds the items whose segment ends at this point, and fChains the chains that start
// here. Items that go on are put back in the order they have above the point, finished ones are
// freed, and starting chains are added among them.
void TRoundingSweep::Vertex(const TEvent2Point& e) {
  TAVLItem* lower = nullptr;
  TAVLItem* upper = nullptr;
  bool haveNeighbours = false;
  TAVLItem* kept = nullptr;
  bool keptFree = false;  // the kept node's item went: it waits for a new one
  if (!fInfos.empty()) {
    Neighbours(fInfos, lower, upper);
    haveNeighbours = true;
    CancelPending(lower);
    for (TActive2Info* i : fInfos) CancelPending(i);
    TActive2Info* only = fInfos.size() == 1 ? fInfos[0] : nullptr;
    // An item runs from vertex index to index + 1, so another segment exists only if index + 2 is
    // still a vertex. With last vertex 3, index 1 moves on to 2, while index 2 ends. A lone item
    // that goes on keeps its node, so the list is not changed for it.
    if (only != nullptr && only->index + 2 <= LastVertex(*only->chain)) {
      ++only->index;
      SetPosition(e, 1);
      fScheduler.Advance(only);
    } else {
      SetPosition(e, -1);
      // Items of the batch outside the run of neighbours around its last item leave the list
      // first, so that none is inserted while its old node stays.
      std::vector<TAVLItem*>& inRun = fRun;
      inRun.clear();
      for (TAVLItem* n = lower != nullptr ? fList.Next(lower) : fList.First(); n != nullptr && n != upper;
           n = fList.Next(n)) {
        inRun.push_back(n);
      }
      for (TActive2Info* i : fInfos) {
        if (i->node != nullptr && std::find(inRun.begin(), inRun.end(), i->node) == inRun.end()) {
          ADT::TAVLItem* below = fList.Prev(i->node);
          CancelPending(below);
          fList.RemoveItem(i->node);
          i->node = nullptr;
          CrossingTest(below);
        }
      }
      // Keep the first node of the batch's range, drop the others.
      kept = fList.CollapseRange(lower, upper);
      keptFree = kept != nullptr;
      SetPosition(e, 1);
      // The first item that goes on takes the kept node without a search; later ones are placed by
      // comparison at the position after the vertex.
      for (TActive2Info* i : fInfos) {
        if (i->index + 2 > LastVertex(*i->chain)) {
          FreeItem(i);
          continue;
        }
        ++i->index;
        if (keptFree) {
          kept->key = kept->value = i;
          i->node = kept;
          keptFree = false;
        } else {
          bool existed = false;
          InsertAtEvent(i, lower, &existed);
          if (existed) {  // a duplicate of an item already there
            FreeItem(i);
            continue;
          }
        }
        fScheduler.Advance(i);
      }
    }
  } else {
    SetPosition(e, 1);
  }
  for (const TRatCutChain* c : fChains) {
    TActive2Info* item = NewItem();
    item->kind = TSegment2::kChainSegment;
    item->chain = c;
    // Without a start cut point the chain's first vertex has index 1, not 0.
    item->index = c->HasStartCut() ? 0 : 1;
    // When the whole batch ended here, the first starting chain inherits the kept node.
    if (keptFree) {
      kept->key = kept->value = item;
      item->node = kept;
      keptFree = false;
    } else {
      bool existed = false;
      if (haveNeighbours) {
        InsertAtEvent(item, lower, &existed);
      } else {
        fList.InsertItem(item, &existed);
      }
      if (existed) {
        FreeItem(item);
        continue;
      }
    }
    // With no batch to enclose, the first inserted chain supplies the neighbours on both sides of
    // the vertex.
    if (!haveNeighbours) {
      lower = fList.Prev(item->node);
      upper = fList.Next(item->node);
      haveNeighbours = true;
      CancelPending(lower);
    }
    fScheduler.Advance(item);
  }
  if (keptFree) {
    // Nothing went on through the vertex: the kept node goes too.
    fList.RemoveItem(kept);
    CrossingTest(lower);
    return;
  }
  if (!haveNeighbours) return;
  CrossingTest(lower);
  // Items leaving one vertex spread apart, so only the outermost ones are tested against the
  // neighbours outside. If nothing stands between `lower` and `upper`, the test of `lower` has
  // already covered that pair.
  TAVLItem* belowUpper = upper != nullptr ? fList.Prev(upper) : fList.Last();
  if (belowUpper != lower) CrossingTest(belowUpper);
}

void TRoundingSweep::CellClose(const TEvent2Point& /*e*/) {
  if (fInfos.empty()) return;
  TActive2Info* leftEdge = fInfos[0];
  TCell2* cell = leftEdge->LeftEdgeCell();
  if (cell == nullptr) return;
  fComparator.SetRow(cell->centre, TRatSweepComparator::kRowAbove);
  TActive2Info* rightEdge = cell->right;
  CloseCell(cell);
  // An edge still bounding the adjacent cell stays in the list and only loses its link to this
  // one; otherwise it is removed and the items on either side become neighbours.
  if (leftEdge->RightEdgeCell() != nullptr) {
    leftEdge->linkB = nullptr;
    cell->left = nullptr;
  } else {
    RemoveEdge(leftEdge);
  }
  if (rightEdge != nullptr) {
    if (rightEdge->LeftEdgeCell() != nullptr) {
      rightEdge->linkA = nullptr;
      cell->right = nullptr;
    } else {
      RemoveEdge(rightEdge);
    }
  }
  fCells.Delete(cell);
  --fOpenCells;
}

// Compares exact abscissas along the whole list; equal ones are in order, and so is an empty list.
bool TRoundingSweep::InAbscissaOrder() const {
  const TAVLItem* n = fList.First();
  if (n == nullptr) return true;
  ADT::TRational x = fComparator.KeyAbscissa(*TActive2List::Key(n));
  for (n = fList.Next(n); n != nullptr; n = fList.Next(n)) {
    ADT::TRational y = fComparator.KeyAbscissa(*TActive2List::Key(n));
    if (ADT::TRational::Compare(x, y) > 0) return false;
    x = std::move(y);
  }
  return true;
}

void TRoundingSweep::Run(bool check) {
  // The work arrays are standard containers: one that cannot grow leaves the sweep as
  // TMemoryException, the library's form of a memory failure.
  ADT::OutOfMemoryAsException("planarmap/round/RoundingSweep.cpp", __LINE__, [&] { RunEvents(check); });
}

void TRoundingSweep::RunEvents(bool check) {
  std::vector<const TRatCutChain*> chains;
  for (const TRatCutChain* c = fMap.Chains().Head(); c != nullptr; c = c->next) {
    // A chain of fewer than two vertices has no segment to sweep.
    if (!c->IsDegenerate() && c->VertexCount() >= 2) chains.push_back(c);
  }
  fScheduler.Start(&fList, static_cast<std::int32_t>(chains.size()), true);
  fScheduler.AddChains(chains);
  chains = {};
  for (;;) {
    fInfos.clear();
    fChains.clear();
    if (!fScheduler.FetchBatch(fInfos, fChains)) break;
    ++fCounts.batches;
    const TEvent2Point& e = *fScheduler.Current();
    switch (e.kind) {
      case TEvent2Point::kCellOpen:
        CellOpen(e);
        break;
      case TEvent2Point::kCrossRight:
      case TEvent2Point::kCrossLeft:
        // Crossing starts its search from the last item of the batch, so an empty batch must not
        // reach it.
        if (!fInfos.empty()) Crossing(e);
        break;
      case TEvent2Point::kVertex:
        Vertex(e);
        break;
      case TEvent2Point::kCellClose:
        CellClose(e);
        break;
      default:
        break;
    }
    // The check walks the whole list after every batch; a list out of order is only counted and
    // the sweep goes on.
    if (check && !InAbscissaOrder()) ++fCounts.unsorted;
  }
  fScheduler.Clear();
}

}  // namespace GeoMapper
