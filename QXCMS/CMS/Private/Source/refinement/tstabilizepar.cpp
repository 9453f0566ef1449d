// Settings of ink-set stabilisation, their defaults per strategy kind, comparison and their
// items in a strategy's resource file.
#include "tstabilizepar.h"

#include "tidb_inkset.h"

#include <reuse/rdb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The position of a name is its ink kind number, so Black is 3 and NrInks is 9. InkKindName and
// InkKindFromName both stop at 9, so a new name needs both bounds changed, and moving or
// respelling one changes how stored rules are read.
const char *const kInkKindNames[] = {"Cyan",   "Magenta", "Yellow", "Black",  "Red",
                                     "Orange", "Green",   "Blue",   "Violet", "NrInks"};

// An unordered comparison: (Cyan, Black) matches (Black, Cyan). Equality of avoid rules, their
// duplicate check and the search for a free pair rest on it, so the three agree on what counts as
// the same pair.
bool same_pair(int32_t a1, int32_t b1, int32_t a2, int32_t b2)
{
    return (a1 == a2 && b1 == b2) || (a1 == b2 && b1 == a2);
}

// Reader over one topic of a resource-file text; items that are absent leave the field alone.
class TopicReader {
public:
    TopicReader(const char *text, const char *topic) : text_(text), topic_(topic) {}
    bool Text(const char *item, std::string &out)
    {
        if (!text_ || !topic_)
            return false;
        char value[RDB_VALUE_MAX + 1] = {};
        if (!rdb_text_get_value(text_, topic_, item, value))
            return false;
        value[RDB_VALUE_MAX] = '\0';
        out = value;
        return true;
    }
    // Every typed field: read and converted only when the item is there.
    template <typename T, typename Convert>
    void Field(const char *item, T &field, Convert convert)
    {
        std::string v;
        if (Text(item, v))
            field = convert(v.c_str());
    }
    void Int(const char *item, int32_t &field)
    {
        // strtol yields 0 for text with no leading number, so an item that is present but not
        // numeric sets the field to 0 instead of leaving its default.
        Field(item, field, [](const char *v) { return int32_t(std::strtol(v, nullptr, 10)); });
    }
    void Bool(const char *item, bool &field)
    {
        Field(item, field, [](const char *v) { return std::strtol(v, nullptr, 10) != 0; });
    }
    void Double(const char *item, double &field)
    {
        Field(item, field, [](const char *v) { return std::strtod(v, nullptr); });
    }
    // A name missing from the table arrives as -1 cast to InkKind, not as the field's default.
    // FindDropForceRule refuses -1 as a query, so a single-ink rule with such an ink is not
    // matched.
    void Kind(const char *item, InkKind &field)
    {
        Field(item, field, [](const char *v) { return InkKind(InkKindFromName(v)); });
    }
    // A count of rules, bounded: negative counts read as 0, large ones as the limit.
    int32_t Count(const char *item)
    {
        int32_t n = 0;
        Int(item, n);
        if (n < 0)
            return 0;
        return n > STABILIZE_MAX_RULES ? STABILIZE_MAX_RULES : n;
    }

private:
    const char *text_;
    const char *topic_;
};

// Collects write failures in one flag: after an item fails the later ones are still attempted, and
// ok_ stays false. Write therefore needs a single check at its end instead of one for each item.
class TopicWriter {
public:
    TopicWriter(RDB *file, const char *topic) : file_(file), topic_(topic) {}
    void Text(const char *item, const char *value)
    {
        if (!rdb_add_item(file_, topic_, item, value, ""))
            ok_ = false;
    }
    void Int(const char *item, int32_t value)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d", int(value));
        Text(item, buf);
    }
    void Double(const char *item, double value)
    {
        char buf[64];
        // Three decimals are kept: 2.0 is stored as 2.000 and 1.23456 as 1.235, so finer settings
        // come back rounded after a write and a read.
        std::snprintf(buf, sizeof buf, "%5.3lf", value);
        Text(item, buf);
    }
    bool Ok() const { return ok_; }

