// Stored processes, process links and strategies by name: questions about a stored object,
// single items changed, removal, users and iteration, without the caller holding the object.
#include "api_guard.h"
#include "tcms_coltransf.h"
#include "tcms_proc.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "tcms_proclink.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkgcrpar.h"
#include "tproclinkgcrparfac.h"
#include "tproclinkfac.h"
#include "tprocregandbuild.h"
#include "tcachefile.h"
#include "tproclinkregandbuild.h"

#include <platform/os/os.h>
#include <reuse/filepacker.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/tcms_procdb";

using Handle = TCMSLibrary::Handle;

// Runs body (library, process) on the registered process of the name (not loaded for it);
// unknown for a process the factory does not hold, no_library without library.
template <class R, class F>
R by_name(Handle h, const char *name, R no_library, R unknown, F &&body)
{
    return cms_api::with_library(std::move(h), no_library, [&](TLibrary &lib) -> R {
        TProcFac *fac = lib.GetProcFac();
        TProc *p = fac && name && *name ? fac->FindProc(name) : nullptr;
        return p ? body(lib, *p) : unknown;
    });
}

// Runs body (link) on the stored link of the product and name, holding a reference for the
// call; unknown when there is none (or it is unusable), no_library without library.
template <class R, class F>
R by_link(Handle h, const char *product, const char *name, R no_library, R unknown, F &&body)
{
    return cms_api::with_library(std::move(h), no_library, [&](TLibrary &lib) -> R {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        TProcLink *link = fac && product && name ? fac->OpenStoredLink(product, name) : nullptr;
        if (!link)
            return unknown;
        struct Give {
            TProcLinkFac *fac;
            TProcLink *link;
            ~Give() { fac->Release(link); }
        } give{fac, link};
        return body(*link);
    });
}

// A text item copied into a caller's buffer, always terminated: 0, or -1 when the text is
// missing or empty or the buffer unusable.
int32_t copy_text(const char *text, char *buffer, int32_t size)
{
    if (!text || !*text || !buffer || size < 1)
        return -1;
    reuse_strncpy0(buffer, text, size_t(size - 1));
    return 0;
}

const char *text_or_null(const char *text) { return text && *text ? text : nullptr; }

constexpr size_t kMaxNameLength = 255;
constexpr int32_t kMaxRegisteredInks = 32;

// A process name the lists can keep: not empty, not too long, no control characters.
bool name_acceptable(const char *name)
{
    if (!name || !*name)
        return false;
    const size_t n = strnlen(name, kMaxNameLength + 1);
    if (n > kMaxNameLength)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(name[i]) < 0x20)
            return false;
    return true;
}

bool write_protected(const TProc &p) { return p.GetRegistration() && p.GetRegistration()->IsReadOnly(); }

} // namespace

// ---------------------------------------------------------------- stored processes

int32_t TCMSLibrary::TCMS_ProcExists(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        if (!name || !*name)
            return 0;
        char path[2048];
        for (const char *extension : {"meas", "proc"}) {
            if (lib.SearchFile(path, int32_t(sizeof path), "cmn", name, extension, true, nullptr, false) == 0)
                return 1;
            // A data file under any of the process's names.
            for (const std::string &file : proc_data_file_names(name))
                if (lib.SearchFile(path, int32_t(sizeof path), "cmn", file.c_str(), extension, false, nullptr, false) ==
                    0)
                    return 1;
        }
        TProcFac *fac = lib.GetProcFac();
        return fac && fac->FindProc(name) ? 1 : 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcGetNrOfInksByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, 0, 0, [](TLibrary &, TProc &p) { return p.GetNrOfInks(); });
}

int32_t TCMS_ProcGetNrOfInksByName(const char *name)
{
    return TCMSLibrary::TCMS_ProcGetNrOfInksByName(cms_api::process_handle(), name);
}

