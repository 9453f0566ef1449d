// Ink-set stabiliser: the classic steps (violet and black, ink limits, percentage and
// colour-difference steps) and the rule-driven steps (avoided ink pairs, per-ink drop and
// force-solid rules) over colour builds.
#include "tstabilizer.h"

#include "tcms_proc.h"
#include "tinkbuild.h"
#include "tproc.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Starting value of best in the searches. Being finite, it is also a ceiling: a candidate whose
// distance is above 999 is not taken even when it is the sole one.
constexpr double kNoBest = 999;
// Bound of the repeated passes; every taken pass holds another ink, so real runs stop early.
constexpr int32_t kMaxPasses = 64;

double snap(double v)
{
    if (v < 0.0001)
        return 0.0;
    if (v > 0.9999)
        return 1.0;
    return v;
}

// Slot of the ink that marks a family: families 1, 2 and 3 give slots 4, 5 and 6, in line with
// Classic, which reads slot 6 for family 3. The caller tests for family 0 before using the result.
int32_t family_slot(int32_t family) { return family == 0 ? 0 : 3 + family; }

int32_t state_of(const InkBuild &b, int32_t active)
{
    const InkCombination *c = b.Combination();
    return c && active >= 0 && active < b.count ? c->state[b.activeSlot[active]] : Absent;
}

// Largest amount of an active ink of that slot, 0 when not active.
double slot_amount(const InkBuild &b, int32_t slot)
{
    for (int32_t n = 0; n < b.count; ++n)
        if (b.activeSlot[n] == slot)
            return b.values[n];
    return 0.0;
}

// Amounts inside a build are ink fractions, while results are complements in process order: a
// fraction of 0.3 leaves as 0.7 and an unused ink as 1. Stabilize and Reoptimize reverse this on
// input.
void write_complements(const InkBuild &b, int32_t inks, double *out)
{
    double amounts[kInkSlots] = {};
    b.AmountsInProcessOrder(amounts);
    for (int32_t i = 0; i < inks; ++i)
        out[i] = snap(1.0 - amounts[i]);
}

} // namespace

// The stabiliser's working part: one converter for the process, shared by all calls.
class TStabilizerImp {
public:
    explicit TStabilizerImp(TProc *process) : process_(process)
    {
        if (!process) {
            status_ = 3;
            return;
        }
        converter_.reset(new (std::nothrow) ProcInksConverter(process));
        status_ = !converter_ ? 2 : converter_->GetStatus();
    }
    // Takes over a ready converter and leaves process_ null, which makes MatchPercent search the
    // builds itself instead of asking the process.
    explicit TStabilizerImp(std::unique_ptr<ProcInksConverter> converter) : converter_(std::move(converter))
    {
        status_ = !converter_ ? 2 : converter_->GetStatus();
    }
    int32_t GetStatus() const { return status_; }

    int32_t BestMatch(int32_t df, const double *lab, double *out, const char *mask, int32_t policy, double tolerance,
                      int32_t blackGeneration);
    int32_t Stabilize(const TStabilizePar &par, const double *lab, const double *amounts, double *out, int32_t *changed,
                      const char *mask, int32_t policy);
    int32_t Reoptimize(int32_t df, const double *lab, const double *amounts, const bool *heldFlags, double *out,
                       const char *mask, int32_t policy, double tolerance, int32_t blackGeneration);

private:
    int32_t Check() const
    {
        if (status_ != 0)
            return status_;
        return converter_ ? 0 : 1;
    }
    // Difference function and allowed combinations for one call; tested holds ink fractions or
    // complements, whichever the operation tests.
    void Prepare(int32_t df, const double *tested, const char *mask, int32_t policy)
    {
        // The converter is shared and its settings are replaced here, so an operation must not
        // rely on what the previous one left, and calls on one object must not overlap. Policy 2
        // restricts the combinations outright; policy 1 does so when each tested value is at least
        // 1, so values 1, 1, 0.99 leave them open.
        converter_->SetDifferenceFunction(df);
        bool restrict = policy == 2;
        if (policy == 1) {
            restrict = true;
            for (int32_t i = 0; i < converter_->GetInkCount(); ++i)
                if (!(tested[i] >= 1.0))
                    restrict = false;
        }
        converter_->SelectCombinations(mask, restrict);
    }
    // Percentages (0..100) of the best match of a colour.
    bool MatchPercent(int32_t df, const double *lab, double *percent, const char *mask, int32_t policy,
                      double tolerance, int32_t blackGeneration);

