// The composite font encoding: a Unicode-coded CMap over a TrueType font gives
// FreeType's glyphs; Identity-H over Noto Sans CJK gives CIDs as FreeType maps
// them to glyphs; the fallback state, reset and CID-to-glyph maps.
#include "fontformats/GFEncoding.h"

#include "GFTestFonts.h"

#include FT_CID_H

#include <map>

namespace {
// Holds one reference to a new encoding and releases it when the scope ends, also when a failed
// ASSERT leaves the test early. It must not be copied, since the copy would release a reference it
// never took.
struct CEnc {
    GFEncodingComposite* e;
    CEnc() : e(new GFEncodingComposite) { e->AddRef(); }
    ~CEnc() { GRefCount::Release(e); }
    GFEncodingComposite* operator->() const { return e; }
};
// Makes a two-byte code even for small values, so U16(1) is 00 01 and not 01.
GSmallByteString U16(unsigned v) { return GSmallByteString::FromUInt16(int(v)); }

// Adds endcmap itself, so the body holds only sections, or a usecmap line, and has to end with a
// line break.
GFCMapCID CIDMap(const std::string& name, const std::string& body)
{
    const std::string text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "/CIDSystemInfo 3 dict dup begin\n/Registry (Adobe) def /Ordering (Japan1) def "
                             "/Supplement 6 def end def\n/CMapName /" +
                             name + " def /CMapType 1 def\n" + body + "endcmap\n";
    GBuffer b(text.data(), int32_t(text.size()));
    GMemoryInStream s(b);
    return GFCMapCID(s);
}
}  // namespace

// The code ranges of an encoding are those its CMap reports: the ranges of the
// last CMap of the usecmap chain, also when the CMap names ranges of its own.
TEST(GFEncodingComposite, CodeRangesComeFromTheLastCMapOfTheChain)
{
    // The two CMaps have disjoint code spaces, two-byte here and one-byte in the child, so the
    // range reported shows which CMap it came from.
    GFCMapCID parent = CIDMap("P-H", "1 begincodespacerange <8140> <9FFC> endcodespacerange\n"
                                     "1 begincidchar <8140> 633 endcidchar\n");
    GFCMapCID child = CIDMap("C-H", "/P-H usecmap\n1 begincodespacerange <00> <7F> endcodespacerange\n"
                                    "1 begincidchar <41> 34 endcidchar\n");
    // The usecmap line in the text only names the parent; this call makes the link.
    child.SetUseCMap(parent);
    GFCodeRangeArray fromCMap;
    child.GetCodeRanges(fromCMap);
    CEnc e;
    e->SetCMap(child);
    GFCodeRanges r;
    e->GetCodeRanges(r);
    ASSERT_EQ(r.size(), size_t(fromCMap.GetCount()));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, GSmallByteString::FromUInt16(0x8140));
    EXPECT_EQ(r[0].second, GSmallByteString::FromUInt16(0x9FFC));
    // Decoding still takes the ranges of the whole chain.
    GFCodeArray codes;
    // The letter A fits only the child's range and 81 40 only the parent's, so getting two codes
    // takes both CMaps.
    ASSERT_TRUE(e->Decode(GBuffer("A\x81\x40", 3), codes));
    EXPECT_EQ(codes.GetCount(), 2);
}