int32_t TCMSLibrary::TCMS_ProcGetInkArraysByName(Handle h, const char *name, int32_t *count, const char *const **inks,
                                                 const char *const **books)
{
    if (count)
        *count = 0;
    if (inks)
        *inks = nullptr;
    if (books)
        *books = nullptr;
    return by_name(std::move(h), name, 1, 1, [&](TLibrary &, TProc &p) -> int32_t {
        if (p.GetNrOfInks() < 1)
            return 1;
        if (count)
            *count = p.GetNrOfInks();
        if (inks)
            *inks = p.GetInkNames();
        if (books)
            *books = p.GetInkBooks();
        return 0;
    });
}

const char *TCMSLibrary::TCMS_ProcGetTypeByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
                   [](TLibrary &, TProc &p) { return text_or_null(p.GetType()); });
}

int32_t TCMSLibrary::TCMS_ProcGetBlackIndexByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, -1, -1, [](TLibrary &, TProc &p) { return p.GetBlackIndex(); });
}

int32_t TCMSLibrary::TCMS_ProcGetInkSetIdByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, -1, 0, [](TLibrary &, TProc &p) { return p.GetInkSetId(); });
}

int32_t TCMSLibrary::TCMS_ProcGetCdbSuppByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, 0, 0, [](TLibrary &, TProc &p) { return p.GetCdbSupport(); });
}

int32_t TCMSLibrary::TCMS_ProcGetProofPrByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, -1, 0, [](TLibrary &, TProc &p) { return p.GetProofProcess(); });
}

int32_t TCMSLibrary::TCMS_ProcHasBlackIndex3ByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, 0, 0, [](TLibrary &, TProc &p) { return p.GetBlackIndex() == 3 ? 1 : 0; });
}

int32_t TCMSLibrary::TCMS_ProcIsWriteProtectedByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, 0, 0, [](TLibrary &, TProc &p) { return write_protected(p) ? 1 : 0; });
}

const char *TCMSLibrary::TCMS_ProcGetSubstrateByName(Handle h, const char *name)
{
    return by_name(
        std::move(h), name, static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
        [](TLibrary &, TProc &p) { return text_or_null(p.GetAttributes().texts[TProcAttributes::Substrate].c_str()); });
}

const char *TCMSLibrary::TCMS_ProcGetScreenByName(Handle h, const char *name)
{
    return by_name(
        std::move(h), name, static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
        [](TLibrary &, TProc &p) { return text_or_null(p.GetAttributes().texts[TProcAttributes::Screening].c_str()); });
}

int32_t TCMSLibrary::TCMS_ProcGetProductByName(Handle h, const char *name, char *buffer, int32_t size)
{
    return by_name(std::move(h), name, -1, -1,
                   [&](TLibrary &, TProc &p) { return copy_text(p.GetProduct(), buffer, size); });
}

int32_t TCMSLibrary::TCMS_ProcGetGradTabByName(Handle h, const char *name, char *buffer, int32_t size)
{
    return by_name(std::move(h), name, -1, -1,
                   [&](TLibrary &, TProc &p) { return copy_text(p.GetGradationTable(), buffer, size); });
}

int32_t TCMSLibrary::TCMS_ProcGetLinTabByName(Handle h, const char *name, char *buffer, int32_t size)
{
    return by_name(std::move(h), name, -1, -1,
                   [&](TLibrary &, TProc &p) { return copy_text(p.GetLinearisationTable(), buffer, size); });
}

namespace {

// Sets a text item of a stored process and marks it changed; 0, or -1 when refused.
template <class Set>
int32_t set_text(Handle h, const char *name, const char *text, Set set)
{
    return by_name(std::move(h), name, -1, -1, [&](TLibrary &, TProc &p) -> int32_t {
        if (set(p, text ? text : "") != 0)
            return -1;
        if (p.IsPermanent())
            p.SetChanged(1);
        return 0;
    });
}

} // namespace

