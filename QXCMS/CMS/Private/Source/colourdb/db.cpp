// Colour databases: loaded and stored groups and books, loading on first use, edit access,
// the forwarding of group and book operations, name iteration and book compaction.
#include "db.h"

#include "db_book.h"
#include "db_group.h"
#include "tproc.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>

#include <cstring>
#include <string>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/db";
constexpr int kMapKey = 256;
// Every name list of the database has items of this size (names of up to 255 characters).
constexpr int kBookItem = kMapKey;

// Three-way order for both loaded maps, blind to case, so "Cyan" and "CYAN" are one key.
int name_order(const void *a, const void *b)
{
    return reuse_strcmp_nocase(static_cast<const char *>(a), static_cast<const char *>(b));
}

// Sorted-list predicate: the stored item sorts after the new one.
int name_after(const void *stored, const void *item)
{
    return reuse_strcmp_nocase(static_cast<const char *>(stored), static_cast<const char *>(item)) > 0;
}

// Builds the full-size key the maps store: the name followed by zeros up to the end of the array.
// False for a null name or one of 256 characters or more, since the terminating zero must still
// fit.
bool map_key(const char *name, char (&key)[kMapKey])
{
    std::memset(key, 0, sizeof key);
    if (!name || std::strlen(name) >= size_t(kMapKey))
        return false;
    // Only the characters are copied; the zero fill above supplies the terminator.
    std::memcpy(key, name, std::strlen(name));
    return true;
}

// Looks a name up and returns the object pointer stored with it, or null. The index receives the
// raw search result, negative when the name is absent, but stays untouched when the map is null or
// the name unusable, so callers preset it to -1.
void *map_find(FUNC *map, const char *name, int32_t *index = nullptr)
{
    if (!map || !name || std::strlen(name) >= size_t(kMapKey))
        return nullptr;
    // The comparison reads the name as text: it needs no padding to the key size.
    void *v = nullptr;
    const int at = func_search(map, name, &v, name_order);
    if (index)
        *index = at;
    if (at < 0)
        return nullptr;
    // The map holds the bytes of a pointer as its value and v points at those bytes, so one more
    // step is needed to reach the object itself.
    void *p = nullptr;
    std::memcpy(&p, v, sizeof p);
    return p;
}

// Returns the key inside the map's entry, so it must be read before that entry is removed. An
// index the map refuses gives null, which is how the walks over loaded names end.
const char *map_key_at(FUNC *map, int32_t index)
{
    void *k = nullptr, *v = nullptr;
    return map && func_get_point(map, index, &k, &v) == 0 ? static_cast<const char *>(k) : nullptr;
}

// Counterpart of map_key_at for the stored object pointer; both take the same index, so a name and
// its object can be read side by side.
void *map_value_at(FUNC *map, int32_t index)
{
    void *k = nullptr, *v = nullptr;
    if (!map || func_get_point(map, index, &k, &v) != 0)
        return nullptr;
    void *p = nullptr;
    std::memcpy(&p, v, sizeof p);
    return p;
}

// Linear search without regard to case. A null list counts as empty and gives -1, so callers may
// pass lists that have not been built yet.
int32_t list_index_of(LIST *list, const char *name)
{
    if (!list)
        return -1;
    for (int i = 0, n = list_count(list); i < n; ++i)
        if (reuse_strcmp_nocase(static_cast<const char *>(list_getp(list, i)), name) == 0)
            return i;
    return -1;
}

// Inserts a name into a sorted name list of the list's item size; -1 when it does not fit.
int32_t list_add_name(LIST *list, const char *name, int item_size)
{
    if (!list || !name || std::strlen(name) >= size_t(item_size))
        return -1;
    // The insertion gets a whole zero-padded item, not just the text, because the list works with
    // items of fixed size.
    std::string item(size_t(item_size), '\0');
    std::memcpy(item.data(), name, std::strlen(name));
    return list_insert(list, item.data()) < 0 ? -1 : 0;
}

bool is_nonsaveable(const char *name) { return name && reuse_strcmp_nocase(name, kNonsaveable) == 0; }

// One step of the shared iteration protocol over a list of names.
const char *step_list(LIST *list, int32_t *cursor, int32_t *mode)
{
    if (!mode || !list)
        return nullptr;
    // Next moves the cursor before reading, while First and Current read where it stands; setting
    // it to 0 for First is left to the caller. With two names, First reads item 0, then Next reads
    // item 1, then Next moves to 2 and yields null.
    if (*mode == kDbIterNext)
        ++*cursor;
    else if (*mode != kDbIterFirst && *mode != kDbIterCurrent)
        return nullptr;
    *mode = kDbIterNext;
    // The mode has already become Next here, so a caller can loop on one variable until null comes
    // back. The range test also covers a list that became shorter since the last step.
    if (*cursor < 0 || *cursor >= list_count(list))
        return nullptr;
    return static_cast<const char *>(list_getp(list, *cursor));
}

} // namespace

// ---------------------------------------------------------------- construction

void TDb::ListFree::operator()(LIST *list) const { list_free(list); }
// Frees the map alone. Its values are plain pointers, so the books or groups must be deleted or
// handed on before this runs.
void TDb::MapFree::operator()(FUNC *map) const { func_free(map); }

// Both maps run from a name key to one object pointer. The name indexes kept next to them serve
// the quick lookups, while the maps decide ownership and the order of the walks.
TDb::TDb(TLibrary *library) : TCMSObj(library)
{
    loaded_groups_.reset(func_new(5, kMapKey, int(sizeof(void *)), name_order));
    loaded_books_.reset(func_new(5, kMapKey, int(sizeof(void *)), name_order));
}

// Books go before groups, so each book is deleted while the group it may refer to still exists.
TDb::~TDb()
{
    for (int32_t i = loaded_books_ ? func_count(loaded_books_.get()) - 1 : -1; i >= 0; --i)
        delete static_cast<TDbBook *>(map_value_at(loaded_books_.get(), i));
    loaded_books_.reset();
    known_books_.reset();
    stored_books_.reset();
    stored_groups_.reset();
    for (int32_t i = loaded_groups_ ? func_count(loaded_groups_.get()) - 1 : -1; i >= 0; --i) {
        TDbGroup *g = static_cast<TDbGroup *>(map_value_at(loaded_groups_.get(), i));
        // The lock is released first because LetGroupGo may delete the group.
        g->ReleaseLock();
        LetGroupGo(g);
    }
    loaded_groups_.reset();
    known_groups_.reset();
}

// Gives up the database's own use of a group. What ReleaseUse returns is compared with the number
// of objects: for a group of 12 objects, a result of 12 or less means nobody outside holds it and
// it is deleted, while 13 means someone still does. It then lives on as an orphan, and
// ReleaseGroup can delete it later.
void TDb::LetGroupGo(TDbGroup *group)
{
    if (!group)
        return;
    if (group->ReleaseUse() <= group->GetNrOfObjects())
        delete group;
    else
        group->SetOrphan();
}

// Tears everything down without asking who still uses it: contents are freed and groups deleted
// whatever their use count, unlike in the destructor. Pointers to groups or books obtained earlier
// are invalid afterwards. The loaded maps become null, and while they are null the two insert
// functions refuse with -1.
int32_t TDb::CloseGroups()
{
    for (int32_t i = loaded_books_ ? func_count(loaded_books_.get()) - 1 : -1; i >= 0; --i) {
        TDbBook *b = static_cast<TDbBook *>(map_value_at(loaded_books_.get(), i));
        b->UnloadAll();
        delete b;
    }
    loaded_books_.reset();
    // The index and the remembered last book still point at deleted books; without these two lines
    // the next lookup would return one of them.
    book_index_.Clear();
    last_book_ = nullptr;
    known_books_.reset();
    for (int32_t i = loaded_groups_ ? func_count(loaded_groups_.get()) - 1 : -1; i >= 0; --i) {
        TDbGroup *g = static_cast<TDbGroup *>(map_value_at(loaded_groups_.get(), i));
        g->FreeContents();
        delete g;
    }
    loaded_groups_.reset();
    // As for books, no lookup path may keep a pointer to a deleted group.
    group_index_.Clear();
    last_group_ = nullptr;
    known_groups_.reset();
    return 0;
}

