// Smooth black of a link: the GCR kind (grey replacement along fitted curves within the ink
// limit, black-point compression, Lab matching) and the minimal kind (a black start searched
// through the link).
#include "tsmoothblack.h"

#include "tproc.h"
#include "tproclink.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {
// Decides how much black a link prints in place of the three coloured inks. Both kinds start from
// the white and solid points that the base measures through TSmoothBlackEnv, and need Init before
// their black is asked for. The GCR kind turns a preset into curves and a replacement share, which
// Separate and GetBlack then apply, while MatchLab searches inks for a target Lab. The minimal
// kind lowers its black start until trial conversions show no jump. Device values run from 1 for
// no ink to 0 for full ink; the GCR calculations use levels from 0 to 255 that rise with the ink.
constexpr double kPi = 3.14159265358979323846;
// The largest double below 255: the ink maximum of cyan, magenta and yellow.
constexpr double kInkMax = 254.99999999999997;
// Longest black compression curve (entries); the darkest black level bounds it in practice.
constexpr int kMaxCompression = 4096;

double chroma(const double *lab) { return std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]); }

// 0.5 cos(pi c / 40) + 0.5 up to chroma 40, 0 above.
double fade(double c) { return c <= 40 ? 0.5 * std::cos(kPi * c / 40) + 0.5 : 0.0; }

int level_index(double level)
{
    if (!std::isfinite(level))
        return 0;
    // Rounds to the nearest table index, so 127.5 gives 128, and the clamp keeps every finite
    // level in a 256-entry table.
    return std::clamp(int(level + 0.5), 0, 255);
}
} // namespace

// ---------------------------------------------------------------- environment and end points

TSmoothBlackEnv TSmoothBlackEnv::FromLink(TProcLink *link)
{
    TSmoothBlackEnv env;
    if (!link)
        return env;
    TProc *src = link->GetSrcProc(), *dst = link->GetDstProc();
    const TProcLinkPar *par = link->GetParameters();
    const TIlluminant *ill = par ? par->GetIlluminant() : nullptr;
    const TObserver *obs = par ? par->GetObserver() : nullptr;
    const TMeasGeom *geo = par ? par->GetMeasGeom() : nullptr;
    env.src_black = src ? src->GetBlackIndex() : -1;
    env.dst_black = dst ? dst->GetBlackIndex() : -1;
    env.src_inks = src ? src->GetNrOfInks() : 0;
    env.dst_inks = dst ? dst->GetNrOfInks() : 0;
    // Side 0 converts with the source process, any other side with the destination. The function
    // keeps bare pointers, so the processes and the link's parameters must outlive the
    // environment.
    env.lab = [src, dst, ill, obs, geo](int side, const double *values, double *lab) -> int32_t {
        TProc *p = side ? dst : src;
        return p ? p->DevToLab(values, lab, 0, ill, obs, geo, nullptr, 0) : -1;
    };
    return env;
}

TSmoothBlack::TSmoothBlack(TProcLink *link) : TSmoothBlack(link, TSmoothBlackEnv::FromLink(link)) {}

TSmoothBlack::TSmoothBlack(TProcLink *link, TSmoothBlackEnv env) : link_(link), env_(std::move(env))
{
    MeasureEndPoints();
}

int32_t TSmoothBlack::Lab(int side, const double *values, double *lab) const
{
    return env_.lab ? env_.lab(side, values, lab) : -1;
}

// Values of 1 give bare paper and 0 all inks at full. The colour sizes are held between 1 and 64,
// so a process reporting no inks still gets a valid array.
void TSmoothBlack::MeasureEndPoints()
{
    // A failed conversion leaves the starting values.
    const std::vector<double> src_paper(size_t(std::clamp(env_.src_inks, 1, 64)), 1.0),
        dst_paper(size_t(std::clamp(env_.dst_inks, 1, 64)), 1.0);
    const std::vector<double> src_full(src_paper.size(), 0.0), dst_full(dst_paper.size(), 0.0);
    const int32_t r[4] = {Lab(0, src_paper.data(), src_white_), Lab(1, dst_paper.data(), dst_white_),
                          Lab(0, src_full.data(), src_solid_), Lab(1, dst_full.data(), dst_solid_)};
    // One failed conversion out of the four, or a missing link, marks the whole object as failed.
    failed_ = !link_ || std::any_of(r, r + 4, [](int32_t v) { return v != 0; });
}

