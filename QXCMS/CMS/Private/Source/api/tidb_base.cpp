// Ink books and inks of the colour-management interface: the library-handle forms over the
// ink database of a library, and the C entries that call them with the process-wide handle.
#include "tidb_base.h"

#include "api_guard.h"
#include "db_book.h"
#include "db_group.h"
#include "tcdb_base.h"
#include "idb_ink.h"
#include "tcms_colour.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tidb_inkset.h"
#include "tprocfac.h"
#include "tcms_proc.h"
#include "tproc.h"
#include "cdb_color.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <set>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Turns every request about an ink book into a checked call on the ink database of one library.
// Handle forms pass through with_library, mostly by way of with_idb and, where the book has to
// exist, with_book; when one of these steps fails the caller's failure value comes back and the
// body does not run. The bodies check the remaining arguments, then ask TIdb or the loaded
// TDbBook. Ink queries take no handle and reach their library through the ink itself. Some results
// lie in per-thread storage and last only until the next such call on that thread.
const char kSource[] = "QXCMS/CMS/Private/Source/tidb_base";
// Book ids are worked on as copies of at most this many characters; longer ids are refused.
constexpr size_t kMaxBookId = 127;
// TIDB_NewInkFromSpectralTints gives the range as 380 to 730 nm, which in steps of 10 is (730 -
// 380) / 10 + 1 = 36 values. Spectra arrive as bare pointers without a length, so a caller must
// supply at least this many doubles for each of them.
constexpr int32_t kSpectrumValues = 36;
// store_target refuses these as new ids, and TIDB_GetReservedBookNames hands out this very array.
// The length is written there as a plain 2, so a name added here needs that number changed as
// well.
const char *const kReservedBookNames[] = {"none", "nonsaveable"};
// The order counts: TIDB_FindStandardBookOfInk tries the books from first to last and reports the
// first that holds the ink. TIDB_FindInkByName uses the same list the other way round, to leave
// these books out of its walk over the write-protected ones.
const char *const kStandardBooks[] = {"wqz1000c", "wqz1000u", "wqz1000m", "jyxc", "jyxu",
                                      "JyxGuide", "tqbsc",    "tqbsu",    "tqmxc"};

// The comparison ignores case, and a null book matches nothing. TIDB_IsStandardBook hands its
// argument on unchecked and relies on that.
bool is_standard_book(const char *book)
{
    for (const char *s : kStandardBooks)
        if (book && reuse_strcmp_nocase(book, s) == 0)
            return true;
    return false;
}

// A book id as given; false for a null or over-long id.
using BookId = char[kMaxBookId + 1];
// Checks only for null and length. An empty id passes, and so does one that names no book; whether
// the book exists is for IsBook to say, which with_book asks next.
bool book_id(const char *book, BookId &out)
{
    if (!book)
        return false;
    const size_t n = std::strlen(book);
    if (n > kMaxBookId)
        return false;
    // n + 1 takes the terminating zero along. With n at most 127 that is at most 128 characters,
    // exactly the size of BookId.
    std::memcpy(out, book, n + 1);
    return true;
}

// The book whose printing technique a book id names: the retired id "wqz747c" (any case)
// stands for "wqz1000c" there, and only there.
const char *pit_book_id(const char *id) { return reuse_strcmp_nocase(id, "wqz747c") == 0 ? "wqz1000c" : id; }

// The same check for callers that keep the id as a string. The text goes through the fixed buffer
// first, so both forms refuse the same ids, and *out keeps its old text when the id is refused.
bool book_id(const char *book, std::string *out)
{
    BookId id;
    if (!book_id(book, id))
        return false;
    *out = id;
    return true;
}

// Gives null both when the library has no database and when its database is not a TIdb. with_idb
// turns either case into the failure value, so its bodies can take the database by reference.
TIdb *idb_of(TLibrary &lib) { return dynamic_cast<TIdb *>(lib.GetIdb()); }

// Runs body(TLibrary&, TIdb&) when the handle holds a library with an ink database.
template <class R, class F>
R with_idb(cms_api::Handle h, R failure, F &&body)
{
    // The handle is taken by value and moved on, so a caller that needs it again, as
    // TIDB_AddMissingInks does, has to pass a copy. R is deduced from the failure value, which is
    // why callers returning pointers cast their nullptr to the exact type.
    return cms_api::with_library(std::move(h), failure, [&](TLibrary &lib) -> R {
        TIdb *db = idb_of(lib);
        return db ? body(lib, *db) : failure;
    });
}

// The same for operations on a book that must exist.
template <class R, class F>
R with_book(cms_api::Handle h, const char *book, R failure, F &&body)
{
    return with_idb(std::move(h), failure, [&](TLibrary &lib, TIdb &db) -> R {
        // The copy of the id lives in this frame and is gone when the body returns. A body may
        // hand it to the database but must not return it or keep a pointer to it.
        BookId id;
        // The length is checked before IsBook is asked, so the database sees only ids that fit the
        // buffer. A missing book and a refused id give the same failure value, and the caller
        // cannot tell them apart.
        if (!book_id(book, id) || !db.IsBook(id))
            return failure;
        return body(lib, db, static_cast<const char *>(id));
    });
}

// The name under which the database keeps an ink: without leading and trailing white space.
std::string_view stored_name_view(const char *name)
{
    // A null name is treated like an empty one. The view points into the caller's text, so it is
    // valid only as long as that text and has no terminating zero of its own at its end.
    std::string_view s = name ? name : "";
    const char *ws = " \t\r\n\f\v";
    // Text of nothing but white space has no first character to keep and gives an empty view. For
    // "  Red 1 " the first kept index is 2 and the last is 6, so the length is 6 - 2 + 1 = 5 and
    // the result is "Red 1"; white space inside the name stays.
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string_view::npos)
        return std::string_view();
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// An owning, terminated copy, for the places that pass the name on as a C string.
std::string stored_name(const char *name) { return std::string(stored_name_view(name)); }

// Folds the status and the out parameter of db_get_book into one pointer, null on failure. The
// callers here use the book in place and do not delete it; it belongs to the database.
TDbBook *loaded_book(TIdb &db, const char *book)
{
    TDbBook *b = nullptr;
    return db.db_get_book(book, &b) == 0 ? b : nullptr;
}

// The illuminant used wherever a colour is wanted under D50. A library without an illuminant
// factory, or whose factory does not know the name, falls back to its own illuminant, which may
// itself be null; ink_lab refuses that.
const TIlluminant *d50_of(TLibrary &lib)
{
    const TIlluminant *d50 =
        lib.GetIlluminantFactory() ? lib.GetIlluminantFactory()->GetIlluminant("CIE Illuminant D50") : nullptr;
    return d50 ? d50 : lib.GetIlluminant();
}

// An ink finds its library through its representation. A null ink or one without a representation
// gives null, so callers can test this single result before they ask for illuminant, observer or
// process factory.
TLibrary *library_of(const TInk *ink) { return ink && ink->GetInkRep() ? ink->GetInkRep()->Owner() : nullptr; }

// CIELAB of an ink under an illuminant with the library's observer, against the illuminant's white.
// The white point of an illuminant under an observer. A colorimetry of its own costs its whole
// weight table, so the last few white points are kept (per thread), by the illuminant's name and
// spectrum and the observer.
int32_t white_point(const TIlluminant *illuminant, const TObserver &obs, double *white)
{
    // The spectrum pointer is a key that is only compared as an address and not read through. Name
    // and observer are held as copies, so an entry does not rely on the illuminant for them.
    // Callers must not pass a null illuminant, since it is read without a test.
    struct Kept {
        std::string name;
        const TSpectrum *spectrum;
        TObserver observer;
        double white[3];
    };
    // One list per thread, so the search and the changes below need no lock. Each thread pays once
    // for a white point of its own.
    thread_local std::vector<Kept> kept;
    for (const Kept &k : kept)
        if (k.spectrum == illuminant->Spectrum() && k.observer == obs && k.name == illuminant->Name()) {
            std::memcpy(white, k.white, sizeof k.white);
            return 0;
        }
    // Reached only when no kept entry matches. A failure returns before anything is stored, so a
    // failed white point is computed again at the next request instead of being remembered.
    TColorimetry col(illuminant, obs, kSpectrumValues);
    if (col.Status() != 0 || col.GetWhitePoint(white) != 0)
        return -1;
    // Makes room before adding, so the list holds at most 8 entries. The one dropped is the one
    // added longest ago, however often it was used since.
    if (kept.size() >= 8)
        kept.erase(kept.begin());
    kept.push_back(Kept{illuminant->Name(), illuminant->Spectrum(), obs, {white[0], white[1], white[2]}});
    return 0;
}

// The common path to CIELAB for ink_lab's callers: the ink's XYZ under the illuminant, the white
// point of the same illuminant, then the conversion of one against the other. lab is written only
// by the last step, so the earlier failures leave the caller's values alone.
int32_t ink_lab(TLibrary &lib, const TInk &ink, const TIlluminant *illuminant, double *lab)
{
    double xyz[3], white[3];
    if (!illuminant || ink.GetXYZ(illuminant, lib.GetObserver(), xyz) != 0)
        return -1;
    // white_point keys its entries by an observer value, not a pointer, so a library without an
    // observer needs a stand-alone one here. GetXYZ above is given the library's pointer as it is.
    const TObserver obs = lib.GetObserver() ? *lib.GetObserver() : TObserver(0);
    if (white_point(illuminant, obs, white) != 0)
        return -1;
    return TLabSpace(white).XYZToLab(xyz, lab) == 0 ? 0 : -1;
}

// A measured ink from tint values (percent) and their spectra: the tint 0 is the substrate,
// the others the ink printed on white at that tint.
int32_t new_spectral_ink(cms_api::Handle h, const char *book, int32_t count, const double *tints,
                         const double *const *spectra, const char *name, bool replace, bool encode)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &lib, TIdb &db, const char *id) -> int32_t {
        const std::string_view trimmed = stored_name_view(name);
        // Everything that can be refused without touching the book is refused first. The bound on
        // the name's length is also what makes the fixed buffer further down large enough.
        if (count <= 0 || count > 1024 || !tints || !spectra || trimmed.size() > kDbNameMax)
            return -1;
        // The book refuses a name that is nothing once stripped, as it does for every ink
        // placed in it.
        if (trimmed.empty()) {
            reuse_error("Empty string is not a valid inkname", kSource, __LINE__);
            return -1;
        }
        // The stored name in a buffer of its own: a name's text is not copied to the heap here.
        char ink_name_text[kDbNameMax + 1];
        // The view is not terminated, so the text is copied by length and the zero is set by hand.
        // The length was held to kDbNameMax above, and the buffer has one character more for the
        // zero.
        std::memcpy(ink_name_text, trimmed.data(), trimmed.size());
        ink_name_text[trimmed.size()] = 0;
        const char *const ink_name = ink_name_text;
        TInkSeries white;
        white.concentrations.reserve(size_t(count));
        white.colors.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            // A missing spectrum or a tint that is not a finite number refuses the whole ink.
            // Nothing has been placed in the book at this point, so there is nothing to undo.
            if (!spectra[i] || !std::isfinite(tints[i]))
                return -1;
            TInkColor c{"spec", std::vector<double>(spectra[i], spectra[i] + kSpectrumValues)};
            // Tints 0, 50, 100 give the first spectrum to the substrate and leave concentrations
            // {50, 100} with two colours in step. Entries keep the order in which they came, and
            // should several tints be 0 or below, the last of them is the substrate.
            if (tints[i] <= 0) {
                white.substrate = std::move(c);
            } else {
                white.concentrations.push_back(tints[i]);
                white.colors.push_back(std::move(c));
            }
        }
        // A substrate alone makes no ink: at least one tint above 0 is needed.
        if (white.colors.empty())
            return -1;
        // The book's group takes this ink itself: no copy of it is made.
        auto ink = std::make_unique<TInk>(&lib, ink_name, std::move(white));
        // Has to come before AdoptObject, because the ink is moved into the book there and this
        // pointer is empty afterwards.
        if (encode)
            ink->SetPrimaryDefinition(kInkSmartColour);
        TDbBook *b = loaded_book(db, id);
        if (!b)
            return -1;
        // The first free position is looked for while an ink of the name still holds its own:
        // a replaced ink moves there and its old position becomes free (the book's placement
        // removes it), so that the next new ink takes it. Only in a full book does the
        // replacement keep the old position.
        int32_t page = 0, column = 0, row = 0;
        // page, column and row come from whichever call succeeded. In a full book without replace
        // the second lookup is skipped and the ink refused; with replace it is refused only when
        // no ink of that name is there to give up its place.
        if (b->FindFirstFreePosition(&page, &column, &row) != 0 &&
            (!replace || b->GetPositionOfObject(&page, &column, &row, ink_name) != 0))
            return -1;
        // Ownership passes to the book with the move, so the ink must not be used after this call,
        // whatever it returns. Any failure status is turned into -1.
        return b->AdoptObject(std::move(ink), page, column, row, ink_name, replace) == 0 ? 0 : -1;
    });
}

} // namespace