TEST(GFEncodingComposite, FallbackResetAndMaps)
{
    CEnc e;
    // A new encoding starts with a fallback CMap that holds nothing, so decoding fails until a
    // CMap is set.
    EXPECT_TRUE(e->HasFallbackCMap());
    EXPECT_TRUE(e->IsEmptyFallback());
    GFCodeArray codes;
    EXPECT_FALSE(e->Decode(GBuffer("ab"), codes));
    EXPECT_EQ(e->GetGlyphStatus(U16(1)), 1);
    EXPECT_TRUE(e->HasName(GBuffer("GFEncoding")));
    EXPECT_TRUE(e->IsA(GBuffer("GFEncodingComposite")));
    EXPECT_FALSE(e->IsA(GBuffer("GFEncodingSimple")));
    // Reset removes even the fallback: the CMap handle is empty and the supplement is -1, so a
    // CMap has to be set again before codes can be looked up.
    e->Reset();
    EXPECT_FALSE(e->IsEmptyFallback());
    EXPECT_EQ(e->GetSupplement(), -1);
    EXPECT_TRUE(e->GetCMap().IsEmpty());

    // Five big-endian entries of two bytes, with the CID as the index: CIDs 0 to 3 give glyphs 1
    // to 4, and CID 4 gives 0102.
    const unsigned char ten[] = {0, 1, 0, 2, 0, 3, 0, 4, 0x01, 0x02};
    GFCIDToGIDMap bytes(GBuffer(ten, 10));
    int32_t gid = -1, cid = -1;
    ASSERT_TRUE(bytes.Lookup(4, gid));
    EXPECT_EQ(gid, 0x0102);
    // The bytes end with CID 4, so 5 and any negative CID have no entry and are refused, not
    // answered with glyph 0.
    EXPECT_FALSE(bytes.Lookup(5, gid));
    EXPECT_FALSE(bytes.Lookup(-1, gid));
    // The reverse lookup searches the entries for the glyph: 3 stands in the third entry, which is
    // CID 2.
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
    // A lookup takes two steps, from the code to a CID of Adobe-Japan1 by this CMap and from that
    // CID to a glyph of the font. The second step needs the collection, as the TrueType font is
    // not keyed by these CIDs.
    e->SetCMap(GFCMapCID(GFTestPath(cmapPath)));
    e->SetCollection("Adobe", "Japan1", 6);
    e->SetFont(font);
    GFPeerLibrary peer;
    FT_Face face = peer.Open(kIpaGothic);
    ASSERT_NE(face, nullptr);
    int compared = 0;
    // These characters all fit one UTF-16 unit, so the character's number is also its two-byte
    // code in this CMap.
    for (unsigned u : {0x41u, 0x61u, 0x3042u, 0x30A2u, 0x4E00u, 0x65E5u, 0x672Cu, 0xFF21u}) {
        FT_UInt ft = FT_Get_Char_Index(face, u);
        int32_t gid = -1;
        ASSERT_TRUE(e->CodeToGlyphIndex(U16(u), gid)) << std::hex << u;
        EXPECT_EQ(gid, int32_t(ft)) << std::hex << u;
        GBuffer text;
        // The way back from code to text must return the character it started from, in a single
        // unit.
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
    // The replacement is a question mark in the code length of this CMap, the two bytes 00 3F.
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
        // FreeType answers this only for CID-keyed fonts, so the assertion also confirms that the
        // font is of the kind the test is about.
        ASSERT_EQ(FT_Get_CID_From_Glyph_Index(face, g, &cid), 0);
        int32_t ours = -1;
        EXPECT_TRUE(e->CodeToGlyphIndex(U16(cid), ours));
        // Identity-H makes the code the CID, and the encoding hands that number on as the glyph
        // index; hence the comparison with cid, while g only labels a failure.
        EXPECT_EQ(ours, int32_t(cid)) << g;
    }
    int32_t gid = -1;
    // CIDs are glyph indices here and count from 0, so the glyph count is the first one refused
    // and the count less one is the last accepted.
    EXPECT_FALSE(e->CIDToGlyphIndex(font.GetGlyphCount(), gid));
    EXPECT_TRUE(e->CIDToGlyphIndex(font.GetGlyphCount() - 1, gid));
    e->BuildCIDToGIDMap();
    ASSERT_NE(e->GetCIDToGIDMap(), nullptr);
    // With code, CID and glyph all equal, the map that is built is the identity form and not a
    // table of bytes.
    EXPECT_TRUE(e->GetCIDToGIDMap()->IsIdentity());
    GFGlyph g;
    EXPECT_TRUE(e->FindGlyphByCID(34, g));
    EXPECT_EQ(g, font.GetGlyph(34));
    GFEncoding* c = e->Clone();
    EXPECT_NE(static_cast<GFEncodingComposite*>(c)->GetCIDToGIDMap(), e->GetCIDToGIDMap());  // copied, not shared
    // Clone returns a reference that belongs to the caller.
    GRefCount::Release(c);
    FT_Done_Face(face);
}

namespace {
// Collects the enumerated pairs, sorted by CID, so that two enumerations can be compared as
// wholes. A CID reported twice would keep its last glyph.
struct Pairs : GFEncodingComposite::CIDGIDProcessor {
    std::map<int32_t, int32_t> got;
    void Process(int32_t cid, int32_t gid) override { got[cid] = gid; }
};
// Writes each unit high byte first, as two-byte codes and CID-to-glyph maps store them: 1000
// becomes 03 E8.
GBuffer BigEndian(std::initializer_list<unsigned> units)
{
    GBuffer b;
    for (unsigned u : units) {
        b.AppendByte(uint8_t(u >> 8));
        b.AppendByte(uint8_t(u));
    }
    return b;
}
}  // namespace

