// The shared tone-curve library of a folder and the curve operations the strategies and the
// refinement use through it.
#include "ccurve_handle.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Exercises the handle that callers of one folder share, then drives a curve from creation through
// measured points to table lookup. Both tests open a library on the fixture's folder, and the
// curve test releases its curve before closing that library.
class SharedCurveLibTest : public qxtest::CurveFolderTest {};

TEST_F(SharedCurveLibTest, OneLibraryPerFolderUntilItsLastHolderCloses)
{
    CCurve_TLib *first = ccurve_open(root_.c_str());
    ASSERT_NE(first, nullptr);
    CCurve_TLib *second = ccurve_open(root_.c_str());
    EXPECT_EQ(second, first);
    // Two opens of one path give one pointer with a count of 2, so each open needs its own close.
    EXPECT_EQ(ccurve_holders(first), 2);
    ccurve_close(second);
    EXPECT_EQ(ccurve_holders(first), 1);
    ccurve_close(first);
    EXPECT_EQ(ccurve_holders(first), 0);
    ccurve_close(nullptr);

    // Earlier messages are dropped so the text looked for below comes from the failing open.
    ClearMessages();
    EXPECT_EQ(ccurve_open((root_ + "/no/such/folder").c_str()), nullptr);
    EXPECT_TRUE(Saw("Error while initializing ccurve library"));
}

TEST_F(SharedCurveLibTest, AMeasuredDotGainCurveEvaluatesThroughItsPoints)
{
    CCurve_TLib *lib = ccurve_open(root_.c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(ccurve_find_resource(lib, "no such curve"), nullptr);
    CCurve_TResource *curve = ccurve_new_dgc_resource(lib, "press");
    ASSERT_NE(curve, nullptr);
    const double nominal[3] = {25, 50, 75}, measured[3] = {35, 65, 85};
    ASSERT_EQ(ccurve_add_measured_values(lib, curve, 3, nominal, measured, 0), 0);
    // The measurements stop at 25 and 75, so both ends are pinned before 0 and 100 are looked up.
    ASSERT_EQ(ccurve_set_keep0(lib, curve, 1), 0);
    ASSERT_EQ(ccurve_set_keep100(lib, curve, 1), 0);
    const double at[3] = {0, 50, 100};
    // Starting at -1 makes an entry that was not written fail its tolerance check.
    double out[3] = {-1, -1, -1};
    ASSERT_EQ(ccurve_get_dotgain_table(lib, curve, 3, at, out), 0);
    EXPECT_NEAR(out[0], 0, 0.5);
    EXPECT_NEAR(out[1], 65, 2.0);
    EXPECT_NEAR(out[2], 100, 0.5);
    ClearMessages();
    EXPECT_EQ(ccurve_get_dotgain_table(lib, nullptr, 3, at, out), -1);
    EXPECT_TRUE(Saw("Could not retrieve the advanced dot gain table: "));
    ccurve_release_resource(lib, curve);
    ccurve_close(lib);
}

} // namespace