// ---------------------------------------------------------------- books

bool TCMSLibrary::TIDB_BookExists(Handle h, const char *book)
{
    // Uses with_idb and not with_book, because a missing book is an ordinary answer here. False
    // also stands for a missing library and for an id that is null or too long.
    return with_idb(std::move(h), false, [&](TLibrary &, TIdb &db) {
        std::string id;
        return book_id(book, &id) && db.IsBook(id.c_str());
    });
}

// False has several meanings: the book is not protected, does not exist, or there is no library. A
// caller that wants to write should ask TIDB_BookExists too before it takes false as leave to do
// so.
bool TCMSLibrary::TIDB_BookIsWriteProtected(Handle h, const char *book)
{
    return with_book(std::move(h), book, false,
                     [](TLibrary &, TIdb &db, const char *id) { return db.BookIsWriteProtected(id); });
}

bool TCMSLibrary::TIDB_BookIsQXWriteProtected(Handle h, const char *book)
{
    return with_book(std::move(h), book, false,
                     [](TLibrary &, TIdb &db, const char *id) { return db.BookIsQXWriteProtected(id); });
}

int32_t TCMSLibrary::TIDB_SetWriteProtected(Handle h, const char *book, bool on)
{
    return with_book(std::move(h), book, -1,
                     [&](TLibrary &, TIdb &db, const char *id) { return db.db_set_writeprotected(id, on); });
}

// Asks the loaded book about its own modified state. TIDB_BookIsModified asks a different
// question, whether the book changed on disk.
bool TCMSLibrary::TIDB_BookIsDirty(Handle h, const char *book)
{
    return with_book(std::move(h), book, false, [](TLibrary &, TIdb &db, const char *id) {
        TDbBook *b = loaded_book(db, id);
        return b && b->IsModified();
    });
}

int32_t TCMSLibrary::TIDB_CreateBook(Handle h, const char *book, const char *pit, int32_t pages, int32_t columns,
                                     int32_t rows, int32_t option)
{
    // The book is not expected to exist yet, hence with_idb and a check of the id's length only.
    // Each size must be at least 1, the pages have a limit of their own, and the positions of the
    // whole book are limited by kBookMaxPositions. pit and option go to the database unchecked.
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        std::string id;
        if (!book_id(book, &id) || pages <= 0 || columns <= 0 || rows <= 0 || pages > kBookMaxPages ||
            int64_t(pages) * columns * rows > kBookMaxPositions)
            return -1;
        return db.CreateBook(id.c_str(), pit, pages, columns, rows, option);
    });
}

int32_t TCMSLibrary::TIDB_RemoveBook(Handle h, const char *book)
{
    return with_book(std::move(h), book, -1, [](TLibrary &, TIdb &db, const char *id) { return db.RemoveBook(id); });
}

int32_t TCMSLibrary::TIDB_CloseBook(Handle h, const char *book)
{
    return with_book(std::move(h), book, -1, [](TLibrary &, TIdb &db, const char *id) {
        // A book that is not loaded is already closed.
        return db.FindLoadedBook(id) ? db.CloseBook(id) : 0;
    });
}

int32_t TCMSLibrary::TIDB_ReloadBook(Handle h, const char *book)
{
    return with_book(std::move(h), book, -1, [](TLibrary &, TIdb &db, const char *id) { return db.ReloadBook(id); });
}

int32_t TCMSLibrary::TIDB_FlushBook(Handle h, const char *book, ProgressFn callback, void *data)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        // The wrapper lives on this frame and is valid only during the flush. Without a callback
        // the database gets a null pointer, not a wrapper around nothing, so it can tell that no
        // progress is wanted.
        TProgressInfoFunc1 progress(callback, data);
        return db.FlushBook(id, callback ? &progress : nullptr);
    });
}

namespace {

// The checks of a book stored under another name; the id to store it under, or false.
bool store_target(const char *id, const char *new_book, std::string *target)
{
    // *target is filled as soon as the id is well formed, even if the name is then refused.
    // Callers must go by the result and not by the text.
    if (!book_id(new_book, target))
        return false;
    // A book stored under its own id, in any case, skips the check of reserved names. So
    // "nonsaveable" may be stored as "Nonsaveable", while storing another book as "none" is
    // reported and refused.
    if (reuse_strcmp_nocase(id, target->c_str()) != 0) {
        for (const char *reserved : kReservedBookNames)
            if (reuse_strcmp_nocase(target->c_str(), reserved) == 0) {
                reuse_error("Reserved book name", kSource, __LINE__);
                return false;
            }
    }
    return true;
}

} // namespace

int32_t TCMSLibrary::TIDB_FlushBookAs(Handle h, const char *book, const char *new_book, const char *display_name,
                                      ProgressFn callback, void *data)
{
    // The source book must exist, which with_book sees to; the target only has to pass
    // store_target. A target that is already present is left for the database to deal with.
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        std::string target;
        if (!store_target(id, new_book, &target))
            return -1;
        TProgressInfoFunc1 progress(callback, data);
        return db.FlushBookAs(id, target.c_str(), display_name, callback ? &progress : nullptr);
    });
}

int32_t TCMSLibrary::TIDB_FlushBookAsWriteProtected(Handle h, const char *book, const char *new_book,
                                                    const char *display_name)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        std::string target;
        if (!store_target(id, new_book, &target))
            return -1;
        return db.FlushBookAsWriteProtected(id, target.c_str(), display_name);
    });
}

int32_t TCMSLibrary::TIDB_ReplaceBookWriteProtected(Handle h, const char *book, const char *new_book,
                                                    const char *display_name)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &lib, TIdb &db, const char *id) -> int32_t {
        std::string target;
        if (!store_target(id, new_book, &target))
            return -1;
        // A stored book kept in the other kind of position file would keep that file beside the
        // new one: it is removed first, as before.
        const int32_t stored_kind = TIdb::GetBookPositionKind(&lib, target.c_str());
        TDbBook *b = loaded_book(db, id);
        // Three things must hold before the stored book is removed: it has a position file (1 or
        // 2, where -1 means none), the source book loads, and its layout is of the other kind. A
        // target kept as kind 1 and a source of layout 2 take this path. After the removal there
        // is nothing left to replace, so the book is stored as a new write-protected one.
        if (stored_kind > 0 && b && stored_kind != b->GetLayoutKind() && db.IsBook(target.c_str())) {
            db.RemoveBook(target.c_str());
            return db.FlushBookAsWriteProtected(id, target.c_str(), display_name);
        }
        return db.ReplaceBookWriteProtected(id, target.c_str(), display_name);
    });
}

int32_t TCMSLibrary::TIDB_FlushAll(Handle h)
{
    return with_idb(std::move(h), -1, [](TLibrary &, TIdb &db) {
        // The result 0 says only that a library with an ink database was there; FlushAll gives no
        // status that could be passed on.
        db.FlushAll();
        return 0;
    });
}

const char *TCMSLibrary::TIDB_GetNextPit(Handle h, int32_t *state)
{
    return with_idb(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &, TIdb &db) -> const char * {
        TPitDb *pits = db.GetPitDb();
        if (!pits || !state)
            return nullptr;
        // The caller's state has two meanings, 0 to start and anything else to continue, and is
        // turned into the database's own mode in a local variable. The caller therefore does not
        // see the mode after the call, just the 1 set below.
        int32_t mode = *state == 0 ? kDbIterFirst : kDbIterNext;
        const char *name = pits->NextPitName(&mode);
        *state = 1;
        return name;
    });
}

// The names of the measured printing techniques: state 0 rebuilds the list and gives the
// first name, 1 the next one.
const char *TCMSLibrary::TIDB_ListPitNames(Handle h, int32_t *state) { return TIDB_GetNextPit(std::move(h), state); }

int32_t TCMSLibrary::TIDB_GetBookFileKind(Handle h, const char *book)
{
    // Asks the library, not a loaded database, since GetBookPositionKind is a static function that
    // takes the library. That keeps the failures apart: 0 when there is no library, -1 when the id
    // is refused.
    return cms_api::with_library(std::move(h), 0, [&](TLibrary &lib) {
        std::string id;
        return book_id(book, &id) ? TIdb::GetBookPositionKind(&lib, id.c_str()) : -1;
    });
}

// Which position file the book has: 1 "cb_%s_pos", 2 "sc_%s_pos", -1 none, 0 without library.
int32_t TCMSLibrary::TIDB_GetBookPositionKind(Handle h, const char *book)
{
    return TIDB_GetBookFileKind(std::move(h), book);
}

int32_t TCMSLibrary::TIDB_GetNrOfPages(Handle h, const char *book)
{
    return with_book(std::move(h), book, -1,
                     [](TLibrary &, TIdb &db, const char *id) { return db.GetNrOfPagesInBook(id); });
}

int32_t TCMSLibrary::TIDB_GetNrOfColumns(Handle h, const char *book)
{
    return with_book(std::move(h), book, -1,
                     [](TLibrary &, TIdb &db, const char *id) { return db.GetNrOfColumnsInBook(id); });
}

int32_t TCMSLibrary::TIDB_GetNrOfRows(Handle h, const char *book)
{
    return with_book(std::move(h), book, -1,
                     [](TLibrary &, TIdb &db, const char *id) { return db.GetNrOfRowsInBook(id); });
}

// The sizes of a book under the names the import and the suites use: pages, columns per page,
// rows per page; -1 without library or book.
int32_t TCMSLibrary::TIDB_GetNrOfPagesInBook(Handle h, const char *book)
{
    return TIDB_GetNrOfPages(std::move(h), book);
}
int32_t TCMSLibrary::TIDB_GetNrOfColumnsInBook(Handle h, const char *book)
{
    return TIDB_GetNrOfColumns(std::move(h), book);
}
int32_t TCMSLibrary::TIDB_GetNrOfRowsInBook(Handle h, const char *book) { return TIDB_GetNrOfRows(std::move(h), book); }

int32_t TCMSLibrary::TIDB_GetNrOfObjects(Handle h, const char *book)
{
    return with_book(std::move(h), book, -1,
                     [](TLibrary &, TIdb &db, const char *id) { return db.GetNrOfInksInBook(id); });
}

int32_t TCMSLibrary::TIDB_SetNrOfPagesInBook(Handle h, const char *book, int32_t count)
{
    // The book refuses (and reports) fewer pages than it has, a count of none or below among
    // them, and more than it can hold.
    return with_book(std::move(h), book, -1,
                     [&](TLibrary &, TIdb &db, const char *id) { return db.SetNrOfPagesInBook(id, count); });
}

int32_t TCMSLibrary::TIDB_SetPositionAtPage(Handle h, const char *book, int32_t page)
{
    return with_book(std::move(h), book, -1,
                     [&](TLibrary &, TIdb &db, const char *id) { return db.SetPositionAtPage(id, page); });
}

// Passes on the position after the last occupied one exactly as the book gives it, without testing
// that it lies inside the book. TIDB_GetFreePositionAtEnd is the form that does test it.
int32_t TCMSLibrary::TIDB_GetEndPosition(Handle h, const char *book, int32_t *page, int32_t *column, int32_t *row)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        TDbBook *b = loaded_book(db, id);
        if (!b || !page || !column || !row)
            return -1;
        return b->FindPositionAfterLast(page, column, row);
    });
}

// The position just after the book's last occupied one; -1 when that lies beyond the last page
// (the caller adds a page and asks again).
int32_t TCMSLibrary::TIDB_GetFreePositionAtEnd(Handle h, const char *book, int32_t *page, int32_t *column, int32_t *row)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        TDbBook *b = loaded_book(db, id);
        int32_t p = 0, c = 0, r = 0;
        // The position goes into locals first, so the caller's three values change only on
        // success. After a -1 they still hold what they held before.
        if (!b || !page || !column || !row || b->FindPositionAfterLast(&p, &c, &r) != 0)
            return -1;
        // The bounds are the book's present sizes. In a book of 2 pages whose last position is
        // taken, a next position on page 2 is outside the pages 0 and 1 and gives -1.
        if (p < 0 || p >= b->GetNrOfPages() || c < 0 || c >= b->GetNrOfColumns() || r < 0 || r >= b->GetNrOfRows())
            return -1;
        *page = p;
        *column = c;
        *row = r;
        return 0;
    });
}

int32_t TCMSLibrary::TIDB_GetFreePosition(Handle h, const char *book, int32_t *page, int32_t *column, int32_t *row)
{
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        std::string id;
        // The nonsaveable book is let through even when IsBook does not know it, so a position can
        // be asked for there as well. Any other id has to name an existing book.
        if (!book_id(book, &id) || !page || !column || !row ||
            (!db.IsBook(id.c_str()) && reuse_strcmp_nocase(id.c_str(), kNonsaveable) != 0))
            return -1;
        return db.GetFreePositionInBook(id.c_str(), page, column, row);
    });
}

