// Process factory: registrations, look-up and references, processes made on demand, unique
// names, saving, change detection, imports and the wide-gamut process.
#include "tprocfac.h"

#include "cms_files.h"
#include "tcachefile.h"
#include "ticcprof.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprociccdev.h"
#include "tproc_substrate.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocfac";

// A null on either side is no match, so two missing names do not count as equal.
bool same_name(const char *a, const char *b) { return a && b && reuse_strcmp_nocase(a, b) == 0; }

// The casts are unchecked: list_ must hold nothing but TObjEl elements whose object is a TProc.
TProc *proc_of(TElement *e) { return static_cast<TProc *>(static_cast<TObjEl *>(e)->object); }
} // namespace

// If the allocation fails, registrations_ stays null; the methods that walk it test for that.
TProcFac::TProcFac() : registrations_(new (std::nothrow) TObjList) {}

TProcFac::~TProcFac()
{
    // Processes refer to their registrations: they go first.
    TObjFac::Reset();
    // Frees the retired processes whatever uses they still carry, so holders must have let go of
    // them before the factory is destroyed.
    retired_.clear();
    wide_gamut_ = nullptr;
    registrations_.reset();
}

// ---------------------------------------------------------------- registrations

int32_t TProcFac::RegisterProcList(const char *file_name, const char *folder, int32_t read_only)
{
    std::unique_ptr<TProcRegAndBuild> r(new (std::nothrow)
                                            TProcRegAndBuildTCMS(library_, file_name, folder, read_only));
    if (!r || r->GetStatus() != 0)
        return -1;
    // Remembers the arguments so that LoadProcList can repeat the call after an Unload. The entry
    // is made before the scan, so a list whose scan fails is tried again on the next load.
    bool known = false;
    for (const Source &s : sources_)
        known = known || (!s.icc && s.file == file_name && s.folder == folder);
    if (!known)
        sources_.push_back({file_name, folder, read_only, false});
    return AddRegistration(r.release()); // the registration list's
}

int32_t TProcFac::RegisterICCFolder(const char *folder, int32_t read_only)
{
    std::unique_ptr<TProcRegAndBuild> r(new (std::nothrow) TProcRegAndBuildICC(library_, folder, read_only));
    if (!r || r->GetStatus() != 0)
        return -1;
    // ICC folders share sources_ with the process lists; the icc flag keeps a folder registered
    // both ways as two entries.
    bool known = false;
    for (const Source &s : sources_)
        known = known || (s.icc && s.folder == folder);
    if (!known)
        sources_.push_back({"", folder, read_only, true});
    return AddRegistration(r.release()); // the registration list's
}

// Returns the held registration that matches the given one, which need not be the same object. The
// list keeps ownership of the result.
TProcRegAndBuild *TProcFac::FindRegistration(const TProcRegAndBuild *registration) const
{
    if (!registration || !registrations_)
        return nullptr;
    for (TElement *e = registrations_->First(); e; e = e->next) {
        auto *el = static_cast<TRegBEl *>(e);
        if (el->Matches(registration))
            return el->Registration();
    }
    return nullptr;
}

// Takes the registration over. If a matching one is already held, the new object is deleted and
// the held one is scanned again, so callers must not touch their pointer after the call.
int32_t TProcFac::AddRegistration(TProcRegAndBuild *registration)
{
    if (!registration)
        return -1;
    if (!registrations_) {
        delete registration;
        return -1;
    }
    for (TElement *e = registrations_->First(); e; e = e->next) {
        auto *el = static_cast<TRegBEl *>(e);
        if (el->Matches(registration)) {
            delete registration;
            if (!el->Registration()) {
                reuse_error("Cannot find ICC Register and Build Object", kSource, __LINE__);
                return -1;
            }
            // Scanning again adds processes whose names are not listed yet; listed ones stay as
            // they are, with their references.
            return ScanRegistration(el->Registration());
        }
    }
    auto *el = new (std::nothrow) TRegBEl(registration);
    if (!el) {
        delete registration;
        status_ = 2;
        reuse_error("No memory", kSource, __LINE__);
        return -1;
    }
    if (el->status != 0) {
        delete el;
        return -1;
    }
    if (!registrations_->Insert(el)) {
        reuse_error("Failure adding the Register And Build object", kSource, __LINE__);
        delete el;
        return -1;
    }
    // This comes before the scan, so an enumerated process that bears the name of a colorimetric
    // one is the duplicate and is dropped.
    if (registrations_->Count() == 1)
        MakeColorimetricProcesses();
    return ScanRegistration(registration);
}

