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

// A link from a process into itself that applies a device-link refinement after its own
// conversion. It keeps a copy of the refinement and is never handed out for another request.
class TProcLinkDevLinkRefined : public TProcLink {
public:
    TProcLinkDevLinkRefined(const TProcLink &base, const char *name, const TDevLinkRefinement &refinement)
        : TProcLink(base, name), refinement_(refinement)
    {
    }
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t ConvertColour(const double *src, double *dst, double *colour_error, int32_t flag_a, int32_t flag_b) override
    {
        TProc *d = GetDstProc();
        if (!d)
            return -1;
        const size_t n = size_t(d->GetNrOfInks());
        std::vector<double> plain(n + 64, 1.0);
        const int32_t r = TProcLink::ConvertColour(src, plain.data(), colour_error, flag_a, flag_b);
        if (r != 0)
            return r;
        // The refinement works on its own inks (at most kMaxInks) in buffers of both sizes.
        std::vector<double> refined(plain);
        const int32_t rr = TDevLinkRefinement::Refine(&refinement_, nullptr, plain.data(), refined.data());
        std::copy(refined.begin(), refined.begin() + std::ptrdiff_t(n), dst);
        return rr;
    }
    int32_t ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                          int32_t count) override
    {
        return ConvertPlanesByColour(src, src_step, dst, dst_step, count);
    }
    int32_t Matches(TProcLinkPar *parameters, const TProcLinkGCRPar *, int32_t) override
    {
        delete parameters;
        return 0;
    }
    int32_t MatchesMappedParams(const char *, const TProc *, const TProc *, const TIlluminant *, const TObserver *,
                                int32_t, const TMap *) override
    {
        return 0;
    }
    int32_t HasSameParameters(const TProcLinkPar &, const TProcLinkGCRPar *) override { return 0; }

private:
    TDevLinkRefinement refinement_;
};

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
        block.reuse = 0;
        TProcLink *same = links->MakeProcLink(type_text.c_str(), dst, dst, &block);
        procs->ReleaseProc(src);
        procs->ReleaseProc(dst);
        TProcLink *result = nullptr;
        if (same) {
            char name[64] = "";
            if (links->MakeUniqueLinkName(type_text.c_str(), name, int32_t(sizeof name)) == 0) {
                auto *made = new (std::nothrow) TProcLinkDevLinkRefined(*same, name, *refinement);
                result = made ? links->AdoptLink(made) : nullptr;
            }
            TCMS_ProcLinkRelease(same);
        }
        TCMS_ProcLinkParamsFree(&block);
        return result;
    });
}
