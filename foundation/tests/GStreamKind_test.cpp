/*
 * Checks how a stream's kind is told from its leading bytes, first on font, image and document
 * files installed on the machine, then on small heads built in memory. The crafted heads sit close
 * to the limits of the detection, so each shows one condition that accepts or refuses a kind.
 * Detection must leave the caller's read position alone, which the first test checks between two
 * reads.
 */
#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GFilterStreams.h"
#include "foundation/GInStream.h"
#include "foundation/GLanguage.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <string>

namespace {
std::string T(const GString& s) { return s.ToUTF8(); }

}  // namespace

// Kinds of real files on this machine and of crafted heads.
TEST(StreamKind, RealFiles)
{
    struct {
        const char* path;
        GStreamKind kind;
    } rows[] = {
        {"/usr/share/fonts/type1/urw-base35/C059-Bold.t1", kGStreamPFA},
        {"/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb", kGStreamPFB},
        {"/usr/share/fonts/type1/urw-base35/C059-Bold.afm", kGStreamAFM},
        {"/usr/share/fonts/opentype/urw-base35/C059-Bold.otf", kGStreamOpenTypeCFF},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", kGStreamTrueType},
        {"/usr/share/color/icc/sRGB.icc", kGStreamICC},
        {"/usr/share/ghostscript/10.00.0/Resource/CMap/78-H", kGStreamCMap},
        {"/usr/share/matplotlib/mpl-data/images/hand.pdf", kGStreamPDF},
        {"/usr/lib/python3/dist-packages/skimage/data/multipage_rgb.tif", kGStreamTIFF},
    };
    // Counts the files found, since paths missing on this machine are skipped.
    int checked = 0;
    for (auto& r : rows) {
        GPathName p = PathOf(r.path);
        if (!p.FileExists())
            continue;
        GFileInStream s(p);
        EXPECT_EQ(s.GetKind(), r.kind) << r.path;
        // Moves off the start before asking again: three skipped bytes plus the one read below
        // must give position 4, wherever IsKind looked in between.
        s.Skip(3);
        EXPECT_TRUE(s.IsKind(r.kind)) << r.path;
        GBuffer out;
        EXPECT_EQ(s.Read(out, 1), 1);  // the caller's stream kept its position
        EXPECT_EQ(s.GetStreamPosition(), 4);
        ++checked;
    }
    // With fewer than six of the nine files present the test fails instead of passing with little
    // checked.
    EXPECT_GE(checked, 6);
    GPathName ttf = PathOf("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    if (ttf.FileExists()) {
        GFileInStream s(ttf);
        int32_t len = 0;
        // For a plain font file the reported length covers the whole file.
        EXPECT_TRUE(s.IsTrueTypeFont(len));
        EXPECT_EQ(len, s.GetSize());
    }
    EXPECT_EQ(T(GGetStreamKindName(kGStreamPDF)), "Portable Document Format (PDF)");
    // A kind can be detected and still have no display name; the text is then empty.
    EXPECT_EQ(T(GGetStreamKindName(kGStreamXML)), "");
}

