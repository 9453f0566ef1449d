// Colour look-up table: tetrahedral (three inputs) and multilinear (four to eight inputs)
// evaluation against lcms2 stages built from the same grid, cell edges, clamping, and the
// relative XYZ space.
#include "ticcluttype.h"
#include "ticctag.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// lcms2 float stage from the same grid (both keep the last input fastest, outputs innermost).
struct LcmsStage {
    cmsPipeline *pipe = nullptr;
    LcmsStage(int n, const uint8_t *grid, int m, const std::vector<float> &values)
    {
        cmsUInt32Number points[16] = {};
        for (int i = 0; i < n; ++i)
            points[i] = grid[i];
        cmsStage *stage =
            cmsStageAllocCLutFloatGranular(nullptr, points, cmsUInt32Number(n), cmsUInt32Number(m), values.data());
        pipe = cmsPipelineAlloc(nullptr, cmsUInt32Number(n), cmsUInt32Number(m));
        if (stage && pipe)
            cmsPipelineInsertStage(pipe, cmsAT_END, stage);
    }
    ~LcmsStage() { cmsPipelineFree(pipe); }
    void Eval(const float *in, float *out) const { cmsPipelineEvalFloat(in, out, pipe); }
};

std::vector<float> RandomGrid(std::mt19937 &rng, size_t count)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> v(count);
    for (float &x : v)
        x = u(rng);
    return v;
}

size_t NodeCount(int n, const uint8_t *grid)
{
    size_t c = 1;
    for (int i = 0; i < n; ++i)
        c *= grid[i];
    return c;
}

TEST(Clut, ThreeInputsAgreeWithLcmsTetrahedral)
{
    std::mt19937 rng(7);
    const uint8_t grid[16] = {9, 5, 7};
    const int m = 3;
    const auto values = RandomGrid(rng, NodeCount(3, grid) * m);
    CLUT clut(3, grid, m, 2, values.data());
    LcmsStage peer(3, grid, m, values);
    ASSERT_NE(peer.pipe, nullptr);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int k = 0; k < 5000; ++k) {
        float in[3] = {u(rng), u(rng), u(rng)};
        if (k % 10 == 0)
            in[k % 3] = (k / 10) % 2 ? 1.0f : 0.0f; // cell edges and the table's end
        double din[3] = {in[0], in[1], in[2]}, out[3];
        float ref[3];
        clut.Evaluate(out, din);
        peer.Eval(in, ref);
        for (int o = 0; o < m; ++o)
            EXPECT_NEAR(out[o], ref[o], 2e-6) << "sample " << k << " output " << o;
    }
}

// A multilinear function of the inputs is reproduced exactly by multilinear interpolation,
// and by lcms2's interpolations of four or more inputs, whatever their split of the cell.
TEST(Clut, FourToSixInputsAgreeWithLcmsOnMultilinearGrids)
{
    std::mt19937 rng(11);
    const uint8_t grids[][16] = {{5, 4, 3, 6}, {3, 4, 3, 3, 2}, {3, 2, 3, 2, 3, 2}};
    for (const auto &grid : grids) {
        const int n = grid[5] ? 6 : grid[4] ? 5 : 4;
        const int m = 2;
        std::vector<float> values(NodeCount(n, grid) * m);
        // Node value: sum of per-input ramps and a product of two inputs (multilinear).
        std::vector<int> idx(size_t(n), 0);
        for (size_t node = 0; node < NodeCount(n, grid); ++node) {
            size_t rest = node;
            for (int i = n - 1; i >= 0; --i) {
                idx[size_t(i)] = int(rest % grid[i]);
                rest /= grid[i];
            }
            double s = 0, p = 1;
            for (int i = 0; i < n; ++i) {
                const double x = double(idx[size_t(i)]) / (grid[i] - 1);
                s += x * (i + 1);
                if (i < 2)
                    p *= x;
            }
            values[node * m] = float(s / (n * (n + 1) / 2));
            values[node * m + 1] = float(p);
        }
        CLUT clut(n, grid, m, 2, values.data());
        LcmsStage peer(n, grid, m, values);
        ASSERT_NE(peer.pipe, nullptr);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int k = 0; k < 2000; ++k) {
            float in[8];
            double din[8], out[2];
            float ref[2];
            for (int i = 0; i < n; ++i)
                din[i] = in[i] = u(rng);
            clut.Evaluate(out, din);
            peer.Eval(in, ref);
            EXPECT_NEAR(out[0], ref[0], 2e-5) << n << " inputs, sample " << k;
            EXPECT_NEAR(out[1], ref[1], 2e-5) << n << " inputs, sample " << k;
        }
    }
}

TEST(Clut, EndsAndClamping)
{
    // Two inputs, one output: node value = 0.4 * i0 + 0.2 * i1 on a 3 x 4 grid, plus one node
    // out of range to see the output clamp.
    const uint8_t grid[16] = {3, 4};
    std::vector<float> v(12);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 4; ++b)
            v[size_t(a * 4 + b)] = float(0.4 * a + 0.2 * b / 3.0 * 2.0);
    CLUT clut(2, grid, 1, 1, v.data());
    double out;
    const double one[2] = {1.0, 1.0};
    clut.Evaluate(&out, one);
    EXPECT_NEAR(out, 1.0, 1e-6); // 0.8 + 0.4 clamped to 1
    const double beyond[2] = {-3.0, 7.0}, at[2] = {0.0, 1.0};
    double a, b;
    clut.Evaluate(&a, beyond);
    clut.Evaluate(&b, at);
    EXPECT_DOUBLE_EQ(a, b);
    EXPECT_NEAR(b, 0.4, 1e-6); // the last grid value of the second input
    const double nan_in[2] = {std::nan(""), 0.5};
    clut.Evaluate(&a, nan_in);
    EXPECT_NEAR(a, 0.2, 1e-6);

    // Without the clamp the raw interpolated value comes through.
    clut.SetOutputFunction([](float x) { return x; });
    clut.Evaluate(&out, one);
    EXPECT_NEAR(out, 1.2, 1e-6);
    clut.SetOutputFunction(nullptr);
    clut.Evaluate(&out, one);
    EXPECT_NEAR(out, 1.0, 1e-6);
}

TEST(Clut, NegativeTableValuesClampToZero)
{
    const uint8_t grid[16] = {2, 2, 2};
    std::vector<float> v(8, -0.5f);
    CLUT clut(3, grid, 1, 2, v.data());
    double out = 1;
    const double in[3] = {0.3, 0.6, 0.9};
    clut.Evaluate(&out, in);
    EXPECT_EQ(out, 0.0);
}

TEST(RelativeXyzSpace, TinyWhiteComponentGivesStatus2)
{
    const double good[3] = {0.9642, 1.0, 0.8249}, bad[3] = {0.9642, 5e-7, 0.8249};
    EXPECT_EQ(TXYZRSpace(good).Status(), 0);
    EXPECT_EQ(TXYZRSpace(bad).Status(), 2);
}

} // namespace