void TProcFac::MakeColorimetricProcesses()
{
    // The colorimetric processes every database knows, kept by the factory.
    std::unique_ptr<TProc> built[] = {std::unique_ptr<TProc>(new (std::nothrow) TProcLabD50(library_, 0)),
                                      std::unique_ptr<TProc>(new (std::nothrow) TProcXYZDXX(library_, 0)),
                                      std::unique_ptr<TProc>(new (std::nothrow) TProcReflSpec(library_)),
                                      std::unique_ptr<TProc>(new (std::nothrow) TProcLabDXX(library_))};
    for (std::unique_ptr<TProc> &p : built) {
        // A process skipped here, because its name is already listed, is freed by its unique_ptr.
        if (!p || FindProc(p->GetName()))
            continue;
        p->SetCdbSupport(std::strcmp(p->GetName(), "lab_wp") != 0);
        p->SetComplete(1);
        // Being permanent puts them in the listing of NextProcName, stops DropIfUnused from
        // releasing them and lets RetireHeldProcs count one of their uses as the factory's own.
        p->SetPermanent(1);
        AdoptProc(std::move(p));
    }
}

int32_t TProcFac::ScanRegistration(TProcRegAndBuild *registration)
{
    // The argument 1 starts the enumeration and 0 continues it.
    for (TProc *next = registration->NextProc(1); next; next = registration->NextProc(0)) {
        std::unique_ptr<TProc> p(next); // the registration hands each process over
        // Set before the process is listed, because SaveRegistration picks the processes to write
        // by their registration.
        p->SetRegistration(registration);
        if (FindProc(p->GetName()))
            continue; // the process loaded first stays
        AdoptProc(std::move(p));
    }
    // Defaults are given as names, so they are set once the registration's processes are in the
    // list.
    for (const char *type : {"print", "mon"})
        if (const char *name = registration->GetDefault(type))
            SetDefaultProc(name);
    return 0;
}

// Stops at the first registration that reports a change. Without a registration list the answer is
// 0.
int32_t TProcFac::AnyProcListChanged()
{
    if (!registrations_)
        return 0;
    for (TElement *e = registrations_->First(); e; e = e->next) {
        TProcRegAndBuild *r = static_cast<TRegBEl *>(e)->Registration();
        if (r && r->HasChanged())
            return 1;
    }
    return 0;
}

// Saves through two temporary registrations, one for the "cmn" and one for the "icc" folder. They
// need not be in the registration list, because SaveRegistration finds their processes by
// comparing with IsSame.
int32_t TProcFac::SaveProcLists()
{
    if (!library_)
        return -1;
    char path[2048];
    if (library_->GetPath(path, sizeof path, "cmn", "", "", "w", false, nullptr) != 0)
        return -1;
    // A list that could not be written is a failure of the save, not only of its part.
    int32_t list_result = 0;
    {
        // The block ends the life of this registration before path is overwritten with the ICC
        // folder.
        TProcRegAndBuildTCMS list(library_, "qxcms_proc.res", path, 0);
        list_result = SaveRegistration(&list);
    }
    if (library_->GetPath(path, sizeof path, "icc", "", "", "w", false, nullptr) != 0)
        return -1;
    TProcRegAndBuildICC icc(library_, path, 0);
    const int32_t icc_result = SaveRegistration(&icc);
    // The ICC part is saved even if the process list failed; a failure of either part shows in the
    // result.
    return list_result != 0 ? -1 : icc_result;
}

// Works in passes over the list: find out whether anything changed and clear the flags, then write
// the processes of this registration, changed or not, and flush. Without a change nothing is
// written and the result is 0.
int32_t TProcFac::SaveRegistration(TProcRegAndBuild *registration)
{
    if (!registration || !list_)
        return 0;
    bool changed = false;
    // Processes whose changed flag is cleared here get it back when the list is not written,
    // so that a later save still writes their changes.
    std::vector<TProc *> cleared;
    for (TElement *e = list_->First(); e; e = e->next) {
        TProc *p = proc_of(e);
        if (!p->GetRegistration() || !p->GetRegistration()->IsSame(registration) || !p->IsChanged())
            continue;
        // A process that is no longer permanent but was so before also calls for a rewrite. Its
        // changed flag is left alone, so it does not go into cleared.
        if (p->IsPermanent() || p->WasPermanent()) {
            changed = true;
            if (p->IsPermanent()) {
                p->SetChanged(0);
                cleared.push_back(p);
            }
        }
    }
    auto restore = [&]() {
        // ElementOf compares addresses without following the pointer, so a process freed in the
        // meantime is passed over.
        for (TProc *p : cleared)
            if (ElementOf(p))
                p->SetChanged(1);
    };
    // A process stored under this registration since the last save is a change as well.
    for (TElement *e = list_->First(); e && !changed; e = e->next) {
        TProc *p = proc_of(e);
        changed = p->GetRegistration() && p->GetRegistration()->IsSame(registration) && p->WasPermanent();
    }
    if (!changed)
        return 0;
    if (registration->BeginRewrite() != 0) {
        restore();
        return -1;
    }
    for (TElement *e = list_->First(); e;) {
        // Fetched first, because DropIfUnused may delete the element e.
        TElement *next = e->next;
        TProc *p = proc_of(e);
        if (p->GetRegistration() && p->GetRegistration()->IsSame(registration)) {
            if (registration->WriteEntry(p) != 0) {
                reuse_errorf(kSource, __LINE__, "Cannot write process %s", p->GetName());
                restore();
                return -1;
            }
            // Once written, a process that is not permanent leaves the list if the list's own use
            // is the last one.
            DropIfUnused(p);
        }
        e = next;
    }
    const int32_t result = registration->Flush();
    // Flush can fail after the entries were handed over, so the flags are put back here too.
    if (result != 0)
        restore();
    // Our own write is no change on disk for the registered equal registration.
    if (TProcRegAndBuild *known = FindRegistration(registration); known && known != registration)
        known->CheckChanged(1);
    return result;
}