// ---------------------------------------------------------------- base virtual operations

int32_t TDb::DestroyBook(const char *book)
{
    // At this level a book is removed only from the name lists. Either list may be null or lack
    // the name, and the result is 0 all the same.
    int32_t at = list_index_of(known_books_.get(), book);
    if (at >= 0)
        list_delete(known_books_.get(), at);
    at = list_index_of(stored_books_.get(), book);
    if (at >= 0)
        list_delete(stored_books_.get(), at);
    return 0;
}

// Defaults for a database without storage. The factories yield null, which callers treat as
// failure.
TDbGroup *TDb::NewGroup(const char *, TDb *, bool) { return nullptr; }
TDbGroup *TDb::NewGroupFromEntry(TDbGroup *) { return nullptr; }
TDbGroup *TDb::NewEmptyGroup() { return nullptr; }
// Reports success without loading anything, so ReadAccess goes on to its second lookup and ends
// with the "not found" message rather than "Can not load".
int32_t TDb::LoadGroup(const char *, void *, bool) { return 0; }
// The value 1 means "not handled here" and sends db_set_writeprotected on to load the group and
// set the flag there.
int32_t TDb::SetWriteProtectedUnloaded(const char *, bool) { return 1; }
int32_t TDb::LoadBook(const char *, bool) { return 0; }
LIST *TDb::ScanGroupFiles() { return nullptr; }
LIST *TDb::ListBooksOnDisk() { return nullptr; }

// The text is 40 characters long, so a message buffer needs at least 41 bytes. Null is accepted
// when no text is wanted.
int32_t TDb::ImportBook(const char *, const char *, char *message)
{
    if (message)
        std::strcpy(message, "ImportBook not implemented on this level");
    return -1;
}

int32_t TDb::ExportBook(const char *, const char *, char *message)
{
    if (message)
        std::strcpy(message, "ExportBook not implemented on this level");
    return -1;
}

// ---------------------------------------------------------------- maps and lists

int32_t TDb::InsertLoadedGroup(const char *name, TDbGroup *group)
{
    char key[kMapKey];
    // A name already loaded in any casing is refused. On success the map owns the group; on -1 the
    // caller still does and has to dispose of it.
    if (!loaded_groups_ || !map_key(name, key) || map_find(loaded_groups_.get(), name))
        return -1;
    // The address of the pointer is passed because the map's value is the pointer itself.
    if (func_insert(loaded_groups_.get(), key, &group) < 0)
        return -1;
    // The index is filled only after the map has accepted the entry, so it never knows a group the
    // map does not own.
    group_index_.Insert(name, group);
    return 0;
}

// Same contract as for groups: the map owns the book on 0, the caller keeps it on -1.
int32_t TDb::InsertLoadedBook(const char *name, TDbBook *book)
{
    char key[kMapKey];
    if (!loaded_books_ || !map_key(name, key) || map_find(loaded_books_.get(), name))
        return -1;
    if (func_insert(loaded_books_.get(), key, &book) < 0)
        return -1;
    book_index_.Insert(name, book);
    return 0;
}

// Finds loaded groups only and never touches the disk. Callers often ask for the same group many
// times in a row, as each object operation does, so the last hit is kept and tried before the
// index.
TDbGroup *TDb::FindLoadedGroup(const char *name) const
{
    if (!name)
        return nullptr;
    // This comparison is exact, so another casing of the same name simply goes on to the index.
    if (last_group_ && last_group_name_ == name)
        return last_group_;
    TDbGroup *g = static_cast<TDbGroup *>(group_index_.Find(name));
    // Misses are not remembered, so inserting a group needs no reset here. Removing one does:
    // whoever takes a group out of the map must clear last_group_.
    if (g) {
        last_group_ = g;
        last_group_name_ = name;
    }
    return g;
}

// The book version of FindLoadedGroup, with its own remembered hit that must be cleared whenever a
// book leaves the map.
TDbBook *TDb::FindLoadedBook(const char *name) const
{
    if (!name)
        return nullptr;
    if (last_book_ && last_book_name_ == name)
        return last_book_;
    TDbBook *b = static_cast<TDbBook *>(book_index_.Find(name));
    if (b) {
        last_book_ = b;
        last_book_name_ = name;
    }
    return b;
}

// Drops all four name lists so that the next request reads the disk again. Names handed out by the
// stored and known walks point into these lists and are invalid afterwards.
void TDb::ForgetStoredLists()
{
    stored_books_.reset();
    stored_groups_.reset();
    known_books_.reset();
    known_groups_.reset();
}

// Reads the disk once and keeps the answer until the lists are forgotten. If the listing yields
// null, the next call tries again.
void TDb::FillStoredBooks()
{
    if (!stored_books_)
        stored_books_.reset(ListBooksOnDisk());
}

void TDb::FillStoredGroups()
{
    if (!stored_groups_)
        stored_groups_.reset(ScanGroupFiles());
}

// Translates a name in any casing to the spelling found on disk. For stored "Inks", asking for
// "INKS" returns "Inks"; an unknown name comes back unchanged and null becomes an empty string.
std::string TDb::StoredGroupName(const char *name)
{
    FillStoredGroups();
    for (int i = 0, n = stored_groups_ ? list_count(stored_groups_.get()) : 0; i < n; ++i) {
        const char *s = static_cast<const char *>(list_getp(stored_groups_.get(), i));
        if (reuse_strcmp_nocase(s, name) == 0)
            return s;
    }
    return name ? name : "";
}

std::string TDb::StoredBookName(const char *name)
{
    FillStoredBooks();
    for (int i = 0, n = stored_books_ ? list_count(stored_books_.get()) : 0; i < n; ++i) {
        const char *s = static_cast<const char *>(list_getp(stored_books_.get(), i));
        if (reuse_strcmp_nocase(s, name) == 0)
            return s;
    }
    return name ? name : "";
}

// Builds a new list that the caller owns: the names on disk, read afresh instead of from
// stored_groups_, plus the loaded groups not among them. A group created but not yet written is
// thus included.
LIST *TDb::ListKnownGroupNames()
{
    LIST *result = ScanGroupFiles();
    if (!result)
        result = list_new(10, kMapKey, name_after);
    for (int32_t i = 0, n = loaded_groups_ ? func_count(loaded_groups_.get()) : 0; i < n; ++i) {
        const char *name = map_key_at(loaded_groups_.get(), i);
        if (list_index_of(result, name) >= 0)
            continue;
        // Also the way out when no list could be made: the search gives -1, the insertion fails,
        // and null is returned.
        if (list_add_name(result, name, kMapKey) != 0)
            break;
    }
    return result;
}

// Like the group version, but the disk names are copied from the cached stored_books_. A separate
// list is needed because known_books_ and stored_books_ are owned and freed independently.
LIST *TDb::ListKnownBookNames()
{
    FillStoredBooks();
    const int n = stored_books_ ? list_count(stored_books_.get()) : 0;
    LIST *result = list_new(n > 0 ? n : 10, kBookItem, name_after);
    if (!result)
        return nullptr;
    for (int i = 0; i < n; ++i)
        if (list_add_name(result, static_cast<const char *>(list_getp(stored_books_.get(), i)), kBookItem) != 0)
            return result;
    for (int32_t i = 0, m = loaded_books_ ? func_count(loaded_books_.get()) : 0; i < m; ++i) {
        const char *name = map_key_at(loaded_books_.get(), i);
        if (list_index_of(result, name) < 0 && list_add_name(result, name, kBookItem) != 0)
            break;
    }
    return result;
}

