// The process entries of the colour-management interface: opening and releasing processes of
// a library's process factory, their descriptive fields, kind questions, conversions between
// device values and CIELAB or XYZ, and the stabilisation rules.
//
// Processes handed out by an opening entry carry one factory reference, given back with
// TCMS_ProcRelease. Entries on a process reach its library through the process. Results as
// in tcms_base.h: 0 / -1, null for objects and texts; no entry lets an exception escape.
#pragma once

#include "tcms_base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TProc;
class TInk;
class TIlluminant;
class TObserver;
class TMeasGeom;
class TTagList;
class TOneMeasurement;
struct TProcSearch;

using TCMSProgressFunc = void (*)(int32_t phase, int32_t count, int32_t done);

// ---- library-handle forms: TCMSLibrary::TCMS_ProcNew, TCMS_ProcOpen, TCMS_ProcGetLab,
// TCMS_ProcGetXYZ, TCMS_IsICCProfileFile, TCMS_IsProcessFileName, TCMS_ProcFacDump and
// TCMS_ProcIsInDomain (tlibrary.h).

// A process name not yet used in the library's factory (at most 256 characters); "" when the
// factory refuses or without library.
std::string TCMS_ProcMakeUniqueName(TCMSLibraryHandle h, const char *base);
// A measured process from charts that each print four inks of a known ink set, one chart per
// sub-set of the ink set (its ink combinations, in their order): the charts are read as one
// through the multi-chart converter and the factory's measurement import makes of them the
// multi-colour chart model of the ink set's inks, with the proof value; a process of the name
// already there is replaced only with overwrite. Referenced, or null (no library, an unknown
// ink set, a count of charts other than the sub-sets', charts that do not fit, a name over the
// limit, an existing process without overwrite).
TProc *TCMS_ProcNewFromCgatsSets(TCMSLibraryHandle h, const std::vector<const TCgats *> &sets, int32_t ink_set,
                                 int32_t proof, const char *name, int32_t overwrite);

// Measured data of a process (null, respectively -1, for a null process or one without
// measured data). The setters set a text only while the data have none: -1 otherwise.
const char *TCMS_ProcGetSpectrophotometer(TProc *process);
const char *TCMS_ProcGetChartName(TProc *process);
const TOneMeasurement *TCMS_ProcGetWhiteMeasurement(TProc *process);
int32_t TCMS_ProcSetSpectrophotometer(TProc *process, const char *text);
int32_t TCMS_ProcSetChartName(TProc *process, const char *text);
// The measuring conditions of the measured data: the name of the geometry (for example
// "Ill 45, Obs 0"; null for a null process, one without measured data or data without a
// geometry), and the lists of geometries, illuminants and observers the data were measured
// with. Measured data keep one of each, so a list holds at most one entry (none when the data
// lack it or the process has no measured data; 0 then). A null process clears the list, sets
// the count to 0 and gives -1; so does a null list or count.
const char *TCMS_ProcGetMeasGeomName(TProc *process);
int32_t TCMS_ProcGetMeasGeoms(TProc *process, std::vector<const TMeasGeom *> *list, int32_t *count);
int32_t TCMS_ProcGetIlluminants(TProc *process, std::vector<const TIlluminant *> *list, int32_t *count);
int32_t TCMS_ProcGetObservers(TProc *process, std::vector<const TObserver *> *list, int32_t *count);
// Copies of the measured patches of a process; empty without measured data or library.
std::vector<std::shared_ptr<TOneMeasurement>> TCMS_ProcGetMeasurements(TCMSLibraryHandle h, TProc *process);
// The loaded processes with an ink of the book (all when book is null or empty) that pass the
// ink filters (count inks of inks/books, exactly that many inks, in any order): their names,
// respectively the processes, each referenced (give each back with TCMS_ProcRelease).
std::vector<std::string> TCMS_ProcNamesForBook(TCMSLibraryHandle h, int32_t count, const char *book,
                                               const char *const *inks, const char *const *books, int32_t exact_count,
                                               int32_t unordered);
std::vector<TProc *> TCMS_ProcListForBook(TCMSLibraryHandle h, int32_t count, const char *book, const char *const *inks,
                                          const char *const *books, int32_t exact_count, int32_t unordered);
// The processes (names) of a book on the process-wide database, made by the first call (the
// last two filters -1 and 0) and returned by every later call whatever its arguments: the
// first entry, or null when the list is empty; the number of entries into *entries.
TProc *const *TCMS_ProcListForBookCached(int32_t count, const char *book, const char *const *inks,
                                         const char *const *books, int32_t *entries);
