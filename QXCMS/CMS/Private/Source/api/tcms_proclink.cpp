// Process links through the colour-management interface.
#include "tcms_proclink.h"

#include "api_guard.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkgcrparfac.h"
#include "tproclinkpar.h"
#include "tproclinkpl.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// Makes, finds, runs, changes and stores process links, and manages the black-generation presets
// they can use. Entries with a handle reach the link factory or the preset factory through
// cms_api::with_library; entries with a link reach the factory through the link's own library. New
// links pass through one check that fills defaults and maps the rendering intent before the
// factory sees them. References to links go back through TCMS_ProcLinkRelease, and arrays handed
// out are allocated with malloc or calloc.
const char kSource[] = "QXCMS/CMS/Private/Source/tcms_proclink";
// Longest link file name a link keeps.
constexpr size_t kMaxLinkName = 126;

// Null for a null link or one without a library. This is why release, retain and the process
// getters below accept a null link.
TProcLinkFac *factory_of(const TProcLink *link)
{
    TLibraryRef lib = link ? link->GetLibrary() : nullptr;
    return lib ? lib->GetProcLinkFac() : nullptr;
}

} // namespace

// Completes the block in place. The intent is replaced by its mapped value, so a block must pass
// through here only once; a second pass would map a value already mapped.
int32_t TCMS_ProcLinkNewCheckArgs(TCMSLibraryHandle h, TCMS_ProcLinkParams *block)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        if (!block)
            return -1;
        // A null illuminant or observer means the library's own.
        if (!block->illuminant)
            block->illuminant = lib.GetIlluminant();
        if (!block->observer)
            block->observer = lib.GetObserver();
        // Tested before the mapping, while the value is still the caller's.
        if (block->cmatch == -1) {
            reuse_error("TCMS_ProcLinkNew : illegal rendering intent", kSource, __LINE__);
            return -1;
        }
        block->cmatch = TCMS_IntentFromUser(block->cmatch);
        // The black mapping is only tested, not translated. When it is refused, the defaults and
        // the mapped intent already stand in the block.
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
    // The handle is moved into with_library, yet the checks inside need one as well. Without this
    // second copy they would get a moved-from handle.
    Handle held = h;
    return cms_api::with_library(std::move(h), static_cast<TProcLink *>(nullptr), [&](TLibrary &lib) -> TProcLink * {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !source || !destination)
            return nullptr;
        // The caller's block stays as it is: the checks fill and map a copy.
        TCMS_ProcLinkParams copy = block ? *block : TCMS_ProcLinkParams();
        // Without a block from the caller, the link is made from the Init defaults.
        if (!block)
            TCMS_ProcLinkParamsInit(&copy);
        // The handle goes in again because the checks take their defaults from the same library.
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
        // The factory can return a link whose status reports an error. It is released here, since
        // the caller gets null and could not give the reference back.
        if (link && link->GetStatus() != 0) {
            fac->Release(link);
            return nullptr;
        }
        return link;
    });
}

// Gives 1 only when the factory knows the preset as used; a missing factory or a null name reads
// as not used.
int32_t TCMSLibrary::TCMS_ProcLinkUsesGCRPar(Handle h, const char *preset)
{
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        return fac && preset && fac->IsGCRPresetUsed(preset) ? 1 : 0;
    });
}

// Returns 0 whether or not there was a link to release, so the result says nothing about the link.
int32_t TCMS_ProcLinkRelease(TProcLink *link)
{
    return cms_api::guard(0, [&]() -> int32_t {
        if (TProcLinkFac *fac = factory_of(link))
            fac->Release(link);
        return 0;
    });
}

// Takes one more reference through the factory, to be balanced by a TCMS_ProcLinkRelease. Null
// comes back when the link has no factory, and then nothing was taken.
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
        // Interleaved data is presented as planes that start one byte apart: four source inks give
        // in, in + 1, in + 2 and in + 3. The step then carries each plane from pixel to pixel, so
        // it has to span a whole pixel, such as 4 for packed four-ink data.
        std::vector<const uint8_t *> planes_in;
        std::vector<uint8_t *> planes_out;
        for (int32_t k = 0; k < s->GetNrOfInks(); ++k)
            planes_in.push_back(in + k);
        // The destination has its own ink count, so the two lists may differ in length.
        for (int32_t k = 0; k < d->GetNrOfInks(); ++k)
            planes_out.push_back(out + k);
        return link->ConvertPlanes(planes_in.data(), in_step, planes_out.data(), out_step, count);
    });
}

