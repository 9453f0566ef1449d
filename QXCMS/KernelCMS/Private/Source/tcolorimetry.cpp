// Colorimetry, the CIELAB space with its colour-difference formulas, and measured patches.
#include "tcolorimetry.h"

#include "cie_tables.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Reported to reuse_errorf as the source of white point errors; check_white is what uses it.
const char kLabFile[] = "QXCMS/KernelCMS/Private/Source/tlabspace";
constexpr double kPi = 3.14159265358979323846;
// Hues exactly half a turn apart must count as not more than half a turn, whatever the
// rounding of their angles (the published formula compares with <= 180 degrees).
constexpr double kHueSlack = 1e-9;
// Position in this list is the table number that FindBuiltinTable stores in builtin_ and
// builtin_table takes, so both arrays must keep the same order.
const char *const kBuiltinNames[3] = {"CIE Illuminant F2", "CIE Illuminant F7", "CIE Illuminant F11"};
const double *builtin_table(int i)
{
    // Each table is one run of 108 numbers: 36 weights for X, then 36 for Y from index 36, then 36
    // for Z from index 72, on the grid 380 to 730 nm in 10 nm steps.
    static const double *t[3] = {kWeightsF2, kWeightsF7, kWeightsF11};
    return t[i];
}

// Coefficients of the cubic Lagrange interpolation at x through the four samples of xs (n of
// them, increasing) around it (all of them in tables of fewer than four): value(x) is the sum
// of c[j] * ys[*first + j] for j below the returned count. Outside the table the end sample.
int lagrange_coefficients(const double *xs, int n, double x, int *first, double *c)
{
    // A count of 0 leaves *first and c unset; lagrange_value then sums nothing and returns 0.
    if (n < 1)
        return 0;
    // The single-sample test comes first because the search below needs an interval with two ends.
    // Clamping to the end sample also keeps the cubic from running away outside the table.
    if (n == 1 || x <= xs[0]) {
        *first = 0;
        c[0] = 1;
        return 1;
    }
    if (x >= xs[n - 1]) {
        *first = n - 1;
        c[0] = 1;
        return 1;
    }
    int i = int(std::upper_bound(xs, xs + n, x) - xs) - 1; // xs[i] <= x < xs[i + 1]
    // The window starts one sample before the interval, so x normally has two samples on either
    // side, and it is shifted inward at the ends. On a 10 nm grid from 380, x = 455 gives i = 7
    // and f = 6, the samples 440 to 470, with coefficients -1/16, 9/16, 9/16, -1/16. At x = 385
    // the window stays at 380 to 410.
    const int m = std::min(n, 4);
    const int f = std::clamp(i - 1, 0, n - m);
    for (int a = 0; a < m; ++a) {
        double t = 1;
        // Each coefficient is 1 at its own sample and 0 at the others, so together they add up to
        // 1; IntegrateWeights relies on that sum for its scale. Two equal wavelengths in xs would
        // divide by zero here.
        for (int b = 0; b < m; ++b)
            if (b != a)
                t *= (x - xs[f + b]) / (xs[f + a] - xs[f + b]);
        c[a] = t;
    }
    *first = f;
    return m;
}

double lagrange_value(const double *xs, const double *ys, int n, double x)
{
    int f = 0;
    // Four is the largest count lagrange_coefficients can return.
    double c[4];
    const int m = lagrange_coefficients(xs, n, x, &f, c);
    double v = 0;
    for (int j = 0; j < m; ++j)
        v += c[j] * ys[f + j];
    return v;
}

// Linear interpolation at x in a table of n samples (xs increasing); outside it the end sample.
double linear_value(const double *xs, const double *ys, int n, double x)
{
    if (n < 1)
        return 0;
    if (x <= xs[0])
        return ys[0];
    if (x >= xs[n - 1])
        return ys[n - 1];
    // The end tests above guarantee xs[i] <= x < xs[i + 1], so i + 1 is a valid index and the
    // divisor is positive.
    const int i = int(std::upper_bound(xs, xs + n, x) - xs) - 1;
    return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
}

// The wavelengths and values of a tabulated spectrum: its own samples when it has them (an
// illuminant file gives 5 nm steps to 780 nm, say), else its 10 nm grid.
void spectrum_table(const TSpectrum *s, std::vector<double> *xs, std::vector<double> *ys)
{
    // The spectrum's own samples are taken only when there are at least two, one value for each
    // wavelength, in strictly increasing order. The adjacent_find test rejects repeated
    // wavelengths, which is_sorted alone lets through and which would make both interpolations
    // divide by zero.
    if (s->SampleCount() > 1 && s->SampleValues().size() == s->Wavelengths().size() &&
        std::is_sorted(s->Wavelengths().begin(), s->Wavelengths().end()) &&
        std::adjacent_find(s->Wavelengths().begin(), s->Wavelengths().end()) == s->Wavelengths().end()) {
        *xs = s->Wavelengths();
        *ys = s->SampleValues();
        return;
    }
    xs->resize(kSpectrumGridCount);
    const double *g = s->GetValues();
    ys->assign(g, g + kSpectrumGridCount);
    for (int i = 0; i < kSpectrumGridCount; ++i)
        (*xs)[size_t(i)] = kSpectrumGridStart + kSpectrumGridStep * i;
}
} // namespace

