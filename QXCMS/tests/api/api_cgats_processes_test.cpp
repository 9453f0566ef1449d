// The inks a chart stands for, the chart analysis over real processes of a scratch database,
// and the lists of colour-difference methods.
#include "qxcms_test_util.h"
#include "idb_ink.h"
#include "tcgats.h"
#include "tcms_base.h"
#include "tcms_cgats.h"
#include "tidb_base.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Five channels (cyan, magenta, yellow, black, orange) with typical offset solids, an optional
// "INKSET", and a few overprints.
std::string five_colour_chart(int ink_set)
{
    std::string text = "CGATS.17\n";
    if (ink_set >= 0)
        text += "INKSET \"" + std::to_string(ink_set) + "\"\n";
    text += "BEGIN_DATA_FORMAT\nSAMPLE_ID 5CLR_1 5CLR_2 5CLR_3 5CLR_4 5CLR_5 LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
            "NUMBER_OF_SETS 8\nBEGIN_DATA\n"
            "1 0 0 0 0 0 95 0 -2\n"
            "2 100 0 0 0 0 55 -37 -50\n"
            "3 0 100 0 0 0 48 74 -3\n"
            "4 0 0 100 0 0 89 -5 93\n"
            "5 0 0 0 100 0 16 0 0\n"
            "6 0 0 0 0 100 64 52 78\n"
            "7 100 100 0 0 0 24 22 -46\n"
            "8 0 100 100 0 0 47 68 48\n"
            "END_DATA\n";
    return text;
}

// Five channels as above in full grids: every combination of 0, 50 and 100 % of the process
// inks without orange, then orange at 100 and 50 % over the grid of magenta, yellow and black
// without cyan; Lab values of a plain press model whose orange solid is the one above.
std::string five_colour_grid_chart()
{
    std::string rows;
    int id = 1;
    auto row = [&](double c, double m, double y, double k, double o) {
        const double l =
            95 * (1 - 0.0045 * c) * (1 - 0.0050 * m) * (1 - 0.0012 * y) * (1 - 0.0085 * k) * (1 - 0.31 / 95 * o);
        const double a = (-0.37 * c + 0.74 * m - 0.05 * y + 0.52 * o) * (1 - 0.006 * k);
        const double b = (-0.50 * c - 0.03 * m + 0.93 * y + 0.78 * o) * (1 - 0.006 * k);
        char text[200];
        std::snprintf(text, sizeof text, "%d %g %g %g %g %g %.4f %.4f %.4f\n", id++, c, m, y, k, o, l, a, b);
        rows += text;
    };
    const double levels[3] = {0, 50, 100};
    for (double k : levels)
        for (double y : levels)
            for (double m : levels)
                for (double c : levels)
                    row(c, m, y, k, 0);
    for (double o : {100.0, 50.0})
        for (double k : levels)
            for (double y : levels)
                for (double m : levels)
                    row(0, m, y, k, o);
    return "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID 5CLR_1 5CLR_2 5CLR_3 5CLR_4 5CLR_5 LAB_L LAB_A LAB_B\n"
           "END_DATA_FORMAT\nNUMBER_OF_SETS " +
           std::to_string(id - 1) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

void delete_all(std::vector<TInk *> &inks)
{
    for (TInk *i : inks)
        TCMS_ObjDelete(i);
    inks.clear();
}

} // namespace

