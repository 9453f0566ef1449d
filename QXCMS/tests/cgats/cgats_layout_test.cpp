// Chart layouts: grids recognised in patch lists, process order, Neugebauer corners, merged
// layouts, thinning to a patch budget, and the FOGRA39L chart.
#include "tcgats.h"
#include "tcgatsconverterlayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using Rows = std::vector<std::vector<double>>;

// Each pointer aims into the buffer of its row, so the rows must outlive the result. Shuffle
// before calling this: swapping rows afterwards would leave entry i pointing at values that are no
// longer rows[i].
std::vector<const double *> Ptrs(const Rows &rows)
{
    std::vector<const double *> p;
    for (const auto &r : rows)
        p.push_back(r.data());
    return p;
}

// CMYK patches: every K level, a full CMY grid over the steps.
Rows CmykGrid(const std::vector<double> &levels, const std::vector<double> &steps)
{
    Rows rows;
    // K varies slowest and Y fastest, so the row count is levels times steps cubed: three levels
    // and four steps give 3 * 64 = 192 rows.
    for (double k : levels)
        for (double c : steps)
            for (double m : steps)
                for (double y : steps)
                    rows.push_back({c, m, y, k});
    return rows;
}

void Shuffle(Rows &rows, unsigned seed)
{
    // A fixed seed repeats the order from run to run, but std::shuffle may order the rows
    // differently under another standard library, so the tests compare values and not literal row
    // numbers.
    std::mt19937 g(seed);
    std::shuffle(rows.begin(), rows.end(), g);
}

// Every process index 1..n names a row whose values are those of the structure's node i - 1;
// index 0 names the same row as index n.
void ExpectRoundTrip(TCgatsConverterLayout &layout, const std::vector<const double *> &values)
{
    // A failed ASSERT in a void helper returns from the helper alone; the calling test carries on
    // after it.
    const TProcDataStructure *s = layout.GetProcDataStructure();
    ASSERT_NE(s, nullptr);
    const int32_t n = layout.GetNrOfPatches(0);
    // The buffers below are sized from the layout's count while the structure fills them, so the
    // two counts have to agree before EnumeratePatches runs.
    ASSERT_EQ(s->CountPatches(0), n);
    const int32_t inks = s->GetNrOfInks();
    std::vector<std::vector<double>> nodes(n, std::vector<double>(inks));
    // EnumeratePatches writes through these pointers into nodes, which therefore must not be
    // resized from here on.
    std::vector<double *> np;
    for (auto &v : nodes)
        np.push_back(v.data());
    std::vector<int32_t> series(n);
    ASSERT_EQ(s->EnumeratePatches(np.data(), series.data()), 0);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t row = layout.GetPatchRow(i, 0);
        ASSERT_GE(row, 0) << i;
        // Nodes hold one minus the ink fraction, while the patch list holds percent: a node of 0.7
        // stands for (1 - 0.7) * 100 = 30 percent. The tolerance of 0.09 is in percent too.
        for (int32_t c = 0; c < inks; ++c)
            ASSERT_NEAR(values[row][c], (1.0 - nodes[i - 1][c]) * 100.0, 0.09) << i;
    }
    // The valid indices are 0 to n, with 0 as a second name for n; one step beyond either end
    // gives -1 and not a wrapped row.
    EXPECT_EQ(layout.GetPatchRow(0, 0), layout.GetPatchRow(n, 0));
    EXPECT_EQ(layout.GetPatchRow(n + 1, 0), -1);
    EXPECT_EQ(layout.GetPatchRow(-1, 0), -1);
}

} // namespace