int32_t TCMSLibrary::TIDB_GetInkPosition(Handle h, const char *book, int32_t *page, int32_t *column, int32_t *row,
                                         const char *ink)
{
    // Without an ink name each position value that was given is set to -1, and here any of the
    // pointers may be null. With a name all three are required, and a null one is refused below.
    if (!ink) {
        if (page)
            *page = -1;
        if (column)
            *column = -1;
        if (row)
            *row = -1;
        return -1;
    }
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        if (!page || !column || !row)
            return -1;
        // The caller's name goes through GetInkName first, so the lookup uses the name the
        // database gives for it in this book. Any failure of the lookup becomes -1.
        return db.GetPositionOfObjectInBook(id, page, column, row, db.GetInkName(id, ink)) == 0 ? 0 : -1;
    });
}

// state is passed straight to the database, so a walk begins with kDbIterFirst, unlike the name
// lists here that begin with 0. The caller owns the object returned and must delete it, as
// TIDB_FindClosestInks and TIDB_ListInkNames do.
TObj *TCMSLibrary::TIDB_ListObjectsOfBook(Handle h, const char *book, int32_t *state)
{
    return with_book(std::move(h), book, static_cast<TObj *>(nullptr), [&](TLibrary &, TIdb &db, const char *id) {
        return state ? db.db_list_object_full(id, state) : nullptr;
    });
}

int32_t TCMSLibrary::TIDB_PutInkAtPosition(Handle h, const char *book, int32_t page, int32_t column, int32_t row,
                                           TInk *ink, const char *name, bool replace)
{
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        std::string id;
        if (!ink || !book_id(book, &id))
            return -1;
        // A given name wins over the ink's own, and either is stripped before it is stored. The
        // ink stays with the caller: TIDB_AddMissingInks releases its copy after this call.
        std::string n = stored_name(name ? name : ink->GetName());
        if (n.empty()) {
            // An unnamed ink is stored under a name made from its position.
            const char *own = name ? name : ink->GetName();
            const int32_t columns = db.GetNrOfColumnsInBook(id.c_str()), rows = db.GetNrOfRowsInBook(id.c_str());
            // Only a name that was null or empty from the start gets a made-up one; white space
            // alone is refused. The sizes are needed for the number, and a book the database
            // cannot size is refused with them.
            if ((own && *own) || columns <= 0 || rows <= 0)
                return -1;
            // Numbers the positions row by row within a column, column by column within a page.
            // With 4 columns and 7 rows, page 1, column 2, row 3 gives (1 * 4 + 2) * 7 + 3 = 45,
            // so the ink is stored as "ink45". The 64-bit start keeps large page numbers from
            // overflowing the first product.
            n = "ink" + std::to_string((int64_t(page) * columns + column) * rows + row);
        }
        return db.PutInkAtPosition(id.c_str(), page, column, row, ink, n.c_str(), replace) == 0 ? 0 : -1;
    });
}

// Places a copy of the ink at the position under the given name (the ink's own name when
// null); -1 outside the book, on an occupied position or a name the book's group holds already
// (unless replace is set). The name is stored stripped of white space; a given name that is
// empty once stripped, or an own name of nothing but white space, is refused with a report. An
// unnamed ink (one made without a name) is stored under a name made from its position.
int32_t TCMSLibrary::TIDB_AddInkToBook(Handle h, const char *book, int32_t page, int32_t column, int32_t row, TInk *ink,
                                       const char *name, bool replace)
{
    // Comes first so that a call without a library fails quietly, without the report on the name
    // below.
    if (!h)
        return -1;
    if (ink) {
        const char *own = name ? name : ink->GetName();
        // Stricter than TIDB_PutInkAtPosition: a name given as "" is refused here, while that
        // method would make up a name for it. A null name with an ink that has none goes on and is
        // named from its position.
        if (stored_name_view(own).empty() && (name || (own && *own))) {
            reuse_error("Empty string is not a valid inkname", kSource, __LINE__);
            return -1;
        }
    }
    return TIDB_PutInkAtPosition(std::move(h), book, page, column, row, ink, name, replace);
}

int32_t TCMSLibrary::TIDB_RemoveObjectFromBook(Handle h, const char *book, const char *name)
{
    return with_book(std::move(h), book, -1,
                     [&](TLibrary &, TIdb &db, const char *id) { return db.RemoveObjectFromBook(id, name); });
}

const char *TCMSLibrary::TIDB_GetNextBook(Handle h, int32_t *state)
{
    return TIDB_GetNextBookOfKind(std::move(h), state, 0);
}

const char *TCMSLibrary::TIDB_GetNextBookOfKind(Handle h, int32_t *state, int32_t selector)
{
    return TIDB_NextBookName(std::move(h), state, selector);
}

// The stored books of a kind, one id per call: 0 all (without "nonsaveable"), 1 the books with
// "cb_" position files, 2 those with "sc_" position files. State 0 starts, 1 continues.
const char *TCMSLibrary::TIDB_NextBookName(Handle h, int32_t *state, int32_t kind)
{
    return cms_api::with_library(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &lib) -> const char * {
        TIdb *db = idb_of(lib);
        if (!db || !state || kind < 0 || kind > 2)
            return nullptr;
        // Besides 0 and 1 a state of 2 is understood, which asks for the current entry again.
        // Whatever came in, the caller's state is 1 afterwards, so the next call moves on.
        int32_t mode = *state == 0 ? kDbIterFirst : (*state == 2 ? kDbIterCurrent : kDbIterNext);
        *state = 1;
        // One call may pass over several books until one fits, and null marks the end of the list.
        // The loop hands mode back without changing it, so it relies on NextBookName to move it
        // from the first entry to the next.
        for (const char *name = db->NextBookName(&mode); name; name = db->NextBookName(&mode)) {
            if (reuse_strcmp_nocase(name, kNonsaveable) == 0)
                continue;
            // For kind 1 or 2 the position file of each candidate is looked up, which kind 0
            // spares itself. The comparison works because the selector uses the same numbers as
            // GetBookPositionKind.
            if (kind == 0 || TIdb::GetBookPositionKind(&lib, name) == kind)
                return name;
        }
        return nullptr;
    });
}

const char *TCMSLibrary::TIDB_GetNextGroup(Handle h, int32_t *state)
{
    return with_idb(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &, TIdb &db) -> const char * {
        if (!state)
            return nullptr;
        int32_t mode = *state == 0 ? kDbIterFirst : kDbIterNext;
        *state = 1;
        return db.NextKnownGroupName(&mode);
    });
}

int32_t TCMSLibrary::TIDB_GetBookGUIName(Handle h, const char *book, char *out)
{
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        std::string id;
        if (!out)
            return -1;
        // A null or over-long id gives an empty text and the result 0, not an error. Only a null
        // buffer or a missing database gives -1.
        if (!book_id(book, &id)) {
            out[0] = '\0';
            return 0;
        }
        // The name comes from the book's position file: its inks are not read for it.
        std::string shown;
        db.GetBookDisplayName(id.c_str(), &shown);
        // 255 characters and the zero fill the 256-byte buffer the caller must provide; a longer
        // display name is cut.
        reuse_strncpy0(out, shown.c_str(), 255);
        return 0;
    });
}

// The book's display name into a 256-byte buffer: the name stored with the book, else its id.
int32_t TCMSLibrary::TIDB_GetBookDisplayName(Handle h, const char *book, char *out)
{
    return TIDB_GetBookGUIName(std::move(h), book, out);
}

int32_t TCMSLibrary::TIDB_GetBookIdByName(Handle h, const char *title, char *out, int32_t mode)
{
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        if (!out)
            return -1;
        // Cleared before the search, so a title that is not found leaves an empty text if the
        // database writes nothing.
        out[0] = '\0';
        return db.GetBookId(title, out, 256, mode);
    });
}

const char *const *TCMSLibrary::TIDB_GetReservedBookNames(Handle h, int32_t *count)
{
    // The array is static and must not be freed. A library is still required, and without one the
    // result is null and *count keeps its value.
    return cms_api::with_library(std::move(h), static_cast<const char *const *>(nullptr), [&](TLibrary &) {
        if (count)
            *count = 2;
        return kReservedBookNames;
    });
}

// A measured ink made from tint values and their 36-value spectra (380 to 730 nm), placed at
// the book's first free position (page, column and row are not used); with replace an ink of
// the same name in the book gives way to it. 0 or -1.
int32_t TCMSLibrary::TIDB_NewInkFromSpectralTints(Handle h, const char *book, int32_t, int32_t, int32_t, int32_t count,
                                                  const double *tints, const double *const *spectra, double,
                                                  const char *name, bool replace)
{
    return new_spectral_ink(std::move(h), book, count, tints, spectra, name, replace, false);
}

// The same, the ink marked as a colour-standards ink (type 8, "SMARTCOLOUR") unless
// LUMVEX_NO_INK_ENCODING is set.
int32_t TCMSLibrary::TIDB_NewEncodedInkFromSpectralTints(Handle h, const char *book, int32_t, int32_t, int32_t,
                                                         int32_t count, const double *tints,
                                                         const double *const *spectra, double, const char *name,
                                                         bool replace)
{
    return new_spectral_ink(std::move(h), book, count, tints, spectra, name, replace, TIDB_InkEncodingIsOn());
}

int32_t TCMSLibrary::TIDB_NewInkFromSpectralTintsMarked(Handle h, const char *book, int32_t count, const double *tints,
                                                        const double *const *spectra, const char *name, bool replace,
                                                        bool mark)
{
    return new_spectral_ink(std::move(h), book, count, tints, spectra, name, replace, mark);
}

bool TCMSLibrary::TIDB_InkEncodingIsOn()
{
    // Read from the environment at each call, so a change takes effect with the next ink. Any text
    // that is not empty switches the marking off, even "0"; an unset or empty variable leaves it
    // on.
    const char *off = std::getenv("LUMVEX_NO_INK_ENCODING");
    return !off || !*off;
}

