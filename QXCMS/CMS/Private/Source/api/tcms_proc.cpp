// The process entries of the colour-management interface over the process factory.
#include "tcms_proc.h"

#include "api_guard.h"
#include "tcms_stabilize.h"
#include "cmsif_tag_list.h"
#include "tcgats.h"
#include "tcms_colour.h"
#include "tidb.h"
#include "tcgatsconverter.h"
#include "tidb_inkset.h"
#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tprocfiledata.h"
#include "tprociccdev.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/tcms_proc";
const char kBadLabSpace[] = "No Lab Space, or bad Lab space";
// Longest process name the factory stores (its name buffers hold 256 characters).
constexpr size_t kMaxProcName = 255;

// False (reported) for a name the factory would have to cut short.
bool name_fits(const char *name)
{
    // A null name passes, so callers that need a name test for null themselves. 255 characters are
    // accepted and 256 are refused with a report.
    if (name && std::strlen(name) > kMaxProcName) {
        reuse_errorf(kSource, __LINE__, "Process name longer than %d characters", int(kMaxProcName));
        return false;
    }
    return true;
}

// A reference white usable for CIELAB: finite and clearly above zero in every component.
bool white_usable(const double *white)
{
    // CIELAB divides X, Y and Z by the white's components, so a zero, tiny or infinite component
    // would spoil each colour converted with it.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(white[i]) || !(white[i] >= 1e-6))
            return false;
    return true;
}

// Both spellings name the same illuminant, which lets TCMS_ProcResolveIlluminant accept one where
// the other is stored. The comparison is case-sensitive.
bool is_d50_name(const char *name)
{
    return name && (std::strcmp(name, "CIE Illuminant D50") == 0 || std::strcmp(name, "D50") == 0);
}

const char *attribute(const TProc *p, TProcAttributes::Text which)
{
    return p ? p->GetAttributes().texts[which].c_str() : nullptr;
}

// Sets a descriptive text unless it is null, empty or equal (without case) to the present one;
// a stored process is then written back by its factory.
int32_t set_attribute_if_new(TProc *p, TProcAttributes::Text which, const char *text)
{
    if (!p)
        return -1;
    // Returning 0 here skips SetChanged, so repeating a present text causes no write-back. Since
    // an empty text is ignored as well, a text cannot be cleared this way.
    if (!text || !*text || reuse_strcmp_nocase(p->GetAttributes().texts[which].c_str(), text) == 0)
        return 0;
    // The process is marked as changed only after the text was accepted. A refused text returns
    // its error code and leaves the mark alone.
    const int32_t rc = p->SetAttribute(which, text);
    if (rc == 0)
        p->SetChanged(1);
    return rc;
}

// The white of a conversion: the process's own, or the perfect diffuser under the illuminant.
// False (reported) when no usable white results.
bool conversion_white(TProc *p, int32_t use_process_white, const TIlluminant *ill, const TObserver *obs, double *white)
{
    // Starts as a failure so that one test below covers both sources of the white. The caller must
    // pair the choice with the matching conversion mode, 3 with the process's white and 5 without
    // it, or Lab and XYZ would refer to different whites.
    int32_t rc = -1;
    if (use_process_white) {
        rc = p->GetWhite(ill, obs, white);
    } else {
        // The perfect diffuser needs no process data, only an illuminant and an observer. Without
        // an observer, TObserver(0) stands in.
        TColorimetry col(ill, obs ? *obs : TObserver(0), 36);
        rc = col.Status() == 0 ? col.GetWhitePoint(white) : -1;
    }
    // The numbers are checked even after a successful call, because a reported success says
    // nothing about whether the components can serve as divisors.
    if (rc != 0 || !white_usable(white)) {
        reuse_error(kBadLabSpace, kSource, __LINE__);
        return false;
    }
    return true;
}

// One inversion of a colour given as XYZ; retry runs it once more without the retry option
// when the result lies further outside the gamut than the threshold allows.
void invert_one(TProc *p, const TIlluminant *ill, const TObserver *obs, TMap *map, const double *xyz, double *values,
                double *error, int32_t inversion, int32_t b2a, int32_t retry_flag, double threshold,
                const char *pattern)
{
    // XYZToDev receives the address of this copy and may alter it, so the copy is set back to the
    // caller's choice before a second run.
    int32_t inv = inversion;
    p->XYZToDev(ill, obs, nullptr, map, xyz, values, error, 1, 0, &inv, b2a, retry_flag != 0 ? 1 : 0, pattern, 0);
    // The error is negative outside the gamut. With a threshold of 2, an error of -3 triggers the
    // second run and -1 keeps the first result. The test reads through the pointer, so error must
    // not be null; callers without an error array pass a local variable. A second run overwrites
    // both values and error.
    if (retry_flag == 1 && *error < -threshold) {
        inv = inversion;
        p->XYZToDev(ill, obs, nullptr, map, xyz, values, error, 1, 0, &inv, b2a, 0, pattern, 0);
    }
}

} // namespace

// ---------------------------------------------------------------- library-handle forms

namespace {

// The ink process of some inks through the factory: an existing one with the same inks unless
// always_new is set, else a new one. The name is copied into file_name (at most name_length
// characters and a terminating zero) when a buffer is given.
TProc *ink_process(TLibrary &lib, TInk *const *inks, int32_t count, int32_t ink_process, const char *name,
                   char *file_name, int32_t name_length, const char *illuminant, TWFC *options, int32_t mode,
                   int32_t always_new)
{
    if (!inks || count < 1)
        return nullptr;
    // A gap in the ink list is refused before the factory is asked, since the array is handed on
    // with nothing but its count.
    for (int32_t i = 0; i < count; ++i)
        if (!inks[i])
            return nullptr;
    TProcFac *fac = lib.GetProcFac();
    if (!fac || !name_fits(name))
        return nullptr;
    // The library's illuminant is the default for a null or empty name. A name that is given but
    // not found ends the call with a report instead of falling back, so a misspelt name cannot
    // yield a process under another illuminant.
    const TIlluminant *ill = lib.GetIlluminant();
    if (illuminant && *illuminant) {
        ill = lib.GetIlluminantFactory() ? lib.GetIlluminantFactory()->GetIlluminant(illuminant) : nullptr;
        if (!ill) {
            reuse_errorf(kSource, __LINE__, "Unknown illuminant %s", illuminant);
            return nullptr;
        }
    }
    // A negative name_length means that no name is wanted back: the buffer is then withheld even
    // if the caller supplied one. Any nonzero always_new is reduced to 1.
    return fac->GetInkProc(inks, count, ink_process, name, name_length >= 0 ? file_name : nullptr, name_length, ill,
                           options, 1, nullptr, mode, always_new ? 1 : 0);
}

} // namespace

// Runs with mode 0 and leaves the choice between an existing and a new process to always_new.
// TCMS_ProcNewWithMode does the opposite: it passes the mode on and fixes always_new at 0, so it
// may return an existing process.
TProc *TCMSLibrary::TCMS_ProcNew(Handle h, TInk *const *inks, int32_t count, int32_t ink_proc, const char *name,
                                 char *file_name, int32_t name_length, const char *illuminant, TWFC *options,
                                 int32_t always_new)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        return ink_process(lib, inks, count, ink_proc, name, file_name, name_length, illuminant, options, 0,
                           always_new);
    });
}

TProc *TCMSLibrary::TCMS_ProcNewWithMode(Handle h, TInk *const *inks, int32_t count, int32_t ink_proc, const char *name,
                                         char *file_name, int32_t name_length, const char *illuminant, TWFC *options,
                                         int32_t mode)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        return ink_process(lib, inks, count, ink_proc, name, file_name, name_length, illuminant, options, mode, 0);
    });
}

TProc *TCMSLibrary::TCMS_ProcGetForInkSet(Handle h, int32_t ink_set_id)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        if (!fac)
            return nullptr;
        // A process the factory already has for the ink set is preferred. What follows runs only
        // when there is none, which is why the final call can insist on a new process.
        if (TProc *p = fac->GetInkSetProc(ink_set_id))
            return p;
        // None loaded: a new ink process of the ink set's inks, when the ink database has them all.
        auto *idb = dynamic_cast<TIdb *>(lib.GetIdb());
        const std::vector<TInkKey> keys = TIDB_GetInkSetInks(ink_set_id);
        if (!idb || keys.empty())
            return nullptr;
        // The unique pointers own the inks fetched from the database, and the raw pointers in inks
        // merely borrow them. Both end with this lambda, also on an early return when one ink is
        // missing, so nothing leaks from a half-filled list.
        std::vector<std::unique_ptr<TInk>> owned;
        std::vector<TInk *> inks;
        for (const TInkKey &k : keys) {
            owned.emplace_back(idb->GetInk(k.GetBookName().c_str(), k.GetInkName().c_str()));
            if (!owned.back())
                return nullptr;
            inks.push_back(owned.back().get());
        }
        // The closing 1 asks for a new process. The null name buffer with length -1 shows that the
        // chosen name is not wanted back.
        return fac->GetInkProc(inks.data(), int32_t(inks.size()), -1, nullptr, nullptr, -1, lib.GetIlluminant(),
                               nullptr, 1, nullptr, 0, 1);
    });
}

