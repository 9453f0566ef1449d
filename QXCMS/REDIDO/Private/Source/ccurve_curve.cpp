// Curve kinds, factories and the Curvallo press curve.
#include "ccurve_curve.h"

#include "ccurve_combiner.h"
#include "ccurve_dgc.h"
#include "ccurve_dgcv0.h"
#include "ccurve_dud.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_scrdgc.h"
#include "ccurve_twpro.h"
#include "ccurve_cvstrategy.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

// Supplies what the curve classes share: the kind is derived from a hint, a file name and leading
// bytes, and the matching class is created or cloned. The Curvallo press curve checks its
// definition on construction but builds the curve only when a value is first asked for, then
// reuses it. TStrategyBase answers no query from data of its own: it has GetContextResource pick a
// resource for the context and forwards the call to that. Text() describes such a context for the
// messages written when no resource is found, with "undefined" in place of values that are not
// set.
std::string CCurve_TContext::Text() const
{
    std::ostringstream s;
    s << "Color " << inkBookName << ' ';
    s << (HasInkName() ? inkName + " " : std::string("undefined ink "));
    s << (HasGeneralInkName() ? generalInkName + " " : std::string("undefined general ink "));
    s << "Dotshape " << (HasDotShape() ? dotShape + " " : std::string("undefined "));
    s << "Ruling ";
    if (HasRuling())
        s << ruling << ' ';
    else
        s << "undefined ";
    s << "Angle ";
    if (HasAngle())
        s << angle << ' ';
    else
        s << "undefined ";
    if (HasCtLw())
        s << CtLwName() << ' ';
    else
        s << "undefined CT/LW";
    return s.str();
}

namespace CCurve {

namespace {

// Compares from the end with case ignored: "A.DGC" has 5 characters and ".dgc" 4, so the
// comparison starts at index 1. The casts are needed because tolower is undefined for negative
// char values.
bool EndsWithNoCase(const char *name, const char *ext)
{
    const size_t n = std::strlen(name), e = std::strlen(ext);
    if (n < e)
        return false;
    for (size_t i = 0; i < e; ++i)
        if (std::tolower(static_cast<unsigned char>(name[n - e + i])) !=
            std::tolower(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

std::string Quoted(const char *s) { return std::string("\"") + (s ? s : "") + "\""; }

} // namespace

// Four negative codes count as usable besides zero and the positive ones: -52 and -54 pass, -53
// does not. LoadResources in the curve-set strategy relies on this to decide which resources it
// keeps.
bool IsUsableStatus(int32_t status)
{
    return status >= 0 || status == -51 || status == -52 || status == -54 || status == -57;
}

// ---- Curvallo press curve --------------------------------------------------------------

void DGC_TCVDGC::CheckDefinition(CCurve_TLib *lib)
{
    // A refused definition does not stop construction: the object exists with an out-of-range
    // status, and BuildCurve later declines to make a curve from it.
    if (definition_.status == 0)
        return;
    ReportMessage(0, 2, definition_.message);
    status = kOutOfRange;
    if (lib)
        lib->SetLastError(kOutOfRange);
}

DGC_TCVDGC::DGC_TCVDGC(const char *name, CCurve_TLib *lib) : definition_(5.0, 85.0)
{
    definition_.Parse(name ? name : "");
    CheckDefinition(lib);
}

DGC_TCVDGC::DGC_TCVDGC(char series, int32_t midpoint, double minimum, double maximum, CCurve_TLib *lib)
    : definition_(5.0, 85.0)
{
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(series)));
    // The letter Z, in either case, resets the definition; the numeric arguments are then ignored.
    if (up == 'Z')
        definition_.Reset();
    else
        definition_.SetBasic(up, midpoint, minimum, maximum);
    CheckDefinition(lib);
}

DGC_TCVDGC::DGC_TCVDGC(char series, int32_t midpoint, double minimum, double maximum, double keep0, int32_t shapeHL,
                       double keep100, int32_t shapeSH, CCurve_TLib *lib)
    : definition_(5.0, 85.0)
{
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(series)));
    if (up == 'Z') {
        definition_.Reset();
    } else {
        definition_.SetBasic(up, midpoint, minimum, maximum);
        // The advanced values keep an earlier failure of the basic ones.
        definition_.SetAdvanced(keep0, shapeHL, keep100, shapeSH);
    }
    CheckDefinition(lib);
}