int32_t TCMSLibrary::TCMS_ProcSetGradTabByName(Handle h, const char *name, const char *text)
{
    return set_text(std::move(h), name, text, [](TProc &p, const char *t) { return p.SetGradationTable(t); });
}

int32_t TCMSLibrary::TCMS_ProcSetLinTabByName(Handle h, const char *name, const char *text)
{
    return set_text(std::move(h), name, text, [](TProc &p, const char *t) { return p.SetLinearisationTable(t); });
}

int32_t TCMSLibrary::TCMS_ProcSetProductByName(Handle h, const char *name, const char *text)
{
    return set_text(std::move(h), name, text, [](TProc &p, const char *t) { return p.SetProduct(t); });
}

int32_t TCMSLibrary::TCMS_ProcGetComplByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, -1, 0, [](TLibrary &, TProc &p) { return p.IsComplete(); });
}

int32_t TCMSLibrary::TCMS_ProcSetComplByName(Handle h, const char *name, int32_t value)
{
    return by_name(std::move(h), name, -1, -1, [&](TLibrary &, TProc &p) -> int32_t {
        p.SetComplete(value);
        if (p.IsPermanent())
            p.SetChanged(1);
        return 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcGetUcprByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, -1, 0, [](TLibrary &, TProc &p) { return p.GetUcpr(); });
}

int32_t TCMSLibrary::TCMS_ProcIsICCByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, 0, -1, [](TLibrary &, TProc &p) { return p.IsICCDevice() ? 1 : 0; });
}

int32_t TCMSLibrary::TCMS_ProcGetVersionByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, 0, -1, [](TLibrary &, TProc &p) { return p.GetVersion(); });
}

const char *TCMSLibrary::TCMS_ProcGetFolderByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
                   [](TLibrary &, TProc &p) { return text_or_null(p.GetPath()); });
}

const char *TCMSLibrary::TCMS_ProcGetSubtypeByName(Handle h, const char *name)
{
    return by_name(std::move(h), name, static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
                   [](TLibrary &, TProc &p) { return text_or_null(p.GetSubtype()); });
}

int32_t TCMSLibrary::TCMS_ProcDBReload(Handle h)
{
    return cms_api::with_library(std::move(h), -1, [](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        return fac ? fac->LoadProcList() : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcDBGetUsers(Handle h, const char *name, std::vector<std::string> *links,
                                         std::vector<std::string> *products, std::vector<std::string> *strategies)
{
    for (auto *list : {links, products, strategies})
        if (list)
            list->clear();
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        return fac && fac->GetUsers(name, links, products, strategies) ? 1 : 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcDBRemove(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || !name || !*name)
            return -1;
        TProcLinkFac *links = lib.GetProcLinkFac();
        if (links && links->FindLinksOfProcess(name, nullptr, nullptr))
            return -2;
        if (TColTransfFac *strategies = lib.GetColTransfFac()) {
            std::vector<std::string> users;
            strategies->GetNamesUsingProc(&users, name);
            if (!users.empty())
                return -2;
        }
        TProc *p = fac->FindProc(name);
        if (p && write_protected(*p))
            return -3;
        return fac->DeleteProc(name);
    });
}

namespace {

const char *next_name(Handle h, int32_t *state, const char *filter, bool all)
{
    return cms_api::with_library(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &lib) -> const char * {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || !state)
            return nullptr;
        // The factory's listing counts processes walked; the first call starts it.
        for (;;) {
            const char *n = fac->NextStoredProcName(state, filter, 0, 0, nullptr);
            if (!n)
                return nullptr;
            TProc *p = fac->FindProc(n);
            if (all || !p || p->IsComplete())
                return n;
        }
    });
}

} // namespace

const char *TCMSLibrary::TCMS_ProcDBNextName(Handle h, int32_t *state, const char *filter)
{
    return next_name(std::move(h), state, filter, false);
}

const char *TCMSLibrary::TCMS_ProcDBNextNameAll(Handle h, int32_t *state, const char *filter)
{
    return next_name(std::move(h), state, filter, true);
}

