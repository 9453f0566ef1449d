// Patch files and the text form of rows of doubles.
//
// A patch file is a resource file with one topic "patches"; each item is one patch: the item
// name is the patch name, the value its row of doubles as text (" %*.*lf " fields).
#pragma once

#include <cstddef>

struct PATCH_FILE;

// Longest patch-file name (path) accepted, in bytes.
inline constexpr size_t PATCH_FILE_NAME_MAX = 127;

// Opens the patch file `name` (create != 0: a new, empty file with the topic "patches", written
// at once) holding `doubles_per_row` values per patch; null on failure.
PATCH_FILE *patch_file_open(const char *name, int doubles_per_row, int create);
// Frees the handle without writing.
void patch_file_close(PATCH_FILE *pf);
// The next patch (*state is the resource layer's item-listing state, 0 to start): its name, with
// its row parsed into `row` (doubles_per_row values). Null at the end, or when a value is missing
// or unreadable.
const char *patch_file_next_row(PATCH_FILE *pf, int *state, double *row);
// Adds the patch (an existing patch of that name is replaced). 0, or -1.
int patch_file_add_row(PATCH_FILE *pf, const char *name, const double *row);
// Writes the file (beside the target, then renamed). 0, or -1 when it could not be written.
int patch_file_flush(PATCH_FILE *pf);
// Number of patches in the file (0 for null).
int patch_file_count(PATCH_FILE *pf);
// Number of values per patch of the handle (0 for null).
int patch_file_row_size(const PATCH_FILE *pf);

// Appends one " %*.*lf " field per value (width 1, precision 3 up to magnitude 1; else width =
// integer digits, precision 4 - width, 0 from width 4 on) to `text` (size bytes). 0, or -1.
int doubles_to_text(const double *values, int count, char *text, size_t size);
// Reads `count` blank-separated values. 0, or -1 at the first value that cannot be read.
int text_to_doubles(const char *text, int count, double *values);
