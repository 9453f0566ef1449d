// Ink-book colour helpers: the values and place of a book's ink, adding an ink given by Lab
// values at a book's next free place, the book of the "cromalin" process, the walk over a
// book's inks, and the cleaning of special characters out of names.
#pragma once

#include <cstdint>

class TIdb;

// Values of an ink of a book in a process at a percentage (100: the full tone), with its column
// and row in the book; the book's current position moves to the ink. 0, or -1 ("Fatal error
// searching for colour %s" when the book has no such ink).
int32_t tcdb_get_ink_colour(TIdb *db, const char *book, const char *ink, const char *process, double percentage,
                            const char *reference_process, double *values, int32_t *column, int32_t *row);
// Adds an ink made from Lab values at the book's next free position, one more page when full.
int32_t tcdb_add_ink_lab(TIdb *db, const char *book, void *data, const char *ink, int32_t flag, const double *lab);
// The next ink of the book's walk (state 0 to start) with its values, column and row; null at
// the end. The name stays valid until the next call on this thread.
const char *tcdb_next_ink(TIdb *db, int32_t *state, const char *book, const char *process, double percentage,
                          const char *reference_process, double *values, int32_t *column, int32_t *row);
// An ink book of 10 pages for the process "cromalin" (3 columns and 7 rows by default); 0.
int32_t tcdb_create_book(TIdb *db, const char *book, void *unused1, void *unused2, int32_t rows, int32_t columns);

// Copies source to destination (256 bytes) with each special character replaced; true when
// something was replaced. The blank form uses "$%_./\*[]@?:|#<>";" and a blank, the
// underscore form "$% ./\*[]@?:|#<>";" and '_'.
bool tcdb_blank_special_chars(const char *source, char *destination);
bool tcdb_underscore_special_chars(const char *source, char *destination);
bool tcdb_replace_chars(const char *source, const char *set, char replacement, char *destination);
