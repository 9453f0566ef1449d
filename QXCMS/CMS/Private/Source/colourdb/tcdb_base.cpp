// Ink-book colour helpers and name cleaning.
#include "tcdb_base.h"

#include "db_book.h"
#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstring>
#include <string>

namespace {

const char kSource[] = "tcdb_base";

// The ink's own values in the process: its colour at the full tone in its own process, or
// CIELAB (D50 of the library) of a spectral or XYZ colour.
int32_t own_values(TIdb *db, const TInk &ink, const char *process, double percentage, double *values)
{
    TInkColor c;
    if (!process || !values || ink.GetColourOnWhite(&c) != 0)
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

} // namespace

int32_t tcdb_get_ink_colour(TIdb *db, const char *book, const char *ink, const char *process, double percentage,
                            const char *, double *values, int32_t *column, int32_t *row)
{
    TInk *found = db ? db->GetInk(book, ink) : nullptr;
    if (!found) {
        reuse_errorf(kSource, __LINE__, "Fatal error searching for colour %s", ink ? ink : "");
        return -1;
    }
    const int32_t result = own_values(db, *found, process, percentage, values);
    delete found;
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
                          const char *, double *values, int32_t *column, int32_t *row)
{
    thread_local std::string name;
    if (!db || !state)
        return nullptr;
    TObj *o = db->ListObjectsInBookDB(book, state, -1);
    if (!o)
        return nullptr;
    TInk *ink = static_cast<TInk *>(o);
    name = ink->GetName() ? ink->GetName() : "";
    own_values(db, *ink, process, percentage, values);
    delete ink;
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
    bool replaced = false;
    size_t n = 0;
    for (; source[n] && n < 255; ++n) {
        const bool special = set && std::strchr(set, source[n]) != nullptr;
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