// Only the definition is copied here. A curve already built in other is not taken over; BuildCurve
// makes a new one when the copy is first used.
DGC_TCVDGC::DGC_TCVDGC(const DGC_TCVDGC &other) : TCurve(other), definition_(other.definition_) {}

DGC_TCVDGC::~DGC_TCVDGC() = default;

// Returns 0 when curve_ is ready. The member is set only after Define succeeded, so a failed
// attempt leaves it empty and the next call tries again.
int32_t DGC_TCVDGC::BuildCurve()
{
    if (curve_)
        return 0;
    // A definition the checks refused describes no curve.
    if (definition_.status != 0)
        return -1;
    auto curve = std::unique_ptr<CCurvalloCurve>(new (std::nothrow) CCurvalloCurve);
    if (!curve || curve->Define(definition_) != 0)
        return -1;
    curve_ = std::move(curve);
    return 0;
}

double DGC_TCVDGC::GetCompensationValue(double tone, const CCurve_TContext *)
{
    if (BuildCurve() != 0)
        return -1.0;
    // The curve is looked up with the tone divided by scale_, and the result is scaled back. With
    // a scale_ of 100, tone 50 is looked up at 0.5 and a result of 0.6 is returned as 60.
    return scale_ * curve_->GetValue(tone / scale_);
}

double DGC_TCVDGC::GetTone(double value, const CCurve_TContext *)
{
    if (BuildCurve() != 0)
        return -1.0;
    return scale_ * curve_->GetInverse(value / scale_);
}

int32_t DGC_TCVDGC::GetCompensationTable(int32_t count, double *values, const CCurve_TContext *)
{
    if (BuildCurve() != 0)
        return -1;
    // Without a buffer the call only tells whether the curve can be built.
    if (!values)
        return 0;
    if (count < 0)
        return -1;
    // A count of 0 stands for 256 entries, and the buffer must then hold that many. The last entry
    // is taken at exactly 1.0; a single entry is taken at 0.0, since m - 1 would be a zero
    // divisor.
    const int32_t m = count == 0 ? 256 : count;
    for (int32_t i = 0; i < m; ++i)
        values[i] = scale_ * curve_->GetValue(m > 1 ? static_cast<double>(i) / (m - 1) : 0.0);
    return 0;
}

int32_t DGC_TCVDGC::GetCompensationValues(int32_t count, const double *tones, double *values,
                                          const CCurve_TContext *context)
{
    if (count < 0 || (count > 0 && (!tones || !values)))
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        values[i] = GetCompensationValue(tones[i], context);
        // A failed lookup gives -1.0. The small tolerance lets rounding noise just below zero
        // pass; on failure the entries up to and including this one have been written.
        if (values[i] < -0.000001)
            return -1;
    }
    return 0;
}

int32_t DGC_TCVDGC::GetBytestream(char **buffer)
{
    // Never written to a file of its own: its text form is its name.
    if (buffer)
        *buffer = nullptr;
    return kNotSupported;
}

// ---- factories --------------------------------------------------------------------------

int32_t CurveKindFromName(const char *bytes, size_t length, const char *name, int32_t hint)
{
    // This hint decides alone, even without a name, because CreateCurve then reads the bytes as
    // definition text and not as file content.
    if (hint == kKindCurvallo)
        return kKindCurvallo;
    if (!name)
        return -1;
    // A name ending in ".scrdgc" does not match here, since the dot belongs to the compared
    // suffix; it reaches its own test below.
    if (EndsWithNoCase(name, ".dgc") || EndsWithNoCase(name, ".dgcx")) {
        if (!bytes || length < 4)
            return -1;
        const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
        // The extension is shared by two classes, so the first four bytes choose: a fixed mark or
        // the start of an XML declaration selects one, four zero bytes the other, and anything
        // else is refused.
        if ((b[0] == 0xCC && b[1] == 0xCF && b[2] == 0xCB && b[3] == 0xC0) || std::memcmp(b, "<?xm", 4) == 0)
            return kKindDGC;
        if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)
            return kKindDGCV0;
        return -1;
    }
    if (EndsWithNoCase(name, ".scrdgc"))
        return kKindScrDGC;
    if (EndsWithNoCase(name, ".twpro"))
        return kKindTWPro;
    if (EndsWithNoCase(name, ".curvlo") || EndsWithNoCase(name, ".cvset"))
        return kKindCurvalloStrategy;
    if (EndsWithNoCase(name, ".dud"))
        return kKindDUD;
    return -1;
}

