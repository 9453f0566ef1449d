// Ink relinearisation of process refinements: single-ink ramps measured on the press become one
// curve per ink (101 corrected percentages) that makes the ramps behave as the refined process
// expects, or, for relinearisation-only refinements, evenly spaced and limited. The curves are
// fitted as dot-gain compensation curves of the tone-curve library.
#include "tprocrefinement.h"

#include "ccurve_dgc.h"
#include "tcgats.h"
#include "tcms_proc.h"
#include "tcolorimetry.h"
#include "tidb_inkset.h"
#include "tproc.h"
#include "tprocfiledata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Step u of a ramp stands for u * kStep percent, so the last step falls on 100. With 51 steps the
// spacing would be 2 %.
constexpr double kStep = 100.0 / (TProcRefinement::kRampSteps - 1);
// Reaching this bound is not an error: the spacing loop then ends with the positions of its last
// round.
constexpr int32_t kMaxSpacingRounds = 100;
constexpr double kPi = 3.14159265358979323846;

// Plain Euclidean distance in Lab. The ramp geometry is built on it, whereas Difference() follows
// the difference formula chosen for the refinement.
double de76(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The value as the resource files store it (three decimals).
double resource_number(double v)
{
    // Rounding goes through text so that the number in memory equals the one read back from a
    // file: 33.33349 becomes 33.333.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return std::strtod(text, nullptr);
}

// Hue comes out in degrees from -180 to 180, so whoever subtracts two hues has to wrap the result.
void lch(const double *lab, double *l, double *c, double *h)
{
    *l = lab[0];
    *c = std::hypot(lab[1], lab[2]);
    *h = std::atan2(lab[2], lab[1]) * 180.0 / kPi;
}

// Fits a dot-gain compensation curve through (measured, nominal) and reads its table at
// 0, 1, ... 100 %. 0, or -1 when the curve cannot be made.
int32_t fit_curve(const std::vector<double> &measured, const std::vector<double> &nominal, bool keep0, bool keep100,
                  std::vector<double> &table, CCurve::DGC_TDGC **keep = nullptr)
{
    auto curve = std::make_unique<CCurve::DGC_TDGC>(nullptr);
    if (curve->status < 0 || curve->SetKeep0(keep0 ? 1 : 0) < 0 || curve->SetKeep100(keep100 ? 1 : 0) < 0)
        return -1;
    // The library call takes nominal before measured, the reverse of this helper's own parameters.
    // Swapping them would turn the direction of the curve round.
    if (curve->AddMeasuredValues(int32_t(measured.size()), nominal.data(), measured.data(), false) != 0)
        return -1;
    table.assign(101, 0.0);
    if (curve->GetCompensationTable(101, table.data(), nullptr) != 0)
        return -1;
    // One non-finite entry rejects the whole table, which keeps NaN out of the linearisation.
    for (double v : table)
        if (!std::isfinite(v))
            return -1;
    // The curve is handed out on success alone and then belongs to the caller. On failure *keep
    // stays untouched, so the caller has to preset it to null.
    if (keep)
        *keep = curve.release();
    return 0;
}

} // namespace

// ---------------------------------------------------------------- helpers

int32_t TProcRefinement::AbsoluteDevToLab(const double *values, double *lab, const TIlluminant *illuminant)
{
    // Without a process the refinement's own model answers, and the illuminant has no effect on
    // that path. Device values run from 1 for no ink down to 0 for full ink, as the callers below
    // build them.
    if (!proc_)
        return ModelDevToLab(values, lab);
    return TCMS_ProcDevToLab(proc_, 0, values, lab, illuminant, 1, nullptr) == 0 ? 0 : -1;
}

std::string TProcRefinement::RelinName(const char *name) { return std::string(name ? name : "") + "_relin"; }

double TProcRefinement::Difference(const double *a, const double *b) const
{
    // A negative squared difference counts as not computed, and formula 0 is used in its place
    // before the root is taken.
    const double d = DeltaESquared(a, b, differenceFunction_);
    return std::sqrt(d >= 0 ? d : DeltaESquared(a, b, 0));
}

