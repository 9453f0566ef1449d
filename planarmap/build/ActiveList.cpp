#include "build/ActiveList.h"

#include <ADT/Exception.h>

#include <iostream>

namespace GeoMapper {

namespace {

int Sign128(int128 v) { return (v > 0) - (v < 0); }

bool IsHorizontal(const ADT::TIntPoint& d) { return d.y == 0 && d.x != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Segments

bool TSegment::IsParallel(const TSegment& other) const { return Cross(Direction(), other.Direction()) == 0; }

std::int32_t TSegment::CompareSlope(const TSegment& other) const {
  const ADT::TIntPoint a = Direction();
  const ADT::TIntPoint b = other.Direction();
  const bool ha = IsHorizontal(a), hb = IsHorizontal(b);
  if (ha || hb) return ha == hb ? 0 : (ha ? 1 : -1);
  // dx_a / dy_a against dx_b / dy_b with dy > 0 on both (segments rise in sweep order).
  const int128 l = int128{a.x} * b.y;
  const int128 r = int128{b.x} * a.y;
  int c = Sign128(l - r);
  if ((a.y < 0) != (b.y < 0)) c = -c;
  return c;
}

bool TSegment::PrecedesInSlot(const Input::TPointChain* a, const Input::TPointChain* b) {
  const bool ia = a->ids != nullptr, ib = b->ids != nullptr;
  if (ia != ib) return ia;
  const std::int32_t na = a->path != nullptr ? a->path->Number() : -1;
  const std::int32_t nb = b->path != nullptr ? b->path->Number() : -1;
  if (na != nb) return na > nb;
  const bool fa = a->StoredForward(), fb = b->StoredForward();
  if (fa != fb) return fa;
  auto lastOfRun = [](const Input::TPointChain* c) {
    while (c->nextOfPath != nullptr && c->nextOfPath->StoredForward() == c->StoredForward()) c = c->nextOfPath;
    return c;
  };
  return lastOfRun(a) > lastOfRun(b);
}

// ---------------------------------------------------------------------------------------------
// Slots

void TActiveInfo::Init(TItemPool* pool, bool sentinel) {
  windingPool = pool;
  node = nullptr;
  pending = nullptr;
  segments = nullptr;
  farEnd = nullptr;
  openChain = nullptr;
  winding = nullptr;
  fill = nullptr;
  flags = sentinel ? kSentinel : 0u;
}

void TActiveInfo::ReleaseWindingList() {
  if (winding == nullptr) return;
  windingPool->Delete(winding);
  winding = nullptr;
}

bool TActiveInfo::RemoveSegment(TSegment* segment) {
  for (TSegment** p = &segments; *p != nullptr; p = &(*p)->next) {
    if (*p == segment) {
      *p = segment->next;
      segment->next = nullptr;
      return true;
    }
  }
  return false;
}

bool TActiveInfo::HasNoFillPath() const {
  // A path that no element or mask uses carries no fill of its own.
  for (const TSegment* s = segments; s != nullptr; s = s->next) {
    if (s->chain->path != nullptr && s->chain->path->UserCount() == 0) return true;
  }
  return false;
}

void TActiveInfo::ApplySegments(TWindingList& list, std::int32_t sign) const {
  if (sign > 0)
    list.AddSegments(segments);
  else
    list.SubtractSegments(segments);
}

// From the face left of an upward edge to the face right of it the path's winding number
// drops by its direction.
void TWindingList::AddSegments(const TSegment* list) {
  for (const TSegment* s = list; s != nullptr; s = s->next) {
    if (s->chain->path != nullptr) AddPath(s->chain->path, -s->Delta());
  }
}

void TWindingList::SubtractSegments(const TSegment* list) {
  for (const TSegment* s = list; s != nullptr; s = s->next) {
    if (s->chain->path != nullptr) AddPath(s->chain->path, s->Delta());
  }
}

// ---------------------------------------------------------------------------------------------
// The list

TActiveList::TActiveList(TRatGraph& graph, TItemPool& windingLists)
    : fGraph(graph),
      fWindingLists(windingLists),
      fLowerFrame(graph.LowerSentinel().pointChain),
      fUpperFrame(graph.UpperSentinel().pointChain) {}

TActiveList::~TActiveList() { Clear(); }

std::int32_t TActiveList::CompareKeys(const TSegment* a, const TSegment* b) const {
  if (a == b) return 0;
  // The sentinels stand outside every input segment, also one on the frame's line.
  const bool la = a->chain == fLowerFrame, lb = b->chain == fLowerFrame;
  const bool ua = a->chain == fUpperFrame, ub = b->chain == fUpperFrame;
  if (la || ub) return lb && ua ? 1 : (la && lb) || (ua && ub) ? 0 : -1;
  if (lb || ua) return 1;
  return fGraph.Comparator().Compare(a->Start(), a->Direction(), b->Start(), b->Direction());
}

void TActiveList::PrintTypedKey(std::ostream& os, const TSegment* key) const {
  os << "(" << key->Start().x << "," << key->Start().y << ")-(" << key->End().x << "," << key->End().y << ")\n";
}

ADT::TAVLItem* TActiveList::InsertUnique(TSegment* key, TActiveInfo* info) {
  // An equal segment already in the list keeps its item; the value the combination drops
  // loses its back pointer.
  ADT::TAVLItem* before = Find(key);
  TActiveInfo* old = before != nullptr ? Value(before) : nullptr;
  ADT::TAVLItem* node = TSortSeqBase::InsertUnique(key, info);
  if (old != nullptr && old != Value(node)) old->node = nullptr;
  Value(node)->node = node;
  return node;
}

void TActiveList::ReplaceRange(ADT::TAVLItem* lower, ADT::TAVLItem* upper, TActiveInfo* const* slots, std::int32_t n) {
  ADT::TAVLItem* node = lower != nullptr ? Next(lower) : First();
  std::int32_t i = 0;
  for (; node != nullptr && node != upper && i < n; ++i) {
    node->value = slots[i];
    node->key = slots[i]->segments;
    slots[i]->node = node;
    node = Next(node);
  }
  while (node != nullptr && node != upper) {
    ADT::TAVLItem* next = Next(node);
    RemoveItem(node);
    node = next;
  }
  for (; i < n; ++i) slots[i]->node = InsertBefore(upper, slots[i]->segments, slots[i]);
}

ADT::TAVLItem* TActiveList::KeepFirstInRange(ADT::TAVLItem* lower, ADT::TAVLItem* upper) {
  ADT::TAVLItem* kept = lower != nullptr ? Next(lower) : First();
  if (kept == nullptr || kept == upper) return nullptr;
  for (ADT::TAVLItem* node = Next(kept); node != nullptr && node != upper;) {
    ADT::TAVLItem* next = Next(node);
    RemoveItem(node);
    node = next;
  }
  return kept;
}

TWindingList* TActiveList::NewWindingListCopy(const TWindingList& list) {
  return fWindingLists.New<TWindingList>(list);
}

void TActiveList::FreeWindingList(TWindingList* list) {
  if (list != nullptr) fWindingLists.Delete(list);
}

TWindingList* TActiveList::Handover(TActiveInfo* slot, std::int32_t d) {
  TWindingList* list = slot->winding;
  if (list == nullptr) return nullptr;
  if (slot->IsSentinel() || list->IsSmall(d)) return NewWindingListCopy(*list);
  slot->winding = nullptr;
  return list;
}

std::size_t TActiveList::TEntriesHash::operator()(const std::vector<TWindingList::TEntry>& v) const {
  std::size_t h = v.size();
  for (const auto& e : v) {
    h ^= std::hash<const void*>()(e.object) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::size_t>(e.count) * 0x100000001b3ull + (h << 6) + (h >> 2);
  }
  return h;
}

bool TActiveList::TEntriesEqual::operator()(const std::vector<TWindingList::TEntry>& a,
                                            const std::vector<TWindingList::TEntry>& b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].object != b[i].object || a[i].count != b[i].count) return false;
  }
  return true;
}

