#include "query/CurveEngine.h"

#include "query/Regions.h"
#include "query/Revision.h"
#include "query/Walks.h"
#include "round/IntGraphLink.h"

#include <ADT/CurveIntersection.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace CurveApprox {

namespace {

using GeoMapper::TEdgeEnd;

LWQ_TPoint L(const TDoublePoint& p) { return {p.x, p.y}; }

// The reference a window entry names, walked toward the vertex.
TSegmentRef EntryRef(const TApproxStore& store, const TEdgeEnd& e, std::int32_t k) {
  TSegmentRef r;
  if (k >= 0 && k < TEdgeEnd::kWindow) ResolveId(r, store, e.ids[k], e.forward[k] != 0);
  return r;
}

// The window of one chain (an input edge passing the vertex or ending at it) in the indices of
// its first member: usable bounds, the vertex, and the index range attempts may move in.
struct TChainWindow {
  TEdgeEnd* first = nullptr;
  TEdgeEnd* second = nullptr;  // the other half of the edge, when it passes the vertex
  std::int32_t k = 0;          // first member's entry holding the second's vertex entry
  std::int32_t firstIndex = 0, lastIndex = 0;
  double lowerParameter = 0, upperParameter = 1;
  std::int32_t vertexIndex = 0;
  double vertexParameter = 0;
  std::int32_t rangeLo = 0, rangeHi = 0;
};

// Fills the window from the first member (and the common window of a two-member chain); false
// when the vertex entry is outside the window or is not a line or a curve piece.
bool MakeWindow(const TApproxStore& store, TChainWindow& w) {
  const TEdgeEnd& e = *w.first;
  const std::int32_t size = std::min(e.windowSize, TEdgeEnd::kWindow);
  if (size <= 0) return false;
  std::int32_t lo = e.firstIndex, hi = e.lastIndex;
  double lp = e.lowerParameter, up = e.upperParameter;
  w.rangeLo = 0;
  w.rangeHi = size - 1;
  if (w.second != nullptr) {
    GeoMapper::TCommonWindow c;
    if (!GeoMapper::TIntersectionEngine::CommonWindow(e, *w.second, &c)) return false;
    w.k = c.k;
    lo = c.firstIndex;
    hi = c.lastIndex;
    lp = c.lowerParameter;
    up = c.upperParameter;
    w.rangeLo = std::max(0, c.lowBound);
    w.rangeHi = std::min(size - 1, c.highBound);
  }
  // Bounds moved inwards reset their parameters.
  if (lo < 0) lo = 0, lp = 0;
  if (hi > size - 1) hi = size - 1, up = 1;
  w.vertexIndex = e.vertexIndex;
  w.vertexParameter = e.vertexParameter;
  if (w.vertexIndex < 0 || w.vertexIndex > size - 1) return false;
  // Entries that are no line or curve piece end the usable window.
  for (std::int32_t j = lo; j <= hi; ++j) {
    const std::int32_t kind = EntryRef(store, e, j).kind;
    if (kind == kKindSegment || kind == kKindPiece) continue;
    if (j == w.vertexIndex) return false;
    if (j > w.vertexIndex) {
      hi = j - 1;
      up = 1;
      break;
    }
    lo = j + 1;
    lp = 0;
  }
  w.firstIndex = lo;
  w.lastIndex = hi;
  w.lowerParameter = lp;
  w.upperParameter = up;
  return lo <= hi;
}

// The input geometry of a chain for one vertex entry: a line or a whole cubic (control points
// in input order), the window entries it covers, and on it (in the item's own parameter) the
// expected parameter of the vertex and the bounds the meeting must lie in.
struct TSource {
  TBezierCurve curve{};
  const TCurve* cubic = nullptr;  // null for a line
  std::int32_t entry = 0;
  bool forward = true;
  std::int32_t from = 0, to = 0;  // covered window entries
  double expected = 0, lo = 0, hi = 1;
  // Walking-direction parameter range of covered entry j (a cubic's piece, a line's 0 to 1).
  double Start(std::int32_t j) const { return Range(j, false); }
  double End(std::int32_t j) const { return Range(j, true); }
  double Range(std::int32_t j, bool end) const {
    if (cubic == nullptr) return end ? 1.0 : 0.0;
    const double n = cubic->steps;
    const std::int32_t q = piece + (j - entry) * (forward ? 1 : -1);
    const double a = (q - 1) / n, b = q == cubic->steps ? 1.0 : q / n;
    return forward ? (end ? b : a) : (end ? 1 - a : 1 - b);
  }
  std::int32_t piece = 0;
};

const TPiece* PieceAt(const TApproxStore& store, const TEdgeEnd& e, std::int32_t j) {
  const TSegmentRef r = EntryRef(store, e, j);
  return r.kind == kKindPiece ? static_cast<const TPiece*>(r.item) : nullptr;
}

bool SourceOf(const TApproxStore& store, const TChainWindow& w, std::int32_t i, double tolerance, TSource& out) {
  const TEdgeEnd& e = *w.first;
  const TSegmentRef r = EntryRef(store, e, i);
  out = TSource{};
  out.entry = i;
  out.forward = r.forward != 0;
  out.from = out.to = i;
  if (r.kind == kKindSegment) {
    const auto* p = static_cast<const TDoublePoint*>(r.item);
    out.curve = LWQ_BezierInit(1, L(p[0]), L(p[1]), tolerance);
  } else if (r.kind == kKindPiece) {
    const auto* piece = static_cast<const TPiece*>(r.item);
    if (piece->curve == nullptr || piece->curve->steps < 1) return false;
    out.cubic = piece->curve;
    out.piece = static_cast<std::int32_t>(piece->index == 0 ? 1 : piece->index);
    const TDoublePoint* c = out.cubic->points;
    out.curve = LWQ_BezierInit(L(c[0]), L(c[1]), L(c[2]), L(c[3]), tolerance);
    // The run of neighbouring pieces of the same curve, walked the same way.
    const std::int32_t dir = out.forward ? 1 : -1;
    const auto continues = [&](std::int32_t j) {
      if (j < w.firstIndex || j > w.lastIndex || j < 0 || j >= TEdgeEnd::kWindow) return false;
      if ((e.forward[j] != 0) != out.forward) return false;
      const TPiece* q = PieceAt(store, e, j);
      return q != nullptr && q->curve == out.cubic &&
             static_cast<std::int32_t>(q->index == 0 ? 1 : q->index) == out.piece + (j - i) * dir;
    };
    while (continues(out.from - 1)) --out.from;
    while (continues(out.to + 1)) ++out.to;
  } else {
    return false;
  }
  // Bounds and expected parameter in the walking direction, then in the item's own.
  const double runStart = out.Start(out.from), runEnd = out.End(out.to);
  const auto at = [&](std::int32_t j, double t) { return out.Start(j) + t * (out.End(j) - out.Start(j)); };
  double lo, hi, expected;
  if (w.firstIndex >= out.from && w.firstIndex <= out.to) {
    lo = at(w.firstIndex, w.lowerParameter);
  } else if (w.firstIndex < out.from) {
    lo = out.cubic != nullptr && runStart == 0 ? -1 : runStart;
  } else {
    lo = 2;
  }
  if (w.lastIndex >= out.from && w.lastIndex <= out.to) {
    hi = at(w.lastIndex, w.upperParameter);
  } else if (w.lastIndex > out.to) {
    hi = out.cubic != nullptr && runEnd == 1 ? 2 : runEnd;
  } else {
    hi = -1;
  }
  if (w.vertexIndex >= out.from && w.vertexIndex <= out.to) {
    expected = at(w.vertexIndex, w.vertexParameter);
  } else {
    expected = w.vertexIndex < out.from ? runStart : runEnd;
  }
  if (out.forward) {
    out.lo = lo, out.hi = hi, out.expected = expected;
  } else {
    out.lo = 1 - hi, out.hi = 1 - lo, out.expected = 1 - expected;
  }
  return true;
}

// The window entry of a found parameter (item's own) and the local parameter on it, in the
// walking direction.
void EntryOf(const TSource& s, double p, std::int32_t& entry, double& local) {
  const double u = s.forward ? p : 1 - p;
  std::int32_t j = s.entry;
  if (s.cubic != nullptr) {
    while (j > s.from && u < s.Start(j)) --j;
    while (j < s.to && u > s.End(j)) ++j;
  }
  const double a = s.Start(j), b = s.End(j);
  local = b > a ? std::clamp((u - a) / (b - a), 0.0, 1.0) : 0.0;
  entry = j;
}

double Cross(const LWQ_TPoint& a, const LWQ_TPoint& b) { return a.x * b.y - a.y * b.x; }

// The neighbouring attempts after the chains' own vertex entries: shifts of the primary
// chain's entry and of the other's, each counted toward the nearer end of its vertex entry.
constexpr int kAttempts[24][2] = {{1, 0},  {0, 1},  {1, 1},  {0, -1}, {1, -1}, {-1, 0},  {-1, 1},  {-1, -1},
                                  {2, 0},  {2, 1},  {2, -1}, {0, 2},  {1, 2},  {2, 2},   {0, -2},  {1, -2},
                                  {2, -2}, {-2, 0}, {-2, 1}, {-1, 2}, {-2, 2}, {-2, -1}, {-1, -2}, {-2, -2}};

}  // namespace

