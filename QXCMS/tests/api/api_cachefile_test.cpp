// Cache files through the colour-management interface.
#include "tcms_cachefile.h"

#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <string>

TEST(CacheFileApi, OpenListWriteAndReadBack)
{
    qxtest::ScratchDir dir;
    const std::string path = dir / "cache.res";
    EXPECT_EQ(TCMS_CacheFileOpen(path.c_str(), false), nullptr);
    TCacheFile *f = TCMS_CacheFileOpen(path.c_str(), true);
    ASSERT_NE(f, nullptr);
    int32_t first = 0;
    EXPECT_EQ(TCMS_CacheFileGetNextTopic(f, &first), nullptr);
    ASSERT_EQ(TCMS_CacheFileAddTopic(f, "library a1"), 0);
    ASSERT_EQ(TCMS_CacheFileSetItem(f, "library a1", "name", "Alpha", false, false), 0);
    EXPECT_EQ(TCMS_CacheFileAddTopic(f, "library a1"), -1); // twice: refused, items kept
    ASSERT_EQ(TCMS_CacheFileSetDouble(f, "library a1", "weight", 0.5), 0);
    ASSERT_EQ(TCMS_CacheFileSetInt(f, "library a1", "version", -3), 0);
    char text[64] = {};
    ASSERT_EQ(TCMS_CacheFileGetItem(f, "library a1", "weight", text, sizeof text, false, false), 0);
    EXPECT_STREQ(text, "0.5000");
    ASSERT_EQ(TCMS_CacheFileGetItem(f, "library a1", "name", text, sizeof text, false, false), 0);
    EXPECT_STREQ(text, "Alpha");
    ASSERT_EQ(TCMS_CacheFileFlush(f), 0);
    EXPECT_EQ(TCMS_CacheFileDelete(f), 0);

    TCacheFile *g = TCMS_CacheFileOpen(path.c_str(), false);
    ASSERT_NE(g, nullptr);
    first = 0;
    EXPECT_STREQ(TCMS_CacheFileGetNextTopic(g, &first), "library a1");
    EXPECT_EQ(TCMS_CacheFileGetNextTopic(g, &first), nullptr);
    int32_t version = 0;
    double weight = 0;
    EXPECT_EQ(TCMS_CacheFileGetInt(g, "library a1", "version", &version), 0);
    EXPECT_EQ(version, -3);
    EXPECT_EQ(TCMS_CacheFileGetDouble(g, "library a1", "weight", &weight), 0);
    EXPECT_EQ(weight, 0.5);
    EXPECT_EQ(TCMS_CacheFileGetInt(g, "library a1", "missing", &version), -1);
    // Copying a topic the destination has already copies nothing.
    TCacheFile *h = TCMS_CacheFileOpen((dir / "other.res").c_str(), true);
    ASSERT_EQ(TCMS_CacheFileCopyTopic(h, g, "library a1"), 0);
    EXPECT_EQ(TCMS_CacheFileCopyTopic(h, g, "library a1"), -1);
    EXPECT_EQ(TCMS_CacheFileGetItem(h, "library a1", "name", text, sizeof text, false, false), 0);
    EXPECT_EQ(TCMS_CacheFileRemoveTopic(h, "library a1"), 0);
    EXPECT_EQ(TCMS_CacheFileDelete(h), 0);
    EXPECT_EQ(TCMS_CacheFileDelete(g), 0);
    EXPECT_EQ(TCMS_CacheFileAddTopic(nullptr, "x"), -1);
    EXPECT_EQ(TCMS_CacheFileDelete(nullptr), 0);
}
