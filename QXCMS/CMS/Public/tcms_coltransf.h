// Colour strategies through the colour-management interface: settings, lists, advanced items,
// conversion of sample planes and of measured charts, ink modifications and stabilisation
// parameters. The creating and opening forms are library-handle forms of TCMSLibrary
// (tlibrary.h); every other entry takes the strategy (or the object it works on) first.
//
// A strategy handle counts one user of its factory's entry and is given back with
// TCMS_ColtransfRelease. A null first argument clears the outputs and answers the entry's
// "without strategy" value: getters of numbers 0, getters of texts null, setters and list
// changers -1, unless the entry says otherwise. Texts handed out point into the strategy and
// stay valid while it lives and the setting is not changed. No entry lets an exception escape.
#pragma once

#include "tcms_base.h"
#include "tcms_proc.h"
#include "tcoltransf.h"
#include "tcoltransftypechanger.h"
#include "tidb_inkset.h"
#include "tstabilizepar.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ColTransf;
class TCgats;
class TInk;
class TInkModification;
class TProc;
class TProcLinkGCRPar;
class CleanColorsSettings;

namespace TCMS {
using ColTransfImportInfo = ::ColTransfImportInfo;
}

// Progress of archive work (user value, percentage) and of conversions (user value, total, step).
using TCMSColtransfProgress = void (*)(int64_t user, float percentage);
using TCMSColtransfConvertProgress = void (*)(int64_t user, float total, float step);

// Longest device-link refinement file name a strategy keeps; longer names clear the setting.
inline constexpr size_t kColtransfMaxRefinementName = 199;
// Longest conversion-table name of a standard book a strategy keeps.
inline constexpr size_t kColtransfMaxBookTableName = 99;

// ---- the creating and opening forms on the process-wide colour database (TCMS_Init)
ColTransf *TCMS_ColtransfNew(int32_t kind, const char *product, const char *src, const char *dst,
                             int32_t colour_match_mode, int32_t black_mapping, int32_t intent, int32_t count,
                             const char *const *books, const char *const *inks);
ColTransf *TCMS_ColtransfOpen(int32_t kind, const char *product, const char *link, int32_t colour_match_mode);
// The short forms: a proof strategy (kind 1) between two processes without inks, respectively
// over the stored process link of the product.
ColTransf *TCMS_ColtransfNew(const char *product, const char *src, const char *dst, int32_t colour_match_mode,
                             int32_t black_mapping, int32_t intent);
ColTransf *TCMS_ColtransfOpen(const char *product, const char *link, int32_t colour_match_mode);
// A new empty strategy of kind 1, 2 or 3 entered into the strategy factory; null otherwise.
ColTransf *TCMS_ColtransfNewOfKind(int32_t kind);
ColTransf *TCMS_ColtransfOpenByName(const char *name);
ColTransf *TCMS_ColtransfOpenByNameCached(const char *name);
// Gives back the factory's loaded strategy of the name when the factory holds its only use: 0,
// -1 when it is not found or still in use (and while the database is not started).
int32_t TCMS_ColtransfReleaseByName(const char *name);
// The names of the stored strategies whose destination process (the source when it has none)
// is process (null: those with neither) into list (emptied first); 0, -1 for no list (and while
// the database is not started).
int32_t TCMS_ColtransfListNames(std::vector<std::string> *list, const char *process);
ColTransf *TCMS_ColtransfOpenAsKind(const char *name, int32_t kind, const char *new_name, const char *gcr_preset);
int32_t TCMS_ColtransfGetArchiveKind(const char *path);

// ---- import information of an archive (kind 1, 2 or 3 expected); empty without library.
std::shared_ptr<TCMS::ColTransfImportInfo> &TCMS_ColtransfGetImportInfo(std::shared_ptr<TCMS::ColTransfImportInfo> &out,
                                                                        TCMSLibraryHandle h, const char *path,
                                                                        int32_t kind);

