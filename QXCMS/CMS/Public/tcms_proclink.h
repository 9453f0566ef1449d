// Process links through the colour-management interface: creation checks, references, the
// link's processes, conversions of planes, interleaved buffers and scaled values, the link's
// intent, black mapping and texts, and the colour-cleaning selection of a link's parameters.
//
// Links are owned by the process-link factory of their library; a link handed out by a
// creating or opening entry carries one reference, given back with TCMS_ProcLinkRelease.
// Entries that forward to the link do not check for a null link unless they say so.
#pragma once

#include "tcms_base.h"

#include <cstdint>

class TProc;
class TProcLink;
class TCleanColorSets;
struct TCMS_ProcLinkParams;
class TProcLinkGCRPar;

// The conversion of one colour that fills the table of a user-defined link: the caller's
// object, 0, the source values (one per source ink, 1.0 no ink), the destination values to
// write and the colour error; 0 or -1.
using TCMS_ProcLinkUserFunc = int32_t (*)(void *user, int32_t zero, const double *src, double *dst, double *error);

// Fills a block's missing illuminant and observer from the library and maps its rendering
// intent (TCMS_IntentFromUser); an intent or black mapping of -1 is refused with
// "TCMS_ProcLinkNew : illegal rendering intent" / "... illegal blackmapping parameter". 0 or -1.
int32_t TCMS_ProcLinkNewCheckArgs(TCMSLibraryHandle h, TCMS_ProcLinkParams *block);

int32_t TCMS_ProcLinkRelease(TProcLink *link); // 0, also for null
TProcLink *TCMS_ProcLinkRetain(TProcLink *link);
// The link's processes with one more process reference (TCMS_ProcRelease); null for null.
TProc *TCMS_ProcLinkGetSrcProc(TProcLink *link);
TProc *TCMS_ProcLinkGetDstProc(TProcLink *link);

// Planes of bytes: one pointer per channel, steps in bytes.
int32_t TCMS_ProcLinkConvert(TProcLink *link, const uint8_t *const *in, int32_t in_step, uint8_t *const *out,
                             int32_t out_step, int32_t count);
// Interleaved bytes: channel k of a sample at input + k, samples step bytes apart.
int32_t TCMS_ProcLinkConvertInterleaved(TProcLink *link, const uint8_t *in, int32_t in_step, uint8_t *out,
                                        int32_t out_step, int32_t count);
// As interleaved, the steps counted in 32-bit words.
int32_t TCMS_ProcLinkConvertBytes(TProcLink *link, const uint8_t *in, int32_t in_step, uint8_t *out, int32_t out_step,
                                  int32_t count);
// Doubles in the link's byte ranges (Lab scaled to 0..110 and -127..128); the first non-zero
// result of a sample, else 0.
int32_t TCMS_ProcLinkConvertScaled(TProcLink *link, const double *in, int32_t in_step, double *out, int32_t out_step,
                                   int32_t count);

// -1 is refused with a message; the link's setter's result otherwise.
int32_t TCMS_ProcLinkSetKMap(TProcLink *link, int32_t black_mapping);
int32_t TCMS_ProcLinkSetCMatch(TProcLink *link, int32_t intent);
int32_t TCMS_ProcLinkGetCMatch(TProcLink *link);
int32_t TCMS_ProcLinkGetKMap(TProcLink *link);
uint8_t TCMS_ProcLinkGetFlag(TProcLink *link);
int32_t TCMS_ProcLinkSetFlag(TProcLink *link, uint8_t flag);
const char *TCMS_ProcLinkGetFileName(const TProcLink *link);
const char *TCMS_ProcLinkGetCreationFileName(const TProcLink *link);
const char *TCMS_ProcLinkGetType(const TProcLink *link);
const char *TCMS_ProcLinkGetSrcProcName(const TProcLink *link);
const char *TCMS_ProcLinkGetDstProcName(const TProcLink *link);
const char *TCMS_ProcLinkGetIlluminantName(const TProcLink *link);
// At most 126 characters are kept; -1 for null.
int32_t TCMS_ProcLinkSetFileName(TProcLink *link, const char *name);
// The link's comment (at most 126 characters, held by the link); null for null.
const char *TCMS_ProcLinkGetComment(const TProcLink *link);
// Keeps two caller values with the link; 0, or -1 for null.
int32_t TCMS_ProcLinkSetUserValues(TProcLink *link, int64_t first, int64_t second);

// ---- colour-cleaning selection: ink indices and pairs of them, ordered, without repeats.
TCleanColorSets *TCMS_CleanSetNew();
void TCMS_CleanSetDelete(TCleanColorSets *set);
int32_t TCMS_CleanSetAddPrimary(TCleanColorSets *set, int32_t index);
int32_t TCMS_CleanSetAddSecondary(TCleanColorSets *set, int32_t first, int32_t second);
int32_t TCMS_CleanSetGetNrOfPrimaries(const TCleanColorSets *set);
int32_t TCMS_CleanSetGetNrOfSecondaries(const TCleanColorSets *set);
// 0, or -1 for an index outside the set (out values 0); out value 0 for a null set.
int32_t TCMS_CleanSetGetPrimary(const TCleanColorSets *set, int32_t index, int32_t *out);
int32_t TCMS_CleanSetGetSecondary(const TCleanColorSets *set, int32_t index, int32_t *first, int32_t *second);

