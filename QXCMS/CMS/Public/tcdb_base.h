// Helpers between the ink books of the ink database and colours: making a book for imported
// colours, adding an ink at a book's next free place, and cleaning names.
#pragma once

#include <cstdint>

class TLibrary;

// Creates an ink book for the process "cromalin" with 10 pages of the given columns (3 when
// not positive) and rows (7 when not positive). 0 or -1.
int32_t tcdb_create_book(TLibrary *library, const char *book, const char *unused1, const char *unused2, int32_t rows,
                         int32_t columns);
// Adds an ink made from values in a process (Lab: 3 values) at the book's next free place,
// adding a page when the book is full. 0 or -1.
int32_t tcdb_add_ink_values(TLibrary *library, const char *book, const char *name, const double *values,
                            int32_t count, const char *process);
int32_t tcdb_add_ink_lab(TLibrary *library, const char *book, const char *name, const double *lab);
// Copies the name with each of the 18 special characters (dollar, percent, underscore, full
// stop, slash, backslash, asterisk, both square brackets, at sign, question mark, colon,
// vertical bar, number sign, both angle brackets, double quote, semicolon) made a blank, cut
// to 255 characters (destination: 256 bytes). Whether anything was replaced.
bool tcdb_blank_special_chars(const char *source, char *destination);
// The same with the file-name set (blank instead of underscore) made '_'.
bool tcdb_underscore_special_chars(const char *source, char *destination);
// The same with a caller's set and replacement.
bool tcdb_replace_chars(const char *source, const char *set, char replacement, char *destination);
