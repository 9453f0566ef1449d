// Colour books: the position list, the handles of the loaded pages, the position file, and
// placement, removal and layout operations.
#include "db_book.h"

#include "db.h"
#include "res_text.h"

#include "tcachefile.h"
#include "tlibrary.h"

#include <platform/os/atomic_file.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>
#include <reuse/reuse_utf8.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Keeps a colour book as entries that tie an ink name to a page, column and row, next to a
// separate array of handles to the ink objects. The entries form one list in position order, with
// a per-page index of first entries and a name index as shortcuts, and linking and unlinking keep
// all three in step. Handles are filled from the database when first needed and dropped whenever
// the grid is renumbered. Edits first call ReloadForEdit, then ask the colour database, and change
// the layout only once it has agreed. The layout is read from and written to a text position file,
// while the group stores the inks themselves.
const char kSource[] = "QXCMS/CMS/Private/Source/db_book";
// One limit shared by every book in the process. ReadPosFile refuses a larger file and FlushAs
// refuses to write one, so both directions keep to the same size.
size_t g_max_pos_file_size = kBookMaxPosFileSize;

// Orders positions by page, then column, then row, the same order in which Index numbers them:
// (0,1,4) comes before (0,2,0). The entry list, the name index and the searches for a free
// position all depend on this one order.
bool position_less(int32_t p1, int32_t c1, int32_t r1, int32_t p2, int32_t c2, int32_t r2)
{
    if (p1 != p2)
        return p1 < p2;
    if (c1 != c2)
        return c1 < c2;
    return r1 < r2;
}

// Decimal integer of a whole value text (blanks around allowed); false when it is not one.
bool parse_int(const char *text, int32_t *out)
{
    // Leaves *out untouched on every failure, so a caller's default survives. " 12 " gives 12,
    // while "12a", "" and "3000000000" are refused.
    if (!text)
        return false;
    // strtol reports overflow only through errno and does not clear it on success, so an old value
    // would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // end == text means no digit was read. The explicit 32-bit bounds are needed where long is
    // wider than int32_t, because strtol accepts such values without an error.
    if (end == text || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end)
        return false;
    *out = int32_t(v);
    return true;
}