// ---- TColorimetry ------------------------------------------------------------------------

TColorimetry::TColorimetry(const TIlluminant *illuminant, const TObserver *observer, int32_t n)
    : TColorimetry(illuminant, observer ? *observer : TObserver(2), n)
{
    if (!observer)
        status_ = 2;
}

// Only the illuminant pointer is stored, while the observer is copied. A failed check leaves
// status_ at 2 with no weights computed, and the methods that test status_ then refuse to work.
TColorimetry::TColorimetry(const TIlluminant *illuminant, const TObserver &observer, int32_t n)
    : n_(n), illuminant_(illuminant), observer_(observer)
{
    // Below 2 samples the step 350 / (n - 1) has no meaning, and 36 is the size of the sample
    // array in IntegrateWeights.
    if (observer_.Status() != 0 || n < 2 || n > 36) {
        status_ = 2;
        return;
    }
    status_ = InitWeights();
}

// Picks a weight table by the illuminant's name alone, ignoring case; its spectrum is not looked
// at. Returns 0 when found, -1 when the name is not one of the three and 2 without an illuminant.
// A result other than 0 leaves builtin_ at -1, which sends the other methods to the computed
// weights.
int32_t TColorimetry::FindBuiltinTable()
{
    builtin_ = -1;
    if (!illuminant_)
        return 2;
    for (int i = 0; i < 3; ++i)
        if (reuse_strcmp_nocase(illuminant_->Name(), kBuiltinNames[i]) == 0) {
            builtin_ = i;
            const double *t = builtin_table(i);
            double sy = 0;
            for (int j = 0; j < 36; ++j)
                sy += t[36 + j];
            // Scales so that a reflectance of 1 at every grid point gives Y = 100.
            k_ = 100.0 / sy;
            return 0;
        }
    return -1;
}

// Fills the weights of the n_ samples, either by resampling a built-in table or by integrating the
// illuminant's spectrum with the observer. With a built-in table the observer has no influence on
// the weights. Returns 2 when the illuminant or its grid is missing or the integral is not
// positive.
int32_t TColorimetry::InitWeights()
{
    if (!illuminant_)
        return 2;
    // Reads a 36-value, 10 nm table at n_ evenly spaced wavelengths from 380 to 730 nm, linearly
    // between entries. With n_ = 11 the step is 35 nm, so sample 1 lies at 415 nm and is the mean
    // of entries 3 and 4. At 730 nm j is 35 and the entry is taken as it is, because g[36] does
    // not exist.
    auto sample = [&](const double *g, double *out) {
        const double s = 350.0 / (n_ - 1);
        for (int i = 0; i < n_; ++i) {
            const double lambda = 380 + i * s;
            const int j = int((lambda - 380) / 10);
            out[i] = j > 34 ? g[std::min(j, 35)] : g[j] + (g[j + 1] - g[j]) * (lambda - (380 + 10.0 * j)) / 10;
        }
    };
    if (FindBuiltinTable() == 0) {
        // The built-in tables give weights only on the 10 nm grid; the per-sample weights of
        // the other operations come from the same table, so every operation agrees.
        const double *t = builtin_table(builtin_);
        sample(t, wx_);
        sample(t + 36, wy_);
        sample(t + 72, wz_);
        double sy = 0;
        for (int i = 0; i < n_; ++i)
            sy += wy_[i];
        // At 36 samples this equals the factor from FindBuiltinTable. With fewer samples the sum
        // is smaller and the factor larger, so ValuesToXYZ still gives Y = 100 for a perfect
        // reflector.
        k_ = sy > 0 ? 100.0 / sy : k_;
    } else {
        const TSpectrum *e = illuminant_->Spectrum();
        if (!e || !e->GridSet())
            return 2;
        sample(observer_.GetXBar()->GetValues(), xbar_);
        sample(observer_.GetYBar()->GetValues(), ybar_);
        sample(observer_.GetZBar()->GetValues(), zbar_);
        if (!IntegrateWeights(e))
            return 2;
    }
    double sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < n_; ++i) {
        sx += wx_[i];
        sy += wy_[i];
        sz += wz_[i];
    }
    // Each weight is taken as a share of its channel's total and the three shares are added, which
    // tells how much a sample matters to the colour as a whole. FitSpectrum divides its gradient
    // by this. A channel that sums to zero adds nothing instead of dividing by zero.
    for (int i = 0; i < n_; ++i)
        wn_[i] = (sx ? wx_[i] / sx : 0) + (sy ? wy_[i] / sy : 0) + (sz ? wz_[i] / sz : 0);
    return 0;
}

