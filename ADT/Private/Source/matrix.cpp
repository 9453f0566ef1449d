// Affine matrices.
#include "ADT/Matrix.h"

#include <algorithm>
#include <cmath>

#include "ZADaduBase/LWQGeometry.h"

namespace ADT {

double Pythag(double x, double y) { return LWQ_Pythag(x, y); }

void CosSin(double angle, double& cosine, double& sine) {
  constexpr double kTwoPi = 6.283185307179586;
  constexpr double kPi = kTwoPi / 2.0;
  // Infinity would never leave the subtraction loop below, so non-finite angles go straight to the
  // library functions, which yield NaN.
  if (!std::isfinite(angle)) {
    cosine = std::cos(angle);
    sine = std::sin(angle);
    return;
  }
  // Reduce with fmod first so huge angles do not loop for long; the result is the same.
  if (std::fabs(angle) > 64 * kTwoPi) angle = std::fmod(angle, kTwoPi);
  while (angle < 0) angle += kTwoPi;
  while (angle > kTwoPi) angle -= kTwoPi;
  constexpr double kEps = 1e-7;
  // Near the quarter turns the results are set exactly, so that rounding leaves no tiny residue in
  // a matrix. For example, -pi/2 is first raised to 3*pi/2 and then gives cosine 0 and sine -1.
  if (std::fabs(angle) < kEps) {
    cosine = 1.0, sine = 0.0;
  } else if (std::fabs(angle - kPi / 2) < kEps) {
    cosine = 0.0, sine = 1.0;
  } else if (std::fabs(angle - kPi) < kEps) {
    cosine = -1.0, sine = 0.0;
  } else if (std::fabs(angle - 3 * kPi / 2) < kEps) {
    cosine = 0.0, sine = -1.0;
  } else {
    cosine = std::cos(angle);
    sine = std::sin(angle);
  }
}

// Points are row vectors, so the result applies this matrix first and n second. A shift by tx = 1
// followed by a doubling n gives tx = 2; the reverse order would leave tx at 1.
TMatrix TMatrix::Concat(const TMatrix& n) const {
  TMatrix r;
  r.tx = tx * n.a + ty * n.c + n.tx;
  r.ty = tx * n.b + ty * n.d + n.ty;
  r.a = a * n.a + b * n.c;
  r.b = a * n.b + b * n.d;
  r.c = c * n.a + d * n.c;
  r.d = c * n.b + d * n.d;
  return r;
}

TMatrix TMatrix::Invert() const {
  double D = a * d - b * c;
  // Only an exactly zero determinant is refused, and the matrix then comes back unchanged, with no
  // sign of failure to the caller.
  if (D == 0.0) return *this;
  TMatrix r;
  r.a = d / D;
  r.b = -b / D;
  r.c = -c / D;
  r.d = a / D;
  // The shift is undone through the inverted linear part: with a = 2, d = 4, b = c = 0, tx = 6 and
  // ty = 8, D is 8 and the inverse shift is (-3, -2).
  r.tx = (ty * c - tx * d) / D;
  r.ty = (tx * b - ty * a) / D;
  return r;
}

// The negated comparison makes a NaN determinant count as singular.
bool TMatrix::IsSingular() const { return !(std::fabs(a * d - b * c) >= 1e-10); }

bool TMatrix::IsIdentity() const {
  constexpr double e = 1e-10;
  return std::fabs(a - 1) <= e && std::fabs(d - 1) <= e && std::fabs(tx) <= e &&
         std::fabs(ty) <= e && std::fabs(c) <= e && std::fabs(b) <= e;
}

// Same result as Concat with a pure scaling: the scale acts after this matrix, so the translation
// is scaled too.
void TMatrix::Scale(double sx, double sy) {
  a *= sx;
  c *= sx;
  tx *= sx;
  b *= sy;
  d *= sy;
  ty *= sy;
}

// Square root of the area factor, so a = 2 and d = 8 give 4. The shortcuts return the exact value
// for evenly scaled quarter turns and mirrors.
double TMatrix::UniformScale() const {
  if (c == 0 && b == 0 && (a == d || a == -d)) return std::fabs(a);
  if (d == 0 && a == 0 && (b == c || b == -c)) return std::fabs(b);
  return std::sqrt(std::fabs(a * d - c * b));
}

namespace {
double AxisLength(double p, double q) {
  if (p == 0) return std::fabs(q);
  if (q == 0) return std::fabs(p);
  return std::sqrt(p * p + q * q);
}
}  // namespace

double TMatrix::XScale() const { return AxisLength(a, c); }
double TMatrix::YScale() const { return AxisLength(b, d); }

// The image of the unit vector (cos phi, sin phi) is longest where tan(2 phi) = s / r, and the
// perpendicular vector gives the shortest. With a = 1, d = 3 and b = c = 0, r is -8, phi is pi/2,
// u is 3 and v is 1.
void TMatrix::ScaleRange(double& minScale, double& maxScale) const {
  double s = 2 * (a * c + b * d);
  double r = a * a + b * b - c * c - d * d;
  double phi = std::atan2(s, r) / 2;
  double cp = std::cos(phi), sp = std::sin(phi);
  double u = Pythag(a * cp + c * sp, b * cp + d * sp);
  double v = Pythag(a * sp - c * cp, b * sp - d * cp);
  minScale = std::min(u, v);
  maxScale = std::max(u, v);
}

double TMatrix::MinScale() const {
  double lo, hi;
  ScaleRange(lo, hi);
  return lo;
}

double TMatrix::MaxScale() const {
  double lo, hi;
  ScaleRange(lo, hi);
  return hi;
}

double TMatrix::RowProjection() const {
  // This test also catches b = d = 0, which would otherwise divide by zero below.
  if (d == 0) return a;
  if (b == 0) return c;
  return (a * b + c * d) / std::sqrt(b * b + d * d);
}

// Drops the translation, brings (a, b) and (c, d) to length 1 and answers the former length of (c,
// d): (3, 4) becomes (0.6, 0.8) and the answer is 5. A zero row stays zero.
double TMatrix::NormalizeAxes() {
  tx = ty = 0;
  double lx = Pythag(a, b);
  double ly = Pythag(c, d);
  if (lx != 0) {
    a /= lx;
    b /= lx;
  }
  if (ly != 0) {
    c /= ly;
    d /= ly;
  }
  return ly;
}

TMatrix TMatrix::Rotation(double angle) {
  double cs, sn;
  CosSin(angle, cs, sn);
  return TMatrix{0, 0, cs, sn, -sn, cs};
}

}  // namespace ADT
