/*
 * Runs the file operations on real files in scratch folders and checks the outcome independently
 * with streams and POSIX calls such as stat, lstat and readlink. Each test starts from its own
 * folder, but the steps inside a test build on one another, so their order matters. Several
 * operations take the path by reference and change it to the entry's new name, which the tests
 * read back. Refusals are checked twice where it counts: by the error raised, and by the files
 * being as they were.
 */
#include "foundation/GException.h"
#include "foundation/GFileOps.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Creates or truncates the file but makes no parent folders, and a failed open goes unreported. A
// path that is a symlink is written through to its target.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}
// A file that is missing or cannot be opened reads as "", the same as an empty one, so an expected
// "" does not prove that the file exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
// stat follows symlinks, so a link to a folder counts as a folder; a missing path gives false.
bool IsFolderAt(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// The system error of the PWin32SystemException f raises, 0 when it raises none.
template <class F>
int SystemErrorOf(F&& f)
{
    // An exception of another type is not caught here and fails the calling test, so 0 does not
    // hide one.
    try {
        f();
    } catch (const PWin32SystemException& e) {
        return e.GetSystemError();
    }
    return 0;
}
// The GException counterpart of SystemErrorOf: gives the exception's own code, or 0 when f returns
// normally. Callers compare with a nonzero constant, so an operation that wrongly succeeds fails
// the check.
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
    // The folders a and b do not exist yet; creating the file makes them too.
    EXPECT_TRUE(GFileOps::CreateFile(f));
    WriteFile(dir + "/a/b/file.txt", "keep");
    // False means that the file was there already. The text written in between shows that the
    // second call did not truncate it.
    EXPECT_FALSE(GFileOps::CreateFile(f));
    EXPECT_EQ(ReadFile(dir + "/a/b/file.txt"), "keep");
    EXPECT_FALSE(GFileOps::CreateFolder(PathOf(dir + "/a")));
    EXPECT_TRUE(GFileOps::CreateFolder(PathOf(dir + "/x/y")));
    EXPECT_EQ(CodeOf([&] { GFileOps::CreateFolder(f); }), kGErrSystem);  // a file in the way
    // Made read-only first to show that this does not stop DeleteFile. On POSIX systems, removing
    // a name depends on the rights of the folder, not on those of the file.
    GFileOps::SetReadOnly(f, true);
    EXPECT_TRUE(GFileOps::IsReadOnly(f));
    EXPECT_TRUE(GFileOps::DeleteFile(f));
    // Deleting what is already gone is reported by false, not by an exception.
    EXPECT_FALSE(GFileOps::DeleteFile(f));
    // a still holds b, so the delete is refused as a whole. b itself is empty by now, since its
    // one file was deleted above, and can go.
    EXPECT_EQ(CodeOf([&] { GFileOps::DeleteFolder(PathOf(dir + "/a")); }), kGErrSystem);  // not empty
    EXPECT_TRUE(IsFolderAt(dir + "/a/b"));
    EXPECT_TRUE(GFileOps::DeleteFolder(PathOf(dir + "/a/b")));
    // A shortcut to a folder is a folder to delete, one to a file a file; each delete
    // leaves the other kind alone (and the target stays).
    ASSERT_EQ(symlink((dir + "/x").c_str(), (dir + "/to-folder").c_str()), 0);
    ASSERT_TRUE(GFileOps::CreateFile(PathOf(dir + "/plain.txt")));
    ASSERT_EQ(symlink((dir + "/plain.txt").c_str(), (dir + "/to-file").c_str()), 0);
    // Each delete is first tried on the wrong kind of link. Both must return false and leave the
    // links in place, or the two right deletes after them would have nothing to remove.
    EXPECT_FALSE(GFileOps::DeleteFile(PathOf(dir + "/to-folder")));
    EXPECT_FALSE(GFileOps::DeleteFolder(PathOf(dir + "/to-file")));
    EXPECT_TRUE(GFileOps::DeleteFolder(PathOf(dir + "/to-folder")));
    EXPECT_TRUE(GFileOps::DeleteFile(PathOf(dir + "/to-file")));
    EXPECT_TRUE(IsFolderAt(dir + "/x"));
    EXPECT_EQ(access((dir + "/plain.txt").c_str(), F_OK), 0);
    // A relative path is refused with a code of its own, so nothing is created in the current
    // folder.
    EXPECT_EQ(CodeOf([&] { GFileOps::CreateFile(GPathName("relative.txt")); }), kGErrNotAbsolute);
}

