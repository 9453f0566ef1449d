#include "query/CurveEngine.h"

#include "query/Revision.h"
#include "query/Walks.h"

#include <ADT/CurveIntersection.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CurveApprox {

namespace {

using GeoMapper::TEdgeEnd;

LWQ_TPoint L(const TDoublePoint& p) { return {p.x, p.y}; }

// The input geometry of one window entry: a line or a whole cubic, the expected parameter of
// the vertex on it and the parameter range the meeting may take.
struct TSource {
  TBezierCurve curve;
  std::uint32_t key = 0;
  double expected = 0;
  double lo = 0, hi = 1;
};

bool SourceOf(const TApproxStore& store, const TEdgeEnd& e, std::int32_t entry, double tolerance, TSource& out) {
  if (entry < e.firstIndex || entry > e.lastIndex || entry < 0 || entry >= TEdgeEnd::kWindow) return false;
  const std::uint32_t id = e.ids[entry];
  if (id == 0) return false;
  TItem it;
  try {
    it = store.Lookup(id);
  } catch (const TApproxError&) {
    return false;  // an identifier of another store: nothing to work from
  }
  const bool forward = e.forward[entry] != 0;
  // Where the vertex lies on this entry, in the entry's own direction: the vertex entry's
  // parameter; the end of an entry before the vertex, the start of one after it.
  double v = entry == e.vertexIndex ? e.vertexParameter : entry < e.vertexIndex ? 1.0 : 0.0;
  if (!forward) v = 1 - v;
  if (it.kind == TItem::kSegment) {
    out.curve = LWQ_BezierInit(1, L(it.a), L(it.b), tolerance);
    out.key = id;
    out.expected = v;
    out.lo = 0;
    out.hi = 1;
    return true;
  }
  if (it.kind == TItem::kCurvePiece) {
    const auto& c = it.curve->Control();
    out.curve = LWQ_BezierInit(L(c[0]), L(c[1]), L(c[2]), L(c[3]), tolerance);
    out.key = it.curve->firstId;
    const double n = it.curve->steps;
    out.expected = (it.piece - 1 + v) / n;
    out.lo = std::max(0.0, (it.piece - 2) / n);
    out.hi = std::min(1.0, (it.piece + 1) / n);
    return true;
  }
  return false;
}

// The point of an entry's item at the end the window walks toward (vertex parameter 1) or
// from (0), when it is an input point.
bool EntryEndPoint(const TApproxStore& store, const TEdgeEnd& e, TDoublePoint& p, std::uint32_t& key) {
  const std::int32_t m = e.vertexIndex;
  if (e.vertexParameter != 0.0 && e.vertexParameter != 1.0) return false;
  TItem it;
  try {
    it = store.Lookup(e.ids[m]);
  } catch (const TApproxError&) {
    return false;
  }
  const bool atEnd = (e.vertexParameter == 1.0) == (e.forward[m] != 0);
  if (it.kind == TItem::kSegment) {
    p = atEnd ? it.b : it.a;
    key = e.ids[m];
    return true;
  }
  if (it.kind == TItem::kCurvePiece) {
    const std::int32_t n = it.curve->steps;
    const std::int32_t k = atEnd ? it.piece : it.piece - 1;
    p = k == 0   ? it.curve->Control()[0]
        : k == n ? it.curve->Control()[3]
                 : BezierPoint(it.curve->Control(), static_cast<double>(k) / n);
    key = it.curve->firstId;
    return true;
  }
  return false;
}

}  // namespace

bool TIntersectionEngine::CommonEndPoint(TEdgeEnd** ends, std::size_t n) {
  TDoublePoint first{};
  std::vector<std::uint32_t> keys;
  for (std::size_t i = 0; i < n; ++i) {
    TDoublePoint p;
    std::uint32_t key = 0;
    if (!EntryEndPoint(fStore, *ends[i], p, key)) return false;
    if (i == 0) first = p;
    if (p.x != first.x || p.y != first.y) return false;
    keys.push_back(key);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i] != keys[j]) fStore.AddCut(keys[i], keys[j], first);
    }
  }
  return n > 0;
}

