#include "thin/NeckSearch.h"

#include "exact/Rational.h"
#include "graph/RegionWalk.h"
#include "thin/Measures.h"
#include "thin/Straight.h"

#include <ADT/Segment.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace GeoMapper {

namespace {

using ADT::TBigInt;
using ADT::TRational;

constexpr std::int64_t kIntegerLimit = 268435454;

int Sign(const TBigInt& v) { return v.Signum(); }

// A wedge line through V: its direction as big integers and, in integer mode, as machine
// integers too.
struct TLine {
  TBigInt dx, dy;
  std::int64_t idx = 0, idy = 0;
};

class TWedge {
 public:
  TWedge(const TVertexValue& v, const TBigInt& a1, const TBigInt& b1, const TBigInt& a2, const TBigInt& b2,
         bool integer)
      : fInteger(integer), fV(v.ToRatPoint()) {
    if (fV.W.Signum() < 0) fV = ADT::TRatPoint(TBigInt() - fV.X, TBigInt() - fV.Y, TBigInt() - fV.W);
    P = Make(b1, TBigInt() - a1);
    Q = Make(TBigInt() - b2, a2);
    R = Make(TBigInt() - b1, a1);
    if (fInteger) {
      fVx = v.ip.x;
      fVy = v.ip.y;
    }
  }

  TLine P, Q, R;

  // side_L(p): the sign of dy (p.x - V.x) - dx (p.y - V.y).
  int Side(const TLine& l, const TVertexValue& p) const {
    if (fInteger && p.isInteger) {
      const std::int64_t s = l.idy * (std::int64_t{p.ip.x} - fVx) - l.idx * (std::int64_t{p.ip.y} - fVy);
      return (s > 0) - (s < 0);
    }
    return Side(l, p.ToRatPoint());
  }
  int Side(const TLine& l, const ADT::TRatPoint& p) const {
    // With V = (X0 / W0) and p = (X / W): dy (X W0 - X0 W) - dx (Y W0 - Y0 W), times the signs
    // of W and W0 (W0 > 0 here).
    const TBigInt ex = TBigInt::Multiply(p.X, fV.W) - TBigInt::Multiply(fV.X, p.W);
    const TBigInt ey = TBigInt::Multiply(p.Y, fV.W) - TBigInt::Multiply(fV.Y, p.W);
    const int s = Sign(TBigInt::Multiply(l.dy, ex) - TBigInt::Multiply(l.dx, ey));
    return p.W.Signum() < 0 ? -s : s;
  }
  // Where the segment at g meets the line (1: in one point of the closed segment, t written).
  int Cross(const TChainPosition& g, const TLine& l, TRational& t) const {
    if (fInteger) {
      ADT::TIntSegment line;
      line.x = static_cast<std::int32_t>(fVx);
      line.y = static_cast<std::int32_t>(fVy);
      line.dx = static_cast<std::int32_t>(l.idx);
      line.dy = static_cast<std::int32_t>(l.idy);
      return g.CrossParameter(line, t);
    }
    const ADT::TRatPoint q(fV.X + TBigInt::Multiply(l.dx, fV.W), fV.Y + TBigInt::Multiply(l.dy, fV.W), fV.W);
    return g.CrossParameter(fV, q, t);
  }
  const ADT::TRatPoint& V() const { return fV; }

 private:
  TLine Make(const TBigInt& dx, const TBigInt& dy) const {
    TLine l;
    l.dx = dx;
    l.dy = dy;
    if (fInteger) {
      l.idx = static_cast<std::int64_t>(dx.ToDouble());
      l.idy = static_cast<std::int64_t>(dy.ToDouble());
    }
    return l;
  }

