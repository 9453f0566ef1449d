// Type 1 strippers and the Type 1 font object.
#include "fontformats/GFEmbedding.h"
#include "fontformats/GFStreamFilters.h"

#include "GFTestFonts.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include FT_TYPE1_TABLES_H
#include FT_FONT_FORMATS_H

namespace {
// Checks that Type 1 font programs come out of the stream strippers in plain, readable form and
// that the font objects built on them answer like FreeType. The stripper tests feed small
// hand-built byte strings through the readers, so exact bytes, counts and end results can be
// compared. The font tests open real files, or files that fontTools and t1asm write into the test
// directory, then load the resulting program into a separate FreeType face as the reference.
// Streams are drained through one shared read loop that rewinds first, which lets a test read the
// same stripper repeatedly with different chunk sizes.
const std::string kPfbDir = "/usr/share/fonts/X11/Type1";

GBuffer ReadAll(GInStream& s, int32_t chunk)
{
    GBuffer all, part;
    s.Reset();
    // Relies on each Read replacing the content of part rather than adding to it. The loop ends on
    // 0 as well as on -1, so a failing read looks like the end of the data here; tests that care
    // about the difference call Read directly.
    while (s.Read(part, chunk) > 0)
        all.Append(part);
    return all;
}

GBuffer Bytes(const std::string& s) { return GBuffer(s.data(), int32_t(s.size())); }

// Builds one PFB segment: the 0x80 marker, the type byte, the body length as four bytes with the
// lowest first, then the body. Segment(1, "trailer") therefore starts 80 01 07 00 00 00.
GBuffer Segment(int type, const std::string& body)
{
    GBuffer b;
    b.AppendByte(0x80);
    b.AppendByte(uint8_t(type));
    uint32_t n = uint32_t(body.size());
    for (int i = 0; i < 4; ++i)
        b.AppendByte(uint8_t(n >> (8 * i)));
    b.Append(body.data(), int32_t(body.size()));
    return b;
}

// The peer writes the PFB file as a PFA with hexadecimal eexec data.
std::string MakeHexPfa(const std::string& pfb)
{
    std::string out = std::string(QX_TEST_TMP_DIR) + "/hex.pfa";
    GFTestRunPython("from fontTools import t1Lib\nf = t1Lib.T1Font('" + pfb + "')\nf.saveAs('" + out +
                    "', 'OTHER', dohex=True)\n");
    return out;
}
}  // namespace

TEST(GFStripperPFB, SegmentsBackToBack)
{
    // The last two bytes are a type 3 end marker, which has no length field and so cannot be made
    // with Segment.
    GBuffer file = Segment(1, "clear text ") + Segment(2, std::string("\x01\x02\x03\x04\x05\x06\x07", 7)) +
                   Segment(1, "trailer") + GBuffer("\x80\x03", 2);
    GMemoryInStream src(file);
    EXPECT_TRUE(GFStripperPFB::IsPFB(src));
    GFStripperPFB s(src.Clone());
    for (int32_t chunk : {1, 3, 10, 1000}) {
        // The expected 25 bytes are 11 of clear text, 7 binary and 7 of trailer, with every
        // segment header gone. A chunk of 1 puts a read boundary at every byte, while 1000 spans
        // all segments in one call.
        GBuffer all = ReadAll(s, chunk);
        EXPECT_EQ(all, GBuffer("clear text \x01\x02\x03\x04\x05\x06\x07trailer", 25)) << chunk;
    }
    s.Reset();
    GBuffer ten;
    EXPECT_EQ(s.Read(ten, 10), 10);
    EXPECT_EQ(s.Read(ten, 10), 10);  // crosses the segment boundary
    // The clone must keep the read position: 20 of the 25 bytes are consumed, so it has only
    // "ailer" left to give.
    std::unique_ptr<GInStream> c(s.Clone());
    GBuffer rest;
    EXPECT_EQ(c->Read(rest, 100), 5);
    // Damage: a bad header byte, a header cut short, a length of 2^31 and more.
    GBuffer bad = Segment(1, "ok") + GBuffer("\x7f\x01\x00\x00\x00\x00", 6);
    GMemoryInStream bs(bad);
    GFStripperPFB b(bs.Clone());
    GBuffer out;
    // The bad header follows the segment at once: that read gives nothing.
    EXPECT_EQ(b.Read(out, 2), -1);
    EXPECT_EQ(out.GetLength(), 0);
    // The length bytes 00 00 00 80 mean 2^31, one more than a signed 32-bit integer can hold. The
    // three bytes that do exist are still delivered.
    GBuffer huge = GBuffer("\x80\x01\x00\x00\x00\x80", 6) + GBuffer("abc");
    GMemoryInStream hs(huge);
    GFStripperPFB h(hs.Clone());
    EXPECT_EQ(ReadAll(h, 1 << 20), GBuffer("abc"));
    GBuffer cut("\x80\x01\x05", 3);
    GMemoryInStream cs(cut);
    GFStripperPFB ct(cs.Clone());
    EXPECT_EQ(ct.Read(out, 10), -1);
    GBuffer ps = Bytes("%!PS");
    GMemoryInStream notPfb(ps);
    EXPECT_FALSE(GFStripperPFB::IsPFB(notPfb));
}

