// Process registrations: the process list of a folder and the folders of ICC profiles.
#include "tprocregandbuild.h"

#include "cms_files.h"
#include "tcachefile.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tprociccdev.h"
#include "tprocink.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocregandbuild";
// ReadEntry refuses an entry with more inks than this before it sizes its lists by the count.
constexpr int32_t kMaxInks = 36;

// A null or empty folder stays empty instead of turning into "/", so a path built from it is
// relative and does not start at the root. "db/proc" becomes "db/proc/", and "db/proc/" stays as
// it is.
std::string with_slash(const char *folder)
{
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f;
}

// A file name that stays inside its folder: no separators, not "." or "..", not empty.
bool plain_file_name(const std::string &name)
{
    // The backslash is refused along with the slash. A zero byte is refused because c_str() would
    // cut the name there, and the file opened would not be the name that was checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Ties an item name of the list to a slot of TProcAttributes::texts. ReadEntry and WriteEntry both
// walk the table below, so one new row makes an attribute both read and stored. The illuminant
// name has no row; both methods handle it apart, under "illum".
struct AttributeKey {
    const char *key;
    TProcAttributes::Text text;
};
const AttributeKey kAttributeKeys[] = {
    {"inklimit", TProcAttributes::InkLimit},
    {"eplname", TProcAttributes::EplName},
    {"proofer", TProcAttributes::Proofer},
    {"substrate", TProcAttributes::Substrate},
    {"screen", TProcAttributes::Screening},
    {"inktype", TProcAttributes::InkType},
    {"meascondition", TProcAttributes::MeasCondition},
    {"solvaneid", TProcAttributes::ExtendedGamutId},
};
} // namespace

// ---------------------------------------------------------------- base

TProcRegAndBuild::TProcRegAndBuild(TLibrary *library, const char *name, int32_t read_only)
    : TCMSObj(library), read_only_(read_only ? 1 : 0), name_(name ? name : "")
{
}

// The base class holds no processes. A null from NextProc ends a walk at once, and the 0 from
// WriteEntry counts as success, so a registration without storage need not override it.
TProcRegAndBuild::~TProcRegAndBuild() = default;
TProc *TProcRegAndBuild::NextProc(int32_t) { return nullptr; }
TProc *TProcRegAndBuild::BuildProc(TProcEmpty *) { return nullptr; }
int32_t TProcRegAndBuild::WriteEntry(TProc *) { return 0; }
const char *TProcRegAndBuild::GetDefault(const char *) { return nullptr; }

// Names are compared exactly, including case. A null other is never the same.
int32_t TProcRegAndBuild::IsSame(const TProcRegAndBuild *other) const { return other && other->name_ == name_ ? 1 : 0; }

TRegBEl::TRegBEl(TProcRegAndBuild *registration) : TObjEl(registration) {}

// The cast yields null for an object that is no registration, which gives 0 like an element
// without a registration. The mask keeps the low byte, so the 0 or 1 of IsSame passes unchanged.
int32_t TRegBEl::Matches(const TObj *o) const
{
    auto *other = dynamic_cast<const TProcRegAndBuild *>(o);
    return Registration() && other ? (Registration()->IsSame(other) & 0xff) : 0;
}

// ---------------------------------------------------------------- process list

TProcRegAndBuildTCMS::TProcRegAndBuildTCMS(TLibrary *library, const char *list_name, const char *folder,
                                           int32_t read_only)
    : TProcRegAndBuild(library, list_name, read_only), folder_(with_slash(folder))
{
    // An empty folder text is accepted here and only a null one refused. After a refusal path_
    // stays empty, and BuildFromCgats returns null because status_ is set.
    if (!list_name || !*list_name || !folder) {
        status_ = 3;
        return;
    }
    path_ = folder_ + name_;
    // This is the state CheckChanged compares with until NextProc reads the list or Flush writes
    // it.
    stamp_ = TTimeStamp(path_.c_str(), 0);
}

TProcRegAndBuildTCMS::~TProcRegAndBuildTCMS() = default;

// Replaces the open file by a fresh one, writable unless the registration is read-only. After a
// failure file_ is null, which NextProc, WriteEntry, Flush and GetDefault test for.
int32_t TProcRegAndBuildTCMS::Open()
{
    file_.reset(new (std::nothrow) TCacheFile(path_.c_str(), !read_only_, false));
    if (!file_ || file_->Status() != 0) {
        file_.reset();
        return -1;
    }
    return 0;
}

