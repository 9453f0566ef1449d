#include "build/FirstSweep.h"

namespace GeoMapper {

namespace {

// The later of two end points in sweep order (y, then x); a on a tie.
const ADT::TIntPoint* Later(const ADT::TIntPoint* a, const ADT::TIntPoint* b) {
  if (b->y != a->y) return b->y > a->y ? b : a;
  return b->x > a->x ? b : a;
}

}  // namespace

TFirstSweep::TFirstSweep(TRatGraph& graph, const Input::TStackStore& store, TFillPool& pool,
                         const TWindingList& background, const TFill* backgroundFill, TProgressInterface* progress,
                         bool boundariesOnly)
    : fGraph(graph),
      fStore(store),
      fPool(pool),
      fProgress(progress),
      fBoundariesOnly(boundariesOnly),
      fList(graph, fWindingLists),
      fLowerSegment(0, &store.LowerFrame()),
      fUpperSegment(1, &store.UpperFrame()) {
  // The two sentinel slots stand at the ends of the list for the whole sweep, each with the
  // background's winding list and fill, along the graph's sentinel chains.
  fLowerInfo = fInfos.New<TActiveInfo>();
  fLowerInfo->Init(&fWindingLists, true);
  fLowerInfo->winding = fWindingLists.New<TWindingList>(background);
  fLowerInfo->fill = backgroundFill;
  fLowerInfo->segments = &fLowerSegment;
  fLowerInfo->openChain = &graph.LowerSentinel();
  fUpperInfo = fInfos.New<TActiveInfo>();
  fUpperInfo->Init(&fWindingLists, true);
  fUpperInfo->winding = fWindingLists.New<TWindingList>(background);
  fUpperInfo->fill = backgroundFill;
  fUpperInfo->segments = &fUpperSegment;
  fUpperInfo->openChain = &graph.UpperSentinel();
  fList.InsertUnique(&fLowerSegment, fLowerInfo);
  fList.InsertUnique(&fUpperSegment, fUpperInfo);
}

TFirstSweep::~TFirstSweep() {
  // Winding lists own heap storage: every list still held goes back through its destructor.
  for (ADT::TAVLItem* n = fList.First(); n != nullptr; n = fList.Next(n)) TActiveList::Value(n)->ReleaseWindingList();
  for (TActiveInfo* info : fOutgoing) {
    if (info->node == nullptr) info->ReleaseWindingList();
  }
  fList.FreeWindingList(fInherited);
  fScheduler.DeleteQueues();
  fList.Clear();
}

void TFirstSweep::Run(std::vector<ADT::TIntPoint>* eventPoints, const Input::TPointChain* chains) {
  if (chains == nullptr) chains = fStore.ChainList();
  fScheduler.Init();
  std::int32_t starts = 0;
  for (const Input::TPointChain* c = chains; c != nullptr; c = c->nextInStore) {
    if (c->path != nullptr && c->path->UserCount() > 0 && c->count >= 2) ++starts;
  }
  fScheduler.CreateQueues(&fList, starts);
  for (const Input::TPointChain* c = chains; c != nullptr; c = c->nextInStore) {
    if (c->path != nullptr && c->path->UserCount() > 0 && c->count >= 2) fScheduler.AddChainStart(c);
  }
  fNodeCount = 0;
  while (fScheduler.FetchNext(fEvent, fSegments, fThrough, fStarting)) {
    if (eventPoints != nullptr) eventPoints->push_back(fEvent.Position().Rounded());
    Process();
    fThrough.Empty();
    fStarting.Empty();
    fOutgoing.clear();
    fClosed.clear();
  }
  fScheduler.DeleteQueues();
}

void TFirstSweep::Cancel(TActiveInfo* info) {
  if (info->pending == nullptr) return;
  fScheduler.Withdraw(info->pending);
  info->pending = nullptr;
}

void TFirstSweep::ReleaseSlot(TActiveInfo* info) {
  info->ReleaseWindingList();
  fInfos.Delete(info);
}

void TFirstSweep::EndSegment(TSegment* segment) {
  if (fProgress != nullptr) {
    if (fSecondPhase) {
      fProgress->StepSecondPhase();
    } else {
      fProgress->StepFirstPhase();
    }
  }
  fSegments.Delete(segment);
}

void TFirstSweep::FindNeighbours(ADT::TAVLItem*& lower, ADT::TAVLItem*& upper) {
  TDirectionComparator& cmp = fList.Comparator();
  if (fThrough.GetCount() > 0) {
    cmp.Set(fEvent.Position(), -1);
    for (std::int32_t i = 0; i < fThrough.GetCount(); ++i) fThrough[i]->flags |= TActiveInfo::kTouched;
    TActiveInfo* last = fThrough[fThrough.GetCount() - 1];
    ADT::TAVLItem* n = fList.Prev(last->node);
    while (TActiveList::Value(n)->flags & TActiveInfo::kTouched) {
      TActiveList::Value(n)->flags &= ~TActiveInfo::kTouched;
      n = fList.Prev(n);
    }
    lower = n;
    n = fList.Next(last->node);
    while (TActiveList::Value(n)->flags & TActiveInfo::kTouched) {
      TActiveList::Value(n)->flags &= ~TActiveInfo::kTouched;
      n = fList.Next(n);
    }
    upper = n;
    last->flags &= ~TActiveInfo::kTouched;
    return;
  }
  cmp.Set(fEvent.Position(), 0);
  TSegment* first = fStarting[0];
  lower = fList.FindLastBefore(first);
  upper = fList.Next(lower);
  while (TActiveList::Value(upper) != fUpperInfo && fList.CompareKeys(TActiveList::Key(upper), first) <= 0) {
    upper = fList.Next(upper);
  }
}

void TFirstSweep::InsertIntoSlot(TActiveInfo* item, TSegment* segment) {
  TSegment** p = &item->segments;
  while (*p != nullptr && !TSegment::PrecedesInSlot(segment->chain, (*p)->chain)) p = &(*p)->next;
  segment->next = *p;
  *p = segment;
}

void TFirstSweep::Merge(TSegment* segment) {
  // Binary search by direction at the event point.
  std::size_t lo = 0, hi = fOutgoing.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::int32_t c = segment->CompareSlope(*fOutgoing[mid]->segments);
    if (c == 0) {
      TActiveInfo* item = fOutgoing[mid];
      InsertIntoSlot(item, segment);
      item->farEnd = Later(item->farEnd, &segment->End());
      return;
    }
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  TActiveInfo* item = fInfos.New<TActiveInfo>();
  item->Init(&fWindingLists, false);
  segment->next = nullptr;
  item->segments = segment;
  item->farEnd = &segment->End();
  fOutgoing.insert(fOutgoing.begin() + static_cast<std::ptrdiff_t>(lo), item);
}

void TFirstSweep::MergeItem(TActiveInfo* item) {
  std::size_t lo = 0, hi = fOutgoing.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::int32_t c = item->segments->CompareSlope(*fOutgoing[mid]->segments);
    if (c == 0) {
      TActiveInfo* into = fOutgoing[mid];
      for (TSegment* s = item->segments; s != nullptr;) {
        TSegment* n = s->next;
        InsertIntoSlot(into, s);
        s = n;
      }
      into->farEnd = Later(into->farEnd, item->farEnd);
      ReleaseSlot(item);
      return;
    }
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  fOutgoing.insert(fOutgoing.begin() + static_cast<std::ptrdiff_t>(lo), item);
}

void TFirstSweep::SortThroughItems(ADT::TAVLItem* lower, ADT::TAVLItem* upper) {
  // First walk, downwards: slots that pass through the point continue, in the order they have
  // just above it; segments ending here leave them.
  for (ADT::TAVLItem* n = fList.Prev(upper); n != lower; n = fList.Prev(n)) {
    TActiveInfo* item = TActiveList::Value(n);
    if (fEvent.IsAt(*item->farEnd)) continue;
    item->node = nullptr;
    item->ReleaseWindingList();
    for (TSegment** p = &item->segments; *p != nullptr;) {
      TSegment* s = *p;
      if (!fEvent.IsAt(s->End())) {
        p = &s->next;
        continue;
      }
      *p = s->next;
      s->next = nullptr;
      if (s->Continues()) {
        ++s->index;
        fStarting.Append(s);
      } else {
        EndSegment(s);
      }
    }
    fOutgoing.push_back(item);
  }
  // Second walk, upwards: slots that end here; segments that go on stay together while they
  // keep one direction.
  for (ADT::TAVLItem* n = fList.Next(lower); n != upper; n = fList.Next(n)) {
    TActiveInfo* item = TActiveList::Value(n);
    if (item->node == nullptr) continue;
    item->node = nullptr;
    item->ReleaseWindingList();
    TSegment* list = item->segments;
    item->segments = nullptr;
    TSegment** tail = &item->segments;
    TSegment* lead = nullptr;
    for (TSegment* s = list; s != nullptr;) {
      TSegment* next = s->next;
      s->next = nullptr;
      if (!s->Continues()) {
        EndSegment(s);
      } else {
        ++s->index;
        if (lead == nullptr) {
          lead = s;
          item->farEnd = &s->End();
          *tail = s;
          tail = &s->next;
        } else if (s->IsParallel(*lead)) {
          item->farEnd = Later(item->farEnd, &s->End());
          *tail = s;
          tail = &s->next;
        } else {
          fStarting.Append(s);
        }
      }
      s = next;
    }
    if (item->segments != nullptr)
      MergeItem(item);
    else
      ReleaseSlot(item);
  }
}

void TFirstSweep::TestCrossing(ADT::TAVLItem* node) {
  ADT::TAVLItem* up = fList.Next(node);
  if (up == nullptr) return;
  TActiveInfo* a = TActiveList::Value(node);
  TActiveInfo* b = TActiveList::Value(up);
  if (IsSentinel(a) || IsSentinel(b)) return;
  const TSegment& sa = *a->segments;
  const TSegment& sb = *b->segments;
  if (sa.End() == sb.End()) return;
  if (Cross(sa.Direction(), sb.Direction()) <= 0) return;
  TExactPoint q;
  if (IntersectSegments(sa.Start(), sa.End(), sb.Start(), sb.End(), &q) != 1) return;
  if (CompareVertices(q, fEvent.Position()) <= 0) return;
  Cancel(a);
  a->pending = fScheduler.AddCrossing(q, a);
}

bool TFirstSweep::PassThrough(ADT::TAVLItem* lower, ADT::TAVLItem* upper, TRatCutChain* chain) {
  // The slot that carries the only boundary on: the topmost new slot, or with boundaries only
  // the topmost new slot that is a boundary.
  ADT::TAVLItem* node = fList.Prev(upper);
  if (fBoundariesOnly) {
    while (node != lower && !TActiveList::Value(node)->IsBoundary()) node = fList.Prev(node);
    if (node == lower) return false;
  }
  TActiveInfo* slot = TActiveList::Value(node);
  const TSegment& s = *slot->segments;
  // The slot's key segment must carry the chain on: the segment of its last edge (the event
  // lies inside it, where something without a boundary crossed or met it), or the next segment
  // of the same input chain from the input point where the last edge ends.
  if (chain == nullptr || chain->pointChain != s.chain || chain->segmentIndex < 0) return false;
  if ((chain->OriginCode() == 1) != slot->HasNoFillPath()) return false;
  const std::int64_t k = chain->LastSegmentIndex();
  if (static_cast<std::int64_t>(s.index) == k) {
    if (fEvent.IsAt(s.Start()) || fEvent.IsAt(s.End())) return false;
    chain->Reopen();
  } else if (static_cast<std::int64_t>(s.index) == k + 1 && fEvent.IsAt(s.Start())) {
    if (!chain->ExtendThroughInputPoint()) return false;
  } else {
    return false;
  }
  for (ADT::TAVLItem* n = fList.Next(lower); n != upper; n = fList.Next(n)) TActiveList::Value(n)->openChain = nullptr;
  slot->openChain = chain;
  return true;
}

void TFirstSweep::Process() {
  ADT::TAVLItem* lower = nullptr;
  ADT::TAVLItem* upper = nullptr;
  FindNeighbours(lower, upper);
  TActiveInfo* lowerInfo = TActiveList::Value(lower);

  // The face below the event.
  const TFill* inheritedFill;
  std::int32_t closedResult = 0;
  TRatCutChain* firstClosed = nullptr;
  TRatCutChain* lastClosed = nullptr;
  std::int32_t firstFlag = 0, closedFlag = 0;
  const std::int32_t oldCount = [&] {
    std::int32_t n = 0;
    for (ADT::TAVLItem* k = fList.Next(lower); k != upper; k = fList.Next(k)) ++n;
    return n;
  }();
  fInherited = nullptr;
  if (oldCount == 0) {
    inheritedFill = lowerInfo->fill;
    Cancel(lowerInfo);
  } else {
    TActiveInfo* top = TActiveList::Value(fList.Prev(upper));
    fInherited = top->winding;
    top->winding = nullptr;
    inheritedFill = top->fill;
    closedResult = fList.CloseChains(lower, upper, fEvent, firstClosed, firstFlag, lastClosed, closedFlag, fClosed);
    Cancel(lowerInfo);
    Cancel(top);
    SortThroughItems(lower, upper);
  }
  fList.Comparator().Set(fEvent.Position(), 1);
  for (std::int32_t i = 0; i < fStarting.GetCount(); ++i) Merge(fStarting[i]);
  if (oldCount + static_cast<std::int32_t>(fOutgoing.size()) > 2) {
    ++fNodeCount;
    if (fListener != nullptr) {
      const TExactPoint p = fEvent.Position();
      fListener->Mark(1);
      // The rounding's sweep meets integer points only.
      if (fSecondPhase) {
        const ADT::TIntPoint q = p.Rounded();
        fListener->IntegerPoint(&q);
      } else {
        fListener->ExactPoint(p);
      }
    }
  }
  fList.ReplaceRange(lower, upper, fOutgoing.data(), static_cast<std::int32_t>(fOutgoing.size()));

  std::int32_t faces = 0;
  TRatCutChain* firstNew = nullptr;
  TRatCutChain* lastNew = nullptr;
  if (!fOutgoing.empty()) {
    for (TActiveInfo* item : fOutgoing) {
      for (TSegment* s = item->segments; s != nullptr; s = s->next) {
        if (fEvent.IsAt(s->Start())) fScheduler.AddVertexEvent(s->chain, static_cast<std::int32_t>(s->index) + 1, item);
      }
    }
    TActiveInfo* top = fOutgoing.back();
    top->ReleaseWindingList();
    top->winding = fInherited;
    fInherited = nullptr;
    top->fill = inheritedFill;
    faces = fList.PropagateFills(lower, upper, fPool, fBoundariesOnly);
    if (closedResult == 1 && faces == 1 && PassThrough(lower, upper, firstClosed)) {
      // The one chain through the point goes on along its input chain: no corner, nothing to
      // link.
      TestCrossing(lower);
      TestCrossing(top->node);
      return;
    }
    fList.OpenChains(lower, upper, fEvent, firstNew, lastNew, fBoundariesOnly);
    TestCrossing(lower);
    TestCrossing(top->node);
  } else {
    if (fInherited != nullptr) {
      if (lowerInfo->winding == nullptr)
        lowerInfo->winding = fInherited;
      else
        fList.FreeWindingList(fInherited);
      fInherited = nullptr;
    }
    TestCrossing(lower);
  }

  // Linking the sides round the point.
  if (closedResult > 0 && faces > 0) {
    fGraph.LinkSides(firstClosed, firstFlag, firstNew, 1, 0, nullptr);
    fGraph.LinkSides(lastNew, 0, lastClosed, closedFlag, 0, nullptr);
  } else if (closedResult > 0) {
    fGraph.LinkSides(firstClosed, firstFlag, lastClosed, closedFlag, -1, nullptr);
  } else if (faces > 0) {
    TRatContour* around = nullptr;
    for (ADT::TAVLItem* n = lower; n != nullptr; n = fList.Prev(n)) {
      if (TRatCutChain* c = TActiveList::Value(n)->openChain) {
        around = c->Contour(0);
        break;
      }
    }
    fGraph.LinkSides(lastNew, 0, firstNew, 1, -1, around);
  }
  fList.LinkChains(lower, upper);
  if (!fClosed.empty() && fThin.tolerance > 0) RemoveThinPartsOfClosed();
}

void TFirstSweep::RemoveThinPartsOfClosed() {
  // The faces between two chains closed here end at this point: the outer contours among them
  // are closed for good (every later event lies above them), and their chains are finished, so
  // cuts and new fills there leave the active slots alone. A contour met twice, or one that an
  // earlier removal at this event took apart, is examined once at most.
  std::vector<TRatContour*> regions;
  for (const auto& [chain, s] : fClosed) {
    TRatContour* c = chain->Contour(s);
    if (c == nullptr || c->kind != TRatContour::kClosedOuter) continue;
    bool seen = false;
    for (const TRatContour* r : regions) seen = seen || r == c;
    if (!seen) regions.push_back(c);
  }
  for (TRatContour* r : regions) {
    if (r->kind != TRatContour::kClosedOuter) continue;
    fThinChanged = RemoveThinParts(fGraph, r, fThin, &fFreed) || fThinChanged;
  }
  for (TRatCutChain* c : fFreed) fGraph.Chains().Pool().Delete(c);
  fFreed.clear();
}

}  // namespace GeoMapper
