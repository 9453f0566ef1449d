// Per-ink advanced conversion settings of a colour strategy: the fixed method tables, the
// resolution of a stored global method number, the method predicates and the value columns.
#include "tcoltransf.h"

#include "reuse/reuse_error.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tidb_base.h"
#include "tprocfac.h"
#include "tlibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Holds the conversion method chosen for one ink, with the values that belong to it.
// BuildMethodList makes one list of names, the conversion tables of a special book first and the
// fixed methods of the strategy's kind after them, and methodPosition is an index into that list.
// The constructor turns a stored global number into such a position and hands over to Change,
// which rebuilds the list, sets the position and then takes the values and the measured Lab. The
// predicates, GetValues and Describe start from the entry at that position, so list and position
// must change together.
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransfadvoptitem";

const char kUndefined[] = "Undefined";
const char kSwop[] = "Velmora CMYK swop";
const char kDestinationProfile[] = "Destination Profile";
const char kCustomValues[] = "Custom Values";
const char kKeepInOutput[] = "Keep in output";
const char kDoNotProof[] = "Do not Proof";
const char kSmallestDeltaE[] = "Smallest CIELAB Delta E";
const char kRefined[] = "Refined Destination Profile Values";
const char kBestMatch[] = "Best Match";
const char kStabilized[] = "Stabilized Color Build";
const char kOutputProfile[] = "Output Profile";

// The index is the number that GetGlobalMethod returns and the constructor accepts, so entries
// must keep their places. Numbers 0, 1, 5 and 7 carry a name that no kind lists; unless a
// conversion table is named, the constructor finds no position for them and falls back.
const char *const kGlobal[14] = {kUndefined, kUndefined,    kSwop,       kDestinationProfile, kCustomValues,
                                 kUndefined, kKeepInOutput, kUndefined,  kDoNotProof,         kSmallestDeltaE,
                                 kRefined,   kBestMatch,    kStabilized, kOutputProfile};

// The first entry of a kind's list is its default, because BuildMethodList sets the position to
// the first method after the tables: Destination Profile here, Best Match and Output Profile in
// the two lists below.
const std::vector<const char *> kProof = {kDestinationProfile, kKeepInOutput,   kDoNotProof,
                                          kCustomValues,       kSmallestDeltaE, kRefined};
const std::vector<const char *> kSolvane = {kBestMatch, kStabilized, kCustomValues, kKeepInOutput};
const std::vector<const char *> kDigital = {kOutputProfile, kStabilized,   kKeepInOutput,
                                            kDoNotProof,    kCustomValues, kRefined};

} // namespace

const char *const *AdvOptItem::GetGlobalMethodNames() { return kGlobal; }

const std::vector<const char *> &AdvOptItem::KindMethods(int32_t kind)
{
    // Kinds other than 2 and 3, unknown numbers included, get the proof list.
    return kind == 2 ? kSolvane : kind == 3 ? kDigital : kProof;
}

AdvOptItem::AdvOptItem(TLibrary *library, const char *ink_name, const char *book, int32_t method,
                       const char * /*method_name*/, bool special_book, const char *conversion_table,
                       int32_t table_count, const std::vector<std::string> *table_names, bool by_global_number,
                       const double *values_in, int32_t value_count, int32_t kind_in, const char *ink_switch_mask,
                       const double *measured_lab, const std::vector<std::string> *table_data)
    : TCMSObj(library), ink(ink_name ? ink_name : "", book ? book : ""), isSpecialBook(special_book ? 1 : 0),
      kind(kind_in), tableNames(table_names), tableData(table_data),
      tableCount(table_names ? std::max(table_count, 0) : 0)
{
    // BuildMethodList copies tableCount names out of the vector, so the count must not exceed its
    // size.
    if (tableNames && tableCount > int32_t(tableNames->size()))
        tableCount = int32_t(tableNames->size());
    // The list must stand before the lookup below, which searches methodNames from firstKindMethod
    // on. Change builds it once more from the same tables.
    BuildMethodList();
    // Without by_global_number the method already is a list position. A negative one ends at the
    // default, since Change gets no method name to look up.
    int32_t position = method;
    if (by_global_number && method >= 0) {
        position = -1;
        // A special book with a named table is looked up among its tables only; the global number
        // then plays no part.
        if (isSpecialBook && conversion_table && *conversion_table) {
            for (int32_t i = 0; i < tableCount; ++i)
                if ((*tableNames)[size_t(i)] == conversion_table) {
                    position = i;
                    break;
                }
        } else if (method <= 13) {
            // The search starts behind the tables, so a table that bears a method's name is not
            // taken for that method. With two tables and kind 1, number 4 (Custom Values) stands
            // at place 3 of the proof list and gives position 2 + 3 = 5.
            for (size_t i = size_t(firstKindMethod); i < methodNames.size(); ++i)
                if (std::strcmp(methodNames[i], kGlobal[method]) == 0) {
                    position = int32_t(i);
                    break;
                }
        }
        if (position < 0) {
            reuse_errorf(kFile, __LINE__,
                         "Conversion setting for ink %s (inkbook: %s) could not be loaded (not yet supported?) - "
                         "using Default settings",
                         ink.ink.c_str(), ink.book.c_str());
            // Values that came with an unresolved setting are not lost: Custom Values, which all
            // three kinds list, replaces the default and Change stores them under it. Comparing
            // pointers works because the kind lists hold kCustomValues itself, while a table's
            // name has a text of its own.
            position = firstKindMethod;
            if (values_in && value_count > 0)
                for (size_t i = size_t(firstKindMethod); i < methodNames.size(); ++i)
                    if (methodNames[i] == kCustomValues)
                        position = int32_t(i);
        }
    }
    Change(nullptr, nullptr, position, nullptr, special_book, tableCount, table_names, values_in, value_count,
           ink_switch_mask, measured_lab, table_data);
}

