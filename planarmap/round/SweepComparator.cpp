#include "round/SweepComparator.h"

#include "round/FloatFilter.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace GeoMapper {

using ADT::TBigInt;
using ADT::TIntPoint;
using ADT::TRational;
using ADT::TRatPoint;

namespace {

TBigInt Big(std::int64_t v) { return TBigInt::FromInt64(v); }
TRational Rat(std::int64_t n, std::int64_t d = 1) { return TRational(Big(n), Big(d)); }
TRational Rat(const TBigInt& n, const TBigInt& d) { return TRational(n, d); }

int Sign(const TRational& r) { return r.Signum(); }
int Cmp(const TRational& a, const TRational& b) { return CompareSlopes(a, b); }
bool Zero(const TRational& r) { return r.Numerator().IsZero() && !r.Denominator().IsZero(); }

TRational Sub(const TRational& a, const TRational& b) { return TRational::Subtract(a, b); }
TRational Add(const TRational& a, const TRational& b) { return TRational::Add(a, b); }
TRational Mul(const TRational& a, const TRational& b) { return TRational::Multiply(a, b); }
// a / b formed as a.num b.den / (a.den b.num): a zero b gives a zero denominator, not a trap.
TRational Quot(const TRational& a, const TRational& b) {
  return TRational(a.Numerator() * b.Denominator(), a.Denominator() * b.Numerator());
}

// The slope class of an inverse slope dx / dy: 0 ordinary, 1 horizontal (dy = 0, dx != 0),
// 2 degenerate (0 / 0: a point).
int SlopeClass(const TRational& s) {
  if (!s.Denominator().IsZero()) return 0;
  return s.Numerator().IsZero() ? 2 : 1;
}

// The order of two segments whose lines meet the sweep line at one abscissa, by their inverse
// slopes, when at least one of them is a point: a point sorts before every proper segment
// through it, and two points are equal. Fixed for every side mode, so the order stays total
// and the list never merges a point into a segment.
int DegenerateOrder(int ca, int cb) {
  if (ca == 2 && cb == 2) return 0;
  return ca == 2 ? -1 : 1;
}

// Floating-point filter: a value and a bound on its distance from the exact one. Every
// coordinate is within 2^31 and every vertex an exact point X / W with W < 2^63, read into long
// double with a relative error per step bounded by the filters' step bound, which follows the
// precision measured on the machine (the filters are off, and every decision exact, below a
// 64-bit mantissa).
long double Rel() { return FloatFilter::StepBound(); }
// The bound on the position's y kept as a double (rounded from long double or from the big
// integers): 256 steps, at least 2^-50.
long double YRel() { return std::max(256 * Rel(), 1.0L / (1ull << 50)); }

struct TApprox {
  long double v = 0;
  long double e = 0;
};

TApprox Coordinate(int128 n, std::int64_t w) {
  const long double v = static_cast<long double>(n) / static_cast<long double>(w);
  return {v, std::fabs(v) * Rel()};
}
TApprox Minus(const TApprox& a, const TApprox& b) {
  const long double v = a.v - b.v;
  return {v, a.e + b.e + std::fabs(v) * Rel()};
}
TApprox Plus(const TApprox& a, const TApprox& b) {
  const long double v = a.v + b.v;
  return {v, a.e + b.e + std::fabs(v) * Rel()};
}
TApprox Times(const TApprox& a, const TApprox& b) {
  const long double v = a.v * b.v;
  return {v, std::fabs(a.v) * b.e + std::fabs(b.v) * a.e + a.e * b.e + std::fabs(v) * Rel()};
}
// False when the divisor's sign is not certain.
bool Over(const TApprox& a, const TApprox& b, TApprox& q) {
  const long double m = std::fabs(b.v) - b.e;
  if (!(m > 0)) return false;
  q.v = a.v / b.v;
  q.e = (a.e + std::fabs(q.v) * b.e) / m + std::fabs(q.v) * Rel();
  return true;
}

}  // namespace

bool TRatSweepComparator::ExactCopy() const {
  if (exactPointState == 0) {
    exactPointState = -1;
    try {
      exactPoint = ToExact(RatPosition());
      exactPointState = 1;
    } catch (const Input::TRangeException&) {
      // Larger than any vertex: the filter compares it approximately.
    }
  }
  return exactPointState > 0;
}

