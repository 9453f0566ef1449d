// Colour builds of a multi-ink process and the search over their free inks.
#include "tinkbuild.h"

#include "tcolorimetry.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Family ink slot of a family (family 0 uses the cyan slot).
int32_t family_slot(int32_t family) { return family == 0 ? 0 : 3 + family; }

// The combination every ink family falls back to when the process gives none of its own.
InkCombination family_template(int32_t family)
{
    // Each extra ink takes the place of one primary: orange stands in for cyan, green for magenta,
    // violet for yellow. Black is free in all four.
    InkCombination c;
    static const int32_t free_slots[kInkFamilies][4] = {{0, 1, 2, 3}, {1, 2, 3, 4}, {0, 2, 3, 5}, {0, 1, 3, 6}};
    for (int32_t s : free_slots[family])
        c.state[s] = Free;
    return c;
}

// Family 0 means that none of the extra inks is present. A combination with both orange and green
// belongs to families 1 and 2 and so lands in both lists.
bool belongs_to(const InkCombination &c, int32_t family)
{
    if (family == 0)
        return c.state[4] == Absent && c.state[5] == Absent && c.state[6] == Absent;
    return c.state[3 + family] != Absent;
}

// Looks at Absent and Solid slots only; a Free slot takes any amount. The comparison is exact, so
// 0.999 does not fit a Solid slot.
bool fits_exactly(const InkCombination &c, const double *slotAmounts)
{
    for (int32_t s = 0; s < kInkSlots; ++s)
        if ((c.state[s] == Absent && slotAmounts[s] != 0.0) || (c.state[s] == Solid && slotAmounts[s] != 1.0))
            return false;
    return true;
}

// Weaker than fits_exactly: only held slots count. An amount that is not held may be dropped or
// replaced when the combination is taken.
bool fits_holds(const InkCombination &c, const double *slotAmounts, const bool *slotHolds)
{
    for (int32_t s = 0; s < kInkSlots; ++s)
        if (slotHolds[s] && !c.Compatible(s, slotAmounts[s]))
            return false;
    return true;
}

// Step widths as ink fractions, coarse to fine. OptimizeRound tries them all around the same start
// point, so a round can end on a large move or a very small one.
const double kSteps[] = {0.15, 0.04, 0.01, 0.0015};

} // namespace

int32_t InkCombination::InkCount() const
{
    int32_t n = 0;
    for (int32_t s : state)
        n += s != Absent ? 1 : 0;
    return n;
}

bool InkCombination::Compatible(int32_t slot, double amount) const
{
    if (slot < 0 || slot >= kInkSlots)
        return false;
    switch (state[slot]) {
    case Free:
        return true;
    case Absent:
        return amount == 0.0;
    case Solid:
        return amount == 1.0;
    default:
        return false;
    }
}

bool InkCombination::operator==(const InkCombination &other) const
{
    return std::equal(std::begin(state), std::end(state), std::begin(other.state));
}

// Types 4 and 5 share slot 4, and types 7 and 8 share slot 6. The slot alone therefore does not
// tell the type; InkKindOf keeps that difference.
int32_t InkSlotOfType(int32_t type)
{
    static const int32_t slots[9] = {0, 1, 2, 3, 4, 4, 5, 6, 6};
    return type >= 0 && type <= 8 ? slots[type] : -1;
}

// ---------------------------------------------------------------- converter

