/*
 * Pins down the path class, from pure text work to real files. A path is held in a portable form
 * with forward slashes, which is converted to and from Windows, POSIX, HFS and network forms, and
 * to URLs. The file system tests work in scratch folders and use symbolic links as shortcuts.
 * Failures come in two kinds: a false result for an expected miss, and an exception whose code is
 * compared. Environment variables and the special folder cache are process-wide, so tests that set
 * variables clear or restore them.
 */
#include "foundation/GException.h"
#include "foundation/GPathName.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::string T(const GString& s) { return s.ToUTF8(); }
std::string P(const GPathName& p) { return T(p.GetPath()); }
GString G(const char* s) { return GString::FromUTF8(s); }

// Runs f and gives the code of the GException it throws, or 0 when it returns normally. Other
// exception types are not caught here and fail the calling test.
int32_t CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const GException& e) {
        return e.GetCode();
    }
    return 0;
}
}  // namespace

TEST(PathName, Normalization)
{
    // "." goes, and ".." takes the element before it along: a/./b/../c/ loses b and the final
    // slash and becomes a/c. A root keeps its slash. ".." stays where there is no named element to
    // remove, as after the root in C:/../x or after the empty element in a//.. here.
    struct {
        const char* in;
        const char* out;
    } rows[] = {{"a/./b/../c/", "a/c"},
                {"C:/dir/", "C:/dir"},
                {"/", "/"},
                {"C:/", "C:/"},
                {"//", "//"},
                {"a//..", "a//.."},
                {"C:/../x", "C:/../x"},
                {"./a", "a"},
                {"//srv/share/x/../y", "//srv/share/y"},
                {"", ""}};
    for (auto& r : rows)
        EXPECT_EQ(P(GPathName(r.in)), r.out) << r.in;
}

TEST(PathName, Structure)
{
    GPathName p("C:/dir/file.txt");
    EXPECT_EQ(T(p.GetName()), "file.txt");
    GString s;
    p.GetBaseName(s);
    EXPECT_EQ(T(s), "file");
    p.GetExtension(s);
    EXPECT_EQ(T(s), "txt");
    GPathName dot(".profile");
    dot.GetBaseName(s);
    EXPECT_EQ(T(s), ".profile");
    dot.GetExtension(s);
    EXPECT_EQ(T(s), "");
    GPathName trailing("name.");
    trailing.GetExtension(s);
    EXPECT_EQ(T(s), "");
    EXPECT_TRUE(trailing.HasExtension());
    EXPECT_EQ(P(GPathName("C:/a/b").GetParent()), "C:/a");
    EXPECT_EQ(P(GPathName("C:/a").GetParent()), "C:/");
    EXPECT_EQ(P(GPathName("a").GetParent()), "");
    EXPECT_EQ(P(GPathName("C:/").GetParent()), "C:/");
    EXPECT_EQ(P(GPathName("//srv/share/a").GetParent()), "//srv/share");
    EXPECT_TRUE(GPathName("C:/x").IsAbsolute());
    EXPECT_TRUE(GPathName("//srv/x").IsAbsolute());
    EXPECT_TRUE(GPathName("Data:").IsAbsolute());
    // One leading slash names a root folder but no drive or server, hence it is not absolute.
    EXPECT_FALSE(GPathName("/dir").IsAbsolute());
    EXPECT_TRUE(GPathName("/dir").HasRootFolder());
    // The root is "//server", 8 characters; the share is already an ordinary element after it.
    EXPECT_EQ(GPathName("//server/share").GetRootLength(), 8);
    EXPECT_EQ(GPathName("//server").GetNameStart(), -1);
    EXPECT_EQ(P(GPathName("//server/share/x").GetRootFolder()), "//server/");
    EXPECT_EQ(P(GPathName("C:/a/b").GetRelativePart()), "a/b");
    EXPECT_EQ(GPathName("C:/a/b/c").GetDepth(), 3);
    EXPECT_TRUE(GPathName("C:/ab/c").IsInside(GPathName("C:/ab")));
    // Containment goes by whole elements: C:/ab is a text prefix of C:/abc but not its folder. A
    // path counts as inside itself.
    EXPECT_FALSE(GPathName("C:/abc").IsInside(GPathName("C:/ab")));
    EXPECT_TRUE(GPathName("C:/ab").IsInside(GPathName("C:/ab")));
    EXPECT_TRUE(GPathName("C:/AB/x") == GPathName("c:/ab/X"));
    // Equality ignores case, so the hash has to as well, or equal paths would land in different
    // buckets of a hash table.
    EXPECT_EQ(GPathName("C:/AB/x").Hash(), GPathName("c:/ab/X").Hash());
}