    bool Classic(const TStabilizePar &par, InkBuild &b);
    bool PercentageRules(const TStabilizePar &par, InkBuild &b);
    bool DeltaERules(const TStabilizePar &par, InkBuild &b);
    bool ForceSolidMove(const TStabilizePar &par, InkBuild &b, double tolerance);
    bool DropMinMove(const TStabilizePar &par, InkBuild &b, double tolerance, bool checked);
    bool DropBlackMove(const TStabilizePar &par, InkBuild &b, double tolerance);
    // Drops inks without a tolerance test; the moves that call this test the reduced build
    // themselves. Each successful DropMinMove leaves fewer inks than before, so the loop ends at
    // the limit or when nothing more can go.
    void ReduceBy(const TStabilizePar &par, InkBuild &b, int32_t limit)
    {
        for (int32_t guard = 0; guard < kInkSlots && b.UsedInkCount() > limit; ++guard)
            if (!DropMinMove(par, b, 0, false))
                break;
    }
    bool Rules(const TStabilizePar &par, InkBuild &b);
    bool AvoidRules(const TStabilizePar &par, InkBuild &b, int32_t family);
    bool DropForceRules(const TStabilizePar &par, InkBuild &b);
    bool ReduceInkCount(InkBuild &b, int32_t limit);

    int32_t status_ = 0;
    TProc *process_ = nullptr;
    std::unique_ptr<ProcInksConverter> converter_;
};

bool TStabilizerImp::MatchPercent(int32_t df, const double *lab, double *percent, const char *mask, int32_t policy,
                                  double tolerance, int32_t blackGeneration)
{
    const int32_t inks = converter_->GetInkCount();
    if (process_) {
        // The process's own best match, with the mask, policy and black generation asked, in
        // the paper-relative colorimetry of the converter's builds.
        std::fill(percent, percent + inks, 0.0);
        return ProcBestMatch(process_, lab, 1, percent, nullptr, 1, 1, df, mask, policy, tolerance, blackGeneration) >=
               0;
    }
    // Without a process model of its own, the best build over every allowed combination.
    converter_->SelectCombinations(mask, policy == 2);
    // The empty paper is the starting point, and probe is there for its lists of allowed
    // combinations per family. Tolerance and black generation have no part in this search.
    const double paper[kInkSlots] = {};
    InkBuild probe;
    probe.Init(converter_.get(), lab, paper, nullptr, 0, -1);
    std::vector<InkBuild> builds;
    double least = 0;
    for (int32_t f = 0; f < kInkFamilies; ++f)
        for (size_t k = 0; k < probe.familyLists[f].size(); ++k) {
            InkBuild t;
            t.Init(converter_.get(), lab, paper, nullptr, f, int32_t(k));
            t.Optimize();
            least = builds.empty() ? t.distance : std::min(least, t.distance);
            builds.push_back(t);
        }
    if (builds.empty())
        return false;
    // Near-equal builds of different families are common on extended-gamut sets; taking the
    // first family (CMYK before orange, green, violet) that comes within half a unit of the
    // closest build keeps neighbouring colours on the same inks instead of flipping between
    // builds that differ by rounding noise.
    const InkBuild *chosen = &builds.front();
    // With distances 1.4 in family 0 and 1.1 in family 2, the least is 1.1, the limit 1.6, and the
    // family 0 build is chosen. builds must not grow after this point, since chosen points into
    // it.
    for (const InkBuild &b : builds)
        if (b.distance <= least + 0.5) {
            chosen = &b;
            break;
        }
    const InkBuild &best = *chosen;
    double amounts[kInkSlots] = {};
    best.AmountsInProcessOrder(amounts);
    for (int32_t i = 0; i < inks; ++i)
        percent[i] = amounts[i] * 100.0;
    return true;
}

// Returns complements, so 30 percent of an ink comes out as 0.7 and can go straight into
// Stabilize. A match that fails is not reported as an error: the percentages are cleared, the
// outputs become 1, meaning no ink, and the result is still 0.
int32_t TStabilizerImp::BestMatch(int32_t df, const double *lab, double *out, const char *mask, int32_t policy,
                                  double tolerance, int32_t blackGeneration)
{
    if (const int32_t rc = Check())
        return rc;
    if (!lab || !out)
        return 1;
    converter_->SetDifferenceFunction(df);
    const int32_t inks = converter_->GetInkCount();
    double percent[kInkSlots] = {};
    double comp[kInkSlots] = {};
    if (!MatchPercent(df, lab, percent, mask, policy, tolerance, blackGeneration))
        std::fill(percent, percent + inks, 0.0);
    for (int32_t i = 0; i < inks; ++i)
        comp[i] = 1.0 - std::clamp(percent[i], 0.0, 100.0) / 100.0;
    Prepare(df, comp, mask, policy);
    for (int32_t i = 0; i < inks; ++i)
        out[i] = snap(comp[i]);
    return 0;
}

