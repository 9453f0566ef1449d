// Ink-set stabilisation through the colour-management interface: the stabilisation parameter
// objects with their two rule lists, and stabilised colour builds of a process through the
// stabiliser the process keeps.
#include "tcms_stabilize.h"

#include "api_guard.h"
#include "tcms_coltransf.h"
#include "tcms_proc.h"
#include "tproc.h"
#include "tstabilizepar.h"
#include "tstabilizer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Integers from callers are range-checked before the cast, so an out-of-range number becomes
// InkUnknown and not an enum value without a name.
InkKind ink_kind(int32_t v) { return v >= InkCyan && v <= NrInks ? InkKind(v) : InkUnknown; }

// The conversion normalises: any target other than SingleInk becomes AllInks, and any non-zero
// flag becomes true. A rule sent in with apply_drop 5 therefore reads back through from_rule as 1.
// Percentages pass unchanged.
DropForceRule to_rule(const TDropOrForceRule &r)
{
    DropForceRule out;
    out.Target = r.target == SingleInk ? SingleInk : AllInks;
    out.Ink = ink_kind(r.ink);
    out.ApplyDrop = r.apply_drop != 0;
    out.DropPercentage = r.drop_percentage;
    out.ApplyForceSolid = r.apply_force_solid != 0;
    out.ForceSolidPercentage = r.force_solid_percentage;
    return out;
}

TDropOrForceRule from_rule(const DropForceRule &r)
{
    TDropOrForceRule out;
    out.target = r.Target;
    out.ink = r.Ink;
    out.apply_drop = r.ApplyDrop ? 1 : 0;
    out.drop_percentage = r.DropPercentage;
    out.apply_force_solid = r.ApplyForceSolid ? 1 : 0;
    out.force_solid_percentage = r.ForceSolidPercentage;
    return out;
}

// Both inks go through ink_kind separately, so one bad number leaves the other ink intact.
AvoidCombinationRule to_rule(const TAvoidCombinationRule &r)
{
    AvoidCombinationRule out;
    out.FirstInk = ink_kind(r.first_ink);
    out.SecondInk = ink_kind(r.second_ink);
    out.ApplyRange = r.apply_range != 0;
    out.DropPercentage = r.drop_percentage;
    out.ForceSolidPercentage = r.force_solid_percentage;
    return out;
}

TAvoidCombinationRule from_rule(const AvoidCombinationRule &r)
{
    TAvoidCombinationRule out;
    out.first_ink = r.FirstInk;
    out.second_ink = r.SecondInk;
    out.apply_range = r.ApplyRange ? 1 : 0;
    out.drop_percentage = r.DropPercentage;
    out.force_solid_percentage = r.ForceSolidPercentage;
    return out;
}

// The argument type picks the to_rule overload, and To has to match what that overload returns. To
// cannot be deduced from the argument, so callers spell out both types. Order and length are kept:
// rule i of the result comes from rule i of the input.
template <class From, class To>
std::vector<To> convert_rules(const std::vector<From> &in)
{
    std::vector<To> out;
    out.reserve(in.size());
    for (const From &r : in)
        out.push_back(to_rule(r));
    return out;
}

// The way back, with from_rule as the overloaded step; the same need for explicit types applies.
template <class From, class To>
std::vector<To> convert_back(const std::vector<From> &in)
{
    std::vector<To> out;
    out.reserve(in.size());
    for (const From &r : in)
        out.push_back(from_rule(r));
    return out;
}

// CIE 1976 difference between the target and the process's colour of the values; -1 when
// the process gives no colour.
double difference_of(TProc *process, const double *lab, const double *values)
{
    // Needs lab to hold three doubles and values one entry per ink of the process.
    double got[3] = {};
    if (TCMS_ProcDevToLab(process, 0, values, got, nullptr, 1, nullptr) != 0)
        return -1.0;
    // Example: target (50, 0, 0) and colour (50, 3, 4) give sqrt(0 + 9 + 16) = 5. A distance is
    // never negative, so -1 stays unambiguous as the failure mark.
    return std::sqrt((got[0] - lab[0]) * (got[0] - lab[0]) + (got[1] - lab[1]) * (got[1] - lab[1]) +
                     (got[2] - lab[2]) * (got[2] - lab[2]));
}

