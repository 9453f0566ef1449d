// Events of the first sweep and the scheduler that hands them out. The sweep line is horizontal
// and moves upwards: events are ordered by y, then by x. An event lies on a vertex of a
// monotone input chain (a chain start, or the far end of a segment in the active list) or on
// an exact point (the crossing of two neighbouring segments). The scheduler keeps two heaps, the
// input queue (one event per chain start) and the work queue (far ends and crossings, each with
// the active slot it belongs to), and gives the sweep every queued event of the smallest
// position as one batch.
#pragma once

#include "exact/Exact.h"
#include "graph/Records.h"
#include "input/Stack.h"

#include <ADT/ALTHeap.h>
#include <ADT/Array.h>

#include <cstdint>
#include <iosfwd>

namespace GeoMapper {

struct TActiveInfo;
struct TSegment;
class TActiveList;

// One event. The exact point of a crossing is held by value (128-bit homogeneous form, as every
// vertex of the map), so assignment copies it and nothing is given back to a pool.
struct TEventPoint {
  // 0 or more: vertex `index` of `chain`; -1: the exact point `point`.
  std::int32_t index = 0;
  const Input::TPointChain* chain = nullptr;
  TExactPoint point;
  // y of a chain vertex; floor(Y / W) of an exact point. Equal y gives equal keys, so the key
  // only shortens the comparison.
  std::int32_t row = 0;

  TEventPoint() = default;
  TEventPoint(const Input::TPointChain* c, std::int32_t vertex);
  explicit TEventPoint(const TExactPoint& p);

  bool IsExact() const { return index < 0; }
  bool IsEmpty() const { return index >= 0 && chain == nullptr; }
  // The event's position; an integer vertex as W = 1.
  TExactPoint Position() const;
  const ADT::TIntPoint& Vertex() const { return chain->points[index]; }
  // -1, 0 or 1 by y, then x; a vertex and an exact point at one place compare equal.
  std::int32_t Compare(const TEventPoint& other) const;
  // True when the integer point q is this event's position.
  bool IsAt(const ADT::TIntPoint& q) const;

  // Debugging forms: "(x, y) intersection" for an exact point (doubles), "(x,y)" for a vertex,
  // then a line end; the place alone ("(X,Y,W)" or the integer point); the coordinates as
  // doubles; Print to the standard output.
  void Print(std::ostream& os) const;
  void PrintPlace(std::ostream& os) const;
  double X() const;
  double Y() const;
  void Dump() const;

  static std::int32_t RowOf(const TExactPoint& p);
};
std::ostream& operator<<(std::ostream& os, const TEventPoint& e);

using TEventQueue = ADT::TQueue<TEventPoint, TActiveInfo, ADT::TALTHeap>;

// True when no other item of the queue compares equal to its top (so the top ends a batch).
bool IsTopUnique(const ADT::TALTHeap& queue);

// The first sweep's scheduler: the two queues, their event records and the active list used to
// find the upper partner of a crossing (not owned).
class TEventScheduler {
 public:
  TEventScheduler() = default;
  ~TEventScheduler();
  TEventScheduler(const TEventScheduler&) = delete;
  TEventScheduler& operator=(const TEventScheduler&) = delete;

  // Sets up the event pool; no queues yet.
  void Init();
  // Queues for n chain starts: the input queue holds n, the work queue 2n below 512, else
  // 2 sqrt(n) + 512 (only segments in the active list have pending events).
  void CreateQueues(TActiveList* list, std::int32_t n);
  static std::int32_t WorkCapacity(std::int32_t n);
  void DeleteQueues();

  // Chain starts (set-up) and the sweep's far ends and crossings; the heap item of a work
  // event, so that a crossing can be withdrawn.
  void AddChainStart(const Input::TPointChain* chain);
  ADT::TALTHeapItem* AddVertexEvent(const Input::TPointChain* chain, std::int32_t vertex, TActiveInfo* info);
  ADT::TALTHeapItem* AddCrossing(const TExactPoint& p, TActiveInfo* info);
  void Withdraw(ADT::TALTHeapItem* item);

  // The next batch: false when both queues are empty (outputs untouched). Otherwise the batch's
  // position goes into `current`, every slot touched by a work event into `infos` (once each;
  // a crossing also touches the slot above), and one new segment per chain start into
  // `segments`, taken from the segment pool.
  bool FetchNext(TEventPoint& current, TItemPool& segmentPool, ADT::TDynArray<TActiveInfo*>& infos,
                 ADT::TDynArray<TSegment*>& segments);

  TEventQueue* InputQueue() const { return fInput; }
  TEventQueue* WorkQueue() const { return fWork; }
  TItemPool& EventPool() { return fEvents; }

 private:
  void CollectWork(ADT::TALTHeapItem* top, ADT::TDynArray<TActiveInfo*>& infos);
  void FreeTop(TEventQueue* queue, ADT::TALTHeapItem* top);

  TEventQueue* fInput = nullptr;
  TEventQueue* fWork = nullptr;
  TActiveList* fList = nullptr;
  TItemPool fEvents{sizeof(TEventPoint), 1024};
};

// Appends the pointer unless the array holds it already.
template <class T>
void AppendUnique(ADT::TDynArray<T*>& array, T* value) {
  for (std::int32_t i = 0; i < array.GetCount(); ++i) {
    if (array[i] == value) return;
  }
  array.Append(value);
}

}  // namespace GeoMapper