// Tristimulus weights of the n samples by the CIE method for abridged data (CIE 15, ASTM E308):
// the observer is interpolated to 1 nm over its whole range by cubic Lagrange interpolation,
// the illuminant linearly (published illuminant tables are themselves linear interpolations of
// coarser ones, and a cubic through them would invent detail), the reflectance between its
// samples by cubic Lagrange interpolation and beyond them by its end samples; the weight of a
// sample is the 1 nm sum of illuminant x observer x that sample's interpolation coefficient.
// The product of illuminant and observer taken at the samples alone (10 nm weights without
// interpolation) misses the shape of the observer between the samples and its tails beyond
// 730 nm, which moves saturated colours by several hundredths of a CIELAB unit.
bool TColorimetry::IntegrateWeights(const TSpectrum *illuminant)
{
    // The illuminant and the three observer curves may each have their own wavelengths, so each
    // keeps a separate table and is interpolated separately.
    std::vector<double> ex, ev, ox[3], ov[3];
    spectrum_table(illuminant, &ex, &ev);
    const TSpectrum *bars[3] = {observer_.GetXBar(), observer_.GetYBar(), observer_.GetZBar()};
    for (int c = 0; c < 3; ++c)
        spectrum_table(bars[c], &ox[c], &ov[c]);
    double xs[36];
    const double s = 350.0 / (n_ - 1);
    for (int i = 0; i < n_; ++i)
        xs[i] = 380 + i * s;
    std::fill(wx_, wx_ + n_, 0.0);
    std::fill(wy_, wy_ + n_, 0.0);
    std::fill(wz_, wz_ + n_, 0.0);
    // The y curve sets the range for all three channels, widened to whole nanometres. It may reach
    // beyond the 380 to 730 nm of the samples.
    const double from = std::floor(ox[1].front()), to = std::ceil(ox[1].back());
    double sy = 0;
    for (double nm = from; nm <= to + 1e-9; nm += 1) {
        const double e = linear_value(ex.data(), ev.data(), int(ex.size()), nm);
        double o[3];
        for (int c = 0; c < 3; ++c)
            o[c] = lagrange_value(ox[c].data(), ov[c].data(), int(ox[c].size()), nm);
        int f = 0;
        double cf[4];
        // Beyond the samples the count is 1 and the coefficient 1, so the light at 760 nm, for
        // example, is added wholly to the weight of the last sample.
        const int m = lagrange_coefficients(xs, n_, nm, &f, cf);
        for (int j = 0; j < m; ++j) {
            wx_[f + j] += e * o[0] * cf[j];
            wy_[f + j] += e * o[1] * cf[j];
            wz_[f + j] += e * o[2] * cf[j];
        }
        // The coefficients at each wavelength add up to 1, so this sum equals the sum of wy_,
        // apart from rounding. That is why k_ below gives a perfect reflector Y = 100.
        sy += e * o[1];
    }
    // Written as a negation so that a NaN sum is refused as well as zero or a negative one.
    if (!(sy > 0))
        return false;
    k_ = 100.0 / sy;
    return true;
}

// The spectrum's 10 nm grid values are used as the samples, and n must equal the n_ given at
// construction. Returns 2 for a null argument, another count or a failed construction, and leaves
// xyz untouched then.
int32_t TColorimetry::SpectrumToXYZ(const TSpectrum *spectrum, double *xyz, int32_t n) const
{
    if (!spectrum || !xyz || n != n_ || status_ != 0)
        return 2;
    const double *r = spectrum->GetValues();
    if (builtin_ >= 0 && n_ == 36) {
        const double *t = builtin_table(builtin_);
        double X = 0, Y = 0, Z = 0;
        for (int i = 0; i < 36; ++i) {
            X += t[i] * r[i];
            Y += t[36 + i] * r[i];
            Z += t[72 + i] * r[i];
        }
        xyz[0] = k_ * X;
        xyz[1] = k_ * Y;
        xyz[2] = k_ * Z;
        return 0;
    }
    return ValuesToXYZ(r, xyz, n);
}

// The plain weighted sum behind SpectrumToXYZ and FitSpectrum. It does not look at status_; both
// of those callers test it first.
int32_t TColorimetry::ValuesToXYZ(const double *v, double *xyz, int32_t n) const
{
    if (!v || !xyz || n != n_)
        return 2;
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < n_; ++i) {
        X += wx_[i] * v[i];
        Y += wy_[i] * v[i];
        Z += wz_[i] * v[i];
    }
    xyz[0] = k_ * X;
    xyz[1] = k_ * Y;
    xyz[2] = k_ * Z;
    return 0;
}

