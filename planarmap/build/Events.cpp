/*
 * Orders the sweep's events and hands them out in batches that share one position. The scheduler
 * keeps event records in its own pool and queues pointers to them in two heaps; FetchNext drains
 * what ties with the smallest position, turning work events into active slots and input events
 * into new segments. A record goes back to the pool after its heap item is gone, because heap
 * comparisons read it. The queues must exist before events are added.
 */
#include "build/Events.h"

#include "build/ActiveList.h"

#include <cmath>
#include <iostream>

namespace GeoMapper {

namespace {

// Division truncates toward zero, so a negative quotient with a remainder is lowered by one: -7 /
// 2 gives -3 with remainder -1, and the differing signs make it -4.
int128 FloorDiv(int128 a, std::int64_t b) {
  int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// Needs a nonzero W. The casts keep the low 32 bits of the floor, so the row is the true floor
// while that fits a signed 32-bit number.
std::int32_t TEventPoint::RowOf(const TExactPoint& p) {
  const int128 k = FloorDiv(p.Y, p.W);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned __int128>(k)));
}

TEventPoint::TEventPoint(const Input::TPointChain* c, std::int32_t vertex)
    : index(vertex), chain(c), row(c->points[vertex].y) {}

TEventPoint::TEventPoint(const TExactPoint& p) : index(-1), point(p), row(RowOf(p)) {}

TExactPoint TEventPoint::Position() const {
  if (index < 0) return point;
  if (chain == nullptr) return TExactPoint{};
  return TExactPoint::FromInt(chain->points[index]);
}

bool TEventPoint::IsAt(const ADT::TIntPoint& q) const {
  if (index >= 0) return chain != nullptr && chain->points[index] == q;
  return point.W == 1 && point.X == q.x && point.Y == q.y;
}

// Rows settle most pairs cheaply. An exact point at y = 2.5 has row 2, so it is below a vertex at
// y = 3 by row alone, while a vertex at y = 2 shares its row and needs the full comparison.
std::int32_t TEventPoint::Compare(const TEventPoint& other) const {
  if (row != other.row) return row < other.row ? -1 : 1;
  if (index >= 0 && other.index >= 0) {
    const ADT::TIntPoint& a = chain->points[index];
    const ADT::TIntPoint& b = other.chain->points[other.index];
    if (a.y != b.y) return a.y < b.y ? -1 : 1;
    if (a.x != b.x) return a.x < b.x ? -1 : 1;
    return 0;
  }
  return CompareVertices(Position(), other.Position());
}

void TEventPoint::Print(std::ostream& os) const {
  if (index < 0) {
    os << "(" << point.XDouble() << ", " << point.YDouble() << ") intersection\n";
  } else if (chain != nullptr) {
    os << "(" << Vertex().x << "," << Vertex().y << ")\n";
  } else {
    os << "(none)\n";
  }
}

void TEventPoint::PrintPlace(std::ostream& os) const {
  if (index < 0) {
    os << "(";
    PrintInt128(os, point.X) << ",";
    PrintInt128(os, point.Y) << "," << point.W << ")";
  } else if (chain != nullptr) {
    os << "(" << Vertex().x << "," << Vertex().y << ")";
  }
}

double TEventPoint::X() const { return index < 0 ? point.XDouble() : chain != nullptr ? Vertex().x : 0.0; }
double TEventPoint::Y() const { return index < 0 ? point.YDouble() : chain != nullptr ? Vertex().y : 0.0; }
void TEventPoint::Dump() const { Print(std::cout); }

std::ostream& operator<<(std::ostream& os, const TEventPoint& e) {
  e.PrintPlace(os);
  return os;
}

// Looking at the root's two children is enough: keys never decrease down the heap, so an item
// equal to the top anywhere means that the child on its path is equal too.
bool IsTopUnique(const ADT::TALTHeap& queue) {
  const ADT::TALTHeapItem* top = queue.GetMin();
  if (top == nullptr || !top->Tied() || queue.Count() == 1) return true;
  for (std::int32_t slot = 2; slot <= 3; ++slot) {
    const ADT::TALTHeapItem* child = queue.At(slot);
    if (child != nullptr && queue.Compare(top->key, child->key) == 0) return false;
  }
  return true;
}

TEventScheduler::~TEventScheduler() {
  DeleteQueues();
  fEvents.ReleaseAll();
}

void TEventScheduler::Init() { fEvents.ReleaseAll(); }

// n = 100 gives 200 and n = 255 gives 510; from n = 256 on the square root form applies, so 256
// gives 2 * 16 + 512 = 544 and 10000 gives 712.
std::int32_t TEventScheduler::WorkCapacity(std::int32_t n) {
  const std::int64_t twice = 2 * std::int64_t{n};
  if (twice < 512) return static_cast<std::int32_t>(twice);
  return static_cast<std::int32_t>(2.0 * std::sqrt(static_cast<double>(n))) + 512;
}

void TEventScheduler::CreateQueues(TActiveList* list, std::int32_t n) {
  DeleteQueues();
  fList = list;
  fInput = new TEventQueue(n);
  fWork = new TEventQueue(WorkCapacity(n));
}

void TEventScheduler::DeleteQueues() {
  // Events still queued (a build left by an exception) go back with the pool.
  delete fInput;
  delete fWork;
  fInput = fWork = nullptr;
}

void TEventScheduler::AddChainStart(const Input::TPointChain* chain) {
  fInput->Insert(fEvents.New<TEventPoint>(chain, 0), nullptr);
}

ADT::TALTHeapItem* TEventScheduler::AddVertexEvent(const Input::TPointChain* chain, std::int32_t vertex,
                                                   TActiveInfo* info) {
  return fWork->Insert(fEvents.New<TEventPoint>(chain, vertex), info);
}

ADT::TALTHeapItem* TEventScheduler::AddCrossing(const TExactPoint& p, TActiveInfo* info) {
  return fWork->Insert(fEvents.New<TEventPoint>(p), info);
}

// The key is read before Remove, which may end the item's life, and the record is freed once the
// heap has let go of it.
void TEventScheduler::Withdraw(ADT::TALTHeapItem* item) {
  if (item == nullptr) return;
  TEventPoint* e = TEventQueue::Key(item);
  if (fWork->Remove(item)) fEvents.Delete(e);
}

void TEventScheduler::FreeTop(TEventQueue* queue, ADT::TALTHeapItem* top) {
  TEventPoint* e = TEventQueue::Key(top);
  queue->PopMin();
  fEvents.Delete(e);
}

// Must run before the top is popped. Clearing `pending` keeps the slot from referring to a
// crossing that is about to leave the queue.
void TEventScheduler::CollectWork(ADT::TALTHeapItem* top, ADT::TDynArray<TActiveInfo*>& infos) {
  TEventPoint* e = TEventQueue::Key(top);
  TActiveInfo* info = TEventQueue::Value(top);
  if (info == nullptr) return;
  if (e->IsExact()) {
    // A crossing touches the slot and the one above it.
    info->pending = nullptr;
    AppendUnique(infos, info);
    if (info->node != nullptr && fList != nullptr) {
      if (const ADT::TAVLItem* up = fList->Next(info->node)) AppendUnique(infos, TActiveList::Value(up));
    }
  } else {
    AppendUnique(infos, info);
  }
}

// Slots and segments are appended, so whatever the caller left in the arrays stays there.
bool TEventScheduler::FetchNext(TEventPoint& current, TItemPool& segmentPool, ADT::TDynArray<TActiveInfo*>& infos,
                                ADT::TDynArray<TSegment*>& segments) {
  ADT::TALTHeapItem* in = fInput != nullptr ? fInput->GetMin() : nullptr;
  ADT::TALTHeapItem* work = fWork != nullptr ? fWork->GetMin() : nullptr;
  if (in == nullptr && work == nullptr) return false;
  if (work != nullptr) {
    // Without an input event the order counts as -1, so the work branch returns before `in` is
    // read.
    const std::int32_t order = in != nullptr ? TEventQueue::Key(work)->Compare(*TEventQueue::Key(in)) : -1;
    if (order <= 0) {
      // Work events first; input events at the same position join the batch.
      current = *TEventQueue::Key(work);
      bool unique;
      do {
        ADT::TALTHeapItem* top = fWork->GetMin();
        CollectWork(top, infos);
        // Asked before FreeTop, since afterwards another item is the top and the tie with this one
        // can no longer be seen.
        unique = IsTopUnique(*fWork);
        FreeTop(fWork, top);
      } while (fWork->Count() > 0 && !unique);
      if (order < 0) return true;
    }
  }
  // The batch's input events make the current event (after any work events at its place).
  current = *TEventQueue::Key(in);
  bool unique;
  do {
    ADT::TALTHeapItem* top = fInput->GetMin();
    const TEventPoint* e = TEventQueue::Key(top);
    if (!e->IsExact() && e->chain != nullptr) {
      segments.Append(segmentPool.New<TSegment>(static_cast<std::uint32_t>(e->index), e->chain));
    }
    unique = IsTopUnique(*fInput);
    FreeTop(fInput, top);
  } while (fInput->Count() > 0 && !unique);
  return true;
}

}  // namespace GeoMapper
