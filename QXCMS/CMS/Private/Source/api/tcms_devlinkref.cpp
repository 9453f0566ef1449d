// Device-link refinements through the colour-management interface: the library-handle forms
// on the library's refinement store, plain functions on a refinement, and a process link that
// applies a refinement.
#include "tcms_devlinkref.h"

#include "api_guard.h"
#include "tcms_proclink.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Longest path of a refinement file.
constexpr size_t kMaxRefinementPath = 1024;

// The pointer arrays of the two name listings, one pair per refinement store; each array
// points into the store's own name list and is rebuilt by the next call of its listing.
struct NameArrays {
    std::vector<const char *> cmyk, ofInkSet;
};

std::mutex &arrays_lock()
{
    static std::mutex m;
    return m;
}

std::map<const TDevLinkRefinementFactory *, NameArrays> &name_arrays()
{
    static std::map<const TDevLinkRefinementFactory *, NameArrays> arrays;
    return arrays;
}

const char *const *point_into(const std::vector<std::string> &names, std::vector<const char *> &out)
{
    out.clear();
    for (const std::string &n : names)
        out.push_back(n.c_str());
    out.push_back(nullptr);
    return out.data();
}

// The refinement's correction of device values (1.0 no ink) as the conversion that fills a
// user-defined link's table. The refinement works on its own inks (at most kMaxInks) in buffers
// of both sizes; the link takes its destination's inks.
struct RefinementConversion {
    const TDevLinkRefinement *refinement;
    size_t inks;
};

int32_t refine_device_values(void *user, int32_t, const double *src, double *dst, double *)
{
    const auto *c = static_cast<const RefinementConversion *>(user);
    std::vector<double> in(c->inks + 64, 1.0), out(c->inks + 64, 1.0);
    std::copy(src, src + std::ptrdiff_t(c->inks), in.begin());
    const int32_t r =
        TDevLinkRefinement::Refine(const_cast<TDevLinkRefinement *>(c->refinement), nullptr, in.data(), out.data());
    std::copy(out.begin(), out.begin() + std::ptrdiff_t(c->inks), dst);
    return r;
}

} // namespace

// ---------------------------------------------------------------- library-handle forms

TDevLinkRefinement *TCMSLibrary::DevLinkRefinementNew(Handle h, int32_t ink_set, const int32_t *matrix)
{
    return cms_api::with_library(std::move(h), static_cast<TDevLinkRefinement *>(nullptr),
                                 [&](TLibrary &lib) -> TDevLinkRefinement * {
                                     TDevLinkRefinementFactory *fac = lib.GetDevLinkRefinementFactory();
                                     return fac ? fac->New(ink_set, matrix) : nullptr;
                                 });
}

TDevLinkRefinement *TCMSLibrary::DevLinkRefinementLoad(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), static_cast<TDevLinkRefinement *>(nullptr),
                                 [&](TLibrary &lib) -> TDevLinkRefinement * {
                                     TDevLinkRefinementFactory *fac = lib.GetDevLinkRefinementFactory();
                                     return fac && name ? fac->Load(name) : nullptr;
                                 });
}

TDevLinkRefinement *TCMSLibrary::DevLinkRefinementRead(Handle h, const char *path)
{
    return cms_api::with_library(std::move(h), static_cast<TDevLinkRefinement *>(nullptr),
                                 [&](TLibrary &lib) -> TDevLinkRefinement * {
                                     TDevLinkRefinementFactory *fac = lib.GetDevLinkRefinementFactory();
                                     return fac && path && *path ? fac->LoadColorMixer(path) : nullptr;
                                 });
}

const char *const *TCMSLibrary::DevLinkRefinementGetNames(Handle h, int32_t *count)
{
    return cms_api::with_library(std::move(h), static_cast<const char *const *>(nullptr),
                                 [&](TLibrary &lib) -> const char *const * {
                                     TDevLinkRefinementFactory *fac = lib.GetDevLinkRefinementFactory();
                                     if (!fac)
                                         return nullptr;
                                     std::lock_guard<std::mutex> g(arrays_lock());
                                     int32_t n = 0;
                                     const std::vector<std::string> &names = fac->GetCMYKNames(&n);
                                     if (count)
                                         *count = n;
                                     return point_into(names, name_arrays()[fac].cmyk);
                                 });
}

const char *const *TCMSLibrary::DevLinkRefinementGetNamesOfInkSet(Handle h, int32_t ink_set, int32_t *count)
{
    return cms_api::with_library(std::move(h), static_cast<const char *const *>(nullptr),
                                 [&](TLibrary &lib) -> const char *const * {
                                     TDevLinkRefinementFactory *fac = lib.GetDevLinkRefinementFactory();
                                     if (!fac)
                                         return nullptr;
                                     std::lock_guard<std::mutex> g(arrays_lock());
                                     int32_t n = 0;
                                     const std::vector<std::string> &names = fac->GetNames(ink_set, &n);
                                     if (count)
                                         *count = n;
                                     return point_into(names, name_arrays()[fac].ofInkSet);
                                 });
}