const char *const *TCMS_ProcNamesForBookCached(int32_t count, const char *book, const char *const *inks,
                                               const char *const *books, int32_t *entries);

// ---- process-wide forms: each calls its library-handle form on the database TCMS_Init opened
// and answers that form's failure value (in brackets) while the database is not started.
TProc *TCMS_ProcOpen(const char *name);
TProc *TCMS_ProcGetLab(double white_point);
TProc *TCMS_ProcGetXYZ(double value, double unused);
// 1 when the device values lie in the domain of the process of the name, 0 when not, -1 when
// the process is not found [0].
int32_t TCMS_ProcIsInDomain(const char *name, const double *values);
// The best Lab-to-device conversion (TCMS_ProcLabToDevBestEx) through the process of the name;
// -1 when it is not found [-1].
double TCMS_ProcLabToDevBest(const char *name, const double *lab, uint8_t flag, double *values);
// The ink count of a registered process; 0 when it is unknown [0].
int32_t TCMS_ProcGetNrOfInksByName(const char *name);
// Kind text, ink count, black index, books and inks of a registered process (any output may be
// null); 0, or 1 when something asked for is missing [1].
int32_t TCMS_ProcGetInfoByName(const char *name, const char **kind, int32_t *count, int32_t *black,
                               const char *const **books, const char *const **inks);
// The next loaded process (state 0 starts) whose name (without ASCII case) and kind-text prefix
// match, with the first count inks of inks/books (exactly that many when exact_count, in any
// order when unordered), of the ink set (-1 any), complete and stored ones only when asked;
// more, when given, adds its class, ICC and table selections and illuminant (its other fields
// are not read). Null at the end [null].
const char *TCMS_ProcFind(int32_t *state, const char *name, const char *type_prefix, int32_t count, int32_t exact_count,
                          int32_t unordered, const char *const *inks, const char *const *books, int32_t ink_set,
                          int32_t complete_only, int32_t permanent_only, const TProcSearch *more);
// The same search by name alone [null].
const char *TCMS_ProcFindByName(int32_t *state, const char *name);

// ---- tag lists
// A new empty list of the colour-management kind on the process-wide database [null].
TTagList *TCMS_TagListNewEmpty();
// The list of a block: the colour-management kind, else the ICC kind; null when neither [null].
TTagList *TCMS_TagListNew(const uint8_t *block, uint32_t length);
// Deletes the list (none for null); 0.
int32_t TCMS_TagListDelete(TTagList *list);
// The list's own operations; a null list gives -1, 0 or null.
int32_t TCMS_TagListSetFromProc(TTagList *list, TProc *process);
int32_t TCMS_TagListGetCount(TTagList *list);
// The list's merge of another list: its result, -1 for a null list or other list.
int32_t TCMS_TagListMerge(TTagList *list, TTagList *other);
const uint8_t *TCMS_TagListGetData(TTagList *list, int32_t *size);

// ---- operations on processes
int32_t TCMS_ProcRelease(TProc *process);
int32_t TCMS_ProcIsEqual(const TProc *process, const TProc *other);
// The name of the black-generation preset the ICC profile of the process records (empty when
// none) into out (size bytes); 0, or -1 for a null or non-ICC process.
int32_t TCMS_ProcGetGCRName(TProc *process, char *out, int32_t size);
// Tags of the profile of an ICC process: the media white point (XYZ), the copyright and the
// description texts (into out, size bytes, always terminated). 0; -1 without a message for a
// null or non-ICC process, -1 with the tag's message when the profile lacks the tag.
int32_t TCMS_ProcGetICCMediaWhitePoint(TProc *process, double *xyz);
int32_t TCMS_ProcGetICCCopyright(TProc *process, char *out, int32_t size);
int32_t TCMS_ProcGetICCDescription(TProc *process, char *out, int32_t size);
inline int32_t TCMS_ProcGetDescription(TProc *process, char *out, int32_t size)
{
    return TCMS_ProcGetICCDescription(process, out, size);
}
// What the system recorded when it made the profile of an ICC process: the name of the
// measured profile (into name, size bytes), the dot-gain simulation and refinement curves (texts
// held by the process) and the table resolution. A profile the system did not make empties the
// name, sets the resolution to 0 and answers -1 without a message; a missing item answers -1
// with its message. 0 otherwise.
int32_t TCMS_ProcGetICCBuildInfo(TProc *process, char *name, int32_t size, const char **dot_gain_curves,
                                 const char **refinement_curves, int32_t *resolution);
