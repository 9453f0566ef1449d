// Colour databases: the bookkeeping common to the ink database and the printing-technique
// databases. A database owns named groups (TDbGroup) and books (TDbBook), knows which exist on
// disk and which are loaded, loads them on first use, and forwards the group and book
// operations of its C-style interface to them. What a group or book is and where its files
// lie is supplied by the derived database through the virtual operations.
//
// Conventions: 0 on success, -1 on failure (queries true/false or a count), nothing thrown;
// each failure is reported once through reuse_error. Names compare ASCII case-insensitively
// and keep their stored spelling. One thread at a time.
#pragma once

#include "db_group.h"
#include "tobj.h"

#include <cstdint>
#include <memory>
#include <string>

struct FUNC;
struct LIST;
class TDbGroup;
class TDbBook;
class TProgress;
class TPitDb;

// What GetBookInfo tells of a book: ids and names as stored, its layout and state.
struct TDbBookInfo {
    char id[kDbNameMax + 1] = {};
    char display_name[kDbNameMax + 1] = {};
    char group[kDbNameMax + 1] = {};
    int32_t pages = 0, columns = 0, rows = 0;
    int32_t objects = 0;
    int32_t layout_kind = 0; // 1 a "cb_" position file, 2 an "sc_" one
    bool write_protected = false;
    bool dirty = false;           // changes not yet written
    bool changed_on_disk = false; // the position file is not the version read or written
};

// Iteration modes of the name iterators and object lists.
enum { kDbIterFirst = 0, kDbIterNext = 1, kDbIterCurrent = 2 };

class TDb : public TCMSObj {
public:
    // The library owns the database and outlives it (borrowed).
    explicit TDb(TLibrary *library);
    TDb(const TDb &) = delete;
    TDb &operator=(const TDb &) = delete;
    ~TDb() override;

    // ---- operations supplied by the derived databases (base behaviour in the comments)
    virtual int32_t DestroyBook(const char *book);                        // drops the name from the lists
    virtual TDbGroup *NewGroup(const char *name, TDb *db, bool for_edit); // none
    virtual TDbGroup *NewGroupFromEntry(TDbGroup *group);                 // none
    virtual TDbGroup *NewEmptyGroup();                                    // none
    virtual int32_t CloseGroups();
    virtual int32_t LoadGroup(const char *name, void *argument, bool for_edit); // 0
    // Sets the write protection of a group that is not loaded on its file alone: 0, -1, or 1
    // when the group must be loaded for it (the base always answers 1).
    virtual int32_t SetWriteProtectedUnloaded(const char *name, bool flag);
    virtual int32_t LoadBook(const char *name, bool for_edit); // 0
    virtual int32_t ImportBook(const char *a, const char *b, char *message);
    virtual int32_t ExportBook(const char *a, const char *b, char *message);
    virtual LIST *ScanGroupFiles();  // none
    virtual LIST *ListBooksOnDisk(); // none
    virtual int32_t DestroyGroup(const char *name)
    {
        (void)name;
        return 0;
    }
    virtual TPitDb *GetPitDb() { return nullptr; }
    virtual const char *NextBookName(int32_t *mode);
    virtual int32_t FlushBookAs(const char *book, const char *new_name, const char *display_name, TProgress *progress);
    // FlushBookAs with the new book's group file written protected from the start, as
    // db_set_writeprotected on the new book afterwards would leave it (the source book keeps
    // its own protection).
    int32_t FlushBookAsWriteProtected(const char *book, const char *new_name, const char *display_name);
    // FlushBookAsWriteProtected onto a stored book of that name, which is replaced only once the
    // new one is written: its group file and then its position file are each replaced whole,
    // so a book that cannot be written (too large to be read again, a full disk) leaves the
    // stored one as it was. A new name that is no book yet is stored as FlushBookAsWriteProtected
    // stores it.
    int32_t ReplaceBookWriteProtected(const char *book, const char *new_name, const char *display_name);

    // ---- groups
    int32_t db_get_group(const char *name, TDbGroup **out, bool for_edit);
    bool IsGroup(const char *name);
    int32_t db_create_group(const char *name);
    int32_t db_add_group(TDbGroup *group, const char *name);
    int32_t db_close_group(const char *name);
    int32_t db_remove_group(const char *name);
    int32_t ReleaseGroup(TDbGroup *group);
    int32_t GetNrOfObjectsInGroup(const char *name);
    int32_t db_set_writeprotected(const char *name, bool flag);
    bool db_is_writeprotected(const char *name);
    bool db_is_qxwriteprotected(const char *name);
    int32_t FlushGroup(const char *name);
    int32_t FlushGroup(const char *name, const char *target);
    void ExportGroup(const char *name, void *a, void *b, char *message);

