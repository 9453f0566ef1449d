// The ToUnicode CMap writer: the exact text, blocks of 100, upper-case hex,
// and the text parsed back mapping as written.
#include "fontdb/GFToUnicodeCMap.h"

#include "fontformats/GFEncoding.h"
#include "foundation/GInStream.h"

#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {
GSmallByteString Code(std::initializer_list<uint8_t> b)
{
    std::vector<uint8_t> v(b);
    return GSmallByteString(v.data(), int(v.size()));
}
std::string Str(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
}  // namespace

TEST(GFToUnicodeCMap, TextBlocksAndParseBack)
{
    GBuffer hex;
    // 171 is AB in hex, which shows the upper case, and 1 becomes 01, which shows that each byte
    // takes two digits.
    GFAppendHex(Code({171, 1}), hex);
    EXPECT_EQ(Str(hex), "AB01");
    // Each pair is a character code and its text in big-endian UTF-16, so the one-byte code 41
    // goes with the two bytes 00 41.
    std::vector<GFToUnicodePair> two{{Code({0x41}), Code({0, 0x41})}, {Code({0x42}), Code({0, 0x42})}};
    GBuffer text;
    // No code space ranges are passed; the true flag makes the writer use the one-byte range 00 to
    // FF, as the expected text shows.
    ASSERT_TRUE(GFWriteToUnicodeCMapText(two, {}, true, text));
    EXPECT_EQ(Str(text), "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\nCIDSystemInfo\n"
                         "<< /Registry (Adobe)\n/Ordering (UCS) /Supplement 0 >> def\n"
                         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                         "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                         "2 beginbfchar\n<41> <0041>\n<42> <0042>\nendbfchar\n"
                         "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    std::vector<GFToUnicodePair> many;
    // One pair more than a block holds. The last has i = 100, so its code is 64 in hex and its
    // text is 0x30 + 100 % 10 = 0x30, and it must stand alone in a second block.
    for (int i = 0; i < 101; ++i)
        many.push_back({Code({uint8_t(i)}), Code({0, uint8_t(0x30 + i % 10)})});
    ASSERT_TRUE(GFWriteToUnicodeCMapText(many, {}, true, text));
    std::string t = Str(text);
    EXPECT_NE(t.find("100 beginbfchar\n"), std::string::npos);
    EXPECT_NE(t.find("1 beginbfchar\n<64> <0030>\n"), std::string::npos);
    // Two ways to fail: no pairs at all, and then pairs without a code space, since the flag is
    // false and the range list empty.
    EXPECT_FALSE(GFWriteToUnicodeCMapText({}, {}, true, text));
    EXPECT_FALSE(GFWriteToUnicodeCMapText(two, {}, false, text));
    // A composite code space, parsed back.
    std::vector<GFToUnicodePair> wide{{Code({0x12, 0x34}), Code({0x4E, 0x00})}};
    // The flag is false this time, so the code space must be given: one range over all two-byte
    // codes.
    GFCMapUnicode u = GFMakeToUnicodeCMap(wide, {{Code({0, 0}), Code({0xFF, 0xFF})}}, false);
    ASSERT_FALSE(u.IsEmpty());
    GBuffer out;
    ASSERT_TRUE(u.CodeToUnicodeText(Code({0x12, 0x34}), out));
    // The length is in bytes: two bytes are one UTF-16 unit.
    ASSERT_EQ(out.GetLength(), 2);
}

TEST(GFToUnicodeCMap, PairsFromACIDCMapWalk)
{
    // A small CMap with the three codes 0041 to 0043, mapped to CIDs 1 to 3. The walk below should
    // visit just these, not the whole code space.
    std::string src = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
                      "/CMapName /T def\n/CMapType 1 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                      "1 begincidrange\n<0041> <0043> 1\nendcidrange\nendcmap\nend\nend\n";
    GBuffer b(reinterpret_cast<const unsigned char*>(src.data()), int32_t(src.size()));
    GMemoryInStream s(b);
    GFCMapCID cmap{static_cast<const GInStream&>(s)};
    std::vector<GFToUnicodePair> pairs;
    // Identity: the code is the Unicode value; code 0042 has none.
    GFCollectToUnicodePairs(
        cmap,
        [](const GSmallByteString& c, GSmallByteString& u) {
            // Byte 1 is the low byte of the two-byte code. Returning false leaves the code out of
            // the pairs without stopping the walk.
            if (c.GetData()[1] == 0x42)
                return false;
            u = c;
            return true;
        },
        pairs);
    // 0041 and 0043 are left, in code order, so the second pair is 0043.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].code.GetData()[1], 0x43);
}

namespace {
// Owns one reference from construction to destruction and starts from a base without glyph names,
// so that a test sees only the differences it sets.
struct Simple {
    GFEncodingSimple* e = new GFEncodingSimple;
    Simple()
    {
        e->AddRef();
        e->SetBaseEncodingName(GBuffer("NoEncoding"));
    }
    ~Simple() { GRefCount::Release(e); }
};
// Wraps the body in a fixed header and trailer. The body brings its own code space as well as its
// CID ranges, so a test can leave the code space out.
GFCMapCID CIDCMapOf(const std::string& body)
{
    std::string src = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
                      "/CMapName /T def\n/CMapType 1 def\n" +
                      body + "endcmap\nend\nend\n";
    GBuffer b(reinterpret_cast<const unsigned char*>(src.data()), int32_t(src.size()));
    GMemoryInStream s(b);
    return GFCMapCID{static_cast<const GInStream&>(s)};
}
// A CID-to-Unicode CMap mapping CID c to U+4E00 + c for CIDs 0..255.
GFCMapUnicode CIDToUnicode()
{
    std::vector<GFToUnicodePair> pairs;
    for (int c = 0; c < 256; ++c)
        pairs.push_back({GSmallByteString::FromUInt16(c), GSmallByteString::FromUInt16(0x4E00 + c)});
    // The code space spans all two-byte codes although only 256 have a mapping, so a larger CID is
    // a valid code without a Unicode value.
    return GFMakeToUnicodeCMap(pairs, {{Code({0, 0}), Code({0xFF, 0xFF})}}, false);
}
}  // namespace

// The builder on a simple encoding: 101 codes that convert give a CMap of two
// blocks (100 and 1) that maps every one of them; a code past the convertible
// ones stays unmapped; hex digits are upper case.
TEST(GFToUnicodeCMap, BuildSimpleInTwoBlocks)
{
    Simple s;
    // Codes 0 to 99 name the glyphs of U+0020 to U+007E and then U+00C0 to U+00C4.
    const char* names[] = {"space",       "exclam",    "quotedbl",   "numbersign", "dollar", "percent", "ampersand",
                           "quotesingle", "parenleft", "parenright", "asterisk",   "plus",   "comma",   "hyphen",
                           "period",      "slash",     "zero",       "one",        "two",    "three",   "four",
                           "five",        "six",       "seven",      "eight",      "nine",   "colon",   "semicolon",
                           "less",        "equal",     "greater",    "question",   "at"};
    std::vector<std::pair<std::string, uint16_t>> glyphs;
    // The position in the list gives the value, so the order of the names matters: the last, at,
    // has index 32 and gets 0x20 + 32 = 0x40, just before A.
    for (size_t i = 0; i < std::size(names); ++i)
        glyphs.emplace_back(names[i], uint16_t(0x20 + i));
    for (char c = 'A'; c <= 'Z'; ++c)
        glyphs.emplace_back(std::string(1, c), uint16_t(c));
    const char* more[] = {"bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave"};
    for (size_t i = 0; i < std::size(more); ++i)
        glyphs.emplace_back(more[i], uint16_t(0x5B + i));
    for (char c = 'a'; c <= 'z'; ++c)
        glyphs.emplace_back(std::string(1, c), uint16_t(c));
    const char* last[] = {"braceleft", "bar",         "braceright", "asciitilde", "Agrave",
                          "Aacute",    "Acircumflex", "Atilde",     "Adieresis"};
    // The first four go on from 0x7B to 0x7E. The rest jump to the accented capitals: index 4
    // gives 0xC0 and index 8 gives 0xC4.
    for (size_t i = 0; i < std::size(last); ++i)
        glyphs.emplace_back(last[i], uint16_t(i < 4 ? 0x7B + i : 0xC0 + i - 4));
    // 33 + 26 + 6 + 26 + 9 = 100. The loops below index the list by code up to 99, so a name lost
    // or added must stop the test here.
    ASSERT_EQ(glyphs.size(), 100u);
    for (int c = 0; c < 100; ++c)
        s.e->SetDifference(uint8_t(c), GBuffer(glyphs[size_t(c)].first.c_str()));
    // The 101st code, which forces a second block. It lies apart from the others, leaving 100 to
    // 170 unnamed, and its hex form AB has letters to check for upper case.
    s.e->SetDifference(171, GBuffer("guillemotleft"));
    ASSERT_TRUE(GFBuildToUnicodeCMap(*s.e));
    GFCMapUnicode map;
    ASSERT_TRUE(s.e->GetUnicodeCMap(map));
    GBuffer u;
    for (int c = 0; c < 100; ++c) {
        ASSERT_TRUE(map.CodeToUnicodeText(GSmallByteString::FromUInt8(c), u)) << c;
        ASSERT_EQ(u.GetUnitCount(), 1);
        EXPECT_EQ(u.GetUnit(0), glyphs[size_t(c)].second) << c;
    }
    ASSERT_TRUE(map.CodeToUnicodeText(GSmallByteString::FromUInt8(171), u));
    EXPECT_EQ(u.GetUnit(0), 0xAB);
    // The first code after the run of names has no glyph name, so it must have no mapping.
    EXPECT_FALSE(map.CodeToUnicodeText(GSmallByteString::FromUInt8(100), u));
    GBuffer text;
    ASSERT_TRUE(GFToUnicodeCMapTextOf(*s.e, text));
    const std::string t = Str(text);
    EXPECT_NE(t.find("1 begincodespacerange\n<00> <FF>\nendcodespacerange\n100 beginbfchar\n<00> <0020>\n"),
              std::string::npos);
    // Code 99 is 63 in hex and maps to Adieresis, U+00C4. It closes the full block, and AB follows
    // in a block of one.
    EXPECT_NE(t.find("<63> <00C4>\nendbfchar\n1 beginbfchar\n<AB> <00AB>\nendbfchar\nendcmap"), std::string::npos);
    // The search begins at the code space because the dictionary before it uses angle brackets
    // that hold no hex. From there each opening bracket starts a hex string that runs to the next
    // closing one.
    for (size_t at = t.find("<00>"); at != std::string::npos; at = t.find('<', at + 1)) {
        const std::string hex = t.substr(at + 1, t.find('>', at) - at - 1);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    }
}

// The builder on a composite encoding: its two-byte codes reach Unicode through
// the CID-to-Unicode CMap; the CMap's own code space is written; a CMap without
// code space, or codes that do not convert, install nothing.
TEST(GFToUnicodeCMap, BuildComposite)
{
    // The same ownership as in Simple, but with nothing set up, so each block below chooses its
    // own CMaps.
    struct Comp {
        GFEncodingComposite* e = new GFEncodingComposite;
        Comp() { e->AddRef(); }
        ~Comp() { GRefCount::Release(e); }
    };
    const std::string ranges = "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    {
        Comp c;
        c.e->SetCMap(CIDCMapOf(ranges + "1 begincidrange\n<0100> <0102> 1\nendcidrange\n"));
        EXPECT_FALSE(GFBuildToUnicodeCMap(*c.e));  // no font, no CID-to-Unicode CMap: nothing converts
        EXPECT_FALSE(c.e->HasToUnicodeCMap());
        // Supplies the missing step from CID to Unicode. The failed build installed nothing, so
        // the same encoding can be built again.
        c.e->SetCIDSystemCMaps(CIDToUnicode(), GFCMapCID(), "Adobe", "Japan1", 0);
        ASSERT_TRUE(GFBuildToUnicodeCMap(*c.e));
        GFCMapUnicode map;
        ASSERT_TRUE(c.e->GetUnicodeCMap(map));
        GBuffer u;
        // Code 0102 is the third of the range and gives CID 3, which maps to 0x4E00 + 3 = 0x4E03.
        ASSERT_TRUE(map.CodeToUnicodeText(Code({0x01, 0x02}), u));
        ASSERT_EQ(u.GetUnitCount(), 1);
        EXPECT_EQ(u.GetUnit(0), 0x4E03);
        // This code is inside the code space but past the end of the CID range, so it has no text.
        EXPECT_FALSE(map.CodeToUnicodeText(Code({0x01, 0x03}), u));
        GBuffer text;
        ASSERT_TRUE(GFToUnicodeCMapTextOf(*c.e, text));
        EXPECT_NE(Str(text).find("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                                 "3 beginbfchar\n<0100> <4E01>\n<0101> <4E02>\n<0102> <4E03>\nendbfchar\n"),
                  std::string::npos)
            << Str(text);
    }
    {
        Comp c;
        // The same CID range as before, but without a code space.
        GFCMapCID bare = CIDCMapOf("1 begincidrange\n<0100> <0102> 1\nendcidrange\n");
        c.e->SetCMap(bare);
        c.e->SetCIDSystemCMaps(CIDToUnicode(), GFCMapCID(), "Adobe", "Japan1", 0);
        // The CID-to-Unicode CMap is in place this time, so the missing code space alone makes the
        // build fail.
        EXPECT_FALSE(GFBuildToUnicodeCMap(*c.e));
        EXPECT_FALSE(c.e->HasToUnicodeCMap());
    }
}