private:
    RDB *file_;
    const char *topic_;
    bool ok_ = true;
};

// Rule numbers start at 0: prefix DropForceRule, n 0 and suffix _Ink give DropForceRule0_Ink. Read
// and Write both form the item names of their rules here, which keeps the two sides in step.
std::string numbered(const char *prefix, size_t n, const char *suffix)
{
    return std::string(prefix) + std::to_string(n) + suffix;
}

} // namespace

const char *InkKindName(int32_t kind) { return kind >= 0 && kind <= 9 ? kInkKindNames[kind] : "Unknown"; }

int32_t InkKindFromName(const char *text)
{
    if (!text)
        return -1;
    for (int32_t k = 0; k <= 9; ++k)
        if (std::strcmp(text, kInkKindNames[k]) == 0)
            return k;
    return -1;
}

// Percentages count even when their ApplyDrop or ApplyForceSolid flag is off, so two rules with
// the same effect can compare unequal. Equals is more lenient for the classic steps, where the
// settings of a step that is off are ignored.
bool DropForceRule::operator==(const DropForceRule &o) const
{
    return Target == o.Target && Ink == o.Ink && ApplyDrop == o.ApplyDrop && DropPercentage == o.DropPercentage &&
           ApplyForceSolid == o.ApplyForceSolid && ForceSolidPercentage == o.ForceSolidPercentage;
}

bool AvoidCombinationRule::operator==(const AvoidCombinationRule &o) const
{
    return same_pair(FirstInk, SecondInk, o.FirstInk, o.SecondInk) && ApplyRange == o.ApplyRange &&
           DropPercentage == o.DropPercentage && ForceSolidPercentage == o.ForceSolidPercentage;
}

TStabilizePar::TStabilizePar(int32_t kind) { SetDefaults(kind); }

TStabilizePar::TStabilizePar(int32_t differenceFunction_, double totalDeltaE_, bool useMaxInks_, int32_t maxInks_,
                             double maxInksDeltaE_, bool forceSolid_, int32_t forceSolidOption_,
                             double forceSolidDeltaE_, double forceSolidPercentage_, bool dropBlack_,
                             int32_t dropBlackOption_, double dropBlackDeltaE_, double dropBlackPercentage_,
                             bool dropMin_, int32_t dropMinOption_, double dropMinDeltaE_, double dropMinPercentage_,
                             bool allowBlueBlack_, double blueBlackMinPercentage_, double blueBlackMaxPercentage_)
{
    // Supplies what the argument list lacks: rulesMode becomes ClassicSolvane and both rule lists
    // are empty. It has to come first, because it writes the other fields too and would undo the
    // assignments below.
    SetDefaults(2);
    differenceFunction = differenceFunction_;
    totalDeltaE = totalDeltaE_;
    useMaxInks = useMaxInks_;
    maxInks = maxInks_;
    maxInksDeltaE = maxInksDeltaE_;
    forceSolid = forceSolid_;
    forceSolidOption = forceSolidOption_;
    forceSolidDeltaE = forceSolidDeltaE_;
    forceSolidPercentage = forceSolidPercentage_;
    dropBlack = dropBlack_;
    dropBlackOption = dropBlackOption_;
    dropBlackDeltaE = dropBlackDeltaE_;
    dropBlackPercentage = dropBlackPercentage_;
    dropMin = dropMin_;
    dropMinOption = dropMinOption_;
    dropMinDeltaE = dropMinDeltaE_;
    dropMinPercentage = dropMinPercentage_;
    allowBlueBlack = allowBlueBlack_;
    blueBlackMinPercentage = blueBlackMinPercentage_;
    blueBlackMaxPercentage = blueBlackMaxPercentage_;
}

