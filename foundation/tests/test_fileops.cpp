/*
 * Checks how files and folders are created, deleted, renamed, moved and copied in a real scratch
 * folder, and reads the results back from the disk. Each test is one long sequence on a single
 * folder, so later steps rely on the names, contents and flags that earlier ones leave. Expected
 * failures go through CodeOf, which turns a thrown GException into its code for comparison.
 */
#include "foundation/GException.h"
#include "foundation/GFileOps.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
// Gives 0 when f returns normally, so a call that wrongly succeeds also fails the comparison with
// an expected code. Exceptions of other types are not caught here.
template <class F>
int32_t CodeOf(F&& f)
{
    try {
        f();
    } catch (const GException& e) {
        return e.GetCode();
    }
    return 0;
}
}  // namespace

TEST(FileOps, CreateDeleteAndReadOnly)
{
    std::string dir = MakeScratchFolder();
    GPathName f = PathOf(dir + "/a/b/file.txt");
    EXPECT_TRUE(GFileOps::CreateFile(f));
    // Content is put in between the two CreateFile calls, so the second one must both return false
    // and leave the existing file untruncated.
    WriteFile(dir + "/a/b/file.txt", "keep");
    EXPECT_FALSE(GFileOps::CreateFile(f));
    EXPECT_EQ(ReadFile(dir + "/a/b/file.txt"), "keep");
    EXPECT_FALSE(GFileOps::CreateFolder(PathOf(dir + "/a")));
    EXPECT_TRUE(GFileOps::CreateFolder(PathOf(dir + "/x/y")));
    EXPECT_EQ(CodeOf([&] { GFileOps::CreateFolder(f); }), kGErrSystem);  // a file in the way
    GFileOps::SetReadOnly(f, true);
    EXPECT_TRUE(GFileOps::IsReadOnly(f));
    // The file is still read-only at this point, so the flag must not stop DeleteFile. The second
    // call finds nothing and returns false instead of raising.
    EXPECT_TRUE(GFileOps::DeleteFile(f));
    EXPECT_FALSE(GFileOps::DeleteFile(f));
    EXPECT_FALSE(GFileOps::DeleteFolder(PathOf(dir + "/a")));  // not empty
    EXPECT_TRUE(GFileOps::DeleteFolder(PathOf(dir + "/a/b")));
    EXPECT_EQ(CodeOf([&] { GFileOps::CreateFile(GPathName("relative.txt")); }), kGErrNotAbsolute);
}

TEST(FileOps, RenameMoveCopyAndShortcuts)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/src.txt", "data");
    GPathName p = PathOf(dir + "/src.txt");
    // Rename takes a new last name, not a path, and updates p itself; the steps below go on using
    // p.
    GFileOps::Rename(p, GString("renamed.txt"));
    EXPECT_EQ(p.GetFileSystemPath(), dir + "/renamed.txt");

    GPathName link = PathOf(dir + "/short");
    GFileOps::CreateShortcut(link, p);
    EXPECT_EQ(link.GetFileSystemPath(), dir + "/short.lnk");
    GPathName link2 = link;
    // The extension of a shortcut survives a rename: "plain" becomes plain.lnk.
    GFileOps::Rename(link2, GString("plain"));
    EXPECT_EQ(link2.GetFileSystemPath(), dir + "/plain.lnk");

    WriteFile(dir + "/other.txt", "old");
    GFileOps::SetReadOnly(PathOf(dir + "/other.txt"), true);
    EXPECT_EQ(CodeOf([&] { GFileOps::CopyFile(p, PathOf(dir + "/other.txt"), false); }), kGErrDestinationExists);
    GFileOps::CopyFile(p, PathOf(dir + "/copies/copy.txt"), false);
    EXPECT_EQ(ReadFile(dir + "/copies/copy.txt"), "data");
    GPathName copiedLink = GFileOps::CopyToFolder(link2, PathOf(dir + "/copies"), false);
    // lstat looks at the link itself, where stat would follow it, so this tells a copied link from
    // a copy of the file it points to.
    struct stat st;
    ASSERT_EQ(lstat((dir + "/copies/plain.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    GDateTime when(1, 6, 2020, 10, 20, 30, true);
    GFileOps::SetTime(p, when);
    EXPECT_TRUE(GFileOps::GetTime(p) == when);
    GPathName moved = GFileOps::MoveToFolder(p, PathOf(dir + "/dest"), false);
    EXPECT_EQ(moved.GetFileSystemPath(), dir + "/dest/renamed.txt");
    EXPECT_TRUE(GFileOps::GetTime(moved) == when);
    // A new file takes the name that the move has freed, so source and destination now collide:
    // false refuses, true replaces "data" with "new".
    WriteFile(dir + "/renamed.txt", "new");
    EXPECT_EQ(CodeOf([&] { GFileOps::MoveToFolder(PathOf(dir + "/renamed.txt"), PathOf(dir + "/dest"), false); }),
              kGErrDestinationExists);
    GFileOps::MoveToFolder(PathOf(dir + "/renamed.txt"), PathOf(dir + "/dest"), true);
    EXPECT_EQ(ReadFile(dir + "/dest/renamed.txt"), "new");

    GFileOps::CreateFolder(PathOf(dir + "/tree/inner"));
    GFileOps::CreateFolder(PathOf(dir + "/target/tree"));
    EXPECT_EQ(CodeOf([&] { GFileOps::MoveFolderToFolder(PathOf(dir + "/tree"), PathOf(dir + "/target"), false); }),
              kGErrDestinationExists);
    GFileOps::MoveFolderToFolder(PathOf(dir + "/tree"), PathOf(dir + "/target"), true);
    EXPECT_TRUE(PathOf(dir + "/target/tree/inner").FolderExists());
}
