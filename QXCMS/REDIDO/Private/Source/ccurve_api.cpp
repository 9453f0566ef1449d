// C interface of the curve library (resources).
#include "ccurve_api.h"

#include "ccurve_twpro.h"

#include <cstring>
#include <new>
#include <string>

using CCurve::ReportMessage;

namespace {

const char kNotInitialised[] = "Curve library was not properly initialized";

// A null pointer becomes a pair of empty quotes, since building a std::string from null is
// undefined.
std::string Quoted(const char *s) { return std::string("\"") + (s ? s : "") + "\""; }

// Null library: the row's message (when any), then the common one.
bool CheckLib(CCurve_TLib *lib, const char *message = nullptr)
{
    // Clearing here means that an error found in the library after a call belongs to that call. A
    // caller has to read the last error before making the next call.
    if (lib) {
        lib->ClearLastError();
        return true;
    }
    if (message)
        ReportMessage(0, 2, message);
    ReportMessage(0, 2, kNotInitialised);
    return false;
}

// Callers write !CheckLib(...) || !CheckRes(...), so with a null library the resource is not
// looked at and its message does not appear.
bool CheckRes(CCurve_TResource *res, const char *message)
{
    if (res)
        return true;
    ReportMessage(0, 2, message);
    return false;
}

// Four negative codes count as warnings that leave a resource fit for use; other negative codes
// are failures. So -52 passes and -53 does not.
bool Usable(int32_t status) { return status >= 0 || status == -101 || status == -54 || status == -52 || status == -51; }

} // namespace

// The library is optional: the level is set by a call that does not receive it, so it is not bound
// to one library.
int32_t CCurve_SetDebugLevel(CCurve_TLib *lib, int32_t level)
{
    if (lib)
        lib->ClearLastError();
    return CCurve::SetDebugLevel(level);
}

void CCurve_SetMessageCallback(CCurve_TLib *lib, CCurve::MessageSink callback)
{
    if (lib)
        lib->ClearLastError();
    CCurve::SetMessageSink(callback);
}

// Loads without upgrading. A name containing '<' is taken as a Curvallo definition, other names go
// to the resource as they are. The result belongs to the caller, who releases it with
// CCurve_FreeResource.
CCurve_TResource *CCurve_LoadResource(CCurve_TLib *lib, const char *name, int32_t reference)
{
    if (!CheckLib(lib))
        return nullptr;
    // Keeps strchr and the constructor from receiving null.
    const char *n = name ? name : "";
    CCurve_TResource *res = nullptr;
    if (const char *lt = std::strchr(n, '<')) {
        CCurvalloDefinition d(5.0, 85.0);
        // Parsing begins at '<', so text in front of it is ignored. Only a syntax error is refused
        // here; other results go on to the resource, whose status is judged below.
        if (d.Parse(lt) == CCurvalloDefinition::kSyntax) {
            ReportMessage(0, 2, "Invalid Curvallo curve name " + Quoted(n));
            lib->SetLastError(-1);
            return nullptr;
        }
        // Tested after the syntax, so a malformed definition gives -1 whether or not Curvallo is
        // enabled, and -100 means that the definition could be read.
        if (!lib->IsCurvalloEnabled()) {
            ReportMessage(0, 2, "Curvallo workflow is currently not supported, or not enabled");
            lib->SetLastError(-100);
            return nullptr;
        }
        // The resource gets the parser's canonical text, not the caller's spelling, and the
        // reference argument has no effect for Curvallo. The temporary string dies at the end of
        // this statement, so its pointer must not be kept by the constructor.
        res = new (std::nothrow) CCurve_TResource(lib, d.GetCanonicalText().c_str(), false);
    } else {
        res = new (std::nothrow) CCurve_TResource(lib, n, reference != 0);
    }
    if (!res) {
        ReportMessage(0, 2, "Could not initialize curve resource " + Quoted(n));
        return nullptr;
    }
    if (!Usable(res->Status()) || !res->GetCurve()) {
        // The status has to be fetched before the delete. Without a curve the library's error
        // stays as the constructor left it.
        if (res->GetCurve())
            lib->SetLastError(res->Status());
        delete res;
        ReportMessage(0, 2, "Could not initialize curve resource " + Quoted(n));
        return nullptr;
    }
    // After the test above only the four warning codes can be negative here. A non-null result
    // together with a last error is therefore a usable resource with a warning, not a failure.
    if (res->Status() < 0)
        lib->SetLastError(res->Status());
    return res;
}

