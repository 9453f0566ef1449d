// C interface of the curve library: opening, querying, upgrading and saving resources.
// Failures are reported through the library's reporter and answered with null or -1.
#pragma once

#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"

#include <cstdint>

typedef CCurve::CCurve_TResource CCurve_TResource;

int32_t CCurve_SetDebugLevel(CCurve_TLib *lib, int32_t level);
void CCurve_SetMessageCallback(CCurve_TLib *lib, CCurve::MessageSink callback);

CCurve_TResource *CCurve_LoadResource(CCurve_TLib *lib, const char *name, int32_t reference);
CCurve_TResource *CCurve_OpenResource(CCurve_TLib *lib, const char *name);
CCurve_TResource *CCurve_OpenResourceEx(CCurve_TLib *lib, const char *name, int32_t reference);
int32_t CCurve_FreeResource(CCurve_TLib *lib, CCurve_TResource *res);
int32_t CCurve_UpgradeResource(CCurve_TLib *lib, CCurve_TResource *res);
int32_t CCurve_GetCurveType(CCurve_TLib *lib, CCurve_TResource *res);
int32_t CCurve_IsContextSensitive(CCurve_TLib *lib, CCurve_TResource *res);
int32_t CCurve_GetCurveVersion(CCurve_TResource *res, int32_t *major, int32_t *minor);
int32_t CCurve_GetFileName(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length);
int32_t CCurve_IsModified(CCurve_TLib *lib, CCurve_TResource *res);
int32_t CCurve_IsReferenceResource(CCurve_TLib *lib, CCurve_TResource *res, int32_t *flag);
int32_t CCurve_SaveResource(CCurve_TLib *lib, CCurve_TResource *res, const char *name);
int32_t CCurve_SaveStrategy(CCurve_TLib *lib, CCurve_TResource *res, const char *name);
int32_t CCurve_SaveDgc(CCurve_TLib *lib, CCurve_TResource *res, const char *name);
int32_t CCurve_SaveDgcAsReference(CCurve_TLib *lib, CCurve_TResource *res, const char *name);

// Compensation and dot-gain lookups. The context arrives as its parts (a null text stands
// for the empty text; the ink also becomes the general ink name).
int32_t CCurve_GetCompensationTable(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, double *values,
                                    const char *ink, const char *inkBook, const char *dotShape, double ruling,
                                    double angle, int32_t ctlw);
int32_t CCurve_GetCompensationValue(CCurve_TLib *lib, CCurve_TResource *res, double tone, double *value,
                                    const char *ink, const char *inkBook, const char *dotShape, double ruling,
                                    double angle, int32_t ctlw);
int32_t CCurve_GetAdvancedCompensationValues(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, const double *tones,
                                             double *values, const char *ink, const char *inkBook,
                                             const char *dotShape, const double *ruling, const double *angle,
                                             int32_t ctlw);
// The name of the DGC file that applies in the context (buffer of `length` bytes).
int32_t CCurve_GetDgcName(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length, const char *ink,
                          const char *inkBook, const char *dotShape, double ruling, double angle, int32_t ctlw);
int32_t CCurve_GetDotGainTable(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, double *values);
int32_t CCurve_GetDotGainValue(CCurve_TLib *lib, CCurve_TResource *res, double tone, double *value);
int32_t CCurve_GetAdvancedDotGainTable(CCurve_TLib *lib, CCurve_TResource *res, int32_t n, const double *tones,
                                       double *values);

// A resource around a new empty Tonewright strategy (modified flag cleared), or null.
CCurve_TResource *CCurve_NewStrategy(CCurve_TLib *lib, const char *name);
int32_t CCurve_GetAnnotation(CCurve_TLib *lib, CCurve_TResource *res, char *buffer, int32_t length);
int32_t CCurve_SetAnnotation(CCurve_TLib *lib, CCurve_TResource *res, const char *text);
