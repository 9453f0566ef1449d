// Process-factory entries of the colour-management interface on processes: the weighted
// average of measured processes and an ICC device process made from any process.
#include "tcms_proc.h"

#include "api_guard.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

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

TProc *TCMS_ProcNewICCFromProc(TProc *process, const int32_t *ink_order, const void *black_generation,
                               int32_t options)
{
    return cms_api::guard(static_cast<TProc *>(nullptr), [&]() -> TProc * {
        TProcFac *fac = factory_of(process);
        if (!fac)
            return nullptr;
        return fac->MakeICCDevProc(process, ink_order, black_generation, options);
    });
}
