// Direction-set minimiser, line search and linear constraint sets.
#include "condirmin.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

double Bowl(void *, void *, const double *p)
{
    return (p[0] - 1) * (p[0] - 1) + 2 * (p[1] + 3) * (p[1] + 3) + 0.5 * (p[0] - 1) * (p[1] + 3);
}

double Rosenbrock(void *, void *, const double *p)
{
    return 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2);
}

// Squared distance to a target passed as the context; counts calls through the object.
double ToTarget(void *ctx, void *obj, const double *p)
{
    const auto *t = static_cast<const std::vector<double> *>(ctx);
    ++*static_cast<int *>(obj);
    double s = 0;
    for (size_t i = 0; i < t->size(); ++i)
        s += (p[i] - (*t)[i]) * (p[i] - (*t)[i]);
    return s;
}

TEST(Condirmin, QuadraticBowl)
{
    double p[2] = {5, 5}, value = -1;
    unsigned iter = 0;
    ASSERT_EQ(condirmin(p, 2, 1e-8, &iter, &value, Bowl, nullptr, nullptr), 1);
    EXPECT_GE(iter, 1u);
    EXPECT_LT(iter, 10u);
    EXPECT_NEAR(p[0], 1, 1e-4);
    EXPECT_NEAR(p[1], -3, 1e-4);
    EXPECT_NEAR(value, 0, 1e-8);
}

TEST(Condirmin, RosenbrockAndContextPassThrough)
{
    double p[2] = {-1.2, 1}, value;
    unsigned iter;
    ASSERT_EQ(condirmin(p, 2, 1e-12, &iter, &value, Rosenbrock, nullptr, nullptr), 1);
    EXPECT_NEAR(p[0], 1, 1e-3);
    EXPECT_NEAR(p[1], 1, 1e-3);

    std::vector<double> target{3, -2, 7, 0.5};
    int calls = 0;
    double q[4] = {0, 0, 0, 0};
    ASSERT_EQ(condirmin(q, 4, 1e-4, &iter, &value, ToTarget, &target, &calls), 1);
    EXPECT_GT(calls, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(q[i], target[i], 1e-3);
}

TEST(Condirmin, LineSearchPieces)
{
    auto parabola = [](double x) { return (x - 2.5) * (x - 2.5) + 1; };
    double a = 0, b = 1, c, fa, fb, fc;
    condirmin_bracket(&a, &b, &c, &fa, &fb, &fc, +parabola);
    EXPECT_LT(fb, fa);
    EXPECT_LE(fb, fc);
    EXPECT_TRUE((a < b && b < c) || (c < b && b < a));
    double xmin;
    EXPECT_NEAR(brent(a, b, c, +parabola, 1e-8, &xmin), 1.0, 1e-12);
    EXPECT_NEAR(xmin, 2.5, 1e-6);
    // Starting uphill: the bracket swaps its ends.
    auto down = [](double x) { return (x + 3) * (x + 3); };
    a = 0;
    b = 1;
    condirmin_bracket(&a, &b, &c, &fa, &fb, &fc, +down);
    EXPECT_NEAR(brent(a, b, c, +down, 1e-8, &xmin), 0.0, 1e-10);
    EXPECT_NEAR(xmin, -3, 1e-4);
}

TEST(Condirmin, Binomial)
{
    EXPECT_EQ(binomial_coefficient(3, 4), -1);
    EXPECT_EQ(binomial_coefficient(4, 2), 6);
    EXPECT_EQ(binomial_coefficient(5, 0), 1);
    EXPECT_EQ(binomial_coefficient(30, 15), 155117520);
}

TEST(Lincon, NewExpandAndIndices)
{
    // x0 + x1 + x2 = 1 (pivot 0), free x1, x2.
    const double C[3] = {1, 1, 1}, d[1] = {1};
    lincon *set = lincon_new(nullptr, nullptr, 0, C, d, 1, 3);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(lincon_dimension(set), 3);
    int piv[1], fr[2];
    EXPECT_EQ(lincon_pivots(set, piv), 1);
    EXPECT_EQ(piv[0], 0);
    EXPECT_EQ(lincon_free_indices(set, fr), 1);
    EXPECT_EQ(fr[0], 1);
    EXPECT_EQ(fr[1], 2);
    const double u[2] = {0.25, 0.5};
    double x[3];
    ASSERT_EQ(lincon_expand(set, u, x), 0);
    EXPECT_NEAR(x[0], 0.25, 1e-12);
    EXPECT_EQ(x[1], 0.25);
    EXPECT_EQ(x[2], 0.5);
    lincon_free(set);

    // The first column is zero: the pivot moves to column 1.
    const double C2[3] = {0, 2, 1}, d2[1] = {4};
    set = lincon_new(nullptr, nullptr, 0, C2, d2, 1, 3);
    ASSERT_NE(set, nullptr);
    lincon_pivots(set, piv);
    EXPECT_EQ(piv[0], 1);
    lincon_free(set);

    // m > n, dependent rows, and no set.
    const double C3[6] = {1, 2, 3, 2, 4, 6}, d3[2] = {1, 2};
    EXPECT_EQ(lincon_new(nullptr, nullptr, 0, C3, d3, 2, 1), nullptr);
    EXPECT_EQ(lincon_new(nullptr, nullptr, 0, C3, d3, 2, 3), nullptr);
    EXPECT_EQ(lincon_expand(nullptr, u, x), -1);
    EXPECT_EQ(lincon_dimension(nullptr), -1);
    EXPECT_EQ(lincon_free(nullptr), 0);
    // No equalities: expansion is the identity.
    set = lincon_new(nullptr, nullptr, 0, nullptr, nullptr, 0, 2);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(lincon_expand(set, u, x), 0);
    EXPECT_EQ(x[1], 0.5);
    lincon_free(set);
}

TEST(Lincon, ActivationAndRepeat)
{
    const double A[2] = {1, 0}, b[1] = {1};  // x0 <= 1
    lincon *set = lincon_new(A, b, 1, nullptr, nullptr, 0, 2);
    ASSERT_NE(set, nullptr);
    const double prev[2] = {0, 0}, inside[2] = {0.5, 2}, cur[2] = {2, 4};
    double start[2];
    EXPECT_EQ(lincon_activate(set, prev, inside, start), nullptr);
    lincon *w = lincon_activate(set, prev, cur, start);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w, lincon_repeat());
    EXPECT_NEAR(start[0], 2, 1e-12);  // crossing at x0 = 1, x1 = 2
    double x[2];
    ASSERT_EQ(lincon_expand(w, start, x), 0);
    EXPECT_NEAR(x[0], 1, 1e-12);
    double back[2];
    EXPECT_EQ(lincon_reduce(set, w, back, start), 1);
    EXPECT_NEAR(back[0], 1, 1e-12);
    EXPECT_NEAR(back[1], 2, 1e-12);
    lincon_free(w);
    EXPECT_EQ(lincon_activate(set, prev, cur, start), lincon_repeat());
    lincon_free(set);
}

