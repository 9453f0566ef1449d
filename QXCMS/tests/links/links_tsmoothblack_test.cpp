// Smooth black: curve fitting and look-up helpers, the GCR kind over a simple CMYK model (grey
// ramp within the ink limit, compression of the darkest black, black-point compression, Lab
// matching), and the minimal kind searched through a link.
#include "tproclink.h"
#include "tproclinkgcrpar.h"
#include "tsmoothblack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A smooth subtractive CMYK model: three channel reflectances, lightness and opponent axes.
int32_t ModelLab(const double *v, double *lab, double solid_l = 0.0)
{
    // Device values run against ink: 1 is bare paper, 0 is solid. The model works on ink amounts.
    const double c = 1 - v[0], m = 1 - v[1], y = 1 - v[2], k = 1 - v[3];
    // Solid black still reflects 10 %, so black alone reaches L = 100 * cbrt(0.1), about 46, and
    // other inks can darken it further.
    const double kk = 1 - 0.9 * k;
    const double r = (1 - 0.85 * c) * (1 - 0.12 * m) * (1 - 0.03 * y) * kk;
    const double g = (1 - 0.15 * c) * (1 - 0.85 * m) * (1 - 0.1 * y) * kk;
    const double b = (1 - 0.05 * c) * (1 - 0.15 * m) * (1 - 0.85 * y) * kk;
    // The weights add up to 1, so paper gets Y = 1 and exactly L = 100 with both opponent axes at
    // 0.
    const double Y = 0.3 * r + 0.55 * g + 0.15 * b;
    // Squeezes lightness into solid_l..100. With solid_l = 20 black alone comes out near 57
    // instead of 46, which gives a destination a lighter black than the source.
    lab[0] = solid_l + (100 - solid_l) * std::cbrt(Y);
    lab[1] = 90 * (std::cbrt(r) - std::cbrt(g));
    lab[2] = 70 * (std::cbrt(g) - std::cbrt(b));
    return 0;
}

TSmoothBlackEnv ModelEnv(double dst_solid_l = 0.0)
{
    TSmoothBlackEnv env;
    // Black is the fourth channel, index 3, on both sides.
    env.src_black = env.dst_black = 3;
    // Side 0 is the source and any other the destination. The lightness is captured by value
    // because the function outlives this call.
    env.lab = [dst_solid_l](int side, const double *v, double *lab) {
        return ModelLab(v, lab, side ? dst_solid_l : 0.0);
    };
    return env;
}

// An identity link whose black channel can be routed through a smooth black object, which is
// enough for a search that converts through its link.
class FakeLink : public TProcLink {
public:
    FakeLink() : TProcLink(static_cast<TLibrary *>(nullptr)) {}
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t ConvertColour(const double *src, double *dst, double *, int32_t, int32_t) override
    {
        if (fail)
            return -1;
        double lab[3];
        ModelLab(src, lab);
        for (int i = 0; i < 4; ++i)
            dst[i] = src[i];
        // Without a smooth black object the incoming black passes unchanged.
        dst[3] = smooth ? smooth->GetBlack(lab, src) : src[3];
        return 0;
    }
    // Not owned; it must stay alive as long as colours are converted.
    TSmoothBlack *smooth = nullptr;
    bool fail = false;
};

// ---------------------------------------------------------------- fitting

TEST(SmoothBlackFit, MonotoneTablesAndConstantPieces)
{
    const double x[5] = {0, 20, 45, 80, 100}, y[5] = {0, 5, 40, 85, 100};
    std::vector<double> t(256);
    // Abscissas and ordinates are given with their full scale (100), the table with its size and
    // its own full scale (255), so an ordinate of 40 becomes 102.
    ASSERT_EQ(sb_fit_curve(5, x, 100, y, 100, t.data(), 256, 1, 255), 0);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(t[size_t(i)], t[size_t(i - 1)] - 1e-9) << i;
    EXPECT_NEAR(t[0], 0, 1e-9);
    EXPECT_NEAR(t[255], 255, 1e-9);
    // 0.45 * 255 rounds to entry 115, which lies at 45.1 rather than 45; the tolerance covers this
    // shift.
    EXPECT_NEAR(t[size_t(std::lround(0.45 * 255))], 40 * 2.55, 1.5);
    // Overshooting pieces are clamped to the output range.
    const double yo[4] = {0, 100, 100, 0}, xo[4] = {0, 30, 70, 100};
    // The flag is 0 here because the points fall again after 70, which a monotone curve could not
    // follow.
    ASSERT_EQ(sb_fit_curve(4, xo, 100, yo, 100, t.data(), 256, 0, 255), 0);
    for (double v : t) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255);
    }
    // Neighbouring abscissas closer than 0.001 give a constant piece.
    const double xc[3] = {0, 0.0005, 1}, yc[3] = {0.2, 0.4, 1};
    ASSERT_EQ(sb_fit_curve(3, xc, 1, yc, 1, t.data(), 256, 1, 1), 0);
    // The constant is the mean of the two close ordinates, (0.2 + 0.4) / 2.
    EXPECT_NEAR(t[0], 0.3, 1e-9);
    // Two points: the straight line.
    const double x2[2] = {0, 1}, y2[2] = {0.25, 0.75};
    // Three entries lie at 0, 0.5 and 1, so the middle one is halfway between 0.25 and 0.75.
    ASSERT_EQ(sb_fit_curve(2, x2, 1, y2, 1, t.data(), 3, 1, 1), 0);
    EXPECT_NEAR(t[1], 0.5, 1e-12);
}