// Grid points of the profile's A2B1 and B2A1 tables (the second as the profile's private data
// records it, else as the table has it); -1 for a null or non-ICC process or no table.
int32_t TCMS_ProcGetA2B1GridPoints(TProc *process);
int32_t TCMS_ProcGetB2A1GridPoints(TProc *process);
// The black-generation parameters the ICC process keeps (none are kept from profiles yet: null).
const void *TCMS_ProcGetGCRPar(TProc *process);
// The ICC option of an ICC process: non-zero inverts through the profile's own B2A tables. 0, or
// -1 for a null or non-ICC process.
int32_t TCMS_ProcSetICCOption(TProc *process, int32_t value);
// A new process of the name averaging complete processes (weights, null for equal ones) of
// one library: measured-data processes patch by patch, XYZ-device processes through their
// model records; at most 64. 0, or -1 for other kinds, a null entry or an empty name.
int32_t TCMS_ProcAverage(TProc *const *processes, const double *weights, int32_t count, const char *name);
// An ICC device process over the profile of an ICC process, or over a profile sampled from
// any other process, with an ink order (null: the process's own); referenced (give it back
// with TCMS_ProcRelease), or null.
TProc *TCMS_ProcNewICCFromProc(TProc *process, const int32_t *ink_order, const void *black_generation, int32_t options);
// The same entry under its second name.
inline TProc *TCMS_ProcNewICCDevProc(TProc *process, const int32_t *ink_order, const void *black_generation,
                                     int32_t options)
{
    return TCMS_ProcNewICCFromProc(process, ink_order, black_generation, options);
}
int32_t TCMS_ProcSaveAs(TProc *process, const char *name, int32_t overwrite, void *user,
                        int32_t (*progress)(void *, float));
int32_t TCMS_ProcExport(TProc *process, const char *path, const void *names);
int32_t TCMS_ProcSetProofInfo(TProc *process, const char *proofer, const char *ink_limit, const char *link_name);

const char *TCMS_ProcGetFileName(const TProc *process);
const char *TCMS_ProcGetShortId(const TProc *process);
const char *TCMS_ProcGetDisplayName(const TProc *process);
const char *TCMS_ProcGetKind(const TProc *process);
const char *const *TCMS_ProcGetInkBooks(const TProc *process);
const char *const *TCMS_ProcGetInkNames(const TProc *process);
const char *TCMS_ProcGetIlluminantName(const TProc *process);
const char *TCMS_ProcGetProofer(const TProc *process);
const char *TCMS_ProcGetInkLimit(const TProc *process);
const char *TCMS_ProcGetLinkName(const TProc *process);
const char *TCMS_ProcGetSubstrate(const TProc *process);
const char *TCMS_ProcGetScreen(const TProc *process);
const char *TCMS_ProcGetInkType(const TProc *process);
const char *TCMS_ProcGetDate(const TProc *process);
const char *TCMS_ProcGetMeasCondition(const TProc *process);
const char *TCMS_ProcGetSolvaneId(const TProc *process);

int32_t TCMS_ProcGetNrOfInks(const TProc *process);
int32_t TCMS_ProcGetBlackIndex(const TProc *process);
int32_t TCMS_ProcGetInkSetId(const TProc *process);
int32_t TCMS_ProcGetEdited(const TProc *process);
int32_t TCMS_ProcIsStored(const TProc *process);
int32_t TCMS_ProcGetVersion(const TProc *process);

// Setters: 0 or the process's result, -1 for null. Short ids are cut at 32 characters.
int32_t TCMS_ProcSetShortId(TProc *process, const char *id);
int32_t TCMS_ProcSetBlackIndex(TProc *process, int32_t index);
int32_t TCMS_ProcSetProofProcess(TProc *process, int32_t value);
int32_t TCMS_ProcSetInkType(TProc *process, const char *text);
int32_t TCMS_ProcSetMeasCondition(TProc *process, const char *text);
int32_t TCMS_ProcSetSolvaneId(TProc *process, const char *text);
int32_t TCMS_ProcSetProduct(TProc *process, const char *text);
int32_t TCMS_ProcSetInkNames(TProc *process, const char *const *inks, const char *const *books);
void TCMS_ProcSetEdited(TProc *process, int32_t value, int32_t first, int32_t second);
int32_t TCMS_ProcUpdateVersion(TProc *process);

