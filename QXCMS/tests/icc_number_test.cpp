// Number encodings of ICC profiles: byte swaps and the s15Fixed16 and u16Fixed16 numbers with
// their saturation and half-up rounding.
#include "icc_number.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {
// Returns the four encoded bytes, most significant first, as an array so that a whole encoding
// compares with one EXPECT_EQ.
std::array<uint8_t, 4> s15(double x)
{
    std::array<uint8_t, 4> b{};
    icc_double_to_s15f16(x, b.data());
    return b;
}
std::array<uint8_t, 4> u16(double x)
{
    std::array<uint8_t, 4> b{};
    icc_double_to_u16f16(x, b.data());
    return b;
}
using B = std::array<uint8_t, 4>;
} // namespace

TEST(IccNumber, Swaps)
{
    EXPECT_EQ(icc_swap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(icc_swap16(0x1122), 0x2211);
}

// The qualified and the unqualified functions are separate overloads or definitions, so each is
// checked against the other; swapping twice must also give the value back.
TEST(IccNumber, BothFormsOfEachSwapAgree)
{
    const uint32_t patterns32[] = {0u, 0x11223344u, 0x80000000u, 0x000000ffu, 0xffffffffu, 0x7fff0001u};
    for (uint32_t v : patterns32) {
        EXPECT_EQ(icc_number::icc_swap32(v), icc_swap32(v)) << std::hex << v;
        EXPECT_EQ(icc_number::icc_swap32(icc_number::icc_swap32(v)), v) << std::hex << v;
    }
    const uint16_t patterns16[] = {0, 0x1122, 0x8000, 0x00ff, 0xffff};
    for (uint16_t v : patterns16)
        EXPECT_EQ(icc_number::icc_swap16(v), uint32_t(icc_swap16(v))) << std::hex << v;
    // Zero-extended, never sign-extended: the high half stays clear.
    EXPECT_EQ(icc_number::icc_swap16(0x0080), 0x00008000u);
    EXPECT_EQ(icc_number::icc_swap16(0xffff), 0x0000ffffu);
    // Bytes 00 01 00 00 reversed are 00 00 01 00, which is 0x100.
    EXPECT_EQ(icc_number::icc_swap32(0x00010000u), 0x00000100u);
}

TEST(IccNumber, FixedPointEncodings)
{
    struct Case {
        double x;
        B s15f16;
        B u16f16;
    };
    // Each value is scaled by 65536 and stored as a 32-bit integer: -0.5 gives -32768, or
    // FFFF8000, while the unsigned form clamps negatives to 0. 40000 is past the signed range but
    // fits the unsigned one as 0x9C40 in the upper half. 32768 - 1e-7 rounds to 2^31, so the
    // signed form must clamp after rounding as well. NaN encodes as zero in both.
    const Case cases[] = {
        {1.0, {0x00, 0x01, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},
        {-0.5, {0xFF, 0xFF, 0x80, 0x00}, {0, 0, 0, 0}},
        {40000, {0x7F, 0xFF, 0xFF, 0xFF}, {0x9C, 0x40, 0x00, 0x00}},
        {-40000, {0x80, 0x00, 0x00, 0x00}, {0, 0, 0, 0}},
        {70000, {0x7F, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {-1, {0xFF, 0xFF, 0x00, 0x00}, {0, 0, 0, 0}},
        {0.5 / 65536, {0, 0, 0, 1}, {0, 0, 0, 1}}, // half up
        // Just below the limits: rounds up to the largest number, not past it.
        {32768.0 - 1e-7, {0x7F, 0xFF, 0xFF, 0xFF}, {0x80, 0x00, 0x00, 0x00}},
        {65536.0 - 1e-7, {0x7F, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {std::numeric_limits<double>::quiet_NaN(), {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(s15(k.x), k.s15f16) << k.x;
        EXPECT_EQ(u16(k.x), k.u16f16) << k.x;
    }
    // The same bytes read both ways: -32768 / 65536 is -0.5, and 4294934528 / 65536 is 65535.5.
    // Both are exact in a double, so no tolerance is needed.
    const uint8_t half[4] = {0xFF, 0xFF, 0x80, 0x00};
    EXPECT_EQ(icc_s15f16_to_double(half), -0.5);
    EXPECT_EQ(icc_u16f16_to_double(half), 65535.5);
    const uint8_t one[4] = {0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(icc_u16f16_to_double(one), 1.0);
}
