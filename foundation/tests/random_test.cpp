#include "foundation/GException.h"
#include "foundation/GLibrary.h"
#include "foundation/GRandom.h"

#include <gtest/gtest.h>

TEST(Random, GeneratorAndSeeding)
{
    uint32_t state = 0;
    EXPECT_EQ(GRandom::Next(state), 0);
    EXPECT_EQ(state, 12345u);
    state = 1;
    EXPECT_EQ(GRandom::Next(state), 16838);
    GRandom::SeedFromTime();
    EXPECT_TRUE(GRandom::IsSeeded());
    GRandom::Seed(5);  // changes nothing
    try {
        GRandom::SeedStrict(5);
        FAIL();
    } catch (const GSimpleException& e) {
        EXPECT_EQ(e.GetCode(), 40270);
        EXPECT_EQ(e.GetMessageText().ToUTF8(), "Random generator already initialised");
    }
}

TEST(HexText, EncodeDecodeAndEscapes)
{
    GBuffer hex, back;
    GHexText::Encode(GBuffer("\x01\xAB z", 4), hex);
    GHexText::Decode(hex, back);
    EXPECT_EQ(back, GBuffer("\x01\xAB z", 4));
    GSetLineEndMode(true, true);
    GBuffer out;
    GHexText::DecodeEscaped("5C6E", 4, out);
    EXPECT_EQ(out, GBuffer("\r\n"));
    GHexText::DecodeEscaped("5C78", 4, out);
    EXPECT_EQ(out, GBuffer("\\x"));
    GHexText::DecodeEscaped("41A574", 6, out);
    EXPECT_EQ(out, GBuffer("A\t"));
    GHexText::DecodeEscaped("", 0, out);
    EXPECT_TRUE(out.IsEmpty());
}
