// The advanced item list of a strategy, the custom-values columns of extra output inks, and
// the output inks with the overruling substrate.
#include "tcoltransf.h"
#include "tcoltransf_text.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"

#include "reuse/reuse_error.h"

#include <platform/os/os.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <memory>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";

// Position of a method in an item's list (the special book's tables first), -1 when the
// strategy kind does not offer it.
int32_t kind_method_position(int32_t kind, int32_t tables, const char *method)
{
    // InkValuesInPercent answers null when it finds no values, and its result is handed straight
    // in here, so null has to come out as "not offered" instead of reaching strcmp.
    if (!method)
        return -1;
    // The answer counts from the start of the item's whole list. With two special book tables, the
    // third method of the kind is at 2 + 2 = 4, because positions 0 and 1 belong to the tables.
    const auto &methods = AdvOptItem::KindMethods(kind);
    for (size_t i = 0; i < methods.size(); ++i)
        if (std::strcmp(methods[i], method) == 0)
            return tables + int32_t(i);
    return -1;
}

} // namespace

// Value columns are laid out as the destination inks first, then one column for each extra output
// ink that has custom values. With 4 destination inks and 2 such extras the count is 6, and the
// extra with customValuesIndex 1 uses column 5. Without a destination the call first tries to load
// the processes, so it can change the strategy's state; if that gives none, only the extra columns
// are counted.
int32_t ColTransf::ValueChannelCount()
{
    if (!dstProc)
        LoadProcs();
    return (dstProc ? dstInkCount : 0) + GetNumberOfExtraOutputInksWithValues();
}

// Both names are compared without regard to case, and the first match wins. The ink comes before
// the book here, while AdvItemGetValues takes the book first; as both are plain strings, a swapped
// call compiles and simply finds nothing.
int32_t ColTransf::AdvItemFind(const char *ink, const char *book) const
{
    if (!ink || !book)
        return -1;
    for (size_t i = 0; i < advItems.size(); ++i)
        if (nocase_equal(advItems[i]->GetInkName(), ink) && nocase_equal(advItems[i]->GetBookName(), book))
            return int32_t(i);
    return -1;
}

// An index outside the list answers 0, the same number AdvItemAdd takes as "no method asked for".
int32_t ColTransf::AdvItemGetMethod(int32_t index) const
{
    if (index < 0 || index >= int32_t(advItems.size()))
        return 0;
    return advItems[size_t(index)]->GetGlobalMethod();
}

// Turns a global method number, 0 to 13, into the position in this item's own list. The numbers
// index the global name table directly, so the range test has to stand before the lookup. The
// match goes by name because the position shifts with the number of conversion tables in front; -1
// means the item does not offer the method.
int32_t ColTransf::AdvItemFindMethod(int32_t index, int32_t global) const
{
    if (index < 0 || index >= int32_t(advItems.size()) || global < 0 || global > 13)
        return -1;
    const auto &names = advItems[size_t(index)]->GetMethodNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (std::strcmp(names[i], AdvOptItem::GetGlobalMethodNames()[global]) == 0)
            return int32_t(i);
    return -1;
}

// The buffer needs room for ValueChannelCount() doubles. It is zeroed before the index is checked,
// so a caller that passes a bad index gets -1 together with defined values.
int32_t ColTransf::AdvItemValues(int32_t index, double *out)
{
    const int32_t n = ValueChannelCount();
    if (!out)
        return -1;
    std::fill(out, out + n, 0.0);
    if (index < 0 || index >= int32_t(advItems.size()))
        return -1;
    return advItems[size_t(index)]->GetValues(out);
}

// An ink that is not listed is reported, yet the call goes on with index -1. AdvItemValues then
// zeroes the buffer and answers -1, so the caller's array is defined in this case too.
int32_t ColTransf::AdvItemGetValues(const char *book, const char *ink, double *out)
{
    const int32_t index = AdvItemFind(ink, book);
    if (index < 0)
        reuse_errorf(kFile, __LINE__, "%s :ink %s %s  is not in the list of advanced items.",
                     "ColTransf::AdvItemGetValues", book ? book : "", ink ? ink : "");
    return AdvItemValues(index, out);
}

// The three numbers are cleared before anything else, so out must not be null, and a bad index
// leaves 0, 0, 0 with the result -1.
int32_t ColTransf::AdvItemGetMeasuredLab(int32_t index, double out[3]) const
{
    out[0] = out[1] = out[2] = 0;
    if (index < 0 || index >= int32_t(advItems.size()))
        return -1;
    return advItems[size_t(index)]->GetMeasuredLab(out);
}

