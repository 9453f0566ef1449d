// Nearest-neighbour colour lookup over a synthetic device model.
#include "clg.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// A linear three-ink model: the barycentric blend inverts it exactly up to grid snapping.
void Model(const double d[3], double lab[3])
{
    lab[0] = 95 - 50 * d[0] - 25 * d[1] - 10 * d[2];
    lab[1] = -40 * d[0] + 70 * d[1] - 5 * d[2];
    lab[2] = -30 * d[0] - 10 * d[1] + 80 * d[2];
}

struct ClgDeleter {
    void operator()(clg *c) const { clg_free(c); }
};
using ClgPtr = std::unique_ptr<clg, ClgDeleter>;

ClgPtr FilledLookup(int steps = 11)
{
    ClgPtr c(clg_new(3, 0, 100, 0.5, -128, 128, 0.5, -128, 128, 0.5));
    for (int i = 0; i < steps; ++i)
        for (int j = 0; j < steps; ++j)
            for (int k = 0; k < steps; ++k) {
                const double d[3] = {i / double(steps - 1), j / double(steps - 1), k / double(steps - 1)};
                double lab[3];
                Model(d, lab);
                clg_add_sample(c.get(), d, lab);
            }
    return c;
}

TEST(Clg, CreationLimits)
{
    qxtest::ErrorCapture errors;
    EXPECT_EQ(clg_new(5, 0, 100, 0.5, -128, 128, 0.5, -128, 128, 0.5), nullptr);
    EXPECT_TRUE(errors.saw("Sorry we restricted the number of device coordinates to 3"));
    ClgPtr four(clg_new(4, 0, 100, 0.5, -500, 500, 0.5, -200, 200, 0.5));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->nL, 201);
    EXPECT_EQ(four->na, 2001);
    EXPECT_EQ(four->nb, 801);
    EXPECT_FLOAT_EQ(four->tolerance, 0.05f);
    // Bad grids are refused rather than dividing by zero.
    EXPECT_EQ(clg_new(3, 0, 100, 0, -128, 128, 0.5, -128, 128, 0.5), nullptr);
    EXPECT_EQ(clg_new(3, 100, 0, 0.5, -128, 128, 0.5, -128, 128, 0.5), nullptr);
    EXPECT_EQ(clg_new(0, 0, 100, 0.5, -128, 128, 0.5, -128, 128, 0.5), nullptr);
    // A step wider than the box leaves a single bin (positions would divide by zero).
    EXPECT_EQ(clg_new(3, 0, 0.1, 1, -128, 128, 0.5, -128, 128, 0.5), nullptr);
}

TEST(Clg, SingleSample)
{
    ClgPtr c(clg_new(2, 0, 100, 0.5, -128, 128, 0.5, -128, 128, 0.5));
    const double dev[2] = {0.25, 0.75};
    double lab[3] = {50, 10, -200}; // b beyond the box: clamped and written back
    EXPECT_EQ(clg_add_sample(c.get(), dev, lab), 0);
    EXPECT_EQ(lab[2], -128);
    clg_neighbours nb;
    ASSERT_EQ(clg_search_axes(c.get(), lab, &nb, 0), 0);
    EXPECT_EQ(nb.count[0], 1); // same bins count as below
    for (int o = 1; o < 8; ++o)
        EXPECT_EQ(nb.count[o], 0);
    double out[2], g = 1, score, pos[3];
    ASSERT_EQ(clg_blend_simplex(c.get(), lab, nullptr, 0, out, &nb, &score, &g, pos), 0);
    EXPECT_EQ(score, 1);
    EXPECT_EQ(g, 0);
    EXPECT_FLOAT_EQ(out[0], 0.25);
    EXPECT_FLOAT_EQ(out[1], 0.75);
    // The lookup clamps the target too.
    const double far[3] = {50, 10, -500};
    ASSERT_EQ(clg_lookup(c.get(), far, out, &g), 0);
    EXPECT_EQ(g, 0);
    // An empty lookup reports and fails.
    qxtest::ErrorCapture errors;
    ClgPtr empty(clg_new(2, 0, 100, 0.5, -128, 128, 0.5, -128, 128, 0.5));
    EXPECT_EQ(clg_lookup(empty.get(), lab, out, &g), -1);
    EXPECT_EQ(clg_lookup_nearest(empty.get(), lab, out, &g), -1);
    EXPECT_TRUE(errors.saw("Something wrong in searching for nearest neighbours"));
}

