// Colour refinement base: the pair list, the refined process and the per-pair refinement step
// (measure, decide, and compute the next input through the process model).
#include "tcolorrefinement.h"

#include "tcms_proc.h"
#include "tcolorimetry.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Weight of a colour difference in a correction step: small differences are corrected in full,
// large ones by half. It is 1 up to 2.5, falls linearly to 0.5 at 7.5 and stays there; 5 gives 1 -
// 2.5 * 0.5 / 5 = 0.75. A negative difference gets 0.
double weight(double x)
{
    if (x < 0)
        return 0;
    if (x <= 2.5)
        return 1;
    if (x >= 7.5)
        return 0.5;
    return 1 - (x - 2.5) * 0.5 / 5;
}

} // namespace

TColorRefinement::TColorRefinement(TLibraryRef library, int32_t nrOfInks, int32_t inkSet)
    : TCMSObj(std::move(library)), nrOfInks_(nrOfInks), inkSet_(inkSet)
{
    illuminant_ = library_ ? library_->GetIlluminant() : nullptr;
}

// Pairs are copied one by one and tied to the new object, so refining the copy leaves the source's
// pairs alone. The process is not carried over, since each refinement releases the one it holds;
// the copy gets its own through SetProc or SetSessionProcess.
TColorRefinement::TColorRefinement(const TColorRefinement &other)
    : TCMSObj(other), nrOfInks_(other.nrOfInks_), inkSet_(other.inkSet_), cycle_(other.cycle_),
      illuminant_(other.illuminant_), differenceFunction_(other.differenceFunction_)
{
    for (const std::shared_ptr<TRefinementPair> &p : other.pairs_)
        pairs_.push_back(std::make_shared<TRefinementPair>(*p, this));
}

TColorRefinement::~TColorRefinement() { ReleaseProc(); }

// ---------------------------------------------------------------- process

void TColorRefinement::SetProc(TProc *process)
{
    if (!process)
        return;
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    // The new reference is taken before the old process is released. If both are the same process,
    // the reverse order could drop its last reference in between.
    TProc *referenced = fac ? fac->AddProcReference(process) : process;
    ReleaseProc();
    proc_ = referenced;
}

// Fetches the process by name and sets how it is used. The process held so far is released even
// when the new one is not found, so after -1 the refinement has no process, while the other
// settings keep their values.
int32_t TColorRefinement::SetSessionProcess(const char *processName, bool paperRelative, double tolerance,
                                            const char *mask)
{
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    TProc *p = fac && processName ? fac->GetProc(processName) : nullptr;
    ReleaseProc();
    if (!p)
        return -1;
    proc_ = p;
    paperRelative_ = paperRelative;
    tolerance_ = tolerance;
    inkLockMask_ = mask ? mask : "";
    return 0;
}

void TColorRefinement::ReleaseProc()
{
    if (proc_)
        TCMS_ProcRelease(proc_);
    // Cleared so that a second call, such as the one from the destructor, releases nothing twice.
    proc_ = nullptr;
}

int32_t TColorRefinement::ModelDevToLab(const double *values, double *lab)
{
    if (!proc_)
        return -1;
    return TCMS_ProcDevToLab(proc_, paperRelative_ ? 1 : 0, values, lab, illuminant_, 1, nullptr) == 0 ? 0 : -1;
}

// Inverts the process model for one Lab colour. The three errors are required by the call but not
// used here. Without a process values is left as passed in, which ComputeCorrection relies on for
// its starting point.
int32_t TColorRefinement::ModelLabToDev(const double *lab, double *values, const char *mask)
{
    if (!proc_)
        return -1;
    double errors[3] = {};
    return TCMS_ProcLabToDev(proc_, paperRelative_ ? 1 : 0, lab, values, errors, illuminant_, 2, mask, 1, nullptr, 0,
                             0.0, 0) == 0
               ? 0
               : -1;
}

// ---------------------------------------------------------------- pairs

int32_t TColorRefinement::AddPair(std::unique_ptr<TRefinementPair> pair)
{
    // The list takes over the pair and returns its index, which stays valid as pairs are appended
    // at the end. A null pair gives -1.
    if (!pair)
        return -1;
    pairs_.push_back(std::shared_ptr<TRefinementPair>(std::move(pair)));
    return int32_t(pairs_.size()) - 1;
}

TRefinementPair *TColorRefinement::GetPair(int32_t index) const
{
    // An index out of range gives null, so callers can pass on an index unchecked and test the
    // pair.
    return index >= 0 && size_t(index) < pairs_.size() ? pairs_[size_t(index)].get() : nullptr;
}

