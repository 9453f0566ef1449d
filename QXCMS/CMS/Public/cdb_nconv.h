// Colour-name converter of one colour group: colour names to gro codes (16-bit colour numbers)
// and back, and the group's short colour names to long ones and back. Built from the group's
// codes file ("<group>.dat") and short-names file ("<group>shrt.dat") in a folder of the
// colour-database tree (writable tree first): one "name,code" or "short,long" entry a line,
// "#" lines are comments, an empty line ends the file.
#pragma once

#include "tobj.h"

#include <cstdint>

struct CDB_NCONV;

// Null when a wanted file is missing or holds an invalid line (reported).
// The library is borrowed for the call.
CDB_NCONV *cdb_nconv_create(TLibrary *library, const char *group, int32_t want_codes, int32_t want_short_names,
                            const char *folder);
// Frees the converter (null accepted); returns null.
CDB_NCONV *cdb_nconv_destroy(CDB_NCONV *converter);
// Gro code of a colour (0..65535 as stored, -1 when not found); 0 without converter or codes.
int32_t cdb_nconv_name_to_code(CDB_NCONV *converter, const char *name);
// Colour name of a gro code, or null. Names stay valid until the converter is destroyed.
const char *cdb_nconv_code_to_name(CDB_NCONV *converter, int16_t code);
// The long name of a known short name, else the name itself; null without short-name tables.
const char *cdb_nconv_short_to_long(CDB_NCONV *converter, const char *name);
const char *cdb_nconv_long_to_short(CDB_NCONV *converter, const char *name);