// ---- handles, files and archives
void TCMS_ColtransfRelease(ColTransf *t);
ColTransf *TCMS_ColtransfAddRef(ColTransf *t);
const char *TCMS_ColtransfGetName(ColTransf *t);
// Stores the strategy under the name (its own when null or empty); refused when write protected.
int32_t TCMS_ColtransfSave(ColTransf *t, const char *name, int32_t flag);
int32_t TCMS_ColtransfLoadFile(ColTransf *t, const char *path);
int32_t TCMS_ColtransfExport(ColTransf *t, const char *path, TCMSColtransfProgress progress, int64_t user);
// The process link (product/link name, may be null) becomes the strategy's stored CMYK link.
int32_t TCMS_ColtransfImport(ColTransf *t, const char *path, const char *link, TCMSColtransfProgress progress,
                             int64_t user);
// The strategy's file text (written to "coltrfrm/_tmp_.ctr" of the writable tree), given back
// with TCMS_ColtransfFreeText; its length, or -1 with a null text.
int32_t TCMS_ColtransfGetText(ColTransf *t, char **text);
void TCMS_ColtransfFreeText(char *text);
int32_t TCMS_ColtransfReset(ColTransf *t, const char *name);
// Text of the last error and its warning flag; "Invalid Strategy Pointer." and -1 for none.
int32_t TCMS_ColtransfGetLastError(ColTransf *t, const char **text, uint8_t *is_warning);

// ---- processes and settings
int32_t TCMS_ColtransfGetProcNames(ColTransf *t, const char **src, const char **dst, int32_t defaults);
int32_t TCMS_ColtransfGetInfo(ColTransf *t, const char **src, const char **dst, const char **illuminant,
                              int32_t *intent, int32_t *black_mapping, int32_t *gamut_mapping,
                              int32_t *special_gamut_mapping);
// The CMYK device-link policy (1 without strategy) with the link's name and product.
int32_t TCMS_ColtransfGetCMYKProcLink(ColTransf *t, const char **link, const char **product);
int32_t TCMS_ColtransfSetCMYKProcLink(ColTransf *t, int32_t policy, const char *product, const char *link);
// Keeps the strategy's CMYK product and sets the CMYK device link of that name with policy 0;
// nothing for no strategy. The second value is not used.
void TCMS_ColtransfSetCMYKLinkName(ColTransf *t, int32_t unused, const char *link);
// 2 when the strategy's CMYK device-link policy is not 0 (also for no strategy), else 1; the
// link name and product as TCMS_ColtransfGetCMYKProcLink gives them.
int32_t TCMS_ColtransfGetCMYKLinkMode(ColTransf *t, const char **link, const char **product);
const char *TCMS_ColtransfGetIlluminant(ColTransf *t);
int32_t TCMS_ColtransfSetIlluminant(ColTransf *t, const char *name);
// Empty source: "crom_offs"; empty destination: the source. With load set the processes are
// loaded at once and the result of that goes to *result.
int32_t TCMS_ColtransfSetProcs(ColTransf *t, const char *src, const char *dst, int32_t load,
                               TCMSColtransfProgress progress, int32_t *result);
int32_t TCMS_ColtransfSetIntent(ColTransf *t, int32_t intent); // API code, mapped
int32_t TCMS_ColtransfSetBlackMapping(ColTransf *t, int32_t value);
int32_t TCMS_ColtransfSetGamutMapping(ColTransf *t, int32_t value);
int32_t TCMS_ColtransfSetSpecialGamutMapping(ColTransf *t, int32_t value);
int32_t TCMS_ColtransfGetBlackPointCompensation(ColTransf *t);
int32_t TCMS_ColtransfSetBlackPointCompensation(ColTransf *t, int32_t on);
// The kernel's name for the setter above.
inline int32_t TCMS_ColtransfSetBPC(ColTransf *t, int32_t on) { return TCMS_ColtransfSetBlackPointCompensation(t, on); }
int32_t TCMS_ColtransfGetCMYKPolicies(ColTransf *t, int32_t *policy, int32_t *special_policy,
                                      double *special_tolerance);
