// Further ink entries of the colour-management interface: inks made from representations,
// tints, modifications and book searches; colour handles, colour values and differences of
// inks; raster colours; nearest inks; the processes built on an ink; standard densities; and
// the books of cloud libraries with the lookup of a colour in them.
#include "tidb_base.h"

#include "api_guard.h"
#include "cdb_color.h"
#include "db_book.h"
#include "db_group.h"
#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tidb_inkset.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Longest book name, in characters, that the entries checking against it accept; 128 or more is
// refused before the database is asked.
constexpr size_t kMaxBookId = 127;
// Samples in a spectrum as the callers pass it: 380 to 730 nm in steps of 10 nm, so (730 - 380) /
// 10 + 1 = 36. Pointers to spectra are read for exactly this many values, with no count passed
// beside them.
constexpr int32_t kSpectrumValues = 36;
// Characters at the end of an ink name that tell one cloud book from another.
// TIDB_ListGuidBookSuffixes cuts them off and TIDB_FindLiveInkName swaps them.
constexpr size_t kSuffixLength = 4;

// Null when the library's database is not a TIdb; callers turn that into their failure value.
TIdb *idb_of(TLibrary &lib) { return dynamic_cast<TIdb *>(lib.GetIdb()); }

// Runs body with the library and its TIdb, and returns failure when the database is of another
// type. R is deduced from failure, which is why callers write static_cast<TInk *>(nullptr): a bare
// nullptr would deduce nullptr_t instead of the pointer type that body returns.
template <class R, class F>
R with_idb(cms_api::Handle h, R failure, F &&body)
{
    return cms_api::with_library(std::move(h), failure, [&](TLibrary &lib) -> R {
        TIdb *db = idb_of(lib);
        return db ? body(lib, *db) : failure;
    });
}

// A non-null result implies that the ink and its representation are non-null too, and some callers
// rely on this instead of testing the ink again.
TLibrary *library_of(const TInk *ink) { return ink && ink->GetInkRep() ? ink->GetInkRep()->Owner() : nullptr; }

// CIELAB (mode 0) or XYZ of an ink under an illuminant with the library's observer.
int32_t ink_value(TLibrary &lib, const TInk &ink, const TIlluminant *illuminant, bool lab, double *out)
{
    // A null illuminant selects the library's own; if that is missing as well, the call fails.
    const TIlluminant *ill = illuminant ? illuminant : lib.GetIlluminant();
    double xyz[3], white[3];
    if (!ill || ink.GetXYZ(ill, lib.GetObserver(), xyz) != 0)
        return -1;
    // XYZ needs no reference white, so this path returns before the colorimetry is set up.
    if (!lab) {
        std::memcpy(out, xyz, sizeof xyz);
        return 0;
    }
    // Observer 0 stands in when the library has none set.
    const TObserver obs = lib.GetObserver() ? *lib.GetObserver() : TObserver(0);
    TColorimetry col(ill, obs, kSpectrumValues);
    if (col.Status() != 0 || col.GetWhitePoint(white) != 0)
        return -1;
    // CIELAB is relative to a white, here the white point of the same illuminant and observer that
    // produced the XYZ values. Mixing in another white would shift neutral inks away from a = b =
    // 0.
    return TLabSpace(white).XYZToLab(xyz, out) == 0 ? 0 : -1;
}

// A lower-case GUID: 36 characters, "-" at 8, 13, 18 and 23, otherwise digits and "a" to "z".
bool is_guid(const std::string &s) { return TIDB_IsGuidName(s.c_str()); }

// The first object of a book as an ink (owned by the caller), or null.
std::unique_ptr<TInk> first_ink(TIdb &db, const char *book)
{
    int32_t state = kDbIterFirst;
    // The unique_ptr owns the listed object from the start, so one that is not an ink is deleted
    // on the early return.
    std::unique_ptr<TObj> o(db.db_list_object_full(book, &state));
    if (!o || !dynamic_cast<TInk *>(o.get()))
        return nullptr;
    // The cast was checked just above; release hands the same object over to the ink pointer, so
    // it has one owner throughout.
    return std::unique_ptr<TInk>(static_cast<TInk *>(o.release()));
}

// The books with "sc_" position files named by a lower-case GUID.
std::vector<std::string> guid_books(TLibrary &lib, TIdb &db)
{
    // The names are copied and the walk is finished before any book is examined, so the later
    // calls cannot disturb the iteration state and the list does not depend on how long a returned
    // name pointer stays valid.
    std::vector<std::string> ids;
    int32_t mode = kDbIterFirst;
    for (const char *name = db.NextBookName(&mode); name; name = db.NextBookName(&mode))
        if (reuse_strcmp_nocase(name, kNonsaveable) != 0 && is_guid(name))
            ids.emplace_back(name);
    std::vector<std::string> out;
    for (const std::string &id : ids)
        if (TIdb::GetBookPositionKind(&lib, id.c_str()) == 2)
            out.push_back(id);
    return out;
}

// The name to show for a book, falling back to its id when the book cannot be opened or its GUI
// name is missing or empty. The result is therefore usable as a label and, through
// GetBookByGUIName, as a key back to the id.
std::string display_name(TIdb &db, const std::string &id)
{
    TDbBook *b = nullptr;
    if (db.db_get_book(id.c_str(), &b) == 0 && b && b->GetGUIName() && *b->GetGUIName())
        return b->GetGUIName();
    return id;
}

// Shared body of the three raster entries, with background 0 for white, 1 for grey and 2 for
// black. The result is all or nothing: either every colour becomes a handle in out and their
// number is returned, or the call gives -1 and leaves no live handle behind. The caller owns the
// handles and frees each with TCMS_ColorFree.
int32_t raster_colours(const TInk *ink, int32_t step, CDB_COLOR *out, int32_t size, int32_t background)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        TLibrary *lib = library_of(ink);
        if (!ink || !lib || !out || size <= 0)
            return -1;
        std::vector<TInkColor> colours;
        // Too small an array is an error and not a reason to truncate: 21 colours with size 20
        // give -1 and out stays untouched.
        if (ink->GetRasterColors(&colours, step, background) != 0 || colours.empty() || colours.size() > size_t(size))
            return -1;
        int32_t n = 0;
        for (const TInkColor &c : colours) {
            CDB_COLOR h = ink_color_to_handle(lib, c);
            if (!h) {
                // Frees the handles made so far. If the third colour fails, out[0] and out[1] are
                // released and set to null, so a caller that cleans up its array after -1 does not
                // free them twice.
                for (int32_t i = 0; i < n; ++i) {
                    cdb_color_free(out[i]);
                    out[i] = nullptr;
                }
                return -1;
            }
            out[n++] = h;
        }
        return n;
    });
}

} // namespace

