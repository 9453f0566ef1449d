// Colour conversion of a link with its black generation: one colour from the source's device
// values to the destination's, through Lab (white-relative intents) or XYZ. The first
// conversion builds the black map, the Lab space of the destination white, the classic
// black-generation tables (grey ramp, hue paths, black curve, chroma weight), the ink-limit
// lightnesses, the black preservation and exclusion tables and the black-point record.
#include "tproclinkconv.h"

#include "bgcmsif_procpriv.h"
#include "tcolorimetry.h"
#include "tproc.h"
#include "tprociccdev.h"
#include "tproc_records.h"
#include "tproclink.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpar.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {
const char kSource[] = "QXCMS/CMS/Private/Source/tproclink";
constexpr double kTwoPi = 6.2831853;
constexpr int kSteps = TProcLinkBlackState::kSteps;
constexpr int kBlackSteps = TProcLinkBlackState::kBlackSteps;

// A null process is of no kind, so callers can test a source or destination before checking it.
bool is_kind(const TProc *p, const char *kind)
{
    return p && p->IsColorimetric() && std::strcmp(p->GetType(), kind) == 0;
}
bool is_lab(const TProc *p) { return is_kind(p, "lab"); }
bool is_xyz(const TProc *p) { return is_kind(p, "xyz"); }

// Total coverage of the first four destination values.
double coverage4(const double *d) { return (1 - d[0]) + (1 - d[1]) + (1 - d[2]) + (1 - d[3]); }

// The printer model's gradation table of a process with a correction group, switched off while
// a link converts (the link's own curves carry the gradation).
void skip_gradation(TProc *p, int flag)
{
    // The printer model is cast only after the process has proved to be an XYZ device process that
    // has one. Other processes are left alone.
    if (p && p->GetCorrectionGroup() && p->IsXYZDevProcess() && p->GetPrinterModel())
        cmsp_set_skip_gradation(static_cast<cmsp_proc *>(p->GetPrinterModel()), flag);
}

// Channels 0..3 other than the black index, in channel order.
void chromatic_channels(int32_t black, int32_t c[3])
{
    // A black index of 3, or one outside the first four, gives 0, 1, 2; a black index of 0 gives
    // 1, 2, 3.
    int n = 0;
    for (int32_t i = 0; i < 4 && n < 3; ++i)
        if (i != black)
            c[n++] = i;
}

// Linear interpolation of y at x over samples whose x falls (first sample at index 0).
double interpolate_falling(const double *xs, const double *ys, int n, double x, bool *found)
{
    // Takes the first segment whose ends enclose x, in either direction, ends included. A flat
    // segment returns its first value, which avoids a division by zero.
    for (int i = 1; i < n; ++i) {
        const double hi = std::max(xs[i - 1], xs[i]), lo = std::min(xs[i - 1], xs[i]);
        if (x <= hi && x >= lo) {
            const double span = xs[i] - xs[i - 1];
            const double f = span != 0 ? (x - xs[i - 1]) / span : 0.0;
            *found = true;
            return ys[i - 1] + (ys[i] - ys[i - 1]) * f;
        }
    }
    *found = false;
    // The 0 here is no result; the caller must look at found.
    return 0;
}
} // namespace

double TProcLinkBlackState::Normalised(double lightness) const
{
    const double span = Lw - Lf;
    // Without a lightness range every colour counts as paper, which also keeps the division
    // defined. With Lw = 95 and Lf = 15, lightness 55 gives 0.5.
    if (!(std::fabs(span) > 1e-9))
        return 1.0;
    return std::clamp((lightness - Lf) / span, 0.0, 1.0);
}

TProcLinkBlackState *TProcLink::BlackState()
{
    // Made on first demand and kept by the link. A failed allocation is reported and gives null,
    // so callers have to test the result.
    if (!black_)
        black_.reset(new (std::nothrow) TProcLinkBlackState);
    if (!black_)
        reuse_error("No memory", kSource, __LINE__);
    return black_.get();
}

// ---------------------------------------------------------------- Lab space and errors

int32_t TProcLink::MakeLabSpace()
{
    // Later calls return at once, so the error functions can call this each time.
    if (lab_space_)
        return 0;
    TProc *d = GetDstProc();
    if (!d || !params_ || d->GetNrOfInks() <= 0)
        return -1;
    std::vector<double> paper;
    try {
        // Device value 1 is no ink, so this is bare paper; its XYZ becomes the white of the space.
        paper.assign(size_t(d->GetNrOfInks()) + 64, 1.0);
    } catch (const std::bad_alloc &) {
        reuse_error("No memory", kSource, __LINE__);
        return -1;
    }
    double white[3];
    if (d->DevToXYZ(paper.data(), white, 5, GetIlluminant(), GetObserver(), params_->GetMeasGeom(), 0) != 0)
        return -1;
    std::unique_ptr<TLabSpace> space(new (std::nothrow) TLabSpace(white));
    if (!space || space->Status() != 0)
        return -1;
    // Stored only after its status has been checked, so a failed attempt leaves lab_space_ empty
    // and the next call tries again.
    lab_space_ = std::move(space);
    return 0;
}

// Converts the finished ink values back to XYZ and measures how far they lie from the wanted
// colour. The error is written as zero or a negative number: a distance of 2.5 is reported as
// -2.5. A null error pointer means that nobody asks, and no work is done.
int32_t TProcLink::ColourErrorXYZ(const double *xyz, const double *dst, double *error)
{
    if (!error)
        return 0;
    if (MakeLabSpace() != 0)
        return -1;
    double y[3];
    if (GetDstProc()->DevToXYZ(dst, y, 5, GetIlluminant(), GetObserver(), params_->GetMeasGeom(), 0) != 0)
        return -1;
    const double distance = lab_space_->Distance(xyz, y, 0);
    *error = distance < 0 ? 0 : -distance;
    return 0;
}

// The Lab colour is taken relative to the destination's paper, so it goes to XYZ through the same
// space that then measures the distance.
int32_t TProcLink::ColourErrorLab(const double *lab, const double *dst, double *error)
{
    if (!error)
        return 0;
    if (MakeLabSpace() != 0)
        return -1;
    double xyz[3];
    if (lab_space_->LabToXYZ(lab, xyz) != 0)
        return -1;
    return ColourErrorXYZ(xyz, dst, error);
}

// ---------------------------------------------------------------- destination conversions

int32_t TProcLink::DstToColour(const double *dst, double *colour, int32_t mode, int32_t intent)
{
    // Mode 1 gives Lab, any other mode XYZ, both under the link's illuminant, observer and
    // geometry. Neither d nor params_ is tested, so callers make sure of both first.
    TProc *d = GetDstProc();
    if (mode == 1)
        return d->DevToLab(dst, colour, intent, GetIlluminant(), GetObserver(), params_->GetMeasGeom(), nullptr, 0);
    return d->DevToXYZ(dst, colour, intent, GetIlluminant(), GetObserver(), params_->GetMeasGeom(), 0);
}

// Inverts the destination for one colour. The black it is to use is not an argument: it travels in
// black_map_, so SetBlack has to be called before this, or the black of the preceding colour still
// applies.
int32_t TProcLink::ColourToDst(const double *colour, double *dst, double *error, int32_t mode, int32_t a, int32_t b2a,
                               int32_t b)
{
    TProc *d = GetDstProc();
    double xyz[3];
    if (mode == 1) {
        // Lab relative to the destination's white under the link's conditions.
        double white[3];
        if (d->GetWhite(GetIlluminant(), GetObserver(), white) != 0)
            return -1;
        TLabSpace space(white);
        if (space.Status() != 0 || space.LabToXYZ(colour, xyz) != 0)
            return -1;
    } else {
        std::memcpy(xyz, colour, sizeof xyz);
    }
    // Passed by address below, so the flag needs a variable of its own.
    int32_t smooth = UsesSmoothBlack() ? 1 : 0;
    const char *channels = GetOutputChannels();
    // An empty channel selection is handed over as null, the same as having none.
    return d->XYZToDev(GetIlluminant(), GetObserver(), params_->GetMeasGeom(), black_map_.get(), xyz, dst, error, a,
                       GetLinkMode(), &smooth, b2a, b, channels && *channels ? channels : nullptr,
                       double(GetMaxCoverage()));
}

// ---------------------------------------------------------------- the conversion

