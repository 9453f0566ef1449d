// Quality check, averaging and extended-gamut sections, run through real print processes of a
// scratch colour database.
#include "qxcms_test_util.h"
#include "tcms_cgats.h"
#include "tcms_proc.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class CgatsChartAnalysis : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(tree_.lib(), nullptr); }
    qxtest::CmsTree tree_;
    std::shared_ptr<TCMSLibrary> lib_ = tree_.facade;
};

// A plain press model: CMYK in percent to Lab, shifted in lightness.
std::vector<double> PressLab(double c, double m, double y, double k, double shift)
{
    const double l = 95 * (1 - 0.0045 * c) * (1 - 0.0050 * m) * (1 - 0.0012 * y) * (1 - 0.0085 * k) + shift;
    const double a = (-0.37 * c + 0.74 * m - 0.05 * y) * (1 - 0.006 * k);
    const double b = (-0.50 * c - 0.03 * m + 0.93 * y) * (1 - 0.006 * k);
    return {l, a, b};
}

// A CMYK chart of full grids (every combination of the levels of cyan, magenta and yellow, over
// each level of black) that makes a usable print process; its Lab is the press model's.
std::unique_ptr<TCgats> GridChart(double shift, const std::vector<double> &blacks = {0, 100})
{
    std::string rows;
    int id = 1;
    for (double k : blacks)
        for (double c : {0.0, 50.0, 100.0})
            for (double m : {0.0, 50.0, 100.0})
                for (double y : {0.0, 50.0, 100.0}) {
                    const std::vector<double> lab = PressLab(c, m, y, k, shift);
                    char text[200];
                    std::snprintf(text, sizeof text, "%d %g %g %g %g %.4f %.4f %.4f\n", id++, c, m, y, k, lab[0],
                                  lab[1], lab[2]);
                    rows += text;
                }
    const std::string text = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A "
                             "LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
                             std::to_string(id - 1) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
    auto chart = std::make_unique<TCgats>(text.c_str(), TCgatsSource::Text);
    EXPECT_EQ(chart->GetError(), 0) << chart->GetErrorMessage();
    return chart;
}

std::unique_ptr<TCgats> Chart(int patches, double labOffset, int channels = 4,
                              const std::vector<std::vector<double>> *dev = nullptr,
                              const std::vector<std::vector<double>> *labs = nullptr)
{
    std::vector<std::vector<double>> d, l;
    for (int i = 0; i < patches; ++i) {
        d.push_back(std::vector<double>(size_t(channels), 0.0));
        d.back()[0] = 100.0 * i / std::max(patches - 1, 1);
        l.push_back({50 + labOffset + i, 0, 0});
    }
    if (dev)
        d = *dev;
    if (labs)
        l = *labs;
    std::vector<const double *> pd, pl;
    for (auto &x : d)
        pd.push_back(x.data());
    for (size_t i = 0; i < d.size(); ++i) {
        if (l.size() <= i)
            l.push_back({50, 0, 0});
        pl.push_back(l[i].data());
    }
    auto c = std::make_unique<TCgats>();
    c->BuildChart(100, 0, int(d.size()), nullptr, channels, pd.data(), pl.data(), nullptr, nullptr, 0, nullptr, 6, 0,
                  0);
    return c;
}

// Typical solids of the process inks and of extended-gamut inks, Lab.
const std::vector<double> kPaper = {95, 0, -2}, kCyan = {55, -37, -50}, kMagenta = {48, 74, -3}, kYellow = {89, -5, 93},
                          kBlack = {16, 0, 0}, kOrange = {64, 52, 78}, kGreen = {52, -70, 20}, kViolet = {30, 40, -60};

// A chart of paper and every solid of the inks (one channel each).
std::unique_ptr<TCgats> SolidsChart(const std::vector<std::vector<double>> &solids)
{
    const int n = int(solids.size());
    std::vector<std::vector<double>> dev(1, std::vector<double>(size_t(n), 0.0)), lab = {kPaper};
    for (int i = 0; i < n; ++i) {
        dev.push_back(std::vector<double>(size_t(n), 0.0));
        dev.back()[size_t(i)] = 100;
        lab.push_back(solids[size_t(i)]);
    }
    return Chart(0, 0, n, &dev, &lab);
}

