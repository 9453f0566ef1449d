// Strategy factory: the register of listed strategies, handing out with use counts, new and
// saved strategies, and synchronisation with the strategy files of both trees.
#include "tcoltransffac.h"
#include "tcoltransf_text.h"

#include "cms_files.h"
#include "tcoltransf.h"
#include "tcoltransftypechanger.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"

#include "reuse/filepacker.h"
#include "reuse/rdb.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Keeps a register of strategies in memory that follows the strategy files of a writable and a
// read-only tree, and owns the objects it hands out. ScanFolder lists what the files hold, Append
// adds new, opened and copied strategies, and GetColTransf and ReleaseColTransf count the uses.
// The last release of a listed, named strategy also removes its file from the writable tree. After
// files change, PrepareSync takes out an outdated entry, moving it to the detached list if a
// caller still holds it, and Synchronize then scans for names not listed, so they run in that
// order.
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransffac";

// A message flagged as a warning does not count. GetColTransf refuses a strategy with an error,
// and Stale passes it over.
bool has_error(const ColTransf *t)
{
    uint8_t warning = 0;
    const char *m = t->GetMessage(&warning);
    return *m && !warning;
}

} // namespace

// Letters A to Z are folded first, so that "Gloss" and "GLOSS" share one hash; Find compares
// hashes before names and would otherwise miss the other spelling. Null and the empty name both
// give 0.
uint64_t ColTransfEl::HashName(const char *name)
{
    if (!name)
        return 0;
    uint64_t h = 0;
    for (const char *p = name; *p; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        // The cast through signed char gives bytes above 127 the same value on platforms where
        // plain char is unsigned.
        const uint64_t v = uint64_t(int64_t(static_cast<signed char>(c)));
        h ^= v + (h >> 2) + (h << 6) + 0x9e3779b9ull;
    }
    return h;
}

// Defaulted here, where tcoltransf.h is included, because a unique_ptr needs the complete type to
// destroy what it holds.
ColTransfEl::~ColTransfEl() = default;

TColTransfFac::TColTransfFac() = default;
TColTransfFac::~TColTransfFac() = default;

int32_t TColTransfFac::Init(TLibrary *library)
{
    if (!library)
        return -1;
    TCMSObjFac::SetLibrary(library);
    strategies.clear();
    specialBookTables.clear();
    // Mode 0 does not look for names already listed. A name found in both trees gets two entries,
    // and Find meets the writable one because that tree is scanned first.
    ScanFolder("w", 0);
    ScanFolder("r", 0);
    char path[1024];
    // The folder's stamp is used only if its file exists; without it NeedsSync has to look at the
    // single strategies and scan both trees.
    timeStamp.reset();
    if (library->GetPath(path, sizeof path, "coltrfrm", "timestamp", "dat", "w", false, nullptr) == 0 &&
        cms_file_stamp(path) != 0)
        timeStamp = std::make_unique<TTimeStamp>(path, 0);
    return 0;
}

