/*
 * Checks the bytes a text writer produces in a two-byte and a one-byte encoding, and how a file
 * output stream truncates, skips and makes folders. Writers and streams live in inner blocks, so
 * they are destroyed before their output is compared. The line-end mode belongs to the whole
 * library, so the writer tests set it themselves and leave it at (true, true).
 */
#include "foundation/GFile.h"
#include "foundation/GLibrary.h"
#include "foundation/GText2BinStream.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
}  // namespace

TEST(TextWriter, MarksLineEndsAndQuotes)
{
    GSetLineEndMode(true, true);
    // Inside the quotes, a quote gets a backslash and the CR LF pair becomes a single \n escape.
    // That makes 10 characters, or 2 + 10 * 2 = 22 bytes with the leading mark; the length is
    // given because the literal contains zeros. The mark stands in a literal of its own, since an
    // "a" directly after \xFE would be read as another hex digit.
    struct Case {
        GEncoding* encoding;
        std::string expected;
    } cases[] = {
        {GUnicodeEncoding::GetInstance(), std::string("\xFF\xFE"
                                                      "a\0\r\0\n\0\"\0x\0\\\0\"\0\\\0n\0\"\0",
                                                      22)},
        {GWinAnsiEncoding::GetInstance(), "a\r\n\"x\\\"\\n\""},
    };
    for (const Case& c : cases) {
        GBuffer out;
        {
            GText2BinStream w(new GMemoryOutStream(out), c.encoding);
            w.WriteCString("a");
            w.WriteLineEnd();
            w.WriteQuoted(GString("x\"\r\n"));
        }
        EXPECT_EQ(S(out), c.expected);
        // WriteText is WriteString under its other name: the text in the writer's encoding.
        GBuffer text, string;
        {
            GText2BinStream a(new GMemoryOutStream(text), c.encoding);
            a.WriteText(GString("x\"\r\n"));
            GText2BinStream b(new GMemoryOutStream(string), c.encoding);
            b.WriteString(GString("x\"\r\n"));
        }
        EXPECT_EQ(S(text), S(string));
        // Two empty results would also be equal, so this makes sure that the four characters were
        // written.
        EXPECT_GE(text.GetLength(), 4);
    }
}

// A writer's line end is the platform's (CR LF), kept from its making: the library's
// line-end mode, which the text conversions follow, does not change it.
TEST(TextWriter, LineEndIsThePlatformsWhateverTheMode)
{
    GSetLineEndMode(true, true);
    GBuffer out;
    {
        GSetLineEndMode(false, true);
        GText2BinStream w(new GMemoryOutStream(out), GWinAnsiEncoding::GetInstance());
        w.WriteLineEnd();
        GSetLineEndMode(true, false);
        w.WriteLineEnd();
        GSetLineEndMode(true, true);
        w.WriteLineEnd();
    }
    EXPECT_EQ(S(out), "\r\n\r\n\r\n");
    GBuffer wide;
    {
        GSetLineEndMode(false, true);
        GText2BinStream w(new GMemoryOutStream(wide), GUnicodeEncoding::GetInstance());
        w.WriteLineEnd();
        GSetLineEndMode(true, true);
    }
    // The mark comes first even when a line end is all that is written: 2 bytes and then 4.
    EXPECT_EQ(S(wide), std::string("\xff\xfe\r\0\n\0", 6));
}

TEST(FileOutStream, TruncationSkipAndFolders)
{
    std::string dir = MakeScratchFolder();
    std::string path = dir + "/a/b/out.bin";
    {
        GFileOutStream out(PathOf(path), 1);  // the missing folders are made
        out.Write(GBuffer("0123456789"));
    }
    {
        // With 0 the old content stays and writing begins at its start, so only the first two of
        // the ten bytes change.
        GFileOutStream out(PathOf(path), 0);
        out.Write(GBuffer("ab"));
    }
    EXPECT_EQ(ReadFile(path), "ab23456789");
    {
        GFileOutStream out(PathOf(path), 1);
        out.Write(GBuffer("xy"));
        // Skipping past the end leaves a gap: "z" lands at offset 5, and bytes 2 to 4 read back as
        // zeros. Digits would show there if opening with 1 had not emptied the file.
        EXPECT_EQ(out.Skip(3), 3);
        out.Write(GBuffer("z"));
    }
    EXPECT_EQ(ReadFile(path), std::string("xy\0\0\0z", 6));
}

// Truncation is asked by any true value, not by 1 alone.
TEST(FileOutStream, AnyTrueTruncateEmptiesTheFile)
{
    std::string dir = MakeScratchFolder();
    std::string path = dir + "/t.bin";
    {
        GFileOutStream out(PathOf(path), 1);
        out.Write(GBuffer("0123456789"));
    }
    {
        // If only 1 were accepted, the old digits would remain and the file would hold
        // "ab23456789".
        GFileOutStream out(PathOf(path), 2);
        out.Write(GBuffer("ab"));
    }
    EXPECT_EQ(ReadFile(path), "ab");
}
