// C interface of the curve library for dot-gain curves.
#include "ccurve_api_dgc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using CCurve::DGC_TDGC;
using CCurve::ReportMessage;

namespace {

const char kNotInitialised[] = "Curve library was not properly initialized";
const char kNullRes[] = "resourceHandle was not properly initialized ";

enum class Lib { kNeeded, kIgnored };
enum class WrongType { kReported, kSilent };

// The dot-gain curve of a resource, or null after the row's message. The wrong-type text is
// the null-resource text with its handle phrase replaced by "wrong curve type".
DGC_TDGC *Dgc(CCurve_TLib *lib, Lib needLib, CCurve_TResource *res, const char *nullMessage,
              WrongType wrong = WrongType::kReported)
{
    if (needLib == Lib::kNeeded && !lib) {
        ReportMessage(0, 2, kNotInitialised);
        return nullptr;
    }
    if (lib)
        lib->ClearLastError();
    if (!res) {
        ReportMessage(0, 2, nullMessage);
        return nullptr;
    }
    if (!res->GetCurve())
        return nullptr; // a resource without a curve fails without a message
    if (res->GetCurve()->GetKind() != CCurve::kKindDGC) {
        if (wrong == WrongType::kReported) {
            std::string text = nullMessage;
            const size_t at = text.find(kNullRes);
            if (at != std::string::npos)
                text.replace(at, std::strlen(kNullRes), "wrong curve type");
            ReportMessage(0, 2, text);
        }
        return nullptr;
    }
    return static_cast<DGC_TDGC *>(res->GetCurve());
}

template <typename T, typename V>
int32_t Get(T *out, V value)
{
    if (!out)
        return -1;
    *out = static_cast<T>(value);
    return 0;
}

} // namespace

CCurve_TResource *CCurve_NewDgc(CCurve_TLib *lib, const char *name)
{
    if (!lib) {
        ReportMessage(0, 2, kNotInitialised);
        return nullptr;
    }
    lib->ClearLastError();
    auto *curve = new (std::nothrow) DGC_TDGC(lib);
    CCurve_TResource *res = curve ? CCurve_TResource::Adopt(lib, name ? name : "", curve) : nullptr;
    if (!res || res->Status() < 0) {
        ReportMessage(0, 2, std::string("Could not make a new dgc resource with name \"") + (name ? name : "") + "\"");
        delete res;
        return nullptr;
    }
    curve->modified = 0;
    return res;
}

CCurve_TResource *CCurve_NewDgcFromAscii(CCurve_TLib *lib, const char *path, int32_t parameter, char separator)
{
    if (!lib) {
        ReportMessage(0, 2, kNotInitialised);
        return nullptr;
    }
    lib->ClearLastError();
    CCurve_TResource *res = CCurve_TResource::MakeResourceFromAscii(lib, path, parameter, separator);
    if (!res || res->Status() < 0) {
        ReportMessage(0, 2,
                      std::string("Could not make a dgc resource out of the ASCII file with name \"") +
                          (path ? path : "") + "\"");
        delete res;
        return nullptr;
    }
    return res;
}

int32_t CCurve_SetDgcReferenceFlag(CCurve_TResource *res, int32_t flag)
{
    DGC_TDGC *d = Dgc(nullptr, Lib::kIgnored, res,
                      "Could not save the DGC as reference: the resourceHandle was not properly initialized ");
    if (!d)
        return -1;
    d->SetReferenceFlag(flag);
    return 0;
}

int32_t CCurve_SaveDgcAscii(CCurve_TLib *lib, CCurve_TResource *res, const char *path, char separator)
{
    if (!lib) {
        ReportMessage(0, 2, kNotInitialised);
        return -1;
    }
    if (!res) {
        ReportMessage(0, 2, "Could not save the DGC in ASCII format: the resourceHandle was not properly initialized ");
        return -1;
    }
    lib->ClearLastError();
    if (!res->GetCurve())
        return -1;
    if (res->GetCurve()->GetKind() != CCurve::kKindDGC) {
        ReportMessage(0, 2, "Could not save in ASCII format: only supported for TW DGC curve type");
        return -1;
    }
    return res->SaveAscii(path, separator);
}

