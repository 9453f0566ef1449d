// A profile with a damaged tag is written back whole: the tag that cannot be read keeps the
// bytes it was read from (bounded by the file), so saving loses no tag and lcms2 finds the
// same tag bytes in the saved file. Real profiles of this machine, one tag damaged each.
#include "ticcdeviceprof.h"
#include "ticcprof.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const Bytes &b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

uint32_t sig_of(const char *s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

struct Entry {
    uint32_t sig, offset, size;
};

std::vector<Entry> entries(const Bytes &b)
{
    std::vector<Entry> out;
    const uint32_t n = get32(b, 128);
    for (uint32_t i = 0; i < n; ++i)
        out.push_back({get32(b, 132 + 12 * i), get32(b, 136 + 12 * i), get32(b, 140 + 12 * i)});
    return out;
}

const Entry *find(const std::vector<Entry> &es, const char *sig)
{
    for (const Entry &e : es)
        if (e.sig == sig_of(sig))
            return &e;
    return nullptr;
}

// The bytes of a tag as the file holds them (a tag running past the end is cut there).
Bytes tag_bytes(const Bytes &image, const Entry &e)
{
    if (e.offset >= image.size())
        return {};
    const size_t end = std::min<size_t>(image.size(), size_t(e.offset) + e.size);
    return Bytes(image.begin() + e.offset, image.begin() + long(end));
}

Bytes lcms_raw_tag(cmsHPROFILE p, uint32_t sig)
{
    const cmsInt32Number n = cmsReadRawTag(p, cmsTagSignature(sig), nullptr, 0);
    if (n <= 0)
        return {};
    Bytes b(static_cast<size_t>(n));
    cmsReadRawTag(p, cmsTagSignature(sig), b.data(), cmsUInt32Number(n));
    return b;
}

// The profile written from its tags, with the writer's status in *status.
Bytes written(TICCProf &prof, int32_t *status)
{
    std::ostringstream os;
    *status = -1;
    prof.Write(os, status);
    const std::string w = os.str();
    return Bytes(w.begin(), w.end());
}

struct Damage {
    const char *name;
    const char *profile; // below /usr/share/color/icc
    const char *tag;     // the damaged tag
    std::function<void(Bytes &, const Entry &)> apply;
    bool table_refused; // a lookup table whose contents do not fit the tag (made, refused when sized)
};

} // namespace