// The method is settled in three steps, each tried only when the one before gave none: the global
// method asked for, the active table of a special book, then the strategy's own calculation. A
// negative position appends, and a position equal to the list's size also inserts at the end. The
// item is built completely before the list is touched, so a refusal leaves the list as it was.
int32_t ColTransf::AdvItemAdd(int32_t position, const char *ink, const char *book, int32_t global, int32_t count,
                              const double *values, const double *lab)
{
    if (position > int32_t(advItems.size()) || !ink || !book)
        return -1;
    // Device values run from no ink (1) through full ink (0); below 0 they ask for more than full
    // ink (a double strike). Above 1 would be stored as a negative percentage.
    for (int32_t k = 0; values && k < count; ++k)
        if (!(values[k] <= 1.0)) {
            message = "ColTransf::AdvItemAdd - Invalid ink values";
            messageIsWarning = 0;
            return -1;
        }
    // The database's spelling replaces the caller's before the search for duplicates, so the list
    // holds the stored name. Without a database, or for an ink it does not know, the given name
    // stays.
    std::string canonical = ink;
    if (TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr)
        if (const char *stored = idb->GetInkName(book, ink))
            canonical = stored;
    const int32_t channels = ValueChannelCount();
    // At least one element is kept, so the array has storage even when there are no value columns.
    std::vector<double> array(size_t(std::max(channels, 1)), 0.0);
    message.clear();
    messageIsWarning = 0;
    if (AdvItemFind(canonical.c_str(), book) >= 0) {
        message = "Ink already in list";
        return -1;
    }
    // The special book arrays are indexed with this number further down even when the book is not
    // special, so it starts at 0, a valid entry.
    int32_t book_index = 0;
    const bool special = IsSpecialInkBook(book, &book_index);
    const std::string mask = GetInkSwitchMask();
    int32_t method = -1;
    bool with_values = false;
    // A global number of 0 or outside 1 to 13 means the caller leaves the choice open. A method
    // the strategy kind does not offer leaves method at -1, the given values are then not used,
    // and the fallbacks below decide.
    if (global != 0 && global >= 0 && global <= 13) {
        const auto &kinds = AdvOptItem::KindMethods(GetKind());
        const int32_t first = special ? specialBookTableCount[book_index] : 0;
        for (size_t i = 0; i < kinds.size(); ++i)
            if (std::strcmp(kinds[i], AdvOptItem::GetGlobalMethodNames()[global]) == 0)
                method = first + int32_t(i);
        if (method >= 0 && values && count > 0) {
            // Device values become ink percentages: 1 gives 0, 0.25 gives 75, and -0.5 gives 150,
            // a double strike. Values beyond the strategy's columns are dropped, and columns the
            // caller did not fill stay at 0.
            for (int32_t k = 0; k < std::min(count, channels); ++k)
                array[size_t(k)] = 100.0 * (1.0 - values[k]);
            with_values = true;
        }
    }
    std::string table;
    // The active table index is checked against the table count, since it reads the book's table
    // names next. With a negative or too large index the strategy's own values are tried instead.
    if (method < 0 && special && specialBookTableIndex[book_index] >= 0 &&
        specialBookTableIndex[book_index] < specialBookTableCount[book_index]) {
        method = specialBookTableIndex[book_index];
        table = specialBookTables[book_index][size_t(method)];
    } else if (method < 0 && GetKind() != 1) {
        // The strategy's own values of the ink and the method that found them (zeros for an
        // ink the ink database does not know).
        with_values = true;
        // The found method's name is turned into a position behind the special book's tables. When
        // nothing is found the array keeps its zeros and method stays -1, but the values are still
        // handed to the item.
        if (const char *found = InkValuesInPercent(book, canonical.c_str(), -1, &array)) {
            const int32_t first = special ? specialBookTableCount[book_index] : 0;
            method = kind_method_position(GetKind(), first, found);
        }
    }
    auto item = std::make_unique<AdvOptItem>(library_, canonical.c_str(), book, method, nullptr, special, table.c_str(),
                                             specialBookTableCount[book_index], &specialBookTables[book_index], false,
                                             with_values ? array.data() : nullptr, channels, GetKind(), mask.c_str(),
                                             lab, &specialBookTableData[book_index]);
    // The constructor reports trouble through its error text, so this must be read before the item
    // joins the list.
    if (*item->GetErrorText()) {
        message = item->GetErrorText();
        return -1;
    }
    // Read before the move below, after which item no longer points to anything.
    const bool keep = item->IsKeepInOutput();
    if (position < 0)
        advItems.push_back(std::move(item));
    else
        advItems.insert(advItems.begin() + position, std::move(item));
    // An item whose method keeps the ink in the output needs the ink among the extra output inks
    // too. AdvItemChange and AdvItemRemove keep the two lists in step in the same way.
    if (keep)
        AddExtraOutputInk(book, canonical.c_str(), -1);
    return 0;
}