// ---------------------------------------------------------------- iteration

const char *TDb::NextKnownGroupName(int32_t *mode)
{
    if (!mode)
        return nullptr;
    // First always takes a new snapshot; Current does so only if there is none yet. Next continues
    // in the existing one, so groups loaded meanwhile do not appear unless they were added to the
    // list.
    if (*mode == kDbIterFirst || (*mode == kDbIterCurrent && !known_groups_)) {
        known_groups_.reset(ListKnownGroupNames());
        known_group_cursor_ = 0;
    }
    // The returned name lies inside known_groups_. db_create_group and db_close_group rebuild that
    // list, so copy the name before calling them from within a walk.
    return step_list(known_groups_.get(), &known_group_cursor_, mode);
}

const char *TDb::NextStoredGroupName(int32_t *mode)
{
    if (!mode)
        return nullptr;
    // This must be noted before the fill, which would make a missing list look as if it had been
    // there all along. Current on a freshly read list starts at its first name.
    const bool had = stored_groups_ != nullptr;
    FillStoredGroups();
    if (*mode == kDbIterFirst || (*mode == kDbIterCurrent && !had))
        stored_group_cursor_ = 0;
    return step_list(stored_groups_.get(), &stored_group_cursor_, mode);
}

// Walks the live map, not a snapshot, so loading or closing groups between two steps shifts the
// positions. Close groups after the walk rather than during it.
const char *TDb::NextLoadedGroupName(int32_t *mode)
{
    if (!mode)
        return nullptr;
    if (*mode == kDbIterFirst)
        loaded_group_cursor_ = 0;
    else if (*mode == kDbIterNext)
        ++loaded_group_cursor_;
    else if (*mode != kDbIterCurrent)
        return nullptr;
    *mode = kDbIterNext;
    return map_key_at(loaded_groups_.get(), loaded_group_cursor_);
}

// Works as NextKnownGroupName does, on the snapshot of stored and loaded book names.
const char *TDb::NextKnownBookName(int32_t *mode)
{
    if (!mode)
        return nullptr;
    if (*mode == kDbIterFirst || (*mode == kDbIterCurrent && !known_books_)) {
        known_books_.reset(ListKnownBookNames());
        known_book_cursor_ = 0;
    }
    return step_list(known_books_.get(), &known_book_cursor_, mode);
}

// Walks the stored books only, reading the disk if the list is missing. The cursor is shared:
// IsBook and db_add_group run this same walk and so disturb one in progress.
const char *TDb::NextBookName(int32_t *mode)
{
    if (!mode)
        return nullptr;
    const bool had = stored_books_ != nullptr;
    FillStoredBooks();
    if (*mode == kDbIterFirst || (*mode == kDbIterCurrent && !had))
        stored_book_cursor_ = 0;
    return step_list(stored_books_.get(), &stored_book_cursor_, mode);
}

// Live walk over the loaded books, with the same caution about changes between steps as for loaded
// groups.
const char *TDb::NextLoadedBookName(int32_t *mode)
{
    if (!mode)
        return nullptr;
    if (*mode == kDbIterFirst)
        loaded_book_cursor_ = 0;
    else if (*mode == kDbIterNext)
        ++loaded_book_cursor_;
    else if (*mode != kDbIterCurrent)
        return nullptr;
    *mode = kDbIterNext;
    return map_key_at(loaded_books_.get(), loaded_book_cursor_);
}

// Adapter for callers that keep a state number: 0 starts over, any other value continues. The
// index is the name's position in the known list; once null is returned it no longer denotes an
// item.
const char *TDb::NextGroupName(int32_t state, int32_t *index)
{
    int32_t mode = state == 0 ? kDbIterFirst : kDbIterNext;
    const char *name = NextKnownGroupName(&mode);
    if (index)
        *index = known_group_cursor_;
    return name;
}

// ---------------------------------------------------------------- access rules

TDbGroup *TDb::ReadAccess(const char *label, const char *name, void *argument, bool for_edit,
                          const char *not_found_message)
{
    // A loaded group is returned at once, as it is; argument and for_edit matter only when it
    // still has to be loaded.
    if (TDbGroup *g = FindLoadedGroup(name))
        return g;
    if (LoadGroup(name, argument, for_edit) == -1) {
        reuse_errorf(kSource, __LINE__, "%s : Can not load group %s", label, name ? name : "");
        return nullptr;
    }
    // LoadGroup only reports a status, so the group itself is fetched by a second lookup. This
    // also catches a load that returned something other than -1 but left nothing in the map.
    if (TDbGroup *g = FindLoadedGroup(name))
        return g;
    // A caller's own message replaces the format string and must therefore take two strings, the
    // label and then the name.
    reuse_errorf(kSource, __LINE__, not_found_message ? not_found_message : "%s : Can not find group %s", label,
                 name ? name : "");
    return nullptr;
}

// Gives a group that may be changed. If it is not loaded, NewGroup supplies one which goes into
// the map; if it is loaded, it is reloaded for editing first unless locked or nonsaveable. The
// reload message is a format for label and name, and report_insert decides whether a failed
// insertion is logged.
TDbGroup *TDb::EditAccess(const char *label, const char *name, const char *reload_message, bool report_insert)
{
    TDbGroup *g = FindLoadedGroup(name);
    if (!g) {
        std::unique_ptr<TDbGroup> fresh(NewGroup(name, this, true));
        if (!fresh || InsertLoadedGroup(name, fresh.get()) != 0) {
            if (report_insert)
                reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", label, name ? name : "");
            // The map has not taken the group, so its contents are freed here before the
            // unique_ptr deletes the object.
            if (fresh)
                fresh->FreeContents();
            return nullptr;
        }
        return fresh.release(); // the loaded-group map's now
    }
    // The order matters: a group that is already locked, or that is never saved, skips the reload
    // altogether, so edits made to it in memory are not put at risk by a second read.
    if (!g->IsLockedOrNonsaveable() && g->ReloadForEdit() == -1) {
        reuse_errorf(kSource, __LINE__, reload_message, label, name ? name : "");
        return nullptr;
    }
    return g;
}

// Counterpart of ReadAccess for books. Since for_edit is handed only to LoadBook, asking for edit
// access to a book that is already loaded changes nothing about it.
TDbBook *TDb::BookAccess(const char *label, const char *name, bool for_edit, const char *not_found_message)
{
    if (TDbBook *b = FindLoadedBook(name))
        return b;
    if (LoadBook(name, for_edit) == -1) {
        reuse_errorf(kSource, __LINE__, "%s : Can not load book %s", label, name ? name : "");
        return nullptr;
    }
    if (TDbBook *b = FindLoadedBook(name))
        return b;
    reuse_errorf(kSource, __LINE__, not_found_message ? not_found_message : "%s : Can not find book %s", label,
                 name ? name : "");
    return nullptr;
}

// ---------------------------------------------------------------- groups

int32_t TDb::db_get_group(const char *name, TDbGroup **out, bool for_edit)
{
    // On failure the output is set to null, not left alone.
    TDbGroup *g = ReadAccess("db_get_group", name, nullptr, for_edit, nullptr);
    if (out)
        *out = g;
    return g ? 0 : -1;
}

