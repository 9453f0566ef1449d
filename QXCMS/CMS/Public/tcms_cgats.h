// The CGATS functions of the colour-management interface: read, write, copy and delete charts,
// build them from arrays, read the values of the first data set, and reshape the patch list
// (select, concatenate, reorder, remove duplicates, repeat, shuffle, map one chart onto another).
//
// Functions that can fail write one message into the caller's buffer, which must hold at least
// TCMS_CGATS_MESSAGE_SIZE bytes; success leaves it untouched. Charts returned belong to the
// caller (TCMS_CgatsDelete). Arrays returned are allocated with malloc: an array of row
// pointers and one array per row (TCMS_CgatsFreeRows frees both).
#pragma once

#include "tcgats.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TCMSLibrary;
class TLibrary;
class TInk;

// A prefix of at most 20 characters, an error text of at most 259 and the terminator.
inline constexpr int TCMS_CGATS_MESSAGE_SIZE = 280;

TCgats *TCMS_CgatsRead(const char *fileName, char *message);
int32_t TCMS_CgatsWrite(TCgats *cgats, const char *fileName, char *message);
void TCMS_CgatsDelete(TCgats *cgats);
TCgats *TCMS_CgatsCopy(const TCgats *cgats, char *message);

// Maximum and minimum are the input values that stand for 100 % and 0 % ink.
TCgats *TCMS_CgatsNewFromData(double maximum, double minimum, int32_t patches, const char *const *sampleNames,
                              int32_t channels, const double *const *values, const double *const *lab,
                              const double *const *xyz, const double *const *spectra, int32_t wavelengthCount,
                              const double *wavelengths, char *message);

int32_t TCMS_CgatsGetNrOfPatches(const TCgats *cgats, char *message);
int32_t TCMS_CgatsGetSampleNames(const TCgats *cgats, int32_t *count, char ***names, char *message);
int32_t TCMS_CgatsGetDeviceValues(const TCgats *cgats, int32_t *patches, int32_t *channels, double ***rows,
                                  char *message);
int32_t TCMS_CgatsGetLabValues(const TCgats *cgats, int32_t *count, double ***rows, char *message);
int32_t TCMS_CgatsGetSpectralValues(const TCgats *cgats, int32_t *patches, int32_t *wavelengthCount,
                                    int32_t **wavelengths, double ***rows, char *message);
int32_t TCMS_CgatsGetInkSet(const TCgats *cgats, int32_t *inkSet, char *message);
// Frees an array of rows handed out by the getters.
void TCMS_CgatsFreeRows(void **rows, int32_t count);

bool TCMS_CgatsSameDeviceValues(const TCgats *a, const TCgats *b, double tolerance);

TCgats *TCMS_CgatsSelectPatches(const TCgats *cgats, const int32_t *rows, int32_t count, char *message);
TCgats *TCMS_CgatsConcatenate(const TCgats *const *charts, int32_t count, char *message);
TCgats *TCMS_CgatsReorderLike(const TCgats *a, const TCgats *b, char *message);
TCgats *TCMS_CgatsRemoveDuplicates(const TCgats *cgats, char *message);
TCgats *TCMS_CgatsRepeat(std::shared_ptr<TCMSLibrary> library, const TCgats *cgats, int32_t times, char *message);
TCgats *TCMS_CgatsShuffle(const TCgats *cgats, char *message);
// One set of B's rows per patch of A, holding the rows with exactly A's device values.
std::vector<std::set<int32_t>> TCMS_CgatsMapPatches(const TCgats *a, const TCgats *b, char *message);

// ---------------------------------------------------------------------------------------------
// Colour files (CIO and CSV) imported as charts, one sample per colour with its device values
// in percent. The files are read by the colour database's readers (TColourFile, cdb_read_csv)
// and the processes looked up in the library's process factory; tests may install stand-ins.