ProcInksConverter::ProcInksConverter(TProc *process) : process_(process)
{
    if (!process) {
        status_ = 4;
        return;
    }
    // The colour of a build comes from a link "dic" of the process to the CIELAB process of
    // illuminant value 5000, both sides in the byte range 0..255; the converter keeps the link,
    // the CIELAB process and the library while it lives.
    struct LabLink {
        // The destructor body releases the link before the CIELAB process it was made with. The
        // library reference is a member, so it is still alive while both are released.
        TLibraryRef library;
        TProc *lab = nullptr;
        TProcLink *link = nullptr;
        ~LabLink()
        {
            if (link && library && library->GetProcLinkFac())
                library->GetProcLinkFac()->Release(link);
            if (lab && library && library->GetProcFac())
                library->GetProcFac()->ReleaseProc(lab);
        }
    };
    // std::function needs a callable that can be copied. The shared pointer lets copies of the
    // model use one link, which is released once when the last copy goes. The process is captured
    // as a plain pointer and must outlive the converter.
    auto hold = std::make_shared<LabLink>();
    hold->library = process->GetLibrary();
    TProcFac *procs = hold->library ? hold->library->GetProcFac() : nullptr;
    TProcLinkFac *links = hold->library ? hold->library->GetProcLinkFac() : nullptr;
    hold->lab = procs ? procs->GetLabProc(5000) : nullptr;
    TCMS_ProcLinkParams block;
    block.inFrom = block.outFrom = 0;
    block.inTo = block.outTo = 255;
    hold->link = hold->lab && links ? links->MakeProcLink("dic", process, hold->lab, &block) : nullptr;
    if (!hold->link) {
        status_ = 4;
        return;
    }
    model_ = [hold, process](const double *amounts, double *lab) {
        double in[kInkSlots], out[3];
        // The minimum keeps the loop within the local array, whatever the process reports.
        const int32_t n = std::min(process->GetNrOfInks(), kInkSlots);
        for (int32_t i = 0; i < n; ++i)
            in[i] = amounts[i] * 255.0;
        if (hold->link->ConvertDoubles(in, n, out, 3, 1) != 0)
            return false;
        // The link's byte values run backwards. L spans 0 to 110: byte 255 gives 0, byte 0 gives
        // 110, byte 51 gives 88. For a and b, byte 128 is neutral, and byte 100 gives +28.
        lab[0] = (255.0 - out[0]) * 110.0 / 255.0;
        lab[1] = 128.0 - out[1];
        lab[2] = 128.0 - out[2];
        return true;
    };
    double paper[kInkSlots] = {};
    double lab[3];
    // A trial conversion of blank paper shows that the link works before anything is built on it.
    // The ink count is tested first, so the model never runs with a count outside 1 to 7. More
    // than seven inks gives status 5, the other failures 4.
    if (process->GetNrOfInks() <= 0 || process->GetNrOfInks() > kInkSlots || !model_(paper, lab)) {
        status_ = process->GetNrOfInks() > kInkSlots ? 5 : 4;
        return;
    }
    // For any set other than 0 and 1 that has no types in the database, the list stays empty and
    // Build ends with status 5.
    const int32_t set = process->ComputeInkSetId();
    std::vector<int32_t> types = TIDB_GetInkSetTypes(set);
    // The process ink sets are classified by the process itself (CMYK and CMY) even while
    // the ink database holds no table of known ink sets.
    if (types.empty() && set == 0)
        types = {0, 1, 2, 3};
    else if (types.empty() && set == 1)
        types = {0, 1, 2};
    std::vector<std::vector<int32_t>> orders;
    process->GetInkOrder(orders);
    Build(types, orders);
}

ProcInksConverter::ProcInksConverter(const std::vector<int32_t> &inkTypes,
                                     const std::vector<std::vector<int32_t>> &inkOrders, LabFunction model)
    : model_(std::move(model))
{
    // Calling an empty std::function throws, so it is turned away here. With no process set, Build
    // takes the ink count from the length of inkTypes.
    if (!model_) {
        status_ = 4;
        return;
    }
    Build(inkTypes, inkOrders);
}