int32_t ProcCount(TProcFac *fac)
{
    int32_t n = 0;
    fac->GetNrOfProcs(&n);
    return n;
}

} // namespace

TEST_F(CgatsChartAnalysis, QualityCheckOfTwoEqualCharts)
{
    TProcFac *fac = tree_.fac();
    ASSERT_NE(fac, nullptr);
    const int32_t before = ProcCount(fac);
    auto a = GridChart(0), b = GridChart(0);
    std::vector<double> q = TCMSLibrary::TCMS_CgatsQualityCheck(lib_, {a.get(), b.get()});
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[1], q[0], 1e-12); // each is as far from the average as the other
    EXPECT_LT(q[0], 1e-6);
    // Two charts one unit of lightness either side of the press: each about as far from the
    // average (paper moves too, so the processes' own white shifts the other patches a little).
    auto up = GridChart(1), down = GridChart(-1);
    q = TCMSLibrary::TCMS_CgatsQualityCheck(lib_, {up.get(), down.get()});
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[0], 1.0, 0.5);
    EXPECT_NEAR(q[1], q[0], 1e-6);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsQualityCheck(lib_, {a.get()}), std::vector<double>{0.0});
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsQualityCheck(lib_, {}).empty());

    // Sampled on the patches of the largest chart (three levels of black, 81 patches).
    auto big = GridChart(0, {0, 50, 100});
    std::vector<std::vector<double>> avg;
    std::vector<std::vector<std::vector<double>>> each;
    std::vector<TCgats *> sets = TCMSLibrary::TCMS_CgatsQualityCheckSets(lib_, {a.get(), big.get()}, &avg, &each);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(avg.size(), 81u);
    ASSERT_EQ(each.size(), 2u);
    EXPECT_EQ(each[0].size(), 81u);
    ASSERT_TRUE(sets[0]);
    EXPECT_EQ(sets[0]->GetNrOfSamples(0), 81);
    double dv[4];
    ASSERT_EQ(sets[1]->GetDeviceValues(0, 6, dv), 0);
    EXPECT_NEAR(dv[1], 100, 1e-9); // cyan 0, magenta 100, yellow 0
    // The largest chart's own process gives its measured Lab back on its patches.
    const std::vector<double> lab6 = PressLab(0, 100, 0, 0, 0);
    EXPECT_NEAR(each[1][6][0], lab6[0], 0.5);
    for (TCgats *c : sets)
        TCMS_CgatsDelete(c);

    // A chart that makes no process ends the check with nothing.
    auto few = Chart(3, 0);
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsQualityCheckSets(lib_, {a.get(), few.get()}, &avg, &each).empty());
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsQualityCheck(lib_, {a.get(), few.get()}).empty());
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsQualityCheck(nullptr, {a.get(), b.get()}).empty());
    // The temporary processes are not stored.
    EXPECT_EQ(ProcCount(fac), before);
}

TEST_F(CgatsChartAnalysis, Averaging)
{
    auto a = Chart(4, 0), b = Chart(4, 2), c = Chart(5, 0);
    std::unique_ptr<TCgats> avg(TCMSLibrary::TCMS_CgatsAverage(lib_, {a.get(), b.get()}));
    ASSERT_TRUE(avg);
    double lab[3];
    ASSERT_EQ(avg->GetLab(0, 2, lab), 0);
    EXPECT_NEAR(lab[0], 53, 1e-4);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsAverage(lib_, {a.get(), c.get()}), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsAverage(lib_, {}), nullptr);
    std::unique_ptr<TCgats> one(TCMSLibrary::TCMS_CgatsAverage(lib_, {a.get()}));
    ASSERT_TRUE(one);
    EXPECT_TRUE(*one == *a);
    // A chart without Lab adds nothing stale: the average fails.
    double d0[4] = {0, 0, 0, 0};
    const double *pd[1] = {d0};
    TCgats noLab;
    noLab.BuildChart(100, 0, 1, nullptr, 4, pd, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    auto single = Chart(1, 0);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsAverage(lib_, {single.get(), &noLab}), nullptr);
}