// Relies on the chart being sorted ink by ink with equally many steps. With 4 inks and 204 samples
// a ramp has 51 steps, and step 10 of ink 2 is sample 2 * 51 + 10 = 112.
std::vector<std::array<double, 3>> TProcRefinement::GetRamp(const TCgats *chart, int32_t ink, bool smooth) const
{
    std::vector<std::array<double, 3>> ramp;
    if (!chart || nrOfInks_ <= 0 || ink < 0 || ink >= nrOfInks_)
        return ramp;
    const int32_t count = chart->GetNrOfSamples(0) / nrOfInks_;
    for (int32_t k = 0; k < count; ++k) {
        std::array<double, 3> lab{};
        // One unreadable patch empties the whole result, so callers detect failure by the ramp's
        // size and don't get a shortened ramp.
        if (chart->GetLab(0, ink * count + k, lab.data()) != 0)
            return {};
        ramp.push_back(lab);
    }
    // Lab channels are smoothed independently, each as its own list of values along the ramp.
    if (smooth && ramp.size() > 2) {
        for (int32_t c = 0; c < 3; ++c) {
            std::vector<double> values;
            for (const auto &lab : ramp)
                values.push_back(lab[size_t(c)]);
            SmoothValues(values);
            for (size_t k = 0; k < ramp.size(); ++k)
                ramp[k][size_t(c)] = values[k];
        }
    }
    return ramp;
}

// Weights each inner value 1/2 and its two neighbours 1/4. The end points, paper and solid, keep
// their values: 0, 8, 4 becomes 0, 5, 4.
void TProcRefinement::SmoothValues(std::vector<double> &values)
{
    if (values.size() < 3)
        return;
    // The neighbours must be read from an unsmoothed copy. Working in place would carry each
    // smoothed value into the next one.
    const std::vector<double> before = values;
    for (size_t k = 1; k + 1 < values.size(); ++k)
        values[k] = 0.5 * before[k] + 0.25 * before[k - 1] + 0.25 * before[k + 1];
}

// Expects nominal in ascending order. Positions outside it return the first or last colour and are
// not extrapolated; x = 3 between nominal 2 and 4 gives the colour halfway.
std::array<double, 3> TProcRefinement::InterpolateRampLab(const std::vector<double> &nominal,
                                                          const std::vector<std::array<double, 3>> &ramp, double x)
{
    const size_t n = std::min(nominal.size(), ramp.size());
    if (n == 0)
        return {0, 0, 0};
    if (x <= nominal[0])
        return ramp[0];
    for (size_t k = 1; k < n; ++k)
        if (x <= nominal[k]) {
            const double span = nominal[k] - nominal[k - 1];
            const double t = span > 0 ? (x - nominal[k - 1]) / span : 1.0;
            std::array<double, 3> lab{};
            for (size_t c = 0; c < 3; ++c)
                lab[c] = ramp[k - 1][c] + t * (ramp[k][c] - ramp[k - 1][c]);
            return lab;
        }
    return ramp[n - 1];
}

// Searches from start to the end of the ramp and ignores earlier steps, which lets a caller keep
// its matches in ascending order. A start at or beyond the last step returns the last step, and on
// equal distances the earlier step wins.
int32_t TProcRefinement::NearestRampStep(const double *lab, const std::vector<std::array<double, 3>> &ramp,
                                         int32_t start)
{
    const int32_t n = int32_t(ramp.size());
    if (n == 0)
        return 0;
    if (start >= n - 1)
        return n - 1;
    start = std::max(start, 0);
    int32_t best = start;
    double least = -1;
    for (int32_t k = start; k < n; ++k) {
        const double d = de76(lab, ramp[size_t(k)].data());
        if (least < 0 || d * d < least) {
            least = d * d;
            best = k;
        }
    }
    return best;
}

// Gives the position of r's projection on the line from q to p: 0 at q, 1 at p, clamped in
// between. With q = (0,0,0), p = (10,0,0) and r = (4,3,0) the result is 0.4.
double TProcRefinement::ProjectOnSegment(const double *r, const double *q, const double *p)
{
    double dot = 0, len = 0;
    for (int32_t c = 0; c < 3; ++c) {
        dot += (r[c] - q[c]) * (p[c] - q[c]);
        len += (p[c] - q[c]) * (p[c] - q[c]);
    }
    // Coinciding end points have no direction, and dividing by their zero length must be avoided.
    if (len <= 0)
        return 0.0;
    return std::clamp(dot / len, 0.0, 1.0);
}

