// Link blenders: remapping tables at their ends, the default multiplication table, and the
// maximum blender in both code conventions and both sample layouts.
#include "tproclinkblender.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LinkBlender, RemappingTablesHitTheirEnds)
{
    struct Case {
        int b, c, d, e;
    };
    for (const Case &k : {Case{0, 255, 0, 255}, Case{255, 0, 255, 0}, Case{235, 16, 240, 16}, Case{10, 200, 30, 220}}) {
        TProcLinkBlender bl(4, k.b, k.c, k.d, k.e);
        EXPECT_EQ(bl.status(), 0);
        EXPECT_EQ(bl.output_expand()[0], k.c);
        EXPECT_EQ(bl.output_expand()[255], k.b);
        EXPECT_EQ(bl.output_normal()[k.c], 0);
        EXPECT_EQ(bl.output_normal()[k.b], 255);
        EXPECT_EQ(bl.input_remap()[k.e], 0);
        EXPECT_EQ(bl.input_remap()[k.d], 255);
    }
    // Halves round away from zero: 255 * 1 / 2 = 127.5 -> 128.
    const uint8_t *const *mul = TProcLinkBlender::DefaultMultiplication();
    EXPECT_EQ(mul[255][255], 255);
    EXPECT_EQ(mul[1][0], 0);
    EXPECT_EQ(mul[255][128], 128);
    EXPECT_EQ(mul[128][255], 128);
    EXPECT_EQ(mul[51][5], 1);  // 1.0
    EXPECT_EQ(mul[3][85], 1);  // 1.0
    EXPECT_EQ(mul[1][128], 1); // 0.502
    TProcLinkBlender own(1, 255, 0, 255, 0, mul);
    EXPECT_EQ(own.multiplication()[7], mul[7]);
}

TEST(LinkBlender, EqualEndsAreRefusedNotDividedBy)
{
    TProcLinkBlender bl(4, 128, 128, 255, 0);
    EXPECT_EQ(bl.status(), 1);
    EXPECT_EQ(bl.input_remap()[77], 77);
}

TEST(LinkBlender, MaximumKeepsTheCodeWithMoreInk)
{
    const std::vector<uint8_t> in = {10, 200, 30, 99, 250, 5, 60, 99};
    const std::vector<uint8_t> start = {20, 100, 30, 7, 240, 6, 50, 7};
    // Codes grow with ink (b = 0 for no ink): the larger byte.
    TProcLinkMaxBlender grow(3, 0, 255, 0, 255);
    auto out = start;
    EXPECT_EQ(grow.BlendInterleaved(nullptr, nullptr, nullptr, nullptr, in.data(), 4, out.data(), 4, 2), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{20, 200, 30, 7, 250, 6, 60, 7})); // byte 3 of each sample untouched
    // Byte 0 = no ink is 255: the smaller byte.
    TProcLinkMaxBlender shrink(3, 255, 0, 255, 0);
    out = start;
    shrink.BlendInterleaved(nullptr, nullptr, nullptr, nullptr, in.data(), 4, out.data(), 4, 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 100, 30, 7, 240, 5, 50, 7}));
    // Planar, with a step of 2 bytes.
    std::vector<uint8_t> p0 = {9, 0, 1, 0}, p1 = {200, 0, 201, 0}, o0 = {5, 0, 5, 0}, o1 = {100, 0, 255, 0};
    const uint8_t *ip[2] = {p0.data(), p1.data()};
    uint8_t *op[2] = {o0.data(), o1.data()};
    TProcLinkMaxBlender two(2, 0, 255, 0, 255);
    two.BlendPlanar(nullptr, nullptr, nullptr, nullptr, ip, 2, op, 2, 2);
    EXPECT_EQ(o0, (std::vector<uint8_t>{9, 0, 5, 0}));
    EXPECT_EQ(o1, (std::vector<uint8_t>{200, 0, 255, 0}));
    // No channels: nothing changes; the base blends nothing.
    TProcLinkMaxBlender none(0, 0, 255, 0, 255);
    out = start;
    none.BlendInterleaved(nullptr, nullptr, nullptr, nullptr, in.data(), 4, out.data(), 4, 2);
    EXPECT_EQ(out, start);
    TProcLinkBlender base(3, 0, 255, 0, 255);
    base.BlendInterleaved(nullptr, nullptr, nullptr, nullptr, in.data(), 4, out.data(), 4, 2);
    EXPECT_EQ(out, start);
}

} // namespace