// Loads and then upgrades; use CCurve_LoadResource where the resource must stay as it was loaded.
CCurve_TResource *CCurve_OpenResourceEx(CCurve_TLib *lib, const char *name, int32_t reference)
{
    CCurve_TResource *res = CCurve_LoadResource(lib, name, reference);
    if (!res)
        return nullptr;
    const int32_t rc = res->Upgrade();
    // -52 is tolerated, as it is when loading. On other negative codes the resource is deleted
    // here, so the caller has nothing to release.
    if (rc < 0 && rc != -52) {
        ReportMessage(0, 2, "Could not Upgrade curve resource " + Quoted(name));
        delete res;
        return nullptr;
    }
    return res;
}

CCurve_TResource *CCurve_OpenResource(CCurve_TLib *lib, const char *name)
{
    return CCurve_OpenResourceEx(lib, name, 0);
}

// Both arguments may be null: delete does nothing for a null pointer. The handle must not be used
// again afterwards.
int32_t CCurve_FreeResource(CCurve_TLib *lib, CCurve_TResource *res)
{
    if (lib)
        lib->ClearLastError();
    delete res;
    return 0;
}

int32_t CCurve_UpgradeResource(CCurve_TLib *lib, CCurve_TResource *res)
{
    if (!CheckLib(lib) || !CheckRes(res, "Could not upgrade resource: resourceHandle was not properly initialized "))
        return -1;
    res->Upgrade();
    return 0;
}

// The library argument is not used, so it may be null, and the last error is not cleared.
int32_t CCurve_GetCurveType(CCurve_TLib *, CCurve_TResource *res)
{
    if (!CheckRes(res, "Could not retrieve the curve type: resourceHandle was not properly initialized "))
        return -1;
    return res->GetCurve() ? res->GetCurve()->GetKind() : -1;
}

// Three-way result: -1 for a bad handle or a missing curve, otherwise the curve's own answer.
// Testing for non-zero would take -1 for a yes.
int32_t CCurve_IsContextSensitive(CCurve_TLib *lib, CCurve_TResource *res)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not check if curve is context sensitive: resourceHandle was not properly initialized "))
        return -1;
    return res->GetCurve() ? res->GetCurve()->IsContextSensitive() : -1;
}

int32_t CCurve_GetCurveVersion(CCurve_TResource *res, int32_t *major, int32_t *minor)
{
    // Zeroed before the checks, and separately because either pointer may be null, so a failing
    // call leaves 0 instead of an old number. Failures here give no message.
    if (major)
        *major = 0;
    if (minor)
        *minor = 0;
    if (!res || !res->GetCurve() || !major || !minor)
        return -1;
    res->GetCurve()->GetVersion(major, minor);
    return 0;
}

int32_t CCurve_GetFileName(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not retrieve the file name: resourceHandle was not properly initialized "))
        return -1;
    // The size includes the terminating zero. For the name "abc" need is 4: a null buffer or a
    // length of 3 returns 4 and copies nothing, a length of 4 copies and returns 0. So a positive
    // result asks for a larger buffer.
    const int32_t need = static_cast<int32_t>(res->GetName().size()) + 1;
    if (!buffer || length < need)
        return need;
    std::memcpy(buffer, res->GetName().c_str(), static_cast<size_t>(need));
    return 0;
}