// Kind 2 switches on the force-solid, drop-black and drop-min steps and selects the ClassicSolvane
// rules mode; other kinds leave the steps off and select Generic. The remaining values do not
// depend on the kind.
void TStabilizePar::SetDefaults(int32_t kind)
{
    const bool extended = kind == 2;
    differenceFunction = 0;
    totalDeltaE = 2.0;
    useMaxInks = false;
    maxInks = 4;
    maxInksDeltaE = 0.0;
    forceSolid = extended;
    forceSolidOption = ByDeltaE;
    forceSolidDeltaE = 2.0;
    // Percentage limits start at values that cannot trigger. PercentageRules forces amounts above
    // the limit and drops amounts below it, and ink fractions lie between 0 and 1, so 100 for
    // solid and 0 for the two drops have no effect until they are edited.
    forceSolidPercentage = 100.0;
    dropBlack = extended;
    dropBlackOption = ByDeltaE;
    dropBlackDeltaE = 2.0;
    dropBlackPercentage = 0.0;
    dropMin = extended;
    dropMinOption = ByDeltaE;
    dropMinDeltaE = 2.0;
    dropMinPercentage = 0.0;
    allowBlueBlack = true;
    blueBlackMinPercentage = 0.0;
    blueBlackMaxPercentage = 100.0;
    rulesMode = extended ? ClassicSolvane : Generic;
    // Read calls this on an object that may already hold rules and then appends, so without the
    // clearing the old rules would remain in front of the new ones.
    dropForceRules.clear();
    avoidCombinationRules.clear();
}

// Starts from the defaults of kind 2 and overwrites just the items found, so a partial topic still
// gives a complete set of settings. The result is 0 in every case, also with a null text or topic,
// which leaves the defaults in place.
int32_t TStabilizePar::Read(const char *text, const char *topic)
{
    SetDefaults(2);
    rdb_text_reset();
    TopicReader r(text, topic);
    r.Int("Difference Function", differenceFunction);
    r.Double("Total DeltaE", totalDeltaE);
    r.Bool("Use Maximum Number of Inks", useMaxInks);
    r.Int("Maximum Number of Inks", maxInks);
    r.Double("Maximum Number of Inks DeltaE", maxInksDeltaE);
    r.Bool("Force Solid", forceSolid);
    r.Int("Force Solid Option", forceSolidOption);
    r.Double("Force Solid DeltaE", forceSolidDeltaE);
    r.Double("Force Solid Percentage", forceSolidPercentage);
    r.Bool("Drop Black", dropBlack);
    r.Int("Drop Black Option", dropBlackOption);
    r.Double("Drop Black DeltaE", dropBlackDeltaE);
    r.Double("Drop Black Percentage", dropBlackPercentage);
    r.Bool("Drop Min", dropMin);
    r.Int("Drop Min Option", dropMinOption);
    r.Double("Drop Min DeltaE", dropMinDeltaE);
    r.Double("Drop Min Percentage", dropMinPercentage);
    r.Bool("Allow Blue Black Combinations", allowBlueBlack);
    r.Double("Allow Blue Black Min Percentage", blueBlackMinPercentage);
    r.Double("Allow Blue Black Max Percentage", blueBlackMaxPercentage);
    std::string mode;
    if (r.Text("StabilizeRulesMode", mode))
        rulesMode = mode == "Generic" ? Generic : ClassicSolvane;

    const int32_t drops = r.Count("NumDropForceRules");
    // A rule is appended for each counted number even when some of its items are absent; those
    // fields keep what DropForceRule starts with. With a count of 2, items numbered 0 and 1 are
    // looked up.
    for (int32_t n = 0; n < drops; ++n) {
        auto item = [n](const char *suffix) { return numbered("DropForceRule", size_t(n), suffix); };
        DropForceRule rule;
        r.Field(item("_Target").c_str(), rule.Target,
                [](const char *v) { return std::string(v) == "SingleInk" ? SingleInk : AllInks; });
        r.Kind(item("_Ink").c_str(), rule.Ink);
        r.Bool(item("_ApplyDrop").c_str(), rule.ApplyDrop);
        r.Double(item("_DropPercentage").c_str(), rule.DropPercentage);
        r.Bool(item("_ApplyForceSolid").c_str(), rule.ApplyForceSolid);
        r.Double(item("_ForceSolidPercentage").c_str(), rule.ForceSolidPercentage);
        dropForceRules.push_back(rule);
    }
    const int32_t avoids = r.Count("NumAvoidCombinationRules");
    for (int32_t n = 0; n < avoids; ++n) {
        auto item = [n](const char *suffix) { return numbered("AvoidCombinationRule", size_t(n), suffix); };
        AvoidCombinationRule rule;
        r.Kind(item("_FirstInk").c_str(), rule.FirstInk);
        r.Kind(item("_SecondInk").c_str(), rule.SecondInk);
        r.Bool(item("_ApplyRange").c_str(), rule.ApplyRange);
        r.Double(item("_DropPercentage").c_str(), rule.DropPercentage);
        r.Double(item("_ForceSolidPercentage").c_str(), rule.ForceSolidPercentage);
        avoidCombinationRules.push_back(rule);
    }
    rdb_text_reset();
    return 0;
}