// ---------------------------------------------------------------- library-handle forms

TInk *TCMSLibrary::TInk_NewFromBooks(Handle h, const char *ink, const char *book, const char *const *books,
                                     int32_t count, char *book_out)
{
    // Looks in the named book first and falls back to a search over the process book and the list.
    // A book that is unknown, or that lacks the ink, is no error; it just leads to the search. A
    // non-null count needs a list, while count 0 may come with null books.
    return with_idb(std::move(h), static_cast<TInk *>(nullptr), [&](TLibrary &, TIdb &db) -> TInk * {
        if (!ink || !*ink || count < 0 || (count > 0 && !books) || (book && std::strlen(book) > kMaxBookId))
            return nullptr;
        if (book && *book && db.IsBook(book)) {
            if (TInk *found = db.GetInk(book, ink)) {
                // Reports the group name carried by the ink itself, and the name the caller passed
                // if the ink has none.
                if (book_out)
                    reuse_strncpy0(book_out,
                                   found->GetGroupName() && *found->GetGroupName() ? found->GetGroupName() : book, 255);
                return found;
            }
        }
        // The process book first, then the listed books (and the remaining stored books).
        char found_book[kDbNameMax + 1] = {};
        // Both the status and the buffer are tested: the buffer starts zeroed, so an empty string
        // means that no book was reported.
        if (db.SearchInk(ink, "process", books, count, found_book) != 0 || !*found_book)
            return nullptr;
        TInk *found = db.GetInk(found_book, ink);
        if (found && book_out)
            reuse_strncpy0(book_out, found_book, 255);
        return found;
    });
}

TInk *TCMSLibrary::TInk_NewTintNonsaveable(Handle h, const TInk *ink, double tint)
{
    // Unlike TInk_NewTint, this works in the database of the given handle and accepts inks that
    // are not real inks.
    return with_idb(std::move(h), static_cast<TInk *>(nullptr), [&](TLibrary &, TIdb &db) -> TInk * {
        return ink ? db.NewTintInk(ink, tint, kNonsaveable) : nullptr;
    });
}

TInk *TCMSLibrary::TInk_NewFromModification(Handle h, const TInkModification *modification)
{
    return with_idb(std::move(h), static_cast<TInk *>(nullptr), [&](TLibrary &, TIdb &db) -> TInk * {
        return modification ? db.NewModifiedInk(*modification) : nullptr;
    });
}

int32_t TCMSLibrary::TInk_GetDeltaE(Handle h, const TInk *first, const TInk *second, const TIlluminant *illuminant,
                                    uint8_t mode, int32_t space, int32_t formula, double *out)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        double a[3], b[3];
        // Evaluates both inks in the space chosen by mode, 0 for CIELAB and anything else for XYZ.
        // Failure for either ink ends the call before out is written.
        if (!first || !second || !out || ink_value(lib, *first, illuminant, mode == 0, a) != 0 ||
            ink_value(lib, *second, illuminant, mode == 0, b) != 0)
            return -1;
        if (mode != 0) {
            // The differences are taken in CIELAB: XYZ values are brought there first.
            double lab_a[3], lab_b[3];
            if (ink_value(lib, *first, illuminant, true, lab_a) != 0 ||
                ink_value(lib, *second, illuminant, true, lab_b) != 0)
                return -1;
            // The formulas below receive CIELAB in either mode, so the mode does not change the
            // numbers they work on; with a mode other than 0 the XYZ values must merely be
            // obtainable too.
            std::memcpy(a, lab_a, sizeof a);
            std::memcpy(b, lab_b, sizeof b);
        }
        // One pair of colours is compared. A negative result is the failure; zero and positive
        // results are both reported as 0.
        return TCMS_ComputeColorDifferences(a, b, space, formula, out, 1, nullptr) < 0 ? -1 : 0;
    });
}

// Tells whether a process uses the ink, from two sources: the ink's own list and the process
// factory. Lists are filled when both pointers are given; if just one is given, it is cleared and
// the call acts as a plain yes or no question.
bool TCMSLibrary::TInk_GetProcessesOfInk(Handle h, const TInk *ink, std::vector<std::string> *users,
                                         std::vector<std::string> *stored)
{
    return cms_api::with_library(std::move(h), false, [&](TLibrary &lib) -> bool {
        // Cleared before the ink is checked, so a false result does not leave names from an
        // earlier call in the lists.
        if (users)
            users->clear();
        if (stored)
            stored->clear();
        if (!ink)
            return false;
        const bool with_lists = users && stored;
        bool found = ink->ListProcesses(with_lists ? users : nullptr);
        // Without lists one hit settles the answer and the search through the factory is skipped.
        // With lists the search must go on, because stored is filled from it.
        if (found && !with_lists)
            return true;
        std::vector<std::string> names;
        // The factory looks inks up by book and name, so an ink lacking either is judged by its
        // own list alone.
        if (lib.GetProcFac() && ink->GetName() && ink->GetGroupName())
            lib.GetProcFac()->ListProcsWithInk(ink->GetGroupName(), ink->GetName(), &names);
        if (!names.empty())
            found = true;
        if (with_lists)
            *stored = std::move(names);
        return found;
    });
}

int32_t TCMSLibrary::TInk_GetStandardDensities(Handle h, const TInk *ink, double *out)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        // Defined for the inks of this one book; the comparison is exact, including case.
        if (!ink || !out || std::strcmp(ink->GetGroupName(), "wqz1000c") != 0)
            return -1;
        CDB_COLOR c = ink->GetColourOnWhite();
        if (!c)
            return -1;
        double v[CDB_MAX_COORD] = {};
        // The buffer has room for the largest coordinate count, since the call is not told how
        // many values fit. The handle is freed right after the read, ahead of the status test, so
        // both outcomes release it.
        const int32_t got = cdb_color_get_coord(c, "wqz", v);
        cdb_color_free(c);
        if (got != 0)
            return -1;
        // The raw coordinates are in out from here on, and a failure to get the encodings returns
        // -1 with them still there. Callers must look at the result before using the values.
        for (int i = 0; i < 4; ++i)
            out[i] = v[i];
        // The book process's two limits: its no-ink encoding (U) and its full-ink encoding (L).
        // A coordinate becomes (v - L) / (U - L): 1 for no ink, 0 for full ink, as the ink's
        // values in any process read.
        double upper = 0, lower = 0;
        // Equal limits are refused because their difference is the divisor below.
        if (!lib.GetProcFac() || lib.GetProcFac()->GetEncodings("wqz", &upper, &lower) != 0 || upper == lower)
            return -1;
        // The limits may run in either direction. With U = 0 and L = 100 a coordinate of 25 gives
        // (25 - 100) / (0 - 100) = 0.75. Values outside the limits are not clamped, so results
        // below 0 or above 1 can occur.
        for (int i = 0; i < 4; ++i)
            out[i] = (v[i] - lower) / (upper - lower);
        return 0;
    });
}