// Besides making the list this puts the item back to the default method, with no table and no
// measured Lab. Change therefore chooses the position and takes the Lab after this call, not
// before it.
void AdvOptItem::BuildMethodList()
{
    const int32_t n = isSpecialBook && tableNames ? tableCount : 0;
    methodNames.clear();
    tableNamesShown.clear();
    // methodNames points into these copies, so they must be complete before the first c_str() is
    // taken: if the vector grew later, its strings could move and leave the pointers dangling.
    if (n > 0)
        tableNamesShown.assign(tableNames->begin(), tableNames->begin() + n);
    for (const std::string &table : tableNamesShown)
        methodNames.push_back(table.c_str());
    for (const char *m : KindMethods(kind))
        methodNames.push_back(m);
    methodCount = int32_t(methodNames.size());
    firstKindMethod = n;
    hasMeasuredLab = false;
    methodPosition = n;
    conversionTable.clear();
}

// A position outside the list is ignored, which in Change leaves the default in force.
// conversionTable is set only for a position among the tables and emptied for a fixed method.
void AdvOptItem::ChoosePosition(int32_t p)
{
    if (p < 0 || p >= methodCount)
        return;
    conversionTable = isSpecialBook && p < tableCount ? methodNames[size_t(p)] : "";
    methodPosition = p;
}

// A negative position asks for a lookup by method_name; with neither, the default stays. A null
// ink name, book or mask keeps the present one, but a null measured_lab leaves the item without a
// Lab, because BuildMethodList has dropped the old one.
int32_t AdvOptItem::Change(const char *ink_name, const char *book, int32_t position, const char *method_name,
                           bool special_book, int32_t table_count, const std::vector<std::string> *table_names,
                           const double *values_in, int32_t value_count, const char *ink_switch_mask,
                           const double *measured_lab, const std::vector<std::string> *table_data)
{
    isSpecialBook = special_book ? 1 : 0;
    tableNames = table_names;
    tableData = table_data;
    tableCount = table_names ? std::clamp(table_count, 0, int32_t(table_names->size())) : 0;
    if (ink_name && *ink_name && ink.ink != ink_name)
        ink = InkId(ink_name, book ? book : ink.book);
    else if (book && *book && ink.book != book)
        ink = InkId(ink.ink, book);
    if (ink_switch_mask)
        inkSwitchMask = ink_switch_mask;
    BuildMethodList();
    if (position < 0) {
        if (method_name) {
            int32_t found = -1;
            for (size_t i = 0; i < methodNames.size(); ++i)
                if (std::strcmp(methodNames[i], method_name) == 0) {
                    found = int32_t(i);
                    break;
                }
            if (found < 0)
                reuse_errorf(kFile, __LINE__,
                             "Conversion setting for ink %s (inkbook: %s) could not be loaded (not yet supported?) - "
                             "using Default settings",
                             ink.ink.c_str(), ink.book.c_str());
            else
                ChoosePosition(found);
        }
    } else {
        ChoosePosition(position);
    }
    const int32_t count = std::clamp(value_count, 0, kColTransfMaxValues);
    // HasOwnValues asks about the method just chosen, so this has to follow the choice of
    // position. For other methods the stored vector is left as it was.
    if (HasOwnValues() && values_in)
        values.assign(values_in, values_in + count);
    valueCount = count;
    // A conversion table without a count has one value per ink of the table's process.
    if (valueCount < 1 && UsesConversionTable() && !conversionTable.empty())
        if (TProcFac *procs = library_ ? library_->GetProcFac() : nullptr)
            valueCount = std::clamp(procs->GetNrOfInks(conversionTable.c_str()), 0, kColTransfMaxValues);
    if (measured_lab) {
        std::copy(measured_lab, measured_lab + 3, measuredLab);
        hasMeasuredLab = true;
    }
    return 0;
}