int32_t TStabilizerImp::Stabilize(const TStabilizePar &par, const double *lab, const double *amounts, double *out,
                                  int32_t *changed, const char *mask, int32_t policy)
{
    if (const int32_t rc = Check())
        return rc;
    if (!lab || !amounts || !out)
        return 1;
    const int32_t inks = converter_->GetInkCount();
    double f[kInkSlots] = {};
    for (int32_t i = 0; i < inks; ++i)
        f[i] = std::clamp(1.0 - amounts[i], 0.0, 1.0);
    Prepare(par.differenceFunction, f, mask, policy);
    InkBuild b;
    b.Init(converter_.get(), lab, f, nullptr, kAutoFamily, -1);
    // Records the incoming black amount as the build's target. DeltaERules and DropBlackMove
    // switch this off when they judge the removal of black, so that the target does not count
    // against it.
    if (b.blackIndex >= 0)
        b.SetKeepBlack(true, b.values[b.blackIndex]);
    const bool didChange = par.HasRules() ? Rules(par, b) : Classic(par, b);
    if (changed)
        *changed = didChange ? 1 : 0;
    write_complements(b, inks, out);
    return 0;
}

// Each step starts from the result of the one before: the forbidden violet and black pair, the
// limit of three inks, the percentages, then the colour differences. A limit of two is handled in
// DeltaERules, and PercentageRules skips its drops for it. The calls stand left of the || so that
// they run even when changed is already true.
bool TStabilizerImp::Classic(const TStabilizePar &par, InkBuild &b)
{
    bool changed = false;
    // Violet and black together.
    if (b.family == 3 && !par.allowBlueBlack) {
        const double v = slot_amount(b, 6);
        const double k = b.blackIndex >= 0 ? b.values[b.blackIndex] : 0.0;
        const double lo = par.blueBlackMinPercentage / 100, hi = par.blueBlackMaxPercentage / 100;
        // Both inks must lie strictly inside the band: with 10 to 90, violet 0.5 and black 0.3 are
        // replaced, while black 0.05 lets the build pass. The choice is between the same build
        // without black and a build of family 0; on equal distance family 0 wins.
        if (lo < v && v < hi && lo < k && k < hi) {
            InkBuild a(b);
            if (a.blackIndex >= 0)
                a.SetInk(a.blackIndex, 0.0);
            a.Optimize();
            InkBuild c(b);
            c.SwitchFamily(0, -1);
            c.Optimize();
            b = c.distance <= a.distance ? c : a;
            changed = true;
        }
    }
    // Three inks at most.
    if (par.useMaxInks && par.maxInks == 3) {
        bool ran = false;
        for (int32_t guard = 0; guard < kInkSlots && b.UsedInkCount() > 3; ++guard) {
            ran = true;
            if (!DropMinMove(par, b, 0, false))
                break;
        }
        changed = changed || ran;
    }
    changed = PercentageRules(par, b) || changed;
    changed = DeltaERules(par, b) || changed;
    return changed;
}

// Edits a copy and hands it back when at least one ink was moved, so optimising without a trigger
// leaves b as it was. Inks at exactly 0 or 1 are held first, and the tests below skip held inks.
bool TStabilizerImp::PercentageRules(const TStabilizePar &par, InkBuild &b)
{
    InkBuild c(b);
    bool acted = false;
    for (int32_t n = 0; n < c.count; ++n)
        if (c.values[n] == 0.0 || c.values[n] == 1.0)
            c.held[n] = true;
    const bool two = par.useMaxInks && par.maxInks == 2;
    if (par.forceSolid && par.forceSolidOption == ByPercentage) {
        // Strictly above the limit: with 95, an amount of 0.96 becomes 1 and 0.95 stays. The sweep
        // finishes before Optimize runs, so its decisions rest on one set of amounts, and the
        // drops below see the amounts that follow from the new solids.
        for (int32_t n = 0; n < c.count; ++n)
            if (!c.held[n] && c.values[n] > par.forceSolidPercentage / 100) {
                c.values[n] = 1.0;
                c.held[n] = true;
                acted = true;
            }
        c.Optimize();
    }
    if (!two) {
        if (par.dropMin && par.dropMinOption == ByPercentage) {
            for (int32_t n = 0; n < c.count; ++n)
                if (!c.held[n] && n != c.blackIndex && c.values[n] < par.dropMinPercentage / 100) {
                    c.values[n] = 0.0;
                    c.held[n] = true;
                    acted = true;
                }
            c.Optimize();
        }
        if (par.dropBlack && par.dropBlackOption == ByPercentage && c.blackIndex >= 0 && !c.held[c.blackIndex] &&
            c.values[c.blackIndex] < par.dropBlackPercentage / 100) {
            c.values[c.blackIndex] = 0.0;
            c.held[c.blackIndex] = true;
            acted = true;
            c.Optimize();
        }
    }
    if (acted)
        b = c;
    return acted;
}