// Pairs each cloud book of real inks with the last four characters of its first ink's name. A
// first ink named "P1234C 0001" yields "0001" and the display name of the book. One ink speaks for
// the whole book, so the scheme rests on all inks of a book sharing their suffix. Returns the
// number of pairs, which may be 0.
int32_t TCMSLibrary::TIDB_ListGuidBookSuffixes(Handle h, std::vector<std::pair<std::string, std::string>> *pairs)
{
    return with_idb(std::move(h), -1, [&](TLibrary &lib, TIdb &db) -> int32_t {
        if (!pairs)
            return -1;
        pairs->clear();
        for (const std::string &id : guid_books(lib, db)) {
            std::unique_ptr<TInk> ink = first_ink(db, id.c_str());
            // Books that are empty, or whose first ink is no real ink, are passed over without
            // failing the call.
            if (!ink || !ink->IsRealInk() || !ink->GetName())
                continue;
            const std::string name = ink->GetName();
            // Keeps the subtraction below from wrapping around, as size() is unsigned.
            if (name.size() < kSuffixLength)
                continue;
            pairs->emplace_back(name.substr(name.size() - kSuffixLength), display_name(db, id));
        }
        return int32_t(pairs->size());
    });
}

// The counterpart of TIDB_ListGuidBookSuffixes: it takes the cloud books whose first ink is not a
// real ink. A book without a first ink appears in neither list.
int32_t TCMSLibrary::TIDB_ListGuidBookNames(Handle h, std::vector<std::string> *names)
{
    return with_idb(std::move(h), -1, [&](TLibrary &lib, TIdb &db) -> int32_t {
        if (!names)
            return -1;
        names->clear();
        for (const std::string &id : guid_books(lib, db)) {
            std::unique_ptr<TInk> ink = first_ink(db, id.c_str());
            if (ink && !ink->IsRealInk())
                names->push_back(display_name(db, id));
        }
        return int32_t(names->size());
    });
}

// Finds the id of a book by its display name, ignoring case. A book without a GUI name is found by
// its id, since display_name falls back to that. On failure out is left as it was.
int32_t TIdb::GetBookByGUIName(const char *display, char *out)
{
    if (!display || !*display || !out)
        return -1;
    // As in guid_books, the iteration is completed before display_name opens books.
    std::vector<std::string> ids;
    int32_t mode = kDbIterFirst;
    for (const char *name = NextBookName(&mode); name; name = NextBookName(&mode))
        if (reuse_strcmp_nocase(name, kNonsaveable) != 0)
            ids.emplace_back(name);
    std::string hit;
    // There is no break, so among books sharing a display name the last one in iteration order
    // wins.
    for (const std::string &id : ids)
        if (reuse_strcmp_nocase(display_name(*this, id).c_str(), display) == 0)
            hit = id;
    if (hit.empty())
        return -1;
    reuse_strncpy0(out, hit.c_str(), 255);
    return 0;
}

int32_t TCMSLibrary::TIDB_GetBookByGUIName(Handle h, const char *display, char *out)
{
    return with_idb(std::move(h), -1,
                    [&](TLibrary &, TIdb &db) -> int32_t { return db.GetBookByGUIName(display, out); });
}

// Finds the ink of a cloud book that corresponds to a colour: resolve the colour to a book and
// ink, choose the cloud book by suffix, build the ink's name there and look it up. Returns 0 when
// found; 1 for bad arguments, an unknown colour or a source book that is neither standard nor
// named by a GUID; and 3 when no cloud book or ink matches.
int32_t TCMSLibrary::TIDB_FindLiveInkName(Handle h, const char *colour, const char *suffix, char *out)
{
    // The handle is moved into with_idb, yet the body calls other handle-based entries, so a copy
    // has to be taken first.
    Handle keep = h;
    return with_idb(std::move(h), 1, [&](TLibrary &, TIdb &db) -> int32_t {
        if (!colour || !suffix || !out)
            return 1;
        // Zeroed so that a lookup that writes nothing reads as empty; the test below relies on the
        // buffers and not on the lookup's result.
        char book[256] = {}, ink[256] = {};
        TIDB_FindInkByName(keep, colour, nullptr, book, ink);
        if (!*book || !*ink)
            return 1;
        std::vector<std::pair<std::string, std::string>> pairs;
        TIDB_ListGuidBookSuffixes(keep, &pairs);
        std::string target;
        for (const auto &[s, display] : pairs) {
            char id[256] = {};
            // The suffix must match exactly, and listed suffixes have four characters, so one of
            // another length ends in result 3. The list holds display names, which are turned back
            // into a book id here. If several books match, the last one is used.
            if (s == suffix && TIDB_GetBookByGUIName(keep, display.c_str(), id) == 0)
                target = id;
        }
        if (target.empty())
            return 3;
        std::string wanted;
        // The name in the cloud book depends on where the colour came from. From a standard book,
        // the white space is removed and the parts are put around it: "12 34" with suffix "0001"
        // becomes "P1234C 0001".
        if (TIDB_IsStandardBook(book)) {
            std::string bare;
            for (const char *p = ink; *p; ++p)
                if (!std::isspace(static_cast<unsigned char>(*p)))
                    bare += *p;
            // The space before the suffix is part of the name and must stay as it is for the
            // lookup to match.
            wanted = "P" + bare + "C " + suffix;
        } else if (TIDB_IsGuidName(book)) {
            // A colour from another cloud book already has the right form, so just its last four
            // characters are exchanged: "P1234C 0001" with suffix "0002" becomes "P1234C 0002".
            const std::string name = ink;
            if (name.size() < kSuffixLength)
                return 3;
            wanted = name.substr(0, name.size() - kSuffixLength) + suffix;
        } else {
            return 1;
        }
        // A name over the database limit cannot belong to a stored ink, so this counts as not
        // found and not as a bad argument.
        if (wanted.size() > size_t(kDbNameMax))
            return 3;
        // Opened to prove that the ink exists and to report its name as stored; the object itself
        // is dropped on return.
        std::unique_ptr<TInk> found(db.GetInk(target.c_str(), wanted.c_str()));
        if (!found)
            return 3;
        reuse_strncpy0(out, found->GetName(), 255);
        return 0;
    });
}