int32_t TColorimetry::GetWhitePoint(double *xyz) const
{
    if (!xyz || status_ != 0)
        return 2;
    if (builtin_ >= 0) {
        const double *t = builtin_table(builtin_);
        double s[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 36; ++i)
                s[c] += t[36 * c + i];
        for (int c = 0; c < 3; ++c)
            xyz[c] = k_ * s[c];
        return 0;
    }
    // The white of the weights themselves: a perfect reflector gives it exactly.
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < n_; ++i) {
        X += wx_[i];
        Y += wy_[i];
        Z += wz_[i];
    }
    xyz[0] = k_ * X;
    xyz[1] = k_ * Y;
    xyz[2] = k_ * Z;
    return 0;
}

// Adds one sample's share to xyz, so the caller must set xyz to zero before the first call. Adding
// all n_ samples this way gives the same sum as ValuesToXYZ. An index out of range is ignored
// without notice.
void TColorimetry::AddSample(double value, int32_t index, double *xyz) const
{
    if (index < 0 || index >= n_ || !xyz)
        return;
    xyz[0] += value * wx_[index] * k_;
    xyz[1] += value * wy_[index] * k_;
    xyz[2] += value * wz_[index] * k_;
}

// Adds a constant value over the samples first up to but not including end, with both limits cut
// to the existing samples. An empty or reversed range adds nothing.
void TColorimetry::AddBand(double value, int32_t first, int32_t end, double *xyz) const
{
    for (int32_t i = std::max(first, 0); i < std::min(end, n_); ++i)
        AddSample(value, i, xyz);
}

// Searches for a 36-sample reflectance whose colour matches target_xyz, by repeated small steps
// along a smoothed gradient from start. Mode 1 steers by the distance in XYZ, other modes by the
// CIELAB difference, but the returned value is the CIELAB difference of the result in either case.
// Returns -1 when the arguments, the sample count or the status do not allow a search.
double TColorimetry::FitSpectrum(const double *target_xyz, const double *white_xyz, const double *upper,
                                 const double *lower, const double *start, int32_t mode, double *out) const
{
    if (!target_xyz || !start || !out || n_ != 36 || status_ != 0)
        return -1;
    double up[36], lo[36];
    for (int i = 0; i < 36; ++i) {
        // The default limits stay just inside 0 and 1. A caller's upper and lower arrays must hold
        // 36 values each.
        up[i] = upper ? upper[i] : 0.99999;
        lo[i] = lower ? lower[i] : 0.00001;
    }
    double white[3];
    if (white_xyz) {
        std::memcpy(white, white_xyz, sizeof white);
    } else if (GetWhitePoint(white) != 0) {
        return -1;
    }
    TLabSpace lab(white);
    double target_lab[3];
    lab.XYZToLab(target_xyz, target_lab);
    auto error = [&](const double *xyz) {
        if (mode == 1)
            return XYZDistance(xyz, target_xyz);
        double l[3];
        lab.XYZToLab(xyz, l);
        return std::sqrt(DeltaESquared(l, target_lab, 0));
    };
    double cur[36], best[36], xyz[3];
    std::memcpy(cur, start, sizeof cur);
    // start is the first candidate, so the result is never worse than start by the error that
    // steers the search.
    std::memcpy(best, start, sizeof best);
    ValuesToXYZ(cur, xyz, 36);
    double e = error(xyz), best_e = e;
    for (int round = 0; round < 1000 && e > 0; ++round) {
        double g[36], S[36];
        for (int i = 0; i < 36; ++i) {
            // Raising sample i by 0.001 changes XYZ by just its weights, so the trial colour is
            // derived from the current one without summing all 36 samples again.
            double x2[3] = {xyz[0] + 0.001 * k_ * wx_[i], xyz[1] + 0.001 * k_ * wy_[i], xyz[2] + 0.001 * k_ * wz_[i]};
            // Positive when raising the sample lowers the error. Dividing by wn_ lifts samples
            // with little weight, which would otherwise hardly move; a sample without weight gets
            // 0.
            g[i] = wn_[i] > 0 ? (e - error(x2)) / wn_[i] : 0.0;
        }
        for (int j = 0; j < 36; ++j)
            S[j] = g[j];
        // A weighted mean over nine neighbours keeps the spectrum smooth instead of letting single
        // samples form spikes. The factors 0.5, 1, 2, 3, 5, 3, 2, 1, 0.5 add up to 18. The samples
        // at both ends, which the loop leaves out, keep the raw gradient copied above.
        for (int j = 4; j <= 30; ++j)
            S[j] = (0.5 * g[j - 4] + g[j - 3] + 2 * g[j - 2] + 3 * g[j - 1] + 5 * g[j] + 3 * g[j + 1] + 2 * g[j + 2] +
                    g[j + 3] + 0.5 * g[j + 4]) /
                   18;
        double sum = 0;
        for (double s : S)
            sum += std::fabs(s);
        // A vanishing gradient ends the search: no step can improve the fit.
        if (!(sum > 0))
            break;
        // Dividing by sum makes the absolute changes of all samples add up to e * 0.01 before the
        // limits apply: an error of 10 moves the spectrum by 0.1 in total. Steps therefore shrink
        // as the fit gets closer.
        for (int i = 0; i < 36; ++i)
            cur[i] = std::min(up[i], std::max(lo[i], cur[i] + S[i] * e * 0.01 / sum));
        ValuesToXYZ(cur, xyz, 36);
        e = error(xyz);
        // A step is not undone when it makes the error larger, so the best spectrum is kept apart
        // from the current one.
        if (e < best_e) {
            best_e = e;
            std::memcpy(best, cur, sizeof best);
        }
    }
    std::memcpy(out, best, sizeof best);
    // xyz belongs to the last step, not to the best one, so it is computed again before measuring.
    ValuesToXYZ(best, xyz, 36);
    double l[3];
    lab.XYZToLab(xyz, l);
    return std::sqrt(DeltaESquared(l, target_lab, 0));
}

