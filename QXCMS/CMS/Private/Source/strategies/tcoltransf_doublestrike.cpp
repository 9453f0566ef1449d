// Output channels of a prepared conversion beyond the destination inks: the extra output inks
// that receive ink (input inks that are extra output inks, and extra output inks an ink's
// custom values give ink to) and the double strikes. A per-ink custom value above 100 percent
// for a destination ink asks for that ink to be printed a second time: the destination ink gets
// a second output channel of its own ink that carries the part above 100 percent.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"
#include "tcoltransf_text.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"

#include "reuse/reuse_error.h"

#include <algorithm>
#include <new>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";

// Name and group must both match, ignoring case; a missing name or group counts as empty text. A
// null ink matches nothing, not even another null.
bool same_ink(const TInk *a, const TInk *b)
{
    if (!a || !b)
        return false;
    const char *na = a->GetName(), *nb = b->GetName(), *ba = a->GetGroupName(), *bb = b->GetGroupName();
    return nocase_equal(na ? na : "", nb ? nb : "") && nocase_equal(ba ? ba : "", bb ? bb : "");
}

} // namespace

// Clearing the vectors also frees the ink copies they own. The counts are stored separately from
// the vectors, so both are reset together.
void ColTransf::ReleaseOutputInkLists()
{
    extraOutputInputInks.clear();
    usedExtraOutputInks.clear();
    doubleStrikeInks.clear();
    doubleStrikeChannel.clear();
    extraOutputInputCount = 0;
    usedExtraOutputInkCount = 0;
    doubleStrikeCount = 0;
}

// Fills two lists: input inks that are themselves extra output inks, and the distinct extra output
// inks that receive ink. The order of the second list fixes the channel numbers, so this has to
// run before LoadDoubleStrikeInksInInput, which places its channels after them. The counts are set
// only on success; a return of -1 leaves them at 0.
int32_t ColTransf::CollectExtraOutputInks(TInk *const *inks, int32_t count, bool apply_mapping)
{
    extraOutputInputInks.clear();
    usedExtraOutputInks.clear();
    extraOutputInputCount = 0;
    usedExtraOutputInkCount = 0;
    if (extraOutputInks.empty())
        return 0;
    if (count < 0 || (count > 0 && !inks))
        return -1;
    std::vector<std::unique_ptr<TInk>> mapped;
    if (apply_mapping && DoInkMap(count, inks, &mapped) != 0)
        return -1;
    // A null entry in the mapped list means the ink has no replacement, so the caller's ink is
    // used.
    auto ink_at = [&](int32_t i) -> TInk * {
        return apply_mapping && mapped[size_t(i)] ? mapped[size_t(i)].get() : inks[i];
    };
    // Which extra output ink each custom-values column belongs to.
    int32_t columns = 0;
    // The highest index plus one, not the number of inks: indexes 0, 2 and -1 give 3 columns, with
    // column 1 left null and skipped later. An ink with a negative index has no column.
    for (const auto &e : extraOutputInks)
        columns = std::max(columns, e->customValuesIndex + 1);
    std::vector<ExtraOutputInkInfo *> column_ink(size_t(columns), nullptr);
    for (const auto &e : extraOutputInks)
        if (e->customValuesIndex >= 0)
            column_ink[size_t(e->customValuesIndex)] = e.get();
    // An item's values start with the destination inks; the count of channels loads the
    // destination, so the custom-values columns are found after its inks.
    std::vector<double> values(size_t(std::max(ValueChannelCount(), kColTransfMaxValues)) + 1, 0.0);
    const int32_t nd = dstProc ? dstInkCount : 0;
    // Adds a copy of the ink unless an equal one is already listed, so an ink reached both as
    // input and through custom values keeps one channel, at the position of its first use.
    auto use = [&](TInk *ink) -> int32_t {
        if (!ink)
            return 0;
        for (const auto &u : usedExtraOutputInks)
            if (same_ink(u.get(), ink))
                return 0;
        usedExtraOutputInks.emplace_back(new (std::nothrow) TInk(*ink));
        if (!usedExtraOutputInks.back()) {
            usedExtraOutputInks.pop_back();
            return -1;
        }
        return 0;
    };
    for (int32_t i = 0; i < count; ++i) {
        TInk *ink = ink_at(i);
        if (!ink)
            return -1;
        for (const auto &e : extraOutputInks) {
            TInk *extra = e->GetInk();
            if (!extra || !same_ink(extra, ink))
                continue;
            // Unlike the used list, this one is not checked for duplicates: each matching input
            // ink adds an entry.
            extraOutputInputInks.emplace_back(new (std::nothrow) TInk(*ink));
            if (!extraOutputInputInks.back() || use(ink) != 0)
                return -1;
            break;
        }
        const int32_t item = AdvItemFind(ink->GetName(), ink->GetGroupName());
        if (item < 0 || columns == 0)
            continue;
        // The buffer is shared by all inks, so it is zeroed to keep one item's values from being
        // read as the next one's.
        std::fill(values.begin(), values.end(), 0.0);
        AdvItemValues(item, values.data());
        // With 4 destination inks, column 1 is read from values[5]. Any amount above zero makes
        // the column's ink a used one.
        for (int32_t c = 0; c < columns && size_t(nd + c) < values.size(); ++c)
            if (column_ink[size_t(c)] && values[size_t(nd + c)] > 0 && use(column_ink[size_t(c)]->GetInk()) != 0)
                return -1;
    }
    extraOutputInputCount = int32_t(extraOutputInputInks.size());
    usedExtraOutputInkCount = int32_t(usedExtraOutputInks.size());
    return 0;
}