// ---------------------------------------------------------------- C entries

using cms_api::process_handle;

// Releases a colour handle, such as those from the raster entries and TInk_GetColorHandle. Null is
// accepted and ignored.
void TCMS_ColorFree(CDB_COLOR color)
{
    cms_api::guard(0, [&] {
        if (color)
            cdb_color_free(color);
        return 0;
    });
}

// The array must be large enough for the coordinates of the named process, because no size is
// passed.
int32_t TCMS_ColorGetCoord(CDB_COLOR color, const char *process, double *out)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!color || !process || !out)
            return -1;
        return cdb_color_get_coord(color, process, out);
    });
}

TInk *TInk_NewFromRep(TInkRep *rep)
{
    return cms_api::guard(static_cast<TInk *>(nullptr), [&]() -> TInk * { return rep ? new TInk(rep) : nullptr; });
}

// Makes the tint in the database of the library that owns the ink, not in that of the process
// handle, and refuses anything but real inks. An ink without a library gives null.
TInk *TInk_NewTint(const TInk *ink, double tint)
{
    return cms_api::guard(static_cast<TInk *>(nullptr), [&]() -> TInk * {
        TLibrary *lib = library_of(ink);
        TIdb *db = lib ? idb_of(*lib) : nullptr;
        if (!ink || !ink->IsRealInk() || !db)
            return nullptr;
        return db->NewTintInk(ink, tint, kNonsaveable);
    });
}

TInk *TInk_NewTintNonsaveable(const TInk *ink, double tint)
{
    return TCMSLibrary::TInk_NewTintNonsaveable(process_handle(), ink, tint);
}

// Builds a new ink showing the given one as printed on the substrate ink's colour, by recomputing
// each measured step. It works on spectra alone: the substrate and every step must be "spec" with
// equal sample counts, otherwise the result is null. The unnamed parameters have no effect.
TInk *TInk_NewOnSubstrate(const TInk *ink, const char *, void *, const TInk *substrate, const TIlluminant *)
{
    return cms_api::guard(static_cast<TInk *>(nullptr), [&]() -> TInk * {
        TLibrary *lib = library_of(ink);
        TIdb *db = lib ? idb_of(*lib) : nullptr;
        TInkColor under;
        // A null ink is covered by the test of db, which is non-null only when library_of found an
        // ink. It has to come first, before ink is dereferenced.
        if (!db || !substrate || !ink->GetName() || substrate->GetColourOnWhite(&under) != 0 ||
            under.process != "spec" || under.values.empty())
            return nullptr;
        // The ink's steps on white with the white they were measured on (a perfect white for a
        // colour-defined ink).
        std::vector<double> percentages;
        std::vector<TInkColor> colours;
        // Starts as a perfect white, 1.0 at each sample, and is replaced only by a measured
        // substrate with the same number of samples.
        std::vector<double> paper(under.values.size(), 1.0);
        if (const auto *real = dynamic_cast<const TRealInk *>(ink->GetInkRep())) {
            // Series 0 is the one on white. Its steps are copied, so the changes made below do not
            // reach the source ink.
            const TInkSeries &white = real->Series(0);
            percentages = white.concentrations;
            colours = white.colors;
            if (white.substrate.process == "spec" && white.substrate.values.size() == paper.size())
                paper = white.substrate.values;
        } else {
            TInkColor top;
            if (ink->GetColourOnWhite(&top) != 0)
                return nullptr;
            // An ink defined by a colour has a single step, taken as full coverage.
            percentages.push_back(100.0);
            colours.push_back(top);
        }
        // Each colour needs its percentage, and 101 steps, enough for every whole percent from 0
        // to 100, is the most accepted.
        if (colours.empty() || colours.size() != percentages.size() || colours.size() > 101)
            return nullptr;
        const double o = std::clamp(ink->GetOpacity(), 0.0, 1.0);
        for (TInkColor &c : colours) {
            if (c.process != "spec" || c.values.size() != paper.size())
                return nullptr;
            for (size_t i = 0; i < c.values.size(); ++i) {
                // The share of light the ink lets through at this sample, measured against its own
                // paper. Where the paper reflects next to nothing the ratio has no meaning, and 0
                // avoids the division.
                const double filter = paper[i] > 1e-6 ? c.values[i] / paper[i] : 0.0;
                // The opaque part keeps the ink's own colour and the rest shows the substrate
                // through the ink. With opacity 0.25, ink 0.4, paper 0.8 and substrate 0.6 the
                // filter is 0.5, and the sample becomes 0.25 * 0.4 + 0.75 * 0.6 * 0.5 = 0.325.
                c.values[i] = o * c.values[i] + (1 - o) * under.values[i] * filter;
            }
        }
        return db->NewInkFromColours(kNonsaveable, ink->GetName(), int32_t(colours.size()), percentages.data(),
                                     colours.data(), under, o);
    });
}

TInk *TInk_NewFromBooks(const char *ink, const char *book, const char *const *books, int32_t count, char *book_out)
{
    return TCMSLibrary::TInk_NewFromBooks(process_handle(), ink, book, books, count, book_out);
}

// 1 for a modified ink that has a representation, 0 for everything else, null included.
int32_t TInk_GetRepFlag(const TInk *ink) { return ink && ink->GetInkRep() && ink->IsModified() ? 1 : 0; }

// The handle belongs to the caller, who frees it with TCMS_ColorFree.
CDB_COLOR TInk_GetColorHandle(const TInk *ink)
{
    return cms_api::guard(static_cast<CDB_COLOR>(nullptr),
                          [&]() -> CDB_COLOR { return ink ? ink->GetColourOnWhite() : nullptr; });
}

int32_t TInk_GetColorValue(const TInk *ink, uint8_t mode, int32_t, double *out, const TIlluminant *illuminant)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!out)
            return -1;
        TLibrary *lib = library_of(ink);
        // An ink that is null or has no library is not an error here: it reads as 100, 0, 0, which
        // is white in CIELAB, and the call reports success. The -1 is left for a missing out and
        // for colours that cannot be computed.
        if (!ink || !lib) {
            out[0] = 100.0;
            out[1] = out[2] = 0.0;
            return 0;
        }
        return ink_value(*lib, *ink, illuminant, mode == 0, out);
    });
}

