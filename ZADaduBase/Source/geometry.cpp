// 2-D helpers: robust length, affine matrices, Bezier records, polynomial solvers.
#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQGeometry.h"
#include "reuse/reuse_msg.h"

// Supplies the double-precision maths for lengths, 2-D affine matrices, Bezier curves up to degree
// 3 and polynomial roots, with no mutable state kept between calls. A matrix maps x to tx + a·x +
// c·y and y to ty + b·x + d·y, so (a, b) and (c, d) are the images of the two unit axes; the
// products, inverses and decompositions all follow from that layout. Curve cutting works on
// control points in place, on a copy of the caller's record. Extrema and height queries turn a
// coordinate into polynomial coefficients, constant term first, pass them to the solvers, then
// filter, sort and merge the roots.
double LWQ_Pythag(double x, double y) {
  double m = std::max(std::fabs(x), std::fabs(y));
  double s = std::min(std::fabs(x), std::fabs(y));
  // Both sides are zero here, and the loop would divide 0 by 0.
  if (m == 0.0) return s;
  // An infinite m has to be answered before the loop, where two infinite sides would make s / m a
  // NaN.
  if (!std::isfinite(m)) return std::isnan(x) || std::isnan(y) ? std::nan("") : HUGE_VAL;
  // Each round keeps m² + s² while s shrinks towards 0, so m grows to the hypotenuse without
  // squaring the inputs, which could overflow. For 3 and 4, m goes 4, 4.9863, 5.0000.
  for (int i = 0; i < 4; ++i) {
    double r = (s / m) * (s / m);
    r = r / (4.0 + r);
    m = m + 2.0 * r * m;
    s = r * s;
  }
  return m;
}

// ------------------------------------------------------------------ matrices

LWQ_TMatrix* LWQ_MatrixIdentity(LWQ_TMatrix* out) {
  *out = LWQ_TMatrix{0.0, 0.0, 1.0, 0.0, 0.0, 1.0};
  return out;
}

// Applies f first, then s. The result is built in r, so out may be either operand.
LWQ_TMatrix* LWQ_MatrixConcat(LWQ_TMatrix* out, const LWQ_TMatrix* f, const LWQ_TMatrix* s) {
  LWQ_TMatrix r;
  r.a = f->a * s->a + f->b * s->c;
  r.b = f->a * s->b + f->b * s->d;
  r.c = f->c * s->a + f->d * s->c;
  r.d = f->c * s->b + f->d * s->d;
  // The first translation passes through the second linear part: moving by (1,0) and then scaling
  // by 2 gives tx = 2, the reverse order gives 1.
  r.tx = f->tx * s->a + f->ty * s->c + s->tx;
  r.ty = f->tx * s->b + f->ty * s->d + s->ty;
  *out = r;
  return out;
}

void LWQ_MatrixTransformXY(const LWQ_TMatrix* m, float* x, float* y) {
  // Both inputs are copied first, because the new y still needs the old x.
  double px = *x, py = *y;
  *x = static_cast<float>(m->tx + m->a * px + m->c * py);
  *y = static_cast<float>(m->ty + m->b * px + m->d * py);
}

namespace {
// Sine and cosine that are exact at multiples of a quarter turn.
void ExactSinCos(double radians, double* s, double* c) {
  const double quarters = radians / (M_PI / 2.0);
  const double r = std::nearbyint(quarters);
  // std::cos(M_PI / 2) is about 6e-17, not 0. Snapping gives true zeros, which the exact
  // comparisons in LWQ_MatrixClassify need for quarter turns.
  if (std::fabs(quarters - r) < 1e-12) {
    static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
    static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
    // The second fmod brings negative counts into 0..3: -1 becomes 3, giving sine -1 and cosine 0.
    const int k = static_cast<int>(std::fmod(std::fmod(r, 4.0) + 4.0, 4.0));
    *s = kSin[k];
    *c = kCos[k];
    return;
  }
  *s = std::sin(radians);
  *c = std::cos(radians);
}
bool Near(double a, double b, double tolerance = 1e-6) { return std::fabs(a - b) <= tolerance; }
}  // namespace

LWQ_TMatrix* LWQ_MatrixTranslate(LWQ_TMatrix* out, double tx, double ty) {
  *out = LWQ_TMatrix{tx, ty, 1.0, 0.0, 0.0, 1.0};
  return out;
}

LWQ_TMatrix* LWQ_MatrixScale(LWQ_TMatrix* out, double sx, double sy) {
  *out = LWQ_TMatrix{0.0, 0.0, sx, 0.0, 0.0, sy};
  return out;
}

LWQ_TMatrix* LWQ_MatrixRotate(LWQ_TMatrix* out, double radians) {
  double s, c;
  ExactSinCos(radians, &s, &c);
  *out = LWQ_TMatrix{0.0, 0.0, c, s, -s, c};
  return out;
}