TProc *TCMSLibrary::TCMS_ProcNewUnified(Handle h, TProc *const *processes, int32_t count, const char *base_name,
                                        const double *values, const char *name, const char *illuminant, TWFC *)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        if (!processes || count < 1)
            return nullptr;
        for (int32_t i = 0; i < count; ++i)
            if (!processes[i])
                return nullptr;
        TProcFac *fac = lib.GetProcFac();
        // Only an overlong name is refused here; a null one goes on to MakeUnifiedProc as it is.
        if (!name_fits(name))
            return nullptr;
        // The process's illuminant, as for an ink process: the library's default unless one is named.
        const TIlluminant *ill = lib.GetIlluminant();
        if (illuminant && *illuminant) {
            ill = lib.GetIlluminantFactory() ? lib.GetIlluminantFactory()->GetIlluminant(illuminant) : nullptr;
            if (!ill) {
                reuse_errorf(kSource, __LINE__, "Unknown illuminant %s", illuminant);
                return nullptr;
            }
        }
        // GetProc takes a reference on the base. From here on, each way out must either leave that
        // reference with a finished unified process or give it back.
        TProc *base = fac && base_name ? fac->GetProc(base_name) : nullptr;
        if (!base)
            return nullptr;
        // The unified process keeps the base: the reference taken here stays with it.
        TProc *unified = fac->MakeUnifiedProc(processes, count, base, values, name);
        // A process that exists but reports a bad status, or refuses the illuminant's name, counts
        // as a failure. It is released and set to null, so the test below also returns the base's
        // reference. Without the reset the caller would receive a released pointer.
        if (unified && (unified->GetStatus() != 0 || (ill && unified->SetIlluminantName(ill->Name()) != 0))) {
            fac->ReleaseProc(unified);
            unified = nullptr;
        }
        if (!unified)
            fac->ReleaseProc(base);
        return unified;
    });
}

int32_t TCMSLibrary::TCMS_ProcFindByInk(Handle h, const char *book, const char *ink, std::vector<std::string> *names)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || !names)
            return -1;
        return fac->ListProcsWithInk(book, ink, names);
    });
}

namespace {

// Names of the loaded processes with at least one ink of the book (every process when the book
// is null or empty) that pass the factory's ink filters.
std::vector<std::string> names_for_book(TProcFac &fac, int32_t count, const char *book, const char *const *inks,
                                        const char *const *books, int32_t exact_count, int32_t unordered)
{
    std::vector<std::string> names;
    // The factory's listing keeps its position between calls: 1 starts it afresh and 0 continues.
    // Leaving it at 1 would return the first name forever.
    int32_t restart = 1;
    while (const char *name = fac.NextProcName(inks, books, count, -1, exact_count, unordered, restart, nullptr,
                                               nullptr, 0, 0, 0, 0, nullptr)) {
        restart = 0;
        // The process is looked up just to read its ink books and is not released here, so the
        // pointer must not be kept beyond this pass.
        TProc *p = fac.FindProc(name);
        if (!p)
            continue;
        // Starting at true for a null or empty book skips the ink loop and accepts the process.
        // Otherwise the loop stops at the first ink whose book matches without regard to case, and
        // inks without a book name are passed over.
        bool in_book = !book || !*book;
        for (int32_t i = 0; i < p->GetNrOfInks() && !in_book; ++i)
            in_book = p->GetInkBook(i) && reuse_strcmp_nocase(p->GetInkBook(i), book) == 0;
        if (in_book)
            names.emplace_back(name);
    }
    return names;
}

} // namespace

std::vector<std::string> TCMS_ProcNamesForBook(TCMSLibraryHandle h, int32_t count, const char *book,
                                               const char *const *inks, const char *const *books, int32_t exact_count,
                                               int32_t unordered)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(),
                                 [&](TLibrary &lib) -> std::vector<std::string> {
                                     TProcFac *fac = lib.GetProcFac();
                                     if (!fac)
                                         return {};
                                     return names_for_book(*fac, count, book, inks, books, exact_count, unordered);
                                 });
}

// Only the arguments of the first call count. Later calls get the same list whatever book or inks
// they name, and an empty first result is kept too. The array belongs to the cache, so callers
// must neither free it nor release its processes.
TProc *const *TCMS_ProcListForBookCached(int32_t count, const char *book, const char *const *inks,
                                         const char *const *books, int32_t *entries)
{
    // Filled by the first call and kept (with the processes' references) until the program ends.
    static const std::vector<TProc *> *cached =
        new std::vector<TProc *>(TCMS_ProcListForBook(cms_api::process_handle(), count, book, inks, books, -1, 0));
    if (entries)
        *entries = int32_t(cached->size());
    return cached->empty() ? nullptr : cached->data();
}

const char *const *TCMS_ProcNamesForBookCached(int32_t count, const char *book, const char *const *inks,
                                               const char *const *books, int32_t *entries)
{
    // The entries of texts point into the strings of names, so names must not change once texts is
    // filled. Both live in one object that is never deleted, which keeps the returned pointers
    // valid.
    struct Names {
        std::vector<std::string> names;
        std::vector<const char *> texts;
    };
    // Like the process list above, this is filled once from the first call's arguments; afterwards
    // just the entry count is handed out again.
    static const Names *cached = [&] {
        auto *n = new Names;
        // All names are stored before any c_str() is taken. Growing the vector afterwards could
        // move the strings and leave the pointers dangling.
        n->names = TCMS_ProcNamesForBook(cms_api::process_handle(), count, book, inks, books, -1, 0);
        for (const std::string &s : n->names)
            n->texts.push_back(s.c_str());
        return n;
    }();
    if (entries)
        *entries = int32_t(cached->texts.size());
    return cached->texts.empty() ? nullptr : cached->texts.data();
}

// Each process in the result carries a reference that the caller must give back with
// TCMS_ProcRelease. The list can be shorter than the list of names, because a name that GetProc
// cannot open is left out.
std::vector<TProc *> TCMS_ProcListForBook(TCMSLibraryHandle h, int32_t count, const char *book, const char *const *inks,
                                          const char *const *books, int32_t exact_count, int32_t unordered)
{
    return cms_api::with_library(std::move(h), std::vector<TProc *>(), [&](TLibrary &lib) -> std::vector<TProc *> {
        TProcFac *fac = lib.GetProcFac();
        std::vector<TProc *> list;
        if (!fac)
            return list;
        // The names are collected completely before the first GetProc, so opening processes cannot
        // disturb the factory's running listing.
        const std::vector<std::string> names = names_for_book(*fac, count, book, inks, books, exact_count, unordered);
        // Reserving first means push_back needs no allocation while references are held. An
        // allocation failure happens here, where there is nothing yet to release.
        list.reserve(names.size());
        try {
            for (const std::string &n : names)
                if (TProc *p = fac->GetProc(n.c_str()))
                    list.push_back(p);
        } catch (...) {
            // The references taken so far would be lost with the list, so they are returned before
            // the exception travels on.
            for (TProc *p : list)
                fac->ReleaseProc(p);
            throw;
        }
        return list;
    });
}

namespace {

// A measured process of chart data sets through the factory's measurement import into the
// writable process list (an existing process of the name is replaced only with the overwrite
// flag). The new entry is not complete: completing and storing it are the caller's steps.
// Referenced, or null.
TProc *imported_process(TLibrary &lib, const std::vector<const TCgats *> &sets, int32_t proof, int32_t ink_set,
                        const std::vector<std::vector<int32_t>> *combinations, const char *name, int32_t overwrite,
                        std::vector<int32_t> *patch_numbers)
{
    char folder[2048];
    // The "w" asks for the writable folder. Without one there is nowhere to register a process,
    // and the import stops before it reads any data set.
    if (lib.GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr) != 0)
        return nullptr;
    // The registration object lives for this one import and is deleted on return, while the
    // process it built goes to the caller.
    auto registration = std::make_unique<TProcRegAndBuildTCMS>(&lib, "qxcms_proc.res", folder, 0);
    if (registration->GetStatus() != 0)
        return nullptr;
    return registration->BuildFromCgats(sets, proof, ink_set, combinations, name, overwrite, patch_numbers);
}

} // namespace