int32_t TProcFac::LoadProcList()
{
    // A copy, because the Register calls in the loop search sources_ themselves and may extend it.
    // Unload leaves sources_ alone, so repeated loads see the same entries.
    const std::vector<Source> sources = sources_;
    if (Unload() != 0)
        return -1;
    int32_t result = 0;
    for (const Source &s : sources) {
        const int32_t r = s.icc ? RegisterICCFolder(s.folder.c_str(), s.read_only)
                                : RegisterProcList(s.file.c_str(), s.folder.c_str(), s.read_only);
        // One failing source does not keep the others from loading; it shows only in the result.
        if (r != 0)
            result = -1;
    }
    return result;
}

// ---------------------------------------------------------------- references

TObjEl *TProcFac::ElementOf(const TProc *process) const
{
    // Matches by address and does not look into the process, so even a pointer whose process is
    // gone can be asked about.
    if (!list_ || !process)
        return nullptr;
    for (TElement *e = list_->First(); e; e = e->next)
        if (static_cast<TObjEl *>(e)->object == process)
            return static_cast<TObjEl *>(e);
    return nullptr;
}

// Checks the process itself and the one it resolves to. If it resolves to nothing, its own status
// decides.
bool TProcFac::IsValidProc(TProc *process)
{
    if (!process)
        return false;
    TProc *resolved = process->Resolve();
    return process->GetStatus() == 0 && (!resolved || resolved->GetStatus() == 0);
}

// Adds a use for a caller who then has to pair it with ReleaseProc. Retired processes are looked
// up first, since they are no longer in the list and would otherwise be refused.
TProc *TProcFac::AddProcReference(TProc *process)
{
    if (!process)
        return nullptr;
    if (Retired *r = FindRetired(process)) {
        ++r->uses; // unloaded but still held: one more holder keeps it
        return process;
    }
    if (!ElementOf(process)) {
        // Someone else's process: taking it over here would free it twice.
        reuse_errorf(kSource, __LINE__, "Process %s is not held by the factory", process->GetName());
        return nullptr;
    }
    if (!IsValidProc(process))
        return nullptr;
    Register(process);
    return process;
}

// Hands ownership to the list and returns the pointer with one use for the caller. A null return
// means the process was not listed; unless it is a retired one, it has then been freed.
TProc *TProcFac::AdoptProc(std::unique_ptr<TProc> process)
{
    if (process && FindRetired(process.get())) {
        // An unloaded process its holders keep: it is not listed again, and stays theirs.
        reuse_errorf(kSource, __LINE__, "Process %s was unloaded", process->GetName());
        (void)process.release();
        return nullptr;
    }
    // A process with an error status is refused and freed by the unique_ptr on return.
    if (!process || !IsValidProc(process.get()))
        return nullptr;
    if (ElementOf(process.get())) {
        // Already listed: the list owns it, the caller's pointer was not an owner.
        TProc *held = process.release();
        Register(held);
        return held;
    }
    Register(process.get());
    if (!ElementOf(process.get()))
        return nullptr;       // no element could be made: the process is freed here
    return process.release(); // the factory's list owns it from here on
}

// The reverse of AdoptProc: the process leaves the list and belongs to the caller. This works only
// with exactly one use, as other holders would be left with a process the factory no longer
// tracks.
std::unique_ptr<TProc> TProcFac::TakeProc(TProc *process)
{
    TObjEl *e = ElementOf(process);
    if (!e || e->use_count != 1)
        return nullptr;
    // The borrowed pointer must not outlive the listing; GetWideGamutProcName makes a new process
    // when it finds null.
    if (process == wide_gamut_)
        wide_gamut_ = nullptr;
    list_->Remove(e);
    e->owns = 0; // the element goes, the process stays
    delete e;
    if (count_ > 0)
        --count_;
    return std::unique_ptr<TProc>(process);
}

// Gives one use back and frees the process with the last one. Null and unknown processes are
// ignored, and the result is 0 on each path.
int32_t TProcFac::ReleaseProc(TProc *process)
{
    if (!process)
        return 0;
    if (Retired *r = FindRetired(process)) {
        // A retired entry with 0 uses is kept just because another one converts through it, so
        // there is nothing to count down. Dropping may erase entries, so r must not be used
        // afterwards.
        if (r->uses > 0 && --r->uses == 0)
            DropUnneededRetired();
        return 0;
    }
    if (!list_)
        return 0;
    TObjEl *e = ElementOf(process);
    if (!e)
        return 0;
    // Other holders remain, so the element and its process stay listed.
    if (--e->use_count > 0)
        return 0;
    if (process == wide_gamut_)
        wide_gamut_ = nullptr;
    list_->Remove(e);
    delete e;
    if (count_ > 0)
        --count_;
    return 0;
}

