// The code iterator: a text cut into codes by a simple and a composite
// encoding, the walk and its bounds, copies, glyph answers against FreeType's
// glyph numbers on a URW font, and a failed decoding.
#include "fontformats/GFCodeIterator.h"

#include "GFTestFonts.h"

namespace {
const std::string kNimbus = kUrwType1 + "/NimbusSans-Regular.t1";

template <class E>
struct Held {
    E* e;
    Held() : e(new E) { e->AddRef(); }
    ~Held() { GRefCount::Release(e); }
    E* operator->() const { return e; }
};
}  // namespace

TEST(GFCodeIterator, WalksTheCodesOfASimpleEncoding)
{
    Held<GFEncodingSimple> e;
    GFCodeIterator it(GBuffer("AbC"), e.e);
    EXPECT_FALSE(it.DecodeFailed());
    EXPECT_EQ(it.GetCount(), 3);
    EXPECT_EQ(it.Index(), -1);
    EXPECT_EQ(it.Current().GetLength(), 0);  // before the first code
    EXPECT_TRUE(it.HasNext());
    std::string seen;
    while (it.Next()) {
        ASSERT_EQ(it.Current().GetLength(), 1);
        seen += char(it.Current().GetData()[0]);
    }
    EXPECT_EQ(seen, "AbC");
    EXPECT_EQ(it.Index(), 3);
    EXPECT_FALSE(it.Next());  // stays past the end
    EXPECT_EQ(it.Index(), 3);
    EXPECT_FALSE(it.HasNext());
    EXPECT_EQ(it.Current().GetLength(), 0);
    GFGlyph g;
    EXPECT_FALSE(it.CurrentGlyph(g));
    EXPECT_EQ(it.CurrentGlyphID(0), 0);
    double adv[2] = {7, 7};
    it.CurrentAdvance(adv);
    EXPECT_EQ(adv[0], 0.0);
    EXPECT_EQ(adv[1], 0.0);

    it.Reset();
    ASSERT_TRUE(it.Next());
    ASSERT_TRUE(it.Next());
    GFCodeIterator copy(it);
    EXPECT_EQ(copy.Index(), 1);
    EXPECT_EQ(copy.Current().GetData()[0], 'b');
    GFCodeIterator other(GBuffer(""), e.e);
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_FALSE(other.Next());
    other = it;
    EXPECT_EQ(other.GetCount(), 3);
    EXPECT_EQ(other.Current().GetData()[0], 'b');
    EXPECT_EQ(other.Encoding(), e.e);
}

TEST(GFCodeIterator, FailedDecodingAndNoEncoding)
{
    Held<GFEncodingComposite> e;  // an empty fallback map decodes nothing
    GFCodeIterator it(GBuffer("ab"), e.e);
    EXPECT_TRUE(it.DecodeFailed());
    GFCodeIterator none(GBuffer("ab"), nullptr);
    EXPECT_TRUE(none.DecodeFailed());
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_FALSE(none.Next());
    GFGlyph g;
    EXPECT_FALSE(none.CurrentGlyph(g));
    // A fresh iterator over an empty text: Next answers false and leaves the position at 0.
    Held<GFEncodingSimple> simple;
    GFCodeIterator empty(GBuffer(""), simple.e);
    EXPECT_FALSE(empty.DecodeFailed());
    EXPECT_FALSE(empty.Next());
    EXPECT_EQ(empty.Index(), 0);
}

TEST(GFCodeIterator, GlyphAnswersMatchTheEncodingAndFreeType)
{
    if (!GFTestExists(kNimbus))
        GTEST_SKIP() << "URW fonts missing";
    GFFont font(GFTestPath(kNimbus));
    Held<GFEncodingSimple> e;
    e->SetFont(font);
    e->SetBaseEncodingName(GBuffer("StandardEncoding"));
    GFPeerLibrary lib;
    FT_Face face = lib.Open(kNimbus);
    ASSERT_NE(face, nullptr);
    // Each character with its glyph name in the standard encoding.
    const std::vector<std::pair<char, const char*>> text = {{'H', "H"},     {'e', "e"}, {',', "comma"},
                                                            {' ', "space"}, {'W', "W"}, {'0', "zero"}};
    std::string bytes;
    for (const auto& c : text)
        bytes += c.first;
    GFCodeIterator it(GBuffer(bytes.c_str()), e.e);
    int n = 0;
    while (it.Next()) {
        const auto& c = text[size_t(it.Index())];
        int32_t gid = -1;
        ASSERT_TRUE(e->CodeToGlyph(GFByteCode(uint8_t(c.first)), gid));
        EXPECT_EQ(it.CurrentGlyphID(0), gid) << c.second;
        EXPECT_EQ(FT_Get_Name_Index(face, c.second), FT_UInt(gid)) << c.second;
        GFGlyph g;
        EXPECT_TRUE(it.CurrentGlyph(g)) << c.second;
        double adv[2], want[2];
        it.CurrentAdvance(adv);
        e->GetAdvance(GFByteCode(uint8_t(c.first)), want);
        EXPECT_EQ(adv[0], want[0]) << c.second;
        EXPECT_GT(adv[0], 0.0) << c.second;
        EXPECT_EQ(adv[1], 0.0);
        ++n;
    }
    EXPECT_EQ(n, int(text.size()));
    FT_Done_Face(face);
}
