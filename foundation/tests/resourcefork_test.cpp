#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GMacResourceFork.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {
void Put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}
void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (24 - 8 * i));
}
std::string Be16(uint32_t v) { return std::string{char(v >> 8), char(v)}; }
std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

struct Resource {
    int16_t id;
    std::string name;  // "" for none
    std::string data;
};
struct Type {
    std::string code;
    std::vector<Resource> resources;
};

// A resource fork in the classic layout: header, data at 256, then the map.
std::string MakeFork(const std::vector<Type>& types, std::vector<uint32_t>* dataOffsets = nullptr)
{
    std::string data;
    std::vector<std::vector<uint32_t>> offsets;
    for (const Type& t : types) {
        offsets.emplace_back();
        for (const Resource& r : t.resources) {
            offsets.back().push_back(uint32_t(data.size()));
            data += Be32(uint32_t(r.data.size())) + r.data;
        }
    }
    std::string names;
    std::string typeList = Be16(uint32_t(types.size() - 1));
    std::string refs;
    size_t refStart = 2 + 8 * types.size();
    for (size_t i = 0; i < types.size(); ++i) {
        typeList +=
            types[i].code + Be16(uint32_t(types[i].resources.size() - 1)) + Be16(uint32_t(refStart + refs.size()));
        for (size_t j = 0; j < types[i].resources.size(); ++j) {
            const Resource& r = types[i].resources[j];
            uint32_t nameOffset = 0xFFFF;
            if (!r.name.empty()) {
                nameOffset = uint32_t(names.size());
                names += char(r.name.size()) + r.name;
            }
            uint32_t off = offsets[i][j];
            refs += Be16(uint16_t(r.id)) + Be16(nameOffset) +
                    std::string{char(0), char(off >> 16), char(off >> 8), char(off)} + std::string(4, '\0');
        }
    }
    std::string map(28, '\0');
    Put16(map, 24, 28);                                            // type list offset
    Put16(map, 26, uint32_t(28 + typeList.size() + refs.size()));  // name list offset
    map += typeList + refs + names;
    std::string fork(256, '\0');
    Put32(fork, 0, 256);
    Put32(fork, 4, uint32_t(256 + data.size()));
    Put32(fork, 8, uint32_t(data.size()));
    Put32(fork, 12, uint32_t(map.size()));
    fork += data + map;
    if (dataOffsets)
        for (auto& v : offsets)
            for (uint32_t o : v)
                dataOffsets->push_back(256 + o + 4);
    return fork;
}

// An AppleDouble file holding a Finder-info entry and the fork.
std::string AppleDouble(const std::string& fork)
{
    std::string s = Be32(0x00051607) + Be32(0x00020000) + std::string(16, '\0') + Be16(2);
    uint32_t finderAt = 26 + 24, forkAt = finderAt + 32;
    s += Be32(9) + Be32(finderAt) + Be32(32);
    s += Be32(2) + Be32(forkAt) + Be32(uint32_t(fork.size()));
    s += std::string(32, 'F') + fork;
    return s;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

const std::vector<Type> kTypes = {
    {"POST", {{501, "Helvetica", "%!PS-AdobeFont"}, {int16_t(0xC000), "", "xyz"}}},
    {"FOND", {{128, "Caf\x8E", "fond data"}}},
};
}  // namespace

TEST(ResourceFork, AppleDoubleFileReadsAsWritten)
{
    std::string dir = MakeScratchFolder();
    std::vector<uint32_t> offsets;
    std::string fork = MakeFork(kTypes, &offsets);
    WriteFile(dir + "/._Helvetica", AppleDouble(fork));
    GInStream* s = GOpenAppleDoubleResourceFork(new GFileInStream(PathOf(dir + "/._Helvetica")));
    ASSERT_NE(s, nullptr);
    GMacResourceFork rf(s);
    ASSERT_EQ(rf.GetTypeCount(), 2);
    GMacResourceType post = rf.FindType(0x504F5354);
    EXPECT_EQ(post.resourceCount, 2);
    GMacResourceEntry e = rf.FindEntry(post, 501);
    EXPECT_EQ(e.id, 501);
    EXPECT_EQ(e.name, GBuffer("Helvetica"));
    EXPECT_EQ(e.dataOffset, offsets[0]);
    EXPECT_EQ(e.dataLength, 14u);
    // The data read at the reported place are the bytes written.
    GMacResourceFork copy(rf);
    EXPECT_TRUE(copy == rf);
    GMacResourceEntry unnamed = rf.GetEntry(0x504F5354, 1);
    EXPECT_EQ(unnamed.id, -16384);
    EXPECT_TRUE(unnamed.name.IsEmpty());
    EXPECT_EQ(fork.substr(unnamed.dataOffset, unnamed.dataLength), "xyz");
    EXPECT_EQ(fork.substr(e.dataOffset, e.dataLength), "%!PS-AdobeFont");
    GMacResourceEntry fond = rf.FindEntry(0x464F4E44, 128);
    EXPECT_EQ(fond.name, GBuffer("Caf\x8E"));
    EXPECT_EQ(rf.FindType(0x73666E74).resourceCount, 0);  // 'sfnt' is absent
    EXPECT_EQ(rf.FindEntry(post, 999).id, 0);
    // The reader's names: the map with its absolute type list and the entries by index.
    GMacResourceForkReader& reader = rf;
    EXPECT_EQ(reader.GetMap().typeCount, 2);
    EXPECT_EQ(reader.GetMap().typeListStart, rf.GetMapInfo().typeListStart);
    EXPECT_TRUE(reader.GetReference(post, 1) == rf.GetEntry(post, 1));
    EXPECT_EQ(reader.GetReference(post, 0).id, 501);

    // The dictionary form.
    GStringStringDict dict;
    GMacResourceEntryToDict(unnamed, dict);
    EXPECT_EQ(dict.Lookup(GString("MacResourceID"))->ToUTF8(), "-16384");
    GMacResourceEntryToDict(fond, dict);
    EXPECT_EQ(dict.Lookup(GString("MacResourceName"))->ToUTF8(), "Caf\xC3\xA9");  // Mac Roman 0x8E
    GMacResourceEntry back;
    GMacResourceEntryFromDict(back, dict);
    EXPECT_TRUE(back == fond);
}

