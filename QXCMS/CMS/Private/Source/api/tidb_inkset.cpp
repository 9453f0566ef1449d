// Ink keys, ink sets and ink combinations.
#include "tidb_inkset.h"

#include "api_guard.h"
#include "idb_ink.h"
#include "idb_inkset.h"
#include "tidb.h"
#include "tlibrary.h"

#include <reuse/reuse_text.h>

#include "tidb_base.h"

#include <algorithm>
#include <vector>
#include <cctype>
#include <cmath>
#include <memory>
#include <cstring>
#include <iterator>

namespace {

// The cast comes first because std::tolower is undefined for negative values, which a signed char
// holds for bytes above 127.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Orders by lower-cased bytes taken as unsigned; when one string is a prefix of the other, the
// shorter comes first. "Cyan" against "cyan 2" gives -1, "Cyan" against "CYAN" gives 0.
int compare_nocase(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int d = int(static_cast<unsigned char>(lower(a[i]))) - int(static_cast<unsigned char>(lower(b[i])));
        if (d != 0)
            return d;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------- ink keys

TInkKey::TInkKey() { Rehash(); }
// A null name becomes an empty string here, whereas Set leaves the stored part unchanged on null.
TInkKey::TInkKey(const char *book, const char *ink) : ink_(ink ? ink : ""), book_(book ? book : "") { Rehash(); }
TInkKey::TInkKey(const std::string &book, const std::string &ink) : ink_(ink), book_(book) { Rehash(); }

// Null means "keep this part", so book or ink can be replaced alone. The hash covers both parts
// and is therefore rebuilt in every case.
uint64_t TInkKey::Set(const char *book, const char *ink)
{
    if (book)
        book_ = book;
    if (ink)
        ink_ = ink;
    Rehash();
    return hash_;
}

// Replaces both parts, even with empty strings, unlike the pointer overload.
uint64_t TInkKey::Set(const std::string &book, const std::string &ink)
{
    book_ = book;
    ink_ = ink;
    Rehash();
    return hash_;
}

// Hashes the lower-cased ink, a backslash, then the lower-cased book, so keys that operator==
// treats as equal get the same hash. The arithmetic wraps at 32 bits. An empty key gives 5381 * 31
// + 92 = 166903.
void TInkKey::Rehash()
{
    uint32_t h = 5381;
    for (char c : ink_)
        h = h * 31u + static_cast<unsigned char>(lower(c));
    h = h * 31u + uint32_t('\\');
    for (char c : book_)
        h = h * 31u + static_cast<unsigned char>(lower(c));
    hash_ = h;
}

// Compares the names themselves, since different keys may share a hash. Any change to the case
// folding must be made in Rehash too, or equal keys would hash differently.
bool TInkKey::operator==(const TInkKey &other) const
{
    return compare_nocase(ink_, other.ink_) == 0 && compare_nocase(book_, other.book_) == 0;
}

bool TInkKey::operator<(const TInkKey &other) const
{
    if (*this == other)
        return false;
    // The ink leads the joined name, so keys sort by ink before book. Ink "ab" with book "c" and
    // ink "a" with book "bc" both join to "abc"; the final comparison then puts "a" first.
    const int d = compare_nocase(ink_ + book_, other.ink_ + other.book_);
    if (d != 0)
        return d < 0;
    // Same joined names split differently: two different inks, which an ordered container
    // must keep apart.
    return compare_nocase(ink_, other.ink_) < 0;
}

// ---------------------------------------------------------------- ink sets

int32_t TIDB_FoldInkType(int32_t type) { return type == 5 ? 4 : type == 8 ? 7 : type; }

namespace {

// The lists of TIDB_GetInkSetNames: the families' single names and their variant lists.
constexpr int32_t kFamilyProcess[] = {0, 1, 2, 3, 4, 5, 6, 22};      // family 0
constexpr int32_t kFamilySeven[] = {15, 16, 17, 18};                 // family 1
constexpr int32_t kFamilyOrangeGreen[] = {7, 10, 19};                // family 2
constexpr int32_t kFamilySix[] = {8, 9, 11, 12, 13, 14, 20, 21, 24}; // family 5
constexpr int32_t kFamilyCommon[] = {0, 18};                         // family 3
// The same ids as family 0 without 22.
constexpr int32_t kFamilyFive[] = {0, 1, 2, 3, 4, 5, 6};             // family 4

} // namespace

// The table of known ink sets belongs to the ink database (idb_inkset.h); these forward to it.
int32_t TIDB_GetNrOfKnownInkSets() { return kIdbNrOfInkSets; }

const char *TIDB_GetInkSetName(int32_t index) { return idb_get_inkset_name(index); }

int32_t TIDB_GetInkSetTypeId(const char *name) { return idb_get_inkset_id_of_name(name); }

// Ids and table indexes are the same numbers, so the id goes straight in as the index.
const char *TIDB_GetInkSetTypeOfId(int32_t id) { return TIDB_GetInkSetName(id); }

// Hands out a pointer into lists that live until the program ends, so the caller must not free it.
// The result is 0 for every family, including unknown ones, which get the full list.
int32_t TIDB_GetInkSetNames(int32_t family, bool variants, int32_t *count, const char *const **names)
{
    // Built once, on the first call, and never changed afterwards; that keeps the data() pointers
    // given to callers valid.
    static const std::vector<std::vector<const char *>> lists = [] {
        auto of = [](const int32_t *ids, size_t n) {
            std::vector<const char *> out;
            for (size_t i = 0; i < n; ++i)
                out.push_back(idb_get_inkset_name(ids[i]));
            return out;
        };
        std::vector<std::vector<const char *>> l;
        // The position of each push_back is the index the switch below selects, so adding or
        // moving a list means renumbering the switch.
        l.push_back(of(kFamilyProcess, std::size(kFamilyProcess)));         // 0: family 0, variants
        l.push_back(of(kFamilySeven, std::size(kFamilySeven)));             // 1: family 1, variants
        l.push_back(of(kFamilyOrangeGreen, std::size(kFamilyOrangeGreen))); // 2: family 2, variants
        l.push_back(of(kFamilySix, std::size(kFamilySix)));                 // 3: family 5, variants
        l.push_back(of(kFamilyCommon, std::size(kFamilyCommon)));           // 4: family 3
        l.push_back(of(kFamilyFive, std::size(kFamilyFive)));               // 5: family 4
        std::vector<const char *> multi, all;
        for (int32_t id = 0; id < kIdbNrOfInkSets; ++id) {
            all.push_back(idb_get_inkset_name(id));
            // Both bounds are included. Id 24 stays out of this list although family 5 has it
            // among its variants.
            if (id >= 2 && id <= 22)
                multi.push_back(idb_get_inkset_name(id));
        }
        l.push_back(std::move(multi)); // 6: family 3 with variants, the multi-colour sets
        l.push_back(std::move(all));   // 7: any other family
        // The single names of families 0, 1, 2 and 5.
        l.push_back({idb_get_inkset_name(0)});
        // These follow the id 0 list at index 8 and land at 9, 10 and 11. Each single name also
        // appears in the variant list of its family.
        l.push_back({idb_get_inkset_name(18)});
        l.push_back({idb_get_inkset_name(10)});
        l.push_back({idb_get_inkset_name(12)});
        return l;
    }();
    size_t which = 7;
    switch (family) {
    case 0:
        which = variants ? 0 : 8;
        break;
    case 1:
        which = variants ? 1 : 9;
        break;
    case 2:
        which = variants ? 2 : 10;
        break;
    case 5:
        which = variants ? 3 : 11;
        break;
    case 3:
        // The larger list goes with variants here too, but the two indexes are not 8 apart as in
        // the families above.
        which = variants ? 6 : 4;
        break;
    case 4:
        // Family 4 has one list, so variants makes no difference.
        which = 5;
        break;
    default:
        break;
    }
    // Either output may be null when the caller wants just the other.
    if (count)
        *count = int32_t(lists[which].size());
    if (names)
        *names = lists[which].data();
    return 0;
}

int32_t TIDB_GetInkSetSize(int32_t id) { return idb_get_inkset_size(id); }

std::vector<int32_t> TIDB_GetInkSetTypes(int32_t id) { return idb_get_inkset_types(id); }

std::string TIDB_GetInkSetLetters(int32_t id) { return idb_get_inkset_letters(id); }

const char *TIDB_GetInkTypeName(int32_t type) { return idb_ink_type_name(type); }

std::vector<TInkKey> TIDB_GetInkSetInks(int32_t id)
{
    std::vector<TInkKey> inks;
    for (const auto &[book, ink] : idb_get_inkset_inks(id))
        inks.emplace_back(book, ink);
    return inks;
}

int32_t TIDB_InkSetOfTypes(const std::vector<int32_t> &types) { return idb_inkset_of_types(types); }

int32_t TIDB_InkTypeOfLab(const double *lab) { return idb_ink_type_of_lab(lab); }

int32_t TIDB_ClassifyInkTypes(const std::vector<int32_t> &types) { return idb_classify_ink_types(types); }

// Gives -1 when the library's ink database is not a TIdb; the dynamic_cast also yields null if
// there is no database at all.
int32_t TCMSLibrary::TIDB_ClassifyInkSet(Handle h, int32_t count, const TInk *const *inks, int32_t option)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TIdb *db = dynamic_cast<TIdb *>(lib.GetIdb());
        return db ? db->ClassifyInkSet(count, inks, option) : -1;
    });
}