// Mode 0 lists each readable strategy, mode 1 only those whose name is not listed yet, and mode 2
// lists nothing but returns 1 at the first such file. A missing folder gives -1, which NeedsSync
// does not take for a change.
int32_t TColTransfFac::ScanFolder(const char *tree, int32_t mode)
{
    if (!library_)
        return -1;
    char dir[1024];
    if (library_->GetPath(dir, sizeof dir, "coltrfrm", "", "", tree, false, nullptr) != 0)
        return -1;
    if (!TLibrary::IsDirectory(dir))
        return -1;
    for (const std::string &entry : cms_folder_entries(dir, false)) {
        // The extension is taken from the last dot, the name up to the first: "a.b.ctr" is
        // accepted and listed as "a".
        const size_t dot = entry.find('.');
        if (dot == std::string::npos || !nocase_equal(entry.substr(entry.rfind('.')), ".ctr"))
            continue;
        std::string name = entry.substr(0, dot);
        // The name is unescaped in place and may get shorter, so the string is then cut at its new
        // terminating zero.
        percent_unescape_name(name.c_str(), name.data());
        name.resize(std::strlen(name.c_str()));
        if (name == "_tmp_" || name.empty())
            continue;
        if (mode != 0 && Find(name.c_str()))
            continue;
        const std::string path = std::string(dir) + (dir[std::strlen(dir) - 1] == '/' ? "" : "/") + entry;
        int fileno = 0;
        RDB *h = rdb_open(path.c_str(), &fileno);
        if (!h)
            continue;
        // A file without these entries counts as version 0 and kind 1, and so does an unknown type
        // text as kind 1.
        int32_t version = 0, kind = 1;
        if (const char *v = rdb_get_value(h, "Color Strategy", "QXCMS"))
            version = int32_t(std::strtol(v, nullptr, 10));
        if (const char *type = rdb_get_value(h, "Color Strategy", "Type")) {
            if (nocase_equal(type, "Solvane"))
                kind = 2;
            else if (nocase_equal(type, "Digital"))
                kind = 3;
        }
        // Closed before the checks below, so that none of their early exits leaves the file open;
        // the texts from rdb_get_value have been used by then.
        rdb_close(h);
        // Strategies of a newer kernel are never listed, so they never call for a new scan either.
        if (version > kColTransfKernelVersion)
            continue;
        if (mode == 2)
            return 1;
        if (ColTransf *t = NewColTransfOfKind(library_, kind, name.c_str()))
            Append(t, name, std::strcmp(tree, "r") == 0);
    }
    return 0;
}

// Null passes straight through, which lets callers hand in the result of a failed allocation.
// Names are not checked for duplicates here; that is up to the caller.
ColTransf *TColTransfFac::Append(ColTransf *t, const std::string &name, bool write_protected)
{
    if (!t)
        return nullptr;
    std::unique_ptr<ColTransf> owned(t); // the register owns every strategy handed to it
    auto el = std::make_unique<ColTransfEl>();
    el->name = name;
    el->nameHash = ColTransfEl::HashName(name.c_str());
    el->writeProtected = write_protected ? 1 : 0;
    el->strategy = std::move(owned);
    strategies.push_back(std::move(el));
    return t;
}

// Searches listed strategies only; a detached one can no longer be reached by name, just by its
// object through FindObject.
ColTransfEl *TColTransfFac::Find(const char *name) const
{
    if (!name)
        return nullptr;
    const uint64_t h = ColTransfEl::HashName(name);
    for (const auto &e : strategies)
        if (e->nameHash == h && nocase_equal(e->name, name))
            return e.get();
    return nullptr;
}

ColTransfEl *TColTransfFac::FindObject(const ColTransf *t, bool *is_detached) const
{
    *is_detached = false;
    for (const auto &e : strategies)
        if (e->strategy.get() == t)
            return e.get();
    for (const auto &e : detached)
        if (e->strategy.get() == t) {
            *is_detached = true;
            return e.get();
        }
    return nullptr;
}

// Without copy the caller gets the shared object and one more use, to be given back with
// ReleaseColTransf. A copy is an entry of its own and leaves the listed one's count alone.
ColTransf *TColTransfFac::GetColTransf(const char *name, bool copy)
{
    ColTransfEl *e = Find(name);
    if (!e || !e->strategy || has_error(e->strategy.get()))
        return nullptr;
    if (!copy) {
        ++e->uses;
        return e->strategy.get();
    }
    // A working copy: a strategy of the listed one's kind read from its file under a unique
    // name (a copy of another kind would convert differently and save under another type).
    static std::mt19937 rng{std::random_device{}()};
    std::string candidate;
    // Draws a name such as "Gloss_004217" until one is not listed. The sixth draw is taken without
    // a check, so the loop ends in any case.
    for (int attempt = 0; attempt < 6; ++attempt) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06u", unsigned(rng() % 1000000u));
        candidate = e->name + "_" + digits;
        if (attempt == 5 || !Find(candidate.c_str()))
            break;
    }
    ColTransf *t = NewColTransfOfKind(library_, e->strategy->GetKind(), e->name.c_str());
    if (!t)
        return nullptr;
    // The new name is set only after the object was made under the listed name, which is the name
    // of the file to read.
    t->SetName(candidate.c_str());
    return Append(t, candidate, false);
}