TProc *TCMSLibrary::TCMS_ProcNewFromCgats(Handle h, const TCgats *set, int32_t proof, const char *name,
                                          int32_t overwrite, std::vector<int32_t> *patch_numbers)
{
    // Cleared before anything can fail, so a call refused for a bad argument does not leave the
    // numbers of an earlier import in the caller's list.
    if (patch_numbers)
        patch_numbers->clear();
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || !set || !name || !*name)
            return nullptr;
        if (!name_fits(name))
            return nullptr;
        // The data set's patches become the chart model of a measured process; a set whose
        // patches form no chart layout the converter knows gives no process.
        return imported_process(lib, {set}, proof, -1, nullptr, name, overwrite, patch_numbers);
    });
}

// The process comes with a reference that the caller returns through TCMS_ProcRelease. Null means
// that the name was missing or that the factory could not provide it.
TProc *TCMSLibrary::TCMS_ProcOpen(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        return fac && name ? fac->GetProc(name) : nullptr;
    });
}

TProcFileData *TCMSLibrary::ProcFileDataOpen(Handle h, const char *process)
{
    return cms_api::with_library(std::move(h), static_cast<TProcFileData *>(nullptr),
                                 [&](TLibrary &lib) -> TProcFileData * {
                                     TProcFac *fac = lib.GetProcFac();
                                     TProc *p = fac && process ? fac->GetProc(process) : nullptr;
                                     if (!p)
                                         return nullptr;
                                     TProcFileData *copy = p->GetProcFileData();
                                     // The process was opened only to obtain its file data, so its
                                     // reference goes back here. The caller receives the data
                                     // alone and has no process to release.
                                     TCMS_ProcRelease(p);
                                     return copy;
                                 });
}

TProcFileData *TCMSLibrary::ProcFileDataRead(Handle h, const char *path)
{
    return cms_api::with_library(std::move(h), static_cast<TProcFileData *>(nullptr),
                                 [&](TLibrary &lib) -> TProcFileData * {
                                     std::error_code ec;
                                     // The overload with an error code does not throw for a
                                     // missing or unreadable path but answers false. Folders are
                                     // refused too, before a stream is opened on them.
                                     if (!path || !*path || !std::filesystem::is_regular_file(path, ec))
                                         return nullptr;
                                     // Binary mode keeps the bytes as stored; text mode would
                                     // translate line ends on Windows.
                                     std::ifstream in(path, std::ios::binary);
                                     if (!in)
                                         return nullptr;
                                     auto *data = new (std::nothrow) TProcFileData(&lib, in);
                                     // The constructor reports unreadable content through its
                                     // error code, so an object can exist and still be unusable.
                                     // It is then released and null returned, which leaves callers
                                     // a single failure to test for.
                                     if (data && data->GetErrorCode() != 0) {
                                         TProcFileData::ReleaseProcFileData(data);
                                         return nullptr;
                                     }
                                     return data;
                                 });
}

TProcFileData *TCMSLibrary::ProcFileDataNew(Handle h, int32_t ink_set, int32_t S, int32_t N, const int32_t *const *keys,
                                            const int32_t *level_counts, const double *const *levels,
                                            const int32_t *const *step_counts, const double *const *const *steps)
{
    return cms_api::with_library(
        std::move(h), static_cast<TProcFileData *>(nullptr), [&](TLibrary &lib) -> TProcFileData * {
            const std::vector<TInkKey> inks = TIDB_GetInkSetInks(ink_set);
            // N must equal the number of inks in the ink set, because the names, books and role
            // keys below are all indexed by the same ink number. An unknown ink set yields no keys
            // and is refused as well.
            if (inks.empty() || N != int32_t(inks.size()) || S < 1 || !keys || !level_counts || !levels ||
                !step_counts || !steps)
                return nullptr;
            // The per-series arrays are walked by their counts: each count is bounded first.
            if (S > TProcDataStructure::kMaxSeries || N > TProcDataStructure::kMaxInks)
                return nullptr;
            // Checks the nested arrays from the outside in, so that no pointer or count is used
            // before it has been tested. A series with zero levels may leave its level arrays
            // null, and a level with zero steps may leave its step array null. A null keys[s] is
            // always refused.
            for (int32_t s = 0; s < S; ++s) {
                if (!keys[s] || level_counts[s] < 0 || level_counts[s] > TProcDataStructure::kMaxLevels ||
                    (level_counts[s] > 0 && (!levels[s] || !step_counts[s] || !steps[s])))
                    return nullptr;
                for (int32_t l = 0; l < level_counts[s]; ++l)
                    if (step_counts[s][l] < 0 || step_counts[s][l] > TProcDataStructure::kMaxSteps ||
                        (step_counts[s][l] > 0 && !steps[s][l]))
                        return nullptr;
            }
            std::vector<int32_t> flat_keys, flat_counts;
            std::vector<double> flat_levels, flat_steps;
            // Turns the nested arrays into consecutive ones, which the layout constructor takes.
            // level_counts already has one entry per series and is passed on as it is. The checks
            // above must come first, since flattening walks the arrays by these counts.
            TProcDataStructure::FlattenLayout(S, N, keys, level_counts, levels, step_counts, steps, &flat_keys,
                                              &flat_levels, &flat_counts, &flat_steps);
            const TProcDataStructure layout(S, N, flat_keys.data(), level_counts, flat_levels.data(),
                                            flat_counts.data(), flat_steps.data());
            // The loops above test just pointers and counts; whether the values form a valid
            // layout is known only from the constructor's error code.
            if (layout.GetErrorCode() != 0)
                return nullptr;
            std::vector<std::string> names, books;
            for (const TInkKey &k : inks) {
                names.push_back(k.GetInkName());
                books.push_back(k.GetBookName());
            }
            // The pointers are gathered in a second pass, after names and books have reached their
            // final size. Taking them while those vectors still grow could leave pointers to moved
            // strings.
            std::vector<const char *> name_ptrs, book_ptrs;
            for (int32_t i = 0; i < N; ++i) {
                name_ptrs.push_back(names[size_t(i)].c_str());
                book_ptrs.push_back(books[size_t(i)].c_str());
            }
            const TProcMetaInfo none; // an empty description
            // The black ink is the first ink the first series keys with role 0.
            int32_t black = -1;
            // With first-series keys 1, 2, 3, 0 the result is index 3. The loop ends at the first
            // match, and if no ink has role 0 the index stays -1.
            for (int32_t i = 0; i < N && black < 0; ++i)
                if (keys[0] && keys[0][i] == 0)
                    black = i;
            auto *data = new (std::nothrow) TProcFileData(&lib, 0, -1, layout, N, name_ptrs.data(), book_ptrs.data(),
                                                          black, 1, 0, nullptr, "", &none);
            if (data && data->GetErrorCode() != 0) {
                TProcFileData::ReleaseProcFileData(data);
                return nullptr;
            }
            return data;
        });
}

TProc *TCMSLibrary::TCMS_ProcOpenEx(Handle h, const char *name, TWFC *options)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        return fac && name ? fac->GetProc(name, options) : nullptr;
    });
}

TProc *TCMSLibrary::TCMS_ProcOpenFourInkView(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        TProc *p = fac && name ? fac->GetProc(name) : nullptr;
        if (!p)
            return nullptr;
        // The factory's four-ink derivation decides which kinds have a view: every multi-colour
        // process, ICC and ink processes of more inks than four.
        TProc *four = fac->MakeCMYKProc(p);
        // The source was opened merely to derive the view, so its reference is returned whether or
        // not a view came out. A non-null result is a separate process for the caller to release.
        fac->ReleaseProc(p);
        return four;
    });
}

TProc *TCMSLibrary::TCMS_ProcImportFile(Handle h, const char *path, int32_t create_anyway, const char *name,
                                        void *names)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        return fac && path ? fac->ImportProcFile(path, create_anyway, name, names) : nullptr;
    });
}

TProc *TCMSLibrary::TCMS_ProcInstallICCProfile(Handle h, const char *source, const char *name)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || !source || !name || !*name)
            return nullptr;
        return fac->ImportICCProfile(source, name);
    });
}

TProc *TCMSLibrary::TCMS_ProcGetLab(Handle h, double white_point)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        return fac ? fac->GetLabProc(white_point) : nullptr;
    });
}

// The second number is accepted but not used; the factory receives the first one alone.
TProc *TCMSLibrary::TCMS_ProcGetXYZ(Handle h, double value, double)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        return fac ? fac->GetXYZProc(value) : nullptr;
    });
}

int32_t TCMSLibrary::TCMS_IsICCProfileFile(Handle h, const char *path)
{
    return cms_api::with_library(
        std::move(h), 0, [&](TLibrary &) -> int32_t { return path && TProcFac::IsICCProfileFile(path) ? 1 : 0; });
}

