// The colour-management interface: the one colour database of the process, its start and
// stop, library handles, the interface's vocabulary (rendering intents, colour-difference
// spaces, object kinds) and the illuminants. The ink-book and ink entries are in tidb_base.h.
//
// Results: 0 on success, -1 (or null, false) on failure, reported through the central
// reporter; an entry called while the database is not started answers its failure value
// without a message. No entry lets an exception escape.
#pragma once

#include "tlibrary.h"

#include <cstdint>
#include <map>
#include <memory>

class TIlluminant;
class TMeasGeom;
class TObj;
class TObserver;

// A shared reference to the colour-management facade; empty when there is no library.
using TCMSLibraryHandle = std::shared_ptr<TCMSLibrary>;

// ---- vocabulary
const char *TCMS_GetVersion(); // "CMS V14.0"
void TCMS_GetColorimetricMatchIDs(int32_t *count, const int32_t **codes);
void TCMS_GetColorimetricMatchNames(int32_t *count, const char *const **names);
void TCMS_GetMatchIDs(int32_t *count, const int32_t **codes);
void TCMS_GetMatchNames(int32_t *count, const char *const **names);
// Code of a match name (any letter case); -1 with "Invalid MatchName".
int32_t TCMS_MatchNameToID(const char *name);
// Name of a code; null with "Invalid MatchID".
const char *TCMS_MatchIDToName(int32_t code);
int32_t TCMS_GetNrOfColorSpaces();
const char *const *TCMS_GetColorSpaceNames();
int32_t TCMS_GetNrOfDeltaEFormulas(int32_t space);
const char *const *TCMS_GetDeltaEFormulaNames(int32_t space);
const char *const *TCMS_GetDensityStatusNames(int32_t *count);
// Description text of an object kind 2 to 17, an empty text for any other kind.
std::string TCMS_GetObjectKindName(int32_t kind);
// The table of object kinds and their texts (made on first use, the same map after).
const std::map<int32_t, const char *> &TCMS_GetObjectKindTable();
// Object kind of a file (see TCMS_GetObjectKindName): 2 "cio"/"cxf", 5 "icc"/"icm", 4 "txt"/"it8"
// by extension; else the first kind whose text the FilePacker archive's description holds (1
// when none); 4 for a plain file starting "{proc"; 0 when nothing applies.
int32_t TCMS_GetFileKind(const char *path);
// The reporting switches of the environment, applied by every library construction: a text in
// TCMS_ENABLE_ERROR prints each error and every warning (else only the last error is kept and
// warnings above level 5 are printed); a text in TCMS_ENABLE_DEBUG switches debug messages on
// (writing "CMS V14.0" when they were off), else off. 0.
int32_t TCMS_ApplyEnvironmentSwitches();
// The colour database root's name of the same switches.
inline int32_t TCMS_ApplyReportingSwitches() { return TCMS_ApplyEnvironmentSwitches(); }

// ---- libraries
// Opens (or finds) the library of a colour-database root; the status receives 0 or the
// failed open's status, and the handle is then empty.
TCMSLibraryHandle TCMS_LibraryOpen(const char *cms_root, const char *dgc_root, uint32_t *status, bool synchronise,
                                   bool force_new);
int32_t TCMS_LibraryTest(const char *cms_root, const char *dgc_root, uint32_t *status);

// ---- the process-wide colour database
// Starts (or counts one more use of) the database; the root comes from TCMS_InitCMSRootDirSpec,
// else QX_CMS, else QX_DATA_CMS. 0, or the negative status of the failed open.
int32_t TCMS_Init();
int32_t TCMS_InitCMSRootDirSpec(const char *root);
// One use less; the last one releases the database (copies taken with TCMS_GetLibrary keep it).
int32_t TCMS_Exit();
int32_t TIDB_Init();
int32_t TIDB_Exit();
bool TCMS_IsInitialized();
// The factory switch of the process and process-link factories: the kernel's colour settings
// set it while they build a multi-ink strategy and clear it afterwards. The factories build as
// before whatever its value; the previous value is answered.
int32_t TCMS_SetFactoryFlag(int32_t on);
int32_t TCMS_GetFactoryFlag();
// The reuse restriction of the process-wide database's process and process-link factories
// (TCMSLibrary::TCMS_SetFactoryReuseFlag); the link factory's previous value, 0 while the
// database is not started.
uint8_t TCMS_SetFactoryReuseFlag(uint8_t flag);
// Fills the handle with a copy of the process-wide handle (empty while not started).
TCMSLibraryHandle &TCMS_GetLibrary(TCMSLibraryHandle &handle);

// Deletes an object the interface handed out (an ink); 0, for null too (nothing to delete).
int32_t TCMS_ObjDelete(TObj *object);
// The newest error text the reporter collected (removed from its list), or null.
const char *TCMS_PopError();
int32_t TIDB_NoOperation();

// ---- illuminants
TIlluminant *TCMS_GetDefaultIlluminant();
// By name; the default for a null or empty name; null when unknown.
TIlluminant *TCMS_GetIlluminant(const char *name);
TObserver *TCMS_GetObserver();
TMeasGeom *TCMS_GetMeasGeom();
// The illuminant's name; an empty text for none.
const char *TCMS_IlluminantGetName(const TIlluminant *illuminant);
// XYZ (Y 100) of the perfect diffuser under the illuminant for the 2 degree observer; 0 or -1.
int32_t TCMS_IlluminantGetWhitePoint(const TIlluminant *illuminant, double *xyz);
// count Lab triples from one reference white to another (through XYZ); 0, -1 for a bad white.
int32_t TCMS_LabChangeWhite(const double *lab_in, const double *source_white, const double *destination_white,
                            double *lab_out, int32_t count);