TEST(Clg, InvertsTheModelInsideTheGamut)
{
    ClgPtr c = FilledLookup();
    const double cases[][3] = {{0.33, 0.52, 0.71}, {0.05, 0.9, 0.4}, {0.77, 0.12, 0.18}, {0.5, 0.5, 0.5}};
    for (const auto &d : cases) {
        double lab[3];
        Model(d, lab);
        double out[3], g = -1;
        ASSERT_EQ(clg_lookup(c.get(), lab, out, &g), 0);
        EXPECT_NEAR(g, 0, 1e-9);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], d[i], 0.02) << i;
        ASSERT_EQ(clg_lookup_nearest(c.get(), lab, out, &g), 0);
        EXPECT_EQ(g, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], d[i], 0.02) << i;
        EXPECT_EQ(clg_in_gamut(c.get(), lab), 1);
    }
    // Outside the gamut: a negative gamut distance; outside the sample range: not in gamut.
    const double outside[3] = {99, 60, 70};
    double out[3], g = 0;
    ASSERT_EQ(clg_lookup(c.get(), outside, out, &g), 0);
    EXPECT_LT(g, -1);
    EXPECT_EQ(clg_in_gamut(c.get(), outside), 0);
    const double below[3] = {5, 0, 0};
    EXPECT_EQ(clg_in_range(c.get(), below), 0);
    EXPECT_EQ(clg_in_gamut(c.get(), below), 0);
}

TEST(Clg, PlaneLookups)
{
    ClgPtr c = FilledLookup();
    const double d[3] = {0.4, 0.3, 0.6};
    double lab[3];
    Model(d, lab);
    // Constant hue plane (0, -b, a, 0), chroma far above 5: frame search.
    const double hue[4] = {0, -lab[2], lab[1], 0};
    double out[3], g = -1;
    ASSERT_EQ(clg_lookup_in_plane(c.get(), lab, hue, out, &g), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], d[i], 0.03);
    EXPECT_NEAR(g, 0, 1e-6);
    // Constant lightness plane: t = 0, axes search; works for a neutral target too.
    const double light[4] = {1, 0, 0, -lab[0]};
    ASSERT_EQ(clg_lookup_in_plane(c.get(), lab, light, out, &g), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], d[i], 0.03);
    const double grey[3] = {60, 0, 0};
    const double greyPlane[4] = {1, 0, 0, -60};
    EXPECT_EQ(clg_lookup_in_plane(c.get(), grey, greyPlane, out, &g), 0);
}

TEST(Clg, ChromaBetweenTwoAndFiveBlendsBothSearches)
{
    ClgPtr c = FilledLookup();
    // Choose a target and a plane normal with chroma-like length 3.5.
    const double t[3] = {70, 10, 20};
    const double plane[4] = {0, -2.1, 2.8, 0}; // sqrt(2.1^2 + 2.8^2) = 3.5
    double out[3], g;
    ASSERT_EQ(clg_lookup_in_plane(c.get(), t, plane, out, &g), 0);
    clg_neighbours nb;
    double devA[3], devF[3], gA, gF, sc, pos[3], frame[3][3];
    ASSERT_EQ(clg_search_axes(c.get(), t, &nb, 0), 0);
    ASSERT_EQ(clg_blend_simplex(c.get(), t, plane, 0, devA, &nb, &sc, &gA, pos), 0);
    ASSERT_EQ(clg_local_frame(plane, t, frame), 0);
    ASSERT_EQ(clg_search_frame(c.get(), t, &nb, 1, frame), 0);
    ASSERT_EQ(clg_blend_simplex(c.get(), t, plane, 1, devF, &nb, &sc, &gF, pos), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], 0.5 * devA[i] + 0.5 * devF[i], 1e-12);
    EXPECT_NEAR(g, 0.5 * gA + 0.5 * gF, 1e-12);
}

TEST(Clg, ThreeOctantsAreNotInGamut)
{
    ClgPtr c(clg_new(1, 0, 100, 0.5, -128, 128, 0.5, -128, 128, 0.5));
    const double dev[1] = {0.5};
    double a[3] = {50, 0, 0}, b[3] = {60, 10, 0}, d[3] = {40, 10, 10};
    clg_add_sample(c.get(), dev, a);
    clg_add_sample(c.get(), dev, b);
    clg_add_sample(c.get(), dev, d);
    EXPECT_EQ(clg_in_gamut(c.get(), a), 0);
}