// ---- user-defined and permanent links
// A new planar link of the base link's parameters and preset (a new unique name of its
// product, not permanent, "ucpl" 1) whose table the callback fills, always anew
// (high_resolution asks for the finer table grid, expand for expanded multi-colour tables; the
// last value is kept for callers and not used); the user object is used only during the call. One reference; null for a
// null base or callback, for black mapping -1 ("TCMS_ProcLinkNewUserDefined : illegal blackmapping parameter") and when
// the table cannot be filled.
TProcLink *TCMS_ProcLinkNewUserDefined(TProcLink *base, void *user, TCMS_ProcLinkUserFunc callback,
                                       int32_t black_mapping, int32_t high_resolution, int32_t expand, int32_t force);
TProcLink *TCMS_ProcLinkNewUserDefinedBasic(TProcLink *base, void *user, TCMS_ProcLinkUserFunc callback,
                                            int32_t black_mapping, int32_t high_resolution, int32_t expand);
TProcLink *TCMS_ProcLinkNewUserDefinedDefault(TProcLink *base, void *user, TCMS_ProcLinkUserFunc callback,
                                              int32_t force);
// Stores the link in its product (link lists made when missing, table written when with_table
// is set or the link has none), and its two processes as stored processes; 0, or -1 (also for
// null).
int32_t TCMS_ProcLinkMakePermanent(TProcLink *link, int32_t with_table);

// ---- black-generation presets (the library forms are in tlibrary.h); group "gcr"
TProcLinkGCRPar *TCMS_GCRParClassicNew(const char *name, double strength, double start, double max_k,
                                       double ucr_selection, const double keep[4], const double break_point[4],
                                       const double end_cmy[3], int32_t smooth_black, int32_t single_colour_black);
TProcLinkGCRPar *TCMS_GCRParInkSaveNew(const char *name, int32_t mode, double tac, double start, double max_k,
                                       double gamma);
void TCMS_GCRParDelete(TProcLinkGCRPar *preset);
int32_t TCMS_GCRParIsEmpty(const TProcLinkGCRPar *preset);
// The classic values; keep, break (4 values) and end CMY (3) as new arrays freed with free().
// A preset of another kind answers -1 unless it is empty (then zeros). 0, or -1 (also for null).
int32_t TCMS_GCRParGetValuesOf(const TProcLinkGCRPar *preset, double *strength, double *start, double *max_k,
                               double *ucr_selection, double **keep, double **break_point, double **end_cmy,
                               int32_t *single_colour_black);
// Frees a name array of TCMS_GCRParGetNames / TCMS_GCRParGetNamesEx.
void TCMS_GCRParFreeNames(char **names, int32_t count);

// ---- further forwards to the link
// The link's own permanence operation (a kind that cannot be stored reports "Unable to make
// this type of device link permanent" and answers -1); -1 for null.
int32_t TCMS_ProcLinkSetPermanent(TProcLink *link, int32_t flag);
// The illuminant of the name for the link, checked against its processes; 0, 1 when it does not
// fit (and for null).
int32_t TCMS_ProcLinkSetIlluminant(TProcLink *link, const char *name);
// Builds the link's tables again; -1 for null.
int32_t TCMS_ProcLinkCompute(TProcLink *link);
// Prepares a link of mode 2; -1 for another mode or null.
int32_t TCMS_ProcLinkPrepare(TProcLink *link);
// One colour through the link (source values as the link's source process takes them); the
// colour error into error when given. 0 or -1.
int32_t TCMS_ProcLinkConvertEx(TProcLink *link, const double *src, double *dst, double *error, int32_t flag_a,
                               int32_t flag_b);
// Named texts kept with a link's tables: added when the name is new (0; -1 when present, for an
// empty name, for null or a link that keeps none); read into out (size bytes, the text only
// when it fits): its length, or -1 when absent.
int32_t TCMS_ProcLinkAddNamedEntry(TProcLink *link, const char *name, const char *text);
int32_t TCMS_ProcLinkGetNamedEntry(TProcLink *link, const char *name, char *out, int32_t size);
int32_t TCMS_ProcLinkReserved(TProcLink *link); // always 0
// The black amount the link's black generation gives for the colour; -1 when the destination
// has no black channel or for null.
int32_t TCMS_ProcLinkGetBlackForLab(TProcLink *link, const double *lab, double *out);
// Lets go of the link's tables; -1 for null or a link with an error status.
int32_t TCMS_ProcLinkFreeTables(TProcLink *link);