// Rounds to five decimals by way of text, so 50.1234567 becomes 50.12346. Printing and parsing
// follow the same locale, so a decimal comma does no harm. Each value is read before it is
// written, so in and out may be the same array.
void TColorRefinement::RoundLab(const double *in, double *out)
{
    for (int i = 0; i < 3; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%3.5f", in[i]);
        out[i] = std::strtod(buf, nullptr);
    }
}

// Returns the squared difference, so limits compared with it are squares too: 0.25 stands for a
// difference of 0.5. A formula that yields a negative result is replaced by formula 0.
double TColorRefinement::DeltaE2(const double *a, const double *b) const
{
    const double d = DeltaESquared(a, b, differenceFunction_);
    return d >= 0 ? d : DeltaESquared(a, b, 0);
}

// ---------------------------------------------------------------- reports

std::string TColorRefinement::InkLetters() const
{
    static const char letters[] = "cmykrogbv";
    std::vector<int32_t> types = TIDB_GetInkSetTypes(inkSet_);
    // The process ink sets are known without the ink database's table.
    if (types.empty() && inkSet_ == 0 && nrOfInks_ == 4)
        types = {0, 1, 2, 3};
    else if (types.empty() && inkSet_ == 1 && nrOfInks_ == 3)
        types = {0, 1, 2};
    std::string s;
    // Types outside 0..8 have no letter and are dropped, so the text can be shorter than the
    // number of inks.
    for (int32_t t : types)
        if (t >= 0 && t <= 8)
            s += letters[t];
    return s;
}

int32_t TColorRefinement::ReportHeader(FILE *file) const
{
    const std::string letters = InkLetters();
    if (letters.empty() || !file)
        return -1;
    // Seven characters wide, like the "%4d - " that ReportPairLine prints, so the header stands
    // above its columns.
    std::fprintf(file, "%4s   ", " ");
    return PrintDeltaEHeader(file, letters.c_str());
}

double TColorRefinement::ReportPairLine(int32_t index, FILE *file) const
{
    const TRefinementPair *p = GetPair(index);
    if (!p || !file)
        return -1;
    // Pairs are numbered from 1 in reports and from 0 in the code.
    std::fprintf(file, "%4d - ", int(index + 1));
    return p->PrintDeltaE(file);
}

void TColorRefinement::ReportPair(int32_t index, FILE *file) const
{
    const TRefinementPair *p = GetPair(index);
    if (!p || !file)
        return;
    std::fprintf(file, "%4d - ", int(index + 1));
    p->PrintAction(file);
}

// ---------------------------------------------------------------- refinement step

void TColorRefinement::UpdateStepFactor()
{
    // Worked out afresh from the cycle, so calling it for each pair does not add up. The factor is
    // 0.6 up to cycle 2, then 0.75, 0.9375 and, from cycle 5 on, 1.0 after the cap.
    stepFactor_ = 0.6;
    for (int32_t c = 3; c <= cycle_ && stepFactor_ < 1.0; ++c)
        stepFactor_ *= 1.25;
    stepFactor_ = std::min(stepFactor_, 1.0);
}

// Decides which part of the error the step corrects: 1 for a and b alone, 2 for lightness alone, 3
// for both. When one part is over twice the other, just the larger is corrected. With dL = 1 and
// dC = 4 the ratio is 0.25, so the result is 1 with weights 0, 0.85, 0.85.
int32_t TColorRefinement::StepWeights(const double *t, const double *m, double *w)
{
    const double dL = std::fabs(t[0] - m[0]);
    const double dC = std::sqrt((t[1] - m[1]) * (t[1] - m[1]) + (t[2] - m[2]) * (t[2] - m[2]));
    const double ratio = dC > 0 ? dL / dC : 0;
    // A zero dC has to be caught here: its ratio is set to 0, and the next branch would then give
    // no weight to a pure lightness error.
    if (dC == 0 || (ratio >= 0.5 && ratio <= 2.0)) {
        w[0] = weight(dL);
        w[1] = w[2] = weight(dC);
        return 3;
    }
    if (ratio < 0.5) {
        w[0] = 0;
        w[1] = w[2] = weight(dC);
        return 1;
    }
    w[0] = weight(dL);
    w[1] = w[2] = 0;
    return 2;
}

