// The first sweep of the graph builder: visits every event point of the input chains in sweep
// order (y, then x), keeps the active list of the segments the sweep line crosses, finds every
// crossing of neighbouring segments exactly, gives every face between neighbouring slots its
// winding list and fill, and grows the exact map: at each event the chains along the slots
// through the point are closed, chains along the slots leaving it are opened, and the chains'
// sides are linked into boundary cycles with their contours placed in the containment tree.
// A chain runs along one input chain from one event point to the next where anything else
// meets it: through a vertex where its input chain alone goes on, it goes on too.
#pragma once

#include "build/ActiveList.h"
#include "build/Events.h"
#include "build/Fill.h"
#include "build/Progress.h"
#include "graph/Records.h"
#include "thin/ThinParts.h"

#include <cstdint>
#include <vector>

namespace GeoMapper {

class TFirstSweep {
 public:
  // The graph must be new (its sentinels and root only); the background list is the initial
  // winding list of the store.
  TFirstSweep(TRatGraph& graph, const Input::TStackStore& store, TFillPool& pool, const TWindingList& background,
              const TFill* backgroundFill, TProgressInterface* progress, bool boundariesOnly);
  ~TFirstSweep();
  TFirstSweep(const TFirstSweep&) = delete;
  TFirstSweep& operator=(const TFirstSweep&) = delete;

  // Runs the sweep over every chain of the list (linked through nextInStore; the store's own
  // list when none is given) whose path is used; the rounded event points when asked for.
  void Run(std::vector<ADT::TIntPoint>* eventPoints = nullptr, const Input::TPointChain* chains = nullptr);
  // Event points where more than two edges meet.
  std::int32_t NodeCount() const { return fNodeCount; }
  // The sweep's steps count in the second phase of the progress (the rounding's sweep).
  void CountInSecondPhase() {
    fSecondPhase = true;
    fList.SetCutPointChains(true);
  }
  // Told of every event point where more than two edges meet.
  void SetListener(TGraphListener* listener) { fListener = listener; }
  // Thin-part removal during the sweep: every region is examined at the event where its outer
  // contour closes (nothing below it changes any more), with the given options (copied); a
  // tolerance of 0 or below switches it off.
  void SetThinParts(const TThinPartOptions& options) { fThin = options; }
  // Whether the removal gave any region or piece a new fill during the sweep.
  bool ThinPartsChanged() const { return fThinChanged; }

 private:
  void Process();
  void FindNeighbours(ADT::TAVLItem*& lower, ADT::TAVLItem*& upper);
  void SortThroughItems(ADT::TAVLItem* lower, ADT::TAVLItem* upper);
  void Merge(TSegment* segment);
  void MergeItem(TActiveInfo* item);
  void InsertIntoSlot(TActiveInfo* item, TSegment* segment);
  // The chain closed at the event continues along the new slot that carries the boundary on,
  // when that slot's key segment is the next segment of the chain's input chain; false (the
  // chain stays closed) otherwise.
  bool PassThrough(ADT::TAVLItem* lower, ADT::TAVLItem* upper, TRatCutChain* chain);
  void TestCrossing(ADT::TAVLItem* node);
  void Cancel(TActiveInfo* info);
  void ReleaseSlot(TActiveInfo* info);
  // Runs the thin-part removal on the regions whose outer contours closed at this event.
  void RemoveThinPartsOfClosed();
  void EndSegment(TSegment* segment);
  bool IsSentinel(const TActiveInfo* info) const { return info == fLowerInfo || info == fUpperInfo; }

  TRatGraph& fGraph;
  const Input::TStackStore& fStore;
  TFillPool& fPool;
  TProgressInterface* fProgress;
  bool fBoundariesOnly;
  bool fSecondPhase = false;
  TGraphListener* fListener = nullptr;
  std::int32_t fNodeCount = 0;

  TItemPool fSegments{sizeof(TSegment), 1024};
  TItemPool fInfos{sizeof(TActiveInfo), 1024};
  TItemPool fWindingLists{sizeof(TWindingList), 512};
  TEventScheduler fScheduler;
  TActiveList fList;
  TSegment fLowerSegment;
  TSegment fUpperSegment;
  TActiveInfo* fLowerInfo = nullptr;
  TActiveInfo* fUpperInfo = nullptr;

  // The batch and the event's work.
  TEventPoint fEvent;
  ADT::TDynArray<TActiveInfo*> fThrough{16};
  ADT::TDynArray<TSegment*> fStarting{16};
  std::vector<TActiveInfo*> fOutgoing;
  TActiveList::TClosedSides fClosed;
  TWindingList* fInherited = nullptr;

  TThinPartOptions fThin{};
  bool fThinChanged = false;
  std::vector<TRatCutChain*> fFreed;  // chains the removal took out, destroyed after the event
};

}  // namespace GeoMapper