TEST(IccRawTags, DamagedTagRoundTripsThroughSaveAndLcms)
{
    const std::string root = "/usr/share/color/icc/";
    const Damage cases[] = {
        {"unknown lut type", "ghostscript/gray_to_k.icc", "A2B0",
         [](Bytes &b, const Entry &e) { b[e.offset] = 'x'; }, false},
        {"lut16 grid too large", "ghostscript/gray_to_k.icc", "A2B0",
         [](Bytes &b, const Entry &e) { b[e.offset + 10] = 200; }, true},
        {"text records beyond the tag", "ghostscript/gray_to_k.icc", "cprt",
         [](Bytes &b, const Entry &e) { b[e.offset + 8] = 0x7f; }, false},
        {"curve count beyond the tag", "ghostscript/esrgb.icc", "gTRC",
         [](Bytes &b, const Entry &e) { b[e.offset + 8] = 0x7f; }, false},
        {"last tag cut by the end of the file", "ghostscript/gray_to_k.icc", "B2A0",
         [](Bytes &b, const Entry &e) { b.resize(e.offset + 500); }, false},
        // Three entries share the damaged table: its bytes are kept once and shared again.
        {"shared lut8 table damaged", "ghostscript/default_cmyk.icc", "B2A1",
         [](Bytes &b, const Entry &e) { b[e.offset + 9] = 0; }, true},
    };
    qxtest::ScratchDir dir;
    int checked = 0;
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = root + c.profile;
        if (!std::filesystem::exists(src)) {
            ADD_FAILURE() << "missing peer profile " << src;
            continue;
        }
        Bytes image = read_file(src);
        const std::vector<Entry> before = entries(image);
        const Entry *hit = find(before, c.tag);
        ASSERT_NE(hit, nullptr);
        c.apply(image, *hit);
        const std::string damaged = dir / "damaged.icc";
        write_file(damaged, image);

        for (int from_file = 0; from_file < 2; ++from_file) {
            SCOPED_TRACE(from_file ? "read from the file" : "read from memory");
            qxtest::ErrorCapture cap;
            Bytes saved;
            {
                std::unique_ptr<TICCProf> prof(from_file ? new TICCProf(damaged.c_str())
                                                         : new TICCProf(image.data(), uint32_t(image.size()), false));
                ASSERT_EQ(prof->GetStatus(), 0u);
                // The damaged tag still answers as damaged when it is asked for.
                if (c.tag != std::string("B2A0")) {
                    TICCTag *t = prof->Table()->GetTag(sig_of(c.tag), 0);
                    if (c.table_refused) {
                        ASSERT_NE(t, nullptr);
                        int32_t n = 0;
                        prof->Table()->GetInputEntryCount(sig_of(c.tag), &n);
                        EXPECT_EQ(n, -1);
                        EXPECT_NE(t->GetStatus(), 0u);
                    } else {
                        EXPECT_EQ(t, nullptr);
                    }
                }
                if (from_file) {
                    const std::string out = dir / "saved.icc";
                    ASSERT_EQ(prof->Save(out.c_str()), 0u);
                    saved = read_file(out);
                } else {
                    std::ostringstream os;
                    int32_t st = -1;
                    prof->Write(os, &st);
                    ASSERT_EQ(st, 0);
                    const std::string w = os.str();
                    saved.assign(w.begin(), w.end());
                }
            }
            ASSERT_GE(saved.size(), 132u);
            EXPECT_EQ(get32(saved, 0), saved.size());
            const std::vector<Entry> after = entries(saved);
            ASSERT_EQ(after.size(), before.size());

            // Our own reader and lcms2 both find every tag with the bytes of the damaged file.
            TICCProf again(saved.data(), uint32_t(saved.size()), false);
            ASSERT_EQ(again.GetStatus(), 0u);
            cmsHPROFILE peer = cmsOpenProfileFromMem(saved.data(), cmsUInt32Number(saved.size()));
            ASSERT_NE(peer, nullptr);
            EXPECT_EQ(cmsGetTagCount(peer), cmsInt32Number(before.size()));
            for (const Entry &e : before) {
                if (e.sig == icc_sig("desc"))
                    continue; // saving a file names the profile after it
                const Entry *w = nullptr;
                for (const Entry &a : after)
                    if (a.sig == e.sig)
                        w = &a;
                ASSERT_NE(w, nullptr);
                EXPECT_EQ(w->offset % 4, 0u);
                EXPECT_LE(uint64_t(w->offset) + w->size, saved.size());
                EXPECT_TRUE(cmsIsTag(peer, cmsTagSignature(e.sig)));
                // The damaged tag and the entries that shared its data: the bytes of the damaged
                // file, to the byte (other tags are written from their objects).
                if (e.offset != hit->offset)
                    continue;
                const Bytes want = tag_bytes(image, e);
                EXPECT_EQ(Bytes(saved.begin() + w->offset, saved.begin() + w->offset + w->size), want);
                EXPECT_EQ(lcms_raw_tag(peer, e.sig), want);
            }
            // Entries that shared their data in the source share it in the saved file.
            for (const Entry &a : before)
                for (const Entry &b : before)
                    if (a.sig != b.sig && a.offset == b.offset && a.sig != icc_sig("desc")) {
                        const Entry *wa = nullptr, *wb = nullptr;
                        for (const Entry &x : after) {
                            if (x.sig == a.sig)
                                wa = &x;
                            if (x.sig == b.sig)
                                wb = &x;
                        }
                        ASSERT_TRUE(wa && wb);
                        EXPECT_EQ(wa->offset, wb->offset);
                    }
            cmsCloseProfile(peer);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 12);
}

// A tag that cannot be made is kept as read; asking for it again reports the same failure,
// and a valid tag replacing it afterwards is written instead of the kept bytes.
TEST(IccRawTags, ReplacedDamagedTagWritesTheNewTag)
{
    Bytes image = read_file("/usr/share/color/icc/ghostscript/esrgb.icc");
    ASSERT_GT(image.size(), 132u);
    const std::vector<Entry> es = entries(image);
    size_t at = 0;
    for (size_t i = 0; i < es.size(); ++i)
        if (es[i].sig == icc_sig("cprt"))
            at = 132 + 12 * i + 8;
    ASSERT_NE(at, 0u);
    image[at] = image[at + 1] = image[at + 2] = 0;
    image[at + 3] = 4; // too short for a text tag
    qxtest::ErrorCapture cap;
    TICCProf prof(image.data(), uint32_t(image.size()), false);
    ASSERT_EQ(prof.GetStatus(), 0u);
    EXPECT_EQ(prof.Table()->GetTag(icc_sig("cprt"), 0), nullptr);
    EXPECT_EQ(prof.Table()->GetTag(icc_sig("cprt"), 0), nullptr);
    ASSERT_EQ(prof.Table()->AddTextTag(icc_sig("cprt"), "text", "Rights reserved", 0, 1), 0u);
    std::ostringstream os;
    int32_t st = -1;
    prof.Write(os, &st);
    ASSERT_EQ(st, 0);
    const std::string w = os.str();
    TICCProf back(reinterpret_cast<const uint8_t *>(w.data()), uint32_t(w.size()), false);
    ASSERT_EQ(back.GetStatus(), 0u);
    EXPECT_EQ(back.Head()->GetTagCount(), uint32_t(es.size()));
    EXPECT_STREQ(ICCTagText(back.Table()->GetTag(icc_sig("cprt"), 0)), "Rights reserved");
}