int32_t TCMS_ColtransfSetCMYKPolicies(ColTransf *t, int32_t policy, int32_t special_policy, double special_tolerance);
int32_t TCMS_ColtransfGetMatchInksOrSolids(ColTransf *t);
int32_t TCMS_ColtransfSetMatchInksOrSolids(ColTransf *t, int32_t value);
int32_t TCMS_ColtransfGetOverprintModel(ColTransf *t);
int32_t TCMS_ColtransfSetOverprintModel(ColTransf *t, int32_t value);
int32_t TCMS_ColtransfGetUseOptimizedDgcs(ColTransf *t);
int32_t TCMS_ColtransfSetUseOptimizedDgcs(ColTransf *t, int32_t on);
int32_t TCMS_ColtransfGetConvertOpaqueInks(ColTransf *t);
int32_t TCMS_ColtransfSetConvertOpaqueInks(ColTransf *t, int32_t on);
int32_t TCMS_ColtransfGetConvertUnregisteredInks(ColTransf *t);
int32_t TCMS_ColtransfSetConvertUnregisteredInks(ColTransf *t, int32_t on);
int32_t TCMS_ColtransfGetMaxCoverage(ColTransf *t);
int32_t TCMS_ColtransfSetMaxCoverage(ColTransf *t, int32_t value);
const char *TCMS_ColtransfGetDevLinkRefinement(ColTransf *t);
// A name of more than kColtransfMaxRefinementName characters (or null) clears the setting.
int32_t TCMS_ColtransfSetDevLinkRefinement(ColTransf *t, const char *name);
int32_t TCMS_ColtransfGetDevLinkRefinementSpot(ColTransf *t);
int32_t TCMS_ColtransfSetDevLinkRefinementSpot(ColTransf *t, int32_t on);

// ---- black generation (process and special inks); preset objects stay the strategy's
const TProcLinkGCRPar *TCMS_ColtransfGetProcessGcr(ColTransf *t);
const char *TCMS_ColtransfGetProcessGcrName(ColTransf *t);
// Copies the preset (null: the default preset).
int32_t TCMS_ColtransfSetProcessGcr(ColTransf *t, const TProcLinkGCRPar *preset);
// The preset of that name from the library's presets of kind "gcr"; -1 when unknown.
int32_t TCMS_ColtransfLoadProcessGcr(ColTransf *t, const char *preset);
int32_t TCMS_ColtransfGetProcessUseB2A(ColTransf *t);
int32_t TCMS_ColtransfSetProcessUseB2A(ColTransf *t, int32_t on);
const TProcLinkGCRPar *TCMS_ColtransfGetSpecialGcr(ColTransf *t);
const char *TCMS_ColtransfGetSpecialGcrName(ColTransf *t);
int32_t TCMS_ColtransfSetSpecialGcr(ColTransf *t, const TProcLinkGCRPar *preset);
int32_t TCMS_ColtransfLoadSpecialGcr(ColTransf *t, const char *preset);
int32_t TCMS_ColtransfGetSpecialUseB2A(ColTransf *t);
int32_t TCMS_ColtransfSetSpecialUseB2A(ColTransf *t, int32_t on);
int32_t TCMS_ColtransfGetSpecialBlackGen(ColTransf *t);
int32_t TCMS_ColtransfSetSpecialBlackGen(ColTransf *t, int32_t value);

// ---- colour-build stabilisation and colour cleaning
int32_t TCMS_ColtransfGetUseStabilize(ColTransf *t);
int32_t TCMS_ColtransfSetUseStabilize(ColTransf *t, int32_t on);
// The strategy's own parameters (the defaults of its kind until set); null without strategy.
const TStabilizePar *TCMS_ColtransfGetStabilizePar(ColTransf *t);
// Keeps a copy of the parameters; -1 for null ones.
int32_t TCMS_ColtransfSetStabilizePar(ColTransf *t, const TStabilizePar *par);
int32_t TCMS_ColtransfHasCleanColors(ColTransf *t);
const CleanColorsSettings *TCMS_ColtransfGetCleanColors(ColTransf *t);
// Copies the settings; 1 for null settings.
int32_t TCMS_ColtransfSetCleanColors(ColTransf *t, const CleanColorsSettings *settings);
const char *TCMS_ColtransfGetGeneralDgc(ColTransf *t);
int32_t TCMS_ColtransfSetGeneralDgc(ColTransf *t, const char *curve);

