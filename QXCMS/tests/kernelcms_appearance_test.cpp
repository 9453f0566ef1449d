// Colour-appearance spaces CIECAM97s and CIECAM02 and the colour-space holder.
#include "tcolorappearance.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <memory>

namespace {
// Both whites are XYZ on the scale Y = 100, the same scale as the samples below; a white scaled to
// Y = 1 would not fit them.
const double kD65[3] = {95.047, 100.0, 108.883};
const double kD50[3] = {96.42, 100.0, 82.49};
} // namespace

TEST(ColourAppearance, Ciecam02MatchesLcms2AtTheSystemsViewingConditions)
{
    // lcms2 is the peer: it reproduces the CIE 159:2004 worked example (average surround, LA 200,
    // Yb 18), and then answers for the system's conditions (LA 1000/pi cd/m2, Yb 20).
    const double white[3] = {98.88, 90, 32.03}, example[3] = {19.31, 23.93, 10.14};
    // The fields after the white are Yb, LA, surround and the adaptation degree, so 18 is the
    // background and 200 the luminance. D_CALCULATE makes lcms2 derive the degree of adaptation
    // from LA and the surround.
    cmsViewingConditions published = {{white[0], white[1], white[2]}, 18, 200, AVG_SURROUND, D_CALCULATE};
    cmsHANDLE peer = cmsCIECAM02Init(nullptr, &published);
    ASSERT_NE(peer, nullptr);
    cmsCIEXYZ in = {example[0], example[1], example[2]};
    cmsJCh ref;
    cmsCIECAM02Forward(peer, &in, &ref);
    cmsCIECAM02Done(peer);
    // These three checks qualify the peer itself before its answers serve as the reference further
    // down; no class of this library is involved yet.
    EXPECT_NEAR(ref.J, 48.0314, 1e-3);
    EXPECT_NEAR(ref.C, 38.7789, 1e-3);
    EXPECT_NEAR(ref.h, 191.0452, 1e-3);

    const double samples[][3] = {
        {19.31, 23.93, 10.14}, {41.24, 21.26, 1.93}, {18.05, 7.22, 95.05}, {35.76, 71.52, 11.92}, {5, 5, 3},
        {80, 75, 25}};
    // Each row pairs the surround number of this library with the lcms2 constant for the same
    // surround, so a further surround is tested by adding a row.
    const struct {
        int32_t surround;
        uint32_t peer;
    } surrounds[] = {{0, AVG_SURROUND}}; // lcms2 departs from the published formulas a little for dim and dark
    for (const auto &sur : surrounds) {
        // 1000 / pi is about 318.3 cd/m2. The conditions passed here have to equal those built
        // into TColorSpace_CIECAM02, whose constructor takes just the white and the surround.
        cmsViewingConditions system = {{white[0], white[1], white[2]}, 20, 1000 / M_PI, sur.peer, D_CALCULATE};
        peer = cmsCIECAM02Init(nullptr, &system);
        ASSERT_NE(peer, nullptr);
        TColorSpace_CIECAM02 s(white, sur.surround);
        ASSERT_EQ(s.Status(), 0);
        for (const auto &x : samples) {
            in = {x[0], x[1], x[2]};
            cmsCIECAM02Forward(peer, &in, &ref);
            double jch[3], back[3];
            s.FromXYZ(x, jch);
            EXPECT_NEAR(jch[0], ref.J, 1e-3) << sur.surround << " " << x[0];
            EXPECT_NEAR(jch[1], ref.C, 1e-3) << sur.surround << " " << x[0];
            // Hue is in degrees on both sides and compared as a plain number, without wrapping.
            // New samples should therefore stay away from the 0/360 seam, where 359.9999 and
            // 0.0001 would count as far apart.
            EXPECT_NEAR(jch[2], ref.h, 1e-3) << sur.surround << " " << x[0];
            // The way back starts from this library's own jch and not from ref, so it checks that
            // ToXYZ inverts FromXYZ independently of lcms2.
            s.ToXYZ(jch, back);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back[i], x[i], 1e-3);
        }
        cmsCIECAM02Done(peer);
    }
}

