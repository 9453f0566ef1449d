// Database groups: object and abbreviation tables, lock file, write protection, the merge that
// reloads a group for editing and the copy of a whole group.
#include "db_group.h"

#include "db.h"

#include "tcachefile.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/db_group";

int name_order(const void *a, const void *b)
{
    return reuse_strcmp_nocase(static_cast<const char *>(a), static_cast<const char *>(b));
}

// A 256-byte key of a name; false when the name does not fit.
bool make_key(const char *name, char (&key)[kDbNameMax + 1])
{
    std::memset(key, 0, sizeof key);
    if (!name || std::strlen(name) > size_t(kDbNameMax))
        return false;
    std::memcpy(key, name, std::strlen(name));
    return true;
}

} // namespace

bool db_name_is_valid(const char *name)
{
    if (!name || !*name)
        return false;
    size_t n = 0;
    for (const char *c = name; *c; ++c, ++n)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f || n >= size_t(kDbNameMax))
            return false;
    return true;
}

// ---------------------------------------------------------------- construction

void TDbGroup::CreateTables()
{
    objects_ = func_new(100, kDbNameMax + 1, int(sizeof(TObj *)), name_order);
    if (!objects_)
        reuse_error("func_new : unable to create new instance of func", kSource, __LINE__);
    abbreviations_ = func_new(5, kDbNameMax + 1, kDbNameMax + 1, name_order);
    if (!abbreviations_)
        reuse_error("func_new : unable to create new instance of func", kSource, __LINE__);
}

TDbGroup::TDbGroup(TLibrary *library) : TCMSObj(library), modified_(1) { CreateTables(); }

TDbGroup::TDbGroup(TDb *database)
    : TCMSObj(database ? database->GetOwner() : nullptr), db_(database), modified_(1)
{
    CreateTables();
}

TDbGroup::TDbGroup(const char *name, TDb *database)
    : TCMSObj(database ? database->GetOwner() : nullptr), db_(database)
{
    CreateTables();
    SetName(name);
}

TDbGroup::TDbGroup(const TDbGroup &other) : TCMSObj(other), db_(other.db_), modified_(1)
{
    CreateTables();
    std::memcpy(name_, other.name_, sizeof name_);
    // Every step goes through the source's own operations: the source knows its objects.
    TDbGroup &src = const_cast<TDbGroup &>(other);
    for (int32_t i = 0; i < src.count_; ++i) {
        TObj *object = src.ObjectAt(i);
        if (!object)
            continue;
        src.AttachObject(object);
        TObj *ref = src.NewReference(object);
        if (!ref)
            continue;
        const char *name = src.GetObjectName(ref);
        TObj *copy = src.CopyObject(ref);
        if (copy && Insert(name ? name : "", copy) < 0) {
            reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", "TDbGroup::TDbGroup", name ? name : "");
            src.DeleteObject(copy);
            load_failed_ = 1;
        } else if (!copy) {
            load_failed_ = 1;
        }
        src.DeleteObject(ref);
    }
    const int32_t n = other.abbreviations_ ? func_count(other.abbreviations_) : 0;
    for (int32_t i = 0; i < n; ++i) {
        void *k = nullptr, *v = nullptr;
        if (func_get_point(other.abbreviations_, i, &k, &v) != 0) {
            reuse_errorf(kSource, __LINE__, "func_get_point: Can't get pint %d of func iAbbreviations", i);
            continue;
        }
        if (!abbreviations_ || func_insert(abbreviations_, k, v) < 0)
            reuse_errorf(kSource, __LINE__, "func_insert : Can't insert shortName %s in func iAbbreviations",
                         static_cast<const char *>(k));
    }
}

TDbGroup::~TDbGroup()
{
    // The concrete kinds delete their objects in their own destructors.
    func_free(objects_);
    func_free(abbreviations_);
    ReleaseLock();
}

void TDbGroup::FreeContents()
{
    for (int32_t i = count_ - 1; i >= 0; --i)
        if (TObj *o = ObjectAt(i))
            DeleteObject(o);
    func_free(objects_);
    objects_ = nullptr;
    func_free(abbreviations_);
    abbreviations_ = nullptr;
    count_ = 0;
    ReleaseLock();
}

// ---------------------------------------------------------------- base behaviour of the kinds

int32_t TDbGroup::FlushAs(const char *, TProgress *) { return 0; }

int32_t TDbGroup::Export(const char *, void *, void *, char *message)
{
    if (message)
        std::strcpy(message, "Export not implemented yet");
    return 1;
}