// The operations reached as members of the path's own implementation.
TEST(FileOps, OperationsAsMembersOfThePath)
{
    std::string dir = MakeScratchFolder();
    GPathName file = PathOf(dir + "/m/file.txt");
    // A reference, not a copy: the rename made through f below has to show in file as well.
    PWin32PathNameImp& f = file;
    EXPECT_FALSE(f.Exists());
    EXPECT_TRUE(f.CreateFile());
    EXPECT_TRUE(f.Exists());
    EXPECT_TRUE(f.IsFile());
    EXPECT_FALSE(f.IsFolder());
    EXPECT_FALSE(f.IsShortcut());
    EXPECT_FALSE(f.IsInUse());
    WriteFile(dir + "/m/file.txt", "text");
    // IsReadOnly gives an enumerator here, not a bool as GFileOps::IsReadOnly does, so it is
    // compared by name.
    EXPECT_EQ(f.IsReadOnly(), PWin32PathNameImp::kReadOnlyNo);
    f.SetReadOnly(true);
    EXPECT_EQ(f.IsReadOnly(), PWin32PathNameImp::kReadOnlyYes);
    EXPECT_TRUE(f.GetAttribute(GFileOps::kAttrReadOnly, false));
    f.SetReadOnly(false);
    EXPECT_EQ(f.IsReadOnly(), PWin32PathNameImp::kReadOnlyNo);
    // Renames on disk and updates the path itself; the later calls on f work on renamed.txt.
    f.Rename(GString("renamed.txt"));
    EXPECT_EQ(file.GetPosixPath().ToUTF8(), dir + "/m/renamed.txt");
    const GPathName copy = PathOf(dir + "/m/copy.txt");
    f.CopyFile(copy, false);
    EXPECT_EQ(ReadFile(dir + "/m/copy.txt"), "text");
    EXPECT_TRUE(f.IsSameVolume(copy));
    EXPECT_FALSE(f.IsSameFile(copy));
    // copy is const and goes on naming the old place, so the new path comes back as the result.
    // The folder n is made by the move.
    const GPathName moved = static_cast<const PWin32PathNameImp&>(copy).MoveToFolder(PathOf(dir + "/n"), false);
    EXPECT_EQ(ReadFile(dir + "/n/copy.txt"), "text");
    EXPECT_TRUE(static_cast<const PWin32PathNameImp&>(moved).DeleteFile());
    EXPECT_TRUE(f.DeleteFile());
    EXPECT_FALSE(f.IsFile());
    GPathName relative("relative.txt");
    EXPECT_EQ(CodeOf([&] { static_cast<PWin32PathNameImp&>(relative).Exists(); }), kGErrNotAbsolute);
}