// An average is the sum over the charts divided by their number (not a sum of shares, which
// rounds differently), and one chart needs no library to be handed back as a copy.
TEST_F(CgatsChartAnalysis, AveragesAreSumsDividedByTheCount)
{
    auto a = Chart(4, -47.17), b = Chart(4, 33.58), c = Chart(4, -6.72);
    std::unique_ptr<TCgats> avg(TCMSLibrary::TCMS_CgatsAverage(lib_, {a.get(), b.get(), c.get()}));
    ASSERT_TRUE(avg);
    for (int k = 0; k < 4; ++k) {
        double la[3], lb[3], lc[3], l[3];
        ASSERT_EQ(a->GetLab(0, k, la), 0);
        ASSERT_EQ(b->GetLab(0, k, lb), 0);
        ASSERT_EQ(c->GetLab(0, k, lc), 0);
        ASSERT_EQ(avg->GetLab(0, k, l), 0);
        EXPECT_EQ(l[0], (la[0] + lb[0] + lc[0]) / 3) << k;
    }

    auto q = GridChart(0), r = GridChart(0.5), t = GridChart(-0.3);
    std::vector<std::vector<double>> mean;
    std::vector<std::vector<std::vector<double>>> each;
    std::vector<TCgats *> sets =
        TCMSLibrary::TCMS_CgatsQualityCheckSets(lib_, {q.get(), r.get(), t.get()}, &mean, &each);
    ASSERT_EQ(sets.size(), 3u);
    ASSERT_EQ(mean.size(), 54u);
    ASSERT_EQ(each.size(), 3u);
    for (size_t k = 0; k < 54; ++k)
        EXPECT_EQ(mean[k][0], (each[0][k][0] + each[1][k][0] + each[2][k][0]) / 3) << k;
    for (TCgats *s : sets)
        TCMS_CgatsDelete(s);

    std::unique_ptr<TCgats> copy(TCMSLibrary::TCMS_CgatsAverage(nullptr, {a.get()}));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(*copy == *a);
    std::vector<TCgats *> one = TCMSLibrary::TCMS_CgatsQualityCheckSets(nullptr, {a.get()}, nullptr, nullptr);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_TRUE(one[0]);
    EXPECT_TRUE(*one[0] == *a);
    TCMS_CgatsDelete(one[0]);
}

TEST_F(CgatsChartAnalysis, SectionCodesSubstitutionAndCompletion)
{
    std::vector<int32_t> codes;
    // CMYK, orange (in place of cyan, code 1), green (magenta, 2), violet (yellow, 3): the ink
    // database classifies the inks made from the chart's solids.
    auto seven = SolidsChart({kCyan, kMagenta, kYellow, kBlack, kOrange, kGreen, kViolet});
    ASSERT_EQ(seven->GetError(), 0) << seven->GetErrorMessage();
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, seven.get(), codes), 4);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 1, 2, 3}));
    // A neutral extra ink falls outside the hue classes: still a section, but no code.
    auto grey = SolidsChart({kCyan, kMagenta, kYellow, kBlack, kOrange, {60, 0, 0}, kViolet});
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, grey.get(), codes), 4);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 1, 3}));
    auto four = SolidsChart({kCyan, kMagenta, kYellow, kBlack});
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, four.get(), codes), 1);
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    // No solids to make inks from, no library: -1.
    auto noSolids = Chart(2, 0, 7);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, noSolids.get(), codes), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(nullptr, seven.get(), codes), -1);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, nullptr, codes), -1);

    // Orange (channel 4) replaces magenta (code 2).
    std::vector<int32_t> c2 = {0, 2};
    double v[5] = {0, 0, 0, 0, 40};
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(v, 2, c2), 0);
    EXPECT_EQ(v[1], 40);
    double w[5] = {0, 10, 0, 0, 40};
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(w, 2, c2), -1);
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(w, 0, c2), 0);
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(w, 4, c2), -1);
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(w, 3, c2), -1); // a code no extra ink has

    std::vector<std::vector<double>> d0 = {{0, 0, 0, 0}, {50, 0, 0, 0}, {0, 50, 0, 0}}, l0 = {{1}, {2}, {3}}, s0;
    std::vector<std::vector<double>> d = {{0, 0, 0, 0}}, l = {{9}}, s;
    EXPECT_EQ(TCMS_CgatsCompleteSection(2, d0, l0, s0, d, l, s), 1);
    EXPECT_EQ(d.size(), 2u); // the cyan patch joins; paper is already held; magenta is replaced
    EXPECT_EQ(l.back()[0], 2);
    std::vector<std::vector<double>> empty, el, es;
    EXPECT_EQ(TCMS_CgatsCompleteSection(2, d0, l0, s0, empty, el, es), 1);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(TCMS_CgatsCompleteSection(5, d0, l0, s0, d, l, s), -1);
}