TEST(StreamKind, CraftedHeads)
{
    // Heads holding zero bytes need std::string with an explicit length, as a bare literal would
    // end at the first zero.
    auto kind = [](const std::string& bytes) {
        GBuffer b(bytes.data(), int32_t(bytes.size()));
        GMemoryInStream s(b);
        return s.GetKind();
    };
    EXPECT_EQ(kind(""), kGStreamEmpty);
    GBuffer empty;
    // GetKind reports an empty stream as empty, yet IsKind denies that same kind.
    EXPECT_FALSE(GMemoryInStream(empty).IsKind(kGStreamEmpty));
    // The mark may follow stray bytes, here two.
    EXPECT_EQ(kind("xx%PDF-1.4\n"), kGStreamPDF);
    // "PDF" must start within 10 bytes of the comment, which "%!PS-Adobe" itself fills.
    EXPECT_EQ(kind("%!PS-AdobePDF\n"), kGStreamPostScript);
    EXPECT_EQ(kind("%!PS-Adobe-3.0   PDF\n"), kGStreamPostScript);
    EXPECT_EQ(kind("%!PS-Adobe-3.0 EPSF-3.0\n%%x"), kGStreamEPS);
    // EPSF counts on the first line only; on the second the text stays plain PostScript.
    EXPECT_EQ(kind("%!PS-Adobe-3.0\n%%EPSF"), kGStreamPostScript);
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n";
    // The binary header is 4 + 4 + 24 = 32 bytes, and its little-endian offset 0x20 is 32, so it
    // points exactly at the PostScript text.
    std::string dos = std::string("\xC5\xD0\xD3\xC6", 4) + std::string("\x20\0\0\0", 4) + std::string(24, '\0') + ps;
    EXPECT_EQ(kind(dos), kGStreamEPS);
    EXPECT_EQ(kind(std::string("\x80\x01") + "xxxx%!PS-AdobeFont-1.0"), kGStreamPFB);
    EXPECT_EQ(kind("%!FontType1 /BlendDesignPositions"), kGStreamMMType1);
    EXPECT_EQ(kind("%!PS-AdobeFont-1.0 %This file serves as a place holder in the Windows font registry"),
              kGStreamPostScript);
    EXPECT_EQ(kind(std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF"), kGStreamJPEG);
    EXPECT_EQ(kind("GIF89a...."), kGStreamGIF);
    // The little-endian size field holds 10, the true length: 2 + 4 + 4 bytes.
    EXPECT_EQ(kind(std::string("BM\x0a\0\0\0abcd", 10)), kGStreamBitmap);
    EXPECT_EQ(kind("<?xml version"), kGStreamXML);
    std::string icc(200, 'x');
    icc[0] = 0;
    icc[1] = 0;
    icc[2] = 0;
    // The first four bytes are a big-endian size, 200, which matches the stream length.
    icc[3] = char(200);
    EXPECT_EQ(kind(icc), kGStreamICC);
    std::string shortIcc(100, 'x');
    shortIcc[0] = 0;
    shortIcc[1] = 0;
    shortIcc[2] = 0;
    // The size field matches here too, but 100 bytes cannot hold the 128-byte ICC header.
    shortIcc[3] = char(100);
    EXPECT_EQ(kind(shortIcc), kGStreamNotImplemented);
    std::string ttc = "ttcf" + std::string("\0\1\0\0\0\0\0\x10", 8) + std::string(40, '\0');
    EXPECT_EQ(kind(ttc), kGStreamTTC);
    // An sfnt directory that claims more tables than its head holds: no read beyond it.
    std::string otto = "OTTO" + std::string("\xff\xff", 2) + std::string(6, '\0') + "CFF " + std::string(12, '\0');
    EXPECT_EQ(kind(otto), kGStreamNotImplemented);
}

TEST(StreamKind, OpenTypeTableOffsets)
{
    // "OTTO" with 8 tables; the "post" table's offset lies beyond the stream: missing.
    auto build = [](uint32_t postOffset) {
        std::string s = "OTTO";
        s += std::string("\0\x08", 2) + std::string(6, '\0');
        for (const char* tag : {"CFF ", "cmap", "head", "hhea", "hmtx", "maxp", "post", "name"}) {
            s += tag;
            s += std::string(4, '\0');
            uint32_t off = std::string(tag) == "post" ? postOffset : 200;
            s += char(off >> 24);
            s += char(off >> 16);
            s += char(off >> 8);
            s += char(off);
            s += std::string(4, '\0');
        }
        // The directory takes 12 + 8 * 16 = 140 bytes; padding brings the stream to exactly 300.
        s += std::string(300 - s.size(), '\0');
        return s;
    };
    auto kind = [](const std::string& bytes) {
        GBuffer b(bytes.data(), int32_t(bytes.size()));
        return GMemoryInStream(b).GetKind();
    };
    EXPECT_EQ(kind(build(250)), kGStreamOpenTypeCFF);
    // Offset 300 equals the length, so it is already outside; 250 above is inside.
    EXPECT_EQ(kind(build(300)), kGStreamNotImplemented);
}
