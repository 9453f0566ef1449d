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
#include <reuse/reuse_text.h>

#include <cstdlib>
#include <cstring>

namespace {

// Averages processes, builds ICC device processes and reads what ICC profiles hold. Work on a
// process runs inside cms_api::guard, which is given the entry's failure result. Factory
// operations reach the factory through the process's own library, so no handle is needed. The
// profile entries first resolve the process to its TProcICCDev, then read either the profile's
// tags and tables or the private values recorded in it. Text outputs are emptied before the work
// starts.
constexpr int32_t kMaxAverage = 64;

// Null for a null process and for one without a library, so callers need only the one test on the
// result.
TProcFac *factory_of(const TProc *process)
{
    TLibrary *lib = process ? process->Library() : nullptr;
    return lib ? lib->GetProcFac() : nullptr;
}

} // namespace

// Succeeds with 0 and reports every refusal as -1. The weights are not looked at here: they go to
// MixProcs as they came, even when null.
int32_t TCMS_ProcAverage(TProc *const *processes, const double *weights, int32_t count, const char *name)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!processes || count < 1 || count > kMaxAverage || !name || !*name)
            return -1;
        // Every entry is checked before the first is used, so one null or incomplete process stops
        // the whole average before anything is made.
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
        // MixProcs runs on one factory, so all processes must belong to it. With a count of 1 the
        // loop has nothing to compare.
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
    // Resolve leads from a part process to the one behind it, and the cast gives null when that is
    // not a TProcICCDev. IsICCDevice is asked first, so other kinds are never resolved.
    auto *icc = process && process->IsICCDevice() ? dynamic_cast<TProcICCDev *>(process->Resolve()) : nullptr;
    return icc ? icc->GetProfile() : nullptr;
}

// Shared frame of the tag readers: read gets the profile and returns 0 on success. The caller's
// message is what tells the failing tags apart, since __LINE__ is the same for all of them.
template <class F>
int32_t icc_tag(TProc *process, const char *message, F &&read)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // A process that is not ICC gets -1 without a message; an error is reported only when an
        // ICC process has no profile or the read fails.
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
    // The size test above guarantees room for this terminator, and a caller that ignores the
    // result then finds an empty text.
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

// ---------------------------------------------------------------- what the system recorded in its profiles

namespace {

// Takes the same steps as profile_of but stops at the process, since private values, the preset
// and the table option are reached through it and not through the profile.
TProcICCDev *icc_of(TProc *process)
{
    return process && process->IsICCDevice() ? dynamic_cast<TProcICCDev *>(process->Resolve()) : nullptr;
}

// Packs four characters big-endian, as ICC tag signatures are: "A2B1" gives 0x41324231. The casts
// to uint8_t keep a character above 0x7F from spreading its sign bit over the others.
uint32_t signature(const char text[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// A positive count written as text (at most 255), else -1.
int32_t count_of(const char *text)
{
    if (!text || !*text)
        return -1;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number: "33" gives 33, while "33x", "0" and "256" give -1. A number
    // too large for long is clamped by strtol and fails the upper limit as well.
    return end && *end == '\0' && v > 0 && v <= 255 ? int32_t(v) : -1;
}

} // namespace

// Values are read in a fixed order, and the first one missing ends the call with its own message.
// Outputs before it are already filled by then, and the two curve pointers are written only once
// found, so the result must be checked before any output is used.
int32_t TCMS_ProcGetICCBuildInfo(TProc *process, char *name, int32_t size, const char **dot_gain_curves,
                                 const char **refinement_curves, int32_t *resolution)
{
    if (name && size > 0)
        name[0] = '\0';
    if (resolution)
        *resolution = 0;
    return cms_api::guard(-1, [&]() -> int32_t {
        TProcICCDev *icc = icc_of(process);
        if (!icc || !process->HasOwnProfile())
            return -1;
        const char *measured = icc->GetPrivateValue("MP");
        // The measured profile's name must not be empty, whereas the curve values further down
        // need only exist: an empty text is accepted for them.
        if (!measured || !*measured) {
            reuse_error("Could not get the name of the measured profile for ICC profile \n", kProcSource, __LINE__);
            return -1;
        }
        if (name && size > 0)
            reuse_strncpy0(name, measured, size_t(size - 1));
        const int32_t points = count_of(icc->GetPrivateValue("NRGPB"));
        if (points < 0) {
            reuse_error("Could not get the resolution for ICC profile \n", kProcSource, __LINE__);
            return -1;
        }
        if (resolution)
            *resolution = points;
        const char *dgs = icc->GetPrivateValue("DGS");
        if (!dgs) {
            reuse_error("Could not get the dotgain simulation curves for ICC profile \n", kProcSource, __LINE__);
            return -1;
        }
        // The pointer is handed out as GetPrivateValue gave it, with no copy made here, so it is
        // not the caller's to free.
        if (dot_gain_curves)
            *dot_gain_curves = dgs;
        const char *rc = icc->GetPrivateValue("RC");
        if (!rc) {
            reuse_error("Could not get the refinement curves for ICC profile \n", kProcSource, __LINE__);
            return -1;
        }
        if (refinement_curves)
            *refinement_curves = rc;
        return 0;
    });
}

int32_t TCMS_ProcGetA2B1GridPoints(TProc *process)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TICCDeviceProf *profile = profile_of(process);
        int32_t n = 0;
        // The order matters: profile and table are tested before the lookup. A lookup that
        // succeeds with a count of 0 still ends as -1.
        return profile && profile->Table() && profile->Table()->GetGridPointCount(signature("A2B1"), &n) == 0 && n > 0
                   ? n
                   : -1;
    });
}

int32_t TCMS_ProcGetB2A1GridPoints(TProc *process)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TProcICCDev *icc = icc_of(process);
        if (!icc)
            return -1;
        // The recorded number wins over the table: a recorded "33" is returned without opening the
        // profile, while a missing or unusable one such as "300" falls through to the B2A1 tag.
        // The A2B1 entry has no such shortcut.
        const int32_t recorded = count_of(icc->GetPrivateValue("NRGPB"));
        if (recorded > 0)
            return recorded;
        TICCDeviceProf *profile = icc->GetProfile();
        int32_t n = 0;
        return profile && profile->Table() && profile->Table()->GetGridPointCount(signature("B2A1"), &n) == 0 && n > 0
                   ? n
                   : -1;
    });
}

const void *TCMS_ProcGetGCRPar(TProc *process)
{
    return cms_api::guard(static_cast<const void *>(nullptr), [&]() -> const void * {
        TProcICCDev *icc = icc_of(process);
        return icc ? icc->GetGCRPreset() : nullptr;
    });
}

int32_t TCMS_ProcSetICCOption(TProc *process, int32_t value)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TProcICCDev *icc = icc_of(process);
        if (!icc)
            return -1;
        // This lands on the resolved process, so setting it through a part process changes the ICC
        // process behind it for its other users too.
        icc->SetUseProfileTables(value);
        return 0;
    });
}
