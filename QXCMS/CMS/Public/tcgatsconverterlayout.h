// Chart layouts for process data: they recognise the grid of a measured chart (levels of the
// last ink and, per level, a regular grid of steps over the other inks), describe it as a
// TProcDataStructure and answer, for every node in process order, the chart row that holds it.
//
// Patch values are plain arrays: one row per patch, one double per channel, in percent.
//
// Process order (mode 0): index 0 gives entry 0 of the patch-row list, index i in 1..n gives
// entry n - i, anything else -1. Entry 0 is the node with every ink at its lowest value. In any
// other mode the structure's node list of that mode selects the entries.
//
// Channel-to-ink maps have one entry per channel: the ink position (0 and up; the highest
// position is the level ink), -1 for an ink that must be absent, -2 for an ink at full.
#pragma once

#include "tprocdatastructure.h"

class TProcFileData;

#include <cstdint>
#include <memory>
#include <vector>

class TCgatsConverterLayout {
public:
    TCgatsConverterLayout() = default;
    TCgatsConverterLayout(const TCgatsConverterLayout &) = delete;
    TCgatsConverterLayout &operator=(const TCgatsConverterLayout &) = delete;
    virtual ~TCgatsConverterLayout();

    virtual int32_t IsGridLayout() const { return 0; }
    // Thins the layout to at most `budget` patches in `mode`: 0 met, 1 not met, 255 error.
    virtual int32_t Reduce(int32_t budget, int32_t mode);
    virtual int32_t IsMerged() const { return 0; }
    // A copy, or null when it cannot be made.
    virtual TCgatsConverterLayout *Clone() const = 0;
    virtual bool IsValid() const;
    // Rebuilds the layout for a (thinned) structure: 0 done, 1 refused (layout unchanged).
    virtual int32_t Apply(const TProcDataStructure *structure) = 0;
    virtual int32_t GetNrOfLayouts() const { return 1; }
    // The layout itself for index 1; the sub-layouts of a merged layout by index 0..count-1.
    virtual TCgatsConverterLayout *GetLayout(int32_t index);
    virtual const std::vector<int32_t> *GetInkMap() const { return nullptr; }

    int32_t GetNrOfPatches(int32_t mode);
    int32_t GetPatchRow(int32_t index, int32_t mode);
    // The samples in process order under the names of the chart accelerators: their number and
    // the chart row of the j-th (-1 outside).
    int32_t GetNrOfSamples() { return GetNrOfPatches(0); }
    int32_t GetSampleIndex(int32_t j) { return GetPatchRow(j, 0); }
    // The chart channel of each ink of the layout (the level ink last), null when the layout
    // cannot tell (a failed layout, or one that is not a grid of inks).
    virtual const std::vector<int32_t> *GetInkChannels() const { return nullptr; }
    // A copy of the patch-row list; null for a failed layout or an empty list.
    std::unique_ptr<int32_t[]> CopyRows(int32_t *count) const;
    void SetNrOfPatches(int32_t n);
    // Non-zero flag: marks the layout failed and answers 0. Flag 0: answers whether it failed.
    int32_t SetFailed(int32_t flag);
    // The 2^n combinations of n inks at 0 or 100; combination c has ink k at 100 when bit k is set.
    static std::vector<std::vector<double>> MakeCornerSet(int32_t n);

    const TProcDataStructure *GetProcDataStructure() const { return structure_.get(); }
    int32_t GetNrOfInks() const { return nrOfInks_; }
    int32_t GetNrOfChannels() const { return nrOfChannels_; }

protected:
    // Copies inks, channels, patch rows and structure; a source without rows gives a failed copy.
    void CopyBase(const TCgatsConverterLayout &other);

    std::vector<int32_t> rows_;
    std::unique_ptr<TProcDataStructure> structure_;
    int32_t nrOfInks_ = 0;
    int32_t nrOfChannels_ = 0;
    int32_t nrOfPatches_ = 0;
    int32_t mode_ = 0;
    std::vector<int32_t> modeRows_;
    int32_t failed_ = 0;
};