double XYZDistance(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// ---- Lab space ---------------------------------------------------------------------------

double LabF(double t) { return t > 0.008856 ? std::pow(t, 0.33333333333333) : 7.787079 * t + 0.137931; }
double LabFInverse(double u) { return u > 0.206893 ? u * u * u : (u - 0.137931) / 7.787079; }
// Single-precision twin of LabF for XYZToLabBatch.
float LabFFloat(float t) { return t > 0.008856f ? std::pow(t, 0.33333333333333f) : 7.787079f * t + 0.137931f; }

// Power by repeated squaring: for n = 7 the bits 111 multiply x, x^2 and x^4. n = 0 gives 1, also
// for x = 0.
double IntPower(double x, int32_t n)
{
    double r = 1;
    const bool neg = n < 0;
    // Widened to 64 bits before the sign is changed, since the smallest int32_t has no positive
    // counterpart.
    int64_t m = neg ? -int64_t(n) : n;
    double b = x;
    while (m) {
        if (m & 1)
            r *= b;
        b *= b;
        m >>= 1;
    }
    return neg ? 1.0 / r : r;
}

namespace {
bool check_white(const double *in, double *out)
{
    std::memcpy(out, in, 3 * sizeof(double));
    for (int i = 0; i < 3; ++i)
        if (out[i] < 0) {
            out[i] = 0;
            reuse_errorf(kLabFile, __LINE__, "%s", "Invalid XYZref values");
            return false;
        }
    return true;
}
// Treats a negative value or a white component that is not positive as 0, so the conversions
// neither divide by zero nor take a root of a negative number.
double ratio(double v, double w) { return v < 0 || w <= 0 ? 0.0 : v / w; }
} // namespace

// A null white is replaced by zeros with status 2. Conversions can still be called then, but ratio
// turns every component into 0, so every colour comes out as black.
TLabSpace::TLabSpace(const double *white)
{
    const double zero[3] = {0, 0, 0};
    if (!check_white(white ? white : zero, white_) || !white)
        status_ = 2;
}

// The white itself gives the ratios 1, 1, 1 and so L = 100, a = b = 0. All three terms are
// computed before lab is written, so xyz and lab may be the same array.
int32_t TLabSpace::XYZToLab(const double *xyz, double *lab) const
{
    const double fx = LabF(ratio(xyz[0], white_[0]));
    const double fy = LabF(ratio(xyz[1], white_[1]));
    const double fz = LabF(ratio(xyz[2], white_[2]));
    lab[0] = 116 * fy - 16;
    lab[1] = 500 * (fx - fy);
    lab[2] = 200 * (fy - fz);
    return 0;
}

int32_t TLabSpace::LabToXYZ(const double *lab, double *xyz) const
{
    // Solves the XYZToLab equations for the three f values. L = 50 gives fy = 66 / 116 = 0.569,
    // whose cube is 0.184, so Y is 18.4 for a white Y of 100.
    const double fy = (lab[0] + 16) / 116, fx = fy + lab[1] / 500, fz = fy - lab[2] / 200;
    // Lab values outside the range of real colours can lead to negative tristimulus values; these
    // become 0.
    xyz[0] = std::max(0.0, white_[0] * LabFInverse(fx));
    xyz[1] = std::max(0.0, white_[1] * LabFInverse(fy));
    xyz[2] = std::max(0.0, white_[2] * LabFInverse(fz));
    return 0;
}

// Works in single precision, so results may differ slightly from XYZToLab and should not be
// compared with them for equality. Both arrays hold three values per colour, and a count of 0 or
// less does nothing.
void TLabSpace::XYZToLabBatch(const double *xyz, double *lab, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i, xyz += 3, lab += 3) {
        const float fx = LabFFloat(float(ratio(xyz[0], white_[0])));
        const float fy = LabFFloat(float(ratio(xyz[1], white_[1])));
        const float fz = LabFFloat(float(ratio(xyz[2], white_[2])));
        lab[0] = 116 * fy - 16;
        lab[1] = 500 * (fx - fy);
        lab[2] = 200 * (fy - fz);
    }
}