TEST(GFStripperPFA, SectionsAndHexDecoding)
{
    std::string hexLines;
    for (int i = 0; i < 40; ++i)
        hexLines += "0123456789ABCDEF0123456789abcdef01234567\n";
    std::string zeros;
    for (int i = 0; i < 8; ++i)
        zeros += std::string(64, '0') + "\n";
    std::string text = "%!PS-AdobeFont-1.0\n/x 1 def currentfile eexec\n" + hexLines + zeros + "cleartomark\n";
    GBuffer textBytes = Bytes(text);
    GMemoryInStream src(textBytes);
    int32_t eexec = 0, start = 0, length = 0, trailer = 0;
    bool hex = false;
    ASSERT_TRUE(GFStripperPFA::ScanSections(src, eexec, start, length, trailer, hex));
    EXPECT_TRUE(hex);
    EXPECT_EQ(text.substr(size_t(eexec), 5), "eexec");
    // The encrypted section runs up to the first zero, so it includes the line break after the
    // last hexadecimal line. The eight zero lines count as one run despite the line breaks between
    // them.
    EXPECT_EQ(size_t(start + length), text.find(std::string(64, '0')));
    GFStripperPFA s(src.Clone());
    // With chunks of 7, reads end in the middle of the 20 bytes that each hexadecimal line decodes
    // to, so the decoder must carry its state between calls.
    GBuffer out = ReadAll(s, 7);
    std::string expect = text.substr(0, size_t(eexec) + 5) + "\n";
    for (int i = 0; i < 40; ++i)
        expect += std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67", 20);
    // The zeros are hexadecimal digits too, but they belong to the trailer and must stay text
    // instead of being decoded to 0 bytes.
    expect += zeros + "cleartomark\n";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetLength())), expect);

    // "eexec" inside a longer word, or no keyword: unchanged.
    for (const std::string& t : {std::string("no keyword here"), std::string("currentfile noeexec 0123")}) {
        GBuffer tb = Bytes(t);
        GMemoryInStream m(tb);
        GFStripperPFA p(m.Clone());
        EXPECT_EQ(ReadAll(p, 100), Bytes(t));
    }
    // Two runs of 300 zeros apart are no trailer.
    std::string runs = "eexec\nABCD" + std::string(300, '0') + " " + std::string(300, '0');
    GBuffer rb = Bytes(runs);
    GMemoryInStream r(rb);
    ASSERT_TRUE(GFStripperPFA::ScanSections(r, start, length, trailer));
    EXPECT_EQ(trailer, 300);
    // White space between digits is skipped. The unpaired final A is completed with a 0 digit,
    // giving the single byte 0xA0.
    GFStripperASCIIHex odd(new GMemoryInStream(new GBuffer("48 65\n6C 6C 6F A")));
    GBuffer b;
    EXPECT_EQ(odd.Read(b, 5), 5);
    EXPECT_EQ(b, GBuffer("Hello"));
    EXPECT_EQ(odd.Read(b, 5), 1);
    EXPECT_EQ(b.GetData()[0], 0xA0);
    GFStripperASCIIHex empty(new GMemoryInStream(new GBuffer()));
    EXPECT_EQ(empty.Read(b, 5), -1);
    EXPECT_EQ(empty.Read(b, 0), -1);
}