// Tries up to three moves from the same build, takes one winner per pass and starts again from it,
// until no move qualifies.
bool TStabilizerImp::DeltaERules(const TStabilizePar &par, InkBuild &b)
{
    bool changed = false;
    const bool two = par.useMaxInks && par.maxInks == 2;
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        // With a limit of two inks both drops use maxInksDeltaE and run regardless of dropMin and
        // dropBlack, but just while more than two inks are in use.
        const double tol[3] = {par.forceSolidDeltaE, two ? par.maxInksDeltaE : par.dropMinDeltaE,
                               two ? par.maxInksDeltaE : par.dropBlackDeltaE};
        InkBuild trial[3] = {b, b, b};
        bool ok[3] = {};
        if (par.forceSolid && par.forceSolidOption == ByDeltaE)
            ok[0] = ForceSolidMove(par, trial[0], tol[0]);
        if (!two) {
            if (par.dropMin && par.dropMinOption == ByDeltaE)
                ok[1] = DropMinMove(par, trial[1], tol[1], true);
            if (par.dropBlack && par.dropBlackOption == ByDeltaE)
                ok[2] = DropBlackMove(par, trial[2], tol[2]);
        } else if (b.UsedInkCount() > 2) {
            ok[1] = DropMinMove(par, trial[1], tol[1], true);
            ok[2] = DropBlackMove(par, trial[2], tol[2]);
        }
        // The move with the most slack left wins; a move must not exceed its tolerance by a unit
        // or more, and a later move wins only with strictly more slack than the earlier best.
        double bestSlack = -1;
        int32_t winner = -1;
        for (int32_t j = 0; j < 3; ++j) {
            if (!ok[j])
                continue;
            double increase = trial[j].distance - b.distance;
            // For the removal of black both builds are measured again without the black target, so
            // the increase does not include the miss of that target.
            if (j == 2) {
                InkBuild t(trial[j]), s(b);
                t.keepBlack = s.keepBlack = false;
                t.Evaluate();
                s.Evaluate();
                increase = t.distance - s.distance;
            }
            // Tolerance 2 with an increase of 1.5 leaves slack 0.5, and 2 with 0.8 leaves 1.2, so
            // the second move wins. Equal slack keeps the earlier move in the order force solid,
            // drop minimum, drop black.
            const double slack = tol[j] - increase;
            if (slack > bestSlack) {
                bestSlack = slack;
                winner = j;
            }
        }
        if (winner < 0)
            break;
        b = trial[winner];
        changed = true;
    }
    return changed;
}

// Looks for the closest build with a further solid ink among the combinations of the current
// family. b is written through accept alone, so it is unchanged when the result is false. The
// increase is measured against p, the incoming build with its solids held.
bool TStabilizerImp::ForceSolidMove(const TStabilizePar &par, InkBuild &b, double x)
{
    InkBuild p(b);
    for (int32_t n = 0; n < p.count; ++n)
        if (p.values[n] == 1.0)
            p.held[n] = true;
    p.Evaluate();
    const int32_t N = p.UsedInkCount(), S = p.SolidInkCount();
    double best = kNoBest;
    bool took = false;
    auto accept = [&](const InkBuild &t) {
        if (t.distance <= par.totalDeltaE && t.distance - p.distance <= x && t.distance <= best &&
            t.UsedInkCount() <= N) {
            b = t;
            best = t.distance;
            took = true;
        }
    };
    const std::vector<InkCombination> list = p.familyLists[p.family];
    for (size_t k = 0; k < list.size(); ++k) {
        InkBuild r(p);
        if (!r.SwitchCombination(int32_t(k)))
            continue;
        r.Optimize();
        ReduceBy(par, r, N);
        if (list[k].InkCount() < 4 && r.SolidInkCount() > S) {
            accept(r);
            continue;
        }
        for (int32_t i = 0; i < r.count; ++i) {
            if (r.held[i])
                continue;
            InkBuild t(r);
            t.SetInk(i, 1.0);
            t.Optimize();
            ReduceBy(par, t, N);
            accept(t);
        }
    }
    return took;
}