int32_t TLabSpace::XYZToLhC(const double *xyz, double *lhc) const
{
    double lab[3];
    XYZToLab(xyz, lab);
    LabToLhC(lab, lhc);
    return 0;
}

int32_t TLabSpace::LhCToXYZ(const double *lhc, double *xyz) const
{
    double lab[3];
    LhCToLab(lhc, lab);
    return LabToXYZ(lab, xyz);
}

int32_t TLabSpace::LChToXYZ(const double *lch, double *xyz) const
{
    // Element 1 is the hue in radians and element 2 the chroma, the same order as in LhCToXYZ.
    // Cosine and sine are taken directly, so the hue may have any number of turns.
    const double lab[3] = {lch[0], lch[2] * std::cos(lch[1]), lch[2] * std::sin(lch[1])};
    return LabToXYZ(lab, xyz);
}

double TLabSpace::ChromaSquared(const double *xyz) const
{
    if (!xyz)
        return -1;
    double lab[3];
    XYZToLab(xyz, lab);
    return lab[1] * lab[1] + lab[2] * lab[2];
}

double TLabSpace::DistanceSquared(const double *lab1, const double *lab2, int32_t formula) const
{
    return DeltaESquared(lab1, lab2, formula);
}

double TLabSpace::DistanceXYZ(const double *xyz1, const double *xyz2, int32_t formula) const
{
    double l1[3], l2[3];
    XYZToLab(xyz1, l1);
    XYZToLab(xyz2, l2);
    return DistanceSquared(l1, l2, formula);
}

double TLabSpace::Distance(const double *xyz1, const double *xyz2, int32_t formula) const
{
    const double d = DistanceXYZ(xyz1, xyz2, formula);
    // DeltaESquared gives -1 for an unknown formula; passing that on avoids the root of a negative
    // number.
    return d < 0 ? -1 : std::sqrt(d);
}

// Hue in radians. Where a is practically 0 the quotient b / a cannot be used, so the result is a
// quarter turn up or down, and a neutral colour gets pi / 2. Elsewhere atan covers only the right
// half plane, and the added pi or 2 pi selects the quadrant: a = b = -1 gives pi / 4 + pi, that is
// 225 degrees.
double HueAngle(const double *lab)
{
    const double a = lab[1], b = lab[2];
    if (std::fabs(a) < 1e-20)
        return b < 0 ? -kPi / 2 : kPi / 2;
    double h = std::atan(b / a);
    if (a < 0)
        h += kPi;
    else if (b < 0)
        h += 2 * kPi;
    return h;
}

void LabToLhC(const double *lab, double *lhc)
{
    // All three values are read before lhc is written, so both arguments may be the same array.
    const double L = lab[0], h = HueAngle(lab), C = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    lhc[0] = L;
    lhc[1] = h;
    lhc[2] = C;
}

void LhCToLab(const double *lhc, double *lab)
{
    const double h = lhc[1], C = lhc[2];
    // The sizes of cosine and sine come from |tan h| as 1 / sqrt(1 + t^2) and t / sqrt(1 + t^2),
    // and the tests below set the signs by quadrant for hues of 0 to 2 pi. h = 225 degrees and C =
    // 10 give t = 1, sizes of 7.07 and both signs negative.
    const double t = std::fabs(std::tan(h));
    double a = C / std::sqrt(1 + t * t), b = t * C / std::sqrt(1 + t * t);
    if (h > kPi / 2 && h < 3 * kPi / 2)
        a = -a;
    if (h > kPi)
        b = -b;
    lab[0] = lhc[0];
    lab[1] = a;
    lab[2] = b;
}

// What is left of the squared distance in the a, b plane once the chroma difference is taken out.
// (10, 0) and (0, 10) have equal chroma, so the whole 200 is hue difference. Rounding can bring
// the result slightly below 0.
double DeltaHSquared(const double *l1, const double *l2)
{
    const double da = l1[1] - l2[1], db = l1[2] - l2[2];
    const double dc = std::hypot(l1[1], l1[2]) - std::hypot(l2[1], l2[2]);
    return da * da + db * db - dc * dc;
}