int TRatSweepComparator::ApproxSideOfLine(const TExactPoint& v) const {
  if (RowMode() || !hasPoint || integer) {
    // 2y against the doubled line, exactly: |Y| < 2^94 and W < 2^63.
    const int128 line = RowMode() ? doubledRow : 2 * int128{hasPoint ? intPoint.y : 0};
    const int128 l = 2 * v.Y, r = line * v.W;
    return l < r ? -1 : l > r ? 1 : 0;
  }
  const TApprox y = Coordinate(v.Y, v.W);
  const long double at = ratY, e = std::fabs(at) * YRel();
  if (y.v + y.e < at - e) return -1;
  if (y.v - y.e > at + e) return 1;
  // Close: only the exact position can say whether it is this very vertex.
  if (ExactCopy() && CompareVertices(v, exactPoint) == 0) return 0;
  return 2;
}

bool TRatSweepComparator::ApproxEnds(const TSegment2& key) {
  if (key.chain == nullptr) return false;
  if (key.approxChain == key.chain && key.approxIndex == key.index) return true;
  TExactPoint p, q;
  if (!key.chain->Vertex(key.index, p) || !key.chain->Vertex(key.index + 1, q)) return false;
  key.approxEnds[0] = Coordinate(p.X, p.W).v;
  key.approxEnds[1] = Coordinate(p.Y, p.W).v;
  key.approxEnds[2] = Coordinate(q.X, q.W).v;
  key.approxEnds[3] = Coordinate(q.Y, q.W).v;
  key.approxChain = key.chain;
  key.approxIndex = key.index;
  return true;
}

int TRatSweepComparator::ApproxSideOfEnd(const TSegment2& key, int end, long double y) const {
  const long double e = std::fabs(y) * Rel();
  long double at = 0, ae = 0;
  if (RowMode()) {
    at = static_cast<long double>(doubledRow) / 2;
  } else if (!hasPoint || integer) {
    at = static_cast<long double>(hasPoint ? intPoint.y : 0);
  } else {
    at = ratY;
    ae = std::fabs(at) * YRel();
  }
  if (y + e < at - ae) return -1;
  if (y - e > at + ae) return 1;
  TExactPoint v;
  if (!key.chain->Vertex(key.index + end, v)) return 2;
  return ApproxSideOfLine(v);
}

bool TRatSweepComparator::ApproxAbscissa(const TSegment2& key, long double& x, long double& err) const {
  if (!ApproxEnds(key)) return false;
  const long double rel = Rel();
  auto approx = [rel](long double v) { return TApprox{v, std::fabs(v) * rel}; };
  const TApprox xP = approx(key.approxEnds[0]), yP = approx(key.approxEnds[1]);
  const TApprox xQ = approx(key.approxEnds[2]), yQ = approx(key.approxEnds[3]);
  TApprox y;
  if (RowMode()) {
    y = {static_cast<long double>(doubledRow) / 2, 0};
  } else if (!hasPoint || integer) {
    y = {static_cast<long double>(hasPoint ? intPoint.y : 0), 0};
  } else {
    y = {static_cast<long double>(ratY), std::fabs(static_cast<long double>(ratY)) * YRel()};
  }
  // Only a segment that certainly spans the sweep line (not lying on it): its abscissa then
  // lies between its ends, where the exact forms' tests of the ends agree with it, and is an
  // end of it when that end is on the line.
  const int sp = ApproxSideOfEnd(key, 0, yP.v), sq = ApproxSideOfEnd(key, 1, yQ.v);
  if (sp == 2 || sq == 2 || sp * sq > 0 || (sp == 0 && sq == 0)) return false;
  if (sp == 0 || sq == 0) {
    const TApprox& end = sp == 0 ? xP : xQ;
    x = end.v;
    err = end.e;
    return true;
  }
  TApprox t;
  if (!Over(Minus(y, yP), Minus(yQ, yP), t)) return false;
  const TApprox r = Plus(xP, Times(t, Minus(xQ, xP)));
  x = r.v;
  err = r.e;
  return std::isfinite(x) && std::isfinite(err);
}

int TRatSweepComparator::FilterEdgeWithSegment(const TSegment2& edge, const TSegment2& key) const {
  if (!FloatFilter::On()) return 0;
  long double x = 0, err = 0;
  if (!ApproxAbscissa(key, x, err)) return 0;
  const long double lo = static_cast<long double>(edge.point.x) - 0.5L;
  if (x - err > lo) return -1;
  if (x + err < lo) return 1;
  return 0;
}

int TRatSweepComparator::FilterSegments(const TSegment2& a, const TSegment2& b) const {
  if (!FloatFilter::On()) return 0;
  long double xa = 0, ea = 0, xb = 0, eb = 0;
  if (!ApproxAbscissa(a, xa, ea) || !ApproxAbscissa(b, xb, eb)) return 0;
  if (xa + ea < xb - eb) return -1;
  if (xb + eb < xa - ea) return 1;
  return FilterMeeting(a, b);
}