// Puts the process in the place of the listed one with the same name. If that one has further
// holders, the new process is refused and freed on return.
TProc *TProcFac::ReplaceProc(std::unique_ptr<TProc> process)
{
    if (!process)
        return nullptr;
    for (TElement *e = list_ ? list_->First() : nullptr; e; e = e->next) {
        TProc *p = proc_of(e);
        if (p == process.get() || !same_name(p->GetName(), process->GetName()))
            continue;
        if (static_cast<TObjEl *>(e)->use_count != 1) {
            reuse_error("This process is already referenced, so it cannot be replaced", kSource, __LINE__);
            return nullptr;
        }
        // With one use left this deletes the element e, so the loop has to end here and must not
        // step on to e->next. It also clears the name before the new process is listed.
        ReleaseProc(p);
        break;
    }
    return AdoptProc(std::move(process));
}

// Spares permanent processes and those with more than one use. SaveRegistration calls it while
// walking the list, after fetching the next element.
int32_t TProcFac::DropIfUnused(TProc *process)
{
    if (!process || process->IsPermanent())
        return 0;
    TObjEl *e = ElementOf(process);
    if (e && e->use_count <= 1)
        return ReleaseProc(process);
    return 0;
}

// ---------------------------------------------------------------- look-up

TProc *TProcFac::FindProc(const char *name, TWFC *group) const
{
    // Without a group the process's own name counts; with one, its base name and correction group
    // do. A variant listed under a generated name is therefore found by the name of the process it
    // was made from.
    if (!name || !list_)
        return nullptr;
    for (TElement *e = list_->First(); e; e = e->next) {
        TProc *p = proc_of(e);
        if (!group) {
            if (same_name(p->GetName(), name))
                return p;
        } else if (SameGroup(p->GetCorrectionGroup(), group) && same_name(p->GetBaseName(), name)) {
            return p;
        }
    }
    return nullptr;
}

TProc *TProcFac::FindInkSubsetProc(const char *name, const int32_t *inks, int32_t count, TWFC *group) const
{
    if (!name || !list_)
        return nullptr;
    for (TElement *e = list_->First(); e; e = e->next) {
        TProc *p = proc_of(e);
        const bool named = group ? SameGroup(p->GetCorrectionGroup(), group) && same_name(p->GetBaseName(), name)
                                 : same_name(p->GetName(), name);
        if (!named)
            continue;
        // The selection must agree in length and order: {0, 2} does not find a process with {2,
        // 0}. Without inks the name match alone decides.
        if (inks) {
            int32_t n = 0;
            const int32_t *sel = p->GetInkSelection(&n);
            if (!sel || n != count || !std::equal(inks, inks + count, sel))
                continue;
        }
        return p;
    }
    return nullptr;
}

TProc *TProcFac::FindDefaultProc(const char *type) const
{
    // Takes the first process that is marked as default and has this type, ignoring case.
    for (TElement *e = list_ ? list_->First() : nullptr; e; e = e->next) {
        TProc *p = proc_of(e);
        if (p->IsDefault() && same_name(p->GetType(), type))
            return p;
    }
    return nullptr;
}

TProc *TProcFac::FindProcByValue(const char *type, double illuminant_value) const
{
    // The process itself decides through Matches whether type and value fit; the first one that
    // agrees is returned.
    for (TElement *e = list_ ? list_->First() : nullptr; e; e = e->next)
        if (proc_of(e)->Matches(type, illuminant_value))
            return proc_of(e);
    return nullptr;
}

// Returns the process with a use that the caller gives back through ReleaseProc. If a group is
// asked for and no variant exists yet, one is made from the plain process and listed, so the next
// call can find it.
TProc *TProcFac::GetProc(const char *name, TWFC *group)
{
    if (!name || !*name)
        return nullptr;
    if (TProc *p = FindProc(name, group))
        return AddProcReference(p);
    if (group)
        if (TProc *base = FindProc(name)) {
            char unique[256] = {};
            // The base name is preferred, so generated names do not pile number upon number. If
            // Random gives 4217, the prefix "glossy" becomes "glossy004217".
            const char *prefix = *base->GetBaseName() ? base->GetBaseName() : base->GetName();
            if (MakeUniqueProcName(prefix, unique, sizeof unique, nullptr) != 0)
                return nullptr;
            std::unique_ptr<TProc> variant(base->MakeVariant(group, unique));
            // A variant for another substrate prints on it.
            if (variant)
                AttachSubstrateCorrection(library_, variant.get());
            // If no variant could be made, the null pointer passes through AdoptProc and comes
            // back as null.
            return AdoptProc(std::move(variant));
        }
    reuse_errorf(kSource, __LINE__, "Profile %s not found in database.", name);
    return nullptr;
}