int32_t TCMSLibrary::TCMS_ProcDBRegister(Handle h, const char *name, const char *type, int32_t nr_inks,
                                         const char *const *ink_names, const char *const *ink_books,
                                         int32_t black_index, int32_t complete, int32_t proof)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || !name_acceptable(name) || !type || !*type || std::strlen(type) > kMaxNameLength)
            return -1;
        if (fac->FindProc(name)) {
            reuse_errorf(kSource, __LINE__, "TCMS_ProcDBRegister : process %s already exists", name);
            return -1;
        }
        if (nr_inks < 0 || nr_inks > kMaxRegisteredInks || (nr_inks > 0 && (!ink_names || !ink_books)) ||
            black_index < -1 || black_index >= nr_inks)
            return -1;
        for (int32_t k = 0; k < nr_inks; ++k)
            if (!ink_names[k] || !ink_books[k] || std::strlen(ink_names[k]) > kMaxNameLength ||
                std::strlen(ink_books[k]) > kMaxNameLength)
                return -1;
        if (fac->NewMeasuredProc(name, type, 0, 100, nr_inks, 0, nullptr, ink_names, ink_books, black_index,
                                 complete ? 1 : 0, proof, nullptr) != 0)
            return -1;
        return fac->SaveProcLists() == 0 ? 0 : -1;
    });
}

const char *TCMSLibrary::TCMS_ProcFind(Handle h, int32_t *state, const TProcSearch &criteria)
{
    return cms_api::with_library(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &lib) -> const char * {
        TProcFac *fac = lib.GetProcFac();
        return fac && state ? fac->FindProcName(state, criteria) : nullptr;
    });
}

const char *TCMSLibrary::TCMS_ProcFindByName(Handle h, int32_t *state, const char *name)
{
    if (!name)
        return nullptr;
    TProcSearch criteria;
    criteria.name = name;
    return TCMS_ProcFind(std::move(h), state, criteria);
}

const char *TCMSLibrary::TCMS_ProcFindByNameKind1(Handle h, int32_t *state, const char *name)
{
    if (!name)
        return nullptr;
    TProcSearch criteria;
    criteria.name = name;
    criteria.permanent_only = 1;
    return TCMS_ProcFind(std::move(h), state, criteria);
}

const char *TCMS_ProcFind(int32_t *state, const char *name, const char *type_prefix, int32_t count, int32_t exact_count,
                          int32_t unordered, const char *const *inks, const char *const *books, int32_t ink_set,
                          int32_t complete_only, int32_t permanent_only, const TProcSearch *more)
{
    TProcSearch criteria;
    if (more) {
        criteria.klass = more->klass;
        criteria.icc_selection = more->icc_selection;
        criteria.table_selection = more->table_selection;
        criteria.illuminant = more->illuminant;
    }
    criteria.name = name;
    criteria.type_prefix = type_prefix;
    criteria.nr_inks = count;
    criteria.exact_count = exact_count;
    criteria.unordered = unordered;
    criteria.inks = inks;
    criteria.books = books;
    criteria.ink_set = ink_set;
    criteria.complete_only = complete_only;
    criteria.permanent_only = permanent_only;
    return TCMSLibrary::TCMS_ProcFind(cms_api::process_handle(), state, criteria);
}

const char *TCMS_ProcFindByName(int32_t *state, const char *name)
{
    return TCMSLibrary::TCMS_ProcFindByName(cms_api::process_handle(), state, name);
}

// ---------------------------------------------------------------- stored process links