int32_t TCMSLibrary::DevLinkRefinementSave(Handle h, const TDevLinkRefinement *refinement, const char *name)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TDevLinkRefinementFactory *fac = lib.GetDevLinkRefinementFactory();
        if (!fac || !refinement || !name || !*name)
            return -1;
        const std::string path = fac->FilePath(name, refinement->GetFileExtension());
        if (path.empty() || path.size() >= kMaxRefinementPath)
            return -1;
        // The store writes a complete new file before it replaces the old one.
        return fac->Save(*refinement, name) == 0 ? 0 : -1;
    });
}

int32_t TCMSLibrary::DevLinkRefinementDelete(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TDevLinkRefinementFactory *fac = lib.GetDevLinkRefinementFactory();
        if (!fac || !name || !*name)
            return -1;
        std::unique_ptr<TDevLinkRefinement> stored(fac->Load(name));
        if (!stored)
            return -1;
        const std::string path = fac->FilePath(name, stored->GetFileExtension());
        if (fac->Remove(name) != 0)
            return -1;
        // A file that could not be removed is reported as a failure.
        std::error_code ec;
        return !path.empty() && std::filesystem::exists(path, ec) ? -1 : 0;
    });
}

// ---------------------------------------------------------------- plain functions

int32_t DevLinkRefinementFree(TDevLinkRefinement *refinement)
{
    delete refinement;
    return 0;
}

int32_t DevLinkRefinementGetNrOfInks(const TDevLinkRefinement *refinement)
{
    return refinement ? refinement->GetNrOfInks() : 0;
}

int32_t DevLinkRefinementGetNrOfRegions(const TDevLinkRefinement *refinement)
{
    return refinement ? refinement->GetNrOfRegions() : 0;
}

int32_t DevLinkRefinementGetRegionWeights(const TDevLinkRefinement *refinement, const uint8_t *device, uint8_t *weights)
{
    if (!refinement || !device || !weights)
        return -1;
    return cms_api::guard(-1, [&] {
        refinement->ComputeRegionWeights(device, weights);
        return 0;
    });
}

void *DevLinkRefinementGetRegionColor(const TDevLinkRefinement *refinement, int32_t index, int32_t *rgb)
{
    if (!rgb)
        return nullptr;
    rgb[0] = rgb[1] = rgb[2] = 255;
    if (refinement && index >= 0 && index < refinement->GetNrOfRegions())
        TDevLinkRefinement::GetRegionColor(index, &rgb[0], &rgb[1], &rgb[2]);
    return nullptr;
}

const int32_t *DevLinkRefinementGetMatrix(const TDevLinkRefinement *refinement)
{
    return refinement ? refinement->GetMatrix() : nullptr;
}

const char *DevLinkRefinementGetRegionName(const TDevLinkRefinement *refinement, int32_t index)
{
    if (!refinement || index < 0 || index >= refinement->GetNrOfRegions())
        return "";
    return TDevLinkRefinement::GetRegionName(index);
}

TProcLink *DevLinkRefinementApply(TProcLink *link, const TDevLinkRefinement *refinement)
{
    return cms_api::guard(static_cast<TProcLink *>(nullptr), [&]() -> TProcLink * {
        if (!link || !refinement)
            return nullptr;
        TLibraryRef lib = link->GetLibrary();
        TProcFac *procs = lib ? lib->GetProcFac() : nullptr;
        TProcLinkFac *links = lib ? lib->GetProcLinkFac() : nullptr;
        if (!procs || !links)
            return nullptr;
        const char *file = TCMS_ProcLinkGetFileName(link), *type = TCMS_ProcLinkGetType(link);
        if (!file || !*file || !type || !*type)
            return nullptr;
        // Only a stored link (a table file in its product folder, or a permanent entry of the
        // link lists) names the processes the refinement is made for.
        if (!links->LinkFileExists(type, file, 0) && !link->IsPermanent())
            return nullptr;
        const char *src_name = nullptr, *dst_name = nullptr;
        if (links->GetLinkProcNames(type, file, &src_name, &dst_name) != 0 || !src_name || !dst_name)
            return nullptr;
        const std::string type_text = type;
        TProc *src = procs->GetProc(src_name);
        TProc *dst = procs->GetProc(dst_name);
        if (!src || !dst) {
            if (src)
                procs->ReleaseProc(src);
            if (dst)
                procs->ReleaseProc(dst);
            return nullptr;
        }
        TCMS_ProcLinkParams block;
        TCMS_ProcLinkParamsInit(&block);
        block.useb2a = 0;
        TProcLink *same = links->MakeProcLink(type_text.c_str(), dst, dst, &block);
        const size_t inks = size_t(std::max(dst->GetNrOfInks(), 0));
        procs->ReleaseProc(src);
        procs->ReleaseProc(dst);
        TProcLink *result = nullptr;
        if (same) {
            // The link of the destination into itself, its table filled anew from the
            // refinement's correction; the refinement is needed only while it is filled.
            RefinementConversion conversion{refinement, inks};
            result = TCMS_ProcLinkNewUserDefinedBasic(same, &conversion, &refine_device_values, 0, 0, 0);
            TCMS_ProcLinkRelease(same);
        }
        TCMS_ProcLinkParamsFree(&block);
        return result;
    });
}