// Uses the same item names as Read, and they must stay identical character by character: a renamed
// item would be absent for Read and fall back to its default without an error. Limits are written
// whether or not their step is on, so a step that is switched off keeps them across a save.
int32_t TStabilizePar::Write(RDB *file, const char *topic) const
{
    if (!file || !topic)
        return -1;
    TopicWriter w(file, topic);
    w.Int("Difference Function", differenceFunction);
    w.Double("Total DeltaE", totalDeltaE);
    w.Int("Use Maximum Number of Inks", useMaxInks ? 1 : 0);
    w.Int("Maximum Number of Inks", maxInks);
    w.Double("Maximum Number of Inks DeltaE", maxInksDeltaE);
    w.Int("Force Solid", forceSolid ? 1 : 0);
    w.Int("Force Solid Option", forceSolidOption);
    w.Double("Force Solid DeltaE", forceSolidDeltaE);
    w.Double("Force Solid Percentage", forceSolidPercentage);
    w.Int("Drop Black", dropBlack ? 1 : 0);
    w.Int("Drop Black Option", dropBlackOption);
    w.Double("Drop Black DeltaE", dropBlackDeltaE);
    w.Double("Drop Black Percentage", dropBlackPercentage);
    w.Int("Drop Min", dropMin ? 1 : 0);
    w.Int("Drop Min Option", dropMinOption);
    w.Double("Drop Min DeltaE", dropMinDeltaE);
    w.Double("Drop Min Percentage", dropMinPercentage);
    w.Int("Allow Blue Black Combinations", allowBlueBlack ? 1 : 0);
    w.Double("Allow Blue Black Min Percentage", blueBlackMinPercentage);
    w.Double("Allow Blue Black Max Percentage", blueBlackMaxPercentage);
    w.Text("StabilizeRulesMode", rulesMode == Generic ? "Generic" : "ClassicSolvane");
    w.Int("NumDropForceRules", int32_t(dropForceRules.size()));
    for (size_t n = 0; n < dropForceRules.size(); ++n) {
        const DropForceRule &rule = dropForceRules[n];
        w.Text(numbered("DropForceRule", n, "_Target").c_str(), rule.Target == SingleInk ? "SingleInk" : "AllInks");
        w.Text(numbered("DropForceRule", n, "_Ink").c_str(), InkKindName(rule.Ink));
        w.Int(numbered("DropForceRule", n, "_ApplyDrop").c_str(), rule.ApplyDrop ? 1 : 0);
        w.Double(numbered("DropForceRule", n, "_DropPercentage").c_str(), rule.DropPercentage);
        w.Int(numbered("DropForceRule", n, "_ApplyForceSolid").c_str(), rule.ApplyForceSolid ? 1 : 0);
        w.Double(numbered("DropForceRule", n, "_ForceSolidPercentage").c_str(), rule.ForceSolidPercentage);
    }
    w.Int("NumAvoidCombinationRules", int32_t(avoidCombinationRules.size()));
    for (size_t n = 0; n < avoidCombinationRules.size(); ++n) {
        const AvoidCombinationRule &rule = avoidCombinationRules[n];
        w.Text(numbered("AvoidCombinationRule", n, "_FirstInk").c_str(), InkKindName(rule.FirstInk));
        w.Text(numbered("AvoidCombinationRule", n, "_SecondInk").c_str(), InkKindName(rule.SecondInk));
        w.Int(numbered("AvoidCombinationRule", n, "_ApplyRange").c_str(), rule.ApplyRange ? 1 : 0);
        w.Double(numbered("AvoidCombinationRule", n, "_DropPercentage").c_str(), rule.DropPercentage);
        w.Double(numbered("AvoidCombinationRule", n, "_ForceSolidPercentage").c_str(), rule.ForceSolidPercentage);
    }
    return w.Ok() ? 0 : -1;
}