TEST(CondirminConstrained, InkLimitBoundary)
{
    // Three amounts >= 0 with sum <= 100; the unconstrained minimum (60, 60, 60) is outside.
    const double A[12] = {-1, 0, 0, 0, -1, 0, 0, 0, -1, 1, 1, 1};
    const double b[4] = {0, 0, 0, 100};
    lincon *set = lincon_new(A, b, 4, nullptr, nullptr, 0, 3);
    ASSERT_NE(set, nullptr);
    std::vector<double> target{60, 60, 60};
    int calls = 0;
    double u[3] = {10, 10, 10}, value;
    unsigned iter = 0;
    ASSERT_EQ(condirmin_constrained(u, 3, 1e-7, &iter, &value, set, ToTarget, &target, &calls), 1);
    EXPECT_NEAR(u[0] + u[1] + u[2], 100, 1e-3);
    for (double v : u)
        EXPECT_NEAR(v, 100.0 / 3, 0.05);
    lincon_free(set);
}

TEST(CondirminConstrained, EqualityAndSingleFreeVariable)
{
    // x + y + z = 1, minimise the squared norm: 1/3 each.
    const double C[3] = {1, 1, 1}, d[1] = {1};
    lincon *set = lincon_new(nullptr, nullptr, 0, C, d, 1, 3);
    std::vector<double> zero{0, 0, 0};
    int calls = 0;
    double u[2] = {0.9, -0.5}, value;
    unsigned iter;
    ASSERT_EQ(condirmin_constrained(u, 2, 1e-10, &iter, &value, set, ToTarget, &zero, &calls), 1);
    EXPECT_NEAR(u[0], 1.0 / 3, 1e-4);
    EXPECT_NEAR(u[1], 1.0 / 3, 1e-4);
    lincon_free(set);

    // x + y = 10 and x <= 3 with the minimum at (8, 2): fixed at the crossing x = 3.
    const double C2[2] = {1, 1}, d2[1] = {10}, A2[2] = {1, 0}, b2[1] = {3};
    set = lincon_new(A2, b2, 1, C2, d2, 1, 2);
    ASSERT_NE(set, nullptr);
    int fr[1];
    lincon_free_indices(set, fr);
    std::vector<double> target{8, 2};
    double v[1] = {fr[0] == 1 ? 9.0 : 1.0};  // start inside: x = 1
    ASSERT_EQ(condirmin_constrained(v, 1, 1e-8, &iter, &value, set, ToTarget, &target, &calls), 1);
    double x[2];
    lincon_expand(set, v, x);
    EXPECT_NEAR(x[0], 3, 1e-9);
    EXPECT_NEAR(x[1], 7, 1e-9);
    EXPECT_NEAR(value, 25 + 25, 1e-6);
    lincon_free(set);
    // Wrong dimension or no set: 0.
    EXPECT_EQ(condirmin_constrained(v, 1, 1e-8, &iter, &value, nullptr, ToTarget, &target, &calls), 0);
}