// An object the register does not know is returned as it is, without counting.
ColTransf *TColTransfFac::AddReference(ColTransf *t)
{
    bool d = false;
    if (ColTransfEl *e = FindObject(t, &d))
        ++e->uses;
    return t;
}

int32_t TColTransfFac::GetUseCount(const ColTransf *t) const
{
    bool d = false;
    const ColTransfEl *e = FindObject(t, &d);
    return e ? e->uses : 0;
}

// Gives back one use and does nothing more while others remain. At zero the entry is destroyed,
// and for a listed strategy with a name the file goes too, so a caller must not release more often
// than it took.
void TColTransfFac::ReleaseColTransf(ColTransf *t)
{
    bool is_detached = false;
    // Null is kept from FindObject, which would match it with an entry that holds no strategy.
    ColTransfEl *e = t ? FindObject(t, &is_detached) : nullptr;
    if (!e || --e->uses > 0)
        return;
    auto &list = is_detached ? detached : strategies;
    // The entry is moved out before the erase, so that it outlives its place in the list and its
    // name and strategy can still be used below.
    std::unique_ptr<ColTransfEl> owned;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == e) {
            owned = std::move(*it);
            list.erase(it);
            break;
        }
    // Copied because the reset below destroys the entry, while the name is still needed to find
    // the file.
    const std::string name = owned->name;
    // A working copy shares the cached link of the strategy it was copied from: only the
    // listed strategy, whose file goes now, takes its cached link along.
    if (!is_detached && !name.empty() && owned->strategy)
        owned->strategy->DiscardCachedLink();
    owned.reset();
    if (is_detached || name.empty() || !library_)
        return;
    // The file is looked for in the writable tree only (a missing one is reported).
    char path[1024];
    if (library_->SearchFileInDirectory(path, sizeof path, "coltrfrm", name.c_str(), "ctr", "w", true, kEscapeStandard,
                                        true) == 0 &&
        std::remove(path) == 0)
        TouchTimeStamp();
}

// A count of 1 is the register's own use; a higher one means a caller still holds the strategy,
// and the removal is refused. The release then takes the count to 0 and does the rest.
int32_t TColTransfFac::RemoveColTransf(const char *name)
{
    ColTransfEl *e = Find(name);
    if (!e || e->uses != 1)
        return -1;
    ReleaseColTransf(e->strategy.get());
    return 0;
}

ColTransf *TColTransfFac::NewColTransf(int32_t kind, const char *product, const char *src, const char *dst,
                                       int32_t mode, int32_t black_mapping, int32_t intent)
{
    if (!product || kind < 1 || kind > 3)
        return nullptr;
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    // An empty destination stands for the source, so the loop below checks the same process twice.
    // Each process is fetched only to see that it exists and is released at once.
    const char *d = dst && *dst ? dst : src;
    for (const char *n : {src, d}) {
        TProc *p = fac && n ? fac->GetProc(n) : nullptr;
        if (!p) {
            reuse_errorf(kFile, __LINE__, "The source process %s is not found in the database.", n ? n : "");
            return nullptr;
        }
        fac->ReleaseProc(p);
    }
    ColTransf *t = nullptr;
    if (kind == 1)
        t = new (std::nothrow) ColTransfProof(library_, product, src, d, mode, black_mapping, intent);
    else if (kind == 2)
        t = new (std::nothrow) ColTransfSolvane(library_, product, src, d, mode, black_mapping, intent);
    else
        t = new (std::nothrow) ColTransfDigital(library_, product, src, d, mode, black_mapping, intent);
    // Listed without a name: GetNames leaves it out, and its last release frees the object without
    // looking for a file.
    return Append(t, "", false);
}

ColTransf *TColTransfFac::OpenColTransf(int32_t kind, const char *product, const char *link, int32_t mode)
{
    if (!product || kind < 1 || kind > 3)
        return nullptr;
    ColTransf *t = nullptr;
    if (kind == 1)
        t = new (std::nothrow) ColTransfProof(library_, product, link, mode);
    else if (kind == 2)
        t = new (std::nothrow) ColTransfSolvane(library_, product, link, mode);
    else
        t = new (std::nothrow) ColTransfDigital(library_, product, link, mode);
    return Append(t, "", false);
}

