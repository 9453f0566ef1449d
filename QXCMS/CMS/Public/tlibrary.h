// The colour database root: one object per colour-management data folder, with the read
// ("r") and writable ("w") trees below it, path building and file search (writable tree
// first), and the load, unload and synchronisation of every colour-management component.
// Also the library factory with its facade, the configuration (cms.cfg) and progress chains.
#pragma once

#include "cdb_color.h"
#include "tobj.h"

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TConfig;
class TIlluminant;
class TIlluminantFactory;
class TObserver;
class TMeasGeom;
class TEmissionSpectrum;
class TDb;
struct TDbBookInfo;
class CDB_DATA;
class TIdb;
class TCorPitDb;
class TProcFac;
class TProcLinkFac;
class TProcLinkGCRParFac;
class TDevLinkRefinementFactory;
class TColTransfFac;
class TCurveFactory;
class TCacheFile;
class TInk;
class TInkModification;
struct TCMS_ProcLinkParams;
class TProcLink;
class TProcLinkGCRPar;
class TInkKey;
struct TProcSearch;
class TCleanColorSets;
struct TInkMeasuredData;
class TWFC;
class TCgats;
struct TCgatsColour;
class TProc;
class TProcFileData;
class TTagList;
struct TCMSLibraryPair;
class ColTransf;
class TDevLinkRefinement;

// Lower-case form of a root folder with a trailing separator; on this platform the letters
// keep their case (the file system is case-sensitive) and '/' is the separator.
std::string NormaliseRootPath(const std::string &root);
bool NoCaseEqual(const std::string &a, const std::string &b);
double IlluminantColourTemperature(const TIlluminant *illuminant);

// The library owns its configuration, illuminants and factories; they refer back to it by a
// borrowed pointer (it outlives them), so nothing keeps the library alive but the shared
// references of its users: the facade TCMSLibrary, and objects handed out to callers (curves).
class TLibrary : public std::enable_shared_from_this<TLibrary> {
public:
    TLibrary(const std::string &cms_root, const std::string &curve_root);
    TLibrary(const TLibrary &) = delete;
    TLibrary &operator=(const TLibrary &) = delete;
    virtual ~TLibrary();
    // A library held by a shared pointer from the start, as the library factory makes them;
    // null when memory runs out.
    static TLibraryRef Create(const std::string &cms_root, const std::string &curve_root);
    // The shared reference of a library a shared pointer holds; null for one that none holds
    // (made on the stack or by unique_ptr): such a library hands out no curves.
    TLibraryRef GetSharedPtr();

    int32_t GetPath(char *buffer, int32_t size, const char *folder, const char *name, const char *extension,
                    const char *tree, bool escape, const char *escape_set) const;
    int32_t SearchFile(char *buffer, int32_t size, const char *folder, const char *name, const char *extension,
                       bool escape, const char *escape_set, bool report);
    int32_t SearchFileInDirectory(char *buffer, int32_t size, const char *folder, const char *name,
                                  const char *extension, const char *tree, bool escape, const char *escape_set,
                                  bool report);
    static bool FileExists(const char *path);
    static bool IsDirectory(const char *path);
    int32_t EnsureFolder(const char *folder);
    // The path of a curve file: the curve root, a separator unless the root ends in one, the
    // name, a dot and the extension, cut to the buffer; always 0.
    static int32_t GetDgcPath(TLibrary *library, char *buffer, int32_t size, const char *name, const char *extension);
    int32_t GetCurveFilePath(char *buffer, int32_t size, const char *name, const char *extension)
    {
        return GetDgcPath(this, buffer, size, name, extension);
    }
    static std::string DgcRootFromCmsRoot(const std::string &root);

    void Load();
    void Unload();
    bool NeedsSync();
    int32_t Synchronize();
    int32_t RescanWritableProfiles();
    int32_t ScanICCFolder() { return RescanWritableProfiles(); }
    int32_t ReloadInks();
    int32_t LoadCurves();
    int32_t LoadIlluminants();
    int32_t LoadProfiles();
    int32_t LoadDeviceLinks();
    int32_t LoadBlackGenerationPresets();
    int32_t LoadDeviceLinkRefinements();
    int32_t LoadInks();
    int32_t LoadColorStrategies();
    int32_t LoadCorrectionTechniques();
    int32_t MakeStandardProcesses();
    int32_t MakeStandardLinks();
    int32_t ReloadProfiles();
    int32_t ReloadDeviceLinks();
    void UnloadCurves();
    void UnloadIlluminants();
    void UnloadProfiles();
    void UnloadDeviceLinks();
    void UnloadBlackGenerationPresets();
    void UnloadDeviceLinkRefinements();
    void UnloadColorStrategies();
    void UnloadInks();
    void UnloadCorrectionTechniques();
    int32_t ResetProfiles();
    int32_t ResetDeviceLinks();

    // The components, owned by the library (null when not loaded).
    TConfig *GetConfig() const { return config_.get(); }
    TDb *GetIdb() const;
    TIlluminantFactory *GetIlluminantFactory() const { return illuminant_factory_.get(); }
    TProcFac *GetProcFac() const { return proc_fac_.get(); }
    TProcLinkFac *GetProcLinkFac() const { return link_fac_.get(); }
    TProcLinkGCRParFac *GetGCRParFac() const { return gcr_fac_.get(); }
    TDevLinkRefinementFactory *GetDevLinkRefinementFactory() const { return refinement_fac_.get(); }
    TColTransfFac *GetColTransfFac() const { return strategy_fac_.get(); }
    TCorPitDb *GetCorPitDb() const { return corpit_db_.get(); }
    TCurveFactory *GetCurveFactory() const { return curve_fac_.get(); }
    TIlluminant *GetIlluminant() const { return illuminant_; }
    TObserver *GetObserver() const { return observer_.get(); }
    TMeasGeom *GetMeasGeom() const { return geometry_.get(); }

    int32_t Status() const { return status_; }
    const std::string &CmsRoot() const { return cms_root_; }
    const std::string &CurveRoot() const { return curve_root_; }

private:
    std::string cms_root_;
    std::string curve_root_;
    int32_t status_ = 0;
    std::unique_ptr<TConfig> config_;
    // The default illuminant, owned by the illuminant factory.
    TIlluminant *illuminant_ = nullptr;
    std::unique_ptr<TObserver> observer_;
    std::unique_ptr<TMeasGeom> geometry_;
    std::unique_ptr<TIdb> idb_;
    std::unique_ptr<TIlluminantFactory> illuminant_factory_;
    std::unique_ptr<TProcFac> proc_fac_;
    std::unique_ptr<TProcLinkFac> link_fac_;
    std::unique_ptr<TProcLinkGCRParFac> gcr_fac_;
    std::unique_ptr<TDevLinkRefinementFactory> refinement_fac_;
    std::unique_ptr<TColTransfFac> strategy_fac_;
    std::unique_ptr<TCorPitDb> corpit_db_;
    std::unique_ptr<TCurveFactory> curve_fac_;
};

class TCMSLibrary {
public:
    explicit TCMSLibrary(TLibraryRef library = nullptr) : library_(std::move(library)) {}
    TCMSLibrary(const TCMSLibrary &) = delete;
    TCMSLibrary &operator=(const TCMSLibrary &) = delete;
    virtual ~TCMSLibrary();
    TLibraryRef GetLibrary() const { return library_; }