namespace {

double sqr(double x) { return x * x; }

// Hue angle in degrees, 0 to 360 (0 for a neutral colour).
double hue_degrees(double a, double b)
{
    // atan2 gives -180 to 180 degrees, and the loops below bring that into one turn: for a = 0, b
    // = -1 it is -90, which becomes 270. The neutral case is written out so that its hue is 0
    // whatever the signs of the zeros.
    double h = (a == 0 && b == 0) ? 0 : std::atan2(b, a) * (180.0 / M_PI);
    while (h > 360)
        h -= 360;
    while (h < 0)
        h += 360;
    return h;
}

// Colour difference of a sample to a reference, both CIELAB: 0 CIE 1976, 1 CIE 1994 (the
// reference's weights taken from the geometric mean chroma), 2 CIEDE2000 (kL = kC = kH = 1),
// 3 CMC(1:1) and 4 CMC(2:1), the reference as the standard.
double lab_difference(int32_t method, const double *ref, const double *lab)
{
    // The straight distance serves method 0 and also yields the hue part for methods 1, 3 and 4,
    // as what is left of it once lightness and chroma are taken out.
    const double de76 = std::sqrt(sqr(lab[0] - ref[0]) + sqr(lab[1] - ref[1]) + sqr(lab[2] - ref[2]));
    const double c1 = std::sqrt(sqr(ref[1]) + sqr(ref[2])), c2 = std::sqrt(sqr(lab[1]) + sqr(lab[2]));
    switch (method) {
    case 1: {
        const double dl = std::fabs(ref[0] - lab[0]), dc = std::fabs(c1 - c2);
        // Rounding can leave a tiny negative rest when the two hues are equal, and the test below
        // keeps it out of the square root.
        const double dhsq = sqr(de76) - sqr(dl) - sqr(dc);
        const double dh = dhsq < 0 ? 0 : std::sqrt(dhsq);
        // The geometric mean makes the result the same when sample and reference are swapped. For
        // reference (50, 3, 4) and sample (50, 6, 8) the chromas are 5 and 10, the mean is 7.07
        // and sc is 1.339; with no lightness or hue part the result is 5 / 1.339 = 3.73.
        const double c12 = std::sqrt(c1 * c2);
        const double sc = 1.0 + 0.048 * c12, sh = 1.0 + 0.014 * c12;
        return std::sqrt(sqr(dl) + sqr(dc) / sqr(sc) + sqr(dh) / sqr(sh));
    }
    case 2: {
        const double rad = M_PI / 180.0;
        const double mean_c = (c1 + c2) / 2;
        const double g = 0.5 * (1 - std::sqrt(std::pow(mean_c, 7.0) / (std::pow(mean_c, 7.0) + std::pow(25.0, 7.0))));
        // Only a is stretched, and both colours get the same factor taken from their mean chroma.
        // Chroma and hue have to be computed again from the new a; c1 and c2 must not be used past
        // this point.
        const double a1p = (1 + g) * ref[1], a2p = (1 + g) * lab[1];
        const double c1p = std::sqrt(sqr(a1p) + sqr(ref[2])), c2p = std::sqrt(sqr(a2p) + sqr(lab[2]));
        const double h1p = hue_degrees(a1p, ref[2]), h2p = hue_degrees(a2p, lab[2]);
        const double mean_cp = (c1p + c2p) / 2;
        const double sum_h = h2p + h1p, diff_h = h2p - h1p;
        // The mean hue has to lie on the shorter arc. For 350 and 20 degrees the difference is
        // -330 and the sum 370, so the mean is (370 - 360) / 2 = 5. For 10 and 300 the sum is 310,
        // below 360, and the mean is (310 + 360) / 2 = 335. The small margin keeps opposite hues
        // with a rounding error on the plain mean.
        const double mean_hp = std::fabs(diff_h) <= 180.000001 ? sum_h / 2
                               : sum_h < 360                   ? (sum_h + 360) / 2
                                                               : (sum_h - 360) / 2;
        // The signed hue step on the shorter arc: from 350 to 20 degrees it is -330 + 360 = 30,
        // from 10 to 300 it is 290 - 360 = -70. The sign matters, because the last term of the
        // result multiplies this step by the chroma step.
        const double dh = diff_h <= -180.000001 ? diff_h + 360 : diff_h > 180 ? diff_h - 360 : diff_h;
        const double dl = lab[0] - ref[0], dc = c2p - c1p;
        const double dhh = 2 * std::sqrt(c2p * c1p) * std::sin(dh * rad / 2);
        const double t = 1 - 0.17 * std::cos((mean_hp - 30) * rad) + 0.24 * std::cos(2 * mean_hp * rad) +
                         0.32 * std::cos((3 * mean_hp + 6) * rad) - 0.2 * std::cos((4 * mean_hp - 63) * rad);
        const double mean_l = (lab[0] + ref[0]) / 2;
        const double sl = 1 + (0.015 * sqr(mean_l - 50)) / std::sqrt(20 + sqr(mean_l - 50));
        const double sc = 1 + 0.045 * (c1p + c2p) / 2;
        const double sh = 1 + 0.015 * ((c2p + c1p) / 2) * t;
        const double ro = 30 * std::exp(-sqr((mean_hp - 275) / 25));
        const double rc = 2 * std::sqrt(std::pow(mean_cp, 7.0) / (std::pow(mean_cp, 7.0) + std::pow(25.0, 7.0)));
        // The rotation term couples chroma and hue. ro falls off quickly away from a mean hue of
        // 275 degrees, and rc is close to 0 at low chroma, so elsewhere this term hardly counts.
        const double rt = -std::sin(2 * ro * rad) * rc;
        return std::sqrt(sqr(dl / sl) + sqr(dc / sc) + sqr(dhh / sh) + rt * (dc / sc) * (dhh / sh));
    }
    case 3:
    case 4: {
        // Two colours of lightness 0 count as equal, whatever their a and b.
        if (ref[0] == 0 && lab[0] == 0)
            return 0;
        // The lightness weight is all that sets methods 3 and 4 apart: the 2:1 form halves the
        // lightness part before it is squared.
        const double l = method == 3 ? 1 : 2;
        const double dl = lab[0] - ref[0], dc = c2 - c1;
        const double dh = sqr(de76) > sqr(dl) + sqr(dc) ? std::sqrt(sqr(de76) - sqr(dl) - sqr(dc)) : 0;
        const double h1 = hue_degrees(ref[1], ref[2]);
        const double t = (h1 > 164 && h1 < 345) ? 0.56 + std::fabs(0.2 * std::cos((h1 + 168) / (180 / M_PI)))
                                                : 0.36 + std::fabs(0.4 * std::cos((h1 + 35) / (180 / M_PI)));
        // The weights below come from the reference alone, so swapping the two colours can change
        // the result. For reference (50, 3, 4) and sample (50, 6, 8), c1 is 5 and sc is 0.319 /
        // 1.0655 + 0.638 = 0.937; only chroma differs, and the result is 5 / 0.937 = 5.33.
        const double sc = 0.0638 * c1 / (1 + 0.0131 * c1) + 0.638;
        const double sl = ref[0] < 16 ? 0.511 : 0.040975 * ref[0] / (1 + 0.01765 * ref[0]);
        // f goes from 0 for a neutral reference towards 1 for a strongly coloured one. At 0 the
        // hue weight sh equals sc, so the hue-dependent t plays no part near grey, where a hue
        // means little.
        const double f = std::sqrt(std::pow(c1, 4) / (std::pow(c1, 4) + 1900));
        const double sh = sc * (t * f + 1 - f);
        return std::sqrt(sqr(dl / (l * sl)) + sqr(dc / sc) + sqr(dh / sh));
    }
    default:
        return de76;
    }
}

} // namespace

// The inks of a book closest in colour to a reference ink: CIELAB under D50 with the
// library's observer, ordered by increasing difference under the chosen formula.
int32_t TCMSLibrary::TIDB_FindClosestInks(Handle h, const TInk *reference, const char *book, int32_t method,
                                          int32_t max_count, int32_t *count, const char **names, double *differences)
{
    // Holds the text behind the names handed out. They stay valid until the next successful call
    // on the same thread; a caller that needs them longer must copy them.
    thread_local std::vector<std::string> kept;
    return with_book(std::move(h), book, -1, [&](TLibrary &lib, TIdb &db, const char *id) -> int32_t {
        double ref[3];
        // max_count of 0 is allowed and then names may be null; the call succeeds with *count 0.
        // differences may be null in any case. The reference's colour is computed once here,
        // before the walk over the book.
        if (!reference || method < 0 || method > 4 || max_count < 0 || !count || (max_count > 0 && !names) ||
            ink_lab(lib, *reference, d50_of(lib), ref) != 0)
            return -1;
        std::vector<std::pair<double, std::string>> found;
        int32_t state = kDbIterFirst;
        // Each object the walk returns belongs to this loop, and reset deletes the one before as
        // the next arrives. The name is copied into found, since the ink does not outlive its
        // turn.
        for (std::unique_ptr<TObj> o(db.db_list_object_full(id, &state)); o;
             o.reset(db.db_list_object_full(id, &state))) {
            TInk *ink = dynamic_cast<TInk *>(o.get());
            double lab[3];
            // Objects that are not inks and inks whose colour cannot be computed are passed over
            // without an error, so fewer inks than the book holds may be compared.
            if (ink && ink_lab(lib, *ink, d50_of(lib), lab) == 0)
                found.emplace_back(lab_difference(method, ref, lab), ink->GetName());
        }
        // The stable sort leaves inks of equal difference in the order of the book, which keeps
        // the answer the same from one call to the next.
        std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        const size_t n = std::min(found.size(), size_t(max_count));
        kept.clear();
        for (size_t i = 0; i < n; ++i)
            kept.push_back(found[i].second);
        // A loop of its own, after kept has its final size: growing the vector moves its strings,
        // and a short string keeps its text inside itself, so a pointer taken during the filling
        // could dangle.
        for (size_t i = 0; i < n; ++i) {
            names[i] = kept[i].c_str();
            if (differences)
                differences[i] = found[i].first;
        }
        *count = int32_t(n);
        return 0;
    });
}

int32_t TCMSLibrary::TIDB_SetNrOfColumnsInBook(Handle h, const char *book, int32_t count)
{
    // Sizes below 1 are refused here. What happens to inks beyond a smaller size is up to the
    // database.
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        return count > 0 ? db.SetNrOfColumnsInBook(id, count) : -1;
    });
}

int32_t TCMSLibrary::TIDB_SetNrOfRowsInBook(Handle h, const char *book, int32_t count)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        return count > 0 ? db.SetNrOfRowsInBook(id, count) : -1;
    });
}

int32_t TCMSLibrary::TIDB_SetPositionAtPos(Handle h, const char *book, int32_t page, int32_t column, int32_t row)
{
    return with_book(std::move(h), book, -1,
                     [&](TLibrary &, TIdb &db, const char *id) { return db.SetPositionAtPos(id, page, column, row); });
}

namespace {
// Whether a position lies inside the book's pages, columns and rows.
bool inside(TIdb &db, const char *id, int32_t page, int32_t column, int32_t row)
{
    // Each size is asked of the database anew, so the test fits the book as it is at this moment.
    // Should a size come back as -1, no position is inside.
    return page >= 0 && page < db.GetNrOfPagesInBook(id) && column >= 0 && column < db.GetNrOfColumnsInBook(id) &&
           row >= 0 && row < db.GetNrOfRowsInBook(id);
}
} // namespace

int32_t TCMSLibrary::TIDB_RemoveObjectAtPosition(Handle h, const char *book, int32_t page, int32_t column, int32_t row)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        return inside(db, id, page, column, row) ? db.RemoveObjectFromBook(id, page, column, row) : -1;
    });
}

int32_t TCMSLibrary::TIDB_ChangeObjectNameInBook(Handle h, const char *book, const char *name, const char *new_name)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        // Only the new name is stripped, in the way names are stored; the old one is looked up
        // just as it was given.
        const std::string n = stored_name(new_name);
        if (!name || n.empty())
            return -1;
        return db.ChangeObjectNameInBook(id, name, n.c_str());
    });
}

int32_t TCMSLibrary::TIDB_MoveObjectInBook(Handle h, const char *book, int32_t page, int32_t column, int32_t row,
                                           int32_t to_page, int32_t to_column, int32_t to_row)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        // Both ends are tested before anything moves, so a target outside the book leaves the ink
        // where it was. Whether the target may be occupied is for the database to decide.
        if (!inside(db, id, page, column, row) || !inside(db, id, to_page, to_column, to_row))
            return -1;
        return db.MoveObjectInBook(id, page, column, row, to_page, to_column, to_row);
    });
}

int32_t TCMSLibrary::TIDB_ClearPageInBook(Handle h, const char *book, int32_t page)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        return page >= 0 && page < db.GetNrOfPagesInBook(id) ? db.ClearPageInBook(id, page) : -1;
    });
}

int32_t TCMSLibrary::TIDB_ClearRowInBook(Handle h, const char *book, int32_t row)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        return row >= 0 && row < db.GetNrOfRowsInBook(id) ? db.ClearRowInBook(id, row) : -1;
    });
}

int32_t TCMSLibrary::TIDB_ClearColumnInBook(Handle h, const char *book, int32_t column)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        return column >= 0 && column < db.GetNrOfColumnsInBook(id) ? db.ClearColumnInBook(id, column) : -1;
    });
}

int32_t TCMSLibrary::TIDB_CompactBook(Handle h, const char *book)
{
    return with_book(std::move(h), book, -1, [](TLibrary &, TIdb &db, const char *id) { return db.CompactBook(id); });
}

bool TCMSLibrary::TIDB_BookIsQXWriteProtected2(Handle h, const char *book)
{
    return TIDB_BookIsQXWriteProtected(std::move(h), book);
}

bool TCMSLibrary::TIDB_CheckBook(Handle h, const char *book, char *out)
{
    return with_book(std::move(h), book, false, [&](TLibrary &, TIdb &db, const char *id) {
        std::string moved_to;
        // out is written only when the database answers true, and needs room for kPathOutSize
        // characters. On false the caller's buffer keeps its content.
        if (!db.CheckBook(id, "corrupt_inkbooks", &moved_to))
            return false;
        if (out)
            reuse_strncpy0(out, moved_to.c_str(), kPathOutSize - 1);
        return true;
    });
}

// Asks about the stored book, so an id IsBook does not accept is passed on too. For changes that
// are not yet written see TIDB_BookIsDirty.
bool TCMSLibrary::TIDB_BookIsModified(Handle h, const char *book)
{
    return with_idb(std::move(h), false, [&](TLibrary &, TIdb &db) {
        BookId id;
        return book_id(book, id) && db.BookChangedOnDisk(id);
    });
}

bool TCMSLibrary::TIDB_AnyBookModified(Handle h)
{
    return with_idb(std::move(h), false, [](TLibrary &, TIdb &db) { return db.AnyBookModified(); });
}

bool TCMSLibrary::TIDB_GetBookInfo(Handle h, const char *book, TDbBookInfo *info)
{
    return with_idb(std::move(h), false, [&](TLibrary &, TIdb &db) {
        BookId id;
        return info && book_id(book, id) && db.GetBookInfo(id, info);
    });
}

// The converter belongs to the book's colour group, not to the book: the loaded book only supplies
// the group's name. Null means an unknown book, one that does not load, or no converter found for
// the group.
CDB_DATA *TIdb::GetBookColorConverter(const char *book)
{
    BookId id;
    if (!book_id(book, id) || !IsBook(id))
        return nullptr;
    TDbBook *b = loaded_book(*this, id);
    return b ? tcdb_ink_group_cdb(this, b->GetColourGroupName()) : nullptr;
}

CDB_DATA *TCMSLibrary::TIDB_GetBookColorConverter(Handle h, const char *book, int32_t index)
{
    return with_idb(std::move(h), static_cast<CDB_DATA *>(nullptr), [&](TLibrary &, TIdb &db) -> CDB_DATA * {
        // Only the sign of index counts; 0 and every higher value give the same converter.
        return index < 0 ? nullptr : db.GetBookColorConverter(book);
    });
}

int32_t TCMSLibrary::TIDB_ReloadInkDatabase(Handle h)
{
    return cms_api::with_library(std::move(h), -1, [](TLibrary &lib) -> int32_t {
        reuse_debug("Unloading Inks and Ink Books...");
        return lib.ReloadInks();
    });
}

