// XYZ-device processes built from a registration description: conversions through the
// printer model file of the process, black generation from the inversion record, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "qxcms_test_util.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tproc_records.h"
#include "tprocfac.h"
#include "tprocxyzdev.h"

namespace fs = std::filesystem;

namespace {

int subtractive(void *, const double *dev, double *xyz)
{
    static const double absorb[4][3] = {{0.75, 0.35, 0.08}, {0.25, 0.70, 0.35}, {0.05, 0.10, 0.85}, {0.9, 0.9, 0.9}};
    static const double white[3] = {90.0, 93.0, 78.0};
    for (int k = 0; k < 3; ++k) {
        double f = 1.0;
        for (int j = 0; j < 4; ++j)
            f *= 1.0 - absorb[j][k] * (1.0 - dev[j]);
        xyz[k] = white[k] * f;
    }
    return 0;
}

TEST(ProcXYZDev, ConvertsThroughTheProcessModel)
{
    qxtest::CmsTree tree({.open = false});
    const std::string &root = tree.root;
    std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app)
        << "\n[Press]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\nkink=3\n"
           "wenc=0\nbenc=100\n";
    {
        TLibrary plain(root, "");
        sfm_print *m = sfm_print_create_from_process(&plain, "press", 4, nullptr, nullptr, nullptr, 2, nullptr, nullptr,
                                                     7, nullptr, subtractive);
        ASSERT_NE(m, nullptr);
        sfm_print_destroy(m);
    }
    tree.open();
    ASSERT_NE(tree.facade, nullptr);
    TProcFac *fac = tree.fac();
    ASSERT_NE(fac, nullptr);
    TProc *description = fac->GetProc("Press");
    ASSERT_NE(description, nullptr);
    TProcXYZDev p(*description);
    fac->ReleaseProc(description);
    EXPECT_EQ(p.IsXYZDevProcess(), 1);
    EXPECT_EQ(p.GetPrinterModel(), nullptr);

    double white[3];
    ASSERT_EQ(p.GetWhite(nullptr, nullptr, white), 0);
    EXPECT_NEAR(white[1], 93.0, 1e-3);
    const double dev[4] = {0.5, 0.7, 0.6, 0.8};
    double xyz[3];
    ASSERT_EQ(p.DevToXYZRaw(dev, xyz, 3, nullptr, nullptr, nullptr), 0);

    // With a fixed black the separation keeps it; without a record the caller's black is used.
    TMap map(3, 0, 0, 0, 1.0, 4, 3, 0);
    map.SetBlack(0.8);
    double out[4] = {1, 1, 1, 1}, gamut = 1, back[3];
    ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, &map, xyz, out, &gamut, 0, 0, nullptr, 0, 0, nullptr, 4.0), 0);
    EXPECT_EQ(gamut, 0.0);
    ASSERT_EQ(p.DevToXYZRaw(out, back, 3, nullptr, nullptr, nullptr), 0);
    double l1[3], l2[3];
    sfm_xyz_to_lab(white, xyz, l1);
    sfm_xyz_to_lab(white, back, l2);
    EXPECT_LT(std::hypot(l1[0] - l2[0], l1[1] - l2[1], l1[2] - l2[2]), 0.5);

    std::unique_ptr<TProc> copy(p.Clone());
    ASSERT_NE(copy, nullptr);
    double xyz2[3];
    ASSERT_EQ(copy->DevToXYZRaw(dev, xyz2, 3, nullptr, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(xyz2[1], xyz[1]);
}

} // namespace
