// Ink books and inks of the colour-management interface, on the process-wide colour
// database (tcms_base.h); the library-handle forms of the same names are members of
// TCMSLibrary (tlibrary.h). Books are named by their ids, compared without letter case.
// Iteration states: 0 starts, 1 continues; every call leaves 1.
#pragma once

#include "cdb_color.h"
#include "idb_ink.h"
#include "tcms_base.h"

#include <cstdint>
#include <vector>

class TInk;

// ---- books
bool TIDB_BookExists(const char *book);
bool TIDB_BookIsWriteProtected(const char *book);
bool TIDB_BookIsQXWriteProtected(const char *book);
int32_t TIDB_CreateBook(const char *book, const char *pit, int32_t pages, int32_t columns, int32_t rows);
int32_t TIDB_CreateBookEx(const char *book, const char *pit, int32_t pages, int32_t columns, int32_t rows,
                          int32_t option);
int32_t TIDB_RemoveBook(const char *book);
int32_t TIDB_ReloadBook(const char *book);
int32_t TIDB_FlushBook(const char *book);
int32_t TIDB_FlushBookAs(const char *book, const char *new_book);
int32_t TIDB_FlushAll();
int32_t TIDB_GetBookFileKind(const char *book);     // 1 "cb_" position file, 2 "sc_", -1 none; 0 not started
int32_t TIDB_GetBookPositionKind(const char *book); // the same answer under the name the suites use
int32_t TIDB_GetNrOfPages(const char *book);
int32_t TIDB_GetNrOfColumns(const char *book);
int32_t TIDB_GetNrOfRows(const char *book);
int32_t TIDB_GetNrOfPagesInBook(const char *book);
int32_t TIDB_GetNrOfColumnsInBook(const char *book);
int32_t TIDB_GetNrOfRowsInBook(const char *book);
int32_t TIDB_GetNrOfObjects(const char *book);
int32_t TIDB_SetNrOfPagesInBook(const char *book, int32_t count);
int32_t TIDB_SetPositionAtPage(const char *book, int32_t page);
int32_t TIDB_GetEndPosition(const char *book, int32_t *page, int32_t *column, int32_t *row);
int32_t TIDB_GetInkPosition(const char *book, int32_t *page, int32_t *column, int32_t *row, const char *ink);
// Next object (a new ink, deleted with TCMS_ObjDelete) of the book; null at the end.
TObj *TIDB_ListObjectsOfBook(const char *book, int32_t *state);
int32_t TIDB_PutInkAtPosition(const char *book, int32_t page, int32_t column, int32_t row, TInk *ink, const char *name,
                              bool replace);
int32_t TIDB_RemoveObjectFromBook(const char *book, const char *name);
const char *TIDB_GetNextBook(int32_t *state);
const char *TIDB_GetNextBookOfKind(int32_t *state, int32_t selector);
// Next stored book id of a kind (0 all, 1 "cb_" books, 2 "sc_" books); null after the last.
const char *TIDB_NextBookName(int32_t *state, int32_t kind);
const char *TIDB_GetNextGroup(int32_t *state);
// Display name of a book into out (256 bytes): the stored one, else the id.
int32_t TIDB_GetBookGUIName(const char *book, char *out);
int32_t TIDB_GetBookDisplayName(const char *book, char *out);
// The display name of a book the ink database knows into out (256 bytes): 0; non-zero (out
// empty) for an unknown book or without a library.
int32_t TIDB_BookDisplayName(const char *book, char *out);
// Up to max_count ink names of the book in increasing CIELAB difference to the reference ink,
// with the differences: method 0 CIE 1976, 1 CIE 1994, 2 CIEDE2000, 3 CMC(1:1), 4 CMC(2:1) (the
// formulas of TCMS_GetDeltaEFormulaNames(0), the reference as the standard). The names stay valid until the next call
// on this thread.
int32_t TIDB_FindClosestInks(const TInk *reference, const char *book, int32_t method, int32_t max_count, int32_t *count,
                             const char **names, double *differences);
// Resolves a colour name to book and ink (256 bytes each); always 0: an unresolved name comes
// back as itself with an empty book.
int32_t TIDB_FindInkByName(const char *colour, const char *preferred, char *book_out, char *ink_out);
// The name a book uses for an ink name (out: 256 bytes), an adaptor over TIDB_FindInkByName:
// the process book names "C", "M", "Y" and "K" (case ignored) "cyan", "magenta", "yellow" and
// "black"; another book gives the spelling of its own ink that the name resolves to, else the
// name itself (whether the book holds it is TInk_New's to tell). 0 when a name was written;
// -1 when the colour database is not open or an argument is missing (out then empty).
int32_t TIDB_StandardInkName(const char *book, const char *ink, char *out);