// The extra ink a patch prints: channels from the fifth on at 1 % or more; two of them cannot
// be placed, one takes its section's code.
TEST_F(CgatsChartAnalysis, ExtraInkOfAPatch)
{
    std::vector<std::vector<double>> dev = {{10, 20, 0, 0, 0, 0, 0},
                                            {0, 0, 0, 0, 40, 0, 0},
                                            {0, 0, 0, 0, 0, 0.5, 60},
                                            {0, 0, 0, 0, 30, 30, 0},
                                            {0, 0, 0, 0, 0, 0.99, 0}};
    auto c = Chart(0, 0, 7, &dev);
    ASSERT_EQ(c->GetError(), 0) << c->GetErrorMessage();
    const std::vector<int32_t> codes = {0, 1, 2, 3};
    int32_t code = -7;
    EXPECT_EQ(GetExtraInkCode(*c, 0, 7, codes, code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GetExtraInkCode(*c, 1, 7, codes, code), 0);
    EXPECT_EQ(code, 1); // channel 4: codes[1]
    EXPECT_EQ(GetExtraInkCode(*c, 2, 7, codes, code), 0);
    EXPECT_EQ(code, 3); // channel 6; channel 5 at 0.5 % is no ink
    code = -7;
    EXPECT_EQ(GetExtraInkCode(*c, 3, 7, codes, code), -1);
    EXPECT_EQ(code, -7);
    EXPECT_EQ(GetExtraInkCode(*c, 4, 7, codes, code), 0);
    EXPECT_EQ(code, 0);
    // An extra ink whose channel has no code of its own cannot be placed.
    EXPECT_EQ(GetExtraInkCode(*c, 2, 7, {0, 1}, code), -1);
}

TEST_F(CgatsChartAnalysis, SplitSections)
{
    // Six channels: CMYK, orange (replaces cyan), green (replaces magenta), in full grids: the
    // process inks over two levels of black, then each extra ink at 100 and 50 % over the grid
    // of the process inks it leaves.
    std::string rows;
    int id = 1;
    auto row = [&](double c, double m, double y, double k, double o, double g) {
        const double l = 95 * (1 - 0.0045 * c) * (1 - 0.0050 * m) * (1 - 0.0012 * y) * (1 - 0.0085 * k) *
                         (1 - 0.0033 * o) * (1 - 0.0045 * g);
        const double a = (-0.37 * c + 0.74 * m - 0.05 * y + 0.52 * o - 0.70 * g) * (1 - 0.006 * k);
        const double b = (-0.50 * c - 0.03 * m + 0.93 * y + 0.78 * o + 0.20 * g) * (1 - 0.006 * k);
        char text[200];
        std::snprintf(text, sizeof text, "%d %g %g %g %g %g %g %.4f %.4f %.4f\n", id++, c, m, y, k, o, g, l, a, b);
        rows += text;
    };
    const double levels[3] = {0, 50, 100};
    for (double k : {0.0, 100.0})
        for (double c : levels)
            for (double m : levels)
                for (double y : levels)
                    row(c, m, y, k, 0, 0);
    for (double e : {100.0, 50.0})
        for (double k : {0.0, 100.0})
            for (double u : levels)
                for (double y : levels) {
                    row(0, u, y, k, e, 0); // orange over magenta and yellow
                    row(u, 0, y, k, 0, e); // green over cyan and yellow
                }
    row(0, 0, 0, 0, 50, 50); // two extra inks: in no section
    row(20, 0, 0, 0, 40, 0); // orange over the cyan it replaces: in no section
    const std::string text = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID 6CLR_1 6CLR_2 6CLR_3 6CLR_4 6CLR_5 6CLR_6 "
                             "LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
                             std::to_string(id - 1) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
    TCgats c(text.c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    std::vector<int32_t> codes;
    ASSERT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, &c, codes), 3);
    ASSERT_EQ(codes, (std::vector<int32_t>{0, 1, 2}));
    TProcFac *fac = tree_.fac();
    const int32_t before = ProcCount(fac);
    std::vector<TCgats *> sections = TCMSLibrary::TCMS_CgatsSplitSections(lib_, &c);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0]->GetNrOfChannels(0), 4);
    EXPECT_EQ(sections[0]->GetNrOfSamples(0), 54); // every patch without an extra ink
    // The orange section: orange in the cyan channel, completed with section 0's patches
    // without cyan.
    double v[4];
    ASSERT_EQ(sections[1]->GetDeviceValues(0, 0, v), 0);
    EXPECT_EQ(v[0], 100);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(sections[1]->GetNrOfSamples(0), 36 + 18);
    // The green section: green in the magenta channel.
    ASSERT_EQ(sections[2]->GetDeviceValues(0, 0, v), 0);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 100);
    EXPECT_EQ(sections[2]->GetNrOfSamples(0), 36 + 18);
    for (TCgats *s : sections)
        TCMS_CgatsDelete(s);
    // The section checks leave no process behind.
    EXPECT_EQ(ProcCount(fac), before);

    auto four = GridChart(0);
    std::vector<TCgats *> one = TCMSLibrary::TCMS_CgatsSplitSections(lib_, four.get());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(*one[0] == *four);
    TCMS_CgatsDelete(one[0]);
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsSplitSections(lib_, nullptr).empty());
}