CCurve_TSegment *CCurve_GetCurveSegments(CCurve_TLib *lib, CCurve_TResource *res, double parameter,
                                         const CCurve_TContext *context)
{
    if (!lib) {
        ReportMessage(0, 2, kNotInitialised);
        return nullptr;
    }
    if (!res) {
        ReportMessage(0, 2,
                      "Could not retrieve the number of curve segments: resource handle was not properly initialized ");
        return nullptr;
    }
    const CCurve_TContext none;
    return static_cast<CCurve_TSegment *>(res->GetCurveSegments(parameter, context ? context : &none));
}

void CCurve_FreeCurveSegments(CCurve_TLib *, CCurve_TResource *, CCurve_TSegment *list)
{
    CCurve_FreeSegmentList(list);
}

#define DGC_GETTER(Func, Type, Lib_, message, expr)                                                                    \
    int32_t Func(CCurve_TLib *lib, CCurve_TResource *res, Type *value)                                                 \
    {                                                                                                                  \
        DGC_TDGC *d = Dgc(lib, Lib_, res, message);                                                                    \
        return d ? Get(value, d->expr) : -1;                                                                           \
    }
#define DGC_SETTER(Func, Type, Lib_, message, call)                                                                    \
    int32_t Func(CCurve_TLib *lib, CCurve_TResource *res, Type value)                                                  \
    {                                                                                                                  \
        DGC_TDGC *d = Dgc(lib, Lib_, res, message);                                                                    \
        return d ? d->call(value) : -1;                                                                                \
    }

DGC_GETTER(CCurve_GetDgcSmoothing, double, Lib::kNeeded,
           "Could not retrieve the smoothing factor: resourceHandle was not properly initialized ", Smoothing())
DGC_SETTER(CCurve_SetDgcSmoothing, double, Lib::kNeeded,
           "Could not set the smoothing factor: resourceHandle was not properly initialized ", SetSmoothing)
DGC_GETTER(CCurve_GetDgcMaxDensity, double, Lib::kNeeded,
           "Could not retrieve the maximum density: resourceHandle was not properly initialized ", MaxDensity())
DGC_SETTER(CCurve_SetDgcMaxDensity, double, Lib::kNeeded,
           "Could not set the maximum density: resourceHandle was not properly initialized ", SetMaxDensity)
DGC_GETTER(CCurve_GetDgcMinValue, double, Lib::kNeeded,
           "Could not retrieve the minimum value: resourceHandle was not properly initialized ", MinValue())
DGC_SETTER(CCurve_SetDgcMinValue, double, Lib::kNeeded,
           "Could not set minimum value: resourceHandle was not properly initialized ", SetMinValue)
DGC_GETTER(CCurve_GetDgcMaxValue, double, Lib::kNeeded,
           "Could not retrieve the maximum value: resourceHandle was not properly initialized ", MaxValue())
DGC_SETTER(CCurve_SetDgcMaxValue, double, Lib::kNeeded,
           "Could not set maximum value: resourceHandle was not properly initialized ", SetMaxValue)
DGC_GETTER(CCurve_GetDgcZeroRange, double, Lib::kNeeded,
           "Could not retrieve the zero range value: resourceHandle was not properly initialized ", ZeroRange())
DGC_SETTER(CCurve_SetDgcZeroRange, double, Lib::kNeeded,
           "Could not set zero range value: resourceHandle was not properly initialized ", SetZeroRange)
DGC_GETTER(CCurve_GetDgcKeep0, int32_t, Lib::kNeeded,
           "Could not retrieve the keep 0 value: resourceHandle was not properly initialized ", Keep0())
DGC_SETTER(CCurve_SetDgcKeep0, int32_t, Lib::kNeeded,
           "Could not set keep 0 value: resourceHandle was not properly initialized ", SetKeep0)
DGC_GETTER(CCurve_GetDgcKeep100, int32_t, Lib::kNeeded,
           "Could not retrieve the keep 100 value: resourceHandle was not properly initialized ", Keep100())
DGC_SETTER(CCurve_SetDgcKeep100, int32_t, Lib::kNeeded,
           "Could not set keep 100 value: resourceHandle was not properly initialized ", SetKeep100)
DGC_GETTER(CCurve_GetDgcLeftMeasurementType, int32_t, Lib::kNeeded,
           "Could not retrieve the left measurement type value: resourceHandle was not properly initialized ",
           LeftMeasurementType())
DGC_SETTER(CCurve_SetDgcLeftMeasurementType, int32_t, Lib::kNeeded,
           "Could not set the left measurement type value: resourceHandle was not properly initialized ",
           SetLeftMeasurementType)