TEST(SmoothBlackFit, IntervalsAndLinearLookUp)
{
    const double xs[4] = {0, 10, 20, 40}, ys[4] = {1, 2, 4, 8};
    EXPECT_EQ(sb_find_interval(4, xs, -5), 0);
    // A knot belongs to the interval it starts.
    EXPECT_EQ(sb_find_interval(4, xs, 10), 1);
    EXPECT_EQ(sb_find_interval(4, xs, 39.9), 2);
    // Past the end the index of the last knot comes back, which has no right neighbour to
    // interpolate with.
    EXPECT_EQ(sb_find_interval(4, xs, 50), 3);
    // Halfway between 20 and 40: 4 + (8 - 4) * 10 / 20 = 6. Outside the knots the end ordinates
    // hold.
    EXPECT_DOUBLE_EQ(sb_interp_linear(4, xs, ys, 30), 6);
    EXPECT_DOUBLE_EQ(sb_interp_linear(4, xs, ys, -1), 1);
    EXPECT_DOUBLE_EQ(sb_interp_linear(4, xs, ys, 99), 8);
    // Without abscissas the argument itself is returned.
    EXPECT_DOUBLE_EQ(sb_interp_linear(4, nullptr, ys, 7), 7);
    const double close[3] = {0, 1, 1.00001}, yy[3] = {0, 5, 9};
    // Knots this close are not divided by; the argument comes back instead of a value between 5
    // and 9.
    EXPECT_DOUBLE_EQ(sb_interp_linear(3, close, yy, 1.000005), 1.000005);
}

// ---------------------------------------------------------------- GCR kind

struct GcrFixture {
    // Declared before sb, so it is destroyed after the object that was given its address.
    FakeLink link;
    std::unique_ptr<TSmoothBlackGCR> sb;
    // tac is the ink limit in percent; start and max_k are device values, so 0.9 means 10 % black
    // and 0.0 allows solid black.
    GcrFixture(int mode, double tac, double start, double max_k, double gamma, double dst_solid_l = 0.0)
    {
        TProcLinkGCRParInkSave preset("g", "p", mode, tac, start, max_k, gamma, false);
        link.SetGCRPreset(&preset);
        sb = std::make_unique<TSmoothBlackGCR>(&link, ModelEnv(dst_solid_l));
    }
};

TEST(SmoothBlackGCR, GreyRampStaysWithinTheInkLimit)
{
    for (int mode : {0, 1, 2}) {
        GcrFixture f(mode, 300, 0.9, 0.0, 0.5);
        ASSERT_EQ(f.sb->Init(f.sb->SourceSolidLab()), 0) << mode;
        EXPECT_EQ(f.sb->IsInkLimited(), 1);
        // Ink is counted in 255ths: 300 % is 3 * 255 = 765, and the black start is (1 - 0.9) * 255
        // = 25.5.
        EXPECT_NEAR(f.sb->ink_limit(), 765, 1e-9);
        EXPECT_NEAR(f.sb->black_start(), 25.5, 1e-9);
        double previous_black = 0;
        for (int i = 0; i <= 20; ++i) {
            // Runs from paper to solid cyan, magenta and yellow without incoming black, so all
            // black in the result comes from the separation.
            const double v = 1 - i / 20.0;
            const double in[4] = {v, v, v, 1.0};
            double lab[3], out[4];
            ModelLab(in, lab);
            ASSERT_EQ(f.sb->Separate(in, lab, out), 0);
            double sum = 0;
            for (double o : out)
                sum += (1 - o) * 255;
            EXPECT_LE(sum, 765 + 1e-6) << "mode " << mode << " step " << i;
            const double black = 1 - out[3];
            // The standard variant without blending grows black along the whole ramp (blending
            // trades black for the compressed curve near the darkest grey).
            if (mode == 0) {
                EXPECT_GE(black, previous_black - 1e-9) << "mode " << mode << " step " << i;
            }
            previous_black = black;
            // The black of a grey grows from nothing once the grey passes the black start.
            if (i == 0) {
                EXPECT_EQ(out[3], 1.0);
            }
        }
        EXPECT_GT(previous_black, 0.3) << mode;
        // GetBlack never adds black beyond the incoming colour's.
        const double in[4] = {0.2, 0.2, 0.2, 0.7};
        double lab[3];
        ModelLab(in, lab);
        // As a device value, at most 0.7 means at least the 30 % black ink that came in.
        EXPECT_LE(f.sb->GetBlack(lab, in), 0.7);
        // Starts at a value the call cannot leave by chance, so the 0 below shows that the weight
        // is written even when the answer is 0.
        double w = -1;
        EXPECT_EQ(f.sb->GetBlackWeight(0.5, &w), 0); // ink limited: the inversion does not hold black
        EXPECT_EQ(w, 0);
    }
}

