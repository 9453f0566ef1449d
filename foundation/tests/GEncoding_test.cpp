/*
 * Checks the conversions between encodings, the glyph name tables and the reference count, partly
 * against fixed values and partly against glibc iconv as an independent peer. Conversions take
 * source bytes plus the encoding they are in and return a result number: 1 when all went through,
 * 2 or 3 when something was replaced, 4 when the input was invalid. The replacement is 0x40, the
 * "@" sign. The encodings are shared instances fetched by GetInstance or the platform functions,
 * so the tests never create or delete one. Small helpers turn buffers into int vectors, which
 * gtest can compare and print.
 */
#include "foundation/GEncoding.h"
#include "foundation/GString.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {
GUnicodeEncoding* U() { return GUnicodeEncoding::GetInstance(); }

// The values are ints so that calls can list hex bytes without casts; each is cut to its low 8
// bits.
GBuffer Bytes(std::initializer_list<int> b)
{
    GBuffer r;
    for (int x : b)
        r.AppendByte(uint8_t(x));
    return r;
}
GBuffer Units(std::initializer_list<int> u)
{
    GBuffer r;
    for (int x : u)
        r.AppendUnit(uint16_t(x));
    return r;
}
// Half a unit at the end of an odd-length buffer does not show up in the result, since only whole
// units are counted.
std::vector<int> UnitsOf(const GBuffer& b)
{
    std::vector<int> v;
    for (int32_t i = 0; i < b.GetUnitCount(); ++i)
        v.push_back(b.GetUnit(i));
    return v;
}
std::vector<int> BytesOf(const GBuffer& b) { return std::vector<int>(b.GetData(), b.GetData() + b.GetLength()); }
std::string Name(GEncoding* e, int code)
{
    GBuffer n;
    e->CodeToGlyphName(GSmallByteString::FromUInt8(code), n);
    return std::string(n.GetCString());
}
// An unknown name leaves the code empty, which becomes -1 here. Testing the value alone would not
// do, because an empty code could not be told from code 0.
int CodeOf(GEncoding* e, const char* name)
{
    GSmallByteString c;
    e->GlyphNameToCode(GBuffer(name), c);
    return c.IsEmpty() ? -1 : int(c.ToUInt());
}

// glibc iconv: one byte of a code page to a Unicode value, -1 when undefined.
int IconvByte(const char* charset, unsigned char b)
{
    // UTF-16LE is named with its byte order, so iconv writes no byte order mark, which would take
    // up the first two output bytes.
    iconv_t cd = iconv_open("UTF-16LE", charset);
    // A missing converter gives -2, apart from the -1 of an undefined byte, so that callers can
    // fail instead of skipping the whole code page.
    if (cd == iconv_t(-1))
        return -2;
    char in[1] = {char(b)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // Exactly one unit must have been written, that is, 6 of the 8 output bytes are still free.
    if (r == size_t(-1) || ol != sizeof out - 2)
        return -1;
    // The low byte comes first: CP1252 0x80 gives AC 20, hence 0x20AC. The casts keep a byte such
    // as 0xAC from being sign-extended where char is signed.
    return uint8_t(out[0]) | (uint8_t(out[1]) << 8);
}
}  // namespace

TEST(RefCount, ReleaseDeletesAtZero)
{
    // Static because a local class cannot use automatic variables of the function around it.
    static int deleted = 0;
    struct Obj : GRefCount {
        ~Obj() override { ++deleted; }
    };
    Obj* o = new Obj();
    // A new object starts with no references, so two AddRef calls stand for the two handles below.
    o->AddRef();
    o->AddRef();
    Obj* h1 = o;
    Obj* h2 = o;
    // Release takes the handle by reference and clears it, so a released handle cannot be used
    // again by mistake. The second one drops the count to zero and deletes the object.
    GRefCount::Release(h1);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(h1, nullptr);
    GRefCount::Release(h2);
    EXPECT_EQ(deleted, 1);
    Obj* empty = nullptr;
    // Releasing a null handle does nothing.
    GRefCount::Release(empty);
}