// ---------------------------------------------------------------- GCR kind

int32_t TSmoothBlackGCR::Init(const double *source_solid_lab)
{
    // Later calls succeed at once and ignore their argument. A failed curve build leaves the flag
    // unset, so Init can then run again.
    if (initialised_)
        return 0;
    exp_high_ = 2.5, exp_low_ = 0.8, boost_ramp_ = 0.25;
    const TProcLinkGCRPar *preset = link_ ? link_->GetGCRPreset() : nullptr;
    const auto *ink = dynamic_cast<const TProcLinkGCRParInkSave *>(preset);
    const auto *classic = dynamic_cast<const TProcLinkGCRParClassic *>(preset);
    double start_pct = 0, max_pct = 0, tac_pct = 0;
    // An ink-saving preset with mode 0, 1 or 2 selects a row of the table below. Without such a
    // mode the variant is kNone, for which Reseparate returns no ink at all.
    inksave_ = ink != nullptr;
    mode_ = ink ? ink->GetMode() : -1;
    if (ink && mode_ != -1) {
        static const struct {
            int variant;
            bool compression, blend, boost;
            double b0;
        } modes[3] = {
            {kStandard, true, false, true, 0.7}, {kStandard, true, true, true, 0}, {kFaded, false, true, false, 0}};
        if (mode_ >= 0 && mode_ <= 2) {
            variant_ = modes[mode_].variant;
            compression_on_ = modes[mode_].compression;
            blend_ = modes[mode_].blend;
            boost_ = modes[mode_].boost;
            b0_ = modes[mode_].b0;
            // Presets store device values, so a start of 0.8 becomes 20 percent ink.
            start_pct = (1 - ink->GetStart()) * 100;
            max_pct = (1 - ink->GetMaxK()) * 100;
            tac_pct = ink->GetTAC(); // the preset keeps its total ink coverage in percent
            // Weight 0 gives the exponent 2.5, weight 1 gives 0.8 and 0.5 gives 1.65.
            gamma_ = exp_high_ + (exp_low_ - exp_high_) * ink->GetGamma();
        } else {
            variant_ = kNone;
            compression_on_ = blend_ = boost_ = false;
            b0_ = 0;
            gamma_ = exp_high_;
        }
    } else {
        variant_ = kNone;
        compression_on_ = true;
        blend_ = true;
        boost_ = false;
        b0_ = 0;
        if (classic) {
            start_pct = (1 - classic->GetStart()) * 100;
            max_pct = (1 - classic->GetMaxK()) * 100;
            // The limit is the ink of the darkest point: a black of 0.1 and end values of 0.2, 0.3
            // and 0.3 give 90 + 80 + 70 + 70 = 310 percent.
            tac_pct = max_pct;
            for (int i = 0; i < 3; ++i)
                tac_pct += (1 - classic->GetEndValues()[i]) * 100;
            gamma_ = exp_high_ + (exp_low_ - exp_high_) * classic->GetStrength();
        } else if (ink) { // an ink-saving preset without a mode
            start_pct = (1 - ink->GetStart()) * 100;
            max_pct = (1 - ink->GetMaxK()) * 100;
            tac_pct = ink->GetTAC(); // the preset keeps its total ink coverage in percent
            gamma_ = exp_high_ + (exp_low_ - exp_high_) * ink->GetGamma();
        } else { // no preset: no black start, full black, no ink limit
            max_pct = 100;
            tac_pct = 400;
        }
    }
    // The exponent stays within its bounds whatever weight the preset gives.
    gamma_ = std::clamp(gamma_, exp_low_, exp_high_);
    boost_weight_ = 0.55;
    ink_limited_ = (ink && mode_ > 2) || (ink && mode_ < -1) || tac_pct < 400;
    // Percentages become levels here, so a 20 percent start is 51 and a limit of 300 percent is
    // 765.
    B_ = start_pct * 2.55;
    Kmax_ = max_pct * 2.55;
    T_ = tac_pct * 2.55;
    max_[0] = max_[1] = max_[2] = kInkMax;
    max_[3] = Kmax_;
    if (BuildCurves(source_solid_lab) != 0)
        return -1;
    initialised_ = true;
    return 0;
}