// Looks for the closest build with fewer inks than the incoming one. With checked false, x and the
// total limit are ignored, because ReduceBy and the three-ink limit of Classic need the reduction
// whatever it costs in colour.
bool TStabilizerImp::DropMinMove(const TStabilizePar &par, InkBuild &b, double x, bool checked)
{
    InkBuild p(b);
    for (int32_t n = 0; n < p.count; ++n)
        if (p.values[n] == 0.0)
            p.held[n] = true;
    p.Evaluate();
    const int32_t N = p.UsedInkCount();
    double best = kNoBest;
    bool took = false;
    // The ink that marks the family may go when it is at most 0.05. At 0.2 it stays, and
    // combinations in which it is Absent are skipped as well.
    const bool familyDroppable = p.family == 0 || (p.familyInkIndex >= 0 && p.values[p.familyInkIndex] <= 0.05);
    auto accept = [&](const InkBuild &t) {
        if (t.distance <= best && (!checked || (t.distance <= par.totalDeltaE && t.distance - p.distance <= x))) {
            b = t;
            best = t.distance;
            took = true;
        }
    };
    const std::vector<InkCombination> list = p.familyLists[p.family];
    for (size_t k = 0; k < list.size(); ++k) {
        if (p.family != 0 && !familyDroppable && list[k].state[family_slot(p.family)] == Absent)
            continue;
        InkBuild r(p);
        if (!r.SwitchCombination(int32_t(k)))
            continue;
        r.Optimize();
        if (list[k].InkCount() < 4 && r.UsedInkCount() < N) {
            accept(r);
            continue;
        }
        for (int32_t i = 0; i < r.count; ++i) {
            if (r.held[i] || i == r.blackIndex || (i == r.familyInkIndex && !familyDroppable))
                continue;
            InkBuild t(r);
            t.SetInk(i, 0.0);
            t.Optimize();
            if (t.UsedInkCount() < N)
                accept(t);
        }
    }
    return took;
}

bool TStabilizerImp::DropBlackMove(const TStabilizePar &par, InkBuild &b, double x)
{
    if (b.blackIndex < 0)
        return false;
    if (b.values[b.blackIndex] == 0.0) {
        b.held[b.blackIndex] = true;
        return false;
    }
    InkBuild p(b);
    // The black target is switched off in p so that candidates are compared by distance without
    // it; an accepted build gets the setting of b back below.
    p.keepBlack = false;
    p.Evaluate();
    const int32_t N = p.UsedInkCount();
    double best = kNoBest;
    bool took = false;
    const size_t combinations = p.familyLists[p.family].size();
    for (size_t k = 0; k < combinations; ++k) {
        InkBuild r(p);
        if (!r.SwitchCombination(int32_t(k)) || r.blackIndex < 0 || r.held[r.blackIndex])
            continue;
        r.SetInk(r.blackIndex, 0.0);
        r.Optimize();
        ReduceBy(par, r, N);
        if (r.distance <= best && r.distance <= par.totalDeltaE && r.distance - p.distance <= x) {
            // Kept from before the second Evaluate, which may include the black target again: best
            // must stay comparable with the later candidates, and those are measured without it.
            const double compared = r.distance;
            if (r.keepBlack != b.keepBlack) {
                r.keepBlack = b.keepBlack;
                r.targetBlack = b.targetBlack;
                r.Evaluate();
            }
            b = r;
            best = compared;
            took = true;
        }
    }
    return took;
}

// Avoid rules come first because they can move the build to another combination or family; the
// drop and force rules then act on the inks of that result.
bool TStabilizerImp::Rules(const TStabilizePar &par, InkBuild &b)
{
    InkBuild p(b);
    const bool avoided = AvoidRules(par, p, b.family);
    const bool ruled = DropForceRules(par, p);
    if (!avoided && !ruled)
        return false;
    double before[kInkSlots] = {}, after[kInkSlots] = {};
    // Amounts are laid out by slot, since the active index of an ink can differ between the two
    // builds. The exact comparison filters out runs that set held flags but moved no ink, which
    // AvoidRules reports as acted.
    for (int32_t n = 0; n < b.count; ++n)
        before[b.activeSlot[n]] = b.values[n];
    for (int32_t n = 0; n < p.count; ++n)
        after[p.activeSlot[n]] = p.values[n];
    if (std::equal(std::begin(before), std::end(before), std::begin(after)))
        return false;
    b = p;
    return true;
}