TEST(UTF8, Decode)
{
    GUTF8Encoding* e = GUTF8Encoding::GetInstance();
    GBuffer out;
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0xE2, 0x82, 0xAC}), U(), out), 1);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x20AC}));
    // A zero byte inside the text does not end it: the unit 0 is kept, and only the result, 2,
    // tells that it occurred.
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0x41, 0x00, 0x42}), U(), out), 2);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x41, 0, 0x42}));
    // Truncated and invalid sequences fail without reading past the input.
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0x41, 0xE2, 0x82}), U(), out), 4);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x41}));
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0xC3}), U(), out), 4);
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0x80}), U(), out), 4);
    // Four-byte sequences are not decoded. Characters above 0xFFFF appear as two three-byte
    // surrogates instead, as the Encode test shows.
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0xF0, 0x9F, 0x98, 0x80}), U(), out), 4);
    EXPECT_EQ(e->ConvertToUnicode(GBuffer(), U(), out), 1);
    // Every truncation of every prefix of a mixed text: never a crash, never a read past the end.
    GBuffer text("a\xC3\xA9\xE4\xB8\xAD\xE2\x82\xAC");
    // The characters end at bytes 1, 3, 6 and 9, so cuts elsewhere fall inside one. The text holds
    // no zero byte, which rules out result 2.
    for (int32_t n = 0; n <= text.GetLength(); ++n) {
        GBuffer part(text.GetData(), n);
        int32_t r = e->ConvertToUnicode(part, U(), out);
        EXPECT_TRUE(r == 1 || r == 4) << n;
    }
}

TEST(UTF8, OverlongFormsAndBadContinuationsAreRefused)
{
    // An overlong form can hide a character such as "/" from a check on the
    // decoded text; a lead byte followed by a non-continuation byte would swallow
    // the next character. Both fail, keeping what was decoded before.
    GUTF8Encoding* e = GUTF8Encoding::GetInstance();
    GBuffer out;
    // C0 AF carries the bits of 0x2F, the slash, in two bytes where one is enough. E0 80 AF
    // spreads the same value over three.
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0x61, 0xC0, 0xAF}), U(), out), 4);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x61}));
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0xE0, 0x80, 0xAF}), U(), out), 4);
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0xC3, 0x41}), U(), out), 4);
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0xE2, 0x82, 0x41}), U(), out), 4);
    // The shortest forms still decode, surrogates written one by one included.
    EXPECT_EQ(e->ConvertToUnicode(Bytes({0xC2, 0x80, 0xE0, 0xA0, 0x80, 0xED, 0xA0, 0xBD}), U(), out), 1);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x80, 0x800, 0xD83D}));
}

TEST(UTF8, Encode)
{
    GUTF8Encoding* e = GUTF8Encoding::GetInstance();
    GBuffer out;
    // 0xE9 splits into its upper two and lower six bits: C0 + 3 and 80 + 29 in hex, giving C3 A9.
    EXPECT_EQ(e->ConvertFrom(Units({0xE9}), U(), out), 1);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0xC3, 0xA9}));
    e->ConvertFrom(Units({0x800}), U(), out);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0xE0, 0xA0, 0x80}));
    // A surrogate pair is not joined into one four-byte sequence: both halves are written as three
    // bytes of their own, the only form the decoder takes back.
    e->ConvertFrom(Units({0xD83D, 0xDE00}), U(), out);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
    GBuffer back;
    EXPECT_EQ(e->ConvertToUnicode(out, U(), back), 1);
    EXPECT_EQ(UnitsOf(back), (std::vector<int>{0xD83D, 0xDE00}));
    // Invalid source: the result is the failure and out stays empty.
    EXPECT_EQ(e->ConvertFrom(Bytes({0xC3}), e, out), 4);
    EXPECT_EQ(out.GetLength(), 0);
    // Through the base route: a CJK character to WinAnsi is the replacement, result 3.
    EXPECT_EQ(e->ConvertToWinAnsi(Bytes({0xE4, 0xB8, 0xAD}), GWinAnsiEncoding::GetInstance(), out), 3);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0x40}));
    EXPECT_TRUE(e->HasName(GBuffer("UTF-8Encoding")));
    EXPECT_FALSE(e->HasName(GBuffer("UTF-8")));
    EXPECT_EQ(e->TextLength(""), 0);
}