// Stores for each ink the distance of its steps from step 0, scaled so that the farthest step is
// 100. Distances 0, 30, 60 become 0, 50, 100; the farthest step need not be the last one.
void TProcRefinement::ComputeDistanceRamps(const TCgats *chart)
{
    distanceRamps_.clear();
    for (int32_t i = 0; i < nrOfInks_; ++i) {
        const std::vector<std::array<double, 3>> ramp = GetRamp(chart, i, false);
        std::vector<double> d;
        double largest = 0;
        for (const auto &lab : ramp) {
            d.push_back(de76(ramp[0].data(), lab.data()));
            largest = std::max(largest, d.back());
        }
        // A ramp that never leaves the paper colour has no scale and becomes all zeros.
        for (double &v : d)
            v = largest > 0 ? v * 100.0 / largest : 0.0;
        distanceRamps_.push_back(std::move(d));
    }
}

// ---------------------------------------------------------------- averaging

std::unique_ptr<TCgats> TProcRefinement::AverageChart(const TCgats *chart) const
{
    // The result is a chart in the order GetRamp() expects: ink after ink, kRampSteps patches per
    // ink, one mean Lab value per patch. The source chart may hold its patches in any order and
    // repeat them.
    if (!chart || chart->GetError() != 0 || nrOfInks_ <= 0 || !chart->HasLab(0) || !chart->HasDeviceValues(0))
        return nullptr;
    const int32_t n = chart->GetNrOfSamples(0);
    const int32_t channels = chart->GetNrOfChannels(0);
    if (n <= 0 || channels < nrOfInks_)
        return nullptr;
    const size_t steps = size_t(kRampSteps);
    // Indexed by ink, then by step; the innermost list collects the readings that will be
    // averaged.
    std::vector<std::vector<std::vector<std::array<double, 3>>>> lists(
        static_cast<size_t>(nrOfInks_), std::vector<std::vector<std::array<double, 3>>>(steps));
    std::vector<double> values(static_cast<size_t>(channels));
    for (int32_t s = 0; s < n; ++s) {
        std::array<double, 3> lab{};
        if (chart->GetDeviceValues(0, s, values.data()) != 0 || chart->GetLab(0, s, lab.data()) != 0)
            return nullptr;
        // A patch with a value that is not a number cannot be placed: the chart is refused
        // rather than averaged into the paper.
        for (double v : values)
            if (!std::isfinite(v))
                return nullptr;
        for (double v : lab)
            if (!std::isfinite(v))
                return nullptr;
        int32_t ink = -1, step = -1;
        for (int32_t i = 0; i < nrOfInks_ && ink < 0; ++i)
            if (values[size_t(i)] != 0.0) {
                ink = i;
                // A value belongs to the step less than half a spacing away. With a spacing of 2,
                // a patch at 37.3 % goes to step 19, which stands for 38 %.
                for (int32_t u = 0; u < kRampSteps; ++u)
                    if (std::fabs(u * kStep - values[size_t(i)]) < kStep / 2) {
                        step = u;
                        break;
                    }
            }
        if (ink >= 0 && step >= 0) {
            lists[size_t(ink)][size_t(step)].push_back(lab);
        } else {
            // A patch without ink is filed as step 0 of each ink, so a single paper patch is
            // enough to start every ramp.
            for (auto &inkLists : lists)
                inkLists[0].push_back(lab);
        }
    }
    std::vector<std::vector<double>> device, labs;
    for (int32_t i = 0; i < nrOfInks_; ++i)
        for (int32_t u = 0; u < kRampSteps; ++u) {
            const auto &list = lists[size_t(i)][size_t(u)];
            // A step without a reading makes the chart unusable, since later code addresses steps
            // by position and cannot skip a gap.
            if (list.empty())
                return nullptr;
            std::vector<double> mean(3, 0.0);
            for (const auto &lab : list)
                for (size_t c = 0; c < 3; ++c)
                    mean[c] += lab[c] / double(list.size());
            std::vector<double> d(static_cast<size_t>(nrOfInks_), 0.0);
            // Chart device values are ink percentages, 0 for none and 100 for solid, unlike the 1
            // to 0 scale passed to AbsoluteDevToLab().
            d[size_t(i)] = u * kStep;
            device.push_back(std::move(d));
            labs.push_back(std::move(mean));
        }
    // The chart builder takes row pointers into device and labs, so both must stay alive and
    // unchanged until the call returns.
    std::vector<const double *> d, l;
    for (size_t k = 0; k < device.size(); ++k) {
        d.push_back(device[k].data());
        l.push_back(labs[k].data());
    }
    auto averaged = std::make_unique<TCgats>();
    averaged->BuildNumberedChart(100, 0, int(device.size()), nrOfInks_, d.data(), l.data(), nullptr, nullptr, 0,
                                 nullptr, 0, 0, 0);
    if (averaged->GetError() != 0)
        return nullptr;
    return averaged;
}

