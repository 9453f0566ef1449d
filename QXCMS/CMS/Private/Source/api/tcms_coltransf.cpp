// Colour strategies through the colour-management interface: the creating and opening forms
// on the library's strategy factory and the entries on a strategy handle.
#include "tcms_coltransf.h"

#include "api_guard.h"
#include "idb_ink.h"
#include "pitdb.h"
#include "tcgats.h"
#include "tcms_cgats.h"
#include "tcms_colour.h"
#include "tcms_proclink.h"
#include "tspectrum.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tcoltransftypechanger.h"
#include "tcurvefactory.h"
#include "tidb.h"
#include "tidb_base.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tprocrefinement.h"

#include <platform/os/os.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/tcms_coltransf";
const char kInvalidStrategy[] = "Invalid Strategy Pointer.";
// Source process assumed when a strategy names none, both in TCMS_ColtransfGetProcNames and in the
// chart conversion.
const char kDefaultSource[] = "crom_offs";
// The position of a book in this list is also its index in the strategy's specialBook arrays, so
// the order here is tied to the order there.
const char *const kStandardBooks[2] = {"wqz1000c", "jyxc"};

// Null when the strategy is null, has no library or the library has no strategy factory; the
// callers turn that into their own failure value.
TColTransfFac *factory_of(const ColTransf *t)
{
    TLibraryRef lib = t ? t->GetLibrary() : nullptr;
    return lib ? lib->GetColTransfFac() : nullptr;
}

// Index of a standard book (exact id), -1 for any other.
int32_t standard_book(const char *book)
{
    for (int32_t i = 0; i < 2; ++i)
        if (book && std::strcmp(book, kStandardBooks[i]) == 0)
            return i;
    return -1;
}

// Copies a text into a caller's buffer of size bytes; -1 (empty buffer) when it does not fit.
int32_t copy_out(const std::string &text, char *buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return -1;
    // The terminating zero needs a byte too: "cyan" needs a size of 5. A text that is too long is
    // not cut, since a shortened ink or book name could stand for another ink.
    if (text.size() >= size_t(size)) {
        buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// Writes through an output pointer the caller may leave null; it sets results as well as clearing
// them. Calls that pass nullptr as the value name the type, because T can't be deduced from both
// arguments then.
template <class T>
void clear_out(T *p, T value)
{
    if (p)
        *p = value;
}

// The one range check for item indices. The pointer belongs to the strategy and is good only until
// the item list changes.
AdvOptItem *adv_item(ColTransf *t, int32_t index)
{
    if (!t || index < 0 || index >= int32_t(t->advItems.size()))
        return nullptr;
    return t->advItems[size_t(index)].get();
}

// The source and destination process names of the strategy's CMYK conversion (texts of the
// strategy or of the link factory).
void proc_names(ColTransf *t, const char **src, const char **dst)
{
    *src = *dst = nullptr;
    // With policy 1, or policy 2 without a link name, the strategy's own process names count. In
    // the other cases the link decides, and its factory is asked with the product and link names.
    if (t->cmykLinkPolicy == 1 || (t->cmykLinkPolicy == 2 && t->cmykLinkName.empty())) {
        *src = t->srcProcName.c_str();
        *dst = t->dstProcName.c_str();
        return;
    }
    // Without a link factory both names stay null; TCMS_ColtransfGetProcNames can then put the
    // defaults in their place.
    TLibraryRef lib = t->GetLibrary();
    TProcLinkFac *lf = lib ? lib->GetProcLinkFac() : nullptr;
    if (lf)
        lf->GetLinkProcNames(t->cmykProductName.c_str(), t->cmykLinkName.c_str(), src, dst);
}

// The caller's progress as a percentage of the strategy's items.
void adv_item_progress(int64_t user, int64_t total, int64_t step)
{
    // The user value carries the caller's function pointer, put there by the functions that pass
    // this callback. Step 1 of 4 is reported as 25.0; a total of 0 or less is skipped, which
    // avoids the division by zero.
    auto progress = reinterpret_cast<TCMSColtransfProgress>(static_cast<intptr_t>(user));
    if (progress && total > 0)
        progress(0, float(100.0 * double(step) / double(total)));
}

} // namespace

// ---------------------------------------------------------------- library-handle forms

ColTransf *TCMSLibrary::TCMS_ColtransfNew(Handle h, int32_t kind, const char *product, const char *src, const char *dst,
                                          int32_t mode, int32_t black_mapping, int32_t intent, int32_t count,
                                          const char *const *books, const char *const *inks)
{
    return cms_api::with_library(std::move(h), static_cast<ColTransf *>(nullptr), [&](TLibrary &lib) -> ColTransf * {
        // Refused before the translation of the intent, which would pass -1 on unchanged.
        if (intent == -1) {
            reuse_error("TCMS_ColtransfNew : illegal rendering intent", kSource, __LINE__);
            return nullptr;
        }
        TColTransfFac *fac = lib.GetColTransfFac();
        // A source process is required, while product may be null and counts as empty. With a
        // count of 0 the two ink lists may be null, as in the short form below.
        if (!fac || kind < 1 || kind > 3 || !src || count < 0 || (count > 0 && (!books || !inks)))
            return nullptr;
        ColTransf *t =
            fac->NewColTransf(kind, product ? product : "", src, dst, mode, black_mapping, TCMS_IntentFromUser(intent));
        if (!t)
            return nullptr;
        // The listed inks pass through the conversion unchanged.
        for (int32_t i = 0; i < count; ++i) {
            // An entry lacking either name is passed over; the rest of the list still counts.
            if (!books[i] || !inks[i])
                continue;
            t->AdvItemAdd(t->GetNumberOfAdvItems(), inks[i], books[i], 0, 0, nullptr, nullptr);
            // The item is looked up by name rather than taken from the position it was added at,
            // so the option is set on the right item even if the add put nothing new in the list.
            const int32_t index = t->AdvItemFind(inks[i], books[i]);
            if (index < 0)
                continue;
            // The options differ from item to item, so option number 6 is first turned into its
            // position within this item. An item that does not offer it keeps the option it was
            // added with.
            const int32_t position = t->AdvItemFindMethod(index, 6);
            if (position >= 0)
                t->AdvItemChange(index, inks[i], books[i], position, 0, nullptr, nullptr);
        }
        return t;
    });
}

ColTransf *TCMSLibrary::TCMS_ColtransfNewOfKind(Handle h, int32_t kind)
{
    return cms_api::with_library(std::move(h), static_cast<ColTransf *>(nullptr), [&](TLibrary &lib) -> ColTransf * {
        TColTransfFac *fac = lib.GetColTransfFac();
        // Only the kinds 1 to 3 are passed to the factory; the same range holds for the other
        // creating and opening forms.
        return fac && kind >= 1 && kind <= 3 ? fac->NewEmptyColTransf(kind) : nullptr;
    });
}

ColTransf *TCMSLibrary::TCMS_ColtransfOpen(Handle h, int32_t kind, const char *product, const char *link, int32_t mode)
{
    return cms_api::with_library(std::move(h), static_cast<ColTransf *>(nullptr), [&](TLibrary &lib) -> ColTransf * {
        TColTransfFac *fac = lib.GetColTransfFac();
        if (!fac || kind < 1 || kind > 3)
            return nullptr;
        return fac->OpenColTransf(kind, product ? product : "", link, mode);
    });
}

ColTransf *TCMSLibrary::TCMS_ColtransfOpenByName(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), static_cast<ColTransf *>(nullptr), [&](TLibrary &lib) -> ColTransf * {
        TColTransfFac *fac = lib.GetColTransfFac();
        if (!fac || !name || !*name)
            return nullptr;
        // The kind has to be known first, because an empty strategy is created for one kind and
        // then reads the file.
        const int32_t kind = fac->GetKind(name);
        if (kind < 1 || kind > 3)
            return nullptr;
        // A strategy of the stored kind read anew from its file, held by this caller alone.
        ColTransf *t = fac->NewEmptyColTransf(kind);
        if (!t)
            return nullptr;
        uint8_t warning = 0;
        // Opening can answer 0 and still leave a message. A message that is not a warning counts
        // as a failure, while a strategy with a mere warning is handed out and the caller can read
        // the text with TCMS_ColtransfGetLastError.
        if (t->Open(name) != 0 || (*t->GetMessage(&warning) && !warning)) {
            // The factory created the strategy, so it is given back there and not deleted.
            fac->ReleaseColTransf(t);
            return nullptr;
        }
        t->SetName(name);
        return t;
    });
}

ColTransf *TCMSLibrary::TCMS_ColtransfOpenByNameCached(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), static_cast<ColTransf *>(nullptr), [&](TLibrary &lib) -> ColTransf * {
        TColTransfFac *fac = lib.GetColTransfFac();
        // Takes the strategy from the factory by name instead of reading a separate one, so a
        // change made through this handle may be seen by other holders; TCMS_ColtransfOpenByName
        // gives a strategy of one's own.
        return fac && name ? fac->GetColTransf(name, false) : nullptr;
    });
}

ColTransf *TCMSLibrary::TCMS_ColtransfOpenAsKind(Handle h, const char *name, int32_t kind, const char *new_name,
                                                 const char *preset)
{
    return cms_api::with_library(std::move(h), static_cast<ColTransf *>(nullptr), [&](TLibrary &lib) -> ColTransf * {
        TColTransfFac *fac = lib.GetColTransfFac();
        if (!fac || !name || kind < 1 || kind > 3)
            return nullptr;
        // The strategy of that name is taken before the change and given back after it, so the
        // reference spans the whole of ChangeKind. When there is none, the change is still tried.
        ColTransf *listed = fac->GetColTransf(name, false);
        ColTransf *t = fac->ChangeKind(name, kind, new_name ? new_name : "", preset);
        if (listed)
            fac->ReleaseColTransf(listed);
        return t;
    });
}

int32_t TCMSLibrary::TCMS_ColtransfGetArchiveKind(Handle h, const char *path)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &) -> int32_t {
        if (!path || !*path)
            return -1;
        const int32_t kind = TColTransfFac::GetArchiveType(path);
        // Kinds outside 1 to 3 become -1, so the caller can hand a non-negative answer straight to
        // the opening forms.
        return kind >= 1 && kind <= 3 ? kind : -1;
    });
}

const char *TCMSLibrary::TCMS_ColtransfFind(Handle h, int32_t *state, const char *const *books, const char *const *inks,
                                            int32_t count, bool check_count, bool as_set, const char *src,
                                            const char *dst, const char *link, const char *product, int32_t max_version,
                                            int32_t kind, int32_t ink_set)
{
    return cms_api::with_library(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &lib) -> const char * {
        TColTransfFac *fac = lib.GetColTransfFac();
        if (!fac || !state || count < 0 || (count > 0 && (!books || !inks)))
            return nullptr;
        // A walk starts with a state of 0, and the state is then set to 1 so that further calls
        // continue it. The position is kept in the factory, so the caller should finish one search
        // before starting another.
        const bool restart = *state == 0;
        *state = 1;
        return fac->ScanColorStrategyName(restart, books, inks, count, check_count, as_set, 0, src, dst, link, product,
                                          max_version, kind, ink_set);
    });
}

std::shared_ptr<TCMS::ColTransfImportInfo> &TCMS_ColtransfGetImportInfo(std::shared_ptr<TCMS::ColTransfImportInfo> &out,
                                                                        TCMSLibraryHandle h, const char *path,
                                                                        int32_t kind)
{
    // Cleared before anything can fail: an empty path or a failed analysis leaves out null and not
    // holding the result of an earlier call.
    out.reset();
    cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int {
        if (path && *path)
            out = ColTransf::AnalyseArchive(&lib, path, kind);
        return 0;
    });
    return out;
}

ColTransf *TCMS_ColtransfNew(int32_t kind, const char *product, const char *src, const char *dst, int32_t mode,
                             int32_t black_mapping, int32_t intent, int32_t count, const char *const *books,
                             const char *const *inks)
{
    // The forms without a library handle work on the handle of the process and are otherwise the
    // same as the members of TCMSLibrary.
    return TCMSLibrary::TCMS_ColtransfNew(cms_api::process_handle(), kind, product, src, dst, mode, black_mapping,
                                          intent, count, books, inks);
}

