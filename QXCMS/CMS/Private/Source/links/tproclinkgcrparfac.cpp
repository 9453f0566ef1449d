// Black-generation presets of the colour database: the preset files of each group in the
// read-only and writable data trees, and the factory that loads, hands out, adds and removes
// presets.
#include "tproclinkgcrparfac.h"

#include "tlibrary.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tproclinkgcrparfac";

// Item names are compared without regard to case, so "GCR_STR" and "gcr_str" in a preset file
// reach the same field.
bool is(const char *a, const char *b) { return reuse_strcmp_nocase(a, b) == 0; }

// The count n selects how many values go to snprintf, so fmt must hold exactly that many
// conversions. Any n other than 1 or 3 reads four values, and v must then have four elements.
std::string format(const char *fmt, const double *v, int n)
{
    char buf[256];
    switch (n) {
    case 1:
        std::snprintf(buf, sizeof buf, fmt, v[0]);
        break;
    case 3:
        std::snprintf(buf, sizeof buf, fmt, v[0], v[1], v[2]);
        break;
    default:
        std::snprintf(buf, sizeof buf, fmt, v[0], v[1], v[2], v[3]);
        break;
    }
    return buf;
}

// Up to n numbers of a value; those missing stay 0.
void parse(const char *text, double *v, int n)
{
    char *end = nullptr;
    // strtod skips leading blanks, so each round starts where the previous number ended. For "0.1
    // 0.2" and n = 3 the first two elements are set, the third call finds no digits, end stays at
    // text and the loop returns with v[2] untouched.
    for (int i = 0; i < n && text; ++i, text = end) {
        const double d = std::strtod(text, &end);
        if (end == text)
            return;
        v[i] = d;
    }
}
} // namespace

// ---------------------------------------------------------------- registration of a preset file

TProcLinkGCRParRegAndBuild::TProcLinkGCRParRegAndBuild(const char *file_name, const char *folder_path,
                                                       const char *group)
    : group_(group ? std::string(group).substr(0, 255) : std::string()),
      path_(std::string(folder_path ? folder_path : "") + (file_name ? file_name : ""))
{
    // The path is the folder and the file name joined without a separator, so folder_path has to
    // end with one. After a failure here file_ is null; the other methods therefore test status_
    // before they touch it.
    file_.reset(new (std::nothrow) TCacheFile(path_.c_str(), false, true));
    if (!file_) {
        status_ = 2;
        return;
    }
    if (file_->Status() != 0) {
        file_.reset();
        status_ = 1;
        return;
    }
    // This stamp is the state of the file that Changed() compares against later, so it is taken as
    // part of opening.
    stamp_ = TTimeStamp(path_.c_str(), 0);
    if (!stamp_.HasTime())
        status_ = 4;
}