    // Library-handle forms of the colour-management interface (tcms_base.h, tidb_base.h).
    // Each takes a handle by value, releases it on every path and answers its failure value
    // when the handle holds no library; none throws.
    using Handle = std::shared_ptr<TCMSLibrary>;
    using ProgressFn = int32_t (*)(void *user, float percentage);

    // ---- library
    static bool TCMS_LibraryNeedsSync(Handle h);
    static int32_t TCMS_LibrarySync(Handle h);
    static const char *TCMS_LibraryGetCMSRoot(Handle h);
    static const char *TCMS_LibraryGetDGCRoot(Handle h);
    static int32_t TCMS_LibraryGetPath(Handle h, char *buffer, int32_t size, const char *folder, const char *name,
                                       const char *extension, const char *tree, bool encode, const char *reserved);
    static int32_t TCMS_LibrarySearchFile(Handle h, char *buffer, int32_t size, const char *folder, const char *name,
                                          const char *extension, bool encode, const char *reserved);
    static int32_t TCMS_LibraryEnsureFolder(Handle h, const char *folder);
    // TLibrary::SearchFileInDirectory with reporting on: 0 and the path, -2 when the file is
    // not in that tree, -1 on a path error and without library.
    static int32_t TCMS_LibrarySearchFileInDirectory(Handle h, char *buffer, int32_t size, const char *folder,
                                                     const char *name, const char *extension, const char *tree,
                                                     bool encode, const char *reserved);
    // Registers the profiles of the writable "icc" folder when the process factory asks for
    // it (TLibrary::ScanICCFolder): 0, or -1 (also without library).
    static int32_t TCMS_LibraryScanICCFolder(Handle h);
    // Sets the reuse restriction of the process factory and of the process-link factory; the
    // link factory's previous value, 0 without library (nothing set).
    static uint8_t TCMS_SetFactoryReuseFlag(Handle h, uint8_t flag);
    // A new empty strategy of kind 1 (proof), 2 (extended gamut) or 3 (digital printing),
    // entered into the strategy factory with one use; null for another kind or without library.
    static ColTransf *TCMS_ColtransfNewOfKind(Handle h, int32_t kind);
    static TIlluminant *TCMS_GetDefaultIlluminant(Handle h);
    static TIlluminant *TCMS_GetIlluminant(Handle h, const char *name);
    static TObserver *TCMS_GetObserver(Handle h);
    static TMeasGeom *TCMS_GetMeasGeom(Handle h);
    // The illuminant's 36 values from 380 to 730 nm (owned by the illuminant); 0 or -1.
    static int32_t TCMS_IlluminantGetSpectrum(Handle h, const char *name, double *start, double *end,
                                              const double **values, int32_t *count);
    // Chromaticity of the illuminant's white (2 degree observer) and its correlated colour
    // temperature rounded to 10 K; 0 or -1.
    static int32_t TCMS_IlluminantGetChromaticity(Handle h, const char *name, double *x, double *y, double *cct);
    // Fits a smooth reflectance spectrum (36 values) to the XYZ under the default illuminant;
    // the remaining difference, -1.0 without library.
    static double TCMS_FitSpectrum(Handle h, const double *start, double *result, const double *target_xyz);
    // The name of the factory's next illuminant (the listing restarts when *first is 0, which
    // then becomes 1); null at the end, without library or factory. The last two values are
    // not used.
    static const char *TCMS_IlluminantGetNext(Handle h, int32_t *first, const void *unused_a, const void *unused_b);
    // Creates an illuminant of the measurement's spectrum under the name, registers it and
    // writes it to "cmn/<name>.ill" of the writable tree. 0, or -1 (not made, not written, no
    // factory or measurement, no library).
    static int32_t TCMS_IlluminantNew(Handle h, const TEmissionSpectrum *measurement, const char *name);
    // The same from count samples evenly spaced from the first to the last wavelength (the
    // geometry kind is not kept with an emission); -1 for fewer than 2 samples.
    static int32_t TCMS_IlluminantNewFromSamples(Handle h, const char *name, double first, double last,
                                                 const double *samples, int32_t count, int32_t geometry_kind);

    // ---- ink books
    static bool TIDB_BookExists(Handle h, const char *book);
    static bool TIDB_BookIsWriteProtected(Handle h, const char *book);
    static bool TIDB_BookIsQXWriteProtected(Handle h, const char *book);
    static int32_t TIDB_SetWriteProtected(Handle h, const char *book, bool on);
    static bool TIDB_BookIsDirty(Handle h, const char *book);
    static int32_t TIDB_CreateBook(Handle h, const char *book, const char *pit, int32_t pages, int32_t columns,
                                   int32_t rows, int32_t option = 0);
    static int32_t TIDB_RemoveBook(Handle h, const char *book);
    static int32_t TIDB_CloseBook(Handle h, const char *book);
    static int32_t TIDB_ReloadBook(Handle h, const char *book);
    static int32_t TIDB_FlushBook(Handle h, const char *book, ProgressFn callback, void *data);
    static int32_t TIDB_FlushBookAs(Handle h, const char *book, const char *new_book, const char *display_name,
                                    ProgressFn callback, void *data);
    // TIDB_FlushBookAs (without progress) with the new book written protected from the start:
    // the files are those TIDB_SetWriteProtected on the new book afterwards would leave.
    static int32_t TIDB_FlushBookAsWriteProtected(Handle h, const char *book, const char *new_book,
                                                  const char *display_name);
    // TIDB_FlushBookAsWriteProtected onto a stored book of that name, which is replaced only
    // once the new one is written (TDb::ReplaceBookWriteProtected).
    static int32_t TIDB_ReplaceBookWriteProtected(Handle h, const char *book, const char *new_book,
                                                  const char *display_name);
    static int32_t TIDB_FlushAll(Handle h);
    static const char *TIDB_GetNextPit(Handle h, int32_t *state);
    static const char *TIDB_ListPitNames(Handle h, int32_t *state);
    static int32_t TIDB_GetBookFileKind(Handle h, const char *book);
    static int32_t TIDB_GetBookPositionKind(Handle h, const char *book);
    static int32_t TIDB_GetNrOfPages(Handle h, const char *book);
    static int32_t TIDB_GetNrOfColumns(Handle h, const char *book);
    static int32_t TIDB_GetNrOfRows(Handle h, const char *book);
    static int32_t TIDB_GetNrOfPagesInBook(Handle h, const char *book);
    static int32_t TIDB_GetNrOfColumnsInBook(Handle h, const char *book);
    static int32_t TIDB_GetNrOfRowsInBook(Handle h, const char *book);
    static int32_t TIDB_GetNrOfObjects(Handle h, const char *book);
    static int32_t TIDB_SetNrOfPagesInBook(Handle h, const char *book, int32_t count);
    static int32_t TIDB_SetPositionAtPage(Handle h, const char *book, int32_t page);
    static int32_t TIDB_GetEndPosition(Handle h, const char *book, int32_t *page, int32_t *column, int32_t *row);
    static int32_t TIDB_GetFreePositionAtEnd(Handle h, const char *book, int32_t *page, int32_t *column, int32_t *row);
    static int32_t TIDB_GetFreePosition(Handle h, const char *book, int32_t *page, int32_t *column, int32_t *row);
    static int32_t TIDB_GetInkPosition(Handle h, const char *book, int32_t *page, int32_t *column, int32_t *row,
                                       const char *ink);
    static TObj *TIDB_ListObjectsOfBook(Handle h, const char *book, int32_t *state);
    static int32_t TIDB_PutInkAtPosition(Handle h, const char *book, int32_t page, int32_t column, int32_t row,
                                         TInk *ink, const char *name, bool replace);
    static int32_t TIDB_AddInkToBook(Handle h, const char *book, int32_t page, int32_t column, int32_t row, TInk *ink,
                                     const char *name, bool replace);
    static int32_t TIDB_RemoveObjectFromBook(Handle h, const char *book, const char *name);
    static const char *TIDB_GetNextBook(Handle h, int32_t *state);
    static const char *TIDB_GetNextBookOfKind(Handle h, int32_t *state, int32_t selector);
    static const char *TIDB_NextBookName(Handle h, int32_t *state, int32_t kind);
    static const char *TIDB_GetNextGroup(Handle h, int32_t *state);
    static int32_t TIDB_GetBookGUIName(Handle h, const char *book, char *out);
    static int32_t TIDB_GetBookDisplayName(Handle h, const char *book, char *out);
    // The id of the book that bears a title into out (256 bytes): mode 2 the stored book kept in
    // an "sc_" position file whose display name is the title; other modes first the fixed id of
    // each classic title of the colour-standards firm's books (TIdb::GetBookId). The title
    // itself when no book bears it. 0; -1 without a title or output, or for a title of more than
    // 255 bytes.
    static int32_t TIDB_GetBookIdByName(Handle h, const char *title, char *out, int32_t mode);
    static const char *const *TIDB_GetReservedBookNames(Handle h, int32_t *count);
    static int32_t TIDB_NewInkFromSpectralTints(Handle h, const char *book, int32_t page, int32_t column, int32_t row,
                                                int32_t count, const double *tints, const double *const *spectra,
                                                double coefficient, const char *name, bool replace);
    static int32_t TIDB_NewEncodedInkFromSpectralTints(Handle h, const char *book, int32_t page, int32_t column,
                                                       int32_t row, int32_t count, const double *tints,
                                                       const double *const *spectra, double coefficient,
                                                       const char *name, bool replace);
    // The encoded form with the choice made by the caller: marked exactly when mark is true
    // (a caller making many inks reads InkEncodingIsOn once, not the environment for each).
    static int32_t TIDB_NewInkFromSpectralTintsMarked(Handle h, const char *book, int32_t count, const double *tints,
                                                      const double *const *spectra, const char *name, bool replace,
                                                      bool mark);
    // True unless LUMVEX_NO_INK_ENCODING is set to a non-empty value (read at each call).
    static bool TIDB_InkEncodingIsOn();
    static int32_t TIDB_FindClosestInks(Handle h, const TInk *reference, const char *book, int32_t method,
                                        int32_t max_count, int32_t *count, const char **names, double *differences);

