// Process links through the colour-management interface.
#include "tcms_proclink.h"

#include "api_guard.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/tcms_proclink";
// Longest link file name a link keeps.
constexpr size_t kMaxLinkName = 126;

TProcLinkFac *factory_of(const TProcLink *link)
{
    TLibraryRef lib = link ? link->GetLibrary() : nullptr;
    return lib ? lib->GetProcLinkFac() : nullptr;
}

bool is_lab(const TProc *p) { return p && reuse_strcmp_nocase(p->GetType(), "lab") == 0; }

} // namespace

int32_t TCMS_ProcLinkNewCheckArgs(TCMSLibraryHandle h, TCMS_ProcLinkParams *block)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        if (!block)
            return -1;
        if (!block->illuminant)
            block->illuminant = lib.GetIlluminant();
        if (!block->observer)
            block->observer = lib.GetObserver();
        if (block->cmatch == -1) {
            reuse_error("TCMS_ProcLinkNew : illegal rendering intent", kSource, __LINE__);
            return -1;
        }
        block->cmatch = TCMS_IntentFromUser(block->cmatch);
        if (block->kmap == -1) {
            reuse_error("TCMS_ProcLinkNew : illegal blackmapping parameter", kSource, __LINE__);
            return -1;
        }
        return 0;
    });
}

TProcLink *TCMSLibrary::TCMS_ProcLinkNew(Handle h, const char *name, TProc *source, TProc *destination,
                                         const TCMS_ProcLinkParams *block)
{
    Handle held = h;
    return cms_api::with_library(std::move(h), static_cast<TProcLink *>(nullptr), [&](TLibrary &lib) -> TProcLink * {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !source || !destination)
            return nullptr;
        // The caller's block stays as it is: the checks fill and map a copy.
        TCMS_ProcLinkParams copy = block ? *block : TCMS_ProcLinkParams();
        if (!block)
            TCMS_ProcLinkParamsInit(&copy);
        if (TCMS_ProcLinkNewCheckArgs(held, &copy) != 0)
            return nullptr;
        return fac->MakeProcLink(name, source, destination, &copy);
    });
}

TProcLink *TCMSLibrary::TCMS_ProcLinkNewSameProc(Handle h, const char *name, TProc *process,
                                                 const TCMS_ProcLinkParams *block)
{
    return TCMS_ProcLinkNew(std::move(h), name, process, process, block);
}

TProcLink *TCMSLibrary::TCMS_ProcLinkOpen(Handle h, const char *type, const char *name, int32_t in_from, int32_t in_to,
                                          int32_t out_from, int32_t out_to)
{
    return cms_api::with_library(std::move(h), static_cast<TProcLink *>(nullptr), [&](TLibrary &lib) -> TProcLink * {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !type || !name)
            return nullptr;
        TProcLink *link = fac->GetProcLink(type, name, in_from, in_to, out_from, out_to);
        if (link && link->GetStatus() != 0) {
            fac->Release(link);
            return nullptr;
        }
        return link;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkUsesGCRPar(Handle h, const char *preset)
{
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        return fac && preset && fac->IsGCRPresetUsed(preset) ? 1 : 0;
    });
}

int32_t TCMS_ProcLinkRelease(TProcLink *link)
{
    return cms_api::guard(0, [&]() -> int32_t {
        if (TProcLinkFac *fac = factory_of(link))
            fac->Release(link);
        return 0;
    });
}

TProcLink *TCMS_ProcLinkRetain(TProcLink *link)
{
    return cms_api::guard(static_cast<TProcLink *>(nullptr), [&]() -> TProcLink * {
        TProcLinkFac *fac = factory_of(link);
        return fac ? fac->ReferenceLink(link) : nullptr;
    });
}

TProc *TCMS_ProcLinkGetSrcProc(TProcLink *link)
{
    return cms_api::guard(static_cast<TProc *>(nullptr), [&]() -> TProc * {
        TProcLinkFac *fac = factory_of(link);
        return fac ? fac->GetSrcProc(link) : nullptr;
    });
}

TProc *TCMS_ProcLinkGetDstProc(TProcLink *link)
{
    return cms_api::guard(static_cast<TProc *>(nullptr), [&]() -> TProc * {
        TProcLinkFac *fac = factory_of(link);
        return fac ? fac->GetDstProc(link) : nullptr;
    });
}

// ---------------------------------------------------------------- conversions

int32_t TCMS_ProcLinkConvert(TProcLink *link, const uint8_t *const *in, int32_t in_step, uint8_t *const *out,
                             int32_t out_step, int32_t count)
{
    return cms_api::guard(-1, [&] { return link->ConvertPlanes(in, in_step, out, out_step, count); });
}

