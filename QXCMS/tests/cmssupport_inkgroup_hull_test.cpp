// Ink-group gamut hull.
#include "inkgroup_hull.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

const ighull_point kP[4] = {{20, 0, 0, 0}, {90, 0, 0, 1}, {50, 60, 0, 2}, {50, 20, 60, 3}};

std::vector<int> Tags(const ighull_tetra &t)
{
    return {hull_vertex_tag(&t, 0), hull_vertex_tag(&t, 1), hull_vertex_tag(&t, 2), hull_vertex_tag(&t, 3)};
}

TEST(InkGroupHull, FourPoints)
{
    ighull *h = hull_build(kP, 4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->triangle_count, 4);
    ASSERT_EQ(hull_tetra_count(h), 1);
    ighull_tetra t;
    ASSERT_EQ(hull_tetra(h, 0, &t), 0);
    EXPECT_EQ(Tags(t), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(hull_vertex_tag(&t, 4), -1);
    EXPECT_EQ(hull_vertex_tag(nullptr, 0), -1);
    EXPECT_EQ(hull_tetra(h, 1, &t), -1);
    EXPECT_EQ(hull_tetra(h, -1, &t), -1);
    const double centre[3] = {52.5, 20, 15}, far[3] = {52.5, 20, 100}, beyondL[3] = {95, 1, 1};
    EXPECT_EQ(hull_contains(h, centre), 1);
    EXPECT_EQ(hull_contains(h, far), 0);
    EXPECT_EQ(hull_contains(h, beyondL), 0);
    EXPECT_TRUE(ighull_tetra_contains(t, centre));
    EXPECT_EQ(hull_free(h), 0);
    EXPECT_EQ(hull_free(nullptr), 0);
    EXPECT_EQ(hull_tetra_count(nullptr), 0);
    EXPECT_EQ(hull_build(kP, 3), nullptr);
}

TEST(InkGroupHull, InnerPointMakesThreeTetrahedra)
{
    std::vector<ighull_point> pts(kP, kP + 4);
    pts.push_back({52.5, 20, 15, 4});
    pts.push_back({52.505, 20.005, 15.005, 5});  // the same point within 0.01
    ighull *h = hull_build(pts.data(), static_cast<int>(pts.size()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->triangle_count, 4);
    ASSERT_EQ(hull_tetra_count(h), 4);
    const std::vector<std::vector<int>> expect = {{0, 2, 3, 4}, {0, 3, 1, 4}, {0, 2, 1, 4}, {0, 2, 3, 1}};
    for (int i = 0; i < 4; ++i) {
        ighull_tetra t;
        ASSERT_EQ(hull_tetra(h, i, &t), 0);
        EXPECT_EQ(Tags(t), expect[i]) << i;
    }
    hull_free(h);
}

// Paper white above a box of inks: the hull grows over the box; points well inside are
// inside, points well outside are outside, and every inside point lies in some tetrahedron.
TEST(InkGroupHull, GrowsToConvexBox)
{
    std::vector<ighull_point> pts = {{95, 0, 0, 0}};
    int tag = 1;
    for (int i = 0; i < 8; ++i)
        pts.push_back({i & 1 ? 80.0 : 20.0, i & 2 ? 40.0 : -40.0, i & 4 ? 30.0 : -30.0, double(tag++)});
    ighull *h = hull_build(pts.data(), static_cast<int>(pts.size()));
    ASSERT_NE(h, nullptr);
    EXPECT_GE(h->triangle_count, 12);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> L(22, 78), a(-38, 38), b(-28, 28);
    for (int i = 0; i < 200; ++i) {
        const double in[3] = {L(rng), a(rng), b(rng)};
        EXPECT_EQ(hull_contains(h, in), 1) << in[0] << " " << in[1] << " " << in[2];
        bool inSome = false;
        for (int k = 0; k < hull_tetra_count(h) && !inSome; ++k)
            inSome = ighull_tetra_contains(h->tetras[k], in);
        EXPECT_TRUE(inSome);
    }
    // Rays through the apex (shared by four faces) and along a shared edge count once.
    const double throughVertex[3] = {50, 0, 0}, throughEdge[3] = {50, -20, -15}, nearEdge[3] = {25.2, -12.7, -10.2};
    EXPECT_EQ(hull_contains(h, throughVertex), 1);
    EXPECT_EQ(hull_contains(h, throughEdge), 1);
    EXPECT_EQ(hull_contains(h, nearEdge), 1);
    const double outs[][3] = {{10, 0, 0}, {99, 0, 0}, {50, 50, 0}, {50, -50, 0}, {50, 0, 40}, {50, 0, -40}};
    for (const auto &o : outs)
        EXPECT_EQ(hull_contains(h, o), 0) << o[0] << " " << o[1] << " " << o[2];
    // The tags of the tetrahedra name inks of the group.
    for (int k = 0; k < hull_tetra_count(h); ++k)
        for (int v = 1; v < 4; ++v) {
            const int t = hull_vertex_tag(&h->tetras[k], v);
            EXPECT_GE(t, 1);
            EXPECT_LE(t, 8);
        }
    hull_free(h);
}

} // namespace
