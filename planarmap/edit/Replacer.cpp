/*
 * Replaces the fill of selected regions by one that the tester offers among their neighbours. Run
 * scans the outer contours, applies clear decisions immediately and queues the others in fList.
 * When a region fails and keepGoing is off, MarkArea spreads a mark over the connected selected
 * regions, and the mark blocks queued items and regions that touch a marked neighbour. The marks
 * live in the contours' flags, so Run clears them before it returns.
 */
#include "edit/Replacer.h"

#include "thin/Measures.h"

#include <vector>

namespace GeoMapper {

namespace {

std::vector<TRatContour*> OuterContours(TRatContour* root) {
  std::vector<TRatContour*> out;
  TRatContour* c = root;
  while (c != nullptr) {
    if (c->IsOuter()) out.push_back(c);
    if (c->firstChild != nullptr) {
      c = c->firstChild;
      continue;
    }
    while (c != nullptr && c != root && c->nextSibling == nullptr) c = c->parent;
    if (c == nullptr || c == root) break;
    c = c->nextSibling;
  }
  return out;
}

bool Marked(const TRatContour* c) { return (c->flags & TRatFillReplacer::kMark) != 0; }
// Changes only the mark bit and keeps the other flags.
void SetMark(TRatContour* c, int value) {
  c->flags = static_cast<std::uint8_t>(value != 0 ? (c->flags | TRatFillReplacer::kMark)
                                                  : (c->flags & ~TRatFillReplacer::kMark));
}

bool Selected(const TFillSelector& s, const TRatContour* c) { return s.SelectFill(c->fill, c); }

}  // namespace

bool TRatFillReplacer::Run(const TFillSelector& selector, TFillNeighborTester& tester, bool keepGoing) {
  if (fGraph.Root() == nullptr) return false;
  std::int32_t count = 0;
  bool marksSet = false;
  for (TRatContour* p : OuterContours(fGraph.Root())) {
    const TFill* r = p->fill;
    if (!selector.SelectFill(r, p)) continue;
    tester.SetFill(r);
    const TFill* previous = nullptr;
    const TFill* candidate = nullptr;
    bool unique = true, failed = false;
    ForEachRegionSide(p, [&](TRatCutChain* k, int s) {
      if (failed) return;
      TRatContour* d = RegionOfSide(k, 1 - s);
      const TFill* e = k->Fill(1 - s);
      // A run of sides with the same fill is rated once, but a fill that returns after another one
      // is rated again.
      if (e == previous) return;
      if (d != nullptr && Marked(d)) {
        failed = true;
        return;
      }
      const std::int32_t rate = tester.Rate(e);
      if (rate == 0) {
        failed = true;
        return;
      }
      if (rate == 1) {
        unique = false;
      } else {
        // A second offer or any rating of 1 makes the choice unclear, and the last offer stays the
        // candidate. Ratings of 2 for A and 1 for B therefore queue A instead of applying it.
        if (candidate != nullptr) unique = false;
        candidate = e;
      }
      previous = e;
    });
    if (!failed && candidate != nullptr) {
      // A candidate that is itself selected may be replaced later in the scan, so it is queued
      // too. The selector gets a null contour here and must accept that.
      if (unique && !selector.SelectFill(candidate, nullptr)) {
        p->fill = candidate;
        ++count;
      } else {
        if (fList == nullptr) fList = std::make_unique<TRatReplacementItemArray>(256, 0);
        fList->Append(TRatReplacementItem{p, candidate});
      }
      continue;
    }
    if (!keepGoing) {
      // MarkArea does not mark its starting region, so that is done first. A region without any
      // offer also lands here, not only one with a rating of 0.
      SetMark(p, 1);
      MarkArea(p, selector, 1);
      marksSet = true;
    }
  }
  if (fList != nullptr) {
    for (std::int32_t i = 0; i < fList->GetCount(); ++i) {
      TRatReplacementItem& item = (*fList)[i];
      // An item queued early can lie in an area that a later failure marked; it is dropped here.
      if (Marked(item.region) || item.region->fill == item.fill) continue;
      item.region->fill = item.fill;
      ++count;
    }
    fList->Empty();
  }
  if (marksSet) SetMarks(0);
  if (count == 0) return false;
  fGraph.Chains().CleanUp(fGraph);
  return true;
}

// Spreads from region to region across shared chains. A contour is pushed only when its mark
// flips, so each is pushed at most once and the walk ends.
void TRatFillReplacer::MarkArea(TRatContour* q0, const TFillSelector& selector, int value) {
  if (q0 == nullptr || !q0->IsOuter()) return;
  std::vector<TRatContour*> stack{q0};
  while (!stack.empty()) {
    TRatContour* q = stack.back();
    stack.pop_back();
    ForEachRegionSide(q, [&](TRatCutChain* k, int s) {
      TRatContour* c = k->Contour(1 - s);
      if (c == nullptr) return;
      // A hole on the far side means that the neighbour is the region around it, held by the
      // hole's parent.
      if (c->IsHole()) {
        if ((c->flags & 1u) != 0) return;
        c = c->parent;
      }
      if (c == nullptr || !c->IsOuter()) return;
      if ((Marked(c) ? 1 : 0) != (value != 0 ? 1 : 0) && Selected(selector, c)) {
        SetMark(c, value);
        stack.push_back(c);
      }
    });
  }
}

void TRatFillReplacer::SetMarks(int value) {
  if (fGraph.Root() == nullptr) return;
  for (TRatContour* c : OuterContours(fGraph.Root())) SetMark(c, value);
}

}  // namespace GeoMapper
