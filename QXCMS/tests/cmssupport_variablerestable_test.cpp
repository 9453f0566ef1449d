// Variable-resolution table: layout, node walk and evaluation.
#include "variablerestable.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Breakpoints of each input as byte values, the first 0 and the last 255 so that the whole input
// range is covered. An input with R steps has R + 1 entries, hence three here for R = 2 and four
// below for R = 3.
const uint8_t kB0[] = {0, 100, 255};
const uint8_t kB1[] = {0, 60, 120, 255};

// Nodes are grouped by the subset of inputs that are not at their first breakpoint. The empty
// subset has 1 node, input 1 alone has 3, input 0 alone has 2 and both together have 2 x 3 = 6,
// which gives 12 nodes starting at offsets 0, 1, 4 and 6.
TEST(VarResTable, LayoutOfTwoInputs)
{
    const int32_t R[2] = {2, 3};
    const uint8_t *B[2] = {kB0, kB1};
    VariableResolutionTable t(R, B, 2, 0, 1);
    EXPECT_EQ(t.NodeCount(), 12);
    EXPECT_EQ(t.SubsetOffset(0), 0);
    EXPECT_EQ(t.SubsetOffset(1), 1);  // {input 1}
    EXPECT_EQ(t.SubsetOffset(2), 4);  // {input 0}
    EXPECT_EQ(t.SubsetOffset(3), 6);
    const int32_t last[2] = {2, 3};
    // Node (2, 3) is the last of the six in the pair subset: 6 + (2 - 1) * 3 + (3 - 1) = 11.
    EXPECT_EQ(t.NodeNumber(last), 11);

    // The caller holds the whole state of the walk and passes it to NextNode unchanged from call
    // to call. It starts at the origin, node 0, which is why the expected list begins with (0, 1).
    int32_t x[2] = {0, 0}, node = 0, below = 0, present = 0;
    int done = 0;
    uint8_t *slot = nullptr;
    t.GetData(&slot);
    ASSERT_NE(slot, nullptr);
    uint8_t *base = slot;
    double values[2];
    // Expected order: first the nodes with only input 1 moved, then those with only input 0, then
    // the pairs, with input 1 running fastest.
    const int32_t expect[][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {1, 1},
                                 {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}};
    for (const auto &e : expect) {
        t.NextNode(x, &node, &done, &below, &present, &slot, values);
        ASSERT_EQ(done, 0);
        EXPECT_EQ(x[0], e[0]);
        EXPECT_EQ(x[1], e[1]);
        EXPECT_EQ(t.NodeNumber(x), node);
        // With one output byte per node, the slot pointer moves on in step with the node number.
        EXPECT_EQ(slot - base, node);
        // The walk reports each input as 1 minus its breakpoint over 255, so breakpoint 0 reads
        // 1.0, breakpoint 255 reads 0.0 and breakpoint 100 reads 155 / 255.
        EXPECT_DOUBLE_EQ(values[0], (255.0 - kB0[e[0]]) / 255.0);
        EXPECT_DOUBLE_EQ(values[1], (255.0 - kB1[e[1]]) / 255.0);
    }
    t.NextNode(x, &node, &done, &below, &present, &slot, values);
    EXPECT_EQ(done, 1);
}

// Larger subsets are sampled more coarsely: a single input keeps all 8 steps, a pair 4 per input
// and the triple 2 per input. That makes 1 + 24 + 48 + 8 = 81 nodes.
TEST(VarResTable, ReducedSubsets)
{
    const int32_t R[3] = {8, 8, 8};
    uint8_t b[9];
    for (int i = 0; i < 9; ++i)
        b[i] = static_cast<uint8_t>(i * 30);
    const uint8_t *B[3] = {b, b, b};
    VariableResolutionTable t(R, B, 3, 3, 2);
    // {} 1, three singles of 8, three pairs of 16, the triple of 8.
    EXPECT_EQ(t.NodeCount(), 1 + 3 * 8 + 3 * 16 + 8);
    EXPECT_EQ(t.SubsetOffset(7) + 8, t.NodeCount());
    // The triple has nodes only at indices 4 and 8, so index 2 in offTriple yields -1. A pair
    // takes every second index, so 2 together with 8 is a valid node.
    const int32_t onTriple[3] = {4, 8, 4}, offTriple[3] = {2, 8, 4}, onPair[3] = {2, 0, 8};
    EXPECT_GE(t.NodeNumber(onTriple), 0);
    EXPECT_EQ(t.NodeNumber(offTriple), -1);
    EXPECT_GE(t.NodeNumber(onPair), 0);
    // The walk visits every slot exactly once.
    int32_t x[3] = {0, 0, 0}, node = 0, below = 0, present = 0;
    int done = 0;
    uint8_t *slot;
    t.GetData(&slot);
    double values[3];
    // Node 0 is counted beforehand because NextNode moves on before it reports a node.
    int visited = 1;
    std::vector<int> seen(t.NodeCount(), 0);
    seen[0] = 1;
    for (;;) {
        t.NextNode(x, &node, &done, &below, &present, &slot, values);
        if (done)
            break;
        ++visited;
        ASSERT_EQ(t.NodeNumber(x), node);
        seen[node]++;
    }
    EXPECT_EQ(visited, t.NodeCount());
    for (int s : seen)
        EXPECT_EQ(s, 1);
}