int32_t TCMS_ProcLinkConvertBytes(TProcLink *link, const uint8_t *in, int32_t in_step, uint8_t *out, int32_t out_step,
                                  int32_t count)
{
    // Steps count pixels of four bytes here: 1 becomes 4 bytes and 2 becomes 8, which skips every
    // second pixel. The factor is four whatever the ink counts of the link.
    return TCMS_ProcLinkConvertInterleaved(link, in, in_step * 4, out, out_step * 4, count);
}

int32_t TCMS_ProcLinkConvertScaled(TProcLink *link, const double *in, int32_t in_step, double *out, int32_t out_step,
                                   int32_t count)
{
    return cms_api::guard(
        -1, [&]() -> int32_t { return link ? link->ConvertDoubles(in, in_step, out, out_step, count) : -1; });
}

// ---------------------------------------------------------------- the link's values

int32_t TCMS_ProcLinkSetKMap(TProcLink *link, int32_t black_mapping)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // The value -1 is what the searches below pass when they do not ask for a black mapping,
        // so it cannot be set on a link.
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
        // The link stores the mapped intent, as the check for new links does, so changed links and
        // new ones hold the same numbering.
        return link->SetIntent(TCMS_IntentFromUser(intent));
    });
}

int32_t TCMS_ProcLinkGetCMatch(TProcLink *link)
{
    // The stored intent is returned without mapping it back, so it can differ from the number
    // given to TCMS_ProcLinkSetCMatch.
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

// These getters read the link directly, so it must not be null. The text is passed on without a
// copy.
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
        // A longer name is cut, not refused: of 130 characters the first 126 are kept. The null
        // test has to come first because std::string cannot be built from a null pointer.
        return link->SetName(std::string(name).substr(0, kMaxLinkName).c_str());
    });
}

const char *TCMS_ProcLinkGetComment(const TProcLink *link)
{
    const TProcLinkPar *par = link ? link->GetParameters() : nullptr;
    return par ? par->GetComment() : nullptr;
}

int32_t TCMS_ProcLinkSetUserValues(TProcLink *link, int64_t first, int64_t second)
{
    // Comment and user values live in the link's parameters, so a link without them gives -1 here
    // and null for the comment.
    TProcLinkPar *par = link ? link->GetParameters() : nullptr;
    return par ? par->SetUserValues(first, second) : -1;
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

// The index counts along the set's own iteration order, from 0 to the number of primaries less
// one. The output is zeroed before the checks, so an index out of range leaves 0 there along with
// the -1.
int32_t TCMS_CleanSetGetPrimary(const TCleanColorSets *set, int32_t index, int32_t *out)
{
    if (out)
        *out = 0;
    if (!set || !out || index < 0 || size_t(index) >= set->Primaries().size())
        return -1;
    *out = *std::next(set->Primaries().begin(), index);
    return 0;
}

// Both outputs are required; when one is null, the other is still zeroed before -1 is returned.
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
        // The flag reaches SetSkipPermanent unchanged, and the result is whatever that returns. A
        // 0 can therefore also mean that there was no factory.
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
    // Emptied before the library is reached, so that no earlier entries survive a failure.
    if (links)
        links->clear();
    if (products)
        products->clear();
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac)
            return -1;
        // Without a process name the call still succeeds, with both lists empty.
        if (process)
            fac->ListLinksOfProcess(process, links, products);
        return 0;
    });
}

namespace {

// A link between processes of which one is an empty scanner process: never a search result.
bool scanner_link(const TProcLink *l)
{
    // Both conditions must hold for the same process: it is empty, and its type starts with "scan"
    // in upper or lower case, so "Scanner" matches too. An absent process is passed over.
    for (const TProc *p : {l->GetSrcProc(), l->GetDstProc()})
        if (p && p->IsEmpty() && reuse_strncmp_nocase(p->GetType(), "scan", 4) == 0)
            return true;
    return false;
}

} // namespace