    static int32_t TIDB_SetNrOfColumnsInBook(Handle h, const char *book, int32_t count);
    static int32_t TIDB_SetNrOfRowsInBook(Handle h, const char *book, int32_t count);
    static int32_t TIDB_SetPositionAtPos(Handle h, const char *book, int32_t page, int32_t column, int32_t row);
    static int32_t TIDB_RemoveObjectAtPosition(Handle h, const char *book, int32_t page, int32_t column, int32_t row);
    static int32_t TIDB_ChangeObjectNameInBook(Handle h, const char *book, const char *name, const char *new_name);
    static int32_t TIDB_MoveObjectInBook(Handle h, const char *book, int32_t page, int32_t column, int32_t row,
                                         int32_t to_page, int32_t to_column, int32_t to_row);
    static int32_t TIDB_ClearPageInBook(Handle h, const char *book, int32_t page);
    static int32_t TIDB_ClearRowInBook(Handle h, const char *book, int32_t row);
    static int32_t TIDB_ClearColumnInBook(Handle h, const char *book, int32_t column);
    static int32_t TIDB_CompactBook(Handle h, const char *book);
    // The second form of the factory write-protection test (the same answer as the first).
    static bool TIDB_BookIsQXWriteProtected2(Handle h, const char *book);
    // Drops the ink database and loads inks and ink books again; the load's result, -1.
    static int32_t TIDB_ReloadInkDatabase(Handle h);
    // The ink database's two imports, their values passed through (the second: an archive
    // open for reading and two unused values); status, -1.
    static int32_t TIDB_ImportBook(Handle h, const char *first, const char *second, char *message);
    static int32_t TIDB_ImportInkBook(Handle h, void *archive, void *first, void *second);
    // The first free position at or after the given one (page by page, column by column, row
    // by row); 0 when found, 1 when the book has none there; -1 for an unknown book or a
    // position outside it. The option is kept for callers.
    static int32_t TIDB_GetFreePositionFrom(Handle h, const char *book, int32_t page, int32_t column, int32_t row,
                                            int32_t *out_page, int32_t *out_column, int32_t *out_row, int32_t option);
    // The next object of a page (a negative page walks all pages); null at the end, for an
    // unknown book or a page at or past the page count. A new object, the caller's.
    static TObj *TIDB_GetObjectOfPage(Handle h, const char *book, int32_t *state, int32_t page);
    // The next ink of the book of the given ink type (type 0: the next object), the caller's;
    // null at the end.
    static TObj *TIDB_FindInkOfType(Handle h, const char *book, int32_t *state, int32_t type);
    static int32_t TIDB_ReplaceObjectInBook(Handle h, const char *book, const char *name, TObj *object,
                                            const char *text);
    // Display name of an ink of a book and the ink name of a display name (256-byte output);
    // 0, -1 without library or output.
    static int32_t TIDB_GetInkDisplayName(Handle h, const char *book, const char *ink, char *out);
    static int32_t TIDB_GetInkNameFromDisplayName(Handle h, const char *book, const char *display, char *out);
    static int32_t TIDB_GetBookPitName(Handle h, const char *book, char *out);
    static const char *TIDB_GetInkName(Handle h, const char *book, const char *ink);
    static const char *TIDB_GetInkAbbreviation(Handle h, const char *book, const char *ink);
    static const char *TIDB_GetNextLoadedBook(Handle h, int32_t *state);
    static bool TIDB_FindStandardBookOfInk(Handle h, const char *ink, char *book_out);
    // Reloads the book and reads every ink; when an ink cannot be read the book's files move to
    // the folder "corrupt_inkbooks" of the writable tree, whose path goes to out (at least
    // kPathOutSize bytes), and the answer is true. False for a sound or unknown book.
    static constexpr int32_t kPathOutSize = 1024;
    static bool TIDB_CheckBook(Handle h, const char *book, char *out);
    // Whether the loaded book's position file changed on disk since it was read or written;
    // whether any loaded book's did (which also drops the cached book lists).
    static bool TIDB_BookIsModified(Handle h, const char *book);
    static bool TIDB_AnyBookModified(Handle h);
    // Fills the record from the book (loaded now when it is stored); false for no book.
    static bool TIDB_GetBookInfo(Handle h, const char *book, TDbBookInfo *info);
    // The classic colour database of the book's ink group (its colour folder), through which
    // the colours of the book's entries convert: a new use the caller releases with
    // cdb_data_release. Null when the group has none, for an unknown book or a negative index.
    static CDB_DATA *TIDB_GetBookColorConverter(Handle h, const char *book, int32_t index);
    // The ink names of a book, sorted; 0 or -1.
    static int32_t TIDB_ListInkNames(Handle h, const char *book, std::set<std::string> &names);
    // Copies the inks of the source book that the destination lacks into it (one more page
    // when it is full); the names added. The status receives 0 or the failing step's result.
    static std::shared_ptr<std::set<std::string>> TIDB_AddMissingInks(Handle h, const char *destination,
                                                                      const char *source, int32_t *status);

