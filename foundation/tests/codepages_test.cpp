/*
 * Checks the code-page, UTF-8 and font encodings against tables kept elsewhere: iconv for the code
 * pages and Mac Roman, Ghostscript's resources and fontTools for the two font vectors. The helpers
 * bring each peer's answer into a plain string or vector, so a test only walks the codes and
 * compares. A peer that cannot answer yields false or an empty vector, and the tests count their
 * comparisons where skipping could otherwise hide everything. The platform encoding factory is
 * process-wide state: the test that replaces it ends by having a code-page factory installed
 * again.
 */
#include "foundation/GEncoding.h"
#include "foundation/GException.h"
#include "foundation/GString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iconv.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The UTF-16 units iconv makes of bytes in a character set; false when iconv
// refuses them.
bool IconvToUtf16(const char* charset, const std::string& bytes, std::u16string& out)
{
    // iconv_open takes the target first. Naming the byte order keeps iconv from writing a byte
    // order mark, which would appear as an extra unit.
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == iconv_t(-1))
        return false;
    // One input byte gets 16 bytes of output, room for eight units. A buffer that ran out would
    // make iconv fail and look like an invalid byte.
    std::string buf(bytes.size() * 8 + 8, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    // The call without input flushes the converter. Some character sets hold a letter back in case
    // a combining mark follows, and without the flush that letter would be missing. A lead byte on
    // its own counts as incomplete input, so the first call already reports failure for it.
    bool ok = r != size_t(-1) && iconv(cd, nullptr, nullptr, &o, &oLeft) != size_t(-1);
    iconv_close(cd);
    out.clear();
    // The bound is the number of bytes written, and the low byte comes first: AC 20 gives 0x20AC.
    // Without the uint8_t cast a signed char AC would extend to FFAC and spoil the high half.
    for (size_t i = 0; i + 1 < buf.size() - oLeft; i += 2)
        out += char16_t(uint8_t(buf[i]) | (uint8_t(buf[i + 1]) << 8));
    return ok;
}

std::u16string Units(const GBuffer& b)
{
    std::u16string s;
    for (int32_t i = 0; i < b.GetUnitCount(); ++i)
        s += char16_t(b.GetUnit(i));
    return s;
}

// The numbers also form the iconv names, "CP437" and so on, so an entry needs a name iconv knows.
// 932, 936, 949 and 950 are double-byte pages; the rest use one byte a character.
const uint32_t kCodePages[] = {437, 737, 775, 850, 852, 855,  857,  860,  861,  862,  863,  864,  865,  866, 869,
                               874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
}  // namespace

TEST(CodePages, EveryByteAgreesWithIconv)
{
    GUnicodeEncoding* u = GUnicodeEncoding::GetInstance();
    for (uint32_t cp : kCodePages) {
        PWinPlatformEncoding* e = PWinPlatformEncodingFactory::GetInstance()->GetEncoding(cp);
        std::string charset = "CP" + std::to_string(cp);
        ASSERT_TRUE(e->IsAvailable()) << charset;
        // Bytes go in one at a time, so for the double-byte pages this covers the single-byte
        // characters and the lone lead bytes, which both sides must refuse. Pairs are not tried.
        // The counter is an int because a char could not reach 256.
        for (int b = 0; b < 256; ++b) {
            std::string byte(1, char(b));
            std::u16string expected;
            bool valid = IconvToUtf16(charset.c_str(), byte, expected);
            GBuffer out;
            int32_t status = e->ConvertToUnicode(GBuffer(byte.data(), 1), u, out);
            EXPECT_EQ(status, valid ? kGConvertOK : kGConvertFailed) << charset << " byte " << b;
            if (!valid)
                continue;
            EXPECT_EQ(Units(out), expected) << charset << " byte " << b;
            // Back again: the same byte.
            GBuffer back;
            // Only kGConvertOK obliges the byte to come back. With another status the check for
            // this byte ends here.
            if (e->ConvertFromUnicode(out, back) == kGConvertOK) {
                // This stops the test on an empty result, since the next line reads the first
                // byte.
                ASSERT_EQ(back.GetLength(), 1) << charset << " byte " << b;
                EXPECT_EQ(back.GetData()[0], b) << charset << " byte " << b;
            }
        }
    }
}