int32_t TCMSLibrary::TCMS_IsProcessFileName(Handle h, const char *path)
{
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &) -> int32_t {
        if (!path)
            return 0;
        // Looks at the text alone and does not open the file. The ending may stand anywhere in the
        // path, so "a.proc.bak" also answers 1, and case matters: "a.PROC" answers 0.
        return std::strstr(path, ".meas") || std::strstr(path, ".mon") || std::strstr(path, ".proc") ? 1 : 0;
    });
}

int32_t TCMSLibrary::TCMS_ProcFacDump(Handle h)
{
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        const char dashes[] = "--------------------------------------";
        std::printf("%s\n", dashes);
        int32_t total = 0;
        for (const char *kind : {"mon", "spec", "lab", "xyz", "print"}) {
            std::printf("PROCESS TYPE %s :\n", kind);
            std::printf("-------------------\n");
            // The position starts again at 0 for each kind, so the whole list is walked five times
            // and printed grouped by kind. A process of some other kind is neither printed nor
            // included in the total. Without a factory the headings still appear, with a total of
            // 0.
            int32_t it = 0;
            while (fac) {
                const char *name = fac->NextProcName(&it, nullptr, 0);
                if (!name)
                    break;
                const char *type = fac->GetProcName(name);
                if (type && reuse_strcmp_nocase(type, kind) == 0) {
                    std::printf("%s\n", name);
                    ++total;
                }
            }
        }
        std::printf("Total nr of processes in factory: %d\n", total);
        std::printf("%s\n", dashes);
        std::fflush(stdout);
        return 0;
    });
}

uint8_t TCMSLibrary::TCMS_ProcFacSetReuseFlag(Handle h, uint8_t flag)
{
    return cms_api::with_library(std::move(h), uint8_t(0), [&](TLibrary &lib) -> uint8_t {
        TProcFac *fac = lib.GetProcFac();
        return fac ? fac->SetReuseRestriction(flag) : 0;
    });
}

void TCMSLibrary::TCMS_ProcFacUpdateInks(Handle h)
{
    cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        return fac ? fac->MarkInkProcsForUpdate() : 0;
    });
}

uint8_t TCMS_ProcFacSetReuseFlag(uint8_t flag)
{
    return TCMSLibrary::TCMS_ProcFacSetReuseFlag(cms_api::process_handle(), flag);
}

int32_t TCMS_ProcFacUpdateInks()
{
    // The library form returns nothing, so this one answers 0 whatever happened.
    TCMSLibrary::TCMS_ProcFacUpdateInks(cms_api::process_handle());
    return 0;
}

// Checks that a process is ready for conversion: it must be of an accepted kind, resolve to an
// illuminant, load, and turn bare paper into a plausible colour. The unnamed parameters have no
// influence. The result is 0 when all of this holds and -1 otherwise.
int32_t TCMS_ProcBuild(TProc *process, const TIlluminant *illuminant, int32_t, int32_t, int32_t, void *)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!process)
            return -1;
        // Measured data qualify only together with one of the two process kinds tested here. The
        // next line lets XYZ-device, ICC and ink processes through without measured data.
        const bool measured_model = process->HoldsMeasuredData() && (process->IsNAndK() || process->IsMultiColour());
        if (!measured_model && !process->IsXYZDevProcess() && !process->IsICCDevice() && !process->IsInkProcess())
            return -1;
        const TIlluminant *ill = TCMS_ProcResolveIlluminant(process, illuminant);
        TLibrary *lib = process->Library();
        if (!ill || !lib)
            return -1;
        // Loading must come before the ink count and the trial conversion, which both read from
        // the process.
        if (process->Load() != 0)
            return -1;
        const int32_t n = process->GetNrOfInks();
        // Bounds the size of the paper vector, so a nonsensical count can neither request a huge
        // allocation nor wrap when cast to size_t.
        if (n < 1 || n > 64)
            return -1;
        // The paper white (no ink: 1.0 on every channel) must convert to a real colour.
        std::vector<double> paper(size_t(n), 1.0);
        double xyz[3] = {};
        if (process->DevToXYZ(paper.data(), xyz, 5, ill, lib->GetObserver(), nullptr, 0) != 0)
            return -1;
        // Y must be above zero as well as finite: an all-zero result would pass a pure finiteness
        // test although paper reflects light.
        return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]) && xyz[1] > 0 ? 0 : -1;
    });
}

int32_t TCMSLibrary::TCMS_ProcIsInDomain(Handle h, const char *name, const double *values, int32_t)
{
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) -> int32_t {
        TProcFac *fac = lib.GetProcFac();
        TProc *p = fac && name ? fac->GetProc(name) : nullptr;
        if (!p)
            return -1;
        // Without values the call only tests whether the process exists: 0 means that it could be
        // opened, while an unknown name has already returned -1. With values, the answer is that
        // of IsInDomain.
        const int32_t rc = values ? p->IsInDomain(values) : 0;
        fac->ReleaseProc(p);
        return rc;
    });
}

std::string TCMS_ProcMakeUniqueName(TCMSLibraryHandle h, const char *base)
{
    return cms_api::with_library(std::move(h), std::string(), [&](TLibrary &lib) -> std::string {
        TProcFac *fac = lib.GetProcFac();
        char name[257] = {};
        // A null base is treated as an empty one. An empty result string tells the caller that no
        // unique name could be made.
        if (!fac || fac->MakeUniqueProcName(base ? base : "", name, sizeof name, nullptr) != 0)
            return std::string();
        return std::string(name);
    });
}

// The forms without a handle work on the handle from cms_api::process_handle(). Ownership is the
// same as in the forms with one: the returned process has to be released.
TProc *TCMS_ProcOpen(const char *name) { return TCMSLibrary::TCMS_ProcOpen(cms_api::process_handle(), name); }
TProc *TCMS_ProcGetLab(double white_point)
{
    return TCMSLibrary::TCMS_ProcGetLab(cms_api::process_handle(), white_point);
}
TProc *TCMS_ProcGetXYZ(double value, double unused)
{
    return TCMSLibrary::TCMS_ProcGetXYZ(cms_api::process_handle(), value, unused);
}
int32_t TCMS_ProcIsInDomain(const char *name, const double *values)
{
    return TCMSLibrary::TCMS_ProcIsInDomain(cms_api::process_handle(), name, values, 0);
}

// ---------------------------------------------------------------- tag lists

TTagList *TCMSLibrary::TCMS_TagListNewEmpty(Handle h)
{
    return cms_api::with_library(std::move(h), static_cast<TTagList *>(nullptr),
                                 [](TLibrary &lib) -> TTagList * { return new TQXCMSTagList(&lib); });
}

TTagList *TCMSLibrary::TCMS_ICCTagListNewEmpty(Handle h)
{
    return cms_api::with_library(std::move(h), static_cast<TTagList *>(nullptr),
                                 [](TLibrary &lib) -> TTagList * { return new TICCTagList(&lib); });
}

TTagList *TCMSLibrary::TCMS_TagListNew(Handle h, const uint8_t *block, uint32_t length)
{
    return cms_api::with_library(std::move(h), static_cast<TTagList *>(nullptr), [&](TLibrary &lib) -> TTagList * {
        if (!block)
            return nullptr;
        // The block is first read as a TQXCMSTagList and, if that reports an error, as a
        // TICCTagList. The order decides which type a block gets when both could read it. The
        // unique pointer deletes a list that failed, so the caller gets a usable list or null.
        std::unique_ptr<TTagList> list(new TQXCMSTagList(&lib, block, length));
        if (list->GetStatus() == 0)
            return list.release();
        list.reset(new TICCTagList(&lib, block, length));
        return list->GetStatus() == 0 ? list.release() : nullptr;
    });
}

TTagList *TCMS_TagListNewEmpty() { return TCMSLibrary::TCMS_TagListNewEmpty(cms_api::process_handle()); }

TTagList *TCMS_TagListNew(const uint8_t *block, uint32_t length)
{
    return TCMSLibrary::TCMS_TagListNew(cms_api::process_handle(), block, length);
}

// C interface: tag lists the entries return as new are the caller's, freed here.
int32_t TCMS_TagListDelete(TTagList *list)
{
    // Deleting null does nothing, so a failed creation needs no special case at the caller.
    delete list;
    return 0;
}

int32_t TCMS_TagListSetFromProc(TTagList *list, TProc *process)
{
    return cms_api::guard(-1, [&]() -> int32_t { return list ? list->SetFromProc(process) : -1; });
}

