// Stabilised colour builds of a process through its ink-set stabiliser (the bodies of the
// process entries TCMS_ProcStabilize*, tcms_proc.h). Each answers -1 when the process or a
// required pointer is missing, else the stabiliser's result.
#pragma once

#include <cstdint>

class TProc;

namespace cms_api {

int32_t proc_stabilize(TProc *process, int32_t kind, const void *record, double *values, const char *pattern,
                       int32_t *changed, double *difference, int32_t options);
int32_t proc_stabilize_with_par(TProc *process, const void *parameters, const void *record, double *values,
                                int32_t *changed, const char *pattern, double *difference, int32_t options);
int32_t proc_stabilize_color(TProc *process, const void *parameters, const void *record, const double *lab,
                             double *values, double *difference, const char *pattern, int32_t options);
int32_t proc_stabilize_inks(TProc *process, int32_t mode, const void *record, const double *inks,
                            const int32_t *ink_flags, double *values, const char *pattern, int32_t options);

} // namespace cms_api