// An extra ink outside the hue classes keeps its channel's place: the inks after it stay in their
// own sections, and its own patches go to none.
TEST_F(CgatsChartAnalysis, AnExtraInkWithoutCodeLeavesTheOthersInTheirSections)
{
    // Seven channels: CMYK, orange (replaces cyan), a neutral grey (no hue class), green
    // (replaces magenta).
    std::string rows;
    int id = 1;
    auto row = [&](double c, double m, double y, double k, double o, double n, double g) {
        const double l = 95 * (1 - 0.0045 * c) * (1 - 0.0050 * m) * (1 - 0.0012 * y) * (1 - 0.0085 * k) *
                         (1 - 0.0033 * o) * (1 - 0.0040 * n) * (1 - 0.0045 * g);
        const double a = (-0.37 * c + 0.74 * m - 0.05 * y + 0.52 * o - 0.70 * g) * (1 - 0.006 * k);
        const double b = (-0.50 * c - 0.03 * m + 0.93 * y + 0.78 * o + 0.02 * n + 0.20 * g) * (1 - 0.006 * k);
        char text[200];
        std::snprintf(text, sizeof text, "%d %g %g %g %g %g %g %g %.4f %.4f %.4f\n", id++, c, m, y, k, o, n, g, l, a,
                      b);
        rows += text;
    };
    const double levels[3] = {0, 50, 100};
    for (double k : {0.0, 100.0})
        for (double c : levels)
            for (double m : levels)
                for (double y : levels)
                    row(c, m, y, k, 0, 0, 0);
    for (double e : {100.0, 50.0})
        for (double k : {0.0, 100.0})
            for (double u : levels)
                for (double y : levels) {
                    row(0, u, y, k, e, 0, 0); // orange over magenta and yellow
                    row(u, 0, y, k, 0, e, 0); // grey over cyan and yellow
                    row(u, 0, y, k, 0, 0, e); // green over cyan and yellow
                }
    const std::string text = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID 7CLR_1 7CLR_2 7CLR_3 7CLR_4 7CLR_5 7CLR_6 "
                             "7CLR_7 LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
                             std::to_string(id - 1) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
    TCgats c(text.c_str(), TCgatsSource::Text);
    ASSERT_EQ(c.GetError(), 0) << c.GetErrorMessage();
    std::vector<int32_t> codes;
    ASSERT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, &c, codes), 4);
    ASSERT_EQ(codes, (std::vector<int32_t>{0, 1, 2}));
    std::vector<TCgats *> sections = TCMSLibrary::TCMS_CgatsSplitSections(lib_, &c);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0]->GetNrOfSamples(0), 54);
    // The green section holds green's patches in the magenta channel, none of the grey ones.
    const TCgats &green = *sections[2];
    ASSERT_EQ(green.GetNrOfSamples(0), 36 + 18);
    int greenPatches = 0;
    for (int i = 0; i < green.GetNrOfSamples(0); ++i) {
        double v[4], lab[3];
        ASSERT_EQ(green.GetDeviceValues(0, i, v), 0);
        ASSERT_EQ(green.GetLab(0, i, lab), 0);
        if (v[1] > 0) {
            // The a* green gives over the cyan, yellow and black of the patch, not grey's.
            ++greenPatches;
            EXPECT_NEAR(lab[1], (-0.37 * v[0] - 0.05 * v[2] - 0.70 * v[1]) * (1 - 0.006 * v[3]), 1e-3) << i;
        }
    }
    EXPECT_EQ(greenPatches, 36);
    for (TCgats *s : sections)
        TCMS_CgatsDelete(s);
}