// ---------------------------------------------------------------- curves

TProcRefinement::RelinState TProcRefinement::TakeRelinState()
{
    // The members are copied, not moved, and remain usable while a new result is computed. The
    // measurement needs a deep copy because a unique_ptr owns it; a missing one stays null.
    RelinState state;
    state.linearisation = linearisation_;
    state.distanceRamps = distanceRamps_;
    if (relinMeasurement_)
        state.measurement = std::make_unique<TCgats>(*relinMeasurement_);
    return state;
}

void TProcRefinement::RestoreRelinState(RelinState &state)
{
    // Moves the snapshot back, which uses it up: a state can be restored once.
    linearisation_ = std::move(state.linearisation);
    distanceRamps_ = std::move(state.distanceRamps);
    relinMeasurement_ = std::move(state.measurement);
}

int32_t TProcRefinement::ComputeLinearisation(const TCgats *averaged, const std::vector<double> &limits, int32_t mode)
{
    // The sample count must divide evenly among the inks with at least two steps each, because
    // ramps are addressed as ink * count + step.
    if (!averaged || averaged->GetError() != 0 || !averaged->HasLab(0) || nrOfInks_ <= 0)
        return -1;
    const int32_t samples = averaged->GetNrOfSamples(0);
    if (samples <= 0 || samples % nrOfInks_ != 0 || samples / nrOfInks_ < 2)
        return -1;
    const int32_t s = samples / nrOfInks_;
    // Everything is computed on the side and only taken over when it all succeeded.
    RelinState saved = TakeRelinState();
    // The refinement keeps its own copy of the averaged chart, which CheckInkSet() later compares
    // with the process.
    relinMeasurement_ = std::make_unique<TCgats>(*averaged);
    linearisation_.assign(size_t(nrOfInks_), std::vector<double>(101));
    // Start from the identity, in which entry k holds k percent.
    for (auto &list : linearisation_)
        for (size_t k = 0; k < list.size(); ++k)
            list[k] = double(k);
    int32_t rc = 0;
    if (relinOnly_) {
        // Limits given here become the refinement's own.
        if (!limits.empty())
            inkLimits_ = limits;
        // With no limits passed in, the limits already stored stay in force.
        const std::vector<double> &l = inkLimits_;
        // Mode 0 leaves the spacing alone and just scales the identity. A limit is the amount
        // taken off 100 %: with 20, entry 50 becomes 40 and entry 100 becomes 80. Inks without a
        // limit keep the identity.
        if (mode == 0) {
            for (size_t j = 0; j < linearisation_.size() && j < l.size(); ++j)
                for (double &v : linearisation_[j])
                    v *= (100.0 - l[j]) / 100.0;
        } else {
            rc = EqualSpacingLinearisation(averaged, l);
        }
    } else {
        rc = LinearisationFromProcess(averaged);
    }
    // A failure may come after some inks have already been replaced, so the snapshot puts curves,
    // distance ramps and measurement back together.
    if (rc != 0) {
        RestoreRelinState(saved);
        return -1;
    }
    for (auto &list : linearisation_)
        for (size_t k = 0; k < list.size() && k < size_t(s); ++k)
            list[k] = resource_number(list[k]);
    return 0;
}