// A value may not hold a line break: it would end its line of the file.
bool one_line(const char *text)
{
    // A null text counts as one line, since the loop then does not run.
    for (const char *c = text; c && *c; ++c)
        if (*c == '\n' || *c == '\r')
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- construction

TDbBook::TDbBook(TLibrary *library, const char *name, TDb *db) : TCMSObj(library), db_(db) { SetName(name); }

// Creates a new, empty book of the given size. Counts below 1 become 1, and a layout kind other
// than kBookLayoutSc becomes kBookLayoutCb.
TDbBook::TDbBook(TLibrary *library, TDb *db, const char *name, const char *group_name, int32_t pages, int32_t columns,
                 int32_t rows, int32_t layout_kind)
    : TCMSObj(library), db_(db), layout_kind_(layout_kind == kBookLayoutSc ? kBookLayoutSc : kBookLayoutCb)
{
    SetName(name);
    SetColourGroupName(group_name);
    pages_ = pages < 1 ? 1 : pages;
    columns_ = columns < 1 ? 1 : columns;
    rows_ = rows < 1 ? 1 : rows;
    // An oversized grid does not stop construction: the book falls back to a single position with
    // error_ set, so the caller has to look at error_ to learn of it. The product is formed in 64
    // bits, and only a total within the limit reaches the 32-bit positions_ below.
    if (int64_t(pages_) * columns_ * rows_ > kBookMaxPositions || pages_ > kBookMaxPages) {
        reuse_error("Unable to malloc .", kSource, __LINE__);
        error_ = 1;
        pages_ = columns_ = rows_ = 1;
    }
    positions_ = pages_ * columns_ * rows_;
    page_index_.assign(size_t(pages_), nullptr);
    // A new book has no position file yet. Marking it modified keeps FlushAs from taking its early
    // exit for unchanged books.
    modified_ = 1;
}

// Handles are deleted here without being offered back to the group. UnloadAll is the path that
// offers them first.
TDbBook::~TDbBook()
{
    DeleteHandles();
    FreeLayout();
}

void TDbBook::SetName(const char *name)
{
    // A null or empty name is ignored and the book keeps the one it has. SetColourGroupName
    // differs: it ignores only null, so an empty text clears the group name.
    if (name && *name)
        reuse_strncpy0(name_, name, sizeof name_ - 1);
}

void TDbBook::SetColourGroupName(const char *name)
{
    if (name)
        reuse_strncpy0(group_name_, name, kDbNameMax);
}

void TDbBook::GetGUIName(char *out, int32_t size) const
{
    if (out && size > 0)
        reuse_strncpy0(out, gui_name_, size_t(size - 1));
}

// Without a group, this and the next two queries answer false.
bool TDbBook::IsWriteProtected() const { return group_ && group_->IsWriteProtected(); }
bool TDbBook::IsQXWriteProtected() const { return group_ && group_->IsQXWriteProtected(); }
bool TDbBook::IsLockedByOther() const { return group_ && group_->IsLockedByOther(); }

// ---------------------------------------------------------------- positions and handles

int32_t TDbBook::Index(int32_t page, int32_t column, int32_t row) const
{
    // Slot of a position in handles_, counted from the first loaded page, with the row running
    // fastest. With 4 columns, 5 rows and first_loaded_page_ 1, position (2,3,2) gives 1*20 + 3*5
    // + 2 = 37. It checks nothing, so callers test IsLoaded and Inside first, or check the result
    // against the array.
    return (page - first_loaded_page_) * columns_ * rows_ + column * rows_ + row;
}

bool TDbBook::Inside(int32_t page, int32_t column, int32_t row) const
{
    // Tests against the book's size only. Whether the page has handles is a separate question,
    // answered by IsLoaded.
    return page >= 0 && page < pages_ && column >= 0 && column < columns_ && row >= 0 && row < rows_;
}

bool TDbBook::IsLoaded(int32_t page) const
{
    return loaded_pages_ > 0 && page >= first_loaded_page_ && page < first_loaded_page_ + loaded_pages_;
}

// Drops the handles but keeps the entries. Clearing handles_made_ makes the next EnsureLoaded
// build the array again from the list, which is what the resizing methods rely on.
void TDbBook::DeleteHandles()
{
    for (Handle &h : handles_)
        h.reset();
    handles_.clear();
    handles_made_ = false;
    loaded_pages_ = 0;
}

// Empties the list and everything derived from it: cursor, page index, name index, count and free
// hint. The grid size stays, but page_index_ is left with no slots, so code that goes on using the
// book assigns it anew for pages_ pages before linking entries.
void TDbBook::FreeLayout()
{
    // One entry at a time: the chain is never torn down recursively.
    while (head_) {
        std::unique_ptr<Entry> e = std::move(head_);
        // The rest of the chain is moved to head_ before e goes out of scope, so each entry is
        // destroyed with an empty owned_next. Otherwise a long book would recurse once per entry.
        head_ = std::move(e->owned_next);
    }
    list_cursor_ = nullptr;
    page_index_.clear();
    free_hint_ = 0;
    colours_ = 0;
    entry_index_.Clear();
    duplicate_names_ = 0;
}

void TDbBook::UnloadAll()
{
    for (Handle &h : handles_)
        if (h) {
            // The group decides what happens to a handle it is given back; handles that it
            // does not keep are deleted here so that none is lost.
            if (group_ && group_->ReleaseObject(h.get()) != 0)
                (void)h.release(); // the group kept it
            h.reset();
        }
    handles_.clear();
    handles_made_ = false;
    loaded_pages_ = 0;
    FreeLayout();
}

// Refreshes the handle of one position after its entry was added, moved or renamed. The old handle
// goes first, so a name the group cannot deliver leaves the slot empty. Pages without handles are
// skipped, as cb_load_page fills them later from the list.
void TDbBook::StoreHandle(int32_t page, int32_t column, int32_t row, const char *name)
{
    if (!IsLoaded(page) || !group_)
        return;
    const int32_t i = Index(page, column, row);
    if (i < 0 || size_t(i) >= handles_.size())
        return;
    handles_[size_t(i)].reset();
    TObj *o = nullptr;
    if (name && group_->GetObject(name, &o) == 0 && o)
        handles_[size_t(i)] = MakeHandle(group_->NewReference(o));
}

// Builds the handle array from the entry list, from first_page to the end of the book. An
// out-of-range page is moved to the nearest valid one. Entries whose object the database does not
// deliver keep an empty slot, and the result is still 0.
int32_t TDbBook::cb_load_page(int32_t first_page)
{
    if (first_page < 0)
        first_page = 0;
    if (first_page > pages_ - 1)
        first_page = pages_ - 1;
    for (Handle &h : handles_)
        h.reset();
    handles_.clear();
    // Sized for the whole book even when loading starts at a later page. Index counts from
    // first_loaded_page_, so the slots in use are then the leading ones.
    handles_.resize(size_t(positions_));
    handles_made_ = true;
    first_loaded_page_ = first_page;
    loaded_pages_ = pages_ - first_page;
    for (Entry *e = head_.get(); e; e = e->next) {
        // The list may hold entries outside the requested pages. Index would give a negative or
        // too large slot for them.
        if (e->page < first_page || !Inside(e->page, e->column, e->row))
            continue;
        TObj *o = nullptr;
        if (!db_ || db_->db_get_objectje(group_name_, e->name, &o) != 0 || !o)
            continue;
        const int32_t i = Index(e->page, e->column, e->row);
        handles_[size_t(i)].reset();
        if (group_)
            handles_[size_t(i)] = MakeHandle(group_->NewReference(o));
    }
    return 0;
}

// Loads the whole book on first use and costs two tests afterwards. The label names the calling
// method in the error text.
bool TDbBook::EnsureLoaded(const char *label)
{
    if (handles_made_ && loaded_pages_ > 0)
        return true;
    if (cb_load_page(0) != 0) {
        reuse_errorf(kSource, __LINE__, "No objects found.  (%s: cb_load_page failed)", label);
        return false;
    }
    return true;
}

TDbBook::Entry *TDbBook::FindEntry(const char *name) const
{
    return name ? static_cast<Entry *>(entry_index_.Find(name)) : nullptr;
}

// Returns the first entry at the position, in list order, or nullptr. The walk starts at the
// page's first entry and ends where the page ends, so its cost depends on how full that page is,
// not on the size of the book.
TDbBook::Entry *TDbBook::FindEntryAt(int32_t page, int32_t column, int32_t row) const
{
    if (page < 0 || size_t(page) >= page_index_.size())
        return nullptr;
    for (Entry *e = page_index_[size_t(page)]; e && e->page == page; e = e->next)
        if (e->column == column && e->row == row)
            return e;
    return nullptr;
}

// Takes ownership of the entry and puts it at its place in position order, then updates the page
// and name indexes. The caller counts it in colours_. An entry at an already used position goes
// behind the one there, because the walk passes equal positions. Pass absent as true only when the
// name index surely has no entry of this name, since the lookup is then skipped.
TDbBook::Entry *TDbBook::LinkEntry(std::unique_ptr<Entry> owned, bool absent)
{
    Entry *e = owned.get();
    // Start from the first entry of this page or of the nearest earlier page with entries;
    // everything before it lies on earlier pages.
    Entry *start = nullptr;
    for (int32_t p = e->page; p >= 0 && !start; --p)
        if (size_t(p) < page_index_.size())
            start = page_index_[size_t(p)];
    // With no entry on this or an earlier page, after stays null and the new entry becomes the
    // head, as whatever is in the list lies on later pages.
    Entry *after = start ? start->prev : nullptr;
    for (Entry *c = start; c && !position_less(e->page, e->column, e->row, c->page, c->column, c->row); c = c->next)
        after = c;
    // The slot is the owning pointer that will hold the new entry: the predecessor's owned_next,
    // or head_. Its old content must move into e->owned_next before the slot takes e, or the rest
    // of the chain would be destroyed by the assignment.
    std::unique_ptr<Entry> &slot = after ? after->owned_next : head_;
    e->prev = after;
    e->owned_next = std::move(slot);
    e->next = e->owned_next.get();
    if (e->next)
        e->next->prev = e;
    slot = std::move(owned);
    if (after)
        after->next = e;
    // The page index points at the first entry of each page, so it changes only when the page was
    // empty or the new entry lies before the present first one.
    if (size_t(e->page) < page_index_.size()) {
        Entry *&first = page_index_[size_t(e->page)];
        if (!first || position_less(e->page, e->column, e->row, first->page, first->column, first->row))
            first = e;
    }
    IndexEntry(e, absent);
    return e;
}

// Keeps the name index on the earliest position of a name. If "Red" stands at (0,0,3) and another
// "Red" arrives at (0,0,1), the index switches to the second; one arriving at (1,0,0) is only
// counted.
void TDbBook::IndexEntry(Entry *e, bool absent)
{
    Entry *known = absent ? nullptr : static_cast<Entry *>(entry_index_.Find(e->name));
    if (!known) {
        entry_index_.InsertAbsent(e->name, e);
        return;
    }
    // The count goes up here and returns to 0 only in FreeLayout; unlinking does not lower it.
    // Read it as "names were shared at some time since the layout was last emptied".
    ++duplicate_names_;
    if (position_less(e->page, e->column, e->row, known->page, known->column, known->row)) {
        entry_index_.Remove(known->name, known);
        entry_index_.Insert(e->name, e);
    }
}

// Takes an entry out of the list and both indexes and hands its ownership to the caller; ignoring
// the result destroys it. The handle slot and colours_ are left to RemovePositionAt.
std::unique_ptr<TDbBook::Entry> TDbBook::UnlinkEntry(Entry *e)
{
    if (entry_index_.Find(e->name) == e) {
        entry_index_.Remove(e->name, e);
        // Another entry of the same name (only from a hand-made file) takes its place.
        for (Entry *o = duplicate_names_ > 0 ? head_.get() : nullptr; o; o = o->next)
            if (o != e && TDbNameIndex::Equal(o->name, e->name)) {
                entry_index_.Insert(o->name, o);
                break;
            }
    }
    // If the page's first entry goes, the next one takes its place only when it lies on the same
    // page. Otherwise the page is marked empty.
    if (size_t(e->page) < page_index_.size() && page_index_[size_t(e->page)] == e)
        page_index_[size_t(e->page)] = e->next && e->next->page == e->page ? e->next : nullptr;
    // The freed position may lie before the hint. Lowering it keeps the rule that every position
    // before free_hint_ is taken, which FindFirstFreePosition needs to skip them. Linking needs no
    // such step, since filling a position cannot break the rule.
    if (Inside(e->page, e->column, e->row))
        free_hint_ = std::min(free_hint_, (int64_t(e->page) * columns_ + e->column) * rows_ + e->row);
    // A listing that stands on this entry would otherwise keep a pointer to freed memory. With the
    // cursor null, the next kDbIterNext call ends the listing.
    if (list_cursor_ == e)
        list_cursor_ = nullptr;
    std::unique_ptr<Entry> &slot = e->prev ? e->prev->owned_next : head_;
    // Ownership of e is taken before the slot is overwritten with the rest of the chain. The other
    // order would delete e while its links are still being read.
    std::unique_ptr<Entry> owned = std::move(slot);
    slot = std::move(e->owned_next);
    if (e->prev)
        e->prev->next = slot.get();
    if (slot)
        slot->prev = e->prev;
    e->prev = e->next = nullptr;
    return owned;
}

// Removes the position from the layout only; the ink stays in the group. The name is copied to
// out_name before the entry is freed, and an empty position gives -1 with an empty name. out_name
// may be null, otherwise it needs room for a whole stored name.
int32_t TDbBook::RemovePositionAt(int32_t page, int32_t column, int32_t row, char *out_name)
{
    Entry *e = FindEntryAt(page, column, row);
    if (!e) {
        if (out_name)
            out_name[0] = 0;
        return -1;
    }
    if (out_name)
        std::strcpy(out_name, e->name);
    UnlinkEntry(e); // frees the entry
    if (IsLoaded(page) && group_) {
        const int32_t i = Index(page, column, row);
        if (i >= 0 && size_t(i) < handles_.size())
            handles_[size_t(i)].reset();
    }
    --colours_;
    modified_ = 1;
    return 0;
}

// ---------------------------------------------------------------- position file

int32_t TDbBook::PositionFileName(char *out, int32_t size, const char *book, int32_t kind) const
{
    // Builds the file name from the layout prefix, the escaped book name and "_pos", so a book
    // "Blue" of the kBookLayoutSc kind gives "sc_Blue_pos". A name that does not fit with its
    // terminator gives -1 and leaves out unwritten.
    const std::string n =
        std::string(kind == kBookLayoutSc ? "sc_" : "cb_") + percent_escape(book, kEscapeStandard) + "_pos";
    if (n.size() + 1 > size_t(size))
        return -1;
    std::memcpy(out, n.c_str(), n.size() + 1);
    return 0;
}

// Returns the layout kind whose file was found, or 0 when there is none. The kBookLayoutCb name is
// tried first and wins if both files exist. The overload below reports differently: 0 for success
// and -1 for failure.
int32_t TDbBook::FindPosFile(char *path, int32_t size)
{
    char file[1024];
    for (int32_t k : {kBookLayoutCb, kBookLayoutSc})
        if (PositionFileName(file, sizeof file, name_, k) == 0 && SearchFile(path, size, file, "res") == 0)
            return k;
    return 0;
}

int32_t TDbBook::FindPosFile(std::string *path)
{
    char found[1024];
    if (!path || !FindPosFile(found, sizeof found))
        return -1;
    *path = found;
    return 0;
}

// The header of a position file: the group, the layout, the declared ink count and the title.
struct TDbBook::PosHeader {
    char group[kDbNameMax + 1] = {};
    // The defaults describe a book of a single position. ReadPosFile also turns counts of zero or
    // less into 1.
    int32_t counts[3] = {1, 1, 1}, declared = 0;
    std::string gui;
};

// Reads the whole file into text and parses its header, without changing the book. Returns the
// layout kind, or 0 after any failure. On success *body is the offset just behind the header
// items, where LoadPosFile goes on reading the positions.
int32_t TDbBook::ReadPosFile(std::string *text, struct stat *st, PosHeader *header, size_t *body)
{
    char path[1024];
    const int32_t kind = FindPosFile(path, sizeof path);
    if (!kind)
        return 0;
    std::FILE *f = utf8_fopen(path, "rb");
    if (!f) {
        reuse_errorf(kSource, __LINE__, "Unable to open file %s", path);
        return 0;
    }
    // The size is taken from the open file, not from the path, so size and stamp belong to the
    // very file being read. It is checked before the buffer is sized from it.
    if (::fstat(fileno(f), st) != 0 || st->st_size < 0 || size_t(st->st_size) > g_max_pos_file_size) {
        std::fclose(f);
        reuse_errorf(kSource, __LINE__, "File %s could not be read", path);
        return 0;
    }
    text->resize(size_t(st->st_size));
    const size_t got = text->empty() ? 0 : std::fread(text->data(), 1, text->size(), f);
    // A file that became shorter since fstat gives fewer bytes without a read error, so the byte
    // count is compared too.
    const bool failed = std::ferror(f) != 0 || got != text->size();
    std::fclose(f);
    if (failed) {
        reuse_errorf(kSource, __LINE__, "File %s could not be read", path);
        return 0;
    }

    colourdb::ResTextReader r{text->data(), text->data() + text->size()};
    std::string topic, v;
    // One leading "_internal_" topic is skipped. The next topic has to be "General", in any letter
    // case.
    if (!r.next_topic(topic) || (reuse_strcmp_nocase(topic.c_str(), "_internal_") == 0 && !r.next_topic(topic)) ||
        reuse_strcmp_nocase(topic.c_str(), "General") != 0) {
        reuse_errorf(kSource, __LINE__, "Unable to get field %s in group %s", "colourgroup", name_);
        return 0;
    }
    const char *fields[] = {"nr_of_pages", "nr_of_columns", "nr_of_rows"};
    // The length is checked before unescaping, because header->group holds only kDbNameMax
    // characters and a terminator.
    if (!r.item("colourgroup", v) || v.size() > size_t(kDbNameMax)) {
        reuse_errorf(kSource, __LINE__, "Unable to get field %s in group %s", "colourgroup", name_);
        return 0;
    }
    percent_unescape_name(v.c_str(), header->group);
    for (int i = 0; i < 3; ++i) {
        if (!r.item(fields[i], v) || !parse_int(v.c_str(), &header->counts[i])) {
            reuse_errorf(kSource, __LINE__, "Unable to get field %s in group %s", fields[i], name_);
            return 0;
        }
        if (header->counts[i] <= 0)
            header->counts[i] = 1;
    }
    if (!r.item("nr_of_colours", v) || !parse_int(v.c_str(), &header->declared)) {
        reuse_errorf(kSource, __LINE__, "Unable to get field %s in group %s", "nr_of_colours", name_);
        return 0;
    }
    // The title is the one optional item; without it the book gets an empty title.
    if (r.item("gui_name", v))
        header->gui = v;
    const int32_t *counts = header->counts;
    // The counts are checked here, before LoadPosFile sizes the page index from them and
    // multiplies them into the 32-bit positions_.
    if (counts[0] > kBookMaxPages || int64_t(counts[0]) * counts[1] * counts[2] > kBookMaxPositions) {
        reuse_errorf(kSource, __LINE__, "Unable to get field %s in group %s", "nr_of_pages", name_);
        return 0;
    }
    *body = size_t(r.p - text->data());
    return kind;
}

// Identifies one version of a file by device, inode, size and both times. The times are folded
// into nanoseconds, so 5 s and 250 ns become 5000000250. A file replaced by a rename normally
// differs in its inode even if size and modification time agree.
TDbBook::FileStamp TDbBook::StampOf(const struct stat &st)
{
    return FileStamp{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                     int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Gives the title and file version without loading the positions or touching the book. Both
// outputs are written only on success.
int32_t TDbBook::ReadPosFileTitle(std::string *title, FileStamp *stamp)
{
    std::string text;
    struct stat st {};
    PosHeader header;
    size_t body = 0;
    if (!title || !stamp || !ReadPosFile(&text, &st, &header, &body))
        return -1;
    *title = header.gui;
    *stamp = StampOf(st);
    return 0;
}

// Replaces the whole layout with the one in the position file. The first half only parses into
// local entries and may return -1 at any step; after the loop, the book is changed without a
// further failure return. Handles are not made here, so they come from a later cb_load_page or
// EnsureLoaded.
int32_t TDbBook::LoadPosFile()
{
    std::string text;
    struct stat st {};
    PosHeader header;
    size_t body = 0;
    // Everything is read into locals first: a damaged file leaves the book as it was.
    const int32_t kind = ReadPosFile(&text, &st, &header, &body);
    if (!kind)
        return -1;
    colourdb::ResTextReader r{text.data() + body, text.data() + text.size()};
    std::string topic, v;
    const int32_t *counts = header.counts;
    std::vector<std::unique_ptr<Entry>> entries;
    while (r.next_topic(topic)) {
        int32_t pos[3] = {0, 0, 0};
        char parts[3][32] = {};
        // The topic length is limited before unescaping so that the text fits the buffer below.
        // The width 31 in the sscanf format matches the 32-byte parts.
        if (!r.item("position", v) || topic.size() > size_t(3 * kDbNameMax) ||
            std::sscanf(v.c_str(), "%31s %31s %31s", parts[0], parts[1], parts[2]) != 3 ||
            !parse_int(parts[0], &pos[0]) || !parse_int(parts[1], &pos[1]) || !parse_int(parts[2], &pos[2]) ||
            pos[0] < 0 || pos[0] >= counts[0] || pos[1] < 0 || pos[1] >= counts[1] || pos[2] < 0 ||
            pos[2] >= counts[2]) {
            // A position that cannot be read or lies outside the book damages the file.
            reuse_errorf(kSource, __LINE__, "Unable to get field %s in group %s", "position", name_);
            return -1;
        }
        // A topic is a name of at most kDbNameMax characters once unescaped; escaping may have
        // made it up to three times as long.
        char unescaped[3 * (kDbNameMax + 1) + 1];
        percent_unescape_name(topic.c_str(), unescaped);
        if (std::strlen(unescaped) > size_t(kDbNameMax)) {
            reuse_errorf(kSource, __LINE__, "Unable to get field %s in group %s", "position", name_);
            return -1;
        }
        std::unique_ptr<Entry> e(new (std::nothrow) Entry);
        if (!e) {
            reuse_errorf(kSource, __LINE__, "Error in %s : malloc failed.\n", "LoadPosFile");
            return -1;
        }
        std::memset(e->name, 0, sizeof e->name);
        std::memcpy(e->name, unescaped, std::strlen(unescaped));
        e->page = pos[0];
        e->column = pos[1];
        e->row = pos[2];
        entries.push_back(std::move(e));
    }

    // Handles are laid out by the old columns_ and rows_, so they go before the new counts are
    // set.
    DeleteHandles();
    FreeLayout();
    pos_file_stamp_ = StampOf(st);
    layout_kind_ = kind;
    reuse_strncpy0(group_name_, header.group, kDbNameMax);
    reuse_strncpy0(gui_name_, header.gui.c_str(), kDbNameMax);
    pages_ = counts[0];
    columns_ = counts[1];
    rows_ = counts[2];
    positions_ = pages_ * columns_ * rows_;
    // FreeLayout emptied the page index. It needs its slots back before LinkEntry can record the
    // first entry of each page.
    page_index_.assign(size_t(pages_), nullptr);
    // Entries are linked in position order whatever order the file gives them in.
    for (std::unique_ptr<Entry> &e : entries) {
        LinkEntry(std::move(e));
        ++colours_;
    }
    // The vector still has its size after the loop, since only the pointers in it were moved out.
    // The test therefore asks whether the file listed any positions.
    if (!entries.empty()) {
        if (!stamp_)
            stamp_ = std::make_unique<TTimeStamp>();
        stamp_->SetTime(st.st_mtime);
        stamp_->SetHasFile(true);
    }
    return 0;
}

size_t DbBookMaxPosFileSize() { return g_max_pos_file_size; }

// Passing 0 restores the default limit.
void DbBookSetMaxPosFileSize(size_t bytes) { g_max_pos_file_size = bytes ? bytes : kBookMaxPosFileSize; }

// Writes the book under the given name, which may be its own: the position file through a
// temporary one, the inks through the group. The text is complete in memory before any file is
// opened. modified_ is cleared only at the very end, so a changed book whose write failed still
// counts as changed.
int32_t TDbBook::FlushAs(const char *name, const char *gui_name, TProgress *progress)
{
    // An unchanged book written under its own name has nothing to store, but the lock taken for
    // editing still has to be given up.
    if (!modified_ && name && reuse_strcmp_nocase(name, name_) == 0) {
        if (group_)
            group_->ReleaseLock();
        return 0;
    }
    if (!db_name_is_valid(name)) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Resource file %s could not be created\n", "FlushAs",
                     name ? name : "");
        return -1;
    }
    // The name comparison limits the refusal to writing over the book itself; under another name a
    // protected book passes this check.
    if (group_ && (group_->IsWriteProtected() || group_->IsQXWriteProtected()) &&
        reuse_strcmp_nocase(name, name_) == 0) {
        // A protected book is never rewritten in place.
        reuse_errorf(kSource, __LINE__, "%s : Can not add object to group %s  that is write protected", "FlushAs",
                     group_name_);
        return -1;
    }
    // Without a title given the book keeps its own (an ordinary write must not lose it); an
    // empty one clears it.
    char kept_title[kDbNameMax + 1];
    // Copied with the same length limit that gui_name_ has, so the title written to the file and
    // the one kept afterwards agree.
    reuse_strncpy0(kept_title, gui_name ? gui_name : gui_name_, kDbNameMax);
    const char *title = kept_title;
    char file[1024], path[1024];
    if (PositionFileName(file, sizeof file, name, layout_kind_) != 0 || !group_ ||
        group_->GetPath(path, sizeof path, file, "res", "w") != 0 || !path[0])
        return -1;
    if (library_)
        library_->EnsureFolder("idb");

    // The file is composed in memory, item by item in the order it is read back. An item the
    // reader could not take back (a value over its length or holding a line break, a topic
    // holding a control character), or memory running out, stops the write with the text of
    // the item that failed; nothing is written then and the book keeps its title.
    enum Stage { kGeneral, kGroup, kPages, kColumns, kRows, kTopic, kPosition, kColours, kTitle };
    Stage stage = kGeneral;
    std::string topic_text;
    // Reports the step that stage names and returns -1, so a failing step can end with a single
    // return. For the topic and position stages, topic_text must already hold the name concerned.
    const auto report = [&] {
        switch (stage) {
        case kGeneral:
            reuse_errorf(kSource, __LINE__, "Unable to add topic 'General' to file %s", path);
            break;
        case kGroup:
            reuse_errorf(kSource, __LINE__, "Unable to add 'colourgroup' for topic General.File %s", path);
            break;
        case kPages:
            reuse_errorf(kSource, __LINE__, "Unable to add 'nr_of_pages' for topic General.File %s", name_);
            break;
        case kColumns:
            reuse_errorf(kSource, __LINE__, "Unable to add 'nr_of_columns'. Topic General. File %s", name_);
            break;
        case kRows:
            reuse_errorf(kSource, __LINE__, "Unable to add 'nr_of_rows'. Topic General. File %s", name_);
            break;
        case kTopic:
            reuse_errorf(kSource, __LINE__, "Unable to add topic %s to file %s", topic_text.c_str(), path);
            break;
        case kPosition:
            reuse_errorf(kSource, __LINE__, "Unable to add position for object %s", topic_text.c_str());
            break;
        case kColours:
            reuse_errorf(kSource, __LINE__, "Unable to add 'nr_of_colours'. Topic General. File %s", name_);
            break;
        case kTitle:
            reuse_errorf(kSource, __LINE__, "Unable to add 'gui_name' for topic General.File %s", path);
            break;
        }
        return -1;
    };
    // The longest value the reader takes.
    const size_t max_value = colourdb::ResTextReader{nullptr, nullptr}.max_value;
    std::string out;
    try {
        out = "[General]\n";
        stage = kGroup;
        const std::string escaped = percent_escape(name, kEscapeStandard);
        if (escaped.size() > max_value)
            return report();
        out += "colourgroup=" + escaped + "\n";
        stage = kPages;
        out += "nr_of_pages=" + std::to_string(pages_) + "\n";
        stage = kColumns;
        out += "nr_of_columns=" + std::to_string(columns_) + "\n";
        stage = kRows;
        out += "nr_of_rows=" + std::to_string(rows_) + "\n";
        stage = kTopic;
        // A name placed twice (only from a hand-made file) keeps its last position; names are
        // the same when they differ only in letter case (a to z), as everywhere in the colour
        // database. One walk of the entries gathers each escaped name (into one text) and its
        // position; a table by the folded name then marks the last entry of each name, so that
        // each name is written once.
        struct Placed {
            // An offset into topics rather than a pointer, because topics may move in memory as it
            // grows.
            size_t at, length;
            int32_t page, column, row;
        };
        std::vector<Placed> placed;
        std::string topics;
        // Room for the entries the book counts, each name of some tens of bytes: the lists and
        // texts of a large book are not grown step by step.
        placed.reserve(size_t(std::max(colours_, 0)));
        topics.reserve(placed.capacity() * 24);
        for (Entry *e = head_.get(); e; e = e->next) {
            char escaped_name[3 * (kDbNameMax + 1) + 1];
            percent_escape_name(e->name, escaped_name, kEscapeUnderscore);
            const size_t length = std::strlen(escaped_name);
            for (size_t k = 0; k < length; ++k)
                if (uint8_t(escaped_name[k]) < 0x20 || escaped_name[k] == 0x7f) {
                    topic_text = escaped_name;
                    return report();
                }
            placed.push_back({topics.size(), length, e->page, e->column, e->row});
            topics.append(escaped_name, length);
        }
        auto fold = [](char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch; };
        auto same = [&](const Placed &a, const Placed &b) {
            if (a.length != b.length)
                return false;
            for (size_t k = 0; k < a.length; ++k)
                if (fold(topics[a.at + k]) != fold(topics[b.at + k]))
                    return false;
            return true;
        };
        // A power of two, so that a mask can replace the division, and at least twice the number
        // of entries, so that the probing below finds an empty bucket. 20 entries need 40 or more,
        // which gives 64.
        size_t buckets = 16;
        while (buckets < 2 * placed.size())
            buckets *= 2;
        constexpr size_t kNone = SIZE_MAX;
        std::vector<size_t> last(buckets, kNone); // the index of the last entry of each name
        std::vector<size_t> bucket_of(placed.size());
        // The hash of a folded name, eight bytes at a time: in each word the bytes a to z (and no
        // byte from 128 up) lose 32, as fold does it byte by byte; names that are the same give the
        // same words.
        const auto fold_word = [](uint64_t w) {
            constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
            const uint64_t low7 = w & ~kHighs;
            // Each byte of low7 is at most 0x7f, so neither sum carries into the next byte. The
            // top bit of from_a is set from 'a' up, that of past_z only above 'z'. For 'a': 0x61 +
            // 0x1f = 0x80 and 0x61 + 0x05 = 0x66, so it is a letter to fold. For '{': 0x9a and
            // 0x80, so it is not.
            const uint64_t from_a = low7 + kOnes * (0x80 - 'a'), past_z = low7 + kOnes * (0x80 - 'z' - 1);
            const uint64_t lower = from_a & ~past_z & ~w & kHighs;
            // Each marked byte holds 0x80, which shifted right by two is 0x20, the distance
            // between small and capital letters: 0x61 becomes 0x41.
            return w - (lower >> 2);
        };
        const auto folded_hash = [&](const char *name, size_t length) {
            uint64_t h = 14695981039346656037ull ^ length;
            for (; length >= 8; name += 8, length -= 8) {
                uint64_t w;
                std::memcpy(&w, name, 8);
                h = (h ^ fold_word(w)) * 0x9E3779B97F4A7C15ull;
                h ^= h >> 29;
            }
            // The remaining 0 to 7 bytes are packed into one word. A name of 11 bytes is hashed as
            // one full word and a tail of three.
            uint64_t w = 0;
            for (size_t k = 0; k < length; ++k)
                w |= uint64_t(uint8_t(name[k])) << (8 * k);
            h = (h ^ fold_word(w)) * 0x9E3779B97F4A7C15ull;
            return h ^ (h >> 32);
        };
        for (size_t i = 0; i < placed.size(); ++i) {
            const uint64_t h = folded_hash(topics.data() + placed[i].at, placed[i].length);
            size_t b = size_t(h) & (buckets - 1);
            // Linear probing: step on until the bucket is empty or belongs to the same name. The
            // comparison of the full names decides, so two names with equal hashes still get
            // separate buckets.
            while (last[b] != kNone && !same(placed[last[b]], placed[i]))
                b = (b + 1) & (buckets - 1);
            // A later entry of the same name overwrites the earlier index. With "Red", "Blue" and
            // "RED" as entries 0, 1 and 2, the bucket of "Red" ends up holding 2, so the loop
            // below writes entries 1 and 2 and counts two colours.
            last[b] = i;
            bucket_of[i] = b;
        }
        // The positions are composed apart from the header, because nr_of_colours stands before
        // them in the file but is known only after the last one is written.
        std::string body;
        body.reserve(topics.size() + placed.size() * 32);
        const auto append_int = [&body](int32_t v) {
            // The longest int32_t, -2147483648, takes 11 characters, so to_chars cannot run out of
            // room.
            char digits[16];
            body.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
        };
        int32_t count = 0;
        for (size_t i = 0; i < placed.size(); ++i) {
            if (last[bucket_of[i]] != i)
                continue;
            const Placed &p = placed[i];
            stage = kTopic;
            topic_text.assign(topics, p.at, p.length);
            body += '[';
            body.append(topics, p.at, p.length);
            stage = kPosition;
            body += "]\nposition=";
            append_int(p.page);
            body += ' ';
            append_int(p.column);
            body += ' ';
            append_int(p.row);
            body += '\n';
            ++count;
        }
        stage = kColours;
        out.reserve(out.size() + body.size() + 64 + std::strlen(title));
        out += "nr_of_colours=" + std::to_string(count) + "\n";
        stage = kTitle;
        if (title[0]) {
            // Stored as the book keeps it (at most kDbNameMax characters), on one line.
            char kept[kDbNameMax + 1];
            reuse_strncpy0(kept, title, kDbNameMax);
            // The title is written as it is, without escaping, so a line break in it has to be
            // refused here.
            if (!one_line(kept) || std::strlen(kept) > max_value)
                return report();
            out += std::string("gui_name=") + kept + "\n";
        }
        out += body;
    } catch (const std::bad_alloc &) {
        return report();
    }
    // A file the reader would refuse is not written: the stored book stays as it was.
    if (out.size() > g_max_pos_file_size) {
        reuse_errorf(kSource, __LINE__,
                     "Book %s is not stored: its position file would be larger than %zu bytes, the largest that "
                     "can be read",
                     name, g_max_pos_file_size);
        return -1;
    }

    // The position file is written whole beside its place first, then the inks, and only then
    // is the position file renamed into place: a disk that is full or read-only stops the book
    // before either file changes (a new book leaves no ink file without its position file, a
    // stored one keeps both of its files), and a book never lists inks that are not stored.
    // errno keeps the system's reason for the caller.
    qxos::AtomicFile af;
    if (!af.open(path) || !af.write(out.data(), out.size()) || !af.flush()) {
        // Saved at once, since the error report and abandon may make system calls that overwrite
        // errno.
        const int e = errno;
        reuse_errorf(kSource, __LINE__, "Error in %s : Resource file %s could not be created: %s\n", "FlushAs", path,
                     std::strerror(e));
        af.abandon();
        errno = e;
        return -1;
    }
    if (group_ && group_->FlushAs(name, progress) != 0) {
        const int e = errno;
        reuse_error("Warning: flush failed. !", kSource, __LINE__);
        af.abandon();
        errno = e;
        return -1;
    }
    // The inks are already stored when this step fails. The title, the stamp and modified_ keep
    // their values, so the book does not claim to match the old position file.
    if (!af.commit()) {
        const int e = errno;
        reuse_errorf(kSource, __LINE__, "Error in %s : Resource file %s could not be created: %s\n", "FlushAs", path,
                     std::strerror(e));
        errno = e;
        return -1;
    }
    reuse_strncpy0(gui_name_, title, kDbNameMax);
    if (!stamp_)
        stamp_ = std::make_unique<TTimeStamp>();
    stamp_->SetTime(std::time(nullptr));
    stamp_->SetHasFile(false);
    // Written under its own name, the book now holds the version just written.
    struct stat written {};
    if (reuse_strcmp_nocase(name, name_) == 0 && utf8_stat(path, &written) == 0)
        pos_file_stamp_ = StampOf(written);
    modified_ = 0;
    return 0;
}

// Tells whether the position file on disk differs from the version this book last read or wrote. A
// file that cannot be found or examined any more counts as changed.
bool TDbBook::PositionFileChanged()
{
    // Only a book that read or wrote its position file knows which version it holds.
    if (pos_file_stamp_.size < 0)
        return false;
    char file[1024], path[1024];
    if (PositionFileName(file, sizeof file, name_, layout_kind_) != 0 ||
        SearchFile(path, sizeof path, file, "res") != 0)
        return true; // the file it was read from has gone
    struct stat st {};
    if (utf8_stat(path, &st) != 0)
        return true;
    return !(StampOf(st) == pos_file_stamp_);
}

// Reads the group and then the layout again, discarding what the book holds in memory. With lock
// set, it returns at once if the group is already locked or cannot be saved, so edits in progress
// are not overwritten by repeated calls.
int32_t TDbBook::Reload(bool lock)
{
    if (lock && group_ && group_->IsLockedOrNonsaveable())
        return 0;
    if (!group_ || group_->ReloadForEdit(lock) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not reload group %s", "TDbBook::Reload", name_);
        return -1;
    }
    // A book of this name keeps its present layout; no position file is read for it.
    if (reuse_strcmp_nocase(name_, kNonsaveable) == 0)
        return 0;
    DeleteHandles();
    FreeLayout();
    // LoadPosFile builds its own page index, but only when it succeeds. This line gives the
    // emptied book a usable index when it does not, which is reported without making Reload fail.
    page_index_.assign(size_t(pages_), nullptr);
    if (LoadPosFile() != 0)
        reuse_errorf(kSource, __LINE__, "Unable to load position file for group %s \n", name_);
    if (cb_load_page(0) != 0) {
        reuse_errorf(kSource, __LINE__, "No objects found.  (%s: cb_load_page failed)", "TDbBook::Reload");
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- lookup

int32_t TDbBook::GetObject(int32_t page, int32_t column, int32_t row, TObj **out)
{
    if (out)
        *out = nullptr;
    if (!EnsureLoaded("GetObject") || !IsLoaded(page) || !Inside(page, column, row))
        return -1;
    if (out)
        *out = handles_[size_t(Index(page, column, row))].get(); // borrowed
    return 0;
}

int32_t TDbBook::GetPositionOfObject(int32_t *page, int32_t *column, int32_t *row, const char *name)
{
    EnsureLoaded("GetPositionOfObject");
    // The answer comes from the name index, so for a name placed more than once it is the earliest
    // position. Each output pointer may be null.
    Entry *e = FindEntry(name);
    if (!e)
        return -1;
    if (page)
        *page = e->page;
    if (column)
        *column = e->column;
    if (row)
        *row = e->row;
    return 0;
}

// Asks the database, not the layout, so an ink of the group that has no position in the book can
// be found too. HasObjectNamed works the same way.
int32_t TDbBook::GetObjectByName(const char *name, TObj **out)
{
    EnsureLoaded("GetObjectByName");
    return db_ ? db_->db_get_objectje(group_name_, name, out) : -1;
}

bool TDbBook::HasObjectNamed(const char *name)
{
    EnsureLoaded("HasObjectNamed");
    return db_ && db_->db_has_objectje(group_name_, name);
}

// Steps through the entries in position order, over the whole book for a negative page or over one
// page. The caller starts with kDbIterFirst; *mode is then set to kDbIterNext, so a plain loop
// goes on by itself. nullptr ends the listing and puts the cursor back on the first entry. The
// cursor belongs to the book, so two listings at once would disturb each other.
TObj *TDbBook::ListObject(int32_t *mode, int32_t page)
{
    if (!mode || !EnsureLoaded("ListObject"))
        return nullptr;
    if (*mode == kDbIterFirst)
        list_cursor_ =
            page < 0 ? head_.get() : (size_t(page) < page_index_.size() ? page_index_[size_t(page)] : nullptr);
    else if (*mode == kDbIterNext)
        list_cursor_ = list_cursor_ ? list_cursor_->next : nullptr;
    else if (*mode != kDbIterCurrent)
        return nullptr;
    *mode = kDbIterNext;
    Entry *e = list_cursor_;
    if (!e || (page >= 0 && e->page != page) || !IsLoaded(e->page)) {
        list_cursor_ = head_.get();
        return nullptr;
    }
    TObj *h = handles_[size_t(Index(e->page, e->column, e->row))].get();
    if (!h || !group_) {
        list_cursor_ = head_.get();
        return nullptr;
    }
    group_->AttachObject(h);
    return group_->NewReference(h);
}

// Walks the handle array instead of the entries, skipping empty slots, and keeps its own cursor.
// It therefore does not disturb a listing made with ListObject.
TObj *TDbBook::ListObjectFull(int32_t *mode)
{
    if (!mode || !EnsureLoaded("ListObjectFull") || !group_)
        return nullptr;
    const int32_t n = int32_t(handles_.size());
    if (*mode == kDbIterFirst) {
        // The first object, which need not sit at the book's first position.
        handle_cursor_ = 0;
        while (handle_cursor_ < n && !handles_[size_t(handle_cursor_)])
            ++handle_cursor_;
    } else if (*mode == kDbIterNext) {
        ++handle_cursor_;
        while (handle_cursor_ < n && !handles_[size_t(handle_cursor_)])
            ++handle_cursor_;
    } else if (*mode != kDbIterCurrent) {
        return nullptr;
    }
    *mode = kDbIterNext;
    // The slot is tested again because kDbIterCurrent does not search: the object there may have
    // been removed, or the array made smaller, since the last call.
    if (handle_cursor_ < 0 || handle_cursor_ >= n || !handles_[size_t(handle_cursor_)])
        return nullptr;
    TObj *h = handles_[size_t(handle_cursor_)].get();
    group_->AttachObject(h);
    return group_->NewReference(h);
}

int32_t TDbBook::SetPositionAtPage(int32_t page)
{
    if (page < 0 || size_t(page) >= page_index_.size() || !page_index_[size_t(page)])
        return -1;
    // The next ListObject call with kDbIterCurrent returns this entry; kDbIterNext would already
    // step past it.
    list_cursor_ = page_index_[size_t(page)];
    return 0;
}

// Puts the cursor on the entry at the position or, if that is empty, on the next one after it,
// even on a later page. When nothing follows, the cursor stays on the last entry. The page itself
// must have at least one entry, otherwise -1 is returned and the cursor is unchanged.
int32_t TDbBook::SetPositionAtPos(int32_t page, int32_t column, int32_t row)
{
    if (page < 0 || size_t(page) >= page_index_.size() || !page_index_[size_t(page)])
        return -1;
    Entry *e = page_index_[size_t(page)], *last = e;
    for (; e; e = e->next) {
        if (!position_less(e->page, e->column, e->row, page, column, row))
            break;
        last = e;
    }
    list_cursor_ = e ? e : last;
    while (!e && list_cursor_ && list_cursor_->next)
        list_cursor_ = list_cursor_->next;
    return 0;
}

// ---------------------------------------------------------------- placement and removal

int32_t TDbBook::AddObject(TObj *object, int32_t page, int32_t column, int32_t row, const char *name, bool replace)
{
    return AddOrAdopt(object, nullptr, page, column, row, name, replace);
}

int32_t TDbBook::AdoptObject(std::unique_ptr<TObj> object, int32_t page, int32_t column, int32_t row, const char *name,
                             bool replace)
{
    // The raw pointer is taken before the move, as AddOrAdopt needs it to check the object and to
    // ask for its name.
    TObj *o = object.get();
    return AddOrAdopt(o, std::move(object), page, column, row, name, replace);
}

// Common path of AddObject and AdoptObject; owned is null for the former. The position is checked
// first, then the ink goes to the database, and the layout changes last, so a refusal by the
// database leaves the layout alone.
int32_t TDbBook::AddOrAdopt(TObj *object, std::unique_ptr<TObj> owned, int32_t page, int32_t column, int32_t row,
                            const char *name, bool replace)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    if (!Inside(page, column, row) || !object || !group_)
        return -1;
    char trimmed[kDbNameMax + 2] = {};
    // Without a name given, the object's own name in the group is used.
    const char *given = name && *name ? name : group_->GetObjectName(object);
    if (given && std::strlen(given) > size_t(kDbNameMax) + 64) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", "AddObject", "");
        return -1;
    }
    reuse_trim_copy(given ? given : "", trimmed, sizeof trimmed);
    if (!trimmed[0]) {
        reuse_error("Empty string is not a valid inkname", kSource, __LINE__);
        return -1;
    }
    if (!EnsureLoaded("AddObject"))
        return -1;
    // An occupied position is accepted only when replacing the ink of the same name that stands
    // there. A different ink has to be removed first.
    if (Entry *at = FindEntryAt(page, column, row))
        if (!replace || reuse_strcmp_nocase(at->name, trimmed) != 0)
            return -1;
    const int32_t added = !db_    ? -1
                          : owned ? db_->db_adopt_object(group_name_, trimmed, std::move(owned), replace)
                                  : db_->db_add_object(group_name_, trimmed, object, replace);
    if (added != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    // The index holds no entry of the name when it had none, or when the one it had is the
    // one removed (the first at its position: a hand-made file may put two there) and no
    // entries ever shared a name (another would take its place).
    bool absent = true;
    // An ink has one position in the book, so an existing entry elsewhere is removed when
    // replacing: adding "Red" at (0,0,5) while it stands at (0,0,2) moves it. Without replace it
    // keeps its old place and the call still returns 0.
    if (Entry *old = FindEntry(trimmed)) {
        if (!replace)
            return 0;
        absent = duplicate_names_ == 0 && FindEntryAt(old->page, old->column, old->row) == old;
        RemovePositionAt(old->page, old->column, old->row, nullptr);
    }
    std::unique_ptr<Entry> e(new (std::nothrow) Entry);
    if (!e)
        return -1;
    std::memset(e->name, 0, sizeof e->name);
    std::strcpy(e->name, trimmed);
    e->page = page;
    e->column = column;
    e->row = row;
    LinkEntry(std::move(e), absent);
    ++colours_;
    StoreHandle(page, column, row, trimmed);
    modified_ = 1;
    return 0;
}

int32_t TDbBook::MoveObject(int32_t page, int32_t column, int32_t row, int32_t to_page, int32_t to_column,
                            int32_t to_row)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    // The target has to be empty, which also means that moving an ink onto its own position is
    // refused.
    if (!Inside(page, column, row) || !Inside(to_page, to_column, to_row) || FindEntryAt(to_page, to_column, to_row))
        return -1;
    if (IsWriteProtected() || IsQXWriteProtected())
        return -1;
    char name[kDbNameMax + 1];
    // Removal hands back the stored name, which is all that is needed to build the new entry. The
    // ink in the group is not touched by a move.
    if (RemovePositionAt(page, column, row, name) != 0)
        return -1;
    std::unique_ptr<Entry> e(new (std::nothrow) Entry);
    if (!e)
        return -1;
    std::memset(e->name, 0, sizeof e->name);
    std::strcpy(e->name, name);
    e->page = to_page;
    e->column = to_column;
    e->row = to_row;
    LinkEntry(std::move(e));
    ++colours_;
    StoreHandle(to_page, to_column, to_row, name);
    modified_ = 1;
    return 0;
}

// Takes the ink off the layout but leaves it in the group. RemoveObject deletes it from both.
int32_t TDbBook::DeletePositionOfObject(const char *name)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    Entry *e = FindEntry(name);
    if (!e) {
        reuse_errorf(kSource, __LINE__, "%s failed. colour %s doesn't exist in book %s", "DeletePositionOfObject",
                     name ? name : "", name_);
        return -1;
    }
    return RemovePositionAt(e->page, e->column, e->row, nullptr);
}