TEST(ChartInks, InksFromTheSolidsAndTheirSections)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    TCgats chart(five_colour_chart(-1).c_str(), TCgatsSource::Text);
    ASSERT_EQ(chart.GetError(), 0) << chart.GetErrorMessage();
    std::vector<TInk *> inks = TCMS_CgatsGetInks(tree.facade, &chart, false);
    ASSERT_EQ(inks.size(), 5u);
    double lab[3];
    ASSERT_EQ(TInk_GetLab(inks[4], lab), 0);
    EXPECT_NEAR(lab[0], 64, 0.5);
    EXPECT_NEAR(lab[2], 78, 0.5);
    delete_all(inks);
    // The "any inks" set 22 also takes the solids.
    TCgats open(five_colour_chart(22).c_str(), TCgatsSource::Text);
    inks = TCMS_CgatsGetInks(tree.facade, &open, false);
    EXPECT_EQ(inks.size(), 5u);
    delete_all(inks);

    // The sections of the chart: the process inks, and orange in place of cyan (code 1).
    std::vector<int32_t> codes;
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(tree.facade, &chart, codes), 2);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 1}));
    // A section of a few patches forms no chart layout, so no usable process: no section.
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsSplitSections(tree.facade, &chart).empty());

    // Split a chart of full grids through real processes: each section makes a usable process
    // of its own.
    TCgats grids(five_colour_grid_chart().c_str(), TCgatsSource::Text);
    ASSERT_EQ(grids.GetError(), 0) << grids.GetErrorMessage();
    std::vector<TCgats *> sections = TCMSLibrary::TCMS_CgatsSplitSections(tree.facade, &grids);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]->GetNrOfChannels(0), 4);
    EXPECT_EQ(sections[0]->GetNrOfSamples(0), 81); // every patch without orange
    // Orange stands in the cyan channel, completed by the patches of the first without cyan.
    EXPECT_EQ(sections[1]->GetNrOfSamples(0), 54 + 27);
    double v[4] = {}, orange[3] = {};
    ASSERT_EQ(sections[1]->GetDeviceValues(0, 0, v), 0);
    ASSERT_EQ(sections[1]->GetLab(0, 0, orange), 0);
    EXPECT_EQ(v[0], 100);
    EXPECT_NEAR(orange[0], 64, 1e-9);
    for (TCgats *s : sections) {
        TCMS_CgatsDelete(s);
    }
}

TEST(ChartInks, ChartsThatGiveNoInks)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    // A missing solid (no yellow patch), no library, no chart.
    std::string text = five_colour_chart(-1);
    text.replace(text.find("4 0 0 100 0 0 89 -5 93"), 22, "4 0 0 50 0 0 89 -5 50");
    TCgats no_yellow(text.c_str(), TCgatsSource::Text);
    ASSERT_EQ(no_yellow.GetError(), 0);
    EXPECT_TRUE(TCMS_CgatsGetInks(tree.facade, &no_yellow, false).empty());
    TCgats chart(five_colour_chart(-1).c_str(), TCgatsSource::Text);
    EXPECT_TRUE(TCMS_CgatsGetInks(nullptr, &chart, false).empty());
    EXPECT_TRUE(TCMS_CgatsGetInks(tree.facade, nullptr, true).empty());
    // A known ink set whose inks the database does not hold (this tree has no process inks)
    // gives none rather than a part.
    TCgats orange(five_colour_chart(3).c_str(), TCgatsSource::Text);
    std::vector<TInk *> inks = TCMS_CgatsGetInks(tree.facade, &orange, false);
    EXPECT_TRUE(inks.empty());
    delete_all(inks);
}

TEST(ChartInks, QualityCheckThroughRealProcesses)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    std::string rows;
    int id = 1;
    for (int k : {0, 100})
        for (int c : {0, 50, 100})
            for (int m : {0, 50, 100})
                for (int y : {0, 50, 100}) {
                    const double l = 95 - 0.2 * (c + m + y) - 0.5 * k;
                    rows += std::to_string(id++) + " " + std::to_string(c) + " " + std::to_string(m) + " " +
                            std::to_string(y) + " " + std::to_string(k) + " " + std::to_string(l < 5 ? 5 : l) + " " +
                            std::to_string(0.3 * (m - c)) + " " + std::to_string(0.4 * (y - c)) + "\n";
                }
    const std::string text = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A "
                             "LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 54\nBEGIN_DATA\n" +
                             rows + "END_DATA\n";
    TCgats a(text.c_str(), TCgatsSource::Text), b(text.c_str(), TCgatsSource::Text);
    ASSERT_EQ(a.GetError(), 0) << a.GetErrorMessage();
    // Two equal charts: each is as far from their average as the other, and not far.
    const std::vector<double> q = TCMSLibrary::TCMS_CgatsQualityCheck(tree.facade, {&a, &b});
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[0], q[1], 1e-9);
    EXPECT_LT(q[0], 0.5);

    // Three charts: each average Lab is the sum of the charts' Lab divided by their number.
    TCgats c(text.c_str(), TCgatsSource::Text);
    std::vector<std::vector<double>> mean;
    std::vector<std::vector<std::vector<double>>> each;
    std::vector<TCgats *> sets = TCMSLibrary::TCMS_CgatsQualityCheckSets(tree.facade, {&a, &b, &c}, &mean, &each);
    ASSERT_EQ(sets.size(), 3u);
    ASSERT_EQ(mean.size(), 54u);
    ASSERT_EQ(each.size(), 3u);
    for (size_t k = 0; k < mean.size(); ++k)
        for (size_t i = 0; i < 3; ++i)
            ASSERT_EQ(mean[k][i], (each[0][k][i] + each[1][k][i] + each[2][k][i]) / 3) << k << " " << i;
    for (TCgats *s : sets)
        TCMS_CgatsDelete(s);
}