namespace {

// The neighbouring attempts after the chains' own vertex entries: shifts of the primary
// chain's entry and of the other's, each counted toward the nearer end of its vertex entry.
constexpr int kAttempts[24][2] = {{1, 0},  {0, 1},  {1, 1},  {0, -1}, {1, -1}, {-1, 0},  {-1, 1},  {-1, -1},
                                  {2, 0},  {2, 1},  {2, -1}, {0, 2},  {1, 2},  {2, 2},   {0, -2},  {1, -2},
                                  {2, -2}, {-2, 0}, {-2, 1}, {-1, 2}, {-2, 2}, {-2, -1}, {-1, -2}, {-2, -2}};

// The window entries a source geometry covers: the entry itself for a line, the run of
// neighbouring pieces of one curve (within the window bounds) for a cubic.
void CoveredEntries(const TApproxStore& store, const TEdgeEnd& e, std::int32_t entry, std::int32_t& from,
                    std::int32_t& to) {
  from = to = entry;
  TItem it;
  try {
    it = store.Lookup(e.ids[entry]);
  } catch (const TApproxError&) {
    return;
  }
  if (it.kind != TItem::kCurvePiece) return;
  const auto samePiece = [&](std::int32_t k, std::int32_t step) {
    if (k < e.firstIndex || k > e.lastIndex || k < 0 || k >= TEdgeEnd::kWindow) return false;
    if (e.forward[k] != e.forward[entry]) return false;
    try {
      const TItem n = store.Lookup(e.ids[k]);
      const std::int32_t dir = e.forward[entry] != 0 ? 1 : -1;
      return n.kind == TItem::kCurvePiece && n.curve == it.curve && n.piece == it.piece + dir * step;
    } catch (const TApproxError&) {
      return false;
    }
  };
  while (samePiece(from - 1, from - 1 - entry)) --from;
  while (samePiece(to + 1, to + 1 - entry)) ++to;
}

double Cross(const LWQ_TPoint& a, const LWQ_TPoint& b) { return a.x * b.y - a.y * b.x; }

}  // namespace