  bool fInteger;
  ADT::TRatPoint fV;
  std::int64_t fVx = 0, fVy = 0;
};

bool Fits(const TBigInt& v) {
  return TBigInt::CompareMagnitude(v, TBigInt(static_cast<std::int32_t>(kIntegerLimit))) <= 0;
}

bool SamePoint(const ADT::TRatPoint& a, const ADT::TRatPoint& b) { return CompareYX(a, b) == 0; }

bool SameVertex(const TVertexValue& a, const TVertexValue& b) {
  if (a.isInteger && b.isInteger) return a.ip == b.ip;
  return SamePoint(a.ToRatPoint(), b.ToRatPoint());
}

// Sign of x - b and of y - b for a vertex, exactly.
int CompareX(const TVertexValue& p, std::int64_t b) {
  if (p.isInteger) return (p.ip.x > b) - (p.ip.x < b);
  const int s = Sign(p.rp.X - TBigInt::Multiply(TBigInt::FromInt64(b), p.rp.W));
  return p.rp.W.Signum() < 0 ? -s : s;
}
int CompareY(const TVertexValue& p, std::int64_t b) {
  if (p.isInteger) return (p.ip.y > b) - (p.ip.y < b);
  const int s = Sign(p.rp.Y - TBigInt::Multiply(TBigInt::FromInt64(b), p.rp.W));
  return p.rp.W.Signum() < 0 ? -s : s;
}

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

const TRatGraph* OwnerOf(const TRatContour* c) { return TRatContour::OwnerGraph(c); }

// The rejected-pair state of one search: whether any pair names V (then every candidate must
// be joined to V straight through the region) and whether the pairs are still looked at.
struct TPairCheck {
  const std::vector<TNeck>& rejected;
  const TRatContour* region;
  const ADT::TRatPoint& v;
  bool checking = true;

  // False when the candidate x is refused.
  bool Admits(const ADT::TRatPoint& x) {
    if (!checking) return true;
    bool vHasPair = false;
    for (const TNeck& r : rejected) {
      const bool va = SamePoint(r.a, v), vb = SamePoint(r.b, v);
      if ((va && SamePoint(r.b, x)) || (vb && SamePoint(r.a, x))) return false;
      vHasPair = vHasPair || va || vb;
    }
    if (!vHasPair) {
      checking = false;
      return true;
    }
    return CanConnectStraight(region, v, x);
  }
};

}  // namespace

bool WedgeIsInteger(const TVertexValue& v, const TBigInt& a1, const TBigInt& b1, const TBigInt& a2, const TBigInt& b2) {
  return v.isInteger && std::llabs(v.ip.x) <= kIntegerLimit && std::llabs(v.ip.y) <= kIntegerLimit && Fits(a1) &&
         Fits(b1) && Fits(a2) && Fits(b2);
}

