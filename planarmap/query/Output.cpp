#include "query/Output.h"

#include "build/Fill.h"
#include "graph/Records.h"

#include <algorithm>
#include <vector>

namespace GeoMapper {

void TContourOutputInterface::MoveToExact(const TRatPoint& p) {
  const ADT::TIntPoint q = p.RoundToIntPoint();
  MoveTo(q.x, q.y);
}

void TContourOutputInterface::LineToExact(const TRatPoint& p) {
  const ADT::TIntPoint q = p.RoundToIntPoint();
  LineTo(q.x, q.y);
}

void TContourOutputInterface::MoveToPoint(const TExactPoint& p) {
  if (p.IsInteger()) {
    MoveTo(static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y));
  } else {
    MoveToExact(p.ToRatPoint());
  }
}

void TContourOutputInterface::LineToPoint(const TExactPoint& p) {
  if (p.IsInteger()) {
    LineTo(static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y));
  } else {
    LineToExact(p.ToRatPoint());
  }
}

void TContourOutputInterface::WriteFill(const TFill* fill) {
  if (fill == nullptr) return;
  NewFill(fill->index);
  for (std::int32_t i = 0; i < fill->ElementCount(); ++i) {
    if (const Input::TElement* e = fill->GetElement(i)) FillElement(e->Attribute());
  }
  EndFill(fill->index);
}

void TContourOutputInterface::WriteContour(const TRatContour* contour) {
  const TRatCutChain* c = contour->startChain;
  int s = contour->startSide;
  if (c == nullptr) return;
  bool first = true;
  do {
    // Side 1 runs from the chain's start to its end, side 0 back.
    const TExactPoint& from = s == 1 ? c->start : c->end;
    const TExactPoint& to = s == 1 ? c->end : c->start;
    if (first) {
      MoveToPoint(from);
      first = false;
    }
    const TRatCutChain* n = c->side[s].next;
    const int ns = c->NextSide(s);
    if (!(n == contour->startChain && ns == contour->startSide) || n == nullptr) {
      SegmentId(c->segmentId, s == 1 ? c->segmentForward : !c->segmentForward);
      LineToPoint(to);
    }
    c = n;
    s = ns;
  } while (c != nullptr && !(c == contour->startChain && s == contour->startSide));
  Close();
}

void TContourOutputInterface::WriteRatGraph(const TRatContour* root, const TGraph* graph) {
  fGraph = graph;
  if (fWithUniverse) {
    NewRegion(true);
    for (const TRatContour* k = root->firstChild; k != nullptr; k = k->nextSibling) WriteContour(k);
    EndRegion();
  }
  // Holes whose islands are still to be written; an explicit stack keeps deep nesting off the
  // call stack.
  std::vector<const TRatContour*> holes;
  for (const TRatContour* k = root->firstChild; k != nullptr; k = k->nextSibling) holes.push_back(k);
  std::reverse(holes.begin(), holes.end());
  while (!holes.empty()) {
    const TRatContour* h = holes.back();
    holes.pop_back();
    std::vector<const TRatContour*> inner;
    for (const TRatContour* c = h->firstChild; c != nullptr; c = c->nextSibling) {
      NewRegion(false);
      WriteFill(c->RegionFill());
      WriteContour(c);
      for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
        WriteContour(k);
        inner.push_back(k);
      }
      EndRegion();
    }
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) holes.push_back(*it);
  }
}

}  // namespace GeoMapper