DGC_GETTER(CCurve_GetDgcRightMeasurementType, int32_t, Lib::kNeeded,
           "Could not retrieve the right measurement type value: resourceHandle was not properly initialized ",
           RightMeasurementType())
DGC_SETTER(CCurve_SetDgcRightMeasurementType, int32_t, Lib::kNeeded,
           "Could not set the right measurement type value: resourceHandle was not properly initialized ",
           SetRightMeasurementType)
DGC_SETTER(CCurve_SetDgcOptimize, int32_t, Lib::kIgnored,
           "Could not set optimize value: resourceHandle was not properly initialized ", SetOptimize)
DGC_GETTER(CCurve_GetDgcBumpLeft, int32_t, Lib::kIgnored,
           "Could not retrieve the bump left value: resourceHandle was not properly initialized ", BumpLeft())
DGC_SETTER(CCurve_SetDgcBumpLeft, int32_t, Lib::kIgnored,
           "Could not set bump left value: resourceHandle was not properly initialized ", SetBumpLeft)
DGC_GETTER(CCurve_GetDgcLeftBumpRange, double, Lib::kIgnored,
           "Could not retrieve the left bump range: resourceHandle was not properly initialized ", LeftBumpRange())
DGC_SETTER(CCurve_SetDgcLeftBumpRange, double, Lib::kIgnored,
           "Could not set left bump range: resourceHandle was not properly initialized ", SetLeftBumpRange)

int32_t CCurve_GetDgcOptimize(CCurve_TLib *, CCurve_TResource *res, int32_t *value)
{
    if (!res) {
        ReportMessage(0, 2, "Could not retrieve optimize value: resourceHandle was not properly initialized ");
        return -1;
    }
    DGC_TDGC *d = Dgc(nullptr, Lib::kIgnored, res, "", WrongType::kSilent);
    if (!d) {
        ReportMessage(0, 2, "Could not retrieve the optimize value: wrong curve type");
        return -1;
    }
    return Get(value, d->Optimize());
}

int32_t CCurve_GetDgcLeftDerivative(CCurve_TLib *, CCurve_TResource *res, double *value)
{
    DGC_TDGC *d = Dgc(nullptr, Lib::kIgnored, res,
                      "Could not retrieve the left derivative value: resourceHandle was not properly initialized ",
                      WrongType::kSilent);
    return d ? Get(value, d->LeftDerivative()) : -1;
}

int32_t CCurve_SetDgcLeftDerivative(CCurve_TLib *, CCurve_TResource *res, double value)
{
    DGC_TDGC *d =
        Dgc(nullptr, Lib::kIgnored, res,
            "Could not set left derivative value: resourceHandle was not properly initialized ", WrongType::kSilent);
    return d ? d->SetLeftDerivative(value) : -1;
}

int32_t CCurve_GetDgcBumpParams(CCurve_TLib *, CCurve_TResource *res, double values[6])
{
    DGC_TDGC *d = Dgc(nullptr, Lib::kIgnored, res,
                      "Could not retrieve the bump params: resourceHandle was not properly initialized ");
    if (!d || !values)
        return -1;
    d->GetBumpParams(values);
    return 0;
}

int32_t CCurve_GetDgcUseReference(CCurve_TLib *lib, CCurve_TResource *res, int32_t *value)
{
    DGC_TDGC *d = Dgc(lib, Lib::kNeeded, res,
                      "Could not retrieve the use reference value: resourceHandle was not properly initialized ",
                      WrongType::kSilent);
    return d ? Get(value, d->UsesReference() ? 1 : 0) : -1;
}

int32_t CCurve_GetDgcReference(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length)
{
    DGC_TDGC *d = Dgc(lib, Lib::kNeeded, res,
                      "Could not retrieve the reference curve: resourceHandle was not properly initialized ");
    if (!d)
        return -1;
    return d->GetReferenceName(buffer, length);
}

int32_t CCurve_SetDgcReference(CCurve_TLib *lib, CCurve_TResource *res, const char *name)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could not set the reference: resourceHandle was not properly initialized ");
    return d ? d->SetReference(name) : -1;
}

int32_t CCurve_SetDgcCompensationTable(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, const double *values)
{
    if (!res)
        return -1;
    DGC_TDGC *d = Dgc(lib, Lib::kNeeded, res, "", WrongType::kSilent);
    return d ? d->SetCompensationTable(n, values) : -1;
}

