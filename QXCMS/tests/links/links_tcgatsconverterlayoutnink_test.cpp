// N-ink chart layouts: the level checks (span, merged values, complete levels and their solid
// corners), dropped grid steps, patch indices of grid nodes, the layout order and the adoption
// of the structure of measured process data.
#include "tcgatsconverterlayout.h"
#include "tprocfiledata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Rows = std::vector<std::vector<double>>;

std::vector<const double *> ptrs(const Rows &rows)
{
    std::vector<const double *> p;
    for (const auto &r : rows)
        p.push_back(r.data());
    return p;
}

// CMY grids over the steps at every black level (channels C, M, Y, K).
Rows cmyk(const std::vector<double> &levels, const std::vector<double> &steps)
{
    Rows rows;
    for (double k : levels)
        for (double c : steps)
            for (double m : steps)
                for (double y : steps)
                    rows.push_back({c, m, y, k});
    return rows;
}

bool valid(TCgatsConverterLayout &l) { return l.SetFailed(0) == 0; }

TEST(NInkLayout, LevelsMustSpanTheInkAndMergeWithinTolerance)
{
    {
        auto rows = cmyk({0, 50, 99.8}, {0, 50, 100});
        auto p = ptrs(rows);
        TCgatsConverterLayout4Ink layout(p.data(), int32_t(p.size()), 4, nullptr, nullptr, nullptr);
        EXPECT_FALSE(valid(layout)); // never reaches 99.91 %
    }
    {
        auto rows = cmyk({0.2, 50, 100}, {0, 50, 100});
        auto p = ptrs(rows);
        TCgatsConverterLayout4Ink layout(p.data(), int32_t(p.size()), 4, nullptr, nullptr, nullptr);
        EXPECT_FALSE(valid(layout)); // lowest above 0.09 %
    }
    {
        // Black printed at 49.95 and 50.02 %: one level.
        Rows rows = cmyk({0, 100}, {0, 50, 100});
        Rows mid = cmyk({49.95}, {0, 50, 100});
        for (size_t i = 0; i < mid.size(); ++i)
            mid[i][3] = i % 2 ? 50.02 : 49.95;
        rows.insert(rows.end(), mid.begin(), mid.end());
        auto p = ptrs(rows);
        TCgatsConverterLayout4Ink layout(p.data(), int32_t(p.size()), 4, nullptr, nullptr, nullptr);
        ASSERT_TRUE(valid(layout));
        EXPECT_EQ(layout.GetProcDataStructure()->GetNrOfLevels(0), 3);
    }
    std::vector<double> levels;
    EXPECT_EQ(TCgatsConverterLayoutNInk::cgats_insert_level(levels, 50), 1);
    EXPECT_EQ(TCgatsConverterLayoutNInk::cgats_insert_level(levels, 0), 1);
    EXPECT_EQ(TCgatsConverterLayoutNInk::cgats_insert_level(levels, 50.08), 0);
    EXPECT_EQ(TCgatsConverterLayoutNInk::cgats_insert_level(levels, 100), 1);
    EXPECT_EQ(levels, (std::vector<double>{0, 50, 100}));
}

TEST(NInkLayout, IncompleteLevelsAndMissingCorners)
{
    // A middle level of seven patches (one short of the eight solid corners) is no level.
    Rows rows = cmyk({0, 100}, {0, 50, 100});
    Rows few = cmyk({40}, {0, 100});
    few.pop_back();
    rows.insert(rows.end(), few.begin(), few.end());
    auto p = ptrs(rows);
    TCgatsConverterLayout4Ink layout(p.data(), int32_t(p.size()), 4, nullptr, nullptr, nullptr);
    ASSERT_TRUE(valid(layout));
    EXPECT_EQ(layout.GetProcDataStructure()->GetNrOfLevels(0), 2);

    // A middle level whose grid stops at 80 % lacks the solid corners: it is no level, although
    // its patches form a grid.
    Rows short_grid = cmyk({0, 100}, {0, 50, 100});
    Rows eighty = cmyk({50}, {0, 40, 80});
    short_grid.insert(short_grid.end(), eighty.begin(), eighty.end());
    auto s = ptrs(short_grid);
    TCgatsConverterLayout4Ink without_corners(s.data(), int32_t(s.size()), 4, nullptr, nullptr, nullptr);
    ASSERT_TRUE(valid(without_corners));
    EXPECT_EQ(without_corners.GetProcDataStructure()->GetNrOfLevels(0), 2);

    // The top level without the patch of every grid ink at 100 %: the chart is refused.
    Rows top = cmyk({0, 50, 100}, {0, 50, 100});
    top.erase(std::remove_if(top.begin(), top.end(),
                             [](const std::vector<double> &r) {
                                 return r[3] == 100 && r[0] == 100 && r[1] == 100 && r[2] == 100;
                             }),
              top.end());
    auto q = ptrs(top);
    TCgatsConverterLayout4Ink refused(q.data(), int32_t(q.size()), 4, nullptr, nullptr, nullptr);
    EXPECT_FALSE(valid(refused));
}