TEST(GFFontType1, FontProgramsFromPfbPfaAndHexPfa)
{
    GFPeerLibrary lib;
    std::string pfb = kPfbDir + "/NimbusSans-Regular.pfb";
    std::string hexPfa = MakeHexPfa(pfb);
    ASSERT_TRUE(GFTestExists(hexPfa));
    GBuffer programs[3];
    int k = 0;
    for (const std::string& path : {pfb, kUrwType1 + "/NimbusSans-Regular.t1", hexPfa}) {
        GFFontType1 f(GFTestPath(path));
        GInStream* s = nullptr;
        GFKindTag tag = nullptr;
        f.GetFontStream(s, tag);
        std::unique_ptr<GInStream> keep(s);
        EXPECT_EQ(tag, &kGFKindFontType1);
        programs[k] = ReadAll(*s, 4096);
        EXPECT_NE(programs[k].GetData()[0], 0x80) << path;
        // FreeType reads the normalised program as the same font.
        FT_Face face = nullptr;
        // FreeType reads from this buffer in place without copying it, so programs[k] must stay
        // unchanged until FT_Done_Face.
        ASSERT_EQ(FT_New_Memory_Face(lib.Get(), programs[k].GetData(), programs[k].GetLength(), 0, &face), 0) << path;
        EXPECT_EQ(face->num_glyphs, f.GetGlyphCount());
        FT_Done_Face(face);
        ++k;
    }
    // The hexadecimal form decodes to the binary bytes of the PFB's encrypted segment.
    GBuffer hexPart = programs[2];
    int32_t at = hexPart.Find(GBuffer("eexec\n"), 0, false);
    ASSERT_GT(at, 0);
    GBuffer bin = programs[0];
    int32_t binAt = bin.Find(GBuffer("eexec"), 0, false);
    ASSERT_GT(binAt, 0);
    // Skips the six bytes of "eexec" and its line break to reach the first decoded byte. The PFB
    // is searched for the keyword alone and the probe may lie anywhere after it, so the test does
    // not depend on which separator follows.
    GBuffer probe = hexPart.Mid(at + 6, 64);
    EXPECT_GE(bin.Find(probe, 0, false), binAt);
}

