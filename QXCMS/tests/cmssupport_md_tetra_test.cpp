// Tetrahedral interpolation tables, 8-bit and double.
#include "md_tetra.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

// Fills every node of an 8-bit table from a function of the node's input bytes.
void fill8(md_tetrab_t *t, const std::function<void(const uint8_t *, uint8_t *)> &f)
{
    std::vector<int32_t> idx(size_t(md_tetrab_input_count(t)), 0);
    std::vector<uint8_t> in(idx.size());
    int visited = 0;
    for (;;) {
        uint8_t *cell = md_tetrab_cell(t, idx.data(), in.data());
        f(in.data(), cell);
        ++visited;
        if (md_tetrab_next_node(t, idx.data()) == 0)
            break;
    }
    EXPECT_EQ(visited, md_tetrab_node_count(t));
}

std::vector<uint8_t> eval8(md_tetrab_t *t, const std::vector<uint8_t> &in)
{
    const int n = md_tetrab_input_count(t), m = md_tetrab_output_count(t);
    std::vector<const uint8_t *> ip;
    for (int k = 0; k < n; ++k)
        ip.push_back(&in[size_t(k)]);
    std::vector<uint8_t> out(static_cast<size_t>(m));
    std::vector<uint8_t *> op;
    for (int o = 0; o < m; ++o)
        op.push_back(&out[size_t(o)]);
    md_tetrab_eval(t, ip.data(), 1, op.data(), 1, 1, nullptr, 0);
    return out;
}

} // namespace

TEST(Tetrab, RefusesIllegalDimensions)
{
    qxtest::ErrorCapture cap;
    EXPECT_EQ(md_tetra_new_default(0, 3, 17), nullptr);
    EXPECT_EQ(md_tetra_new_default(3, 0, 17), nullptr);
    EXPECT_EQ(md_tetra_new_default(3, 3, 1), nullptr);
    EXPECT_TRUE(cap.saw("md_tetra_new: illegal dimension"));
    // A table whose size overflows 32 bits is refused, not allocated short.
    EXPECT_EQ(md_tetra_new_default(8, 4, 256), nullptr);
    EXPECT_TRUE(cap.saw("md_tetrab_new: malloc failure"));
}

TEST(Tetrab, WeightsAreTruncatedAndEndsHitNodes)
{
    md_tetrab_t *t = md_tetra_new_default(1, 1, 2);
    fill8(t, [](const uint8_t *in, uint8_t *out) { out[0] = in[0] == 0 ? 10 : 200; });
    EXPECT_EQ(eval8(t, {0})[0], 10);
    EXPECT_EQ(eval8(t, {255})[0], 200);
    md_tetrab_free(t);

    // a = 17: step 15.9375; byte 8 weighs 128, byte 16 sits in cell 1 with weight 0.
    t = md_tetra_new_default(1, 1, 17);
    fill8(t, [](const uint8_t *in, uint8_t *out) { out[0] = in[0]; });
    int32_t idx = 1;
    uint8_t in = 0;
    md_tetrab_cell(t, &idx, &in);
    EXPECT_EQ(in, 16);
    EXPECT_EQ(eval8(t, {16})[0], 16);
    EXPECT_EQ(eval8(t, {8})[0], 8); // round(0 * 127/255) + round(16 * 128/255) = 8
    md_tetrab_free(t);
}

TEST(Tetrab, NodeIterationCountsDown)
{
    md_tetrab_t *t = md_tetra_new_default(2, 1, 3);
    int32_t idx[2] = {0, 0};
    std::vector<int> left;
    for (int i = 0; i < 9; ++i)
        left.push_back(md_tetrab_next_node(t, idx));
    EXPECT_EQ(left, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 0);
    md_tetrab_free(t);
}

TEST(Tetrab, MatchesFloatingTetrahedralReference)
{
    // A smooth 4-to-3 function on a 17-node grid; the 8-bit result stays within the
    // rounding of its byte arithmetic of an exact tetrahedral interpolation of the nodes.
    auto f = [](const uint8_t *in, uint8_t *out) {
        out[0] = uint8_t((in[0] * 3 + in[1] + in[3] * 2) / 6);
        out[1] = uint8_t(255 - (in[1] + in[2]) / 2);
        out[2] = uint8_t(std::lround(127.5 + 127.5 * std::sin(in[0] / 80.0 + in[3] / 120.0)));
    };
    md_tetrab_t *t = md_tetra_new_default(4, 3, 17);
    fill8(t, f);
    md_tetrad_t *d = md_tetrad_new(4, 3, 17, 0.0, 255.0);
    std::vector<int32_t> idx(4, 0);
    for (;;) {
        double in[4];
        double *cell = md_tetrad_cell(d, idx.data(), in);
        uint8_t bytes[4], out[3];
        for (int k = 0; k < 4; ++k)
            bytes[k] = uint8_t(std::lround(in[k]));
        f(bytes, out);
        for (int o = 0; o < 3; ++o)
            cell[o] = out[o];
        if (md_tetrad_next_node(d, idx.data()) == 0)
            break;
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> v(4);
        for (auto &b : v)
            b = uint8_t(rng());
        auto got = eval8(t, v);
        double x[4], y[3];
        for (int k = 0; k < 4; ++k)
            x[k] = v[size_t(k)];
        // The 8-bit grid places byte v at v / step; map the same position into the double table.
        const double step = 255.0 / 16;
        double xd[4];
        for (int k = 0; k < 4; ++k) {
            int cell = int(x[k] / step);
            double w = cell < 16 ? std::trunc((x[k] / step - cell) * 255) / 255 : 0;
            xd[k] = (std::min(cell, 16) + w) * step;
        }
        const double *ip[4] = {&xd[0], &xd[1], &xd[2], &xd[3]};
        double *op[3] = {&y[0], &y[1], &y[2]};
        md_tetrad_eval(d, ip, 1, op, 1, 1);
        for (int o = 0; o < 3; ++o)
            EXPECT_NEAR(got[size_t(o)], y[o], 2.6) << i;
    }
    md_tetrab_free(t);
    md_tetrad_free(d);
}

