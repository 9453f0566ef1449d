// Helpers between ink books and colours.
#include "tcdb_base.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>

#include <cstring>
#include <new>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcdb_base";

TIdb *idb_of(TLibrary *library) { return library ? dynamic_cast<TIdb *>(library->GetIdb()) : nullptr; }

} // namespace

int32_t tcdb_create_book(TLibrary *library, const char *book, const char *, const char *, int32_t rows, int32_t columns)
{
    TIdb *idb = idb_of(library);
    if (!idb || !book)
        return -1;
    return idb->CreateBook(book, "cromalin", 10, columns > 0 ? columns : 3, rows > 0 ? rows : 7, 0) == 0 ? 0 : -1;
}

int32_t tcdb_add_ink_values(TLibrary *library, const char *book, const char *name, const double *values,
                            int32_t count, const char *process)
{
    TIdb *idb = idb_of(library);
    if (!idb || !book || !values || !idb->IsBook(book))
        return -1;
    TInk ink(library, values, count, process, 0.0);
    int32_t page = 0, column = 0, row = 0;
    if (idb->GetFreePositionInBook(book, &page, &column, &row) != 0) {
        const int32_t pages = idb->GetNrOfPagesInBook(book);
        if (pages < 0 || idb->SetNrOfPagesInBook(book, pages + 1) != 0 ||
            idb->GetFreePositionInBook(book, &page, &column, &row) != 0) {
            reuse_errorf(kFile, __LINE__, "Unable to find a free position in book %s", book);
            return -1;
        }
    }
    return idb->PutInkAtPosition(book, page, column, row, &ink, name, false) == 0 ? 0 : -1;
}

int32_t tcdb_add_ink_lab(TLibrary *library, const char *book, const char *name, const double *lab)
{
    return tcdb_add_ink_values(library, book, name, lab, 3, "lab");
}

bool tcdb_replace_chars(const char *source, const char *set, char replacement, char *destination)
{
    if (!destination)
        return false;
    destination[0] = 0;
    if (!source || !set)
        return false;
    bool any = false;
    size_t i = 0;
    for (; source[i] && i < 255; ++i) {
        const char c = source[i];
        const bool special = std::strchr(set, c) != nullptr;
        destination[i] = special ? replacement : c;
        any = any || special;
    }
    destination[i] = 0;
    return any;
}

bool tcdb_blank_special_chars(const char *source, char *destination)
{
    return tcdb_replace_chars(source, "$%_./\\*[]@?:|#<>\";", ' ', destination);
}

bool tcdb_underscore_special_chars(const char *source, char *destination)
{
    return tcdb_replace_chars(source, "$% ./\\*[]@?:|#<>\";", '_', destination);
}