// Returns one match per call. Set *first to 0 to begin; it is 1 afterwards, and further calls with
// it continue the search. No position is passed to FindStoredLink, only the restart flag, so do
// not start another search before this one is finished.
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
        // An intent of -1 is kept as it is and restricts nothing; other values are mapped, because
        // links store mapped intents.
        const int32_t mapped = intent == -1 ? -1 : TCMS_IntentFromUser(intent);
        const char *ill = illuminant ? illuminant->Name() : nullptr;
        for (;;) {
            TProcLink *link = nullptr;
            // An empty source or destination name counts as not given, the same as null.
            const char *name = fac->FindStoredLink(type, source && *source ? source : nullptr,
                                                   destination && *destination ? destination : nullptr, black_mapping,
                                                   mapped, permanent_only, ill, restart, &link);
            // Must be cleared before the scanner test: if the first match were a scanner link, the
            // continue would otherwise restart the search and find that same link forever.
            restart = 0;
            if (!name || !link)
                return nullptr;
            if (scanner_link(link))
                continue;
            // Written only for a match that is returned; at the end of the search the caller's
            // pointer keeps its old value.
            if (out)
                *out = link;
            return name;
        }
    });
}

// Here a nonzero first starts the search over, the opposite of *first in TCMS_ProcLinkFindNext.
// Only the type restricts the search, and links with empty scanner processes are not filtered out.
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

// ---------------------------------------------------------------- user-defined and permanent links

namespace {

// The caller's conversion behind the table filling of a user-defined link.
struct UserConversion {
    void *user;
    TCMS_ProcLinkUserFunc callback;
};

// Adapts the factory's table-filling signature to the caller's callback: object is the
// UserConversion on the stack of TCMS_ProcLinkNewUserDefined, and the callback's second argument
// is always 0.
int32_t user_trampoline(void *object, const double *src, double *dst, double *error)
{
    auto *c = static_cast<UserConversion *>(object);
    return c->callback(c->user, 0, src, dst, error);
}

} // namespace

// Makes a new link from base whose table comes from the caller's callback; base stays the
// caller's. The factory takes flag before expand, the reverse of the order here, and both are
// int32_t, so a swap would compile unnoticed.
TProcLink *TCMS_ProcLinkNewUserDefined(TProcLink *base, void *user, TCMS_ProcLinkUserFunc callback,
                                       int32_t black_mapping, int32_t high_resolution, int32_t expand, int32_t flag)
{
    return cms_api::guard(static_cast<TProcLink *>(nullptr), [&]() -> TProcLink * {
        if (!base)
            return nullptr;
        if (black_mapping == -1) {
            reuse_error("TCMS_ProcLinkNewUserDefined : illegal blackmapping parameter", kSource, __LINE__);
            return nullptr;
        }
        TProcLinkFac *fac = factory_of(base);
        // Keeps a reference to the library for the length of the call, while the callback runs the
        // caller's code.
        TLibraryRef lib = base->GetLibrary();
        if (!fac || !lib || !callback)
            return nullptr;
        UserConversion conversion{user, callback};
        // The factory makes the temporary copy of the base link, fills its table through the
        // callback (used only during this call) and adopts it with one reference for the caller.
        TProcLink *link =
            fac->MakeUserDefinedLink(base, &conversion, &user_trampoline, black_mapping, high_resolution, flag, expand);
        if (!link)
            return nullptr;
        link->SetUcpl(1);
        return link;
    });
}

TProcLink *TCMS_ProcLinkNewUserDefinedBasic(TProcLink *base, void *user, TCMS_ProcLinkUserFunc callback,
                                            int32_t black_mapping, int32_t high_resolution, int32_t expand)
{
    return TCMS_ProcLinkNewUserDefined(base, user, callback, black_mapping, high_resolution, expand, 0);
}

TProcLink *TCMS_ProcLinkNewUserDefinedDefault(TProcLink *base, void *user, TCMS_ProcLinkUserFunc callback,
                                              int32_t force)
{
    // The caller's force value goes in as flag; black mapping, high resolution and expansion are
    // all 0.
    return TCMS_ProcLinkNewUserDefined(base, user, callback, 0, 0, 0, force);
}

