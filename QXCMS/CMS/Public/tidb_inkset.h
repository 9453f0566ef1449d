// Ink keys, ink sets and ink combinations of the colour-management interface.
//
// An ink key names an ink by ink name and book name; keys compare and hash without regard to
// ASCII case. The ink-combination tables split the inks of a known ink set into rows of ink
// roles: 0, 1 and 2 the three chromatic inks of a sub-set, 3 and more further inks, -1 an ink
// the sub-set does not use and -2 an ink that must be absent.
#pragma once

#include "idb_inkset.h"
#include "tcms_base.h"

#include <cstdint>
#include <string>
#include <vector>

class TInk;

class TInkKey {
public:
    TInkKey();
    TInkKey(const TInkKey &other) = default;
    // Null texts leave the name empty.
    TInkKey(const char *book, const char *ink);
    TInkKey(const std::string &book, const std::string &ink);
    TInkKey &operator=(const TInkKey &other) = default;

    // A null C text leaves that name unchanged. The new hash.
    uint64_t Set(const char *book, const char *ink);
    uint64_t Set(const std::string &book, const std::string &ink);

    const std::string &GetInkName() const { return ink_; }
    const std::string &GetBookName() const { return book_; }
    // The hash of the ink name, "\" and the book name, lower-cased (32 bits).
    uint64_t GetHash() const { return hash_; }

    bool operator==(const TInkKey &other) const;
    bool operator!=(const TInkKey &other) const { return !(*this == other); }
    // Ink name followed by book name, without case; keys whose joined names agree (the split
    // between ink and book differs) are ordered by their ink names.
    bool operator<(const TInkKey &other) const;

private:
    void Rehash();
    std::string ink_, book_;
    uint64_t hash_ = 0;
};

struct TInkKeyHash {
    size_t operator()(const TInkKey &key) const { return size_t(key.GetHash()); }
};

using TInkCombinations = std::vector<std::vector<int32_t>>;