// Works as an iterator: true starts again at the first topic, false goes on behind the last one
// returned. The caller owns each preset, and nullptr ends the walk.
TProcLinkGCRParClassic *TProcLinkGCRParRegAndBuild::NextPreset(bool first)
{
    if (status_ != 0)
        return nullptr;
    if (first) {
        // The topics first, then the items of each.
        topics_.clear();
        // The topic names are copied into strings, so the position between two calls is just the
        // index next_ and does not depend on the topic cursor of the file while items are being
        // read.
        next_ = 0;
        for (const char *t = file_->NextTopic(nullptr, true); t; t = file_->NextTopic(nullptr, false))
            topics_.emplace_back(t);
    }
    while (next_ < topics_.size()) {
        const std::string &topic = topics_[next_++];
        // Each topic starts again from zeros, so an item that is absent yields 0 and nothing
        // carries over from the preceding topic.
        double version = 0, strength = 0, start = 0, max_k = 0, ucr = 0;
        double end[3] = {}, keep[4] = {}, brk[4] = {}, single = 0, smooth = 0;
        const char *value = nullptr;
        for (const char *item = file_->NextItem(topic.c_str(), &value, true); item;
             item = file_->NextItem(topic.c_str(), &value, false)) {
            if (!value)
                continue;
            if (is(item, "version"))
                parse(value, &version, 1);
            else if (is(item, "gcr_str"))
                parse(value, &strength, 1);
            else if (is(item, "gcr_start"))
                parse(value, &start, 1);
            else if (is(item, "gcr_max_k"))
                parse(value, &max_k, 1);
            else if (is(item, "ucr_sel"))
                parse(value, &ucr, 1);
            else if (is(item, "gcr_end_cmy"))
                parse(value, end, 3);
            else if (is(item, "gcr_keep"))
                parse(value, keep, 4);
            else if (is(item, "gcr_break"))
                parse(value, brk, 4);
            else if (is(item, "singlecolorblack"))
                single = std::atoi(value);
            else if (is(item, "smoothblack"))
                smooth = std::atoi(value);
        }
        // A topic without a version item has version 0 and is accepted, as is exactly 2.0. A topic
        // with 2.1 is passed over and the loop goes on with the next one.
        if (version > 2.0)
            continue; // written by a later version
        // Decoding turns a three-character escape into one character, so topic.size() + 1 leaves
        // room for the terminator. "A%20B" has 5 characters, gets a buffer of 6 and decodes to "A
        // B"; the resize below then cuts the string to 3, dropping the unused tail that would
        // otherwise count as part of the name.
        std::string name(topic.size() + 1, '\0');
        if (!percent_unescape_name(topic.c_str(), name.data()))
            name = topic;
        name.resize(std::strlen(name.c_str()));
        TProcLinkGCRParClassic *p = new (std::nothrow) TProcLinkGCRParClassic(
            group_.c_str(), name.c_str(), strength, start, max_k, ucr, keep, brk, end, smooth != 0, single != 0);
        if (!p)
            reuse_errorf(kFile, __LINE__, "%s", "No memory");
        return p;
    }
    return nullptr;
}

// Changes only the file held in memory; Flush() brings it to disk. A failed item can leave the
// topic partly filled, which is why AddPreset removes the topic again when this returns 1.
int32_t TProcLinkGCRParRegAndBuild::WritePreset(const TProcLinkGCRPar &preset)
{
    if (status_ != 0 || !preset.GetName())
        return 1;
    const char *topic = preset.GetName();
    auto set = [&](const char *item, const std::string &value) {
        return file_->SetItem(topic, item, value.c_str(), true, false) == 0;
    };
    const double version = preset.GetVersion();
    file_->AddTopic(topic, true); // the topic may exist already: its items are replaced
    bool ok = set("version", format("%5.3lf", &version, 1));
    // Only the classic kind has the curve values. Another kind of preset is stored with its
    // version and the two black flags alone.
    if (const auto *c = dynamic_cast<const TProcLinkGCRParClassic *>(&preset)) {
        // The curve values are rounded on the way out: a strength of 0.12345 is stored as 0.123,
        // while ucr_sel keeps one decimal. The preset in memory keeps its full value until the
        // file is loaded again.
        const double s = c->GetStrength(), st = c->GetStart(), k = c->GetMaxK(), u = c->GetUCRSelection();
        ok = ok && set("gcr_str", format("%5.3lf", &s, 1)) && set("gcr_start", format("%5.3lf", &st, 1)) &&
             set("gcr_max_k", format("%5.3lf", &k, 1)) && set("ucr_sel", format("%5.1lf", &u, 1)) &&
             set("gcr_keep", format("%5.3lf %5.3lf %5.3lf %5.3lf", c->GetKeepPoint(), 4)) &&
             set("gcr_break", format("%5.3lf %5.3lf %5.3lf %5.3lf", c->GetBreakPoint(), 4)) &&
             set("gcr_end_cmy", format("%5.3lf %5.3lf %5.3lf", c->GetEndValues(), 3));
    }
    ok = ok && set("singlecolorblack", std::to_string(int(preset.GetSingleColourBlack()))) &&
         set("smoothblack", std::to_string(preset.UsesSmoothBlack() ? 1 : 0));
    // Set even if an item failed, because the topic and the items before it may already have
    // changed the file in memory.
    dirty_ = 1;
    return ok ? 0 : 1;
}