int32_t TInk_GetDeltaE(const TInk *first, const TInk *second, const TIlluminant *illuminant, uint8_t mode,
                       int32_t space, int32_t formula, double *out)
{
    return TCMSLibrary::TInk_GetDeltaE(process_handle(), first, second, illuminant, mode, space, formula, out);
}

int32_t TInk_GetRasterColorsOnWhite(const TInk *ink, int32_t step, CDB_COLOR *out, int32_t size)
{
    return raster_colours(ink, step, out, size, 0);
}
int32_t TInk_GetRasterColorsOnGrey(const TInk *ink, int32_t step, CDB_COLOR *out, int32_t size)
{
    return raster_colours(ink, step, out, size, 1);
}
int32_t TInk_GetRasterColorsOnBlack(const TInk *ink, int32_t step, CDB_COLOR *out, int32_t size)
{
    return raster_colours(ink, step, out, size, 2);
}

// Fills names, and differences if given, with the inks of a book closest to the given one. Both
// arrays need room for n entries. The formula must be 0 to 4, and n may be 0, in which case names
// may be null.
int32_t TInk_FindNearestInks(const TInk *ink, const char *book, int32_t formula, int32_t n, int32_t *count,
                             const char **names, double *differences)
{
    // Owns the text behind the returned pointers. They stay valid until the next successful search
    // on the same thread or the end of that thread, so callers that need the names longer must
    // copy them.
    thread_local std::vector<std::string> kept;
    return with_idb(process_handle(), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        if (!ink || !book || std::strlen(book) > kMaxBookId || !db.IsBook(book) || formula < 0 || formula > 4 ||
            n < 0 || !count || (n > 0 && !names))
            return -1;
        std::vector<std::string> found;
        std::vector<double> diffs;
        db.FindNearestInks(book, ink, formula, n, &found, &diffs);
        // Replacing the kept strings ends the life of the pointers handed out by the previous call
        // on this thread.
        kept = std::move(found);
        for (size_t i = 0; i < kept.size(); ++i) {
            names[i] = kept[i].c_str();
            if (differences)
                differences[i] = diffs[i];
        }
        *count = int32_t(kept.size());
        return 0;
    });
}

// Null lists turn the shared method into a yes or no question that stops at the first source with
// a hit.
bool TInk_GetProcessesOfInk(const TInk *ink)
{
    return TCMSLibrary::TInk_GetProcessesOfInk(process_handle(), ink, nullptr, nullptr);
}

int32_t TInk_GetStandardDensities(const TInk *ink, double *out)
{
    return TCMSLibrary::TInk_GetStandardDensities(process_handle(), ink, out);
}

int32_t TIDB_FindLiveInkName(const char *colour, const char *suffix, char *out)
{
    return TCMSLibrary::TIDB_FindLiveInkName(process_handle(), colour, suffix, out);
}

// ---------------------------------------------------------------- measured inks from spectra

namespace {

// Most tint steps taken for one measured ink. The entries that convert colours or texts test it as
// well, before they allocate a spectrum per step.
constexpr int32_t kMaxSteps = 1024;

// The white series of count tint values and spectra; false for bad input.
bool white_series(int32_t count, const double *tints, const double *const *spectra, TInkSeries *white)
{
    // Splits the steps into the bare substrate and the inked ones. Tints 0, 50 and 100 give the
    // substrate from the first spectrum and the concentrations 50 and 100 from the others. On
    // false the series may be partly filled and must not be used.
    if (count <= 0 || count > kMaxSteps || !tints || !spectra)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // The finite test matters for the tint too: NaN fails both the comparison with 100 and the
        // one with 0, and would otherwise be stored as a concentration.
        if (!spectra[i] || !std::isfinite(tints[i]) || tints[i] > 100)
            return false;
        for (int32_t k = 0; k < kSpectrumValues; ++k)
            if (!std::isfinite(spectra[i][k]))
                return false;
        TInkColor c{"spec", std::vector<double>(spectra[i], spectra[i] + kSpectrumValues)};
        // A tint of zero or less means paper without ink. If there are several, the last one is
        // kept.
        if (tints[i] <= 0) {
            white->substrate = std::move(c);
        } else {
            white->concentrations.push_back(tints[i]);
            white->colors.push_back(std::move(c));
        }
    }
    // A substrate alone makes no ink; at least one step above zero is needed.
    return !white->colors.empty();
}

// Stores a measured ink in a book under the name in name_io and writes the name as stored back
// there, so the buffer serves as input and output and must have room for the result. The flag
// encode picks which of the two database entries makes the ink.
int32_t add_measured(TCMSLibrary::Handle h, const char *book, int32_t count, const double *tints,
                     const double *const *spectra, char *name_io, bool encode)
{
    if (!name_io)
        return -1;
    // Reads at most one character more than the limit, enough to tell a name that is too long from
    // one that just fits without running on through a very long text.
    const std::string wanted(name_io, strnlen(name_io, kDbNameMax + 1));
    if (wanted.size() > size_t(kDbNameMax))
        return -1;
    // The creating call consumes h, and the ink is read back through this copy.
    TCMSLibrary::Handle keep = h;
    const int32_t made = encode ? TCMSLibrary::TIDB_NewEncodedInkFromSpectralTints(
                                      std::move(h), book, 0, 0, 0, count, tints, spectra, 1.0, wanted.c_str(), false)
                                : TCMSLibrary::TIDB_NewInkFromSpectralTints(std::move(h), book, 0, 0, 0, count, tints,
                                                                            spectra, 1.0, wanted.c_str(), false);
    if (made != 0)
        return -1;
    // Reads the ink back to learn its final name. If that fails the result is -1 although the
    // creating call succeeded, so -1 does not prove that the book is unchanged.
    std::unique_ptr<TInk> back(TCMSLibrary::TInk_New(keep, book, wanted.c_str()));
    if (!back)
        return -1;
    reuse_strncpy0(name_io, back->GetName(), 255);
    return 0;
}

} // namespace

TInk *TCMSLibrary::TInk_NewMeasuredNonsaveable(Handle h, int32_t count, const double *tints,
                                               const double *const *spectra, const char *name)
{
    return with_idb(std::move(h), static_cast<TInk *>(nullptr), [&](TLibrary &, TIdb &db) -> TInk * {
        TInkSeries white;
        // A missing or empty name becomes "Measured"; an overlong one is refused, not cut.
        const std::string wanted = name && *name ? std::string(name, strnlen(name, kDbNameMax + 1)) : "Measured";
        if (wanted.size() > size_t(kDbNameMax) || !white_series(count, tints, spectra, &white))
            return nullptr;
        // The two empty series mean that there are no measurements on grey or black.
        return db.NewMeasuredInk(kNonsaveable, wanted.c_str(), white, TInkSeries(), TInkSeries());
    });
}