int TRatSweepComparator::FilterMeeting(const TSegment2& a, const TSegment2& b) const {
  // Both segments have an end on the sweep line, the same point, and neither lies along the
  // line: the exact forms then order them by inverse slope as the position sees the meeting
  // point; the slopes' order is the sign of the cross product of the two directions (both
  // rise).
  TExactPoint pa, qa, pb, qb;
  if (!a.chain->Vertex(a.index, pa) || !a.chain->Vertex(a.index + 1, qa)) return 0;
  if (!b.chain->Vertex(b.index, pb) || !b.chain->Vertex(b.index + 1, qb)) return 0;
  const int spa = ApproxSideOfLine(pa), sqa = ApproxSideOfLine(qa);
  const int spb = ApproxSideOfLine(pb), sqb = ApproxSideOfLine(qb);
  if ((spa == 0) == (sqa == 0) || (spb == 0) == (sqb == 0)) return 0;
  if (spa == 2 || sqa == 2 || spb == 2 || sqb == 2) return 0;
  const TExactPoint& ma = spa == 0 ? pa : qa;
  const TExactPoint& mb = spb == 0 ? pb : qb;
  if (!(ma == mb)) return 0;
  const TApprox dxa = Minus(Coordinate(qa.X, qa.W), Coordinate(pa.X, pa.W));
  const TApprox dya = Minus(Coordinate(qa.Y, qa.W), Coordinate(pa.Y, pa.W));
  const TApprox dxb = Minus(Coordinate(qb.X, qb.W), Coordinate(pb.X, pb.W));
  const TApprox dyb = Minus(Coordinate(qb.Y, qb.W), Coordinate(pb.Y, pb.W));
  const TApprox cross = Minus(Times(dxa, dyb), Times(dxb, dya));
  if (!(std::fabs(cross.v) > cross.e)) return 0;
  const int c2 = cross.v > 0 ? 1 : -1;
  if (RowMode()) return -c2;
  // The meeting point against the position's abscissa, exactly.
  int c;
  if (!hasPoint || integer) {
    const int128 l = ma.X, r = int128{hasPoint ? intPoint.x : 0} * ma.W;
    c = l < r ? -1 : l > r ? 1 : 0;
  } else if (ExactCopy() && ma == exactPoint) {
    c = 0;
  } else {
    return 0;
  }
  if (c == 0 && sideMode == 0) return 0;
  const bool above = c < 0 || (c == 0 && sideMode > 0);
  return above ? c2 : -c2;
}

int CompareSlopes(const TRational& r, const TRational& s) {
  const TBigInt d = r.Numerator() * s.Denominator() - s.Numerator() * r.Denominator();
  const int c = d.Signum();
  const int signs = r.Denominator().Signum() * s.Denominator().Signum();
  return signs > 0 ? c : -c;
}

namespace {

// The support of a chain running from its start cut point straight to its end cut point, with no
// input point between: the input segment it was cut from (its point chain's segment
// segmentIndex), directed like the chain. Taken only when both cut points lie exactly on that
// segment's line and the chain is neither a point nor horizontal (a horizontal segment in a row
// mode stands at one of its ends, which must be the chain's own).
bool CutSegmentSupport(const TRatCutChain& chain, TIntPoint& p1, TIntPoint& p2) {
  const Input::TPointChain* pc = chain.pointChain;
  const int at = chain.segmentIndex;
  if (pc == nullptr || at < 0 || at + 1 >= static_cast<int>(pc->count)) return false;
  if (!chain.HasStartCut() || !chain.HasEndCut()) return false;
  const TIntPoint a = pc->points[at], b = pc->points[at + 1];
  if (a.y == b.y) return false;
  const TIntPoint d{b.x - a.x, b.y - a.y};
  if (SideOfLine(a, d, chain.start) != 0 || SideOfLine(a, d, chain.end) != 0) return false;
  const int c = CompareVertices(chain.start, chain.end);
  if (c == 0) return false;
  // Along a non-horizontal line the sweep order is the order of y.
  const bool rising = d.y > 0;
  p1 = (c < 0) == rising ? a : b;
  p2 = (c < 0) == rising ? b : a;
  return true;
}

}  // namespace

