// The colour cleaner: contaminating inks leave the axis of a clean primary and the plane of a
// clean secondary, fully beyond 30 % of the tone scale and in proportion below it, fading out
// over the neighbouring nodes; the text forms of the clean-colour sets.
#include "md_tetra.h"
#include "tcolorcleaner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct TableDeleter {
    void operator()(md_tetrab_t *t) const { md_tetrab_free(t); }
};
using Table = std::unique_ptr<md_tetrab_t, TableDeleter>;

// A table of n inputs feeding n outputs where every node carries its own inks and, on every
// output, a contamination of 40 coverage bytes.
Table contaminated(int n, int points)
{
    Table t(md_tetra_new_default(n, n, points));
    std::vector<int32_t> index(size_t(n), 0);
    std::vector<uint8_t> in(static_cast<size_t>(n));
    for (int node = 0; node < md_tetrab_node_count(t.get()); ++node) {
        uint8_t *cell = md_tetrab_cell(t.get(), index.data(), in.data());
        for (int k = 0; k < n; ++k)
            cell[k] = uint8_t(std::max<int>(in[size_t(k)], 40));
        md_tetrab_next_node(t.get(), index.data());
    }
    return t;
}

uint8_t at(md_tetrab_t *t, std::vector<int32_t> index, int output) { return md_tetrab_cell(t, index.data(), nullptr)[output]; }

} // namespace

TEST(LinksColourCleaner, PrimaryAxisLosesOtherInks)
{
    const int N = 9;
    Table t = contaminated(3, N);
    TCleanColorSets sets;
    sets.AddPrimary(0);
    TColorCleaner cleaner(t.get(), 3, 3, N, sets);
    ASSERT_EQ(cleaner.Colours().size(), 1u);
    cleaner.Clean();
    for (int s = 0; s < N; ++s) {
        const double x = double(s) / (N - 1);
        const double kept = x > 0.3 ? 0.0 : 40.0 * (1 - x / 0.30000000000000004);
        EXPECT_NEAR(at(t.get(), {s, 0, 0}, 1), kept, 1.0) << s;
        EXPECT_NEAR(at(t.get(), {s, 0, 0}, 2), kept, 1.0) << s;
        EXPECT_EQ(at(t.get(), {s, 0, 0}, 0), std::max(int(std::lround(255.0 * s / (N - 1))), 40)) << "own ink kept";
    }
    // With 9 grid points nothing beside the axis changes.
    EXPECT_EQ(at(t.get(), {N - 1, 1, 0}, 1), 40);
}

TEST(LinksColourCleaner, NeighboursFadeWithDistance)
{
    const int N = 17; // the other inputs run over 0..1
    Table t = contaminated(3, N);
    TCleanColorSets sets;
    sets.AddPrimary(0);
    TColorCleaner(t.get(), 3, 3, N, sets).Clean();
    EXPECT_EQ(at(t.get(), {N - 1, 0, 0}, 2), 0);
    // One step away: weight 0.05^(1/2.4) of the contamination removed.
    const double w = std::pow(0.05, 1 / 2.4);
    EXPECT_NEAR(at(t.get(), {N - 1, 0, 1}, 2), 40 - std::max(0.0, w * 40), 1.0);
    EXPECT_EQ(at(t.get(), {N - 1, 0, 2}, 2), 40) << "beyond the box";
}

TEST(LinksColourCleaner, SecondariesMapsAndLimits)
{
    const int N = 9;
    Table t = contaminated(3, N);
    TCleanColorSets sets;
    sets.AddSecondary(1, 0);
    TColorCleaner(t.get(), 3, 3, N, sets).Clean();
    EXPECT_EQ(at(t.get(), {N - 1, N - 1, 0}, 2), 0) << "the plane of the secondary";
    EXPECT_EQ(at(t.get(), {N - 1, N - 1, 0}, 0), 255);
    // A primary whose ink is not a table input is skipped; so is a secondary with one such ink.
    const int32_t map[3] = {0, -1, 1};
    TCleanColorSets more;
    more.AddPrimary(1);
    more.AddPrimary(2);
    more.AddSecondary(1, 0);
    TColorCleaner mapped(t.get(), 3, 3, N, more, map, 3);
    ASSERT_EQ(mapped.Colours().size(), 1u);
    EXPECT_EQ(mapped.Colours()[0][0], std::make_pair(1, 2));
    // Beyond the limits nothing changes.
    Table big = contaminated(2, 34);
    TCleanColorSets one;
    one.AddPrimary(0);
    TColorCleaner(big.get(), 2, 2, 34, one).Clean();
    EXPECT_EQ(at(big.get(), {33, 0}, 1), 40);
}

TEST(LinksColourCleaner, TextForms)
{
    const TCleanColorSets six = TCleanColorSets::MakeDefault(6);
    EXPECT_EQ(CleanPrimariesText(six), "0 1 2 ");
    EXPECT_EQ(CleanSecondariesText(six), "1-0 2-0 2-1 ");
    TCleanColorSets read;
    ParseCleanPrimaries("4 7 x 9", read);
    ParseCleanSecondaries("2-1 3-0 5", read);
    EXPECT_EQ(CleanPrimariesText(read), "4 7 ");
    EXPECT_EQ(CleanSecondariesText(read), "2-1 3-0 ");
    TCleanColorSets a, b;
    a.AddPrimary(2), a.AddPrimary(0), b.AddPrimary(0), b.AddPrimary(2);
    EXPECT_TRUE(a.Equals(b));
}