TEST(GFEncodingComposite, EnumerateCIDToGIDGivesFreeTypesGlyphs)
{
    const std::string cmapPath = kPopplerCMaps + "/Adobe-Japan1/UniJIS-UTF16-H";
    if (!GFTestExists(cmapPath) || !GFTestExists(kIpaGothic) || !GFTestExists(kNotoSans))
        GTEST_SKIP();
    CEnc none;
    Pairs p0;
    // Enumerating needs a font to find glyphs in; without one it fails with an error and does not
    // report an empty set.
    EXPECT_EQ(GFTestCode([&] { none->EnumerateCIDToGID(p0); }), kGFErrFontNotFound);

    GFFont font(GFTestPath(kIpaGothic));
    GFCMapCID cmap(GFTestPath(cmapPath));
    CEnc e;
    e->SetCMap(cmap);
    e->SetCollection("Adobe", "Japan1", 6);
    e->SetFont(font);
    Pairs pairs;
    e->EnumerateCIDToGID(pairs);
    GFPeerLibrary peer;
    FT_Face face = peer.Open(kIpaGothic);
    ASSERT_NE(face, nullptr);
    for (unsigned u : {0x41u, 0x3042u, 0x30A2u, 0x4E00u, 0x65E5u, 0x672Cu, 0xFF21u, 0x2190u}) {
        int32_t cid = -1;
        // The pairs are keyed by CID, so each character is first taken through the CMap to find
        // the entry to compare with FreeType's glyph.
        ASSERT_TRUE(cmap.CodeToCID(U16(u), cid)) << std::hex << u;
        ASSERT_EQ(pairs.got.count(cid), 1u) << std::hex << u;
        EXPECT_EQ(pairs.got[cid], int32_t(FT_Get_Char_Index(face, u))) << std::hex << u;
    }
    for (const auto& [cid, gid] : pairs.got) {
        // CIDs for which the font has no glyph are left out of the enumeration, so glyph 0 must
        // not appear.
        ASSERT_GT(gid, 0);
        ASSERT_LT(gid, font.GetGlyphCount());
    }
    // The map built from the pairs holds exactly them.
    e->BuildCIDToGIDMap();
    ASSERT_NE(e->GetCIDToGIDMap(), nullptr);
    Pairs again;
    // The encoding now has a CID-to-glyph map, so this enumeration can be checked against the one
    // made before the map existed.
    e->EnumerateCIDToGID(again);
    EXPECT_EQ(again.got, pairs.got);

    // An identity map: every CID from 1 below the glyph count; a byte map: its
    // entries other than 0.
    GFFont noto(GFFontCollection(GFParsedStream(GFTestPath(kNotoSans))).GetFont(0));
    CEnc id;
    id->SetCMap(GFCMapCID(GFTestPath(kPopplerCMaps + "/Identity-H")));
    id->SetFont(noto);
    // A map constructed without arguments is the identity map.
    id->SetCIDToGIDMap(new GFCIDToGIDMap);
    Pairs all;
    id->EnumerateCIDToGID(all);
    EXPECT_EQ(int32_t(all.got.size()), noto.GetGlyphCount() - 1);
    // The entries are 1, 0, 3, FFFF and 0102. CID 1 with glyph 0 is left out, and so is CID 3 with
    // FFFF, while CID 0 is reported because its entry is 1.
    const unsigned char ten[] = {0, 1, 0, 0, 0, 3, 0xFF, 0xFF, 0x01, 0x02};
    id->SetCIDToGIDMap(new GFCIDToGIDMap(GBuffer(ten, 10)));
    Pairs some;
    id->EnumerateCIDToGID(some);
    EXPECT_EQ(some.got, (std::map<int32_t, int32_t>{{0, 1}, {2, 3}, {4, 0x0102}}));
    FT_Done_Face(face);
}