    // ---- inks
    static TInk *TInk_New(Handle h, const char *book, const char *ink);
    // A copy of the ink in "nonsaveable", read back from there; null for none.
    static TInk *TInk_CopyToNonsaveable(Handle h, const TInk *ink);
    static TInk *TInk_NewAtBookPosition(Handle h, const char *book, int32_t page, int32_t column, int32_t row);
    static TInk *TInk_NewFromProcData(Handle h, const char *process, const double *values, double tint,
                                      const char *text, void *output);
    static int32_t TIDB_FindInkByName(Handle h, const char *colour, const char *preferred, char *book_out,
                                      char *ink_out);
    // Further inks (tidb_ink): the ink from a book or, failing that, found across the process
    // book and the listed books (the book found into book_out, 256 bytes); a tint of a measured
    // ink made in "nonsaveable"; an ink modified by a tone-value table.
    static TInk *TInk_NewFromBooks(Handle h, const char *ink, const char *book, const char *const *books, int32_t count,
                                   char *book_out);
    static TInk *TInk_NewTintNonsaveable(Handle h, const TInk *ink, double tint);
    static TInk *TInk_NewFromModification(Handle h, const TInkModification *modification);
    // Colour difference of two inks' CIELAB under the illuminant (null: the library's default)
    // in a space and formula of TCMS_ComputeColorDifferences; 0, or -1.
    static int32_t TInk_GetDeltaE(Handle h, const TInk *first, const TInk *second, const TIlluminant *illuminant,
                                  uint8_t mode, int32_t space, int32_t formula, double *out);
    // Whether a process is built on the ink: processes of kind "print" using it, and the
    // stored processes that name it. With lists, both are emptied and filled.
    static bool TInk_GetProcessesOfInk(Handle h, const TInk *ink, std::vector<std::string> *users,
                                       std::vector<std::string> *stored);
    // Standard densities of an ink of "wqz1000c": its four "wqz" coordinates scaled between the
    // process's no-ink and full-ink encodings. 0, or -1.
    static int32_t TInk_GetStandardDensities(Handle h, const TInk *ink, double *out);
    // Books of cloud libraries: books with "sc_" position files named by a lower-case GUID.
    // Suffixes are the last 4 characters of the name of the book's first (measured) ink, each
    // with the book's display name; the names list holds the display names of such books whose
    // first object is not a measured ink. Counts, or -1.
    static int32_t TIDB_ListGuidBookSuffixes(Handle h, std::vector<std::pair<std::string, std::string>> *pairs);
    static int32_t TIDB_ListGuidBookNames(Handle h, std::vector<std::string> *names);
    // The id of the book whose display name is the name given (letter case ignored; the last
    // such book) into out (256 bytes); 0, or -1 when no book has it.
    static int32_t TIDB_GetBookByGUIName(Handle h, const char *display, char *out);
    // The name of a colour in the cloud library of a suffix (out: 256 bytes): 0 found, 1 the
    // colour does not resolve to a standard or cloud-library ink, 3 no such library or no such
    // colour in it.
    static int32_t TIDB_FindLiveInkName(Handle h, const char *colour, const char *suffix, char *out);
    // Measured inks from count spectra (36 values, 380 to 730 nm) at tint values in percent
    // (the tint 0 is the bare substrate, the others the ink on white): in "nonsaveable" (a new
    // ink, or null), or added to a book under the name in name_io (256 bytes; the stored name
    // is written back): 0, or -1 when the ink database refuses it or it cannot be read back.
    // The encoded form marks the ink as a colour-standards ink (type 8) unless
    // LUMVEX_NO_INK_ENCODING is set to a non-empty value.
    static TInk *TInk_NewMeasuredNonsaveable(Handle h, int32_t count, const double *tints, const double *const *spectra,
                                             const char *name);
    static int32_t TInk_AddMeasuredInk(Handle h, const char *book, int32_t count, const double *tints,
                                       const double *const *spectra, char *name_io);
    static int32_t TInk_AddMeasuredInkEncoded(Handle h, const char *book, int32_t count, const double *tints,
                                              const double *const *spectra, char *name_io);
    // A new colour handle of a reflectance spectrum (36 values): process "spec"; null for none.
    static CDB_COLOR TInk_NewColorFromSpectrum(Handle h, const double *spectrum);
    static TInk *TInk_NewOnBackground(Handle h, const TInk *ink, const char *process, const void *colour_record,
                                      const TInk *background, const double *start_spectrum);
    // A measured ink in the book from count colour handles (converted to spectra, process
    // "spec") at the tints, as TInk_AddMeasuredInkEncoded; the stored name into name_io. 0, or
    // -1 when a colour has no spectrum or the ink cannot be made or read back.
    static int32_t TInk_NewMeasuredFromSpectra(Handle h, const char *book, int32_t count, const double *tints,
                                               const CDB_COLOR *colours, char *name_io);
    // The same from spectra written as texts (36 values from 380 to 730 nm, or a count N
    // followed by N wavelengths and N values), as TInk_AddMeasuredInk: no marking.
    static int32_t TInk_NewMeasuredFromSpectraText(Handle h, const char *book, int32_t count, const double *tints,
                                                   const char *const *texts, char *name_io);
    // A measured ink of raw measurement data on up to three backgrounds made in the book
    // (TIdb::NewMeasuredInkFromData); 0, or -1.
    static int32_t TInk_NewMeasuredFromData(Handle h, const char *book, const char *name, const char *process,
                                            int32_t count, const TInkMeasuredData &white, const TInkMeasuredData &grey,
                                            const TInkMeasuredData &black);
    // The inks of a book nearest in CIELAB to an ink (classic formula), nearest first, as new
    // inks (deleted with TCMS_ObjDelete) into out (size entries); their number, or -1.
    static int32_t TIDB_FindNearestInks(Handle h, const char *book, const TInk *ink, int32_t size, TInk **out);
    // A spot chart of inks named by book and ink through the library's ink database; null
    // without a library (no message) or when the chart cannot be built (message).
    static TCgats *TCMS_CgatsNewFromInks(std::shared_ptr<TCMSLibrary> library, double maximum, double minimum,
                                         int32_t patches, int32_t inks, const char *const *inkNames,
                                         const char *const *bookNames, const double *const *values,
                                         const double *const *lab, const double *const *xyz,
                                         const double *const *spectra, int32_t wavelengthCount,
                                         const double *wavelengths, char *message);
    // The chart's grid patches thinned to at most `budget` patches, in the layout's process order
    // (all nodes, or with mode set those the structure lists in its mode 1); null without a
    // library, for a chart without a grid, or when the budget cannot be met. No messages.
    static TCgats *TCMS_CgatsReduce(std::shared_ptr<TCMSLibrary> library, const TCgats *chart, int32_t budget,
                                    int32_t mode);
    // Colour files as charts of their colours with device values (tcms_cgats.h).
    static TCgats *TCMS_CgatsNewFromCioFile(std::shared_ptr<TCMSLibrary> library, const char *fileName, char *message);
    static TCgats *TCMS_CgatsNewFromColourFile(std::shared_ptr<TCMSLibrary> library, std::vector<TCgatsColour> colours,
                                               char *message);
    // Repeated measurements and extended-gamut charts (tcms_cgats.h).
    static std::vector<double> TCMS_CgatsQualityCheck(std::shared_ptr<TCMSLibrary> library,
                                                      const std::vector<const TCgats *> &charts);
    static std::vector<TCgats *> TCMS_CgatsQualityCheckSets(std::shared_ptr<TCMSLibrary> library,
                                                            const std::vector<const TCgats *> &charts,
                                                            std::vector<std::vector<double>> *averageLab,
                                                            std::vector<std::vector<std::vector<double>>> *chartLab);
    static TCgats *TCMS_CgatsAverage(std::shared_ptr<TCMSLibrary> library, const std::vector<const TCgats *> &charts);
    static int32_t TCMS_CgatsGetSectionCodes(std::shared_ptr<TCMSLibrary> library, const TCgats *chart,
                                             std::vector<int32_t> &codes);
    static bool TCMS_CgatsCheckSection(std::shared_ptr<TCMSLibrary> library, const TCgats *section, int32_t patches);
    static std::vector<TCgats *> TCMS_CgatsSplitSections(std::shared_ptr<TCMSLibrary> library, const TCgats *chart);

