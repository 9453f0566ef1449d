// Ink-book colour helpers and name cleaning.
#include "tcdb_base.h"

#include "cdb_data.h"
#include "cdb_nconv.h"
#include "cdbi.h"
#include "db_book.h"
#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char kSource[] = "tcdb_base";

// The ink's own values in the process: the coordinates of its colour handle in that process,
// at the percentage when a tint is asked for (the process's white at 0 %). When the handle
// cannot give them: its colour at the full tone in its own process, or CIELAB (D50 of the
// library) of a spectral or XYZ colour.
int32_t own_values(TIdb *db, const TInk &ink, const char *process, double percentage, double *values, bool tint = true)
{
    if (!process || !values)
        return -1;
    if (CDB_COLOR h = ink.GetColourOnWhite()) {
        double got[CDB_MAX_COORD] = {};
        const int32_t r =
            tint ? cdb_color_get_tint_coord(h, process, got, percentage) : cdb_color_get_coord(h, process, got);
        cdb_color_free(h);
        TProcFac *procs = db && db->GetOwner() ? db->GetOwner()->GetProcFac() : nullptr;
        const int32_t n = procs ? std::min(procs->GetNrOfInks(process), int32_t(CDB_MAX_COORD)) : 0;
        if (r == 0 && n > 0) {
            std::memcpy(values, got, size_t(n) * sizeof(double));
            return 0;
        }
    }
    TInkColor c;
    if (ink.GetColourOnWhite(&c) != 0)
        return -1;
    if (reuse_strcmp_nocase(c.process.c_str(), process) == 0) {
        if (percentage != 100)
            return -1;
        std::memcpy(values, c.values.data(), c.values.size() * sizeof(double));
        return 0;
    }
    TLibrary *lib = db ? db->GetOwner() : nullptr;
    if (reuse_strcmp_nocase(process, "lab") != 0 || percentage != 100 || !lib || !lib->GetIlluminant())
        return -1;
    double xyz[3], white[3];
    if (ink_color_to_xyz(c, lib->GetIlluminant(), lib->GetObserver(), xyz) != 0)
        return -1;
    const TObserver obs = lib->GetObserver() ? *lib->GetObserver() : TObserver(0);
    TColorimetry(lib->GetIlluminant(), obs, 36).GetWhitePoint(white);
    return TLabSpace(white).XYZToLab(xyz, values) == 0 ? 0 : -1;
}

// Values of the ink's colour from its ink group's classic colour database: 1 when that does not
// hold the colour (the caller takes the ink's own values), else the value reader's result.
int32_t group_values(TIdb *db, const TInk &ink, const char *process, double percentage, const char *reference,
                     double *values)
{
    const char *group = ink.GetGroupName(), *name = ink.GetName();
    if (!process || !values || !group || !*group || !name || !*name)
        return 1;
    CDB_DATA *cdb = tcdb_ink_group_cdb(db, group);
    if (!cdb)
        return 1;
    char entrance[CDB_ENTRY_PROC_SIZE];
    int32_t result = 1;
    if (cdb_colour_entrance_process(cdb, group, name, entrance) == 0) {
        int32_t column = 0, row = 0;
        result = cdb_get_col(cdb, group, name, process, percentage, reference, values, &column, &row) == 0 ? 0 : -1;
    }
    cdb_data_release(cdb);
    return result;
}

int32_t ink_values(TIdb *db, const TInk &ink, const char *process, double percentage, const char *reference,
                   double *values, bool tint = true)
{
    const int32_t r = group_values(db, ink, process, percentage, reference, values);
    return r == 1 ? own_values(db, ink, process, percentage, values, tint) : r;
}

} // namespace

CDB_DATA *tcdb_ink_group_cdb(TIdb *db, const char *group)
{
    TLibrary *library = db ? db->GetOwner() : nullptr;
    // The folder is named after the group inside the ink folder: a name that would reach
    // another folder ('.' separates folders in the database's own paths) names none.
    if (!library || !group || !*group || std::strpbrk(group, "./\\") || std::strlen(group) > 200)
        return nullptr;
    const std::string folder = std::string(group) + "_cdb";
    char path[1024];
    bool found = false;
    for (const char *tree : {"w", "r"})
        if (library->GetPath(path, sizeof path, "idb", folder.c_str(), "", tree, false, nullptr) == 0 &&
            TLibrary::IsDirectory(path))
            found = true;
    return found ? cdb_data_new(library, ("idb." + folder).c_str()) : nullptr;
}

int32_t tcdb_get_colour_entry(TIdb *db, const char *book, const char *ink, CDB_ENTRY *entry)
{
    if (!db || !entry)
        return -1;
    std::unique_ptr<TInk> found(db->GetInk(book, ink));
    if (!found)
        return -1;
    const std::string group = found->GetGroupName() ? found->GetGroupName() : "";
    const std::string name = found->GetName() ? found->GetName() : "";
    found.reset();
    CDB_DATA *cdb = tcdb_ink_group_cdb(db, group.c_str());
    if (!cdb)
        return -1;
    const int32_t r = cdbi_read_entry(cdb, group.c_str(), name.c_str(), entry);
    cdb_data_release(cdb);
    return r == 0 ? 0 : -1;
}