// Returns the square of the colour difference, or -1 for an unknown formula; callers take the root
// themselves. The formula numbers follow the order in DistanceFormulaNames. Formulas 1, 3 and 4
// scale by the second colour, so l2 is the reference and swapping the colours changes the result.
double DeltaESquared(const double *l1, const double *l2, int32_t formula)
{
    const double dL = l1[0] - l2[0], da = l1[1] - l2[1], db = l1[2] - l2[2];
    switch (formula) {
    case 0:
        return dL * dL + da * da + db * db;
    case 1: {
        const double C1 = std::hypot(l1[1], l1[2]), C2 = std::hypot(l2[1], l2[2]);
        const double dC = C2 - C1;
        const double dH2 = da * da + db * db - dC * dC;
        // The reference's chroma widens the tolerances: C2 = 20 gives SC = 1.9 and SH = 1.3.
        const double SC = 1 + 0.045 * C2, SH = 1 + 0.015 * C2;
        return dL * dL + (dC / SC) * (dC / SC) + dH2 / (SH * SH);
    }
    case 2: {
        const double deg = kPi / 180;
        const double C1 = std::hypot(l1[1], l1[2]), C2 = std::hypot(l2[1], l2[2]);
        const double Cb = (C1 + C2) / 2;
        const double Cb7 = IntPower(Cb, 7), p257 = IntPower(25, 7);
        // Stretches the a axis for colours of low chroma: G is 0.5 at chroma 0, 0.146 at a mean
        // chroma of 25 and close to 0 for strong colours. The chromas and hues that follow must
        // use the stretched a1 and a2.
        const double G = 0.5 * (1 - std::sqrt(Cb7 / (Cb7 + p257)));
        const double a1 = l1[1] * (1 + G), a2 = l2[1] * (1 + G);
        const double C1p = std::hypot(a1, l1[2]), C2p = std::hypot(a2, l2[2]);
        const double p1[3] = {l1[0], a1, l1[2]}, p2[3] = {l2[0], a2, l2[2]};
        // A colour without chroma has hue 0, as published.
        // Hues in 0..2 pi as published (HueAngle gives -pi/2 on the negative b axis).
        auto hue = [](const double *p) {
            const double h = HueAngle(p);
            return h < 0 ? h + 2 * kPi : h;
        };
        const double h1 = C1p == 0 ? 0 : hue(p1), h2 = C2p == 0 ? 0 : hue(p2);
        const double dLp = l1[0] - l2[0], dCp = C1p - C2p;
        // Takes the shorter way round the hue circle: 350 and 10 degrees differ by 340, which
        // becomes -20. Without chroma on either side there is no hue difference.
        double dh = h1 - h2;
        if (C1p * C2p == 0)
            dh = 0;
        else if (dh > kPi + kHueSlack)
            dh -= 2 * kPi;
        else if (dh < -kPi - kHueSlack)
            dh += 2 * kPi;
        const double dHp = 2 * std::sqrt(C1p * C2p) * std::sin(dh / 2);
        const double Lbp = (l1[0] + l2[0]) / 2, Cbp = (C1p + C2p) / 2;
        // If one colour has no chroma its hue is 0, and the sum is already the hue of the other.
        // Otherwise this becomes the mean on the shorter arc: 350 and 20 degrees give (370 - 360)
        // / 2 = 5, and 340 and 10 give (350 + 360) / 2 = 355.
        double Hbp = h1 + h2;
        if (C1p * C2p != 0) {
            if (std::fabs(h1 - h2) > kPi + kHueSlack)
                Hbp = Hbp < 2 * kPi ? (Hbp + 2 * kPi) / 2 : (Hbp - 2 * kPi) / 2;
            else
                Hbp /= 2;
        }
        const double T = 1 - 0.17 * std::cos(Hbp - 30 * deg) + 0.24 * std::cos(2 * Hbp) +
                         0.32 * std::cos(3 * Hbp + 6 * deg) - 0.20 * std::cos(4 * Hbp - 63 * deg);
        const double L50 = (Lbp - 50) * (Lbp - 50);
        // Smallest at a mean lightness of 50, where SL is 1; at 100 it is about 1.75, so lightness
        // differences count less there.
        const double SL = 1 + 0.015 * L50 / std::sqrt(20 + L50);
        const double SC = 1 + 0.045 * Cbp, SH = 1 + 0.015 * Cbp * T;
        const double x = (Hbp / deg - 275) / 25;
        // The rotation term acts around a hue of 275 degrees, in the blues, and fades quickly on
        // both sides. RC below makes it vanish for weak chroma.
        const double dtheta = 30 * deg * std::exp(-x * x);
        const double Cbp7 = IntPower(Cbp, 7);
        const double RC = 2 * std::sqrt(Cbp7 / (Cbp7 + p257));
        const double RT = -std::sin(2 * dtheta) * RC;
        const double tl = dLp / SL, tc = dCp / SC, th = dHp / SH;
        return tl * tl + tc * tc + th * th + RT * tc * th;
    }
    case 3:
    case 4: {
        // Formula 3 gives a lightness factor of 1 and formula 4 gives 2, which halves the
        // lightness term.
        const double l = formula - 2;
        const double L = l2[0], C = std::hypot(l2[1], l2[2]);
        const double h = HueAngle(l2) * 180 / kPi;
        const double deg = kPi / 180;
        const double T = (h >= 164 && h <= 345) ? 0.56 + std::fabs(0.2 * std::cos((h + 168) * deg))
                                                : 0.36 + std::fabs(0.4 * std::cos((h + 35) * deg));
        const double C4 = C * C * C * C;
        const double F = std::sqrt(C4 / (C4 + 1900));
        // The curve falls to the floor of 0.511 just below L = 16, so dark references share one
        // lightness tolerance.
        const double SL = std::max(0.511, 0.040975 * L / (1 + 0.01765 * L));
        const double SC = 0.0638 * C / (1 + 0.0131 * C) + 0.638;
        const double SH = SC * (F * T + 1 - F);
        const double C1 = std::hypot(l1[1], l1[2]);
        const double dC = C - C1;
        const double dH2 = da * da + db * db - dC * dC;
        const double tl = dL / (l * SL), tc = dC / SC;
        return tl * tl + tc * tc + dH2 / (SH * SH);
    }
    default:
        return -1;
    }
}