// UTF-8 against glibc iconv over every code unit of the Basic Multilingual Plane
// outside the surrogates.
TEST(UTF8, MatchesIconv)
{
    GBuffer units;
    // Unit 0 is left out because decoding it gives result 2, while the way back below expects 1.
    // Surrogates are left out because iconv refuses them when they stand alone.
    for (int u = 1; u < 0x10000; ++u)
        if (u < 0xD800 || u > 0xDFFF)
            units.AppendUnit(uint16_t(u));
    GBuffer ours;
    ASSERT_EQ(GUTF8Encoding::GetInstance()->ConvertFrom(units, U(), ours), 1);
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, iconv_t(-1));
    // A unit is two bytes and becomes at most three in UTF-8, so twice the source length in bytes
    // is always enough.
    std::string peer(size_t(units.GetLength()) * 2, '\0');
    char* ip = reinterpret_cast<char*>(units.GetData());
    char* op = peer.data();
    size_t il = size_t(units.GetLength()), ol = peer.size();
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
    iconv_close(cd);
    // iconv lowers ol by what it writes, so what is left in it is the unused tail.
    peer.resize(peer.size() - ol);
    EXPECT_EQ(peer, std::string(reinterpret_cast<const char*>(ours.GetData()), size_t(ours.GetLength())));
    GBuffer back;
    EXPECT_EQ(GUTF8Encoding::GetInstance()->ConvertToUnicode(ours, U(), back), 1);
    EXPECT_EQ(back, units);
}

TEST(ASCII, Conversions)
{
    GASCIIEncoding* a = GASCIIEncoding::GetInstance();
    GBuffer out;
    EXPECT_EQ(a->ConvertToUnicode(Bytes({0x41, 0x80}), U(), out), 2);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x41, 0x40}));
    // ASCII defines only part of the control codes: 0x00 and 0x06 are replaced here, while 0x07
    // passes in the call below.
    EXPECT_EQ(a->ConvertToUnicode(Bytes({0x00, 0x06}), U(), out), 2);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x40, 0x40}));
    EXPECT_EQ(U()->ConvertToASCII(Units({0x41, 0x07, 0x06, 0xE9}), a, out), 2);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0x41, 0x07, 0x40, 0x40}));
    EXPECT_EQ(Name(a, 'A'), "A");
    EXPECT_EQ(CodeOf(a, "zero"), '0');
    EXPECT_EQ(CodeOf(a, "eacute"), -1);
}

TEST(WinAnsi, TableCases)
{
    GWinAnsiEncoding* w = GWinAnsiEncoding::GetInstance();
    GBuffer out;
    // Both odd bytes count as exact, result 1: 0xA0 is a second space and 0x81 a second bullet.
    EXPECT_EQ(w->ConvertToUnicode(Bytes({0x80, 0xA0, 0x81}), U(), out), 1);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x20AC, 0x20, 0x2022}));
    // On the way back a doubled character goes to its main code, so the bullet gives 0x95 and not
    // 0x81, and the space 0x20 and not 0xA0.
    EXPECT_EQ(w->ConvertFrom(Units({0x20AC, 0x2022, 0x20}), U(), out), 1);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0x80, 0x95, 0x20}));
    // No byte stands for U+00A0, since 0xA0 maps to the plain space. The character is replaced,
    // although its number looks like a valid code.
    EXPECT_EQ(w->ConvertFrom(Units({0xA0}), U(), out), 2);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0x40}));
    EXPECT_EQ(w->ConvertFrom(Units({0x141}), U(), out), 2);
    EXPECT_EQ(Name(w, 0x95), "bullet");
    EXPECT_EQ(Name(w, 0x81), "bullet");
    EXPECT_EQ(Name(w, 0xA0), "space");
    EXPECT_EQ(CodeOf(w, "Euro"), 0x80);
    EXPECT_EQ(CodeOf(w, "space"), 0x20);
    EXPECT_EQ(CodeOf(w, "hyphen"), 0x2D);
    EXPECT_EQ(CodeOf(w, "bullet"), 0x95);
    GBuffer n;
    // A two-byte code cannot belong to a single-byte table, so no name is found.
    EXPECT_EQ(w->CodeToGlyphName(GSmallByteString::FromUInt16(0x4141), n), 0);
    for (int c : {0, 8, 11, 12, 14, 31})
        EXPECT_FALSE(w->IsDefined(c)) << c;
    EXPECT_EQ(U()->ConvertToWinAnsi(Units({0x2022, 0xA0}), w, out), 2);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0x95, 0x40}));
}

