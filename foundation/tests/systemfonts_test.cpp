#include "foundation/GFSystemFontIterator.h"
#include "foundation/GFileSystemIterator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {
// The font files fc-list prints, one per line.
std::set<std::string> FcList()
{
    std::set<std::string> files;
    FILE* p = popen("fc-list --format '%{file}\\n'", "r");
    if (!p)
        return files;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (!s.empty())
            files.insert(s);
    }
    pclose(p);
    return files;
}
}  // namespace

TEST(SystemFonts, FolderAndListCoverFcList)
{
    std::set<std::string> expected = FcList();
    ASSERT_FALSE(expected.empty()) << "fc-list found no fonts";
    GFSystemFontIteratorDS it;
    GPathName p;
    ASSERT_TRUE(it.Next(p));
    std::string folder = p.GetFileSystemPath();
    EXPECT_EQ(folder, "/usr/share/fonts");
    std::set<std::string> delivered;
    // The fonts folder is walked by its receiver; the rest comes one by one.
    for (GFileSystemIterator walk(p, 1, -1); walk.IsValid(); walk.Next())
        delivered.insert(walk.GetCurrent()->GetFileSystemPath());
    std::set<std::string> outside;
    while (it.Next(p)) {
        std::string f = p.GetFileSystemPath();
        EXPECT_TRUE(outside.insert(f).second) << "twice: " << f;
        EXPECT_NE(f.rfind(folder + "/", 0), 0u) << f;
        delivered.insert(f);
    }
    for (const std::string& f : expected)
        EXPECT_TRUE(delivered.count(f)) << f;
    // The fonts that setup-deps installs are among them.
    EXPECT_TRUE(expected.count("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    bool urw = false;
    for (const std::string& f : expected)
        urw = urw || f.find("/urw-base35/") != std::string::npos;
    EXPECT_TRUE(urw);

    it.Reset();
    ASSERT_TRUE(it.Next(p));
    EXPECT_EQ(p.GetFileSystemPath(), folder);
}

TEST(SystemFonts, FilesOutsideTheFolderWhenTheFolderIsElsewhere)
{
    std::string dir = MakeScratchFolder();
    setenv("QX_SYSTEM_FONTS_FOLDER", (dir + "/").c_str(), 1);
    GFSystemFontIteratorDS it;
    GPathName p;
    ASSERT_TRUE(it.Next(p));
    EXPECT_EQ(p.GetFileSystemPath(), dir);  // without its trailing separator
    std::set<std::string> got;
    while (it.Next(p))
        got.insert(p.GetFileSystemPath());
    std::vector<std::string> all = GListSystemFontFiles();
    EXPECT_EQ(got, std::set<std::string>(all.begin(), all.end()));
    unsetenv("QX_SYSTEM_FONTS_FOLDER");
}
