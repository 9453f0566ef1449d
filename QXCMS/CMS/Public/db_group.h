// Database groups: named collections of the objects of one colour database (inks, printing
// techniques, corrections), kept sorted by name (ASCII case-insensitive) with a table of
// abbreviations, a lock file for editing and two write-protection flags. The concrete kinds
// (ink group, printing-technique groups) supply how objects are copied, named and deleted and
// where the group's files lie.
//
// Every operation returns 0 on success and -1 on failure (lookups null); failures are
// reported once through reuse_error. Groups are used on one thread; between processes the
// lock file is the only guard.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct FUNC;
class TDb;
class TProgress;

// Longest name of a group, book or object (stored in 256-byte keys).
inline constexpr int kDbNameMax = 255;
// The scratch book and group, kept in memory only.
inline constexpr const char kNonsaveable[] = "nonsaveable";

// True for a name that may be stored: not empty, at most kDbNameMax characters, no control
// character (a line break would split the line of a resource file).
bool db_name_is_valid(const char *name);
// True for a name that may stand in a file name without escaping: a valid name without path
// separators and not "." or ".." (names of measured techniques and their curves are used so).
bool db_name_is_plain(const char *name);
// The order of names in a group's table: reuse_strcmp_nocase's answer (-1, 0, 1; ASCII
// letters without case, other bytes as unsigned values) for names without NUL bytes, compared
// eight bytes at a time.
int db_name_order(std::string_view a, std::string_view b);

// Index of names without ASCII letter case to objects: open addressing over one flat array of
// slots, the names kept one after another in one text (no string of its own per slot). The
// first entry of a name wins; Remove takes an entry by name and object.
class TDbNameIndex {
public:
    void Insert(std::string_view name, void *object);
    // The same for a name the index is known not to hold (no search for it first).
    void InsertAbsent(std::string_view name, void *object);
    void Remove(std::string_view name, void *object);
    // stored: the name as it was inserted, valid until the index next changes.
    void *Find(std::string_view name, std::string_view *stored = nullptr) const;
    void Clear();
    static uint64_t Hash(std::string_view name);
    static bool Equal(std::string_view a, std::string_view b);

private:
    struct Slot {
        uint64_t hash = 0;
        void *object = nullptr; // null: empty or removed
        size_t name_at = 0;     // in names_
        uint32_t length = 0;
        bool removed = false;
    };
    std::string_view NameOf(const Slot &s) const { return {names_.data() + s.name_at, s.length}; }
    // Rebuilds the slots (room for twice the live entries) and the names of the live entries.
    void Grow();

    std::vector<Slot> slots_;
    size_t used_ = 0; // filled and removed slots
    std::string names_;
    size_t dead_name_bytes_ = 0; // bytes of removed entries' names in names_
};

class TDbGroup : public TCMSObj {
public:
    explicit TDbGroup(TLibrary *library);
    explicit TDbGroup(TDb *database);
    TDbGroup(const char *name, TDb *database);
    TDbGroup(const TDbGroup &other);
    TDbGroup &operator=(const TDbGroup &) = delete;
    ~TDbGroup() override;

    // ---- kind-specific operations (base behaviour in the comments)
    virtual void FreeContents();
    virtual int32_t FlushAs(const char *name, TProgress *progress);            // nothing, 0
    virtual int32_t Export(const char *name, void *a, void *b, char *message); // "Export not implemented yet", 1
    virtual int32_t GetPath(char *out, int32_t size, const char *file, const char *extension, const char *tree);
    virtual int32_t SearchFile(char *out, int32_t size, const char *file, const char *extension);
    int32_t ReloadForEdit() { return ReloadForEdit(true); }
    virtual int32_t ReloadForEdit(bool lock);
    virtual void AttachObject(TObj *object);
    virtual TObj *NewReference(TObj *object) = 0;
    virtual int32_t AssignObject(TObj *target, TObj *source) = 0;
    virtual TObj *CopyObject(TObj *object) = 0;
    virtual int32_t SameKind(TObj *a, TObj *b)
    {
        (void)a, (void)b;
        return 0;
    }
    virtual void DeleteObject(TObj *object) = 0;
    virtual int32_t EraseObjectData(TObj *object)
    {
        (void)object;
        return 0;
    }
    virtual int32_t ReleaseObject(TObj *object)
    {
        (void)object;
        return 0;
    }
    virtual const char *GetObjectName(TObj *object) = 0;
    virtual const char *GetObjectGroupName(TObj *object) = 0;
    virtual int32_t UpdateObject(TObj *object)
    {
        (void)object;
        return 0;
    }
    virtual int32_t SetObjectName(TObj *object, const char *name) = 0;
    virtual int32_t SetObjectGroupName(TObj *object, const char *name) = 0;
    virtual void *GetColourDatabase() { return nullptr; }
    virtual void GetFolder(char *out) { out[0] = 0; }
    virtual int32_t SetWriteProtectedOnFile(bool flag)
    {
        (void)flag;
        return 0;
    }

