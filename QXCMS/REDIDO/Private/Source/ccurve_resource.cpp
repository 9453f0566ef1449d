// Curve resources.
#include "ccurve_resource.h"

#include "ccurve_cvstrategy.h"
#include "ccurve_dgc.h"
#include "ccurve_dgcv0.h"
#include "ccurve_dud.h"
#include "ccurve_scrdgc.h"
#include "ccurve_twpro.h"
#include "ccurve_twpro_select.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"

#include <reuse/fdb.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

namespace CCurve {

namespace {

// The curve that answers segment and dot-gain queries: an old Dotra curve answers through a
// temporary current curve converted from it (null when the conversion fails).
TCurve *QueryCurve(TCurve *curve, CCurve_TLib *lib, std::unique_ptr<TCurve> *temp)
{
    // Curves of other kinds, and null, are handed back as they are and temp stays empty.
    if (!curve || curve->GetKind() != kKindDGCV0)
        return curve;
    auto *dgc = new (std::nothrow) DGC_TDGC(*static_cast<DGC_TDGCV0 *>(curve), lib);
    // temp takes ownership before the status is looked at, so a failed conversion is freed too.
    // The returned pointer lives no longer than the caller's temp.
    temp->reset(dgc);
    return dgc && dgc->status >= 0 ? dgc : nullptr;
}

// Strategies throw ContextException when the context lacks a selector their tree needs; the
// curve library's callers get the lookup's failure answer and a message instead.
template <typename F, typename R>
R Guarded(F call, R fail, const CCurve_TContext *context)
{
    // R is deduced from the fail argument alone and the call's result is converted to it. Callers
    // that return pointers therefore pass a typed null, because a bare nullptr would make R a type
    // that cannot hold the result.
    try {
        return call();
    } catch (const ContextException &e) {
        ReportMessage(0, 2,
                      "The curve context lacks the selection criterion \"" + e.Word() +
                          "\": " + (context ? context->Text() : std::string()));
        return fail;
    }
}

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// Default stream formatting gives six significant digits, so 12.3456789 appears in a message as
// 12.3457.
std::string Num(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Reports at level 0 with severity 2, the pairing used here for failures, whereas range
// corrections go out at level 4 with severity 1.
void Error(const std::string &text) { ReportMessage(0, 2, text); }

// Limits v to 0..100 and stores it in out, reporting a correction in one or two messages; an empty
// tail suppresses the second. v is passed by value, so out may point at the very element it came
// from, as ClampTable does.
void Clamp(double v, double *out, const std::string &small, const std::string &smallTail, const std::string &big,
           const std::string &bigTail)
{
    *out = v;
    if (v < 0) {
        ReportMessage(4, 1, small);
        if (!smallTail.empty())
            ReportMessage(4, 1, smallTail);
        *out = 0;
    } else if (v > 100) {
        ReportMessage(4, 1, big);
        if (!bigTail.empty())
            ReportMessage(4, 1, bigTail);
        *out = 100;
    }
}

} // namespace

// ---- construction -----------------------------------------------------------------------

void CCurve_TResource::Finish(const char *bytes, size_t length, int32_t hint)
{
    // Shared end of the loading constructors: turns the bytes into curve_ and sets status_. The
    // hint passes the expected kind or folder mode to CreateCurve. The callers free their buffer
    // right after this returns, so the curve must not keep pointers into it.
    curve_ = CreateCurve(bytes, length, name_.c_str(), hint, lib_);
    if (!curve_) {
        Error("Construction of curve object from bytestream of file " + Quoted(name_) + " failed");
        status_ = -1;
        return;
    }
    // A Curvallo curve set with invalid curve parameters stays usable: its other inks answer.
    const bool invalidCurvallo = curve_->GetKind() == kKindCurvalloStrategy && curve_->status == -101;
    if (!IsUsableStatus(curve_->status) && !invalidCurvallo) {
        Error("Construction of curve object from bytestream of file " + Quoted(name_) + " failed");
        // The status is copied before the curve is deleted. Afterwards curve_ is null, which the
        // queries check, while status_ still tells why loading failed.
        status_ = curve_->status;
        delete curve_;
        curve_ = nullptr;
        return;
    }
    // May still be negative here: IsUsableStatus and the Curvallo exception both let curves
    // through whose status is not 0. Save refuses such a curve, the queries do not.
    status_ = curve_->status;
}

// Loads by name, where a '<' marks a Curvallo definition instead of a file. The bool parameter
// matters for overload choice: an integer as third argument selects the constructor with a folder
// mode, which does not interpret '<' at all.
CCurve_TResource::CCurve_TResource(CCurve_TLib *lib, const char *name, bool asReference) : lib_(lib)
{
    name_ = name ? name : "";
    const size_t lt = name_.find('<');
    if (lt != std::string::npos) {
        CCurvalloDefinition d(5.0, 85.0);
        // Parsing starts at the '<', and text before it is ignored. Only a syntax error is
        // rejected here; other parse results go on to curve creation, whose status then decides.
        if (d.Parse(name_.c_str() + lt) == CCurvalloDefinition::kSyntax) {
            Error("Invalid Curvallo curve name " + Quoted(name_));
            status_ = -1;
            return;
        }
        if (!lib_ || !lib_->IsCurvalloEnabled()) {
            Error("Curvallo workflow is currently not supported, or not enabled");
            status_ = -1;
            return;
        }
        reference_ = 0;
        const std::string &canonical = d.GetCanonicalText();
        // The curve is built from the canonical text rather than from the name as typed, while
        // name_ keeps the caller's spelling.
        Finish(canonical.c_str(), canonical.size(), kKindCurvallo);
        return;
    }
    const int32_t mode = asReference ? kKindReference : kKindRoot;
    reference_ = asReference ? 1 : 0;
    size_t length = 0;
    // The buffer comes from the C heap and belongs to this constructor, hence the std::free after
    // Finish. Without a library nothing can be read and the resource ends with status -1.
    char *bytes = lib_ ? lib_->ReadResourceBytes(name_.c_str(), mode, &length) : nullptr;
    if (!bytes) {
        Error("Could not load bytestream of file " + Quoted(name_));
        status_ = -1;
        return;
    }
    Finish(bytes, length, mode);
    std::free(bytes);
}

// Reads from exactly the folder the mode names and passes the same mode on as the hint. Only
// kKindReference marks the resource as a reference, which later sends Save to the reference
// folder.
CCurve_TResource::CCurve_TResource(CCurve_TLib *lib, const char *name, int32_t folderMode) : lib_(lib)
{
    name_ = name ? name : "";
    reference_ = folderMode == kKindReference ? 1 : 0;
    size_t length = 0;
    char *bytes = lib_ ? lib_->ReadResourceBytes(name_.c_str(), folderMode, &length) : nullptr;
    if (!bytes) {
        Error("Could not load bytestream of file " + Quoted(name_));
        status_ = -1;
        return;
    }
    Finish(bytes, length, folderMode);
    std::free(bytes);
}

void CCurve_TResource::FromCurvallo(CCurvalloDefinition &d, DGC_TCVDGC *curve)
{
    // The name is set before the curve is judged, so a failed resource still carries it. Ownership
    // of the curve passes to this object, which deletes it when its status is not usable; status_
    // keeps the code.
    name_ = d.GetCanonicalText();
    curve_ = curve;
    if (!curve_) {
        Error("Construction of CurvalloCurve failed");
        status_ = -1;
        return;
    }
    status_ = curve_->status;
    if (!IsUsableStatus(status_)) {
        Error("Construction of CurvalloCurve failed");
        delete curve_;
        curve_ = nullptr;
    }
}

CCurve_TResource::CCurve_TResource(CCurve_TLib *lib, char letter, int32_t number, float minimum, float maximum)
    : lib_(lib)
{
    CCurvalloDefinition d(5.0, 85.0);
    // The cast to unsigned char is required, since toupper is undefined for negative char values
    // other than EOF. A lower-case letter thus gives the same name and curve as its capital.
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    d.SetBasic(up, number, minimum, maximum);
    FromCurvallo(d, new (std::nothrow) DGC_TCVDGC(up, number, minimum, maximum, lib));
}

CCurve_TResource::CCurve_TResource(CCurve_TLib *lib, char letter, int32_t number, float minimum, float maximum,
                                   float keep0, int32_t shapeHL, float keep100, int32_t shapeSH)
    : lib_(lib)
{
    CCurvalloDefinition d(5.0, 85.0);
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // The advanced part is added to the definition only when the basic part was accepted. The
    // curve itself is built from all values in either case, and its own status decides whether it
    // is kept.
    if (d.SetBasic(up, number, minimum, maximum) == 0)
        d.SetAdvanced(keep0, shapeHL, keep100, shapeSH);
    FromCurvallo(d, new (std::nothrow) DGC_TCVDGC(up, number, minimum, maximum, keep0, shapeHL, keep100, shapeSH, lib));
}

// Works on a clone, so the caller keeps its curve; Adopt is the variant that takes the curve over.
CCurve_TResource::CCurve_TResource(CCurve_TLib *lib, const char *name, TCurve *curve) : lib_(lib)
{
    name_ = name ? name : "";
    curve_ = CloneCurve(curve);
}

// Deep copy: both resources delete their own curve, so sharing the pointer would free it twice.
CCurve_TResource::CCurve_TResource(const CCurve_TResource &other)
    : status_(other.status_), lib_(other.lib_), reference_(other.reference_), name_(other.name_),
      curve_(CloneCurve(other.curve_))
{
}

// Takes ownership of curve at once, even on failure: when the resource cannot be allocated the
// curve is deleted and null returned. A null curve gives a resource with status -1.
CCurve_TResource *CCurve_TResource::Adopt(CCurve_TLib *lib, const char *name, TCurve *curve)
{
    auto *r = new (std::nothrow) CCurve_TResource();
    if (!r) {
        delete curve;
        return nullptr;
    }
    r->lib_ = lib;
    r->name_ = name ? name : "";
    r->curve_ = curve;
    r->status_ = curve ? curve->status : -1;
    return r;
}

CCurve_TResource *CCurve_TResource::MakeResourceFromAscii(CCurve_TLib *lib, const char *fileName, int32_t lineMode,
                                                          char separator)
{
    (void)lineMode;
    // The import yields a curve without a file behind it, so the resource gets an empty name and a
    // later save has to supply one.
    DGC_TDGC *curve = DGC_TDGC::ImportMeasuredValuesFile(fileName, separator, lib);
    if (!curve)
        return nullptr;
    return Adopt(lib, "", curve);
}

CCurve_TResource::~CCurve_TResource() { delete curve_; }

// ---- queries ----------------------------------------------------------------------------

double CCurve_TResource::GetCompensationValue(double tone, const CCurve_TContext *context)
{
    // Limits the tone before the lookup and the result after it: a tone of 120 is looked up as
    // 100, and an answer of 103.5 comes back as 100. The answer -1.0 means that there is no curve,
    // while a context lacking a criterion gives 0.0.
    if (!curve_)
        return -1.0;
    double t;
    Clamp(tone, &t,
          "The value for which the corresponding compensation value was requested, was too small: " + Num(tone) +
              " < 0.0",
          "Resetting value to 0.0 before retrieving compensation value",
          "The value for which the corresponding compensation value was requested was too big: " + Num(tone) +
              " > 100.0",
          "Resetting value to 100.0 before retrieving compensation value");
    const double v = Guarded([&] { return curve_->GetCompensationValue(t, context); }, 0.0, context);
    double out;
    Clamp(v, &out,
          "The compensation value that was retrieved for value = " + Num(t) + " was too small: " + Num(v) + " < 0.0",
          "Resetting compensation value to 0.0",
          "The compensation value that was retrieved for value = " + Num(t) + " was too big: " + Num(v) + " > 100.0",
          "Resetting compensation value to 100.0");
    return out;
}

double CCurve_TResource::GetTone(double value, const CCurve_TContext *context)
{
    // Inverse lookup with the same two limits and the same failure answers as
    // GetCompensationValue. The empty last text means a value above 100 is reported in one message
    // only.
    if (!curve_)
        return -1.0;
    double v;
    Clamp(value, &v,
          "The compensation value for which the corresponding tone was requested, was too small: " + Num(value) +
              " < 0.0",
          "Resetting compensation value to 0.0 before retrieving tone",
          "The compensation value for which the corresponding tone was requested was too big: " + Num(value) +
              " > 100.0",
          "");
    const double t = Guarded([&] { return curve_->GetTone(v, context); }, 0.0, context);
    double out;
    Clamp(t, &out,
          "The tone that was retrieved for the compensation value = " + Num(v) + " was too small: " + Num(t) + " < 0.0",
          "Resetting tone 0.0",
          "The tone that was retrieved for the compensation value = " + Num(v) + " was too big: " + Num(t) + " > 100.0",
          "Resetting tone to 100.0");
    return out;
}

// Limits the entries in place, reporting each correction with its zero-based index. A null table
// is accepted and counts as success.
int32_t CCurve_TResource::ClampTable(int32_t count, double *values)
{
    if (!values)
        return 0;
    for (int32_t i = 0; i < count; ++i) {
        const double v = values[i];
        Clamp(v, &values[i], "The " + std::to_string(i) + "th compensation value was too small: " + Num(v) + " < 0.0",
              "Resetting compensation value to 0.0",
              "The " + std::to_string(i) + "th compensation value was too big: " + Num(v) + " > 100.0",
              "Resetting compensation value to 100.0");
    }
    return 0;
}

int32_t CCurve_TResource::GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context)
{
    // An empty context that only supplies the text for the log. The curve still receives the
    // caller's pointer, null included.
    CCurve_TContext none;
    ReportMessage(1, 0, "Retrieving compensation table of DGC resource " + Quoted(name_) + "...");
    ReportMessage(1, 0, "Selection criteria for DGC: " + (context ? context : &none)->Text());
    if (!curve_)
        return -1;
    const int32_t rc = Guarded([&] { return curve_->GetCompensationTable(count, values, context); }, -1, context);
    // Runs whatever the lookup returned, so the range also holds for entries filled before a
    // failure; rc itself is passed on untouched.
    ClampTable(count, values);
    return rc;
}

int32_t CCurve_TResource::GetCompensationValues(int32_t count, const double *tones, double *values,
                                                const CCurve_TContext *context)
{
    CCurve_TContext none;
    ReportMessage(1, 0, "Retrieving advanced compensation table of DGC resource " + Quoted(name_) + "...");
    ReportMessage(1, 0, "Selection criteria for DGC: " + (context ? context : &none)->Text());
    if (!curve_)
        return -1;
    const int32_t rc =
        Guarded([&] { return curve_->GetCompensationValues(count, tones, values, context); }, -1, context);
    ClampTable(count, values);
    return rc;
}

int32_t CCurve_TResource::GetCompensationFileName(std::string *buffer, const CCurve_TContext *context)
{
    CCurve_TContext none;
    ReportMessage(1, 0, "Retrieving compensation file name from DGC resource " + Quoted(name_) + "...");
    ReportMessage(1, 0, "Selection criteria for DGC: " + (context ? context : &none)->Text());
    if (!curve_ || !buffer)
        return -1;
    // Unlike the table queries, the calls below get the empty context in place of null, so the
    // curve classes can rely on a valid pointer.
    const CCurve_TContext *c = context ? context : &none;
    // The kind is what makes each static_cast valid. Plain dot-gain curves answer with the
    // resource's own name whatever the context; sets name the member chosen for it. Kinds not
    // listed, a single Curvallo curve among them, give -1.
    switch (curve_->GetKind()) {
    case kKindDGCV0:
    case kKindDGC:
        *buffer = name_;
        return 0;
    case kKindScrDGC:
        static_cast<DGC_TScrDGC *>(curve_)->GetScreenDgcName(buffer, c);
        return 0;
    case kKindTWPro:
        Guarded([&] { return static_cast<DGC_TTWProStrategy *>(curve_)->GetCompensationFileName(buffer, c); }, -1,
                context);
        return 0;
    case kKindCurvalloStrategy:
        // The canonical name of the Curvallo curve that serves the context ("<none>" when none).
        Guarded([&] { return static_cast<DGC_TCurvalloStrategy *>(curve_)->GetCurveNameForContext(buffer, c); }, -1,
                context);
        return 0;
    default:
        return -1;
    }
}

void *CCurve_TResource::GetCurveSegments(double parameter, const CCurve_TContext *context)
{
    std::unique_ptr<TCurve> temp;
    TCurve *c = QueryCurve(curve_, lib_, &temp);
    return c ? Guarded([&] { return c->GetCurveSegments(parameter, context); }, static_cast<void *>(nullptr), context)
             : nullptr;
}

double CCurve_TResource::GetDotGainValue(double tone, const CCurve_TContext *context)
{
    // Holds the converted curve for the length of this call when the resource is an old Dotra
    // curve. The conversion is repeated on each query and leaves curve_ as it is; Upgrade is what
    // replaces it for good.
    std::unique_ptr<TCurve> temp;
    TCurve *c = QueryCurve(curve_, lib_, &temp);
    return c ? Guarded([&] { return c->GetDotGainValue(tone, context); }, -1.0, context) : -1.0;
}

int32_t CCurve_TResource::GetDotGainTable(int32_t count, double *values, const CCurve_TContext *context)
{
    std::unique_ptr<TCurve> temp;
    TCurve *c = QueryCurve(curve_, lib_, &temp);
    return c ? Guarded([&] { return c->GetDotGainTable(count, values, context); }, -1, context) : -1;
}

int32_t CCurve_TResource::GetDotGainValues(int32_t count, const double *tones, double *values,
                                           const CCurve_TContext *context)
{
    std::unique_ptr<TCurve> temp;
    TCurve *c = QueryCurve(curve_, lib_, &temp);
    return c ? Guarded([&] { return c->GetDotGainValues(count, tones, values, context); }, -1, context) : -1;
}

CCurve_TResource *CCurve_TResource::GetContextResource(const CCurve_TContext *context)
{
    if (!curve_) {
        Error("No curve initialized: iCurve undefined");
        return nullptr;
    }
    // Only strategies derive from TStrategyBase, so this test has to come before the cast below.
    if (curve_->IsStrategy() != 1) {
        Error("context resource requested form non-strtegy curve");
        return nullptr;
    }
    return Guarded([&] { return static_cast<TStrategyBase *>(curve_)->GetContextResource(context); },
                   static_cast<CCurve_TResource *>(nullptr), context);
}

// ---- upgrade and save -------------------------------------------------------------------

int32_t CCurve_TResource::Upgrade()
{
    // Replaces the curve in memory by its current form and writes no file. In each case the new
    // curve is complete before the old one is deleted, so a failure keeps the old curve. Kinds
    // that are already current return 0.
    if (!curve_)
        return -1;
    switch (curve_->GetKind()) {
    case kKindDGC:
    case kKindTWPro:
    case kKindCurvallo:
    case kKindCurvalloStrategy:
        return 0;
    case kKindDGCV0: {
        auto *dgc = new (std::nothrow) DGC_TDGC(*static_cast<DGC_TDGCV0 *>(curve_), lib_);
        // Demands status 0 exactly, stricter than QueryCurve, because this result replaces the
        // original instead of serving a single query.
        if (!dgc || dgc->status != 0) {
            delete dgc;
            Error("Upgrade from old dgc to new one failed for the resource with name " + Quoted(name_));
            return -1;
        }
        delete curve_;
        curve_ = dgc;
        return 0;
    }
    case kKindScrDGC: {
        auto *strategy = new (std::nothrow) DGC_TTWProStrategy(*static_cast<DGC_TScrDGC *>(curve_), lib_);
        // A set in which some curves could not be loaded is still accepted. Its status is returned
        // below, which lets the caller tell it from a full success.
        if (!strategy || (strategy->status < 0 && strategy->status != DGC_TTWProStrategy::kNotAllLoaded)) {
            delete strategy;
            Error("Upgrade from scrdgc to dgc strategy failed for the resource with name " + Quoted(name_));
            return -1;
        }
        delete curve_;
        curve_ = strategy;
        // The old file name does not fit the new strategy. With an empty name, the next save fails
        // unless the caller passes one.
        name_.clear();
        return strategy->status;
    }
    case kKindDUD: {
        auto *strategy = new (std::nothrow) DGC_TTWProStrategy(lib_);
        if (!strategy || (strategy->status < 0 && strategy->status != DGC_TTWProStrategy::kNotAllLoaded)) {
            delete strategy;
            Error("Could not create default TWPRO strategy.");
            return -1;
        }
        // The strategy takes the DUD file's base name (folder and extension dropped).
        std::string base = name_;
        const size_t slash = base.find_last_of("/\\");
        if (slash != std::string::npos)
            base.erase(0, slash + 1);
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos)
            base.erase(dot);
        // For example "sets/press.dud" becomes base "press", resource name "press_dud.twpro" and
        // strategy name "press_dud".
        name_ = base + "_dud" + ".twpro";
        const int32_t rc = strategy->ImportDUDStrategy(*static_cast<DGC_TTEDStrategy *>(curve_), base + "_dud");
        if (rc < 0) {
            delete strategy;
            Error("Import from DUD to dgc strategy failed for the resource with name " + Quoted(name_));
            return -1;
        }
        // The import reads from the old curve, so it can be deleted only now.
        delete curve_;
        curve_ = strategy;
        return rc;
    }
    default:
        return -1;
    }
}

