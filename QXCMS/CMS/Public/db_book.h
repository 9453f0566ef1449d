// Colour books: the objects of one database group laid out like a printed swatch book, in
// pages of columns and rows of positions. The book keeps only the layout (stored in a
// position file "cb_<book>_pos.res" or "sc_<book>_pos.res" in the folder "idb") and a handle
// on the object of every position; the objects live in the group.
//
// Positions count from 0; within a page the rows of a column follow each other. 0 / -1
// results, failures reported once through reuse_error. One thread at a time.
#pragma once

#include "db_group.h"
#include "tproc_records.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

struct stat;

class TDb;
class TProgress;

// Layout kinds: which position file a book is stored in.
enum { kBookLayoutCb = 1, kBookLayoutSc = 2 };
// Limits of a position file: a book larger than this is refused as damaged.
inline constexpr int32_t kBookMaxPositions = 1 << 22;
inline constexpr int32_t kBookMaxPages = 1 << 16;
// The largest position file that is read; a book whose file would be larger is not written.
inline constexpr size_t kBookMaxPosFileSize = size_t(64) << 20;
// The limit in force for reading and writing alike: kBookMaxPosFileSize unless lowered (tests
// reach it with a small book); 0 restores it.
size_t DbBookMaxPosFileSize();
void DbBookSetMaxPosFileSize(size_t bytes);

class TDbBook : public TCMSObj {
public:
    TDbBook(TLibrary *library, const char *name, TDb *db);
    TDbBook(TLibrary *library, TDb *db, const char *name, const char *group_name, int32_t pages, int32_t columns,
            int32_t rows, int32_t layout_kind);
    TDbBook(const TDbBook &) = delete;
    TDbBook &operator=(const TDbBook &) = delete;
    ~TDbBook() override;

    virtual int32_t SearchFile(char *out, int32_t size, const char *file, const char *extension) = 0;

    // ---- loading and writing
    // What tells one version of a position file from another: an atomic rewrite makes a new
    // file, an in-place one a new size or change time.
    struct FileStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = -1, modified_ns = 0, changed_ns = 0;
        bool operator==(const FileStamp &) const = default;
    };
    // The position file LoadPosFile reads, without reading it; -1 when the book has none.
    int32_t FindPosFile(std::string *path);
    int32_t LoadPosFile();
    // The stamp of the position file LoadPosFile last read (size -1 before).
    const FileStamp &PosFileStamp() const { return pos_file_stamp_; }
    // Only the title of the stored position file and the stamp of the file it was read from,
    // without its positions; -1 (reported) when there is none or its header cannot be read.
    int32_t ReadPosFileTitle(std::string *title, FileStamp *stamp);
    static FileStamp StampOf(const struct stat &st);
    int32_t Reload(bool lock);
    int32_t ReloadForEdit() { return Reload(true); }
    int32_t FlushAs(const char *name, const char *gui_name, TProgress *progress);
    // Whether the stored position file is another version than the one the book last read or
    // wrote (rewritten by another process, or removed); false for a book that has done neither.
    bool PositionFileChanged();
    void UnloadAll();

    // ---- lookup
    int32_t GetObject(int32_t page, int32_t column, int32_t row, TObj **out);
    int32_t GetPositionOfObject(int32_t *page, int32_t *column, int32_t *row, const char *name);
    int32_t GetObjectByName(const char *name, TObj **out);
    // Whether the book holds an ink of that name; a missing one is not reported.
    bool HasObjectNamed(const char *name);
    TObj *ListObject(int32_t *mode, int32_t page);
    TObj *ListObjectFull(int32_t *mode);
    int32_t SetPositionAtPage(int32_t page);
    int32_t SetPositionAtPos(int32_t page, int32_t column, int32_t row);

    // ---- placement and removal
    int32_t AddObject(TObj *object, int32_t page, int32_t column, int32_t row, const char *name, bool replace);
    // The same, the book's group taking the object itself instead of a copy (the caller gives
    // it up; it is deleted when it is refused).
    int32_t AdoptObject(std::unique_ptr<TObj> object, int32_t page, int32_t column, int32_t row, const char *name,
                        bool replace);
    int32_t MoveObject(int32_t page, int32_t column, int32_t row, int32_t to_page, int32_t to_column, int32_t to_row);
    int32_t DeletePositionOfObject(const char *name);
    int32_t RemoveObject(const char *name);
    int32_t RemoveObjectOnPosition(int32_t page, int32_t column, int32_t row);
    int32_t ReplaceObject(const char *name, TObj *object, const char *new_name);
    int32_t ReplaceObject(int32_t page, int32_t column, int32_t row, TObj *object);
    int32_t ChangeObjectName(const char *old_name, const char *new_name);
    int32_t ClearPage(int32_t page);
    int32_t ClearRow(int32_t row);
    int32_t ClearColumn(int32_t column);

    // ---- layout
    int32_t SetNrOfPages(int32_t n);
    int32_t SetNrOfColumns(int32_t n);
    int32_t SetNrOfRows(int32_t n);
    int32_t FindFreePosition(int32_t page, int32_t column, int32_t row, int32_t *out_page, int32_t *out_column,
                             int32_t *out_row, bool add_page);
    int32_t FindFirstFreePosition(int32_t *page, int32_t *column, int32_t *row);
    int32_t FindPositionAfterLast(int32_t *page, int32_t *column, int32_t *row);

    // ---- accessors
    int32_t GetNrOfPages() const { return pages_; }
    int32_t GetNrOfColumns() const { return columns_; }
    int32_t GetNrOfRows() const { return rows_; }
    int32_t GetNrOfColours() const { return colours_; }
    const char *GetName() const { return name_; }
    void SetName(const char *name);
    const char *GetColourGroupName() const { return group_name_; }
    void SetColourGroupName(const char *name);
    void GetGUIName(char *out, int32_t size) const;
    const char *GetGUIName() const { return gui_name_; }
    bool IsModified() const { return modified_ != 0; }
    void SetModified(bool on) { modified_ = on ? 1 : 0; }
    bool HasError() const { return error_ != 0; }
    int32_t GetLayoutKind() const { return layout_kind_; }
    TDbGroup *GetGroup() const { return group_; }
    TDb *GetDb() const { return db_; }
    bool IsWriteProtected() const;
    bool IsQXWriteProtected() const;
    bool IsLockedByOther() const;