ColTransf *TCMS_ColtransfNewOfKind(int32_t kind)
{
    return TCMSLibrary::TCMS_ColtransfNewOfKind(cms_api::process_handle(), kind);
}

ColTransf *TCMS_ColtransfOpen(int32_t kind, const char *product, const char *link, int32_t mode)
{
    return TCMSLibrary::TCMS_ColtransfOpen(cms_api::process_handle(), kind, product, link, mode);
}

ColTransf *TCMS_ColtransfNew(const char *product, const char *src, const char *dst, int32_t mode, int32_t black_mapping,
                             int32_t intent)
{
    // The short form makes a strategy of kind 1 with no inks listed to pass unchanged.
    return TCMS_ColtransfNew(1, product, src, dst, mode, black_mapping, intent, 0, nullptr, nullptr);
}

ColTransf *TCMS_ColtransfOpen(const char *product, const char *link, int32_t mode)
{
    return TCMS_ColtransfOpen(1, product, link, mode);
}

ColTransf *TCMS_ColtransfOpenByName(const char *name)
{
    return TCMSLibrary::TCMS_ColtransfOpenByName(cms_api::process_handle(), name);
}

ColTransf *TCMS_ColtransfOpenByNameCached(const char *name)
{
    return TCMSLibrary::TCMS_ColtransfOpenByNameCached(cms_api::process_handle(), name);
}

ColTransf *TCMS_ColtransfOpenAsKind(const char *name, int32_t kind, const char *new_name, const char *preset)
{
    return TCMSLibrary::TCMS_ColtransfOpenAsKind(cms_api::process_handle(), name, kind, new_name, preset);
}

int32_t TCMS_ColtransfGetArchiveKind(const char *path)
{
    return TCMSLibrary::TCMS_ColtransfGetArchiveKind(cms_api::process_handle(), path);
}

// ---------------------------------------------------------------- handles, files, archives

void TCMS_ColtransfRelease(ColTransf *t)
{
    // Gives back one reference, taken by a creating or opening form or by TCMS_ColtransfAddRef. A
    // null strategy is ignored.
    cms_api::guard(0, [&] {
        TColTransfFac *fac = factory_of(t);
        if (!fac)
            return 0;
        fac->ReleaseColTransf(t);
        return 0;
    });
}

ColTransf *TCMS_ColtransfAddRef(ColTransf *t)
{
    return cms_api::guard(static_cast<ColTransf *>(nullptr), [&]() -> ColTransf * {
        TColTransfFac *fac = factory_of(t);
        // Each added reference needs its own TCMS_ColtransfRelease.
        return fac ? fac->AddReference(t) : nullptr;
    });
}

const char *TCMS_ColtransfGetName(ColTransf *t) { return t ? t->GetName() : nullptr; }

int32_t TCMS_ColtransfSave(ColTransf *t, const char *name, int32_t flag)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TColTransfFac *fac = factory_of(t);
        return fac ? fac->SaveColTransf(t, name, flag) : -1;
    });
}

int32_t TCMS_ColtransfLoadFile(ColTransf *t, const char *path)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !path)
            return -1;
        bool ok = false;
        // The file is read in full before the strategy is touched, so a file that can't be read
        // leaves the settings as they were.
        const std::string text = ColTransf::ReadTextFile(path, &ok);
        if (!ok)
            return -1;
        // Old settings are cleared and the defaults set before the text is loaded; without that,
        // settings the text does not mention would survive from the former strategy. If the text
        // is then refused, the former settings are already gone.
        t->ClearSettings();
        t->Reset();
        return t->LoadColTransf(text.c_str());
    });
}

int32_t TCMS_ColtransfExport(ColTransf *t, const char *path, TCMSColtransfProgress progress, int64_t user)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !path)
            return -1;
        return t->Export(path, true, user, progress);
    });
}

int32_t TCMS_ColtransfImport(ColTransf *t, const char *path, const char *link, TCMSColtransfProgress progress,
                             int64_t user)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !path)
            return -1;
        const int32_t r = t->Import(path, user, progress);
        // A link given by the caller replaces the one from the archive, but only after a
        // successful import. An empty name keeps the imported link.
        if (r == 0 && link && *link)
            t->SetCMYKProcLink(0, nullptr, link);
        return r;
    });
}

int32_t TCMS_ColtransfGetText(ColTransf *t, char **text)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // Set to null before the checks, so that a failed call leaves nothing the caller might try
        // to free.
        if (text)
            *text = nullptr;
        if (!t || !text)
            return -1;
        return t->GetFileText(text);
    });
}

// Frees the text of TCMS_ColtransfGetText, which is an array; null is allowed.
void TCMS_ColtransfFreeText(char *text) { delete[] text; }

int32_t TCMS_ColtransfReset(ColTransf *t, const char *name)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // The defaults may be read under the given name; the strategy keeps its own.
        const std::string own = t->GetName();
        // The own name was copied beforehand because SetName replaces the text GetName points to.
        // The order matters: the given name must be in place while Reset runs, and the own name
        // comes back last.
        t->ClearSettings();
        t->SetName(name ? name : "");
        t->Reset();
        t->SetName(own.c_str());
        return 0;
    });
}

int32_t TCMS_ColtransfGetLastError(ColTransf *t, const char **text, uint8_t *is_warning)
{
    // Without a strategy the text is a constant and the flag says error, not warning. With one,
    // the result is 0 even if a message is present, so the caller has to look at the text.
    if (!t) {
        clear_out(text, kInvalidStrategy);
        clear_out<uint8_t>(is_warning, 0);
        return -1;
    }
    uint8_t w = 0;
    const char *m = t->GetMessage(&w);
    clear_out(text, m);
    clear_out(is_warning, w);
    return 0;
}

// ---------------------------------------------------------------- processes and settings

int32_t TCMS_ColtransfGetProcNames(ColTransf *t, const char **src, const char **dst, int32_t defaults)
{
    clear_out<const char *>(src, nullptr);
    clear_out<const char *>(dst, nullptr);
    // The outputs were cleared before this point, so a call that fails leaves null names.
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        const char *s = nullptr, *d = nullptr;
        proc_names(t, &s, &d);
        // The source is settled first because the destination falls back to it. If neither name is
        // known, both become the default source; without the defaults flag the names may be null
        // or empty.
        if (defaults) {
            if (!s || !*s)
                s = kDefaultSource;
            if (!d || !*d)
                d = s;
        }
        clear_out(src, s);
        clear_out(dst, d);
        return 0;
    });
}

int32_t TCMS_ColtransfGetInfo(ColTransf *t, const char **src, const char **dst, const char **illuminant,
                              int32_t *intent, int32_t *black_mapping, int32_t *gamut_mapping,
                              int32_t *special_gamut_mapping)
{
    // The outputs are preset with neutral values, the intent with 3, so a caller who ignores the
    // result still reads defined values.
    clear_out<const char *>(illuminant, nullptr);
    clear_out(intent, 3);
    clear_out(black_mapping, 0);
    clear_out(gamut_mapping, 0);
    clear_out(special_gamut_mapping, 0);
    // Names are asked with defaults, so on success neither is null or empty. This call also
    // refuses a null strategy, which the lines below rely on.
    if (TCMS_ColtransfGetProcNames(t, src, dst, 1) != 0)
        return -1;
    clear_out(illuminant, t->GetIlluminant());
    clear_out(intent, t->renderingIntent);
    clear_out(black_mapping, t->blackMapping);
    clear_out(gamut_mapping, t->gamutMapping);
    clear_out(special_gamut_mapping, t->gamutMappingSpecialInks);
    return 0;
}

int32_t TCMS_ColtransfGetCMYKProcLink(ColTransf *t, const char **link, const char **product)
{
    clear_out<const char *>(link, nullptr);
    clear_out<const char *>(product, nullptr);
    // A null strategy answers 1, the same value as policy 1, so the result alone does not tell the
    // two apart; the names stay null in that case.
    if (!t)
        return 1;
    clear_out(link, t->cmykLinkName.c_str());
    clear_out(product, t->cmykProductName.c_str());
    return t->cmykLinkPolicy;
}

int32_t TCMS_ColtransfSetCMYKProcLink(ColTransf *t, int32_t policy, const char *product, const char *link)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetCMYKProcLink(policy, product, link) : -1; });
}

void TCMS_ColtransfSetCMYKLinkName(ColTransf *t, int32_t, const char *link)
{
    if (!t)
        return;
    const char *product = nullptr;
    TCMS_ColtransfGetCMYKProcLink(t, nullptr, &product);
    // The product text is the strategy's own: a copy outlives the change.
    const std::string kept = product ? product : "";
    // Policy 0 goes with a named link, as in TCMS_ColtransfImport. The number the caller passes is
    // not used.
    TCMS_ColtransfSetCMYKProcLink(t, 0, kept.c_str(), link);
}

int32_t TCMS_ColtransfGetCMYKLinkMode(ColTransf *t, const char **link, const char **product)
{
    // Policy 0 becomes mode 1 and any other policy mode 2. A null strategy reads as policy 1 and
    // so gives 2.
    return TCMS_ColtransfGetCMYKProcLink(t, link, product) != 0 ? 2 : 1;
}

const char *TCMS_ColtransfGetIlluminant(ColTransf *t) { return t ? t->GetIlluminant() : nullptr; }

int32_t TCMS_ColtransfSetIlluminant(ColTransf *t, const char *name)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetIlluminant(name) : -1; });
}

int32_t TCMS_ColtransfSetProcs(ColTransf *t, const char *src, const char *dst, int32_t load,
                               TCMSColtransfProgress progress, int32_t *result)
{
    clear_out(result, 0);
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // The items are recalculated when the destination's ink set changes.
        const int32_t r = t->SetProcesses(src, dst, 0, progress ? adv_item_progress : nullptr,
                                          static_cast<int64_t>(reinterpret_cast<intptr_t>(progress)));
        // Loading is tried only after the names were accepted. Its outcome goes to result and not
        // into the return value, so a caller who asks for loading has to look at both.
        if (r == 0 && load)
            clear_out(result, t->LoadProcs());
        return r;
    });
}

int32_t TCMS_ColtransfSetIntent(ColTransf *t, int32_t intent)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // Refused without a report: only the creating form reports an illegal intent.
        if (intent == -1)
            return -1;
        // The same translation as in the creating form, so the user codes 0 and 1 are stored as 3
        // and 5.
        return t->SetRenderingIntent(TCMS_IntentFromUser(intent));
    });
}

int32_t TCMS_ColtransfSetBlackMapping(ColTransf *t, int32_t value)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetBlackMapping(value) : -1; });
}

int32_t TCMS_ColtransfSetGamutMapping(ColTransf *t, int32_t value)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetGamutMapping(value) : -1; });
}

int32_t TCMS_ColtransfSetSpecialGamutMapping(ColTransf *t, int32_t value)
{
    return t ? t->SetGamutMappingSpecialInks(value) : -1;
}

int32_t TCMS_ColtransfGetBlackPointCompensation(ColTransf *t) { return t ? t->blackPointCompensation : 0; }

int32_t TCMS_ColtransfSetBlackPointCompensation(ColTransf *t, int32_t on)
{
    // Any value other than 0 is stored as 1.
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetBlackPointCompensation(on ? 1 : 0) : -1; });
}

int32_t TCMS_ColtransfGetCMYKPolicies(ColTransf *t, int32_t *policy, int32_t *special_policy, double *special_tolerance)
{
    clear_out(policy, 0);
    clear_out(special_policy, 0);
    clear_out(special_tolerance, 0.0);
    if (!t)
        return -1;
    // The strategy fills the two special-ink values itself; they were preset above for the case of
    // a null strategy.
    clear_out(policy, t->cmykPolicy);
    t->GetSpecialInksPolicy(special_policy, special_tolerance);
    return 0;
}