// ---- inks (new objects, deleted with TCMS_ObjDelete)
TInk *TInk_New(const char *book, const char *ink);
TInk *TInk_NewAtBookPosition(const char *book, int32_t page, int32_t column, int32_t row);
// An ink of a colour given in a process: "spec" (36 values, 380 to 730 nm), "lab" or "xyz".
TInk *TInk_NewFromProcData(const char *process, const double *values, double tint, const char *text, void *output);
// Book (group) and ink name of an ink; both null for no ink. 0.
int32_t TInk_GetNames(const TInk *ink, const char **book, const char **name);
// XYZ (Y of white 100) of the ink under the illuminant (the default one when null) and the
// library's observer; (100, 0, 0) for no ink. 0.
int32_t TInk_GetCIEValue(const TInk *ink, const TIlluminant *illuminant, int32_t flag, double *out);
// CIELAB of the ink under D50 with the library's observer, against the illuminant's white. 0 or -1.
int32_t TInk_GetLab(const TInk *ink, double *lab);
// Number of tone values (measured tint steps) of the ink; 0 for a colour ink. 0 or -1.
int32_t TInk_GetNrOfToneValues(const TInk *ink, int32_t *count);
// The ink's stored colour data of a kind: "spec" (36 values), "lab" or "xyz" (3 values), or
// the kind it is stored in when the kind is null or empty. The values go to out (36 doubles
// room) and their number to *count. 0 or -1.
int32_t TInk_GetColorData(const TInk *ink, double *out, int32_t *count, const char *kind);
double TInk_GetOpacity(const TInk *ink);
bool TInk_IsMeasured(const TInk *ink);

// ---- further book and ink entries
int32_t TIDB_RemoveObjectAtPosition(const char *book, int32_t page, int32_t column, int32_t row);
// Stored spelling of an ink's name in the book, or the name given when it is not there.
const char *TIDB_GetInkName(const char *book, const char *ink);
// The ink's abbreviation, or the ink name when it has none or is not there.
const char *TIDB_GetInkAbbreviation(const char *book, const char *ink);
// The next ink of a book of an ink type (type 0: the next object), the caller's; null at the end.
TObj *TIDB_FindInkOfType(const char *book, int32_t *state, int32_t type);
// Display name of an ink of a book, and the ink name of a display name (256-byte outputs); 0,
// -1 without the process-wide database or output.
int32_t TIDB_GetInkDisplayName(const char *book, const char *ink, char *out);
int32_t TIDB_GetInkNameFromDisplayName(const char *book, const char *display, char *out);
// A copy of the ink in the scratch book "nonsaveable"; null for none.
TInk *TInk_CopyToNonsaveable(const TInk *ink);
// A new copy of the ink (the caller's, deleted with TCMS_ObjDelete); null for null.
TInk *TInk_Copy(const TInk *ink);
// The abbreviation, or the name when the abbreviation is empty; null for no ink. 0.
int32_t TInk_GetAbbreviation(const TInk *ink, const char **abbreviation);
bool TInk_IsColourInk(const TInk *ink);
bool TInk_IsLabColour(const TInk *ink);
bool TInk_HasSpectralData(const TInk *ink);
bool TInk_IsSpectralColour(const TInk *ink);
int32_t TInk_GetNrOfRasterValues(const TInk *ink, int32_t *count);
// The ink's values in a process under a rendering intent (-1 is refused, reported) and an
// illuminant (null: the library's default): "lab" (CIELAB against the illuminant's white),
// "xyz" (Y of white 100) and "spec" (36 values of a spectral ink) are answered here; device
// processes need the process factory and give -1. The option arguments are not used by these.
int32_t TInk_GetValue(const TInk *ink, const char *process, double *values, int32_t *count, int32_t intent,
                      const TIlluminant *illuminant, int32_t option_a, int32_t option_b, int32_t option_c, double tint,
                      const char *text, int32_t option_d);
int32_t TInk_GetValueBasic(const TInk *ink, const char *process, const TIlluminant *illuminant, double *values,
                           int32_t intent, int32_t unused, int32_t option_a, int32_t option_b, int32_t *count);
// The ink's colour values and the name of their process (at least 16 bytes); 0 or -1.
int32_t TInk_GetColor(const TInk *ink, double *values, char *process);