// Optimises after each change, which can push another ink over its limit, so sweeps repeat until
// one changes nothing. At limits 2 and 98, an amount of 0.015 becomes 0, 0.985 becomes 1, and
// exactly 0.02 stays. An ink that the combination marks Solid is not dropped, and an Absent one is
// not forced.
bool TStabilizerImp::DropForceRules(const TStabilizePar &par, InkBuild &b)
{
    InkBuild c(b);
    bool any = false;
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        bool passChanged = false;
        for (int32_t n = 0; n < c.count; ++n) {
            DropForceRule rule;
            if (par.FindDropForceRule(c.activeKind[n], &rule) != 0)
                continue;
            const int32_t state = state_of(c, n);
            if (rule.ApplyDrop && !c.held[n] && c.values[n] > 0 && c.values[n] < rule.DropPercentage / 100 &&
                state != Solid) {
                c.SetInk(n, 0.0);
                c.Optimize();
                passChanged = true;
            }
            if (rule.ApplyForceSolid && !c.held[n] && c.values[n] < 1 &&
                c.values[n] > rule.ForceSolidPercentage / 100 && state != Absent) {
                c.SetInk(n, 1.0);
                c.Optimize();
                passChanged = true;
            }
        }
        if (!passChanged)
            break;
        any = true;
    }
    if (any)
        b = c;
    return any;
}

namespace {

// Active indexes of the two inks of an avoid rule: the last active ink of each kind.
bool find_pair(const InkBuild &b, const AvoidCombinationRule &rule, int32_t &first, int32_t &second)
{
    first = second = -1;
    for (int32_t n = 0; n < b.count; ++n)
        if (b.activeKind[n] == rule.FirstInk)
            first = n;
    for (int32_t n = 0; n < b.count; ++n)
        if (b.activeKind[n] == rule.SecondInk && n != first)
            second = n;
    return first >= 0 && second >= 0;
}

bool in_band(double v, double lo, double hi) { return v > 0 && v >= lo && v <= hi; }

// With a band of 0.02 to 0.98, an ink at 0.01 is held so that later optimising does not bring it
// into the band, while one at 0.5 stays free.
void hold_outside(InkBuild &b, int32_t i, double lo, double hi)
{
    if (b.values[i] <= lo || b.values[i] >= hi)
        b.held[i] = true;
}

} // namespace

// First decides whether a search is needed, either because too many inks are in use or because a
// rule finds both its inks inside the band. Without either, inks are held and the search is
// skipped. The search tries the candidate combinations and keeps the closest one that counts.
bool TStabilizerImp::AvoidRules(const TStabilizePar &par, InkBuild &b, int32_t family)
{
    bool acted = false;
    bool search = par.useMaxInks && b.UsedInkCount() > par.maxInks;
    if (!search) {
        b.FixZeroInks();
        acted = true;
        for (const AvoidCombinationRule &rule : par.avoidCombinationRules) {
            int32_t i1, i2;
            if (!rule.ApplyRange || !find_pair(b, rule, i1, i2))
                continue;
            const double lo = rule.DropPercentage / 100, hi = rule.ForceSolidPercentage / 100;
            if (in_band(b.values[i1], lo, hi) && in_band(b.values[i2], lo, hi)) {
                search = true;
                break;
            }
            hold_outside(b, i1, lo, hi);
            hold_outside(b, i2, lo, hi);
        }
    }
    if (!search)
        return acted;

    InkBuild q(b);
    if (family != 0 && q.family != family) {
        if (q.SwitchFamily(family, 0))
            q.Optimize();
    }
    double best = kNoBest;
    bool found = false;
    InkBuild result;
    // Outside family 0 one more candidate is added at the end. With 5 combinations k runs from 0
    // to 5, and k 5 lies past the list and switches to family 0 instead.
    const int32_t candidates = int32_t(q.familyLists[q.family].size()) + (q.family != 0 ? 1 : 0);
    for (int32_t k = 0; k < candidates; ++k) {
        InkBuild t(q);
        const bool moved = size_t(k) < q.familyLists[q.family].size() ? t.SwitchCombination(k) : t.SwitchFamily(0, 0);
        if (!moved)
            continue;
        t.Optimize();
        bool lastActed = false;
        for (const AvoidCombinationRule &rule : par.avoidCombinationRules) {
            lastActed = false;
            int32_t i1, i2;
            if (!rule.ApplyRange || !find_pair(t, rule, i1, i2))
                continue;
            const double lo = rule.DropPercentage / 100, hi = rule.ForceSolidPercentage / 100;
            if (!(in_band(t.values[i1], lo, hi) && in_band(t.values[i2], lo, hi))) {
                hold_outside(t, i1, lo, hi);
                hold_outside(t, i2, lo, hi);
                lastActed = true;
                continue;
            }
            // Two ways to break up the pair: drop the first ink or drop the second. The closer
            // build is kept, and a tie goes to dropping the first. An ink whose state is Solid is
            // not dropped, so with both Solid the build stays as it is.
            InkBuild a(t), c(t);
            const bool madeA = state_of(t, i1) != Solid;
            const bool madeB = state_of(t, i2) != Solid;
            if (madeA) {
                a.SetInk(i1, 0.0);
                a.Optimize();
            }
            if (madeB) {
                c.SetInk(i2, 0.0);
                c.Optimize();
            }
            if (madeA && (!madeB || a.distance <= c.distance))
                t = a;
            else if (madeB)
                t = c;
            lastActed = madeA || madeB;
        }
        // ReduceInkCount changes t and has to run even when lastActed is true, so it must stay on
        // the left of the ||.
        const bool counts = (par.useMaxInks && ReduceInkCount(t, par.maxInks)) || lastActed;
        if (counts && t.distance < best) {
            result = t;
            best = t.distance;
            found = true;
        }
    }
    if (found) {
        b = result;
        acted = true;
    }
    return acted;
}