int32_t CCurve_GetDgcMeasuredCount(CCurve_TLib *lib, CCurve_TResource *res)
{
    DGC_TDGC *d = Dgc(lib, Lib::kNeeded, res,
                      "Could not retrieve the number of measured values: resourceHandle was not properly initialized ");
    return d ? d->MeasuredCount() : -1;
}

int32_t CCurve_GetDgcMeasuredValues(CCurve_TLib *lib, CCurve_TResource *res, double *nominal, double *measured,
                                    int32_t density)
{
    DGC_TDGC *d = Dgc(lib, Lib::kNeeded, res,
                      "Could not retrieve the measured values: resourceHandle was not properly initialized ");
    return d ? d->GetMeasuredValues(nominal, measured, density != 0) : -1;
}

int32_t CCurve_GetDgcMeasuredValue(CCurve_TLib *lib, CCurve_TResource *res, double *value, int32_t which, int32_t index,
                                   int32_t density)
{
    DGC_TDGC *d = Dgc(lib, Lib::kNeeded, res,
                      "Could not retrieve the measured value: resourceHandle was not properly initialized ");
    return d ? d->GetMeasuredValue(value, which, index, density != 0) : -1;
}

int32_t CCurve_AddDgcMeasuredValues(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, const double *nominal,
                                    const double *measured, int32_t density)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could not add measured values: resourceHandle was not properly initialized ");
    return d ? d->AddMeasuredValues(n, nominal, measured, density != 0) : -1;
}

int32_t CCurve_AddDgcMeasuredValue(CCurve_TLib *lib, CCurve_TResource *res, double nominal, double measured,
                                   int32_t density)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could not add measured value: resourceHandle was not properly initialized ");
    return d ? d->AddMeasuredValue(nominal, measured, density != 0) : -1;
}

int32_t CCurve_DeleteDgcMeasuredPair(CCurve_TLib *lib, CCurve_TResource *res, double nominal, double measured,
                                     int32_t density)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could not delete measured value: resourceHandle was not properly initialized ");
    return d ? d->DeleteMeasuredPair(nominal, measured, density != 0) : -1;
}

int32_t CCurve_DeleteDgcMeasuredValueAt(CCurve_TLib *lib, CCurve_TResource *res, int32_t index)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could not delete measured value: resourceHandle was not properly initialized ");
    return d ? d->DeleteMeasuredValueAt(index) : -1;
}

int32_t CCurve_ChangeDgcMeasuredValue(CCurve_TLib *lib, CCurve_TResource *res, double oldNominal, double oldMeasured,
                                      double newNominal, double newMeasured, int32_t density)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could not change measured value: resourceHandle was not properly initialized ");
    return d ? d->ChangeMeasuredValue(oldNominal, oldMeasured, newNominal, newMeasured, density != 0) : -1;
}

int32_t CCurve_ChangeDgcMeasuredValueAt(CCurve_TLib *lib, CCurve_TResource *res, int32_t which, int32_t index,
                                        double value, int32_t density)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could not change measured value: resourceHandle was not properly initialized ");
    return d ? d->ChangeMeasuredValueAt(which, index, value, density != 0) : -1;
}

int32_t CCurve_SwapDgcMeasuredValues(CCurve_TLib *lib, CCurve_TResource *res)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could swap measured values: resourceHandle was not properly initialized ");
    return d ? d->SwapMeasuredValues() : -1;
}

int32_t CCurve_GetDgcAnnotation(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length)
{
    DGC_TDGC *d = Dgc(lib, Lib::kNeeded, res,
                      "Could not retrieve the annotation text: resourceHandle was not properly initialized ");
    if (!d || !buffer || length < 1)
        return -1;
    buffer[0] = '\0';
    std::string text;
    if (d->GetAnnotation(&text) < 0)
        return -1;
    if (text.size() + 1 > static_cast<size_t>(length)) {
        ReportMessage(0, 2, "Could not retrieve the annotation text: could not copy string");
        return -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

int32_t CCurve_SetDgcAnnotation(CCurve_TLib *lib, CCurve_TResource *res, const char *text)
{
    DGC_TDGC *d =
        Dgc(lib, Lib::kNeeded, res, "Could not set the annotation text: resourceHandle was not properly initialized ");
    return d ? d->SetAnnotation(text) : -1;
}