// Collects the percentages at which the process data holds this ink alone, ascending and with 0 in
// front. An empty result means that there is no process data or no such patch, and
// LinearisationFromProcess() then gives up.
std::vector<double> TProcRefinement::ProcessRampPercentages(int32_t ink)
{
    std::vector<double> out;
    TProcFileData *data = proc_ ? proc_->GetFileData(0) : nullptr;
    if (!data)
        return out;
    std::vector<double> found;
    const int32_t patches = data->GetNrOfPatches(false);
    for (int32_t p = 0; p < patches; ++p) {
        int32_t count = 0;
        const double *d = data->GetPatchDeviceValues(p, &count);
        if (!d || ink >= count)
            continue;
        bool alone = true;
        // Any other channel below 1.0 carries ink, which makes the patch an overprint.
        for (int32_t i = 0; i < count && alone; ++i)
            if (i != ink && d[i] < 1.0)
                alone = false;
        const double percent = (1.0 - d[ink]) * 100.0;
        // The negated comparison also discards NaN. Paper, at 0 %, is left out here and added once
        // at the end.
        if (!alone || !(percent > 0.0) || percent > 100.0)
            continue;
        // Repeated patches may differ by floating-point noise, hence the tolerance in place of an
        // exact comparison.
        if (std::none_of(found.begin(), found.end(), [&](double v) { return std::fabs(v - percent) < 1e-9; }))
            found.push_back(percent);
    }
    if (found.size() + 1 < 2)
        return out;
    // Ascending order matters because the matching in LinearisationFromProcess() walks up the
    // measured ramp and does not turn back.
    std::sort(found.begin(), found.end());
    out.push_back(0.0);
    out.insert(out.end(), found.begin(), found.end());
    return out;
}

// For each ink, u receives the process percentage that each measured step looks like. The curve is
// then fitted through u against evenly spaced nominal values.
int32_t TProcRefinement::LinearisationFromProcess(const TCgats *chart)
{
    ComputeDistanceRamps(chart);
    for (int32_t i = 0; i < nrOfInks_; ++i) {
        const std::vector<std::array<double, 3>> R = GetRamp(chart, i, false);
        const std::vector<double> P = ProcessRampPercentages(i);
        const int32_t n = int32_t(R.size());
        if (n < 2 || P.size() < 2)
            return -1;
        // Every process percentage is matched to the measured step that looks most like it.
        std::vector<double> u(static_cast<size_t>(n), 0.0);
        std::vector<bool> matched(static_cast<size_t>(n), false);
        // Step 0 is fixed at 0 %, so the backward search below finds a match for every later step.
        matched[0] = true;
        int32_t h = 0;
        for (size_t k = 1; k < P.size(); ++k) {
            std::vector<double> device(static_cast<size_t>(nrOfInks_), 1.0);
            // A process percentage of 40 is passed as 0.6, with the other inks at 1.0 for none.
            device[size_t(i)] = 1.0 - P[k] / 100.0;
            double lab[3];
            if (AbsoluteDevToLab(device.data(), lab, nullptr) != 0)
                return -1;
            // Starting after the previous match keeps u ascending. Once the last step has been
            // matched, further percentages land on it too and the highest one stays.
            h = NearestRampStep(lab, R, h + 1);
            u[size_t(h)] = P[k];
            matched[size_t(h)] = true;
        }
        // Steps between matches take the percentage of their projection between the matches.
        for (int32_t k = 1; k < n; ++k) {
            if (matched[size_t(k)])
                continue;
            // E is the nearest match before step k and D the nearest after it. Past the last match
            // D stays 0, so the projection runs between paper and E; a step lying beyond E is
            // clamped to t = 1 and takes E's percentage.
            int32_t E = 0, D = 0;
            for (int32_t j = k - 1; j >= 0; --j)
                if (matched[size_t(j)]) {
                    E = j;
                    break;
                }
            bool after = false;
            for (int32_t j = k + 1; j < n; ++j)
                if (matched[size_t(j)]) {
                    D = j;
                    after = true;
                    break;
                }
            const double F = u[size_t(E)], G = after ? u[size_t(D)] : 0.0;
            // The segment runs from D to E, so t = 1 means the step looks like E. Between matches
            // of 20 % and 40 %, t = 0.25 gives 0.75 * 40 + 0.25 * 20 = 35 %.
            const double t = ProjectOnSegment(R[size_t(k)].data(), R[size_t(D)].data(), R[size_t(E)].data());
            u[size_t(k)] = (1 - t) * G + t * F;
        }
        int32_t l = 100; // no step reaches 100 %
        for (int32_t k = 0; k < n; ++k)
            if (u[size_t(k)] == 100.0) {
                l = k;
                break;
            }
        // C is the last step used for the fit: one past the first step at 100 %, but no more than
        // 50 or the end of the ramp. As n is at least 2 and u[0] is 0, C is at least 1 and can be
        // divided by.
        const int32_t C = std::min(l + 1, std::min(50, n - 1));
        std::vector<double> measured(u.begin(), u.begin() + C + 1), nominal;
        for (int32_t m = 0; m <= C; ++m)
            nominal.push_back(m * 100.0 / C);
        std::vector<double> table;
        if (fit_curve(measured, nominal, true, true, table) != 0)
            return -1;
        // The ramp reaching the process's solid early limits the ink.
        for (double &v : table)
            v *= double(C) / 50.0;
        linearisation_[size_t(i)] = std::move(table);
    }
    return 0;
}

