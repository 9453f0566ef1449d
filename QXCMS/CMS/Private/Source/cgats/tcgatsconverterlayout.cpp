// Chart layouts for process data: grid recognition, process order, merging and thinning.
#include "tcgatsconverterlayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Device values closer than this are the same ink amount.
constexpr double kValueTolerance = 0.09;
// Level and step values of a structure closer than this are the same.
constexpr double kStructTolerance = 0.0009;
// The grid of one level holds at most this many cells.
constexpr int64_t kMaxGridCells = 1 << 18;

// Percent and device values run in opposite directions: 0 % is 1.0, 40 % is 0.6 and 100 % is 0.0.
// Patch values in this code are percent and structure values are device values, so a list that
// ascends in one descends in the other.
double ToDevice(double percent) { return 1.0 - percent / 100.0; }
double ToPercent(double device) { return (1.0 - device) * 100.0; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Base

TCgatsConverterLayout::~TCgatsConverterLayout() = default;

// Shared by the copy constructors. CopyRows returns null for a source that has failed or holds no
// rows; the copy is then marked as failed, and the Clone methods turn that into a null result. The
// cached mode list is not carried over.
void TCgatsConverterLayout::CopyBase(const TCgatsConverterLayout &other)
{
    nrOfInks_ = other.nrOfInks_;
    nrOfChannels_ = other.nrOfChannels_;
    int32_t n = 0;
    std::unique_ptr<int32_t[]> rows = other.CopyRows(&n);
    if (!rows || !other.structure_) {
        failed_ = 1;
        return;
    }
    rows_.assign(rows.get(), rows.get() + n);
    nrOfPatches_ = n;
    // The copy owns its own structure object, so giving a clone a thinned structure leaves its
    // source as it was.
    structure_ = std::make_unique<TProcDataStructure>(*other.structure_);
}

// Tests the first series and, for the steps, its first level. A corner layout with 2 levels of 2
// steps gives false here even when it was built without failure.
bool TCgatsConverterLayout::IsValid() const
{
    if (!structure_ || failed_ || structure_->GetNrOfSeries() < 1)
        return false;
    const int32_t *steps = structure_->GetNrOfSteps(0);
    return structure_->GetNrOfLevels(0) >= 3 && steps && steps[0] >= 3;
}

TCgatsConverterLayout *TCgatsConverterLayout::GetLayout(int32_t index) { return index == 1 ? this : nullptr; }

// Mode 0 answers from the stored count, even for a failed layout. Any other mode asks the
// structure for its node list, translates it to chart rows once and keeps the result in modeRows_;
// -1 reports a failure.
int32_t TCgatsConverterLayout::GetNrOfPatches(int32_t mode)
{
    if (mode == 0)
        return nrOfPatches_;
    if (failed_ || !structure_)
        return -1;
    if (mode != mode_) {
        std::vector<int32_t> nodes;
        modeRows_.clear();
        if (structure_->ListPatches(&nodes, mode) < 0)
            return -1;
        const int32_t n = static_cast<int32_t>(rows_.size());
        for (int32_t k : nodes) {
            // Nodes are numbered against the order of rows_: with 125 rows, node 0 is rows_[124]
            // and node 124 is rows_[0]. A node outside the rows is entered as -1, so that the
            // later entries keep their positions in the list.
            int32_t e = n - k - 1;
            modeRows_.push_back(e >= 0 && e < n ? rows_[e] : -1);
        }
        // From here on the cached list answers for this mode. Code that replaces rows_ or
        // structure_ has to go through SetNrOfPatches, or queries would still return the old rows.
        mode_ = mode;
    }
    return static_cast<int32_t>(modeRows_.size());
}

// The meaning of the index depends on the mode. In mode 0 it counts from 1, starting at the end of
// rows_; in other modes it is a zero-based position in the cached list. An index out of range
// gives -1.
int32_t TCgatsConverterLayout::GetPatchRow(int32_t index, int32_t mode)
{
    if (failed_)
        return -1;
    if (mode == 0) {
        const int32_t n = nrOfPatches_;
        if (index < 0 || index > n)
            return -1;
        // With n = 5, index 1 reads rows_[4], index 4 reads rows_[1], and both 5 and 0 read
        // rows_[0].
        const int32_t e = index == 0 ? 0 : n - index;
        return e >= 0 && e < static_cast<int32_t>(rows_.size()) ? rows_[e] : -1;
    }
    if (GetNrOfPatches(mode) < 0)
        return -1;
    return index >= 0 && index < static_cast<int32_t>(modeRows_.size()) ? modeRows_[index] : -1;
}

// Returns a copy that the caller owns. The count is cleared first, so a null result comes with a
// count of 0.
std::unique_ptr<int32_t[]> TCgatsConverterLayout::CopyRows(int32_t *count) const
{
    if (count)
        *count = 0;
    if (failed_ || rows_.empty())
        return nullptr;
    auto out = std::make_unique<int32_t[]>(rows_.size());
    std::copy(rows_.begin(), rows_.end(), out.get());
    if (count)
        *count = static_cast<int32_t>(rows_.size());
    return out;
}

void TCgatsConverterLayout::SetNrOfPatches(int32_t n)
{
    nrOfPatches_ = n;
    modeRows_.clear();
    // The mode list is rebuilt on the next query in any mode other than 0.
    mode_ = 0;
}

// A nonzero flag marks the layout as failed and returns 0. Zero is a pure query: it returns the
// current state and does not reset it, which is how the Clone methods test a fresh copy.
int32_t TCgatsConverterLayout::SetFailed(int32_t flag)
{
    if (flag) {
        failed_ = 1;
        return 0;
    }
    return failed_;
}

// Bit k of the counter c decides ink k, so ink 0 alternates fastest: for n = 3, c = 5 gives 100,
// 0, 100. The result has 2^n entries, which is why n is capped; n = 0 gives one empty entry, and a
// refused n gives an empty set.
std::vector<std::vector<double>> TCgatsConverterLayout::MakeCornerSet(int32_t n)
{
    std::vector<std::vector<double>> set;
    if (n < 0 || n > 20)
        return set;
    for (int32_t c = 0; c < (1 << n); ++c) {
        std::vector<double> v(n);
        for (int32_t k = 0; k < n; ++k)
            v[k] = (c >> k) & 1 ? 100.0 : 0.0;
        set.push_back(std::move(v));
    }
    return set;
}

// Thins the grid until its patch count falls below the budget. Returns 0 on success, 1 when
// nothing more can be removed and the count is still over the budget, and 255 for a refused call
// or a failure. The work is done on a copy of the structure, and the layout changes only through
// Apply at the end.
int32_t TCgatsConverterLayout::Reduce(int32_t budget, int32_t mode)
{
    if (failed_ || mode == 3 || !structure_)
        return 255;
    // The loop aims one below the budget: for a budget of 100 it runs until the count is 99 or
    // less. If it gets stuck at exactly 100, the final test still accepts the result.
    const int32_t t = budget - 1;
    int32_t d = structure_->CountPatches(mode);
    if (d < 0)
        return 255;
    if (t >= d)
        return 0;
    if (!IsGridLayout())
        return 255;

    TProcDataStructure work(*structure_);
    if (mode != 0) {
        work.RemoveCoveredSeries(false);
        d = work.CountPatches(mode);
        if (d < 0)
            return 255;
    }
    const int32_t rowsCount = work.GetNrOfSeries();
    auto rowCount = [&](const TProcDataStructure &s, int32_t r) {
        std::vector<int32_t> offsets;
        return s.GetPatchOffsets(r, 0, &offsets);
    };
    std::vector<double> share(rowsCount, 0.0);
    // The share of each row before thinning is the yardstick for later choices. It is taken once,
    // so rows are compared with their starting proportions and not with the previous pass.
    for (int32_t r = 0; r < rowsCount; ++r)
        share[r] = d > 0 ? static_cast<double>(rowCount(work, r)) / d : 0.0;
    int32_t countMode = 0;
    std::vector<bool> candidate(rowsCount, true);

    while (t < d) {
        // Until the count is within twice the target, nodes are counted in mode 0; after that the
        // requested mode is used. With t = 99 the switch comes at d = 198 or below, and countMode
        // then stays switched.
        if (mode != 0 && 2 * t >= d)
            countMode = mode;
        // Levels first: a row with many more levels than steps loses its most crowded level.
        bool removedLevel = false;
        for (int32_t r = 0; r < rowsCount && !removedLevel; ++r) {
            const int32_t L = work.GetNrOfLevels(r);
            const int32_t *steps = work.GetNrOfSteps(r);
            const double *levels = work.GetLevels(r);
            int32_t S = 0;
            for (int32_t l = 0; l < L; ++l)
                S = std::max(S, steps[l]);
            // S is the largest step count of any level in the row. With S = 4, a row of 9 levels
            // qualifies and one of 8 does not. The second condition keeps at least two levels.
            if (!(L > 2 * S && L > 2))
                continue;
            double best = 1000000.0;
            int32_t which = -1;
            // The first and last levels are outside the range of k, so the ends of the level scale
            // survive.
            for (int32_t k = L - 2; k >= 1; --k) {
                double gap = std::fabs(levels[k + 1] - levels[k - 1]);
                // The gap spans both neighbours, so the level whose removal leaves the smallest
                // hole goes. For levels 1.0, 0.9, 0.8, 0.4, 0.0 the gaps are 0.2, 0.5 and 0.8 for
                // k = 1, 2, 3, and k = 1 is removed. The 0.01 margin makes near ties go to the
                // higher index, which is visited first.
                if (gap < best - 0.01) {
                    best = gap;
                    which = k;
                }
            }
            if (which < 0)
                continue;
            work.RemoveLevel(r, which);
            removedLevel = true;
        }
        if (removedLevel) {
            d = work.CountPatches(countMode);
            if (d < 0)
                return 255;
            // One level is removed per pass; the target and the level condition are then checked
            // again from the first row before any step is touched.
            continue;
        }
        // Steps: the row that holds the most nodes for its share.
        int32_t row = -1;
        double bestRatio = -1.0;
        for (int32_t r = rowsCount - 1; r >= 0; --r) {
            if (!candidate[r] || share[r] <= 0.0 || d <= 0)
                continue;
            // Current share divided by starting share. If two rows began at 0.5 each and now hold
            // 0.6 and 0.4, they score 1.2 and 0.8, and the first gives up the next step. This
            // spreads the thinning over the rows. Equal scores go to the higher row, because the
            // loop runs downwards with a strict comparison.
            double ratio = static_cast<double>(rowCount(work, r)) / d / share[r];
            if (ratio > bestRatio) {
                bestRatio = ratio;
                row = r;
            }
        }
        // No row is left that can give up a step, so the loop ends with the count it has.
        if (row < 0)
            break;
        const int32_t L = work.GetNrOfLevels(row);
        const double *levels = work.GetLevels(row);
        int32_t chosen = -1;
        double chosenWeight = 0.0;
        int32_t chosenCount = 0;
        for (int32_t l = L - 1; l >= 0; --l) {
            // A level with two steps has just its ends left and cannot lose another.
            if (work.GetNrOfSteps(row)[l] <= 2)
                continue;
            TProcDataStructure trial(work);
            // Removing step 1 is a probe to learn how many patches this level would save; which
            // step really goes is decided further down. The trial copy is discarded afterwards.
            trial.RemoveStep(row, l, 1);
            const int32_t after = trial.CountPatches(countMode);
            if (after < 0)
                return 255;
            const int32_t u = d - after;
            // Patches saved, weighted by the level ink: the factor is 1.0 at 0 %, 2.25 at 50 % and
            // 3.5 at 100 %. Saving 20 patches at the solid level (70) thus beats saving 60 at the
            // level without that ink (60).
            const double w = (ToPercent(levels[l]) / 100.0 * 2.5 + 1.0) * u;
            if (chosen < 0) {
                chosen = l;
                chosenWeight = w;
                chosenCount = after;
            } else if (chosenCount > t) {
                if (w > chosenWeight) {
                    chosen = l;
                    chosenWeight = w;
                    chosenCount = after;
                }
            } else if (after <= t && after > chosenCount) {
                chosen = l;
                chosenWeight = w;
                chosenCount = after;
            }
        }
        if (chosen < 0) {
            // Without this the same row could be picked again on every pass and the loop would not
            // end.
            candidate[row] = false;
            continue;
        }
        // Steps the first row shares at the same level stay when the level has others to give.
        const std::vector<double> &st = work.GetSteps(row)[chosen];
        const int32_t n = static_cast<int32_t>(st.size());
        std::vector<bool> shared(n, false);
        int32_t position = -1;
        for (int32_t l = 0; l < L; ++l)
            if (std::fabs(levels[l] - levels[chosen]) <= kStructTolerance) {
                position = l;
                break;
            }
        if (position >= 0 && position < work.GetNrOfLevels(0)) {
            const std::vector<double> &first = work.GetSteps(0)[position];
            for (int32_t k = 0; k < n; ++k)
                for (double v : first)
                    if (std::fabs(v - st[k]) <= kStructTolerance)
                        shared[k] = true;
        }
        // If every step is shared, the protection is lifted, since otherwise no step could be
        // removed. This is also the case when the list is compared with itself, as for row 0.
        bool allShared = std::all_of(shared.begin(), shared.end(), [](bool b) { return b; });
        double best = 1000000.0;
        int32_t which = -1;
        // The same smallest-hole rule as for levels. The first and last step stay out of the
        // range, so the level keeps its corners.
        for (int32_t k = n - 2; k >= 1; --k) {
            if (!allShared && shared[k])
                continue;
            double gap = std::fabs(st[k + 1] - st[k - 1]);
            if (gap < best - 0.01) {
                best = gap;
                which = k;
            }
        }
        if (which < 0) {
            candidate[row] = false;
            continue;
        }
        if (work.RemoveStep(row, chosen, which))
            return 255;
        d = work.CountPatches(countMode);
        if (d < 0)
            return 255;
    }
    // Apply has to find a chart row for every node of the thinned structure, so a structure that
    // fits the budget can still be refused; that is reported as 255.
    if (budget >= d)
        return Apply(&work) ? 255 : 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// N-ink grid layouts

TCgatsConverterLayoutNInk::TCgatsConverterLayoutNInk(int32_t inks, const double *const *values, int32_t patches,
                                                     int32_t channels, const int32_t *selected,
                                                     const int32_t *channelToInk, const int32_t *inkOrder)
{
    // Builds the layout in stages that depend on each other: channel and ink maps, levels, patches
    // per level, one grid per level, and finally structure and rows. Any refusal sets failed_ and
    // returns, so the caller has to test the state after construction.
    nrOfInks_ = inks;
    nrOfChannels_ = channels;
    if (!values || patches <= 0 || channels <= 0 || channels > TProcDataStructure::kMaxInks ||
        (!channelToInk && channels != inks)) {
        failed_ = 1;
        return;
    }
    // Channel of every ink position; each position must be held by exactly one channel.
    inkChannel_.assign(inks, -1);
    // Builds the inverse map as it checks. For 3 inks, the channel map 2, 0, -1, 1 gives
    // inkChannel_ 1, 3, 0. The values -1 and -2 are accepted for channels that hold no ink
    // position and pass unchanged into the structure's key.
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t p = channelToInk ? channelToInk[c] : c;
        channelToInk_.push_back(p);
        if (p >= inks || p < -2 || (p >= 0 && inkChannel_[p] >= 0)) {
            failed_ = 1;
            return;
        }
        if (p >= 0)
            inkChannel_[p] = c;
    }
    for (int32_t c : inkChannel_)
        if (c < 0) {
            failed_ = 1;
            return;
        }
    // Without an ink order the grid inks vary in channel order (the lowest channel fastest), as the
    // process-data structure numbers its nodes; the level ink stays last.
    std::vector<int32_t> defaultOrder(inks);
    for (int32_t p = 0; p < inks; ++p) {
        defaultOrder[p] = 0;
        // Ranks each grid ink by the number of grid inks on lower channels. With inkChannel_ 2, 0,
        // 1, 3 the ranks are 2, 0, 1 and the level ink is set to 3.
        for (int32_t q = 0; q < inks - 1; ++q)
            if (q != p && inkChannel_[q] < inkChannel_[p])
                ++defaultOrder[p];
    }
    defaultOrder[inks - 1] = inks - 1;
    order_.assign(inks, -1);
    for (int32_t p = 0; p < inks; ++p) {
        const int32_t o = inkOrder ? inkOrder[p] : defaultOrder[p];
        // The order must be a permutation: a value out of range or used twice is refused. order_
        // holds the inverse, from place in the order to ink position, so order_[0] is the ink that
        // varies fastest.
        if (o < 0 || o >= inks || order_[o] >= 0) {
            failed_ = 1;
            return;
        }
        order_[o] = p;
    }
    // The level ink must come last in the ink order so that the grid coordinates are the other inks.
    if (order_[inks - 1] != inks - 1) {
        failed_ = 1;
        return;
    }

    // Levels: the distinct values of the last ink, ascending; per level the other inks' values.
    if (!AnalyseLevels(values, patches, selected) || !CollectLevelPatches(values, patches, selected)) {
        failed_ = 1;
        return;
    }

    // Every complete level (enough patches and every solid corner of the grid inks) becomes a
    // level of the structure and must hold a grid; other levels (a ramp of the last ink alone,
    // a level without a solid corner) are left out.
    std::vector<int32_t> kept;
    std::vector<std::vector<double>> steps;
    for (int32_t l = 0; l < static_cast<int32_t>(levelValues_.size()); ++l) {
        if (!LevelComplete(l))
            continue;
        std::vector<double> s;
        // A level that is incomplete is skipped, but one that counts as complete and still holds
        // no grid refuses the whole layout.
        if (!BuildLevel(l, &s)) {
            failed_ = 1;
            return;
        }
        kept.push_back(l);
        steps.push_back(std::move(s));
    }
    if (kept.empty() || !CheckLevels(kept)) {
        failed_ = 1;
        return;
    }
    WriteLayout(kept, steps);
}

// Gathers the level values from the selected rows, or from all rows when no selection is given. A
// negative or null row refuses the data. The bounds at the end require a lowest level of at most
// 0.09 % and a highest of at least 99.91 %.
bool TCgatsConverterLayoutNInk::AnalyseLevels(const double *const *values, int32_t patches, const int32_t *selected)
{
    levelValues_.clear();
    const int32_t levelChannel = inkChannel_[size_t(nrOfInks_ - 1)];
    for (int32_t i = 0; i < patches; ++i) {
        const int32_t row = selected ? selected[i] : i;
        if (row < 0 || !values[row])
            return false;
        cgats_insert_level(levelValues_, values[row][levelChannel]);
    }
    // The levels must run from no level ink to its solid.
    return levelValues_.size() >= 2 && levelValues_.front() <= kValueTolerance &&
           levelValues_.back() >= 100.0 - kValueTolerance;
}

// Sorts each patch into its level, so AnalyseLevels must have run first. The other inks are stored
// by ink position, not by channel, and the chart row is kept with them; later stages, including
// Apply, work from these lists and no longer need the measured values.
bool TCgatsConverterLayoutNInk::CollectLevelPatches(const double *const *values, int32_t patches,
                                                    const int32_t *selected)
{
    const int32_t inks = nrOfInks_;
    const int32_t levelChannel = inkChannel_[size_t(inks - 1)];
    levelPatches_.assign(levelValues_.size(), {});
    for (int32_t i = 0; i < patches; ++i) {
        const int32_t row = selected ? selected[i] : i;
        if (row < 0 || !values[row])
            return false;
        const double *v = values[row];
        size_t l = 0;
        while (l < levelValues_.size() && std::fabs(levelValues_[l] - v[levelChannel]) >= kValueTolerance)
            ++l;
        if (l == levelValues_.size())
            return false; // a patch between the levels
        LevelPatch p;
        for (int32_t k = 0; k < inks - 1; ++k)
            p.other[k] = v[inkChannel_[size_t(k)]];
        p.row = row;
        levelPatches_[l].push_back(p);
    }
    // One empty table per level. Tables are indexed by position in levelValues_, also for levels
    // that are left out later.
    tables_.assign(levelValues_.size(), {});
    return true;
}

// The working grid, presence_ and grid_, is not copied. It matters only while a single level is
// being built.
TCgatsConverterLayoutNInk::TCgatsConverterLayoutNInk(const TCgatsConverterLayoutNInk &other)
{
    CopyBase(other);
    levelValues_ = other.levelValues_;
    levelPatches_ = other.levelPatches_;
    tables_ = other.tables_;
    channelToInk_ = other.channelToInk_;
    inkChannel_ = other.inkChannel_;
    order_ = other.order_;
}

// Grid ink 0 is the fastest coordinate. With three grid inks and n = 5, the coordinates 2, 1, 3
// give (3 * 5 + 1) * 5 + 2 = 82. RemoveStep takes the index apart in the same order, so the two
// must change together.
int32_t TCgatsConverterLayoutNInk::CellIndex(const int32_t *c, int32_t n) const
{
    int32_t i = 0;
    for (int32_t k = Dimensions() - 1; k >= 0; --k)
        i = i * n + c[k];
    return i;
}

// Opens the working grid for one level and enters its patches. One grid can be open at a time: a
// second call before FreeGrid returns 1. presence_ tells which cells are filled and grid_ holds
// their chart rows.
int32_t TCgatsConverterLayoutNInk::MarkGrid(int32_t level, int32_t *counts, int32_t n, const double *stepValues)
{
    if (!presence_.empty() || !grid_.empty())
        return 1;
    if (level < 0 || level >= static_cast<int32_t>(levelPatches_.size()) || n <= 0 || !stepValues)
        return 1;
    const int32_t dims = Dimensions();
    // Counted in 64 bits so that the product can be compared with the limit before anything is
    // allocated. With three grid inks, 64 steps give exactly 262144 cells and pass; 65 are
    // refused.
    int64_t cells = 1;
    for (int32_t k = 0; k < dims; ++k)
        cells *= n;
    if (cells > kMaxGridCells)
        return 1;
    gridSteps_ = n;
    presence_.assign(static_cast<size_t>(cells), 0);
    grid_.assign(static_cast<size_t>(cells), -1);
    for (const LevelPatch &p : levelPatches_[level]) {
        int32_t c[3] = {-1, -1, -1};
        bool found = true;
        for (int32_t k = 0; k < dims && found; ++k) {
            for (int32_t s = 0; s < n; ++s)
                if (std::fabs(stepValues[s] - p.other[k]) < kValueTolerance) {
                    c[k] = s;
                    break;
                }
            found = c[k] >= 0;
        }
        // A patch with a value that is not among the steps is left out and is no error; Apply
        // depends on this when it uses fewer steps than the chart has.
        if (!found)
            continue;
        const int32_t cell = CellIndex(c, n);
        // Of several patches on one cell the first one stays, and duplicates do not enter the
        // counts.
        if (presence_[cell])
            continue;
        presence_[cell] = 1;
        grid_[cell] = p.row;
        if (counts)
            for (int32_t k = 0; k < dims; ++k)
                ++counts[c[k]];
    }
    return 0;
}

// Empties every cell that has step s in any coordinate. The counts of the other steps on those
// cells drop too, so the remaining counts describe the grid as if s had not been there. The step
// numbers themselves are not shifted.
int32_t TCgatsConverterLayoutNInk::RemoveStep(int32_t s, int32_t *counts, int32_t n)
{
    if (presence_.empty() || n != gridSteps_)
        return 1;
    const int32_t dims = Dimensions();
    for (size_t cell = 0; cell < presence_.size(); ++cell) {
        if (!presence_[cell])
            continue;
        int32_t c[3] = {0, 0, 0};
        size_t rest = cell;
        bool hit = false;
        for (int32_t k = 0; k < dims; ++k) {
            c[k] = static_cast<int32_t>(rest % n);
            rest /= n;
            if (c[k] == s)
                hit = true;
        }
        if (!hit)
            continue;
        presence_[cell] = 0;
        grid_[cell] = -1;
        if (counts)
            for (int32_t k = 0; k < dims; ++k)
                --counts[c[k]];
    }
    return 0;
}

// Writes the chart rows of one level in process order into its table. kept lists step numbers of
// the open grid, and the table gets m entries per grid ink multiplied together: 27 for 3 steps and
// three inks. A cell without a patch is written as -1, which the callers check.
int32_t TCgatsConverterLayoutNInk::BuildTable(int32_t levelIndex, const int32_t *kept, int32_t m)
{
    if (presence_.empty() || levelIndex < 0 || levelIndex >= static_cast<int32_t>(tables_.size()) || m <= 0)
        return 1;
    const int32_t dims = Dimensions();
    const int32_t n = gridSteps_;
    for (int32_t i = 0; i < m; ++i)
        if (!kept || kept[i] < 0 || kept[i] >= n)
            return 1;
    std::vector<int32_t> &table = tables_[levelIndex];
    table.clear();
    int32_t coordinate[3] = {0, 0, 0};
    const int32_t inner = dims == 3 ? m : 1;
    for (int32_t j = 0; j < m; ++j)
        for (int32_t k = 0; k < m; ++k)
            for (int32_t l = 0; l < inner; ++l) {
                if (dims == 3) {
                    // order_[0] belongs to the innermost loop and varies fastest. With two grid
                    // inks in the order 0, 1 and two steps, the cells come out as (0,0), (1,0),
                    // (0,1), (1,1).
                    coordinate[order_[2]] = j;
                    coordinate[order_[1]] = k;
                    coordinate[order_[0]] = l;
                } else {
                    coordinate[order_[1]] = j;
                    coordinate[order_[0]] = k;
                }
                int32_t c[3] = {0, 0, 0};
                for (int32_t d = 0; d < dims; ++d)
                    c[d] = kept[coordinate[d]];
                table.push_back(grid_[CellIndex(c, n)]);
            }
    return 0;
}

void TCgatsConverterLayoutNInk::FreeGrid(int32_t)
{
    presence_.clear();
    grid_.clear();
    gridSteps_ = 0;
}

// Finds the steps that form a full grid on one level. Candidates come from the ramp of grid ink 0,
// and the step with the fewest patches is dropped until the others are evenly filled. On success
// the table is written and keptSteps holds the remaining values in ascending percent.
bool TCgatsConverterLayoutNInk::BuildLevel(int32_t level, std::vector<double> *keptSteps)
{
    const int32_t dims = Dimensions();
    std::vector<double> steps;
    for (const LevelPatch &p : levelPatches_[level]) {
        bool onAxis = true;
        // Patches where the other grid inks are zero lie on the axis of grid ink 0; their values
        // are the candidate steps for all grid inks.
        for (int32_t k = 1; k < dims; ++k)
            if (p.other[k] > kValueTolerance)
                onAxis = false;
        if (!onAxis)
            continue;
        bool known = false;
        for (double s : steps)
            if (std::fabs(s - p.other[0]) < kValueTolerance)
                known = true;
        if (!known)
            steps.push_back(p.other[0]);
    }
    std::sort(steps.begin(), steps.end());
    const int32_t n = static_cast<int32_t>(steps.size());
    if (n < 2)
        return false;
    std::vector<int32_t> counts(n, 0);
    if (PlaceLevelPatches(level, counts.data(), n, steps.data())) {
        ReleaseLevelGrid(n);
        return false;
    }
    std::vector<int32_t> kept(n);
    for (int32_t s = 0; s < n; ++s)
        kept[s] = s;
    bool ok = true;
    for (;;) {
        bool equal = true;
        // The lowest step is left out of the comparison and is not dropped, because patches of
        // single-ink ramps add to its count. Take a full grid of 0, 50, 100 for two inks plus one
        // patch at 25, 0: the counts for 0, 25, 50, 100 are 7, 1, 6, 6. Step 25 goes, and 0 falls
        // back to 6.
        for (size_t i = 2; i < kept.size(); ++i)
            if (counts[kept[i]] != counts[kept[1]])
                equal = false;
        if (equal)
            break;
        size_t lowest = 1;
        for (size_t i = 2; i < kept.size(); ++i)
            if (counts[kept[i]] < counts[kept[lowest]])
                lowest = i;
        const int32_t s = kept[lowest];
        DropStep(s, counts.data(), n);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(lowest));
        // After the drop no patch may still count for this step; otherwise the counts and the grid
        // disagree and the level is refused.
        if (counts[s] > 0 || kept.size() < 2) {
            ok = false;
            break;
        }
    }
    const int32_t m = static_cast<int32_t>(kept.size());
    if (ok && m >= 2)
        ok = RecordLevelPatches(level, kept.data(), m) == 0;
    // The grid must be released on the failure path too, or the next level could not open its own.
    ReleaseLevelGrid(n);
    // Equal counts do not prove a full grid: a node without a patch refuses the level.
    if (ok)
        ok = std::none_of(tables_[level].begin(), tables_[level].end(), [](int32_t r) { return r < 0; });
    if (!ok) {
        tables_[level].clear();
        return false;
    }
    keptSteps->clear();
    for (int32_t s : kept)
        keptSteps->push_back(steps[s]);
    return true;
}