const TFill* TActiveList::FillOf(const TWindingList& list, TFillPool& pool) {
  auto [it, fresh] = fFills.try_emplace(list.Entries(), nullptr);
  if (fresh) it->second = list.ComputeFill(pool);
  return it->second;
}

// ---------------------------------------------------------------------------------------------
// Faces and chains at an event

namespace {

// Whether the event's position is the integer point q (an exact event point compared exactly).
bool EventAt(const TEventPoint& event, const ADT::TIntPoint& q) {
  if (!event.IsExact()) return event.IsAt(q);
  return CompareVertices(event.Position(), TExactPoint::FromInt(q)) == 0;
}

// A chain along the slot's key segment S. It starts at S's start vertex without a cut point when
// that vertex is the event point, else at the event point as a cut point inside S (an integer
// event point as W = 1); with no event point it starts at S's end vertex. While it is open, its
// last input point is the one its open end runs on from (none for a chain that starts at a cut
// point inside S); the end is set when it closes. The first-edge record (segment id, direction,
// segment index) describes S.
TRatCutChain* OpenEdge(TRatGraph& g, const TActiveInfo& slot, const TEventPoint& event, int origin,
                       bool cutPointsOnly) {
  const TSegment& s = *slot.segments;
  const int i = static_cast<int>(s.index);
  TRatCutChain* c;
  if (cutPointsOnly) {
    // Both ends at the events, no input points: start and end are set at the events.
    c = g.Chains().NewChain();
    c->start = c->end = event.Position();
    c->cutPoints = 3;
    c->SetCutKind(1);
    c->flags = (c->flags & ~(3u << 7)) | ((static_cast<std::uint32_t>(origin) & 3u) << 7);
    c->flags |= 1u << 9;
    c->pointChain = s.chain;
    c->segmentIndex = i;
  } else if (event.IsEmpty()) {
    c = g.Chains().NewChainOnPointChain(s.chain, i + 1, origin);
    c->last = c->first;
  } else if (EventAt(event, s.Start())) {
    c = g.Chains().NewChainOnPointChain(s.chain, i, origin);
    c->last = c->first;
  } else {
    c = g.Chains().NewChainAtPoint(event.Position().ToRatPoint(), s.chain, i + 1, origin);
    c->last = static_cast<std::int16_t>(i);
  }
  c->segmentId = s.chain->ids != nullptr ? s.chain->ids[s.index] : 0;
  const bool idForward = (s.chain->flags & 2u) != 0;
  c->segmentForward = idForward == (s.Delta() > 0);
  c->direction = s.Direction();
  c->segmentIndex = i;
  return c;
}

// Ends an open chain at the event: at S's end vertex without a cut point when that vertex is the
// event point, else at the event point as a cut point after input vertex index of S; with no
// event point at S's start vertex.
void CloseEdge(TRatCutChain& c, const TActiveInfo& slot, const TEventPoint& event, bool cutPointsOnly) {
  const TSegment& s = *slot.segments;
  const int i = static_cast<int>(s.index);
  if (cutPointsOnly) {
    c.end = event.Position();
    c.SetCutKind(2);
  } else if (c.pointChain != s.chain) {
    // The slot no longer carries the chain's own input chain first: keep its run, cut at the event.
    const ADT::TRatPoint p = event.Position().ToRatPoint();
    c.SetEndPoint(&p, c.pointChain, c.last);
  } else if (event.IsEmpty()) {
    c.EndAtInputPoint(i);
  } else if (EventAt(event, s.End())) {
    c.EndAtInputPoint(i + 1);
  } else {
    const ADT::TRatPoint p = event.Position().ToRatPoint();
    c.SetEndPoint(&p, s.chain, i);
  }
}

}  // namespace