// Compares effective settings rather than raw fields, so values that a switch makes irrelevant
// mostly do not count as a difference. Doubles are compared exactly, without a tolerance.
bool TStabilizePar::Equals(const TStabilizePar &o) const
{
    if (differenceFunction != o.differenceFunction || totalDeltaE != o.totalDeltaE)
        return false;
    if (useMaxInks != o.useMaxInks || (useMaxInks && (maxInks != o.maxInks || maxInksDeltaE != o.maxInksDeltaE)))
        return false;
    // Compares one classic step. Off on both sides means equal whatever the limits are. On with
    // ByDeltaE, DeltaE limits of 2.0 and 3.0 differ while differing percentages are ignored, and
    // ByPercentage does the reverse. The percentages come before the DeltaE values in the
    // parameter list, so the calls must keep that order.
    auto step_equal = [](bool on, bool oon, int32_t opt, int32_t oopt, double pct, double opct, double de, double ode) {
        if (on != oon)
            return false;
        if (!on)
            return true;
        if (opt != oopt)
            return false;
        if (opt == ByPercentage)
            return pct == opct;
        if (opt == ByDeltaE)
            return de == ode;
        return true;
    };
    if (!step_equal(forceSolid, o.forceSolid, forceSolidOption, o.forceSolidOption, forceSolidPercentage,
                    o.forceSolidPercentage, forceSolidDeltaE, o.forceSolidDeltaE) ||
        !step_equal(dropBlack, o.dropBlack, dropBlackOption, o.dropBlackOption, dropBlackPercentage,
                    o.dropBlackPercentage, dropBlackDeltaE, o.dropBlackDeltaE) ||
        !step_equal(dropMin, o.dropMin, dropMinOption, o.dropMinOption, dropMinPercentage, o.dropMinPercentage,
                    dropMinDeltaE, o.dropMinDeltaE))
        return false;
    if (allowBlueBlack != o.allowBlueBlack)
        return false;
    // The band of a forbidden violet-and-black build is compared only when both forbid it and
    // the other's band starts at 0, which is how stored strategies have always been compared.
    if (!allowBlueBlack && !o.allowBlueBlack && o.blueBlackMinPercentage == 0.0 &&
        (blueBlackMinPercentage != o.blueBlackMinPercentage || blueBlackMaxPercentage != o.blueBlackMaxPercentage))
        return false;
    if (rulesMode != o.rulesMode)
        return false;
    // Both lists are order-sensitive: the same rules in another sequence compare unequal. The size
    // test has to precede std::equal, whose three-iterator form would read past the end of a
    // shorter second list.
    return dropForceRules == o.dropForceRules && avoidCombinationRules.size() == o.avoidCombinationRules.size() &&
           std::equal(avoidCombinationRules.begin(), avoidCombinationRules.end(), o.avoidCombinationRules.begin());
}