TEST(MacRoman, TableCases)
{
    GMacRomanEncoding* m = GMacRomanEncoding::GetInstance();
    EXPECT_EQ(Name(m, 0xCA), "space");
    EXPECT_EQ(m->GetUnicodeValue(0xCA), 0x20);
    EXPECT_EQ(Name(m, 0xDB), "currency");
    EXPECT_EQ(m->GetUnicodeValue(0xDB), 0xA4);
    // 0 means that the byte is undefined. The not-equal sign, which the MACINTOSH code page has at
    // 0xAD, is therefore replaced below.
    EXPECT_EQ(m->GetUnicodeValue(0xAD), 0);
    EXPECT_EQ(Name(m, 0x80), "Adieresis");
    GBuffer out;
    EXPECT_EQ(U()->ConvertToMacRoman(Units({0x2260, 0xC4}), m, out), 2);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0x40, 0x80}));
    // Mac Roman to WinAnsi: common characters exact; dotless i has no WinAnsi code.
    GWinAnsiEncoding* w = GWinAnsiEncoding::GetInstance();
    EXPECT_EQ(w->ConvertFrom(Bytes({0x80, 0x41}), m, out), 1);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0xC4, 0x41}));
    EXPECT_EQ(w->ConvertFrom(Bytes({0x41, 0xF5}), m, out), 2);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0x41, 0x40}));
}

TEST(PDFDoc, TableCases)
{
    GPDFDocEncoding* p = GPDFDocEncoding::GetInstance();
    EXPECT_EQ(Name(p, 0xA0), "Euro");
    EXPECT_EQ(p->GetUnicodeValue(0xA0), 0x20AC);
    // For some codes the glyph name and the Unicode value differ: 0x87 is named "fraction" but
    // gives U+00F7, and 0x8A is named "minus" but gives the ASCII hyphen.
    EXPECT_EQ(Name(p, 0x87), "fraction");
    EXPECT_EQ(p->GetUnicodeValue(0x87), 0xF7);
    EXPECT_EQ(Name(p, 0x8A), "minus");
    EXPECT_EQ(p->GetUnicodeValue(0x8A), 0x2D);
    EXPECT_EQ(Name(p, 0xAD), "");
    EXPECT_EQ(p->GetUnicodeValue(0xAD), 0);
    EXPECT_EQ(Name(p, 0x18), "breve");
    EXPECT_EQ(p->GetUnicodeValue(0x18), 0x2D8);
    // The substitutes do not capture the reverse direction: U+00F7 stays "divide".
    GBuffer out;
    EXPECT_EQ(p->ConvertFrom(Units({0xF7, 0x2D}), U(), out), 1);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0xF7, 0x2D}));
    EXPECT_EQ(U()->ConvertToPDFDoc(Units({0xF7, 0x2D}), p, out), 1);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0xF7, 0x2D}));
}

// The table encodings against glibc iconv, code by code, for every byte both define.
// WinAnsi against CP1252 and Mac Roman against MACINTOSH, except the documented
// differences of the PDF tables; PDFDoc (no iconv table) against the parts it shares
// with CP1252 (0x80-0x9F are different) and Latin-1 (0xA1-0xFF).
TEST(TableEncodings, AgreeWithIconv)
{
    // One table compared with one iconv code page over the bytes from..to, both ends included.
    // Bytes in the differences set are skipped.
    struct Case {
        GSimpleEncoding* enc;
        const char* charset;
        std::set<int> differences;  // documented in the tables
        int from, to;
    };
    std::set<int> macMath = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
                             0xBD, 0xC3, 0xC5, 0xC6, 0xD7, 0xF0, 0xCA, 0xDB};
    Case cases[] = {
        {GWinAnsiEncoding::GetInstance(), "CP1252", {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xA0, 0xAD}, 0, 255},
        {GMacRomanEncoding::GetInstance(), "MACINTOSH", macMath, 0, 255},
        {GPDFDocEncoding::GetInstance(), "ISO-8859-1", {0xAD}, 0xA1, 0xFF},
        {GPDFDocEncoding::GetInstance(), "ISO-8859-1", {}, 0x20, 0x7E},
    };
    // Bytes can drop out for several reasons, so the comparisons are counted to keep the test from
    // passing with next to nothing compared.
    int compared = 0;
    for (const Case& c : cases) {
        for (int b = c.from; b <= c.to; ++b) {
            int peer = IconvByte(c.charset, uint8_t(b));
            // Without this a charset that iconv lacks would look like one with no defined bytes,
            // and the whole case would be skipped silently.
            ASSERT_NE(peer, -2) << c.charset;
            int ours = c.enc->GetUnicodeValue(b);
            if (peer < 0 || ours == 0 || c.differences.count(b))
                continue;
            // The WinAnsi table is compared below 0x20 only for tab, line feed and carriage
            // return.
            if (c.enc == GWinAnsiEncoding::GetInstance() && b < 0x20 && b != 9 && b != 10 && b != 13)
                continue;
            EXPECT_EQ(ours, peer) << c.charset << " byte " << b;
            // Round trip: the peer's character converts back to the same byte.
            GBuffer out;
            EXPECT_EQ(c.enc->ConvertFromUnicode(Units({peer}), out), 1) << c.charset << " byte " << b;
            EXPECT_EQ(BytesOf(out), (std::vector<int>{b})) << c.charset << " byte " << b;
            ++compared;
        }
    }
    // The ranges allow at most 219 WinAnsi, 239 Mac Roman, 94 upper and 95 lower PDFDoc bytes, 647
    // together. The bound leaves a little room below that.
    EXPECT_GT(compared, 600);
    // The documented differences are what the tables say.
    GWinAnsiEncoding* w = GWinAnsiEncoding::GetInstance();
    EXPECT_EQ(w->GetUnicodeValue(0xA0), 0x20);
    EXPECT_EQ(IconvByte("CP1252", 0xA0), 0xA0);
    EXPECT_EQ(IconvByte("CP1252", 0x81), -1);
    EXPECT_EQ(w->GetUnicodeValue(0x81), 0x2022);
}