// Kind questions (0 for null).
int32_t TCMS_ProcIsBuiltFromInks(const TProc *process);
int32_t TCMS_ProcIsICC(const TProc *process);
int32_t TCMS_ProcIsPart(const TProc *process);
int32_t TCMS_ProcIsInk(const TProc *process);
int32_t TCMS_ProcIsMultiColorOf(const TProc *process, const TProc *other);
int32_t TCMS_ProcIsMultiColor(const TProc *process);
int32_t TCMS_ProcIsXYZDevice(const TProc *process);
int32_t TCMS_ProcIsNAndK(const TProc *process);
uint8_t TCMS_ProcIsSpectral(const TProc *process);

// The text-block fields of the process; held until the next call. Null (and *length 0) when
// they cannot be written.
const char *TCMS_ProcGetFieldsText(const TProc *process, int32_t *length);
// The ICC profile bytes of an ICC process in a new buffer (free with free()); null otherwise.
uint8_t *TCMS_ProcGetICCProfileData(TProc *process, int32_t *length);

// ---- ICC profile information (ICC processes)
// The header values: creator and version (5 bytes each), device class, colour space, PCS and
// CMM (8 bytes each), rendering intent. 0; -1 (with a message when the process has no profile).
int32_t TCMS_ProcGetICCHeader(TProc *process, char *creator5, char *version5, char *device_class8, char *space8,
                              char *pcs8, char *cmm8, int32_t *intent);
// The gamut-mapping value of the profile's private data; -1 for null or a non-ICC process.
int32_t TCMS_ProcGetGamutMapping(TProc *process);
// 1 for an ICC process whose profile this system wrote, else 0.
int32_t TCMS_ProcIsOwnICCProfile(const TProc *process);
// 1 when the process is an ICC process whose private data block was read without error, else 0.
int32_t TCMS_ProcHasPrivateData(TProc *process);

// ---- conversions
// The illuminant a conversion of the process uses (see the unit); null when none applies.
const TIlluminant *TCMS_ProcResolveIlluminant(const TProc *process, const TIlluminant *illuminant);
// 0, -1 for a bad white ("No Lab Space, or bad Lab space"), 1 for a null process or no
// illuminant.
int32_t TCMS_ProcDevToLab(TProc *process, int32_t use_process_white, const double *values, double *lab,
                          const TIlluminant *illuminant, int32_t count, TCMSProgressFunc progress);
// TCMS_ProcDevToLab without progress; TCMS_ProcLabToDev with inversion value 0, no ink
// pattern, no progress, no retry and black mode 0.
int32_t TCMS_ProcDevToLabSimple(TProc *process, const TIlluminant *illuminant, int32_t use_process_white,
                                const double *values, double *lab, int32_t count);
int32_t TCMS_ProcLabToDevSimple(TProc *process, const TIlluminant *illuminant, int32_t use_process_white,
                                const double *lab, double *values, double *errors, int32_t count);
int32_t TCMS_ProcLabToDev(TProc *process, int32_t use_process_white, const double *lab, double *values, double *errors,
                          const TIlluminant *illuminant, int32_t inversion, const char *pattern, int32_t count,
                          TCMSProgressFunc progress, int32_t retry, double retry_threshold, int32_t black_mode);
int32_t TCMS_ProcDevToXYZ(TProc *process, const double *values, double *xyz, const TIlluminant *illuminant,
                          int32_t count);
int32_t TCMS_ProcXYZToDev(TProc *process, const double *xyz, double *values, double *errors,
                          const TIlluminant *illuminant, int32_t inversion, int32_t count, TCMSProgressFunc progress);
int32_t TCMS_ProcIsLabInGamut(TProc *process, const TIlluminant *illuminant, int32_t use_process_white,
                              const double *lab);
bool TCMS_IsThreeInkPattern(int32_t count, const char *pattern);
// Builds the model of a measured-data N-and-K or multi-colour process, an XYZ-device process
// (a measured process fits and writes its printer model), an ICC process or an ink process
// under the resolved illuminant, and checks it by converting the process's paper white; the
// remaining arguments are kept for callers and not used. 0, or -1 for a null process, another
// kind, no illuminant or a model that cannot be built.
int32_t TCMS_ProcBuild(TProc *process, const TIlluminant *illuminant, int32_t flag, int32_t option1, int32_t option2,
                       void *reserved);