// Replacing the private data with bad arguments is refused and keeps the data already there;
// the profile can still be written.
TEST(IccRawTags, BadPrivateDataKeepsTheOldData)
{
    Bytes image = read_file("/usr/share/color/icc/ghostscript/gray_to_k.icc");
    ASSERT_GT(image.size(), 132u);
    TICCDeviceProf prof(image.data(), uint32_t(image.size()), true);
    ASSERT_EQ(prof.GetStatus(), 0u);
    const uint8_t good[] = {'g', 'c', 'r', '1'};
    ASSERT_EQ(prof.SetPrivateData(good, 4), 0);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(prof.SetPrivateData(nullptr, 5), -1);
    EXPECT_EQ(prof.SetPrivateData(good, -1), -1);
    EXPECT_TRUE(cap.saw("Error occurred while creating Vorn Graphics Private Tag"));
    EXPECT_EQ(prof.Table()->Status(), 0u);
    int32_t size = 0;
    const uint8_t *d = prof.GetPrivateData(&size);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d), size_t(size)), "gcr1");
    std::ostringstream os;
    int32_t st = -1;
    prof.Write(os, &st);
    ASSERT_EQ(st, 0);
    const std::string w = os.str();
    TICCDeviceProf back(reinterpret_cast<const uint8_t *>(w.data()), uint32_t(w.size()), false);
    d = back.GetPrivateData(&size);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d), size_t(size)), "gcr1");
}

// A stored entry whose signature names a derived tag ("_xno", the inverse device normalisation)
// and whose data does not read: asking for the name makes the derived tag for the entry, and the
// profile is still written with the entry and the bytes it was read from (the entry runs past
// the end of the image, so the part inside it).
TEST(IccRawTags, DamagedEntryUnderADerivedNameIsWrittenBack)
{
    static const uint8_t kImage[] = {
        0x00, 0x00, 0x01, 0xa8, 0x4f, 0x79, 0x72, 0x61, 0x02, 0x30, 0x00, 0x00,
        0x6d, 0x6e, 0x74, 0x72, 0x47, 0x52, 0x41, 0x59, 0x4c, 0x61, 0x62, 0x20,
        0x07, 0xda, 0x00, 0x09, 0x00, 0x01, 0x00, 0x15, 0x00, 0x0c, 0x00, 0x12,
        0x61, 0x63, 0x73, 0x70, 0x2a, 0x01, 0x00, 0x61, 0x10, 0x00, 0x00, 0x8c,
        0xd8, 0x6f, 0x6e, 0x65, 0x6e, 0x6f, 0x6e, 0x65, 0xfe, 0xfe, 0xfe, 0xff,
        0x64, 0x6d, 0x6e, 0x6f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf6, 0xd6,
        0x00, 0x01, 0x00, 0x00, 0x65, 0x00, 0x2d, 0x58, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x6d, 0x00, 0xe4, 0x00, 0x6e, 0x00, 0x67, 0x00, 0x78, 0x6e,
        0x6f, 0x00, 0x00, 0x00, 0x6d, 0x00, 0xe4, 0x00, 0x6e, 0x00, 0x67, 0x00,
        0x64, 0x00, 0x65, 0x69, 0x00, 0x64, 0x00, 0x65, 0x00, 0x00, 0x63, 0x75,
        0x72, 0x76, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x5f, 0x78, 0x6e, 0x6f, 0x00, 0x00, 0x00, 0x6d, 0xe4, 0x00, 0x00, 0x00,
    };
    Bytes image(std::begin(kImage), std::end(kImage));
    const std::vector<Entry> before = entries(image);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0].sig, sig_of("_xno"));
    Bytes saved;
    {
        TICCDeviceProf prof(image.data(), uint32_t(image.size()), false);
        ASSERT_EQ(prof.GetStatus(), 0u);
        TICCTag *derived = prof.Table()->GetTag(sig_of("_xno"), 0);
        ASSERT_NE(derived, nullptr);
        EXPECT_FALSE(derived->Stored());
        int32_t st = -1;
        saved = written(prof, &st);
        ASSERT_EQ(st, 0);
    }
    ASSERT_GE(saved.size(), 132u);
    EXPECT_EQ(get32(saved, 0), saved.size());
    const std::vector<Entry> after = entries(saved);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].sig, sig_of("_xno"));
    ASSERT_LE(uint64_t(after[0].offset) + after[0].size, saved.size());
    EXPECT_EQ(Bytes(saved.begin() + after[0].offset, saved.begin() + after[0].offset + after[0].size),
              tag_bytes(image, before[0]));
    TICCDeviceProf again(saved.data(), uint32_t(saved.size()), false);
    EXPECT_EQ(again.GetStatus(), 0u);
}