// Shifts the last aim by the weighted error and finds the inks for the new aim. A target L of 50
// measured as 52 with a last aim of 50 gives an aim of 48. True means the pair was closed with
// RepeatLast and code holds the reason; false leaves candidate and aim for RefinePair to damp and
// store.
bool TColorRefinement::ComputeCorrection(int32_t index, double now2, const double *m, const double *current,
                                         double *aim, const double *p, const double *t, double *candidate,
                                         int32_t *code)
{
    TRefinementPair *pair = GetPair(index);
    double w[3];
    *code = StepWeights(t, m, w);
    double f = 0;
    // Shrinking weights bring the aim back to the last aim; the bound only guards the loop.
    for (int32_t guard = 0; guard < 200; ++guard) {
        for (int i = 0; i < 3; ++i)
            aim[i] = p[i] + (t[i] - m[i]) * w[i];
        if (nrOfInks_ > 4) {
            // More inks than a colour fixes: the best match from the current input, inks the
            // lock mask holds and the black staying; a pair without extra channels gets none.
            std::vector<double> scratch(static_cast<size_t>(nrOfInks_)), percent(static_cast<size_t>(nrOfInks_));
            // Device values run from 1.0 (no ink) down to 0, while the best match works in ink
            // percent: 0.25 becomes 75.
            for (int32_t i = 0; i < nrOfInks_; ++i)
                scratch[size_t(i)] = 100.0 * (1.0 - current[i]);
            // The fourth argument below tells the search to keep unused inks beyond the fourth at
            // none, unless the pair uses extra channels.
            const bool extra = pair && pair->UsesExtraChannels();
            if (SolveBestMatch(aim, scratch.data(), percent.data(), extra ? 0 : 1, GetInkLockMask()) < 0)
                percent = scratch;
            for (int32_t i = 0; i < nrOfInks_; ++i)
                candidate[i] = (100.0 - percent[size_t(i)]) / 100.0;
        } else {
            // The current input is the starting point, and it remains the candidate when there is
            // no process to invert.
            std::copy(current, current + nrOfInks_, candidate);
            ModelLabToDev(aim, candidate, GetInkLockMask());
        }
        double lab[3] = {};
        // The candidate is run forward again: f tells how far the model lands from the aim, e how
        // far the aim has moved from the last one. Both are squared.
        ModelDevToLab(candidate, lab);
        f = DeltaE2(lab, aim);
        const double e = DeltaE2(aim, p);
        // Stops once the model reaches the aim within a difference of 0.5, or once the aim has
        // shrunk to within 0.5 of the last aim and shrinking further gains nothing.
        if (f < 0.25 || e < 0.25)
            break;
        // Eight rounds bring the weights down to about a tenth.
        for (double &x : w)
            x *= 0.75;
    }
    // The aim is still out of the model's reach, so the last input is repeated instead of trying a
    // poor one.
    if (f > 0.25) {
        *code = -1;
        pair->RepeatLast(-1);
        return true;
    }
    // The predicted miss is larger than the error measured now, so the step could make the pair
    // worse. As f is at most 0.25 here, this concerns pairs already within 0.5 of their target.
    if (f > now2) {
        *code = -2;
        pair->RepeatLast(-2);
        return true;
    }
    return false;
}

double TColorRefinement::ModelBestMatch(const double *lab, const double *start, double *out, const char *mask,
                                        int32_t blackGeneration)
{
    // The process names its black; without one a four-ink set takes its fourth ink, and other sets
    // have none.
    const int32_t black = proc_ ? proc_->GetBlackIndex() : (nrOfInks_ == 4 ? 3 : -1);
    return BestMatchPercent([this](const double *v, double *l) { return ModelDevToLab(v, l); }, nrOfInks_, black, lab,
                            start, out, mask, blackGeneration);
}

double TColorRefinement::SolveBestMatch(const double *lab, const double *start, double *out, int32_t option2,
                                        const char *mask)
{
    // The refined process's best match under the refinement's CMYK policy and tolerance, the
    // black kept; a refinement without a process searches its own model.
    if (proc_)
        return ProcBestMatch(proc_, lab, paperRelative_ ? 1 : 0, out, start, 1, option2, 0, mask, GetSeparationMode(),
                             GetSeparationWeight(tolerance_), 4, illuminant_);
    return ModelBestMatch(lab, start, out, mask, 4);
}

