// Events of the rounding sweep, their order, and the scheduler that owns them.
//
// Vertices are grouped by row: the y of an input point, or of an exact point rounded to the
// nearest integer (halves up). Around the rounded position of every vertex the sweep opens a
// unit cell half a unit below the row (kind 1) and closes it half a unit above (kind 5); what
// happens inside the cell lies between the two. Crossings of chain segments with cell sides
// (kinds 2 and 4) sit at exact points with an optional infinitesimal offset p + eps d, so that
// events coinciding in exact arithmetic still have a strict order. Kind 3 is a vertex: a
// segment of an item ends there, or a chain starts there.
#pragma once

#include "round/ActiveList2.h"

#include <ADT/ALTHeap.h>
#include <ADT/Array.h>

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

namespace GeoMapper {

struct TEvent2Point {
  enum : std::int32_t { kCellOpen = 1, kCrossRight = 2, kVertex = 3, kCrossLeft = 4, kCellClose = 5 };

  TItemPool* pointPool = nullptr;  // where the point and the offset of an exact event go back
  std::int32_t kind = 0;
  // 0 or more: vertex `index` of `chain`; -1: the exact point `point`.
  std::int32_t index = 0;
  const TRatCutChain* chain = nullptr;
  ADT::TRatPoint* point = nullptr;   // owned, index -1 only
  ADT::TRatPoint* offset = nullptr;  // owned, index -1 only; may be null
  std::int32_t rowKey = 0;
  // Kinds 1 and 5: the column of the cell (ComputeKey), which orders cell events of one row.
  std::int32_t column = 0;

  // The integer point of the event (an input point of its chain); false when it sits at an
  // exact point (a cut point or a computed crossing).
  bool IntegerPoint(ADT::TIntPoint& p) const;
  bool ExactPoint(ADT::TRatPoint& p) const;
  // The row of the event's place: y of an integer point, an exact y rounded half up.
  std::int32_t Row() const;
  std::int32_t Column() const;
  // Row key: kind 1 4Y - 2, kind 5 4Y + 1, else 4y at an input point and, at an exact point,
  // 4k, 4k + 1, 4k + 2, 4k + 3 for y = k, k < y < k + 1/2, y = k + 1/2, k + 1/2 < y < k + 1.
  // A key outside 32 bits raises Input::TRangeException (no vertex of a map comes near).
  // Kinds 1 and 5 also keep their column.
  void ComputeKey();
  // -1 when this comes first, 1 when b does, 0 for one batch.
  int Compare(const TEvent2Point& b) const;
  // The kind, a blank, the place: an exact event's point and " + EPS*" and the offset (left
  // out without one), an integer point "(x,y)", an exact point "(X,Y,W)".
  void Print(std::ostream& os) const;
  void PrintPlace(std::ostream& os) const;
  double XDouble() const;
  double YDouble() const;
};

std::ostream& operator<<(std::ostream& os, const TEvent2Point& e);

using TEvent2Queue = ADT::TQueue<TEvent2Point, TActive2Info, ADT::TALTHeap>;

class TEvent2Scheduler {
 public:
  TEvent2Scheduler();
  ~TEvent2Scheduler();
  TEvent2Scheduler(const TEvent2Scheduler&) = delete;
  TEvent2Scheduler& operator=(const TEvent2Scheduler&) = delete;

