/*
 * Supplies the geometry and lookups behind the edit records: the region on a chain side, the
 * filling of a point indicator, its vertex, and the exact centroid. Indicators hold a chain and a
 * side rather than coordinates, so Point reads the vertex from the chain on each call.
 */
#include "edit/EditRecords.h"

#include "graph/Positions.h"
#include "thin/Measures.h"

namespace GeoMapper {

TRatContour* RegionOfSide(const TRatCutChain* chain, int side) {
  if (chain == nullptr) return nullptr;
  TRatContour* c = chain->Contour(side);
  if (c == nullptr) return nullptr;
  return c->IsOuter() ? c : c->parent;
}

void TRatPointIndicator::InitFromSide(TRatCutChain* c, int s) {
  const TChainSideRef next = c->NextOf(s);
  InitWithFills(c, s, c->Fill(1 - s), next.chain != nullptr ? next.chain->Fill(1 - next.side) : nullptr);
}

void TRatPointIndicator::InitWithFills(TRatCutChain* c, int s, const TFill* before, const TFill* after) {
  chain = c;
  side = static_cast<std::uint8_t>(s);
  matched = 0;
  ownFill = c->Fill(s);
  fillBefore = before;
  fillAfter = after;
}

bool TRatPointIndicator::Point(ADT::TRatPoint& out) const {
  TExactPoint p;
  if (chain == nullptr || !HeadVertexOf(*chain, side, p)) return false;
  out = p.ToRatPoint();
  return true;
}

// Sums the cross product m of each edge, which gives twice the signed area in a, and m times the
// sum of the edge's end coordinates in sx and sy; the centroid is sx / 3a, sy / 3a. For the unit
// square a is 2 and both sums are 3, so the result is 3 / 6 on each axis.
bool Centroid(const TRatContour* region, ADT::TRatPoint& out, bool snap) {
  using ADT::TBigInt;
  using ADT::TRational;
  TRational a, sx, sy;
  std::vector<TExactPoint> v;
  ForEachRegionSide(region, [&](TRatCutChain* c, int s) {
    SideVertices(*c, s, v);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
      const ADT::TRatPoint p = v[i].ToRatPoint();
      const ADT::TRatPoint q = v[i + 1].ToRatPoint();
      const TBigInt w = p.W * q.W;
      const TRational m(p.X * q.Y - p.Y * q.X, w);
      a = TRational::Add(a, m);
      sx = TRational::Add(sx, TRational::Multiply(m, TRational(p.X * q.W + q.X * p.W, w)));
      sy = TRational::Add(sy, TRational::Multiply(m, TRational(p.Y * q.W + q.Y * p.W, w)));
    }
  });
  // Sound behaviour: a region of zero area has no centroid (the snap would divide by zero).
  if (a.Signum() == 0) return false;
  TRational t;
  TRational::MultiplyByInt(t, a, TBigInt(3));
  TBigInt x, y, w;
  // With equal denominators they cancel and the numerators suffice. Otherwise all three values are
  // brought to one common denominator, which then drops out.
  if (TBigInt::Identical(sx.Denominator(), sy.Denominator()) && TBigInt::Identical(sx.Denominator(), t.Denominator())) {
    x = sx.Numerator();
    y = sy.Numerator();
    w = t.Numerator();
  } else {
    x = sx.Numerator() * sy.Denominator() * t.Denominator();
    y = sy.Numerator() * sx.Denominator() * t.Denominator();
    w = t.Numerator() * sx.Denominator() * sy.Denominator();
  }
  if (w.Length() > 1) {
    const TBigInt g = TBigInt::Gcd3(x, y, w);
    if (!g.IsZero() && !g.IsExactlyOne()) {
      x = TBigInt::Divide(x, g);
      y = TBigInt::Divide(y, g);
      w = TBigInt::Divide(w, g);
    }
  }
  // The fraction is scaled to thousandths: X = 1001 with W = 3000 gives 333.67, stored as 334 over
  // 1000. The result is then no longer the exact centroid.
  if (snap && (w.Signum() < 0 || TBigInt::Compare(w, TBigInt(1000)) > 0)) {
    x = TRational(x * TBigInt(1000), w).Round();
    y = TRational(y * TBigInt(1000), w).Round();
    w = TBigInt(1000);
  }
  out.X = x;
  out.Y = y;
  out.W = w;
  return true;
}

}  // namespace GeoMapper
