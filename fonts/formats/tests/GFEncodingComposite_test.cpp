// The composite font encoding: a Unicode-coded CMap over a TrueType font gives
// FreeType's glyphs; Identity-H over Noto Sans CJK gives CIDs as FreeType maps
// them to glyphs; the fallback state, reset and CID-to-glyph maps.
#include "fontformats/GFEncoding.h"

#include "GFTestFonts.h"

#include FT_CID_H

namespace {
struct CEnc {
    GFEncodingComposite* e;
    CEnc() : e(new GFEncodingComposite) { e->AddRef(); }
    ~CEnc() { GRefCount::Release(e); }
    GFEncodingComposite* operator->() const { return e; }
};
GSmallByteString U16(unsigned v) { return GSmallByteString::FromUInt16(int(v)); }
}  // namespace

TEST(GFEncodingComposite, FallbackResetAndMaps)
{
    CEnc e;
    EXPECT_TRUE(e->HasFallbackCMap());
    EXPECT_TRUE(e->IsEmptyFallback());
    GFCodeArray codes;
    EXPECT_FALSE(e->Decode(GBuffer("ab"), codes));
    EXPECT_EQ(e->GetGlyphStatus(U16(1)), 1);
    EXPECT_TRUE(e->HasName(GBuffer("GFEncoding")));
    e->Reset();
    EXPECT_FALSE(e->IsEmptyFallback());
    EXPECT_EQ(e->GetSupplement(), -1);
    EXPECT_TRUE(e->GetCMap().IsEmpty());

    const unsigned char ten[] = {0, 1, 0, 2, 0, 3, 0, 4, 0x01, 0x02};
    GFCIDToGIDMap bytes(GBuffer(ten, 10));
    int32_t gid = -1, cid = -1;
    ASSERT_TRUE(bytes.Lookup(4, gid));
    EXPECT_EQ(gid, 0x0102);
    EXPECT_FALSE(bytes.Lookup(5, gid));
    EXPECT_FALSE(bytes.Lookup(-1, gid));
    ASSERT_TRUE(bytes.Reverse(3, cid));
    EXPECT_EQ(cid, 2);
    EXPECT_FALSE(bytes.Reverse(99, cid));
}

TEST(GFEncodingComposite, UnicodeCMapOverTrueTypeEqualsFreeType)
{
    const std::string cmapPath = kPopplerCMaps + "/Adobe-Japan1/UniJIS-UTF16-H";
    if (!GFTestExists(cmapPath) || !GFTestExists(kIpaGothic))
        GTEST_SKIP();
    GFFont font(GFTestPath(kIpaGothic));
    CEnc e;
    e->SetCMap(GFCMapCID(GFTestPath(cmapPath)));
    e->SetCollection("Adobe", "Japan1", 6);
    e->SetFont(font);
    GFPeerLibrary peer;
    FT_Face face = peer.Open(kIpaGothic);
    ASSERT_NE(face, nullptr);
    int compared = 0;
    for (unsigned u : {0x41u, 0x61u, 0x3042u, 0x30A2u, 0x4E00u, 0x65E5u, 0x672Cu, 0xFF21u}) {
        FT_UInt ft = FT_Get_Char_Index(face, u);
        int32_t gid = -1;
        ASSERT_TRUE(e->CodeToGlyphIndex(U16(u), gid)) << std::hex << u;
        EXPECT_EQ(gid, int32_t(ft)) << std::hex << u;
        GBuffer text;
        EXPECT_TRUE(e->CodeToUnicodeText(U16(u), text));
        ASSERT_EQ(text.GetUnitCount(), 1);
        EXPECT_EQ(text.GetUnit(0), u);
        GBuffer bytes;
        EXPECT_TRUE(e->UnicodeToBytes(uint16_t(u), bytes));
        EXPECT_EQ(bytes.GetLength(), 2);
        ++compared;
    }
    EXPECT_EQ(compared, 8);
    GFCodeRanges r;
    e->GetCodeRanges(r);
    EXPECT_FALSE(r.empty());
    EXPECT_EQ(e->GetWritingMode(), 0);
    GSmallByteString rep;
    ASSERT_TRUE(e->GetReplacementCode(rep));
    EXPECT_EQ(rep, U16('?'));
    FT_Done_Face(face);
}

TEST(GFEncodingComposite, IdentityOverCIDKeyedCFF)
{
    const std::string cmapPath = kPopplerCMaps + "/Identity-H";
    if (!GFTestExists(cmapPath) || !GFTestExists(kNotoSans))
        GTEST_SKIP();
    GFFont font(GFFontCollection(GFParsedStream(GFTestPath(kNotoSans))).GetFont(0));
    CEnc e;
    e->SetCMap(GFCMapCID(GFTestPath(cmapPath)));
    e->SetCollection("Adobe", "Identity", 0);
    e->SetFont(font);
    GFPeerLibrary peer;
    FT_Face face = peer.Open(kNotoSans);
    ASSERT_NE(face, nullptr);
    for (FT_UInt g : {1u, 34u, 1000u, 20000u}) {
        FT_UInt cid = 0;
        ASSERT_EQ(FT_Get_CID_From_Glyph_Index(face, g, &cid), 0);
        int32_t ours = -1;
        EXPECT_TRUE(e->CodeToGlyphIndex(U16(cid), ours));
        EXPECT_EQ(ours, int32_t(cid)) << g;
    }
    int32_t gid = -1;
    EXPECT_FALSE(e->CIDToGlyphIndex(font.GetGlyphCount(), gid));
    EXPECT_TRUE(e->CIDToGlyphIndex(font.GetGlyphCount() - 1, gid));
    e->BuildCIDToGIDMap();
    ASSERT_NE(e->GetCIDToGIDMap(), nullptr);
    EXPECT_TRUE(e->GetCIDToGIDMap()->IsIdentity());
    GFGlyph g;
    EXPECT_TRUE(e->FindGlyphByCID(34, g));
    EXPECT_EQ(g, font.GetGlyph(34));
    GFEncoding* c = e->Clone();
    EXPECT_NE(static_cast<GFEncodingComposite*>(c)->GetCIDToGIDMap(), e->GetCIDToGIDMap());  // copied, not shared
    GRefCount::Release(c);
    FT_Done_Face(face);
}
