#include "foundation/GBin2TextStream.h"
#include "foundation/GDict.h"

#include <gtest/gtest.h>

TEST(Dict, CopiesGrowthAndTextBlocks)
{
    GDict<GBuffer, GString> d;
    for (int i = 0; i < 100; ++i)
        d.Set(GBuffer(std::to_string(i).c_str()), GString(int32_t(i)));
    EXPECT_EQ(d.GetCount(), 100);
    d.Set(GBuffer("5"), GString("five"));
    EXPECT_EQ(d.GetCount(), 100);
    GDict<GBuffer, GString> copy(d);
    d.Remove(GBuffer("5"));
    ASSERT_NE(copy.Lookup(GBuffer("5")), nullptr);
    EXPECT_EQ(copy.Lookup(GBuffer("5"))->ToUTF8(), "five");
    EXPECT_EQ(d.Lookup(GBuffer("5")), nullptr);
    EXPECT_EQ(d.Lookup(GBuffer("6"))->ToUTF8(), "6");

    GDict<GString, GString> s;
    s.Set(GString("key \"q\""), GString("a\\b"));
    std::u16string text;
    s.WriteText(text);
    GBuffer bytes(text.data(), int32_t(text.size() * 2));
    GMemoryInStream mem(bytes);
    GBufferedInStreamDecorator dec(mem, 1024);
    GBin2TextStream in(dec, GUnicodeEncoding::GetInstance());
    GDict<GString, GString> back;
    ASSERT_TRUE(back.ReadText(in));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.Lookup(GString("key \"q\""))->ToUTF8(), "a\\b");
}