int32_t TCMS_ColtransfSetCMYKPolicies(ColTransf *t, int32_t policy, int32_t special_policy, double special_tolerance)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // Two settings are made in turn. The result is that of the second, and the CMYK policy
        // stays changed even if the special-ink policy is refused.
        t->SetCMYKPolicy(policy);
        return t->SetSpecialInksPolicy(special_policy, special_tolerance);
    });
}

int32_t TCMS_ColtransfGetMatchInksOrSolids(ColTransf *t) { return t ? t->matchInksOrSolids : 0; }

int32_t TCMS_ColtransfSetMatchInksOrSolids(ColTransf *t, int32_t value)
{
    return t ? t->SetMatchInksOrSolids(value) : -1;
}

int32_t TCMS_ColtransfGetOverprintModel(ColTransf *t) { return t ? t->overprintModel : 0; }

int32_t TCMS_ColtransfSetOverprintModel(ColTransf *t, int32_t value) { return t ? t->SetOverprintModel(value) : -1; }

int32_t TCMS_ColtransfGetUseOptimizedDgcs(ColTransf *t) { return t ? t->GetUseOptimizedDGCs() : 0; }

int32_t TCMS_ColtransfSetUseOptimizedDgcs(ColTransf *t, int32_t on)
{
    return t ? t->SetUseOptimizedDGCs(on ? 1 : 0) : -1;
}

int32_t TCMS_ColtransfGetConvertOpaqueInks(ColTransf *t) { return t ? t->convertOpaqueInks : 0; }

int32_t TCMS_ColtransfSetConvertOpaqueInks(ColTransf *t, int32_t on)
{
    if (!t)
        return -1;
    // Stored as given, without turning it into 0 or 1; the getter returns the same number.
    t->convertOpaqueInks = on;
    return 0;
}

int32_t TCMS_ColtransfGetConvertUnregisteredInks(ColTransf *t) { return t ? t->convertUnregisteredInks : 0; }

int32_t TCMS_ColtransfSetConvertUnregisteredInks(ColTransf *t, int32_t on)
{
    if (!t)
        return -1;
    t->convertUnregisteredInks = on;
    return 0;
}

int32_t TCMS_ColtransfGetMaxCoverage(ColTransf *t) { return t ? t->GetMaximumCoverage() : 0; }

int32_t TCMS_ColtransfSetMaxCoverage(ColTransf *t, int32_t value)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetMaximumCoverage(value) : -1; });
}

const char *TCMS_ColtransfGetDevLinkRefinement(ColTransf *t) { return t ? t->GetDevLinkRefinementFile() : nullptr; }

int32_t TCMS_ColtransfSetDevLinkRefinement(ColTransf *t, const char *name)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // A name over the limit is treated like a null name and not cut, as a shortened name would
        // point to another refinement.
        if (!name || std::strlen(name) > kColtransfMaxRefinementName)
            return t->SetDevLinkRefinementFile(nullptr);
        return t->SetDevLinkRefinementFile(name);
    });
}

int32_t TCMS_ColtransfGetDevLinkRefinementSpot(ColTransf *t) { return t ? t->devLinkRefinementSpotColors : 0; }

int32_t TCMS_ColtransfSetDevLinkRefinementSpot(ColTransf *t, int32_t on)
{
    if (!t)
        return -1;
    t->devLinkRefinementSpotColors = on ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------- black generation

const TProcLinkGCRPar *TCMS_ColtransfGetProcessGcr(ColTransf *t) { return t ? t->processGcr.get() : nullptr; }

const char *TCMS_ColtransfGetProcessGcrName(ColTransf *t)
{
    // The preset is optional, so an existing strategy can still answer null here. The text belongs
    // to the preset and ends with it.
    return t && t->processGcr ? t->processGcr->GetName() : nullptr;
}

int32_t TCMS_ColtransfSetProcessGcr(ColTransf *t, const TProcLinkGCRPar *preset)
{
    // Takes a preset object, while TCMS_ColtransfLoadProcessGcr takes the name of one; the
    // special-ink pair further down is split in the same way.
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetProcessGCR(preset) : -1; });
}

int32_t TCMS_ColtransfLoadProcessGcr(ColTransf *t, const char *preset)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetProcessGCRPreset(preset) : -1; });
}

int32_t TCMS_ColtransfGetProcessUseB2A(ColTransf *t) { return t ? t->processUseB2A : 0; }

int32_t TCMS_ColtransfSetProcessUseB2A(ColTransf *t, int32_t on)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        t->SetProcessUseB2A(on ? 1 : 0);
        return 0;
    });
}

const TProcLinkGCRPar *TCMS_ColtransfGetSpecialGcr(ColTransf *t) { return t ? t->specialGcr.get() : nullptr; }

const char *TCMS_ColtransfGetSpecialGcrName(ColTransf *t)
{
    return t && t->specialGcr ? t->specialGcr->GetName() : nullptr;
}

int32_t TCMS_ColtransfSetSpecialGcr(ColTransf *t, const TProcLinkGCRPar *preset)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetSpecialGCR(preset) : -1; });
}

int32_t TCMS_ColtransfLoadSpecialGcr(ColTransf *t, const char *preset)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetSpecialGCRPreset(preset) : -1; });
}

int32_t TCMS_ColtransfGetSpecialUseB2A(ColTransf *t) { return t ? t->specialUseB2A : 0; }

int32_t TCMS_ColtransfSetSpecialUseB2A(ColTransf *t, int32_t on)
{
    if (!t)
        return -1;
    t->SetSpecialUseB2A(on ? 1 : 0);
    return 0;
}

int32_t TCMS_ColtransfGetSpecialBlackGen(ColTransf *t) { return t ? t->specialBlackGen : 0; }

int32_t TCMS_ColtransfSetSpecialBlackGen(ColTransf *t, int32_t value)
{
    if (!t)
        return -1;
    t->SetSpecialBlackGen(value);
    return 0;
}

// ---------------------------------------------------------------- stabilisation, cleaning, curves

int32_t TCMS_ColtransfGetUseStabilize(ColTransf *t) { return t ? t->GetUseStabilizeColorBuilds() : 0; }

int32_t TCMS_ColtransfSetUseStabilize(ColTransf *t, int32_t on) { return t ? t->SetUseStabilizeColorBuilds(on) : -1; }

const TStabilizePar *TCMS_ColtransfGetStabilizePar(ColTransf *t) { return t ? t->GetStabilizePar() : nullptr; }

int32_t TCMS_ColtransfSetStabilizePar(ColTransf *t, const TStabilizePar *par)
{
    // A null parameter set is refused here, unlike the clean-colour settings below, where null is
    // passed on to the strategy.
    return cms_api::guard(-1, [&]() -> int32_t { return t && par ? t->SetStabilizePar(par) : -1; });
}

int32_t TCMS_ColtransfHasCleanColors(ColTransf *t) { return t ? t->UsesCleanColors() : 0; }

const CleanColorsSettings *TCMS_ColtransfGetCleanColors(ColTransf *t) { return t ? t->cleanColors.get() : nullptr; }

int32_t TCMS_ColtransfSetCleanColors(ColTransf *t, const CleanColorsSettings *settings)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetCleanColors(settings) : -1; });
}

const char *TCMS_ColtransfGetGeneralDgc(ColTransf *t) { return t ? t->GetGeneralDGC() : nullptr; }

int32_t TCMS_ColtransfSetGeneralDgc(ColTransf *t, const char *curve)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetGeneralDGC(curve) : -1; });
}

// ---------------------------------------------------------------- processes and inks

int32_t TCMS_ColtransfGetNrOfDstInks(ColTransf *t)
{
    return cms_api::guard(0, [&]() -> int32_t {
        if (!t)
            return 0;
        // The destination process is loaded on demand, so this query can change the state of the
        // strategy and take time. It is tested again afterwards because the loading can fail; the
        // answer is 0 then.
        if (!t->dstProc)
            t->LoadProcs();
        return t->dstProc ? t->dstProc->GetNrOfInks() : 0;
    });
}

int32_t TCMS_ColtransfGetNrOfOutputInks(ColTransf *t)
{
    // A negative count, the strategy's way to say it has none, is turned into 0, so callers can
    // size arrays from the answer.
    return cms_api::guard(0, [&]() -> int32_t { return t ? std::max(t->GetNumberOfOutputInks(), 0) : 0; });
}

int32_t TCMS_ColtransfGetDstInkNames(ColTransf *t, std::vector<std::string> *books, std::vector<std::string> *inks)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (books)
            books->clear();
        if (inks)
            inks->clear();
        if (!t || !books || !inks)
            return -1;
        // Loads the processes on demand as TCMS_ColtransfGetNrOfDstInks does, but here a missing
        // destination is a failure: an empty list with result 0 would mean a process without inks.
        if (!t->dstProc)
            t->LoadProcs();
        if (!t->dstProc)
            return -1;
        for (int32_t i = 0; i < t->dstProc->GetNrOfInks(); ++i) {
            // A missing name becomes an empty text, so both lists stay equally long and entry i
            // belongs to ink i of the process.
            const char *b = t->dstProc->GetInkBook(i), *n = t->dstProc->GetInkName(i);
            books->push_back(b ? b : "");
            inks->push_back(n ? n : "");
        }
        return 0;
    });
}

int32_t TCMS_ColtransfGetOutputInkNames(ColTransf *t, std::vector<std::string> *books, std::vector<std::string> *inks)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (books)
            books->clear();
        if (inks)
            inks->clear();
        // Both lists are required. One given alone has been emptied by now, so it holds no old
        // names after the refusal.
        if (!t || !books || !inks)
            return -1;
        return t->GetNamesOfOutputInk(books, inks);
    });
}

int32_t TCMS_ColtransfGetInkOutput(ColTransf *t, const TInk *ink, std::vector<uint8_t> *out, const char *)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (out)
            out->clear();
        if (!t || !ink || !out)
            return -1;
        // The ink is converted by its names, not through the object: the group name is the book.
        if (t->ConvertInk(ink->GetGroupName(), ink->GetName(), out) != 0)
            return -1;
        // The conversion gives its processes back when it ends: the count is asked again.
        const int32_t count = TCMS_ColtransfGetNrOfDstInks(t);
        return count > 0 ? count : -1;
    });
}

std::set<TCMS::ColTransfFeature> TCMS_ColtransfGetFeatureSet(ColTransf *t)
{
    using F = TCMS::ColTransfFeature;
    using Set = std::set<F>;
    return cms_api::guard(Set(), [&]() -> Set {
        Set out;
        if (!t)
            return out;
        // A setting counts as a feature when it differs from its plain value, so a strategy with
        // nothing set beyond those gives an empty set.
        auto add = [&](bool has, F f) {
            if (has)
                out.insert(f);
        };
        // Compared without regard to case, so another spelling of the default illuminant does not
        // count as a change.
        add(reuse_strcmp_nocase(t->illuminant.c_str(), "CIE Illuminant D50") != 0, F::Illuminant);
        add(t->overruleSubstrateInk && !t->overruleSubstrateInk->ink.ink.empty(), F::SubstrateColor);
        add(!t->inkModifications.empty(), F::InkModifications);
        add(t->renderingIntent != 3, F::RenderingIntent);
        // Two settings share one feature: a black mapping other than 0, or a black generation
        // preset that is not empty.
        add(t->blackMapping != 0 || (t->processGcr && !t->processGcr->IsEmpty()), F::BlackGeneration);
        // The plain value here is on, as for special inks below, so the feature is present when
        // the setting is off.
        add(!t->processUseB2A, F::ProcessUseB2A);
        add(t->gamutMapping != 0, F::GamutMapping);
        // Plain values are not all 0: the policy counts as untouched at 2, the link policy below
        // at 1 and the rendering intent above at 3.
        add(t->cmykPolicy != 2, F::CMYKPolicy);
        add(t->cmykLinkPolicy != 1, F::CMYKLinkPolicy);
        add(!t->devLinkRefinementFile.empty(), F::DevLinkRefinement);
        add(t->devLinkRefinementSpotColors != 0, F::DevLinkRefinementSpotColors);
        add(t->matchInksOrSolids != 0, F::MatchInksOrSolids);
        add(t->gamutMappingSpecialInks != 0, F::GamutMappingSpecialInks);
        add(t->specialGcr && !t->specialGcr->IsEmpty(), F::SpecialBlackGeneration);
        add(!t->specialUseB2A, F::SpecialUseB2A);
        add(t->maximumCoverage != 0, F::MaximumCoverage);
        add(t->useOptimizedDgcs != 0, F::OptimizedDgcs);
        add(!t->tuningCurves.empty(), F::TuningCurves);
        add(!t->inkMappings.empty() || !t->inkBookMappings.empty(), F::InkMappings);
        return out;
    });
}

