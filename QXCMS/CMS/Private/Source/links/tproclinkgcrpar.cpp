// Black-generation presets: the base preset, the classic and the ink-saving preset.
#include "tproclinkgcrpar.h"

#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {
// Black-generation settings are kept as numbers forced into their ranges, so a bad input is stored
// as a limit instead of being refused. The value setters return the previous value and then call
// Validate, which works out the empty flag anew from the current numbers. That flag steers copying
// and comparison: two empty presets are equal in the base test whatever their names, and others
// must agree in kind, black flag, group and name before the subclasses compare their numbers.
// Texts are compared without regard to case, and a missing text equals only another missing one.
bool same_text(const char *a, const char *b)
{
    if (!a || !b)
        return !a && !b;
    return reuse_strcmp_nocase(a, b) == 0;
}

// Values outside a field's range become its nearest end; NaN becomes the low end.
double clamp_to(double v, double low, double high)
{
    // NaN needs its own test: it compares false with both limits and would otherwise be returned
    // unchanged.
    if (std::isnan(v) || v < low)
        return low;
    return v > high ? high : v;
}

// Has no upper limit: 2.5 stays 2.5, while -1 and NaN become low.
double at_least(double v, double low)
{
    if (std::isnan(v) || v < low)
        return low;
    return v;
}

// Stores the clamped value and returns the one before it. With a field at 0.3 and limits 0 to 1,
// setting 1.7 stores 1 and returns 0.3.
double set_clamped(double &field, double v, double low, double high)
{
    const double old = field;
    field = clamp_to(v, low, high);
    return old;
}
} // namespace

// ---------------------------------------------------------------- base preset

TProcLinkGCRPar::TProcLinkGCRPar(int32_t kind, const char *group, const char *name, uint8_t single_colour_black)
    : kind_(kind), single_colour_black_(single_colour_black ? 1 : 0)
{
    // A null group or name is refused by the setter, which leaves the text marked as not set.
    SetGroup(group);
    SetName(name);
}

TProcLinkGCRPar *TProcLinkGCRPar::NewEmpty() { return new (std::nothrow) TProcLinkGCRPar; }

TProcLinkGCRPar *TProcLinkGCRPar::Clone() const
{
    // A base object can copy only the base fields, so it clones only an empty preset. Null
    // therefore means either a preset that is not empty or a lack of memory.
    if (!IsEmpty())
        return nullptr;
    return new (std::nothrow) TProcLinkGCRPar(*this);
}

bool TProcLinkGCRPar::Equals(const TProcLinkGCRPar *other) const
{
    if (!other || other->IsEmpty() != IsEmpty())
        return false;
    if (IsEmpty())
        return true;
    if (other->GetSingleColourBlack() != GetSingleColourBlack() || other->kind_ != kind_)
        return false;
    return same_text(GetGroup(), other->GetGroup()) && same_text(GetName(), other->GetName());
}

// The order of the tests decides: kind 1 gives 2.0 whatever the black flags say, and smooth black
// wins over single-colour black when both are set.
double TProcLinkGCRPar::GetVersion() const
{
    if (kind_ == 1)
        return 2.0;
    if (UsesSmoothBlack())
        return 1.2;
    if (GetSingleColourBlack())
        return 1.1;
    return 1.0;
}

int32_t TProcLinkGCRPar::GetVersionCode() const
{
    // Compared with a small tolerance: the versions are decimal fractions.
    const double v = GetVersion();
    // Version 2.0 also lands here, so kind 1 and smooth black share the code 1202. Version 1.1
    // gives 711 and 1.0 gives 76.
    if (v >= 1.2 - 1e-9)
        return 1202;
    if (v >= 1.1 - 1e-9)
        return 711;
    return 76;
}

bool TProcLinkGCRPar::Validate()
{
    empty_ = 1;
    return true;
}

// Null returns 1 and keeps the earlier group. An empty text is accepted and counts as set, which
// the separate flag records.
int32_t TProcLinkGCRPar::SetGroup(const char *group)
{
    if (!group)
        return 1;
    has_group_ = true;
    group_ = group;
    return 0;
}