TEST(ResourceFork, DamagedForksRaiseEveryTime)
{
    std::string good = MakeFork(kTypes);
    struct Case {
        const char* name;
        std::string bytes;
        int32_t typeIndex;  // the type read after the map, -1 for none
    } cases[] = {
        {"map past the end",
         [&] {
             std::string s = good;
             Put32(s, 4, 1u << 30);
             return s;
         }(),
         -1},
        {"short header", good.substr(0, 10), -1},
        {"type list past the end",
         [&] {
             std::string s = good;
             size_t mapAt = (uint8_t(s[6]) << 8) | uint8_t(s[7]);
             Put16(s, mapAt + 24, 0xFFF0);
             return s;
         }(),
         0},
        {"cut inside the map", good.substr(0, good.size() - 20), 1},
    };
    for (const Case& c : cases) {
        GBuffer bytes(c.bytes.data(), int32_t(c.bytes.size()));
        GMacResourceFork rf(new GMemoryInStream(bytes));
        for (int round = 0; round < 2; ++round) {
            try {
                if (c.typeIndex < 0) {
                    rf.GetTypeCount();
                } else {
                    GMacResourceType t = rf.GetType(c.typeIndex);
                    for (int32_t i = 0; i < t.resourceCount; ++i)
                        rf.GetEntry(t, i);
                }
                ADD_FAILURE() << c.name;
            } catch (const GSimpleException& e) {
                EXPECT_EQ(e.GetCode(), kGErrUnexpectedEnd) << c.name;
                EXPECT_EQ(e.GetMessageText().ToUTF8(), "Unexpected end of data");
            }
        }
    }
    GBuffer bytes(good.data(), int32_t(good.size()));
    GMacResourceFork rf(new GMemoryInStream(bytes));
    EXPECT_THROW(rf.GetType(2), GSimpleException);
}

TEST(ResourceFork, NegativeNameOffsetAndBadAppleDouble)
{
    // The name list offset points 16 bytes behind the name: offset 0xFFF0 finds it.
    std::string fork = MakeFork({{"TEST", {{1, "N", "d"}}}});
    size_t mapAt = 256 + 4 + 1;
    size_t nameListOffsetAt = mapAt + 26;
    uint32_t nameList = (uint8_t(fork[nameListOffsetAt]) << 8) | uint8_t(fork[nameListOffsetAt + 1]);
    Put16(fork, nameListOffsetAt, nameList + 16);
    fork += std::string(16, '\0');
    size_t refAt = mapAt + 28 + 2 + 8;
    Put16(fork, refAt + 2, 0xFFF0);
    GBuffer bytes(fork.data(), int32_t(fork.size()));
    GMacResourceFork rf(new GMemoryInStream(bytes));
    EXPECT_EQ(rf.GetEntry(rf.GetType(0), 0).name, GBuffer("N"));

    std::string ad = AppleDouble(fork);
    Put32(ad, 26 + 12 + 8, 1u << 20);  // the fork's length past the end of the file
    GBuffer adBytes(ad.data(), int32_t(ad.size()));
    EXPECT_THROW(GOpenAppleDoubleResourceFork(new GMemoryInStream(adBytes)), GSimpleException);
    GBuffer plain("not an AppleDouble file at all, just text");
    EXPECT_EQ(GOpenAppleDoubleResourceFork(new GMemoryInStream(plain)), nullptr);
}