TEST(PathName, Building)
{
    GPathName p("C:/x/report.txt");
    p.SetExtension(G("pdf"));
    EXPECT_EQ(P(p), "C:/x/report.pdf");
    GPathName q("C:/x/report");
    q.SetExtension(G("pdf"));
    EXPECT_EQ(P(q), "C:/x/report.pdf");
    GPathName r("C:/x/report.");
    r.SetExtension(G("pdf"));
    EXPECT_EQ(P(r), "C:/x/report.pdf");
    GPathName base("C:/x/a.txt");
    base.SetBaseName(G("b"));
    EXPECT_EQ(P(base), "C:/x/b.txt");
    GPathName f("C:/x");
    f.AppendString(G("y/z"));
    EXPECT_EQ(P(f), "C:/x/y/z");
    // Appending needs a relative path, since an absolute one already has its own root; both the
    // method and the joining constructor throw 40066.
    EXPECT_EQ(CodeOf([&] { f.Append(GPathName("C:/abs")); }), 40066);
    EXPECT_EQ(CodeOf([&] { GPathName(GPathName("C:/a"), GPathName("C:/x")); }), 40066);
    EXPECT_EQ(P(GPathName(GPathName("C:/a"), GPathName("b/c"))), "C:/a/b/c");
}

TEST(PathName, RelativePaths)
{
    // The shared part is C:/a. One ".." leaves x, then b/c leads down. Different drives share no
    // root and throw 40033; a relative path measured against an absolute one throws 40067.
    EXPECT_EQ(P(GPathName("C:/a/b/c").MakeRelative(GPathName("C:/a/x"))), "../b/c");
    EXPECT_EQ(CodeOf([] { GPathName("C:/a/b/c").MakeRelative(GPathName("D:/a")); }), 40033);
    EXPECT_EQ(CodeOf([] { GPathName("a/b").MakeRelative(GPathName("C:/a")); }), 40067);
}

