// Least-squares fit of piecewise cubic Bezier curves to sampled points: chord-length
// parameters, Newton refinement of the parameters, and splitting at the worst point until
// every point lies within the tolerance. Segments join with a common tangent except at corners.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "reuse/reuse_list.h"

namespace {

struct V2 {
  double x, y;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
double dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
double len(V2 a) { return std::sqrt(dot(a, a)); }
// A zero vector has no direction and gets {1, 0}, so no division by zero spreads through the fit.
// This occurs when the neighbours of a split point coincide.
V2 unit(V2 a) {
  double l = len(a);
  return l > 0 ? a * (1.0 / l) : V2{1, 0};
}

using Cubic = V2[4];

// De Casteljau's scheme: neighbouring points are blended until one is left. tmp limits degree to
// 3; reparameterise also calls it with 2 and 1 for the derivative curves.
V2 eval(const V2* c, int degree, double t) {
  V2 tmp[4];
  for (int i = 0; i <= degree; ++i) tmp[i] = c[i];
  for (int i = 1; i <= degree; ++i)
    for (int j = 0; j <= degree - i; ++j) tmp[j] = tmp[j] * (1 - t) + tmp[j + 1] * t;
  return tmp[0];
}

double B0(double u) { return (1 - u) * (1 - u) * (1 - u); }
double B1(double u) { return 3 * u * (1 - u) * (1 - u); }
double B2(double u) { return 3 * u * u * (1 - u); }
double B3(double u) { return u * u * u; }

constexpr int kMaxDepth = 64;  // recursion bound of the splitting (one level per split)

// Keeps references to the points and the output list, so both must outlive it.
class Fitter {
 public:
  Fitter(const std::vector<V2>& p, double tol, std::vector<POLY_BEZIER_SEGMENT>& out)
      : p_(p), tol_(tol), out_(out) {}

  // t1 and t2 are unit tangents that both point into the run, t2 therefore backwards from the last
  // point. The left part is fitted before the right, which keeps the segments in order along the
  // curve.
  void fit(int first, int last, V2 t1, V2 t2, int depth) {
    int n = last - first + 1;
    // Two points leave nothing to fit, so the handles get a third of the chord. The same happens
    // at the depth bound, where the tolerance is no longer tested.
    if (n == 2 || depth >= kMaxDepth) {
      double d = len(p_[last] - p_[first]) / 3.0;
      Cubic c = {p_[first], p_[first] + t1 * d, p_[last] + t2 * d, p_[last]};
      emit(c);
      return;
    }
    std::vector<double> u = chord(first, last);
    Cubic c;
    generate(first, last, u, t1, t2, c);
    int split = 0;
    double err = max_error(first, last, c, u, split);
    if (err < tol_) {
      emit(c);
      return;
    }
    // Refinement is tried only when the error is near enough: with a tolerance of 0.5, an error of
    // 1.8 gets up to four rounds, while 2.0 splits at once.
    if (err < tol_ * 4) {
      for (int it = 0; it < 4; ++it) {
        reparameterise(first, last, u, c);
        generate(first, last, u, t1, t2, c);
        err = max_error(first, last, c, u, split);
        if (err < tol_) {
          emit(c);
          return;
        }
      }
    }
    // At least three points remain here, so the two limits put split strictly inside. Both halves
    // then have two points or more, and split - 1 and split + 1 are valid.
    if (split <= first) split = first + 1;
    if (split >= last) split = last - 1;
    // Points backwards, which is into the left part; its negation points into the right part.
    // Sharing it is what makes the two curves join smoothly.
    V2 tc = unit(p_[split - 1] - p_[split + 1]);
    fit(first, split, t1, tc, depth + 1);
    fit(split, last, tc * -1.0, t2, depth + 1);
  }

 private:
  void emit(const V2* c) {
    POLY_BEZIER_SEGMENT s{};
    for (int i = 0; i < 4; ++i) {
      s.bezier.x[i] = c[i].x;
      s.bezier.y[i] = c[i].y;
    }
    s.x_start = c[0].x;
    s.x_end = c[3].x;
    out_.push_back(s);
  }