// A null or empty ink or book leaves the item's own. The values are percentages here and are
// copied as they are, unlike AdvItemAdd, which takes device values from 1 down to 0: 75 here means
// the same amount of ink as 0.25 there.
int32_t ColTransf::AdvItemChange(int32_t index, const char *ink, const char *book, int32_t position, int32_t count,
                                 const double *values, const double *lab)
{
    if (index < 0 || index >= int32_t(advItems.size())) {
        message = "ColTransf::AdvItemChange - Invalid item index";
        messageIsWarning = 0;
        return -1;
    }
    AdvOptItem &item = *advItems[size_t(index)];
    const int32_t channels = ValueChannelCount();
    // Finding the item itself is no conflict, so a new spelling that differs only in upper and
    // lower case is accepted.
    if (ink && *ink && book && *book) {
        const int32_t other = AdvItemFind(ink, book);
        if (other >= 0 && other != index) {
            message = "Ink already in list";
            messageIsWarning = 0;
            return -1;
        }
    }
    int32_t book_index = 0;
    const bool special =
        book && *book ? IsSpecialInkBook(book, &book_index) : IsSpecialInkBook(item.GetBookName(), &book_index);
    // With no position given, the active table of a special book is taken. Position is then no
    // longer negative, so the calculation for kinds 2 and 3 below does not run for it.
    if (position < 0 && special && specialBookTableIndex[book_index] >= 0 &&
        specialBookTableIndex[book_index] < specialBookTableCount[book_index])
        position = specialBookTableIndex[book_index];
    // The item may hold more columns than the strategy has now, and GetValues fills this array, so
    // it takes the larger of both counts and at least one element.
    std::vector<double> array(size_t(std::max({channels, item.GetValueCount(), 1})), 0.0);
    const bool given = values && count > 0;
    // Whether the item has values to keep goes by its method: those with values of their own
    // and a conversion table's. Values left stored under a method without them do not count.
    const bool had_values = item.UsesConversionTable() || item.HasOwnValues() || item.IsSmallestDeltaE();
    // Once this is set the array is final: the copying of given or stored values further down is
    // skipped. That is why values given together with a negative position yield to the calculated
    // ones in kinds 2 and 3.
    bool calculated = false;
    const char *method_name = nullptr;
    const int32_t kind = GetKind();
    if (kind == 2 || kind == 3) {
        // Methods that find their values from the ink calculate them when none are given.
        const char *ink_name = ink && *ink ? ink : item.GetInkName();
        const char *ink_book = book && *book ? book : item.GetBookName();
        // Calculates the percentages for the names the item will have after the change, not for
        // those it has now. When no method is found the array keeps its zeros and the result is
        // null, but calculated is set all the same.
        auto calculate = [&](int32_t stabilise) {
            std::vector<double> percent;
            const char *found = InkValuesInPercent(ink_book, ink_name, stabilise, &percent);
            if (found)
                std::copy(percent.begin(), percent.begin() + std::min<size_t>(percent.size(), array.size()),
                          array.begin());
            calculated = true;
            return found;
        };
        // Positions below first are conversion tables and leave chosen null. With 2 tables,
        // position 3 gives methods[1].
        const int32_t first = special ? specialBookTableCount[book_index] : 0;
        const auto &methods = AdvOptItem::KindMethods(kind);
        const char *chosen = position >= first && position < first + int32_t(methods.size())
                                 ? methods[size_t(position - first)]
                                 : nullptr;
        if (position < 0) {
            const char *found = calculate(useStabilizeColorBuilds);
            // Only the question whether the kind offers the method matters here, so the table
            // count is passed as 0. A method that is not offered is handed on as null.
            method_name = kind_method_position(kind, 0, found) >= 0 ? found : nullptr;
        } else if (chosen &&
                   (std::strcmp(chosen, "Best Match") == 0 || std::strcmp(chosen, "Stabilized Color Build") == 0 ||
                    std::strcmp(chosen, "Output Profile") == 0)) {
            // These three are passed to the item by name with position -1. Values the caller gave
            // are kept; without them they are calculated, with stabilising switched on just for
            // "Stabilized Color Build".
            method_name = chosen;
            position = -1;
            if (!given)
                calculate(std::strcmp(chosen, "Stabilized Color Build") == 0 ? 1 : 0);
        } else if (chosen && std::strcmp(chosen, "Custom Values") == 0 && !given) {
            // Kept values are read from the item; one that can give none (a smallest-difference
            // item holds no values) takes the strategy's values of its ink instead.
            std::vector<double> kept(array.size(), 0.0);
            if (had_values && (item.UsesConversionTable() || item.HasValues()) && item.GetValues(kept.data()) == 0 &&
                !item.IsSmallestDeltaE())
                array = kept;
            else
                calculate(-1);
            calculated = true;
        }
    }
    // Given values are cut to the strategy's columns and the rest of the array stays 0. Without
    // given or calculated values the item's stored ones are carried over, so a change of method
    // alone does not lose them.
    if (given && !calculated)
        std::copy(values, values + std::min(count, channels), array.begin());
    else if (!given && !calculated && item.HasValues())
        item.GetValues(array.data());
    // The old state and names are copied before Change, which may rename the item; removing the
    // ink from the extra output inks needs the name under which it was entered.
    const bool was_keep = item.IsKeepInOutput();
    const std::string old_ink = item.GetInkName(), old_book = item.GetBookName();
    const std::string mask = GetInkSwitchMask();
    item.Change(ink, book, position, method_name, special, specialBookTableCount[book_index],
                &specialBookTables[book_index], array.data(), channels, mask.c_str(), lab,
                &specialBookTableData[book_index]);
    if (*item.GetErrorText()) {
        message = item.GetErrorText();
        messageIsWarning = 0;
        return -1;
    }
    // Acts only where the change switches "keep in output" on or off. Removal uses the old names
    // and adding uses the item's new ones.
    if (was_keep && !item.IsKeepInOutput())
        RemoveExtraOutputInk(old_book.c_str(), old_ink.c_str());
    else if (!was_keep && item.IsKeepInOutput())
        AddExtraOutputInk(item.GetBookName(), item.GetInkName(), -1);
    return 0;
}