int32_t TProcRefinement::EqualSpacingLinearisation(const TCgats *chart, const std::vector<double> &limits)
{
    ComputeDistanceRamps(chart);
    std::vector<double> nominal;
    for (int32_t k = 0; k < kRampSteps; ++k)
        nominal.push_back(k * kStep);
    for (int32_t i = 0; i < nrOfInks_; ++i) {
        // An ink without an entry in the list is treated as unlimited.
        const double limit = size_t(i) < limits.size() ? limits[size_t(i)] : 0.0;
        if (EqualSpacingForInk(nominal, GetRamp(chart, i, false), i, limit) != 0)
            return -1;
    }
    return 0;
}

// Moves the positions x until neighbouring ramp colours lie equally far apart. N holds the nominal
// percentages of the measured colours R and must match R in length, so a ramp with another number
// of steps is refused.
int32_t TProcRefinement::EqualSpacingForInk(const std::vector<double> &N, const std::vector<std::array<double, 3>> &R,
                                            int32_t ink, double limit)
{
    const size_t n = N.size();
    if (n < 2 || R.size() != n || ink < 0 || size_t(ink) >= linearisation_.size() || !std::isfinite(limit))
        return -1;
    linearisation_[size_t(ink)].assign(101, 0.0);
    std::vector<double> x = N; // positions in percent
    for (int32_t round = 0; round < kMaxSpacingRounds; ++round) {
        std::vector<std::array<double, 3>> lab(n);
        lab[0] = R[0];
        for (size_t k = 1; k < n; ++k)
            lab[k] = InterpolateRampLab(N, R, x[k]);
        // o[k] is the colour path length from paper to step k, and S ends as the full length.
        std::vector<double> o(n, 0.0);
        double f = 0, e = 0, S = 0;
        for (size_t k = 1; k < n; ++k) {
            const double len = de76(lab[k - 1].data(), lab[k].data());
            S += len;
            o[k] = S;
            // f and e are the largest and smallest colour change per percent of nominal step; when
            // they agree, the ramp is evenly spaced.
            const double slope = len * 100.0 / (N[k] - N[k - 1]);
            f = k == 1 ? slope : std::max(f, slope);
            e = k == 1 ? slope : std::min(e, slope);
        }
        // A ramp without colour change has no length to divide up, so its positions stay as they
        // are.
        if (f - e < 0.01 || S <= 0)
            break;
        std::vector<double> next = x;
        for (size_t k = 1; k + 1 < n; ++k) {
            // Step k should lie at N[k] percent of the path. With N = 0, 50, 100 and o = 0, 30,
            // 40, the middle target is 20; it falls two thirds into the first segment and moves x
            // from 50 to 33.3.
            const double T = N[k] * S / 100.0;
            size_t i = 1;
            while (i < n - 1 && o[i] < T)
                ++i;
            const double span = o[i] - o[i - 1];
            const double t = span > 0 ? (T - o[i - 1]) / span : 0.0;
            // Interpolates between the old positions, which is why the new ones are gathered in a
            // separate vector until the round is finished.
            next[k] = x[i - 1] + t * (x[i] - x[i - 1]);
        }
        // The ends are pinned to paper and solid; just the inner steps move.
        next.front() = 0.0;
        next.back() = 100.0;
        x = std::move(next);
    }
    // The curve gives, for each requested step, the position that spaces the ramp evenly.
    CCurve::DGC_TDGC *raw = nullptr;
    std::vector<double> table;
    if (fit_curve(N, x, true, false, table, &raw) != 0)
        return -1;
    // Takes over the released curve at once, so the later returns free it.
    std::unique_ptr<CCurve::DGC_TDGC> curve(raw);
    // The curve is cut where it reaches 100 - limit, and the part below is stretched over the full
    // range. For a limit of 20, table[70] = 79 and table[71] = 81 give d = 70.5; entry 100 is then
    // read at 70.5 and entry 50 at 35.25.
    if (limit > 0) {
        const double target = 100.0 - limit;
        // Stays at 100, which means no cut, when the table does not reach the target.
        double d = 100.0;
        for (size_t k = 1; k < table.size(); ++k)
            if (table[k] >= target) {
                const double span = table[k] - table[k - 1];
                d = double(k - 1) + (span > 0 ? (target - table[k - 1]) / span : 1.0);
                break;
            }
        for (size_t k = 0; k < table.size(); ++k)
            table[k] = curve->GetCompensationValue(double(k) * d / 100.0, nullptr);
    }
    for (double v : table)
        if (!std::isfinite(v))
            return -1;
    linearisation_[size_t(ink)] = std::move(table);
    return 0;
}