std::set<TInkKey> TCMS_ColtransfGetInkKeys(ColTransf *t)
{
    using Set = std::set<TInkKey>;
    return cms_api::guard(Set(), [&]() -> Set {
        Set out;
        if (!t)
            return out;
        // The set keeps one key per ink, however often the strategy refers to it. TInkKey takes
        // the book first, while InkId is built with the ink first.
        for (const InkId &id : t->GetReferencedInks(true))
            out.insert(TInkKey(id.book, id.ink));
        return out;
    });
}

std::shared_ptr<std::set<TCMS::ColTransfFeature>> &
TCMS_ColtransfGetKindChangeFeatures(std::shared_ptr<std::set<TCMS::ColTransfFeature>> &out, ColTransf *t, int32_t kind)
{
    // The result is a set in any case; it stays empty when the strategy is null, has no library or
    // the changer reports nothing, so callers need no test for null.
    out = std::make_shared<std::set<TCMS::ColTransfFeature>>();
    cms_api::guard(0, [&] {
        TLibraryRef lib = t ? t->GetLibrary() : nullptr;
        if (!lib)
            return 0;
        // The changer is built only to ask what the new kind would lose. It gets no preset and an
        // empty name, and no strategy is handed out.
        TColTransfTypeChanger changer(lib.get(), t, kind, nullptr, "");
        if (auto lost = changer.GetLostFeatures())
            out = lost;
        return 0;
    });
    return out;
}

int32_t TCMS_ColtransfGetSubstrateColor(ColTransf *t, std::string *book, std::string *ink)
{
    if (book)
        book->clear();
    if (ink)
        ink->clear();
    if (!t)
        return -1;
    return cms_api::guard(-1, [&]() -> int32_t {
        // The names are fetched into local texts because either output may be null.
        std::string b, i;
        t->GetOverruleSubstrateColor(&b, &i);
        if (book)
            *book = b;
        if (ink)
            *ink = i;
        return 0;
    });
}

int32_t TCMS_ColtransfSetSubstrateColor(ColTransf *t, const char *book, const char *ink)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->SetOverruleSubstrateColor(book, ink) : -1; });
}

std::vector<std::string> TCMS_ColtransfGetRequiredProducts(ColTransf *t)
{
    using List = std::vector<std::string>;
    return cms_api::guard(List(), [&]() -> List { return t ? t->GetRequiredLinkProducts() : List(); });
}

std::vector<std::pair<std::string, std::string>> TCMS_ColtransfFindCMYKLinks(ColTransf *t)
{
    using List = std::vector<std::pair<std::string, std::string>>;
    return cms_api::guard(List(), [&]() -> List { return t ? t->GetAvailableCMYKLinks() : List(); });
}

int32_t TCMS_ColtransfConvertsCMYK(ColTransf *t)
{
    // A null strategy answers 0, the same as one that needs no link.
    return cms_api::guard(0, [&]() -> int32_t { return t && t->NeedsCMYKProcLink() ? 1 : 0; });
}

int32_t TCMS_ColtransfUsesCurves(ColTransf *t)
{
    if (!t)
        return 0;
    // Three sources count: dot-gain simulation, tuning curves and curves the conversion itself
    // uses. One of them is enough.
    return t->HasDotGainSimulation() || t->GetNumberOfTuningCurves() > 0 || t->ConversionUsesCurves() ? 1 : 0;
}

int32_t TCMS_ColtransfLoadInks(ColTransf *t, TInk *const *inks, int32_t count)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || count < 0 || (count > 0 && !inks))
            return -1;
        // The whole list is checked before any of it is used, so a null entry refuses the call
        // without inks being half prepared.
        for (int32_t i = 0; i < count; ++i)
            if (!inks[i])
                return -1;
        return t->PrepareOutputInks(inks, count);
    });
}

int32_t TCMS_ColtransfNeedsConversion(ColTransf *t, const uint8_t *flags)
{
    if (!t)
        return 0; // the caller must pass a strategy; refused without harm
    return cms_api::guard(0, [&]() -> int32_t {
        std::vector<int32_t> wide;
        // The flags hold one byte per input ink and the strategy expects 32-bit values, so they
        // are widened. Their number is known only after TCMS_ColtransfInitConvert; before that the
        // flags are ignored and null is passed, the same as for a caller who gives none.
        if (flags && t->convertInitialised)
            wide.assign(flags, flags + std::max(t->inputInkCount, 0));
        return t->AnyInkNeedsConversion(wide.empty() ? nullptr : wide.data());
    });
}

// The profile name is the ink switch mask the inks are tested against; empty or null takes the
// strategy's own.
int32_t TCMS_ColtransfClassifyInks(ColTransf *t, TInk *const *inks, int32_t count, const char *profile)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // Intent 5 answers 2 straight away, without looking at the inks or the mask.
        if (t->renderingIntent == 5)
            return 2;
        return t->InksNeedConversion(inks, count, profile);
    });
}

int32_t TCMS_ColtransfInkIsProcessInk(ColTransf *t, const char *book, const char *ink)
{
    // InkIsProcessInk answers a position, where 0 is the first ink; the comparison turns it into 1
    // or 0. Missing names answer 0.
    return cms_api::guard(0, [&]() -> int32_t { return t && book && ink && t->InkIsProcessInk(book, ink) >= 0; });
}

// ---------------------------------------------------------------- conversion

int32_t TCMS_ColtransfInitConvert(ColTransf *t, TInk *const *inks, const double *opacities, int32_t count,
                                  int32_t in_step, int32_t in_zero, int32_t in_full, int32_t out_step, int32_t out_zero,
                                  int32_t out_full, int32_t interleaved, int32_t samples,
                                  TCMSColtransfConvertProgress progress, const char *mask, const char *refinement,
                                  int64_t user, int32_t value, int32_t load_only)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // An empty name or "None" asks for no refinement.
        const char *r =
            refinement && *refinement && reuse_strcmp_nocase(refinement, "None") != 0 ? refinement : nullptr;
        // Steps are the distance in bytes from one sample to the next, and zero and full are the
        // byte values for no ink and full ink. A successful start has to be ended with
        // TCMS_ColtransfEndConvert.
        return t->InitConvert(inks, opacities, count, in_step, in_zero, in_full, out_step, out_zero, out_full,
                              interleaved, samples, value, mask, r, user, progress, load_only) == 0
                   ? 0
                   : -1;
    });
}

int32_t TCMS_ColtransfConvert(ColTransf *t, const uint8_t *const *in, uint8_t *const *out, int32_t count)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !in || !out)
            return -1;
        // One pointer per input ink and one per output ink is needed; the steps and value ranges
        // are those given at the start of the conversion.
        return t->Convert(in, out, count) == 0 ? 0 : -1;
    });
}

int32_t TCMS_ColtransfConvertInterleaved(ColTransf *t, const uint8_t *in, uint8_t *out, int32_t count)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // The start must have succeeded, because the numbers of planes below are taken from what
        // it stored.
        if (!t || !in || !out || !t->convertInitialised)
            return -1;
        // Each ink becomes a plane that starts at its own byte of the first sample. With four
        // inks, plane 2 starts at in + 2 and goes on at in + 6, so the conversion must have been
        // started with steps equal to the ink counts, as TCMS_ColtransfConvertCgats does.
        std::vector<const uint8_t *> planes_in(size_t(std::max(t->inputInkCount, 0)));
        std::vector<uint8_t *> planes_out(size_t(std::max(t->outputCount, 0)));
        for (size_t k = 0; k < planes_in.size(); ++k)
            planes_in[k] = in + k;
        for (size_t k = 0; k < planes_out.size(); ++k)
            planes_out[k] = out + k;
        // A failed conversion is reported, not answered as a success.
        return t->Convert(planes_in.data(), planes_out.data(), count) == 0 ? 0 : -1;
    });
}

int32_t TCMS_ColtransfEndConvert(ColTransf *t, int32_t hold)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->EndConvert(hold != 0) : -1; });
}

int32_t TCMS_ColtransfConvertInk(ColTransf *t, const TInk *ink, uint8_t *out, int32_t size, int32_t *stabilized)
{
    clear_out(stabilized, 0);
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !ink || !out || size <= 0)
            return -1;
        std::vector<uint8_t> values;
        // Converted into a local list first, since the number of output values is known only
        // afterwards; a buffer that is too small is refused and left untouched.
        if (t->ConvertInk(ink->GetGroupName(), ink->GetName(), &values) != 0 || values.size() > size_t(size))
            return -1;
        std::copy(values.begin(), values.end(), out);
        // The flag comes from the ink's advanced item, so it is looked up after the conversion. An
        // ink without an item keeps the 0 set at the start.
        const int32_t item = t->AdvItemFind(ink->GetName(), ink->GetGroupName());
        if (item >= 0)
            clear_out(stabilized, t->advItems[size_t(item)]->IsStabilizedColorBuild() ? 1 : 0);
        return 0;
    });
}

int32_t TCMS_ColtransfSimulateInk(ColTransf *t, const TInk *ink, double *lab)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !ink || !lab)
            return -1;
        TColTransfInkSimulator *simulator = t->GetInkSimulator();
        // Without a simulator lab is not written, in contrast to the case of a failed one below.
        if (!simulator)
            return -1;
        // A simulator that found no source process answers zeros from then on.
        if (simulator->failed) {
            lab[0] = lab[1] = lab[2] = 0;
            return -1;
        }
        return simulator->Simulate(ink, lab);
    });
}

TInk *TCMS_ColtransfApplyInkModification(ColTransf *t, TInk *ink)
{
    // The same pointer comes back when no modification applies. A different pointer is a new ink
    // the caller owns besides the old one, which is how TCMS_ColtransfConvertCgats treats it.
    return cms_api::guard(ink, [&]() -> TInk * { return t && ink ? t->ApplyInkModification(ink) : ink; });
}

int32_t TCMS_ColtransfMapInk(ColTransf *t, const char *book, const char *ink, char *out_book, char *out_ink,
                             int32_t size)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        const std::string b = book ? book : "", i = ink ? ink : "";
        // Without a strategy there is no mapping, so the names are passed through for a caller who
        // just goes on with them, while the result still says -1.
        if (!t) {
            copy_out(b, out_book, size);
            copy_out(i, out_ink, size);
            return -1;
        }
        std::string mb, mi;
        // With a strategy, a missing name or a failed mapping empties both outputs, so that no
        // half-mapped pair remains.
        if (!book || !ink || t->MapInk(b, i, &mb, &mi) != 0) {
            copy_out("", out_book, size);
            copy_out("", out_ink, size);
            return -1;
        }
        // Both copies are made before the results are joined. A name too long for size leaves its
        // own buffer empty, and the call fails.
        const int32_t r1 = copy_out(mb, out_book, size), r2 = copy_out(mi, out_ink, size);
        return r1 == 0 && r2 == 0 ? 0 : -1;
    });
}

// ---------------------------------------------------------------- multichannel and extra inks

std::vector<TCMSMultiChannelInk> TCMS_ColtransfGetMultiChannelInks(ColTransf *t)
{
    using List = std::vector<TCMSMultiChannelInk>;
    return cms_api::guard(List(), [&]() -> List {
        List out;
        std::vector<std::string> books, inks;
        // The names come as two lists joined by position, so lists of unequal length can't be
        // paired and give an empty answer.
        if (!t || t->GetNamesOfOutputInk(&books, &inks) != 0 || books.size() != inks.size())
            return out;
        for (size_t i = 0; i < books.size(); ++i) {
            TCMSMultiChannelInk e;
            e.book = books[i];
            e.ink = inks[i];
            // InkId takes the ink before the book, the reverse of the order in most calls of this
            // interface.
            const InkId id(e.ink, e.book);
            // An ink the strategy has switched off is marked with 0; the others keep the entry's
            // initial value. TCMS_ColtransfSetMultiChannelInks reads the same mark, so a list can
            // be fetched, edited and set again.
            for (const InkId &off : t->GetSwitchedOffInks())
                if (off.Same(id))
                    e.value = 0;
            out.push_back(e);
        }
        return out;
    });
}

