// Test helper: collects the contours an engine emits, with curves flattened finely, and
// measures them.
#pragma once

#include <cmath>
#include <vector>

#include "ADT/BezierAnalysis.h"
#include "ADT/ContourEngine.h"

namespace adt_test {

// Records a stream of contour calls so that tests can check points, call counts and areas. A move
// opens a new record, and later calls go to the newest one, even after it has ended. The area
// functions then read the stored points, so a curve counts through its flattened samples.
struct TContour {
  std::vector<ADT::TDoublePoint> points;  // curves flattened
  bool closed = false;
  int lines = 0;
  int curves = 0;
  int tangents = 0;
};

class TOutlineCollector : public ADT::TDoubleContourEngine {
 public:
  TOutlineCollector() : ADT::TDoubleContourEngine(1.0) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  using ADT::TDoubleContourEngine::TangentTo;

  void MoveTo(double x, double y) override {
    contours.emplace_back();
    contours.back().points.push_back({x, y});
    ++moves;
  }
  void LineTo(double x, double y) override {
    Current().points.push_back({x, y});
    ++Current().lines;
  }
  void TangentTo(double x, double y) override {
    ++Current().tangents;
    lastTangent = {x, y};
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    // Copied by value, because the appends below may reallocate the vector.
    ADT::TDoublePoint p = Current().points.back();
    TBezierCurve c = LWQ_BezierInit({p.x, p.y}, {x1, y1}, {x2, y2}, {x3, y3}, 1e-4);
    curves.push_back(c);
    // Starts at 1 because the curve's start is already stored; each curve adds 64 points but
    // raises only the curve count.
    for (int i = 1; i <= 64; ++i) {
      LWQ_TPoint q = LWQ_BezierPoint(&c, i / 64.0);
      Current().points.push_back({q.x, q.y});
    }
    // Replaces the evaluated end with the exact one, so rounding does not carry into the next
    // segment.
    Current().points.back() = {x3, y3};
    ++Current().curves;
  }
  void EndOpen() override {
    Current().closed = false;
    ++ends;
  }
  void EndClose() override {
    Current().closed = true;
    ++ends;
  }

  TContour& Current() {
    if (contours.empty()) contours.emplace_back();  // a stream error shows as an extra contour
    return contours.back();
  }

  std::vector<TContour> contours;
  std::vector<TBezierCurve> curves;
  ADT::TDoublePoint lastTangent;
  int moves = 0;
  int ends = 0;
};

// Signed shoelace area (positive counter-clockwise, y up), treating the contour as closed.
inline double SignedArea(const TContour& c) {
  double a = 0;
  const auto& p = c.points;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto& u = p[i];
    // The modulo joins the last point to the first; a repeated closing point adds zero, and an
    // empty contour gives 0.
    const auto& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

// Opposite orientations cancel: areas 144 and -63 give 81.
inline double TotalSignedArea(const std::vector<TContour>& cs) {
  double a = 0;
  for (const auto& c : cs) a += SignedArea(c);
  return a;
}

}  // namespace adt_test