int32_t TCMSLibrary::TCMS_ProcLinkGetProcNames(Handle h, const char *product, const char *name, const char **source,
                                               const char **destination)
{
    if (source)
        *source = nullptr;
    if (destination)
        *destination = nullptr;
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !product || !name)
            return -1;
        return fac->GetLinkProcNames(product, name, source, destination);
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBExists(Handle h, const char *product, const char *name)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        return fac && product && name && fac->LinkFileExists(product, name, 0) ? 1 : 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBCountForProc(Handle h, const char *process)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        return fac && process ? fac->CountLinksOfProcess(process) : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBGetCMatch(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, 3, 3, [](TProcLink &l) { return l.GetIntent(); });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBSetCMatch(Handle h, const char *product, const char *name, int32_t intent)
{
    return by_link(std::move(h), product, name, 1, 1, [&](TProcLink &l) -> int32_t {
        l.SetIntent(intent);
        return 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBGetKMap(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, -1, 0, [](TProcLink &l) { return l.GetBlackMode(); });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBGetUcpl(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, 0, 0, [](TProcLink &l) { return l.GetUcpl(); });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBSetUcpl(Handle h, const char *product, const char *name, int32_t value)
{
    return by_link(std::move(h), product, name, 1, 1, [&](TProcLink &l) -> int32_t {
        l.SetUcpl(value);
        return 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBGetGamutMapping(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, -1, 0, [](TProcLink &l) { return l.GetGamutMapping(); });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBSetGamutMapping(Handle h, const char *product, const char *name, int32_t value)
{
    return by_link(std::move(h), product, name, -1, -1, [&](TProcLink &l) -> int32_t {
        l.SetGamutMapping(value);
        return 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBGetCMYKPolicy(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, 0, 0, [](TProcLink &l) { return l.GetCMYKPolicy(); });
}

const char *TCMSLibrary::TCMS_ProcLinkDBGetOutputChannels(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
                   [](TProcLink &l) { return l.GetOutputChannels(); });
}

const char *TCMSLibrary::TCMS_ProcLinkDBGetIlluminant(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
                   [](TProcLink &l) { return l.GetIlluminantName(); });
}

const char *TCMSLibrary::TCMS_ProcLinkDBGetComment(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
                   [](TProcLink &l) { return TCMS_ProcLinkGetComment(&l); });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBGetGcrName(Handle h, const char *product, const char *name, const char **out)
{
    if (out)
        *out = nullptr;
    return by_link(std::move(h), product, name, -1, -1, [&](TProcLink &l) -> int32_t {
        if (out)
            *out = text_or_null(l.GetGCRPresetName());
        return 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBFind(Handle h, const char *product, const char *source, const char *destination,
                                         TProcLink **out)
{
    if (out)
        *out = nullptr;
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !product || !*product || !source || !destination || !out)
            return -1;
        TProcLink *link = nullptr;
        if (!fac->FindStoredLink(product, source, destination, -1, -1, 0, nullptr, 1, &link) || !link)
            return -1;
        *out = fac->ReferenceLink(link);
        return *out ? 0 : -1;
    });
}

namespace {

// The next stored link of the product (the walk starts again when *first is 0, which is then
// set to 1); with check, links whose table file is in neither tree are passed over.
TProcLink *next_stored_link(TProcLinkFac &fac, const char *product, int32_t *first, bool check)
{
    int32_t restart = *first == 0 ? 1 : 0;
    *first = 1;
    for (;;) {
        TProcLink *link = nullptr;
        const char *name = fac.FindStoredLink(product, nullptr, nullptr, -1, -1, 0, nullptr, restart, &link);
        restart = 0;
        if (!name || !link)
            return nullptr;
        if (!check || fac.LinkFileExists(link->GetProduct(), name, 0))
            return link;
    }
}

} // namespace

const char *TCMSLibrary::TCMS_ProcLinkDBNextName(Handle h, const char *product, const char **source,
                                                 const char **destination, int32_t *first, int32_t check)
{
    return cms_api::with_library(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &lib) -> const char * {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !product || !*product || !first)
            return nullptr;
        TProcLink *link = next_stored_link(*fac, product, first, check != 0);
        if (!link)
            return nullptr;
        if (source)
            *source = link->GetSrcProcFileName();
        if (destination)
            *destination = link->GetDstProcFileName();
        return link->GetName();
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBNextNameCopy(Handle h, const char *product, char *link_out, char *source_out,
                                                 char *destination_out, int32_t size, int32_t *first)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !product || !*product || !first || !link_out || !source_out || !destination_out || size < 1)
            return -1;
        TProcLink *link = next_stored_link(*fac, product, first, false);
        if (!link)
            return 0;
        for (auto [out, text] : {std::pair<char *, const char *>{link_out, link->GetName()},
                                 {source_out, link->GetSrcProcFileName()},
                                 {destination_out, link->GetDstProcFileName()}})
            reuse_strncpy0(out, text ? text : "", size_t(size - 1));
        return 1;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBRemove(Handle h, const char *product, const char *name)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (!fac || !product || !*product || !name || !*name)
            return -1;
        // -2: a colour strategy converts through the link, which stays as it is.
        const int32_t r = fac->RemoveProcLink(product, name);
        return r == 0 || r == -2 ? r : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBRecalculate(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, -1, -1,
                   [](TProcLink &l) -> int32_t { return l.Recalculate() == 0 ? 0 : -1; });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBNew(Handle h, const char *product, const char *name, const char *archive,
                                        const char *kind, char *message, int32_t size)
{
    if (message && size > 0)
        message[0] = '\0';
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        TProcLink *link = fac && product && name ? fac->OpenStoredLink(product, name) : nullptr;
        if (!link) {
            if (message && size > 0)
                reuse_strncpy0(message, "TCMS_ProcLinkDBNew failed", size_t(size - 1));
            return -1;
        }
        struct Give {
            TProcLinkFac *fac;
            TProcLink *link;
            ~Give() { fac->Release(link); }
        } give{fac, link};
        if (!archive || !*archive)
            return -1;
        char local[256] = {};
        char *buffer = message && size > 0 ? message : local;
        const size_t length = message && size > 0 ? size_t(size) : sizeof local;
        return link->Export(archive, kind ? kind : "", buffer, length) == 0 ? 0 : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBImport(Handle h, const char *archive_path, const char *name, const char *product,
                                           char *message, int32_t size)
{
    if (message && size > 0)
        message[0] = '\0';
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        return fac ? fac->ImportLinkFP(&lib, archive_path, name, product, message, size, 1) : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBCheckProcs(Handle h, const char *product, const char *name, const char *source)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *links = lib.GetProcLinkFac();
        TProcFac *procs = lib.GetProcFac();
        if (!links || !procs || !product || !name)
            return -1;
        const char *src = nullptr, *dst = nullptr;
        if (links->GetLinkProcNames(product, name, &src, &dst) != 0) {
            reuse_errorf(kSource, __LINE__, "Process Link %s is not found in the database.", name);
            return -1;
        }
        // The caller may name the source the link is meant to have; the stored one otherwise.
        const char *wanted = source && *source ? source : src;
        if (!wanted || !*wanted) {
            reuse_error("Source process is not defined", kSource, __LINE__);
            return -1;
        }
        if (!dst || !*dst) {
            reuse_error("Destination process is not defined", kSource, __LINE__);
            return -1;
        }
        if (!procs->FindProc(wanted)) {
            reuse_errorf(kSource, __LINE__, "The source process %s is not found in the database.", wanted);
            return -1;
        }
        if (!procs->FindProc(dst)) {
            reuse_errorf(kSource, __LINE__, "The destination process %s is not found in the database.", dst);
            return -1;
        }
        return 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBGetBlackPointCompensation(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, 0, 0, [](TProcLink &l) -> int32_t { return l.GetBPC() ? 1 : 0; });
}

const TCleanColorSets *TCMSLibrary::TCMS_ProcLinkDBGetCleanColors(Handle h, const char *product, const char *name)
{
    // The selection stays the stored link's, which the factory keeps.
    return by_link(std::move(h), product, name, static_cast<const TCleanColorSets *>(nullptr),
                   static_cast<const TCleanColorSets *>(nullptr),
                   [](TProcLink &l) -> const TCleanColorSets * { return l.GetCleanColours(); });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBSetKMap(Handle h, const char *product, const char *name, int32_t black_mapping)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        if (black_mapping == -1) {
            reuse_error("TCMSDB_ProcLinkSetKMap : illegal blackmapping parameter", kSource, __LINE__);
            return -1;
        }
        TProcLink *link = fac && product && name ? fac->OpenStoredLink(product, name) : nullptr;
        if (!link)
            return -1;
        // The reference taken for the change is given back on every path.
        const int32_t set = link->SetBlackMode(black_mapping);
        fac->Release(link);
        return set == 0 ? 0 : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcLinkFacSave(Handle h)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        return fac && fac->FlushLinkLists() == 0 ? 0 : -1;
    });
}

// ---------------------------------------------------------------- presets of stored links

TProcLinkGCRPar *TCMSLibrary::TCMS_ProcLinkDBGetGcr(Handle h, const char *product, const char *name)
{
    return by_link(std::move(h), product, name, static_cast<TProcLinkGCRPar *>(nullptr),
                   static_cast<TProcLinkGCRPar *>(nullptr), [](TProcLink &l) -> TProcLinkGCRPar * {
                       const TProcLinkGCRPar *p = l.GetGCRPreset();
                       return p ? p->Clone() : nullptr;
                   });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBSetGcr(Handle h, const char *product, const char *name,
                                           const TProcLinkGCRPar *preset)
{
    return by_link(std::move(h), product, name, -1, -1,
                   [&](TProcLink &l) -> int32_t { return l.SetGCRPreset(preset) == 0 ? 0 : -1; });
}

int32_t TCMSLibrary::TCMS_ProcLinkDBLoadGcr(Handle h, const char *product, const char *name, const char *preset)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcLinkFac *fac = lib.GetProcLinkFac();
        TProcLink *link = fac && product && name ? fac->OpenStoredLink(product, name) : nullptr;
        if (!link)
            return -1;
        struct Give {
            TProcLinkFac *fac;
            TProcLink *link;
            ~Give() { fac->Release(link); }
        } give{fac, link};
        TProcLinkGCRParFac *presets = lib.GetGCRParFac();
        std::unique_ptr<TProcLinkGCRPar> stored(presets && preset && *preset ? presets->GetPreset("gcr", preset)
                                                                             : nullptr);
        if (!stored)
            return 1;
        return link->SetGCRPreset(stored.get()) == 0 ? 0 : -1;
    });
}

// ---------------------------------------------------------------- stored strategies

namespace {

// Runs body (factory) on the library's strategy factory; failure without library or factory.
template <class R, class F>
R with_strategies(Handle h, R failure, F &&body)
{
    return cms_api::with_library(std::move(h), failure, [&](TLibrary &lib) -> R {
        TColTransfFac *fac = lib.GetColTransfFac();
        return fac ? body(*fac) : failure;
    });
}

void clear(std::vector<std::string> *list)
{
    if (list)
        list->clear();
}

} // namespace

int32_t TCMSLibrary::TCMS_ColtransfReleaseByName(Handle h, const char *name)
{
    return with_strategies(std::move(h), -1, [&](TColTransfFac &fac) -> int32_t {
        if (!name || !*name)
            return -1;
        ColTransf *t = fac.GetColTransf(name, false);
        if (!t)
            return -1;
        // Taken once for the question: the register's own use and ours make two.
        const int32_t uses = fac.GetUseCount(t);
        fac.ReleaseColTransf(t);
        return uses == 2 ? 0 : -1;
    });
}

int32_t TCMS_ColtransfReleaseByName(const char *name)
{
    return TCMSLibrary::TCMS_ColtransfReleaseByName(cms_api::process_handle(), name);
}

int32_t TCMSLibrary::TCMS_ColtransfGetKindByName(Handle h, const char *name)
{
    return with_strategies(std::move(h), -1,
                           [&](TColTransfFac &fac) -> int32_t { return name && *name ? fac.GetKind(name) : -1; });
}

int32_t TCMSLibrary::TCMS_ColtransfGetRequiredVersionByName(Handle h, const char *name)
{
    return with_strategies(std::move(h), -1, [&](TColTransfFac &fac) -> int32_t {
        return name && *name ? fac.GetRequiredVersion(name) : 0;
    });
}

bool TCMSLibrary::TCMS_ColtransfIsWriteProtectedByName(Handle h, const char *name)
{
    return with_strategies(std::move(h), false,
                           [&](TColTransfFac &fac) { return name && *name && fac.IsWriteProtected(name); });
}

int32_t TCMSLibrary::TCMS_ColtransfListNamesOfKind(Handle h, std::vector<std::string> *list, int32_t kind)
{
    clear(list);
    return with_strategies(std::move(h), -1, [&](TColTransfFac &fac) -> int32_t {
        return list && kind >= 0 && kind <= 3 ? fac.GetColTransfNames(list, kind) : -1;
    });
}

int32_t TCMSLibrary::TCMS_ColtransfListNames(Handle h, std::vector<std::string> *list, const char *process)
{
    clear(list);
    return with_strategies(std::move(h), -1, [&](TColTransfFac &fac) -> int32_t {
        return list ? fac.GetNamesByDstProc(list, process ? process : "") : -1;
    });
}

int32_t TCMS_ColtransfListNames(std::vector<std::string> *list, const char *process)
{
    return TCMSLibrary::TCMS_ColtransfListNames(cms_api::process_handle(), list, process);
}

int32_t TCMSLibrary::TCMS_ColtransfListNamesUsingProc(Handle h, std::vector<std::string> *list, const char *process)
{
    clear(list);
    return with_strategies(std::move(h), -1, [&](TColTransfFac &fac) -> int32_t {
        return list && process && *process ? fac.GetNamesUsingProc(list, process) : -1;
    });
}

int32_t TCMSLibrary::TCMS_ColtransfListNamesUsingInk(Handle h, std::vector<std::string> *list, const TInkKey &ink)
{
    clear(list);
    return with_strategies(std::move(h), 0, [&](TColTransfFac &fac) -> int32_t {
        if (!list || ink.GetBookName().empty())
            return 0;
        fac.GetNamesUsingInk(list, InkId(ink.GetInkName(), ink.GetBookName()));
        return int32_t(list->size());
    });
}

int32_t TCMSLibrary::TCMS_ColtransfListNamesUsingLink(Handle h, std::vector<std::string> *list, const char *product,
                                                      const char *link)
{
    clear(list);
    return with_strategies(std::move(h), 0, [&](TColTransfFac &fac) -> int32_t {
        if (!list || !product || !*product || !link || !*link)
            return 0;
        fac.GetNamesUsingLink(list, product, link);
        return int32_t(list->size());
    });
}

int32_t TCMSLibrary::TCMS_ColtransfListNamesUsingGcr(Handle h, std::vector<std::string> *list, const char *preset)
{
    clear(list);
    return with_strategies(std::move(h), 0, [&](TColTransfFac &fac) -> int32_t {
        if (!list || !preset || !*preset)
            return 0;
        fac.GetNamesUsingGCRPreset(list, preset);
        return int32_t(list->size());
    });
}

bool TCMSLibrary::TCMS_ColtransfGcrIsUsed(Handle h, const char *preset)
{
    return with_strategies(std::move(h), false,
                           [&](TColTransfFac &fac) { return preset && *preset && fac.IsGCRPresetUsed(preset); });
}

bool TCMSLibrary::TCMS_ColtransfDevLinkRefinementIsUsed(Handle h, const char *name)
{
    return with_strategies(std::move(h), false,
                           [&](TColTransfFac &fac) { return name && *name && fac.IsDevLinkRefinementUsed(name); });
}