TEST(CodePages, FactoryAndStatuses)
{
    auto* f = PWinPlatformEncodingFactory::GetInstance();
    GPlatformEncoding* def = f->GetDefaultEncoding();
    EXPECT_EQ(def, f->GetDefaultEncoding());
    // These compare pointers, not contents: asking again must give the same object, and the
    // default is the very one held for 1252.
    EXPECT_EQ(def, f->GetEncoding(1252));
    EXPECT_EQ(GBuffer(def->GetName()), GBuffer("WinPlatformEncoding_CodePage1252"));
    GPlatformEncoding* jp = f->GetJapaneseEncoding();
    EXPECT_EQ(jp, f->GetJapaneseEncoding());
    EXPECT_EQ(jp, f->GetEncoding(932));

    GBuffer out;
    EXPECT_EQ(def->ConvertToUnicode(GBuffer("AB"), nullptr, out), kGConvertOK);
    // The length is given because the text holds zero bytes. "A" is 41 00, low byte first, also
    // when no Unicode encoding is passed.
    EXPECT_EQ(out, GBuffer("A\0B\0", 4));
    // In code page 932, 0x82 opens a two-byte character, so alone it is incomplete.
    EXPECT_EQ(jp->ConvertToUnicode(GBuffer("\x82", 1), nullptr, out), kGConvertFailed);
    GBuffer cjk;
    cjk.AppendUnit(0x4E00);
    // U+4E00 has no place in 1252. The conversion still produces output, one "@" for the
    // character, and the status tells the caller that something was lost.
    EXPECT_EQ(static_cast<PWinPlatformEncoding*>(def)->ConvertFromUnicode(cjk, out), kGConvertReplaced);
    EXPECT_EQ(out, GBuffer("@"));
    // The buffer still holds "@" from above, so this also shows that empty input clears old output
    // and counts as success.
    EXPECT_EQ(def->ConvertToUnicode(GBuffer(), nullptr, out), kGConvertOK);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(static_cast<PWinPlatformEncoding*>(def)->ConvertFromUnicode(GBuffer(), out), kGConvertOK);
    EXPECT_TRUE(out.IsEmpty());

    // Constructing the encoding raises nothing; the unknown page shows only as a failed
    // conversion.
    PWinPlatformEncoding none(99999);  // a code page the system does not know
    EXPECT_EQ(none.ConvertToUnicode(GBuffer("A"), nullptr, out), kGConvertFailed);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(CodePages, InvalidBytesRaiseInEveryEncoding)
{
    // The inputs fail for different reasons: a sequence cut short (C3 at the end, 82 in Japanese,
    // 81 in 936), a byte with no character in its page (81 in 1252, DB in 874), and malformed
    // UTF-8.
    struct Case {
        GEncoding* encoding;
        std::string bytes;
    } cases[] = {
        {GUTF8Encoding::GetInstance(), "ab\xC3"},
        {GUTF8Encoding::GetInstance(), "\xFF"},
        {GGetJapanesePlatformEncoding(), "a\x82"},
        {PWinPlatformEncodingFactory::GetInstance()->GetEncoding(936), "\x81"},
        {PWinPlatformEncodingFactory::GetInstance()->GetEncoding(1252), "\x81"},
        {PWinPlatformEncodingFactory::GetInstance()->GetEncoding(874), "\xDB"},
        {GUTF8Encoding::GetInstance(), "\xC3\x28"},      // not a continuation byte
        {GUTF8Encoding::GetInstance(), "\xC0\xAF"},      // overlong "/"
        {GUTF8Encoding::GetInstance(), "\xE0\x80\xAF"},  // overlong, three bytes
    };
    for (const Case& c : cases) {
        // The old value lets the last check of the loop show that a failed assignment leaves the
        // string untouched.
        GString s("kept");
        try {
            s.AssignStrict(GBuffer(c.bytes.data(), int32_t(c.bytes.size())), c.encoding);
            // Reached only when nothing was thrown. The message names the encoding, building the
            // text from pointer and length so that no terminator is needed.
            ADD_FAILURE() << std::string(reinterpret_cast<const char*>(c.encoding->GetName().GetData()),
                                         size_t(c.encoding->GetName().GetLength()));
        } catch (const GSimpleException& e) {
            EXPECT_EQ(e.GetCode(), kGErrInvalidData);
            EXPECT_EQ(e.GetMessageText().ToUTF8(), "Invalid data to decode");
        }
        EXPECT_EQ(s.ToUTF8(), "kept");
    }
}

TEST(FontEncodings, MacRomanAgreesWithIconv)
{
    GMacRomanEncoding* mac = GMacRomanEncoding::GetInstance();
    int compared = 0;
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F)
            continue;
        uint16_t ours = mac->GetUnicodeValue(b);
        std::u16string expected;
        if (!IconvToUtf16("MACINTOSH", std::string(1, char(b)), expected) || expected.size() != 1)
            continue;
        if (ours == 0)
            continue;  // a code the PDF encoding leaves undefined
        // The PDF encoding keeps the currency sign at 0xDB where the later Mac
        // Roman has the euro sign.
        if (b == 0xDB && ours == 0x00A4 && expected[0] == 0x20AC)
            continue;
        // And it names 0xCA "space" where Mac Roman has the no-break space.
        if (b == 0xCA && ours == 0x0020 && expected[0] == 0x00A0)
            continue;
        EXPECT_EQ(ours, expected[0]) << "byte " << b;
        ++compared;
    }
    // From 0x20 to 0xFF without 0x7F there are 223 candidates, so at most 22 may be skipped. If
    // iconv did not know the character set, every byte would be skipped and this check would fail.
    EXPECT_GT(compared, 200);
}

