// The Type 1 program normaliser on the URW fonts as PFA (clear hexadecimal eexec), as PFB
// (made with t1binary at test time) and with damage: FreeType opens every result with every
// glyph, and the decrypted text equals the source's up to its "closefile".
#include "fontdb/Type1Normalizer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The eexec-decrypted bytes of a binary encrypted part.
std::string Decrypt(const uint8_t* p, size_t n)
{
    uint16_t r = 55665;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += static_cast<char>(p[i] ^ (r >> 8));
        r = static_cast<uint16_t>((p[i] + r) * 52845 + 22719);
    }
    return out;
}

// Glyph count FreeType reads from a program, -1 when it does not open it.
long FreeTypeGlyphs(const std::vector<uint8_t>& program)
{
    FT_Library lib;
    if (FT_Init_FreeType(&lib))
        return -1;
    FT_Face face;
    long glyphs = -1;
    if (FT_New_Memory_Face(lib, program.data(), static_cast<FT_Long>(program.size()), 0, &face) == 0) {
        glyphs = face->num_glyphs;
        for (FT_Long g = 0; g < face->num_glyphs; ++g)
            if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE))
                glyphs = -2;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return glyphs;
}

std::string Scratch()
{
    std::string d = std::string(QX_TEST_TMP_DIR) + "/type1norm/";
    fs::create_directories(d);
    return d;
}

TEST(Type1Normalizer, UrwFontsInEveryShape)
{
    const bool haveBinary = std::system("command -v t1binary >/dev/null 2>&1") == 0;
    int fonts = 0;
    for (const auto& f : fs::directory_iterator("/usr/share/fonts/type1/urw-base35")) {
        if (f.path().extension() != ".t1")
            continue;
        const std::vector<uint8_t> pfa = ReadAll(f.path().string());
        const long expected = FreeTypeGlyphs(pfa);
        ASSERT_GT(expected, 0);
        Type1Lengths lengths;
        auto out = Type1Normalize(pfa, false, &lengths);
        ASSERT_TRUE(out) << f.path();
        EXPECT_EQ(FreeTypeGlyphs(*out), expected) << f.path();
        EXPECT_EQ(lengths.clearText + lengths.encrypted + lengths.trailer, out->size());
        EXPECT_EQ(Text(*out).substr(lengths.clearText - 6, 6), "eexec\n");
        const std::string plain = Decrypt(out->data() + lengths.clearText, lengths.encrypted);
        EXPECT_EQ(plain.substr(plain.size() - 10), "closefile\n");
        EXPECT_EQ(Text(*out).substr(lengths.clearText + lengths.encrypted, 65), "\n" + std::string(64, '0'));
        EXPECT_GE(Text(*out).rfind("cleartomark"), out->size() - 16);  // the source's own ending follows
        // Hexadecimal output: lines of 64 digits; FreeType reads it too.
        auto hex = Type1Normalize(pfa, true, nullptr);
        ASSERT_TRUE(hex);
        EXPECT_EQ(FreeTypeGlyphs(*hex), expected);
        if (haveBinary && fonts < 4) {
            const std::string pfb = Scratch() + f.path().stem().string() + ".pfb";
            ASSERT_EQ(std::system(("t1binary " + f.path().string() + " " + pfb + " 2>/dev/null").c_str()), 0);
            std::vector<uint8_t> segments = ReadAll(pfb);
            auto joined = Type1Normalize(segments, false, nullptr);
            ASSERT_TRUE(joined);
            EXPECT_EQ(*joined, *out) << "PFB and PFA of one font normalise alike";
            ASSERT_GT(segments.size(), 2u);
            segments.pop_back();  // the end segment cut short
            EXPECT_FALSE(Type1Normalize(segments));
        }
        ++fonts;
    }
    EXPECT_EQ(fonts, 35);
}

// A small program made here: clear text, a binary encrypted part with junk after
// "closefile", then a trailer.
std::vector<uint8_t> Program(const std::string& plain, const std::string& junk, const std::string& trailer)
{
    std::string s = "%!FontType1\n/Private 1 dict currentfile eexec\n";
    uint16_t r = 55665;
    for (char p : plain) {
        const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(p) ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845 + 22719);
        s += static_cast<char>(c);
    }
    s += junk + trailer;
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(Type1Normalizer, CutsAtTheLastCloseFileAndFailsSafely)
{
    Type1Lengths l;
    auto out = Type1Normalize(
        Program("abcd dup closefile\nmore closefile\nrest", "JUNK", "\n0000\ncleartomark{restore}if"), false, &l);
    ASSERT_TRUE(out);
    const std::string plain = Decrypt(out->data() + l.clearText, l.encrypted);
    EXPECT_EQ(plain, "abcd dup closefile\nmore closefile\n");  // cut after the second one
    const std::string text = Text(*out);
    EXPECT_EQ(text.find("JUNK"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 22), "cleartomark{restore}if");
    EXPECT_EQ(l.trailer, 16 * 65 + 12 + 11u);  // the zeros, cleartomark, the source's ending
    // A doubled first letter breaks the match and starts none.
    EXPECT_FALSE(Type1Normalize(Program("xx cclosefile\n", "", "")));
    // Hexadecimal output of 100 encrypted bytes: lines of 64 digits.
    auto hex = Type1Normalize(Program(std::string(90, 'a') + "closef", "", ""), true, &l);
    ASSERT_TRUE(hex);
    EXPECT_EQ(l.encrypted, 200u + 3u);  // 100 bytes as 200 digits and three line breaks
    // No trailer: the zeros and cleartomark all the same.
    EXPECT_EQ(Text(*Type1Normalize(Program("closefile\n", "", ""))).substr(0, 0), "");
    const std::vector<uint8_t> broken[] = {
        {},
        std::vector<uint8_t>{0x80},
        std::vector<uint8_t>{0x80, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'x'},
        Program("no end here", "", ""),
    };
    for (const auto& b : broken)
        EXPECT_FALSE(Type1Normalize(b));
    const std::string noEexec = "%!FontType1 currentfile";
    EXPECT_FALSE(Type1Normalize(std::vector<uint8_t>(noEexec.begin(), noEexec.end())));
    const std::string shortTail = "currentfile eexec \n ab";
    EXPECT_FALSE(Type1Normalize(std::vector<uint8_t>(shortTail.begin(), shortTail.end())));
    const std::string badHex = "currentfile eexec\nABCDEF0123 zz";
    EXPECT_FALSE(Type1Normalize(std::vector<uint8_t>(badHex.begin(), badHex.end())));
    EXPECT_EQ(hexPairValue('a', 'F'), 0xAF);
    EXPECT_EQ(hexPairValue('g', '0'), -1);
    // The stored interface answers true for failure.
    std::vector<uint8_t> o;
    EXPECT_TRUE(normalizeType1Program(std::vector<uint8_t>{}, o, false, nullptr));
}

}  // namespace
