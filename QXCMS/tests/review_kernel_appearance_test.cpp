// Colour-appearance spaces at the dark end: black and near-black colours give finite
// appearance values that convert back, and colour differences against black are numbers.
#include "tcolorappearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Runs four dark colours through both appearance spaces under each of three surrounds: XYZ to JCh,
// back to XYZ, then a distance to the white point. A holder built on the same white then repeats
// the distance check for pure black.
TEST(ColourAppearanceDark, BlackAndNearBlackStayFinite)
{
    const double d50[3] = {96.42, 100.0, 82.49};
    const double darks[][3] = {{0, 0, 0}, {0.0964, 0.1, 0.0825}, {0.5, 0.3, 0.05}, {0.05, 0.02, 0.4}};
    for (int surround = 0; surround < 3; ++surround) {
        std::unique_ptr<TColorSpaceRepresentation> spaces[2] = {
            std::make_unique<TColorSpace_CIECAM97s>(d50, surround), std::make_unique<TColorSpace_CIECAM02>(d50, surround)};
        for (int k = 0; k < 2; ++k) {
            const TColorSpaceRepresentation &s = *spaces[k];
            for (const auto &x : darks) {
                // The loops make 3 x 2 x 4 = 24 cases that share these checks, so the trace names
                // the one that failed.
                SCOPED_TRACE(::testing::Message() << "space " << k << " surround " << surround << " XYZ " << x[0] << " "
                                                  << x[1] << " " << x[2]);
                double jch[3], back[3];
                s.FromXYZ(x, jch);
                // A fatal check, so a NaN ends the test here and is not passed on to ToXYZ.
                for (double v : jch)
                    ASSERT_TRUE(std::isfinite(v));
                EXPECT_GE(jch[0], 0.0);
                EXPECT_LT(jch[0], 10.0);
                s.ToXYZ(jch, back);
                // The tolerance is absolute, on a scale where white has Y = 100: for Y = 0.1 it
                // allows an error of 1 percent.
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(back[i], x[i], 1e-3);
                const double dist = s.DistanceXYZ(x, d50, 0);
                EXPECT_TRUE(std::isfinite(dist));
                EXPECT_GT(dist, 0.0);
            }
            // Black in the appearance space itself (J = C = 0) converts to finite XYZ.
            const double zero[3] = {0, 0, 0};
            double xyz[3];
            s.ToXYZ(zero, xyz);
            for (double v : xyz)
                EXPECT_TRUE(std::isfinite(v)) << "space " << k;
        }
    }
    TColorSpaceHolder cam97(d50, 1);
    const double black[3] = {0, 0, 0};
    EXPECT_TRUE(std::isfinite(cam97.Distance(black, d50, 0)));
    EXPECT_EQ(cam97.Distance(black, black, 0), 0.0);
}