bool IntegerSupport(const TRatCutChain& chain, std::int32_t index, TIntPoint& p1, TIntPoint& p2) {
  const Input::TPointChain* pc = chain.pointChain;
  const int n = chain.InputPointCount();
  if (pc == nullptr) return false;
  if (n == 0) return index == 0 && CutSegmentSupport(chain, p1, p2);
  int at;  // point-chain index of the support's first point
  if (index >= 1 && index <= n) {
    if (index == n && !chain.HasEndCut()) return false;
    at = chain.first + index - 1;
  } else if (index == 0 && chain.HasStartCut()) {
    at = chain.first - 1;
  } else {
    return false;
  }
  if (at < 0 || at + 1 >= static_cast<int>(pc->count)) return false;
  p1 = pc->points[at];
  p2 = pc->points[at + 1];
  return true;
}

namespace {

TBigInt Big128(int128 v) {
  if (v >= INT64_MIN && v <= INT64_MAX) return Big(static_cast<std::int64_t>(v));
  const bool negative = v < 0;
  const unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  TBigInt r = TBigInt::Add(TBigInt::ShiftLeft(Big(static_cast<std::int64_t>(m >> 64)), 64),
                           TBigInt::ShiftLeft(Big(static_cast<std::int64_t>((m >> 32) & 0xffffffffu)), 32));
  r = TBigInt::Add(r, Big(static_cast<std::int64_t>(m & 0xffffffffu)));
  return negative ? r.Negate() : r;
}

}  // namespace

TRatPoint RatPointOfVertex(const TExactPoint& p) {
  TRatPoint r;
  r.X = Big128(p.X);
  r.Y = Big128(p.Y);
  r.W = Big(p.W);
  return r;
}

void TSegment2::FindSupport() const {
  supportChain = chain;
  supportIndex = index;
  supportState = IntegerSupport(*chain, index, support[0], support[1]) ? 1 : -1;
}

TRatPoint ChainVertex(const TRatCutChain& chain, std::int32_t i) {
  TExactPoint p;
  if (!chain.Vertex(i, p)) return TRatPoint();
  return RatPointOfVertex(p);
}

TRatSegment2 ChainSegment(const TRatCutChain& chain, std::int32_t i) {
  TExactPoint p, q;
  if (!chain.Vertex(i, p) || !chain.Vertex(i + 1, q)) return {};
  return {RatPointOfVertex(p), RatPointOfVertex(q)};
}

void TSegment2::Print(std::ostream& os) const {
  if (IsEdge()) {
    os << "TOLERANCE EDGE OF (" << point.x << ',' << point.y << ')';
    return;
  }
  const int n = chain != nullptr ? chain->InputPointCount() : 0;
  for (int k = 0; k < 2; ++k) {
    if (k == 1) os << '-';
    const int v = index + k;
    TExactPoint p;
    if (chain == nullptr || !chain->Vertex(v, p)) {
      os << "(0,0)";
    } else if (v >= 1 && v <= n) {
      os << '(' << static_cast<long long>(p.X) << ',' << static_cast<long long>(p.Y) << ')';
    } else {
      os << p.ToRatPoint();
    }
  }
}

TRational TRatSweepComparator::PositionAbscissa(bool doubled) const {
  const std::int64_t f = doubled ? 2 : 1;
  if (!hasPoint || integer) return Rat(f * (hasPoint ? intPoint.x : 0));
  const TRatPoint& p = RatPosition();
  return Rat(doubled ? TBigInt::Twice(p.X) : p.X, p.W);
}

TRational TRatSweepComparator::PositionY() const {
  if (RowMode()) return Rat(doubledRow, 2);
  if (!hasPoint || integer) return Rat(hasPoint ? intPoint.y : 0);
  return Rat(RatPosition().Y, RatPosition().W);
}

TRational TRatSweepComparator::DoubledAbscissa(TIntPoint p1, TIntPoint p2) const {
  const std::int64_t x1 = p1.x, y1 = p1.y, dx = std::int64_t{p2.x} - x1, dy = std::int64_t{p2.y} - y1;
  if (dx == 0) return Rat(2 * x1);
  if (RowMode()) {
    const std::int64_t R = doubledRow;
    if (dy == 0) return Rat(2 * (R > 2 * y1 ? x1 + dx : x1));
    return Rat(Big(2 * x1) * Big(dy) + Big(R - 2 * y1) * Big(dx), Big(dy));
  }
  if (hasPoint && !integer) {
    const TRatPoint& p = RatPosition();
    if (dy == 0) return Rat(TBigInt::Twice(p.X), p.W);
    return Rat(Big(2 * x1) * Big(dy) * p.W + Big(2 * dx) * (p.Y - Big(y1) * p.W), p.W * Big(dy));
  }
  const std::int64_t px = hasPoint ? intPoint.x : 0, py = hasPoint ? intPoint.y : 0;
  if (dy == 0) return Rat(2 * px);
  if (y1 == py) return Rat(2 * x1);
  if (y1 + dy == py) return Rat(2 * (x1 + dx));
  return Rat(Big(2 * x1) * Big(dy) + Big(2 * dx) * Big(py - y1), Big(dy));
}