    // ---- processes (tcms_proc.h)
    // The ink process of the inks (an existing one with the same inks unless always_new);
    // its name goes into file_name (name_length characters at most, and a zero).
    static TProc *TCMS_ProcNew(Handle h, TInk *const *inks, int32_t count, int32_t ink_process, const char *name,
                               char *file_name, int32_t name_length, const char *illuminant, TWFC *options,
                               int32_t always_new);
    // As TCMS_ProcNew, reusing an existing process, with the factory's mode value.
    static TProc *TCMS_ProcNewWithMode(Handle h, TInk *const *inks, int32_t count, int32_t ink_process,
                                       const char *name, char *file_name, int32_t name_length, const char *illuminant,
                                       TWFC *options, int32_t mode);
    // A loaded process of the ink set, else a new ink process of the ink set's inks; null
    // when neither can be had.
    static TProc *TCMS_ProcGetForInkSet(Handle h, int32_t ink_set_id);
    // A unified process of the processes over the stored process base_name (which it keeps);
    // the processes must outlive it. values and name go to the factory as they are; the
    // process takes the named illuminant (null: the library's default; an unknown name gives
    // null). The options record is accepted for the factory and read by none of it.
    static TProc *TCMS_ProcNewUnified(Handle h, TProc *const *processes, int32_t count, const char *base_name,
                                      const double *values, const char *name, const char *illuminant = nullptr,
                                      TWFC *options = nullptr);
    // Appends the names of the stored processes that use the ink of the book; -1 without
    // library, factory or list.
    static int32_t TCMS_ProcFindByInk(Handle h, const char *book, const char *ink, std::vector<std::string> *names);
    // A measured process of the name from a CGATS data set through the factory's measurement
    // import into the writable process list: the chart's patches become its chart model (proof
    // flag, overwrite flag for an existing process of the name, the converter's patch numbers
    // when a list is given). Null for a set whose patches form no chart layout the converter
    // knows.
    static TProc *TCMS_ProcNewFromCgats(Handle h, const TCgats *set, int32_t proof, const char *name, int32_t overwrite,
                                        std::vector<int32_t> *patch_numbers);
    static TProc *TCMS_ProcOpen(Handle h, const char *name);
    // Measured data of a process as a new copy (null when the process is unknown or holds
    // none), read from a file (null when it is missing, cannot be opened or holds a damaged
    // block), or made empty for the inks of an ink set over a layout of S series of N inks
    // (per series: key, level count, levels, step counts and steps; null when the ink set is
    // unknown, N is not its ink count or the layout is wrong). The caller gives the data back
    // with TProcFileData::ReleaseProcFileData.
    static TProcFileData *ProcFileDataOpen(Handle h, const char *process);
    static TProcFileData *ProcFileDataRead(Handle h, const char *path);
    static TProcFileData *ProcFileDataNew(Handle h, int32_t ink_set, int32_t S, int32_t N, const int32_t *const *keys,
                                          const int32_t *level_counts, const double *const *levels,
                                          const int32_t *const *step_counts, const double *const *const *steps);
    // TCMS_ProcOpen under a correction group.
    static TProc *TCMS_ProcOpenEx(Handle h, const char *name, TWFC *options);
    // A four-ink process of the first four inks of a stored process of more than four inks
    // (N-and-K for multi-colour data); null otherwise.
    static TProc *TCMS_ProcOpenFourInkView(Handle h, const char *name);
    // The factory's import of a process file.
    static TProc *TCMS_ProcImportFile(Handle h, const char *path, int32_t create_anyway, const char *name, void *names);
    // Copies an ICC profile into the writable "icc" folder under name and opens it.
    static TProc *TCMS_ProcInstallICCProfile(Handle h, const char *source, const char *name);
    // TCMS_ProcLabToDevBestEx on the stored process of the name; -1 when it is not found.
    static double TCMS_ProcLabToDevBest(Handle h, const char *name, const double *lab, int32_t flag, double *values);
    static TProc *TCMS_ProcGetLab(Handle h, double white_point);
    static TProc *TCMS_ProcGetXYZ(Handle h, double value, double unused);
    static int32_t TCMS_IsICCProfileFile(Handle h, const char *path);
    static int32_t TCMS_IsProcessFileName(Handle h, const char *path);
    static int32_t TCMS_ProcFacDump(Handle h);
    // While set, requests for the process of some inks make new ink processes instead of
    // reusing stored ones; the previous value, 0 without library.
    static uint8_t TCMS_ProcFacSetReuseFlag(Handle h, uint8_t flag);
    // Every loaded ink process looks its ink colours up again on its next use (after inks
    // changed); nothing without library.
    static void TCMS_ProcFacUpdateInks(Handle h);
    static int32_t TCMS_ProcIsInDomain(Handle h, const char *name, const double *values, int32_t value);
    // Tag lists of the library (deleted with TCMS_TagListDelete).
    static TTagList *TCMS_TagListNewEmpty(Handle h);
    static TTagList *TCMS_ICCTagListNewEmpty(Handle h);
    // The list of a block: the colour-management form, else the ICC form; null when neither.
    static TTagList *TCMS_TagListNew(Handle h, const uint8_t *block, uint32_t length);

    // ---- update of a data tree (tcms_update.h)
    static std::vector<std::string> ListInkBooks(Handle h, const char *tree);
    static std::vector<std::string> ListLinkFiles(Handle h, const char *tree, const char *product);
    static std::vector<std::string> ListTestImages(Handle h);
    static std::vector<std::string> ListIlluminants(Handle h);
    static int32_t RemoveLocks(Handle h, const char *folder);
    static int32_t MergeInkBook(Handle source, Handle destination, const char *book, int32_t replace);
    static int32_t AddInksOfBook(Handle h, const char *book_to_read, const char *book_to_fill, int32_t page,
                                 int32_t column, int32_t row, int32_t replace);
    static int32_t TIDB_MergeBooks(TCMSLibraryPair pair, const char *source_book, const char *destination_book,
                                   int32_t replace);

