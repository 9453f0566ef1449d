// Opening sources: the kind FreeType's driver decides, collections, memory
// sources, several files, the CMap fallback, and damaged input.
#include "fontformats/GFCMap.h"
#include "fontformats/GFStreamFilters.h"

#include "GFTestFonts.h"

#include FT_TRUETYPE_TAGS_H

#include <random>

namespace {
// The first byte is widened before the shift because a value of 0x80 or more, shifted by 24, does
// not fit a signed int. The other three shifts stay below 2^24.
uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void Put32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A collection header of one member in front of a TrueType file.
GBuffer SingleMemberCollection(const GBuffer& ttf)
{
    // The length is given because the literal holds zero bytes. The last four bytes are the
    // member's offset, 0x10, which is the size of this header.
    GBuffer out("ttcf\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x10", 16);
    // Patched as a copy, since the caller goes on to open its own buffer as a plain font.
    GBuffer font(ttf);
    unsigned char* p = font.GetData();
    uint16_t n = uint16_t((p[4] << 8) | p[5]);
    // Table offsets in a collection count from the start of the whole file, so each one grows by
    // the 16 header bytes: a table at 300 moves to 316. Entries are 16 bytes long from byte 12 on,
    // with the offset at byte 8 of the entry.
    for (uint16_t i = 0; i < n; ++i)
        Put32(p + 12 + 16 * i + 8, Be32(p + 12 + 16 * i + 8) + 16);
    out.Append(font);
    return out;
}

// The handle takes over the buffer and clears the pointer it is given, but here that is only the
// parameter. The caller's pointer keeps its old value and must not be used again. The returned tag
// is the address of a global and outlives the handle.
GFKindTag KindOf(GBuffer* owned)
{
    GFParsedStream h(owned);
    return h.GetKind();
}
}  // namespace

TEST(GFOpener, KindsByDriver)
{
    struct Row {
        std::string path;
        GFKindTag kind;
    } rows[] = {
        {kDejaVu + "/DejaVuSans.ttf", &kGFKindFontTrueType},
        {kUrwOpenType + "/NimbusSans-Regular.otf", &kGFKindFontOTFCFF},
        {kUrwType1 + "/NimbusSans-Regular.t1", &kGFKindFontType1},
        {"/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb", &kGFKindFontType1},
        {kNotoSans, &kGFKindFontCollection},
        {kWqy, &kGFKindFontCollection},
        {kPopplerCMaps + "/Adobe-Japan1/90ms-RKSJ-H", &kGFKindCMapCID},
        {kUrwType1 + "/NimbusSans-Regular.afm", &kGFKindUnknown},
    };
    // The handle keeps the path even where the kind is Unknown, as for the metrics file opened on
    // its own.
    for (const Row& r : rows) {
        GFParsedStream h(GFTestPath(r.path));
        EXPECT_EQ(h.GetKind(), r.kind) << r.path;
        EXPECT_EQ(h.GetPathName().GetFileSystemPath(), r.path);
    }
    // A collection's member opened on its own.
    GFFontImp* member = GFParsedStreamFactory::GetInstance()->OpenFaceFromFile(GFTestPath(kWqy), 1);
    GFFont m(static_cast<GFParsedStreamImp*>(member));
    // A single member reports its own kind, not that of the collection, while its path is still
    // the collection's file.
    EXPECT_EQ(m.GetKind(), &kGFKindFontTrueType);
    EXPECT_EQ(m.GetPathName().GetFileSystemPath(), kWqy);
    EXPECT_NE(GFTestCode([] { GFParsedStreamFactory::GetInstance()->OpenFaceFromFile(GFTestPath(kWqy), 9); }), 0);
    EXPECT_EQ(GFTestCode([] {
                  GFParsedStreamFactory::GetInstance()->OpenFaceFromFile(
                      GFTestPath(kUrwType1 + "/NimbusSans-Regular.afm"), 0);
              }),
              700022);  // FreeType's "unknown file format" is error 2, the code of an unusable face
}