// Looks for an existing process first, then for the base, making a variant for the group if
// needed, and finally builds a part with the chosen inks on top of that base.
TProc *TProcFac::GetInkSubsetProc(const char *name, const int32_t *inks, int32_t count, TWFC *group)
{
    if (TProc *found = FindInkSubsetProc(name, inks, count, group))
        return AddProcReference(found);
    if (!name || !*name)
        return nullptr;
    // Zeroed because MakeUniqueProcName tries a text already in the buffer as its first candidate.
    char unique[256] = {};
    if (MakeUniqueProcName(name, unique, sizeof unique, nullptr) != 0)
        return nullptr;
    TProc *base = FindProc(name, group);
    if (!base && group)
        if (TProc *plain = FindProc(name)) {
            // The variant stays loaded while parts of it live: its reference is theirs.
            std::unique_ptr<TProc> variant(plain->MakeVariant(group, unique));
            if (variant)
                AttachSubstrateCorrection(library_, variant.get());
            base = AdoptProc(std::move(variant));
            if (!base)
                return nullptr;
        }
    if (!base) {
        reuse_errorf(kSource, __LINE__, "Profile %s not found in database.", name);
        return nullptr;
    }
    if (!inks)
        return AddProcReference(base);
    // The part needs a name of its own: a variant made above is already listed under the first
    // one, and the new search takes that into account.
    char part_name[256] = {};
    if (MakeUniqueProcName(name, part_name, sizeof part_name, nullptr) != 0)
        return nullptr;
    return AdoptProc(std::unique_ptr<TProc>(new (std::nothrow) TProcPart(library_, inks, count, -1, base, part_name)));
}

// Reuses a listed Lab process for the same illuminant value, or makes one. Both ways the caller
// receives a use to release.
TProc *TProcFac::GetLabProc(double illuminant_value)
{
    if (TProc *p = FindProcByValue("lab", illuminant_value)) {
        // FindProcByValue returns listed processes only, so the use is added directly, without the
        // checks of AddProcReference.
        Register(p);
        return p;
    }
    std::unique_ptr<TProc> p(new (std::nothrow) TProcLabD50(library_, illuminant_value));
    if (!p)
        return nullptr;
    char name[127] = {};
    // Processes for different illuminants need different names, hence a generated one. If naming
    // fails, the new process is freed on return.
    if (MakeUniqueProcName("lab_", name, sizeof name, nullptr) != 0 || p->SetName(name) != 0)
        return nullptr;
    return AdoptProc(std::move(p));
}

TProc *TProcFac::GetXYZProc(double illuminant_value)
{
    // Works as GetLabProc does, with the type "xyz" and names that begin with "xyz_".
    if (TProc *p = FindProcByValue("xyz", illuminant_value)) {
        Register(p);
        return p;
    }
    std::unique_ptr<TProc> p(new (std::nothrow) TProcXYZDXX(library_, illuminant_value));
    if (!p)
        return nullptr;
    char name[127] = {};
    if (MakeUniqueProcName("xyz_", name, sizeof name, nullptr) != 0 || p->SetName(name) != 0)
        return nullptr;
    return AdoptProc(std::move(p));
}

// Names are compared with the listed processes, ignoring case. Nothing is reserved: the name is
// taken once the caller lists a process under it, so two calls in a row need not differ.
int32_t TProcFac::MakeUniqueProcName(const char *prefix, char *buffer, int32_t size, const char *suffix)
{
    if (!buffer)
        return -1;
    if (!prefix || !*prefix)
        prefix = "proc_";
    // The suffix takes its length plus one for the dot. The number needs six digits and the text a
    // terminator: with 27 usable bytes a prefix of 20 characters passes and one of 21 is refused.
    int32_t usable = size;
    if (suffix)
        usable -= int32_t(std::strlen(suffix)) + 1;
    if (usable < 12)
        return -1;
    // Prefix, number and suffix must fit whole: a prefix too long for the buffer is refused.
    if (int32_t(std::strlen(prefix)) + 6 >= usable)
        return -1;
    auto fill_random = [&]() {
        char name[512];
        std::snprintf(name, sizeof name, "%s%06d", prefix, Random());
        if (suffix)
            std::snprintf(buffer, size_t(size), "%s.%s", name, suffix);
        else
            std::snprintf(buffer, size_t(size), "%s", name);
    };
    // A text the caller left in the buffer is kept if no listed process bears it, so callers who
    // want a generated name must pass an empty buffer.
    if (!*buffer)
        fill_random();
    // Up to five further random numbers are tried before the search turns to counting.
    for (int32_t tries = 0; tries < 5 && FindProc(buffer); ++tries)
        fill_random();
    // Counting starts just above the number of listed processes: with 41 of them the first try
    // ends in 00042. Each step gives a new name and the list is finite, so the loop ends.
    for (int32_t counter = Count() + 1; FindProc(buffer); ++counter) {
        char name[512];
        std::snprintf(name, sizeof name, "%s%05d", prefix, counter);
        if (suffix)
            std::snprintf(buffer, size_t(size), "%s.%s", name, suffix);
        else
            std::snprintf(buffer, size_t(size), "%s", name);
    }
    return 0;
}

// The result points into retired_ and is valid until entries are added or erased.
TProcFac::Retired *TProcFac::FindRetired(const TProc *process)
{
    for (Retired &r : retired_)
        if (r.process.get() == process)
            return &r;
    return nullptr;
}