// Translates the channel map into the structure's key: grid ink p becomes p + 1, the level ink
// becomes kLevelInk and negative entries stay as they are.
std::vector<int32_t> TCgatsConverterLayoutNInk::MakeKey() const
{
    std::vector<int32_t> key(nrOfChannels_);
    for (int32_t c = 0; c < nrOfChannels_; ++c) {
        const int32_t p = channelToInk_[c];
        key[c] = p < 0 ? p : p == nrOfInks_ - 1 ? TProcDataStructure::kLevelInk : p + 1;
    }
    return key;
}

// Turns the finished tables into structure_ and rows_. The tables are joined level by level, so
// the level ink varies slowest: levels with 5 and 3 steps for three grid inks give 125 + 27 = 152
// rows. levels holds positions in levelValues_, and steps must run parallel to it.
void TCgatsConverterLayoutNInk::WriteLayout(const std::vector<int32_t> &levels,
                                            const std::vector<std::vector<double>> &steps)
{
    const std::vector<int32_t> key = MakeKey();
    std::vector<double> lv;
    std::vector<int32_t> stepCounts;
    std::vector<double> stepValues;
    rows_.clear();
    for (size_t i = 0; i < levels.size(); ++i) {
        lv.push_back(ToDevice(levelValues_[levels[i]]));
        stepCounts.push_back(static_cast<int32_t>(steps[i].size()));
        for (double s : steps[i])
            stepValues.push_back(ToDevice(s));
        rows_.insert(rows_.end(), tables_[levels[i]].begin(), tables_[levels[i]].end());
    }
    const int32_t L = static_cast<int32_t>(levels.size());
    structure_ = std::make_unique<TProcDataStructure>(1, nrOfChannels_, key.data(), &L, lv.data(), stepCounts.data(),
                                                      stepValues.data());
    // Rows and nodes are matched by position alone, so differing counts would assign patches to
    // the wrong nodes; the layout fails instead.
    if (structure_->GetErrorCode() || structure_->CountPatches(0) != static_cast<int32_t>(rows_.size())) {
        failed_ = 1;
        return;
    }
    SetNrOfPatches(static_cast<int32_t>(rows_.size()));
}