// Follows one file through a rename, shortcuts, copies, a time stamp and a move. p is changed by
// the rename only; the move returns the new path and leaves p naming the old place, which the test
// then fills with a new file.
TEST(FileOps, RenameMoveCopyAndShortcuts)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/src.txt", "data");
    GPathName p = PathOf(dir + "/src.txt");
    GFileOps::Rename(p, GString("renamed.txt"));
    EXPECT_EQ(p.GetFileSystemPath(), dir + "/renamed.txt");

    GPathName link = PathOf(dir + "/short");
    // The shortcut is created as "short.lnk", and link is changed to that name, so the caller's
    // path names what is on disk.
    GFileOps::CreateShortcut(link, p);
    EXPECT_EQ(link.GetFileSystemPath(), dir + "/short.lnk");
    // Renaming the copy leaves link with the old name, which no longer exists on disk. ".lnk" is
    // kept although the new name was given without it.
    GPathName link2 = link;
    GFileOps::Rename(link2, GString("plain"));
    EXPECT_EQ(link2.GetFileSystemPath(), dir + "/plain.lnk");

    WriteFile(dir + "/other.txt", "old");
    GFileOps::SetReadOnly(PathOf(dir + "/other.txt"), true);
    // With false as the last argument an existing target is not replaced: the error is EEXIST,
    // although the target is read-only too, and its text stays.
    EXPECT_EQ(SystemErrorOf([&] { GFileOps::CopyFile(p, PathOf(dir + "/other.txt"), false); }), EEXIST);
    EXPECT_EQ(ReadFile(dir + "/other.txt"), "old");
    GFileOps::CopyFile(p, PathOf(dir + "/copies/copy.txt"), false);
    EXPECT_EQ(ReadFile(dir + "/copies/copy.txt"), "data");
    // Without resolving, the link itself is copied, as the lstat below confirms; stat would follow
    // the link and report a regular file.
    GPathName copiedLink = GFileOps::CopyToFolder(link2, PathOf(dir + "/copies"), false);
    EXPECT_EQ(CodeOf([&] { GFileOps::CopyToFolder(link2, PathOf(dir + "/copies"), false); }),
              kGErrDestinationExists);  // a shortcut in the way
    struct stat st;
    ASSERT_EQ(lstat((dir + "/copies/plain.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Resolving: the shortcut's target is copied as a plain file, and a shortcut in
    // the way is written through to its target.
    GFileOps::CopyFile(link2, PathOf(dir + "/copies/resolved.txt"), false, true);
    ASSERT_EQ(lstat((dir + "/copies/resolved.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(dir + "/copies/resolved.txt"), "data");
    WriteFile(dir + "/copies/written.txt", "before");
    ASSERT_EQ(symlink((dir + "/copies/written.txt").c_str(), (dir + "/copies/through.lnk").c_str()), 0);
    // Both flags are needed here: the first allows an existing target, the second makes the copy
    // follow through.lnk. The text thus lands in written.txt and the link stays a link.
    GFileOps::CopyFile(PathOf(dir + "/copies/copy.txt"), PathOf(dir + "/copies/through.lnk"), true, true);
    EXPECT_EQ(ReadFile(dir + "/copies/written.txt"), "data");
    ASSERT_EQ(lstat((dir + "/copies/through.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    GDateTime when(1, 6, 2020, 10, 20, 30, true);
    GFileOps::SetTime(p, when);
    EXPECT_TRUE(GFileOps::GetTime(p) == when);
    // The creation time is not the modification time just set (the file was made now),
    // where the file system keeps one; it cannot be set, and asking leaves the times alone.
    struct statx sx {};
    // The mask says whether the file system really supplied a birth time; the expectation in the
    // next check depends on it.
    ASSERT_EQ(statx(AT_FDCWD, p.GetFileSystemPath().c_str(), 0, STATX_BTIME, &sx), 0);
    // With a birth time the mask bit is set, the right side is false and the two times must
    // differ. Without one the right side is true, so the creation time asked for must equal the
    // modification time.
    EXPECT_EQ(GFileOps::GetTime(p, GFileOps::kTimeCreation) == when, !(sx.stx_mask & STATX_BTIME));
    EXPECT_EQ(CodeOf([&] { GFileOps::SetTime(p, GDateTime(1, 1, 2001, 0, 0, 0, true), GFileOps::kTimeCreation); }),
              kGErrSystem);
    EXPECT_TRUE(GFileOps::GetTime(p) == when);
    // The file keeps its modification time when moved, and dest is created on the way.
    GPathName moved = GFileOps::MoveToFolder(p, PathOf(dir + "/dest"), false);
    EXPECT_EQ(moved.GetFileSystemPath(), dir + "/dest/renamed.txt");
    EXPECT_TRUE(GFileOps::GetTime(moved) == when);
    // A second file under the old name sets up the clash: dest already holds a renamed.txt. The
    // refused move must leave the source where it is; the same move with true replaces the one in
    // dest.
    WriteFile(dir + "/renamed.txt", "new");
    EXPECT_EQ(
        SystemErrorOf([&] { GFileOps::MoveToFolder(PathOf(dir + "/renamed.txt"), PathOf(dir + "/dest"), false); }),
        EEXIST);
    EXPECT_EQ(ReadFile(dir + "/renamed.txt"), "new");
    GFileOps::MoveToFolder(PathOf(dir + "/renamed.txt"), PathOf(dir + "/dest"), true);
    EXPECT_EQ(ReadFile(dir + "/dest/renamed.txt"), "new");

    // tree exists in both places, so without permission to replace, the folder move is refused.
    // With it, inner must turn up below target/tree.
    GFileOps::CreateFolder(PathOf(dir + "/tree/inner"));
    GFileOps::CreateFolder(PathOf(dir + "/target/tree"));
    EXPECT_EQ(CodeOf([&] { GFileOps::MoveFolderToFolder(PathOf(dir + "/tree"), PathOf(dir + "/target"), false); }),
              kGErrDestinationExists);
    GFileOps::MoveFolderToFolder(PathOf(dir + "/tree"), PathOf(dir + "/target"), true);
    EXPECT_TRUE(PathOf(dir + "/target/tree/inner").FolderExists());
}

TEST(FileOps, SameFileExecutableAndTrash)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/a.txt", "a");
    // A hard link gives one file two names, so the paths differ while the file is the same.
    ASSERT_EQ(link((dir + "/a.txt").c_str(), (dir + "/hard.txt").c_str()), 0);
    EXPECT_TRUE(GFileOps::IsSameFile(PathOf(dir + "/a.txt"), PathOf(dir + "/hard.txt")));
    // Names that differ only in case are two files here. This needs a scratch folder on a
    // case-sensitive file system; elsewhere the write would land in a.txt.
    WriteFile(dir + "/A.txt", "other");
    EXPECT_FALSE(GFileOps::IsSameFile(PathOf(dir + "/a.txt"), PathOf(dir + "/A.txt")));
    // Two equal paths count as the same file even when nothing exists there.
    EXPECT_TRUE(GFileOps::IsSameFile(PathOf(dir + "/missing"), PathOf(dir + "/missing")));
    EXPECT_FALSE(GFileOps::IsExecutable(PathOf(dir + "/a.txt")));
    chmod((dir + "/a.txt").c_str(), 0755);
    EXPECT_TRUE(GFileOps::IsExecutable(PathOf(dir + "/a.txt")));
    // A folder normally carries execute bits as well, where they mean the right to enter it; they
    // must not make it count as executable.
    EXPECT_FALSE(GFileOps::IsExecutable(PathOf(dir)));

    // Sends the trash into the scratch folder. The variable belongs to the whole process, so it is
    // set before each use and removed straight after.
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    GFileOps::MoveToRecycleBin(PathOf(dir + "/a.txt"));
    // The same name is thrown away twice: the first file keeps "a.txt", the second is stored as
    // "a.txt.2", and neither overwrites the other.
    WriteFile(dir + "/a.txt", "again");
    GFileOps::MoveToRecycleBin(PathOf(dir + "/a.txt"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(ReadFile(dir + "/data/Trash/files/a.txt"), "a");
    EXPECT_EQ(ReadFile(dir + "/data/Trash/files/a.txt.2"), "again");
    EXPECT_NE(ReadFile(dir + "/data/Trash/info/a.txt.trashinfo").find("Path=" + dir + "/a.txt\n"), std::string::npos);
    EXPECT_FALSE(PathOf(dir + "/a.txt").FileExists());
    // The info file holds the path escaped as a URL path: a line end in a name adds no key.
    WriteFile(dir + "/two words%\nDeletionDate=x", "odd");
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    GFileOps::MoveToRecycleBin(PathOf(dir + "/two words%\nDeletionDate=x"));
    unsetenv("XDG_DATA_HOME");
    const std::string info = ReadFile(dir + "/data/Trash/info/two words%\nDeletionDate=x.trashinfo");
    // Space becomes %20, the percent sign %25, the line end %0A and the equals sign %3D, while the
    // slashes stay as they are.
    EXPECT_NE(info.find("\nPath=" + dir + "/two%20words%25%0ADeletionDate%3Dx\n"), std::string::npos) << info;
    // Three line ends belong to the header, the path and the deletion date; an unescaped one from
    // the name would make a fourth.
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 3) << info;
}

TEST(FileOps, CopyShortcutReplacesWholeAndKeepsTheTarget)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/target.txt", "t");
    ASSERT_EQ(symlink((dir + "/target.txt").c_str(), (dir + "/a.lnk").c_str()), 0);
    WriteFile(dir + "/b.lnk", "an old file in the way");
    // No replace flag is passed: the plain file in the way gives place to the link, and the link's
    // text is copied, not the file behind it.
    GFileOps::CopyShortcut(PathOf(dir + "/a.lnk"), PathOf(dir + "/b.lnk"));
    // readlink adds no closing zero. The zeroed buffer and the byte held back provide it, so buf
    // can be read as a string.
    char buf[4096] = {};
    ASSERT_GT(readlink((dir + "/b.lnk").c_str(), buf, sizeof buf - 1), 0);
    EXPECT_EQ(std::string(buf), dir + "/target.txt");
    EXPECT_EQ(ReadFile(dir + "/b.lnk"), "t");
    // A target longer than a small buffer is copied whole, never cut.
    std::string longTarget = dir + "/" + std::string(200, 'x') + "/" + std::string(200, 'y') + "/" +
                             std::string(200, 'z') + "/" + std::string(200, 'w') + "/" + std::string(200, 'v');
    // A symlink may point at nothing, so the long path need not exist. Its five parts have 200
    // characters each because common file systems limit a single name to 255 bytes; together with
    // the slashes they exceed 1000.
    ASSERT_EQ(symlink(longTarget.c_str(), (dir + "/long.lnk").c_str()), 0);
    GFileOps::CopyShortcut(PathOf(dir + "/long.lnk"), PathOf(dir + "/long2.lnk"));
    std::string back(2048, '\0');
    ssize_t n = readlink((dir + "/long2.lnk").c_str(), back.data(), back.size());
    ASSERT_GT(n, 0);
    back.resize(size_t(n));
    EXPECT_EQ(back, longTarget);
    // A plain file is no shortcut, and a missing one raises; nothing is left behind.
    EXPECT_THROW(GFileOps::CopyShortcut(PathOf(dir + "/target.txt"), PathOf(dir + "/c.lnk")), PWin32SystemException);
    EXPECT_THROW(GFileOps::CopyShortcut(PathOf(dir + "/none.lnk"), PathOf(dir + "/c.lnk")), PWin32SystemException);
    struct stat st;
    // lstat fails only if there is no entry at all; with stat, a leftover link to a missing target
    // would look like no file.
    EXPECT_NE(lstat((dir + "/c.lnk").c_str(), &st), 0);
    // Copying a shortcut into a folder makes a shortcut of the same name there.
    GPathName copied = GFileOps::CopyToFolder(PathOf(dir + "/a.lnk"), PathOf(dir + "/sub"), false);
    ASSERT_EQ(lstat(copied.GetFileSystemPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(copied.GetName().ToUTF8(), "a.lnk");
}

// The last argument of GetAttribute and SetAttribute chooses between the shortcut and its target.
// The bits are switched on and off in turn, so each check relies on the state left by the one
// before it.
TEST(FileOps, AttributesReadOnlyAndHidden)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/plain.txt", "p");
    WriteFile(dir + "/.dot", "d");
    ASSERT_EQ(symlink((dir + "/plain.txt").c_str(), (dir + "/link.lnk").c_str()), 0);
    GPathName plain = PathOf(dir + "/plain.txt"), link = PathOf(dir + "/link.lnk");
    const int32_t ro = GFileOps::kAttrReadOnly, hidden = GFileOps::kAttrHidden;

    EXPECT_FALSE(GFileOps::GetAttribute(plain, ro, false));
    GFileOps::SetAttribute(link, ro, true, true);  // through the shortcut: the target
    EXPECT_TRUE(GFileOps::GetAttribute(plain, ro, false));
    EXPECT_TRUE(GFileOps::GetAttribute(link, ro, true));
    EXPECT_FALSE(GFileOps::GetAttribute(link, ro, false));  // the link itself has no such bit
    EXPECT_THROW(GFileOps::SetAttribute(link, ro, true, false), PWin32SystemException);
    GFileOps::SetAttribute(plain, ro, false, false);
    EXPECT_FALSE(GFileOps::IsReadOnly(plain));

    // Hidden: names starting with "." and names in the folder's ".hidden" list.
    EXPECT_TRUE(GFileOps::IsHidden(PathOf(dir + "/.dot")));
    EXPECT_FALSE(GFileOps::IsHidden(plain));
    GFileOps::SetHidden(plain, true);
    GFileOps::SetHidden(plain, true);  // no change, no second line
    EXPECT_TRUE(GFileOps::IsHidden(plain));
    EXPECT_EQ(ReadFile(dir + "/.hidden"), "plain.txt\n");
    // Only the hidden bit is on here, since read-only was cleared above, so asking for both gives
    // false.
    EXPECT_TRUE(GFileOps::GetAttribute(plain, ro | hidden, false) == false);  // every bit of the mask must be on
    GFileOps::SetAttribute(plain, ro | hidden, true, false);
    EXPECT_TRUE(GFileOps::GetAttribute(plain, ro | hidden, false));
    // Clearing the mask undoes both parts: the file can be written again and its line leaves the
    // ".hidden" list.
    GFileOps::SetAttribute(plain, ro | hidden, false, false);
    EXPECT_FALSE(GFileOps::IsHidden(plain));
    EXPECT_FALSE(GFileOps::IsReadOnly(plain));
    EXPECT_EQ(ReadFile(dir + "/.hidden"), "");
    // A dot name cannot be shown without renaming it; a missing entry raises.
    EXPECT_THROW(GFileOps::SetHidden(PathOf(dir + "/.dot"), false), PWin32SystemException);
    EXPECT_THROW(GFileOps::GetAttribute(PathOf(dir + "/missing"), ro, false), PWin32SystemException);
    // A ".hidden" list over its bound is refused, not read or rewritten.
    WriteFile(dir + "/.hidden", std::string((1 << 20) + 1, 'a'));
    EXPECT_THROW(GFileOps::SetHidden(plain, true), PWin32SystemException);
    EXPECT_EQ(ReadFile(dir + "/.hidden").size(), size_t((1 << 20) + 1));
}

TEST(FileOps, VolumesAndLibraryVersions)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/a", "a");
    // The file is empty, so the version can come only from its name: "4.5.6" gives major 4 and
    // minor 5.
    WriteFile(dir + "/libdemo.so.4.5.6", "");
    ASSERT_EQ(symlink((dir + "/libdemo.so.4.5.6").c_str(), (dir + "/libdemo.so").c_str()), 0);
    EXPECT_TRUE(GFileOps::IsSameVolume(PathOf(dir + "/a"), PathOf(dir)));
    // /proc is a mounted file system of its own, so it never shares a volume with the scratch
    // folder.
    EXPECT_TRUE(GFileOps::IsSameVolume(PathOf(dir), PathOf("/proc/self")) == false);
    // A missing path gives false here and raises nothing.
    EXPECT_FALSE(GFileOps::IsSameVolume(PathOf(dir + "/missing"), PathOf(dir)));
    // Starting at -1 makes it visible that the call really sets both values.
    int32_t major = -1, minor = -1;
    GFileOps::GetFileVersion(PathOf(dir + "/libdemo.so"), major, minor);  // through the link
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 5);
    // The call raises for a name without a version, yet has already set major to 0: the earlier 4
    // does not survive the failure.
    EXPECT_EQ(CodeOf([&] { GFileOps::GetFileVersion(PathOf(dir + "/a"), major, minor); }), 40071);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(CodeOf([&] { GFileOps::GetFileVersion(PathOf(dir + "/missing"), major, minor); }), 40071);
}

// Folders renamed in place, drive kinds in their own numbering, file types by
// extension (through shortcuts), files created with a type's extension and
// shortcuts resolved without raising.
TEST(FileOps, FolderRenameDriveKindsFileTypesAndShortcutTargets)
{
    std::string dir = MakeScratchFolder();
    GFileOps::CreateFolder(PathOf(dir + "/old"));
    GPathName folder = PathOf(dir + "/old");
    GFileOps::RenameFolder(folder, GString("new"));
    EXPECT_EQ(folder.GetFileSystemPath(), dir + "/new");
    EXPECT_TRUE(PathOf(dir + "/new").FolderExists());
    WriteFile(dir + "/doc.txt", "text");
    GPathName file = PathOf(dir + "/doc.txt");
    // RenameFolder refuses plain files and missing entries, and Rename refuses folders. A refused
    // call leaves the path object unchanged.
    EXPECT_EQ(CodeOf([&] { GFileOps::RenameFolder(file, GString("x")); }), kGErrSystem);  // no folder
    GPathName missing = PathOf(dir + "/none");
    EXPECT_EQ(CodeOf([&] { GFileOps::RenameFolder(missing, GString("x")); }), kGErrSystem);
    EXPECT_EQ(file.GetFileSystemPath(), dir + "/doc.txt");
    EXPECT_EQ(CodeOf([&] { GFileOps::Rename(folder, GString("x")); }), kGErrSystem);  // a folder
    // A shortcut to a folder is renamed as a folder: the link moves, gets ".lnk",
    // and its target stays where it is.
    GPathName toFolder = PathOf(dir + "/to-new");
    GFileOps::CreateShortcut(toFolder, folder);
    // The copy takes the rename, so toFolder keeps the old link name and can be used below to show
    // that nothing is left there.
    GPathName renamedLink(toFolder);
    GFileOps::RenameFolder(renamedLink, GString("moved"));
    EXPECT_EQ(renamedLink.GetFileSystemPath(), dir + "/moved.lnk");
    EXPECT_TRUE(renamedLink.IsShortcut());
    // IsFolder follows the link to "new", so the same path is both a shortcut and a folder.
    EXPECT_TRUE(renamedLink.IsFolder());
    EXPECT_TRUE(PathOf(dir + "/new").FolderExists());
    EXPECT_FALSE(PathOf(toFolder.GetFileSystemPath()).Exists());
    EXPECT_TRUE(PathOf(dir + "/new").FolderExists());
    WriteFile(dir + "/draft", "d");
    GPathName draft = PathOf(dir + "/draft");
    // The kind supplies the extension: "final" with the pdf kind becomes "final.pdf". The content
    // is not converted.
    GFileOps::Rename(draft, GString("final"), GFileKindTable::FindByExtension(GString("pdf")));
    EXPECT_EQ(draft.GetFileSystemPath(), dir + "/final.pdf");
    EXPECT_EQ(ReadFile(dir + "/final.pdf"), "d");

    const int32_t kind = GFileOps::GetDriveKind(file, false);
    // Where the scratch folder lies depends on the machine: on a disk, in memory or on a network.
    // All three are accepted, and the value found serves as the measure for the checks that
    // follow.
    EXPECT_TRUE(kind == GFileOps::kDriveFixed || kind == GFileOps::kDriveRAMDisk || kind == GFileOps::kDriveRemote)
        << kind;
    EXPECT_EQ(kind == GFileOps::kDriveFixed, file.IsFixedDrive());
    GPathName link = PathOf(dir + "/to-doc");
    GFileOps::CreateShortcut(link, file);
    EXPECT_EQ(GFileOps::GetDriveKind(link, true), kind);

    GFileKind* text = GFileKindTable::FindByExtension(GString("txt"));
    GFileKind* pdf = GFileKindTable::FindByExtension(GString("pdf"));
    EXPECT_EQ(GFileOps::GetFileType(file), text);
    EXPECT_EQ(GFileOps::GetFileType(link), text);  // the target's
    // Works on a copy, because the call follows the shortcut and changes the path to the renamed
    // target, doc.pdf. link must still name the shortcut for the resolving checks below.
    GPathName typed = link;
    GFileOps::SetFileType(typed, *pdf, true);
    EXPECT_EQ(typed.GetFileSystemPath(), dir + "/doc.pdf");
    EXPECT_EQ(ReadFile(dir + "/doc.pdf"), "text");
    GPathName kept = PathOf(dir + "/doc.pdf");
    // The extension fits already, so the call changes neither the name nor the path and does not
    // trip over the file's own name.
    GFileOps::SetFileType(kept, *pdf, true);
    EXPECT_EQ(kept.GetFileSystemPath(), dir + "/doc.pdf");

    GPathName made = PathOf(dir + "/made");
    // The last argument decides whether the kind's extension is added: with true "made" becomes
    // "made.pdf", with false "plain" keeps its name.
    EXPECT_TRUE(GFileOps::CreateFileOfType(made, *pdf, true));
    EXPECT_EQ(made.GetFileSystemPath(), dir + "/made.pdf");
    EXPECT_TRUE(made.FileExists());
    GPathName plain = PathOf(dir + "/plain");
    EXPECT_TRUE(GFileOps::CreateFileOfType(plain, *pdf, false));
    EXPECT_EQ(plain.GetFileSystemPath(), dir + "/plain");

    GPathName target;
    // doc.txt was renamed to doc.pdf above, so the shortcut now points at nothing. Resolving still
    // succeeds and gives the stored target.
    EXPECT_TRUE(GFileOps::TryResolveShortcut(link, target));
    EXPECT_EQ(target.GetFileSystemPath(), dir + "/doc.txt");
    // A plain file, a relative path and a missing shortcut are all answered with false instead of
    // an exception.
    EXPECT_FALSE(GFileOps::TryResolveShortcut(made, target));
    EXPECT_FALSE(GFileOps::TryResolveShortcut(GPathName("relative.lnk"), target));
    EXPECT_FALSE(GFileOps::TryResolveShortcut(PathOf(dir + "/gone.lnk"), target));
}

// A rename never replaces what already has the new name: the entry is refused and both
// stay as they were, the path keeping its old name.
TEST(FileOps, RenameOntoAnExistingNameIsRefused)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/a.txt", "first");
    WriteFile(dir + "/b.txt", "second");
    GPathName a = PathOf(dir + "/a.txt");
    EXPECT_EQ(CodeOf([&] { GFileOps::Rename(a, GString("b.txt")); }), kGErrSystem);
    EXPECT_EQ(a.GetFileSystemPath(), dir + "/a.txt");
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "first");
    EXPECT_EQ(ReadFile(dir + "/b.txt"), "second");
    // The name exists, but it is the entry's own, so this is not taken for a clash.
    GFileOps::Rename(a, GString("a.txt"));  // its own name: nothing to do
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "first");

    GFileOps::CreateFolder(PathOf(dir + "/one"));
    // POSIX rename silently replaces an empty folder with another folder, so this case shows that
    // the existing name is refused explicitly.
    GFileOps::CreateFolder(PathOf(dir + "/two"));  // empty: a plain rename would replace it
    WriteFile(dir + "/one/kept.txt", "k");
    GPathName one = PathOf(dir + "/one");
    EXPECT_EQ(CodeOf([&] { GFileOps::RenameFolder(one, GString("two")); }), kGErrSystem);
    EXPECT_EQ(one.GetFileSystemPath(), dir + "/one");
    EXPECT_EQ(ReadFile(dir + "/one/kept.txt"), "k");
    EXPECT_TRUE(IsFolderAt(dir + "/two"));
    // A file in the way stops a folder rename just as a folder does.
    EXPECT_EQ(CodeOf([&] { GFileOps::RenameFolder(one, GString("b.txt")); }), kGErrSystem);
    EXPECT_EQ(ReadFile(dir + "/b.txt"), "second");
}
