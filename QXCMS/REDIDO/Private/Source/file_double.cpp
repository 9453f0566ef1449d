// Patch files (rows of doubles in a resource file) and the text form of rows of doubles.
#include "file_double.h"

#include <reuse/rdb.h>
#include <reuse/reuse_error.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char kFile[] = "QXCMS/REDIDO/Private/Source/file_double";
const char kTopic[] = "patches";
const char kInternal[] = "_internal_";

} // namespace

struct PATCH_FILE {
    std::string name;
    int per_row = 0;
    RDB *db = nullptr;
    int fileno = 0;
};

int doubles_to_text(const double *values, int count, char *text, size_t size)
{
    if (!text || size == 0 || count < 0 || (count > 0 && !values))
        return -1;
    text[0] = '\0';
    size_t used = 0;
    for (int k = 0; k < count; ++k) {
        const double v = values[k], magnitude = std::fabs(v);
        // Width 1 and three decimals up to magnitude 1; else the integer digits and 4 - width
        // decimals (none from four digits on). The value is written as it is.
        int width = 1, precision = 3;
        if (magnitude > 1.0 && std::isfinite(magnitude)) {
            width = static_cast<int>(std::trunc(std::log10(magnitude))) + 1;
            precision = width < 4 ? 4 - width : 0;
        }
        int ier = std::isfinite(v) ? std::snprintf(text + used, size - used, " %*.*lf ", width, precision, v) : -1;
        if (ier >= 0 && static_cast<size_t>(ier) >= size - used)
            ier = -1; // the row does not fit the caller's text
        if (ier < 0) {
            text[used] = '\0';
            reuse_errorf(kFile, __LINE__, "Error bad formatted item string from doubles, ier %d ", ier);
            return -1;
        }
        used += static_cast<size_t>(ier);
    }
    return 0;
}

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
} // namespace

int text_to_doubles(const char *text, int count, double *values)
{
    if (!text || count < 0 || (count > 0 && !values)) {
        reuse_error("Error bad item string for double conversions", kFile, __LINE__);
        return -1;
    }
    // Each value is read where its item starts; reading goes on at the next blank, whatever the
    // item holds after its number.
    const char *p = text;
    while (is_blank(*p))
        ++p;
    for (int k = 0; k < count; ++k) {
        double v = 0;
        if (!*p || std::sscanf(p, "%lf", &v) != 1) {
            reuse_error("Error bad item string for double conversions", kFile, __LINE__);
            return -1;
        }
        values[k] = v;
        while (*p && !is_blank(*p))
            ++p;
        while (is_blank(*p))
            ++p;
    }
    return 0;
}

PATCH_FILE *patch_file_open(const char *name, int doubles_per_row, int create)
{
    // A longer name is refused rather than cut: a cut path would name another file.
    if (!name || !*name || std::strlen(name) > PATCH_FILE_NAME_MAX || doubles_per_row <= 0)
        return nullptr;
    auto *pf = new (std::nothrow) PATCH_FILE;
    if (!pf)
        return nullptr;
    pf->name = name;
    pf->per_row = doubles_per_row;
    pf->db = rdb_new(nullptr, name);
    bool ok = pf->db != nullptr;
    if (ok && create) {
        pf->fileno = rdb_create(pf->db, name);
        ok = pf->fileno != 0 && rdb_add_topic(pf->db, pf->fileno, kTopic, "one patch per item: name=values") != 0;
    } else if (ok) {
        pf->fileno = rdb_add_resfile(pf->db, name);
        ok = pf->fileno != 0;
    }
    if (!ok) {
        patch_file_close(pf);
        return nullptr;
    }
    return pf;
}

void patch_file_close(PATCH_FILE *pf)
{
    if (!pf)
        return;
    if (pf->db)
        rdb_close(pf->db);
    delete pf;
}

const char *patch_file_next_row(PATCH_FILE *pf, int *state, double *row)
{
    if (!pf || !state || !row)
        return nullptr;
    const char *item = nullptr;
    do {
        item = rdb_list_items(pf->db, kTopic, state);
    } while (item && strcasecmp(item, kInternal) == 0);
    if (!item)
        return nullptr;
    const char *value = rdb_get_value(pf->db, kTopic, item);
    if (!value || text_to_doubles(value, pf->per_row, row) != 0)
        return nullptr;
    return item;
}

int patch_file_add_row(PATCH_FILE *pf, const char *name, const double *row)
{
    if (!pf || !name || !*name || !row)
        return -1;
    std::vector<char> text(static_cast<size_t>(pf->per_row) * RDB_DOUBLE_FIELD + 1);
    if (doubles_to_text(row, pf->per_row, text.data(), text.size()) != 0)
        return -1;
    return rdb_add_item(pf->db, kTopic, name, text.data(), nullptr) ? 0 : -1;
}

int patch_file_flush(PATCH_FILE *pf)
{
    if (!pf)
        return -1;
    return rdb_flush(pf->db) ? 0 : -1;
}

int patch_file_count(PATCH_FILE *pf)
{
    if (!pf)
        return 0;
    int count = 0;
    int state = 0;
    while (const char *item = rdb_list_items(pf->db, kTopic, &state))
        count += strcasecmp(item, kInternal) != 0;
    return count;
}

int patch_file_row_size(const PATCH_FILE *pf) { return pf ? pf->per_row : 0; }
