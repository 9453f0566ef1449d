// Dot-gain compensation curve: the fits behind its segments, evaluation, inversion and the
// cached tables.
#include "ccurve_dgc.h"

#include "ccurve_messages.h"
#include "ccurve_optcurve.h"
#include "ccurve_spline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace CCurve {

namespace {

// Most measured values a fit takes. The spline holds about a thousand points; a file may
// declare far more pairs, and the clean-up of the points is quadratic in their number, so a
// larger set is refused instead of keeping the caller busy for hours.
constexpr size_t kMaxFitPairs = 4 * DGC_TCurve::kMaxPoints;

// Each fit entry point calls this before it builds its arrays and gives up on true. The message is
// already reported here, so callers only return or throw.
bool TooManyPairs(size_t n)
{
    if (n <= kMaxFitPairs)
        return false;
    ReportMessage(0, 2, "Too many measured values for a curve fit: " + std::to_string(n));
    return true;
}

// Horner form. The coefficients apply to x itself, not to the distance from xb, so a segment can
// be evaluated without knowing its neighbours.
double Poly(const DGC_TDGC::Segment &s, double x) { return ((s.a * x + s.b) * x + s.c) * x + s.d; }

// The value of the first segment that ends at or beyond x. Below the start of the table (an
// optimised curve with a zero range but without keep 0 % starts there) the curve keeps its
// start value: the cubic of the first segment is not extrapolated.
double SegmentValue(const DGC_TDGC::Segment &s, double x) { return Poly(s, x < s.xb ? s.xb : x); }

// The segment table of a fit as a list of segments.
void TakeSegments(DGC_TCurve &fit, std::vector<DGC_TDGC::Segment> &out)
{
    out.clear();
    DGC_TCurveSegment *rows = nullptr;
    int32_t count = 0;
    fit.GetSegments(&rows, &count);
    if (!rows && count == 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        out.push_back({rows[i].Xb, rows[i].Xe, rows[i].a, rows[i].b, rows[i].c, rows[i].d});
    // The array from GetSegments belongs to this function once the call returns, and it is
    // released with free, so the fit has to allocate it with malloc and not with new[].
    std::free(rows);
}

// A plain fit through the resampled points of an optimised fit, with the coordinates
// exchanged and no smoothing.
std::unique_ptr<DGC_TCurve> SwappedResample(const DGC_TOptimizedCurve &opt)
{
    const auto n = static_cast<size_t>(opt.GetResampledCount());
    std::vector<double> x(n), y(n);
    opt.GetResampledPoints(x.data(), y.data());
    // y goes in as the abscissa. A fit that ran from measured to nominal comes out running from
    // nominal to measured, which is the direction a reference needs in Compose.
    return std::make_unique<DGC_TCurve>(y.data(), x.data(), static_cast<int32_t>(n), 0.0);
}

// The same exchange of coordinates as in SwappedResample, but the result is again an optimised
// fit. The dot gain segments of an optimised curve are made this way.
std::unique_ptr<DGC_TOptimizedCurve> SwappedOptimizedResample(const DGC_TOptimizedCurve &opt)
{
    const auto n = static_cast<size_t>(opt.GetResampledCount());
    std::vector<double> x(n), y(n);
    opt.GetResampledPoints(x.data(), y.data());
    return std::make_unique<DGC_TOptimizedCurve>(y.data(), x.data(), static_cast<int32_t>(n), 0.0);
}

} // namespace

// Fills two parallel arrays in the order of pairs_; index i in both belongs to the same pair. The
// order in which a caller hands them to a fit decides its direction: (nominal, measured) gives the
// dot gain, (measured, nominal) the compensation.
void DGC_TDGC::MeasuredArrays(std::vector<double> &nominal, std::vector<double> &measured) const
{
    nominal.clear();
    measured.clear();
    for (const Pair &p : pairs_) {
        nominal.push_back(p.nominal);
        measured.push_back(p.measured);
    }
}

// The fit runs from measured to nominal, so GetDotGainValue has to read it through GetInverse. Too
// many pairs end in an exception here and not in a return code; both callers catch std::exception
// and drop the fit.
std::unique_ptr<DGC_TOptimizedCurve> DGC_TDGC::MakeDotGainFit() const
{
    if (TooManyPairs(pairs_.size()))
        throw std::length_error("too many measured values");
    std::vector<double> in, out;
    MeasuredArrays(in, out);
    return std::make_unique<DGC_TOptimizedCurve>(out.data(), in.data(), static_cast<int32_t>(in.size()), smoothing_);
}

// Builds segments_ from fits that take measured as x and nominal as y: a pair with nominal 50 and
// measured 65 puts the point (65, 50) on the curve, so a wanted tone of 65 is sent as 50. With a
// reference, the wanted tone is first turned into what the reference measures there. If the
// reference measures 70 at 50 and this curve reaches 70 at nominal 55, the result at 50 is 55.
int32_t DGC_TDGC::ComputeCompensationSegments()
{
    // Emptied before any check, because an empty list is what EnsureSegments and Recalculate take
    // as "no valid curve". An early return must not leave the old segments behind.
    segments_.clear();
    // A curve that names a reference is not computed without it: the plain compensation would be a
    // valid-looking but different curve.
    if (!referenceName_.empty() && !reference_) {
        ReportMessage(0, 2, "The reference dgc with name \"" + referenceName_ + "\" was not loaded");
        status = kRefMissing;
        return kRefMissing;
    }
    if (TooManyPairs(pairs_.size()) || (reference_ && TooManyPairs(reference_->pairs_.size())))
        return -1;
    std::vector<double> in, out;
    MeasuredArrays(in, out);
    const auto n = static_cast<int32_t>(in.size());
    try {
        if (!reference_) {
            if (!optimize_) {
                ReportMessage(4, 0, "Start calculating curve segments for compensation curve (old algo)...");
                DGC_TCurve fit(out.data(), in.data(), n, smoothing_);
                // The plain fit gets its limits in a separate step, which has to come before the
                // segments are taken. The optimised fits receive the same limits through their
                // constructor.
                fit.ApplyLimits(min_, max_, zeroRange_, keep0_, keep100_);
                TakeSegments(fit, segments_);
            } else {
                ReportMessage(4, 0, "Start calculating curve segments for optimized compensation curve (new algo)...");
                DGC_TOptimizedCurve fit(out.data(), in.data(), n, smoothing_, bumpLeft_, leftDerivative_,
                                        leftBumpRange_, min_, max_, zeroRange_, keep0_, keep100_);
                TakeSegments(fit, segments_);
                // leftDerivative_ is both input and output: it goes into the constructor above and
                // is replaced by the value the fit ended with, which the next calculation then
                // starts from unless it is set again.
                leftDerivative_ = fit.leftDerivative;
                fit.GetBumpPoints(bump_);
            }
        } else {
            const DGC_TDGC &ref = *reference_;
            std::vector<double> rin, rout;
            ref.MeasuredArrays(rin, rout);
            const auto rn = static_cast<int32_t>(rin.size());
            if (!optimize_) {
                ReportMessage(4, 0, "Start calculating curve segments for compensation curve (old algo)...");
                DGC_TCurve comp(out.data(), in.data(), n, smoothing_);
                std::unique_ptr<DGC_TCurve> refFit;
                if (!ref.optimize_) {
                    ReportMessage(4, 0, "Start calculating curve segments for the reference curve (old algo)...");
                    // The arguments are exchanged compared with comp: the reference runs from
                    // nominal to measured, so its output is the input that comp expects.
                    refFit = std::make_unique<DGC_TCurve>(rin.data(), rout.data(), rn, ref.smoothing_);
                } else {
                    ReportMessage(4, 0,
                                  "Start calculating curve segments for the reference curve (old algo),"
                                  "\t\t\t\t\t\t\t\t\tusing extended points of new algo...");
                    // An optimised reference is fitted from measured to nominal first.
                    // SwappedResample then turns its resampled points round, so that both branches
                    // leave a refFit with the same direction for Compose.
                    DGC_TOptimizedCurve opt(rout.data(), rin.data(), rn, ref.smoothing_);
                    refFit = SwappedResample(opt);
                }
                ReportMessage(4, 0, "Combine reference and compensation curve (old algo)... ");
                // Compose returns a new object that the caller owns; the unique_ptr releases it
                // even if ApplyLimits or TakeSegments throws.
                std::unique_ptr<DGC_TCurve> combined(comp.Compose(*refFit));
                combined->ApplyLimits(min_, max_, zeroRange_, keep0_, keep100_);
                TakeSegments(*combined, segments_);
            } else {
                ReportMessage(4, 0, "Start calculating curve segments for optimzed compensation curve (new algo)...");
                DGC_TOptimizedCurve comp(out.data(), in.data(), n, smoothing_);
                std::unique_ptr<DGC_TOptimizedCurve> combined;
                if (!ref.optimize_) {
                    ReportMessage(4, 0, "Start calculating curve segments for the reference curve (old algo)...");
                    DGC_TCurve refFit(rin.data(), rout.data(), rn, ref.smoothing_);
                    ReportMessage(4, 0, "Combine reference (old algo) and optimized compensation curve (new algo)...");
                    // Through the plain-curve form: the composition of the fit's points.
                    combined = std::make_unique<DGC_TOptimizedCurve>(static_cast<DGC_TCurve &>(comp), refFit, bumpLeft_,
                                                                     leftDerivative_, leftBumpRange_, min_, max_,
                                                                     zeroRange_, keep0_, keep100_);
                } else {
                    ReportMessage(4, 0,
                                  "Start calculating curve segments for the optimized reference curve (new algo)...");
                    // Here the reference runs from measured to nominal, opposite to the plain
                    // reference in the branch above. The casts decide which constructor is chosen,
                    // so direction and cast have to be changed together, if at all.
                    DGC_TOptimizedCurve refFit(rout.data(), rin.data(), rn, ref.smoothing_);
                    ReportMessage(4, 0,
                                  "Combine optimized reference (new algo) and optimized compensation curve (new "
                                  "algo)...");
                    combined = std::make_unique<DGC_TOptimizedCurve>(comp, static_cast<DGC_TCurve &>(refFit), bumpLeft_,
                                                                     leftDerivative_, leftBumpRange_, min_, max_,
                                                                     zeroRange_, keep0_, keep100_);
                }
                TakeSegments(*combined, segments_);
                leftDerivative_ = combined->leftDerivative;
                combined->GetBumpPoints(bump_);
            }
        }
    } catch (const DGC_ESegmentSlope &) {
        // An exception can arrive after some segments were already stored; a partial list would
        // pass for a complete curve.
        segments_.clear();
        return -1;
    } catch (const std::bad_alloc &) {
        segments_.clear();
        return -1;
    }
    return 0;
}

// Fits nominal to measured from this curve's own pairs; the reference and the limits play no part.
// An empty result counts as failure, so a return of 0 guarantees at least one segment.
int32_t DGC_TDGC::ComputeDotGainSegments()
{
    dotGainSegments_.clear();
    if (TooManyPairs(pairs_.size()))
        return -1;
    std::vector<double> in, out;
    MeasuredArrays(in, out);
    const auto n = static_cast<int32_t>(in.size());
    try {
        if (!optimize_) {
            ReportMessage(4, 0, "Start calculating curve segments for the DOT GAIN curve (old algo)...");
            DGC_TCurve fit(in.data(), out.data(), n, smoothing_);
            TakeSegments(fit, dotGainSegments_);
        } else {
            ReportMessage(4, 0, "Start calculating curve segments for the optimized DOT GAIN curve (new algo)...");
            // The optimised curve is fitted in the compensation direction and then turned round
            // through its resampled points, not fitted directly from nominal to measured.
            DGC_TOptimizedCurve first(out.data(), in.data(), n, smoothing_);
            std::unique_ptr<DGC_TOptimizedCurve> second = SwappedOptimizedResample(first);
            TakeSegments(*second, dotGainSegments_);
        }
    } catch (const DGC_ESegmentSlope &) {
        dotGainSegments_.clear();
        return -1;
    } catch (const std::bad_alloc &) {
        dotGainSegments_.clear();
        return -1;
    }
    return dotGainSegments_.empty() ? -1 : 0;
}

// Rebuilds everything derived from the pairs, in order of dependency: compensation segments,
// compensation table, dot gain segments, dot gain fit, dot gain table. The table step calls
// GetCompensationValue, which calls back into this method when segments_ is empty; the check for
// an empty list before it is what keeps that from recursing.
int32_t DGC_TDGC::Recalculate()
{
    auto fail = [](const char *what, const char *update) {
        ReportMessage(0, 2, what);
        ReportMessage(0, 2, update);
        return -1;
    };
    // A missing reference leaves the list empty, so the second condition catches it whatever the
    // sign of kRefMissing.
    if (ComputeCompensationSegments() < 0 || segments_.empty())
        return fail("Calculation of the compensation spline curves failed", "Update of dgc curve failed");
    // Segments exist at this point, so a missing-reference status can only stem from an earlier
    // attempt.
    if (status == kRefMissing)
        status = 0;
    // A fixed table takes the place of the computed one, but the segments above are still needed
    // for single values and for GetTone.
    if (fixedTable_.empty() && ComputeCompensationTable() < 0)
        return fail("Calculation of the compensation values failed", "Update of dgc curve failed");
    if (dotGainTableSize_ == 0) {
        // The dot gain is left out, but what it held belongs to the old data: it is computed
        // again when asked.
        dotGainSegments_.clear();
        dotGainTable_.clear();
        dotGainFit_.reset();
        return 0;
    }
    if (ComputeDotGainSegments() < 0)
        return fail("Calculation of the dot gain spline curves failed", "Update of the dot gain curve failed");
    try {
        // Has to be replaced before the table is filled: with optimize_ set, GetDotGainValue reads
        // an existing dotGainFit_ as it is and would return values of the old data.
        dotGainFit_ = MakeDotGainFit();
    } catch (const std::exception &) {
        dotGainFit_.reset();
        return fail("Calculation of the dot gain values failed", "Update of the dot gain curve failed");
    }
    if (ComputeDotGainTable() < 0)
        return fail("Calculation of the dot gain values failed", "Update of the dot gain curve failed");
    return 0;
}

// Computes the curve on first use. After a return of 0 segments_ is not empty, which GetTone
// relies on when it calls back().
int32_t DGC_TDGC::EnsureSegments()
{
    if (segments_.empty()) {
        if (Recalculate() < 0)
            return -1;
        if (segments_.empty()) {
            status = -21;
            return -1;
        }
    }
    return 0;
}

// ---- evaluation -----------------------------------------------------------------------

double DGC_TDGC::GetCompensationValue(double x, const CCurve_TContext *)
{
    status = 0;
    if (EnsureSegments() < 0)
        return -1.0;
    // Tested before the search, so with keep100_ set a tone above 100 also gives 100 instead of
    // the -20 status below.
    if (x >= 100.0 && keep100_ > 0)
        return 100.0;
    // Takes the first segment whose end reaches x, so the list has to be in ascending order. A
    // tone exactly on a joint belongs to the left segment.
    for (const Segment &s : segments_) {
        if (s.xe >= x)
            return SegmentValue(s, x);
    }
    // x lies beyond the end of the last segment. As -1.0 could also be a curve value, status
    // carries the error.
    status = -20;
    return -1.0;
}

double DGC_TDGC::Compensation(double tone) { return GetCompensationValue(tone, nullptr); }

// The inverse of GetCompensationValue: finds the tone at which the curve reaches y. The search
// expects a rising curve, since it stops at the first segment whose end value is at least y.
double DGC_TDGC::GetTone(double y, const CCurve_TContext *)
{
    status = 0;
    if (EnsureSegments() < 0)
        return -1.0;
    // At or below the minimum many tones can share one value; the answer is the end of the zero
    // range.
    if (min_ >= y)
        return zeroRange_;
    if (y >= max_)
        return 100.0;
    for (const Segment &s : segments_) {
        if (s.xb >= 100.0)
            return keep100_ > 0 ? 100.0 : max_;
        if (Poly(s, s.xe) >= y) {
            // Starts at the segment's left end, so a defined tone is returned should the root
            // search not write one.
            double t = s.xb;
            DGC_FindCubicRoot(s.a, s.b, s.c, s.d, s.xb, s.xe, y, 0.0001, &t);
            return t;
        }
    }
    // y is below max_ but above the end value of every segment, so the end of the curve is the
    // nearest tone.
    return segments_.back().xe;
}

// Two separate sources: with optimize_ the value comes from the inverse of dotGainFit_, otherwise
// from dotGainSegments_. Each is built on first use. The optimised path leaves status untouched
// and shows a failure by -1.0 alone.
double DGC_TDGC::GetDotGainValue(double x, const CCurve_TContext *)
{
    if (optimize_) {
        if (!dotGainFit_) {
            try {
                dotGainFit_ = MakeDotGainFit();
            } catch (const std::exception &) {
                dotGainFit_.reset();
                return -1.0;
            }
        }
        // The fit works in fractions while callers use percent: a tone of 50 is asked as 0.5, and
        // an answer of 0.65 becomes 65.
        const double v = dotGainFit_->GetInverse(x / 100.0) * 100.0;
        // Only clear overshoot is cut: -0.5 becomes 0, but -0.00005 is returned as it is, so
        // results may lie up to 0.0001 outside 0 to 100.
        if (v < -0.0001)
            return 0.0;
        if (v > 100.0001)
            return 100.0;
        return v;
    }
    status = 0;
    if (dotGainSegments_.empty()) {
        if (ComputeDotGainSegments() < 0)
            return -1.0;
        if (dotGainSegments_.empty()) {
            status = -21;
            return -1.0;
        }
    }
    for (const Segment &s : dotGainSegments_) {
        if (s.xe >= x)
            return SegmentValue(s, x);
    }
    status = -20;
    return -1.0;
}

// Returns a linked list of malloc'ed nodes in curve order. The caller owns it and releases it with
// CCurve_FreeSegmentList; null means that there is no curve or no memory.
void *DGC_TDGC::GetCurveSegments(double range, const CCurve_TContext *)
{
    if (segments_.empty() && (Recalculate() < 0 || segments_.empty()))
        return nullptr;
    // Scaled to the range 0..R: out' = s*out(x'/s) with s = R/100. A range of 0 or below
    // (callers that pass no parameter) gives the percent segments unchanged.
    const double R = range;
    const bool scale = R > 0.0 && std::fabs(R - 100.0) > 0.001;
    const double s = R / 100.0;
    // tail points at the link to be written next, first head and then the next field of the last
    // node. Each node is stored with a null next, so the list is properly ended at any moment and
    // can be freed halfway.
    CCurve_TSegment *head = nullptr, **tail = &head;
    for (const Segment &g : segments_) {
        auto *e = static_cast<CCurve_TSegment *>(std::malloc(sizeof(CCurve_TSegment)));
        if (!e) {
            CCurve_FreeSegmentList(head);
            return nullptr;
        }
        // Putting x'/s into the cubic and multiplying by s divides a by s squared and b by s,
        // leaves c and multiplies d by s. With R = 200, s is 2: a segment from 0 to 50 becomes 0
        // to 100 with a/4, b/2, c and 2d.
        if (scale)
            *e = {nullptr, g.xb * s, g.xe * s, g.a / (s * s), g.b / s, g.c, g.d * s};
        else
            *e = {nullptr, g.xb, g.xe, g.a, g.b, g.c, g.d};
        *tail = e;
        tail = &e->next;
    }
    return head;
}

// ---- tables ---------------------------------------------------------------------------

int32_t DGC_TDGC::ComputeCompensationTable()
{
    if (!fixedTable_.empty())
        return 0;
    // The spacing below divides by size - 1, so a table needs at least both end points.
    if (compTableSize_ < 2)
        return -1;
    try {
        compTable_.assign(static_cast<size_t>(compTableSize_), 0.0);
    } catch (const std::bad_alloc &) {
        ReportMessage(0, 2, "Memory allocation failed");
        return -1;
    }
    // The entries are spread evenly with both ends included: a size of 5 gives the tones 0, 25,
    // 50, 75 and 100.
    for (int32_t i = 0; i < compTableSize_; ++i) {
        const double v = GetCompensationValue(i * 100.0 / (compTableSize_ - 1), nullptr);
        // The value alone does not prove an error; a negative status, such as -20 for a tone past
        // the last segment, has to come with it. The table is then emptied so that its size no
        // longer matches and GetCompensationTable computes it again.
        if (v == -1.0 && status < 0) {
            compTable_.clear();
            return -1;
        }
        compTable_[static_cast<size_t>(i)] = v;
    }
    return 0;
}

int32_t DGC_TDGC::ComputeDotGainTable()
{
    // A size of 0 means that no dot gain table is wanted and counts as success; 1 or a negative
    // size is an error.
    if (dotGainTableSize_ < 2)
        return dotGainTableSize_ == 0 ? 0 : -1;
    try {
        dotGainTable_.assign(static_cast<size_t>(dotGainTableSize_), 0.0);
    } catch (const std::bad_alloc &) {
        ReportMessage(0, 2, "Memory allocation failed");
        return -1;
    }
    for (int32_t i = 0; i < dotGainTableSize_; ++i)
        dotGainTable_[static_cast<size_t>(i)] = GetDotGainValue(i * 100.0 / (dotGainTableSize_ - 1), nullptr);
    return 0;
}

// With a fixed table any size is accepted and ignored. Otherwise the table is recomputed even if
// the size stays the same.
int32_t DGC_TDGC::SetCompensationTableSize(int32_t n)
{
    if (!fixedTable_.empty())
        return 0;
    if (n < 2 || n > kMaxImportedPairs * 1024)
        return -1;
    if (n != compTableSize_)
        compTable_.clear();
    compTableSize_ = n;
    return ComputeCompensationTable();
}

// Unlike the compensation table, this one may have size 0, which clears it and makes Recalculate
// leave out the dot gain.
int32_t DGC_TDGC::SetDotGainTableSize(int32_t n)
{
    if (n < 0 || n == 1 || n > kMaxImportedPairs * 1024)
        return -1;
    if (n != dotGainTableSize_)
        dotGainTable_.clear();
    dotGainTableSize_ = n;
    return ComputeDotGainTable();
}

int32_t DGC_TDGC::GetCompensationTable(int32_t n, double *values, const CCurve_TContext *)
{
    if (n < 1 || !values)
        return -1;
    if (!fixedTable_.empty()) {
        const auto m = static_cast<int32_t>(fixedTable_.size());
        if (n == m) {
            std::copy(fixedTable_.begin(), fixedTable_.end(), values);
            return 0;
        }
        // Resampled without changing the stored values: entry i at p = i*m/n.
        for (int32_t i = 0; i < n; ++i) {
            // With 4 stored and 8 wanted entries, i = 3 gives p = 1.5, halfway between entries 1
            // and 2; i = 7 gives 3.5, past the last index 3, and takes the last entry. The cast to
            // double comes first so that i * m cannot overflow. The branch for p >= m - 1 keeps k
            // + 1 inside the table.
            const double p = static_cast<double>(i) * m / n;
            if (p <= 0.0) {
                values[i] = fixedTable_.front();
            } else if (p >= m - 1) {
                values[i] = fixedTable_.back();
            } else {
                const auto k = static_cast<size_t>(p);
                const double f = p - static_cast<double>(k);
                values[i] = fixedTable_[k] + f * (fixedTable_[k + 1] - fixedTable_[k]);
            }
        }
        return 0;
    }
    // A single entry can only be served from a fixed table; a computed one needs two.
    if (n < 2)
        return -1;
    // A request for another size changes compTableSize_ for good, so later recalculations use it
    // too. A repeated request for the same size is served from the cached table.
    if (n != compTableSize_ || compTable_.size() != static_cast<size_t>(n)) {
        compTable_.clear();
        compTableSize_ = n;
        if (ComputeCompensationTable() < 0)
            return -1;
    }
    std::copy(compTable_.begin(), compTable_.end(), values);
    return 0;
}

int32_t DGC_TDGC::GetCompensationValues(int32_t count, const double *tones, double *values, const CCurve_TContext *)
{
    if (count < 1 || !tones || !values)
        return -1;
    // A tone that cannot be evaluated gets -1.0 in its place and the loop goes on.
    // GetCompensationValue resets status each time, so afterwards it speaks for the last tone
    // only.
    for (int32_t i = 0; i < count; ++i)
        values[i] = GetCompensationValue(tones[i], nullptr);
    return 0;
}

int32_t DGC_TDGC::GetDotGainTable(int32_t n, double *values, const CCurve_TContext *)
{
    if (n < 2 || !values)
        return -1;
    if (n != dotGainTableSize_)
        dotGainTable_.clear();
    // Asking for a table also switches the dot gain on: with a size other than 0, Recalculate
    // keeps its segments, fit and table up to date from now on.
    dotGainTableSize_ = n;
    if (dotGainTable_.size() != static_cast<size_t>(n) && ComputeDotGainTable() < 0)
        return -1;
    std::copy(dotGainTable_.begin(), dotGainTable_.end(), values);
    return 0;
}

int32_t DGC_TDGC::GetDotGainValues(int32_t count, const double *tones, double *values, const CCurve_TContext *)
{
    if (count < 1 || !tones || !values)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        values[i] = GetDotGainValue(tones[i], nullptr);
    return 0;
}

} // namespace CCurve
