/*
 * Converts single colours between CIE and device-style spaces, and packs planes of L*a*b* values
 * into interleaved bytes. The functions keep no state and can be called in any order. The L*a*b*
 * and L*u*v* curves are each split into a straight part near black and a cube-root part, with
 * matching break points in the two directions. The L*u*v* functions take the white point from the
 * caller. Hue is in degrees, saturation and value run from 0 to 1, and RGB runs from 0 to 255.
 */
#include "model/colourspace.h"

#include <cmath>

namespace {
// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double RoundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
unsigned char Byte(double v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

double LAB_f(double t) { return t <= 0.008856 ? t * 7.787079 + 0.137931 : std::pow(t, 0.33333333333333); }
// The break is the value LAB_f reaches at its own: 0.008856 * 7.787079 + 0.137931 = 0.206893.
// Change the two together.
double LAB_f_inverse(double f) { return f <= 0.206893 ? (f - 0.137931) / 7.787079 : f * f * f; }

int LUV_jacobian(const double w[3], const double xyz[3], double out[9]) {
  const double X = xyz[0], Y = xyz[1], Z = xyz[2];
  if (X < 0 || Y < 0 || Z < 0) return -1;
  // With negative components refused above, this sum is zero only for black, where the
  // chromaticity terms and their derivatives are set to 0 instead of dividing by it.
  const double e = X + 15 * Y + 3 * Z;
  const double en = w[0] + 15 * w[1] + 3 * w[2];
  const double du = e ? 4 * X / e - 4 * w[0] / en : 0.0;
  const double dv = e ? 9 * Y / e - 9 * w[1] / en : 0.0;
  double L, dLdY;
  if (Y < 0.008861 * w[1]) {
    L = 903.3 * Y / w[1];
    dLdY = 903.3 / w[1];
  } else {
    L = 116 * std::cbrt(Y / w[1]) - 16;
    dLdY = 38.666666666666664 * std::pow(Y / w[1], -2.0 / 3.0) / w[1];
  }
  // Derivatives of u' = 4X/e and v' = 9Y/e.
  const double e2 = e * e;
  const double dupdX = e ? 4 * (e - X) / e2 : 0, dupdY = e ? -60 * X / e2 : 0, dupdZ = e ? -12 * X / e2 : 0;
  const double dvpdX = e ? -9 * Y / e2 : 0, dvpdY = e ? 9 * (e - 15 * Y) / e2 : 0, dvpdZ = e ? -27 * Y / e2 : 0;
  // By X
  out[0] = 0;
  out[1] = 13 * L * dupdX;
  out[2] = 13 * L * dvpdX;
  // By Y
  out[3] = dLdY;
  out[4] = 13 * (dLdY * du + L * dupdY);
  out[5] = 13 * (dLdY * dv + L * dvpdY);
  // By Z
  out[6] = 0;
  out[7] = 13 * L * dupdZ;
  out[8] = 13 * L * dvpdZ;
  return 0;
}

int LUV_to_XYZ(const double w[3], const double luv[3], double xyz[3]) {
  const int result = xyz[0] < 0 || xyz[1] < 0 || xyz[2] < 0 ? -1 : 0;
  const double L = luv[0];
  // The break is about L* = 8, the lightness of Y/Yn = 0.008861, matching LUV_jacobian.
  const double Y = L < 116 * std::cbrt(0.008861) - 16 ? L * w[1] / 903.3 : std::pow((L + 16) / 116, 3) * w[1];
  double X = 0, Z = 0;
  // Near L* = 0 the division by 13 L would blow up, so X and Z stay 0.
  if (std::fabs(L) > 0.001) {
    const double en = w[0] + 15 * w[1] + 3 * w[2];
    const double up = luv[1] / (13 * L) + 4 * w[0] / en;
    const double vp = luv[2] / (13 * L) + 9 * w[1] / en;
    X = (up / vp) * 9 * 0.25 * Y;
    // Since v' = 9Y/e, 9Y/v' gives back e = X + 15Y + 3Z, which is solved for Z.
    Z = (9 * Y / vp - 15 * Y - X) / 3;
  }
  xyz[0] = X;
  xyz[1] = Y;
  xyz[2] = Z;
  return result;
}

int HSV_to_RGB(double h, double s, double v, double* r, double* g, double* b) {
  if (s == 0) {
    *r = *g = *b = v * 255;
    return 0;
  }
  h = std::fmod(h, 360.0);
  if (h < 0) h += 360.0;
  h /= 60.0;
  // A tiny negative hue can round to exactly 360 after the addition above, giving sector 6; the
  // remainder folds it back to 0. A hue of -30 becomes 330, sector 5 with f = 0.5.
  const int i = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const double p = (1 - s) * v * 255, q = (1 - f * s) * v * 255, t = (1 - (1 - f) * s) * v * 255, V = v * 255;
  const double table[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
  *r = table[i][0];
  *g = table[i][1];
  *b = table[i][2];
  return 0;
}

int RGB_to_HSV(double r, double g, double b, double* h, double* s, double* v) {
  if (r == g && g == b) {
    *h = 0;
    *s = 0;
    *v = r / 255;
    return 0;
  }
  const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  *v = mx / 255;
  *s = (mx - mn) / mx;
  // The largest component picks a third of the circle and the smaller two pick its half. For (255,
  // 0, 128) the hue is 300 + 60 * 127 / 255, about 329.9. Greys were handled above, so the
  // divisors are not zero.
  if (r == mx) {
    *h = g < b ? 300 + 60 * (r - b) / (r - g) : 60 - 60 * (r - g) / (r - b);
  } else if (g == mx) {
    *h = r < b ? 180 - 60 * (g - b) / (g - r) : 60 + 60 * (g - r) / (g - b);
  } else {
    *h = r > g ? 300 - 60 * (b - r) / (b - g) : 180 + 60 * (b - g) / (b - r);
  }
  return 0;
}

void LAB_planes_to_bytes(const double* const planes[3], unsigned char* out, int in_stride, int out_stride, int count) {
  for (int i = 0; i < count; ++i) {
    const double L = planes[0][static_cast<long>(i) * in_stride];
    const double a = planes[1][static_cast<long>(i) * in_stride];
    const double bb = planes[2][static_cast<long>(i) * in_stride];
    unsigned char* o = out + static_cast<long>(i) * out_stride;
    // L* = 110 maps to 255, so 100 becomes 232; a* and b* are shifted by 127, so neutral is 127.
    // Results outside a byte are clamped.
    o[0] = Byte(RoundHalfAway(L * 255 / 110));
    o[1] = Byte(RoundHalfAway(a + 127));
    o[2] = Byte(std::trunc(bb + 127));
  }
}