// Returns the share of the step to take. For up to four inks it also rewrites candidate, so the
// caller must read candidate after this call and not before.
double TColorRefinement::DampingFactor(double *candidate, const double *current, const double *aim)
{
    if (nrOfInks_ <= 4 && aim) {
        // The inversion may have moved the black anywhere (a plain inversion holds it at no
        // ink): the candidate is solved again with the black of the current input.
        std::vector<double> scratch(static_cast<size_t>(nrOfInks_)), percent(static_cast<size_t>(nrOfInks_));
        for (int32_t i = 0; i < nrOfInks_; ++i)
            scratch[size_t(i)] = 100.0 * (1.0 - candidate[i]);
        if (nrOfInks_ == 4)
            scratch[3] = 100.0 * (1.0 - current[3]);
        // A failed search leaves the candidate as the inversion gave it.
        if (SolveBestMatch(aim, scratch.data(), percent.data(), 1, nullptr) >= 0)
            for (int32_t i = 0; i < nrOfInks_; ++i)
                candidate[i] = (100.0 - percent[size_t(i)]) / 100.0;
    }
    double s = 0;
    for (int32_t i = 0; i < nrOfInks_; ++i)
        s += std::fabs(candidate[i] - current[i]);
    // The sum of all ink moves sets the factor. Strictly between 0.4 and 0.8 it slides from the
    // step factor towards 0.3: with a factor of 0.6, a sum of 0.6 gives 0.6 - 0.3 * 0.5 = 0.45.
    // Outside that band the step factor is returned as it is.
    if (s <= 0.4 || s >= 0.8)
        return stepFactor_;
    return stepFactor_ + (0.3 - stepFactor_) * (s - 0.4) / 0.4;
}

// Deals with a pair whose error has grown since the previous measurement. An overshoot is answered
// with a point between the last inputs (code 5), anything else by going back (code 4). False means
// the pair did not get worse and the normal step goes ahead.
bool TColorRefinement::HandleRegression(double now2, double prev2, const double *m, double *aim, const double *t,
                                        const double *q, int32_t index, int32_t *code)
{
    TRefinementPair *pair = GetPair(index);
    if (!pair || !(now2 > prev2))
        return false;
    // Not tried twice running: if the last action was an interpolation and the pair is still
    // worse, it is reverted.
    if (pair->GetLastAction() != 5 && q && prev2 > 0) {
        // Projects the move made, q to m, onto the move wanted, q to t. Under the plain Lab
        // difference s / prev2 is the share covered: starting 10 away and landing 12 beyond the
        // target gives s = 22 * 10 = 220, prev2 = 100 and a ratio of 2.2, so Interpolate gets 100
        // / 220, about 0.45.
        const double s = (m[0] - q[0]) * (t[0] - q[0]) + (m[1] - q[1]) * (t[1] - q[1]) + (m[2] - q[2]) * (t[2] - q[2]);
        if (s / prev2 > 1.25) {
            *code = 5;
            std::unique_ptr<double[]> v = pair->Interpolate(prev2 / s, RoundsToNearest(0));
            // Without interpolated values control falls through to the revert.
            if (v) {
                ModelDevToLab(v.get(), aim);
                pair->AddRefinement(v.get(), aim, 5, RoundsToNearest(0));
                return true;
            }
        }
    }
    pair->Revert(RoundsToNearest(0));
    *code = 4;
    return true;
}