// The process factory's reuse restriction of the process-wide library (tlibrary.h); the previous
// value, 0 without library.
uint8_t TCMS_ProcFacSetReuseFlag(uint8_t flag);
// Marks the ink processes of the process-wide library for an update after ink changes.
int32_t TCMS_ProcFacUpdateInks(); // 0, also while the database is not started

// ---- stabilised colour builds
// Through the process's ink-set stabiliser (made on first use). Device values: 1 no ink, 0
// solid, one per process ink. The record is the target CIELAB (three doubles), except in
// TCMS_ProcStabilizeColor, where it is an int32_t that receives whether the stabiliser changed
// the best match. mode: the strategy kind whose default parameters apply (TCMS_ProcStabilize)
// or the difference function (TCMS_ProcStabilizeInks); options: the CMYK policy; difference:
// CIE 1976 difference of the result to the target (-1 when the process gives no colour).
// -1 when the process or a required pointer is missing, else the stabiliser's result.
int32_t TCMS_ProcStabilize(TProc *process, int32_t mode, const void *record, double *values, const char *pattern,
                           int32_t *changed, double *difference, int32_t options);
int32_t TCMS_ProcStabilizeWithPar(TProc *process, const void *parameters, const void *record, double *values,
                                  int32_t *changed, const char *pattern, double *difference, int32_t options);
int32_t TCMS_ProcStabilizeColor(TProc *process, const void *parameters, const void *record, const double *lab,
                                double *values, double *difference, const char *pattern, int32_t options);
int32_t TCMS_ProcStabilizeInks(TProc *process, int32_t mode, const void *record, const double *inks,
                               const int32_t *ink_flags, double *values, const char *pattern, int32_t options);
// The process's best match of a CIELAB colour: ink percentages (0 to 100 per ink) through the
// process's model as TCMS_ProcDevToLab gives it (relative to the process white when
// paper-relative, else absolute under the illuminant) under the difference formula (DeltaESquared), see
// BestMatchPercent of tcolorrefinement.h. option1: the search starts from the start percentages as given; clear (or
// without start) it starts from the process's own inversion. option2: inks beyond the fourth that the start leaves at
// none stay at none. mask: "-" holds an ink (at its start, at none without start); black generation 4 holds the black
// ink. CMYK policy, for processes of more than four inks: 0 every ink; 2 the first four inks alone (the others at
// none); 1 the first four inks when their difference is within the tolerance, else every ink. The difference reached,
// or -1.
double ProcBestMatch(TProc *process, const double *lab, int32_t paperRelative, double *out, const double *start,
                     int32_t option1, int32_t option2, int32_t differenceFormula, const char *mask, int32_t policy,
                     double tolerance, int32_t blackGeneration, const TIlluminant *illuminant = nullptr);
// The smallest colour difference to lab over the process's ink orders (1000000 when it has
// none), its device values written to values; -1 for a null process, colour or output. The
// search starts from the reference ink amounts (percent, one per ink): the caller's when given
// (an ICC process of five inks or more takes the caller's argument even when null), else the
// amounts of the colour's Lab-to-device conversion under the library's default illuminant
// (flag as the use-process-white flag, inversion 0, the pattern, retry, threshold and black
// mode). The three search options are handed on to the process's search.
double TCMS_ProcLabToDevBestEx(TProc *process, const double *lab, int32_t flag, double *values, const double *reference,
                               int32_t option1, int32_t option2, int32_t option3, const char *pattern, int32_t retry,
                               double retry_threshold, int32_t black_mode);

// ---- stabilisation rules
struct TDropOrForceRule {
    int32_t target = 1;
    int32_t ink = 9;
    uint8_t apply_drop = 0;
    double drop_percentage = 0.0;
    uint8_t apply_force_solid = 0;
    double force_solid_percentage = 100.0;
    bool operator==(const TDropOrForceRule &o) const;
    bool operator!=(const TDropOrForceRule &o) const { return !(*this == o); }
};
struct TAvoidCombinationRule {
    int32_t first_ink = 9;
    int32_t second_ink = 9;
    uint8_t apply_range = 0;
    double drop_percentage = 0.0;
    double force_solid_percentage = 100.0;
    // Ink pairs equal in the same or swapped order, the rest exactly equal.
    bool operator==(const TAvoidCombinationRule &o) const;
    bool operator!=(const TAvoidCombinationRule &o) const { return !(*this == o); }
};
