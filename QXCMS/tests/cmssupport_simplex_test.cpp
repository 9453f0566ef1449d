// Simplex weights and nearest points.
#include "cms_simplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Regular tetrahedron around the origin.
const double kTet[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};

void ExpectWeightsRebuild(const simplex_point &r, const double (*v)[3], int n, double tol = 1e-9)
{
    double sum = 0, p[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        sum += r.w[i];
        for (int k = 0; k < 3; ++k)
            p[k] += r.w[i] * v[i][k];
    }
    EXPECT_NEAR(sum, 1.0, tol);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], r.pos[k], 1e-6);
}

TEST(Simplex, Planes)
{
    const double a[3] = {0, 0, 1}, b[3] = {1, 0, 1}, c[3] = {0, 1, 1};
    double pl[4];
    ASSERT_EQ(plane_through_points(a, b, c, pl), 0);
    EXPECT_DOUBLE_EQ(pl[2], 1.0);
    EXPECT_DOUBLE_EQ(pl[3], -1.0);
    EXPECT_EQ(plane_through_points(a, a, c, pl), -1);

    const double big[4] = {0, 0, 2, -2};  // z = 1, not normalised
    const double p[3] = {3, 4, 5};
    double foot[3], d;
    ASSERT_EQ(project_to_plane(big, p, foot, &d), 0);
    EXPECT_NEAR(foot[2], 1.0, 1e-12);
    EXPECT_NEAR(d, 4.0, 1e-12);
    const double zero[4] = {0, 0, 0, 1};
    EXPECT_EQ(project_to_plane(zero, p, foot, &d), -1);

    const double px[4] = {1, 0, 0, -2}, py[4] = {0, 1, 0, -3};  // x = 2, y = 3
    double u[3], x[3];
    ASSERT_EQ(plane_intersection(px, py, u, x), 0);
    EXPECT_NEAR(std::fabs(u[2]), 1.0, 1e-12);
    EXPECT_NEAR(x[0], 2, 1e-12);
    EXPECT_NEAR(x[1], 3, 1e-12);
    EXPECT_EQ(plane_intersection(px, px, u, x), -1);

    // Line of the plane z = 1 and the plane through t with normal x: x = 2 at t = (2, 5, 0).
    const double t[3] = {2, 5, 0}, n[3] = {1, 0, 0};
    const double tz[4] = {0, 0, 1, -1};
    ASSERT_EQ(plane_line_point(tz, t, n, x, &d), 0);
    EXPECT_NEAR(x[0], 2, 1e-12);
    EXPECT_NEAR(x[1], 5, 1e-12);
    EXPECT_NEAR(x[2], 1, 1e-12);
    EXPECT_NEAR(d, 1, 1e-12);
    const double nz[3] = {0, 0, 1};
    EXPECT_EQ(plane_line_point(tz, t, nz, x, &d), -1);  // parallel planes
}

TEST(Simplex, Segments)
{
    const double p0[3] = {0, 0, 0}, p1[3] = {10, 0, 0};
    struct Case {
        double t[3];
        double pos0, w0, w1, dist;
    } cases[] = {
        {{4, 3, 0}, 4, 0.6, 0.4, 3},
        {{-2, 0, 0}, 0, 1, 0, 2},
        {{13, 4, 0}, 10, 0, 1, 5},
    };
    for (const auto &c : cases) {
        simplex_point r;
        double d;
        ASSERT_EQ(segment_nearest(p0, p1, c.t, &r, &d), 0);
        EXPECT_NEAR(r.pos[0], c.pos0, 1e-12);
        EXPECT_NEAR(r.w[0], c.w0, 1e-12);
        EXPECT_NEAR(r.w[1], c.w1, 1e-12);
        EXPECT_NEAR(d, c.dist, 1e-12);
    }
    simplex_point r;
    double d;
    segment_nearest(p0, p0, cases[0].t, &r, &d);
    EXPECT_EQ(r.w[0], 1.0);

    // In-plane: the mapping plane x = 4 crosses the segment.
    const double n[3] = {1, 0, 0};
    const double t[3] = {4, 3, 0};
    double sc;
    segment_in_plane(p0, p1, t, n, &r, &sc);
    EXPECT_NEAR(r.pos[0], 4, 1e-12);
    EXPECT_NEAR(r.w[1], 0.4, 1e-12);
    EXPECT_NEAR(sc, 3, 1e-12);
    // The plane x = 12 crosses beyond P1: P1 with the plane distance penalised.
    const double t2[3] = {12, 3, 0};
    segment_in_plane(p0, p1, t2, n, &r, &sc);
    EXPECT_EQ(r.pos[0], 10);
    EXPECT_EQ(r.w[1], 1);
    EXPECT_NEAR(sc, std::sqrt(9 + 1000 * 4), 1e-9);
}

