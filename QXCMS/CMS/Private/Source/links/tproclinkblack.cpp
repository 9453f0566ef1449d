// Classic black generation of a link: black curve, chroma weight and neutral black amount.
#include "tproclinkblack.h"

#include "tproc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace proclink_black {

// Positions outside the table are clamped, so callers can pass an unrounded scaled value. Within
// it, the neighbours are mixed: x = 42.25 gives table[42] plus a quarter of the way to table[43].
double TableAt(const double table[kSteps], double x)
{
    // Written as a negated test so that a NaN position also ends here; converting it to int below
    // would be undefined.
    if (!(x > 0))
        return table[0];
    // This keeps i + 1 at or below 100 in the interpolation.
    if (x >= kSteps - 1)
        return table[kSteps - 1];
    const int i = int(std::floor(x));
    const double f = x - i;
    return f == 0 ? table[i] : table[i] + (table[i + 1] - table[i]) * f;
}

void BuildBlackCurve(const TProcLinkGCRParClassic &p, double curve[kSteps])
{
    const double keep0 = p.GetKeepPoint()[0], break0 = p.GetBreakPoint()[0];
    const double start = p.GetStart(), strength = p.GetStrength(), max_k = p.GetMaxK();
    if (!((1 - keep0) - (1 - start) < 1 || (1 - break0) - (1 - start) < 1))
        return;
    // y0 is what NeutralBlackAmount's straight part yields at the keep point, so line and curve
    // meet there. The control point is where that line reaches the maximum black, which keeps the
    // slope too. With start 0.9, keep 0.5, strength 1 and max_k 0.2, the curve starts at (0.5,
    // 0.4) and its control point is (0.9, 0.8).
    const double x0 = 1 - keep0, y0 = strength * (start - keep0), y2 = 1 - max_k;
    // Without strength the control point lies beyond the end: the fallback applies.
    double xc = strength > 0 ? (1 - max_k) / strength + 1 - start : 2.0, yc = 1 - max_k;
    // The fallback sets the control point halfway between x0 and full coverage: keep 0.5 gives xc
    // = 0.75.
    if (xc > 1) {
        xc = 1 - 0.5 * keep0;
        yc = strength * xc;
    }
    double X[kSteps], Y[kSteps];
    for (int i = 0; i < kSteps; ++i) {
        const double u = i / 100.0, v = 1 - u;
        X[i] = v * v * x0 + 2 * v * u * xc + u * u;
        Y[i] = v * v * y0 + 2 * v * u * yc + u * u * y2;
    }
    // The samples above are even in the Bezier parameter, not in x. This pass finds the pair of
    // samples around each evenly spaced x and interpolates between them.
    for (int i = 0; i < kSteps; ++i) {
        const double x = x0 + (i / 100.0) * (1 - x0);
        int k = 1;
        while (k < kSteps && !(X[k] > x))
            ++k;
        // At i = 100, x is 1 and no sample lies beyond it; the last sample is taken directly, so
        // the curve ends at 1 - max_k.
        if (k >= kSteps) {
            curve[i] = Y[i];
            continue;
        }
        const double dx = X[k] - X[k - 1];
        const double f = dx > 0 ? (x - X[k - 1]) / dx : 0.0;
        curve[i] = Y[k - 1] + (Y[k] - Y[k - 1]) * std::clamp(f, 0.0, 1.0);
    }
}

void BuildChromaWeight(const TProcLinkGCRParClassic &p, double weight[kSteps])
{
    // The selection moves both inner control points: 10000 gives p1 = 0.25 and p2 = 0.85, while 0
    // gives 0.15 for both, which holds the weight low until the chroma is high.
    const double q = 1 - p.GetUCRSelection() / 10000.0;
    const double p1 = 0.25 - 0.1 * q, p2 = 0.85 - 0.7 * q;
    double X[kSteps], Y[kSteps];
    for (int i = 0; i < kSteps; ++i) {
        const double u = i / 100.0, v = 1 - u;
        // Control points (0, 0), (0, p1), (1, p2), (1, 1).
        X[i] = 3 * v * u * u + u * u * u;
        Y[i] = 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    }
    // The cubic is resampled at even chroma steps, as in BuildBlackCurve. The ends stay at 0 and
    // 1, so a grey gets no hue black and a colour at full relative chroma gets all of it.
    for (int m = 0; m < kSteps; ++m) {
        const double x = m / 100.0;
        int k = 1;
        while (k < kSteps && !(X[k] > x))
            ++k;
        if (k >= kSteps) {
            weight[m] = Y[m];
            continue;
        }
        const double dx = X[k] - X[k - 1];
        const double f = dx > 0 ? (x - X[k - 1]) / dx : 0.0;
        weight[m] = Y[k - 1] + (Y[k] - Y[k - 1]) * std::clamp(f, 0.0, 1.0);
    }
}