int32_t TDbGroup::GetPath(char *out, int32_t size, const char *, const char *, const char *)
{
    if (out && size > 0)
        out[0] = 0;
    return 0;
}

int32_t TDbGroup::SearchFile(char *out, int32_t size, const char *, const char *)
{
    if (out && size > 0)
        out[0] = 0;
    return 0;
}

void TDbGroup::AttachObject(TObj *) {}

// ---------------------------------------------------------------- tables

TObj *TDbGroup::ObjectAt(int32_t index, const char **out_name) const
{
    void *k = nullptr, *v = nullptr;
    if (!objects_ || func_get_point(objects_, index, &k, &v) != 0)
        return nullptr;
    if (out_name)
        *out_name = static_cast<const char *>(k);
    TObj *o = nullptr;
    std::memcpy(&o, v, sizeof o);
    return o;
}

int32_t TDbGroup::Find(const char *name) const
{
    char key[kDbNameMax + 1];
    if (!objects_ || !make_key(name, key))
        return -1;
    void *v = nullptr;
    return func_search(objects_, key, &v, name_order);
}

int32_t TDbGroup::Insert(const char *name, TObj *object)
{
    char key[kDbNameMax + 1];
    if (!objects_ || !db_name_is_valid(name) || !make_key(name, key))
        return -1;
    if (func_insert(objects_, key, &object) < 0)
        return -1;
    ++count_;
    return 0;
}

void TDbGroup::RemoveAt(int32_t index)
{
    if (objects_ && index >= 0 && index < func_count(objects_)) {
        func_remove(objects_, index);
        --count_;
    }
}

int32_t TDbGroup::AddAbbreviation(const char *short_name, const char *full_name)
{
    char key[kDbNameMax + 1], value[kDbNameMax + 1];
    if (!abbreviations_ || !make_key(short_name, key) || !make_key(full_name, value) || !*short_name)
        return -1;
    void *old = nullptr;
    const int32_t at = func_search(abbreviations_, key, &old, name_order);
    if (at >= 0)
        func_remove(abbreviations_, at);
    return func_insert(abbreviations_, key, value) < 0 ? -1 : 0;
}

const char *TDbGroup::ResolveAbbreviation(const char *short_name) const
{
    char key[kDbNameMax + 1];
    if (!abbreviations_ || !make_key(short_name, key))
        return nullptr;
    void *v = nullptr;
    return func_search(abbreviations_, key, &v, name_order) >= 0 ? static_cast<const char *>(v) : nullptr;
}

// ---------------------------------------------------------------- objects

int32_t TDbGroup::AddObject(const char *name, TObj *object, bool replace)
{
    const char *op = "AddObject";
    if (!IsLockedOrNonsaveable() && ReloadForEdit() != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not reload group %s", op, name_);
        return -1;
    }
    if (IsWriteProtected() || IsQXWriteProtected()) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object to group %s  that is write protected", op, name_);
        return -1;
    }
    if (!object)
        return -1;
    const bool given = name && *name;
    std::string key = given ? name : (GetObjectName(object) ? GetObjectName(object) : "");
    // A name that cannot be stored (empty, too long, holding a line break) is refused before
    // anything changes: it would not survive the group's file.
    if (!db_name_is_valid(key.c_str())) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", op, key.c_str());
        return -1;
    }
    if (Find(key.c_str()) >= 0) {
        if (!replace) {
            reuse_errorf(kSource, __LINE__, "Error in %s : object %s is already a member of group %s ", op,
                         key.c_str(), name_);
            return -1;
        }
        if (RemoveObject(key.c_str()) != 0)
            return -1;
    }
    TObj *copy = CopyObject(object);
    if (!copy) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to take copy of %s ", op, key.c_str());
        return -1;
    }
    if (given) {
        SetObjectName(copy, name);
        const char *n = GetObjectName(copy);
        key = n ? n : name;
    }
    SetObjectGroupName(copy, name_);
    AttachObject(copy);
    if (Insert(key.c_str(), copy) != 0) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", op, key.c_str());
        DeleteObject(copy);
        return -1;
    }
    modified_ = 1;
    return 0;
}

int32_t TDbGroup::ReplaceObject(const char *name, TObj *object, const char *new_name)
{
    const char *op = "ReplaceObject";
    if (!db_name_is_valid(new_name)) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", op, new_name ? new_name : "",
                     name_);
        return -1;
    }
    if (RemoveObject(name) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not remove object %s from group %s ", op, name ? name : "",
                     name_);
        return -1;
    }
    if (AddObject(new_name, object, true) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", op, new_name, name_);
        return -1;
    }
    return 0;
}