TEST(FontEncodings, StandardAndMacExpertCodes)
{
    auto name = [](GSimpleEncoding* e, int code) {
        GBuffer n;
        e->CodeToGlyphName(GSmallByteString(unsigned(code), 1), n);
        return std::string(reinterpret_cast<const char*>(n.GetData()), size_t(n.GetLength()));
    };
    GMacExpertEncoding* ex = GMacExpertEncoding::GetInstance();
    GStandardEncoding* st = GStandardEncoding::GetInstance();
    EXPECT_EQ(GBuffer(ex->GetName()), GBuffer("MacExpertEncoding"));
    EXPECT_EQ(GBuffer(st->GetName()), GBuffer("StandardEncoding"));
    EXPECT_EQ(name(ex, 190), "AEsmall");
    EXPECT_EQ(name(ex, 32), "space");
    EXPECT_EQ(name(ex, 86), "ff");
    EXPECT_FALSE(ex->IsDefined(0));
    EXPECT_EQ(name(st, 65), "A");
    EXPECT_EQ(name(st, 225), "AE");
    // Standard differs from ASCII here: codes 39 and 96 are the curly quotes, not the straight
    // quote and the grave accent.
    EXPECT_EQ(name(st, 39), "quoteright");
    EXPECT_EQ(name(st, 96), "quoteleft");
    EXPECT_EQ(name(st, 45), "hyphen");
    GSmallByteString code;
    // Standard has no code for Aacute, and the answer is an empty byte string, not an error.
    st->GlyphNameToCode(GBuffer("Aacute"), code);
    EXPECT_EQ(code.GetLength(), 0);
    st->GlyphNameToCode(GBuffer("space"), code);
    ASSERT_EQ(code.GetLength(), 1);
    EXPECT_EQ(code.GetData()[0], 32);
    // Standard's letters and digits are ASCII.
    for (int b = '0'; b <= 'z'; ++b) {
        // The range from '0' to 'z' also takes in punctuation, such as 96, which Standard names
        // quoteleft; isalnum leaves that out.
        if (st->IsDefined(b) && std::isalnum(b)) {
            EXPECT_EQ(st->GetUnicodeValue(b), b);
        }
    }
}

// The process-wide factory is whatever was installed: the platform encodings
// come from it, the code-page factory's own look-up answers null for another
// kind, and installing null leaves none until a code-page factory is asked for.
TEST(CodePages, PlatformFactoryIsReplaceable)
{
    // Both encodings are members, so they live exactly as long as the factory that hands out their
    // addresses.
    struct Fixed : GPlatformEncodingFactory {
        PWinPlatformEncoding latin{1252}, japanese{932};
        Fixed()
        {
            latin.AddRef();
            japanese.AddRef();
        }
        GPlatformEncoding* GetDefaultEncoding() override { return &latin; }
        GPlatformEncoding* GetJapaneseEncoding() override { return &japanese; }
    };
    auto* fixed = new Fixed;
    GPlatformEncodingFactory::SetInstance(fixed);
    EXPECT_EQ(GPlatformEncodingFactory::GetInstance(), fixed);
    EXPECT_EQ(GGetPlatformEncoding(), &fixed->latin);
    EXPECT_EQ(GGetJapanesePlatformEncoding(), &fixed->japanese);
    EXPECT_EQ(PWinPlatformEncodingFactory::GetInstance(), nullptr);
    GBuffer out;
    EXPECT_EQ(fixed->latin.ToUnicode(GBuffer("A"), nullptr, out), kGConvertOK);
    EXPECT_EQ(out, GBuffer("A\0", 2));
    // Source and destination are the same buffer, so the conversion must not lose its input while
    // writing: "A\0" becomes "A".
    EXPECT_EQ(fixed->latin.FromUnicode(out, out), kGConvertOK);
    EXPECT_EQ(out, GBuffer("A"));
    GPlatformEncodingFactory::SetInstance(nullptr);
    // This must come before the next look-up, because asking for a code-page factory while none is
    // installed creates one and installs it.
    EXPECT_EQ(GPlatformEncodingFactory::GetInstance(), nullptr);
    PWinPlatformEncodingFactory* made = PWinPlatformEncodingFactory::GetInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GPlatformEncodingFactory::GetInstance(), made);
    EXPECT_EQ(GGetPlatformEncoding(), made->GetEncoding(1252));
}