TEST(Tetrab, PlanesMaskRepeatAndNullOutput)
{
    md_tetrab_t *t = md_tetra_new_default(3, 2, 5);
    fill8(t, [](const uint8_t *in, uint8_t *out) {
        out[0] = uint8_t((in[0] + in[1] + in[2]) / 3);
        out[1] = uint8_t(255 - in[2]);
    });
    // Interleaved input (step 3): pixel 1 repeats pixel 0; pixel 2 is masked.
    std::vector<uint8_t> px = {10, 20, 30, 10, 20, 30, 200, 100, 50, 255, 255, 255};
    const uint8_t *in[3] = {&px[0], &px[1], &px[2]};
    std::vector<uint8_t> o0(4, 77), o1(4, 77);
    uint8_t *out[2] = {o0.data(), nullptr};
    const uint8_t mask[4] = {255, 255, 5, 255};
    md_tetrab_eval(t, in, 3, out, 1, 4, mask, 5.0);
    EXPECT_EQ(out[0], o0.data() + 4);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(o0[0], o0[1]);
    EXPECT_NEAR(o0[0], 20, 1);
    EXPECT_EQ(o0[2], 77); // masked pixel keeps what the plane held
    EXPECT_EQ(o0[3], 255);
    // Equal weights on all inputs: a point on the diagonal gives the diagonal value.
    EXPECT_EQ(eval8(t, {40, 40, 40})[0], 40);
    md_tetrab_free(t);
}

TEST(Tetrab, CurvesApplyToInputsAndOutputs)
{
    md_tetrab_t *t = md_tetra_new_default(1, 1, 2);
    fill8(t, [](const uint8_t *in, uint8_t *out) { out[0] = in[0]; });
    uint8_t invert[256], half[256];
    for (int v = 0; v < 256; ++v) {
        invert[v] = uint8_t(255 - v);
        half[v] = uint8_t(v / 2);
    }
    const uint8_t *ic[1] = {invert};
    const uint8_t *oc[1] = {half};
    md_tetrab_set_curves(t, ic, oc);
    EXPECT_EQ(eval8(t, {0})[0], 127);
    md_tetrab_set_curves(t, nullptr, nullptr);
    EXPECT_EQ(eval8(t, {0})[0], 0);
    md_tetrab_free(t);
}

TEST(Tetrab, ExpandBySubdivisionAndByEvaluation)
{
    auto lin = [](const uint8_t *in, uint8_t *out) { out[0] = uint8_t((in[0] + in[1]) / 2); };
    md_tetrab_t *t = md_tetra_new_default(2, 1, 5);
    fill8(t, lin);
    for (int np : {9, 7}) {
        md_tetrab_t *e = md_tetrab_expand(t, np);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(md_tetrab_grid_points(e), np);
        std::vector<int32_t> idx(2, 0);
        for (;;) {
            uint8_t in[2];
            uint8_t *cell = md_tetrab_cell(e, idx.data(), in);
            uint8_t want;
            lin(in, &want);
            EXPECT_NEAR(cell[0], want, 1.5) << np;
            if (md_tetrab_next_node(e, idx.data()) == 0)
                break;
        }
        // Old grid nodes survive subdivision exactly.
        if (np == 9) {
            int32_t oi[2] = {2, 3}, ni[2] = {4, 6};
            EXPECT_EQ(*md_tetrab_cell(t, oi, nullptr), *md_tetrab_cell(e, ni, nullptr));
        }
        md_tetrab_free(e);
    }
    md_tetrab_free(t);
}

TEST(Tetrab, PrivateValueRangeAndNoExtraNodes)
{
    md_tetrab_t *t = md_tetra_new(2, 1, 3, 0, 128, 0);
    ASSERT_NE(t, nullptr);
    int32_t size = 0;
    md_tetrab_data(t, &size);
    EXPECT_EQ(size, 9);
    fill8(t, [](const uint8_t *in, uint8_t *out) { out[0] = uint8_t(in[0] / 2); });
    EXPECT_EQ(eval8(t, {255, 255})[0], 127);
    EXPECT_EQ(eval8(t, {0, 0})[0], 0);
    md_tetrab_free(t);
}

