// The ink database: ink groups (TIdbGroup, one file "idb_<group>_gen.res" each in the folder
// "idb"), ink books (TIdbBook, position files "cb_<book>_pos.res" / "sc_<book>_pos.res"),
// temporary inks in the scratch book "nonsaveable", and change detection against the disk.
// The measured printing techniques below "pit" form the database's printing-technique
// database (TRealPitDb).
#pragma once

#include "db.h"
#include "db_book.h"
#include "db_group.h"
#include "idb_ink.h"
#include "pitdb.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

class TInk;
class TIdb;
class TRealPit;

// Limits of an ink-group file: larger files and longer values are refused as damaged.
inline constexpr size_t kIdbMaxGroupFileSize = size_t(256) << 20;
inline constexpr size_t kIdbMaxInkText = 64 * 1024;

class TIdbGroup : public TDbGroup {
public:
    TIdbGroup(const char *name, TDb *db);
    explicit TIdbGroup(TDb *db) : TDbGroup(db) {}
    TIdbGroup(const TIdbGroup &other) : TDbGroup(other) {}
    ~TIdbGroup() override;

    // Reads the group's file; 0, 1 when the group has no file, -1 when the file is damaged
    // (reported; the group is left empty).
    int32_t Load();

    int32_t FlushAs(const char *name, TProgress *progress) override;
    int32_t GetPath(char *out, int32_t size, const char *file, const char *extension, const char *tree) override;
    int32_t SearchFile(char *out, int32_t size, const char *file, const char *extension) override;
    void AttachObject(TObj *object) override;
    TObj *NewReference(TObj *object) override;
    int32_t AssignObject(TObj *target, TObj *source) override;
    TObj *CopyObject(TObj *object) override;
    int32_t SameKind(TObj *a, TObj *b) override;
    void DeleteObject(TObj *object) override;
    const char *GetObjectName(TObj *object) override;
    const char *GetObjectGroupName(TObj *object) override;
    int32_t SetObjectName(TObj *object, const char *name) override;
    int32_t SetObjectGroupName(TObj *object, const char *name) override;
    void GetFolder(char *out) override;
    int32_t SetWriteProtectedOnFile(bool flag) override;

    const char *GetPitName() const { return pit_name_.c_str(); }
    void SetPitName(const char *name) { pit_name_ = name ? name : ""; }
    static std::string FileName(const char *group);

private:
    // The group's file text with the given write-protection flag; false when an ink cannot
    // be written on one line.
    bool Compose(const char *name, bool write_protected, std::string *out);

    std::string pit_name_;
};

class TIdbBook : public TDbBook {
public:
    TIdbBook(TLibrary *library, const char *name, TDb *db);
    TIdbBook(TLibrary *library, TDb *db, const char *name, const char *group, int32_t pages, int32_t columns,
             int32_t rows, int32_t layout_kind);
    ~TIdbBook() override;
    int32_t SearchFile(char *out, int32_t size, const char *file, const char *extension) override;
    // Binds the book to its colour group (one use of the group).
    void BindGroup(TDbGroup *group);
};

class TRealPitDbGroup : public TPitDbGroup {
public:
    explicit TRealPitDbGroup(TLibrary *library) : TPitDbGroup(library) {}
    TRealPitDbGroup(const char *name, TDb *db, bool flag);
    TRealPitDbGroup(const TRealPitDbGroup &other) : TPitDbGroup(other) {}
    ~TRealPitDbGroup() override;
    int32_t GetPath(char *out, int32_t size, const char *file, const char *extension, const char *tree) override;
    int32_t SearchFile(char *out, int32_t size, const char *file, const char *extension) override;
    TObj *NewReference(TObj *object) override;
    TObj *CopyObject(TObj *object) override;
    void GetFolder(char *out) override;
    TRealPit *GetPit() const;
};

class TRealPitDb : public TPitDb {
public:
    explicit TRealPitDb(TLibrary *library) : TPitDb(library) {}
    TDbGroup *NewGroup(const char *name, TDb *db, bool for_edit) override;
    TDbGroup *NewGroupFromEntry(TDbGroup *group) override;
    int32_t LoadGroup(const char *name, void *argument, bool for_edit) override;
    LIST *ScanGroupFiles() override;
};

class TIdb : public TDb {
public:
    explicit TIdb(TLibrary *library);
    ~TIdb() override;

    TDbGroup *NewGroup(const char *name, TDb *db, bool for_edit) override;
    TDbGroup *NewGroupFromEntry(TDbGroup *group) override;
    TDbGroup *NewEmptyGroup() override;
    int32_t LoadGroup(const char *name, void *argument, bool for_edit) override;
    int32_t LoadBook(const char *name, bool for_edit) override;
    LIST *ScanGroupFiles() override;
    LIST *ListBooksOnDisk() override;
    int32_t DestroyGroup(const char *name) override;
    int32_t DestroyBook(const char *name) override;
    TPitDb *GetPitDb() override;

    // True when an ink group or book changed on disk since the lists were taken.
    bool NeedsSync();
    // Brings the groups that changed on disk up to date; 0.
    int32_t Synchronize();

    // ---- inks
    TInk *GetInk(const char *book, const char *ink);
    const char *GetInkName(const char *book, const char *ink);
    int32_t GetNrOfInksInBook(const char *book);
    TIdbGroup *GetGroupByName(const char *name);
    // kind 2 keeps the layout in an "sc_" position file, any other kind in a "cb_" one.
    int32_t CreateBook(const char *name, const char *pit, int32_t pages, int32_t columns, int32_t rows, int32_t kind);
    int32_t GetFreePositionInBook(const char *book, int32_t *page, int32_t *column, int32_t *row);
    int32_t PutInkAtPosition(const char *book, int32_t page, int32_t column, int32_t row, TInk *ink,
                             const char *name, bool replace);
    static int32_t GetBookPositionKind(TLibrary *library, const char *book);
    // Copies an ink into the scratch book "nonsaveable" at its first free position (one more
    // page when it is full), under the wanted name when free, else "ink%d" by position.
    int32_t AddToNonsaveable(TInk *ink, const char *wanted, char *out_name);
    int32_t AddTemporaryInk(TInk *ink, const char *wanted, char *out_name)
    {
        return AddToNonsaveable(ink, wanted, out_name);
    }
    TInk *NewInkWithOpacity(const TInk *ink, double opacity);
    TInk *NewMeasuredInk(const char *book, const char *name, const TInkSeries &white, const TInkSeries &grey,
                         const TInkSeries &black);

private:
    struct Stamp {
        std::string name;
        int64_t time;
    };
    std::vector<Stamp> TakeStamps();

    TRealPitDb *pit_db_ = nullptr;
    std::vector<Stamp> stamps_;
};

// The ink at a position of a book, owned by the caller; null with a report when none.
TInk *idb_get_ink(TIdb *db, const char *book, int32_t page, int32_t column, int32_t row);