// The target is the item's position after the move, because the item is erased before it is
// inserted again. Moving 0 to 2 in A B C D gives B C D, then B C A D. A target of n - 1 is the end
// of the shortened list and so still a valid place to insert.
int32_t ColTransf::AdvItemMove(int32_t from, int32_t to)
{
    const int32_t n = int32_t(advItems.size());
    if (from < 0 || from >= n || to < 0 || to >= n) {
        message = "Invalid index";
        messageIsWarning = 0;
        return -1;
    }
    if (from == to)
        return 0;
    auto item = std::move(advItems[size_t(from)]);
    advItems.erase(advItems.begin() + from);
    advItems.insert(advItems.begin() + to, std::move(item));
    return 0;
}

// An index outside the list counts as already removed and answers 0. The extra output ink goes
// first, since its names are read from the item that is erased afterwards.
int32_t ColTransf::AdvItemRemove(int32_t index)
{
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)])
        return 0;
    if (advItems[size_t(index)]->IsKeepInOutput())
        RemoveExtraOutputInk(advItems[size_t(index)]->GetBookName(), advItems[size_t(index)]->GetInkName());
    advItems.erase(advItems.begin() + index);
    return 0;
}

// The ink's custom values must be disabled while it is still in the list:
// DisableExtraOutputInkValues finds the ink by its index, takes its column out of the items and
// closes the gap in the numbering. Erasing first would leave an orphaned column.
int32_t ColTransf::RemoveExtraOutputInk(const char *book, const char *ink)
{
    const InkId id(ink ? ink : "", book ? book : "");
    for (size_t i = 0; i < extraOutputInks.size(); ++i)
        if (extraOutputInks[i]->ink.Same(id)) {
            DisableExtraOutputInkValues(int32_t(i));
            extraOutputInks.erase(extraOutputInks.begin() + long(i));
            return 0;
        }
    // An ink that is not among the extra output inks is removed already.
    return 0;
}

// A customValuesIndex of -1 marks an extra ink without a column of its own; 0 and above is its
// column counted from the end of the destination inks.
int32_t ColTransf::GetNumberOfExtraOutputInksWithValues() const
{
    int32_t n = 0;
    for (const auto &e : extraOutputInks)
        if (e->customValuesIndex >= 0)
            ++n;
    return n;
}

// Fills out so that out[column] is the ink's index among the extra output inks. Three extras with
// customValuesIndex -1, 1 and 0 give out = {2, 1} and the result 2. Passing null only counts;
// otherwise out needs room for GetNumberOfExtraOutputInksWithValues() entries.
int32_t ColTransf::GetExtraOutputInkValueColumns(int32_t *out) const
{
    int32_t n = 0;
    const int32_t columns = GetNumberOfExtraOutputInksWithValues();
    for (size_t i = 0; i < extraOutputInks.size(); ++i) {
        const int32_t c = extraOutputInks[i]->customValuesIndex;
        if (c >= 0) {
            // The test against columns keeps the write inside the size the caller was told to
            // provide.
            if (out && c < columns)
                out[c] = int32_t(i);
            ++n;
        }
    }
    return n;
}