// Rebuilds the layout for another structure from the stored patches. The structure must have one
// series with the same key, each level must exist in the chart and each node must have a patch.
// Returns 0 on success and 1 on refusal.
int32_t TCgatsConverterLayoutNInk::Apply(const TProcDataStructure *s)
{
    if (!s || s->GetErrorCode() || s->GetNrOfSeries() != 1 || failed_ || !structure_ ||
        s->GetNrOfInks() != nrOfChannels_)
        return 1;
    const std::vector<int32_t> key = MakeKey();
    if (!std::equal(key.begin(), key.end(), s->GetKey(0)))
        return 1;
    const int32_t L = s->GetNrOfLevels(0);
    const double *levels = s->GetLevels(0);
    const std::vector<std::vector<double>> &stepLists = s->GetSteps(0);
    // The tables are overwritten level by level, so they are saved to undo the change when a later
    // level is refused.
    std::vector<std::vector<int32_t>> savedTables = tables_;
    std::vector<int32_t> chosen;
    std::vector<std::vector<double>> steps;
    for (int32_t l = 0; l < L; ++l) {
        const double percent = ToPercent(levels[l]);
        int32_t ours = -1;
        // The search covers every level of the chart, including those the constructor left out.
        for (size_t i = 0; i < levelValues_.size(); ++i)
            if (std::fabs(levelValues_[i] - percent) < kValueTolerance)
                ours = static_cast<int32_t>(i);
        std::vector<double> st;
        for (double v : stepLists[l])
            st.push_back(ToPercent(v));
        const int32_t n = static_cast<int32_t>(st.size());
        bool ok = ours >= 0 && n >= 1 && PlaceLevelPatches(ours, nullptr, n, st.data()) == 0;
        if (ok) {
            std::vector<int32_t> all(n);
            for (int32_t i = 0; i < n; ++i)
                all[i] = i;
            ok = RecordLevelPatches(ours, all.data(), n) == 0;
            ReleaseLevelGrid(n);
            ok = ok && std::none_of(tables_[ours].begin(), tables_[ours].end(), [](int32_t r) { return r < 0; });
        }
        if (!ok) {
            tables_ = std::move(savedTables);
            return 1;
        }
        chosen.push_back(ours);
        steps.push_back(std::move(st));
    }
    WriteLayout(chosen, steps);
    if (failed_)
        return 1;
    return 0;
}

