#include <ADT/CurveApprox.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <limits>

namespace CurveApprox {

namespace {

bool Finite(double v) { return std::isfinite(v); }

double Dist2(const TDoublePoint& a, const TDoublePoint& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

TDoublePoint Lerp(const TDoublePoint& a, const TDoublePoint& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// The parameter of the point of the curve nearest to q within [lo, hi]: samples, then
// ternary refinement around the best sample.
double NearestParameter(const std::array<TDoublePoint, 4>& c, const TDoublePoint& q, double lo, double hi) {
  constexpr int kSamples = 32;
  double best = lo, bestD = Dist2(BezierPoint(c, lo), q);
  for (int k = 1; k <= kSamples; ++k) {
    const double t = lo + (hi - lo) * k / kSamples;
    const double d = Dist2(BezierPoint(c, t), q);
    if (d < bestD) {
      bestD = d;
      best = t;
    }
  }
  double a = std::max(lo, best - (hi - lo) / kSamples), b = std::min(hi, best + (hi - lo) / kSamples);
  for (int k = 0; k < 60; ++k) {
    const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
    if (Dist2(BezierPoint(c, m1), q) < Dist2(BezierPoint(c, m2), q))
      b = m2;
    else
      a = m1;
  }
  return (a + b) / 2;
}

}  // namespace

TDoublePoint BezierPoint(const std::array<TDoublePoint, 4>& c, double t) {
  if (t == 0) return c[0];
  if (t == 1) return c[3];
  const TDoublePoint a = Lerp(c[0], c[1], t), b = Lerp(c[1], c[2], t), d = Lerp(c[2], c[3], t);
  const TDoublePoint e = Lerp(a, b, t), f = Lerp(b, d, t);
  return Lerp(e, f, t);
}

std::array<TDoublePoint, 4> SubCurve(const std::array<TDoublePoint, 4>& c, double t0, double t1) {
  if (t0 == 0 && t1 == 1) return c;
  if (t0 == 1 && t1 == 0) return {c[3], c[2], c[1], c[0]};
  // Blossom of the cubic: the control points of [t0, t1] are f(t0,t0,t0), f(t0,t0,t1),
  // f(t0,t1,t1), f(t1,t1,t1).
  auto blossom = [&](double u, double v, double w) {
    TDoublePoint p[4] = {c[0], c[1], c[2], c[3]};
    const double ts[3] = {u, v, w};
    for (int level = 0; level < 3; ++level) {
      for (int i = 0; i < 3 - level; ++i) p[i] = Lerp(p[i], p[i + 1], ts[level]);
    }
    return p[0];
  };
  return {BezierPoint(c, t0), blossom(t0, t0, t1), blossom(t0, t1, t1), BezierPoint(c, t1)};
}

namespace {

constexpr std::uint64_t kAny = ADT::TPagedPool<TCurve, 12>::kUnbounded;

TSplit DefaultSplit() { return TSplit{}; }

}  // namespace

TApproxStore::TApproxStore(double scale, double tolerance, bool yFlip, bool recording)
    : fPoints(recording ? kFirstCurveId - kFirstSegmentId : 0),
      fCurves(recording ? kAny : 0),
      fPieces(recording ? kEndCurveIds - kFirstCurveId : 0),
      fSplits(recording ? kFirstChainId - kFirstSplitId : 0, DefaultSplit()),
      fChains(recording ? kEndChainIds - kFirstChainId : 0),
      fRefs(recording ? kAny : 0),
      fScale(scale),
      fTolerance(tolerance),
      fYFlip(yFlip),
      fRecording(recording) {
  if (!Finite(scale) || !(scale > 0)) throw TApproxError("curve approximation: the scale must be finite and above 0");
  if (!Finite(tolerance) || !(tolerance > 0)) {
    throw TApproxError("curve approximation: the tolerance must be finite and above 0");
  }
}

void CreateApproxStore(std::unique_ptr<TApproxStore>& handle, double scale, double tolerance, bool yFlip,
                       bool recording) {
  handle = std::make_unique<TApproxStore>(scale, tolerance, yFlip, recording);
}

void DestroyApproxStore(std::unique_ptr<TApproxStore>& handle) { handle.reset(); }

TIntPoint TApproxStore::ToInt(const TDoublePoint& p) const {
  auto round = [](double v) {
    if (!Finite(v)) throw TApproxError("curve approximation: coordinate is not a finite number");
    const double r = v > 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    if (!(r >= -2147483647.0 && r <= 2147483647.0)) {
      throw TApproxError("curve approximation: coordinate outside the integer range");
    }
    return static_cast<std::int32_t>(r);
  };
  return {round(p.x * fScale), round((fYFlip ? -p.y : p.y) * fScale)};
}

TDoublePoint TApproxStore::ToUser(double x, double y) const { return {x / fScale, (fYFlip ? -y : y) / fScale}; }
TDoublePoint TApproxStore::ToUser(const TIntPoint& p) const {
  return ToUser(static_cast<double>(p.x), static_cast<double>(p.y));
}

std::int32_t TApproxStore::KindOfId(std::uint32_t id) {
  if (id == kDroppedId) return kKindDropped;
  if (id >= kFirstSegmentId && id < kFirstCurveId) return kKindSegment;
  if (id >= kFirstCurveId && id < kEndCurveIds) return kKindPiece;
  if (id >= kFirstSplitId && id < kFirstChainId) return kKindSplit;
  if (id >= kFirstChainId && id < kEndChainIds) return kKindChain;
  return kKindNone;
}

const TDoublePoint* TApproxStore::StoreSegment(std::size_t n, const TDoublePoint* points, bool forward,
                                               std::uint32_t* id) {
  return StoreRun(n, points, forward, id, n >= 2);
}

const TDoublePoint* TApproxStore::StoreRun(std::size_t n, const TDoublePoint* points, bool forward, std::uint32_t* id,
                                           bool segment) {
  if (id != nullptr) *id = 0;
  std::uint64_t index = 0;
  const TDoublePoint* p = fPoints.PushRun(n, points, forward, &index);
  if (p == nullptr) return nullptr;
  // Marks grow with the pool; skipped slots stay unmarked.
  fRunStart.resize(static_cast<std::size_t>(fPoints.NextIndex()), 0);
  fRunStart[static_cast<std::size_t>(index)] = segment ? 2 : 1;
  if (id != nullptr) *id = kFirstSegmentId + static_cast<std::uint32_t>(index);
  return p;
}

const TDoublePoint* TApproxStore::StorePoint(const TDoublePoint& p, std::uint32_t* id) {
  return StoreSegment(1, &p, true, id);
}

const TCurve* TApproxStore::StoreCurve(const TCurve& curve) { return fCurves.Push(curve); }

const TPiece* TApproxStore::StorePiece(const TPiece& piece, std::uint32_t* id) {
  std::uint64_t index = 0;
  const TPiece* p = fPieces.Push(piece, &index);
  if (id != nullptr) *id = p != nullptr ? kFirstCurveId + static_cast<std::uint32_t>(index) : 0;
  return p;
}

const TSplit* TApproxStore::StoreSplit(const TSplit& split, std::uint32_t* id) {
  std::uint64_t index = 0;
  const TSplit* p = fSplits.Push(split, &index);
  if (id != nullptr) *id = p != nullptr ? kFirstSplitId + static_cast<std::uint32_t>(index) : 0;
  return p;
}

const TChain* TApproxStore::StoreChain(const TChain& chain, std::uint32_t* id) {
  std::uint64_t index = 0;
  const TChain* p = fChains.Push(chain, &index);
  if (id != nullptr) *id = p != nullptr ? kFirstChainId + static_cast<std::uint32_t>(index) : 0;
  return p;
}

const TSegmentRef* TApproxStore::StoreRef(const TSegmentRef& ref) { return fRefs.Push(ref); }

const TSegmentRef* TApproxStore::StoreRefs(std::size_t n, const TSegmentRef* refs, bool forward) {
  return fRefs.PushRun(n, refs, forward);
}

const TDoublePoint* TApproxStore::SegmentOf(std::uint32_t id) const {
  if (KindOfId(id) != kKindSegment) return nullptr;
  const std::uint64_t k = id - kFirstSegmentId;
  if (k >= fRunStart.size() || fRunStart[static_cast<std::size_t>(k)] != 2) return nullptr;
  return fPoints.At(k);
}

const TPiece* TApproxStore::PieceOf(std::uint32_t id) const {
  return KindOfId(id) == kKindPiece ? fPieces.At(id - kFirstCurveId) : nullptr;
}

const TSplit* TApproxStore::SplitOf(std::uint32_t id) const {
  return KindOfId(id) == kKindSplit ? fSplits.At(id - kFirstSplitId) : nullptr;
}

const TChain* TApproxStore::ChainOf(std::uint32_t id) const {
  return KindOfId(id) == kKindChain ? fChains.At(id - kFirstChainId) : nullptr;
}

std::uint32_t TApproxStore::AddSegment(const TDoublePoint& a, const TDoublePoint& b) {
  const TDoublePoint run[2] = {a, b};
  std::uint32_t id = 0;
  StoreSegment(2, run, true, &id);
  return id;
}

const TCurve* TApproxStore::AddCurve(const std::array<TDoublePoint, 4>& control, std::int32_t steps) {
  if (!fRecording || steps < 1) return nullptr;
  // Every piece needs an identifier, consecutive ones: check the room first.
  if (fPieces.Capacity() - fPieces.NextIndex() < static_cast<std::uint64_t>(steps)) return nullptr;
  // The control points are a run of their own, not a segment identifier.
  const TDoublePoint* points = StoreRun(4, control.data(), true, nullptr, false);
  if (points == nullptr) return nullptr;
  TCurve record;
  record.points = points;
  record.steps = steps;
  record.firstId = kFirstCurveId + static_cast<std::uint32_t>(fPieces.NextIndex());
  const TCurve* curve = StoreCurve(record);
  if (curve == nullptr) return nullptr;
  for (std::int32_t i = 1; i <= steps; ++i) StorePiece(TPiece{curve, static_cast<std::uint32_t>(i)}, nullptr);
  return curve;
}

TItem TApproxStore::Lookup(std::uint32_t id) const {
  TItem item;
  if (id == 0 || id == 0xFFFFFFFFu) return item;
  switch (KindOfId(id)) {
    case kKindSegment:
      if (const TDoublePoint* p = SegmentOf(id)) {
        item.kind = TItem::kSegment;
        item.a = p[0];
        item.b = p[1];
        return item;
      }
      break;
    case kKindPiece:
      if (const TPiece* p = PieceOf(id)) {
        item.kind = TItem::kCurvePiece;
        item.curve = p->curve;
        item.piece = static_cast<std::int32_t>(p->index);
        return item;
      }
      break;
    case kKindSplit:
      if (const TSplit* p = SplitOf(id)) {
        item.kind = TItem::kSplit;
        item.split = p;
        return item;
      }
      break;
    case kKindChain:
      if (const TChain* p = ChainOf(id)) {
        item.kind = TItem::kChain;
        item.chain = p;
        return item;
      }
      break;
    default:
      break;
  }
  throw TApproxError("curve approximation: segment id " + std::to_string(id) + " was not issued by this store");
}

void ResolveId(TSegmentRef& ref, const TApproxStore& store, std::uint32_t id, bool forward) {
  ref.forward = forward ? 1 : 0;
  ref.kind = TApproxStore::KindOfId(id);
  switch (ref.kind) {
    case kKindSegment:
      ref.item = store.SegmentOf(id);
      break;
    case kKindPiece:
      ref.item = store.PieceOf(id);
      break;
    case kKindSplit:
      ref.item = store.SplitOf(id);
      break;
    case kKindChain:
      ref.item = store.ChainOf(id);
      break;
    default:
      ref.item = nullptr;
      break;
  }
  // An identifier in range that this store never issued names nothing.
  if (ref.kind <= kKindChain && ref.item == nullptr) ref.kind = kKindNone;
}

void CopyRef(TSegmentRef& to, const TSegmentRef& from, bool keepDirection) {
  to.kind = from.kind;
  to.item = from.kind >= kKindSegment && from.kind <= kKindChain ? from.item : nullptr;
  to.forward = static_cast<std::uint8_t>(keepDirection ? from.forward : (from.forward != 0 ? 0 : 1));
}

namespace {

// Records refer only to records stored before them, so the walk ends; the depth bound keeps
// a damaged record from recursing without end.
constexpr int kMaxRefDepth = 64;

const TDoublePoint* OwnEndPoint(const TSegmentRef& ref, bool ownEnd, int depth);

const TDoublePoint* EndPointOf(const TSegmentRef& ref, bool wantEnd, int depth) {
  if (depth > kMaxRefDepth || ref.item == nullptr) return nullptr;
  return OwnEndPoint(ref, (ref.forward != 0) == wantEnd, depth);
}

const TDoublePoint* OwnEndPoint(const TSegmentRef& ref, bool ownEnd, int depth) {
  switch (ref.kind) {
    case kKindSegment: {
      const auto* p = static_cast<const TDoublePoint*>(ref.item);
      return ownEnd ? p + 1 : p;
    }
    case kKindPiece: {
      const auto* piece = static_cast<const TPiece*>(ref.item);
      if (piece->curve == nullptr) return nullptr;
      const std::uint32_t i = piece->index == 0 ? 1 : piece->index;
      if (!ownEnd) return i == 1 ? piece->curve->points : nullptr;
      return i == static_cast<std::uint32_t>(piece->curve->steps) ? piece->curve->points + 3 : nullptr;
    }
    case kKindSplit: {
      const auto* split = static_cast<const TSplit*>(ref.item);
      const TDoublePoint* own = ownEnd ? split->end : split->start;
      if (own != nullptr) return own;
      return split->base != nullptr ? EndPointOf(*split->base, ownEnd, depth + 1) : nullptr;
    }
    case kKindChain: {
      const auto* chain = static_cast<const TChain*>(ref.item);
      if (chain->refs == nullptr || chain->count == 0) return nullptr;
      return ownEnd ? EndPointOf(chain->refs[chain->count - 1], true, depth + 1)
                    : EndPointOf(chain->refs[0], false, depth + 1);
    }
    default:
      return nullptr;
  }
}

}  // namespace

const TDoublePoint* RefEndPoint(const TSegmentRef& ref, bool wantEnd) { return EndPointOf(ref, wantEnd, 0); }

std::uint32_t TApproxStore::GeometryKey(std::uint32_t id) const {
  const TItem it = Lookup(id);
  if (it.kind == TItem::kSegment) return id;
  if (it.kind == TItem::kCurvePiece) return it.curve->firstId;
  return 0;
}

void TApproxStore::AddCut(std::uint32_t keyA, std::uint32_t keyB, const TDoublePoint& p) {
  if (keyA == 0 || keyB == 0 || !Finite(p.x) || !Finite(p.y)) return;
  if (keyB < keyA) std::swap(keyA, keyB);
  fCuts.push_back({keyA, keyB, p});
  fCutsSorted = false;
}

bool TApproxStore::FindCut(std::uint32_t keyA, std::uint32_t keyB, const TDoublePoint& near, double maxDistance,
                           TDoublePoint& out) const {
  if (keyA == 0 || keyB == 0) return false;
  if (keyB < keyA) std::swap(keyA, keyB);
  if (!fCutsSorted) {
    fSortedCuts = fCuts;
    std::sort(fSortedCuts.begin(), fSortedCuts.end(),
              [](const TCut& x, const TCut& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    fCutsSorted = true;
  }
  const auto lo = std::lower_bound(fSortedCuts.begin(), fSortedCuts.end(), std::pair{keyA, keyB},
                                   [](const TCut& x, const std::pair<std::uint32_t, std::uint32_t>& k) {
                                     return x.a != k.first ? x.a < k.first : x.b < k.second;
                                   });
  bool found = false;
  double best = maxDistance * maxDistance;
  for (auto it = lo; it != fSortedCuts.end() && it->a == keyA && it->b == keyB; ++it) {
    const double d = Dist2(it->p, near);
    if (d <= best) {
      best = d;
      out = it->p;
      found = true;
    }
  }
  return found;
}

std::int32_t TApproxStore::StepsFor(const std::array<TDoublePoint, 4>& c) const {
  // Chords of n equal parameter steps stay within |B''|max / (8 n^2) of the curve, and
  // |B''| <= 6 max(|P0 - 2 P1 + P2|, |P1 - 2 P2 + P3|) (integer units).
  const double ax = (c[0].x - 2 * c[1].x + c[2].x) * fScale, ay = (c[0].y - 2 * c[1].y + c[2].y) * fScale;
  const double bx = (c[1].x - 2 * c[2].x + c[3].x) * fScale, by = (c[1].y - 2 * c[2].y + c[3].y) * fScale;
  const double m = std::max(std::hypot(ax, ay), std::hypot(bx, by));
  const double n = std::ceil(std::sqrt(0.75 * m / fTolerance));
  if (!(n >= 1)) return 1;
  return n >= kMaxSteps ? kMaxSteps : static_cast<std::int32_t>(n);
}

void TInputEngine::Start(bool open) {
  ADT::TDoubleContourEngine::Start(open);
  fTarget.Start(open);
  fHave = false;
}

void TInputEngine::Emit(const TDoublePoint& p, std::uint32_t id) {
  if (id != 0) fTarget.SegmentId(id, true);
  fTarget.LineTo(fStore.ToInt(p));
}

void TInputEngine::MoveTo(double x, double y) {
  const TDoublePoint p{x, y};
  fTarget.MoveTo(fStore.ToInt(p));
  fFirst = fLast = p;
  fHave = true;
}

void TInputEngine::LineTo(double x, double y) {
  const TDoublePoint p{x, y};
  if (!fHave) {
    MoveTo(x, y);
    return;
  }
  Emit(p, fStore.AddSegment(fLast, p));
  fLast = p;
}

void TInputEngine::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!fHave) MoveTo(fLast.x, fLast.y);
  const std::array<TDoublePoint, 4> c{fLast, TDoublePoint{x1, y1}, TDoublePoint{x2, y2}, TDoublePoint{x3, y3}};
  for (const TDoublePoint& p : c) fStore.ToInt(p);  // refuses NaN and out-of-range control points
  const std::int32_t n = fStore.StepsFor(c);
  const TCurve* curve = fStore.AddCurve(c, n);
  for (std::int32_t i = 1; i <= n; ++i) {
    const TDoublePoint p = i == n ? c[3] : BezierPoint(c, static_cast<double>(i) / n);
    Emit(p, curve != nullptr ? curve->firstId + static_cast<std::uint32_t>(i - 1) : 0);
  }
  fLast = c[3];
}

void TInputEngine::EndClose() {
  if (fHave && (fLast.x != fFirst.x || fLast.y != fFirst.y)) LineTo(fFirst.x, fFirst.y);
  fHave = false;
  fTarget.EndClose();
}

void TInputEngine::EndOpen() {
  fHave = false;
  fTarget.EndOpen();
}

// ------------------------------------------------------------------------------ output stage

void TOutputEngine::MoveTo(const TIntPoint& p) {
  MoveTo(TDoublePoint{static_cast<double>(p.x), static_cast<double>(p.y)});
}

void TOutputEngine::MoveTo(const TDoublePoint& p) {
  fPoints.assign(1, p);
  fIds.clear();
  fPending = {0, true};
}

void TOutputEngine::SegmentId(std::uint32_t id, bool forward) { fPending = {id, forward}; }

void TOutputEngine::LineTo(const TIntPoint& p) {
  LineTo(TDoublePoint{static_cast<double>(p.x), static_cast<double>(p.y)});
}

void TOutputEngine::LineTo(const TDoublePoint& p) {
  fIds.push_back(fPending);
  fPoints.push_back(p);
  fPending = {0, true};
}

namespace {

// One run of the contour: consecutive lines with one identifier and direction.
struct TRun {
  TItem item;
  bool forward = true;
  std::int32_t firstPiece = 0, lastPiece = 0;
  std::size_t from = 0;  // index of the start vertex in the contour
  // Parameters on the item (segment: 0 at a, 1 at b; curve: the curve's own parameter).
  double t0 = 0, t1 = 0;
};

// Point of an item at parameter t and the parameter of the item's point nearest to q.
TDoublePoint At(const TItem& it, double t) {
  if (it.kind == TItem::kCurvePiece) return BezierPoint(it.curve->Control(), t);
  return Lerp(it.a, it.b, t);
}
double ParameterOf(const TItem& it, const TDoublePoint& q, std::int32_t p0 = 0, std::int32_t p1 = 0) {
  if (it.kind == TItem::kCurvePiece) {
    const double n = it.curve->steps;
    const std::int32_t lo = p0 != 0 ? std::min(p0, p1) : it.piece, hi = p0 != 0 ? std::max(p0, p1) : it.piece;
    return NearestParameter(it.curve->Control(), q, std::max(0.0, (lo - 2) / n), std::min(1.0, (hi + 1) / n));
  }
  const double dx = it.b.x - it.a.x, dy = it.b.y - it.a.y, dd = dx * dx + dy * dy;
  if (dd == 0) return 0;
  return ((q.x - it.a.x) * dx + (q.y - it.a.y) * dy) / dd;
}

}  // namespace

void TOutputEngine::EndClose() {
  fIds.push_back(fPending);  // the closing line
  fPending = {0, true};
  const std::size_t n = fPoints.size();
  if (n < 2) {
    fPoints.clear();
    fIds.clear();
    return;
  }
  std::vector<TItem> items(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = fStore.Lookup(fIds[i].first);
  auto same = [&](std::size_t i, std::size_t j) {
    if (fIds[i].first == 0 || fIds[j].first == 0) return false;
    if (fIds[i].second != fIds[j].second) return false;
    if (fIds[i].first == fIds[j].first) return true;
    // Neighbouring pieces of one curve in the direction of travel.
    const TItem& a = items[i];
    const TItem& b = items[j];
    return a.kind == TItem::kCurvePiece && b.kind == TItem::kCurvePiece && a.curve == b.curve &&
           b.piece == a.piece + (fIds[i].second ? 1 : -1);
  };
  // Start at a line that does not continue the one before it.
  std::size_t start = 0;
  while (start < n && same((start + n - 1) % n, start)) ++start;
  const bool wholeRing = start == n;
  if (wholeRing) start = 0;
  std::vector<TRun> runs;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (start + k) % n;
    if (!runs.empty() && same((i + n - 1) % n, i) && !(wholeRing && k == 0)) {
      if (items[i].kind == TItem::kCurvePiece) runs.back().lastPiece = items[i].piece;
      continue;
    }
    TRun r;
    r.item = items[i];
    r.forward = fIds[i].second;
    r.firstPiece = r.lastPiece = items[i].piece;
    r.from = i;
    runs.push_back(r);
  }
  const std::size_t m = runs.size();
  // The vertex between run k - 1 and run k, in user units.
  std::vector<TDoublePoint> vertex(m);
  auto ends = [](const TRun& r, TDoublePoint out[2]) {
    if (r.item.kind == TItem::kSegment) {
      out[0] = r.item.a;
      out[1] = r.item.b;
      return 2;
    }
    if (r.item.kind == TItem::kCurvePiece) {
      out[0] = r.item.curve->Control()[0];
      out[1] = r.item.curve->Control()[3];
      return 2;
    }
    return 0;
  };
  for (std::size_t k = 0; k < m; ++k) {
    const TRun& in = runs[(k + m - 1) % m];
    const TRun& out = runs[k];
    const TDoublePoint grid = fStore.ToUser(fPoints[out.from].x, fPoints[out.from].y);
    TDoublePoint ea[2], eb[2];
    const int na = ends(in, ea), nb = ends(out, eb);
    bool found = false;
    // A shared input vertex.
    for (int a = 0; a < na && !found; ++a) {
      for (int b = 0; b < nb && !found; ++b) {
        if (ea[a].x == eb[b].x && ea[a].y == eb[b].y && Dist2(ea[a], grid) * fStore.Scale() * fStore.Scale() <= 4.0) {
          vertex[k] = ea[a];
          found = true;
        }
      }
    }
    if (!found && in.item.kind != TItem::kNone && out.item.kind != TItem::kNone) {
      // A cut the intersection engine worked out on the exact map.
      TDoublePoint c;
      const double reach = 2 * fStore.SnapDistance() / fStore.Scale();
      if (fStore.FindCut(fStore.GeometryKey(fIds[in.from].first), fStore.GeometryKey(fIds[out.from].first), grid, reach,
                         c)) {
        vertex[k] = c;
        found = true;
      }
    }
    if (!found && in.item.kind != TItem::kNone && out.item.kind != TItem::kNone) {
      // A cut: the meeting of the two pieces of geometry near the grid point, by alternate
      // projection (exact for two lines after the first round).
      TDoublePoint q = grid;
      if (in.item.kind == TItem::kSegment && out.item.kind == TItem::kSegment) {
        const double d1x = in.item.b.x - in.item.a.x, d1y = in.item.b.y - in.item.a.y;
        const double d2x = out.item.b.x - out.item.a.x, d2y = out.item.b.y - out.item.a.y;
        const double den = d1x * d2y - d1y * d2x;
        if (den != 0) {
          const double t = ((out.item.a.x - in.item.a.x) * d2y - (out.item.a.y - in.item.a.y) * d2x) / den;
          q = Lerp(in.item.a, in.item.b, t);
        }
      } else {
        for (int round = 0; round < 40; ++round) {
          q = At(in.item, ParameterOf(in.item, q, in.firstPiece, in.lastPiece));
          q = At(out.item, ParameterOf(out.item, q, out.firstPiece, out.lastPiece));
        }
      }
      const double s = fStore.Scale();
      if (Dist2(q, grid) * s * s <= 8.0) {
        vertex[k] = q;
        found = true;
      }
    }
    if (!found) vertex[k] = grid;
  }
  for (std::size_t k = 0; k < m; ++k) {
    TRun& r = runs[k];
    if (r.item.kind == TItem::kNone) continue;
    const TDoublePoint& a = vertex[k];
    const TDoublePoint& b = vertex[(k + 1) % m];
    r.t0 = ParameterOf(r.item, a, r.firstPiece, r.lastPiece);
    r.t1 = ParameterOf(r.item, b, r.firstPiece, r.lastPiece);
    if (r.item.kind == TItem::kCurvePiece) {
      const auto& c = r.item.curve->Control();
      if (a.x == c[0].x && a.y == c[0].y) r.t0 = 0;
      if (a.x == c[3].x && a.y == c[3].y) r.t0 = 1;
      if (b.x == c[0].x && b.y == c[0].y) r.t1 = 0;
      if (b.x == c[3].x && b.y == c[3].y) r.t1 = 1;
      if (m == 1) {  // a closed curve on its own
        r.t0 = r.forward ? 0 : 1;
        r.t1 = r.forward ? 1 : 0;
      }
    }
  }
  fTarget.Start(false);
  fTarget.MoveTo(vertex[0].x, vertex[0].y);
  for (std::size_t k = 0; k < m; ++k) {
    const TRun& r = runs[k];
    const TDoublePoint& b = vertex[(k + 1) % m];
    if (r.item.kind == TItem::kCurvePiece) {
      std::array<TDoublePoint, 4> c = SubCurve(r.item.curve->Control(), r.t0, r.t1);
      c[3] = b;
      fTarget.CurveTo(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
    } else if (k + 1 < m) {
      fTarget.LineTo(b.x, b.y);
    }
  }
  fTarget.EndClose();
  fPoints.clear();
  fIds.clear();
}

}  // namespace CurveApprox