TEST(CgatsLayout, CornerSetCountsInBinary)
{
    // Bit c of the corner number decides channel c, with channel 0 as the lowest bit: corner 3 is
    // binary 011 and so has channels 0 and 1 at 100 and channel 2 at 0.
    auto set = TCgatsConverterLayout::MakeCornerSet(3);
    ASSERT_EQ(set.size(), 8u);
    EXPECT_EQ(set[0], (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(set[1], (std::vector<double>{100, 0, 0}));
    EXPECT_EQ(set[2], (std::vector<double>{0, 100, 0}));
    EXPECT_EQ(set[3], (std::vector<double>{100, 100, 0}));
    EXPECT_EQ(set[7], (std::vector<double>{100, 100, 100}));
}

TEST(CgatsLayout, FourInkGridInShuffledOrder)
{
    Rows rows = CmykGrid({0, 40, 100}, {0, 30, 70, 100});
    Shuffle(rows, 7);
    auto p = Ptrs(rows);
    TCgatsConverterLayout4Ink layout(p.data(), static_cast<int32_t>(p.size()), 4, nullptr, nullptr, nullptr);
    ASSERT_EQ(layout.SetFailed(0), 0);
    EXPECT_TRUE(layout.IsValid());
    EXPECT_EQ(layout.IsGridLayout(), 1);
    EXPECT_EQ(layout.GetNrOfPatches(0), 3 * 64);
    const TProcDataStructure *s = layout.GetProcDataStructure();
    // The levels counted here are the three K values; the four steps of the CMY grid are not part
    // of this number.
    EXPECT_EQ(s->GetNrOfLevels(0), 3);
    EXPECT_EQ(s->GetKey(0)[3], TProcDataStructure::kLevelInk);
    ExpectRoundTrip(layout, p);
    // Entry 0 (index 0) is the paper white.
    const double *white = p[layout.GetPatchRow(0, 0)];
    // No ink value in the grid is negative, so a sum of zero means that all four are zero.
    EXPECT_EQ(white[0] + white[1] + white[2] + white[3], 0.0);
    // A plain layout answers to number 1 with itself and gives null for 0, unlike a merged layout,
    // whose sub-layouts are numbered from 0.
    EXPECT_EQ(layout.GetLayout(1), &layout);
    EXPECT_EQ(layout.GetLayout(0), nullptr);
    ASSERT_NE(layout.GetInkMap(), nullptr);
    // The constructor got no map, so channel i takes ink position i.
    EXPECT_EQ(*layout.GetInkMap(), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(CgatsLayout, ThreeInkGridWithInkMapOverMoreChannels)
{
    // Channels: black (level ink), an absent channel, cyan, magenta.
    Rows rows;
    for (double k : {0.0, 50.0, 100.0})
        for (double c : {0.0, 50.0, 100.0})
            for (double m : {0.0, 50.0, 100.0})
                rows.push_back({k, 0, c, m});
    rows.push_back({0, 100, 0, 0}); // not of this combination
    std::vector<int32_t> selected;
    // The list names rows 0 to 26 and so leaves out row 27, the extra patch. The patch count
    // passed to the constructor is the length of this list, not of the whole patch list.
    for (int32_t i = 0; i < 27; ++i)
        selected.push_back(i);
    // The map has one entry per channel holding its ink position, or -1 for a channel outside the
    // combination. Here magenta comes first, cyan second and black last, at position 2, as the
    // level ink.
    const int32_t map[4] = {2, -1, 1, 0};
    auto p = Ptrs(rows);
    TCgatsConverterLayout3Ink layout(p.data(), 27, 4, selected.data(), map, nullptr);
    ASSERT_EQ(layout.SetFailed(0), 0);
    EXPECT_EQ(layout.GetNrOfPatches(0), 27);
    EXPECT_EQ(layout.GetProcDataStructure()->GetKey(0)[1], TProcDataStructure::kAbsent);
    ExpectRoundTrip(layout, p);
}

TEST(CgatsLayout, RampsAndIncompleteStepsLeftOut)
{
    Rows rows = CmykGrid({0, 50, 100}, {0, 50, 100});
    // These K values occur with C, M and Y at zero and nowhere else, so none of them carries a
    // full CMY grid and none may become a level.
    for (double k : {5.0, 15.0, 25.0})
        rows.push_back({0, 0, 0, k}); // a ramp of black alone
    rows.push_back({25, 0, 0, 0});    // a step without its grid
    rows.push_back({25, 50, 0, 0});
    Shuffle(rows, 3);
    auto p = Ptrs(rows);
    TCgatsConverterLayout4Ink layout(p.data(), static_cast<int32_t>(p.size()), 4, nullptr, nullptr, nullptr);
    ASSERT_EQ(layout.SetFailed(0), 0);
    // Only the full grid remains of the 86 rows: 3 levels * 27 = 81. The three ramp patches and
    // the two patches with 25 percent cyan have no process index.
    EXPECT_EQ(layout.GetNrOfPatches(0), 81);
    EXPECT_EQ(layout.GetProcDataStructure()->GetNrOfSteps(0)[0], 3);
    ExpectRoundTrip(layout, p);
}

TEST(CgatsLayout, RefusedInput)
{
    Rows rows = {{0, 0, 0, 0}, {100, 100, 100, 100}};
    auto p = Ptrs(rows);
    struct Case {
        const char *what;
        int32_t patches;
        int32_t channels;
        std::vector<int32_t> map;
    };
    // Each case breaks one condition. With four inks the positions run from 0 to 3, so the 4 in
    // the last map is out of range, and the 0 used twice leaves position 1 without a channel.
    const Case cases[] = {
        {"no patches", 0, 4, {}},
        {"one step only", 1, 4, {}},
        {"channels without a map", 2, 5, {}},
        {"a position used twice", 2, 4, {0, 0, 2, 3}},
        {"a position out of range", 2, 4, {0, 1, 2, 4}},
    };
    for (const Case &c : cases) {
        TCgatsConverterLayout4Ink layout(p.data(), c.patches, c.channels, nullptr,
                                         c.map.empty() ? nullptr : c.map.data(), nullptr);
        // SetFailed(0) reads the stored failure and does not clear it, since IsValid still reports
        // false afterwards.
        EXPECT_NE(layout.SetFailed(0), 0) << c.what;
        EXPECT_FALSE(layout.IsValid()) << c.what;
        EXPECT_EQ(layout.Clone(), nullptr) << c.what;
        // The start value of 5 shows that CopyRows sets the count to 0 itself when it returns
        // null.
        int32_t n = 5;
        EXPECT_EQ(layout.CopyRows(&n), nullptr) << c.what;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(layout.GetPatchRow(0, 0), -1) << c.what;
        EXPECT_EQ(layout.Reduce(10, 0), 255) << c.what;
    }
}

TEST(CgatsLayout, GridMarkedTwiceRefused)
{
    Rows rows = CmykGrid({0, 50, 100}, {0, 50, 100});
    auto p = Ptrs(rows);
    TCgatsConverterLayout4Ink layout(p.data(), static_cast<int32_t>(p.size()), 4, nullptr, nullptr, nullptr);
    ASSERT_EQ(layout.SetFailed(0), 0);
    const double steps[3] = {0, 50, 100};
    std::vector<int32_t> counts(3, 0);
    // The marks made here stay with the layout until FreeGrid. MarkGrid is refused with 1 while
    // they exist, and RemoveStep depends on them, so the order is mark, remove steps, free.
    EXPECT_EQ(layout.MarkGrid(0, counts.data(), 3, steps), 0);
    EXPECT_EQ(counts, (std::vector<int32_t>{27, 27, 27}));
    // The refusal comes from the marks still held and not from the null counts, because the same
    // call succeeds after FreeGrid.
    EXPECT_EQ(layout.MarkGrid(0, nullptr, 3, steps), 1);
    EXPECT_EQ(layout.RemoveStep(1, counts.data(), 3), 0);
    EXPECT_EQ(counts[1], 0);
    layout.FreeGrid(3);
    EXPECT_EQ(layout.RemoveStep(1, counts.data(), 3), 1);
    EXPECT_EQ(layout.MarkGrid(0, nullptr, 3, steps), 0);
    // The second marking needs its own release, or the layout would keep its marks.
    layout.FreeGrid(3);
}

TEST(CgatsLayout, CloneAndCopyRows)
{
    Rows rows = CmykGrid({0, 50, 100}, {0, 50, 100});
    auto p = Ptrs(rows);
    TCgatsConverterLayout4Ink layout(p.data(), static_cast<int32_t>(p.size()), 4, nullptr, nullptr, nullptr);
    // Clone hands over a raw pointer that the caller owns.
    std::unique_ptr<TCgatsConverterLayout> copy(layout.Clone());
    ASSERT_NE(copy, nullptr);
    int32_t a = 0, b = 0;
    auto ra = layout.CopyRows(&a);
    auto rb = copy->CopyRows(&b);
    // The equal counts must be settled first, because the comparison below reads as many entries
    // from the copy as the original has.
    ASSERT_EQ(a, b);
    EXPECT_TRUE(std::equal(ra.get(), ra.get() + a, rb.get()));
    EXPECT_TRUE(copy->GetProcDataStructure()->IsEqual(*layout.GetProcDataStructure()));
}

TEST(CgatsLayout, NeugebauerCorners)
{
    // Two inks, channel 0 mapped last.
    Rows rows = {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {50, 0}, {0.09, 99.91}};
    // Channel 1 takes position 0 and channel 0 position 1, so the low bit of the corner number
    // belongs to channel 1. The patch {50, 0} is no corner, while {0.09, 99.91} is just near
    // enough to count as (0, 100).
    const int32_t map[2] = {1, 0};
    auto p = Ptrs(rows);
    TCgatsConverterLayoutNgb layout(p.data(), static_cast<int32_t>(p.size()), 2, map);
    ASSERT_EQ(layout.SetFailed(0), 0);
    EXPECT_TRUE(layout.IsValid());
    EXPECT_EQ(layout.IsGridLayout(), 0);
    int32_t n = 0;
    auto r = layout.CopyRows(&n);
    ASSERT_EQ(n, 4);
    // Corner order over (channel 1, channel 0): the later patch of the (0, 100) corner wins.
    EXPECT_EQ(r[0], 0);
    // Corner 1 has channel 1 at 100 and channel 0 at 0. Rows 2 and 5 both fit, and 5 comes later.
    // Corner 2 is the reverse, which is row 1.
    EXPECT_EQ(r[1], 5);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[3], 3);
    const TProcDataStructure *s = layout.GetProcDataStructure();
    EXPECT_EQ(s->GetKey(0)[0], 0);
    EXPECT_EQ(s->GetKey(0)[1], 1);
    EXPECT_EQ(layout.Apply(s), 0);
    // The step is removed from a copy so that the layout's own structure stays whole. A corner
    // layout accepts its own structure but not a thinned one.
    TProcDataStructure other(*s);
    other.RemoveStep(0, 0, 1);
    EXPECT_EQ(layout.Apply(&other), 1);
    // The four corners cannot be thinned: a budget of 2 is refused, while 5 already holds them all
    // and succeeds.
    EXPECT_EQ(layout.Reduce(2, 0), 255);
    EXPECT_EQ(layout.Reduce(5, 0), 0);

    // The value 0.0901 lies just past the 0.09 tolerance, so the corner (0, 100) has no patch and
    // the whole layout fails.
    Rows missing = {{0, 0}, {100, 0}, {0.0901, 100}, {100, 100}};
    auto q = Ptrs(missing);
    TCgatsConverterLayoutNgb failed(q.data(), 4, 2, map);
    EXPECT_NE(failed.SetFailed(0), 0);
    // Both channels claim position 0 and position 1 stays empty. The four patches passed do cover
    // all corners, so the map alone causes the refusal.
    const int32_t noLast[2] = {0, 0};
    TCgatsConverterLayoutNgb refused(p.data(), 4, 2, noLast);
    EXPECT_NE(refused.SetFailed(0), 0);
}

TEST(CgatsLayout, MergedLayouts)
{
    EXPECT_NE(TCgatsConverterLayoutMerged(nullptr, 0, 4, nullptr).SetFailed(0), 0);

    // The first grid has 3 * 27 = 81 patches and the second 2 * 8 = 16.
    Rows a = CmykGrid({0, 50, 100}, {0, 50, 100});
    Rows b = CmykGrid({0, 100}, {0, 100});
    auto pa = Ptrs(a), pb = Ptrs(b);
    TCgatsConverterLayout4Ink la(pa.data(), static_cast<int32_t>(pa.size()), 4, nullptr, nullptr, nullptr);
    TCgatsConverterLayout4Ink lb(pb.data(), static_cast<int32_t>(pb.size()), 4, nullptr, nullptr, nullptr);
    TCgatsConverterLayout *subs[2] = {&la, &lb};
    TCgatsConverterLayoutMerged merged(subs, 2, 4, nullptr);
    ASSERT_EQ(merged.SetFailed(0), 0);
    EXPECT_EQ(merged.IsMerged(), 1);
    EXPECT_EQ(merged.GetNrOfLayouts(), 2);
    ASSERT_NE(merged.GetLayout(0), nullptr);
    EXPECT_EQ(merged.GetLayout(0)->GetNrOfPatches(0), 81);
    EXPECT_EQ(merged.GetLayout(2), nullptr);
    EXPECT_EQ(merged.GetNrOfPatches(0), 81 + 16);
    EXPECT_EQ(merged.GetProcDataStructure()->GetNrOfSeries(), 2);
    // The merged order is the first sub-layout's order, then the second's.
    for (int32_t i = 1; i <= 81; ++i)
        EXPECT_EQ(merged.GetPatchRow(i, 0), la.GetPatchRow(i, 0));
    // Each sub-layout was built on its own pointer list, so these row numbers count within pb and
    // those of the loop above within pa. The merged layout passes them on without an offset.
    for (int32_t i = 1; i <= 16; ++i)
        EXPECT_EQ(merged.GetPatchRow(81 + i, 0), lb.GetPatchRow(i, 0));

    // A merged layout is not accepted as a sub-layout of another one.
    TCgatsConverterLayout *inner[1] = {&merged};
    EXPECT_NE(TCgatsConverterLayoutMerged(inner, 1, 4, nullptr).SetFailed(0), 0);

    std::unique_ptr<TCgatsConverterLayout> copy(merged.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetNrOfPatches(0), 97);
    // A null structure is refused with 1 and leaves the copy usable, as the next call and the
    // count of 97 show.
    EXPECT_EQ(copy->Apply(nullptr), 1);
    EXPECT_EQ(copy->Apply(merged.GetProcDataStructure()), 0);
    EXPECT_EQ(copy->GetNrOfPatches(0), 97);
}

TEST(CgatsLayout, ReduceToABudget)
{
    Rows rows = CmykGrid({0, 25, 50, 75, 100}, {0, 20, 40, 60, 80, 100});
    Shuffle(rows, 11);
    auto p = Ptrs(rows);
    TCgatsConverterLayout4Ink layout(p.data(), static_cast<int32_t>(p.size()), 4, nullptr, nullptr, nullptr);
    ASSERT_EQ(layout.SetFailed(0), 0);
    const int32_t n = layout.GetNrOfPatches(0);
    ASSERT_EQ(n, 5 * 216);
    // A budget above the present size succeeds and changes nothing.
    EXPECT_EQ(layout.Reduce(n + 1, 0), 0);
    EXPECT_EQ(layout.GetNrOfPatches(0), n);
    // The result 255 marks an unknown mode, whereas 1 means that the budget cannot be reached; in
    // the latter case the layout keeps all its patches.
    EXPECT_EQ(layout.Reduce(10, 3), 255);
    EXPECT_EQ(layout.Reduce(1, 0), 1);
    EXPECT_EQ(layout.GetNrOfPatches(0), n);
    EXPECT_EQ(layout.Reduce(400, 0), 0);
    EXPECT_LE(layout.GetNrOfPatches(0), 400);
    // The lower bound catches a reduction that meets the budget by throwing away far more than it
    // needs to.
    EXPECT_GT(layout.GetNrOfPatches(0), 100);
    ExpectRoundTrip(layout, p);
}

TEST(CgatsLayout, Fogra39ChartRoundTrips)
{
    // The chart is read from the system's colour directory, so the test fails, and is not skipped,
    // where that file is not installed.
    TCgats chart("/usr/share/color/icc/FOGRA39L.ti3");
    ASSERT_EQ(chart.GetError(), 0);
    const int32_t patches = chart.GetNrOfSamples(0);
    ASSERT_EQ(patches, 1617);
    Rows rows(patches, std::vector<double>(4));
    for (int32_t i = 0; i < patches; ++i)
        ASSERT_EQ(chart.GetDeviceValues(0, i, rows[i].data()), 0);
    auto p = Ptrs(rows);
    const int32_t order[4] = {0, 1, 2, 3};
    TCgatsConverterLayout4Ink layout(p.data(), patches, 4, nullptr, nullptr, order);
    ASSERT_EQ(layout.SetFailed(0), 0);
    EXPECT_TRUE(layout.IsValid());
    const TProcDataStructure *s = layout.GetProcDataStructure();
    EXPECT_GE(s->GetNrOfLevels(0), 3);
    EXPECT_GT(layout.GetNrOfPatches(0), 500);
    ExpectRoundTrip(layout, p);

    std::unique_ptr<TCgatsConverterLayout> copy(layout.Clone());
    ASSERT_NE(copy, nullptr);
    // Thinning the clone must leave the original at full size, since the original is thinned
    // separately below by applying the clone's structure.
    EXPECT_EQ(copy->Reduce(300, 0), 0);
    EXPECT_LE(copy->GetNrOfPatches(0), 300);
    ExpectRoundTrip(*copy, p);
    // The thinned structure applied to the full layout gives the same rows.
    ASSERT_EQ(layout.Apply(copy->GetProcDataStructure()), 0);
    // Equal counts come first so that the loop stays within the index range of both layouts. It
    // starts at 0 to cover the second name of the last patch as well.
    ASSERT_EQ(layout.GetNrOfPatches(0), copy->GetNrOfPatches(0));
    for (int32_t i = 0; i <= layout.GetNrOfPatches(0); ++i)
        EXPECT_EQ(layout.GetPatchRow(i, 0), copy->GetPatchRow(i, 0));
}

TEST(CgatsLayout, MergedLayoutReducedAcrossItsCombinations)
{
    // Two combinations over five inks: C, M, Y with K, and C, M, orange with K.
    Rows a, b;
    for (double k : {0.0, 50.0, 100.0})
        for (double c : {0.0, 25.0, 50.0, 75.0, 100.0})
            for (double m : {0.0, 25.0, 50.0, 75.0, 100.0})
                for (double y : {0.0, 25.0, 50.0, 75.0, 100.0}) {
                    // The innermost value is yellow in one list and orange in the other. Where it
                    // is 0 the two rows are equal, which happens for 3 * 25 = 75 of the 375 rows
                    // in each list.
                    a.push_back({c, m, y, k, 0});
                    b.push_back({c, m, 0, k, y});
                }
    // Both combinations select from one common list, so the merged row numbers can be checked
    // against p directly.
    Rows all = a;
    all.insert(all.end(), b.begin(), b.end());
    auto p = Ptrs(all);
    std::vector<int32_t> rowsA, rowsB;
    for (int32_t i = 0; i < static_cast<int32_t>(a.size()); ++i)
        rowsA.push_back(i);
    for (int32_t i = 0; i < static_cast<int32_t>(b.size()); ++i)
        rowsB.push_back(static_cast<int32_t>(a.size()) + i);
    // Each map switches off the ink of the other combination with -1. Yellow and orange both take
    // position 2, and black stays at 3 as the level ink.
    const int32_t mapA[5] = {0, 1, 2, 3, -1}, mapB[5] = {0, 1, -1, 3, 2};
    TCgatsConverterLayout4Ink la(p.data(), static_cast<int32_t>(rowsA.size()), 5, rowsA.data(), mapA, nullptr);
    TCgatsConverterLayout4Ink lb(p.data(), static_cast<int32_t>(rowsB.size()), 5, rowsB.data(), mapB, nullptr);
    ASSERT_EQ(la.SetFailed(0), 0);
    ASSERT_EQ(lb.SetFailed(0), 0);
    TCgatsConverterLayout *subs[2] = {&la, &lb};
    TCgatsConverterLayoutMerged merged(subs, 2, 5, nullptr);
    ASSERT_EQ(merged.SetFailed(0), 0);
    // Mode 0 counts the shared patches once per combination: 375 + 375 = 750.
    ASSERT_EQ(merged.GetNrOfPatches(0), 750);
    ExpectRoundTrip(merged, p);
    // The patches both combinations share (no yellow, no orange) count once in mode 1.
    EXPECT_LT(merged.GetNrOfPatches(1), 750);

    std::unique_ptr<TCgatsConverterLayout> copy(merged.Clone());
    ASSERT_EQ(copy->Reduce(300, 0), 0);
    EXPECT_LE(copy->GetNrOfPatches(0), 300);
    EXPECT_EQ(copy->GetNrOfLayouts(), 2);
    ExpectRoundTrip(*copy, p);

    // A fresh clone starts again from all 750 patches, so this reduction does not build on the one
    // above.
    std::unique_ptr<TCgatsConverterLayout> listed(merged.Clone());
    ASSERT_EQ(listed->Reduce(300, 1), 0);
    EXPECT_LE(listed->GetNrOfPatches(1), 300);
    ExpectRoundTrip(*listed, p);
    // In mode 1 the indices 0 to n - 1 are walked, whereas the round trip in mode 0 uses 1 to n.
    for (int32_t i = 0; i < listed->GetNrOfPatches(1); ++i)
        EXPECT_GE(listed->GetPatchRow(i, 1), 0) << i;
}