TCgatsConverterLayout3Ink::TCgatsConverterLayout3Ink(const double *const *values, int32_t patches, int32_t channels,
                                                     const int32_t *selected, const int32_t *channelToInk,
                                                     const int32_t *inkOrder)
    : TCgatsConverterLayoutNInk(3, values, patches, channels, selected, channelToInk, inkOrder)
{
}

// Returns null when the copy has failed; the unique_ptr then deletes it.
TCgatsConverterLayout *TCgatsConverterLayout3Ink::Clone() const
{
    std::unique_ptr<TCgatsConverterLayout3Ink> copy(new TCgatsConverterLayout3Ink(*this));
    if (copy->SetFailed(0))
        return nullptr;
    return copy.release(); // the caller's
}

TCgatsConverterLayout4Ink::TCgatsConverterLayout4Ink(const double *const *values, int32_t patches, int32_t channels,
                                                     const int32_t *selected, const int32_t *channelToInk,
                                                     const int32_t *inkOrder)
    : TCgatsConverterLayoutNInk(4, values, patches, channels, selected, channelToInk, inkOrder)
{
}

TCgatsConverterLayout *TCgatsConverterLayout4Ink::Clone() const
{
    std::unique_ptr<TCgatsConverterLayout4Ink> copy(new TCgatsConverterLayout4Ink(*this));
    if (copy->SetFailed(0))
        return nullptr;
    return copy.release(); // the caller's
}