double NeutralBlackAmount(const TProcLinkGCRParClassic &p, const double curve[kSteps], double g)
{
    if (p.IsEmpty())
        return 0.0;
    const double start = p.GetStart(), keep0 = p.GetKeepPoint()[0], break0 = p.GetBreakPoint()[0];
    // Device values fall as ink grows, so the distances below the start are positive. With start
    // 0.9, keep 0.5, break 0.2 and strength 0.5, g = 0.7 gives a0 = 0.2 and black 0.1, while g =
    // 0.35 gives a0 = 0.55 and reads the curve at index 50.
    const double a0 = start - g, l1 = start - keep0, l2 = start - break0;
    double y;
    if (a0 <= 0.001)
        y = 0.0;
    else if (a0 <= l1)
        y = p.GetStrength() * a0;
    else if (a0 <= l2)
        y = l2 > l1 ? TableAt(curve, 100.0 * (a0 - l1) / (l2 - l1)) : curve[0];
    else
        y = 1 - p.GetMaxK();
    // Never more black than the preset allows, never less than none.
    return std::clamp(y, 0.0, 1 - p.GetMaxK());
}

int32_t BuildGreyRamp(TProc *d, int32_t intent, GreyRamp &ramp)
{
    if (!d || d->GetNrOfInks() < 4)
        return -1;
    // Inks beyond the fourth stay at 1, no ink, in every conversion here.
    std::vector<double> v(size_t(d->GetNrOfInks()), 1.0);
    double lab[3];
    if (d->DevToLab(v.data(), lab, intent, nullptr, nullptr, nullptr, nullptr, 0) != 0)
        return -1;
    const double white = lab[0];
    std::fill(v.begin(), v.begin() + 4, 0.0);
    if (d->DevToLab(v.data(), lab, intent, nullptr, nullptr, nullptr, nullptr, 0) != 0)
        return -1;
    const double full = lab[0];
    if (!(white - full > 1e-6))
        return -1; // no lightness range: no ramp to draw black from
    double n[kSteps], a[kSteps], b[kSteps];
    for (int j = 0; j < kSteps; ++j) {
        std::fill(v.begin(), v.begin() + 4, j / 100.0);
        if (d->DevToLab(v.data(), lab, intent, nullptr, nullptr, nullptr, nullptr, 0) != 0)
            return -1;
        n[j] = (lab[0] - full) / (white - full), a[j] = lab[1], b[j] = lab[2];
    }
    // The ramp is written only from here on, after the last conversion has succeeded, so a failing
    // destination leaves the caller's ramp as it was.
    ramp.white = white, ramp.full = full;
    for (int j = 0; j < kSteps; ++j) {
        const double t = j / 100.0;
        // Inverts the sampled lightness. If n[60] = 0.48 and n[61] = 0.52, then t = 0.5 stops at i
        // = 61 with f = 0.5 and stores the device value 0.605.
        int i = 1;
        while (i < kSteps && !(n[i] > t))
            ++i;
        if (i >= kSteps) {
            ramp.a[j] = a[j], ramp.b[j] = b[j], ramp.value[j] = 1.0;
            continue;
        }
        const double dn = n[i] - n[i - 1];
        const double f = dn != 0 ? std::clamp((t - n[i - 1]) / dn, 0.0, 1.0) : 0.0;
        ramp.a[j] = a[i - 1] + (a[i] - a[i - 1]) * f;
        ramp.b[j] = b[i - 1] + (b[i] - b[i - 1]) * f;
        ramp.value[j] = (i - 1 + f) / 100.0;
    }
    return 0;
}

double NormalisedLightness(const GreyRamp &ramp, double lightness)
{
    // Divides without a check: a ramp filled by BuildGreyRamp has white above full, and so have
    // the default values.
    return std::clamp((lightness - ramp.full) / (ramp.white - ramp.full), 0.0, 1.0);
}

double NeutralBlackValue(const TProcLinkGCRParClassic &preset, const double curve[kSteps], const GreyRamp &ramp,
                         double lightness)
{
    if (preset.IsEmpty())
        return 1.0;
    // The lightness is first turned into the grey's device value, because the preset's points are
    // set on that scale and not on lightness.
    const double g = TableAt(ramp.value, 100.0 * NormalisedLightness(ramp, lightness));
    return 1.0 - NeutralBlackAmount(preset, curve, g);
}

} // namespace proclink_black