// Derives the tables in a fixed order: the grey curves give the share A_, A_ gives the darkest
// black, and that level decides whether a compression curve is needed. A nonzero result means that
// a fit or an allocation failed.
int32_t TSmoothBlackGCR::BuildCurves(const double *S)
{
    double pct[11];
    for (int i = 0; i < 11; ++i)
        pct[i] = 10.0 * i;
    saturation_ = 244.79999999999998;
    chroma_limit_ = 0.4 * 100;
    // Grey balance: the table's rows hold equal percentages of the four inks.
    for (int i = 0; i < 3; ++i) {
        if (sb_fit_curve(11, pct, 100, pct, 100, ink_to_black_[i], 256, 1, 255) != 0 ||
            sb_fit_curve(11, pct, 100, pct, 100, black_to_ink_[i], 256, 1, 255) != 0)
            return -1;
    }
    double e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = ink_to_black_[i][level_index(max_[i])];
    const double sc = S ? chroma(S) : 0.0;
    const bool saturated = max_[0] > saturation_ || max_[1] > saturation_ || max_[2] > saturation_;
    // Lessens the assumed removal of coloured ink for a colourful source solid: fade gives 1 at
    // chroma 0, 0.5 at 20 and 0 from 40 on.
    const double g = saturated ? fade(sc) : 1.0;
    const double s = std::trunc(std::min({e[0], e[1], e[2]}) - B_ * (Kmax_ >= B_ ? 0 : 1 - Kmax_ / B_) + 0.5);
    if (s < 1) {
        A_ = 0;
    } else {
        const int si = std::clamp(int(s), 0, 255);
        double div = 0;
        for (int i = 0; i < 3; ++i)
            div += black_to_ink_[i][si] * (max_[i] > saturation_ ? g : 1.0);
        // The share of grey that must be replaced for the full inks plus Kmax_ to fit into T_. If
        // the three removals sum to 765, a full black and a limit of 765 give 255 / 765, one
        // third. Without any removal the share is 1, and when the inks already fit it becomes 0.
        A_ = div > 0 ? (max_[0] + max_[1] + max_[2] + Kmax_ - T_) / div : 1.0;
        if (A_ < 0)
            A_ = 0;
    }
    neutral_on_ = false;
    // The curve must be empty before the darkest black is generated, since GenerateBlack would
    // otherwise compress the very level that the new curve is built from.
    compression_.clear();
    double darkest[4];
    std::fill(darkest, darkest + 4, 0.0);
    if (variant_ == kStandard)
        GenerateBlack(max_, darkest, S ? S[0] : 0.0, sc, true);
    else if (variant_ == kFaded)
        GenerateBlackFaded(max_, darkest, sc);
    const double kd = darkest[3];
    double ek, dk, ck;
    if (!inksave_ || mode_ == -1)
        ek = 0.75 * Kmax_, dk = 0.7 * Kmax_, ck = ek / 255;
    else if (mode_ == 0)
        ek = 0.9 * Kmax_, dk = 0.5 * Kmax_, ck = 0.8;
    else
        ek = 0.85 * Kmax_, dk = 0.8 * Kmax_, ck = ek / 255;
    // Only a darkest level above Kmax_ needs compressing. The table has one entry per whole level,
    // so a level of 340 gives 341 entries.
    if (std::isfinite(kd) && Kmax_ < kd) {
        const int length = int(std::min(std::trunc(kd), double(kMaxCompression - 1))) + 1;
        try {
            compression_.assign(size_t(length), 0.0);
        } catch (const std::bad_alloc &) {
            return -1;
        }
        int r;
        if (Kmax_ == 0) {
            const double x[2] = {0, 1}, y[2] = {0, 0};
            r = sb_fit_curve(2, x, 1, y, 1, compression_.data(), length, 1, 255);
        } else {
            // The points map an uncompressed level to its printed one. Level dk keeps its value,
            // ek does so too except in mode 0, and the range above is squeezed so that kd lands on
            // Kmax_. In mode 1 with Kmax_ 204 and kd 340, the inner points lie at 0.48 and 0.51.
            const double x[4] = {0, dk / kd, ek / kd, 1}, y[4] = {0, dk / 255, ck, Kmax_ / 255};
            r = sb_fit_curve(4, x, 1, y, 1, compression_.data(), length, 1, 255);
        }
        if (r != 0) {
            compression_.clear();
            return -1;
        }
    }
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0 - B_ / 255.0;
        // Zero up to the start B_, then a power curve that reaches Kmax_ at 255. With B_ 51,
        // exponent 2 and Kmax_ 255, level 153 gives 0.4 / 0.8 = 0.5, squared and scaled to 63.75.
        // The test on t also avoids the division by zero when B_ is 255.
        black_curve_[i] = t > 0 ? std::min(std::pow(t / (1 - B_ / 255.0), gamma_) * Kmax_, 255.0) : 0.0;
    }
    try {
        neutral_.assign(256 * 4, 0.0);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

// Replaces the grey part of the coloured inks with black, then enforces the black maximum and the
// total ink limit. With darkest set, boost and limits are skipped, so that BuildCurves sees the
// raw black the inks could reach.
void TSmoothBlackGCR::GenerateBlack(const double *in, double *out, double x, double c, bool darkest)
{
    std::copy(in, in + 4, out);
    const double k = in[3];
    // The product d * B_ is what the existing black still lacks to reach the start: with B_ 51 and
    // k 20 it is 31. Only grey above that is replaced.
    const double d = k < B_ ? 1 - k / B_ : 0;
    const double h = std::min({ink_to_black_[0][level_index(in[0])], ink_to_black_[1][level_index(in[1])],
                               ink_to_black_[2][level_index(in[2])]});
    double a = A_;
    if (boost_ && !darkest) {
        // Raises the share above A_, with a ramp that takes the boost to nothing as A_ nears 0. In
        // mode 0 a share of 0.5 becomes 0.5 + 0.5 * 0.7 = 0.85; otherwise the boost grows between
        // x 25 and 60.
        const double r = std::min(A_ / boost_ramp_, 1.0);
        if (mode_ == 0) {
            a = (1 - A_) * b0_ * r + A_;
        } else {
            const double t = (1 - A_) * boost_weight_ * r;
            a = x < 25 ? A_ : x > 60 ? A_ + t : A_ + t * (x - 25) / 45;
        }
    }
    if (h > d * B_) {
        // Replacement is counted in whole levels: grey of 200, a start of 51, no black yet and a
        // share of 0.5 give 75.
        const double n = std::trunc((h - d * B_) * a + 0.5);
        const int ni = std::clamp(int(std::isfinite(n) ? n : 0), 0, 255);
        for (int i = 0; i < 3; ++i)
            out[i] -= black_to_ink_[i][ni];
        out[3] = k + n;
        if (compression_on_ && !compression_.empty()) {
            const int len = int(compression_.size());
            const int j = std::clamp(int(std::isfinite(out[3]) ? std::trunc(out[3]) : 0), 0, len - 1);
            out[3] = compression_[size_t(j)];
            if (blend_ && out[3] < Kmax_) {
                // Small replacements stay near the incoming black and large ones follow the curve.
                // With f 127.5 and n 51 the weight is 0.4, so a black of 40 and a curve value of
                // 91 give 60.4.
                const double f = (255 - B_ * d) * A_;
                const double u = f > n ? n / f : 1;
                out[3] = (1 - u) * k + compression_[size_t(j)] * u;
            }
            // In the last four entries of the curve, a negative result is replaced by the full
            // black.
            if (std::abs(j - len) < 5 && out[3] < 0)
                out[3] = Kmax_;
        } else if (!darkest) {
            out[3] = std::clamp(out[3], 0.0, Kmax_);
        }
    }
    if (!darkest) {
        out[3] = std::min(out[3], Kmax_);
        double sum = out[0] + out[1] + out[2] + out[3];
        if (sum > T_) {
            // First takes equal amounts from the three inks, which keeps their balance, and then
            // half of the remaining excess from those still above zero. Levels 200, 150, 60 and
            // black 150 with a limit of 300 become 140, 90, 0 and then 100, 50, 0. Black itself is
            // never reduced.
            const double E = std::min({out[0], out[1], out[2]});
            if (E > 0) {
                const double w = std::min((sum - T_) / (3 * E), 1.0) * E;
                for (int i = 0; i < 3; ++i)
                    out[i] -= w;
            }
            sum = out[0] + out[1] + out[2] + out[3];
            if (sum > T_) {
                const double half = (sum - T_) / 2;
                for (int i = 0; i < 3; ++i)
                    if (out[i] > 0)
                        out[i] = std::max(out[i] - half, 0.0);
            }
        }
    }
    // The boost was skipped above, so the darkest level of mode 0 is worked out here with the
    // boosted share; otherwise the compression curve would end too early.
    if (darkest && mode_ == 0)
        out[3] = std::trunc(((1 - A_) * b0_ * std::min(A_ / 0.25, 1.0) + A_) * (h - d * B_) + 0.5) + k;
    if (neutral_on_)
        CorrectNeutralBlack(out, x, c);
}

// Scales both the ink removed and the black added with chroma. If 80 levels are to be replaced,
// chroma 20 adds 40 of black, and from chroma 40 on nothing changes except the cap at Kmax_.
void TSmoothBlackGCR::GenerateBlackFaded(const double *in, double *out, double c)
{
    std::copy(in, in + 4, out);
    const double k = in[3];
    const double h = std::min({ink_to_black_[0][level_index(in[0])], ink_to_black_[1][level_index(in[1])],
                               ink_to_black_[2][level_index(in[2])]});
    const double b = (k >= B_ ? 0 : 1 - k / B_) * B_;
    if (h <= b)
        return;
    const double n = std::trunc((h - b) * A_ + 0.5);
    const int ni = std::clamp(int(std::isfinite(n) ? n : 0), 0, 255);
    const double f = fade(c);
    for (int i = 0; i < 3; ++i)
        out[i] -= f * black_to_ink_[i][ni];
    out[3] = std::clamp(n * f + k, 0.0, Kmax_);
}

void TSmoothBlackGCR::CorrectNeutralBlack(double *levels, double x, double c)
{
    if (neutral_.size() < 256 * 4)
        return;
    // Rows of neutral_ run with lightness and black_curve_ with darkness, hence the mirrored
    // index: x 40 reads row 102 and curve entry 153. The fade limits the correction to colours
    // near grey.
    const int j = std::clamp(int(std::isfinite(x) ? x * 2.55 + 0.5 : 0), 0, 255);
    levels[3] += (black_curve_[255 - j] - neutral_[size_t(j) * 4 + 3]) * fade(c);
}

void TSmoothBlackGCR::Reseparate(const double *in, double *out, double x, double c)
{
    if (variant_ == kStandard)
        GenerateBlack(in, out, x, c, false);
    else if (variant_ == kFaded)
        GenerateBlackFaded(in, out, c);
    else
        std::fill(out, out + 4, 0.0);
}

// Expects four inks with black last. The Lab only supplies lightness and chroma to the separation
// and is not matched.
int32_t TSmoothBlackGCR::Separate(const double *v, const double *lab, double *out)
{
    double in[4], lev[4];
    for (int i = 0; i < 4; ++i)
        in[i] = (1 - v[i]) * 255;
    Reseparate(in, lev, lab[0], chroma(lab));
    for (int i = 0; i < 4; ++i)
        out[i] = 1 - lev[i] / 255;
    return 0;
}

int32_t TSmoothBlackGCR::SetNeutralTable(const double *rows, int32_t count, int32_t inks)
{
    if (!rows || count <= 0 || inks <= 0)
        return 1;
    // At most 256 rows and four columns are kept, while the input keeps its own row width: with
    // six inks, rows[15] is row 2, column 3 and goes to neutral_[11]. The result is 1 whether or
    // not the table was taken.
    const size_t n = size_t(std::min(count, 256)) * size_t(std::min(inks, 4));
    if (neutral_.size() < 256 * 4)
        neutral_.assign(256 * 4, 0.0);
    // Rows of `inks` levels into rows of four.
    for (size_t k = 0; k < n; ++k) {
        const size_t row = k / size_t(std::min(inks, 4)), col = k % size_t(std::min(inks, 4));
        neutral_[row * 4 + col] = rows[row * size_t(inks) + col];
    }
    return 1;
}

// Gives a black value only for an ink-limited preset; in the other case this returns 1.0 and
// GetBlackWeight supplies a weight instead.
double TSmoothBlackGCR::GetBlack(const double *lab, const double *v)
{
    if (!initialised_ || env_.dst_black < 0 || !ink_limited_)
        return 1.0;
    double in[4], out[4];
    for (int i = 0; i < 4; ++i)
        in[i] = (1 - v[i]) * 255;
    const double mu = (in[0] + in[1] + in[2]) / 3;
    double s2 = 0;
    for (int i = 0; i < 3; ++i)
        s2 += (mu - in[i]) * (mu - in[i]);
    (void)lab;
    // The mean ink level and the spread around it take the places where Separate passes lightness
    // and chroma; the lab argument is not used.
    Reseparate(in, out, mu, std::sqrt(s2));
    const double black = std::clamp(1 - out[3] / 255, 0.0, 1.0);
    // The smaller value is the larger amount of ink, so the result never holds less black than v
    // already has.
    return std::min(black, v[3]);
}

uint8_t TSmoothBlackGCR::GetBlackWeight(double, double *weight)
{
    const bool use = initialised_ && env_.dst_black >= 0 && !ink_limited_;
    if (weight)
        *weight = use ? 40 : 0;
    return use ? 1 : 0;
}

// Does nothing to lab when the source solid is no darker than the destination's. Otherwise
// lightness is raised to the destination solid and chroma shrinks towards it: with a solid of 10,
// lightness 20 scales chroma by 0.8 and lightness 10 by 0.6. Returns the solid lightness in force.
double TSmoothBlackGCR::CompressBlackPoint(double *lab)
{
    const double ls = src_solid_[0], ld = dst_solid_[0];
    if (ls >= ld)
        return ls;
    lab[0] = std::max(lab[0], ld);
    const double q = std::clamp((lab[0] - ld) / 20, 0.0, 1.0);
    const double f = 1 - (1 - q) * 0.4;
    lab[1] *= f;
    lab[2] *= f;
    return ld;
}

int32_t TSmoothBlackGCR::InverseJacobian(const double *inks, double *inverse, const double *previous, int32_t force)
{
    // Copied first, so that the early return and a singular matrix both leave the previous inverse
    // in place. Passing the same array for both is allowed.
    if (previous && previous != inverse)
        std::memcpy(inverse, previous, 9 * sizeof(double));
    // With black present the old inverse is kept unless the caller forces a new one.
    if (!force && inks[3] > 0)
        return 0;
    double ink[4];
    for (int i = 0; i < 3; ++i)
        ink[i] = std::clamp(inks[i], 15 / 255.0, 240 / 255.0);
    ink[3] = 0;
    const auto lab_of = [this](const double *f, double *lab) {
        double v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = 1 - f[i];
        lab[0] = lab[1] = lab[2] = 0;
        Lab(0, v, lab);
    };
    double base[3];
    lab_of(ink, base);
    double m[3][3];
    for (int i = 0; i < 3; ++i) {
        double delta = 5 / 255.0;
        for (int t = 0; t < 20; ++t) {
            const double keep = ink[i];
            // Rows hold the Lab change for taking ink away, not for adding it. MatchLab relies on
            // this sign when it adds inverse times (reached minus target) to the inks.
            ink[i] = std::max(keep - delta, 0.0);
            double lab[3];
            lab_of(ink, lab);
            ink[i] = keep;
            const double dl = lab[0] - base[0], da = lab[1] - base[1], db = lab[2] - base[2];
            m[i][0] = dl / delta, m[i][1] = da / delta, m[i][2] = db / delta;
            const double al = std::fabs(dl), aa = std::fabs(da), ab = std::fabs(db);
            const bool small = (al < 0.001 && aa < 0.001 && ab < 1.5) || (al < 1.5 && aa < 0.001 && ab < 0.001) ||
                               (al < 0.001 && aa < 1.5 && ab < 0.001);
            if (!small)
                break;
            // A step that hardly moves the colour gives an unreliable slope, so it is widened,
            // with at most 20 tries.
            delta += 5 / 255.0;
        }
    }
    // 3 x 3 inverse by cofactors.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return 1;
    double r[3][3];
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    // Limits the entries to 2.5 for a neutral colour, 11.25 at chroma 15 and 20 from chroma 30 on,
    // which keeps steps near grey from overshooting.
    const double e = std::min(chroma(base), 30.0) / 30 * 17.5 + 2.5;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inverse[i * 3 + j] = std::clamp(r[i][j], -e, e);
    return 0;
}

// Searches the source inks whose Lab comes closest to target by repeated linear steps, starting
// from g. When the three inks alone do not get there, black is adjusted and the search starts
// again; after that the ink limit is relaxed. The best accepted colour is returned, not the last
// one tried.
int32_t TSmoothBlackGCR::MatchLab(const double *p, const double *g, const double *target, double *result, double eps,
                                  double *result_lab)
{
    const double kmax = Kmax_ / 255;
    double margin = 8;
    const int mode = inksave_ ? mode_ : -1;
    double inv[9] = {};
    const double mid[4] = {0.5, 0.5, 0.5, 0};
    InverseJacobian(mid, inv, inv, 1);
    double ink[4];
    for (int i = 0; i < 4; ++i)
        ink[i] = 1 - g[i];
    const bool pure_black = ink[0] < 0.04 && ink[1] < 0.04 && ink[2] < 0.04 && ink[3] > 0;
    double best_v = 1e6, best[4] = {0.5, 0.5, 0.5, 0}, best_lab[3] = {0, 0, 0};
    bool accepted = false, restart = false;
    int steps = 0, adjust = 0;
    // Bounded: 12 steps per black setting, at most 11 black adjustments, the margin grows to
    // 50 in steps of 10; the guard only stops a run that the rules above would not.
    for (int guard = 0; guard < 2000; ++guard) {
        // A black-only start would keep the mid-grey inverse for good because its black is above
        // 0, so a new one is forced.
        InverseJacobian(ink, inv, inv, pure_black ? 1 : 0);
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            ink[i] = std::clamp(std::isfinite(ink[i]) ? ink[i] : 0.0, 0.0, 1.0);
            sum += ink[i];
        }
        sum *= 255;
        double v[4], lab[3] = {0, 0, 0};
        for (int i = 0; i < 4; ++i)
            v[i] = 1 - ink[i];
        Lab(0, v, lab);
        const double dl = lab[0] - target[0], da = lab[1] - target[1], db = lab[2] - target[2];
        const bool push = mode == 0 && !restart && target[0] < 50 && std::fabs(dl) > 1 && p[3] < 0.02;
        double J = da * da + db * db;
        // Lightness is left out of the error when it is already within 1, the target is dark and
        // the colour error alone falls below 70 percent of the best. With a best of 10, that needs
        // less than 7.
        if (!(0.7 * best_v > J && std::fabs(dl) < 1 && target[0] < 60))
            J += dl * dl;
        // Ink totals may exceed T_ by the margin; mode 2 ignores the limit.
        if (J < best_v && (margin + T_ > sum || mode == 2)) {
            std::copy(ink, ink + 4, best);
            std::copy(lab, lab + 3, best_lab);
            best_v = J;
            accepted = true;
        }
        if (J <= eps && accepted && best_v < 5)
            break;
        for (int i = 0; i < 3; ++i)
            ink[i] += inv[0 * 3 + i] * dl + inv[1 * 3 + i] * da + inv[2 * 3 + i] * db;
        ++steps;
        if (margin >= 50) {
            if (steps >= 12)
                break;
            continue;
        }
        if (!push) {
            if (steps < 11)
                continue;
            if (steps >= 12)
                break;
            // At step 11 a good result, or black at its maximum, gets one last step and the search
            // ends at step 12. Otherwise black is adjusted.
            if ((accepted && best_v <= 5) || ink[3] >= kmax)
                continue;
        }
        // Black adjustment.
        InverseJacobian(mid, inv, inv, 1);
        for (int i = 0; i < 3; ++i)
            ink[i] = 1 - g[i];
        const double lerr = best_lab[0] - target[0];
        const double cerr = std::hypot(best_lab[1] - target[1], best_lab[2] - target[2]);
        if (adjust >= 10 || (std::fabs(lerr) <= 1 && cerr <= 1)) {
            // After ten adjustments, or when the best colour is within 1 of the target, the margin
            // grows instead: 8, 18, 28, 38, 48, 58. From 50 on, one final run of 12 steps follows.
            margin += 10;
            ink[3] = 1 - g[3];
        } else {
            // A best colour that is too light gets more black, 0.04 for a lightness error of 4.
            // When only the colour is off, black moves towards the middle of its range.
            if (std::fabs(lerr) > 1)
                ink[3] += lerr / 100;
            else
                ink[3] += ink[3] > 0.5 ? -cerr / 128 : cerr / 128;
            ink[3] = std::min(ink[3], kmax);
            if (ink[3] > 1) {
                ink[3] = 1;
                adjust = 11;
            } else if (ink[3] < 0) {
                ink[3] = 0;
                adjust = 11;
            } else {
                ++adjust;
            }
        }
        steps = 0;
        // Stops the early push to a black adjustment from firing again, so later runs get their
        // full number of steps.
        restart = true;
    }
    for (int i = 0; i < 4; ++i)
        result[i] = 1 - std::clamp(best[i], 0.0, 1.0);
    if (result_lab)
        std::copy(best_lab, best_lab + 3, result_lab);
    return 0;
}

