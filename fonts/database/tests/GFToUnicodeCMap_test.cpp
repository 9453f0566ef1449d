// The ToUnicode CMap writer: the exact text, blocks of 100, upper-case hex,
// and the text parsed back mapping as written.
#include "fontdb/GFToUnicodeCMap.h"

#include "foundation/GInStream.h"

#include <gtest/gtest.h>

namespace {
GSmallByteString Code(std::initializer_list<uint8_t> b)
{
    std::vector<uint8_t> v(b);
    return GSmallByteString(v.data(), int(v.size()));
}
std::string Str(const GBuffer& b) { return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength())); }
}  // namespace

TEST(GFToUnicodeCMap, TextBlocksAndParseBack)
{
    GBuffer hex;
    GFAppendHex(Code({171, 1}), hex);
    EXPECT_EQ(Str(hex), "AB01");
    std::vector<GFToUnicodePair> two{{Code({0x41}), Code({0, 0x41})}, {Code({0x42}), Code({0, 0x42})}};
    GBuffer text;
    ASSERT_TRUE(GFWriteToUnicodeCMapText(two, {}, true, text));
    EXPECT_EQ(Str(text), "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\nCIDSystemInfo\n"
                         "<< /Registry (Adobe)\n/Ordering (UCS) /Supplement 0 >> def\n"
                         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                         "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                         "2 beginbfchar\n<41> <0041>\n<42> <0042>\nendbfchar\n"
                         "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    std::vector<GFToUnicodePair> many;
    for (int i = 0; i < 101; ++i)
        many.push_back({Code({uint8_t(i)}), Code({0, uint8_t(0x30 + i % 10)})});
    ASSERT_TRUE(GFWriteToUnicodeCMapText(many, {}, true, text));
    std::string t = Str(text);
    EXPECT_NE(t.find("100 beginbfchar\n"), std::string::npos);
    EXPECT_NE(t.find("1 beginbfchar\n<64> <0030>\n"), std::string::npos);
    EXPECT_FALSE(GFWriteToUnicodeCMapText({}, {}, true, text));
    EXPECT_FALSE(GFWriteToUnicodeCMapText(two, {}, false, text));
    // A composite code space, parsed back.
    std::vector<GFToUnicodePair> wide{{Code({0x12, 0x34}), Code({0x4E, 0x00})}};
    GFCMapUnicode u = GFMakeToUnicodeCMap(wide, {{Code({0, 0}), Code({0xFF, 0xFF})}}, false);
    ASSERT_FALSE(u.IsEmpty());
    GBuffer out;
    ASSERT_TRUE(u.CodeToUnicodeText(Code({0x12, 0x34}), out));
    ASSERT_EQ(out.GetLength(), 2);
}

TEST(GFToUnicodeCMap, PairsFromACIDCMapWalk)
{
    std::string src = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
                      "/CMapName /T def\n/CMapType 1 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                      "1 begincidrange\n<0041> <0043> 1\nendcidrange\nendcmap\nend\nend\n";
    GBuffer b(reinterpret_cast<const unsigned char*>(src.data()), int32_t(src.size()));
    GMemoryInStream s(b);
    GFCMapCID cmap{static_cast<const GInStream&>(s)};
    std::vector<GFToUnicodePair> pairs;
    // Identity: the code is the Unicode value; code 0042 has none.
    GFCollectToUnicodePairs(cmap, [](const GSmallByteString& c, GSmallByteString& u) {
        if (c.GetData()[1] == 0x42)
            return false;
        u = c;
        return true;
    }, pairs);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].code.GetData()[1], 0x43);
}