int32_t TDbBook::RemoveObject(const char *name)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    // The group is asked first: a protected group refuses and the layout stays as it was.
    Entry *e = FindEntry(name);
    if (!e) {
        DeletePositionOfObject(name);
        reuse_errorf(kSource, __LINE__, "%s failed. Can not delete position of object %s in book %s", "RemoveObject",
                     name ? name : "", group_name_);
        return -1;
    }
    // The name is copied because the entry is not relied on after the database call. For the same
    // reason it is looked up again before its position is removed.
    const std::string stored = e->name;
    if (!db_ || db_->RemoveObject(group_name_, stored.c_str()) != 0) {
        reuse_errorf(kSource, __LINE__, "%s failed. Can not remove object %s in group %s", "RemoveObject",
                     stored.c_str(), group_name_);
        return -1;
    }
    if (Entry *again = FindEntry(stored.c_str()))
        RemovePositionAt(again->page, again->column, again->row, nullptr);
    return 0;
}

int32_t TDbBook::RemoveObjectOnPosition(int32_t page, int32_t column, int32_t row)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    Entry *e = FindEntryAt(page, column, row);
    if (!e) {
        reuse_errorf(kSource, __LINE__, "%s failed. Can not delete object on position %d %d %d",
                     "RemoveObjectOnPosition", page, column, row);
        return -1;
    }
    const std::string stored = e->name;
    if (!db_ || db_->RemoveObject(group_name_, stored.c_str()) != 0) {
        reuse_errorf(kSource, __LINE__, "%s failed. Can not remove object %s in group %s", "RemoveObjectOnPosition",
                     stored.c_str(), group_name_);
        return -1;
    }
    // Checked again after the database call, so that a position already emptied by then is not
    // treated as an error.
    if (FindEntryAt(page, column, row))
        RemovePositionAt(page, column, row, nullptr);
    return 0;
}