bool TRatSweepComparator::DoubledAbscissa128(TIntPoint p1, TIntPoint p2, int128& n, int128& d) const {
  if (hasPoint && !integer && !RowMode()) return false;
  const std::int64_t x1 = p1.x, y1 = p1.y, dx = std::int64_t{p2.x} - x1, dy = std::int64_t{p2.y} - y1;
  d = 1;
  if (dx == 0) {
    n = 2 * x1;
    return true;
  }
  if (RowMode()) {
    const std::int64_t R = doubledRow;
    if (dy == 0) {
      n = 2 * (R > 2 * y1 ? x1 + dx : x1);
      return true;
    }
    n = int128{2 * x1} * dy + int128{R - 2 * y1} * dx;
    d = dy;
  } else {
    const std::int64_t px = hasPoint ? intPoint.x : 0, py = hasPoint ? intPoint.y : 0;
    if (dy == 0) {
      n = 2 * px;
      return true;
    }
    if (y1 == py) {
      n = 2 * x1;
      return true;
    }
    if (y1 + dy == py) {
      n = 2 * (x1 + dx);
      return true;
    }
    n = int128{2 * x1} * dy + int128{2 * dx} * (py - y1);
    d = dy;
  }
  if (d < 0) n = -n, d = -d;
  return true;
}

TRational TRatSweepComparator::Abscissa(TIntPoint p1, TIntPoint p2) const {
  const std::int64_t x1 = p1.x, y1 = p1.y, dx = std::int64_t{p2.x} - x1, dy = std::int64_t{p2.y} - y1;
  if (dx == 0) return Rat(x1);
  if (RowMode()) {
    const std::int64_t R = doubledRow;
    if (dy == 0) return Rat(R > 2 * y1 ? x1 + dx : x1);
    return Rat(Big(2 * x1) * Big(dy) + Big(R) * Big(dx) - Big(2 * y1) * Big(dx), Big(2 * dy));
  }
  if (hasPoint && !integer) {
    const TRatPoint& p = RatPosition();
    if (dy == 0) return Rat(p.X, p.W);
    return Rat(Big(x1) * p.W * Big(dy) + Big(dx) * (p.Y - Big(y1) * p.W), p.W * Big(dy));
  }
  const std::int64_t px = hasPoint ? intPoint.x : 0, py = hasPoint ? intPoint.y : 0;
  if (dy == 0) return Rat(px);
  if (y1 == py) return Rat(x1);
  if (y1 + dy == py) return Rat(x1 + dx);
  return Rat(Big(x1) * Big(dy) + Big(dx) * Big(py - y1), Big(dy));
}

TRational TRatSweepComparator::RatAbscissa(const TRatSegment2& s) const {
  const TRational xP = s.P.XRational(), yP = s.P.YRational();
  const TRational xQ = s.Q.XRational(), yQ = s.Q.YRational();
  const TRational dx = Sub(xQ, xP);
  if (Zero(dx)) return xP;
  const TRational dy = Sub(yQ, yP);
  const TRational y = PositionY();
  if (RowMode()) {
    if (Zero(dy)) return Cmp(y, yP) > 0 ? xQ : xP;
    return Add(xP, Quot(Mul(Sub(y, yP), dx), dy));
  }
  if (Zero(dy)) return PositionAbscissa(false);
  if (Cmp(yP, y) == 0) return xP;
  if (Cmp(yQ, y) == 0) return xQ;
  return Add(xP, Quot(Mul(Sub(y, yP), dx), dy));
}

TRational TRatSweepComparator::KeyAbscissa(const TSegment2& key) const {
  if (key.IsEdge()) return TRational::SubtractFromInt(Big(key.point.x), Rat(1, 2));
  if (key.chain == nullptr) return RatAbscissa(TRatSegment2{});
  return RatAbscissa(ChainSegment(*key.chain, key.index));
}

int TRatSweepComparator::SideOf(const TRatPoint& s) const {
  const TRational d = Sub(s.YRational(), PositionY());
  const int ds = Sign(d);
  if (ds != 0) return ds;
  if (RowMode()) return 1;
  const int es = Sign(Sub(s.XRational(), PositionAbscissa(false)));
  if (es != 0) return es;
  return sideMode > 0 ? -1 : sideMode < 0 ? 1 : 0;
}

bool TRatSweepComparator::SegmentReaches(TIntPoint p, TIntPoint q) const {
  return SideOf(TRatPoint(p)) * SideOf(TRatPoint(q)) < 1;
}