// Moves processes that callers still hold out of the list into retired_, so that the Reset in
// Unload does not free them. Pointers are filled in last, after the full set is known.
void TProcFac::RetireHeldProcs()
{
    if (!list_)
        return;
    // The factory's own share of a use count: one for a process it stores (enumerated by a
    // registration or stored by the factory), none for one made on demand for its callers.
    std::vector<TObjEl *> moving;
    // Appends to moving and retired_ in step, so that entry i of the one belongs to entry i of the
    // other's new part. An element already marked is not added again.
    auto mark = [&](TObjEl *e, int32_t uses) {
        for (TObjEl *m : moving)
            if (m == e)
                return false;
        moving.push_back(e);
        retired_.push_back({nullptr, uses});
        return true;
    };
    for (TElement *e = list_->First(); e; e = e->next) {
        auto *el = static_cast<TObjEl *>(e);
        // A permanent process with 3 uses retires with 2, while one made on demand with a single
        // use retires with 1. A permanent process with 1 use has no outside holder and goes with
        // the list.
        const int32_t own = proc_of(e)->IsPermanent() ? 1 : 0;
        if (el->use_count > own)
            mark(el, el->use_count - own);
    }
    // A held part or variant converts through the process it resolves to: that one stays too.
    for (size_t i = 0; i < moving.size(); ++i) {
        // The loop runs by index because mark appends to moving while it is walked. Processes
        // added this way are followed in turn, so a part of a variant also keeps the process
        // behind the variant.
        TProc *p = static_cast<TProc *>(moving[i]->object);
        for (TProc *q : {p->Resolve(), p->GetMaster()})
            if (q && q != p)
                if (TObjEl *el = ElementOf(q))
                    mark(el, 0);
    }
    // retired_ may still hold entries from earlier unloads; the new ones are its tail.
    const size_t first = retired_.size() - moving.size();
    for (size_t i = 0; i < moving.size(); ++i) {
        TObjEl *el = moving[i];
        auto *p = static_cast<TProc *>(el->object);
        el->owns = 0; // the element goes with the list, the process stays here
        // Its registration goes with the registration list.
        p->SetRegistration(nullptr);
        retired_[first + i].process.reset(p);
    }
}

// Frees the retired processes that have no uses and that no other retired process depends on.
void TProcFac::DropUnneededRetired()
{
    for (bool dropped = true; dropped;) {
        // Dropping a part can make its base unneeded, so the search starts over after each removal
        // and ends with a pass that drops nothing. Starting over also avoids indices that the
        // erase has shifted.
        dropped = false;
        for (size_t i = 0; i < retired_.size() && !dropped; ++i) {
            if (retired_[i].uses > 0)
                continue;
            TProc *p = retired_[i].process.get();
            bool needed = false;
            // A process still counts as needed if another entry resolves to it or has it as its
            // master.
            for (const Retired &other : retired_)
                if (other.process.get() != p && other.process &&
                    (other.process->Resolve() == p || other.process->GetMaster() == p))
                    needed = true;
            if (!needed) {
                // Out of the list before it is deleted: its destructor may call back here.
                std::unique_ptr<TProc> gone = std::move(retired_[i].process);
                retired_.erase(retired_.begin() + std::ptrdiff_t(i));
                gone.reset();
                dropped = true;
            }
        }
    }
}

// Empties the list and the registrations but keeps sources_, from which LoadProcList registers
// everything again. Held processes must be retired before Reset, which would otherwise free them.
int32_t TProcFac::Unload()
{
    RetireHeldProcs();
    if (TObjFac::Reset() != 0)
        return -1;
    // The process has left the list, so the next GetWideGamutProcName makes a new one. A name
    // pointer obtained earlier must not be used after this.
    wide_gamut_ = nullptr;
    wide_gamut_name_.clear();
    // With an empty list the next registration counts as the first again, and AddRegistration
    // makes the colorimetric processes anew.
    registrations_.reset(new (std::nothrow) TObjList);
    return registrations_ ? 0 : -1;
}

// ---------------------------------------------------------------- imports

TProc *TProcFac::ImportProcFile(const char *path, int32_t create_anyway, const char *name, void *)
{
    // A null path is replaced by an empty one to construct the stream; the check that follows
    // turns both it and an unopened file into an error.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!path || !in) {
        reuse_error("cannot open import file", kSource, __LINE__);
        return nullptr;
    }
    // A process file holds one process text block; the header tells what it is.
    std::unique_ptr<TProcEmpty> p(new (std::nothrow) TProcEmpty(library_, "", "", "", "", "", nullptr, 0, 0, 0, nullptr,
                                                                nullptr, -1, 0, 1, "", "", "", "", nullptr, 0, "", 0, 0,
                                                                0, 0, 0, 0, "", 0, 0, 0, 0, nullptr));
    if (!p)
        return nullptr;
    // The process is created empty and gets its content from the file. If reading fails, it is
    // freed and nothing is listed.
    if (p->Read(library_ ? static_cast<TIdb *>(library_->GetIdb()) : nullptr, nullptr, in) != 0)
        return nullptr;
    // A name from the caller replaces the one in the file before the check for duplicates, so it
    // is the final name that must be free.
    if (name && *name && p->SetName(name) != 0)
        return nullptr;
    if (!*p->GetName()) {
        reuse_error("Process file without a name", kSource, __LINE__);
        return nullptr;
    }
    // A taken name is an error unless create_anyway is set; then the old name becomes the prefix,
    // for example "press" turns into "press004217".
    if (FindProc(p->GetName())) {
        if (!create_anyway) {
            reuse_errorf(kSource, __LINE__, "Process %s exists already", p->GetName());
            return nullptr;
        }
        char unique[128] = {};
        if (MakeUniqueProcName(p->GetName(), unique, sizeof unique, nullptr) != 0 || p->SetName(unique) != 0)
            return nullptr;
    }
    return AdoptProc(std::move(p));
}

