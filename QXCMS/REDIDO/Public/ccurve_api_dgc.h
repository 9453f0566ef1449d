// C interface of the curve library for dot-gain curves (kind 2): new curves, parameters,
// measured values, reference curve, fixed table, annotation, segments and ASCII saving.
// Every function reports its failures through the library's reporter and answers -1 (or null).
#pragma once

#include "ccurve_api.h"
#include "ccurve_dgc.h"

#include <cstdint>

// Declares the calls that build, tune and save a dot-gain curve held in a CCurve_TResource. A
// curve starts empty or from a text file, then takes parameters and measured pairs, as
// TCurve::Load does when it sets the maximum density and then adds its table of densities. The
// caller gives the resource back with CCurve_FreeResource.
CCurve_TResource *CCurve_NewDgc(CCurve_TLib *lib, const char *name);
// A resource with an empty name around a dot-gain curve made from the measured values of a text
// file (pairs of percent values, one a line, with the decimal separator ',' or '.').
CCurve_TResource *CCurve_NewDgcFromAscii(CCurve_TLib *lib, const char *path, int32_t parameter, char separator);
int32_t CCurve_SetDgcReferenceFlag(CCurve_TResource *res, int32_t flag);
int32_t CCurve_SaveDgcAscii(CCurve_TLib *lib, CCurve_TResource *res, const char *path, char separator);
// The library's text save of a dot-gain curve resource, through the resource's own library.
inline int32_t SaveAsText(CCurve_TResource *res, const char *path, char separator)
{
    // A null resource is passed on with a null library instead of being dereferenced here, so
    // CCurve_SaveDgcAscii gives the answer for it.
    return CCurve_SaveDgcAscii(res ? res->GetContext() : nullptr, res, path, separator);
}

// The list goes back through CCurve_FreeCurveSegments, which needs the library and the resource
// too, so release it before the resource is freed.
CCurve_TSegment *CCurve_GetCurveSegments(CCurve_TLib *lib, CCurve_TResource *res, double parameter,
                                         const CCurve_TContext *context);
void CCurve_FreeCurveSegments(CCurve_TLib *lib, CCurve_TResource *res, CCurve_TSegment *list);

// The parameter comes back through the pointer because the return value is the status; a stored -1
// therefore cannot be mistaken for a failure. The getters below follow the same pattern.
int32_t CCurve_GetDgcSmoothing(CCurve_TLib *lib, CCurve_TResource *res, double *value);
int32_t CCurve_SetDgcSmoothing(CCurve_TLib *lib, CCurve_TResource *res, double value);
int32_t CCurve_GetDgcMaxDensity(CCurve_TLib *lib, CCurve_TResource *res, double *value);
// TCurve::Load passes the last entry of its table here, the one that belongs to the 100 % tone.
int32_t CCurve_SetDgcMaxDensity(CCurve_TLib *lib, CCurve_TResource *res, double value);
int32_t CCurve_GetDgcMinValue(CCurve_TLib *lib, CCurve_TResource *res, double *value);
int32_t CCurve_SetDgcMinValue(CCurve_TLib *lib, CCurve_TResource *res, double value);
int32_t CCurve_GetDgcMaxValue(CCurve_TLib *lib, CCurve_TResource *res, double *value);
int32_t CCurve_SetDgcMaxValue(CCurve_TLib *lib, CCurve_TResource *res, double value);
int32_t CCurve_GetDgcZeroRange(CCurve_TLib *lib, CCurve_TResource *res, double *value);
int32_t CCurve_SetDgcZeroRange(CCurve_TLib *lib, CCurve_TResource *res, double value);
int32_t CCurve_GetDgcKeep0(CCurve_TLib *lib, CCurve_TResource *res, int32_t *value);
int32_t CCurve_SetDgcKeep0(CCurve_TLib *lib, CCurve_TResource *res, int32_t value);
int32_t CCurve_GetDgcKeep100(CCurve_TLib *lib, CCurve_TResource *res, int32_t *value);
int32_t CCurve_SetDgcKeep100(CCurve_TLib *lib, CCurve_TResource *res, int32_t value);
int32_t CCurve_GetDgcLeftMeasurementType(CCurve_TLib *lib, CCurve_TResource *res, int32_t *value);
int32_t CCurve_SetDgcLeftMeasurementType(CCurve_TLib *lib, CCurve_TResource *res, int32_t value);
int32_t CCurve_GetDgcRightMeasurementType(CCurve_TLib *lib, CCurve_TResource *res, int32_t *value);
int32_t CCurve_SetDgcRightMeasurementType(CCurve_TLib *lib, CCurve_TResource *res, int32_t value);
int32_t CCurve_GetDgcOptimize(CCurve_TLib *lib, CCurve_TResource *res, int32_t *value);
int32_t CCurve_SetDgcOptimize(CCurve_TLib *lib, CCurve_TResource *res, int32_t value);
int32_t CCurve_GetDgcBumpLeft(CCurve_TLib *lib, CCurve_TResource *res, int32_t *value);
int32_t CCurve_SetDgcBumpLeft(CCurve_TLib *lib, CCurve_TResource *res, int32_t value);
int32_t CCurve_GetDgcLeftDerivative(CCurve_TLib *lib, CCurve_TResource *res, double *value);
int32_t CCurve_SetDgcLeftDerivative(CCurve_TLib *lib, CCurve_TResource *res, double value);
int32_t CCurve_GetDgcLeftBumpRange(CCurve_TLib *lib, CCurve_TResource *res, double *value);
int32_t CCurve_SetDgcLeftBumpRange(CCurve_TLib *lib, CCurve_TResource *res, double value);
// The 6 in the brackets is not enforced, as the parameter is a plain pointer to the compiler; the
// caller must provide room for six doubles.
int32_t CCurve_GetDgcBumpParams(CCurve_TLib *lib, CCurve_TResource *res, double values[6]);
int32_t CCurve_GetDgcUseReference(CCurve_TLib *lib, CCurve_TResource *res, int32_t *value);
int32_t CCurve_GetDgcReference(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length);
int32_t CCurve_SetDgcReference(CCurve_TLib *lib, CCurve_TResource *res, const char *name);
// No tones are passed with the values, so their order in the array carries the meaning and n must
// match its length.
int32_t CCurve_SetDgcCompensationTable(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, const double *values);