// The same locations in the portable, Windows, POSIX, HFS and URL forms, both ways.
TEST(PathName, FormsRoundTrip)
{
    // The drive letter becomes the first POSIX element, and the double slash of a server path
    // becomes a single one. So an ordinary /home/user path is held as //home/user, while /C/dir is
    // read as a folder on drive C:. The empty path is written as "." or "./" and has to come back
    // empty.
    struct {
        const char* portable;
        const char* windows;
        const char* posix;
    } rows[] = {
        {"C:/dir/file.txt", "C:\\dir\\file.txt", "/C/dir/file.txt"},
        {"//srv/share/a", "\\\\srv\\share\\a", "/srv/share/a"},
        {"//home/user/x y", "\\\\home\\user\\x y", "/home/user/x y"},
        {"rel/a", "rel\\a", "rel/a"},
        {"..", "..", "../"},
        {"", ".", "./"},
    };
    for (auto& r : rows) {
        GPathName p(r.portable);
        EXPECT_EQ(T(p.GetNativePath()), r.windows) << r.portable;
        EXPECT_EQ(T(p.GetPosixPath()), r.posix) << r.portable;
        GPathName w, x;
        w.SetNativePath(G(r.windows));
        EXPECT_EQ(P(w), r.portable);  // "." normalises back to the empty path
        x.SetPosixPath(G(r.posix));
        EXPECT_EQ(P(x), r.portable);
        GString posix;
        p.PortableToPosix(posix);
        EXPECT_EQ(T(posix), r.posix) << r.portable;
    }
    // A single leading "/" (the root of the current drive) is doubled, and back.
    GString rooted, fromPosix;
    GPathName("/top/a").PortableToPosix(rooted);
    EXPECT_EQ(T(rooted), "//top/a");
    GPathName::PosixToPortable(G("/top/a"), fromPosix);
    EXPECT_EQ(T(fromPosix), "//top/a");
    GPathName l;
    l.SetNativePath(G("\\\\?\\C:\\long\\path"));
    EXPECT_EQ(P(l), "C:/long/path");
    l.SetNativePath(G("\\\\?\\UNC\\srv\\share\\x"));
    EXPECT_EQ(P(l), "//srv/share/x");
    // HFS.
    struct {
        const char* portable;
        const char* hfs;
    } hfs[] = {{"a/b", ":a:b"}, {"../a", "::a"}, {"a", "a"}, {"a/b:c", ":a:b/c"}};
    // A relative HFS path starts with a colon unless it is a single name, and one more colon
    // climbs a folder, so ../a is ::a. Because the colon separates elements, a colon inside a name
    // is swapped for a slash: a/b:c becomes :a:b/c.
    for (auto& h : hfs) {
        GPathName p(h.portable);
        EXPECT_EQ(T(p.GetHFSPath()), h.hfs);
        GPathName back;
        back.SetHFSPath(G(h.hfs));
        EXPECT_EQ(P(back), h.portable);
    }
    EXPECT_EQ(T(GPathName("/Volumes/Data/x").GetHFSPath()), "/Volumes/Data:x");
    // URL.
    GString url;
    GPathName("C:/My Files/x.pdf").GetURL(url);
    EXPECT_EQ(T(url), "file:///C:/My%20Files/x.pdf");
    GPathName("//server/share").GetURL(url);
    EXPECT_EQ(T(url), "file:////server/share");
    GPathName("rel").GetURL(url);
    EXPECT_EQ(T(url).substr(0, 8), "file:///");
    // URLs are refused as POSIX paths and leave the path unchanged.
    GPathName keep("C:/keep");
    EXPECT_EQ(CodeOf([&] { keep.SetPosixPath(G("ftp://host/x")); }), 40090);
    EXPECT_EQ(P(keep), "C:/keep");
    // Network form on this computer.
    char host[256] = {0};
    // One byte less than the buffer is offered, so the zero fill leaves a terminator even for a
    // name that is cut off.
    gethostname(host, sizeof host - 1);
    GPathName d("C:/x/y");
    std::string net = T(d.GetNetworkPath());
    // Drive C: of this computer is written as its administrative share C$, and the way back
    // recognises the computer's own host name and restores the drive.
    EXPECT_EQ(net, std::string("\\\\") + host + "\\C$\\x\\y");
    GPathName back;
    back.SetNetworkPath(G(net.c_str()));
    EXPECT_EQ(P(back), "C:/x/y");
    GString text;
    d.PortableToNetwork(text);
    EXPECT_EQ(T(text), net);
    GPathName::NetworkToPortable(G(net.c_str()), text);
    EXPECT_EQ(T(text), "C:/x/y");
    GPathName::NetworkToPortable(G("\\\\server\\share\\a"), text);  // another computer's share stays a UNC path
    EXPECT_EQ(T(text), "//server/share/a");
    // Only a drive letter followed by "$" is this computer's administrative share.
    GPathName::NetworkToPortable(G((std::string("\\\\") + host + "\\1$\\a").c_str()), text);
    EXPECT_EQ(T(text), std::string("//") + host + "/1$/a");
    EXPECT_EQ(T(GPathName::VolumeNameOfMountPoint(G("/Volumes/Data"))), "/Volumes/Data");
    EXPECT_EQ(T(GPathName::MountPointOfVolume(G("Data"))), "Data");
}

TEST(PathName, IllegalCharacters)
{
    GString s = G("a:b/c*d");
    // With 4 the colon, slash and star are all replaced, with 1 only the colon; the string is
    // changed in place.
    GPathName::ReplaceIllegalChars(s, 4, '_');
    EXPECT_EQ(T(s), "a_b_c_d");
    GString h = G("a:b/c*d");
    GPathName::ReplaceIllegalChars(h, 1, '_');
    EXPECT_EQ(T(h), "a_b/c*d");
}