// One refinement step for a pair: store the measurement, stop if the pair is finished, undo a step
// that made it worse, else compute, damp and store the next input. The result is the action code.
// -4 means a missing pair or measurement, -5 a pair with more iterations than the cycle, and 8 a
// pair without input values.
int32_t TColorRefinement::RefinePair(int32_t index, const double *measured)
{
    TRefinementPair *pair = GetPair(index);
    if (!pair || !measured || nrOfInks_ <= 0)
        return -4;
    std::vector<double> candidate(size_t(nrOfInks_), 1.0);
    if (!pair->GetInputValuesMeasured())
        pair->SetInputValuesMeasured(measured);
    UpdateStepFactor();
    double m[3];
    RoundLab(measured, m);
    const double *target = pair->GetIdeal() ? pair->GetIdeal() : pair->GetTarget();
    double prev2 = 0;
    double q[3] = {};
    bool haveQ = false;
    if (cycle_ > 0) {
        // Checked before the measurement is stored, so a refused pair stays unchanged.
        if (pair->GetNrOfIterations() > cycle_)
            return -5;
        if (!pair->GetLastValues())
            return 8;
        if (cycle_ > 1) {
            // Copied before SetMeasurement below, which changes what the pair holds as its latest
            // measurement. The previous error prev2 is needed to recognise a regression.
            if (const double *last = pair->GetLastMeasurement(true)) {
                std::copy(last, last + 3, q);
                haveQ = true;
                prev2 = DeltaE2(target, q);
            }
        }
        pair->SetMeasurement(m);
    }
    // A pair within tolerance keeps its input and needs no further step.
    if (pair->IsLastWithinTolerance()) {
        pair->RepeatLast(0);
        return 0;
    }
    const int32_t last = pair->GetLastAction();
    // Reverted pairs (4), pairs that could not move (9) and those with -6 are finished; they
    // report the same code again and stay as they are.
    if (last == 4 || last == 9 || last == -6)
        return last;
    const double *latest = pair->GetLastMeasurement(false);
    if (!latest)
        return -4;
    const double now2 = DeltaE2(target, latest);
    // Without an earlier measurement there is nothing to regress from.
    if (cycle_ <= 1 || !haveQ)
        prev2 = now2;
    int32_t code = 0;
    double aim[3] = {};
    // The pair is judged against its ideal when it has one, but the step itself corrects
    // towards the pair's own target.
    const double *own = pair->GetTarget();
    if (HandleRegression(now2, prev2, m, aim, own, haveQ ? q : nullptr, index, &code))
        return code;
    const double *current = pair->GetLastValues();
    if (!current)
        return 8;
    // The inputs and the last aim are copied, because the calls below may add to the pair's
    // records and the pointers might not outlast that.
    std::vector<double> cur(current, current + nrOfInks_);
    double lastAim[3];
    std::copy(pair->GetLastAim(), pair->GetLastAim() + 3, lastAim);
    if (ComputeCorrection(index, now2, m, cur.data(), aim, lastAim, own, candidate.data(), &code))
        return code;
    double u = DampingFactor(candidate.data(), cur.data(), aim);
    // Enlarges the factor until at least one ink moves by a full 8-bit level, since a smaller step
    // might not show in the output. A difference of 0.002 at u = 0.6 is 0.3 levels; 0.75 and
    // 0.9375 still round to 0, and 1.17 gives 0.6, which rounds to 1.
    for (;;) {
        bool moves = false;
        for (int32_t i = 0; i < nrOfInks_; ++i)
            if (std::lround(std::fabs(candidate[size_t(i)] - cur[size_t(i)]) * u * 255.0) >= 1)
                moves = true;
        if (moves)
            break;
        // Needed to end the loop when candidate and current input are equal, as no factor would
        // move them. Code 9 then tells later cycles to leave the pair alone.
        if (u >= 5.0) {
            code = 9;
            break;
        }
        u *= 1.25;
    }
    std::vector<double> next(static_cast<size_t>(nrOfInks_));
    // The factor can exceed 1 after the loop above, so the result is held within the device range.
    for (int32_t i = 0; i < nrOfInks_; ++i)
        next[size_t(i)] = std::clamp(cur[size_t(i)] + (candidate[size_t(i)] - cur[size_t(i)]) * u, 0.0, 1.0);
    // The stored aim is the model's colour for the damped input and not the full aim, as the next
    // cycle adds its correction to the aim of the input really used.
    ModelDevToLab(next.data(), aim);
    pair->AddRefinement(next.data(), aim, code, RoundsToNearest(0));
    return code;
}

// Closes a pair with its measurement instead of computing a new input: 7 accepts the last input, 4
// goes back because it was worse than the one before, and 0 means it was already within tolerance.
int32_t TColorRefinement::AcceptMeasurement(int32_t index, const double *measured)
{
    TRefinementPair *pair = GetPair(index);
    if (!pair || !measured)
        return -4;
    double m[3];
    RoundLab(measured, m);
    if (pair->GetNrOfIterations() > cycle_)
        return -5;
    if (pair->GetLastAction() == 8 && !pair->GetLastValues())
        return 8;
    if (pair->IsLastWithinTolerance()) {
        pair->RepeatLast(0);
        return 0;
    }
    if (cycle_ == 0)
        return -4;
    // In the first cycle there is no earlier result to compare with, so the measurement is stored
    // and accepted.
    if (cycle_ == 1) {
        pair->SetMeasurement(m);
        return 7;
    }
    const double *target = pair->GetTarget();
    const double *before = pair->GetLastMeasurement(true);
    // Computed before SetMeasurement, which may change the record that before points into. -1
    // marks that there was none and switches the comparison below off.
    const double d1 = before ? DeltaE2(target, before) : -1;
    pair->SetMeasurement(m);
    const double *after = pair->GetLastMeasurement(false);
    const double d2 = after ? DeltaE2(target, after) : 0;
    if (d1 >= 0 && d2 > d1) {
        pair->Revert(RoundsToNearest(0));
        return 4;
    }
    pair->RepeatLast(7);
    return 7;
}

