// N-ink chart layouts: the checks of the chart levels, the patch index of a grid node, the
// layout order and the adoption of the structure of measured process data.
#include "tcgatsconverterlayout.h"
#include "tprocfiledata.h"

#include <algorithm>
#include <cmath>

namespace {
// Two percentages are the same within this; at most this is 0 and at least 100 minus it is 100.
constexpr double kSame = 0.09;
} // namespace

// Keeps levels ascending and free of near duplicates. Returns 1 when value was inserted and 0 when
// a level within kSame was already there. With 0, 40 and 100 in the list, 40.05 is dropped and 70
// goes between 40 and 100.
int32_t TCgatsConverterLayoutNInk::cgats_insert_level(std::vector<double> &levels, double value)
{
    for (double v : levels)
        if (std::fabs(v - value) < kSame)
            return 0;
    levels.insert(std::upper_bound(levels.begin(), levels.end(), value), value);
    return 1;
}

// The count is only a quick first test: three grid inks need at least 8 patches. Repeated patches
// can reach that count too, so CheckCorners decides.
bool TCgatsConverterLayoutNInk::LevelComplete(int32_t level) const
{
    if (level < 0 || level >= static_cast<int32_t>(levelPatches_.size()))
        return false;
    const auto &patches = levelPatches_[static_cast<size_t>(level)];
    if (static_cast<int64_t>(patches.size()) < (int64_t(1) << Dimensions()))
        return false;
    return CheckCorners(level);
}

bool TCgatsConverterLayoutNInk::CheckCorners(int32_t level) const
{
    if (level < 0 || level >= static_cast<int32_t>(levelPatches_.size()))
        return false;
    const int32_t dims = Dimensions();
    const auto &patches = levelPatches_[static_cast<size_t>(level)];
    // Every solid combination of the grid inks must be printed at this level.
    for (int32_t combo = 0; combo < (1 << dims); ++combo) {
        const bool found = std::any_of(patches.begin(), patches.end(), [&](const LevelPatch &p) {
            for (int32_t k = 0; k < dims; ++k) {
                // Bit k of combo says whether grid ink k is solid. With three inks, combo 5 looks
                // for 100, 0, 100.
                const double want = (combo >> k) & 1 ? 100.0 : 0.0;
                // Written as a negated comparison so that a NaN reading counts as no match.
                if (!(std::fabs(p.other[k] - want) <= kSame))
                    return false;
            }
            return true;
        });
        if (!found)
            return false;
    }
    return true;
}

// Relies on levelValues_ being ascending, as front and back stand for the lightest and darkest
// level. Both end levels must be complete and also listed in kept; levels between them are not
// tested here.
bool TCgatsConverterLayoutNInk::CheckLevels(const std::vector<int32_t> &kept) const
{
    const int32_t n = static_cast<int32_t>(levelValues_.size());
    if (n < 2 || levelValues_.front() > kSame || levelValues_.back() < 100.0 - kSame)
        return false;
    for (int32_t level : {0, n - 1})
        if (!LevelComplete(level) || std::find(kept.begin(), kept.end(), level) == kept.end())
            return false;
    return true;
}

// t holds the steps of the C - 1 grid inks, followed by the level. Returns the entry of rows_ for
// that node, or -1 when anything is out of range.
int32_t TCgatsConverterLayoutNInk::PatchIndex(const int32_t *t) const
{
    if (!t || failed_ || !structure_)
        return -1;
    const int32_t C = nrOfInks_;
    const int32_t levels = structure_->GetNrOfLevels(0);
    const int32_t *steps = structure_->GetNrOfSteps(0);
    const int32_t l = t[C - 1];
    if (!steps || l < 0 || l >= levels)
        return -1;
    // Each level has its own step count, so the start of level l is the sum of the cells of the
    // levels before it. With C = 4 and steps 5 and 3, level 1 starts at 125.
    int64_t offset = 0;
    for (int32_t j = 0; j < l; ++j) {
        int64_t cells = 1;
        for (int32_t k = 0; k < C - 1; ++k)
            cells *= steps[j];
        offset += cells;
    }
    const int32_t S = steps[l];
    // The first ink runs fastest. In that example t = {1, 2, 0, 1} gives 1 + 2 * 3 = 7, so entry
    // 132 of rows_.
    int64_t index = 0, scale = 1;
    for (int32_t p = 0; p < C - 1; ++p) {
        if (t[p] < 0 || t[p] >= S)
            return -1;
        index += t[p] * scale;
        scale *= S;
    }
    const int64_t at = offset + index;
    return at < static_cast<int64_t>(rows_.size()) ? rows_[static_cast<size_t>(at)] : -1;
}

// A position whose ink has no entry in inkChannel_ yields -1 instead of being left out, so later
// positions keep their place.
std::vector<int32_t> TCgatsConverterLayoutNInk::GetLayoutOrder() const
{
    std::vector<int32_t> order;
    for (int32_t p = 0; p < nrOfInks_ && p < static_cast<int32_t>(order_.size()); ++p)
        order.push_back(order_[p] >= 0 && order_[p] < static_cast<int32_t>(inkChannel_.size()) ? inkChannel_[order_[p]]
                                                                                               : -1);
    return order;
}

// An incomplete level counts as success; 1 means a level out of range or a failed BuildLevel.
int32_t TCgatsConverterLayoutNInk::BuildLevelGrid(int32_t level)
{
    if (level < 0 || level >= static_cast<int32_t>(levelPatches_.size()))
        return 1;
    if (!LevelComplete(level))
        return 0; // nothing to do for a level that is not complete
    std::vector<double> steps;
    return BuildLevel(level, &steps) ? 0 : 1;
}

int32_t TCgatsConverterLayoutNInk::BuildIndexTable() { return rows_.empty() ? 1 : 0; }

int32_t TCgatsConverterLayoutNInk::AdoptStructure(const TProcFileData *data)
{
    if (!data || data->GetLayout().GetErrorCode() != 0)
        return 1;
    return Apply(&data->GetLayout()) == 0 ? 0 : 1;
}