TEST(GFOpener, MemorySourcesAndCollectionsOfOne)
{
    auto* ttf = new GBuffer;
    GFileReadAll(kDejaVu + "/DejaVuSans.ttf", *ttf);
    GBuffer one = SingleMemberCollection(*ttf);
    // A collection with one member opens as that member's kind, so this does not give
    // kGFKindFontCollection.
    EXPECT_EQ(KindOf(new GBuffer(one)), &kGFKindFontTrueType);
    // A memory buffer is read in place, without a copy.
    const unsigned char* bytes = ttf->GetData();
    // The handle takes the buffer and sets ttf to null, so the address of the bytes and the
    // collection built from them have to be taken before this line.
    GFFont f(ttf);
    EXPECT_EQ(ttf, nullptr);
    EXPECT_EQ(f.GetFontImp()->GetFace()->stream->base, bytes);
    EXPECT_TRUE(f.GetPathNames().GetCount() == 0);
    // Members of a collection in memory read the collection's bytes in place.
    auto* ttc = new GBuffer;
    GFileReadAll(kWqy, *ttc);
    const unsigned char* ttcBytes = ttc->GetData();
    GFFontCollection c(ttc);
    // The base is the start of the whole collection and not of member 1, because the member's
    // table offsets count from there.
    EXPECT_EQ(c.GetFont(1).GetFontImp()->GetFace()->stream->base, ttcBytes);
    // A bare CFF program is a plain CFF font.
    GFFontOTFCFF otf(GFTestPath(kUrwOpenType + "/NimbusSans-Regular.otf"));
    GInStream* table = nullptr;
    otf.OpenCFFTable(table);
    // The caller owns the stream that OpenCFFTable hands out.
    std::unique_ptr<GInStream> keep(table);
    GFParsedStream bare(*table);
    EXPECT_EQ(bare.GetKind(), &kGFKindFontCFF);
    GFFontCFF cff(bare);
    // Both fonts read the same CFF table, one of them without its OpenType wrapper, so glyph count
    // and stem width have to agree.
    EXPECT_EQ(cff.GetGlyphCount(), otf.GetGlyphCount());
    EXPECT_DOUBLE_EQ(cff.GetStemV(), otf.GetStemV());
    // A PFB file in memory is a Type 1 font.
    auto* pfb = new GBuffer;
    GFileReadAll("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb", *pfb);
    EXPECT_EQ(KindOf(pfb), &kGFKindFontType1);
    // A CMap handed to the stream entry point.
    GBuffer cmapText;
    GFileReadAll(kPopplerCMaps + "/Adobe-Japan1/90ms-RKSJ-H", cmapText);
    GMemoryInStream cs(cmapText);
    EXPECT_EQ(GFParsedStream(cs).GetKind(), &kGFKindCMapCID);
}

TEST(GFOpener, SeveralFiles)
{
    GFPathNameArray paths;
    paths.Append(GFTestPath(kUrwType1 + "/NimbusSans-Regular.t1"));
    paths.Append(GFTestPath(kUrwType1 + "/NimbusSans-Regular.afm"));
    GFParsedStream both(paths);
    EXPECT_EQ(both.GetKind(), &kGFKindFontType1);
    EXPECT_EQ(both.GetPathNames().GetCount(), 2);
    // FreeType sets the kerning flag of a Type 1 face when a metrics file is attached, so this
    // shows that the second file was really used.
    EXPECT_TRUE(FT_HAS_KERNING(GFFont(both).GetFontImp()->GetFace()));
    GFPathNameArray bad;
    bad.Append(GFTestPath(kUrwType1 + "/NimbusSans-Regular.t1"));
    bad.Append(GFTestPath(kDejaVu + "/DejaVuSans.ttf"));  // not a metrics file
    // One unusable file spoils the whole set, although the first would open on its own.
    EXPECT_EQ(GFParsedStream(bad).GetKind(), &kGFKindUnknown);
    EXPECT_EQ(GFParsedStreamFactory::GetInstance()->OpenFontFromFiles(GFPathNameArray()), nullptr);
}