// ---------------------------------------------------------------------------------------------
// Merged layout

TCgatsConverterLayoutMerged::TCgatsConverterLayoutMerged(TCgatsConverterLayout *const *layouts, int32_t count,
                                                         int32_t inks, const std::vector<std::vector<int32_t>> *inkMaps)
{
    nrOfInks_ = inks;
    nrOfChannels_ = inks;
    if (count <= 0 || !layouts || inks <= 0 || inks > TProcDataStructure::kMaxInks ||
        (inkMaps && static_cast<int32_t>(inkMaps->size()) < count)) {
        failed_ = 1;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The merged layout works on its own clones. Parts that are null, merged themselves or
        // cannot be cloned refuse the merge, so layouts nest one level deep at most.
        TCgatsConverterLayout *clone = layouts[i] && !layouts[i]->IsMerged() ? layouts[i]->Clone() : nullptr;
        if (!clone) {
            failed_ = 1;
            return;
        }
        layouts_.emplace_back(clone);
        if (inkMaps) {
            inkMaps_.push_back((*inkMaps)[i]);
        } else {
            // Without maps each part uses the inks in their given order.
            std::vector<int32_t> identity(inks);
            for (int32_t k = 0; k < inks; ++k)
                identity[k] = k;
            inkMaps_.push_back(std::move(identity));
        }
    }
    if (Rebuild())
        failed_ = 1;
}