int32_t TCMS_ColtransfSetMultiChannelInks(ColTransf *t, const std::vector<TCMSMultiChannelInk> &inks, int32_t value,
                                          int32_t mode, TCMSColtransfProgress progress)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // The list has to cover the output inks one for one. A list of another length was made for
        // another ink set and is refused before anything changes.
        if (!t || int32_t(inks.size()) != t->GetNumberOfOutputInks())
            return -1;
        std::vector<InkId> off;
        for (const TCMSMultiChannelInk &e : inks)
            if (e.value == 0)
                off.emplace_back(e.ink, e.book);
        // Only the switched-off inks are passed on; the inks left out count as on, so this
        // replaces the former choice. The caller's progress function travels as the user value of
        // adv_item_progress.
        return t->SetSwitchedOffInks(off, value, mode, progress ? adv_item_progress : nullptr,
                                     static_cast<int64_t>(reinterpret_cast<intptr_t>(progress)));
    });
}

int32_t TCMS_ColtransfUpdateMultiChannelInks(ColTransf *t, int32_t value, TCMSColtransfProgress progress)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // A copy, because the list is the strategy's own and SetSwitchedOffInks is about to
        // replace it. The choice of inks stays the same.
        const std::vector<InkId> copy = t->GetSwitchedOffInks();
        return t->SetSwitchedOffInks(copy, value, 0, progress ? adv_item_progress : nullptr,
                                     static_cast<int64_t>(reinterpret_cast<intptr_t>(progress)));
    });
}

int32_t TCMS_ColtransfGetNrOfExtraOutputInks(ColTransf *t) { return t ? t->GetNumberOfExtraOutputInks() : 0; }

int32_t TCMS_ColtransfGetExtraOutputInk(ColTransf *t, int32_t number, std::string *book, std::string *ink)
{
    if (book)
        book->clear();
    if (ink)
        ink->clear();
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !book || !ink || t->GetExtraOutputInk(number, book, ink) != 0)
            return -1;
        TLibraryRef lib = t->GetLibrary();
        TIdb *idb = lib ? dynamic_cast<TIdb *>(lib->GetIdb()) : nullptr;
        // The lookup only tests that the ink exists, and the unique_ptr frees the object it
        // returned.
        std::unique_ptr<TInk> found(idb ? idb->GetInk(book->c_str(), ink->c_str()) : nullptr);
        if (!found) {
            // The names stay in book and ink although the call fails, so the caller can tell which
            // ink is missing.
            reuse_errorf(kSource, __LINE__, "%s : Extra output ink number %d from strategy %s not found in database.",
                         "TCMS_ColtransfGetExtraOutputInk", int(number), t->GetName());
            return -1;
        }
        return 0;
    });
}

int32_t TCMS_ColtransfGetExtraOutputInkIndex(ColTransf *t, int32_t number)
{
    if (!t || number < 0 || number >= t->GetNumberOfExtraOutputInks())
        return -1;
    // The index says which of the custom values belongs to this extra ink; a negative one means
    // none, which TCMS_ColtransfGetExtraOutputInkFlag reports as 0.
    return t->extraOutputInks[size_t(number)]->customValuesIndex;
}

int32_t TCMS_ColtransfGetExtraOutputInkFlag(ColTransf *t, int32_t number)
{
    const int32_t index = TCMS_ColtransfGetExtraOutputInkIndex(t, number);
    return index >= 0 ? 1 : 0;
}

int32_t TCMS_ColtransfMapExtraOutputInks(ColTransf *t, int32_t *table, int32_t size)
{
    if (!t || !table || size < 0)
        return -1;
    // Inverts the index of the extra inks: table[index] becomes the ink's number, and -1 marks
    // positions no ink uses. Indices 2, -1 and 0 with a size of 3 give the table 2, -1, 0 and the
    // result 2.
    std::fill(table, table + size, -1);
    int32_t found = 0;
    for (int32_t e = 0; e < t->GetNumberOfExtraOutputInks(); ++e) {
        const int32_t index = t->extraOutputInks[size_t(e)]->customValuesIndex;
        if (index < 0)
            continue;
        // Counted before the size is tested, so inks beyond the end of the table are still part of
        // the result.
        ++found;
        if (index < size)
            table[index] = e;
    }
    return found;
}

// ---------------------------------------------------------------- curves

namespace {

int32_t add_curve(ColTransf *t, const char *ink, const char *book, const char *curve, bool tuning)
{
    if (!t || !ink || !book)
        return -1;
    // No curve is no failure: nothing is added and the call succeeds, so a caller can pass an
    // empty choice on.
    if (!curve || !*curve)
        return 0;
    // The strategy takes the book before the ink, while this function and its callers take the ink
    // first.
    const int32_t r = tuning ? t->AddTuningCurve(book, ink, curve) : t->AddInkBasedDGC(book, ink, curve);
    if (r != 0) {
        reuse_error(tuning ? "Cannot create Tuning Curve" : "Cannot create Ink Based DGC", kSource, __LINE__);
        return -1;
    }
    return 0;
}

int32_t get_curve(const std::vector<DgcEntry> *list, int32_t index, const char **ink, const char **book,
                  const char **curve)
{
    clear_out<const char *>(ink, nullptr);
    clear_out<const char *>(book, nullptr);
    clear_out<const char *>(curve, nullptr);
    // A null list stands for a null strategy, so the two getters share this check.
    if (!list || index < 0 || index >= int32_t(list->size()))
        return -1;
    const DgcEntry &d = (*list)[size_t(index)];
    // The texts belong to the entry, so they must be copied before the curves of the strategy are
    // changed or cleared.
    clear_out(ink, d.ink.ink.c_str());
    clear_out(book, d.ink.book.c_str());
    clear_out(curve, d.curve.c_str());
    return 0;
}

int32_t check_curves(const std::vector<std::string> &missing, int32_t *count, const char **message, const char *text)
{
    // The count is given twice, through the pointer and as the result. The message is an empty
    // text when nothing is missing, while null remains the sign of a call that could not check at
    // all.
    clear_out(count, int32_t(missing.size()));
    clear_out<const char *>(message, missing.empty() ? "" : text);
    return int32_t(missing.size());
}

} // namespace

int32_t TCMS_ColtransfAddDgc(ColTransf *t, const char *ink, const char *book, const char *curve)
{
    return cms_api::guard(-1, [&] { return add_curve(t, ink, book, curve, false); });
}

int32_t TCMS_ColtransfAddTuningCurve(ColTransf *t, const char *ink, const char *book, const char *curve)
{
    return cms_api::guard(-1, [&] { return add_curve(t, ink, book, curve, true); });
}

int32_t TCMS_ColtransfGetDgc(ColTransf *t, int32_t index, const char **ink, const char **book, const char **curve)
{
    // The address of the strategy's own list is passed, not a copy, because the returned texts
    // have to outlive this call.
    return get_curve(t ? &t->dgcs : nullptr, index, ink, book, curve);
}

int32_t TCMS_ColtransfGetTuningCurve(ColTransf *t, int32_t index, const char **ink, const char **book,
                                     const char **curve)
{
    return get_curve(t ? &t->tuningCurves : nullptr, index, ink, book, curve);
}

int32_t TCMS_ColtransfClearDgcs(ColTransf *t) { return t ? t->ClearDGCs() : -1; }

int32_t TCMS_ColtransfClearTuningCurves(ColTransf *t)
{
    if (!t)
        return -1;
    t->ClearTuningCurves();
    return 0;
}

int32_t TCMS_ColtransfGetNrOfDgcs(ColTransf *t) { return t ? t->GetNumberOfDGCs() : 0; }

int32_t TCMS_ColtransfGetNrOfTuningCurves(ColTransf *t) { return t ? t->GetNumberOfTuningCurves() : 0; }

int32_t TCMS_ColtransfCheckDgcs(ColTransf *t, int32_t *count, const char **message)
{
    clear_out(count, 0);
    clear_out<const char *>(message, nullptr);
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // A positive result is the number of curves that could not be loaded, and -1 is left for a
        // null strategy.
        return check_curves(t->GetMissingDGCFiles(), count, message,
                            "A Dot Gain Simulation Curve referenced by the strategy could not be loaded.");
    });
}

int32_t TCMS_ColtransfCheckTuningCurves(ColTransf *t, int32_t *count, const char **message)
{
    clear_out(count, 0);
    clear_out<const char *>(message, nullptr);
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        return check_curves(t->GetMissingTuningCurveFiles(), count, message,
                            "A Tuning Curve referenced by the strategy could not be loaded.");
    });
}

// ---------------------------------------------------------------- mappings and modifications

int32_t TCMS_ColtransfGetNrOfInkMappings(ColTransf *t) { return t ? int32_t(t->inkMappings.size()) : 0; }

int32_t TCMS_ColtransfGetInkMapping(ColTransf *t, int32_t index, const char **src_book, const char **src_ink,
                                    const char **dst_book, const char **dst_ink)
{
    for (const char **p : {src_book, src_ink, dst_book, dst_ink})
        clear_out<const char *>(p, nullptr);
    // The outputs have been set to null by now, so an index past the end leaves no texts of an
    // earlier entry; this also ends a loop that runs until the first -1.
    if (!t || index < 0 || index >= int32_t(t->inkMappings.size()))
        return -1;
    const InkMapping &m = t->inkMappings[size_t(index)];
    clear_out(src_book, m.src.book.c_str());
    clear_out(src_ink, m.src.ink.c_str());
    clear_out(dst_book, m.dst.book.c_str());
    clear_out(dst_ink, m.dst.ink.c_str());
    return 0;
}

int32_t TCMS_ColtransfAddInkMapping(ColTransf *t, const char *src_book, const char *src_ink, const char *dst_book,
                                    const char *dst_ink)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !src_book || !src_ink || !dst_book || !dst_ink)
            return -1;
        // Empty names are passed on; only null ones are refused, since the strategy takes texts.
        return t->AddInkMapping(src_book, src_ink, dst_book, dst_ink);
    });
}

int32_t TCMS_ColtransfRemoveInkMapping(ColTransf *t, int32_t index) { return t ? t->RemoveInkMapping(index) : -1; }

int32_t TCMS_ColtransfClearInkMappings(ColTransf *t)
{
    if (!t)
        return -1;
    t->ClearInkMappings();
    return 0;
}

int32_t TCMS_ColtransfGetNrOfInkBookMappings(ColTransf *t) { return t ? t->GetNumberOfInkBookMappings() : 0; }

int32_t TCMS_ColtransfGetInkBookMapping(ColTransf *t, int32_t index, const char **src_book, const char **dst_book,
                                        const char **prefix_from, const char **prefix_to, const char **suffix_from,
                                        const char **suffix_to)
{
    for (const char **p : {src_book, dst_book, prefix_from, prefix_to, suffix_from, suffix_to})
        clear_out<const char *>(p, nullptr);
    if (!t || index < 0 || index >= int32_t(t->inkBookMappings.size()))
        return -1;
    const InkBookMapping &m = t->inkBookMappings[size_t(index)];
    clear_out(src_book, m.srcBook.c_str());
    clear_out(dst_book, m.dstBook.c_str());
    clear_out(prefix_from, m.prefixFrom.c_str());
    clear_out(prefix_to, m.prefixTo.c_str());
    clear_out(suffix_from, m.suffixFrom.c_str());
    clear_out(suffix_to, m.suffixTo.c_str());
    return 0;
}