bool TRatSweepComparator::RatSegmentReaches(const TRatSegment2& s) const { return SideOf(s.P) * SideOf(s.Q) < 1; }

bool TRatSweepComparator::KeyReaches(const TSegment2& key) const {
  if (key.IsEdge()) {
    if (!hasPoint || integer) return (hasPoint ? intPoint.y : 0) == key.point.y;
    return Rat(RatPosition().Y, RatPosition().W).CompareRounded(Big(key.point.y)) == 0;
  }
  if (key.chain == nullptr) return false;
  return SideOf(ChainVertex(*key.chain, key.index)) * SideOf(ChainVertex(*key.chain, key.index + 1)) < 1;
}

int TRatSweepComparator::OrderAtMeeting(const TRational& m, const TRational& p, int c2, bool aHorizontal,
                                        bool bHorizontal) const {
  return OrderAtMeetingSign(RowMode() ? 0 : Cmp(m, p), c2, aHorizontal, bHorizontal);
}

int TRatSweepComparator::OrderAtMeetingSign(int c, int c2, bool aHorizontal, bool bHorizontal) const {
  bool above = false;
  if (!RowMode()) {
    if (c == 0 && sideMode == 0) return 0;
    above = c < 0 || (c == 0 && sideMode > 0);
  }
  if (above) {
    if (aHorizontal) return 1;
    if (bHorizontal) return -1;
    return c2;
  }
  if (aHorizontal) return -1;
  if (bHorizontal) return 1;
  return -c2;
}

bool TRatSweepComparator::FixedBounds() const {
  if (!ExactCopy()) return false;
  // Bounds of the fixed-width forms below: every vertex of the map lies far inside them.
  constexpr int128 kLimit = int128{1} << 100;
  const TExactPoint& p = exactPoint;
  return p.W > 0 && p.X < kLimit && -p.X < kLimit && p.Y < kLimit && -p.Y < kLimit;
}

TRatSweepComparator::TFixedAbscissa TRatSweepComparator::FixedAbscissa(TIntPoint p1, TIntPoint p2) const {
  // x = N / (D W) at y = Y / W: with |X|, |Y| < 2^100, W < 2^63 and 32-bit coordinates,
  // |N| < 2^134 and D < 2^33.
  const TExactPoint& p = exactPoint;
  const std::int64_t x1 = p1.x, y1 = p1.y;
  std::int64_t dx = std::int64_t{p2.x} - x1, dy = std::int64_t{p2.y} - y1;
  if (dx == 0) return {MulWide(int128{x1}, p.W), 1};
  if (dy == 0) return {TWide::Of(p.X), 1};
  if (dy < 0) dx = -dx, dy = -dy;
  const int128 rise = int128{p.Y} - int128{y1} * p.W;
  const TWide run = dx > 0 ? MulWide(rise, dx) : MulWide(-rise, -dx);
  return {TWide::Of(int128{x1} * dy * p.W) + run, dy};
}

int TRatSweepComparator::CompareIntSegments(TIntPoint a1, TIntPoint a2, TIntPoint b1, TIntPoint b2) const {
  if (std::max(a1.x, a2.x) < std::min(b1.x, b2.x)) return -1;
  if (std::max(b1.x, b2.x) < std::min(a1.x, a2.x)) return 1;
  if (!FixedPosition()) return CompareIntSegmentsBig(a1, a2, b1, b2);
  const std::int64_t dxa = std::int64_t{a2.x} - a1.x, dya = std::int64_t{a2.y} - a1.y;
  const std::int64_t dxb = std::int64_t{b2.x} - b1.x, dyb = std::int64_t{b2.y} - b1.y;
  // Horizontal segments and points take the big form (their slope classes).
  if (dya == 0 || dyb == 0) return CompareIntSegmentsBig(a1, a2, b1, b2);
  const TFixedAbscissa ma = FixedAbscissa(a1, a2), mb = FixedAbscissa(b1, b2);
  const int c = CompareWide(MulWide(ma.n, mb.d), MulWide(mb.n, ma.d));
  if (c != 0) return c;
  // Inverse slopes dx / dy, compared as numbers.
  const int128 cross = int128{dxa} * dyb - int128{dxb} * dya;
  const int c2 = ((cross > 0) - (cross < 0)) * ((dya > 0) == (dyb > 0) ? 1 : -1);
  if (c2 == 0) return 0;
  // The meeting's abscissa against the position's: N / (D W) against X / W.
  const int cp = CompareWide(ma.n, MulWide(int128{exactPoint.X}, ma.d));
  return OrderAtMeetingSign(cp, c2, false, false);
}