TEST(GFEncodingComposite, TextLengthAndVerticalCodeAdjustment)
{
    const std::string h = kPopplerCMaps + "/Adobe-Japan1/UniJIS-UTF16-H";
    const std::string v = kPopplerCMaps + "/Adobe-Japan1/UniJIS-UTF16-V";
    if (!GFTestExists(h) || !GFTestExists(v) || !GFTestExists(kIpaGothic))
        GTEST_SKIP();
    // The characters 3042 and 0061 and then a zero unit. The high byte of 0061 is itself zero,
    // which is what separates the two ways of measuring.
    const unsigned char text[] = {0x30, 0x42, 0x00, 0x61, 0, 0};
    CEnc e;
    e->SetCMap(GFCMapCID(GFTestPath(h)));
    EXPECT_EQ(e->TextLength(text), 4);  // two-byte units up to a zero unit
    CEnc ident;
    ident->SetCMap(GFCMapCID(GFTestPath(kPopplerCMaps + "/Identity-H")));
    // 30 and 42 are counted, and the zero byte that opens 0061 ends the text.
    EXPECT_EQ(ident->TextLength(text), 2);  // bytes up to a zero byte

    // Vertical writing through a CMap that maps codes as the horizontal one does
    // (UniJIS-UTF16-V itself already maps rotated characters to vertical CIDs):
    // a code whose glyph has a vertical form gets the code of that form.
    // fontTools reads ipag's 'vert' as turning U+2500 into the glyph of U+2502.
    GFFont font(GFTestPath(kIpaGothic));
    GFCMapCID hmap(GFTestPath(h));
    e->SetCMap(hmap);
    e->SetCollection("Adobe", "Japan1", 6);
    e->SetFont(font);
    // The adjustment of codes depends on this map, as the last check of the test shows, so it has
    // to be built before any call that should rewrite something.
    e->BuildCIDToGIDMap();
    GBuffer unchanged = BigEndian({0x2500, 0x3042});
    e->AdjustCodeBytes(unchanged);  // horizontal writing: nothing to do
    EXPECT_TRUE(unchanged == BigEndian({0x2500, 0x3042}));
    // This CMap adds no mapping of its own: it takes all its codes from the horizontal CMap and
    // only sets WMode 1, so the CIDs stay horizontal and the vertical forms have to come from the
    // font.
    const std::string plainV = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                               "/UniJIS-UTF16-H usecmap\n/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def "
                               "/Ordering (Japan1) def /Supplement 7 def end def\n/CMapName /Plain-UTF16-V def\n"
                               "/CMapType 1 def\n/WMode 1 def\nendcmap\n"
                               "CMapName currentdict /CMap defineresource pop\nend\nend\n";
    GBuffer plainBytes(plainV.c_str());
    GMemoryInStream vs(plainBytes);
    GFCMapCID vmap(vs);
    vmap.SetUseCMap(hmap);
    // Changing the CMap leaves the CID-to-glyph map in place. It still fits, because the new CMap
    // gives the same CIDs.
    e->SetCMap(vmap);
    ASSERT_EQ(e->GetWritingMode(), 1);
    GBuffer bytes = BigEndian({0x2500, 0x3042});
    e->AdjustCodeBytes(bytes);
    // 2500 has a vertical form, which is the glyph of 2502, so its code is replaced in the buffer;
    // 3042 has none and stays.
    EXPECT_TRUE(bytes == BigEndian({0x2502, 0x3042}));
    GFPeerLibrary peer;
    FT_Face face = peer.Open(kIpaGothic);
    int32_t gid = -1;
    ASSERT_TRUE(e->CodeToGlyphIndex(U16(0x2502), gid));
    EXPECT_EQ(gid, int32_t(FT_Get_Char_Index(face, 0x2502)));
    // Checks the reason for the rewrite apart from the encoding: the font's vertical glyph for
    // 2500 is the glyph that code 2502 gives.
    EXPECT_EQ(GFFontTrueType(font).GetVerticalGlyph(int32_t(FT_Get_Char_Index(face, 0x2500))), gid);
    // Without a CID-to-glyph map nothing is rewritten.
    e->SetCIDToGIDMap(nullptr);
    GBuffer kept = BigEndian({0x2500});
    e->AdjustCodeBytes(kept);
    EXPECT_TRUE(kept == BigEndian({0x2500}));
    FT_Done_Face(face);
}