TEST(NInkLayout, PatchIndexAndLayoutOrder)
{
    // Channels K, C, M, Y with black as the level ink.
    Rows rows;
    for (double k : {0.0, 60.0, 100.0})
        for (double c : {0.0, 40.0, 100.0})
            for (double m : {0.0, 40.0, 100.0})
                for (double y : {0.0, 40.0, 100.0})
                    rows.push_back({k, c, m, y});
    auto p = ptrs(rows);
    const int32_t map[4] = {3, 0, 1, 2};
    TCgatsConverterLayout4Ink layout(p.data(), int32_t(p.size()), 4, nullptr, map, nullptr);
    ASSERT_TRUE(valid(layout));
    EXPECT_EQ(layout.GetLayoutOrder(), (std::vector<int32_t>{1, 2, 3, 0}));
    const std::vector<int32_t> order = layout.GetLayoutOrder();
    const double steps[3] = {0, 40, 100}, levels[3] = {0, 60, 100};
    for (int32_t l = 0; l < 3; ++l)
        for (int32_t a = 0; a < 3; ++a)
            for (int32_t b = 0; b < 3; ++b)
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t t[4] = {a, b, c, l};
                    const int32_t row = layout.PatchIndex(t);
                    ASSERT_GE(row, 0);
                    const double *v = p[size_t(row)];
                    EXPECT_EQ(v[order[0]], steps[a]);
                    EXPECT_EQ(v[order[1]], steps[b]);
                    EXPECT_EQ(v[order[2]], steps[c]);
                    EXPECT_EQ(v[order[3]], levels[l]);
                }
    const int32_t past_step[4] = {3, 0, 0, 0}, past_level[4] = {0, 0, 0, 3}, negative[4] = {0, -1, 0, 0};
    EXPECT_EQ(layout.PatchIndex(past_step), -1);
    EXPECT_EQ(layout.PatchIndex(past_level), -1);
    EXPECT_EQ(layout.PatchIndex(negative), -1);
    EXPECT_EQ(layout.PatchIndex(nullptr), -1);
    // The accelerators' names: the ink channels (ink position -> chart channel, the level ink
    // last), the sample index of a node and the samples in process order.
    ASSERT_NE(layout.GetInkChannels(), nullptr);
    EXPECT_EQ(*layout.GetInkChannels(), (std::vector<int32_t>{1, 2, 3, 0}));
    const int32_t node[4] = {2, 1, 0, 1};
    EXPECT_EQ(layout.GetSampleIndex(node), layout.PatchIndex(node));
    EXPECT_EQ(layout.GetSampleIndex(past_level), -1);
    ASSERT_EQ(layout.GetNrOfSamples(), layout.GetNrOfPatches(0));
    ASSERT_GT(layout.GetNrOfSamples(), 0);
    for (int32_t j = 0; j < layout.GetNrOfSamples(); ++j)
        EXPECT_EQ(layout.GetSampleIndex(j), layout.GetPatchRow(j, 0)) << j;
    EXPECT_EQ(layout.GetSampleIndex(-1), -1);
    // A layout that failed cannot tell its channels.
    const int32_t twice[4] = {0, 0, 1, 2};
    TCgatsConverterLayout4Ink broken(p.data(), int32_t(p.size()), 4, nullptr, twice, nullptr);
    EXPECT_EQ(broken.GetInkChannels(), nullptr);
}

TEST(NInkLayout, StepUsedByFewerPatchesIsDropped)
{
    Rows rows = cmyk({0, 100}, {0, 50, 100});
    // 25 % of cyan printed only with magenta and yellow at 0 and at 50 %.
    for (double k : {0.0, 100.0})
        for (double m : {0.0, 50.0})
            rows.push_back({25, m, 0, k});
    auto p = ptrs(rows);
    TCgatsConverterLayout4Ink layout(p.data(), int32_t(p.size()), 4, nullptr, nullptr, nullptr);
    ASSERT_TRUE(valid(layout));
    EXPECT_EQ(layout.GetProcDataStructure()->GetNrOfSteps(0)[0], 3);
    EXPECT_EQ(layout.BuildIndexTable(), 0);
    EXPECT_EQ(layout.BuildLevelGrid(0), 0);
    EXPECT_EQ(layout.BuildLevelGrid(7), 1);
}

TEST(NInkLayout, AdoptsTheStructureOfMeasuredData)
{
    Rows rows = cmyk({0, 50, 100}, {0, 50, 100});
    auto p = ptrs(rows);
    TCgatsConverterLayout4Ink layout(p.data(), int32_t(p.size()), 4, nullptr, nullptr, nullptr);
    ASSERT_TRUE(valid(layout));
    // Measured data of the lowest and the highest level only.
    const int32_t key[4] = {1, 2, 3, TProcDataStructure::kLevelInk};
    const int32_t level_count = 2, counts[2] = {3, 3};
    const double lv[2] = {1.0, 0.0};
    const double st[6] = {1.0, 0.5, 0.0, 1.0, 0.5, 0.0};
    TProcDataStructure two(1, 4, key, &level_count, lv, counts, st);
    ASSERT_EQ(two.GetErrorCode(), 0);
    const char *names[4] = {"c", "m", "y", "k"};
    TProcFileData data(nullptr, 0, 0, two, 4, names, names, 3, 0, 3, nullptr, "");
    ASSERT_EQ(layout.AdoptStructure(&data), 0);
    EXPECT_EQ(layout.GetNrOfPatches(0), 54);
    const int32_t top[4] = {2, 2, 2, 1};
    const int32_t row = layout.PatchIndex(top);
    ASSERT_GE(row, 0);
    EXPECT_EQ(rows[size_t(row)], (std::vector<double>{100, 100, 100, 100}));
    // A level the chart does not have: refused, the layout stays.
    const double other[2] = {1.0, 0.7};
    TProcDataStructure missing(1, 4, key, &level_count, other, counts, st);
    TProcFileData data2(nullptr, 0, 0, missing, 4, names, names, 3, 0, 3, nullptr, "");
    EXPECT_EQ(layout.AdoptStructure(&data2), 1);
    EXPECT_EQ(layout.GetNrOfPatches(0), 54);
    EXPECT_EQ(layout.AdoptStructure(nullptr), 1);
}

} // namespace
