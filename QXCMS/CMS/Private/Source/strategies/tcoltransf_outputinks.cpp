// Destination inks switched off for multichannel output, and the output channels of a
// strategy made ready for a list of input inks without preparing a whole conversion.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"

#include "idb_ink.h"
#include "tproc.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Whether the destination ink at a position prints under an ink switch mask ('-' = off; an
// empty mask switches nothing off).
bool switched_on(const std::string &mask, size_t position)
{
    return mask.empty() || position >= mask.size() || mask[position] != '-';
}

} // namespace

int32_t ColTransf::SetSwitchedOffInks(const std::vector<InkId> &inks, int32_t mode, int32_t switch_mode,
                                      AdvItemProgress progress, int64_t user)
{
    const std::string before = GetInkSwitchMask();
    bool same = inks.size() == multiChannelInks.size();
    for (size_t i = 0; same && i < inks.size(); ++i)
        same = inks[i].Same(multiChannelInks[i]);
    if (same)
        return 0;
    multiChannelInks = inks;
    BuildSpecialBookTables(true);
    if (!dstProc)
        LoadDstProc();
    const std::string after = GetInkSwitchMask();

    // The first three destination inks carry the colour build of every item and never count
    // as switched; from the fourth on, an ink switched on adds a value channel to the items
    // and one switched off removes it.
    std::vector<int32_t> on, off;
    const int32_t inks_of_dst = dstProc ? dstProc->GetNrOfInks() : 0;
    for (int32_t k = 3; k < inks_of_dst; ++k) {
        const bool was = switched_on(before, size_t(k)), is = switched_on(after, size_t(k));
        if (was && !is)
            off.push_back(k);
        else if (!was && is)
            on.push_back(k);
    }
    const int64_t total = int64_t(advItems.size());
    for (int32_t i = 0; i < int32_t(advItems.size()); ++i) {
        RecalculateAdvItem(i, 0, on, mode, off, switch_mode);
        if (progress)
            progress(user, total, int64_t(i) + 1);
    }
    ReleaseCMYKProcLink();
    return 0;
}

int32_t ColTransf::SwitchOnAllInks(int32_t mode, AdvItemProgress progress, int64_t user)
{
    return multiChannelInks.empty() ? 0 : SetSwitchedOffInks({}, mode, 2, progress, user);
}

int32_t ColTransf::AnyInkNeedsConversion(const int32_t *flags) const
{
    if (renderingIntent == 5)
        return 1;
    if (!flags || !convertInitialised || !conversion_)
        return 0;
    const std::vector<uint8_t> &bits = conversion_->inkNeedsConversion;
    for (size_t i = 0; i < bits.size(); ++i)
        if (flags[i] != 0 && bits[i] != 0)
            return 1;
    return 0;
}

int32_t ColTransf::PrepareOutputInks(TInk *const *inks, int32_t count)
{
    // The channels of a prepared conversion stay as its planes were laid out; a new ink list
    // ends that conversion rather than changing the channels under it.
    if (convertInitialised)
        EndConvert(false);
    if (LoadDstProc() != 0 || !dstProc)
        return -1;
    if (count < 0 || (count > 0 && !inks))
        return 1;
    for (int32_t i = 0; i < count; ++i)
        if (!inks[i])
            return 1;
    if (CollectExtraOutputInks(inks, count, true) != 0)
        return 1;
    if (LoadDoubleStrikeInksInInput(inks, count, true) != 0)
        return 1;
    convertInitialised = 1;
    return 0;
}