// Answers the ink's column among all value columns, and for an ink that has one already nothing is
// added. With 4 destination inks and a highest index of 0 in use, the new ink gets index 1 and the
// answer is 5.
int32_t ColTransf::EnableExtraOutputInkValues(int32_t index)
{
    if (index < 0 || index >= int32_t(extraOutputInks.size()))
        return -1;
    ExtraOutputInkInfo &e = *extraOutputInks[size_t(index)];
    if (e.customValuesIndex < 0) {
        int32_t highest = -1;
        for (const auto &o : extraOutputInks)
            highest = std::max(highest, o->customValuesIndex);
        // With no column in use highest is -1, so numbering starts at 0. The new column is the
        // last one, which is why the items can simply append theirs and keep the existing columns
        // in place.
        e.customValuesIndex = highest + 1;
        for (const auto &item : advItems)
            item->AddValueColumn();
    }
    if (!dstProc)
        LoadProcs();
    return e.customValuesIndex + (dstProc ? dstInkCount : 0);
}

// Takes the column out of the items and renumbers those behind it. With 4 destination inks and
// columns 0, 1, 2 in use, disabling 1 removes item column 5 and turns index 2 into 1. An ink
// without a column answers 0 and changes nothing.
int32_t ColTransf::DisableExtraOutputInkValues(int32_t index)
{
    if (index < 0 || index >= int32_t(extraOutputInks.size()))
        return -1;
    const int32_t c = extraOutputInks[size_t(index)]->customValuesIndex;
    if (c < 0)
        return 0;
    extraOutputInks[size_t(index)]->customValuesIndex = -1;
    if (!dstProc)
        LoadProcs();
    // The items count columns from the first destination ink, so the destination's count has to be
    // added to the index; the processes are loaded just before for that reason.
    const int32_t d = dstProc ? dstInkCount : 0;
    for (const auto &item : advItems)
        item->RemoveValueColumn(d + c);
    // Closing the gap keeps the indices running from 0 without holes. ValueChannelCount and the
    // column map depend on that, as they take the number of columns as the upper limit of the
    // index.
    for (const auto &e : extraOutputInks)
        if (e->customValuesIndex > c)
            --e->customValuesIndex;
    return 0;
}

int32_t ColTransf::GetNumberOfOutputInks()
{
    // A destination that cannot be loaded leaves the count of its inks as it was known; the
    // query leaves the strategy's message alone (a failed load would make it unusable).
    if (!dstProc) {
        const std::string before = message;
        const uint8_t before_warning = messageIsWarning;
        LoadDstProc();
        message = before;
        messageIsWarning = before_warning;
    }
    int32_t n = dstInkCount;
    // Once the conversion is initialised, the extra inks actually in use are counted; before that,
    // the whole list. Four destination inks, two extras and one double strike make 7, which is
    // also stored in outputCount.
    if (!extraOutputInks.empty())
        n += convertInitialised ? usedExtraOutputInkCount : int32_t(extraOutputInks.size());
    n += doubleStrikeCount;
    outputCount = n;
    return n;
}

// Fills two parallel lists in the order destination inks, extra output inks, double strikes. Entry
// k of books belongs to entry k of inks, so the two must be extended together. On -1 the lists may
// already hold some of the names.
int32_t ColTransf::GetNamesOfOutputInk(std::vector<std::string> *books, std::vector<std::string> *inks)
{
    if (!books || !inks)
        return -1;
    // The destination inks under the names the ink database stores.
    if (GetNamesOfDstProcInks(books, inks) < 0)
        return -1;
    if (convertInitialised && !extraOutputInks.empty()) {
        for (const auto &u : usedExtraOutputInks) {
            if (!u || !u->GetName() || !u->GetGroupName()) {
                reuse_errorf(kFile, __LINE__, "%s : Unable to load extra output ink in strategy %s",
                             "ColTransf::GetNamesOfOutputInk", name.c_str());
                return -1;
            }
            books->push_back(u->GetGroupName());
            inks->push_back(u->GetName());
        }
    } else {
        // The names the ink database stores; an ink it lacks is reported and keeps its own.
        for (size_t k = 0; k < extraOutputInks.size(); ++k) {
            const auto &e = extraOutputInks[k];
            if (!e->GetInk())
                reuse_errorf(kFile, __LINE__, "%s : Unable to load extra output ink %d %s %s in strategy %s",
                             "ColTransf::GetNamesOfOutputInk", int(k), e->GetBookName(false), e->GetInkName(false),
                             name.c_str());
            books->push_back(e->GetBookName(true));
            inks->push_back(e->GetInkName(true));
        }
    }
    // The double strikes print the destination ink once more.
    if (doubleStrikeCount != 0)
        for (int32_t k = 0; k < dstInkCount && size_t(k) < doubleStrikeInks.size(); ++k) {
            // The double strike list runs parallel to the destination inks, and an empty entry
            // stands for an ink that is not struck twice.
            const TInk *d = doubleStrikeInks[size_t(k)].get();
            if (!d)
                continue;
            books->push_back(d->GetGroupName() ? d->GetGroupName() : "");
            inks->push_back(d->GetName() ? d->GetName() : "");
        }
    return 0;
}

