// Alpha tables, premultiplying, ICC 8.8 fixed-point numbers and the UTF-8 file open.
#include "cms_numeric.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>

namespace {

uint16_t Bytes(uint8_t a, uint8_t b)
{
    uint16_t v;
    uint8_t raw[2] = {a, b};
    std::memcpy(&v, raw, 2);
    return v;
}

} // namespace

TEST(CgatsNumeric, ProductAndQuotientTables)
{
    EXPECT_EQ(InitMultiplyTable(), 0);
    EXPECT_EQ(InitDivideTable(), 0);
    const uint8_t *const *p = g_MultiplyTable;
    const uint8_t *const *q = g_DivideTable;
    EXPECT_EQ(p[255][255], 255);
    EXPECT_EQ(p[128][255], 128);
    EXPECT_EQ(p[1][127], 0);
    EXPECT_EQ(p[1][128], 1);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(q[v][0], 255);
    EXPECT_EQ(q[100][200], 128);
    EXPECT_EQ(q[200][100], 255);
    for (int v = 0; v < 256; v += 17)
        for (int a = 0; a < 256; a += 13)
            EXPECT_EQ(p[v][a], p[a][v]);
    // A second call keeps the tables.
    EXPECT_EQ(InitMultiplyTable(), 0);
    EXPECT_EQ(g_MultiplyTable, p);
}

TEST(CgatsNumeric, PixelWalks)
{
    // Two interleaved pixels of two colour channels and alpha, 8-bit.
    uint8_t px[6] = {200, 100, 128, 255, 255, 0};
    void *ch[3] = {px, px + 1, px + 2};
    ASSERT_EQ(Premultiply(ch, 2, 3, 0, 2), 0);
    EXPECT_EQ(px[0], 100);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[2], 128); // alpha unchanged
    EXPECT_EQ(ch[0], px);  // the caller's array unchanged
    ASSERT_EQ(Unpremultiply(ch, 2, 3, 0, 2), 0);
    EXPECT_EQ(px[0], 199);
    EXPECT_EQ(px[3], 255); // alpha 0 gives 255

    uint16_t w[4] = {40000, 50000, 65535, 0};
    void *c16[2] = {w, w + 1};
    ASSERT_EQ(Unpremultiply(c16, 1, 2, 1, 2), 0);
    EXPECT_EQ(w[0], 52428);
    EXPECT_EQ(w[2], 65535);
    uint16_t full[2] = {65535, 65535};
    void *cf[2] = {full, full + 1};
    ASSERT_EQ(Premultiply(cf, 1, 2, 1, 1), 0);
    EXPECT_EQ(full[0], 65534);
    // No colour channel: only alpha advances.
    EXPECT_EQ(Premultiply(cf + 1, 0, 2, 1, 1), 0);
}

TEST(CgatsNumeric, U8Fixed8)
{
    struct {
        double v;
        uint8_t hi, lo;
    } cases[] = {{1.0, 0x01, 0x00}, {0.5, 0x00, 0x80}, {255.999, 0xFF, 0xFF}, {-3, 0, 0}, {300, 0xFF, 0xFF}, {0, 0, 0}};
    for (const auto &k : cases)
        EXPECT_EQ(DoubleToU8Fixed8(k.v), Bytes(k.hi, k.lo)) << k.v;
    EXPECT_DOUBLE_EQ(U8Fixed8ToDouble(Bytes(0x01, 0x80)), 1.5);
    EXPECT_DOUBLE_EQ(U8Fixed8ToDouble(DoubleToU8Fixed8(2.2)), 563 / 256.0);
}

TEST(CgatsNumeric, OpenFileUtf8)
{
    qxtest::ScratchDir dir;
    std::string name = dir / "f\xC3\xA4rg.txt";
    std::FILE *f = OpenFileUtf8(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(OpenFileUtf8((dir / "none/x").c_str(), "rb"), nullptr);
    EXPECT_EQ(OpenFileUtf8(nullptr, "rb"), nullptr);
    // What the base library's opening refuses is refused here too: an empty name, and a name
    // beyond its length limit, which plain fopen would create.
    EXPECT_EQ(OpenFileUtf8("", "rb"), nullptr);
    std::string folders;
    for (char c : {'a', 'b', 'c', 'd', 'e', 'f'})
        folders += std::string(100, c) + "/";
    std::filesystem::create_directories(dir / folders);
    const std::string longName = dir / (folders + "x.txt");
    EXPECT_EQ(OpenFileUtf8(longName.c_str(), "wb"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(longName));
    EXPECT_EQ(OpenFileUtf8(name.c_str(), ""), nullptr);
}