TEST(GFFontType1, DictionaryValuesAndEmbedding)
{
    GFFontType1 italic(GFTestPath(kUrwType1 + "/NimbusSans-Italic.t1"));
    PS_FontInfoRec info;
    ASSERT_EQ(FT_Get_PS_Font_Info(italic.GetFontImp()->GetFace(), &info), 0);
    EXPECT_EQ(italic.GetItalicAngle(), double(info.italic_angle));
    PS_PrivateRec priv;
    ASSERT_EQ(FT_Get_PS_Font_Private(italic.GetFontImp()->GetFace(), &priv), 0);
    // The crossed pairing is right: FreeType stores StdVW in standard_height and StdHW in
    // standard_width.
    EXPECT_EQ(italic.GetStemV(), double(priv.standard_height[0]));
    EXPECT_EQ(italic.GetStemH(), double(priv.standard_width[0]));
    EXPECT_EQ(italic.IsForceBold(), priv.force_bold != 0);
    EXPECT_FALSE(italic.IsMultipleMaster());
    GStringArray names;
    GFGlyphIndexArray lo, hi, values;
    EXPECT_FALSE(italic.GetDesignAxes(names, lo, hi, values));
    int32_t flags = -1;
    EXPECT_FALSE(italic.GetEmbeddingFlags(flags));
    // The call answers false but still overwrites the -1 with 0.
    EXPECT_EQ(flags, 0);
    EXPECT_TRUE(italic.GetEmbeddingPermission(kGFEmbedSubsetEditable));
    // A CID-keyed Type 1 font: stems from its font dictionary or the estimate.
    if (GFTestExists(kArtifexBullet)) {
        GFFontType1 cid(GFTestPath(kArtifexBullet));
        EXPECT_TRUE(cid.HasCIDSystemInfo());
        EXPECT_TRUE(cid.GetFontImp()->GetKind() == &kGFKindFontType1);
        EXPECT_TRUE(static_cast<GFFontType1Imp*>(cid.GetFontImp())->IsCIDKeyed());
        // Its one font dictionary sets StdHW 20 and no StdVW.
        EXPECT_EQ(cid.GetStemH(), 20.0 * cid.GetFontImp()->GetScale());
        EXPECT_EQ(cid.GetStemV(), 0.0);
        EXPECT_FALSE(cid.IsForceBold());
        GInStream* s = nullptr;
        GFKindTag tag = nullptr;
        // The program is handed out converted to a CID-keyed CFF font.
        cid.GetFontStream(s, tag);
        std::unique_ptr<GInStream> keep(s);
        ASSERT_TRUE(s != nullptr);
        EXPECT_TRUE(tag == &kGFKindFontCFF);
        GBuffer cff;
        s->ReadAll(cff);
        GFPeerLibrary peer;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(peer.Get(), cff.GetData(), FT_Long(cff.GetLength()), 0, &face), 0);
        EXPECT_STREQ(FT_Get_Font_Format(face), "CFF");
        EXPECT_EQ(face->num_glyphs, 1);
        FT_Done_Face(face);
    }
}

// A multiple-master font: its axes with their ranges in whole design units
// (fractions cut toward the lower integer), its name, and instances at design
// coordinates whose missing axes take their defaults.
TEST(GFFontMMType1, AxesNameAndInstances)
{
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/mmaxes";
    std::filesystem::create_directories(dir);
    std::ifstream in(std::string(QX_FONTFORMATS_TESTS) + "/data/tinymm.t1a", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        const char* map;
        int32_t low, high;
    } rows[] = {
        {"[[[100 0] [900 1]]]", 100, 900},
        {"[[[300.5 0] [900.75 1]]]", 300, 900},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.map);
        std::string source = text;
        const size_t at = source.find("[[[100 0] [900 1]]]");
        ASSERT_NE(at, std::string::npos);
        // Only the design map changes between rows, so differing axis ranges can come from nothing
        // else.
        source.replace(at, std::strlen("[[[100 0] [900 1]]]"), row.map);
        const std::string t1a = dir + "/mm.t1a", pfb = dir + "/mm.pfb";
        // The temporary stream is closed at the end of this statement, so the whole source is on
        // disk before t1asm reads it.
        std::ofstream(t1a, std::ios::binary) << source;
        const std::string cmd = "/usr/bin/t1asm -b " + t1a + " " + pfb;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        GFFontMMType1 mm(GFTestPath(pfb));
        GStringArray names;
        GFGlyphIndexArray minima, maxima;
        mm.GetAxes(names, minima, maxima);
        ASSERT_EQ(names.GetCount(), 1);
        EXPECT_EQ(names[0].ToUTF8(), "Weight");
        EXPECT_EQ(minima[0], row.low);
        EXPECT_EQ(maxima[0], row.high);
        GString name;
        mm.GetPostScriptName(name);
        EXPECT_FALSE(name.IsEmpty());
        GFDesignCoordinates coordinates;
        // The map is passed in empty and filled in by the call, which is why it is inspected
        // afterwards.
        GFFont instance = mm.CreateInstance(coordinates);
        EXPECT_TRUE(instance.IsFont());
        EXPECT_EQ(coordinates.count("Weight"), 1u);  // the default was added
        // An instance at another weight opens as well and keeps its coordinate.
        GFDesignCoordinates bold = {{"Weight", row.high}};
        GFFont heavy = mm.CreateInstance(bold);
        EXPECT_TRUE(heavy.IsFont());
        EXPECT_EQ(bold["Weight"], row.high);
    }
}
