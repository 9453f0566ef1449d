// Colour handles: the currency of colours between inks, colour groups, books, recipes and
// models. A handle is a heap cell holding one pointer to a colour record (TColorRep); several
// handles may share one record, which counts them. A record holds a named colour given by
// coordinates in one process (a device process or one of "lab", "lab_wp", "xyz" and "spec"),
// optionally bound to a colour group of a classic colour database (CDB_DATA) from which its
// values are read when asked for.
//
// Results are 0 for success and -1 for failure unless a function says otherwise; no handle
// means a null pointer. Handles and records belong to one thread at a time.
#pragma once

#include "tobj.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CDB_DATA;
class TIlluminant;
class TObserver;

inline constexpr int32_t CDB_MAX_COORD = 36;
// Size of every name buffer of a record (at most 255 characters and the terminator).
inline constexpr int32_t CDB_NAME_SIZE = 256;
// Largest colour text block cdb_color_to_text writes.
inline constexpr int32_t CDB_COLOR_TEXT_MAX =
    8 + 10 + CDB_NAME_SIZE + 9 + CDB_NAME_SIZE + 10 + 4 + 1 + 4 * CDB_MAX_COORD + 2;

// Result of the last conversion of a record into another process.
struct TColorConversionCache {
    char file_name[CDB_NAME_SIZE] = {}; // target process's file name
    int32_t intent = 0;
    int32_t count = 0;
    double values[CDB_MAX_COORD] = {};
};

class TColorRep : public TCMSObj {
public:
    // A record that keeps its database alive (a colour handed out to callers).
    explicit TColorRep(TLibraryRef library);
    // A record of a colour the database owns itself (an ink's colour, a group's colour): the
    // database outlives it, and the record only borrows it.
    explicit TColorRep(TLibrary *library);
    TColorRep(const TColorRep &) = delete;
    TColorRep &operator=(const TColorRep &) = delete;
    ~TColorRep() override;
    TLibrary *Library() const { return library_; }
    // A new empty record on the same database, keeping it alive as this one does.
    TColorRep *NewLike() const;

    char colour_name[CDB_NAME_SIZE] = {};
    char group_name[CDB_NAME_SIZE] = {};
    char proc_name[CDB_NAME_SIZE] = {};
    int32_t nr_coord = 0;
    double coord[CDB_MAX_COORD] = {};
    // Handles sharing the record; the last one freed deletes it (cdb_color_free).
    int32_t use_count = 1;
    // The classic colour database the colour belongs to; the record holds one use of it.
    CDB_DATA *cdb = nullptr;
    std::unique_ptr<TColorConversionCache> cache;

private:
    bool keeps_library_ = false;
};

using CDB_COLOR = TColorRep **;

// --- creation and release ---
// Each creation takes the library either as a shared reference (the record keeps the database
// alive: colours handed out to callers) or as a borrowed pointer (colours kept inside the
// database, which outlives them). Colours made from a colour inherit its way.
// A record on the library in a process with its channel count of coordinates; an empty or
// null process gives a colour without process. Null when the process is unknown or has no
// channels. Takes a use of the colour database.
CDB_COLOR cdbi_color_new(const TLibraryRef &library, CDB_DATA *cdb, const double *coords, const char *proc);
CDB_COLOR cdbi_color_new(TLibrary *library, CDB_DATA *cdb, const double *coords, const char *proc);
// Another handle on the same record.
CDB_COLOR cdbi_color_new2(CDB_COLOR color);
// A colour bound to a group of a colour database, without process and coordinates.
CDB_COLOR cdbi_color_new3(const TLibraryRef &library, CDB_DATA *cdb, const char *colour_name, const char *group_name);
CDB_COLOR cdbi_color_new3(TLibrary *library, CDB_DATA *cdb, const char *colour_name, const char *group_name);
// Reads a colour text block of at most size bytes; *length receives the bytes read. Null when
// the block is malformed, runs past size, or names a process the library does not know.
CDB_COLOR cdbi_color_new5(const TLibraryRef &library, const char *text, size_t size, int32_t *length);
CDB_COLOR cdbi_color_new5(TLibrary *library, const char *text, size_t size, int32_t *length);
// A free copy in the colour's defining process.
CDB_COLOR cdb_color_deepcopy(CDB_COLOR color);
// The white of the colour's defining process.
CDB_COLOR cdb_color_new_white(CDB_COLOR color);
// Drops one use (the record goes at the last) and frees the handle; accepts null.
void cdb_color_free(CDB_COLOR color);
// Deletes the record whatever its use count, and the handle.
int32_t cdb_color_destroy(CDB_COLOR color);

// --- values and conversion --- (values: CDB_MAX_COORD doubles)
int32_t cdb_color_get_coord_intent(CDB_COLOR color, const char *proc, double *values, int32_t intent);
int32_t cdb_color_get_coord(CDB_COLOR color, const char *proc, double *values);
int32_t cdb_color_get_values(CDB_COLOR color, double *values);
int32_t cdb_color_get_normalized(CDB_COLOR color, const char *proc, double *values);
int32_t cdb_color_get_tint_coord(CDB_COLOR color, const char *proc, double *values, double percentage);
int32_t cdb_color_get_xyz(CDB_COLOR color, const TIlluminant *illuminant, const TObserver *observer, int32_t mode,
                          double *xyz);
// Squared Lab distance (no square root); 1000000.0 when a handle is missing.
double cdb_color_distance(CDB_COLOR a, CDB_COLOR b);

// --- queries and names --- (name buffers: CDB_NAME_SIZE bytes)
int32_t cdb_color_get_procname(CDB_COLOR color, char *name);
// The kind of the colour: the name of its process ("spec" for a spectral colour, "lab" for a
// CIELAB one; empty without process); null without colour. Owned by the colour.
inline const char *cdb_color_get_name(CDB_COLOR color) { return color && *color ? (*color)->proc_name : nullptr; }
bool cdb_color_is_in_process(CDB_COLOR color, const char *name);
bool cdb_color_is_spectral(CDB_COLOR color);
bool cdb_color_has_black(CDB_COLOR color);
int32_t cdb_color_get_colorname(CDB_COLOR color, char *name);
int32_t cdb_color_get_groupname(CDB_COLOR color, char *name);
// Names longer than 255 characters are cut.
int32_t cdb_color_set_colorname(CDB_COLOR color, const char *name);
int32_t cdb_color_set_groupname(CDB_COLOR color, const char *name);
bool cdb_color_is_empty(CDB_COLOR color);
bool cdb_color_has_no_name(CDB_COLOR color);
bool cdb_color_same(CDB_COLOR a, CDB_COLOR b);
// The record's colour database, without taking a use.
int32_t cdb_color_get_cdb(CDB_COLOR color, CDB_DATA **cdb);
int32_t cdb_color_get_refcount(CDB_COLOR color);
// Writes the colour text block into buffer (CDB_COLOR_TEXT_MAX bytes); *length its size.
int32_t cdb_color_to_text(CDB_COLOR color, char *buffer, int32_t *length);