// Common path of proc_stabilize and proc_stabilize_with_par. values is both input and output and
// must hold GetNrOfInks() doubles. It must not overlap lab when difference is wanted, because lab
// is read again after values has been overwritten.
int32_t stabilize(TProc *process, const TStabilizePar &par, const double *lab, double *values, const char *pattern,
                  int32_t *changed, double *difference, int32_t policy)
{
    TStabilizer *s = process->GetStabilizer();
    if (!s)
        return -1;
    // Checked before the cast to size_t, where a negative count would turn into a huge vector
    // size.
    const int32_t n = process->GetNrOfInks();
    if (n <= 0)
        return -1;
    std::vector<double> out(static_cast<size_t>(n));
    // Stands in when the caller passes no changed pointer, so Stabilize gets a valid address
    // either way.
    int32_t local = 0;
    // The result goes to a separate buffer, so values is still the caller's input if the call
    // fails.
    const int32_t r = s->Stabilize(par, lab, values, out.data(), changed ? changed : &local, pattern, policy);
    if (r == 0) {
        std::memcpy(values, out.data(), out.size() * sizeof(double));
        // Measured after the copy, hence for the stabilised values and not for the ones passed in.
        // On any other result *difference is left unwritten.
        if (difference)
            *difference = difference_of(process, lab, values);
    }
    // The stabiliser's own code is passed on unchanged; -1 is added above for a missing stabiliser
    // or ink count.
    return r;
}

} // namespace

// ---------------------------------------------------------------- process entries

namespace cms_api {

// Builds a parameter object from kind for this one call. record is read as the target colour,
// three doubles; changed and difference may be null.
int32_t proc_stabilize(TProc *process, int32_t kind, const void *record, double *values, const char *pattern,
                       int32_t *changed, double *difference, int32_t options)
{
    if (!process || !record || !values)
        return -1;
    const TStabilizePar par(kind);
    return stabilize(process, par, static_cast<const double *>(record), values, pattern, changed, difference, options);
}

// As proc_stabilize, but with the caller's parameter object, which must really be a TStabilizePar
// since void hides the type from the compiler. Here changed comes before pattern, the other way
// round from proc_stabilize.
int32_t proc_stabilize_with_par(TProc *process, const void *parameters, const void *record, double *values,
                                int32_t *changed, const char *pattern, double *difference, int32_t options)
{
    if (!process || !parameters || !record || !values)
        return -1;
    return stabilize(process, *static_cast<const TStabilizePar *>(parameters), static_cast<const double *>(record),
                     values, pattern, changed, difference, options);
}

// Starts from a colour, not from existing ink values: values is only written, and only on result
// 0. record is an output here despite its const type, and must point to a writable int32_t. In the
// other entries it is a block of doubles to read.
int32_t proc_stabilize_color(TProc *process, const void *parameters, const void *record, const double *lab,
                             double *values, double *difference, const char *pattern, int32_t options)
{
    if (!process || !parameters || !record || !lab || !values)
        return -1;
    TStabilizer *s = process->GetStabilizer();
    const int32_t n = process->GetNrOfInks();
    if (!s || n <= 0)
        return -1;
    // Each ink starts at 1.0, the level that the mask step in proc_stabilize_inks counts as
    // carrying no amount.
    std::vector<double> out(static_cast<size_t>(n), 1.0);
    int32_t changed = 0;
    const int32_t r = s->StabilizedBestMatch(*static_cast<const TStabilizePar *>(parameters), lab, out.data(), &changed,
                                             pattern, options, 0.0, 0);
    // The record receives whether the stabiliser changed the best match.
    *static_cast<int32_t *>(const_cast<void *>(record)) = changed;
    // The record has been written by now whatever r is, while values and difference change only on
    // 0.
    if (r == 0) {
        std::memcpy(values, out.data(), out.size() * sizeof(double));
        if (difference)
            *difference = difference_of(process, lab, values);
    }
    return r;
}

// inks, ink_flags and values each need one entry per ink of the process. A non-zero flag holds its
// ink.
int32_t proc_stabilize_inks(TProc *process, int32_t mode, const void *record, const double *inks,
                            const int32_t *ink_flags, double *values, const char *pattern, int32_t options)
{
    if (!process || !record || !inks || !ink_flags || !values)
        return -1;
    TStabilizer *s = process->GetStabilizer();
    const int32_t n = process->GetNrOfInks();
    if (!s || n <= 0)
        return -1;
    // Held inks from the flags; every ink that carries some amount is enabled in the mask.
    std::unique_ptr<bool[]> held(new bool[size_t(n)]);
    // held is a plain bool array because Reoptimize is handed a pointer to its elements, which
    // std::vector<bool> cannot supply.
    for (int32_t j = 0; j < n; ++j)
        held[size_t(j)] = ink_flags[j] != 0;
    // Works on a copy, so the caller's pattern stays untouched.
    std::string mask = pattern ? pattern : "";
    // Stops at the shorter of mask and ink count. Example: pattern "+-+-" with inks 1.0, 0.4, 0.2,
    // 1.0 becomes "+++-": the second ink is below 1.0 and gets enabled, the fourth is at 1.0 and
    // stays '-'.
    for (size_t j = 0; j < mask.size() && j < size_t(n); ++j)
        if (mask[j] == '-' && inks[j] < 1.0)
            mask[j] = '+';
    std::vector<double> out(static_cast<size_t>(n));
    // A null pattern is passed on as null and not as the empty mask, so the stabiliser can still
    // tell the two apart.
    const int32_t r = s->Reoptimize(mode, static_cast<const double *>(record), inks, held.get(), out.data(),
                                    pattern ? mask.c_str() : nullptr, options, 0.0, 0);
    // Result 6 also delivers values. The code is returned as it is, so callers must not take every
    // non-zero result to mean that values is unchanged.
    if (r == 0 || r == 6)
        std::memcpy(values, out.data(), out.size() * sizeof(double));
    return r;
}

} // namespace cms_api

