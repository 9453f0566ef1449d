// Plain accessors of a strategy: the special-book table selection, the fields of advanced
// items, the ink mappings, and the inks of the source and destination processes.
#include "tcoltransf.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"

#include "reuse/reuse_error.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";

} // namespace

// Selects by book code, and only the first special book with that code changes. With a table count
// of 3, indexes 0 to 2 pick a table, 3 is stored with an empty name and means "Destination
// Profile", and 4 leaves the earlier selection as it was.
void ColTransf::SelectSpecialBookTable(int32_t index, const char *code)
{
    if (!code || index < 0)
        return;
    for (int32_t i = 0; i < GetSpecialBookCount(); ++i) {
        if (std::strcmp(code, SpecialBookCode(i)) != 0)
            continue;
        // An index past "Destination Profile" names no choice of the book.
        if (index > specialBookTableCount[i])
            return;
        specialBookTableName[i].clear();
        // The second test covers a table list shorter than its count; the name then stays empty
        // though the index is still stored.
        if (index < specialBookTableCount[i] && size_t(index) < specialBookTables[i].size())
            specialBookTableName[i] = specialBookTables[i][size_t(index)];
        specialBookTableIndex[i] = index;
        return;
    }
}

// Returns 0 on success and -1 for a bad index, an empty slot or a null output; on failure the
// caller's string is not touched.
int32_t ColTransf::AdvItemGetInk(int32_t index, std::string *ink) const
{
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)] || !ink)
        return -1;
    *ink = advItems[size_t(index)]->GetInkName();
    return 0;
}

int32_t ColTransf::AdvItemGetBook(int32_t index, std::string *book) const
{
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)] || !book)
        return -1;
    *book = advItems[size_t(index)]->GetBookName();
    return 0;
}

const char *const *ColTransf::AdvItemGetMethodNames(int32_t index, int32_t *count) const
{
    // Zeroed before the index check, so a caller that ignores the null result still loops over
    // nothing.
    if (count)
        *count = 0;
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)])
        return nullptr;
    const std::vector<const char *> &names = advItems[size_t(index)]->GetMethodNames();
    if (count)
        *count = int32_t(names.size());
    // The array is the vector's own storage: it must not be freed, and it is valid only while that
    // vector lives unchanged. For an empty list the pointer may or may not be null, so rely on the
    // count.
    return names.data();
}

// A missing item gives 0 here, not -1, so the result alone cannot tell it from position 0.
int32_t ColTransf::AdvItemGetMethodPosition(int32_t index) const
{
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)])
        return 0;
    return advItems[size_t(index)]->GetMethodPosition();
}

const char *ColTransf::AdvItemGetConversionTable(int32_t index) const
{
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)])
        return nullptr;
    return advItems[size_t(index)]->GetConversionTable();
}

// Three results: 1, 0, or -1 for a missing item. Compare with 1, since -1 also counts as true in a
// plain condition.
int32_t ColTransf::AdvItemUsesConversionTable(int32_t index) const
{
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)])
        return -1;
    return advItems[size_t(index)]->UsesConversionTable() ? 1 : 0;
}

// Each output may be null when the caller does not need it; a bad index returns -1 and writes none
// of them.
int32_t ColTransf::GetInkMapping(int32_t index, std::string *src_book, std::string *src_ink, std::string *dst_book,
                                 std::string *dst_ink) const
{
    if (index < 0 || index >= int32_t(inkMappings.size()))
        return -1;
    const InkMapping &m = inkMappings[size_t(index)];
    if (src_book)
        *src_book = m.src.book;
    if (src_ink)
        *src_ink = m.src.ink;
    if (dst_book)
        *dst_book = m.dst.book;
    if (dst_ink)
        *dst_ink = m.dst.ink;
    return 0;
}

int32_t ColTransf::GetNumberOfInksInDstProc()
{
    // The count is read only after the destination process has loaded; a failed load reports 0
    // inks.
    if (LoadDstProc() != 0 || !dstProc)
        return 0;
    return dstInkCount;
}

