// Measured process from the real chart FOGRA39L: registered as a print process, given the
// chart's patches, it writes its printer model file on first use and predicts the chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>

#include "processes/chart_reader.h"
#include "qxcms_test_util.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tproc_records.h"
#include "tprocfac.h"
#include "tprocmeas.h"

namespace fs = std::filesystem;

namespace {

TEST(ProcMeas, PrinterProcessFromTheFogra39Chart)
{
    const char *chartPath = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!fs::exists(chartPath))
        GTEST_SKIP() << "icc-profiles-free is not installed";
    TestChart chart;
    ASSERT_TRUE(read_test_chart(chartPath, chart));
    std::vector<double> device = chart.take({"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"});
    for (double &v : device)
        v = 1.0 - v / 100.0;
    std::vector<double> lab = chart.take({"LAB_L", "LAB_A", "LAB_B"});

    qxtest::CmsTree tree({.open = false});
    const std::string &root = tree.root;
    std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app)
        << "\n[FOGRA39 Press]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
           "kink=3\nwenc=0\nbenc=100\n";
    tree.open();
    ASSERT_NE(tree.facade, nullptr);
    TProcFac *fac = tree.fac();
    TProc *description = fac->GetProc("FOGRA39 Press");
    ASSERT_NE(description, nullptr);
    TProcMeas p(*description, static_cast<long>(chart.rows.size()), device.data(), lab.data(), 17, 1.0);
    fac->ReleaseProc(description);
    EXPECT_EQ(p.GetNrOfPatches(), 1617);
    ASSERT_EQ(p.Load(), 0);
    EXPECT_TRUE(fs::exists(root + "/w/cmn/fogra39 press.meas") || fs::exists(root + "/w/cmn/fogra39%20press.meas"));

    const double d50[3] = {96.422, 100.0, 82.521};
    std::vector<double> errors;
    for (size_t i = 0; i < chart.rows.size(); ++i) {
        double xyz[3], got[3];
        ASSERT_EQ(p.DevToXYZRaw(&device[4 * i], xyz, 3, nullptr, nullptr, nullptr), 0);
        sfm_xyz_to_lab(d50, xyz, got);
        errors.push_back(std::hypot(got[0] - lab[3 * i], got[1] - lab[3 * i + 1], got[2] - lab[3 * i + 2]));
    }
    double mean = std::accumulate(errors.begin(), errors.end(), 0.0) / errors.size();
    std::sort(errors.begin(), errors.end());
    double p95 = errors[static_cast<size_t>(std::ceil(0.95 * errors.size())) - 1];
    std::printf("FOGRA39L measured process: mean dE76 %.3f, 95th percentile %.3f\n", mean, p95);
    EXPECT_LT(mean, 0.3);
    EXPECT_LT(p95, 0.8);

    // Separation with the chart's own black: the colour comes back.
    TMap map(3, 0, 0, 0, 1.0, 4, 3, 0);
    double worst = 0;
    for (size_t i = 0; i < chart.rows.size(); i += 11) {
        double xyz[3], back[3], out[4] = {1, 1, 1, 1}, gamut = 0;
        ASSERT_EQ(p.DevToXYZRaw(&device[4 * i], xyz, 3, nullptr, nullptr, nullptr), 0);
        map.SetBlack(device[4 * i + 3]);
        ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, &map, xyz, out, &gamut, 0, 0, nullptr, 0, 0, nullptr, 4.0), 0);
        if (gamut < 0)
            continue;
        ASSERT_EQ(p.DevToXYZRaw(out, back, 3, nullptr, nullptr, nullptr), 0);
        double l1[3], l2[3];
        sfm_xyz_to_lab(d50, xyz, l1);
        sfm_xyz_to_lab(d50, back, l2);
        worst = std::max(worst, std::hypot(l1[0] - l2[0], l1[1] - l2[1], l1[2] - l2[2]));
    }
    EXPECT_LE(worst, 0.5);

    // A second process object of the same name uses the model file as it is.
    TProcMeas again(p);
    double white[3];
    ASSERT_EQ(again.GetWhite(nullptr, nullptr, white), 0);
    EXPECT_NEAR(white[1], 87.6, 0.5);
}

} // namespace

namespace {

// A name used again for a different measurement set gets a model of the new patches, never
// the model file the old set left under that name.
TEST(ProcMeas, AReusedNameGetsTheModelOfItsOwnMeasurements)
{
    qxtest::CmsTree tree({.open = false});
    std::ofstream(tree.root + "/w/cmn/qxcms_proc.res", std::ios::app)
        << "\n[proc_000042]\ntype=print\nnrinks=2\ninkn1=cyan\ninkn2=magenta\nkink=-1\nwenc=0\nbenc=100\n";
    tree.open();
    ASSERT_NE(tree.facade, nullptr);
    TProcFac *fac = tree.fac();
    TProc *description = fac->GetProc("proc_000042");
    ASSERT_NE(description, nullptr);
    // Paper, each ink, both inks; the second set is measured on a darker, yellower paper.
    const double device[] = {1, 1, 0, 1, 1, 0, 0, 0};
    const double first_lab[] = {95, 0, -2, 55, -37, -50, 48, 74, -3, 24, 22, -46};
    const double second_lab[] = {88, 1, 9, 52, -33, -40, 45, 70, 4, 22, 20, -38};
    const double paper[2] = {1, 1};
    const double d50[3] = {96.422, 100.0, 82.521};
    auto paper_lab = [&](TProcMeas &p, double *lab) {
        double xyz[3];
        ASSERT_EQ(p.DevToXYZRaw(paper, xyz, 3, nullptr, nullptr, nullptr), 0);
        sfm_xyz_to_lab(d50, xyz, lab);
    };

    double lab[3];
    uint64_t first_id = 0;
    {
        TProcMeas first(*description, 4, device, first_lab, 5, 1.0);
        first_id = first.SourceId();
        paper_lab(first, lab);
        EXPECT_NEAR(lab[0], 95, 1.0);
    }
    const fs::path file = fs::path(tree.root) / "w/cmn/proc_000042.meas";
    ASSERT_TRUE(fs::exists(file));

    TProcMeas second(*description, 4, device, second_lab, 5, 1.0);
    EXPECT_NE(second.SourceId(), first_id);
    EXPECT_NE(second.SourceId(), 0u);
    paper_lab(second, lab);
    EXPECT_NEAR(lab[0], 88, 1.0);
    EXPECT_NEAR(lab[2], 9, 1.0);

    // A copy of the same measurements takes the file as it is: no second fit.
    const auto written = fs::last_write_time(file);
    TProcMeas copy(second);
    paper_lab(copy, lab);
    EXPECT_NEAR(lab[0], 88, 1.0);
    EXPECT_EQ(fs::last_write_time(file), written);

    // The same measurements with other model parameters are another model.
    TProcMeas coarser(*description, 4, device, second_lab, 3, 1.0);
    EXPECT_NE(coarser.SourceId(), second.SourceId());
    fac->ReleaseProc(description);
}

} // namespace