// Stores the link first and its processes second. A later -1 therefore does not undo the earlier
// step: the link may be saved although its processes were not.
int32_t TCMS_ProcLinkMakePermanent(TProcLink *link, int32_t with_table)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TProcLinkFac *fac = factory_of(link);
        TLibraryRef lib = link ? link->GetLibrary() : nullptr;
        // Only a link with status 0 is stored, so one that failed to build never gets into the
        // lists.
        if (!fac || !lib || link->GetStatus() != 0)
            return -1;
        // The lists of the link's product must exist before the link can be saved into them.
        if (fac->EnsureLinkLists(link->GetProduct()) != 0)
            return -1;
        // Stored through the factory: the link's processes count it as one more user.
        if (fac->SaveProcLink(link, with_table ? 1 : 0) != 0)
            return -1;
        // The processes of a stored link are stored with it.
        TProcFac *procs = lib->GetProcFac();
        if (!procs)
            return -1;
        // Records whether a process was newly marked, so the process lists are written only when
        // needed. With two processes already permanent the call ends in 0 without writing them.
        bool changed = false;
        for (TProc *p : {link->GetSrcProc(), link->GetDstProc()}) {
            if (!p)
                return -1;
            if (!p->IsPermanent()) {
                // Both marks are set before SaveProcLists runs below. When source and destination
                // are the same process, the second round finds it permanent and skips it.
                p->SetPermanent(1);
                p->SetChanged(1);
                changed = true;
            }
        }
        return !changed || procs->SaveProcLists() == 0 ? 0 : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkFacDump(Handle h)
{
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        const char dashes[] = "-----------------------------------------";
        std::printf("%s\n", dashes);
        int32_t total = 0;
        // The first type stands twice: its links are listed and counted twice.
        for (const char *type : {"qx2400", "qx2400", "qx5250", "qx5220", "qx5200", "drvxr", "drvxdw", "drvxu", "gray",
                                 "rgbcre", "scan", "sep2sep", "ucr", "gcr", "xeikon", "solvane", "coltrfrmpl"}) {
            std::printf("PROCESSLINK TYPE %s :\n", type);
            std::printf("-------------------\n");
            // The search starts afresh for each type in the list.
            int32_t first = 1;
            // The pointer does not change inside the loop, so the loop ends through the break.
            // Without a factory the headings are still printed, with a total of 0.
            while (fac) {
                TProcLink *link = nullptr;
                const char *name = fac->FindStoredLink(type, nullptr, nullptr, -1, -1, 0, nullptr, first, &link);
                // Cleared before the continue further down, which would otherwise restart the
                // search and meet the same link again.
                first = 0;
                if (!name || !link)
                    break;
                // A link removed from its list stays loaded until the lists are written: not listed.
                if (link->GetPreviousPermanent())
                    continue;
                const char *src = link->GetSrcProcFileName(), *dst = link->GetDstProcFileName();
                // A missing process name is printed as empty text, since printf must not get a
                // null for %s.
                std::printf("%s\tsrc: %s\tdst: %s\n", name, src ? src : "", dst ? dst : "");
                ++total;
            }
        }
        std::printf("Total nr of process links in factory: %d\n", total);
        std::printf("%s\n", dashes);
        std::fflush(stdout);
        return 0;
    });
}

// ---------------------------------------------------------------- black-generation presets

namespace {

constexpr const char kGcrGroup[] = "gcr";

// Uses malloc because the arrays leave through C-style outputs and are released with std::free.
// Null values give an array of zeros; null comes back only when the allocation fails.
double *new_doubles(const double *values, size_t n)
{
    auto *out = static_cast<double *>(std::malloc(n * sizeof(double)));
    if (out)
        for (size_t i = 0; i < n; ++i)
            out[i] = values ? values[i] : 0.0;
    return out;
}

// Any member may be null, meaning the caller does not want that value. Both users fill the struct
// by position, and neighbouring members share a type, so a changed order would compile and
// silently swap values.
struct PresetOutputs {
    double *strength, *start, *max_k, *ucr;
    double **keep, **break_point, **end_cmy;
    int32_t *single_colour_black;
};

// Writes a preset's classic values to the outputs (new arrays for the three tuples); the
// arrays of a preset that is not classic are zero-filled. -1 when an array cannot be had.
int32_t write_values(const TProcLinkGCRPar &preset, const PresetOutputs &o)
{
    // Null for a preset of another class, which then turns every classic value below into 0.
    const auto *classic = dynamic_cast<const TProcLinkGCRParClassic *>(&preset);
    double *keep = new_doubles(classic ? classic->GetKeepPoint() : nullptr, 4);
    double *brk = new_doubles(classic ? classic->GetBreakPoint() : nullptr, 4);
    double *end = new_doubles(classic ? classic->GetEndValues() : nullptr, 3);
    // All three arrays are obtained before any output is written, so a failure leaves the outputs
    // as they were. Freeing a null pointer does nothing, so it does not matter which one failed.
    if (!keep || !brk || !end) {
        std::free(keep);
        std::free(brk);
        std::free(end);
        return -1;
    }
    auto set = [](double *out, double v) {
        if (out)
            *out = v;
    };
    set(o.strength, classic ? classic->GetStrength() : 0.0);
    set(o.start, classic ? classic->GetStart() : 0.0);
    set(o.max_k, classic ? classic->GetMaxK() : 0.0);
    set(o.ucr, classic ? classic->GetUCRSelection() : 0.0);
    // Passes the array to the caller, who then has to free it, or frees it at once when it is not
    // wanted.
    auto give = [](double **out, double *array) {
        if (out)
            *out = array;
        else
            std::free(array);
    };
    give(o.keep, keep);
    give(o.break_point, brk);
    give(o.end_cmy, end);
    // Read through the base class, so this value is the preset's own even when the others were
    // zero-filled.
    if (o.single_colour_black)
        *o.single_colour_black = preset.GetSingleColourBlack();
    return 0;
}

} // namespace

