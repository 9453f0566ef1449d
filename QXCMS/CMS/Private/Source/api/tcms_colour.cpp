// Intent codes, and the one-colour formulas of the colour management: XYZ to CIELAB and back
// against a reference white, XYZ to CIELUV, CIELAB to polar form and back, and the daylight
// locus.
#include "tcms_colour.h"

#include <reuse/reuse_error.h>

#include <cmath>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/sfm_color";
constexpr double kPi = 3.14159265358979323846;

bool white_usable(const double *white)
{
    // The tests are written as "not at least" so that a NaN component is refused too; "less than"
    // would let it through to the divisions.
    if (!white || !(white[0] >= 1e-6) || !(white[1] >= 1e-6) || !(white[2] >= 1e-6)) {
        reuse_error("Invalid XYZ reference, too small values", kFile, __LINE__);
        return false;
    }
    return true;
}

// The cube root of the Lab formulas with its linear part near black, and its inverse; the
// same constant third in both directions keeps round trips exact.
double lab_f(double t) { return t > 0.008856 ? std::pow(t, 0.33333333333333) : 7.787079 * t + 0.137931; }
// The two branches meet where lab_f changes over: 7.787079 * 0.008856 + 0.137931 is 0.206893, the
// limit used here.
double lab_g(double s) { return s > 0.206893 ? s * s * s : (s - 0.137931) / 7.787079; }
} // namespace

int32_t TCMS_IntentFromUser(int32_t code)
{
    // Two user codes are translated, 0 to 3 and 1 to 5; any other code passes unchanged, so 3 and
    // 5 may also be given directly.
    if (code == 0)
        return 3;
    if (code == 1)
        return 5;
    return code;
}

int32_t sfm_xyz_to_lab(const double *white, const double *xyz, double *lab)
{
    if (!xyz || !lab || !white_usable(white))
        return -1;
    // All three values are computed before lab is written, so lab and xyz may be the same array. A
    // negative component counts as 0, and the white itself gives 116 * 1 - 16 = 100 with a and b
    // 0.
    double f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = lab_f(xyz[i] < 0 ? 0.0 : xyz[i] / white[i]);
    lab[0] = 116 * f[1] - 16;
    lab[1] = 500 * (f[0] - f[1]);
    lab[2] = 200 * (f[1] - f[2]);
    return 0;
}

int32_t sfm_lab_to_xyz(const double *white, const double *lab, double *xyz)
{
    if (!xyz || !lab || !white_usable(white))
        return -1;
    const double fy = (lab[0] + 16) / 116;
    // The results are collected first, so that output and input may share an array; negative
    // components, which strong colours can give, are cut to 0.
    const double v[3] = {white[0] * lab_g(fy + lab[1] / 500), white[1] * lab_g(fy),
                         white[2] * lab_g(fy - lab[2] / 200)};
    for (int i = 0; i < 3; ++i)
        xyz[i] = v[i] < 0 ? 0.0 : v[i];
    return 0;
}

int32_t sfm_xyz_to_luv(const double *white, const double *xyz, double *luv)
{
    if (!white || !xyz || !luv)
        return -1;
    const double x = xyz[0] < 0 ? 0 : xyz[0], y = xyz[1] < 0 ? 0 : xyz[1], z = xyz[2] < 0 ? 0 : xyz[2];
    const double d = x + 15 * y + 3 * z;
    // Black has a zero denominator, so u and v are set to 0. L is 0 there as well, which makes
    // both colour coordinates 0.
    const double u = d == 0 ? 0 : 4 * x / d, v = d == 0 ? 0 : 9 * y / d;
    const double yr = y / white[1];
    const double l = y < 0.008861 * white[1] ? 903.3 * yr : 116 * std::cbrt(yr) - 16;
    const double dn = white[0] + 15 * white[1] + 3 * white[2];
    luv[0] = l;
    luv[1] = 13 * l * (u - 4 * white[0] / dn);
    luv[2] = 13 * l * (v - 9 * white[1] / dn);
    return 0;
}

double sfm_hue_angle(const double *lab)
{
    const double a = lab[1], b = lab[2];
    // Near the b axis the quotient b / a is not usable: the angle is a quarter turn for b at or
    // above 0, also for neutral grey, and three quarters of a turn below.
    if (std::fabs(a) < 1e-20)
        return b >= 0 ? kPi / 2 : 4.71238898038469;
    // atan covers only half a turn, so the signs pick the quadrant and the result lies from 0 up
    // to 2 pi. For a = -1 and b = 1, -pi/4 + pi gives 3 pi/4.
    double h = std::atan(b / a);
    if (a < 0)
        h += kPi;
    else if (b < 0)
        h += 2 * kPi;
    return h;
}

double sfm_chroma(const double *lab) { return std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]); }

int32_t sfm_lab_to_lch(const double *lab, double *lch)
{
    if (!lab || !lch)
        return -1;
    const double l = lab[0], h = sfm_hue_angle(lab), c = sfm_chroma(lab);
    // The order is lightness, hue in radians, chroma; sfm_lch_to_lab reads the same order.
    lch[0] = l;
    lch[1] = h;
    lch[2] = c;
    return 0;
}

int32_t sfm_lch_to_lab(double *lab, const double *lch)
{
    if (!lab || !lch)
        return -1;
    const double l = lch[0], h = lch[1], c = lch[2];
    // The tangent gives the sizes of a and b, and the signs follow from h, which must lie in 0 to
    // 2 pi. For h = 3 pi/4 and c = sqrt(2), both sizes are 1 and only a is negated.
    const double t = std::fabs(std::tan(h)), s = std::sqrt(t * t + 1);
    double a = c / s, b = t * c / s;
    if (h > kPi / 2 && h < 3 * kPi / 2)
        a = -a;
    if (h > kPi)
        b = -b;
    lab[0] = l;
    lab[1] = a;
    lab[2] = b;
    return 0;
}

int32_t sfm_daylight_xy(double kelvin, double *x, double *y)
{
    if (!x || !y || !(kelvin >= 3000) || !(kelvin <= 25000))
        return -1;
    // The polynomials are in thousands over kelvin, with a second set from 7000 K up. 6500 K gives
    // x near 0.3128 and y near 0.3292.
    const double r = 1000 / kelvin;
    const double xd = kelvin < 7000 ? -4.607 * r * r * r + 2.9678 * r * r + 0.09911 * r + 0.244063
                                    : -2.0064 * r * r * r + 1.9018 * r * r + 0.24748 * r + 0.23704;
    *x = xd;
    *y = -3 * xd * xd + 2.87 * xd - 0.275;
    return 0;
}