TEST(CondirminConstrained, CornerNeedsTwoNestedActivations)
{
    // 0 <= x0 <= 3, 0 <= x1 <= 4 with the minimum at (10, 10): both upper bounds become
    // equalities one after the other, ending in the corner (3, 4).
    const double A[8] = {1, 0, 0, 1, -1, 0, 0, -1};
    const double b[4] = {3, 4, 0, 0};
    lincon *set = lincon_new(A, b, 4, nullptr, nullptr, 0, 2);
    ASSERT_NE(set, nullptr);
    std::vector<double> target{10, 10};
    int calls = 0;
    double u[2] = {1, 1}, value = 0;
    unsigned iter = 0;
    ASSERT_EQ(condirmin_constrained(u, 2, 1e-7, &iter, &value, set, ToTarget, &target, &calls), 1);
    EXPECT_NEAR(u[0], 3, 1e-6);
    EXPECT_NEAR(u[1], 4, 1e-6);
    EXPECT_NEAR(value, 49 + 36, 1e-4);
    lincon_free(set);
}

double Downhill(void *, void *, const double *p) { return -p[0] - 2 * p[1]; }
double NotANumber(void *, void *, const double *) { return std::nan(""); }

TEST(Condirmin, EndsOnFunctionsWithoutAMinimum)
{
    // The line searches are bounded, so a function without a minimum ends (here by the
    // relative test far down the slope) and one without comparable values ends at the limit.
    qxtest::ErrorCapture errors;
    double p[2] = {0, 0}, value = 0;
    unsigned iter = 0;
    condirmin(p, 2, 1e-7, &iter, &value, Downhill, nullptr, nullptr);
    EXPECT_LT(value, -1e6);
    EXPECT_LE(iter, 200u);
    p[0] = p[1] = 0;
    EXPECT_EQ(condirmin(p, 2, 1e-7, &iter, &value, NotANumber, nullptr, nullptr), 0);
    EXPECT_EQ(iter, 200u);
    EXPECT_TRUE(errors.saw("condirmin: maxiter"));
}

// Euclidean projection onto {x >= 0, sum x <= L}: the exact answer of the ink-limit problem.
std::vector<double> ProjectOntoInkLimit(const std::vector<double> &t, double L)
{
    std::vector<double> x(t.size());
    double sum = 0;
    for (size_t i = 0; i < t.size(); ++i)
        sum += x[i] = std::max(0.0, t[i]);
    if (sum <= L)
        return x;
    // Onto the simplex sum = L: subtract the threshold theta found by sorting.
    std::vector<double> v(t);
    std::sort(v.rbegin(), v.rend());
    double acc = 0, theta = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        acc += v[i];
        const double th = (acc - L) / double(i + 1);
        if (v[i] - th > 0)
            theta = th;
    }
    for (size_t i = 0; i < t.size(); ++i)
        x[i] = std::max(0.0, t[i] - theta);
    return x;
}

TEST(CondirminConstrained, RandomInkLimitProblemsStayFeasible)
{
    // The ink-recipe use: amounts >= 0, sum <= 100, nearest to a target. Every answer must
    // be feasible and match the exact projection.
    const double A[12] = {-1, 0, 0, 0, -1, 0, 0, 0, -1, 1, 1, 1};
    const double b[4] = {0, 0, 0, 100};
    std::srand(3);
    auto rnd = [](double lo, double hi) { return lo + (hi - lo) * (std::rand() / double(RAND_MAX)); };
    for (int q = 0; q < 100; ++q) {
        lincon *set = lincon_new(A, b, 4, nullptr, nullptr, 0, 3);
        ASSERT_NE(set, nullptr);
        std::vector<double> target{rnd(-50, 120), rnd(-50, 120), rnd(-50, 120)};
        int calls = 0;
        double u[3] = {10, 10, 10}, value;
        unsigned iter = 0;
        condirmin_constrained(u, 3, 1e-7, &iter, &value, set, ToTarget, &target, &calls);
        lincon_free(set);
        const std::vector<double> want = ProjectOntoInkLimit(target, 100);
        EXPECT_LE(u[0] + u[1] + u[2], 100 + 1e-6) << q;
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(u[i], -1e-6) << q;
            EXPECT_NEAR(u[i], want[i], 1e-2) << q << " " << i;
        }
    }
}

} // namespace