// ---- colour-difference methods offered for matching: the formulas of a colour space
// (TCMS_GetNrOfDeltaEFormulas, TCMS_GetDeltaEFormulaNames): list 0 CIELAB with 5 names
// ("CIELAB Delta E (Classic)", "Delta E 94", "Delta E 2000", "CMC(1:1)", "CMC(2:1)"), lists 1
// and 2 the one formula of CIECAM97s and CIECAM02; -1 and null for another list.
int32_t TCMS_GetMatchMethodCount(int32_t list);
const char *const *TCMS_GetMatchMethodNames(int32_t list);

// ---- kinds of inks
bool TInk_IsRecipe(const TInk *ink);          // primary definition 3 ("RECIPE")
bool TInk_IsBasicPlusRaster(const TInk *ink); // primary definition 5 ("BASIC+RASTER")
// A colour ink whose colour is of the process "xyz" or "calibrator".
bool TInk_IsCalibratorOrXYZ(const TInk *ink);
// A measured ink of exactly two raster values (the full tone and the bare substrate).
bool TInk_IsRasterOnly(const TInk *ink);
// The ink's book name is a lower-case GUID (TIDB_IsGuidName); true for no ink.
bool TInk_IsGuidNamed(const TInk *ink);
// A measured ink of a book not named by a GUID that is not raster-only.
bool TInk_IsMeasuredSolid(const TInk *ink);
// The 160 names of the standard list: "7401" to "7547", the six "Polytinta ..." process
// colours and "8003", "8021", "8062", "8100", "8201", "8281", "8321" (exact spelling).
bool TIDB_IsInStandardList(const char *name);
// An ink of the book "wqz1000c" (exact spelling) with a name of the standard list.
bool TInk_IsInStandardList(const TInk *ink);
// An ink of "wqz1000c" that is an ink of that book, not a double strength (" 2X") and not
// "Trans. White"; base mixable: such an ink that is not one of the 33 mixing bases and
// process colours ("801" to "814", "871" to "877", "8003" ... "8321", "Process Black", "Process
// Cyan", "Process Magenta", "Process Yellow", "Yellow 012").
bool TInk_IsPlainStandardColour(const TInk *ink);
bool TInk_IsBaseMixable(const TInk *ink);
// The ink's RGB for a rendering intent (user codes mapped; -1 refused and reported); white
// (1, 1, 1) and 0 for no ink. An ink whose own monitor value cannot be read is shown in sRGB
// from its CIELAB (D50).
int32_t TInk_GetRGBValue(const TInk *ink, double *rgb, int32_t intent);
// The raster steps of a measured ink in percent ((1 - value) x 100, the full tone first) into
// an array of size values; 0, or -1 for an ink without raster values or a too small array.
int32_t TInk_GetRasterPercentages(const TInk *ink, double *out, int32_t size);

// ---- colour differences
// The differences of count pairs of CIELAB colours (space 0; the appearance spaces 1 and 2 are
// refused) under a formula of TCMS_GetDeltaEFormulaNames (0 classic, 1 94, 2 2000, 3 CMC(1:1),
// 4 CMC(2:1)); the progress after each. 1 when the first difference is negative (an unknown
// formula gives -1 values), 0 otherwise; -1 without library or for missing arrays.
int32_t TCMS_ComputeColorDifferences(const double *first, const double *second, int32_t space, int32_t formula,
                                     double *out, int32_t count, void (*progress)(int32_t, int32_t, int32_t));

// ---- further inks and colour handles
class TInkRep;
// Colour handles (cdb_color.h) handed out by the ink entries: freed here, read in a process.
void TCMS_ColorFree(CDB_COLOR color);
int32_t TCMS_ColorGetCoord(CDB_COLOR color, const char *process, double *out);
// A new ink object using the representation (one more use of it); null for none.
TInk *TInk_NewFromRep(TInkRep *rep);
// A tint (0 < tint <= 100 percent) of a measured ink, made in "nonsaveable"; null for other
// inks. The second form is the same under the name the strategies use.
TInk *TInk_NewTint(const TInk *ink, double tint);
TInk *TInk_NewTintNonsaveable(const TInk *ink, double tint);
// The ink as it shows printed on a substrate ink, made in "nonsaveable": each measured step
// (or the colour of a colour-defined ink) filters the substrate by its transparent part and
// covers it by its opaque part, against the ink's own white substrate. The placement is
// spectral and the same for every process; the process file name and the illuminant are
// accepted for the callers' sake. Null when the ink or the substrate has no spectrum of one
// sample count.
TInk *TInk_NewOnSubstrate(const TInk *ink, const char *process_file, void *unused, const TInk *substrate,
                          const TIlluminant *illuminant);