int32_t TCMSLibrary::TIDB_ImportBook(Handle h, const char *first, const char *second, char *message)
{
    return with_idb(std::move(h), -1,
                    [&](TLibrary &, TIdb &db) -> int32_t { return db.ImportBook(first, second, message); });
}

int32_t TCMSLibrary::TIDB_ImportInkBook(Handle h, void *archive, void *first, void *second)
{
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        char message[256] = {};
        // archive comes untyped and must really point to a FilePacker, as the cast cannot check
        // it. The message the import writes stays in the local buffer and is dropped;
        // TIDB_ImportBook is the form that returns it.
        return archive ? db.ImportInkBookFP(static_cast<FilePacker *>(archive), first, second, message) : -1;
    });
}

int32_t TCMSLibrary::TIDB_GetFreePositionFrom(Handle h, const char *book, int32_t page, int32_t column, int32_t row,
                                              int32_t *out_page, int32_t *out_column, int32_t *out_row, int32_t)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        TDbBook *b = loaded_book(db, id);
        if (!b || !out_page || !out_column || !out_row)
            return -1;
        const int32_t pages = b->GetNrOfPages(), columns = b->GetNrOfColumns(), rows = b->GetNrOfRows();
        // The starting position must lie inside the book. Together with the start values in the
        // loops this means that only existing positions are read.
        if (page < 0 || column < 0 || row < 0 || page >= pages || column >= columns || row >= rows)
            return -1;
        for (int32_t p = page; p < pages; ++p)
            for (int32_t c = p == page ? column : 0; c < columns; ++c)
                for (int32_t r = p == page && c == column ? row : 0; r < rows; ++r) {
                    TObj *o = nullptr;
                    if (b->GetObject(p, c, r, &o) != 0)
                        return -1;
                    if (!o) {
                        *out_page = p, *out_column = c, *out_row = r;
                        return 0;
                    }
                }
        // 1 says that the book was searched and has nothing free from here on, unlike -1 for a bad
        // argument or a position that cannot be read. Positions before the start are not looked
        // at.
        return 1;
    });
}

TObj *TCMSLibrary::TIDB_GetObjectOfPage(Handle h, const char *book, int32_t *state, int32_t page)
{
    return with_book(std::move(h), book, static_cast<TObj *>(nullptr), [&](TLibrary &, TIdb &db, const char *id) {
        // Only the upper limit of page is tested. A page of -1 goes through to the database, the
        // value TIDB_FindInkOfType uses when it does not ask for one page.
        return state && page < db.GetNrOfPagesInBook(id) ? db.ListObjectsInBookDB(id, state, page) : nullptr;
    });
}

TObj *TCMSLibrary::TIDB_FindInkOfType(Handle h, const char *book, int32_t *state, int32_t type)
{
    return with_book(std::move(h), book, static_cast<TObj *>(nullptr),
                     [&](TLibrary &, TIdb &db, const char *id) -> TObj * {
                         if (!state)
                             return nullptr;
                         // Each listed object is a new reference: the ones passed over go again.
                         while (TObj *o = db.ListObjectsInBookDB(id, state, -1)) {
                             const auto *ink = dynamic_cast<TInk *>(o);
                             // Type 0 accepts any object, even one that is not an ink; every other
                             // type needs an ink. What is returned belongs to the caller, who
                             // continues the search by passing the same state again.
                             if (type == 0 || (ink && ink->GetInkType() == type))
                                 return o;
                             delete o;
                         }
                         return nullptr;
                     });
}

int32_t TCMSLibrary::TIDB_ReplaceObjectInBook(Handle h, const char *book, const char *name, TObj *object,
                                              const char *text)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) {
        return db.ReplaceObjectInBook(id, name, object, text);
    });
}

int32_t TCMSLibrary::TIDB_GetInkDisplayName(Handle h, const char *book, const char *ink, char *out)
{
    // The database itself is not used, since the translation is a static function; with_idb only
    // makes sure that a library is open. The book's existence is not tested, and out must hold 256
    // characters.
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &) -> int32_t {
        return out ? TIdb::GetInkDisplayName(book, ink, out, 256) : -1;
    });
}

int32_t TCMSLibrary::TIDB_GetInkNameFromDisplayName(Handle h, const char *book, const char *display, char *out)
{
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &) -> int32_t {
        return out ? TIdb::GetInkNameFromDisplayName(book, display, out, 256) : -1;
    });
}

int32_t TCMSLibrary::TIDB_GetBookPitName(Handle h, const char *book, char *out)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        // The other name is put in only here, after with_book has tested the id as it was given.
        // The retired id must therefore still be a known book to get this far.
        TDbBook *b = loaded_book(db, pit_book_id(id));
        TIdbGroup *g = b ? dynamic_cast<TIdbGroup *>(b->GetGroup()) : nullptr;
        if (!g || !out)
            return -1;
        reuse_strncpy0(out, g->GetPitName(), 255);
        return 0;
    });
}

const char *TCMSLibrary::TIDB_GetInkName(Handle h, const char *book, const char *ink)
{
    return with_idb(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &, TIdb &db) -> const char * {
        std::string id;
        // An unknown or refused book gives the caller's own pointer back, so the result can be
        // shown without a test. Null comes back when there is no library or no ink name was given.
        if (!ink || !book_id(book, &id) || !db.IsBook(id.c_str()))
            return ink;
        return db.GetInkName(id.c_str(), ink);
    });
}

const char *TCMSLibrary::TIDB_GetInkAbbreviation(Handle h, const char *book, const char *ink)
{
    // The ink found is deleted when the body ends, and its abbreviation with it, so the text is
    // copied here. It lasts until the next successful lookup on this thread.
    thread_local std::string kept;
    return with_idb(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &, TIdb &db) -> const char * {
        std::string id;
        std::unique_ptr<TInk> found(ink && book_id(book, &id) && db.IsBook(id.c_str()) ? db.GetInk(id.c_str(), ink)
                                                                                       : nullptr);
        // Without such an ink the caller's own pointer is returned, not a copy, so its lifetime is
        // the caller's affair. An ink that is found but has no abbreviation gives a copy of the
        // name asked for.
        if (!found)
            return ink;
        const char *a = found->GetAbbreviation();
        kept = a && *a ? a : ink;
        return kept.c_str();
    });
}

const char *TCMSLibrary::TIDB_GetNextLoadedBook(Handle h, int32_t *state)
{
    return with_idb(std::move(h), static_cast<const char *>(nullptr), [&](TLibrary &, TIdb &db) -> const char * {
        if (!state)
            return nullptr;
        int32_t mode = *state == 0 ? kDbIterFirst : kDbIterNext;
        *state = 1;
        return db.NextLoadedBookName(&mode);
    });
}

bool TCMSLibrary::TIDB_FindStandardBookOfInk(Handle h, const char *ink, char *book_out)
{
    return with_idb(std::move(h), false, [&](TLibrary &, TIdb &db) {
        if (book_out)
            book_out[0] = '\0';
        if (!ink)
            return false;
        for (const char *b : kStandardBooks) {
            // The ink is opened only to see whether the book has it; the temporary deletes it
            // again at once. Standard books that are not installed are skipped by the IsBook test.
            if (std::unique_ptr<TInk>(db.IsBook(b) ? db.GetInk(b, ink) : nullptr)) {
                if (book_out)
                    reuse_strncpy0(book_out, b, 255);
                return true;
            }
        }
        return false;
    });
}

int32_t TCMSLibrary::TIDB_ListInkNames(Handle h, const char *book, std::set<std::string> &names)
{
    return with_book(std::move(h), book, -1, [&](TLibrary &, TIdb &db, const char *id) -> int32_t {
        const int32_t pages = db.GetNrOfPagesInBook(id), rows = db.GetNrOfRowsInBook(id),
                      columns = db.GetNrOfColumnsInBook(id);
        if (pages < 0 || rows < 0 || columns < 0)
            return -1;
        // The names are gathered in a set of their own and swapped in at the end, so a failure
        // leaves the caller's set untouched. On success the old content of names is replaced, not
        // added to.
        std::set<std::string> found;
        int32_t state = kDbIterFirst;
        // The number of positions is the most objects a book can hold, so the walk is bounded even
        // if the listing does not end by itself. Normally the first null object ends it.
        for (int64_t i = 0, n = int64_t(pages) * rows * columns; i < n; ++i) {
            std::unique_ptr<TObj> o(db.db_list_object_full(id, &state));
            if (!o)
                break;
            if (const TInk *ink = dynamic_cast<const TInk *>(o.get()))
                found.insert(ink->GetName());
        }
        names.swap(found);
        return 0;
    });
}

std::shared_ptr<std::set<std::string>> TCMSLibrary::TIDB_AddMissingInks(Handle h, const char *destination,
                                                                        const char *source, int32_t *status)
{
    auto result = std::make_shared<std::set<std::string>>();
    auto set_status = [&](int32_t v) {
        if (status)
            *status = v;
    };
    std::set<std::string> in_destination, in_source, added;
    // Both lists are taken before anything is written, so the walk below is not disturbed by the
    // inks it adds. The names are compared exactly, case included. h is passed as a copy each time
    // because it is needed again.
    if (TIDB_ListInkNames(h, destination, in_destination) != 0 || TIDB_ListInkNames(h, source, in_source) != 0) {
        set_status(-1);
        return result;
    }
    for (const std::string &name : in_source) {
        if (in_destination.count(name))
            continue;
        std::unique_ptr<TInk> ink(TInk_New(h, source, name.c_str()));
        // An ink that is listed but cannot be opened is left out without an error, and the walk
        // goes on with the next name.
        if (!ink)
            continue;
        int32_t step = 0, p = 0, c = 0, r = 0;
        // A full destination grows by one page and is asked once more. If that fails as well the
        // walk ends with -1; otherwise p, c and r hold the new position.
        if (TIDB_GetFreePosition(h, destination, &p, &c, &r) != 0) {
            const int32_t pages = TIDB_GetNrOfPages(h, destination);
            if (pages < 0 || TIDB_SetNrOfPagesInBook(h, destination, pages + 1) != 0 ||
                TIDB_GetFreePosition(h, destination, &p, &c, &r) != 0)
                step = -1;
        }
        std::unique_ptr<TInk> copy(step == 0 ? TInk_CopyToNonsaveable(h, ink.get()) : nullptr);
        if (step == 0 && !copy)
            step = -1;
        if (step == 0) {
            // Placed without replace, under the name it has in the source book. The name counts as
            // added only when the book took the ink.
            step = TIDB_PutInkAtPosition(h, destination, p, c, r, copy.get(), name.c_str(), false);
            if (step == 0)
                added.insert(name);
        }
        copy.reset();
        ink.reset();
        // The first failure ends the walk and gives an empty set, because added is handed over
        // only at the very end. Inks placed before the failure stay in the destination.
        if (step != 0) {
            set_status(step);
            return result;
        }
    }
    result->swap(added);
    set_status(0);
    return result;
}

// ---------------------------------------------------------------- inks

TInk *TCMSLibrary::TInk_CopyToNonsaveable(Handle h, const TInk *ink)
{
    return with_idb(std::move(h), static_cast<TInk *>(nullptr), [&](TLibrary &, TIdb &db) -> TInk * {
        if (!ink)
            return nullptr;
        // Works on a copy because the caller's ink is const and the database takes a pointer it
        // may write through. The name actually used comes back in stored, and the ink is opened
        // again under that one. The caller owns the result.
        TInk copy(*ink);
        char stored[kDbNameMax + 1] = {};
        if (db.AddToNonsaveable(&copy, "Yellow 012", stored) != 0)
            return nullptr;
        return db.GetInk(kNonsaveable, stored);
    });
}

TInk *TCMSLibrary::TInk_New(Handle h, const char *book, const char *ink)
{
    // A new ink that the caller must delete. Null stands for a missing library, book or ink alike.
    return with_book(std::move(h), book, static_cast<TInk *>(nullptr),
                     [&](TLibrary &, TIdb &db, const char *id) { return ink ? db.GetInk(id, ink) : nullptr; });
}

TInk *TCMSLibrary::TInk_NewAtBookPosition(Handle h, const char *book, int32_t page, int32_t column, int32_t row)
{
    return with_book(std::move(h), book, static_cast<TInk *>(nullptr),
                     [&](TLibrary &, TIdb &db, const char *id) { return idb_get_ink(&db, id, page, column, row); });
}