// Takes the measured patches of a pair's grid, selects the one closest to the ideal (or the
// target) and passes it on to AcceptMeasurement or RefinePair. A pair without grid points, or with
// fewer measurements than points, gives -2.
int32_t TColorRefinement::EvaluateGridChart(int32_t index, const std::vector<std::array<double, 3>> &measured,
                                            bool accept)
{
    TRefinementPair *pair = GetPair(index);
    if (!pair)
        return -2;
    const int32_t n = pair->GetGridPointCount();
    if (n <= 0 || measured.size() < size_t(n))
        return -2;
    const double *latestPtr = pair->GetLastMeasurement(false);
    // A copy, since the grid calls below work on the same pair before the value is compared.
    double latest[3] = {};
    if (latestPtr)
        std::copy(latestPtr, latestPtr + 3, latest);
    double effective[3];
    const double *eff = pair->GetIdeal() ? pair->GetIdeal() : pair->GetTarget();
    std::copy(eff, eff + 3, effective);
    std::vector<double> labs(size_t(n) * 3);
    for (int32_t j = 0; j < n; ++j)
        RoundLab(measured[size_t(j)].data(), &labs[size_t(j) * 3]);
    pair->SetGridPointLabs(labs.data());
    int32_t best = -1;
    double bestD = 100000;
    // Distances are squared, and on a tie the earlier point stays.
    for (int32_t j = 0; j < n; ++j) {
        const double d = DeltaE2(effective, &labs[size_t(j) * 3]);
        if (d < bestD) {
            bestD = d;
            best = j;
        }
    }
    // Happens when no distance is below the starting value, for instance when all of them are NaN.
    if (best < 0)
        return -2;
    double aim[3] = {};
    // The model's colour for the chosen point becomes its aim, which a following refinement step
    // starts from.
    ModelDevToLab(pair->GetGridPoint(best), aim);
    pair->SelectGridPoint(best, aim);
    const int32_t prediction = pair->GetPredictionGridPoint();
    if (prediction > 0 && prediction < n && !pair->GetInputValuesMeasured())
        pair->SetInputValuesMeasured(&labs[size_t(prediction) * 3]);
    // With no earlier measurement this is larger than bestD can be, so the revert below is not
    // taken.
    const double d = latestPtr ? DeltaE2(effective, latest) : 100000;
    // Even the best patch is worse than the last measurement: it is recorded, and the pair then
    // goes back.
    if (bestD > d) {
        pair->SetMeasurement(&labs[size_t(best) * 3]);
        pair->Revert(RoundsToNearest(0));
        return 4;
    }
    // The roots turn squared differences into plain ones: 9 and 4 give a gain of 3 - 2 = 1.
    if (accept || PrefersAcceptance(std::sqrt(d) - std::sqrt(bestD)))
        return AcceptMeasurement(index, &labs[size_t(best) * 3]);
    return RefinePair(index, &labs[size_t(best) * 3]);
}

// ---------------------------------------------------------------- best match