// Bad handles give 0, not -1 as in the neighbouring functions, so the result can be used as a
// plain yes or no.
int32_t CCurve_IsModified(CCurve_TLib *lib, CCurve_TResource *res)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not check if a save operation was needed: resourceHandle was not properly initialized "))
        return 0;
    return res->IsModified() ? 1 : 0;
}

// A null flag is refused without a message, and on failure the flag is not written.
int32_t CCurve_IsReferenceResource(CCurve_TLib *lib, CCurve_TResource *res, int32_t *flag)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not check if resource is reference: resourceHandle was not properly initialized ") ||
        !flag)
        return -1;
    *flag = res->IsReference() ? 1 : 0;
    return 0;
}

// A null name is passed on as the empty string, and the result of Save() is returned unchanged.
int32_t CCurve_SaveResource(CCurve_TLib *lib, CCurve_TResource *res, const char *name)
{
    if (!CheckLib(lib) || !CheckRes(res, "Could not save: resourceHandle was not properly initialized "))
        return -1;
    return res->Save(name ? name : "");
}

// Same as CCurve_SaveResource; the kind of curve is not checked.
int32_t CCurve_SaveStrategy(CCurve_TLib *lib, CCurve_TResource *res, const char *name)
{
    return CCurve_SaveResource(lib, res, name);
}

int32_t CCurve_SaveDgc(CCurve_TLib *lib, CCurve_TResource *res, const char *name)
{
    return CCurve_SaveResource(lib, res, name);
}

int32_t CCurve_SaveDgcAsReference(CCurve_TLib *lib, CCurve_TResource *res, const char *name)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not save the DGC as reference: the resourceHandle was not properly initialized "))
        return -1;
    if (!res->GetCurve())
        return -1; // a resource without a curve fails without a message
    // Unlike the other save functions this one accepts a single kind of curve, so GetKind() needs
    // the null test above it.
    if (res->GetCurve()->GetKind() != CCurve::kKindDGC) {
        ReportMessage(0, 2, "Could not save as ref: wrong curve type");
        return -1;
    }
    return res->SaveAsReference(name ? name : "");
}

// ---- lookups ----------------------------------------------------------------------------

namespace {

// The one ink name fills both inkName and generalInkName. Null strings become empty ones, because
// assigning null to a std::string is undefined.
CCurve_TContext MakeContext(const char *ink, const char *inkBook, const char *dotShape, double ruling, double angle,
                            int32_t ctlw)
{
    CCurve_TContext c;
    c.inkName = ink ? ink : "";
    c.generalInkName = c.inkName;
    c.inkBookName = inkBook ? inkBook : "";
    c.dotShape = dotShape ? dotShape : "";
    c.ruling = ruling;
    c.angle = angle;
    c.ctlw = ctlw;
    return c;
}

// The margin of 0.0001 lets rounding noise through: 100.00005 passes, 100.001 does not. NaN fails
// too, since comparisons with it are false.
bool InPercentRange(double v) { return v >= -0.0001 && v <= 100.0001; }

// False also when there is no curve, so callers that report "wrong curve type" test for the curve
// separately. The resource itself must not be null.
bool IsKind(CCurve_TResource *res, int32_t kind) { return res->GetCurve() && res->GetCurve()->GetKind() == kind; }

} // namespace

int32_t CCurve_GetCompensationTable(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, double *values, const char *ink,
                                    const char *inkBook, const char *dotShape, double ruling, double angle,
                                    int32_t ctlw)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not retrieve compensation values: resourceHandle was not properly initialized "))
        return -1;
    // Refused without a message, unlike an invalid table below.
    if (!res->GetCurve() || !values || n < 2)
        return -1;
    const CCurve_TContext c = MakeContext(ink, inkBook, dotShape, ruling, angle, ctlw);
    if (res->GetCompensationTable(n, values, &c) < 0) {
        ReportMessage(0, 2, "Could not retrieve compensation values: invalid compensation table ");
        return -1;
    }
    return 0;
}