int32_t TProcLink::SourceToXYZ(const double *src, double *xyz, int32_t intent, int32_t flag)
{
    TProc *s = GetSrcProc();
    // The link carries a CIELAB colour as L, a, b (as the CIELAB path and the byte conversions
    // do); the CIELAB process's own values are those divided by 100.
    double lab[3];
    if (is_lab(s)) {
        for (int k = 0; k < 3; ++k)
            lab[k] = src[k] / 100.0;
        src = lab;
    }
    // src may point at the local copy by now; the caller's values stay unscaled.
    return s->DevToXYZ(src, xyz, intent, GetIlluminant(), GetObserver(), params_->GetMeasGeom(), flag);
}

// Converts one colour in a fixed order: take the source black aside if it travels separately,
// build the tables on first use, choose the black, invert the destination, limit the ink, correct
// colours near the black axis, put the separate black back and refine. Returns 0, or -1 when a
// needed step fails; dst may then be partly written.
int32_t TProcLink::ConvertColour(const double *src, double *dst, double *colour_error, int32_t flag_a, int32_t flag_b)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!params_ || !s || !d || !src || !dst)
        return -1;
    if (!lab_space_ && MakeLabSpace() != 0)
        return -1;
    if (!black_map_ && BuildBlackMap() != 0)
        return -1;
    TProcLinkBlackState *st = BlackState();
    if (!st)
        return -1;
    // The map outlives the colour, so it is set back to no black; otherwise steps that leave the
    // map alone would inherit the black of the colour before.
    black_map_->SetBlack(1.0);
    const int32_t m = GetBlackMode();
    const int32_t ns = s->GetNrOfInks(), nd = d->GetNrOfInks();
    const int32_t ks = s->GetBlackIndex(), kd = d->GetBlackIndex();
    // Black travels on its own only in black mode 1 and when both processes have a valid black
    // index. A destination with five or more inks also needs flag_b.
    const bool separate_black = m == 1 && ks >= 0 && kd >= 0 && ks < ns && kd < nd && (nd < 5 || flag_b);

    // Working copy of the source values; colorimetric sources carry extra values.
    std::vector<double> w;
    try {
        // At least three values are read, so src must hold three even if the source reports fewer
        // inks.
        w.assign(src, src + std::max<int32_t>(ns, 3));
    } catch (const std::bad_alloc &) {
        reuse_error("No memory", kSource, __LINE__);
        return -1;
    }
    double source_black = 1.0;
    if (separate_black) {
        source_black = w[size_t(ks)];
        // The chromatic inks are converted as if the source printed no black; the black itself is
        // matched by lightness near the end.
        w[size_t(ks)] = 1.0;
    }
    skip_gradation(s, 1);
    skip_gradation(d, 1);
    // Switches the gradation back on whichever return is taken, including the failing ones.
    struct Restore {
        TProc *s, *d;
        ~Restore()
        {
            skip_gradation(s, 0);
            skip_gradation(d, 0);
        }
    } restore{s, d};

    // The destination's B2A tables are not used when black is to travel separately, since they
    // would bring a black of their own.
    const int32_t b2a = GetUseB2A() && !(m == 1 && ks >= 0 && kd >= 0) ? 1 : 0;
    const int32_t intent = GetIntent();
    // One XYZ process is enough to send the colour through XYZ, and so is an intent that is not
    // relative to white. The mode derived here is what the helpers below expect: 1 for Lab, 0 for
    // XYZ.
    const bool xyz_path = is_xyz(s) || is_xyz(d) || !IsRelativeIntent(intent);
    const int32_t mode = xyz_path ? 0 : 1;
    const TIlluminant *ill = GetIlluminant();
    const TObserver *obs = GetObserver();
    const TMeasGeom *geom = params_->GetMeasGeom();

    // The order matters: preservation and exclusion ask BlackAmountFromLab, which needs the
    // classic tables. BuildBlackTables sets ready itself, so a conversion started by the minimal
    // smooth-black search does not begin building again.
    if (!st->ready) {
        if (BuildBlackTables(mode, flag_a, b2a, flag_b) != 0 ||
            BuildBlackPreservation(ks, kd, flag_a, mode, b2a, flag_b) != 0 ||
            BuildBlackExclusion(ks, kd, flag_a, mode, b2a, flag_b) != 0 ||
            PrepareSmoothBlack(ks, kd, flag_b, colour_error, flag_a) != 0)
            return -1;
    }

    double col[3];
    bool lab_destination = false;
    if (!xyz_path) {
        if (is_lab(s))
            std::memcpy(col, w.data(), sizeof col);
        else if (s->DevToLab(w.data(), col, intent, ill, obs, geom, nullptr, flag_a) != 0)
            return -1;
        // Runs before the black is chosen, so black and inks are both derived from the compensated
        // colour.
        ApplyBlackPointCompensation(col, b2a, w.data());
        if (is_lab(d)) {
            lab_destination = true;
            if (colour_error)
                *colour_error = 0;
            std::memcpy(dst, col, sizeof col);
        } else {
            // The black is chosen from the colour before CompressForSmoothBlack changes it; the
            // compressed colour is what the destination then inverts.
            SetBlackAmount(col, w.data(), 1);
            CompressForSmoothBlack(col);
            if (ColourToDst(col, dst, colour_error, 1, flag_a, b2a, flag_b) != 0)
                return -1;
            if (LimitsInkClassically())
                LimitInk(col, dst, 1, flag_a, b2a, flag_b);
            // The corrections follow the ink limit, because they adjust the final ink values of
            // colours near the black axis. They look at the source inks in w, not at the colour.
            ApplyBlackPreservation(w.data(), dst, ks, kd, 1, flag_b);
            ApplyBlackExclusion(w.data(), dst, ks, kd, 1, flag_b);
            if (colour_error) {
                // A value that is not negative counts as a colour reached. Otherwise the error is
                // measured anew, because the limit and the black corrections have changed dst
                // since the inversion; the separate black and the refinement come later and are
                // not part of it.
                if (*colour_error >= 0)
                    *colour_error = 0;
                else if (ColourErrorLab(col, dst, colour_error) != 0)
                    return -1;
            }
        }
    } else if (is_lab(d)) {
        // A CIELAB destination takes the colour itself, as on the CIELAB path.
        lab_destination = true;
        if (colour_error)
            *colour_error = 0;
        if (SourceToXYZ(w.data(), col, intent, flag_a) != 0 ||
            d->XYZToDev(ill, obs, geom, nullptr, col, dst, nullptr, flag_a, GetLinkMode(), nullptr, 0, 0, nullptr, 0) !=
                0)
            return -1;
        // Back to L, a, b as the link carries them: 0.5 becomes 50.
        for (int k = 0; k < 3; ++k)
            dst[k] *= 100.0;
    } else {
        if (SourceToXYZ(w.data(), col, intent, flag_a) != 0)
            return -1;
        // Mode 0 tells the helper that col is XYZ, so it goes through the link's Lab space before
        // a lightness is read.
        SetBlackAmount(col, w.data(), 0);
        if (ColourToDst(col, dst, colour_error, 0, flag_a, b2a, flag_b) != 0)
            return -1;
        LimitInk(col, dst, 0, flag_a, b2a, flag_b);
        ApplyBlackPreservation(w.data(), dst, ks, kd, 0, flag_b);
        ApplyBlackExclusion(w.data(), dst, ks, kd, 0, flag_b);
        if (colour_error) {
            if (*colour_error >= 0)
                *colour_error = 0;
            else if (ColourErrorXYZ(col, dst, colour_error) != 0)
                return -1;
        }
    }

    if (separate_black && !lab_destination) {
        // The source is now its black ink alone on paper, the part that was taken out of w before
        // the conversion.
        std::fill(w.begin(), w.end(), 1.0);
        w[size_t(ks)] = source_black;
        double lab[3];
        if (s->DevToLab(w.data(), lab, 3, ill, obs, geom, nullptr, 0) != 0)
            return -1;
        // Without source values the compensation applies its whole scale instead of fading it by
        // the black ink.
        ApplyBlackPointCompensation(lab, b2a, nullptr);
        double k = 1.0;
        // Replaces the black of the main conversion by the one that has the same lightness on the
        // destination. If the destination cannot tell it, the black already in dst stays.
        if (d->GetBlackForLightness(lab[0], &k) == 0)
            dst[kd] = std::clamp(k, 0.0, 1.0);
    }
    // Comes last, so the refinement sees the ink values that would otherwise be returned, the
    // separate black included.
    if (!refinement_looked_up_)
        LookUpRefinement();
    ApplyRefinement(dst);
    return 0;
}

