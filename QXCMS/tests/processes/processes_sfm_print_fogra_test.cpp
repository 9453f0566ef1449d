// The printer model made from a real measured chart: FOGRA39L (ISO coated offset, 1617
// patches of the IT8.7/4 chart, Debian package icc-profiles-free). The chart is fitted by the
// measured-data grid model, sampled into a grid printer model file, reopened from the file
// and asked for the chart's own colours; then colours are separated and predicted again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>

#include "chart_reader.h"
#include "qxcms_test_util.h"
#include "reuse/reuse_error.h"
#include "sfm_print.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tprocmeas_grid.h"

namespace fs = std::filesystem;

namespace {

const char *const kFogra = "/usr/share/color/icc/FOGRA39L.ti3";
// The D50 white with Y scaled to 100. Both directions between Lab and XYZ in these tests must use
// the same white, or the differences would contain a shift of the white.
const double kD50[3] = {96.422, 100.0, 82.521};

// Carries the fitted grid through the untyped source pointer of the sampling call. It does not own
// the grid, which must stay alive until the sampling has finished.
struct FitSource {
    meas_grid *grid;
};

// The process that is sampled into the printer model. The grid answers in Lab while the model file
// stores XYZ, so each answer is converted here. A failed evaluation is passed on as -1, and
// otherwise the result of the conversion is returned.
int fit_converter(void *source, const double *device, double *xyz)
{
    double lab[3];
    if (meas_grid_eval(static_cast<FitSource *>(source)->grid, device, lab))
        return -1;
    return sfm_lab_to_xyz(kD50, lab, xyz);
}

// The plain distance of two Lab colours: differences of 1, 2 and 2 give 3.
double de76(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Takes the nearest rank, without interpolation. For 1617 values and p = 0.95 the rank is
// ceil(1536.15) = 1537, which is index 1536. The vector is passed by value because it gets sorted,
// while the caller's order still follows the patches. It must not be empty, and p must be above 0.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    size_t k = static_cast<size_t>(std::ceil(p * v.size())) - 1;
    return v[std::min(k, v.size() - 1)];
}

// Loads the chart once for each test into two flat arrays in the same patch order: four device
// values and three Lab values per patch. Patch p therefore starts at device[4 * p] and lab[3 * p].
// Without the chart installed the tests are skipped and do not fail.
class FograPrinterModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kFogra))
            GTEST_SKIP() << "icc-profiles-free is not installed";
        ASSERT_TRUE(read_test_chart(kFogra, chart));
        ASSERT_EQ(chart.rows.size(), 1617u);
        root = fs::path(dir.path());
        fs::create_directories(root / "w" / "cmn");
        fs::create_directories(root / "r" / "cmn");
        library = std::make_unique<TLibrary>(root.string(), "");
        device = chart.take({"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"});
        // The chart counts ink in percent, the models count the other way round: 1 is no ink and 0
        // is solid. A 40 percent patch becomes 0.6.
        for (double &v : device)
            v = 1.0 - v / 100.0;
        lab = chart.take({"LAB_L", "LAB_A", "LAB_B"});
    }
    qxtest::ScratchDir dir;
    TestChart chart;
    fs::path root;
    std::unique_ptr<TLibrary> library;
    std::vector<double> device, lab;
};

TEST_F(FograPrinterModel, PredictsTheChartAndInvertsInsideTheGamut)
{
    const int steps = 17;
    meas_grid *grid = meas_grid_fit(4, steps, device.data(), lab.data(), static_cast<long>(chart.rows.size()), 1.0);
    ASSERT_NE(grid, nullptr);
    FitSource src{grid};
    sfm_print *made = sfm_print_create_from_process(library.get(), "FOGRA39 Test", 4, nullptr, nullptr, nullptr, 3,
                                                    nullptr, nullptr, steps, &src, fit_converter);
    ASSERT_NE(made, nullptr);
    // A grid over all four inks has 17 * 17 * 17 * 17 = 83521 records.
    EXPECT_EQ(sfm_print_record_count(made), steps * steps * steps * steps);
    // The made model and the fitted grid are both released before the model is opened again, so
    // the predictions below can come only from the file.
    sfm_print_destroy(made);
    meas_grid_free(grid);

    // The name differs from the one used at creation only in its capitals, and the model must
    // still be found.
    sfm_print *model = sfm_print_open(library.get(), "fogra39 test");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(sfm_print_colour_model(model), 3);
    std::vector<double> errors;
    for (size_t p = 0; p < chart.rows.size(); ++p) {
        double xyz[3], got[3];
        ASSERT_EQ(sfm_print_dev_to_xyz(model, &device[4 * p], xyz), 0);
        sfm_xyz_to_lab(kD50, xyz, got);
        errors.push_back(de76(got, &lab[3 * p]));
    }
    double mean = std::accumulate(errors.begin(), errors.end(), 0.0) / errors.size();
    double p95 = percentile(errors, 0.95), peak = *std::max_element(errors.begin(), errors.end());
    std::printf("FOGRA39L: printer model on its own chart: mean dE76 %.3f, 95th percentile %.3f, peak %.3f\n", mean,
                p95, peak);
    RecordProperty("mean_dE76", std::to_string(mean));
    RecordProperty("p95_dE76", std::to_string(p95));
    // The profile Argyll's colprof -qm makes from the same file reports an average of 0.16 and a
    // peak of 0.72 on these patches.
    EXPECT_LT(mean, 0.3);
    EXPECT_LT(p95, 0.8);

    // Separation and back, at the chart's own colours without black (inside the gamut by
    // construction) and with a wanted black.
    std::vector<double> closure;
    int out_of_gamut = 0;
    // Every seventh patch gives 231 colours, and two black amounts make 462 inversions.
    for (size_t p = 0; p < chart.rows.size(); p += 7) {
        for (double black : {1.0, 0.7}) {
            double in[4] = {device[4 * p], device[4 * p + 1], device[4 * p + 2], black}, xyz[3], dev[4], diff, back[3];
            ASSERT_EQ(sfm_print_dev_to_xyz(model, in, xyz), 0);
            // The wanted black is given in two places: as the fourth device value on input and as
            // the model's black amount. A fourth value of 1.0 asks for no black, any other value
            // for the black amount set in the model.
            dev[3] = black;
            sfm_print_set_black_amount(model, black);
            ASSERT_EQ(sfm_print_xyz_to_dev(model, xyz, dev, &diff), 0);
            // A negative difference means the colour was reported outside the gamut. The device
            // values then belong to another colour, so it is counted and left out of the closure.
            if (diff < 0) {
                ++out_of_gamut;
                continue;
            }
            EXPECT_NEAR(dev[3], black, 1e-9);
            ASSERT_EQ(sfm_print_dev_to_xyz(model, dev, back), 0);
            double l1[3], l2[3];
            sfm_xyz_to_lab(kD50, xyz, l1);
            sfm_xyz_to_lab(kD50, back, l2);
            closure.push_back(de76(l1, l2));
        }
    }
    double worst = *std::max_element(closure.begin(), closure.end());
    std::printf("FOGRA39L: separation closure on %zu colours: worst dE76 %.3f (%d reported outside the gamut)\n",
                closure.size(), worst, out_of_gamut);
    EXPECT_LE(worst, 0.5);
    // The limit is a whole number: with 450 colours closed it is 450 / 20 = 22, so at most 21 may
    // be reported outside.
    EXPECT_LT(out_of_gamut, static_cast<int>(closure.size()) / 20);
    sfm_print_destroy(model);
}

