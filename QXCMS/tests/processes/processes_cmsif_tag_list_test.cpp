// Tag lists: the colour-management block (sizes, round trip, damaged blocks refused within
// their length) and the ICC form over the process factory of the test tree.
#include "cmsif_tag_list.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A minimal tag record of a process name with data bytes of kind data.
std::vector<uint8_t> record(const char *name, uint32_t data)
{
    const uint32_t total = (data + 303 + 7) / 8 * 8;
    std::vector<uint8_t> r(total, 0);
    std::memcpy(r.data(), "QXCMS", 6);
    std::strncpy(reinterpret_cast<char *>(r.data() + 32), name, 127);
    std::memcpy(r.data() + 160, "print_ink", 10);
    put32(r.data() + 224, 1);
    put32(r.data() + 228, data);
    put32(r.data() + 232, total);
    return r;
}

using Tree = qxtest::CmsTree;

} // namespace

TEST(TagListBlock, SizesRoundTripAndDuplicates)
{
    std::unique_ptr<CMSIF_TAG_LIST, void (*)(CMSIF_TAG_LIST *)> list(CMSIF_tag_list_new(10.0), CMSIF_tag_list_free);
    ASSERT_NE(list, nullptr);
    // 64-byte list header and one tag of 1000 bytes: 1064 + 128 rounded to 1536.
    const auto big = record("Offset CMYK", 697);
    ASSERT_EQ(big.size(), 1000u);
    ASSERT_EQ(CMSIF_tag_list_add_tag(list.get(), big.data(), uint32_t(big.size())), 0);
    ASSERT_EQ(CMSIF_tag_list_add_tag(list.get(), big.data(), uint32_t(big.size())), 0);
    EXPECT_EQ(CMSIF_tag_list_count(list.get()), 1); // the same process once
    EXPECT_EQ(CMSIF_tag_list_get_data_block_size(list.get()), 1536u);
    uint32_t size = 0;
    const uint8_t *block = CMSIF_tag_list_get_data_block(list.get(), &size);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, 1536u);
    std::unique_ptr<CMSIF_TAG_LIST, void (*)(CMSIF_TAG_LIST *)> back(CMSIF_tag_list_set_data_block(block, size),
                                                                      CMSIF_tag_list_free);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CMSIF_tag_list_count(back.get()), 1);
    EXPECT_EQ(CMSIF_tag_list_same_tag(list.get(), 0, back.get(), 0), 1);
    EXPECT_EQ(CMSIF_tag_list_same_tag(list.get(), 0, back.get(), 1), 0);
    // A minimal tag list of 384 bytes gives exactly 512.
    std::unique_ptr<CMSIF_TAG_LIST, void (*)(CMSIF_TAG_LIST *)> small(CMSIF_tag_list_new(10.0), CMSIF_tag_list_free);
    const auto r = record("Lab D50", 17);
    ASSERT_EQ(r.size(), 320u);
    CMSIF_tag_list_add_tag(small.get(), r.data(), uint32_t(r.size()));
    EXPECT_EQ(CMSIF_tag_list_get_data_block_size(small.get()), 512u);
}