void TIntersectionEngine::Record(TEdgeEnd& e, const TDoublePoint* x, std::int32_t k, double t, bool exact) {
  TSplit split;
  split.end = x;
  split.endParameter = t;
  split.exact = exact ? 1 : 0;
  TSegmentRef replacement;
  const bool replaced = e.replacementId != 0;
  if (replaced) ResolveId(replacement, fStore, e.replacementId, e.replacementForward != 0);
  if (k == e.firstIndex && replaced) {
    if (replacement.kind == kKindSplit && replacement.item != nullptr) {
      // The new split goes on from where the earlier one, at the edge's other end, started.
      const auto* old = static_cast<const TSplit*>(replacement.item);
      if (replacement.forward != 0) {
        split.base = old->base;
        split.start = old->start;
        split.startParameter = old->start != nullptr ? old->startParameter : -1;
      } else {
        TSegmentRef inverted;
        if (old->base != nullptr) CopyRef(inverted, *old->base, false);
        split.base = fStore.StoreRef(inverted);
        split.start = old->end;
        split.startParameter = old->end != nullptr ? 1 - old->endParameter : -1;
      }
      split.exact = old->exact != 0 && exact ? 1 : 0;
    } else {
      split.base = fStore.StoreRef(replacement);
    }
  } else {
    split.base = fStore.StoreRef(EntryRef(fStore, e, k));
  }
  std::uint32_t s = 0;
  const TSplit* stored = split.base != nullptr ? fStore.StoreSplit(split, &s) : nullptr;
  const std::int32_t v = e.vertexIndex;
  e.done = true;
  if (stored == nullptr) {
    // The store is full: the edge end keeps its own ids.
    e.resultId = 0;
    e.resultIndex = v;
    return;
  }
  if (v < k) {
    // The entries from the vertex entry up to the split's, then the split: one chain.
    std::vector<TSegmentRef> refs;
    for (std::int32_t j = v; j < k; ++j) {
      refs.push_back(j == e.firstIndex && replaced ? replacement : EntryRef(fStore, e, j));
    }
    refs.push_back(TSegmentRef{kKindSplit, 1, stored});
    const TSegmentRef* run = fStore.StoreRefs(refs.size(), refs.data(), true);
    std::uint32_t c = 0;
    if (run != nullptr && fStore.StoreChain(TChain{run, static_cast<std::uint32_t>(refs.size())}, &c) != nullptr) {
      e.resultId = c;
      e.resultIndex = v;
      return;
    }
    e.resultId = 0;
    e.resultIndex = v;
    return;
  }
  e.resultId = s;
  e.resultIndex = k;
}

