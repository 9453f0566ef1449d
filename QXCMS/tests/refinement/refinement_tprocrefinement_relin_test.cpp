// Ink relinearisation of process refinements: averaging of ramp charts, limited and evenly
// spaced curves of relinearisation-only refinements, curves that follow the process, the ink
// check, the stored ramp measurement, and charts that are refused without changing anything.
#include "qxcms_test_util.h"
#include "tcgats.h"
#include "tcms_proc.h"
#include "tproc.h"
#include "tprocrefinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using LabOf = std::function<std::array<double, 3>(int ink, double percent)>;

// Lightness falls from 95 with the ink's percentage along `shape` (0..1 of 0..100 %), hue by ink.
std::array<double, 3> ramp_lab(int ink, double percent, double (*shape)(double))
{
    const double t = shape(percent / 100.0);
    const double hue = ink * 1.3;
    return {95.0 - 60.0 * t, 50.0 * t * std::cos(hue), 50.0 * t * std::sin(hue)};
}

double linear(double t) { return t; }
double steep(double t) { return std::sqrt(t); }

// A ramp chart: per ink 51 steps of 2 %, `copies` patches per step (Lab offset +-0.5 in L), and
// one paper patch; steps listed in `skip` (ink * 100 + step) are left out.
std::unique_ptr<TCgats> RampChart(int inks, const LabOf &lab, int copies = 1, std::vector<int> skip = {})
{
    std::vector<std::vector<double>> dev, labs;
    dev.push_back(std::vector<double>(size_t(inks), 0.0));
    const auto paper = lab(0, 0);
    labs.push_back({paper[0], paper[1], paper[2]});
    for (int i = 0; i < inks; ++i)
        for (int u = 1; u <= 50; ++u) {
            if (std::find(skip.begin(), skip.end(), i * 100 + u) != skip.end())
                continue;
            for (int c = 0; c < copies; ++c) {
                std::vector<double> d(size_t(inks), 0.0);
                d[size_t(i)] = u * 2.0;
                dev.push_back(d);
                auto l = lab(i, u * 2.0);
                const double offset = copies > 1 ? (c % 2 ? 0.5 : -0.5) : 0.0;
                labs.push_back({l[0] + offset, l[1], l[2]});
            }
        }
    std::vector<const double *> d, l;
    for (size_t k = 0; k < dev.size(); ++k) {
        d.push_back(dev[k].data());
        l.push_back(labs[k].data());
    }
    auto chart = std::make_unique<TCgats>();
    chart->BuildNumberedChart(100, 0, int(dev.size()), inks, d.data(), l.data(), nullptr, nullptr, 0, nullptr, 0, 0, 0);
    return chart;
}

LabOf Shape(double (*shape)(double))
{
    return [shape](int ink, double p) { return ramp_lab(ink, p, shape); };
}

// A refinement whose process model prints linear ramps and whose process data holds the ink
// alone at every 10 %.
class ModelRefinement : public TProcRefinement {
public:
    explicit ModelRefinement(TLibraryRef lib) : TProcRefinement(std::move(lib), 4, "S", "", "C", 0, 0, "", "", false) {}
    int32_t ModelDevToLab(const double *values, double *lab) override
    {
        int ink = 0;
        double percent = 0;
        for (int i = 0; i < 4; ++i)
            if (values[i] < 1.0) {
                ink = i;
                percent = (1.0 - values[i]) * 100.0;
            }
        const auto l = ramp_lab(ink, percent, linear);
        std::copy(l.begin(), l.end(), lab);
        return 0;
    }
    bool hasData = true;

protected:
    std::vector<double> ProcessRampPercentages(int32_t) override
    {
        if (!hasData)
            return {};
        std::vector<double> p;
        for (int k = 0; k <= 10; ++k)
            p.push_back(k * 10.0);
        return p;
    }
};

std::vector<std::vector<double>> Identity(int inks)
{
    std::vector<std::vector<double>> lists(size_t(inks), std::vector<double>(101));
    for (auto &l : lists)
        for (size_t k = 0; k < 101; ++k)
            l[k] = double(k);
    return lists;
}

} // namespace