    // ---- objects of groups
    int32_t db_get_objectje(const char *group, const char *name, TObj **out);
    // Whether the group holds an object of that name (or abbreviation), without the report
    // db_get_objectje makes when it does not: for callers to whom a missing object is no error.
    bool db_has_objectje(const char *group, const char *name);
    TObj *db_list_object(const char *group, int32_t *mode);
    TObj *db_next_object(const char *group, int32_t *mode);
    int32_t db_add_object(const char *group, const char *name, TObj *object, bool replace);
    // The same, the group taking the object itself (deleted when it is refused).
    int32_t db_adopt_object(const char *group, const char *name, std::unique_ptr<TObj> object, bool replace);
    int32_t db_replace_object(const char *group, const char *name, TObj *object, const char *new_name);
    int32_t RemoveObject(const char *group, const char *name);
    int32_t ChangeObjectName(const char *group, const char *name, const char *new_name);

    // ---- books
    int32_t db_get_book(const char *name, TDbBook **out);
    bool IsBook(const char *name, char *stored = nullptr);
    int32_t RegisterBook(const char *name);
    int32_t CloseBook(const char *name);
    int32_t RemoveBook(const char *name);
    int32_t ReloadBook(const char *name);
    int32_t FlushBook(const char *name, TProgress *progress);
    int32_t FlushAll();
    bool BookIsWriteProtected(const char *name);
    bool BookIsQXWriteProtected(const char *name);
    bool BookIsLocked(const char *name);
    // The book's unsaved-changes flag (false for a book that is not loaded).
    bool BookIsDirty(const char *name);
    // The book's unsaved-changes flag, the book loaded first when it is stored (false when it
    // cannot be had).
    bool BookIsModified(const char *name);
    // Whether the loaded book's position file changed on disk since the book read or wrote it
    // (false for a book that is not loaded).
    bool BookChangedOnDisk(const char *name);
    // Whether any loaded book's position file changed on disk; drops the cached name lists in
    // any case, so that the next listing reads the disk again.
    bool AnyBookModified();
    // What a loaded book (loaded now when it is stored) tells of itself; false for no book.
    bool GetBookInfo(const char *name, TDbBookInfo *info);
    int32_t GetNrOfPagesInBook(const char *name);
    int32_t GetNrOfColumnsInBook(const char *name);
    int32_t GetNrOfRowsInBook(const char *name);
    int32_t SetNrOfPagesInBook(const char *name, int32_t n);
    int32_t SetNrOfColumnsInBook(const char *name, int32_t n);
    int32_t SetNrOfRowsInBook(const char *name, int32_t n);
    int32_t CompactBook(const char *name);

    // ---- objects of books
    int32_t GetObjectFromBook(const char *book, int32_t page, int32_t column, int32_t row, TObj **out);
    int32_t GetObjectFromBook(const char *book, const char *name, TObj **out);
    int32_t AddObjectToBook(const char *book, int32_t page, int32_t column, int32_t row, TObj *object, const char *name,
                            bool replace);
    int32_t ReplaceObjectInBook(const char *book, const char *name, TObj *object, const char *new_name);
    int32_t RemoveObjectFromBook(const char *book, const char *name);
    int32_t RemoveObjectFromBook(const char *book, int32_t page, int32_t column, int32_t row);
    int32_t ChangeObjectNameInBook(const char *book, const char *name, const char *new_name);
    int32_t MoveObjectInBook(const char *book, int32_t page, int32_t column, int32_t row, int32_t to_page,
                             int32_t to_column, int32_t to_row);
    int32_t GetPositionOfObjectInBook(const char *book, int32_t *page, int32_t *column, int32_t *row, const char *name);
    TObj *ListObjectsInBookDB(const char *book, int32_t *mode, int32_t page);
    TObj *db_list_object_full(const char *book, int32_t *mode);
    int32_t ClearPageInBook(const char *book, int32_t page);
    int32_t ClearRowInBook(const char *book, int32_t row);
    int32_t ClearColumnInBook(const char *book, int32_t column);
    int32_t SetPositionAtPage(const char *book, int32_t page);
    int32_t SetPositionAtPos(const char *book, int32_t page, int32_t column, int32_t row);

    // ---- iteration over names (see kDbIter*)
    const char *NextKnownGroupName(int32_t *mode);
    const char *NextStoredGroupName(int32_t *mode);
    const char *NextLoadedGroupName(int32_t *mode);
    const char *NextKnownBookName(int32_t *mode);
    const char *NextLoadedBookName(int32_t *mode);
    // Group-name iteration of the library: state 0 starts (listing the groups on disk on first
    // use) and gives the first name, 1 continues; null at the end. The list index of the name
    // goes to *index.
    const char *NextGroupName(int32_t state, int32_t *index);