// Maps inks to slots, turns each ink order into a combination and notes which families occur. On
// an early return no combinations exist and the status says why.
void ProcInksConverter::Build(const std::vector<int32_t> &inkTypes, const std::vector<std::vector<int32_t>> &inkOrders)
{
    inkCount_ = process_ ? process_->GetNrOfInks() : int32_t(inkTypes.size());
    if (inkCount_ <= 0 || inkCount_ > kInkSlots) {
        status_ = 5;
        return;
    }
    inkTypes_.assign(size_t(inkCount_), -1);
    for (int32_t i = 0; i < inkCount_; ++i) {
        // A type list shorter than the ink count gives slot -1 for the missing inks and ends in
        // status 5, as an unknown type does.
        const int32_t slot = size_t(i) < inkTypes.size() ? InkSlotOfType(inkTypes[size_t(i)]) : -1;
        if (slot < 0) {
            status_ = 5;
            return;
        }
        inkTypes_[size_t(i)] = inkTypes[size_t(i)];
        slotInk_[slot] = i;
    }
    for (const std::vector<int32_t> &order : inkOrders) {
        // Starts with every slot Absent, so -1 entries and inks past the end of a short order need
        // no action. With inks C, M, Y, K the order {0, 1, -1, -2} gives cyan and magenta Free,
        // yellow Absent and black Solid.
        InkCombination c;
        for (int32_t i = 0; i < inkCount_ && size_t(i) < order.size(); ++i) {
            const int32_t slot = SlotOf(i);
            if (slot < 0)
                continue;
            if (order[size_t(i)] >= 0)
                c.state[slot] = Free;
            else if (order[size_t(i)] == -2)
                c.state[slot] = Solid;
        }
        combinations_.push_back(c);
    }
    // Taken from the full set of combinations. SelectCombinations narrows only allowed_, so a
    // family stays available even when the mask leaves none of its combinations.
    for (const InkCombination &c : combinations_)
        for (int32_t f = 0; f < kInkFamilies; ++f)
            if (belongs_to(c, f))
                familyAvailable_[f] = true;
    allowed_ = combinations_;
}

// Starts from the full set on each call, so masks do not add up, and a null mask brings back every
// combination. An InkBuild copies the allowed list in Init; one that already exists does not
// follow a later change.
void ProcInksConverter::SelectCombinations(const char *mask, bool restrictToCMYK)
{
    if (!mask) {
        allowed_ = combinations_;
        return;
    }
    // Reads at most eight characters. Inks beyond the end of a shorter mask count as not excluded.
    const int32_t len = int32_t(strnlen(mask, size_t(kInkSlots) + 1));
    bool excluded[kInkSlots] = {};
    for (int32_t i = 0; i < inkCount_; ++i) {
        const int32_t slot = SlotOf(i);
        if (slot < 0)
            continue;
        // The mask and the limit of four go by the ink's position in the process, the exclusion by
        // slot, so SlotOf has to translate between them.
        if ((i < len && mask[i] == '-') || (restrictToCMYK && i >= 4))
            excluded[slot] = true;
    }
    allowed_.clear();
    for (const InkCombination &c : combinations_) {
        bool ok = true;
        // A Solid slot counts as used too: a combination that needs an excluded ink at full
        // strength is dropped as well.
        for (int32_t s = 0; s < kInkSlots; ++s)
            if (excluded[s] && c.state[s] != Absent)
                ok = false;
        if (ok)
            allowed_.push_back(c);
    }
    // A mask that asks for cyan, magenta and yellow only also allows the build of those three.
    const int32_t n = std::min(len, inkCount_);
    // With four inks in the order C, M, Y, K, the mask "+++-" removes each combination with black
    // and then adds cyan, magenta and yellow as Free. The mask "+++" is too short to ask for this,
    // and a "+" on a later ink cancels it.
    bool cmy = n >= 4 && mask[0] == '+' && mask[1] == '+' && mask[2] == '+' && mask[3] != '+';
    for (int32_t i = 4; cmy && i < n; ++i)
        if (mask[i] == '+')
            cmy = false;
    if (cmy) {
        InkCombination c;
        c.state[0] = c.state[1] = c.state[2] = Free;
        allowed_.push_back(c);
    }
}

// The model expects process order, so amounts move from slot to ink here; slots without an ink are
// dropped. A non-finite result counts as failure, and the fixed grey then gives callers a defined
// colour to measure.
bool ProcInksConverter::LabOf(const double *slotAmounts, double *lab) const
{
    double amounts[kInkSlots] = {};
    for (int32_t s = 0; s < kInkSlots; ++s)
        if (slotInk_[s] >= 0)
            amounts[slotInk_[s]] = slotAmounts[s];
    if (model_ && model_(amounts, lab) && std::isfinite(lab[0]) && std::isfinite(lab[1]) && std::isfinite(lab[2]))
        return true;
    lab[0] = 50;
    lab[1] = lab[2] = 0;
    return false;
}

