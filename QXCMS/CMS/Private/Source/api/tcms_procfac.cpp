// Process-factory entries of the colour-management interface on processes: the weighted
// average of measured processes, an ICC device process made from any process, and tags of
// the profiles of ICC processes.
#include "tcms_proc.h"

#include "api_guard.h"
#include "ticcdeviceprof.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tprociccdev.h"

#include <reuse/reuse_error.h>

#include <cstring>

namespace {

constexpr int32_t kMaxAverage = 64;

TProcFac *factory_of(const TProc *process)
{
    TLibrary *lib = process ? process->Library() : nullptr;
    return lib ? lib->GetProcFac() : nullptr;
}

} // namespace

int32_t TCMS_ProcAverage(TProc *const *processes, const double *weights, int32_t count, const char *name)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!processes || count < 1 || count > kMaxAverage || !name || !*name)
            return -1;
        for (int32_t i = 0; i < count; ++i)
            if (!processes[i] || !processes[i]->IsComplete())
                return -1;
        TProc *first = processes[0];
        // Measured data average patch by patch, XYZ-device processes record by record; other
        // kinds have nothing to average.
        if (!first->HoldsMeasuredData() && !first->IsXYZDevProcess())
            return -1;
        TProcFac *fac = factory_of(first);
        if (!fac)
            return -1;
        for (int32_t i = 1; i < count; ++i)
            if (factory_of(processes[i]) != fac)
                return -1;
        return fac->MixProcs(processes, weights, count, name) == 0 ? 0 : -1;
    });
}

TProc *TCMS_ProcNewICCFromProc(TProc *process, const int32_t *ink_order, const void *black_generation, int32_t options)
{
    return cms_api::guard(static_cast<TProc *>(nullptr), [&]() -> TProc * {
        TProcFac *fac = factory_of(process);
        if (!fac)
            return nullptr;
        return fac->MakeICCDevProc(process, ink_order, black_generation, options);
    });
}

// ---------------------------------------------------------------- tags of ICC processes

namespace {

const char kProcSource[] = "QXCMS/CMS/Private/Source/tcms_proc";

// The profile of an ICC process (or of the ICC process a part process selects from).
TICCDeviceProf *profile_of(TProc *process)
{
    auto *icc = process && process->IsICCDevice() ? dynamic_cast<TProcICCDev *>(process->Resolve()) : nullptr;
    return icc ? icc->GetProfile() : nullptr;
}

template <class F>
int32_t icc_tag(TProc *process, const char *message, F &&read)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!process || !process->IsICCDevice())
            return -1;
        TICCDeviceProf *profile = profile_of(process);
        if (!profile || read(*profile) != 0) {
            reuse_error(message, kProcSource, __LINE__);
            return -1;
        }
        return 0;
    });
}

} // namespace

int32_t TCMS_ProcGetICCMediaWhitePoint(TProc *process, double *xyz)
{
    if (!xyz)
        return -1;
    return icc_tag(process, "Could not get the MediaWhitePoint Tag of the ICC profile \n",
                   [&](TICCDeviceProf &p) { return p.GetMediaWhitePoint(xyz); });
}

int32_t TCMS_ProcGetICCCopyright(TProc *process, char *out, int32_t size)
{
    if (!out || size < 1)
        return -1;
    out[0] = '\0';
    return icc_tag(process, "Could not get the CopyRight Tag of the ICC profile \n",
                   [&](TICCDeviceProf &p) { return p.GetCprtText(out, size_t(size)); });
}

int32_t TCMS_ProcGetICCDescription(TProc *process, char *out, int32_t size)
{
    if (!out || size < 1)
        return -1;
    out[0] = '\0';
    return icc_tag(process, "Could not get the ProfileDescription Tag of the ICC profile \n",
                   [&](TICCDeviceProf &p) { return p.GetDescription(out, size_t(size)); });
}