TEST(PathName, SpecialFolders)
{
    GPathName unknown(12345);
    EXPECT_TRUE(unknown.IsEmpty());
    EXPECT_TRUE(GPathName(12345).IsEmpty());
    GPathName temp(GPathName::kTempFolder);
    EXPECT_TRUE(temp.IsAbsolute());
    EXPECT_TRUE(temp.FolderExists());
    GPathName exe(GPathName::kProgramFile);
    EXPECT_TRUE(exe.FileExists());
    GPathName res(GPathName::kResources);
    GString name;
    res.GetName(name);
    EXPECT_EQ(T(name), "Resources");
}

TEST(PathName, FileSystem)
{
    std::string dir = MakeScratchFolder();
    GPathName root = PathOf(dir);
    EXPECT_TRUE(root.IsAbsolute());
    EXPECT_TRUE(root.IsFolder());
    GPathName file(root);
    file.AppendString(G("sub/deeper/f.txt"));
    // The missing folders sub and deeper are made on the way. The second call returns false
    // because the file is already there, so the result tells whether this call created it.
    EXPECT_TRUE(file.CreateEmptyFile());
    EXPECT_FALSE(file.CreateEmptyFile());
    EXPECT_TRUE(file.IsFile());
    EXPECT_FALSE(file.IsFolder());
    EXPECT_TRUE(file.GetParent().IsFolder());
    GDateRecord date;
    file.GetModificationDate(date);
    EXPECT_GE(date.year, 2020);
    // IsFile throws for a relative path, while FileExists just answers false.
    EXPECT_EQ(CodeOf([] { GPathName("rel/x").IsFile(); }), 40068);
    EXPECT_FALSE(GPathName("rel/x").FileExists());
    // Links stand for shortcuts.
    GPathName link(root);
    link.AppendString(G("link"));
    // The link points at a folder, so it counts as a shortcut and as a folder at once: IsFolder
    // looks through it, IsShortcut does not.
    ASSERT_EQ(symlink((dir + "/sub").c_str(), link.GetFileSystemPath().c_str()), 0);
    EXPECT_TRUE(link.IsShortcut());
    EXPECT_TRUE(link.IsFolder());
    GPathName target;
    EXPECT_TRUE(link.ResolveShortcut(target));
    EXPECT_TRUE(target == PathOf(dir + "/sub"));
    EXPECT_TRUE(link.ResolvedPath() == PathOf(dir + "/sub"));
    EXPECT_TRUE(file.ResolvedPath() == file);  // no shortcut: the path itself
    EXPECT_FALSE(link.RemoveFile());           // a link to a folder is not a file
    GPathName hidden(root);
    hidden.AppendString(G(".hidden"));
    hidden.CreateEmptyFile();
    // Without the hidden bit the hidden file stays and the result is false.
    EXPECT_FALSE(root.DeleteFolderContents(1 | 2 | 4, 2));
    EXPECT_TRUE(hidden.FileExists());
    EXPECT_TRUE(root.DeleteFolderContents(1 | 2 | 4 | 8, 2 | 8));
    EXPECT_FALSE(hidden.FileExists());
    EXPECT_FALSE(file.FileExists());
    GPathName tree(root);
    tree.AppendString(G("t/u/v"));
    tree.CreateFolder();
    GPathName t(root);
    t.AppendString(G("t"));
    EXPECT_TRUE(t.DeleteFolderTree(1 | 2, 2));
    EXPECT_FALSE(t.FolderExists());
    EXPECT_FALSE(t.DeleteFolderTree(1 | 2, 2));
    int entries = 0;
    for (GFileSystemIterator it(root); !it.AtEnd(); ++it)
        ++entries;
    // The iterator must leave out the "." and ".." entries, or an empty folder would count 2.
    EXPECT_EQ(entries, 0);
}