namespace {

// The name converter of the group's general file, handed to the action; -1 or null results
// when there is none.
template <typename T, typename F>
T with_name_converter(TIdb *db, const char *group, T none, F action)
{
    CDB_DATA *cdb = tcdb_ink_group_cdb(db, group);
    if (!cdb)
        return none;
    T result = none;
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, group);
    if (gen && gen != CDBI_FILE_MISSING && cdbi_attach_name_converter(cdb, group, gen) == 0 && gen->nconv)
        result = action(gen->nconv);
    cdb_data_release(cdb);
    return result;
}

} // namespace

int32_t tcdb_convert_name(TIdb *db, const char *group, const char *name)
{
    if (!name)
        return -1;
    return with_name_converter<int32_t>(db, group, -1,
                                        [name](CDB_NCONV *c) { return cdb_nconv_name_to_code(c, name); });
}

const char *tcdb_name_by_number(TIdb *db, const char *group, int32_t number)
{
    thread_local std::string name;
    if (number < 0 || number > 65535)
        return nullptr;
    return with_name_converter<const char *>(db, group, nullptr, [number](CDB_NCONV *c) -> const char * {
        const char *n = cdb_nconv_code_to_name(c, int16_t(uint16_t(number)));
        if (!n)
            return nullptr;
        name = n;
        return name.c_str();
    });
}

int32_t tcdb_get_ink_colour(TIdb *db, const char *book, const char *ink, const char *process, double percentage,
                            const char *reference_process, double *values, int32_t *column, int32_t *row)
{
    std::unique_ptr<TInk> found(db ? db->GetInk(book, ink) : nullptr);
    if (!found) {
        reuse_errorf(kSource, __LINE__, "Fatal error searching for colour %s", ink ? ink : "");
        return -1;
    }
    const int32_t result = ink_values(db, *found, process, percentage, reference_process, values);
    found.reset();
    int32_t page = 0, c = 0, r = 0;
    if (!db->IsBook(book) || db->GetPositionOfObjectInBook(book, &page, &c, &r, ink) != 0)
        return -1;
    if (column)
        *column = c;
    if (row)
        *row = r;
    db->SetPositionAtPos(book, page, c, r);
    return result;
}

int32_t tcdb_add_ink_lab(TIdb *db, const char *book, void *, const char *ink, int32_t flag, const double *lab)
{
    if (!db || !lab || !db->IsBook(book))
        return -1;
    TInk made(db->GetOwner(), TInkColor{"lab", {lab[0], lab[1], lab[2]}});
    int32_t p = 0, c = 0, r = 0;
    if (db->GetFreePositionInBook(book, &p, &c, &r) != 0) {
        if (db->SetNrOfPagesInBook(book, db->GetNrOfPagesInBook(book) + 1) != 0 ||
            db->GetFreePositionInBook(book, &p, &c, &r) != 0)
            return -1;
    }
    return db->PutInkAtPosition(book, p, c, r, &made, ink, flag != 0);
}

const char *tcdb_next_ink(TIdb *db, int32_t *state, const char *book, const char *process, double percentage,
                          const char *reference_process, double *values, int32_t *column, int32_t *row)
{
    thread_local std::string name;
    if (!db || !state)
        return nullptr;
    TObj *o = db->ListObjectsInBookDB(book, state, -1);
    if (!o)
        return nullptr;
    std::unique_ptr<TInk> ink(static_cast<TInk *>(o));
    name = ink->GetName() ? ink->GetName() : "";
    // A listed colour that is not in a classic group gives its own values untinted.
    ink_values(db, *ink, process, percentage, reference_process, values, false);
    ink.reset();
    int32_t p = 0, c = 0, r = 0;
    if (db->GetPositionOfObjectInBook(book, &p, &c, &r, name.c_str()) == 0) {
        if (column)
            *column = c;
        if (row)
            *row = r;
    }
    return name.c_str();
}

int32_t tcdb_create_book(TIdb *db, const char *book, void *, void *, int32_t rows, int32_t columns)
{
    if (db)
        db->CreateBook(book, "cromalin", 10, columns > 0 ? columns : 3, rows > 0 ? rows : 7, 0);
    return 0;
}

bool tcdb_replace_chars(const char *source, const char *set, char replacement, char *destination)
{
    if (!destination)
        return false;
    destination[0] = 0;
    if (!source)
        return false;
    // The set's bytes in a table: a name is cleaned at every ink the import makes, and a
    // search of the set for each of its bytes costs several times the look-up.
    bool special_byte[256] = {};
    for (const char *c = set; c && *c; ++c)
        special_byte[static_cast<unsigned char>(*c)] = true;
    bool replaced = false;
    size_t n = 0;
    for (; source[n] && n < 255; ++n) {
        const bool special = special_byte[static_cast<unsigned char>(source[n])];
        destination[n] = special ? replacement : source[n];
        replaced = replaced || special;
    }
    destination[n] = 0;
    return replaced;
}

bool tcdb_blank_special_chars(const char *source, char *destination)
{
    return tcdb_replace_chars(source, "$%_./\\*[]@?:|#<>\";", ' ', destination);
}

bool tcdb_underscore_special_chars(const char *source, char *destination)
{
    return tcdb_replace_chars(source, "$% ./\\*[]@?:|#<>\";", '_', destination);
}
