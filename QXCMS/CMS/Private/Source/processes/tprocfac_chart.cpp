// Process factory: measured processes from chart data and processes derived from others.
#include "tprocfac.h"

#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tprocdata.h"
#include "tprocfiledata.h"

#include <reuse/reuse_error.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocfac";
// Chart layout of the N-and-K charts (colour inks over black levels).
constexpr int32_t kNAndKLayout = 13;
} // namespace

TProc *TProcFac::ApplyChartModel(const char *name, int32_t layout, int32_t, TProcFileData *chart,
                                 int32_t patch_count, const int32_t *, const TProcAttributes *attributes, int32_t,
                                 int32_t)
{
    std::unique_ptr<TProcFileData> data(chart);
    TProc *old = name && *name ? FindProc(name) : nullptr;
    char safe[512] = {};
    if (!old || GetSafeFileName(name, safe, sizeof safe) != 0) {
        reuse_error("Process not yet known!", kSource, __LINE__);
        return nullptr;
    }
    bool replaceable = old->IsNAndK() || old->IsMultiColour() || (old->IsEmpty() && old->IsPrint());
    if (!replaceable && old->IsXYZDevProcess() && library_) {
        char found[2048];
        replaceable = library_->SearchFile(found, sizeof found, "cmn", safe, "meas", false, nullptr, false) != 0;
    }
    if (!replaceable) {
        reuse_error("This process exists but is not compatible with the chosen model(chart), so we will not "
                    "overwrite it",
                    kSource, __LINE__);
        return nullptr;
    }
    // Every patch of the chart must be measured and finite: a model over holes is no model.
    bool good = data && data->GetErrorCode() == 0 && data->GetNrOfInks() == old->GetNrOfInks() &&
                patch_count > 0 && data->GetNrOfPatches(false) == patch_count &&
                data->GetNrOfLayoutPatches() == patch_count;
    for (int32_t i = 0; good && i < patch_count; ++i) {
        double xyz[3];
        int32_t n = 0;
        const double *device = data->GetPatchDeviceValues(i, &n);
        good = device && n == old->GetNrOfInks() && TProcFileData::GetPatchXYZ(data.get(), i, xyz) == 0 &&
               std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
        for (int32_t k = 0; good && k < n; ++k)
            good = std::isfinite(device[k]);
        // The stored values themselves: a conversion may hide a NaN behind a clamp.
        const TOneMeasurement *m = good ? data->GetPatch(i) : nullptr;
        double lab[3];
        if (m && m->GetLab(nullptr, nullptr, nullptr, lab) == 0)
            good = std::isfinite(lab[0]) && std::isfinite(lab[1]) && std::isfinite(lab[2]);
        int32_t count = 0;
        const double *spectrum = m ? m->GetSpectrumValues(nullptr, nullptr, &count) : nullptr;
        for (int32_t k = 0; good && spectrum && k < count; ++k)
            good = std::isfinite(spectrum[k]);
    }
    if (!good) {
        reuse_errorf(kSource, __LINE__, "Chart data of process %s are incomplete or damaged", name);
        return nullptr;
    }
    TProcEmpty description(*old);
    description.SetIlluminantName("");
    if (attributes)
        for (int32_t k = 0; k < TProcAttributes::Count; ++k)
            if (!attributes->texts[k].empty())
                description.SetAttribute(TProcAttributes::Text(k), attributes->texts[k].c_str());
    std::unique_ptr<TProc> p(layout == kNAndKLayout
                                 ? static_cast<TProc *>(new (std::nothrow) TProcNAndK(description, std::move(data)))
                                 : static_cast<TProc *>(new (std::nothrow) TProcMC(description, std::move(data))));
    if (!p)
        return nullptr;
    p->SetRegistration(old->GetRegistration());
    p->SetDefault(old->IsDefault());
    p->SetPermanent(old->IsPermanent());
    TProc *valid = ValidateProc(p.release()); // frees a process it refuses
    if (!valid)
        return nullptr;
    TProc *placed = ReplaceProc(valid);
    return placed ? AddProcReference(placed) : nullptr;
}

TProc *TProcFac::MakeUnifiedProc(TProc *const *processes, int32_t count, TProc *base, const double *values,
                                 const char *name)
{
    char unique[256] = {};
    if (name && *name)
        std::snprintf(unique, sizeof unique, "%s", name);
    if (MakeUniqueProcName("proc_", unique, sizeof unique, nullptr) != 0)
        return nullptr;
    auto *p = new (std::nothrow) TProcUnified(library_, processes, count, base, values, unique);
    return p ? AddProcReference(p) : nullptr;
}
