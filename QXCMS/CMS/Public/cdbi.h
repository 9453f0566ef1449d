// Operations on the colour groups of a classic colour database (see cdb_data.h): the group
// resource "cdb_group.res", the files of a group, bringing groups up to date for processes,
// positions, pages and listing, and adding, replacing, removing and renaming colours.
#pragma once

#include "cdb_color.h"
#include "cdb_data.h"

#include <cstdint>

// ---- group resource ----------------------------------------------------------------------------

struct CDBI_GR {
    RDB *rdb = nullptr;
    int32_t fileno = 0;
    int32_t open = 0;
    CDB_DATA *cdb = nullptr;
    char folder[256] = {};
};

int32_t cdbi_gr_create_group(TLibrary *library, const char *folder);
CDBI_GR *cdbi_gr_open(CDB_DATA *cdb, const char *folder);
void cdbi_gr_close(CDBI_GR *gr);
// 0, 1 when the write fails, -1 for no handle.
int32_t cdbi_gr_flush(CDBI_GR *gr);
int32_t cdbi_gr_reload(CDBI_GR *gr);

int32_t cdbi_gr_add_group(CDBI_GR *gr, const char *group, int32_t psx, int32_t psy, int32_t mncx, int32_t mncy,
                          int32_t abbr, int32_t n2groc, int32_t type_nr, const char *tree, const char *comment,
                          int32_t create_proc_files);
int32_t cdbi_gr_new_group(CDBI_GR *gr, const char *group, int32_t psx, int32_t psy, int32_t mncx, int32_t mncy,
                          int32_t abbr, int32_t n2groc, int32_t type_nr, const char *tree, const char *comment);
int32_t cdbi_gr_remove_group(CDBI_GR *gr, const char *group);
// Next group in file order (iterator as the resource database's topic modes, 0 first). 0 with
// the name (CDB_MAX_NAME + 1 bytes), -1 with an empty name at the end.
int32_t cdbi_gr_next_group(CDBI_GR *gr, int32_t *iterator, char *name);