TEST(ColourAppearance, WhiteAndRoundTripsForEverySurround)
{
    const double samples[][3] = {{20, 20, 20}, {41.24, 21.26, 1.93}, {18.05, 7.22, 95.05}, {35.76, 71.52, 11.92}};
    for (int surround = 0; surround < 3; ++surround) {
        // Both models run through the common base class, so one set of expectations covers the two
        // of them for surrounds 0, 1 and 2.
        std::unique_ptr<TColorSpaceRepresentation> spaces[2] = {std::make_unique<TColorSpace_CIECAM97s>(kD65, surround),
                                                                std::make_unique<TColorSpace_CIECAM02>(kD65, surround)};
        for (auto &s : spaces) {
            ASSERT_EQ(s->Status(), 0);
            double jch[3], back[3];
            s->FromXYZ(kD65, jch);
            // Lightness is relative to the white's own achromatic response; for the white that
            // ratio is 1, and 1 raised to any exponent times 100 gives 100 in every surround.
            EXPECT_NEAR(jch[0], 100, 1e-6);
            EXPECT_LT(jch[1], 5.0); // D < 1 (incomplete adaptation) leaves a little chroma
            for (const auto &x : samples) {
                s->FromXYZ(x, jch);
                s->ToXYZ(jch, back);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(back[i], x[i], 0.05) << surround << " " << i;
            }
        }
    }
    // Valid surrounds are 0 to 2. The two checks step just past either end, and the constructor
    // reports the error through Status().
    EXPECT_EQ(TColorSpace_CIECAM02(kD65, 3).Status(), -1);
    EXPECT_EQ(TColorSpace_CIECAM97s(kD65, -1).Status(), -1);
}

TEST(ColourAppearance, EccentricityAndHolder)
{
    // Hue 0 is hue 360, on the stretch from blue (237.53, factor 1.2) to red (380.14, factor 0.8):
    // 1.2 - 0.4 * 122.47 / 142.61 = 0.8565. Hue 90 is the yellow node itself, so its 0.7 needs no
    // interpolation and gets a tight bound.
    EXPECT_NEAR(TColorSpace_CIECAM97s::Eccentricity(0), 0.8565, 1e-4);
    EXPECT_NEAR(TColorSpace_CIECAM97s::Eccentricity(360), 0.8565, 1e-4);
    EXPECT_NEAR(TColorSpace_CIECAM97s::Eccentricity(90), 0.7, 1e-12);
    // The second argument selects the space. Number 3 does not exist: that holder can still be
    // queried, but answers with count -1, null names and status 1.
    TColorSpaceHolder lab(kD50, 0), cam97(kD50, 1), cam02(kD50, 2), none(kD50, 3);
    EXPECT_EQ(lab.GetFormulaCount(), 5);
    EXPECT_EQ(cam02.GetFormulaCount(), 1);
    EXPECT_STREQ(cam97.GetFormulaNames()[0], "CIECAM97s Delta E");
    EXPECT_EQ(none.GetFormulaCount(), -1);
    EXPECT_EQ(none.GetFormulaNames(), nullptr);
    EXPECT_EQ(none.Status(), 1);
    EXPECT_EQ(TColorSpaceHolder::GetSpaceCount(), 3);
    EXPECT_STREQ(TColorSpaceHolder::GetSpaceNames()[2], "CIECAM02");
    const double a[3] = {30, 25, 20}, b[3] = {32, 24, 18};
    for (const TColorSpaceHolder *h : {&lab, &cam97, &cam02}) {
        EXPECT_EQ(h->Distance(a, a, 0), 0);
        const double d = h->Distance(a, b, 0);
        EXPECT_GT(d, 0);
        // Distance and DistanceSquaredXYZ take the same XYZ pair and must agree up to the square,
        // whichever space the holder selected.
        EXPECT_NEAR(h->DistanceSquaredXYZ(a, b, 0), d * d, 1e-9);
    }
}