// Tries each droppable ink as the first to go, then removes the smallest remaining one until the
// limit is met, and keeps the closest outcome. From 5 inks to 3 that is one chosen drop and
// usually one more by size. b is untouched when no attempt reaches the limit.
bool TStabilizerImp::ReduceInkCount(InkBuild &b, int32_t limit)
{
    if (b.UsedInkCount() <= limit) {
        b.FixZeroInks();
        return true;
    }
    InkBuild t0(b);
    t0.Optimize();
    double best = kNoBest;
    bool kept = false;
    InkBuild keep;
    for (int32_t i = 0; i < t0.count; ++i) {
        if (t0.held[i] || !(t0.values[i] > 0) || state_of(t0, i) == Solid)
            continue;
        InkBuild t(t0);
        t.SetInk(i, 0.0);
        t.Optimize();
        for (int32_t attempt = 0; attempt < t0.count && t.UsedInkCount() > limit; ++attempt) {
            int32_t smallest = -1;
            for (int32_t j = 0; j < t.count; ++j)
                if (t.values[j] > 0 && state_of(t, j) != Solid && (smallest < 0 || t.values[j] <= t.values[smallest]))
                    smallest = j;
            if (smallest < 0)
                break;
            t.SetInk(smallest, 0.0);
            t.Optimize();
        }
        if (t.UsedInkCount() <= limit && t.distance < best) {
            keep = t;
            best = t.distance;
            kept = true;
        }
    }
    if (!kept)
        return false;
    b = keep;
    b.FixZeroInks();
    return true;
}