// A lookup table of the other direction's type ("mBA " under an A2B or preview signature, "mAB "
// under a B2A or gamut signature) is of no type the tag can have: it is reported as unknown and
// written back with the bytes it was read from, like any other tag that does not read.
TEST(IccRawTags, LookupTableOfTheOtherDirectionIsWrittenBack)
{
    struct Case {
        const char *tag, *type;
    };
    const Case cases[] = {
        {"A2B0", "mBA "}, {"A2B2", "mBA "}, {"pre1", "mBA "}, {"B2A0", "mAB "}, {"gamt", "mAB "},
    };
    auto put32 = [](Bytes &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " of type " + c.type);
        // A monitor profile in Lab with the one tag: its type, then a few bytes of table.
        Bytes image(144 + 32, 0);
        put32(image, 0, uint32_t(image.size()));
        put32(image, 4, sig_of("lcms"));
        put32(image, 8, 0x02300000);
        put32(image, 12, sig_of("mntr"));
        put32(image, 16, sig_of("Lab "));
        put32(image, 20, sig_of("Lab "));
        put32(image, 36, sig_of("acsp"));
        put32(image, 128, 1);
        put32(image, 132, sig_of(c.tag));
        put32(image, 136, 144);
        put32(image, 140, 32);
        put32(image, 144, sig_of(c.type));
        for (size_t i = 152; i < image.size(); ++i)
            image[i] = uint8_t(i * 7);
        Bytes saved;
        {
            TICCProf prof(image.data(), uint32_t(image.size()), false);
            ASSERT_EQ(prof.GetStatus(), 0u);
            EXPECT_EQ(prof.Table()->GetTag(sig_of(c.tag), 0), nullptr);
            int32_t st = -1;
            saved = written(prof, &st);
            ASSERT_EQ(st, 0);
        }
        const std::vector<Entry> after = entries(saved);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].sig, sig_of(c.tag));
        ASSERT_LE(uint64_t(after[0].offset) + after[0].size, saved.size());
        EXPECT_EQ(Bytes(saved.begin() + after[0].offset, saved.begin() + after[0].offset + after[0].size),
                  Bytes(image.begin() + 144, image.end()));
    }
}

// Two entries that start at the same offset but list different sizes are two blocks of data, not
// one shared block: a lookup table that turns out damaged when it is sized is written back with
// the bytes it listed, and a white point listed over its first 20 bytes keeps its own size
// (it is read as a white point, not as the table).
TEST(IccRawTags, EntriesStartingTogetherKeepTheirOwnSizes)
{
    auto put32 = [](Bytes &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // A display profile in Lab; "A2B0" is an 8-bit table of 3 inputs, 3 outputs and 2 grid
    // points whose tables are missing (48 of 1,608 bytes), "wtpt" lists its first 20 bytes.
    Bytes image(156 + 48, 0);
    put32(image, 0, uint32_t(image.size()));
    put32(image, 12, sig_of("mntr"));
    put32(image, 16, sig_of("Lab "));
    put32(image, 20, sig_of("Lab "));
    put32(image, 36, sig_of("acsp"));
    put32(image, 128, 2);
    const struct {
        const char *sig;
        uint32_t size;
    } listed[] = {{"A2B0", 48}, {"wtpt", 20}};
    for (size_t i = 0; i < 2; ++i) {
        put32(image, 132 + 12 * i, sig_of(listed[i].sig));
        put32(image, 136 + 12 * i, 156);
        put32(image, 140 + 12 * i, listed[i].size);
    }
    put32(image, 156, sig_of("mft1"));
    image[164] = 3;
    image[165] = 3;
    image[166] = 2;
    for (size_t i = 168; i < image.size(); ++i)
        image[i] = uint8_t(i * 5);
    Bytes saved;
    {
        TICCProf prof(image.data(), uint32_t(image.size()), false);
        ASSERT_EQ(prof.GetStatus(), 0u);
        int32_t st = -1;
        saved = written(prof, &st);
        ASSERT_EQ(st, 0);
    }
    const std::vector<Entry> after = entries(saved);
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(listed[i].sig);
        EXPECT_EQ(after[i].sig, sig_of(listed[i].sig));
        ASSERT_EQ(after[i].size, listed[i].size);
        ASSERT_LE(uint64_t(after[i].offset) + after[i].size, saved.size());
    }
    EXPECT_NE(after[0].offset, after[1].offset);
    EXPECT_EQ(Bytes(saved.begin() + after[0].offset, saved.begin() + after[0].offset + 48),
              Bytes(image.begin() + 156, image.end()));
    EXPECT_EQ(get32(saved, after[1].offset), sig_of("XYZ "));
}