// Takes over structure and rows as they are and does not merge again; the parts are cloned so that
// both objects can be thinned independently.
TCgatsConverterLayoutMerged::TCgatsConverterLayoutMerged(const TCgatsConverterLayoutMerged &other)
{
    CopyBase(other);
    inkMaps_ = other.inkMaps_;
    for (const auto &l : other.layouts_) {
        TCgatsConverterLayout *clone = l->Clone();
        if (!clone) {
            failed_ = 1;
            return;
        }
        layouts_.emplace_back(clone);
    }
}

TCgatsConverterLayoutMerged::~TCgatsConverterLayoutMerged() = default;

TCgatsConverterLayout *TCgatsConverterLayoutMerged::Clone() const
{
    std::unique_ptr<TCgatsConverterLayoutMerged> copy(new TCgatsConverterLayoutMerged(*this));
    if (copy->SetFailed(0))
        return nullptr;
    return copy.release(); // the caller's
}

TCgatsConverterLayout *TCgatsConverterLayoutMerged::GetLayout(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(layouts_.size()) ? layouts_[index].get() : nullptr;
}

// Merges the structures of the parts and then joins their rows in the matching order. On failure
// the object may be half updated: the constructor marks it as failed, and Apply puts the old state
// back.
int32_t TCgatsConverterLayoutMerged::Rebuild()
{
    std::vector<const TProcDataStructure *> sources;
    std::vector<const int32_t *> lists;
    for (size_t j = 0; j < layouts_.size(); ++j) {
        const TProcDataStructure *s = layouts_[j]->GetProcDataStructure();
        if (!s || static_cast<int32_t>(inkMaps_[j].size()) < nrOfInks_)
            return 1;
        sources.push_back(s);
        lists.push_back(inkMaps_[j].data());
    }
    structure_ = std::make_unique<TProcDataStructure>(sources.data(), static_cast<int32_t>(sources.size()), nrOfInks_,
                                                      lists.data());
    const int32_t n = structure_->GetErrorCode() ? -1 : structure_->CountPatches(0);
    if (n < 0)
        return 1;
    SetNrOfPatches(n);
    rows_.assign(n, -1);
    // Filled from the end, because index 1 in mode 0 is the last row. For parts of 3 and 2 patches
    // the first part takes rows_[4] to rows_[2] and the second rows_[1] and rows_[0]; the merged
    // indices 1 to 3 then give the first part's patches and 4 and 5 the second's.
    int32_t next = n - 1;
    for (auto &layout : layouts_) {
        const int32_t nj = layout->GetNrOfPatches(0);
        for (int32_t i = 1; i <= nj; ++i) {
            if (next < 0)
                return 1;
            rows_[next--] = layout->GetPatchRow(i, 0);
        }
    }
    // The parts together must supply exactly as many rows as the merged structure has nodes.
    return next == -1 ? 0 : 1;
}

