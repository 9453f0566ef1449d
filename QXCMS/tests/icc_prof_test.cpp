// ICC profiles as read: the limits of the reader (each one hit), messages that name file, tag
// and offset, and named-colour profiles compared with lcms2 (read cleanly, or refused).
#include "icc_limits.h"
#include "ticcdeviceprof.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace icc_limits;

namespace {

using Bytes = std::vector<uint8_t>;

void be32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
void be16(Bytes &b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void text(Bytes &b, const char *t) { b.insert(b.end(), t, t + std::strlen(t)); }
void field(Bytes &b, const std::string &t, size_t n)
{
    Bytes f(n, 0);
    std::memcpy(f.data(), t.data(), std::min(n, t.size()));
    b.insert(b.end(), f.begin(), f.end());
}

// A version 2 profile image with the tags laid out one after the other (4-byte aligned).
Bytes make_profile(const char *cls, const char *space, const char *pcs,
                   const std::vector<std::pair<const char *, Bytes>> &tags)
{
    Bytes h(128, 0);
    h[8] = 2;
    h[9] = 0x40;
    std::memcpy(&h[12], cls, 4);
    std::memcpy(&h[16], space, 4);
    std::memcpy(&h[20], pcs, 4);
    std::memcpy(&h[36], "acsp", 4);
    be32(h, uint32_t(tags.size()));
    Bytes data;
    const uint32_t first = uint32_t(132 + 12 * tags.size());
    for (const auto &[sig, bytes] : tags) {
        text(h, sig);
        be32(h, first + uint32_t(data.size()));
        be32(h, uint32_t(bytes.size()));
        data.insert(data.end(), bytes.begin(), bytes.end());
        while (data.size() % 4)
            data.push_back(0);
    }
    h.insert(h.end(), data.begin(), data.end());
    for (int i = 0; i < 4; ++i)
        h[size_t(i)] = uint8_t(h.size() >> (24 - 8 * i));
    return h;
}

// A named-colour table of n colours with the given device coordinates.
Bytes ncl2(uint32_t n, uint32_t channels)
{
    Bytes b;
    text(b, "ncl2");
    be32(b, 0);
    be32(b, 0);
    be32(b, n);
    be32(b, channels);
    field(b, "pre", 32);
    field(b, "suf", 32);
    for (uint32_t i = 0; i < n; ++i) {
        field(b, "c" + std::to_string(i), 32);
        for (int k = 0; k < 3; ++k)
            be16(b, uint16_t(i + k));
        for (uint32_t k = 0; k < channels; ++k)
            be16(b, uint16_t(k));
    }
    return b;
}

Bytes read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string fixture(const char *name) { return std::string(QX_TESTDATA_DIR) + "/qxcms/icc/" + name; }

TICCNamedColor2Type *named_colours(const TICCProf &p)
{
    return p.Table() ? dynamic_cast<TICCNamedColor2Type *>(p.Table()->GetTag(icc_sig("ncl2"), 0)) : nullptr;
}

// The named colours of a profile as lcms2 reads them: first and last, with their PCS values.
void expect_as_lcms2_reads(const TICCProf &ours, const std::string &path)
{
    SCOPED_TRACE(path);
    ASSERT_EQ(ours.GetStatus(), 0u);
    const TICCNamedColor2Type *t = named_colours(ours);
    ASSERT_NE(t, nullptr);
    cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(peer, nullptr);
    auto *list = static_cast<cmsNAMEDCOLORLIST *>(cmsReadTag(peer, cmsSigNamedColor2Tag));
    ASSERT_NE(list, nullptr);
    const cmsUInt32Number n = cmsNamedColorCount(list);
    ASSERT_EQ(t->Count(), n);
    ASSERT_GT(n, 0u);
    for (cmsUInt32Number i : {cmsUInt32Number(0), n - 1}) {
        char name[256], prefix[33], suffix[33];
        cmsUInt16Number pcs[3], device[cmsMAXCHANNELS];
        ASSERT_TRUE(cmsNamedColorInfo(list, i, name, prefix, suffix, pcs, device));
        EXPECT_EQ(t->At(i).name, name);
        EXPECT_EQ(t->Prefix(), prefix);
        EXPECT_EQ(t->Suffix(), suffix);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(t->At(i).pcs[k], pcs[k]) << "colour " << i << " component " << k;
        for (uint32_t k = 0; k < t->DeviceChannels(); ++k)
            EXPECT_EQ(t->At(i).device[k], device[k]) << "colour " << i << " channel " << k;
    }
    cmsCloseProfile(peer);
}

} // namespace

// colord's named-colour profiles carry a lookup table that lcms2 cannot read either; it is no
// part of a named-colour profile, so it is kept as read and the profile reads without a word.
TEST(IccNamedColours, ReadCleanlyAsLcms2ReadsThem)
{
    qxtest::ScratchDir dir;
    for (const std::string &path :
         {fixture("named_colours.icc"), std::string("/usr/share/color/icc/colord/Crayons.icc"),
          std::string("/usr/share/color/icc/colord/x11-colors.icc")}) {
        if (!fs::exists(path)) {
            ADD_FAILURE() << "missing " << path << " (package colord-data)";
            continue;
        }
        SCOPED_TRACE(path);
        qxtest::ErrorCapture cap;
        TICCProf file(path.c_str());
        expect_as_lcms2_reads(file, path);
        const Bytes bytes = read_bytes(path);
        TICCProf memory(bytes.data(), uint32_t(bytes.size()), false);
        expect_as_lcms2_reads(memory, path);
        // Written back, it reads the same in lcms2 and here.
        const std::string copy = dir / "copy.icc";
        ASSERT_EQ(memory.Save(copy.c_str()), 0u);
        TICCProf again(copy.c_str());
        expect_as_lcms2_reads(again, copy);
        EXPECT_EQ(named_colours(again)->Count(), named_colours(file)->Count());
        EXPECT_EQ(cap.take(), std::vector<std::string>{});
        // The damaged lookup table is refused when asked for, and named.
        if (memory.Table()->FindEntry(icc_sig("B2A0"))) {
            TICCTag *b2a = memory.Table()->GetTag(icc_sig("B2A0"), 0);
            EXPECT_TRUE(!b2a || b2a->GetStatus() != 0);
            EXPECT_TRUE(cap.saw("Error occurred while parsing lut data (file in memory, tag 'B2A0', offset "));
        }
    }
}

// One defect per variant of named_colours.icc: the profile is refused, from a file and from
// memory, and the message names the place. lcms2 finds no named colours in them either.
TEST(IccNamedColours, DamagedTablesAreRefused)
{
    struct Case {
        const char *file;
        const char *message;
        bool peer_refuses; // lcms2 allows 16 device coordinates
    };
    for (const Case &c : {
             Case{"ncl2_truncated.icc", "Named colour table damaged: 4 colours do not fit its", true},
             Case{"ncl2_too_many_channels.icc", "Named colour table with 16 device coordinates (at most 15)", false},
             Case{"ncl2_wrong_type.icc", "Named colour table of unknown type", true},
             Case{"ncl2_short_head.icc", "Named colour table damaged: its head is incomplete", true},
             Case{"ncl2_missing.icc", "Named colour profile without a readable named colour table", true},
         }) {
        const std::string path = fixture(c.file);
        SCOPED_TRACE(path);
        qxtest::ErrorCapture cap;
        TICCProf file(path.c_str());
        EXPECT_EQ(file.GetStatus(), ICC_NOT_PROFILE);
        EXPECT_TRUE(cap.saw(c.message));
        EXPECT_TRUE(cap.saw("Named colour profile without a readable named colour table (file " + path +
                            ", tag 'ncl2', offset "));
        const Bytes bytes = read_bytes(path);
        TICCProf memory(bytes.data(), uint32_t(bytes.size()), false);
        EXPECT_EQ(memory.GetStatus(), ICC_NOT_PROFILE);
        EXPECT_TRUE(cap.saw(std::string(c.message)));
        EXPECT_TRUE(cap.saw("Named colour profile without a readable named colour table (file in memory"));
        cmsHPROFILE peer = cmsOpenProfileFromFile(path.c_str(), "r");
        if (peer && c.peer_refuses) {
            EXPECT_EQ(cmsReadTag(peer, cmsSigNamedColor2Tag), nullptr);
        }
        if (peer)
            cmsCloseProfile(peer);
    }
}

// A message about a damaged tag says which file, which tag and where the tag starts.
TEST(IccReader, MessagesNameFileTagAndOffset)
{
    qxtest::ScratchDir dir;
    Bytes mab;
    text(mab, "mAB ");
    be32(mab, 0);
    mab.push_back(3);
    mab.push_back(3);
    be16(mab, 0);
    for (int i = 0; i < 5; ++i)
        be32(mab, i == 0 ? 200 : 0); // B curves past the end of the tag
    const Bytes p = make_profile("scnr", "RGB ", "Lab ", {{"desc", Bytes(40, 0)}, {"A2B0", mab}});
    const uint32_t offset = 132 + 2 * 12 + 40;
    qxtest::ErrorCapture cap;
    TICCProf memory(p.data(), uint32_t(p.size()), false);
    EXPECT_TRUE(cap.saw("Error occurred while parsing lut data (file in memory, tag 'A2B0', offset " +
                        std::to_string(offset) + ")"));
    const std::string path = dir / "damaged.icc";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(p.data()), std::streamsize(p.size()));
    TICCProf file(path.c_str());
    EXPECT_EQ(file.Table()->GetTag(icc_sig("A2B0"), 0), nullptr);
    EXPECT_TRUE(cap.saw("Error occurred while parsing lut data (file " + path + ", tag 'A2B0', offset " +
                        std::to_string(offset) + ")"));
    // The header: a tag table longer than the profile.
    Bytes cut(p.begin(), p.begin() + 140);
    TICCProf short_table(cut.data(), uint32_t(cut.size()), false);
    EXPECT_EQ(short_table.GetStatus(), ICC_NOT_PROFILE);
    EXPECT_TRUE(cap.saw("Not an ICC profile (file in memory, header, offset 128)"));
}

