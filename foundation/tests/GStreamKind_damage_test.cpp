// Random and crafted outside input to the parsers of the library: every call ends
// with a result or one of the library's exceptions, and nothing is read out of
// bounds (the tests run under AddressSanitizer).
#include "foundation/GException.h"
#include "foundation/GInStream.h"
#include "foundation/GLocalizedString.h"
#include "foundation/GPathName.h"
#include "foundation/GTextUtil.h"
#include "foundation/GTokenizer.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <random>
#include <string>

namespace {

void AppendBE16(std::string& s, uint16_t v)
{
    s += char(v >> 8);
    s += char(v);
}
void AppendBE32(std::string& s, uint32_t v)
{
    AppendBE16(s, uint16_t(v >> 16));
    AppendBE16(s, uint16_t(v));
}

// A resource fork with one type holding one resource of four bytes.
std::string ResourceFork()
{
    std::string data;
    AppendBE32(data, 4);
    data += "DATA";
    const uint32_t D = 256, DL = uint32_t(data.size()), M = D + DL;
    std::string map(16, '\0');
    map += std::string(4 + 2 + 2, '\0');
    AppendBE16(map, 28);  // type list offset
    uint16_t nameOff = 28 + 2 + 8 + 12;
    AppendBE16(map, nameOff);
    AppendBE16(map, 0);  // one type
    map += "ICN#";
    AppendBE16(map, 0);       // one resource
    AppendBE16(map, 2 + 8);   // reference list from the type list
    AppendBE16(map, 128);     // id
    AppendBE16(map, 0xFFFF);  // no name
    map += char(0);
    map += std::string("\0\0\0", 3);  // data offset 0
    AppendBE32(map, 0);
    const uint32_t ML = uint32_t(map.size());
    std::string fork;
    AppendBE32(fork, D);
    AppendBE32(fork, M);
    AppendBE32(fork, DL);
    AppendBE32(fork, ML);
    fork += std::string(D - fork.size(), '\0');
    fork += data + map;
    return fork;
}
}  // namespace

TEST(Robustness, ResourceForkDetection)
{
    std::string fork = ResourceFork();
    GBuffer b(fork.data(), int32_t(fork.size()));
    EXPECT_EQ(GMemoryInStream(b).GetKind(), kGStreamMacResourceFork);
    // Every truncation of the fork is refused (or recognised as something else) safely.
    for (size_t n = 1; n < fork.size(); n += 7) {
        GBuffer part(fork.data(), int32_t(n));
        EXPECT_NE(GMemoryInStream(part).GetKind(), kGStreamMacResourceFork) << n;
    }
    // A map offset that points past the end.
    std::string bad = fork;
    bad[7] = char(0xF0);
    GBuffer badBuf(bad.data(), int32_t(bad.size()));
    EXPECT_NE(GMemoryInStream(badBuf).GetKind(), kGStreamMacResourceFork);
}

TEST(Robustness, RandomStreamHeads)
{
    std::mt19937 rng(1);
    const char* prefixes[] = {"", "OTTO", "true", "ttcf", "typ1", "%!PS-Adobe", "\x80\x01", "%PDF-", "\xC5\xD0\xD3\xC6"};
    for (int round = 0; round < 400; ++round) {
        GBuffer b(prefixes[round % 9]);
        b.Append(RandomBytes(rng, int(rng() % 300)));
        GMemoryInStream s(b);
        GStreamKind k = s.GetKind();
        EXPECT_GE(int(k), 0);
        EXPECT_LE(int(k), 22);
        int32_t len;
        (void)s.IsTrueTypeFont(len);
    }
}