int32_t TCMSLibrary::TIDB_GetInkSetId(Handle h, int32_t count, const char *const *books, const char *const *inks,
                                      int32_t option)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TIdb *db = dynamic_cast<TIdb *>(lib.GetIdb());
        return db ? db->GetInkSetId(count, books, inks, option) : -1;
    });
}

// Looks up the Lab value of each named ink and sorts on those. One ink that is missing or has no
// Lab value fails the whole call with -1, before order or hues is handed to the sort.
int32_t TCMSLibrary::TIDB_SortInksByHue(Handle h, int32_t count, const char *const *books, const char *const *inks,
                                        int32_t *order, double *hues)
{
    return cms_api::with_library(std::move(h), -1, [&](TLibrary &lib) -> int32_t {
        TIdb *db = dynamic_cast<TIdb *>(lib.GetIdb());
        // The count is bounded before it sizes the allocation below. hues is not checked and is
        // passed on as given.
        if (!db || count <= 0 || count > 64 || !books || !inks || !order)
            return -1;
        std::unique_ptr<double[][3]> labs(new double[size_t(count)][3]);
        for (int32_t i = 0; i < count; ++i) {
            // Owns the ink for one turn of the loop, long enough to copy its Lab value into labs.
            // A null book or ink name counts as a missing ink.
            std::unique_ptr<TInk> ink(books[i] && inks[i] ? db->GetInk(books[i], inks[i]) : nullptr);
            if (!ink || TInk_GetLab(ink.get(), labs[i]) != 0)
                return -1;
        }
        return idb_sort_inks_by_hue(count, labs.get(), order, hues);
    });
}

