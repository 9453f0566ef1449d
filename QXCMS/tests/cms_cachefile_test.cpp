// Cache files (resource-database files of the colour database): escaped names, typed items,
// topics; and the folder helpers beside them (scan, copy, make, remove).
#include "tcachefile.h"
#include "qxcms_test_util.h"

#include <reuse/reuse_list.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(CmsCacheFile, EscapingAndTypedItems)
{
    char out[128];
    // The result tells whether anything had to be escaped. Here the space becomes %20 and the dot
    // %2e.
    EXPECT_TRUE(percent_escape_name("My Ink.1", out, kEscapeStandard));
    EXPECT_STREQ(out, "My%20Ink%2e1");
    char back[128];
    EXPECT_TRUE(percent_unescape_name(out, back));
    EXPECT_STREQ(back, "My Ink.1");
    // False means that the name came through unchanged. The dot stays in this name, unlike the one
    // in "My Ink.1", and so do the bytes above 127 in the next.
    EXPECT_FALSE(percent_escape_name("trans._white_100_W", out, kEscapeStandard));
    EXPECT_STREQ(out, "trans._white_100_W");
    EXPECT_FALSE(percent_escape_name("a-b_c\xc3\xa9", out, kEscapeStandard));
    EXPECT_STREQ(out, "a-b_c\xc3\xa9");
    // An escape cut short at the end of the name loses its percent sign and keeps the digit.
    percent_unescape_name("ab%4", back);
    EXPECT_STREQ(back, "ab4");
    const char *suffixes[] = {".dgc"};
    // The suffix is matched without regard to case and left out of the escaping, so its dot
    // survives while the space before it does not.
    percent_escape_name_keep_suffix("a b.DGC", out, kEscapeStandard, 1, suffixes);
    EXPECT_STREQ(out, "a%20b.DGC");

    qxtest::ScratchDir dir;
    const std::string path = dir / "test.res";
    TCacheFile f(path.c_str(), true, true);
    ASSERT_EQ(f.Status(), 0);
    EXPECT_EQ(f.AddTopic("ink_cyan", false), 0);
    EXPECT_EQ(f.AddTopic("other", false), 0);
    qxtest::ErrorCapture cap;
    // A topic that exists already is refused with -1, but quietly: no error is reported.
    EXPECT_EQ(f.AddTopic("ink_cyan", false), -1);
    EXPECT_TRUE(cap.take().empty());
    // True starts the search from the beginning and false goes on from the last hit. The prefix is
    // cut from the result, so "ink_cyan" comes back as "cyan"; without a prefix the full name
    // does.
    EXPECT_STREQ(f.NextTopic("ink_", true), "cyan");
    EXPECT_EQ(f.NextTopic("ink_", false), nullptr);
    EXPECT_STREQ(f.NextTopic(nullptr, true), "ink_cyan");
    // A missing item counts as 0, and the sum is held within the limits: 0 + 5 is cut to 3.
    EXPECT_EQ(f.AddToInt("other", "count", 5, 0, 3, false), 0);
    int32_t n = 0;
    EXPECT_EQ(f.GetInts("other", "count", &n, 1, false), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(f.SetDouble("other", "d", 1.5, false), 0);
    double d = 0;
    EXPECT_EQ(f.GetDoubles("other", "d", &d, 1, false), 0);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(f.AddTopic("My Topic", true), 0);
    EXPECT_EQ(f.SetItem("My Topic", "name", "Cyan 100%", true, true), 0);
    EXPECT_NE(f.NextTopic("My%20", true), nullptr); // stored escaped
    char s[64];
    EXPECT_EQ(f.GetString("My Topic", "name", s, sizeof s, true, true), 0);
    EXPECT_STREQ(s, "Cyan 100%");
    EXPECT_EQ(f.GetString("My Topic", "nothing", s, sizeof s, true, true), -1);
    // The topics must reach the disk before the same path is opened a second time below.
    EXPECT_EQ(f.Flush(), 0);
    TCacheFile g(path.c_str(), false, false);
    EXPECT_EQ(g.GetInts("other", "count", &n, 1, false), 0);
    TCacheFile copy((dir / "copy.res").c_str(), true, false);
    EXPECT_EQ(copy.CopyTopic(&g, "other"), 0);
    EXPECT_EQ(copy.GetInts("other", "count", &n, 1, false), 0);
    TCacheFile missing("none.res", (dir.path() + "/").c_str(), false);
    // A file that could not be opened leaves a usable object, whose reads then fail with -1.
    EXPECT_EQ(missing.Status(), 3);
    EXPECT_EQ(missing.GetInts("other", "count", &n, 1, false), -1);
}

TEST(CmsRsys, ScanCopyAndRemove)
{
    qxtest::ScratchDir dir;
    const std::string src = dir / "src";
    fs::create_directories(src + "/sub");
    for (const char *n : {"B", "a", "c"})
        std::ofstream(src + "/" + n) << n;
    std::ofstream(src + "/sub/inner") << "x";
    std::ofstream(src + "/.hidden") << "h";
    LIST *l = rsys_scan_dir(src.c_str());
    ASSERT_NE(l, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < list_count(l); ++i)
        names.emplace_back(static_cast<const char *>(list_getp(l, i)));
    list_free(l);
    // The order ignores case, as plain byte order would put "B" first. Folders are listed, but the
    // entry starting with a dot is not.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "c", "sub"}));
    const std::string dst = dir / "dst/";
    // The pattern copies what is in the folder, subfolders with their contents included.
    EXPECT_EQ(rsys_copy(dst.c_str(), (src + "/*").c_str()), 0);
    EXPECT_TRUE(fs::exists(dst + "sub/inner"));
    EXPECT_TRUE(fs::exists(dst + "B"));
    EXPECT_TRUE(rsys_exists((dst + "sub/").c_str()));
    EXPECT_EQ(rsys_copy((dir / "one").c_str(), (src + "/a").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "one"));
    qxtest::ErrorCapture cap;
    // A bare "*" names no folder to copy from, so it is refused.
    EXPECT_EQ(rsys_copy(dst.c_str(), "*"), -1);
    EXPECT_TRUE(cap.saw("Invalid source directory !"));
    // Only the last folder of a path is made; missing parents are an error.
    EXPECT_NE(rsys_mkdir((dir / "no/such/deep").c_str()), 0);
    EXPECT_TRUE(cap.saw("rsys_mkdir : Unable to make directory"));
    // Removes the folder together with the file in it.
    rsys_remove_dir((dst + "sub/").c_str());
    EXPECT_FALSE(fs::exists(dst + "sub"));
    // Entries whose name starts with a dot are not deleted, so their folder stays.
    std::ofstream(dst + ".keep") << "k";
    rsys_remove_dir(dst.c_str());
    EXPECT_TRUE(fs::exists(dst + ".keep"));
    EXPECT_FALSE(fs::exists(dst + "a"));
}