// Both the name and the full path must match. The path is compared as text, so two spellings of
// one folder count as different lists.
int32_t TProcRegAndBuildTCMS::IsSame(const TProcRegAndBuild *other) const
{
    auto *o = dynamic_cast<const TProcRegAndBuildTCMS *>(other);
    return o && TProcRegAndBuild::IsSame(other) && o->path_ == path_ ? 1 : 0;
}

// A nonzero first rereads the list from disk; zero goes on after the last entry taken. Entries are
// parsed one per call, as the caller asks for them. The process returned belongs to the caller,
// and null means the list is exhausted or could not be opened.
TProc *TProcRegAndBuildTCMS::NextProc(int32_t first)
{
    if (first) {
        // Cleared before the file is tested, so a list that has vanished leaves no topics of an
        // earlier walk for later calls to continue with.
        topics_.clear();
        next_ = 0;
        default_.clear();
        // A missing list is an empty one.
        if (!TLibrary::FileExists(path_.c_str()) || Open() != 0)
            return nullptr;
        // Taken anew at the read, so that CheckChanged reports changes since this walk began.
        stamp_ = TTimeStamp(path_.c_str(), 0);
        for (const char *t = file_->NextTopic(nullptr, true); t; t = file_->NextTopic(nullptr, false))
            topics_.emplace_back(t);
    }
    while (file_ && next_ < topics_.size()) {
        // The position moves on before the entry is read, so a skipped entry is not tried again.
        const std::string topic = topics_[next_++];
        TProcEmpty *d = ReadEntry(topic.c_str());
        if (!d)
            continue; // a damaged entry is reported and skipped; the others stay usable
        // BuildProc owns the description from here, even when it fails. A null therefore leaves
        // nothing to free, and the walk goes on with the next topic.
        TProc *p = BuildProc(d);
        if (p)
            return p;
    }
    return nullptr;
}