// ---------------------------------------------------------------- classic black tables

int32_t TProcLink::BuildBlackTables(int32_t mode, int32_t, int32_t b2a, int32_t)
{
    TProcLinkBlackState *st = BlackState();
    if (!st)
        return -1;
    if (st->ready)
        return 0;
    TProc *d = GetDstProc();
    // Both flags stay off until their tables are complete, so an early return leaves the readers
    // without black generation instead of with half a table.
    st->ink_limit = 0;
    st->classic = 0;
    if (is_lab(d)) {
        // A Lab destination has no black to generate; marking the state ready keeps later colours
        // from coming back here.
        st->ready = 1;
        return 0;
    }
    const int32_t nd = d->GetNrOfInks();
    if (nd > 3 && b2a && d->IsICCDevice() && d->HasOwnProfile()) {
        // A profile of this system's making was drawn with a black generation of its own: a
        // link through its tables separates with that preset.
        const auto *own = static_cast<const TProcLinkGCRPar *>(static_cast<TProcICCDev *>(d)->GetGCRPreset());
        if (own && own->GetKind() == 0 && SetGCRPreset(own) == 0 && black_map_)
            black_map_->SetMaxBlack(static_cast<const TProcLinkGCRParClassic *>(own)->GetMaxK());
    }
    // Read after the profile's own preset may have been adopted above, so the tables follow the
    // preset now in force.
    const auto *p = dynamic_cast<const TProcLinkGCRParClassic *>(preset_.get());
    if (nd > 3 && p && !p->IsEmpty() && p->GetKind() == 0 && black_map_) {
        const int32_t intent = GetIntent();
        std::vector<double> v(size_t(nd), 1.0);
        double lab[3];
        if (DstToColour(v.data(), lab, 1, intent) != 0)
            return -1;
        // Lw is the lightness of bare paper and Lf below that of the first four inks at full;
        // Normalised() works between these two.
        st->Lw = lab[0];
        std::fill(v.begin(), v.begin() + 4, 0.0);
        if (DstToColour(v.data(), lab, 1, intent) != 0)
            return -1;
        st->Lf = lab[0];
        if (st->Lw - st->Lf > 1e-6) { // without a lightness range there is no black to draw
            proclink_black::BuildBlackCurve(*p, st->B);
            // Without a black index in the map, the fourth channel is taken as the black.
            const int32_t k = black_map_->GetBlackIndex() >= 0 ? black_map_->GetBlackIndex() : 3;
            int32_t c[3];
            chromatic_channels(k, c);
            // Six hue paths: one ink, then that ink with the next, and so on round the circle.
            // Neighbouring paths share an ink, and BlackFromChroma relies on this order when it
            // looks for the two paths around a hue.
            const int32_t paths[6][2] = {{c[0], -1}, {c[0], c[1]}, {c[1], -1}, {c[1], c[2]}, {c[2], -1}, {c[2], c[0]}};
            for (int g = 0; g < 6; ++g) {
                std::fill(v.begin(), v.end(), 1.0);
                if (k < nd)
                    v[size_t(k)] = 0;
                for (int32_t ink : paths[g])
                    if (ink >= 0)
                        v[size_t(ink)] = 0;
                if (DstToColour(v.data(), lab, 1, intent) != 0)
                    return -1;
                // The dark end of the path, with its inks and the black at full. Every path has
                // its own, so lightness is normalised per path.
                st->S[g] = lab[0];
                double h[kSteps], A[kSteps], Bv[kSteps], K[kSteps];
                const double span = st->Lw - st->S[g];
                for (int i = 0; i < kSteps; ++i) {
                    // The path runs in two halves. Up to i = 50 its inks stay full while the black
                    // fades out; after that the inks fade to paper without black. So i = 25 is
                    // half black over full inks, and i = 75 is half inks without black.
                    const double kv = i <= 50 ? i / 50.0 : 1.0, inkv = i <= 50 ? 0.0 : (i - 50) / 50.0;
                    if (k < nd)
                        v[size_t(k)] = kv;
                    for (int32_t ink : paths[g])
                        if (ink >= 0)
                            v[size_t(ink)] = inkv;
                    if (DstToColour(v.data(), lab, 1, intent) != 0)
                        return -1;
                    // A path without a lightness range counts as paper throughout.
                    h[i] = span > 1e-9 ? std::clamp((lab[0] - st->S[g]) / span, 0.0, 1.0) : 1.0;
                    A[i] = lab[1], Bv[i] = lab[2], K[i] = kv;
                }
                // Turns the samples round, so that column j answers which a*, b* and black value
                // the path has at normalised lightness j / 100.
                for (int j = 0; j < kSteps; ++j) {
                    const double t = j / 100.0;
                    int i = 1;
                    while (i < kSteps && !(h[i] > t))
                        ++i;
                    // No sample is lighter than t, as happens at t = 1; the sample of the same
                    // index is used.
                    if (i >= kSteps) {
                        st->H[g][0][j] = A[j], st->H[g][1][j] = Bv[j], st->H[g][2][j] = K[j];
                        continue;
                    }
                    const double dh = h[i] - h[i - 1];
                    const double f = dh != 0 ? std::clamp((t - h[i - 1]) / dh, 0.0, 1.0) : 0.0;
                    st->H[g][0][j] = A[i - 1] + (A[i] - A[i - 1]) * f;
                    st->H[g][1][j] = Bv[i - 1] + (Bv[i] - Bv[i - 1]) * f;
                    st->H[g][2][j] = K[i - 1] + (K[i] - K[i - 1]) * f;
                }
            }
            // Grey ramp: the first four values alike.
            double n[kSteps], A[kSteps], Bv[kSteps];
            // Inks beyond the fourth are put back to no ink after the hue paths, and the ramp
            // itself moves just the first four.
            std::fill(v.begin(), v.end(), 1.0);
            for (int j = 0; j < kSteps; ++j) {
                std::fill(v.begin(), v.begin() + 4, j / 100.0);
                if (DstToColour(v.data(), lab, 1, intent) != 0)
                    return -1;
                // The divisor was checked to be above 1e-6 before the tables were begun.
                n[j] = (lab[0] - st->Lf) / (st->Lw - st->Lf), A[j] = lab[1], Bv[j] = lab[2];
            }
            for (int j = 0; j < kSteps; ++j) {
                const double t = j / 100.0;
                int i = 1;
                while (i < kSteps && !(n[i] > t))
                    ++i;
                if (i >= kSteps) {
                    st->Na[j] = A[j], st->Nb[j] = Bv[j], st->G[j] = 1.0;
                    continue;
                }
                const double dn = n[i] - n[i - 1];
                const double f = dn != 0 ? std::clamp((t - n[i - 1]) / dn, 0.0, 1.0) : 0.0;
                st->Na[j] = A[i - 1] + (A[i] - A[i - 1]) * f;
                st->Nb[j] = Bv[i - 1] + (Bv[i] - Bv[i - 1]) * f;
                // Stores a device value: a crossing halfway between samples 60 and 61 gives 0.605.
                st->G[j] = (i - 1 + f) / 100.0;
            }
            proclink_black::BuildChromaWeight(*p, st->W);
            // Set before the ink-limit search, because that search calls BlackAmountFromLab, which
            // answers no black while classic is 0.
            st->classic = 1;
            const double end0 = p->GetEndValues()[0];
            st->ink_limit = end0 > 0.001 ? 1 : 0;
            if (st->ink_limit) {
                // The limit is a total coverage, black plus three equal chromatic inks: max_k =
                // 0.1 and an end value of 0.3 give 0.9 + 2.1 = 3.0.
                const double limit = (1 - p->GetMaxK()) + 3 * (1 - end0);
                for (int32_t r = 0; r < 4; ++r) {
                    std::vector<double> ref(size_t(nd), 1.0);
                    std::fill(ref.begin(), ref.begin() + 4, 0.0);
                    // Reference 0 has all four inks full; references 1, 2 and 3 leave out c[2],
                    // c[0] and c[1]. LimitInk spreads its weights in this same order, so the two
                    // must change together.
                    if (r > 0)
                        ref[size_t(c[r == 1 ? 2 : r == 2 ? 0 : 1])] = 1.0;
                    FindInkLimitLightness(ref.data(), limit, r, mode, 0, 0, 0);
                }
            }
        }
    }
    st->ready = 1;
    return 0;
}