int32_t cdbi_gr_get_mnc(CDBI_GR *gr, const char *group, int32_t *x, int32_t *y);
int32_t cdbi_gr_get_ps(CDBI_GR *gr, const char *group, int32_t *x, int32_t *y);
int32_t cdbi_gr_get_type_nr(CDBI_GR *gr, const char *group, int32_t *number);
int32_t cdbi_gr_get_wp(CDBI_GR *gr, const char *group, int32_t *flag);
int32_t cdbi_gr_has_group(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_get_write_protection(CDBI_GR *gr, const char *group, int32_t *flag);
int32_t cdbi_gr_set_wp(CDBI_GR *gr, const char *group, int32_t flag);
int32_t cdbi_gr_set_uwp(CDBI_GR *gr, const char *group, int32_t flag);
int32_t cdbi_gr_get_uwp(CDBI_GR *gr, const char *group, int32_t *flag);
int32_t cdbi_gr_get_n2groc(CDBI_GR *gr, const char *group, int32_t *kind);
int32_t cdbi_gr_get_abbr(CDBI_GR *gr, const char *group, int32_t *kind);
// The item's value, -1 when missing.
int32_t cdbi_gr_type_nr(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_get_nroc(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_get_nrop(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_set_nroc(CDBI_GR *gr, const char *group, int32_t n);
int32_t cdbi_gr_set_nrop(CDBI_GR *gr, const char *group, int32_t n);
int32_t cdbi_gr_inc_nroc(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_inc_nrop(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_dec_nroc(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_get_mtnr(CDBI_GR *gr, int32_t *value);
int32_t cdbi_gr_get_nrog(CDBI_GR *gr, int32_t *value);
int32_t cdbi_gr_inc_mtnr(CDBI_GR *gr);
int32_t cdbi_gr_dec_mtnr(CDBI_GR *gr);
int32_t cdbi_gr_inc_nrog(CDBI_GR *gr);
int32_t cdbi_gr_dec_nrog(CDBI_GR *gr);

int32_t cdbi_gr_enable_caching(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_has_caching(CDBI_GR *gr, const char *group);
int32_t cdbi_gr_supports_process(CDBI_GR *gr, const char *group, const char *proc);
int32_t cdbi_gr_change_supproc(CDBI_GR *gr, const char *group, const char *proc, int32_t add);

// ---- files of a group ------------------------------------------------------------------------

// Answer of cdbi_open_file for a file that does not exist when creating was not asked for.
extern CDB_OPEN_FILE *const CDBI_FILE_MISSING;

CDB_OPEN_FILE *cdbi_open_file(CDB_DATA *cdb, const char *group, const char *kind, int32_t create);
CDB_OPEN_FILE *cdbi_open_gen_file(CDB_DATA *cdb, const char *group);
int32_t cdbi_attach_name_converter(CDB_DATA *cdb, const char *group, CDB_OPEN_FILE *file);
// 1 and the next colour's entry and name (CDB_MAX_NAME + 1 bytes); 0 at the end or on failure.
int32_t cdbi_next_colour(CDB_DATA *cdb, int32_t *iterator, const char *group, CDB_ENTRY *entry, char *name);
int32_t cdbi_key_matches(const char *key, const char *group, const char *kind);
// 0 no mark, 1 marked with the process, 2 marked with another process.
int32_t cdbi_added_mark(CDB_DATA *cdb, const char *group, const char *proc);
// Key of a group's file: "cdb_" + escaped group + "_" + kind (out: 1024 bytes); -1 when the
// kind could leave the database's folder or the key is too long.
int32_t cdbi_file_key(const char *group, const char *kind, char *key);
int32_t cdbi_push_file(CDB_DATA *cdb, RDB *rdb, const char *key);
// 0 when the file exists in either tree, 1 when not, -1 on a path error.
int32_t cdbi_file_exists(CDB_DATA *cdb, const char *key);
int32_t cdbi_create_proc_file(CDB_DATA *cdb, const char *group, const char *proc, const char *tree);
int32_t cdbi_remove_proc_file(CDB_DATA *cdb, const char *group, const char *proc, const char *tree);
int32_t cdbi_reopen_files(CDB_DATA *cdb);
const char *cdbi_last_error();
// 0 when the resource database's current error is one of the codes (list ending with -1).
int32_t cdbi_error_in(const int32_t *codes);

// ---- colour values -----------------------------------------------------------------------------

// Reads n values of a colour's topic ("v", or "v0", "v1", ... of 10 each); protected items are
// decoded when decode is set. 0; -1 when an item is missing; -2 when an item does not parse.
int32_t cdbi_read_values(RDB *rdb, const char *topic, int32_t n, double *values, bool decode);
// Adds the value items of a colour's topic, protected when asked. 0 or -1 (the failing item's
// name in failed_item when given, 8 bytes).
int32_t cdbi_write_values(RDB *rdb, const char *topic, int32_t n, const double *values, bool protect,
                          char *failed_item);

// ---- bringing groups up to date ------------------------------------------------------------------

int32_t cdbi_update_group_proc(CDB_DATA *cdb, const char *group, const char *proc);
int32_t cdbi_force_update_group_proc(CDB_DATA *cdb, const char *group, const char *proc);
int32_t cdbi_update_group(CDB_DATA *cdb, const char *group);
int32_t cdbi_update_proc(CDB_DATA *cdb, const char *proc);
int32_t cdbi_sync_database(CDB_DATA *cdb);
int32_t cdbi_close(CDB_DATA *cdb);
int32_t cdbi_close_proc(CDB_DATA *cdb, const char *proc);
int32_t cdbi_cache_group_proc(CDB_DATA *cdb, const char *group, const char *proc);
// 0, 2 when removing is refused because a colour was entered in the process, -1.
int32_t cdbi_set_supported_proc(CDB_DATA *cdb, const char *group, const char *proc, int32_t adding);
int32_t cdbi_convert_values(CDB_DATA *cdb, const char *source, const double *values, const char *destination,
                            double *out);
int32_t cdbi_convert_colour(CDB_DATA *cdb, const char *source, const double *values, const char *destination,
                            double *out);

// ---- positions, pages and listing --------------------------------------------------------------

// One display cell of a window.
struct CDB_SLOT {
    char name[256];
    char short_name[256];
    uint8_t values[4];
    int32_t number;
    int32_t page;
};

int32_t cdbi_pos_set_colour(CDB_DATA *cdb, const char *group, int32_t number);
int32_t cdbi_pos_set_page(CDB_DATA *cdb, const char *group, int32_t page);
int32_t cdbi_pos_next_page(CDB_DATA *cdb, const char *group);
int32_t cdbi_pos_prev_page(CDB_DATA *cdb, const char *group);
// The next colour by the mode (0 first, 1 next, 2 current, 3 last, 4 previous; 0 and 2 become
// 1, 3 becomes 4), its values in the process at the percentage and its column and row. The
// name points into the database and stays valid until its file changes; null at the end.
const char *cdbi_gr_list_group(CDB_DATA *cdb, int32_t *mode, const char *group, const char *proc, double percentage,
                               const char *reference_proc, double *values, int32_t *column, int32_t *row);
int32_t cdbi_pos_get_page(CDB_DATA *cdb, const char *group, const char *proc, int32_t first, int32_t window,
                          int32_t offset, CDB_SLOT *slots);
int32_t cdbi_pos_scroll(CDB_DATA *cdb, const char *group, const char *proc, int32_t steps, CDB_SLOT *slots);

// ---- changing colours --------------------------------------------------------------------------

int32_t cdbi_add_colour(CDB_DATA *cdb, const char *group, CDB_COLOR colour, const char *name, int32_t replace,
                        int32_t protect);
int32_t cdbi_add_colour_values(CDB_DATA *cdb, const char *group, const char *name, const char *proc, int32_t replace,
                               const double *values, int32_t column, int32_t row);
int32_t cdbi_remove_colour(CDB_DATA *cdb, const char *group, const char *name);
int32_t cdbi_change_colour(CDB_DATA *cdb, const char *group, const char *old_name, const char *new_name,
                           const char *proc, const double *values, int32_t page, int32_t column, int32_t row);
int32_t cdbi_rename_colour(CDB_DATA *cdb, const char *group, const char *old_name, const char *new_name);
int32_t cb_modify_colour(CDB_DATA *cdb, const char *group, CDB_COLOR old_colour, CDB_COLOR new_colour);