// ---- processes and inks
int32_t TCMS_ColtransfGetNrOfDstInks(ColTransf *t);
int32_t TCMS_ColtransfGetNrOfOutputInks(ColTransf *t);
int32_t TCMS_ColtransfGetDstInkNames(ColTransf *t, std::vector<std::string> *books, std::vector<std::string> *inks);
int32_t TCMS_ColtransfGetOutputInkNames(ColTransf *t, std::vector<std::string> *books, std::vector<std::string> *inks);
// The ink at full strength in the output channels (bytes); the number of destination inks, -1.
int32_t TCMS_ColtransfGetInkOutput(ColTransf *t, const TInk *ink, std::vector<uint8_t> *out, const char *profile);
std::set<TCMS::ColTransfFeature> TCMS_ColtransfGetFeatureSet(ColTransf *t);
std::set<TInkKey> TCMS_ColtransfGetInkKeys(ColTransf *t);
std::shared_ptr<std::set<TCMS::ColTransfFeature>> &
TCMS_ColtransfGetKindChangeFeatures(std::shared_ptr<std::set<TCMS::ColTransfFeature>> &out, ColTransf *t, int32_t kind);
int32_t TCMS_ColtransfGetSubstrateColor(ColTransf *t, std::string *book, std::string *ink);
int32_t TCMS_ColtransfSetSubstrateColor(ColTransf *t, const char *book, const char *ink);
std::vector<std::string> TCMS_ColtransfGetRequiredProducts(ColTransf *t);
// Product and link name of the stored links from the CMYK source to the CMYK destination
// under the strategy's illuminant.
std::vector<std::pair<std::string, std::string>> TCMS_ColtransfFindCMYKLinks(ColTransf *t);
int32_t TCMS_ColtransfConvertsCMYK(ColTransf *t);
int32_t TCMS_ColtransfUsesCurves(ColTransf *t);
int32_t TCMS_ColtransfLoadInks(ColTransf *t, TInk *const *inks, int32_t count);
// 1 when the intent is absolute colorimetric or a flagged input of the prepared conversion
// is converted (not passed straight through); flags: one per input ink of the preparation.
int32_t TCMS_ColtransfNeedsConversion(ColTransf *t, const uint8_t *flags);
// 2 for the absolute intent; else 0 when no ink needs converting, 2 when all do, 1 otherwise.
int32_t TCMS_ColtransfClassifyInks(ColTransf *t, TInk *const *inks, int32_t count, const char *profile);
int32_t TCMS_ColtransfInkIsProcessInk(ColTransf *t, const char *book, const char *ink);

// ---- conversion
int32_t TCMS_ColtransfInitConvert(ColTransf *t, TInk *const *inks, const double *opacities, int32_t count,
                                  int32_t in_step, int32_t in_zero, int32_t in_full, int32_t out_step, int32_t out_zero,
                                  int32_t out_full, int32_t interleaved, int32_t samples,
                                  TCMSColtransfConvertProgress progress, const char *mask, const char *refinement,
                                  int64_t user, int32_t value, int32_t load_only);
int32_t TCMS_ColtransfConvert(ColTransf *t, const uint8_t *const *in, uint8_t *const *out, int32_t count);
int32_t TCMS_ColtransfConvertInterleaved(ColTransf *t, const uint8_t *in, uint8_t *out, int32_t count);
int32_t TCMS_ColtransfEndConvert(ColTransf *t, int32_t hold);
// The ink at full strength in the output channels (size bytes at least the output ink count);
// *stabilized tells whether the ink's advanced option is "Stabilized Color Build".
int32_t TCMS_ColtransfConvertInk(ColTransf *t, const TInk *ink, uint8_t *out, int32_t size, int32_t *stabilized);
// CIELAB of the ink as the strategy prints it on its destination process.
int32_t TCMS_ColtransfSimulateInk(ColTransf *t, const TInk *ink, double *lab);
// The ink with the strategy's modification applied (a new ink, the caller's), else the ink.
TInk *TCMS_ColtransfApplyInkModification(ColTransf *t, TInk *ink);
// The ink after the strategy's mappings into the buffers (size bytes each); -1 when a text
// does not fit.
int32_t TCMS_ColtransfMapInk(ColTransf *t, const char *book, const char *ink, char *out_book, char *out_ink,
                             int32_t size);
// A measured chart through the strategy (device values or named inks); 0, or a negative code.
int32_t TCMS_ColtransfConvertCgats(ColTransf *t, const TCgats *in, TCgats **out, int32_t through_strategy,
                                   int32_t output_device, const char *refinement,
                                   TCMSColtransfConvertProgress progress);