// Tries the loaded groups first, so the disk list is needed only for names not in memory. Both
// loops use the shared walk cursors: after a hit at position 3 of the loaded groups,
// NextLoadedGroupName with Next returns position 4.
bool TDb::IsGroup(const char *name)
{
    if (!name)
        return false;
    for (loaded_group_cursor_ = 0; loaded_groups_ && loaded_group_cursor_ < func_count(loaded_groups_.get());
         ++loaded_group_cursor_)
        if (reuse_strcmp_nocase(map_key_at(loaded_groups_.get(), loaded_group_cursor_), name) == 0)
            return true;
    FillStoredGroups();
    for (stored_group_cursor_ = 0; stored_groups_ && stored_group_cursor_ < list_count(stored_groups_.get());
         ++stored_group_cursor_)
        if (reuse_strcmp_nocase(static_cast<const char *>(list_getp(stored_groups_.get(), stored_group_cursor_)),
                                name) == 0)
            return true;
    return false;
}

// Creates an empty group in memory, locked and loaded; this method itself writes nothing to disk.
// The name must be new among both stored and loaded groups.
int32_t TDb::db_create_group(const char *name)
{
    const char *label = "db_create_group";
    // The list is rebuilt rather than reused so that the check sees the current disk contents. A
    // walk in progress over the known names is reset by this.
    known_groups_.reset(ListKnownGroupNames());
    known_group_cursor_ = 0;
    const int32_t at = list_index_of(known_groups_.get(), name);
    if (at >= 0) {
        reuse_errorf(kSource, __LINE__, " %s : Can not add group %s to db , exists already ", label,
                     static_cast<const char *>(list_getp(known_groups_.get(), at)));
        return -1;
    }
    if (!db_name_is_valid(name)) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", label, name ? name : "");
        return -1;
    }
    std::unique_ptr<TDbGroup> g(NewEmptyGroup());
    if (!g)
        return -1;
    g->SetName(name);
    // The lock is taken before the group becomes visible in the map, so a failed lock needs no
    // removal; the unique_ptr deletes the group.
    if (g->SetLock() != 0)
        return -1;
    if (InsertLoadedGroup(name, g.get()) != 0) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", label, name);
        g->ReleaseLock();
        return -1;
    }
    (void)g.release(); // the loaded-group map's now
    return 0;
}

// Puts a group made from an existing one under a new name. The name is tested against loaded and
// stored books; a loaded group of that name is caught later by InsertLoadedGroup.
int32_t TDb::db_add_group(TDbGroup *group, const char *name)
{
    const char *label = "db_add_group";
    bool taken = FindLoadedBook(name) != nullptr;
    int32_t mode = kDbIterFirst;
    for (const char *b = NextBookName(&mode); !taken && b; b = NextBookName(&mode))
        taken = reuse_strcmp_nocase(b, name) == 0;
    // The nonsaveable name is reserved: its book is loaded and the request is refused whether or
    // not that load succeeded.
    if (!taken && is_nonsaveable(name)) {
        LoadBook(kNonsaveable, false);
        taken = true;
    }
    if (taken || !group) {
        reuse_errorf(kSource, __LINE__, " %s : Can not add group %s to db , exists already ", label, name ? name : "");
        return -1;
    }
    if (!db_name_is_valid(name)) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", label, name ? name : "");
        return -1;
    }
    std::unique_ptr<TDbGroup> g(NewGroupFromEntry(group));
    if (!g)
        return -1;
    g->SetName(name);
    // This group came with contents from the given entry, so the failure paths free them
    // explicitly, which db_create_group need not do for its empty group.
    if (g->SetLock() != 0) {
        g->FreeContents();
        return -1;
    }
    if (InsertLoadedGroup(name, g.get()) != 0) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", label, name);
        g->ReleaseLock();
        g->FreeContents();
        return -1;
    }
    (void)g.release(); // the loaded-group map's now
    return 0;
}

// Takes a group out of memory and leaves its file alone. An unknown name is an error, while a
// group that exists only on disk gives 0 because there is nothing to close.
int32_t TDb::db_close_group(const char *name)
{
    known_groups_.reset(ListKnownGroupNames());
    known_group_cursor_ = 0;
    if (list_index_of(known_groups_.get(), name) < 0) {
        reuse_errorf(kSource, __LINE__, " %s : group %s doesn't exist ", "db_close_group", name ? name : "");
        return -1;
    }
    int32_t at = -1;
    TDbGroup *g = static_cast<TDbGroup *>(map_find(loaded_groups_.get(), name, &at));
    if (!g)
        return 0;
    // The key is read from the map, so this has to precede func_remove. Index, remembered hit and
    // map must all let go of the group before it may be deleted.
    group_index_.Remove(map_key_at(loaded_groups_.get(), at), g);
    last_group_ = nullptr;
    func_remove(loaded_groups_.get(), at);
    // After LetGroupGo the pointer may be dead, so the lock is released before it.
    g->ReleaseLock();
    LetGroupGo(g);
    return 0;
}

int32_t TDb::db_remove_group(const char *name)
{
    // Closing comes first, so no loaded copy remains when the stored group is destroyed.
    if (db_close_group(name) != 0) {
        reuse_errorf(kSource, __LINE__, " %s : Can not close group %s from db ", "db_remove_group", name ? name : "");
        return -1;
    }
    DestroyGroup(name);
    // The cached disk list is corrected in place to save a new scan; if it was never read, the
    // search gives -1 and nothing happens.
    const int32_t at = list_index_of(stored_groups_.get(), name);
    if (at >= 0)
        list_delete(stored_groups_.get(), at);
    return 0;
}

// For users who hold a group beyond the database's own use. The result 0 means this call deleted
// the group, and the pointer must not be used again; -1 means it was null or is still in use,
// which need not be an error.
int32_t TDb::ReleaseGroup(TDbGroup *group)
{
    if (!group)
        return -1;
    if (group->ReleaseUse() == group->GetNrOfObjects()) {
        delete group;
        return 0;
    }
    return -1;
}

// Loads the group if necessary. An empty group gives 0 and an unavailable one -1.
int32_t TDb::GetNrOfObjectsInGroup(const char *name)
{
    TDbGroup *g = nullptr;
    if (db_get_group(name, &g, false) != 0)
        return -1;
    return g->GetNrOfObjects();
}

int32_t TDb::db_set_writeprotected(const char *name, bool flag)
{
    // A group that is not loaded need not be read in full to change one flag of its file.
    if (!FindLoadedGroup(name)) {
        // Anything but 1 is the final answer, success or failure; only 1 falls through to loading
        // the group.
        const int32_t r = SetWriteProtectedUnloaded(name, flag);
        if (r != 1)
            return r;
    }
    TDbGroup *g = ReadAccess("db_set_writeprotected", name, nullptr, false, nullptr);
    if (!g)
        return -1;
    if (g->db_group_set_writeprotected(flag) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not set lock on group %s", "db_set_writeprotected", name);
        return -1;
    }
    return 0;
}

// A group that cannot be reached is reported as protected, so a caller that asks before editing
// will refrain.
bool TDb::db_is_writeprotected(const char *name)
{
    TDbGroup *g = ReadAccess("db_is_writeprotected", name, nullptr, false, nullptr);
    if (!g && !(g = FindLoadedGroup(name)))
        return true;
    return g->IsWriteProtected();
}

// Asks for the second, separate protection flag, with the same answer of true for a group that
// cannot be reached.
bool TDb::db_is_qxwriteprotected(const char *name)
{
    TDbGroup *g = ReadAccess("db_is_qxwriteprotected", name, nullptr, false, nullptr);
    if (!g && !(g = FindLoadedGroup(name)))
        return true;
    return g->IsQXWriteProtected();
}