  // Creates the two heaps for n chains and keeps the active list; with `chainsByRow` the input
  // heap is sized for chains given to AddChains.
  void Start(const TActive2List* list, std::int32_t n, bool chainsByRow = false);
  // An event of the input queue (no info); index < 0: the chain's first vertex.
  ADT::TALTHeapItem* AddStartEvent(std::int32_t kind, const TRatCutChain* chain, std::int32_t index);
  // The chain's start (kind 3) and the cell openings of its first vertex and the following
  // vertices on the same row.
  void AddChain(const TRatCutChain* chain);
  // AddChain for every chain, row by row as the sweep reaches them rather than all at once:
  // the chains wait in the order of their first row (the row of their first cell opening, the
  // earliest event of a chain), and each is added once the input queue's first event is not
  // before that row. The input queue's first event then always comes before every event of a
  // waiting chain, so every order taken against that queue is the one it would give with all
  // chains in it, while it holds only the events of the rows at hand.
  void AddChains(const std::vector<const TRatCutChain*>& chains);
  // An event of the work queue with its info; the heap item is the info's handle.
  ADT::TALTHeapItem* Schedule(std::int32_t kind, const TRatCutChain* chain, std::int32_t index, TActive2Info* info);
  // A crossing at an exact point (owned from now on) with an optional offset; gives the handle:
  // the event itself when it became the pending event, else its heap item.
  void* ScheduleAtPoint(std::int32_t kind, ADT::TRatPoint* point, ADT::TRatPoint* offset, TActive2Info* info);
  ADT::TALTHeapItem* ScheduleClose(const TEvent2Point& event, TActive2Info* info) {
    return Schedule(TEvent2Point::kCellClose, event.chain, event.index, info);
  }
  // The events of the info's next segment: its end vertex and, when the segment rises, the
  // cell openings of the end vertex and the following vertices of its row.
  void Advance(TActive2Info* info);
  // Removes a scheduled crossing (the pending event or a work-queue item); true when done.
  bool Cancel(void* handle);
  // The next batch of events that compare equal: items into `infos` (each once), starting
  // chains into `chains`. False when nothing is left.
  bool FetchBatch(std::vector<TActive2Info*>& infos, std::vector<const TRatCutChain*>& chains);
  void Clear();
  // Clear, the heaps gone and the event and point pools' blocks given back to the system.
  void ReleaseAll();
  void PrintQueues(std::ostream& os, std::int32_t showInput) const;

  const TEvent2Point* Current() const { return fCurrent; }
  const TEvent2Point* Pending() const { return fPending; }
  const TEvent2Queue* InputQueue() const { return fInput; }
  const TEvent2Queue* WorkQueue() const { return fWork; }
  TItemPool& PointPool() { return fPoints; }
  // Caps the event pool (blocks of 1024 events); a capped pool raises ADT::TMemoryException.
  void SetEventBlockLimit(std::uint64_t blocks) { fEvents.SetBlockLimit(blocks); }

 private:
  TEvent2Point* NewEvent(std::int32_t kind, const TRatCutChain* chain, std::int32_t index);
  void FreeEvent(TEvent2Point* e);
  void FreePoint(ADT::TRatPoint* p);
  // The pending event goes into the work queue, its info's handle following.
  void FlushPending();
  void FlushPendingUnlessAfter(const TEvent2Point& e);
  void PopBatch(TEvent2Queue& q, std::vector<TActive2Info*>& infos, std::vector<const TRatCutChain*>& chains);
  void Collect(const TEvent2Point& e, TActive2Info* info, std::vector<TActive2Info*>& infos,
               std::vector<const TRatCutChain*>& chains);
  static bool OnlyOneWithKey(const TEvent2Queue& q);
  void DestroyQueue(TEvent2Queue*& q);
  // Adds the waiting chains whose first row the input queue has reached (see AddChains).
  void AddWaitingChains();

  TEvent2Point* fCurrent = nullptr;
  TEvent2Queue* fInput = nullptr;
  TEvent2Queue* fWork = nullptr;
  TEvent2Point* fPending = nullptr;
  TActive2Info* fPendingInfo = nullptr;
  const TActive2List* fList = nullptr;
  TItemPool fPoints;
  TItemPool fEvents;
  // Chains not added yet, with the row key of their first cell opening, in that order.
  std::vector<std::pair<std::int64_t, const TRatCutChain*>> fWaiting;
  std::size_t fNextWaiting = 0;
};

// The event's place in the map's 128-bit form when it is a vertex of its chain (an input point
// or a cut point), without big integers.
bool VertexOfEvent(const TEvent2Point& e, TExactPoint& q);

// Row of vertex i of a chain (y of an input point, an exact y rounded half up).
std::int32_t VertexRow(const TRatCutChain& chain, std::int32_t i);

}  // namespace GeoMapper