// The caller owns the returned curve. A null result means an unknown kind or a failed allocation;
// a curve that is returned may still carry a failed status, so CurveStatus has to be checked as
// well.
TCurve *CreateCurve(const char *bytes, size_t length, const char *name, int32_t hint, CCurve_TLib *lib)
{
    const int32_t kind = CurveKindFromName(bytes, length, name, hint);
    if (kind <= 0) {
        ReportMessage(0, 2, "Unable to derive curve type from filename " + Quoted(name));
        return nullptr;
    }
    switch (kind) {
    case kKindCurvallo:
        // The length is not passed on, so for this kind the bytes must be a zero-terminated text.
        return new (std::nothrow) DGC_TCVDGC(bytes, lib);
    case kKindDGCV0:
        return new (std::nothrow) DGC_TDGCV0(bytes, length, lib);
    case kKindDGC:
        return new (std::nothrow) DGC_TDGC(bytes, length, lib);
    case kKindScrDGC:
        return new (std::nothrow) DGC_TScrDGC(bytes, length, lib);
    case kKindDUD:
        return new (std::nothrow) DGC_TTEDStrategy(bytes, length, lib);
    case kKindTWPro:
        return new (std::nothrow) DGC_TTWProStrategy(bytes, length, lib);
    case kKindCurvalloStrategy:
        return new (std::nothrow) DGC_TCurvalloStrategy(bytes, length, lib);
    default:
        // The classes of the other curve kinds are not part of this build yet.
        ReportMessage(0, 2,
                      "Curve type " + std::to_string(kind) + " of file " + Quoted(name) +
                          " is not supported by this build");
        return nullptr;
    }
}

// The kind selects the copy constructor, so each class must report the kind matching its type or
// the casts are invalid. A new curve class needs a case here too; otherwise its copies are null,
// and the combiner refuses a resource whose curve did not survive copying.
TCurve *CloneCurve(TCurve *curve)
{
    if (!curve)
        return nullptr;
    switch (curve->GetKind()) {
    case kKindCurvallo:
        return new (std::nothrow) DGC_TCVDGC(*static_cast<DGC_TCVDGC *>(curve));
    case kKindDGCV0:
        return new (std::nothrow) DGC_TDGCV0(*static_cast<DGC_TDGCV0 *>(curve));
    case kKindDGC:
        return new (std::nothrow) DGC_TDGC(*static_cast<DGC_TDGC *>(curve));
    case kKindScrDGC:
        return new (std::nothrow) DGC_TScrDGC(*static_cast<DGC_TScrDGC *>(curve));
    case kKindDUD:
        return new (std::nothrow) DGC_TTEDStrategy(*static_cast<DGC_TTEDStrategy *>(curve));
    case kKindTWPro:
        return new (std::nothrow) DGC_TTWProStrategy(*static_cast<DGC_TTWProStrategy *>(curve));
    case kKindCurvalloStrategy:
        return new (std::nothrow) DGC_TCurvalloStrategy(*static_cast<DGC_TCurvalloStrategy *>(curve));
    case kKindCombiner:
        return new (std::nothrow) CCurve_TCombiner(*static_cast<CCurve_TCombiner *>(curve));
    default:
        return nullptr;
    }
}

int32_t CurveStatus(const TCurve *curve) { return curve ? curve->status : -1; }

// Returns the earlier flag, so that a caller can put it back later; a nonzero flag is stored as 1.
int32_t SetCurveModified(TCurve *curve, int32_t flag)
{
    if (!curve)
        return 0;
    const int32_t old = curve->modified;
    curve->modified = flag != 0;
    return old;
}

int32_t IsCurveModified(const TCurve *curve) { return curve ? curve->modified : 0; }