TEST(TagListBlock, DamagedBlocksAreRefusedWithinTheirLength)
{
    std::unique_ptr<CMSIF_TAG_LIST, void (*)(CMSIF_TAG_LIST *)> list(CMSIF_tag_list_new(10.0), CMSIF_tag_list_free);
    const auto r = record("Offset CMYK", 40);
    CMSIF_tag_list_add_tag(list.get(), r.data(), uint32_t(r.size()));
    uint32_t size = 0;
    const uint8_t *made = CMSIF_tag_list_get_data_block(list.get(), &size);
    const std::vector<uint8_t> good(made, made + size);

    // Lower-case magic is accepted.
    std::vector<uint8_t> lower = good;
    std::memcpy(lower.data() + 20, "qxcmstaglist", 12);
    CMSIF_TAG_LIST *ok = CMSIF_tag_list_set_data_block(lower.data(), uint32_t(lower.size()));
    EXPECT_NE(ok, nullptr);
    CMSIF_tag_list_free(ok);

    struct Case {
        const char *what;
        void (*damage)(std::vector<uint8_t> &);
        const char *message;
    } cases[] = {
        {"magic", [](std::vector<uint8_t> &b) { b[20] = 'X'; }, "Invalid Data block"},
        {"ink map", [](std::vector<uint8_t> &b) { put32(b.data() + 8, 1); }, "ink map list from data block"},
        {"list size past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 12, 0x7fffffff); },
         "Invalid Data block"},
        {"offset past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 16, 0xfffffff0u); },
         "Invalid Data block"},
        {"tag count past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 128, 1000000); },
         "do not fit"},
        {"record size past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 128 + 64 + 232, 0x10000); },
         "reaches past the end"},
        {"record data past its size", [](std::vector<uint8_t> &b) { put32(b.data() + 128 + 64 + 228, 5000); },
         "reaches past the end"},
        {"cut short", [](std::vector<uint8_t> &b) { b.resize(100); }, "Invalid Data block"},
    };
    qxtest::ErrorCapture cap;
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        c.damage(b);
        EXPECT_EQ(CMSIF_tag_list_set_data_block(b.data(), uint32_t(b.size())), nullptr) << c.what;
        EXPECT_TRUE(cap.saw(c.message)) << c.what;
        TQXCMSTagList t(nullptr, b.data(), uint32_t(b.size()));
        EXPECT_EQ(t.GetStatus(), 2) << c.what;
        EXPECT_EQ(t.GetCount(), 0) << c.what;
        uint32_t n = 9;
        EXPECT_EQ(t.GetData(&n), nullptr);
        EXPECT_EQ(n, 0u);
    }
}

TEST(TagLists, IccFormAndColourManagementFormMeetOnlyTheirOwnKind)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    TProcFac *f = t.lib()->GetProcFac();
    TProc *cmyk = f->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    TICCTagList icc(t.lib());
    EXPECT_EQ(icc.GetCount(), 0);
    ASSERT_EQ(icc.SetFromProc(cmyk), 0);
    EXPECT_EQ(icc.SetFromProc(cmyk), -1); // one process only
    EXPECT_EQ(icc.GetCount(), 1);
    uint32_t size = 0;
    EXPECT_NE(icc.GetData(&size), nullptr);
    EXPECT_EQ(size, uint32_t(fs::file_size(t.root + "/r/icc/offset_cmyk.icc")));
    EXPECT_EQ(icc.GetTag(1), nullptr);
    TProc *tag = icc.GetTag(0);
    EXPECT_EQ(tag, cmyk);
    f->ReleaseProc(tag);
    TICCTagList icc2(t.lib());
    icc2.SetFromProc(cmyk);
    EXPECT_EQ(icc.IsSameTag(&icc2, 0, 0), 1);

    TQXCMSTagList own(t.lib());
    EXPECT_EQ(own.IsOwnFormat(), 1);
    EXPECT_EQ(own.IsSameTag(&icc, 0, 0), 0);
    EXPECT_EQ(icc.IsSameTag(&own, 0, 0), 0);

    // A process text block read into the ICC form finds the process of that name.
    const char text[] = "name Offset CMYK@ENDPROCFIELD\ntype print@ENDPROCFIELD\n";
    TICCTagList from_block(t.lib(), reinterpret_cast<const uint8_t *>(text), uint32_t(sizeof text - 1));
    EXPECT_EQ(from_block.GetStatus(), 0);
    EXPECT_EQ(from_block.IsSameTag(&icc, 0, 0), 1);
    qxtest::ErrorCapture cap;
    const char bad[] = "name Broken@ENDPROCFIELD\nnrinks 4@ENDPROCFIELD\ninkn c";
    TICCTagList broken(t.lib(), reinterpret_cast<const uint8_t *>(bad), uint32_t(sizeof bad - 1));
    EXPECT_EQ(broken.GetStatus(), 2);
    EXPECT_EQ(broken.GetCount(), 0);
    f->ReleaseProc(cmyk);
}