// Writes a loaded group under its own name. It never loads one, since a group not in memory has no
// changes to write.
int32_t TDb::FlushGroup(const char *name)
{
    TDbGroup *g = FindLoadedGroup(name);
    if (!g) {
        reuse_errorf(kSource, __LINE__, "%s : inkgroup %s is not loaded", "FlushGroup", name ? name : "");
        return -1;
    }
    g->FlushAs(g->GetName(), nullptr);
    return 0;
}

// Stores a group under another name. Edit access comes first, so a loaded group without a lock is
// reloaded before it is written.
int32_t TDb::FlushGroup(const char *name, const char *target)
{
    TDbGroup *g = EditAccess("FlushGroup", name, "%s : Can not reload group %s", false);
    if (!g)
        return -1;
    if (g->FlushAs(target, nullptr) != 0)
        return -1;
    // Name lists that exist are extended so that they stay in step with the disk; a missing one
    // needs nothing, because it will be read with the new name in it.
    if (known_groups_ && list_index_of(known_groups_.get(), target) < 0)
        list_add_name(known_groups_.get(), target, kMapKey);
    if (stored_groups_ && list_index_of(stored_groups_.get(), target) < 0)
        list_add_name(stored_groups_.get(), target, kMapKey);
    return 0;
}

// Exports from memory, loading the group for reading if needed. The message may be null, otherwise
// it must have room for 256 bytes, the limit used for both texts here.
void TDb::ExportGroup(const char *name, void *a, void *b, char *message)
{
    TDbGroup *g = FindLoadedGroup(name);
    if (!g) {
        // The second pointer goes to the loader as well as to Export below; the first goes to
        // Export only.
        if (LoadGroup(name, b, false) == -1) {
            reuse_errorf(kSource, __LINE__, "%s : Can not load group %s", "ExportGroup", name ? name : "");
            if (message)
                std::snprintf(message, 256, "%s : Can not load group %s", "ExportGroup", name ? name : "");
            return;
        }
        g = FindLoadedGroup(name);
        if (!g) {
            if (message)
                std::snprintf(message, 256, "%s: group %s cannot be loaded", "ExportGroup", name ? name : "");
            return;
        }
    }
    g->Export(name, a, b, message);
}

// ---------------------------------------------------------------- objects of groups

int32_t TDb::db_get_objectje(const char *group, const char *name, TObj **out)
{
    // Cleared before anything can fail, so a caller never reads an old pointer after a missing
    // group.
    if (out)
        *out = nullptr;
    TDbGroup *g = ReadAccess("db_get_objectje", group, nullptr, false, nullptr);
    if (!g)
        return -1;
    if (g->GetObject(name, out) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not find %s in group %s", "db_get_objectje", name ? name : "", group);
        return -1;
    }
    return 0;
}

// True only if the lookup succeeds and also yields an object; a group that cannot be loaded gives
// false.
bool TDb::db_has_objectje(const char *group, const char *name)
{
    TDbGroup *g = ReadAccess("db_has_objectje", group, nullptr, false, nullptr);
    TObj *o = nullptr;
    return g && g->GetObject(name, &o) == 0 && o;
}

// The group itself steps through its objects by the caller's mode. An unavailable group gives
// null, the same answer as the end of the list.
TObj *TDb::db_list_object(const char *group, int32_t *mode)
{
    TDbGroup *g = ReadAccess("db_list_object", group, nullptr, false, "%s : Group %s is not loaded ");
    return g ? g->ListObject(mode) : nullptr;
}

// Differs from db_list_object in calling NextObject; its access errors appear under that method's
// label too.
TObj *TDb::db_next_object(const char *group, int32_t *mode)
{
    TDbGroup *g = ReadAccess("db_list_object", group, nullptr, false, "%s : Group %s is not loaded ");
    return g ? g->NextObject(mode) : nullptr;
}

// Goes through EditAccess, so a group that is not loaded is supplied by NewGroup and not by
// LoadGroup.
int32_t TDb::db_add_object(const char *group, const char *name, TObj *object, bool replace)
{
    TDbGroup *g = EditAccess("db_add_object", group, "%s : Can not reload group %s for edit", true);
    if (!g)
        return -1;
    if (g->AddObject(name, object, replace) != 0) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Can not add object to group ", "db_add_object");
        return -1;
    }
    return 0;
}

// The owning variant of db_add_object. The parameter owns the object from the start, so it is
// destroyed when edit access fails and the caller must not use it after any result. Errors carry
// the label db_add_object.
int32_t TDb::db_adopt_object(const char *group, const char *name, std::unique_ptr<TObj> object, bool replace)
{
    TDbGroup *g = EditAccess("db_add_object", group, "%s : Can not reload group %s for edit", true);
    if (!g)
        return -1;
    if (g->AdoptObject(name, std::move(object), replace) != 0) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Can not add object to group ", "db_add_object");
        return -1;
    }
    return 0;
}

// The object found under the old name is replaced and may be given another name in the same step;
// the group decides whether that is allowed.
int32_t TDb::db_replace_object(const char *group, const char *name, TObj *object, const char *new_name)
{
    TDbGroup *g = EditAccess("db_replace_object", group, "%s : Can not reload group %s for edit", true);
    if (!g)
        return -1;
    if (g->ReplaceObject(name, object, new_name) != 0) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Can not replace object %s in group %s", "db_replace_object",
                     name ? name : "", group);
        return -1;
    }
    return 0;
}

// With report_insert off, failing to obtain the group for lack of a new entry returns -1 without a
// log line.
int32_t TDb::RemoveObject(const char *group, const char *name)
{
    TDbGroup *g = EditAccess("TDb::RemoveObject", group, "%s : Can not reload group %s", false);
    if (!g)
        return -1;
    if (g->RemoveObject(name) != 0) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Can not remove object from group ", "TDb::RemoveObject");
        return -1;
    }
    return 0;
}