// A section gives a usable process when a process made from it keeps at least half its
// patches as measurements; the process is stored only for the check and removed again.
TEST(ChartInks, SectionCheckThroughRealProcesses)
{
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    std::string rows;
    int id = 1;
    for (int k : {0, 100})
        for (int c : {0, 50, 100})
            for (int m : {0, 50, 100})
                for (int y : {0, 50, 100}) {
                    const double l = 95 - 0.2 * (c + m + y) - 0.5 * k;
                    rows += std::to_string(id++) + " " + std::to_string(c) + " " + std::to_string(m) + " " +
                            std::to_string(y) + " " + std::to_string(k) + " " + std::to_string(l < 5 ? 5 : l) + " " +
                            std::to_string(0.3 * (m - c)) + " " + std::to_string(0.4 * (y - c)) + "\n";
                }
    const std::string text = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A "
                             "LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 54\nBEGIN_DATA\n" +
                             rows + "END_DATA\n";
    TCgats section(text.c_str(), TCgatsSource::Text);
    ASSERT_EQ(section.GetError(), 0) << section.GetErrorMessage();
    int32_t before = 0, after = 0;
    tree.fac()->GetNrOfProcs(&before);
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsCheckSection(tree.facade, &section, 54));
    // Asked for more patches than twice the measurements the process keeps: not usable.
    EXPECT_FALSE(TCMSLibrary::TCMS_CgatsCheckSection(tree.facade, &section, 2 * 54 + 2));
    EXPECT_FALSE(TCMSLibrary::TCMS_CgatsCheckSection(tree.facade, nullptr, 54));
    tree.fac()->GetNrOfProcs(&after);
    EXPECT_EQ(after, before);
    qxtest::ErrorCapture quiet;
    EXPECT_EQ(tree.fac()->GetProc("_tmp_import_solvane_profile_section"), nullptr);
}

TEST(MatchMethods, CountsAndNamesAgree)
{
    EXPECT_EQ(TCMS_GetMatchMethodCount(0), 5);
    const char *const *names = TCMS_GetMatchMethodNames(0);
    ASSERT_NE(names, nullptr);
    const char *expected[] = {"CIELAB Delta E (Classic)", "Delta E 94", "Delta E 2000", "CMC(1:1)", "CMC(2:1)"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(names[i], expected[i]);
    // The colour-appearance spaces offer one formula each.
    EXPECT_EQ(TCMS_GetMatchMethodCount(1), 1);
    ASSERT_NE(TCMS_GetMatchMethodNames(1), nullptr);
    EXPECT_STREQ(TCMS_GetMatchMethodNames(1)[0], "CIECAM97s Delta E");
    EXPECT_EQ(TCMS_GetMatchMethodCount(2), 1);
    ASSERT_NE(TCMS_GetMatchMethodNames(2), nullptr);
    EXPECT_STREQ(TCMS_GetMatchMethodNames(2)[0], "CIECAM02 Delta E");
    for (int list : {-1, 3}) {
        EXPECT_EQ(TCMS_GetMatchMethodCount(list), -1);
        EXPECT_EQ(TCMS_GetMatchMethodNames(list), nullptr);
    }
}