bool TIntersectionEngine::CommonEndPoint(TEdgeEnd** ends, std::size_t n) {
  if (n == 0) return false;
  const TDoublePoint* first = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const TEdgeEnd& e = *ends[i];
    if (e.vertexParameter != 0.0 && e.vertexParameter != 1.0) return false;
    const TDoublePoint* p = RefEndPoint(EntryRef(fStore, e, e.vertexIndex), e.vertexParameter == 1.0);
    if (p == nullptr) return false;
    if (first == nullptr) first = p;
    if (p->x != first->x || p->y != first->y) return false;
  }
  for (std::size_t i = 0; i < n; ++i) Record(*ends[i], first, ends[i]->vertexIndex, ends[i]->vertexParameter, true);
  return true;
}

bool TIntersectionEngine::ExactIntersection(TEdgeEnd** ends, std::size_t n) {
  // Two chains, each one input edge passing the vertex or ending at it.
  TChainWindow chain[2];
  const auto common = [&](std::size_t a, std::size_t b) {
    return GeoMapper::TIntersectionEngine::CommonWindow(*ends[a], *ends[b]);
  };
  bool checkOrientation = n == 3 || n == 4;
  if (n == 2) {
    if (common(0, 1)) return false;
    chain[0].first = ends[0];
    chain[1].first = ends[1];
    const TEdgeEnd& e0 = *ends[0];
    const TEdgeEnd& e1 = *ends[1];
    if (e0.firstSegment != nullptr && e0.secondSegment != nullptr && e1.firstSegment != nullptr &&
        e1.secondSegment != nullptr) {
      const ADT::TIntSegment* segs[4] = {e0.firstSegment, e1.firstSegment, e0.secondSegment, e1.secondSegment};
      const auto endOf = [](const ADT::TIntSegment* g) {
        return std::pair{std::int64_t{g->x} + g->dx, std::int64_t{g->y} + g->dy};
      };
      bool oneEnd = true;
      for (const ADT::TIntSegment* g : segs) oneEnd = oneEnd && endOf(g) == endOf(segs[0]);
      if (oneEnd) {
        const bool c = ADT::DirectionsInCounterClockwiseOrder(4, segs);
        const ADT::TIntSegment* swapped[4] = {e1.firstSegment, e0.firstSegment, e1.secondSegment, e0.secondSegment};
        const bool b = ADT::DirectionsInCounterClockwiseOrder(4, swapped);
        checkOrientation = c != b;
        if (!c) std::swap(chain[0].first, chain[1].first);
      }
    }
  } else if (n == 3) {
    const std::size_t pairs[3][3] = {{1, 2, 0}, {2, 0, 1}, {0, 1, 2}};
    for (const auto& p : pairs) {
      if (common(p[0], p[1])) {
        chain[0].first = ends[p[2]];
        chain[1].first = ends[p[0]];
        chain[1].second = ends[p[1]];
        break;
      }
    }
    if (chain[0].first == nullptr) return false;
  } else if (n == 4) {
    if (!common(0, 2) || !common(1, 3)) return false;
    chain[0].first = ends[0];
    chain[0].second = ends[2];
    chain[1].first = ends[1];
    chain[1].second = ends[3];
  } else {
    return false;
  }
  for (TChainWindow& w : chain) {
    if (!MakeWindow(fStore, w)) return false;
  }
  const double tolerance = fStore.GetSnapDistance();
  // The crossing turns counter-clockwise from chain 0 to chain 1 in the map's frame; a y flip
  // and each chain walked against its input turn it round.
  bool expectCounterClockwise = !fStore.IsYFlipped();
  for (const TChainWindow& w : chain) {
    if (w.first->forward[w.vertexIndex] == 0) expectCounterClockwise = !expectCounterClockwise;
  }
  // Three or four ends come in the order the map turns round the vertex, which puts chain 1 on
  // the other side of chain 0 than the ordered pair of two ends does.
  if (n >= 3) expectCounterClockwise = !expectCounterClockwise;
  // The chain whose vertex lies nearer an end of its entry moves first; each moves toward
  // that end.
  const double h = chain[0].vertexParameter, g = chain[1].vertexParameter;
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
    const std::int32_t ia = chain[0].vertexIndex + shift[0], ib = chain[1].vertexIndex + shift[1];
    if (ia < chain[0].rangeLo || ia > chain[0].rangeHi || ib < chain[1].rangeLo || ib > chain[1].rangeHi ||
        covered[ia][ib]) {
      continue;
    }
    TSource src[2];
    if (!SourceOf(fStore, chain[0], ia, tolerance, src[0])) continue;
    if (!SourceOf(fStore, chain[1], ib, tolerance, src[1])) continue;
    for (std::int32_t x = src[0].from; x <= src[0].to; ++x) {
      for (std::int32_t y = src[1].from; y <= src[1].to; ++y) covered[x][y] = true;
    }
    TSource& a = src[0];
    TSource& b = src[1];
    std::vector<double> ta, tb;
    std::vector<LWQ_TPoint> pts;
    const int r = ADT::IntersectCurves(a.curve, b.curve, ta, tb, pts);
    double pa = 0, pb = 0;
    TDoublePoint answer{};
    if (r == -1) {
      // Overlapping input: the same way on both is no single meeting point; against each
      // other, the expected points when they agree.
      if (ta.size() < 2 || (ta[1] - ta[0]) * (tb[1] - tb[0]) >= 0) return false;
      const bool inA = a.expected >= std::min(ta[0], ta[1]) && a.expected <= std::max(ta[0], ta[1]);
      const bool inB = b.expected >= std::min(tb[0], tb[1]) && b.expected <= std::max(tb[0], tb[1]);
      if (!inA || !inB) continue;
      const LWQ_TPoint qa = LWQ_BezierPoint(&a.curve, a.expected), qb = LWQ_BezierPoint(&b.curve, b.expected);
      if (std::hypot(qa.x - qb.x, qa.y - qb.y) > tolerance) return false;
      answer = {(qa.x + qb.x) / 2, (qa.y + qb.y) / 2};
      pa = a.expected;
      pb = b.expected;
    } else {
      double best = 0;
      bool found = false;
      std::size_t chosen = 0;
      for (std::size_t c = 0; c < pts.size(); ++c) {
        if (ta[c] < a.lo || ta[c] > a.hi || tb[c] < b.lo || tb[c] > b.hi) continue;
        const double d = std::fabs(ta[c] - a.expected) + std::fabs(tb[c] - b.expected);
        if (found && !(d < best)) continue;
        best = d;
        chosen = c;
        found = true;
      }
      if (!found) {
        if (!pts.empty()) return false;
        continue;
      }
      if (checkOrientation) {
        // The curves must cross the way the map's edges do at the vertex.
        const double turn =
            Cross(LWQ_BezierDerivative(&a.curve, ta[chosen]), LWQ_BezierDerivative(&b.curve, tb[chosen]));
        if (expectCounterClockwise ? !(turn > 0) : !(turn < 0)) return false;
      }
      answer = {pts[chosen].x, pts[chosen].y};
      pa = ta[chosen];
      pb = tb[chosen];
    }
    // The answer must lie strictly inside both chains' bounds.
    if (!(pa > a.lo && pa < a.hi && pb > b.lo && pb < b.hi)) return false;
    const TDoublePoint* x = fStore.StorePoint(answer);
    if (x == nullptr) return false;
    const double found[2] = {pa, pb};
    // Where each edge end meets the answer: the entry of its own window and the parameter on it.
    struct TAt {
      TEdgeEnd* e;
      std::int32_t entry;
      double t;
    };
    std::vector<TAt> at;
    for (int c = 0; c < 2; ++c) {
      std::int32_t entry = 0;
      double local = 0;
      EntryOf(src[c], found[c], entry, local);
      at.push_back({chain[c].first, entry, local});
      if (chain[c].second != nullptr) {
        at.push_back({chain[c].second, chain[c].second->vertexIndex + chain[c].k - entry, 1 - local});
      }
    }
    for (TAt& m : at) {
      // A meeting at the very start of an entry is the end of the entry before it.
      if (m.t == 0 && m.entry > 0) {
        --m.entry;
        m.t = 1;
      }
      if (m.entry < 0 || m.entry >= std::min(m.e->windowSize, TEdgeEnd::kWindow)) return false;
    }
    for (const TAt& m : at) Record(*m.e, x, m.entry, m.t, true);
    ++fAttemptsUsed[attempt];
    return true;
  }
  return false;
}