std::int32_t TActiveList::CloseChains(ADT::TAVLItem* lower, ADT::TAVLItem* upper, const TEventPoint& event,
                                      TRatCutChain*& first, std::int32_t& firstFlag, TRatCutChain*& last,
                                      std::int32_t& closedFlag, TClosedSides& closed) {
  first = last = nullptr;
  TRatCutChain* previous = nullptr;
  std::int32_t count = 0;
  for (ADT::TAVLItem* node = Next(lower); node != nullptr && node != upper; node = Next(node)) {
    TActiveInfo* slot = Value(node);
    TRatCutChain* c = slot->openChain;
    if (c == nullptr) continue;
    slot->openChain = nullptr;
    CloseEdge(*c, *slot, event, fCutPointChains);
    ++count;
    if (previous != nullptr) {
      fGraph.LinkSides(c, 1, previous, 0, 1, nullptr);
      closed.emplace_back(c, 1);
    } else {
      first = c;
      firstFlag = 1;
    }
    previous = c;
  }
  last = previous;
  closedFlag = 0;
  if (count == 0) return 0;
  return count == 1 && firstFlag == 1 ? 1 : 2;
}

std::int32_t TActiveList::PropagateFills(ADT::TAVLItem* lower, ADT::TAVLItem* upper, TFillPool& pool,
                                         bool countBoundaries) {
  ADT::TAVLItem* firstNew = Next(lower);
  if (firstNew == nullptr || firstNew == upper) return 0;
  ADT::TAVLItem* lastNew = Prev(upper);
  if (firstNew == lastNew) {
    TActiveInfo* slot = Value(firstNew);
    slot->SetBoundary(slot->fill != Value(lower)->fill);
    return slot->IsBoundary() || !countBoundaries ? 1 : 0;
  }
  // The nearest kept list: alternately below the first new slot and from the last one up.
  ADT::TAVLItem* below = lower;
  ADT::TAVLItem* above = lastNew;
  ADT::TAVLItem* found = nullptr;
  bool foundBelow = false;
  std::int32_t d = 1;
  for (;; ++d) {
    if (below != nullptr) {
      if (Value(below)->winding != nullptr) {
        found = below;
        foundBelow = true;
        break;
      }
      below = Prev(below);
    }
    if (above != nullptr) {
      if (Value(above)->winding != nullptr) {
        found = above;
        break;
      }
      above = Next(above);
    }
    if (below == nullptr && above == nullptr) break;
  }
  if (found == nullptr) throw ADT::TException("planar map: no winding list in the active list");
  // The list in hand (handed over, not yet given to a slot) goes back to the pool when an
  // exception (a fill that cannot be made) leaves the propagation.
  struct THeld {
    TActiveList& owner;
    TWindingList* list;
    ~THeld() { owner.FreeWindingList(list); }
  };
  TWindingList* list = Handover(Value(found), d);
  THeld held{*this, list};
  std::int32_t count = 0;
  auto counted = [&](const TActiveInfo* slot) { return slot->IsBoundary() || !countBoundaries ? 1 : 0; };
  if (foundBelow) {
    for (ADT::TAVLItem* n = Next(found); n != firstNew; n = Next(n)) Value(n)->ApplySegments(*list, 1);
    const TFill* fillBelow = Value(lower)->fill;
    for (ADT::TAVLItem* n = firstNew;; n = Next(n)) {
      TActiveInfo* slot = Value(n);
      if (n != firstNew) held.list = list = Handover(Value(Prev(n)), 1);
      slot->ApplySegments(*list, 1);
      if (n != lastNew) {
        slot->fill = FillOf(*list, pool);
        if (slot->winding != list) {
          slot->ReleaseWindingList();
          slot->winding = list;
        }
        held.list = nullptr;
      }
      slot->SetBoundary(slot->fill != fillBelow);
      count += counted(slot);
      fillBelow = slot->fill;
      if (n == lastNew) break;
    }
    // The list above the last new slot is that of the face above the old range.
    held.list = nullptr;
    if (Value(lastNew)->winding == nullptr)
      Value(lastNew)->winding = list;
    else if (Value(lastNew)->winding != list)
      FreeWindingList(list);
  } else {
    for (ADT::TAVLItem* n = found;; n = Prev(n)) {
      Value(n)->ApplySegments(*list, -1);
      if (n == lastNew) break;
    }
    for (ADT::TAVLItem* n = lastNew;; n = Prev(n)) {
      TActiveInfo* slot = Value(n);
      if (n != lastNew) {
        held.list = list = Handover(slot, 1);
        slot->ApplySegments(*list, -1);
      }
      const TFill* fillAbove = slot->fill;
      const TFill* fillBelow;
      if (n != firstNew) {
        TActiveInfo* prev = Value(Prev(n));
        fillBelow = FillOf(*list, pool);
        prev->fill = fillBelow;
        if (prev->winding != list) {
          prev->ReleaseWindingList();
          prev->winding = list;
        }
        held.list = nullptr;
      } else {
        fillBelow = Value(lower)->fill;
      }
      slot->SetBoundary(fillAbove != fillBelow);
      count += counted(slot);
      if (n == firstNew) break;
    }
    // What is left is the list of the face below the first new slot.
    held.list = nullptr;
    if (Value(firstNew)->winding != list) FreeWindingList(list);
  }
  return count;
}