int32_t TDbBook::ReplaceObject(const char *name, TObj *object, const char *new_name)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    Entry *e = FindEntry(name);
    if (!e) {
        reuse_errorf(kSource, __LINE__, "Object %s doesn't appear in this book", name ? name : "");
        return -1;
    }
    // The new name and the protection are checked before anything is removed, so these refusals
    // leave the old ink in place.
    if (!db_name_is_valid(new_name) || (IsWriteProtected() || IsQXWriteProtected())) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", "ReplaceObject",
                     new_name ? new_name : "", group_name_);
        return -1;
    }
    // RemoveObject frees the entry, so its position is saved first for the new ink.
    const int32_t p = e->page, c = e->column, r = e->row;
    if (RemoveObject(name) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not remove object %s from book %s ", "ReplaceObject", name, name_);
        return -1;
    }
    if (AddObject(object, p, c, r, new_name, true) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", "ReplaceObject", new_name,
                     group_name_);
        return -1;
    }
    return 0;
}

// Exchanges only the handle at a loaded position. The entry, its name and the database stay as
// they are, and modified_ is not set.
int32_t TDbBook::ReplaceObject(int32_t page, int32_t column, int32_t row, TObj *object)
{
    if (!IsLoaded(page) || !Inside(page, column, row) || !group_)
        return -1;
    // The book takes the object as the position's handle; the one it had is deleted.
    handles_[size_t(Index(page, column, row))] = MakeHandle(object);
    return 0;
}