// Searches the family the given amounts belong to, then at most one alternative family, with the
// caller's held inks passed to both. Amounts are complements on the way in and out. A build with
// status 2 returns the input unchanged, with result 6.
int32_t TStabilizerImp::Reoptimize(int32_t df, const double *lab, const double *amounts, const bool *heldFlags,
                                   double *out, const char *mask, int32_t policy, double tolerance,
                                   int32_t blackGeneration)
{
    if (const int32_t rc = Check())
        return rc;
    if (!lab || !amounts || !out)
        return 1;
    const int32_t inks = converter_->GetInkCount();
    double f[kInkSlots] = {};
    bool holds[kInkSlots] = {};
    for (int32_t i = 0; i < inks; ++i) {
        f[i] = std::clamp(1.0 - amounts[i], 0.0, 1.0);
        holds[i] = heldFlags ? heldFlags[i] : false;
    }
    Prepare(df, f, mask, policy);
    auto init = [&](InkBuild &b, int32_t family) {
        b.Init(converter_.get(), lab, f, holds, family, -1);
        // The caller's flags are in process order and builds work by slot, so SlotInk translates;
        // a slot with a negative ink number is not held.
        for (int32_t s = 0; s < kInkSlots; ++s) {
            const int32_t ink = converter_->SlotInk(s);
            b.callerHeldSlots[s] = ink >= 0 && holds[ink];
        }
    };
    InkBuild e;
    init(e, kAutoFamily);
    if (e.status == 2) {
        for (int32_t i = 0; i < inks; ++i)
            out[i] = amounts[i];
        return 6;
    }
    InkBuild g(e);
    double best = kNoBest;
    for (size_t k = 0; k < e.familyLists[e.family].size(); ++k) {
        InkBuild t(e);
        if (!t.SwitchCombination(int32_t(k)))
            continue;
        t.Optimize();
        if (t.distance <= best) {
            g = t;
            best = t.distance;
        }
    }
    const double m = g.distance;
    int32_t alternative = -1;
    // From family 0 the free best match of the colour names the other family worth trying, and it
    // is taken up if e has a compatible combination for it. BestMatch also prepares the shared
    // converter again, so the selection made for the match applies from here on.
    if (e.family == 0) {
        double match[kInkSlots] = {};
        if (BestMatch(df, lab, match, mask, policy, tolerance, blackGeneration) == 0) {
            double mf[kInkSlots] = {};
            for (int32_t i = 0; i < inks; ++i)
                mf[i] = 1.0 - match[i];
            InkBuild o;
            o.Init(converter_.get(), lab, mf, nullptr, kAutoFamily, -1);
            if (o.family != 0 && e.HasCompatibleCombination(o.family))
                alternative = o.family;
        }
    } else {
        // From another family the alternative is family 0, unless an ink in slot 4 or above is
        // held with an amount above 0, since the caller wants that ink kept.
        alternative = 0;
        for (int32_t n = 0; n < e.count; ++n)
            if (e.activeSlot[n] >= 4 && e.held[n] && e.values[n] > 0)
                alternative = -1;
    }
    if (alternative >= 0) {
        InkBuild o;
        init(o, alternative);
        for (size_t k = 0; k < o.familyLists[o.family].size(); ++k) {
            InkBuild t(o);
            if (!t.SwitchCombination(int32_t(k)))
                continue;
            t.Optimize();
            // Moving to family 0 needs a gain of more than 0.5 over m, the distance reached in the
            // original family: with m 3.0, 2.6 is refused and 2.4 is taken. Another family just
            // has to be no worse than best. m stays fixed while best follows the candidates.
            if (t.distance <= best && (alternative != 0 || m - t.distance > 0.5)) {
                g = t;
                best = t.distance;
            }
        }
    }
    write_complements(g, inks, out);
    return 0;
}

// ---------------------------------------------------------------- TStabilizer

TStabilizer::TStabilizer(TProc *process) : process_(process)
{
    imp_.reset(new (std::nothrow) TStabilizerImp(process));
    status_ = imp_ ? imp_->GetStatus() : 2;
}

TStabilizer::TStabilizer(std::unique_ptr<ProcInksConverter> converter)
{
    imp_.reset(new (std::nothrow) TStabilizerImp(std::move(converter)));
    status_ = imp_ ? imp_->GetStatus() : 2;
}

// Defined here because deleting the implementation needs the complete TStabilizerImp, which is
// defined above.
TStabilizer::~TStabilizer() = default;

int32_t TStabilizer::BestMatch(int32_t df, const double *lab, double *out, const char *mask, int32_t policy,
                               double tolerance, int32_t blackGeneration)
{
    if (status_ != 0)
        return status_;
    return imp_ ? imp_->BestMatch(df, lab, out, mask, policy, tolerance, blackGeneration) : 1;
}

int32_t TStabilizer::StabilizedBestMatch(const TStabilizePar &par, const double *lab, double *out, int32_t *changed,
                                         const char *mask, int32_t policy, double tolerance, int32_t blackGeneration)
{
    // Cleared before the checks, so an early return reports no change; Stabilize called on its own
    // leaves changed untouched when it fails.
    if (changed)
        *changed = 0;
    if (status_ != 0)
        return status_;
    if (!imp_ || !out)
        return 1;
    double match[kInkSlots] = {};
    if (const int32_t rc =
            imp_->BestMatch(par.differenceFunction, lab, match, mask, policy, tolerance, blackGeneration))
        return rc;
    return imp_->Stabilize(par, lab, match, out, changed, mask, policy);
}

int32_t TStabilizer::Stabilize(const TStabilizePar &par, const double *lab, const double *amounts, double *out,
                               int32_t *changed, const char *mask, int32_t policy)
{
    if (status_ != 0)
        return status_;
    return imp_ ? imp_->Stabilize(par, lab, amounts, out, changed, mask, policy) : 1;
}

int32_t TStabilizer::Reoptimize(int32_t df, const double *lab, const double *amounts, const bool *held, double *out,
                                const char *mask, int32_t policy, double tolerance, int32_t blackGeneration)
{
    if (status_ != 0)
        return status_;
    return imp_ ? imp_->Reoptimize(df, lab, amounts, held, out, mask, policy, tolerance, blackGeneration) : 1;
}
