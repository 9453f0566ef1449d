// Neugebauer model from primaries and tone wedges.
#include "qxcms_neugeb.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One ink: paper and solid, and a wedge of three steps (paper, half, solid).
const double kPaper[3] = {90, 95, 80};
const double kSolid[3] = {20, 10, 15};
const double kHalf[3] = {50, 40, 45};

NEUGEB *one_ink(bool falling)
{
    const double primaries[6] = {kPaper[0], kPaper[1], kPaper[2], kSolid[0], kSolid[1], kSolid[2]};
    const double down[3] = {1, 0.5, 0}, up[3] = {0, 0.5, 1};
    std::vector<double> wedge;
    for (const double *x : falling ? std::vector<const double *>{kPaper, kHalf, kSolid}
                                   : std::vector<const double *>{kSolid, kHalf, kPaper})
        wedge.insert(wedge.end(), x, x + 3);
    return neugeb_new(1, primaries, 3, falling ? down : up, wedge.data());
}

} // namespace

TEST(Neugebauer, OneInkReturnsTheMeasuredWedge)
{
    for (bool falling : {true, false}) {
        NEUGEB *m = one_ink(falling);
        ASSERT_NE(m, nullptr);
        double xyz[3], c = 0, tone = 0.5;
        ASSERT_EQ(neugeb_eval(m, &tone, xyz), 0);
        EXPECT_NEAR(xyz[1], kHalf[1], 1e-9) << "Y decides: the measured Y comes back";
        ASSERT_EQ(neugeb_effective(m, &tone, &c), 0);
        EXPECT_NEAR(c, (40.0 - 10.0) / (95.0 - 10.0), 1e-12);
        double back = 0;
        ASSERT_EQ(neugeb_nominal(m, &c, &back), 0);
        EXPECT_NEAR(back, 0.5, 1e-12);
        tone = 1;
        ASSERT_EQ(neugeb_eval(m, &tone, xyz), 0);
        EXPECT_NEAR(xyz[0], kPaper[0], 1e-9) << "paper: all weight on primary 0";
        // The primaries are kept divided by the largest Y and multiplied back on evaluation.
        double stored[6];
        ASSERT_EQ(neugeb_get_primaries(m, stored), 0);
        EXPECT_NEAR(stored[1], 1.0, 1e-12);
        EXPECT_NEAR(stored[4], 10.0 / 95.0, 1e-12);
        neugeb_free(m);
    }
}

TEST(Neugebauer, TwoInksWeightEveryCombination)
{
    // Primaries: paper, ink 0, ink 1, both.
    const double primaries[12] = {80, 80, 80, 40, 60, 70, 70, 40, 60, 30, 20, 50};
    const double tones[2] = {1, 0};
    // Wedges straight between paper and each solid.
    const double wedges[12] = {80, 80, 80, 40, 60, 70, 80, 80, 80, 70, 40, 60};
    NEUGEB *m = neugeb_new(2, primaries, 2, tones, wedges);
    ASSERT_NE(m, nullptr);
    struct Case {
        double t[2];
        int primary;
    };
    for (const Case &k : {Case{{1, 1}, 0}, Case{{0, 1}, 1}, Case{{1, 0}, 2}, Case{{0, 0}, 3}}) {
        double xyz[3];
        ASSERT_EQ(neugeb_eval(m, k.t, xyz), 0);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(xyz[ch], primaries[3 * k.primary + ch], 1e-9) << k.primary;
        ASSERT_EQ(neugeb_eval_y(m, k.t, xyz), 0);
        EXPECT_NEAR(xyz[1], primaries[3 * k.primary + 1], 1e-9);
    }
    // Half of both: the four primaries a quarter each.
    const double half[2] = {0.5, 0.5};
    double xyz[3];
    ASSERT_EQ(neugeb_eval(m, half, xyz), 0);
    EXPECT_NEAR(xyz[2], (80 + 70 + 60 + 50) / 4.0, 1e-9);
    neugeb_free(m);
}

TEST(Neugebauer, FlatChannelsFollowTheToneValue)
{
    // Ink whose X and Z differ by at most 4 between its ends.
    const double primaries[6] = {80, 80, 80, 78, 20, 77};
    const double tones[2] = {1, 0};
    const double wedge[6] = {80, 80, 80, 78, 20, 77};
    NEUGEB *m = neugeb_new(1, primaries, 2, tones, wedge);
    ASSERT_NE(m, nullptr);
    const double t = 0.25;
    double xyz[3];
    ASSERT_EQ(neugeb_eval_per_channel(m, &t, xyz), 0);
    // X: coverage 0.25 straight from the tone value: 0.25 * 80 + 0.75 * 78.
    EXPECT_NEAR(xyz[0], 0.25 * 80 + 0.75 * 78, 1e-9);
    neugeb_free(m);
}

TEST(Neugebauer, BadWedgesAndArguments)
{
    qxtest::ErrorCapture errors;
    const double primaries[6] = {90, 95, 80, 20, 10, 15};
    const double tones[2] = {0.5, 0};
    const double wedge[6] = {50, 40, 45, 20, 10, 15};
    NEUGEB *m = neugeb_new(1, primaries, 2, tones, wedge);
    EXPECT_NE(m, nullptr) << "built all the same";
    EXPECT_TRUE(errors.saw("Invalid percentage data of wedges"));
    neugeb_free(m);
    EXPECT_EQ(neugeb_new(0, primaries, 2, tones, wedge), nullptr);
    EXPECT_EQ(neugeb_new(17, primaries, 2, tones, wedge), nullptr);
    EXPECT_EQ(neugeb_new(1, nullptr, 2, tones, wedge), nullptr);
    // A wedge of one step cannot be interpolated: evaluation fails.
    const double one[1] = {1};
    m = neugeb_new(1, primaries, 1, one, wedge);
    ASSERT_NE(m, nullptr);
    double xyz[3];
    const double t = 0.5;
    EXPECT_EQ(neugeb_eval(m, &t, xyz), -1);
    neugeb_free(m);
    EXPECT_EQ(neugeb_eval(nullptr, &t, xyz), -1);
    EXPECT_EQ(neugeb_free(nullptr), nullptr);
}

TEST(Neugebauer, PrimariesWithoutLightnessAreKeptAndGivenBackAsTheyAre)
{
    // Every Y is 0: nothing is divided, and evaluation gives the primaries' own X and Z.
    const double primaries[6] = {30, 0, 12, 6, 0, 3};
    const double tones[2] = {1, 0};
    const double wedge[6] = {30, 0, 12, 6, 0, 3};
    NEUGEB *m = neugeb_new(1, primaries, 2, tones, wedge);
    ASSERT_NE(m, nullptr);
    double xyz[3] = {}, tone = 1;
    ASSERT_EQ(neugeb_eval(m, &tone, xyz), 0);
    EXPECT_NEAR(xyz[0], 30, 1e-9);
    EXPECT_NEAR(xyz[2], 12, 1e-9);
    tone = 0;
    ASSERT_EQ(neugeb_eval(m, &tone, xyz), 0);
    EXPECT_NEAR(xyz[0], 6, 1e-9);
    neugeb_free(m);
}