    // ---- ink sets (tidb_inkset.h)
    static int32_t TIDB_GetInkSetId(Handle h, int32_t count, const char *const *books, const char *const *inks,
                                    int32_t option);
    static int32_t TIDB_ClassifyInkSet(Handle h, int32_t count, const TInk *const *inks, int32_t option);
    // Orders the named inks by the hue of their CIELAB (D50, the library's observer) into order
    // (count indices) and their hue angles into hues (optional): the index of the ink of lowest
    // chroma; -1 when an ink cannot be read, for no inks and without library.
    static int32_t TIDB_SortInksByHue(Handle h, int32_t count, const char *const *books, const char *const *inks,
                                      int32_t *order, double *hues);
    // Ink names of the colour-standards book "wqz1000c" (tidb_base.h: TInk_IsPlainStandardColour,
    // TInk_IsBaseMixable); false without library or for a null name.
    static bool TIDB_IsPlainStandardColour(Handle h, const char *name);
    static bool TIDB_IsBaseMixable(Handle h, const char *name);

    // ---- stored processes by name (registered processes; nothing is loaded for a question).
    // Each answers its "unknown" value for a process the factory does not hold (in brackets)
    // and its failure value without library (after the slash).
    static int32_t TCMS_ProcExists(Handle h, const char *name);            // .meas/.proc in cmn, or registered; 0
    static int32_t TCMS_ProcGetNrOfInksByName(Handle h, const char *name); // [0] / 0
    // 0, or 1 for a process without inks; the arrays stay the process's.
    static int32_t TCMS_ProcGetInkArraysByName(Handle h, const char *name, int32_t *count, const char *const **inks,
                                               const char *const **books);
    static const char *TCMS_ProcGetTypeByName(Handle h, const char *name);    // [null] / null
    static int32_t TCMS_ProcGetBlackIndexByName(Handle h, const char *name);  // [-1] / -1
    static int32_t TCMS_ProcGetInkSetIdByName(Handle h, const char *name);    // [0] / -1
    static int32_t TCMS_ProcGetCdbSuppByName(Handle h, const char *name);     // [0] / 0
    static int32_t TCMS_ProcGetProofPrByName(Handle h, const char *name);     // [0] / -1
    static int32_t TCMS_ProcHasBlackIndex3ByName(Handle h, const char *name); // [0] / 0
    // A process of a read-only registration list (it cannot be removed).
    static int32_t TCMS_ProcIsWriteProtectedByName(Handle h, const char *name); // [0] / 0
    static const char *TCMS_ProcGetSubstrateByName(Handle h, const char *name);
    static const char *TCMS_ProcGetScreenByName(Handle h, const char *name);
    // Copies, always terminated; 0, or -1 when the process or the text is missing.
    static int32_t TCMS_ProcGetProductByName(Handle h, const char *name, char *buffer, int32_t size);
    static int32_t TCMS_ProcGetGradTabByName(Handle h, const char *name, char *buffer, int32_t size);
    static int32_t TCMS_ProcGetLinTabByName(Handle h, const char *name, char *buffer, int32_t size);
    // Set the text and mark a stored process changed; 0, or -1.
    static int32_t TCMS_ProcSetGradTabByName(Handle h, const char *name, const char *text);
    static int32_t TCMS_ProcSetLinTabByName(Handle h, const char *name, const char *text);
    static int32_t TCMS_ProcSetProductByName(Handle h, const char *name, const char *text);
    static int32_t TCMS_ProcGetComplByName(Handle h, const char *name); // [0] / -1
    static int32_t TCMS_ProcSetComplByName(Handle h, const char *name, int32_t value);
    static int32_t TCMS_ProcGetUcprByName(Handle h, const char *name);    // [0] / -1
    static int32_t TCMS_ProcIsICCByName(Handle h, const char *name);      // [-1] / 0
    static int32_t TCMS_ProcGetVersionByName(Handle h, const char *name); // [-1] / 0
    static const char *TCMS_ProcGetFolderByName(Handle h, const char *name);
    static const char *TCMS_ProcGetSubtypeByName(Handle h, const char *name);
    static int32_t TCMS_ProcDBReload(Handle h);
    // Kind text, ink count, black index and the books and inks of a stored process; 0, or 1
    // when something asked for is missing (or without library).
    static int32_t TCMS_ProcGetInfoByName(Handle h, const char *name, const char **kind, int32_t *count, int32_t *black,
                                          const char *const **books, const char *const **inks);
    // A new name for a stored process (marked changed): -1 for an unknown process, a name
    // that is empty, too long, has control characters or belongs to another process.
    static int32_t TCMS_ProcRenameByName(Handle h, const char *name, const char *new_name);
    // The file name the factory keeps a process under, into buffer (size bytes); its length,
    // or -1 (empty buffer) when it does not fit or nothing is left of the name.
    static int32_t TCMS_ProcMakeFileName(Handle h, const char *name, char *buffer, int32_t size);
    // Copies a stored process under a new name and saves it; 0 or -1 (reported).
    static int32_t TCMS_ProcDBCopy(Handle h, const char *name, const char *new_name);
    // The stored links (and their products) and strategies that use the process; 1 when any.
    static int32_t TCMS_ProcDBGetUsers(Handle h, const char *name, std::vector<std::string> *links,
                                       std::vector<std::string> *products, std::vector<std::string> *strategies);
    // -2 when a stored link uses it, -3 when write protected, else the factory's removal.
    static int32_t TCMS_ProcDBRemove(Handle h, const char *name);
    // Iteration over the registered processes (state 0 starts); the first leaves out processes
    // whose "compl" value is 0. Null at the end.
    static const char *TCMS_ProcDBNextName(Handle h, int32_t *state, const char *filter);
    static const char *TCMS_ProcDBNextNameAll(Handle h, int32_t *state, const char *filter);
    // Registers a new empty process of the kind and inks in the writable process list
    // "qxcms_proc.res" of folder cmn and writes the list; 0, or -1 for a name that is empty,
    // too long, has control characters or is taken, and for bad inks.
    static int32_t TCMS_ProcDBRegister(Handle h, const char *name, const char *type, int32_t nr_inks,
                                       const char *const *ink_names, const char *const *ink_books, int32_t black_index,
                                       int32_t complete, int32_t proof);
    // The next loaded process that meets the criteria (state 0 starts); null at the end.
    static const char *TCMS_ProcFind(Handle h, int32_t *state, const TProcSearch &criteria);
    // The search by name alone: kind selector 2 finds every loaded process of the name, kind
    // selector 1 only a stored (permanent) one.
    static const char *TCMS_ProcFindByName(Handle h, int32_t *state, const char *name);
    static const char *TCMS_ProcFindByNameKind1(Handle h, int32_t *state, const char *name);

    // ---- stored process links by product and name
    static int32_t TCMS_ProcLinkGetProcNames(Handle h, const char *product, const char *name, const char **source,
                                             const char **destination);
    static int32_t TCMS_ProcLinkDBExists(Handle h, const char *product, const char *name);
    static int32_t TCMS_ProcLinkDBCountForProc(Handle h, const char *process);
    static int32_t TCMS_ProcLinkDBGetCMatch(Handle h, const char *product, const char *name); // 3 unknown
    static int32_t TCMS_ProcLinkDBSetCMatch(Handle h, const char *product, const char *name, int32_t intent);
    static int32_t TCMS_ProcLinkDBGetKMap(Handle h, const char *product, const char *name);
    static int32_t TCMS_ProcLinkDBGetUcpl(Handle h, const char *product, const char *name);
    static int32_t TCMS_ProcLinkDBSetUcpl(Handle h, const char *product, const char *name, int32_t value);
    static int32_t TCMS_ProcLinkDBGetGamutMapping(Handle h, const char *product, const char *name);
    static int32_t TCMS_ProcLinkDBSetGamutMapping(Handle h, const char *product, const char *name, int32_t value);
    static int32_t TCMS_ProcLinkDBGetCMYKPolicy(Handle h, const char *product, const char *name);
    static const char *TCMS_ProcLinkDBGetOutputChannels(Handle h, const char *product, const char *name);
    static const char *TCMS_ProcLinkDBGetIlluminant(Handle h, const char *product, const char *name);
    static int32_t TCMS_ProcLinkDBGetGcrName(Handle h, const char *product, const char *name, const char **out);
    // The stored link's comment (held by the link); null when not found or without library.
    static const char *TCMS_ProcLinkDBGetComment(Handle h, const char *product, const char *name);