int32_t TIDB_SortInksByHue(TCMSLibraryHandle h, int32_t count, const double (*lab)[3], int32_t *order, double *hues)
{
    // The sort needs nothing but the Lab values, so the handle is let go before it runs.
    h.reset();
    return idb_sort_inks_by_hue(count, lab, order, hues);
}

const TIDBInkSetRecord *TIDB_GetInkSetRecord(int32_t id) { return idb_get_inkset_record(id); }

// The pointer refers to the string inside the record, so it must not be freed or used beyond the
// record's life. An id without a record gives null.
const char *TIDB_GetInkSetText(int32_t id)
{
    const TIDBInkSetRecord *r = idb_get_inkset_record(id);
    return r ? r->text.c_str() : nullptr;
}

// Returns a copy. An empty result can mean either an unknown id or a record without variants.
std::vector<int32_t> TIDB_GetInkSetList(int32_t id)
{
    const TIDBInkSetRecord *r = idb_get_inkset_record(id);
    return r ? r->variants : std::vector<int32_t>();
}

std::vector<int32_t> TIDB_GetInkSetList2(int32_t id)
{
    const TIDBInkSetRecord *r = idb_get_inkset_record(id);
    return r ? r->related : std::vector<int32_t>();
}

namespace {
// More types than the largest known set holds cannot match; the bound keeps the copy small.
constexpr int32_t kMaxMatchedTypes = 64;

// Input out of range gives an empty list instead of a shortened one: 64 types are copied, 65 give
// none.
std::vector<int32_t> types_of(int32_t count, const int32_t *types)
{
    if (count < 1 || count > kMaxMatchedTypes || !types)
        return {};
    return std::vector<int32_t>(types, types + count);
}
} // namespace