bool TIntersectionEngine::Fallback(TEdgeEnd** ends, std::size_t n, const ADT::TIntPoint* vertex,
                                   const ADT::TRatPoint* ratVertex) {
  if (vertex == nullptr && ratVertex == nullptr) return false;
  TDoublePoint v{};
  if (ratVertex != nullptr) {
    // Each coordinate reduced, then divided from its leading words: the quotient stays finite
    // where the terms themselves exceed the double range.
    ADT::TRational x = ratVertex->XRational(), y = ratVertex->YRational();
    x.Reduce();
    y.Reduce();
    v = fStore.ToUser(x.ToDouble(), y.ToDouble());
  } else {
    v = fStore.ToUser(*vertex);
  }
  // Into the box of every straight vertex segment, so the point stays on the input's side.
  for (std::size_t i = 0; i < n; ++i) {
    const TEdgeEnd& e = *ends[i];
    const TSegmentRef r = EntryRef(fStore, e, e.vertexIndex);
    if (r.kind != kKindSegment) continue;
    const auto* p = static_cast<const TDoublePoint*>(r.item);
    v.x = std::clamp(v.x, std::min(p[0].x, p[1].x), std::max(p[0].x, p[1].x));
    v.y = std::clamp(v.y, std::min(p[0].y, p[1].y), std::max(p[0].y, p[1].y));
  }
  const TDoublePoint* x = fStore.StorePoint(v);
  for (std::size_t i = 0; i < n; ++i) {
    TEdgeEnd& e = *ends[i];
    if (x != nullptr) {
      Record(e, x, e.vertexIndex, e.vertexParameter, false);
    } else {
      e.resultId = 0;
      e.resultIndex = e.vertexIndex;
      e.done = true;
    }
  }
  return true;
}