// ---------------------------------------------------------------- parameter objects

TStabilizePar *TCMS_StabilizeParNew(int32_t kind)
{
    // The caller owns the object and releases it with TCMS_StabilizeParDelete; the same holds for
    // the two functions that follow.
    return cms_api::guard(static_cast<TStabilizePar *>(nullptr), [&] { return new TStabilizePar(kind); });
}

TStabilizePar *TCMS_StabilizeParNewFull(int32_t difference_function, double total_delta_e, int32_t use_max_inks,
                                        int32_t max_inks, double max_inks_delta_e, int32_t force_solid,
                                        int32_t force_solid_option, double force_solid_delta_e,
                                        double force_solid_percentage, int32_t drop_black, int32_t drop_black_option,
                                        double drop_black_delta_e, double drop_black_percentage, int32_t drop_min,
                                        int32_t drop_min_option, double drop_min_delta_e, double drop_min_percentage)
{
    return cms_api::guard(static_cast<TStabilizePar *>(nullptr), [&] {
        // The flags arrive as int32_t and become bool through != 0. The last three constructor
        // arguments are fixed, as this signature has no parameters for them.
        return new TStabilizePar(difference_function, total_delta_e, use_max_inks != 0, max_inks, max_inks_delta_e,
                                 force_solid != 0, force_solid_option, force_solid_delta_e, force_solid_percentage,
                                 drop_black != 0, drop_black_option, drop_black_delta_e, drop_black_percentage,
                                 drop_min != 0, drop_min_option, drop_min_delta_e, drop_min_percentage, true, 0.0,
                                 100.0);
    });
}

TStabilizePar *TCMS_StabilizeParCopy(const TStabilizePar *par)
{
    // Copying null gives null, which callers cannot tell from a failed copy by the result alone.
    return cms_api::guard(static_cast<TStabilizePar *>(nullptr),
                          [&]() -> TStabilizePar * { return par ? new TStabilizePar(*par) : nullptr; });
}

// A null par is harmless, since delete ignores it. Otherwise par must come from one of the three
// creating functions above and not be used afterwards.
void TCMS_StabilizeParDelete(TStabilizePar *par) { delete par; }

bool TCMS_StabilizeParEqual(const TStabilizePar *a, const TStabilizePar *b)
{
    // Two nulls count as equal, one null against an object as different; Equals runs only with
    // both present.
    if (!a || !b)
        return !a && !b;
    return a->Equals(*b);
}