// At the dark end: black and near-black colours give finite appearance values that convert
// back, and colour differences against black are numbers.
TEST(ColourAppearanceDark, BlackAndNearBlackStayFinite)
{
    const double d50[3] = {96.42, 100.0, 82.49};
    // After pure black comes the white divided by 1000, a neutral near-black, followed by two
    // strongly coloured ones whose channels are far from balanced.
    const double darks[][3] = {{0, 0, 0}, {0.0964, 0.1, 0.0825}, {0.5, 0.3, 0.05}, {0.05, 0.02, 0.4}};
    for (int surround = 0; surround < 3; ++surround) {
        std::unique_ptr<TColorSpaceRepresentation> spaces[2] = {std::make_unique<TColorSpace_CIECAM97s>(d50, surround),
                                                                std::make_unique<TColorSpace_CIECAM02>(d50, surround)};
        for (int k = 0; k < 2; ++k) {
            const TColorSpaceRepresentation &s = *spaces[k];
            for (const auto &x : darks) {
                SCOPED_TRACE(::testing::Message() << "space " << k << " surround " << surround << " XYZ " << x[0] << " "
                                                  << x[1] << " " << x[2]);
                double jch[3], back[3];
                s.FromXYZ(x, jch);
                // An assertion ends the test here, because a NaN or infinity in jch would also
                // spoil the conversion back and hide where it began.
                for (double v : jch)
                    ASSERT_TRUE(std::isfinite(v));
                EXPECT_GE(jch[0], 0.0);
                EXPECT_LT(jch[0], 10.0);
                s.ToXYZ(jch, back);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(back[i], x[i], 1e-3);
                const double dist = s.DistanceXYZ(x, d50, 0);
                EXPECT_TRUE(std::isfinite(dist));
                EXPECT_GT(dist, 0.0);
            }
            // Black in the appearance space itself (J = C = 0) converts to finite XYZ.
            const double zero[3] = {0, 0, 0};
            double xyz[3];
            // Just finiteness is required of this result; it is not compared with XYZ zero.
            s.ToXYZ(zero, xyz);
            for (double v : xyz)
                EXPECT_TRUE(std::isfinite(v)) << "space " << k;
        }
    }
    TColorSpaceHolder cam97(d50, 1);
    const double black[3] = {0, 0, 0};
    EXPECT_TRUE(std::isfinite(cam97.Distance(black, d50, 0)));
    // EXPECT_EQ also catches NaN, which compares unequal to 0.
    EXPECT_EQ(cam97.Distance(black, black, 0), 0.0);
}

// An unknown surround marks the space (status -1) but the space still derives its terms with
// zero surround parameters: colours convert to numbers (lightness 100 and no chroma, since the
// exponent c and the chromatic induction Nc are 0), never to NaN.
TEST(ColourAppearance, UnknownSurroundComputesWithZeroParameters)
{
    const double xyz[3] = {41.24, 21.26, 1.93};
    // One space gets a number above the valid range and the other one below it, so both ends are
    // covered.
    std::unique_ptr<TColorSpaceRepresentation> spaces[2] = {std::make_unique<TColorSpace_CIECAM97s>(kD65, 3),
                                                            std::make_unique<TColorSpace_CIECAM02>(kD65, -1)};
    for (int k = 0; k < 2; ++k) {
        const TColorSpaceRepresentation &s = *spaces[k];
        EXPECT_EQ(s.Status(), -1) << "space " << k;
        for (const double *x : {kD65, xyz}) {
            double jch[3];
            s.FromXYZ(x, jch);
            for (double v : jch)
                ASSERT_TRUE(std::isfinite(v)) << "space " << k;
            // Lightness is 100 times a ratio raised to an exponent containing c. With c = 0 the
            // power is 1, so the white and the saturated red both give 100.
            EXPECT_NEAR(jch[0], 100, 1e-9) << "space " << k;
            EXPECT_NEAR(jch[1], 0, 1e-9) << "space " << k;
        }
    }
}