// The new preset is entered in no factory: it belongs to the caller until TCMS_GCRParDelete. To
// keep it under its name, pass it to TCMS_GCRParStore, which stores a copy.
TProcLinkGCRPar *TCMS_GCRParClassicNew(const char *name, double strength, double start, double max_k,
                                       double ucr_selection, const double keep[4], const double break_point[4],
                                       const double end_cmy[3], int32_t smooth_black, int32_t single_colour_black)
{
    return cms_api::guard(static_cast<TProcLinkGCRPar *>(nullptr), [&]() -> TProcLinkGCRPar * {
        // One array of four zeros stands in for a missing tuple; end_cmy uses only its first
        // three.
        const double zero[4] = {};
        return new (std::nothrow) TProcLinkGCRParClassic(
            kGcrGroup, name, strength, start, max_k, ucr_selection, keep ? keep : zero,
            break_point ? break_point : zero, end_cmy ? end_cmy : zero, smooth_black != 0, single_colour_black != 0);
    });
}

TProcLinkGCRPar *TCMS_GCRParInkSaveNew(const char *name, int32_t mode, double tac, double start, double max_k,
                                       double gamma)
{
    return cms_api::guard(static_cast<TProcLinkGCRPar *>(nullptr), [&]() -> TProcLinkGCRPar * {
        return new (std::nothrow) TProcLinkGCRParInkSave(kGcrGroup, name, mode, tac, start, max_k, gamma, false);
    });
}

void TCMS_GCRParDelete(TProcLinkGCRPar *preset) { delete preset; }

// A null preset gives 0, so 0 alone does not show that there is a preset.
int32_t TCMS_GCRParIsEmpty(const TProcLinkGCRPar *preset) { return preset && preset->IsEmpty() ? 1 : 0; }

int32_t TCMS_GCRParGetValuesOf(const TProcLinkGCRPar *preset, double *strength, double *start, double *max_k,
                               double *ucr_selection, double **keep, double **break_point, double **end_cmy,
                               int32_t *single_colour_black)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!preset)
            return -1;
        // An empty preset of any class is accepted and yields zeros; a preset of another class
        // that is not empty has no classic values to give and is refused.
        if (!dynamic_cast<const TProcLinkGCRParClassic *>(preset) && !preset->IsEmpty())
            return -1;
        return write_values(*preset,
                            {strength, start, max_k, ucr_selection, keep, break_point, end_cmy, single_colour_black});
    });
}

// The count must be the one delivered with the array, because the strings are freed by count and
// not up to the closing null.
void TCMS_GCRParFreeNames(char **names, int32_t count)
{
    if (!names)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(static_cast<void *>(names));
}

TProcLinkGCRPar *TCMSLibrary::TCMS_GCRParNew(Handle h, const char *name, double strength, double start, double max_k,
                                             double ucr_selection, const double keep[4], const double break_point[4],
                                             const double end_cmy[3], int32_t smooth_black, int32_t single_colour_black)
{
    return cms_api::with_library(
        std::move(h), static_cast<TProcLinkGCRPar *>(nullptr), [&](TLibrary &lib) -> TProcLinkGCRPar * {
            TProcLinkGCRParFac *fac = lib.GetGCRParFac();
            const double zero[4] = {};
            // A name is required because the preset is registered in the library's factory under
            // it.
            if (!fac || !name || !*name)
                return nullptr;
            return fac->AddClassicPreset(kGcrGroup, name, strength, start, max_k, ucr_selection, keep ? keep : zero,
                                         break_point ? break_point : zero, end_cmy ? end_cmy : zero, smooth_black != 0,
                                         single_colour_black != 0);
        });
}