TEST(PathName, LongNativeFormAndVolumes)
{
    // The drive path has 253 characters and gets the long prefix; the short one below stays plain.
    // On a server path the UNC form of the prefix takes the place of the leading double slash.
    std::string longName(250, 'n');
    GPathName drive(G(("C:/" + longName).c_str()));
    GString out;
    drive.GetNativeLongPath(out);
    EXPECT_EQ(T(out), "\\\\?\\C:\\" + longName);
    GPathName unc(G(("//srv/share/" + longName).c_str()));
    unc.GetNativeLongPath(out);
    EXPECT_EQ(T(out), "\\\\?\\UNC\\srv\\share\\" + longName);
    GPathName shortPath(G("C:/dir/f.txt"));
    shortPath.GetNativeLongPath(out);
    EXPECT_EQ(T(out), "C:\\dir\\f.txt");
    EXPECT_EQ(shortPath.HashValue(), GPathName(G("c:/DIR/F.txt")).Hash());

    std::string dir = MakeScratchFolder();
    int32_t kind = -1;
    PathOf(dir).GetVolumeKind(kind);
    EXPECT_GE(kind, kGVolumeRemovable);  // the scratch folder exists on some volume
    // A path that does not exist yet is on the volume of its nearest existing folder.
    int32_t missingKind = -1;
    PathOf(dir + "/not/yet").GetVolumeKind(missingKind);
    EXPECT_EQ(missingKind, kind);
    GPathName net;
    // What kind of volume holds the scratch folder depends on the machine, so the expected values
    // are derived from the kind read above.
    EXPECT_EQ(PathOf(dir).GetNetworkConnection(net), kind == kGVolumeRemote);
    EXPECT_EQ(CodeOf([] {
                  int32_t k;
                  GPathName("rel/x").GetVolumeKind(k);
              }),
              40068);
    EXPECT_EQ(PathOf(dir).IsFixedDrive(), kind == kGVolumeFixed);
    EXPECT_EQ(CodeOf([] { GPathName("rel/x").IsFixedDrive(); }), 40068);
}

TEST(PathName, ToNetworkPathThroughTheMountTable)
{
    std::string dir = MakeScratchFolder();
    // Two mounts of other machines, one inside the other, and a local one.
    const std::string table = "40 1 0:50 / /mnt/projects rw - cifs //fileserver/projects rw\n"
                              "41 40 0:51 / /mnt/projects/archive rw - nfs4 nas:/export/archive rw\n"
                              "42 1 8:1 / /mnt/local rw - ext4 /dev/sda1 rw\n";
    const std::string tablePath = dir + "/mountinfo";
    // The temporary stream closes at the end of this statement, so the table is written out before
    // anything reads it.
    std::ofstream(tablePath) << table;
    setenv("QX_MOUNTINFO_FILE", tablePath.c_str(), 1);
    // A path below a network mount is rewritten as the mount's source plus the rest.
    // /mnt/projects/archive/2020/a.pdf lies in both network mounts, the longer one wins, and
    // nas:/export/archive gives //nas/export/archive/2020/a.pdf. The cifs source already has the
    // // form, while the nfs source loses its colon.
    struct Case {
        const char* posix;
        bool network;
        const char* portable;
    } cases[] = {
        {"/mnt/projects/job 1/art.ai", true, "//fileserver/projects/job 1/art.ai"},
        {"/mnt/projects", true, "//fileserver/projects"},
        {"/mnt/projects/archive/2020/a.pdf", true, "//nas/export/archive/2020/a.pdf"},  // the innermost mount
        {"/mnt/projectsX/a", false, nullptr},  // a longer name is not inside the mount
        {"/mnt/local/a", false, nullptr},
    };
    for (const Case& c : cases) {
        GPathName p = PathOf(c.posix);
        // ToNetworkPath rewrites the path in place, so the old text is kept to show that a false
        // result leaves it untouched.
        const std::string before = P(p);
        EXPECT_EQ(p.ToNetworkPath(), c.network) << c.posix;
        EXPECT_EQ(P(p), c.network ? std::string(c.portable) : before) << c.posix;
    }
    unsetenv("QX_MOUNTINFO_FILE");
    EXPECT_EQ(CodeOf([] {
                  GPathName rel("rel/x");
                  rel.ToNetworkPath();
              }),
              40068);
}