    // ---- process links (tcms_proclink.h): new links over a copy of the block, checked by
    // TCMS_ProcLinkNewCheckArgs; stored links by type and name (a link with a non-zero status is
    // not handed out). Each link carries one reference (TCMS_ProcLinkRelease).
    static TProcLink *TCMS_ProcLinkNew(Handle h, const char *name, TProc *source, TProc *destination,
                                       const TCMS_ProcLinkParams *block);
    static TProcLink *TCMS_ProcLinkNewSameProc(Handle h, const char *name, TProc *process,
                                               const TCMS_ProcLinkParams *block);
    static TProcLink *TCMS_ProcLinkOpen(Handle h, const char *type, const char *name, int32_t in_from, int32_t in_to,
                                        int32_t out_from, int32_t out_to);
    // 1 when a link of the factory uses the black-generation preset of that name.
    static int32_t TCMS_ProcLinkUsesGCRPar(Handle h, const char *preset);
    // The link factory's reuse restriction (permanent links are not reused while set); the
    // previous value, 0 without library.
    static uint8_t TCMS_ProcLinkFacSetReuseFlag(Handle h, uint8_t flag);
    // The product folder with its two link lists in the writable tree; 0 or -1.
    static int32_t TCMS_ProcLinkCreateProductLists(Handle h, const char *product);
    // The stored links (and their products) whose source or destination process has that file
    // name, temporary links left out; 0, -1 without library.
    static int32_t TCMS_ProcLinkListForProc(Handle h, const char *process, std::vector<std::string> *links,
                                            std::vector<std::string> *products);
    // The next stored link that matches (empty texts and -1 match anything; the intent is a user
    // code); *first 0 starts and is set to 1. Its file name, the link (no reference) into out;
    // null at the end. Links between empty scanner processes are passed over.
    static const char *TCMS_ProcLinkFindNext(Handle h, const char *type, const char *source, const char *destination,
                                             int32_t black_mapping, int32_t intent, int32_t permanent_only,
                                             const TIlluminant *illuminant, int32_t *first, TProcLink **out);
    // The same search by type only (first non-zero starts it), with the process names.
    static const char *TCMS_ProcLinkFindByType(Handle h, const char *type, const char **source,
                                               const char **destination, int32_t first);

    // ---- further stored links of a product
    // The first stored link of the product from the source to the destination process (file
    // names); 0 and the link with one reference (TCMS_ProcLinkRelease), or -1 and null.
    static int32_t TCMS_ProcLinkDBFind(Handle h, const char *product, const char *source, const char *destination,
                                       TProcLink **out);
    // The next stored link of the product (*first 0 starts and is set to 1; with check only
    // links whose table file exists): its name and its process names; null at the end.
    static const char *TCMS_ProcLinkDBNextName(Handle h, const char *product, const char **source,
                                               const char **destination, int32_t *first, int32_t check);
    // The same copied into three buffers of size bytes (always terminated): 1 found, 0 at the
    // end, -1 without library or for bad arguments.
    static int32_t TCMS_ProcLinkDBNextNameCopy(Handle h, const char *product, char *link, char *source,
                                               char *destination, int32_t size, int32_t *first);
    // Removes the stored link with its files, its processes losing the user it was: 0, -2 when
    // a colour strategy converts through it (nothing removed), -1 (reported when a file cannot
    // be deleted).
    static int32_t TCMS_ProcLinkDBRemove(Handle h, const char *product, const char *name);
    // Computes the stored link's table again: 0, -1.
    static int32_t TCMS_ProcLinkDBRecalculate(Handle h, const char *product, const char *name);
    // Writes the stored link into a link archive described by kind; an unknown link writes
    // "TCMS_ProcLinkDBNew failed" into message (size bytes). 0, -1.
    static int32_t TCMS_ProcLinkDBNew(Handle h, const char *product, const char *name, const char *archive,
                                      const char *kind, char *message, int32_t size);
    // Reads a link archive (as TCMS_ProcLinkDBNew writes them) whose description begins with
    // product (the kind text the archive was written with) and stores its link under the given
    // name, replacing a loaded link of that name; its files go into the writable tree. 0; -1
    // with the reason in message (size bytes): "Not enough memory", "Archive is not <product>",
    // the archive's own errors, a process not found, a file not written.
    static int32_t TCMS_ProcLinkDBImport(Handle h, const char *archive, const char *name, const char *product,
                                         char *message, int32_t size);
    // Checks that the stored link and its processes (the source as given, else the stored one)
    // are in the database; 0, or -1 with the reason reported.
    static int32_t TCMS_ProcLinkDBCheckProcs(Handle h, const char *product, const char *name, const char *source);
    static int32_t TCMS_ProcLinkDBGetBlackPointCompensation(Handle h, const char *product, const char *name);
    // The link's colour-cleaning selection (the link's own); null when not found.
    static const TCleanColorSets *TCMS_ProcLinkDBGetCleanColors(Handle h, const char *product, const char *name);
    // -1 (reported "TCMSDB_ProcLinkSetKMap : illegal blackmapping parameter") for -1; 0, or -1
    // when the link is not found or refuses.
    static int32_t TCMS_ProcLinkDBSetKMap(Handle h, const char *product, const char *name, int32_t black_mapping);
    // Writes the factory's link lists; 0, -1 without library.
    static int32_t TCMS_ProcLinkFacSave(Handle h);

    // ---- process-link factory listing and black-generation presets ("gcr")
    static int32_t TCMS_ProcLinkFacDump(Handle h);
    // A new classic preset added to the writable store; a copy for the caller
    // (TCMS_GCRParDelete), null when it cannot be added.
    static TProcLinkGCRPar *TCMS_GCRParNew(Handle h, const char *name, double strength, double start, double max_k,
                                           double ucr_selection, const double keep[4], const double break_point[4],
                                           const double end_cmy[3], int32_t smooth_black, int32_t single_colour_black);
    // Stores a copy of a named preset: 0, 1 for a preset without name (and without library), -1
    // when it is refused (a preset of that name exists) or cannot be written.
    static int32_t TCMS_GCRParStore(Handle h, const TProcLinkGCRPar *preset);
    static TProcLinkGCRPar *TCMS_GCRParGet(Handle h, const char *name);
    // 0 when removed; 1 when absent or kept in the read-only tree.
    static int32_t TCMS_GCRParRemove(Handle h, const char *name);
    // The names of the stored presets (read-only store, then writable) as a new array freed with
    // TCMS_GCRParFreeNames; the Ex form leaves out presets with single-colour black and answers
    // null when none is left.
    static char **TCMS_GCRParGetNames(Handle h, int32_t *count);
    static char **TCMS_GCRParGetNamesEx(Handle h, int32_t *count);
    static int32_t TCMS_GCRParSaveAll(Handle h);
    // The values of a stored classic preset (as TCMS_GCRParGetValuesOf); -1 for an absent or
    // other preset.
    static int32_t TCMS_GCRParGetValues(Handle h, const char *name, double *strength, double *start, double *max_k,
                                        double *ucr_selection, double **keep, double **break_point, double **end_cmy,
                                        int32_t *single_colour_black);