int32_t TCMS_ProcLinkConvertInterleaved(TProcLink *link, const uint8_t *in, int32_t in_step, uint8_t *out,
                                        int32_t out_step, int32_t count)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        const TProc *s = link->GetSrcProc(), *d = link->GetDstProc();
        if (!s || !d)
            return -1;
        std::vector<const uint8_t *> planes_in;
        std::vector<uint8_t *> planes_out;
        for (int32_t k = 0; k < s->GetNrOfInks(); ++k)
            planes_in.push_back(in + k);
        for (int32_t k = 0; k < d->GetNrOfInks(); ++k)
            planes_out.push_back(out + k);
        return link->ConvertPlanes(planes_in.data(), in_step, planes_out.data(), out_step, count);
    });
}

int32_t TCMS_ProcLinkConvertBytes(TProcLink *link, const uint8_t *in, int32_t in_step, uint8_t *out, int32_t out_step,
                                  int32_t count)
{
    return TCMS_ProcLinkConvertInterleaved(link, in, in_step * 4, out, out_step * 4, count);
}

int32_t TCMS_ProcLinkConvertScaled(TProcLink *link, const double *in, int32_t in_step, double *out, int32_t out_step,
                                   int32_t count)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        const TProcLinkPar *par = link->GetParameters();
        const TProc *s = link->GetSrcProc(), *d = link->GetDstProc();
        if (!par || !s || !d || (count > 0 && (!in || !out)))
            return -1;
        link->Prepare(nullptr, nullptr);
        const bool second = par->GetLinkMode() == 2;
        int32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
        par->GetRanges(&r0, &r1, &r2, &r3);
        const double s_full = r0, s_zero = r1, d_full = r2, d_zero = r3;
        // A range of one value scales nothing: refused rather than divided by zero.
        if (s_full == s_zero)
            return -1;
        const bool lab_in = is_lab(s), lab_out = is_lab(d);
        const size_t ns = size_t(lab_in ? 3 : s->GetNrOfInks()), nd = size_t(lab_out ? 3 : d->GetNrOfInks());
        std::vector<double> src(ns), dst(nd);
        const double span_in = s_full - s_zero, span_out = d_full - d_zero;
        for (int32_t i = 0; i < count; ++i) {
            const double *v = in + size_t(i) * size_t(in_step);
            if (lab_in) {
                src[0] = (v[0] - s_zero) / span_in * 110;
                src[1] = (v[1] - s_zero) / span_in * 255 - 127;
                src[2] = (v[2] - s_zero) / span_in * 255 - 127;
            } else {
                for (size_t k = 0; k < ns; ++k)
                    src[k] = (v[k] - s_zero) / span_in;
            }
            double error = 0;
            if (int32_t r = link->ConvertColour(src.data(), dst.data(), &error, 1, second ? 1 : 0))
                return r;
            double *o = out + size_t(i) * size_t(out_step);
            if (lab_out) {
                o[0] = dst[0] / 110 * span_out + d_zero;
                o[1] = (dst[1] + 127) / 255 * span_out + d_zero;
                o[2] = (dst[2] + 127) / 255 * span_out + d_zero;
            } else {
                for (size_t k = 0; k < nd; ++k)
                    o[k] = dst[k] * span_out + d_zero;
            }
        }
        return 0;
    });
}

// ---------------------------------------------------------------- the link's values

int32_t TCMS_ProcLinkSetKMap(TProcLink *link, int32_t black_mapping)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (black_mapping == -1) {
            reuse_error("TCMS_ProcLinkSetKMap : illegal blackmapping parameter", kSource, __LINE__);
            return -1;
        }
        return link->SetBlackMode(black_mapping);
    });
}

int32_t TCMS_ProcLinkSetCMatch(TProcLink *link, int32_t intent)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (intent == -1) {
            reuse_error("TCMS_ProcLinkSetCMatch : illegal rendering intent", kSource, __LINE__);
            return -1;
        }
        return link->SetIntent(TCMS_IntentFromUser(intent));
    });
}

int32_t TCMS_ProcLinkGetCMatch(TProcLink *link)
{
    return cms_api::guard(-1, [&] { return link->GetIntent(); });
}

int32_t TCMS_ProcLinkGetKMap(TProcLink *link)
{
    return cms_api::guard(-1, [&] { return link->GetBlackMode(); });
}

uint8_t TCMS_ProcLinkGetFlag(TProcLink *link)
{
    return cms_api::guard(uint8_t(0), [&] { return link->GetUseB2A(); });
}

int32_t TCMS_ProcLinkSetFlag(TProcLink *link, uint8_t flag)
{
    return cms_api::guard(-1, [&] { return link->SetUseB2A(flag); });
}

const char *TCMS_ProcLinkGetFileName(const TProcLink *link) { return link->GetName(); }
const char *TCMS_ProcLinkGetCreationFileName(const TProcLink *link) { return link->GetOriginalName(); }
const char *TCMS_ProcLinkGetType(const TProcLink *link) { return link->GetProduct(); }
const char *TCMS_ProcLinkGetSrcProcName(const TProcLink *link) { return link->GetSrcProcFileName(); }
const char *TCMS_ProcLinkGetDstProcName(const TProcLink *link) { return link->GetDstProcFileName(); }
const char *TCMS_ProcLinkGetIlluminantName(const TProcLink *link) { return link->GetIlluminantName(); }