TEST(PathName, RemoveFolderErrors)
{
    std::string dir = MakeScratchFolder();
    GPathName f = PathOf(dir + "/full/x");
    f.CreateEmptyFile();
    GPathName full = PathOf(dir + "/full");
    // A folder that still has entries raises an exception carrying the system's error number and a
    // message with the folder's name. A missing folder, or a file in place of one, only returns
    // false, so callers have to handle both.
    try {
        full.RemoveFolder();
        FAIL();
    } catch (const PWin32SystemException& e) {
        EXPECT_EQ(e.GetSystemError(), ENOTEMPTY);
        EXPECT_NE(T(e.GetFullMessageText()).find("full: "), std::string::npos);
    }
    EXPECT_FALSE(PathOf(dir + "/none").RemoveFolder());
    EXPECT_FALSE(f.RemoveFolder());
    EXPECT_TRUE(f.RemoveFile());
    EXPECT_TRUE(full.RemoveFolder());
}

// With recursion into links, a link to a folder goes together with the folder it points to, and a
// link whose target cannot be emptied stays in place.
TEST(PathName, DeleteFolderContentsThroughLinks)
{
    std::string dir = MakeScratchFolder();
    GPathName root = PathOf(dir + "/in");
    GPathName outside = PathOf(dir + "/out");
    GPathName inner(outside);
    inner.AppendString(G("f.txt"));
    ASSERT_TRUE(inner.CreateEmptyFile());
    ASSERT_TRUE(root.CreateFolder());
    GPathName link(root);
    link.AppendString(G("link"));
    ASSERT_EQ(symlink(outside.GetFileSystemPath().c_str(), link.GetFileSystemPath().c_str()), 0);
    EXPECT_TRUE(root.DeleteFolderContents(1 | 2 | 4, 2 | 4));
    EXPECT_FALSE(link.IsShortcut());  // the link itself is gone, not left dangling
    EXPECT_FALSE(outside.FolderExists());

    // The target holds a hidden file that may not go: the link and the target both stay.
    ASSERT_TRUE(outside.CreateFolder());
    GPathName hidden(outside);
    hidden.AppendString(G(".keep"));
    ASSERT_TRUE(hidden.CreateEmptyFile());
    // The first deletion took both the folder and the link, so both are made anew. Without 8 in
    // the arguments the hidden .keep stays, which in turn keeps the link and makes the result
    // false.
    ASSERT_EQ(symlink(outside.GetFileSystemPath().c_str(), link.GetFileSystemPath().c_str()), 0);
    EXPECT_FALSE(root.DeleteFolderContents(1 | 2 | 4, 2 | 4));
    EXPECT_TRUE(link.IsShortcut());
    EXPECT_TRUE(hidden.FileExists());
    EXPECT_TRUE(PathOf(dir).DeleteFolderTree(1 | 2 | 4 | 8, 2 | 8));
}

// The settings folder is made when it is missing; one that cannot be made raises the shell
// error and is not cached.
TEST(PathName, SettingsFolderIsCreated)
{
    std::string dir = MakeScratchFolder();
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned;
    // afterwards old only tells whether the variable was set.
    std::string saved = old ? old : "";
    // Without this, a folder looked up earlier in the process could be returned and the new
    // variable ignored.
    GPathName::ClearSpecialFolderCache();
    ASSERT_TRUE(GPathName(PathOf(dir + "/plain")).CreateEmptyFile());
    // plain is a file, so no folder can be made below it and the lookup has to fail.
    setenv("XDG_CONFIG_HOME", (dir + "/plain/cfg").c_str(), 1);
    EXPECT_EQ(CodeOf([] { GPathName p(GPathName::kUserAppData); }), 40072);
    setenv("XDG_CONFIG_HOME", (dir + "/cfg/deep").c_str(), 1);
    // The cache is not cleared after the failure, so this succeeds only if the failed lookup
    // stored nothing. Both missing levels, cfg and deep, are made.
    GPathName cfg(GPathName::kUserAppData);
    EXPECT_TRUE(cfg == PathOf(dir + "/cfg/deep"));
    EXPECT_TRUE(cfg.FolderExists());
    GPathName prefs(GPathName::kUserPrefs);
    EXPECT_TRUE(prefs == PathOf(dir + "/cfg/deep/Lentiva Prefs Folder"));
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // The cache may still hold paths in the scratch folder, which is deleted next; later tests
    // must look them up anew.
    GPathName::ClearSpecialFolderCache();
    EXPECT_TRUE(PathOf(dir).DeleteFolderTree(1 | 2 | 4 | 8, 2 | 8));
    EXPECT_FALSE(PathOf(dir).FolderExists());
}