LWQ_TMatrix* LWQ_MatrixSlant(LWQ_TMatrix* out, double radians) {
  const double cosine = std::cos(radians);
  // Within about 0.57 degrees of a quarter turn the tangent explodes, so the shear is dropped to
  // 0.
  double c = std::fabs(cosine) < 0.01 ? 0.0 : -std::tan(radians);
  double d = 1.0;
  const double magnitude = std::fabs(radians);
  // Past a quarter turn the y axis points down, so both parts change sign: 135 degrees gives c =
  // -1, d = -1, the direction of a y axis turned that far. The range test covers angles within one
  // full turn either way.
  if (magnitude > M_PI / 2.0 && magnitude < 3.0 * M_PI / 2.0) {
    d = -1.0;
    c = -c;
  }
  *out = LWQ_TMatrix{0.0, 0.0, 1.0, 0.0, c, d};
  return out;
}

int LWQ_MatrixInvert(LWQ_TMatrix* out, const LWQ_TMatrix* m) {
  const double det = m->a * m->d - m->b * m->c;
  // Only an exactly zero or non-finite determinant is refused, and out is then left untouched.
  // LWQ_MatrixIsSingular is the test with a tolerance.
  if (det == 0.0 || !std::isfinite(det)) return 0;
  LWQ_TMatrix r;
  r.a = m->d / det;
  r.b = -m->b / det;
  r.c = -m->c / det;
  r.d = m->a / det;
  r.tx = -(m->tx * r.a + m->ty * r.c);
  r.ty = -(m->tx * r.b + m->ty * r.d);
  *out = r;
  return 1;
}

int LWQ_MatrixEqual(const LWQ_TMatrix* a, const LWQ_TMatrix* b) {
  return a->tx == b->tx && a->ty == b->ty && a->a == b->a && a->b == b->b && a->c == b->c && a->d == b->d;
}

int LWQ_MatrixIsMirrored(const LWQ_TMatrix* m) { return m->a * m->d - m->b * m->c < 0.0 ? 1 : 0; }

namespace {

// left equals right within 0.1 % of right; an exact 0 on the right needs an exact 0.
bool NearlyEqual(double left, double right) {
  if (right == 0.0) return left == 0.0;
  return std::fabs(left - right) <= 0.001 * std::fabs(right);
}

}  // namespace

// The tolerance is relative to a and b, so when b is exactly 0, c must be exactly 0 too; 1e-9
// already fails.
int LWQ_MatrixIsConformal(const LWQ_TMatrix* m) { return NearlyEqual(m->d, m->a) && NearlyEqual(m->c, -m->b) ? 1 : 0; }

int LWQ_MatrixIsMirroredConformal(const LWQ_TMatrix* m) {
  return NearlyEqual(m->d, -m->a) && NearlyEqual(m->c, m->b) ? 1 : 0;
}

// Factors m so that applying residual and then conformal gives m again. The conformal part holds
// the translation, rotation and uniform scale of the x axis; the residual holds what is left of
// the y axis. Either output may be null.
void LWQ_MatrixSplitConformal(const LWQ_TMatrix* m, LWQ_TMatrix* residual, LWQ_TMatrix* conformal) {
  const LWQ_TMatrix source = *m;  // the outputs may alias m
  const double s2 = source.a * source.a + source.b * source.b;
  // Default member values matter here: r takes its translation from them, and c its linear part
  // when the x axis has no usable length.
  LWQ_TMatrix c, r;
  c.tx = source.tx;
  c.ty = source.ty;
  if (s2 > 0.0 && std::isfinite(s2)) {
    c.a = source.a, c.b = source.b, c.c = -source.b, c.d = source.a;
    r.a = 1.0, r.b = 0.0;
    // Shear and relative height of the y axis, measured in the frame of the x axis. For a = 2, b =
    // 0, c = 1, d = 6 they are 0.5 and 3; a mirrored matrix makes r.d negative.
    r.c = (source.a * source.c + source.b * source.d) / s2;
    r.d = (source.a * source.d - source.b * source.c) / s2;
  } else {
    r.a = source.a, r.b = source.b, r.c = source.c, r.d = source.d;
  }
  if (residual) *residual = r;
  if (conformal) *conformal = c;
}

void LWQ_MatrixGetScale(const LWQ_TMatrix* m, double* sx, double* sy) {
  *sx = std::hypot(m->a, m->b);
  *sy = std::hypot(m->c, m->d);
}

// Measures only the two axes; under shear a diagonal direction can be stretched further than this.
double LWQ_MatrixMaxScale(const LWQ_TMatrix* m) {
  double sx, sy;
  LWQ_MatrixGetScale(m, &sx, &sy);
  return std::max(sx, sy);
}