bool NearestInWedge(const TRatContour* region, const TVertexValue& v, const TBigInt& a1, const TBigInt& b1,
                    const TBigInt& a2, const TBigInt& b2, std::int64_t c, const TRational& bound, TWedgeHit& out,
                    int mode, const std::vector<TNeck>& rejected, bool integerOnly) {
  if (region == nullptr || c < 0) return false;
  const TWedge wedge(v, a1, b1, a2, b2, WedgeIsInteger(v, a1, b1, a2, b2));
  const ADT::TRatPoint vp = wedge.V();
  const TVertexRef vref = v.Ref();
  const ADT::TIntPoint centre = v.isInteger ? v.ip : vp.RoundToIntPoint();
  const std::int64_t x0 = std::int64_t{centre.x} - c, x1 = std::int64_t{centre.x} + c;
  const std::int64_t y0 = std::int64_t{centre.y} - c, y1 = std::int64_t{centre.y} + c;

  TRational best = bound;
  bool found = false;
  TChainPosition bestPosition;
  ADT::TRatPoint bestPoint;
  bool bestInterior = false;
  TPairCheck pairs{rejected, region, vp};

  // Whether a candidate at squared distance d and point x may replace the best so far: nearer,
  // or as near and either another point or the same point reached by a corner that faces V
  // (two of the turns x -> V -> Hb, x -> Hb -> H, x -> H -> V positive, Hb the best segment's
  // head and H this segment's).
  auto beats = [&](const TRational& d, const ADT::TRatPoint& x, const ADT::TRatPoint& head) {
    const int cmp = TRational::Compare(d, best);
    if (cmp > 0) return false;
    if (cmp == 0 && found && SamePoint(x, bestPoint)) {
      TVertexValue hb;
      if (!bestPosition.HeadVertex(&hb)) return false;
      const ADT::TRatPoint hbp = hb.ToRatPoint();
      const int turns =
          (Orient(x, vp, hbp) > 0 ? 1 : 0) + (Orient(x, hbp, head) > 0 ? 1 : 0) + (Orient(x, head, vp) > 0 ? 1 : 0);
      return turns >= 2;
    }
    return true;
  };

  auto visit = [&](const TChainPosition& g, const TVertexValue& t, const TVertexValue& h) {
    const int pt = wedge.Side(wedge.P, t), ph = wedge.Side(wedge.P, h);
    const int qt = wedge.Side(wedge.Q, t), qh = wedge.Side(wedge.Q, h);
    if ((pt >= 1 && ph >= 1) || (qt >= 1 && qh >= 1) || SameVertex(t, v) || SameVertex(h, v)) return;
    const ADT::TRatPoint tp = t.ToRatPoint(), hp = h.ToRatPoint();
    // The segment's tail as a candidate.
    if (pt < 1 && qt < 1) {
      const TRational d = Rational::SquaredDistance(vref, t.Ref());
      if (beats(d, tp, hp) && pairs.Admits(tp)) {
        best = d;
        bestPosition = g;
        bestPoint = tp;
        bestInterior = false;
        found = true;
      }
    }
    // A point strictly inside the segment: V's foot on it, moved onto the wedge's edge when it
    // lies outside; only for a segment that V lies strictly left of (the region's side).
    if (g.SideOf(vref) >= 0) return;
    const ADT::TRatSegment seg(tp, hp);
    TRational par;
    seg.ProjectionParameter(vp, par);
    ADT::TRatPoint f;
    seg.PointAt(par, f);
    auto inside = [&](const ADT::TRatPoint& x) { return wedge.Side(wedge.P, x) <= 0 && wedge.Side(wedge.Q, x) <= 0; };
    if (!inside(f)) {
      // The foot lies outside the wedge: the nearest point of the segment's part inside it is
      // where the segment crosses the wedge's edge (the line of P and R, or Q), the nearer one
      // when it crosses both inside the wedge; the ends are the vertex candidates' business.
      const bool beyondP = wedge.Side(wedge.P, f) > 0;
      TRational tr, tq;
      ADT::TRatPoint fr, fq;
      const bool hasR = beyondP && wedge.Cross(g, wedge.R, tr) == 1 && (seg.PointAt(tr, fr), inside(fr));
      const bool hasQ = wedge.Cross(g, wedge.Q, tq) == 1 && (seg.PointAt(tq, fq), inside(fq));
      if (!hasR && !hasQ) return;
      bool takeR = hasR;
      if (hasR && hasQ) {
        TVertexRef rr, rq;
        rr.rp = &fr;
        rq.rp = &fq;
        takeR = TRational::Compare(Rational::SquaredDistance(vref, rr), Rational::SquaredDistance(vref, rq)) <= 0;
      }
      par = takeR ? tr : tq;
      f = takeR ? fr : fq;
    }
    if (par.Signum() <= 0 || TRational::Compare(par, TRational(TBigInt(1), TBigInt(1))) >= 0) return;
    f.Reduce();
    // The point becomes a vertex of the map when the region is cut there.
    TExactPoint fe;
    try {
      fe = ToExact(f);
    } catch (const Input::TRangeException&) {
      return;
    }
    if (integerOnly && !fe.IsInteger()) return;
    TVertexRef fref;
    fref.rp = &f;
    const TRational d = Rational::SquaredDistance(vref, fref);
    if (!beats(d, f, hp) || !pairs.Admits(f)) return;
    best = d;
    bestPosition = g;
    bestPoint = f;
    bestInterior = true;
    found = true;
  };

  TRegionBoundaryWalk walk;
  if (mode == 0 && OwnerOf(region) != nullptr) {
    ADT::TIntBox box;
    box.xmin = Clamp32(x0);
    box.xmax = Clamp32(x1);
    box.ymin = Clamp32(y0);
    box.ymax = Clamp32(y1);
    walk.StartBox(region, box);
  } else {
    // A contour tree without its graph has no box tree to ask: its contours are walked instead.
    walk.StartContours(region, true);
  }
  const TRatCutChain* chain = nullptr;
  int side = 0;
  while (walk.Step(chain, side)) {
    TChainVertexCursor cursor;
    cursor.InitWindow(chain, side == 1, Clamp32(y0), Clamp32(y1), true, true);
    TVertexValue a, b;
    std::int32_t ia = 0, ib = 0;
    if (!cursor.Next(&a, &ia)) continue;
    while (cursor.Next(&b, &ib)) {
      const bool below = CompareY(a, y0) < 0 && CompareY(b, y0) < 0;
      const bool above = CompareY(a, y1) > 0 && CompareY(b, y1) > 0;
      const bool left = CompareX(a, x0) < 0 && CompareX(b, x0) < 0;
      const bool right = CompareX(a, x1) > 0 && CompareX(b, x1) > 0;
      if (!below && !above && !left && !right) {
        const TChainPosition g(chain, std::min(ia, ib), static_cast<std::uint8_t>(side));
        visit(g, a, b);
      }
      a = b;
      ia = ib;
    }
  }
  walk.EndQuery();
  if (!found) return false;
  out.position = bestPosition;
  out.interior = bestInterior;
  out.point = bestInterior ? bestPoint : ADT::TRatPoint();
  out.squared = best.ToDouble();
  return true;
}