TEST(Tetrad, EndsAndClamping)
{
    md_tetrad_t *d = md_tetrad_new(3, 1, 4, 0.0, 1.0);
    std::vector<int32_t> idx(3, 0);
    for (;;) {
        double in[3];
        double *cell = md_tetrad_cell(d, idx.data(), in);
        cell[0] = in[0] + 2 * in[1] + 4 * in[2];
        if (md_tetrad_next_node(d, idx.data()) == 0)
            break;
    }
    auto ev = [&](double a, double b, double c) {
        const double *ip[3] = {&a, &b, &c};
        double y = -1;
        double *op[1] = {&y};
        md_tetrad_eval(d, ip, 1, op, 1, 1);
        return y;
    };
    EXPECT_NEAR(ev(1, 1, 1), 7, 1e-12);
    EXPECT_NEAR(ev(0.3, 0.6, 0.9), 0.3 + 1.2 + 3.6, 1e-12); // linear data interpolates exactly
    EXPECT_NEAR(ev(2, -1, std::nan("")), 1, 1e-12);         // outside the range: clamped
    qxtest::ErrorCapture cap;
    EXPECT_EQ(md_tetrad_new(3, 1, 1, 0, 1), nullptr);
    EXPECT_TRUE(cap.saw("md_tetra_new: illegal dimension"));
    md_tetrad_free(d);
}

TEST(Tetrab, FourInputCurvesEqualCurvesAppliedAround)
{
    auto f = [](const uint8_t *in, uint8_t *out) {
        out[0] = uint8_t((in[0] + 2 * in[1] + in[2] + in[3]) / 5);
        out[1] = uint8_t(255 - in[3]);
    };
    md_tetrab_t *plain = md_tetra_new_default(4, 2, 9), *curved = md_tetra_new_default(4, 2, 9);
    fill8(plain, f);
    fill8(curved, f);
    uint8_t ic[4][256], oc[2][256];
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 4; ++k)
            ic[k][v] = uint8_t(255 - (v * (k + 1)) % 256);
        oc[0][v] = uint8_t(v / 2);
        oc[1][v] = uint8_t(255 - v);
    }
    const uint8_t *icp[4] = {ic[0], ic[1], ic[2], ic[3]}, *ocp[2] = {oc[0], oc[1]};
    md_tetrab_set_curves(curved, icp, ocp);
    std::mt19937 rng(9);
    for (int i = 0; i < 500; ++i) {
        std::vector<uint8_t> v(4), vc(4);
        for (int k = 0; k < 4; ++k) {
            v[size_t(k)] = uint8_t(rng());
            vc[size_t(k)] = ic[k][v[size_t(k)]];
        }
        const auto a = eval8(curved, v), b = eval8(plain, vc);
        EXPECT_EQ(a[0], oc[0][b[0]]);
        EXPECT_EQ(a[1], oc[1][b[1]]);
    }
    // Five inputs take the generic walk and agree with the same function.
    md_tetrab_t *five = md_tetra_new_default(5, 1, 3);
    fill8(five, [](const uint8_t *in, uint8_t *out) { out[0] = uint8_t((in[0] + in[4]) / 2); });
    EXPECT_NEAR(eval8(five, {100, 7, 9, 200, 50})[0], 75, 1);
    md_tetrab_free(five);
    md_tetrab_free(plain);
    md_tetrab_free(curved);
}

// Nodes are visited first index fastest at low + i (high - low) / (nodes - 1); a null output
// plane is left out of the evaluation.
TEST(Tetrad, NodeOrderCoordinatesAndSkippedOutputs)
{
    md_tetrad_t *d = md_tetrad_new(2, 2, 3, -1.0, 1.0);
    ASSERT_NE(d, nullptr);
    std::vector<int32_t> idx(2, 0);
    std::vector<std::pair<double, double>> seen;
    for (;;) {
        double in[2];
        double *cell = md_tetrad_cell(d, idx.data(), in);
        EXPECT_EQ(cell[0], 0.0) << "a new table holds zeros";
        seen.emplace_back(in[0], in[1]);
        cell[0] = in[0];
        cell[1] = in[1];
        if (md_tetrad_next_node(d, idx.data()) == 0)
            break;
    }
    const std::vector<std::pair<double, double>> expected = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0},
                                                             {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    EXPECT_EQ(seen, expected);
    double a[2] = {0.5, -0.25}, b[2] = {0.25, 0.75}, first[2] = {9, 9};
    const double *ip[2] = {a, b};
    double *op[2] = {first, nullptr};
    md_tetrad_eval(d, ip, 1, op, 1, 2);
    EXPECT_NEAR(first[0], 0.5, 1e-12);
    EXPECT_NEAR(first[1], -0.25, 1e-12);
    md_tetrad_free(d);
}