// ---------------------------------------------------------------- minimal kind

int32_t TSmoothBlackMinimal::Init()
{
    // State 1 means searching, 2 ready and 3 failed. A failure is final, and a call made during
    // the search returns at once instead of starting another.
    if (state_ == 3)
        return -1;
    if (state_ == 1 || state_ == 2)
        return 0;
    state_ = 1;
    P_ = 35;
    for (;;) {
        bool jumped = false;
        double previous = 0;
        for (int i = 0; i < 10; ++i) {
            const double d = std::min(4.0 / 15 + i / 15.0, 1.0);
            // GetBlack hands out this value while the search runs. With P_ 35 and d 0.4, the black
            // ink of 0.6 lies 0.25 above the start, and 0.25 / 0.65 leaves a device value of about
            // 0.615.
            searching_ = 1 - (P_ / 100 > 1 - d ? 0 : (1 - d - P_ / 100) / (1 - P_ / 100));
            const double src[4] = {0, 0, 0, d};
            double dst[16] = {}, err = 0;
            if (!link_ || link_->ConvertColour(src, dst, &err, 0, 0) != 0) {
                state_ = 3;
                return -1;
            }
            // A change of more than 0.15 between neighbouring steps counts as a visible jump; the
            // start is then lowered by 5 and the whole ramp tried again. A start of 0 is accepted
            // without a test.
            if (i > 0 && std::fabs(dst[3] - previous) > 0.15) {
                jumped = true;
                break;
            }
            previous = dst[3];
        }
        if (!jumped)
            break;
        P_ -= 5;
        if (P_ <= 0)
            break;
    }
    if (P_ < 0)
        P_ = 0;
    state_ = 2;
    return 0;
}