int32_t TDbGroup::ChangeObjectName(const char *old_name, const char *new_name)
{
    const char *op = "ChangeObjectName";
    TObj *existing = nullptr;
    if (new_name && GetObject(new_name, &existing) == 0 && existing) {
        reuse_errorf(kSource, __LINE__, "%s : An object with the name %s exists already", op, new_name);
        return -1;
    }
    // Checked before the old entry goes, so a refused name loses nothing.
    if (!db_name_is_valid(new_name)) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", op, new_name ? new_name : "",
                     name_);
        return -1;
    }
    const int32_t at = Find(old_name);
    TObj *object = at >= 0 ? ObjectAt(at) : nullptr;
    TObj *copy = object ? CopyObject(object) : nullptr;
    if (!copy || RemoveObject(old_name) != 0) {
        if (copy)
            DeleteObject(copy);
        reuse_errorf(kSource, __LINE__, "%s : Can not remove object %s from group %s ", op,
                     old_name ? old_name : "", name_);
        return -1;
    }
    SetObjectName(copy, new_name);
    const int32_t r = AddObject(new_name, copy, true);
    DeleteObject(copy);
    if (r != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", op, new_name, name_);
        return -1;
    }
    return 0;
}

int32_t TDbGroup::RemoveObject(const char *name)
{
    const char *op = "TDbGroup::RemoveObject";
    if (!IsLockedOrNonsaveable() && ReloadForEdit() != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not reload group %s", op, name_);
        return -1;
    }
    if (IsWriteProtected() || IsQXWriteProtected()) {
        reuse_errorf(kSource, __LINE__, "%s : Can not remove object from group %s  that is write protected", op,
                     name_);
        return -1;
    }
    const int32_t at = Find(name);
    if (at < 0) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Object is not member of group %s ", op, name_);
        return -1;
    }
    TObj *object = ObjectAt(at);
    RemoveAt(at);
    if (object) {
        EraseObjectData(object);
        DeleteObject(object);
    }
    modified_ = 1;
    return 0;
}

int32_t TDbGroup::GetObject(const char *name, TObj **out)
{
    if (out)
        *out = nullptr;
    int32_t at = Find(name);
    if (at < 0)
        if (const char *full = ResolveAbbreviation(name))
            at = Find(full);
    if (at < 0)
        return -1;
    cursor_ = at;
    if (out)
        *out = ObjectAt(at);
    return 0;
}

TObj *TDbGroup::NextObject(int32_t *mode)
{
    if (!mode)
        return nullptr;
    switch (*mode) {
    case kDbIterFirst: cursor_ = 0; break;
    case kDbIterNext: ++cursor_; break;
    case kDbIterCurrent: break;
    default: return nullptr;
    }
    *mode = kDbIterNext;
    TObj *o = cursor_ >= 0 && cursor_ < count_ ? ObjectAt(cursor_) : nullptr;
    if (o)
        AttachObject(o);
    return o;
}

TObj *TDbGroup::ListObject(int32_t *mode)
{
    if (!mode)
        return nullptr;
    switch (*mode) {
    case kDbIterFirst: cursor_ = 0; break;
    case kDbIterNext: ++cursor_; break;
    case kDbIterCurrent: break;
    default: return nullptr;
    }
    *mode = kDbIterNext;
    TObj *o = cursor_ >= 0 && cursor_ < count_ ? ObjectAt(cursor_) : nullptr;
    return o ? NewReference(o) : nullptr;
}

int32_t TDbGroup::GetObjectFromDb(const char *group, const char *name, TObj **out)
{
    if (out)
        *out = nullptr;
    return db_ ? db_->db_get_objectje(group, name, out) : -1;
}

// ---------------------------------------------------------------- locking and protection

int32_t TDbGroup::LockFileBase(char *out, int32_t size)
{
    char folder[256] = {};
    GetFolder(folder);
    const std::string base = std::string(folder) + "_" + percent_escape(name_, kEscapeStandard);
    if (base.size() + 1 > size_t(size))
        return -1;
    std::memcpy(out, base.c_str(), base.size() + 1);
    return 0;
}