bool TIntersectionEngine::ResolveVertex(GeoMapper::TEdgeEnd* ends, const ADT::TIntPoint* vertex,
                                        const ADT::TRatPoint* ratVertex) {
  if (!fStore.IsRecording()) return ResolveDefault(ends, vertex, ratVertex);
  std::vector<TEdgeEnd*> list;
  for (TEdgeEnd* e = ends; e != nullptr; e = e->next) list.push_back(e);
  if (CommonEndPoint(list.data(), list.size())) {
    ++commonPoints;
    return true;
  }
  if (ExactIntersection(list.data(), list.size())) {
    ++intersections;
    return true;
  }
  if (!Fallback(list.data(), list.size(), vertex, ratVertex)) return false;
  ++fallbacks;
  return true;
}

}  // namespace CurveApprox

namespace GeoMapper {

TCurveInput::TCurveInput(CurveApprox::TApproxStore& store, Input::TPath& path, const CurveApprox::TDoublePoint* clipMin,
                         const CurveApprox::TDoublePoint* clipMax) {
  if (clipMin != nullptr && clipMax != nullptr) {
    const CurveApprox::TClipBox box{std::min(clipMin->x, clipMax->x), std::max(clipMin->x, clipMax->x),
                                    std::min(clipMin->y, clipMax->y), std::max(clipMin->y, clipMax->y)};
    fInput = std::make_unique<CurveApprox::TInputEngine>(store, path, box);
  } else {
    fInput = std::make_unique<CurveApprox::TInputEngine>(store, path);
  }
}

namespace {

void Revise(TGraph& g, CurveApprox::TApproxStore& store, CurveApprox::TIntersectionEngine* engine) {
  if (engine != nullptr) {
    g.Apply(*engine);
  } else {
    CurveApprox::TIntersectionEngine own(store);
    g.Apply(own);
  }
}

// With recording, the engine revises the exact map between the builder's two phases and the
// integer map takes the answers from it; when the integer map is not made along the exact map
// (so its steps would carry only input segment ids), or when the exact map is asked for, the
// exact map is built and revised.
template <typename Make>
std::unique_ptr<TGraph> BuildRevised(CurveApprox::TApproxStore& store, const TGraphOptions* options,
                                     CurveApprox::TIntersectionEngine* engine, Make make) {
  TGraphOptions o = options != nullptr ? *options : TGraphOptions{};
  if (!store.IsRecording()) return make(o, nullptr);
  if (!o.keepRational) {
    std::unique_ptr<CurveApprox::TIntersectionEngine> own;
    if (engine == nullptr) own = std::make_unique<CurveApprox::TIntersectionEngine>(store);
    CurveApprox::TIntersectionEngine& used = engine != nullptr ? *engine : *own;
    const CurveApprox::TIntersectionEngine::TCounts before = used.Counts();
    TCurveRevision revision(store, used, o.limit);
    std::unique_ptr<TGraph> g = make(o, &revision);
    if (revision.Carried()) return g;
    used.SetCounts(before);
  }
  o.keepRational = true;
  o.mode = 0;
  std::unique_ptr<TGraph> g = make(o, nullptr);
  Revise(*g, store, engine);
  return g;
}

}  // namespace

void TCurveRevision::Edit(TRatGraphEditContext& context, TFillPool& /*pool*/, Input::TStackStore& /*store*/) {
  fBuilder = context.builder;
  if (context.graph != nullptr && fStore.IsRecording()) Revision::ApplyEngine(*context.graph, fEngine, fLimit);
}

namespace {

ADT::TIntPoint CellOf(const TExactPoint& p) { return p.IsInteger() ? p.ToIntPoint() : p.Rounded(); }

}  // namespace

void TCurveRevision::NoteRunEnds(const TRatCutChain& chain, const std::vector<TEdgeCurveId>& ids) {
  // Runs of one id along the chain, as its output writes them: each begins and ends at an exact
  // vertex, whose cell is its vertex on the integer map.
  for (std::size_t p = 0; p < ids.size();) {
    std::size_t q = p + 1;
    while (q < ids.size() && ids[q].id == ids[p].id && ids[q].forward == ids[p].forward) ++q;
    if (ids[p].id != 0) {
      const TExactPoint a = TBoundaryStep{&chain, 1, static_cast<int>(p)}.Tail();
      const TExactPoint b = TBoundaryStep{&chain, 1, static_cast<int>(q - 1)}.Head();
      // Walked the chain's way it runs from a to b: its own start is a when it runs forward.
      fStore.NoteGridEnd(ids[p].id, !ids[p].forward, CellOf(a));
      fStore.NoteGridEnd(ids[p].id, ids[p].forward, CellOf(b));
    }
    p = q;
  }
}

void TCurveRevision::RoundedAlongMap(const std::vector<TRoundedStep>& steps) {
  std::unordered_map<const TRatCutChain*, std::vector<TEdgeCurveId>> ids;
  std::unordered_map<TRatCutChain*, std::vector<TEdgeSource>> perEdge;
  for (const TRoundedStep& e : steps) {
    if (e.source == nullptr || e.chain == nullptr) continue;
    auto it = ids.find(e.source);
    if (it == ids.end()) {
      it = ids.emplace(e.source, CurveIdsOfChain(*e.source, &fStore)).first;
      NoteRunEnds(*e.source, it->second);
    }
    if (e.edge < 0 || static_cast<std::size_t>(e.edge) >= it->second.size()) continue;
    const TEdgeCurveId& c = it->second[static_cast<std::size_t>(e.edge)];
    if (e.chainEdge >= 0) {
      // One edge of a chain put together from several steps: its id goes beside the record.
      if (e.chainEdge >= e.chain->EdgeCount()) continue;
      std::vector<TEdgeSource>& kept = perEdge[e.chain];
      kept.resize(static_cast<std::size_t>(e.chain->EdgeCount()));
      kept[static_cast<std::size_t>(e.chainEdge)] = TEdgeSource{c.id, c.forward == e.forward};
      if (e.chainEdge > 0) continue;
    }
    // The step runs from its start to its end, the exact chain's way when e.forward.
    e.chain->segmentId = static_cast<std::int32_t>(c.id);
    e.chain->segmentForward = c.forward == e.forward;
  }
  for (auto& [chain, kept] : perEdge) {
    if (chain->owner != nullptr) chain->owner->SetEdgeSources(chain, std::move(kept));
  }
  fCarried = true;
  fLinkedInSweep = fBuilder != nullptr && fBuilder->LinkedInSweep();
}

std::unique_ptr<TGraph> BuildCurveGraph(const TExpression* expression, CurveApprox::TApproxStore& store,
                                        const TGraphOptions* options, CurveApprox::TIntersectionEngine* engine) {
  return BuildRevised(store, options, engine, [&](const TGraphOptions& o, TRatGraphEditor* editor) {
    return std::make_unique<TGraph>(expression, &o, nullptr, editor);
  });
}

std::unique_ptr<TGraph> BuildCurveGraph(Input::TStack& stack, CurveApprox::TApproxStore& store,
                                        const TGraphOptions* options, CurveApprox::TIntersectionEngine* engine) {
  return BuildRevised(store, options, engine, [&](const TGraphOptions& o, TRatGraphEditor* editor) {
    return std::make_unique<TGraph>(stack, &o, editor);
  });
}

namespace {

bool IsMarkPosition(std::int16_t m) { return m >= 0 && m < Revision::kEndUnrevised; }

bool SamePoint(const CurveApprox::TDoublePoint* a, const CurveApprox::TDoublePoint* b) {
  return a != nullptr && b != nullptr && a->x == b->x && a->y == b->y;
}

// The edges of one chain side in travel order, with the engine's answers at the chain's ends
// standing in for the edges they replace.
void AppendChainSide(const CurveApprox::TApproxStore* store, const std::vector<TBoundaryStep>& edges,
                     std::vector<TCurveStep>& out) {
  if (edges.empty()) return;
  const TRatCutChain& chain = *edges.front().chain;
  const int side = edges.front().side;
  const std::vector<TEdgeCurveId> ids = CurveIdsOfChain(chain, store);
  const auto at = [&](std::size_t i) {
    const int j = edges[i].edge;
    if (j >= 0 && static_cast<std::size_t>(j) < ids.size()) return ids[static_cast<std::size_t>(j)];
    const TRatCutChain::TEdgeInfo info = edges[i].Info();
    return TEdgeCurveId{static_cast<std::uint32_t>(info.id), info.forward, 0};
  };
  int previous = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const TEdgeCurveId c = at(i);
    TCurveStep st;
    st.to = edges[i].Head();
    st.id = c.id;
    st.forward = side == 1 ? c.forward : !c.forward;
    // Consecutive edges of one id are one piece of geometry; edges without one each go to the
    // map's own vertex.
    if (!out.empty() && i > 0 && st.id != 0 && out.back().id == st.id && out.back().forward == st.forward &&
        (c.answer != 0 || previous == c.answer)) {
      out.back().to = st.to;
    } else {
      out.push_back(st);
    }
    previous = c.answer;
  }
}

// Where a run's geometry starts and ends, in integer units (the way it is walked); whether
// the output engine gets a start point with its first piece (and so ends the run before it
// there).
struct TRunGeometry {
  bool known = false;
  double ax = 0, ay = 0, bx = 0, by = 0;
  bool storedStart = false;
};

// Whether the output engine gets a start point with the reference's first piece: a split's own
// point at its start in the walking direction (a chain's first reference walked that way).
bool OwnStart(const CurveApprox::TSegmentRef& ref, int depth) {
  if (depth > 64 || ref.item == nullptr) return false;
  if (ref.kind == CurveApprox::kKindSplit) {
    const auto* split = static_cast<const CurveApprox::TSplit*>(ref.item);
    return (ref.forward != 0 ? split->start : split->end) != nullptr;
  }
  if (ref.kind == CurveApprox::kKindChain) {
    const auto* chain = static_cast<const CurveApprox::TChain*>(ref.item);
    if (chain->refs == nullptr || chain->count == 0) return false;
    if (ref.forward != 0) return OwnStart(chain->refs[0], depth + 1);
    CurveApprox::TSegmentRef last = chain->refs[chain->count - 1];
    last.forward = last.forward != 0 ? 0 : 1;
    return OwnStart(last, depth + 1);
  }
  return false;
}

TRunGeometry GeometryOf(const CurveApprox::TApproxStore& store, std::uint32_t id, bool forward) {
  TRunGeometry g;
  CurveApprox::TSegmentRef ref;
  CurveApprox::ResolveId(ref, store, id, forward);
  CurveApprox::TDoublePoint a, b;
  if (!CurveApprox::RefGeometryEnd(ref, false, a) || !CurveApprox::RefGeometryEnd(ref, true, b)) return g;
  const double s = store.Scale(), f = store.YFlip() ? -s : s;
  g.known = true;
  g.ax = a.x * s;
  g.ay = a.y * f;
  g.bx = b.x * s;
  g.by = b.y * f;
  g.storedStart = OwnStart(ref, 0);
  return g;
}

bool Near(double x, double y, const TExactPoint& p) {
  return std::fabs(x - p.XDouble()) <= 1.0 && std::fabs(y - p.YDouble()) <= 1.0;
}

// One step per run of one id. On the integer map a run goes out whole only where the output
// of its geometry lands on the run's ends (within a cell): its end there, or the next run's
// stored start, which the output ends it at; for a curve its start there too. Otherwise its
// steps go out straight (id 0) through the map's vertices.
std::vector<TCurveStep> MergeRuns(const std::vector<TCurveStep>& steps, TExactPoint& start,
                                  const CurveApprox::TApproxStore* store, bool gridVertices) {
  const std::size_t n = steps.size();
  if (n < 2) return steps;
  const auto same = [&](std::size_t a, std::size_t b) {
    return steps[a].id != 0 && steps[a].id == steps[b].id && steps[a].forward == steps[b].forward;
  };
  // A run that goes on across the contour's start begins there.
  std::size_t first = 0;
  while (first < n && same((first + n - 1) % n, first)) ++first;
  if (first == n) first = 0;  // one id all round
  const auto step = [&](std::size_t i) -> const TCurveStep& { return steps[(first + i) % n]; };
  struct TRun {
    std::size_t k, m;  // steps k to m - 1
    TExactPoint from;
    TRunGeometry geometry;
  };
  std::vector<TRun> runs;
  TExactPoint from = first == 0 ? start : steps[first - 1].to;
  const TExactPoint newStart = from;
  for (std::size_t k = 0; k < n;) {
    std::size_t m = k + 1;
    while (m < n && same((first + k) % n, (first + m) % n)) ++m;
    TRun r{k, m, from, {}};
    if (gridVertices && store != nullptr && step(k).id != 0)
      r.geometry = GeometryOf(*store, step(k).id, step(k).forward);
    runs.push_back(r);
    from = step(m - 1).to;
    k = m;
  }
  // Per run: whole by its own ends, or only when the next run goes out whole with its start.
  const std::size_t nr = runs.size();
  std::vector<int> state(nr, 1);  // 0 straight, 1 whole, 2 whole while the next run is
  for (std::size_t r = 0; r < nr; ++r) {
    const TRun& run = runs[r];
    const TRunGeometry& g = run.geometry;
    if (!g.known) continue;
    const TCurveStep& head = step(run.k);
    const TCurveStep& last = step(run.m - 1);
    const TRunGeometry& next = runs[(r + 1) % nr].geometry;
    const auto noted = [&](bool ownEnd, const TExactPoint& v) {
      return v.IsInteger() && store->IsGridEnd(head.id, ownEnd, v.ToIntPoint());
    };
    const bool startOk = noted(!head.forward, run.from) || Near(g.ax, g.ay, run.from);
    const bool endOwn = noted(head.forward, last.to) || Near(g.bx, g.by, last.to);
    const bool endByNext = next.known && next.storedStart && Near(next.ax, next.ay, last.to);
    state[r] = !startOk ? 0 : endOwn ? 1 : endByNext ? 2 : 0;
  }
  // A run that the next one ends goes straight once that one does (the output would run it to
  // its own end).
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t r = 0; r < nr; ++r) {
      if (state[r] == 2 && state[(r + 1) % nr] == 0) {
        state[r] = 0;
        changed = true;
      }
    }
  }
  std::vector<TCurveStep> out;
  for (std::size_t r = 0; r < nr; ++r) {
    const TRun& run = runs[r];
    if (state[r] != 0) {
      TCurveStep st = step(run.k);
      st.to = step(run.m - 1).to;
      out.push_back(st);
    } else {
      for (std::size_t j = run.k; j < run.m; ++j) {
        TCurveStep st = step(j);
        st.id = 0;
        st.forward = true;
        out.push_back(st);
      }
    }
  }
  start = newStart;
  return out;
}

}  // namespace