int32_t TProcLinkGCRParRegAndBuild::RemovePreset(const TProcLinkGCRPar &preset)
{
    if (status_ != 0 || !preset.GetName())
        return 1;
    dirty_ = 1;
    return file_->RemoveTopic(preset.GetName(), true) == 0 ? 0 : 1;
}

// Returns -1 for a file that was not opened properly and 0 without writing if nothing is pending.
// When the write fails dirty_ stays set, so a later call tries again.
int32_t TProcLinkGCRParRegAndBuild::Flush()
{
    if (status_ != 0)
        return -1;
    if (!dirty_)
        return 0;
    if (const int32_t r = file_->Flush(); r != 0)
        return r;
    dirty_ = 0;
    // Without a new stamp the file's own write would make Changed() report a foreign modification.
    stamp_ = TTimeStamp(path_.c_str(), 0);
    return 0;
}

bool TProcLinkGCRParRegAndBuild::SameFile(const TProcLinkGCRParRegAndBuild &other) const
{
    return status_ == 0 && other.status_ == 0 && file_->SameFile(other.file_.get());
}

// A registration that failed to open reports no change, since it has no usable stamp to compare.
bool TProcLinkGCRParRegAndBuild::Changed() const { return status_ == 0 && stamp_.IsUpToDate() == 0; }

// ---------------------------------------------------------------- factory

bool TProcLinkGCRParFac::NoCase::operator()(const std::string &a, const std::string &b) const
{
    // Names that differ only in case are equivalent under this ordering, so a container using it
    // holds "Draft" and "DRAFT" under one key.
    return reuse_strcmp_nocase(a.c_str(), b.c_str()) < 0;
}

TProcLinkGCRParFac::TProcLinkGCRParFac(TLibrary *library, const char *file_name)
{
    SetLibrary(library);
    // Without a library or a file name file_name_ stays empty, and RegisterGroup() then refuses
    // each group.
    if (library && file_name && *file_name)
        file_name_ = file_name;
}

TProcLinkGCRParFac::~TProcLinkGCRParFac()
{
    for (auto &store : presets_)
        store.clear();
    for (auto &store : registrations_)
        store.clear();
}

// Store 0 is the read-only tree and store 1 the writable one. The order is fixed: make sure the
// file exists, open it, register it, then load its presets, because InsertPreset() refuses a group
// that has no registration.
int32_t TProcLinkGCRParFac::RegisterGroup(const char *group, int32_t store)
{
    if (!library_ || !group || !*group || file_name_.empty() || (store != 0 && store != 1))
        return 1;
    const char *tree = store == 1 ? "w" : "r";
    char path[1024], folder[1024];
    if (library_->GetPath(path, sizeof path, group, file_name_.c_str(), "", tree, false, nullptr) != 0)
        return 1;
    if (library_->GetPath(folder, sizeof folder, group, "", "", tree, false, nullptr) != 0)
        return 1;
    // A missing file is created empty and flushed to disk first, so that the registration below
    // has something to open. The folder is created for the writable tree only.
    if (!TLibrary::FileExists(path)) {
        if (store == 1 && !TLibrary::IsDirectory(folder))
            library_->EnsureFolder(group);
        TCacheFile empty(path, true, true);
        if (empty.Status() != 0 || empty.Flush() != 0)
            return 1;
    }
    std::unique_ptr<TProcLinkGCRParRegAndBuild> r(new (std::nothrow)
                                                      TProcLinkGCRParRegAndBuild(file_name_.c_str(), folder, group));
    if (!r || r->Status() != 0)
        return 1;
    // The raw pointer stays usable after release(), because a successful AddRegistration() keeps
    // the object in registrations_. On failure AddRegistration() has already deleted it, so reg
    // must not be used then.
    TProcLinkGCRParRegAndBuild *reg = r.get();
    if (AddRegistration(group, store, r.release()) != 0)
        return 1;
    // The unique_ptr holds each preset until the table has accepted it, so a refused one is
    // deleted on return. A name is refused if either tree of the group already has it, which makes
    // the registration fail.
    for (std::unique_ptr<TProcLinkGCRParClassic> p(reg->NextPreset(true)); p; p.reset(reg->NextPreset(false))) {
        const std::string name = p->GetName();
        if (InsertPreset(group, store, name.c_str(), p.get()) != 0) {
            reuse_errorf(kFile, __LINE__, "Black generation preset %s exists already", name.c_str());
            return 1;
        }
        p.release(); // the preset table's
    }
    return 0;
}