// Turns the items of one topic into a description. An absent item takes its fallback (empty text
// or the number given), so short entries load. file_ must be open, as the helpers below use it
// unchecked. A null return means the entry was refused or could not be built.
TProcEmpty *TProcRegAndBuildTCMS::ReadEntry(const char *topic)
{
    auto text = [&](const char *item) {
        char buffer[512] = {};
        return file_->GetString(topic, item, buffer, sizeof buffer, false, false) == 0 ? std::string(buffer)
                                                                                       : std::string();
    };
    // The fallback is returned by name after a failure, so whatever the failed call left in v does
    // not matter.
    auto integer = [&](const char *item, int32_t fallback) {
        int32_t v = fallback;
        return file_->GetInts(topic, item, &v, 1, false) == 0 ? v : fallback;
    };
    // An infinite or NaN value in the list is replaced by the fallback as well, so it cannot
    // spread into later calculations.
    auto real = [&](const char *item, double fallback) {
        double v = fallback;
        return file_->GetDoubles(topic, item, &v, 1, false) == 0 && std::isfinite(v) ? v : fallback;
    };
    if (std::strlen(topic) > size_t(PROC_NAME_MAX)) {
        reuse_errorf(kSource, __LINE__, "Process name too long in %s", path_.c_str());
        return nullptr;
    }
    const int32_t n = integer("nrinks", 0);
    // Must come before the vectors are sized: a negative count cast to size_t would ask for an
    // enormous allocation. A count of 0, also the fallback for a missing item, is accepted.
    if (n < 0 || n > kMaxInks) {
        reuse_errorf(kSource, __LINE__, "Bad ink count of process %s", topic);
        return nullptr;
    }
    // The pointer lists point into these strings. Both vectors get their full size here and do not
    // grow later, because a reallocation could move the strings and leave the pointers dangling.
    std::vector<std::string> inks(static_cast<size_t>(n)), books(static_cast<size_t>(n));
    std::vector<const char *> ink_ptrs, book_ptrs;
    for (int32_t i = 0; i < n; ++i) {
        char key[16];
        // Items count from 1 while indices count from 0: ink 0 is stored under "inkn1" and its
        // book under "grpn1". WriteEntry uses the same numbering.
        std::snprintf(key, sizeof key, "inkn%d", i + 1);
        inks[size_t(i)] = text(key);
        std::snprintf(key, sizeof key, "grpn%d", i + 1);
        books[size_t(i)] = text(key);
        ink_ptrs.push_back(inks[size_t(i)].c_str());
        book_ptrs.push_back(books[size_t(i)].c_str());
    }
    const int32_t black = integer("kink", -1);
    // Four inks allow -1 (no black) to 3. With no inks the bound is still 1, so both -1 and 0
    // pass.
    if (black < -1 || black >= std::max(n, 1)) {
        reuse_errorf(kSource, __LINE__, "Bad black index of process %s", topic);
        return nullptr;
    }
    TProcAttributes attributes;
    for (const AttributeKey &k : kAttributeKeys)
        attributes.texts[k.text] = text(k.key);
    attributes.texts[TProcAttributes::IlluminantName] = text("illum");
    // Held in locals so that the pointers given to the constructor stay valid during the call.
    const std::string type = text("type"), subtype = text("subtype"), product = text("cmsprod"),
                      grad = text("grad_tab"), lin = text("lin_tab"), date = text("date"), display = text("dispname");
    // An entry without "compl" counts as complete, since its fallback is 1; the other integer
    // items here fall back to 0. This registration is passed along as the one the process belongs
    // to.
    std::unique_ptr<TProcEmpty> d(new (std::nothrow) TProcEmpty(
        library_, topic, folder_.c_str(), text("profile").c_str(), type.c_str(), subtype.c_str(), this,
        integer("rc", 0), integer("ucpr", 0), n, ink_ptrs.data(), book_ptrs.data(), black, integer("proofpr", 0),
        integer("compl", 1), product.c_str(), grad.c_str(), lin.c_str(), "", nullptr, 0, date.c_str(), real("wenc", 0),
        real("benc", 0), integer("cdb_supp", 0), 0, 0, 0, display.c_str(), integer("default", 0), 1,
        integer("edited", 0), integer("spectral", 0), &attributes));
    if (!d || d->GetStatus() != 0)
        return nullptr;
    d->SetProposedName(text("proposed_name").c_str());
    d->SetVersion(integer("version", 0));
    // Comes after the setters, so that a process just read does not count as modified.
    d->SetChanged(0);
    // The first entry marked as default wins, and later marks leave it alone. An entry refused
    // above never gets this far, so the default names a topic that could be read.
    if (integer("default", 0) && default_.empty())
        default_ = topic;
    return d.release(); // the caller's
}

