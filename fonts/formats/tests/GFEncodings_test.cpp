// Built-in simple encodings, embedding rights and start-up.
#include "fontformats/GFBuiltinEncodings.h"
#include "fontformats/GFEmbedding.h"
#include "fontformats/GFLibrary.h"

#include "GFTestFonts.h"

namespace {
// Copies the name by pointer and length, so no terminating zero is needed. The string is built
// while the local buffer is still alive.
std::string Name(GSimpleEncoding* e, int code)
{
    GBuffer n;
    e->CodeToGlyphName(GSmallByteString::FromUInt8(code), n);
    return std::string(reinterpret_cast<const char*>(n.GetData()), size_t(n.GetLength()));
}
}  // namespace

TEST(GFBuiltinEncodings, SymbolZapfAndMacRomanTT)
{
    GFEncodingBaseSymbol* sym = GFGetSymbolEncoding();
    ASSERT_TRUE(sym);
    EXPECT_EQ(Name(sym, 160), "Euro");
    EXPECT_EQ(Name(sym, 74), "theta1");
    EXPECT_EQ(Name(sym, 113), "theta");
    EXPECT_FALSE(sym->IsDefined(240));
    EXPECT_EQ(sym->GetUnicodeValue(97), 0x03B1);

    GFEncodingBaseZapfDingbats* z = GFGetZapfDingbatsEncoding();
    ASSERT_TRUE(z);
    EXPECT_EQ(Name(z, 72), "a35");
    EXPECT_EQ(z->GetUnicodeValue(72), 0x2605);
    EXPECT_EQ(z->GetUnicodeValue(108), 0x25CF);
    EXPECT_FALSE(z->IsDefined(128));

    GSimpleEncoding* m = GFGetMacRomanTTEncoding();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetName(), GBuffer("MacRomanEncodingTT"));
    EXPECT_EQ(Name(m, 219), "Euro");
    EXPECT_EQ(m->GetUnicodeValue(219), 0x20AC);
    // Codes 32 and 202 both carry the name "space", and the look-up by name further down must
    // answer with 32.
    EXPECT_EQ(Name(m, 202), "space");
    EXPECT_EQ(m->GetUnicodeValue(202), 0x0020);
    EXPECT_EQ(m->GetUnicodeValue(128), 0x00C4);
    EXPECT_EQ(Name(m, 128), "Adieresis");
    // A code without a character reports the Unicode value 0.
    EXPECT_EQ(m->GetUnicodeValue(240), 0);
    GSmallByteString code;
    m->GlyphNameToCode(GBuffer("space"), code);
    EXPECT_EQ(code.ToUInt(), 32u);
    m->GlyphNameToCode(GBuffer("Euro"), code);
    EXPECT_EQ(code.ToUInt(), 219u);
}

TEST(GFEmbedding, PermissionRule)
{
    // One row gives the expected answers for one flags value. Use numbers start at 1, so the
    // answer for a use stands at index use - 1: flags 0x0004 with use 3 reads uses[2], which is
    // true.
    struct Row {
        int32_t flags;
        bool uses[5];  // uses 1 to 5
    } rows[] = {
        {0x0000, {true, true, true, true, true}},   {0x0002, {false, false, false, false, true}},
        {0x0004, {true, false, true, false, true}}, {0x0008, {true, true, true, true, true}},
        {0x000C, {true, true, true, true, true}},   {0x000E, {true, true, true, true, true}},
        {0x0100, {true, true, false, false, true}}, {0x0200, {false, false, false, false, true}},
        {0x0102, {true, true, false, false, true}},
    };
    // The rows with several bits fix which bit wins: 0x000C and 0x000E answer as 0x0008 does
    // alone, and 0x0102 answers as 0x0100 does, not as 0x0002.
    for (const Row& r : rows)
        for (int use = 1; use <= 5; ++use)
            EXPECT_EQ(GFIsEmbeddingAllowed(r.flags, use), r.uses[use - 1]) << r.flags << " use " << use;
}

TEST(GFEmbedding, RestrictedFamilies)
{
    GFRestrictedFamilies* f = GFGetRestrictedFamilies();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetCount(), 338);
    EXPECT_TRUE(f->Contains("Helvetica"));
    EXPECT_TRUE(f->Contains("Times"));
    // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
    // the E would become part of the escape after \x81.
    EXPECT_TRUE(f->Contains("K\x81"
                            "EstlerScript"));
    // Names match by exact case and as a whole: neither a lower-case spelling nor a longer name
    // that begins with a listed family is found.
    EXPECT_FALSE(f->Contains("helvetica"));
    EXPECT_FALSE(f->Contains("Times-Roman"));
}

TEST(GFLibrary, CountedStartAndStop)
{
    // The test environment holds one start.
    ASSERT_EQ(GFGetUseCount(), 1);
    // The count goes from 1 to 2 and back to 1, so the tables must survive this pair. The next
    // stop brings it to 0 and drops them.
    GFInitialize();
    GFTerminate();
    EXPECT_TRUE(GFGetSymbolEncoding());
    GFTerminate();
    EXPECT_FALSE(GFGetSymbolEncoding());
    EXPECT_FALSE(GFGetMacRomanTTEncoding());
    EXPECT_FALSE(GFGetRestrictedFamilies());
    GFTerminate();  // no effect at 0
    EXPECT_EQ(GFGetUseCount(), 0);
    // Two full cycles, each opening a font.
    for (int cycle = 0; cycle < 2; ++cycle) {
        GFInitialize();
        {
            // The inner block destroys the font before the library is stopped.
            GFFont f(GFTestPath(kDejaVu + "/DejaVuSans.ttf"));
            EXPECT_TRUE(f.GetGlyph(36).IsValid());
            EXPECT_EQ(GFException(700022).GetMessageText().ToUTF8(), "font format not supported");
        }
        GFTerminate();
        EXPECT_FALSE(GFParsedStreamFactory::HasInstance());
    }
    // Restores the count of 1 that the test found at its start, so code running afterwards still
    // has a started library.
    GFInitialize();
    EXPECT_TRUE(GFGetZapfDingbatsEncoding());
}