const char *AdvOptItem::GetMethodName() const
{
    return methodPosition >= 0 && methodPosition < methodCount ? methodNames[size_t(methodPosition)] : "";
}

// A conversion table answers 2 whatever its name; to restore it the constructor needs the table's
// name as well. The search skips entries 0 and 1, which name no method.
int32_t AdvOptItem::GetGlobalMethod() const
{
    if (UsesConversionTable())
        return 2;
    const char *m = GetMethodName();
    for (int32_t i = 2; i < 14; ++i)
        if (std::strcmp(m, kGlobal[i]) == 0)
            return i;
    return -1;
}

bool AdvOptItem::Is(const char *n) const { return std::strcmp(GetMethodName(), n) == 0; }
// Tables take the first tableCount places, so the position alone tells a table from a fixed
// method: with two tables, 0 and 1 are tables and 2 is the kind's default.
bool AdvOptItem::UsesConversionTable() const { return isSpecialBook && methodPosition < tableCount; }
bool AdvOptItem::IsOutputProfile() const { return Is(kOutputProfile); }
bool AdvOptItem::IsCustomValues() const { return Is(kCustomValues); }
bool AdvOptItem::IsBestMatchOrStabilized() const { return Is(kBestMatch) || Is(kStabilized); }
bool AdvOptItem::IsStabilizedColorBuild() const { return Is(kStabilized); }
bool AdvOptItem::IsRefinedDestinationProfileValues() const { return Is(kRefined); }
bool AdvOptItem::IsSmallestDeltaE() const { return Is(kSmallestDeltaE); }
bool AdvOptItem::IsKeepInOutput() const { return Is(kKeepInOutput); }
bool AdvOptItem::HasOwnValues() const
{
    return IsOutputProfile() || IsCustomValues() || IsRefinedDestinationProfileValues() || IsBestMatchOrStabilized();
}

// The modes widen step by step, from nothing at 0 to everything at 3. At mode 2 Destination
// Profile, Keep in output and Do not Proof are still left out.
bool AdvOptItem::IsRecalculated(int32_t mode) const
{
    if (mode >= 3)
        return true;
    if (mode <= 0)
        return false;
    const bool mode1 = IsOutputProfile() || IsBestMatchOrStabilized();
    if (mode == 1)
        return mode1;
    return mode1 || UsesConversionTable() || IsCustomValues() || IsRefinedDestinationProfileValues() ||
           IsSmallestDeltaE();
}

// The buffer needs room for valueCount numbers and is zeroed first. A method without own values
// returns 0 with those zeros, while one that should have values but holds none returns -1.
int32_t AdvOptItem::GetValues(double *out) const
{
    if (!out)
        return -1;
    std::fill(out, out + valueCount, 0.0);
    if (UsesConversionTable())
        return TableValues(out);
    if (!HasOwnValues())
        return 0;
    if (values.empty())
        return -1;
    std::copy(values.begin(), values.begin() + std::min<size_t>(values.size(), size_t(valueCount)), out);
    return 0;
}

