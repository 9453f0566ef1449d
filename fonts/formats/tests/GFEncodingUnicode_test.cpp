// The Unicode font encoding: glyphs of every BMP character of a TrueType font
// compared with fontTools's cmap, codes, text lengths and conversions.
#include "fontformats/GFEncoding.h"

#include "GFTestFonts.h"

#include <sstream>

namespace {
// Holds one counted reference for the length of a test. A failed ASSERT returns from the test at
// once, and the destructor still gives the reference back.
struct UEnc {
    GFEncodingUnicode* e;
    explicit UEnc(int mode = 0) : e(new GFEncodingUnicode(mode)) { e->AddRef(); }
    ~UEnc() { GRefCount::Release(e); }
    GFEncodingUnicode* operator->() const { return e; }
};
}  // namespace

TEST(GFEncodingUnicode, GlyphsEqualFontToolsCmap)
{
    const std::string sans = kDejaVu + "/DejaVuSans.ttf";
    if (!GFTestExists(sans))
        GTEST_SKIP();
    // The script prints one decimal code and glyph index per line. It stops below 0x10000 because
    // the codes under test are two bytes wide.
    std::string out = GFTestRunPython("from fontTools.ttLib import TTFont\n"
                                      "f = TTFont('" +
                                      sans +
                                      "')\n"
                                      "for u, n in sorted(f.getBestCmap().items()):\n"
                                      "    if u < 0x10000: print(u, f.getGlyphID(n))\n");
    ASSERT_FALSE(out.empty());
    GFFont font(GFTestPath(sans));
    UEnc e;
    e->SetFont(font);
    std::istringstream in(out);
    int u = 0, gid = 0, n = 0;
    // Reading ends at the end of the output or at the first text that is not a number, so n counts
    // the pairs really compared.
    while (in >> u >> gid) {
        int32_t ours = -1;
        ASSERT_TRUE(e->CodeToGlyphIndex(GSmallByteString::FromUInt16(u), ours)) << u;
        EXPECT_EQ(ours, gid) << u;
        ++n;
    }
    // Without this floor, output that holds no readable pair would leave the loop unrun and the
    // test would pass.
    EXPECT_GT(n, 3000);
    int32_t g = -1;
    EXPECT_FALSE(e->CodeToGlyphIndex(GSmallByteString::FromUInt16(0xE000), g));  // no glyph in the private area
    EXPECT_EQ(e->GetGlyphStatus(GSmallByteString::FromUInt16(0xE000)), 2);
    EXPECT_EQ(e->GetGlyphStatus(GSmallByteString::FromUInt16('A')), 0);
    GSmallByteString code;
    ASSERT_TRUE(e->CodeToGlyphIndex(GSmallByteString::FromUInt16('A'), g));
    ASSERT_TRUE(e->GlyphIndexToCode(g, code));
    EXPECT_EQ(code.ToUInt(), unsigned('A'));
    GBuffer name;
    EXPECT_EQ(e->CodeToGlyphName(GSmallByteString::FromUInt16(0xE9), name), 1);
    EXPECT_EQ(name, GBuffer("eacute"));
}

TEST(GFEncodingUnicode, CodesTextAndConversions)
{
    UEnc e(1);
    EXPECT_EQ(e->GetWritingMode(), 1);
    EXPECT_TRUE(e->HasName(GBuffer("GFEncodingUnicode")));
    EXPECT_TRUE(e->HasName(GBuffer("GFEncoding")));
    // The text ends at the zero unit, and the length is in bytes: one unit before the zero gives
    // 2.
    const uint16_t a[] = {'A', 0};
    EXPECT_EQ(e->TextLength(a), 2);
    GBuffer bytes;
    e->AppendCodeBytes(GSmallByteString::FromUInt16(0x41), bytes);
    ASSERT_EQ(bytes.GetLength(), 2);
    // Codes are written low byte first, so 0x0041 becomes 41 00.
    EXPECT_EQ(bytes.GetData()[0], 0x41);
    EXPECT_EQ(bytes.GetData()[1], 0x00);
    GBuffer text;
    text.AppendUnit('h');
    text.AppendUnit(0x20AC);
    GFCodeArray codes;
    ASSERT_TRUE(e->Decode(text, codes));
    ASSERT_EQ(codes.GetCount(), 2);
    EXPECT_EQ(codes[1].ToUInt(), 0x20ACu);
    GBuffer u;
    EXPECT_EQ(e->ConvertToUnicode(text, GUnicodeEncoding::GetInstance(), u), kGConvertOK);
    EXPECT_EQ(u, text);
    GBuffer out;
    // The bytes E2 82 AC decode to 0x2000 + 0x80 + 0x2C = 0x20AC, so the result is the same two
    // units as in text.
    EXPECT_EQ(e->ConvertFrom(GBuffer("h\xE2\x82\xAC"), GUTF8Encoding::GetInstance(), out), kGConvertOK);
    EXPECT_EQ(out, text);
    GFCodeRanges r;
    e->GetCodeRanges(r);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second.ToUInt(), 0xFFFFu);
    GSmallByteString rep;
    ASSERT_TRUE(e->GetReplacementCode(rep));
    EXPECT_EQ(rep.ToUInt(), unsigned('?'));
    EXPECT_EQ(e->GetSpaceStatus(GSmallByteString::FromUInt16(0x3000)), 2);
    GFGlyph g;
    EXPECT_FALSE(e->FindGlyph(GSmallByteString::FromUInt16('A'), g));  // no font
    // Mode 1 differs from the helper's default of 0, so finding it in the clone shows that the
    // mode was copied. The clone arrives with a reference that the test must release.
    GFEncoding* c = e->Clone();
    EXPECT_EQ(c->GetWritingMode(), 1);
    GRefCount::Release(c);
}