double TSmoothBlackMinimal::GetBlack(const double *lab, const double *v)
{
    if (state_ == 1)
        return searching_;
    if (state_ != 2 || env_.dst_black < 0)
        return 1.0;
    static const double hues[9] = {0, 60, 100, 135, 170, 200, 280, 335, 360};
    static const double pcts[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double h = std::atan2(lab[2], lab[1]) * 180 / kPi;
    // Brings the angle into 0 to 360, the range that the hue table covers; its last entry closes
    // the circle.
    if (h < 0)
        h += 360;
    const double p = sb_interp_linear(9, hues, pcts, h);
    double f[3], mean = 0;
    for (int i = 0; i < 3; ++i)
        mean += (f[i] = 1 - v[i]) / 3;
    double s2 = 0;
    for (double x : f)
        s2 += (x - mean) * (x - mean);
    const double sigma = std::sqrt(s2);
    // Blends from the searched start for greys to the hue's own percentage for strong colours,
    // beginning at a spread of 0.05 and complete at 1.
    const double e = sigma < 0.05 ? 0 : sigma > 1 ? 1 : (sigma - 0.05) / 0.95;
    const double c = ((1 - e) * P_ + e * p) / 100;
    const double beta = 1 - v[3];
    // No black below the start; the test on c also prevents a division by zero. Above it the ink
    // is stretched to the full range, so equal inks with P_ 35 and black ink 0.6 give 0.615, as in
    // the search.
    if (beta < c || c >= 1)
        return 1.0;
    return 1 - (beta - c) / (1 - c);
}

uint8_t TSmoothBlackMinimal::GetBlackWeight(double x, double *weight)
{
    if (state_ != 2 || env_.dst_black < 0) {
        if (weight)
            *weight = 2.0;
        return 0;
    }
    // The weight falls from 2.5 for x up to 0.8, through 1.5 at 0.9, to 0.5 at 1. Before Init has
    // succeeded the method returns 0 with a weight of 2.
    const double a = x < 0.8 ? 0 : (x - 0.8) / 0.2;
    if (weight)
        *weight = std::max((1 - a) * 2 + 0.5, 0.5);
    return 1;
}