int32_t TIDB_GetInkSetMatches(int32_t count, const int32_t *types)
{
    return idb_inkset_of_types(types_of(count, types));
}

// Rejects an empty list with -1 itself, while TIDB_GetInkSetMatches passes the empty list on to
// the database.
int32_t TIDB_GetInkSetMatches2(int32_t count, const int32_t *types)
{
    const std::vector<int32_t> t = types_of(count, types);
    return t.empty() ? -1 : idb_classify_ink_types(t);
}

std::vector<int32_t> TIDB_GetInkSetOrder(TCMSLibraryHandle h, const TIDBInkSetRecord *record)
{
    h.reset();
    return record ? record->order : std::vector<int32_t>();
}

std::vector<int32_t> TIDB_ClassifyBooks(TCMSLibraryHandle h, const std::vector<TInk *> &inks)
{
    return cms_api::with_library(std::move(h), std::vector<int32_t>(), [&](TLibrary &lib) {
        std::vector<int32_t> types;
        TIdb *db = dynamic_cast<TIdb *>(lib.GetIdb());
        // A failed classification may leave types partly filled, so it is cleared and the caller
        // sees either a full result or an empty one.
        if (!db || inks.empty() || db->ClassifyInks(int32_t(inks.size()), inks.data(), 1, types) != 0)
            types.clear();
        return types;
    });
}

std::vector<int32_t> TIDB_ClassifyBooks(TCMSLibraryHandle h, const std::vector<std::string> &names)
{
    return cms_api::with_library(std::move(h), std::vector<int32_t>(), [&](TLibrary &lib) {
        std::vector<int32_t> types;
        TIdb *db = dynamic_cast<TIdb *>(lib.GetIdb());
        if (!db || names.empty())
            return types;
        // owned keeps the inks alive while list holds plain pointers to them. Growing owned moves
        // the unique_ptrs but not the inks, so those pointers stay good.
        std::vector<std::unique_ptr<TInk>> owned;
        std::vector<const TInk *> list;
        for (const std::string &name : names) {
            // "book/ink": the book ends at the first slash, ink names may hold more.
            const size_t slash = name.find('/');
            // Both parts must be non-empty: "A/B/C" is book "A" and ink "B/C", while "A", "/B" and
            // "A/" end the call with an empty result.
            if (slash == std::string::npos || slash == 0 || slash + 1 == name.size())
                return types;
            owned.emplace_back(db->GetInk(name.substr(0, slash).c_str(), name.substr(slash + 1).c_str()));
            // One unknown ink empties the whole result, so the returned types never cover just
            // some of the names.
            if (!owned.back())
                return types;
            list.push_back(owned.back().get());
        }
        if (db->ClassifyInks(int32_t(list.size()), list.data(), 1, types) != 0)
            types.clear();
        return types;
    });
}

int32_t TIDB_GetInkSetId(int32_t count, const char *const *books, const char *const *inks)
{
    return TCMSLibrary::TIDB_GetInkSetId(cms_api::process_handle(), count, books, inks, 0);
}

// ---------------------------------------------------------------- ink combinations