TInk *TCMSLibrary::TInk_NewFromProcData(Handle h, const char *process, const double *values, double, const char *text,
                                        void *)
{
    return cms_api::with_library(std::move(h), static_cast<TInk *>(nullptr), [&](TLibrary &lib) -> TInk * {
        if (!process || !values)
            return nullptr;
        int32_t n = 0;
        std::string kind;
        // The three colour kinds are handled without the process factory. "lab_wp" is read like
        // "lab", and kind stays empty for every other name, which is the sign for a device process
        // below. values must hold n numbers: 36, 3, or the number of inks of the process.
        if (reuse_strcmp_nocase(process, "spec") == 0) {
            n = kSpectrumValues;
            kind = "spec";
        } else if (reuse_strcmp_nocase(process, "lab") == 0 || reuse_strcmp_nocase(process, "lab_wp") == 0) {
            n = 3;
            kind = "lab";
        } else if (reuse_strcmp_nocase(process, "xyz") == 0) {
            n = 3;
            kind = "xyz";
        }
        std::vector<double> colour;
        if (kind.empty()) {
            // A device process of the process factory (one whose black and white encodings are
            // known): its model reads each value v as given (1 no ink or white, 0 full ink or
            // black) and gives the colour the ink keeps, in CIELAB relative to the process's
            // white.
            TProcFac *factory = lib.GetProcFac();
            TProc *proc = factory ? factory->GetProc(process) : nullptr;
            if (!proc)
                return nullptr;
            // Gives the process back to its factory on each of the returns below, failures
            // included. It goes out of scope at the end of this branch, before the ink is made.
            struct Release {
                TProcFac *factory;
                TProc *proc;
                ~Release() { factory->ReleaseProc(proc); }
            } release{factory, proc};
            n = proc->GetNrOfInks();
            double white = 0, black = 0;
            // Besides the limits on the number of inks, a process whose encodings the factory does
            // not know is refused here; the two values themselves are not used further.
            if (n <= 0 || n > kInkColorMaxValues || factory->GetEncodings(proc->GetName(), &white, &black) != 0)
                return nullptr;
            std::vector<double> device(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                if (!std::isfinite(values[i]))
                    return nullptr;
                device[size_t(i)] = values[i];
            }
            colour.assign(3, 0.0);
            if (TCMS_ProcDevToLab(proc, 1, device.data(), colour.data(), nullptr, 1, nullptr) != 0)
                return nullptr;
            // The input was finite, but a model may still give something that is not. Such a
            // colour is refused, as it would be if it had been passed in directly.
            for (double v : colour)
                if (!std::isfinite(v))
                    return nullptr;
            kind = "lab";
        } else {
            for (int32_t i = 0; i < n; ++i)
                if (!std::isfinite(values[i]))
                    return nullptr;
            colour.assign(values, values + n);
        }
        // A name of nothing but white space is refused, with the report of the books that
        // refuse it; an empty one gives an unnamed ink.
        const std::string name = stored_name(text);
        // Null and "" both give an unnamed ink, while "  " is an error. The test needs the text as
        // it was given, since all three are empty once stripped.
        if (text && *text && name.empty()) {
            reuse_error("Empty string is not a valid inkname", kSource, __LINE__);
            return nullptr;
        }
        if (name.size() > kDbNameMax)
            return nullptr;
        // Made last, when nothing can be refused any more, so no failure path has an ink to
        // delete. The caller owns it.
        TInk *ink = new TInk(&lib, TInkColor{kind, std::move(colour)});
        if (!name.empty())
            ink->SetName(name.c_str());
        return ink;
    });
}

// Colour-name lookup: process colours, then colour-standards names of the standard books, then
// the write-protected books (cloud libraries among them), then "designer".
int32_t TCMSLibrary::TIDB_FindInkByName(Handle h, const char *colour, const char *, char *book_out, char *ink_out)
{
    return with_idb(std::move(h), 0, [&](TLibrary &, TIdb &db) -> int32_t {
        // The result is 0 on each path, with or without a library, so it says nothing about
        // success. Callers look at book_out, and should clear both buffers beforehand, as neither
        // is written when the call ends here.
        if (!colour || !book_out || !ink_out)
            return 0;
        // Opens the ink and, only if it exists, writes both outputs. The ink's own name is
        // reported, which may differ from the text searched for, and its group name takes
        // precedence over the book's id.
        auto hit = [&](const char *book, const char *name) {
            std::unique_ptr<TInk> ink(db.IsBook(book) ? db.GetInk(book, name) : nullptr);
            if (!ink)
                return false;
            reuse_strncpy0(ink_out, ink->GetName(), 255);
            reuse_strncpy0(book_out, ink->GetGroupName() && *ink->GetGroupName() ? ink->GetGroupName() : book, 255);
            return true;
        };
        std::string t = colour;
        // "Process Cyan" and plain "cyan" both end as ink "Cyan" in book "process". The answer
        // comes from the table, so that book need not exist.
        if (t.size() >= 8 && reuse_strncmp_nocase(t.c_str(), "Process ", 8) == 0)
            t = t.substr(8);
        static const char *const process[][2] = {
            {"cyan", "Cyan"}, {"magenta", "Magenta"}, {"yellow", "Yellow"}, {"black", "Black"}};
        for (const auto &p : process)
            if (reuse_strcmp_nocase(t.c_str(), p[0]) == 0) {
                reuse_strncpy0(ink_out, p[1], 255);
                reuse_strncpy0(book_out, "process", 255);
                return 0;
            }
        std::string name = colour;
        if (name.size() >= 8 && reuse_strncmp_nocase(name.c_str(), "VELMORA ", 8) == 0) {
            std::string b = name.substr(8, 255);
            // Compares the end of the name without regard to case. The length test keeps the
            // pointer from starting before the text.
            auto ends = [&](const char *suffix) {
                const size_t n = std::strlen(suffix);
                return b.size() >= n && reuse_strcmp_nocase(b.c_str() + b.size() - n, suffix) == 0;
            };
            std::string s;
            size_t cut = 0;
            // The suffix picks the last letter of the book ids tried and is cut off the name. "185
            // C" gives s = "c" and the bare name "185"; "185 CVU" gives s = "u" and cuts 4
            // characters. The blank before the letters is part of each suffix, so the name is left
            // without one at its end.
            if (ends(" C") || ends(" U") || ends(" M")) {
                s = std::string(1, char(std::tolower(static_cast<unsigned char>(b.back()))));
                cut = 2;
            } else if (ends(" CV")) {
                s = 'c'; // a character: GCC 12 at -O3 misreports assigning a literal (bug 105651)
                cut = 3;
            } else if (ends(" CVC") || ends(" CVU") || ends(" CVM")) {
                s = std::string(1, char(std::tolower(static_cast<unsigned char>(b.back()))));
                cut = 4;
            }
            if (cut) {
                const std::string bare = b.substr(0, b.size() - cut);
                // For s = "c" the books tried are wqz1000c, tqbsc, tqmxc and jyxc, in this order,
                // and the first that has the bare name wins. Some combinations are no book at all;
                // hit skips those. If none fits, the walk below looks for the full text.
                for (const char *prefix : {"wqz1000", "tqbs", "tqmx", "jyx"})
                    if (hit((prefix + s).c_str(), bare.c_str()))
                        return 0;
            }
        }
        int32_t mode = kDbIterFirst;
        for (const char *book = db.NextBookName(&mode); book; book = db.NextBookName(&mode)) {
            const std::string id = book; // the walk's text may change under the lookups
            // Leaves the walk only write-protected books that were not covered above or set aside
            // by name. Every test must use the copied id, not the walk's pointer.
            if (reuse_strcmp_nocase(id.c_str(), kNonsaveable) == 0 || is_standard_book(id.c_str()) ||
                reuse_strcmp_nocase(id.c_str(), "process") == 0 ||
                reuse_strcmp_nocase(id.c_str(), "RidedezAdizaz") == 0 || !db.BookIsWriteProtected(id.c_str()))
                continue;
            if (hit(id.c_str(), colour))
                return 0;
        }
        if (hit("designer", colour))
            return 0;
        // Nothing was found: the text comes back unchanged with an empty book, and that empty book
        // is how a caller recognises a miss.
        reuse_strncpy0(ink_out, colour, 255);
        book_out[0] = '\0';
        return 0;
    });
}

// ---------------------------------------------------------------- C entries on the process-wide database

using cms_api::process_handle;

// The handle is fetched anew at every call, so these entries follow whatever library the process
// has at that moment. Without one they give the failure value of the handle form they call.
bool TIDB_BookExists(const char *book) { return TCMSLibrary::TIDB_BookExists(process_handle(), book); }
bool TIDB_BookIsWriteProtected(const char *book)
{
    return TCMSLibrary::TIDB_BookIsWriteProtected(process_handle(), book);
}
bool TIDB_BookIsQXWriteProtected(const char *book)
{
    return TCMSLibrary::TIDB_BookIsQXWriteProtected(process_handle(), book);
}
int32_t TIDB_CreateBook(const char *book, const char *pit, int32_t pages, int32_t columns, int32_t rows)
{
    // The plain form is TIDB_CreateBookEx with option 0.
    return TCMSLibrary::TIDB_CreateBook(process_handle(), book, pit, pages, columns, rows, 0);
}
int32_t TIDB_CreateBookEx(const char *book, const char *pit, int32_t pages, int32_t columns, int32_t rows,
                          int32_t option)
{
    return TCMSLibrary::TIDB_CreateBook(process_handle(), book, pit, pages, columns, rows, option);
}
int32_t TIDB_RemoveBook(const char *book) { return TCMSLibrary::TIDB_RemoveBook(process_handle(), book); }
int32_t TIDB_ReloadBook(const char *book) { return TCMSLibrary::TIDB_ReloadBook(process_handle(), book); }
int32_t TIDB_FlushBook(const char *book)
{
    // No progress reports here; both null arguments mean that the database gets no progress
    // object.
    return TCMSLibrary::TIDB_FlushBook(process_handle(), book, nullptr, nullptr);
}
int32_t TIDB_FlushBookAs(const char *book, const char *new_book)
{
    return TCMSLibrary::TIDB_FlushBookAs(process_handle(), book, new_book, nullptr, nullptr, nullptr);
}
int32_t TIDB_FlushAll() { return TCMSLibrary::TIDB_FlushAll(process_handle()); }
int32_t TIDB_GetBookFileKind(const char *book) { return TCMSLibrary::TIDB_GetBookFileKind(process_handle(), book); }
int32_t TIDB_GetBookPositionKind(const char *book)
{
    return TCMSLibrary::TIDB_GetBookPositionKind(process_handle(), book);
}
int32_t TIDB_GetNrOfPages(const char *book) { return TCMSLibrary::TIDB_GetNrOfPages(process_handle(), book); }
int32_t TIDB_GetNrOfColumns(const char *book) { return TCMSLibrary::TIDB_GetNrOfColumns(process_handle(), book); }
int32_t TIDB_GetNrOfRows(const char *book) { return TCMSLibrary::TIDB_GetNrOfRows(process_handle(), book); }
int32_t TIDB_GetNrOfPagesInBook(const char *book) { return TIDB_GetNrOfPages(book); }
int32_t TIDB_GetNrOfColumnsInBook(const char *book) { return TIDB_GetNrOfColumns(book); }
int32_t TIDB_GetNrOfRowsInBook(const char *book) { return TIDB_GetNrOfRows(book); }
int32_t TIDB_GetNrOfObjects(const char *book) { return TCMSLibrary::TIDB_GetNrOfObjects(process_handle(), book); }
int32_t TIDB_SetNrOfPagesInBook(const char *book, int32_t count)
{
    return TCMSLibrary::TIDB_SetNrOfPagesInBook(process_handle(), book, count);
}
int32_t TIDB_SetPositionAtPage(const char *book, int32_t page)
{
    return TCMSLibrary::TIDB_SetPositionAtPage(process_handle(), book, page);
}
int32_t TIDB_GetEndPosition(const char *book, int32_t *page, int32_t *column, int32_t *row)
{
    return TCMSLibrary::TIDB_GetEndPosition(process_handle(), book, page, column, row);
}
int32_t TIDB_GetInkPosition(const char *book, int32_t *page, int32_t *column, int32_t *row, const char *ink)
{
    return TCMSLibrary::TIDB_GetInkPosition(process_handle(), book, page, column, row, ink);
}
// As in the handle form, the object returned is the caller's to delete, and state starts at
// kDbIterFirst.
TObj *TIDB_ListObjectsOfBook(const char *book, int32_t *state)
{
    return TCMSLibrary::TIDB_ListObjectsOfBook(process_handle(), book, state);
}
int32_t TIDB_PutInkAtPosition(const char *book, int32_t page, int32_t column, int32_t row, TInk *ink, const char *name,
                              bool replace)
{
    return TCMSLibrary::TIDB_PutInkAtPosition(process_handle(), book, page, column, row, ink, name, replace);
}
int32_t TIDB_RemoveObjectFromBook(const char *book, const char *name)
{
    return TCMSLibrary::TIDB_RemoveObjectFromBook(process_handle(), book, name);
}
const char *TIDB_GetNextBook(int32_t *state) { return TCMSLibrary::TIDB_GetNextBook(process_handle(), state); }
const char *TIDB_GetNextBookOfKind(int32_t *state, int32_t selector)
{
    return TCMSLibrary::TIDB_GetNextBookOfKind(process_handle(), state, selector);
}
const char *TIDB_NextBookName(int32_t *state, int32_t kind)
{
    return TCMSLibrary::TIDB_NextBookName(process_handle(), state, kind);
}
const char *TIDB_GetNextGroup(int32_t *state) { return TCMSLibrary::TIDB_GetNextGroup(process_handle(), state); }
int32_t TIDB_GetBookGUIName(const char *book, char *out)
{
    return TCMSLibrary::TIDB_GetBookGUIName(process_handle(), book, out);
}
int32_t TIDB_GetBookDisplayName(const char *book, char *out)
{
    return TCMSLibrary::TIDB_GetBookDisplayName(process_handle(), book, out);
}
int32_t TIDB_BookDisplayName(const char *book, char *out)
{
    if (!out)
        return -1;
    // The buffer is emptied before the book is looked up, so an unknown book leaves an empty text
    // beside the -1.
    out[0] = '\0';
    // Only a book the ink database knows has a display name; an unknown id is not echoed back.
    if (!TCMSLibrary::TIDB_BookExists(process_handle(), book))
        return -1;
    return TCMSLibrary::TIDB_GetBookDisplayName(process_handle(), book, out);
}
int32_t TIDB_FindClosestInks(const TInk *reference, const char *book, int32_t method, int32_t max_count, int32_t *count,
                             const char **names, double *differences)
{
    return TCMSLibrary::TIDB_FindClosestInks(process_handle(), reference, book, method, max_count, count, names,
                                             differences);
}
int32_t TIDB_FindInkByName(const char *colour, const char *preferred, char *book_out, char *ink_out)
{
    return TCMSLibrary::TIDB_FindInkByName(process_handle(), colour, preferred, book_out, ink_out);
}