std::int32_t TActiveList::OpenChains(ADT::TAVLItem* lower, ADT::TAVLItem* upper, const TEventPoint& event,
                                     TRatCutChain*& first, TRatCutChain*& last, bool boundariesOnly) {
  first = last = nullptr;
  std::int32_t count = 0;
  for (ADT::TAVLItem* node = Next(lower); node != nullptr && node != upper; node = Next(node)) {
    TActiveInfo* slot = Value(node);
    slot->openChain = nullptr;
    if (boundariesOnly && !slot->IsBoundary()) continue;
    TRatCutChain* c = OpenEdge(fGraph, *slot, event, slot->HasNoFillPath() ? 1 : 0, fCutPointChains);
    slot->openChain = c;
    if (first == nullptr) first = c;
    last = c;
    ++count;
  }
  return count;
}

std::int32_t TActiveList::LinkChains(ADT::TAVLItem* lower, ADT::TAVLItem* upper) {
  std::int32_t count = 0;
  TRatCutChain* a = nullptr;
  const TFill* fillBelow = nullptr;
  for (ADT::TAVLItem* node = Next(lower); node != nullptr && node != upper; node = Next(node)) {
    TActiveInfo* slot = Value(node);
    TRatCutChain* b = slot->openChain;
    if (b == nullptr) {
      fillBelow = slot->fill;
      continue;
    }
    if (a != nullptr) {
      TRatContour* k = fGraph.LinkSides(a, 0, b, 1, 1, a->Contour(1));
      if (k != nullptr) k->fill = fillBelow;
    }
    a = b;
    fillBelow = slot->fill;
    ++count;
  }
  return count;
}

}  // namespace GeoMapper