std::vector<TEdgeCurveId> CurveIdsOfChain(const TRatCutChain& chain, const CurveApprox::TApproxStore* store) {
  const int n = chain.EdgeCount();
  std::vector<TEdgeCurveId> ids(static_cast<std::size_t>(std::max(n, 0)));
  if (n <= 0) return ids;
  // A chain put together from steps of several source edges keeps each edge's id beside it.
  if (chain.IsGridChain() && chain.owner != nullptr) {
    if (const std::vector<TEdgeSource>* kept = chain.owner->EdgeSources(&chain); kept != nullptr) {
      for (std::size_t j = 0; j < ids.size(); ++j) ids[j] = TEdgeCurveId{(*kept)[j].id, (*kept)[j].forward, 0};
      return ids;
    }
  }
  const bool hasStart = IsMarkPosition(chain.startMark), hasEnd = IsMarkPosition(chain.endMark);
  TRatCutChain* c = const_cast<TRatCutChain*>(&chain);
  const std::int32_t s0 = Revision::SegmentIndexAt({c, 0}), s1 = Revision::SegmentIndexAt({c, 1});
  const auto startCovers = [&](std::int32_t seg) {
    return hasStart && (seg < 0 || s0 < 0 || seg <= s0 + chain.startMark);
  };
  const auto endCovers = [&](std::int32_t seg) { return hasEnd && (seg < 0 || s1 < 0 || seg >= s1 - chain.endMark); };
  // Both answers over one edge: one of them went on from the other (it starts where the other
  // ends) and stands for both.
  int both = 2;
  if (hasStart && hasEnd && store != nullptr) {
    CurveApprox::TSegmentRef r0, r1;
    CurveApprox::ResolveId(r0, *store, static_cast<std::uint32_t>(chain.startValue), true);
    CurveApprox::ResolveId(r1, *store, static_cast<std::uint32_t>(chain.endValue), true);
    if (SamePoint(CurveApprox::RefEndPoint(r0, false), CurveApprox::RefEndPoint(r1, true))) both = 1;
  }
  bool overlap = false;
  std::vector<int> label(ids.size(), 0);
  if (hasStart || hasEnd) {
    for (int j = 0; j < n; ++j) {
      const std::int32_t seg = Revision::EdgeSegmentIndex(chain, j);
      const bool a = startCovers(seg), b = endCovers(seg);
      label[static_cast<std::size_t>(j)] = a && b ? 3 : a ? 1 : b ? 2 : 0;
      overlap = overlap || (a && b);
    }
  }
  for (std::size_t j = 0; j < ids.size(); ++j) {
    int l = label[j];
    if (overlap && l != 0) l = both;
    if (l == 3) l = 2;
    TEdgeCurveId& e = ids[j];
    e.answer = l;
    if (l == 1) {
      // The answer at the start runs toward the start vertex.
      e.id = static_cast<std::uint32_t>(chain.startValue);
      e.forward = false;
    } else if (l == 2) {
      e.id = static_cast<std::uint32_t>(chain.endValue);
      e.forward = true;
    } else {
      const TRatCutChain::TEdgeInfo info = chain.Edge(static_cast<int>(j));
      e.id = static_cast<std::uint32_t>(info.id);
      e.forward = info.forward;
    }
  }
  return ids;
}