// Levels of the last ink and, per level, a grid of steps over the other inks (2 for 3 inks, 3
// for 4 inks). The grid operations work on the step list of one level at a time.
class TCgatsConverterLayoutNInk : public TCgatsConverterLayout {
public:
    int32_t IsGridLayout() const override { return 1; }
    int32_t Apply(const TProcDataStructure *structure) override;
    const std::vector<int32_t> *GetInkMap() const override { return &channelToInk_; }

    // Marks the cells of the level's patches on the grid of n steps (values in percent,
    // ascending); with counts, counts[s] grows by one per coordinate s of a marked cell. 1 when a
    // grid already exists.
    int32_t MarkGrid(int32_t level, int32_t *counts, int32_t n, const double *stepValues);
    // Clears every cell with a coordinate s; 1 without a grid.
    int32_t RemoveStep(int32_t s, int32_t *counts, int32_t n);
    // Writes the table of level levelIndex over the m kept steps; 1 without a grid.
    int32_t BuildTable(int32_t levelIndex, const int32_t *kept, int32_t m);
    void FreeGrid(int32_t n);

    // The same level operations under the names the N-and-K refinement and the process-data
    // adoption use.
    int32_t PlaceLevelPatches(int32_t level, int32_t *counts, int32_t n, const double *stepValues)
    {
        return MarkGrid(level, counts, n, stepValues);
    }
    int32_t DropStep(int32_t s, int32_t *counts, int32_t n) { return RemoveStep(s, counts, n); }
    int32_t RecordLevelPatches(int32_t levelIndex, const int32_t *kept, int32_t m)
    {
        return BuildTable(levelIndex, kept, m);
    }
    void ReleaseLevelGrid(int32_t n) { FreeGrid(n); }

    // Chart row of a node: coordinates 0 .. C - 2 are grid step indices in layout order (the first
    // fastest), coordinate C - 1 the level index; -1 outside the grid or for a failed layout.
    int32_t PatchIndex(const int32_t *coordinates) const;
    int32_t GetSampleIndex(const int32_t *coordinates) const { return PatchIndex(coordinates); }
    using TCgatsConverterLayout::GetSampleIndex;
    const std::vector<int32_t> *GetInkChannels() const override;
    // Follows the process-data structure of measured data: 0 done, 1 refused (layout unchanged).
    int32_t AdoptStructure(const TProcFileData *data);
    // Position -> chart channel; the last position holds the level ink.
    std::vector<int32_t> GetLayoutOrder() const;
    // The grid of one chart level (0, or 1 when the level holds no grid) and the flattened table
    // of all levels (0, or 1 when it is empty).
    int32_t BuildLevelGrid(int32_t level);
    int32_t BuildIndexTable();
    // Inserts a level-ink percentage into an ascending list unless a listed value lies within
    // 0.09 of it; 1 inserted, 0 present already.
    static int32_t cgats_insert_level(std::vector<double> &levels, double value);

protected:
    struct LevelPatch {
        double other[3] = {0, 0, 0};
        int32_t row = -1;
    };

    TCgatsConverterLayoutNInk(int32_t inks, const double *const *values, int32_t patches, int32_t channels,
                              const int32_t *selected, const int32_t *channelToInk, const int32_t *inkOrder);
    TCgatsConverterLayoutNInk(const TCgatsConverterLayoutNInk &other);