TEST(SmoothBlackGCR, WithoutInkLimitBlackIsLeftToTheInversion)
{
    // Four inks cannot exceed 400 %, so this limit never binds.
    GcrFixture f(1, 400, 0.9, 0.0, 0.5);
    ASSERT_EQ(f.sb->Init(f.sb->SourceSolidLab()), 0);
    EXPECT_EQ(f.sb->IsInkLimited(), 0);
    const double in[4] = {0.2, 0.2, 0.2, 1.0};
    double lab[3];
    ModelLab(in, lab);
    EXPECT_EQ(f.sb->GetBlack(lab, in), 1.0);
    double w = 0;
    EXPECT_EQ(f.sb->GetBlackWeight(1.0, &w), 1);
    EXPECT_EQ(w, 40);
    // The null pointer does no harm here only because the first call has already succeeded.
    EXPECT_EQ(f.sb->Init(nullptr), 0); // a second call returns at once
}

TEST(SmoothBlackGCR, DarkestBlackAboveTheMaximumIsCompressed)
{
    GcrFixture f(1, 300, 0.9, 0.4, 0.5); // maximum black 60 %
    ASSERT_EQ(f.sb->Init(f.sb->SourceSolidLab()), 0);
    ASSERT_FALSE(f.sb->compression_curve().empty());
    EXPECT_NEAR(f.sb->compression_curve().back(), f.sb->max_black(), 1e-6);
    // (1 - 0.4) * 255 = 153, and the compression curve must end exactly there.
    EXPECT_NEAR(f.sb->max_black(), 153, 1e-9);
    for (size_t i = 1; i < f.sb->compression_curve().size(); ++i)
        EXPECT_GE(f.sb->compression_curve()[i], f.sb->compression_curve()[i - 1] - 1e-9);
}

TEST(SmoothBlackGCR, BlackPointCompressionAtTheDestinationBlack)
{
    GcrFixture f(0, 300, 0.9, 0.0, 0.5, 20.0);
    // The solid Labs are available without Init, which this test does not call.
    const double ld = f.sb->DestinationSolidLab()[0];
    ASSERT_GT(ld, f.sb->SourceSolidLab()[0]);
    double lab[3] = {ld, 10, -20};
    EXPECT_DOUBLE_EQ(f.sb->CompressBlackPoint(lab), ld);
    // At the destination black both opponent axes shrink to 0.6 of their value, so neutral stays
    // neutral and the hue is kept.
    EXPECT_NEAR(lab[1], 6, 1e-12);
    EXPECT_NEAR(lab[2], -12, 1e-12);
    double dark[3] = {5, 10, 10};
    f.sb->CompressBlackPoint(dark);
    // Lightness below the destination black is raised to it; ld is at least 20 here, so 5 is well
    // below.
    EXPECT_EQ(dark[0], ld);
    double light[3] = {ld + 25, 10, 10};
    f.sb->CompressBlackPoint(light);
    // 25 above the destination black the colour axes are no longer reduced.
    EXPECT_EQ(light[1], 10);
    // A source whose black is not darker than the destination's is left alone.
    GcrFixture same(0, 300, 0.9, 0.0, 0.5);
    double l2[3] = {3, 10, 10};
    EXPECT_DOUBLE_EQ(same.sb->CompressBlackPoint(l2), same.sb->SourceSolidLab()[0]);
    EXPECT_EQ(l2[0], 3);
}

