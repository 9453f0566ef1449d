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
#include "inkid.h"
#include "pitdb.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TInk;

// Raw measurement arrays of an ink on one background: steps tint steps, each with its
// percentage and its colour (count values a step, step after step), and the bare substrate's
// colour (count values).
struct TInkMeasuredData {
    int32_t steps = 0;
    const double *percentages = nullptr;
    const double *values = nullptr;
    const double *substrate = nullptr;
};
inline constexpr int32_t kMeasuredDataMaxSteps = 101;

class CDB_DATA;

class TIdb;
class TRealPit;
struct FilePacker;

// Limits of an ink-group file: larger files and longer values are refused as damaged. An ink
// text holds at most three series of 101 spectral steps (with 17 significant digits) and a
// recipe of 64 inks, about 400 KB: the limit leaves room for that, and the writer refuses an
// ink whose text would not fit, so it never writes a group it cannot read again.
inline constexpr size_t kIdbMaxGroupFileSize = size_t(256) << 20;
inline constexpr size_t kIdbMaxInkText = size_t(1) << 20;
// The group-file limit in force for reading and writing alike: kIdbMaxGroupFileSize unless
// lowered (tests reach it with a small group); 0 restores it. A group whose file would be
// larger is not written, so the stored group stays readable.
size_t IdbMaxGroupFileSize();
void IdbSetMaxGroupFileSize(size_t bytes);

// A modification of one ink: n tint percentages with three rows of n values each, and an
// opacity (negative: none). Valid (0) only with a book and ink name that can be stored (else 1)
// and with percentages rising within 0..100 and finite values (else 2).
class TInkModification {
public:
    TInkModification(const char *book, const char *ink, int32_t n, const double *percentages,
                     const double *const rows[3], double opacity);
    TInkModification(const TInkModification &other);
    TInkModification &operator=(const TInkModification &) = delete;
    ~TInkModification() = default;

    int32_t GetValidity() const { return validity_; }
    const char *GetBookName() const { return validity_ == 0 && !book_.empty() ? book_.c_str() : nullptr; }
    const char *GetInkName() const { return validity_ == 0 && !ink_.empty() ? ink_.c_str() : nullptr; }
    // The key of the modified ink (empty for a modification with a bad ink or book name).
    const InkId &GetInkId() const { return id_; }
    int32_t GetNrOfPercentages() const { return int32_t(percentages_.size()); }
    double GetPercentage(int32_t i) const;
    double GetValue(int32_t i, int32_t row) const;
    double GetOpacity() const { return opacity_; }
    // The kernel version a strategy holding this modification needs.
    int32_t RequiredKernelVersion() const { return opacity_ >= 0 ? 711 : 79; }

private:
    int32_t validity_ = 0;
    std::string book_, ink_;
    InkId id_;
    std::vector<double> percentages_;
    std::vector<double> rows_[3];
    double opacity_ = -1;
};

// The colour-standards firm's brand, the first word of the full names of its books' inks
// ("VELMORA 185 C").
inline constexpr char kColourStandardsPrefix[] = "VELMORA";

// Ink sets: the family of a set (sets that differ only in their extra inks share one); the
// table of known sets is in idb_inkset.h.
int32_t idb_inkset_family(int32_t id);
// The ink name in a book's naming form: C, M, Y and K of the book "process" are "cyan",
// "magenta", "yellow" and "black"; names of other books lose their trailing blanks.
int32_t idb_book_ink_name(const char *book, const char *ink, char *out, int32_t size);

class TIdbGroup : public TDbGroup {
public:
    TIdbGroup(const char *name, TDb *db);
    explicit TIdbGroup(TDb *db) : TDbGroup(db) {}
    TIdbGroup(const TIdbGroup &other) : TDbGroup(other) {}
    ~TIdbGroup() override;

    // Reads the group's file; 0, 1 when the group has no file, -1 when the file is damaged
    // (reported; the group is left empty).
    int32_t Load();