// Each axis is scaled to length 1 by itself, so a non-uniform scale is lost, and a zero axis stays
// zero. LWQ_MatrixNormalise keeps the ratio between the axes instead.
LWQ_TMatrix* LWQ_MatrixNormalizeAxes(LWQ_TMatrix* out, const LWQ_TMatrix* m) {
  double sx, sy;
  LWQ_MatrixGetScale(m, &sx, &sy);
  LWQ_TMatrix r{0.0, 0.0, sx ? m->a / sx : 0.0, sx ? m->b / sx : 0.0, sy ? m->c / sy : 0.0, sy ? m->d / sy : 0.0};
  *out = r;
  return out;
}

// Returns 1 when m does no more than the modes permit. Rotation mode 0 allows none, 1 allows
// quarter turns, others any angle; scale mode 0 allows none, 1 uniform, 2 perpendicular axes
// without mirroring, others anything. A plain scale by 2 fails scale mode 0 and passes mode 1.
int LWQ_MatrixClassify(const LWQ_TMatrix* m, int translationAllowed, int scaleMode, int rotationMode) {
  if (!translationAllowed && (m->tx != 0.0 || m->ty != 0.0)) return 0;
  const double a = m->a, b = m->b, c = m->c, d = m->d;
  const bool axisAligned = b == 0.0 && c == 0.0;
  // Rotation.
  if (rotationMode == 0) {
    if (!axisAligned || a <= 0.0 || d <= 0.0) return 0;
    if (scaleMode == 0) return a == 1.0 && d == 1.0 ? 1 : 0;
  } else if (rotationMode == 1) {
    // Exact zeros are required; LWQ_MatrixRotate delivers them through ExactSinCos.
    const bool quarter = a == 0.0 && d == 0.0 && c == -b;
    const bool half = axisAligned && ((a > 0.0 && d > 0.0) || (a < 0.0 && d < 0.0));
    if (!quarter && !half) return 0;
  } else if (scaleMode == 0) {
    // Equal diagonals and opposite off-diagonals of unit length describe a pure rotation, which
    // also rules out a mirror.
    return Near(a, d) && Near(c, -b) && Near(a * a + b * b, 1.0) ? 1 : 0;
  }
  // Scaling.
  double sx, sy;
  LWQ_MatrixGetScale(m, &sx, &sy);
  switch (scaleMode) {
    case 0:
      // Reached with rotation mode 1 only, since the other modes have already returned for scale
      // mode 0.
      return Near(sx, 1.0) && Near(sy, 1.0) ? 1 : 0;
    case 1:
      return Near(sx, sy, 1e-6 * std::max(sx, sy)) && a * c + b * d == 0.0 ? 1 : 0;
    case 2:
      return Near(a * c + b * d, 0.0, 1e-9 * std::max(1.0, sx * sy)) && a * d - b * c > 0.0 ? 1 : 0;
    default:
      return 1;
  }
}

void LWQ_MatrixGetRotation(const LWQ_TMatrix* m, double* sx, double* sy, double* rotation, double* skew,
                           double* mirror) {
  const double det = m->a * m->d - m->b * m->c;
  const double mx = std::hypot(m->a, m->b);
  *mirror = det < 0.0 ? -1.0 : 1.0;
  *sx = mx;
  *rotation = mx ? std::atan2(m->b, m->a) : 0.0;
  // In the rotated frame the second column is (shear, mirror · sy).
  double s, c;
  // Turns the y axis back by the x axis angle, so cx is pure shear and cy pure height. For a = 0,
  // b = 2, c = -3, d = 0 the rotation is a quarter turn, cx is 0 and cy is 3.
  ExactSinCos(-*rotation, &s, &c);
  const double cx = c * m->c - s * m->d;
  const double cy = s * m->c + c * m->d;
  *sy = std::fabs(cy);
  *skew = cy ? std::atan(cx / std::fabs(cy)) : 0.0;
}

void LWQ_MatrixDecompose(const LWQ_TMatrix* m, double* tx, double* ty, double* sx, double* sy, double* rotation,
                         double* skew) {
  double mirror;
  // The mirror sign is folded into sy, because the outputs have no separate place for it and
  // LWQ_MatrixCompose reads it from there.
  LWQ_MatrixGetRotation(m, sx, sy, rotation, skew, &mirror);
  *sy *= mirror;
  *tx = m->tx;
  *ty = m->ty;
}

LWQ_TMatrix* LWQ_MatrixCompose(LWQ_TMatrix* out, double tx, double ty, double sx, double sy, double rotation,
                               double skew) {
  double s, c;
  ExactSinCos(rotation, &s, &c);
  // The skew was measured against the absolute height, so fabs(sy) restores the right shear even
  // when sy carries a mirror sign.
  const double cx = std::tan(skew) * std::fabs(sy), cy = sy;
  *out = LWQ_TMatrix{tx, ty, sx * c, sx * s, c * cx - s * cy, s * cx + c * cy};
  return out;
}

