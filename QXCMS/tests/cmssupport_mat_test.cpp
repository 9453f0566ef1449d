// Matrices, vector helpers and the combination enumerator.
#include "mat.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Mat, SolveInverseAndDeterminantOfRegularMatrix)
{
    const double v[] = {4, -2, 1, -2, 4, -2, 1, -2, 4};
    mat_t *m = mat_new_square(v, 3);
    ASSERT_NE(m, nullptr);
    double b[] = {11, -16, 17};
    int st = 7;
    ASSERT_EQ(mat_solve(m, b, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(b[0], 1, 1e-12);
    EXPECT_NEAR(b[1], -2, 1e-12);
    EXPECT_NEAR(b[2], 3, 1e-12);
    double det = 0;
    ASSERT_EQ(mat_det(m, &det), 0);
    EXPECT_NEAR(det, 36, 1e-12);
    mat_t *inv = mat_inverse(m, &st);
    ASSERT_NE(inv, nullptr);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += v[r * 3 + k] * inv->data[k * 3 + c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12);
        }
    // Writing the data drops the cached inverse; the next call recomputes into the same matrix.
    mat_set(m, 0, 0, 5);
    EXPECT_EQ(m->decomposed, 0);
    EXPECT_EQ(m->inverse_valid, 0);
    mat_t *inv2 = mat_inverse(m, &st);
    EXPECT_EQ(inv2, inv);
    double y[3], e0[] = {1, 0, 0};
    mat_mul_vec(inv2, e0, y);
    double x[3];
    const double v2[] = {5, -2, 1, -2, 4, -2, 1, -2, 4};
    mat_t *check = mat_new_square(v2, 3);
    mat_mul_vec(check, y, x);
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 0, 1e-12);
    mat_free(check);
    mat_free(inv);
    EXPECT_EQ(m->inverse, nullptr);
    mat_free(m);
}

TEST(Mat, PivotingEdgeCases)
{
    const double swap[] = {0, 1, 1, 0};
    mat_t *m = mat_new_square(swap, 2);
    double det = 0;
    int st = 9;
    ASSERT_EQ(mat_decompose(m, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(m->sign, -1.0);
    mat_det(m, &det);
    EXPECT_DOUBLE_EQ(det, -1.0);
    mat_free(m);

    const double tie[] = {1, 0, 1, 1};
    m = mat_new_square(tie, 2);
    mat_decompose(m, &st);
    EXPECT_EQ(m->sign, 1.0);
    EXPECT_EQ(m->pivot[0], 0);
    mat_free(m);
}

TEST(Mat, SingularMatrices)
{
    const double zero_row[] = {1, 2, 0, 0};
    mat_t *m = mat_new_square(zero_row, 2);
    int st = 0;
    double b[] = {3, 4};
    EXPECT_EQ(mat_solve(m, b, &st), 0);
    EXPECT_EQ(st, -1);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 4);
    EXPECT_EQ(mat_inverse(m, &st), nullptr);
    EXPECT_EQ(st, -1);
    double det = 5;
    mat_det(m, &det);
    EXPECT_EQ(det, 0.0);
    mat_free(m);

    const double equal_rows[] = {1, 2, 1, 2};
    m = mat_new_square(equal_rows, 2);
    EXPECT_EQ(mat_solve(m, b, &st), 0);
    EXPECT_EQ(st, -2);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(mat_solve(m, b, &st), 0); // solves on the existing decomposition
    EXPECT_EQ(st, 0);
    mat_free(m);
}

TEST(Mat, ElementAccessIsBounded)
{
    mat_t *m = mat_new(nullptr, 3, 2);
    const double row[] = {7, 8};
    mat_set_row(m, 2, row);
    int st = 0;
    EXPECT_EQ(mat_get(m, 2, 1, &st), 8);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(mat_get(m, 0, 2, &st), 0);
    EXPECT_EQ(st, -1);
    const double col[] = {1, 2, 3};
    mat_set_column(m, 0, col);
    EXPECT_EQ(mat_get(m, 1, 0, &st), 2);
    mat_free(m);
}

TEST(Vec, HelpersAndCrossProduct)
{
    double z[] = {0, 0, 0};
    EXPECT_EQ(vec_normalize(z, 3), 0);
    EXPECT_EQ(z[0], 0);
    double p[] = {3, 4}, q[] = {0, 0};
    EXPECT_DOUBLE_EQ(vec_distance(p, q, 2), 5);
    EXPECT_DOUBLE_EQ(vec_distance2(p, q, 2), 25);
    EXPECT_DOUBLE_EQ(vec_dot(p, p, 2), 25);
    vec_normalize(p, 2);
    EXPECT_DOUBLE_EQ(vec_norm(p, 2), 1);
    const double block[] = {3, 1, 0, 0, 0, 1, 0};
    double out[3];
    ASSERT_EQ(vec_cross_n(block, out), 0);
    EXPECT_NEAR(out[0], 0, 1e-15);
    EXPECT_NEAR(out[1], 0, 1e-15);
    EXPECT_NEAR(out[2], 1, 1e-15);
}

TEST(Comb, EnumeratesSubsetsInOrder)
{
    int idx[4], flags[4];
    std::vector<std::vector<int>> got;
    for (int r = comb_next(2, 4, 1, idx, flags); r == 0; r = comb_next(2, 4, 0, idx, flags))
        got.push_back({idx[0], idx[1]});
    const std::vector<std::vector<int>> want = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(comb_next(3, 3, 1, idx, flags), 0);
    EXPECT_EQ(comb_next(3, 3, 0, idx, flags), -2);
    // 3 of 5: C(5,3) = 10 subsets.
    int n = 0, i5[5], f5[5];
    for (int r = comb_next(3, 5, 1, i5, f5); r == 0; r = comb_next(3, 5, 0, i5, f5))
        ++n;
    EXPECT_EQ(n, 10);
}