int32_t TDbBook::ChangeObjectName(const char *old_name, const char *new_name)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    if (!EnsureLoaded("ChangeObjectName"))
        return -1;
    char trimmed[kDbNameMax + 2] = {};
    if (new_name && std::strlen(new_name) > size_t(kDbNameMax) + 64) {
        reuse_errorf(kSource, __LINE__, "Unable to modify colorname %s. !", old_name ? old_name : "");
        return -1;
    }
    reuse_trim_copy(new_name ? new_name : "", trimmed, sizeof trimmed);
    if (!trimmed[0]) {
        reuse_errorf(kSource, __LINE__, "%s : Empty string is not a valid colourname", "ChangeObjectName");
        return -1;
    }
    Entry *e = FindEntry(old_name);
    if (!e) {
        reuse_errorf(kSource, __LINE__, "Object %s doesn't appear in this book", old_name ? old_name : "");
        return -1;
    }
    if (!db_ || db_->ChangeObjectName(group_name_, e->name, trimmed) != 0) {
        reuse_errorf(kSource, __LINE__, "Unable to modify colorname %s. !", old_name ? old_name : "");
        return -1;
    }
    // The entry has to leave the index while it still carries its old name, as removal looks it up
    // by that name. Its position does not change, so its place in the list stays valid.
    if (entry_index_.Find(e->name) == e)
        entry_index_.Remove(e->name, e);
    std::memset(e->name, 0, sizeof e->name);
    std::strcpy(e->name, trimmed);
    IndexEntry(e);
    StoreHandle(e->page, e->column, e->row, trimmed);
    modified_ = 1;
    return 0;
}