int32_t TProcLinkGCRPar::SetName(const char *name)
{
    if (!name)
        return 1;
    has_name_ = true;
    name_ = name;
    return 0;
}

// Does not copy kind_, so the target keeps its own. The empty flag is taken over as it is, not
// worked out from the target's numbers.
void TProcLinkGCRPar::CopyBase(const TProcLinkGCRPar &other)
{
    if (&other == this)
        return;
    has_group_ = other.has_group_, group_ = other.group_;
    has_name_ = other.has_name_, name_ = other.name_;
    single_colour_black_ = other.GetSingleColourBlack() ? 1 : 0;
    empty_ = other.empty_;
}

void TProcLinkGCRPar::Reset()
{
    // -1 is neither of the kinds the two subclasses pass, 0 and 1. Only base fields are reset:
    // numbers held by a subclass stay, and its next value setter works out the empty flag from
    // them again.
    kind_ = -1;
    has_group_ = has_name_ = false;
    group_.clear(), name_.clear();
    single_colour_black_ = 0;
    empty_ = 1;
}

// ---------------------------------------------------------------- classic preset

TProcLinkGCRParClassic::TProcLinkGCRParClassic(const char *group, const char *name, double strength, double start,
                                               double max_k, double ucr_selection, const double keep[4],
                                               const double break_point[4], const double end_cmy[3], bool smooth_black,
                                               bool single_colour_black)
    : TProcLinkGCRPar(0, group, name, single_colour_black ? 1 : 0)
{
    // Four zeros serve the three-value end point as well. They are needed because the array
    // setters ignore a null pointer and would leave the fields as they were.
    static const double zeros[4] = {0, 0, 0, 0};
    SetStrength(strength);
    SetStart(start);
    SetMaxK(max_k);
    SetUCRSelection(ucr_selection);
    SetKeepPoint(keep ? keep : zeros);
    SetBreakPoint(break_point ? break_point : zeros);
    SetEndValues(end_cmy ? end_cmy : zeros);
    smooth_black_ = smooth_black ? 1 : 0;
    Validate();
}

TProcLinkGCRPar *TProcLinkGCRParClassic::Clone() const { return new (std::nothrow) TProcLinkGCRParClassic(*this); }

bool TProcLinkGCRParClassic::Equals(const TProcLinkGCRPar *other) const
{
    if (!TProcLinkGCRPar::Equals(other))
        return false;
    const auto *o = dynamic_cast<const TProcLinkGCRParClassic *>(other);
    if (!o)
        return IsEmpty(); // both empty: the base test decided
    // The numbers must match exactly, with no tolerance, so 0.3 and a computed 0.1 + 0.2 count as
    // different.
    return strength_ == o->strength_ && start_ == o->start_ && max_k_ == o->max_k_ &&
           ucr_selection_ == o->ucr_selection_ && std::equal(end_, end_ + 3, o->end_) &&
           std::equal(keep_, keep_ + 4, o->keep_) && std::equal(break_, break_ + 4, o->break_) &&
           smooth_black_ == o->smooth_black_;
}

// True means empty, not valid: each number is exactly 0. Smooth black and single-colour black are
// not looked at, so a preset with only those set is still empty.
bool TProcLinkGCRParClassic::Validate()
{
    bool zero = strength_ == 0 && start_ == 0 && max_k_ == 0 && ucr_selection_ == 0;
    for (int i = 0; i < 3; ++i)
        zero = zero && end_[i] == 0;
    for (int i = 0; i < 4; ++i)
        zero = zero && keep_[i] == 0 && break_[i] == 0;
    SetEmpty(zero);
    return zero;
}

// Every setter of a value keeps the empty flag in step with the values: a preset whose values
// change after construction generates black (or none) as its values say.
double TProcLinkGCRParClassic::SetStrength(double v)
{
    const double old = strength_;
    strength_ = at_least(v, 0.0);
    Validate();
    return old;
}
double TProcLinkGCRParClassic::SetStart(double v)
{
    const double old = set_clamped(start_, v, 0, 1);
    Validate();
    return old;
}
double TProcLinkGCRParClassic::SetMaxK(double v)
{
    const double old = set_clamped(max_k_, v, 0, 1);
    Validate();
    return old;
}
double TProcLinkGCRParClassic::SetUCRSelection(double v)
{
    const double old = set_clamped(ucr_selection_, v, 0, 10000);
    Validate();
    return old;
}