    // ---- black-generation presets of stored links
    // A copy of the link's preset (owned by the caller, deleted with TCMS_GCRParDelete); null
    // when the link is not found or has no preset.
    static TProcLinkGCRPar *TCMS_ProcLinkDBGetGcr(Handle h, const char *product, const char *name);
    // The link's preset becomes a copy of preset (the default preset for null); 0, -1 when the
    // link is not found.
    static int32_t TCMS_ProcLinkDBSetGcr(Handle h, const char *product, const char *name,
                                         const TProcLinkGCRPar *preset);
    // The link's preset becomes the stored "gcr" preset of that name; 0, 1 for an unknown
    // preset, -1 when the link is not found.
    static int32_t TCMS_ProcLinkDBLoadGcr(Handle h, const char *product, const char *name, const char *preset);

    // ---- stored strategies (names compared without ASCII case; lists are emptied first)
    // 0 when the strategy is listed and nobody but the register uses it (the register keeps
    // its strategies loaded, so nothing is unloaded); -1 when unknown or still in use.
    static int32_t TCMS_ColtransfReleaseByName(Handle h, const char *name);
    static int32_t TCMS_ColtransfGetKindByName(Handle h, const char *name);            // -1 unknown
    static int32_t TCMS_ColtransfGetRequiredVersionByName(Handle h, const char *name); // 0 unknown, -1
    static bool TCMS_ColtransfIsWriteProtectedByName(Handle h, const char *name);
    // Listings: 0, -1 without library or list.
    static int32_t TCMS_ColtransfListNamesOfKind(Handle h, std::vector<std::string> *list, int32_t kind);
    // Strategies whose destination process (the source when it has none) is process (null:
    // those with neither).
    static int32_t TCMS_ColtransfListNames(Handle h, std::vector<std::string> *list, const char *process);
    static int32_t TCMS_ColtransfListNamesUsingProc(Handle h, std::vector<std::string> *list, const char *process);
    // Listings by use: the number of names listed (0 without library).
    static int32_t TCMS_ColtransfListNamesUsingInk(Handle h, std::vector<std::string> *list, const TInkKey &ink);
    static int32_t TCMS_ColtransfListNamesUsingLink(Handle h, std::vector<std::string> *list, const char *product,
                                                    const char *link);
    static int32_t TCMS_ColtransfListNamesUsingGcr(Handle h, std::vector<std::string> *list, const char *preset);
    static bool TCMS_ColtransfGcrIsUsed(Handle h, const char *preset);
    static bool TCMS_ColtransfDevLinkRefinementIsUsed(Handle h, const char *name);

    // ---- colour strategies (tcms_coltransf.h): kinds 1 proof, 2 extended gamut, 3 digital
    // printing; each strategy handed out counts one user (TCMS_ColtransfRelease).
    // Intent -1 is refused ("TCMS_ColtransfNew : illegal rendering intent"); the listed inks
    // get an advanced item with the option "Keep in output".
    static ColTransf *TCMS_ColtransfNew(Handle h, int32_t kind, const char *product, const char *src, const char *dst,
                                        int32_t colour_match_mode, int32_t black_mapping, int32_t intent, int32_t count,
                                        const char *const *books, const char *const *inks);
    // A strategy whose CMYK conversion is the stored process link.
    static ColTransf *TCMS_ColtransfOpen(Handle h, int32_t kind, const char *product, const char *link,
                                         int32_t colour_match_mode);
    // The stored strategy read anew from its file / the one the factory holds.
    static ColTransf *TCMS_ColtransfOpenByName(Handle h, const char *name);
    static ColTransf *TCMS_ColtransfOpenByNameCached(Handle h, const char *name);
    // The stored strategy changed to another kind by the type changer.
    static ColTransf *TCMS_ColtransfOpenAsKind(Handle h, const char *name, int32_t kind, const char *new_name,
                                               const char *gcr_preset);
    // 1, 2 or 3 for a strategy archive of that kind, -1 otherwise.
    static int32_t TCMS_ColtransfGetArchiveKind(Handle h, const char *path);
    // The next stored strategy meeting the criteria (*state 0 restarts and becomes 1); null at
    // the end.
    static const char *TCMS_ColtransfFind(Handle h, int32_t *state, const char *const *books, const char *const *inks,
                                          int32_t count, bool check_count, bool as_set, const char *src,
                                          const char *dst, const char *link, const char *product, int32_t max_version,
                                          int32_t kind, int32_t ink_set);

    // ---- device-link refinements (tcms_devlinkref.h); refinements handed out are the
    // caller's (DevLinkRefinementFree); name lists stay the factory's until the next call of
    // the same listing.
    static TDevLinkRefinement *DevLinkRefinementNew(Handle h, int32_t ink_set, const int32_t *matrix);
    static TDevLinkRefinement *DevLinkRefinementLoad(Handle h, const char *name);
    static TDevLinkRefinement *DevLinkRefinementRead(Handle h, const char *path);
    static const char *const *DevLinkRefinementGetNames(Handle h, int32_t *count);
    static const char *const *DevLinkRefinementGetNamesOfInkSet(Handle h, int32_t ink_set, int32_t *count);
    static int32_t DevLinkRefinementSave(Handle h, const TDevLinkRefinement *refinement, const char *name);
    static int32_t DevLinkRefinementDelete(Handle h, const char *name);

private:
    TLibraryRef library_;
};

class TLibraryFactory {
public:
    virtual ~TLibraryFactory();
    static TLibraryFactory &Instance();
    std::shared_ptr<TCMSLibrary> Open(const std::string &cms_root, const std::string &curve_root, int32_t *status,
                                      bool synchronise, bool force_new);
    void Unregister(const std::string &cms_root);

private:
    std::map<std::string, std::weak_ptr<TCMSLibrary>> open_;
};

// The configuration cms.cfg of the writable tree ("w/cmn") of a database.
class TConfig {
public:
    explicit TConfig(const TLibrary &library);
    explicit TConfig(const TLibraryRef &library);
    virtual ~TConfig();
    int32_t GetInt(const char *topic, const char *item, int32_t *value);
    bool HasFile() const { return file_ != nullptr; }

private:
    void Open(const TLibrary &library);

    std::unique_ptr<TCacheFile> file_;
};

class TProgress {
public:
    TProgress(TProgress *parent, float start, float end) : parent_(parent), start_(start), end_(end) {}
    virtual ~TProgress() = default;
    virtual int32_t Notify(float) { return 0; }
    static int32_t Report(TProgress *node, float percentage);

protected:
    TProgress *parent_;
    float start_, end_;
};

class TProgressInfoFunc1 : public TProgress {
public:
    using Callback = int32_t (*)(void *user, float percentage);
    TProgressInfoFunc1(Callback callback, void *user) : TProgress(nullptr, 0, 100), callback_(callback), user_(user) {}
    int32_t Notify(float percentage) override;

private:
    Callback callback_;
    void *user_;
    int32_t last_ = 0;
};