TEST(PathName, ShellFoldersAreTheUserFolders)
{
    std::string dir = MakeScratchFolder();
    setenv("XDG_DOCUMENTS_DIR", (dir + "/docs/papers").c_str(), 1);
    GPathName docs = GPathName::GetShellFolder(5);
    EXPECT_TRUE(docs == PathOf(dir + "/docs/papers"));
    EXPECT_TRUE(docs.FolderExists());  // a missing folder is made
    setenv("XDG_DESKTOP_DIR", (dir + "/desk").c_str(), 1);
    EXPECT_TRUE(GPathName::GetShellFolder(16) == PathOf(dir + "/desk"));
    ASSERT_TRUE(PathOf(dir + "/plain").CreateEmptyFile());
    // Folder 16 was answered a moment ago, and the cache is not cleared in between, so the lookup
    // has to read the variable again to notice the change.
    setenv("XDG_DESKTOP_DIR", (dir + "/plain/desk").c_str(), 1);
    EXPECT_EQ(CodeOf([] { GPathName::GetShellFolder(16); }), 40072);  // cannot be made
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_DESKTOP_DIR");
    EXPECT_TRUE(GPathName::GetShellFolder(35) == GPathName(GPathName::kCommonAppData));
    EXPECT_EQ(T(GPathName::GetShellFolder(38).GetPosixPath()), "/opt");
    EXPECT_EQ(CodeOf([] { GPathName::GetShellFolder(99); }), 40072);
    EXPECT_TRUE(PathOf(dir).DeleteFolderTree(1 | 2 | 4 | 8, 2 | 8));
}

// The volume is the root: the drive, the server of a network path (the whole text when it has
// no server name yet) or a volume name.
TEST(PathName, VolumeOfEachForm)
{
    // The volume stops before the first slash after the drive or server name: C:/a/b gives C: and
    // //server/share/x gives //server, without the share. A path with a single leading slash, or
    // none, has an empty volume. Both getters have to agree on each row.
    const struct {
        const char* path;
        const char* volume;
    } cases[] = {{"C:/a/b", "C:"},
                 {"//server/share/x", "//server"},
                 {"//server", "//server"},
                 {"//", "//"},
                 {"Data:", "Data:"},
                 {"/a/b", ""},
                 {"a/b", ""}};
    for (const auto& c : cases) {
        GPathName p;
        p.SetPathRaw(G(c.path));
        GString v;
        p.GetVolumeString(v);
        EXPECT_EQ(T(v), c.volume) << c.path;
        EXPECT_EQ(T(p.GetVolume().GetPath()), c.volume) << c.path;
    }
}

// Every text hook after the four platform ones can be replaced by a subclass, the portable text
// getter included.
TEST(PathName, PortableTextGetterCanBeReplaced)
{
    struct Prefixed : GPathName {
        using GPathName::GPathName;
        const GString& GetPortablePath() const override
        {
            shown = GString::FromUTF8("//host/" + GetPath().ToUTF8());
            return shown;
        }
        // Holds the text behind the returned reference; a local string would be gone when the
        // getter returns. It is mutable because the getter is const, and the next call overwrites
        // it.
        mutable GString shown;
    };
    Prefixed p(G("a/b"));
    // The call goes through the base class, so the prefix appears only when the getter is virtual;
    // GetPath still gives the stored text.
    const GPathName& base = p;
    EXPECT_EQ(T(base.GetPortablePath()), "//host/a/b");
    EXPECT_EQ(T(base.GetPath()), "a/b");
}