int32_t TProcLinkGCRParClassic::SetEndValues(const double v[3])
{
    // A null array skips the loop, so the values stay and the result is still 0. The keep and
    // break point setters work the same way with four values.
    for (int i = 0; v && i < 3; ++i)
        end_[i] = clamp_to(v[i], 0, 1);
    Validate();
    return 0;
}

int32_t TProcLinkGCRParClassic::SetKeepPoint(const double v[4])
{
    for (int i = 0; v && i < 4; ++i)
        keep_[i] = clamp_to(v[i], 0, 1);
    Validate();
    return 0;
}

int32_t TProcLinkGCRParClassic::SetBreakPoint(const double v[4])
{
    for (int i = 0; v && i < 4; ++i)
        break_[i] = clamp_to(v[i], 0, 1);
    Validate();
    return 0;
}

// No Validate call is needed, since this flag has no part in the empty test.
uint8_t TProcLinkGCRParClassic::SetSmoothBlack(uint8_t v)
{
    const uint8_t old = smooth_black_;
    smooth_black_ = v ? 1 : 0;
    return old;
}

// ---------------------------------------------------------------- ink-saving preset

TProcLinkGCRParInkSave::TProcLinkGCRParInkSave(const char *group, const char *name, int32_t mode, double tac,
                                               double start, double max_k, double gamma, bool single_colour_black)
    : TProcLinkGCRPar(1, group, name, single_colour_black ? 1 : 0), mode_(mode)
{
    SetTAC(tac);
    SetStart(start);
    SetMaxK(max_k);
    SetGamma(gamma);
    Validate();
}

TProcLinkGCRPar *TProcLinkGCRParInkSave::Clone() const { return new (std::nothrow) TProcLinkGCRParInkSave(*this); }

bool TProcLinkGCRParInkSave::Equals(const TProcLinkGCRPar *other) const
{
    if (!TProcLinkGCRPar::Equals(other))
        return false;
    const auto *o = dynamic_cast<const TProcLinkGCRParInkSave *>(other);
    if (!o)
        return IsEmpty();
    // One absolute tolerance serves fields of very different size: starts of 0.500 and 0.508 are
    // equal, TACs of 300 and 300.5 are not. Such equality does not carry over: 0.508 also equals
    // 0.516, but 0.500 does not.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 0.01; };
    return mode_ == o->mode_ && near(start_, o->start_) && near(max_k_, o->max_k_) && near(tac_, o->tac_) &&
           near(gamma_, o->gamma_);
}

bool TProcLinkGCRParInkSave::Validate()
{
    const bool zero = start_ == 0 && max_k_ == 0 && gamma_ == 0 && tac_ == 0;
    SetEmpty(zero);
    return zero;
}

double TProcLinkGCRParInkSave::SetStart(double v)
{
    const double old = set_clamped(start_, v, 0, 1);
    Validate();
    return old;
}
double TProcLinkGCRParInkSave::SetMaxK(double v)
{
    const double old = set_clamped(max_k_, v, 0, 1);
    Validate();
    return old;
}
double TProcLinkGCRParInkSave::SetGamma(double v)
{
    // The low end is 0.2 rather than 0, so both 0 and NaN are stored as 0.2.
    const double old = set_clamped(gamma_, v, 0.2, 3);
    Validate();
    return old;
}
double TProcLinkGCRParInkSave::SetTAC(double v)
{
    const double old = set_clamped(tac_, v, 0, 400);
    Validate();
    return old;
}

// Takes any number, and the empty flag stays as it was because Validate does not look at the mode.
int32_t TProcLinkGCRParInkSave::SetMode(int32_t v)
{
    const int32_t old = mode_;
    mode_ = v;
    return old;
}