void OutputRegion(const Query::TRegion& region, ADT::TVectorContourEngine& engine,
                  const CurveApprox::TApproxStore* store, bool gridVertices) {
  const auto emit = [&engine](const TExactPoint& p, bool move) {
    if (p.IsInteger()) {
      const ADT::TIntPoint q{static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y)};
      move ? engine.MoveTo(q) : engine.LineTo(q);
    } else {
      const ADT::TDoublePoint q{p.XDouble(), p.YDouble()};
      move ? engine.MoveTo(q) : engine.LineTo(q);
    }
  };
  Query::TRegion::TContourIterator it(region);
  Query::TRegion::TContour contour;
  while (it.Next(contour)) {
    if (contour.Get() == nullptr) continue;
    TExactPoint first;
    const std::vector<TCurveStep> steps = CurveStepsOfContour(*contour.Get(), store, &first, gridVertices);
    if (steps.empty()) continue;
    engine.Start(false);
    emit(first, true);
    for (const TCurveStep& st : steps) {
      engine.SegmentId(st.id, st.forward);
      emit(st.to, false);
    }
    engine.EndClose();
  }
}

std::vector<TCurveStep> CurveStepsOfContour(const TRatContour& contour, const CurveApprox::TApproxStore* store,
                                            TExactPoint* startPoint, bool gridVertices) {
  std::vector<TCurveStep> steps;
  if (contour.startChain == nullptr) return steps;
  const TBoundaryStep start = TBoundaryStep::AtSideStart(contour.startChain, contour.startSide);
  TExactPoint first = start.Tail();
  std::vector<TBoundaryStep> side;
  // A contour has at most as many sides as twice the chains of its graph.
  const std::int64_t limit =
      contour.startChain->owner != nullptr ? 2 * std::int64_t{contour.startChain->owner->Count()} + 4 : 4;
  std::int64_t sides = 0;
  TBoundaryStep c = start;
  do {
    if (!side.empty() && (side.back().chain != c.chain || side.back().side != c.side)) {
      AppendChainSide(store, side, steps);
      side.clear();
      if (++sides > limit) break;
    }
    side.push_back(c);
    c = c.Next();
  } while (c.chain != nullptr && !(c == start));
  AppendChainSide(store, side, steps);
  steps = MergeRuns(steps, first, store, gridVertices);
  if (startPoint != nullptr) *startPoint = first;
  return steps;
}

