// Parsed objects, base and typed handles.
#include "GFTestFonts.h"

namespace {
// These are built from inline constants of the included header, which are defined earlier in this
// unit and so are initialised first.
const std::string kSans = kDejaVu + "/DejaVuSans.ttf";
const std::string kNimbusT1 = kUrwType1 + "/NimbusSans-Regular.t1";
const std::string kNimbusOtf = kUrwOpenType + "/NimbusSans-Regular.otf";
}  // namespace

TEST(GFParsedStream, CopyAssignAndRelease)
{
    auto* imp = new GFParsedStreamImp();
    GFParsedStream a(imp);
    EXPECT_EQ(a.GetUseCount(), 1);
    {
        GFParsedStream b(a);
        EXPECT_EQ(a.GetUseCount(), 2);
        EXPECT_TRUE(a == b);
        // Assigning a handle to itself, or to another handle of the same object, must leave the
        // count at 2. Releasing before retaining could destroy an object that is still needed.
        b = b;
        b = a;
        EXPECT_EQ(a.GetUseCount(), 2);
    }
    EXPECT_EQ(a.GetUseCount(), 1);
    // An empty handle has no object: its count is 0 and it equals other empty handles, but asking
    // it for a kind or path throws 700010.
    GFParsedStream empty;
    EXPECT_EQ(empty.GetUseCount(), 0);
    EXPECT_TRUE(empty == GFParsedStream());
    EXPECT_EQ(GFTestCode([&] { empty.GetKind(); }), 700010);
    EXPECT_EQ(GFTestCode([&] { empty.GetPathName(); }), 700010);
    EXPECT_TRUE(empty.IsSameSource(GFParsedStream()));
    EXPECT_FALSE(empty.IsSameSource(a));
}

TEST(GFParsedStream, MissingSourcesGiveUnknownObjects)
{
    GFParsedStream missing(GFTestPath("/nonexistent/font.ttf"));
    EXPECT_EQ(missing.GetKind(), &kGFKindUnknown);
    EXPECT_EQ(missing.GetPathName().GetFileSystemPath(), "/nonexistent/font.ttf");
    // A source that cannot be opened still gives a real object, of kind Unknown, so the handle is
    // not empty and its path can be read.
    EXPECT_EQ(missing.GetUseCount(), 1);

    GFParsedStream folder(GFTestPath("/usr/share"));
    EXPECT_EQ(folder.GetKind(), &kGFKindUnknown);

    GFPathNameArray none;
    GFParsedStream empty(none);
    EXPECT_EQ(empty.GetKind(), &kGFKindUnknown);
    EXPECT_EQ(empty.GetPathNames().GetCount(), 0);
    // Compared by address: without paths the handle answers with the one shared empty path.
    EXPECT_EQ(&empty.GetPathName(), &GFEmptyPathName());

    GFPathNameArray two;
    two.Append(GFTestPath(kUrwType1 + "/NimbusSans-Regular.t1"));
    two.Append(GFTestPath("/nonexistent/NimbusSans-Regular.afm"));
    GFParsedStream pair(two);
    EXPECT_EQ(pair.GetKind(), &kGFKindUnknown);
    // Both paths are kept, although only the second file is missing.
    EXPECT_EQ(pair.GetPathNames().GetCount(), 2);

    GBuffer* none2 = nullptr;
    GFParsedStream fromNull(none2);
    EXPECT_EQ(fromNull.GetKind(), &kGFKindUnknown);

    GBuffer text("plain text that is neither a font nor a CMap");
    GMemoryInStream s(text);
    GFParsedStream fromText(s);
    EXPECT_EQ(fromText.GetKind(), &kGFKindUnknown);
}

TEST(GFParsedStream, SameSourceAndEquality)
{
    GFParsedStream a(GFTestPath(kSans)), b(GFTestPath(kSans));
    // Equality asks for the same object, and two openings of one file are two objects.
    // IsSameSource compares where they came from.
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.IsSameSource(b));
    GBuffer* copy1 = new GBuffer;
    GFileReadAll(kSans, *copy1);
    GBuffer* copy2 = new GBuffer(*copy1);
    GFParsedStream m1(copy1), m2(copy2);
    EXPECT_EQ(copy1, nullptr);
    EXPECT_EQ(m1.GetKind(), &kGFKindFontTrueType);
    // Equal bytes in two separate buffers do not count as the same source.
    EXPECT_FALSE(m1.IsSameSource(m2));
}

TEST(GFParsedStream, KindChains)
{
    struct Row {
        GFKindTag tag;
        std::vector<GFKindTag> passes, fails;
    };
    GFParsedStream otf(GFTestPath(kNimbusOtf));
    ASSERT_EQ(otf.GetKind(), &kGFKindFontOTFCFF);
    GFParsedStreamImp* p = otf.GetImp();
    // IsKind climbs from OTFCFF through CFF and Font up to Unknown. A font therefore passes the
    // test for Unknown too, so a failed opening has to be recognised by comparing GetKind.
    for (GFKindTag t : {&kGFKindFontOTFCFF, &kGFKindFontCFF, &kGFKindFont, &kGFKindUnknown})
        EXPECT_TRUE(p->IsKind(t)) << t->name;
    for (GFKindTag t : {&kGFKindFontTrueType, &kGFKindCMap, &kGFKindFontType1})
        EXPECT_FALSE(p->IsKind(t)) << t->name;
}

