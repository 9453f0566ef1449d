// Ink-book colour helpers: the values and place of a book's ink (from its ink group's classic
// colour database when that holds the ink's colour), adding an ink given by Lab values at a
// book's next free place, the book of the "cromalin" process, the walk over a book's inks, colour
// entries and the name converter of ink groups, and the cleaning of special characters out of names.
#pragma once

#include <cstdint>

class TIdb;
class CDB_DATA;
struct CDB_ENTRY;

// The classic colour database of an ink group: the folder "<group>_cdb" below the ink folder,
// whose group of the ink group's name holds the colours of the group's inks under the inks'
// names. A new use of the holder (release it with cdb_data_release), or null when neither tree
// has that folder (nothing is created) or the group name cannot name a folder.
CDB_DATA *tcdb_ink_group_cdb(TIdb *db, const char *group);

// Values of an ink of a book in a process at a percentage (100: the full tone), with its column
// and row in the book: read from its ink group's classic colour database when that holds the
// ink's colour, else the ink's own colour; the book's current position moves to the ink. 0, or -1 ("Fatal error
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

// The colour entry ("cepm") of a book's ink in its ink group's classic colour database; -1 when
// the ink or the entry is missing.
int32_t tcdb_get_colour_entry(TIdb *db, const char *book, const char *ink, CDB_ENTRY *entry);
// The colour-name converter of an ink group's general file: the code of a colour name (-1 when
// unknown or when the group has no classic colour database) and the name of a code (null then;
// the name stays valid until the next call on this thread).
int32_t tcdb_convert_name(TIdb *db, const char *group, const char *name);
const char *tcdb_name_by_number(TIdb *db, const char *group, int32_t number);