// Renames inside one group, under edit access; the group judges the new name.
int32_t TDb::ChangeObjectName(const char *group, const char *name, const char *new_name)
{
    TDbGroup *g = EditAccess("TDb::ChangeObjectName", group, "%s : Can not reload group %s", false);
    if (!g)
        return -1;
    if (g->ChangeObjectName(name, new_name) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not change name of object %s group %s", "TDb::ChangeObjectName",
                     name ? name : "", group);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- books

int32_t TDb::db_get_book(const char *name, TDbBook **out)
{
    // Opens for reading and loads on first use; the output is null on failure, as in db_get_group.
    TDbBook *b = BookAccess("db_get_book", name, false);
    if (out)
        *out = b;
    return b ? 0 : -1;
}

// Tells whether a book is loaded, stored or the nonsaveable one, and returns its own spelling,
// which may differ in case from the name asked for. It moves the shared loaded and stored book
// cursors, so it must not be called inside a walk that uses them.
bool TDb::IsBook(const char *name, char *stored)
{
    if (stored)
        stored[0] = 0;
    if (!name)
        return false;
    for (loaded_book_cursor_ = 0; loaded_books_ && loaded_book_cursor_ < func_count(loaded_books_.get());
         ++loaded_book_cursor_) {
        const char *k = map_key_at(loaded_books_.get(), loaded_book_cursor_);
        if (reuse_strcmp_nocase(k, name) == 0) {
            if (stored)
                std::strcpy(stored, k);
            return true;
        }
    }
    int32_t mode = kDbIterFirst;
    for (const char *b = NextBookName(&mode); b; b = NextBookName(&mode))
        if (reuse_strcmp_nocase(b, name) == 0) {
            if (stored)
                std::strcpy(stored, b);
            return true;
        }
    // The nonsaveable book counts as existing even when neither list has it. Asking for it also
    // loads it, so this query can change the set of loaded books.
    if (is_nonsaveable(name)) {
        LoadBook(kNonsaveable, false);
        if (stored)
            std::strcpy(stored, kNonsaveable);
        return true;
    }
    return false;
}

// Asks the loader straight away, without first looking for a loaded book; only -1 counts as
// failure.
int32_t TDb::RegisterBook(const char *name)
{
    if (LoadBook(name, false) == -1) {
        reuse_errorf(kSource, __LINE__, "%s : Can not load book %s", "TDb::RegisterBook", name ? name : "");
        return -1;
    }
    return 0;
}

// Takes a book out of memory together with its colour group and leaves the stored files alone. The
// book must be loaded, otherwise -1.
int32_t TDb::CloseBook(const char *name)
{
    int32_t at = -1;
    for (loaded_book_cursor_ = 0; loaded_books_ && loaded_book_cursor_ < func_count(loaded_books_.get());
         ++loaded_book_cursor_)
        if (reuse_strcmp_nocase(map_key_at(loaded_books_.get(), loaded_book_cursor_), name) == 0) {
            at = loaded_book_cursor_;
            break;
        }
    if (at < 0) {
        reuse_errorf(kSource, __LINE__, " %s : book %s doesn't exist in the list of loaded books", "TDb::CloseBook",
                     name ? name : "");
        return -1;
    }
    TDbBook *b = static_cast<TDbBook *>(map_value_at(loaded_books_.get(), at));
    char group[kDbNameMax + 1] = {};
    // The group's name is copied because it comes from the book, which is deleted before the group
    // is closed.
    reuse_strncpy0(group, b->GetColourGroupName(), kDbNameMax);
    // As with groups, the index entry goes while the map's key is still readable, and the
    // remembered hit is cleared before the book is deleted.
    book_index_.Remove(map_key_at(loaded_books_.get(), at), b);
    last_book_ = nullptr;
    func_remove(loaded_books_.get(), at);
    delete b;
    db_close_group(group);
    return 0;
}

// Closes the book, drops it from the cached list and lets DestroyBook do the rest. The result of
// closing is ignored on purpose of the flow: a book that is not loaded must still be removable.
int32_t TDb::RemoveBook(const char *name)
{
    CloseBook(name);
    if (stored_books_.get()) {
        const int32_t at = list_index_of(stored_books_.get(), name);
        if (at < 0)
            reuse_errorf(kSource, __LINE__, "Error in %s : book %s is not in the list of books ", "TDb::RemoveBook",
                         name ? name : "");
        else
            list_delete(stored_books_.get(), at);
    }
    DestroyBook(name);
    return 0;
}

int32_t TDb::ReloadBook(const char *name)
{
    TDbBook *b = nullptr;
    // The test for failure comes first, so ReloadForEdit is reached only with a valid book.
    if (db_get_book(name, &b) != 0 || b->ReloadForEdit() != 0) {
        reuse_errorf(kSource, __LINE__, "Can not reload book %s", name ? name : "");
        return -1;
    }
    return 0;
}

// Writes a loaded book under its own name. The nonsaveable book reports success without being
// written.
int32_t TDb::FlushBook(const char *name, TProgress *progress)
{
    if (is_nonsaveable(name))
        return 0;
    TDbBook *b = FindLoadedBook(name);
    if (!b) {
        reuse_errorf(kSource, __LINE__, "%s : inkbook %s is not loaded", "FlushBook", name ? name : "");
        return -1;
    }
    if (b->FlushAs(b->GetName(), nullptr, progress) != 0)
        return -1;
    // Adds the book to the stored names after its first save. If the disk listing yields nothing,
    // an empty list is made so the name has somewhere to go, and the search before the insertion
    // keeps a second save from listing it twice.
    FillStoredBooks();
    if (!stored_books_)
        stored_books_.reset(list_new(10, kBookItem, name_after));
    if (list_index_of(stored_books_.get(), name) < 0)
        list_add_name(stored_books_.get(), name, kBookItem);
    return 0;
}

// Saves a copy under a name no book uses yet. The target is checked before the source is opened,
// so a refused name costs no load.
int32_t TDb::FlushBookAs(const char *book, const char *new_name, const char *display_name, TProgress *progress)
{
    if (is_nonsaveable(book))
        return 0;
    if (IsBook(new_name)) {
        reuse_errorf(kSource, __LINE__, "%s : Book %s exists already.", "FlushBookAs", new_name ? new_name : "");
        return -1;
    }
    if (!db_name_is_valid(new_name)) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", "FlushBookAs", new_name ? new_name : "");
        return -1;
    }
    TDbBook *b = BookAccess("FlushBookAs", book, true);
    if (!b)
        return -1;
    if (b->FlushAs(new_name, display_name, progress) != 0)
        return -1;
    // No search for duplicates is needed here: IsBook has just ruled the new name out among loaded
    // and stored books.
    if (known_books_.get())
        list_add_name(known_books_.get(), new_name, kBookItem);
    if (stored_books_.get())
        list_add_name(stored_books_.get(), new_name, kBookItem);
    return 0;
}

int32_t TDb::FlushBookAsWriteProtected(const char *book, const char *new_name, const char *display_name)
{
    TDbBook *b = FindLoadedBook(book);
    TDbGroup *g = b ? b->GetGroup() : nullptr;
    if (!g) {
        // A book not loaded yet is stored as it is and its copy protected afterwards.
        const int32_t r = FlushBookAs(book, new_name, display_name, nullptr);
        // Protection belongs to the group, so the new book's name is used here as a group name. It
        // is set only if the copy was written.
        return r != 0 ? r : db_set_writeprotected(new_name, true);
    }
    // The flag applies to this one save and is withdrawn whatever the result. Do not return
    // between the two calls, or later saves of the group would be stored protected as well.
    g->SetStoreWriteProtected(true);
    const int32_t r = FlushBookAs(book, new_name, display_name, nullptr);
    g->SetStoreWriteProtected(false);
    return r;
}

// Overwrites an existing book with another one and stores the result protected. A target that does
// not exist, or a nonsaveable book on either side, is left to FlushBookAsWriteProtected.
int32_t TDb::ReplaceBookWriteProtected(const char *book, const char *new_name, const char *display_name)
{
    char stored[kDbNameMax + 1] = {};
    if (!IsBook(new_name, stored) || is_nonsaveable(book) || is_nonsaveable(new_name))
        return FlushBookAsWriteProtected(book, new_name, display_name);
    // A book cannot replace itself: the target is closed further down, which would delete the very
    // book being written.
    if (reuse_strcmp_nocase(book, new_name) == 0 || !db_name_is_valid(stored)) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", "ReplaceBook", new_name ? new_name : "");
        return -1;
    }
    // The source is opened before the target is closed, so a source that cannot be loaded leaves
    // the target as it was.
    TDbBook *b = BookAccess("ReplaceBook", book, true);
    TDbGroup *g = b ? b->GetGroup() : nullptr;
    if (!g)
        return -1;
    // The stored book is closed, its files kept: they are overwritten below, each whole.
    if (FindLoadedBook(stored))
        CloseBook(stored);
    g->SetStoreWriteProtected(true);
    // Written directly through the book, since FlushBookAs refuses a name that exists. Using the
    // stored spelling makes the save hit the existing name and not another casing of it.
    const int32_t r = b->FlushAs(stored, display_name, nullptr);
    g->SetStoreWriteProtected(false);
    return r;
}