// Every limit of the reader, hit exactly: the value at the limit reads, the one above it is
// refused before anything is sized from it.
TEST(IccReader, LimitsAreHit)
{
    qxtest::ErrorCapture cap;
    // Tag count.
    for (uint32_t count : {kMaxTagCount, kMaxTagCount + 1}) {
        Bytes p = make_profile("scnr", "RGB ", "Lab ", {});
        p.resize(128);
        be32(p, count);
        for (uint32_t i = 0; i < count; ++i) {
            text(p, "zzzz");
            be32(p, 0);
            be32(p, 0);
        }
        TICCProf prof(p.data(), uint32_t(p.size()), false);
        EXPECT_EQ(prof.GetStatus(), count <= kMaxTagCount ? 0u : uint32_t(ICC_NOT_PROFILE)) << count;
    }
    EXPECT_TRUE(cap.saw("Not an ICC profile"));
    // Profile size: in memory, and as a (sparse) file, refused before it is read.
    {
        const Bytes good = read_bytes(fixture("named_colours.icc"));
        Bytes big(kMaxProfileBytes + 1, 0);
        std::copy(good.begin(), good.end(), big.begin());
        TICCProf at(big.data(), uint32_t(kMaxProfileBytes), false);
        EXPECT_EQ(at.GetStatus(), 0u);
        TICCProf above(big.data(), uint32_t(big.size()), false);
        EXPECT_EQ(above.GetStatus(), ICC_NOT_PROFILE);
        EXPECT_TRUE(cap.saw("ICC profile of " + std::to_string(kMaxProfileBytes + 1) +
                            " bytes is larger than the limit of " + std::to_string(kMaxProfileBytes) + " bytes"));
        qxtest::ScratchDir dir;
        const std::string path = dir / "big.icc";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(good.data()), std::streamsize(good.size()));
        ASSERT_EQ(truncate(path.c_str(), off_t(kMaxProfileBytes + 1)), 0);
        EXPECT_EQ(TICCProf(path.c_str()).GetStatus(), uint32_t(ICC_FILE_ERROR));
        EXPECT_TRUE(cap.saw("ICC profile <" + path + "> is larger than the limit of"));
    }
    // Lookup-table channels (a lutAtoB without elements maps its channels through).
    for (uint32_t channels : {kMaxLutChannels, kMaxLutChannels + 1}) {
        Bytes mab;
        text(mab, "mAB ");
        be32(mab, 0);
        mab.push_back(uint8_t(channels));
        mab.push_back(uint8_t(channels));
        be16(mab, 0);
        mab.resize(32, 0);
        TICCLutA2BType t(icc_sig("A2B0"), mab.data(), uint32_t(mab.size()), 1);
        EXPECT_EQ(t.GetStatus(), channels <= kMaxLutChannels ? 0u : uint32_t(ICC_INVALID)) << channels;
    }
    // Grid points of a lookup table: at least two (lutAtoB), at most one byte's worth (lut8).
    for (uint8_t grid : {uint8_t(kMinLutGridPoints - 1), uint8_t(kMinLutGridPoints)}) {
        Bytes mab;
        text(mab, "mAB ");
        be32(mab, 0);
        mab.push_back(1);
        mab.push_back(1);
        be16(mab, 0);
        for (int i = 0; i < 5; ++i)
            be32(mab, i == 3 ? 32 : 0);
        mab.push_back(grid);
        mab.resize(48, 0);
        mab.push_back(1); // precision
        mab.resize(52 + grid, 0);
        TICCLutA2BType t(icc_sig("A2B0"), mab.data(), uint32_t(mab.size()), 1);
        EXPECT_EQ(t.GetStatus(), grid >= kMinLutGridPoints ? 0u : uint32_t(ICC_INVALID)) << int(grid);
    }
    for (uint32_t grid : {kMaxLutGridPoints, kMaxLutGridPoints + 1}) {
        TICCLut8A2BType t(icc_sig("A2B0"), 1, 1, grid, nullptr, nullptr, nullptr, nullptr, 1);
        EXPECT_EQ(t.GetStatus(), grid <= kMaxLutGridPoints ? 0u : uint32_t(ICC_INVALID)) << grid;
    }
    // Length of a text description.
    for (uint32_t length : {kMaxDescriptionLength, kMaxDescriptionLength + 1}) {
        Bytes d;
        text(d, "desc");
        be32(d, 0);
        be32(d, length);
        d.resize(12 + length + 78, 'a');
        TICCTextDescrType t(icc_sig("desc"), d.data(), uint32_t(d.size()), 1);
        EXPECT_EQ(t.GetStatus(), length <= kMaxDescriptionLength ? 0u : uint32_t(ICC_BAD_VALUE)) << length;
    }
    EXPECT_TRUE(cap.saw("string too long in descr type"));
    // Device coordinates and colours of a named-colour table.
    for (uint32_t channels : {kMaxNamedColourChannels, kMaxNamedColourChannels + 1}) {
        const Bytes t = ncl2(2, channels);
        TICCNamedColor2Type n(icc_sig("ncl2"), t.data(), uint32_t(t.size()), 1);
        EXPECT_EQ(n.GetStatus(), channels <= kMaxNamedColourChannels ? 0u : uint32_t(ICC_BAD_VALUE)) << channels;
    }
    for (uint32_t colours : {kMaxNamedColours, kMaxNamedColours + 1}) {
        const Bytes t = ncl2(colours, 0);
        TICCNamedColor2Type n(icc_sig("ncl2"), t.data(), uint32_t(t.size()), 1);
        EXPECT_EQ(n.GetStatus(), colours <= kMaxNamedColours ? 0u : uint32_t(ICC_BAD_VALUE)) << colours;
        EXPECT_EQ(n.Count(), colours <= kMaxNamedColours ? colours : 0u);
    }
    EXPECT_TRUE(cap.saw("Named colour table with 65536 colours (at most 65535)"));
}