// Copies the profile into the writable ICC folder, registers that folder so that the scan lists
// it, and returns the process named like the file, with a use for the caller.
TProc *TProcFac::ImportICCProfile(const char *source_path, const char *file_name)
{
    if (!file_name || !*file_name || !source_path || !library_)
        return nullptr;
    // The profile keeps its file name, which must name a file of the folder and no other.
    if (std::strchr(file_name, '/') || std::strchr(file_name, '\\') || !std::strcmp(file_name, ".") ||
        !std::strcmp(file_name, "..")) {
        reuse_errorf(kSource, __LINE__, "Bad profile file name %s", file_name);
        return nullptr;
    }
    char path[2048], folder[2048];
    if (library_->GetPath(path, sizeof path, "icc", file_name, "", "w", false, nullptr) != 0)
        return nullptr;
    // Checked before copying, so a file of another kind does not end up in the folder.
    if (!IsICCProfileFile(source_path)) {
        reuse_errorf(kSource, __LINE__, "%s is not an ICC device profile", source_path);
        return nullptr;
    }
    if (rsys_copy(path, source_path) != 0)
        return nullptr;
    if (library_->GetPath(folder, sizeof folder, "icc", "", "", "w", false, nullptr) != 0)
        return nullptr;
    // If the folder is already registered, AddRegistration deletes this object and scans the held
    // one again, so processes loaded earlier remain.
    std::unique_ptr<TProcRegAndBuild> r(new (std::nothrow) TProcRegAndBuildICC(library_, folder, 0));
    if (!r || r->GetStatus() != 0)
        return nullptr;
    if (AddRegistration(r.release()) != 0) // the registration list's
        return nullptr;
    return GetProc(file_name);
}

// The endings are searched for anywhere in the name, and case matters: both "a.proc" and
// "a.proc.txt" give 1, "a.PROC" gives 0.
int32_t TProcFac::IsProcFileName(const char *file_name)
{
    if (!file_name)
        return 0;
    return std::strstr(file_name, ".meas") || std::strstr(file_name, ".mon") || std::strstr(file_name, ".proc") ? 1 : 0;
}

// Accepts a file whose ICC header can be read and names a device class; a null path or an
// unreadable header gives 0.
int32_t TProcFac::IsICCProfileFile(const char *path)
{
    if (!path)
        return 0;
    TICCHead head(path, nullptr);
    if (head.GetStatus() != 0)
        return 0;
    const char *c = head.GetDeviceClass();
    // These are the ICC signatures for input, display and output profiles; the remaining classes,
    // such as device links, are refused. A signature is four bytes long, hence a comparison by
    // length.
    return std::memcmp(c, "scnr", 4) == 0 || std::memcmp(c, "mntr", 4) == 0 || std::memcmp(c, "prtr", 4) == 0 ? 1 : 0;
}

// Makes the process on the first call and again after it has left the list. The factory keeps the
// use, so callers receive a name and have nothing to release.
const char *TProcFac::GetWideGamutProcName()
{
    if (!wide_gamut_) {
        char name[127] = {};
        if (MakeUniqueProcName("widegamut_", name, sizeof name, nullptr) != 0)
            return nullptr;
        static const char *const kInks[] = {"R_ph", "G_ph", "B_ph"};
        static const char *const kBooks[] = {"rgb", "rgb", "rgb"};
        TProcAttributes attributes;
        attributes.texts[TProcAttributes::IlluminantName] = "CIE Illuminant D50";
        // The monitor process of the widest gamut; its model is built by the monitor model.
        std::unique_ptr<TProc> p(new (std::nothrow) TProcEmpty(library_, name, "", "", "mon", "", nullptr, 0, 0, 3,
                                                               kInks, kBooks, -1, 0, 1, "", "", "", "", nullptr, 0, "",
                                                               255.0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, &attributes));
        wide_gamut_ = AdoptProc(std::move(p)); // the factory's reference; borrowed here
        if (!wide_gamut_)
            return nullptr;
        // The returned text is this copy, so it does not depend on the process staying alive; it
        // changes when the process is made anew or Unload clears it.
        wide_gamut_name_ = wide_gamut_->GetName();
    }
    return wide_gamut_name_.c_str();
}