int32_t TCMSLibrary::TInk_AddMeasuredInk(Handle h, const char *book, int32_t count, const double *tints,
                                         const double *const *spectra, char *name_io)
{
    return cms_api::guard(-1, [&] { return add_measured(std::move(h), book, count, tints, spectra, name_io, false); });
}

int32_t TCMSLibrary::TInk_AddMeasuredInkEncoded(Handle h, const char *book, int32_t count, const double *tints,
                                                const double *const *spectra, char *name_io)
{
    return cms_api::guard(-1, [&] { return add_measured(std::move(h), book, count, tints, spectra, name_io, true); });
}

// Wraps 36 samples in a colour handle, which the caller frees. A single value that is not finite
// rejects the whole spectrum.
CDB_COLOR TCMSLibrary::TInk_NewColorFromSpectrum(Handle h, const double *spectrum)
{
    return cms_api::with_library(std::move(h), static_cast<CDB_COLOR>(nullptr), [&](TLibrary &lib) -> CDB_COLOR {
        if (!spectrum)
            return nullptr;
        for (int32_t k = 0; k < kSpectrumValues; ++k)
            if (!std::isfinite(spectrum[k]))
                return nullptr;
        return ink_color_to_handle(&lib, TInkColor{"spec", std::vector<double>(spectrum, spectrum + kSpectrumValues)});
    });
}

// Opens the nearest inks themselves, where TInk_FindNearestInks gives their names. It uses formula
// 0 and returns how many inks it placed in out, which needs room for size pointers; the caller
// owns them.
int32_t TCMSLibrary::TIDB_FindNearestInks(Handle h, const char *book, const TInk *ink, int32_t size, TInk **out)
{
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        if (!book || std::strlen(book) > kMaxBookId || !db.IsBook(book) || !ink || size < 1 || !out)
            return -1;
        std::vector<std::string> names;
        db.FindNearestInks(book, ink, 0, size, &names, nullptr);
        int32_t n = 0;
        for (const std::string &name : names)
            if (TInk *found = db.GetInk(book, name.c_str()))
                out[n++] = found;
        return n;
    });
}

// ---------------------------------------------------------------- inks over a background

namespace {

// The colour of an ink printed over a background: what the ink lets through of the background
// (its colour on white relative to its own substrate) and what its opacity covers. Spectra are
// combined sample by sample; other colours channel by channel in XYZ under the library's
// illuminant and observer.
bool colour_over(TLibrary &lib, const TInk &ink, const TInkColor &background, TInkColor *out)
{
    // The method used depends on the data: if ink, background and paper are all spectra of 36
    // samples, or the paper is absent, the samples are combined directly; any other mix goes
    // through XYZ. The process of out tells the caller which one it was.
    TInkColor own;
    if (ink.GetColourOnWhite(&own) != 0 || own.empty())
        return false;
    double opacity = ink.GetOpacity();
    // The finite test comes first because clamp would pass NaN through, and it would then spread
    // to every channel. Such an ink is treated as fully transparent.
    opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
    // The substrate the ink was measured on; the perfect white for colour-defined inks.
    TInkColor paper;
    if (const auto *real = dynamic_cast<const TRealInk *>(ink.GetInkRep()))
        paper = real->Series(0).substrate;
    const bool spectral =
        own.process == "spec" && background.process == "spec" && own.values.size() == size_t(kSpectrumValues) &&
        background.values.size() == size_t(kSpectrumValues) &&
        (paper.empty() || (paper.process == "spec" && paper.values.size() == size_t(kSpectrumValues)));
    // Computes one sample or channel. With opacity 0.2, ink 0.3, paper 0.6 and background 0.5,
    // half of the light passes, and the result is 0.2 * 0.3 + 0.8 * 0.5 * 0.5 = 0.26. Limiting the
    // ratio to 1 keeps an ink that reads brighter than its paper from lightening the background.
    auto over = [&](double ink_value, double paper_value, double back_value) {
        const double through = paper_value > 0 ? std::clamp(ink_value / paper_value, 0.0, 1.0) : 0.0;
        return opacity * ink_value + (1.0 - opacity) * back_value * through;
    };
    if (spectral) {
        out->process = "spec";
        out->values.resize(size_t(kSpectrumValues));
        for (size_t i = 0; i < size_t(kSpectrumValues); ++i)
            out->values[i] = over(own.values[i], paper.empty() ? 1.0 : paper.values[i], background.values[i]);
        return true;
    }
    const TIlluminant *ill = lib.GetIlluminant();
    const TObserver obs = lib.GetObserver() ? *lib.GetObserver() : TObserver(0);
    double ink_xyz[3], back_xyz[3], paper_xyz[3];
    if (!ill || ink_color_to_xyz(own, ill, &obs, ink_xyz) != 0 ||
        ink_color_to_xyz(background, ill, &obs, back_xyz) != 0)
        return false;
    // Without a usable paper colour, the white point of the illuminant takes its place. It is the
    // XYZ form of the perfect white that the spectral path expresses as 1.0 per sample.
    if (paper.empty() || ink_color_to_xyz(paper, ill, &obs, paper_xyz) != 0) {
        TColorimetry col(ill, obs, kSpectrumValues);
        if (col.Status() != 0 || col.GetWhitePoint(paper_xyz) != 0)
            return false;
    }
    out->process = "xyz";
    out->values.resize(3);
    for (size_t k = 0; k < 3; ++k) {
        out->values[k] = over(ink_xyz[k], paper_xyz[k], back_xyz[k]);
        if (!std::isfinite(out->values[k]))
            return false;
    }
    return true;
}

// True for a colour-defined ink that holds a spectrum. Such an ink can be combined sample by
// sample, provided the background is spectral too.
bool is_spectral_colour_ink(const TInk &ink)
{
    TInkColor c;
    return ink.IsColourInk() && ink.GetColourOnWhite(&c) == 0 && c.process == "spec";
}

} // namespace