int32_t CCurve_GetDgcMeasuredCount(CCurve_TLib *lib, CCurve_TResource *res);
// Neither array comes with a length, so size both from CCurve_GetDgcMeasuredCount, after checking
// that it did not answer -1, and ask again once pairs were added or deleted. Twelve pairs need
// twelve doubles in each array.
int32_t CCurve_GetDgcMeasuredValues(CCurve_TLib *lib, CCurve_TResource *res, double *nominal, double *measured,
                                    int32_t density);
int32_t CCurve_GetDgcMeasuredValue(CCurve_TLib *lib, CCurve_TResource *res, double *value, int32_t which, int32_t index,
                                   int32_t density);
// nominal[k] and measured[k] form one pair, so both arrays need n entries. TCurve::Load gives the
// nominal tones in percent as k * 0.5, so entry 3 is 1.5 %, and sets density to 1 because its
// measured values are densities.
int32_t CCurve_AddDgcMeasuredValues(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, const double *nominal,
                                    const double *measured, int32_t density);
int32_t CCurve_AddDgcMeasuredValue(CCurve_TLib *lib, CCurve_TResource *res, double nominal, double measured,
                                   int32_t density);
// Names the pair by its values, where the next function goes by position. An index taken earlier
// need not name the same pair after the list has changed.
int32_t CCurve_DeleteDgcMeasuredPair(CCurve_TLib *lib, CCurve_TResource *res, double nominal, double measured,
                                     int32_t density);
int32_t CCurve_DeleteDgcMeasuredValueAt(CCurve_TLib *lib, CCurve_TResource *res, int32_t index);
// One density flag covers the old and the new pair, so both measured values must be given in the
// same form.
int32_t CCurve_ChangeDgcMeasuredValue(CCurve_TLib *lib, CCurve_TResource *res, double oldNominal, double oldMeasured,
                                      double newNominal, double newMeasured, int32_t density);
int32_t CCurve_ChangeDgcMeasuredValueAt(CCurve_TLib *lib, CCurve_TResource *res, int32_t which, int32_t index,
                                        double value, int32_t density);
int32_t CCurve_SwapDgcMeasuredValues(CCurve_TLib *lib, CCurve_TResource *res);

// The caller owns the buffer and states its size in length, so there is no string to free
// afterwards.
int32_t CCurve_GetDgcAnnotation(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length);
int32_t CCurve_SetDgcAnnotation(CCurve_TLib *lib, CCurve_TResource *res, const char *text);