const char *const *DistanceFormulaNames(int32_t *count)
{
    // The position of a name is the formula number that DeltaESquared takes.
    static const char *const names[5] = {"CIELAB Delta E (Classic)", "Delta E 94", "Delta E 2000", "CMC(1:1)",
                                         "CMC(2:1)"};
    if (count)
        *count = 5;
    return names;
}

int32_t DistanceFormulaIndex(const char *name)
{
    const char *const *names = DistanceFormulaNames(nullptr);
    for (int i = 0; name && i < 5; ++i)
        if (reuse_strcmp_nocase(name, names[i]) == 0)
            return i;
    // An unknown or null name falls back to formula 0, the classic difference, so the caller
    // cannot tell it from a real match.
    return 0;
}

// Reads xyz relative to white1 and rewrites it in place as the colour with the same Lab values
// relative to white2. This scales each component by the ratio of the whites: X = 48 under a white
// X of 96 becomes 55 under 110. xyz is overwritten even when 2 is returned for a bad white.
int32_t ConvertXYZWhite(const double *white1, const double *white2, double *xyz)
{
    TLabSpace s1(white1), s2(white2);
    double lab[3];
    s1.XYZToLab(xyz, lab);
    s2.LabToXYZ(lab, xyz);
    return s1.Status() || s2.Status() ? 2 : 0;
}

// Re-expresses Lab values of the space's white for white2 without going through XYZ. Since cube
// roots multiply, f(X / w) * f(w / w2) equals f(X / w2). This holds for the cube root part of LabF
// and is an approximation for very dark colours on its straight line.
void AdaptLab(const TLabSpace &space, const double *in, double *out, const double *white2)
{
    const double *w = space.White();
    const double vx = LabF(ratio(w[0], white2[0])), vy = LabF(ratio(w[1], white2[1])),
                 vz = LabF(ratio(w[2], white2[2]));
    const double fy = (in[0] + 16) / 116, fx = fy + in[1] / 500, fz = fy - in[2] / 200;
    out[0] = 116 * fy * vy - 16;
    out[1] = 500 * (fx * vx - fy * vy);
    out[2] = 200 * (fy * vy - fz * vz);
}

// Densities of the three components against the reference, or against 100 without one. d needs
// room for four values, the last repeating the Y density. Returns 2 for a null argument and 3 when
// a value is not positive and so has no logarithm; d may be partly filled then.
int32_t XYZDensity(const double *xyz, const double *reference, int32_t *dominant, double *d)
{
    static const double hundred[3] = {100, 100, 100};
    const double *ref = reference ? reference : hundred;
    if (!xyz || !d || !dominant)
        return 2;
    for (int i = 0; i < 3; ++i) {
        if (!(xyz[i] > 0) || !(ref[i] > 0))
            return 3;
        // A tenth of the reference gives density 1, a hundredth gives 2.
        d[i] = std::log10(ref[i] / xyz[i]);
    }
    d[3] = d[1];
    int dom = 0;
    for (int i = 1; i < 3; ++i)
        if (d[i] > d[dom])
            dom = i;
    // If the smallest density is more than 0.7 of the largest, the colour counts as near neutral
    // and dominant is 3: 0.8, 0.9 and 1.0 give 0.8. With 0.2 as the smallest it would be the index
    // of the largest. The test of hi avoids dividing by zero.
    const double lo = std::min({d[0], d[1], d[2]}), hi = std::max({d[0], d[1], d[2]});
    *dominant = (hi != 0 && lo / hi > 0.7) ? 3 : dom;
    return 0;
}
