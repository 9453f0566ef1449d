#include "query/Output.h"

#include "build/Fill.h"
#include "build/Graph.h"
#include "query/CurveEngine.h"
#include "graph/Positions.h"
#include "graph/Records.h"
#include "query/Boundaries.h"
#include "query/Revision.h"

#include <algorithm>
#include <vector>

namespace GeoMapper {

namespace {
// A chain no intersection engine has answered for (both marks at their unrevised values).
bool Unrevised(const TRatCutChain& c) {
  return c.startMark == Revision::kStartUnrevised && c.endMark == Revision::kEndUnrevised;
}

// Whether vertex v of the chain's edges (0 the first edge's tail) is one of its cut points
// rather than an input point.
bool IsCutVertex(const TRatCutChain& c, int v) {
  if (c.EdgeCount() <= 0) return true;
  const int a = FirstVertex(c) + v;
  return (a == 0 && c.HasStartCut()) || (a == c.InputPointCount() + 1 && c.HasEndCut());
}
}  // namespace

void TContourOutputInterface::MoveToExact(const TRatPoint& p) {
  const ADT::TIntPoint q = p.RoundToIntPoint();
  MoveTo(q.x, q.y);
}

void TContourOutputInterface::LineToExact(const TRatPoint& p) {
  const ADT::TIntPoint q = p.RoundToIntPoint();
  LineTo(q.x, q.y);
}

void TContourOutputInterface::MoveToPoint(const TExactPoint& p) {
  if (fVertexKind == TVertexKind::kExactCut || (fVertexKind == TVertexKind::kByValue && !p.IsInteger())) {
    MoveToExact(p.ToRatPoint());
  } else if (p.IsInteger()) {
    MoveTo(static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y));
  } else {
    const ADT::TIntPoint q = p.ToRatPoint().RoundToIntPoint();
    MoveTo(q.x, q.y);
  }
}

void TContourOutputInterface::LineToPoint(const TExactPoint& p) {
  if (fVertexKind == TVertexKind::kExactCut || (fVertexKind == TVertexKind::kByValue && !p.IsInteger())) {
    LineToExact(p.ToRatPoint());
  } else if (p.IsInteger()) {
    LineTo(static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y));
  } else {
    const ADT::TIntPoint q = p.ToRatPoint().RoundToIntPoint();
    LineTo(q.x, q.y);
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
  if (start.chain == nullptr) return;
  // Every edge of the boundary in walking order, each with its segment id, from the start side
  // of the contour; an open contour ends where a side has no next chain. An edge an
  // intersection engine's answer at a chain end covers sends that answer, not its input
  // segment's id; where both ends' answers cover an edge the end's answer holds.
  // Inside a graph's walk every vertex goes by its kind: an input point to the integer calls,
  // a cut point to the exact calls on an exact graph and rounded to the integer calls on an
  // integer one.
  const bool inGraph = Graph() != nullptr;
  const bool exactGraph = inGraph && Graph()->RatGraph() != nullptr;
  const auto kindOf = [&](const TBoundaryStep& st, bool head) {
    if (!inGraph) return TVertexKind::kByValue;
    const int v = (st.side == 1) == head ? st.edge + 1 : st.edge;
    if (!IsCutVertex(*st.chain, v)) return TVertexKind::kInputPoint;
    return exactGraph ? TVertexKind::kExactCut : TVertexKind::kRoundedCut;
  };
  struct TReset {
    TVertexKind& kind;
    ~TReset() { kind = TVertexKind::kByValue; }  // also when a consumer throws
  } reset{fVertexKind};
  fVertexKind = kindOf(start, false);
  MoveToPoint(start.Tail());
  TBoundaryStep c = start;
  const TRatCutChain* idsOf = nullptr;
  std::vector<TEdgeCurveId> ids;
  do {
    if (c.chain != idsOf) {
      idsOf = c.chain;
      ids = CurveIdsOfChain(*c.chain, nullptr);
    }
    const TEdgeCurveId info = c.edge >= 0 && static_cast<std::size_t>(c.edge) < ids.size()
                                  ? ids[static_cast<std::size_t>(c.edge)]
                                  : TEdgeCurveId{static_cast<std::uint32_t>(c.Info().id), c.Info().forward, 0};
    if (info.answer == 0 && c.edge >= 0 && Unrevised(*c.chain)) {
      // The chain's segment information in the walking direction: the input segment's id, 0
      // at an end where the chain does not run on into one other chain along its input run, 1
      // for the piece of a segment before a start cut point.
      std::int32_t id = 0;
      bool same = true;
      Query::GetSegmentInfo(*c.chain, c.edge + FirstVertex(*c.chain), c.side == 1, &id, &same);
      SegmentId(id, same);
    } else {
      SegmentId(static_cast<std::int32_t>(info.id), c.side == 1 ? info.forward : !info.forward);
    }
    fVertexKind = kindOf(c, true);
    LineToPoint(c.Head());
    c = c.Next();
  } while (c.chain != nullptr && !(c == start));
  fVertexKind = TVertexKind::kByValue;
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
  // Depth first: each child region with its holes, then the regions inside each of its holes,
  // before the next child. An explicit stack keeps deep nesting off the call stack: a frame
  // walks a list of siblings, either as regions to write or as holes to descend into.
  struct Frame {
    const TRatContour* next;
    bool holes;
  };
  std::vector<Frame> stack{{contour->firstChild, false}};
  while (!stack.empty()) {
    const TRatContour* c = stack.back().next;
    if (c == nullptr) {
      stack.pop_back();
      continue;
    }
    stack.back().next = c->nextSibling;
    if (stack.back().holes) {
      stack.push_back({c->firstChild, false});
      continue;
    }
    NewRegion(false);
    WriteFill(c->RegionFill());
    WriteRatContour(c);
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) WriteRatContour(k);
    EndRegion();
    stack.push_back({c->firstChild, true});
  }
}

}  // namespace GeoMapper