// Some tests are ranges, not exact values: maxInks passes from 3 upwards, a force-solid percentage
// from 100 upwards and the drop percentages from 0 downwards. kind affects just the three step
// flags: kind 2 needs them on, another kind needs them off.
bool TStabilizePar::IsDefault(int32_t kind) const
{
    const bool extended = kind == 2;
    return differenceFunction == 0 && totalDeltaE == 2.0 && !useMaxInks && maxInks >= 3 && !(maxInksDeltaE > 0.0) &&
           forceSolidOption == 0 && dropBlackOption == 0 && dropMinOption == 0 && forceSolidDeltaE == 2.0 &&
           dropBlackDeltaE == 2.0 && dropMinDeltaE == 2.0 && forceSolidPercentage >= 100.0 &&
           !(dropBlackPercentage > 0.0) && !(dropMinPercentage > 0.0) && allowBlueBlack &&
           blueBlackMinPercentage == 0.0 && blueBlackMaxPercentage == 100.0 && dropForceRules.empty() &&
           avoidCombinationRules.empty() && forceSolid == extended && dropBlack == extended && dropMin == extended;
}

// The first test that hits decides, and kind 3 comes before the rest. For other kinds an allowed
// violet and black gives 710 whatever the band; when forbidden, a band of 0 to 100 gives 1200 and
// one of 0 to 80 gives 1202.
int32_t TStabilizePar::RequiredVersion(int32_t kind) const
{
    if (kind == 3)
        return 13020;
    if (allowBlueBlack)
        return 710;
    if (blueBlackMinPercentage != 0.0)
        return 1202;
    return blueBlackMaxPercentage == 100.0 ? 1200 : 1202;
}

// A rule for the ink itself beats the AllInks rule wherever the two stand in the list, hence two
// passes. With AllInks first and a SingleInk rule for Black second, Black gets the second and Cyan
// the first. rule may be null for a pure existence test.
int32_t TStabilizePar::FindDropForceRule(int32_t inkKind, DropForceRule *rule) const
{
    if (inkKind == -1)
        return -1;
    for (const DropForceRule &r : dropForceRules)
        if (r.Target == SingleInk && r.Ink == inkKind) {
            if (rule)
                *rule = r;
            return 0;
        }
    for (const DropForceRule &r : dropForceRules)
        if (r.Target == AllInks) {
            if (rule)
                *rule = r;
            return 0;
        }
    return -1;
}

// Allows one AllInks rule at most and one SingleInk rule per ink. FindDropForceRule stops at the
// first hit, so a duplicate would be a rule that never takes effect.
int32_t TStabilizePar::ValidateDropForceRules(const std::vector<DropForceRule> &rules)
{
    int32_t all = 0;
    std::vector<int32_t> single;
    for (const DropForceRule &r : rules) {
        if (r.Target == AllInks) {
            if (++all > 1)
                return -1;
        } else if (r.Target == SingleInk) {
            if (std::find(single.begin(), single.end(), int32_t(r.Ink)) != single.end())
                return -1;
            single.push_back(r.Ink);
        }
    }
    return 0;
}

int32_t TStabilizePar::SetDropForceRules(const std::vector<DropForceRule> &rules)
{
    if (ValidateDropForceRules(rules) != 0)
        return -1;
    dropForceRules = rules;
    return 0;
}

// Compares each pair of rules once and ignores ApplyRange, so Cyan with Black and Black with Cyan
// are duplicates even if one of them is switched off. Failure is 1 here but -1 for the drop and
// force rules, so test the result against 0.
int32_t TStabilizePar::ValidateAvoidRules(const std::vector<AvoidCombinationRule> &rules)
{
    for (size_t i = 0; i < rules.size(); ++i)
        for (size_t j = i + 1; j < rules.size(); ++j)
            if (same_pair(rules[i].FirstInk, rules[i].SecondInk, rules[j].FirstInk, rules[j].SecondInk))
                return 1;
    return 0;
}

int32_t TStabilizePar::SetAvoidRules(const std::vector<AvoidCombinationRule> &rules)
{
    if (ValidateAvoidRules(rules) != 0)
        return 1;
    avoidCombinationRules = rules;
    return 0;
}

int32_t TStabilizePar::ProposeDropForceRule(int32_t inkSetId, const std::vector<DropForceRule> &rules,
                                            DropForceRule *rule) const
{
    return ProposeDropForceRuleForTypes(TIDB_GetInkSetTypes(inkSetId), rules, rule);
}

