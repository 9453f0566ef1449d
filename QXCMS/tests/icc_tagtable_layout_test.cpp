// ICC tags whose written bytes must match the size the tag table lays out, and damaged tags
// that must stay refused however often they are asked for.
#include "ticcdeviceprof.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
void s15(Bytes &b, double v) { be32(b, uint32_t(int32_t(std::lround(v * 65536)))); }
void text(Bytes &b, const char *t, size_t n) { b.insert(b.end(), t, t + n); }
void text(Bytes &b, const char *t) { text(b, t, std::strlen(t)); }
void pad4(Bytes &b)
{
    while (b.size() % 4)
        b.push_back(0);
}

Bytes xyz_tag(double x, double y, double z)
{
    Bytes b;
    text(b, "XYZ ");
    be32(b, 0);
    s15(b, x);
    s15(b, y);
    s15(b, z);
    return b;
}

// A profile image with the tags laid out one after the other (4-byte aligned).
Bytes make_profile(const char *cls, const char *space, const char *pcs,
                   const std::vector<std::pair<const char *, Bytes>> &tags)
{
    Bytes h(128, 0);
    h[8] = 2;
    h[9] = 0x20;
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
        pad4(data);
    }
    h.insert(h.end(), data.begin(), data.end());
    const uint32_t size = uint32_t(h.size());
    for (int i = 0; i < 4; ++i)
        h[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    return h;
}

// lutAtoB, 3 in / 3 out: identity B curves at 32, then `gap` bytes, then a 2-point CLUT
// (precision 2) that maps x to 0.2 + 0.6 x per channel, then identity A curves.
Bytes mab_with_gap(uint32_t gap)
{
    Bytes curves;
    for (int c = 0; c < 3; ++c) {
        text(curves, "curv");
        be32(curves, 0);
        be32(curves, 0);
    }
    Bytes clut(16, 0);
    clut[0] = clut[1] = clut[2] = 2;
    clut.push_back(2);
    clut.insert(clut.end(), 3, 0);
    for (int node = 0; node < 8; ++node)
        for (int o = 0; o < 3; ++o) {
            const int bit = (node >> (2 - o)) & 1; // last input channel fastest
            be16(clut, uint16_t(std::lround(65535 * (0.2 + 0.6 * bit))));
        }
    pad4(clut);
    const uint32_t b_at = 32, clut_at = b_at + uint32_t(curves.size()) + gap,
                   a_at = clut_at + uint32_t(clut.size());
    Bytes b;
    text(b, "mAB ");
    be32(b, 0);
    b.push_back(3);
    b.push_back(3);
    be16(b, 0);
    be32(b, b_at);
    be32(b, 0);
    be32(b, 0);
    be32(b, clut_at);
    be32(b, a_at);
    b.insert(b.end(), curves.begin(), curves.end());
    b.insert(b.end(), gap, 0xEE);
    b.insert(b.end(), clut.begin(), clut.end());
    b.insert(b.end(), curves.begin(), curves.end());
    return b;
}

std::string write_tag(TICCTag &t)
{
    std::ostringstream os;
    int32_t st = 0;
    t.Write(os, &st);
    return os.str();
}

uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

} // namespace