int TRatSweepComparator::CompareIntSegmentsBig(TIntPoint a1, TIntPoint a2, TIntPoint b1, TIntPoint b2) const {
  if (std::max(a1.x, a2.x) < std::min(b1.x, b2.x)) return -1;
  if (std::max(b1.x, b2.x) < std::min(a1.x, a2.x)) return 1;
  const TRational ma = DoubledAbscissa(a1, a2);
  const int c = Cmp(ma, DoubledAbscissa(b1, b2));
  if (c != 0) return c;
  const TRational sa = Rat(std::int64_t{a2.x} - a1.x, std::int64_t{a2.y} - a1.y);
  const TRational sb = Rat(std::int64_t{b2.x} - b1.x, std::int64_t{b2.y} - b1.y);
  const int ka = SlopeClass(sa), kb = SlopeClass(sb);
  if (ka == 2 || kb == 2) return DegenerateOrder(ka, kb);
  const int c2 = Cmp(sa, sb);
  if (c2 == 0) return 0;
  return OrderAtMeeting(ma, PositionAbscissa(true), c2, ka == 1, kb == 1);
}

int TRatSweepComparator::CompareSegments(std::int32_t ax, std::int32_t ay, std::int32_t adx, std::int32_t ady,
                                         std::int32_t bx, std::int32_t by, std::int32_t bdx, std::int32_t bdy) const {
  return CompareIntSegments({ax, ay}, {ax + adx, ay + ady}, {bx, by}, {bx + bdx, by + bdy});
}

int TRatSweepComparator::CompareRatSegments(const TRatSegment2& a, const TRatSegment2& b) const {
  const TRational xPa = a.P.XRational(), xQa = a.Q.XRational();
  const TRational xPb = b.P.XRational(), xQb = b.Q.XRational();
  if (Cmp(xPa, xPb) < 0 && Cmp(xPa, xQb) < 0 && Cmp(xQa, xPb) < 0 && Cmp(xQa, xQb) < 0) return -1;
  if (Cmp(xPb, xPa) < 0 && Cmp(xPb, xQa) < 0 && Cmp(xQb, xPa) < 0 && Cmp(xQb, xQa) < 0) return 1;
  const TRational ma = RatAbscissa(a);
  const int c = Cmp(ma, RatAbscissa(b));
  if (c != 0) return c;
  const TRational sa = Quot(Sub(xQa, xPa), Sub(a.Q.YRational(), a.P.YRational()));
  const TRational sb = Quot(Sub(xQb, xPb), Sub(b.Q.YRational(), b.P.YRational()));
  const int ka = SlopeClass(sa), kb = SlopeClass(sb);
  if (ka == 2 || kb == 2) return DegenerateOrder(ka, kb);
  const int c2 = Cmp(sa, sb);
  if (c2 == 0) return 0;
  return OrderAtMeeting(ma, PositionAbscissa(false), c2, ka == 1, kb == 1);
}

int TRatSweepComparator::CompareEdgeWithSegment(const TSegment2& edge, const TSegment2& key) const {
  TIntPoint p1, p2;
  const bool supported = key.Support(p1, p2);
  const std::int32_t u = edge.point.x;
  int128 n = 0, d = 1;
  if (supported && DoubledAbscissa128(p1, p2, n, d)) {
    // At an integer position or a row line the exact order of an integer support costs a few
    // 128-bit products: no filter first.
    if (u < p1.x && u < p2.x) return -1;
    if (p1.x < u && p2.x < u) return 1;
    const int128 l = (2 * int128{u} - 1) * d;
    if (l != n) return l < n ? -1 : 1;
    if (sideMode == kRowAbove) return p2.x < p1.x ? -1 : 1;
    return -1;
  }
  // At an exact position within the fixed-width bounds the exact order costs a few 192-bit
  // products: no filter first either.
  if (supported && FixedPosition()) return CompareEdgeWithIntSegment(u, p1, p2);
  // Clearly apart at the sweep line: no exact arithmetic needed (ties and near ties, where the
  // side mode and the segments' ends decide, go on to the exact forms).
  if (const int f = FilterEdgeWithSegment(edge, key); f != 0) return f;
  if (!supported) {
    return CompareEdgeWithRatSegment(edge, key.chain != nullptr ? ChainSegment(*key.chain, key.index) : TRatSegment2{});
  }
  return CompareEdgeWithIntSegment(u, p1, p2);
}