TInkCombinations TIDB_InkCombinationsOfTypes(const std::vector<int32_t> &types, bool flag)
{
    // Each row has one entry per ink position, holding that ink's number in the combination or -1
    // if it takes no part. There is one row for the first four inks and one per extra ink. Types
    // {0,1,2,3,4,7} without flag give {0,1,2,3,-1,-1}, {-1,1,2,3,0,-1} and {0,1,-1,3,-1,2}.
    const int32_t n = int32_t(types.size());
    if (n < 4)
        return {};
    const int32_t r = n - 3;
    std::vector<int32_t> basic(size_t(n), -1);
    for (int32_t k = 0; k < 4; ++k)
        basic[size_t(k)] = k;
    TInkCombinations rows(size_t(r), basic);
    int32_t filled = 1; // the first row keeps the process inks
    for (int32_t l = 0; l < n && filled < r; ++l) {
        std::vector<int32_t> &row = rows[size_t(filled)];
        switch (types[size_t(l)]) {
        case 4:
        case 5:
            row[0] = -1;
            // With flag the remaining inks move down to close the gap and the extra ink comes
            // after them: type 4 at position 4 gives {-1,0,1,3,2}. Without flag it takes over the
            // number of the ink it replaces.
            if (flag) {
                row[1] = 0;
                row[2] = 1;
                row[size_t(l)] = 2;
            } else {
                row[size_t(l)] = 0;
            }
            break;
        case 6:
            row[1] = -1;
            if (flag) {
                row[2] = 1;
                row[size_t(l)] = 2;
            } else {
                row[size_t(l)] = 1;
            }
            break;
        // The replaced ink already has number 2, so both numberings agree and flag is not
        // consulted.
        case 7:
        case 8:
            row[2] = -1;
            row[size_t(l)] = 2;
            break;
        default:
            // Skips the increment of filled, so an extra ink of another type leaves a row unused
            // and the check at the end returns an empty table.
            continue;
        }
        ++filled;
    }
    return filled == r ? rows : TInkCombinations();
}