// Works in two passes: first it marks the destination inks that some input ink drives above 100
// percent, then it numbers their second channels and loads their inks. It reads
// usedExtraOutputInkCount, which must already be final.
int32_t ColTransf::LoadDoubleStrikeInksInInput(TInk *const *inks, int32_t count, bool apply_mapping)
{
    if (count < 0 || (count > 0 && !inks))
        return -1;
    std::vector<std::unique_ptr<TInk>> mapped;
    if (apply_mapping && DoInkMap(count, inks, &mapped) != 0)
        return -1;
    advItemCount = GetNumberOfAdvItems();
    doubleStrikeInks.clear();
    doubleStrikeChannel.clear();
    doubleStrikeCount = 0;
    if (LoadDstProc() != 0 || !dstProc)
        return -1;
    const int32_t nd = dstProc->GetNrOfInks();
    std::vector<uint8_t> marked(size_t(nd), 0);
    std::vector<double> values(size_t(std::max(ValueChannelCount(), kColTransfMaxValues)) + 1, 0.0);
    for (int32_t i = 0; i < count; ++i) {
        TInk *ink = apply_mapping && mapped[size_t(i)] ? mapped[size_t(i)].get() : inks[i];
        if (!ink)
            return -1;
        const int32_t item = AdvItemFind(ink->GetName(), ink->GetGroupName());
        if (item < 0)
            continue;
        std::fill(values.begin(), values.end(), 0.0);
        AdvItemValues(item, values.data());
        // Exactly 100 does not mark the ink. However many input inks exceed 100 for the same
        // destination ink, they share one mark and so one extra channel.
        for (int32_t k = 0; k < nd; ++k)
            if (values[size_t(k)] > 100.0)
                marked[size_t(k)] = 1;
    }
    // Both lists are indexed by destination ink; an ink without a double strike keeps a null entry
    // and channel -1.
    doubleStrikeInks.resize(size_t(nd));
    doubleStrikeChannel.assign(size_t(nd), -1);
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    for (int32_t k = 0; k < nd; ++k) {
        if (!marked[size_t(k)])
            continue;
        // Channels run destination inks, used extra output inks, then double strikes. With 4
        // destination inks, 1 used extra ink and marks on inks 0 and 2, the channels are 5 and 6.
        doubleStrikeChannel[size_t(k)] = nd + usedExtraOutputInkCount + doubleStrikeCount;
        ++doubleStrikeCount;
        const char *book = dstProc->GetInkBook(k), *ink_name = dstProc->GetInkName(k);
        TInk *ink = idb && book && ink_name ? idb->GetInk(book, ink_name) : nullptr;
        // Without a library or ink database, any marked ink ends here as a failure; with no marks
        // the load still succeeds.
        if (!ink) {
            SetMessage(false, "%s : Unable to load double strike ink %s", "ColTransf::LoadDoubleStrikeInksInInput",
                       ink_name ? ink_name : "");
            reuse_error(message.c_str(), kFile, __LINE__);
            return -1;
        }
        // The list takes ownership of the ink returned by the database.
        doubleStrikeInks[size_t(k)].reset(ink);
    }
    return 0;
}

// Pairs of destination ink index and second channel, in ascending ink order; empty until the
// conversion is initialised.
std::vector<std::pair<int32_t, int32_t>> ColTransf::GetDoubleStrikeChannels() const
{
    std::vector<std::pair<int32_t, int32_t>> out;
    if (!convertInitialised)
        return out;
    for (size_t k = 0; k < doubleStrikeChannel.size(); ++k)
        if (doubleStrikeChannel[k] >= 0)
            out.emplace_back(int32_t(k), doubleStrikeChannel[k]);
    return out;
}

// The channel is the ink's position in the used list, counted after the destination inks: the
// second used ink with 4 destination inks is channel 5. An ink that receives nothing gives -1.
int32_t ColTransf::UsedExtraOutputChannel(const char *book, const char *ink) const
{
    const int32_t nd = dstProc ? dstInkCount : 0;
    for (size_t u = 0; u < usedExtraOutputInks.size(); ++u) {
        const TInk *used = usedExtraOutputInks[u].get();
        const char *n = used ? used->GetName() : nullptr, *b = used ? used->GetGroupName() : nullptr;
        if (n && b && nocase_equal(n, ink ? ink : "") && nocase_equal(b, book ? book : ""))
            return nd + int32_t(u);
    }
    return -1;
}