int TRatSweepComparator::CompareEdgeWithIntSegment(std::int32_t u, TIntPoint p1, TIntPoint p2) const {
  if (u < p1.x && u < p2.x) return -1;
  if (p1.x < u && p2.x < u) return 1;
  int r = 0;
  if (FixedPosition()) {
    // (2u - 1) / 2 against N / (D W): (2u - 1) D W against 2 N.
    const TFixedAbscissa m = FixedAbscissa(p1, p2);
    r = CompareWide(MulWide((2 * int128{u} - 1) * m.d, exactPoint.W), m.n + m.n);
  } else {
    r = Cmp(Rat(2 * std::int64_t{u} - 1), DoubledAbscissa(p1, p2));
  }
  if (r != 0) return r;
  if (sideMode == kRowAbove) return p2.x < p1.x ? -1 : 1;
  return -1;
}

int TRatSweepComparator::CompareEdgeWithIntSegmentBig(std::int32_t u, TIntPoint p1, TIntPoint p2) const {
  if (u < p1.x && u < p2.x) return -1;
  if (p1.x < u && p2.x < u) return 1;
  const int r = Cmp(Rat(2 * std::int64_t{u} - 1), DoubledAbscissa(p1, p2));
  if (r != 0) return r;
  if (sideMode == kRowAbove) return p2.x < p1.x ? -1 : 1;
  return -1;
}

int TRatSweepComparator::CompareEdgeWithRatSegment(const TSegment2& edge, const TRatSegment2& s) const {
  const std::int64_t u = edge.point.x;
  const TRational lo = Rat(2 * u - 1, 2), hi = Rat(2 * u + 1, 2);
  auto column = [&](const TRational& x) { return Cmp(x, lo) < 0 ? -1 : Cmp(x, hi) >= 0 ? 1 : 0; };
  const TRational xP = s.P.XRational(), xQ = s.Q.XRational();
  const int cp = column(xP), cq = column(xQ);
  if (cp == 1 && cq == 1) return -1;
  if (cp == -1 && cq == -1) return 1;
  const int r = Cmp(lo, RatAbscissa(s));
  if (r != 0) return r;
  if (sideMode == kRowAbove) return Sign(Sub(xQ, xP)) < 0 ? -1 : 1;
  return -1;
}

int TRatSweepComparator::Compare(const TSegment2& a, const TSegment2& b) const {
  if (a.IsEdge() && b.IsEdge()) return a.point.x < b.point.x ? -1 : a.point.x > b.point.x ? 1 : 0;
  if (a.IsEdge()) return CompareEdgeWithSegment(a, b);
  if (b.IsEdge()) return -CompareEdgeWithSegment(b, a);
  TIntPoint a1, a2, b1, b2;
  const bool ia = a.Support(a1, a2);
  const bool ib = b.Support(b1, b2);
  if (ia && ib) {
    // Integer supports at an integer position or a row line: their abscissae compared in 128
    // bits (|n| < 2^96, d < 2^32); a tie goes on to the exact form, which orders by slope.
    int128 na = 0, da = 1, nb = 0, db = 1;
    if (DoubledAbscissa128(a1, a2, na, da) && DoubledAbscissa128(b1, b2, nb, db)) {
      if (std::max(a1.x, a2.x) < std::min(b1.x, b2.x)) return -1;
      if (std::max(b1.x, b2.x) < std::min(a1.x, a2.x)) return 1;
      const int128 l = na * db, r = nb * da;
      if (l != r) return l < r ? -1 : 1;
      return CompareIntSegments(a1, a2, b1, b2);
    }
    if (FixedPosition()) return CompareIntSegments(a1, a2, b1, b2);
  }
  if (const int f = FilterSegments(a, b); f != 0) return f;
  if (!ia || !ib) {
    const TRatSegment2 sa = a.chain != nullptr ? ChainSegment(*a.chain, a.index) : TRatSegment2{};
    const TRatSegment2 sb = b.chain != nullptr ? ChainSegment(*b.chain, b.index) : TRatSegment2{};
    return CompareRatSegments(sa, sb);
  }
  return CompareIntSegments(a1, a2, b1, b2);
}

std::ostream& TRatSweepComparator::Print(std::ostream& os) const {
  os << (sideMode < 0 ? "Below " : sideMode > 0 ? "Above " : "Cross ");
  os << '[' << sideMode << ']';
  if (!hasPoint || integer) {
    os << '(' << (hasPoint ? intPoint.x : 0) << ',' << (hasPoint ? intPoint.y : 0) << ')';
  } else {
    const TRatPoint& p = RatPosition();
    os << p << " [" << TBigInt::DivideToDouble(p.X, p.W) << ", " << TBigInt::DivideToDouble(p.Y, p.W) << ']';
  }
  return os;
}

}  // namespace GeoMapper
