// CIECAM97s (CIE 131-1998, simple version) and CIECAM02 (CIE 159:2004) colour-appearance
// spaces and the colour-space holder.
#include "tcolorappearance.h"

#include <algorithm>
#include <cmath>

namespace {
// Converts XYZ to lightness, chroma and hue (J, C, h) and back under two appearance models, and
// measures squared colour differences in those coordinates. Each constructor derives its viewing
// terms from the white and the surround, then runs Forward on the white to get aw_, the achromatic
// response that scales lightness. FromXYZ is a plain Forward pass; ToXYZ undoes the same steps in
// reverse, so a change to one has to be matched in the other. TColorSpaceHolder picks a space by
// number, forwards to it and takes the square root of its distance.
constexpr double kPi = 3.14159265358979323846;

// Keeps the sign outside the power, because std::pow of a negative base with a fractional exponent
// is NaN.
double signed_pow(double x, double e) { return x < 0 ? -std::pow(-x, e) : std::pow(x, e); }

// out must not overlap v: the first row is stored before the later rows have read v.
void mul3(const double m[3][3], const double *v, double *out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}

double hue_deg(double a, double b)
{
    double h = std::atan2(b, a) * 180 / kPi;
    return h < 0 ? h + 360 : h;
}

// Compares chroma and hue as a point in the plane, so the jump from 360 to 0 does no harm: at
// equal J and chroma 10, hues 359 and 1 give about 0.12.
double jch_distance2(const double *a, const double *b)
{
    const double h1 = a[2] * kPi / 180, h2 = b[2] * kPi / 180;
    const double dj = b[0] - a[0], da = b[1] * std::cos(h2) - a[1] * std::cos(h1),
                 db = b[1] * std::sin(h2) - a[1] * std::sin(h1);
    return dj * dj + da * da + db * db;
}

// Luminance-level factor; la = 0.2 gives k = 0.5, k4 = 0.0625 and a result of about 0.1004.
double fl_of(double la)
{
    const double k = 1 / (5 * la + 1), k4 = k * k * k * k;
    return 0.2 * k4 * (5 * la) + 0.1 * (1 - k4) * (1 - k4) * std::cbrt(5 * la);
}

const double kBradford[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
// The forward pass of CIECAM97s uses these four-decimal values and its inverse ends with the
// longer ones below; swapping them shifts the results slightly.
const double kBradfordInvRounded[3][3] = {
    {0.9870, -0.1471, 0.1600}, {0.4323, 0.5184, 0.0493}, {-0.0085, 0.0400, 0.9685}};
const double kBradfordInv[3][3] = {
    {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};
const double kHPE97[3][3] = {{0.38971, 0.68898, -0.07868}, {-0.22981, 1.18340, 0.04641}, {0, 0, 1}};
const double kHPE97Inv[3][3] = {{1.9102, -1.1120, 0.2019}, {0.3710, 0.6291, 0}, {0, 0, 1}};
const double kCAT02[3][3] = {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}};
const double kCAT02Inv[3][3] = {
    {1.096124, -0.278869, 0.182745}, {0.454369, 0.473533, 0.072098}, {-0.009628, -0.005698, 1.015326}};
// Product of the cone matrix and the inverse of kCAT02, so Forward needs one multiplication where
// ToXYZ takes two steps, through kHPEInv and kCAT02.
const double kHPExCAT02Inv[3][3] = {
    {0.7409792, 0.2180250, 0.0410058}, {0.2853532, 0.6242014, 0.0904454}, {-0.0096280, -0.0056980, 1.0153260}};
const double kHPEInv[3][3] = {{1.910197, -1.112124, 0.201908}, {0.37095, 0.629054, -0.000008}, {0, 0, 1}};

struct Surround {
    double c, nc, fll, f97, f02, nc02;
};
// Rows are average, dim and dark surround. Both models share c; CIECAM97s reads nc, fll and f97,
// CIECAM02 reads nc02 and f02.
const Surround kSurround[3] = {
    {0.69, 1.0, 1.0, 1.0, 1.0, 1.0}, {0.59, 1.1, 1.0, 0.9, 0.9, 0.95}, {0.525, 0.8, 1.0, 0.9, 0.8, 0.8}};
} // namespace

// ---- CIECAM97s -------------------------------------------------------------------------------

double TColorSpace_CIECAM97s::Eccentricity(double h)
{
    static const double hs[] = {20.14, 90.00, 164.25, 237.53, 380.14};
    static const double es[] = {0.8, 0.7, 1.0, 1.2, 0.8};
    double x = h;
    // The table starts at 20.14, so smaller hues move up one turn: 10 becomes 370, falls in the
    // last segment and gives about 0.828.
    if (x < 20.14)
        x += 360;
    int i = 0;
    // Stopping at 3 keeps hs[i + 1] and es[i + 1] inside the five entries.
    while (i < 3 && x > hs[i + 1])
        ++i;
    return es[i] + (es[i + 1] - es[i]) * (x - hs[i]) / (hs[i + 1] - hs[i]);
}

TColorSpace_CIECAM97s::TColorSpace_CIECAM97s(const double *white, int32_t surround)
{
    for (int i = 0; i < 3; ++i)
        w_[i] = white ? white[i] : 0;
    // An unknown surround leaves the surround parameters at zero; the space still derives its
    // terms from them (and from the white), so that it answers finite values.
    if (surround < 0 || surround > 2) {
        status_ = -1;
    } else {
        const Surround &s = kSurround[surround];
        c_ = s.c;
        nc_ = s.nc;
        fll_ = s.fll;
        f_ = s.f97;
    }
    d_ = f_ - f_ / (1 + 2 * std::pow(la_, 0.25) + la_ * la_ / 300);
    // Scaled to Y = 1 because Forward divides each sample by its own Y before adapting it.
    const double v[3] = {w_[0] / w_[1], 1, w_[2] / w_[1]};
    double rgb[3];
    mul3(kBradford, v, rgb);
    rw_ = rgb[0];
    gw_ = rgb[1];
    bw_ = rgb[2];
    p_ = std::pow(bw_, 0.0834);
    fl_ = fl_of(la_);
    // With yb_ a fifth of the white's Y, n_ is 0.2, nbb_ comes to about 1.000 and, for fll_ = 1,
    // z_ to about 1.447.
    n_ = yb_ / w_[1];
    nbb_ = 0.725 * std::pow(1 / n_, 0.2);
    z_ = 1 + fll_ * std::sqrt(n_);
    double jch[3];
    aw_ = 1; // placeholder so that the forward pass of the white can run
    // Has to come last, since Forward reads all the terms set above. It stores the white's
    // response in aw_ before it computes J.
    Forward(w_, jch, &aw_);
}

void TColorSpace_CIECAM97s::Forward(const double *xyz, double *jch, double *achromatic) const
{
    const double Y = xyz[1];
    double x[3] = {0, 0, 0}, pr[3];
    // The adaptation works on X/Y and Z/Y and is scaled by Y afterwards; for Y = 0 (black)
    // the scaled responses tend to 0, which is taken directly instead of dividing by zero.
    if (Y != 0) {
        const double v[3] = {xyz[0] / Y, 1, xyz[2] / Y};
        double rgb[3];
        mul3(kBradford, v, rgb);
        // With d_ = 1 the white itself becomes 1, 1, 1; a smaller d_ leaves part of its tint. Blue
        // alone is also raised to p_, which the inverse has to undo separately.
        const double rc[3] = {(d_ / rw_ + 1 - d_) * rgb[0], (d_ / gw_ + 1 - d_) * rgb[1],
                              (d_ / std::pow(bw_, p_) + 1 - d_) * signed_pow(rgb[2], p_)};
        mul3(kBradfordInvRounded, rc, x);
        for (double &e : x)
            e *= Y;
    }
    mul3(kHPE97, x, pr);
    double ra[3];
    for (int i = 0; i < 3; ++i) {
        // Compresses the response into the open range -39 to 41, with 1 for no stimulus; t = 2
        // gives 21.
        const double t = signed_pow(fl_ * pr[i] / 100, 0.73);
        ra[i] = 40 * t / (std::fabs(t) + 2) + 1;
    }
    const double a = ra[0] - 12 * ra[1] / 11 + ra[2] / 11, b = (ra[0] + ra[1] - 2 * ra[2]) / 9;
    const double h = hue_deg(a, b);
    const double e = Eccentricity(h);
    // For black each ra is 1, so the bracket is 3.05 - 2.05 = 1 and J stays slightly above 0.
    const double A = (2 * ra[0] + ra[1] + ra[2] / 20 - 2.05) * nbb_;
    if (achromatic)
        *achromatic = A;
    // The clamp stops a negative response from turning into NaN under the fractional power.
    const double J = 100 * std::pow(std::max(A / aw_, 0.0), c_ * z_);
    const double s = 50 * std::hypot(a, b) * 100 * e * (10.0 / 13) * nc_ * nbb_ / (ra[0] + ra[1] + 21.0 / 20 * ra[2]);
    const double C = 2.44 * std::pow(s, 0.69) * std::pow(J / 100, 0.67 * n_) * (1.64 - std::pow(0.29, n_));
    jch[0] = J;
    jch[1] = C;
    jch[2] = h;
}

int32_t TColorSpace_CIECAM97s::FromXYZ(const double *xyz, double *jch) const
{
    Forward(xyz, jch, nullptr);
    return 0;
}

int32_t TColorSpace_CIECAM97s::ToXYZ(const double *jch, double *xyz) const
{
    const double J = jch[0], C = jch[1], h = jch[2];
    const double e = Eccentricity(h);
    const double A = aw_ * std::pow(J / 100, 1 / (c_ * z_));
    // J = 0 carries no chroma (the chroma scale divides by a power of J).
    const double s =
        J > 0 ? std::pow(C / (2.44 * std::pow(J / 100, 0.67 * n_) * (1.64 - std::pow(0.29, n_))), 1 / 0.69) : 0;
    const double hr = h * kPi / 180, th = std::tan(hr);
    // The tangent is the same for opposite hues such as 135 and 315; this sign, that of the
    // cosine, tells them apart.
    const double sign = (h > 90 && h <= 270) ? -1 : 1;
    // Recovers 2 * ra[0] + ra[1] + ra[2] / 20, the weighted sum behind A.
    const double k = A / nbb_ + 2.05;
    // Solves the forward formula of s for a. Its divisor there, ra[0] + ra[1] + 1.05 * ra[2],
    // equals k - 11/23 * a - 108/23 * b, and b is a * th.
    const double a =
        s * k / (sign * std::sqrt(1 + th * th) * 50000 * e * nc_ * nbb_ / 13 + s * (11.0 / 23 + 108.0 / 23 * th));
    const double b = a * th;
    // Solution of the three linear equations for k, a and b. With a = b = 0 all three responses
    // equal 20/61 * k, as the weights 2, 1 and 1/20 add up to 61/20.
    const double ra[3] = {20.0 / 61 * k + 451.0 / 1403 * a + 288.0 / 1403 * b,
                          20.0 / 61 * k - 891.0 / 1403 * a - 261.0 / 1403 * b,
                          20.0 / 61 * k - 220.0 / 1403 * a - 6300.0 / 1403 * b};
    double pr[3];
    for (int i = 0; i < 3; ++i) {
        // Inverts the compression on each side of 1: ra = 21 gives 40 / 20 = 2, the t it came
        // from. It needs ra between -39 and 41.
        const double r = ra[i] >= 1 ? 100 * std::pow((2 * ra[i] - 2) / (41 - ra[i]), 1 / 0.73)
                                    : -100 * std::pow((2 - 2 * ra[i]) / (ra[i] + 39), 1 / 0.73);
        pr[i] = r / fl_;
    }
    double x[3], rcy[3];
    mul3(kHPE97Inv, pr, x);
    mul3(kBradford, x, rcy);
    // The weights are the Y row of the inverse Bradford matrix, so yc is the Y of the adapted
    // colour, not yet that of the sample.
    const double yc = 0.43231 * rcy[0] + 0.51836 * rcy[1] + 0.04929 * rcy[2];
    const double rc[3] = {rcy[0] / yc, rcy[1] / yc, rcy[2] / yc};
    const double R = rc[0] / (d_ / rw_ + 1 - d_), G = rc[1] / (d_ / gw_ + 1 - d_);
    const double B = signed_pow(rc[2], 1 / p_) / std::pow(d_ / std::pow(bw_, p_) + 1 - d_, 1 / p_);
    const double y2 = 0.43231 * R * yc + 0.51836 * G * yc + 0.04929 * B * yc;
    // Dividing by yc leaves a common scale that cancels for red and green but not for blue, which
    // went through the power 1 / p_. The ratio y2 / yc estimates that scale and the divisor
    // removes it; for p_ = 1 it would be 1.
    const double v[3] = {R * yc, G * yc, B * yc / std::pow(y2 / yc, 1 / p_ - 1)};
    mul3(kBradfordInv, v, xyz);
    return 0;
}

// The formula number is ignored, as this space has a single difference formula.
double TColorSpace_CIECAM97s::DistanceSquared(const double *a, const double *b, int32_t) const
{
    return jch_distance2(a, b);
}

// The result is a squared distance; the holder's Distance takes the root.
double TColorSpace_CIECAM97s::DistanceXYZ(const double *x1, const double *x2, int32_t f) const
{
    double a[3], b[3];
    FromXYZ(x1, a);
    FromXYZ(x2, b);
    return DistanceSquared(a, b, f);
}

double TColorSpace_CIECAM97s::Distance(const double *x1, const double *x2, int32_t) const
{
    return DistanceXYZ(x1, x2, 0);
}

// ---- CIECAM02 ----------------------------------------------------------------------------------

TColorSpace_CIECAM02::TColorSpace_CIECAM02(const double *white, int32_t surround)
{
    for (int i = 0; i < 3; ++i)
        w_[i] = white ? white[i] : 0;
    // An unknown surround leaves the surround parameters at zero; the space still derives its
    // terms from them (and from the white), so that it answers finite values.
    if (surround < 0 || surround > 2) {
        status_ = -1;
    } else {
        const Surround &s = kSurround[surround];
        c_ = s.c;
        nc_ = s.nc02;
        f_ = s.f02;
    }
    n_ = yb_ / w_[1];
    nbb_ = 0.725 * std::pow(1 / n_, 0.2);
    z_ = 1.48 + std::sqrt(n_);
    // Degree of adaptation: about 0.824 * f_ at la_ = 0, rising towards f_ as la_ grows.
    d_ = f_ * (1 - (1 / 3.6) * std::exp((-la_ - 42) / 92));
    fl_ = fl_of(la_);
    double rgb[3];
    // Unlike in CIECAM97s the white is not scaled to Y = 1, which is why the adaptation factors
    // carry w_[1].
    mul3(kCAT02, w_, rgb);
    rw_ = rgb[0];
    gw_ = rgb[1];
    bw_ = rgb[2];
    double jch[3];
    aw_ = 1;
    // Runs last for the same reason as in CIECAM97s: Forward uses the terms derived above and
    // replaces the provisional aw_.
    Forward(w_, jch, &aw_);
}

void TColorSpace_CIECAM02::Forward(const double *xyz, double *jch, double *achromatic) const
{
    double rgb[3];
    mul3(kCAT02, xyz, rgb);
    const double rc[3] = {(d_ * w_[1] / rw_ + 1 - d_) * rgb[0], (d_ * w_[1] / gw_ + 1 - d_) * rgb[1],
                          (d_ * w_[1] / bw_ + 1 - d_) * rgb[2]};
    double pr[3];
    mul3(kHPExCAT02Inv, rc, pr);
    double ra[3];
    for (int i = 0; i < 3; ++i) {
        // Negative responses keep their sign (the published model's handling; no NaN).
        const double t = std::pow(fl_ * std::fabs(pr[i]) / 100, 0.42);
        ra[i] = (pr[i] < 0 ? -1 : 1) * 400 * t / (t + 27.13) + 0.1;
    }
    const double a = ra[0] - 12 * ra[1] / 11 + ra[2] / 11, b = (ra[0] + ra[1] - 2 * ra[2]) / 9;
    const double h = hue_deg(a, b);
    // For black each ra is 0.1, and 0.2 + 0.1 + 0.005 cancels the 0.305, so here black gives J =
    // 0.
    const double A = (2 * ra[0] + ra[1] + ra[2] / 20 - 0.305) * nbb_;
    if (achromatic)
        *achromatic = A;
    const double J = 100 * std::pow(std::max(A / aw_, 0.0), c_ * z_);
    // The 2 is in radians, hence the conversion of h; the factor stays between 0.7 and 1.2.
    const double et = (std::cos(h * kPi / 180 + 2) + 3.8) / 4;
    const double t = (50000.0 / 13) * nc_ * nbb_ * et * std::hypot(a, b) / (ra[0] + ra[1] + 21.0 / 20 * ra[2]);
    const double C = std::pow(t, 0.9) * std::sqrt(J / 100) * std::pow(1.64 - std::pow(0.29, n_), 0.73);
    jch[0] = J;
    jch[1] = C;
    jch[2] = h;
}

int32_t TColorSpace_CIECAM02::FromXYZ(const double *xyz, double *jch) const
{
    Forward(xyz, jch, nullptr);
    return 0;
}

int32_t TColorSpace_CIECAM02::ToXYZ(const double *jch, double *xyz) const
{
    const double J = jch[0], C = jch[1], h = jch[2];
    const double hr = h * kPi / 180;
    // The chroma scale contains the root of J, so J = 0 is given t = 0 instead of a division by
    // zero.
    const double t =
        J > 0 ? std::pow(C / (std::sqrt(J / 100) * std::pow(1.64 - std::pow(0.29, n_), 0.73)), 1 / 0.9) : 0;
    const double et = (std::cos(hr + 2) + 3.8) / 4;
    const double A = aw_ * std::pow(J / 100, 1 / (c_ * z_));
    const double p2 = A / nbb_ + 0.305, p3 = 21.0 / 20;
    double a = 0, b = 0;
    // p1 divides by t, so a neutral colour skips this block and keeps a = b = 0.
    if (t > 0) {
        const double p1 = (50000.0 / 13) * nc_ * nbb_ * et / t;
        const double sh = std::sin(hr), ch = std::cos(hr);
        // Divides by the larger of sine and cosine, which is at least about 0.707 in size. At hue
        // 90 the cosine is almost 0, so b is solved first and a follows from it.
        if (std::fabs(sh) >= std::fabs(ch)) {
            b = p2 * (2 + p3) * (460.0 / 1403) /
                (p1 / sh + (2 + p3) * (220.0 / 1403) * (ch / sh) - 27.0 / 1403 + p3 * (6300.0 / 1403));
            a = b * ch / sh;
        } else {
            a = p2 * (2 + p3) * (460.0 / 1403) /
                (p1 / ch + (2 + p3) * (220.0 / 1403) - (27.0 / 1403 - p3 * (6300.0 / 1403)) * (sh / ch));
            b = a * sh / ch;
        }
    }
    const double ra[3] = {460.0 / 1403 * p2 + 451.0 / 1403 * a + 288.0 / 1403 * b,
                          460.0 / 1403 * p2 - 891.0 / 1403 * a - 261.0 / 1403 * b,
                          460.0 / 1403 * p2 - 220.0 / 1403 * a - 6300.0 / 1403 * b};
    double pr[3];
    for (int i = 0; i < 3; ++i) {
        // Forward gives m = 400 * t / (t + 27.13), which this solves for t: m = 200 returns 27.13.
        // m has to stay below 400.
        const double m = std::fabs(ra[i] - 0.1);
        pr[i] = (ra[i] - 0.1 < 0 ? -1 : 1) * (100 / fl_) * std::pow(27.13 * m / (400 - m), 1 / 0.42);
    }
    double x[3], rc[3];
    mul3(kHPEInv, pr, x);
    mul3(kCAT02, x, rc);
    // Divides by the very factors Forward multiplied with, so both expressions must stay alike.
    const double rgb[3] = {rc[0] / (d_ * w_[1] / rw_ + 1 - d_), rc[1] / (d_ * w_[1] / gw_ + 1 - d_),
                           rc[2] / (d_ * w_[1] / bw_ + 1 - d_)};
    mul3(kCAT02Inv, rgb, xyz);
    return 0;
}

double TColorSpace_CIECAM02::DistanceSquared(const double *a, const double *b, int32_t) const
{
    return jch_distance2(a, b);
}

double TColorSpace_CIECAM02::DistanceXYZ(const double *x1, const double *x2, int32_t f) const
{
    double a[3], b[3];
    FromXYZ(x1, a);
    FromXYZ(x2, b);
    return DistanceSquared(a, b, f);
}

double TColorSpace_CIECAM02::Distance(const double *x1, const double *x2, int32_t) const
{
    return DistanceXYZ(x1, x2, 0);
}

// ---- holder ------------------------------------------------------------------------------------

TColorSpaceHolder::TColorSpaceHolder(const double *white, int32_t type) : type_(type)
{
    // Both appearance spaces are made for surround 0. An unknown type leaves space_ empty, and the
    // conversions then return 1 and the distances -1.
    switch (type) {
    case 0:
        space_ = std::make_unique<TLabSpace>(white);
        break;
    case 1:
        space_ = std::make_unique<TColorSpace_CIECAM97s>(white, 0);
        break;
    case 2:
        space_ = std::make_unique<TColorSpace_CIECAM02>(white, 0);
        break;
    default:
        status_ = 1;
    }
}

int32_t TColorSpaceHolder::ToXYZ(const double *in, double *xyz) const { return space_ ? space_->ToXYZ(in, xyz) : 1; }
int32_t TColorSpaceHolder::FromXYZ(const double *xyz, double *out) const
{
    return space_ ? space_->FromXYZ(xyz, out) : 1;
}
double TColorSpaceHolder::DistanceSquaredXYZ(const double *a, const double *b, int32_t f) const
{
    return space_ ? space_->DistanceXYZ(a, b, f) : -1;
}
double TColorSpaceHolder::DistanceSquared(const double *a, const double *b, int32_t f) const
{
    return space_ ? space_->DistanceSquared(a, b, f) : -1;
}
double TColorSpaceHolder::Distance(const double *a, const double *b, int32_t f) const
{
    const double d = DistanceSquaredXYZ(a, b, f);
    // A negative value marks a missing space and is passed on as -1, never given to the square
    // root.
    return d < 0 ? -1 : std::sqrt(d);
}
// status_ is tested first because space_ is null whenever the type was unknown.
int32_t TColorSpaceHolder::Status() const { return status_ ? status_ : space_->Status(); }

// The count must match the length of the array GetFormulaNames returns for the same type; -1 goes
// with its null pointer.
int32_t TColorSpaceHolder::GetFormulaCount() const
{
    switch (type_) {
    case 0:
        return 5;
    case 1:
    case 2:
        return 1;
    default:
        return -1;
    }
}

const char *const *TColorSpaceHolder::GetFormulaNames() const
{
    static const char *const cam97[1] = {"CIECAM97s Delta E"};
    static const char *const cam02[1] = {"CIECAM02 Delta E"};
    switch (type_) {
    case 0:
        return DistanceFormulaNames(nullptr);
    case 1:
        return cam97;
    case 2:
        return cam02;
    default:
        return nullptr;
    }
}

const char *const *TColorSpaceHolder::GetSpaceNames()
{
    // Indexed by the type number the constructor takes, so the order must follow its switch.
    static const char *const names[3] = {"CIELAB (Classic)", "CIECAM97s", "CIECAM02"};
    return names;
}