int32_t TIDB_StandardInkName(const char *book, const char *ink, char *out)
{
    if (!out)
        return -1;
    out[0] = 0;
    // Asked separately because TIDB_FindInkByName answers 0 even without a library, and the echo
    // below would then look like a proper answer.
    const bool open = with_idb(process_handle(), false, [](TLibrary &, TIdb &) { return true; });
    if (!open || !book || !ink)
        return -1;
    // The one-letter names are known only for this book, and any other ink of it goes on to the
    // general search. "K" gives "black"; "cyan" is not in this table and comes back as "Cyan" from
    // the search.
    if (reuse_strcmp_nocase(book, "process") == 0) {
        static const char *const process[][2] = {{"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}, {"K", "black"}};
        for (const auto &p : process)
            if (reuse_strcmp_nocase(ink, p[0]) == 0) {
                reuse_strncpy0(out, p[1], 255);
                return 0;
            }
    }
    char found_book[256] = {}, found_ink[256] = {};
    TIDB_FindInkByName(ink, book, found_book, found_ink);
    // The name found counts only if it comes from the very book asked for. In every other case the
    // caller's name is echoed, cut at 255 characters, and the result is still 0.
    reuse_strncpy0(out, found_ink[0] && reuse_strcmp_nocase(found_book, book) == 0 ? found_ink : ink, 255);
    return 0;
}

TInk *TInk_New(const char *book, const char *ink) { return TCMSLibrary::TInk_New(process_handle(), book, ink); }
TInk *TInk_NewAtBookPosition(const char *book, int32_t page, int32_t column, int32_t row)
{
    return TCMSLibrary::TInk_NewAtBookPosition(process_handle(), book, page, column, row);
}
TInk *TInk_NewFromProcData(const char *process, const double *values, double tint, const char *text, void *output)
{
    return TCMSLibrary::TInk_NewFromProcData(process_handle(), process, values, tint, text, output);
}

// ---------------------------------------------------------------- ink queries (no handle)

int32_t TInk_GetNames(const TInk *ink, const char **book, const char **name)
{
    // Both outputs are optional, and the result is 0 even for a null ink, which gives null texts.
    // The texts belong to the ink and last no longer than it does.
    if (book)
        *book = ink ? ink->GetGroupName() : nullptr;
    if (name)
        *name = ink ? ink->GetName() : nullptr;
    return 0;
}

int32_t TInk_GetCIEValue(const TInk *ink, const TIlluminant *illuminant, int32_t, double *out)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!out)
            return -1;
        TLibrary *lib = library_of(ink);
        // An ink that is null, has no library or gives no XYZ sets 100, 0, 0 and still returns 0.
        // The result therefore does not tell a computed colour from this substitute.
        if (!ink || !lib) {
            out[0] = 100.0;
            out[1] = out[2] = 0.0;
            return 0;
        }
        if (ink->GetXYZ(illuminant ? illuminant : lib->GetIlluminant(), lib->GetObserver(), out) != 0) {
            out[0] = 100.0;
            out[1] = out[2] = 0.0;
        }
        return 0;
    });
}

// CIELAB of the ink under D50 with the library's observer; what the cloud client lists for a
// library's shades and the lookup answers for a colour. No ink is the bare white, Lab 100, 0, 0.
int32_t TInk_GetLab(const TInk *ink, double *lab)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!lab)
            return -1;
        if (!ink) {
            lab[0] = 100.0, lab[1] = 0.0, lab[2] = 0.0;
            return 0;
        }
        // An ink without a library is an error here, unlike a null ink, which counts as bare
        // white.
        TLibrary *lib = library_of(ink);
        if (!lib)
            return -1;
        return ink_lab(*lib, *ink, d50_of(*lib), lab);
    });
}

// The number of tone values (measured tint steps on white) of an ink; 0 for a colour ink. The
// ink's raster values also count the bare substrate, which is no tint step of the ink.
int32_t TInk_GetNrOfToneValues(const TInk *ink, int32_t *count)
{
    if (!ink || !count)
        return -1;
    int32_t raster = 0;
    if (ink->GetNrOfRasterValues(&raster) != 0)
        return -1;
    *count = raster > 0 ? raster - 1 : 0;
    return 0;
}

// The colour data an ink stores, in the kind asked for: its own values when the kind is the
// one it is stored in (or none is named), else "xyz" (D50) or "lab" (D50) computed from them.
int32_t TInk_GetColorData(const TInk *ink, double *out, int32_t *count, const char *kind)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TInkColor c;
        if (!ink || !out || !count || ink->GetColourOnWhite(&c) != 0 || c.values.empty())
            return -1;
        // The stored values are copied as they are, with no library needed, and out must have room
        // for all of them, for instance 36 for a spectrum. Asking for "spec" when the ink is
        // stored as "lab" ends with -1, because only the way to "lab" and "xyz" is computed.
        if (!kind || !*kind || reuse_strcmp_nocase(kind, c.process.c_str()) == 0) {
            std::copy(c.values.begin(), c.values.end(), out);
            *count = int32_t(c.values.size());
            return 0;
        }
        TLibrary *lib = library_of(ink);
        if (!lib)
            return -1;
        if (reuse_strcmp_nocase(kind, "lab") == 0) {
            if (ink_lab(*lib, *ink, d50_of(*lib), out) != 0)
                return -1;
        } else if (reuse_strcmp_nocase(kind, "xyz") == 0) {
            if (ink->GetXYZ(d50_of(*lib), lib->GetObserver(), out) != 0)
                return -1;
        } else {
            return -1;
        }
        *count = 3;
        return 0;
    });
}

double TInk_GetOpacity(const TInk *ink) { return ink ? ink->GetOpacity() : -1.0; }
bool TInk_IsMeasured(const TInk *ink) { return ink && ink->IsRealInk(); }

int32_t TIDB_RemoveObjectAtPosition(const char *book, int32_t page, int32_t column, int32_t row)
{
    return TCMSLibrary::TIDB_RemoveObjectAtPosition(process_handle(), book, page, column, row);
}
const char *TIDB_GetInkName(const char *book, const char *ink)
{
    return TCMSLibrary::TIDB_GetInkName(process_handle(), book, ink);
}
TObj *TIDB_FindInkOfType(const char *book, int32_t *state, int32_t type)
{
    return TCMSLibrary::TIDB_FindInkOfType(process_handle(), book, state, type);
}
int32_t TIDB_GetInkDisplayName(const char *book, const char *ink, char *out)
{
    return TCMSLibrary::TIDB_GetInkDisplayName(process_handle(), book, ink, out);
}
int32_t TIDB_GetInkNameFromDisplayName(const char *book, const char *display, char *out)
{
    return TCMSLibrary::TIDB_GetInkNameFromDisplayName(process_handle(), book, display, out);
}
const char *TIDB_GetInkAbbreviation(const char *book, const char *ink)
{
    return TCMSLibrary::TIDB_GetInkAbbreviation(process_handle(), book, ink);
}
TInk *TInk_CopyToNonsaveable(const TInk *ink) { return TCMSLibrary::TInk_CopyToNonsaveable(process_handle(), ink); }

// Makes an ink of the caller's own that is in no book and must be deleted. TInk_CopyToNonsaveable
// goes through the database instead.
TInk *TInk_Copy(const TInk *ink)
{
    return cms_api::guard(static_cast<TInk *>(nullptr), [&]() -> TInk * { return ink ? new TInk(*ink) : nullptr; });
}

namespace {
// The colour of a colour ink, when it can be read.
bool colour_of(const TInk *ink, TInkColor *c) { return ink && ink->IsColourInk() && ink->GetColourOnWhite(c) == 0; }
} // namespace

int32_t TInk_GetAbbreviation(const TInk *ink, const char **abbreviation)
{
    // Falls back to the ink's name when the abbreviation is missing or empty. The text belongs to
    // the ink, and the result is 0 in any case.
    if (abbreviation)
        *abbreviation =
            !ink ? nullptr
                 : (ink->GetAbbreviation() && *ink->GetAbbreviation() ? ink->GetAbbreviation() : ink->GetName());
    return 0;
}
bool TInk_IsColourInk(const TInk *ink) { return ink && ink->IsColourInk(); }
bool TInk_IsLabColour(const TInk *ink)
{
    TInkColor c;
    return colour_of(ink, &c) && reuse_strcmp_nocase(c.process.c_str(), "lab") == 0;
}
bool TInk::IsLabColour() const { return TInk_IsLabColour(this); }
int32_t TInk::GetColor(double *values, char *process) const { return TInk_GetColor(this, values, process); }

// Either argument may be null and is then taken from the ink's library. If both are given, the ink
// needs no library at all.
int32_t TInk::GetCIEValue(const TIlluminant *illuminant, const TObserver *observer, int32_t, double *xyz) const
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!xyz)
            return -1;
        TLibrary *lib = library_of(this);
        const TIlluminant *ill = illuminant ? illuminant : lib ? lib->GetIlluminant() : nullptr;
        const TObserver *obs = observer ? observer : lib ? lib->GetObserver() : nullptr;
        // Same substitute as in TInk_GetCIEValue: 100, 0, 0 with the result 0 when no colour can
        // be computed.
        if (!ill || !obs || GetXYZ(ill, obs, xyz) != 0) {
            xyz[0] = 100.0;
            xyz[1] = xyz[2] = 0.0;
        }
        return 0;
    });
}

int32_t TInk::GetColorValue(const TIlluminant *illuminant, const TObserver *observer, int32_t, double *lab) const
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TLibrary *lib = library_of(this);
        if (!lab || !lib)
            return -1;
        // The default is D50 here, where GetCIEValue takes the library's own illuminant, and a
        // failure is reported as -1 without a substitute colour.
        const TIlluminant *ill = illuminant ? illuminant : d50_of(*lib);
        // One observer value serves both the ink's XYZ and the white point, since Lab is only
        // meaningful when the two agree. A given observer wins, then the library's, then
        // TObserver(0).
        const TObserver obs = observer ? *observer : lib->GetObserver() ? *lib->GetObserver() : TObserver(0);
        double xyz[3], white[3];
        if (!ill || GetXYZ(ill, &obs, xyz) != 0 || white_point(ill, obs, white) != 0)
            return -1;
        return TLabSpace(white).XYZToLab(xyz, lab) == 0 ? 0 : -1;
    });
}
bool TInk_IsSpectralColour(const TInk *ink)
{
    TInkColor c;
    return colour_of(ink, &c) && reuse_strcmp_nocase(c.process.c_str(), "spec") == 0;
}
// A measured ink or a colour ink stored as a spectrum; a colour ink given as Lab or XYZ has none.
bool TInk_HasSpectralData(const TInk *ink) { return ink && (ink->IsRealInk() || TInk_IsSpectralColour(ink)); }
int32_t TInk_GetNrOfRasterValues(const TInk *ink, int32_t *count)
{
    return ink && count ? ink->GetNrOfRasterValues(count) : -1;
}

