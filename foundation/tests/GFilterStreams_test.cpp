#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GFilterStreams.h"
#include "foundation/GInStream.h"
#include "foundation/GLanguage.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <string>

namespace {
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
std::string T(const GString& s) { return s.ToUTF8(); }
// What a command writes to its standard output.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        pclose(p);
    }
    return text;
}

}  // namespace

TEST(Filters, Padding)
{
    GBuffer six("abcdef"), empty;
    GPaddedInStream p(new GMemoryInStream(six), 4, '.');
    GBuffer out;
    EXPECT_EQ(p.Read(out, 16), 8);
    EXPECT_EQ(S(out), "abcdef..");
    EXPECT_EQ(p.Read(out, 16), -1);
    GPaddedInStream e(new GMemoryInStream(empty), 4, '.');
    EXPECT_EQ(e.Read(out, 16), -1);
    // A read of nothing delivers nothing and is no end of the stream.
    GPaddedInStream z(new GMemoryInStream(six), 4, '.');
    EXPECT_EQ(z.Read(out, 0), 0);
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_EQ(z.Read(out, 3), 3);
    EXPECT_EQ(S(out), "abc");
}

// Odd read sizes leave a digit pending for the next read; no digit may be lost on
// the way, whatever the sizes, and the text is the one Python's bytes.hex() gives.
TEST(Filters, HexEncodeKeepsEveryDigitAcrossOddReads)
{
    std::string raw;
    for (int i = 0; i < 37; ++i)
        raw += char((i * 53 + 7) & 0xFF);
    const std::string expected =
        Output("python3 -c \"import sys; sys.stdout.write(bytes([(i * 53 + 7) & 255 for i in range(37)]).hex())\"");
    ASSERT_EQ(expected.size(), raw.size() * 2);
    for (int32_t n : {1, 3, 5, 7, 9, 16}) {
        GBuffer bytes(raw.data(), int32_t(raw.size()));
        GHexEncode enc(new GMemoryInStream(bytes), true);
        std::string all;
        GBuffer out;
        int32_t r;
        while ((r = enc.Read(out, n)) > 0) {
            EXPECT_LE(out.GetLength(), n + 1) << n;
            all += S(out);
        }
        EXPECT_EQ(all, expected + ">") << "reads of " << n;
    }
}

TEST(Filters, Hex)
{
    GBuffer bytes("\x01\xab", 2);
    GHexEncode enc(new GMemoryInStream(bytes), true);
    GBuffer out;
    EXPECT_EQ(enc.Read(out, 16), 5);
    EXPECT_EQ(S(out), "01ab>");
    EXPECT_EQ(enc.Read(out, 16), -1);
    GHexEncode three(new GMemoryInStream(bytes), true);
    three.Read(out, 3);
    EXPECT_EQ(S(out), "01a");
    three.Read(out, 3);
    EXPECT_EQ(S(out), "b>");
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
    EXPECT_EQ(dec.Clone(), nullptr);
}