TEST(ProcRefinementRelin, AveragedChartHasOneSamplePerInkAndStep)
{
    qxtest::CmsTree tree;
    TProcRefinement r(tree.facade->GetLibrary(), 4, "Proofer", 0, {}, "");
    EXPECT_TRUE(r.IsRelinOnly());
    EXPECT_EQ(r.GetGlobal(), 1);
    auto chart = RampChart(4, Shape(linear), 2);
    ASSERT_EQ(chart->GetError(), 0);
    std::unique_ptr<TCgats> avg = r.AverageChart(chart.get());
    ASSERT_NE(avg, nullptr);
    ASSERT_EQ(avg->GetNrOfSamples(0), 4 * 51);
    // Ink 2, step 10 (20 %): the two copies' mean, device value 20 % of that ink alone.
    double dev[4], lab[3];
    ASSERT_EQ(avg->GetDeviceValues(0, 2 * 51 + 10, dev), 0);
    EXPECT_EQ(dev[2], 20.0);
    EXPECT_EQ(dev[0], 0.0);
    ASSERT_EQ(avg->GetLab(0, 2 * 51 + 10, lab), 0);
    EXPECT_NEAR(lab[0], 95.0 - 60.0 * 0.2, 1e-9);
    // Step 0 of every ink is the paper.
    ASSERT_EQ(avg->GetLab(0, 3 * 51, lab), 0);
    EXPECT_NEAR(lab[0], 95.0, 1e-9);
}