int32_t CCurve_GetCompensationValue(CCurve_TLib *lib, CCurve_TResource *res, double tone, double *value,
                                    const char *ink, const char *inkBook, const char *dotShape, double ruling,
                                    double angle, int32_t ctlw)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not retrieve the compensation value: resourceHandle was not properly initialized "))
        return -1;
    if (!res->GetCurve() || !value)
        return -1;
    const CCurve_TContext c = MakeContext(ink, inkBook, dotShape, ruling, angle, ctlw);
    *value = res->GetCompensationValue(tone, &c);
    // The value has already been stored at this point, so on -1 the caller's variable may hold an
    // out-of-range number.
    return InPercentRange(*value) ? 0 : -1;
}

int32_t CCurve_GetAdvancedCompensationValues(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, const double *tones,
                                             double *values, const char *ink, const char *inkBook, const char *dotShape,
                                             const double *ruling, const double *angle, int32_t ctlw)
{
    if (!CheckLib(lib) ||
        !CheckRes(res,
                  "Could not retrieve the advanced compensation values: curvehandle was not properly initialized "))
        return -1;
    // An empty request succeeds before the pointers are looked at, so they may be null when n is
    // 0. The handles have been checked already.
    if (n <= 0)
        return 0;
    if (!res->GetCurve() || !tones || !values)
        return -1;
    // Ruling and angle are pointers here so that they can be left out; -1.0 is then passed in
    // their place.
    const CCurve_TContext c = MakeContext(ink, inkBook, dotShape, ruling ? *ruling : -1.0, angle ? *angle : -1.0, ctlw);
    // Stops at the first value out of range. If the second of three tones fails, values[0] and
    // values[1] have been written, the latter with the bad number, and values[2] is untouched.
    for (int32_t i = 0; i < n; ++i) {
        values[i] = res->GetCompensationValue(tones[i], &c);
        if (!InPercentRange(values[i])) {
            ReportMessage(0, 2,
                          "Could not retrieve the advanced compensation values: one of the retrieved y values "
                          "was out of range");
            return -1;
        }
    }
    return 0;
}

int32_t CCurve_GetDgcName(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length, const char *ink,
                          const char *inkBook, const char *dotShape, double ruling, double angle, int32_t ctlw)
{
    if (!CheckLib(lib) || !CheckRes(res, "Could not retrieve the Dgc name: curvehandle was not properly initialized "))
        return -1;
    if (!res->GetCurve() || !buffer || length < 1)
        return -1;
    const CCurve_TContext c = MakeContext(ink, inkBook, dotShape, ruling, angle, ctlw);
    std::string name;
    // Offers no size query as CCurve_GetFileName does: a short buffer is simply -1. A name of 8
    // characters needs a length of 9.
    if (res->GetCompensationFileName(&name, &c) != 0 || name.size() + 1 > static_cast<size_t>(length))
        return -1;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return 0;
}

int32_t CCurve_GetDotGainTable(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, double *values)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not retrieve the dot gain table: resourceHandle was not properly initialized "))
        return -1;
    if (!res->GetCurve())
        return -1;
    // Wider than the two dot gain functions below, which accept only the DGC kind.
    if (!IsKind(res, CCurve::kKindDGC) && !IsKind(res, CCurve::kKindCurvallo)) {
        ReportMessage(0, 2, "Could not retrieve the dot gain table: wrong curve type");
        return -1;
    }
    // A default context will do, as this function has no ink, ruling or angle parameters to fill
    // it from.
    const CCurve_TContext c;
    return res->GetCurve()->GetDotGainTable(n, values, &c);
}

int32_t CCurve_GetDotGainValue(CCurve_TLib *lib, CCurve_TResource *res, double tone, double *value)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not retrieve the dot gain value: resourceHandle was not properly initialized "))
        return -1;
    if (!res->GetCurve() || !value)
        return -1;
    // The missing curve was dealt with above, so this message appears only for a curve of another
    // kind.
    if (!IsKind(res, CCurve::kKindDGC)) {
        ReportMessage(0, 2, "Could not retrieve the dot gain value: wrong curve type");
        return -1;
    }
    const CCurve_TContext c;
    *value = res->GetCurve()->GetDotGainValue(tone, &c);
    return InPercentRange(*value) ? 0 : -1;
}