// ---------------------------------------------------------------- relinearisation and check

int32_t TProcRefinement::Relinearise(const TCgats *chart, const std::vector<double> &limits, int32_t mode)
{
    std::unique_ptr<TCgats> averaged = AverageChart(chart);
    if (!averaged)
        return -1;
    // ComputeLinearisation() undoes its own failures. This snapshot covers the case where it
    // succeeds but the check after it cannot be carried out.
    RelinState saved = TakeRelinState();
    if (ComputeLinearisation(averaged.get(), limits, mode) != 0)
        return -1;
    if (!relinOnly_) {
        std::vector<int32_t> statuses;
        int32_t paper = 0;
        // Only the return code counts here. Paper or ink statuses that report a deviation are
        // dropped and do not undo the new curves.
        if (CheckInkSet(statuses, &paper, 2.0, 2.0, 2.0) != 0) {
            RestoreRelinState(saved);
            return -1;
        }
    }
    return 0;
}

// Tests paper against x, solids against b and hue drift against a. An ink's status is 2 for the
// solid, 3 for hue, 1 for a changed ramp or curve and 0 otherwise; the first test to fail decides,
// and later ones are skipped. A return of -1 means that the check could not be done.
int32_t TProcRefinement::CheckInkSet(std::vector<int32_t> &statuses, int32_t *paper, double x, double a, double b)
{
    int32_t paperStatus = 0;
    statuses.clear();
    if (relinOnly_) {
        statuses.assign(size_t(std::max(nrOfInks_, 0)), 0);
        if (paper)
            *paper = 0;
        return 0;
    }
    const TCgats *measurement = relinMeasurement_.get();
    const int32_t samples = measurement ? measurement->GetNrOfSamples(0) : 0;
    if (!measurement || measurement->GetError() != 0 || !measurement->HasLab(0) || linearisation_.empty() ||
        nrOfInks_ <= 0 || samples < nrOfInks_ * 2 || samples % nrOfInks_ != 0) {
        if (paper)
            *paper = -1;
        return -1;
    }
    const int32_t count = samples / nrOfInks_;
    // Clears the statuses gathered so far, so a caller does not mistake a partial list for a
    // result.
    auto fail = [&]() {
        statuses.clear();
        if (paper)
            *paper = -1;
        return -1;
    };
    // Paper.
    double measured[3], model[3];
    std::vector<double> device(static_cast<size_t>(nrOfInks_), 1.0);
    // Sample 0 is step 0 of the first ink, which is bare paper.
    if (measurement->GetLab(0, 0, measured) != 0 || AbsoluteDevToLab(device.data(), model, illuminant_) != 0)
        return fail();
    // A negative tolerance switches the paper test off.
    if (x >= 0 && Difference(measured, model) > x)
        paperStatus = -1;
    // The measurement of the refinement this one continues, when there is one.
    std::unique_ptr<TProcRefinement> prev;
    if (!previousName_.empty()) {
        // A predecessor that cannot be loaded is no error; the ramps are then judged by their
        // curves instead.
        prev = std::make_unique<TProcRefinement>(GetLibrary(), previousName_.c_str());
        if (prev->GetStatus() != 0)
            prev.reset();
    }
    // Points into prev, which therefore has to live until the ink loop is done.
    const TCgats *before = prev ? prev->GetRelinMeasurement() : nullptr;
    // Ramps are compared step by step, which needs the same number of samples.
    if (before && before->GetNrOfSamples(0) != samples)
        before = nullptr;
    const std::vector<int32_t> types = TIDB_GetInkSetTypes(inkSet_);
    // Sized for the larger of the two counts, because the loop below reads nrOfInks_ entries
    // whatever the chart's channel count.
    std::vector<double> values(static_cast<size_t>(std::max(measurement->GetNrOfChannels(0), nrOfInks_)));
    for (int32_t i = 0; i < nrOfInks_; ++i) {
        const int32_t type = size_t(i) < types.size() ? types[size_t(i)] : -1;
        int32_t status = 0;
        // Solid: the ink alone at 100 % against the model.
        int32_t solid = 0;
        for (int32_t s = 0; s < samples; ++s) {
            if (measurement->GetDeviceValues(0, s, values.data()) != 0)
                return fail();
            bool other = false;
            for (int32_t j = 0; j < nrOfInks_; ++j)
                other = other || (j != i && values[size_t(j)] == 100.0);
            if (values[size_t(i)] == 100.0 && !other) {
                solid = s;
                break;
            }
        }
        std::fill(device.begin(), device.end(), 1.0);
        device[size_t(i)] = 0.0;
        if (measurement->GetLab(0, solid, measured) != 0 || AbsoluteDevToLab(device.data(), model, illuminant_) != 0)
            return fail();
        double lm, cm, hm, lp, cp, hp;
        lch(measured, &lm, &cm, &hm);
        lch(model, &lp, &cp, &hp);
        double f;
        // Types 3, 7 and 8 are judged by lightness and type 2 by chroma, both signed: a solid that
        // is too light or too dull counts, a darker or stronger one does not. The remaining types
        // use the combined distance, where deviations both ways count.
        if (type == 3 || type == 7 || type == 8)
            f = lm - lp;
        else if (type == 2)
            f = cp - cm;
        else
            f = std::hypot(cp - cm, lp - lm);
        if (f > b)
            status = 2;
        // Hue drift in the upper half of the ramp.
        if (status == 0) {
            double sum = 0;
            for (int32_t k = count / 2; k < count; ++k) {
                std::fill(device.begin(), device.end(), 1.0);
                device[size_t(i)] = 1.0 - k * 100.0 / (count - 1) / 100.0;
                if (measurement->GetLab(0, i * count + k, measured) != 0 ||
                    AbsoluteDevToLab(device.data(), model, illuminant_) != 0)
                    return fail();
                lch(measured, &lm, &cm, &hm);
                lch(model, &lp, &cp, &hp);
                double dh = std::fabs(hp - hm);
                // Takes the shorter way round the circle: hues of 170 and -170 differ by 340,
                // which becomes 20.
                if (dh > 180)
                    dh = 360 - dh;
                // Turns the angle into an arc length at the measured chroma, so hue noise near
                // neutral weighs little. A drift of 10 degrees at chroma 50 counts as about 8.7.
                sum += dh * 2 * kPi * cm / 360.0;
            }
            if (sum / double(count / 2) > a)
                status = 3;
        }
        // Change against the previous measurement, or a curve far from the identity.
        if (status == 0) {
            // With a usable earlier measurement the curve itself is not looked at; the ramps are
            // compared directly, by mean and by worst step.
            if (before) {
                double mean = 0, worst = 0;
                for (int32_t k = 0; k < count; ++k) {
                    double p[3];
                    if (before->GetLab(0, i * count + k, p) != 0 ||
                        measurement->GetLab(0, i * count + k, measured) != 0)
                        return fail();
                    const double d = Difference(p, measured);
                    mean += d / count;
                    worst = std::max(worst, d);
                }
                if (mean > 0.5 || worst > 3)
                    status = 1;
            } else if (size_t(i) < linearisation_.size() && linearisation_[size_t(i)].size() == 101) {
                const std::vector<double> &l = linearisation_[size_t(i)];
                double mean = 0, worst = 0;
                for (size_t k = 0; k < l.size(); ++k) {
                    const double d = std::fabs(l[k] - double(k));
                    mean += d / 101.0;
                    worst = std::max(worst, d);
                }
                // Without a predecessor, a curve counts as changed when its end is 1 % or more off
                // 100, its mean deviation reaches 1 or a single entry is off by 3.
                if (std::fabs(100.0 - l.back()) >= 1 || mean >= 1 || worst >= 3)
                    status = 1;
            }
        }
        statuses.push_back(status);
    }
    if (paper)
        *paper = paperStatus;
    return 0;
}
