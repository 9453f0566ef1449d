// Measurements: kinds answer XYZ and Lab, mismatches are refused.
#include "tcolorimetry.h"
#include "tspectrum.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Checks how measurements answer for a requested illuminant, observer and white point, and when
// they refuse. XYZ and Lab values are tied to the conditions they were given with, while a
// reflection spectrum computes its colour for the conditions passed in. The last step links both,
// fitting a spectrum to a Lab patch.
TEST(Measurement, KindsAnswerXYZLabAndMismatch)
{
    const double wl[] = {380, 730}, v[] = {1, 1};
    TSpectrum flat(2, wl, v);
    TIlluminant e(&flat, "E"), other(&flat, "Other");
    TObserver two(0), ten(1);
    double white[3];
    TColorimetry(&e, two, 36).GetWhitePoint(white);
    const double xyz[3] = {20, 30, 40};
    TXYZMeasurement m(xyz, &e, &two);
    double out[3];
    EXPECT_EQ(m.GetXYZ(&e, &two, out), 0);
    // Both illuminants share the same flat spectrum, so equal spectral values are not enough for a
    // match.
    EXPECT_EQ(m.GetXYZ(&other, &two, out), -1);
    EXPECT_EQ(m.GetXYZ(nullptr, &ten, out), -1);
    // A null condition is not compared; above, the observer alone caused the refusal.
    EXPECT_EQ(m.GetXYZ(nullptr, nullptr, out), 0);
    EXPECT_EQ(TXYZMeasurement(xyz, nullptr, &two).Status(), 3);

    const double lab[3] = {50, 10, -20};
    TLABMeasurement lm(lab, &e, &two, white);
    double l2[3];
    const double near_white[3] = {white[0] + 0.05, white[1], white[2]};
    EXPECT_EQ(lm.GetLab(&e, &two, near_white, l2), 0);
    // A white differing by 0.05 in X counts as the same, so the stored value returns exactly; at
    // 0.2 it is converted.
    EXPECT_EQ(l2[1], 10);
    const double far_white[3] = {white[0] + 0.2, white[1], white[2]};
    EXPECT_EQ(lm.GetLab(&e, &two, far_white, l2), 0);
    EXPECT_NE(l2[1], 10);
    TEmissiveLABMeasurement em(lab, &two, white);
    EXPECT_EQ(em.GetLab(nullptr, &two, far_white, l2), -1);

    std::vector<double> grey(36, 0.3);
    TSpectrum gs(grey.data());
    const double dev[2] = {0.5, 0.25};
    TReflectionSpectrum rs(&gs, 2, dev);
    EXPECT_EQ(rs.GetXYZ(&e, &two, out), 0);
    // A constant reflectance of 0.3 gives 30 because Y is scaled to 100 for the white.
    EXPECT_NEAR(out[1], 30, 1e-9);
    std::unique_ptr<TOneMeasurement> clone(rs.Clone());
    int32_t n = 0;
    EXPECT_EQ(clone->GetDeviceValues(&n)[1], 0.25);
    EXPECT_EQ(n, 2);
    double d[4];
    int32_t dom;
    EXPECT_EQ(rs.GetRelativeDensity(0, &rs, &e, &two, d, &dom), 0);
    // Measured against itself, a sample has no density difference.
    EXPECT_EQ(d[0], 0);
    // A Lab patch turned into a spectrum reproduces its colour.
    std::unique_ptr<TOneMeasurement> fitted(lm.ToReflectionSpectrum(&rs));
    ASSERT_NE(fitted, nullptr);
    double flab[3];
    fitted->GetLab(&e, &two, white, flab);
    EXPECT_LT(std::sqrt(DeltaESquared(flab, lab, 0)), 1.0);
    EXPECT_EQ(lm.ToReflectionSpectrum(&m), nullptr);
}
