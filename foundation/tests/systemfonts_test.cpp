#include "foundation/GFSystemFontIterator.h"
#include "foundation/GFileSystemIterator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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

// The list is kept between listings while fontconfig's configuration and font folders are
// unchanged, and equals what fc-list prints; a font added to a font folder appears in the next
// listing. The second part runs in a child process of its own whose user font folder (through
// XDG_DATA_HOME) is a scratch folder, so that fontconfig loads its configuration with it.
TEST(SystemFonts, ListIsKeptUntilAFontFolderChanges)
{
    if (const char* child = std::getenv("QX_FONTLIST_CHILD")) {
        const std::string folder = std::string(child) + "/fonts";
        std::vector<std::string> before = GListSystemFontFiles();
        const std::string added = folder + "/Added-Sans.ttf";
        ASSERT_EQ(std::count(before.begin(), before.end(), added), 0);
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", added);
        // fontconfig compares times in whole seconds: the folder changes in a later second.
        usleep(1100 * 1000);
        ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), nullptr, 0), 0);
        std::vector<std::string> after = GListSystemFontFiles();
        EXPECT_EQ(std::count(after.begin(), after.end(), added), 1);
        EXPECT_EQ(after.size(), before.size() + 1);
        return;
    }
    const std::vector<std::string> first = GListSystemFontFiles();
    const std::vector<std::string> second = GListSystemFontFiles();
    EXPECT_EQ(first, second);
    const std::set<std::string> peer = FcList();
    EXPECT_EQ(std::set<std::string>(second.begin(), second.end()), peer);

    const std::string home = MakeScratchFolder();
    std::filesystem::create_directories(home + "/fonts");
    std::filesystem::create_directories(home + "/cache");
    const std::string command = "QX_FONTLIST_CHILD=" + home + " XDG_DATA_HOME=" + home + " XDG_CACHE_HOME=" + home +
                                "/cache /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=SystemFonts.ListIsKeptUntilAFontFolderChanges 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
