// The glyph-name look-ups of the Unicode encoding against a reference built here, the plain
// way, from the library's own constant glyph list and compatibility pairs: every name, every
// 16-bit code, both directions, and nothing before the library's start or after its last stop.
#include "foundation/GEncoding.h"
#include "foundation/GLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {
struct GGlyphListEntry {
    unsigned short code;
    const char* name;
};
struct GLatinRow {
    const char* name;
    unsigned char std, mac, win, pdf;
};
#include "../src/GTablesData.inc"

// The names of one code: glyph-list order, except that a name goes first when it is
// preferred to the current first one (not of the form a<digits> before one that is, then
// the shorter); a repeated name keeps the last code it is given.
struct Reference {
    std::map<std::string, unsigned> codeOfName;
    std::map<unsigned, std::vector<std::string>> namesOfCode;
    std::map<unsigned, unsigned> compat;
    Reference()
    {
        auto isANumber = [](const std::string& n) {
            if (n.size() < 2 || n.size() > 10 || n[0] != 'a' || n[1] == '0')
                return false;
            return n.find_first_not_of("0123456789", 1) == std::string::npos;
        };
        auto preferred = [&](const std::string& n, const std::string& m) {
            if (isANumber(n) != isANumber(m))
                return !isANumber(n);
            return n.size() < m.size();
        };
        for (const GGlyphListEntry* e = kGlyphList; e->name; ++e) {
            codeOfName[e->name] = e->code;
            std::vector<std::string>& list = namesOfCode[e->code];
            if (!list.empty() && preferred(e->name, list.front()))
                list.insert(list.begin(), e->name);
            else
                list.push_back(e->name);
        }
        for (const auto* p = kCompatPairs; p[0][0] != 0 || p[0][1] != 0; ++p)
            compat[p[0][0]] = p[0][1];
    }
};
const Reference& Ref()
{
    static const Reference r;
    return r;
}

std::vector<std::string> NamesOf(GUnicodeEncoding& u, const GSmallByteString& code)
{
    GBufferArray names;
    u.GetGlyphNames(code, names);
    std::vector<std::string> out;
    for (const GBuffer& n : names)
        out.emplace_back(reinterpret_cast<const char*>(n.GetData()), size_t(n.GetLength()));
    return out;
}
int CodeOf(GUnicodeEncoding& u, const std::string& name)
{
    GSmallByteString code;
    u.GlyphNameToCode(GBuffer(name.data(), int32_t(name.size())), code);
    return code.IsEmpty() ? -1 : code.GetLength() == 2 ? int(code.ToUInt()) : -2;
}
int CompatOf(GUnicodeEncoding& u, const GSmallByteString& code)
{
    GSmallByteString out;
    return u.GetCompatibilityCode(code, out) ? int(out.ToUInt()) : -1;
}

// Every code and every name answers what the reference says; a few near misses of each
// name (longer, shorter, a zero byte after it) answer what the reference says of them.
void CompareWithReference(GUnicodeEncoding& u)
{
    const Reference& r = Ref();
    int codesWithNames = 0;
    for (unsigned c = 0; c < 0x10000; ++c) {
        const GSmallByteString code = GSmallByteString::FromUInt16(uint16_t(c));
        auto it = r.namesOfCode.find(c);
        const std::vector<std::string> want = it == r.namesOfCode.end() ? std::vector<std::string>() : it->second;
        ASSERT_EQ(NamesOf(u, code), want) << "code " << std::hex << c;
        codesWithNames += !want.empty();
        GBuffer first;
        ASSERT_EQ(u.CodeToGlyphName(code, first), want.empty() ? 0 : 1) << std::hex << c;
        ASSERT_EQ(std::string(first.GetCString()), want.empty() ? "" : want.front()) << std::hex << c;
        auto pair = r.compat.find(c);
        ASSERT_EQ(CompatOf(u, code), pair == r.compat.end() ? -1 : int(pair->second)) << std::hex << c;
        if (c < 256) {
            const GSmallByteString byte = GSmallByteString::FromUInt8(uint8_t(c));
            ASSERT_EQ(NamesOf(u, byte), want) << "byte " << std::hex << c;
            ASSERT_EQ(CompatOf(u, byte), pair == r.compat.end() ? -1 : int(pair->second)) << std::hex << c;
        }
    }
    EXPECT_GT(codesWithNames, 3800);
    auto want = [&](const std::string& n) {
        auto it = r.codeOfName.find(n);
        return it == r.codeOfName.end() ? -1 : int(it->second);
    };
    for (const auto& [name, code] : r.codeOfName) {
        ASSERT_EQ(CodeOf(u, name), int(code)) << name;
        for (const std::string& near :
             {name + "x", name.substr(0, name.size() - 1), name + std::string(1, '\0'), std::string(1, '\0') + name})
            ASSERT_EQ(CodeOf(u, near), want(near)) << name;
    }
    EXPECT_GT(r.codeOfName.size(), 4500u);
    EXPECT_EQ(CodeOf(u, ""), -1);
    EXPECT_EQ(CodeOf(u, "\xff\xff"), -1);
    EXPECT_EQ(NamesOf(u, GSmallByteString()), std::vector<std::string>());
    EXPECT_EQ(NamesOf(u, GSmallByteString(0x10041u, 3)), std::vector<std::string>());
    EXPECT_EQ(CompatOf(u, GSmallByteString(0x100B5u, 3)), -1);
}

// Nothing answers: no name, no code, no pair.
void ExpectNothing(GUnicodeEncoding& u)
{
    for (const char* name : {"A", "Aacute", "bullet", "a1", "UPPER BLADE SCISSORS"})
        EXPECT_EQ(CodeOf(u, name), -1) << name;
    for (unsigned c : {0x41u, 0xB7u, 0x2022u, 0x2701u}) {
        EXPECT_TRUE(NamesOf(u, GSmallByteString::FromUInt16(uint16_t(c))).empty()) << c;
        GBuffer n;
        EXPECT_EQ(u.CodeToGlyphName(GSmallByteString::FromUInt16(uint16_t(c)), n), 0) << c;
    }
    EXPECT_EQ(CompatOf(u, GSmallByteString::FromUInt16(0xB5)), -1);
}

TEST(GlyphTables, EveryNameAndCodeAsTheGlyphListSays)
{
    ASSERT_TRUE(GUnicodeTablesReady());
    CompareWithReference(*GUnicodeEncoding::GetInstance());
}

// Runs in a child process, where the library can be stopped completely.
void StopAndStartAgain()
{
    while (GLibraryUseCount() > 0)
        GTerminate();
    GUnicodeEncoding u;
    if (GUnicodeTablesReady())
        std::exit(10);
    ExpectNothing(u);
    if (!GInitialize() || !GUnicodeTablesReady())
        std::exit(11);
    CompareWithReference(u);
    GTerminate();
    if (GUnicodeTablesReady())
        std::exit(12);
    ExpectNothing(u);
    GInitialize();  // leave it as the test program expects
    CompareWithReference(u);
    std::exit(::testing::Test::HasFailure() ? 13 : 0);
}

TEST(GlyphTablesDeathTest, NothingBeforeTheStartOrAfterTheLastStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StopAndStartAgain(), ::testing::ExitedWithCode(0), "");
}
}  // namespace
