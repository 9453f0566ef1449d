/*
 * Builds small folder trees on disk and checks which paths a file system iterator reports for
 * given masks, in what order, and that it comes to an end. The Tree fixture makes a fresh tree for
 * its tests; Walk runs an iterator over it and turns the entries into strings. Results go through
 * Sorted where order does not matter and stay unsorted where order is being tested.
 */
#include "foundation/GFileSystemIterator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
void Touch(const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0644)); }

// The entries reported, relative to root, in the order reported.
std::vector<std::string> Walk(const std::string& root, int32_t report, int32_t descend)
{
    std::vector<std::string> out;
    for (GFileSystemIterator it(PathOf(root), report, descend); it.IsValid(); it.Next()) {
        std::string p = it.GetCurrent()->GetFileSystemPath();
        // rfind from position 0 is a prefix test: with root /r, /r/sub/c becomes sub/c. An entry
        // reached through a link can lie outside root and then keeps its full path.
        out.push_back(p.rfind(root + "/", 0) == 0 ? p.substr(root.size() + 1) : p);
    }
    return out;
}
// The order of entries within a folder is up to the file system, so both sides are sorted before
// comparing.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// root: a, b, .hidden, link -> other/target, sub/{c, deep/{d}}, .hid/{e}
// other (outside root): target/{t}, file
struct Tree : ::testing::Test {
    // Must stay before root: members are initialized in declaration order, and root is built from
    // base.
    std::string base = MakeScratchFolder();
    std::string root = base + "/root";
    void SetUp() override
    {
        mkdir(root.c_str(), 0755);
        Touch(root + "/a");
        Touch(root + "/b");
        Touch(root + "/.hidden");
        mkdir((root + "/sub").c_str(), 0755);
        Touch(root + "/sub/c");
        mkdir((root + "/sub/deep").c_str(), 0755);
        Touch(root + "/sub/deep/d");
        mkdir((root + "/.hid").c_str(), 0755);
        Touch(root + "/.hid/e");
        mkdir((base + "/other").c_str(), 0755);
        mkdir((base + "/other/target").c_str(), 0755);
        Touch(base + "/other/target/t");
        Touch(base + "/other/file");
        EXPECT_EQ(symlink((base + "/other/target").c_str(), (root + "/link").c_str()), 0);
        // A relative target is resolved from the folder that holds the link, so this one leads
        // from root to base/other/file.
        EXPECT_EQ(symlink("../other/file", (root + "/flink").c_str()), 0);
    }
};
}  // namespace