// Splits the merged structure into its parts, thins a clone of each matching layout and merges
// again. The members are not touched until every part has succeeded.
int32_t TCgatsConverterLayoutMerged::Apply(const TProcDataStructure *structure)
{
    if (!structure || structure->GetErrorCode() || failed_)
        return 1;
    std::vector<std::unique_ptr<TProcDataStructure>> parts;
    if (structure->SplitSeries(&parts, &inkMaps_))
        return 1;
    std::vector<std::unique_ptr<TCgatsConverterLayout>> clones;
    std::vector<std::vector<int32_t>> maps;
    size_t next = 0;
    for (const auto &part : parts) {
        // The search moves forward only, so the parts must come in the order of the layouts. A
        // layout without a part is dropped: with layouts A, B, C and parts for A and C, B
        // disappears from the result.
        while (next < layouts_.size()) {
            const TProcDataStructure *s = layouts_[next]->GetProcDataStructure();
            if (s && s->HasEqualKeys(*part))
                break;
            ++next;
        }
        if (next >= layouts_.size())
            return 1;
        std::unique_ptr<TCgatsConverterLayout> clone(layouts_[next]->Clone());
        if (!clone || clone->Apply(part.get()))
            return 1;
        clones.push_back(std::move(clone));
        maps.push_back(inkMaps_[next]);
        ++next;
    }
    // Rebuild overwrites structure and rows before it can report a failure, so the old state is
    // kept until it returns.
    auto oldLayouts = std::move(layouts_);
    auto oldMaps = std::move(inkMaps_);
    auto oldStructure = std::move(structure_);
    auto oldRows = std::move(rows_);
    const int32_t oldCount = nrOfPatches_;
    layouts_ = std::move(clones);
    inkMaps_ = std::move(maps);
    if (Rebuild()) {
        layouts_ = std::move(oldLayouts);
        inkMaps_ = std::move(oldMaps);
        structure_ = std::move(oldStructure);
        rows_ = std::move(oldRows);
        // Restores the count and also discards the mode list, which could belong to the refused
        // structure.
        SetNrOfPatches(oldCount);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Neugebauer layout

TCgatsConverterLayoutNgb::TCgatsConverterLayoutNgb(const double *const *values, int32_t patches, int32_t channels,
                                                   const int32_t *channelToInk)
{
    // Builds a layout from solid corners alone: each combination of 0 % and 100 % must be in the
    // chart, 16 patches for 4 channels. Other patches are ignored, and null rows are skipped.
    nrOfInks_ = nrOfChannels_ = channels;
    if (!values || patches <= 0 || channels <= 0 || channels > 16 || !channelToInk) {
        failed_ = 1;
        return;
    }
    // The channel mapped to the last position goes last; a map without one is refused.
    std::vector<int32_t> order;
    int32_t last = -1;
    // order lists the channels from fastest to slowest. The level channel goes last, so the
    // corners without it fill the first half of the rows and those with its solid the second half.
    for (int32_t c = 0; c < channels; ++c) {
        if (channelToInk[c] == channels - 1 && last < 0)
            last = c;
        else
            order.push_back(c);
    }
    if (last < 0) {
        failed_ = 1;
        return;
    }
    order.push_back(last);
    const std::vector<std::vector<double>> corners = MakeCornerSet(channels);
    std::vector<int32_t> cornerRow(corners.size(), -1);
    for (int32_t r = 0; r < patches; ++r) {
        const double *v = values[r];
        if (!v)
            continue;
        bool corner = true;
        for (int32_t c = 0; c < channels; ++c)
            if (v[c] > kValueTolerance && v[c] < 100.0 - kValueTolerance)
                corner = false;
        if (!corner)
            continue;
        for (size_t k = 0; k < corners.size(); ++k) {
            bool equal = true;
            // The extra 1e-9 absorbs rounding: 100 - 99.91 comes out slightly above 0.09 in
            // floating point, and a patch accepted as a corner above would otherwise match none.
            for (int32_t l = 0; l < channels && equal; ++l)
                if (std::fabs(corners[k][l] - v[order[l]]) > kValueTolerance + 1e-9)
                    equal = false;
            if (equal) {
                // When a corner occurs more than once, the last patch in the chart is used, unlike
                // in the grid layouts, where the first one stays.
                cornerRow[k] = r;
                break;
            }
        }
    }
    for (int32_t r : cornerRow)
        if (r < 0) {
            failed_ = 1;
            return;
        }
    std::vector<int32_t> key(channels);
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t e = channelToInk[c];
        key[c] = e == channels - 1 ? 0 : e >= 0 ? e + 1 : e;
    }
    const int32_t levelCount = 2;
    // Device values, from no ink to solid, in the same order as the corner rows. Each of the two
    // levels has the steps 1.0 and 0.0.
    const double levels[2] = {1.0, 0.0};
    const int32_t stepCounts[2] = {2, 2};
    const double steps[4] = {1.0, 0.0, 1.0, 0.0};
    structure_ = std::make_unique<TProcDataStructure>(1, channels, key.data(), &levelCount, levels, stepCounts, steps);
    rows_ = cornerRow;
    SetNrOfPatches(static_cast<int32_t>(rows_.size()));
}

TCgatsConverterLayoutNgb::TCgatsConverterLayoutNgb(const TCgatsConverterLayoutNgb &other) { CopyBase(other); }

TCgatsConverterLayout *TCgatsConverterLayoutNgb::Clone() const
{
    std::unique_ptr<TCgatsConverterLayoutNgb> copy(new TCgatsConverterLayoutNgb(*this));
    if (copy->SetFailed(0))
        return nullptr;
    return copy.release(); // the caller's
}

// Corners cannot be thinned, so the one structure accepted is the present one, and nothing is
// written. This lets a merged layout thin its other parts: Reduce takes nothing from a series of 2
// levels with 2 steps each.
int32_t TCgatsConverterLayoutNgb::Apply(const TProcDataStructure *s)
{
    if (!s || !structure_ || failed_)
        return 1;
    if (s->GetNrOfSeries() != structure_->GetNrOfSeries() || s->GetNrOfInks() != structure_->GetNrOfInks())
        return 1;
    for (int32_t r = 0; r < s->GetNrOfSeries(); ++r) {
        const int32_t *a = s->GetKey(r), *b = structure_->GetKey(r);
        if (!a || !b || !std::equal(a, a + s->GetNrOfInks(), b))
            return 1;
        if (s->GetNrOfLevels(r) != structure_->GetNrOfLevels(r))
            return 1;
        for (int32_t l = 0; l < s->GetNrOfLevels(r); ++l) {
            // Compared without a tolerance; the values here are exactly 1.0 and 0.0.
            if (s->GetLevels(r)[l] != structure_->GetLevels(r)[l])
                return 1;
            if (s->GetSteps(r)[l] != structure_->GetSteps(r)[l])
                return 1;
        }
    }
    return 0;
}

// The pointer refers to a member, so it is valid only as long as the layout exists. Entry p is the
// channel of ink position p, with the level ink last; a failed layout gives null.
const std::vector<int32_t> *TCgatsConverterLayoutNInk::GetInkChannels() const
{
    if (failed_ || nrOfInks_ <= 0 || inkChannel_.size() != static_cast<size_t>(nrOfInks_))
        return nullptr;
    return &inkChannel_;
}