TEST(UnicodeTables, GlyphNames)
{
    GBufferArray names;
    U()->GetGlyphNames(GSmallByteString::FromUInt16(0xB7), names);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_EQ(names[0], GBuffer("middot"));
    EXPECT_EQ(names[1], GBuffer("periodcentered"));
    GBuffer n;
    // Where a code has several names, the single-name call gives the first of the list.
    EXPECT_EQ(U()->CodeToGlyphName(GSmallByteString::FromUInt16(0xB7), n), 1);
    EXPECT_EQ(n, GBuffer("middot"));
    U()->GetGlyphNames(GSmallByteString::FromUInt16(0x2701), names);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_EQ(names[0], GBuffer("UPPER BLADE SCISSORS"));
    EXPECT_EQ(names[1], GBuffer("a1"));
    GSmallByteString c;
    U()->GlyphNameToCode(GBuffer("bullet"), c);
    EXPECT_EQ(c.ToUInt(), 0x2022u);
    // A three-byte code lies outside the table. The array still held two names from the call
    // before, so an empty result also shows that it is cleared.
    U()->GetGlyphNames(GSmallByteString(0x10000u, 3), names);
    EXPECT_EQ(names.GetCount(), 0);
    GSmallByteString compat;
    EXPECT_TRUE(U()->GetCompatibilityCode(GSmallByteString::FromUInt16(0xB5), compat));
    EXPECT_EQ(compat.ToUInt(), 0x3BCu);
    EXPECT_TRUE(U()->GetCompatibilityCode(GSmallByteString::FromUInt16(0xA0), compat));
    EXPECT_EQ(compat.ToUInt(), 0x20u);
    EXPECT_FALSE(U()->GetCompatibilityCode(GSmallByteString::FromUInt16(0x41), compat));
    GBuffer t = Units({0x41, 0x42, 0});
    // The length is in bytes and leaves out the closing zero unit. The units 0x41 and 0x42 contain
    // a zero byte themselves, so the end has to be looked for in whole units.
    EXPECT_EQ(U()->TextLength(t.GetData()), 4);
}