namespace {
// The 256 glyph names of an encoding vector in a PostScript resource file (".notdef" for an
// unused code); empty when the file cannot be read or holds no such vector.
std::vector<std::string> PostScriptEncodingVector(const std::string& file, const std::string& name)
{
    std::ifstream in(file);
    std::string text, line;
    // Without a '%' find gives npos and the whole line is kept. The newline is put back so that
    // words of neighbouring lines do not run together. An unreadable file simply leaves the text
    // empty.
    while (std::getline(in, line))
        text += line.substr(0, line.find('%')) + "\n";  // comments dropped
    std::istringstream words(text);
    std::string word;
    std::vector<std::string> names;
    bool inside = false;
    // The names must follow the vector's own name directly, each a separate word with a slash:
    // "/StandardEncoding /.notdef /space" gives ".notdef" and "space". Another kind of word ends
    // the vector, and fewer than 256 names count as none.
    while (words >> word && names.size() < 256) {
        if (!inside) {
            inside = word == "/" + name;
            continue;
        }
        if (word.size() < 2 || word[0] != '/')
            break;
        names.push_back(word.substr(1));
    }
    return names.size() == 256 ? names : std::vector<std::string>();
}
// fontTools' StandardEncoding, one name a line, from the system's Python; empty without it.
std::vector<std::string> FontToolsStandardEncoding()
{
    // The first "\n" is a real line break between two Python statements, while "\\n" reaches
    // Python as its own escape. Errors are discarded, so a missing interpreter or module just
    // gives no names.
    FILE* p = popen("/usr/bin/python3 -c 'from fontTools.encodings.StandardEncoding import StandardEncoding as S\n"
                    "print(\"\\n\".join(S))' 2>/dev/null",
                    "r");
    std::vector<std::string> names;
    if (!p)
        return names;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        names.push_back(s);
    }
    pclose(p);
    return names.size() == 256 ? names : std::vector<std::string>();
}
// Undefined codes are answered before the name is asked for, so they read ".notdef" as in the
// peers' vectors.
std::string GlyphAt(GSimpleEncoding* e, int code)
{
    if (!e->IsDefined(code))
        return ".notdef";
    GBuffer n;
    e->CodeToGlyphName(GSmallByteString(unsigned(code), 1), n);
    return std::string(reinterpret_cast<const char*>(n.GetData()), size_t(n.GetLength()));
}
}  // namespace

// Every code of the two font encodings against peers: Ghostscript's MacExpertEncoding
// resource and its StandardEncoding, and fontTools' StandardEncoding.
TEST(FontEncodings, AllCodesAgreeWithGhostscriptAndFontTools)
{
    std::string gsInit;
    // The subfolder's name is not fixed, so each entry is tried; if several match, the last one
    // visited is used.
    for (const auto& d : std::filesystem::directory_iterator("/usr/share/ghostscript"))
        if (std::filesystem::exists(d.path() / "Resource/Init/gs_mex_e.ps"))
            gsInit = (d.path() / "Resource/Init").string();
    const std::vector<std::string> expert =
        gsInit.empty() ? std::vector<std::string>()
                       : PostScriptEncodingVector(gsInit + "/gs_mex_e.ps", "MacExpertEncoding");
    const std::vector<std::string> gsStandard =
        gsInit.empty() ? std::vector<std::string>()
                       : PostScriptEncodingVector(gsInit + "/gs_std_e.ps", "StandardEncoding");
    const std::vector<std::string> ftStandard = FontToolsStandardEncoding();
    if (gsInit.empty() && ftStandard.empty())
        GTEST_SKIP() << "neither Ghostscript's encoding resources nor fontTools are installed";
    // Once the resources are found, a vector that cannot be parsed is a failure. Otherwise the
    // loop below would quietly pass it over.
    if (!gsInit.empty()) {
        ASSERT_FALSE(expert.empty());
        ASSERT_FALSE(gsStandard.empty());
    }
    int compared = 0;
    for (int code = 0; code < 256; ++code) {
        if (!expert.empty()) {
            EXPECT_EQ(GlyphAt(GMacExpertEncoding::GetInstance(), code), expert[size_t(code)]) << "MacExpert " << code;
            ++compared;
        }
        if (!gsStandard.empty()) {
            EXPECT_EQ(GlyphAt(GStandardEncoding::GetInstance(), code), gsStandard[size_t(code)]) << "Standard " << code;
            ++compared;
        }
        if (!ftStandard.empty()) {
            EXPECT_EQ(GlyphAt(GStandardEncoding::GetInstance(), code), ftStandard[size_t(code)]) << "Standard " << code;
            ++compared;
        }
    }
    // One peer alone gives 256 comparisons, Ghostscript's two vectors 512, and all three 768.
    EXPECT_GE(compared, 256);
}
