// Correction groups and backgrounds: a background from an ink and an ink printed over it, the
// equality of correction groups by their backgrounds, the correction of an ink (its own entry,
// else the linear one), and the temporary groups of the correction database.
#include "classicdb_test_util.h"
#include "colourdb_test_util.h"

#include "idb_pit.h"
#include "pitdb.h"
#include "tcdb_base.h"
#include "tidb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TInkColor flat(double v) { return TInkColor{"spec", std::vector<double>(36, v)}; }

} // namespace

TEST(ColourDbCorrection, AnInkOverABackgroundFiltersItByItsTransparentPart)
{
    cdbtest::DbTree t;
    TInk kraft(t.lib.get(), flat(0.6)); // a brown board
    const TBackground board(kraft);
    EXPECT_EQ(board.GetColour(), flat(0.6));
    struct Case {
        double ink, opacity, over;
    };
    // Transparent: the board times the ink against a perfect white; opaque: the ink alone.
    for (const Case &c : {Case{0.5, 0, 0.3}, Case{0.5, 1, 0.5}, Case{0.5, 0.5, 0.4}, Case{1.0, 0, 0.6}}) {
        TInk ink(t.lib.get(), flat(c.ink));
        ink.GetInkRep()->SetOpacity(c.opacity);
        const TBackground printed(board, ink);
        ASSERT_FALSE(printed.IsEmpty());
        EXPECT_NEAR(printed.GetColour().values[7], c.over, 1e-12) << c.ink << " " << c.opacity;
    }
    // A measured ink filters against its own paper: its full tone on a paper of 0.8.
    TInkSeries white;
    white.substrate = flat(0.8);
    white.concentrations = {100};
    white.colors = {flat(0.4)};
    TInk measured(t.lib.get(), "M", white, TInkSeries(), TInkSeries());
    EXPECT_NEAR(TBackground(board, measured).GetColour().values[0], 0.6 * 0.4 / 0.8, 1e-12);
    // Colours that are not spectra do not combine.
    TInk lab(t.lib.get(), TInkColor{"lab", {50, 0, 0}});
    EXPECT_TRUE(TBackground(board, lab).IsEmpty());
    EXPECT_TRUE(TBackground(TBackground(lab), kraft).IsEmpty());
}

TEST(ColourDbCorrection, GroupsCompareByBackgroundAndGiveEachInkACorrection)
{
    qxtest::ColourDbTree tree;
    TLibrary *lib = tree.library().get();
    TIdb *idb = lib ? static_cast<TIdb *>(lib->GetIdb()) : nullptr;
    ASSERT_NE(idb, nullptr);
    ASSERT_EQ(idb->CreateBook("Spot", nullptr, 1, 2, 1, 0), 0);
    const double lab[3] = {50, 60, 40};
    ASSERT_EQ(tcdb_add_ink_lab(idb, "Spot", nullptr, "Red", 0, lab), 0);
    ASSERT_EQ(tcdb_add_ink_lab(idb, "Spot", nullptr, "Blue", 0, lab), 0);
    TCorPitDb cor(lib);
    TInk kraft(lib, flat(0.6)), grey(lib, flat(0.5));
    const TBackground board(kraft), other(grey);
    std::unique_ptr<TWFC> paper(cor.CreateWFC(nullptr)), on_board(cor.CreateWFC(&board)),
        on_other(cor.CreateWFC(&other)), copy;
    ASSERT_TRUE(paper && on_board && on_other);
    copy = std::make_unique<TWFC>(*on_board);
    EXPECT_TRUE(*paper == *std::unique_ptr<TWFC>(cor.CreateWFC(nullptr)));
    EXPECT_TRUE(*copy == *on_board);
    EXPECT_FALSE(*on_board == *on_other);
    EXPECT_FALSE(*paper == *on_board);
    // Red has an entry of its own; Blue gets the linear one; an unknown ink none.
    unsigned char darker[201];
    for (int i = 0; i < 201; ++i)
        darker[i] = static_cast<unsigned char>(std::min(200, i + 20));
    ASSERT_EQ(on_board->SetInkCorrection("Spot", "Red", TPit(lib, darker, 201)), 0);
    const TPit *red = TWFC::GetInkCorrection(on_board.get(), "spot", "RED");
    const TPit *blue = TWFC::GetInkCorrection(on_board.get(), "Spot", "Blue");
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    double out = 0;
    ASSERT_EQ(const_cast<TPit *>(blue)->ApplyDgc(0.5, &out), 0);
    EXPECT_NEAR(out, 0.5, 1e-9);
    ASSERT_EQ(const_cast<TPit *>(red)->ApplyDgc(0.5, &out), 0);
    EXPECT_GT(std::abs(out - 0.5), 0.05) << "its own curve, not the linear one";
    EXPECT_EQ(TWFC::GetInkCorrection(on_board.get(), "Spot", "Green"), nullptr);
    EXPECT_EQ(TWFC::GetInkCorrection(nullptr, "Spot", "Red"), nullptr);
    // A copy made before the entry has none; one made after keeps its own past the original.
    EXPECT_EQ(TWFC::GetInkCorrection(copy.get(), "Spot", "Red"), TWFC::GetInkCorrection(copy.get(), "Spot", "Blue"));
    copy = std::make_unique<TWFC>(*on_board);
    on_board.reset();
    const TPit *copied = TWFC::GetInkCorrection(copy.get(), "Spot", "Red");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, TWFC::GetInkCorrection(copy.get(), "Spot", "Blue"));
    EXPECT_EQ(on_other->SetInkCorrection("Spot", "", TPit(lib, darker, 201)), -1);
}

TEST(ColourDbCorrection, TemporaryGroupsLiveWhileProcessesHoldThem)
{
    cdbtest::DbTree t;
    TCorPitDb cor(t.lib.get());
    TInk kraft(t.lib.get(), flat(0.6));
    const TBackground board(kraft);
    ASSERT_EQ(cor.CreateTempWFC("kraft", "", &board), 0);
    EXPECT_EQ(cor.CreateTempWFC("kraft", "", nullptr), -1) << "the name is taken";
    EXPECT_EQ(cor.CreateTempWFC("KRAFT", "", nullptr), -1) << "in any letter case";
    EXPECT_EQ(cor.CreateTempWFC("", "", nullptr), -1);
    TWFC *held = cor.GetTemp("kraft");
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->GetBackground(), nullptr);
    EXPECT_EQ(held->GetBackground()->GetColour(), flat(0.6));
    EXPECT_EQ(cor.GetTemp("other"), nullptr);
    EXPECT_EQ(cor.ReleaseTemp(held), 0); // the process's use
    EXPECT_EQ(cor.GetTemp("Kraft"), held);
    EXPECT_EQ(cor.ReleaseTemp(held), 0);
    EXPECT_EQ(cor.ReleaseTemp(held), 0); // the creation's use: gone
    EXPECT_EQ(cor.GetTemp("kraft"), nullptr);
    EXPECT_EQ(cor.ReleaseTemp(held), -1);
    EXPECT_EQ(cor.CreateTempWFC("kraft", "", nullptr), 0) << "the name is free again";
}