// ---- multichannel and extra output inks
// An output ink of multichannel output: value 1 printed, 0 switched off.
struct TCMSMultiChannelInk {
    std::string book, ink;
    int32_t value = 1;
};
// Every output ink with its value; empty without strategy.
std::vector<TCMSMultiChannelInk> TCMS_ColtransfGetMultiChannelInks(ColTransf *t);
// The list names every output ink once, in output order; inks of value 0 are switched off.
// -1 when its count differs from the strategy's number of output inks.
int32_t TCMS_ColtransfSetMultiChannelInks(ColTransf *t, const std::vector<TCMSMultiChannelInk> &inks, int32_t value,
                                          int32_t mode, TCMSColtransfProgress progress);
// Applies the switched-off inks again (after the destination changed).
int32_t TCMS_ColtransfUpdateMultiChannelInks(ColTransf *t, int32_t value, TCMSColtransfProgress progress);
int32_t TCMS_ColtransfGetNrOfExtraOutputInks(ColTransf *t);
int32_t TCMS_ColtransfGetExtraOutputInk(ColTransf *t, int32_t number, std::string *book, std::string *ink);
int32_t TCMS_ColtransfGetExtraOutputInkIndex(ColTransf *t, int32_t number);
int32_t TCMS_ColtransfGetExtraOutputInkFlag(ColTransf *t, int32_t number);
// table[custom-values index] = extra-ink number (size entries, -1 elsewhere); the number of
// extra inks with an index.
int32_t TCMS_ColtransfMapExtraOutputInks(ColTransf *t, int32_t *table, int32_t size);

// ---- curves
int32_t TCMS_ColtransfAddDgc(ColTransf *t, const char *ink, const char *book, const char *curve);
int32_t TCMS_ColtransfAddTuningCurve(ColTransf *t, const char *ink, const char *book, const char *curve);
int32_t TCMS_ColtransfGetDgc(ColTransf *t, int32_t index, const char **ink, const char **book, const char **curve);
int32_t TCMS_ColtransfGetTuningCurve(ColTransf *t, int32_t index, const char **ink, const char **book,
                                     const char **curve);
int32_t TCMS_ColtransfClearDgcs(ColTransf *t);
int32_t TCMS_ColtransfClearTuningCurves(ColTransf *t);
int32_t TCMS_ColtransfGetNrOfDgcs(ColTransf *t);
int32_t TCMS_ColtransfGetNrOfTuningCurves(ColTransf *t);
// The number of curves that cannot be loaded, with the message when there are any.
int32_t TCMS_ColtransfCheckDgcs(ColTransf *t, int32_t *count, const char **message);
int32_t TCMS_ColtransfCheckTuningCurves(ColTransf *t, int32_t *count, const char **message);

// ---- ink and ink-book mappings, ink modifications
int32_t TCMS_ColtransfGetNrOfInkMappings(ColTransf *t);
int32_t TCMS_ColtransfGetInkMapping(ColTransf *t, int32_t index, const char **src_book, const char **src_ink,
                                    const char **dst_book, const char **dst_ink);
int32_t TCMS_ColtransfAddInkMapping(ColTransf *t, const char *src_book, const char *src_ink, const char *dst_book,
                                    const char *dst_ink);
int32_t TCMS_ColtransfRemoveInkMapping(ColTransf *t, int32_t index);
int32_t TCMS_ColtransfClearInkMappings(ColTransf *t);
int32_t TCMS_ColtransfGetNrOfInkBookMappings(ColTransf *t);
int32_t TCMS_ColtransfGetInkBookMapping(ColTransf *t, int32_t index, const char **src_book, const char **dst_book,
                                        const char **prefix_from, const char **prefix_to, const char **suffix_from,
                                        const char **suffix_to);
int32_t TCMS_ColtransfAddInkBookMapping(ColTransf *t, const char *src_book, const char *dst_book,
                                        const char *prefix_from, const char *prefix_to, const char *suffix_from,
                                        const char *suffix_to);