// A link back to a folder above it is not followed: the deletion ends, reports that something
// stayed, and keeps the link.
// Two trees whose links point at each other: following the links ends at the tree being
// emptied, and what cannot be removed stays.
TEST(PathName, DeleteFolderContentsEndsAtLinksBetweenTwoTrees)
{
    std::string dir = MakeScratchFolder();
    GPathName a = PathOf(dir + "/a"), b = PathOf(dir + "/b");
    ASSERT_TRUE(a.CreateFolder());
    ASSERT_TRUE(b.CreateFolder());
    ASSERT_EQ(symlink((dir + "/b").c_str(), (dir + "/a/tob").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/a").c_str(), (dir + "/b/toa").c_str()), 0);
    // Emptying a follows tob into b, where toa leads back to a. That link is not followed, since
    // doing so would never end, so b cannot be emptied and the result is false.
    EXPECT_FALSE(a.DeleteFolderContents(1 | 2 | 4, 2 | 4));
    EXPECT_TRUE(a.FolderExists());
    EXPECT_TRUE(PathOf(dir).DeleteFolderTree(1 | 2 | 4 | 8, 2 | 8));
    EXPECT_FALSE(PathOf(dir).FolderExists());
}

TEST(PathName, DeleteFolderContentsSkipsALinkToAnAncestor)
{
    std::string dir = MakeScratchFolder();
    GPathName in = PathOf(dir + "/in");
    ASSERT_TRUE(in.CreateFolder());
    GPathName link(in);
    link.AppendString(G("up"));
    // up points to the parent of in, so following it would empty the folder that holds the one
    // being emptied.
    ASSERT_EQ(symlink(dir.c_str(), link.GetFileSystemPath().c_str()), 0);
    EXPECT_FALSE(in.DeleteFolderContents(1 | 2 | 4, 2 | 4));
    EXPECT_TRUE(link.IsShortcut());
    EXPECT_TRUE(in.FolderExists());
    EXPECT_TRUE(PathOf(dir).DeleteFolderTree(1 | 2 | 4 | 8, 2 | 8));
    EXPECT_FALSE(PathOf(dir).FolderExists());
}

// The font registry keys its path table by this hash and writes its cache in the table's
// order, so the one-pass form must give exactly the path object's hash: compared on edge
// cases, on each form it hands back to the path object, and on the files of the system's
// font and documentation folders.
TEST(PathName, HashOfFileSystemPathIsThePathObjectsHash)
{
    // The reference value: the path object takes in the text and hashes it. The one-pass form has
    // to match it even where the object normalises the text first.
    auto object = [](const std::string& s) {
        GPathName p;
        p.SetFileSystemPath(s);
        return p.Hash();
    };
    // The list covers what the object's conversion may treat specially: a one-letter first element
    // that stands for a drive (/c/fonts against /cd/fonts), upper case, which the hash ignores,
    // "." and ".." elements, double and final slashes, and names holding a backslash, a colon, a
    // percent sign or bytes outside ASCII. A relative path, the root and the empty path close it.
    std::vector<std::string> paths = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                      "/USR/Share/Fonts/X.PFB",
                                      "/a",
                                      "/ab",
                                      "/a/b",
                                      "/c/fonts",
                                      "/cd/fonts",
                                      "//server/share/f.ttf",
                                      "/x/./y.ttf",
                                      "/x/../y.ttf",
                                      "/x//y.ttf",
                                      "/x/y/",
                                      "/x/.hidden/y.otf",
                                      "/x/..y/z.otf",
                                      "/x/a b (1)/c-d_e+f,g@h~i.ttf",
                                      "/x/back\\slash.ttf",
                                      "/x/colon:name.ttf",
                                      "/x/per%20cent.ttf",
                                      "/x/caf\xc3\xa9.ttf",
                                      "relative/path.ttf",
                                      "/",
                                      ""};
    std::error_code ec;
    size_t found = 0;
    // A missing folder sets ec and is skipped without an exception, and the constructor resets ec
    // for the next one. The count is shared by both folders, so at most 4000 entries are added in
    // all and the run time stays bounded.
    for (const char* root : {"/usr/share/fonts", "/usr/share/doc"})
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator() && found < 4000; it.increment(ec), ++found)
            paths.push_back(it->path().string());
    for (const std::string& s : paths)
        EXPECT_EQ(GPathName::HashOfFileSystemPath(s), object(s)) << s;
}