int32_t TCMS_TagListGetCount(TTagList *list)
{
    return cms_api::guard(0, [&]() -> int32_t { return list ? list->GetCount() : 0; });
}

int32_t TCMS_TagListMerge(TTagList *list, TTagList *other)
{
    return cms_api::guard(-1, [&]() -> int32_t { return list && other ? list->Merge(other) : -1; });
}

const uint8_t *TCMS_TagListGetData(TTagList *list, int32_t *size)
{
    return cms_api::guard(static_cast<const uint8_t *>(nullptr), [&]() -> const uint8_t * {
        uint32_t n = 0;
        const uint8_t *data = list ? list->GetData(&n) : nullptr;
        // The size is written in the failing case too, as 0, so the caller never reads a stale
        // length. The bytes are handed out as the list returned them, without a copy made here.
        if (size)
            *size = data ? int32_t(n) : 0;
        return data;
    });
}

// ---------------------------------------------------------------- operations on processes

int32_t TCMS_ProcRelease(TProc *process)
{
    return cms_api::guard(0, [&]() -> int32_t {
        if (!process)
            return 0;
        // The process is returned to the factory of its own library rather than deleted, because
        // other holders may still have references to it. A process without a library or factory is
        // left as it is. After this call the caller must not use the pointer.
        TLibrary *lib = process->Library();
        TProcFac *fac = lib ? lib->GetProcFac() : nullptr;
        if (fac)
            fac->ReleaseProc(process);
        return 0;
    });
}

int32_t TCMS_ProcIsEqual(const TProc *process, const TProc *other)
{
    // Two null processes count as equal and a single null one as different, so IsEqual runs only
    // with two real processes.
    if (!process && !other)
        return 1;
    if (!process || !other)
        return 0;
    return cms_api::guard(0, [&]() -> int32_t { return process->IsEqual(other); });
}

int32_t TCMS_ProcSaveAs(TProc *process, const char *name, int32_t overwrite, void *user,
                        int32_t (*progress)(void *, float))
{
    return cms_api::guard(-1,
                          [&]() -> int32_t { return process ? process->SaveAs(name, overwrite, user, progress) : -1; });
}

int32_t TCMS_ProcExport(TProc *process, const char *path, const void *names)
{
    return cms_api::guard(-1, [&]() -> int32_t { return process ? process->Export(path, names) : -1; });
}

int32_t TCMS_ProcSetProofInfo(TProc *process, const char *proofer, const char *ink_limit, const char *link_name)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!process)
            return -1;
        TLibrary *lib = process->Library();
        TProcFac *fac = lib ? lib->GetProcFac() : nullptr;
        // With a factory, one call sets the three texts. Without one they are set on the process
        // in turn, null or empty texts being skipped. If one of them is refused, the earlier ones
        // stay set, but SetChanged is not reached.
        if (fac) {
            if (fac->SetProcTexts(process, proofer, ink_limit, link_name) != 0)
                return -1;
        } else {
            const struct {
                TProcAttributes::Text which;
                const char *text;
            } fields[] = {{TProcAttributes::Proofer, proofer},
                          {TProcAttributes::InkLimit, ink_limit},
                          {TProcAttributes::EplName, link_name}};
            for (const auto &f : fields)
                if (f.text && *f.text && process->SetAttribute(f.which, f.text) != 0)
                    return -1;
        }
        process->SetChanged(1);
        return 0;
    });
}

const char *TCMS_ProcGetFileName(const TProc *process) { return process ? process->GetFileName() : nullptr; }
const char *TCMS_ProcGetShortId(const TProc *process) { return process ? process->GetTagLabel() : nullptr; }
// The proposed name, else the name stored in the process list, else the file name.
const char *TCMS_ProcGetDisplayName(const TProc *process) { return process ? process->GetDisplayName() : nullptr; }
const char *TCMS_ProcGetKind(const TProc *process) { return process ? process->GetType() : nullptr; }
const char *const *TCMS_ProcGetInkBooks(const TProc *process) { return process ? process->GetInkBooks() : nullptr; }
const char *const *TCMS_ProcGetInkNames(const TProc *process) { return process ? process->GetInkNames() : nullptr; }
const char *TCMS_ProcGetIlluminantName(const TProc *process)
{
    return process ? process->GetIlluminantName() : nullptr;
}
const char *TCMS_ProcGetProofer(const TProc *process) { return attribute(process, TProcAttributes::Proofer); }
const char *TCMS_ProcGetInkLimit(const TProc *process) { return attribute(process, TProcAttributes::InkLimit); }
const char *TCMS_ProcGetLinkName(const TProc *process) { return attribute(process, TProcAttributes::EplName); }
const char *TCMS_ProcGetSubstrate(const TProc *process) { return attribute(process, TProcAttributes::Substrate); }
const char *TCMS_ProcGetScreen(const TProc *process) { return attribute(process, TProcAttributes::Screening); }
const char *TCMS_ProcGetInkType(const TProc *process) { return attribute(process, TProcAttributes::InkType); }
const char *TCMS_ProcGetDate(const TProc *process) { return process ? process->GetDate() : nullptr; }
const char *TCMS_ProcGetMeasCondition(const TProc *process)
{
    return attribute(process, TProcAttributes::MeasCondition);
}
const char *TCMS_ProcGetSolvaneId(const TProc *process) { return attribute(process, TProcAttributes::ExtendedGamutId); }

int32_t TCMS_ProcGetNrOfInks(const TProc *process) { return process ? process->GetNrOfInks() : 0; }
// A null process answers -1 and not 0, since 0 is a valid ink index.
int32_t TCMS_ProcGetBlackIndex(const TProc *process) { return process ? process->GetBlackIndex() : -1; }
int32_t TCMS_ProcGetInkSetId(const TProc *process)
{
    return cms_api::guard(-1, [&]() -> int32_t { return process ? process->ComputeInkSetId() : -1; });
}
int32_t TCMS_ProcGetEdited(const TProc *process) { return process ? process->IsEdited() : 0; }
// Callers pass a process; a null one answers 0 rather than being read.
int32_t TCMS_ProcIsStored(const TProc *process) { return process ? process->IsPermanent() : 0; }
int32_t TCMS_ProcGetVersion(const TProc *process) { return process ? process->GetVersion() : 0; }

int32_t TCMS_ProcSetShortId(TProc *process, const char *id)
{
    if (!process)
        return -1;
    process->SetTagLabel(id); // at most 32 characters are kept
    return 0;
}

int32_t TCMS_ProcSetBlackIndex(TProc *process, int32_t index) { return process ? process->SetBlackIndex(index) : -1; }

int32_t TCMS_ProcSetProofProcess(TProc *process, int32_t value)
{
    if (!process)
        return -1;
    process->SetProofProcess(value);
    return 0;
}

// This setter and the two after it share set_attribute_if_new: they answer 0 when there is nothing
// to change, and an empty text leaves the present one standing.
int32_t TCMS_ProcSetInkType(TProc *process, const char *text)
{
    return cms_api::guard(-1, [&] { return set_attribute_if_new(process, TProcAttributes::InkType, text); });
}
int32_t TCMS_ProcSetMeasCondition(TProc *process, const char *text)
{
    return cms_api::guard(-1, [&] { return set_attribute_if_new(process, TProcAttributes::MeasCondition, text); });
}
int32_t TCMS_ProcSetSolvaneId(TProc *process, const char *text)
{
    return cms_api::guard(-1, [&] { return set_attribute_if_new(process, TProcAttributes::ExtendedGamutId, text); });
}

int32_t TCMS_ProcSetProduct(TProc *process, const char *text)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!process)
            return -1;
        // Unlike the setters above, null is passed on as an empty text, so the product can be
        // cleared. There is also no comparison with the present text, so setting the same product
        // again still marks the process as changed.
        const int32_t rc = process->SetProduct(text ? text : "");
        if (rc == 0)
            process->SetChanged(1);
        return rc;
    });
}

int32_t TCMS_ProcSetInkNames(TProc *process, const char *const *inks, const char *const *books)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!process)
            return -1;
        // The number of inks comes from the process, so both arrays are expected to hold
        // GetNrOfInks() entries. Names can be replaced this way, but the ink count cannot change.
        const int32_t rc = process->SetInks(process->GetNrOfInks(), inks, books);
        if (rc == 0)
            process->SetChanged(1);
        return rc;
    });
}

void TCMS_ProcSetEdited(TProc *process, int32_t value, int32_t, int32_t)
{
    if (!process)
        return;
    // Runs for any value, so taking the edited mark away also counts as a change. The last two
    // parameters are ignored.
    process->SetChanged(1);
    // The stabiliser notes the change: its conversion, built from the process before the edit,
    // is made anew at its next use.
    if (process->HasStabilizer())
        process->DropStabilizer();
    process->SetEdited(value);
}

