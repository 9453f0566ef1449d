// Data holder of a classic colour database: use counting. The colour-group storage is not
// attached yet, so no colour is known to a holder.
#include "cdb_data.h"

#include <new>

CDB_DATA::CDB_DATA(TLibraryRef library_ref, const char *folder_name)
    : library(std::move(library_ref)), folder(folder_name ? folder_name : "")
{
}

CDB_DATA::~CDB_DATA() = default;

CDB_DATA *cdb_data_new(const TLibraryRef &library, const char *folder)
{
    if (!library || !folder)
        return nullptr;
    return new (std::nothrow) CDB_DATA(library, folder);
}

CDB_DATA *cdb_data_use(CDB_DATA *cdb)
{
    if (cdb)
        ++cdb->use_count;
    return cdb;
}

void cdb_data_release(CDB_DATA *cdb)
{
    if (cdb && --cdb->use_count <= 0)
        delete cdb;
}

int32_t cdb_colour_entrance_process(CDB_DATA *, const char *, const char *, char *proc)
{
    if (proc)
        proc[0] = 0;
    return -1;
}

int32_t cdb_proc_is_cached(CDB_DATA *, const char *, const char *) { return 0; }

int32_t cdb_get_col(CDB_DATA *, const char *, const char *, const char *, double, const char *, double *, int32_t *,
                    int32_t *)
{
    return -1;
}