TEST_F(FograPrinterModel, RefusesChartsWithBadValues)
{
    // One bad value and where it goes. The index counts through the flat arrays, so 3 * 100 + 1 is
    // the a value of patch 100 and 4 * 7 + 2 is the yellow of patch 7.
    struct Case {
        const char *what;
        size_t index;
        double value;
        bool in_device;
    } cases[] = {
        {"NaN colour", 3 * 100 + 1, NAN, false},
        {"infinite colour", 3 * 5, INFINITY, false},
        {"NaN device value", 4 * 7 + 2, NAN, true},
        {"device value above 1", 4 * 9, 1.5, true},
        {"negative device value", 4 * 12 + 3, -0.01, true},
    };
    for (const Case &c : cases) {
        // Fresh copies for each case, so a refusal is caused by that case's value alone.
        std::vector<double> d = device, l = lab;
        (c.in_device ? d : l)[c.index] = c.value;
        EXPECT_EQ(meas_grid_fit(4, 5, d.data(), l.data(), static_cast<long>(chart.rows.size()), 1.0), nullptr)
            << c.what;
    }
    // The arrays are good here and only one argument is wrong in each call: too many steps, five
    // channels, or no patches.
    EXPECT_EQ(meas_grid_fit(4, MEAS_GRID_MAX_STEPS + 1, device.data(), lab.data(), 10, 1.0), nullptr);
    EXPECT_EQ(meas_grid_fit(5, 5, device.data(), lab.data(), 10, 1.0), nullptr);
    EXPECT_EQ(meas_grid_fit(4, 5, device.data(), lab.data(), 0, 1.0), nullptr);
}

} // namespace

namespace {
// Patches held out of the fit are predicted from the others: the smoothing must not buy the
// fit on the chart's own patches with wild values between them.
TEST_F(FograPrinterModel, PredictsPatchesLeftOutOfTheFit)
{
    const double smoothing = 1.0;
    std::vector<double> fd, fl, td, tl;
    for (size_t p = 0; p < chart.rows.size(); ++p) {
        // Takes patches 5, 15, 25 and so on up to 1615: 162 patches are held out and 1455 remain
        // for the fit. The choice is fixed, so repeated runs compare the same patches.
        bool test = p % 10 == 5;
        (test ? td : fd).insert((test ? td : fd).end(), &device[4 * p], &device[4 * p + 4]);
        (test ? tl : fl).insert((test ? tl : fl).end(), &lab[3 * p], &lab[3 * p + 3]);
    }
    meas_grid *grid = meas_grid_fit(4, 17, fd.data(), fl.data(), static_cast<long>(fl.size() / 3), smoothing);
    ASSERT_NE(grid, nullptr);
    // Errors of the fitted and of the held-out patches are kept apart. Only the second kind is
    // tested against limits, and these are wider than for the chart's own patches because the grid
    // never saw the colours.
    std::vector<double> own, held;
    for (size_t p = 0; p < fl.size() / 3; ++p) {
        double got[3];
        meas_grid_eval(grid, &fd[4 * p], got);
        own.push_back(de76(got, &fl[3 * p]));
    }
    for (size_t p = 0; p < tl.size() / 3; ++p) {
        double got[3];
        meas_grid_eval(grid, &td[4 * p], got);
        held.push_back(de76(got, &tl[3 * p]));
    }
    meas_grid_free(grid);
    double mo = std::accumulate(own.begin(), own.end(), 0.0) / own.size();
    double mh = std::accumulate(held.begin(), held.end(), 0.0) / held.size();
    std::printf(
        "FOGRA39L: smoothing %g: fitted patches mean %.3f; %zu held-out patches mean %.3f, 95th %.3f, peak %.3f\n",
        smoothing, mo, held.size(), mh, percentile(held, 0.95), *std::max_element(held.begin(), held.end()));
    EXPECT_LT(mh, 1.5);
    EXPECT_LT(percentile(held, 0.95), 4.0);
}
} // namespace