TEST(GFParsedStream, KindTagsAreInternedNames)
{
    // Every kind's name is in the process-wide intern table from start-up on,
    // and interning the same text elsewhere gives the kind's own entry.
    const GFKindTagRec* kinds[] = {&kGFKindUnknown,        &kGFKindFont,        &kGFKindFontType1,
                                   &kGFKindFontCFF,        &kGFKindFontOTFCFF,  &kGFKindFontTrueType,
                                   &kGFKindFontCollection, &kGFKindFontMMType1, &kGFKindCMap,
                                   &kGFKindCMapUnicode,    &kGFKindCMapCID};
    for (const GFKindTagRec* k : kinds) {
        ASSERT_NE(k->entry, nullptr) << k->name;
        EXPECT_EQ(k->entry->bytes, GBuffer(k->name)) << k->name;
        // Lookup answers with a pointer to the stored entry pointer, hence the null check before
        // it is dereferenced.
        GInternEntry** held = GGetInternTable().Lookup(GBuffer(k->name));
        ASSERT_NE(held, nullptr) << k->name;
        EXPECT_EQ(*held, k->entry) << k->name;
        GInternEntry* slot = nullptr;
        // The temporary string puts the name at another address, so finding the same entry shows
        // that the text is compared and not the pointer.
        GInternString(slot, GBuffer(std::string(k->name).c_str()));
        EXPECT_EQ(slot, k->entry) << k->name;
    }
    EXPECT_NE(kGFKindCMap.entry, kGFKindCMapCID.entry);
}

TEST(GFFont, TypedHandlesRefuseOtherKinds)
{
    // Each typed handle refuses with a number of its own, for example 700024 for Type 1 and 700025
    // for TrueType. A missing file opens as Unknown, which is no font, and gives the 700022 of
    // GFFont.
    EXPECT_EQ(GFTestCode([] { GFFontType1 f(GFTestPath(kSans)); }), 700024);
    EXPECT_EQ(GFTestCode([] { GFFontTrueType f(GFTestPath(kNimbusT1)); }), 700025);
    EXPECT_EQ(GFTestCode([] { GFFont f(GFTestPath("/nonexistent.ttf")); }), 700022);
    EXPECT_EQ(GFTestCode([] { GFFontOTFCFF f(GFTestPath(kNimbusT1)); }), 700028);
    EXPECT_EQ(GFTestCode([] { GFFontCollection f(GFTestPath(kSans)); }), 700029);
    EXPECT_EQ(GFTestCode([] { GFFontMMType1 f(GFTestPath(kNimbusT1)); }), 700026);
    EXPECT_EQ(GFTestCode([] {
                  GFFontMMType1 f;
                  f.Assign(GFParsedStream(GFTestPath(kSans)));
              }),
              700026);
    GFFont any(GFTestPath(kSans));
    EXPECT_TRUE(any.IsFont());
    // An OpenType font with CFF outlines is accepted here because its kind chain contains CFF.
    GFFontCFF cff(GFTestPath(kNimbusOtf));
    EXPECT_TRUE(cff.IsCFF());
    GFFontType1 empty;
    // An empty typed handle still answers for its own type, but using the font behind it throws.
    EXPECT_TRUE(empty.IsType1());
    EXPECT_EQ(GFTestCode([&] {
                  GString s;
                  empty.GetPostScriptName(s);
              }),
              700010);
    GFFontTrueType tt(any);
    EXPECT_EQ(GFTestCode([&] { tt = GFFont(GFTestPath(kNimbusT1)); }), 700025);
    // The refused assignment has left the old font in the handle.
    EXPECT_TRUE(tt == any);
}

TEST(GFFont, GlyphAccessRestriction)
{
    GFFont locked(GFTestPath(kSans), 1);
    EXPECT_EQ(GFTestCode([&] { locked.GetGlyph(36); }), 700011);
    {
        // The access object opens the glyphs only through itself and while it lives; the locked
        // handle refuses again afterwards.
        GFFontGlyphAccess access(locked);
        EXPECT_TRUE(access.GetGlyph(36).IsValid());
    }
    EXPECT_EQ(GFTestCode([&] { locked.GetGlyph(36); }), 700011);
    // The restriction covers glyphs, not metrics such as this width.
    EXPECT_GT(locked.GetMaxAdvanceWidth(), 0);
    // The same file opened without the second argument is not restricted.
    GFFont other(GFTestPath(kSans));
    EXPECT_TRUE(other.GetGlyph(36).IsValid());
}

// The font database's names of the handle's kind, kind test and source comparison.
TEST(GFParsedStream, DatabaseNamesOfKindAndSource)
{
    GFParsedStream otf(GFTestPath(kNimbusOtf)), again(GFTestPath(kNimbusOtf)), empty;
    EXPECT_EQ(otf.GetKindTag(), &kGFKindFontOTFCFF);
    EXPECT_TRUE(otf.IsKindOf(&kGFKindFontCFF));
    EXPECT_TRUE(otf.IsKindOf(&kGFKindFont));
    EXPECT_FALSE(otf.IsKindOf(&kGFKindFontTrueType));
    // IsEqual follows the source like IsSameSource, so two separate openings of one file match
    // here, although operator== would tell them apart.
    EXPECT_TRUE(otf.IsEqual(again));
    EXPECT_FALSE(otf.IsEqual(empty));
    EXPECT_TRUE(empty.IsEqual(GFParsedStream()));
    EXPECT_EQ(GFTestCode([&] { empty.GetKindTag(); }), 700010);
    EXPECT_EQ(GFTestCode([&] { empty.IsKindOf(&kGFKindFont); }), 700010);
}