double BestMatchPercent(const TLabModel &model, int32_t inks, int32_t black, const double *lab, const double *start,
                        double *out, const char *mask, int32_t blackGeneration, int32_t differenceFormula)
{
    constexpr int32_t kMaxInks = 36;
    if (!model || !lab || !start || !out || inks <= 0 || inks > kMaxInks)
        return -1;
    // An unknown formula code is searched under the CIE 1976 difference.
    const double probe[3] = {50, 0, 0};
    if (DeltaESquared(probe, probe, differenceFormula) < 0)
        differenceFormula = 0;
    std::vector<double> x(static_cast<size_t>(inks)); // ink fractions
    std::vector<int32_t> free;
    const size_t masked = mask ? std::strlen(mask) : 0;
    for (int32_t i = 0; i < inks; ++i) {
        // Start values are percentages; a value that is not finite counts as no ink, and the rest
        // is limited to 0..1.
        x[size_t(i)] = std::clamp(std::isfinite(start[i]) ? start[i] / 100.0 : 0.0, 0.0, 1.0);
        // A mask shorter than the ink list leaves the remaining inks free. A black of -1 matches
        // no index, so nothing is held on its account.
        const bool held = (size_t(i) < masked && mask[i] == '-') || (blackGeneration == 4 && i == black);
        if (!held)
            free.push_back(i);
    }
    std::vector<double> v(static_cast<size_t>(inks));
    // The residual of a colour: its Lab difference to the aim, scaled so that its length is the
    // colour difference under the formula (the least-squares search then minimises that one).
    auto residual = [&](const std::vector<double> &f, double *r) {
        // The search works with ink fractions, 1 being full ink, while the model expects device
        // values, where 1 is no ink.
        for (int32_t i = 0; i < inks; ++i)
            v[size_t(i)] = 1.0 - f[size_t(i)];
        double l[3];
        if (model(v.data(), l) != 0)
            return false;
        for (int c = 0; c < 3; ++c)
            r[c] = l[c] - lab[c];
        if (differenceFormula != 0) {
            // Keeps the direction of the Lab difference and changes its length: a plain length of
            // 4 with a squared formula difference of 4 is scaled by 2 / 4 and ends with length 2.
            // Equal colours are skipped, which avoids dividing by zero.
            const double d76 = std::hypot(r[0], r[1], r[2]);
            const double d2 = DeltaESquared(l, lab, differenceFormula);
            if (d76 > 0 && d2 >= 0)
                for (int c = 0; c < 3; ++c)
                    r[c] *= std::sqrt(d2) / d76;
        }
        return true;
    };
    auto length = [](const double *r) { return std::hypot(r[0], r[1], r[2]); };
    double now[3];
    if (!residual(x, now))
        return -1;
    double best = length(now);
    const size_t n = free.size();
    // Damping of the step: a success divides it by 3, trusting the linear model more, and a
    // failure multiplies it by 4, giving a shorter step.
    double lambda = 1e-3;
    // Damped Gauss-Newton (Levenberg-Marquardt) on the free inks with a numeric Jacobian.
    for (int32_t step = 0; step < 40 && n > 0 && best > 1e-4; ++step) {
        // Stored by rows: J[c * n + k] is the change of Lab component c per unit of free ink k.
        std::vector<double> J(3 * n);
        for (size_t k = 0; k < n; ++k) {
            std::vector<double> y = x;
            const size_t i = size_t(free[k]);
            // The probe step points inwards, so an ink at 0 or at 1 is not pushed out of its
            // range.
            const double h = y[i] > 0.5 ? -1e-4 : 1e-4;
            y[i] += h;
            double l[3];
            if (!residual(y, l))
                return -1;
            for (int c = 0; c < 3; ++c)
                J[size_t(c) * n + k] = (l[c] - now[c]) / h;
        }
        const double *r = now;
        bool improved = false;
        // Up to eight dampings are tried with the same Jacobian, which is costly because it takes
        // one model call per free ink.
        for (int32_t tries = 0; tries < 8 && !improved; ++tries) {
            // (JᵀJ + λ(diag + 1)) d = -Jᵀr, solved by elimination with partial pivoting.
            std::vector<double> A(n * n), g(n);
            for (size_t a = 0; a < n; ++a) {
                for (size_t b = 0; b < n; ++b) {
                    double sum = 0;
                    for (int c = 0; c < 3; ++c)
                        sum += J[size_t(c) * n + a] * J[size_t(c) * n + b];
                    A[a * n + b] = sum;
                }
                // Three Lab components cannot fix more than three inks, so the plain matrix is
                // singular with four or more free ones. The added term makes it solvable, and the
                // 1.0 does so even for an ink that has no effect on the colour.
                A[a * n + a] += lambda * (A[a * n + a] + 1.0);
                double sum = 0;
                for (int c = 0; c < 3; ++c)
                    sum += J[size_t(c) * n + a] * r[c];
                g[a] = -sum;
            }
            for (size_t col = 0; col < n; ++col) {
                size_t pivot = col;
                for (size_t row = col + 1; row < n; ++row)
                    if (std::fabs(A[row * n + col]) > std::fabs(A[pivot * n + col]))
                        pivot = row;
                // A column without a usable pivot is left alone, and the back substitution gives
                // that ink a step of 0.
                if (std::fabs(A[pivot * n + col]) < 1e-300)
                    continue;
                if (pivot != col) {
                    for (size_t k = 0; k < n; ++k)
                        std::swap(A[col * n + k], A[pivot * n + k]);
                    std::swap(g[col], g[pivot]);
                }
                for (size_t row = col + 1; row < n; ++row) {
                    const double f = A[row * n + col] / A[col * n + col];
                    for (size_t k = col; k < n; ++k)
                        A[row * n + k] -= f * A[col * n + k];
                    g[row] -= f * g[col];
                }
            }
            std::vector<double> d(n, 0.0);
            // The decrement sits in the condition, because an unsigned row would wrap round if it
            // were tested after reaching 0.
            for (size_t row = n; row-- > 0;) {
                double sum = g[row];
                for (size_t k = row + 1; k < n; ++k)
                    sum -= A[row * n + k] * d[k];
                d[row] = std::fabs(A[row * n + row]) < 1e-300 ? 0.0 : sum / A[row * n + row];
            }
            std::vector<double> y = x;
            // Limited before the model is asked, so the error compared below belongs to inks that
            // can be printed.
            for (size_t k = 0; k < n; ++k)
                y[size_t(free[k])] = std::clamp(y[size_t(free[k])] + d[k], 0.0, 1.0);
            double l[3];
            if (!residual(y, l))
                return -1;
            const double e = length(l);
            // Only a smaller error is accepted, so the result is never worse than the start.
            if (e < best) {
                improved = true;
                const bool converged = best - e < 1e-6;
                best = e;
                x = y;
                std::copy(l, l + 3, now);
                lambda = std::max(lambda / 3.0, 1e-7);
                // Ends the outer loop by passing its limit of 40 steps, as gains this small are
                // not worth another Jacobian.
                if (converged)
                    step = 1000;
            } else {
                lambda *= 4.0;
            }
        }
        // None of the dampings helped, so x is as good as this search gets.
        if (!improved)
            break;
    }
    // Held inks come back with their start value, limited to 0..100.
    for (int32_t i = 0; i < inks; ++i)
        out[i] = x[size_t(i)] * 100.0;
    return best;
}