// Makes an ink showing the given one over another ink or over the paper white of a process, stores
// it among the nonsaveable inks and returns it as read back from there. The unnamed pointer is
// ignored. A start_spectrum is needed only when a spectral ink is placed on the process white.
TInk *TCMSLibrary::TInk_NewOnBackground(Handle h, const TInk *ink, const char *process, const void *,
                                        const TInk *background, const double *start_spectrum)
{
    Handle keep = h;
    return with_idb(std::move(h), static_cast<TInk *>(nullptr), [&](TLibrary &lib, TIdb &db) -> TInk * {
        TProcFac *fac = lib.GetProcFac();
        if (!ink || !ink->GetInkRep() || !process || !*process || !fac)
            return nullptr;
        TProc *proc = fac->GetProc(process);
        if (!proc)
            return nullptr;
        // Gives the process back to the factory on every way out, including the many early returns
        // below and an exception. It must be declared right after GetProc succeeds.
        struct Give {
            TProcFac *fac;
            TProc *proc;
            ~Give() { fac->ReleaseProc(proc); }
        } give{fac, proc};

        if (ink->IsColourInk()) {
            TInkColor own;
            if (ink->GetColourOnWhite(&own) != 0 || own.empty())
                return nullptr;
            // A colour ink already defined in the requested process is copied unchanged, and the
            // background plays no part.
            if (reuse_strcmp_nocase(own.process.c_str(), process) == 0)
                return TCMSLibrary::TInk_CopyToNonsaveable(keep, ink);
        }

        TInkColor back;
        if (background) {
            if (background->GetColourOnWhite(&back) != 0 || back.empty())
                return nullptr;
        } else {
            // The paper white of the process.
            const TIlluminant *ill = lib.GetIlluminant();
            const TObserver obs = lib.GetObserver() ? *lib.GetObserver() : TObserver(0);
            double white[3];
            // Adding the three values tests them at once, since a NaN or an infinity in any of
            // them makes the sum non-finite. The negated comparison demands a luminance above
            // zero.
            if (!ill || proc->GetWhite(ill, &obs, white) != 0 || !std::isfinite(white[0] + white[1] + white[2]) ||
                !(white[1] > 0))
                return nullptr;
            // The process gives its white as XYZ only. For an ink with spectral data a spectrum is
            // fitted to that white, so that colour_over can stay on its sample-by-sample path;
            // other inks take the XYZ white as it is.
            if (ink->IsRealInk() || is_spectral_colour_ink(*ink)) {
                if (!start_spectrum)
                    return nullptr;
                for (int32_t k = 0; k < kSpectrumValues; ++k)
                    if (!std::isfinite(start_spectrum[k]))
                        return nullptr;
                TColorimetry col(ill, obs, kSpectrumValues);
                double illuminant_white[3], fitted[kSpectrumValues];
                // Writing the test as a negated ">= 0" also treats a NaN result as failure.
                if (col.Status() != 0 || col.GetWhitePoint(illuminant_white) != 0 ||
                    !(col.FitSpectrum(white, illuminant_white, nullptr, nullptr, start_spectrum, 0, fitted) >= 0))
                    return nullptr;
                back = TInkColor{"spec", std::vector<double>(fitted, fitted + kSpectrumValues)};
            } else {
                back = TInkColor{"xyz", std::vector<double>(white, white + 3)};
            }
        }

        TInkColor result;
        if (!colour_over(lib, *ink, back, &result))
            return nullptr;
        // A local ink is enough, as it serves to add the entry. The name under which it was stored
        // comes back in stored and is used to fetch the ink that the caller gets.
        TInk made(&lib, result);
        char stored[kDbNameMax + 1] = {};
        if (db.AddToNonsaveable(&made, nullptr, stored) != 0)
            return nullptr;
        return db.GetInk(kNonsaveable, stored);
    });
}

TInk *TInk_NewOnBackground(const TInk *ink, const char *process, const void *colour_record, const TInk *background,
                           const double *start_spectrum)
{
    return TCMSLibrary::TInk_NewOnBackground(process_handle(), ink, process, colour_record, background, start_spectrum);
}

// ---------------------------------------------------------------- densities and raster data

namespace {

// Most samples accepted for a spectrum whose wavelengths vary, both in a spectral source and in
// the text form.
constexpr int32_t kMaxSpectrumSamples = 1000;

// The source's spectrum on the 36-sample grid; false when it has none or it is unusable.
bool source_spectrum(const TInkSpectralSource *source, TSpectrum *out)
{
    // At least two samples are required, because count - 1 is the divisor for the spacing below,
    // and the end must lie above the start so that the wavelengths rise.
    if (!source || !source->values || source->count < 2 || source->count > kMaxSpectrumSamples ||
        !std::isfinite(source->start) || !std::isfinite(source->end) || !(source->end > source->start))
        return false;
    std::vector<double> wavelengths(size_t(source->count));
    for (int32_t i = 0; i < source->count; ++i) {
        if (!std::isfinite(source->values[i]))
            return false;
        // The samples are taken as evenly spaced with both ends included: start 400, end 700 and
        // count 4 give 400, 500, 600 and 700.
        wavelengths[size_t(i)] = source->start + (source->end - source->start) * i / (source->count - 1);
    }
    TSpectrum s(source->count, wavelengths.data(), source->values);
    if (s.Status() != 0 || !s.GridSet())
        return false;
    *out = s;
    return true;
}

} // namespace

// Density of a spectrum in the channel that SpectrumDensity picks for it, less the density of a
// second spectrum, such as the paper, if one is given. The status must be 0 to 3. Every failure
// also reads as 0, so the caller cannot tell it from a density of zero.
double TInk_GetDensityAt(TCMSLibraryHandle h, const TInkSpectralSource *source, const TInkSpectralSource *second,
                         int32_t status)
{
    return cms_api::with_library(std::move(h), 0.0, [&](TLibrary &) -> double {
        TSpectrum first;
        if (status < 0 || status > 3 || !source_spectrum(source, &first))
            return 0.0;
        double densities[4];
        int32_t channel = 0;
        if (SpectrumDensity(&first, status, densities, &channel) != 0 || channel < 0 || channel > 3)
            return 0.0;
        double d = densities[channel];
        TSpectrum other;
        // A second source that is missing or unusable is ignored and the full density is returned,
        // whereas a failed density calculation for a usable one gives 0.
        if (second && source_spectrum(second, &other)) {
            double others[4];
            int32_t unused = 0;
            if (SpectrumDensity(&other, status, others, &unused) != 0)
                return 0.0;
            // Subtracts in the channel chosen for the first spectrum; the second one's own choice
            // is ignored, since densities of different channels cannot be compared. 1.45 less 0.05
            // gives 1.40.
            d -= others[channel];
        }
        // A sample lighter than its reference would come out negative and is reported as 0.
        return std::isfinite(d) && d > 0 ? d : 0.0;
    });
}