TEST(SmoothBlackGCR, MatchLabFindsTheColourAgain)
{
    GcrFixture f(1, 300, 0.9, 0.0, 0.5);
    ASSERT_EQ(f.sb->Init(f.sb->SourceSolidLab()), 0);
    const double incoming[4] = {0.35, 0.45, 0.6, 0.9};
    double target[3], generated[4], result[4], result_lab[3];
    ModelLab(incoming, target);
    // The separation supplies the starting inks that MatchLab then corrects towards the target.
    ASSERT_EQ(f.sb->Separate(incoming, target, generated), 0);
    ASSERT_EQ(f.sb->MatchLab(incoming, generated, target, result, 0.25, result_lab), 0);
    const double de = std::sqrt(std::pow(result_lab[0] - target[0], 2) + std::pow(result_lab[1] - target[1], 2) +
                                std::pow(result_lab[2] - target[2], 2));
    EXPECT_LT(de, 1.0);
    double check[3];
    ModelLab(result, check);
    // The reported Lab must be the colour of the returned inks, not the target or an estimate.
    EXPECT_NEAR(check[0], result_lab[0], 1e-9);
    double sum = 0;
    for (double r : result)
        sum += (1 - r) * 255;
    // Matching may exceed the limit slightly: 8 of 255 is about 3 % of one ink.
    EXPECT_LT(sum, 765 + 8);

    // With no room for ink at all nothing is accepted.
    GcrFixture none(1, 0, 0.9, 0.0, 0.5);
    ASSERT_EQ(none.sb->Init(none.sb->SourceSolidLab()), 0);
    const double dark[4] = {0.1, 0.1, 0.1, 0.2};
    ModelLab(dark, target);
    none.sb->MatchLab(dark, dark, target, result, 0.25, result_lab);
    // With nothing accepted the result holds 0.5 in its first channel and no black, with L = 0, so
    // these outputs are not a match.
    EXPECT_EQ(result[0], 0.5);
    EXPECT_EQ(result[3], 1.0);
    EXPECT_EQ(result_lab[0], 0);
}

TEST(SmoothBlackGCR, SingularMatrixKeepsThePreviousInverse)
{
    FakeLink link;
    TSmoothBlackEnv flat;
    flat.dst_black = 3;
    // The same Lab for all inks makes every derivative zero, so the matrix has no inverse.
    flat.lab = [](int, const double *, double *lab) {
        lab[0] = 50, lab[1] = lab[2] = 0;
        return 0;
    };
    TSmoothBlackGCR sb(&link, flat);
    // Nine different numbers, so a misplaced element of the copied matrix would show.
    const double prev[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, inks[4] = {0.5, 0.5, 0.5, 0};
    double inv[9] = {};
    EXPECT_EQ(sb.InverseJacobian(inks, inv, prev, 1), 1);
    EXPECT_EQ(inv[4], 5);
    // With black present and no force the previous inverse stands.
    const double k[4] = {0.5, 0.5, 0.5, 0.3};
    EXPECT_EQ(sb.InverseJacobian(k, inv, prev, 0), 0);
    EXPECT_EQ(inv[8], 9);
}

// ---------------------------------------------------------------- minimal kind

TEST(SmoothBlackMinimal, SearchAndAnswers)
{
    FakeLink link;
    TSmoothBlackMinimal sb(&link, ModelEnv());
    const double lab[3] = {50, 0, 0};
    const double grey_k[4] = {0.5, 0.5, 0.5, 0.7};
    EXPECT_EQ(sb.GetBlack(lab, grey_k), 1.0); // not searched yet
    // Must be set before Init: the search converts through the link, which in turn asks this
    // object for the black.
    link.smooth = &sb;
    ASSERT_EQ(sb.Init(), 0);
    EXPECT_EQ(sb.state(), 2);
    EXPECT_EQ(sb.limit(), 35);
    // Black ink at or below 35 % of a neutral colour maps to no black; full black stays full.
    EXPECT_EQ(sb.GetBlack(lab, grey_k), 1.0);
    // 0.65 is exactly 35 % black, so the limit itself still maps to no black.
    const double at[4] = {0.5, 0.5, 0.5, 0.65}, full[4] = {0.5, 0.5, 0.5, 0.0};
    EXPECT_DOUBLE_EQ(sb.GetBlack(lab, at), 1.0);
    EXPECT_NEAR(sb.GetBlack(lab, full), 0.0, 1e-12);
    double w = 0;
    EXPECT_EQ(sb.GetBlackWeight(0.8, &w), 1);
    // The weight grows with black ink: 2.5 at 20 % and 0.5 at none.
    EXPECT_DOUBLE_EQ(w, 2.5);
    sb.GetBlackWeight(1.0, &w);
    EXPECT_DOUBLE_EQ(w, 0.5);

    FakeLink broken;
    broken.fail = true;
    TSmoothBlackMinimal failed(&broken, ModelEnv());
    EXPECT_EQ(failed.Init(), -1);
    EXPECT_EQ(failed.state(), 3);
    broken.fail = false;
    // A failed search is final: the link works again, but Init still returns -1.
    EXPECT_EQ(failed.Init(), -1);
    EXPECT_EQ(failed.GetBlackWeight(0.9, &w), 0);
    // The answer 0 still comes with a weight, so the return value has to be looked at and not w
    // alone.
    EXPECT_EQ(w, 2.0);
}

} // namespace