ColTransf *TColTransfFac::NewEmptyColTransf(int32_t kind)
{
    // A kind outside 1 to 3 leaves this null, and Append returns null for it.
    ColTransf *t = nullptr;
    if (kind == 1)
        t = new (std::nothrow) ColTransfProof(library_);
    else if (kind == 2)
        t = new (std::nothrow) ColTransfSolvane(library_);
    else if (kind == 3)
        t = new (std::nothrow) ColTransfDigital(library_);
    return Append(t, "", false);
}

// Saves under the strategy's own name or a new one. A new name must not be listed yet, and the own
// name must not belong to a write-protected entry; a refusal leaves its reason in the strategy's
// message. Names differing only in case count as the same, so "Gloss" saved as "GLOSS" is no new
// name.
int32_t TColTransfFac::SaveColTransf(ColTransf *t, const char *name, int32_t /*flags*/)
{
    if (!t || t->Validate() != 1)
        return -1;
    const std::string target = name && *name ? name : t->GetName();
    const bool same = nocase_equal(target, t->GetName());
    ColTransfEl *listed = Find(target.c_str());
    if (!same && listed) {
        t->message = "Color Transformation \"" + target + "\" already exists - cannot save";
        t->messageIsWarning = 0;
        return -1;
    }
    if (same && listed && listed->writeProtected) {
        t->message = "Color Transformation \"" + target + "\" is write protected - cannot save";
        t->messageIsWarning = 0;
        return -1;
    }
    if (t->Save(target.c_str(), 0) != 0)
        return -1;
    TouchTimeStamp();
    // A new name gets an entry with a fresh object made from the saved file; the caller's object
    // keeps its own entry.
    if (!same)
        Append(NewColTransfOfKind(library_, t->GetKind(), target.c_str()), target, false);
    return 0;
}

bool TColTransfFac::IsWriteProtected(const char *name) const
{
    const ColTransfEl *e = Find(name);
    return e && e->writeProtected;
}

int32_t TColTransfFac::GetKind(const char *name) const
{
    const ColTransfEl *e = Find(name);
    return e && e->strategy ? e->strategy->GetKind() : -1;
}

int32_t TColTransfFac::GetRequiredVersion(const char *name) const
{
    const ColTransfEl *e = Find(name);
    return e && e->strategy ? e->strategy->GetRequiredVersion() : 0;
}

// Returns the kind, 1 to 3, whose description text the archive's description begins with, or -1 if
// the archive cannot be read or none fits. Text after the matching beginning is ignored.
int32_t TColTransfFac::GetArchiveType(const char *path)
{
    FilePacker *archive = path ? FilePacker_Open(path, FILEPACKER_READ, nullptr) : nullptr;
    if (!archive)
        return -1;
    int32_t type = -1;
    char description[FILEPACKER_TEXT_SIZE] = {};
    if (FilePacker_GetError(archive) == 0 && FilePacker_GetDescription(archive, description) == 0)
        for (int32_t k = 1; k <= 3; ++k) {
            const char *d = ColTransf::GetArchiveDescriptionOfKind(k);
            if (std::strncmp(description, d, std::strlen(d)) == 0)
                type = k;
        }
    FilePacker_Close(archive);
    return type;
}

// An expected type of -1 accepts whichever kind the archive has. The checks only report;
// AnalyseArchive is called with the type found in each case.
std::shared_ptr<ColTransfImportInfo> TColTransfFac::Import(const char *path, int32_t expected)
{
    const int32_t type = GetArchiveType(path);
    if (type == -1)
        reuse_error("Unknown import type", kFile, __LINE__);
    else if (expected != -1 && expected != type)
        reuse_error("Import type doesn't match", kFile, __LINE__);
    return ColTransf::AnalyseArchive(library_, path, type);
}

std::vector<std::string> TColTransfFac::GetNames() const
{
    std::vector<std::string> out;
    for (const auto &e : strategies)
        if (!e->name.empty())
            out.push_back(e->name);
    return out;
}