// Returns 0 when stored, 1 when the preset is null or has no name, and -1 when there is no factory
// or the copy cannot be made, grouped or added.
int32_t TCMSLibrary::TCMS_GCRParStore(Handle h, const TProcLinkGCRPar *preset)
{
    return cms_api::with_library(std::move(h), 1, [&](TLibrary &lib) -> int32_t {
        TProcLinkGCRParFac *fac = lib.GetGCRParFac();
        if (!preset || !preset->GetName() || !*preset->GetName())
            return 1;
        if (!fac)
            return -1;
        // A copy is stored, so the caller still owns the preset passed in and its group is not
        // changed.
        std::unique_ptr<TProcLinkGCRPar> copy(preset->Clone());
        if (!copy || copy->SetGroup(kGcrGroup) != 0)
            return -1;
        // release() gives the copy up to the factory; from here on nothing in this function
        // deletes it.
        return fac->AddPreset(copy.release()) == 0 ? 0 : -1;
    });
}

TProcLinkGCRPar *TCMSLibrary::TCMS_GCRParGet(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), static_cast<TProcLinkGCRPar *>(nullptr),
                                 [&](TLibrary &lib) -> TProcLinkGCRPar * {
                                     TProcLinkGCRParFac *fac = lib.GetGCRParFac();
                                     // The preset belongs to the caller, to be deleted with
                                     // TCMS_GCRParDelete; TCMS_GCRParGetValues likewise takes
                                     // ownership of what GetPreset returns.
                                     return fac && name ? fac->GetPreset(kGcrGroup, name) : nullptr;
                                 });
}

int32_t TCMSLibrary::TCMS_GCRParRemove(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), 1, [&](TLibrary &lib) -> int32_t {
        TProcLinkGCRParFac *fac = lib.GetGCRParFac();
        // A preset that is not there gives 1; otherwise the result is the one RemovePreset gives.
        if (!fac || !name || !fac->HasPresetAnywhere(kGcrGroup, name))
            return 1;
        return fac->RemovePreset(kGcrGroup, name);
    });
}

namespace {

char **names_array(const std::vector<std::string> &names, int32_t *count)
{
    *count = 0;
    // The extra slot stays null and closes the array: three names take four slots. It also makes
    // the array of an empty list a real allocation, so null means failure.
    auto **out = static_cast<char **>(std::calloc(names.size() + 1, sizeof(char *)));
    if (!out)
        return nullptr;
    for (const std::string &n : names) {
        out[*count] = static_cast<char *>(std::malloc(n.size() + 1));
        if (!out[*count]) {
            // The count covers only the strings already finished. If the third allocation fails it
            // is 2, and exactly those two are freed with the array.
            TCMS_GCRParFreeNames(out, *count);
            *count = 0;
            return nullptr;
        }
        std::memcpy(out[*count], n.c_str(), n.size() + 1);
        ++*count;
    }
    return out;
}

char **preset_names(TCMSLibrary::Handle h, int32_t *count, bool without_single_colour_black)
{
    int32_t unused = 0;
    // A caller may pass no count, so the code below always has a place to write; it is 0 on every
    // early return.
    int32_t *n = count ? count : &unused;
    *n = 0;
    return cms_api::with_library(std::move(h), static_cast<char **>(nullptr), [&](TLibrary &lib) -> char ** {
        TProcLinkGCRParFac *fac = lib.GetGCRParFac();
        if (!fac || !fac->GroupExists(kGcrGroup))
            return nullptr;
        const std::vector<std::string> names = fac->ListPresetNames(kGcrGroup, without_single_colour_black);
        // The two public forms differ for an empty list: the filtered one returns null, the plain
        // one an array holding just the closing null.
        if (without_single_colour_black && names.empty())
            return nullptr;
        return names_array(names, n);
    });
}

} // namespace

char **TCMSLibrary::TCMS_GCRParGetNames(Handle h, int32_t *count) { return preset_names(std::move(h), count, false); }

char **TCMSLibrary::TCMS_GCRParGetNamesEx(Handle h, int32_t *count) { return preset_names(std::move(h), count, true); }