// The tag table reserves the size of each tag, rounded up to 4, and the tag writes exactly
// that many bytes; otherwise every later tag of the profile would be read from the wrong place.
TEST(IccLayout, TagsWriteTheSizeTheyAnnounce)
{
    qxtest::ErrorCapture quiet;
    struct Case {
        const char *what;
        std::unique_ptr<TICCTag> tag;
    };
    std::vector<Case> cases;
    {
        // A text of 4 characters without a terminator, its size a multiple of 4.
        Bytes t;
        text(t, "text");
        be32(t, 0);
        text(t, "abcd");
        cases.push_back({"text without terminator", std::make_unique<TICCTextType>(icc_sig("cprt"), t.data(),
                                                                                    uint32_t(t.size()), 1)});
        Bytes padded;
        text(padded, "text");
        be32(padded, 0);
        text(padded, "ab\0\0\0\0\0", 7);
        cases.push_back({"text with zero bytes after it",
                         std::make_unique<TICCTextType>(icc_sig("cprt"), padded.data(), uint32_t(padded.size()), 1)});
    }
    for (uint32_t gap : {0u, 4u, 8u}) {
        const Bytes m = mab_with_gap(gap);
        cases.push_back({"lutAtoB", std::make_unique<TICCLutA2BType>(icc_sig("A2B0"), m.data(), uint32_t(m.size()), 1)});
    }
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.tag->GetStatus(), 0u);
        EXPECT_EQ(write_tag(*c.tag).size(), round4(c.tag->GetSize()));
    }
    EXPECT_EQ(static_cast<const char *>(cases[0].tag->GetData()), std::string("abcd"));

    // Random data behind every stored type signature keeps the same rule.
    std::mt19937 rng(4242);
    const char *types[] = {"mft1", "mft2", "mAB ", "mBA ", "curv", "para", "desc", "mluc", "clrt", "text", "data", "XYZ "};
    int checked = 0;
    for (int round = 0; round < 4000; ++round) {
        const char *type = types[round % 12];
        Bytes b(size_t(rng() % 200), 0);
        for (auto &x : b)
            x = uint8_t(rng() % 4 == 0 ? rng() : rng() % 3);
        if (b.size() >= 4)
            std::memcpy(b.data(), type, 4);
        if (b.size() >= 32 && (round % 12 == 2 || round % 12 == 3)) {
            // Plausible element offsets so that some lutAtoB / lutBtoA tags parse.
            for (int i = 0; i < 5; ++i)
                b[size_t(12 + 4 * i + 3)] = uint8_t(rng() % 3 == 0 ? 0 : 32 + 4 * (rng() % 8));
            b[8] = b[9] = uint8_t(1 + rng() % 3);
        }
        const uint8_t *d = b.data();
        const uint32_t n = uint32_t(b.size());
        std::unique_ptr<TICCTag> t;
        switch (round % 12) {
        case 0: t.reset(new TICCLut8A2BType(icc_sig("A2B0"), d, n, 1, "Lab ")); break;
        case 1: t.reset(new TICCLut16B2AType(icc_sig("B2A0"), d, n, 1, "XYZ ")); break;
        case 2: t.reset(new TICCLutA2BType(icc_sig("A2B0"), d, n, 1)); break;
        case 3: t.reset(new TICCLutB2AType(icc_sig("B2A0"), d, n, 1)); break;
        case 4:
        case 5: t.reset(ICCCurveFactory(icc_sig("rTRC"), d, n, 1)); break;
        case 6: t.reset(new TICCTextDescrType(icc_sig("desc"), d, n, 1)); break;
        case 7: t.reset(new MultiLocalizedUnicodeType(icc_sig("desc"), d, n, 1)); break;
        case 8: t.reset(new TICCColorantTableType(icc_sig("clrt"), d, n, 1)); break;
        case 9: t.reset(new TICCTextType(icc_sig("cprt"), d, n, 1)); break;
        case 10: t.reset(new TICCDataType(icc_sig("zrbd"), d, n, 1)); break;
        default: t.reset(new TICCXYZType(icc_sig("wtpt"), d, n, 1)); break;
        }
        if (t->GetStatus() != 0)
            continue;
        const uint32_t size = t->GetSize();
        if (t->GetStatus() != 0)
            continue; // refused when sized: the table leaves it out
        SCOPED_TRACE(round);
        EXPECT_EQ(write_tag(*t).size(), round4(size)) << type;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

// A lutAtoB whose elements leave a gap keeps every element when the profile is written again,
// and the tag after it is still found at its new offset.
TEST(IccLayout, LutAtoBWithGapsIsWrittenWhole)
{
    const Bytes mab = mab_with_gap(8);
    Bytes cprt;
    text(cprt, "text");
    be32(cprt, 0);
    text(cprt, "after the table");
    cprt.push_back(0);
    const Bytes p = make_profile("scnr", "RGB ", "Lab ",
                                 {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}, {"A2B0", mab}, {"cprt", cprt}});
    TICCProf prof(p.data(), uint32_t(p.size()), false);
    ASSERT_EQ(prof.GetStatus(), 0u);
    const double in[3] = {0.25, 0.5, 1.0};
    double before[3], after[3];
    ASSERT_EQ(prof.Table()->GetTag(icc_sig("A2B0"), 1)->Evaluate(in, before, nullptr, 0), 0);
    EXPECT_NEAR(before[0], 0.2 + 0.6 * 0.25, 1e-4);
    EXPECT_NEAR(before[2], 0.8, 1e-4);

    std::ostringstream os;
    int32_t st = 0;
    prof.Write(os, &st);
    ASSERT_EQ(st, 0);
    const std::string w = os.str();
    TICCProf back(reinterpret_cast<const uint8_t *>(w.data()), uint32_t(w.size()), false);
    ASSERT_EQ(back.GetStatus(), 0u);
    EXPECT_EQ(back.Head()->GetProfileSize(), w.size());
    TICCTag *c = back.Table()->GetTag(icc_sig("cprt"), 1);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(static_cast<const char *>(c->GetData()), "after the table");
    TICCTag *a = back.Table()->GetTag(icc_sig("A2B0"), 1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Evaluate(in, after, nullptr, 0), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(after[i], before[i]);
    const TICCTagTEntry *e = back.Table()->FindEntry(icc_sig("A2B0"));
    EXPECT_EQ(w.substr(e->offset, mab.size()), std::string(mab.begin(), mab.end()));
}

// A lookup table that fails to parse stays refused on every later request (it was once
// evaluated as a table that was never built).
TEST(IccLayout, DamagedLut8StaysRefused)
{
    Bytes lut;
    text(lut, "mft1");
    be32(lut, 0);
    lut.push_back(3);
    lut.push_back(1);
    lut.push_back(200); // 200^3 nodes cannot fit the tag
    lut.push_back(0);
    for (int i = 0; i < 9; ++i)
        s15(lut, i % 4 == 0 ? 1 : 0);
    lut.resize(48 + 3 * 256 + 8 + 256, 0);
    qxtest::ErrorCapture cap;
    const double in[3] = {0.1, 0.2, 0.3};
    double out[256], aux = 0;
    {
        TICCLut8GamtType gamut(icc_sig("gamt"), lut.data(), uint32_t(lut.size()), 1, "Lab ");
        ASSERT_EQ(gamut.GetStatus(), 0u); // parsed on first need
        EXPECT_EQ(gamut.Evaluate(in, out, &aux, 0), 2);
        EXPECT_EQ(gamut.Evaluate(in, out, &aux, 0), 2);
        EXPECT_EQ(gamut.GetStatus(), uint32_t(ICC_INVALID));
    }
    {
        TICCLut8A2BType a2b(icc_sig("A2B0"), lut.data(), uint32_t(lut.size()), 1, "Lab ");
        const double id[256] = {};
        const double *tables[3] = {id, id, id};
        EXPECT_EQ(a2b.SetInputTables(256, tables), 2);
        EXPECT_EQ(a2b.SetInputTables(256, tables), 2);
        EXPECT_EQ(a2b.Evaluate(in, out, &aux, 0), 2);
        EXPECT_EQ(a2b.GetSize(), 0u);
    }
    EXPECT_TRUE(cap.saw("Error occurred while parsing lut data"));
}

// A stored entry that carries the signature of a derived tag is no colorant matrix.
TEST(IccLayout, StoredEntryWithDerivedSignatureIsNoMatrix)
{
    Bytes junk;
    text(junk, "junkjunkjunkjunkjunkjunkjunkjunk");
    Bytes curv;
    text(curv, "curv");
    be32(curv, 0);
    be32(curv, 0);
    const Bytes p = make_profile("mntr", "RGB ", "XYZ ",
                                 {{"wtpt", xyz_tag(0.9642, 1, 0.8249)},
                                  {"rXYZ", xyz_tag(0.4361, 0.2225, 0.0139)},
                                  {"gXYZ", xyz_tag(0.3851, 0.7169, 0.0971)},
                                  {"bXYZ", xyz_tag(0.1431, 0.0606, 0.7141)},
                                  {"rTRC", curv},
                                  {"gTRC", curv},
                                  {"bTRC", curv},
                                  {"_MAT", junk}});
    TICCProf prof(p.data(), uint32_t(p.size()), false);
    ASSERT_EQ(prof.GetStatus(), 0u);
    qxtest::ErrorCapture quiet;
    TICCTag *inv = prof.Table()->GetTag(icc_sig("_mat"), 0);
    if (inv) {
        const double xyz[3] = {0.2, 0.2, 0.2};
        double rgb[3];
        EXPECT_NE(inv->Evaluate(xyz, rgb, nullptr, 0), 0);
    }
}

// The header dump puts the colon of every field line in column 40.
TEST(IccLayout, HeaderDumpColumns)
{
    const Bytes p = make_profile("mntr", "RGB ", "XYZ ", {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}});
    TICCProf prof(p.data(), uint32_t(p.size()), false);
    ASSERT_EQ(prof.GetStatus(), 0u);
    char *buf = nullptr;
    size_t len = 0;
    std::FILE *f = open_memstream(&buf, &len);
    ASSERT_NE(f, nullptr);
    prof.Head()->Print(f);
    std::fclose(f);
    std::string dump(buf, len);
    std::free(buf);
    std::istringstream lines(dump);
    std::string line;
    int fields = 0;
    while (std::getline(lines, line)) {
        const bool tag_count = line.rfind("Number of Tags", 0) == 0;
        if (line.rfind("Profile Size", 0) == 0 || line.rfind("Rendering Intent", 0) == 0 || tag_count) {
            EXPECT_EQ(line.find(':'), tag_count ? 38u : 39u) << line;
            ++fields;
        }
    }
    EXPECT_EQ(fields, 3);
}