// Removes every ink that select accepts, from the group and from the layout. It stops at the first
// one the database refuses; those removed before it stay removed.
int32_t TDbBook::ClearBy(const char *label, bool (*select)(const Entry *, int32_t), int32_t value)
{
    for (Entry *e = head_.get(); e;) {
        // Fetched before the removal, which frees e.
        Entry *next = e->next;
        if (select(e, value)) {
            const std::string stored = e->name;
            if (!db_ || db_->RemoveObject(group_name_, stored.c_str()) != 0) {
                reuse_errorf(kSource, __LINE__, "%s failed. Can not remove object %s in group %s", label,
                             stored.c_str(), group_name_);
                return -1;
            }
            RemovePositionAt(e->page, e->column, e->row, nullptr);
        }
        e = next;
    }
    return 0;
}

int32_t TDbBook::ClearPage(int32_t page)
{
    if (page < 0 || page >= pages_ || ReloadForEdit() != 0)
        return -1;
    return ClearBy(
        "ClearPage", [](const Entry *e, int32_t v) { return e->page == v; }, page);
}

int32_t TDbBook::ClearRow(int32_t row)
{
    if (row < 0 || row >= rows_ || ReloadForEdit() != 0)
        return -1;
    return ClearBy(
        "ClearRow", [](const Entry *e, int32_t v) { return e->row == v; }, row);
}