// Finds two lightnesses for one reference colour: R, what the destination gives back for it, and
// T, where its total coverage has come down to the limit at constant a* and b*. LimitInk later
// shifts colours between them.
int32_t TProcLink::FindInkLimitLightness(const double *reference, double limit, int32_t r, int32_t mode, int32_t a,
                                         int32_t b2a, int32_t b)
{
    TProcLinkBlackState *st = black_.get();
    TProc *d = GetDstProc();
    const int32_t nd = d->GetNrOfInks(), kd = d->GetBlackIndex();
    if (!st || nd < 4 || (mode == 0 && MakeLabSpace() != 0))
        return -1;
    std::vector<double> out(size_t(nd) + 64, 1.0);
    double col[3], lab[3], back[3];
    if (DstToColour(reference, col, mode, GetIntent()) != 0)
        return -1;
    if (mode == 1)
        std::memcpy(lab, col, sizeof lab);
    else
        lab_space_->XYZToLab(col, lab);
    // The inversion below reads the black from the map, so it is set for the reference first.
    black_map_->SetBlack(BlackAmountFromLab(col, mode));
    // Converts the colour at lightness L into out; false when the destination fails.
    auto convert = [&](double L) {
        double c[3] = {L, lab[1], lab[2]}, x[3];
        if (mode == 1)
            return ColourToDst(c, out.data(), nullptr, 1, a, b2a, b) == 0;
        lab_space_->LabToXYZ(c, x);
        return ColourToDst(x, out.data(), nullptr, 0, a, b2a, b) == 0;
    };
    if (!convert(lab[0]) || DstToColour(out.data(), back, mode, GetIntent()) != 0)
        return -1;
    double back_lab[3];
    if (mode == 1)
        std::memcpy(back_lab, back, sizeof back_lab);
    else
        lab_space_->XYZToLab(back, back_lab);
    st->R[r] = back_lab[0];
    // No usable limit: T becomes paper lightness and no search is run.
    if (limit <= 0.001) {
        st->T[r] = 100;
        return 0;
    }
    // The search holds the black found for the reference, so the black request stays the same
    // while the lightness rises.
    if (kd >= 0 && kd < nd)
        black_map_->SetBlack(out[size_t(kd)]);
    // Three passes with steps 1, 0.1 and 0.01. Each climbs until the coverage falls below the
    // limit or the lightness reaches 100.
    double step = 1, L = lab[0], u = 0, previous = -1;
    for (int pass = 0; pass < 3; ++pass) {
        // Stays at -1 when the first sample of the pass is already below the limit, which means
        // that there is no pair of samples to interpolate between.
        previous = -1;
        for (;;) {
            if (!convert(L))
                return -1;
            u = coverage4(out.data());
            L += step;
            if (!(u >= limit && L < 100))
                break;
            previous = u;
        }
        // L is one step past the last sample here, so going back two steps restarts the finer pass
        // at the sample before it. If 43 was the first lightness under the limit, L is 44 and the
        // next pass starts at 42.
        L -= 2 * step;
        step /= 10;
    }
    if (L > 100)
        st->T[r] = 100;
    else if (previous < 0)
        st->T[r] = st->R[r];
    else
        st->T[r] = u != previous ? L + step - (u - limit) * step / (u - previous) : L + step;
    // In XYZ mode the interpolated lightness is tried once more, and a coverage still at or above
    // the limit replaces it by L + step.
    if (convert(st->T[r]) && mode == 0 && limit <= coverage4(out.data()))
        st->T[r] = L + step;
    return 0;
}

void TProcLink::SetBlackAmount(const double *colour, const double *source, int32_t mode)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    const int32_t kd = d->GetBlackIndex(), ks = s->GetBlackIndex();
    // Without a black ink there is nothing to record, and the map is not touched.
    if (kd < 0)
        return;
    const int32_t m = GetBlackMode();
    // A device value like the inks: 1 is no black and 0 full black, so mode 4 asks for full black.
    // Modes 2 and 3 pass the source's own black on while the preset is empty.
    double x;
    // A smooth-black preset asks its object; a link that has none (a source of fewer than four
    // inks, say) draws the preset's black like a classic one rather than no black at all.
    if (UsesSmoothBlack() && GetSmoothBlack())
        x = SmoothBlackAmount(colour, source, mode);
    else if ((m == 2 || m == 3) && ks >= 0 && ks < s->GetNrOfInks())
        x = !preset_ || preset_->IsEmpty() ? source[ks] : BlackAmountFromLab(colour, mode);
    else if (m == 4)
        x = 0;
    else
        x = BlackAmountFromLab(colour, mode);
    // A negative value means that no black was chosen; the map then keeps the 1.0 that
    // ConvertColour starts with.
    if (x >= 0)
        black_map_->SetBlack(x);
}

double TProcLink::BlackAmountFromLab(const double *colour, int32_t mode)
{
    TProc *d = GetDstProc();
    const TProcLinkBlackState *st = black_.get();
    const auto *p = dynamic_cast<const TProcLinkGCRParClassic *>(preset_.get());
    // Without a usable classic preset and its finished tables the answer is 1.0, no black.
    if (!d || d->GetNrOfInks() < 4 || d->GetBlackIndex() < 0 || !p || p->IsEmpty() || p->GetKind() != 0 || !st ||
        !st->classic)
        return 1.0;
    double lab[3];
    if (mode == 1)
        std::memcpy(lab, colour, sizeof lab);
    else if (!lab_space_ || lab_space_->XYZToLab(colour, lab) != 0)
        return 1.0;
    const double L = lab[0];
    // Goes from lightness to grey value, to neutral coverage, to a device value. With G[50] =
    // 0.605, start 0.9, keep 0.5 and strength 0.5, a grey at half the lightness range gets
    // coverage 0.5 * 0.295 = 0.1475 and so black 0.8525.
    const double g = proclink_black::TableAt(st->G, 100.0 * st->Normalised(L));
    const double y = proclink_black::NeutralBlackAmount(*p, st->B, g);
    const double amount = BlackFromChroma(lab, y, L);
    // Coverage is turned into a device value, with results outside 0 to 1 ending at no black or
    // full black.
    if (amount < 0)
        return 1.0;
    if (amount > 1)
        return 0.0;
    return 1.0 - amount;
}