// The gamut test against the model's exact gamut (the unit cube of inks): points well inside
// are in gamut, points well outside but within the sample range's box are not.
TEST(Clg, InGamutAgreesWithTheModel)
{
    ClgPtr c = FilledLookup();
    // The inverse of the linear model by Cramer's rule.
    const double M[3][3] = {{-50, -25, -10}, {-40, 70, -5}, {-30, -10, 80}};
    auto det3 = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    auto inks = [&](const double lab[3], double d[3]) {
        const double r[3] = {lab[0] - 95, lab[1], lab[2]};
        const double D = det3(M);
        for (int col = 0; col < 3; ++col) {
            double m[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m[i][j] = j == col ? r[i] : M[i][j];
            d[col] = det3(m) / D;
        }
    };
    std::srand(5);
    auto rnd = [](double lo, double hi) { return lo + (hi - lo) * (std::rand() / double(RAND_MAX)); };
    int inside = 0, outside = 0;
    for (int q = 0; q < 400; ++q) {
        // Uniform over the sample range (L 10..95, a -45..70, b -40..80).
        const double lab[3] = {rnd(11, 94), rnd(-44, 69), rnd(-39, 79)};
        double d[3];
        inks(lab, d);
        const double lo = std::min({d[0], d[1], d[2]}), hi = std::max({d[0], d[1], d[2]});
        if (lo > 0.1 && hi < 0.9) {
            ++inside;
            EXPECT_EQ(clg_in_gamut(c.get(), lab), 1) << lab[0] << " " << lab[1] << " " << lab[2];
        } else if (lo < -0.1 || hi > 1.1) {
            ++outside;
            EXPECT_EQ(clg_in_gamut(c.get(), lab), 0) << lab[0] << " " << lab[1] << " " << lab[2];
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
    // A light, strongly red-yellow colour inside the range box that no ink mix reaches.
    const double unreachable[3] = {90, 60, 70};
    EXPECT_EQ(clg_in_range(c.get(), unreachable), 1);
    EXPECT_EQ(clg_in_gamut(c.get(), unreachable), 0);
}

// NaN targets are refused instead of being binned; infinite ones are clamped like any far value.
TEST(Clg, NonFiniteTargets)
{
    ClgPtr c = FilledLookup(3);
    const double nan = std::nan("");
    const double bad[][3] = {{nan, 0, 0}, {50, nan, 0}, {50, 0, nan}};
    const double plane[4] = {0, 0, 10, 0};
    double out[3], g;
    for (const auto &t : bad) {
        EXPECT_EQ(clg_lookup(c.get(), t, out, &g), -1);
        EXPECT_EQ(clg_lookup_nearest(c.get(), t, out, &g), -1);
        EXPECT_EQ(clg_lookup_in_plane(c.get(), t, plane, out, &g), -1);
        EXPECT_EQ(clg_in_gamut(c.get(), t), 0);
    }
    const double lab[3] = {50, 0, 0}, nanPlane[4] = {0, nan, 10, 0};
    EXPECT_EQ(clg_lookup_in_plane(c.get(), lab, nanPlane, out, &g), -1);
    const double inf[3] = {50, 0, INFINITY};
    EXPECT_EQ(clg_lookup(c.get(), inf, out, &g), 0);
    EXPECT_EQ(clg_in_gamut(c.get(), inf), 0);
    // A target far outside the grid searched directly (no clamping) still finds the samples.
    clg_neighbours nb;
    const double far[3] = {1e300, -1e300, 1e300};
    ASSERT_EQ(clg_search_axes(c.get(), far, &nb, 0), 0);
    EXPECT_NE(nb.count[2], 0); // every sample lies below in L and b, above in a
}

// The branch-and-bound walk finds the same nearest sample per octant as a full scan.
TEST(Clg, SearchMatchesBruteForce)
{
    ClgPtr c(clg_new(1, 0, 100, 0.5, -128, 128, 0.5, -128, 128, 0.5));
    std::srand(11);
    auto rnd = [](double lo, double hi) { return lo + (hi - lo) * (std::rand() / double(RAND_MAX)); };
    for (int i = 0; i < 3000; ++i) {
        double lab[3] = {rnd(0, 100), rnd(-100, 100), rnd(-100, 100)};
        const double dev[1] = {double(i)};
        clg_add_sample(c.get(), dev, lab);
    }
    for (int q = 0; q < 200; ++q) {
        const double t[3] = {rnd(0, 100), rnd(-100, 100), rnd(-100, 100)};
        clg_neighbours nb;
        ASSERT_EQ(clg_search_axes(c.get(), t, &nb, 0), 0);
        const int qL = int(std::round(t[0] / 0.5)), qa = int(std::round((t[1] + 128) / 0.5)),
                  qb = int(std::round((t[2] + 128) / 0.5));
        double best[8];
        for (double &b : best)
            b = 1e30;
        for (const auto &s : c->samples) {
            const double p[3] = {float(s.L * 0.5f), float(s.a * 0.5f - 128), float(s.b * 0.5f - 128)};
            const int o = 4 * (s.L > qL) + 2 * (s.a > qa) + (s.b > qb);
            const double d2 =
                (p[0] - t[0]) * (p[0] - t[0]) + (p[1] - t[1]) * (p[1] - t[1]) + (p[2] - t[2]) * (p[2] - t[2]);
            best[o] = std::min(best[o], d2);
        }
        for (int o = 0; o < 8; ++o) {
            if (best[o] == 1e30) {
                EXPECT_EQ(nb.count[o], 0);
            } else {
                ASSERT_NE(nb.count[o], 0);
                EXPECT_NEAR(nb.best[o], best[o], 1e-6) << "octant " << o;
            }
        }
    }
}

TEST(Clg, OctantBits)
{
    int dg[4];
    octant_bits(6, dg, 3, 2);
    EXPECT_EQ(dg[0], 0);
    EXPECT_EQ(dg[1], 1);
    EXPECT_EQ(dg[2], 1);
    octant_bits(7, dg, 4, 3); // 7 = 1 + 2*3
    EXPECT_EQ(dg[0], 1);
    EXPECT_EQ(dg[1], 2);
    EXPECT_EQ(dg[2], 0);
    EXPECT_EQ(dg[3], 0);
}

} // namespace

// The insertion bins the sample, keeps the list sorted by (L bin, a bin) with a new sample in
// front of those of the same key, and invalidates the L index; the index build makes one entry
// per L bin present, at the first sample of its block.
TEST(Clg, InsertKeepsOrderAndIndexIsRebuilt)
{
    ClgPtr c(clg_new(1, 0, 100, 1, -10, 10, 1, -10, 10, 1));
    ASSERT_TRUE(c);
    const double d1[1] = {0.1}, d2[1] = {0.2}, d3[1] = {0.3}, d4[1] = {0.4};
    const double l1[3] = {50, 2, 0}, l2[3] = {50, 2, 5}, l3[3] = {20, 9, 1}, l4[3] = {50, -3, 0};
    EXPECT_EQ(clg_insert(c.get(), d1, l1), 0);
    EXPECT_EQ(clg_build_index(c.get()), 0);
    EXPECT_EQ(c->index_valid, 1);
    EXPECT_EQ(clg_insert(c.get(), d2, l2), 0);
    EXPECT_EQ(c->index_valid, 0);
    EXPECT_EQ(clg_insert(c.get(), d3, l3), 0);
    EXPECT_EQ(clg_insert(c.get(), d4, l4), 0);
    ASSERT_EQ(c->samples.size(), 4u);
    // (L 20), (L 50, a -3), then the two of (L 50, a 2), the newer first.
    EXPECT_FLOAT_EQ(c->samples[0].dev[0], 0.3f);
    EXPECT_FLOAT_EQ(c->samples[1].dev[0], 0.4f);
    EXPECT_FLOAT_EQ(c->samples[2].dev[0], 0.2f);
    EXPECT_FLOAT_EQ(c->samples[3].dev[0], 0.1f);
    EXPECT_EQ(c->samples[2].L, 50);
    EXPECT_EQ(c->samples[2].a, 12);
    EXPECT_EQ(c->samples[2].b, 15);
    EXPECT_EQ(clg_build_index(c.get()), 0);
    ASSERT_EQ(c->index.size(), 2u);
    EXPECT_EQ(c->index[0].bin, 20);
    EXPECT_EQ(c->index[0].position, 0);
    EXPECT_EQ(c->index[1].bin, 50);
    EXPECT_EQ(c->index[1].position, 1);
    EXPECT_EQ(clg_build_index(nullptr), -1);
    EXPECT_EQ(clg_insert(nullptr, d1, l1), -1);
}