int32_t AdvOptItem::TableValues(double *out) const
{
    // The ink's device values in the table's process (1 no ink, 0 full ink) as percentages; a
    // table of fewer inks than value channels hands its values to the channels the ink switch
    // mask leaves on, the others get none.
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    std::unique_ptr<TInk> found(idb ? idb->GetInk(ink.book.c_str(), ink.ink.c_str()) : nullptr);
    if (!found || conversionTable.empty())
        return -1;
    // Preset to 1, no ink, so a channel the call leaves unwritten comes out as (1 - 1) * 100 = 0
    // percent. The size also covers valueCount, which bounds the last loop even when the table has
    // fewer inks.
    std::vector<double> work(size_t(std::max(valueCount, kColTransfMaxValues)), 1.0);
    int32_t inks = 0;
    if (TInk_GetValue(found.get(), conversionTable.c_str(), work.data(), &inks, 3, nullptr, 0, 0, 0, 0, nullptr, 0) !=
            0 ||
        inks <= 0 || inks > int32_t(work.size()))
        return -1;
    // With four channels, the mask "-xx-" and two inks at 0.2 and 0.5, the result is 0, 80, 50, 0.
    // Channels beyond the end of the mask count as on.
    if (!inkSwitchMask.empty() && inks < valueCount) {
        int32_t next = 0;
        for (int32_t i = 0; i < valueCount; ++i) {
            if (size_t(i) < inkSwitchMask.size() && inkSwitchMask[size_t(i)] == '-') {
                out[i] = 0;
                continue;
            }
            out[i] = next < inks ? (1.0 - work[size_t(next)]) * 100.0 : 0.0;
            ++next;
        }
        return 0;
    }
    for (int32_t i = 0; i < valueCount; ++i)
        out[i] = (1.0 - work[size_t(i)]) * 100.0;
    return 0;
}

int32_t AdvOptItem::GetMeasuredLab(double out[3]) const
{
    if (!hasMeasuredLab)
        return -1;
    std::copy(measuredLab, measuredLab + 3, out);
    return 0;
}

int32_t AdvOptItem::SetValueCount(int32_t count)
{
    count = std::clamp(count, 0, kColTransfMaxValues);
    // An empty vector stays empty instead of turning into zeros, since GetValues takes empty to
    // mean that no values were given.
    if (!values.empty())
        values.resize(size_t(count), 0.0);
    valueCount = count;
    return 0;
}

int32_t AdvOptItem::RemoveValueColumn(int32_t column)
{
    if (valueCount <= 0)
        return 0;
    // Without stored values only the count goes down, and the column number is not looked at.
    if (values.empty()) {
        --valueCount;
        return 0;
    }
    if (column < 0 || column >= valueCount)
        return -1;
    // The vector may be shorter than the count, and a column past its end has nothing to erase;
    // the resize below then fits it to the new count. Taking column 1 from 10, 20, 30 leaves 10,
    // 30 and a count of 2.
    if (size_t(column) < values.size())
        values.erase(values.begin() + column);
    --valueCount;
    values.resize(size_t(valueCount), 0.0);
    return 0;
}

// Writes one line of fixed columns: ink, book and method at 30 characters each, then 10 for each
// value and each Lab number. Four values and a Lab end at 90 + 40 + 30 = 160.
int32_t AdvOptItem::Describe(char *out, int32_t size) const
{
    if (!out || methodPosition < 0 || methodPosition >= methodCount)
        return -1;
    if (size <= 89)
        return -1;
    // The columns are copied without padding or a zero of their own, so the blanks between them
    // come from here. Longer texts are cut at the column width.
    std::memset(out, ' ', size_t(size));
    const auto column = [&](int32_t at, int32_t width, const char *text) {
        const size_t n = std::min(std::strlen(text), size_t(width));
        std::memcpy(out + at, text, n);
    };
    char full[256] = {};
    TIdb::GetFullInkName(ink.book.c_str(), ink.ink.c_str(), full, int32_t(sizeof full));
    std::string shown = ink.book;
    if (TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr)
        idb->GetBookDisplayName(ink.book.c_str(), &shown);
    column(0, 30, full);
    column(30, 30, shown.c_str());
    column(60, 30, GetMethodName());
    int32_t end = 90;
    char number[32];
    if (!values.empty() && valueCount > 0) {
        if (size < 90 + 10 * valueCount)
            return -1;
        for (int32_t i = 0; i < valueCount; ++i, end += 10) {
            std::snprintf(number, sizeof number, "%5.1f", i < int32_t(values.size()) ? values[size_t(i)] : 0.0);
            column(end, 10, number);
        }
    }
    if (hasMeasuredLab) {
        if (size < end + 30)
            return -1;
        for (int32_t i = 0; i < 3; ++i, end += 10) {
            std::snprintf(number, sizeof number, "%5.1f", measuredLab[i]);
            column(end, 10, number);
        }
    }
    // The terminating zero follows the last column; in a buffer just as long as the columns it
    // takes the last column's final place (a blank of its padding) rather than a byte beyond.
    out[std::min(end, size - 1)] = '\0';
    return 0;
}