// Chooses the black coverage of a colour from its hue and chroma. The two hue paths around its hue
// give the black at the edge of the destination's colours, the neutral amount holds at the centre,
// and the chroma weight blends between them. A negative result means that there is no state.
double TProcLink::BlackFromChroma(const double *lab, double neutral, double lightness)
{
    const TProcLinkBlackState *st = black_.get();
    if (!st)
        return -1;
    const double e = 100.0 * st->Normalised(lightness);
    // The destination's own grey at this lightness. Hue and chroma are measured from it and not
    // from a* = b* = 0, so a tinted grey axis still counts as neutral.
    const double an = proclink_black::TableAt(st->Na, e), bn = proclink_black::TableAt(st->Nb, e);
    double hue[6], chroma[6], black[6];
    auto angle = [](double a, double b) {
        double h = std::atan2(b, a);
        return h < 0 ? h + 2 * M_PI : h;
    };
    for (int g = 0; g < 6; ++g) {
        const double span = st->Lw - st->S[g];
        // Each path is read at its own normalised lightness. A colour darker than the path's dark
        // end is held at that end.
        const double eg = 100.0 * (span > 1e-9 ? std::clamp((lightness - st->S[g]) / span, 0.0, 1.0) : 1.0);
        const double a = proclink_black::TableAt(st->H[g][0], eg) - an;
        const double b = proclink_black::TableAt(st->H[g][1], eg) - bn;
        hue[g] = angle(a, b);
        chroma[g] = std::hypot(a, b);
        black[g] = proclink_black::TableAt(st->H[g][2], eg);
    }
    const double a = lab[1] - an, b = lab[2] - bn;
    double h = angle(a, b);
    const double C = std::hypot(a, b);
    if (C <= 0)
        return neutral; // a neutral colour takes the neutral amount
    for (int n = 0; n < 6; ++n) {
        // Sector n lies between path n - 1 and path n; for n = 0 the partner is path 5, which
        // closes the circle.
        const int prev = (n + 5) % 6, cur = n;
        double hp = hue[prev], hc = hue[cur], delta, span;
        if (hp <= hc) {
            if (!(h >= hp && h <= hc))
                continue;
            // Two paths of almost equal hue get a width of 0.001, so the division below stays
            // defined.
            if (std::fabs(hc - hp) < 0.001)
                hc = hp + 0.001;
            delta = h - hp, span = hc - hp;
        } else {
            // The sector crosses hue 0. With hp = 6.0 and hc = 0.4 its width is about 0.683, and a
            // hue of 0.1 lies about 0.383 into it.
            if (!(h >= hp || h <= hc))
                continue;
            if (std::fabs(hc - hp + kTwoPi) < 0.001)
                hc = hp + 0.001 - kTwoPi;
            if (h >= hp)
                h -= kTwoPi;
            delta = h - hp + kTwoPi, span = hc - hp + kTwoPi;
        }
        const double t = span != 0 ? delta / span : 0.0;
        // The floor of 0.001 keeps the relative chroma finite where both paths meet the grey axis.
        const double cmax = std::max(chroma[prev] + (chroma[cur] - chroma[prev]) * t, 0.001);
        // The paths store black as a device value, whereas the neutral amount is a coverage, hence
        // the inversion.
        double kb = 1 - (black[prev] + (black[cur] - black[prev]) * t);
        const double rel = C / cmax;

        // At the edge of the range a trace of black below 2 percent is dropped, so saturated
        // colours stay free of it.
        if (kb < 0.02 && rel > 0.98)
            kb = 0;
        // The weight is squared: neutral 0.4, path black 0.1 and w = 0.5 give 0.4 - 0.3 * 0.25 =
        // 0.325. From relative chroma 1 on, the path's black is taken whole.
        if (rel < 1) {
            const double w = proclink_black::TableAt(st->W, 100.0 * rel);
            kb = neutral + (kb - neutral) * w * w;
        }
        return kb;
    }
    return neutral; // hue paths out of order: no sector holds the hue
}

// Holds the total coverage down by lightening the colour and inverting it again, with the black of
// the first inversion. How far it is lightened comes from the R and T values of the four
// references, weighted by the mix of chromatic inks in dst.
void TProcLink::LimitInk(const double *colour, double *dst, int32_t mode, int32_t a, int32_t b2a, int32_t b)
{
    const TProcLinkBlackState *st = black_.get();
    TProc *d = GetDstProc();
    if (!st || !st->ink_limit || !black_map_ || d->GetNrOfInks() < 4)
        return;
    double lab[3];
    if (mode == 1)
        std::memcpy(lab, colour, sizeof lab);
    else if (!lab_space_ || lab_space_->XYZToLab(colour, lab) != 0)
        return;
    const double L = lab[0];
    int32_t c[3];
    // The same channel order as in BuildBlackTables, which the reference numbers depend on.
    chromatic_channels(black_map_->GetBlackIndex() >= 0 ? black_map_->GetBlackIndex() : 3, c);
    const double v[3] = {dst[c[0]], dst[c[1]], dst[c[2]]};
    double Tp[4];
    const double r0 = 100 - st->R[0];
    // Tp is the lightness from which nothing has to change. It rises from T at the darkest
    // reference to 100 at L = 100: with R[0] = 10, T = 28 and L = 55 it is 100 - 72 * 45 / 90 =
    // 64.
    for (int r = 0; r < 4; ++r)
        Tp[r] = std::max(st->T[r], r0 > 1e-9 ? 100 - (100 - st->T[r]) * (100 - L) / r0 : st->T[r]);
    double w[4] = {0, 0, 0, 0};
    const double s = 3 - dst[0] - dst[1] - dst[2];
    // Practically no chromatic ink: reference 0 takes the whole weight, and the division by s is
    // avoided.
    if (s < 0.001) {
        w[0] = 1;
    } else {
        // Reference 0 gets the part that the three inks share, and the reference without the
        // lightest ink gets the rest. With black as the fourth channel, coverages 0.8, 0.6 and 0.2
        // give w[0] = 0.6 / 1.6 = 0.375 and w[1] = 1 / 1.6 = 0.625.
        w[0] = (3 - 3 * std::max({v[0], v[1], v[2]})) / s;
        const double q = std::max({dst[0], dst[1], dst[2]});
        // The ink with the least coverage comes out at 1 here, which picks the reference that
        // leaves it out.
        const double n0 = v[0] - q + 1, n1 = v[1] - q + 1, n2 = v[2] - q + 1;
        if (n0 > 0.999)
            w[2] = (2 - (n1 + n2)) / s;
        else if (n1 > 0.999)
            w[3] = (2 - (n2 + n0)) / s;
        else if (n2 > 0.999)
            w[1] = (2 - (n1 + n0)) / s;
    }
    double L_new = 0;
    // Maps the range from R to Tp onto T to Tp. With Tp = 64, T = 28 and R = 10, lightness 55
    // becomes 64 - 36 * 9 / 54 = 58, while R itself becomes T.
    for (int r = 0; r < 4; ++r)
        L_new += w[r] * (Tp[r] - (Tp[r] - st->T[r]) * (Tp[r] - L) / std::max(Tp[r] - st->R[r], 0.001));
    const int32_t kd = d->GetBlackIndex();
    // The second inversion is asked for the black that the first one gave.
    if (kd >= 0)
        black_map_->SetBlack(dst[kd]);
    std::vector<double> out(dst, dst + d->GetNrOfInks());
    // The inversion writes into a longer copy, so dst changes only if it succeeds.
    out.resize(out.size() + 64, 1.0);
    const double c2[3] = {L_new, lab[1], lab[2]};
    bool ok;
    if (mode == 1) {
        ok = ColourToDst(c2, out.data(), nullptr, 1, a, b2a, b) == 0;
    } else {
        double x[3];
        ok = lab_space_->LabToXYZ(c2, x) == 0 && ColourToDst(x, out.data(), nullptr, 0, a, b2a, b) == 0;
    }
    // A conversion that fails keeps the values the first conversion gave.
    if (ok)
        std::copy(out.begin(), out.begin() + d->GetNrOfInks(), dst);
}

// ---------------------------------------------------------------- black preservation and exclusion

namespace {
// Both sides need four inks and a valid black index, and a destination with more than four also
// needs b. The builders and the appliers share this test, so a table is used under the conditions
// it was made for.
bool black_handling_applies(const TProc *s, const TProc *d, int32_t ks, int32_t kd, int32_t b)
{
    const int32_t ns = s->GetNrOfInks(), nd = d->GetNrOfInks();
    return ns >= 4 && nd >= 4 && (nd <= 4 || b) && ks >= 0 && kd >= 0 && ks < ns && kd < nd;
}

// The three destination channels of the first four other than the black.
void non_black_channels(int32_t kd, int32_t c[3]) { chromatic_channels(kd, c); }

// Where a source colour stands against its black axis: whether it holds no ink but black (and
// whether that black is full), its squared distance from the axis, and its place between two of
// the 16 black steps (f and e, t of the way from f to e).
struct BlackAxisPlace {
    bool pure = true, full = false;
    double r2 = 0, t = 0;
    int f = 0, e = 0;
};
BlackAxisPlace black_axis_place(const double *w, int32_t ns, int32_t ks)
{
    BlackAxisPlace at;
    for (int32_t i = 0; i < ns; ++i)
        if (i != ks) {
            // A single other ink below 1 ends pure, while r2 adds up the squared coverages of
            // those inks.
            at.pure = at.pure && w[i] >= 1.0;
            at.r2 += (1 - w[i]) * (1 - w[i]);
        }
    at.full = at.pure && w[ks] <= 0;
    // Black coverage on a scale of 0 to 15: a source black of 0.5 gives p = 7.5, so f = 7, e = 8
    // and t = 0.5. On a whole step f equals e and t is 0.
    const double p = std::clamp((1 - w[ks]) * 15, 0.0, 15.0);
    at.f = int(std::floor(p));
    at.e = int(std::ceil(p));
    at.t = p - at.f;
    return at;
}
} // namespace