// A section gives a usable process when a process made from it keeps at least half the patches
// asked for as measurements; it is stored under a name not used yet and removed again.
TEST_F(CgatsChartAnalysis, ASectionIsCheckedThroughAStoredProcessRemovedAgain)
{
    TProcFac *fac = tree_.fac();
    ASSERT_NE(fac, nullptr);
    auto section = GridChart(0);
    // A process already stored under the check's name stays as it is.
    TProc *kept =
        TCMSLibrary::TCMS_ProcNewFromCgats(lib_, section.get(), 0, "_tmp_import_solvane_profile_section", 1, nullptr);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(TCMS_ProcSaveAs(kept, "_tmp_import_solvane_profile_section", 1, nullptr, nullptr), 0);
    TCMS_ProcRelease(kept);
    fac->LoadProcList();
    const int32_t before = ProcCount(fac);
    // 54 records: enough for up to 109 patches (half of them, rounded down), not for 110.
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsCheckSection(lib_, section.get(), 109));
    EXPECT_FALSE(TCMSLibrary::TCMS_CgatsCheckSection(lib_, section.get(), 110));
    EXPECT_FALSE(TCMSLibrary::TCMS_CgatsCheckSection(lib_, nullptr, 10));
    EXPECT_FALSE(TCMSLibrary::TCMS_CgatsCheckSection(nullptr, section.get(), 10));
    // A chart that makes no process is no usable section.
    auto few = Chart(3, 0);
    EXPECT_FALSE(TCMSLibrary::TCMS_CgatsCheckSection(lib_, few.get(), 2));
    EXPECT_EQ(ProcCount(fac), before);
    qxtest::ErrorCapture quiet;
    TProc *still = fac->GetProc("_tmp_import_solvane_profile_section");
    EXPECT_NE(still, nullptr);
    if (still)
        TCMS_ProcRelease(still);
}