    void FreeContents() override;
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
    // For a group that is not loaded: changes the flag in its writable file when that file is
    // one Compose writes (the flag is the only difference), under the group's lock; 0, -1, or 1
    // when the file is not of that form (or lies in another tree) and the group must be loaded.
    int32_t SetWriteProtectedFlagOnly(bool flag);

    const char *GetPitName() const { return pit_name_.c_str(); }
    void SetPitName(const char *name) { pit_name_ = name ? name : ""; }
    static std::string FileName(const char *group);

private:
    // The group's file text with the given write-protection flag; false when an ink cannot
    // be written on one line.
    bool Compose(const char *name, bool write_protected, std::string *out);
    // The same text handed to put in order, in pieces of some hundred KiB, so that a large
    // group is written without being held whole; false when an ink cannot be written or put
    // refuses a piece (put is then called no more).
    bool Compose(const char *name, bool write_protected, const std::function<bool(std::string_view)> &put);
    // Representations that outlive the group (held by handles elsewhere) forget it.
    void DetachSharedInks();
    void DetachSharedInks(const std::vector<TObj *> &inks);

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
    int32_t SetWriteProtectedUnloaded(const char *name, bool flag) override;
    // The display name of a book as stored with it (empty when it has none): from the loaded
    // book, else from its position file alone, without reading its inks. False when the book
    // is neither loaded nor has a readable position file.
    bool ReadBookGUIName(const char *name, std::string *out);
    // The display name of a book as stored with it: 0, or -1 when the book is unknown.
    int32_t GetBookGUIName(const char *name, std::string *out) { return ReadBookGUIName(name, out) ? 0 : -1; }
    // The name a book is shown by: the one stored with it, else the book's id itself. 0, or -1
    // without a name or an output.
    int32_t GetBookDisplayName(const char *name, std::string *out)
    {
        if (!name || !out)
            return -1;
        if (!(IsBook(name) && ReadBookGUIName(name, out) && !out->empty()))
            *out = name;
        return 0;
    }
    // The id of the book whose display name (its id when it has none) is display, without ASCII
    // case, into out (256 bytes); the last such book when several are. 0, or -1.
    int32_t GetBookByGUIName(const char *display, char *out);
    // The colour converter (colour data) of the book's ink group; null for an unknown book.
    CDB_DATA *GetBookColorConverter(const char *book);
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
    int32_t PutInkAtPosition(const char *book, int32_t page, int32_t column, int32_t row, TInk *ink, const char *name,
                             bool replace);
    static int32_t GetBookPositionKind(TLibrary *library, const char *book);
    // Copies an ink into the scratch book "nonsaveable" at its first free position (one more
    // page when it is full), under the wanted name when free, else "ink%d" by position.
    int32_t AddToNonsaveable(TInk *ink, const char *wanted, char *out_name);
    int32_t AddTemporaryInk(TInk *ink, const char *wanted, char *out_name)
    {
        return AddToNonsaveable(ink, wanted, out_name);
    }
    TInk *NewInkWithOpacity(const TInk *ink, double opacity);
    // A new measured ink of tint steps on white (percentages and colours, the highest
    // percentage the full tone) with an opacity, in the book ("nonsaveable" when none); a new
    // handle owned by the caller, or null.
    TInk *NewInkFromColours(const char *book, const char *name, int32_t steps, const double *percentages,
                            const TInkColor *colours, const TInkColor &substrate, double opacity);
    // The count inks of a book nearest in CIELAB (D50 of the library) to an ink, nearest first,
    // with their colour differences under the formula (see DeltaESquared); the number found.
    int32_t FindNearestInks(const char *book, const TInk *ink, int32_t formula, int32_t count,
                            std::vector<std::string> *names, std::vector<double> *differences);
    // The book holding an ink: the given book first, then the listed books, then every stored
    // book; the stored spelling of the book into found (256 bytes). 0, or -1 when none has it.
    int32_t SearchInk(const char *ink, const char *book, const char *const *books, int32_t count, char *found);
    // The next ink of a book's walk (cursor 0 to start), a new handle owned by the caller.
    TInk *FindObjectInBook(const char *book, int32_t *cursor);
    // The ink name within a book: C, M, Y, K of "process" give cyan, magenta, yellow, black;
    // for a standard book the full name loses the brand word and its trailing suffix ("CVC",
    // "CVU", "CVP", "CV", "PC", "C", "M" or "U" after a blank): 0, or -2 with the name copied
    // when it has neither; names of other books are copied. 0.
    static int32_t GetShortInkName(const char *book, const char *full, char *out, int32_t size);
    // The full name of an ink of a standard book: the brand, the ink name and the book's paper
    // letter ("VELMORA 185 C"; a name already beginning with the brand and a blank is kept);
    // the ink name for other books. 0.
    static int32_t GetFullInkName(const char *book, const char *ink, char *out, int32_t size);
    // The nine standard books of the colour-standards firm (ids compared without case).
    static bool IsStandardBookId(const char *book);
    static const char *const *StandardBookIds(int32_t *count);
    // The paper letter of a standard book ('C' coated, 'U' uncoated, 'M' matte); 0 for others.
    static char StandardBookLetter(const char *book);
    // The display name of an ink of a book (the full name for the standard books) and back
    // (the "process" book: C, M, Y, K give cyan, magenta, yellow, black). 0; -1 without output.
    static int32_t GetInkDisplayName(const char *book, const char *ink, char *out, int32_t size);
    static int32_t GetInkNameFromDisplayName(const char *book, const char *display, char *out, int32_t size);
    // The abbreviation of a book's ink into out, or the ink name given when the ink is unknown
    // or has none. 0; -1 without output.
    int32_t GetInkAbbreviation(const char *book, const char *ink, char *out, int32_t size);
    // The first standard book, in the order of the ids, that holds an ink of the name; its id
    // (as the table spells it) into out. False (out empty) when none does.
    bool FindStandardBookOfInk(const char *ink, char *out, int32_t size);
    // An ink of the book "wqz1000c" that is not a double strength (" 2X") and not "Trans. White".
    bool IsPlainStandardColour(const char *ink);
    // Ink-set id of inks (idb_inkset.h): 0 or 4 inks 0, 3 inks 1, 1 ink 23, 2 inks 24 without
    // looking at the inks; other counts by the inks' types (inks of the book "process" by
    // name, others by the hue of their colour, D50) against the table of known sets. With the
    // hue flag a colour takes the type of the nearest reference hue (idb_ink_type_of_lab). -1
    // when an ink is not in the database, cannot be read or the inks form no known set.
    int32_t GetInkSetId(int32_t count, const char *const *books, const char *const *inks, int32_t hue);
    int32_t ClassifyInkSet(int32_t count, const TInk *const *inks, int32_t hue);
    // The ink type of each ink (0 cyan ... 8 violet, idb_inkset.h), by the same rules and hue
    // flag as ClassifyInkSet, into types; 0, or -1 (types empty) when an ink is missing or
    // empty or its colour cannot be read.
    int32_t ClassifyInks(int32_t count, const TInk *const *inks, int32_t hue, std::vector<int32_t> &types);
    // The known sets related to one up to a depth (idb_related_inkset_ids), the id excluded.
    void GetRelatedInkSetIds(std::set<int32_t> *out, int32_t id, int32_t depth);
    // Reloads a book and reads every ink; a book with an ink that cannot be read moves to the
    // folder (default "corrupt_inkbooks" below the writable ink folder) and true is returned;
    // the folder's path then goes to moved_to when given.
    bool CheckBook(const char *book, const char *folder, std::string *moved_to = nullptr);
    // Adds the files of a book (position file, ink-group files, the group's classic colour
    // folder) to an archive open for writing, followed by the string "@END"; 0, or -1 with a
    // text in message (256 bytes).
    int32_t ExportInkBookFP(FilePacker *archive, const char *book, char *message);
    // Reads a book's entries up to the next entry or string beginning "@END" and installs them
    // in the writable tree; every entry is checked before anything is written, so a refused
    // archive leaves the tree as it was. 0, or -1 with a text in message (256 bytes).
    int32_t ImportInkBookFP(FilePacker *archive, void *unused1, void *unused2, char *message);
    TInk *NewMeasuredInk(const char *book, const char *name, const TInkSeries &white, const TInkSeries &grey,
                         const TInkSeries &black);
    // A measured ink from raw measurement arrays in one colour process (count values a colour:
    // "spec" 36, "lab" and "xyz" 3, any other process 1 to kInkColorMaxValues), on white and
    // optionally on grey and black (a background with no steps is left out), stored as
    // NewMeasuredInk does. Steps may come in any order; they are kept by rising percentage.
    // A new handle owned by the caller, or null when the name is not a valid ink name, white has
    // no step, a count is out of range (at most kMeasuredDataMaxSteps steps a background), a
    // percentage is outside (0, 100] or repeated, an array is missing or a value is not finite.
    TInk *NewMeasuredInkFromData(const char *book, const char *name, const char *process, int32_t count,
                                 const TInkMeasuredData &white, const TInkMeasuredData &grey = {},
                                 const TInkMeasuredData &black = {});
    // The id of the book that bears a title, into out (size bytes). Form 2 takes the first
    // stored book kept in an "sc_" position file whose display name is the title (as written);
    // other forms first map the classic titles of the colour-standards firm's books to their
    // fixed standard ids (compared without case), then look as form 2 does. The title itself
    // when no book bears it. 0; -1 without a title or output, or when out is too small.
    int32_t GetBookId(const char *title, char *out, int32_t size, int32_t form = 0);
    // A tint of a measured ink as an ink of its own, named "<ink> <tint>%", in the book
    // ("nonsaveable" when none): its full tone is the ink at the tint (0 < tint <= 100) and its
    // steps are the ink's measured steps below the tint, on each background; colours between
    // measured steps are interpolated linearly (the reflectance of a halftone is the area-weighted
    // mean of its neighbours). A new handle owned by the caller, or null for a colour-defined
    // ink, a tint out of range or series whose colours differ in process or count.
    TInk *NewTintInk(const TInk *ink, double tint, const char *book = nullptr);
    // A measured ink modified by a tone-value table: at each percentage of the modification the
    // new ink prints as the modification's ink (from its book) prints at the row's value, row 0
    // on white, 1 on grey and 2 on black (values in percent; colours between measured steps are
    // interpolated as for tints), with the modification's opacity when it has one. Stored in
    // "nonsaveable" under the ink's name when free (else "ink%d"; the name into out_name,
    // kDbNameMax + 1 bytes, when given). A new handle owned by the caller, or null when the
    // modification is not valid, the ink is unknown or colour-defined.
    TInk *NewModifiedInk(const TInkModification &modification, char *out_name = nullptr);
    TInk *NewInkFromModification(const TInkModification &modification, char *out_name = nullptr)
    {
        return NewModifiedInk(modification, out_name);
    }
    // A colour-defined ink of a colour given in a process (count values, the process's channel
    // count), stored in "nonsaveable" under the wanted name when free (else "ink%d"); the name
    // it got into out_name (kDbNameMax + 1 bytes) when given. A new handle owned by the caller,
    // or null when the process factory does not know the process or the count is not its.
    TInk *NewInkFromProcessColour(const char *process, const double *values, int32_t count, const char *wanted,
                                  char *out_name);

private:
    struct Stamp {
        std::string name;
        int64_t time;
    };
    std::vector<Stamp> TakeStamps();

    std::unique_ptr<TRealPitDb> pit_db_; // made on first use
    std::vector<Stamp> stamps_;
    // ReadBookGUIName's titles by position file: a title holds while its file keeps its stamp,
    // whoever rewrites, renames or removes the book, so each version of a book's position file
    // is read once for its title however often the books are listed by title.
    struct Title {
        TDbBook::FileStamp stamp;
        std::string title;
    };
    std::map<std::string, Title> titles_;
};

// The ink at a position of a book, owned by the caller; null with a report when none.
TInk *idb_get_ink(TIdb *db, const char *book, int32_t page, int32_t column, int32_t row);