int32_t ProcInksConverter::SlotOf(int32_t ink) const
{
    if (ink < 0 || ink >= int32_t(inkTypes_.size()))
        return -1;
    return InkSlotOfType(inkTypes_[size_t(ink)]);
}

int32_t ProcInksConverter::InkKindOf(int32_t ink) const
{
    if (ink < 0 || ink >= int32_t(inkTypes_.size()))
        return -1;
    const int32_t t = inkTypes_[size_t(ink)];
    return t >= 0 && t <= 8 ? t : -1;
}

// The negated test also catches NaN, which fails every comparison. Formula 0 is the fallback, and
// 1e6 ranks a colour that cannot be measured behind usual candidates.
double ProcInksConverter::Distance(const double *target, const double *lab) const
{
    double d2 = DeltaESquared(target, lab, differenceFunction_);
    if (!(d2 >= 0))
        d2 = DeltaESquared(target, lab, 0);
    return d2 >= 0 ? std::sqrt(d2) : 1e6;
}

// ---------------------------------------------------------------- build

const InkCombination *InkBuild::Combination() const
{
    // The pointer leads into this build's own familyLists, so it must not be kept beyond the next
    // Init or the life of the build.
    if (family < 0 || family >= kInkFamilies || combination < 0 || size_t(combination) >= familyLists[family].size())
        return nullptr;
    return &familyLists[family][size_t(combination)];
}

// Resets the black target and the caller's holds along with the rest, so a reused build carries
// nothing over. With a null converter it stops before Setup, with no combination and a distance of
// -1.
void InkBuild::Init(const ProcInksConverter *conv, const double *target, const double *amounts, const bool *heldFlags,
                    int32_t fam, int32_t comb)
{
    family = 0;
    combination = -1;
    count = 0;
    blackIndex = familyInkIndex = -1;
    distance = -1;
    status = 0;
    keepBlack = false;
    targetBlack = -1;
    std::fill(std::begin(callerHeldSlots), std::end(callerHeldSlots), false);
    converter = conv;
    for (int32_t i = 0; i < 3; ++i)
        targetLab[i] = target ? target[i] : 0.0;
    for (std::vector<InkCombination> &l : familyLists)
        l.clear();
    if (!conv)
        return;
    const std::vector<InkCombination> &allowed = conv->AllowedCombinations();
    const int32_t inks = conv->GetInkCount();
    // An empty list, or a single combination that uses every ink, gives no real choice. The
    // templates then serve each available family: a CMYK process with one order of all four inks
    // gets the family 0 template.
    if (allowed.empty() || (allowed.size() == 1 && allowed[0].InkCount() == inks)) {
        for (int32_t f = 0; f < kInkFamilies; ++f)
            if (conv->FamilyAvailable(f))
                familyLists[f].push_back(family_template(f));
    } else {
        for (const InkCombination &c : allowed) {
            // Where other combinations exist, one that uses all inks is left out of the lists.
            if (c.InkCount() == inks)
                continue;
            for (int32_t f = 0; f < kInkFamilies; ++f)
                if (belongs_to(c, f))
                    familyLists[f].push_back(c);
        }
    }
    Setup(amounts, heldFlags, fam, comb);
}