namespace {

// Books and names of a process's inks, the names as the ink database stores them when it
// knows the ink; the number of inks, or -1 when the process cannot be had.
int32_t process_ink_names(TLibrary *library, const std::string &process, const char *operation,
                          std::vector<std::string> *books, std::vector<std::string> *inks)
{
    TProcFac *fac = library ? library->GetProcFac() : nullptr;
    TProc *p = fac ? fac->GetProc(process.c_str()) : nullptr;
    if (!p) {
        reuse_errorf(kFile, __LINE__, "%s : Unable to load profile %s", operation, process.c_str());
        return -1;
    }
    // The cast gives null for a database of another type; the loop then keeps the process's own
    // ink names.
    TIdb *idb = library ? dynamic_cast<TIdb *>(library->GetIdb()) : nullptr;
    const int32_t n = p->GetNrOfInks();
    for (int32_t i = 0; i < n; ++i) {
        const char *b = p->GetInkBook(i), *name = p->GetInkName(i);
        std::string stored = name ? name : "";
        // The unique_ptr deletes the looked-up ink at the end of each pass, so its name has to be
        // copied into the string before that.
        std::unique_ptr<TInk> ink(idb && b && name ? idb->GetInk(b, name) : nullptr);
        if (ink && ink->GetName())
            stored = ink->GetName();
        // A null book is stored as an empty string, which keeps both lists the same length and
        // entry i of each on the same ink.
        if (books)
            books->push_back(b ? b : "");
        if (inks)
            inks->push_back(stored);
    }
    // The process goes back to its factory only after the loop, once everything needed from it has
    // been copied.
    fac->ReleaseProc(p);
    return n;
}

} // namespace

int32_t ColTransf::GetNamesOfSrcProcInks(std::vector<std::string> *books, std::vector<std::string> *inks)
{
    // The lists are emptied first because the helper appends; on failure they therefore come back
    // empty.
    if (books)
        books->clear();
    if (inks)
        inks->clear();
    std::string s;
    GetProfileInfo(&s, nullptr);
    if (s.empty())
        s = "crom_offs";
    const int32_t n = process_ink_names(library_, s, "ColTransf::GetNamesOfSrcProcInks", books, inks);
    if (n < 0)
        return -1;
    // The count is kept in the member, and success returns 0, unlike the destination variant,
    // which returns the count itself.
    srcInkCount = n;
    return 0;
}

int32_t ColTransf::GetNamesOfDstProcInks(std::vector<std::string> *books, std::vector<std::string> *inks)
{
    if (books)
        books->clear();
    if (inks)
        inks->clear();
    std::string s, d;
    GetProfileInfo(&s, &d);
    // A strategy without a destination profile falls back to its source profile, and to the
    // default only when both are empty.
    if (d.empty())
        d = s;
    if (d.empty())
        d = "crom_offs";
    const int32_t n = process_ink_names(library_, d, "ColTransf::GetNamesOfDstProcInks", books, inks);
    if (n < 0)
        return -1;
    dstInkCount = n;
    return n;
}

int32_t ColTransf::Reload(const char *file_name)
{
    ClearSettings();
    if (file_name && *file_name) {
        // Reset takes no file argument, so the member name is swapped for the call and put back
        // afterwards; the strategy keeps its own name with the other file's settings.
        const std::string own = name;
        name = file_name;
        Reset();
        name = own;
    } else {
        Reset();
    }
    return 0;
}

bool ColTransf::NeedsReload() const
{
    // A strategy holding an error message never asks for a reload; one holding just a warning
    // still has its time stamp checked.
    if (!message.empty() && !messageIsWarning)
        return false;
    // Only a result of exactly 0 counts as out of date; without a time stamp the answer is false.
    return fileTimeStamp && fileTimeStamp->IsUpToDate() == 0;
}