// The ink from the book when it holds it, else searched across the process book and the
// listed books; the book where it was found into book_out (256 bytes). Null when none has it.
TInk *TInk_NewFromBooks(const char *ink, const char *book, const char *const *books, int32_t count, char *book_out);
// The modified flag kept by the ink's representation; 0 for no ink.
int32_t TInk_GetRepFlag(const TInk *ink);
// A new colour handle of the ink's colour (free it with TCMS_ColorFree); null for no ink.
CDB_COLOR TInk_GetColorHandle(const TInk *ink);
// The ink's colour under the illuminant (null: the library's default) and the library's
// observer: mode 0 CIELAB, any other mode XYZ (Y of white 100). (100, 0, 0) for no ink. 0, or
// -1 when the colour cannot be computed or out is null.
int32_t TInk_GetColorValue(const TInk *ink, uint8_t mode, int32_t option, double *out, const TIlluminant *illuminant);
int32_t TInk_GetDeltaE(const TInk *first, const TInk *second, const TIlluminant *illuminant, uint8_t mode,
                       int32_t space, int32_t formula, double *out);
// New colour handles (free each with TCMS_ColorFree) of the raster steps of a measured ink
// printed on white, grey or black (TInk::GetRasterColors: a step of the ink's range gives that
// step alone, another step all of them, full tone first) into out, at most size; the number
// written, or -1 for an ink without raster values, a null array or too small a size.
int32_t TInk_GetRasterColorsOnWhite(const TInk *ink, int32_t step, CDB_COLOR *out, int32_t size);
int32_t TInk_GetRasterColorsOnGrey(const TInk *ink, int32_t step, CDB_COLOR *out, int32_t size);
int32_t TInk_GetRasterColorsOnBlack(const TInk *ink, int32_t step, CDB_COLOR *out, int32_t size);
// The n inks of the book nearest in CIELAB to the ink under a formula (0 classic, 1 94, 2 2000,
// 3 CMC(1:1), 4 CMC(2:1)), nearest first: names (valid until the next call on this thread)
// and differences, their number into *count. 0, or -1.
int32_t TInk_FindNearestInks(const TInk *ink, const char *book, int32_t formula, int32_t n, int32_t *count,
                             const char **names, double *differences);
bool TInk_GetProcessesOfInk(const TInk *ink);
int32_t TInk_GetStandardDensities(const TInk *ink, double *out);
int32_t TIDB_FindLiveInkName(const char *colour, const char *suffix, char *out);

// ---- inks over backgrounds, densities, raster data
// A reflectance spectrum handed to the density entry: count samples (2 to 1000) evenly spaced
// from start to end nm; no spectrum when values is null.
struct TInkSpectralSource {
    int32_t count = 0;
    double start = 380.0;
    double end = 730.0;
    const double *values = nullptr;
};
// The raster data of a measured ink: its raster values (1 - tint, the full tone first, the bare
// background last) and the colours of those steps printed on white, grey and black (a
// background that was not measured stays empty).
struct TInkRasterData {
    std::vector<double> values;
    std::vector<TInkColor> on_white, on_grey, on_black;
};
// A new ink in "nonsaveable" ("ink%d") showing the ink printed over a background: the
// background ink when given, else the paper white of the process (for a measured or spectral
// ink a spectrum fitted to that white from start_spectrum, 36 values, which is then required).
// A colour ink already defined in the process comes back as its copy in "nonsaveable". Null
// for no ink, an unknown process or a background that cannot be had. The colour record is kept
// for callers and not used.
TInk *TInk_NewOnBackground(const TInk *ink, const char *process, const void *colour_record, const TInk *background,
                           const double *start_spectrum);
// The density of the spectrum under a density status (0 to 3) at the channel the density
// computation chooses, less the density of the second spectrum (when given) at that channel,
// never below 0.0. 0.0 for a status out of range, a source without spectrum or without
// library.
double TInk_GetDensityAt(TCMSLibraryHandle h, const TInkSpectralSource *source, const TInkSpectralSource *second,
                         int32_t status);
// The raster data of a measured ink into out (0, or -1 when the ink's steps cannot be read);
// for other inks out is emptied and the result 0; -1 for a null output.
int32_t TInk_GetRasterData(const TInk *ink, TInkRasterData *out);