// Needs the family lists that Init fills. It settles the family first, then the combination within
// it, then packs that combination's inks into the active arrays. keepBlack, targetBlack and
// callerHeldSlots stay as they are, so they outlast a switch.
void InkBuild::Setup(const double *amounts, const bool *heldFlags, int32_t fam, int32_t comb)
{
    double slotAmounts[kInkSlots] = {};
    bool slotHolds[kInkSlots] = {};
    for (int32_t s = 0; s < kInkSlots && converter; ++s) {
        const int32_t ink = converter->SlotInk(s);
        if (ink < 0)
            continue;
        // Clamping makes the exact tests against 0 and 1 work for values slightly out of range:
        // 1.02 becomes 1.0 and fits a Solid slot.
        slotAmounts[s] = amounts ? std::clamp(amounts[ink], 0.0, 1.0) : 0.0;
        slotHolds[s] = heldFlags ? heldFlags[ink] : false;
    }
    // Any value outside 0 to 3, kAutoFamily among them, asks for the automatic choice.
    family = fam >= 0 && fam < kInkFamilies ? fam : ChooseFamily(slotAmounts, slotHolds);
    const std::vector<InkCombination> &list = familyLists[family];
    if (comb >= 0) {
        // An index past the end falls back to the first combination, or to -1 when the family has
        // none.
        combination = size_t(comb) < list.size() ? comb : (list.empty() ? -1 : 0);
    } else {
        combination = -1;
        // The first combination that takes the amounts unchanged wins, without any search.
        for (size_t k = 0; k < list.size() && combination < 0; ++k)
            if (fits_exactly(list[k], slotAmounts))
                combination = int32_t(k);
        if (combination < 0) {
            double best = 0;
            for (size_t k = 0; k < list.size(); ++k) {
                if (!fits_holds(list[k], slotAmounts, slotHolds))
                    continue;
                // A fresh build of that combination: what this build keeps (its black, the
                // caller's holds) plays no part in the choice.
                InkBuild trial;
                // Passing k as a fixed combination sends the inner Setup down the other branch, so
                // trials do not start further trials.
                trial.Init(converter, targetLab, amounts, heldFlags, family, int32_t(k));
                trial.Optimize();
                // The first compatible combination is taken whatever its distance; later ones must
                // be strictly better, so a tie keeps the lower index.
                if (combination < 0 || trial.distance < best) {
                    best = trial.distance;
                    combination = int32_t(k);
                }
            }
        }
        // Reached when the holds rule out every combination. The first one is used all the same,
        // and status 2 reports the conflict.
        if (combination < 0 && !list.empty())
            combination = 0;
    }
    const InkCombination *c = Combination();
    // 0 means the amounts fit as they are, 1 that some must change or that there is no
    // combination, 2 that a held amount contradicts the combination. The last test overrides the
    // others.
    status = c && fits_exactly(*c, slotAmounts) ? 0 : 1;
    if (c && !fits_holds(*c, slotAmounts, slotHolds))
        status = 2;

    // Entries past count keep these values. Marking them held means they never look like free
    // inks.
    for (int32_t n = 0; n < kInkSlots; ++n) {
        activeSlot[n] = -1;
        activeKind[n] = -1;
        held[n] = true;
        values[n] = -1;
    }
    blackIndex = familyInkIndex = -1;
    count = 0;
    for (int32_t s = 0; c && s < kInkSlots; ++s) {
        // A slot whose colour the process lacks takes no part, whatever the combination says.
        if (c->state[s] == Absent || converter->SlotInk(s) < 0)
            continue;
        // Active inks are packed in slot order. For magenta, yellow, black and orange in family 1,
        // activeSlot starts 1, 2, 3, 4, blackIndex is 2 and familyInkIndex is 3.
        const int32_t n = count++;
        activeSlot[n] = s;
        activeKind[n] = converter->InkKindOf(converter->SlotInk(s));
        values[n] = slotAmounts[s];
        held[n] = slotHolds[s];
        // A Solid ink is forced to 1 and held, so the search cannot move it away from what the
        // combination demands.
        if (c->state[s] == Solid) {
            values[n] = 1.0;
            held[n] = true;
        }
        if (s == kBlackSlot)
            blackIndex = n;
        if (s == family_slot(family))
            familyInkIndex = n;
    }
    Evaluate();
}