// The outputs follow the order of the parameters of TCMS_StabilizeParNewFull, so the values read
// here can be passed back there. The two rule lists and the blue-black limits are not among them
// and have their own getters.
int32_t TCMS_StabilizeParGetAll(const TStabilizePar *par, int32_t *difference_function, double *total_delta_e,
                                int32_t *use_max_inks, int32_t *max_inks, double *max_inks_delta_e,
                                int32_t *force_solid, int32_t *force_solid_option, double *force_solid_delta_e,
                                double *force_solid_percentage, int32_t *drop_black, int32_t *drop_black_option,
                                double *drop_black_delta_e, double *drop_black_percentage, int32_t *drop_min,
                                int32_t *drop_min_option, double *drop_min_delta_e, double *drop_min_percentage)
{
    if (!par)
        return -1;
    // Every output is optional: a null pointer is skipped, so callers may ask for single values.
    auto put = [](auto *out, auto value) {
        if (out)
            *out = value;
    };
    put(difference_function, par->differenceFunction);
    put(total_delta_e, par->totalDeltaE);
    put(use_max_inks, int32_t(par->useMaxInks));
    put(max_inks, par->maxInks);
    put(max_inks_delta_e, par->maxInksDeltaE);
    put(force_solid, int32_t(par->forceSolid));
    put(force_solid_option, par->forceSolidOption);
    put(force_solid_delta_e, par->forceSolidDeltaE);
    put(force_solid_percentage, par->forceSolidPercentage);
    put(drop_black, int32_t(par->dropBlack));
    put(drop_black_option, par->dropBlackOption);
    put(drop_black_delta_e, par->dropBlackDeltaE);
    put(drop_black_percentage, par->dropBlackPercentage);
    put(drop_min, int32_t(par->dropMin));
    put(drop_min_option, par->dropMinOption);
    put(drop_min_delta_e, par->dropMinDeltaE);
    put(drop_min_percentage, par->dropMinPercentage);
    return 0;
}

int32_t TCMS_StabilizeParSetLimits(TStabilizePar *par, int32_t allow_blue_black, double minimum, double maximum)
{
    if (!par)
        return -1;
    par->SetBlueBlack(allow_blue_black != 0, minimum, maximum);
    return 0;
}

// The return value is a flag held in a double: 1.0 when blue-black is allowed, 0.0 when not. A
// null par returns 100.0 instead, with the outputs at 0 and 100.
double TCMS_StabilizeParGetLimits(const TStabilizePar *par, double *minimum, double *maximum)
{
    if (minimum)
        *minimum = 0.0;
    if (maximum)
        *maximum = 100.0;
    if (!par)
        return 100.0;
    // Locals give GetBlueBlack valid addresses even when the caller passes null for one limit or
    // both.
    double lo = 0.0, hi = 100.0;
    const bool allowed = par->GetBlueBlack(&lo, &hi);
    if (minimum)
        *minimum = lo;
    if (maximum)
        *maximum = hi;
    return allowed ? 1.0 : 0.0;
}

// Reads the same three fields as TCMS_StabilizeParGetAll, for callers who need only the ink limit.
int32_t TCMS_StabilizeParGetOptions(const TStabilizePar *par, int32_t *use_max_inks, int32_t *max_inks,
                                    double *max_inks_delta_e)
{
    if (!par)
        return -1;
    if (use_max_inks)
        *use_max_inks = par->useMaxInks ? 1 : 0;
    if (max_inks)
        *max_inks = par->maxInks;
    if (max_inks_delta_e)
        *max_inks_delta_e = par->maxInksDeltaE;
    return 0;
}

// Sets the three values together, so to change one, read the others first with
// TCMS_StabilizeParGetOptions.
int32_t TCMS_StabilizeParSetOptions(TStabilizePar *par, int32_t use_max_inks, int32_t max_inks, double max_inks_delta_e)
{
    if (!par)
        return -1;
    par->SetMaxInks(use_max_inks != 0, max_inks, max_inks_delta_e);
    return 0;
}

// Replaces the caller's list and does not append to it. The assignment comes after the whole
// conversion, so an exception during it leaves the old list in place.
int32_t TCMS_StabilizeParGetEntries(const TStabilizePar *par, std::vector<TDropOrForceRule> *rules)
{
    if (!par || !rules)
        return -1;
    return cms_api::guard(-1, [&] {
        std::vector<DropForceRule> own;
        par->GetDropForceRules(own);
        *rules = convert_back<DropForceRule, TDropOrForceRule>(own);
        return 0;
    });
}