// One colour of a colour file: its name, the name of its colour process ("spec", "lab" and
// "calibrator" mark measured colours without device values) and its device values.
struct TCgatsColour {
    std::string name;
    std::string process;
    std::vector<double> values;
};
// One colour line of a CSV colour file: name, book name (may be empty) and device values.
struct TCgatsCsvRecord {
    std::string name;
    std::string book;
    std::vector<double> values;
};
struct TCgatsColourFileReaders {
    // Reads a CIO colour file; false when it cannot be read.
    bool (*readCio)(TLibrary &library, const char *fileName, std::vector<TCgatsColour> &colours) = nullptr;
    // Reads a CSV colour file; false when it cannot be read.
    bool (*readCsv)(const char *fileName, std::vector<TCgatsCsvRecord> &records) = nullptr;
    // The number of inks of the process of that name in the library's process factory, -1 when
    // there is no such process.
    int32_t (*processInks)(TLibrary &library, const char *process) = nullptr;
};
// Installs the readers; answers the previous ones.
TCgatsColourFileReaders TCMS_CgatsSetColourFileReaders(const TCgatsColourFileReaders &readers);

TCgats *TCMS_CgatsNewFromCsvFile(const char *fileName, char *message);
TCgats *TCMS_CgatsNewFromCsvRecords(const std::vector<TCgatsCsvRecord> &records, char *message);

// ---------------------------------------------------------------------------------------------
// Charts analysed together: quality check and averaging of repeated measurements, and the split
// of an extended-gamut chart (four process inks and extra inks) into four-ink sections.
//
// Print processes and ink classes come from the process interface and the ink database through
// these operations, which get the library handle of the entry that runs them; an operation left
// empty makes the functions that need it answer their failure value (empty, none, -1, false).
struct TCgatsProcessOps {
    // A temporary print process built from a chart under a name, with the proof value; null
    // when none can be built.
    void *(*newFromCgats)(const std::shared_ptr<TCMSLibrary> &library, const TCgats &chart, int32_t proof,
                          const char *name) = nullptr;
    // Device fractions of one patch to Lab through the process (its own illuminant); 0 on success.
    int32_t (*devToLab)(void *process, const double *device, double *lab) = nullptr;
    void (*release)(void *process) = nullptr;
    // A process name not used yet, from a base.
    std::string (*makeUniqueName)(const std::shared_ptr<TCMSLibrary> &library, const char *base) = nullptr;
    // Stores the process under the name; 0 on success.
    int32_t (*saveAs)(void *process, const char *name) = nullptr;
    // Number of measurement records of the process.
    int32_t (*measurementCount)(const std::shared_ptr<TCMSLibrary> &library, void *process) = nullptr;
    // Deletes a stored process by name and reloads the factory's process list.
    void (*deleteStored)(const std::shared_ptr<TCMSLibrary> &library, const char *name) = nullptr;
    void (*reloadList)(const std::shared_ptr<TCMSLibrary> &library) = nullptr;
    // The ink types (the ink database's hue classes) of the inks a chart stands for, in channel
    // order; false when the chart gives no inks or they cannot be classified.
    bool (*inkTypes)(const std::shared_ptr<TCMSLibrary> &library, const TCgats &chart,
                     std::vector<int32_t> &types) = nullptr;
};
// The inks a chart stands for, new objects of the caller (TCMS_ObjDelete): the known ink set of a
// CMYK chart or of its "INKSET", else inks made from the chart's solids (any chart with the
// general flag). Empty without library or when an ink cannot be made.
std::vector<TInk *> TCMS_CgatsGetInks(std::shared_ptr<TCMSLibrary> library, const TCgats *chart, bool general);
// The operations over the process interface, the ones the chart analysis runs.
TCgatsProcessOps TCMS_CgatsProcessOpsOfTheInterface();

int32_t GetExtraInkCode(const TCgats &chart, int32_t row, int32_t channels, const std::vector<int32_t> &codes,
                        int32_t &code);
int32_t TCMS_CgatsSubstituteExtraInk(double *device, int32_t code, const std::vector<int32_t> &codes);
int32_t TCMS_CgatsCompleteSection(int32_t code, const std::vector<std::vector<double>> &device0,
                                  const std::vector<std::vector<double>> &lab0,
                                  const std::vector<std::vector<double>> &spectra0,
                                  std::vector<std::vector<double>> &device, std::vector<std::vector<double>> &lab,
                                  std::vector<std::vector<double>> &spectra);