// The collection from a CMap's own system info, the five-part collection
// forms, and the CID-to-glyph map made from a stream, a text and a held buffer.
TEST(GFEncodingComposite, CollectionFromMapsAndCIDToGIDMapSources)
{
    const std::string cmapPath = kPopplerCMaps + "/Adobe-Japan1/UniJIS-UTF16-H";
    const std::string identity = kPopplerCMaps + "/Identity-H";
    if (!GFTestExists(cmapPath) || !GFTestExists(identity) || !GFTestExists(kNotoSans))
        GTEST_SKIP();
    CEnc e;
    // Values that no CMap here carries, so the checks can tell an unchanged collection from one
    // read out of a CMap.
    e->SetCollection("X", "Y", 3);
    e->SetCollectionFromMaps(GFCMapUnicode(), GFCMapCID());  // nothing to read: unchanged
    EXPECT_EQ(e->GetRegistry(), "X");
    GFCMapCID unicodeToCID(GFTestPath(cmapPath));
    // With no Unicode CMap given, the registry, ordering and supplement come from the CID CMap's
    // system info, and the encoding keeps that CMap as part of the collection.
    e->SetCollectionFromMaps(GFCMapUnicode(), unicodeToCID);
    std::string registry, ordering;
    int32_t supplement = -1;
    GFCMapUnicode toUnicode;
    GFCMapCID toCID;
    e->GetCollection(registry, ordering, supplement, toUnicode, toCID);
    EXPECT_EQ(registry, "Adobe");
    EXPECT_EQ(ordering, "Japan1");
    EXPECT_EQ(supplement, unicodeToCID.GetSupplement());
    EXPECT_GT(supplement, 0);
    EXPECT_TRUE(toUnicode.IsEmpty());
    EXPECT_FALSE(toCID.IsEmpty());
    // The five-part form replaces the maps as well as the names, so empty handles remove the CID
    // CMap kept before.
    e->SetCollection(GFCMapUnicode(), GFCMapCID(), "Adobe", "Identity", 0);
    e->GetCollection(registry, ordering, supplement, toUnicode, toCID);
    EXPECT_EQ(ordering, "Identity");
    EXPECT_TRUE(toCID.IsEmpty());

    // CID 2 to glyph 1000 through a map read from a stream, whatever it had read already.
    const GBuffer bytes = BigEndian({0, 5, 1000});
    GMemoryInStream in(bytes);
    GBuffer head;
    // Leaves the stream in the middle of the second entry. A map read from there would hold just
    // 05 03 E8, so the constructor has to start from the beginning.
    in.Read(head, 3);
    GFCIDToGIDMap fromStream(in);
    EXPECT_FALSE(fromStream.IsIdentity());
    EXPECT_EQ(fromStream.GetBytes(), bytes);
    // The length is passed explicitly because the bytes start with zeros, at which a C string
    // would end.
    GFCIDToGIDMap fromText(
        std::make_unique<std::string>(reinterpret_cast<const char*>(bytes.GetData()), size_t(bytes.GetLength())));
    EXPECT_EQ(fromText.GetBytes(), bytes);
    GAutoBuffer held(new GBuffer(bytes), true);
    GFCIDToGIDMap fromHolder(held);
    // The map takes the buffer out of its holder, which is left empty and can no longer free it.
    EXPECT_EQ(held.Get(), nullptr);
    EXPECT_EQ(fromHolder.GetBytes(), bytes);
    std::unique_ptr<GMemoryInStream> out(fromHolder.CreateStream());
    ASSERT_NE(out, nullptr);
    GBuffer back;
    out->ReadAll(back);
    EXPECT_EQ(back, bytes);
    // An identity map has no bytes to write, so it answers with null and a caller must check for
    // that.
    EXPECT_EQ(GFCIDToGIDMap().CreateStream(), nullptr);
    // A map longer than 65536 CIDs is refused.
    GBuffer huge;
    // Two bytes over the limit is one whole entry too many, so it is the length that is refused
    // and not a half entry.
    for (size_t i = 0; i < GFCIDToGIDMap::kMaxBytes + 2; ++i)
        huge.AppendByte(0);
    GMemoryInStream big(huge);
    EXPECT_ANY_THROW(GFCIDToGIDMap{big});

    // The map decides the glyph unless it is ignored.
    GFFont font(GFFontCollection(GFParsedStream(GFTestPath(kNotoSans))).GetFont(0));
    // Clears the collection and CMap of the earlier checks, so the CMap, collection, font and map
    // all have to be set again.
    e->Reset();
    e->SetCMap(GFCMapCID(GFTestPath(identity)));
    e->SetCollection("Adobe", "Identity", 0);
    e->SetFont(font);
    e->SetCIDToGIDMap(new GFCIDToGIDMap(fromStream));
    int32_t gid = -1;
    ASSERT_TRUE(e->CodeToGlyphIndex(U16(2), gid));
    EXPECT_EQ(gid, 1000);
    // The last argument makes the lookup pass over the map, so CID 2 is glyph 2 again, as
    // Identity-H gives it.
    ASSERT_TRUE(e->CodeToGlyphIndex(U16(2), gid, true));
    EXPECT_EQ(gid, 2);
    // The map has entries for CIDs 0 to 2 only. CID 3 fails and does not fall back to glyph 3,
    // although the font has many more glyphs.
    EXPECT_FALSE(e->CodeToGlyphIndex(U16(3), gid, false));
}