// Takes the registration over in every case: when the arguments are wrong or the group is already
// registered in that store, it is deleted here.
int32_t TProcLinkGCRParFac::AddRegistration(const char *group, int32_t store, TProcLinkGCRParRegAndBuild *registration)
{
    std::unique_ptr<TProcLinkGCRParRegAndBuild> owned(registration);
    if (!owned || !group || (store != 0 && store != 1) || registrations_[store].count(group))
        return 1;
    registrations_[store][group] = std::move(owned);
    // The bare lookup creates an empty preset table, so HasGroup() finds a group whose file holds
    // no presets yet.
    presets_[store][group];
    return 0;
}

// Looks in the read-only tree first, then in the writable one. The result is a clone that the
// caller must delete, so changing it leaves the stored preset as it is.
TProcLinkGCRPar *TProcLinkGCRParFac::GetPreset(const char *group, const char *name) const
{
    if (!group || !name)
        return nullptr;
    for (const auto &store : presets_) {
        auto g = store.find(group);
        if (g == store.end())
            continue;
        auto p = g->second.find(name);
        if (p != g->second.end())
            return p->second->Clone();
    }
    return nullptr;
}

TProcLinkGCRPar *TProcLinkGCRParFac::AddClassicPreset(const char *group, const char *name, double strength,
                                                      double start, double max_k, double ucr_selection,
                                                      const double keep[4], const double break_point[4],
                                                      const double end_cmy[3], bool smooth_black,
                                                      bool single_colour_black)
{
    std::unique_ptr<TProcLinkGCRParClassic> p(
        new (std::nothrow) TProcLinkGCRParClassic(group, name, strength, start, max_k, ucr_selection, keep, break_point,
                                                  end_cmy, smooth_black, single_colour_black));
    if (!p)
        return nullptr;
    // The clone for the caller is made before the preset is handed over, since AddPreset() deletes
    // it on failure. If cloning fails, nothing has been added yet.
    std::unique_ptr<TProcLinkGCRPar> copy(p->Clone());
    if (!copy || AddPreset(p.release()) != 0) // AddPreset takes the preset over
        return nullptr;
    return copy.release(); // the caller's
}

// Owns the preset from the first line on, so the caller must not delete it even after -1. The
// group has to be registered in the writable tree, and the name must be free in both trees.
int32_t TProcLinkGCRParFac::AddPreset(TProcLinkGCRPar *preset)
{
    std::unique_ptr<TProcLinkGCRPar> owned(preset);
    if (!owned || !owned->GetGroup() || !owned->GetName() || !*owned->GetName())
        return -1;
    const char *group = owned->GetGroup();
    auto r = registrations_[1].find(group);
    if (r == registrations_[1].end() || HasPresetAnywhere(group, owned->GetName()))
        return -1;
    TProcLinkGCRPar *p = owned.get();
    auto &map = presets_[1][group];
    map[p->GetName()] = std::move(owned);
    if (r->second->WritePreset(*p) != 0) {
        r->second->RemovePreset(*p); // no half-written topic stays behind
        map.erase(p->GetName());
        reuse_errorf(kFile, __LINE__, "%s", "Cannot write the black generation preset");
        return -1;
    }
    return 0;
}

int32_t TProcLinkGCRParFac::CopyPresetToGroup(const char *group, const TProcLinkGCRPar *preset)
{
    if (!group || !*group || !preset || !preset->GetName())
        return 1;
    // The group is changed on the clone, so the preset passed in keeps its own. AddPreset() then
    // applies its rules to the target group and disposes of the clone if it refuses.
    TProcLinkGCRPar *copy = preset->Clone();
    if (!copy)
        return 1;
    copy->SetGroup(group);
    return AddPreset(copy) == 0 ? 0 : 1;
}