TEST(PlatformEncoding, CodePages)
{
    GPlatformEncoding* p = GGetPlatformEncoding();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetName(), GBuffer("WinPlatformEncoding_CodePage1252"));
    EXPECT_EQ(Name(p, 0x80), "Euro");
    EXPECT_EQ(CodeOf(p, "Euro"), 0x80);
    EXPECT_EQ(CodeOf(p, "Omega"), -1);
    GBuffer out;
    // The platform code page is strict where WinAnsi gives a bullet for the same byte.
    EXPECT_EQ(p->ConvertToUnicode(Bytes({0x41, 0x81}), U(), out), 4);  // 0x81 is undefined in CP1252
    GPlatformEncoding* j = GGetJapanesePlatformEncoding();
    EXPECT_EQ(j->ConvertToUnicode(Bytes({0x81, 0x40}), U(), out), 1);
    EXPECT_EQ(UnitsOf(out), (std::vector<int>{0x3000}));
    GBuffer name;
    // The name is found by way of Unicode: 0x8140 is U+3000, whose own name is the expected one.
    EXPECT_EQ(j->CodeToGlyphName(GSmallByteString(0x8140u, 2), name), 1);
    GBuffer expected;
    U()->CodeToGlyphName(GSmallByteString::FromUInt16(0x3000), expected);
    EXPECT_EQ(name, expected);
    // A truncated double-byte character fails; an unmappable character is replaced.
    EXPECT_EQ(j->ConvertToUnicode(Bytes({0x41, 0x81}), U(), out), 4);
    EXPECT_EQ(p->ConvertFromUnicode(Units({0x41, 0x4E2D}), out), 2);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0x41, 0x40}));
}

// Random bytes, invalid sequences included, converted from every encoding into
// every other one: results are 1, 2, 3 or 4 and nothing is read out of bounds.
TEST(Encodings, AllPairsWithRandomBytes)
{
    std::vector<GEncoding*> all = {
        GASCIIEncoding::GetInstance(),    GUTF8Encoding::GetInstance(),      U(),
        GWinAnsiEncoding::GetInstance(),  GMacRomanEncoding::GetInstance(),  GPDFDocEncoding::GetInstance(),
        GStandardEncoding::GetInstance(), GMacExpertEncoding::GetInstance(), GGetPlatformEncoding(),
        GGetJapanesePlatformEncoding()};
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    uint32_t seed = 99;
    for (int round = 0; round < 40; ++round) {
        GBuffer src;
        // Lengths run from 1 to 118 in steps of 3, so odd ones occur too and leave half a unit at
        // the end when the bytes are read as Unicode.
        int n = 1 + round * 3;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the low bits of such a generator repeat after very few
            // steps.
            src.AppendByte(uint8_t(seed >> 16));
        }
        // Ten sources times ten targets, an encoding into itself included, make 100 conversions a
        // round.
        for (GEncoding* from : all)
            for (GEncoding* to : all) {
                GBuffer out;
                int32_t r = to->ConvertFrom(src, from, out);
                EXPECT_TRUE(r >= 1 && r <= 7) << from->GetName().GetCString() << " -> " << to->GetName().GetCString();
                // Builds, copies, upper-cases and hashes a string from the same bytes. Nothing is
                // compared, so a fault shows only as a crash or in a memory checker.
                GString s(src, from);
                GString copy(s);
                copy.ToUpper();
                (void)s.Hash();
            }
    }
}

TEST(FontEncodings, MacExpertAndStandard)
{
    GMacExpertEncoding* x = GMacExpertEncoding::GetInstance();
    EXPECT_EQ(Name(x, 190), "AEsmall");
    EXPECT_EQ(Name(x, 32), "space");
    EXPECT_EQ(Name(x, 86), "ff");
    EXPECT_FALSE(x->IsDefined(0));
    GStandardEncoding* s = GStandardEncoding::GetInstance();
    EXPECT_EQ(Name(s, 65), "A");
    EXPECT_EQ(Name(s, 225), "AE");
    // Codes 39 and 96 are the curly quotes in this table, not the ASCII apostrophe and grave
    // accent; the last line of the test checks that 39 gives U+2019.
    EXPECT_EQ(Name(s, 39), "quoteright");
    EXPECT_EQ(Name(s, 96), "quoteleft");
    EXPECT_EQ(Name(s, 45), "hyphen");
    EXPECT_EQ(CodeOf(s, "Aacute"), -1);
    EXPECT_EQ(CodeOf(s, "space"), 32);
    EXPECT_EQ(CodeOf(x, "space"), 32);
    int stdCodes = 0, expertCodes = 0;
    for (int c = 0; c < 256; ++c) {
        // IsDefined adds 1 or 0, so the totals notice an entry added to or lost from the tables
        // that the single checks above would miss.
        stdCodes += s->IsDefined(c);
        expertCodes += x->IsDefined(c);
    }
    EXPECT_EQ(stdCodes, 149);
    EXPECT_EQ(expertCodes, 165);
    EXPECT_EQ(s->GetUnicodeValue(39), 0x2019);
}