void WriteCurveContour(const TRatContour& contour, const CurveApprox::TApproxStore& store,
                       ADT::TVectorContourEngine& out, bool gridVertices) {
  TExactPoint first;
  const std::vector<TCurveStep> steps = CurveStepsOfContour(contour, &store, &first, gridVertices);
  if (steps.empty()) return;
  out.Start(false);
  out.MoveTo(ADT::TDoublePoint{first.XDouble(), first.YDouble()});
  for (const TCurveStep& st : steps) {
    out.SegmentId(st.id, st.forward);
    out.LineTo(ADT::TDoublePoint{st.to.XDouble(), st.to.YDouble()});
  }
  out.EndClose();
}

void WriteCurveRegions(const TGraph& graph, const CurveApprox::TApproxStore& store,
                       const Query::TRegionSelector& selector, ADT::TContourEngine& target) {
  if (graph.Map() == nullptr) return;
  CurveApprox::TOutputEngine out(store, target);
  const bool grid = graph.IntGraph() != nullptr;
  Query::TRegionIterator it(*graph.Map(), false, &selector);
  Query::TRegion r;
  while (it.Next(r)) {
    WriteCurveContour(*r.Get(), store, out, grid);
    for (const TIntContour* h = r.Get()->firstChild; h != nullptr; h = h->nextSibling) {
      WriteCurveContour(*h, store, out, grid);
    }
  }
}

}  // namespace GeoMapper