    int32_t Dimensions() const { return nrOfInks_ - 1; }
    int32_t CellIndex(const int32_t *c, int32_t n) const;
    // Builds the grid of one level; false when the level holds no complete grid of 2 steps or more.
    bool BuildLevel(int32_t level, std::vector<double> *keptSteps);
    // The structure and the patch-row list from the level tables of the given levels.
    void WriteLayout(const std::vector<int32_t> &levels, const std::vector<std::vector<double>> &steps);
    std::vector<int32_t> MakeKey() const;
    // Whether the chart's levels make a layout: at least two, from 0 to 100 %, the lowest and the
    // highest complete (at least 2^(C-1) patches including every solid combination of the grid
    // inks) and among the levels kept.
    bool CheckLevels(const std::vector<int32_t> &kept) const;
    // Whether a chart level is complete: enough patches and every solid grid-ink combination
    // (CheckCorners).
    bool LevelComplete(int32_t level) const;
    // Whether every solid combination of the grid inks (each 0 or 100 %) is printed at the level.
    bool CheckCorners(int32_t level) const;
    // The distinct level-ink percentages of the patches (the subset when given), ascending
    // (cgats_insert_level); false for a missing patch, fewer than two levels, or levels that do
    // not run from 0 to 100 %.
    bool AnalyseLevels(const double *const *values, int32_t patches, const int32_t *selected);
    // The patches of each level with their grid-ink percentages in layout order; false for a
    // patch whose level-ink value matches no level.
    bool CollectLevelPatches(const double *const *values, int32_t patches, const int32_t *selected);

    std::vector<double> levelValues_;
    std::vector<std::vector<LevelPatch>> levelPatches_;
    std::vector<std::vector<int32_t>> tables_;
    std::vector<int32_t> channelToInk_;
    std::vector<int32_t> inkChannel_; // channel of each ink position
    std::vector<int32_t> order_;      // order_[p]: the ink whose ink-order entry is p
    std::vector<uint8_t> presence_;
    std::vector<int32_t> grid_;
    int32_t gridSteps_ = 0;
};

class TCgatsConverterLayout3Ink : public TCgatsConverterLayoutNInk {
public:
    TCgatsConverterLayout3Ink(const double *const *values, int32_t patches, int32_t channels, const int32_t *selected,
                              const int32_t *channelToInk, const int32_t *inkOrder);
    TCgatsConverterLayout3Ink(const TCgatsConverterLayout3Ink &other) : TCgatsConverterLayoutNInk(other) {}
    TCgatsConverterLayout *Clone() const override;
};

class TCgatsConverterLayout4Ink : public TCgatsConverterLayoutNInk {
public:
    TCgatsConverterLayout4Ink(const double *const *values, int32_t patches, int32_t channels, const int32_t *selected,
                              const int32_t *channelToInk, const int32_t *inkOrder);
    TCgatsConverterLayout4Ink(const TCgatsConverterLayout4Ink &other) : TCgatsConverterLayoutNInk(other) {}
    TCgatsConverterLayout *Clone() const override;
};

// One layout made of sub-layouts, one per ink combination; the process order is the
// sub-layouts' orders one after the other.
class TCgatsConverterLayoutMerged : public TCgatsConverterLayout {
public:
    // inkMaps: one map per sub-layout (sub-layout ink to merged ink), identity maps when null.
    TCgatsConverterLayoutMerged(TCgatsConverterLayout *const *layouts, int32_t count, int32_t inks,
                                const std::vector<std::vector<int32_t>> *inkMaps);
    TCgatsConverterLayoutMerged(const TCgatsConverterLayoutMerged &other);
    ~TCgatsConverterLayoutMerged() override;

    int32_t IsGridLayout() const override { return 1; }
    int32_t IsMerged() const override { return 1; }
    TCgatsConverterLayout *Clone() const override;
    int32_t Apply(const TProcDataStructure *structure) override;
    int32_t GetNrOfLayouts() const override { return static_cast<int32_t>(layouts_.size()); }
    TCgatsConverterLayout *GetLayout(int32_t index) override;
    int32_t Rebuild();

private:
    std::vector<std::unique_ptr<TCgatsConverterLayout>> layouts_;
    std::vector<std::vector<int32_t>> inkMaps_;
};

// A Neugebauer chart: every ink only at 0 or 100 %, one patch per corner.
class TCgatsConverterLayoutNgb : public TCgatsConverterLayout {
public:
    TCgatsConverterLayoutNgb(const double *const *values, int32_t patches, int32_t channels,
                             const int32_t *channelToInk);
    TCgatsConverterLayoutNgb(const TCgatsConverterLayoutNgb &other);
    TCgatsConverterLayout *Clone() const override;
    bool IsValid() const override { return failed_ == 0; }
    int32_t Apply(const TProcDataStructure *structure) override;
};