// Considers only families whose own ink has an amount above zero. Exact fits go before mere
// compatibility with the holds, then a held family ink before one that is not. Without a candidate
// the answer is family 0.
int32_t InkBuild::ChooseFamily(const double *slotAmounts, const bool *slotHolds) const
{
    bool exact[kInkFamilies] = {}, compatible[kInkFamilies] = {};
    bool anyExact = false, anyCompatible = false;
    for (int32_t f = 1; f < kInkFamilies; ++f) {
        if (!converter || !converter->FamilyAvailable(f) || !(slotAmounts[family_slot(f)] > 0))
            continue;
        for (const InkCombination &c : familyLists[f]) {
            exact[f] = exact[f] || fits_exactly(c, slotAmounts);
            compatible[f] = compatible[f] || fits_holds(c, slotAmounts, slotHolds);
        }
        anyExact = anyExact || exact[f];
        anyCompatible = anyCompatible || compatible[f];
    }
    const bool *candidates = anyExact ? exact : (anyCompatible ? compatible : nullptr);
    if (!candidates)
        return 0;
    auto pick = [&](bool heldOnly) {
        int32_t best = -1;
        for (int32_t f = 1; f < kInkFamilies; ++f) {
            if (!candidates[f] || (heldOnly && !slotHolds[family_slot(f)]))
                continue;
            // The largest amount wins, and ">=" gives a tie to the later family: orange 0.3 and
            // violet 0.3 choose violet.
            if (best < 0 || slotAmounts[family_slot(f)] >= slotAmounts[family_slot(best)])
                best = f;
        }
        return best;
    };
    const int32_t byHeld = pick(true);
    return byHeld >= 0 ? byHeld : pick(false);
}

void InkBuild::SlotAmounts(double *out) const
{
    std::fill(out, out + kInkSlots, 0.0);
    for (int32_t n = 0; n < count; ++n)
        out[activeSlot[n]] = values[n];
}

void InkBuild::SlotHolds(bool *out) const
{
    // Starts from the caller's holds, so a hold on a slot that is not active now still limits a
    // later switch.
    std::copy(std::begin(callerHeldSlots), std::end(callerHeldSlots), out);
    for (int32_t n = 0; n < count; ++n)
        out[activeSlot[n]] = out[activeSlot[n]] || held[n];
}

// Both output arrays need room for kInkSlots entries. Inks without a slot come out as 0 and not
// held.
void InkBuild::ToProcessOrder(const double *slotValues, const bool *slotHolds, double *amounts, bool *holds) const
{
    std::fill(amounts, amounts + kInkSlots, 0.0);
    std::fill(holds, holds + kInkSlots, false);
    for (int32_t s = 0; s < kInkSlots; ++s) {
        const int32_t ink = converter ? converter->SlotInk(s) : -1;
        if (ink >= 0) {
            amounts[ink] = slotValues[s];
            holds[ink] = slotHolds[s];
        }
    }
}

// Must run after any change to values or target, since distance and currentLab are stored results.
// The return value of LabOf is not needed: on failure it has already put grey into currentLab.
void InkBuild::Evaluate()
{
    double slots[kInkSlots];
    SlotAmounts(slots);
    if (!converter) {
        distance = 1e6;
        return;
    }
    converter->LabOf(slots, currentLab);
    distance = converter->Distance(targetLab, currentLab);
    // Black off its target costs 10 units per full ink: 0.5 against a target of 0.3 adds 2.0. The
    // search can thus trade black against colour rather than having it fixed.
    if (keepBlack && targetBlack >= 0 && blackIndex >= 0)
        distance += 10.0 * std::fabs(targetBlack - values[blackIndex]);
}

void InkBuild::SetKeepBlack(bool keep, double target)
{
    keepBlack = keep;
    targetBlack = target;
    Evaluate();
}

// The index counts active inks, not slots or process inks. The ink is held from here on, so
// Optimize works around the given amount.
void InkBuild::SetInk(int32_t active, double amount)
{
    if (active < 0 || active >= count)
        return;
    values[active] = std::clamp(amount, 0.0, 1.0);
    held[active] = true;
    Evaluate();
}

// Keeps Optimize from bringing in inks that are now at exactly zero.
void InkBuild::FixZeroInks()
{
    for (int32_t n = 0; n < count; ++n)
        if (values[n] == 0.0)
            held[n] = true;
    Evaluate();
}

void InkBuild::Optimize()
{
    // OptimizeRound compares against the stored distance, so it has to match the current values
    // first.
    Evaluate();
    // Each round improves the distance strictly; the bound only guards against a model
    // whose answers are not repeatable.
    for (int32_t round = 0; round < 1000 && OptimizeRound(); ++round) {
    }
}

