/*
 * Dissolves target regions in two phases. Run walks the contour tree, and for each region of the
 * target fill CollectRegion records straight connections found by Match, one centroid range, one
 * fill assignment, or nothing when no neighbour is selected. Apply then turns the records into
 * fills and new chains before the clean-up. Connections name indicators by array index, and
 * regions are found through a chain and its side at the moment of use. Nothing here empties the
 * arrays or the insert count, so a connector serves a single run.
 */
#include "edit/Connector.h"

#include "thin/Measures.h"
#include "thin/Straight.h"

#include <map>
#include <vector>

namespace GeoMapper {

namespace {

// Pre-order over the contour tree from the root: a contour, its first child, its next sibling,
// else the next sibling of the nearest ancestor that has one.
std::vector<TRatContour*> OuterContoursInOrder(TRatContour* root) {
  std::vector<TRatContour*> out;
  TRatContour* c = root;
  while (c != nullptr) {
    if (c->IsOuter()) out.push_back(c);
    if (c->firstChild != nullptr) {
      c = c->firstChild;
      continue;
    }
    while (c != nullptr && c != root && c->nextSibling == nullptr) c = c->parent;
    // Climbing back to the root ends the walk, so siblings of the root are not visited.
    if (c == nullptr || c == root) break;
    c = c->nextSibling;
  }
  return out;
}

}  // namespace

TRatRegionConnector::TRatRegionConnector() = default;

bool TRatRegionConnector::Run(TRatGraph& graph, const TFill* target, const TFillSelector& selector) {
  fGraph = &graph;
  fSelector = &selector;
  if (graph.Root() == nullptr) return false;
  for (TRatContour* p : OuterContoursInOrder(graph.Root()))
    if (p->fill == target) CollectRegion(p);
  Apply();
  graph.Chains().CleanUp(graph);
  return false;
}

// Sums the shared length per selected fill and finds the corners where that fill changes, contour
// by contour, then chooses between cutting and a single fill. Unselected neighbours count as gaps:
// A, gap, B is a change from A to B, placed where the gap ends, while A, gap, A is no change.
void TRatRegionConnector::CollectRegion(TRatContour* p) {
  fFirstStraight = fStraight.GetCount();
  fRegion = p;
  const std::int32_t a = fIndicators.GetCount();
  std::map<const TFill*, double> lengths;
  double quiet = 0, busy = 0;
  std::vector<TRatContour*> contours{p};
  for (TRatContour* k = p->firstChild; k != nullptr; k = k->nextSibling)
    if (k->IsHole()) contours.push_back(k);
  for (TRatContour* r : contours) {
    const std::int32_t c0 = fIndicators.GetCount();
    double sum = 0;
    bool haveFirst = false;
    TRatCutChain* firstChain = nullptr;
    int firstSide = 1;
    const TFill* firstAfter = nullptr;
    const TFill* last = nullptr;
    ForEachContourSide(r, [&](TRatCutChain* k, int s) {
      const TFill* g = k->Fill(1 - s);
      if (Selected(g)) {
        const double len = ChainLength(*k);
        lengths[g] += len;
        sum += len;
      }
      TRatPointIndicator view;
      view.InitFromSide(k, s);
      const TFill* h = Selected(view.fillBefore) ? view.fillBefore : nullptr;
      const TFill* l = Selected(view.fillAfter) ? view.fillAfter : nullptr;
      if (h == l) return;
      if (haveFirst) {
        if (l == nullptr) return;
        if (l != last) {
          TRatPointIndicator ind;
          ind.InitWithFills(k, s, last, l);
          fIndicators.Append(ind);
        }
      } else {
        // The selected fill that precedes the first change may lie across a gap before the point
        // where the walk began. The corner is therefore only remembered, and settled after the
        // full turn.
        haveFirst = true;
        firstChain = k;
        firstSide = s;
        firstAfter = l;
        if (h != nullptr) last = h;
      }
      if (l != nullptr) last = l;
    });
    // Closes the cycle, with last now holding the final selected fill of the turn. For neighbours
    // A, A, B, B the walk itself records B to A, and this step adds A to B, which makes two
    // indicators.
    if (haveFirst && firstAfter != nullptr && firstAfter != last) {
      TRatPointIndicator ind;
      ind.InitWithFills(firstChain, firstSide, last, firstAfter);
      fIndicators.Append(ind);
    }
    if (fIndicators.GetCount() == c0)
      quiet += sum;
    else
      busy += sum;
  }
  // Cutting is tried only when the contours with changes share more length with selected fills
  // than those without. An outer contour of 10 with changes and a hole of 4 inside a single fill
  // give 4 < 10, so cuts are tried; a tie goes to the longest neighbour.
  if (quiet < busy) {
    const std::int32_t n = fIndicators.GetCount();
    // Bounds the backtracking by the length of the whole indicator list, earlier regions included.
    // Up to 16 the limit cannot be reached, since an indicator has fewer than n partners; 20
    // indicators allow 2 tries per level and 40 allow 1.
    fTryLimit = n <= 16 ? n : (n <= 32 ? 2 : 1);
    if (Match(a)) return;
    bool hasHoles = false;
    for (TRatContour* k = p->firstChild; k != nullptr; k = k->nextSibling) hasHoles = hasHoles || k->IsHole();
    if (!hasHoles && IsConvex(p)) {
      fCentroid.Append(TRatCentroidConnection{a, n - 1});
      return;
    }
    // The region's indicators are dropped: it takes one fill below.
    fIndicators.Truncate(a);
  }
  // The longest selected neighbour wins (the lowest address on a tie, none when all are 0).
  const TFill* best = nullptr;
  double bestLength = 0;
  for (const auto& [fill, len] : lengths) {
    if (len > bestLength) {
      best = fill;
      bestLength = len;
    }
  }
  if (!lengths.empty()) fAssigners.Append(TRatFillAssigner{p->startChain, p->startSide, best});
}

// Pairs up all indicators from start on by backtracking: the first unmatched one tries each later
// partner and the rest is solved recursively. Everything before i is matched, so the recursion may
// begin at i + 1. An odd count fails because the last indicator finds no partner. On failure the
// flags and fStraight are as they were on entry.
bool TRatRegionConnector::Match(std::int32_t start) {
  const std::int32_t n = fIndicators.GetCount();
  std::int32_t i = start;
  while (i < n && fIndicators[i].matched != 0) ++i;
  if (i >= n) return true;
  std::int32_t tries = 0;
  for (std::int32_t l = i + 1; l < n; ++l) {
    if (fIndicators[l].matched != 0 || !CanConnect(i, l)) continue;
    fIndicators[i].matched = fIndicators[l].matched = 1;
    const std::int32_t k0 = fStraight.GetCount();
    fStraight.Append(TRatStraightConnection{i, l});
    if (Match(i + 1)) return true;
    // Undo every connection made from here on.
    for (std::int32_t m = k0; m < fStraight.GetCount(); ++m) {
      fIndicators[fStraight[m].first].matched = 0;
      fIndicators[fStraight[m].second].matched = 0;
    }
    fStraight.Truncate(k0);
    if (++tries >= fTryLimit) return false;
  }
  return false;
}

// Each side of the cut must see one fill at both ends. A to B pairs with B to A, but not with B to
// C, since one piece would then touch both A and C. Three indicators A to B, B to C and C to A
// allow no pair at all.
bool TRatRegionConnector::CanConnect(std::int32_t i, std::int32_t l) {
  const TRatPointIndicator& a = fIndicators[i];
  const TRatPointIndicator& b = fIndicators[l];
  if (a.fillBefore != b.fillAfter && (Selected(a.fillBefore) || Selected(b.fillAfter))) return false;
  if (a.fillAfter != b.fillBefore && (Selected(b.fillBefore) || Selected(a.fillAfter))) return false;
  ADT::TRatPoint pi, pl;
  if (!a.Point(pi) || !b.Point(pl)) return false;
  if (!CanConnectStraight(fRegion, pi, pl)) return false;
  // Only connections of the current region can cross this one, so the test starts at the region's
  // first entry.
  for (std::int32_t m = fFirstStraight; m < fStraight.GetCount(); ++m) {
    ADT::TRatPoint q0, q1;
    if (!fIndicators[fStraight[m].first].Point(q0) || !fIndicators[fStraight[m].second].Point(q1)) continue;
    if (SegmentsMeet(pi, pl, q0, q1)) return false;
  }
  return true;
}

void TRatRegionConnector::GiveFill(const TChainPosition& p, const TFill* fill) {
  TRatContour* r = RegionOfSide(p.chain, p.direction);
  if (r != nullptr) r->fill = fill;
}

void TRatRegionConnector::Apply() {
  for (std::int32_t k = 0; k < fAssigners.GetCount(); ++k) {
    const TRatFillAssigner& f = fAssigners[k];
    TRatContour* r = RegionOfSide(f.chain, f.side);
    // The assigner's fill is none only when every selected neighbour measured 0, which no chain
    // of a map does; the region then takes none, as recorded.
    if (r != nullptr) r->fill = f.fill;
  }
  InsertStraight();
  InsertCentroid();
}

void TRatRegionConnector::InsertStraight() {
  for (std::int32_t k = 0; k < fStraight.GetCount(); ++k) {
    const TRatPointIndicator& a = fIndicators[fStraight[k].first];
    const TRatPointIndicator& b = fIndicators[fStraight[k].second];
    ADT::TRatPoint pi, pl;
    if (!a.Point(pi) || !b.Point(pl)) continue;
    TChainPosition oi, ol;
    if (NewStraightChain(*fGraph, pi, pl, {a.chain, a.side}, {b.chain, b.side}, &oi, &ol) == nullptr) continue;
    ++fInserted;
    // CanConnect made the fills at b mirror those at a, so the two fills of a are enough for both
    // sides of the cut.
    if (Selected(a.fillBefore)) GiveFill(oi, a.fillBefore);
    if (Selected(a.fillAfter)) GiveFill(ol, a.fillAfter);
  }
}

// Draws one spoke from each indicator in the range to the centroid and fills the sector that each
// new spoke closes. The range must hold the indicators in their order around the boundary, as
// CollectRegion appends them.
void TRatRegionConnector::InsertCentroid() {
  for (std::int32_t k = 0; k < fCentroid.GetCount(); ++k) {
    const std::int32_t j = fCentroid[k].first, e = fCentroid[k].last;
    const TRatPointIndicator& first = fIndicators[j];
    TRatContour* r = RegionOfSide(first.chain, first.side);
    ADT::TRatPoint c;
    // Containment is tested on the snapped point, because rounding can move it out of a thin
    // region. If a test fails, the region stays uncut and keeps its fill.
    if (r == nullptr || !Centroid(r, c, true) || !RegionContainsStrictly(r, c)) continue;
    ADT::TRatPoint pj;
    if (!first.Point(pj)) continue;
    TChainPosition o1;
    if (NewStraightChain(*fGraph, pj, c, {first.chain, first.side}, {}, &o1, nullptr) == nullptr) continue;
    ++fInserted;
    // The side of the first spoke that arrives at the centroid.
    const TChainSideRef atCentre{const_cast<TRatCutChain*>(o1.chain), o1.direction};
    for (std::int32_t m = j + 1; m <= e; ++m) {
      const TRatPointIndicator& ind = fIndicators[m];
      ADT::TRatPoint pm;
      if (!ind.Point(pm)) continue;
      TChainPosition om;
      if (NewStraightChain(*fGraph, pm, c, {ind.chain, ind.side}, atCentre, &om, nullptr) == nullptr) continue;
      ++fInserted;
      if (Selected(ind.fillBefore)) GiveFill(om, ind.fillBefore);
    }
    // A single spoke does not divide the region, so the sector before the first one exists only
    // after the others are in. With B to C, C to A, A to B, the second spoke gives C, the third
    // gives A, and this line gives B.
    if (Selected(first.fillBefore)) GiveFill(o1, first.fillBefore);
  }
}

}  // namespace GeoMapper