int32_t TCMS_ColtransfRemoveInkBookMapping(ColTransf *t, int32_t index);
int32_t TCMS_ColtransfClearInkBookMappings(ColTransf *t);
int32_t TCMS_ColtransfGetNrOfInkModifications(ColTransf *t);
const TInkModification *TCMS_ColtransfGetInkModification(ColTransf *t, int32_t index);
int32_t TCMS_ColtransfSetInkModification(ColTransf *t, const TInkModification *modification);
int32_t TCMS_ColtransfRemoveInkModification(ColTransf *t, const char *book, const char *ink);
int32_t TCMS_ColtransfClearInkModifications(ColTransf *t);

// ---- advanced items (indices 0-based; option numbers 0 to 13)
int32_t TCMS_ColtransfGetNrOfAdvItems(ColTransf *t);
int32_t TCMS_ColtransfFindAdvItem(ColTransf *t, const char *ink, const char *book);
// The item's ink or ink-book name into buffer (size bytes); -1 (empty buffer) when it does
// not fit or the index is bad.
int32_t TCMS_ColtransfGetAdvItemInk(ColTransf *t, int32_t index, char *buffer, int32_t size);
int32_t TCMS_ColtransfGetAdvItemBook(ColTransf *t, int32_t index, char *buffer, int32_t size);
const char *const *TCMS_ColtransfGetAdvItemOptions(ColTransf *t, int32_t index, int32_t *count);
int32_t TCMS_ColtransfFindAdvItemOption(ColTransf *t, int32_t index, int32_t number);
int32_t TCMS_ColtransfGetAdvItemOption(ColTransf *t, int32_t index);
// The item's values in percent, one per value channel: out holds TCMS_ColtransfGetNrOfOutputInks
// values at least.
int32_t TCMS_ColtransfGetAdvItemValues(ColTransf *t, int32_t index, double *out);
// The item's measured CIELAB (three values).
int32_t TCMS_ColtransfGetAdvItemCustomValues(ColTransf *t, int32_t index, double *out);
int32_t TCMS_ColtransfGetAdvItemOptionNumber(ColTransf *t, int32_t index);
int32_t TCMS_ColtransfAdvItemUsesBookTable(ColTransf *t, int32_t index);
// values: device values (1 no ink) of the value channels, count of them.
int32_t TCMS_ColtransfAddAdvItem(ColTransf *t, int32_t position, const char *ink, const char *book,
                                 const double *values, int32_t count);
int32_t TCMS_ColtransfChangeAdvItem(ColTransf *t, int32_t index, const char *ink, const char *book, int32_t option,
                                    const double *values, int32_t count);
int32_t TCMS_ColtransfMoveAdvItem(ColTransf *t, int32_t to, int32_t from);
int32_t TCMS_ColtransfRemoveAdvItem(ColTransf *t, int32_t index);
// One line per item (ink book, ink, option, values; at most 2048 characters), written
// atomically; -1 when the file cannot be written.
int32_t TCMS_ColtransfWriteAdvItems(ColTransf *t, const char *path);
int32_t TCMS_ColtransfRefineAdvItems(ColTransf *t, const std::vector<int32_t> &indices, int32_t mode,
                                     TCMSColtransfProgress progress);
int32_t TCMS_ColtransfRefineAllAdvItems(ColTransf *t, int32_t mode, TCMSColtransfProgress progress);
int32_t TCMS_ColtransfAdvItemsNoOperation(ColTransf *t);

// ---- conversion tables of the standard books "wqz1000c" and "jyxc"
const std::vector<std::string> *TCMS_ColtransfGetBookTables(ColTransf *t, int32_t *count, const char *book);
int32_t TCMS_ColtransfGetBookTableIndex(ColTransf *t, const char *book);
int32_t TCMS_ColtransfIsBookTableCustom(ColTransf *t, const char *book);
void TCMS_ColtransfSetBookTable(ColTransf *t, int32_t number, const char *book);

// ---- ink modifications (no strategy); table: 3 rows of n values, row after row
TInkModification *TCMS_InkModificationNew(const char *book, const char *ink, int32_t n, const double *percentages,
                                          const double *table, double opacity);
void TCMS_InkModificationDelete(TInkModification *m);
const char *TCMS_InkModificationGetInk(const TInkModification *m);
const char *TCMS_InkModificationGetBook(const TInkModification *m);
int32_t TCMS_InkModificationGetCount(const TInkModification *m);
double TCMS_InkModificationGetPercentage(const TInkModification *m, int32_t index);
double TCMS_InkModificationGetValue(const TInkModification *m, int32_t column, int32_t row);
double TCMS_InkModificationGetOpacity(const TInkModification *m);