  // Distances of 3 and 1 give the parameters 0, 0.75 and 1. A run of zero length gets all zeros.
  std::vector<double> chord(int first, int last) const {
    std::vector<double> u(static_cast<size_t>(last - first + 1), 0.0);
    for (int i = first + 1; i <= last; ++i)
      u[static_cast<size_t>(i - first)] = u[static_cast<size_t>(i - first - 1)] + len(p_[i] - p_[i - 1]);
    double total = u.back();
    for (double& v : u) v = total > 0 ? v / total : 0;
    return u;
  }

  // The end points and tangent directions are fixed, so only the two handle lengths are unknown.
  // They come from a 2 by 2 system of normal equations, solved by determinants.
  void generate(int first, int last, const std::vector<double>& u, V2 t1, V2 t2, Cubic& c) const {
    double C[2][2] = {{0, 0}, {0, 0}}, X[2] = {0, 0};
    V2 p0 = p_[first], p3 = p_[last];
    for (int i = first; i <= last; ++i) {
      double t = u[static_cast<size_t>(i - first)];
      V2 a1 = t1 * B1(t), a2 = t2 * B2(t);
      C[0][0] += dot(a1, a1);
      C[0][1] += dot(a1, a2);
      C[1][1] += dot(a2, a2);
      // What is left of the point after a curve whose handles have zero length; the handles have
      // to account for it.
      V2 tmp = p_[i] - (p0 * (B0(t) + B1(t)) + p3 * (B2(t) + B3(t)));
      X[0] += dot(a1, tmp);
      X[1] += dot(a2, tmp);
    }
    C[1][0] = C[0][1];
    double det = C[0][0] * C[1][1] - C[1][0] * C[0][1];
    double a_l = 0, a_r = 0;
    if (std::fabs(det) > 1e-12) {
      a_l = (X[0] * C[1][1] - X[1] * C[0][1]) / det;
      a_r = (C[0][0] * X[1] - C[1][0] * X[0]) / det;
    }
    double seg = len(p3 - p0), eps = 1e-6 * seg;
    // A negative or tiny handle would fold the curve back or form a cusp, so both fall back to a
    // third of the chord. A nearly singular system arrives here with zeros and takes the same way.
    if (a_l < eps || a_r < eps) a_l = a_r = seg / 3.0;
    c[0] = p0;
    c[1] = p0 + t1 * a_l;
    c[2] = p3 + t2 * a_r;
    c[3] = p3;
  }

  double max_error(int first, int last, const Cubic& c, const std::vector<double>& u, int& split) const {
    double worst = 0;
    split = (first + last) / 2;
    for (int i = first + 1; i < last; ++i) {
      // Measured at the point's own parameter, not at the nearest place on the curve, which is why
      // refining the parameters can lower the error.
      double d = len(eval(c, 3, u[static_cast<size_t>(i - first)]) - p_[i]);
      if (d >= worst) {
        worst = d;
        split = i;
      }
    }
    return worst;
  }

  void reparameterise(int first, int last, std::vector<double>& u, const Cubic& c) const {
    V2 d1[3], d2[2];
    // d1 and d2 are the control points of the first and second derivative curves.
    for (int i = 0; i < 3; ++i) d1[i] = (c[i + 1] - c[i]) * 3.0;
    for (int i = 0; i < 2; ++i) d2[i] = (d1[i + 1] - d1[i]) * 2.0;
    for (int i = first; i <= last; ++i) {
      double& t = u[static_cast<size_t>(i - first)];
      V2 q = eval(c, 3, t) - p_[i], q1 = eval(d1, 2, t), q2 = eval(d2, 1, t);
      double num = dot(q, q1), den = dot(q1, q1) + dot(q, q2);
      // A Newton step towards the parameter where the error is at right angles to the curve. It is
      // skipped when the divisor nearly vanishes, and the clamp keeps t on the segment.
      if (std::fabs(den) > 1e-12) t = std::clamp(t - num / den, 0.0, 1.0);
    }
  }