// ---------------------------------------------------------------- listings of the colour database

bool TProcFac::Describe(const char *name, TProcDescription *out) const
{
    // Takes no use, since the process is only read here. With a null out the call merely tells
    // whether the name is listed.
    TProc *p = name && *name ? FindProc(name) : nullptr;
    if (!p)
        return false;
    if (out) {
        out->type = p->GetType();
        out->nr_inks = p->GetNrOfInks();
        out->black_index = p->GetBlackIndex();
        out->wenc = p->wenc;
        out->benc = p->benc;
        out->cdb_supp = p->GetCdbSupport();
    }
    return true;
}

// Counts by running NextProcName to its end, so it leaves out what that listing leaves out and can
// be lower than Count().
int32_t TProcFac::GetNrOfProcs(int32_t *count) const
{
    int32_t n = 0, it = 0;
    while (NextProcName(&it, nullptr, 0))
        ++n;
    if (count)
        *count = n;
    return 0;
}

// Start with *iterator at 0 and call until null. The iterator is a position in the list: for klab,
// a permanent A and an on-demand B, the first call returns A and sets 2, the second returns null
// and sets 3. Changing the list between calls can make names repeat or go missing.
const char *TProcFac::NextProcName(int32_t *iterator, const char *prefix, int32_t only_supported) const
{
    if (!iterator || *iterator < 0 || !list_)
        return nullptr;
    int32_t i = 0;
    for (TElement *e = list_->First(); e; e = e->next, ++i) {
        if (i < *iterator)
            continue;
        TProc *p = proc_of(e);
        *iterator = i + 1;
        // Processes made on demand (variants, parts, colorimetric processes of an illuminant)
        // are not part of the database's listing.
        if (same_name(p->GetName(), "klab") || !p->IsPermanent())
            continue;
        // The prefix is compared without regard to case; null or an empty one lets every name
        // pass.
        if (prefix && *prefix && reuse_strncmp_nocase(p->GetName(), prefix, std::strlen(prefix)) != 0)
            continue;
        if (only_supported && !p->GetCdbSupport())
            continue;
        return p->GetName();
    }
    *iterator = i;
    return nullptr;
}

// ---------------------------------------------------------------- queries by process name

int32_t TProcFac::GetProcInkSetId(const char *name) const
{
    // Reads the process without taking a use. An unknown name gives 0.
    const TProc *p = FindProc(name);
    return p ? p->ComputeInkSetId() : 0;
}

int32_t TProcFac::BlackIsFourthInk(const char *name)
{
    TProc *p = name && *name ? GetProc(name) : nullptr;
    if (!p)
        return 0;
    // Ink indices start at 0, so 3 is the fourth ink. The answer is read before the use taken by
    // GetProc is given back.
    const int32_t result = p->GetBlackIndex() == 3 ? 1 : 0;
    ReleaseProc(p);
    return result;
}

// Unlike BlackIsFourthInk, this tells an unknown process (-1) from a plain no (0).
int32_t TProcFac::IsICCDeviceProc(const char *name)
{
    TProc *p = name && *name ? GetProc(name) : nullptr;
    if (!p)
        return -1;
    const int32_t result = p->IsICCDevice() ? 1 : 0;
    ReleaseProc(p);
    return result;
}

// Returns 0 when complete, 1 when a requested text is missing and -1 for an unknown process, in
// which case the name, count and lists are left as they were. Outputs may be null.
int32_t TProcFac::GetProcInkInfo(const char *name, std::string *stored_name, int32_t *black_index, int32_t *ink_count,
                                 std::vector<std::string> *books, std::vector<std::string> *inks)
{
    // Set ahead of the look-up, so that an unknown process also leaves a defined value.
    if (black_index)
        *black_index = -1;
    TProc *p = name && *name ? GetProc(name) : nullptr;
    if (!p)
        return -1;
    if (stored_name)
        *stored_name = p->GetName() ? p->GetName() : "";
    if (black_index)
        *black_index = p->GetBlackIndex();
    // A negative number of inks is treated as none, which gives empty lists and the result 0.
    const int32_t n = std::max(p->GetNrOfInks(), 0);
    if (ink_count)
        *ink_count = n;
    if (books)
        books->clear();
    if (inks)
        inks->clear();
    // An ink without the book or the name asked for is reported: the lists are filled all the
    // same (an empty text in its place), the black index is -1 and the answer 1.
    bool missing = false;
    for (int32_t i = 0; i < n; ++i) {
        const char *b = p->GetInkBook(i), *k = p->GetInkName(i);
        if (books)
            books->emplace_back(b ? b : "");
        if (inks)
            inks->emplace_back(k ? k : "");
        // Only lists the caller asked for are judged: without books, an ink that lacks a book does
        // not count as missing.
        if ((books && (!b || !*b)) || (inks && (!k || !*k)))
            missing = true;
    }
    // Released once the texts have been copied into the caller's strings, as the process may be
    // gone afterwards.
    ReleaseProc(p);
    if (missing && black_index)
        *black_index = -1;
    return missing ? 1 : 0;
}