// Fills a table with a function that is linear between breakpoints, so evaluation is exact
// up to the truncation of the outputs.
TEST(VarResTable, EvaluatesNodesAndBetween)
{
    const int32_t R[2] = {2, 3};
    const uint8_t *B[2] = {kB0, kB1};
    VariableResolutionTable t(R, B, 2, 0, 2);
    int32_t x[2] = {0, 0}, node = 0, below = 0, present = 0;
    int done = 0;
    uint8_t *slot;
    t.GetData(&slot);
    // Both values start at 1, which is how the walk describes node 0, so the loop can fill that
    // node before the first NextNode.
    double values[2] = {1, 1};
    for (;;) {
        // Turns the reported values back into breakpoints. The slot has to be written before
        // NextNode, which moves it to the following node.
        const double b0 = 255 - 255 * values[0], b1 = 255 - 255 * values[1];
        slot[0] = static_cast<uint8_t>(std::lround((b0 + b1) / 2));
        slot[1] = static_cast<uint8_t>(std::lround(b0 / 2 + 100));
        t.NextNode(x, &node, &done, &below, &present, &slot, values);
        if (done)
            break;
    }
    std::vector<uint8_t> in0, in1;
    for (int a = 0; a < 256; a += 5)
        for (int c = 0; c < 256; c += 7) {
            in0.push_back(static_cast<uint8_t>(a));
            in1.push_back(static_cast<uint8_t>(c));
        }
    const int n = static_cast<int>(in0.size());
    // The filler 0xEE in the odd bytes shows whether Evaluate writes between the outputs when the
    // output step is 2.
    std::vector<uint8_t> out0(n * 2, 0xEE), out1(n * 2, 0xEE);
    const uint8_t *ins[2] = {in0.data(), in1.data()};
    uint8_t *outs[2] = {out0.data(), out1.data()};
    t.Evaluate(ins, 1, outs, 2, n);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out0[2 * i], (in0[i] + in1[i]) / 2.0, 1.01) << int(in0[i]) << "," << int(in1[i]);
        EXPECT_NEAR(out1[2 * i], in0[i] / 2.0 + 100, 1.01);
        EXPECT_EQ(out0[2 * i + 1], 0xEE);  // the output step is honoured
    }
    // All zero: node 0. Exactly on a node: that node's bytes.
    const uint8_t z = 0, on0 = 100, on1 = 120;
    uint8_t o0, o1;
    const uint8_t *zin[2] = {&z, &z};
    uint8_t *oo[2] = {&o0, &o1};
    t.Evaluate(zin, 1, oo, 1, 1);
    EXPECT_EQ(o0, 0);
    EXPECT_EQ(o1, 100);
    const uint8_t *nin[2] = {&on0, &on1};
    t.Evaluate(nin, 1, oo, 1, 1);
    // At the node (100, 120) the fill formulas give (100 + 120) / 2 = 110 and 100 / 2 + 100 = 150.
    EXPECT_EQ(o0, 110);
    EXPECT_EQ(o1, 150);
}

TEST(VarResTable, BadArgumentsGiveNoData)
{
    qxtest::ErrorCapture errors;
    const int32_t R[1] = {0};
    const uint8_t *B[1] = {kB0};
    VariableResolutionTable t(R, B, 1, 0, 1);
    // A non-null start value, so that the null found afterwards must have been written by GetData.
    uint8_t *slot = reinterpret_cast<uint8_t *>(1);
    t.GetData(&slot);
    EXPECT_EQ(slot, nullptr);
    uint8_t in = 5, out = 9;
    const uint8_t *ins[1] = {&in};
    uint8_t *outs[1] = {&out};
    t.Evaluate(ins, 1, outs, 1, 1);
    // Without data Evaluate returns and leaves the output buffer as it was.
    EXPECT_EQ(out, 9);
}

} // namespace
