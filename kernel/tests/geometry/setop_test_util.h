// Helpers of the set-operation tests: feeding paths (lines and cubics) to the curve engine and
// collecting what it emits, and exact areas of closed paths with cubic segments.
#pragma once

#include <cmath>
#include <vector>

#include "geometry/setop.h"

namespace setoptest {

struct Pt {
  double x, y;
};
using Path = std::vector<Pt>;  // a closed polygon

struct OutPt {
  double x, y;
  int cls;
};
// A segment ending at points[i] (i >= 1): a line, or a cubic with its two controls.
struct OutSeg {
  bool cubic = false;
  Pt c1{}, c2{};
};
struct Contour {
  std::vector<OutPt> points;            // the first point, then each segment's end (the closing one too)
  std::vector<OutSeg> segs;             // parallel to points (segs[0] unused)
  std::vector<std::vector<Pt>> cubics;  // input only: whole cubic segments (start, c1, c2, end)
  int cubicCount = 0;
  int begins = 0, closed = -1;
};

inline std::vector<Contour>* gCollect = nullptr;

inline void OnBeginContour() { gCollect->emplace_back(); }
inline void OnEndContour(int closed) { gCollect->back().closed = closed; }
inline void OnPoint(double x, double y, int cls) {
  Contour& c = gCollect->back();
  c.points.push_back(OutPt{x, y, cls});
  c.segs.push_back(OutSeg{});
}
inline void OnCubic(double c1x, double c1y, double c2x, double c2y, double x, double y, int cls) {
  Contour& c = gCollect->back();
  c.points.push_back(OutPt{x, y, cls});
  c.segs.push_back(OutSeg{true, Pt{c1x, c1y}, Pt{c2x, c2y}});
  ++c.cubicCount;
}

inline void RegisterCollector() {
  SETOP_set_output(nullptr, nullptr, nullptr, nullptr, OnBeginContour, OnEndContour, OnPoint, OnCubic);
}

// Polygons, every point marked.
inline std::vector<Contour> RunEngine(int rule, const std::vector<Path>& paths) {
  std::vector<Contour> out;
  gCollect = &out;
  RegisterCollector();
  SETOP_start(rule);
  SETOP_operand(0);
  for (const Path& p : paths) {
    SETOP_contour(0);
    for (const Pt& q : p) SETOP_point(q.x, q.y, 1);
    SETOP_end_contour(1);
  }
  SETOP_process();
  gCollect = nullptr;
  return out;
}

// Contours given as `cubics`: each segment its start and end (a line) or start, two controls and
// end (a cubic); every segment end marked.
inline std::vector<Contour> RunEngineCubics(int rule, const std::vector<Contour>& in) {
  std::vector<Contour> out;
  gCollect = &out;
  RegisterCollector();
  SETOP_start(rule);
  SETOP_operand(0);
  for (const Contour& c : in) {
    SETOP_contour(0);
    bool first = true;
    for (const auto& s : c.cubics) {
      if (first) SETOP_point(s[0].x, s[0].y, 1);
      first = false;
      if (s.size() == 2)
        SETOP_point(s[1].x, s[1].y, 1);
      else
        SETOP_curve(s[1].x, s[1].y, s[2].x, s[2].y, s[3].x, s[3].y, 1);
    }
    SETOP_end_contour(1);
  }
  SETOP_process();
  gCollect = nullptr;
  return out;
}

// Exact signed area of the closed path (Gauss-Legendre with four nodes integrates the degree-5
// polynomial of a cubic's x dy - y dx exactly).
inline double SegmentArea(Pt a, Pt c1, Pt c2, Pt b, bool cubic) {
  if (!cubic) return (a.x * b.y - b.x * a.y) / 2;
  static const double nodes[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563, 0.8611363115940526};
  static const double weights[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461, 0.3478548451374538};
  double s = 0;
  for (int k = 0; k < 4; ++k) {
    const double t = (nodes[k] + 1) / 2, u = 1 - t;
    const double x = u * u * u * a.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * b.x;
    const double y = u * u * u * a.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * b.y;
    const double dx = 3 * (u * u * (c1.x - a.x) + 2 * u * t * (c2.x - c1.x) + t * t * (b.x - c2.x));
    const double dy = 3 * (u * u * (c1.y - a.y) + 2 * u * t * (c2.y - c1.y) + t * t * (b.y - c2.y));
    s += weights[k] * (x * dy - y * dx) / 2;
  }
  return s / 2;
}

// The area of an emitted contour (its segments as emitted, closing at the first point).
inline double SignedArea(const Contour& c) {
  double a = 0;
  const std::size_t n = c.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const OutPt& p = c.points[i];
    const OutPt& q = c.points[(i + 1) % n];
    const bool cubic = i + 1 < n && c.segs[i + 1].cubic;
    a += cubic ? SegmentArea({p.x, p.y}, c.segs[i + 1].c1, c.segs[i + 1].c2, {q.x, q.y}, true)
               : SegmentArea({p.x, p.y}, {}, {}, {q.x, q.y}, false);
  }
  return a;
}

// The area of an input contour given as `cubics`.
inline double InputArea(const Contour& c) {
  double a = 0;
  for (const auto& s : c.cubics)
    a += s.size() == 2 ? SegmentArea(s[0], {}, {}, s[1], false) : SegmentArea(s[0], s[1], s[2], s[3], true);
  return a;
}

}  // namespace setoptest