    // ---- objects
    int32_t AddObject(const char *name, TObj *object, bool replace);
    // The same, the group taking the object itself instead of a copy of it: the caller gives
    // it up, and on failure it is deleted.
    int32_t AdoptObject(const char *name, std::unique_ptr<TObj> object, bool replace);
    int32_t ReplaceObject(const char *name, TObj *object, const char *new_name);
    int32_t ChangeObjectName(const char *old_name, const char *new_name);
    int32_t RemoveObject(const char *name);
    int32_t GetObject(const char *name, TObj **out);
    TObj *NextObject(int32_t *mode);
    TObj *ListObject(int32_t *mode);
    int32_t GetObjectFromDb(const char *group, const char *name, TObj **out);
    // Abbreviations: short name -> object name (filled by the kind when it loads its files).
    int32_t AddAbbreviation(const char *short_name, const char *full_name);
    // The object name an abbreviation stands for, or null.
    const char *ResolveAbbreviation(const char *short_name) const;

    // ---- locking and protection
    int32_t SetLock();
    void ReleaseLock();
    bool HoldsLock() const { return lock_fd_ >= 0; }
    bool IsLockedOrNonsaveable() const;
    bool IsLockedByOther();
    int32_t db_group_set_writeprotected(bool flag);
    bool IsWriteProtected() const { return write_protected_ != 0; }
    bool IsQXWriteProtected() const { return qx_write_protected_ != 0; }
    bool IsModified() const { return modified_ != 0; }
    int32_t LoadFailed() const { return load_failed_; }

    // ---- accessors
    const char *GetName() const { return name_; }
    void GetName(char *out, int32_t size) const;
    void SetName(const char *name);
    TDb *GetDb() const { return db_; }
    int32_t GetNrOfObjects() const { return count_; }
    void AddUse() { ++use_count_; }
    int32_t ReleaseUse() { return --use_count_; }
    int32_t GetUseCount() const { return use_count_; }
    void SetModified(bool on) { modified_ = on ? 1 : 0; }
    // While set, the group's file written under another name carries the write protection
    // (the group's own protection does not change).
    void SetStoreWriteProtected(bool on) { store_write_protected_ = on ? 1 : 0; }
    bool StoresWriteProtected() const { return store_write_protected_ != 0; }
    // Set when the database let the group go while others still used it: the last user deletes it.
    void SetOrphan() { orphan_ = 1; }
    bool IsOrphan() const { return orphan_ != 0; }
    bool IsDying() const { return dying_ != 0; }
    // Object at an index of the name-ordered table (the name through out_name), or null.
    TObj *ObjectAt(int32_t index, const char **out_name = nullptr) const;

protected:
    // Looks a name up in the object table (case-insensitive, no abbreviations); index or -1.
    int32_t Find(const char *name) const;
    // Inserts key and object; -1 when the table cannot take it. absent: the name index is
    // known not to hold the key.
    int32_t Insert(const char *key, TObj *object, bool absent = false);
    void RemoveAt(int32_t index);
    // AddObject (owned null: a copy of object is stored) and AdoptObject (owned holds object).
    int32_t AddOrAdopt(const char *name, TObj *object, std::unique_ptr<TObj> owned, bool replace);
    void CreateTables();
    // The lock file as the kind names it ("<folder>_<escaped name>.lock").
    int32_t LockFileBase(char *out, int32_t size);

    struct MapFree {
        void operator()(FUNC *map) const;
    };

    // One object of the table, where its name (terminated) lies in names_ and its length (a
    // stored name has at most kDbNameMax bytes).
    struct Row {
        TObj *object;
        uint64_t name_at : 56;
        uint64_t length : 8;
    };
    static_assert(kDbNameMax < 256);
    // Puts the rows that arrived out of order into the table's order.
    void SortRows() const;
    // The objects in the order they were added (of the rows still there), for walks that need
    // no order by name: the objects were made in about that order, so it is the order their
    // memory lies in.
    std::vector<TObj *> ObjectsAsAdded() const;
    const char *RowName(const Row &row) const { return names_.data() + row.name_at; }
    std::string_view RowKey(const Row &row) const { return {names_.data() + row.name_at, size_t(row.length)}; }

    TDb *db_ = nullptr; // borrowed
    // The objects by name (ASCII case-insensitive; names equal so kept in the order they came).
    // Rows from sorted_ on arrived out of order and are merged in (SortRows) before the table
    // is next read by index or searched, so a group filled in any order is sorted once. The
    // objects are the group's: the concrete kind deletes them.
    mutable std::vector<Row> rows_;
    mutable size_t sorted_ = 0;
    // The rows' names; removed rows leave their bytes until Insert packs the names again.
    std::string names_;
    size_t dead_name_bytes_ = 0;
    // False once FreeContents let the table go: nothing is found or inserted any more.
    bool has_table_ = true;
    // Uses of the group; whoever drops the last deletes it (TDb::LetGroupGo, TDb::ReleaseGroup).
    int32_t use_count_ = 1;
    std::unique_ptr<FUNC, MapFree> abbreviations_;
    uint8_t modified_ = 0;
    char name_[kDbNameMax + 1] = {};
    int32_t count_ = 0;
    uint8_t write_protected_ = 0;
    uint8_t qx_write_protected_ = 0;
    uint8_t store_write_protected_ = 0;
    int lock_fd_ = -1;
    char lock_path_[1024] = {};
    int32_t load_failed_ = 0;
    int32_t cursor_ = 0;
    // Set by GetObject: the object whose table position becomes the cursor on the next step.
    TObj *cursor_object_ = nullptr;
    // Name (without letter case) to object, beside the sorted table: lookups by name need no
    // search of the table.
    TDbNameIndex by_name_;
    uint8_t orphan_ = 0;
    uint8_t dying_ = 0;
};