bool FindNeck(const TRatContour* region, double u, TNeckPositions& out, int mode, const std::vector<TNeck>& rejected,
              bool integerOnly) {
  if (region == nullptr || !(u > 0) || !std::isfinite(u * u)) return false;
  const std::int64_t c = static_cast<std::int64_t>(std::min(std::trunc(u), 4294967296.0)) + 2;
  // The bound ceil(u^2) + 1 in big integers: a tolerance whose square passes 2^31 keeps it.
  const TRational bound(TBigInt::Add(TBigInt::FromDouble(std::ceil(u * u)), TBigInt(1)), TBigInt(1));
  std::vector<TChainPosition> segments;
  ForEachRegionSide(region, [&](TRatCutChain* chain, int s) {
    const int first = FirstVertex(*chain), last = LastVertex(*chain);
    if (s == 1) {
      for (int j = first; j < last; ++j) segments.emplace_back(chain, j, 1);
    } else {
      for (int j = last - 1; j >= first; --j) segments.emplace_back(chain, j, 0);
    }
  });
  for (const TChainPosition& h : segments) {
    TVertexValue a, va, v, bh;
    TChainPosition hp;
    if (!h.Previous(&a, &va, &hp) || hp == h) continue;
    if (!h.TailVertex(&v) || !h.HeadVertex(&bh)) continue;
    const ADT::TRatPoint vp = v.ToRatPoint();
    // A reflex corner: the boundary turns clockwise at V.
    if (Orient(a.ToRatPoint(), vp, bh.ToRatPoint()) >= 0) continue;
    TBigInt a1, b1, a2, b2;
    if (!hp.Direction(a1, b1) || !h.Direction(a2, b2)) continue;
    TWedgeHit hit;
    if (!NearestInWedge(region, v, a1, b1, a2, b2, c, bound, hit, mode, rejected, integerOnly)) continue;
    if (hit.squared > u * u + 0.01) continue;
    TVertexValue tail;
    if (!hit.position.TailVertex(&tail)) continue;
    const ADT::TRatPoint second = hit.interior ? hit.point : tail.ToRatPoint();
    const TRatContour* ch = h.chain->Contour(h.direction);
    const TRatContour* cg = hit.position.chain->Contour(hit.position.direction);
    if (mode != 1 && ch == cg) {
      // Both paths long: a true neck; both short: the whole boundary is short; one of each: a
      // notch.
      TExactPoint x2;
      try {
        x2 = ToExact(second);
      } catch (const Input::TRangeException&) {
        continue;
      }
      if (!HasLongPathsBothWays(h, nullptr, hit.position, hit.interior ? &x2 : nullptr, std::sqrt(hit.squared), mode))
        continue;
    }
    out.first = h;
    out.firstPoint = vp;
    out.second = hit.position;
    out.secondInterior = hit.interior;
    out.secondPoint = second;
    return true;
  }
  return false;
}

}  // namespace GeoMapper