// A profile read from a file keeps the bytes it read: its tags come from them even when the file
// is replaced or removed afterwards, so a header never meets the tags of another file.
TEST(IccReader, TagsComeFromTheBytesReadWhenOpened)
{
    const char *source = "/usr/share/color/icc/sRGB.icc";
    if (!std::filesystem::exists(source))
        GTEST_SKIP() << "no sRGB profile";
    qxtest::ScratchDir dir;
    const std::string path = dir / "moving.icc";
    std::filesystem::copy_file(source, path);
    double want[3] = {0, 0, 0};
    {
        TICCProf first(path.c_str());
        ASSERT_EQ(first.GetStatus(), 0u);
        auto *w = dynamic_cast<TICCXYZType *>(first.Table()->GetTag(icc_sig("wtpt"), 0));
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->GetXYZ(want), 0);
    }
    TICCProf p(path.c_str());
    ASSERT_EQ(p.GetStatus(), 0u);
    {
        // Another file of the same name, its bytes zeroed.
        Bytes zeros(std::filesystem::file_size(path), 0);
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(zeros.data()), std::streamsize(zeros.size()));
    }
    auto *w = dynamic_cast<TICCXYZType *>(p.Table()->GetTag(icc_sig("wtpt"), 0));
    ASSERT_NE(w, nullptr);
    double got[3] = {0, 0, 0};
    ASSERT_EQ(w->GetXYZ(got), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got[i], want[i]);
    std::filesystem::remove(path);
    EXPECT_NE(p.Table()->GetTag(icc_sig("rTRC"), 0), nullptr);
    EXPECT_EQ(p.GetStatus(), 0u);
}