int32_t TDbBook::ClearColumn(int32_t column)
{
    if (column < 0 || column >= columns_ || ReloadForEdit() != 0)
        return -1;
    return ClearBy(
        "ClearColumn", [](const Entry *e, int32_t v) { return e->column == v; }, column);
}

// ---------------------------------------------------------------- layout

int32_t TDbBook::SetNrOfPages(int32_t n)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    if (n < pages_)
        return -1;
    if (n == pages_)
        return 0;
    if (n > kBookMaxPages || int64_t(n) * columns_ * rows_ > kBookMaxPositions) {
        reuse_errorf(kSource, __LINE__, "Error in %s: Error reallocating memory. (page)", "TDbBook::SetNrOfPages");
        return -1;
    }
    pages_ = n;
    positions_ = pages_ * columns_ * rows_;
    page_index_.resize(size_t(pages_), nullptr);
    if (handles_made_) {
        handles_.resize(size_t(positions_));
        // The new pages count as loaded at once, with empty slots, because no entry can lie on
        // them yet.
        loaded_pages_ = pages_ - first_loaded_page_;
    }
    modified_ = 1;
    return 0;
}

int32_t TDbBook::SetNrOfColumns(int32_t n)
{
    if (ReloadForEdit() != 0) {
        reuse_error("Unable to add object . !", kSource, __LINE__);
        return -1;
    }
    if (n < columns_ || int64_t(pages_) * n * rows_ > kBookMaxPositions)
        return -1;
    if (n == columns_)
        return 0;
    // With another column count, Index gives other slots for the same positions, so the handles
    // are dropped and made again on demand. With 5 rows, going from 4 to 6 columns moves (1,0,0)
    // from slot 20 to slot 30. The entries hold page, column and row separately, so their order
    // does not change.
    DeleteHandles();
    columns_ = n;
    free_hint_ = 0; // positions are numbered anew
    positions_ = pages_ * columns_ * rows_;
    modified_ = 1;
    return 0;
}