// Text entries that share their data with a tag of another type answer no text (the bytes of
// an unknown tag have no terminator).
TEST(IccLayout, SharedNonTextDataIsNoText)
{
    Bytes raw;
    text(raw, "zzzz");
    text(raw, "abcdefgh");
    Bytes p = make_profile("prtr", "CMYK", "Lab ",
                           {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}, {"zzzz", raw}, {"dmnd", raw}, {"desc", raw}});
    // Let "dmnd" and "desc" point at the data of "zzzz".
    for (int entry : {2, 3})
        std::copy_n(p.begin() + 132 + 12 + 4, 8, p.begin() + 132 + 12 * entry + 4);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[p.size()]);
    std::copy(p.begin(), p.end(), exact.get());
    TICCDeviceProf prof(exact.get(), uint32_t(p.size()), false);
    ASSERT_EQ(prof.GetStatus(), 0u);
    ASSERT_EQ(prof.Table()->GetTag(icc_sig("dmnd"), 0), prof.Table()->GetTag(icc_sig("zzzz"), 0));
    EXPECT_STREQ(prof.GetManufacturerDescription(), "unknown");
    char name[64];
    EXPECT_EQ(prof.GetProfileName(name, sizeof name), 0u);
    EXPECT_STREQ(name, "icc");
}