// Saves loaded groups first and then loaded books, each under its map key. Nonsaveable ones are
// passed over.
int32_t TDb::FlushAll()
{
    for (int32_t i = 0, n = loaded_groups_ ? func_count(loaded_groups_.get()) : 0; i < n; ++i) {
        const char *name = map_key_at(loaded_groups_.get(), i);
        if (!is_nonsaveable(name))
            static_cast<TDbGroup *>(map_value_at(loaded_groups_.get(), i))->FlushAs(name, nullptr);
    }
    for (int32_t i = 0, n = loaded_books_ ? func_count(loaded_books_.get()) : 0; i < n; ++i) {
        const char *name = map_key_at(loaded_books_.get(), i);
        if (!is_nonsaveable(name))
            static_cast<TDbBook *>(map_value_at(loaded_books_.get(), i))->FlushAs(name, nullptr, nullptr);
    }
    return 0;
}

// Loads the book if needed; one that cannot be opened counts as protected. The two queries below
// answer true in that case as well.
bool TDb::BookIsWriteProtected(const char *name)
{
    TDbBook *b = BookAccess("BookIsWriteProtected", name, false);
    return !b || b->IsWriteProtected();
}

bool TDb::BookIsQXWriteProtected(const char *name)
{
    TDbBook *b = BookAccess("BookIsQXWriteProtected", name, false);
    return !b || b->IsQXWriteProtected();
}

bool TDb::BookIsLocked(const char *name)
{
    TDbBook *b = BookAccess("TDb::BookIsLocked", name, false);
    return !b || b->IsLockedByOther();
}

// Asks only about books in memory and never loads one, which suits frequent polling.
// BookIsModified asks the same question but loads the book first.
bool TDb::BookIsDirty(const char *name)
{
    const TDbBook *b = name ? FindLoadedBook(name) : nullptr;
    return b && b->IsModified();
}

bool TDb::BookIsModified(const char *name)
{
    TDbBook *b = nullptr;
    return db_get_book(name, &b) == 0 && b && b->IsModified();
}

// Concerns the file on disk, not edits in memory; a book that is not loaded has nothing to compare
// and gives false.
bool TDb::BookChangedOnDisk(const char *name)
{
    TDbBook *b = name ? FindLoadedBook(name) : nullptr;
    return b && b->PositionFileChanged();
}

// Reports whether the file of at least one loaded book has changed on disk; unsaved edits play no
// part. The walk stops soon after the first hit.
bool TDb::AnyBookModified()
{
    bool changed = false;
    int32_t mode = kDbIterFirst;
    for (const char *n = NextLoadedBookName(&mode); n && !changed; n = NextLoadedBookName(&mode))
        changed = BookChangedOnDisk(n);
    // Done whatever the result, so the next listing reads the disk and sees books added or removed
    // there.
    ForgetStoredLists();
    return changed;
}

bool TDb::GetBookInfo(const char *name, TDbBookInfo *info)
{
    // IsBook comes first so that an unknown name is answered quietly, without a failed load being
    // logged. The info is not touched until all checks have passed, so false leaves it as it was.
    if (!name || !info || !IsBook(name))
        return false;
    TDbBook *b = nullptr;
    if (db_get_book(name, &b) != 0 || !b)
        return false;
    *info = TDbBookInfo{};
    reuse_strncpy0(info->id, b->GetName(), kDbNameMax);
    reuse_strncpy0(info->display_name, b->GetGUIName(), kDbNameMax);
    reuse_strncpy0(info->group, b->GetColourGroupName(), kDbNameMax);
    info->pages = b->GetNrOfPages();
    info->columns = b->GetNrOfColumns();
    info->rows = b->GetNrOfRows();
    info->objects = b->GetNrOfColours();
    info->layout_kind = b->GetLayoutKind();
    // The two protection flags are merged, because this summary only tells whether the book is
    // protected at all.
    info->write_protected = b->IsWriteProtected() || b->IsQXWriteProtected();
    info->dirty = b->IsModified();
    info->changed_on_disk = b->PositionFileChanged();
    return true;
}

// An unavailable book gives 0, which a caller cannot tell from an empty one; the column and row
// queries do the same.
int32_t TDb::GetNrOfPagesInBook(const char *name)
{
    TDbBook *b = nullptr;
    return db_get_book(name, &b) == 0 ? b->GetNrOfPages() : 0;
}

int32_t TDb::GetNrOfColumnsInBook(const char *name)
{
    TDbBook *b = nullptr;
    return db_get_book(name, &b) == 0 ? b->GetNrOfColumns() : 0;
}

int32_t TDb::GetNrOfRowsInBook(const char *name)
{
    TDbBook *b = nullptr;
    return db_get_book(name, &b) == 0 ? b->GetNrOfRows() : 0;
}

// A book that cannot be opened and a size the book refuses end in the same message and -1. The
// column and row setters follow this pattern.
int32_t TDb::SetNrOfPagesInBook(const char *name, int32_t n)
{
    TDbBook *b = BookAccess("SetNrOfPagesInBook", name, false);
    if (!b || b->SetNrOfPages(n) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not set number of pages in book %s", "SetNrOfPagesInBook",
                     name ? name : "");
        return -1;
    }
    return 0;
}

int32_t TDb::SetNrOfColumnsInBook(const char *name, int32_t n)
{
    TDbBook *b = BookAccess("SetNrOfColumnsInBook", name, false);
    if (!b || b->SetNrOfColumns(n) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not set number of columns in book %s", "SetNrOfColumnsInBook",
                     name ? name : "");
        return -1;
    }
    return 0;
}

int32_t TDb::SetNrOfRowsInBook(const char *name, int32_t n)
{
    TDbBook *b = BookAccess("SetNrOfRowsInBook", name, false);
    if (!b || b->SetNrOfRows(n) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not set number of rows in book %s", "SetNrOfRowsInBook",
                     name ? name : "");
        return -1;
    }
    return 0;
}

// Closes the gaps in a book by moving objects forward, keeping their order. Objects are read page
// by page, column by column, row by row, while a second position marks the next place to fill. In
// one column holding A, empty, B, C, A stays, B moves from row 2 to 1 and C from row 3 to 2.
// Returns 1 if the book is unavailable and -1 if a step fails, with earlier moves left in place.
int32_t TDb::CompactBook(const char *name)
{
    TDbBook *b = nullptr;
    if (db_get_book(name, &b) != 0)
        return 1;
    // The dimensions are read once and taken as fixed, since moving objects only fills places
    // inside them.
    const int32_t pages = b->GetNrOfPages(), columns = b->GetNrOfColumns(), rows = b->GetNrOfRows();
    int32_t wp = 0, wc = 0, wr = 0;
    bool gap = false;
    for (int32_t p = 0; p < pages; ++p)
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < rows; ++r) {
                TObj *o = nullptr;
                if (b->GetObject(p, c, r, &o) != 0)
                    return -1;
                // An empty place advances the reading position but not the filling one; from here
                // on the filling position lags behind.
                if (!o) {
                    gap = true;
                    continue;
                }
                // Until the first gap both positions are equal and nothing needs to move. The
                // filling position can never overtake the reading one, so no object is moved onto
                // one not yet read.
                if (gap && (p != wp || c != wc || r != wr) && b->MoveObject(p, c, r, wp, wc, wr) != 0)
                    return -1;
                // The filling position carries over like a counter. With 3 rows and 2 columns, the
                // place after row 2 of column 0 is row 0 of column 1, and after row 2 of column 1
                // it is the start of the next page.
                if (++wr == rows) {
                    wr = 0;
                    if (++wc == columns) {
                        wc = 0;
                        ++wp;
                    }
                }
            }
    return 0;
}

// ---------------------------------------------------------------- objects of books

int32_t TDb::GetObjectFromBook(const char *book, int32_t page, int32_t column, int32_t row, TObj **out)
{
    // Cleared first, so a failed call leaves null in place of an old pointer.
    if (out)
        *out = nullptr;
    TDbBook *b = BookAccess("GetObjectFromBook", book, false);
    if (!b || b->GetObject(page, column, row, out) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not find object at position %d %d %d in book %s", "GetObjectFromBook",
                     page, column, row, book ? book : "");
        return -1;
    }
    return 0;
}