int32_t ColTransf::GetExtraOutputInk(int32_t index, std::string *book, std::string *ink)
{
    if (index < 0 || index >= int32_t(extraOutputInks.size()) || !book || !ink)
        return -1;
    *book = extraOutputInks[size_t(index)]->GetBookName(true);
    *ink = extraOutputInks[size_t(index)]->GetInkName(true);
    return 0;
}

// Either pointer may be null when the caller wants just one name. Both strings come back empty
// when no overruling substrate is set.
void ColTransf::GetOverruleSubstrateColor(std::string *book, std::string *ink)
{
    if (book)
        *book = overruleSubstrateInk ? overruleSubstrateInk->GetBookName(true) : "";
    if (ink)
        *ink = overruleSubstrateInk ? overruleSubstrateInk->GetInkName(true) : "";
}

// An empty or null book or ink clears the overruling substrate. A new one is made and looked up
// before the current one is touched, so an unknown ink gives -1 and leaves everything in place.
// The same substrate again, or clearing when none is set, returns early and spares the resets.
int32_t ColTransf::SetOverruleSubstrateColor(const char *book, const char *ink)
{
    std::unique_ptr<ColTransfInkInfo> made;
    if (book && *book && ink && *ink) {
        made = std::make_unique<ColTransfInkInfo>(library_, book, ink);
        if (!made->GetInk()) {
            reuse_errorf(kFile, __LINE__, "%s :Unable to load the substrate color %s %s",
                         "ColTransf::SetOverruleSubstrateColor", book, ink);
            return -1;
        }
        if (overruleSubstrateInk && overruleSubstrateInk->Equals(*made))
            return 0;
    } else if (!overruleSubstrateInk) {
        return 0;
    }
    // The background and correction group made for the old substrate go with it.
    ReleaseSubstrate();
    // When the substrate is being cleared, made is null and this empties the member. The ink
    // simulator and the CMYK link are dropped afterwards in both cases, so neither goes on from
    // the old substrate.
    overruleSubstrateInk = std::move(made);
    ResetInkSimulator();
    ReleaseCMYKProcLink();
    return 0;
}

// ---------------------------------------------------------------- recalculation

const char *ColTransf::InkValuesInPercent(const char *book, const char *ink_name, int32_t stabilise,
                                          std::vector<double> *percent)
{
    // Without a database, ink or method the answer is null and percent is left untouched, so
    // callers must test the result before they read the values.
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    std::unique_ptr<TInk> ink(idb && book && ink_name ? idb->GetInk(book, ink_name) : nullptr);
    if (!ink)
        return nullptr;
    // This call comes first because it may load the destination, which the next line reads.
    const int32_t channels = ValueChannelCount();
    const int32_t filled = (dstProc ? dstProc->GetNrOfInks() : 0) + GetNumberOfExtraOutputInksWithValues();
    // The calculation may fill more values than the strategy's columns, so the larger count
    // decides the size. The start value 1.0 means no ink, so a column that is not filled ends up
    // as 0 percent.
    std::vector<double> device(size_t(std::max({channels, filled, 1})), 1.0);
    const char *method = CalculateInkValues(ink.get(), device.data(), nullptr, stabilise);
    if (!method)
        return nullptr;
    percent->assign(size_t(std::max(channels, 1)), 0.0);
    for (int32_t k = 0; k < channels; ++k)
        (*percent)[size_t(k)] = (1.0 - device[size_t(k)]) * 100.0;
    return method;
}