int32_t TCMS_ProcUpdateVersion(TProc *process)
{
    if (!process)
        return -1;
    // The version becomes 122 whatever it was before.
    process->SetVersion(122);
    return 0;
}

int32_t TCMS_ProcIsBuiltFromInks(const TProc *process) { return process ? process->IsInkModel() : 0; }
int32_t TCMS_ProcIsICC(const TProc *process) { return process ? process->IsICCDevice() : 0; }
int32_t TCMS_ProcIsPart(const TProc *process) { return process ? process->IsPartProcess() : 0; }
int32_t TCMS_ProcIsInk(const TProc *process) { return process ? process->IsInkProcess() : 0; }
int32_t TCMS_ProcIsMultiColorOf(const TProc *process, const TProc *other)
{
    // A multi-colour process of the other's inks: both multi-colour and equal in their inks.
    if (!process || !other || !process->IsMultiColour())
        return 0;
    return cms_api::guard(0, [&]() -> int32_t { return process->IsEqual(other); });
}
int32_t TCMS_ProcIsMultiColor(const TProc *process) { return process ? process->IsMultiColour() : 0; }
int32_t TCMS_ProcIsXYZDevice(const TProc *process) { return process ? process->IsXYZDevProcess() : 0; }
int32_t TCMS_ProcIsNAndK(const TProc *process) { return process ? process->IsNAndK() : 0; }
uint8_t TCMS_ProcIsSpectral(const TProc *process) { return process && process->IsSpectral() ? 1 : 0; }

const char *TCMS_ProcGetFieldsText(const TProc *process, int32_t *length)
{
    // One string serves the calls for all processes, so a returned pointer holds its text only
    // until the next successful call. A caller that needs the text longer, or needs two texts at
    // once, must copy it.
    static std::string *text = new std::string; // never destroyed: C entries may run at exit
    return cms_api::guard(static_cast<const char *>(nullptr), [&]() -> const char * {
        if (!process)
            return nullptr;
        std::ostringstream out;
        // The stream is tested as well as the return code, so that text cut short by a failed
        // write is not handed out. The text of the previous successful call stays untouched in
        // that case.
        if (process->WriteFields(out) != 0 || !out) {
            if (length)
                *length = 0;
            return nullptr;
        }
        *text = out.str();
        if (length)
            *length = int32_t(text->size());
        return text->c_str();
    });
}

uint8_t *TCMS_ProcGetICCProfileData(TProc *process, int32_t *length)
{
    return cms_api::guard(static_cast<uint8_t *>(nullptr), [&]() -> uint8_t * {
        if (!process || !process->IsICCDevice())
            return nullptr;
        int32_t size = 0;
        const uint8_t *data = process->GetProfileData(&size);
        if (!data || size <= 0) {
            if (length)
                *length = 0;
            return nullptr;
        }
        // The caller gets its own copy, which stays valid after the process is released. It comes
        // from malloc, so it has to be freed with free and not with delete.
        auto *copy = static_cast<uint8_t *>(std::malloc(size_t(size)));
        if (!copy) {
            reuse_error("Out of memory in the colour-management interface", kSource, __LINE__);
            if (length)
                *length = 0;
            return nullptr;
        }
        std::memcpy(copy, data, size_t(size));
        if (length)
            *length = size;
        return copy;
    });
}

// ---------------------------------------------------------------- ICC profile information

int32_t TCMS_ProcGetICCHeader(TProc *process, char *creator5, char *version5, char *device_class8, char *space8,
                              char *pcs8, char *cmm8, int32_t *intent)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!process || !process->IsICCDevice())
            return -1;
        if (process->GetICCHeader(creator5, version5, device_class8, space8, pcs8, cmm8, intent) != 0) {
            reuse_error("Could not get the header data of the ICC profile \n", kSource, __LINE__);
            return -1;
        }
        return 0;
    });
}

int32_t TCMS_ProcGetGamutMapping(TProc *process)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // A dynamic_cast of a null pointer gives null, so a null process and one that is not a
        // TProcICCDev both end in -1.
        auto *icc = dynamic_cast<TProcICCDev *>(process);
        return icc ? icc->GetGamutMapping() : -1;
    });
}

int32_t TCMS_ProcIsOwnICCProfile(const TProc *process)
{
    return cms_api::guard(
        0, [&]() -> int32_t { return process && process->IsICCDevice() && process->HasOwnProfile() ? 1 : 0; });
}

int32_t TCMS_ProcHasPrivateData(TProc *process)
{
    return cms_api::guard(0, [&]() -> int32_t {
        auto *icc = process && process->IsICCDevice() ? dynamic_cast<TProcICCDev *>(process) : nullptr;
        return icc ? icc->HasPrivateData() : 0;
    });
}

// ---------------------------------------------------------------- conversions

const TIlluminant *TCMS_ProcResolveIlluminant(const TProc *process, const TIlluminant *illuminant)
{
    // Decides which illuminant a conversion may use, or returns null when the caller's choice
    // conflicts with the process. The convert template turns null into result 1, so a caller sees
    // the conflict before anything is written to its arrays.
    return cms_api::guard(static_cast<const TIlluminant *>(nullptr), [&]() -> const TIlluminant * {
        if (!process)
            return nullptr;
        const char *own = process->GetIlluminantName();
        // With no illuminant given, the one named by the process is looked up. If that name is
        // unknown, the lookup's own answer is returned and the library's default is not tried. The
        // default serves a process without a name, or a library without an illuminant factory.
        if (!illuminant) {
            TLibrary *lib = process->Library();
            if (!lib)
                return nullptr;
            if (own && lib->GetIlluminantFactory())
                return lib->GetIlluminantFactory()->GetIlluminant(own);
            return lib->GetIlluminant();
        }
        // A process that names no illuminant accepts whichever one the caller gives.
        if (!own)
            return illuminant;
        const char *given = illuminant->Name();
        if (is_d50_name(own) && is_d50_name(given))
            return illuminant;
        // Apart from the two D50 spellings, the names must agree exactly. A process stored with
        // "D50" accepts "CIE Illuminant D50", but "CIE Illuminant D65" gives null.
        return given && std::strcmp(given, own) == 0 ? illuminant : nullptr;
    });
}

namespace {

// What every sample of a conversion uses.
struct Conversion {
    const TIlluminant *illuminant;
    const TObserver *observer;
    // Filled only for entries that ask for a white. For the XYZ entries it stays zero and must not
    // be used.
    double white[3];
    // The number of device values per sample, which is also the stride through the values array:
    // with four inks, sample 2 starts at index 8.
    size_t inks;
};

// The frame of the conversion entries: 1 for a null process or when no illuminant applies, -1
// for missing arrays (with samples to convert) or, when a white is asked for (white_flag), a
// bad white; else prepare (conversion) gives the step that converts sample i, which runs for
// every sample with the progress after each; 0.
template <class Prepare>
int32_t convert(TProc *process, const TIlluminant *illuminant, int32_t count, bool arrays, const int32_t *white_flag,
                TCMSProgressFunc progress, Prepare prepare)
{
    return cms_api::guard(1, [&]() -> int32_t {
        if (!process)
            return 1;
        // The order of the checks fixes the result code: with both a conflicting illuminant and
        // missing arrays the answer is 1, not -1. The checks, including the one for the white,
        // also run when count is 0 or less; just the loop is then skipped.
        Conversion c{TCMS_ProcResolveIlluminant(process, illuminant), nullptr, {}, 0};
        if (!c.illuminant)
            return 1;
        if (count > 0 && !arrays)
            return -1;
        c.observer = process->Library() ? process->Library()->GetObserver() : nullptr;
        if (white_flag && !conversion_white(process, *white_flag, c.illuminant, c.observer, c.white))
            return -1;
        c.inks = size_t(process->GetNrOfInks());
        // Called once, after the white and ink count are known, so costly preparation is not
        // repeated per sample. The step may refer to c, because c lives until the loop has ended.
        auto step = prepare(c);
        for (int32_t i = 0; i < count; ++i) {
            step(size_t(i));
            // Reports finished samples, so the last call carries i + 1 equal to count. It runs on
            // the converting thread, and a slow callback therefore slows the conversion.
            if (progress)
                progress(0, count, i + 1);
        }
        return 0;
    });
}

} // namespace

int32_t TCMS_ProcDevToLabSimple(TProc *process, const TIlluminant *illuminant, int32_t use_process_white,
                                const double *values, double *lab, int32_t count)
{
    return TCMS_ProcDevToLab(process, use_process_white, values, lab, illuminant, count, nullptr);
}