int32_t CCurve_GetAdvancedDotGainTable(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, const double *tones,
                                       double *values)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not retrieve the advanced dot gain table: resourceHandle was not properly initialized "))
        return -1;
    if (!res->GetCurve() || !tones || !values)
        return -1;
    if (!IsKind(res, CCurve::kKindDGC)) {
        ReportMessage(0, 2, "Could not retrieve the advanced dot gain table: wrong curve type");
        return -1;
    }
    const CCurve_TContext c;
    // With n of 0 or less the loop does not run and the result is 0, but tones and values must
    // still be non-null, unlike in CCurve_GetAdvancedCompensationValues.
    for (int32_t i = 0; i < n; ++i) {
        values[i] = res->GetCurve()->GetDotGainValue(tones[i], &c);
        if (!InPercentRange(values[i])) {
            ReportMessage(0, 2,
                          "Could not retrieve the advanced dot gain table: one of the retrieved y values was "
                          "out of range");
            return -1;
        }
    }
    return 0;
}

// Builds an empty strategy and hands it to Adopt(), which wraps it in a resource under the given
// name. The strategy is deleted here only if it never got that far; deleting null after a failed
// allocation is harmless.
CCurve_TResource *CCurve_NewStrategy(CCurve_TLib *lib, const char *name)
{
    if (!CheckLib(lib))
        return nullptr;
    auto *strategy = new (std::nothrow) CCurve::DGC_TTWProStrategy(lib);
    CCurve_TResource *res = nullptr;
    if (strategy && strategy->status >= 0)
        res = CCurve::CCurve_TResource::Adopt(lib, name ? name : "", strategy);
    else
        delete strategy;
    if (!res) {
        ReportMessage(0, 2, "Could not make a new dgc strategy resource with name " + Quoted(name));
        return nullptr;
    }
    // Reset last, so that the steps of creation do not count as a change to the new strategy.
    res->GetCurve()->modified = 0;
    return res;
}

int32_t CCurve_GetAnnotation(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not retrieve the annotation text: resourceHandle was not properly initialized "))
        return -1;
    // Emptied before the kind is checked, so a wrong curve type leaves an empty string. With a bad
    // handle the function has returned already and the buffer is untouched.
    if (buffer && length > 0)
        buffer[0] = '\0';
    // Covers a missing curve as well, which returns -1 without a message.
    if (!IsKind(res, CCurve::kKindTWPro)) {
        if (res->GetCurve())
            ReportMessage(0, 2, "Could not retrieve the annotation text: wrong curve type");
        return -1;
    }
    // The cast is unchecked and relies on the kind test above: a curve reporting kKindTWPro has to
    // be a DGC_TTWProStrategy.
    const int32_t rc = static_cast<CCurve::DGC_TTWProStrategy *>(res->GetCurve())->GetAnnotation(buffer, length);
    if (rc != 0)
        ReportMessage(0, 2, "Could not retrieve the annotation text: could not copy string");
    return rc;
}

int32_t CCurve_SetAnnotation(CCurve_TLib *lib, CCurve_TResource *res, const char *text)
{
    if (!CheckLib(lib) ||
        !CheckRes(res, "Could not set the annotation text: resourceHandle was not properly initialized "))
        return -1;
    // Has to come before the cast below for the same reason as in CCurve_GetAnnotation.
    if (!IsKind(res, CCurve::kKindTWPro)) {
        if (res->GetCurve())
            ReportMessage(0, 2, "Could not set the annotation text: wrong curve type");
        return -1;
    }
    return static_cast<CCurve::DGC_TTWProStrategy *>(res->GetCurve())->SetAnnotation(text);
}
