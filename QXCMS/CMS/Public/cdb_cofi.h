// Plain colour files: the CIO file (a resource file with a header topic "Tarno Graphics CIO"
// and one topic per colour giving its entrance process and values) held in memory by
// TColourFile and written into an ink book, and the CSV list of named colours with device
// values.
//
// Both readers refuse damaged input with a report and keep nothing of it: a missing or
// invalid header, counts that the file does not hold, numbers that do not parse, and fields
// or lines beyond the limits below.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <string>
#include <vector>

// Limits of the readers.
inline constexpr int32_t CIO_MAX_VALUES = 4096;   // values of one colour
inline constexpr int32_t CIO_MAX_VALUE_ITEM = 84; // characters of one "v" item
inline constexpr int32_t CIO_MAX_PROCESS = 127;   // characters of an entrance process
inline constexpr int32_t CSV_MAX_LINE = 499;      // characters of one CSV line

struct TColourRecord {
    std::string name;
    char entrance_process[256] = {};
    int32_t ink = 1;
    int32_t colour_number = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t page = 0;
    std::vector<double> values;
    int32_t number_of_values = 0;
    int32_t equally_spaced = 1;
    int32_t start_value = 0;
    int32_t end_value = 0;
};

class TColourFile : public TCMSObj {
public:
    // library: borrowed for the life of the import.
    explicit TColourFile(TLibrary *library);
    ~TColourFile() override;

    // Reads a CIO file; 0, or -1 with a report (the object is then empty).
    int32_t ReadCIO(const char *path);
    // Writes the colours into an ink book of the library's ink database (made when missing);
    // 0, or -1 with a report (a book made here is removed again).
    int32_t WriteToBook(const char *book);

    int32_t number_of_colours = 0;
    int32_t number_of_pages = 0;
    int32_t ordered_in_x = 0;
    int32_t ordered_in_y = 0;
    int32_t max_colours_x = 0;
    int32_t max_colours_y = 0;
    std::vector<TColourRecord> colours;

private:
    void Clear();
};

// One CSV colour: the texts of the second and first columns and the values of the others
// (101 where a value is missing).
struct CDB_CSV_RECORD {
    std::string second;
    std::string first;
    std::vector<double> values;
};

// Reads a CSV list into records (emptied first). 0, also for a list without colours; -1 on
// error (the records are then empty) or for no list.
int32_t cdb_read_csv(const char *path, std::vector<CDB_CSV_RECORD> *records);

// Resamples a spectrum given at equal steps from start to end (nm) to the 36 samples from
// 380 to 730 nm. -1 for fewer than two values or no step.
int32_t cdb_resample_spectrum(const double *values, int32_t count, int32_t start, int32_t end, double *out);