int32_t TDbBook::SetNrOfRows(int32_t n)
{
    if (ReloadForEdit() != 0) {
        reuse_error("ReloadForEdit of book failed!", kSource, __LINE__);
        return -1;
    }
    if (n < rows_ || int64_t(pages_) * columns_ * n > kBookMaxPositions)
        return -1;
    if (n == rows_)
        return 0;
    // As with the columns, the slot of a position depends on rows_, so the old handles cannot be
    // kept.
    DeleteHandles();
    rows_ = n;
    free_hint_ = 0; // positions are numbered anew
    positions_ = pages_ * columns_ * rows_;
    modified_ = 1;
    return 0;
}

// Searches from the given position onwards, that position included, without going back to the
// start of the book. Each position is looked up on its own, so on a full book this is much slower
// than FindFirstFreePosition. The outputs are written only on success.
int32_t TDbBook::FindFreePosition(int32_t page, int32_t column, int32_t row, int32_t *out_page, int32_t *out_column,
                                  int32_t *out_row, bool add_page)
{
    if (ReloadForEdit() != 0) {
        reuse_errorf(kSource, __LINE__, "Could not reload for edit book %s", name_);
        return -1;
    }
    if (!Inside(page, column, row)) {
        reuse_errorf(kSource, __LINE__, "Could not find a free position after position %d %d %d", page, column, row);
        return -1;
    }
    // The second pass happens only after a page was added. It repeats the search from the same
    // start and ends, at the latest, at the first position of the new page.
    for (int pass = 0; pass < 2; ++pass) {
        int32_t p = page, c = column, r = row;
        while (p < pages_) {
            if (!FindEntryAt(p, c, r)) {
                *out_page = p;
                *out_column = c;
                *out_row = r;
                return 0;
            }
            // Carries like a counter: in a grid of 4 columns and 5 rows, (0,3,4) is followed by
            // (1,0,0).
            if (++r == rows_) {
                r = 0;
                if (++c == columns_) {
                    c = 0;
                    ++p;
                }
            }
        }
        if (!add_page || pass == 1)
            return -1;
        if (SetNrOfPages(pages_ + 1) != 0) {
            reuse_errorf(kSource, __LINE__, "Could not add a page to find a free position after position %d %d %d",
                         page, column, row);
            return -1;
        }
    }
    return -1;
}

int32_t TDbBook::FindFirstFreePosition(int32_t *page, int32_t *column, int32_t *row)
{
    if (ReloadForEdit() != 0) {
        reuse_errorf(kSource, __LINE__, "Could not reload for edit book %s", name_);
        return -1;
    }
    // Every position before free_hint_ is taken, so the search starts there; within a page the
    // positions and the page's entries (in position order) are walked side by side. A book
    // filled position after position is thus searched in constant time per ink, not from its
    // start.
    const int64_t per_page = int64_t(columns_) * rows_;
    int64_t from = free_hint_ < 0 ? 0 : free_hint_;
    // The hint is a position number. With 20 positions per page, 37 starts at page 1, place 17,
    // which is column 3, row 2 for 5 rows. Later pages start at place 0, since from is then a
    // multiple of per_page.
    for (int32_t p = int32_t(from / per_page); p < pages_; ++p, from = int64_t(p) * per_page) {
        const Entry *e = size_t(p) < page_index_.size() ? page_index_[size_t(p)] : nullptr;
        for (int64_t at = from % per_page; at < per_page; ++at) {
            const int32_t c = int32_t(at / rows_), r = int32_t(at % rows_);
            // The entry pointer only moves forward, so one page costs its positions plus its
            // entries, not one times the other.
            while (e && e->page == p && position_less(e->page, e->column, e->row, p, c, r))
                e = e->next;
            if (e && e->page == p && e->column == c && e->row == r)
                continue;
            free_hint_ = int64_t(p) * per_page + at;
            *page = p;
            *column = c;
            *row = r;
            return 0;
        }
    }
    // A full book puts the hint at its end, so the next call returns at once. If a page is added
    // later, the hint is just that page's first position.
    free_hint_ = int64_t(pages_) * per_page;
    return -1;
}

// Gives the position right behind the last entry, ignoring gaps before it; an empty book gives
// (0,0,0). No page is added: when the last entry fills the very last position, the result is -1
// and the outputs stay unwritten.
int32_t TDbBook::FindPositionAfterLast(int32_t *page, int32_t *column, int32_t *row)
{
    if (ReloadForEdit() != 0) {
        reuse_errorf(kSource, __LINE__, "Could not reload for edit book %s", name_);
        return -1;
    }
    // The walk to the last entry starts at the first entry of the last page that has one
    // (everything before it lies on earlier pages), not at the book's first entry.
    Entry *last = nullptr;
    for (size_t p = page_index_.size(); p-- > 0 && !last;)
        last = page_index_[p];
    if (!last)
        last = head_.get();
    while (last && last->next)
        last = last->next;
    if (!last) {
        *page = *column = *row = 0;
        return 0;
    }
    int32_t p = last->page, c = last->column, r = last->row + 1;
    // Carries a full column into the next column and a full page into the next page: with 4
    // columns and 5 rows, (0,1,4) leads to (0,2,0) and (0,3,4) to (1,0,0).
    if (r == rows_) {
        r = 0;
        if (++c == columns_) {
            c = 0;
            ++p;
        }
    }
    if (p >= pages_)
        return -1;
    *page = p;
    *column = c;
    *row = r;
    return 0;
}