bool TIntersectionEngine::ExactIntersection(TEdgeEnd** ends, std::size_t n, const TDoublePoint& vertex) {
  // Two chains, each one input edge passing the vertex or ending at it.
  const TEdgeEnd* chain[2] = {nullptr, nullptr};
  const auto common = [&](std::size_t a, std::size_t b) {
    return GeoMapper::TIntersectionEngine::CommonWindow(*ends[a], *ends[b]);
  };
  bool checkOrientation = n == 3 || n == 4;
  if (n == 2) {
    if (common(0, 1)) return false;
    chain[0] = ends[0];
    chain[1] = ends[1];
    const TEdgeEnd& e0 = *ends[0];
    const TEdgeEnd& e1 = *ends[1];
    if (e0.firstSegment != nullptr && e0.secondSegment != nullptr && e1.firstSegment != nullptr &&
        e1.secondSegment != nullptr) {
      const ADT::TIntSegment* segs[4] = {e0.firstSegment, e1.firstSegment, e0.secondSegment, e1.secondSegment};
      const auto endOf = [](const ADT::TIntSegment* g) { return std::pair{g->x + g->dx, g->y + g->dy}; };
      bool oneEnd = true;
      for (const ADT::TIntSegment* g : segs) oneEnd = oneEnd && endOf(g) == endOf(segs[0]);
      if (oneEnd) {
        const bool c = ADT::DirectionsInCounterClockwiseOrder(4, segs);
        const ADT::TIntSegment* swapped[4] = {e1.firstSegment, e0.firstSegment, e1.secondSegment, e0.secondSegment};
        const bool b = ADT::DirectionsInCounterClockwiseOrder(4, swapped);
        checkOrientation = c != b;
        if (!c) std::swap(chain[0], chain[1]);
      }
    }
  } else if (n == 3) {
    const std::size_t pairs[3][3] = {{1, 2, 0}, {2, 0, 1}, {0, 1, 2}};
    for (const auto& p : pairs) {
      if (common(p[0], p[1])) {
        chain[0] = ends[p[2]];
        chain[1] = ends[p[0]];
        break;
      }
    }
    if (chain[0] == nullptr) return false;
  } else if (n == 4) {
    if (!common(0, 2) || !common(1, 3)) return false;
    chain[0] = ends[0];
    chain[1] = ends[1];
  } else {
    return false;
  }
  const double tolerance = fStore.GetSnapDistance();
  const double reach = 2 * fStore.SnapDistance() / fStore.Scale();
  // The crossing turns counter-clockwise from chain 0 to chain 1 in the map's frame; a y flip
  // and each chain walked against its input turn it round.
  bool expectCounterClockwise = !fStore.YFlip();
  for (const TEdgeEnd* c : chain) {
    if (c->forward[c->vertexIndex] == 0) expectCounterClockwise = !expectCounterClockwise;
  }
  // Three or four ends come in the order the map turns round the vertex (TurnAround), which
  // puts chain 1 on the other side of chain 0 than the ordered pair of two ends does.
  if (n >= 3) expectCounterClockwise = !expectCounterClockwise;
  // The chain whose vertex lies nearer an end of its entry moves first; each moves toward
  // that end.
  const double h = chain[0]->vertexParameter, g = chain[1]->vertexParameter;
  const int primary = std::min(h, 1 - h) < std::min(g, 1 - g) ? 0 : 1;
  const int sign[2] = {h < 0.5 ? -1 : 1, g < 0.5 ? -1 : 1};
  // Entry pairs already tried, by window entry of chain 0 and of chain 1.
  bool covered[TEdgeEnd::kWindow][TEdgeEnd::kWindow] = {};
  for (int attempt = 0; attempt <= 24; ++attempt) {
    int shift[2] = {0, 0};
    if (attempt > 0) {
      shift[primary] = kAttempts[attempt - 1][0] * sign[primary];
      shift[1 - primary] = kAttempts[attempt - 1][1] * sign[1 - primary];
    }
    const std::int32_t ia = chain[0]->vertexIndex + shift[0], ib = chain[1]->vertexIndex + shift[1];
    if (ia < 0 || ia >= TEdgeEnd::kWindow || ib < 0 || ib >= TEdgeEnd::kWindow || covered[ia][ib]) continue;
    TSource a, b;
    if (!SourceOf(fStore, *chain[0], ia, tolerance, a)) continue;
    if (!SourceOf(fStore, *chain[1], ib, tolerance, b)) continue;
    std::int32_t a0, a1, b0, b1;
    CoveredEntries(fStore, *chain[0], ia, a0, a1);
    CoveredEntries(fStore, *chain[1], ib, b0, b1);
    for (std::int32_t x = a0; x <= a1; ++x) {
      for (std::int32_t y = b0; y <= b1; ++y) covered[x][y] = true;
    }
    std::vector<double> ta, tb;
    std::vector<LWQ_TPoint> pts;
    const int r = ADT::IntersectCurves(a.curve, b.curve, ta, tb, pts);
    if (r == -1) {
      // Overlapping input: the same way on both is no single meeting point; against each
      // other, the expected points when they agree.
      if (ta.size() < 2 || (ta[1] - ta[0]) * (tb[1] - tb[0]) >= 0) return false;
      const bool inA = a.expected >= std::min(ta[0], ta[1]) && a.expected <= std::max(ta[0], ta[1]);
      const bool inB = b.expected >= std::min(tb[0], tb[1]) && b.expected <= std::max(tb[0], tb[1]);
      if (!inA || !inB) continue;
      const LWQ_TPoint pa = LWQ_BezierPoint(&a.curve, a.expected), pb = LWQ_BezierPoint(&b.curve, b.expected);
      if (std::fabs(pa.x - pb.x) > tolerance || std::fabs(pa.y - pb.y) > tolerance) return false;
      const TDoublePoint mid{(pa.x + pb.x) / 2, (pa.y + pb.y) / 2};
      fStore.AddCut(a.key, b.key, mid);
      return true;
    }
    double best = 1e300;
    bool found = false;
    std::size_t chosen = 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
      if (ta[k] < a.lo || ta[k] > a.hi || tb[k] < b.lo || tb[k] > b.hi) continue;
      const double d = std::fabs(ta[k] - a.expected) + std::fabs(tb[k] - b.expected);
      const double dv = std::hypot(pts[k].x - vertex.x, pts[k].y - vertex.y);
      if (dv > reach || !(d < best)) continue;
      best = d;
      chosen = k;
      found = true;
    }
    if (!found) continue;
    if (checkOrientation) {
      // The curves must cross the way the map's edges do at the vertex.
      const double turn = Cross(LWQ_BezierDerivative(&a.curve, ta[chosen]), LWQ_BezierDerivative(&b.curve, tb[chosen]));
      if (expectCounterClockwise ? !(turn > 0) : !(turn < 0)) return false;
    }
    const TDoublePoint answer{pts[chosen].x, pts[chosen].y};
    fStore.StorePoint(answer);
    fStore.AddCut(a.key, b.key, answer);
    // The entries at the vertex name the geometry the output meets there too.
    TSource va, vb;
    if (SourceOf(fStore, *chain[0], chain[0]->vertexIndex, tolerance, va) &&
        SourceOf(fStore, *chain[1], chain[1]->vertexIndex, tolerance, vb) && (va.key != a.key || vb.key != b.key)) {
      fStore.AddCut(va.key, vb.key, answer);
    }
    ++fAttemptsUsed[attempt];
    return true;
  }
  return false;
}