int32_t TCMS_ColtransfAddInkBookMapping(ColTransf *t, const char *src_book, const char *dst_book,
                                        const char *prefix_from, const char *prefix_to, const char *suffix_from,
                                        const char *suffix_to)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !src_book || !dst_book)
            return -1;
        // Prefixes and suffixes are optional, and a null one counts as empty. The two books are
        // not optional and are tested above.
        auto s = [](const char *p) { return std::string(p ? p : ""); };
        return t->AddInkBookMapping(src_book, dst_book, s(prefix_from), s(prefix_to), s(suffix_from), s(suffix_to));
    });
}

int32_t TCMS_ColtransfRemoveInkBookMapping(ColTransf *t, int32_t index)
{
    return t ? t->RemoveInkBookMapping(index) : -1;
}

int32_t TCMS_ColtransfClearInkBookMappings(ColTransf *t)
{
    if (!t)
        return -1;
    t->ClearInkBookMappings();
    return 0;
}

int32_t TCMS_ColtransfGetNrOfInkModifications(ColTransf *t) { return t ? t->GetNumberOfInkModifications() : 0; }

const TInkModification *TCMS_ColtransfGetInkModification(ColTransf *t, int32_t index)
{
    return t ? t->GetInkModification(index) : nullptr;
}

int32_t TCMS_ColtransfSetInkModification(ColTransf *t, const TInkModification *modification)
{
    // A null modification is refused and does not remove one; for that there is
    // TCMS_ColtransfRemoveInkModification.
    return cms_api::guard(-1,
                          [&]() -> int32_t { return t && modification ? t->SetInkModification(modification) : -1; });
}

int32_t TCMS_ColtransfRemoveInkModification(ColTransf *t, const char *book, const char *ink)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->RemoveInkModification(book, ink) : -1; });
}

int32_t TCMS_ColtransfClearInkModifications(ColTransf *t)
{
    if (!t)
        return -1;
    t->ClearInkModifications();
    return 0;
}

// ---------------------------------------------------------------- advanced items

int32_t TCMS_ColtransfGetNrOfAdvItems(ColTransf *t) { return t ? t->GetNumberOfAdvItems() : 0; }

int32_t TCMS_ColtransfFindAdvItem(ColTransf *t, const char *ink, const char *book)
{
    // The ink comes before the book here, as in the other calls on advanced items; ink
    // modifications take the book first.
    return t ? t->AdvItemFind(ink, book) : -1;
}

int32_t TCMS_ColtransfGetAdvItemInk(ColTransf *t, int32_t index, char *buffer, int32_t size)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        const AdvOptItem *item = adv_item(t, index);
        if (!item) {
            // The buffer is emptied too, so a caller who ignores the result reads an empty name.
            copy_out("", buffer, size);
            return -1;
        }
        return copy_out(item->GetInkName(), buffer, size);
    });
}

int32_t TCMS_ColtransfGetAdvItemBook(ColTransf *t, int32_t index, char *buffer, int32_t size)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        const AdvOptItem *item = adv_item(t, index);
        if (!item) {
            copy_out("", buffer, size);
            return -1;
        }
        return copy_out(item->GetBookName(), buffer, size);
    });
}

const char *const *TCMS_ColtransfGetAdvItemOptions(ColTransf *t, int32_t index, int32_t *count)
{
    clear_out(count, 0);
    const AdvOptItem *item = adv_item(t, index);
    if (!item)
        return nullptr;
    // Taken by reference, because the array handed out is the item's own; it is to be read before
    // the item is changed or removed.
    const std::vector<const char *> &names = item->GetMethodNames();
    clear_out(count, int32_t(names.size()));
    return names.data();
}

int32_t TCMS_ColtransfFindAdvItemOption(ColTransf *t, int32_t index, int32_t number)
{
    // Turns an option number, which means the same for all items, into the position within this
    // item's own list; TCMS_ColtransfGetAdvItemOptionNumber goes the other way.
    return t ? t->AdvItemFindMethod(index, number) : -1;
}

int32_t TCMS_ColtransfGetAdvItemOption(ColTransf *t, int32_t index)
{
    if (!t)
        return -1;
    const AdvOptItem *item = adv_item(t, index);
    // The answer is a position in this item's list of options. A missing item gives 0, which is
    // also the first position, so check the index beforehand if the difference matters.
    return item ? item->GetMethodPosition() : 0;
}

int32_t TCMS_ColtransfGetAdvItemValues(ColTransf *t, int32_t index, double *out)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t && out ? t->AdvItemValues(index, out) : -1; });
}

int32_t TCMS_ColtransfGetAdvItemCustomValues(ColTransf *t, int32_t index, double *out)
{
    if (!out)
        return -1;
    // Set to 0 first, so an item without measured values leaves black and not whatever the
    // caller's array held. The array needs room for three values.
    out[0] = out[1] = out[2] = 0;
    return t ? t->AdvItemGetMeasuredLab(index, out) : -1;
}

int32_t TCMS_ColtransfGetAdvItemOptionNumber(ColTransf *t, int32_t index)
{
    const AdvOptItem *item = adv_item(t, index);
    if (!item)
        return 0;
    // The position depends on the item, so it is translated through the option's name into a
    // number in the global list, which can be compared between items.
    const int32_t p = item->GetMethodPosition();
    const std::vector<const char *> &names = item->GetMethodNames();
    const char *name = nullptr;
    int32_t tables = 0;
    const int32_t book = standard_book(item->GetBookName());
    if (book >= 0)
        tables = t->specialBookTableCount[book];
    // For a standard book the first positions are its tables, whose own names are not in the
    // global list; one common name stands for them. With three tables, positions 0 to 2 share it
    // and position 3 is looked up in the item's list.
    if (book >= 0 && p < tables)
        name = "Velmora CMYK swop";
    else if (p >= 0 && p < int32_t(names.size()))
        name = names[size_t(p)];
    if (!name)
        return -1;
    // The names are compared exactly, so a name in an item's list has to be spelt as in the global
    // one or the answer is -1.
    const char *const *global = AdvOptItem::GetGlobalMethodNames();
    for (int32_t i = 0; i < AdvOptItem::GetGlobalMethodCount(); ++i)
        if (std::strcmp(global[i], name) == 0)
            return i;
    return -1;
}

int32_t TCMS_ColtransfAdvItemUsesBookTable(ColTransf *t, int32_t index)
{
    const AdvOptItem *item = adv_item(t, index);
    if (!item)
        return -1;
    const int32_t book = standard_book(item->GetBookName());
    if (book < 0)
        return 0;
    // Positions below the table count are the book's tables, the same rule as in
    // TCMS_ColtransfGetAdvItemOptionNumber. Inks of other books have no tables and answered 0
    // above.
    return item->GetMethodPosition() < t->specialBookTableCount[book] ? 1 : 0;
}

int32_t TCMS_ColtransfAddAdvItem(ColTransf *t, int32_t position, const char *ink, const char *book,
                                 const double *values, int32_t count)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t || !ink || !book)
            return -1;
        // A negative position appends the item at the end.
        const int32_t at = position < 0 ? t->GetNumberOfAdvItems() : position;
        // Without values the count is passed as 0, whatever the caller gave, so a count can't lead
        // to a read through a null pointer.
        const int32_t r = t->AdvItemAdd(at, ink, book, 0, values ? count : 0, values, nullptr);
        // This failure alone is reported here, recognised by the text the strategy left in its
        // message; the text must match that of the strategy exactly.
        if (r != 0 && t->message == "Ink already in list")
            reuse_error("Ink already in list", kSource, __LINE__);
        return r == 0 ? 0 : -1;
    });
}

int32_t TCMS_ColtransfChangeAdvItem(ColTransf *t, int32_t index, const char *ink, const char *book, int32_t option,
                                    const double *values, int32_t count)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!adv_item(t, index) || !ink || !book)
            return -1;
        // The option is a position in this item's list, not a global number;
        // TCMS_ColtransfFindAdvItemOption gives it.
        return t->AdvItemChange(index, ink, book, option, values ? count : 0, values, nullptr);
    });
}

int32_t TCMS_ColtransfMoveAdvItem(ColTransf *t, int32_t to, int32_t from)
{
    // The target comes first in this interface and second in the strategy's own call, so the two
    // are exchanged here.
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->AdvItemMove(from, to) : -1; });
}

int32_t TCMS_ColtransfRemoveAdvItem(ColTransf *t, int32_t index)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->AdvItemRemove(index) : -1; });
}

int32_t TCMS_ColtransfWriteAdvItems(ColTransf *t, const char *path)
{
    return cms_api::guard(-1, [&]() -> int32_t { return t ? t->AdvItemsWrite(path) : -1; });
}

int32_t TCMS_ColtransfRefineAdvItems(ColTransf *t, const std::vector<int32_t> &indices, int32_t mode,
                                     TCMSColtransfProgress progress)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        // A list naming an item that is not there is refused as a whole.
        for (int32_t i : indices)
            if (!adv_item(t, i))
                return -1;
        // The mode goes to the strategy unchanged, and progress is reported as a percentage of the
        // items through adv_item_progress.
        return t->AdvItemsRecalculate(indices, mode, progress ? adv_item_progress : nullptr,
                                      static_cast<int64_t>(reinterpret_cast<intptr_t>(progress)));
    });
}

int32_t TCMS_ColtransfRefineAllAdvItems(ColTransf *t, int32_t mode, TCMSColtransfProgress progress)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!t)
            return -1;
        return t->AdvItemsRecalculateAll(mode, progress ? adv_item_progress : nullptr,
                                         static_cast<int64_t>(reinterpret_cast<intptr_t>(progress)));
    });
}

int32_t TCMS_ColtransfAdvItemsNoOperation(ColTransf *) { return 0; }

// ---------------------------------------------------------------- standard-book tables

const std::vector<std::string> *TCMS_ColtransfGetBookTables(ColTransf *t, int32_t *count, const char *book)
{
    clear_out(count, 0);
    const int32_t i = standard_book(book);
    if (!t || i < 0)
        return nullptr;
    // The table count is given beside the list, and it is this count that the other book calls
    // compare an index with.
    clear_out(count, t->specialBookTableCount[i]);
    return &t->specialBookTables[i];
}

int32_t TCMS_ColtransfGetBookTableIndex(ColTransf *t, const char *book)
{
    const int32_t i = standard_book(book);
    // An index at or above the table count stands for a custom table, so test
    // TCMS_ColtransfIsBookTableCustom before using it in the list of tables. An unknown book
    // answers 0.
    return t && i >= 0 ? t->specialBookTableIndex[i] : 0;
}

int32_t TCMS_ColtransfIsBookTableCustom(ColTransf *t, const char *book)
{
    const int32_t i = standard_book(book);
    if (!t)
        return 0;
    // A book other than the two standard ones has no tables of its own and counts as custom; a
    // null strategy has already answered 0.
    return i < 0 || t->specialBookTableIndex[i] >= t->specialBookTableCount[i] ? 1 : 0;
}

void TCMS_ColtransfSetBookTable(ColTransf *t, int32_t number, const char *book)
{
    cms_api::guard(0, [&] {
        const int32_t i = standard_book(book);
        if (!t || i < 0 || number < 0)
            return 0;
        // The number is stored even when it lies beyond the tables; that is how a custom table is
        // chosen. With three tables, number 3 makes TCMS_ColtransfIsBookTableCustom answer 1.
        t->specialBookTableIndex[i] = number;
        if (number < t->specialBookTableCount[i] && size_t(number) < t->specialBookTables[i].size()) {
            // The name is kept beside the number and has to change with it. It is cut to the limit
            // here, so it may be shorter than the name in the list.
            std::string name = t->specialBookTables[i][size_t(number)];
            if (name.size() > kColtransfMaxBookTableName)
                name.resize(kColtransfMaxBookTableName);
            t->specialBookTableName[i] = name;
        } else {
            // A custom table has no name; the old one would otherwise still point to the table
            // chosen before.
            t->specialBookTableName[i].clear();
        }
        return 0;
    });
}

// ---------------------------------------------------------------- ink-modification objects