int32_t TStabilizePar::ProposeDropForceRuleForTypes(const std::vector<int32_t> &types,
                                                    const std::vector<DropForceRule> &rules, DropForceRule *rule) const
{
    // An empty argument stands for the object's own rules; a caller's separate list counts from
    // its first entry on.
    const std::vector<DropForceRule> &list = rules.empty() ? dropForceRules : rules;
    DropForceRule r;
    if (list.empty()) {
        r.Target = AllInks;
        r.Ink = NrInks;
    } else {
        // Takes the first ink of the set that has no SingleInk rule; an AllInks rule does not
        // count as covering it. For types Cyan, Magenta, Black and one rule for Cyan, the proposal
        // is Magenta.
        for (int32_t type : types) {
            bool present = false;
            for (const DropForceRule &x : list)
                if (x.Target == SingleInk && x.Ink == type)
                    present = true;
            if (!present) {
                r.Target = SingleInk;
                r.Ink = InkKind(type);
                break;
            }
        }
    }
    r.ApplyDrop = true;
    r.ApplyForceSolid = true;
    r.DropPercentage = 2.0;
    r.ForceSolidPercentage = 98.0;
    if (rule)
        *rule = r;
    return 0;
}

int32_t TStabilizePar::ProposeAvoidRule(int32_t inkSetId, const std::vector<AvoidCombinationRule> &rules,
                                        AvoidCombinationRule *rule) const
{
    return ProposeAvoidRuleForTypes(TIDB_GetInkSetTypes(inkSetId), rules, rule);
}

int32_t TStabilizePar::ProposeAvoidRuleForTypes(const std::vector<int32_t> &types,
                                                const std::vector<AvoidCombinationRule> &rules,
                                                AvoidCombinationRule *rule) const
{
    const std::vector<AvoidCombinationRule> &list = rules.empty() ? avoidCombinationRules : rules;
    if (types.size() < 2)
        return 1;
    auto propose = [&](int32_t first, int32_t second) {
        AvoidCombinationRule r;
        r.FirstInk = InkKind(first);
        r.SecondInk = InkKind(second);
        r.ApplyRange = true;
        r.DropPercentage = 2.0;
        r.ForceSolidPercentage = 98.0;
        if (rule)
            *rule = r;
        return 0;
    };
    if (list.empty())
        return propose(types[0], types[1]);
    // Walks the pairs in set order and stops at the first one without a rule. For Cyan, Magenta,
    // Yellow with Cyan and Magenta taken, the proposal is Cyan and Yellow. When no pair is free
    // the result is 1 and rule is not written.
    for (size_t i = 0; i < types.size(); ++i)
        for (size_t j = 0; j < types.size(); ++j) {
            if (i == j)
                continue;
            bool present = false;
            for (const AvoidCombinationRule &x : list)
                if (same_pair(x.FirstInk, x.SecondInk, types[i], types[j]))
                    present = true;
            if (!present)
                return propose(types[i], types[j]);
        }
    return 1;
}

bool TStabilizePar::GetBlueBlack(double *minimum, double *maximum) const
{
    if (minimum)
        *minimum = blueBlackMinPercentage;
    if (maximum)
        *maximum = blueBlackMaxPercentage;
    return allowBlueBlack;
}

// The limits are percentages. Classic divides them by 100 and acts on amounts strictly between the
// two, so a band whose ends are equal matches nothing.
void TStabilizePar::SetBlueBlack(bool allow, double minimum, double maximum)
{
    allowBlueBlack = allow;
    blueBlackMinPercentage = minimum;
    blueBlackMaxPercentage = maximum;
}

// The classic path reacts to limits of exactly 3 or 2, and uses deltaE as tolerance for the limit
// of 2; the rule path compares the ink count with whichever limit is set.
void TStabilizePar::SetMaxInks(bool use, int32_t limit, double deltaE)
{
    useMaxInks = use;
    maxInks = limit;
    maxInksDeltaE = deltaE;
}