protected:
    struct Entry {
        char name[kDbNameMax + 1];
        int32_t page, column, row;
        Entry *prev = nullptr; // borrowed
        Entry *next = nullptr; // borrowed: the entry owned_next holds
        std::unique_ptr<Entry> owned_next;
    };

    int32_t cb_load_page(int32_t first_page);
    bool EnsureLoaded(const char *label);
    int32_t Index(int32_t page, int32_t column, int32_t row) const;
    bool Inside(int32_t page, int32_t column, int32_t row) const;
    bool IsLoaded(int32_t page) const;
    void DeleteHandles();
    void FreeLayout();
    Entry *FindEntry(const char *name) const;
    struct PosHeader;
    // Reads the stored position file into text and its header; the layout kind and the
    // offset of the positions in body, 0 (reported) when it cannot be read.
    int32_t ReadPosFile(std::string *text, struct stat *st, PosHeader *header, size_t *body);
    // AddObject (owned null: the group stores a copy of object) and AdoptObject (owned holds object).
    int32_t AddOrAdopt(TObj *object, std::unique_ptr<TObj> owned, int32_t page, int32_t column, int32_t row,
                       const char *name, bool replace);
    Entry *FindEntryAt(int32_t page, int32_t column, int32_t row) const;
    // Links e in at its position; the book owns it from then on. absent: the name index is
    // known to hold no entry of e's name (it is not searched for it then).
    Entry *LinkEntry(std::unique_ptr<Entry> e, bool absent = false);
    void IndexEntry(Entry *e, bool absent = false);
    // Unlinks e and hands it back.
    std::unique_ptr<Entry> UnlinkEntry(Entry *e);
    int32_t RemovePositionAt(int32_t page, int32_t column, int32_t row, char *out_name);
    void StoreHandle(int32_t page, int32_t column, int32_t row, const char *name);
    int32_t PositionFileName(char *out, int32_t size, const char *book, int32_t kind) const;
    // The first of the "cb_" and "sc_" position files the book's folders hold, into path; its
    // layout kind, 0 when there is none.
    int32_t FindPosFile(char *path, int32_t size);
    // Makes a position file's layout the book's: takes the list, counts and page index.
    int32_t ClearBy(const char *label, bool (*select)(const Entry *, int32_t), int32_t value);

    TDb *db_ = nullptr; // borrowed: the database owns the book
    char group_name_[kDbNameMax + 1] = {};
    char gui_name_[kDbNameMax + 1] = {};
    FileStamp pos_file_stamp_;
    // Use-counted (TDbGroup::use_count_); the book holds one use while bound.
    TDbGroup *group_ = nullptr;
    uint8_t error_ = 0;
    char name_[259] = {};
    int32_t pages_ = 1;
    int32_t use_count_ = 1;
    int32_t columns_ = 1;
    int32_t rows_ = 1;
    int32_t first_loaded_page_ = 0;
    int32_t loaded_pages_ = 0;
    int32_t positions_ = 0;
    int32_t colours_ = 0;
    int32_t handle_cursor_ = 0;
    // A handle of a loaded page: the book's own, deleted through the book's group of the moment
    // (group_, which made it); UnloadAll offers it to the group first (ReleaseObject), which
    // may keep it. Without a group a handle is let go, as the group alone can delete it.
    struct HandleDelete {
        TDbGroup *const *group = nullptr; // the book's group_
        void operator()(TObj *object) const
        {
            if (group && *group)
                (*group)->DeleteObject(object);
        }
    };
    using Handle = std::unique_ptr<TObj, HandleDelete>;
    Handle MakeHandle(TObj *object) const { return Handle(object, HandleDelete{&group_}); }
    // The loaded pages' handles, one per position (empty where no object is placed).
    std::vector<Handle> handles_;
    bool handles_made_ = false;
    std::vector<Entry *> page_index_; // borrowed: first entry of each page
    // The entries in position order: the book owns the first, each entry the one after it.
    std::unique_ptr<Entry> head_;
    Entry *list_cursor_ = nullptr; // borrowed
    uint8_t modified_ = 0;
    int32_t layout_kind_ = kBookLayoutCb;
    std::unique_ptr<TTimeStamp> stamp_;
    // Entry of each name (the one at the smallest position when a hand-made file places a
    // name twice), for lookups by name without walking the list.
    TDbNameIndex entry_index_;
    int32_t duplicate_names_ = 0;
    // Linear number (page, column, row; rows fastest) below which every position is taken:
    // where FindFirstFreePosition starts looking. Lowered when an entry goes, reset when the
    // layout changes.
    int64_t free_hint_ = 0;
};
