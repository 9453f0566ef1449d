// Helpers shared by the planar map tests: building boolean graphs of polygons and reading the
// regions back with exact areas.
#pragma once

#include "build/Graph.h"
#include "exact/Exact.h"

#include <ADT/BigInt.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pmtest {

using Ring = std::vector<ADT::TIntPoint>;
using Polygon = std::vector<Ring>;  // rings of one operand (winding rule applies)

inline void AddRings(GeoMapper::Input::TPath* path, const Polygon& p) {
  for (const Ring& r : p) {
    if (r.empty()) continue;
    path->MoveTo(r[0]);
    for (std::size_t i = 1; i < r.size(); ++i) path->LineTo(r[i]);
  }
}

// The map of two operands combined by one operation (fill index 1 where the result
// holds), each operand one path of the given winding rule.
struct TOperandsMap {
  GeoMapper::TExpressionFactory f;
  std::unique_ptr<GeoMapper::TGraph> g;
  explicit TOperandsMap(const Polygon& a, std::int32_t rule = 11)
      : TOperandsMap(a, Polygon{}, GeoMapper::TExpression::kOr, rule) {}
  TOperandsMap(const Polygon& a, const Polygon& b, std::int32_t op, std::int32_t rule = 11,
               const GeoMapper::TGraphOptions* options = nullptr) {
    GeoMapper::Input::TPath* pa = f.NewPath();
    pa->SetWindingRule(rule);
    AddRings(pa, a);
    GeoMapper::Input::TPath* pb = f.NewPath();
    pb->SetWindingRule(rule);
    AddRings(pb, b);
    g = std::make_unique<GeoMapper::TGraph>(f.Make(op, f.Leaf(pa), f.Leaf(pb)), options);
  }
  // The map in use: the integer map, or the exact map when the options keep it.
  const GeoMapper::TIntGraph& Int() const { return *g->Map(); }
  // The region the point locator finds at p.
  GeoMapper::Query::TRegion At(const ADT::TIntPoint& p) const {
    return GeoMapper::Query::TPointLocator(Int()).Locate(p);
  }
};

// Options of a build that keeps the exact map (no rounding onto the grid).
inline const GeoMapper::TGraphOptions* ExactMap() {
  static const GeoMapper::TGraphOptions o = [] {
    GeoMapper::TGraphOptions x;
    x.keepRational = true;
    x.mode = 0;
    return x;
  }();
  return &o;
}

struct TRegion {
  std::vector<std::vector<GeoMapper::TExactPoint>> contours;
  std::int32_t fill = -1;
  std::vector<const GeoMapper::TElementAttribute*> elements;
};

// Collects every region with its exact contours.
class TCollector : public GeoMapper::TContourOutputInterface {
 public:
  std::vector<TRegion> regions;
  void NewRegion(bool /*universe*/) override { regions.emplace_back(); }
  void NewFill(std::int32_t f) override { regions.back().fill = f; }
  void FillElement(const GeoMapper::TElementAttribute* a) override { regions.back().elements.push_back(a); }
  void MoveToPoint(const GeoMapper::TExactPoint& p) override { regions.back().contours.push_back({p}); }
  void LineToPoint(const GeoMapper::TExactPoint& p) override { regions.back().contours.back().push_back(p); }
  void MoveTo(std::int32_t, std::int32_t) override {}
  void LineTo(std::int32_t, std::int32_t) override {}
  // The walk's last line comes back to the first vertex: the ring keeps each vertex once.
  void Close() override {
    auto& k = regions.back().contours.back();
    if (k.size() > 1 && k.back() == k.front()) k.pop_back();
  }
};

// Corners of a collected ring of integer vertices: the vertices where the boundary turns (a
// vertex on a straight run is none).
inline std::size_t ContourCorners(const std::vector<GeoMapper::TExactPoint>& k) {
  std::size_t n = 0;
  const std::size_t m = k.size();
  for (std::size_t i = 0; i < m; ++i) {
    const ADT::TIntPoint a = k[(i + m - 1) % m].ToIntPoint(), b = k[i].ToIntPoint(), c = k[(i + 1) % m].ToIntPoint();
    const __int128 cross =
        static_cast<__int128>(b.x - static_cast<std::int64_t>(a.x)) * (c.y - static_cast<std::int64_t>(b.y)) -
        static_cast<__int128>(b.y - static_cast<std::int64_t>(a.y)) * (c.x - static_cast<std::int64_t>(b.x));
    if (cross != 0) ++n;
  }
  return n;
}

// Exact area of a region: outer contour counter-clockwise, holes clockwise, so the sum of the
// signed areas of all its contours.
inline ADT::TRational RegionArea(const TRegion& r) {
  ADT::TRational sum(ADT::TBigInt(0), ADT::TBigInt(1));
  for (const auto& c : r.contours) {
    const GeoMapper::TExactArea a = GeoMapper::TwiceSignedArea(c.data(), c.size());
    sum = ADT::TRational::Add(sum, ADT::TRational(a.numerator, a.denominator));
  }
  return ADT::TRational::Multiply(sum, ADT::TRational(ADT::TBigInt(1), ADT::TBigInt(2)));
}

// Operation codes of TExpression; area of the regions where the expression of a and b holds.
inline ADT::TRational BooleanArea(const Polygon& a, const Polygon& b, std::int32_t op, std::int32_t rule = 11,
                                  std::int32_t* regionCount = nullptr) {
  GeoMapper::TExpressionFactory f;
  GeoMapper::Input::TPath* pa = f.NewPath();
  pa->SetWindingRule(rule);
  AddRings(pa, a);
  GeoMapper::Input::TPath* pb = f.NewPath();
  pb->SetWindingRule(rule);
  AddRings(pb, b);
  const GeoMapper::TExpression* e = f.Make(op, f.Leaf(pa), f.Leaf(pb));
  GeoMapper::TGraph g(e, ExactMap());
  TCollector c;
  g.Output(c);
  ADT::TRational sum(ADT::TBigInt(0), ADT::TBigInt(1));
  std::int32_t n = 0;
  for (const TRegion& r : c.regions) {
    if (r.fill != 1) continue;
    ++n;
    sum = ADT::TRational::Add(sum, RegionArea(r));
  }
  if (regionCount != nullptr) *regionCount = n;
  sum.Reduce();
  return sum;
}

inline std::string Text(const ADT::TRational& r) {
  ADT::TRational q = r;
  q.Reduce();
  ADT::TBigInt n = q.Numerator(), d = q.Denominator();
  if (d.Signum() < 0) {
    n = n.Negate();
    d = d.Negate();
  }
  std::string s;
  {
    std::ostringstream os;
    os << n;
    if (!(d.IsExactlyOne())) os << "/" << d;
    s = os.str();
  }
  return s;
}

}  // namespace pmtest
