// Process model files of the model engine: a 1536-byte header describing the sampled device
// (inks, ranges, grid, names, date, illuminant, appended tables) followed by 16-byte records,
// each a record index (4-byte little-endian integer) and an XYZ triple (three big-endian
// single-precision reals). The reference record (index 0, the unprinted medium) lies at byte
// 1536, record i at (i + 97) x 16.
//
// Files go through the buffered file layer (reuse/fdb.h). Results are 0 on success and -1 on
// failure (100 where a record index is expected at the end of a file); every failure is
// reported through reuse_error. A data block is the complete image of a file in memory and is
// read with the same layout; every read from a block is checked against its length.
//
// The module formats its messages into one buffer: it is not reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

struct FDB_FILE;

inline constexpr int SFM_HEADER_SIZE = 1536;
inline constexpr int SFM_RECORD_SIZE = 16;
inline constexpr int SFM_MAX_INKS = 4;
// Byte position of record i (the reference record is at SFM_HEADER_SIZE).
inline constexpr long long sfm_record_position(long long index) { return (index + 97) * 16; }

struct sfm_header {
    char name[64];
    int ink_count;
    double ink_min[4];
    double ink_max[4];
    int steps[4];
    int ink_order[4];
    double range_min, range_max;
    char date[32];
    char illuminant[32];
    int no_grid;
    char ink_names[4][31];
    char ink_books[4][31];
    int data_offset, header_size, extra_wedge_offset, fixed_word, version;
    unsigned char no_extra_channel, wedge_steps;
    int table1_offset, table1_length, table2_offset, table2_length;
    int grid_flag, reserved_int, reserved_byte;
    // Identity of the data a model was sampled from (bytes 504..511, little-endian); 0 when the
    // writer did not say (files of other writers keep these bytes zero).
    uint64_t source_id;
};

int sfm_open(const char *path, FDB_FILE **handle, const char *mode, const char *keyword);
int sfm_close(FDB_FILE *handle);
int sfm_read_line(char *buffer, FDB_FILE *handle, const char *path);
long long sfm_file_size(const char *path);
int sfm_create_empty(const char *path);
int sfm_last_error(const char **text, int *flag);

int sfm_encode_header(const sfm_header *header, unsigned char *bytes);
int sfm_decode_header(const unsigned char *bytes, sfm_header *header);

int sfm_write_record(FDB_FILE **handle, const char *path, const sfm_header *header, int index, const double *xyz);
int sfm_read_record(FDB_FILE **handle, const char *path, sfm_header *header, int index, double *xyz);
int sfm_read_reference(FDB_FILE **handle, const char *path, sfm_header *header, double *xyz);
int sfm_read_from_block(const unsigned char *block, size_t length, sfm_header *header, int index, double *xyz);
int sfm_read_reference_from_block(const unsigned char *block, size_t length, sfm_header *header, double *xyz);
int sfm_write_header(FDB_FILE *handle, const char *path, const sfm_header *header);
long long sfm_set_position(FDB_FILE *handle, long long position, const char *path);
int sfm_write_float(FDB_FILE *handle, double value, const char *path);
int sfm_read_float(FDB_FILE *handle, double *value, const char *path);
int sfm_write_block(FDB_FILE *handle, const void *bytes, size_t length, long long position, const char *path);

// Console defaults of the engine's message callbacks.
int sfm_console_message(const char *flags, const char *text);
int sfm_console_question(const char *flags, const char *text);
int sfm_console_answer(char *buffer);
int sfm_console_other();
// The console message's line breaking, for callers that print elsewhere: the length of the
// first line of text (at most 70 characters).
size_t sfm_console_line_length(const char *text, size_t length);
