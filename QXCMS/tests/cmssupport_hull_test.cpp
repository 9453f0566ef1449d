// Convex hull of neighbour points.
#include "cms_hull.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <vector>
#include <random>
#include <unistd.h>

namespace {

TEST(Hull, Tetrahedron)
{
    hull h;
    hull_add_vertex(&h, 0, 0, 0);
    hull_add_vertex(&h, 10, 0, 0);
    hull_add_vertex(&h, 0, 10, 0);
    hull_add_vertex(&h, 0, 0, 10);
    ASSERT_EQ(hull_build(&h), 0);
    EXPECT_EQ(hull_face_count(&h), 4);
    EXPECT_EQ(hull_edge_count(&h), 6);
    EXPECT_EQ(hull_contains(&h, 2.5, 2.5, 2.5), 1);
    EXPECT_EQ(hull_contains(&h, -1, 2, 2), 0);   // 1 unit outside the x = 0 face
    EXPECT_EQ(hull_contains(&h, 4, 4, 4), 0);    // beyond the slanted face
    EXPECT_EQ(hull_contains(&h, 20, 20, 20), 0);
}

TEST(Hull, CubeDropsInnerPoint)
{
    hull h;
    hull_add_vertex(&h, 5, 5, 5);  // inside
    for (int i = 0; i < 8; ++i)
        hull_add_vertex(&h, (i & 1) * 10, ((i >> 1) & 1) * 10, ((i >> 2) & 1) * 10);
    ASSERT_EQ(hull_build(&h), 0);
    EXPECT_EQ(hull_face_count(&h), 12);
    EXPECT_EQ(hull_edge_count(&h), 18);
    EXPECT_EQ(hull_vertex_ring_count(&h), 8);
    EXPECT_EQ(hull_contains(&h, 9, 9, 9), 1);
    EXPECT_EQ(hull_contains(&h, 11, 5, 5), 0);
    EXPECT_EQ(hull_contains(&h, 5, 5, -2), 0);
    // The dead band: 0.004 outside a face triangle of area 50 gives a volume of 2 * 50 * 0.004 = 0.4 < 0.5.
    EXPECT_EQ(hull_contains(&h, 10.004, 5, 5), 1);
}

TEST(Hull, DegenerateInputs)
{
    struct Case {
        int n;
        double p[5][3];
    } cases[] = {
        {4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}},       // coplanar
        {4, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}},       // collinear
        {3, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}},                // too few
        {4, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},       // one point
        {0, {}},
    };
    for (const auto &c : cases) {
        hull h;
        for (int i = 0; i < c.n; ++i)
            hull_add_vertex(&h, c.p[i][0], c.p[i][1], c.p[i][2]);
        EXPECT_EQ(hull_build(&h), -1) << c.n;
        EXPECT_EQ(hull_contains(&h, 0, 0, 0), 0);
    }
}

// Random point clouds: every input point lies inside its hull, the hull is a closed
// triangulated surface (E = 3F/2, V - E + F = 2), and points far out are outside.
TEST(Hull, RandomCloudsAreClosedAndContainTheirPoints)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-50, 50);
    for (int round = 0; round < 50; ++round) {
        hull h;
        std::vector<std::array<double, 3>> pts(8 + round % 20);
        for (auto &p : pts) {
            p = {u(rng), u(rng), u(rng)};
            hull_add_vertex(&h, p[0], p[1], p[2]);
        }
        ASSERT_EQ(hull_build(&h), 0);
        const int F = hull_face_count(&h), E = hull_edge_count(&h), V = hull_vertex_ring_count(&h);
        EXPECT_EQ(2 * E, 3 * F);
        EXPECT_EQ(V - E + F, 2);
        for (auto &p : pts)
            EXPECT_EQ(hull_contains(&h, p[0], p[1], p[2]), 1);
        EXPECT_EQ(hull_contains(&h, 200, 0, 0), 0);
        EXPECT_EQ(hull_contains(&h, 0, -200, 0), 0);
    }
}

TEST(Hull, PrintsPostScript)
{
    hull h;
    hull_add_vertex(&h, 0, 0, 0);
    hull_add_vertex(&h, 10, 0, 0);
    hull_add_vertex(&h, 0, 10, 0);
    hull_add_vertex(&h, 0, 0, 10);
    ASSERT_EQ(hull_build(&h), 0);
    testing::internal::CaptureStdout();
    hull_print(&h);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("%!PS\n%%BoundingBox: 0 0 10 10\n", 0), 0u);
    EXPECT_NE(out.find("%% Faces:\tF = 4"), std::string::npos);
    EXPECT_NE(out.find("%% Edges:\tE = 6"), std::string::npos);
    EXPECT_NE(out.find("showpage"), std::string::npos);
}

} // namespace
