#include <ADT/CurveApprox.h>
#include <ADT/Exception.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace CurveApprox {

namespace {

bool Finite(double v) { return std::isfinite(v); }

TDoublePoint Lerp(const TDoublePoint& a, const TDoublePoint& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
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

namespace {

bool GeometryEndOf(const TSegmentRef& ref, bool wantEnd, TDoublePoint& out, int depth) {
  if (depth > kMaxRefDepth || ref.item == nullptr) return false;
  const bool ownEnd = (ref.forward != 0) == wantEnd;
  switch (ref.kind) {
    case kKindSegment:
    case kKindSplit:
    case kKindChain: {
      if (ref.kind == kKindSplit) {
        const auto* split = static_cast<const TSplit*>(ref.item);
        const TDoublePoint* own = ownEnd ? split->end : split->start;
        if (own != nullptr) {
          out = *own;
          return true;
        }
        return split->base != nullptr && GeometryEndOf(*split->base, ownEnd, out, depth + 1);
      }
      if (ref.kind == kKindChain) {
        const auto* chain = static_cast<const TChain*>(ref.item);
        if (chain->refs == nullptr || chain->count == 0) return false;
        return ownEnd ? GeometryEndOf(chain->refs[chain->count - 1], true, out, depth + 1)
                      : GeometryEndOf(chain->refs[0], false, out, depth + 1);
      }
      out = *OwnEndPoint(ref, ownEnd, depth);
      return true;
    }
    case kKindPiece: {
      const auto* piece = static_cast<const TPiece*>(ref.item);
      if (piece->curve == nullptr || piece->curve->points == nullptr) return false;
      const std::int32_t n = std::max(piece->curve->steps, 1);
      const std::uint32_t i = piece->index == 0 ? 1 : piece->index;
      const double t = ownEnd ? (i >= static_cast<std::uint32_t>(n) ? 1.0 : static_cast<double>(i) / n)
                              : static_cast<double>(i - 1) / n;
      const TDoublePoint* p = piece->curve->points;
      const double u = 1 - t;
      const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
      out = {b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x,
             b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y};
      if (t == 0) out = p[0];
      if (t == 1) out = p[3];
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool TApproxStore::GridEndPosition(std::uint32_t id, bool ownEnd, int& which, std::size_t& at,
                                   std::size_t& room) const {
  std::uint64_t offset = 0, issued = 0;
  if (KindOfId(id) == kKindSegment) {
    which = 0;
    offset = id - kFirstSegmentId;
    issued = fRunStart.size();
  } else if (KindOfId(id) == kKindPiece) {
    which = 1;
    offset = id - kFirstCurveId;
    issued = fPieces.NextIndex();
  } else {
    return false;
  }
  if (offset >= issued) return false;
  at = static_cast<std::size_t>(2 * offset + (ownEnd ? 1 : 0));
  room = static_cast<std::size_t>(2 * issued);
  return true;
}

bool TApproxStore::AnyGridEndNear(std::uint32_t head, const TIntPoint& p) const {
  for (std::uint32_t i = head; i != kNoGridEnd; i = fGridEnds[i].before) {
    // 64-bit differences: the points may lie at the two ends of the 32-bit range.
    const std::int64_t dx = std::int64_t{fGridEnds[i].point.x} - p.x, dy = std::int64_t{fGridEnds[i].point.y} - p.y;
    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) return true;
  }
  return false;
}

void TApproxStore::NoteGridEnd(std::uint32_t id, bool ownEnd, const TIntPoint& p) {
  if (!fRecording || id == 0) return;
  int which = 0;
  std::size_t at = 0, room = 0;
  const bool positional = GridEndPosition(id, ownEnd, which, at, room);
  std::vector<std::uint32_t>& heads = which == 0 ? fSegmentGridEnds : fPieceGridEnds;
  std::uint32_t head = kNoGridEnd;
  if (positional)
    head = HeadAt(heads, at);
  else
    fGridEndIndex.Lookup(GridEndKey(id, ownEnd), head);
  for (std::uint32_t i = head; i != kNoGridEnd; i = fGridEnds[i].before) {
    if (fGridEnds[i].point.x == p.x && fGridEnds[i].point.y == p.y) return;
  }
  if (fGridEnds.size() >= kNoGridEnd) throw TApproxError("curve approximation: too many grid ends");
  fGridEnds.push_back({p, head});
  const auto newest = static_cast<std::uint32_t>(fGridEnds.size() - 1);
  if (positional) {
    // Room for every identifier issued so far, so that a run of notes grows the vector once.
    if (at >= heads.size()) heads.resize(room, kNoGridEnd);
    heads[at] = newest;
  } else {
    fGridEndIndex.Assign(GridEndKey(id, ownEnd), newest);
  }
}

bool TApproxStore::IsGridEnd(std::uint32_t id, bool ownEnd, const TIntPoint& p) const {
  if (id == 0) return false;
  int which = 0;
  std::size_t at = 0, room = 0;
  if (GridEndPosition(id, ownEnd, which, at, room) &&
      AnyGridEndNear(HeadAt(which == 0 ? fSegmentGridEnds : fPieceGridEnds, at), p))
    return true;
  // An identifier noted before the store issued it sits in the hashed index.
  std::uint32_t head = kNoGridEnd;
  return fGridEndIndex.Count() > 0 && fGridEndIndex.Lookup(GridEndKey(id, ownEnd), head) && AnyGridEndNear(head, p);
}

bool RefGeometryEnd(const TSegmentRef& ref, bool wantEnd, TDoublePoint& out) {
  return GeometryEndOf(ref, wantEnd, out, 0);
}

namespace {

// A curve whose end points differ in y is flattened from its lower end, whichever way it is
// given, so that a curve and its reverse give the same points.
bool FlattenForward(const std::array<TDoublePoint, 4>& p) {
  if (p[3].y != p[0].y) return p[3].y > p[0].y;
  if (p[3].x > p[0].x) return true;
  if (p[2].y != p[1].y) return p[2].y > p[1].y;
  return p[2].x > p[1].x;
}

std::array<TDoublePoint, 4> Canonical(const std::array<TDoublePoint, 4>& p) {
  return FlattenForward(p) ? p : std::array<TDoublePoint, 4>{p[3], p[2], p[1], p[0]};
}

TDoublePoint Sub2(const TDoublePoint& a, const TDoublePoint& b, const TDoublePoint& c) {
  return {a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y};
}

}  // namespace

std::int32_t TApproxStore::StepsFor(const std::array<TDoublePoint, 4>& control) const {
  const std::array<TDoublePoint, 4> q = Canonical(control);
  const double t = fTolerance / fScale;  // user units
  const TDoublePoint d1 = Sub2(q[2], q[1], q[0]), d2 = Sub2(q[3], q[2], q[1]);
  const double m = std::max(d1.x * d1.x + d1.y * d1.y, d2.x * d2.x + d2.y * d2.y);
  // A straight curve is one piece even where t * t underflows.
  if (m < 1.77 * t * t || m == 0) return 1;
  // The count is capped: a curve far larger than its tolerance would otherwise ask for an
  // unbounded number of steps.
  const double n = std::trunc(1 / std::sqrt(1.333 * t / std::max(std::sqrt(m), 1e-6))) + 1;
  if (!(n < kMaxSteps)) return kMaxSteps;
  return n < 1 ? 1 : static_cast<std::int32_t>(n);
}

TInputEngine::TInputEngine(TApproxStore& store, ADT::TVectorContourEngine& target)
    : ADT::TDoublePointContourEngine(1.0), fStore(store), fTarget(&target) {}

TInputEngine::TInputEngine(TApproxStore& store, ADT::TVectorContourEngine& target, const TClipBox& clip)
    : ADT::TDoublePointContourEngine(1.0), fStore(store), fTarget(&target), fClip(std::make_unique<TClipBox>(clip)) {
  // The box in integer units (y bounds swapped by a y flip).
  const TIntPoint a = store.ToInt({clip.xmin, clip.ymin}), b = store.ToInt({clip.xmax, clip.ymax});
  const ADT::TRoughClipper::TBox box{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
  fStripper = std::make_unique<ADT::TCurveStripper>(&target);
  fClipper = std::make_unique<ADT::TRoughClipper>(fStripper.get(), box, 4);
  fTarget = fClipper.get();
}

TInputEngine::~TInputEngine() = default;

int TInputEngine::Outcode(const TDoublePoint& p) const {
  if (fClip == nullptr) return 0;
  int code = p.y > fClip->ymax ? 2 : p.y < fClip->ymin ? 1 : 0;
  code += p.x > fClip->xmax ? 8 : p.x < fClip->xmin ? 4 : 0;
  return code;
}

void TInputEngine::SendMoveTo(const TDoublePoint& p) { fTarget->MoveTo(fStore.ToInt(p)); }
void TInputEngine::SendLineTo(const TDoublePoint& p) { fTarget->LineTo(fStore.ToInt(p)); }

void TInputEngine::Start(bool open) { ADT::TDoublePointContourEngine::Start(open); }

void TInputEngine::MoveTo(const TDoublePoint& point) {
  const TDoublePoint p = point;
  fStore.ToInt(p);  // refuses NaN and points outside the integer range before anything is sent
  fStart = fCurrent = p;
  fOutcode = Outcode(p);
  fStarted = true;
  fTarget->Start(IsOpen());
  SendMoveTo(p);
}

void TInputEngine::LineTo(const TDoublePoint& point) {
  if (!fStarted) {
    MoveTo(point);
    return;
  }
  const TDoublePoint p = point;
  fStore.ToInt(p);
  const int code = Outcode(p);
  if ((code & fOutcode) != 0) {
    // Beyond one edge of the clip box: nothing to record.
    SendLineTo(p);
    fLastRunEnd = nullptr;
  } else {
    if (fStore.IsRecording()) {
      const TDoublePoint run[2] = {fCurrent, p};
      std::uint32_t id = 0;
      const TDoublePoint* stored = fStore.StoreSegment(2, run, true, &id);
      fTarget->SegmentId(id, true);
      fLastRunEnd = stored != nullptr ? stored + 1 : nullptr;
    }
    SendLineTo(p);
  }
  fCurrent = p;
  fOutcode = code;
}

void TInputEngine::CurveTo(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) {
  if (!fStarted) MoveTo(fCurrent);
  const std::array<TDoublePoint, 4> c{fCurrent, p1, p2, p3};
  for (const TDoublePoint& p : c) fStore.ToInt(p);  // refuses NaN and out-of-range control points
  const int c1 = Outcode(c[1]), c2 = Outcode(c[2]), c3 = Outcode(c[3]);
  if ((fOutcode & c1 & c2 & c3) != 0) {
    // The whole curve lies beyond one edge of the clip box.
    SendLineTo(c[3]);
    fLastRunEnd = nullptr;
    fCurrent = c[3];
    fOutcode = c3;
    return;
  }
  const std::int32_t n = fStore.StepsFor(c);
  const TCurve* curve = fStore.IsRecording() ? fStore.AddCurve(c, n) : nullptr;
  fLastRunEnd = curve != nullptr ? curve->points + 3 : nullptr;
  const bool forward = FlattenForward(c);
  const std::array<TDoublePoint, 4> q = forward ? c : std::array<TDoublePoint, 4>{c[3], c[2], c[1], c[0]};
  int previous = fOutcode;
  const auto piece = [&](std::int32_t i, int code) {
    if (curve != nullptr && (previous & code) == 0)
      fTarget->SegmentId(curve->firstId + static_cast<std::uint32_t>(i - 1), true);
    previous = code;
  };
  if (n > 1) {
    // Forward differencing from Q0.
    const double h = 1.0 / n, h2 = h * h, h3 = h2 * h;
    const TDoublePoint d1 = Sub2(q[2], q[1], q[0]);
    const TDoublePoint d3{q[3].x - 3 * q[2].x + 3 * q[1].x - q[0].x, q[3].y - 3 * q[2].y + 3 * q[1].y - q[0].y};
    TDoublePoint pt = q[0];
    TDoublePoint f1{3 * h * (q[1].x - q[0].x) + 3 * h2 * d1.x + h3 * d3.x,
                    3 * h * (q[1].y - q[0].y) + 3 * h2 * d1.y + h3 * d3.y};
    TDoublePoint f2{6 * h2 * d1.x + 6 * h3 * d3.x, 6 * h2 * d1.y + 6 * h3 * d3.y};
    const TDoublePoint f3{6 * h3 * d3.x, 6 * h3 * d3.y};
    const auto step = [&]() {
      pt = {pt.x + f1.x, pt.y + f1.y};
      f1 = {f1.x + f2.x, f1.y + f2.y};
      f2 = {f2.x + f3.x, f2.y + f3.y};
      return pt;
    };
    if (forward) {
      for (std::int32_t i = 1; i < n; ++i) {
        const TDoublePoint p = step();
        piece(i, Outcode(p));
        SendLineTo(p);
      }
    } else {
      // Flattened from the end, emitted from the start: the i-th point lies at i/n from P0.
      try {
        fReversed.resize(static_cast<std::size_t>(n));
      } catch (const std::bad_alloc&) {
        // Reported like every refused array in this library.
        ADT::ThrowOutOfMemory(".\\ADT/array", __LINE__);
      }
      for (std::int32_t k = 1; k < n; ++k) fReversed[static_cast<std::size_t>(k)] = step();
      for (std::int32_t i = 1; i < n; ++i) {
        const TDoublePoint& p = fReversed[static_cast<std::size_t>(n - i)];
        piece(i, Outcode(p));
        SendLineTo(p);
      }
      if (n > 8192) std::vector<TDoublePoint>().swap(fReversed);
    }
  }
  piece(n, c3);
  SendLineTo(c[3]);
  fCurrent = c[3];
  fOutcode = c3;
}

void TInputEngine::EndClose() {
  if (fStarted && (fCurrent.x != fStart.x || fCurrent.y != fStart.y)) LineTo(fStart);
  fTarget->EndClose();
  fLastRunEnd = nullptr;
  fStarted = false;
}

void TInputEngine::EndOpen() {
  fTarget->EndOpen();
  fLastRunEnd = nullptr;
  fStarted = false;
}

void AddRectangleContour(ADT::TVectorContourEngine& engine, double xmin, double xmax, double ymin, double ymax,
                         bool counterClockwise) {
  engine.Start(false);
  if (counterClockwise) {
    engine.MoveTo(xmin, ymin);
    engine.LineTo(xmax, ymin);
    engine.LineTo(xmax, ymax);
    engine.LineTo(xmin, ymax);
  } else {
    engine.MoveTo(xmin, ymax);
    engine.LineTo(xmax, ymax);
    engine.LineTo(xmax, ymin);
    engine.LineTo(xmin, ymin);
  }
  engine.EndClose();
}

void AddCircleContour(ADT::TVectorContourEngine& engine, const TDoublePoint& centre, double radius, std::int32_t sides,
                      bool direction) {
  if (sides < 3) sides = 3;
  const double step = (direction ? 1 : -1) * 6.28318530717958 / sides;
  engine.MoveTo(centre.x + radius, centre.y);
  double a = 0;
  for (std::int32_t k = 1; k <= sides; ++k) {
    a += step;
    engine.LineTo(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
  }
}

// ------------------------------------------------------------------------------ output stage

// One item of base kind between two points, each an exact stored point with the parameter on
// the item there, or absent.
struct TOutPiece {
  const TDoublePoint* start = nullptr;
  double startParameter = 0;
  TSegmentRef ref;
  const TDoublePoint* end = nullptr;
  double endParameter = 1;
  bool explicitValid = false;
  TDoublePoint explicitPoint{};
};

// A run of pieces waiting to be emitted: first and last piece, start and end.
struct TOutRun {
  TSegmentRef first, last;
  const TDoublePoint* start = nullptr;
  double startParameter = 0;
  const TDoublePoint* end = nullptr;
  double endParameter = 1;
  bool explicitValid = false;
  TDoublePoint explicitPoint{};
};

class TOutputEngineImp {
 public:
  TOutputEngineImp(const TApproxStore& store, ADT::TContourEngine& target) : fStore(store), fTarget(target) {}

  void Start(bool open) { fOpen = open; }
  void MoveTo(const TDoublePoint& p) {
    fExplicit = fStore.ToUser(p.x, p.y);
    fMovePoint = fExplicit;
    fExplicitValid = true;
    fPending = TOutRun{};
    fFirstPieceDone = false;
    fInProgress = false;
    fHeldValid = false;
    fCurrent = TSegmentRef{};
  }
  void SegmentId(std::uint32_t id, bool forward) { ResolveId(fCurrent, fStore, id, forward); }
  void LineTo(const TDoublePoint& p) {
    fExplicit = fStore.ToUser(p.x, p.y);
    fExplicitValid = true;
    const TSegmentRef ref = fCurrent;
    fCurrent = TSegmentRef{};
    Emit(ref, nullptr, 0, nullptr, 1, true, &fExplicit, 0);
  }
  void EndClose();
  void EndOpen();

 private:
  void Emit(const TSegmentRef& ref, const TDoublePoint* s, double sp, const TDoublePoint* e, double ep, bool exact,
            const TDoublePoint* x, int depth);
  void AddPiece(const TOutPiece& piece);
  bool Continues(const TSegmentRef& ref, const TDoublePoint* start, const TOutRun& run) const;
  // The points of a run: one (a line to it) or three (a curve).
  int RunPoints(const TOutRun& run, const TSegmentRef* following, TDoublePoint out[3]) const;
  void Send(const TOutRun& run, const TSegmentRef* following);
  TDoublePoint StartOf(const TSegmentRef& n, const TOutRun& run) const;
  std::array<TDoublePoint, 4> Control(const TCurve& c) const {
    return {c.points[0], c.points[1], c.points[2], c.points[3]};
  }

  const TApproxStore& fStore;
  ADT::TContourEngine& fTarget;
  bool fOpen = false;
  TSegmentRef fCurrent;
  TOutRun fPending;
  TOutRun fHeld;
  bool fHeldValid = false;
  TDoublePoint fExplicit{};
  bool fExplicitValid = false;
  TDoublePoint fFirstPoint{};
  TDoublePoint fMovePoint{};  // the contour's MoveTo point, in user units
  bool fFirstPieceDone = false;
  bool fInProgress = false;
};

namespace {

// Records refer only to records stored before them; the bound keeps a damaged record from
// recursing without end.
constexpr int kMaxEmitDepth = 64;

std::uint32_t PieceIndex(const TSegmentRef& r) {
  const auto* p = static_cast<const TPiece*>(r.item);
  return p->index == 0 ? 1 : p->index;
}

}  // namespace

void TOutputEngineImp::Emit(const TSegmentRef& ref, const TDoublePoint* s, double sp, const TDoublePoint* e, double ep,
                            bool exact, const TDoublePoint* x, int depth) {
  if (depth > kMaxEmitDepth) return;
  switch (ref.kind) {
    case kKindSplit: {
      const auto* split = static_cast<const TSplit*>(ref.item);
      TSegmentRef base;
      if (split->base != nullptr && split->base->item != nullptr) base = *split->base;
      const bool ex = exact && split->exact != 0;
      if (ref.forward != 0) {
        const TDoublePoint* a = s != nullptr ? s : split->start;
        const double ap = s != nullptr ? sp : split->startParameter;
        const TDoublePoint* b = e != nullptr ? e : split->end;
        const double bp = e != nullptr ? ep : split->endParameter;
        Emit(base, a, ap, b, bp, ex, x, depth + 1);
      } else {
        TSegmentRef inverted;
        CopyRef(inverted, base, false);
        const TDoublePoint* a = s != nullptr ? s : split->end;
        const double ap = s != nullptr ? sp : 1 - split->endParameter;
        const TDoublePoint* b = e != nullptr ? e : split->start;
        const double bp = e != nullptr ? ep : 1 - split->startParameter;
        Emit(inverted, a, ap, b, bp, ex, x, depth + 1);
      }
      return;
    }
    case kKindChain: {
      const auto* chain = static_cast<const TChain*>(ref.item);
      const std::uint32_t n = chain->refs != nullptr ? chain->count : 0;
      if (n == 0) return;
      const bool forward = ref.forward != 0;
      for (std::uint32_t k = 0; k < n; ++k) {
        TSegmentRef r;
        CopyRef(r, chain->refs[forward ? k : n - 1 - k], forward);
        if (n == 1) {
          Emit(r, s, sp, e, ep, exact, x, depth + 1);
        } else if (k == 0) {
          Emit(r, s, sp, nullptr, 1, exact || s == nullptr, nullptr, depth + 1);
        } else if (k + 1 == n) {
          Emit(r, nullptr, 0, e, ep, exact || e == nullptr, x, depth + 1);
        } else {
          Emit(r, nullptr, 0, nullptr, 1, true, nullptr, depth + 1);
        }
      }
      return;
    }
    case kKindDropped:
      return;
    default:
      break;
  }
  TOutPiece piece;
  if (x != nullptr) {
    piece.explicitValid = true;
    piece.explicitPoint = *x;
  }
  if (exact) {
    piece.start = s;
    piece.startParameter = sp;
    piece.ref = ref.kind == kKindSegment || ref.kind == kKindPiece ? ref : TSegmentRef{};
    piece.end = e;
    piece.endParameter = ep;
  } else {
    // Not computed from the input: a straight segment between its end points.
    piece.start = s != nullptr ? s : RefEndPoint(ref, false);
    piece.end = e != nullptr ? e : RefEndPoint(ref, true);
    piece.startParameter = 0;
    piece.endParameter = 1;
  }
  AddPiece(piece);
}

bool TOutputEngineImp::Continues(const TSegmentRef& ref, const TDoublePoint* start, const TOutRun& run) const {
  if (ref.kind == kKindNone && run.last.kind == kKindNone && !run.explicitValid) return true;
  if (start != nullptr || ref.kind != kKindPiece || run.last.kind != kKindPiece) return false;
  const auto* a = static_cast<const TPiece*>(run.last.item);
  const auto* b = static_cast<const TPiece*>(ref.item);
  if (a->curve != b->curve || ref.forward != run.last.forward) return false;
  const std::int64_t step = ref.forward != 0 ? 1 : -1;
  return std::int64_t{PieceIndex(ref)} == std::int64_t{PieceIndex(run.last)} + step;
}

void TOutputEngineImp::AddPiece(const TOutPiece& piece) {
  TOutRun next;
  next.first = next.last = piece.ref;
  next.start = piece.start;
  next.startParameter = piece.startParameter;
  next.end = piece.end;
  next.endParameter = piece.endParameter;
  next.explicitValid = piece.explicitValid;
  next.explicitPoint = piece.explicitPoint;
  if (!fInProgress) {
    if (fOpen) {
      // An open contour begins at the start of its first piece.
      TOutRun probe;
      probe.end = piece.start;
      probe.explicitValid = piece.explicitValid;
      probe.explicitPoint = piece.explicitPoint;
      TDoublePoint p[3];
      RunPoints(probe, &piece.ref, p);
      // A first piece without geometry of its own (a straight step) starts where the contour
      // was moved to, not at the point it runs to.
      if (piece.start == nullptr && piece.ref.kind == kKindNone) p[0] = fMovePoint;
      fTarget.Start(true);
      fTarget.MoveTo(p[0].x, p[0].y);
      fFirstPoint = p[0];
      fHeldValid = false;
      fFirstPieceDone = true;
    }
    fInProgress = true;
    fPending = next;
    return;
  }
  if (fPending.end == nullptr && piece.start != nullptr) {
    fPending.end = piece.start;
    fPending.endParameter = 1;
  }
  if (Continues(piece.ref, piece.start, fPending)) {
    fPending.last = piece.ref;
    fPending.end = piece.end;
    fPending.endParameter = piece.endParameter;
    fPending.explicitValid = piece.explicitValid;
    if (piece.explicitValid) fPending.explicitPoint = piece.explicitPoint;
    return;
  }
  if (fFirstPieceDone) {
    Send(fPending, &piece.ref);
  } else {
    // A closed contour begins at the end of its first run and ends with that run, so that a
    // curve the map broke at the contour's start comes back whole.
    TDoublePoint p[3];
    const int k = RunPoints(fPending, &piece.ref, p);
    fTarget.Start(false);
    fTarget.MoveTo(p[k - 1].x, p[k - 1].y);
    fHeld = fPending;
    fHeldValid = true;
    fFirstPoint = p[k - 1];
    fFirstPieceDone = true;
  }
  fPending = next;
}

TDoublePoint TOutputEngineImp::StartOf(const TSegmentRef& n, const TOutRun& run) const {
  if (n.kind == kKindSegment) {
    const auto* p = static_cast<const TDoublePoint*>(n.item);
    return n.forward != 0 ? p[0] : p[1];
  }
  if (n.kind == kKindPiece) {
    const auto* piece = static_cast<const TPiece*>(n.item);
    const TCurve& c = *piece->curve;
    const std::uint32_t i = PieceIndex(n);
    const std::uint32_t steps = static_cast<std::uint32_t>(c.steps);
    if (n.forward != 0 && i == 1) return c.points[0];
    if (n.forward == 0 && i == steps) return c.points[3];
    const double t = n.forward != 0 ? (i - 1.0) / c.steps : static_cast<double>(i) / c.steps;
    return BezierPoint(Control(c), t);
  }
  return run.explicitPoint;
}

int TOutputEngineImp::RunPoints(const TOutRun& run, const TSegmentRef* following, TDoublePoint out[3]) const {
  int k = 1;
  const TSegmentRef& l = run.last;
  if (l.kind == kKindSegment) {
    const auto* p = static_cast<const TDoublePoint*>(l.item);
    out[0] = l.forward != 0 ? p[1] : p[0];
  } else if (l.kind == kKindPiece && run.first.kind == kKindPiece) {
    const TCurve& c = *static_cast<const TPiece*>(l.item)->curve;
    const double n = c.steps;
    const std::uint32_t steps = static_cast<std::uint32_t>(c.steps);
    const std::uint32_t f = PieceIndex(run.first), li = PieceIndex(l);
    const bool fromStart = run.start == nullptr || run.startParameter == 0;
    const bool toEnd = run.end == nullptr || run.endParameter == 1;
    // Piece i spans (i - 1)/n to i/n, i/n exactly 1 for the last piece.
    const auto at = [&](std::uint32_t i) { return i >= steps ? 1.0 : i / n; };
    const auto control = Control(c);
    if (l.forward != 0) {
      if (f <= 1 && li == steps && fromStart && toEnd) {
        out[0] = control[1], out[1] = control[2], out[2] = control[3];
      } else {
        const double s = run.startParameter, e = run.endParameter;
        const double a = run.start == nullptr ? (f - 1) / n : (f - 1) / n * (1 - s) + at(f) * s;
        const double b = run.end == nullptr ? at(li) : (li - 1) / n * (1 - e) + at(li) * e;
        const auto sub = SubCurve(control, a, b);
        out[0] = sub[1], out[1] = sub[2], out[2] = sub[3];
      }
    } else {
      if (li <= 1 && f == steps && fromStart && toEnd) {
        out[0] = control[2], out[1] = control[1], out[2] = control[0];
      } else {
        const double s = run.startParameter, e = run.endParameter;
        const double a = run.start == nullptr ? at(f) : at(f) * (1 - s) + (f - 1) / n * s;
        const double b = run.end == nullptr ? (li - 1) / n : at(li) * (1 - e) + (li - 1) / n * e;
        const auto sub = SubCurve(control, a, b);  // a > b: reversed
        out[0] = sub[1], out[1] = sub[2], out[2] = sub[3];
      }
    }
    k = 3;
  } else {
    out[0] = following != nullptr ? StartOf(*following, run) : run.explicitPoint;
  }
  if (run.end != nullptr) out[k - 1] = *run.end;
  return k;
}

void TOutputEngineImp::Send(const TOutRun& run, const TSegmentRef* following) {
  TDoublePoint p[3];
  if (RunPoints(run, following, p) == 3) {
    fTarget.CurveTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
  } else {
    fTarget.LineTo(p[0].x, p[0].y);
  }
}

void TOutputEngineImp::EndClose() {
  fCurrent = TSegmentRef{};
  if (!fInProgress) return;
  fInProgress = false;
  if (!fFirstPieceDone) {
    // The only run: it begins and ends the contour.
    TDoublePoint p[3];
    const int k = RunPoints(fPending, &fPending.first, p);
    fTarget.Start(false);
    fTarget.MoveTo(p[k - 1].x, p[k - 1].y);
    fHeld = fPending;
    if (fHeld.end == nullptr) {
      fHeld.end = fHeld.start;
      fHeld.endParameter = 1;
    }
    fHeld.explicitValid = true;
    fHeld.explicitPoint = p[k - 1];
    Send(fHeld, nullptr);
    fTarget.EndClose();
    return;
  }
  if (!fHeldValid) {
    Send(fPending, nullptr);
    fTarget.EndClose();
    return;
  }
  if (fPending.end == nullptr && fHeld.start != nullptr) {
    fPending.end = fHeld.start;
    fPending.endParameter = 1;
  }
  TOutRun held = fHeld;
  held.explicitValid = true;
  held.explicitPoint = fFirstPoint;
  if (Continues(fHeld.first, fHeld.start, fPending)) {
    TOutRun whole = fPending;
    whole.last = fHeld.last;
    whole.end = fHeld.end;
    whole.endParameter = fHeld.endParameter;
    whole.explicitValid = true;
    whole.explicitPoint = fFirstPoint;
    Send(whole, nullptr);
  } else {
    Send(fPending, &fHeld.first);
    Send(held, nullptr);
  }
  fHeldValid = false;
  fTarget.EndClose();
}

void TOutputEngineImp::EndOpen() {
  fCurrent = TSegmentRef{};
  if (!fInProgress) return;
  fInProgress = false;
  Send(fPending, nullptr);
  fHeldValid = false;
  fTarget.EndOpen();
}

TOutputEngine::TOutputEngine(const TApproxStore& store, ADT::TContourEngine& target)
    : ADT::TDoublePointVectorContourEngine(1.0), fImp(std::make_unique<TOutputEngineImp>(store, target)) {}
TOutputEngine::~TOutputEngine() = default;
void TOutputEngine::Start(bool open) {
  ADT::TDoublePointVectorContourEngine::Start(open);
  fImp->Start(open);
}
void TOutputEngine::EndOpen() { fImp->EndOpen(); }
void TOutputEngine::EndClose() { fImp->EndClose(); }
void TOutputEngine::SegmentId(std::uint32_t id, bool forward) { fImp->SegmentId(id, forward); }
void TOutputEngine::MoveTo(const TDoublePoint& p) { fImp->MoveTo(p); }
void TOutputEngine::LineTo(const TDoublePoint& p) { fImp->LineTo(p); }

}  // namespace CurveApprox