// Finds the object by name in the book's colour group rather than by position. The result only
// tells whether the book could be opened; whether the object was found has to be read from the
// output pointer.
int32_t TDb::GetObjectFromBook(const char *book, const char *name, TObj **out)
{
    if (out)
        *out = nullptr;
    TDbBook *b = BookAccess("GetObjectFromBook", book, false);
    if (!b)
        return -1;
    db_get_objectje(b->GetColourGroupName(), name, out);
    return 0;
}

// Passes the object, its place and its name on to the book. A missing book and a refused placement
// give the same message and -1.
int32_t TDb::AddObjectToBook(const char *book, int32_t page, int32_t column, int32_t row, TObj *object,
                             const char *name, bool replace)
{
    TDbBook *b = BookAccess("AddObjectToBook", book, false);
    if (!b || b->AddObject(object, page, column, row, name, replace) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not find object at position %d %d %d in book %s", "AddObjectToBook",
                     page, column, row, book ? book : "");
        return -1;
    }
    return 0;
}

int32_t TDb::ReplaceObjectInBook(const char *book, const char *name, TObj *object, const char *new_name)
{
    TDbBook *b = BookAccess("ReplaceObjectInBook", book, false);
    if (!b || b->ReplaceObject(name, object, new_name) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not replace object %s in book %s", "ReplaceObjectInBook",
                     name ? name : "", book ? book : "");
        return -1;
    }
    return 0;
}

// Removes by name; the overload below removes whatever stands at a given place.
int32_t TDb::RemoveObjectFromBook(const char *book, const char *name)
{
    TDbBook *b = BookAccess("RemoveObjectFromBook", book, false);
    if (!b || b->RemoveObject(name) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not find object %s in book %s", "RemoveObjectFromBook",
                     name ? name : "", book ? book : "");
        return -1;
    }
    return 0;
}

int32_t TDb::RemoveObjectFromBook(const char *book, int32_t page, int32_t column, int32_t row)
{
    TDbBook *b = BookAccess("RemoveObjectFromBook", book, false);
    if (!b || b->RemoveObjectOnPosition(page, column, row) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not find object at position %d %d %d in book %s",
                     "RemoveObjectFromBook", page, column, row, book ? book : "");
        return -1;
    }
    return 0;
}

int32_t TDb::ChangeObjectNameInBook(const char *book, const char *name, const char *new_name)
{
    TDbBook *b = BookAccess("ChangeObjectNameInBook", book, false);
    if (!b || b->ChangeObjectName(name, new_name) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not change name of object %s book %s", "ChangeObjectNameInBook",
                     name ? name : "", book ? book : "");
        return -1;
    }
    return 0;
}

// The book's own result is passed through, and a refused move is not logged here, unlike in the
// other editing calls.
int32_t TDb::MoveObjectInBook(const char *book, int32_t page, int32_t column, int32_t row, int32_t to_page,
                              int32_t to_column, int32_t to_row)
{
    TDbBook *b = nullptr;
    if (db_get_book(book, &b) != 0)
        return -1;
    return b->MoveObject(page, column, row, to_page, to_column, to_row);
}

// If the book cannot be opened, the three outputs are not touched, so test the result before
// reading them.
int32_t TDb::GetPositionOfObjectInBook(const char *book, int32_t *page, int32_t *column, int32_t *row, const char *name)
{
    TDbBook *b = nullptr;
    if (db_get_book(book, &b) != 0)
        return -1;
    return b->GetPositionOfObject(page, column, row, name);
}

// The walk is the book's own and takes a page as well; null means either its end or a book that
// could not be opened.
TObj *TDb::ListObjectsInBookDB(const char *book, int32_t *mode, int32_t page)
{
    TDbBook *b = BookAccess("ListObjectsInBookDB", book, false);
    return b ? b->ListObject(mode, page) : nullptr;
}

TObj *TDb::db_list_object_full(const char *book, int32_t *mode)
{
    TDbBook *b = BookAccess("db_list_object_full", book, false, "%s : Book %s is not loaded ");
    return b ? b->ListObjectFull(mode) : nullptr;
}

// Edit access is requested here, and in the row and column versions, but takes effect only if this
// call is what loads the book.
int32_t TDb::ClearPageInBook(const char *book, int32_t page)
{
    TDbBook *b = BookAccess("ClearPageInBook", book, true);
    return b ? b->ClearPage(page) : -1;
}

int32_t TDb::ClearRowInBook(const char *book, int32_t row)
{
    TDbBook *b = BookAccess("ClearRowInBook", book, true);
    return b ? b->ClearRow(row) : -1;
}

int32_t TDb::ClearColumnInBook(const char *book, int32_t column)
{
    TDbBook *b = BookAccess("ClearColumnInBook", book, true);
    return b ? b->ClearColumn(column) : -1;
}

// Sets the position inside the book object, so it lasts only as long as the book stays loaded.
int32_t TDb::SetPositionAtPage(const char *book, int32_t page)
{
    TDbBook *b = BookAccess("SetPositionAtPage", book, false);
    return b ? b->SetPositionAtPage(page) : -1;
}

int32_t TDb::SetPositionAtPos(const char *book, int32_t page, int32_t column, int32_t row)
{
    TDbBook *b = BookAccess("SetPositionAtPos", book, false);
    return b ? b->SetPositionAtPos(page, column, row) : -1;
}

// ---------------------------------------------------------------- printing-technique database

int32_t TPitDb::pitdb_get_pit(const char *name, TObj **out)
{
    // Each pit lives in a group of its own name, hence the name twice: pit "X" is object "X" in
    // group "X".
    if (db_get_objectje(name, name, out) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not get pit ", "pitdb_get_pit");
        return -1;
    }
    return 0;
}

// Creates the group and then puts the pit into it as its object. Because the group must be new,
// adding the same name a second time fails even with replace set.
int32_t TPitDb::pitdb_add_pit(TObj *pit, const char *name, bool replace)
{
    if (db_create_group(name) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add group %s to db ", "pitdb_add_pit", name ? name : "");
        return -1;
    }
    // The new group is already loaded and locked, so this call finds it in the map and works on it
    // directly.
    if (db_add_object(name, name, pit, replace) != 0) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Can not add ink to group %s ", "pitdb_add_pit", name);
        return -1;
    }
    return 0;
}

// Plain function form of the method; a null database gives -1.
int32_t pitdb_add_pit(TPitDb *db, TObj *pit, const char *name, bool replace)
{
    return db ? db->pitdb_add_pit(pit, name, replace) : -1;
}

// ---------------------------------------------------------------- matching inks

int32_t TDb::MatchInksInOrder(const char *const *inks, const char *const *books, int32_t count, int32_t black,
                              const char *const *out_inks, const char *const *out_books, int32_t out_count,
                              int32_t out_black)
{
    // The matcher takes books before inks, the reverse of this method's own parameters, on both
    // the input and the output side. All these arrays have the same types, so the compiler would
    // not notice a swap.
    return TProc::InksMatchOrdered(nullptr, books, inks, count, black, out_books, out_inks, out_count, out_black);
}

// Same arguments and same reversal as MatchInksInOrder, but handed to the matcher that disregards
// the order of the inks.
int32_t TDb::MatchInkSet(const char *const *inks, const char *const *books, int32_t count, int32_t black,
                         const char *const *out_inks, const char *const *out_books, int32_t out_count,
                         int32_t out_black)
{
    return TProc::InksMatchUnordered(nullptr, books, inks, count, black, out_books, out_inks, out_count, out_black);
}