// Finds the ink percentages whose colour under the process comes closest to lab, and returns the
// plain, not squared, difference or -1. It settles which inks may move and where the search
// begins, then leaves the search to BestMatchPercent, once or twice depending on the policy.
double ProcBestMatch(TProc *process, const double *lab, int32_t paperRelative, double *out, const double *start,
                     int32_t option1, int32_t option2, int32_t differenceFormula, const char *mask, int32_t policy,
                     double tolerance, int32_t blackGeneration, const TIlluminant *illuminant)
{
    const int32_t n = process ? process->GetNrOfInks() : 0;
    if (n <= 0 || n > 36 || !lab || !out)
        return -1;
    const size_t masked = mask ? std::strlen(mask) : 0;
    const bool extraInks = n > 4;
    // The inks the search may not move: the mask's "-" inks, and with the second option the
    // inks beyond the fourth that the start leaves at none (a build without extra channels
    // gets none).
    std::string held(static_cast<size_t>(n), '+');
    for (int32_t i = 0; i < n; ++i) {
        if (size_t(i) < masked && mask[i] == '-')
            held[size_t(i)] = '-';
        // Written as "not greater than 0", so that a NaN start holds the ink too.
        if (option2 && start && extraInks && i >= 4 && !(start[i] > 0))
            held[size_t(i)] = '-';
    }
    // The seed: the start percentages as given with the first option, else the process's own
    // inversion (held inks keep their start, or none without a start).
    std::vector<double> seed(static_cast<size_t>(n), 0.0);
    const bool fromStart = start && option1;
    if (fromStart) {
        std::copy(start, start + n, seed.begin());
    } else if (process->FindSmallestDeltaE(lab, paperRelative, policy, seed.data(), nullptr) >= 1000000) {
        // An inversion result this large is treated as a failure, and the search starts from bare
        // paper.
        std::fill(seed.begin(), seed.end(), 0.0);
    }
    // The inversion may have moved inks that must stay, so they are put back before the search.
    for (int32_t i = 0; i < n; ++i)
        if (held[size_t(i)] == '-' && !fromStart)
            seed[size_t(i)] = start ? start[i] : 0.0;
    // The interface's own conversion, so that the match agrees with TCMS_ProcDevToLab of the
    // same flag (paper-relative colorimetry, or absolute colorimetry under the illuminant).
    auto model = [&](const double *v, double *l) {
        return TCMS_ProcDevToLab(process, paperRelative ? 1 : 0, v, l, illuminant, 1, nullptr) == 0 ? 0 : -1;
    };
    const int32_t black = process->GetBlackIndex();
    // Works on copies of the held inks and the seed, so that a CMYK run does not restrict a full
    // run after it.
    auto search = [&](bool cmykOnly, double *percent) {
        std::string h = held;
        std::vector<double> s = seed;
        if (cmykOnly)
            for (int32_t i = 4; i < n; ++i) {
                // An extra ink must be both emptied and held: emptied alone it could come back,
                // held alone it would keep its seed.
                h[size_t(i)] = '-';
                s[size_t(i)] = 0.0;
            }
        return BestMatchPercent(model, n, black, lab, s.data(), percent, h.c_str(), blackGeneration, differenceFormula);
    };
    // CMYK policy (processes with more than four inks): 2 the first four inks alone, 1 the
    // first four inks while their difference stays within the tolerance, else every ink; 0
    // every ink.
    if (!extraInks || policy == 0)
        return search(false, out);
    if (policy == 2)
        return search(true, out);
    // The CMYK result goes to a buffer of its own and reaches out only when accepted. With a
    // tolerance of 2 a difference of 1.4 is returned as it is, while 2.6 leads to a second search
    // over all inks that may move.
    std::vector<double> cmyk(static_cast<size_t>(n));
    const double d = search(true, cmyk.data());
    // A negative d is a failed search and must not pass as one within the tolerance.
    if (d >= 0 && d <= tolerance) {
        std::copy(cmyk.begin(), cmyk.end(), out);
        return d;
    }
    return search(false, out);
}