int32_t TProcLinkGCRParFac::RemovePreset(const char *group, const char *name)
{
    if (!group || !name)
        return 1;
    // Presets of the read-only tree cannot be removed.
    auto g = presets_[1].find(group);
    if (g == presets_[1].end())
        return 1;
    auto p = g->second.find(name);
    if (p == g->second.end())
        return 1;
    // A table in presets_[1] exists only for a registered group, so [] finds an entry here and
    // does not create an empty one. The topic goes first because the file needs the preset's name;
    // if that fails, the preset stays in the table too.
    if (registrations_[1][group]->RemovePreset(*p->second) != 0)
        return 1;
    g->second.erase(p);
    return 0;
}

// A group that neither store knows counts as flushed and gives 0. The first failing file ends the
// loop.
int32_t TProcLinkGCRParFac::FlushGroup(const char *group)
{
    if (!group)
        return 1;
    for (auto &store : registrations_) {
        auto r = store.find(group);
        if (r != store.end() && r->second->Flush() != 0)
            return 1;
    }
    return 0;
}

// A group present in both stores is flushed twice; the second time its files are no longer dirty
// and Flush() returns at once.
int32_t TProcLinkGCRParFac::FlushAll()
{
    // Every group of either store: a group may exist in the writable tree only.
    for (const auto &store : registrations_)
        for (const auto &r : store)
            if (FlushGroup(r.first.c_str()) != 0)
                return 1;
    return 0;
}

int32_t TProcLinkGCRParFac::Changed() const
{
    for (int s : {1, 0})
        for (const auto &r : registrations_[s])
            if (r.second->Changed())
                return 1;
    return 0;
}

// The names of the read-only tree come first, then those of the writable tree, each part in the
// order of its table. An unknown group gives an empty list.
std::vector<std::string> TProcLinkGCRParFac::ListPresetNames(const char *group, bool without_single_colour_black) const
{
    std::vector<std::string> names;
    if (!group)
        return names;
    for (const auto &store : presets_) {
        auto g = store.find(group);
        if (g == store.end())
            continue;
        for (const auto &p : g->second)
            if (!without_single_colour_black || p.second->GetSingleColourBlack() == 0)
                names.push_back(p.first);
    }
    return names;
}

int32_t TProcLinkGCRParFac::CountPresets(const char *group) const
{
    int32_t n = 0;
    for (const auto &store : presets_)
        if (auto g = group ? store.find(group) : store.end(); g != store.end())
            n += int32_t(g->second.size());
    return n;
}

bool TProcLinkGCRParFac::HasGroup(const char *group, int32_t store) const
{
    return group && (store == 0 || store == 1) && presets_[store].count(group) != 0;
}

bool TProcLinkGCRParFac::HasPreset(const char *group, int32_t store, const char *name) const
{
    if (!name || !HasGroup(group, store))
        return false;
    // at() cannot throw here, because HasGroup() has just found the group in this store.
    return presets_[store].at(group).count(name) != 0;
}

bool TProcLinkGCRParFac::HasPresetAnywhere(const char *group, const char *name) const
{
    return HasPreset(group, 0, name) || HasPreset(group, 1, name);
}

bool TProcLinkGCRParFac::GroupExists(const char *group) const { return HasGroup(group, 0) || HasGroup(group, 1); }

// Fills the table without touching the file, for presets that were read from it. Ownership passes
// only on 0; after 1 the caller still has to delete the preset, unlike with AddPreset().
int32_t TProcLinkGCRParFac::InsertPreset(const char *group, int32_t store, const char *name, TProcLinkGCRPar *preset)
{
    if (!group || !name || !preset || (store != 0 && store != 1) || !registrations_[store].count(group) ||
        HasPresetAnywhere(group, name))
        return 1;
    presets_[store][group][name].reset(preset);
    return 0;
}