// Writes percentages for ValueChannelCount() columns, and leaves the buffer alone when it answers
// null. Unlike InkValuesInPercent it serves kinds other than 2 and 3 as well, going by the output
// profile there.
const char *ColTransf::GetStrategyInkValues(int32_t index, double *values)
{
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)] || !values)
        return nullptr;
    const AdvOptItem &item = *advItems[size_t(index)];
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    std::unique_ptr<TInk> ink(idb ? idb->GetInk(item.GetBookName(), item.GetInkName()) : nullptr);
    if (!ink)
        return nullptr;
    const int32_t channels = ValueChannelCount();
    // The calculation fills one value per destination ink and extra column.
    const int32_t filled = (dstProc ? dstProc->GetNrOfInks() : 0) + GetNumberOfExtraOutputInksWithValues();
    std::vector<double> device(size_t(std::max({channels, filled, 1})), 1.0);
    const int32_t kind = GetKind();
    const char *method = kind == 2 || kind == 3 ? CalculateInkValues(ink.get(), device.data(), nullptr, 0)
                                                : CalculateInkValuesByOutputProfile(ink.get(), device.data(), nullptr);
    if (!method)
        return nullptr;
    // A device value of 0.4 becomes 60 percent.
    for (int32_t k = 0; k < channels; ++k)
        values[k] = (1.0 - device[size_t(k)]) * 100.0;
    return method;
}

// Works in two stages: first it decides whether the item is due for a new method and values, then
// it calls Change in either case, so that the item also takes over the current tables, columns and
// ink switch mask when it is not due. The added and removed columns come with levels of their own,
// which the item is asked about separately.
int32_t ColTransf::RecalculateAdvItem(int32_t index, int32_t level, const std::vector<int32_t> &added,
                                      int32_t added_level, const std::vector<int32_t> &removed, int32_t removed_level)
{
    if (index < 0 || index >= int32_t(advItems.size()) || !advItems[size_t(index)])
        return -1;
    AdvOptItem &item = *advItems[size_t(index)];
    const int32_t kind = GetKind();
    const int32_t channels = ValueChannelCount();
    std::vector<double> values(size_t(std::max({channels, item.GetValueCount(), 1})), 0.0);
    double lab[3] = {0, 0, 0};
    const std::string mask = GetInkSwitchMask();

    int32_t book = 0;
    const bool special = IsSpecialInkBook(item.GetBookName(), &book);
    const int32_t tables = special ? specialBookTableCount[book] : 0;
    const std::vector<std::string> &names = specialBookTables[book];
    // The item's list was built with the number of tables the book had then. If it had 2 and has 3
    // now, offset is 1, and an item at position 3 moves to 4 and so keeps the same method.
    const int32_t item_tables = int32_t(item.GetMethodNames().size()) - int32_t(AdvOptItem::KindMethods(kind).size());
    const int32_t offset = special ? tables - std::max(item_tables, 0) : 0;
    // Position of the item's conversion table among the book's tables now, -1 when gone.
    int32_t table_now = -1;
    if (item.UsesConversionTable() && *item.GetConversionTable())
        for (int32_t i = 0; special && i < tables && i < int32_t(names.size()); ++i)
            if (names[size_t(i)] == item.GetConversionTable()) {
                table_now = i;
                break;
            }

    // The tests that follow run only while the item is not yet due: its conversion table is gone,
    // a removed column mattered to it, or an added column would matter.
    bool due = item.IsRecalculated(level);
    const char *method = nullptr;
    bool calculated = false;
    if (!due && item.UsesConversionTable() && *item.GetConversionTable())
        due = table_now < 0;
    // An item that holds values is due only when it used one of the removed columns, that is, when
    // its value there is above 0. An item without values cannot show this and is always due at
    // this level.
    if (!due && !removed.empty() && item.IsRecalculated(removed_level)) {
        if (!item.HasValues()) {
            due = true;
        } else {
            std::vector<double> own(values.size(), 0.0);
            item.GetValues(own.data());
            for (int32_t c : removed)
                if (c >= 0 && c < item.GetValueCount() && own[size_t(c)] > 0)
                    due = true;
        }
    }
    // The strategy's values are calculated on trial, and the item becomes due when one of the
    // added columns gets ink. The result is kept in values and method, so the calculation is not
    // repeated below.
    if (!due && !added.empty() && item.IsRecalculated(added_level) && (kind == 2 || kind == 3)) {
        method = GetStrategyInkValues(index, values.data());
        calculated = true;
        for (int32_t c : added)
            if (method && c >= 0 && c < channels && values[size_t(c)] > 0)
                due = true;
    }

    int32_t position = 0;
    const char *method_name = nullptr;
    const double *new_values = nullptr;
    const double *new_lab = nullptr;
    if (!due) {
        // The item keeps its method; a conversion table keeps its name where the book's
        // tables moved.
        position = table_now >= 0 ? table_now : item.GetMethodPosition() + offset;
        if (item.HasOwnValues() && item.HasValues()) {
            // The trial calculation for added columns may have left numbers here, and they must
            // not mix with the item's own.
            std::fill(values.begin(), values.end(), 0.0);
            item.GetValues(values.data());
            new_values = values.data();
        }
        // A Lab value is passed on only when the item has one; otherwise the pointer stays null.
        if (item.GetMeasuredLab(lab) == 0)
            new_lab = lab;
    } else if (special && specialBookTableIndex[book] >= 0 && specialBookTableIndex[book] < tables) {
        position = specialBookTableIndex[book];
    } else if (kind == 2 || kind == 3) {
        position = -1;
        if (!calculated)
            method = GetStrategyInkValues(index, values.data());
        // Without values of the ink (no ink, no destination) the item keeps those it has.
        if (method) {
            new_values = values.data();
            // A method the kind does not offer leaves the kind's first one.
            if (kind_method_position(kind, 0, method) >= 0)
                method_name = method;
        }
    } else {
        // The position right behind the tables is the kind's first method: with 2 tables, 0 and 1
        // are tables and 2 is that method.
        position = tables;
    }

    const bool was_keep = item.IsKeepInOutput();
    const std::string old_ink = item.GetInkName(), old_book = item.GetBookName();
    // The null names leave ink and book as they are. A null new_values means that there are no
    // values to hand over.
    item.Change(nullptr, nullptr, position, method_name, special, tables, &names, new_values, channels, mask.c_str(),
                new_lab, &specialBookTableData[book]);
    if (was_keep && !item.IsKeepInOutput())
        RemoveExtraOutputInk(old_book.c_str(), old_ink.c_str());
    else if (!was_keep && item.IsKeepInOutput())
        AddExtraOutputInk(item.GetBookName(), item.GetInkName(), -1);
    return 0;
}