int32_t TInk_GetRasterData(const TInk *ink, TInkRasterData *out)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!out)
            return -1;
        *out = TInkRasterData();
        // An ink without measured steps is a valid question with an empty answer: 0 is returned
        // and out holds its default state. On -1, out may be partly filled.
        if (!ink || !ink->IsRealInk())
            return 0;
        if (ink->GetRasterTints(&out->values) != 0)
            return -1;
        std::vector<TInkColor> *backgrounds[3] = {&out->on_white, &out->on_grey, &out->on_black};
        for (int32_t b = 0; b < 3; ++b) {
            const auto *real = dynamic_cast<const TRealInk *>(ink->GetInkRep());
            // The colours on white are required, while grey and black are filled in only if the
            // ink was measured on them. An empty list thus means no measurement, not a failure.
            if (b > 0 && (!real || real->Series(b).empty()))
                continue;
            if (ink->GetRasterColors(backgrounds[b], -1, b) != 0)
                return -1;
        }
        return 0;
    });
}

// ---------------------------------------------------------------- measured inks from colours and data

namespace {

constexpr size_t kMaxSpectrumText = 64 * 1024;
// The longest valid text is the count form with 1000 samples: 1 + 2 * 1000 = 2001 numbers.
constexpr size_t kMaxSpectrumTokens = 2 * kMaxSpectrumSamples + 1;

// A spectrum written as text: 36 values from 380 to 730 nm, or a count N followed by N
// wavelengths and N values. False for anything else.
bool spectrum_from_text(const char *text, std::vector<double> *grid)
{
    if (!text)
        return false;
    // Reads one character past the limit at most, which is enough to recognise a text that is too
    // long.
    const size_t length = strnlen(text, kMaxSpectrumText + 1);
    if (length > kMaxSpectrumText)
        return false;
    std::vector<double> tokens;
    const std::string copy(text, length);
    const char *c = copy.c_str();
    while (*c) {
        // White space, commas and semicolons separate numbers in any mixture, and repeated
        // separators count as one.
        while (*c && (std::isspace(static_cast<unsigned char>(*c)) || *c == ',' || *c == ';'))
            ++c;
        if (!*c)
            break;
        char *end = nullptr;
        const double v = std::strtod(c, &end);
        // An unmoved end pointer means that no number starts here. The finite test is needed
        // because strtod also accepts words such as "inf" and "nan".
        if (end == c || !std::isfinite(v) || tokens.size() >= kMaxSpectrumTokens)
            return false;
        tokens.push_back(v);
        c = end;
    }
    // The two forms cannot be confused: the count form has 1 + 2N numbers, which is odd, and 36 is
    // even.
    if (tokens.size() == size_t(kSpectrumValues)) {
        *grid = tokens;
        return true;
    }
    // The count is checked as a double before it is converted, because converting a negative or
    // huge value to size_t would give no usable number.
    if (tokens.empty() || tokens[0] != std::floor(tokens[0]) || tokens[0] < 2 || tokens[0] > kMaxSpectrumSamples)
        return false;
    const size_t n = size_t(tokens[0]);
    if (tokens.size() != 1 + 2 * n)
        return false;
    // The wavelengths follow the count and the values follow them. In "2 400 700 0.1 0.5" N is 2,
    // the wavelengths are 400 and 700 and the values 0.1 and 0.5. The result is then brought to
    // the 36-sample grid.
    TSpectrum s(int32_t(n), tokens.data() + 1, tokens.data() + 1 + n);
    if (s.Status() != 0 || !s.GridSet())
        return false;
    const double *values = s.GetValues();
    grid->assign(values, values + kSpectrumValues);
    return true;
}

int32_t add_from_spectra(TCMSLibrary::Handle h, const char *book, int32_t count, const double *tints,
                         const std::vector<std::vector<double>> &spectra, char *name_io, bool encode)
{
    // The rows point into spectra without owning anything, so spectra must outlive the call. Each
    // inner vector needs 36 values, as add_measured reads that many.
    std::vector<const double *> rows;
    for (const std::vector<double> &s : spectra)
        rows.push_back(s.data());
    return add_measured(std::move(h), book, count, tints, rows.data(), name_io, encode);
}

} // namespace

int32_t TCMSLibrary::TInk_NewMeasuredFromSpectra(Handle h, const char *book, int32_t count, const double *tints,
                                                 const CDB_COLOR *colours, char *name_io)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!colours || count <= 0 || count > kMaxSteps)
            return -1;
        std::vector<std::vector<double>> spectra(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            double values[CDB_MAX_COORD] = {};
            // Each colour is converted to a spectrum, and a null or inconvertible one stops the
            // call before anything is stored.
            if (!colours[i] || cdb_color_get_coord(colours[i], "spec", values) != 0)
                return -1;
            spectra[size_t(i)].assign(values, values + kSpectrumValues);
        }
        // The colour form makes an encoded ink, while the text form below passes false and makes a
        // plain one.
        return add_from_spectra(std::move(h), book, count, tints, spectra, name_io, true);
    });
}

int32_t TCMSLibrary::TInk_NewMeasuredFromSpectraText(Handle h, const char *book, int32_t count, const double *tints,
                                                     const char *const *texts, char *name_io)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        if (!texts || count <= 0 || count > kMaxSteps)
            return -1;
        std::vector<std::vector<double>> spectra(static_cast<size_t>(count));
        // All texts are parsed before the book is touched, so one bad text means that no ink is
        // added.
        for (int32_t i = 0; i < count; ++i)
            if (!spectrum_from_text(texts[i], &spectra[size_t(i)]))
                return -1;
        return add_from_spectra(std::move(h), book, count, tints, spectra, name_io, false);
    });
}

int32_t TCMSLibrary::TInk_NewMeasuredFromData(Handle h, const char *book, const char *name, const char *process,
                                              int32_t count, const TInkMeasuredData &white,
                                              const TInkMeasuredData &grey, const TInkMeasuredData &black)
{
    return with_idb(std::move(h), -1, [&](TLibrary &, TIdb &db) -> int32_t {
        if (!book || std::strlen(book) > kMaxBookId || !db.IsBook(book))
            return -1;
        // The returned ink only shows whether the creation worked; the unique_ptr deletes the
        // object, and callers open the ink by name if they need it.
        std::unique_ptr<TInk> made(db.NewMeasuredInkFromData(book, name, process, count, white, grey, black));
        return made ? 0 : -1;
    });
}
