// Downhill simplex minimiser.
#include "dhsm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double Quad2(void *, void *, void *, const double *p)
{
    return (p[0] - 3) * (p[0] - 3) + 4 * (p[1] + 1) * (p[1] + 1);
}

// Counts its calls through context A.
double Abs1(void *a, void *, void *, const double *p)
{
    ++*static_cast<int *>(a);
    return std::fabs(p[0] - 0.37);
}

double Never(dhsm *, void *, void *, void *, int, int) { return 1e9; }

TEST(Dhsm, TwoVariables)
{
    dhsm *m = dhsm_new(Quad2, nullptr, 2);
    ASSERT_NE(m, nullptr);
    double p[2] = {0, 0}, v = -1;
    EXPECT_EQ(dhsm_minimise(m, nullptr, nullptr, nullptr, 1e-9, p, 0, &v), 0);
    EXPECT_NEAR(p[0], 3, 1e-4);
    EXPECT_NEAR(p[1], -1, 1e-4);
    EXPECT_NEAR(v, 0, 1e-8);
    EXPECT_EQ(m->simplex_set, 0);
    EXPECT_EQ(dhsm_free(m), nullptr);
}

TEST(Dhsm, DefaultSimplexOfOneVariable)
{
    int calls = 0;
    dhsm *m = dhsm_new(Abs1, nullptr, 1);
    double p[1] = {2.0}, v;
    // Tolerance 0 and limit 0 select 1e-7 and 1000; the default simplex is x and x + 0.1.
    EXPECT_EQ(dhsm_minimise(m, &calls, nullptr, nullptr, 0, p, 0, &v), 0);
    EXPECT_NEAR(p[0], 0.37, 1e-6);
    EXPECT_GT(calls, 0);
    // A convergence test that never passes ends after the limit with the best vertex.
    dhsm *n = dhsm_new(Abs1, Never, 1);
    double q[1] = {2.0};
    calls = 0;
    EXPECT_EQ(dhsm_minimise(n, &calls, nullptr, nullptr, 0, q, 5, &v), -1);
    // Vertices 2.0 and 2.1 at the start: the best after a few steps lies below 2.
    EXPECT_LT(q[0], 2.0);
    EXPECT_DOUBLE_EQ(v, std::fabs(q[0] - 0.37));
    dhsm_free(m);
    dhsm_free(n);
}

TEST(Dhsm, SetSimplexWithLimits)
{
    dhsm *m = dhsm_new(Quad2, nullptr, 2);
    const int hasLo[2] = {1, 0}, hasUp[2] = {1, 1};
    const double lo[2] = {0, 0}, up[2] = {1.05, 0.5}, step[2] = {0.1, 0.2}, start[2] = {1.0, 0.4};
    ASSERT_EQ(dhsm_set_simplex(m, hasLo, hasUp, lo, up, step, start), 0);
    EXPECT_EQ(m->simplex_set, 1);
    // Vertex 1: 1.1 > 1.05 with a lower limit -> 10 % of the way towards 0.
    EXPECT_DOUBLE_EQ(m->simplex[2], 0.9);
    EXPECT_DOUBLE_EQ(m->simplex[3], 0.4);
    // Vertex 2: 0.6 > 0.5 without a lower limit -> start - 2 step.
    EXPECT_DOUBLE_EQ(m->simplex[5], 0.0);
    // Without lower flags the upper limit is not applied.
    ASSERT_EQ(dhsm_set_simplex(m, nullptr, hasUp, lo, up, step, start), 0);
    EXPECT_DOUBLE_EQ(m->simplex[2], 1.1);
    double p[2] = {99, 99}, v;  // not read: the set simplex is used
    EXPECT_EQ(dhsm_minimise(m, nullptr, nullptr, nullptr, 1e-9, p, 0, &v), 0);
    EXPECT_NEAR(p[0], 3, 1e-4);
    dhsm_free(m);
}

TEST(Dhsm, ProbeKeepsACollapsedSimplexGoing)
{
    // The simplex collapses onto 1.0 at once (huge tolerance on d), but the probe sees the
    // slope and the default test returns tolerance + d.
    dhsm *m = dhsm_new(Quad2, nullptr, 2);
    m->simplex.assign({1, 1, 1, 1, 1, 1});
    m->values.assign({0, 0, 0});
    m->values[0] = m->values[1] = m->values[2] = Quad2(nullptr, nullptr, nullptr, m->simplex.data());
    double v;
    double p[2] = {1, 1};
    m->simplex_set = 1;
    // Run one minimisation with tolerance 1 to set the module tolerance, then test directly.
    dhsm_minimise(m, nullptr, nullptr, nullptr, 1.0, p, 0, &v);
    m->simplex.assign({1, 1, 1, 1, 1, 1});
    m->values.assign(3, Quad2(nullptr, nullptr, nullptr, m->simplex.data()));
    EXPECT_DOUBLE_EQ(dhsm_converged(m, nullptr, nullptr, nullptr, 0, 1), 1.0);
    // At the true minimum no probe is lower: d is returned.
    m->simplex.assign({3, -1, 3, -1, 3, -1});
    m->values.assign(3, 0.0);
    EXPECT_DOUBLE_EQ(dhsm_converged(m, nullptr, nullptr, nullptr, 0, 1), 0.0);
    dhsm_free(m);
    EXPECT_EQ(dhsm_new(Quad2, nullptr, 0), nullptr);
}

TEST(Dhsm, ArrayMinMax)
{
    const double v[4] = {3, -2, 7, 0};
    EXPECT_EQ(array_min(v, 4), -2);
    EXPECT_EQ(array_max(v, 4), 7);
    EXPECT_EQ(array_min(v, 1), 3);
}

} // namespace