TEST(Simplex, Triangles)
{
    const double tri[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    simplex_point r;
    double d;
    const double inside[3] = {2, 3, 5};
    ASSERT_EQ(triangle_nearest(tri, inside, &r, &d), 0);
    EXPECT_NEAR(d, 5, 1e-12);
    EXPECT_NEAR(r.w[1], 0.2, 1e-12);
    EXPECT_NEAR(r.w[2], 0.3, 1e-12);
    ExpectWeightsRebuild(r, tri, 3);
    const double across[3] = {5, -4, 0};  // beyond edge (P0, P1)
    ASSERT_EQ(triangle_nearest(tri, across, &r, &d), 0);
    EXPECT_NEAR(r.pos[0], 5, 1e-12);
    EXPECT_NEAR(r.pos[1], 0, 1e-12);
    EXPECT_EQ(r.w[2], 0);
    EXPECT_NEAR(d, 4, 1e-12);
    // A degenerate triangle reduces to its longest edge.
    const double line[3][3] = {{0, 0, 0}, {2, 0, 0}, {10, 0, 0}};
    const double t[3] = {5, 1, 0};
    ASSERT_EQ(triangle_nearest(line, t, &r, &d), 0);
    EXPECT_EQ(r.w[1], 0);
    EXPECT_NEAR(r.w[0] + r.w[2], 1, 1e-12);
    EXPECT_NEAR(d, 1, 1e-12);

    // In-plane: the mapping plane y = 3 cuts the triangle along a line; the nearest
    // point to (2, 3, 5) on it is (2, 3, 0).
    const double n[3] = {0, 1, 0};
    double sc;
    ASSERT_EQ(triangle_in_plane(tri, inside, n, &r, &sc), 0);
    EXPECT_NEAR(r.pos[0], 2, 1e-9);
    EXPECT_NEAR(r.pos[1], 3, 1e-9);
    EXPECT_NEAR(sc, 5, 1e-9);
    // Plane y = 3 but the target's foot on that line lies outside: an edge wins.
    const double far[3] = {9, 3, 0};
    ASSERT_EQ(triangle_in_plane(tri, far, n, &r, &sc), 0);
    EXPECT_NEAR(r.pos[1], 3, 1e-9);
    EXPECT_NEAR(r.pos[0], 7, 1e-9);  // on the hypotenuse
    ExpectWeightsRebuild(r, tri, 3);
    // Mapping plane parallel to the triangle.
    const double nz[3] = {0, 0, 1};
    ASSERT_EQ(triangle_in_plane(tri, inside, nz, &r, &sc), 0);
    EXPECT_NEAR(sc, std::sqrt(4 + 9 + 1000 * 25 - 4 - 9), 1e-6);

    // triangle_edge_nearest: one edge and all edges; out-of-range code runs none.
    triangle_edge_nearest(tri, inside, &r, &d, 0);
    EXPECT_EQ(r.w[0], 0);
    triangle_edge_nearest(tri, inside, &r, &d, -1);
    EXPECT_NEAR(d, std::sqrt(4 + 25), 1e-9);  // edge (P0, P1) at (2, 0, 0)
    triangle_edge_nearest(tri, inside, &r, &d, 5);
    EXPECT_EQ(d, 1e20);
}

TEST(Simplex, Tetrahedra)
{
    simplex_point r;
    double sc;
    const double centre[3] = {0, 0, 0};
    ASSERT_EQ(tetra_weights(kTet, centre, &r, &sc), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r.w[i], 0.25, 1e-12);
    EXPECT_NEAR(sc, 0.25, 1e-12);
    EXPECT_EQ(r.pos[0], 0);

    ASSERT_EQ(tetra_weights(kTet, kTet[2], &r, &sc), 0);
    EXPECT_NEAR(sc, 1, 1e-12);
    EXPECT_NEAR(r.w[2], 1, 1e-12);

    // Just outside a face, within the margin: still inside.
    double pl[4];
    plane_through_points(kTet[1], kTet[2], kTet[3], pl);
    const double s0 = pl[0] * kTet[0][0] + pl[1] * kTet[0][1] + pl[2] * kTet[0][2] + pl[3];
    double edge[3];
    // A point on face 0 moved outward by 0.0005 of the height.
    const double fc[3] = {(kTet[1][0] + kTet[2][0] + kTet[3][0]) / 3, (kTet[1][1] + kTet[2][1] + kTet[3][1]) / 3,
                          (kTet[1][2] + kTet[2][2] + kTet[3][2]) / 3};
    for (int i = 0; i < 3; ++i)
        edge[i] = fc[i] - pl[i] * 0.0005 * s0;
    ASSERT_EQ(tetra_weights(kTet, edge, &r, &sc), 0);
    EXPECT_GT(sc, 0);
    EXPECT_NEAR(r.w[0], -0.0005, 1e-9);

    // Far outside: the nearest face, negative score.
    const double out[3] = {5, 5, 5};
    ASSERT_EQ(tetra_weights(kTet, out, &r, &sc), 0);
    EXPECT_LT(sc, 0);
    double d;
    tetra_nearest(kTet, out, &r, &d);
    EXPECT_NEAR(sc, -d, 1e-12);
    EXPECT_NEAR(r.pos[0], 1, 1e-9);  // vertex P0 is nearest
    EXPECT_NEAR(r.w[0], 1, 1e-9);

    // In-plane forms: inside gives the target; outside the best face.
    const double n[3] = {0, 0, 1};
    ASSERT_EQ(tetra_in_plane(kTet, centre, n, &r, &sc), 0);
    EXPECT_NEAR(sc, 0.25, 1e-12);
    const double outz[3] = {3, 0, 0};
    ASSERT_EQ(tetra_in_plane(kTet, outz, n, &r, &sc), 0);
    EXPECT_LT(sc, 0);
    EXPECT_NEAR(r.pos[2], 0, 1e-6);  // stays in the mapping plane z = 0
    ExpectWeightsRebuild(r, kTet, 4);
}

TEST(Simplex, RandomTetraWeightsRebuildTarget)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 200; ++i) {
        const double t[3] = {u(rng), u(rng), u(rng)};
        simplex_point r;
        double sc;
        ASSERT_EQ(tetra_weights(kTet, t, &r, &sc), 0);
        if (sc > 0)
            ExpectWeightsRebuild(r, kTet, 4);
        else
            EXPECT_GE(sc, -3.5);
    }
}

TEST(Simplex, RayTriangle)
{
    const double tri[3][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const double q[3] = {2, 2, 5}, down[3] = {0, 0, -1}, side[3] = {1, 0, 0};
    simplex_point r;
    double d;
    ASSERT_EQ(ray_triangle_distance(tri, q, down, &r, &d), 0);
    EXPECT_NEAR(d, 5, 1e-12);
    const double q2[3] = {-3, 2, 5};
    ASSERT_EQ(ray_triangle_distance(tri, q2, down, &r, &d), 0);
    EXPECT_LT(d, 0);  // the ray misses: negative distance
    EXPECT_EQ(ray_triangle_distance(tri, q, side, &r, &d), -1);
    EXPECT_EQ(d, -1e20);
}

} // namespace