void TColTransfFac::TouchTimeStamp()
{
    if (timeStamp)
        timeStamp->Touch();
}

// A strategy without a file stamp, such as one with nothing to compare, or one with an error is
// not held to be outdated.
bool TColTransfFac::Stale(ColTransf *t)
{
    return t && !has_error(t) && t->fileTimeStamp && !t->fileTimeStamp->IsUpToDate();
}

// With a folder stamp that stamp alone decides. Otherwise outdated strategies are looked for
// first, as the scans for unlisted files have to open files.
bool TColTransfFac::NeedsSync()
{
    if (timeStamp)
        return !timeStamp->IsUpToDate();
    for (const auto &e : strategies)
        if (Stale(e->strategy.get()))
            return true;
    return ScanFolder("w", 2) == 1 || ScanFolder("r", 2) == 1;
}

int32_t TColTransfFac::PrepareSync()
{
    for (auto it = strategies.begin(); it != strategies.end(); ++it) {
        if (!Stale((*it)->strategy.get())) {
            // Links and caches are made again after the databases changed.
            if ((*it)->strategy)
                (*it)->strategy->ReleaseLinks();
            continue;
        }
        // A strategy a caller still holds stays alive until its last release.
        std::unique_ptr<ColTransfEl> e = std::move(*it);
        strategies.erase(it);
        // The register gives up its own use and the callers' uses stay: a count of 3 goes on as 2
        // in the detached list, where ReleaseColTransf finds the object. With no other holder the
        // entry is destroyed at the end of this block.
        if (e->uses > 1) {
            --e->uses;
            detached.push_back(std::move(e));
        }
        // The erase has invalidated the iterator, so the loop must not go on with it.
        break;
    }
    return 0;
}

int32_t TColTransfFac::Synchronize()
{
    // Table processes may have come or gone with the databases: ask again on the next use.
    specialBookTables.clear();
    // Mode 1 leaves listed names alone, so a changed file is read again only if PrepareSync has
    // taken its old entry out.
    ScanFolder("w", 1);
    ScanFolder("r", 1);
    if (timeStamp)
        timeStamp->Update();
    return 0;
}

// Answers are cached by book and ink set, empty ones included; a null code counts as the empty
// book. The returned reference holds until Synchronize or Init clears the cache.
const TColTransfFac::SpecialBookTables &TColTransfFac::GetSpecialBookTables(const char *code, int32_t ink_set)
{
    const std::string book = code ? code : "";
    std::map<int32_t, SpecialBookTables> &of_book = specialBookTables[book];
    auto found = of_book.find(ink_set);
    if (found != of_book.end())
        return found->second;
    SpecialBookTables tables;
    if (TProcFac *procs = library_ ? library_->GetProcFac() : nullptr) {
        procs->ListBookConversionProcs(&tables.first, 0, book.c_str(), nullptr, nullptr, ink_set, 1);
        procs->LoadBookConversionProcs(&tables.second, 0, book.c_str(), nullptr, nullptr, ink_set, 1);
    }
    return of_book.emplace(ink_set, std::move(tables)).first->second;
}

// A strategy already loaded is handed out without raising its use count.
ColTransf *TColTransfFac::GetElementObject(ColTransfEl *element)
{
    if (!element)
        return nullptr;
    if (element->strategy)
        return element->strategy.get();
    return element->name.empty() ? nullptr : GetColTransf(element->name.c_str(), false);
}

// The use taken here keeps the listed strategy alive during the change and is given back at the
// end. If the changer returns that same object, the caller gets a use of its own: a count of 1
// goes to 2, 3 and back to 2. A different result is listed without a name.
ColTransf *TColTransfFac::ChangeKind(const char *name, int32_t kind, const char *new_name, const char *preset)
{
    ColTransf *listed = GetColTransf(name, false);
    if (!listed)
        return nullptr;
    TColTransfTypeChanger changer(library_, listed, kind, new_name, preset ? preset : "");
    ColTransf *result = changer.Change();
    if (result == listed)
        AddReference(listed);
    else if (result)
        Append(result, "", false);
    ReleaseColTransf(listed);
    return result;
}
