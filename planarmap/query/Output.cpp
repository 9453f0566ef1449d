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

void TContourOutputInterface::WriteRatContour(const TRatContour* contour) {
  if (contour->startChain == nullptr) return;
  const TBoundaryStep start = TBoundaryStep::AtSideStart(contour->startChain, contour->startSide);
  // Vertices where the boundary runs straight on (pieces of one line cut where other outlines
  // met it, or an input line's own collinear points) are no corners: they are left out, and
  // the walk starts at a corner.
  TBoundaryStep first = start;
  {
    TBoundaryStep k = start;
    do {
      const TBoundaryStep p = k.Previous();
      if (p.chain == nullptr || !p.ContinuesInto(k)) {
        first = k;
        break;
      }
      k = k.Next();
    } while (k.chain != nullptr && !(k == start));
  }
  MoveToPoint(first.Tail());
  TBoundaryStep c = first;
  do {
    const TBoundaryStep n = c.Next();
    const bool last = n.chain == nullptr || n == first;
    const TRatCutChain::TEdgeInfo info = c.Info();
    // The line back to the first vertex is left to Close, after its segment id.
    if (n.chain == nullptr || (!last && !c.ContinuesInto(n))) {
      SegmentId(info.id, c.side == 1 ? info.forward : !info.forward);
      LineToPoint(c.Head());
    } else if (last) {
      SegmentId(info.id, c.side == 1 ? info.forward : !info.forward);
    }
    c = n;
  } while (c.chain != nullptr && !(c == first));
  Close();
}

void TContourOutputInterface::WriteRatContours(const TRatContour* contour) {
  for (const TRatContour* k = contour->firstChild; k != nullptr; k = k->nextSibling) WriteRatContour(k);
}

void TContourOutputInterface::WriteRatGraph(const TRatContour* root, const TGraph* graph) {
  fGraph = graph;
  if (fWithUniverse) {
    NewRegion(true);
    WriteRatContours(root);
    EndRegion();
  }
  for (const TRatContour* k = root->firstChild; k != nullptr; k = k->nextSibling) WriteRatRegions(k);
}

void TContourOutputInterface::WriteRatRegions(const TRatContour* contour) {
  // Contours whose inner regions are still to be written; an explicit stack keeps deep nesting
  // off the call stack.
  std::vector<const TRatContour*> holes{contour};
  std::vector<const TRatContour*> inner;
  while (!holes.empty()) {
    const TRatContour* h = holes.back();
    holes.pop_back();
    inner.clear();
    for (const TRatContour* c = h->firstChild; c != nullptr; c = c->nextSibling) {
      NewRegion(false);
      WriteFill(c->RegionFill());
      WriteRatContour(c);
      for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
        WriteRatContour(k);
        inner.push_back(k);
      }
      EndRegion();
    }
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) holes.push_back(*it);
  }
}

}  // namespace GeoMapper