// For 16 steps of pure source black this records the chromatic inks that the conversion would
// print (P) and the change that lets black ink alone match the lightness (dK). An early return
// leaves preservation off, and colours then convert as usual.
int32_t TProcLink::BuildBlackPreservation(int32_t ks, int32_t kd, int32_t, int32_t, int32_t b2a, int32_t b)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    TProcLinkBlackState *st = black_.get();
    if (!st || GetBlackMode() != 3 || !black_handling_applies(s, d, ks, kd, b))
        return 0;
    const TIlluminant *ill = GetIlluminant();
    const TObserver *obs = GetObserver();
    const TMeasGeom *geom = params_->GetMeasGeom();
    std::vector<double> w(size_t(s->GetNrOfInks()), 1.0), out(size_t(d->GetNrOfInks()) + 64, 1.0);
    std::vector<double> probe(size_t(d->GetNrOfInks()), 1.0);
    int32_t c[3];
    non_black_channels(kd, c);
    double Kc[kBlackSteps], K0[kBlackSteps];
    for (int i = 0; i < kBlackSteps; ++i) {
        // Step 0 is no black and step 15 full black.
        const double si = 1 - i / 15.0;
        w[size_t(ks)] = si;
        double col[3];
        if (s->DevToLab(w.data(), col, 3, ill, obs, geom, nullptr, 0) != 0)
            return 0; // used as it comes: no preservation table
        ApplyBlackPointCompensation(col, b2a, w.data());
        // An empty preset hands on the source's own black; otherwise the preset's tables choose it
        // for the step's colour.
        black_map_->SetBlack(preset_->IsEmpty() ? si : BlackAmountFromLab(col, 1));
        if (ColourToDst(col, out.data(), nullptr, 1, 0, b2a, b) != 0)
            return 0;
        double cs = 0;
        for (int k = 0; k < 3; ++k) {
            st->P[i][k] = out[size_t(c[k])];
            cs += 1 - st->P[i][k];
        }
        K0[i] = out[size_t(kd)];
        // First guess: the mean chromatic coverage moves into the black. With K0 = 0.6 and
        // coverages 0.3, 0.2 and 0.1 the guess is 0.4.
        double K = std::clamp(K0[i] - cs / 3, 0.0, 1.0);
        // Lightness of the destination's black ink by itself; the other inks of probe stay at 1.
        auto lightness = [&](double k, double *L) {
            probe[size_t(kd)] = k;
            double lab[3];
            if (d->DevToLab(probe.data(), lab, 3, ill, obs, geom, nullptr, 0) != 0)
                return false;
            *L = lab[0];
            return true;
        };
        double Lp = 0;
        const double L0 = col[0];
        if (lightness(K, &Lp)) {
            // Too dark by more than half a unit of lightness: the black is reduced in steps of
            // 0.01, at most back to K0.
            if (Lp < L0 - 0.5) {
                while (K <= K0[i] - 0.01 && Lp < L0 - 0.5) {
                    K += 0.01;
                    if (!lightness(K, &Lp))
                        break;
                }
            } else if (Lp > L0 + 0.5) {
                // Too light: black is added in the same steps, but not beyond the source's own
                // black value.
                while (K >= si + 0.01 && Lp > L0 + 0.5) {
                    K -= 0.01;
                    if (!lightness(K, &Lp))
                        break;
                }
            }
        }
        Kc[i] = std::clamp(K, 0.0, 1.0);
    }
    // Step 13 has a source black of 2/15. A curve that passes close to that value and ends at full
    // black is used as it is.
    if (Kc[15] <= 0 && std::fabs(Kc[13] - 2.0 / 15) < 0.1) {
        for (int i = 0; i < kBlackSteps; ++i)
            st->dK[i] = Kc[i] - K0[i];
    } else {
        // The dark end smoothed by a quadratic Bezier towards full black.
        const double x0 = 0.2666666666666667, xc = 0.1333333333333333;
        double X[kSteps], Y[kSteps];
        for (int i = 0; i < kSteps; ++i) {
            const double u = i / 100.0, v = 1 - u;
            X[i] = v * v * x0 + 2 * v * u * xc;
            Y[i] = v * v * Kc[11] + 2 * v * u * Kc[13];
        }
        for (int i = 0; i < kBlackSteps; ++i) {
            const double si = 1 - i / 15.0;
            double value = Kc[i];
            // Lighter steps keep their searched value. In the dark part a black that the sampled
            // curve does not cover becomes full black.
            if (!(si > x0)) {
                bool found = false;
                value = interpolate_falling(X, Y, kSteps, si, &found);
                if (!found)
                    value = 0;
            }
            // Stored as a difference, so that it can be added to whatever black a later inversion
            // yields.
            st->dK[i] = value - K0[i];
        }
    }
    // Raised once both tables are filled; ApplyBlackPreservation does nothing before that.
    st->preservation = 1;
    return 0;
}

void TProcLink::ApplyBlackPreservation(const double *w, double *d, int32_t ks, int32_t kd, int32_t mode, int32_t b)
{
    TProc *s = GetSrcProc(), *dp = GetDstProc();
    const TProcLinkBlackState *st = black_.get();
    if (!st || !st->preservation || GetBlackMode() != 3 || !black_handling_applies(s, dp, ks, kd, b))
        return;
    const int32_t ns = s->GetNrOfInks();
    const BlackAxisPlace at = black_axis_place(w, ns, ks);
    const bool pure = at.pure, full = at.full;
    const double r2 = at.r2, t = at.t;
    const int f = at.f, e = at.e;
    int32_t c[3];
    non_black_channels(kd, c);
    double target[4] = {0, 0, 0, 0};
    // These are amounts to add. For a pure black source the value takes a chromatic ink all the
    // way to 1; near the axis it takes off just the coverage that the axis itself has at this
    // black step.
    for (int k = 0; k < 3; ++k)
        target[c[k]] = pure ? 1 - d[c[k]] : 1 - ((1 - t) * st->P[f][k] + t * st->P[e][k]);
    target[kd] = (1 - t) * st->dK[f] + t * st->dK[e];
    // Full effect on the black axis, fading to none at a distance of 0.05: one other ink at 2
    // percent coverage leaves a weight of 0.6. This avoids a visible jump between pure black and
    // its neighbours.
    double wt = std::max(0.0, 1 - std::sqrt(r2) / 0.05);
    // In XYZ mode a source black lighter than 10 percent scales the correction by the black
    // actually printed.
    if (mode == 0 && w[ks] > 0.9)
        wt *= (1 - d[kd]) / 0.09999999999999998;
    for (int ch = 0; ch < 4; ++ch)
        d[ch] = std::clamp(d[ch] + target[ch] * wt, 0.0, 1.0);
    // Full source black alone prints as full black, whatever the interpolated correction gave.
    if (full)
        d[kd] = 0;
}

int32_t TProcLink::BuildBlackExclusion(int32_t ks, int32_t kd, int32_t, int32_t, int32_t b2a, int32_t b)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    TProcLinkBlackState *st = black_.get();
    const char *channels = GetOutputChannels();
    // Applies when the fourth character of the channel selection is a minus sign. The length is
    // tested first, so a short selection is not read past its end.
    if (!st || !channels || std::strlen(channels) < 4 || channels[3] != '-' || !black_handling_applies(s, d, ks, kd, b))
        return 0;
    std::vector<double> w(size_t(s->GetNrOfInks()), 1.0), out(size_t(d->GetNrOfInks()) + 64, 1.0);
    int32_t c[3];
    non_black_channels(kd, c);
    for (int i = 0; i < kBlackSteps; ++i) {
        const double si = 1 - i / 15.0;
        w[size_t(ks)] = si;
        black_map_->SetBlack(si);
        double col[3];
        if (s->DevToLab(w.data(), col, GetIntent(), GetIlluminant(), GetObserver(), params_->GetMeasGeom(), nullptr,
                        0) != 0)
            return 0;
        black_map_->SetBlack(preset_->IsEmpty() ? si : BlackAmountFromLab(col, 1));
        if (ColourToDst(col, out.data(), nullptr, 1, 0, b2a, b) != 0)
            return 0;
        // Stored relative to the source black of the step, for the three channels besides the
        // destination's black.
        for (int k = 0; k < 3; ++k)
            st->X[i][k] = out[size_t(c[k])] - si;
    }
    st->exclusion = 1;
    return 0;
}