// ---- stabilisation parameters (no strategy); -1 without an object unless said otherwise
TStabilizePar *TCMS_StabilizeParNew(int32_t kind);
// Difference function and sixteen values; blue-black allowed between 0 and 100 %.
TStabilizePar *TCMS_StabilizeParNewFull(int32_t difference_function, double total_delta_e, int32_t use_max_inks,
                                        int32_t max_inks, double max_inks_delta_e, int32_t force_solid,
                                        int32_t force_solid_option, double force_solid_delta_e,
                                        double force_solid_percentage, int32_t drop_black, int32_t drop_black_option,
                                        double drop_black_delta_e, double drop_black_percentage, int32_t drop_min,
                                        int32_t drop_min_option, double drop_min_delta_e, double drop_min_percentage);
TStabilizePar *TCMS_StabilizeParCopy(const TStabilizePar *par);
void TCMS_StabilizeParDelete(TStabilizePar *par);
bool TCMS_StabilizeParEqual(const TStabilizePar *a, const TStabilizePar *b);
int32_t TCMS_StabilizeParGetAll(const TStabilizePar *par, int32_t *difference_function, double *total_delta_e,
                                int32_t *use_max_inks, int32_t *max_inks, double *max_inks_delta_e,
                                int32_t *force_solid, int32_t *force_solid_option, double *force_solid_delta_e,
                                double *force_solid_percentage, int32_t *drop_black, int32_t *drop_black_option,
                                double *drop_black_delta_e, double *drop_black_percentage, int32_t *drop_min,
                                int32_t *drop_min_option, double *drop_min_delta_e, double *drop_min_percentage);
int32_t TCMS_StabilizeParSetLimits(TStabilizePar *par, int32_t allow_blue_black, double minimum, double maximum);
// Outputs preset to 0 and 100; the answer is whether blue-black is allowed (1/0), 100.0
// without an object.
double TCMS_StabilizeParGetLimits(const TStabilizePar *par, double *minimum, double *maximum);
int32_t TCMS_StabilizeParGetOptions(const TStabilizePar *par, int32_t *use_max_inks, int32_t *max_inks,
                                    double *max_inks_delta_e);
int32_t TCMS_StabilizeParSetOptions(TStabilizePar *par, int32_t use_max_inks, int32_t max_inks,
                                    double max_inks_delta_e);
// Drop-or-force rules (first list) and avoid-combination rules (second list).
int32_t TCMS_StabilizeParGetEntries(const TStabilizePar *par, std::vector<TDropOrForceRule> *rules);
int32_t TCMS_StabilizeParSetEntries(TStabilizePar *par, const std::vector<TDropOrForceRule> &rules);
int32_t TCMS_StabilizeParCheckEntries(const std::vector<TDropOrForceRule> &rules);
// The rule proposed for the ink set (against the given list, or the object's own).
int32_t TCMS_StabilizeParGetEntryInfo(const TStabilizePar *par, int32_t ink_set, TDropOrForceRule *rule,
                                      const std::vector<TDropOrForceRule> *other);
int32_t TCMS_StabilizeParGetEntries2(const TStabilizePar *par, std::vector<TAvoidCombinationRule> *rules);
int32_t TCMS_StabilizeParSetEntries2(TStabilizePar *par, const std::vector<TAvoidCombinationRule> &rules);
int32_t TCMS_StabilizeParCheckEntries2(const std::vector<TAvoidCombinationRule> &rules);
int32_t TCMS_StabilizeParGetEntryInfo2(const TStabilizePar *par, int32_t ink_set, TAvoidCombinationRule *rule,
                                       const std::vector<TAvoidCombinationRule> *other);

// ---- helpers without a strategy
// "book/ink" (the ink ends at the end or at a carriage return) into two buffers of size bytes;
// -1 without '/', or when a part does not fit.
int32_t TCMS_ColtransfSplitInkSpec(const char *text, char *book, char *ink, int32_t size);
int32_t TCMS_ColtransfDevToLabXYZ(const double *values, TProc *process, double *lab, double *xyz);
int32_t TCMS_ColtransfInkToLabXYZ(const TInk *ink, double *lab, double *xyz);