TEST_F(Tree, MasksSelectWhatIsReportedAndEntered)
{
    const std::string t = base + "/other/target";
    struct Case {
        // Bit 1 selects files, 2 folders, 4 links and 8 hidden entries. Bit 8 only widens the
        // other kinds: 2 | 8 gives .hid but not the file .hidden. With 4 in descend, links count
        // as what they lead to, so report 1 then includes flink, and link shows up under its
        // target's path.
        int32_t report, descend;
        std::vector<std::string> expected;
    } cases[] = {
        {1, 0, {"a", "b"}},
        {-1, 0, {".hid", ".hidden", "a", "b", "flink", "link", "sub"}},
        {2 | 8, 0, {".hid", "sub"}},
        {4, 0, {"flink", "link"}},
        {1, -1, {".hid/e", "a", "b", "flink", "sub/c", "sub/deep/d", t + "/t"}},
        {1, 2, {"a", "b", "sub/c", "sub/deep/d"}},
        {2, 2, {"sub", "sub/deep"}},
        {1 | 8, 2 | 8, {".hid/e", ".hidden", "a", "b", "sub/c", "sub/deep/d"}},
        {3,
         4,
         {
             "a",
             "b",
             "flink",
             "sub",
             t,
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(Walk(root, c.report, c.descend)), Sorted(c.expected)) << c.report << " " << c.descend;
}

TEST_F(Tree, PreOrderFoldersBeforeTheirContents)
{
    std::vector<std::string> all = Walk(root, 2 | 1, 2);
    auto at = [&](const std::string& n) { return std::find(all.begin(), all.end(), n) - all.begin(); };
    // A missing name gets the end position from at(), which would still pass as the later one
    // below; the exact size rules that out.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_LT(at("sub"), at("sub/c"));
    EXPECT_LT(at("sub"), at("sub/deep"));
    EXPECT_EQ(at("sub/deep") + 1, at("sub/deep/d"));  // a folder's contents follow it at once
}

TEST_F(Tree, FolderThatIsAShortcutIsWalkedAtItsTarget)
{
    // Descend is 0, yet the starting folder is still resolved through its link. The file lies
    // outside the root given to Walk, so its full path is expected.
    EXPECT_EQ(Walk(root + "/link", 1, 0), std::vector<std::string>{base + "/other/target/t"});
}

TEST_F(Tree, ShortcutCycleEndsTheWalk)
{
    // This link leads from sub back to root. Entering root again would repeat its files or never
    // end, so each file must appear exactly once.
    EXPECT_EQ(symlink(root.c_str(), (root + "/sub/back").c_str()), 0);
    std::vector<std::string> files = Walk(root, 1, -1);
    EXPECT_EQ(Sorted(files),
              Sorted({".hid/e", "a", "b", "flink", "sub/c", "sub/deep/d", base + "/other/target/t"}));
}

// A chain of links to a file (as an alternatives link: fonts folder -> /etc/alternatives ->
// the package's file) gives the file under the first link's path; a dangling link gives
// nothing, and a link to a folder above it is not entered again.
TEST_F(Tree, LinkChainsToFilesAreTheFileUnderTheLinkPath)
{
    EXPECT_EQ(symlink((base + "/other/file").c_str(), (base + "/other/alternative").c_str()), 0);
    EXPECT_EQ(symlink((base + "/other/alternative").c_str(), (root + "/sub/chain").c_str()), 0);
    EXPECT_EQ(symlink((base + "/other/none").c_str(), (root + "/sub/dangling").c_str()), 0);
    EXPECT_EQ(symlink("..", (root + "/sub/deep/up").c_str()), 0);
    std::vector<std::string> files = Walk(root, 1, -1);
    EXPECT_EQ(Sorted(files), Sorted({".hid/e", "a", "b", "flink", "sub/c", "sub/chain", "sub/deep/d",
                                     base + "/other/target/t"}));
    // Entering links only: the sub-folder's file and its link chain, nothing of the folders.
    EXPECT_EQ(Sorted(Walk(root + "/sub", 1, 4)), Sorted({"c", "chain"}));
}

TEST(FileSystemIterator, EmptyAndMissingFoldersAreAtTheirEnd)
{
    std::string dir = MakeScratchFolder();
    for (const std::string& p : {dir, dir + "/missing"}) {
        GFileSystemIterator it(PathOf(p), -1, -1);
        EXPECT_FALSE(it.IsValid());
        EXPECT_EQ(it.GetCurrent(), nullptr);
        it.Next();
        EXPECT_FALSE(it.IsValid());
    }
}

TEST(FileSystemIterator, EqualityAndEntryPaths)
{
    std::string dir = MakeScratchFolder();
    Touch(dir + "/x");
    Touch(dir + "/\xC3\xA9t\xC3\xA9");
    GFileSystemIterator end1, end2;
    EXPECT_TRUE(end1 == end2);
    GFileSystemIterator it(PathOf(dir), 1, 0), it2(PathOf(dir), 1, 0);
    ASSERT_TRUE(it.IsValid());
    EXPECT_TRUE(it != end1);
    EXPECT_TRUE(it == it2);  // same entry, same state
    std::vector<std::string> names;
    for (; it.IsValid(); it.Next()) {
        // The quick path join gives the same path as a full conversion.
        GPathName full = PathOf(it.GetCurrent()->GetFileSystemPath());
        EXPECT_TRUE(full == *it.GetCurrent());
        EXPECT_EQ(full.GetPath().ToUTF8(), it.GetCurrent()->GetPath().ToUTF8());
        names.push_back(it.GetCurrent()->GetName().ToUTF8());
    }
    EXPECT_EQ(Sorted(names), Sorted({"x", "\xC3\xA9t\xC3\xA9"}));
    // An iterator that has run out equals a default-constructed one, so end1 works as an end
    // marker.
    EXPECT_TRUE(it == end1);
}