TInkModification *TCMS_InkModificationNew(const char *book, const char *ink, int32_t n, const double *percentages,
                                          const double *table, double opacity)
{
    return cms_api::guard(static_cast<TInkModification *>(nullptr), [&]() -> TInkModification * {
        // The upper limit on n keeps the three columns addressed below to at most 3072 values.
        if (!book || !*book || !ink || !*ink || n <= 0 || n > 1024 || !percentages || !table)
            return nullptr;
        // The table holds three columns of n values one after the other, so the caller must supply
        // 3 * n of them. For n = 5 the columns start at 0, 5 and 10.
        const double *rows[3] = {table, table + n, table + 2 * size_t(n)};
        std::unique_ptr<TInkModification> m(new TInkModification(book, ink, n, percentages, rows, opacity));
        // The constructor can't return a failure, so the object is asked afterwards; an invalid
        // one is freed here. A valid one belongs to the caller and goes to
        // TCMS_InkModificationDelete.
        if (m->GetValidity() != 0)
            return nullptr;
        return m.release();
    });
}

void TCMS_InkModificationDelete(TInkModification *m) { delete m; }

const char *TCMS_InkModificationGetInk(const TInkModification *m) { return m ? m->GetInkName() : nullptr; }

const char *TCMS_InkModificationGetBook(const TInkModification *m) { return m ? m->GetBookName() : nullptr; }

int32_t TCMS_InkModificationGetCount(const TInkModification *m)
{
    // An object that is not valid answers -1 like a null one, so a loop up to this count does not
    // run for either.
    return m && m->GetValidity() == 0 ? m->GetNrOfPercentages() : -1;
}

double TCMS_InkModificationGetPercentage(const TInkModification *m, int32_t index)
{
    return m ? m->GetPercentage(index) : 0.0;
}

double TCMS_InkModificationGetValue(const TInkModification *m, int32_t column, int32_t row)
{
    return m ? m->GetValue(column, row) : 0.0;
}

double TCMS_InkModificationGetOpacity(const TInkModification *m) { return m ? m->GetOpacity() : -1.0; }

// ---------------------------------------------------------------- helpers

int32_t TCMS_ColtransfSplitInkSpec(const char *text, char *book, char *ink, int32_t size)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // Both buffers are emptied first, so a text without a slash leaves empty names. Each
        // buffer must hold size bytes.
        copy_out("", book, size);
        copy_out("", ink, size);
        if (!text)
            return -1;
        const char *slash = nullptr;
        // The first slash divides the text, and a carriage return ends it like the terminating
        // zero. "a/b/c" gives the book "a" and the ink "b/c", so a book name can't contain a
        // slash.
        for (const char *p = text; *p && *p != '\r'; ++p)
            if (*p == '/') {
                slash = p;
                break;
            }
        if (!slash)
            return -1;
        const char *end = slash + 1;
        while (*end && *end != '\r')
            ++end;
        const int32_t r1 = copy_out(std::string(text, slash), book, size);
        // A part too long for its buffer fails the call and leaves that buffer empty; the other
        // part may still have been copied.
        const int32_t r2 = copy_out(std::string(slash + 1, end), ink, size);
        return r1 == 0 && r2 == 0 ? 0 : -1;
    });
}

int32_t TCMS_ColtransfDevToLabXYZ(const double *values, TProc *process, double *lab, double *xyz)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!values || !process || !lab || !xyz)
            return -1;
        // Device values run against coverage: the chart conversion passes 1.0 for no ink and 0.0
        // for full ink. If XYZ fails after Lab, lab is already written, so the outputs count only
        // when the result is 0.
        if (TCMS_ProcDevToLab(process, 0, values, lab, nullptr, 1, nullptr) != 0)
            return -1;
        return TCMS_ProcDevToXYZ(process, values, xyz, nullptr, 1) == 0 ? 0 : -1;
    });
}

int32_t TCMS_ColtransfInkToLabXYZ(const TInk *ink, double *lab, double *xyz)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!ink || !lab || !xyz)
            return -1;
        int32_t n = 3;
        if (TInk_GetValue(ink, "lab", lab, &n, 5, nullptr, 0, 0, 0, 1.0, nullptr, 0) != 0)
            return -1;
        // The count is passed by address and may have been changed by the call for Lab, so it is
        // set again.
        n = 3;
        return TInk_GetValue(ink, "xyz", xyz, &n, 5, nullptr, 0, 0, 0, 1.0, nullptr, 0) == 0 ? 0 : -1;
    });
}

// ---------------------------------------------------------------- measured charts

namespace {

// Number of the advanced-item option that keeps an ink out of the proof.
constexpr int32_t kDoNotProof = 8;

// Percent to byte: x = 2.55 v; a fraction strictly between 0.49 and 0.51 goes to the even
// neighbour, any other to the nearest.
uint8_t percent_to_byte(double v)
{
    // Values outside 0 to 100 are cut first, so the result fits a byte.
    const double x = std::clamp(v, 0.0, 100.0) * 2.55;
    const double f = x - std::floor(x);
    // A window is used because products such as 30 * 2.55 need not come out at exactly one half.
    if (f > 0.49 && f < 0.51) {
        const double lo = std::floor(x);
        // 50 percent is 127.5 and goes to 128, since 127 is odd; 30 percent is 76.5 and goes to
        // 76.
        return uint8_t(std::fmod(lo, 2.0) == 0.0 ? lo : lo + 1.0);
    }
    return uint8_t(x + 0.5);
}

// Processes and inks taken while a chart is converted, given back on every path.
struct ChartWork {
    // Has to be set before a process is stored in this object, because the releases go through it.
    TProcFac *fac = nullptr;
    TProc *src = nullptr, *dst = nullptr;
    // Owns every ink of the conversion, while the conversion itself works with a parallel list of
    // plain pointers.
    std::vector<std::unique_ptr<TInk>> inks;
    // The source process on the substrate that overrules the paper, and its correction group.
    TCorPitDb *corrections = nullptr;
    TWFC *group = nullptr;
    bool groupMade = false;
    TProc *srcOnSubstrate = nullptr;

    // Releases the source process on the substrate and removes the temporary group.
    void DropSubstrate()
    {
        // The process is released before the group it was built on.
        if (fac && srcOnSubstrate)
            fac->ReleaseProc(srcOnSubstrate);
        srcOnSubstrate = nullptr;
        if (corrections && group) {
            // One release answers GetTemp and the second the creation of the group, which is why
            // the second depends on groupMade.
            corrections->ReleaseTemp(group);
            if (groupMade)
                corrections->ReleaseTemp(group);
        }
        // Clearing the members makes a second call harmless: the conversion calls this itself, and
        // the destructor calls it once more.
        group = nullptr;
        groupMade = false;
    }
    ~ChartWork()
    {
        DropSubstrate();
        if (fac && src)
            fac->ReleaseProc(src);
        if (fac && dst)
            fac->ReleaseProc(dst);
    }
};

// The name is fixed, and the group exists under it only from CreateTempWFC until DropSubstrate.
const char kSubstrateGroup[] = "_tmp_wfc_convertcgats_";

} // namespace