bool TIntersectionEngine::ResolveVertex(GeoMapper::TEdgeEnd* ends, const ADT::TIntPoint* vertex,
                                        const ADT::TRatPoint* ratVertex) {
  if (!fStore.Recording()) return ResolveDefault(ends, vertex, ratVertex);
  std::vector<TEdgeEnd*> list;
  for (TEdgeEnd* e = ends; e != nullptr; e = e->next) list.push_back(e);
  if (CommonEndPoint(list.data(), list.size())) {
    ++commonPoints;
    return ResolveDefault(ends, vertex, ratVertex);
  }
  if (vertex == nullptr && ratVertex == nullptr) return false;
  TDoublePoint v{};
  if (ratVertex != nullptr) {
    const double w = ratVertex->W.ToDouble();
    v = fStore.ToUser(ratVertex->X.ToDouble() / w, ratVertex->Y.ToDouble() / w);
  } else {
    v = fStore.ToUser(*vertex);
  }
  if (ExactIntersection(list.data(), list.size(), v)) {
    ++intersections;
  } else {
    ++fallbacks;
  }
  return ResolveDefault(ends, vertex, ratVertex);
}

}  // namespace CurveApprox

namespace GeoMapper {

void TCurveEngineEditor::Edit(TRatGraphEditContext& context, TFillPool&, Input::TStackStore&) {
  if (context.graph != nullptr) Revision::ApplyEngine(*context.graph, fEngine, 0.0);
}

TCurveInput::TCurveInput(CurveApprox::TApproxStore& store, Input::TPath& path, const CurveApprox::TDoublePoint* clipMin,
                         const CurveApprox::TDoublePoint* clipMax)
    : fSink(path) {
  if (clipMin != nullptr && clipMax != nullptr) {
    const ADT::TIntPoint a = store.ToInt(*clipMin), b = store.ToInt(*clipMax);
    const ADT::TRoughClipper::TBox box{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
    fClipper = std::make_unique<ADT::TRoughClipper>(&fSink, box, 4);
    fInput = std::make_unique<CurveApprox::TInputEngine>(store, *fClipper);
  } else {
    fInput = std::make_unique<CurveApprox::TInputEngine>(store, path);
  }
}

std::unique_ptr<TGraph> BuildCurveGraph(const TExpression* expression, CurveApprox::TApproxStore& store,
                                        const TGraphOptions* options) {
  if (!store.Recording()) return std::make_unique<TGraph>(expression, options);
  TCurveEngineEditor editor(store);
  return std::make_unique<TGraph>(expression, options, nullptr, &editor);
}

void WriteCurveRegions(const TGraph& graph, const CurveApprox::TApproxStore& store,
                       const Query::TRegionSelector& selector, ADT::TContourEngine& target) {
  if (graph.Map() == nullptr) return;
  CurveApprox::TOutputEngine out(store, target);
  const auto writeContour = [&out](const TIntContour& k) {
    if (k.startChain == nullptr) return;
    const std::vector<Query::TSegmentStep> steps = Query::SegmentsOfCycle({k.startChain, k.startSide});
    if (steps.empty()) return;
    out.MoveTo(steps.front().from);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      out.SegmentId(steps[i].id, steps[i].sameDirection);
      // The line back to the first vertex is the contour's close.
      if (i + 1 < steps.size()) out.LineTo(steps[i].to);
    }
    out.EndClose();
  };
  Query::TRegionIterator it(*graph.Map(), false, &selector);
  Query::TRegion r;
  while (it.Next(r)) {
    writeContour(*r.Get());
    for (const TIntContour* h = r.Get()->firstChild; h != nullptr; h = h->nextSibling) writeContour(*h);
  }
}

}  // namespace GeoMapper