// Picks the kind of process by subtype first ("iccdevproc", "inkproc"), then by type ("lab",
// "xyz"), ignoring case. Anything else is returned as the description itself. The argument is
// consumed on each path, so the caller must not use or free it afterwards.
TProc *TProcRegAndBuildTCMS::BuildProc(TProcEmpty *taken)
{
    // The description is ours: it becomes the process or is freed once the process is made.
    std::unique_ptr<TProcEmpty> description(taken);
    if (!description)
        return nullptr;
    if (reuse_strcmp_nocase(description->GetSubtype(), "iccdevproc") == 0) {
        // The profile lies in the folder "icc" beside the list's folder; its name must stay there.
        const std::string file = description->GetFile();
        if (!plain_file_name(file)) {
            reuse_errorf(kSource, __LINE__, "Bad profile name of process %s", description->GetName());
            return nullptr;
        }
        // The folder "icc" of the database's trees (writable first), else the one beside the list.
        std::string path;
        char found[2048];
        // Without a library or a match, path stays empty and the folder beside the list is used.
        if (library_ && library_->SearchFile(found, sizeof found, "icc", file.c_str(), "", false, nullptr, false) == 0)
            path = found;
        if (path.empty()) {
            // Drops the last folder and appends "icc/": "db/proc/" becomes "db/proc", then "db/",
            // then "db/icc/x.icc". A single name such as "proc/" gives "icc/x.icc". The size test
            // keeps a lone "/" whole, which leads to "/icc/x.icc".
            std::string folder = folder_;
            if (folder.size() > 1)
                folder.pop_back();
            const size_t slash = folder.find_last_of('/');
            path = (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + "icc/" + file;
        }
        std::unique_ptr<TProcICCDev> p(new (std::nothrow) TProcICCDev(*description, path.c_str(), nullptr));
        // The constructor reads from the description, so it is freed only after the process has
        // been made.
        description.reset();
        if (p && p->GetStatus() != 0)
            return nullptr;
        return p.release(); // the caller's
    }
    // Ink processes model their inks from the ink database, looked up on first use.
    if (reuse_strcmp_nocase(description->GetSubtype(), "inkproc") == 0) {
        std::unique_ptr<TProcInk> p(new (std::nothrow) TProcInk(*description));
        if (p) {
            p->SetDefault(description->IsDefault());
            p->SetPermanent(1);
            // Last of the setters, so that filling in the stored state does not mark the process
            // as changed.
            p->SetChanged(0);
        }
        description.reset();
        if (p && p->GetStatus() != 0)
            return nullptr;
        return p.release(); // the caller's
    }
    // Colorimetric processes of the list: CIELAB and CIE XYZ under the database's illuminant.
    const bool lab = reuse_strcmp_nocase(description->GetType(), "lab") == 0;
    if (lab || reuse_strcmp_nocase(description->GetType(), "xyz") == 0) {
        // The casts give both branches the common base type that the conditional needs.
        std::unique_ptr<TProc> p(lab ? static_cast<TProc *>(new (std::nothrow) TProcLabD50(library_, 0))
                                     : static_cast<TProc *>(new (std::nothrow) TProcXYZDXX(library_, 0)));
        // The process takes the name of its list entry. If either name cannot be set it is
        // dropped, since it could not be matched with its entry.
        if (p && (p->SetName(description->GetName()) != 0 || p->SetBaseName(description->GetName()) != 0))
            p.reset();
        if (p) {
            p->SetCdbSupport(description->GetCdbSupport());
            p->SetComplete(1);
            p->SetDefault(description->IsDefault());
            p->SetPermanent(1);
            if (description->GetIlluminantName())
                p->SetIlluminantName(description->GetIlluminantName());
            p->SetChanged(0);
        }
        return p.release(); // the caller's
    }
    // Other kinds stay descriptions until their model is built on use.
    return description.release(); // the caller's
}

// Puts the process into the open list as one topic with the items ReadEntry understands.
// BeginRewrite comes before it, to open and empty the list, and Flush after it, to store the
// result. A null process, a list that is not open or a process that is not permanent is passed
// over with 0; -1 means the topic or an item could not be set.
int32_t TProcRegAndBuildTCMS::WriteEntry(TProc *p)
{
    if (!p || !file_ || !p->IsPermanent())
        return 0;
    const char *topic = p->GetName();
    // A topic line cannot hold brackets: such a process stays in memory only.
    if (std::strpbrk(topic, "[]")) {
        reuse_errorf(kSource, __LINE__, "Process name cannot be stored in a process list: %s", topic);
        return 0;
    }
    if (file_->AddTopic(topic, false) != 0)
        return -1;
    auto set = [&](const char *item, const std::string &value) {
        return file_->SetItem(topic, item, value.c_str(), false, false) == 0;
    };
    // The chain stops at the first item that fails, and ok keeps the later ones from being tried.
    bool ok = set("type", p->GetType()) && set("nrinks", std::to_string(p->GetNrOfInks())) &&
              set("kink", std::to_string(p->GetBlackIndex()));
    // An empty subtype is left out, because ReadEntry reads a missing item as empty anyway.
    if (*p->GetSubtype())
        ok = ok && set("subtype", p->GetSubtype());
    for (int32_t i = 0; ok && i < p->GetNrOfInks(); ++i) {
        ok = set(("inkn" + std::to_string(i + 1)).c_str(), p->GetInkName(i)) &&
             set(("grpn" + std::to_string(i + 1)).c_str(), p->GetInkBook(i));
    }
    if (p->IsICCDevice()) {
        // IsICCDevice() has to hold before this cast, as static_cast does not check the type.
        auto *icc = static_cast<TProcICCDev *>(p);
        const char *path = icc->GetProfilePath();
        // Just the file name is stored: "db/icc/x.icc" becomes "x.icc". BuildProc refuses names
        // with separators and finds the folder itself, so a database can be moved.
        const char *slash = std::strrchr(path, '/');
        ok = ok && set("profile", slash ? slash + 1 : path);
    }
    char number[64];
    // Six significant digits are kept, so 0.123456789 is read back as 0.123457.
    std::snprintf(number, sizeof number, "%.6g", p->wenc);
    ok = ok && set("wenc", number);
    std::snprintf(number, sizeof number, "%.6g", p->benc);
    ok = ok && set("benc", number);
    ok = ok && set("cdb_supp", std::to_string(p->GetCdbSupport())) && set("rc", std::to_string(p->GetRc())) &&
         set("ucpr", std::to_string(p->GetUcpr())) && set("compl", std::to_string(p->IsComplete())) &&
         set("proofpr", std::to_string(p->GetProofProcess())) && set("default", std::to_string(p->IsDefault())) &&
         set("edited", std::to_string(p->IsEdited())) && set("spectral", std::to_string(p->IsSpectral())) &&
         set("version", std::to_string(p->GetVersion()));
    // A null illuminant name becomes an empty text here, as the loop below looks at the first
    // character of each value.
    const std::pair<const char *, const char *> texts[] = {
        {"illum", p->GetIlluminantName() ? p->GetIlluminantName() : ""},
        {"cmsprod", p->GetProduct()},
        {"grad_tab", p->GetGradationTable()},
        {"lin_tab", p->GetLinearisationTable()},
        {"date", p->GetDate()},
        {"proposed_name", p->GetProposedName()},
    };
    for (const auto &t : texts)
        if (ok && *t.second)
            ok = set(t.first, t.second);
    for (const AttributeKey &k : kAttributeKeys)
        if (ok && !p->GetAttributes().texts[k.text].empty())
            ok = set(k.key, p->GetAttributes().texts[k.text]);
    return ok ? 0 : -1;
}

// Returns 1 when the list differs from the last stamp. With update set, the present state is
// accepted as known and the result is 0; the entries are not reread, which takes NextProc with
// first set.
int32_t TProcRegAndBuildTCMS::CheckChanged(int32_t update)
{
    // A list that appeared or vanished is a change as well.
    const bool exists = TLibrary::FileExists(path_.c_str());
    if (stamp_.HasFile() == exists && stamp_.IsUpToDate())
        return 0;
    if (update) {
        stamp_ = TTimeStamp(path_.c_str(), 0);
        return 0;
    }
    return 1;
}

// Opens the list for writing and removes all its topics, so that WriteEntry starts from an empty
// one. A read-only registration is refused.
int32_t TProcRegAndBuildTCMS::BeginRewrite()
{
    if (read_only_)
        return -1;
    if (Open() != 0)
        return -1;
    // The names are gathered first, so that NextTopic does not walk a list that is losing topics.
    std::vector<std::string> topics;
    for (const char *t = file_->NextTopic(nullptr, true); t; t = file_->NextTopic(nullptr, false))
        topics.emplace_back(t);
    for (const std::string &t : topics)
        if (file_->RemoveTopic(t.c_str(), false) != 0)
            return -1;
    // Set once all topics are gone; Flush does nothing without it.
    changed_ = 1;
    return 0;
}

int32_t TProcRegAndBuildTCMS::Flush()
{
    if (!changed_)
        return 0;
    // The list is written to a temporary beside it and renamed over it.
    const int32_t r = file_ ? file_->Flush() : -1;
    changed_ = 0;
    // The new stamp covers our own write, which CheckChanged would otherwise report as a change
    // from outside.
    stamp_ = TTimeStamp(path_.c_str(), 0);
    return r == 0 ? 0 : -1;
}

// Returns the default process's name if its stored type equals the one asked for, ignoring case.
// The default becomes known as NextProc reads the entries, so the list has to be walked first. The
// pointer refers to default_ and ends with the next restart of the walk.
const char *TProcRegAndBuildTCMS::GetDefault(const char *type)
{
    if (!type || default_.empty() || !file_)
        return nullptr;
    char buffer[64] = {};
    if (file_->GetString(default_.c_str(), "type", buffer, sizeof buffer, false, false) != 0 ||
        reuse_strcmp_nocase(buffer, type) != 0)
        return nullptr;
    return default_.c_str();
}

TProc *TProcRegAndBuildTCMS::BuildFromCgats(const std::vector<const TCgats *> &sets, int32_t proof,
                                            int32_t converter_option,
                                            const std::vector<std::vector<int32_t>> *converter_list, const char *name,
                                            int32_t overwrite, std::vector<int32_t> *patch_numbers)
{
    // The import is the factory's work; this registration contributes its folder and itself as the
    // owner of the result.
    TProcFac *factory = library_ ? library_->GetProcFac() : nullptr;
    if (!factory || status_ != 0)
        return nullptr;
    return factory->ImportMeasurements(sets, folder_.c_str(), this, proof, converter_option, converter_list, name,
                                       overwrite, patch_numbers);
}

// ---------------------------------------------------------------- ICC folder

TProcRegAndBuildICC::TProcRegAndBuildICC(TLibrary *library, const char *folder, int32_t read_only)
    : TProcRegAndBuild(library, folder, read_only), folder_(with_slash(folder))
{
    if (!folder || !*folder) {
        status_ = 3;
        return;
    }
    folder_stamp_ = cms_file_stamp(folder_);
    // A read-only or missing folder gets no marker. CheckChanged and Flush then go by the folder's
    // own stamp alone.
    if (!read_only_ && TLibrary::IsDirectory(folder_.c_str()))
        marker_ = std::make_unique<TTimeStamp>((folder_ + "timestamp.dat").c_str(), 1);
}

TProcRegAndBuildICC::~TProcRegAndBuildICC() = default;

// Compares folders after the slash has been added, so "icc" and "icc/" are the same. The base
// comparison is not used, as it would see two different names.
int32_t TProcRegAndBuildICC::IsSame(const TProcRegAndBuild *other) const
{
    auto *o = dynamic_cast<const TProcRegAndBuildICC *>(other);
    return o && o->folder_ == folder_ ? 1 : 0;
}

// A restart lists the .icc and .icm files of the folder; each call then opens profiles until one
// is usable. Files that are no profile, have too long a name or fail to load are passed over
// silently. The process returned belongs to the caller.
TProc *TProcRegAndBuildICC::NextProc(int32_t first)
{
    if (first) {
        next_ = 0;
        files_.clear();
        // Taken before the folder is listed, so that a change made during the listing can still be
        // noticed by CheckChanged.
        folder_stamp_ = cms_file_stamp(folder_);
        for (const std::string &name : cms_folder_entries(folder_, false)) {
            // The last dot counts: "a.b.ICC" has the extension "ICC" and is accepted, while
            // "readme" has none.
            const size_t dot = name.find_last_of('.');
            const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
            if (reuse_strcmp_nocase(ext.c_str(), "icc") == 0 || reuse_strcmp_nocase(ext.c_str(), "icm") == 0)
                files_.push_back(name);
        }
    }
    while (next_ < files_.size()) {
        const std::string &name = files_[next_++];
        const std::string path = folder_ + name;
        if (name.size() > size_t(PROC_NAME_MAX) || !TProcFac::IsICCProfileFile(path.c_str()))
            continue;
        std::unique_ptr<TProcICCDev> p(new (std::nothrow) TProcICCDev(library_, path.c_str(), name.c_str()));
        // Running out of memory ends the walk, whereas a profile with a bad status costs just
        // itself.
        if (!p)
            return nullptr;
        if (p->GetStatus() != 0)
            continue;
        p->SetRegistration(this);
        p->SetPermanent(1);
        p->SetComplete(1);
        p->SetChanged(0);
        return p.release(); // the caller's
    }
    return nullptr;
}

int32_t TProcRegAndBuildICC::CheckChanged(int32_t update)
{
    // Either sign is enough: a different folder stamp or a marker file that is no longer up to
    // date.
    const bool changed = cms_file_stamp(folder_) != folder_stamp_ || (marker_ && !marker_->IsUpToDate());
    if (!changed)
        return 0;
    if (update) {
        folder_stamp_ = cms_file_stamp(folder_);
        if (marker_)
            marker_->Update();
        return 0;
    }
    return 1;
}

// Nothing in the folder is touched here; the flag makes Flush renew the marker.
int32_t TProcRegAndBuildICC::BeginRewrite()
{
    if (read_only_)
        return -1;
    changed_ = 1;
    return 0;
}

int32_t TProcRegAndBuildICC::Flush()
{
    if (!changed_)
        return 0;
    changed_ = 0;
    // The marker is touched before the folder is stamped, because writing a file in the folder may
    // alter that stamp and would then look like an outside change.
    if (marker_)
        marker_->Touch();
    folder_stamp_ = cms_file_stamp(folder_);
    return 0;
}