TEST(GFOpenerDamage, TruncatedAndCorruptFontsGiveUnknownOrAFont)
{
    // The fixed seed makes the damage the same on each run. The generator is shared by the four
    // fonts, so adding or reordering paths changes the damage done to those that follow.
    std::mt19937 random(41);
    for (const std::string& path : {kDejaVu + "/DejaVuSans-Bold.ttf", kUrwOpenType + "/NimbusSans-Bold.otf",
                                    std::string("/usr/share/fonts/X11/Type1/NimbusSans-Bold.pfb"), kWqy}) {
        GBuffer file;
        GFileReadAll(path, file);
        // The small cuts fall on both sides of the 12-byte header of a TrueType or OpenType file;
        // the last one loses a single byte.
        std::vector<int32_t> cuts = {0, 1, 4, 11, 12, 13, 100, 300, file.GetLength() / 3, file.GetLength() - 1};
        for (int32_t cut : cuts) {
            auto* b = new GBuffer(file.GetData(), std::min(cut, file.GetLength()));
            GFParsedStream h(b);
            if (h.GetKind()->name == std::string("Unknown"))
                continue;
            // Whatever opened must answer without crashing.
            if (h.GetImp()->IsKind(&kGFKindFont)) {
                GFFont f(h);
                // Glyphs, names and stem width are asked for outside the try block, so an
                // exception from them fails the test. Only the font stream may refuse with a
                // GException.
                for (int32_t g = 0; g < std::min(f.GetGlyphCount(), 50); ++g)
                    f.GetGlyph(g);
                GStringArray names;
                f.GetNames(names);
                f.GetStemV();
                GInStream* s = nullptr;
                GFKindTag tag = nullptr;
                try {
                    f.GetFontStream(s, tag);
                    GBuffer all;
                    s->ReadAll(all);
                } catch (const GException&) {
                }
                // Deleting after the catch covers both ways out: s is still null if no stream was
                // handed out, and is freed if ReadAll throws.
                delete s;
            }
        }
        // Bytes of the table directory flipped.
        for (int trial = 0; trial < 40; ++trial) {
            auto* b = new GBuffer(file);
            int32_t at = int32_t(random() % uint32_t(std::min(file.GetLength(), 400)));
            // One byte among the first 400 is replaced in each trial, on a fresh copy of the file
            // so that damage does not add up.
            b->GetData()[at] = uint8_t(random());
            GFParsedStream h(b);
            if (h.GetImp()->IsKind(&kGFKindFont)) {
                GFFont f(h);
                for (int32_t g = 0; g < std::min(f.GetGlyphCount(), 20); ++g)
                    f.GetGlyph(g);
                f.GetStemV();
                f.GetStemH();
            } else if (h.GetImp()->IsKind(&kGFKindFontCollection)) {
                GFFontCollection c(h);
                for (int32_t i = 0; i < c.GetCount(); ++i)
                    try {
                        // A damaged collection may still open while one of its members does not,
                        // so each member may throw without ending the loop.
                        c.GetFont(i).GetGlyph(1);
                    } catch (const GException&) {
                    }
            }
        }
    }
    // A PFB segment of 2^31 bytes and more.
    GBuffer* huge = new GBuffer("\x80\x01\xff\xff\xff\xff%!PS-AdobeFont-1.0", 24);
    // The segment header claims 0xffffffff bytes, which is 4294967295 or, in a signed 32-bit
    // number, -1. Only 18 bytes follow it.
    EXPECT_EQ(KindOf(huge), &kGFKindUnknown);
}