void TProcLink::ApplyBlackExclusion(const double *w, double *d, int32_t ks, int32_t kd, int32_t, int32_t b)
{
    TProc *s = GetSrcProc(), *dp = GetDstProc();
    const TProcLinkBlackState *st = black_.get();
    if (!st || !st->exclusion || !black_handling_applies(s, dp, ks, kd, b))
        return;
    const int32_t ns = s->GetNrOfInks();
    const BlackAxisPlace at = black_axis_place(w, ns, ks);
    const bool pure = at.pure, full = at.full;
    const double r2 = at.r2, t = at.t;
    const int f = at.f, e = at.e;
    int32_t c[3];
    non_black_channels(kd, c);
    double delta[3];
    for (int k = 0; k < 3; ++k)
        delta[k] = pure ? w[kd < ns ? kd : ks] - d[c[k]] : (1 - t) * st->X[f][k] + t * st->X[e][k];
    // The effect depends on the converted black as well: none from 0.4 upwards, and a weight of
    // 0.75 on the axis when d[kd] is 0.1. Away from the axis it fades like the preservation
    // weight.
    const double wt = d[kd] < 0.4 ? (0.4 - d[kd]) / 0.4 * std::max(0.0, 1 - std::sqrt(r2) / 0.05) : 0.0;
    for (int j = 0; j < 3; ++j)
        d[j] = full ? 0.0 : std::clamp(d[j] + delta[j] * wt, 0.0, 1.0);
}

// Makes the smooth-black object once. The minimal kind then searches through the link; the other
// kind is given the source's darkest colour and, for a preset of kind 1, a table of the neutral
// axis. Where smooth black does not apply, it returns 0 and GetSmoothBlack stays null.
int32_t TProcLink::PrepareSmoothBlack(int32_t ks, int32_t kd, int32_t b, double *, int32_t a)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    TProcLinkBlackState *st = black_.get();
    // An existing object ends the call, so it is neither replaced nor set up twice.
    if (!st || st->smooth || !UsesSmoothBlack() || !black_handling_applies(s, d, ks, kd, b))
        return 0;
    const TIlluminant *ill = GetIlluminant();
    const TObserver *obs = GetObserver();
    const TMeasGeom *geom = params_->GetMeasGeom();
    const int32_t ns = s->GetNrOfInks(), nd = d->GetNrOfInks();
    // An empty preset searches its black start through the link itself (minimal black). The
    // search converts four-ink source values: other sources keep the classic black.
    if ((!preset_ || preset_->IsEmpty()) && ns != 4)
        return 0;
    // Kept before the search: the minimal kind's search converts through the link, which asks
    // the object.
    st->smooth.reset(MakeSmoothBlack());
    if (!st->smooth)
        return -1;
    if (auto *minimal = dynamic_cast<TSmoothBlackMinimal *>(st->smooth.get()))
        return minimal->Init() != 0 ? -1 : 0;
    auto *gcr = dynamic_cast<TSmoothBlackGCR *>(st->smooth.get());
    if (!gcr)
        return -1;
    // Device value 0 is full ink and 1 none, so these are the source's solid of all inks and its
    // paper.
    std::vector<double> solid(size_t(ns) + 64, 0.0), paper(size_t(ns) + 64, 1.0);
    double solid_lab[3], paper_lab[3];
    if (s->DevToLab(solid.data(), solid_lab, 3, ill, obs, geom, nullptr, 0) != 0 || gcr->Init(solid_lab) != 0)
        return -1;
    // Other kinds need no neutral table and are finished here.
    if (preset_->GetKind() != 1)
        return 0;

    // Ink-saving preset: the separations of the neutral axis, from the source solid to its paper.
    if (gcr->Init(solid_lab) != 0 || s->DevToLab(paper.data(), paper_lab, 3, ill, obs, geom, nullptr, 0) != 0)
        return -1;
    const double Ld = std::round(solid_lab[0]), Lw = std::round(paper_lab[0]);
    // The correction stays off while its own table is sampled, is switched on just to hand the
    // table over, and is off again afterwards.
    gcr->SetNeutralCorrection(false);
    std::vector<double> rows, dst(size_t(nd) + 64, 1.0), sep(size_t(nd) + 64, 1.0);
    try {
        rows.assign(256 * size_t(nd), 0.0);
    } catch (const std::bad_alloc &) {
        reuse_error("No memory", kSource, __LINE__);
        return -1;
    }
    for (int h = 0; h < 256; ++h) {
        // Even lightness steps at a* = b* = 0. From 10 to 95, row 51 lies at 10 + 51 * 85 / 255 =
        // 27.
        const double lab[3] = {Ld + h * (Lw - Ld) / 255, 0, 0};
        std::fill(dst.begin(), dst.end(), 1.0);
        if (ColourToDst(lab, dst.data(), nullptr, 1, a, GetUseB2A() ? 1 : 0, b) != 0)
            return -1;
        // sep starts as a copy of the converted inks, so a value that Separate does not write is
        // still defined.
        std::copy(dst.begin(), dst.end(), sep.begin());
        gcr->Separate(dst.data(), lab, sep.data());
        // Rows hold coverage from 0 to 255: a device value of 0.4 becomes 153.
        for (int32_t i = 0; i < nd; ++i)
            rows[size_t(h) * size_t(nd) + size_t(i)] = (1 - std::clamp(sep[size_t(i)], 0.0, 1.0)) * 255;
    }
    gcr->SetNeutralCorrection(true);
    const int32_t taken = gcr->SetNeutralTable(rows.data(), 256, nd);
    gcr->SetNeutralCorrection(false);
    // The object must answer exactly 1 for the table to count as accepted.
    return taken == 1 ? 0 : -1;
}

namespace {
// Records in the black map how smooth black weighs the black chosen for a colour of that lightness.
void record_smooth_black(TMap *map, TSmoothBlack *sb, double black, double lightness)
{
    // The object is asked even without a map; only the recording is left out then.
    double weight = 0;
    const uint8_t use = sb->GetBlackWeight(black, &weight);
    if (map) {
        map->SetSmoothBlackUse(use);
        map->SetSmoothBlackWeight(weight);
        map->SetSmoothBlackLightness(lightness);
    }
}
} // namespace

// The state owns the object. The result is null until PrepareSmoothBlack has made one, and callers
// take that as a reason to fall back to classic black.
TSmoothBlack *TProcLink::GetSmoothBlack() const { return black_ ? black_->smooth.get() : nullptr; }

bool TProcLink::LimitsInkClassically() const
{
    TSmoothBlack *sb = GetSmoothBlack();
    // Without an object a smooth-black preset works as a classic one, ink limit included.
    if (!UsesSmoothBlack() || !sb)
        return true;
    const auto *p = dynamic_cast<const TProcLinkGCRParClassic *>(preset_.get());
    // With an object, the classic limit remains for a classic preset of kind 0 with a positive end
    // value, provided the object works with an ink limit.
    return p && p->GetKind() == 0 && sb->IsInkLimited() && p->GetEndValues()[0] > 0;
}

double TProcLink::SmoothBlackAmount(const double *colour, const double *source, int32_t mode)
{
    TSmoothBlack *sb = GetSmoothBlack();
    // No object, no black: 1.0 is the device value for none. SetBlackAmount tests for the object
    // before it comes here.
    if (!sb)
        return 1.0;
    double lab[3];
    if (mode == 1)
        std::memcpy(lab, colour, sizeof lab);
    else if (!lab_space_ || lab_space_->XYZToLab(colour, lab) != 0)
        return 1.0;
    TProc *s = GetSrcProc();
    const int32_t ks = s->GetBlackIndex(), m = GetBlackMode();
    const bool empty = !preset_ || preset_->IsEmpty();
    double x;
    // A grey-component object without an ink limit leaves the choice to the preset's classic
    // curve. The colour is already Lab here, hence mode 1.
    if (sb->IsGCRKind() && !sb->IsInkLimited()) {
        x = BlackAmountFromLab(lab, 1);
    } else if ((m == 2 || m == 3) && ks >= 0 && ks < s->GetNrOfInks() && empty) {
        // Only a preset without black keeps the source's own black; a preset with black
        // generates it (below), or the darkest greys of a CMYK source would carry none.
        x = source[ks];
    } else {
        x = sb->GetBlack(lab, source);
        // The object re-separates the grey component of the source's inks; it never carries
        // less black than the preset's own curve draws for the colour's lightness, so the
        // black rises with the preset along a grey ramp whatever the source's inks are.
        if (!empty && preset_->GetKind() == 0)
            x = std::min(x, BlackAmountFromLab(lab, 1));
    }
    // Recorded for whichever branch chose the black, so the map describes the colour now being
    // converted.
    record_smooth_black(black_map_.get(), sb, x, lab[0]);
    return x;
}