int32_t CCurve_TResource::WriteFile(const char *name, int32_t folderMode)
{
    // An omitted name means the resource's own. The extension always follows the kind of curve:
    // "a.old" loses ".old" and gets what GetExtension returns.
    std::string target = name && *name ? name : name_;
    const size_t dot = target.rfind('.');
    if (dot != std::string::npos)
        target.erase(dot);
    if (target.empty() || !curve_ || !lib_)
        return -1;
    target += curve_->GetExtension();
    char *data = nullptr;
    const int32_t length = curve_->GetBytestream(&data);
    if (length <= 0) {
        std::free(data);
        return -1;
    }
    const int32_t rc = lib_->WriteResourceBytes(target.c_str(), folderMode, data, static_cast<size_t>(length));
    std::free(data);
    if (rc != 0)
        return -1;
    // Name and modified flag change only after a successful write, so a failed save leaves the
    // resource marked as unsaved under its former name.
    name_ = target;
    curve_->modified = 0;
    return 0;
}

int32_t CCurve_TResource::Save(const char *name)
{
    // A curve with any status other than 0 is not written, and the caller gets that status. This
    // guards files against being replaced by a curve that was read incompletely.
    if (curve_ && curve_->status != 0)
        return curve_->status;
    // A reference resource stays one: it goes back to the reference folder, where only kKindDGC is
    // accepted.
    if (reference_)
        return SaveAsReference(name);
    if (!curve_)
        return -1;
    // Old dot-gain curves and screen-dependent sets are saved in their current forms.
    const int32_t kind = curve_->GetKind();
    if (kind == kKindDGCV0 || kind == kKindScrDGC) {
        TCurve *converted = nullptr;
        if (kind == kKindDGCV0)
            converted = new (std::nothrow) DGC_TDGC(*static_cast<DGC_TDGCV0 *>(curve_), lib_);
        else
            converted = new (std::nothrow) DGC_TTWProStrategy(*static_cast<DGC_TScrDGC *>(curve_), lib_);
        if (!converted)
            return -1;
        TCurve *strategy = converted;
        TCurve *old = curve_;
        // The converted curve is put in place first, because WriteFile takes both bytes and
        // extension from curve_. If writing fails, the old curve is put back and the converted one
        // deleted; on success it is the other way round.
        curve_ = strategy;
        if (WriteFile(name, kKindRoot) != 0) {
            curve_ = old;
            delete strategy;
            return -1;
        }
        delete old;
        return 0;
    }
    return WriteFile(name, kKindRoot) == 0 ? 0 : -1;
}