namespace {
// A copy of a Type 1 program with a line added to its (first) font dictionary.
std::string WithFontDictLine(const std::string& path, const std::string& line, const std::string& name)
{
    GBuffer bytes;
    GFileReadAll(path, bytes);
    // The program can hold binary data with zero bytes, so the text is built by length, and it is
    // written back by length in binary mode.
    std::string text(reinterpret_cast<const char*>(bytes.GetData()), size_t(bytes.GetLength()));
    size_t at = text.find("/FontType 1 def");
    EXPECT_NE(at, std::string::npos) << path;
    // The new line goes directly after the /FontType line, which keeps it inside the font
    // dictionary.
    at = text.find('\n', at) + 1;
    text.insert(at, line + "\n");
    std::string out = std::string(QX_TEST_TMP_DIR) + "/" + name;
    FILE* f = std::fopen(out.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return out;
}
}  // namespace

TEST(GFOpener, Type1FontsThatRunTheirOwnCharstringSchemeAreRefused)
{
    const std::string t1 = kUrwType1 + "/NimbusSans-Regular.t1";
    // In these rows a BuildChar or BuildGlyph procedure is accepted if it is empty or runs CCRun,
    // and refused if it runs something else. The brace inside the string must not count as
    // nesting, a name may touch its brace without a space, and /BuildCharacters must not match as
    // a prefix.
    struct Row {
        std::string source, line;
        bool usable;
    } rows[] = {
        {t1, "% an ordinary font dictionary", true},
        {t1, "/BuildChar { 1 index /CharStrings get exch get CCRun } bind def", true},
        {t1, "/BuildChar { pop pop (no {scheme) RunOwnCharstrings } bind def", false},
        {t1, "/BuildGlyph{exch begin OtherScheme end}def", false},
        {t1, "/BuildGlyph { exch begin CCRun end } def", true},
        {t1, "/BuildChar { } def", true},
        {t1, "/BuildCharacters 3 def % not a procedure of the scheme", true},
        {kArtifexBullet, "/BuildGlyph { CCRun } def", true},
        {kArtifexBullet, "/BuildGlyph { 2 copy MyRunner } def", false},
    };
    int i = 0;
    for (const Row& r : rows) {
        if (!GFTestExists(r.source))
            continue;
        std::string path = WithFontDictLine(r.source, r.line, "scheme" + std::to_string(i++));
        GFParsedStream h(GFTestPath(path));
        EXPECT_EQ(h.GetKind(), r.usable ? &kGFKindFontType1 : &kGFKindUnknown) << r.line;
        GFParsedStreamFactory* f = GFParsedStreamFactory::GetInstance();
        FT_Face face = nullptr;
        // The same verdict is checked at three entrances: the handle turns a refusal into Unknown,
        // OpenFace returns 2 and leaves the face null, and OpenFaceFromFile throws.
        EXPECT_EQ(f->OpenFace(GFTestPath(path), 0, face), r.usable ? 0 : 2) << r.line;
        if (face)
            FT_Done_Face(face);
        if (!r.usable) {
            EXPECT_EQ(GFTestCode([&] { GFParsedStream keep(f->OpenFaceFromFile(GFTestPath(path), 0)); }),
                      kGFErrNotFont);
        }
    }
    // The unchanged fonts open as before, from files and from memory.
    EXPECT_EQ(GFParsedStream(GFTestPath(t1)).GetKind(), &kGFKindFontType1);
    auto* bytes = new GBuffer;
    GFileReadAll(t1, *bytes);
    EXPECT_EQ(KindOf(bytes), &kGFKindFontType1);
}

// A file whose name is not ASCII opens by the name its UTF-8 bytes spell, and
// a missing file of such a name is refused as no font.
TEST(GFOpener, NonAsciiFileNames)
{
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/gf_names_\xc3\xa9t\xc3\xa9";
    std::filesystem::create_directories(dir);
    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // letter e is one: without the break it would become part of \x9f.
    const std::string font = dir + "/Gr\xc3\xbc\xc3\x9f"
                                   "e \xe6\x96\x87\xe5\xad\x97.ttf";
    std::filesystem::copy_file(kDejaVu + "/DejaVuSans.ttf", font, std::filesystem::copy_options::overwrite_existing);
    {
        // The block ends the handle's life before the folder is removed.
        GFFont f(GFTestPath(font));
        ASSERT_TRUE(f.IsFont());
        EXPECT_EQ(f.GetKind(), &kGFKindFontTrueType);
        GString name;
        f.GetPostScriptName(name);
        EXPECT_EQ(GFTestText(name), "DejaVuSans");
    }
    EXPECT_EQ(GFTestCode([&] {
                  GFFont f(GFTestPath(dir + "/Gr\xc3\xbc\xc3\x9f"
                                            "e.ttf"));
              }),
              700022);
    std::filesystem::remove_all(dir);
}