int32_t TInk_GetValue(const TInk *ink, const char *process, double *values, int32_t *count, int32_t intent,
                      const TIlluminant *illuminant, int32_t, int32_t, int32_t, double, const char *, int32_t)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!ink)
            return -1;
        // Refused with a report before the other arguments are looked at, so it shows up even when
        // values is null.
        if (intent == -1) {
            reuse_error("TInk_GetValue : illegal rendering intent", kSource, __LINE__);
            return -1;
        }
        TLibrary *lib = library_of(ink);
        if (!lib || !process || !values)
            return -1;
        // The default is the library's illuminant, not D50 as in TInk_GetLab, so the two can give
        // different Lab values for the same ink. For device processes and spectra the illuminant
        // plays no part.
        const TIlluminant *ill = illuminant ? illuminant : lib->GetIlluminant();
        int32_t n = 0;
        if (reuse_strcmp_nocase(process, "lab") == 0) {
            if (ink_lab(*lib, *ink, ill, values) != 0)
                return -1;
            n = 3;
        } else if (reuse_strcmp_nocase(process, "xyz") == 0) {
            if (ink->GetXYZ(ill, lib->GetObserver(), values) != 0)
                return -1;
            n = 3;
        } else if (reuse_strcmp_nocase(process, "spec") == 0) {
            TInkColor c;
            // A spectrum is only handed out, not computed: an ink stored in another kind is
            // refused. The exact length is tested because the caller is told to expect 36 values.
            if (ink->GetColourOnWhite(&c) != 0 || c.process != "spec" || c.values.size() != size_t(kSpectrumValues))
                return -1;
            std::copy(c.values.begin(), c.values.end(), values);
            n = kSpectrumValues;
        } else {
            // Any other process of the database: the ink's colour on white in it, device
            // processes through their own models; one value per ink of the process, from 0 at
            // the process's black encoding to 1 at its white encoding (paper is 1 for every ink).
            TProcFac *fac = lib->GetProcFac();
            int32_t inks = 0;
            if (!fac || fac->GetProcInkInfo(process, nullptr, nullptr, &inks, nullptr, nullptr) != 0 || inks <= 0 ||
                inks > CDB_MAX_COORD)
                return -1;
            const double white = fac->GetWhiteEncoding(process), black = fac->GetBlackEncoding(process);
            // Equal encodings would make the scaling below divide by zero.
            if (white == black)
                return -1;
            // The values go into an array of the largest size first, which the test of inks
            // against CDB_MAX_COORD makes sufficient. Only the process's own number of inks
            // reaches the caller.
            double all[CDB_MAX_COORD] = {};
            if (ink->GetValue(process, TCMS_IntentFromUser(intent), all) != 0)
                return -1;
            for (int32_t i = 0; i < inks; ++i)
                values[i] = (all[i] - black) / (white - black);
            n = inks;
        }
        if (count)
            *count = n;
        return 0;
    });
}

int32_t TInk_GetValueBasic(const TInk *ink, const char *process, const TIlluminant *illuminant, double *values,
                           int32_t intent, int32_t, int32_t option_a, int32_t option_b, int32_t *count)
{
    // The same query with its arguments in another order; no text is passed on and the remaining
    // options are 0.
    return TInk_GetValue(ink, process, values, count, intent, illuminant, option_a, option_b, 0, 0.0, nullptr, 0);
}

int32_t TInk_GetColor(const TInk *ink, double *values, char *process)
{
    TInkColor c;
    // The limit of 15 characters leaves room for the zero in a 16-character buffer, which is what
    // the caller has to provide for process. values must hold as many numbers as the ink stores,
    // and their count is not returned.
    if (!ink || !values || !process || ink->GetColourOnWhite(&c) != 0 || c.values.empty() || c.process.size() > 15)
        return -1;
    std::copy(c.values.begin(), c.values.end(), values);
    std::memcpy(process, c.process.c_str(), c.process.size() + 1);
    return 0;
}

bool TIDB_IsStandardBook(const char *book) { return is_standard_book(book); }

// The colour-difference methods offered for matching are the colour-difference formulas of
// the three colour spaces (0 CIELAB, 1 CIECAM97s, 2 CIECAM02).
int32_t TCMS_GetMatchMethodCount(int32_t list) { return TCMS_GetNrOfDeltaEFormulas(list); }

const char *const *TCMS_GetMatchMethodNames(int32_t list) { return TCMS_GetDeltaEFormulaNames(list); }

// ---------------------------------------------------------------- kinds of inks

namespace {

// A null ink and an ink without a readable definition both give 0, so the comparisons with 3 and 5
// below are false for them.
int32_t primary_definition(const TInk *ink)
{
    int32_t code = 0;
    return ink && ink->GetPrimaryDefinition(&code) == 0 ? code : 0;
}

// -1 marks a count that could not be read, which keeps it apart from a true count of 0.
int32_t raster_count(const TInk *ink)
{
    int32_t n = -1;
    return ink && ink->GetNrOfRasterValues(&n) == 0 ? n : -1;
}

// The standard colours that base mixing leaves out: the mixing bases themselves and the
// process colours of the colour-standards book.
bool is_mixing_exception(const char *name)
{
    static const char *const kExceptions[] = {
        "8003",           "8021",      "8062",          "8100",         "8201",
        "8281",           "8321",      "Process Black", "Process Cyan", "Process Magenta",
        "Process Yellow", "Yellow 012"};
    for (const char *e : kExceptions)
        if (std::strcmp(name, e) == 0)
            return true;
    // "801" to "814" and "871" to "877".
    char *end = nullptr;
    const long n = std::strtol(name, &end, 10);
    // The length of 3 together with the range leaves only plain digits: a sign or a leading blank
    // would take up a character and leave a number below 801. An empty name fails the length test.
    return end && *end == '\0' && std::strlen(name) == 3 && ((n >= 801 && n <= 814) || (n >= 871 && n <= 877));
}

TIdb *ink_db(TLibrary *lib) { return lib ? dynamic_cast<TIdb *>(lib->GetIdb()) : nullptr; }

} // namespace

bool TInk_IsRecipe(const TInk *ink) { return primary_definition(ink) == 3; }
bool TInk_IsBasicPlusRaster(const TInk *ink) { return primary_definition(ink) == 5; }

bool TInk_IsCalibratorOrXYZ(const TInk *ink)
{
    TInkColor c;
    return colour_of(ink, &c) && (reuse_strcmp_nocase(c.process.c_str(), "xyz") == 0 ||
                                  reuse_strcmp_nocase(c.process.c_str(), "calibrator") == 0);
}

// Raster values count the bare substrate as well, so 2 means the substrate and a single tint.
bool TInk_IsRasterOnly(const TInk *ink) { return ink && ink->IsRealInk() && raster_count(ink) == 2; }

// A null ink counts as named this way, unlike in the neighbouring tests, where it gives false.
bool TInk_IsGuidNamed(const TInk *ink) { return !ink || TIDB_IsGuidName(ink->GetGroupName()); }

bool TInk_IsMeasuredSolid(const TInk *ink)
{
    // Anything but exactly 2 raster values passes, and that takes in the -1 of a count that could
    // not be read.
    return ink && ink->IsRealInk() && !TIDB_IsGuidName(ink->GetGroupName()) && raster_count(ink) != 2;
}

bool TIDB_IsInStandardList(const char *name)
{
    if (!name)
        return false;
    static const char *const kNamed[] = {"Polytinta Yellow",
                                         "Polytinta Orange",
                                         "Polytinta Magenta",
                                         "Polytinta Cyan",
                                         "Polytinta Green",
                                         "Polytinta Black",
                                         "8003",
                                         "8021",
                                         "8062",
                                         "8100",
                                         "8201",
                                         "8281",
                                         "8321"};
    for (const char *n : kNamed)
        if (std::strcmp(name, n) == 0)
            return true;
    // The numbers "7401" to "7547", written plainly.
    if (std::strlen(name) != 4)
        return false;
    // Done by hand because atoi would also accept a sign or stop at a letter. After this loop the
    // four characters are digits, so "7401" and "7547" are in and "7548" is out.
    for (const char *p = name; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    const int n = std::atoi(name);
    return n >= 7401 && n <= 7547;
}

bool TInk_IsInStandardList(const TInk *ink)
{
    // The same numbers in another book do not count: the ink must come from "wqz1000c", spelled
    // exactly so.
    return ink && std::strcmp(ink->GetGroupName(), "wqz1000c") == 0 && TIDB_IsInStandardList(ink->GetName());
}

bool TCMSLibrary::TIDB_IsPlainStandardColour(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), false, [&](TLibrary &lib) -> bool {
        TIdb *db = ink_db(&lib);
        return db && name && db->IsPlainStandardColour(name);
    });
}

// Goes by name alone, within the database's plain standard colours, less the mixing bases and
// process colours. TInk_IsBaseMixable asks the same of an ink and also requires its book to be
// "wqz1000c".
bool TCMSLibrary::TIDB_IsBaseMixable(Handle h, const char *name)
{
    return cms_api::with_library(std::move(h), false, [&](TLibrary &lib) -> bool {
        TIdb *db = ink_db(&lib);
        return db && name && db->IsPlainStandardColour(name) && !is_mixing_exception(name);
    });
}

bool TInk_IsPlainStandardColour(const TInk *ink)
{
    return cms_api::guard(false, [&]() -> bool {
        TIdb *db = ink_db(library_of(ink));
        // A null ink has no library and so no database, which makes the first test false; the ink
        // is not read after that.
        return db && std::strcmp(ink->GetGroupName(), "wqz1000c") == 0 && db->IsPlainStandardColour(ink->GetName());
    });
}

bool TInk_IsBaseMixable(const TInk *ink)
{
    // The order matters: the first test is false for a null ink, so GetName is reached only with a
    // real one.
    return TInk_IsPlainStandardColour(ink) && !is_mixing_exception(ink->GetName());
}

int32_t TInk_GetRGBValue(const TInk *ink, double *rgb, int32_t intent)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!rgb)
            return -1;
        if (!ink) {
            // No ink shows as white, full intensity in all three channels, and this holds even for
            // an illegal intent because it is tested first.
            rgb[0] = rgb[1] = rgb[2] = 1.0;
            return 0;
        }
        if (intent == -1) {
            reuse_error("TInk_GetRGBValue : illegal rendering intent", kSource, __LINE__);
            return -1;
        }
        if (ink->GetRGBValue(TCMS_IntentFromUser(intent), rgb) == 0)
            return 0;
        // Without a monitor process of its own the ink is shown in sRGB: its CIELAB under D50,
        // adapted to D65 (Bradford) and encoded, each channel clipped to 0..1.
        TLibrary *lib = library_of(ink);
        double lab[3];
        if (!lib || ink_lab(*lib, *ink, d50_of(*lib), lab) != 0)
            return -1;
        // Undoes CIELAB by hand. For Lab 100, 0, 0 all three terms are 116 / 116 = 1 and XYZ
        // becomes the D50 white 0.9642, 1, 0.8249; for lightness 0 they are 16 / 116 = 4 / 29,
        // where finv gives 0.
        const double fy = (lab[0] + 16) / 116, fx = fy + lab[1] / 500, fz = fy - lab[2] / 200;
        auto finv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
        const double x = 0.9642 * finv(fx), y = finv(fy), z = 0.8249 * finv(fz);
        // XYZ (D50) to linear sRGB, the Bradford adaptation included.
        const double m[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                {-0.9787684, 1.9161415, 0.0334540},
                                {0.0719453, -0.2289914, 1.4052427}};
        for (int k = 0; k < 3; ++k) {
            double v = m[k][0] * x + m[k][1] * y + m[k][2] * z;
            // The linear part near black also takes the negative values of colours outside sRGB,
            // so pow does not see a negative base. The clamp afterwards brings them to 0 and
            // anything above 1 down to 1.
            v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            rgb[k] = std::clamp(v, 0.0, 1.0);
        }
        return 0;
    });
}

int32_t TInk_GetRasterPercentages(const TInk *ink, double *out, int32_t size)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        std::vector<double> tints;
        if (!ink || !out || ink->GetRasterTints(&tints) != 0)
            return -1;
        // The caller's array holds size values; more raster values than that are refused.
        if (size < 0 || tints.size() > size_t(size))
            return -1;
        for (size_t i = 0; i < tints.size(); ++i)
            out[i] = (1 - tints[i]) * 100;
        return 0;
    });
}

// ---------------------------------------------------------------- colour differences

int32_t TCMS_ComputeColorDifferences(const double *first, const double *second, int32_t space, int32_t formula,
                                     double *out, int32_t count, void (*progress)(int32_t, int32_t, int32_t))
{
    return cms_api::guard(-1, [&]() -> int32_t {
        // The arrays may be null only when count is 0. first and second hold three doubles per
        // colour, one after the other, and out takes one value per pair.
        if (!TCMS_IsInitialized() || count < 0 || (count > 0 && (!first || !second || !out)))
            return -1;
        // Differences of CIELAB colours; the appearance spaces need their models, which this
        // library does not carry: refused.
        if (space != 0) {
            reuse_errorf(kSource, __LINE__, "TCMS_ComputeColorDifferences : colour space %d is not available",
                         int(space));
            return -1;
        }
        for (int32_t i = 0; i < count; ++i) {
            // A negative square stands for a difference that could not be computed. It is stored
            // as -1, which no true difference can be, and the loop goes on with the next pair.
            const double d2 = DeltaESquared(first + 3 * size_t(i), second + 3 * size_t(i), formula);
            out[i] = d2 < 0 ? -1.0 : std::sqrt(d2);
            if (progress)
                progress(0, count, i + 1);
        }
        // The status follows the first pair: 1 when its entry is -1, else 0. With count 0 out is
        // not read, so it may be null.
        return count > 0 && out[0] < 0 ? 1 : 0;
    });
}
