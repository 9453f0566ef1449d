// Seeded random damage to good inputs of the readers: every variant is either
// read or refused with the library's exception, never read out of bounds (the
// sanitizers watch the reads).
#include "foundation/GBin2TextStream.h"
#include "foundation/GException.h"
#include "foundation/GMacResourceFork.h"
#include "foundation/GPrefModule.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {
// Makes one to four edits on its own copy. The loop stops once the text is empty, because the
// position is taken modulo the size.
std::string Mutate(std::string s, std::mt19937& rng)
{
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !s.empty(); ++e) {
        size_t at = rng() % s.size();
        switch (rng() % 4) {
        case 0:
            s[at] = char(rng());
            break;
        case 1:
            s.erase(at, 1 + rng() % 8);
            break;
        case 2:
            s.insert(at, 1 + rng() % 4, char(rng()));
            break;
        default:
            // Cuts the text off at a random place; position 0 leaves nothing and ends the edits.
            s.resize(at);
            break;
        }
    }
    return s;
}
}  // namespace

TEST(Mutations, PreferencesTexts)
{
    std::string dir = MakeScratchFolder();
    GPrefMemoryModule m;
    // The quote, the backslash and the two-byte UTF-8 character make the writer use its escapes
    // and encodings, so damage can hit those too.
    m.Set("General", "OutputFolder", GString::FromUTF8("C:/out \"x\"\\\xC3\xA9"));
    m.Set("Colors", "Spot", GString("PANTONE 185 C"));
    GBuffer good = m.WriteBytes(GUnicodeEncoding::GetInstance());
    GBuffer good8 = m.WriteBytes(GUTF8Encoding::GetInstance());
    // A fixed seed repeats the same sequence, so a failing round can be run again.
    std::mt19937 rng(1234);
    for (int i = 0; i < 400; ++i) {
        const GBuffer& base = i % 2 ? good : good8;
        std::string text =
            Mutate(std::string(reinterpret_cast<const char*>(base.GetData()), size_t(base.GetLength())), rng);
        // The temporary stream closes at the end of the statement, before the file is loaded.
        std::ofstream(dir + "/m.uprefs", std::ios::binary) << text;
        GPrefFileModule f(PathOf(dir + "/m.uprefs"), i % 2 ? static_cast<GEncoding*>(GUnicodeEncoding::GetInstance())
                                                           : GUTF8Encoding::GetInstance());
        try {
            f.Load();
        } catch (const GException&) {
        }
        // Built outside the try block: damaged content must not make this constructor throw.
        GPrefSharedFileModule s(PathOf(dir + "/m.uprefs"), nullptr);
    }
}

TEST(Mutations, ResourceForks)
{
    // A small fork: header, one data block, a map with one type and one named resource.
    std::string fork(256, '\0');
    // Writes the highest byte first: 256 becomes 0, 0, 1, 0.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            fork[at + size_t(k)] = char(v >> (24 - 8 * k));
    };
    // The explicit length is needed because the literal starts with zero bytes. Four bytes give
    // the size 3, then come the three of data.
    std::string data = std::string("\0\0\0\3abc", 7);
    std::string map(28, '\0');
    map[25] = 28;                     // type list at 28
    // Names begin at 50: 28 for the map's head, 2 for the type count, 8 for one type and 12 for
    // one reference.
    map[27] = char(28 + 2 + 8 + 12);  // names after the reference
    map += std::string("\0\0POST\0\0\0\12", 10);
    map += std::string("\1\365\0\0\0\0\0\0\0\0\0\0", 12);
    map += std::string("\4Name", 5);
    put32(0, 256);
    // The data takes 7 bytes, so the map starts at 263; it is 28 + 10 + 12 + 5 = 55 bytes long.
    put32(4, uint32_t(256 + data.size()));
    put32(8, uint32_t(data.size()));
    put32(12, uint32_t(map.size()));
    fork += data + map;
    std::mt19937 rng(99);
    for (int i = 0; i < 600; ++i) {
        std::string bad = Mutate(fork, rng);
        GBuffer bytes(bad.data(), int32_t(bad.size()));
        GMacResourceFork rf(new GMemoryInStream(bytes));
        try {
            int32_t n = rf.GetTypeCount();
            // Damaged counts can be huge, so at most four types and four entries of each are
            // visited.
            for (int32_t t = 0; t < n && t < 4; ++t) {
                GMacResourceType type = rf.GetType(t);
                for (int32_t j = 0; j < type.resourceCount && j < 4; ++j) {
                    GMacResourceEntry e = rf.GetEntry(type, j);
                    EXPECT_LE(int64_t(e.dataOffset), int64_t(bad.size()) + 4);
                }
            }
        } catch (const GSimpleException& e) {
            EXPECT_EQ(e.GetCode(), kGErrUnexpectedEnd);
        }
    }
}

TEST(Mutations, TextReaderOnRandomBytes)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        std::string bytes(size_t(rng() % 200), '\0');
        // Eleven characters are written out and the literal's closing zero is the twelfth, so zero
        // bytes occur too.
        for (char& c : bytes)
            c = char("\"\\\r\n \tab\xC3\xFF\xFE"[rng() % 12]);
        GBuffer b(bytes.data(), int32_t(bytes.size()));
        GMemoryInStream mem(b);
        // Buffers of 1 to 64 bytes put the refills at changing places, also inside a quoted text
        // or a character.
        GBufferedInStreamDecorator dec(mem, 1 + int32_t(rng() % 64));
        GBin2TextStream text(dec, i % 3 == 0 ? nullptr : static_cast<GEncoding*>(GUTF8Encoding::GetInstance()));
        GString s;
        // Many of the 50 calls come after the end of the input, and with no try block around them
        // they have to return normally.
        for (int k = 0; k < 50; ++k) {
            switch (k % 4) {
            case 0:
                text.ReadLine(s);
                break;
            case 1:
                text.ReadQuoted(s);
                break;
            case 2:
                text.ReadWord(s);
                break;
            default:
                text.ReadChars(3, s);
                break;
            }
        }
    }
}