int32_t TCMS_ProcLinkSetFileName(TProcLink *link, const char *name)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!link || !name)
            return -1;
        return link->SetName(std::string(name).substr(0, kMaxLinkName).c_str());
    });
}

// ---------------------------------------------------------------- colour-cleaning selection

TCleanColorSets *TCMS_CleanSetNew() { return new (std::nothrow) TCleanColorSets(); }
void TCMS_CleanSetDelete(TCleanColorSets *set) { delete set; }

int32_t TCMS_CleanSetAddPrimary(TCleanColorSets *set, int32_t index)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!set)
            return -1;
        set->AddPrimary(index);
        return 0;
    });
}

int32_t TCMS_CleanSetAddSecondary(TCleanColorSets *set, int32_t first, int32_t second)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!set)
            return -1;
        set->AddSecondary(first, second);
        return 0;
    });
}

int32_t TCMS_CleanSetGetNrOfPrimaries(const TCleanColorSets *set) { return set ? int32_t(set->Primaries().size()) : 0; }

int32_t TCMS_CleanSetGetNrOfSecondaries(const TCleanColorSets *set)
{
    return set ? int32_t(set->Secondaries().size()) : 0;
}

int32_t TCMS_CleanSetGetPrimary(const TCleanColorSets *set, int32_t index, int32_t *out)
{
    if (out)
        *out = 0;
    if (!set || !out || index < 0 || size_t(index) >= set->Primaries().size())
        return -1;
    *out = *std::next(set->Primaries().begin(), index);
    return 0;
}

int32_t TCMS_CleanSetGetSecondary(const TCleanColorSets *set, int32_t index, int32_t *first, int32_t *second)
{
    if (first)
        *first = 0;
    if (second)
        *second = 0;
    if (!set || !first || !second || index < 0 || size_t(index) >= set->Secondaries().size())
        return -1;
    const auto &pair = *std::next(set->Secondaries().begin(), index);
    *first = pair.first;
    *second = pair.second;
    return 0;
}

// ---------------------------------------------------------------- the link factory

uint8_t TCMSLibrary::TCMS_ProcLinkFacSetReuseFlag(Handle h, uint8_t flag)
{
    return cms_api::with_library(std::move(h), uint8_t(0), [&](TLibrary &lib) -> uint8_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        return fac ? fac->SetSkipPermanent(flag) : uint8_t(0);
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkCreateProductLists(Handle h, const char *product)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !product || !*product)
            return -1;
        return fac->EnsureLinkLists(product) == 0 ? 0 : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkListForProc(Handle h, const char *process, std::vector<std::string> *links,
                                              std::vector<std::string> *products)
{
    if (links)
        links->clear();
    if (products)
        products->clear();
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac)
            return -1;
        if (process)
            fac->ListLinksOfProcess(process, links, products);
        return 0;
    });
}

namespace {

// A link between processes of which one is an empty scanner process: never a search result.
bool scanner_link(const TProcLink *l)
{
    for (const TProc *p : {l->GetSrcProc(), l->GetDstProc()})
        if (p && p->IsEmpty() && reuse_strncmp_nocase(p->GetType(), "scan", 4) == 0)
            return true;
    return false;
}

} // namespace

const char *TCMSLibrary::TCMS_ProcLinkFindNext(Handle h, const char *type, const char *source, const char *destination,
                                               int32_t black_mapping, int32_t intent, int32_t permanent_only,
                                               const TIlluminant *illuminant, int32_t *first, TProcLink **out)
{
    return cms_api::with_library(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &lib) -> const char * {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !first)
            return nullptr;
        int32_t restart = *first == 0 ? 1 : 0;
        *first = 1;
        const int32_t mapped = intent == -1 ? -1 : TCMS_IntentFromUser(intent);
        const char *ill = illuminant ? illuminant->Name() : nullptr;
        for (;;) {
            TProcLink *link = nullptr;
            const char *name = fac->FindStoredLink(type, source && *source ? source : nullptr,
                                                   destination && *destination ? destination : nullptr, black_mapping,
                                                   mapped, permanent_only, ill, restart, &link);
            restart = 0;
            if (!name || !link)
                return nullptr;
            if (scanner_link(link))
                continue;
            if (out)
                *out = link;
            return name;
        }
    });
}

const char *TCMSLibrary::TCMS_ProcLinkFindByType(Handle h, const char *type, const char **source,
                                                 const char **destination, int32_t first)
{
    return cms_api::with_library(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &lib) -> const char * {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac)
            return nullptr;
        TProcLink *link = nullptr;
        const char *name = fac->FindStoredLink(type, nullptr, nullptr, -1, -1, 0, nullptr, first ? 1 : 0, &link);
        if (!name || !link)
            return nullptr;
        if (source)
            *source = link->GetSrcProcFileName();
        if (destination)
            *destination = link->GetDstProcFileName();
        return name;
    });
}