// ---- ink sets
// 4 for 5, 7 for 8, the type itself otherwise.
int32_t TIDB_FoldInkType(int32_t type);
// The table of the 25 known ink sets (ids 0 to 24): 0 "CMYK", 1 "CMY", then the process inks
// with extra colours (ink types 0 cyan, 1 magenta, 2 yellow, 3 black, 4 red, 5 orange,
// 6 green, 7 blue, 8 violet), 23 and 24 any one or two inks.
int32_t TIDB_GetNrOfKnownInkSets();
// The name of the set with that index; null outside 0 to 24.
const char *TIDB_GetInkSetName(int32_t index);
// Id of a set name (any letter case), -1 when unknown; and the name of an id (null unknown).
int32_t TIDB_GetInkSetTypeId(const char *name);
const char *TIDB_GetInkSetTypeOfId(int32_t id);
// The names of one family of sets: families 0, 1, 2 and 5 give one name, or their variant
// lists (8, 4, 3 and 9 names) with the flag; family 3 two names, or the 21 multi-colour sets
// with the flag; family 4 seven names; any other family all 25. The table stays owned by the
// library. 0.
int32_t TIDB_GetInkSetNames(int32_t family, bool variants, int32_t *count, const char *const **names);
// Number of inks; -1 for an unknown id.
int32_t TIDB_GetInkSetSize(int32_t id);
// The ink-type sequence, one type per ink position; empty for an unknown id and for 23 and 24.
std::vector<int32_t> TIDB_GetInkSetTypes(int32_t id);
// One letter per ink from "cmykrogbv" by type; empty as for the types.
std::string TIDB_GetInkSetLetters(int32_t id);
// "cyan" ... "violet" for the types 0 to 8; null otherwise.
const char *TIDB_GetInkTypeName(int32_t type);
// The (book "process", ink) keys of the set in its order; empty as for the types.
std::vector<TInkKey> TIDB_GetInkSetInks(int32_t id);
// The id of the known set with exactly that type sequence; -1 when none.
int32_t TIDB_InkSetOfTypes(const std::vector<int32_t> &types);
// The ink type of a solid's CIELAB (D50) colour by its hue, black for a dark neutral; -1 for
// no colour.
int32_t TIDB_InkTypeOfLab(const double *lab);
// The known set of an ink-type sequence: the set with exactly these types, else the first set
// of the same inks in another order; -1 when none.
int32_t TIDB_ClassifyInkTypes(const std::vector<int32_t> &types);
// The ink-set id of inks: up to four inks by their count (the ink database's rule), more by
// the inks' types; -1 without library or when an ink is unknown.
int32_t TIDB_GetInkSetId(int32_t count, const char *const *books, const char *const *inks);
// The table's entry for a set (id, name, size, family, types, inks, variants, related sets,
// ink order; idb_inkset.h), owned by the library; null for an unknown id.
using TIDBInkSetRecord = IdbInkSetRecord;
const TIDBInkSetRecord *TIDB_GetInkSetRecord(int32_t id);
// The entry's text: its inks spelled out ("cyan, magenta, yellow, black, orange"), "any one
// ink" or "any two inks"; null for an unknown id.
const char *TIDB_GetInkSetText(int32_t id);
// The entry's two lists: the sets of its family (the set included) and the sets one step away
// (one ink more or fewer, the same inks in another order, another member of an extra-colour
// group). Empty for an unknown id.
std::vector<int32_t> TIDB_GetInkSetList(int32_t id);
std::vector<int32_t> TIDB_GetInkSetList2(int32_t id);
// The table's two matchings of count ink types: the set with exactly that sequence; and that
// set, else the first set of the same inks in another order. -1 when none, for no types, or
// for more types than any set can hold.
int32_t TIDB_GetInkSetMatches(int32_t count, const int32_t *types);
int32_t TIDB_GetInkSetMatches2(int32_t count, const int32_t *types);
// The ink order of an entry: its ink positions in ink-type order. Empty without an entry or
// for 23 and 24; the handle is only let go.
std::vector<int32_t> TIDB_GetInkSetOrder(TCMSLibraryHandle h, const TIDBInkSetRecord *record);
// The ink types (0 cyan ... 8 violet) of inks named "book/ink", one per name, classified by
// the ink database with the hue flag on (TIdb::ClassifyInks). Empty without library, for no
// names, or when a name is not of that form or its ink is unknown or cannot be read.
std::vector<int32_t> TIDB_ClassifyBooks(TCMSLibraryHandle h, const std::vector<std::string> &names);
// The same for ink objects at hand (inks made from a chart's solids have no place in a book).
std::vector<int32_t> TIDB_ClassifyBooks(TCMSLibraryHandle h, const std::vector<TInk *> &inks);
// The same ordering of CIELAB colours given directly (idb_sort_inks_by_hue); the handle is
// only let go.
int32_t TIDB_SortInksByHue(TCMSLibraryHandle h, int32_t count, const double (*lab)[3], int32_t *order, double *hues);

// ---- ink combinations
// The tables of an ink-type sequence (0 to 3 process inks, 4 and 5, 6, 7 and 8 extra colours);
// empty for fewer than four types or a sequence the rows cannot be made for.
TInkCombinations TIDB_InkCombinationsOfTypes(const std::vector<int32_t> &types, bool flag);
TInkCombinations TIDB_InkCombinationsExOfTypes(const std::vector<int32_t> &types, bool flag);
// The tables of a known ink set; empty for an unknown id.
TInkCombinations TIDB_GetInkCombinations(int32_t id, bool flag);
TInkCombinations TIDB_GetInkCombinationsEx(int32_t id, bool flag);
// Writes 0, 1, 2 (and -2 for the fourth) into the columns of a row; 0, or -1 when the row or a
// column lies outside the table.
int32_t TIDB_SetCombination3(TInkCombinations &table, int32_t row, int32_t c0, int32_t c1, int32_t c2);
int32_t TIDB_SetCombination4(TInkCombinations &table, int32_t row, int32_t c0, int32_t c1, int32_t c2, int32_t c3);

// ---- texts
// Removes every white-space character in place; the text (null for null).
char *TIDB_StripSpaces(char *text);
// One of the nine standard book ids (any letter case).
bool TIDB_IsStandardBook(const char *book);
bool TIDB_IsStandardBookId(const char *book);
// 36 characters, "-" at 8, 13, 18 and 23, only "-", digits and "a" to "z".
bool TIDB_IsGuidName(const char *text);