int32_t TCMS_ProcLabToDevSimple(TProc *process, const TIlluminant *illuminant, int32_t use_process_white,
                                const double *lab, double *values, double *errors, int32_t count)
{
    // Passes pattern null, no retry, no progress and black mode 0. As that mode is not 4, the
    // inversion runs with SetBlack(1.0).
    return TCMS_ProcLabToDev(process, use_process_white, lab, values, errors, illuminant, 0, nullptr, count, nullptr, 0,
                             0.0, 0);
}

int32_t TCMS_ProcDevToLab(TProc *process, int32_t use_process_white, const double *values, double *lab,
                          const TIlluminant *illuminant, int32_t count, TCMSProgressFunc progress)
{
    // The address of use_process_white tells convert that a white is needed; its value selects
    // which one. The same flag selects mode 3 or 5 in the step below, so the XYZ values and the
    // white they are divided by always belong together.
    return convert(process, illuminant, count, values && lab, &use_process_white, progress, [&](const Conversion &c) {
        return [&](size_t i) {
            double xyz[3] = {};
            process->DevToXYZ(values + i * c.inks, xyz, use_process_white ? 3 : 5, c.illuminant, c.observer, nullptr,
                              0);
            sfm_xyz_to_lab(c.white, xyz, lab + 3 * i);
        };
    });
}

int32_t TCMS_ProcLabToDev(TProc *process, int32_t use_process_white, const double *lab, double *values, double *errors,
                          const TIlluminant *illuminant, int32_t inversion, const char *pattern, int32_t count,
                          TCMSProgressFunc progress, int32_t retry, double retry_threshold, int32_t black_mode)
{
    // Declared outside convert because the steps run after the preparing lambda has returned. Held
    // inside that lambda, the parameters would be gone before the first sample used them.
    std::unique_ptr<TMap> map;
    return convert(process, illuminant, count, values && lab, &use_process_white, progress, [&](const Conversion &c) {
        map.reset(process->MakeInversionParams(5, -1, pattern));
        // MakeInversionParams may return null. The inversion then runs with a null map, and
        // neither the black setting nor the intent is applied.
        if (map) {
            // Only black mode 4 sets 0.0, and other values set 1.0. TCMS_ProcLabToDevBest passes
            // 4, while TCMS_ProcLabToDevSimple passes 0.
            map->SetBlack(black_mode == 4 ? 0.0 : 1.0);
            // The inverse of the forward conversion of the same white: relative to the process
            // white with it (mode 3), absolute without it (mode 5).
            map->SetIntent(use_process_white ? 3 : 5);
        }
        return [&](size_t i) {
            double xyz[3], local_error = 0;
            // The error array is optional for the caller, but invert_one reads the error to decide
            // on a retry, so a local variable takes its place when there is none.
            double *error = errors ? errors + i : &local_error;
            sfm_lab_to_xyz(c.white, lab + 3 * i, xyz);
            invert_one(process, c.illuminant, c.observer, map.get(), xyz, values + i * c.inks, error, inversion, 0,
                       retry, retry_threshold, pattern);
        };
    });
}

int32_t TCMS_ProcDevToXYZ(TProc *process, const double *values, double *xyz, const TIlluminant *illuminant,
                          int32_t count)
{
    // The null white flag means that no reference white is computed or checked, so an unusable
    // white cannot make this entry fail. Mode 5 is fixed, which gives absolute values.
    return convert(process, illuminant, count, values && xyz, nullptr, nullptr, [&](const Conversion &c) {
        return [&](size_t i) {
            process->DevToXYZ(values + i * c.inks, xyz + 3 * i, 5, c.illuminant, c.observer, nullptr, 0);
        };
    });
}

int32_t TCMS_ProcXYZToDev(TProc *process, const double *xyz, double *values, double *errors,
                          const TIlluminant *illuminant, int32_t inversion, int32_t count, TCMSProgressFunc progress)
{
    std::unique_ptr<TMap> map;
    return convert(process, illuminant, count, values && xyz, nullptr, progress, [&](const Conversion &c) {
        map.reset(process->MakeInversionParams(5, -1, nullptr));
        return [&](size_t i) {
            double local_error = 0;
            double *error = errors ? errors + i : &local_error;
            // Here b2a is 1, where TCMS_ProcLabToDev passes 0, and the retry is off. An
            // out-of-gamut colour therefore keeps its first result, with the negative error left
            // for the caller to judge.
            invert_one(process, c.illuminant, c.observer, map.get(), xyz + 3 * i, values + i * c.inks, error, inversion,
                       1, 0, 0, nullptr);
        };
    });
}

int32_t TCMS_ProcIsLabInGamut(TProc *process, const TIlluminant *illuminant, int32_t use_process_white,
                              const double *lab)
{
    // Uses the same pairing of white and mode as the Lab conversions, so the answer fits what
    // TCMS_ProcLabToDev would do with the same flag. Bad arguments, a conflicting illuminant or an
    // unusable white answer 0, so 0 can also mean that the question could not be decided.
    return cms_api::guard(0, [&]() -> int32_t {
        if (!process || !lab)
            return 0;
        const TIlluminant *ill = TCMS_ProcResolveIlluminant(process, illuminant);
        if (!ill)
            return 0;
        const TObserver *obs = process->Library() ? process->Library()->GetObserver() : nullptr;
        double white[3], xyz[3];
        if (!conversion_white(process, use_process_white, ill, obs, white))
            return 0;
        sfm_lab_to_xyz(white, lab, xyz);
        return process->IsXYZInGamut(ill, obs, xyz, use_process_white ? 3 : 5);
    });
}

bool TCMS_IsThreeInkPattern(int32_t count, const char *pattern)
{
    if (!pattern)
        return false;
    const size_t length = std::strlen(pattern);
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // number. No more than n characters are read, so a count above the text's length does no harm.
    const size_t n = count < 0 ? 0 : std::min(length, size_t(count));
    if (n < 4)
        return false;
    if (pattern[0] != '+' || pattern[1] != '+' || pattern[2] != '+' || pattern[3] == '+')
        return false;
    // Tests the whole text, not the part limited by count. "+++-" is accepted for any count of 4
    // or more.
    if (length <= 4)
        return true;
    // The text is longer than the four characters count allows, so "+++--" is refused with count 4
    // but accepted with count 5. With count 5, "+++-+" fails in the loop below because of its
    // fourth plus sign.
    if (n == 4)
        return false;
    for (size_t i = 4; i < n; ++i)
        if (pattern[i] == '+')
            return false;
    return true;
}

// ---------------------------------------------------------------- stabilisation rules

bool TDropOrForceRule::operator==(const TDropOrForceRule &o) const
{
    // Percentages are compared exactly, without a tolerance, so two rules that differ by a
    // rounding step count as different.
    return target == o.target && ink == o.ink && apply_drop == o.apply_drop && drop_percentage == o.drop_percentage &&
           apply_force_solid == o.apply_force_solid && force_solid_percentage == o.force_solid_percentage;
}

bool TAvoidCombinationRule::operator==(const TAvoidCombinationRule &o) const
{
    // The pair has no order: inks 1 and 2 equal inks 2 and 1. The remaining fields must still
    // agree exactly.
    const bool same_pair = (first_ink == o.first_ink && second_ink == o.second_ink) ||
                           (first_ink == o.second_ink && second_ink == o.first_ink);
    return same_pair && apply_range == o.apply_range && drop_percentage == o.drop_percentage &&
           force_solid_percentage == o.force_solid_percentage;
}

// ---------------------------------------------------------------- measured data

namespace {

// Gives null both for a null process and for one without file data, so the entries below need a
// single test for either case.
TProcFileData *measured_data(TProc *process) { return process ? process->GetFileData(0) : nullptr; }

} // namespace

const char *TCMS_ProcGetSpectrophotometer(TProc *process)
{
    return cms_api::guard(static_cast<const char *>(nullptr), [&]() -> const char * {
        TProcFileData *data = measured_data(process);
        return data ? data->GetSpectrophotometer().c_str() : nullptr;
    });
}

const char *TCMS_ProcGetChartName(TProc *process)
{
    return cms_api::guard(static_cast<const char *>(nullptr), [&]() -> const char * {
        TProcFileData *data = measured_data(process);
        return data ? data->GetChartName().c_str() : nullptr;
    });
}

const TOneMeasurement *TCMS_ProcGetWhiteMeasurement(TProc *process)
{
    return cms_api::guard(static_cast<const TOneMeasurement *>(nullptr), [&]() -> const TOneMeasurement * {
        TProcFileData *data = measured_data(process);
        return data ? data->GetWhite() : nullptr;
    });
}