int32_t TCMSLibrary::TCMS_GCRParSaveAll(Handle h)
{
    return cms_api::with_library(std::move(h), 1, [&](TLibrary &lib) -> int32_t {
        TProcLinkGCRParFac *fac = lib.GetGCRParFac();
        return fac && fac->FlushAll() == 0 ? 0 : 1;
    });
}

int32_t TCMSLibrary::TCMS_GCRParGetValues(Handle h, const char *name, double *strength, double *start, double *max_k,
                                          double *ucr_selection, double **keep, double **break_point, double **end_cmy,
                                          int32_t *single_colour_black)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkGCRParFac *fac = lib.GetGCRParFac();
        // Holds the preset for this call only. The outputs remain valid afterwards because
        // write_values hands out new arrays.
        std::unique_ptr<TProcLinkGCRPar> preset(fac && name ? fac->GetPreset(kGcrGroup, name) : nullptr);
        // Stricter than TCMS_GCRParGetValuesOf: a preset that is not classic is refused even when
        // it is empty.
        if (!preset || !dynamic_cast<const TProcLinkGCRParClassic *>(preset.get()))
            return -1;
        return write_values(*preset,
                            {strength, start, max_k, ucr_selection, keep, break_point, end_cmy, single_colour_black});
    });
}

// ---------------------------------------------------------------- further forwards to the link

int32_t TCMS_ProcLinkSetPermanent(TProcLink *link, int32_t flag)
{
    return cms_api::guard(-1, [&]() -> int32_t { return link ? link->MakePermanent(flag) : -1; });
}

int32_t TCMS_ProcLinkSetIlluminant(TProcLink *link, const char *name)
{
    // Failure is 1 here, not the -1 of the neighbouring setters, so test the result against 0.
    return cms_api::guard(1, [&]() -> int32_t { return link && name ? link->SetIlluminantByName(name) : 1; });
}

int32_t TCMS_ProcLinkCompute(TProcLink *link)
{
    return cms_api::guard(-1, [&]() -> int32_t { return link ? link->Rebuild(nullptr, nullptr) : -1; });
}

int32_t TCMS_ProcLinkPrepare(TProcLink *link)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // Any link mode other than 2 is refused, without an error message.
        if (!link || link->GetLinkMode() != 2)
            return -1;
        return link->Prepare(nullptr, nullptr);
    });
}

int32_t TCMS_ProcLinkConvertEx(TProcLink *link, const double *src, double *dst, double *error, int32_t flag_a,
                               int32_t flag_b)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!link || !src || !dst)
            return -1;
        // Takes the error value when the caller does not ask for it, so ConvertColour always gets
        // a place to write.
        double local = 0;
        return link->ConvertColour(src, dst, error ? error : &local, flag_a, flag_b);
    });
}

int32_t TCMS_ProcLinkAddNamedEntry(TProcLink *link, const char *name, const char *text)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!link || !name || !*name || !text)
            return -1;
        return link->AddProperty(name, text, nullptr) == 0 ? 0 : -1;
    });
}

int32_t TCMS_ProcLinkGetNamedEntry(TProcLink *link, const char *name, char *out, int32_t size)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!link || !name || !*name)
            return -1;
        // The length first: the text is copied only when it fits the caller's buffer.
        const int32_t length = link->GetProperty(name, nullptr, nullptr);
        if (length < 0)
            return -1;
        // With no buffer or a size of 0 only the length is returned, so a caller can ask first and
        // then come back with length + 1 bytes.
        if (out && size > 0) {
            // The terminator needs room too: a text of 10 characters is refused at size 10 and
            // fits at 11.
            if (length >= size)
                return -1;
            std::string text(size_t(length) + 1, '\0');
            // Read into a local buffer first and compared with the length from before, so the
            // caller's buffer is written only with a complete text.
            if (link->GetProperty(name, text.data(), nullptr) != length)
                return -1;
            std::memcpy(out, text.c_str(), size_t(length) + 1);
        }
        return length;
    });
}

int32_t TCMS_ProcLinkReserved(TProcLink *) { return 0; }

int32_t TCMS_ProcLinkGetBlackForLab(TProcLink *link, const double *lab, double *out)
{
    return cms_api::guard(-1, [&]() -> int32_t { return link ? link->BlackAmountForLab(lab, out) : -1; });
}

int32_t TCMS_ProcLinkFreeTables(TProcLink *link)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // Tables are released only from a link whose status is 0; others get -1 and are left as
        // they are.
        if (!link || link->GetStatus() != 0)
            return -1;
        return link->ReleaseTables();
    });
}
