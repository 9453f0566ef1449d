// Helpers shared by the modules of the classic colour database.
#pragma once

#include "cdb_data.h"

#include <cstdint>
#include <string>

// The group a name stands for: the empty or missing name is the group "designer".
std::string cdbi_group_name(const char *group);
// Whether a colour or group name can be stored: not empty, at most CDB_MAX_NAME characters,
// no line break, no control character.
bool cdbi_valid_name(const char *name);
// Formats a message and reports it through the resource-database error reporter.
void cdbi_reportf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Topic of a colour in the files of its group: the escaped colour name.
std::string cdbi_colour_topic(const char *colour);
// The group resource's write protection of a group (uwp, else wp); -1 when unknown.
int32_t cdbi_write_protection(CDB_DATA *cdb, const char *group);
// Item name of value item i of a colour with n values ("v" when n <= 10, else "v<i>").
std::string cdbi_value_item(int32_t n, int32_t i);
// Removes every value item of a colour's topic; 0 or -1 on an unexpected resource error.
int32_t cdbi_remove_values(RDB *rdb, const char *topic);
// Moves the cursor of a group's general file by a listing mode (0 first, 1 next, 2 current,
// 3 last, 4 previous), passing over the file's own topics; the colour topic reached, or null.
// The mode becomes 1 after 0 and 2, and 4 after 3.
const char *cdbi_move_cursor(CDB_OPEN_FILE *gen, int32_t *mode);
// Adds a page's first colour to the group's page map (kept sorted by page).
int32_t cdbi_page_map_add(CDB_DATA *cdb, const char *group, int32_t page, int32_t colour);