// Tries every mix of down, stay and up over the free inks at each step width, and keeps the best
// result in this build. Four free inks make 81 mixes, so 324 evaluations per round; each further
// free ink triples that.
bool InkBuild::OptimizeRound()
{
    // Every trial moves from this copy, because the build itself changes during the loop whenever
    // a better point turns up.
    const InkBuild start(*this);
    double best = start.distance;
    int32_t freeIdx[kInkSlots];
    int32_t nFree = 0;
    for (int32_t n = 0; n < count; ++n)
        if (!held[n])
            freeIdx[nFree++] = n;
    // With no free ink the total stays 1: only the start point is evaluated, nothing improves and
    // the round returns false.
    int32_t total = 1;
    for (int32_t i = 0; i < nFree; ++i)
        total *= 3;
    InkBuild trial(start);
    for (double step : kSteps) {
        for (int32_t code = 0; code < total; ++code) {
            // The first free ink varies slowest; directions run -1, 0, +1.
            int32_t rest = code;
            for (int32_t i = nFree - 1; i >= 0; --i) {
                // Reads the code as base-3 digits, last free ink first. With two free inks, code 5
                // gives +1 for the second and 0 for the first.
                const int32_t dir = rest % 3 - 1;
                rest /= 3;
                const int32_t n = freeIdx[i];
                trial.values[n] = std::clamp(start.values[n] + dir * step, 0.0, 1.0);
            }
            trial.Evaluate();
            // Strictly better only, so an equal point does not count as progress and Optimize can
            // come to an end.
            if (trial.distance < best) {
                best = trial.distance;
                *this = trial;
            }
        }
    }
    return best < start.distance;
}

// Refuses, with the build unchanged, when a held amount does not suit the new combination. Amounts
// that are not held may be lost: an ink absent from the new combination drops to 0.
bool InkBuild::SwitchCombination(int32_t index)
{
    if (family < 0 || family >= kInkFamilies || index < 0 || size_t(index) >= familyLists[family].size())
        return false;
    double slots[kInkSlots];
    bool holds[kInkSlots];
    // Amounts and holds are copied out before Setup, which overwrites the arrays they come from.
    SlotAmounts(slots);
    SlotHolds(holds);
    if (!fits_holds(familyLists[family][size_t(index)], slots, holds))
        return false;
    double amounts[kInkSlots];
    bool inkHolds[kInkSlots];
    ToProcessOrder(slots, holds, amounts, inkHolds);
    Setup(amounts, inkHolds, family, index);
    return true;
}

bool InkBuild::HasCompatibleCombination(int32_t fam) const
{
    if (fam < 0 || fam >= kInkFamilies)
        return false;
    double slots[kInkSlots];
    bool holds[kInkSlots];
    SlotAmounts(slots);
    SlotHolds(holds);
    for (const InkCombination &c : familyLists[fam])
        if (fits_holds(c, slots, holds))
            return true;
    return false;
}

// One compatible combination in the family is enough to go ahead. A negative index leaves the
// choice to Setup; with a given index, status tells how well that combination fits.
bool InkBuild::SwitchFamily(int32_t fam, int32_t index)
{
    if (!HasCompatibleCombination(fam))
        return false;
    double slots[kInkSlots];
    bool holds[kInkSlots];
    SlotAmounts(slots);
    SlotHolds(holds);
    double amounts[kInkSlots];
    bool inkHolds[kInkSlots];
    ToProcessOrder(slots, holds, amounts, inkHolds);
    Setup(amounts, inkHolds, fam, index);
    return true;
}

// Writes only inks that have a slot and leaves other entries of out as they were; without a
// converter it writes nothing.
void InkBuild::AmountsInProcessOrder(double *out) const
{
    if (!converter)
        return;
    double slots[kInkSlots];
    SlotAmounts(slots);
    for (int32_t s = 0; s < kInkSlots; ++s) {
        const int32_t ink = converter->SlotInk(s);
        if (ink >= 0)
            out[ink] = slots[s];
    }
}

int32_t InkBuild::UsedInkCount() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        n += values[i] > 0 ? 1 : 0;
    return n;
}

int32_t InkBuild::SolidInkCount() const
{
    int32_t n = 0;
    // An exact test is enough here: clamping and the Solid state both give precisely 1.0.
    for (int32_t i = 0; i < count; ++i)
        n += values[i] == 1.0 ? 1 : 0;
    return n;
}
