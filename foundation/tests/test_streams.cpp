/*
 * Checks input streams over memory and files, the wrappers that slice, join, pad, encode or decode
 * them, the output side, and how a stream's kind is told from its bytes. The tests mostly read
 * into a GBuffer and compare it as a string through S. Read returns the number of bytes delivered,
 * which may be fewer than asked, and -1 once nothing is left. Several expected values depend on
 * the position that earlier calls in the same test have left, so the order of the calls matters.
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
// Takes the length from the buffer, so zero bytes inside the data are kept.
std::string S(const GBuffer& b) { return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength())); }
std::string T(const GString& s) { return s.ToUTF8(); }

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
}  // namespace

TEST(MemoryStream, ReadSkipEnd)
{
    GBuffer data("0123456789");
    GMemoryInStream s(data);
    GBuffer out;
    EXPECT_EQ(s.Read(out, 4), 4);
    EXPECT_EQ(S(out), "0123");
    // Skip stops at the end: after 4 of 10 bytes, only 6 of the 10 asked for remain.
    EXPECT_EQ(s.Skip(10), 6);
    EXPECT_EQ(s.Read(out, 1), -1);
    EXPECT_EQ(out.GetLength(), 0);
    // At the end even a request for 0 bytes gives -1, not 0.
    EXPECT_EQ(s.Read(out, 0), -1);
    s.Reset();
    // Back stops at the start in the same way: from position 2 it can go back 2, not 3.
    s.Skip(2);
    EXPECT_EQ(s.Back(3), 2);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.ResetToMark(), -1);
    s.Skip(5);
    // The mark is set at 5 and the read moves on to 8, so ResetToMark returns the 3 bytes it went
    // back. That uses up the mark, and the next call gives -1, as it did before one was set.
    s.Mark();
    s.Read(out, 3);
    EXPECT_EQ(s.ResetToMark(), 3);
    EXPECT_EQ(s.GetPosition(), 5);
    EXPECT_EQ(s.ResetToMark(), -1);
}

TEST(MemoryStream, ReadExactlyPastEndRaises)
{
    GBuffer data("abc");
    GMemoryInStream s(data);
    GBuffer out;
    try {
        // A plain Read would deliver the 3 bytes there are; ReadExactly treats the shortage as an
        // error.
        s.ReadExactly(out, 4);
        FAIL();
    } catch (const GException& e) {
        EXPECT_EQ(e.GetCode(), 2453);
        EXPECT_EQ(T(e.GetMessageText()), "Unexpected end of data");
    }
}

TEST(MemoryStream, CloneIsIndependent)
{
    // The buffer is handed over by pointer here, and the test does not delete it itself. The clone
    // starts at position 4 like its source and must still find the bytes after that source is
    // deleted.
    auto* data = new GBuffer("abcdefgh");
    auto* s = new GMemoryInStream(data);
    GBuffer out;
    s->Skip(4);
    std::unique_ptr<GInStream> c(s->Clone());
    delete s;
    EXPECT_EQ(c->Read(out, 10), 4);
    EXPECT_EQ(S(out), "efgh");
}

TEST(PartialStream, Ranges)
{
    GBuffer data("abcdefgh");
    GMemoryInStream src(data);
    GBuffer out;
    // The numbers are the start in src and the length, where -1 means up to the end. All slices
    // share src, yet each one begins at its own start, whatever the others have read before.
    GPartialInStream p(src, 2, 3);
    EXPECT_EQ(p.Read(out, 10), 3);
    EXPECT_EQ(S(out), "cde");
    EXPECT_EQ(p.Read(out, 10), -1);
    GPartialInStream rest(src, 2, -1);
    EXPECT_EQ(rest.Read(out, 10), 6);
    EXPECT_EQ(S(out), "cdefgh");
    GPartialInStream q(src, 2, 5);
    q.Read(out, 1);
    // One byte has been read already, so cutting the length to 1 leaves nothing.
    q.SetLength(1);
    EXPECT_EQ(q.Read(out, 10), -1);
    GPartialInStream beyond(src, 6, 100);
    EXPECT_EQ(beyond.Read(out, 100), 2);
    GPartialInStream r(src, 1, 4);
    r.Read(out, 2);
    // The clone takes over both the position and the limit: r covers "bcde" and has read "bc", so
    // "de" is left although src goes on to "h".
    std::unique_ptr<GInStream> c(r.Clone());
    EXPECT_EQ(c->Read(out, 10), 2);
    EXPECT_EQ(S(out), "de");
}

TEST(Connector, PartsInSequence)
{
    GBuffer a("ab"), b, c("cd");
    GDynamicArray<GInStream*> parts;
    parts.Append(new GMemoryInStream(a));
    parts.Append(new GMemoryInStream(b));
    parts.Append(new GMemoryInStream(c));
    GInStreamConnector k(parts, true);
    GBuffer out;
    // One Read runs across the borders of the parts. The empty middle part must be passed over;
    // taking its -1 for the end would stop at "ab".
    EXPECT_EQ(k.Read(out, 10), 4);
    EXPECT_EQ(S(out), "abcd");
    EXPECT_EQ(k.GetCurrent(), 2);
    EXPECT_EQ(k.Read(out, 10), -1);
    k.Reset();
    // Three bytes end inside the last part, so the clone needs the current part as well as the
    // position within it to deliver just "d".
    EXPECT_EQ(k.Read(out, 3), 3);
    std::unique_ptr<GInStream> clone(k.Clone());
    EXPECT_EQ(clone->Read(out, 10), 1);
    EXPECT_EQ(S(out), "d");
}

TEST(Streams, LengthHeadAndCompare)
{
    std::string bytes(250000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    GBuffer data(bytes.data(), int32_t(bytes.size())), more(data);
    more.AppendByte(1);
    GMemoryInStream s(data), t(data), u(more);
    s.Skip(100);
    // GetLength counts from the current position: 250000 - 100.
    EXPECT_EQ(s.GetLength(), 249900);
    GBuffer head;
    // The head comes from the start of the stream although the position is 100: byte 5 is 5 * 7 =
    // 35, while byte 105 would be 735 mod 256 = 223. The second call leaves 6 bytes in all, not 4
    // + 6, and ReadMoreHead then adds 2 to reach 8.
    s.ReadHead(head, 4);
    s.ReadHead(head, 6);
    EXPECT_EQ(head.GetLength(), 6);
    EXPECT_EQ(head.GetData()[5], uint8_t(35));
    s.ReadMoreHead(head, 2);
    ASSERT_EQ(head.GetLength(), 8);
    EXPECT_EQ(head.GetData()[7], uint8_t(49));
    s.ReadMoreHead(head, 0);
    EXPECT_EQ(head.GetLength(), 8);
    s.Reset();
    EXPECT_TRUE(s.ContentEquals(t));
    s.Reset();
    // u holds the same 250000 bytes and one more, so comparing the common part alone would wrongly
    // report them equal.
    EXPECT_FALSE(s.ContentEquals(u));
    GBuffer all;
    EXPECT_EQ(s.ReadAll(all), 250000);
    GBuffer copy;
    GMemoryOutStream mo(copy);
    s.Reset();
    EXPECT_EQ(GCopyStream(s, mo), 250000);
    EXPECT_EQ(copy, data);
    // A pending cancel ends the copy at the next chunk.
    static_cast<GDefaultProgressCenter*>(GProgressCenter::GetInstance())->RequestAbort();
    s.Reset();
    EXPECT_THROW(GCopyStream(s, mo), GAbortException);
}

TEST(FileStream, SharedReadersAndErrors)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/data.bin", "0123456789");
    GFileInStream a(PathOf(dir + "/data.bin"));
    // a and b read in turn, and each goes on from its own position. With one position for both,
    // the first read of b would give "34" instead of "01".
    std::unique_ptr<GInStream> b(a.Clone());
    GBuffer out;
    EXPECT_EQ(a.Read(out, 3), 3);
    EXPECT_EQ(S(out), "012");
    EXPECT_EQ(b->Read(out, 2), 2);
    EXPECT_EQ(S(out), "01");
    EXPECT_EQ(a.Read(out, 3), 3);
    EXPECT_EQ(S(out), "345");
    EXPECT_EQ(b->Read(out, 1), 1);
    EXPECT_EQ(S(out), "2");
    EXPECT_EQ(a.GetSize(), 10);
    // a has read 6 of the 10 bytes by now, so 4 are left to skip.
    EXPECT_EQ(a.Skip(100), 4);
    EXPECT_EQ(a.Read(out, 1), -1);
    a.Reset();
    EXPECT_EQ(a.GetLength(), 10);
    try {
        GFileInStream missing(PathOf(dir + "/missing.bin"));
        FAIL();
    } catch (const PWin32SystemException& e) {
        EXPECT_EQ(e.GetSystemError(), ENOENT);
        std::string full = T(e.GetFullMessageText());
        EXPECT_NE(full.find("missing.bin: "), std::string::npos) << full;
    }
    // The context depth must be back at 0 after the failed open, or later errors would start with
    // context that is no longer theirs.
    EXPECT_EQ(GGetExceptionContextDepth(), 0);
}

TEST(FileStream, OutputLazyWriteAndAtomicReplace)
{
    std::string dir = MakeScratchFolder();
    GPathName p = PathOf(dir + "/new/sub/out.txt");
    {
        // The block destroys the stream before the file is read back, so the check does not depend
        // on when the bytes reach the file.
        GFileOutStream o(p, 1);
        EXPECT_EQ(o.Write(GBuffer("hello ")), 6);
        EXPECT_EQ(o.Write(GBuffer("world")), 5);
    }
    EXPECT_EQ(ReadFile(dir + "/new/sub/out.txt"), "hello world");
    // A file opened for writing only starts read-only; the first write reopens it.
    GFile f(p, false);
    f.Open(kGFileWrite);
    EXPECT_TRUE(f.GetLazyWrite());
    GBuffer got;
    EXPECT_EQ(f.Read(got, 5), 5);
    f.SetLazyWrite(false);
    // The 5 bytes read have left the position at 5. It is marked as pending and applied again
    // after the reopening, so the underscore replaces the space; written at 0 it would give "_ello
    // world".
    f.Reopen(kGFileRead | kGFileWrite);
    f.SetPositionPending(true);
    f.ApplyPosition();
    f.Write(GBuffer("_"));
    f.CloseFile();
    EXPECT_EQ(ReadFile(dir + "/new/sub/out.txt"), "hello_world");
    // The replacement keeps the mode of the file it replaces (not mkstemp's 0600),
    // and a new file gets the mode of any new file.
    ASSERT_EQ(chmod((dir + "/new/sub/out.txt").c_str(), 0644), 0);
    GWriteFileAtomically(p, GBuffer("replaced"));
    EXPECT_EQ(ReadFile(dir + "/new/sub/out.txt"), "replaced");
    struct stat st;
    ASSERT_EQ(stat((dir + "/new/sub/out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // With a mask of 022 the usual 0666 of a new file becomes 0644, whatever mask the test was
    // started with. The old mask is put back at once because it holds for the whole process.
    mode_t mask = umask(022);
    GWriteFileAtomically(PathOf(dir + "/fresh.txt"), GBuffer("x"));
    umask(mask);
    ASSERT_EQ(stat((dir + "/fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    {
        // A file held by a writer of the library is in use; a closed one is not.
        GFileOutStream w(PathOf(dir + "/fresh.txt"), 0);
        w.Write(GBuffer("y"));
        EXPECT_TRUE(PathOf(dir + "/fresh.txt").IsInUse());
    }
    EXPECT_FALSE(PathOf(dir + "/fresh.txt").IsInUse());
    {
        // Given true, the GFile removes its file when it goes out of scope; f above was made with
        // false and leaves its file in place.
        GFile temp(PathOf(dir + "/temp.txt"), true);
        temp.Open(kGFileWrite | kGFileCreateAlways);
        temp.Write(GBuffer("x"));
    }
    EXPECT_FALSE(PathOf(dir + "/temp.txt").FileExists());
    EXPECT_EQ(GFile(PathOf(dir + "/nothing"), false).GetOSSize(), -1);
}

TEST(Filters, Padding)
{
    GBuffer six("abcdef"), empty;
    // Padding fills up to a multiple of 4, so 6 bytes gain two dots. An empty source is already a
    // multiple and gets no block of dots.
    GPaddedInStream p(new GMemoryInStream(six), 4, '.');
    GBuffer out;
    EXPECT_EQ(p.Read(out, 16), 8);
    EXPECT_EQ(S(out), "abcdef..");
    EXPECT_EQ(p.Read(out, 16), -1);
    GPaddedInStream e(new GMemoryInStream(empty), 4, '.');
    EXPECT_EQ(e.Read(out, 16), -1);
}

TEST(Filters, Hex)
{
    GBuffer bytes("\x01\xab", 2);
    GHexEncode enc(new GMemoryInStream(bytes), true);
    GBuffer out;
    EXPECT_EQ(enc.Read(out, 16), 5);
    EXPECT_EQ(S(out), "01ab>");
    EXPECT_EQ(enc.Read(out, 16), -1);
    // A Read may end between the two digits of one byte; the second digit must be kept for the
    // next call.
    GHexEncode three(new GMemoryInStream(bytes), true);
    three.Read(out, 3);
    EXPECT_EQ(S(out), "01a");
    three.Read(out, 3);
    EXPECT_EQ(S(out), "b>");
    // White space is skipped, upper-case digits are accepted, and the data may end with or without
    // ">". A single last digit counts as the high half of its byte, so "1>" gives 0x10.
    struct {
        const char* in;
        std::string out;
    } rows[] = {{"01 AB\n>", std::string("\x01\xab", 2)}, {"1>", "\x10"}, {"4142", "AB"}};
    for (auto& r : rows) {
        GBuffer src(r.in);
        GHexDecode dec(new GMemoryInStream(src));
        GBuffer all, chunk;
        while (dec.Read(chunk, 16) > 0)
            all.Append(chunk);
        EXPECT_EQ(S(all), r.out) << r.in;
    }
    GBuffer bad("0x12");
    GHexDecode dec(new GMemoryInStream(bad));
    try {
        dec.Read(out, 4);
        FAIL();
    } catch (const GException& e) {
        EXPECT_EQ(e.GetCode(), 2452);
        EXPECT_EQ(T(e.GetMessageText()), "Invalid data to decode");
    }
}

TEST(Filters, ScrambleEveryByte)
{
    // Every byte value takes part, so a mapping that sends two values to the same one would show
    // after the round trip.
    GBuffer all;
    for (int i = 0; i < 256; ++i)
        all.AppendByte(uint8_t(i));
    GBuffer scrambled;
    GMemoryOutStream mem(scrambled);
    GEncryptOutStream enc(mem);
    EXPECT_EQ(enc.Write(all), 256);
    EXPECT_NE(scrambled, all);
    GDecryptInStream dec(new GMemoryInStream(scrambled));
    GBuffer back;
    EXPECT_EQ(dec.Read(back, 1000), 256);
    EXPECT_EQ(back, all);
    // This filter answers Clone with nullptr, so callers that clone an arbitrary stream have to
    // check the result.
    EXPECT_EQ(dec.Clone(), nullptr);
}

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
    int checked = 0;
    for (auto& r : rows) {
        GPathName p = PathOf(r.path);
        if (!p.FileExists())
            continue;
        GFileInStream s(p);
        EXPECT_EQ(s.GetKind(), r.kind) << r.path;
        // The kind is judged from the start of the file even when the stream stands at 3.
        s.Skip(3);
        EXPECT_TRUE(s.IsKind(r.kind)) << r.path;
        GBuffer out;
        EXPECT_EQ(s.Read(out, 1), 1);  // the caller's stream kept its position
        EXPECT_EQ(s.GetStreamPosition(), 4);
        ++checked;
    }
    // Files that are absent are passed over above; this keeps the test from succeeding with too
    // few of its 9 rows tried.
    EXPECT_GE(checked, 6);
    GPathName ttf = PathOf("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    if (ttf.FileExists()) {
        GFileInStream s(ttf);
        int32_t len = 0;
        EXPECT_TRUE(s.IsTrueTypeFont(len));
        EXPECT_EQ(len, s.GetSize());
    }
    EXPECT_EQ(T(GGetStreamKindName(kGStreamPDF)), "Portable Document Format (PDF)");
    // A kind without a name gives an empty text, not an error.
    EXPECT_EQ(T(GGetStreamKindName(kGStreamXML)), "");
}

TEST(StreamKind, CraftedHeads)
{
    auto kind = [](const std::string& bytes) {
        GBuffer b(bytes.data(), int32_t(bytes.size()));
        GMemoryInStream s(b);
        return s.GetKind();
    };
    EXPECT_EQ(kind(""), kGStreamEmpty);
    GBuffer empty;
    // GetKind reports kGStreamEmpty for such a stream but IsKind denies it, so the two calls
    // cannot replace each other here.
    EXPECT_FALSE(GMemoryInStream(empty).IsKind(kGStreamEmpty));
    EXPECT_EQ(kind("xx%PDF-1.4\n"), kGStreamPDF);
    // "PDF" must start within 10 bytes of the comment, which "%!PS-Adobe" itself fills.
    EXPECT_EQ(kind("%!PS-AdobePDF\n"), kGStreamPostScript);
    EXPECT_EQ(kind("%!PS-Adobe-3.0   PDF\n"), kGStreamPostScript);
    // EPSF counts on the first line only; on the second line, as in the next case, the stream
    // stays plain PostScript.
    EXPECT_EQ(kind("%!PS-Adobe-3.0 EPSF-3.0\n%%x"), kGStreamEPS);
    EXPECT_EQ(kind("%!PS-Adobe-3.0\n%%EPSF"), kGStreamPostScript);
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n";
    // The binary EPS header gives the place of the PostScript part as a little-endian number, 0x20
    // = 32. The 4 + 4 + 24 bytes put ps exactly there.
    std::string dos = std::string("\xC5\xD0\xD3\xC6", 4) + std::string("\x20\0\0\0", 4) + std::string(24, '\0') + ps;
    EXPECT_EQ(kind(dos), kGStreamEPS);
    EXPECT_EQ(kind(std::string("\x80\x01") + "xxxx%!PS-AdobeFont-1.0"), kGStreamPFB);
    EXPECT_EQ(kind("%!FontType1 /BlendDesignPositions"), kGStreamMMType1);
    EXPECT_EQ(kind("%!PS-AdobeFont-1.0 %This file serves as a place holder in the Windows font registry"),
              kGStreamPostScript);
    EXPECT_EQ(kind(std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF"), kGStreamJPEG);
    EXPECT_EQ(kind("GIF89a...."), kGStreamGIF);
    // The size field after "BM" says 10, which is the true length of these bytes.
    EXPECT_EQ(kind(std::string("BM\x0a\0\0\0abcd", 10)), kGStreamBitmap);
    EXPECT_EQ(kind("<?xml version"), kGStreamXML);
    // A profile begins with its own size in big-endian order, here 200 as the stream really has.
    // The 100 bytes below also state their size correctly but are shorter than the 128-byte ICC
    // header.
    std::string icc(200, 'x');
    icc[0] = 0; icc[1] = 0; icc[2] = 0; icc[3] = char(200);
    EXPECT_EQ(kind(icc), kGStreamICC);
    std::string shortIcc(100, 'x');
    shortIcc[0] = 0; shortIcc[1] = 0; shortIcc[2] = 0; shortIcc[3] = char(100);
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
        // Each directory entry takes 16 bytes: tag, checksum, offset and length. With the 12 bytes
        // before them, 8 entries end at 140, so the usual offset of 200 lies inside the 300 bytes.
        for (const char* tag : {"CFF ", "cmap", "head", "hhea", "hmtx", "maxp", "post", "name"}) {
            s += tag;
            s += std::string(4, '\0');
            // The tag is made a string because comparing the bare pointers would compare
            // addresses, not letters.
            uint32_t off = std::string(tag) == "post" ? postOffset : 200;
            s += char(off >> 24);
            s += char(off >> 16);
            s += char(off >> 8);
            s += char(off);
            s += std::string(4, '\0');
        }
        s += std::string(300 - s.size(), '\0');
        return s;
    };
    auto kind = [](const std::string& bytes) {
        GBuffer b(bytes.data(), int32_t(bytes.size()));
        return GMemoryInStream(b).GetKind();
    };
    // Offset 250 is inside the 300 bytes; 300 is the first one past them, so this pair tests the
    // exact limit.
    EXPECT_EQ(kind(build(250)), kGStreamOpenTypeCFF);
    EXPECT_EQ(kind(build(300)), kGStreamNotImplemented);
}