TInkCombinations TIDB_InkCombinationsExOfTypes(const std::vector<int32_t> &types, bool flag)
{
    // Works out the expected row count m first, builds the rows from the extra inks found, and
    // returns them if the counts agree. Without flag, n = 4, 5, 6 and 7 expect 4, 6, 9 and 13
    // rows; flag adds one.
    const int32_t n = int32_t(types.size());
    if (n < 4)
        return {};
    int32_t i = 1, s1 = 0, s2 = 0;
    while (n - 4 >= 2 && i <= n - 5) {
        s1 += i;
        s2 += i + 1;
        i += 2;
    }
    // For n = 6 the loop leaves s1 = 1, s2 = 2 and i = 3, so x is 1 and m is 3 + 6 - 1 + 1 = 9
    // without flag. For n = 7 the sums are the same but x is 4, giving 13.
    const int32_t x = n - 4 < i ? 1 : i + 1;
    const int32_t m = s1 + s2 + n - (flag ? 0 : 1) + x;

    // Positions of the extra inks, -1 if absent. A second ink of the same kind overwrites the
    // first; the row count then falls short of m and the result is empty.
    int32_t e = -1, g = -1, d = -1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t t = types[size_t(k)];
        if (t == 4 || t == 5)
            e = k;
        else if (t == 6)
            g = k;
        else if (t == 7 || t == 8)
            d = k;
    }
    TInkCombinations rows;
    // A row with the given entries, all others -1.
    auto add = [&](std::initializer_list<std::pair<int32_t, int32_t>> entries) {
        std::vector<int32_t> row(size_t(n), -1);
        for (const auto &[value, at] : entries)
            row[size_t(at)] = value;
        rows.push_back(std::move(row));
    };
    add({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    // Without d, positions 0 and 1 share one row with position 3. With d that pair is split in
    // two, each half joining one of them to d. The blocks for e and g split the pairs 1 and 2, and
    // 0 and 2, in the same way.
    if (d >= 0) {
        add({{0, 0}, {1, d}, {2, 3}});
        add({{0, 1}, {1, d}, {2, 3}});
    } else {
        add({{0, 0}, {1, 1}, {2, 3}});
    }
    if (e >= 0) {
        add({{0, 1}, {1, e}, {2, 3}});
        add({{0, 2}, {1, e}, {2, 3}});
    } else {
        add({{0, 1}, {1, 2}, {2, 3}});
    }
    if (g < 0) {
        add({{0, 0}, {1, 2}, {2, 3}});
    } else {
        add({{0, 2}, {1, g}, {2, 3}});
        add({{0, 0}, {1, g}, {2, 3}});
        // Needs both extra inks: g and d carry the numbers and position 0 gets the mark -2, which
        // is distinct from the -1 of an unused position.
        if (d >= 0)
            add({{-2, 0}, {0, g}, {1, d}, {2, 3}});
    }
    // The undivided pair is added as well, this time with the extra ink marked -2. When the
    // neighbouring extra ink exists too, a further row joins the two extras and marks the ink
    // between them.
    if (d >= 0) {
        add({{0, 0}, {1, 1}, {2, 3}, {-2, d}});
        if (e >= 0)
            add({{0, e}, {1, d}, {2, 3}, {-2, 1}});
    }
    if (e >= 0) {
        add({{0, 1}, {1, 2}, {2, 3}, {-2, e}});
        if (g >= 0)
            add({{0, e}, {1, g}, {2, 3}, {-2, 2}});
    }
    if (g >= 0)
        add({{0, 0}, {1, 2}, {2, 3}, {-2, g}});
    // Adds one row numbering all inks in the sequence 0, d, 1, e, 2, g, 3, skipping absent extras.
    // With d = 4, e = 5 and g = 6 the row is {0,2,4,6,1,3,5}.
    if (flag) {
        std::vector<int32_t> row(size_t(n), -1);
        int32_t next = 0;
        row[0] = next++;
        for (const auto &[extra, process] : {std::pair{d, 1}, std::pair{e, 2}, std::pair{g, 3}}) {
            if (extra >= 0)
                row[size_t(extra)] = next++;
            row[size_t(process)] = next++;
        }
        rows.push_back(std::move(row));
    }
    // Guards against type lists the rows above do not cover. Types {0,1,2,3,9} build 4 rows where
    // 6 are expected, so the caller gets an empty table.
    return int32_t(rows.size()) == m ? rows : TInkCombinations();
}

// A set with fewer than four types has no combinations and gives an empty table.
TInkCombinations TIDB_GetInkCombinations(int32_t id, bool flag)
{
    return TIDB_InkCombinationsOfTypes(TIDB_GetInkSetTypes(id), flag);
}

TInkCombinations TIDB_GetInkCombinationsEx(int32_t id, bool flag)
{
    return TIDB_InkCombinationsExOfTypes(TIDB_GetInkSetTypes(id), flag);
}

namespace {
// The row index is checked before the row is read, and the columns against that row's own length,
// as rows need not be equally long.
bool inside(const TInkCombinations &table, int32_t row, std::initializer_list<int32_t> columns)
{
    if (row < 0 || size_t(row) >= table.size())
        return false;
    for (int32_t c : columns)
        if (c < 0 || size_t(c) >= table[size_t(row)].size())
            return false;
    return true;
}
} // namespace

// All indexes are checked before the first write, so -1 means the table is unchanged. Other
// entries keep their values: columns 0, 4, 3 on a row of five -1 entries give {0,-1,-1,2,1}. If a
// column is repeated, the last write stays.
int32_t TIDB_SetCombination3(TInkCombinations &table, int32_t row, int32_t c0, int32_t c1, int32_t c2)
{
    if (!inside(table, row, {c0, c1, c2}))
        return -1;
    auto &r = table[size_t(row)];
    r[size_t(c0)] = 0;
    r[size_t(c1)] = 1;
    r[size_t(c2)] = 2;
    return 0;
}

// As TIDB_SetCombination3, with the fourth column getting the same -2 mark that the extended
// combinations use.
int32_t TIDB_SetCombination4(TInkCombinations &table, int32_t row, int32_t c0, int32_t c1, int32_t c2, int32_t c3)
{
    if (!inside(table, row, {c0, c1, c2, c3}))
        return -1;
    auto &r = table[size_t(row)];
    r[size_t(c0)] = 0;
    r[size_t(c1)] = 1;
    r[size_t(c2)] = 2;
    r[size_t(c3)] = -2;
    return 0;
}

// ---------------------------------------------------------------- texts

char *TIDB_StripSpaces(char *text)
{
    if (!text)
        return nullptr;
    // Compacts in place: out never runs ahead of in, so no unread character is overwritten. The
    // buffer must be writable, and the returned pointer is the one passed in.
    char *out = text;
    for (const char *in = text; *in; ++in)
        if (!std::isspace(static_cast<unsigned char>(*in)))
            *out++ = *in;
    *out = '\0';
    return text;
}

bool TIDB_IsStandardBookId(const char *book) { return TIDB_IsStandardBook(book); }

// Checks the shape alone: 36 characters with hyphens at 8, 13, 18 and 23, and digits, lower-case
// letters or hyphens elsewhere. Upper-case letters make it fail.
bool TIDB_IsGuidName(const char *text)
{
    if (!text || std::strlen(text) != 36)
        return false;
    for (int32_t i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}
