// The colour book number table: the book colours under the numeric identifiers that image files
// record, with the number of each (its name's value when the name is a plain number, 0 for
// colours known by name). The rows are the kernel's spot colour table (kernel/libgro), which a
// site loads from its table file; these look-ups read that one table. Identifiers and numbers
// compare in their low 16 bits; every look-up answers -1 when it finds nothing.
#pragma once

#include <cstdint>

// Identifier -> name (copied into name, at least 24 bytes) and number; the buffer is left
// unchanged when no row has the identifier.
int32_t ZRM_ColorBookNameOfId(int32_t id, char* name);
// The same look-up under the name the channel naming of placed images calls it by.
inline int32_t NumberedColorName(int32_t id, char* name) { return ZRM_ColorBookNameOfId(id, name); }
// Identifier -> number.
int32_t ZRM_ColorBookNumberOfId(int32_t id);
// Number -> identifier of the first row with that number (0: the first named colour).
int32_t ZRM_ColorBookIdOfNumber(int32_t number);
// Number -> name of the first row with that number, returning the number; "???" when none.
int32_t ZRM_ColorBookNameOfNumber(int32_t number, char* name);
// Name -> identifier: the whole name, without regard to the case of A to Z; a name no row has
// is tried as a whole abbreviation of the table, whose full name is then looked up.
int32_t ZRM_ColorBookIdOfName(const char* name);
// The lower case of A to Z; every other character unchanged.
char ZRM_ColorBookLower(char c);