// Validates the converted rules, so an out-of-range ink is judged as InkUnknown.
// TCMS_StabilizeParSetEntries converts the same way and runs the same check.
int32_t TCMS_StabilizeParCheckEntries(const std::vector<TDropOrForceRule> &rules)
{
    return cms_api::guard(-1, [&] {
        return TStabilizePar::ValidateDropForceRules(convert_rules<TDropOrForceRule, DropForceRule>(rules));
    });
}

int32_t TCMS_StabilizeParSetEntries(TStabilizePar *par, const std::vector<TDropOrForceRule> &rules)
{
    if (!par)
        return -1;
    return cms_api::guard(-1, [&] {
        const std::vector<DropForceRule> list = convert_rules<TDropOrForceRule, DropForceRule>(rules);
        const int32_t check = TStabilizePar::ValidateDropForceRules(list);
        // A rejected list returns the validator's code before par is touched, so the rules already
        // stored remain.
        if (check != 0)
            return check;
        return par->SetDropForceRules(list);
    });
}

// Proposes a rule against other when given, for instance a list still being edited and not yet
// stored, and against the stored rules when other is null. An empty other is still a list: it
// means no rules, not the stored ones.
int32_t TCMS_StabilizeParGetEntryInfo(const TStabilizePar *par, int32_t ink_set, TDropOrForceRule *rule,
                                      const std::vector<TDropOrForceRule> *other)
{
    if (!par || !rule)
        return -1;
    return cms_api::guard(-1, [&] {
        std::vector<DropForceRule> list;
        if (other)
            list = convert_rules<TDropOrForceRule, DropForceRule>(*other);
        else
            par->GetDropForceRules(list);
        DropForceRule proposed;
        // rule is overwritten whatever r says, so callers should look at the result before using
        // it.
        const int32_t r = par->ProposeDropForceRule(ink_set, list, &proposed);
        *rule = from_rule(proposed);
        return r;
    });
}

// The second rule list, ink combinations to avoid, has its own set of four functions that work as
// those for the drop and force rules do; changing one list here does not pass through the other's
// setter.
int32_t TCMS_StabilizeParGetEntries2(const TStabilizePar *par, std::vector<TAvoidCombinationRule> *rules)
{
    if (!par || !rules)
        return -1;
    return cms_api::guard(-1, [&] {
        std::vector<AvoidCombinationRule> own;
        par->GetAvoidRules(own);
        *rules = convert_back<AvoidCombinationRule, TAvoidCombinationRule>(own);
        return 0;
    });
}

int32_t TCMS_StabilizeParCheckEntries2(const std::vector<TAvoidCombinationRule> &rules)
{
    return cms_api::guard(-1, [&] {
        return TStabilizePar::ValidateAvoidRules(convert_rules<TAvoidCombinationRule, AvoidCombinationRule>(rules));
    });
}

int32_t TCMS_StabilizeParSetEntries2(TStabilizePar *par, const std::vector<TAvoidCombinationRule> &rules)
{
    if (!par)
        return -1;
    return cms_api::guard(-1, [&] {
        const std::vector<AvoidCombinationRule> list =
            convert_rules<TAvoidCombinationRule, AvoidCombinationRule>(rules);
        // Validated before storing, as for the first list, so a refused list never reaches
        // SetAvoidRules.
        const int32_t check = TStabilizePar::ValidateAvoidRules(list);
        if (check != 0)
            return check;
        return par->SetAvoidRules(list);
    });
}

// As with the first list, a null other means the stored rules and an empty one means none.
int32_t TCMS_StabilizeParGetEntryInfo2(const TStabilizePar *par, int32_t ink_set, TAvoidCombinationRule *rule,
                                       const std::vector<TAvoidCombinationRule> *other)
{
    if (!par || !rule)
        return -1;
    return cms_api::guard(-1, [&] {
        std::vector<AvoidCombinationRule> list;
        if (other)
            list = convert_rules<TAvoidCombinationRule, AvoidCombinationRule>(*other);
        else
            par->GetAvoidRules(list);
        AvoidCombinationRule proposed;
        // The proposal reads par and list only; to keep the rule, the caller adds it to a list and
        // stores that with TCMS_StabilizeParSetEntries2.
        const int32_t r = par->ProposeAvoidRule(ink_set, list, &proposed);
        *rule = from_rule(proposed);
        return r;
    });
}