int32_t TDbGroup::SetLock()
{
    const char *op = "SetLock";
    if (reuse_strcmp_nocase(name_, kNonsaveable) == 0)
        return 0;
    if (HoldsLock())
        return 0;
    char base[1024], path[1024];
    if (LockFileBase(base, sizeof base) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : can't get path for lock %s \n", op, name_);
        return -1;
    }
    if (SearchFile(path, sizeof path, base, "lock") == 0 && path[0]) {
        reuse_errorf(kSource, __LINE__, "%s : a lock with the name %s exists already\n", op, name_);
        return -1;
    }
    const std::string file = std::string(base) + ".lock";
    if (GetPath(path, sizeof path, file.c_str(), "lock", "w") != 0 || !path[0]) {
        reuse_errorf(kSource, __LINE__, "%s : can't get path for lock %s \n", op, name_);
        return -1;
    }
    // Created exclusively: two editors can never both hold it.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
        reuse_errorf(kSource, __LINE__, "%s : can't get lock %s \n", op, path);
        return -1;
    }
    lock_fd_ = fd;
    std::strncpy(lock_path_, path, sizeof lock_path_ - 1);
    return 0;
}

void TDbGroup::ReleaseLock()
{
    if (lock_fd_ < 0)
        return;
    ::close(lock_fd_);
    ::unlink(lock_path_);
    lock_fd_ = -1;
    lock_path_[0] = 0;
}

bool TDbGroup::IsLockedOrNonsaveable() const { return std::strcmp(name_, kNonsaveable) == 0 || HoldsLock(); }

bool TDbGroup::IsLockedByOther()
{
    if (reuse_strcmp_nocase(name_, kNonsaveable) == 0 || HoldsLock())
        return false;
    char base[1024], path[1024];
    if (LockFileBase(base, sizeof base) != 0)
        return false;
    return SearchFile(path, sizeof path, base, "lock") == 0 && path[0];
}

int32_t TDbGroup::db_group_set_writeprotected(bool flag)
{
    bool took = false;
    if (reuse_strcmp_nocase(name_, kNonsaveable) != 0 && !HoldsLock()) {
        if (SetLock() != 0)
            return -1;
        took = true;
    }
    if (SetWriteProtectedOnFile(flag) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not set writeprotected on file for group %s",
                     "db_group_set_writeprotected", name_);
        if (took)
            ReleaseLock();
        return -1;
    }
    write_protected_ = flag ? 1 : 0;
    if (took)
        ReleaseLock();
    return 0;
}

// ---------------------------------------------------------------- reload

int32_t TDbGroup::ReloadForEdit(bool lock)
{
    if (!db_)
        return -1;
    TDbGroup *fresh = db_->NewGroup(name_, db_, lock);
    if (!fresh)
        return -1;
    if (fresh->LoadFailed()) {
        fresh->FreeContents();
        delete fresh;
        return -1;
    }
    ReleaseLock();
    for (int32_t i = count_ - 1; i >= 0; --i) {
        const char *name = nullptr;
        TObj *own = ObjectAt(i, &name);
        const int32_t there = fresh->Find(name);
        if (there < 0 || !SameKind(own, fresh->ObjectAt(there))) {
            RemoveAt(i);
            DeleteObject(own);
        }
    }
    for (int32_t i = fresh->count_ - 1; i >= 0; --i) {
        const char *fname = nullptr;
        TObj *f = fresh->ObjectAt(i, &fname);
        const std::string name = fname ? fname : "";
        fresh->RemoveAt(i);
        const int32_t at = Find(name.c_str());
        if (at < 0) {
            if (Insert(name.c_str(), f) != 0) {
                reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", "TDbGroup::ReloadForEdit", name.c_str());
                fresh->DeleteObject(f);
                continue;
            }
            // The object now belongs to this group.
            SetObjectGroupName(f, name_);
            AttachObject(f);
            modified_ = 1;
        } else {
            TObj *own = ObjectAt(at);
            AssignObject(own, f);
            fresh->DeleteObject(f);
            AttachObject(own);
        }
    }
    write_protected_ = fresh->write_protected_;
    qx_write_protected_ = fresh->qx_write_protected_;
    // Take over the fresh group's lock.
    lock_fd_ = fresh->lock_fd_;
    std::memcpy(lock_path_, fresh->lock_path_, sizeof lock_path_);
    fresh->lock_fd_ = -1;
    fresh->lock_path_[0] = 0;
    fresh->FreeContents();
    delete fresh;
    return 0;
}

// ---------------------------------------------------------------- accessors

void TDbGroup::GetName(char *out, int32_t size) const
{
    if (out && size > 0)
        reuse_strncpy0(out, name_, size_t(size - 1));
}

void TDbGroup::SetName(const char *name)
{
    if (name)
        reuse_strncpy0(name_, name, kDbNameMax);
}