TEST(ProcRefinementRelin, ChartsThatCannotBeUsedChangeNothing)
{
    qxtest::CmsTree tree;
    TProcRefinement r(tree.facade->GetLibrary(), 4, "Proofer", 0, {10, 0, 0, 0}, "");
    ASSERT_EQ(r.SetLinearisation(Identity(4)), 0);
    std::vector<std::vector<double>> before;
    r.GetLinearisation(before);

    // A missing 50 % patch of magenta; a patch whose Lab is not a number; no chart.
    auto missing = RampChart(4, Shape(linear), 1, {100 + 25});
    EXPECT_EQ(r.AverageChart(missing.get()), nullptr);
    EXPECT_EQ(r.Relinearise(missing.get(), {}, 0), -1);
    LabOf nan = [](int ink, double p) {
        auto l = ramp_lab(ink, p, linear);
        if (ink == 1 && p == 40.0)
            l[1] = std::numeric_limits<double>::quiet_NaN();
        return l;
    };
    auto broken = RampChart(4, nan);
    EXPECT_EQ(r.Relinearise(broken.get(), {}, 0), -1);
    EXPECT_EQ(r.Relinearise(nullptr, {}, 0), -1);

    // An averaged chart whose sample count does not divide by the inks: 203 samples.
    auto full = RampChart(4, Shape(linear));
    std::unique_ptr<TCgats> avg = r.AverageChart(full.get());
    ASSERT_NE(avg, nullptr);
    std::vector<int> subset;
    for (int k = 0; k < 203; ++k)
        subset.push_back(k);
    TCgats cut(avg.get(), subset.data(), int(subset.size()));
    ASSERT_EQ(cut.GetNrOfSamples(0), 203);
    EXPECT_EQ(r.ComputeLinearisation(&cut, {}, 0), -1);

    std::vector<std::vector<double>> after;
    r.GetLinearisation(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(r.GetRelinMeasurement(), nullptr);
}

// Limits given to a relinearisation replace the refinement's own: a later relinearisation
// without limits keeps to the last ones given.
TEST(ProcRefinementRelin, GivenLimitsReplaceTheRefinementsOwn)
{
    qxtest::CmsTree tree;
    TProcRefinement r(tree.facade->GetLibrary(), 4, "Proofer", 0, {10, 0, 0, 0}, "");
    auto chart = RampChart(4, Shape(steep));
    ASSERT_EQ(r.Relinearise(chart.get(), {0, 0, 30, 0}, 0), 0);
    EXPECT_EQ(r.GetInkLimits(), (std::vector<double>{0, 0, 30, 0}));
    ASSERT_EQ(r.Relinearise(chart.get(), {}, 0), 0);
    std::vector<std::vector<double>> lin;
    r.GetLinearisation(lin);
    ASSERT_EQ(lin.size(), 4u);
    EXPECT_NEAR(lin[0][100], 100.0, 1e-9);
    EXPECT_NEAR(lin[2][100], 70.0, 1e-9);
}

TEST(ProcRefinementRelin, LimitedAndEvenlySpacedCurves)
{
    qxtest::CmsTree tree;
    // Mode 0: cyan limited by 10 %: 0, 0.9, 1.8 ... 90; the other inks stay the identity.
    TProcRefinement limited(tree.facade->GetLibrary(), 4, "Proofer", 0, {10, 0, 0, 0}, "");
    auto chart = RampChart(4, Shape(steep));
    ASSERT_EQ(limited.Relinearise(chart.get(), {}, 0), 0);
    std::vector<std::vector<double>> lin;
    limited.GetLinearisation(lin);
    ASSERT_EQ(lin.size(), 4u);
    for (size_t k = 0; k <= 100; ++k) {
        EXPECT_NEAR(lin[0][k], k * 0.9, 1e-9) << k;
        EXPECT_NEAR(lin[1][k], double(k), 1e-9) << k;
    }
    ASSERT_NE(limited.GetRelinMeasurement(), nullptr);
    EXPECT_EQ(limited.GetRelinMeasurement()->GetNrOfSamples(0), 4 * 51);
    std::vector<int32_t> statuses;
    int32_t paper = 5;
    EXPECT_EQ(limited.CheckInkSet(statuses, &paper, 2, 2, 2), 0);
    EXPECT_EQ(paper, 0);
    EXPECT_EQ(statuses, std::vector<int32_t>(4, 0));

    // Evenly spaced ramps already: the identity, up to the curve's fit.
    TProcRefinement even(tree.facade->GetLibrary(), 4, "Proofer", 0, {}, "");
    auto linearChart = RampChart(4, Shape(linear));
    ASSERT_EQ(even.Relinearise(linearChart.get(), {}, 1), 0);
    even.GetLinearisation(lin);
    for (size_t k = 0; k <= 100; k += 10)
        EXPECT_NEAR(lin[2][k], double(k), 1.0) << k;
    std::vector<std::vector<double>> ramps;
    even.GetDistanceRamps(ramps);
    ASSERT_EQ(ramps.size(), 4u);
    ASSERT_EQ(ramps[0].size(), 51u);
    EXPECT_NEAR(ramps[0][25], 50.0, 1e-6);
    EXPECT_NEAR(ramps[0][50], 100.0, 1e-9);

    // A ramp that darkens fast in the highlights is printed with less ink there; with a limit
    // of 20 % the full request prints 80 %.
    TProcRefinement spaced(tree.facade->GetLibrary(), 4, "Proofer", 0, {}, "");
    ASSERT_EQ(spaced.Relinearise(chart.get(), {0, 20, 0, 0}, 1), 0);
    spaced.GetLinearisation(lin);
    EXPECT_LT(lin[0][25], 15.0);
    EXPECT_NEAR(lin[0][100], 100.0, 1.0);
    EXPECT_NEAR(lin[1][100], 80.0, 1.0);
    for (size_t k = 1; k <= 100; ++k)
        EXPECT_GE(lin[0][k] + 1e-6, lin[0][k - 1]) << k;
}

TEST(ProcRefinementRelin, CurvesFollowTheProcess)
{
    qxtest::CmsTree tree;
    // The press prints exactly what the process expects: the identity.
    ModelRefinement same(tree.facade->GetLibrary());
    auto chart = RampChart(4, Shape(linear));
    ASSERT_EQ(same.Relinearise(chart.get(), {}, 0), 0);
    std::vector<std::vector<double>> lin;
    same.GetLinearisation(lin);
    ASSERT_EQ(lin.size(), 4u);
    for (size_t k = 0; k <= 100; k += 10)
        EXPECT_NEAR(lin[1][k], double(k), 1.0) << k;
    std::vector<int32_t> statuses;
    int32_t paper = 5;
    ASSERT_EQ(same.CheckInkSet(statuses, &paper, 2, 2, 2), 0);
    EXPECT_EQ(paper, 0);
    EXPECT_EQ(statuses, std::vector<int32_t>(4, 0));

    // A press that gains: the process's 50 % is reached with less ink.
    ModelRefinement gain(tree.facade->GetLibrary());
    auto darker = RampChart(4, Shape(steep));
    ASSERT_EQ(gain.Relinearise(darker.get(), {}, 0), 0);
    gain.GetLinearisation(lin);
    EXPECT_LT(lin[0][50], 40.0);
    EXPECT_NEAR(lin[0][100], 100.0, 1.0);
    ASSERT_EQ(gain.CheckInkSet(statuses, &paper, 2, 2, 2), 0);
    EXPECT_EQ(statuses[0], 1) << "the curve is far from the identity";

    // A paper that differs from the process's by more than the threshold; no threshold skips it.
    ModelRefinement yellowish(tree.facade->GetLibrary());
    LabOf tinted = [](int ink, double p) {
        auto l = ramp_lab(ink, p, linear);
        if (p == 0.0)
            l[2] += 5.0;
        return l;
    };
    auto tintedChart = RampChart(4, tinted);
    ASSERT_EQ(yellowish.Relinearise(tintedChart.get(), {}, 0), 0);
    ASSERT_EQ(yellowish.CheckInkSet(statuses, &paper, 2, 2, 2), 0);
    EXPECT_EQ(paper, -1);
    ASSERT_EQ(yellowish.CheckInkSet(statuses, &paper, -1, 2, 2), 0);
    EXPECT_EQ(paper, 0);

    // No process data: refused, nothing changes.
    ModelRefinement bare(tree.facade->GetLibrary());
    bare.hasData = false;
    EXPECT_EQ(bare.Relinearise(chart.get(), {}, 0), -1);
    bare.GetLinearisation(lin);
    EXPECT_TRUE(lin.empty());
    EXPECT_EQ(bare.GetRelinMeasurement(), nullptr);
    EXPECT_EQ(bare.CheckInkSet(statuses, &paper, 2, 2, 2), -1);
    EXPECT_EQ(paper, -1);
}

TEST(ProcRefinementRelin, MeasurementIsStoredBesideTheRefinement)
{
    qxtest::CmsTree tree;
    TProcRefinement r(tree.facade->GetLibrary(), 4, "Proofer", 0, {5, 5, 5, 5}, "");
    auto chart = RampChart(4, Shape(steep));
    ASSERT_EQ(r.Relinearise(chart.get(), {}, 0), 0);
    ASSERT_EQ(r.Save("relin one"), 0);
    const std::string path = TProcRefinement::FilePath(tree.lib(), "relin one_relin", "txt");
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;

    TProcRefinement back(tree.facade->GetLibrary(), "relin one");
    ASSERT_EQ(back.GetStatus(), 0);
    ASSERT_NE(back.GetRelinMeasurement(), nullptr);
    EXPECT_EQ(back.GetRelinMeasurement()->GetNrOfSamples(0), 4 * 51);
    std::vector<std::vector<double>> lin;
    back.GetLinearisation(lin);
    ASSERT_EQ(lin.size(), 4u);
    EXPECT_NEAR(lin[3][100], 95.0, 1e-9);
    // Copies carry the measurement; a damaged measurement file only leaves it out.
    TProcRefinement copy(back);
    ASSERT_NE(copy.GetRelinMeasurement(), nullptr);
    {
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("CGATS.17\nBEGIN_DATA\n1 2\n", f);
        std::fclose(f);
    }
    TProcRefinement damaged(tree.facade->GetLibrary(), "relin one");
    EXPECT_EQ(damaged.GetStatus(), 0);
    EXPECT_EQ(damaged.GetRelinMeasurement(), nullptr);
}

TEST(ProcRefinementRelin, RampHelpers)
{
    const double r[3] = {5, 5, 0}, q[3] = {0, 0, 0}, p[3] = {10, 0, 0};
    EXPECT_DOUBLE_EQ(TProcRefinement::ProjectOnSegment(r, q, p), 0.5);
    const double far[3] = {-4, 0, 0};
    EXPECT_DOUBLE_EQ(TProcRefinement::ProjectOnSegment(far, q, p), 0.0);
    EXPECT_DOUBLE_EQ(TProcRefinement::ProjectOnSegment(r, q, q), 0.0);

    const std::vector<std::array<double, 3>> ramp = {{90, 0, 0}, {80, 0, 0}, {70, 0, 0}, {80, 0, 0}};
    const double lab[3] = {80, 0, 0};
    EXPECT_EQ(TProcRefinement::NearestRampStep(lab, ramp, 0), 1) << "the first of equal distances";
    EXPECT_EQ(TProcRefinement::NearestRampStep(lab, ramp, 2), 3);
    EXPECT_EQ(TProcRefinement::NearestRampStep(lab, ramp, 9), 3) << "at the end: the last step";

    const std::vector<double> nominal = {0, 50, 100};
    const std::vector<std::array<double, 3>> three = {{90, 0, 0}, {70, 10, 0}, {30, 10, 0}};
    EXPECT_EQ(TProcRefinement::InterpolateRampLab(nominal, three, 75)[0], 50);
    EXPECT_EQ(TProcRefinement::InterpolateRampLab(nominal, three, -5)[0], 90);
    EXPECT_EQ(TProcRefinement::InterpolateRampLab(nominal, three, 120)[0], 30);
    EXPECT_EQ(TProcRefinement::InterpolateRampLab({}, {}, 10)[0], 0);

    std::vector<double> values = {0, 4, 0, 4};
    TProcRefinement::SmoothValues(values);
    EXPECT_EQ(values, (std::vector<double>{0, 2, 2, 4}));
}

namespace {

// A refinement of the tree's press process whose characterisation data holds each ink alone at
// every 10 %; its session takes colours against the paper.
class PressRelinRefinement : public TProcRefinement {
public:
    explicit PressRelinRefinement(TLibraryRef lib)
        : TProcRefinement(std::move(lib), 4, "S", "", "C", 0, 0, "", "", false)
    {
    }

protected:
    std::vector<double> ProcessRampPercentages(int32_t) override
    {
        std::vector<double> p;
        for (int k = 0; k <= 10; ++k)
            p.push_back(k * 10.0);
        return p;
    }
};

} // namespace

// Ramps are measured as absolute colours: a press that prints exactly what the process predicts
// gives the identity and passes the ink check, also in a session that works against the paper.
TEST(ProcRefinementRelin, RampsAreComparedAsAbsoluteColours)
{
    qxtest::CmsTree tree;
    PressRelinRefinement ref(tree.facade->GetLibrary());
    ASSERT_EQ(ref.BeginSession("Press CMYK", true, nullptr, nullptr), 0);
    ASSERT_NE(ref.GetProc(), nullptr);
    TProc *press = ref.GetProc();
    LabOf absolute = [press](int ink, double percent) {
        double v[4] = {1, 1, 1, 1};
        v[ink] = 1.0 - percent / 100.0;
        double lab[3] = {};
        TCMS_ProcDevToLab(press, 0, v, lab, nullptr, 1, nullptr);
        return std::array<double, 3>{lab[0], lab[1], lab[2]};
    };
    // The paper of the press is not the paper-relative white.
    const auto paper = absolute(0, 0);
    ASSERT_GT(std::hypot(paper[0] - 100.0, paper[1], paper[2]), 2.0);
    auto chart = RampChart(4, absolute);
    ASSERT_EQ(ref.Relinearise(chart.get(), {}, 0), 0);
    std::vector<std::vector<double>> lin;
    ref.GetLinearisation(lin);
    ASSERT_EQ(lin.size(), 4u);
    for (size_t k = 0; k <= 100; k += 10)
        EXPECT_NEAR(lin[1][k], double(k), 2.0) << k;
    std::vector<int32_t> statuses;
    int32_t paperStatus = 5;
    ASSERT_EQ(ref.CheckInkSet(statuses, &paperStatus, 2, 2, 2), 0);
    EXPECT_EQ(paperStatus, 0);
    EXPECT_EQ(statuses, std::vector<int32_t>(4, 0));
    ref.EndSession();
}