void TProcLink::CompressForSmoothBlack(double *lab)
{
    // Changes lab in place, and just for the grey-component kind; minimal smooth black leaves the
    // colour as it is.
    if (auto *gcr = dynamic_cast<TSmoothBlackGCR *>(GetSmoothBlack()); gcr && UsesSmoothBlack())
        gcr->CompressBlackPoint(lab);
}

// Separates ink values through the grey-component object and returns the resulting black, taken
// from the fourth channel. The map receives it for later inversions. Without such an object, or
// when the separation fails, the result is -1 and the map stays unchanged.
double TProcLink::SeparateSmoothBlack(const double *values, const double *lab, double *out)
{
    auto *gcr = dynamic_cast<TSmoothBlackGCR *>(GetSmoothBlack());
    if (!gcr || gcr->Separate(values, lab, out) != 0)
        return -1;
    const double r = out[3];
    if (r >= 0 && black_map_)
        black_map_->SetBlack(r);
    record_smooth_black(black_map_.get(), gcr, r, lab[0]);
    return r;
}

// ---------------------------------------------------------------- black-point compensation

int32_t TProcLink::ApplyBlackPointCompensation(double *lab, int32_t, const double *source)
{
    // Returning 0 with lab untouched is the normal outcome for a link that needs no compensation.
    if (!params_ || !params_->NeedsBlackPointStage())
        return 0;
    TProc *s = GetSrcProc(), *d = GetDstProc();
    // White and black points are worked out for the first colour and kept. The record is stored at
    // the very end, so a failure on the way leaves none behind and the next colour tries again.
    if (!black_point_) {
        std::unique_ptr<TProcLinkBlackPoint> bp(new (std::nothrow) TProcLinkBlackPoint);
        if (!bp) {
            reuse_error("No memory", kSource, __LINE__);
            return -1;
        }
        const char *channels = GetOutputChannels();
        const bool cmy_only = channels && *channels && d->SelectsCMYOnly(channels);
        // Set when the output may use its black ink: the selection is not limited to the chromatic
        // inks, and black does not travel separately.
        bp->keep_black = !cmy_only && GetBlackMode() != 1 ? 1 : 0;
        bp->src_black_index = s->GetBlackIndex();
        const TIlluminant *ill = GetIlluminant();
        const TObserver *obs = GetObserver();
        const TMeasGeom *geom = params_->GetMeasGeom();
        if (s->GetWhite(ill, obs, bp->src_white) != 0 || d->GetWhite(ill, obs, bp->dst_white) != 0)
            return -1;
        // The darkest colour each process reproduces. An output that keeps its black ink (h set)
        // reaches it with every ink it has: ICC processes find it through their profile's own
        // tables for the link's intent; colorimetric spaces have their black at no light; other
        // processes invert XYZ 0 with the black ink at full. An output restricted to its
        // chromatic inks (h clear) reaches its black without the black ink, as its selection says.
        auto black_point = [&](TProc *p, bool destination, bool with_channels, double *lab_out) {
            if (p->IsColorimetric()) {
                lab_out[0] = lab_out[1] = lab_out[2] = 0;
                return true;
            }
            // If the profile gives no black point, the general inversion below is used instead.
            if (!with_channels && p->IsICCDevice())
                if (auto *icc = dynamic_cast<TProcICCDev *>(p);
                    icc && icc->DetectBlackPoint(GetIntent(), destination, lab_out) == 0)
                    return true;
            TMap map(-1, 0, 4, 0, 1.0, p->GetNrOfInks(), 5, 0);
            p->MakeBlackMap(&map, 5, 0, with_channels ? channels : nullptr);
            // Full black is asked for, so the inversion of XYZ 0 can use the black ink and reach
            // the darkest colour.
            if (!with_channels && p->GetBlackIndex() >= 0 && p->GetNrOfInks() > 3)
                map.SetBlack(0.0);
            std::vector<double> v(size_t(p->GetNrOfInks()) + 64, 1.0);
            const double zero[3] = {0, 0, 0};
            if (p->XYZToDev(ill, obs, geom, &map, zero, v.data(), nullptr, with_channels ? 1 : 0, GetLinkMode(),
                            nullptr, 0, 0, with_channels ? channels : nullptr, 0) != 0) {
                if (!with_channels)
                    return false;
                // A restricted output that cannot be inverted falls back to its first three inks
                // at full and nothing else.
                for (size_t i = 0; i < v.size(); ++i)
                    v[i] = i < 3 ? 0.0 : 1.0;
            }
            return p->DevToLab(v.data(), lab_out, 3, ill, obs, geom, nullptr, 0) == 0;
        };
        // The source is measured with its whole ink set, the destination by the channel selection
        // when it does not keep its black.
        if (!black_point(s, false, false, bp->src_black) || !black_point(d, true, !bp->keep_black, bp->dst_black))
            return -1;
        // Both blacks are expressed against the same white of 100, so their Y values compare
        // directly.
        const double hundred[3] = {100, 100, 100};
        TLabSpace unit(hundred);
        unit.LabToXYZ(bp->src_black, bp->src_black_xyz);
        unit.LabToXYZ(bp->dst_black, bp->dst_black_xyz);
        // The scale makes the source black land on the destination black, with white fixed. Source
        // Y 0 and destination Y 2 give 0.98; a source black as light as white gives 1, no change.
        const double ys = 1 - bp->src_black_xyz[1] / 100, yd = 1 - bp->dst_black_xyz[1] / 100;
        bp->scale = ys > 1e-9 ? yd / ys : 1.0;
        bp->src_space.reset(new (std::nothrow) TLabSpace(bp->src_white));
        bp->dst_space.reset(new (std::nothrow) TLabSpace(bp->dst_white));
        if (!bp->src_space || !bp->dst_space) {
            reuse_error("No memory", kSource, __LINE__);
            return -1;
        }
        black_point_ = std::move(bp);
    }
    const TProcLinkBlackPoint &bp = *black_point_;
    double xyz[3];
    if (bp.src_space->LabToXYZ(lab, xyz) != 0)
        return -1;
    double f = bp.scale;
    // Without kept black, the scale fades with the source's black ink: none of it gives 1 and no
    // compensation, full black gives the whole scale. A scale of 0.98 with a source black of 0.5
    // becomes 0.99.
    if (!bp.keep_black && bp.src_black_index >= 0 && source)
        f = (f - 1) * (1 - source[bp.src_black_index]) + 1;
    double out[3];
    for (int i = 0; i < 3; ++i) {
        const double rel = bp.src_white[i] != 0 ? xyz[i] / bp.src_white[i] : 0.0;
        // White stays white, as rel = 1 gives 1. With f = 0.98, rel = 0 is lifted to 0.02 of the
        // destination white.
        out[i] = (rel * f + 1 - f) * bp.dst_white[i];
    }
    // The result replaces lab and is now relative to the destination's white.
    return bp.dst_space->XYZToLab(out, lab);
}

// ---------------------------------------------------------------- black for the interface

int32_t TProcLink::BlackAmountForLab(const double *lab, double *out)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!lab || !out || !s || !d)
        return -1;
    const int32_t kd = d->GetBlackIndex();
    if (kd < 0 || kd >= d->GetNrOfInks())
        return -1;
    // The tables come into being with the first conversion, so one throwaway colour is converted
    // when none has been done yet.
    if (!black_ || !black_->ready) {
        std::vector<uint8_t> in(size_t(s->GetNrOfInks()), 0), res(size_t(d->GetNrOfInks()), 0);
        std::vector<const uint8_t *> sp;
        std::vector<uint8_t *> dp;
        // Every channel is its own plane holding a single byte, hence step 1 and count 1 below.
        for (auto &b : in)
            sp.push_back(&b);
        for (auto &b : res)
            dp.push_back(&b);
        const int32_t r = ConvertPlanesByColour(sp.data(), 1, dp.data(), 1, 1);
        if (r != 0)
            return r;
        // The conversion can succeed without leaving finished tables, so the state is tested again
        // before it is read.
        if (!black_ || !black_->ready)
            return -1;
    }
    *out = BlackAmountFromLab(lab, 1);
    return 0;
}