int32_t TCMS_ProcSetSpectrophotometer(TProc *process, const char *text)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TProcFileData *data = measured_data(process);
        // Fills in a missing name but never replaces one. After a successful call with a non-empty
        // text, a second call returns -1 and the first name stays. TCMS_ProcSetChartName keeps the
        // same rule.
        if (!data || !text || !data->GetSpectrophotometer().empty())
            return -1;
        data->SetSpectrophotometer(text);
        return 0;
    });
}

int32_t TCMS_ProcSetChartName(TProc *process, const char *text)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TProcFileData *data = measured_data(process);
        if (!data || !text || !data->GetChartName().empty())
            return -1;
        data->SetChartName(text);
        return 0;
    });
}

const char *TCMS_ProcGetMeasGeomName(TProc *process)
{
    return cms_api::guard(static_cast<const char *>(nullptr), [&]() -> const char * {
        TProcFileData *data = measured_data(process);
        return data ? data->GetMeasGeomName() : nullptr;
    });
}

namespace {

// A list of the one condition the measured data keep: empty when the data lack it.
template <typename T, typename Get>
int32_t measuring_condition(TProc *process, std::vector<const T *> *list, int32_t *count, Get get)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // Both outputs are reset before the arguments are judged, so a caller that ignores -1
        // still finds an empty list and a count of 0 in whichever of them it passed.
        if (list)
            list->clear();
        if (count)
            *count = 0;
        if (!process || !list || !count)
            return -1;
        TProcFileData *data = measured_data(process);
        // Data without the condition, or a process without measured data, is no error: the result
        // is 0 with an empty list. Otherwise the list holds one pointer that it does not own, so
        // callers must not delete it.
        if (const T *item = data ? get(*data) : nullptr)
            list->push_back(item);
        *count = int32_t(list->size());
        return 0;
    });
}

} // namespace

int32_t TCMS_ProcGetMeasGeoms(TProc *process, std::vector<const TMeasGeom *> *list, int32_t *count)
{
    return measuring_condition<TMeasGeom>(process, list, count, [](TProcFileData &d) { return d.GetMeasGeom(); });
}

int32_t TCMS_ProcGetIlluminants(TProc *process, std::vector<const TIlluminant *> *list, int32_t *count)
{
    return measuring_condition<TIlluminant>(process, list, count, [](TProcFileData &d) { return d.GetIlluminant(); });
}

int32_t TCMS_ProcGetObservers(TProc *process, std::vector<const TObserver *> *list, int32_t *count)
{
    return measuring_condition<TObserver>(process, list, count, [](TProcFileData &d) { return d.GetObserver(); });
}

std::vector<std::shared_ptr<TOneMeasurement>> TCMS_ProcGetMeasurements(TCMSLibraryHandle h, TProc *process)
{
    using List = std::vector<std::shared_ptr<TOneMeasurement>>;
    return cms_api::with_library(std::move(h), List(), [&](TLibrary &) -> List {
        List list;
        TProcFileData *data = measured_data(process);
        if (!data)
            return list;
        const int32_t n = data->GetNrOfPatches(false);
        // Patches without a measurement are skipped, so a position in the result is not
        // necessarily a patch number. With patch 1 missing out of three, the list holds patches 0
        // and 2. The entries are clones owned by the shared pointers.
        for (int32_t i = 0; i < n; ++i)
            if (const TOneMeasurement *m = data->GetPatch(i))
                list.emplace_back(m->Clone());
        return list;
    });
}

// ---------------------------------------------------------------- best ink order

double TCMS_ProcLabToDevBestEx(TProc *process, const double *lab, int32_t flag, double *values, const double *reference,
                               int32_t, int32_t, int32_t, const char *pattern, int32_t retry, double retry_threshold,
                               int32_t black_mode)
{
    return cms_api::guard(-1.0, [&]() -> double {
        if (!process || !lab || !values)
            return -1.0;
        const int32_t n = process->GetNrOfInks();
        std::vector<double> own;
        // A starting point is computed only if the caller gave none. ICC processes of five or more
        // inks are left out, and their search receives a null reference.
        if (!reference && !(process->IsICCDevice() && n >= 5) && n > 0) {
            // The colour's own conversion gives the amounts the search starts from.
            TLibrary *lib = process->Library();
            // Preset to 1.0, which is no ink. If the conversion below ends early, the search
            // starts from 0 percent of each ink rather than from undefined numbers.
            own.assign(size_t(n), 1.0);
            TCMS_ProcLabToDev(process, flag, lab, own.data(), nullptr, lib ? lib->GetIlluminant() : nullptr, 0, pattern,
                              1, nullptr, retry, retry_threshold, black_mode);
            for (double &v : own)
                v = 100.0 - 100.0 * v;
            reference = own.data();
        }
        return process->BestInkOrder(lab, flag, pattern, values, reference);
    });
}

double TCMSLibrary::TCMS_ProcLabToDevBest(Handle h, const char *name, const double *lab, int32_t flag, double *values)
{
    return cms_api::with_library(std::move(h), -1.0, [&](TLibrary &lib) -> double {
        TProcFac *fac = lib.GetProcFac();
        TProc *p = fac && name ? fac->GetProc(name) : nullptr;
        if (!p)
            return -1.0;
        // Leaves the reference null, so the starting amounts come from the colour's own
        // conversion, here with black mode 4 and no retry. The process is opened by name for this
        // one search and released afterwards; -1.0 stands for failure.
        const double d = TCMS_ProcLabToDevBestEx(p, lab, flag, values, nullptr, 0, 0, 0, nullptr, 0, 0.0, 4);
        fac->ReleaseProc(p);
        return d;
    });
}

double TCMS_ProcLabToDevBest(const char *name, const double *lab, uint8_t flag, double *values)
{
    return TCMSLibrary::TCMS_ProcLabToDevBest(cms_api::process_handle(), name, lab, flag, values);
}

int32_t TCMS_ProcStabilize(TProc *process, int32_t mode, const void *record, double *values, const char *pattern,
                           int32_t *changed, double *difference, int32_t options)
{
    return cms_api::guard(-1, [&] {
        return cms_api::proc_stabilize(process, mode, record, values, pattern, changed, difference, options);
    });
}

// Takes changed before pattern, while TCMS_ProcStabilize takes pattern before changed. Mind the
// order when moving a call from one to the other.
int32_t TCMS_ProcStabilizeWithPar(TProc *process, const void *parameters, const void *record, double *values,
                                  int32_t *changed, const char *pattern, double *difference, int32_t options)
{
    return cms_api::guard(-1, [&] {
        return cms_api::proc_stabilize_with_par(process, parameters, record, values, changed, pattern, difference,
                                                options);
    });
}

int32_t TCMS_ProcStabilizeColor(TProc *process, const void *parameters, const void *record, const double *lab,
                                double *values, double *difference, const char *pattern, int32_t options)
{
    return cms_api::guard(-1, [&] {
        return cms_api::proc_stabilize_color(process, parameters, record, lab, values, difference, pattern, options);
    });
}

int32_t TCMS_ProcStabilizeInks(TProc *process, int32_t mode, const void *record, const double *inks,
                               const int32_t *ink_flags, double *values, const char *pattern, int32_t options)
{
    return cms_api::guard(-1, [&] {
        return cms_api::proc_stabilize_inks(process, mode, record, inks, ink_flags, values, pattern, options);
    });
}

TProc *TCMS_ProcNewFromCgatsSets(TCMSLibraryHandle h, const std::vector<const TCgats *> &sets, int32_t ink_set,
                                 int32_t proof, const char *name, int32_t overwrite)
{
    return cms_api::with_library(std::move(h), static_cast<TProc *>(nullptr), [&](TLibrary &lib) -> TProc * {
        TProcFac *fac = lib.GetProcFac();
        if (!fac || sets.empty() || !name || !*name || !name_fits(name))
            return nullptr;
        // One missing chart refuses the whole import, because leaving it out would shift the later
        // charts against their ink combinations.
        for (const TCgats *c : sets)
            if (!c)
                return nullptr;
        // One chart per sub-set; the combination row of a chart names, per ink of the set, the
        // chart's channel that prints it.
        const TInkCombinations maps = TIDB_GetInkCombinations(ink_set, true);
        // Charts and combinations belong together by position, so their numbers must agree: an ink
        // set with three combinations needs exactly three data sets, given in the same order.
        // Anything else is reported before the import begins.
        if (maps.size() != sets.size()) {
            reuse_errorf(kSource, __LINE__, "TCMS_ProcNewFromCgatsSets : %d data sets for %d ink combinations",
                         int(sets.size()), int(maps.size()));
            return nullptr;
        }
        // The charts together are the measurements of one multi-colour process of the ink set.
        return imported_process(lib, sets, proof, ink_set, &maps, name, overwrite, nullptr);
    });
}