LWQ_TMatrix* LWQ_MatrixFromFrame(LWQ_TMatrix* out, const float origin[2], const float xEnd[2], const float yEnd[2]) {
  double ax = double(xEnd[0]) - origin[0], ay = double(xEnd[1]) - origin[1];
  double bx = double(yEnd[0]) - origin[0], by = double(yEnd[1]) - origin[1];
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  // Axis lengths that differ by less than 1e-5 of the longer are both set to their mean, so
  // rounding in the float end points does not turn a uniform scale into a non-uniform one: 100 and
  // 100.0005 both become 100.00025.
  if (la > 0.0 && lb > 0.0 && la != lb && std::fabs(la - lb) < 1e-5 * std::max(la, lb)) {
    const double common = (la + lb) / 2.0;
    ax *= common / la;
    ay *= common / la;
    bx *= common / lb;
    by *= common / lb;
  }
  *out = LWQ_TMatrix{origin[0], origin[1], ax, ay, bx, by};
  return out;
}

int LWQ_MatrixFromPoints(LWQ_TMatrix* out, const float o[2], const float a1[2], const float a2[2], const float to[2],
                         const float ta1[2], const float ta2[2]) {
  // a1 and a2 go straight into the linear part, so they are axis vectors and not end points as in
  // LWQ_MatrixFromFrame. Parallel or zero source axes make the inversion fail, and out then stays
  // unchanged.
  const LWQ_TMatrix from{o[0], o[1], a1[0], a1[1], a2[0], a2[1]};
  const LWQ_TMatrix onto{to[0], to[1], ta1[0], ta1[1], ta2[0], ta2[1]};
  LWQ_TMatrix inverse;
  if (!LWQ_MatrixInvert(&inverse, &from)) return 0;
  LWQ_MatrixConcat(out, &inverse, &onto);
  return 1;
}

// ------------------------------------------------------------------ Bezier records