    // ---- matching inks against output inks (names and books, the same ink by book name and
    // canonical ink name, as the process factory's ink matchers compare them)
    // Non-zero when the given inks are, in order, the first output inks (a given black index
    // of 0 or more must be the output's; -1 asks nothing of black).
    static int32_t MatchInksInOrder(const char *const *inks, const char *const *books, int32_t count, int32_t black,
                                    const char *const *out_inks, const char *const *out_books, int32_t out_count,
                                    int32_t out_black);
    // Non-zero when each given ink matches an output ink of its own; 0 when there are fewer
    // output inks than given ones.
    static int32_t MatchInkSet(const char *const *inks, const char *const *books, int32_t count, int32_t black,
                               const char *const *out_inks, const char *const *out_books, int32_t out_count,
                               int32_t out_black);

    // ---- used by the derived databases
    // Inserts a loaded group or book under a name; -1 when the map cannot take it.
    int32_t InsertLoadedGroup(const char *name, TDbGroup *group);
    int32_t InsertLoadedBook(const char *name, TDbBook *book);
    TDbGroup *FindLoadedGroup(const char *name) const;
    TDbBook *FindLoadedBook(const char *name) const;
    // Forgets the stored name lists so that they are read from disk again.
    void ForgetStoredLists();
    // The spelling a group or book has on disk (names compare without letter case, the file
    // system does not), or the name itself when it is not stored.
    std::string StoredGroupName(const char *name);
    std::string StoredBookName(const char *name);
    // The owning library (borrowed).
    TLibrary *GetOwner() const { return library_; }

protected:
    // Group-release rule: one use less; deleted when only its own objects still use it.
    void LetGroupGo(TDbGroup *group);
    // Read access to a group: loaded, or loaded now; messages as the operation asks.
    TDbGroup *ReadAccess(const char *label, const char *name, void *argument, bool for_edit,
                         const char *not_found_message);
    // Edit access to a group: loaded for edit or made editable.
    TDbGroup *EditAccess(const char *label, const char *name, const char *reload_message, bool report_insert);
    TDbBook *BookAccess(const char *label, const char *name, bool for_edit, const char *not_found_message = nullptr);
    LIST *ListKnownGroupNames();
    LIST *ListKnownBookNames();
    void FillStoredBooks();
    void FillStoredGroups();

    int32_t known_group_cursor_ = 0;
    int32_t loaded_group_cursor_ = 0;
    int32_t loaded_book_cursor_ = 0;
    int32_t stored_group_cursor_ = 0;
    int32_t known_book_cursor_ = 0;
    int32_t stored_book_cursor_ = 0;
    struct ListFree {
        void operator()(LIST *list) const;
    };
    struct MapFree {
        void operator()(FUNC *map) const;
    };
    // Name lists, each the database's own.
    std::unique_ptr<LIST, ListFree> known_groups_;
    std::unique_ptr<LIST, ListFree> known_books_;
    std::unique_ptr<LIST, ListFree> stored_books_;
    std::unique_ptr<LIST, ListFree> stored_groups_;
    // The loaded groups and books by name. A book in the map is the database's, deleted when
    // it leaves the map; a group is use-counted (its count lives in TDbGroup, see LetGroupGo).
    std::unique_ptr<FUNC, MapFree> loaded_groups_;
    std::unique_ptr<FUNC, MapFree> loaded_books_;
    // The same names as the two maps, for lookups without a search.
    TDbNameIndex group_index_;
    TDbNameIndex book_index_;
    // The last group and book found, with the name they were asked by: repeated lookups in one
    // book (the common case) skip the index. Cleared whenever a group or book leaves the maps.
    mutable std::string last_group_name_, last_book_name_;
    mutable TDbGroup *last_group_ = nullptr; // borrowed
    mutable TDbBook *last_book_ = nullptr;   // borrowed
};

class TPitDb : public TDb {
public:
    explicit TPitDb(TLibrary *library) : TDb(library) {}
    explicit TPitDb(const TCMSObj *object) : TDb(object ? object->GetLibrary().get() : nullptr) {}

    TDbGroup *NewEmptyGroup() override;
    virtual int32_t pitdb_get_pit(const char *name, TObj **out);
    // Kept for the layout of the operation table; answers no object.
    virtual TObj *NoObject() { return nullptr; }

    int32_t pitdb_add_pit(TObj *pit, const char *name, bool replace);
    const char *NextPitName(int32_t *mode) { return NextKnownGroupName(mode); }
};

// Free-function form used by the C interface.
int32_t pitdb_add_pit(TPitDb *db, TObj *pit, const char *name, bool replace);