// The name is written even when the values are refused, so the returned status decides whether it
// may be used. A null or empty series is passed on as '?'.
int32_t FormatCurvalloName(const char *series, int32_t midpoint, double minimum, double maximum, std::string *name)
{
    CCurvalloDefinition d(5.0, 85.0);
    const char c = series && *series ? static_cast<char>(std::toupper(static_cast<unsigned char>(*series))) : '?';
    d.SetBasic(c, midpoint, minimum, maximum);
    if (name)
        *name = d.GetCanonicalText();
    return d.status;
}

int32_t FormatCurvalloName(const char *series, int32_t midpoint, double minimum, double maximum, double keep0,
                           int32_t shapeHL, double keep100, int32_t shapeSH, std::string *name)
{
    CCurvalloDefinition d(5.0, 85.0);
    const char c = series && *series ? static_cast<char>(std::toupper(static_cast<unsigned char>(*series))) : '?';
    // The advanced values are applied only once the basic ones are accepted; otherwise the name
    // and status reflect the basic step alone.
    if (d.SetBasic(c, midpoint, minimum, maximum) == 0)
        d.SetAdvanced(keep0, shapeHL, keep100, shapeSH);
    if (name)
        *name = d.GetCanonicalText();
    return d.status;
}

namespace {

std::string ContextText(const CCurve_TContext *context) { return context ? context->Text() : std::string(); }

} // namespace

// Having no resource for the context gives a null result here, without the message that the
// compensation calls write.
void *TStrategyBase::GetCurveSegments(double parameter, const CCurve_TContext *context)
{
    CCurve_TResource *r = GetContextResource(context);
    return r ? r->GetCurveSegments(parameter, context) : nullptr;
}

// With no matching resource the answer is 0.0 plus a message, unlike the press curve, which
// answers -1.0 when it has no curve.
double TStrategyBase::GetCompensationValue(double tone, const CCurve_TContext *context)
{
    if (CCurve_TResource *r = GetContextResource(context))
        return r->GetCompensationValue(tone, context);
    ReportMessage(0, 2, "Could not retrieve the compensation value for context " + ContextText(context));
    return 0.0;
}

double TStrategyBase::GetTone(double value, const CCurve_TContext *context)
{
    if (CCurve_TResource *r = GetContextResource(context))
        return r->GetTone(value, context);
    ReportMessage(0, 2, "Could not retrieve the inverted compensation value for context " + ContextText(context));
    return 0.0;
}

// The table calls can return -1 when no resource is found, and in that case values is left
// untouched.
int32_t TStrategyBase::GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context)
{
    if (CCurve_TResource *r = GetContextResource(context))
        return r->GetCompensationTable(count, values, context);
    ReportMessage(0, 2, "Could not retrieve the compensation table");
    ReportMessage(0, 2, "Selection criteria used: " + ContextText(context));
    return -1;
}

int32_t TStrategyBase::GetCompensationValues(int32_t count, const double *tones, double *values,
                                             const CCurve_TContext *context)
{
    if (CCurve_TResource *r = GetContextResource(context))
        return r->GetCompensationValues(count, tones, values, context);
    ReportMessage(0, 2, "Could not retrieve the advanced compensation table");
    ReportMessage(0, 2, "Selection criteria used: " + ContextText(context));
    return -1;
}

// The dot gain calls stay silent when no resource is found: 0.0 for the single value, -1 for the
// table forms.
double TStrategyBase::GetDotGainValue(double tone, const CCurve_TContext *context)
{
    CCurve_TResource *r = GetContextResource(context);
    return r ? r->GetDotGainValue(tone, context) : 0.0;
}

int32_t TStrategyBase::GetDotGainTable(int32_t count, double *values, const CCurve_TContext *context)
{
    CCurve_TResource *r = GetContextResource(context);
    return r ? r->GetDotGainTable(count, values, context) : -1;
}

int32_t TStrategyBase::GetDotGainValues(int32_t count, const double *tones, double *values,
                                        const CCurve_TContext *context)
{
    CCurve_TResource *r = GetContextResource(context);
    return r ? r->GetDotGainValues(count, tones, values, context) : -1;
}

} // namespace CCurve