namespace {
LWQ_TPoint Sub(LWQ_TPoint a, LWQ_TPoint b) { return {a.x - b.x, a.y - b.y}; }
LWQ_TPoint Lerp(LWQ_TPoint a, LWQ_TPoint b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
constexpr double kNoDirection = 1e-30;

// Unit vector from a to b when they are at least 1e-30 apart.
bool UnitFrom(LWQ_TPoint a, LWQ_TPoint b, LWQ_TPoint* out) {
  LWQ_TPoint v = Sub(b, a);
  double len = LWQ_Pythag(v.x, v.y);
  if (!(len >= kNoDirection)) return false;
  *out = {v.x / len, v.y / len};
  return true;
}

// [0, t] of the curve in place (de Casteljau).
void SplitLeft(TBezierCurve* c, double t) {
  int n = c->degree;
  // k runs downwards so that P[k - 1] still holds the previous level. P[0] stays and P[n] ends as
  // the point at t: 0, 4, 8 at 0.5 becomes 0, 2, 4.
  for (int level = 1; level <= n; ++level)
    for (int k = n; k >= level; --k) c->P[k] = Lerp(c->P[k - 1], c->P[k], t);
}
// [t, 1] of the curve in place.
void SplitRight(TBezierCurve* c, double t) {
  int n = c->degree;
  // k runs upwards here because P[k + 1] must still be the old value. P[n] stays and P[0] becomes
  // the point at t: 0, 4, 8 at 0.5 becomes 4, 6, 8.
  for (int level = n - 1; level >= 0; --level)
    for (int k = 0; k <= level; ++k) c->P[k] = Lerp(c->P[k], c->P[k + 1], t);
}
void Reverse(TBezierCurve* c) {
  int n = c->degree;
  for (int i = 0, j = n; i < j; ++i, --j) std::swap(c->P[i], c->P[j]);
}
// The record may carry a degree outside 0 to 3; loops over P use this value to stay within its
// four points.
int ClampedDegree(const TBezierCurve* c) { return std::clamp<std::int32_t>(c->degree, 0, 3); }
}  // namespace

TBezierCurve LWQ_BezierInit(LWQ_TPoint p0, LWQ_TPoint p1, LWQ_TPoint p2, LWQ_TPoint p3, double tolerance) {
  TBezierCurve c;
  c.P[0] = p0;
  c.P[1] = p1;
  c.P[2] = p2;
  c.P[3] = p3;
  c.degree = 3;
  c.tolerance = tolerance;
  return c;
}

// Writes only P[0] and P[1], so a degree above 1 needs its other points set afterwards.
TBezierCurve LWQ_BezierInit(std::int32_t degree, LWQ_TPoint p0, LWQ_TPoint p1, double tolerance) {
  TBezierCurve c;
  c.P[0] = p0;
  c.P[1] = p1;
  c.degree = degree;
  c.tolerance = tolerance;
  return c;
}

void LWQ_BezierFromPoints(TBezierCurve* curve, const LWQ_TPoint* points, std::int32_t degree, double tolerance) {
  *curve = TBezierCurve{};
  curve->tolerance = 0.0;
  // A negative degree leaves the default record with tolerance 0, and points is never read.
  if (degree < 0) return;
  curve->degree = degree;
  curve->tolerance = tolerance;
  for (int i = 0; i <= std::min<std::int32_t>(degree, 3); ++i) curve->P[i] = points[i];
}

LWQ_TPoint LWQ_BezierPoint(const TBezierCurve* c, double t) {
  double s = 1.0 - t;
  const LWQ_TPoint* P = c->P;
  switch (c->degree) {
    case 1:
      return {s * P[0].x + t * P[1].x, s * P[0].y + t * P[1].y};
    case 2: {
      double b0 = s * s, b1 = 2 * s * t, b2 = t * t;
      return {b0 * P[0].x + b1 * P[1].x + b2 * P[2].x, b0 * P[0].y + b1 * P[1].y + b2 * P[2].y};
    }
    case 3: {
      double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
      return {b0 * P[0].x + b1 * P[1].x + b2 * P[2].x + b3 * P[3].x,
              b0 * P[0].y + b1 * P[1].y + b2 * P[2].y + b3 * P[3].y};
    }
    default:
      return P[0];
  }
}

LWQ_TPoint LWQ_BezierDerivative(const TBezierCurve* c, double t) {
  const LWQ_TPoint* P = c->P;
  double s = 1.0 - t;
  switch (c->degree) {
    case 1:
      return Sub(P[1], P[0]);
    case 2:
      return {2 * ((P[2].x - P[1].x) * t + (P[1].x - P[0].x) * s), 2 * ((P[2].y - P[1].y) * t + (P[1].y - P[0].y) * s)};
    case 3:
      return {3 * ((P[3].x - P[2].x) * t * t + (P[2].x - P[1].x) * 2 * t * s + (P[1].x - P[0].x) * s * s),
              3 * ((P[3].y - P[2].y) * t * t + (P[2].y - P[1].y) * 2 * t * s + (P[1].y - P[0].y) * s * s)};
    default:
      return {0.0, 0.0};
  }
}

LWQ_TPoint LWQ_BezierSecondDerivative(const TBezierCurve* c, double t) {
  const LWQ_TPoint* P = c->P;
  switch (c->degree) {
    case 2:
      return {2 * (P[2].x - 2 * P[1].x + P[0].x), 2 * (P[2].y - 2 * P[1].y + P[0].y)};
    case 3: {
      double s = 1.0 - t;
      return {6 * ((P[3].x - 2 * P[2].x + P[1].x) * t + (P[2].x - 2 * P[1].x + P[0].x) * s),
              6 * ((P[3].y - 2 * P[2].y + P[1].y) * t + (P[2].y - 2 * P[1].y + P[0].y) * s)};
    }
    default:
      return {0.0, 0.0};
  }
}

void LWQ_BezierSubCurve(TBezierCurve* out, const TBezierCurve* curve, double a, double b) {
  TBezierCurve c = *curve;
  c.degree = ClampedDegree(curve);
  // A backward range is cut from the reversed curve, where t becomes 1 - t: 0.75 to 0.25 turns
  // into 0.25 to 0.75.
  if (a > b) {
    Reverse(&c);
    a = 1.0 - a;
    b = 1.0 - b;
  }
  // The second cut needs its parameter rescaled to the piece already cut, so the order with the
  // larger divisor is taken. For 0.5 to 0.8 the curve is cut at 0.8 first, then at 0.5 / 0.8 =
  // 0.625.
  if (std::fabs(b) > std::fabs(1.0 - a)) {
    SplitLeft(&c, b);
    if (b != 0.0) SplitRight(&c, a / b);
  } else {
    SplitRight(&c, a);
    if (a != 1.0) SplitLeft(&c, (b - a) / (1.0 - a));
  }
  // Puts back the caller's degree, which was clamped only for the cutting.
  c.degree = curve->degree;
  *out = c;
}

LWQ_TPoint LWQ_BezierStartDirection(const TBezierCurve* c) {
  int n = ClampedDegree(c);
  LWQ_TPoint u;
  // Control points may coincide with P[0], which makes the derivative vanish there; the first
  // distinct one still gives the direction in which the curve leaves.
  for (int i = 1; i <= n; ++i)
    if (UnitFrom(c->P[0], c->P[i], &u)) return u;
  return kLWQ_DefaultDirection;
}

LWQ_TPoint LWQ_BezierEndDirection(const TBezierCurve* c) {
  int n = ClampedDegree(c);
  LWQ_TPoint u;
  for (int i = n - 1; i >= 0; --i)
    if (UnitFrom(c->P[i], c->P[n], &u)) return u;
  return kLWQ_DefaultDirection;
}

LWQ_TPoint LWQ_BezierUnitTangent(const TBezierCurve* c, double t, bool leaving) {
  LWQ_TPoint d = LWQ_BezierDerivative(c, t);
  double len = LWQ_Pythag(d.x, d.y);
  // The derivative settles both sides at once; leaving only matters where it vanishes, as at a
  // cusp or a doubled end point.
  if (len > kNoDirection) return {d.x / len, d.y / len};
  int n = ClampedDegree(c);
  LWQ_TPoint at = LWQ_BezierPoint(c, t);
  LWQ_TPoint u;
  // Control points count as later than t by their index position i/n.
  if (leaving) {
    for (int i = 0; i <= n; ++i)
      if (n > 0 && static_cast<double>(i) / n > t && UnitFrom(at, c->P[i], &u)) return u;
  } else {
    for (int i = n; i >= 0; --i)
      if (n > 0 && static_cast<double>(i) / n < t && UnitFrom(c->P[i], at, &u)) return u;
  }
  return kLWQ_DefaultDirection;
}

// ------------------------------------------------------------------ solvers

int LWQ_SolveQuadratic(double c0, double c1, double c2, double roots[2]) {
  double D = c1 * c1 - 4.0 * c0 * c2;
  if (D < 0.0 || std::isnan(D)) return 0;
  double sq = std::sqrt(D);
  // The textbook formula is used while c2 carries enough weight. With a small c2, -c1 and sq
  // nearly cancel in one root, so the form below divides by their larger combination.
  if (std::fabs(c2) > 1e-30 && (std::fabs(c0 * c2) > 1e-4 || std::fabs(c2) > std::fabs(c0))) {
    if (sq < 1e-10) {
      // A double root is reported twice with count 2, so callers that want distinct values must
      // merge them.
      roots[0] = roots[1] = -c1 / (2.0 * c2);
    } else {
      roots[0] = (-c1 + sq) / (2.0 * c2);
      roots[1] = (-c1 - sq) / (2.0 * c2);
    }
    return 2;
  }
  double den = std::fabs(c1 + sq) > std::fabs(c1 - sq) ? c1 + sq : c1 - sq;
  if (std::fabs(den) < 1e-30) return 0;
  double h = -2.0 * c0 / den;
  // No quadratic term is left, so one root remains: c0 = -6, c1 = 2, c2 = 0 gives den = 4 and h =
  // 3.
  if (std::fabs(c2) < 1e-30) {
    roots[0] = h;
    return 1;
  }
  roots[0] = h;
  // The product of the roots is c0 / c2, which yields the second from the first; when h is too
  // small to divide by, the sum -c1 / c2 is used.
  roots[1] = std::fabs(c2 * h) < 1e-30 ? -c1 / c2 : c0 / (c2 * h);
  return 2;
}

int LWQ_SolveCubic(double c0, double c1, double c2, double c3, double roots[3]) {
  if (std::fabs(c3) < 1e-30) return LWQ_SolveQuadratic(c0, c1, c2, roots);
  double A = c2 / c3, B = c1 / c3, C = c0 / c3;
  double Q = (3.0 * B - A * A) / 9.0;
  double R = (9.0 * A * B - 27.0 * C - 2.0 * A * A * A) / 54.0;
  // The sign of D tells the cases apart: positive for one real root, near zero for a repeated one,
  // negative for three distinct ones.
  double D = Q * Q * Q + R * R;
  double shift = -A / 3.0;
  if (D > 1e-5) {
    double sq = std::sqrt(D);
    roots[0] = shift + std::cbrt(R + sq) + std::cbrt(R - sq);
    return 1;
  }
  if (std::fabs(D) < 1e-5) {
    // t³ - 3t + 2 has R = -1 and D = 0, giving -2, 1, 1. Inside the tolerance band the values are
    // approximate, which is why LWQ_BezierParamsAtY refines them.
    double S = std::cbrt(R);
    roots[0] = shift + 2.0 * S;
    roots[1] = shift - S;
    roots[2] = shift - S;
    return 3;
  }
  if (std::isnan(D)) return 0;
  // A negative D implies a negative Q, so the square roots are real. The clamp stops rounding from
  // pushing the ratio past 1, where acos returns NaN.
  double theta = std::acos(std::clamp(R / std::sqrt(-Q * Q * Q), -1.0, 1.0));
  double r = 2.0 * std::sqrt(-Q);
  const double kPi = 3.14159265358979323846;
  // The three roots come out unsorted: t³ - t yields 1, -1, 0.
  roots[0] = r * std::cos(theta / 3.0) + shift;
  roots[1] = r * std::cos((theta + 2.0 * kPi) / 3.0) + shift;
  roots[2] = r * std::cos((theta + 4.0 * kPi) / 3.0) + shift;
  return 3;
}

void LWQ_MatrixPrint(const char* prefix, const LWQ_TMatrix* m) {
  KRN_print("%s %10.5f %10.5f %10.5f %10.5f %10.5f %10.5f\n", prefix ? prefix : "", m->tx, m->ty, m->a, m->b, m->c,
            m->d);
}

// ------------------------------------------------------------------ more matrix helpers

int LWQ_MatrixIsTranslation(const LWQ_TMatrix* m) {
  return m->a == 1.0 && m->b == 0.0 && m->c == 0.0 && m->d == 1.0 ? 1 : 0;
}

int LWQ_MatrixNearlyEqual(const LWQ_TMatrix* p, const LWQ_TMatrix* q) {
  const double d[6] = {p->tx - q->tx, p->ty - q->ty, p->a - q->a, p->b - q->b, p->c - q->c, p->d - q->d};
  for (double v : d)
    if (!(std::fabs(v) <= 0.001)) return 0;
  return 1;
}

int LWQ_MatrixIsSingular(const LWQ_TMatrix* m) {
  const double det = m->a * m->d - m->b * m->c;
  // The threshold grows with the translation: at tx = 500 a determinant below 5e-4 already counts
  // as singular.
  const double scale = std::max({1.0, std::fabs(m->tx), std::fabs(m->ty)});
  return !(std::fabs(det) >= 1e-6 * scale) ? 1 : 0;
}

// Returns the longer of the two axis lengths, not an average.
double LWQ_MatrixMeanScale(const LWQ_TMatrix* m) { return std::max(LWQ_Pythag(m->a, m->b), LWQ_Pythag(m->c, m->d)); }

LWQ_TMatrix* LWQ_MatrixNormalise(LWQ_TMatrix* out, const LWQ_TMatrix* m) {
  LWQ_TMatrix r = *m;
  r.tx = r.ty = 0.0;
  // The geometric mean keeps the ratio of the axes: lengths 2 and 8 give s = 4 and become 0.5 and
  // 2.
  const double s = std::sqrt(LWQ_Pythag(m->a, m->b) * LWQ_Pythag(m->c, m->d));
  if (s != 0.0 && std::isfinite(s)) {
    r.a /= s;
    r.b /= s;
    r.c /= s;
    r.d /= s;
  }
  *out = r;
  return out;
}

// Equals concatenating a scale after m, so the translation is scaled too; m is changed in place.
LWQ_TMatrix* LWQ_MatrixPostScale(LWQ_TMatrix* m, double sx, double sy) {
  m->tx *= sx;
  m->a *= sx;
  m->c *= sx;
  m->ty *= sy;
  m->b *= sy;
  m->d *= sy;
  return m;
}

void LWQ_MatrixApply(const LWQ_TMatrix* m, double x, double y, double* outX, double* outY) {
  const double u = m->tx + m->a * x + m->c * y, v = m->ty + m->b * x + m->d * y;
  if (outX) *outX = u;
  if (outY) *outY = v;
}

void LWQ_IndexTable(double start, double step, int count, std::int32_t* table) {
  for (int i = 0; i < count; ++i) {
    // Each entry is computed from start, so rounding does not build up along the table. floor,
    // unlike a cast, rounds negatives down: start -0.5 and step 1 give -1, 0, 1.
    const double v = std::floor(start + double(i) * step);
    // Keep the conversion defined for values outside the 32-bit range.
    table[i] = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<std::int32_t>(v);
  }
}

// ------------------------------------------------------------------ more Bezier helpers

void LWQ_BezierFlatten(const float p[8], LWQ_TLineFunction line, void* data, double tolerance) {
  const double x0 = p[0], y0 = p[1], x1 = p[2], y1 = p[3], x2 = p[4], y2 = p[5], x3 = p[6], y3 = p[7];
  // Second differences of the control polygon.
  const double ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2;
  const double bx = x1 - 2 * x2 + x3, by = y1 - 2 * y2 + y3;
  const double dd = std::max(ax * ax + ay * ay, bx * bx + by * by);
  long n = 1;
  // A bad tolerance or a nearly straight control polygon leaves n at 1, a single line to the end
  // point.
  if (std::isfinite(dd) && std::isfinite(tolerance) && tolerance > 0.0 && !(1.77 * tolerance * tolerance > dd)) {
    const double r = std::sqrt(dd);
    // The chord error over n equal steps is at most 0.75·r / n², so n must exceed the square root
    // of r / (1.333·tolerance). For r = 30 and tolerance 1, q is about -4.74 and n is 5.
    const double q = -1.0 / std::sqrt(1.333 * tolerance / std::max(r, 1e-6));
    n = q < -65535.0 ? 65536 : 1 - static_cast<long>(std::trunc(q));
  }
  if (n > 1) {
    // Forward differences of the cubic in power form at step h = 1 / n.
    const double h = 1.0 / double(n), h2 = h * h, h3 = h2 * h;
    const double cx = 3 * (x1 - x0), cy = 3 * (y1 - y0);
    const double bxx = 3 * (x0 - 2 * x1 + x2), byy = 3 * (y0 - 2 * y1 + y2);
    const double axx = x3 - x0 + 3 * (x1 - x2), ayy = y3 - y0 + 3 * (y1 - y2);
    double fx = x0, fy = y0;
    double dx = axx * h3 + bxx * h2 + cx * h, dy = ayy * h3 + byy * h2 + cy * h;
    double ddx = 6 * axx * h3 + 2 * bxx * h2, ddy = 6 * ayy * h3 + 2 * byy * h2;
    const double dddx = 6 * axx * h3, dddy = 6 * ayy * h3;
    // Each difference is added before it is updated itself; another order would evaluate a
    // different curve. The start point is not sent, so the receiver must already stand there.
    for (long i = 1; i < n; ++i) {
      fx += dx;
      fy += dy;
      dx += ddx;
      dy += ddy;
      ddx += dddx;
      ddy += dddy;
      line(static_cast<float>(fx), static_cast<float>(fy), data);
    }
  }
  // The end point is sent as given, so rounding from the repeated additions cannot move it.
  line(p[6], p[7], data);
}

namespace {
// Roots of the derivative of one coordinate of a cubic (control values v0..v3) in (0, 1).
int DerivativeRoots(double v0, double v1, double v2, double v3, double* out) {
  const double a = v1 - v0, b = v2 - v1, c = v3 - v2;
  double r[2];
  // The derivative divided by 3, in power form. Values 0, 4, 4, 0 give 4 - 8t and the single root
  // 0.5.
  const int n = LWQ_SolveQuadratic(a, 2.0 * (b - a), a - 2.0 * b + c, r);
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (r[i] > 0.0 && r[i] < 1.0) out[k++] = r[i];
  return k;
}
int SortUnique(double* v, int n) {
  std::sort(v, v + n);
  int k = 0;
  // Keeps the first of each run closer than 1e-12, which merges the double roots the solver
  // reports twice. The values must be sorted first.
  for (int i = 0; i < n; ++i)
    if (k == 0 || v[i] - v[k - 1] > 1e-12) v[k++] = v[i];
  return k;
}
}  // namespace

int LWQ_BezierExtremaXY(const TBezierCurve* c, double params[4]) {
  int n = DerivativeRoots(c->P[0].x, c->P[1].x, c->P[2].x, c->P[3].x, params);
  // Each coordinate gives at most two roots, so four places suffice. All four control points are
  // read regardless of c->degree, so c must be a cubic.
  n += DerivativeRoots(c->P[0].y, c->P[1].y, c->P[2].y, c->P[3].y, params + n);
  return SortUnique(params, n);
}

int LWQ_BezierExtremaY(const TBezierCurve* c, double params[2]) {
  const int n = DerivativeRoots(c->P[0].y, c->P[1].y, c->P[2].y, c->P[3].y, params);
  return SortUnique(params, n);
}

int LWQ_BezierParamsAtY(const TBezierCurve* c, double y, double params[3]) {
  const double p0 = c->P[0].y, p1 = c->P[1].y, p2 = c->P[2].y, p3 = c->P[3].y;
  const double c0 = p0 - y, c1 = 3 * (p1 - p0), c2 = 3 * (p0 - 2 * p1 + p2), c3 = p3 - p0 + 3 * (p1 - p2);
  double r[3];
  const int n = LWQ_SolveCubic(c0, c1, c2, c3, r);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    double t = r[i];
    // Polish the root: the solver's closed forms lose digits near double roots.
    for (int it = 0; it < 4; ++it) {
      const double f = ((c3 * t + c2) * t + c1) * t + c0, df = (3 * c3 * t + 2 * c2) * t + c1;
      if (df == 0.0 || !std::isfinite(f / df)) break;
      t -= f / df;
    }
    // The small margin keeps crossings at the curve's ends that rounding pushed just outside, and
    // the clamp puts them back on 0 or 1.
    if (t > -1e-9 && t < 1.0 + 1e-9) params[k++] = std::clamp(t, 0.0, 1.0);
  }
  return SortUnique(params, k);
}

LWQ_TPoint LWQ_BezierSplit(const TBezierCurve* curve, double t, TBezierCurve* before, TBezierCurve* after) {
  TBezierCurve left = *curve, right = *curve;
  left.degree = right.degree = ClampedDegree(curve);
  SplitLeft(&left, t);
  SplitRight(&right, t);
  left.degree = right.degree = curve->degree;
  if (before) *before = left;
  if (after) *after = right;
  // After the right-hand split, P[0] is the curve point at t, where the two halves meet.
  return right.P[0];
}
