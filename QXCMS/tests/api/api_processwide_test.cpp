// The process-wide forms of library-handle entries (tcms_processwide.h): their answers before
// the database is started, the twenty-argument link creation with its refusals, stored links
// by name, and tag lists of an ICC profile's bytes, which register the profile once.
#include "tcms_base.h"
#include "tcms_proc.h"
#include "tcms_procinfo.h"
#include "tcms_processwide.h"
#include "tcms_proclink.h"

#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ProcessWideForms : ::testing::Test {
    void TearDown() override
    {
        while (TCMS_IsInitialized())
            TCMS_Exit();
    }
};

struct Database : qxtest::CmsTree {
    Database() : CmsTree({.folder = "cms", .open = false}) { fs::create_directories(root + "/w/idb"); }
};

std::string Bytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(ProcessWideForms, FailureValuesBeforeTheStart)
{
    const uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(TCMS_TagListNewFromData(block, 4), nullptr);
    EXPECT_EQ(TCMS_ProcLinkOpen("links", "Offset%20to%20Offset", 0, 255, 0, 255), nullptr);
    const char *source = "x", *destination = "x";
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "Offset%20to%20Offset", &source, &destination), -1);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(destination, nullptr);
    EXPECT_EQ(TCMS_ProcLinkAddRef(nullptr), nullptr);
    // The same switch as TCMS_SetFactoryFlag.
    const int32_t was = TCMS_SetProcFactoryFlag(1);
    EXPECT_EQ(TCMS_GetFactoryFlag(), 1);
    EXPECT_EQ(TCMS_SetFactoryFlag(was), 1);
}

TEST_F(ProcessWideForms, LinksBetweenProcessesAndStoredLinks)
{
    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    TProc *a = TCMS_ProcOpen("Offset CMYK");
    TProc *b = TCMS_ProcOpen("crom_offs");
    ASSERT_TRUE(a && b);
    // Intent and black mapping -1 are refused with their messages.
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, -1, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 1),
              nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNew : illegal rendering intent"));
    EXPECT_EQ(TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, 0, -1, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 1),
              nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNew : illegal blackmapping parameter"));
    TProcLink *link = TCMS_ProcLinkNew("sep2sep", a, b, nullptr, 0, 255, 0, 255, 0, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(TCMS_ProcLinkGetCMatch(link), 3); // user intent 0 is relative colorimetric
    EXPECT_EQ(TCMS_ProcLinkAddRef(link), link);
    TCMS_ProcLinkRelease(link);
    const uint8_t paper[4] = {0, 0, 0, 0};
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(TCMS_ProcLinkConvertInterleaved(link, paper, 4, out, 4, 1), 0);
    TCMS_ProcLinkRelease(link);
    TCMS_ProcRelease(a);
    TCMS_ProcRelease(b);

    const char *source = nullptr, *destination = nullptr;
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "Offset to Offset", &source, &destination), 0);
    EXPECT_STREQ(source, "offset_cmyk.icc");
    EXPECT_STREQ(destination, "offset_cmyk.icc");
    EXPECT_EQ(TCMS_ProcLinkGetProcNames("links", "no such link", &source, &destination), -1);
    TProcLink *stored = TCMS_ProcLinkOpen("links", "Offset to Offset", 0, 255, 0, 255);
    ASSERT_NE(stored, nullptr);
    TCMS_ProcLinkPrepare(stored);
    EXPECT_EQ(TCMS_ProcLinkConvertInterleaved(stored, paper, 4, out, 4, 1), 0);
    TCMS_ProcLinkRelease(stored);
    EXPECT_EQ(TCMS_ProcLinkOpen("links", "no such link", 0, 255, 0, 255), nullptr);
}

// The bytes of a profile become a tag list of its process, registered once under a name made
// from the bytes; bytes that are no profile give none.
TEST_F(ProcessWideForms, TagListsOfProfileBytes)
{
    const std::string srgb = Bytes("/usr/share/color/icc/colord/sRGB.icc");
    if (srgb.empty())
        GTEST_SKIP() << "colord's sRGB.icc is not installed";
    Database db;
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(db.root.c_str()), 0);
    const auto *data = reinterpret_cast<const uint8_t *>(srgb.data());
    std::string names[2];
    for (std::string &name : names) {
        TTagList *list = TCMS_TagListNewFromData(data, uint32_t(srgb.size()));
        ASSERT_NE(list, nullptr);
        TProc *p = TCMS_TagListGetProc(list, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(TCMS_ProcIsICC(p), 1);
        EXPECT_EQ(TCMS_ProcGetNrOfInks(p), 3);
        name = TCMS_ProcGetFileName(p);
        TCMS_ProcRelease(p);
        TCMS_TagListDelete(list);
    }
    EXPECT_EQ(names[0], names[1]);
    EXPECT_EQ(names[0].rfind("embedded_", 0), 0u);
    TProc *again = TCMS_ProcOpen(names[0].c_str());
    EXPECT_NE(again, nullptr);
    TCMS_ProcRelease(again);
    // A cut profile and a header that is not a profile give no list.
    EXPECT_EQ(TCMS_TagListNewFromData(data, 100), nullptr);
    std::string damaged = srgb;
    damaged[36] = 'x';
    EXPECT_EQ(TCMS_TagListNewFromData(reinterpret_cast<const uint8_t *>(damaged.data()), uint32_t(damaged.size())),
              nullptr);
}