// Builds a new chart from the samples of another. Zero means success with the chart in out, which
// the caller then owns. Failures leave out null: -1 input chart in error, -2 channels or values,
// -3 and -4 inks, -5 substrate or conversion, -6 number of output inks, -7 destination process, -8
// colours, -9 new chart, -10 named inks without the strategy or no source process, -11 arguments,
// library or an empty chart.
int32_t TCMS_ColtransfConvertCgats(ColTransf *t, const TCgats *in, TCgats **out, int32_t through_strategy,
                                   int32_t output_device, const char *refinement, TCMSColtransfConvertProgress progress)
{
    if (out)
        *out = nullptr;
    if (!t)
        return -11;
    return cms_api::guard(-11, [&]() -> int32_t {
        TLibraryRef lib = t->GetLibrary();
        // Declared after lib, so it is destroyed before it: the releases in its destructor run
        // while the library is still held.
        ChartWork w;
        w.fac = lib ? lib->GetProcFac() : nullptr;
        TIdb *idb = lib ? dynamic_cast<TIdb *>(lib->GetIdb()) : nullptr;
        if (!out || !in || !w.fac || !idb)
            return -11;
        if (in->GetError() != 0)
            return -1;
        const int32_t n = in->GetNrOfSamples(0);
        if (n <= 0)
            return -11;
        // Device values, one field per channel, or one named ink ("book/ink") per channel.
        const bool named = in->HasSpotsOnly(0);
        const bool device_values = !named && in->HasDeviceValues(0);
        // A chart with neither device values nor named inks gets 0 channels and is refused below,
        // together with one that has more than a conversion can take.
        const int32_t channels = device_values ? in->GetNrOfChannels(0) : named ? in->GetNrOfSpots(0) : 0;
        if (channels <= 0 || channels > kColTransfMaxValues)
            return -2;
        std::vector<std::string> channel_names;
        if (!device_values) {
            std::vector<const char *> names(static_cast<size_t>(channels), nullptr);
            // If the names can't be had directly, they are taken from the header fields at the
            // spot positions. There must be one field per channel, or names and values would no
            // longer match.
            if (in->GetSpotNames(0, names.data()) != 0) {
                const TCgatsTable *table = in->GetTable(0);
                const TCgatsTableHeader *header = table ? table->Header() : nullptr;
                if (!header || int32_t(header->SpotPositions().size()) != channels)
                    return -2;
                for (int32_t c = 0; c < channels; ++c) {
                    const TCgatsHeaderField *f = header->GetField(header->SpotPositions()[size_t(c)]);
                    names[size_t(c)] = f ? f->name.c_str() : nullptr;
                }
            }
            // The pointers belong to the input chart, so the names are copied; a missing one
            // becomes empty and is refused later, when it is split at the slash.
            for (const char *name : names)
                channel_names.emplace_back(name ? name : "");
        }
        // Samples lie one after another, each with its channels side by side: sample 2, channel 1
        // of a four-channel chart is byte 9.
        std::vector<uint8_t> bytes(size_t(n) * size_t(channels));
        std::vector<double> percent(static_cast<size_t>(channels));
        for (int32_t i = 0; i < n; ++i) {
            if ((device_values ? in->GetDeviceValues(0, i, percent.data()) : in->GetSpotValues(0, i, percent.data())) !=
                0)
                return -2;
            for (int32_t c = 0; c < channels; ++c)
                bytes[size_t(i) * size_t(channels) + size_t(c)] = percent_to_byte(percent[size_t(c)]);
        }
        // Without the strategy the bytes are copied to the destination's channels, which makes
        // sense for device channels alone; a list of named inks needs the strategy to say what the
        // inks become.
        if (!device_values && !through_strategy)
            return -10;
        const char *src_name = nullptr, *dst_name = nullptr;
        TCMS_ColtransfGetProcNames(t, &src_name, &dst_name, 1);
        // Copied because the pointers lead into texts of the strategy or the link factory, and the
        // names are used again further down.
        const std::string src = src_name ? src_name : kDefaultSource, dst = dst_name ? dst_name : src;
        w.src = w.fac->GetProc(src.c_str());
        if (!w.src)
            return -10;
        // A missing destination is not refused yet, because only some of the paths below need it.
        w.dst = w.fac->GetProc(dst.c_str());
        const int32_t src_inks = w.src->GetNrOfInks();
        const int32_t dst_inks = w.dst ? w.dst->GetNrOfInks() : 0;
        // Without output for the device the chart is limited to four channels. A destination with
        // seven inks gives 4, or 7 with output_device set; one with three inks gives 3 either way.
        const int32_t outputs = !output_device && dst_inks > 3 ? 4 : dst_inks;

        std::vector<TInk *> inks;
        std::vector<int32_t> process_ink;
        // Per named channel: its advanced item keeps the ink out of the proof ("Do not Proof"),
        // so a sample of that ink shows the substrate through the source's Lab space.
        std::vector<char> not_proofed;
        // Puts an ink in both lists at once: w.inks frees it on every return, and inks keeps the
        // order of the channels.
        auto keep = [&](TInk *ink) {
            w.inks.emplace_back(ink);
            inks.push_back(ink);
        };
        if (device_values) {
            // The ink of each channel: the source's ink at that position.
            if (!through_strategy && channels > src_inks)
                return -3;
            for (int32_t c = 0; c < channels; ++c) {
                const char *book = c < src_inks ? w.src->GetInkBook(c) : nullptr;
                const char *name = c < src_inks ? w.src->GetInkName(c) : nullptr;
                // A channel beyond the source's inks has no names and so no ink, which ends in -4.
                // Without the strategy that case was already refused with -3.
                TInk *ink = book && name ? idb->GetInk(book, name) : nullptr;
                if (!ink)
                    return -4;
                keep(ink);
            }
        } else {
            // Each channel names its ink; the strategy's mappings and modifications apply. An
            // ink of the source process is marked with its position there.
            char book[256], name[256];
            for (const std::string &spec : channel_names) {
                // Both parts must fit 256 bytes with their terminating zero; a longer name fails
                // and is not cut, so it can't match another ink.
                if (TCMS_ColtransfSplitInkSpec(spec.c_str(), book, name, int32_t(sizeof book)) != 0)
                    return -3;
                char mapped_book[256], mapped_name[256];
                // From here on the mapped names count: the database lookup, the process-ink test
                // and the advanced item all use them.
                if (TCMS_ColtransfMapInk(t, book, name, mapped_book, mapped_name, int32_t(sizeof mapped_book)) != 0)
                    return -3;
                TInk *ink = idb->GetInk(mapped_book, mapped_name);
                if (!ink)
                    return -3;
                keep(ink);
                // Holds the ink's position in the process or a negative number, one entry per
                // channel in step with inks and not_proofed.
                process_ink.push_back(t->InkIsProcessInk(mapped_book, mapped_name));
                const int32_t item = TCMS_ColtransfFindAdvItem(t, mapped_name, mapped_book);
                not_proofed.push_back(item >= 0 && TCMS_ColtransfGetAdvItemOptionNumber(t, item) == kDoNotProof);
                TInk *modified = t->ApplyInkModification(ink);
                if (!modified)
                    return -3;
                if (modified != ink) {
                    // The modified ink replaces the original in the channel list, but both stay
                    // owned: the original was already handed to w.inks by keep.
                    w.inks.emplace_back(modified);
                    inks.back() = modified;
                }
            }
        }

        // A substrate colour that overrules the paper: the source process printed on it.
        TProc *colour_source = w.src;
        // Only the colours reported in the chart depend on this process; the conversion of the
        // device values does not go through it.
        if (t->overruleSubstrateInk && t->overruleSubstrateInk->GetInk()) {
            w.corrections = lib->GetCorPitDb();
            if (!w.corrections)
                return -5;
            const TBackground substrate(*t->overruleSubstrateInk->GetInk());
            w.groupMade = w.corrections->CreateTempWFC(kSubstrateGroup, "", &substrate) == 0;
            w.group = w.groupMade ? w.corrections->GetTemp(kSubstrateGroup) : nullptr;
            // The same source process is asked for again, this time with the group that holds the
            // substrate as its background.
            w.srcOnSubstrate = w.group ? w.fac->GetProc(src.c_str(), w.group) : nullptr;
            if (!w.srcOnSubstrate)
                return -5;
            colour_source = w.srcOnSubstrate;
        }

        std::vector<double> lab(size_t(n) * 3), xyz(size_t(n) * 3);
        std::vector<double> device(size_t(std::max(src_inks, 1)));
        if (through_strategy && device_values) {
            // Per channel, the coverage through the dot-gain simulation curve of its ink (a
            // table over the 256 byte values; none: the byte's own coverage).
            std::vector<std::vector<double>> coverage(static_cast<size_t>(channels));
            TCurveFactory *curves = lib->GetCurveFactory();
            for (int32_t c = 0; c < channels; ++c) {
                std::vector<double> &table = coverage[size_t(c)];
                // 256 entries let a byte be used directly as the index, so a curve is evaluated
                // once per channel and not once per sample.
                table.resize(256);
                for (int32_t b = 0; b < 256; ++b)
                    table[size_t(b)] = 100.0 * b / 255.0;
                const InkId id(inks[size_t(c)]->GetName(), inks[size_t(c)]->GetGroupName());
                for (const DgcEntry &d : t->dgcs) {
                    // The first curve that fits the ink is used and ends the search; entries
                    // without a curve name are passed over.
                    if (d.curve.empty() || !d.ink.Same(id))
                        continue;
                    // The plain coverages are copied because the table is both the input of the
                    // curve and the place for its result.
                    const std::vector<double> plain = table;
                    if (!curves || curves->TCMS_DGCConvert(d.curve.c_str(), plain.data(), table.data(), 256) != 0)
                        return -8;
                    break;
                }
            }
            // Colour of every sample through the source process (missing channels: no ink).
            for (int32_t i = 0; i < n; ++i) {
                // 1.0 is no ink, so inks of the source process that the chart has no channel for
                // stay blank. A byte of 51 without a curve is 20 percent and becomes the device
                // value 0.8.
                std::fill(device.begin(), device.end(), 1.0);
                for (int32_t c = 0; c < std::min(channels, src_inks); ++c)
                    device[size_t(c)] =
                        1.0 - coverage[size_t(c)][bytes[size_t(i) * size_t(channels) + size_t(c)]] / 100.0;
                if (TCMS_ColtransfDevToLabXYZ(device.data(), colour_source, &lab[size_t(i) * 3], &xyz[size_t(i) * 3]) !=
                    0)
                    return -8;
            }
        } else if (!device_values) {
            // The colour of the sample's inked channel: a process ink at its coverage through
            // the source process, another ink its own colour; the source's paper without one or
            // when the ink is kept out of the proof.
            for (int32_t i = 0; i < n; ++i) {
                // Only the first channel with a value other than 0 is looked at, so a sample is
                // treated as a patch of a single ink.
                int32_t inked = -1;
                for (int32_t c = 0; c < channels && inked < 0; ++c)
                    if (bytes[size_t(i) * size_t(channels) + size_t(c)] != 0)
                        inked = c;
                std::fill(device.begin(), device.end(), 1.0);
                // From here -1 means that the source process gives the colour; with all device
                // values at 1.0 that is the bare substrate.
                if (inked >= 0 && not_proofed[size_t(inked)])
                    inked = -1;
                const int32_t k = inked >= 0 ? process_ink[size_t(inked)] : -1;
                // A process ink is printed through the source process at its coverage: byte 102
                // gives 1 - 0.4 = 0.6 at position k. Setting inked to -1 then sends the sample to
                // the process and not to the ink's own colour.
                if (k >= 0 && k < src_inks) {
                    device[size_t(k)] = 1.0 - bytes[size_t(i) * size_t(channels) + size_t(inked)] / 255.0;
                    inked = -1;
                }
                const int32_t r = inked >= 0 ? TCMS_ColtransfInkToLabXYZ(inks[size_t(inked)], &lab[size_t(i) * 3],
                                                                         &xyz[size_t(i) * 3])
                                             : TCMS_ColtransfDevToLabXYZ(device.data(), colour_source,
                                                                         &lab[size_t(i) * 3], &xyz[size_t(i) * 3]);
                if (r != 0)
                    return -8;
            }
        }
        // The process on the substrate was needed for the colours alone, so it and the temporary
        // group go before the conversion starts.
        w.DropSubstrate();

        std::vector<uint8_t> result(size_t(n) * size_t(std::max(outputs, 1)), 0);
        if (through_strategy && output_device) {
            // One opacity per channel, all 0. The steps passed below are the channel counts, which
            // the interleaved conversion needs to get from one sample to the next.
            const std::vector<double> zeros(size_t(channels), 0.0);
            if (TCMS_ColtransfInitConvert(t, inks.data(), zeros.data(), channels, channels, 0, 255, outputs, 0, 255, 1,
                                          n, progress, nullptr, refinement, 0, 0, 0) != 0)
                return -5;
            // The output rows were laid out for the destination's inks. If the strategy gives
            // another number, its values would run across the samples, so the conversion is ended
            // without being used.
            if (TCMS_ColtransfGetNrOfOutputInks(t) != outputs) {
                t->EndConvert(false);
                return -6;
            }
            const int32_t converted = TCMS_ColtransfConvertInterleaved(t, bytes.data(), result.data(), n);
            // Ended before the result is tested, so a failed conversion does not leave the
            // strategy prepared.
            t->EndConvert(false);
            if (converted != 0)
                return -5;
        } else {
            if (!w.dst)
                return -7;
            // Named inks have no channels to copy, so every output is set to the fixed byte 66.
            // What such a sample says is in its Lab and XYZ values, computed above.
            for (int32_t i = 0; i < n && !device_values; ++i)
                std::fill_n(&result[size_t(i) * size_t(outputs)], size_t(outputs), uint8_t(66));
            for (int32_t i = 0; i < n && device_values; ++i) {
                const uint8_t *row = &bytes[size_t(i) * size_t(channels)];
                uint8_t *o = &result[size_t(i) * size_t(outputs)];
                // Ink in a channel the output has no place for can't be copied. With four outputs,
                // the row 10, 0, 0, 0, 5, 0 has ink in the fifth channel, so its four outputs all
                // become 66.
                bool spill = false;
                for (int32_t c = outputs; c < channels; ++c)
                    spill = spill || row[c] != 0;
                // A sample without such ink keeps its bytes, and outputs the chart has no channel
                // for are 0, that is no ink.
                for (int32_t c = 0; c < outputs; ++c)
                    o[c] = spill ? 66 : c < channels ? row[c] : 0;
            }
            // Without the strategy no colours have been computed yet: they are those of the output
            // bytes printed through the destination process, so this has to follow the copying
            // above.
            if (!through_strategy) {
                std::vector<double> d(size_t(std::max(dst_inks, 1)), 1.0);
                for (int32_t i = 0; i < n; ++i) {
                    std::fill(d.begin(), d.end(), 1.0);
                    // Destination inks beyond the outputs stay at 1.0, no ink, when the output was
                    // limited to four channels.
                    for (int32_t c = 0; c < std::min(outputs, dst_inks); ++c)
                        d[size_t(c)] = 1.0 - result[size_t(i) * size_t(outputs) + size_t(c)] / 255.0;
                    if (TCMS_ColtransfDevToLabXYZ(d.data(), w.dst, &lab[size_t(i) * 3], &xyz[size_t(i) * 3]) != 0)
                        return -8;
                }
            }
        }

        if (output_device && refinement && *refinement && reuse_strcmp_nocase(refinement, "None") != 0) {
            TProcRefinement r(lib, refinement);
            if (r.GetStatus() == 0) {
                if (r.PrepareConvert(0, 255, n) != 0)
                    return -5;
                const std::vector<uint8_t> before = result;
                r.ConvertInterleaved(before.data(), result.data(), n, true);
                r.EndConvert();
            }
        }

        // The outer list has its full size from the start, so the row pointers taken from it below
        // stay good until the chart is built.
        std::vector<std::vector<double>> values(size_t(n), std::vector<double>(size_t(std::max(outputs, 1))));
        std::vector<const double *> value_rows(static_cast<size_t>(n)), lab_rows(static_cast<size_t>(n)),
            xyz_rows(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            // Back to the device values of the process calls: byte 0 becomes 1.0 and byte 255
            // becomes 0.0.
            for (int32_t c = 0; c < outputs; ++c)
                values[size_t(i)][size_t(c)] = 1.0 - result[size_t(i) * size_t(outputs) + size_t(c)] / 255.0;
            value_rows[size_t(i)] = values[size_t(i)].data();
            lab_rows[size_t(i)] = &lab[size_t(i) * 3];
            xyz_rows[size_t(i)] = &xyz[size_t(i) * 3];
        }
        char message[1024] = "";
        std::unique_ptr<TCgats> chart(TCMS_CgatsNewFromData(0.0, 1.0, n, nullptr, outputs, value_rows.data(),
                                                            lab_rows.data(), xyz_rows.data(), nullptr, 0, nullptr,
                                                            message));
        // A chart that reports an error is freed here, so out is set only for one that can be
        // used.
        if (!chart || chart->GetError() != 0)
            return -9;
        *out = chart.release();
        return 0;
    });
}