int32_t ColTransf::AdvItemRecalculate(int32_t index, int32_t mode)
{
    return RecalculateAdvItem(index, mode, {}, 0, {}, 0);
}

// The indices are all checked before the first item is recalculated, so one bad index gives -1
// with nothing changed. After that a failing item only marks the result, and the others are still
// done.
int32_t ColTransf::AdvItemsRecalculate(const std::vector<int32_t> &indices, int32_t mode, AdvItemProgress progress,
                                       int64_t user)
{
    for (int32_t i : indices)
        if (i < 0 || i >= int32_t(advItems.size()))
            return -1;
    const int64_t total = int64_t(advItems.size());
    int64_t step = 0;
    int32_t result = 0;
    for (int32_t i : indices) {
        if (AdvItemRecalculate(i, mode) != 0)
            result = -1;
        if (progress)
            progress(user, total, ++step);
    }
    return result;
}

int32_t ColTransf::AdvItemsRecalculateAll(int32_t mode, AdvItemProgress progress, int64_t user)
{
    std::vector<int32_t> all(advItems.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int32_t(i);
    return AdvItemsRecalculate(all, mode, progress, user);
}

// Hands out the values as CalculateInkValues gives them, without turning them into percentages, so
// the buffer must have room for the destination inks and the extra columns. The result is the
// number of destination inks, 0 when the destination cannot be loaded, and -1 when no values were
// found.
int32_t ColTransf::CalculateAdvItemValues(TInk *ink, double *values, int32_t *stabilized)
{
    if (!values)
        return -1;
    const char *method = CalculateInkValues(ink, values, nullptr, -1);
    if (!method)
        return -1;
    // The method's name alone is not enough; the strategy must have stabilising switched on as
    // well.
    if (stabilized)
        *stabilized = useStabilizeColorBuilds && std::strcmp(method, "Stabilized Color Build") == 0 ? 1 : 0;
    return LoadDstProc() == 0 && dstProc ? dstInkCount : 0;
}

int32_t ColTransf::CalculateOutputProfileValues(TInk *ink, double *values, const char *mask)
{
    if (!values || !CalculateInkValuesByOutputProfile(ink, values, mask))
        return -1;
    return LoadDstProc() == 0 && dstProc ? dstInkCount : 0;
}

// The whole text is collected before the file is written, so an item that cannot be described
// gives -1 and leaves an existing file alone. An empty list writes an empty file.
int32_t ColTransf::AdvItemsWrite(const char *path)
{
    // Each item's fixed-column description, at most 2048 characters, one a line.
    constexpr int32_t kMaxLine = 2048;
    if (!path || !*path)
        return -1;
    std::string text;
    // One character more than the longest line, for the terminating zero.
    std::vector<char> line(size_t(kMaxLine) + 1);
    for (const auto &item : advItems) {
        if (!item || item->Describe(line.data(), kMaxLine) != 0)
            return -1;
        text += line.data();
        text += "\n";
    }
    return qxos::WriteFileAtomically(path, text.data(), text.size()) ? 0 : -1;
}
