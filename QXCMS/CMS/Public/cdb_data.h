// The data holder of the classic colour database of one colour-database tree (CDB_DATA):
// its open files, group resource, added-colour marks and write lock, counted by its users.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <string>

// A colour's entry in its group ("cepm"): entrance process, derivation flag, colour number,
// column, row and page.
struct CDB_ENTRY {
    char proc[256] = {};
    int32_t derived = 0;
    int32_t number = 0;
    int32_t column = 0;
    int32_t row = 0;
    int32_t page = 0;
};

class CDB_DATA {
public:
    // A holder of the classic colour database in a folder of the colour-database tree.
    CDB_DATA(TLibraryRef library, const char *folder);
    CDB_DATA(const CDB_DATA &) = delete;
    CDB_DATA &operator=(const CDB_DATA &) = delete;
    ~CDB_DATA();

    TLibraryRef library;
    std::string folder;
    int32_t use_count = 1;
};

// Makes a holder with one use; null when the folder is missing.
CDB_DATA *cdb_data_new(const TLibraryRef &library, const char *folder);
// Raises the use count and returns the holder (null stays null).
CDB_DATA *cdb_data_use(CDB_DATA *cdb);
// Lowers the use count and deletes the holder at the last use; accepts null.
void cdb_data_release(CDB_DATA *cdb);

// Entrance process of a colour of a group, without a report when the colour is unknown.
int32_t cdb_colour_entrance_process(CDB_DATA *cdb, const char *group, const char *colour, char *proc);
// 1 when the process has colour-database support for the group, 0 otherwise, negative on error.
int32_t cdb_proc_is_cached(CDB_DATA *cdb, const char *proc, const char *group);
// The colour's values in the process at the tint percentage (derived from the entrance process
// and converted where needed), with its column and row. 0 or -1.
int32_t cdb_get_col(CDB_DATA *cdb, const char *group, const char *colour, const char *proc, double percentage,
                    const char *reference_proc, double *values, int32_t *column, int32_t *row);