int32_t SaveResource(CCurve_TResource *resource, const char *name, int32_t folderMask)
{
    // The mask must equal one of the two folders; a combination is rejected. This path goes
    // straight to WriteFile, so it neither checks the curve's status nor converts old kinds as
    // Save does.
    if (!resource || (folderMask != kKindReference && folderMask != kKindRoot))
        return -1;
    return resource->WriteFile(name, folderMask);
}

int32_t CCurve_TResource::SaveAscii(const char *name, char separator)
{
    // The name is a path used as given, not resolved against a resource folder, and must not be
    // empty.
    if (!curve_ || curve_->GetKind() != kKindDGC || !name || !*name)
        return -1;
    char *text = nullptr;
    const int32_t length = static_cast<DGC_TDGC *>(curve_)->WriteAscii(&text, separator);
    if (length <= 0) {
        std::free(text);
        return -1;
    }
    // The curve's path (root folder and resource name, one text without a line break), then the
    // report, which begins with its own line breaks.
    std::string body;
    // The root folder is put in front only when it has at most 255 characters; a longer one is
    // left out and the text starts with the resource name.
    if (lib_ && lib_->RootDir().size() + 1 <= 256)
        body += lib_->RootDir();
    body += name_;
    body.append(text, static_cast<size_t>(length));
    std::free(text);
    // Written beside the target and renamed, so a failed write leaves the old file intact.
    return fdb_write_file_atomic(name, body.data(), body.size()) == 0 ? 0 : -1;
}

int32_t CCurve_TResource::SaveAsReference(const char *name)
{
    if (!curve_ || curve_->GetKind() != kKindDGC) {
        Error("Only DGC files of the Tonewright V1.0 type and higher can be saved as reference");
        return -1;
    }
    // Set before writing, so later calls to Save and ListFiles treat the resource as a reference.
    reference_ = 1;
    return WriteFile(name, kKindReference);
}

int32_t CCurve_TResource::ListFiles(std::vector<std::string> &files)
{
    // Names are relative to the root folder, so a reference "a.dgc" is listed as "refdgc/a.dgc".
    // The own name goes in even without a curve, when -1 is returned; with one, the curve adds the
    // files it depends on. Names already in the list are not repeated.
    const std::string own = reference_ ? "refdgc/" + name_ : name_;
    if (std::find(files.begin(), files.end(), own) == files.end())
        files.push_back(own);
    if (!curve_)
        return -1;
    curve_->ListFiles(files);
    return 0;
}

} // namespace CCurve