  const std::vector<V2>& p_;
  double tol_;
  std::vector<POLY_BEZIER_SEGMENT>& out_;
};

}  // namespace

struct POLY_BEZIER {
  std::vector<POLY_BEZIER_SEGMENT> segments;
};

POLY_BEZIER* Poly_bezier_new(int degree) {
  if (degree != 3) return nullptr;
  return new (std::nothrow) POLY_BEZIER;
}

int Poly_bezier_fit(POLY_BEZIER* pb, int n, const double* x, const double* y, const int* corners,
                    int no_corner_detection, double tolerance) {
  // Writing the test as !(tolerance > 0) also refuses a NaN.
  if (!pb || n < 2 || !x || !y || !(tolerance > 0)) return -1;
  pb->segments.clear();
  std::vector<V2> p;
  p.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return -1;
    // Repeated points carry no direction; drop them.
    if (!p.empty() && p.back().x == x[i] && p.back().y == y[i]) continue;
    p.push_back({x[i], y[i]});
  }
  int m = static_cast<int>(p.size());
  if (m < 2) return -1;
  // Corner positions split the points into runs fitted separately.
  std::vector<int> cut{0};
  // i runs over the samples and k over the kept points, so repeats must be skipped exactly as
  // above to keep them in step. Stopping before m - 1 makes p[k + 1] valid.
  for (int i = 1, k = 1; i < n && k < m - 1; ++i) {
    if (x[i] == x[i - 1] && y[i] == y[i - 1]) continue;
    bool corner = corners && corners[i];
    if (!corner && !no_corner_detection) {
      V2 in = unit(p[k] - p[k - 1]), out = unit(p[k + 1] - p[k]);
      corner = dot(in, out) < 0.5;  // turns by more than 60 degrees
    }
    if (corner) cut.push_back(k);
    ++k;
  }
  cut.push_back(m - 1);
  Fitter f(p, tolerance, pb->segments);
  for (size_t c = 0; c + 1 < cut.size(); ++c) {
    int a = cut[c], b = cut[c + 1];
    if (b <= a) continue;
    // Neighbouring runs share the cut point but take their tangents from their own side, which
    // leaves the corner sharp.
    V2 t1 = unit(p[a + 1] - p[a]);
    V2 t2 = unit(p[b - 1] - p[b]);
    f.fit(a, b, t1, t2, 0);
  }
  return 0;
}

int Poly_bezier_count(const POLY_BEZIER* pb) { return pb ? static_cast<int>(pb->segments.size()) : 0; }

int Poly_bezier_segment(const POLY_BEZIER* pb, int index, POLY_BEZIER_SEGMENT* out) {
  if (!pb || !out || index < 0 || static_cast<size_t>(index) >= pb->segments.size()) return -1;
  *out = pb->segments[static_cast<size_t>(index)];
  return 0;
}

// Outside the curve's range of x this returns -1 but still sets y to the value of the nearer end
// point.
int Bezier_get_y(const BEZIER* b, double x, double* y) {
  if (!b || !y) return -1;
  V2 c[4];
  for (int i = 0; i < 4; ++i) c[i] = {b->x[i], b->y[i]};
  bool increasing = c[3].x >= c[0].x;
  double lo_x = std::min(c[0].x, c[3].x), hi_x = std::max(c[0].x, c[3].x);
  if (x < lo_x || x > hi_x) {
    *y = (x < lo_x) == increasing ? c[0].y : c[3].y;
    return -1;
  }
  // Bisection on the parameter: x(t) is taken as monotone between the end points.
  double lo = 0, hi = 1;
  // Sixty halvings reduce the interval to 2^-60, finer than a double resolves near 1.
  for (int it = 0; it < 60; ++it) {
    double mid = 0.5 * (lo + hi);
    double xm = eval(c, 3, mid).x;
    // For a curve that runs towards smaller x the comparison turns round, so the same loop serves
    // both directions.
    if ((xm < x) == increasing)
      lo = mid;
    else
      hi = mid;
  }
  *y = eval(c, 3, 0.5 * (lo + hi)).y;
  return 0;
}

void Poly_bezier_free(POLY_BEZIER* pb) { delete pb; }
