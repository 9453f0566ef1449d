// Ink-based dot gain: a measured ink's tints between two grid points of a link move its input
// to where the straight line between the grid points' colours passes nearest to the measured
// colour, so that the link reproduces the measured tone values.
#include "qxcms_test_util.h"

#include "idb_ink.h"
#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Flat (grey) spectra: the CIELAB lightness of a flat reflectance r is 116 r^(1/3) - 16 under
// any illuminant, with a* = b* = 0.
TInkColor flat(double r) { return TInkColor{"spec", std::vector<double>(36, r)}; }
double lightness(double r) { return 116.0 * std::cbrt(r) - 16.0; }

class StrategyTintTableTest : public ::testing::Test {
protected:
    // The spot links of these tests have the grid of 8 nodes of the configuration's default for
    // links into four inks (the measured tints lie between its points); the database's own
    // configuration asks for a finer one.
    StrategyTintTableTest()
    {
        std::ofstream(tree / "w/cmn/cms.cfg") << "[plfac]\nnrcorrectinks=5\n\n[resolutions]\nfastmon4=9\naccumon4=17\n";
        tree.open();
    }
    qxtest::CmsTree tree{qxtest::CmsTree::Options{.open = false}};
    TIdb *idb() { return dynamic_cast<TIdb *>(tree.lib()->GetIdb()); }
    // A grey measured ink on a paper of 0.9: full tone 0.1, steps at the percentages given with
    // the reflectances given.
    std::unique_ptr<TInk> grey(const char *name, std::vector<double> pct, std::vector<double> r)
    {
        pct.push_back(100);
        r.push_back(0.1);
        std::vector<TInkColor> colours;
        for (double x : r)
            colours.push_back(flat(x));
        return std::unique_ptr<TInk>(
            idb()->NewInkFromColours(nullptr, name, int32_t(pct.size()), pct.data(), colours.data(), flat(0.9), 0));
    }
};

TEST_F(StrategyTintTableTest, TintsOnGridPointsKeepTheInput)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    // Steps at 25, 50 and 75 % lie on the grid of five points; 50.1 % lies within 1/510 of 50.
    auto ink = grey("Grid grey", {25, 50.1, 75}, {0.55, 0.4, 0.2});
    ASSERT_TRUE(ink);
    const std::vector<uint8_t> table = t.BuildTintTableForGrid(ink.get(), 5);
    ASSERT_EQ(table.size(), 256u);
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(table[size_t(x)], x) << "code " << x;
    // Only measured inks have tints.
    std::unique_ptr<TInk> colour(idb()->GetInk("TCS", "TCS05"));
    ASSERT_TRUE(colour);
    EXPECT_TRUE(t.BuildTintTableForGrid(colour.get(), 5).empty());
    EXPECT_TRUE(t.BuildTintTableForGrid(nullptr, 5).empty());
    EXPECT_TRUE(t.BuildTintTableForGrid(ink.get(), 1).empty());
}

TEST_F(StrategyTintTableTest, AMeasuredTintBetweenGridPointsMovesItsInput)
{
    ColTransfProof t{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    // The 37 % step prints as half the paper and half the full tone (a tone value of 50 %).
    auto ink = grey("Gained grey", {37}, {0.5});
    ASSERT_TRUE(ink);
    const int32_t scratch = idb()->GetNrOfInksInBook("nonsaveable");
    const std::vector<uint8_t> table = t.BuildTintTableForGrid(ink.get(), 5);
    ASSERT_EQ(table.size(), 256u);
    // Building the table leaves nothing behind in the scratch book.
    EXPECT_EQ(idb()->GetNrOfInksInBook("nonsaveable"), scratch);
    // The ink between measured steps mixes their reflectances: at 50 % (a grid point) 0.5 +
    // (0.1 - 0.5) x 13 / 63, at 25 % 0.9 + (0.5 - 0.9) x 25 / 37.
    const double l50 = lightness(0.5 - 0.4 * 13.0 / 63.0), l25 = lightness(0.9 - 0.4 * 25.0 / 37.0);
    const double f = (lightness(0.5) - l50) / (l25 - l50);
    // In no-ink fractions: the tint sits at 0.63 between the grid points 0.5 and 0.75; code 94
    // lies just above it, on the way to the grid point 0.75.
    const double value = 0.5 + 0.25 * f, g = 1.0 - 94.0 / 255.0;
    const double at94 = value + (0.75 - value) * (g - 0.63) / (0.75 - 0.63);
    EXPECT_NEAR(table[94], 255.0 * (1.0 - at94), 1.0);
    EXPECT_NE(table[94], 94);
    // Grid points and the ends keep their codes; the table rises.
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    EXPECT_EQ(table[128], 128);
    for (int x = 1; x < 256; ++x)
        EXPECT_GE(table[size_t(x)], table[size_t(x - 1)]) << "code " << x;
    // An input scale that runs backwards (255 no ink) gives the same table mirrored.
    t.inputZero = 255;
    t.inputFull = 0;
    const std::vector<uint8_t> back = t.BuildTintTableForGrid(ink.get(), 5);
    ASSERT_EQ(back.size(), 256u);
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(back[size_t(255 - x)], 255 - table[size_t(x)]) << "code " << x;
}

TEST_F(StrategyTintTableTest, OptimizedDotGainAppliesTheTableThroughTheSpotLink)
{
    auto ink = grey("Gained grey", {37}, {0.5});
    ASSERT_TRUE(ink);
    TInk *inks[1] = {ink.get()};
    const std::vector<uint8_t> codes = {0, 51, 94, 153, 204, 255};
    auto convert = [&](ColTransf &t, const std::vector<uint8_t> &in, std::vector<std::vector<uint8_t>> *out) {
        if (t.InitConvert(inks, nullptr, 1, 1, 0, 255, 1, 0, 255, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0) != 0)
            return false;
        out->assign(size_t(t.outputCount), std::vector<uint8_t>(in.size()));
        std::vector<uint8_t *> op;
        for (auto &p : *out)
            op.push_back(p.data());
        const uint8_t *ip[1] = {in.data()};
        return t.Convert(ip, op.data(), int32_t(in.size())) == 0;
    };
    ColTransfProof on{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    ColTransfProof off{tree.lib(), "drvxu", "Offset CMYK", "Press CMYK", 1, 0, 3};
    off.SetUseOptimizedDGCs(0);
    std::vector<std::vector<uint8_t>> a, b;
    ASSERT_TRUE(convert(on, codes, &a)) << on.message;
    EXPECT_TRUE(on.ConversionUsesCurves());
    // The table the conversion used, for the link it used.
    ASSERT_TRUE(convert(off, codes, &b)) << off.message;
    EXPECT_FALSE(off.ConversionUsesCurves());
    off.EndConvert(false);
    std::vector<uint8_t> shifted;
    ASSERT_NE(on.GetInputInkTable(0), nullptr);
    const std::vector<uint8_t> table = *on.GetInputInkTable(0);
    ASSERT_EQ(table.size(), 256u);
    EXPECT_NE(table[94], 94);
    for (uint8_t c : codes)
        shifted.push_back(table[c]);
    on.EndConvert(false);
    // Without the ink-based table, feeding the table's codes gives what the table gave.
    ASSERT_TRUE(convert(off, shifted, &b)) << off.message;
    off.EndConvert(false);
    EXPECT_EQ(a, b);
}

} // namespace
